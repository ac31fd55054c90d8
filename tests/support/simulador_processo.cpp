// Start and stop of the sefaz-simulador child process with posix_spawn: stdin
// and stdout are pipes, stderr a log file. Used through TSimuladorProcesso.
#include "simulador_processo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "security/https_transport.h"
#include "support/test_certs.h"

extern char** environ;

namespace orvik::test {
namespace {

// Numbers the log files so that each simulator in this process gets its own, for example
// simulador-1.log and then simulador-2.log. It is atomic so that concurrent constructors still get
// distinct numbers.
std::atomic<int> contador{0};

}  // namespace

TSimuladorProcesso::TSimuladorProcesso(const std::string& executavel, const std::vector<std::string>& opcoes) {
  const auto& certs = TestCertificates();
  log_ = certs.directory + "/simulador-" + std::to_string(++contador) + ".log";
  // Port 0 lets the system pick a free port, which the program reports on stdout as its "PORTA"
  // line.
  std::vector<std::string> args = {executavel, "--porta", "0", "--cert", certs.server.certPath,
                                   "--chave", certs.server.keyPath, "--ca-clientes", certs.caCertPath,
                                   "--ate-fechar-stdin"};
  args.insert(args.end(), opcoes.begin(), opcoes.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int entrada[2], saida[2];
  // O_CLOEXEC keeps these pipe ends out of any spawned program. The dup2 actions give the child
  // its own stdin and stdout without the flag.
  if (::pipe2(entrada, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(saida, O_CLOEXEC) != 0) {
    ::close(entrada[0]);
    ::close(entrada[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, entrada[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&acoes, saida[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int r = posix_spawn(&pid_, executavel.c_str(), &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  ::close(entrada[0]);
  ::close(saida[1]);
  if (r != 0) {
    ::close(entrada[1]);
    ::close(saida[0]);
    throw std::runtime_error("posix_spawn failed: " + executavel);
  }
  // Only the stdin write end is kept. Closing it in Parar is what ends a program started with
  // --ate-fechar-stdin.
  entrada_ = entrada[1];

  // "PORTA <n>" once the program listens (it compiles the schemas first, which
  // takes long on a loaded machine or under sanitizers); the end of its output
  // means it stopped. The limit only keeps a hung program from hanging the test.
  std::string linha;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Stops at the first newline, at end of output, or after two minutes. The one-second poll
  // timeout lets the deadline be rechecked while the child stays silent.
  while (linha.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
    pollfd p{saida[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char c[64];
    const ssize_t n = ::read(saida[0], c, sizeof c);
    // A read of 0 means the child closed stdout, usually because it exited before listening.
    if (n <= 0) break;
    linha.append(c, static_cast<std::size_t>(n));
  }
  ::close(saida[0]);
  if (!linha.starts_with("PORTA ")) {
    // The log is read before Parar and removed here, because the destructor does not run when the
    // constructor throws.
    const std::string log = Log();
    Parar();
    std::remove(log_.c_str());
    throw std::runtime_error("no PORTA line: " + linha + log);
  }
  // For example, "PORTA 43210\n" gives "43210\n" after the six-character prefix, and std::stoi
  // reads 43210 and ignores the newline.
  porta_ = std::stoi(linha.substr(6));
}

TSimuladorProcesso::~TSimuladorProcesso() {
  Parar();
  // HasFailure refers to the test currently running, so the log is printed only for failing tests.
  if (::testing::Test::HasFailure()) std::cerr << "--- simulator log ---\n" << Log();
  std::remove(log_.c_str());
}

void TSimuladorProcesso::Parar() {
  ::kill(pid_, SIGTERM);
  ::close(entrada_);
  int status = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for up to five seconds after SIGTERM, then falls back to SIGKILL and a
  // blocking wait.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string TSimuladorProcesso::Url(const std::string& servico) const {
  return "https://127.0.0.1:" + std::to_string(porta_) + "/ws/" + servico + ".asmx";
}

std::string TSimuladorProcesso::UrlControle() const {
  return "https://127.0.0.1:" + std::to_string(porta_) + "/controle";
}

std::string TSimuladorProcesso::Controlar(const std::string& linhas) const {
  const auto& certs = TestCertificates();
  THttpsRequest request;
  request.url = UrlControle();
  request.pkcs12 = certs.company.pfxBytes;
  request.pkcs12Password = TTestCertificates::kPfxPassword;
  request.caFile = certs.caCertPath;
  request.timeoutMs = 10000;
  request.contentType = "text/plain";
  request.body = linhas;
  const THttpsResponse r = HttpsPost(request);
  // EXPECT_EQ is non-fatal, so the body is still returned when the status is not 200.
  EXPECT_EQ(r.httpStatus, 200) << r.body;
  return r.body;
}

std::string TSimuladorProcesso::Log() const {
  // A missing log file gives an empty string.
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvik::test
