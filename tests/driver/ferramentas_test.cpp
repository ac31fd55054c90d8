// The operator toolbox run in-process on documents signed by the engine with the
// test certificate (NF-e, NFC-e and an nfeProc) and on broken copies of them:
// document check, key analysis, rewriting, DANFE reprint and the command line.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "driver/ferramentas.h"
#include "engine/engine_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "webservices/retornos.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

struct TResultado {
  int codigo = -1;
  std::string saida, erro;
};

void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << texto;
}

// 43 key characters followed by their check digit.
std::string WithCheckDigit(const std::string& chave43) {
  int dv = 0;
  AccessKeyCheckDigit(chave43, dv);
  return chave43 + std::to_string(dv);
}

std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << de;
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

class FerramentasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new teste::TempDir;
    TOrvikNFe engine;
    test::ConfigurarEngine(engine, test::NovaPasta("ferramentas"));
    for (int modelo : {55, 65}) {
      NotaFiscal& nota = engine.NotasFiscais().Add();
      test::PreencherNota(nota.NFe(), modelo, modelo == 55 ? 7001 : 7002);
      if (modelo == 55) naoAssinada_ = new std::string(nota.GerarXML());
      nota.Assinar();
      (modelo == 55 ? assinada55_ : assinada65_) = new std::string(nota.XMLAssinado());
      if (modelo == 55) {
        chave55_ = new std::string(nota.NumID());
        const std::string prot =
            "<protNFe versao=\"3.10\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><chNFe>" +
            nota.NumID() + "</chNFe><dhRecbto>2026-12-14T10:00:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
            "<digVal>" + nota.NFe().signature.DigestValue +
            "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
        proc55_ = new std::string(MontarNFeProc(RemoveXmlDeclaration(nota.XMLAssinado()), prot, "3.10"));
      }
    }
  }
  static void TearDownTestSuite() {
    for (std::string* s : {naoAssinada_, assinada55_, assinada65_, proc55_, chave55_}) delete s;
    delete dir_;
  }

  static std::string Arquivo(const std::string& nome, const std::string& texto) {
    const fs::path caminho = dir_->Path() / nome;
    Gravar(caminho, texto);
    return caminho.string();
  }

  static TResultado Rodar(const std::vector<std::string>& args, const std::string& dir = EMISSOR_SCHEMA_DIR) {
    std::ostringstream saida, erro;
    TResultado r;
    r.codigo = ExecutarFerramentas(args, saida, erro, dir);
    r.saida = saida.str();
    r.erro = erro.str();
    return r;
  }

  // validar with the official schemas.
  static TResultado Validar(const std::vector<std::string>& arquivos) {
    std::vector<std::string> args = {"validar", "--schemas", EMISSOR_SCHEMA_DIR};
    args.insert(args.end(), arquivos.begin(), arquivos.end());
    return Rodar(args);
  }

  static inline teste::TempDir* dir_ = nullptr;
  static inline std::string* naoAssinada_ = nullptr;
  static inline std::string* assinada55_ = nullptr;
  static inline std::string* assinada65_ = nullptr;
  static inline std::string* proc55_ = nullptr;
  static inline std::string* chave55_ = nullptr;
};

// A signed NF-e, a signed NFC-e and the nfeProc must each pass and get their own line. The NFC-e
// line is checked only up to its key, so its ending is not pinned down.
TEST_F(FerramentasTest, ValidarAcceptsEngineDocumentsOneLineEachAndSummarises) {
  const std::string a = Arquivo("nfe.xml", *assinada55_);
  const std::string b = Arquivo("nfce.xml", *assinada65_);
  const std::string c = Arquivo("proc.xml", *proc55_);
  const TResultado r = Validar({a, b, c});
  EXPECT_EQ(r.codigo, cfSucesso) << r.saida;
  // When no --ca is given, every OK line for a signed document ends with this suffix. The chain is
  // then reported as not checked, rather than counted as a problem.
  const std::string semCadeia = "; cadeia do certificado não verificada (sem --ca)\n";
  EXPECT_NE(r.saida.find(a + ": OK (NF-e 3.10, chave " + *chave55_ + ")" + semCadeia), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(b + ": OK (NFC-e 3.10, chave "), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(c + ": OK (NF-e 3.10 com protocolo, chave " + *chave55_ + ")" + semCadeia), std::string::npos)
      << r.saida;
  // The summary counts files and findings separately. Here three clean files give zero findings,
  // and the exit code is cfSucesso.
  EXPECT_NE(r.saida.find("Resumo: 3 arquivos verificados, 3 sem problemas, 0 com problemas, 0 ocorrências.\n"),
            std::string::npos)
      << r.saida;
}

// Each broken copy is validated on its own file. Every string in esperadas must appear in stdout
// and none in ausentes may. The run must end with cfDocumento.
TEST_F(FerramentasTest, ValidarReportsEveryFindingOfBrokenDocuments) {
  const std::string chave = *chave55_;
  const std::string id = "NFe" + chave;
  // The wrong digit is the right one plus one, modulo 10. For example 7 becomes 8 and 9 becomes 0,
  // so it always differs from the correct digit.
  const std::string dvErrado = std::to_string((chave.back() - '0' + 1) % 10);
  struct Caso {
    const char* nome;
    std::string texto;
    std::vector<std::string> esperadas;  // substrings of the output
    std::vector<std::string> ausentes;
  };
  // In "digito", id.substr(0, 46) is "NFe" plus the first 43 key characters. Only the Id's check
  // digit changes, and both the digit error and the mismatch with cDV are expected. In "truncado",
  // half the signed text is cut, so only the malformed-XML finding may appear.
  const std::vector<Caso> casos = {
      {"digito", Trocar(*assinada55_, id, id.substr(0, 46) + dvErrado),
       {": chave: Dígito verificador da chave inválido: " + dvErrado + " (o correto é " + chave.substr(43) + ")",
        ": chave: Chave difere do documento em cDV: chave " + dvErrado + ", documento " + chave.substr(43),
        ": assinatura: "},
       {": schema:"}},
      {"alterado", Trocar(*assinada55_, "<natOp>", "<natOp>X"),
       {": assinatura: Falha na validação da assinatura da nota: 7001"},
       {": schema:", ": chave:", ": alerta:"}},
      // Two schema errors on lines 2 and 3: both listed with their lines.
      {"schema", Trocar(Trocar(*assinada55_, "<indPag>0</indPag>", "\n<indPag>7</indPag>"), "<tpNF>1</tpNF>",
                        "\n<tpNF>9</tpNF>"),
       {"schema.xml:2: schema: /NFe/infNFe/ide/indPag: Element '{http://www.portalfiscal.inf.br/nfe}indPag'",
        "schema.xml:3: schema: /NFe/infNFe/ide/tpNF: Element '{http://www.portalfiscal.inf.br/nfe}tpNF'"},
       {}},
      {"serie", Trocar(*assinada55_, "<serie>1</serie>", "<serie>2</serie>"),
       {": chave: Chave difere do documento em serie: chave 001, documento 002"},
       {": chave: Dígito"}},
      {"protocolo", Trocar(*proc55_, "<chNFe>" + chave, "<chNFe>" + chave.substr(0, 43) + dvErrado),
       {": chave: Chave do protocolo (chNFe " + chave.substr(0, 43) + dvErrado + ") difere da chave do documento"},
       {": assinatura:"}},
      // The writer raises its alert for the missing required name.
      {"alerta", Trocar(*naoAssinada_, "<xNome>" + TextBetween(*naoAssinada_, "<xNome>", "</xNome>") + "</xNome>", ""),
       {": alerta: ", "xNome", ": assinatura: Documento sem assinatura", ": schema: /NFe/infNFe/emit"},
       {}},
      {"lote", "<?xml version=\"1.0\"?><enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>",
       {": documento: O documento não é NF-e, NFC-e nem nfeProc (elemento raiz <enviNFe>)"},
       {}},
      // Cut short: said once, nothing read from the remains.
      {"truncado", assinada55_->substr(0, assinada55_->size() / 2),
       {"truncado.xml:1: documento: XML mal formado: "},
       {": schema:", ": assinatura:", ": chave:", ": alerta:"}},
  };
  // Arquivo reuses the case name as the file name, so each report line starts with that path. That
  // is why the expected strings begin at ": ".
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const TResultado r = Validar({Arquivo(std::string(c.nome) + ".xml", c.texto)});
    EXPECT_EQ(r.codigo, cfDocumento);
    for (const std::string& e : c.esperadas) EXPECT_NE(r.saida.find(e), std::string::npos) << e << "\n" << r.saida;
    for (const std::string& e : c.ausentes) EXPECT_EQ(r.saida.find(e), std::string::npos) << e << "\n" << r.saida;
    // The singular "1 arquivo verificado" is expected for a single file.
    EXPECT_NE(r.saida.find("Resumo: 1 arquivo verificado, 0 sem problemas, 1 com problemas, "), std::string::npos);
  }

  // A good file and a missing one: each judged, the run fails.
  const std::string bom = Arquivo("bom.xml", *assinada65_);
  // This path is never written, so validar must report it as not found rather than stop the run.
  const std::string ausente = (dir_->Path() / "nao-existe.xml").string();
  const TResultado r = Validar({bom, ausente});
  EXPECT_EQ(r.codigo, cfDocumento);
  EXPECT_NE(r.saida.find(bom + ": OK"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(ausente + ": documento: Arquivo não encontrado"), std::string::npos) << r.saida;
  // The missing file counts as one finding, and the wording uses the singular "ocorrência". The
  // good file still gets its OK line, but the exit code is cfDocumento.
  EXPECT_NE(r.saida.find("Resumo: 2 arquivos verificados, 1 sem problemas, 1 com problemas, 1 ocorrência."),
            std::string::npos)
      << r.saida;
}

// The chave subcommand prints one line per field of the key on stdout. Each expected line is
// searched with its trailing newline, so a field printed with extra text after it fails.
TEST_F(FerramentasTest, ChaveShowsThePartsAndEveryProblem) {
  const std::string chave = *chave55_;
  const TResultado ok = Rodar({"chave", chave});
  EXPECT_EQ(ok.codigo, cfSucesso) << ok.erro;
  // The key's fields are read by offset: year at 2-3, month at 4-5, numeric code at 35-42, check
  // digit at 43. The expected lines are built from the suite's key in the same way.
  for (const std::string& linha :
       {"Chave: " + chave, std::string("UF: 35 (SP)"), "Ano e mês: 20" + chave.substr(2, 2) + "/" + chave.substr(4, 2),
        std::string("CNPJ: 11.222.333/0001-81"), std::string("Modelo: 55 (NF-e)"), std::string("Série: 1"),
        std::string("Número: 000.007.001"), std::string("Tipo de emissão: 1 (Normal)"),
        "Código numérico: " + chave.substr(35, 8), "Dígito verificador: " + chave.substr(43),
        "Chave formatada: " + FormatAccessKey(chave), std::string("Chave válida.")})
    EXPECT_NE(ok.saida.find(linha + "\n"), std::string::npos) << linha << "\n" << ok.saida;
  // The key is also accepted with the "NFe" prefix of the Id attribute.
  EXPECT_EQ(Rodar({"chave", "NFe" + chave}).codigo, cfSucesso);

  // UF 99, month 13, model 57 and emission type 8, with a correct check digit.
  std::string estranha = "99" + chave.substr(2, 2) + "13" + chave.substr(6, 14) + "57" + chave.substr(22, 12) + "8" +
                         chave.substr(35, 8);
  // The digit is recomputed for the 43-character odd key, so the only complaints are UF, month,
  // model and emission type. The lengths add up as 2+2+2+14+2+12+1+8 = 43 before the digit.
  int dv = 0;
  AccessKeyCheckDigit(estranha, dv);
  estranha += std::to_string(dv);
  // This is the real key with only its last digit changed, using the same plus-one rule as above.
  const std::string dvErrado = chave.substr(0, 43) + std::to_string((chave.back() - '0' + 1) % 10);
  struct Caso {
    std::string chave;
    std::vector<std::string> problemas;
  };
  // chave.substr(1) has 43 characters and must give the length message. In every case, problems go
  // to stderr prefixed with "Erro: ", while stdout still ends with "Chave inválida.".
  for (const Caso& c : {Caso{dvErrado, {"Dígito verificador inválido: " + dvErrado.substr(43) + " (o correto é " +
                                         chave.substr(43) + ")"}},
                        Caso{chave.substr(1), {"A chave deve ter 44 dígitos"}},
                        Caso{estranha,
                             {"Código de UF desconhecido: 99", "Mês inválido: 13",
                              "Modelo não é NF-e (55) nem NFC-e (65): 57", "Tipo de emissão desconhecido: 8"}}}) {
    SCOPED_TRACE(c.chave);
    const TResultado r = Rodar({"chave", c.chave});
    EXPECT_EQ(r.codigo, cfDocumento);
    for (const std::string& p : c.problemas) EXPECT_NE(r.erro.find("Erro: " + p), std::string::npos) << r.erro;
    EXPECT_NE(r.saida.find("Chave inválida."), std::string::npos);
  }
}

// A key of an alphanumeric-CNPJ issuer (layout 4.00): letters in positions 7-18,
// check digit over the characters' values.
TEST_F(FerramentasTest, ChaveTakesAnAlphanumericCnpj) {
  // BuildAccessKey returns the Id with its "NFe" prefix. substr(3) keeps the 44 key characters,
  // and the exact expected key pins down the layout with letters.
  std::string id;
  ASSERT_TRUE(BuildAccessKey(35, 1003, "12.ABC.345/01DE-35", DateTime::Encode(2026, 12, 14, 10, 0), 1, 3, 1, 55, id));
  const std::string chave = id.substr(3);
  ASSERT_EQ(chave, "35261212ABC34501DE35550010000000031000010035");
  const TResultado ok = Rodar({"chave", id});
  EXPECT_EQ(ok.codigo, cfSucesso) << ok.erro;
  for (const std::string& linha :
       {"Chave: " + chave, std::string("CNPJ: 12.ABC.345/01DE-35"), std::string("Número: 000.000.003"),
        std::string("Dígito verificador: 5"),
        std::string("Chave formatada: 3526 1212 ABC3 4501 DE35 5500 1000 0000 0310 0001 0035"),
        std::string("Chave válida.")})
    EXPECT_NE(ok.saida.find(linha + "\n"), std::string::npos) << linha << "\n" << ok.saida;

  struct Caso {
    std::string chave;
    std::string problema;
  };
  std::string minuscula = chave;
  // Positions 6 to 17 are the first twelve CNPJ characters. tolower changes only the letters
  // there, which gives the message about uppercase letters.
  for (std::size_t i = 6; i < 18; ++i) minuscula[i] = static_cast<char>(std::tolower(minuscula[i]));
  // The correct digit for this key is 5, so 6 is wrong. "5A" at 20-21 puts a letter in the model
  // field, outside the CNPJ. "ABD" at 8-10 changes the CNPJ base, and WithCheckDigit recomputes
  // the key's digit. That leaves only the CNPJ's own check-digit failure.
  for (const Caso& c :
       {Caso{chave.substr(0, 43) + "6", "Dígito verificador inválido: 6 (o correto é 5)"},
        Caso{minuscula, "A chave deve ter 44 dígitos, com letras maiúsculas só no CNPJ do emitente"},
        Caso{chave.substr(0, 20) + "5A" + chave.substr(22), "A chave deve ter 44 dígitos"},
        // Letters with their digits only in the CNPJ's check digits: no CNPJ form.
        Caso{WithCheckDigit(chave.substr(0, 18) + "A5" + chave.substr(20, 23)), "A chave deve ter 44 dígitos"},
        Caso{WithCheckDigit(chave.substr(0, 8) + "ABD" + chave.substr(11, 32)),
             "CNPJ do emitente inválido: 12ABD34501DE35"}}) {
    SCOPED_TRACE(c.chave);
    const TResultado r = Rodar({"chave", c.chave});
    EXPECT_EQ(r.codigo, cfDocumento);
    EXPECT_NE(r.erro.find("Erro: " + c.problema), std::string::npos) << r.erro;
  }
}

// reescrever prints the rewritten document followed by one newline. Engine-made documents must
// come back identical, whether unsigned, signed or wrapped with a protocol.
TEST_F(FerramentasTest, ReescreverGivesTheEngineFormBack) {
  // Documents of this system come back byte for byte, signed or processed.
  for (const std::string* texto : {assinada55_, assinada65_, proc55_, naoAssinada_}) {
    const TResultado r = Rodar({"reescrever", Arquivo("doc.xml", *texto)});
    EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
    EXPECT_EQ(r.saida, *texto + "\n");
  }

  // Another system's layout (indented, declaration in single quotes) becomes this one's.
  std::string indentado = "<?xml version='1.0' encoding='UTF-8'?>\n" + RemoveXmlDeclaration(*naoAssinada_);
  // Each "><" becomes ">\n  <". Advancing by 4 lands on the inserted '<', so the search never
  // matches text it just wrote. The prepended declaration ends in "?>\n" and is left untouched.
  for (std::size_t p = 0; (p = indentado.find("><", p)) != std::string::npos; p += 4) indentado.replace(p, 2, ">\n  <");
  const TResultado outro = Rodar({"reescrever", Arquivo("outro.xml", indentado)});
  EXPECT_EQ(outro.codigo, cfSucesso) << outro.erro;
  EXPECT_EQ(outro.saida, *naoAssinada_ + "\n");

  // Text altered after signing: written, but the signature no longer matches.
  const TResultado alterado = Rodar({"reescrever", Arquivo("alterado.xml", Trocar(*assinada55_, "<natOp>", "<natOp>X"))});
  EXPECT_EQ(alterado.codigo, cfDocumento);
  EXPECT_NE(alterado.saida.find("<natOp>X"), std::string::npos);
  EXPECT_NE(alterado.erro.find("a assinatura não confere"), std::string::npos) << alterado.erro;

  // Nothing is written for what is not a whole document.
  for (const auto& [arquivo, erro] :
       {std::pair{(dir_->Path() / "nada.xml").string(), "Erro: Arquivo não encontrado"},
        std::pair{Arquivo("truncado.xml", assinada55_->substr(0, assinada55_->size() / 2)), "Erro: XML mal formado"}}) {
    // For a missing or truncated file, stdout must stay empty, with only the error on stderr.
    const TResultado r = Rodar({"reescrever", arquivo});
    EXPECT_EQ(r.codigo, cfDocumento);
    EXPECT_EQ(r.saida, "");
    EXPECT_NE(r.erro.find(erro), std::string::npos) << r.erro;
  }
}

// The danfe subcommand gets base as its directory argument. That directory holds only the
// template, so the database warning is expected unless --sem-banco is passed.
TEST_F(FerramentasTest, DanfeWritesThePdfOfEachModelWithoutTouchingOtherFiles) {
  // A directory with the DANFE template and no config.ini nor database.
  teste::TempDir base;
  fs::copy_file(teste::SourceFile("src/danfe/DANFeRetrato.fr3"), base.Path() / "DANFeRetrato.fr3");
  const fs::path saida = base.Path() / "saida";
  fs::create_directory(saida);

  const std::string chave = *chave55_;
  // A file already sits under the name derived from the key. With --pdf naming an explicit file,
  // that file must keep its text. The folder then holds exactly two entries: it and segunda.pdf.
  Gravar(saida / (chave + "-nfe.pdf"), "anterior");
  const TResultado r = Rodar({"danfe", Arquivo("proc.xml", *proc55_), "--pdf", (saida / "segunda.pdf").string()},
                             base.Path().string());
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_NE(r.erro.find("Aviso: banco de dados não encontrado"), std::string::npos) << r.erro;
  std::ifstream pdf(saida / "segunda.pdf", std::ios::binary);
  std::string inicio(5, '\0');
  pdf.read(inicio.data(), 5);
  // Only the five-byte PDF header is checked, not the content.
  EXPECT_EQ(inicio, "%PDF-");
  std::ifstream anterior(saida / (chave + "-nfe.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(anterior), {}), "anterior");
  EXPECT_EQ(std::distance(fs::directory_iterator(saida), fs::directory_iterator()), 2);

  // Into a folder: the file is named by the key; a document without protocol is noted.
  const fs::path pasta = base.Path() / "pasta";
  fs::create_directory(pasta);
  // When --pdf names a folder, the PDF is named by the key, so the empty folder ends with one
  // file. A signed NFC-e without a protocol gets a note on stderr. --sem-banco removes any
  // database message.
  const TResultado nfce =
      Rodar({"danfe", Arquivo("nfce.xml", *assinada65_), "--pdf", pasta.string(), "--sem-banco"}, base.Path().string());
  EXPECT_EQ(nfce.codigo, cfSucesso) << nfce.erro;
  EXPECT_NE(nfce.erro.find("sem protocolo de autorização"), std::string::npos) << nfce.erro;
  EXPECT_EQ(nfce.erro.find("QR Code"), std::string::npos) << nfce.erro;  // the document carries it
  EXPECT_EQ(nfce.erro.find("banco de dados"), std::string::npos) << nfce.erro;
  EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()), 1);

  // Printed as asked, with the protocol's refusal said.
  const std::string denegada = Trocar(Trocar(*proc55_, "<cStat>100</cStat>", "<cStat>110</cStat>"),
                                      "Autorizado o uso da NF-e", "Uso Denegado");
  // A protocol with cStat 110 still prints and exits with cfSucesso. The refusal's code and reason
  // are repeated in the warning.
  const TResultado negada =
      Rodar({"danfe", Arquivo("denegada.xml", denegada), "--pdf", (saida / "denegada.pdf").string(), "--sem-banco"},
            base.Path().string());
  EXPECT_EQ(negada.codigo, cfSucesso) << negada.erro;
  EXPECT_NE(negada.erro.find("Aviso: o protocolo não autoriza o uso do documento (110 - Uso Denegado)."),
            std::string::npos)
      << negada.erro;

  // A printer that does not exist: the PDF stands in, the run fails and says where it is.
  const TResultado impressora = Rodar(
      {"danfe", Arquivo("proc.xml", *proc55_), "--impressora", "impressora-inexistente", "--sem-banco"},
      base.Path().string());
  // An unknown printer makes the run fail with cfImpressao. The PDF is saved instead, and stderr
  // says where.
  EXPECT_EQ(impressora.codigo, cfImpressao);
  EXPECT_NE(impressora.erro.find("O DANFE foi salvo em"), std::string::npos) << impressora.erro;

  // A bare enviNFe and an nfeProc missing its last 20 characters are both rejected with
  // cfDocumento. The unchanged count of 1 shows no PDF was left in the folder.
  for (const std::string& texto : {std::string("<enviNFe/>"), proc55_->substr(0, proc55_->size() - 20)}) {
    const TResultado r = Rodar({"danfe", Arquivo("outro.xml", texto), "--pdf", pasta.string()});
    EXPECT_EQ(r.codigo, cfDocumento) << texto;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()), 1);
}

TEST_F(FerramentasTest, CommandLineHelpAndUsageErrors) {
  // rfind with position 0 matches only at the start. So each subcommand's help must begin with its
  // own usage line and exit with cfSucesso.
  for (const char* sub : {"validar", "danfe", "chave", "status", "reescrever", "pendentes"}) {
    SCOPED_TRACE(sub);
    const TResultado r = Rodar({sub, "--help"});
    EXPECT_EQ(r.codigo, cfSucesso);
    EXPECT_EQ(r.saida.rfind(std::string("Uso: nfe-util ") + sub, 0), 0u) << r.saida;
  }
  EXPECT_EQ(Rodar({"--help"}).codigo, cfSucesso);

  struct Caso {
    std::vector<std::string> args;
    std::string erro;
  };
  // Every misuse exits with cfUso and writes the message to stderr. Some expected strings also
  // include the start of the usage line printed after the error.
  for (const Caso& c : {Caso{{}, "Uso: nfe-util SUBCOMANDO"}, Caso{{"emitir"}, "Erro: subcomando desconhecido: emitir"},
                        Caso{{"validar"}, "Erro: Informe ao menos um arquivo"},
                        Caso{{"chave", "--pdf", "x"}, "Erro: Opção desconhecida: --pdf"},
                        Caso{{"status", "--ambiente", "3"}, "Erro: Ambiente deve ser 1 ou 2: 3"},
                        Caso{{"status", "--uf", "XX"}, "Erro: UF inválida: XX"},
                        Caso{{"status", "--modelo"}, "Erro: A opção --modelo precisa de um valor"},
                        Caso{{"status", "--versao", "4"}, "Erro: Versão deve ser 3.10 ou 4.00: 4\nUso: nfe-util status "},
                        Caso{{"danfe", "a.xml", "b.xml"}, "Erro: Informe um só arquivo (foram informados 2)"},
                        Caso{{"chave", "1", "2"}, "Erro: Informe uma só chave (foram informados 2)"},
                        Caso{{"chave"}, "Erro: Informe uma chave"},
                        Caso{{"pendentes", "4104"}, "Erro: Argumento inesperado: 4104\nUso: nfe-util pendentes"},
                        Caso{{"pendentes", "--resolver=S"}, "Erro: Opção desconhecida: --resolver=S"}}) {
    const TResultado r = Rodar(c.args);
    EXPECT_EQ(r.codigo, cfUso) << c.erro;
    EXPECT_NE(r.erro.find(c.erro), std::string::npos) << r.erro;
  }
}

}  // namespace
}  // namespace orvik
