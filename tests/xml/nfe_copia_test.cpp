// Copies of whole documents compared through the writer: a document with every group filled,
// copied by Assign and by the compiler's copy, writes the same XML as its source, and changing
// the copy leaves the source's XML as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/nfe.h"
#include "nfe_fixtures.h"
#include "nfe_fixtures_itens.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::NFeBuilder;

// What the writer makes of a document: its XML and its alerts.
struct Escrita {
  std::string xml;
  std::vector<std::string> alertas;
};

// Builds a writer over the document and forces the signature tag on, so the signature group is
// always written. The result keeps both the XML text and the alert list, and the comparisons below
// use both.
Escrita Escrever(TNFe& nfe) {
  TNFeW w(nfe);
  w.Opcoes.GerarTagAssinatura = taSempre;
  w.GerarXml();
  return {w.Gerador.ArquivoFormatoXML, w.Gerador.ListaDeAlertas};
}

// Both fields must match. The alert vectors are compared element by element, so the alerts must
// also come out in the same order.
void ExpectIgual(const Escrita& copia, const Escrita& original) {
  EXPECT_EQ(copia.xml, original.xml);
  EXPECT_EQ(copia.alertas, original.alertas);
}

// NF-e 3.10 with every group: five references, an item of each special product group and
// tax kind, both places, two authorised parties, an issuing tax office, transport, billing,
// payments, additional data, export, purchase, sugar cane, QR code, signature and protocol.
void NFe310Completa(NFeBuilder& b) {
  // ComReferencias adds the five references, one of each kind, that kGruposCompleta looks for.
  b.NFe310().ComReferencias();
  // Each adjuster gets its own item of value 100. ComItem numbers items by Det.Count(), so these
  // become items 1 to 10.
  for (auto* ajuste :
       {test::ComImportacao, test::ComExportacao, test::ComVeiculo, test::ComMedicamentos, test::ComArmas,
        test::ComCombustivel, test::ComServicoISSQN, test::ComIPITributado, test::ComPISCOFINSST, test::ComICMSUFDest})
    b.ComItem(Currency(100.0), ajuste);
  // This item fills optional product fields that the plain items leave empty. That is where NVE,
  // pDevol, vTotTrib and infAdProd in the XML come from.
  b.ComItem(Currency(10.0), [](TDetCollectionItem& d) {
    test::ComICMS(d, cstPart10);
    TProd& p = d.Prod;
    p.NVE.Add().NVE = "AA0001";
    p.NVE.Add().NVE = "BB0002";
    p.EXTIPI = "01";
    p.cEAN = "7891234567895";
    p.cEANTrib = "7891234567895";
    p.vFrete = Currency(1.0);
    p.vSeg = Currency(0.5);
    p.vDesc = Currency(0.25);
    p.vOutro = Currency(0.75);
    p.xPed = "PED-1";
    p.nItemPed = "3";
    p.nFCI = "B01F70AF-10BF-4B1F-848C-65FF57F616FE";
    p.CEST = "0300100";
    d.Imposto.vTotTrib = Currency(3.21);
    d.pDevol = Currency(50.0);
    d.vIPIDevol = Currency(1.5);
    d.infAdProd = "ITEM COM DEVOLUCAO";
  });
  b.ComItem(Currency(5.0), [](TDetCollectionItem& d) { test::ComIPIPorUnidade(d); });
  b.ComItem(Currency(6.0), [](TDetCollectionItem& d) { test::ComPISCOFINSQuantidade(d); });
  // Com runs last, after all items, so the totals and payments it sets are not touched again by
  // SomarAosTotais.
  b.ComTransporte().ComCobranca().ComInfAdic().ComExportaCompraCana().Com([](TNFe& n) {
    // Contingency emission is needed for dhCont to be written; "<dhCont>" is one of the groups
    // checked.
    n.Ide.tpEmis = teContingencia;
    n.Ide.dhCont = DateTime::Encode(2016, 5, 10, 9, 0, 0);
    n.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ AUTORIZADORA";
    n.Emit.IEST = "110042490114";
    n.Emit.IM = "12345";
    n.Emit.CNAE = "4711302";
    n.Avulsa.CNPJ = test::kCNPJDestinatario;
    n.Avulsa.xOrgao = "POSTO FISCAL";
    n.Avulsa.matr = "123";
    n.Avulsa.xAgente = "AGENTE";
    n.Avulsa.fone = "1133334444";
    n.Avulsa.UF = "SP";
    n.Avulsa.nDAR = "DAR-1";
    n.Avulsa.dEmi = DateTime::Encode(2016, 5, 9);
    n.Avulsa.vDAR = Currency(12.34);
    n.Avulsa.repEmi = "REP";
    n.Avulsa.dPag = DateTime::Encode(2016, 5, 9);
    n.Dest.ISUF = "123456789";
    n.Dest.IM = "999";
    // Both places get the same street through pointers to their xLgr fields.
    for (auto* lugar : {&n.Retirada.xLgr, &n.Entrega.xLgr}) *lugar = "RUA DAS FLORES";
    n.Retirada.CNPJCPF = test::kCNPJEmitente;
    n.Retirada.nro = "10";
    n.Retirada.xBairro = "CENTRO";
    n.Retirada.cMun = test::kMunSaoPaulo;
    n.Retirada.xMun = "SAO PAULO";
    n.Retirada.UF = "SP";
    n.Entrega.CNPJCPF = test::kCPFConsumidor;
    n.Entrega.nro = "20";
    n.Entrega.xCpl = "FUNDOS";
    n.Entrega.xBairro = "CENTRO";
    n.Entrega.cMun = test::kMunRio;
    n.Entrega.xMun = "RIO DE JANEIRO";
    n.Entrega.UF = "RJ";
    n.autXML.Add().CNPJCPF = test::kCNPJTransportadora;
    n.autXML.Add().CNPJCPF = test::kCPFConsumidor;
    // The document total matches the single item that sets vTotTrib (3.21).
    n.Total.ICMSTot.vTotTrib = Currency(3.21);
    TISSQNtot& iss = n.Total.ISSQNtot;
    iss.vServ = Currency(100.0);
    iss.vBC = Currency(100.0);
    iss.vISS = Currency(5.0);
    iss.dCompet = DateTime::Encode(2016, 5, 10);
    iss.cRegTrib = RTISSMEEPP;
    TretTrib& ret = n.Total.retTrib;
    ret.vRetPIS = Currency(0.65);
    ret.vRetCOFINS = Currency(3.0);
    ret.vRetCSLL = Currency(1.0);
    ret.vBCIRRF = Currency(100.0);
    ret.vIRRF = Currency(1.5);
    ret.vBCRetPrev = Currency(100.0);
    ret.vRetPrev = Currency(11.0);
    TretTransp& rt = n.Transp.retTransp;
    rt.vServ = Currency(50.0);
    rt.vBCRet = Currency(50.0);
    rt.pICMSRet = Currency(12.0);
    rt.vICMSRet = Currency(6.0);
    rt.CFOP = "5352";
    rt.cMunFG = test::kMunCuritiba;
    n.Transp.vagao = "VAGAO-1";
    // This payment is added after every item, so SomarAosTotais never credited item values to it.
    n.pag.Add().tPag = fpDinheiro;
    n.infNFeSupl.qrCode =
        "https://www.nfce.fazenda.sp.gov.br/qrcode?chNFe=35160511222333000181550010000043211123456780";
    // kGruposCompleta checks "<DigestValue>q4", so the digest value itself must reach the output,
    // not just the tag.
    n.signature.DigestValue = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
    n.signature.SignatureValue = "c2lnbmF0dXJlIHZhbHVlIG9mIHRoZSBkb2N1bWVudA==";
    n.signature.X509Certificate = "MIIBszCCAVmgAwIBAgIUY2VydGlmaWNhdGU=";
    // Filling the protocol is what makes the XML hold the "<nfeProc" and "<protNFe" groups that
    // are checked.
    TProcNFe& proc = n.procNFe;
    proc.tpAmb = taProducao;
    proc.verAplic = "SP_NFE_PL_008i2";
    proc.chNFe = "35160511222333000181550010000043211123456780";
    proc.dhRecbto = DateTime::Encode(2016, 5, 10, 14, 31, 5);
    proc.nProt = "135160000123456";
    proc.digVal = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
    proc.cStat = 100;
    proc.xMotivo = "Autorizado o uso da NF-e";
  });
}

// A named way to build a document, plus the substrings its XML must contain. A case whose groups
// were missing would compare XML that never exercised them.
struct Caso {
  std::string nome;
  std::function<void(NFeBuilder&)> montar;
  std::vector<std::string> grupos;  // groups its XML holds, so that the comparison covers them
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

// Every group the complete document puts into its XML.
const std::vector<std::string> kGruposCompleta = {
    "<nfeProc",     "<NFref>",     "<refNF>",     "<refNFP>",     "<refCTe>",     "<refECF>",
    "<dhCont>",     "<avulsa>",    "<retirada>",  "<entrega>",    "<autXML>",     "<NVE>",
    "<DI>",         "<adi>",       "<detExport>", "<exportInd>",  "<veicProd>",   "<med>",
    "<arma>",       "<comb>",      "<CIDE>",      "<encerrante>", "<ISSQN>",      "<IPITrib>",
    "<qUnid>",      "<II>",        "<PISST>",     "<COFINSST>",   "<PISQtde>",    "<ICMSUFDest>",
    "<ICMSPart>",   "<vTotTrib>",  "<pDevol>",    "<infAdProd>",  "<ISSQNtot>",   "<retTrib>",
    "<transporta>", "<retTransp>", "<reboque>",   "<vol>",        "<lacres>",     "<fat>",
    "<dup>",        "<infAdic>",   "<obsCont",    "<obsFisco",    "<procRef>",    "<exporta>",
    "<compra>",     "<cana>",      "<forDia",     "<deduc>",      "<infNFeSupl>", "<DigestValue>q4",
    "<protNFe",
};

// The vector is built on the first call and reused, and ValuesIn reads it when the suite is
// instantiated.
const std::vector<Caso>& Casos() {
  static const std::vector<Caso> casos = {
      {"NFe310_Completa", NFe310Completa, kGruposCompleta},
      {"NFCe310_Cartao_QRCode",
       [](NFeBuilder& b) {
         // ComPagamentoCartao comes after both items because it splits the already summed vNF
         // between card and cash.
         b.NFCe310().ComCPF().Homologacao().ComItem().ComItem(Currency(7.3)).ComPagamentoCartao().Com([](TNFe& n) {
           n.infNFeSupl.qrCode =
               "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx?"
               "chNFe=35160511222333000181650010000000011000000017&nVersao=100&tpAmb=2&cIdToken=000001";
         });
       },
       {"<dest>", "<pag>", "<card>", "<infNFeSupl>"}},
      {"NFe200_Completa",
       [](NFeBuilder& b) {
         // NFe200 sets hSaiEnt, which is the group this case checks for.
         b.NFe200().ComReferencias().ComItem().ComTransporte().ComCobranca().ComInfAdic().ComExportaCompraCana();
       },
       {"<hSaiEnt>", "<refNFP>", "<vol>", "<dup>", "<procRef>", "<exporta>", "<cana>"}},
      {"NFe300_Completa",
       [](NFeBuilder& b) {
         b.NFe300()
             .ComReferencias()
             .ComItem(Currency(100.0), test::ComImportacao)
             .ComItem(Currency(50.0), test::ComMedicamentos)
             .ComTransporte()
             .ComCobranca()
             .ComInfAdic();
       },
       {"<refECF>", "<DI>", "<adi>", "<med>", "<lacres>", "<obsFisco"}},
  };
  return casos;
}

class NFeCopiaTest : public ::testing::TestWithParam<Caso> {};

// The source is first checked to be non-empty, free of alerts and holding every expected group.
// Only then are the copies compared against that same written result.
TEST_P(NFeCopiaTest, CopyWritesTheSameXmlAsItsSource) {
  TNFe original;
  NFeBuilder b(original);
  GetParam().montar(b);
  const Escrita escrita = Escrever(original);
  ASSERT_FALSE(escrita.xml.empty());
  // gtest evaluates the streamed message only on failure, so front() is reached only when the
  // alert list is non-empty.
  EXPECT_TRUE(escrita.alertas.empty()) << escrita.alertas.front();
  for (const auto& grupo : GetParam().grupos) EXPECT_NE(escrita.xml.find(grupo), std::string::npos) << grupo;

  // Targets that already hold another document: a copy replaces it.
  const auto outro = [] {
    auto alvo = std::make_unique<TNFe>();
    NFeBuilder(*alvo).NFCe310().ComItem().ComItem().ComPagamentoCartao().ComInfAdic();
    return alvo;
  };
  // Each copy is kept with a label that SCOPED_TRACE shows when its comparison fails.
  std::vector<std::pair<std::string, std::unique_ptr<TNFe>>> copias;
  copias.emplace_back("Assign", std::make_unique<TNFe>());
  copias.back().second->Assign(original);
  copias.emplace_back("Assign over another document", outro());
  copias.back().second->Assign(original);
  copias.emplace_back("copy constructor", std::make_unique<TNFe>(original));
  copias.emplace_back("copy assignment", outro());
  *copias.back().second = original;

  // Every copy must write exactly the source's XML and alerts.
  for (auto& [como, copia] : copias) {
    SCOPED_TRACE(como);
    ExpectIgual(Escrever(*copia), escrita);
  }
  // Writing the source again after copying shows that neither the copying nor the earlier writes
  // changed it.
  ExpectIgual(Escrever(original), escrita);
}

// The edits reach into nested objects and collections: references, DI/adi, medicines, CIDE, seals,
// trailers, observations and deductions. Any storage shared between copy and source would then
// show up in the source's XML.
TEST_P(NFeCopiaTest, ChangingTheCopyLeavesTheSource) {
  TNFe original;
  NFeBuilder b(original);
  GetParam().montar(b);
  const Escrita escrita = Escrever(original);

  TNFe copia(original);
  TNFe atribuida;
  atribuida.Assign(original);
  for (TNFe* c : {&copia, &atribuida}) {
    c->Ide.natOp = "OUTRA";
    // This loop does nothing for cases without references. The Add below still changes every case.
    for (auto& ref : c->Ide.NFref) ref.RefNF.nNF += 1;
    c->Ide.NFref.Add().refNFe = "1";
    for (auto& det : c->Det) {
      det.Prod.xProd += " ALTERADO";
      det.Imposto.ICMS.vICMS += Currency(1.0);
      // Only items built with ComImportacao have DI entries, so only those reach the adi edits.
      for (auto& di : det.Prod.DI) {
        for (auto& adi : di.adi) adi.cFabricante = "OUTRO";
        di.adi.Add();
      }
      det.Prod.med.Clear();
      det.Prod.comb.CIDE.vCIDE = Currency(99.0);
    }
    c->Det.Add();
    for (auto& vol : c->Transp.Vol) {
      for (auto& lacre : vol.Lacres) lacre.nLacre = "OUTRO";
      vol.Lacres.Add();
    }
    c->Transp.Reboque.Clear();
    for (auto& pag : c->pag) pag.vPag += Currency(1.0);
    c->Cobr.Dup.Add();
    c->InfAdic.obsCont.Clear();
    c->cana.deduc.Add();
    c->procNFe.nProt = "999";
    // The edited copy must write something different, which shows the edits took effect in the
    // copy.
    EXPECT_NE(Escrever(*c).xml, escrita.xml);
  }
  // The source must still write the XML taken before copying.
  ExpectIgual(Escrever(original), escrita);
}

// Each test is named after Caso::nome, so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, NFeCopiaTest, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) { return info.param.nome; });

}  // namespace
}  // namespace orvik
