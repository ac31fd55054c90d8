// The engine's DANFE components: TOrvikNFeDANFEFR (invoice, A4 from the FastFile template;
// the correction letter) and TOrvikNFeDANFCeFortes (consumer receipt, 80 mm with QR code).
// They map their settings to the renderers and print, preview or save the PDF. Used by the driver.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "danfe/opcoes_danfe.h"
#include "engine/danfe_class.h"
#include "model/nfe_evento.h"

namespace orvik {

// What both components share: the PDF name, the output of a written PDF and the
// notice given when the PDF stands in for the printer or the viewer.
class TOrvikNFeDANFEPDF : public TOrvikNFeDANFEClass {
 public:
  // Receives the notice "<reason> O DANFE foi salvo em "<pdf>"." when the printer
  // does not exist or the viewer cannot be opened; without a handler the notice goes
  // to standard error.
  std::function<void(const std::string&)> OnAviso;
  const std::string& UltimoAviso() const { return ultimoAviso_; }
  // The last PDF written.
  const std::string& ArquivoPDF() const { return arquivoPDF_; }

 protected:
  // PathPDF followed by the key and "-nfe.pdf"; PathPDF is created when missing.
  std::string PrepararArquivoPDF(const TNFe& nfe);
  // The file arquivo (in PathPDF), absolute, as the last PDF written; PathPDF is created when missing.
  std::string PrepararArquivo(const std::string& arquivo);
  // Preview (waiting for the viewer) when MostrarPreview, else CUPS to Impressora.
  void Saida(const std::string& arquivoPDF);
  TCasasDANFe Casas() const;
  void Avisar(const std::string& texto);

  // Engine access (danfe_componentes_motor.cpp: the engine's headers and the
  // renderers' template types cannot share a translation unit).
  // The documents of the engine's list in order; the engine must be set.
  std::vector<TNFe*> NotasDoOrvikNFe() const;
  // The state's NFC-e consultation address and the document's QR-code text.
  std::string URLConsultaNFCe(const TNFe& nfe) const;
  std::string URLQRCode(const TNFe& nfe) const;

 private:
  std::string ultimoAviso_;
  std::string arquivoPDF_;
};

// Invoice DANFE (model 55) drawn from the template named by FastFile.
class TOrvikNFeDANFEFR : public TOrvikNFeDANFEPDF {
 public:
  TOrvikNFeDANFEFR() = default;

  // A ".fr3" file name, or the template text itself.
  std::string FastFile;
  bool ShowDialog = false;
  std::string DescricaoViaEstabelec;
  bool ExibeCampoFatura = true;

  // Null: every document of the engine's list, in order.
  void ImprimirDANFE(TNFe* NFE = nullptr) override;
  void ImprimirDANFEPDF(TNFe* NFE = nullptr) override;

  // The correction letter of a registered 110110 event (A4) in PathPDF, named by the key
  // and the sequence; printed or previewed as the DANFE is. nomeEmitente may be empty.
  void ImprimirCartaCorrecao(const TProcEventoNFeItem& evento, const std::string& nomeEmitente);
  void ImprimirCartaCorrecaoPDF(const TProcEventoNFeItem& evento, const std::string& nomeEmitente);

 private:
  TDANFeOpcoes Opcoes() const;
  std::string GerarCartaCorrecao(const TProcEventoNFeItem& evento, const std::string& nomeEmitente);
  template <typename Acao>
  void ParaCadaNota(TNFe* NFE, Acao acao);
};

// Consumer DANFE (model 65): the receipt with the state's consultation address and
// the QR code (computed by the engine when the document carries none).
class TOrvikNFeDANFCeFortes : public TOrvikNFeDANFEPDF {
 public:
  TOrvikNFeDANFCeFortes() = default;

  // Null: the first document of the engine's list. The Resumido forms leave out the items.
  void ImprimirDANFE(TNFe* NFE = nullptr) override;
  void ImprimirDANFEResumido(TNFe* NFE = nullptr) override;
  void ImprimirDANFEPDF(TNFe* NFE = nullptr) override;
  void ImprimirDANFEResumidoPDF(TNFe* NFE = nullptr) override;

 private:
  // Writes the receipt of the document (or the list's first) and returns its file;
  // "" when there is nothing to print.
  std::string GerarPDF(TNFe* NFE, bool resumido);
};

}  // namespace orvik
