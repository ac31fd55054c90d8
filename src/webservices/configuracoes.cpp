// The engine's configuration tree: defaults, setter side effects, copying and
// the per-document directory rule. Used through TOrvikDFe::Configuracoes().
#include "webservices/configuracoes.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "webservices/orvik_dfe.h"
#include "webservices/servicos.h"

namespace orvik {

namespace {

// Path ending with the separator, followed by the folder name.
std::string AcrescentarPasta(const std::string& path, const std::string& pasta) {
  // WithTrailingBackslash runs first, so the folder is never glued to the last name of the base.
  return WithTrailingBackslash(path) + pasta;
}

// Integer value of a text as the platform's StrToIntDef reads it: optional
// sign and decimal digits, within 32 bits; padrao otherwise.
int StrToIntDef(const std::string& texto, int padrao) {
  // std::from_chars rejects a leading '+', so it is dropped here. A blank, a trailing character or
  // an out-of-range number makes from_chars fail or stop early, and the default is returned: "12"
  // gives 12, while " 12", "12a" and "99999999999" each give padrao.
  std::string_view t(texto);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return padrao;
  int valor = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), valor);
  if (ec != std::errc() || p != t.data() + t.size()) return padrao;
  return valor;
}

// Key for scrambling the password, from the current time of day as hours, minutes, seconds and
// milliseconds: 14:05:09.007 gives "140509007". Nine characters fit the 16-byte buffer.
std::string ChaveSenha() {
  const DateTimeParts p = DateTime::Now().Decode();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%02d%02d%03d", p.hour, p.minute, p.second,
                p.millisecond);
  return buffer;
}

}  // namespace

// The section reaches the engine through its root, whose owner was checked to be a TOrvikDFe when
// the root was built.
TOrvikDFe& TSecaoConf::Engine() const { return owner_.Owner(); }

// ---- TGeralConf -------------------------------------------------------------

void TGeralConf::SetSSLLib(TSSLLib value) {
  // There is no unchanged-value check here, so the facade is set on every call, including from
  // Assign.
  sslLib_ = value;
  Engine().SSL().SetSSLLib(value);
}

void TGeralConf::SetFormaEmissao(TTipoEmissao value) {
  formaEmissao_ = value;
  // The numeric code is the enum's text code read as an integer; a code that is not an integer
  // becomes 0.
  formaEmissaoCodigo_ = StrToIntDef(EnumToCode(value), 0);
}

std::string TGeralConf::FormatoAlerta() const {
  static constexpr const char* kMarcas[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
  // The stored text is used only when it holds at least one of the five placeholders. An empty
  // text or a text with none of them falls back to kFormatoAlertaPadrao.
  if (!formatoAlerta_.empty()) {
    for (const char* marca : kMarcas) {
      if (formatoAlerta_.find(marca) != std::string::npos) return formatoAlerta_;
    }
  }
  return std::string(kFormatoAlertaPadrao);
}

void TGeralConf::Assign(const TPersistent& source) {
  // A source of another type goes to the base Assign. Sections holding facade state are copied
  // through their setters so the facade and the numeric codes follow.
  const auto* outra = dynamic_cast<const TGeralConf*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  SetSSLLib(outra->sslLib_);
  SetFormaEmissao(outra->formaEmissao_);
  salvar_ = outra->salvar_;
  exibirErroSchema_ = outra->exibirErroSchema_;
  formatoAlerta_ = outra->formatoAlerta_;
  retirarAcentos_ = outra->retirarAcentos_;
  retirarEspacos_ = outra->retirarEspacos_;
  validarDigest_ = outra->validarDigest_;
}

// ---- TGeralConfNFe ----------------------------------------------------------

void TGeralConfNFe::SetModeloDF(TModeloDF value) {
  modeloDF_ = value;
  modeloDFCodigo_ = StrToIntDef(EnumToCode(value), 0);
}

void TGeralConfNFe::SetIdCSC(const std::string& value) {
  // The comparison is with the raw text, but the stored value is normalised. Setting "12" twice
  // recomputes the same "000012" both times.
  if (value == idCSC_) return;
  // Blanks around the number are not part of it (" 12" is 000012).
  std::string texto = std::to_string(StrToIntDef(TrimText(value), 0));
  // Left-padded to six characters, then cut to the first six: "12" gives "000012", "abc" gives
  // "000000", and "1234567" gives "123456".
  if (texto.size() < 6) texto.insert(0, 6 - texto.size(), '0');
  idCSC_ = texto.substr(0, 6);
}

void TGeralConfNFe::SetCSC(const std::string& value) {
  if (value == csc_) return;
  csc_ = TrimText(value);
}

void TGeralConfNFe::SetVersaoQRCode(int value) {
  if (value != 2 && value != 3)
    throw EOrvikDFeException("Versão do QR-Code da NFC-e inválida: " + std::to_string(value) + " (use 2 ou 3)");
  versaoQRCode_ = value;
}

void TGeralConfNFe::Assign(const TPersistent& source) {
  // The base part is copied first. The TGeralConfNFe fields are copied only when the source is
  // that subclass too. versaoQRCode_ is copied directly and does not pass through
  // SetVersaoQRCode's check.
  TGeralConf::Assign(source);
  if (const auto* outra = dynamic_cast<const TGeralConfNFe*>(&source)) {
    SetModeloDF(outra->modeloDF_);
    SetVersaoDF(outra->versaoDF_);
    SetIdCSC(outra->idCSC_);
    SetCSC(outra->csc_);
    incluirQRCodeXMLNFCe_ = outra->incluirQRCodeXMLNFCe_;
    versaoQRCode_ = outra->versaoQRCode_;
    compactarLote_ = outra->compactarLote_;
  }
}

// ---- TWebServicesConf -------------------------------------------------------

void TWebServicesConf::SetTimeOut(int value) {
  // An unchanged value skips the facade call, as every proxy setter below also does.
  if (value == timeOut_) return;
  timeOut_ = value;
  Engine().SSL().SetTimeOut(value);
}

void TWebServicesConf::SetUF(const std::string& value) {
  // An unknown abbreviation gives a code of 0 or below, and both fields then stay unchanged. This
  // keeps uf_ and ufCodigo_ always matching each other.
  const int codigo = UFSiglaToCode(value);
  if (codigo <= 0) return;
  uf_ = value;
  ufCodigo_ = codigo;
}

void TWebServicesConf::SetAmbiente(TTipoAmbiente value) {
  ambiente_ = value;
  ambienteCodigo_ = StrToIntDef(EnumToCode(value), 0);
}

void TWebServicesConf::SetProxyHost(const std::string& value) {
  if (value == proxyHost_) return;
  proxyHost_ = value;
  Engine().SSL().SetProxyHost(value);
}

void TWebServicesConf::SetProxyPort(const std::string& value) {
  if (value == proxyPort_) return;
  proxyPort_ = value;
  Engine().SSL().SetProxyPort(value);
}

void TWebServicesConf::SetProxyUser(const std::string& value) {
  if (value == proxyUser_) return;
  proxyUser_ = value;
  Engine().SSL().SetProxyUser(value);
}

void TWebServicesConf::SetProxyPass(const std::string& value) {
  if (value == proxyPass_) return;
  proxyPass_ = value;
  Engine().SSL().SetProxyPass(value);
}

// A count of 0 or below becomes 5, and any positive count is kept.
void TWebServicesConf::SetTentativas(int value) { tentativas_ = value <= 0 ? 5 : value; }

void TWebServicesConf::SetIntervaloTentativas(std::uint32_t value) {
  // A value of 1000 ms or less becomes 1000: a value of 500 gives 1000.
  intervaloTentativas_ = value <= 1000 ? 1000 : value;
}

std::string TWebServicesConf::LerParamsIniServicos() {
  // IniServicos() fills in a default name on first use, so the early return is taken only when the
  // name was set empty after that default was cached.
  const std::string arquivo = owner_.Arquivos().IniServicos();
  if (arquivo.empty()) return "";
  std::error_code ec;
  // The error_code overload does not throw. A missing path or a directory yields "", and LerParams
  // then falls back to the built-in resource.
  if (!std::filesystem::is_regular_file(arquivo, ec)) return "";
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TWebServicesConf::LerParamsInterno() { return LerRecursoServicos(resourceName_); }

void TWebServicesConf::LerParams() {
  std::string texto = LerParamsIniServicos();
  // An empty file counts the same as a missing one, so the built-in resource is used.
  if (texto.empty()) texto = LerParamsInterno();
  params_ = DividirLinhas(texto);
}

void TWebServicesConf::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const TWebServicesConf*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // TimeOut, TimeZoneConf, QuebradeLinha and ResourceName are not copied; all the other fields are
  // copied, through their setters where one exists.
  visualizar_ = outra->visualizar_;
  SetUF(outra->uf_);
  SetAmbiente(outra->ambiente_);
  SetProxyHost(outra->proxyHost_);
  SetProxyPort(outra->proxyPort_);
  SetProxyUser(outra->proxyUser_);
  SetProxyPass(outra->proxyPass_);
  aguardarConsultaRet_ = outra->aguardarConsultaRet_;
  SetTentativas(outra->tentativas_);
  SetIntervaloTentativas(outra->intervaloTentativas_);
  ajustaAguardaConsultaRet_ = outra->ajustaAguardaConsultaRet_;
  salvar_ = outra->salvar_;
  SetParams(outra->params_);
}

// ---- TCertificadosConf ------------------------------------------------------

void TCertificadosConf::SetArquivoPFX(const std::string& value) {
  if (value == arquivoPFX_) return;
  arquivoPFX_ = value;
  Engine().SSL().SetArquivoPFX(value);
}

void TCertificadosConf::SetDadosPFX(const std::string& value) {
  if (value == dadosPFX_) return;
  dadosPFX_ = value;
  Engine().SSL().SetDadosPFX(value);
}

void TCertificadosConf::SetNumeroSerie(const std::string& value) {
  if (value == numeroSerie_) return;
  // Upper-cased first, with spaces removed anywhere in the text: "ab 12 cd" becomes "AB12CD". The
  // facade receives this normalised value, not the raw one.
  std::string semBrancos = AsciiUpper(value);
  std::erase(semBrancos, ' ');
  numeroSerie_ = TrimText(semBrancos);
  Engine().SSL().SetNumeroSerie(numeroSerie_);
}

// The stored value is run through the same function with the same key to give back the clear text.
std::string TCertificadosConf::Senha() const { return EmbaralharSenha(senha_, senhaKey_); }

void TCertificadosConf::SetSenha(const std::string& value) {
  // The first call always stores, because no key exists yet. Later, re-setting the same password
  // is detected by scrambling it with the current key. In that case no new key is drawn and the
  // facade is not called again.
  if (!senhaKey_.empty() && EmbaralharSenha(value, senhaKey_) == senha_) return;
  // Each real change draws a fresh key from the clock and scrambles with it. The facade receives
  // the clear value.
  senhaKey_ = ChaveSenha();
  senha_ = EmbaralharSenha(value, senhaKey_);
  Engine().SSL().SetSenha(value);
}

void TCertificadosConf::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const TCertificadosConf*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  SetArquivoPFX(outra->arquivoPFX_);
  SetDadosPFX(outra->dadosPFX_);
  SetNumeroSerie(outra->numeroSerie_);
  // The clear password is passed across, so this object scrambles it under its own key rather than
  // sharing the source's key.
  SetSenha(outra->Senha());
}

// ---- TArquivosConf ----------------------------------------------------------

std::string TArquivosConf::PathSalvar() {
  // The default is written back with its trailing separator, so later calls return the same stored
  // text.
  if (TrimText(pathSalvar_).empty()) pathSalvar_ = PathAplicacao() + "Docs";
  pathSalvar_ = WithTrailingBackslash(pathSalvar_);
  return pathSalvar_;
}

std::string TArquivosConf::PathSchemas() {
  if (TrimText(pathSchemas_).empty()) pathSchemas_ = PathAplicacao() + "Schemas";
  pathSchemas_ = WithTrailingBackslash(pathSchemas_);
  return pathSchemas_;
}

std::string TArquivosConf::IniServicos() {
  // The default is fixed from WebServices' ResourceName at first use. A later ResourceName change
  // does not alter the cached name.
  if (iniServicos_.empty())
    iniServicos_ = PathAplicacao() + owner_.WebServices().ResourceName() + ".ini";
  return iniServicos_;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral,
                                   const std::string& CNPJ, DateTime Data) {
  std::string dir = TrimText(APath);
  // Folders are appended in a fixed order to the trimmed base, or to PathSalvar when the base is
  // blank: CNPJ, model, month, literal.
  if (dir.empty()) dir = PathSalvar();
  dir = WithTrailingBackslash(dir);

  if (separarPorCNPJ_) {
    std::string digitos = CNPJCharacters(CNPJ);
    // When the CNPJ argument gives no characters, the certificate's CNPJ is used instead. If that
    // is empty too, no CNPJ folder is added.
    if (digitos.empty()) digitos = CNPJCharacters(Engine().SSL().CertCNPJ());
    if (!digitos.empty()) dir = AcrescentarPasta(dir, digitos);
  }

  if (separarPorModelo_) dir = AcrescentarPasta(dir, Engine().GetNomeModeloDFe());

  if (separarPorMes_) {
    if (Data.IsZero()) Data = DateTime::Now();
    const DateTimeParts p = Data.Decode();
    char mes[16];
    std::snprintf(mes, sizeof mes, "%04d%02d", p.year, p.month);
    // The year-month folder is skipped when those six digits already appear anywhere in the path,
    // such as in a base that already holds them.
    if (dir.find(mes) == std::string::npos) dir = AcrescentarPasta(dir, mes);
  }

  if (adicionarLiteral_ && !ALiteral.empty()) {
    // The folder-appending calls leave no trailing separator, so this only matches when the last
    // appended folder already is the literal. It never matches a path that still ends with the
    // separator.
    const bool terminaCom = dir.size() >= ALiteral.size() &&
                            dir.compare(dir.size() - ALiteral.size(), ALiteral.size(), ALiteral) == 0;
    if (!terminaCom) dir = AcrescentarPasta(dir, ALiteral);
  }

  std::filesystem::create_directories(dir);  // raises filesystem_error on failure
  return dir;
}

void TArquivosConf::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const TArquivosConf*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  pathSalvar_ = outra->pathSalvar_;
  pathSchemas_ = outra->pathSchemas_;
  iniServicos_ = outra->iniServicos_;
  salvar_ = outra->salvar_;
  adicionarLiteral_ = outra->adicionarLiteral_;
  separarPorCNPJ_ = outra->separarPorCNPJ_;
  separarPorModelo_ = outra->separarPorModelo_;
  separarPorMes_ = outra->separarPorMes_;
}

// ---- TDownloadConfNFe / TArquivosConfNFe ------------------------------------

void TDownloadConfNFe::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const TDownloadConfNFe*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  pathDownload_ = outra->pathDownload_;
  separarPorNome_ = outra->separarPorNome_;
}

std::string TArquivosConfNFe::GetPathNFe(const std::string& CNPJ, int Modelo, DateTime Data) {
  std::string tipo;
  // Any model other than 55 or 65 leaves the literal empty, and GetPath then adds no kind folder.
  if (Modelo == 55) tipo = "NFe";
  else if (Modelo == 65) tipo = "NFCe";
  return GetPath(pathNFe_, tipo, CNPJ, Data);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ) {
  // A zero DateTime makes GetPath use the current month when the month split is on.
  return GetPath(pathInu_, "Inu", CNPJ, DateTime());
}

std::string TArquivosConfNFe::GetPathEvento(TTpEvento tipoEvento, const std::string& CNPJ,
                                            DateTime Data) {
  std::string dir = GetPath(pathEvento_, "Evento", CNPJ, Data);
  // The event-type folder goes below the path GetPath already created, so it needs its own
  // create_directories call.
  if (AdicionarLiteral()) {
    dir = AcrescentarPasta(dir, TpEventoToShortName(tipoEvento));
    std::filesystem::create_directories(dir);
  }
  return dir;
}

std::string TArquivosConfNFe::GetPathDownload(const std::string& xNome, const std::string& CNPJ,
                                              DateTime Data) {
  // When no download path is set, PathSalvar is stored as the download path and kept from then on.
  if (downloadNFe_.PathDownload().empty()) downloadNFe_.SetPathDownload(PathSalvar());
  std::string base = downloadNFe_.PathDownload();
  if (downloadNFe_.SepararPorNome() && !xNome.empty()) {
    std::string nome = xNome;
    for (char& c : nome) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    }
    // The path is trimmed later: a name of dots alone ("..", ".. ") would leave the folder.
    if (TrimText(nome).find_first_not_of('.') != std::string::npos) base = WithTrailingBackslash(base) + nome;
  }
  return GetPath(base, "Down", CNPJ, Data);
}

void TArquivosConfNFe::Assign(const TPersistent& source) {
  TArquivosConf::Assign(source);
  if (const auto* outra = dynamic_cast<const TArquivosConfNFe*>(&source)) {
    emissaoPathNFe_ = outra->emissaoPathNFe_;
    salvarEvento_ = outra->salvarEvento_;
    salvarApenasNFeProcessadas_ = outra->salvarApenasNFeProcessadas_;
    pathNFe_ = outra->pathNFe_;
    pathInu_ = outra->pathInu_;
    pathEvento_ = outra->pathEvento_;
    downloadNFe_.Assign(outra->downloadNFe_);
  }
}

// ---- Roots ------------------------------------------------------------------

namespace {
TOrvikDFe* ExigirEngine(TPersistent* AOwner) {
  // A null owner also fails the cast and throws. Because this runs in the member initializer, a
  // root never exists without an engine.
  auto* engine = dynamic_cast<TOrvikDFe*>(AOwner);
  if (engine == nullptr)
    throw EOrvikDFeException("Owner de TConfiguracoes deve ser do tipo TOrvikDFe");
  return engine;
}
}  // namespace

TConfiguracoes::TConfiguracoes(TPersistent* AOwner) : owner_(ExigirEngine(AOwner)) {
  // Inside this constructor the Criar* calls resolve to this class's own factories.
  CriarSecoes();
}

TConfiguracoes::TConfiguracoes(TPersistent* AOwner, AdiarSecoes) : owner_(ExigirEngine(AOwner)) {}

TConfiguracoes::~TConfiguracoes() = default;

void TConfiguracoes::CriarSecoes() {
  geral_ = CriarGeral();
  webServices_ = CriarWebServices();
  certificados_ = CriarCertificados();
  arquivos_ = CriarArquivos();
}

std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeral() { return std::make_unique<TGeralConf>(*this); }
std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServices() {
  return std::make_unique<TWebServicesConf>(*this);
}
std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificados() {
  return std::make_unique<TCertificadosConf>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivos() {
  return std::make_unique<TArquivosConf>(*this);
}

void TConfiguracoes::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const TConfiguracoes*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Each section's virtual Assign is used, so the NF-e sections also copy their extra fields when
  // both roots are NF-e.
  Geral().Assign(outra->Geral());
  WebServices().Assign(outra->WebServices());
  Certificados().Assign(outra->Certificados());
  Arquivos().Assign(outra->Arquivos());
}

TConfiguracoesNFe::TConfiguracoesNFe(TPersistent* AOwner) : TConfiguracoes(AOwner, AdiarSecoes{}) {
  // Sections are created here, after the base is built, so the overridden factories produce the
  // NF-e sections. ResourceName is set only once the web-service section exists.
  CriarSecoes();
  WebServices().SetResourceName("OrvikNFeServicos");
}

std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeral() {
  return std::make_unique<TGeralConfNFe>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivos() {
  return std::make_unique<TArquivosConfNFe>(*this);
}

}  // namespace orvik
