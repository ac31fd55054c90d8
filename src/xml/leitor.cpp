// TLeitor: a plain text scanner over an XML document that extracts elements by
// name and converts field values. Used by the NF-e reader and the return parsers.
#include "xml/leitor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>

#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "xml/arvore_xml.h"
#include "xml/documento_xml.h"

namespace orvik {
namespace {

constexpr auto npos = std::string_view::npos;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Position of prefix + name + suffix in text from `from`, the name compared
// ignoring ASCII case; prefix and suffix are matched exactly.
std::size_t FindTagCI(std::string_view text, std::string_view prefix, std::string_view name,
                      std::string_view suffix, std::size_t from = 0) {
  const std::size_t len = prefix.size() + name.size() + suffix.size();
  while (from < text.size()) {
    const std::size_t p = text.find(prefix, from);
    if (p == npos || text.size() - p < len) return npos;
    if (SameCodeText(text.substr(p + prefix.size(), name.size()), name) &&
        text.substr(p + prefix.size() + name.size(), suffix.size()) == suffix)
      return p;
    from = p + 1;
  }
  return npos;
}

// First end tag "</" + name followed by ">" or ":" at or after from; npos when none.
std::size_t FindEnd(std::string_view text, std::string_view name, std::size_t from = 0) {
  std::string needle = "</";
  needle += name;
  while (true) {
    const std::size_t p = text.find(needle, from);
    if (p == npos) return npos;
    const std::size_t after = p + needle.size();
    if (after < text.size() && (text[after] == '>' || text[after] == ':')) return p;
    from = p + 1;
  }
}

bool ParseDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Fields at the given positions (npos: not present, taken as 0).
DateTime ParseDate(std::string_view t, std::size_t py, std::size_t pm, std::size_t pd, std::size_t ph,
                   std::size_t pn, std::size_t ps) {
  int y = 1899, m = 12, d = 30, h = 0, n = 0, s = 0;
  if (py != npos && (!ParseDigits(t, py, 4, y) || !ParseDigits(t, pm, 2, m) || !ParseDigits(t, pd, 2, d)))
    return DateTime();
  // Missing time parts count as 0; present but malformed ones make the value 0.
  if (ph != npos && ph < t.size()) {
    if (!ParseDigits(t, ph, 2, h)) return DateTime();
    if (pn < t.size() && !ParseDigits(t, pn, 2, n)) return DateTime();
    if (ps < t.size() && !ParseDigits(t, ps, 2, s)) return DateTime();
  }
  DateTime out;
  return DateTime::TryEncode(y, m, d, h, n, s, 0, out) ? out : DateTime();
}

// The conversions of Converter, one per result.
std::string TextoStr(std::string_view valor) {
  return valor.find('&') == npos ? std::string(valor) : std::string(TrimView(DecodificarTextoXml(valor)));
}

// The digits of valor as one number (0 when none or beyond the type), negative when valor
// starts with "-".
std::int64_t InteiroDe(std::string_view valor) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t n = 0;
  for (char c : valor) {
    if (c < '0' || c > '9') continue;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - d) / 10) return 0;
    n = n * 10 + d;
  }
  const auto i = static_cast<std::int64_t>(n);
  return !valor.empty() && valor[0] == '-' ? -i : i;
}

double RealDe(std::string_view valor) {
  if (valor.empty()) return 0.0;
  const double r = TextToFloatDef(valor, 0.0);
  return std::isfinite(r) ? r : 0.0;
}

// A decimal that is no plain decimal text, from its double.
Currency MoedaDeReal(double real) { return std::fabs(real) < 9.0e14 ? Currency(real) : Currency(); }

// Exact from the text when it is a plain decimal.
Currency MoedaDe(std::string_view valor) {
  if (valor.empty()) return Currency();
  Currency m;
  return TextToCurrency(valor, m) ? m : MoedaDeReal(RealDe(valor));
}

bool EhDecimal(TTipoCampo tipo) {
  return tipo == tcDe2 || tipo == tcDe3 || tipo == tcDe4 || tipo == tcDe6 || tipo == tcDe10;
}

bool EhData(TTipoCampo tipo) {
  return tipo == tcDat || tipo == tcDatHor || tipo == tcHor || tipo == tcDatCFe || tipo == tcHorCFe ||
         tipo == tcDatVcto;
}

DateTime DataDe(TTipoCampo Tipo, std::string_view valor) {
  if (valor.empty()) return DateTime();
  switch (Tipo) {
    case tcDat: return ParseDate(valor, 0, 5, 8, npos, npos, npos);
    case tcDatHor: return ParseDate(valor, 0, 5, 8, 11, 14, 17);
    case tcHor: return ParseDate(valor, npos, npos, npos, 0, 3, 6);
    case tcDatCFe: return ParseDate(valor, 0, 4, 6, npos, npos, npos);
    case tcHorCFe: return ParseDate(valor, npos, npos, npos, 0, 2, 4);
    default: return ParseDate(valor, 6, 3, 0, npos, npos, npos);
  }
}

TValorLido Converter(TTipoCampo Tipo, std::string_view TAG, std::string_view valor) {
  TValorLido v;
  v.Tipo = Tipo;
  if (Tipo == tcStr) {
    v.Texto = TextoStr(valor);
  } else if (Tipo == tcEsp) {
    v.Texto.assign(valor);
  } else if (Tipo == tcInt) {
    v.Texto.assign(valor);
    const std::int64_t n = InteiroDe(valor);
    v.Inteiro = n;
    v.Real = static_cast<double>(n);
    if (n > -922337203685477 && n < 922337203685477) v.Moeda = Currency::FromUnits(n);
  } else if (EhDecimal(Tipo)) {
    v.Texto.assign(valor);
    v.Real = RealDe(valor);
    if (!TextToCurrency(valor, v.Moeda)) v.Moeda = MoedaDeReal(v.Real);
    v.Inteiro = std::fabs(v.Real) < 9.0e18 ? static_cast<std::int64_t>(v.Real) : 0;
  } else if (EhData(Tipo)) {
    v.Texto.assign(valor);
    v.DataHora = DataDe(Tipo, valor);
    v.Real = v.DataHora.Value();
  } else {
    throw EOrvikDFeException("Tag <" + std::string(TAG) + "> com conteúdo inválido. " + std::string(valor));
  }
  return v;
}

// Start of attribute name attr in text from `from`: a whole name (after a
// blank or "<") followed by "=" (unless attr already ends with it).
std::size_t FindAttribute(std::string_view text, std::string_view attr, std::size_t from) {
  while (true) {
    const std::size_t p = text.find(attr, from);
    if (p == npos) return npos;
    bool ok = p == 0 || IsBlank(text[p - 1]) || text[p - 1] == '<';
    if (ok && !attr.ends_with('=')) {
      std::size_t q = p + attr.size();
      while (q < text.size() && IsBlank(text[q])) ++q;
      ok = q < text.size() && text[q] == '=';
    }
    if (ok) return p;
    from = p + 1;
  }
}

}  // namespace

// Level 0 is Arquivo itself; negative levels and levels at or beyond kNiveis give an empty view.
// The view points into the stored string, so it is only valid until that level is extracted again.
std::string_view TLeitor::Nivel(int n) const {
  if (n == 0) return Arquivo;
  if (n < 0 || n >= kNiveis) return {};
  return niveis_[static_cast<std::size_t>(n)];
}

// Searches level nivel - 1 and stores the element found at level nivel. Each path that finds
// nothing returns the cleared Grupo and leaves level nivel as it was.
const std::string& TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim, int item) {
  if (nivel < 1 || nivel >= kNiveis)
    throw EOrvikDFeException("Nível de leitura inválido: " + std::to_string(nivel));
  // A blank TagFim means the element closes with its own name.
  const std::string_view fim = TrimView(TagFim).empty() ? TagInicio : TrimView(TagFim);
  const std::string_view fonte = Nivel(nivel - 1);
  // Grupo is cleared before any search, so each early return below yields an empty result.
  Grupo.clear();

  // Reading items 1, 2, 3... one after the other continues where the previous
  // call stopped instead of skipping the earlier items again.
  const std::size_t tamanhoFim = 2 + fim.size();
  std::size_t base = 0;
  int i = 1;
  TContinuacao& cont = continuacao_[static_cast<std::size_t>(nivel)];
  // The saved position is reused only when several things match: this item directly follows the
  // saved one, the source is the same buffer (pointer and size), the tags are the same, and the
  // text just before the saved position still reads "</" + fim. Example: reading items 1, 2 and 3
  // in turn, the call for item 2 starts at the saved position with i = 2, so the skip loop does
  // not run.
  if (cont.valido && cont.item + 1 == item && cont.dados == fonte.data() && cont.tamanho == fonte.size() &&
      cont.tagInicio == TagInicio && cont.tagFim == fim && cont.proximo >= tamanhoFim &&
      fonte.substr(cont.proximo - tamanhoFim, 2) == "</" &&
      fonte.substr(cont.proximo - fim.size(), fim.size()) == fim) {
    base = cont.proximo;
    i = item;
  }
  // The saved position is dropped before searching, so a failed call cannot leave an old position
  // behind.
  cont.valido = false;
  std::string_view t = fonte.substr(base);

  // Skip item - 1 elements.
  for (; i < item; ++i) {
    const std::size_t p = FindEnd(t, fim);
    // There are fewer than item - 1 end tags, so the result is empty.
    if (p == npos) return Grupo;
    t.remove_prefix(p + tamanhoFim);
    base += p + tamanhoFim;
  }
  // Cut after the first end tag, then look for the start tag before it.
  const std::size_t fimPos = FindEnd(t, fim);
  if (fimPos == npos) return Grupo;
  cont.valido = true;
  cont.item = item;
  cont.dados = fonte.data();
  cont.tamanho = fonte.size();
  // proximo is an offset into the whole source, not into t, so the next call can resume from fonte
  // directly.
  cont.proximo = base + fimPos + tamanhoFim;
  cont.tagInicio.assign(TagInicio);
  cont.tagFim.assign(fim);
  // The cut extends to the '>' that closes the end tag, so the stored element includes its whole
  // end tag.
  const std::size_t gt = t.find('>', fimPos);
  // resto keeps the uncut text for the fallback below, where the start tag lies past the first end
  // tag.
  const std::string_view resto = t;
  t = t.substr(0, gt == npos ? t.size() : gt + 1);

  std::size_t inicio = npos;
  // The suffixes are tried in this order, and the first one found anywhere is taken. An earlier
  // start tag with a later-tried suffix is therefore not preferred.
  for (char sufixo : {'>', ' ', ':'}) {
    inicio = t.find(std::string("<").append(TagInicio) + sufixo);
    if (inicio != npos) break;
  }
  if (inicio == npos) {
    // The element starts after an end tag of the same name (an item chosen by
    // its attribute, "det nItem=\"2\""): take the earliest start tag and the
    // first end tag after it.
    for (char sufixo : {'>', ' ', ':'})
      inicio = std::min(inicio, resto.find(std::string("<").append(TagInicio) + sufixo));
    if (inicio == npos) return Grupo;
    // The end tag is searched from the start tag, so end tags of earlier elements with the same
    // name are passed over.
    const std::size_t f = FindEnd(resto, fim, inicio);
    if (f == npos) return Grupo;
    const std::size_t g = resto.find('>', f);
    t = resto.substr(0, g == npos ? resto.size() : g + 1);
  }

  // The element runs from its start tag to the end of the cut. Trailing blanks, including control
  // bytes, are then removed.
  std::string_view elemento = t.substr(inicio);
  while (!elemento.empty() && IsBlank(elemento.back())) elemento.remove_suffix(1);
  std::string& destino = niveis_[static_cast<std::size_t>(nivel)];
  destino.assign(elemento);
  // The next level reads from the text just replaced.
  if (nivel + 1 < kNiveis) continuacao_[static_cast<std::size_t>(nivel) + 1].valido = false;
  // Grupo is a separate copy of the level text, so callers that change Grupo do not alter the
  // stored level.
  Grupo = destino;
  return Grupo;
}

// Returns the first <TAG> of Grupo converted to Tipo. A start tag with attributes, such as "<TAG
// a=...>", does not match, because ">" must follow the name directly.
TValorLido TLeitor::rCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) const {
  TAG = TrimView(TAG);
  TAGparada = TrimView(TAGparada);
  const std::string_view g = Grupo;
  std::string_view valor;
  const std::size_t b = FindTagCI(g, "<", TAG, ">");
  if (b != npos) {
    std::size_t c = b;
    if (!TAGparada.empty()) {
      // The stop tag is looked up from the start of Grupo. When it lies before the first TAG,
      // nothing is read. Example: in "<a><stop/><stop><x>1</x>", with TAG "x" and TAGparada
      // "stop", the stop tag comes before "<x>" and the value is empty.
      const std::size_t p = FindTagCI(g, "<", TAGparada, ">");
      if (p != npos) c = p;
    }
    if (c >= b) {
      // ini is the first character after "<TAG>". The name is measured by TAG's length, which is
      // why the lookup compares names of equal length.
      const std::size_t ini = b + TAG.size() + 2;
      // The closing tag is searched from the value onward, again ignoring case, and the value is
      // trimmed.
      const std::size_t fim = FindTagCI(g, "</", TAG, ">", ini);
      if (fim != npos) valor = TrimView(g.substr(ini, fim - ini));
    }
  }
  // Converter runs even when nothing was found. A missing field therefore gives empty text and
  // zero values, while an unsupported Tipo still raises the exception.
  return Converter(Tipo, TAG, valor);
}

std::string TLeitor::rCampoStr(std::string_view TAG, std::string_view TAGparada) const {
  return rCampo(tcStr, TAG, TAGparada).Texto;
}

int TLeitor::rCampoInt(std::string_view TAG, std::string_view TAGparada) const {
  // The 64-bit value is narrowed to int by AsInteger.
  return rCampo(tcInt, TAG, TAGparada).AsInteger();
}

std::string TLeitor::rCampoCNPJCPF(std::string_view TAGparada) const {
  std::string s = rCampoStr("CNPJ", TAGparada);
  // CPF is consulted only when the CNPJ text is empty.
  if (s.empty()) s = rCampoStr("CPF", TAGparada);
  return s;
}

// Finds the attribute's first occurrence in Grupo. When Tag is given and that occurrence lies
// before the tag (or there is none), the search is repeated from the tag.
std::string TLeitor::rAtributo(std::string_view Atributo, std::string_view Tag) const {
  const std::string_view attr = TrimView(Atributo);
  const std::string_view tag = TrimView(Tag);
  if (attr.empty()) return {};
  const std::string_view g = Grupo;

  std::size_t posTag = npos;
  if (!tag.empty()) {
    // The tag may be given with or without its leading "<".
    const std::string_view nome = tag.starts_with('<') ? tag.substr(1) : tag;
    for (std::size_t from = 0; (posTag = g.find(nome, from)) != npos; from = posTag + 1) {
      const std::size_t after = posTag + nome.size();
      // The name must follow "<" and end at a blank, ">", "/" or the end of the text. This way
      // "det" does not match inside "<detPag".
      if (posTag > 0 && g[posTag - 1] == '<' &&
          (after >= g.size() || IsBlank(g[after]) || g[after] == '>' || g[after] == '/'))
        break;
    }
  }
  std::size_t p = FindAttribute(g, attr, 0);
  // A first match that lies after the tag is kept as it is.
  if (posTag != npos && (p == npos || p < posTag)) p = FindAttribute(g, attr, posTag);
  if (p == npos) return {};

  // The value is delimited by whichever quote character comes first after the name, and it ends at
  // the next occurrence of that same character.
  const std::size_t q = g.find_first_of("\"'", p + attr.size());
  if (q == npos) return {};
  const std::size_t fecha = g.find(g[q], q + 1);
  if (fecha == npos) return {};
  // Entity references in the value are decoded and the result is trimmed.
  return std::string(TrimView(DecodificarTextoXml(g.substr(q + 1, fecha - q - 1))));
}

bool TLeitor::CarregarArquivo(const std::string& path) {
  // ConferirTamanhoArquivo with kLimitesRetorno runs before the file is opened. A file that opens
  // and reads is then canonicalised by the stream overload.
  ConferirTamanhoArquivo(path, kLimitesRetorno);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  return CarregarArquivo(in);
}

bool TLeitor::CarregarArquivo(std::istream& stream) {
  std::ostringstream buffer;
  // The whole stream is copied into memory. Only the badbit of the source counts as a failure, so
  // an empty stream loads an empty text.
  buffer << stream.rdbuf();
  if (stream.bad()) return false;
  // Arquivo is replaced by the canonical form. Per the header, continuations from earlier rExtrai
  // calls should not be relied on after this.
  Arquivo = FormaCanonica(std::move(buffer).str(), kLimitesRetorno);
  return true;
}

// Note the argument order: the text searched for comes first and the text searched comes second.
std::size_t PosLast(std::string_view SubStr, std::string_view S) {
  if (SubStr.empty()) return std::string::npos;
  return S.rfind(SubStr);
}


// ---- TGrupoXml -----------------------------------------------------------------------

TGrupoXml::TGrupoXml(const TArvoreXml& arvore, std::uint32_t i, std::uint32_t semDe, std::uint32_t semAte)
    : arvore_(&arvore), ini_(i), fim_(arvore.Elementos()[i].fim), semDe_(semDe), semAte_(semAte) {}

// ChaveNome and PodeConter screen the name before any element is compared. A name the group cannot
// contain returns an empty group at once.
TGrupoXml TGrupoXml::Filho(std::string_view tag, int item) const {
  const std::uint32_t chave = TArvoreXml::ChaveNome(tag);
  if (!PodeConter(chave)) return {};
  const auto& els = arvore_->Elementos();
  const std::uint32_t* chaves = arvore_->Chaves();
  // The scan starts at ini_, the group's own element, and advances with Proximo until fim_.
  for (std::uint32_t i = ini_; i < fim_; i = Proximo(i)) {
    if (chaves[i] != chave) continue;
    const TArvoreXml::TElemento& e = els[i];
    // Only unprefixed elements with content and the exact name count. item is decremented on each
    // match, so values of 1 or less take the first match, and 2 takes the second.
    if (e.conteudo && !e.prefixado && e.nome == tag && --item <= 0) return TGrupoXml(*arvore_, i, semDe_, semAte_);
  }
  return {};
}

// Unlike Filho, Contem also accepts an element that has only attributes or the declara flag set,
// without content.
bool TGrupoXml::Contem(std::string_view tag) const {
  const std::uint32_t chave = TArvoreXml::ChaveNome(tag);
  if (!PodeConter(chave)) return false;
  const auto& els = arvore_->Elementos();
  const std::uint32_t* chaves = arvore_->Chaves();
  for (std::uint32_t i = ini_; i < fim_; i = Proximo(i)) {
    if (chaves[i] != chave) continue;
    const TArvoreXml::TElemento& e = els[i];
    if (!e.prefixado && e.nome == tag && (e.conteudo || e.atributos || e.declara)) return true;
  }
  return false;
}

// The returned view may point into buffer. For that reason every caller below declares its own
// buffer that outlives the view.
std::string_view TGrupoXml::Valor(std::string_view tag, std::string& buffer) const {
  const std::uint32_t chave = TArvoreXml::ChaveNome(tag);
  if (!PodeConter(chave)) return {};
  const auto& els = arvore_->Elementos();
  const std::uint32_t* chaves = arvore_->Chaves();
  for (std::uint32_t i = ini_; i < fim_; i = Proximo(i)) {
    if (chaves[i] != chave) continue;
    const TArvoreXml::TElemento& e = els[i];
    // The name is compared exactly first, and SameCodeText is called only when that fails. Only
    // elements that Simples() accepts are read.
    if (!e.Simples() || (e.nome != tag && !SameCodeText(e.nome, tag))) continue;
    std::string_view valor = arvore_->Conteudo(i, buffer);
    // Markup inside: the value ends at the first end tag of the name, as in the text.
    if (!e.textoSimples && valor.find('<') != npos) {
      const std::size_t f = FindTagCI(valor, "</", tag, ">");
      if (f != npos) valor = valor.substr(0, f);
    }
    // Surrounding blanks are trimmed. An element that is absent gives an empty view.
    return TrimView(valor);
  }
  return {};
}

TValorLido TGrupoXml::Campo(TTipoCampo tipo, std::string_view tag) const {
  std::string buffer;
  // Campo goes through Converter, so the same conversions apply as in TLeitor::rCampo.
  return Converter(tipo, tag, Valor(tag, buffer));
}

std::string TGrupoXml::Str(std::string_view tag) const {
  std::string buffer;
  return TextoStr(Valor(tag, buffer));
}

std::string TGrupoXml::Esp(std::string_view tag) const {
  std::string buffer;
  return std::string(Valor(tag, buffer));
}

int TGrupoXml::Int(std::string_view tag) const {
  std::string buffer;
  // The 64-bit result of InteiroDe is narrowed to int.
  return static_cast<int>(InteiroDe(Valor(tag, buffer)));
}

Currency TGrupoXml::Cur(std::string_view tag, TTipoCampo tipo) const {
  // Decimal kinds are read exactly from the text via MoedaDe. Other kinds go through Converter and
  // take its Moeda.
  if (!EhDecimal(tipo)) return Campo(tipo, tag).AsCurrency();
  std::string buffer;
  return MoedaDe(Valor(tag, buffer));
}

double TGrupoXml::Dbl(std::string_view tag, TTipoCampo tipo) const {
  // Decimal kinds are parsed directly by RealDe. The others take Converter's Real, which for date
  // kinds is the DateTime value.
  if (!EhDecimal(tipo)) return Campo(tipo, tag).AsDouble();
  std::string buffer;
  return RealDe(Valor(tag, buffer));
}

DateTime TGrupoXml::Dat(std::string_view tag, TTipoCampo tipo) const {
  // Date kinds are parsed by DataDe directly. Other kinds take Converter's DataHora, which stays
  // at its default for non-date kinds.
  if (!EhData(tipo)) return Campo(tipo, tag).AsDateTime();
  std::string buffer;
  return DataDe(tipo, Valor(tag, buffer));
}

bool TGrupoXml::Tem(std::string_view tag) const {
  std::string buffer;
  // True only when the element exists and its trimmed value is non-empty.
  return !Valor(tag, buffer).empty();
}

// Always throws EOrvikNFeException with the tag and the code text in the message.
void TGrupoXml::CodigoDesconhecido(std::string_view tag, std::string_view codigo) {
  std::string msg = "Tag <";
  msg.append(tag).append("> com código desconhecido: ").append(codigo);
  throw EOrvikNFeException(msg);
}

// Returns the attribute of the first element in the group's range that has it. The group's own
// element is checked first.
std::string TGrupoXml::Atributo(std::string_view nome) const {
  if (arvore_ == nullptr) return {};
  std::string valor;
  for (std::uint32_t i = ini_; i < fim_; i = Proximo(i))
    if (arvore_->Atributo(i, nome, valor)) return std::string(TrimView(valor));
  return {};
}

// Matches only an unprefixed element named elemento whose first attribute is nome. Attributes with
// that name elsewhere are ignored.
std::string TGrupoXml::AtributoInicial(std::string_view elemento, std::string_view nome) const {
  if (arvore_ == nullptr) return {};
  const auto& els = arvore_->Elementos();
  std::string valor;
  for (std::uint32_t i = ini_; i < fim_; i = Proximo(i)) {
    const TArvoreXml::TElemento& e = els[i];
    if (!e.prefixado && !e.declara && e.nome == elemento && e.primeiroAtributo == nome &&
        arvore_->Atributo(i, nome, valor))
      return std::string(TrimView(valor));
  }
  return {};
}

}  // namespace orvik
