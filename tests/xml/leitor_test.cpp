// Tests of the text reader TLeitor: element extraction at nested levels and by
// item, field conversions, stop tags, attributes and unescaping, and a round
// trip of values written by TGerador.
#include "xml/documento_xml.h"
#include "xml/leitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "model/errors.h"
#include "xml/gerador.h"

namespace orvik {
namespace {

// A lot reply with three protNFe items, each with its own cStat under infProt, a lot cStat before
// them, single and double quoted attributes and blanks after the root's end tag.
const char* kRetorno =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<retConsReciNFe versao='3.10' xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
    "<tpAmb>2</tpAmb><cStat>104</cStat><xMotivo>Lote processado</xMotivo>"
    "<protNFe versao=\"3.10\"><infProt Id=\"ID1\"><chNFe>1</chNFe><cStat>100</cStat>"
    "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"
    "<protNFe versao=\"3.10\"><infProt Id=\"ID2\"><chNFe>2</chNFe><cStat>110</cStat></infProt></protNFe>"
    "<protNFe versao=\"3.10\"><infProt Id=\"ID3\"><chNFe>3</chNFe><cStat>301</cStat></infProt></protNFe>"
    "</retConsReciNFe>  \r\n";

TEST(LeitorTest, ExtractsNestedAndRepeatedElements) {
  TLeitor l;
  l.Arquivo = kRetorno;
  // rExtrai keeps the element found at the given level and also puts it in Grupo, which the field
  // and attribute readers search.
  const std::string raiz = l.rExtrai(1, "retConsReciNFe");
  EXPECT_TRUE(raiz.starts_with("<retConsReciNFe versao='3.10'"));
  EXPECT_TRUE(raiz.ends_with("</retConsReciNFe>"));  // trailing blanks removed
  EXPECT_EQ(l.Grupo, raiz);
  EXPECT_EQ(l.Nivel(1), raiz);
  // The lot's cStat comes first in the root group.
  EXPECT_EQ(l.rCampo(tcInt, "cStat").AsInteger(), 104);

  std::vector<std::string> chaves;
  // Items are numbered from 1; the first empty result ends the loop.
  for (int i = 1;; ++i) {
    if (l.rExtrai(1, "protNFe", "", i).empty()) break;
    ASSERT_EQ(l.Nivel(1).substr(0, 9), "<protNFe ");
    // Level 2 is searched inside the level-1 text just found, so each infProt belongs to its own
    // protNFe.
    ASSERT_FALSE(l.rExtrai(2, "infProt").empty());
    chaves.push_back(l.rCampoStr("chNFe") + ":" + l.rCampoStr("cStat"));
    EXPECT_EQ(l.rAtributo("Id", "infProt"), "ID" + std::to_string(i));
  }
  EXPECT_EQ(chaves, (std::vector<std::string>{"1:100", "2:110", "3:301"}));
  // Not found: result and Grupo empty, the level keeps its text.
  EXPECT_EQ(l.Grupo, "");
  EXPECT_TRUE(l.Nivel(1).starts_with("<protNFe"));
  EXPECT_EQ(l.rExtrai(1, "naoExiste"), "");

  // An item picked by its attribute, ended by the plain end tag.
  l.Arquivo = "<x><det nItem=\"1\"><a>1</a></det><det nItem=\"2\"><a>2</a></det></x>";
  // The start pattern may carry an attribute; the end tag name is then given apart, as "</det
  // nItem=...>" never occurs.
  EXPECT_EQ(l.rExtrai(1, "det nItem=\"2\"", "det"), "<det nItem=\"2\"><a>2</a></det>");
  EXPECT_EQ(l.rExtrai(1, "det", "", 2), "<det nItem=\"2\"><a>2</a></det>");
  // Field reads use the Grupo left by the last extraction, here the second det.
  EXPECT_EQ(l.rCampoInt("a"), 2);
  // The same name nested: cut at the inner end tag.
  l.Arquivo = "<g><g><a>1</a></g></g>";
  EXPECT_EQ(l.rExtrai(1, "g"), "<g><g><a>1</a></g>");
  // A prefixed end tag is recognised.
  l.Arquivo = "<env><ret:a><b>1</b></ret:a></env>";
  EXPECT_EQ(l.rExtrai(1, "b"), "<b>1</b>");
  // A level as deep as 10 is refused with an exception instead of an empty result.
  EXPECT_THROW(l.rExtrai(10, "b"), EOrvikDFeException);
}

// Items read in turn continue from the previous one; any other order, a
// replaced source text or deeper reads in between give the same results.
TEST(LeitorTest, ItemsInTurnMatchItemsReadAlone) {
  TLeitor l;
  l.Arquivo =
      "<r><vol><q>1</q><lacres>a</lacres><lacres>b</lacres></vol>"
      "<vol><q>2</q><lacres>c</lacres></vol><vol><q>3</q></vol></r>";
  // Joins the text of every lacres item inside the current level-1 group.
  auto lacres = [&] {
    std::string s;
    for (int j = 1; !l.rExtrai(2, "lacres", "", j).empty(); ++j) s += l.rCampoStr("lacres");
    return s;
  };
  std::vector<std::string> lidos;
  for (int i = 1; !l.rExtrai(1, "vol", "", i).empty(); ++i) {
    const std::string q = l.rCampoStr("q");
    lidos.push_back(q + lacres());
  }
  EXPECT_EQ(lidos, (std::vector<std::string>{"1ab", "2c", "3"}));
  // Out of order, repeated and past the last (4, empty for both) reads must match a reader that
  // did nothing before.
  for (int i : {3, 1, 2, 2, 4, 3}) {
    SCOPED_TRACE(i);
    TLeitor sozinho;
    sozinho.Arquivo = l.Arquivo;
    EXPECT_EQ(l.rExtrai(1, "vol", "", i), sozinho.rExtrai(1, "vol", "", i));
  }
  // Level 2 item 2 after level 1 was replaced comes from the new level-1 text.
  l.rExtrai(1, "vol", "", 1);
  EXPECT_EQ(l.rExtrai(2, "lacres", "", 1), "<lacres>a</lacres>");
  l.rExtrai(1, "vol", "", 2);
  // The second vol holds one lacres, so item 2 is empty; a search still inside the first vol would
  // have found "b".
  EXPECT_EQ(l.rExtrai(2, "lacres", "", 2), "");
  EXPECT_EQ(l.rExtrai(2, "lacres", "", 1), "<lacres>c</lacres>");
}

TEST(LeitorTest, FieldLookupIgnoresCaseAndHonoursTheStopTag) {
  TLeitor l;
  // Grupo is set directly, so fields are read without any extraction.
  l.Grupo = "<ICMS><ICMS00><CST>00</CST><vBC> 10.50 </vBC></ICMS00></ICMS><total><vBC>99</vBC></total>";
  // Tag names match regardless of case: "cst" finds CST and "VBC" finds vBC, whose blanks are
  // trimmed before 10.50 becomes raw 105000.
  EXPECT_EQ(l.rCampoStr("cst"), "00");
  EXPECT_EQ(l.rCampo(tcDe2, "VBC").AsCurrency(), Currency::FromRaw(105000));
  // A field found only after the stop tag is not read.
  EXPECT_EQ(l.rCampoStr("vBC", "ICMS00"), "");
  // "<total>" comes only after the first vBC, so that one is returned.
  EXPECT_EQ(l.rCampoStr("vBC", "total"), "10.50");
  l.Grupo = "<a><stop/><x>1</x><stop>s</stop><y>2</y></a>";
  EXPECT_EQ(l.rCampoStr("x", "stop"), "1");  // "<stop/>" is not the start tag
  // "<stop>" comes before y, so y lies past the limit; a stop tag that never occurs, as on the
  // next line, sets none.
  EXPECT_EQ(l.rCampoStr("y", "stop"), "");
  EXPECT_EQ(l.rCampoStr("y", "ausente"), "2");
  // Start tag with attributes is not a field; missing end tag gives empty.
  l.Grupo = "<a><x id=\"1\">v</x><z>sem fim</a>";
  EXPECT_EQ(l.rCampoStr("x"), "");
  EXPECT_EQ(l.rCampoStr("z"), "");
}

// Each row reads one value and checks it through all four accessors.
TEST(LeitorTest, Conversions) {
  struct {
    TTipoCampo tipo;
    const char* texto;
    std::string esperadoTexto;
    std::int64_t inteiro;
    Currency moeda;
    DateTime data;
  } casos[] = {
      {tcStr, " A &amp; B &lt;c&gt; &quot;d&quot; &#39;e&#39; &#x41;&#xe7; ", "A & B <c> \"d\" 'e' Aç", 0,
       Currency(), DateTime()},
      {tcEsp, "0012&amp;", "0012&amp;", 0, Currency(), DateTime()},
      {tcInt, "12a3", "12a3", 123, Currency::FromUnits(123), DateTime()},
      {tcInt, "-7", "-7", -7, Currency::FromUnits(-7), DateTime()},
      {tcInt, "", "", 0, Currency(), DateTime()},
      {tcInt, "99999999999999999999", "99999999999999999999", 0, Currency(), DateTime()},
      {tcDe2, "1,50", "1,50", 1, Currency::FromRaw(15000), DateTime()},
      {tcDe10, "0.1234567891", "0.1234567891", 0, Currency::FromRaw(1235), DateTime()},
      {tcDe4, "-123456789012.3456", "-123456789012.3456", -123456789012,
       Currency::FromRaw(-1234567890123456), DateTime()},
      {tcDe2, "abc", "abc", 0, Currency(), DateTime()},
      {tcDat, "2016-05-10", "2016-05-10", 0, Currency(), DateTime::Encode(2016, 5, 10)},
      {tcDatHor, "2016-05-10T14:30:15-03:00", "2016-05-10T14:30:15-03:00", 0, Currency(),
       DateTime::Encode(2016, 5, 10, 14, 30, 15)},
      {tcDatHor, "2016-02-30T14:30:15", "2016-02-30T14:30:15", 0, Currency(), DateTime()},
      {tcHor, "14:30:15", "14:30:15", 0, Currency(), DateTime::Encode(1899, 12, 30, 14, 30, 15)},
      {tcDatCFe, "20160510", "20160510", 0, Currency(), DateTime::Encode(2016, 5, 10)},
      {tcHorCFe, "143015", "143015", 0, Currency(), DateTime::Encode(1899, 12, 30, 14, 30, 15)},
      {tcDatVcto, "10/05/2016", "10/05/2016", 0, Currency(), DateTime::Encode(2016, 5, 10)},
      {tcDat, "", "", 0, Currency(), DateTime()},
  };
  // The rows show: tcStr trims and unescapes named and numeric entities, tcEsp returns the text
  // untouched; tcInt keeps the digits and sign ("12a3" is 123) and gives 0 on overflow; decimals
  // accept a comma and AsCurrency rounds to four places (0.1234567891 is raw 1235) while AsInt64
  // drops the fraction; a date-time keeps its clock time without the offset, and an impossible day
  // gives an empty DateTime.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    TLeitor l;
    l.Grupo = std::string("<g><v>") + c.texto + "</v></g>";
    const TValorLido v = l.rCampo(c.tipo, "v");
    EXPECT_EQ(v.AsString(), c.esperadoTexto);
    EXPECT_EQ(v.AsInt64(), c.inteiro);
    EXPECT_EQ(v.AsCurrency(), c.moeda);
    EXPECT_EQ(v.AsDateTime(), c.data);
  }
  TLeitor l;
  l.Grupo = "<g><v>x</v></g>";
  // Text that is not a number gives 0.0 as a double too.
  EXPECT_DOUBLE_EQ(l.rCampo(tcDe10, "v").AsDouble(), 0.0);
  try {
    // A type past the last known one throws, and the message names the tag and quotes its text.
    l.rCampo(static_cast<TTipoCampo>(tcDatVcto + 1), "v");
    ADD_FAILURE() << "no exception";
  } catch (const EOrvikDFeException& e) {
    EXPECT_EQ(e.Message(), "Tag <v> com conteúdo inválido. x");
  }
}

TEST(LeitorTest, Attributes) {
  TLeitor l;
  l.Grupo =
      "<NFe xmlns=\"n\"><infNFe versao=\"3.10\" Id=\"NFe123\"><ide><xObs>versao 9 Id=x</xObs></ide>"
      "<obsCont xCampo='Campo &amp; 1'><xTexto>t</xTexto></obsCont></infNFe>"
      "<Signature><SignedInfo><Reference URI=\"#NFe123\"></Reference></SignedInfo></Signature></NFe>";
  struct {
    const char* atributo;
    const char* tag;
    const char* esperado;
  } casos[] = {
      {"versao", "", "3.10"},
      {"versao=", "infNFe", "3.10"},
      {" Id ", " infNFe ", "NFe123"},
      {"xCampo", "obsCont", "Campo & 1"},         // single quotes, unescaped
      {"Reference URI=", "", "#NFe123"},
      {"URI", "Reference", "#NFe123"},
      {"xmlns", "NFe", "n"},
      {"ausente", "", ""},
      {"versao", "ausente", "3.10"},
  };
  // The rows show the attribute name may end with "=" or carry blanks, an empty or absent tag
  // falls back to the first match in the group, and a single-quoted value is unescaped.
  for (const auto& c : casos) EXPECT_EQ(l.rAtributo(c.atributo, c.tag), c.esperado) << c.atributo;

  // The attribute searched again from the tag when it occurs only before it.
  l.Grupo = "<a versao=\"1\"><b versao=\"2\"/></a>";
  // b's versao comes after a's, so searching from tag b returns "2".
  EXPECT_EQ(l.rAtributo("versao", "b"), "2");
  EXPECT_EQ(l.rAtributo("versao", "a"), "1");
}

TEST(LeitorTest, CNPJOrCPF) {
  TLeitor l;
  l.Grupo = "<emit><CNPJ>11222333000181</CNPJ></emit>";
  EXPECT_EQ(l.rCampoCNPJCPF(), "11222333000181");
  l.Grupo = "<dest><CPF>11144477735</CPF></dest>";
  EXPECT_EQ(l.rCampoCNPJCPF(), "11144477735");
  l.Grupo = "<dest><xNome>x</xNome></dest><autXML><CPF>1</CPF></autXML>";
  // With autXML as the stop tag the CPF after it is not read, so the result is empty.
  EXPECT_EQ(l.rCampoCNPJCPF("autXML"), "");
}

TEST(LeitorTest, LoadsFilesAndStreams) {
  const std::string path = ::testing::TempDir() + "/leitor_test.xml";
  {
    // Binary mode writes the trailing CRLF byte for byte.
    std::ofstream out(path, std::ios::binary);
    out << kRetorno;
  }
  TLeitor l;
  // Files are read in the canonical form of documents.
  ASSERT_TRUE(l.CarregarArquivo(path));
  EXPECT_EQ(l.Arquivo, FormaCanonica(kRetorno));
  std::remove(path.c_str());
  // Once the file is removed, loading reports failure instead of throwing.
  EXPECT_FALSE(l.CarregarArquivo(path));
  std::istringstream in("<a><!-- x -->1</a>");
  ASSERT_TRUE(l.CarregarArquivo(in));
  // The comment is dropped and the XML declaration is added.
  EXPECT_EQ(l.Arquivo, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>1</a>");
  std::istringstream doctype("<!DOCTYPE a [<!ENTITY x \"1\">]><a>&x;</a>");
  // A document type declaration with an entity is refused.
  EXPECT_THROW(l.CarregarArquivo(doctype), EDocumentoXml);

  // PosLast gives the last occurrence: "ab" is at 1 and 4 in "xabyab", so 4.
  EXPECT_EQ(PosLast("ab", "xabyab"), 4u);
  EXPECT_EQ(PosLast("zz", "xabyab"), std::string::npos);
}

// What the writer escapes, the reader gives back.
TEST(LeitorTest, ReadsBackWhatTheWriterWrites) {
  TGerador g;
  g.Opcoes.RetirarAcentos = false;
  g.wGrupo("infAdic");
  g.wCampo(tcStr, "Z03", "infCpl", 1, 5000, 1, "Entrega <urgente> & \"frágil\" 'sim'");
  // Raw -12345 is -1.2345, written with two places as -1.23, so the value read back is raw -12300.
  g.wCampo(tcDe2, "Z04", "vOutro", 1, 15, 1, Currency::FromRaw(-12345));
  g.wCampo(tcDatHor, "Z05", "dh", 19, 19, 1, DateTime::Encode(2024, 2, 29, 23, 59, 58));
  g.wGrupo("/infAdic");
  TLeitor l;
  l.Arquivo = g.ArquivoFormatoXML;
  ASSERT_FALSE(l.rExtrai(1, "infAdic").empty());
  EXPECT_EQ(l.rCampoStr("infCpl"), "Entrega <urgente> & \"frágil\" 'sim'");
  EXPECT_EQ(l.rCampo(tcDe2, "vOutro").AsCurrency(), Currency::FromRaw(-12300));
  EXPECT_EQ(l.rCampo(tcDatHor, "dh").AsDateTime(), DateTime::Encode(2024, 2, 29, 23, 59, 58));
}

}  // namespace
}  // namespace orvik
