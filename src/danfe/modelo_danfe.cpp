// Reader of the invoice DANFE template: the FastFile rules (empty, ".fr3" file, inline
// text) and the line-based format of sections, keys, fields and columns.
#include "danfe/modelo_danfe.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "danfe/campos_danfe.h"
#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {

// Returns the first block marked as the item table. Ler refuses a template without one, so a
// parsed model never returns null here.
const TBlocoModelo* TModeloDANFe::Itens() const {
  for (const TBlocoModelo& b : Blocos) {
    if (b.Itens) return &b;
  }
  return nullptr;
}

namespace {

bool TerminaEmFr3(const std::string& nome) {
  // The test is case-insensitive and ignores surrounding spaces: " Modelo.FR3 " counts as a file
  // name.
  const std::string t = AsciiUpper(TrimText(nome));
  return t.size() >= 4 && t.compare(t.size() - 4, 4, ".FR3") == 0;
}

std::vector<std::string> Dividir(const std::string& texto, char separador) {
  // Empty parts are kept, so "a||b" gives three parts and a trailing '|' adds an empty one. This
  // matters because callers check the part count.
  std::vector<std::string> partes;
  std::string atual;
  for (char c : texto) {
    if (c == separador) {
      partes.push_back(TrimText(atual));
      atual.clear();
    } else {
      atual += c;
    }
  }
  partes.push_back(TrimText(atual));
  return partes;
}

// A backslash followed by "n" in a label or content is a line break.
std::string QuebrasDeLinha(const std::string& texto) {
  std::string out;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    // Only a backslash followed by 'n' is converted; any other backslash stays as written.
    if (texto[i] == '\\' && i + 1 < texto.size() && texto[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += texto[i];
    }
  }
  return out;
}

class TLeitorModelo {
 public:
  // A reader is meant for one call of Ler. bloco_, emPagina_ and numero_ carry the current section
  // and line across the lines of the text.
  explicit TLeitorModelo(const std::string& nome) { modelo_.Nome = nome; }

  TModeloDANFe Ler(std::string_view texto) {
    std::istringstream entrada{std::string(texto)};
    std::string linha;
    while (std::getline(entrada, linha)) {
      ++numero_;
      // A UTF-8 byte order mark is removed, and only from the first line.
      if (numero_ == 1 && linha.rfind("\xEF\xBB\xBF", 0) == 0) linha.erase(0, 3);
      linha = TrimText(linha);
      // Comment markers count only at the start of the trimmed line, not after a key.
      if (linha.empty() || linha[0] == '#' || linha[0] == ';') continue;
      if (linha.front() == '[') {
        Secao(linha);
      } else {
        const auto igual = linha.find('=');
        // Falha always throws, so a line without '=' never reaches Chave.
        if (igual == std::string::npos) Falha("esperado \"chave = valor\"");
        Chave(TrimText(linha.substr(0, igual)), TrimText(linha.substr(igual + 1)));
      }
    }
    const TBlocoModelo* itens = modelo_.Itens();
    if (itens == nullptr) {
      // Setting numero_ to 0 keeps the message from naming a line for a whole-template error.
      numero_ = 0;
      Falha("falta o bloco de itens (\"itens = sim\")");
    }
    for (const TBlocoModelo& b : modelo_.Blocos) {
      // Every block needs a positive body height, including blocks that never set "altura".
      if (b.Altura <= 0) {
        numero_ = 0;
        Falha("bloco \"" + b.Nome + "\" sem altura");
      }
    }
    return modelo_;
  }

 private:
  [[noreturn]] void Falha(const std::string& motivo) const {
    std::string msg = "Modelo do DANFE \"" + modelo_.Nome + "\" inválido";
    // Line numbers are 1-based, so 0 means the error is about the template as a whole.
    if (numero_ > 0) msg += " na linha " + std::to_string(numero_);
    throw EOrvikNFeException(msg + ": " + motivo + ".");
  }

  double Numero(const std::string& texto) const {
    // TextToFloatDef yields the sentinel for unparseable text, and that value is treated as the
    // error.
    const double v = TextToFloatDef(texto, -1e300);
    if (v == -1e300) Falha("número inválido \"" + texto + "\"");
    return v;
  }

  bool Booleano(const std::string& texto) const {
    // Matching is exact and lowercase: "Sim" or "SIM" fails.
    if (texto == "sim") return true;
    if (texto == "nao" || texto == "não") return false;
    Falha("esperado \"sim\" ou \"não\"");
  }

  void Secao(const std::string& linha) {
    // The line is already trimmed and starts with '['. The name between the brackets is trimmed
    // again.
    if (linha.back() != ']') Falha("seção sem \"]\"");
    const std::string nome = TrimText(linha.substr(1, linha.size() - 2));
    if (nome == "pagina" || nome == "página") {
      bloco_ = nullptr;
      emPagina_ = true;
      return;
    }
    // The prefix includes a space, so a bare "[bloco]" is an unknown section.
    if (nome.rfind("bloco ", 0) == 0) {
      emPagina_ = false;
      // bloco_ is taken again after emplace_back, because growing the vector can move earlier
      // blocks. Earlier blocks are never written after a new section starts.
      modelo_.Blocos.emplace_back();
      bloco_ = &modelo_.Blocos.back();
      bloco_->Nome = TrimText(nome.substr(6));
      return;
    }
    Falha("seção desconhecida \"" + nome + "\"");
  }

  void Chave(const std::string& chave, const std::string& valor) {
    // A key before any section header, or one following a page section that has ended, is
    // rejected.
    if (emPagina_) {
      Pagina(chave, valor);
    } else if (bloco_ != nullptr) {
      Bloco(chave, valor);
    } else {
      Falha("chave \"" + chave + "\" fora de uma seção");
    }
  }

  void Pagina(const std::string& chave, const std::string& valor) {
    TModeloDANFe& m = modelo_;
    if (chave == "largura") m.LarguraPagina = Numero(valor);
    else if (chave == "altura") m.AlturaPagina = Numero(valor);
    else if (chave == "margem_superior") m.MargemSuperior = Numero(valor);
    else if (chave == "margem_inferior") m.MargemInferior = Numero(valor);
    else if (chave == "margem_esquerda") m.MargemEsquerda = Numero(valor);
    else if (chave == "margem_direita") m.MargemDireita = Numero(valor);
    else if (chave == "fonte") m.Fonte = valor;
    else if (chave == "fonte_titulo") m.FonteTitulo = Numero(valor);
    else if (chave == "fonte_rotulo") m.FonteRotulo = Numero(valor);
    else if (chave == "fonte_colunas") m.FonteColunas = Numero(valor);
    else if (chave == "fonte_valor") m.FonteValor = Numero(valor);
    else if (chave == "fonte_itens") m.FonteItens = Numero(valor);
    else if (chave == "altura_titulo") m.AlturaTitulo = Numero(valor);
    else if (chave == "deslocamento_continuacao") m.DeslocamentoContinuacao = Numero(valor);
    else Falha("chave desconhecida \"" + chave + "\"");
    // Checked after every page key, so a non-positive size fails on the line that sets it.
    if (m.LarguraPagina <= 0 || m.AlturaPagina <= 0) Falha("página sem tamanho");
  }

  void Bloco(const std::string& chave, const std::string& valor) {
    TBlocoModelo& b = *bloco_;
    if (chave == "titulo" || chave == "título") b.Titulo = valor;
    else if (chave == "topo") b.Topo = Numero(valor);
    else if (chave == "altura") b.Altura = Numero(valor);
    else if (chave == "esquerda") b.Esquerda = Numero(valor);
    else if (chave == "largura") b.Largura = Numero(valor);
    else if (chave == "paginas" || chave == "páginas") {
      if (valor == "todas") b.Paginas = TPaginasBloco::Todas;
      else if (valor == "primeira") b.Paginas = TPaginasBloco::Primeira;
      else Falha("esperado \"todas\" ou \"primeira\"");
    } else if (chave == "condicao" || chave == "condição") {
      std::string erro;
      // The condition is wrapped in braces to validate it as a single placeholder, outside the
      // item context.
      if (!ValidarConteudo("{" + valor + "}", false, erro)) Falha(erro);
      b.Condicao = valor;
    } else if (chave == "itens") b.Itens = Booleano(valor);
    else if (chave == "canhoto") b.Canhoto = Booleano(valor);
    else if (chave == "topo_continuacao") b.TopoContinuacao = Numero(valor);
    else if (chave == "altura_continuacao") b.AlturaContinuacao = Numero(valor);
    else if (chave == "campo") Campo(valor);
    else if (chave == "coluna") Coluna(valor);
    else Falha("chave desconhecida \"" + chave + "\"");
  }

  // Options are space-separated words in the parts from inicio on. The last alignment word wins.
  // Passing null for campo or coluna makes the other kind's options fail as unknown.
  TAlinhamento Opcoes(const std::vector<std::string>& opcoes, std::size_t inicio, TCampoModelo* campo,
                      TColunaModelo* coluna) {
    TAlinhamento al = TAlinhamento::Esquerda;
    for (std::size_t i = inicio; i < opcoes.size(); ++i) {
      std::istringstream palavras(opcoes[i]);
      std::string p;
      while (palavras >> p) {
        if (p == "esquerda") al = TAlinhamento::Esquerda;
        else if (p == "centro") al = TAlinhamento::Centro;
        else if (p == "direita") al = TAlinhamento::Direita;
        else if (campo != nullptr && p == "negrito") campo->Negrito = true;
        else if (campo != nullptr && p == "sem_borda") campo->Borda = false;
        else if (campo != nullptr && p == "meio") campo->Meio = true;
        else if (campo != nullptr && p == "logo") campo->Tipo = TTipoCampoModelo::Logo;
        else if (campo != nullptr && p == "codigobarras") campo->Tipo = TTipoCampoModelo::CodigoBarras;
        else if (campo != nullptr && p == "duplicatas") campo->Tipo = TTipoCampoModelo::Duplicatas;
        else if (campo != nullptr && p == "tracejado") campo->Tipo = TTipoCampoModelo::Tracejado;
        else if (campo != nullptr && p.rfind("fonte=", 0) == 0) campo->Fonte = Numero(p.substr(6));
        else if (coluna != nullptr && p == "detalhe") coluna->Detalhe = true;
        else if (coluna != nullptr && p == "desconto") coluna->Desconto = true;
        else Falha("opção desconhecida \"" + p + "\"");
      }
    }
    return al;
  }

  // campo = x | y | largura | altura | rótulo | conteúdo [| opções]
  void Campo(const std::string& valor) {
    const std::vector<std::string> p = Dividir(valor, '|');
    // Example: "10 | 5 | 40 | 8 | Nome | {xNome} | negrito centro" has 7 parts.
    if (p.size() < 6 || p.size() > 7) Falha("campo com " + std::to_string(p.size()) + " partes (esperadas 6 ou 7)");
    TCampoModelo c;
    c.X = Numero(p[0]);
    c.Y = Numero(p[1]);
    c.Largura = Numero(p[2]);
    c.Altura = Numero(p[3]);
    c.Rotulo = QuebrasDeLinha(p[4]);
    c.Conteudo = QuebrasDeLinha(p[5]);
    c.Alinhamento = Opcoes(p, 6, &c, nullptr);
    std::string erro;
    // Both label and content are checked as placeholder text outside the item context.
    if (!ValidarConteudo(c.Rotulo, false, erro) || !ValidarConteudo(c.Conteudo, false, erro)) Falha(erro);
    // The size is checked only after the options, so an unknown option is reported first.
    if (c.Largura <= 0 || c.Altura <= 0) Falha("campo sem tamanho");
    bloco_->Campos.push_back(c);
  }

  // coluna = largura | rótulo | conteúdo [| opções]; largura "*" takes the rest
  void Coluna(const std::string& valor) {
    const std::vector<std::string> p = Dividir(valor, '|');
    if (p.size() < 3 || p.size() > 4) Falha("coluna com " + std::to_string(p.size()) + " partes (esperadas 3 ou 4)");
    TColunaModelo c;
    // "*" stores 0, which the model treats as taking the remaining width. No width here is checked
    // for being positive.
    c.Largura = p[0] == "*" ? 0 : Numero(p[0]);
    c.Rotulo = QuebrasDeLinha(p[1]);
    c.Conteudo = QuebrasDeLinha(p[2]);
    c.Alinhamento = Opcoes(p, 3, nullptr, &c);
    std::string erro;
    // Only the content is validated, and in the item context (true); the label is not validated.
    if (!ValidarConteudo(c.Conteudo, true, erro)) Falha(erro);
    bloco_->Colunas.push_back(c);
  }

  TModeloDANFe modelo_;
  // Points into modelo_.Blocos; see Secao for why it stays valid.
  TBlocoModelo* bloco_ = nullptr;
  bool emPagina_ = false;
  int numero_ = 0;
};

}  // namespace

TModeloDANFe LerModeloDANFe(std::string_view texto, const std::string& nome) {
  return TLeitorModelo(nome).Ler(texto);
}

TModeloDANFe CarregarModeloDANFe(const std::string& fastFile) {
  if (TrimText(fastFile).empty()) {
    throw EOrvikNFeException("Caminho do arquivo de impressão do DANFE não assinalado.");
  }
  // Any setting not ending in ".fr3" is parsed as the template text itself and named "(texto)" in
  // errors.
  if (!TerminaEmFr3(fastFile)) return LerModeloDANFe(fastFile, "(texto)");
  std::error_code ec;
  std::ifstream arquivo;
  // The error_code overload keeps a missing or inaccessible path from throwing. Such a path, or a
  // directory, leaves the stream closed.
  if (std::filesystem::is_regular_file(fastFile, ec)) arquivo.open(fastFile, std::ios::binary);
  std::ostringstream conteudo;
  if (arquivo.is_open()) conteudo << arquivo.rdbuf();
  // bad() after the copy catches a read failure on a file that did open.
  if (!arquivo.is_open() || arquivo.bad()) {
    throw EOrvikNFeException("Caminho do arquivo de impressão do DANFE \"" + fastFile + "\" inválido.");
  }
  return LerModeloDANFe(conteudo.str(), fastFile);
}

}  // namespace orvik
