// sefaz-simulador run as a child process on a port of its choosing, with the
// loopback server certificate and the test CA for client certificates. Used by
// the simulator, engine and driver tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvik::test {

// Starts `executavel --porta 0 --cert ... --chave ... --ca-clientes ...
// --ate-fechar-stdin` plus `opcoes` and waits for its "PORTA <n>" line (or the
// end of its output); stderr goes to a log file in the certificate directory.
// The destructor closes stdin, sends SIGTERM (SIGKILL after five seconds),
// prints the log when the current test failed and removes it.
// Throws std::runtime_error when the program does not start.
class TSimuladorProcesso {
 public:
  explicit TSimuladorProcesso(const std::string& executavel, const std::vector<std::string>& opcoes = {});
  ~TSimuladorProcesso();
  TSimuladorProcesso(const TSimuladorProcesso&) = delete;
  TSimuladorProcesso& operator=(const TSimuladorProcesso&) = delete;

  int Porta() const { return porta_; }
  // https://127.0.0.1:<porta>/ws/<servico>.asmx
  std::string Url(const std::string& servico) const;
  // https://127.0.0.1:<porta>/controle
  std::string UrlControle() const;
  // Posts "nome=valor" lines to /controle with the company's client certificate and
  // returns the answer; a failed test assertion unless the simulator answers 200.
  std::string Controlar(const std::string& linhas) const;
  // What the program wrote to stderr so far.
  std::string Log() const;

 private:
  // Closes stdin, SIGTERM, waits up to five seconds, then SIGKILL.
  void Parar();

  pid_t pid_ = 0;
  int entrada_ = -1;
  int porta_ = 0;
  std::string log_;
};

}  // namespace orvik::test
