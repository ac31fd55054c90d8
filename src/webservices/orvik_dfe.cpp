// TOrvikDFe: construction, logging and exceptions, file saving, and the
// endpoint table lookup with its schema-version adjustment.
#include "webservices/orvik_dfe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fiscal/arquivo_seguro.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "webservices/servicos.h"

namespace orvik {

namespace fs = std::filesystem;

// Runs Inicializar at once. The AdiarInicializacao form only sets the owner and the SSL object and
// leaves Inicializar to a later call; until that call configuracoes_ is unset.
TOrvikDFe::TOrvikDFe(TPersistent* AOwner) : TOrvikDFe(AOwner, AdiarInicializacao{}) {
  Inicializar();
}

TOrvikDFe::TOrvikDFe(TPersistent* AOwner, AdiarInicializacao)
    : owner_(AOwner), ssl_(std::make_unique<TDFeSSL>()) {}

TOrvikDFe::~TOrvikDFe() = default;

// Builds a new configuration and clears the cached schema listings, so the next AchaArquivoSchema
// lists its folder again. It then passes the certificate, proxy, timeout and SSL library settings
// of that configuration to ssl_.
void TOrvikDFe::Inicializar() {
  configuracoes_ = CriarConfiguracoes();
  schemas_.clear();

  const TCertificadosConf& cert = configuracoes_->Certificados();
  const TWebServicesConf& ws = configuracoes_->WebServices();
  ssl_->SetArquivoPFX(cert.ArquivoPFX());
  ssl_->SetDadosPFX(cert.DadosPFX());
  ssl_->SetNameSpaceURI(GetNameSpaceURI());
  ssl_->SetNumeroSerie(cert.NumeroSerie());
  ssl_->SetSenha(cert.Senha());
  ssl_->SetProxyHost(ws.ProxyHost());
  ssl_->SetProxyPass(ws.ProxyPass());
  ssl_->SetProxyPort(ws.ProxyPort());
  ssl_->SetProxyUser(ws.ProxyUser());
  ssl_->SetTimeOut(ws.TimeOut());
  ssl_->SetSSLLib(configuracoes_->Geral().SSLLib());

  // Both hooks are dropped on each Inicializar, so they must be set again after it.
  onGerarLog_ = nullptr;
  onTransmitError_ = nullptr;

  // The table starts from the IniServicos text, and paramsCarregados_ goes back to false. The
  // first lookup then has CarregarParamsIni replace these strings with WebServices().Params().
  paramsIni_ = TIniTexto(configuracoes_->Arquivos().IniServicos());
  paramsCarregados_ = false;
}

std::unique_ptr<TConfiguracoes> TOrvikDFe::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoes>(this);
}

std::string TOrvikDFe::GetAbout() const { return "OrvikDFe"; }
std::string TOrvikDFe::GetNomeModeloDFe() { return ""; }
std::string TOrvikDFe::GetNameSpaceURI() { return ""; }
std::string TOrvikDFe::NomeServicoToNomeSchema(const std::string&) { return ""; }

void TOrvikDFe::SetStatus(TStatusOrvikNFe stNewStatus) {
  // The hook fires only on a real change, so setting the same status twice notifies once.
  if (stNewStatus == status_) return;
  status_ = stNewStatus;
  if (onStatusChange_) onStatusChange_(*this);
}

// ---- Log, exceptions, files -------------------------------------------------

void TOrvikDFe::FazerLog(const std::string& Msg, bool& Tratado) {
  // Reset first, so the caller never reads a stale true. An empty message, or no hook, leaves it
  // false.
  Tratado = false;
  if (!Msg.empty() && onGerarLog_) onGerarLog_(Msg, Tratado);
}

void TOrvikDFe::GerarException(const std::string& Msg, const std::exception* E) {
  std::string texto = Msg;
  // The cause's text goes on its own line after Msg.
  if (E != nullptr) texto += "\r\n" + std::string(E->what());
  bool tratado = false;
  FazerLog("ERRO: " + texto, tratado);
  // It throws only when the log hook did not mark the message as handled. Callers must therefore
  // expect to continue after an absorbed error; Gravar returns false in that case.
  if (!tratado) throw EOrvikDFeException(texto);
}

bool TOrvikDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                       const std::string& aPath, bool /*ConteudoEhUTF8*/) {
  // Our texts are UTF-8 in memory, so both forms only need the UTF-8 declaration;
  // an existing declaration of another encoding is replaced, never doubled.
  try {
    const fs::path nome(NomeArquivo);
    if (nome.filename().empty()) throw EOrvikDFeException("Nome de arquivo não informado");
    // The folder is chosen in this order: the path inside NomeArquivo, then aPath, then PathSalvar
    // when both are blank. Example: "x.xml" with aPath "" is written into PathSalvar with a
    // trailing backslash.
    std::string dir = nome.parent_path().string();
    if (dir.empty()) dir = aPath;
    if (TrimText(dir).empty()) dir = configuracoes_->Arquivos().PathSalvar();
    dir = WithTrailingBackslash(dir);

    std::string conteudo = ConteudoXML;
    // Every "<-><->" marker is removed. The search resumes at pos because erase shifts the rest
    // left, so "a<-><-><-><->b" becomes "ab".
    for (auto pos = conteudo.find("<-><->"); pos != std::string::npos;
         pos = conteudo.find("<-><->", pos)) {
      conteudo.erase(pos, 6);
    }
    conteudo = ConvertXmlToUTF8(conteudo);

    // Temporary name, fsync, rename: a crash or a full disk never leaves a
    // document cut short, and nobody else can read it.
    GravarArquivoSeguro(dir + nome.filename().string(), conteudo);
    return true;
  } catch (const std::exception& e) {
    // Every failure lands here, the missing file name included. The call returns false only when
    // the log hook absorbs the exception.
    GerarException("Erro ao salvar.", &e);
    return false;
  }
}

// ---- Endpoint table ---------------------------------------------------------

void TOrvikDFe::CarregarParamsIni() {
  // The table loads only once. LerParams runs only when no Params are held yet.
  if (paramsCarregados_) return;
  TWebServicesConf& ws = configuracoes_->WebServices();
  if (ws.Params().empty()) ws.LerParams();
  paramsIni_.SetStrings(ws.Params());
  paramsCarregados_ = true;
}

// Returns the URL of NomeServico in the section, with Versao as input and output. The exact key
// NomeServico_Versao is tried first. Failing that, the highest versioned key not above Versao
// wins; for example, keys _2.00 and _3.10 against a request of 4.00 give _3.10, and Versao becomes
// 3.10.
std::string TOrvikDFe::LerServicoChaveDeParams(const std::string& NomeSessao,
                                               const std::string& NomeServico, double& Versao) {
  CarregarParamsIni();
  // A missing section returns an empty URL and leaves Versao untouched.
  if (!paramsIni_.SectionExists(NomeSessao)) return "";

  std::string chave;
  double encontrada = 0;
  if (Versao > 0) {
    const std::string exata = NomeServico + "_" + VersaoToStr(Versao);
    if (!paramsIni_.ReadString(NomeSessao, exata).empty()) {
      chave = exata;
      encontrada = Versao;
    }
  }
  if (chave.empty()) {
    const std::string prefixo = NomeServico + "_";
    // With Versao of 0 or less, the limit admits no versioned key, so only the plain key below is
    // read.
    const long limite = VersaoCentesimos(Versao);
    for (const auto& nome : paramsIni_.ReadSection(NomeSessao)) {
      if (nome.compare(0, prefixo.size(), prefixo) != 0) continue;
      const double v = StrToVersao(std::string_view(nome).substr(prefixo.size()));
      const long c = VersaoCentesimos(v);
      // Versions are compared through VersaoCentesimos rather than as doubles. Suffixes that give
      // no positive version are skipped.
      if (c > 0 && c <= limite && c > VersaoCentesimos(encontrada)) {
        encontrada = v;
        chave = nome;
      }
    }
  }
  Versao = encontrada;
  // No versioned key matched, so the plain NomeServico key is used and Versao stays 0.
  if (VersaoCentesimos(encontrada) == 0) return paramsIni_.ReadString(NomeSessao, NomeServico);
  return paramsIni_.ReadString(NomeSessao, chave);
}

void TOrvikDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                   double& Versao, std::string& URL) {
  if (ModeloDFe.empty()) throw EOrvikDFeException("ModeloDFe não pode ser vazio");
  if (UF.empty()) throw EOrvikDFeException("UF não pode ser vazia");

  const std::string sessao = NomeSessaoServicos(ModeloDFe, UF, TipoAmbiente);
  double versao = Versao;
  URL = LerServicoChaveDeParams(sessao, NomeServico, versao);
  // A section without this URL defers to the section named by its Usar key. A section that is
  // present but has neither the URL nor Usar returns an empty URL without error.
  if (URL.empty()) {
    if (!paramsIni_.SectionExists(sessao)) {
      throw EOrvikDFeException("Sessão \"" + sessao + "\", não encontrada no arquivo \"" +
                               configuracoes_->WebServices().ResourceName() + "\"");
    }
    const std::string usar = paramsIni_.ReadString(sessao, "Usar");
    if (!usar.empty()) {
      // The first lookup may have lowered versao to 0, so the redirect asks again with the
      // caller's version.
      versao = Versao;
      URL = LerServicoChaveDeParams(usar, NomeServico, versao);
    }
  }

  const std::string schema = NomeServicoToNomeSchema(NomeServico);
  if (!schema.empty()) {
    // The schema search starts from the caller's version, not the table's. When a schema is found,
    // its version overrides the version read from the table.
    double versaoSchema = Versao;
    AchaArquivoSchema(schema, versaoSchema);
    if (versaoSchema > 0) versao = versaoSchema;
  }
  Versao = versao;
}

double TOrvikDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  return VersaoBase;
}

std::string TOrvikDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                      TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                      double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  return url;
}

std::string TOrvikDFe::AchaArquivoSchema(const std::string& NomeSchema, double& Versao) {
  TVersaoDF leiaute = ve310;
  // When VersaoCentesimos reaches 200, the number itself picks the layout folder. Otherwise the
  // NF-e configuration's VersaoDF is used, or ve310 when the configuration is not NF-e.
  if (VersaoCentesimos(Versao) >= 200) {
    bool ok = false;
    leiaute = NumberToVersaoDF(Versao, ok);
  } else if (const auto* nfe = dynamic_cast<const TConfiguracoesNFe*>(configuracoes_.get())) {
    leiaute = nfe->Geral().VersaoDF();
  }
  const std::string dir = PastaSchemasDoLeiaute(configuracoes_->Arquivos().PathSchemas(), leiaute);
  // Listings are cached per folder until Inicializar clears them, so files added later are not
  // seen.
  auto lidos = schemas_.find(dir);
  if (lidos == schemas_.end()) {
    std::vector<std::string> nomes;
    std::error_code ec;
    // The error_code form lets a missing or unreadable folder end the listing quietly. The empty
    // check below then raises with the folder's name.
    for (fs::directory_iterator it(dir, ec), fim; !ec && it != fim; it.increment(ec)) {
      const fs::path& p = it->path();
      if (SameCodeText(p.extension().string(), ".xsd") && it->is_regular_file(ec)) nomes.push_back(p.filename().string());
    }
    std::sort(nomes.begin(), nomes.end());
    if (nomes.empty())
      throw EOrvikDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + dir);
    lidos = schemas_.emplace(dir, std::move(nomes)).first;
  }
  const std::vector<std::string>& schemas = lidos->second;

  // An exact name, compared case-insensitively, is tried before any nearer-version search.
  const std::string procurado =
      Versao > 0 ? NomeSchema + "_v" + VersaoToStr(Versao) + ".xsd" : NomeSchema + ".xsd";
  for (const auto& nome : schemas) {
    if (SameCodeText(nome, procurado)) return dir + nome;
  }

  if (Versao > 0) {
    const std::string prefixo = NomeSchema + "_v";
    const long limite = VersaoCentesimos(Versao);
    long melhor = 0;
    std::string escolhido;
    double versaoEscolhida = 0;
    for (const auto& nome : schemas) {
      // The size check guarantees that the four characters of ".xsd" can be cut off before the
      // version is parsed.
      if (nome.size() < prefixo.size() + 4 || nome.compare(0, prefixo.size(), prefixo) != 0) continue;
      const double v =
          StrToVersao(std::string_view(nome).substr(prefixo.size(), nome.size() - prefixo.size() - 4));
      const long c = VersaoCentesimos(v);
      // The highest schema version not above the request is chosen, and Versao reports which one
      // was found.
      if (c > 0 && c <= limite && c > melhor) {
        melhor = c;
        versaoEscolhida = v;
        escolhido = nome;
      }
    }
    if (!escolhido.empty()) {
      Versao = versaoEscolhida;
      return dir + escolhido;
    }
  }
  // If nothing matches, Versao becomes 0 and the path is empty, so callers such as
  // LerServicoDeParams keep their table version.
  Versao = 0;
  return "";
}

// ---- Lookups from the NF-e configuration ------------------------------------

std::string TOrvikDFe::UFServico(const std::string& UF, TTipoEmissao FormaEmissao) {
  // The SVC-AN and SVC-RS emission forms read the contingency section instead of the state's own
  // section.
  if (FormaEmissao == teSVCAN) return "SVC-AN";
  if (FormaEmissao == teSVCRS) return "SVC-RS";
  return UF;
}

namespace {
// Lookups based on TLayOut need NF-e settings; any other configuration type is refused here.
const TConfiguracoesNFe& ConfNFe(const TConfiguracoes& conf) {
  const auto* nfe = dynamic_cast<const TConfiguracoesNFe*>(&conf);
  if (nfe == nullptr)
    throw EOrvikDFeException("Configurações de NF-e necessárias para a consulta de serviços");
  return *nfe;
}
}  // namespace

// Reads the state's declared contingency from its NF-e 4.00 section, whatever model is configured.
std::string TOrvikDFe::ContingenciaSVC(const std::string& UF, TTipoAmbiente TipoAmbiente) {
  CarregarParamsIni();
  return paramsIni_.ReadString(NomeSessaoServicos(ModeloDFePrefixo(moNFe, ve400), UF, TipoAmbiente),
                               "Contingencia");
}

std::string TOrvikDFe::LerNomeSoapDeParams(const std::string& ModeloDFe, const std::string& UF,
                                           TTipoAmbiente TipoAmbiente, const std::string& Chave) {
  CarregarParamsIni();
  const std::string sessao = NomeSessaoServicos(ModeloDFe, UF, TipoAmbiente);
  // The plain key has no version suffix; Usar redirects the same way as in LerServicoDeParams.
  std::string nome = paramsIni_.ReadString(sessao, Chave);
  if (nome.empty()) {
    const std::string usar = paramsIni_.ReadString(sessao, "Usar");
    if (!usar.empty()) nome = paramsIni_.ReadString(usar, Chave);
  }
  return TrimText(nome);
}

std::string TOrvikDFe::LugarServico(const std::string& UF, TTipoEmissao FormaEmissao, TVersaoDF Leiaute,
                                    TTipoAmbiente TipoAmbiente) {
  const std::string lugar = UFServico(UF, FormaEmissao);
  // From layout 4.00 on, an SVC that differs from the one the state declares is rejected. A state
  // with no Contingencia entry accepts either SVC.
  if (Leiaute >= ve400 && lugar != UF) {
    const std::string svc = ContingenciaSVC(UF, TipoAmbiente);
    if (!svc.empty() && !SameCodeText(svc, lugar))
      throw EOrvikDFeException("A contingência " + lugar + " não atende a UF " + UF + ": a UF usa " + svc);
  }
  return lugar;
}

void TOrvikDFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL) {
  const TConfiguracoesNFe& conf = ConfNFe(*configuracoes_);
  const TVersaoDF leiaute = conf.Geral().VersaoDF();
  // The lookup starts from the configured layout's number. Both table and schema may lower it.
  Versao = VersaoDFToNumber(leiaute);
  URL.clear();
  LerServicoDeParams(
      ModeloDFePrefixo(conf.Geral().ModeloDF(), leiaute),
      LugarServico(conf.WebServices().UF(), conf.Geral().FormaEmissao(), leiaute, conf.WebServices().Ambiente()),
      conf.WebServices().Ambiente(), LayOutToServiceName(LayOutServico), Versao, URL);
}

std::string TOrvikDFe::LerVersaoDeParams(TLayOut LayOutServico) {
  const TConfiguracoesNFe& conf = ConfNFe(*configuracoes_);
  const TVersaoDF leiaute = conf.Geral().VersaoDF();
  // The state's own section is used here, never the SVC place that LugarServico would give.
  const double versao = LerVersaoDeParams(
      ModeloDFePrefixo(conf.Geral().ModeloDF(), leiaute), conf.WebServices().UF(), conf.WebServices().Ambiente(),
      LayOutToServiceName(LayOutServico), VersaoDFToNumber(leiaute));
  return VersaoToStr(versao);
}

bool TOrvikDFe::EhAutorizacao(TVersaoDF AVersao, TModeloDF AModelo, int AUFCodigo) {
  // AM took NFC-e lots through the reception layout until 3.10; 4.00 has one authorisation service.
  if (AModelo == moNFCe) return AVersao >= ve400 || AUFCodigo != 13;
  return AVersao >= ve310;
}

bool TOrvikDFe::CstatConfirmada(int AValue) {
  switch (AValue) {
    case 100: case 110: case 150: case 301: case 302: case 303: return true;
    default: return false;
  }
}

// "Processed" accepts exactly the same codes as "confirmed".
bool TOrvikDFe::CstatProcessado(int AValue) { return CstatConfirmada(AValue); }

bool TOrvikDFe::CstatCancelada(int AValue) {
  // Only these three codes count as cancellation.
  return AValue == 101 || AValue == 151 || AValue == 155;
}

}  // namespace orvik
