// TLeitor: the text-based XML reader (extracts elements by name and converts
// field values). Used by the NF-e reader and the return-document parsers.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "model/currency.h"
#include "model/datetime.h"
#include "xml/gerador.h"

namespace orvik {

// A value read by rCampo. Texto holds the text form (its references decoded
// once for tcStr, raw for the others); the numeric members are filled by the field kind.
struct TValorLido {
  TTipoCampo Tipo = tcStr;
  std::string Texto;
  std::int64_t Inteiro = 0;  // tcInt; integer part of the decimal kinds
  double Real = 0.0;         // decimal kinds; tcInt; days of the date kinds
  Currency Moeda;            // decimal kinds (exact from the text, 4 decimals); tcInt
  DateTime DataHora;         // date and time kinds

  const std::string& AsString() const { return Texto; }
  int AsInteger() const { return static_cast<int>(Inteiro); }
  std::int64_t AsInt64() const { return Inteiro; }
  double AsDouble() const { return Real; }
  Currency AsCurrency() const { return Moeda; }
  DateTime AsDateTime() const { return DataHora; }
};

class TLeitor {
 public:
  static constexpr int kNiveis = 10;

  // The whole XML text to read.
  std::string Arquivo;
  // The current group: the element last extracted (callers may set it).
  std::string Grupo;

  // Text of level n: 0 is Arquivo, n the element last extracted at level n.
  std::string_view Nivel(int n) const;

  // The item-th element TagInicio (ending at "</" + TagFim, or TagInicio, + ">")
  // inside the level nivel - 1 text; it becomes Grupo and level nivel. When
  // not found the result and Grupo are empty and level nivel is unchanged.
  // nivel is 1 .. kNiveis - 1 (other values raise EOrvikDFeException).
  // Reading items 1, 2, 3... in turn is linear: each call continues after the
  // previous item (do not change Arquivo between two such calls).
  const std::string& rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim = {},
                             int item = 1);

  // First element TAG of Grupo (name compared ignoring case), converted to
  // Tipo. With TAGparada, an element found only after "<" + TAGparada + ">" is
  // not read.
  TValorLido rCampo(TTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada = {}) const;
  // Shortcuts of rCampo(...).AsXxx().
  std::string rCampoStr(std::string_view TAG, std::string_view TAGparada = {}) const;
  int rCampoInt(std::string_view TAG, std::string_view TAGparada = {}) const;

  // CNPJ, or CPF when the CNPJ is empty.
  std::string rCampoCNPJCPF(std::string_view TAGparada = {}) const;

  // Value of attribute Atributo ("versao", "versao=", "Reference URI=") in
  // Grupo, searched from the element Tag when given; unescaped.
  std::string rAtributo(std::string_view Atributo, std::string_view Tag = {}) const;

  // Loads Arquivo in the canonical form of documents read; false when the file
  // cannot be read. Raises EDocumentoXml when its text is refused.
  bool CarregarArquivo(const std::string& path);
  bool CarregarArquivo(std::istream& stream);

 private:
  std::array<std::string, kNiveis> niveis_;  // entry 0 unused: level 0 is Arquivo
  // Where the element after the last one extracted begins in its source text.
  // Per level, where the element after the last one extracted begins in
  // the source text (used when items 1, 2, 3... are read in turn).
  struct TContinuacao {
    bool valido = false;
    int item = 0;
    const char* dados = nullptr;
    std::size_t tamanho = 0, proximo = 0;
    std::string tagInicio, tagFim;
  };
  std::array<TContinuacao, kNiveis> continuacao_;
};

// Last position of SubStr in S, std::string::npos when absent (or SubStr empty).
std::size_t PosLast(std::string_view SubStr, std::string_view S);

}  // namespace orvik
