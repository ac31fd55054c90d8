// Tests of the return documents: the consReciNFe and consStatServ requests against
// the official schemas, the parsers of the lot, receipt and synchronous answers, and
// the nfeProc of a document signed with the test certificate.
#include "webservices/retornos.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/nfe.h"
#include "security/dfe_ssl.h"
#include "support/test_certs.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

// ---- helpers ------------------------------------------------------------------

// Validates a document against an official schema with libxml2; returns the
// error lines, empty when valid.
std::string ErrosDeSchema(const std::string& xml, const std::string& arquivoSchema) {
  // Frees the parsed schema when the cache entry is destroyed at program exit.
  struct Schema {
    xmlSchemaPtr schema = nullptr;
    ~Schema() { xmlSchemaFree(schema); }
  };
  // Each schema file is parsed once per test binary. A failed parse is cached as null too, so
  // later calls return the same message without parsing again.
  static std::map<std::string, std::unique_ptr<Schema>> cache;
  auto& s = cache[arquivoSchema];
  if (!s) {
    s = std::make_unique<Schema>();
    const std::string caminho = std::string(EMISSOR_SCHEMA_DIR) + "/" + arquivoSchema;
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(caminho.c_str());
    s->schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
  }
  if (s->schema == nullptr) return "schema ilegível: " + arquivoSchema;

  std::string erros;
  // XML_PARSE_NONET stops libxml2 from fetching anything over the network while it parses.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "x.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return "documento mal formado";
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(s->schema);
  // libxml2 calls this captureless lambda once for each validation error, and the messages are
  // concatenated into erros through the context pointer.
  xmlSchemaSetValidStructuredErrors(
      vc, [](void* ctx, xmlErrorPtr e) { *static_cast<std::string*>(ctx) += e->message; }, &erros);
  const int rc = xmlSchemaValidateDoc(vc, doc);
  xmlSchemaFreeValidCtxt(vc);
  xmlFreeDoc(doc);
  // A failure that produced no message still yields a non-empty string, so an empty result always
  // means valid.
  if (rc != 0 && erros.empty()) erros = "inválido";
  return erros;
}

int Ocorrencias(const std::string& texto, const std::string& trecho) {
  int n = 0;
  // Searching again from p + 1 also counts overlapping matches: "aaa" with "aa" gives 2.
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kChaveA = "35160511222333000181550010000043211123456780";
constexpr const char* kChaveB = "35160511222333000181550010000043221123456781";
constexpr const char* kChaveC = "35160511222333000181550010000043231123456782";
constexpr const char* kDigVal = "Q2hhdmVEZVRlc3RlRGlnZXN0MTI=";

// One protNFe as the authority writes it; texts are raw XML (entities allowed).
struct TProtTeste {
  // The defaults describe an authorised protocol (cStat 100) for kChaveA; tests change single
  // fields.
  std::string chNFe = kChaveA;
  int cStat = 100;
  std::string xMotivo = "Autorizado o uso da NF-e";
  std::string nProt = "135160000000001";
  std::string digVal = kDigVal;
  std::string dhRecbto = "2016-05-10T14:30:15-03:00";

  // Fields are written in protNFe order. The Id is "ID" plus nProt, so the nProt must be set
  // before Xml() is called. Texts are inserted unescaped, which lets tests pass entities through.
  std::string Xml() const {
    return "<protNFe versao=\"3.10\"><infProt Id=\"ID" + nProt +
           "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>"
           "<chNFe>" + chNFe + "</chNFe><dhRecbto>" + dhRecbto + "</dhRecbto><nProt>" + nProt +
           "</nProt><digVal>" + digVal + "</digVal><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" +
           xMotivo + "</xMotivo></infProt></protNFe>";
  }
};

// Builds retEnviNFe and retConsReciNFe answers in schema order.
class RespostaBuilder {
 public:
  // The private constructor allows only these two roots, and Xml() branches on the root name.
  static RespostaBuilder Lote(int cStat, std::string xMotivo) { return {"retEnviNFe", cStat, std::move(xMotivo)}; }
  static RespostaBuilder Recibo(int cStat, std::string xMotivo) {
    return {"retConsReciNFe", cStat, std::move(xMotivo)};
  }

  // In a lot answer nRec and tMed go into infRec. In a receipt answer nRec is written before cStat
  // and tMed is not used.
  RespostaBuilder& ComRecibo(std::string nRec, int tMed = 1) {
    nRec_ = std::move(nRec);
    tMed_ = tMed;
    return *this;
  }
  RespostaBuilder& ComProt(const TProtTeste& p) {
    prots_.push_back(p.Xml());
    return *this;
  }
  // The message is written only for receipt answers and only when cMsg is greater than 0.
  RespostaBuilder& ComMsg(int cMsg, std::string xMsg) {
    cMsg_ = cMsg;
    xMsg_ = std::move(xMsg);
    return *this;
  }
  // Lets tests check that the readers accept versao in single quotes.
  RespostaBuilder& VersaoEntreAspasSimples() {
    aspas_ = '\'';
    return *this;
  }

  std::string Xml() const {
    // With the default quote this gives versao="3.10".
    const std::string versao = std::string("versao=") + aspas_ + "3.10" + aspas_;
    std::string x = "<" + raiz_ + " " + versao + " xmlns=\"" + kNS +
                    "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>";
    const bool lote = raiz_ == "retEnviNFe";
    if (!lote) x += "<nRec>" + nRec_ + "</nRec>";
    x += "<cStat>" + std::to_string(cStat_) + "</cStat><xMotivo>" + xMotivo_ +
         "</xMotivo><cUF>35</cUF><dhRecbto>2016-05-10T14:30:15-03:00</dhRecbto>";
    // infRec is written only when ComRecibo was called, so a rejected lot carries no receipt.
    if (lote && !nRec_.empty())
      x += "<infRec><nRec>" + nRec_ + "</nRec><tMed>" + std::to_string(tMed_) + "</tMed></infRec>";
    if (!lote && cMsg_ > 0) x += "<cMsg>" + std::to_string(cMsg_) + "</cMsg><xMsg>" + xMsg_ + "</xMsg>";
    // Protocols follow all other fields, in the order they were added.
    for (const auto& p : prots_) x += p;
    return x + "</" + raiz_ + ">";
  }

 private:
  RespostaBuilder(std::string raiz, int cStat, std::string xMotivo)
      : raiz_(std::move(raiz)), cStat_(cStat), xMotivo_(std::move(xMotivo)) {}

  std::string raiz_;
  int cStat_;
  std::string xMotivo_, nRec_, xMsg_;
  int tMed_ = 0, cMsg_ = 0;
  char aspas_ = '"';
  std::vector<std::string> prots_;
};

// The same wall-clock time as the dhRecbto the builders write, with the -03:00 offset dropped.
const DateTime kRecebimento = DateTime::Encode(2016, 5, 10, 14, 30, 15);

// ---- requests -----------------------------------------------------------------

TEST(RetornosRequestTest, ConsReciNFeIsTheSchemaRequestAndChecksTheReceiptSize) {
  TConsReciNFe c;
  c.tpAmb = taHomologacao;
  c.nRec = "351000012345678";
  c.Versao = "3.10";
  ASSERT_TRUE(c.GerarXML()) << c.Gerador.AlertasTexto();
  EXPECT_EQ(c.Gerador.ArquivoFormatoXML,
            std::string("<consReciNFe xmlns=\"") + kNS +
                "\" versao=\"3.10\"><tpAmb>2</tpAmb><nRec>351000012345678</nRec></consReciNFe>");
  // The schema check shows that the generated request is well formed against the schema as well as
  // textually exact.
  EXPECT_EQ(ErrosDeSchema(c.Gerador.ArquivoFormatoXML, "consReciNFe_v3.10.xsd"), "");

  // A 14-digit receipt is an alert; the next good generation is clean again.
  c.nRec = "35100001234567";
  // Only the receipt length changed, so exactly one alert is raised, naming field BP04 and the
  // too-short message.
  EXPECT_FALSE(c.GerarXML());
  ASSERT_EQ(c.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_NE(c.Gerador.ListaDeAlertas[0].find("BP04"), std::string::npos);
  EXPECT_NE(c.Gerador.ListaDeAlertas[0].find(std::string(kMsgTamanhoMenor)), std::string::npos);
  c.nRec = "351000012345678";
  EXPECT_TRUE(c.GerarXML());
  // A single root element shows that regeneration replaced the earlier output rather than
  // appending to it.
  EXPECT_EQ(Ocorrencias(c.Gerador.ArquivoFormatoXML, "<consReciNFe"), 1);
}

TEST(RetornosRequestTest, ConsStatServIsTheSchemaRequest) {
  TConsStatServ c;
  c.tpAmb = taProducao;
  c.cUF = 35;
  c.Versao = "3.10";
  ASSERT_TRUE(c.GerarXML()) << c.Gerador.AlertasTexto();
  EXPECT_EQ(c.Gerador.ArquivoFormatoXML,
            std::string("<consStatServ xmlns=\"") + kNS +
                "\" versao=\"3.10\"><tpAmb>1</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
  EXPECT_EQ(ErrosDeSchema(c.Gerador.ArquivoFormatoXML, "consStatServ_v3.10.xsd"), "");

  // A cUF of 0 makes generation fail.
  c.cUF = 0;
  EXPECT_FALSE(c.GerarXML());
}

// ---- lot answer ---------------------------------------------------------------

TEST(RetornosLoteTest, ReadsReceivedLotWithReceipt) {
  const std::string xml = RespostaBuilder::Lote(103, "Lote recebido com sucesso").ComRecibo("351000012345678", 2).Xml();
  // Each builder output is first checked against the official schema, so the parser tests use
  // answers shaped like real ones.
  ASSERT_EQ(ErrosDeSchema(xml, "retEnviNFe_v3.10.xsd"), "");
  TretEnvNFe r;
  r.Leitor.Arquivo = xml;
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.versao, "3.10");
  EXPECT_EQ(r.tpAmb, taHomologacao);
  EXPECT_EQ(r.verAplic, "SP_NFE_PL_008i2");
  EXPECT_EQ(r.cStat, 103);
  EXPECT_EQ(r.xMotivo, "Lote recebido com sucesso");
  EXPECT_EQ(r.cUF, 35);
  EXPECT_EQ(r.infRec.nRec, "351000012345678");
  // tMed 2 differs from the builder default, so the assertion shows the value was read and not
  // left unset.
  EXPECT_EQ(r.infRec.tMed, 2);
  // The offset is ignored: local time of the authority.
  EXPECT_EQ(r.infRec.dhRecbto.Value(), kRecebimento.Value());
}

TEST(RetornosLoteTest, SingleQuotesEntitiesAndMissingRoot) {
  TretEnvNFe r;
  // The reader decodes character references and entities: &#xE7; and &#xE3; become ç and ã, and
  // &amp; and &lt;NFe&gt; become & and <NFe>.
  r.Leitor.Arquivo = RespostaBuilder::Lote(225, "Rejei&#xE7;&#xE3;o: Falha no Schema &amp; &lt;NFe&gt;")
                         .VersaoEntreAspasSimples()
                         .Xml();
  ASSERT_EQ(ErrosDeSchema(r.Leitor.Arquivo, "retEnviNFe_v3.10.xsd"), "");
  ASSERT_TRUE(r.LerXml());
  EXPECT_EQ(r.versao, "3.10");
  EXPECT_EQ(r.xMotivo, "Rejeição: Falha no Schema & <NFe>");
  // No ComRecibo call, so the answer has no infRec and nRec stays empty.
  EXPECT_EQ(r.infRec.nRec, "");

  // Another document (or nothing) is not a lot answer; old values do not survive.
  for (const std::string& outro : {std::string("<retConsStatServ versao=\"3.10\"><cStat>107</cStat></retConsStatServ>"),
                                  std::string()}) {
    r.Leitor.Arquivo = outro;
    EXPECT_FALSE(r.LerXml());
    EXPECT_EQ(r.cStat, 0);
    EXPECT_EQ(r.xMotivo, "");
  }
}

// ---- receipt answer -----------------------------------------------------------

TEST(RetornosReciboTest, ProcessedLotGivesEveryProtocolInOrder) {
  TProtTeste autorizado;
  // Aggregate order follows the members: chNFe, cStat, xMotivo, nProt, digVal, dhRecbto. nProt is
  // left empty here and set on the next line.
  TProtTeste rejeitado{kChaveB, 539, "Rejei&#xE7;&#xE3;o: Duplicidade de NF-e, com diferen&#xE7;a na Chave de Acesso",
                       "", kDigVal, "2016-05-10T14:30:16-03:00"};
  rejeitado.nProt = "135160000000002";
  // The -02:00 offset still reads as 14:30:17, which shows the offset is discarded.
  TProtTeste denegado{kChaveC, 110, "Uso Denegado", "135160000000003", kDigVal, "2016-05-10T14:30:17-02:00"};
  const std::string xml = RespostaBuilder::Recibo(104, "Lote processado")
                              .ComRecibo("351000012345678")
                              .ComProt(autorizado)
                              .ComProt(rejeitado)
                              .ComProt(denegado)
                              .Xml();
  ASSERT_EQ(ErrosDeSchema(xml, "retConsReciNFe_v3.10.xsd"), "");

  TRetConsReciNFe r;
  r.Leitor.Arquivo = xml;
  ASSERT_TRUE(r.LerXML());
  EXPECT_EQ(r.versao, "3.10");
  EXPECT_EQ(r.tpAmb, taHomologacao);
  EXPECT_EQ(r.nRec, "351000012345678");
  EXPECT_EQ(r.cStat, 104);  // the lot's status, not the first protocol's
  EXPECT_EQ(r.xMotivo, "Lote processado");
  EXPECT_EQ(r.cUF, 35);
  ASSERT_EQ(r.ProtNFe.Count(), 3);

  // For i = 0, 1 and 2 the expected second is 15 + i, matching the three dhRecbto values.
  const TProtTeste* esperados[] = {&autorizado, &rejeitado, &denegado};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TProtNFeCollectionItem& p = r.ProtNFe[i];
    // XMLprotNFe keeps the protocol text exactly as received, with entities undecoded, while
    // xMotivo below is decoded.
    EXPECT_EQ(p.XMLprotNFe, esperados[i]->Xml());
    EXPECT_EQ(p.chNFe, esperados[i]->chNFe);
    EXPECT_EQ(p.nProt, esperados[i]->nProt);
    EXPECT_EQ(p.cStat, esperados[i]->cStat);
    EXPECT_EQ(p.digVal, kDigVal);
    EXPECT_EQ(p.tpAmb, taHomologacao);
    EXPECT_EQ(p.verAplic, "SP_NFE_PL_008i2");
    EXPECT_EQ(p.dhRecbto.Value(), DateTime::Encode(2016, 5, 10, 14, 30, 15 + i).Value());
  }
  EXPECT_EQ(r.ProtNFe[1].xMotivo, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso");
  // Codes 100 and 110 count as processed and 539 does not, so a denied document still has a final
  // protocol.
  EXPECT_TRUE(ProtocoloProcessado(r.ProtNFe[0].cStat));
  EXPECT_FALSE(ProtocoloProcessado(r.ProtNFe[1].cStat));
  EXPECT_TRUE(ProtocoloProcessado(r.ProtNFe[2].cStat));

  // Reading the same object again does not keep the earlier protocols.
  ASSERT_TRUE(r.LerXML());
  EXPECT_EQ(r.ProtNFe.Count(), 3);
}

TEST(RetornosReciboTest, LotInProcessingYieldsNoProtocolAndKeepsMessage) {
  const std::string xml = RespostaBuilder::Recibo(105, "Lote em processamento")
                              .ComRecibo("351000012345678")
                              .ComMsg(12, "Aguarde &amp; consulte")
                              .ComProt(TProtTeste{})
                              .Xml();
  ASSERT_EQ(ErrosDeSchema(xml, "retConsReciNFe_v3.10.xsd"), "");
  TRetConsReciNFe r;
  r.Leitor.Arquivo = xml;
  ASSERT_TRUE(r.LerXML());
  EXPECT_EQ(r.cStat, 105);
  EXPECT_EQ(r.cMsg, 12);
  EXPECT_EQ(r.xMsg, "Aguarde & consulte");
  EXPECT_EQ(r.ProtNFe.Count(), 0);

  // A retEnviNFe is not a receipt answer: LerXML fails and cStat is reset to 0.
  r.Leitor.Arquivo = "<retEnviNFe versao=\"3.10\"><cStat>103</cStat></retEnviNFe>";
  EXPECT_FALSE(r.LerXML());
  EXPECT_EQ(r.cStat, 0);
}

// ---- synchronous answer -------------------------------------------------------

TEST(RetornosSincronoTest, ProcessedLotCarriesItsSingleProtocol) {
  TProtTeste prot;
  prot.xMotivo = "Autorizado o uso da NF-e";
  // A lot answer without ComRecibo has no infRec, so nRec is read as empty.
  const std::string xml = RespostaBuilder::Lote(104, "Lote processado").ComProt(prot).Xml();
  ASSERT_EQ(ErrosDeSchema(xml, "retEnviNFe_v3.10.xsd"), "");

  TRetConsSitNFe r;
  r.Leitor.Arquivo = xml;
  ASSERT_TRUE(r.LerXML());
  EXPECT_EQ(r.versao, "3.10");
  EXPECT_EQ(r.tpAmb, taHomologacao);
  EXPECT_EQ(r.verAplic, "SP_NFE_PL_008i2");
  EXPECT_EQ(r.nRec, "");
  EXPECT_EQ(r.cStat, 104);
  EXPECT_EQ(r.xMotivo, "Lote processado");
  EXPECT_EQ(r.cUF, 35);
  EXPECT_EQ(r.dhRecbto.Value(), kRecebimento.Value());
  // chNFe is taken from the single protocol.
  EXPECT_EQ(r.chNFe, kChaveA);
  EXPECT_EQ(r.protNFe.XMLprotNFe, prot.Xml());
  EXPECT_EQ(r.protNFe.cStat, 100);
  EXPECT_EQ(r.protNFe.nProt, "135160000000001");
  EXPECT_EQ(r.protNFe.chNFe, kChaveA);
  EXPECT_EQ(r.protNFe.digVal, kDigVal);
  EXPECT_EQ(r.protNFe.xMotivo, "Autorizado o uso da NF-e");
}

TEST(RetornosSincronoTest, RootNamesAndStatusesThatCarryNoProtocol) {
  struct Caso {
    std::string xml;
    bool lido;
    int cStat;
    bool comProtocolo;
  };
  // This turns both the opening and closing root tags to upper case. The search restarts at p, and
  // the replaced text no longer matches the case-sensitive find.
  std::string maiusculas = RespostaBuilder::Lote(104, "Lote processado").ComProt(TProtTeste{}).Xml();
  for (auto p = maiusculas.find("retEnviNFe"); p != std::string::npos; p = maiusculas.find("retEnviNFe", p))
    maiusculas.replace(p, 10, "RETENVINFE");
  const std::vector<Caso> casos = {
      {maiusculas, true, 104, true},
      // The answer to a receipt query is read the same way.
      {RespostaBuilder::Recibo(104, "Lote processado").ComRecibo("351000012345678").ComProt(TProtTeste{}).Xml(), true,
       104, true},
      // Received for asynchronous processing: a receipt, no protocol.
      {RespostaBuilder::Lote(103, "Lote recebido com sucesso").ComRecibo("351000012345678").Xml(), true, 103, false},
      // A lot rejected as a whole.
      {RespostaBuilder::Lote(215, "Rejei&#xE7;&#xE3;o: Falha no schema XML").Xml(), true, 215, false},
      {"<retConsStatServ><cStat>107</cStat></retConsStatServ>", false, 0, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.xml);
    TRetConsSitNFe r;
    r.Leitor.Arquivo = c.xml;
    EXPECT_EQ(r.LerXML(), c.lido);
    EXPECT_EQ(r.cStat, c.cStat);
    // A case with a protocol must give both its raw text and its cStat, which is 100 from the
    // TProtTeste default.
    EXPECT_EQ(!r.protNFe.XMLprotNFe.empty(), c.comProtocolo);
    EXPECT_EQ(r.protNFe.cStat, c.comProtocolo ? 100 : 0);
  }
}

// ---- nfeProc ------------------------------------------------------------------

// A valid NF-e 3.10 (São Paulo to Rio de Janeiro, one taxed item) of the test company.
void PreencherNFe(TNFe& n) {
  // Fills a 3.10 NF-e, model 55 series 1 number 4321, with sender, receiver and one item. The XML
  // generator and the signature test in this suite use it.
  n.infNFe.SetVersao(3.10);
  TIde& ide = n.Ide;
  ide.cUF = 35;
  ide.cNF = 12345678;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.indPag = ipVista;
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 4321;
  ide.dEmi = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  ide.tpNF = tnSaida;
  ide.idDest = doInterestadual;
  ide.cMunFG = 3550308;
  ide.tpImp = tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taHomologacao;
  ide.finNFe = fnNormal;
  ide.indFinal = cfNao;
  ide.indPres = pcNao;
  ide.procEmi = peAplicativoContribuinte;
  ide.verProc = "Emissor 1.0";

  TEmit& e = n.Emit;
  e.CNPJCPF = "11222333000181";
  e.xNome = "EMPRESA EMITENTE DE TESTE & CIA LTDA";
  e.IE = "110042490114";
  e.CRT = crtRegimeNormal;
  e.EnderEmit.xLgr = "AVENIDA PAULISTA";
  e.EnderEmit.nro = "1000";
  e.EnderEmit.xBairro = "BELA VISTA";
  e.EnderEmit.cMun = 3550308;
  e.EnderEmit.xMun = "SAO PAULO";
  e.EnderEmit.UF = "SP";
  e.EnderEmit.CEP = 1310100;
  e.EnderEmit.cPais = 1058;
  e.EnderEmit.xPais = "BRASIL";

  TDest& d = n.Dest;
  d.CNPJCPF = "11444777000161";
  d.xNome = "CLIENTE DESTINATARIO LTDA";
  d.indIEDest = inContribuinte;
  d.IE = "81234507";
  d.EnderDest.xLgr = "RUA DO OUVIDOR";
  d.EnderDest.nro = "50";
  d.EnderDest.xBairro = "CENTRO";
  d.EnderDest.cMun = 3304557;
  d.EnderDest.xMun = "RIO DE JANEIRO";
  d.EnderDest.UF = "RJ";
  d.EnderDest.CEP = 20040030;
  d.EnderDest.cPais = 1058;
  d.EnderDest.xPais = "BRASIL";

  // The totals agree with the single item: ICMS 12% of a base of 100 is 12, PIS 1.65% is 1.65,
  // COFINS 7.6% is 7.6, and vNF equals vProd at 100.
  TDetCollectionItem& det = n.Det.Add();
  TProd& p = det.Prod;
  p.nItem = 1;
  p.cProd = "P1";
  p.xProd = "PRODUTO DE TESTE";
  p.NCM = "22030000";
  p.CFOP = "6102";
  p.uCom = "UN";
  p.qCom = Currency(1.0);
  p.vUnCom = 100.0;
  p.vProd = Currency(100.0);
  p.uTrib = "UN";
  p.qTrib = Currency(1.0);
  p.vUnTrib = 100.0;
  p.IndTot = itSomaTotalNFe;
  TImposto& imp = det.Imposto;
  imp.ICMS.orig = oeNacional;
  imp.ICMS.CST = cst00;
  imp.ICMS.modBC = dbiValorOperacao;
  imp.ICMS.vBC = Currency(100.0);
  imp.ICMS.pICMS = Currency(12.0);
  imp.ICMS.vICMS = Currency(12.0);
  imp.PIS.CST = pis01;
  imp.PIS.vBC = Currency(100.0);
  imp.PIS.pPIS = Currency(1.65);
  imp.PIS.vPIS = Currency(1.65);
  imp.COFINS.CST = cof01;
  imp.COFINS.vBC = Currency(100.0);
  imp.COFINS.pCOFINS = Currency(7.6);
  imp.COFINS.vCOFINS = Currency(7.6);

  TICMSTot& t = n.Total.ICMSTot;
  t.vBC = Currency(100.0);
  t.vICMS = Currency(12.0);
  t.vProd = Currency(100.0);
  t.vPIS = Currency(1.65);
  t.vCOFINS = Currency(7.6);
  t.vNF = Currency(100.0);
  n.Transp.modFrete = mfContaEmitente;
}

class RetornosNFeProcTest : public ::testing::Test {
 protected:
  // Runs once for the suite. It generates the NF-e, signs infNFe with the test company's PFX
  // through OpenSSL, checks the signature and keeps the key and DigestValue, so every test reuses
  // one signed document.
  static void SetUpTestSuite() {
    TNFe nfe;
    PreencherNFe(nfe);
    TNFeW w(nfe);
    // The zone is fixed before GerarXml, so the generated date-times do not depend on the
    // machine's zone.
    FusoFixo(w.TimeZoneConf);
    ASSERT_TRUE(w.GerarXml()) << w.Gerador.AlertasTexto();
    // The access key is the digits of the infNFe Id.
    chave_ = new std::string(OnlyDigits(nfe.infNFe.ID));

    ssl_ = new TDFeSSL;
    ssl_->SetSSLLib(libOpenSSL);
    ssl_->SetArquivoPFX(test::TestCertificates().company.pfxPath);
    ssl_->SetSenha(test::TTestCertificates::kPfxPassword);
    // The generated text is converted to UTF-8 before signing, and the signed result keeps an XML
    // declaration, which the first TEST_F asserts.
    assinado_ = new std::string(ssl_->Assinar(ConvertXmlToUTF8(w.Gerador.ArquivoFormatoXML), "NFe", "infNFe"));
    std::string msg;
    ASSERT_TRUE(ssl_->VerificarAssinatura(*assinado_, msg, "infNFe")) << msg;
    TLeitor l;
    l.Arquivo = *assinado_;
    // Protocols built by Protocolo() carry this DigestValue, so their digVal matches the signed
    // document.
    l.rExtrai(1, "DigestValue");
    digest_ = new std::string(l.rCampoStr("DigestValue"));
  }
  static void TearDownTestSuite() {
    delete ssl_;
    delete assinado_;
    delete chave_;
    delete digest_;
  }

  // A fixed UTC offset, so that date-times are predictable.
  static void FusoFixo(TTimeZoneConf& conf) {
    conf.SetModoDeteccao(tzManual);
    conf.SetTimeZoneStr("-03:00");
  }

  // The protocol of this document with the document's digest.
  static TProtTeste Protocolo(int cStat = 100, std::string xMotivo = "Autorizado o uso da NF-e") {
    // Arguments follow the TProtTeste member order, with this document's key and digest.
    return TProtTeste{*chave_, cStat, std::move(xMotivo), "135160000000001", *digest_, "2016-05-10T14:30:15-03:00"};
  }

  // Schema, one declaration and the signature of an nfeProc.
  static void ConferirNFeProc(const std::string& proc) {
    EXPECT_EQ(ErrosDeSchema(proc, "procNFe_v3.10.xsd"), "");
    // The nfeProc must start with exactly one UTF-8 declaration, immediately followed by the
    // nfeProc root and the NFe element.
    EXPECT_TRUE(proc.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"3.10\" xmlns=\"" +
                                 std::string(kNS) + "\"><NFe xmlns"));
    EXPECT_EQ(Ocorrencias(proc, "<?xml"), 1);
    std::string msg;
    // The signature must still verify inside the assembled document, so assembly may not change
    // the signed NFe text.
    EXPECT_TRUE(ssl_->VerificarAssinatura(proc, msg, "infNFe")) << msg;
  }

  // Removes the directory only if the test called NovaPasta.
  void TearDown() override {
    if (!pasta_.empty()) std::filesystem::remove_all(pasta_);
  }

  // A fresh directory for this test, removed afterwards.
  std::string NovaPasta() {
    // The random seed and test name give each test its own directory, and any leftover from an
    // earlier run is removed first.
    const auto pasta = std::filesystem::temp_directory_path() /
                       ("retornos-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    pasta_ = pasta.string();
    return pasta_;
  }
  static std::string Gravar(const std::string& pasta, const std::string& nome, const std::string& texto) {
    const std::string caminho = pasta + "/" + nome;
    // Binary mode writes the text byte for byte, so the signed document is not changed on disk.
    std::ofstream(caminho, std::ios::binary) << texto;
    return caminho;
  }

  std::string pasta_;
  // These are pointers, created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline TDFeSSL* ssl_ = nullptr;
  static inline std::string* assinado_ = nullptr;
  static inline std::string* chave_ = nullptr;
  static inline std::string* digest_ = nullptr;
};

// The emission flow: signed document (with its declaration) plus the protocol
// read from the receipt answer.
TEST_F(RetornosNFeProcTest, SignedDocumentAndReceiptProtocolGiveValidSignedNFeProc) {
  // The signed input already has a declaration, so the nfeProc checks also show the assembler does
  // not duplicate it.
  ASSERT_TRUE(assinado_->starts_with("<?xml"));
  TRetConsReciNFe r;
  r.Leitor.Arquivo = RespostaBuilder::Recibo(104, "Lote processado")
                         .ComRecibo("351000012345678")
                         .ComProt(Protocolo(110, "Uso Denegado : Irregularidade fiscal do emitente"))
                         .Xml();
  ASSERT_TRUE(r.LerXML());
  ASSERT_EQ(r.ProtNFe.Count(), 1);
  EXPECT_EQ(r.ProtNFe[0].digVal, *digest_);

  TProcNFe dados;
  dados.XML_NFe = *assinado_;
  dados.XML_prot = r.ProtNFe[0].XMLprotNFe;
  dados.Versao = "3.10";
  TProcNFeXML proc(dados);
  ASSERT_TRUE(proc.GerarXML()) << proc.Gerador.AlertasTexto();
  ConferirNFeProc(proc.XML());
  // The protocol text is placed verbatim right after </NFe> and closes the nfeProc.
  EXPECT_NE(proc.XML().find("</NFe>" + r.ProtNFe[0].XMLprotNFe + "</nfeProc>"), std::string::npos);
  // MontarNFeProc builds the same text from the signed document and protocol directly.
  EXPECT_EQ(MontarNFeProc(*assinado_, dados.XML_prot, "3.10"), proc.XML());

  // Without the NFe element there is nothing to assemble.
  dados.XML_NFe = "<outro/>";
  // Failure clears the previous output and leaves exactly one alert.
  EXPECT_FALSE(proc.GerarXML());
  EXPECT_EQ(proc.XML(), "");
  EXPECT_EQ(proc.Gerador.ListaDeAlertas.size(), 1u);
}

// From the files: the protocol of this key among the others of a receipt answer.
TEST_F(RetornosNFeProcTest, FileModeFindsTheProtocolOfTheKey) {
  const std::string pasta = NovaPasta();
  TProtTeste outro = Protocolo();
  outro.chNFe = kChaveB;
  outro.nProt = "135160000000009";
  TProtTeste meu = Protocolo();
  meu.nProt = "135160000000002";
  TProcNFe dados;
  dados.Versao = "3.10";
  dados.PathNFe = Gravar(pasta, "nfe.xml", *assinado_);
  // The answer holds two protocols, and only the one whose chNFe matches the document's key may be
  // used.
  dados.PathRetConsReciNFe = Gravar(pasta, "pro-rec.xml", RespostaBuilder::Recibo(104, "Lote processado")
                                                               .ComRecibo("351000012345678")
                                                               .ComProt(outro)
                                                               .ComProt(meu)
                                                               .Xml());
  TProcNFeXML proc(dados);
  ASSERT_TRUE(proc.GerarXML()) << proc.Gerador.AlertasTexto();
  ConferirNFeProc(proc.XML());
  EXPECT_NE(proc.XML().find(meu.Xml()), std::string::npos);
  EXPECT_EQ(proc.XML().find(outro.Xml()), std::string::npos);
  // proc writes the key and the chosen protocol's nProt back into dados, so it works on the
  // caller's object.
  EXPECT_EQ(dados.chNFe, *chave_);
  EXPECT_EQ(dados.nProt, "135160000000002");

  // A receipt answer without this key's protocol, or no such file.
  dados.PathRetConsReciNFe = Gravar(
      pasta, "outro.xml",
      RespostaBuilder::Recibo(104, "Lote processado").ComRecibo("351000012345678").ComProt(outro).Xml());
  // An answer with only another key's protocol gives alert XR06 and an empty result.
  EXPECT_FALSE(proc.GerarXML());
  EXPECT_EQ(proc.XML(), "");
  ASSERT_EQ(proc.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_NE(proc.Gerador.ListaDeAlertas[0].find("XR06"), std::string::npos);
  dados.PathRetConsReciNFe = pasta + "/ausente.xml";
  // A missing answer file also gives XR06, together with the file-not-found text.
  EXPECT_FALSE(proc.GerarXML());
  EXPECT_NE(proc.Gerador.AlertasTexto().find("XR06"), std::string::npos);
  EXPECT_NE(proc.Gerador.AlertasTexto().find("Arquivo não encontrado"), std::string::npos);
}

// From a consultation answer, and from the protocol fields alone.
TEST_F(RetornosNFeProcTest, ProtocolRebuiltFromConsultationOrFromTheFields) {
  const std::string pasta = NovaPasta();
  // The answer's own dhRecbto is 14:40:00 and its protocol's is 14:30:15, so the check on
  // dados.dhRecbto shows the protocol's fields are used.
  const std::string sit = std::string("<retConsSitNFe versao=\"3.10\" xmlns=\"") + kNS +
                          "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><cStat>100</cStat>"
                          "<xMotivo>Autorizado o uso da NF-e</xMotivo><cUF>35</cUF>"
                          "<dhRecbto>2016-05-10T14:40:00-03:00</dhRecbto><chNFe>" + *chave_ + "</chNFe>" +
                          Protocolo(100, "Autorizado o uso da NF-e &amp; arquivado").Xml() + "</retConsSitNFe>";
  ASSERT_EQ(ErrosDeSchema(sit, "retConsSitNFe_v3.10.xsd"), "");
  TProcNFe dados;
  dados.Versao = "3.10";
  dados.PathNFe = Gravar(pasta, "nfe.xml", *assinado_);
  dados.PathRetConsSitNFe = Gravar(pasta, "sit.xml", sit);
  TProcNFeXML proc(dados);
  // The fixed zone makes the rebuilt dhRecbto come out with -03:00.
  FusoFixo(proc.TimeZoneConf);
  ASSERT_TRUE(proc.GerarXML()) << proc.Gerador.AlertasTexto();
  ConferirNFeProc(proc.XML());
  EXPECT_EQ(dados.nProt, "135160000000001");
  EXPECT_EQ(dados.cStat, 100);
  // xMotivo is decoded in dados and escaped again as &amp; in the rebuilt protocol.
  EXPECT_EQ(dados.xMotivo, "Autorizado o uso da NF-e & arquivado");
  EXPECT_EQ(dados.dhRecbto.Value(), kRecebimento.Value());
  EXPECT_NE(proc.XML().find("<protNFe versao=\"3.10\"><infProt Id=\"ID135160000000001\"><tpAmb>2</tpAmb>"),
            std::string::npos);
  EXPECT_NE(proc.XML().find("<dhRecbto>2016-05-10T14:30:15-03:00</dhRecbto>"), std::string::npos);
  EXPECT_NE(proc.XML().find("<xMotivo>Autorizado o uso da NF-e &amp; arquivado</xMotivo>"), std::string::npos);

  // The fields alone, given by the caller with the signed text.
  TProcNFe campos;
  campos.Versao = "3.10";
  // The declaration is stripped here, yet ConferirNFeProc still requires one, so the assembler
  // adds it.
  campos.XML_NFe = RemoveXmlDeclaration(*assinado_);
  campos.tpAmb = taHomologacao;
  campos.verAplic = "SP_NFE_PL_008i2";
  campos.dhRecbto = kRecebimento;
  // nProt is given with an "ID" prefix: the Id attribute keeps it once, and the nProt element has
  // it removed.
  campos.nProt = "ID135160000000007";
  campos.digVal = *digest_;
  campos.cStat = 150;
  campos.xMotivo = "Autorizado o uso da NF-e, autorização fora de prazo";
  TProcNFeXML proc2(campos);
  FusoFixo(proc2.TimeZoneConf);
  ASSERT_TRUE(proc2.GerarXML()) << proc2.Gerador.AlertasTexto();
  ConferirNFeProc(proc2.XML());
  // The caller left chNFe unset, and it is filled from the document.
  EXPECT_EQ(campos.chNFe, *chave_);
  EXPECT_NE(proc2.XML().find("<infProt Id=\"ID135160000000007\">"), std::string::npos);
  EXPECT_NE(proc2.XML().find("<nProt>135160000000007</nProt>"), std::string::npos);

  // A consultation answer of another document is not this document's protocol.
  TProtTeste outro = Protocolo();
  outro.chNFe = kChaveB;
  // A consultation answer whose protocol names another key gives XR06.
  dados.PathRetConsSitNFe = Gravar(pasta, "sit2.xml", "<retConsSitNFe>" + outro.Xml() + "</retConsSitNFe>");
  EXPECT_FALSE(proc.GerarXML());
  EXPECT_NE(proc.Gerador.AlertasTexto().find("XR06"), std::string::npos);
}

TEST_F(RetornosNFeProcTest, FileModeAlerts) {
  const std::string pasta = NovaPasta();
  TProcNFe dados;
  dados.Versao = "3.10";
  dados.PathNFe = pasta + "/nao-existe.xml";
  TProcNFeXML proc(dados);
  // A missing NFe file raises a single XR04 alert.
  EXPECT_FALSE(proc.GerarXML());
  ASSERT_EQ(proc.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_NE(proc.Gerador.ListaDeAlertas[0].find("XR04"), std::string::npos);
  EXPECT_NE(proc.Gerador.ListaDeAlertas[0].find("Arquivo não encontrado"), std::string::npos);

  // A document without the key in its Id.
  dados.PathNFe =
      Gravar(pasta, "sem-id.xml", std::string("<NFe xmlns=\"") + kNS + "\"><infNFe versao=\"3.10\"/></NFe>");
  EXPECT_FALSE(proc.GerarXML());
  // Only the new XR01 alert is listed, so alerts from the previous call are not kept.
  ASSERT_EQ(proc.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_NE(proc.Gerador.ListaDeAlertas[0].find("XR01"), std::string::npos);
  EXPECT_EQ(proc.XML(), "");
}

}  // namespace
}  // namespace orvik
