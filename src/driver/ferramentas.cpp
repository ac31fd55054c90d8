// nfe-util: subcommands, their options and help, the settings they share with
// the emitter (config.ini, the database when it can be opened, Schemas and the
// DANFE template beside the executable) and the subcommands' runs.
#include "driver/ferramentas.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "danfe/danfe_componentes.h"
#include "danfe/modelo_danfe.h"
#include "driver/arquivos_privados.h"
#include "driver/aplicacao.h"
#include "driver/configuracao.h"
#include "driver/diario.h"
#include "driver/dm_orvik.h"
#include "driver/eventos_banco.h"
#include "driver/fb_client.h"
#include "driver/ferramentas_pendentes.h"
#include "driver/prazo_cancelamento.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/access_key.h"
#include "fiscal/arquivo_seguro.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "security/arquivo_privado.h"
#include "security/xml_security.h"
#include "webservices/nfe_eventos.h"
#include "webservices/nfe_webservices.h"
#include "webservices/retornos_eventos.h"
#include "webservices/servicos.h"
#include "xml/documento_xml.h"
#include "xml/leitor.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;

// Used in the help, in the usage lines and as the program name given to ConfigurarNFe.
constexpr const char* kPrograma = "nfe-util";
// Password of a PKCS#12 file named with --certificado when there is no <file>.senha.
constexpr const char* kVariavelSenha = "NFE_UTIL_SENHA";

// One entry per subcommand: nome is matched against the first argument, uso is the line shown in
// the general help and after a usage error, and ajuda is printed by --help.
struct TSubcomando {
  const char* nome;
  const char* uso;
  const char* ajuda;
};

// The order here is the order of the general help. chave and reescrever take no options, and they
// fall through to the last case of the option table in ExecutarFerramentas.
constexpr TSubcomando kSubcomandos[] = {
    {"validar", "validar ARQUIVO...",
     "Confere NF-e, NFC-e ou nfeProc: o schema da versão do documento (todos os erros, com a linha),\n"
     "a assinatura, a chave de acesso (dígito verificador e concordância com cUF, data de emissão,\n"
     "CNPJ, modelo, série, número e tipo de emissão) e os alertas do gerador ao escrever o documento\n"
     "lido de novo. Uma linha por ocorrência e um resumo no fim.\n"
     "Sem --ca, a cadeia do certificado da assinatura não é verificada, e o resultado o diz.\n"
     "Opções:\n"
     "  --schemas PASTA   pasta dos schemas (padrão: Schemas ao lado do programa), com uma\n"
     "                    subpasta por pacote: PL_008i2 (3.10), PL_010_V1.30 (4.00)\n"
     "  --ca CAMINHO      ACs confiáveis (as raízes ICP-Brasil): arquivo PEM/DER ou pasta deles\n"},
    {"danfe", "danfe ARQUIVO [--pdf DESTINO] [--impressora NOME]",
     "Lê uma NF-e, NFC-e ou nfeProc guardada e imprime ou exporta o seu DANFE (segunda via) com os\n"
     "mesmos componentes da emissão: o DANFE retrato para o modelo 55, o da NFC-e para o 65.\n"
     "O documento é conferido com o schema da sua versão (pasta Schemas) antes de ser desenhado.\n"
     "Um documento cancelado (evento registrado na tabela NFE_EVENTO, ou comprovante de cancelamento\n"
     "ao lado do documento ou na pasta dos eventos) sai marcado como cancelado; a SEFAZ não é consultada.\n"
     "O comprovante de uma carta de correção (procEventoNFe do evento 110110, gravado por cce)\n"
     "imprime a carta em A4: emitente, chave de acesso, sequência, datas, protocolo e correção.\n"
     "Opções:\n"
     "  --pdf DESTINO       grava o PDF em DESTINO (arquivo, ou pasta existente)\n"
     "  --impressora NOME   imprime na impressora NOME\n"
     "  --sem-banco         não lê as configurações do banco de dados\n"
     "Sem --pdf nem --impressora, imprime na impressora das configurações, como a emissão.\n"},
    {"chave", "chave CHAVE",
     "Confere uma chave de acesso e mostra as suas partes (UF, ano e mês, CNPJ, modelo, série,\n"
     "número, tipo de emissão, código numérico, dígito verificador) e a forma formatada.\n"
     "O CNPJ pode ser alfanumérico (letras maiúsculas nas posições 7 a 18, leiaute 4.00).\n"},
    {"status", "status [--uf UF] [--ambiente 1|2] [--modelo 55|65] [--versao 3.10|4.00]",
     "Consulta o serviço de status da SEFAZ e mostra os campos da resposta.\n"
     "Opções (por padrão, as configurações do emissor):\n"
     "  --uf UF               UF do serviço\n"
     "  --ambiente 1|2        1 produção, 2 homologação\n"
     "  --modelo 55|65        modelo do documento (NF-e ou NFC-e)\n"
     "  --versao 3.10|4.00    leiaute do serviço: 4.00 (NFeStatusServico4) ou 3.10 (NfeStatusServico2);\n"
     "                        por padrão o de NFE_VERSAODF (3 = 4.00; 0 a 2 e sem banco = 3.10)\n"
     "  --certificado ARQUIVO certificado PKCS#12; a senha vem de ARQUIVO.senha ou da variável\n"
     "                        NFE_UTIL_SENHA\n"
     "  --serie NUMERO        número de série do certificado no repositório\n"
     "  --sem-banco           não lê as configurações do banco de dados\n"},
    {"consultar", "consultar CHAVE|ARQUIVO [--gravar]",
     "Consulta a situação de uma NF-e ou NFC-e na SEFAZ (pela chave, ou pelo documento de um arquivo)\n"
     "e mostra o código e o motivo da resposta, o protocolo e os eventos registrados.\n"
     "Opções:\n"
     "  --gravar      completa o nfeProc que falta no diário de emissão com o protocolo da resposta\n"
     "                (arquivo e NFE_EMISSAO); a próxima emissão da venda atualiza MOVIMENTO\n"
     "  --sem-banco   não lê as configurações do banco de dados\n"},
    {"cancelar", "cancelar CHAVE --justificativa TEXTO",
     "Cancela uma NF-e ou NFC-e autorizada (evento 110111). O protocolo de autorização vem do diário\n"
     "de emissão ou, sem ele, de uma consulta à SEFAZ. Registrado o cancelamento (135 ou 155), o\n"
     "comprovante (procEventoNFe) é gravado em arquivo e na tabela NFE_EVENTO e a venda fica com\n"
     "STATUS_NFE 101 em MOVIMENTO. Passado o prazo contado da autorização (config.ini, seção NFE:\n"
     "PRAZO_CANCELAMENTO_NFE_HORAS, padrão 24; PRAZO_CANCELAMENTO_NFCE_MINUTOS, padrão 30; 0 deixa\n"
     "o julgamento para a SEFAZ), o cancelamento é recusado sem envio.\n"
     "Opções:\n"
     "  --justificativa TEXTO   motivo do cancelamento, de 15 a 255 caracteres\n"},
    {"cce", "cce CHAVE --correcao TEXTO",
     "Envia uma carta de correção (evento 110110) da NF-e. O número de sequência é o seguinte ao das\n"
     "cartas gravadas na tabela NFE_EVENTO e das que a SEFAZ informa na consulta. O comprovante\n"
     "(procEventoNFe) é gravado em arquivo e na tabela NFE_EVENTO.\n"
     "Opções:\n"
     "  --correcao TEXTO   a correção, de 15 a 1000 caracteres\n"},
    {"inutilizar", "inutilizar --serie S --inicio N --fim M --justificativa TEXTO [--modelo 55|65] [--ano AA]",
     "Inutiliza uma faixa de números de uma série. Uma faixa com número autorizado ou denegado no\n"
     "diário de emissão é recusada antes do envio. Homologada (102), o comprovante (procInutNFe)\n"
     "é gravado em arquivo e na tabela NFE_INUTILIZACAO.\n"
     "Opções:\n"
     "  --serie S               série (0 a 999)\n"
     "  --inicio N, --fim M     primeiro e último números da faixa\n"
     "  --justificativa TEXTO   motivo, de 15 a 255 caracteres\n"
     "  --modelo 55|65          modelo (padrão 55)\n"
     "  --ano AA                ano da faixa, dois dígitos (padrão: o ano corrente)\n"},
    {"pendentes", "pendentes [--resolver]", kAjudaPendentes},
    {"reescrever", "reescrever ARQUIVO",
     "Lê um documento e o escreve de novo pelo gerador na saída padrão (assinado ou não, como foi\n"
     "lido), trazendo um documento de outro sistema para a forma deste.\n"},
};

// An exact, case-sensitive match; nullptr for an unknown name.
const TSubcomando* AcharSubcomando(const std::string& nome) {
  for (const TSubcomando& s : kSubcomandos)
    if (nome == s.nome) return &s;
  return nullptr;
}

void AjudaGeral(std::ostream& out) {
  out << "Uso: " << kPrograma << " SUBCOMANDO [OPÇÕES]\n\nSubcomandos:\n";
  for (const TSubcomando& s : kSubcomandos) out << "  " << s.uso << "\n";
  out << "\n\"" << kPrograma << " SUBCOMANDO --help\" descreve cada um.\n";
}

// Usage error: the message and the subcommand's usage line.
struct EUso : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A problem of the settings (config.ini, the endpoint table, the DANFE template):
// code cfConfiguracao whatever the subcommand.
struct EConfiguracao : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs passo; an error it raises is a settings problem.
template <typename F>
auto ComoConfiguracao(F&& passo) -> decltype(passo()) {
  // An EConfiguracao passes on unchanged. Any other std::exception is replaced by an EConfiguracao
  // with the same message, so that ExecutarFerramentas answers cfConfiguracao. Exceptions that do
  // not derive from std::exception are not caught.
  try {
    return passo();
  } catch (const EConfiguracao&) {
    throw;
  } catch (const std::exception& e) {
    throw EConfiguracao(e.what());
  }
}

// Arguments of one subcommand: positional values and --name value options.
struct TArgumentos {
  // In command-line order. For options a repeated name keeps its last value.
  std::vector<std::string> Posicionais;
  std::map<std::string, std::string> Opcoes;
  // Set by --help or -h anywhere in the arguments; the other arguments are still parsed, so an
  // unknown option still fails first.
  bool Ajuda = false;

  std::optional<std::string> Opcao(const std::string& nome) const {
    auto it = Opcoes.find(nome);
    if (it == Opcoes.end()) return std::nullopt;
    return it->second;
  }
  bool Tem(const std::string& nome) const { return Opcoes.count(nome) != 0; }

  // The one positional argument; "Informe <oQue>" when missing, "Informe <umSo>" when more.
  const std::string& Unico(const std::string& oQue, const std::string& umSo) const {
    if (Posicionais.empty()) throw EUso("Informe " + oQue);
    if (Posicionais.size() > 1)
      throw EUso("Informe " + umSo + " (foram informados " + std::to_string(Posicionais.size()) + ")");
    return Posicionais[0];
  }
};

// Options in comValor take a value as "--name=value" or from the next argument; options in
// semValor take none. Example: {"a.xml", "--pdf", "out"} gives Posicionais {"a.xml"} and Opcoes
// {pdf: "out"}. Single-dash arguments other than -h are positional.
TArgumentos Analisar(const std::vector<std::string>& args, const std::vector<std::string>& comValor,
                     const std::vector<std::string>& semValor) {
  TArgumentos r;
  const auto contem = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      r.Ajuda = true;
    } else if (a == "--") {
      // Everything after "--" is positional, even text starting with "--".
      r.Posicionais.insert(r.Posicionais.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.rfind("--", 0) == 0) {
      std::string nome = a.substr(2), valor;
      const std::size_t igual = nome.find('=');
      const bool temIgual = igual != std::string::npos;
      if (temIgual) {
        valor = nome.substr(igual + 1);
        nome.erase(igual);
      }
      if (contem(comValor, nome)) {
        if (!temIgual) {
          // The next argument is taken whatever it is: "--pdf --impressora" gives pdf the value
          // "--impressora". Only a last "--pdf" with nothing after it is refused.
          if (i + 1 >= args.size()) throw EUso("A opção --" + nome + " precisa de um valor");
          valor = args[++i];
        }
        // "--pdf=" stores an empty value; the subcommands that care refuse it.
        r.Opcoes[nome] = valor;
      } else if (contem(semValor, nome) && !temIgual) {
        r.Opcoes[nome] = "";
      } else {
        throw EUso("Opção desconhecida: " + a);
      }
    } else {
      r.Posicionais.push_back(a);
    }
  }
  return r;
}

std::string LerArquivo(const std::string& caminho) {
  std::error_code ec;
  // Tested first because opening a folder as a stream gives no useful error.
  if (fs::is_directory(caminho, ec)) throw EOrvikNFeException("\"" + caminho + "\" é uma pasta, não um arquivo");
  // Raises on the size rule before anything is read; the whole file is then read as bytes.
  ConferirTamanhoArquivo(caminho);
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw EOrvikNFeException("Arquivo não encontrado ou sem permissão de leitura: " + caminho);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The emitter's settings: config.ini and, unless refused or unavailable, the
// company and NF-e settings of the database. Without the database the NF-e
// settings are those of a 3.10 document in production.
struct TConfiguracaoFerramentas {
  TConfigIni Ini;
  TDadosEmpresa Empresa;
  TConfigNFe Config;
  bool ComBanco = false;  // the settings came from the database
};

TConfiguracaoFerramentas CarregarConfiguracao(const std::string& dir, bool usarBanco, std::ostream& err) {
  TConfiguracaoFerramentas c;
  c.Ini = ComoConfiguracao([&] { return LerConfigIni(dir); });
  c.Config.VersaoDF = 2;
  if (!usarBanco) return c;
  // A local database file that does not exist is not worth a connection attempt.
  const std::string& banco = c.Ini.Path;
  // A name that is not empty, does not start with '/' and has a ':' counts as remote
  // ("server:/data/db.fdb"). Anything else is a local file, and an empty path fails the exists
  // test and only warns.
  const bool remoto = !banco.empty() && banco.front() != '/' && banco.find(':') != std::string::npos;
  std::error_code ec;
  if (!remoto && !fs::exists(c.Ini.Path, ec)) {
    err << "Aviso: banco de dados não encontrado (" << c.Ini.Path
        << "); usando só config.ini e as opções.\n";
    return c;
  }
  try {
    TFbConnection conexao;
    TFbConnectionParams params;
    params.Database = c.Ini.Path;
    params.UserName = c.Ini.Usuario;
    params.Password = c.Ini.Senha;
    conexao.Open(params);
    // Loaded into locals and copied only after both loads and the close succeed, so a failure
    // partway never leaves half the database settings in c.
    TDadosEmpresa empresa;
    TConfigNFe config;
    CarregarDadosEmpresa(conexao, empresa);
    CarregarConfigNFe(conexao, empresa.CNPJ, config);
    conexao.Close();
    c.Empresa = empresa;
    c.Config = config;
    c.ComBanco = true;
  } catch (const std::exception& e) {
    // The message is trimmed and put on one line so the warning stays on a single line.
    err << "Aviso: banco de dados indisponível (" << ReplaceLineBreaks(TrimText(e.what()), " ")
        << "); usando só config.ini e as opções.\n";
  }
  return c;
}

// Engine and DANFE components configured as the emitter configures them.
struct TMotorFerramentas {
  // Holds the engine and the two DANFE components. Configuracao must be filled before Configurar
  // is called.
  TDmOrvik Dm;
  TConfiguracaoFerramentas Configuracao;

  // modeloDocumento is 1 for NFC-e and 0 for NF-e in every caller. Both DANFE components are
  // handed to ConfigurarNFe, and then three switches are turned off after it so that they override
  // whatever it set. PrepararMotorDeEventos sets the two Salvar switches again from the settings.
  void Configurar(const std::string& dir, int modeloDocumento, std::ostream& err) {
    const TConfigLocal local{Configuracao.Ini.ArquivoCA, Configuracao.Ini.ChaveEAD, Configuracao.Ini.VersaoQRCode,
                            Configuracao.Ini.CompactarLote};
    ConfigurarNFe(Dm.OrvikNFe1(), {&Dm.OrvikNFeDANFEFR1, &Dm.OrvikNFeDANFCeFortes1}, Configuracao.Empresa,
                  Configuracao.Config, local, modeloDocumento, dir, kPrograma);
    TConfiguracoesNFe& conf = Dm.OrvikNFe1().Configuracoes();
    conf.WebServices().SetVisualizar(false);
    conf.Geral().SetSalvar(false);
    conf.Arquivos().SetSalvar(false);
    // Notices go to standard error; nobody waits for Enter here.
    auto aviso = [&err](const std::string& texto) { err << texto << "\n"; };
    Dm.OrvikNFeDANFEFR1.OnAviso = aviso;
    Dm.OrvikNFeDANFCeFortes1.OnAviso = aviso;
  }
};

// ---- validar ------------------------------------------------------------------

int Validar(const TArgumentos& a, const std::string& dir, std::ostream& out) {
  // Each file is checked on its own; a read or parse failure becomes an occurrence of that file,
  // not an abort.
  if (a.Posicionais.empty()) throw EUso("Informe ao menos um arquivo");
  const std::string schemas = a.Opcao("schemas").value_or(dir + "Schemas");
  const std::string ancoras = a.Opcao("ca").value_or("");
  std::error_code ec;
  // A --ca that names nothing, including an empty "--ca=", is a usage error. Without --ca the
  // anchors are "" and the chain is not checked.
  if (a.Tem("ca") && !fs::exists(ancoras, ec)) throw EUso("A opção --ca não indica um arquivo nem uma pasta: " + ancoras);
  const std::string cadeia = ancoras.empty() ? "; cadeia do certificado não verificada (sem --ca)"
                                             : "; cadeia do certificado verificada";
  int comProblemas = 0, total = 0;
  for (const std::string& arquivo : a.Posicionais) {
    std::vector<TOcorrencia> ocorrencias;
    std::string descricao;
    try {
      ocorrencias = VerificarDocumento(LerArquivo(arquivo), schemas, &descricao, ancoras);
    } catch (const EDocumentoXml& e) {
      ocorrencias.push_back({"documento", e.Linha(), e.what()});
    } catch (const std::exception& e) {
      ocorrencias.push_back({"documento", 0, e.what()});
    }
    // Each file's result as soon as it is known.
    if (ocorrencias.empty()) {
      out << arquivo << ": OK (" << descricao << ")" << cadeia << "\n" << std::flush;
      continue;
    }
    ++comProblemas;
    total += static_cast<int>(ocorrencias.size());
    for (const TOcorrencia& o : ocorrencias) {
      out << arquivo;
      if (o.Linha > 0) out << ":" << o.Linha;
      out << ": " << o.Tipo << ": " << o.Texto << "\n";
    }
    out << std::flush;
  }
  const int n = static_cast<int>(a.Posicionais.size());
  // Example: 3 files, one of them with 2 occurrences, prints "Resumo: 3 arquivos verificados, 2
  // sem problemas, 1 com problemas, 2 ocorrências.".
  out << "Resumo: " << n << (n == 1 ? " arquivo verificado, " : " arquivos verificados, ") << n - comProblemas
      << " sem problemas, " << comProblemas << " com problemas, " << total
      << (total == 1 ? " ocorrência.\n" : " ocorrências.\n");
  return comProblemas == 0 ? cfSucesso : cfDocumento;
}

// ---- chave --------------------------------------------------------------------

int Chave(const TArgumentos& a, std::ostream& out, std::ostream& err) {
  // The parts go to standard output and the problems to standard error; any problem gives
  // cfDocumento.
  const TAnaliseChave analise = AnalisarChave(a.Unico("uma chave", "uma só chave"));
  for (const auto& [rotulo, valor] : analise.Partes) out << rotulo << ": " << valor << "\n";
  for (const std::string& p : analise.Problemas) err << "Erro: " << p << "\n";
  out << (analise.Problemas.empty() ? "Chave válida.\n" : "Chave inválida.\n");
  return analise.Problemas.empty() ? cfSucesso : cfDocumento;
}

// ---- reescrever ---------------------------------------------------------------

int Reescrever(const TArgumentos& a, std::ostream& out, std::ostream& err) {
  const std::string xml = LerArquivo(a.Unico("um arquivo", "um só arquivo"));
  // Raises when the text is not an NF-e, NFC-e or nfeProc; the canonical form only configures the
  // reader, and the original text is what is read.
  const std::string canonico = ExigirDocumentoNFe(xml);
  TOrvikNFe motor;
  ConfigurarMotorDeLeitura(motor, canonico);
  NotaFiscal& nota = motor.NotasFiscais().Add();
  nota.LerXML(xml);
  // Noted before regeneration, because only a document read with a signature is checked
  // afterwards.
  const bool assinado = !nota.NFe().signature.SignatureValue.empty();
  const std::string novo = nota.GerarXML();
  out << novo;
  if (!novo.empty() && novo.back() != '\n') out << "\n";

  int codigo = cfSucesso;
  // The regenerated text is already written; each alert only changes the exit code.
  for (const std::string& alerta : nota.NFeW().Gerador.ListaDeAlertas) {
    err << "Alerta: " << TrimText(ReplaceLineBreaks(alerta, " ")) << "\n";
    codigo = cfDocumento;
  }
  if (assinado && !nota.VerificarAssinatura()) {
    err << "Aviso: a assinatura não confere com o texto reescrito (o documento lido difere da forma "
           "deste sistema).\n";
    codigo = cfDocumento;
  }
  return codigo;
}

// ---- danfe --------------------------------------------------------------------

// "<temp>/nfe-util-<uid>", private to the user: PDFs printed without a
// configured folder pass through it. When that name is taken by anything else
// (a link, another user's folder), a fresh private folder stands in.
std::string PastaTemporariaDoUsuario() {
  // Example: effective uid 1000 gives "<temp>/nfe-util-1000". When PrepararPastaPrivada refuses
  // that name, a new private folder with the same prefix is created instead.
  const std::string base = (fs::temp_directory_path() / "nfe-util-").string();
  const std::string pasta = base + std::to_string(::geteuid());
  return PrepararPastaPrivada(pasta) ? pasta : CriarPastaTemporariaPrivada(base);
}

// Writes the PDF that gerar makes in the component's PDF folder to destino (a file,
// or an existing folder where it keeps its own name); returns the file written.
std::string GravarPDF(TOrvikNFeDANFEClass& danfe, const TOrvikNFeDANFEPDF& componente, const std::string& destino,
                      const std::function<void()>& gerar) {
  // For a folder, the component names the file, and the file is accepted only if the component
  // reports a regular file afterwards.
  std::error_code ec;
  if (fs::is_directory(destino, ec)) {
    danfe.SetPathPDF(destino);
    gerar();
    if (componente.ArquivoPDF().empty() || !fs::is_regular_file(componente.ArquivoPDF(), ec))
      throw EOrvikNFeException("O DANFE não foi gravado em " + destino);
    return componente.ArquivoPDF();
  }
  // Written in a private folder beside the destination, then moved: a PDF of
  // the same key already there is not touched.
  const fs::path arquivo = fs::absolute(destino);
  // mkdtemp replaces the XXXXXX in place. The folder sits in the destination's own directory, so
  // the rename below stays on one file system.
  std::string pasta = (arquivo.parent_path() / ".nfe-util-XXXXXX").string();
  if (::mkdtemp(pasta.data()) == nullptr)
    throw EOrvikNFeException("Não foi possível gravar em " + arquivo.parent_path().string());
  // Removes the temporary folder on every exit, including exceptions from gerar or the rename.
  struct Limpeza {
    fs::path pasta;
    ~Limpeza() {
      std::error_code e;
      fs::remove_all(pasta, e);
    }
  } limpeza{pasta};
  danfe.SetPathPDF(pasta);
  gerar();
  // std::filesystem::rename replaces a file already named destino.
  fs::rename(componente.ArquivoPDF(), arquivo, ec);
  if (ec) throw EOrvikNFeException("Não foi possível gravar " + arquivo.string() + ": " + ec.message());
  return arquivo.string();
}

// Raises the first schema errors under the title, as a document problem; nothing when there are none.
void LancarErrosSchema(const std::vector<TErroSchema>& erros, const std::string& titulo) {
  // Example: 7 errors give the title, 5 lines "linha N: ..." and "... e mais 2 erros".
  if (erros.empty()) return;
  std::string texto = titulo;
  constexpr std::size_t kMostrados = 5;
  for (std::size_t i = 0; i < erros.size() && i < kMostrados; ++i)
    texto += "\n  linha " + std::to_string(erros[i].Linha) + ": " +
             (erros[i].Caminho.empty() ? erros[i].Mensagem : erros[i].Caminho + ": " + erros[i].Mensagem);
  if (erros.size() > kMostrados) texto += "\n  ... e mais " + std::to_string(erros.size() - kMostrados) + " erros";
  throw EOrvikNFeException(texto);
}

// The schema of the document's version in pastaSchemas: the first errors are
// raised as a document problem. Without the schema only the limits of the
// reading (size, items, field lengths) have been checked, and a notice says so.
void ConferirSchemaAntesDoDanfe(const std::string& xml, const std::string& canonico, const std::string& pastaSchemas,
                                std::ostream& err) {
  TLeitor leitor;
  leitor.Grupo = canonico;
  // Example: versao "4.00" in an nfeProc selects "<package folder>procNFe_v4.00.xsd".
  const std::string versao = leitor.rAtributo("versao=", "infNFe");
  const bool proc = canonico.find("<nfeProc") != std::string::npos;
  bool lida = false;
  const std::string pasta = PastaSchemasDoLeiaute(pastaSchemas, NumberToVersaoDF(StrToVersao(versao), lida));
  const std::string schema = pasta + (proc ? "procNFe_v" : "nfe_v") + versao + ".xsd";
  std::error_code ec;
  // The version must be digits and dots, so it only ever forms a plain file name: "4.00" passes,
  // while "../4.00" or "" gets the notice instead of a schema.
  if (versao.find_first_not_of("0123456789.") != std::string::npos || versao.empty() || !fs::exists(schema, ec)) {
    err << "Aviso: schema da versão " << versao << " não encontrado em " << pastaSchemas
        << "; o documento foi conferido só quanto aos limites de tamanho.\n";
    return;
  }
  // The original text is validated, not the canonical form.
  LancarErrosSchema(ListarErrosSchema(xml, schema), "O documento não confere com o schema da versão " + versao + ":");
}

// The settings' database for what the danfe command reads there (the events, the
// journal); null when it is not at hand, which CarregarConfiguracao has already said.
std::unique_ptr<TFbConnection> BancoDeConsulta(const TConfiguracaoFerramentas& c) {
  // A fresh connection owned by the caller; any failure gives null with no message, since the
  // settings load has already warned.
  if (!c.ComBanco) return nullptr;
  try {
    auto conexao = std::make_unique<TFbConnection>();
    TFbConnectionParams params;
    params.Database = c.Ini.Path;
    params.UserName = c.Ini.Usuario;
    params.Password = c.Ini.Senha;
    conexao->Open(params);
    return conexao;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A cancellation proof of the key among the files of pasta, named as the engine saves
// them: a procEventoNFe of 110111 or 110112 registered with 135 or 155. "" when none.
std::string ComprovanteCancelamento(const std::string& pasta, const std::string& chave) {
  std::error_code ec;
  // An unreadable folder sets ec and the loop never runs; an error while advancing ends it.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    // The name test is only a filter: the prefix "<key>-11011" also matches other events, such as
    // 110110 letters, so the contents decide below.
    if (nome.rfind(chave + "-11011", 0) != 0 || nome.find("-procEventoNFe") == std::string::npos ||
        it->path().extension() != ".xml")
      continue;
    try {
      TProcEventoNFeItem e;
      if (!LerProcEventoNFe(LerArquivo(it->path().string()), e)) continue;
      const TRetEventoNFe& r = e.retEvento;
      // The event and its return must both name this key and the same type, and the return must be
      // 135 or 155; a file that fails to parse is skipped.
      if (e.chNFe == chave && r.chNFe == chave && (e.tpEvento == "110111" || e.tpEvento == "110112") &&
          r.tpEvento == e.tpEvento && (r.cStat == 135 || r.cStat == 155))
        return it->path().string();
    } catch (const std::exception&) {
      // A file that cannot be read proves nothing.
    }
  }
  return "";
}

// Where it is recorded, on this machine, that the document was cancelled: its own
// protocol, the table NFE_EVENTO, or a proof file beside the document or in the
// settings' event folder. "" when nowhere; no consultation is made for a reprint.
std::string OrigemDoCancelamento(const NotaFiscal& nota, const std::string& chave, const std::string& arquivo,
                                 TOrvikNFe& nfe, TFbConnection* banco, std::ostream& err) {
  // The sources are tried in order and the first that says cancelled is returned.
  if (nota.Cancelada()) return "protocolo do documento";
  if (banco != nullptr) {
    try {
      // A database that cannot be read only warns; the proof files are still searched.
      if (CancelamentoRegistrado(*banco, chave)) return "tabela NFE_EVENTO";
    } catch (const std::exception& e) {
      err << "Aviso: eventos do banco de dados não lidos (" << ReplaceLineBreaks(TrimText(e.what()), " ") << ").\n";
    }
  }
  std::error_code ec;
  // The document's own folder comes first; ec is not checked, so a failed absolute() only gives a
  // path that lists nothing.
  std::vector<std::string> pastas = {fs::absolute(arquivo, ec).parent_path().lexically_normal().string()};
  try {
    const std::string eventos =
        nfe.Configuracoes().Arquivos().GetPathEvento(teCancelamento, chave.substr(6, 14), DateTime());
    pastas.push_back(fs::absolute(eventos, ec).lexically_normal().string());
  } catch (const std::exception&) {
    // No event folder: the document's own is searched.
  }
  for (const std::string& pasta : pastas)
    if (const std::string comprovante = ComprovanteCancelamento(pasta, chave); !comprovante.empty())
      return "comprovante " + comprovante;
  return "";
}

// The issuer's name in the text of the key's NF-e or nfeProc; "" when it is not that document.
std::string NomeEmitenteDoDocumento(const std::string& xml, const std::string& chave) {
  try {
    TLeitor l;
    l.Arquivo = FormaCanonica(xml);
    // Only the document of this very key counts: its infNFe Id must be "NFe" followed by the key.
    // Any exception gives "".
    if (l.rExtrai(1, "infNFe").empty() || l.rAtributo("Id=", "infNFe") != "NFe" + chave) return "";
    if (l.rExtrai(2, "emit").empty()) return "";
    return TrimText(l.rCampoStr("xNome"));
  } catch (const std::exception&) {
    return "";
  }
}

// The issuer's name for the correction letter: the journal's document, the nfeProc
// beside the letter, or the company of the settings when its CNPJ is the author's.
std::string NomeEmitenteDaCarta(const TProcEventoNFeItem& evento, const std::string& arquivo,
                                const TConfiguracaoFerramentas& configuracao, TFbConnection* banco) {
  // Each source is tried only when the ones before it gave "", in this order: the journal,
  // "<key>-nfe.xml" beside the letter, then the settings' company.
  const std::string& chave = evento.chNFe;
  std::string nome;
  if (banco != nullptr) {
    try {
      if (const auto entrada = LerEntradaPorChave(*banco, chave)) nome = NomeEmitenteDoDocumento(entrada->XML, chave);
    } catch (const std::exception&) {
      // A database without the journal: the other sources.
    }
  }
  std::error_code ec;
  const fs::path documento = fs::absolute(arquivo, ec).parent_path() / (chave + "-nfe.xml");
  if (nome.empty() && fs::is_regular_file(documento, ec)) {
    try {
      nome = NomeEmitenteDoDocumento(LerArquivo(documento.string()), chave);
    } catch (const std::exception&) {
      // Unreadable: the letter goes without the name.
    }
  }
  const TDadosEmpresa& empresa = configuracao.Empresa;
  // The company is used only when its settings came from the database and its CNPJ digits equal
  // the event author's CNPJCPF.
  if (nome.empty() && configuracao.ComBanco && CNPJCharacters(empresa.CNPJ) == evento.CNPJCPF)
    nome = TrimText(empresa.RazaoSocial);
  return nome;
}

// The correction letter's proof checked against procCCeNFe of the event schemas (the
// 4.00 package of pastaSchemas); without the schema a notice says so.
void ConferirSchemaDaCarta(const std::string& xml, const std::string& pastaSchemas, std::ostream& err) {
  // Always the 4.00 package, whatever the layout of the invoice the letter corrects.
  const std::string schema = PastaSchemasDoLeiaute(pastaSchemas, ve400) + "procCCeNFe_v1.00.xsd";
  std::error_code ec;
  if (!fs::exists(schema, ec)) {
    err << "Aviso: schema procCCeNFe_v1.00.xsd não encontrado em " << pastaSchemas
        << "; a carta de correção foi conferida só quanto aos limites de tamanho.\n";
    return;
  }
  LancarErrosSchema(ListarErrosSchema(xml, schema), "A carta de correção não confere com o schema procCCeNFe_v1.00:");
}

// danfe of an event's proof: a correction letter is printed on A4 with the DANFE's
// settings (printer, PDF folder, logo); any other event is refused.
int DanfeCartaCorrecao(const TArgumentos& a, const std::string& dir, const std::string& arquivo,
                       const std::string& xml, const TProcEventoNFeItem& evento, std::ostream& out,
                       std::ostream& err) {
  if (evento.tpEvento != "110110")
    throw EOrvikNFeException("O arquivo é o comprovante do evento " + Citado(evento.tpEvento) +
                             "; só a carta de correção (110110) é impressa");
  // The key must have the 44-character form, and the return must name the same key.
  if (!IsAccessKeyForm(evento.chNFe) || evento.retEvento.chNFe != evento.chNFe)
    throw EOrvikNFeException("Chave de acesso inválida na carta de correção: " + Citado(evento.chNFe));
  ConferirSchemaDaCarta(xml, dir + "Schemas", err);
  // A letter the authority did not register is still printed, after the warning.
  if (!evento.retEvento.Registrado())
    err << "Aviso: a SEFAZ não registrou a carta de correção (" << evento.retEvento.cStat << " - "
        << evento.retEvento.xMotivo << ").\n";

  TMotorFerramentas motor;
  motor.Configuracao = CarregarConfiguracao(dir, !a.Tem("sem-banco"), err);
  // Model 0 configures the NF-e components; the letter is drawn by the DANFEFR component.
  motor.Configurar(dir, 0, err);
  const std::unique_ptr<TFbConnection> banco = BancoDeConsulta(motor.Configuracao);
  const std::string nome = NomeEmitenteDaCarta(evento, arquivo, motor.Configuracao, banco.get());
  TOrvikNFeDANFEFR& componente = motor.Dm.OrvikNFeDANFEFR1;
  componente.MostrarPreview = false;
  const auto pdf = a.Opcao("pdf");
  const auto impressora = a.Opcao("impressora");
  try {
    if (pdf) {
      const std::string gravado =
          GravarPDF(componente, componente, *pdf, [&] { componente.ImprimirCartaCorrecaoPDF(evento, nome); });
      out << "Carta de correção gravada em " << gravado << "\n";
    }
    // --pdf and --impressora may both be given, and then both happen; with neither, the letter
    // goes to the printer of the settings.
    if (impressora || !pdf) {
      if (impressora) componente.Impressora = *impressora;
      // Printing needs a PDF folder; when the settings give none, the user's private temporary
      // folder is used.
      if (componente.PathPDF().empty()) componente.SetPathPDF(PastaTemporariaDoUsuario());
      componente.ImprimirCartaCorrecao(evento, nome);
      // A notice means the component did not print, and it has already gone to standard error
      // through OnAviso.
      if (!componente.UltimoAviso().empty()) return cfImpressao;
      out << "Carta de correção enviada à impressora " << componente.Impressora << "\n";
    }
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfImpressao;
  }
  return cfSucesso;
}

int Danfe(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  const std::string& arquivo = a.Unico("um arquivo", "um só arquivo");
  const auto pdf = a.Opcao("pdf");
  const auto impressora = a.Opcao("impressora");
  // Catches "--pdf=" and "--impressora=", which the parser accepts with an empty value.
  if (pdf && pdf->empty()) throw EUso("A opção --pdf precisa de um destino");
  if (impressora && impressora->empty()) throw EUso("A opção --impressora precisa de um nome");
  const std::string xml = LerArquivo(arquivo);
  // The proof of an event (procEventoNFe) prints the event: the correction letter.
  TProcEventoNFeItem evento;
  bool ehEvento = false;
  try {
    // false for a document that is not an event proof; a malformed text is left to
    // ExigirDocumentoNFe, which reports why.
    ehEvento = LerProcEventoNFe(xml, evento);
  } catch (const EDocumentoXml&) {
    // Not well-formed: refused below with the reason, as any document.
  }
  if (ehEvento) return DanfeCartaCorrecao(a, dir, arquivo, xml, evento, out, err);
  // Everything below reads the canonical form; nothing is drawn from a document
  // the schema of its version refuses.
  const std::string canonico = ExigirDocumentoNFe(xml);
  ConferirSchemaAntesDoDanfe(xml, canonico, dir + "Schemas", err);
  // A missing or non-numeric <mod> gives 0 and the refusal below.
  const int modelo = std::atoi(TextBetween(canonico, "<mod>", "</mod>").c_str());
  if (modelo != 55 && modelo != 65)
    throw EOrvikNFeException("O arquivo não contém uma NF-e nem uma NFC-e (modelo não encontrado)");

  TMotorFerramentas motor;
  motor.Configuracao = CarregarConfiguracao(dir, !a.Tem("sem-banco"), err);
  // State and environment of the document itself (the NFC-e consultation address).
  TConfigNFe& config = motor.Configuracao.Config;
  const int cUF = std::atoi(TextBetween(canonico, "<cUF>", "</cUF>").c_str());
  // Only a valid state code replaces the settings' UF; otherwise the settings are kept.
  if (IsValidUFCode(cUF)) {
    config.WebServiceUF = UFCodeToSigla(cUF);
    config.UsarAuxNFCe = "N";
  }
  const std::string tpAmb = TextBetween(canonico, "<tpAmb>", "</tpAmb>");
  // tpAmb "2" maps to 1 and "1" to 0, as --ambiente does in Status; any other value keeps the
  // setting.
  if (tpAmb == "1" || tpAmb == "2") config.Ambiente = tpAmb == "2" ? 1 : 0;
  motor.Configurar(dir, modelo == 65 ? 1 : 0, err);
  TOrvikNFe& nfe = motor.Dm.OrvikNFe1();
  TOrvikNFeDANFEClass* danfe = nfe.DANFE();
  // The PDF component's ArquivoPDF and UltimoAviso are needed below; a DANFE of another class is
  // refused.
  auto* componente = dynamic_cast<TOrvikNFeDANFEPDF*>(danfe);
  if (componente == nullptr) throw EOrvikNFeException("Componente DANFE não associado.");
  danfe->MostrarPreview = false;

  NotaFiscal& nota = nfe.NotasFiscais().Add();
  nota.LerXML(xml);
  // The PDF is named by the key: "NFe" and the 44 characters of a key, nothing else.
  const std::string& id = nota.NFe().infNFe.ID;
  // 47 = "NFe" + 44 characters. Example: "NFe" followed by a 43-character key is refused before
  // any file is named from it.
  if (id.size() != 47 || id.compare(0, 3, "NFe") != 0 || !IsAccessKeyForm(std::string_view(id).substr(3)))
    throw EOrvikNFeException("Chave de acesso inválida no documento (Id de infNFe): " + Citado(id));
  // The DANFE shows what was signed: a signed document altered since is not drawn.
  if (!nota.NFe().signature.SignatureValue.empty() && !nota.VerificarAssinatura())
    throw EOrvikNFeException("A assinatura do documento não confere (" + nota.ErroValidacao() +
                             "): ele foi alterado depois de assinado. O DANFE não foi gerado.");

  // What the settings must give before anything is drawn: the invoice template,
  // the consultation address the receipt prints (a 4.00 document's own urlChave,
  // else the table of its layout for its state and environment).
  if (modelo == 55) {
    // Loaded only to prove it loads; a failure becomes a settings error with code cfConfiguracao.
    ComoConfiguracao([&] { return CarregarModeloDANFe(motor.Dm.OrvikNFeDANFEFR1.FastFile); });
  } else {
    const TNFe& n = nota.NFe();
    bool versaoLida = false;
    // The URL lookups are made only so that a missing table entry fails here as a settings error;
    // their results are discarded.
    if (NumberToVersaoDF(n.infNFe.Versao(), versaoLida) < ve400)
      ComoConfiguracao([&] { return nfe.GetURLConsultaNFCe(n.Ide.cUF, n.Ide.tpAmb); });
    else if (TrimText(n.infNFeSupl.urlChave).empty())
      ComoConfiguracao([&] { return nfe.GetURLChave(n.Ide.cUF, n.Ide.tpAmb); });
    // A stored NFC-e without its QR code and no CSC to make one: the receipt is
    // drawn from the document alone, without the QR code, and the operator told.
    if (TrimText(n.infNFeSupl.qrCode).empty() && TrimText(nfe.Configuracoes().Geral().CSC()).empty()) {
      err << "Aviso: a NFC-e não traz o QR Code e o CSC não está nas configurações; o DANFE sai sem o QR Code.\n";
      // Marks as handled only the log message about a missing CSC; every other message is left
      // unhandled.
      nfe.SetOnGerarLog([](const std::string& msg, bool& tratado) {
        tratado = msg.find("CSC não informado") != std::string::npos;
      });
    }
  }

  // A document known here to be cancelled is printed so.
  const std::unique_ptr<TFbConnection> banco = BancoDeConsulta(motor.Configuracao);
  // id.substr(3) is the 44-character key checked above.
  const std::string cancelamento = OrigemDoCancelamento(nota, id.substr(3), arquivo, nfe, banco.get(), err);
  if (!cancelamento.empty()) {
    // Set before any printing so that both the PDF and the printed copy carry the mark.
    danfe->NFeCancelada = true;
    err << "Aviso: documento cancelado (" << cancelamento << "); o DANFE sai marcado como cancelado.\n";
  }

  const TProcNFe& protocolo = nota.NFe().procNFe;
  // Both cases only warn; the DANFE is still produced.
  if (protocolo.nProt.empty())
    err << "Aviso: documento sem protocolo de autorização; o DANFE não tem valor fiscal sem ele.\n";
  else if (protocolo.cStat != 100 && protocolo.cStat != 150)  // authorised, authorised late
    err << "Aviso: o protocolo não autoriza o uso do documento (" << protocolo.cStat << " - " << protocolo.xMotivo
        << ").\n";

  // Only writing or printing fails with cfImpressao; the message follows the deed.
  try {
    if (pdf) {
      // ImprimirPDF writes into the folder that GravarPDF sets before calling it.
      const std::string gravado = GravarPDF(*danfe, *componente, *pdf, [&] { nota.ImprimirPDF(); });
      out << "DANFE gravado em " << gravado << "\n";
    }
    if (impressora || !pdf) {
      if (impressora) danfe->Impressora = *impressora;
      if (danfe->PathPDF().empty()) danfe->SetPathPDF(PastaTemporariaDoUsuario());
      nota.Imprimir();
      // The component saved the PDF instead and said where.
      if (!componente->UltimoAviso().empty()) return cfImpressao;
      out << "DANFE enviado à impressora " << danfe->Impressora << "\n";
    }
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfImpressao;
  }
  return cfSucesso;
}

// ---- status -------------------------------------------------------------------

int Status(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  // Every option is checked before the settings are loaded, so a usage error never touches the
  // database.
  if (!a.Posicionais.empty()) throw EUso("Argumento inesperado: " + a.Posicionais[0]);
  const auto uf = a.Opcao("uf");
  if (uf && !IsValidUFSigla(*uf)) throw EUso("UF inválida: " + *uf);
  const auto ambiente = a.Opcao("ambiente");
  if (ambiente && *ambiente != "1" && *ambiente != "2") throw EUso("Ambiente deve ser 1 ou 2: " + *ambiente);
  const auto modelo = a.Opcao("modelo");
  if (modelo && *modelo != "55" && *modelo != "65") throw EUso("Modelo deve ser 55 ou 65: " + *modelo);
  const auto versao = a.Opcao("versao");
  if (versao && *versao != "3.10" && *versao != "4.00") throw EUso("Versão deve ser 3.10 ou 4.00: " + *versao);

  TMotorFerramentas motor;
  motor.Configuracao = CarregarConfiguracao(dir, !a.Tem("sem-banco"), err);
  TConfigNFe& config = motor.Configuracao.Config;
  if (uf) {
    config.WebServiceUF = *uf;
    // Both UF fields take --uf.
    config.WebServiceUFAux = *uf;
  }
  if (ambiente) config.Ambiente = *ambiente == "2" ? 1 : 0;
  if (const auto certificado = a.Opcao("certificado")) {
    config.PathCertificado = *certificado;
    // The serial number is cleared so the file is used. --serie, handled after this, clears the
    // path, so with both options the serial number wins.
    config.NumeroSerieCertificado.clear();
    // The password file is held to the certificate store's rule (owner only).
    const std::string arquivoSenha = *certificado + ".senha";
    std::string senha;
    std::error_code ec;
    // symlink_status makes a link named ARQUIVO.senha count as present, so it goes to
    // LerArquivoPrivado and its ownership rule instead of being skipped. Only the first line is
    // kept: "abc\r\n" gives "abc".
    if (fs::exists(fs::symlink_status(arquivoSenha, ec))) {
      senha = LerArquivoPrivado(arquivoSenha);
      senha = senha.substr(0, senha.find_first_of("\r\n"));
    } else if (const char* variavel = std::getenv(kVariavelSenha)) {
      senha = variavel;
    }
    config.SenhaCertificado = senha;
  }
  if (const auto serie = a.Opcao("serie")) {
    config.NumeroSerieCertificado = *serie;
    config.PathCertificado.clear();
  }
  // modelo == "65" is false when --modelo is absent, so a UF is required unless the NFC-e is
  // served by the auxiliary setting "S".
  if (TrimText(config.WebServiceUF).empty() && !(modelo == "65" && config.UsarAuxNFCe == "S"))
    throw EUso("Informe a UF (--uf): não há UF nas configurações");
  // Not an EConfiguracao, but the generic handler of ExecutarFerramentas gives cfConfiguracao for
  // status anyway.
  if (config.PathCertificado.empty() && config.NumeroSerieCertificado.empty())
    throw EOrvikDFeException("Nenhum certificado configurado: informe --certificado ou --serie");

  const int modeloDocumento = modelo ? (*modelo == "65" ? 1 : 0) : 0;
  motor.Configurar(dir, modeloDocumento, err);
  TOrvikNFe& nfe = motor.Dm.OrvikNFe1();
  // The layout's services: the option, else NFE_VERSAODF 3 asks for 4.00 and any
  // other value (2.00 to 3.10, all served by the 3.10 status service) for 3.10.
  const bool leiaute400 = versao ? *versao == "4.00" : config.VersaoDF == 3;
  nfe.Configuracoes().Geral().SetVersaoDF(leiaute400 ? ve400 : ve310);
  // A certificate that cannot be opened, or a state or environment the endpoint
  // table does not serve, is a settings problem, found before any call.
  nfe.SSL().CarregarCertificado();
  {
    double versao = 0;
    std::string url;
    // Fills versao and url from the endpoint table for the configured UF, environment and layout;
    // an empty url means the table does not serve them.
    nfe.LerServicoDeParams(LayNfeStatusServico, versao, url);
    if (url.empty())
      throw EConfiguracao("A tabela de serviços não tem o endereço do serviço de status para " +
                          nfe.Configuracoes().WebServices().UF() + " em " +
                          (nfe.Configuracoes().WebServices().Ambiente() == taHomologacao ? "homologação" : "produção") +
                          (leiaute400 ? " no leiaute 4.00" : " no leiaute 3.10"));
  }
  const TConfiguracoesNFe& conf = nfe.Configuracoes();
  out << "Serviço: status da SEFAZ " << conf.WebServices().UF() << ", "
      << (conf.WebServices().Ambiente() == taHomologacao ? "homologação" : "produção") << ", "
      << (modeloDocumento == 1 ? "NFC-e" : "NF-e") << "\n"
      << "Leiaute: " << (leiaute400 ? "4.00" : "3.10") << "\n";

  TNFeStatusServico& servico = nfe.WebServices().StatusServico();
  bool concluida = false;
  try {
    // An exception is a communication failure, cfComunicacao.
    concluida = servico.Executar();
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfComunicacao;
  }
  // An answer other than 107 also ends the call as not done; it is still shown.
  const TRetConsStatServ& r = servico.RetConsStatServ();
  // cStat 0 means no answer was read at all; any answer, even a non-107 one, is shown below.
  if (!concluida && r.cStat == 0) {
    err << "Erro: A consulta não foi concluída\n";
    return cfComunicacao;
  }
  const auto data = [](DateTime d) { return d.IsZero() ? std::string() : DateTimeText(d, "dd/mm/yyyy hh:nn:ss"); };
  out << "cStat: " << r.cStat << "\n"
      << "xMotivo: " << r.xMotivo << "\n"
      << "cUF: " << r.cUF << (IsValidUFCode(r.cUF) ? " (" + UFCodeToSigla(r.cUF) + ")" : "") << "\n"
      << "tpAmb: " << EnumToCode(r.tpAmb) << "\n"
      << "verAplic: " << r.verAplic << "\n"
      << "dhRecbto: " << data(r.dhRecbto) << "\n"
      << "tMed: " << r.TMed << "\n";
  if (!r.dhRetorno.IsZero()) out << "dhRetorno: " << data(r.dhRetorno) << "\n";
  if (!r.xObs.empty()) out << "xObs: " << r.xObs << "\n";
  // Only 107 (service running) is success; any other answer gives cfServico.
  return r.cStat == 107 ? cfSucesso : cfServico;
}

// ---- cancelar, cce, inutilizar, consultar ---------------------------------------

// The settings' database, opened for the commands that record what they do; its
// event tables are created on first use.
std::unique_ptr<TFbConnection> AbrirBancoObrigatorio(const TConfigIni& ini, std::ostream& err) {
  // A connection failure becomes a settings error. GarantirTabelasEventos reports true when it
  // created the tables, and only then is there a warning.
  auto conexao = std::make_unique<TFbConnection>();
  ComoConfiguracao([&] {
    TFbConnectionParams params;
    params.Database = ini.Path;
    params.UserName = ini.Usuario;
    params.Password = ini.Senha;
    conexao->Open(params);
    return 0;
  });
  if (GarantirTabelasEventos(*conexao))
    err << "Aviso: tabelas NFE_EVENTO e NFE_INUTILIZACAO criadas no banco de dados.\n";
  return conexao;
}

// Characters of a UTF-8 text.
std::size_t Caracteres(const std::string& texto) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). Example: "ção" is 5 bytes
  // and counts 3.
  for (const char c : texto) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The trimmed text of a required option, between minimo and maximo characters.
std::string TextoDaOpcao(const TArgumentos& a, const std::string& nome, std::size_t minimo, std::size_t maximo) {
  const auto valor = a.Opcao(nome);
  if (!valor) throw EUso("Informe --" + nome);
  // Trimmed before counting, so blanks around the text do not help reach the minimum.
  const std::string texto = TrimText(*valor);
  const std::size_t n = Caracteres(texto);
  if (n < minimo || n > maximo)
    throw EUso("A opção --" + nome + " deve ter de " + std::to_string(minimo) + " a " + std::to_string(maximo) +
               " caracteres (tem " + std::to_string(n) + ")");
  return texto;
}

// An access key of 44 characters whose check digit holds.
std::string ChaveDoArgumento(const std::string& texto) {
  std::string chave = TrimText(texto);
  // A leading "NFe", as in an Id attribute, is accepted and removed.
  if (chave.rfind("NFe", 0) == 0) chave.erase(0, 3);
  // The check digit and the other key rules come from AnalisarChave; any problem refuses the key.
  if (!IsAccessKeyForm(chave) || !AnalisarChave(chave).Problemas.empty())
    throw EOrvikNFeException("Chave de acesso inválida: " + Citado(texto));
  return chave;
}

// Characters 21 and 22 of the key are the model; the key must already be checked, as
// ChaveDoArgumento does.
int ModeloDaChave(const std::string& chave) { return std::atoi(chave.substr(20, 2).c_str()); }

int InteiroDaOpcao(const TArgumentos& a, const std::string& nome, int minimo, int maximo,
                   std::optional<int> padrao = std::nullopt) {
  const auto valor = a.Opcao(nome);
  if (!valor) {
    // The default applies only when the option is absent; a present but bad value is still
    // refused.
    if (padrao) return *padrao;
    throw EUso("Informe --" + nome);
  }
  // At most 9 digits keeps atoi inside the int range; a sign, a blank or "" fails the digit test.
  // Example: --serie 1000 is refused by the maximum 999.
  if (valor->empty() || valor->size() > 9 || valor->find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(valor->c_str()) < minimo || std::atoi(valor->c_str()) > maximo)
    throw EUso("A opção --" + nome + " deve ser um número de " + std::to_string(minimo) + " a " +
               std::to_string(maximo) + ": " + *valor);
  return std::atoi(valor->c_str());
}

// The engine on the settings of the database and the model, keeping the proof files
// where the emitter keeps its documents.
void PrepararMotorDeEventos(TMotorFerramentas& motor, const std::string& dir, int modelo, bool usarBanco,
                            std::ostream& err) {
  motor.Configuracao = CarregarConfiguracao(dir, usarBanco, err);
  const TConfigNFe& config = motor.Configuracao.Config;
  // Checked before Configurar, and raised as a settings error.
  if (config.PathCertificado.empty() && config.NumeroSerieCertificado.empty())
    throw EConfiguracao("Nenhum certificado configurado (NFE_PATH_CERTF ou NFE_SERIE_CERTF)");
  motor.Configurar(dir, modelo == 65 ? 1 : 0, err);
  TConfiguracoesNFe& conf = motor.Dm.OrvikNFe1().Configuracoes();
  // Configurar turned saving off; these commands save as the settings say, so the proof files go
  // where the emitter keeps its documents.
  conf.Geral().SetSalvar(config.SalvarArquivos);
  conf.Arquivos().SetSalvar(config.SalvarArquivos);
  // A certificate that cannot be loaded becomes a settings error before any call to the authority.
  ComoConfiguracao([&] {
    motor.Dm.OrvikNFe1().SSL().CarregarCertificado();
    return 0;
  });
}

// A zero date gives "" so that an absent time prints blank.
std::string Data(DateTime d) { return d.IsZero() ? std::string() : DateTimeText(d, "dd/mm/yyyy hh:nn:ss"); }

// The key consultation; raises on a failed call, returns the answer otherwise.
const TRetConsSitNFe& ConsultarChave(TOrvikNFe& nfe, const std::string& chave) {
  TNFeConsulta& consulta = nfe.WebServices().Consulta();
  consulta.SetNFeChave(chave);
  consulta.Executar();
  // cStat 0 means no answer was read. The returned reference points into the consultation object
  // of nfe and stays valid while nfe lives and until the next consultation.
  if (consulta.cStat() == 0) throw std::runtime_error(consulta.Msg());
  return consulta.RetConsSitNFe();
}

void MostrarEvento(const TResultadoEvento& r, std::ostream& out) {
  out << "cStat: " << r.cStat << "\nxMotivo: " << r.xMotivo << "\n";
  if (!r.nProt.empty()) out << "Protocolo: " << r.nProt << "\n";
  if (!r.dhRegEvento.IsZero()) out << "Registrado em: " << Data(r.dhRegEvento) << "\n";
  if (!r.ArquivoProcEvento.empty()) out << "Arquivo: " << r.ArquivoProcEvento << "\n";
}

// Records a registered event, or says why the authority refused it.
int ConcluirEvento(TFbConnection& banco, const std::string& chave, const std::string& tpEvento,
                   const std::string& texto, const TResultadoEvento& r, std::ostream& out, std::ostream& err) {
  // A refusal returns cfRecusado without touching the database.
  if (!r.Registrado) {
    err << "Erro: evento recusado pela SEFAZ: " << r.cStat << " - " << r.xMotivo << "\n";
    return cfRecusado;
  }
  // Shown first: the operator has the protocol and the file even if recording fails.
  MostrarEvento(r, out);
  TRegistroEvento registro;
  registro.Chave = chave;
  registro.TpEvento = tpEvento;
  registro.NSeqEvento = r.nSeqEvento;
  registro.CStat = r.cStat;
  registro.NProt = r.nProt;
  // The time is taken as text from the proof XML, as the authority wrote it.
  registro.DhRegEvento = TextBetween(r.XMLProcEvento, "<dhRegEvento>", "</dhRegEvento>");
  registro.Texto = texto;
  registro.ProcEvento = r.XMLProcEvento;
  // A recording failure propagates to ExecutarFerramentas (cfDocumento) after the result has been
  // printed.
  GravarEvento(banco, registro);
  return cfSucesso;
}

int Cancelar(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  const std::string chave = ChaveDoArgumento(a.Unico("a chave de acesso", "uma só chave de acesso"));
  const std::string justificativa = TextoDaOpcao(a, "justificativa", 15, 255);
  TMotorFerramentas motor;
  // The database is required here (usarBanco true); AbrirBancoObrigatorio then opens a second
  // connection for the journal and the event tables.
  PrepararMotorDeEventos(motor, dir, ModeloDaChave(chave), true, err);
  std::unique_ptr<TFbConnection> banco = AbrirBancoObrigatorio(motor.Configuracao.Ini, err);
  TOrvikNFe& nfe = motor.Dm.OrvikNFe1();

  // The authorisation protocol and its time: the journal's, else the authority's.
  std::string nProt, dhRecbto;
  // The journal's protocol is used only for an entry in the authorised state.
  if (const auto entrada = LerEntradaPorChave(*banco, chave); entrada && entrada->Estado == kEstadoAutorizada) {
    nProt = entrada->NProt;
    dhRecbto = TextBetween(entrada->NFeProc, "<dhRecbto>", "</dhRecbto>");
  }
  if (nProt.empty()) {
    try {
      const TRetConsSitNFe& r = ConsultarChave(nfe, chave);
      // 100 is authorised and 150 authorised late; any other answer ends with cfRecusado.
      if (r.protNFe.cStat == 100 || r.protNFe.cStat == 150) {
        nProt = r.protNFe.nProt;
        dhRecbto = TextBetween(r.protNFe.XMLprotNFe, "<dhRecbto>", "</dhRecbto>");
      } else {
        err << "Erro: a SEFAZ não tem a autorização da chave: " << r.cStat << " - " << r.xMotivo << "\n";
        return cfRecusado;
      }
    } catch (const std::exception& e) {
      err << "Erro: protocolo não encontrado no diário e a consulta falhou: " << e.what() << "\n";
      return cfComunicacao;
    }
  }
  // Past the deadline, where the authorisation time is known: refused here as the authority would (501).
  const std::string foraDoPrazo =
      CancelamentoForaDoPrazo(dhRecbto, ModeloDaChave(chave), motor.Configuracao.Ini, std::time(nullptr));
  if (!foraDoPrazo.empty()) {
    err << "Erro: " << foraDoPrazo << "\n";
    return cfRecusado;
  }

  TResultadoEvento r;
  try {
    // An exception while sending is a communication failure; a refused event is handled by
    // ConcluirEvento.
    r = CancelarNFe(nfe.WebServices(), chave, nProt, justificativa);
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfComunicacao;
  }
  const int codigo = ConcluirEvento(*banco, chave, "110111", justificativa, r, out, err);
  if (codigo == cfSucesso) {
    // The sale is marked only after the event has been registered and recorded.
    MarcarVendaCancelada(*banco, chave);
    out << "NF-e cancelada: " << chave << "\n";
  }
  return codigo;
}

int CartaCorrecao(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  const std::string chave = ChaveDoArgumento(a.Unico("a chave de acesso", "uma só chave de acesso"));
  const std::string correcao = TextoDaOpcao(a, "correcao", 15, 1000);
  TMotorFerramentas motor;
  PrepararMotorDeEventos(motor, dir, ModeloDaChave(chave), true, err);
  std::unique_ptr<TFbConnection> banco = AbrirBancoObrigatorio(motor.Configuracao.Ini, err);
  TOrvikNFe& nfe = motor.Dm.OrvikNFe1();

  // The next sequence: after the letters recorded here and those the authority holds.
  int ultima = MaiorSeqEvento(*banco, chave, "110110");
  try {
    const TRetConsSitNFe& r = ConsultarChave(nfe, chave);
    for (const TProcEventoNFeItem& e : r.procEventoNFe)
      if (e.tpEvento == "110110" && e.retEvento.Registrado()) ultima = std::max(ultima, e.nSeqEvento);
  } catch (const std::exception& e) {
    err << "Aviso: consulta da chave falhou (" << e.what() << "); sequência tirada do banco de dados.\n";
  }
  out << "Carta de correção número " << ultima + 1 << "\n";
  TResultadoEvento r;
  try {
    r = EnviarCartaCorrecao(nfe.WebServices(), chave, ultima + 1, correcao);
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfComunicacao;
  }
  return ConcluirEvento(*banco, chave, "110110", correcao, r, out, err);
}

int Inutilizar(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  if (!a.Posicionais.empty()) throw EUso("Argumento inesperado: " + a.Posicionais[0]);
  const int serie = InteiroDaOpcao(a, "serie", 0, 999);
  const int inicio = InteiroDaOpcao(a, "inicio", 1, 999999999);
  const int fim = InteiroDaOpcao(a, "fim", 1, 999999999);
  if (fim < inicio) throw EUso("O número final (--fim) é menor que o inicial (--inicio)");
  // The range 55–65 only bounds the number; the exact check follows. Without --modelo the value is
  // 55.
  const int modelo = InteiroDaOpcao(a, "modelo", 55, 65, 55);
  if (modelo != 55 && modelo != 65) throw EUso("Modelo deve ser 55 ou 65: " + std::to_string(modelo));
  // The default is the last two digits of the current year.
  const int ano = InteiroDaOpcao(a, "ano", 0, 99, DateTime::Now().Year() % 100);
  const std::string justificativa = TextoDaOpcao(a, "justificativa", 15, 255);

  TMotorFerramentas motor;
  PrepararMotorDeEventos(motor, dir, modelo, true, err);
  std::unique_ptr<TFbConnection> banco = AbrirBancoObrigatorio(motor.Configuracao.Ini, err);
  // Numbers the journal records as authorised or denied refuse the whole range before anything is
  // sent.
  const std::vector<int> emitidos = NumerosEmitidosNaFaixa(*banco, modelo, serie, inicio, fim);
  if (!emitidos.empty()) {
    std::string lista;
    for (const int n : emitidos) lista += (lista.empty() ? "" : ", ") + std::to_string(n);
    err << "Erro: a faixa contém números autorizados ou denegados no diário de emissão: " << lista
        << "; nada foi enviado.\n";
    return cfDocumento;
  }
  TResultadoInutilizacao r;
  try {
    r = InutilizarNumeracao(motor.Dm.OrvikNFe1().WebServices(), motor.Configuracao.Empresa.CNPJ, modelo, serie,
                            inicio, fim, justificativa, ano);
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfComunicacao;
  }
  if (!r.Homologada) {
    err << "Erro: inutilização recusada pela SEFAZ: " << r.cStat << " - " << r.xMotivo << "\n";
    return cfRecusado;
  }
  TRegistroInutilizacao registro;
  registro.Modelo = modelo;
  registro.Serie = serie;
  registro.Inicio = inicio;
  registro.Fim = fim;
  registro.Ano = ano;
  registro.CStat = r.cStat;
  registro.NProt = r.nProt;
  registro.ProcInut = r.XMLProcInut;
  // Printed before recording, so the protocol is shown even if GravarInutilizacao fails.
  out << "cStat: " << r.cStat << "\nxMotivo: " << r.xMotivo << "\nProtocolo: " << r.nProt << "\n";
  if (!r.ArquivoProcInut.empty()) out << "Arquivo: " << r.ArquivoProcInut << "\n";
  GravarInutilizacao(*banco, registro);
  return cfSucesso;
}

// The nfeProc the journal lacks, from the journal's signed document and the protocol
// the consultation gave (its digest must be the document's): the file, then the entry
// concluded; the next emitter run of the sale writes movimento back.
int GravarNFeProcDaConsulta(TFbConnection& banco, TOrvikNFe& nfe, const std::string& chave,
                            const TProtNFeCollectionItem& prot, std::ostream& out, std::ostream& err) {
  // Only a journal entry without an nfeProc is completed, and an existing one is reported as
  // success. The file is written before the database.
  std::optional<TEntradaDiario> e = LerEntradaPorChave(banco, chave);
  if (!e) {
    err << "Erro: a chave não está no diário de emissão (NFE_EMISSAO); nada foi gravado.\n";
    return cfDocumento;
  }
  if (!e->NFeProc.empty()) {
    out << "O diário de emissão já tem o nfeProc da chave.\n";
    return cfSucesso;
  }
  if (!ProtocoloProcessado(prot.cStat) || prot.XMLprotNFe.empty()) {
    err << "Erro: a resposta não traz o protocolo do documento; nada foi gravado.\n";
    return cfRecusado;
  }
  // Checked only when the answer carries a digVal; a different one means another document with
  // this key.
  if (!prot.digVal.empty() && prot.digVal != e->Digest) {
    err << "Erro: o protocolo da SEFAZ é de outro documento com a mesma chave (digVal " << prot.digVal
        << ", diário " << e->Digest << "); nada foi gravado.\n";
    return cfDocumento;
  }
  TLeitor leitor;
  leitor.Grupo = e->XML;
  std::string versao = leitor.rAtributo("versao=", "infNFe");
  // A document without a version attribute is assembled as 3.10.
  if (versao.empty()) versao = "3.10";
  e->NFeProc = MontarNFeProc(RemoveXmlDeclaration(e->XML), prot.XMLprotNFe, versao);
  // ProtocoloProcessado has passed, so any cStat other than 100 or 150 is recorded as denied.
  e->Estado = prot.cStat == 100 || prot.cStat == 150 ? kEstadoAutorizada : kEstadoDenegada;
  e->CStat = prot.cStat;
  e->NProt = prot.nProt;
  e->XMotivo = prot.xMotivo;
  NotaFiscal& nota = nfe.NotasFiscais().Add();
  nota.LerXML(e->NFeProc);
  const std::string arquivo = nota.CalcularNomeArquivoCompleto();
  // The file is written first; the journal entry is then concluded in its own transaction,
  // committed only after GravarConclusao returns.
  GravarArquivoSeguro(arquivo, e->NFeProc);
  TFbTransaction transacao(banco);
  transacao.Start();
  GravarConclusao(banco, transacao, *e);
  transacao.Commit();
  out << "nfeProc gravado em " << arquivo << " e no diário de emissão (" << e->Estado << ").\n";
  return cfSucesso;
}

int Consultar(const TArgumentos& a, const std::string& dir, std::ostream& out, std::ostream& err) {
  const std::string& argumento = a.Unico("a chave de acesso ou um arquivo", "uma só chave ou um só arquivo");
  std::string chave;
  {
    std::string texto = TrimText(argumento);
    if (texto.rfind("NFe", 0) == 0) texto.erase(0, 3);
    // A text in key form is taken as a key, and a bad check digit then raises instead of being
    // read as a file name; anything else is read as a document file.
    if (IsAccessKeyForm(texto)) {
      chave = ChaveDoArgumento(texto);
    } else {
      const std::string canonico = ExigirDocumentoNFe(LerArquivo(argumento));
      TLeitor leitor;
      leitor.Grupo = canonico;
      chave = ChaveDoArgumento(leitor.rAtributo("Id=", "infNFe"));
    }
  }
  TMotorFerramentas motor;
  // --sem-banco only affects the settings; --gravar still opens the database below.
  PrepararMotorDeEventos(motor, dir, ModeloDaChave(chave), !a.Tem("sem-banco"), err);
  TOrvikNFe& nfe = motor.Dm.OrvikNFe1();
  const TRetConsSitNFe* r = nullptr;
  try {
    r = &ConsultarChave(nfe, chave);
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfComunicacao;
  }
  out << "Chave: " << chave << "\ncStat: " << r->cStat << "\nxMotivo: " << r->xMotivo << "\n";
  if (!r->protNFe.nProt.empty())
    out << "Protocolo: " << r->protNFe.nProt << " (" << r->protNFe.cStat << " - " << r->protNFe.xMotivo << ", "
        << Data(r->protNFe.dhRecbto) << ")\n";
  for (const TProcEventoNFeItem& e : r->procEventoNFe)
    out << "Evento " << e.tpEvento << " " << e.descEvento << " seq " << e.nSeqEvento << ": " << e.retEvento.cStat
        << " - " << e.retEvento.xMotivo << (e.retEvento.nProt.empty() ? "" : ", protocolo " + e.retEvento.nProt)
        << "\n";
  // Known means a processed protocol or a cancelled situation; anything else gives cfRecusado even
  // though the answer has been printed.
  const bool conhecida = ProtocoloProcessado(r->protNFe.cStat) || TOrvikDFe::CstatCancelada(r->cStat);
  if (!conhecida) return cfRecusado;
  // --gravar acts only on a known answer.
  if (!a.Tem("gravar")) return cfSucesso;
  std::unique_ptr<TFbConnection> banco = AbrirBancoObrigatorio(motor.Configuracao.Ini, err);
  return GravarNFeProcDaConsulta(*banco, nfe, chave, r->protNFe, out, err);
}

}  // namespace

int ExecutarFerramentas(const std::vector<std::string>& argumentos, std::ostream& saida, std::ostream& erro,
                        const std::string& dirInformado) {
  // No arguments prints the general help on standard error with cfUso; an explicit help request
  // prints it on standard output with success.
  if (argumentos.empty() || argumentos[0] == "--help" || argumentos[0] == "-h" || argumentos[0] == "ajuda") {
    AjudaGeral(argumentos.empty() ? erro : saida);
    return argumentos.empty() ? cfUso : cfSucesso;
  }
  const TSubcomando* sub = AcharSubcomando(argumentos[0]);
  if (sub == nullptr) {
    erro << "Erro: subcomando desconhecido: " << argumentos[0] << "\n";
    AjudaGeral(erro);
    return cfUso;
  }
  // dir always ends with a separator, because "Schemas" is appended to it directly.
  const std::string dir = dirInformado.empty() ? DiretorioExecutavel() : WithTrailingBackslash(dirInformado);
  const std::string nome = sub->nome;
  const std::vector<std::string> resto(argumentos.begin() + 1, argumentos.end());
  try {
    TArgumentos a;
    // Each subcommand accepts only its own options; chave, reescrever and status also reach the
    // last branch or their own, and a parse error is raised before --help is looked at.
    if (nome == "validar") a = Analisar(resto, {"schemas", "ca"}, {});
    else if (nome == "danfe") a = Analisar(resto, {"pdf", "impressora"}, {"sem-banco"});
    else if (nome == "status") a = Analisar(resto, {"uf", "ambiente", "modelo", "versao", "certificado", "serie"}, {"sem-banco"});
    else if (nome == "cancelar") a = Analisar(resto, {"justificativa"}, {});
    else if (nome == "cce") a = Analisar(resto, {"correcao"}, {});
    else if (nome == "inutilizar") a = Analisar(resto, {"serie", "inicio", "fim", "justificativa", "modelo", "ano"}, {});
    else if (nome == "consultar") a = Analisar(resto, {}, {"sem-banco", "gravar"});
    else if (nome == "pendentes") a = Analisar(resto, {}, {"resolver"});
    else a = Analisar(resto, {}, {});
    // --help wins over missing arguments, but not over an unknown option, which Analisar has
    // already refused.
    if (a.Ajuda) {
      saida << "Uso: " << kPrograma << " " << sub->uso << "\n\n" << sub->ajuda;
      return cfSucesso;
    }
    if (nome == "validar") return Validar(a, dir, saida);
    if (nome == "chave") return Chave(a, saida, erro);
    if (nome == "reescrever") return Reescrever(a, saida, erro);
    if (nome == "danfe") return Danfe(a, dir, saida, erro);
    if (nome == "cancelar") return Cancelar(a, dir, saida, erro);
    if (nome == "cce") return CartaCorrecao(a, dir, saida, erro);
    if (nome == "inutilizar") return Inutilizar(a, dir, saida, erro);
    if (nome == "consultar") return Consultar(a, dir, saida, erro);
    if (nome == "pendentes") return Pendentes(a.Posicionais, a.Tem("resolver"), dir, saida, erro);
    // The only name left is status.
    return Status(a, dir, saida, erro);
  } catch (const EUso& e) {
    // A usage error repeats the subcommand's usage line.
    erro << "Erro: " << e.what() << "\nUso: " << kPrograma << " " << sub->uso << "\n";
    return cfUso;
  } catch (const EConfiguracao& e) {
    erro << "Erro: " << e.what() << "\n";
    return cfConfiguracao;
  } catch (const std::exception& e) {
    erro << "Erro: " << e.what() << "\n";
    // Any other failure means a settings problem for status and a document problem for the rest.
    return nome == "status" ? cfConfiguracao : cfDocumento;
  }
}

}  // namespace orvik
