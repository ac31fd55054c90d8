// Tests of the NF-e reader TNFeR on small texts built here: the two errors, quotes,
// item splitting and numbering, version-dependent fields, ICMS refinements and the
// closing parts (signature, QR code, protocol).
#include "xml/nfe_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "model/errors.h"
#include "nfe_fixtures.h"
#include "nfe_fixtures_itens.h"
#include "xml/documento_xml.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

// "<tag>children</tag>"; the tag may carry attributes.
std::string E(std::string_view tag, std::string_view inner = {}) {
  // The closing tag takes only the name before the first space, so E("det nItem=\"1\"", x) gives
  // <det nItem="1">x</det>. With no space, find returns npos and substr takes the whole tag.
  // E("cEAN") gives an empty element.
  const std::string_view nome = tag.substr(0, tag.find(' '));
  return "<" + std::string(tag) + ">" + std::string(inner) + "</" + std::string(nome) + ">";
}

// Joins the children in the order given and wraps them in the tag.
std::string G(std::string_view tag, std::initializer_list<std::string> filhos) {
  std::string inner;
  for (const auto& f : filhos) inner += f;
  return E(tag, inner);
}

// Used both as the Id (after "NFe") and as the value of refNFe and chNFe, so the tests compare
// against a single constant.
constexpr std::string_view kChave = "35160512345678000199550010000000071000000076";

// natOp holds an escaped ampersand, so the tests see the reader unescape it. The references are
// appended at the end of ide, after verProc.
std::string Ide310(std::string_view cNF = "00000007", std::initializer_list<std::string> refs = {}) {
  std::string ide = E("cUF", "35") + E("cNF", cNF) + E("natOp", "VENDA &amp; TROCA") + E("indPag", "1") +
                    E("mod", "55") + E("serie", "1") + E("nNF", "7") +
                    E("dhEmi", "2016-05-10T14:30:15-03:00") + E("dhSaiEnt", "2016-05-11T08:00:00-03:00") +
                    E("tpNF", "1") + E("idDest", "2") + E("cMunFG", "3550308") + E("tpImp", "1") +
                    E("tpEmis", "1") + E("cDV", "6") + E("tpAmb", "2") + E("finNFe", "1") +
                    E("indFinal", "1") + E("indPres", "9") + E("procEmi", "0") + E("verProc", "1.0");
  for (const auto& r : refs) ide += r;
  return E("ide", ide);
}

// nro and CEP keep leading zeros in the text, and there is no cPais or xPais, so the reader's
// defaults for them can be tested.
std::string Emit() {
  return G("emit", {E("CNPJ", "12345678000199"), E("xNome", "EMITENTE"),
                    G("enderEmit", {E("xLgr", "RUA A"), E("nro", "007"), E("xBairro", "CENTRO"),
                                    E("cMun", "3550308"), E("xMun", "SAO PAULO"), E("UF", "SP"),
                                    E("CEP", "01001000")}),
                    E("IE", "111111111111"), E("CRT", "3")});
}

// One det with the given nItem, product code and ICMS inner group.
std::string Det(std::string_view nItem, std::string_view cProd, std::string_view icms,
                std::string_view extra = {}) {
  // The attribute goes inside the tag string, and E closes it with plain </det>. extra follows
  // imposto inside det.
  return E("det nItem=\"" + std::string(nItem) + "\"",
           G("prod", {E("cProd", cProd), E("cEAN"), E("xProd", "PRODUTO " + std::string(cProd)),
                      E("NCM", "61091000"), E("CFOP", "5102"), E("uCom", "UN"), E("qCom", "2.0000"),
                      E("vUnCom", "10.2500000000"), E("vProd", "20.50"), E("cEANTrib"), E("uTrib", "UN"),
                      E("qTrib", "2.0000"), E("vUnTrib", "10.2500000000"), E("indTot", "1")}) +
               E("imposto", E("ICMS", std::string(icms))) + std::string(extra));
}

// vICMS 3.69 is 18 % of 20.50.
std::string Icms00() {
  return G("ICMS00", {E("orig", "0"), E("CST", "00"), E("modBC", "3"), E("vBC", "20.50"),
                      E("pICMS", "18.0000"), E("vICMS", "3.69")});
}

// The defaults give a 3.10 document with no items and nothing after infNFe.
struct DocOpts {
  std::string versao = "3.10";
  std::string id = "NFe" + std::string(kChave);
  std::string ide = Ide310();
  std::string corpo;  // after emit
  std::string depois;  // after </infNFe>
};

// The order is ide, emit, the body, the close of infNFe, then the tail; the tail stays inside NFe.
std::string Doc(const DocOpts& o) {
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"" + o.versao + "\" Id=\"" + o.id +
         "\">" + o.ide + Emit() + o.corpo + "</infNFe>" + o.depois + "</NFe>";
}

// Also checks that after the read Leitor.Arquivo holds FormaCanonica of the input. The result is
// returned so callers can stop the test with ASSERT_TRUE.
bool Ler(const std::string& xml, TNFe& nfe) {
  TNFeR r(nfe);
  r.Leitor.Arquivo = xml;
  const bool ok = r.LerXml();
  EXPECT_EQ(r.Leitor.Arquivo, FormaCanonica(xml)) << "Arquivo is the text read after the read";
  return ok;
}

TEST(NFeReaderTest, IdAndVersaoErrorsStopBeforeReading) {
  struct Caso {
    const char* nome;
    std::string xml;
    const char* mensagem;
  };
  DocOpts semId;
  std::string xmlSemId = Doc(semId);
  // " Id=" and " Xx=" have the same length, so only the attribute's name changes and the rest of
  // the text is kept.
  xmlSemId.replace(xmlSemId.find(" Id="), 4, " Xx=");
  DocOpts idSemDigito;
  idSemDigito.id = "NFe";
  DocOpts versaoRuim;
  versaoRuim.versao = "x.10";
  DocOpts versaoVazia;
  versaoVazia.versao = "";
  const Caso casos[] = {
      {"no Id attribute", xmlSemId, "Não encontrei o atributo: Id"},
      {"Id without digits", Doc(idSemDigito), "Não encontrei o atributo: Id"},
      {"versao not a number", Doc(versaoRuim), "Não encontrei o atributo: versao"},
      {"versao empty", Doc(versaoVazia), "Não encontrei o atributo: versao"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe nfe;
    TNFeR r(nfe);
    r.Leitor.Arquivo = c.xml;
    // If LerXml returns, the case fails. An exception of another type leaves the loop and fails
    // the test.
    try {
      r.LerXml();
      ADD_FAILURE() << "no error raised";
    } catch (const EOrvikNFeException& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
    // Nothing is read before the check: the number stays 0 and the emitter's name stays empty.
    EXPECT_EQ(nfe.Ide.nNF, 0);
    EXPECT_TRUE(nfe.Emit.xNome.empty());
  }
}

TEST(NFeReaderTest, HeaderVersion310) {
  DocOpts o;
  o.ide = Ide310("00000000");
  o.corpo = Det("1", "A", Icms00());
  TNFe nfe;
  ASSERT_TRUE(Ler(Doc(o), nfe));
  EXPECT_EQ(nfe.infNFe.ID, "NFe" + std::string(kChave));
  EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.10);
  // The eight-zero cNF is not read as 0; the test expects -2.
  EXPECT_EQ(nfe.Ide.cNF, -2) << "a cNF of eight zeros";
  EXPECT_EQ(nfe.Ide.natOp, "VENDA & TROCA");
  EXPECT_EQ(nfe.Ide.indPag, ipPrazo);
  EXPECT_EQ(nfe.Ide.modelo, 55);
  EXPECT_EQ(nfe.Ide.dEmi, DateTime::Encode(2016, 5, 10, 14, 30, 15)) << "zone offset ignored";
  EXPECT_EQ(nfe.Ide.dSaiEnt, DateTime::Encode(2016, 5, 11, 8, 0, 0));
  EXPECT_EQ(nfe.Ide.idDest, doInterestadual);
  EXPECT_EQ(nfe.Ide.tpAmb, taHomologacao);
  EXPECT_EQ(nfe.Ide.indFinal, cfConsumidorFinal);
  EXPECT_EQ(nfe.Ide.indPres, pcOutros);
  EXPECT_EQ(nfe.Ide.cDV, 6);
  EXPECT_EQ(nfe.Emit.CNPJCPF, "12345678000199");
  EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
  EXPECT_EQ(nfe.Emit.EnderEmit.nro, "007");
  EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1001000);
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058) << "absent cPais";
  EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL") << "absent xPais";
  // No dest in the text: a non-contributor with no data.
  EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
  EXPECT_TRUE(nfe.Dest.CNPJCPF.empty());
  EXPECT_TRUE(nfe.Dest.xNome.empty());
}

TEST(NFeReaderTest, Version200ReadsItsOwnDateFieldsAndNoPayments) {
  DocOpts o;
  // A comma as the decimal sign must give 2.0.
  o.versao = "2,00";  // comma accepted
  // The text holds dhEmi, idDest and indFinal as well, but a 2.00 reader takes dEmi, dSaiEnt and
  // hSaiEnt and leaves the others at their defaults, as the expectations below show.
  o.ide = E("ide", E("cUF", "35") + E("cNF", "12345678") + E("mod", "55") + E("dEmi", "2012-03-04") +
                       E("dSaiEnt", "2012-03-05") + E("hSaiEnt", "10:20:30") + E("idDest", "3") +
                       E("dhEmi", "2016-05-10T14:30:15-03:00") + E("indFinal", "1"));
  // indIEDest 9 and IM are given but not read below 3.00. The empty xPais is read as BRASIL.
  o.corpo = G("dest", {E("CPF", "12345678909"), E("xNome", "FULANO"), E("indIEDest", "9"), E("IM", "123"),
                       G("enderDest", {E("xLgr", "RUA B"), E("cPais", "1058"), E("xPais", "")})}) +
            E("pag", E("tPag", "01") + E("vPag", "10.00"));
  TNFe nfe;
  nfe.pag.Add();  // replaced: a 2.00 text's pag is not read
  ASSERT_TRUE(Ler(Doc(o), nfe));
  EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 2.0);
  EXPECT_EQ(nfe.Ide.cNF, 12345678);
  EXPECT_EQ(nfe.Ide.dEmi, DateTime::Encode(2012, 3, 4));
  EXPECT_EQ(nfe.Ide.dSaiEnt, DateTime::Encode(2012, 3, 5));
  // A time-only field, expected as that time on 1899-12-30.
  EXPECT_EQ(nfe.Ide.hSaiEnt, DateTime::Encode(1899, 12, 30, 10, 20, 30));
  EXPECT_EQ(nfe.Ide.idDest, doInterna) << "idDest not read below 3.00";
  EXPECT_EQ(nfe.Ide.indFinal, cfNao);
  EXPECT_EQ(nfe.Dest.CNPJCPF, "12345678909");
  EXPECT_EQ(nfe.Dest.indIEDest, inContribuinte) << "indIEDest not read below 3.00";
  EXPECT_TRUE(nfe.Dest.IM.empty());
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
  EXPECT_EQ(nfe.pag.Count(), 0);
}

TEST(NFeReaderTest, SingleQuotedAttributesReadLikeDoubleQuoted) {
  DocOpts o;
  o.corpo = Det("3", "A", Icms00()) + Det("4", "B", Icms00()) +
            E("total", E("ICMSTot", E("vNF", "41.00"))) +
            G("infAdic", {E("obsCont xCampo=\"Pedido\"", E("xTexto", "123"))});
  const std::string duplas = Doc(o);
  std::string simples = duplas;
  // Every double quote becomes a single quote, the namespace and attribute values included, and
  // both texts must read the same.
  for (char& ch : simples)
    if (ch == '"') ch = '\'';
  TNFe a, b;
  ASSERT_TRUE(Ler(duplas, a));
  ASSERT_TRUE(Ler(simples, b));
  for (const TNFe* nfe : {&a, &b}) {
    EXPECT_EQ(nfe->infNFe.ID, "NFe" + std::string(kChave));
    EXPECT_DOUBLE_EQ(nfe->infNFe.Versao(), 3.10);
    ASSERT_EQ(nfe->Det.Count(), 2);
    // The items carry nItem 3 and 4 in the text, but the second is still Det[1].
    EXPECT_EQ(nfe->Det[1].Prod.cProd, "B");
    EXPECT_EQ(nfe->Total.ICMSTot.vNF, Currency(41.0));
    ASSERT_EQ(nfe->InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(nfe->InfAdic.obsCont[0].xCampo, "Pedido");
    EXPECT_EQ(nfe->InfAdic.obsCont[0].xTexto, "123");
  }
}

TEST(NFeReaderTest, ItemsAreNumberedByPositionAndReadInIsolation) {
  DocOpts o;
  const std::string icms41 = G("ICMS40", {E("orig", "0"), E("CST", "41")});
  // CR LF inside the items as an indented writer produces; item 9 has no infAdProd
  // and must not see item 12's.
  o.corpo = Det("5", "A", Icms00(), E("infAdProd", "primeiro")) + "\r\n" +
            Det("9", "B", icms41) + "\r\n   " +
            Det("12", "C", Icms00(), E("impostoDevol", E("pDevol", "50.00") + E("IPI", E("vIPIDevol", "1.50"))) +
                                         E("infAdProd", "terceiro")) +
            E("total", E("ICMSTot", E("vProd", "61.50")));
  TNFe nfe;
  // An old item in the list checks that reading replaces the list rather than appending to it.
  nfe.Det.Add().Prod.cProd = "old";  // the list is replaced
  ASSERT_TRUE(Ler(Doc(o), nfe));
  ASSERT_EQ(nfe.Det.Count(), 3);
  const char* codigos[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // nItem 5, 9 and 12 in the text become 1, 2 and 3.
    EXPECT_EQ(nfe.Det[i].Prod.nItem, i + 1);
    EXPECT_EQ(nfe.Det[i].Prod.cProd, codigos[i]);
    EXPECT_EQ(nfe.Det[i].Prod.CFOP, "5102");
    EXPECT_EQ(nfe.Det[i].Prod.qCom, Currency(2.0));
    EXPECT_DOUBLE_EQ(nfe.Det[i].Prod.vUnCom, 10.25);
    EXPECT_EQ(nfe.Det[i].Prod.IndTot, itSomaTotalNFe);
  }
  EXPECT_EQ(nfe.Det[0].infAdProd, "primeiro");
  EXPECT_EQ(nfe.Det[1].infAdProd, "");
  EXPECT_EQ(nfe.Det[1].Imposto.ICMS.CST, cst41);
  // Item 9 has no impostoDevol, so pDevol stays at its default and does not take item 12's 50.00.
  EXPECT_EQ(nfe.Det[1].pDevol, Currency());
  EXPECT_EQ(nfe.Det[2].infAdProd, "terceiro");
  EXPECT_EQ(nfe.Det[2].pDevol, Currency(50.0));
  EXPECT_EQ(nfe.Det[2].vIPIDevol, Currency(1.5));
  EXPECT_EQ(nfe.Det[0].Imposto.ICMS.pICMS, Currency(18.0));
  EXPECT_EQ(nfe.Det[0].Imposto.ICMS.modBC, dbiValorOperacao);
  EXPECT_EQ(nfe.Total.ICMSTot.vProd, Currency(61.5));
}

TEST(NFeReaderTest, IcmsCodesAndRefinements) {
  struct Caso {
    const char* nome;
    std::string grupo;
    TCSTIcms cst;
    TCSOSNIcms csosn;
  };
  // The element name does not decide the code. ICMSSN with CSOSN 0 gives csosnVazio, and a group
  // with no CST leaves cst00. CST 41 with retained values gives cstRep41 even when vICMSSTRet is
  // 0.00. UFST turns CST 10 or 90 into a partition, and CST 90 without UFST stays cst90.
  const Caso casos[] = {
      {"CST 41 with retained ST", G("ICMSST", {E("orig", "0"), E("CST", "41"), E("vBCSTRet", "10.00"),
                                               E("vICMSSTRet", "0.00")}),
       cstRep41, csosnVazio},
      {"CST 41 without values", G("ICMS40", {E("orig", "0"), E("CST", "41")}), cst41, csosnVazio},
      {"partition 10", G("ICMSPart", {E("CST", "10"), E("pBCOp", "100.0000"), E("UFST", "RJ")}), cstPart10,
       csosnVazio},
      {"partition 90", G("ICMSPart", {E("CST", "90"), E("UFST", "SP")}), cstPart90, csosnVazio},
      {"CST 90 without UFST", G("ICMS90", {E("CST", "90")}), cst90, csosnVazio},
      {"CSOSN 102", G("ICMSSN102", {E("orig", "0"), E("CSOSN", "102")}), cst00, csosn102},
      {"CSOSN 0", G("ICMSSN", {E("orig", "0"), E("CSOSN", "0")}), cst00, csosnVazio},
      {"no CST", G("ICMS", {E("orig", "0")}), cst00, csosnVazio},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    DocOpts o;
    o.corpo = Det("1", "A", c.grupo);
    TNFe nfe;
    ASSERT_TRUE(Ler(Doc(o), nfe));
    ASSERT_EQ(nfe.Det.Count(), 1);
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CST, c.cst);
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CSOSN, c.csosn);
  }
}

TEST(NFeReaderTest, ReferencesKeepEachPartOfAnEntry) {
  DocOpts o;
  // The second NFref holds both refNF and refECF, and both must be kept in the same entry.
  o.ide = Ide310("00000007",
                 {E("NFref", E("refNFe", kChave)),
                  G("NFref", {G("refNF", {E("cUF", "35"), E("AAMM", "1605"), E("CNPJ", "12345678000199"),
                                          E("mod", "01"), E("serie", "2"), E("nNF", "33")}),
                              G("refECF", {E("mod", "2D"), E("nECF", "001"), E("nCOO", "000123")})}),
                  E("NFref", G("refNFP", {E("cUF", "31"), E("AAMM", "1512"), E("CPF", "12345678909"),
                                          E("IE", "ISENTO"), E("mod", "04"), E("serie", "0"), E("nNF", "9")}))});
  TNFe nfe;
  ASSERT_TRUE(Ler(Doc(o), nfe));
  ASSERT_EQ(nfe.Ide.NFref.Count(), 3);
  EXPECT_EQ(nfe.Ide.NFref[0].refNFe, kChave);
  // A refNFe-only entry leaves RefNF at its defaults.
  EXPECT_EQ(nfe.Ide.NFref[0].RefNF.nNF, 0);
  const auto& dupla = nfe.Ide.NFref[1];
  // refNF's mod "01" is read as the integer 1, while refNFP keeps mod "04" as text below.
  EXPECT_EQ(dupla.RefNF.modelo, 1);
  EXPECT_EQ(dupla.RefNF.nNF, 33);
  EXPECT_EQ(dupla.RefNF.AAMM, "1605");
  EXPECT_EQ(dupla.RefECF.modelo, ECFModRef2D);
  EXPECT_EQ(dupla.RefECF.nCOO, "000123");
  const auto& produtor = nfe.Ide.NFref[2];
  // The CPF of refNFP goes into CNPJCPF.
  EXPECT_EQ(produtor.RefNFP.CNPJCPF, "12345678909");
  EXPECT_EQ(produtor.RefNFP.modelo, "04");
  EXPECT_EQ(produtor.RefNFP.IE, "ISENTO");
  EXPECT_EQ(produtor.RefECF.modelo, ECFModRefVazio);
  EXPECT_TRUE(produtor.RefECF.nCOO.empty());
}

TEST(NFeReaderTest, NfeProcWithSignatureQrCodeAndProtocol) {
  DocOpts o;
  o.ide = Ide310();
  o.corpo = Det("1", "A", Icms00()) +
            E("pag", E("tPag", "03") + E("vPag", "20.50") +
                         E("card", E("tpIntegra", "2") + E("CNPJ", "11222333000181") + E("tBand", "02") +
                                       E("cAut", "XYZ"))) +
            E("pag", E("tPag", "01") + E("vPag", "1.00"));
  // The QR code is inside a CDATA section, so its & must come out as written and not unescaped.
  // The Signature follows infNFeSupl.
  o.depois = E("infNFeSupl", E("qrCode", "<![CDATA[http://x/qr?chNFe=1&nVersao=100&cHashQRCode=AB]]>")) +
             "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"#NFe" +
             std::string(kChave) + "\">" + E("DigestValue", "ZGlnZXN0") + "</Reference></SignedInfo>" +
             E("SignatureValue", "c2ln") + E("KeyInfo", E("X509Data", E("X509Certificate", "Y2VydA=="))) +
             "</Signature>";
  const std::string nfe310 = Doc(o);
  // The wrapper adds an XML declaration, nfeProc and protNFe around the same NF-e text.
  const std::string proc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"3.10\" "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
      nfe310 + "<protNFe versao=\"3.10\">" +
      E("infProt", E("tpAmb", "2") + E("verAplic", "SP_NFE_PL_008i2") + E("chNFe", kChave) +
                       E("dhRecbto", "2016-05-10T14:31:00-03:00") + E("nProt", "135160000000001") +
                       E("digVal", "ZGlnZXN0") + E("cStat", "100") + E("xMotivo", "Autorizado o uso da NF-e")) +
      "</protNFe></nfeProc>";
  TNFe nfe;
  ASSERT_TRUE(Ler(proc, nfe));
  EXPECT_EQ(nfe.Ide.tpAmb, taHomologacao) << "ide's tpAmb, not the protocol's";
  EXPECT_EQ(nfe.signature.URI, "#NFe" + std::string(kChave));
  EXPECT_EQ(nfe.signature.DigestValue, "ZGlnZXN0");
  EXPECT_EQ(nfe.signature.SignatureValue, "c2ln");
  EXPECT_EQ(nfe.signature.X509Certificate, "Y2VydA==");
  EXPECT_EQ(nfe.infNFeSupl.qrCode, "http://x/qr?chNFe=1&nVersao=100&cHashQRCode=AB");
  EXPECT_EQ(nfe.procNFe.tpAmb, taHomologacao);
  EXPECT_EQ(nfe.procNFe.verAplic, "SP_NFE_PL_008i2");
  EXPECT_EQ(nfe.procNFe.chNFe, kChave);
  EXPECT_EQ(nfe.procNFe.dhRecbto, DateTime::Encode(2016, 5, 10, 14, 31, 0));
  EXPECT_EQ(nfe.procNFe.nProt, "135160000000001");
  EXPECT_EQ(nfe.procNFe.digVal, "ZGlnZXN0");
  EXPECT_EQ(nfe.procNFe.cStat, 100);
  EXPECT_EQ(nfe.procNFe.xMotivo, "Autorizado o uso da NF-e");
  ASSERT_EQ(nfe.pag.Count(), 2);
  // Each pag group gives one payment. Only the first has card data, and the second's CNPJ stays
  // empty.
  EXPECT_EQ(nfe.pag[0].tPag, fpCartaoCredito);
  EXPECT_EQ(nfe.pag[0].tpIntegra, tiPagNaoIntegrado);
  EXPECT_EQ(nfe.pag[0].CNPJ, "11222333000181");
  EXPECT_EQ(nfe.pag[0].tBand, bcMasterCard);
  EXPECT_EQ(nfe.pag[1].tPag, fpDinheiro);
  EXPECT_EQ(nfe.pag[1].vPag, Currency(1.0));
  EXPECT_TRUE(nfe.pag[1].CNPJ.empty());

  // The same NF-e without wrapper: no protocol, no payments when the text has none.
  DocOpts semPag;
  semPag.corpo = Det("1", "A", Icms00());
  TNFe sem;
  ASSERT_TRUE(Ler(Doc(semPag), sem));
  EXPECT_TRUE(sem.procNFe.nProt.empty());
  EXPECT_EQ(sem.pag.Count(), 0);
  EXPECT_TRUE(sem.signature.URI.empty());
  EXPECT_TRUE(sem.infNFeSupl.qrCode.empty());
}

TEST(NFeReaderTest, FuelAndClosingGroups) {
  DocOpts o;
  // CODIF is padded with spaces that the reader trims. The comb block carries UFCONS at its own
  // level and a second UFcons inside ICMSCons.
  const std::string comb =
      G("comb", {E("cProdANP", "320102001"), E("pMixGN", "12.5000"), E("CODIF", " 123 "), E("qTemp", "40.1234"),
                 E("UFCONS", "SP"), G("CIDE", {E("qBCProd", "40.0000"), E("vAliqProd", "0.1000"), E("vCIDE", "4.00")}),
                 G("ICMSComb", {E("vBCICMS", "1.00"), E("vICMS", "2.00")}),
                 G("ICMSCons", {E("vBCICMSSTCons", "3.00"), E("UFcons", "RJ")})});
  // prod holds only cProd and comb, so the fuel group is read without the other product fields.
  o.corpo = E("det nItem=\"1\"", E("prod", E("cProd", "G") + comb)) +
            G("transp", {E("modFrete", "9"), G("vol", {E("qVol", "2"), E("pesoL", "1.500"), E("lacres", E("nLacre", "L1")),
                                                        E("lacres", E("nLacre", "L2"))}),
                         G("vol", {E("qVol", "1")}), E("vagao", "V1")}) +
            G("cobr", {G("fat", {E("nFat", "F1"), E("vLiq", "9.00")}), G("dup", {E("nDup", "001"), E("dVenc", "2016-06-10"),
                                                                                 E("vDup", "4.50")}),
                       G("dup", {E("nDup", "002"), E("vDup", "4.50")})}) +
            G("cana", {E("safra", "2015/2016"), E("forDia dia=\"3\"", E("qtde", "10.0000000000")),
                       E("forDia dia=\"4\"", E("qtde", "11.5000000000")), E("qTotMes", "21.5000000000"),
                       G("deduc", {E("xDed", "TAXA"), E("vDed", "1.00")}), E("vFor", "100.00")});
  TNFe nfe;
  ASSERT_TRUE(Ler(Doc(o), nfe));
  const TComb& c = nfe.Det[0].Prod.comb;
  EXPECT_EQ(c.cProdANP, 320102001);
  EXPECT_EQ(c.pMixGN, Currency(12.5));
  EXPECT_EQ(c.CODIF, "123");
  // "40.1234" equals the raw value 401234, so four decimals are kept exactly.
  EXPECT_EQ(c.qTemp, Currency::FromRaw(401234));
  // The first UF of either spelling ("SP") fills both UFcons fields, and the "RJ" inside ICMSCons
  // is not what ends up there.
  EXPECT_EQ(c.UFcons, "SP") << "first UFCons of any case";
  EXPECT_EQ(c.ICMSCons.UFcons, "SP");
  EXPECT_EQ(c.CIDE.vAliqProd, Currency(0.1));
  EXPECT_EQ(c.ICMS.vICMS, Currency(2.0));
  EXPECT_EQ(c.ICMSCons.vBCICMSSTCons, Currency(3.0));
  EXPECT_EQ(nfe.Transp.modFrete, mfSemFrete);
  EXPECT_EQ(nfe.Transp.vagao, "V1");
  ASSERT_EQ(nfe.Transp.Vol.Count(), 2);
  ASSERT_EQ(nfe.Transp.Vol[0].Lacres.Count(), 2);
  EXPECT_EQ(nfe.Transp.Vol[0].Lacres[1].nLacre, "L2");
  EXPECT_EQ(nfe.Transp.Vol[0].pesoL, Currency(1.5));
  // The second volume has no seals, and none of the first volume's seals leak into it.
  EXPECT_EQ(nfe.Transp.Vol[1].Lacres.Count(), 0);
  EXPECT_EQ(nfe.Cobr.Fat.vLiq, Currency(9.0));
  ASSERT_EQ(nfe.Cobr.Dup.Count(), 2);
  // The second dup has no dVenc; only the first is checked for a date.
  EXPECT_EQ(nfe.Cobr.Dup[0].dVenc, DateTime::Encode(2016, 6, 10));
  EXPECT_EQ(nfe.Cobr.Dup[1].nDup, "002");
  ASSERT_EQ(nfe.cana.fordia.Count(), 2);
  EXPECT_EQ(nfe.cana.fordia[1].dia, 4);
  EXPECT_EQ(nfe.cana.fordia[1].qtde, Currency(11.5));
  EXPECT_DOUBLE_EQ(nfe.cana.qTotMes, 21.5);
  ASSERT_EQ(nfe.cana.deduc.Count(), 1);
  EXPECT_EQ(nfe.cana.vFor, Currency(100.0));
}


// A code the table does not know stops the read with the element and the value, in every
// coded field; a real document written by the writer is changed in one field at a time.
TEST(NFeReaderTest, UnknownCodesAreRefusedNotReadAsTheFallback) {
  // Builds a document with NFeBuilder, writes it with TNFeW and returns the written text, so each
  // case starts from a document the reader accepts.
  const auto gerar = [](const std::function<void(test::NFeBuilder&)>& montar) {
    TNFe nfe;
    test::NFeBuilder b(nfe);
    montar(b);
    TNFeW w(nfe);
    w.GerarXml();
    return w.Gerador.ArquivoFormatoXML;
  };
  // Three documents cover the coded fields between them: an NFC-e with a card payment, an NF-e
  // with IPI and transport, and a Simples Nacional NF-e with CSOSN 102.
  const std::string nfce = gerar([](test::NFeBuilder& b) {
    b.NFCe400().ComItem().ComItem(Currency(50.0)).ComPagamentoCartao();
  });
  const std::string nfe = gerar([](test::NFeBuilder& b) {
    b.NFe400().ComItem(Currency(100.0), [](TDetCollectionItem& d) { test::ComIPITributado(d); }).ComTransporte();
  });
  const std::string simples = gerar([](test::NFeBuilder& b) {
    b.NFe400()
        .Com([](TNFe& n) { n.Emit.CRT = crtSimplesNacional; })
        .ComItem(Currency(100.0), [](TDetCollectionItem& d) { test::ComCSOSN400(d, csosn102); });
  });
  struct Caso {
    const std::string* xml;
    std::string elemento;
    std::string invalido;
  };
  // Each case names the document, the element and a value that its table does not know.
  const Caso casos[] = {
      {&nfce, "tpNF", "7"},      {&nfce, "idDest", "4"},    {&nfce, "tpImp", "6"},    {&nfce, "tpEmis", "0"},
      {&nfce, "tpAmb", "3"},     {&nfce, "finNFe", "9"},    {&nfce, "indFinal", "2"}, {&nfce, "indPres", "6"},
      {&nfce, "procEmi", "5"},   {&nfce, "CRT", "5"},       {&nfce, "indTot", "2"},   {&nfce, "orig", "9"},
      {&nfce, "CST", "SN"},      {&nfce, "modBC", "7"},     {&nfe, "indPag", "3"},   {&nfce, "tPag", "77"},
      {&nfce, "tpIntegra", "3"}, {&nfce, "tBand", "98"},    {&nfce, "modFrete", "5"}, {&nfe, "indIEDest", "3"},
      {&nfe, "modFrete", "8"},   {&simples, "CSOSN", "104"}, {&simples, "CSOSN", "abc"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.elemento + " " + c.invalido);
    std::string xml = *c.xml;
    // Only the first occurrence of the element is changed. The value runs from after the opening
    // tag to the next '<', its closing tag, and is replaced whatever its length. For example,
    // "<CST>00</CST>" becomes "<CST>SN</CST>".
    const std::string abre = std::string("<").append(c.elemento).append(">");
    const std::size_t p = xml.find(abre);
    ASSERT_NE(p, std::string::npos) << xml;
    const std::size_t v = p + abre.size();
    xml.replace(v, xml.find('<', v) - v, c.invalido);
    TNFe lida;
    TNFeR r(lida);
    r.Leitor.Arquivo = xml;
    try {
      r.LerXml();
      ADD_FAILURE() << "read as " << abre;
    } catch (const EOrvikNFeException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Tag <").append(c.elemento).append("> com código desconhecido: ").append(c.invalido));
    }
  }
  // The unchanged documents must read without error, so each refusal above comes from the one
  // altered value.
  for (const std::string* xml : {&nfce, &nfe, &simples}) {
    TNFe lida;
    EXPECT_TRUE(Ler(*xml, lida)) << "the documents as written are read";
  }
}

}  // namespace
}  // namespace orvik
