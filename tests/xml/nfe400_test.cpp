// Layout 4.00 documents: one fixture per group family, each written by TNFeW, validated
// against the official 4.00 schema (PL_010_V1.30), read back by TNFeR into a fresh model
// and written again, which must give the identical text; and the 4.00 rules of the writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/conversao.h"
#include "model/nfe.h"
#include "nfe_fixtures.h"
#include "nfe_fixtures_itens.h"
#include "ida_e_volta.h"
#include "schema_xsd.h"
#include "xml/documento_xml.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::NFeBuilder;

// Folder of the 4.00 schemas, under the root the build passes as EMISSOR_SCHEMAS_ROOT.
const std::string kPasta400 = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/";

using test::Gerar;
using test::Juntar;

bool Contem(const std::string& xml, const std::string& trecho) { return xml.find(trecho) != std::string::npos; }

// For checks that look only at the text and ignore alerts.
std::string Gerar(TNFe& nfe) {
  std::vector<std::string> alertas;
  return Gerar(nfe, alertas);
}

// One round-trip fixture: a name that also names the gtest case, the model built on an NFeBuilder,
// the schema file inside kPasta400 and fragments the written text must contain.
struct Caso {
  std::string nome;
  std::function<void(NFeBuilder&)> montar;
  std::string schema = "nfe_v4.00.xsd";
  std::vector<std::string> presentes = {};  // fragments the text must hold
};

// Lets gtest print a parameter by its name.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

using Item = std::function<void(TDetCollectionItem&)>;

// A 4.00 NF-e with one item of 100.0 that ajuste completes.
std::function<void(NFeBuilder&)> NFe400ComItem(Item ajuste) {
  return [ajuste](NFeBuilder& b) { b.NFe400().ComItem(Currency(100.0), ajuste); };
}

// Fixed signature strings so the Signature element the writer always adds has values; used by the
// NFC-e supplement and nfeProc cases.
void Assinada(TNFe& n) {
  n.signature.DigestValue = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
  n.signature.SignatureValue = "c2lnbmF0dXJlIHZhbHVlIG9mIHRoZSBkb2N1bWVudA==";
  n.signature.X509Certificate = "MIIBszCCAVmgAwIBAgIUY2VydGlmaWNhdGU=";
}

// Card with acquirer, terminal and receiver, then cash with change.
void PagamentoCartaoComTroco(TNFe& n) {
  // The amounts balance against the total: with items of 100 and 7.30 the total is 107.30, the
  // card pays 97.30, cash 20.00 and the other form 0.50, which is 117.80, and the change of 10.50
  // brings it back to 107.30.
  const Currency total = n.Total.ICMSTot.vNF;
  // Drops the builder's default payment, so only these three are written.
  n.pag.Clear();
  TpagCollectionItem& cartao = n.pag.Add();
  cartao.indPag = ipVista;
  cartao.tPag = fpCartaoDebito;
  cartao.vPag = total - Currency(10.0);
  cartao.dPag = DateTime::Encode(2016, 5, 10);
  cartao.CNPJPag = test::kCNPJEmitente;
  cartao.UFPag = "SP";
  cartao.tpIntegra = tiPagIntegrado;
  cartao.CNPJ = test::kCNPJTransportadora;
  cartao.tBand = bcElo;
  cartao.cAut = "AUT-0001-XYZ";
  cartao.CNPJReceb = test::kCNPJDestinatario;
  cartao.idTermPag = "POS-77";
  TpagCollectionItem& dinheiro = n.pag.Add();
  dinheiro.tPag = fpDinheiro;
  dinheiro.vPag = Currency(20.0);
  TpagCollectionItem& outro = n.pag.Add();
  outro.tPag = fpOutro;
  outro.xPag = "VALE DA CASA";
  outro.vPag = Currency(0.5);
  // The card group is written for this form too, holding only tpIntegra 2, as the expected
  // fragment shows.
  outro.tpIntegra = tiPagNaoIntegrado;
  n.vTroco = Currency(10.5);
}

// One case per 4.00 ICMS CST and per CSOSN, then the fixed cases below.
std::vector<Caso> Casos() {
  std::vector<Caso> casos;
  for (TCSTIcms cst : test::CSTsLayout400()) {
    // cstPart10, cstPart20 and cstPart90 write group ICMSPart, cstRep41 and cstRep60 write ICMSST;
    // none of them uses its own code in the tag.
    const std::string grupo = cst == cstPart10 || cst == cstPart20 || cst == cstPart90 ? "Part"
                              : cst == cstRep41 || cst == cstRep60                     ? "ST"
                                                                                       : "";
    // cst40, cst41 and cst50 share ICMS40; any other writes ICMS followed by its code, so cst41
    // gives case "ICMS_CST41" and the fragment "<ICMS40><orig>0</orig><CST>41</CST>".
    const std::string tag = !grupo.empty()                                  ? "ICMS" + grupo
                            : cst == cst40 || cst == cst41 || cst == cst50 ? std::string("ICMS40")
                                                                           : "ICMS" + EnumToCode(cst);
    casos.push_back({"ICMS" + grupo + "_CST" + EnumToCode(cst),
                     NFe400ComItem([cst](TDetCollectionItem& d) { test::ComICMS400(d, cst); }), "nfe_v4.00.xsd",
                     {"<" + tag + "><orig>0</orig><CST>" + EnumToCode(cst) + "</CST>"}});
  }
  // CSOSN cases have no fragments; the schema check and the round trip carry them.
  for (TCSOSNIcms csosn : test::CSOSNs()) {
    casos.push_back({"SimplesNacional_CSOSN" + EnumToCode(csosn), [csosn](NFeBuilder& b) {
                       b.NFe400()
                           .Com([](TNFe& n) { n.Emit.CRT = crtSimplesNacional; })
                           .ComItem(Currency(100.0),
                                    [csosn](TDetCollectionItem& d) { test::ComCSOSN400(d, csosn); });
                     }});
  }
  const std::vector<Caso> outros = {
      {"ICMS10_BaseSTValorOperacao",
       NFe400ComItem([](TDetCollectionItem& d) {
         test::ComICMS400(d, cst10);
         // A base of the operation value is written as code 6.
         d.Imposto.ICMS.modBCST = dbisValorOperacao;
       }),
       "nfe_v4.00.xsd",
       {"<modBCST>6</modBCST>"}},
      {"SimplesNacionalMEI_CSOSN102",
       [](NFeBuilder& b) {
         b.NFe400()
             .Com([](TNFe& n) { n.Emit.CRT = crtSimplesNacionalMEI; })
             .ComItem(Currency(100.0), [](TDetCollectionItem& d) { test::ComCSOSN(d, csosn102); });
       },
       "nfe_v4.00.xsd",
       {"<CRT>4</CRT>", "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>"}},
      {"IPITributado", NFe400ComItem(test::ComIPITributado)},
      {"IPIPorUnidade", NFe400ComItem(test::ComIPIPorUnidade)},
      {"IPINaoTributado", NFe400ComItem(test::ComIPINaoTributado)},
      {"PISCOFINSAliquota", NFe400ComItem(test::ComPISCOFINSAliquota)},
      {"PISCOFINSQuantidade", NFe400ComItem(test::ComPISCOFINSQuantidade)},
      {"PISCOFINSST",
       NFe400ComItem([](TDetCollectionItem& d) {
         test::ComPISCOFINSST(d);
         // The two indicators differ so each is seen written with its own code, 0 and 1.
         d.Imposto.PISST.indSomaPISST = inoNao;
         d.Imposto.COFINSST.indSomaCOFINSST = inoSim;
       }),
       "nfe_v4.00.xsd",
       {"<vPIS>1.65</vPIS><indSomaPISST>0</indSomaPISST>", "<indSomaCOFINSST>1</indSomaCOFINSST>"}},
      {"ServicoISSQN", NFe400ComItem(test::ComServicoISSQN)},
      {"ICMSUFDest",
       NFe400ComItem([](TDetCollectionItem& d) {
         test::ComICMSUFDest(d);
         // The fragment expects vBCFCPUFDest right after vBCUFDest.
         d.Imposto.ICMSUFDest.vBCFCPUFDest = Currency(100.0);
       }),
       "nfe_v4.00.xsd",
       {"<vBCUFDest>100.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest>"}},
      {"Importacao",
       NFe400ComItem([](TDetCollectionItem& d) {
         test::ComImportacao(d);
         TDICollectionItem& di = d.Prod.DI.Items(0);
         di.tpIntermedio = tiContaOrdem;
         // A CPF in the CNPJ field is written as a CPF element before UFTerceiro.
         di.CNPJ = test::kCPFConsumidor;
         di.UFTerceiro = "RJ";
         // With nAdicao 0 the adi group starts at nSeqAdic, leaving nAdicao out.
         di.adi.Items(0).nAdicao = 0;
       }),
       "nfe_v4.00.xsd",
       {"<CPF>11144477735</CPF><UFTerceiro>RJ</UFTerceiro>", "<adi><nSeqAdic>1</nSeqAdic>"}},
      {"Exportacao",
       [](NFeBuilder& b) { b.NFe400().ComItem(Currency(100.0), test::ComExportacao).ComExportaCompraCana(); }},
      {"Veiculo", NFe400ComItem(test::ComVeiculo)},
      {"MedicamentoComRastro", NFe400ComItem(test::ComMedicamento400), "nfe_v4.00.xsd",
       {"<rastro><nLote>LOTE1</nLote><qLote>10.500</qLote><dFab>2016-01-01</dFab><dVal>2018-01-01</dVal></rastro>",
        "<cAgreg>AGREG-0002</cAgreg></rastro><med><cProdANVISA>1234567890123</cProdANVISA><vPMC>59.90</vPMC></med>"}},
      {"MedicamentoIsento", NFe400ComItem(test::ComMedicamentoIsento400), "nfe_v4.00.xsd",
       {"<cProdANVISA>ISENTO</cProdANVISA><xMotivoIsencao>MEDICAMENTO MANIPULADO</xMotivoIsencao>"}},
      {"Armas", NFe400ComItem(test::ComArmas)},
      {"Combustivel", NFe400ComItem(test::ComCombustivel400), "nfe_v4.00.xsd",
       {"<cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>60.0000</pGLP>",
        "<pBio>12.5000</pBio><origComb><indImport>0</indImport><cUFOrig>35</cUFOrig><pOrig>50.0000</pOrig>"}},
      {"Produto", NFe400ComItem(test::ComProduto400), "nfe_v4.00.xsd",
       {"<CEST>0300100</CEST><indEscala>N</indEscala><CNPJFab>61186680000174</CNPJFab><cBenef>SEM CBENEF</cBenef>"
        "<gCred>",
        "</gCred><tpCredPresIBSZFM>1</tpCredPresIBSZFM><CFOP>",
        "<indTot>1</indTot><indBemMovelUsado>1</indBemMovelUsado>",
        "<obsItem><obsCont xCampo=\"Lote cliente\"><xTexto>PEDIDO 77</xTexto></obsCont>"}},
      {"Transporte_Cobranca_InfAdic",
       [](NFeBuilder& b) {
         b.NFe400().ComItem().ComTransporte().ComCobranca().ComInfAdic().Com([](TNFe& n) {
           n.InfAdic.procRef.Items(0).tpAto = tacTermoAcordo;
         });
       }},
      {"Referencias_LocaisEntrega",
       [](NFeBuilder& b) {
         b.NFe400().ComReferencias().ComItem().Com([](TNFe& n) {
           // The fragment list checks that a refNFeSig element is written.
           n.Ide.NFref.Add().refNFeSig = test::ChaveNFeValida();
           n.Ide.dPrevEntrega = DateTime::Encode(2016, 5, 20);
           // Retirada with its optional fields filled; the fragment checks UF through fone in
           // order.
           TRetirada& r = n.Retirada;
           r.CNPJCPF = test::kCNPJTransportadora;
           r.xNome = "DEPOSITO CURITIBA";
           r.xLgr = "RUA XV";
           r.nro = "10";
           r.xBairro = "CENTRO";
           r.cMun = test::kMunCuritiba;
           r.xMun = "CURITIBA";
           r.UF = "PR";
           r.CEP = 80020310;
           r.cPais = 1058;
           r.xPais = "BRASIL";
           r.fone = "4133334444";
           r.email = "deposito@exemplo.com.br";
           r.IE = "1012345689";
           TEntrega& e = n.Entrega;
           e.CNPJCPF = test::kCPFConsumidor;
           e.xLgr = "RUA DO OUVIDOR";
           e.nro = "51";
           e.xBairro = "CENTRO";
           e.cMun = test::kMunRio;
           e.xMun = "RIO DE JANEIRO";
           e.UF = "RJ";
           e.email = "entrega@exemplo.com.br";
         });
       },
       "nfe_v4.00.xsd",
       {"<dPrevEntrega>2016-05-20</dPrevEntrega>", "<refNFeSig>",
        "<UF>PR</UF><CEP>80020310</CEP><cPais>1058</cPais><xPais>BRASIL</xPais><fone>4133334444</fone>"}},
      {"Devolucao",
       [](NFeBuilder& b) {
         b.NFe400()
             .ComItem(Currency(100.0),
                      [](TDetCollectionItem& d) {
                        // The item's pDevol and vIPIDevol go into impostoDevol, and the total's
                        // vIPIDevol follows vIPI.
                        d.pDevol = Currency(100.0);
                        d.vIPIDevol = Currency(10.0);
                      })
             .Com([](TNFe& n) {
               n.Ide.finNFe = fnDevolucao;
               n.Ide.NFref.Add().refNFe = test::ChaveNFeValida();
               n.Total.ICMSTot.vIPIDevol = Currency(10.0);
               // With indPag reset and tPag fpSemPagamento, detPag holds only tPag 90 and a zero
               // vPag.
               n.pag.Items(0).indPag.reset();
               n.pag.Items(0).tPag = fpSemPagamento;
               n.pag.Items(0).vPag = Currency();
             });
       },
       "nfe_v4.00.xsd",
       {"<vIPI>0.00</vIPI><vIPIDevol>10.00</vIPIDevol>",
        "<impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>10.00</vIPIDevol></IPI></impostoDevol>",
        "<pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag></pag>"}},
      {"Intermediador_ResponsavelTecnico",
       [](NFeBuilder& b) {
         b.NFe400().ComItem().Com([](TNFe& n) {
           // indPres and indIntermed are written before procEmi, and infIntermed follows pag.
           n.Ide.indPres = pcInternet;
           n.Ide.indIntermed = iitPlataformaTerceiros;
           n.infIntermed.CNPJ = test::kCNPJDestinatario;
           n.infIntermed.idCadIntTran = "LOJA-DO-EMITENTE";
           n.infRespTec.CNPJ = test::kCNPJTransportadora;
           n.infRespTec.xContato = "SUPORTE TECNICO";
           n.infRespTec.email = "suporte@sistema.com.br";
           // Written with digits only, "4133332222", as the fragment shows.
           n.infRespTec.fone = "(41) 3333-2222";
           n.infRespTec.idCSRT = "01";
           n.infRespTec.hashCSRT = "MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=";
         });
       },
       "nfe_v4.00.xsd",
       {"<indPres>2</indPres><indIntermed>1</indIntermed><procEmi>",
        "</pag><infIntermed><CNPJ>11444777000161</CNPJ><idCadIntTran>LOJA-DO-EMITENTE</idCadIntTran></infIntermed>",
        "<infRespTec><CNPJ>61186680000174</CNPJ><xContato>SUPORTE TECNICO</xContato><email>suporte@sistema.com.br"
        "</email><fone>4133332222</fone><idCSRT>01</idCSRT><hashCSRT>MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=</hashCSRT>"
        "</infRespTec>"}},
      {"Agropecuario_Defensivos_SolicNFF",
       [](NFeBuilder& b) {
         b.NFe400().ComItem().Com([](TNFe& n) {
           n.infSolicNFF.xSolic = "SOLICITACAO DE EMISSAO PELA NFF";
           // Two items check a repeated group.
           for (int i = 1; i <= 2; ++i) {
             TdefensivoCollectionItem& d = n.agropecuario.defensivo.Add();
             d.nReceituario = "REC-" + std::to_string(i);
             d.CPFRespTec = test::kCPFConsumidor;
           }
         });
       }},
      {"Agropecuario_GuiaTransito_PAA",
       [](NFeBuilder& b) {
         b.NFe400().ComItem().Com([](TNFe& n) {
           // guiaTransito is optional and emplace creates it; tgPTV is written as tpGuia 5.
           TguiaTransito& g = n.agropecuario.guiaTransito.emplace();
           g.tpGuia = tgPTV;
           g.UFGuia = "SP";
           g.serieGuia = "A1";
           g.nGuia = "123456789";
           n.infPAA.CNPJPAA = test::kCNPJTransportadora;
           n.infPAA.SignatureValue = "c2lnbmF0dXJlIG9mIHRoZSBQQUE=";
           n.infPAA.Modulus = "bW9kdWx1cyBvZiB0aGUga2V5";
           n.infPAA.Exponent = "AQAB";
         });
       },
       "nfe_v4.00.xsd",
       {"<guiaTransito><tpGuia>5</tpGuia><UFGuia>SP</UFGuia><serieGuia>A1</serieGuia><nGuia>123456789</nGuia>",
        "<infPAA><CNPJPAA>61186680000174</CNPJPAA><PAASignature><SignatureValue>"}},
      {"NFCe_Anonima", [](NFeBuilder& b) { b.NFCe400().ComItem().ComItem(Currency(2.5)); }, "nfe_v4.00.xsd",
       {"<pag><detPag><tPag>01</tPag><vPag>102.50</vPag></detPag></pag>"}},
      {"NFCe_CartaoComTroco",
       [](NFeBuilder& b) { b.NFCe400().Homologacao().ComCPF().ComItem().ComItem(Currency(7.3)).Com(PagamentoCartaoComTroco); },
       "nfe_v4.00.xsd",
       {"<detPag><indPag>0</indPag><tPag>04</tPag><vPag>97.30</vPag><dPag>2016-05-10</dPag>"
        "<CNPJPag>11222333000181</CNPJPag><UFPag>SP</UFPag><card><tpIntegra>1</tpIntegra><CNPJ>61186680000174</CNPJ>"
        "<tBand>06</tBand><cAut>AUT-0001-XYZ</cAut><CNPJReceb>11444777000161</CNPJReceb><idTermPag>POS-77</idTermPag>"
        "</card></detPag>",
        "<detPag><tPag>99</tPag><xPag>VALE DA CASA</xPag><vPag>0.50</vPag><card><tpIntegra>2</tpIntegra></card>"
        "</detPag><vTroco>10.50</vTroco></pag>"}},
      {"NFCe_InfNFeSupl",
       [](NFeBuilder& b) {
         b.NFCe400().Homologacao().ComItem().Com([](TNFe& n) {
           // The fragment expects the QR code inside a CDATA section closed right before its end
           // tag.
           n.infNFeSupl.qrCode =
               "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx?p="
               "35261227489136000163650010000000011000010011|2|2|1|AFD9606B865AF4F40F3A7A8F14DD4C8A82DEAEC1";
           n.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
           Assinada(n);
         });
       },
       "nfe_v4.00.xsd",
       {"AEC1]]></qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl>"
        "<Signature"}},
      {"nfeProc",
       [](NFeBuilder& b) {
         b.NFe400().ComItem().Com([](TNFe& n) {
           // Checked against the procNFe schema; the text gains an nfeProc root and a protNFe
           // group, both at version 4.00.
           n.procNFe.tpAmb = taProducao;
           n.procNFe.verAplic = "SP_NFE_PL_010_V1.30";
           n.procNFe.chNFe = "35160511222333000181550010000043211123456780";
           n.procNFe.dhRecbto = DateTime::Encode(2016, 5, 10, 14, 31, 5);
           n.procNFe.nProt = "135160000123456";
           n.procNFe.digVal = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
           n.procNFe.cStat = 100;
           n.procNFe.xMotivo = "Autorizado o uso da NF-e";
           Assinada(n);
         });
       },
       "procNFe_v4.00.xsd",
       {"<nfeProc versao=\"4.00\"", "<protNFe versao=\"4.00\">"}},
  };
  casos.insert(casos.end(), outros.begin(), outros.end());
  return casos;
}

class NFe400RoundTripTest : public ::testing::TestWithParam<Caso> {};

TEST_P(NFe400RoundTripTest, ValidatesReadsBackAndWritesTheSameText) {
  const Caso& caso = GetParam();
  TNFe original, lida;
  // The builder fills original in place; lida stays empty for the reader.
  NFeBuilder b(original);
  caso.montar(b);
  // Each failure inside is reported through gtest; the text is returned for the fragment checks.
  const std::string xml = test::IdaEVolta(original, kPasta400 + caso.schema, lida);
  for (const auto& trecho : caso.presentes) EXPECT_TRUE(Contem(xml, trecho)) << trecho << "\n" << xml;
  // The reader takes the layout version from the text.
  EXPECT_DOUBLE_EQ(lida.infNFe.Versao(), 4.00);
  // Compared here because IdaEVolta compares only the item count.
  EXPECT_EQ(lida.pag.Count(), original.pag.Count());
}

// Case names become the gtest names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, NFe400RoundTripTest, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) { return info.param.nome; });

// What 4.00 leaves out or moves: indPag leaves ide for detPag, clEnq leaves IPI, a medicine
// keeps only its first entry, the relief of CST 40 has no vICMS fallback.
TEST(NFe400WriterTest, LeavesOutTheFieldsThe400LayoutDropped) {
  TNFe nfe;
  // Filled by the 3.10 ICMS helper with a vICMS and an IPI clEnq, values the 4.00 text must not
  // carry.
  NFeBuilder(nfe).NFe400().ComItem(Currency(100.0), [](TDetCollectionItem& d) {
    test::ComIPITributado(d);
    d.Imposto.IPI.clEnq = "ABCDE";
    test::ComICMS(d, cst41);
    d.Imposto.ICMS.vICMS = Currency(5.0);
    d.Prod.comb.pMixGN = Currency(3.0);
  });
  const std::string xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "</natOp><mod>55</mod>")) << xml;
  // indPag is written at the start of detPag instead of in ide.
  EXPECT_TRUE(Contem(xml, "<pag><detPag><indPag>1</indPag><tPag>15</tPag>")) << xml;
  EXPECT_FALSE(Contem(xml, "clEnq"));
  // The vICMS of 5.00 set above does not appear in the CST 41 group.
  EXPECT_TRUE(Contem(xml, "<ICMS40><orig>0</orig><CST>41</CST></ICMS40>")) << xml;

  // The same model as 3.10 keeps the fields of that layout.
  nfe.infNFe.SetVersao(3.10);
  const std::string xml310 = Gerar(nfe);
  EXPECT_TRUE(Contem(xml310, "</natOp><indPag>0</indPag><mod>55</mod>"));
  EXPECT_TRUE(Contem(xml310, "<clEnq>ABCDE</clEnq>"));
  EXPECT_FALSE(Contem(xml310, "<detPag>"));
  EXPECT_FALSE(Contem(xml310, "<vFCP>"));
}

// A model filled with 4.00 values still writes valid 3.10: no 4.00 field leaks into a
// group the two layouts share.
TEST(NFe400WriterTest, The310TextLeavesOutThe400Values) {
  // 4.00 element names that must not appear as start tags in the 3.10 text.
  const std::vector<std::string> campos400 = {
      "vBCFCP",   "pFCP",      "vFCP",      "pFCPDif",   "vFCPDif", "vFCPEfet",      "pST",
      "vICMSSubstituto", "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet", "indDeduzDeson", "vICMSSTDeson",
      "motDesICMSST", "cBenefRBC"};
  std::vector<std::function<void(NFeBuilder&)>> montagens;
  // 3.10 CSTs filled by the 4.00 helpers, so the model holds the 4.00 values.
  for (TCSTIcms cst : test::CSTsLayout310())
    montagens.push_back([cst](NFeBuilder& b) {
      b.NFe310().ComItem(Currency(100.0), [cst](TDetCollectionItem& d) { test::ComICMS400(d, cst); });
    });
  for (TCSOSNIcms csosn : test::CSOSNs())
    montagens.push_back([csosn](NFeBuilder& b) {
      b.NFe310()
          .Com([](TNFe& n) { n.Emit.CRT = crtSimplesNacional; })
          .ComItem(Currency(100.0), [csosn](TDetCollectionItem& d) { test::ComCSOSN400(d, csosn); });
    });
  for (const auto& montar : montagens) {
    TNFe nfe;
    NFeBuilder b(nfe);
    montar(b);
    const std::string xml = Gerar(nfe);
    for (const auto& campo : campos400) EXPECT_FALSE(Contem(xml, "<" + campo + ">")) << campo << "\n" << xml;
    // The schema from EMISSOR_SCHEMA_DIR confirms the 3.10 text is still valid.
    const auto erros = test::ErrosContraXsd(xml, std::string(EMISSOR_SCHEMA_DIR) + "/nfe_v3.10.xsd");
    EXPECT_TRUE(erros.empty()) << Juntar(erros) << xml;
  }
}

// Required 4.00 groups and sizes raise alerts instead of passing silently.
TEST(NFe400WriterTest, AlertsOnMissingPaymentsAndTooManyMedicines) {
  TNFe nfe;
  NFeBuilder(nfe).NFe400().ComItem(Currency(100.0), [](TDetCollectionItem& d) {
    test::ComMedicamento400(d);
    // A second med entry; the writer keeps the first and alerts under K01/med.
    d.Prod.med.Add().cProdANVISA = "9876543210987";
  });
  // No payments at all raises the YA01a/detPag alert.
  nfe.pag.Clear();
  TNFeW w(nfe);
  w.GerarXml();
  const std::string alertas = w.Gerador.AlertasTexto();
  EXPECT_TRUE(Contem(alertas, "ID:YA01a/detPag")) << alertas;
  EXPECT_TRUE(Contem(alertas, "ID:K01/med")) << alertas;
  EXPECT_TRUE(Contem(w.Gerador.ArquivoFormatoXML, "<cProdANVISA>1234567890123</cProdANVISA>"));
  EXPECT_FALSE(Contem(w.Gerador.ArquivoFormatoXML, "9876543210987"));
}

// An explicit zero change is kept; no change leaves vTroco out.
TEST(NFe400WriterTest, ChangeIsWrittenWhenInformedEvenIfZero) {
  TNFe nfe;
  NFeBuilder(nfe).NFCe400().ComItem();
  // A vTroco never set leaves the element out.
  EXPECT_FALSE(Contem(Gerar(nfe), "vTroco"));
  // Assigning zero sets the optional, so "0.00" is written.
  nfe.vTroco = Currency();
  const std::string xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "<vTroco>0.00</vTroco></pag>")) << xml;
  TNFe lida;
  TNFeR leitor(lida);
  leitor.Leitor.Arquivo = xml;
  ASSERT_TRUE(leitor.LerXml());
  // The reader sets vTroco too, keeping zero apart from absent.
  ASSERT_TRUE(lida.vTroco.has_value());
  EXPECT_EQ(*lida.vTroco, Currency());
}

}  // namespace
}  // namespace orvik
