// Tests of the document entry: the canonical form, the refusals (DOCTYPE,
// entities, depth, size, items, field length, malformed text), the one-pass
// decoding, and the NF-e reader on hostile and unusual but legal texts.
#include "xml/documento_xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "xml/nfe_reader.h"

namespace orvik {
namespace {

constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";
// FormaCanonica always puts this declaration first, so each case compares kDecl followed by its
// expected text.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A char array with zero bytes inside; it is passed as std::string(kUTF16, sizeof kUTF16 - 1),
// which keeps the inner zeros and drops only the array's final terminator.
constexpr char kUTF16[] = "\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0";

TEST(DocumentoXmlTest, CanonicalFormOfLegalVariants) {
  struct Caso {
    const char* nome;
    std::string entrada;
    std::string canonica;  // after the declaration
  };
  const std::string ns = kNS;
  const Caso casos[] = {
      {"comments and processing instructions dropped",
       "<!-- <NFe> --><?pi x?><a><!--<b>1</b>--><b>2</b><?x y?></a>", "<a><b>2</b></a>"},
      {"comment inside a value", "<a>194<!-- x -->66.30</a>", "<a>19466.30</a>"},
      {"blanks inside tags", "<a  x = 'v'\n  y=\"w\"\n><b\n>1</b ></a\t>", "<a x=\"v\" y=\"w\"><b>1</b></a>"},
      {"CDATA as escaped text", "<a><![CDATA[x<b>&y]]></a>", "<a>x&lt;b&gt;&amp;y</a>"},
      {"references decoded by the parser and escaped once",
       "<a>&#233;&apos;&amp;lt;b&amp;gt;&amp;#x0;&quot;</a>", "<a>é'&amp;lt;b&amp;gt;&amp;#x0;\"</a>"},
      {"prefixes of the NF-e namespace removed",
       "<nfe:NFe xmlns:nfe=\"" + ns + "\"><nfe:infNFe versao=\"3.10\"><nfe:mod>55</nfe:mod></nfe:infNFe></nfe:NFe>",
       "<NFe xmlns=\"" + ns + "\"><infNFe versao=\"3.10\"><mod>55</mod></infNFe></NFe>"},
      {"other prefixes kept, default namespaces declared where they change",
       "<s:E xmlns:s=\"urn:s\"><s:B><r xmlns=\"" + ns + "\"><x/><y xmlns=\"\">1</y></r></s:B></s:E>",
       "<s:E xmlns:s=\"urn:s\"><s:B><r xmlns=\"" + ns + "\"><x/><y xmlns=\"\">1</y></r></s:B></s:E>"},
      {"CR LF and a byte-order mark", "\xEF\xBB\xBF<a>\r\n<b>1\r\n2</b></a>\r\n", "<a>\n<b>1\n2</b></a>"},
      {"attribute blanks kept as references", "<a x=\"&#9;1&#10;\"/>", "<a x=\"&#9;1&#10;\"/>"},
      {"ISO-8859-1 converted", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>JOS\xC9</a>", "<a>JOSÉ</a>"},
      {"windows-1252 converted", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80 \x93x\x94</a>",
       "<a>€ “x”</a>"},
      {"UTF-16 converted", std::string(kUTF16, sizeof kUTF16 - 1), "<a>é</a>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Calling FormaCanonica again on its own output must give the same text.
    EXPECT_EQ(FormaCanonica(c.entrada), kDecl + c.canonica);
    EXPECT_EQ(FormaCanonica(FormaCanonica(c.entrada)), kDecl + c.canonica) << "idempotent";
  }
}

TEST(DocumentoXmlTest, RefusedDocumentsSayWhyAndNeverShowWhatTheyPointAt) {
  // A local file with a marker; the external-entity case names it, and no refusal message may
  // contain the marker.
  const std::filesystem::path segredo = std::filesystem::temp_directory_path() / "documento-xml-segredo.txt";
  {
    std::ofstream(segredo) << "SEGREDO-LOCAL-123";
  }
  std::string profundo;
  // 40 levels of nesting, over the 32 the layout allows.
  for (int i = 0; i < 40; ++i) profundo += "<a>";
  for (int i = 0; i < 40; ++i) profundo += "</a>";
  std::string muitoProfundo;
  // 100,000 opening tags and no closing ones: the parser gives up first, so the message is the
  // generic malformed one rather than the depth one.
  for (int i = 0; i < 100000; ++i) muitoProfundo += "<a>";
  std::string itens = "<NFe xmlns=\"" + std::string(kNS) + "\"><infNFe>";
  // Items 1 to 991, one more than the 990 allowed.
  for (int i = 1; i <= 991; ++i) itens += "<det nItem=\"" + std::to_string(i) + "\"/>";
  itens += "</infNFe></NFe>";
  struct Caso {
    const char* nome;
    std::string entrada;
    const char* mensagem;
  };
  // In the last case the size is 3 + 2097152 + 4 = 2097159 bytes, the figure the message must
  // quote (2u << 20 is 2097152).
  const Caso casos[] = {
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><l>&f;&f;&f;</l>",
       "Documento com declaração DOCTYPE não é aceito"},
      {"external entity naming a local file",
       "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + segredo.string() + "\">]><a>&s;</a>",
       "Documento com declaração DOCTYPE não é aceito"},
      {"DOCTYPE holding a tag", "<!DOCTYPE NFe [<!-- <x> -->]><NFe/>", "Documento com declaração DOCTYPE não é aceito"},
      {"undeclared entity", "<a>&s;</a>", "XML mal formado"},
      {"reference to NUL", "<a>&#x0;</a>", "XML mal formado"},
      {"raw NUL", std::string("<a>\0</a>", 8), "XML mal formado"},
      {"truncated", "<a><b>1</b><c>", "XML mal formado"},
      {"Latin-1 bytes under a UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>JOS\xC9</a>",
       "XML mal formado"},
      {"two roots", "<a/><b/>", "XML mal formado"},
      {"empty", " \r\n", "O arquivo não contém um documento XML"},
      {"nesting beyond the layout's", profundo, "Documento com elementos aninhados em mais de 32 níveis"},
      {"nesting beyond the parser's", muitoProfundo, "XML mal formado"},
      {"991 items", itens, "Documento com mais de 990 itens (det)"},
      {"a field far beyond its size", "<a><xProd>" + std::string(70000, 'x') + "</xProd></a>",
       "Campo <xProd> com 70000 caracteres, muito acima do tamanho máximo do leiaute"},
      {"beyond 2 MB", "<a>" + std::string(2u << 20, ' ') + "</a>", "Documento muito grande: 2097159 bytes (o limite é 2 MB)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    try {
      FormaCanonica(c.entrada);
      ADD_FAILURE() << "accepted";
    } catch (const EDocumentoXml& e) {
      const std::string msg = e.what();
      // Only the start of the message is fixed; details may follow.
      EXPECT_EQ(msg.rfind(c.mensagem, 0), 0u) << msg;
      // Checked for every case, including those that are not about entities.
      EXPECT_EQ(msg.find("SEGREDO"), std::string::npos);
    }
  }
  std::filesystem::remove(segredo);
}

TEST(DocumentoXmlTest, TextInUTF8KeepsWhatASignatureCovers) {
  // UTF-8 (declared or not) comes back byte for byte, without a byte-order mark.
  const std::string utf8 = "<a><!-- c --><![CDATA[x]]>\r\n</a>";
  // Unlike FormaCanonica, TextoEmUTF8 keeps comments, CDATA and CR LF, so UTF-8 input returns
  // unchanged; a leading byte-order mark is the only thing removed.
  EXPECT_EQ(TextoEmUTF8(utf8), utf8);
  EXPECT_EQ(TextoEmUTF8("\xEF\xBB\xBF" + utf8), utf8);
  // Another encoding is converted; comments and CDATA stay.
  const std::string latin = TextoEmUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><!-- c --><![CDATA[\xC9]]></a>");
  // After converting, the declaration must say UTF-8 so the text is read back correctly.
  EXPECT_NE(latin.find("encoding=\"UTF-8\""), std::string::npos) << latin;
  EXPECT_NE(latin.find("<a><!-- c --><![CDATA[É]]></a>"), std::string::npos) << latin;
}

TEST(DocumentoXmlTest, DecodingIsOnePass) {
  const std::pair<const char*, const char*> casos[] = {
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
      {"&lt;b&gt;", "<b>"},
      {"&amp;#x0;", "&#x0;"},
      {"&#x0;", "&#x0;"},  // not a character XML allows: left as written
      {"&#xD800;", "&#xD800;"},
      {"&#233;&#xE9;&apos;&quot;", "éé'\""},
      {"a & b &unknown; &#;", "a & b &unknown; &#;"},
  };
  // Each reference is replaced once: "&amp;lt;" becomes "&lt;", not "<"; references to characters
  // XML does not allow, unknown names and a bare "&" stay as written.
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(DecodificarTextoXml(entrada), saida) << entrada;
}

// ---- The NF-e reader on the canonical form ---------------------------------

std::string E(const std::string& tag, const std::string& inner = {}) {
  // The closing tag takes the name only up to the first blank, so attributes appear once: E("det
  // nItem=\"1\"", x) gives "<det nItem=\"1\">x</det>".
  return "<" + tag + ">" + inner + "</" + tag.substr(0, tag.find(' ')) + ">";
}

// Each field is a fragment a case may replace; the defaults give nNF 7, vNF 762.50 and a denial
// with cStat 302.
struct Partes {
  std::string xNome = E("xNome", "EMITENTE REAL SA");
  std::string xProd = E("xProd", "PRODUTO");
  std::string nNF = E("nNF", "7");
  std::string vNF = E("vNF", "762.50");
  std::string entreItens;  // after the det
  std::string qrCode;
  std::string cStat = E("cStat", "302");
  std::string abertura = "<infNFe versao=\"3.10\" Id=\"NFe35160512345678000199550010000000071000000076\">";
};

// Builds an nfeProc holding one NFe with one item, the fragments placed in their layout positions,
// and the protocol after the NFe.
std::string Documento(const Partes& p) {
  const std::string ide = E("cUF", "35") + E("mod", "55") + E("serie", "1") + p.nNF;
  const std::string det =
      E("det nItem=\"1\"", E("prod", E("cProd", "A") + p.xProd + E("vProd", "762.50")));
  return "<nfeProc versao=\"3.10\" xmlns=\"" + std::string(kNS) + "\"><NFe>" + p.abertura + E("ide", ide) +
         E("emit", E("CNPJ", "12345678000199") + p.xNome) + det + p.entreItens +
         E("total", E("ICMSTot", p.vNF)) + "</infNFe>" + p.qrCode + "</NFe>" +
         E("protNFe versao=\"3.10\"", E("infProt", E("nProt", "135160000000001") + p.cStat)) + "</nfeProc>";
}

TEST(DocumentoXmlTest, TheReaderReadsWhatTheParserSees) {
  struct Caso {
    const char* nome;
    std::function<std::string()> texto;
    std::function<void(const TNFe&)> conferir;
  };
  // Starts from the default parts, applies the case's change, then assembles the document.
  const auto doc = [](const std::function<void(Partes&)>& ajuste) {
    Partes p;
    ajuste(p);
    return Documento(p);
  };
  const Caso casos[] = {
      {"fake total in a comment", [&] { return doc([](Partes& p) { p.vNF = "<!--<vNF>1.00</vNF>-->" + p.vNF; }); },
       [](const TNFe& n) { EXPECT_EQ(n.Total.ICMSTot.vNF, Currency(762.50)); }},
      {"fake name in a comment",
       [&] { return doc([](Partes& p) { p.xNome = "<!--<xNome>EMPRESA FALSA SA</xNome>-->" + p.xNome; }); },
       [](const TNFe& n) { EXPECT_EQ(n.Emit.xNome, "EMITENTE REAL SA"); }},
      {"fake item in a comment",
       [&] { return doc([](Partes& p) { p.entreItens = "<!--<det nItem=\"2\"><prod><cProd>F</cProd></prod></det>-->"; }); },
       [](const TNFe& n) { EXPECT_EQ(n.Det.Count(), 1); }},
      {"fake authorisation in a comment before a denial",
       [&] { return doc([](Partes& p) { p.cStat = "<!--<cStat>100</cStat>-->" + p.cStat; }); },
       [](const TNFe& n) { EXPECT_EQ(n.procNFe.cStat, 302); }},
      {"fake protocol inside the QR code's CDATA",
       [&] {
         return doc([](Partes& p) {
           // The CDATA holds text that looks like a protocol with cStat 100; the real protocol
           // after the NFe must still win.
           p.qrCode = E("infNFeSupl", E("qrCode", "<![CDATA[http://x/?p=1&q=2<protNFe><infProt><nProt>999</nProt>"
                                                  "<cStat>100</cStat></infProt></protNFe>]]>"));
           p.cStat = E("cStat", "302");
         });
       },
       [](const TNFe& n) {
         EXPECT_EQ(n.procNFe.cStat, 302);
         EXPECT_EQ(n.procNFe.nProt, "135160000000001");
         // The QR code keeps the CDATA text literally, including "&" and the tag-like text.
         EXPECT_EQ(n.infNFeSupl.qrCode.rfind("http://x/?p=1&q=2<protNFe>", 0), 0u) << n.infNFeSupl.qrCode;
       }},
      {"line break and blank inside tags",
       [&] { return doc([](Partes& p) { p.nNF = "<nNF\n>7</nNF>"; p.vNF = "<vNF >762.50</vNF >"; }); },
       [](const TNFe& n) {
         EXPECT_EQ(n.Ide.nNF, 7);
         EXPECT_EQ(n.Total.ICMSTot.vNF, Currency(762.50));
       }},
      {"comment inside a number", [&] { return doc([](Partes& p) { p.vNF = E("vNF", "194<!-- x -->66.30"); }); },
       [](const TNFe& n) { EXPECT_EQ(n.Total.ICMSTot.vNF, Currency(19466.30)); }},
      {"references decoded once", [&] { return doc([](Partes& p) { p.xNome = E("xNome", "A &amp;lt;b&amp;gt; &amp;#x0;"); }); },
       [](const TNFe& n) { EXPECT_EQ(n.Emit.xNome, "A &lt;b&gt; &#x0;"); }},
      {"character references and apos", [&] { return doc([](Partes& p) { p.xNome = E("xNome", "JOS&#201; D&apos;&#xC1;VILA"); }); },
       [](const TNFe& n) { EXPECT_EQ(n.Emit.xNome, "JOSÉ D'ÁVILA"); }},
      {"CDATA product name", [&] { return doc([](Partes& p) { p.xProd = E("xProd", "<![CDATA[A<B> & C]]>"); }); },
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Prod.xProd, "A<B> & C"); }},
      {"30,000 blanks in the infNFe start tag",
       [&] {
         return doc([](Partes& p) {
           // 30,000 blanks before the first attribute; the Id must still be read.
           p.abertura = "<infNFe" + std::string(30000, ' ') + "versao=\"3.10\" Id=\"NFe35160512345678000199550010000000071000000076\">";
         });
       },
       [](const TNFe& n) { EXPECT_EQ(n.infNFe.ID, "NFe35160512345678000199550010000000071000000076"); }},
      {"NF-e namespace with a prefix",
       [&] {
         std::string t = doc([](Partes&) {});
         std::string r;
         for (std::size_t i = 0; i < t.size(); ++i) {
           // Every "<" gets "n:" after it; for a closing tag i skips the original "/" so it is not
           // copied twice, e.g. "</mod>" becomes "</n:mod>".
           r += t[i];
           if (t[i] == '<') r += t[i + 1] == '/' ? (++i, "/n:") : "n:";
         }
         // The first default namespace declaration becomes the declaration of the n prefix, so the
         // prefixed names stay in the NF-e namespace.
         const std::size_t p = r.find(" xmlns=");
         return r.replace(p, 7, " xmlns:n=");
       },
       [](const TNFe& n) {
         EXPECT_EQ(n.Ide.modelo, 55);
         EXPECT_EQ(n.Total.ICMSTot.vNF, Currency(762.50));
         EXPECT_EQ(n.procNFe.cStat, 302);
       }},
      {"ISO-8859-1 document",
       [&] {
         // The declaration is put before the document so its bytes are read as ISO-8859-1.
         return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                doc([](Partes& p) { p.xNome = E("xNome", "JOS\xC9 A\xC7O"); });
       },
       [](const TNFe& n) { EXPECT_EQ(n.Emit.xNome, "JOSÉ AÇO"); }},
      {"prolog comment and DOCTYPE-like text inside a comment",
       [&] { return "<!-- <NFe><!DOCTYPE x> -->\r\n" + doc([](Partes&) {}); },
       [](const TNFe& n) { EXPECT_EQ(n.Ide.nNF, 7); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe nfe;
    TNFeR r(nfe);
    // Each text goes through the reader; it must not throw, and the case then checks the fields
    // read.
    r.Leitor.Arquivo = c.texto();
    ASSERT_NO_THROW(r.LerXml());
    c.conferir(nfe);
  }

  // Refused at the entry: nothing read.
  TNFe nfe;
  TNFeR r(nfe);
  // A DOCTYPE is refused at the entry with EDocumentoXml; nNF stays 0 and the text stays as given.
  r.Leitor.Arquivo = "<!DOCTYPE a [<!ENTITY x \"1\">]>" + doc([](Partes&) {});
  EXPECT_THROW(r.LerXml(), EDocumentoXml);
  EXPECT_EQ(nfe.Ide.nNF, 0);
  EXPECT_EQ(r.Leitor.Arquivo.Texto().rfind("<!DOCTYPE", 0), 0u) << "a refused text stays as given";

  // An infNFe that is only text (inside CDATA) has no Id attribute, whatever the text says.
  std::string escondido = doc([](Partes&) {});
  // "]]>" before the closing NFe tag and "<![CDATA[" before infNFe turn everything from infNFe
  // through the QR code into plain text inside NFe.
  escondido.insert(escondido.find("</NFe>"), "]]>");
  escondido.insert(escondido.find("<infNFe"), "<![CDATA[");
  TNFe texto;
  TNFeR rt(texto);
  rt.Leitor.Arquivo = escondido;
  try {
    rt.LerXml();
    ADD_FAILURE() << "read";
  } catch (const EOrvikNFeException& e) {
    // The reader then finds no infNFe element and stops on the missing Id, before filling nNF.
    EXPECT_STREQ(e.what(), "Não encontrei o atributo: Id");
  }
  EXPECT_EQ(texto.Ide.nNF, 0);
}

}  // namespace
}  // namespace orvik
