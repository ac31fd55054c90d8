// TArvoreXml: a document parsed at the entry with its elements listed in document order,
// and TGrupoXml: one element of it read the way TLeitor reads that element's canonical text.
// Private to the xml library; used by the NF-e reader (TNFeR and its reform groups).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/conversao.h"
#include "model/errors.h"
#include "xml/documento_xml.h"
#include "xml/leitor.h"

struct _xmlDoc;
struct _xmlNode;

namespace orvik {

class TArvoreXml {
 public:
  // One element as the canonical form (FormaCanonica) writes its start tag.
  struct TElemento {
    const _xmlNode* no = nullptr;
    std::string_view nome;              // local name
    std::string_view primeiroAtributo;  // name of its first attribute when that has no prefix
    std::uint32_t fim = 0;              // index after its last descendant
    std::uint32_t chave = 0;            // ChaveNome(nome)
    std::uint64_t nomes = 0;            // BitsNome of its own name and of every descendant's
    bool prefixado = false;             // written with the prefix of another namespace
    bool declara = false;               // written with a namespace declaration
    bool atributos = false;
    bool conteudo = false;  // element, text or CDATA children: written with an end tag
    bool declaraNFe = false;  // declares a prefix for the NF-e namespace
    // Its content is one text that needs no escaping: texto and tamanhoTexto hold it.
    bool textoSimples = false;
    std::uint32_t tamanhoTexto = 0;
    const char* texto = nullptr;

    // Written "<nome>": what TLeitor::rCampo looks for.
    bool Simples() const { return !prefixado && !declara && !atributos && conteudo; }
  };

  // Parses texto as FormaCanonica does, with the same refusals and limits (EDocumentoXml).
  TArvoreXml(std::string_view texto, const TLimitesXml& limites);
  ~TArvoreXml();
  TArvoreXml(const TArvoreXml&) = delete;
  TArvoreXml& operator=(const TArvoreXml&) = delete;

  const std::vector<TElemento>& Elementos() const { return elementos_; }
  // TElemento::chave of every element, in a list of their own for quick scans.
  const std::uint32_t* Chaves() const { return chaves_.data(); }

  // The canonical text between the start and the end tag of element i: a view of its one
  // text node when that needs no escaping, else written into buffer.
  std::string_view Conteudo(std::uint32_t i, std::string& buffer) const {
    const TElemento& e = elementos_[i];
    return e.textoSimples ? std::string_view(e.texto, e.tamanhoTexto) : ConteudoEscrito(i, buffer);
  }
  // Value of the attribute nome (without prefix) of element i; false when it has none.
  bool Atributo(std::uint32_t i, std::string_view nome, std::string& valor) const;

  // Hash of a name and its length read eight bytes at a time, each byte with bit 0x20 set
  // (which folds ASCII letters): equal for names equal ignoring case.
  static std::uint32_t ChaveNome(std::string_view nome) {
    constexpr std::uint64_t kDobra = 0x2020202020202020u, kMistura = 0x9E3779B97F4A7C15u;
    std::uint64_t h = (nome.size() + 1) * kMistura;
    std::size_t i = 0;
    for (; i + 8 <= nome.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, nome.data() + i, 8);
      h = (h ^ (w | kDobra)) * kMistura;
    }
    // The last 0 to 7 bytes: two overlapping words of four, or the first, middle and last byte.
    const char* p = nome.data() + i;
    const std::size_t r = nome.size() - i;
    std::uint64_t w = 0;
    if (r >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + r - 4, 4);
      w = (std::uint64_t{a} << 32) | b;
    } else if (r > 0) {
      w = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
          (std::uint64_t{static_cast<unsigned char>(p[r / 2])} << 8) | static_cast<unsigned char>(p[r - 1]);
    }
    h = (h ^ (w | kDobra)) * kMistura;
    return static_cast<std::uint32_t>(h >> 32);
  }
  // Two bits of a name's key: an element is absent from a subtree whose TElemento::nomes
  // lacks either of them.
  static std::uint64_t BitsNome(std::uint32_t chave) {
    return (std::uint64_t{1} << (chave & 63)) | (std::uint64_t{1} << ((chave >> 6) & 63));
  }

 private:
  struct DocFree {
    void operator()(_xmlDoc* d) const noexcept;
  };
  // Conteudo of an element whose content is not one plain text.
  std::string_view ConteudoEscrito(std::uint32_t i, std::string& buffer) const;

  std::unique_ptr<_xmlDoc, DocFree> doc_;
  std::vector<TElemento> elementos_;
  std::vector<std::uint32_t> chaves_;
  bool atributosNFe_ = false;
};

// An element of a TArvoreXml and its descendants (less an optional range of them), read
// with the results TLeitor gives on the element's canonical text.
class TGrupoXml {
 public:
  TGrupoXml() = default;
  // Element i; the elements [semDe, semAte) are not seen.
  TGrupoXml(const TArvoreXml& arvore, std::uint32_t i, std::uint32_t semDe = 0, std::uint32_t semAte = 0);

  bool Vazio() const { return arvore_ == nullptr; }

  // The item-th element tag with content, in document order, the group itself included
  // (TLeitor::rExtrai); empty when there is none.
  TGrupoXml Filho(std::string_view tag, int item = 1) const;
  // An element tag is written here with content or attributes ("<tag>", "<tag ").
  bool Contem(std::string_view tag) const;

  // The first "<tag>" (name compared ignoring case) converted to tipo (TLeitor::rCampo).
  TValorLido Campo(TTipoCampo tipo, std::string_view tag) const;
  // Campo(tipo, tag).AsXxx(), converting only what the result needs.
  std::string Str(std::string_view tag) const;
  std::string Esp(std::string_view tag) const;
  int Int(std::string_view tag) const;
  Currency Cur(std::string_view tag, TTipoCampo tipo = tcDe2) const;
  double Dbl(std::string_view tag, TTipoCampo tipo = tcDe10) const;
  DateTime Dat(std::string_view tag, TTipoCampo tipo = tcDat) const;
  bool Tem(std::string_view tag) const;
  // CNPJ, or CPF when the CNPJ is empty.
  std::string CNPJCPF() const {
    std::string s = Str("CNPJ");
    return s.empty() ? Str("CPF") : s;
  }
  // Coded field decoded with its table: the table's first value when absent, refused
  // (EOrvikNFeException) when present with a code the table does not know.
  template <typename E>
  E Cod(std::string_view tag) const {
    const std::string codigo = Str(tag);
    bool ok = false;
    const E valor = CodeToEnum<E>(codigo, ok);
    if (!ok && !codigo.empty()) CodigoDesconhecido(tag, codigo);
    return valor;
  }
  [[noreturn]] static void CodigoDesconhecido(std::string_view tag, std::string_view codigo);

  // The first attribute nome of an element of the group (TLeitor::rAtributo("nome=")).
  std::string Atributo(std::string_view nome) const;
  // Attribute nome of the first element written "<elemento nome=" (no declaration before it).
  std::string AtributoInicial(std::string_view elemento, std::string_view nome) const;

 private:
  // The trimmed text Campo converts (in buffer when it had to be written).
  std::string_view Valor(std::string_view tag, std::string& buffer) const;
  // False when no element of the group can be named like chave (TElemento::nomes).
  bool PodeConter(std::uint32_t chave) const {
    const std::uint64_t bits = TArvoreXml::BitsNome(chave);
    return arvore_ != nullptr && (arvore_->Elementos()[ini_].nomes & bits) == bits;
  }
  // Index of the element after i, skipping the unseen range.
  std::uint32_t Proximo(std::uint32_t i) const {
    ++i;
    return (i == semDe_ && semAte_ > semDe_) ? semAte_ : i;
  }

  const TArvoreXml* arvore_ = nullptr;
  std::uint32_t ini_ = 0, fim_ = 0, semDe_ = 0, semAte_ = 0;
};

}  // namespace orvik
