// sefaz-simulador: command-line entry of the local authority simulator. Reads the
// options, serves HTTPS on 127.0.0.1, prints "PORTA <n>" once it listens and runs
// until SIGTERM/SIGINT (or end of standard input with --ate-fechar-stdin).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "httpsserver/https_server.h"
#include "simulador.h"

namespace {

// Text printed by --help. It lists the services, the codes each check answers and every option,
// including those AplicarOpcao takes.
constexpr const char* kAjuda = R"(Uso: sefaz-simulador --cert SERVIDOR.pem --chave SERVIDOR.key --ca-clientes CA.pem [opções]

Simulador local dos web services NF-e/NFC-e (layouts 3.10 e 4.00) de uma SEFAZ, em
HTTPS (SOAP 1.2) em 127.0.0.1, exigindo certificado de cliente emitido pela CA dada.

Serviços (caminho /ws/<Serviço>.asmx; sem serviço no caminho vale o namespace
do nfeDadosMsg, http://www.portalfiscal.inf.br/nfe/wsdl/<Serviço>).
Layout 3.10, com o cabeçalho nfeCabecMsg (cUF, versaoDados) pedido e devolvido:
  NfeStatusServico2, NfeStatusServico     consStatServ -> retConsStatServ (107)
  NfeAutorizacao, NfeRecepcao2            enviNFe -> retEnviNFe (103 com nRec; indSinc=1: 104 com protNFe)
  NfeRetAutorizacao, NfeRetRecepcao2      consReciNFe -> retConsReciNFe (105 / 104 com protNFe)
  NfeConsulta2                            consSitNFe -> retConsSitNFe: o protNFe emitido
                                          para a chave (100 ou denegação, mesmos nProt e
                                          digVal; 101 se cancelada, 151 fora do prazo) e um
                                          procEventoNFe por evento registrado, ou 217
                                          (chave desconhecida); 236 (dígito)
  RecepcaoEvento (versaoDados 1.00)       envEvento -> retEnvEvento (128, um retEvento por evento)
  NfeInutilizacao2, NfeInutilizacao       inutNFe -> retInutNFe (102 com nProt)
Cada NF-e do lote é julgada: 213 (CNPJ-base do certificado de transmissão ou do
certificado da assinatura difere do emitente), 297 (assinatura), 252 (tpAmb),
502 (Id difere dos campos da chave), 253 (dígito da chave), QR-Code da NFC-e
com --exigir-qrcode 1 (394 ausente, 396/397 chave, 462 cIdToken, 464 hash),
204/205 "[nRec:...]" (chave já autorizada/denegada), 539 "[chNFe:...][nRec:...]"
(mesmo CNPJ, modelo, série e número com outra chave); a NF-e sã recebe 100 com
nProt e digVal. Lote fora do schema enviNFe: 225; consultas fora do schema: 215.

Layout 4.00, sem cabeçalho; a resposta vem em <nfeResultMsg xmlns="<namespace>">:
  NFeStatusServico4                       consStatServ -> retConsStatServ
  NFeAutorizacao4                         enviNFe -> retEnviNFe; também nfeDadosMsgZip (o lote
                                          em gzip e Base64; 244 se não descompacta)
  NFeRetAutorizacao4                      consReciNFe -> retConsReciNFe
  NFeConsultaProtocolo4 (ou NfeConsulta4) consSitNFe -> retConsSitNFe com o protNFe
  NFeRecepcaoEvento4 (ou RecepcaoEvento4) envEvento -> retEnvEvento
  NFeInutilizacao4                        inutNFe -> retInutNFe
Julgados contra os schemas PL_010_V1.30 e como no 3.10 (chave e CNPJ podem ter
letras; dígitos sobre ASCII - 48), mais: 239 (lote de outra versão), 207 (CNPJ do
emitente inválido) e o QR-Code da NFC-e, sempre: 394 sem infNFeSupl/qrCode, 396/397
chave, 398 versão diferente de 2 e 3, 464 parâmetros que não conferem com a nota,
hash da versão 2 que não confere com --csc (só verificado se --csc for dado; 462
cIdToken diferente de --id-csc) ou assinatura da versão 3 offline que não confere
com o certificado da assinatura da nota. Lote indSinc=1 de uma NF-e: 104 com protNFe.

Eventos (schemas 1.00 de PL_010_V1.30 nos dois layouts): cancelamento 110111,
cancelamento por substituição 110112 (NFC-e) e carta de correção 110110. Lote fora do
schema envEvento: 215. Cada evento: 491 (tpEvento não atendido), 492 (verEvento),
493 (detEvento fora do schema do evento), 297 (assinatura do infEvento), 213 (CNPJ-base
do autor difere do certificado da assinatura ou da transmissão), 252, 572 (Id difere
dos campos), 236, 574 (autor difere do emitente da chave), 217 (chave sem protocolo
do simulador), 205 (denegada), 218 (já cancelada), 573 (mesmo tpEvento e nSeqEvento já
registrados), 594 (nSeqEvento acima de 20 na carta, diferente de 1 no cancelamento),
222 (nProt difere do protocolo da NF-e), 999 (110112 de NF-e modelo 55 ou com chNFeRef
sem autorização), 501 (prazo de cancelamento passado; 155 com
--cancelamento-fora-prazo 1); o evento são recebe 135 com nProt e fica registrado.
Inutilização: 215 (schema), 239 (versão), 252, 297, 213, 999 (Id difere dos campos),
453/454 (ano), 224 (início maior que o fim), 241 (número da faixa com protocolo emitido
para o mesmo CNPJ, modelo e série), 256 (faixa sobrepõe outra inutilizada); a sã recebe
102 com nProt. Uma NF-e de número inutilizado recebe 206.

Opções de partida:
  --porta N              porta em 127.0.0.1 (0 = escolhida pelo sistema; padrão 0)
  --cert ARQ             certificado PEM do servidor (obrigatório)
  --chave ARQ            chave PEM do servidor (obrigatória)
  --ca-clientes ARQ      CA PEM que emite os certificados de cliente (obrigatória)
  --schemas DIR          schemas oficiais PL_008i2 (padrão: o diretório compilado)
  --schemas400 DIR       schemas oficiais PL_010_V1.30 (padrão: PL_010_V1.30 ao lado
                         do diretório de --schemas)
  --estado ARQ           guarda lotes, recibos, protocolos, eventos e faixas
                         inutilizadas neste arquivo (gravado a cada mudança em
                         arquivo temporário + fsync + rename) e os recarrega na
                         partida: a memória sobrevive a um reinício
  --ate-fechar-stdin     termina também quando a entrada padrão é fechada
  --help                 esta ajuda

Opções de comportamento (também em POST /controle, uma linha "nome=valor" por opção):
  --ambiente 1|2         ambiente de recebimento (padrão 2, homologação)
  --fuso +-HH:MM         fuso dos dhRecbto (padrão -03:00)
  --tmed S               tempo médio anunciado em segundos (padrão 1)
  --processamento N      consultas do recibo até o lote ser processado: 105 nas
                         N-1 primeiras, 104 na N-ésima (padrão 1)
  --exigir-qrcode 0|1    1: NFC-e 3.10 sem infNFeSupl/qrCode ou com hash que não
                         confere com o CSC é rejeitada (padrão 0, sem verificação;
                         a NFC-e 4.00 tem o QR-Code sempre verificado)
  --csc TEXTO            CSC da empresa com que o hash do QR-Code é recalculado
  --id-csc N             identificador do CSC (cIdToken) aceito (padrão 1)
  --sincrono-lote-unico 0|1
                         1: lote 4.00 de uma só NF-e com indSinc=0 também recebe a
                         resposta síncrona (104 com protNFe, sem recibo), como as
                         SEFAZ podem responder desde 2025 (padrão 0: 103 com nRec)
  --prazo-cancelamento MIN
                         minutos após a autorização em que a NF-e pode ser
                         cancelada (padrão 1440, 24 horas)
  --prazo-cancelamento-nfce MIN
                         o mesmo para a NFC-e (padrão 30)
  --cancelamento-fora-prazo 0|1
                         1: cancelamento após o prazo recebe 155 em vez de 501
  --avancar-relogio MIN  o relógio do simulador anda MIN minutos à frente do da
                         máquina (dhRecbto, prazos); em /controle, envelhece o que
                         já foi autorizado (padrão 0)
  --inalcancavel N       as N primeiras conexões são fechadas antes do TLS, sem
                         ler nada: a SEFAZ fora de alcance; depois, atende
                         normalmente (padrão 0; em /controle, recomeça a conta)
  --cenario NOME         autorizar (padrão) | denegar | rejeitar | rejeitar-lote |
                         http500 | http500-processado | lento | truncado |
                         interrompido | malformado
      denegar            NF-e sãs recebem 110 "Uso Denegado : Irregularidade fiscal
                         do emitente" com nProt (ou --codigo 301/302/303)
      rejeitar           NF-e sãs recebem --codigo/--motivo (padrão 999); com
                         --servico de eventos ou de inutilização, também os
                         eventos e pedidos de inutilização sãos
      rejeitar-lote      o retEnviNFe traz --codigo/--motivo (padrão 999), sem recibo
      http500            HTTP 500 com SOAP 1.2 Fault; o pedido não é processado
      http500-processado o pedido é processado (lote recebido, NF-e julgada) e a
                         resposta se perde: HTTP 500 com SOAP 1.2 Fault
      lento              a resposta sai após --atraso ms (o pedido é processado)
      truncado           o texto da resposta é cortado ao meio (HTTP completo)
      interrompido       o corpo HTTP para no meio e a conexão é fechada
      malformado         HTTP 200 com corpo que não é XML
  --codigo NNN           cStat dos cenários denegar/rejeitar/rejeitar-lote
  --motivo TEXTO         xMotivo desses cenários (padrão: o texto publicado do código)
  --atraso MS            atraso do cenário lento
  --servico NOME[,NOME]  o cenário vale só para estes serviços (padrão: todos)
  --vezes N              o cenário vale só para os N próximos pedidos que atinge
                         (lotes, nos cenários de documento); 0 = sempre (padrão)

Controle em execução (HTTPS, com certificado de cliente):
  POST /controle         linhas "nome=valor"; se alguma opção de cenário vier
                         (cenario, codigo, motivo, atraso, servico, vezes), o
                         cenário inteiro é substituído; ambiente, fuso, tmed,
                         processamento, exigir-qrcode, csc, id-csc,
                         sincrono-lote-unico, prazo-cancelamento, inalcancavel,
                         prazo-cancelamento-nfce, cancelamento-fora-prazo e
                         avancar-relogio mudam só quando dados. 200 "OK" ou 400.
  GET /controle (ou POST vazio)  pedidos SOAP atendidos por serviço ("NfeAutorizacao=1").

Saída: uma linha "PORTA <n>" em stdout quando já escuta; um resumo de cada pedido
em stderr. Termina com SIGTERM ou SIGINT (código 0); erro de partida: código 2.
)";

// Every startup error exits with code 2. std::exit does not run the destructors of main's
// automatic objects.
[[noreturn]] void Sair(const std::string& mensagem) {
  std::fprintf(stderr, "sefaz-simulador: %s\n(use --help)\n", mensagem.c_str());
  std::exit(2);
}

// Local wall-clock time as HH:MM:SS for the log prefix. The 16-byte buffer holds the 8 characters
// and the terminator.
std::string Hora() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &tm);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvik;
  simulador::TConfiguracaoSimulador config;
  net::THttpsServerOptions opcoes;
  bool ateFecharStdin = false;

  // --help and --ate-fechar-stdin take no value; every other option consumes the next argument.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kAjuda, stdout);
      return 0;
    }
    if (arg == "--ate-fechar-stdin") {
      ateFecharStdin = true;
      continue;
    }
    // A word not starting with "--", or an option given as the last argument, ends startup with
    // code 2.
    if (!arg.starts_with("--") || i + 1 >= argc) Sair("argumento inesperado: " + arg);
    const std::string nome = arg.substr(2), valor = argv[++i];
    std::string erro;
    if (nome == "porta") {
      // stoi throws on a non-number or overflow, which is mapped to -1 so the range check below
      // reports it. "80x" is taken as 80, because stoi stops at the first non-digit.
      try {
        opcoes.port = std::stoi(valor);
      } catch (const std::exception&) {
        opcoes.port = -1;
      }
      if (opcoes.port < 0 || opcoes.port > 65535) Sair("porta inválida: " + valor);
    } else if (nome == "cert") {
      opcoes.certPath = valor;
    } else if (nome == "chave") {
      opcoes.keyPath = valor;
    } else if (nome == "ca-clientes") {
      opcoes.clientCaPath = valor;
    } else if (!simulador::AplicarOpcao(config, nome, valor, erro)) {
      Sair(erro);
    }
  }
  if (opcoes.certPath.empty() || opcoes.keyPath.empty() || opcoes.clientCaPath.empty())
    Sair("--cert, --chave e --ca-clientes são obrigatórios");
  // Checked before the default schema folder is filled in.
  if (std::string erro; !simulador::ConfiguracaoCoerente(config, erro)) Sair(erro);
  if (config.pastaSchemas.empty()) config.pastaSchemas = simulador::PastaSchemasPadrao();
  // Each folder is judged by one known file: enviNFe_v3.10.xsd for 3.10 and enviNFe_v4.00.xsd for
  // 4.00.
  if (!std::filesystem::exists(config.pastaSchemas + "/enviNFe_v3.10.xsd"))
    Sair("schemas não encontrados em " + config.pastaSchemas);
  if (const std::string pasta = simulador::PastaSchemas400(config);
      !std::filesystem::exists(pasta + "/enviNFe_v4.00.xsd"))
    Sair("schemas 4.00 não encontrados em " + pasta);

  // The signals are taken by a descriptor of the main thread; the server's
  // threads inherit the blocked mask.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  // Must come before the server creates its threads. Otherwise a SIGTERM could land on a thread
  // that still has the default action and end the process instead of reaching signalfd.
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  // The blocked signals become readable on this descriptor, which the poll loop waits on.
  const int sinalFd = signalfd(-1, &sinais, SFD_CLOEXEC);
  if (sinalFd < 0) Sair("signalfd falhou");

  // Static so that the capture-less Log lambda can reach it.
  static std::mutex logMutex;
  std::unique_ptr<simulador::TSimuladorSefaz> criado;
  try {
    // A constructor failure exits with code 2 and its message.
    criado = std::make_unique<simulador::TSimuladorSefaz>(config);
  } catch (const std::exception& e) {
    Sair(e.what());
  }
  simulador::TSimuladorSefaz& simulador = *criado;
  // Connections run on parallel threads, and the mutex keeps their lines whole on stderr.
  simulador.Log = [](const std::string& linha) {
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "[%s] %s\n", Hora().c_str(), linha.c_str());
  };
  if (!config.arquivoEstado.empty())
    simulador.Log("estado em " + config.arquivoEstado + ": " + std::to_string(simulador.Lotes()) + " lotes, " +
                  std::to_string(simulador.Protocolados()) + " NF-e com protocolo, " +
                  std::to_string(simulador.Eventos()) + " eventos, " + std::to_string(simulador.Inutilizacoes()) +
                  " faixas inutilizadas");
  // Runs concurrently on the connection threads. The reference stays valid because servidor is
  // destroyed, joining those threads, before criado is.
  opcoes.handler = [&simulador](const net::THttpRequestInfo& request) { return simulador.Atender(request); };
  // Asked for each accepted connection before the TLS handshake.
  opcoes.dropConnection = [&simulador] { return simulador.RecusarConexao(); };

  try {
    // Built inside try, so a failure to listen exits with code 2.
    net::THttpsServer servidor(opcoes);
    // Flushed at once because stdout is fully buffered when piped, and a parent waits for this
    // line.
    std::printf("PORTA %d\n", servidor.Port());
    std::fflush(stdout);
    simulador.Log("escutando em " + servidor.Url("/ws/"));
    pollfd espera[2] = {{sinalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
      // poll waits with no timeout. A failed poll, such as one interrupted, is simply repeated,
      // and stdin is watched only with --ate-fechar-stdin.
      if (::poll(espera, ateFecharStdin ? 2 : 1, -1) < 0) continue;
      if ((espera[0].revents & POLLIN) != 0) break;
      // Any event on stdin, data or hang-up, leads to a read. Data is discarded, and end of file
      // or an error ends the loop.
      if (ateFecharStdin && espera[1].revents != 0) {
        char lixo[256];
        if (::read(STDIN_FILENO, lixo, sizeof lixo) <= 0) break;
      }
    }
    // Leaving the try block destroys servidor, which stops accepting and joins its threads before
    // main returns 0.
    simulador.Log("encerrando");
  } catch (const std::exception& e) {
    Sair(e.what());
  }
  ::close(sinalFd);
  return 0;
}
