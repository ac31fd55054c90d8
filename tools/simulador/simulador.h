// TSimuladorSefaz: a local stand-in for a state tax authority's NF-e web services
// (status, lot authorisation, receipt query, key consultation, events, voiding numbers;
// layouts 3.10 and 4.00) answering SOAP 1.2 requests as the authority does. Used by
// sefaz-simulador and its tests.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "httpsserver/https_server.h"

namespace orvik::simulador {

inline constexpr const char* kVerAplic = "SIMULADOR-1.0";

// What the simulator does besides judging as an authority would.
enum class TTipoCenario {
  Autorizar,     // judge the documents; sound ones are authorised (100)
  Denegar,       // sound documents get a denial (110 unless codigo is given)
  Rejeitar,      // sound documents get the rejection codigo / motivo
  RejeitarLote,  // the lot answer itself carries codigo / motivo
  Http500,       // HTTP 500 with a SOAP 1.2 Fault; nothing is processed
  Http500Processado,  // the request is processed, then HTTP 500 with a Fault
  Lento,         // the answer leaves after atrasoMs
  Truncado,      // the answer's text is cut in half (complete HTTP message)
  Interrompido,  // the HTTP body stops half-way and the connection closes
  Malformado,    // 200 with a body that is no XML
};

struct TCenario {
  TTipoCenario tipo = TTipoCenario::Autorizar;
  int codigo = 0;        // Denegar, Rejeitar, RejeitarLote
  std::string motivo;    // idem; empty: the published text of codigo
  int atrasoMs = 0;      // Lento
  std::string servico;   // only requests to this service; empty: every service
  int vezes = 0;         // only the next N matching requests (lots for document scenarios); 0: always
};

struct TConfiguracaoSimulador {
  int ambiente = 2;                // 1 production, 2 homologation
  std::string pastaSchemas;        // official 3.10 XSDs; empty: the built-in default
  std::string pastaSchemas400;     // official 4.00 XSDs; empty: PL_010_V1.30 beside pastaSchemas
  std::string fuso = "-03:00";     // UTC offset of the answers' date-times
  int tMed = 1;                    // average processing time announced, seconds
  int processamento = 1;           // receipt queries until a lot is processed (105 before)
  std::string arquivoEstado;       // lots and protocols kept across restarts; empty: memory only
  bool exigirQRCode = false;       // NFC-e must carry a QR code hashed with csc
  std::string csc;                 // the company's CSC (token) the QR-code hash is checked with
  int idCSC = 1;                   // the CSC identifier (cIdToken) accepted
  bool sincronoLoteUnico = false;  // a 4.00 lot of one document with indSinc 0 is answered at once
  int prazoCancelamento = 24 * 60;  // minutes after authorisation an NF-e may be cancelled
  int prazoCancelamentoNFCe = 30;   // the same for an NFC-e
  bool cancelamentoForaPrazo = false;  // past the deadline: 155 instead of 501
  int avancoRelogio = 0;           // minutes the simulator's clock runs ahead of the machine's
  int inalcancavel = 0;            // connections closed before the TLS handshake, from the start
  TCenario cenario;
};

// Published text of a status code used by the simulator; the text of 999
// ("Erro não catalogado") for a code it does not know.
std::string MotivoPublicado(int cStat);

// Applies one setting "name" = "value" (names of the command line without "--").
// False with the reason in erro for an unknown name or a bad value.
bool AplicarOpcao(TConfiguracaoSimulador& config, const std::string& nome, const std::string& valor,
                  std::string& erro);

// False with the reason in erro when the settings contradict each other.
bool ConfiguracaoCoerente(const TConfiguracaoSimulador& config, std::string& erro);

// Default schema directory compiled into the program.
std::string PastaSchemasPadrao();
// The 4.00 schema directory of the settings: pastaSchemas400, else PL_010_V1.30
// beside the 3.10 directory.
std::string PastaSchemas400(const TConfiguracaoSimulador& config);

class TSimuladorSefaz {
 public:
  // Loads the state file of the configuration when it exists; throws
  // std::runtime_error when it cannot be read or is not a state file.
  explicit TSimuladorSefaz(TConfiguracaoSimulador config);

  // Answers one HTTP request: SOAP services under /ws/<Service>.asmx (or chosen by
  // the body's namespace), and the control resource /controle. Thread-safe.
  net::THttpReply Atender(const net::THttpRequestInfo& request);

  // Control lines "name=value": the scenario fields given replace the whole
  // scenario; ambiente, processamento, tmed and fuso change only when given.
  bool AplicarControle(const std::string& texto, std::string& erro);

  // SOAP requests answered per service name.
  std::map<std::string, int> Contagem() const;

  // Receives one line per request ("NfeAutorizacao 103 Lote recebido com sucesso").
  std::function<void(const std::string&)> Log;

  // Lots and documents with a protocol held (also those loaded from the state file).
  std::size_t Lotes() const;
  std::size_t Protocolados() const;
  // Events registered and ranges voided (also those loaded from the state file).
  std::size_t Eventos() const;
  std::size_t Inutilizacoes() const;

 private:
  struct TDocumentoJulgado {
    std::string chNFe, digVal, nProt, dhRecbto;
    int cUF = 0;
    int cStat = 0;
    std::string xMotivo;
  };
  struct TLote {
    std::vector<TDocumentoJulgado> documentos;
    std::string dhRecbto;
    std::string cnpjTransmissor;
    int consultas = 0;
    int processamento = 1;
  };
  // A document that received a protocol (authorised or denied) and its receipt.
  struct TProtocolado {
    TDocumentoJulgado documento;
    std::string nRec;
  };
  // An event registered for a key (135 or 155): the signed evento as received and
  // the retEvento answered, which together make its procEventoNFe.
  struct TEventoRegistrado {
    std::string chNFe;
    int tpEvento = 0;
    int nSeqEvento = 0;
    int cStat = 0;
    std::string evento, retEvento;
  };
  // A range of numbers voided (102) for an issuer, model and series.
  struct TFaixaInutilizada {
    std::string cnpj;
    int modelo = 0, serie = 0;
    long long inicio = 0, fim = 0;
    int ano = 0;
    std::string nProt, dhRecbto;
  };
  struct TPedido;
  struct TEventoJulgado;

  net::THttpReply AtenderSoap(const net::THttpRequestInfo& request);
  net::THttpReply AtenderControle(const net::THttpRequestInfo& request);
  std::string StatusServico(const TPedido& pedido);
  // 4.00 services without a header: the state code the answer carries, read from
  // the message (its cUF, the first document's, the receipt's or the key's).
  void UFDaMensagem(TPedido& pedido) const;
  std::string Autorizacao(const TPedido& pedido, const std::string& cnpjTransmissor);
  std::string RetAutorizacao(const TPedido& pedido, const std::string& cnpjTransmissor);
  std::string ConsultaSituacao(const TPedido& pedido);
  std::string RecepcaoEvento(const TPedido& pedido);
  std::string Inutilizacao(const TPedido& pedido);
  // One event of an envEvento (the evento element as a document of its own).
  TEventoJulgado JulgarEvento(const std::string& evento, const TPedido& pedido);
  // The cancellation (110111, 110112) registered for the key, or null.
  const TEventoRegistrado* Cancelamento(const std::string& chNFe) const;
  // cenario: the document scenario of this lot, or null; versao: the lot's layout.
  TDocumentoJulgado Julgar(const std::string& nfe, const std::string& versao,
                           const std::string& cnpjTransmissor, const std::string& dhRecbto,
                           const std::string& nRec, const TCenario* cenario);
  // Rejection code of an NFC-e whose QR code (the text of qrCode, "" when
  // absent) is missing or does not match its key and the CSC; 0 when sound.
  int JulgarQRCode(const std::string& qrCode, const std::string& chNFe) const;
  void Protocolar(const TDocumentoJulgado& documento, const std::string& nRec);
  void CarregarEstado();
  void GravarEstado() const;
  bool CenarioAtivo(const std::string& servico, bool consumir);

 public:
  // True (and one fewer left) while the simulator plays an unreachable authority:
  // the connection is closed before its TLS handshake, nothing is read.
  bool RecusarConexao();

 private:
  std::string NovoRecibo(int cUF);
  std::string NovoProtocolo(int cUF);
  std::string Agora() const;
  long long Instante() const;  // seconds since the epoch by the simulator's clock
  std::string Schema(const std::string& arquivo) const;
  std::string Schema400(const std::string& arquivo) const;
  void Registrar(const std::string& linha) const;

  mutable std::mutex mutex_;
  TConfiguracaoSimulador config_;
  std::map<std::string, TLote> lotes_;            // by receipt number
  std::map<std::string, TProtocolado> protocolados_;  // by key
  std::map<std::string, std::string> numeros_;    // CNPJ, model, series and number -> key
  std::map<std::string, std::vector<TEventoRegistrado>> eventos_;  // by key, in order of arrival
  std::vector<TFaixaInutilizada> inutilizadas_;
  std::map<std::string, int> contagem_;
  int restantes_ = -1;  // requests the scenario still applies to; -1: unlimited
  int inalcancaveis_ = 0;  // connections still to close unanswered
  long long sequencia_ = 0;
  long long semente_ = 0;
};

}  // namespace orvik::simulador
