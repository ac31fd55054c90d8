// Event reception and voiding of numbers: the checks before anything is signed, the
// signing and schema validation of each request, the answers and the proof documents
// built from the texts as sent and as received; and the one-call functions.
#include "webservices/nfe_eventos.h"

#include <exception>
#include <filesystem>

#include "fiscal/access_key.h"
#include "fiscal/arquivo_seguro.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "security/dfe_ssl.h"
#include "webservices/configuracoes.h"
#include "webservices/orvik_dfe.h"
#include "webservices/servicos.h"

namespace orvik {
namespace {

// Highest sequence number of an event of one kind on one document.
constexpr int kMaxSeqEvento = 20;
// Application named in the substitution's detEvento when the caller gives none.
constexpr const char* kVerAplicPadrao = "OrvikNFe";

// Characters, not bytes, of a UTF-8 text.
std::size_t Caracteres(const std::string& texto) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "ção" is 5 bytes but
  // counts as 3.
  std::size_t n = 0;
  for (unsigned char c : texto)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Quantos(std::size_t n) { return std::to_string(n); }

// The file name itself, or with "-2", "-3"... before ".xml" when a file of an earlier
// run holds it: a proof document is never overwritten.
std::string NomeLivre(const std::string& caminho) {
  // The path must end in ".xml", because the last four characters are cut before the counter is
  // added. If "x.xml" is taken, it tries "x-2.xml", then "x-3.xml", until one is free. An error
  // from exists leaves it false, so that name counts as free.
  std::error_code ec;
  if (!std::filesystem::exists(caminho, ec)) return caminho;
  const std::string base = caminho.substr(0, caminho.size() - 4);
  for (int n = 2;; ++n) {
    const std::string outro = base + "-" + std::to_string(n) + ".xml";
    if (!std::filesystem::exists(outro, ec)) return outro;
  }
}

// A lot number has 1 to 15 characters, all of which pass IsNumber.
bool LoteValido(const std::string& lote) { return !lote.empty() && lote.size() <= 15 && IsNumber(lote); }
bool ProtocoloValido(const std::string& nProt) {
  // A protocol passes only with exactly 15 or 17 characters, all passing IsNumber.
  return (nProt.size() == 15 || nProt.size() == 17) && IsNumber(nProt);
}

// The schema of a request: in the package of the layout when it holds it, else in the
// 4.00 package (the event schemas 1.00 serve the documents of every layout).
std::string ArquivoSchema(TConfiguracoes& conf, TVersaoDF leiaute, const std::string& nome) {
  // Looks in the configured layout's folder first, then in the 4.00 folder. When neither holds the
  // file, the empty result makes every caller stop with "Schema não encontrado".
  const std::string raiz = conf.Arquivos().PathSchemas();
  std::error_code ec;
  for (const TVersaoDF v : {leiaute, ve400}) {
    const std::string caminho = PastaSchemasDoLeiaute(raiz, v) + nome;
    if (std::filesystem::is_regular_file(caminho, ec)) return caminho;
  }
  return "";
}

// Schema of one signed evento of its kind.
std::string SchemaDoEvento(TTipoEventoNFe tipo) {
  // Each listed kind has a name. A value outside the switch gets an empty name, which names no
  // regular file, so the caller reports a missing schema.
  switch (tipo) {
    case TTipoEventoNFe::CartaCorrecao: return "CCe_v1.00.xsd";
    case TTipoEventoNFe::Cancelamento: return "eventoCancNFe_v1.00.xsd";
    case TTipoEventoNFe::CancelamentoSubstituicao: return "eventoCancSubst_v1.00.xsd";
  }
  return "";
}

// Each XML built with this generator takes its alert format and its accent and space removal from
// the general settings.
TGerador GeradorDaConfiguracao(const TConfiguracoesNFe& conf) {
  TGerador g;
  g.Opcoes.FormatoAlerta = conf.Geral().FormatoAlerta();
  g.Opcoes.RetirarAcentos = conf.Geral().RetirarAcentos();
  g.Opcoes.RetirarEspacos = conf.Geral().RetirarEspacos();
  return g;
}

std::string Justificativa(const std::string& texto) {
  // The text is trimmed before counting, so surrounding blanks do not count. An empty result means
  // accepted; a 14-character text returns the message ending "(informados: 14).".
  const std::size_t n = Caracteres(TrimText(texto));
  if (n >= 15 && n <= 255) return "";
  return "Justificativa deve ter de 15 a 255 caracteres (informados: " + Quantos(n) + ").";
}

}  // namespace

// ---- TNFeEnvEvento ------------------------------------------------------------------

TNFeEnvEvento::TNFeEnvEvento(TOrvikDFe& AOwner) : TNFeWebService(AOwner) { TNFeEnvEvento::Clear(); }

void TNFeEnvEvento::Clear() {
  TNFeWebService::Clear();
  // Resets the service identity and each event's results, but keeps every infEvento, so the
  // caller's list survives Clear. retorno_ gets a fresh answer object.
  status_ = stNFeEvento;
  layout_ = LayNFeEvento;
  arqEnv_ = "ped-eve";
  arqResp_ = "eve";
  for (TEventoNFe& e : eventos_) {
    e.XMLAssinado.clear();
    e.retEvento = TRetEventoNFe();
    e.XMLProcEvento.clear();
    e.ArquivoProcEvento.clear();
  }
  retorno_ = std::make_unique<TRetEnvEvento>();
}

void TNFeEnvEvento::CompletarEConferir(TInfEvento& inf) {
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  // The key is passed through KeyCharacters before it is checked, and the converted key is stored
  // back into the request.
  inf.chNFe = KeyCharacters(inf.chNFe);
  if (!IsValidAccessKey(inf.chNFe)) Interromper("Chave de acesso inválida: " + Citado(inf.chNFe));
  if (inf.nSeqEvento < 1 || inf.nSeqEvento > kMaxSeqEvento)
    Interromper("Número de sequência do evento deve estar entre 1 e 20 (informado: " +
                std::to_string(inf.nSeqEvento) + ").");

  TDetEvento& d = inf.detEvento;
  // Applies to correction letters only: the trimmed text must have 15 to 1000 characters.
  if (inf.tpEvento == TTipoEventoNFe::CartaCorrecao) {
    d.xCorrecao = TrimText(d.xCorrecao);
    const std::size_t n = Caracteres(d.xCorrecao);
    if (n < 15 || n > 1000)
      Interromper("Correção deve ter de 15 a 1000 caracteres (informados: " + Quantos(n) + ").");
  } else {
    // This branch covers both cancellation kinds. Each needs sequence 1, a 15 to 255 character
    // justification and a valid protocol.
    if (inf.nSeqEvento != 1)
      Interromper("O cancelamento tem o número de sequência 1 (informado: " + std::to_string(inf.nSeqEvento) + ").");
    d.xJust = TrimText(d.xJust);
    if (const std::string erro = Justificativa(d.xJust); !erro.empty()) Interromper(erro);
    d.nProt = TrimText(d.nProt);
    if (!ProtocoloValido(d.nProt))
      Interromper("Protocolo de autorização inválido: " + Citado(d.nProt) + " (15 dígitos).");
  }
  // Substitution also needs a model 65 key and a valid replacing key that differs from it.
  // cOrgaoAutor and verAplic are filled in only when they are empty.
  if (inf.tpEvento == TTipoEventoNFe::CancelamentoSubstituicao) {
    if (KeyModel(inf.chNFe) != "65") Interromper("Cancelamento por substituição só existe para a NFC-e (modelo 65).");
    d.chNFeRef = KeyCharacters(d.chNFeRef);
    if (!IsValidAccessKey(d.chNFeRef) || d.chNFeRef == inf.chNFe)
      Interromper("Chave de acesso da NFC-e substituta inválida: " + Citado(d.chNFeRef));
    if (d.cOrgaoAutor == 0) d.cOrgaoAutor = KeyUFCode(inf.chNFe);
    if (TrimText(d.verAplic).empty()) d.verAplic = kVerAplicPadrao;
  }

  // Empty values get defaults: the organ from the key's state code, CNPJCPF from the 14 characters
  // after the key's first six, and dhEvento from the current local time of that state. tpAmb is
  // always overwritten from the configuration.
  if (inf.cOrgao == 0) inf.cOrgao = KeyUFCode(inf.chNFe);
  if (TrimText(inf.CNPJCPF).empty()) inf.CNPJCPF = inf.chNFe.substr(6, 14);
  inf.tpAmb = conf.WebServices().Ambiente();
  if (inf.dhEvento.IsZero()) inf.dhEvento = LocalNow(UFCodeToSigla(inf.cOrgao), conf.WebServices().TimeZoneConf());
}

void TNFeEnvEvento::DefinirURL() {
  // Every event is checked and completed here, before DefinirDadosMsg signs anything. The first
  // error stops the whole lot.
  if (eventos_.Count() < 1 || eventos_.Count() > kMaxEventos)
    Interromper("Lote de eventos deve ter de 1 a 20 eventos (informados: " + std::to_string(eventos_.Count()) + ").");
  if (!LoteValido(TrimText(idLote_))) Interromper("Número do lote inválido: " + Citado(idLote_) + " (1 a 15 dígitos).");
  for (TEventoNFe& e : eventos_) CompletarEConferir(e.infEvento);

  // The authority of the documents' state and model; the layout is the configured one.
  const std::string& chave = eventos_.Items(0).infEvento.chNFe;
  for (const TEventoNFe& e : eventos_) {
    // The first two characters of each key (the state code) and its model must match those of the
    // first key.
    if (e.infEvento.chNFe.substr(0, 2) != chave.substr(0, 2) || KeyModel(e.infEvento.chNFe) != KeyModel(chave))
      Interromper("Os eventos de um lote devem ser de documentos da mesma UF e do mesmo modelo.");
  }
  // cUF_ is kept for MontarUFSoap, which sends it in the SOAP header.
  cUF_ = KeyUFCode(chave);
  layout_ = LayNFeEvento;
  LerEndpoint(KeyModel(chave) == "65" ? moNFCe : moNFe, cUF_, ConfiguracoesNFe().Geral().VersaoDF());
}

void TNFeEnvEvento::DefinirServicoEAction() {
  // The 4.00 layout names its service through DefinirServico400. Older layouts build the service
  // from UrlWsdl and append the action to it.
  if (Leiaute400()) return DefinirServico400("NFeRecepcaoEvento4", "nfeRecepcaoEvento");
  servico_ = UrlWsdl() + "RecepcaoEvento";
  soapAction_ = servico_ + "/nfeRecepcaoEvento";
}

std::string TNFeEnvEvento::MontarUFSoap() { return "<cUF>" + std::to_string(cUF_) + "</cUF>"; }

void TNFeEnvEvento::DefinirDadosMsg() {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  const TVersaoDF leiaute = conf.Geral().VersaoDF();
  std::vector<std::string> assinados;
  for (TEventoNFe& e : eventos_) {
    const TInfEvento& inf = e.infEvento;
    // A fresh generator for each event keeps one event's alerts out of the next event's message.
    TGerador g = GeradorDaConfiguracao(conf);
    if (!GerarEventoXML(inf, conf.WebServices().TimeZoneConf(), g))
      Interromper("Evento " + inf.Id() + " com erros de preenchimento:\r\n" + g.AlertasTexto());

    std::string assinado;
    try {
      // The certificate CNPJ check is inside the try, so a mismatch is reported as a failure to
      // sign that event.
      owner_.SSL().ValidarCNPJCertificado(inf.CNPJCPF);
      assinado = owner_.SSL().Assinar(ConvertXmlToUTF8(g.ArquivoFormatoXML), "evento", "infEvento");
    } catch (const std::exception& E) {
      Interromper("Falha ao assinar o evento " + inf.Id() + ":\r\n" + E.what());
    }
    // The XML declaration is removed so the signed evento can be embedded in envEvento and later
    // in procEventoNFe.
    e.XMLAssinado = RemoveXmlDeclaration(assinado);

    const std::string nomeSchema = SchemaDoEvento(inf.tpEvento);
    const std::string schema = ArquivoSchema(conf, leiaute, nomeSchema);
    if (schema.empty()) Interromper("Schema não encontrado: " + nomeSchema);
    std::string erro;
    // Each signed event is validated on its own before the lot is assembled, so the error names
    // the failing event.
    if (!owner_.SSL().Validar(e.XMLAssinado, schema, erro))
      Interromper("Falha na validação do evento " + inf.Id() + " pelo schema " + nomeSchema + ":\r\n" + erro);
    assinados.push_back(e.XMLAssinado);
  }

  // The lot is built from the signed texts in list order and is validated again against the
  // envEvento schema.
  dadosMsg_ = MontarEnvEvento(TrimText(idLote_), assinados);
  const std::string schema = ArquivoSchema(conf, leiaute, "envEvento_v1.00.xsd");
  if (schema.empty()) Interromper("Schema não encontrado: envEvento_v1.00.xsd");
  std::string erro;
  if (!owner_.SSL().Validar(dadosMsg_, schema, erro))
    Interromper("Falha na validação do lote de eventos pelo schema envEvento_v1.00.xsd:\r\n" + erro);
}

bool TNFeEnvEvento::TratarResposta() {
  retWS_ = ExtrairRetorno("nfeRecepcaoEventoResult");
  TRetEnvEvento& r = *retorno_;
  r.Leitor.Arquivo = retWS_;
  r.LerXml();
  // A missing status gives the fixed message. Otherwise xMotivo holds until a rejected event
  // replaces it below.
  msg_ = r.cStat == 0 ? std::string(kMsgRespostaSemStatus) : r.xMotivo;

  // Returns true only when the lot has cStat 128 and every event is registered. For example, 128
  // with one rejected event gives false, and msg_ becomes that event's xMotivo.
  bool todos = r.cStat == 128;
  bool motivoDoEvento = false;
  for (int i = 0; i < eventos_.Count(); ++i) {
    TEventoNFe& e = eventos_.Items(i);
    const TInfEvento& inf = e.infEvento;
    // The answer of this event: by key, kind and sequence; an answer without them by position.
    const TRetEventoNFe* ret = nullptr;
    // There is no break, so when several answers match, the last one wins.
    for (const TRetEventoNFe& candidato : r.retEvento) {
      if (candidato.chNFe == inf.chNFe && candidato.tpEvento == inf.CodigoEvento() &&
          candidato.nSeqEvento == inf.nSeqEvento)
        ret = &candidato;
    }
    // The positional fallback is used only when the answer at the same index carries no key.
    if (ret == nullptr && static_cast<std::size_t>(i) < r.retEvento.size() &&
        r.retEvento[static_cast<std::size_t>(i)].chNFe.empty())
      ret = &r.retEvento[static_cast<std::size_t>(i)];
    // Without a match, e.retEvento keeps whatever it held before this answer.
    if (ret != nullptr) e.retEvento = *ret;

    if (e.retEvento.Registrado()) {
      // The proof combines the event text as sent with the retEvento as received.
      e.XMLProcEvento = MontarProcEventoNFe(e.XMLAssinado, e.retEvento.XMLretEvento);
      GravarProcEvento(e);
    } else {
      todos = false;
      // Only the first rejected event that has a status replaces the lot message.
      if (!motivoDoEvento && e.retEvento.cStat != 0) {
        msg_ = e.retEvento.xMotivo;
        motivoDoEvento = true;
      }
    }
  }
  return todos;
}

void TNFeEnvEvento::GravarProcEvento(TEventoNFe& e) {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  // Nothing is written when the file settings turn saving off.
  if (!conf.Arquivos().Salvar()) return;
  const TInfEvento& inf = e.infEvento;
  // Both cancellation kinds share the cancellation folder.
  const TTpEvento pasta = inf.tpEvento == TTipoEventoNFe::CartaCorrecao ? teCCe : teCancelamento;
  try {
    const std::string dir =
        WithTrailingBackslash(conf.Arquivos().GetPathEvento(pasta, inf.CNPJCPF, inf.dhEvento));
    // The name is key, event code, sequence padded to two digits (sequence 3 gives "03") and the
    // procEventoNFe suffix. NomeLivre adds "-2" or later when the name is taken.
    const std::string nome = NomeLivre(dir + inf.chNFe + "-" + inf.CodigoEvento() + "-" +
                                       ZeroPaddedInt(inf.nSeqEvento, 2) + "-procEventoNFe.xml");
    GravarArquivoSeguro(nome, e.XMLProcEvento);
    e.ArquivoProcEvento = nome;
  } catch (const std::exception& E) {
    RegistrarLog(std::string("AVISO: procEventoNFe do evento ") + inf.Id() + " não gravado: " + E.what());
  }
}

std::string TNFeEnvEvento::MontarMsgLog() {
  const TRetEnvEvento& r = *retorno_;
  // Lot-level fields come first, then one line per answer received, in the answer's own order.
  std::string texto = "Versão Layout: " + r.versao + " \r\nAmbiente: " + EnumToCode(r.tpAmb) +
                      " \r\nVersão Aplicativo: " + r.verAplic + " \r\nLote: " + r.idLote +
                      " \r\nStatus Código: " + std::to_string(r.cStat) + " \r\nStatus Descrição: " + r.xMotivo +
                      " \r\nÓrgão: " + std::to_string(r.cOrgao) + " \r\n";
  for (const TRetEventoNFe& e : r.retEvento) {
    texto += "Evento " + e.tpEvento + " " + std::to_string(e.nSeqEvento) + " da chave " + e.chNFe + ": " +
             std::to_string(e.cStat) + " " + e.xMotivo + (e.nProt.empty() ? "" : ", protocolo " + e.nProt) + " \r\n";
  }
  return texto;
}

std::string TNFeEnvEvento::PrefixoArquivo() { return TrimText(idLote_); }

// ---- TNFeInutilizacao -----------------------------------------------------------------

TNFeInutilizacao::TNFeInutilizacao(TOrvikDFe& AOwner) : TNFeWebService(AOwner) { TNFeInutilizacao::Clear(); }

void TNFeInutilizacao::Clear() {
  TNFeWebService::Clear();
  status_ = stNFeInutilizacao;
  layout_ = LayNfeInutilizacao;
  arqEnv_ = "ped-inu";
  arqResp_ = "inu";
  xmlAssinado_.clear();
  xmlProc_.clear();
  arquivoProc_.clear();
  retorno_ = TRetInutNFe();
}

void TNFeInutilizacao::DefinirURL() {
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  TInfInut& inf = infInut_;
  // The CNPJ is converted by CNPJCharacters and stored back before it is validated.
  inf.CNPJ = CNPJCharacters(inf.CNPJ);
  if (!IsValidCNPJ(inf.CNPJ)) Interromper("CNPJ inválido para a inutilização: " + Citado(inf.CNPJ));
  if (inf.modelo != 55 && inf.modelo != 65)
    Interromper("Modelo inválido para a inutilização: " + std::to_string(inf.modelo) + " (55 ou 65).");
  if (inf.serie < 0 || inf.serie > 999) Interromper("Série inválida: " + std::to_string(inf.serie) + " (0 a 999).");
  // The range must satisfy 1 ≤ nNFIni ≤ nNFFin ≤ 999999999, so a range of 10 to 5 is rejected.
  if (inf.nNFIni < 1 || inf.nNFFin > 999999999 || inf.nNFIni > inf.nNFFin)
    Interromper("Numeração inválida: inicial " + std::to_string(inf.nNFIni) + " e final " +
                std::to_string(inf.nNFFin) + " (de 1 a 999999999, a inicial não maior que a final).");
  inf.xJust = TrimText(inf.xJust);
  if (const std::string erro = Justificativa(inf.xJust); !erro.empty()) Interromper(erro);
  // Zero means "use the default": cUF comes from the configured state, and ano from the last two
  // digits of that state's current local year. tpAmb is always taken from the configuration.
  if (inf.cUF == 0) inf.cUF = conf.WebServices().UFCodigo();
  if (inf.ano == 0)
    inf.ano = LocalNow(UFCodeToSigla(inf.cUF), conf.WebServices().TimeZoneConf()).Decode().year % 100;
  if (inf.ano < 0 || inf.ano > 99) Interromper("Ano inválido: " + std::to_string(inf.ano) + " (dois dígitos).");
  inf.tpAmb = conf.WebServices().Ambiente();

  layout_ = LayNfeInutilizacao;
  LerEndpoint(inf.modelo == 65 ? moNFCe : moNFe, inf.cUF, conf.Geral().VersaoDF());
}

void TNFeInutilizacao::DefinirServicoEAction() {
  if (Leiaute400()) return DefinirServico400("NFeInutilizacao4", "nfeInutilizacaoNF");
  servico_ = UrlWsdl() + "NfeInutilizacao2";
  soapAction_ = servico_;
}

void TNFeInutilizacao::DefinirDadosMsg() {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  TGerador g = GeradorDaConfiguracao(conf);
  // The layout version of the request comes from VersaoInut(), which also names the schema and is
  // passed to MontarProcInutNFe.
  if (!GerarInutNFeXML(infInut_, VersaoInut(), g))
    Interromper("Inutilização " + infInut_.Id() + " com erros de preenchimento:\r\n" + g.AlertasTexto());

  std::string assinado;
  try {
    owner_.SSL().ValidarCNPJCertificado(infInut_.CNPJ);
    assinado = owner_.SSL().Assinar(ConvertXmlToUTF8(g.ArquivoFormatoXML), "inutNFe", "infInut");
  } catch (const std::exception& E) {
    Interromper("Falha ao assinar a inutilização " + infInut_.Id() + ":\r\n" + E.what());
  }
  xmlAssinado_ = RemoveXmlDeclaration(assinado);

  const std::string nomeSchema = "inutNFe_v" + VersaoInut() + ".xsd";
  // The schema named with VersaoInut() is looked up through leiaute_, with the 4.00 folder as the
  // fallback.
  const std::string schema = ArquivoSchema(conf, leiaute_, nomeSchema);
  if (schema.empty()) Interromper("Schema não encontrado: " + nomeSchema);
  std::string erro;
  if (!owner_.SSL().Validar(xmlAssinado_, schema, erro))
    Interromper("Falha na validação da inutilização " + infInut_.Id() + " pelo schema " + nomeSchema + ":\r\n" + erro);
  dadosMsg_ = xmlAssinado_;
}

bool TNFeInutilizacao::TratarResposta() {
  retWS_ = ExtrairRetorno("nfeInutilizacaoNF2Result");
  // For layouts other than 4.00, a result element named without the "2" is accepted when the first
  // lookup finds nothing.
  if (retWS_.empty() && !Leiaute400()) retWS_ = ExtrairRetornoWS(retornoWS_, "nfeInutilizacaoNFResult");
  LerRetInutNFe(retWS_, retorno_);
  msg_ = retorno_.cStat == 0 ? std::string(kMsgRespostaSemStatus) : retorno_.xMotivo;
  // Only status 102 counts as success. Any other status leaves xmlProc_ and arquivoProc_ empty.
  if (retorno_.cStat != 102) return false;

  xmlProc_ = MontarProcInutNFe(xmlAssinado_, retorno_.XMLretInutNFe, VersaoInut());
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  if (conf.Arquivos().Salvar()) {
    try {
      // The name is the request Id plus "-procInutNFe.xml". A write failure is logged, and the
      // call still returns true.
      const std::string nome = NomeLivre(WithTrailingBackslash(conf.Arquivos().GetPathInu(infInut_.CNPJ)) +
                                         infInut_.Id() + "-procInutNFe.xml");
      GravarArquivoSeguro(nome, xmlProc_);
      arquivoProc_ = nome;
    } catch (const std::exception& E) {
      RegistrarLog("AVISO: ProcInutNFe " + infInut_.Id() + " não gravado: " + E.what());
    }
  }
  return true;
}

std::string TNFeInutilizacao::MontarMsgLog() {
  const TRetInutNFe& r = retorno_;
  return "Versão Layout: " + r.versao + " \r\nAmbiente: " + EnumToCode(r.tpAmb) + " \r\nVersão Aplicativo: " +
         r.verAplic + " \r\nStatus Código: " + std::to_string(r.cStat) + " \r\nStatus Descrição: " + r.xMotivo +
         " \r\nUF: " + UFCodeToSigla(r.cUF) + " \r\nFaixa: " + std::to_string(r.nNFIni) + " a " +
         std::to_string(r.nNFFin) + " \r\nProtocolo: " + r.nProt + " \r\n";
}

// Drops the first two characters of the Id.
std::string TNFeInutilizacao::PrefixoArquivo() { return infInut_.Id().substr(2); }

// ---- One call per operation --------------------------------------------------------

TResultadoEvento EnviarEvento(TWebServices& ws, const TInfEvento& evento, const std::string& idLote) {
  TNFeEnvEvento& servico = ws.EnvEvento();
  // The list is emptied so each call sends exactly one event. The outcome is read from that event,
  // not from Executar's return value.
  servico.Eventos().Clear();
  servico.Eventos().Add().infEvento = evento;
  servico.SetIdLote(idLote);
  servico.Executar();

  const TEventoNFe& e = servico.Eventos().Items(0);
  TResultadoEvento r;
  r.Registrado = e.retEvento.Registrado();
  // Reports the event's own status when it has one, and otherwise the lot's status and message,
  // such as a rejected lot.
  r.cStat = e.retEvento.cStat != 0 ? e.retEvento.cStat : servico.cStat();
  r.xMotivo = e.retEvento.cStat != 0 ? e.retEvento.xMotivo : servico.Msg();
  r.nProt = e.retEvento.nProt;
  r.dhRegEvento = e.retEvento.dhRegEvento;
  r.nSeqEvento = e.infEvento.nSeqEvento;
  r.XMLProcEvento = e.XMLProcEvento;
  r.ArquivoProcEvento = e.ArquivoProcEvento;
  return r;
}

TResultadoEvento CancelarNFe(TWebServices& ws, const std::string& chave, const std::string& nProt,
                             const std::string& xJust, const std::string& idLote) {
  // nSeqEvento is left at the TInfEvento default, and CompletarEConferir accepts only 1 for a
  // cancellation.
  TInfEvento inf;
  inf.chNFe = chave;
  inf.tpEvento = TTipoEventoNFe::Cancelamento;
  inf.detEvento.nProt = nProt;
  inf.detEvento.xJust = xJust;
  return EnviarEvento(ws, inf, idLote);
}

TResultadoEvento CancelarNFCePorSubstituicao(TWebServices& ws, const std::string& chave, const std::string& nProt,
                                             const std::string& xJust, const std::string& chaveSubstituta,
                                             const std::string& idLote) {
  TInfEvento inf;
  inf.chNFe = chave;
  inf.tpEvento = TTipoEventoNFe::CancelamentoSubstituicao;
  inf.detEvento.nProt = nProt;
  inf.detEvento.xJust = xJust;
  inf.detEvento.chNFeRef = chaveSubstituta;
  return EnviarEvento(ws, inf, idLote);
}

TResultadoEvento EnviarCartaCorrecao(TWebServices& ws, const std::string& chave, int nSeqEvento,
                                     const std::string& xCorrecao, const std::string& idLote) {
  TInfEvento inf;
  inf.chNFe = chave;
  inf.tpEvento = TTipoEventoNFe::CartaCorrecao;
  inf.nSeqEvento = nSeqEvento;
  inf.detEvento.xCorrecao = xCorrecao;
  return EnviarEvento(ws, inf, idLote);
}

TResultadoInutilizacao InutilizarNumeracao(TWebServices& ws, const std::string& CNPJ, int modelo, int serie,
                                           int nNFIni, int nNFFin, const std::string& xJust, int ano) {
  TNFeInutilizacao& servico = ws.Inutilizacao();
  TInfInut& inf = servico.InfInut();
  // The request is reset so that values set by an earlier call do not carry over. An ano of 0 lets
  // DefinirURL compute the year.
  inf = TInfInut();
  inf.CNPJ = CNPJ;
  inf.modelo = modelo;
  inf.serie = serie;
  inf.nNFIni = nNFIni;
  inf.nNFFin = nNFFin;
  inf.xJust = xJust;
  inf.ano = ano;
  TResultadoInutilizacao r;
  // Homologada is true only when TratarResposta saw status 102.
  r.Homologada = servico.Executar();
  const TRetInutNFe& ret = servico.RetInutNFe();
  r.cStat = ret.cStat;
  r.xMotivo = ret.cStat != 0 ? ret.xMotivo : servico.Msg();
  r.nProt = ret.nProt;
  r.dhRecbto = ret.dhRecbto;
  r.Id = inf.Id();
  r.XMLProcInut = servico.XMLProcInut();
  r.ArquivoProcInut = servico.ArquivoProcInut();
  return r;
}

}  // namespace orvik
