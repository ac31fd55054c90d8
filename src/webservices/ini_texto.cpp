// TIniTexto: parsing and reading of INI text held in memory.
// Used by the endpoint table and the driver's configuration file.
#include "webservices/ini_texto.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "fiscal/text.h"
#include "model/conversao.h"

namespace orvik {

// Scans once and cuts at each CR or LF. A CR followed by LF counts as one break, so "a\r\nb\n"
// gives {"a", "b"}, while "a\n\nb" keeps the empty middle line.
std::vector<std::string> DividirLinhas(std::string_view texto) {
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r' || texto[i] == '\n') {
      linhas.emplace_back(texto.substr(inicio, i - inicio));
      if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      inicio = i + 1;
    }
  }
  if (inicio < texto.size()) linhas.emplace_back(texto.substr(inicio));
  return linhas;
}

void TIniTexto::SetStrings(const std::vector<std::string>& linhas) {
  secoes_.clear();
  Secao* atual = nullptr;
  for (const auto& bruta : linhas) {
    std::string linha = TrimText(bruta);
    if (linha.empty() || linha[0] == ';') continue;
    if (linha.front() == '[' && linha.back() == ']') {
      // A header is a trimmed line that starts with '[' and ends with ']'. "[]" makes a section
      // with an empty name, and "[x" with no '=' is dropped.
      std::string nome = TrimText(std::string_view(linha).substr(1, linha.size() - 2));
      atual = nullptr;
      for (auto& s : secoes_) {
        if (SameCodeText(s.nome, nome)) atual = &s;
      }
      // A new name is appended. The pointer to back() is used only until the next header, which
      // resets atual before any later push_back can move the elements.
      if (atual == nullptr) {
        secoes_.push_back(Secao{nome, {}});
        atual = &secoes_.back();
      }
      continue;
    }
    auto igual = linha.find('=');
    // Key lines before any header are skipped, and so are lines without '='. Only the first '='
    // splits the line, so a value may itself contain '='.
    if (atual == nullptr || igual == std::string::npos) continue;
    std::string chave = TrimText(std::string_view(linha).substr(0, igual));
    if (chave.empty()) continue;
    // Duplicate keys are appended, not merged. ReadString stops at the first copy, while
    // ReadSection lists every copy.
    atual->chaves.push_back(Chave{chave, TrimText(std::string_view(linha).substr(igual + 1))});
  }
}

bool TIniTexto::CarregarArquivo(const std::string& path) {
  // The sections are cleared before the file is opened, so a failed read leaves nothing from
  // earlier text.
  secoes_.clear();
  // Binary mode keeps CR bytes, so DividirLinhas handles CR LF itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  SetTexto(ss.str());
  return true;
}

const TIniTexto::Secao* TIniTexto::AcharSecao(std::string_view secao) const {
  for (const auto& s : secoes_) {
    if (SameCodeText(s.nome, secao)) return &s;
  }
  return nullptr;
}

bool TIniTexto::SectionExists(std::string_view secao) const { return AcharSecao(secao) != nullptr; }

bool TIniTexto::ValueExists(std::string_view secao, std::string_view chave) const {
  const Secao* s = AcharSecao(secao);
  if (s == nullptr) return false;
  for (const auto& c : s->chaves) {
    if (SameCodeText(c.nome, chave)) return true;
  }
  return false;
}

std::string TIniTexto::ReadString(std::string_view secao, std::string_view chave,
                                  std::string_view padrao) const {
  if (const Secao* s = AcharSecao(secao)) {
    for (const auto& c : s->chaves) {
      if (SameCodeText(c.nome, chave)) return c.valor;
    }
  }
  return std::string(padrao);
}

int TIniTexto::ReadInteger(std::string_view secao, std::string_view chave, int padrao) const {
  std::string texto = TrimText(ReadString(secao, chave));
  int valor = 0;
  const char* fim = texto.data() + texto.size();
  // from_chars accepts no '+' and no blanks. So "+5", "12abc" and any value outside the int range
  // (result_out_of_range) all yield padrao.
  auto [p, ec] = std::from_chars(texto.data(), fim, valor);
  if (texto.empty() || ec != std::errc() || p != fim) return padrao;
  return valor;
}

std::vector<std::string> TIniTexto::ReadSection(std::string_view secao) const {
  std::vector<std::string> nomes;
  if (const Secao* s = AcharSecao(secao)) {
    for (const auto& c : s->chaves) nomes.push_back(c.nome);
  }
  return nomes;
}

std::vector<std::string> TIniTexto::ReadSections() const {
  std::vector<std::string> nomes;
  for (const auto& s : secoes_) nomes.push_back(s.nome);
  return nomes;
}

}  // namespace orvik
