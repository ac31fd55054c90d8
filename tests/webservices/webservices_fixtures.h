// Fixtures of the web-service tests: an NF-e engine on the test certificates, a
// small document list holding signed NF-e, answers of the authority written
// with the field writer, and a loopback HTTPS authority that replays them.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "httpsserver/https_server.h"
#include "model/nfe.h"
#include "webservices/configuracoes.h"
#include "webservices/lote_documentos.h"
#include "webservices/nfe_webservices.h"
#include "webservices/orvik_dfe.h"

namespace orvik::test {

inline constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// NF-e engine as the engine layer builds it: NF-e configuration, namespace, schemas.
class TMotorTeste : public TOrvikDFe {
 public:
  TMotorTeste() : TOrvikDFe(nullptr, AdiarInicializacao{}) { Inicializar(); }
  std::string GetNameSpaceURI() override { return kNamespaceNFe; }
  std::string NomeServicoToNomeSchema(const std::string& nome) override;
  TConfiguracoesNFe& Conf() { return static_cast<TConfiguracoesNFe&>(Configuracoes()); }

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;
};

// One document of the lot: a TNFe written by the NF-e writer and signed by the facade.
class TDocumentoTeste : public TDocumentoLote {
 public:
  TDocumentoTeste(TOrvikDFe& motor) : motor_(motor) {}
  TNFe nfe;
  std::string xmlAssinado;
  std::string xmlOriginal;
  std::string nomeArq;
  int gravacoes = 0;  // GravarXML calls

  TNFe& NFe() override { return nfe; }
  std::string XMLAssinado() override { return xmlAssinado; }
  void SetXMLOriginal(const std::string& xml) override { xmlOriginal = xml; }
  std::string NumID() const override;
  std::string NomeArq() const override { return nomeArq; }
  // The save directory + key + "-nfe.xml".
  std::string CalcularNomeArquivoCompleto(const std::string& nomeArquivo = "",
                                          const std::string& pathArquivo = "") override;
  bool GravarXML(const std::string& nomeArquivo = "", const std::string& pathArquivo = "") override;
  bool Confirmada() const override;
  bool Processada() const override;
  std::string Msg() const override { return nfe.procNFe.xMotivo; }

 private:
  TOrvikDFe& motor_;
};

class TListaTeste : public TListaDocumentosLote {
 public:
  std::vector<std::unique_ptr<TDocumentoTeste>> documentos;
  int Count() const override { return static_cast<int>(documentos.size()); }
  TDocumentoLote& Documento(int index) override { return *documentos.at(static_cast<std::size_t>(index)); }
  TDocumentoTeste& operator[](int index) { return *documentos.at(static_cast<std::size_t>(index)); }
};

// A valid NF-e (model 55) or NFC-e (65) of the given layout version in
// homologation, issued in São Paulo by the test company, written and signed.
std::unique_ptr<TDocumentoTeste> NovoDocumento(TOrvikDFe& motor, int nNF, int modelo = 55, double versao = 3.10);

// ---- Answers of the authority, written with the field writer ----------------

struct TProtocoloTeste {
  std::string chNFe;
  int cStat = 100;
  std::string xMotivo = "Autorizado o uso da NF-e";
  std::string digVal;
  std::string nProt = "135160000000001";
};
std::string ProtNFe(const TProtocoloTeste& p);
std::string RetConsStatServ(int cStat, const std::string& xMotivo, int tMed = 1, const std::string& xObs = "");
// Asynchronous lot answer (with infRec when nRec is given).
std::string RetEnviNFe(int cStat, const std::string& xMotivo, const std::string& nRec = "", int tMed = 1);
// Synchronous lot answer carrying one protocol.
std::string RetEnviNFeSincrono(int cStat, const std::string& xMotivo, const std::string& protNFe);
std::string RetConsReciNFe(const std::string& nRec, int cStat, const std::string& xMotivo,
                           const std::vector<std::string>& protocolos = {});
// SOAP 1.2 response with the document inside the element `resultado`.
THttpReply Soap(const std::string& resultado, const std::string& servico, const std::string& conteudo,
                int status = 200);

// ---- The loopback authority ------------------------------------------------

class TAutoridadeTeste {
 public:
  TAutoridadeTeste();
  // Replies for a path, in order; the last one repeats.
  void Responder(const std::string& path, std::vector<THttpReply> respostas);
  std::vector<THttpRequestInfo> Pedidos();
  std::vector<THttpRequestInfo> PedidosPara(const std::string& path);
  THttpsServer& Servidor() { return *servidor_; }
  std::string Url(const std::string& path) const { return servidor_->Url(path); }

 private:
  THttpReply Atender(const THttpRequestInfo& pedido);
  std::mutex mutex_;
  std::map<std::string, std::deque<THttpReply>> respostas_;
  std::vector<THttpRequestInfo> pedidos_;
  std::unique_ptr<THttpsServer> servidor_;
};

// Engine configured for the loopback authority (NF-e 3.10, SP, homologation,
// company certificate as PFX, all files saved into a fresh directory, no waits),
// its document list and its web services. Log lines are collected.
struct TAmbienteTeste {
  TAmbienteTeste();
  TAutoridadeTeste autoridade;
  std::string pasta;
  TMotorTeste motor;
  TListaTeste lista;
  std::unique_ptr<TWebServices> ws;
  std::vector<std::string> log;

  TDocumentoTeste& AdicionarDocumento(int nNF = 1, int modelo = 55, double versao = 3.10);
  bool ExisteArquivo(const std::string& nome) const;
  std::string LerArquivo(const std::string& nome) const;
};

// Fresh private directory below the system temporary directory.
std::string NovaPasta(const std::string& nome);

// Message of the EOrvikDFeException raised by f, or "(sem exceção)".
template <class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(sem exceção)";
}

}  // namespace orvik::test
