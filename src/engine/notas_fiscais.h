// The engine's document list TNotasFiscais and its entries NotaFiscal: each entry
// owns one document tree with its writer and reader and turns it into a signed,
// schema-valid, saved XML file. Used by the engine, the lot services and the driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/nfe.h"
#include "model/persistent.h"
#include "webservices/lote_documentos.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik {

class TOrvikNFe;
class TNotasFiscais;
class TConfiguracoesNFe;

class NotaFiscal : public TCollectionItem, public TDocumentoLote {
 public:
  // A new tree with the list's defaults (model, version, environment, emission
  // form, DANFE kind ...) taken from the engine's configuration now.
  explicit NotaFiscal(TNotasFiscais& Collection2);
  ~NotaFiscal() override;

  TNFe& NFe() override { return nfe_; }
  const TNFe& NFe() const { return nfe_; }
  TNFeW& NFeW() { return nfeW_; }

  const std::string& XMLOriginal() const { return xmlOriginal_; }
  // Gives the text the UTF-8 declaration; a signed text is also the signed XML,
  // any other empties it.
  void SetXMLOriginal(const std::string& AValue) override;
  // Signs first when there is no signed XML yet.
  std::string XMLAssinado() override;

  std::string NomeArq() const override { return nomeArq_; }
  void SetNomeArq(const std::string& value) { nomeArq_ = value; }
  const std::string& Alertas() const { return alertas_; }
  const std::string& ErroValidacao() const { return erroValidacao_; }
  const std::string& ErroValidacaoCompleto() const { return erroValidacaoCompleto_; }
  const std::string& ErroRegrasdeNegocios() const { return erroRegrasdeNegocios_; }

  // From the attached protocol's cStat.
  bool Confirmada() const override;
  bool Processada() const override;
  bool Cancelada() const;
  std::string Msg() const override;
  // Digits of infNFe.ID.
  std::string NumID() const override;

  // Generates the XML from the tree (key rebuilt) and returns XMLOriginal.
  std::string GerarXML();
  // Issuer check, generate, sign, read the signature back, NFC-e QR code, save.
  void Assinar();
  // Validates the NFe element of the signed XML; raises EOrvikNFeException.
  void Validar();
  // False with ErroValidacao set when the signature does not verify.
  bool VerificarAssinatura();
  // Replaces the tree by the document read from AXML (through its canonical
  // form; EDocumentoXml when refused); XMLOriginal := AXML in UTF-8.
  bool LerXML(const std::string& AXML);

  std::string CalcularNomeArquivoCompleto(const std::string& NomeArquivo = "",
                                          const std::string& PathArquivo = "") override;
  bool GravarXML(const std::string& NomeArquivo = "", const std::string& PathArquivo = "") override;

  // Through the engine's DANFE; "Componente DANFE não associado." without one.
  void Imprimir();
  void ImprimirPDF();

  // Copies the tree and the texts of another entry.
  void Assign(const TPersistent& source) override;

 private:
  TOrvikNFe& Engine() const;
  TConfiguracoesNFe& Configuracoes() const;
  void LerAssinatura();

  TNotasFiscais& owner_;
  TNFe nfe_;
  TNFeW nfeW_;
  TNFeR nfeR_;
  std::string xmlAssinado_;
  std::string xmlOriginal_;
  std::string validadoXml_, validadoSchema_;  // the last text that passed, and its schema
  std::string alertas_;
  std::string erroValidacao_;
  std::string erroValidacaoCompleto_;
  std::string erroRegrasdeNegocios_;
  std::string nomeArq_;
};

class TNotasFiscais : public TPersistent, public TListaDocumentosLote {
 public:
  // The owner must be the NF-e engine, else EOrvikNFeException
  // "AOwner deve ser do tipo TOrvikNFe".
  explicit TNotasFiscais(TPersistent* AOwner);
  ~TNotasFiscais() override;

  TOrvikNFe& OrvikNFe() const { return *orvikNFe_; }
  TConfiguracoesNFe& Configuracoes() const;

  NotaFiscal& Add();
  NotaFiscal& Insert(int Index);
  // 0-based; an index outside the list raises EListError.
  NotaFiscal& Items(int Index);
  const NotaFiscal& Items(int Index) const;
  NotaFiscal& operator[](int Index) { return Items(Index); }
  // Copies Value into the existing entry.
  void SetItems(int Index, const NotaFiscal& Value);
  int Count() const override { return static_cast<int>(itens_.size()); }
  void Clear() { itens_.clear(); }

  TDocumentoLote& Documento(int index) override { return Items(index); }

  // The entry operation on every entry in index order; the first error stops.
  void GerarNFe();
  void Assinar();
  void Validar();
  // False with "Nenhuma NFe carregada" for an empty list; otherwise every
  // failing entry's ErroValidacao followed by a line break.
  bool VerificarAssinatura(std::string& Erros);

  // The DANFE operation of the same kind for the whole list.
  void Imprimir();
  void ImprimirResumido();
  void ImprimirPDF();
  void ImprimirResumidoPDF();

  // Directory and name of the argument for every entry; stops at the first false.
  bool GravarXML(const std::string& PathNomeArquivo = "");
  std::string GetNamePath() const { return "NotaFiscal"; }

  // One document per text or file, added to the list (and generated when asked).
  bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = false);
  bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe = false);

  // Range-for over the entries.
  class Iterador {
   public:
    using Base = std::vector<std::unique_ptr<NotaFiscal>>::const_iterator;
    explicit Iterador(Base it) : it_(it) {}
    NotaFiscal& operator*() const { return **it_; }
    Iterador& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const Iterador& o) const { return it_ == o.it_; }

   private:
    Base it_;
  };

  auto begin() const { return Iterador(itens_.begin()); }
  auto end() const { return Iterador(itens_.end()); }

 private:
  void ExigirDANFE() const;
  std::size_t Indice(int Index) const;

  TOrvikNFe* orvikNFe_;
  std::vector<std::unique_ptr<NotaFiscal>> itens_;
};

}  // namespace orvik
