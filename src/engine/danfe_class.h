// TOrvikNFeDANFEClass: the settings and print operations of a DANFE component.
// The engine prints through it; the concrete invoice and consumer DANFEs derive
// from it. Holds the engine link, which both sides keep consistent.
#pragma once

#include <string>

#include "model/currency.h"
#include "model/enums.h"
#include "model/nfe.h"
#include "model/persistent.h"

namespace orvik {

class TOrvikNFe;

enum TDetFormato { tdetInteger, tdetMascara };
enum TPosRecibo { prCabecalho, prRodape };

inline constexpr const char* kMascaraDecimaisPadrao = "###,###,###,##0.00";

// Decimal places of quantities and unit prices on the DANFE.
class TCasasDecimais : public TPersistent {
 public:
  TDetFormato Formato() const { return formato_; }
  void SetFormato(TDetFormato value) { formato_ = value; }
  int _qCom() const { return qCom_; }
  void Set_qCom(int value);  // outside 0..4 becomes 2
  int _vUnCom() const { return vUnCom_; }
  void Set_vUnCom(int value);  // outside 0..10 becomes 2
  const std::string& _Mask_qCom() const { return maskqCom_; }
  void Set_Mask_qCom(const std::string& value) { maskqCom_ = value; }
  const std::string& _Mask_vUnCom() const { return maskvUnCom_; }
  void Set_Mask_vUnCom(const std::string& value) { maskvUnCom_ = value; }

  void Assign(const TPersistent& source) override;

 private:
  TDetFormato formato_ = tdetInteger;
  int qCom_ = 2;
  int vUnCom_ = 2;
  std::string maskqCom_ = kMascaraDecimaisPadrao;
  std::string maskvUnCom_ = kMascaraDecimaisPadrao;
};

class TOrvikNFeDANFEClass : public TPersistent {
 public:
  TOrvikNFeDANFEClass() = default;
  // Releases the engine link (the engine's DANFE reference is cleared).
  ~TOrvikNFeDANFEClass() override;

  // ---- Engine link ----------------------------------------------------------
  TOrvikNFe* OrvikNFe() const { return orvikNFe_; }
  // Any component that is not an NF-e engine raises EOrvikNFeException
  // "OrvikDANFE.NFE deve ser do tipo TOrvikNFe". The old engine is released
  // and the new one's DANFE becomes this component; null unlinks.
  void SetOrvikNFe(TPersistent* value);

  // ---- Settings ---------------------------------------------------------------
  std::string Logo, Sistema, Usuario, Impressora;
  bool MostrarPreview = true;
  bool MostrarStatus = true;
  TTipoImpressao TipoDANFE = tiSemGeracao;
  int NumCopias = 1;
  std::string Fax, Site, Email;
  bool ImprimirDescPorc = false;
  bool ImprimeEmUmaLinha = true;
  double MargemInferior = 0.8, MargemSuperior = 0.8, MargemEsquerda = 0.6, MargemDireita = 0.51;
  TCasasDecimais CasasDecimais;
  bool ImprimirTotalLiquido = true;
  bool ImprimirDetalhamentoEspecifico = true;
  bool ImprimirItens = true;
  bool ViaConsumidor = true;
  bool ExibirResumoCanhoto = false;
  bool FormularioContinuo = false;
  bool NFeCancelada = false;
  bool ImprimeNomeFantasia = false;
  bool TributosSeparadamente = false;
  bool UsaCodigoEanImpressao = false;
  int TamanhoFonte_DemaisCampos = 10;
  TPosRecibo PosCanhoto = prCabecalho;
  bool ImprimeDescAcrescItem = true;
  std::string ProtocoloNFe, FonteTributos, ChaveTributos, ExibirResumoCanhoto_Texto;
  Currency vTroco, vTribFed, vTribEst, vTribMun;

  // Stored and returned with a trailing separator; a blank value is ignored.
  std::string PathPDF() const { return pathPDF_; }
  void SetPathPDF(const std::string& value);

  // The trimmed EAN when set and UsaCodigoEanImpressao, else the trimmed code.
  std::string ManterCodigo(const std::string& scEAN, const std::string& scProd) const;
  // The trade name when ImprimeNomeFantasia and it is set, else the name.
  std::string ManterNomeImpresso(const std::string& sXNome, const std::string& sXFant) const;

  // Quantity text with "," as decimal and "." as thousands separator: the
  // _Mask_qCom mask (tdetMascara) or _qCom decimals; an integral value without
  // forced decimals is written plainly.
  std::string FormatQuantidade(double dValor, bool dForcarDecimais = true) const;
  // The same with _Mask_vUnCom / _vUnCom, always formatted.
  std::string FormatValorUnitario(double dValor) const;

  // ---- Print operations (null: the documents of the engine's list) ---------------
  // The base raises "<operation> não implementado em: <class name>".
  virtual void ImprimirDANFE(TNFe* NFE = nullptr);
  virtual void ImprimirDANFEResumido(TNFe* NFE = nullptr);
  virtual void ImprimirDANFEPDF(TNFe* NFE = nullptr);
  virtual void ImprimirDANFEResumidoPDF(TNFe* NFE = nullptr);
  virtual void ImprimirEVENTO(TNFe* NFE = nullptr);
  virtual void ImprimirEVENTOPDF(TNFe* NFE = nullptr);
  virtual void ImprimirINUTILIZACAO(TNFe* NFE = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(TNFe* NFE = nullptr);

 protected:
  [[noreturn]] void NaoImplementado(const std::string& operacao) const;

 private:
  friend class TOrvikNFe;  // keeps both sides of the link
  TOrvikNFe* orvikNFe_ = nullptr;
  std::string pathPDF_;
};

}  // namespace orvik
