// The engine's configuration tree: general, web-service, certificate and file
// sections with their setter side effects, and the NF-e subclasses. Owned by the
// engine base TOrvikDFe; read by the web-service calls, the document list and the driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/timezone.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"
#include "security/ssl_types.h"
#include "xml/gerador.h"

namespace orvik {

class TOrvikDFe;
class TConfiguracoes;

// Every section refers to its root (and through it to the engine and its facade).
class TSecaoConf : public TPersistent {
 public:
  explicit TSecaoConf(TConfiguracoes& owner) : owner_(owner) {}
  TConfiguracoes& Configuracoes() const { return owner_; }
  TOrvikDFe& Engine() const;

 protected:
  TConfiguracoes& owner_;
};

class TGeralConf : public TSecaoConf {
 public:
  explicit TGeralConf(TConfiguracoes& owner) : TSecaoConf(owner) {}

  TSSLLib SSLLib() const { return sslLib_; }
  void SetSSLLib(TSSLLib value);  // also sets the facade's SSLLib
  TTipoEmissao FormaEmissao() const { return formaEmissao_; }
  void SetFormaEmissao(TTipoEmissao value);  // also FormaEmissaoCodigo
  int FormaEmissaoCodigo() const { return formaEmissaoCodigo_; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }
  bool ExibirErroSchema() const { return exibirErroSchema_; }
  void SetExibirErroSchema(bool value) { exibirErroSchema_ = value; }
  // The stored text when it holds a placeholder, else the default format.
  std::string FormatoAlerta() const;
  void SetFormatoAlerta(const std::string& value) { formatoAlerta_ = value; }
  bool RetirarAcentos() const { return retirarAcentos_; }
  void SetRetirarAcentos(bool value) { retirarAcentos_ = value; }
  bool RetirarEspacos() const { return retirarEspacos_; }
  void SetRetirarEspacos(bool value) { retirarEspacos_ = value; }
  bool ValidarDigest() const { return validarDigest_; }
  void SetValidarDigest(bool value) { validarDigest_ = value; }

  void Assign(const TPersistent& source) override;

 private:
  TSSLLib sslLib_ = libCapicomDelphiSoap;
  TTipoEmissao formaEmissao_ = teNormal;
  int formaEmissaoCodigo_ = 1;
  bool salvar_ = true;
  bool exibirErroSchema_ = true;
  std::string formatoAlerta_{kFormatoAlertaPadrao};
  bool retirarAcentos_ = true;
  bool retirarEspacos_ = true;
  bool validarDigest_ = true;
};

class TGeralConfNFe : public TGeralConf {
 public:
  explicit TGeralConfNFe(TConfiguracoes& owner) : TGeralConf(owner) {}

  TModeloDF ModeloDF() const { return modeloDF_; }
  void SetModeloDF(TModeloDF value);  // also ModeloDFCodigo
  int ModeloDFCodigo() const { return modeloDFCodigo_; }
  TVersaoDF VersaoDF() const { return versaoDF_; }
  void SetVersaoDF(TVersaoDF value) { versaoDF_ = value; }
  bool AtualizarXMLCancelado() const { return atualizarXMLCancelado_; }
  void SetAtualizarXMLCancelado(bool value) { atualizarXMLCancelado_ = value; }
  // Integer value of the text as exactly 6 characters ("000000" when not an integer).
  const std::string& IdCSC() const { return idCSC_; }
  void SetIdCSC(const std::string& value);
  const std::string& CSC() const { return csc_; }
  void SetCSC(const std::string& value);  // trimmed
  bool IncluirQRCodeXMLNFCe() const { return incluirQRCodeXMLNFCe_; }
  void SetIncluirQRCodeXMLNFCe(bool value) { incluirQRCodeXMLNFCe_ = value; }
  // QR-code version of layout 4.00 NFC-e: 2 (CSC hash) or 3 (no CSC; offline signed with the
  // certificate). Documents of 3.10 and before always carry version 1 (parameter version 100).
  int VersaoQRCode() const { return versaoQRCode_; }
  void SetVersaoQRCode(int value);  // raises for anything but 2 or 3
  // Layout 4.00 authorisation: the lot goes gzip-compressed in Base64 (nfeDadosMsgZip)
  // instead of nfeDadosMsg. Off by default; other services and layouts never compress.
  bool CompactarLote() const { return compactarLote_; }
  void SetCompactarLote(bool value) { compactarLote_ = value; }

  void Assign(const TPersistent& source) override;

 private:
  TModeloDF modeloDF_ = moNFe;
  int modeloDFCodigo_ = 55;
  TVersaoDF versaoDF_ = ve310;
  bool atualizarXMLCancelado_ = false;
  std::string idCSC_, csc_;
  bool incluirQRCodeXMLNFCe_ = true;
  int versaoQRCode_ = 2;
  bool compactarLote_ = false;
};

class TWebServicesConf : public TSecaoConf {
 public:
  explicit TWebServicesConf(TConfiguracoes& owner) : TSecaoConf(owner) {}

  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int value);  // also the facade's TimeOut
  // UTC offset of the engine's date-times, handed to the writer at each generation.
  TTimeZoneConf& TimeZoneConf() { return timeZoneConf_; }
  const TTimeZoneConf& TimeZoneConf() const { return timeZoneConf_; }
  bool Visualizar() const { return visualizar_; }
  void SetVisualizar(bool value) { visualizar_ = value; }
  // One of the 27 abbreviations (exact); anything else is ignored.
  const std::string& UF() const { return uf_; }
  void SetUF(const std::string& value);
  int UFCodigo() const { return ufCodigo_; }
  TTipoAmbiente Ambiente() const { return ambiente_; }
  void SetAmbiente(TTipoAmbiente value);  // also AmbienteCodigo
  int AmbienteCodigo() const { return ambienteCodigo_; }
  // Each also sets the same-named facade setting.
  const std::string& ProxyHost() const { return proxyHost_; }
  void SetProxyHost(const std::string& value);
  const std::string& ProxyPort() const { return proxyPort_; }
  void SetProxyPort(const std::string& value);
  const std::string& ProxyUser() const { return proxyUser_; }
  void SetProxyUser(const std::string& value);
  const std::string& ProxyPass() const { return proxyPass_; }
  void SetProxyPass(const std::string& value);
  std::uint32_t AguardarConsultaRet() const { return aguardarConsultaRet_; }
  void SetAguardarConsultaRet(std::uint32_t value) { aguardarConsultaRet_ = value; }
  int Tentativas() const { return tentativas_; }
  void SetTentativas(int value);  // 0 or below becomes 5
  std::uint32_t IntervaloTentativas() const { return intervaloTentativas_; }
  void SetIntervaloTentativas(std::uint32_t value);  // 1000 or below becomes 1000
  bool AjustaAguardaConsultaRet() const { return ajustaAguardaConsultaRet_; }
  void SetAjustaAguardaConsultaRet(bool value) { ajustaAguardaConsultaRet_ = value; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }
  // The endpoint table text, one line per entry.
  const std::vector<std::string>& Params() const { return params_; }
  void SetParams(const std::vector<std::string>& value) { params_ = value; }
  const std::string& QuebradeLinha() const { return quebradeLinha_; }
  void SetQuebradeLinha(const std::string& value) { quebradeLinha_ = value; }
  const std::string& ResourceName() const { return resourceName_; }
  void SetResourceName(const std::string& value) { resourceName_ = value; }

  // Text of the file Arquivos.IniServicos ("" when unnamed or missing).
  virtual std::string LerParamsIniServicos();
  // Text of the built-in resource named ResourceName ("" when none).
  virtual std::string LerParamsInterno();
  // Params from the first of the two that yields text.
  void LerParams();

  void Assign(const TPersistent& source) override;

 private:
  int timeOut_ = 5000;
  TTimeZoneConf timeZoneConf_;
  bool visualizar_ = false;
  std::string uf_ = "SP";
  int ufCodigo_ = 35;
  TTipoAmbiente ambiente_ = taHomologacao;
  int ambienteCodigo_ = 2;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPass_;
  std::uint32_t aguardarConsultaRet_ = 0;
  int tentativas_ = 5;
  std::uint32_t intervaloTentativas_ = 1000;
  bool ajustaAguardaConsultaRet_ = false;
  bool salvar_ = false;
  std::vector<std::string> params_;
  std::string quebradeLinha_ = "|";
  std::string resourceName_ = "OrvikServicos";
};

class TCertificadosConf : public TSecaoConf {
 public:
  explicit TCertificadosConf(TConfiguracoes& owner) : TSecaoConf(owner) {}

  // Each setter, on a change, also sets the same-named facade setting.
  const std::string& ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string& value);
  const std::string& DadosPFX() const { return dadosPFX_; }
  void SetDadosPFX(const std::string& value);
  // Stored without blanks, upper-cased.
  const std::string& NumeroSerie() const { return numeroSerie_; }
  void SetNumeroSerie(const std::string& value);
  // Kept scrambled; the getter gives the clear value.
  std::string Senha() const;
  void SetSenha(const std::string& value);
  bool VerificarValidade() const { return verificarValidade_; }
  void SetVerificarValidade(bool value) { verificarValidade_ = value; }

  void Assign(const TPersistent& source) override;

 private:
  std::string arquivoPFX_, dadosPFX_, numeroSerie_;
  std::string senha_, senhaKey_;
  bool verificarValidade_ = true;
};

class TArquivosConf : public TSecaoConf {
 public:
  explicit TArquivosConf(TConfiguracoes& owner) : TSecaoConf(owner) {}

  // Empty: the executable's directory + "Docs"; trimmed, ending with "/".
  std::string PathSalvar();
  void SetPathSalvar(const std::string& value) { pathSalvar_ = value; }
  // Empty: the executable's directory + "Schemas"; trimmed, ending with "/".
  std::string PathSchemas();
  void SetPathSchemas(const std::string& value) { pathSchemas_ = value; }
  // Empty: the executable's directory + ResourceName + ".ini".
  std::string IniServicos();
  void SetIniServicos(const std::string& value) { iniServicos_ = value; }
  bool Salvar() const { return salvar_; }
  void SetSalvar(bool value) { salvar_ = value; }
  bool AdicionarLiteral() const { return adicionarLiteral_; }
  void SetAdicionarLiteral(bool value) { adicionarLiteral_ = value; }
  bool SepararPorCNPJ() const { return separarPorCNPJ_; }
  void SetSepararPorCNPJ(bool value) { separarPorCNPJ_ = value; }
  bool SepararPorModelo() const { return separarPorModelo_; }
  void SetSepararPorModelo(bool value) { separarPorModelo_ = value; }
  bool SepararPorMes() const { return separarPorMes_; }
  void SetSepararPorMes(bool value) { separarPorMes_ = value; }

  // Directory of a document file, created with its parents. Ends with "/"
  // only when no folder was appended to the base. Data 0 = today.
  std::string GetPath(const std::string& APath, const std::string& ALiteral,
                      const std::string& CNPJ = "", DateTime Data = DateTime());

  void Assign(const TPersistent& source) override;

 private:
  std::string pathSalvar_, pathSchemas_, iniServicos_;
  bool salvar_ = true;
  bool adicionarLiteral_ = false;
  bool separarPorCNPJ_ = false;
  bool separarPorModelo_ = false;
  bool separarPorMes_ = false;
};

class TDownloadConfNFe : public TPersistent {
 public:
  const std::string& PathDownload() const { return pathDownload_; }
  void SetPathDownload(const std::string& value) { pathDownload_ = value; }
  bool SepararPorNome() const { return separarPorNome_; }
  void SetSepararPorNome(bool value) { separarPorNome_ = value; }
  void Assign(const TPersistent& source) override;

 private:
  std::string pathDownload_;
  bool separarPorNome_ = false;
};

class TArquivosConfNFe : public TArquivosConf {
 public:
  explicit TArquivosConfNFe(TConfiguracoes& owner) : TArquivosConf(owner) {}

  bool EmissaoPathNFe() const { return emissaoPathNFe_; }
  void SetEmissaoPathNFe(bool value) { emissaoPathNFe_ = value; }
  bool SalvarEvento() const { return salvarEvento_; }
  void SetSalvarEvento(bool value) { salvarEvento_ = value; }
  bool SalvarApenasNFeProcessadas() const { return salvarApenasNFeProcessadas_; }
  void SetSalvarApenasNFeProcessadas(bool value) { salvarApenasNFeProcessadas_ = value; }
  const std::string& PathNFe() const { return pathNFe_; }
  void SetPathNFe(const std::string& value) { pathNFe_ = value; }
  const std::string& PathInu() const { return pathInu_; }
  void SetPathInu(const std::string& value) { pathInu_ = value; }
  const std::string& PathEvento() const { return pathEvento_; }
  void SetPathEvento(const std::string& value) { pathEvento_ = value; }
  TDownloadConfNFe& DownloadNFe() { return downloadNFe_; }
  const TDownloadConfNFe& DownloadNFe() const { return downloadNFe_; }

  // Modelo is the model code (55 -> "NFe", 65 -> "NFCe", other -> no kind folder).
  std::string GetPathNFe(const std::string& CNPJ = "", int Modelo = 55, DateTime Data = DateTime());
  std::string GetPathInu(const std::string& CNPJ = "");
  std::string GetPathEvento(TTpEvento tipoEvento, const std::string& CNPJ = "",
                            DateTime Data = DateTime());
  std::string GetPathDownload(const std::string& xNome = "", const std::string& CNPJ = "",
                              DateTime Data = DateTime());

  void Assign(const TPersistent& source) override;

 private:
  bool emissaoPathNFe_ = false;
  bool salvarEvento_ = false;
  bool salvarApenasNFeProcessadas_ = false;
  std::string pathNFe_, pathInu_, pathEvento_;
  TDownloadConfNFe downloadNFe_;
};

// Root of the tree. The owner must be a TOrvikDFe, else EOrvikDFeException
// "Owner de TConfiguracoes deve ser do tipo TOrvikDFe".
class TConfiguracoes : public TPersistent {
 public:
  explicit TConfiguracoes(TPersistent* AOwner);
  ~TConfiguracoes() override;

  TOrvikDFe& Owner() const { return *owner_; }
  TGeralConf& Geral() const { return *geral_; }
  TWebServicesConf& WebServices() const { return *webServices_; }
  TCertificadosConf& Certificados() const { return *certificados_; }
  TArquivosConf& Arquivos() const { return *arquivos_; }

  void Assign(const TPersistent& source) override;

 protected:
  struct AdiarSecoes {};
  // For subclasses: checks the owner only; the subclass calls CriarSecoes()
  // at the end of its constructor so that its factories are used.
  TConfiguracoes(TPersistent* AOwner, AdiarSecoes);
  void CriarSecoes();

  virtual std::unique_ptr<TGeralConf> CriarGeral();
  virtual std::unique_ptr<TWebServicesConf> CriarWebServices();
  virtual std::unique_ptr<TCertificadosConf> CriarCertificados();
  virtual std::unique_ptr<TArquivosConf> CriarArquivos();

 private:
  TOrvikDFe* owner_;
  std::unique_ptr<TGeralConf> geral_;
  std::unique_ptr<TWebServicesConf> webServices_;
  std::unique_ptr<TCertificadosConf> certificados_;
  std::unique_ptr<TArquivosConf> arquivos_;
};

class TConfiguracoesNFe : public TConfiguracoes {
 public:
  // Sets WebServices.ResourceName to "OrvikNFeServicos".
  explicit TConfiguracoesNFe(TPersistent* AOwner);

  TGeralConfNFe& Geral() const { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
  TArquivosConfNFe& Arquivos() const {
    return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos());
  }

 protected:
  std::unique_ptr<TGeralConf> CriarGeral() override;
  std::unique_ptr<TArquivosConf> CriarArquivos() override;
};

}  // namespace orvik
