// TIniTexto: an INI text held in memory (sections, keys, comments, trimming,
// case-insensitive names). Used by the endpoint table of the engine and by the
// driver's "config.ini".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// Splits a text into lines at CR LF, LF or a lone CR; no empty last line for a
// final line break.
std::vector<std::string> DividirLinhas(std::string_view texto);

// Lines "[Section]", "key=value", ";comment" and blank lines; names and values
// are trimmed, values are otherwise verbatim. Section and key names compare
// ignoring ASCII case. Lines before the first section and lines without "="
// are ignored. A repeated section continues the first; a repeated key keeps
// its first value.
class TIniTexto {
 public:
  TIniTexto() = default;
  // The name is only remembered (the text comes from SetStrings/SetTexto/CarregarArquivo).
  explicit TIniTexto(std::string FileName) : fileName_(std::move(FileName)) {}

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }

  void Clear() { secoes_.clear(); }
  void SetStrings(const std::vector<std::string>& linhas);
  void SetTexto(std::string_view texto) { SetStrings(DividirLinhas(texto)); }
  // Reads a whole file; false (and an empty object) when it cannot be read.
  bool CarregarArquivo(const std::string& path);

  bool SectionExists(std::string_view secao) const;
  bool ValueExists(std::string_view secao, std::string_view chave) const;
  std::string ReadString(std::string_view secao, std::string_view chave,
                         std::string_view padrao = {}) const;
  // Decimal integer (surrounding blanks allowed); padrao when absent or not a number.
  int ReadInteger(std::string_view secao, std::string_view chave, int padrao) const;
  // Key names of one section in text order (as written); empty for a missing section.
  std::vector<std::string> ReadSection(std::string_view secao) const;
  // Section names in text order (as first written).
  std::vector<std::string> ReadSections() const;

 private:
  struct Chave {
    std::string nome, valor;
  };
  struct Secao {
    std::string nome;
    std::vector<Chave> chaves;
  };
  const Secao* AcharSecao(std::string_view secao) const;

  std::string fileName_;
  std::vector<Secao> secoes_;
};

}  // namespace orvik
