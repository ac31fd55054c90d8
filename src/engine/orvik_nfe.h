// TOrvikNFe: the NF-e / NFC-e engine component. Owns the NF-e configuration, the
// document list and the web-service set, refers to a DANFE component, and sends
// lots, builds the NFC-e QR code (versions 1 to 3) and the contingency key. Used by the
// driver, the document list and the DANFE.
#pragma once

#include <memory>
#include <string>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/nfe.h"
#include "webservices/configuracoes.h"
#include "webservices/orvik_dfe.h"

namespace orvik {

class TNotasFiscais;
class TOrvikNFeDANFEClass;
class TWebServices;

// Largest lot the authorisation services accept.
inline constexpr int kMaxNFeLote = 50;

class TOrvikNFe : public TOrvikDFe {
 public:
  explicit TOrvikNFe(TPersistent* AOwner = nullptr);
  ~TOrvikNFe() override;

  TConfiguracoesNFe& Configuracoes() const {
    return static_cast<TConfiguracoesNFe&>(TOrvikDFe::Configuracoes());
  }
  TNotasFiscais& NotasFiscais() const { return *notasFiscais_; }
  TWebServices& WebServices() const { return *webServices_; }

  // Printing component; setting it releases the old one's link and links the
  // new one to this engine (null unlinks).
  TOrvikNFeDANFEClass* DANFE() const { return danfe_; }
  void SetDANFE(TOrvikNFeDANFEClass* value);

  std::string GetAbout() const override;
  // "NFCe" for moNFCe, else "NFe".
  std::string GetNomeModeloDFe() override;
  std::string GetNameSpaceURI() override;
  std::string NomeServicoToNomeSchema(const std::string& NomeServico) override;

  // Signs, validates and sends the list as lot ALote, then prints the confirmed
  // documents when Imprimir and a DANFE is attached. Lot checks: 1 to 50 documents.
  bool Enviar(const std::string& ALote, bool Imprimir = true, bool Sincrono = false);
  bool Enviar(int ALote, bool Imprimir = true, bool Sincrono = false);

  // Asks the authority for its record of one access key (WebServices().Consulta()
  // holds the answer). True when the authority holds the document.
  bool Consultar(const std::string& AChave);

  // Full path of the schema file of a layout's service for a version ("" when
  // the service has no schema or no file fits).
  std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);

  // Address of the NFC-e consultation page of a state.
  std::string GetURLConsultaNFCe(int CUF, TTipoAmbiente TipoAmbiente);
  // The NFC-e QR-code text (parameter version 100) with its SHA-1 hash.
  std::string GetURLQRCode(int CUF, TTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                           const std::string& Destinatario, DateTime DataHoraEmissao,
                           Currency ValorTotalNF, Currency ValorTotalICMS,
                           const std::string& DigestValue);
  // Layout 4.00 NFC-e addresses of a state (sections NFCe4_ of the endpoint table): the
  // QR-code base and the consultation page written to urlChave. Raise when there is none.
  std::string GetURLQRCodeBase(int CUF, TTipoAmbiente TipoAmbiente);
  std::string GetURLChave(int CUF, TTipoAmbiente TipoAmbiente);
  // Parameter text (after "?p=") of the QR code version 2 or 3 of a layout 4.00 NFC-e: the
  // online form, or the offline one when tpEmis is 9 (version 3 offline signs with the
  // certificate's key through the security facade).
  std::string ParametrosQRCode(const TNFe& nfe, int Versao);
  // The QR-code text of an NFC-e: version 1 (GetURLQRCode above) for layout 3.10 and before;
  // from 4.00 the base + "?p=" + the parameters of the version Geral.VersaoQRCode.
  std::string GetURLQRCode(const TNFe& nfe);
  // The 36-digit contingency key printed on DANFEs of contingency forms.
  std::string GerarChaveContingencia(const TNFe& FNFe);

  // Design-time values of the data module's engine OrvikNFe1.
  void AplicarValoresDeProjeto();

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;

 private:
  friend class TOrvikNFeDANFEClass;  // keeps both sides of the link

  std::unique_ptr<TNotasFiscais> notasFiscais_;
  std::unique_ptr<TWebServices> webServices_;
  TOrvikNFeDANFEClass* danfe_ = nullptr;
};

// Creates an engine with the design-time values of OrvikNFe1 applied.
std::unique_ptr<TOrvikNFe> CriarOrvikNFe1(TPersistent* AOwner = nullptr);

}  // namespace orvik
