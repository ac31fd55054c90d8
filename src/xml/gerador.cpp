// TGerador: renders each field by its format, checks size and occurrence, raises
// alert lines and appends the element to one growing UTF-8 text. Used by every
// XML writer of the system.
#include "xml/gerador.h"

#include <charconv>
#include <cmath>

#include "fiscal/checks.h"
#include "fiscal/text.h"

namespace orvik {
namespace {

constexpr std::string_view kEol = "\r\n";

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t Utf8Length(std::string_view s) {
  // Counts every byte except the 10xxxxxx continuation bytes, so "ção" (5 bytes) has length 3;
  // VerificarCampo compares field sizes in these characters.
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool IsDecimal(TTipoCampo t) {
  return t == tcDe2 || t == tcDe3 || t == tcDe4 || t == tcDe6 || t == tcDe10;
}

// Decimal places of each decimal format; every non-decimal format gives 0, which AppendCurrency
// would treat as an integer rendering.
int Decimals(TTipoCampo t) {
  switch (t) {
    case tcDe2: return 2;
    case tcDe3: return 3;
    case tcDe4: return 4;
    case tcDe6: return 6;
    case tcDe10: return 10;
    default: return 0;
  }
}

void AppendUInt(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes only the last two digits of v, zero-padded: 7 gives "07" and 2024 gives "24"; Append4
// builds a year from two such pairs.
void Append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

void Append4(std::string& out, int v) {
  Append2(out, v / 100);
  Append2(out, v % 100);
}

// Left-pads out (from position start, after any sign) with zeros to width characters.
void PadZeros(std::string& out, std::size_t start, int width) {
  // The length counts a leading '-', so -7 padded to width 3 becomes "-07", with the zeros
  // inserted after the sign.
  const std::size_t len = out.size() - start;
  if (width <= 0 || len >= static_cast<std::size_t>(width)) return;
  const std::size_t at = (start < out.size() && out[start] == '-') ? start + 1 : start;
  out.insert(at, static_cast<std::size_t>(width) - len, '0');
}

// Whole-number text such as " -12 " to its value; false when it is not one.
bool ParseInteger(std::string_view text, std::int64_t& value) {
  // from_chars rejects a leading '+', so it is stripped first; trailing characters ("12a") or an
  // out-of-range value make the parse fail.
  text = TrimView(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::int64_t ValorInteiro(const TValorCampo& v) {
  switch (v.Tipo) {
    case TValorCampo::vtInteiro: return v.Inteiro;
    // Rounds half away from zero at the Currency scale: with a scale of 10000, raw 25000 gives q 2
    // and r 5000, so 3; raw -25000 gives -3.
    case TValorCampo::vtMoeda: {
      const std::int64_t raw = v.Moeda.Raw();
      const std::int64_t q = raw / Currency::kScale, r = raw % Currency::kScale;
      if (2 * (r < 0 ? -r : r) >= Currency::kScale) return q + (raw < 0 ? -1 : 1);
      return q;
    }
    case TValorCampo::vtReal:
    case TValorCampo::vtDataHora:
      // Values outside about ±9e18 or not finite give 0, so the conversion never leaves the int64
      // range; a plain number rounds with llround, a date-time truncates to whole days.
      if (!std::isfinite(v.Real) || std::fabs(v.Real) > 9.0e18) return 0;
      return v.Tipo == TValorCampo::vtReal ? std::llround(v.Real) : static_cast<std::int64_t>(v.Real);
    case TValorCampo::vtTexto: {
      std::int64_t n = 0;
      return ParseInteger(v.Texto, n) ? n : 0;
    }
  }
  return 0;
}

// Days of a date value; values outside years 1 to 9999 count as the zero date.
double ValorDias(const TValorCampo& v) {
  double d = 0.0;
  switch (v.Tipo) {
    case TValorCampo::vtDataHora:
    case TValorCampo::vtReal: d = v.Real; break;
    case TValorCampo::vtInteiro: d = static_cast<double>(v.Inteiro); break;
    case TValorCampo::vtMoeda: d = v.Moeda.ToDouble(); break;
    case TValorCampo::vtTexto: break;
  }
  // Text never counts as a date here; any out-of-range or non-finite number falls back to 0.0,
  // which FormatarDataHora reads as the zero date.
  return std::isfinite(d) && d > -693594.0 && d < 2958466.0 ? d : 0.0;
}

// Writes |raw| / 10000 with exactly `decimals` decimals, rounding half away from zero.
void AppendCurrency(std::string& out, std::int64_t raw, int decimals, char decimalChar, bool integerOnly) {
  const bool neg = raw < 0;
  // Negates in unsigned arithmetic, so even the most negative raw value has a magnitude.
  const std::uint64_t u = neg ? ~static_cast<std::uint64_t>(raw) + 1 : static_cast<std::uint64_t>(raw);
  std::uint64_t whole, frac = 0;
  int fracDigits = decimals < 4 ? decimals : 4;
  if (integerOnly) {
    whole = u / 10000;
    fracDigits = 0;
  } else if (decimals >= 4) {
    whole = u / 10000;
    frac = u % 10000;
  } else {
    std::uint64_t div = 1, scale = 1;
    for (int i = decimals; i < 4; ++i) div *= 10;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::uint64_t q = u / div;
    if ((u % div) * 2 >= div) ++q;
    whole = q / scale;
    frac = q % scale;
  }
  // The sign is written only when something nonzero is printed, so raw -40 at 2 decimals gives
  // "0.00" and not "-0.00".
  if (neg && (whole != 0 || frac != 0)) out += '-';
  AppendUInt(out, whole);
  if (integerOnly) return;
  out += decimalChar;
  char digits[4];
  for (int i = fracDigits - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  out.append(digits, static_cast<std::size_t>(fracDigits));
  // More than four decimals are padded with zeros beyond the four stored ones: raw 123456 at 6
  // decimals gives "12.345600".
  if (decimals > 4) out.append(static_cast<std::size_t>(decimals - 4), '0');
}

// True when FilterXmlText would return the text unchanged: printable ASCII
// without XML special characters, double blanks or outer blanks.
bool TextoJaLimpo(std::string_view s) {
  // prev starts as a non-blank so a first blank is not taken for a double blank; outer blanks are
  // checked after the loop.
  char prev = 'x';
  for (char c : s) {
    if (c < ' ' || c > '~' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
    if (c == ' ' && prev == ' ') return false;
    prev = c;
  }
  return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The next search starts after the inserted text, so a replacement that contains the searched
  // text is not replaced again.
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// A rendered field: its text (the value itself or the caller's buffer) and
// whether it counts as empty.
struct TCampoFormatado {
  std::string_view Conteudo;
  bool Vazio = false;
};

// tcStr, tcEsp: the value trimmed, viewed in place when it is text.
TCampoFormatado FormatarTexto(const TValorCampo& valor, std::string& buf) {
  // Conteudo points either into the caller's text or into buf, so buf must outlive the returned
  // value; wCampo keeps it alive until EmitirCampo.
  std::string_view conteudo;
  if (valor.Tipo == TValorCampo::vtTexto) {
    conteudo = TrimView(valor.Texto);
  } else {
    buf = valor.TextoSimples();
    conteudo = TrimView(buf);
  }
  return {conteudo, conteudo.empty()};
}

// tcInt: zero-padded to min digits; zero is empty in an optional field.
TCampoFormatado FormatarInteiro(const TValorCampo& valor, int min, int ocorrencias, std::string& buf) {
  // Required fields keep a zero as "0" (padded to min); only an optional zero is marked empty and
  // later omitted.
  const std::int64_t n = ValorInteiro(valor);
  AppendInt(buf, n);
  PadZeros(buf, 0, min);
  return {buf, n == 0 && ocorrencias == 0};
}

// tcDe2 ... tcDe10: Currency and integers exactly, other values through double;
// zero-padded to efMin characters, zero is empty in an optional field.
TCampoFormatado FormatarDecimal(TTipoCampo Tipo, const TValorCampo& valor, int efMin, int ocorrencias,
                                const TGeradorOpcoes& opcoes, std::string& buf) {
  const int casas = Decimals(Tipo);
  bool vazio = false;
  // Currency values and integers inside this bound are scaled to Currency raw units and printed
  // exactly by AppendCurrency; larger integers, text and reals go through double.
  if (valor.Tipo == TValorCampo::vtMoeda ||
      (valor.Tipo == TValorCampo::vtInteiro && valor.Inteiro > -922337203685477 &&
       valor.Inteiro < 922337203685477)) {
    const std::int64_t raw = valor.Tipo == TValorCampo::vtMoeda ? valor.Moeda.Raw()
                                                                : valor.Inteiro * Currency::kScale;
    vazio = raw == 0 && ocorrencias == 0;
    // With SuprimirDecimais, a whole value such as 5 prints as "5" with no separator.
    const bool inteiro = opcoes.SuprimirDecimais && raw % Currency::kScale == 0;
    AppendCurrency(buf, raw, casas, opcoes.DecimalChar, inteiro);
  } else {
    double d = 0.0;
    if (valor.Tipo == TValorCampo::vtTexto)
      d = TextToFloatDef(valor.Texto, 0.0);
    else if (valor.Tipo == TValorCampo::vtInteiro)
      d = static_cast<double>(valor.Inteiro);
    else
      d = valor.Real;
    if (!std::isfinite(d)) d = 0.0;
    vazio = d == 0.0 && ocorrencias == 0;
    const bool inteiro = opcoes.SuprimirDecimais && std::trunc(d) == d;
    buf = FloatToXmlText(d, opcoes.DecimalChar, DecimalMask(inteiro ? 0 : casas));
  }
  // Padding counts the separator and sign, e.g. "-5.00" with efMin 6 becomes "-05.00".
  PadZeros(buf, 0, efMin);
  return {buf, vazio};
}

// Date and time formats: the zero date is empty, and midnight in the time-only ones.
TCampoFormatado FormatarDataHora(TTipoCampo Tipo, const TValorCampo& valor, std::string& buf) {
  const DateTimeParts p = DateTime(ValorDias(valor)).Decode();
  // The zero date decodes as 1899-12-30, which ValorDias also yields for text and out-of-range
  // values.
  const bool dataZero = p.year == 1899 && p.month == 12 && p.day == 30;
  const bool meiaNoite = p.hour == 0 && p.minute == 0 && p.second == 0;
  bool vazio = false;
  switch (Tipo) {
    case tcDat:
      vazio = dataZero;
      Append4(buf, p.year), buf += '-', Append2(buf, p.month), buf += '-', Append2(buf, p.day);
      break;
    case tcDatHor:
      vazio = dataZero;
      Append4(buf, p.year), buf += '-', Append2(buf, p.month), buf += '-', Append2(buf, p.day);
      buf += 'T', Append2(buf, p.hour), buf += ':', Append2(buf, p.minute), buf += ':';
      Append2(buf, p.second);
      break;
    case tcHor:
      vazio = meiaNoite;
      Append2(buf, p.hour), buf += ':', Append2(buf, p.minute), buf += ':', Append2(buf, p.second);
      break;
    case tcDatCFe:
      vazio = dataZero;
      Append4(buf, p.year), Append2(buf, p.month), Append2(buf, p.day);
      break;
    case tcHorCFe:
      vazio = meiaNoite;
      Append2(buf, p.hour), Append2(buf, p.minute), Append2(buf, p.second);
      break;
    // Also reached by any non-date format, though FormatarCampo passes only the date formats here.
    default:  // tcDatVcto
      vazio = dataZero;
      Append2(buf, p.day), buf += '/', Append2(buf, p.month), buf += '/', Append4(buf, p.year);
      break;
  }
  return {buf, vazio};
}

// The field's value rendered by its format; min pads integers, efMin decimals.
TCampoFormatado FormatarCampo(TTipoCampo Tipo, const TValorCampo& valor, int min, int efMin, int ocorrencias,
                              const TGeradorOpcoes& opcoes, std::string& buf) {
  switch (Tipo) {
    case tcStr:
    case tcEsp:
      return FormatarTexto(valor, buf);
    case tcInt:
      return FormatarInteiro(valor, min, ocorrencias, buf);
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe10:
      return FormatarDecimal(Tipo, valor, efMin, ocorrencias, opcoes, buf);
    case tcDat:
    case tcDatHor:
    case tcHor:
    case tcDatCFe:
    case tcHorCFe:
    case tcDatVcto:
      return FormatarDataHora(Tipo, valor, buf);
  }
  // An enum value outside the listed formats renders as empty content that is not marked empty.
  return {};
}

}  // namespace

std::string TValorCampo::TextoSimples() const {
  switch (Tipo) {
    case vtTexto: return std::string(Texto);
    case vtInteiro: return std::to_string(Inteiro);
    case vtMoeda: return FloatToXmlText(Moeda, '.');
    case vtReal: return FloatToXmlText(Real, '.');
    case vtDataHora: return DateTimeText(DateTime(Real));
  }
  return {};
}

bool TagIniciaCom(std::string_view lista, std::string_view tag) {
  // Entries are split on '|' and empty ones are skipped, so "|det|prod|" matches "det nItem=\"1\""
  // and also "detExport", but not the closing "/det".
  while (!lista.empty()) {
    const std::size_t bar = lista.find('|');
    const std::string_view entry = lista.substr(0, bar);
    if (!entry.empty() && tag.starts_with(entry)) return true;
    if (bar == std::string_view::npos) break;
    lista.remove_prefix(bar + 1);
  }
  return false;
}

void TGerador::Indentar() {
  if (!Opcoes.IdentarXML) return;
  const int n = Opcoes.TamanhoIdentacao * Opcoes.NivelIdentacao;
  if (n > 0) ArquivoFormatoXML.append(static_cast<std::size_t>(n), ' ');
}

void TGerador::FimDeLinha() {
  if (Opcoes.IdentarXML) ArquivoFormatoXML.append(kEol);
}

void TGerador::wGrupo(std::string_view TAG, std::string_view ID, bool Identar) {
  const bool fechando = TAG.starts_with('/');
  // Groups matched by IgnorarTagNivel are left out of the path used by %TAGNIVEL% in alerts.
  if (!TagIniciaCom(IgnorarTagNivel, TAG)) {
    if (!fechando) {
      // An element closed in its own start tag ("Transform .../") opens nothing.
      if (!TAG.ends_with('/')) {
        TagNivel += '<';
        TagNivel += TAG;
        TagNivel += '>';
      }
    } else {
      // Cut the path at the last open group of that name, with or without attributes.
      const std::string_view nome = TrimView(TAG.substr(1));
      // Scans backwards from the end so the innermost open group of that name is cut along with
      // every group after it; if none matches, TagNivel stays as it is.
      std::size_t pos = TagNivel.size();
      while (pos > 0 && (pos = TagNivel.rfind('<', pos - 1)) != std::string::npos) {
        const std::string_view resto = std::string_view(TagNivel).substr(pos + 1);
        // The name must be followed by '>' or a blank, so "/det" cuts "<det nItem=\"1\">" but not
        // "<detExport>".
        if (resto.starts_with(nome) && resto.size() > nome.size() &&
            (resto[nome.size()] == '>' || resto[nome.size()] == ' ')) {
          TagNivel.resize(pos);
          break;
        }
        if (pos == 0) break;
      }
    }
  }

  if (Identar) {
    // The level drops before the tag is written, so a closing tag lines up with its opening tag; a
    // group in IgnorarTagIdentacao is written one level further out.
    if (fechando) --Opcoes.NivelIdentacao;
    if (TagIniciaCom(IgnorarTagIdentacao, TAG)) --Opcoes.NivelIdentacao;
  }
  Indentar();
  ArquivoFormatoXML += '<';
  ArquivoFormatoXML += TAG;
  ArquivoFormatoXML += '>';
  FimDeLinha();
  if (Identar && !fechando) ++Opcoes.NivelIdentacao;

  // Only ASCII letters are upper-cased; other bytes are kept.
  IDNivel.assign(ID);
  for (char& c : IDNivel)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void TGerador::wCampo(TTipoCampo Tipo, std::string_view ID, std::string_view TAG, int min, int max,
                      int ocorrencias, const TValorCampo& valor, std::string_view Descricao,
                      bool ParseTextoXML, std::string_view Atributo) {
  ID = TrimView(ID);
  TAG = TrimView(TAG);
  Atributo = TrimView(Atributo);

  // A decimal's size counts its separator unless decimals may be left out.
  int efMin = min, efMax = max;
  // The separator counts toward size unless decimals may be suppressed: a tcDe2 field with min 1
  // and max 15 is checked against 2 and 16 characters.
  if (IsDecimal(Tipo) && !Opcoes.SuprimirDecimais) {
    ++efMin;
    ++efMax;
  }
  std::string buf;  // the rendered value, when it is not the text itself
  // buf holds the rendered text for every format but plain text, and campo.Conteudo may point into
  // it.
  const TCampoFormatado campo = FormatarCampo(Tipo, valor, min, efMin, ocorrencias, Opcoes, buf);

  VerificarCampo(Tipo, ID, TAG, Descricao, efMin, efMax, ocorrencias, campo.Conteudo, campo.Vazio, valor);
  // In validate-only mode every check and alert still runs, but no field element is appended.
  if (Opcoes.SomenteValidar) return;
  // An empty optional field is left out entirely; an empty required field is still written as an
  // empty element.
  if (campo.Vazio && ocorrencias != 1) return;
  EmitirCampo(TAG, Atributo, campo.Conteudo, campo.Vazio, ParseTextoXML);
}

void TGerador::VerificarCampo(TTipoCampo Tipo, std::string_view ID, std::string_view TAG,
                              std::string_view Descricao, int efMin, int efMax, int ocorrencias,
                              std::string_view conteudo, bool vazio, const TValorCampo& valor) {
  // tcEsp content must be numeric text; the alert does not stop the field from being written.
  if (Tipo == tcEsp && !IsNumber(conteudo)) wAlerta(ID, TAG, Descricao, kMsgConteudoInvalido);

  const std::size_t tamanho = Utf8Length(conteudo);
  std::string_view msg;
  // The too-short check skips lengths 0 and 1, so with efMin 3 "12" is flagged but "1" is not; the
  // too-long check runs afterwards and its message replaces either earlier one.
  if (ocorrencias == 1 && vazio && efMin > 0)
    msg = kMsgNenhumValor;
  else if (tamanho < static_cast<std::size_t>(efMin < 0 ? 0 : efMin) && tamanho > 1)
    msg = kMsgTamanhoMenor;
  if (efMax >= 0 && tamanho > static_cast<std::size_t>(efMax)) msg = kMsgTamanhoMaior;
  if (msg.empty()) return;
  // The offending value is shown in brackets only when the field has content.
  if (msg != kMsgNenhumValor && !vazio)
    wAlerta(ID, TAG, Descricao, std::string(msg) + " [" + valor.TextoSimples() + "]");
  else
    wAlerta(ID, TAG, Descricao, msg);
}

void TGerador::EmitirCampo(std::string_view TAG, std::string_view Atributo, std::string_view conteudo,
                           bool vazio, bool ParseTextoXML) {
  std::string& out = ArquivoFormatoXML;
  Indentar();
  out += '<';
  out += TAG;
  if (!Atributo.empty()) {
    out += ' ';
    out += Atributo;
  }
  if (vazio) {
    if (Opcoes.TagVaziaNoFormatoResumido) {
      out += "/>";
    } else {
      out += "></";
      out += TAG;
      out += '>';
    }
  } else {
    out += '>';
    // Filtering is skipped when the caller passes content that must stay as written, or when the
    // text already has nothing FilterXmlText would change.
    if (!ParseTextoXML || TextoJaLimpo(conteudo))
      out += conteudo;
    else
      out += FilterXmlText(Opcoes.RetirarEspacos, conteudo, Opcoes.RetirarAcentos);
    out += "</";
    out += TAG;
    out += '>';
  }
  FimDeLinha();
}

void TGerador::wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF,
                             bool obrigatorio, bool PreencheZeros) {
  std::string digitos = CNPJCharacters(TrimView(CNPJCPF));
  const bool letras = HasLetters(digitos);
  const std::size_t n = digitos.size();
  const int ocorrencias = obrigatorio ? 1 : 0;
  // Up to 11 characters without letters is a CPF: 10 digits get one leading zero; anything longer,
  // or with letters, is a CNPJ.
  if (!letras && n >= 1 && n <= 11) {
    if (PreencheZeros && n != 11) digitos.insert(0, 11 - n, '0');
    wCampo(tcStr, ID2, "CPF", 0, 11, ocorrencias, digitos);
    if (!IsValidCPF(digitos)) wAlerta(ID2, "CPF", "CPF", kMsgConteudoInvalido);
  } else {
    // An empty optional CNPJ is not padded, so it stays empty and wCampo omits it; a required one
    // becomes 14 zeros, and a longer value is cut to 14 characters.
    if (PreencheZeros && n != 14 && (obrigatorio || n > 0)) {
      if (n < 14)
        digitos.insert(0, 14 - n, '0');
      else
        digitos.resize(14);
    }
    wCampo(tcStr, ID1, "CNPJ", 0, 14, ocorrencias, digitos);
    if (letras && !CNPJAlfanumerico)
      wAlerta(ID1, "CNPJ", "CNPJ", kMsgCNPJAlfanumerico);
    else if (!digitos.empty() && !IsValidCNPJ(digitos))
      wAlerta(ID1, "CNPJ", "CNPJ", kMsgConteudoInvalido);
  }
  const std::size_t final = digitos.size();
  // Only reachable when PreencheZeros is false; the alert's ID joins both IDs with '-'.
  if (final != 0 && final != 11 && final != 14) {
    std::string id(ID1);
    id += '-';
    id += ID2;
    wAlerta(id, "CNPJ-CPF", "CNPJ/CPF", kMsgConteudoInvalido);
  }
}

void TGerador::wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao,
                       std::string_view Alerta) {
  if (TrimView(Alerta).empty()) return;
  // Placeholders are replaced in this order, so text put in by an earlier placeholder is also
  // searched by the later ones.
  std::string s = Opcoes.FormatoAlerta;
  ReplaceAll(s, "%TAGNIVEL%", TagNivel);
  ReplaceAll(s, "%TAG%", TAG);
  ReplaceAll(s, "%ID%", ID);
  ReplaceAll(s, "%MSG%", Alerta);
  ReplaceAll(s, "%DESCRICAO%", TrimView(Descricao));
  ListaDeAlertas.push_back(std::move(s));
}

std::string TGerador::AlertasTexto() const {
  std::string s;
  for (std::size_t i = 0; i < ListaDeAlertas.size(); ++i) {
    // CR LF goes between lines only, whatever IdentarXML says.
    if (i > 0) s += kEol;
    s += ListaDeAlertas[i];
  }
  return s;
}

}  // namespace orvik
