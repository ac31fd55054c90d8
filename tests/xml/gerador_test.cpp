// Tests of the field writer TGerador: formats, size and occurrence rules, alert
// texts with both templates, CNPJ/CPF choice, groups, indentation and options.
#include "xml/gerador.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "model/currency.h"
#include "model/datetime.h"

namespace orvik {
namespace {

// Compact alert lines for the tables: ID|TAG|DESCRICAO|MSG.
constexpr const char* kFormatoCompacto = "%ID%|%TAG%|%DESCRICAO%|%MSG%";

// One row for wCampo: the field type, the length bounds, the occurrence flag, the value, and the
// exact text and alerts a fresh writer must produce for it.
struct CampoCase {
  const char* nome;
  TTipoCampo tipo;
  // The rows show ocorrencias 0 leaving an empty value out entirely, while 1 writes an empty
  // element "<x/>" and, when min is above 0, raises "Nenhum valor informado".
  int min, max, ocorrencias;
  TValorCampo valor;
  std::string xml;                  // text written
  std::vector<std::string> alertas;  // with kFormatoCompacto
};

// One date-time shared by every date and time row, so each format is checked against the same
// fields.
const DateTime kData = DateTime::Encode(2016, 5, 10, 14, 30, 15);

// Besides the formats, the rows show what counts as empty: blank text, integer 0, a zero decimal,
// a zero DateTime, a date-time with no date part and a time of exactly midnight, each left out
// when optional.
TEST(GeradorTest, FormatsSizesAndOccurrences) {
  // Holds the three characters the writer must escape; the expected text turns "&" into "&amp;"
  // and "<", ">" into "&lt;", "&gt;".
  const std::string ampersand = "A&B <c>";
  // Currency raw values carry four implied decimals: FromRaw(150050) is 15.0050, which tcDe2
  // rounds half away from zero to 15.01 (and -15.01), and FromRaw(12345) is 1.2345, written as
  // 1.235, 1.2345 or 1.234500 by tcDe3, tcDe4 and tcDe6. The double 2.675 also gives 2.68. Length
  // bounds on decimals leave the separator out: "1234567890123.45" fits max 15, and min 6 pads
  // 1.00 to "0001.00".
  const std::vector<CampoCase> casos = {
      // Text
      {"trimmed", tcStr, 1, 60, 1, "  Abc  ", "<x>Abc</x>", {}},
      {"escaped", tcStr, 1, 60, 1, ampersand, "<x>A&amp;B &lt;c&gt;</x>", {}},
      {"accents removed", tcStr, 1, 60, 1, "Ação É", "<x>Acao E</x>", {}},
      {"spaces collapsed, breaks to ;", tcStr, 1, 60, 1, "a    b\r\nc\nd", "<x>a b;c;d</x>", {}},
      {"blank required", tcStr, 1, 60, 1, "   ", "<x/>", {"D|x|Desc|Nenhum valor informado"}},
      {"blank optional", tcStr, 1, 60, 0, "   ", "", {}},
      {"blank required min 0", tcStr, 0, 60, 1, "", "<x/>", {}},
      {"one char below min", tcStr, 2, 60, 1, "a", "<x>a</x>", {}},
      {"below min", tcStr, 4, 60, 1, "abc", "<x>abc</x>",
       {"D|x|Desc|Tamanho menor que o mínimo permitido [abc]"}},
      {"above max", tcStr, 1, 5, 1, "abcdef", "<x>abcdef</x>",
       {"D|x|Desc|Tamanho maior que o máximo permitido [abcdef]"}},
      {"length in characters", tcStr, 1, 4, 1, "ação", "<x>acao</x>", {}},
      {"number as text", tcStr, 1, 10, 1, 42, "<x>42</x>", {}},
      // Digits only
      {"esp digits", tcEsp, 1, 10, 1, "0123", "<x>0123</x>", {}},
      {"esp not digits", tcEsp, 1, 10, 1, "12a", "<x>12a</x>", {"D|x|Desc|Conteúdo inválido"}},
      {"esp empty", tcEsp, 1, 10, 1, "", "<x/>",
       {"D|x|Desc|Conteúdo inválido", "D|x|Desc|Nenhum valor informado"}},
      // Integers
      {"int padded to min", tcInt, 8, 8, 1, 1234, "<x>00001234</x>", {}},
      {"int zero optional", tcInt, 1, 9, 0, 0, "", {}},
      {"int zero required", tcInt, 1, 9, 1, 0, "<x>0</x>", {}},
      {"int from bad text", tcInt, 1, 9, 1, "abc", "<x>0</x>", {}},
      {"int from text", tcInt, 1, 9, 1, " 57 ", "<x>57</x>", {}},
      {"int64", tcInt, 1, 15, 1, std::int64_t{123456789012}, "<x>123456789012</x>", {}},
      {"int above max", tcInt, 1, 2, 1, 123, "<x>123</x>",
       {"D|x|Desc|Tamanho maior que o máximo permitido [123]"}},
      // Decimals
      {"de2 currency half away", tcDe2, 1, 15, 1, Currency::FromRaw(150050), "<x>15.01</x>", {}},
      {"de2 negative", tcDe2, 1, 15, 1, Currency::FromRaw(-150050), "<x>-15.01</x>", {}},
      {"de2 double", tcDe2, 1, 15, 1, 2.675, "<x>2.68</x>", {}},
      {"de2 integer", tcDe2, 1, 15, 1, 7, "<x>7.00</x>", {}},
      {"de2 text comma", tcDe2, 1, 15, 1, "3,5", "<x>3.50</x>", {}},
      {"de2 bad text", tcDe2, 1, 15, 1, "xyz", "<x>0.00</x>", {}},
      {"de2 zero required", tcDe2, 1, 15, 1, Currency(), "<x>0.00</x>", {}},
      {"de2 zero optional", tcDe2, 1, 15, 0, Currency(), "", {}},
      {"de2 zero double optional", tcDe2, 1, 15, 0, 0.0, "", {}},
      {"de3", tcDe3, 1, 15, 1, Currency::FromRaw(12345), "<x>1.235</x>", {}},
      {"de4", tcDe4, 1, 15, 1, Currency::FromRaw(12345), "<x>1.2345</x>", {}},
      {"de6", tcDe6, 1, 15, 1, Currency::FromRaw(12345), "<x>1.234500</x>", {}},
      {"de10 double", tcDe10, 1, 21, 1, 0.1234567891, "<x>0.1234567891</x>", {}},
      {"de10 currency", tcDe10, 1, 21, 1, Currency::FromRaw(-5), "<x>-0.0005000000</x>", {}},
      {"de2 sixteen chars fit max 15", tcDe2, 1, 15, 1, Currency::FromRaw(12345678901234500),
       "<x>1234567890123.45</x>", {}},
      {"de2 seventeen chars exceed max 15", tcDe2, 1, 15, 1, Currency::FromRaw(123456789012345000),
       "<x>12345678901234.50</x>",
       {"D|x|Desc|Tamanho maior que o máximo permitido [12345678901234.5]"}},
      {"de2 padded to min", tcDe2, 6, 15, 1, Currency::FromRaw(10000), "<x>0001.00</x>", {}},
      // Dates and times
      {"date", tcDat, 10, 10, 1, kData, "<x>2016-05-10</x>", {}},
      {"date-time", tcDatHor, 19, 19, 1, kData, "<x>2016-05-10T14:30:15</x>", {}},
      {"time", tcHor, 8, 8, 1, kData, "<x>14:30:15</x>", {}},
      {"date CFe", tcDatCFe, 8, 8, 1, kData, "<x>20160510</x>", {}},
      {"time CFe", tcHorCFe, 6, 6, 1, kData, "<x>143015</x>", {}},
      {"due date", tcDatVcto, 10, 10, 1, kData, "<x>10/05/2016</x>", {}},
      {"zero date optional", tcDat, 10, 10, 0, DateTime(), "", {}},
      {"zero date required", tcDat, 10, 10, 1, DateTime(), "<x/>", {"D|x|Desc|Nenhum valor informado"}},
      {"time-only date-time is empty", tcDatHor, 19, 19, 0, DateTime(0.5), "", {}},
      {"midnight optional", tcHor, 8, 8, 0, DateTime::Encode(2016, 5, 10), "", {}},
      {"midnight CFe optional", tcHorCFe, 6, 6, 0, DateTime::Encode(2016, 5, 10), "", {}},
  };
  // A new writer per row, since ListaDeAlertas keeps the alerts of every earlier call.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TGerador g;
    g.Opcoes.FormatoAlerta = kFormatoCompacto;
    // ID, tag and description carry surrounding blanks; the expected "D|x|Desc|..." shows all
    // three are trimmed.
    g.wCampo(c.tipo, " D ", " x  ", c.min, c.max, c.ocorrencias, c.valor, " Desc ");
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
    EXPECT_EQ(g.ListaDeAlertas, c.alertas);
  }
}

// Options change between calls on one writer, so each element shows the options set before it and
// the joined text checks them all.
TEST(GeradorTest, OptionsChangeRendering) {
  TGerador g;
  // With escaping off through the last argument, "A&B" goes out as given instead of as "A&amp;B".
  g.wCampo(tcStr, "D", "x", 1, 60, 1, "A&B", "", false);  // value already markup
  g.Opcoes.RetirarAcentos = false;
  g.Opcoes.RetirarEspacos = false;
  // With both removals off the accents and the double space survive, unlike "Acao E" and "a b" in
  // the table.
  g.wCampo(tcStr, "D", "y", 1, 60, 1, "Ação  dupla");
  // Off, an empty element is written as "<z></z>" instead of "<z/>"; min 0 keeps it free of
  // alerts.
  g.Opcoes.TagVaziaNoFormatoResumido = false;
  g.wCampo(tcStr, "D", "z", 0, 60, 1, "");
  // The attribute text is trimmed and placed after the tag name with one space.
  g.wCampo(tcStr, "D", "w", 1, 60, 1, "v", "", true, " xCampo=\"a\" ");
  // Only whole amounts lose their decimals: 15 units and 15.0 become "15", while 15.50 keeps
  // "15.50".
  g.Opcoes.SuprimirDecimais = true;
  g.wCampo(tcDe2, "D", "q", 1, 15, 1, Currency::FromUnits(15));
  g.wCampo(tcDe2, "D", "r", 1, 15, 1, 15.0);
  g.wCampo(tcDe2, "D", "s", 1, 15, 1, Currency::FromRaw(155000));
  // Only the separator changes: raw 12500 with tcDe3 gives "1,250".
  g.Opcoes.DecimalChar = ',';
  g.wCampo(tcDe3, "D", "t", 1, 15, 1, Currency::FromRaw(12500));
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<x>A&B</x><y>Ação  dupla</y><z></z><w xCampo=\"a\">v</w><q>15</q><r>15</r><s>15.50</s>"
            "<t>1,250</t>");
  EXPECT_TRUE(g.ListaDeAlertas.empty());
}

// With SuprimirDecimais the separator is not counted in the bounds.
TEST(GeradorTest, SuppressedDecimalsUseTheGivenBounds) {
  // Without SuprimirDecimais the table lets the sixteen characters of "1234567890123.45" fit max
  // 15; here the five characters of the rounded text exceed max 4, and the alert quotes the
  // unrounded 12.345 with an empty description, as none was passed.
  TGerador g;
  g.Opcoes.FormatoAlerta = kFormatoCompacto;
  g.Opcoes.SuprimirDecimais = true;
  g.wCampo(tcDe2, "D", "x", 1, 4, 1, Currency::FromRaw(123450));  // "12.35" is five characters
  EXPECT_EQ(g.ListaDeAlertas,
            std::vector<std::string>{"D|x||Tamanho maior que o máximo permitido [12.345]"});
}

// The default template fills TAG with TagNivel, the start tags of every open group with their
// attributes, then the ID, tag, description in parentheses and message, ending with a period; a
// custom template uses only the placeholders it names.
TEST(GeradorTest, AlertTemplates) {
  const char* descricao = "Código do UF (Unidade da Federação)";
  struct {
    std::string formato, esperado;
  } casos[] = {
      {std::string(kFormatoAlertaPadrao),
       "TAG:<ide> ID:B02/cUF(Código do UF (Unidade da Federação)) - Conteúdo inválido."},
      {"Campo:%DESCRICAO% - %MSG%", "Campo:Código do UF (Unidade da Federação) - Conteúdo inválido"},
  };
  for (const auto& c : casos) {
    TGerador g;
    g.Opcoes.FormatoAlerta = c.formato;
    g.wGrupo("NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "A01");
    g.wGrupo("infNFe Id=\"NFe1\" versao=\"3.10\"", "A01");
    g.wGrupo("ide", "B01");
    g.wAlerta("B02", "cUF", descricao, "Conteúdo inválido");
    // ASSERT_EQ below depends on this: each writer holds only the cUF alert.
    g.wAlerta("B03", "cNF", descricao, "   ");  // blank message: nothing stored
    ASSERT_EQ(g.ListaDeAlertas.size(), 1u);
    if (c.formato == kFormatoAlertaPadrao) {
      EXPECT_EQ(g.ListaDeAlertas[0],
                "TAG:<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"3.10\">"
                "<ide> ID:B02/cUF(Código do UF (Unidade da Federação)) - Conteúdo inválido.");
      // Without the outer groups the line is the documented example.
      TGerador h;
      // With only "ide" open the default template gives the short expected line.
      h.wGrupo("ide", "B01");
      h.wAlerta("B02", "cUF", descricao, "Conteúdo inválido");
      EXPECT_EQ(h.ListaDeAlertas[0], c.esperado);
    } else {
      EXPECT_EQ(g.ListaDeAlertas[0], c.esperado);
    }
  }

  // A field's size alert through the second template carries the value.
  TGerador g;
  g.Opcoes.FormatoAlerta = "Campo:%DESCRICAO% - %MSG%";
  // "Empresa" has seven characters against max 5, so the alert quotes the value in brackets after
  // the message.
  g.wCampo(tcStr, "C03", "xNome", 2, 5, 1, "Empresa", "Razão Social");
  EXPECT_EQ(g.ListaDeAlertas,
            std::vector<std::string>{"Campo:Razão Social - Tamanho maior que o máximo permitido [Empresa]"});
}

// Opening calls append the full start tag to TagNivel; a name with a leading slash removes the
// last one and writes the end tag.
TEST(GeradorTest, TagNivelFollowsOpenGroups) {
  TGerador g;
  // Names between pipes are kept out of TagNivel, so "NFe" never appears in it although its start
  // tag is written.
  g.IgnorarTagNivel = "|NFe|";
  g.wGrupo("NFe xmlns=\"n\"");
  g.wGrupo("infNFe Id=\"NFe1\"", "a01");
  // The group ID passed as "a01" is stored upper-cased.
  EXPECT_EQ(g.IDNivel, "A01");
  g.wGrupo("det nItem=\"1\"", "H01");
  g.wGrupo("prod", "I01");
  g.wGrupo("detExport", "I50");
  EXPECT_EQ(g.TagNivel, "<infNFe Id=\"NFe1\"><det nItem=\"1\"><prod><detExport>");
  g.wGrupo("/detExport");
  EXPECT_EQ(g.TagNivel, "<infNFe Id=\"NFe1\"><det nItem=\"1\"><prod>");
  g.wGrupo("/prod");
  g.wGrupo("/det");
  EXPECT_EQ(g.TagNivel, "<infNFe Id=\"NFe1\">");
  g.wGrupo("/infNFe");
  g.wGrupo("/NFe");
  EXPECT_EQ(g.TagNivel, "");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<NFe xmlns=\"n\"><infNFe Id=\"NFe1\"><det nItem=\"1\"><prod><detExport></detExport></prod>"
            "</det></infNFe></NFe>");
}

// Each element goes on its own line ended by CRLF, after two spaces per open level.
TEST(GeradorTest, IndentedOutput) {
  TGerador g;
  g.Opcoes.IdentarXML = true;
  g.Opcoes.TamanhoIdentacao = 2;
  // Elements closed in their start tag are written as groups; the list puts
  // the second one and the closing tag after them back at the right depth.
  g.IgnorarTagIdentacao = "|b |/NFe|";
  g.wGrupo("NFe");
  g.wGrupo("ide", "B01");
  g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
  // Required but empty with min 0 gives a self-closed element with its attribute and no alert.
  g.wCampo(tcStr, "B03", "vazio", 0, 2, 1, "", "", true, "a=\"1\"");
  // Optional and empty writes nothing, not even a blank line.
  g.wCampo(tcStr, "B04", "opcional", 0, 2, 0, "");
  g.wGrupo("/ide");
  g.wGrupo("a x=\"1\"/");
  g.wGrupo("b y=\"2\"/");
  g.wGrupo("/NFe");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<NFe>\r\n"
            "  <ide>\r\n"
            "    <cUF>35</cUF>\r\n"
            "    <vazio a=\"1\"/>\r\n"
            "  </ide>\r\n"
            "  <a x=\"1\"/>\r\n"
            "  <b y=\"2\"/>\r\n"
            "</NFe>\r\n");
  // The depth is back to zero once the root closes.
  EXPECT_EQ(g.Opcoes.NivelIdentacao, 0);
  EXPECT_EQ(g.TagNivel, "");
}

// Fields are still checked and raise their alerts, but only group tags are written; the valid cUF
// leaves no trace.
TEST(GeradorTest, SomenteValidarWritesGroupsButNoFields) {
  TGerador g;
  g.Opcoes.SomenteValidar = true;
  g.Opcoes.FormatoAlerta = kFormatoCompacto;
  g.wGrupo("ide");
  g.wCampo(tcStr, "B01", "natOp", 1, 60, 1, "");
  g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35);
  g.wCampoCNPJCPF("C02", "C02a", "123");
  g.wGrupo("/ide");
  EXPECT_EQ(g.ArquivoFormatoXML, "<ide></ide>");
  EXPECT_EQ(g.ListaDeAlertas, (std::vector<std::string>{"B01|natOp||Nenhum valor informado",
                                                        "C02a|CPF|CPF|Conteúdo inválido"}));
}

// Clearing ArquivoFormatoXML starts new text while ListaDeAlertas keeps growing, so two runs give
// two equal alerts.
TEST(GeradorTest, AlertsAccumulateAcrossGenerations) {
  TGerador g;
  for (int geracao = 0; geracao < 2; ++geracao) {
    g.ArquivoFormatoXML.clear();
    g.wGrupo("ide");
    g.wCampo(tcStr, "B01", "natOp", 1, 60, 1, "");
    g.wGrupo("/ide");
    EXPECT_EQ(g.ArquivoFormatoXML, "<ide><natOp/></ide>");
  }
  ASSERT_EQ(g.ListaDeAlertas.size(), 2u);
  // With no FormatoAlerta set the default template applies; the empty description leaves "()".
  EXPECT_EQ(g.ListaDeAlertas[1], "TAG:<ide> ID:B01/natOp() - Nenhum valor informado.");
  // AlertasTexto joins the alerts with CRLF and adds none after the last.
  EXPECT_EQ(g.AlertasTexto(), g.ListaDeAlertas[0] + "\r\n" + g.ListaDeAlertas[1]);
}

// The rows show how wCampoCNPJCPF chooses: punctuation is removed, one to eleven digits make a CPF
// and more a CNPJ, zero-filled to 11 or 14 when preencheZeros is set. "123" becomes "00000000123",
// twelve digits "00112223330001", fifteen digits are cut to the first fourteen. Empty required
// text gives an all-zero CNPJ when filled and "<CNPJ/>" when not. Without filling, a failed check
// adds a second alert joining both IDs, tags and descriptions.
TEST(GeradorTest, CNPJOrCPF) {
  struct {
    const char* valor;
    bool obrigatorio, preencheZeros;
    std::string xml;
    std::vector<std::string> alertas;
  } casos[] = {
      {"111.444.777-35", true, true, "<CPF>11144477735</CPF>", {}},
      {"11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {" ", false, true, "", {}},
      {"", true, true, "<CNPJ>00000000000000</CNPJ>", {"C02|CNPJ|CNPJ|Conteúdo inválido"}},
      {"", true, false, "<CNPJ/>", {}},
      {"123", true, true, "<CPF>00000000123</CPF>", {"C02a|CPF|CPF|Conteúdo inválido"}},
      {"123", true, false, "<CPF>123</CPF>",
       {"C02a|CPF|CPF|Conteúdo inválido", "C02-C02a|CNPJ-CPF|CNPJ/CPF|Conteúdo inválido"}},
      {"112223330001", true, true, "<CNPJ>00112223330001</CNPJ>", {"C02|CNPJ|CNPJ|Conteúdo inválido"}},
      {"112223330001", true, false, "<CNPJ>112223330001</CNPJ>",
       {"C02|CNPJ|CNPJ|Conteúdo inválido", "C02-C02a|CNPJ-CPF|CNPJ/CPF|Conteúdo inválido"}},
      {"112223330001819", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.valor) + (c.obrigatorio ? " required" : " optional") +
                 (c.preencheZeros ? " filled" : ""));
    TGerador g;
    g.Opcoes.FormatoAlerta = kFormatoCompacto;
    g.wCampoCNPJCPF("C02", "C02a", c.valor, c.obrigatorio, c.preencheZeros);
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
    EXPECT_EQ(g.ListaDeAlertas, c.alertas);
  }
}

// Letters make a CNPJ, kept as written; only a layout-4.00 writer takes them.
TEST(GeradorTest, AlphanumericCNPJByLayout) {
  struct {
    const char* valor;
    bool alfanumerico;
    std::string xml;
    std::vector<std::string> alertas;
  } casos[] = {
      {"12.ABC.345/01DE-35", true, "<CNPJ>12ABC34501DE35</CNPJ>", {}},
      {"12.ABC.345/01DE-35", false, "<CNPJ>12ABC34501DE35</CNPJ>",
       {"C02|CNPJ|CNPJ|CNPJ com letras só é aceito a partir do leiaute 4.00"}},
      {"12ABC34501DE36", true, "<CNPJ>12ABC34501DE36</CNPJ>", {"C02|CNPJ|CNPJ|Conteúdo inválido"}},
      {"12abc34501de35", true, "<CNPJ>12abc34501de35</CNPJ>", {"C02|CNPJ|CNPJ|Conteúdo inválido"}},
      // Short with letters is still a CNPJ (a CPF has digits only), filled with zeros.
      {"ABC1", true, "<CNPJ>0000000000ABC1</CNPJ>", {"C02|CNPJ|CNPJ|Conteúdo inválido"}},
      {"111.444.777-35", false, "<CPF>11144477735</CPF>", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.valor) + (c.alfanumerico ? " 4.00" : " 3.10"));
    TGerador g;
    g.Opcoes.FormatoAlerta = kFormatoCompacto;
    // When false the letters are still written but the layout alert takes the place of validation;
    // a wrong last character or lower-case letters fail validation and keep their case.
    g.CNPJAlfanumerico = c.alfanumerico;
    g.wCampoCNPJCPF("C02", "C02a", c.valor, true, true);
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml);
    EXPECT_EQ(g.ListaDeAlertas, c.alertas);
  }
}

// A facet with comma decimals and dot grouping by threes, so a stream on the global C++ locale
// would write 1234.5 as "1.234,5".
struct VirgulaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// The same document under a locale that writes "1.234,5".
TEST(GeradorTest, NumbersIgnoreTheLocale) {
  // Builds the same five fields on a fresh writer each call, so both runs compare as whole
  // strings.
  auto gerar = [] {
    TGerador g;
    g.wCampo(tcDe2, "D", "a", 1, 15, 1, 1234.5);
    g.wCampo(tcDe10, "D", "b", 1, 21, 1, 1234.0123456789);
    g.wCampo(tcDe4, "D", "c", 1, 15, 1, Currency::FromRaw(12345678));
    g.wCampo(tcInt, "D", "d", 1, 15, 1, 1234567);
    g.wCampo(tcStr, "D", "e", 1, 15, 1, 1234.5);
    return g.ArquivoFormatoXML;
  };
  const std::string esperado = "<a>1234.50</a><b>1234.0123456789</b><c>1234.5678</c><d>1234567</d><e>1234.5</e>";
  EXPECT_EQ(gerar(), esperado);
  // std::locale::global returns the previous global locale, kept to restore it.
  const std::locale antes = std::locale::global(std::locale(std::locale::classic(), new VirgulaDecimal));
  // Copied because the text setlocale returns may be overwritten by the next call.
  const std::string cAntes = std::setlocale(LC_NUMERIC, nullptr);
  // The first of these the system has also switches the C numeric locale; if none exists only the
  // C++ locale changes.
  for (const char* nome : {"pt_BR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, nome)) break;
  const std::string sob = gerar();
  std::setlocale(LC_NUMERIC, cAntes.c_str());
  std::locale::global(antes);
  // Checked after both locales are restored, so later tests run under the previous ones whatever
  // the result.
  EXPECT_EQ(sob, esperado);
}

}  // namespace
}  // namespace orvik
