// Digit filters, trimming and case, number texts under a comma-decimal locale,
// XML escaping and filtering, accent removal, declaration handling and date texts.
#include "fiscal/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "model/errors.h"

namespace orvik {
namespace {

// Brazilian separators: "," decimal, "." thousands.
struct CommaDecimal : std::numpunct<char> {
  // These overrides make any stream that uses the global locale write 1234.5 as "1.234,5". The
  // probe in the float test checks this before the test relies on the locale being in force.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // A grouping of "\3" puts a separator after every three digits, which gives the thousands dot.
  std::string do_grouping() const override { return "\3"; }
};

// Runs the test under comma-decimal C++ and (when installed) C locales.
class CommaLocaleTest : public ::testing::Test {
 protected:
  // SetUp changes the C++ global locale first and the C LC_NUMERIC second, saving each one, and
  // TearDown restores them in reverse order. The C change is best effort: each name is tried until
  // setlocale accepts one, and if none is installed the C locale stays as it was.
  void SetUp() override {
    savedGlobal_ = std::locale();
    // The locale takes ownership of the facet pointer, so this new needs no matching delete.
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Passing nullptr only queries the locale. The result is copied into a std::string because a
    // later setlocale call may overwrite the buffer it points to.
    savedC_ = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"pt_BR.UTF-8", "pt_BR.utf8", "pt_BR", "de_DE.UTF-8", "de_DE.utf8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, savedC_.c_str());
    std::locale::global(savedGlobal_);
  }

 private:
  std::locale savedGlobal_;
  std::string savedC_;
};

// OnlyDigits keeps ASCII digits only, so "ª" and accented bytes vanish. ZeroPaddedInt cuts a
// number that is too long down to its leading digits, while ZeroPadRight keeps the trailing ones
// and leaves a negative number as it is. DecimalMask treats a negative count like zero.
TEST(TextTest, DigitsAndPadding) {
  EXPECT_EQ(OnlyDigits("11.111.111/1111-11"), "11111111111111");
  EXPECT_EQ(OnlyDigits("São 1ª 2"), "12");
  EXPECT_EQ(OnlyDigits("47.11-3/01 a"), "4711301");
  EXPECT_EQ(OnlyDigits("sem dígitos"), "");
  EXPECT_FALSE(IsNumber(""));
  EXPECT_FALSE(IsNumber("12a"));
  EXPECT_TRUE(IsNumber("0012"));
  EXPECT_EQ(ZeroPaddedInt(7, 3), "007");
  EXPECT_EQ(ZeroPaddedInt(123456, 4), "1234");
  EXPECT_EQ(ZeroPadRight(123456, 4), "3456");
  EXPECT_EQ(ZeroPadRight(-1, 2), "-1");
  EXPECT_EQ(PadLeftCut("ab", 4, '*'), "**ab");
  EXPECT_EQ(DecimalMask(0), "0");
  EXPECT_EQ(DecimalMask(-1), "0");
  EXPECT_EQ(DecimalMask(2), "0.00");
  // With true, AdjustStreetNumber trims and left-pads an all-digit number to three places but
  // leaves text such as "S/N" alone. With false it only trims.
  EXPECT_EQ(AdjustStreetNumber(true, " 5 "), "005");
  EXPECT_EQ(AdjustStreetNumber(true, "12"), "012");
  EXPECT_EQ(AdjustStreetNumber(true, "123"), "123");
  EXPECT_EQ(AdjustStreetNumber(true, "S/N"), "S/N");
  EXPECT_EQ(AdjustStreetNumber(false, " 5"), "5");
}

// The mask decides the output. A 0 forces a digit, a leading # drops the zero before the point,
// and trailing # digits are dropped when zero. A comma in the mask puts no separators in the text.
// An empty mask gives the shortest form, which switches to E notation for 1e20 and 0.00001 but not
// for 0.0001.
TEST_F(CommaLocaleTest, FloatToXmlTextIgnoresTheLocale) {
  std::ostringstream probe;
  probe << 1234.5;
  ASSERT_EQ(probe.str(), "1.234,5");  // the locale in force writes a comma
  struct Case {
    double value;
    const char* mask;
    const char* expected;
  };
  // Rounding is half away from zero on the decimal value as written, so 0.125 gives 0.13 and 9.999
  // carries over to 10.00. A negative value that rounds to zero is printed without a sign.
  const Case cases[] = {
      {12.5, "0.00", "12.50"},
      {1234567.891, "0.00", "1234567.89"},
      {1234567.891, "#,##0.00", "1234567.89"},
      {2.675, "0.00", "2.68"},     // stored as 2.67499999...
      {1.005, "0.00", "1.01"},     // stored as 1.00499999...
      {0.125, "0.00", "0.13"},     // exact tie, away from zero
      {-0.125, "0.00", "-0.13"},
      {-0.001, "0.00", "0.00"},    // no negative zero
      {3.0 * 1.15, "0.0", "3.5"},  // 3.4499999999999997
      {0.5, "0", "1"},
      {2.5, "0", "3"},
      {9.999, "0.00", "10.00"},
      {0.5, "#.00", ".50"},
      {0.5, "#0.00", "0.50"},
      {1.5, "0.##", "1.5"},
      {1.0, "0.##", "1"},
      {1.23456789012, "0.0000000000", "1.2345678901"},
      {12.5, "", "12.5"},
      {100.0, "", "100"},
      {1e20, "", "1E20"},
      {0.00001, "", "1E-5"},
      {0.0001, "", "0.0001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToXmlText(c.value, '.', c.mask), c.expected) << c.value << " " << c.mask;
  // The second argument chooses the decimal separator written, whatever the locale says.
  EXPECT_EQ(FloatToXmlText(12.5, ',', "0.00"), "12,50");
}

// Currency raw values carry four decimal places, as 125000 printing as 12.5000 shows. So raw 26750
// is 2.6750 and rounds to 2.68, while 26749 gives 2.67. Both int64 extremes must format without
// overflow, and INT64_MAX rounds its last kept digit up to ...77.58.
TEST_F(CommaLocaleTest, CurrencyIsFormattedFromItsExactValue) {
  struct Case {
    std::int64_t raw;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {26750, "0.00", "2.68"},
      {26749, "0.00", "2.67"},
      {-26750, "0.00", "-2.68"},
      {-49, "0.00", "0.00"},
      {125000, "0.0000", "12.5000"},
      {125000, "0.0000000000", "12.5000000000"},
      {INT64_MAX, "0.00", "922337203685477.58"},
      {INT64_MIN, "0.0000", "-922337203685477.5808"},
      {125000, "", "12.5"},
      {0, "", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToXmlText(Currency::FromRaw(c.raw), '.', c.mask), c.expected) << c.raw << " " << c.mask;
}

// TextToFloat accepts either a comma or a dot as the decimal mark, with blanks around the number
// and an optional sign. It throws EConvertError on thousands separators, inner blanks, nan, inf
// and a doubled sign. TextToFloatDef returns the default instead of throwing, also for blank text.
TEST_F(CommaLocaleTest, TextToFloat) {
  EXPECT_DOUBLE_EQ(TextToFloat(" 1,5 "), 1.5);
  EXPECT_DOUBLE_EQ(TextToFloat(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(TextToFloat("-2"), -2.0);
  EXPECT_DOUBLE_EQ(TextToFloat("+.25"), 0.25);
  for (const char* bad : {"1.234,5", "", "abc", "1,5x", "nan", "inf", "1 5", "--1"})
    EXPECT_THROW(TextToFloat(bad), EConvertError) << bad;
  EXPECT_DOUBLE_EQ(TextToFloatDef("1.234,5", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(TextToFloatDef("  ", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(TextToFloatDef("3,25", 7.0), 3.25);
}

// Parsing is exact to four decimals, and later digits round half away from zero. So "0.00005"
// becomes raw 1 and "-0.00005" becomes -1, while "1.23454999" stays at 12345.
TEST(TextTest, TextToCurrencyIsExact) {
  struct Case {
    const char* text;
    std::int64_t raw;
  };
  const Case good[] = {
      {"12.3456", 123456},
      {"-1,5", -15000},
      {"+.25", 2500},
      {"7.", 70000},
      {"0.00005", 1},  // the fifth decimal rounds half away from zero
      {"-0.00005", -1},
      {"1.23454999", 12345},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5807", -INT64_MAX},
  };
  for (const auto& c : good) {
    Currency value;
    EXPECT_TRUE(TextToCurrency(c.text, value)) << c.text;
    EXPECT_EQ(value.Raw(), c.raw) << c.text;
  }
  // Blanks are the caller's to trim; a value that does not fit is refused,
  // also where a 64-bit product of the whole part would wrap around.
  for (const char* bad : {"", "-", ".", "1.2.3", " 1", "1 ", "1e5", "1.234,5", "922337203685477.5808",
                          "922337203685477.58075", "1844674407370956", "99999999999999999999"}) {
    // Presetting raw 42 shows that a refused text leaves the output untouched. For
    // "1844674407370956", the whole part times 10000 is 18446744073709560000, just above 2^64 =
    // 18446744073709551616. A wrapped product would therefore look like a small valid value.
    Currency value = Currency::FromRaw(42);
    EXPECT_FALSE(TextToCurrency(bad, value)) << bad;
    EXPECT_EQ(value.Raw(), 42) << bad;
  }
}

// TrimText strips control characters as well as blanks at both ends, as the \x01 and \x0b show.
// The case helpers change only ASCII letters.
TEST(TextTest, TrimAndAsciiCase) {
  EXPECT_EQ(TrimText(" \t\x01" "ab c\r\n\x0b"), "ab c");
  EXPECT_EQ(TrimText(" \r\n"), "");
  EXPECT_EQ(AsciiLower("ÁbC-1 Ç"), "Ábc-1 Ç");  // UTF-8 letters stay as they are
  EXPECT_EQ(AsciiUpper("ãbc-1 ç"), "ãBC-1 ç");
}

// The result is 0 when the two values differ by no more than the tolerance; otherwise it is the
// sign of the first minus the second.
TEST(TextTest, CompareWithTolerance) {
  EXPECT_EQ(CompareWithTolerance(10.005, 10.0, 0.01), 0);
  EXPECT_EQ(CompareWithTolerance(9.9, 10.0, 0.01), -1);
  EXPECT_EQ(CompareWithTolerance(10.1, 10.0, 0.01), 1);
  EXPECT_EQ(CompareWithTolerance(10.01, 10.0, 0.01), 0);  // 0.0099999... rounds to 0.01
}

// With false, XmlEntities escapes the five XML characters, writing the apostrophe as &#39;. With
// true it decodes them, and the third argument makes no difference for these entities.
TEST(TextTest, EscapingRoundTrips) {
  const std::string plain = "a&b<c\"d\"e>f'g";
  const std::string escaped = XmlEntities(plain, false);
  EXPECT_EQ(escaped, "a&amp;b&lt;c&quot;d&quot;e&gt;f&#39;g");
  EXPECT_EQ(XmlEntities(escaped, true, true), plain);
  EXPECT_EQ(XmlEntities(escaped, true, false), plain);
  // A doubly escaped less-than sign ends as a plain one.
  EXPECT_EQ(XmlEntities("&amp;lt;nfeProc&amp;gt;", true), "<nfeProc>");
  // Named letters become UTF-8 once; text already in UTF-8 is left alone.
  EXPECT_EQ(XmlEntities("S&atilde;o Jo&atilde;o &Ccedil;&apos;", true, true), "São João Ç'");
  EXPECT_EQ(XmlEntities("Ação", true, true), "Ação");
}

TEST(TextTest, QuotedValueFromOutsideIsPrintableAndShort) {
  const struct {
    std::string valor, esperado;
  } casos[] = {{"../fora", "\"../fora\""},
               {"a\r\nb\x1B[2J", "\"a??b?[2J\""},
               {"São", "\"S??o\""},
               {std::string(61, 'x'), "\"" + std::string(60, 'x') + "...\""},
               {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""}};
  for (const auto& c : casos) EXPECT_EQ(Citado(c.valor), c.esperado) << c.valor;
}

// UnescapeXml trims the blanks around the text and decodes one level only, so &amp;amp; becomes
// &amp;. Hexadecimal references are written out as UTF-8. A bad hex digit or a surrogate code
// point throws EConvertError.
TEST(TextTest, UnescapeXml) {
  EXPECT_EQ(UnescapeXml("  &lt;a&gt; &amp;amp; &quot;x&quot; &#39; "), "<a> &amp; \"x\" '");
  EXPECT_EQ(UnescapeXml("&#x41;B&#x41;"), "ABA");
  EXPECT_EQ(UnescapeXml("Jo&#xE3;o"), "João");
  EXPECT_EQ(UnescapeXml("Jo&#x00E3;o &#x20AC;"), "João €");
  EXPECT_EQ(UnescapeXml("x&#x41"), "xA");  // reference running to the end of the text
  EXPECT_THROW(UnescapeXml("&#xZZ;"), EConvertError);
  EXPECT_THROW(UnescapeXml("&#xD800;"), EConvertError);
}

// With the first argument true, runs of blanks collapse to one and line breaks become ";". With
// false, inner blanks stay. The third argument true removes accents. All three cases escape & and
// < > in the result.
TEST(TextTest, FilterAndAccents) {
  EXPECT_EQ(FilterXmlText(true, "  Rua  São   João\r\nfundos ", true, true), "Rua Sao Joao;fundos");
  EXPECT_EQ(FilterXmlText(false, " a  <b> ", false, true), "a  &lt;b&gt;");
  EXPECT_EQ(FilterXmlText(true, "Fábrica & Cia", false, true), "Fábrica &amp; Cia");
  // Accented letters map to their base letters, and º maps to a blank, which is why "Nº 5" has two
  // spaces. Tabs become blanks, while CR, LF and backspace are kept.
  EXPECT_EQ(RemoveAccents("Ação Nº 5"), "Acao N  5");
  EXPECT_EQ(RemoveAccents("ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜ àáâãäçèéêëìíîïñòóôõöùúûü"),
            "AAAAACEEEEIIIINOOOOOUUUU aaaaaceeeeiiiinooooouuuu");
  EXPECT_EQ(RemoveAccents("a\tb\r\nc\bd"), "a b\r\nc\bd");
  EXPECT_EQ(RemoveAccents("€ ½ Ÿ"), "     ");     // in Windows-1252: blanks
  EXPECT_EQ(RemoveAccents("ā 漢 😀"), "? ? ?");  // outside it: question marks
  EXPECT_EQ(RemoveAccents("x\xC3y"), "x?y");      // broken UTF-8
}

TEST(TextTest, LineBreaksAndMarkers) {
  // CR LF counts as a single break. Text that is blank once trimmed comes back unchanged, breaks
  // included.
  EXPECT_EQ(ReplaceLineBreaks("a\rb\nc\r\nd", ";"), "a;b;c;d");
  EXPECT_EQ(ReplaceLineBreaks("a\rb\nc\r\nd", "\n"), "a\nb\nc\nd");
  EXPECT_EQ(ReplaceLineBreaks(" \r\n ", ";"), " \r\n ");
  // TextBetween returns the text between the opening marker and its closing marker. It returns
  // empty text when either marker is missing, and the match is case-sensitive.
  EXPECT_EQ(TextBetween("<a><b>x</b></a>", "<b>", "</b>"), "x");
  EXPECT_EQ(TextBetween("<a>", "<b>", "</b>"), "");
  EXPECT_EQ(TextBetween("<b>x", "<b>", "</b>"), "");
  EXPECT_EQ(TextBetween("<B>x</B>", "<b>", "</b>"), "");
}

TEST(TextTest, XmlDeclarationHandling) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The encoding name matches case-insensitively. With false as the second argument, a declaration
  // written with single quotes is not recognised.
  EXPECT_TRUE(XmlIsUTF8("<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"));
  EXPECT_TRUE(XmlIsUTF8("<?xml version='1.0' encoding='UTF-8'?><a/>"));
  EXPECT_FALSE(XmlIsUTF8("<?xml version='1.0' encoding='UTF-8'?><a/>", false));
  EXPECT_TRUE(XmlIsUTF8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false));
  EXPECT_FALSE(XmlIsUTF8("<a/>"));
  EXPECT_FALSE(XmlIsUTF8(std::string(60, ' ') + decl));  // only the first 50 characters count

  // The declaration is added once; the UTF-8 text is never re-encoded.
  const std::string converted = ConvertXmlToUTF8("<a>São</a>");
  EXPECT_EQ(converted, decl + "<a>São</a>");
  EXPECT_EQ(ConvertXmlToUTF8(converted), converted);
  EXPECT_EQ(ConvertXmlToUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>São</a>"), decl + "<a>São</a>");
  // A UTF-8 byte-order mark is dropped before the declaration is added.
  EXPECT_EQ(ConvertXmlToUTF8("\xEF\xBB\xBF<a/>"), decl + "<a/>");

  // ConvertXmlToNative removes the declaration and leaves the text bytes as they are.
  EXPECT_EQ(ConvertXmlToNative(converted), "<a>São</a>");
  EXPECT_EQ(ConvertXmlToNative("<a>São</a>"), "<a>São</a>");
  // XmlDeclaration finds the declaration anywhere in the text but needs its closing "?>".
  // RemoveXmlDeclaration leaves text that has no declaration unchanged.
  EXPECT_EQ(XmlDeclaration("x<?xml v?>y"), "<?xml v?>");
  EXPECT_EQ(XmlDeclaration("<?xml v"), "");
  EXPECT_EQ(RemoveXmlDeclaration("<?xml v?><a/>"), "<a/>");
  EXPECT_EQ(RemoveXmlDeclaration("<a/>"), "<a/>");
}

TEST(TextTest, SmallHelpers) {
  // Two upper-case digits are written per byte. The string is built with an explicit length of 4
  // so that the leading zero byte is kept.
  EXPECT_EQ(BytesToHex(std::string("\x00\x1f\xab\xff", 4)), "001FABFF");
  // WithTrailingBackslash trims the path and appends "/" only when it ends in neither separator.
  // Blank input gives empty text.
  EXPECT_EQ(WithTrailingBackslash(" /tmp/out "), "/tmp/out/");
  EXPECT_EQ(WithTrailingBackslash("/tmp/out/"), "/tmp/out/");
  EXPECT_EQ(WithTrailingBackslash("C:\\out\\"), "C:\\out\\");
  EXPECT_EQ(WithTrailingBackslash("  "), "");
}

// Encode takes milliseconds last, which zzz prints as 042. In DateTimeText the letter n means
// minutes, single letters drop leading zeros, and quoted text is copied as it is.
TEST(TextTest, DateTexts) {
  const DateTime t = DateTime::Encode(2016, 9, 2, 7, 5, 9, 42);
  EXPECT_EQ(DateTimeToXml(t), "2016-09-02T07:05:09");
  EXPECT_EQ(DateTimeText(t), "02/09/2016 07:05:09");
  EXPECT_EQ(DateTimeText(t, "yyyy-mm-dd hh:mm"), "2016-09-02 07:05");
  EXPECT_EQ(DateTimeText(t, "d/m/yy h:n:s.zzz"), "2/9/16 7:5:9.042");
  EXPECT_EQ(DateTimeText(t, "dd 'de' mm"), "02 de 09");
}

}  // namespace
}  // namespace orvik
