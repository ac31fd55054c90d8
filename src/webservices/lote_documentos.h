// The engine's document list as the lot services see it. The list itself lives
// in the engine above this layer; its entries implement TDocumentoLote.
#pragma once

#include <string>

#include "model/nfe.h"

namespace orvik {

// One entry of the engine's document list.
class TDocumentoLote {
 public:
  virtual ~TDocumentoLote() = default;

  virtual TNFe& NFe() = 0;
  // The signed XML (empty while the document is unsigned).
  virtual std::string XMLAssinado() = 0;
  // Replaces the entry's XML (the processed nfeProc after authorisation).
  virtual void SetXMLOriginal(const std::string& xml) = 0;
  // Digits of NFe().infNFe.ID: the 44-digit access key once generated.
  virtual std::string NumID() const = 0;
  // Full file name under which the entry was last saved ("" when never saved).
  virtual std::string NomeArq() const = 0;
  virtual std::string CalcularNomeArquivoCompleto(const std::string& nomeArquivo = "",
                                                  const std::string& pathArquivo = "") = 0;
  // Saves the entry's XML; an empty name or path takes the computed one.
  virtual bool GravarXML(const std::string& nomeArquivo = "", const std::string& pathArquivo = "") = 0;
  virtual bool Confirmada() const = 0;
  virtual bool Processada() const = 0;
  virtual std::string Msg() const = 0;
};

// The whole list, in index order.
class TListaDocumentosLote {
 public:
  virtual ~TListaDocumentosLote() = default;
  virtual int Count() const = 0;
  virtual TDocumentoLote& Documento(int index) = 0;
};

}  // namespace orvik
