// The entry of every document read from outside: parsed by libxml2 with no DTD,
// no entities and no network, held to size limits, and written again in the one
// canonical form the text reader scans. Used by the NF-e reader, the engine,
// the web services' answers and the toolbox.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/errors.h"

namespace orvik {

// Bounds of a document read; beyond any of them it is refused before it is read.
struct TLimitesXml {
  std::size_t MaxBytes;    // the whole text
  std::size_t MaxTexto;    // characters of one text or attribute value
  int MaxNiveis;           // nesting of elements
  int MaxItens;            // elements named det (0: no bound)
};

// An NF-e, NFC-e or nfeProc: the authorities take lots of at most 500 KB, a
// document holds at most 990 items, and its longest field (infCpl) 5000 characters.
inline constexpr TLimitesXml kLimitesDocumento{2u << 20, 64u << 10, 32, 990};
// An authority's answer (a SOAP envelope, possibly holding a document as escaped text).
inline constexpr TLimitesXml kLimitesRetorno{4u << 20, 4u << 20, 64, 0};

// A document refused at the entry; Linha is the line of a parse error (0 when none).
class EDocumentoXml : public EOrvikDFeException {
 public:
  EDocumentoXml(const std::string& mensagem, int linha = 0) : EOrvikDFeException(mensagem), linha_(linha) {}
  int Linha() const { return linha_; }

 private:
  int linha_;
};

// The canonical form of a document: UTF-8 with its declaration; comments and
// processing instructions dropped; CDATA written as escaped text; the elements
// of the NF-e namespace without prefix; one blank between attributes, double
// quotes, and only &amp; &lt; &gt; &quot; and &#9; &#10; &#13; as references.
// Any encoding the declaration or a byte-order mark names is converted. Raises
// EDocumentoXml when the text is not well-formed, holds a DOCTYPE or exceeds limites.
std::string FormaCanonica(std::string_view texto, const TLimitesXml& limites = kLimitesDocumento);

// Raises EDocumentoXml when the file at caminho is larger than limites allow,
// so that it is refused before it is read; a file that cannot be examined passes.
void ConferirTamanhoArquivo(const std::string& caminho, const TLimitesXml& limites = kLimitesDocumento);

// The document in UTF-8 otherwise as written (what a signature covers): the
// bytes themselves, without a byte-order mark, when they already are UTF-8;
// written again by the parser from any other encoding. Raises EDocumentoXml
// like FormaCanonica when it must be parsed.
std::string TextoEmUTF8(std::string_view texto);

// Decodes the references of an XML text in one pass: the five predefined
// entities and decimal or hexadecimal character references. A reference to a
// character XML does not allow (NUL, surrogates) is left as written.
std::string DecodificarTextoXml(std::string_view texto);

}  // namespace orvik
