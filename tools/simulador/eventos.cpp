// The authority simulator's event reception (cancellation 110111, cancellation by
// substitution 110112, correction letter 110110) and voiding of numbers, for layouts
// 3.10 and 4.00, with the checks and codes an authority applies. Part of TSimuladorSefaz.
#include <ctime>
#include <string>

#include "fiscal/access_key.h"
#include "security/openssl_util.h"
#include "security/xml_security.h"
#include "simulador.h"
#include "simulador_interno.h"

namespace orvik::simulador {

using namespace interno;

// One event judged: its fields as sent and the answer it gets.
struct TSimuladorSefaz::TEventoJulgado {
  // These are copied as text from infEvento and echoed in the retEvento even when the event is
  // rejected, so any of them can be empty when its element is missing.
  std::string chNFe, tpEvento, nSeqEvento, cOrgao;
  // This is set only through the judging lambda. RecepcaoEvento registers the event only for 135
  // or 155.
  int cStat = 0;
  // nProt stays empty for every rejection and is filled just before a 135 or 155. When it is
  // empty, the retEvento has neither the Id attribute nor the nProt tag.
  std::string xMotivo, nProt, dhRegEvento;
};

namespace {

// These are compared as text against tpEvento while an event is judged. Once registered, the type
// is stored as an int, and Cancela tests the same two cancellation codes numerically.
constexpr const char* kCancelamento = "110111";
constexpr const char* kCancelamentoSubstituicao = "110112";
constexpr const char* kCartaCorrecao = "110110";

// xEvento of the answer: the description of each event type the simulator takes.
std::string DescricaoEvento(const std::string& tpEvento) {
  // An empty result marks a type the simulator does not take. JulgarEvento answers it with 491,
  // and RecepcaoEvento then leaves xEvento out of the answer.
  if (tpEvento == kCancelamento) return "Cancelamento";
  if (tpEvento == kCancelamentoSubstituicao) return "Cancelamento por substituição";
  if (tpEvento == kCartaCorrecao) return "Carta de Correção";
  return {};
}

// Both cancellation types count, so a cancellation by substitution also makes later events for
// that key fail with 218.
bool Cancela(int tpEvento) { return tpEvento == 110111 || tpEvento == 110112; }

// Seconds since the epoch of a date-time "AAAA-MM-DDTHH:MM:SS+-HH:MM"; 0 when it is none.
long long InstanteDe(const std::string& dataHora) {
  // Zero-initialised so that fields strptime does not fill hold 0 rather than garbage before
  // timegm reads them.
  std::tm tm{};
  int fusoH = 0, fusoM = 0;
  // The length must be exactly 25: 19 characters of local date-time, the sign at index 19, offset
  // hours at 20-21, and minutes at 23-24. The colon at index 22 is not checked.
  if (dataHora.size() != 25 || strptime(dataHora.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr ||
      !Inteiro(dataHora.substr(20, 2), fusoH, 0, 14) || !Inteiro(dataHora.substr(23, 2), fusoM, 0, 59))
    return 0;
  // The sign applies to the whole offset. For "-03:00", fuso is -180, so 10800 seconds are added
  // to the UTC reading of the local time.
  const int fuso = (dataHora[19] == '-' ? -1 : 1) * (fusoH * 60 + fusoM);
  return static_cast<long long>(timegm(&tm)) - fuso * 60LL;
}

// The text must be digits only, with a length between minimo and maximo inclusive. An empty text
// passes only when minimo is 0.
bool Numerico(const std::string& texto, std::size_t minimo, std::size_t maximo) {
  return texto.size() >= minimo && texto.size() <= maximo && texto.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Sums the registered events of every key under the mutex, so the count matches one consistent
// moment.
std::size_t TSimuladorSefaz::Eventos() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [chave, lista] : eventos_) n += lista.size();
  return n;
}

std::size_t TSimuladorSefaz::Inutilizacoes() const {
  std::lock_guard lock(mutex_);
  return inutilizadas_.size();
}

// Takes no lock itself. It returns the first cancellation of either type stored for the key,
// pointing into the vector in eventos_; a later push_back for the same key can invalidate that
// pointer.
const TSimuladorSefaz::TEventoRegistrado* TSimuladorSefaz::Cancelamento(const std::string& chNFe) const {
  const auto it = eventos_.find(chNFe);
  if (it == eventos_.end()) return nullptr;
  for (const auto& e : it->second)
    if (Cancela(e.tpEvento)) return &e;
  return nullptr;
}

// envEvento: the lot against its schema, then each event on its own; the sound ones
// (135, or 155 for a late cancellation where allowed) are registered for their key.
std::string TSimuladorSefaz::RecepcaoEvento(const TPedido& pedido) {
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  std::string idLote = Texto(Filho(raiz, "idLote"));
  // The echoed idLote must be 1 to 15 digits. Anything else is answered as "0".
  if (!Numerico(idLote, 1, 15)) idLote = "0";
  // Logs the service, code and published reason, then wraps the lot-level cStat around the
  // retEvento elements already built. eventos is empty for lot rejections.
  const auto resposta = [&](int cStat, const std::string& eventos) {
    Registrar(std::string(pedido.servico->nome) + " " + std::to_string(cStat) + " " + MotivoPublicado(cStat));
    return std::string("<retEnvEvento xmlns=\"") + kNFe + "\" versao=\"" + kVersaoEvento + "\">" +
           Tag("idLote", idLote) + Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", kVerAplic) +
           Tag("cOrgao", Digitos(pedido.cUF, 2)) + Tag("cStat", std::to_string(cStat)) +
           Tag("xMotivo", MotivoPublicado(cStat)) + eventos + "</retEnvEvento>";
  };
  // A non-zero status already decided from the request header ends the lot before any schema
  // check, with no event judged or saved.
  if (pedido.cStatCabecalho != 0) return resposta(pedido.cStatCabecalho, "");
  std::string erro;
  // The whole lot is checked first. A failure answers 215 for all events at once, and nothing is
  // registered or saved.
  if (!ValidarComSchema(pedido.dados, Schema400("envEvento_v1.00.xsd"), erro, TEstiloMensagens::OpenSSL)) {
    Registrar("envEvento fora do schema: " + erro);
    return resposta(215, "");
  }
  std::string eventos;
  // Events are judged in document order, and each accepted one is registered before the next is
  // judged. So a second cancellation of the same key in one lot gets 218, and a repeated letter
  // gets 573.
  for (xmlNode* node : Filhos(raiz, "evento")) {
    // Each evento is isolated into its own text so that its signature and detEvento are checked
    // apart from the lot; the same text is what gets stored.
    const std::string evento = Isolar(node);
    const TEventoJulgado j = JulgarEvento(evento, pedido);
    const std::string xEvento = DescricaoEvento(j.tpEvento);
    const std::string retEvento =
        std::string("<retEvento versao=\"") + kVersaoEvento + "\"><infEvento" +
        (j.nProt.empty() ? "" : " Id=\"ID" + j.nProt + "\"") + ">" + Tag("tpAmb", std::to_string(config_.ambiente)) +
        Tag("verAplic", kVerAplic) + Tag("cOrgao", j.cOrgao) + Tag("cStat", std::to_string(j.cStat)) +
        Tag("xMotivo", j.xMotivo) + Tag("chNFe", j.chNFe) + Tag("tpEvento", j.tpEvento) +
        (xEvento.empty() ? "" : Tag("xEvento", xEvento)) + Tag("nSeqEvento", j.nSeqEvento) +
        Tag("dhRegEvento", j.dhRegEvento) + (j.nProt.empty() ? "" : Tag("nProt", j.nProt)) + "</infEvento></retEvento>";
    // stoi cannot throw here: a 135 or 155 is reached only after JulgarEvento parsed nSeqEvento
    // with stoi and matched tpEvento to one of the three codes.
    if (j.cStat == 135 || j.cStat == 155)
      eventos_[j.chNFe].push_back(
          {j.chNFe, std::stoi(j.tpEvento), std::stoi(j.nSeqEvento), j.cStat, evento, retEvento});
    eventos += retEvento;
    Registrar("  " + j.chNFe + " " + j.tpEvento + " " + j.nSeqEvento + " " + std::to_string(j.cStat) + " " +
              j.xMotivo);
  }
  // State is saved once per lot, after every event, even when none was registered.
  GravarEstado();
  // Once past the schema, the lot itself always answers 128; each event's own outcome is in its
  // retEvento.
  return resposta(128, eventos);
}

TSimuladorSefaz::TEventoJulgado TSimuladorSefaz::JulgarEvento(const std::string& evento, const TPedido& pedido) {
  TEventoJulgado j;
  XmlDocPtr doc = Ler(evento);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode* inf = Filho(raiz, "infEvento");
  xmlNode* det = Filho(inf, "detEvento");
  j.chNFe = Texto(Filho(inf, "chNFe"));
  j.tpEvento = Texto(Filho(inf, "tpEvento"));
  j.nSeqEvento = Texto(Filho(inf, "nSeqEvento"));
  j.cOrgao = Texto(Filho(inf, "cOrgao"));
  // Taken before any check, so rejected events also carry a registration time.
  j.dhRegEvento = Agora();
  // Sets the code and reason (the published text unless one is given) and returns a copy of j, so
  // every early return carries the fields read above.
  const auto com = [&](int cStat, const std::string& xMotivo = {}) {
    j.cStat = cStat;
    j.xMotivo = xMotivo.empty() ? MotivoPublicado(cStat) : xMotivo;
    return j;
  };

  // The event's own schema, picked by its type.
  if (DescricaoEvento(j.tpEvento).empty()) return com(491);
  if (Texto(Filho(inf, "verEvento")) != kVersaoEvento) return com(492);
  std::string erro;
  if (!ValidarComSchema(Isolar(det), Schema400("e" + j.tpEvento + "_v1.00.xsd"), erro, TEstiloMensagens::OpenSSL)) {
    Registrar("  detEvento " + j.tpEvento + " fora do schema: " + erro);
    return com(493);
  }

  // The signature, the author's certificate and the transmission's.
  if (!VerificarComXmlSec(evento, erro, "infEvento", "", "", TEstiloMensagens::OpenSSL)) {
    Registrar("  assinatura do evento de " + j.chNFe + ": " + erro);
    return com(297);
  }
  const std::string cnpjAutor = Texto(Filho(inf, "CNPJ"));
  const std::string cpfAutor = Texto(Filho(inf, "CPF"));
  const std::string cnpjAssinatura =
      CNPJDoCertificado(Base64Decode(Texto(Descendente(raiz, "X509Certificate"))));
  // Applies only to a CNPJ author, whose CNPJ must share its Raiz with the signing certificate and
  // with the transmitter when one is known. A CPF author skips this check.
  if (!cnpjAutor.empty() && (Raiz(cnpjAssinatura) != Raiz(cnpjAutor) ||
                             (!pedido.cnpjTransmissor.empty() && Raiz(pedido.cnpjTransmissor) != Raiz(cnpjAutor))))
    return com(213);

  if (Texto(Filho(inf, "tpAmb")) != std::to_string(config_.ambiente)) return com(252);
  const int nSeqEvento = std::stoi(j.nSeqEvento);
  // The expected Id for tpEvento 110111, nSeqEvento 1 and key K is "ID110111" + K + "01".
  if (Atributo(inf, "Id") != "ID" + j.tpEvento + j.chNFe + Digitos(nSeqEvento, 2)) return com(572);
  int dv = -1;
  // The check digit is computed from the first 43 characters and compared as text with the rest. A
  // key longer than 44 characters therefore fails, because substr(43) then holds more than one
  // character.
  if (!AccessKeyCheckDigit(j.chNFe.substr(0, 43), dv) || std::to_string(dv) != j.chNFe.substr(43)) return com(236);
  // Key offset 6, length 14, is the issuer field. A CPF author matches when "000" plus the CPF
  // equals it.
  const std::string emissor = j.chNFe.substr(6, 14);
  if (!cnpjAutor.empty() ? Raiz(cnpjAutor) != Raiz(emissor) : "000" + cpfAutor != emissor) return com(574);

  // The document: issued by the simulator, authorised, not cancelled; the event not yet registered.
  const auto protocolado = protocolados_.find(j.chNFe);
  // Only keys this simulator gave a protocol are known; any other key gets 217.
  if (protocolado == protocolados_.end()) return com(217);
  const TDocumentoJulgado& documento = protocolado->second.documento;
  // 100 and 150 are the accepted authorised states; any other status gets 205.
  if (documento.cStat != 100 && documento.cStat != 150) return com(205);
  if (Cancelamento(j.chNFe) != nullptr) return com(218);
  // This finds a registration with the same type and sequence for the key. Registered
  // cancellations were already stopped by 218 just above.
  if (const auto registrados = eventos_.find(j.chNFe); registrados != eventos_.end())
    for (const auto& e : registrados->second)
      if (std::to_string(e.tpEvento) == j.tpEvento && e.nSeqEvento == nSeqEvento) return com(573);

  bool foraDoPrazo = false;
  // A correction letter may take sequence numbers up to 20. Both cancellation types take only 1.
  if (j.tpEvento == kCartaCorrecao) {
    if (nSeqEvento > 20) return com(594);
  } else {
    if (nSeqEvento != 1) return com(594);
    // The protocol quoted in detEvento must be the one the document received.
    if (Texto(Filho(det, "nProt")) != documento.nProt) return com(222);
    if (j.tpEvento == kCancelamentoSubstituicao) {
      // Only an NFC-e is cancelled by substitution, and its substitute is authorised.
      if (KeyModel(j.chNFe) != "65") return com(999, MotivoPublicado(999) + " [cancelamento por substituição só para NFC-e]");
      const std::string chNFeRef = Texto(Filho(det, "chNFeRef"));
      const auto substituta = protocolados_.find(chNFeRef);
      // The substitute must be another key, protocolled here with 100 or 150, and not itself
      // cancelled.
      if (chNFeRef == j.chNFe || substituta == protocolados_.end() ||
          (substituta->second.documento.cStat != 100 && substituta->second.documento.cStat != 150) ||
          Cancelamento(chNFeRef) != nullptr)
        return com(999, MotivoPublicado(999) + " [chNFeRef: NFC-e substituta não autorizada]");
    }
    // The deadline in minutes is chosen by the model in the key ("65" takes the NFC-e deadline).
    // With 30 it is 1800 seconds after dhRecbto. An unreadable dhRecbto gives InstanteDe 0, so the
    // deadline counts as passed.
    const int prazo = KeyModel(j.chNFe) == "65" ? config_.prazoCancelamentoNFCe : config_.prazoCancelamento;
    if (Instante() - InstanteDe(documento.dhRecbto) > prazo * 60LL) {
      // Past the deadline, the event is rejected with 501 unless late cancellation is enabled.
      // With it, the event still passes and only its final code becomes 155.
      if (!config_.cancelamentoForaPrazo) return com(501);
      foraDoPrazo = true;
    }
  }

  // A rejection scenario reaches the events only when it names their service.
  const TCenario& cenario = config_.cenario;
  // A rejection scenario is applied only after every check passed, and only when it names
  // services.
  if (cenario.tipo == TTipoCenario::Rejeitar && !cenario.servico.empty() && CenarioAtivo(pedido.servico->nome, true))
    return com(cenario.codigo != 0 ? cenario.codigo : 999, cenario.motivo);
  int cUF = 0;
  // The protocol's UF comes from the key's first two digits. cUF stays 0 when they are not read.
  Inteiro(j.chNFe.substr(0, 2), cUF, 0, 99);
  j.nProt = NovoProtocolo(cUF);
  return com(foraDoPrazo ? 155 : 135);
}

// inutNFe: schema, signature and certificates, the Id against the fields, the range, then
// the numbers: none used by a document with a protocol (241), none voided already (256).
std::string TSimuladorSefaz::Inutilizacao(const TPedido& pedido) {
  // v4 picks the schema and enables the version check (239); the answer's versao comes from the
  // service.
  const bool v4 = Leiaute400(*pedido.servico);
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode* inf = Filho(raiz, "infInut");
  // Fixed once, so every answer path reports the same receipt time.
  const std::string dhRecbto = Agora();
  bool valido = false;  // past the schema: the range's fields are echoed
  std::string nProt;
  // Echoes the six range fields only once valido is set. The log line carries the range too, so a
  // failure is traceable to its numbers.
  const auto resposta = [&](int cStat, const std::string& motivo = {}) {
    const std::string xMotivo = motivo.empty() ? MotivoPublicado(cStat) : motivo;
    std::string campos;
    if (valido) {
      for (const char* campo : {"ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin"})
        campos += Tag(campo, Texto(Filho(inf, campo)));
    }
    Registrar(std::string(pedido.servico->nome) + " " + std::to_string(cStat) + " " + xMotivo +
              (valido ? " " + Texto(Filho(inf, "CNPJ")) + " modelo " + Texto(Filho(inf, "mod")) + " série " +
                            Texto(Filho(inf, "serie")) + " " + Texto(Filho(inf, "nNFIni")) + "-" +
                            Texto(Filho(inf, "nNFFin"))
                      : ""));
    return std::string("<retInutNFe xmlns=\"") + kNFe + "\" versao=\"" + pedido.servico->versao + "\"><infInut" +
           (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + ">" + Tag("tpAmb", std::to_string(config_.ambiente)) +
           Tag("verAplic", kVerAplic) + Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) +
           Tag("cUF", Digitos(pedido.cUF, 2)) + campos + Tag("dhRecbto", dhRecbto) +
           (nProt.empty() ? "" : Tag("nProt", nProt)) + "</infInut></retInutNFe>";
  };
  // A status already decided from the header ends the request before any check.
  if (pedido.cStatCabecalho != 0) return resposta(pedido.cStatCabecalho);
  const std::string versao = Atributo(raiz, "versao");
  // 239 is given only for layout 4.00, when the root is inutNFe and states a different, non-empty
  // versao.
  if (v4 && Nome(raiz, "inutNFe") && !versao.empty() && versao != kVersao400) return resposta(239);
  std::string erro;
  if (!ValidarComSchema(pedido.dados, v4 ? Schema400("inutNFe_v4.00.xsd") : Schema("inutNFe_v3.10.xsd"), erro,
                        TEstiloMensagens::OpenSSL)) {
    Registrar("inutNFe fora do schema: " + erro);
    return resposta(215);
  }
  valido = true;
  // Unlike events, the environment is checked here before the signature.
  if (Texto(Filho(inf, "tpAmb")) != std::to_string(config_.ambiente)) return resposta(252);
  if (!VerificarComXmlSec(pedido.dados, erro, "infInut", "", "", TEstiloMensagens::OpenSSL)) {
    Registrar("assinatura do pedido de inutilização: " + erro);
    return resposta(297);
  }
  const std::string cnpj = Texto(Filho(inf, "CNPJ"));
  const std::string cnpjAssinatura = CNPJDoCertificado(Base64Decode(Texto(Descendente(raiz, "X509Certificate"))));
  // Unlike events, there is no CPF path: the CNPJ is always compared through Raiz with the signing
  // certificate and, when known, with the transmitter.
  if (Raiz(cnpjAssinatura) != Raiz(cnpj) ||
      (!pedido.cnpjTransmissor.empty() && Raiz(pedido.cnpjTransmissor) != Raiz(cnpj)))
    return resposta(213);

  // The schema holds every field to its digits; the numbers are compared as numbers.
  int cUF = 0, ano = 0, modelo = 0, serie = 0, inicio = 0, fim = 0;
  Inteiro(Texto(Filho(inf, "cUF")), cUF, 0, 99);
  Inteiro(Texto(Filho(inf, "ano")), ano, 0, 99);
  Inteiro(Texto(Filho(inf, "mod")), modelo, 0, 99);
  Inteiro(Texto(Filho(inf, "serie")), serie, 0, 999);
  Inteiro(Texto(Filho(inf, "nNFIni")), inicio, 0, 999999999);
  Inteiro(Texto(Filho(inf, "nNFFin")), fim, 0, 999999999);
  // CNPJ + 2-digit model + 3-digit series. With a 14-digit CNPJ this is 19 characters, which is
  // why the number is read from substr(19) below.
  const std::string faixa = cnpj + Digitos(modelo, 2) + Digitos(serie, 3);
  // For model 65, series 1 and numbers 5 to 10, the Id ends in the CNPJ followed by "065", "001",
  // "000000005" and "000000010".
  if (Atributo(inf, "Id") != "ID" + Digitos(cUF, 2) + Digitos(ano, 2) + faixa + Digitos(inicio, 9) + Digitos(fim, 9))
    return resposta(999, MotivoPublicado(999) + " [Id difere da concatenação dos campos]");
  // The year is judged against the simulator's own clock in UTC, so an advanced clock moves it
  // too.
  const std::time_t agora = static_cast<std::time_t>(Instante());
  std::tm tm{};
  gmtime_r(&agora, &tm);
  // A year after the current two-digit year gets 453, and one below 06 gets 454.
  if (ano > tm.tm_year % 100) return resposta(453);
  if (ano < 6) return resposta(454);
  if (inicio > fim) return resposta(224);

  // Keys of issued documents sort by CNPJ, model, series and number.
  const auto usado = numeros_.lower_bound(faixa + Digitos(inicio, 9));
  if (usado != numeros_.end() && usado->first <= faixa + Digitos(fim, 9))
    return resposta(241, MotivoPublicado(241) + " [nNF: " + std::to_string(std::stoll(usado->first.substr(19))) + "]");
  // Two closed ranges overlap when each starts no later than the other ends, so 5-10 and 10-12
  // clash on 10.
  for (const auto& f : inutilizadas_)
    if (f.cnpj == cnpj && f.modelo == modelo && f.serie == serie && inicio <= f.fim && f.inicio <= fim)
      return resposta(256);

  const TCenario& cenario = config_.cenario;
  if (cenario.tipo == TTipoCenario::Rejeitar && !cenario.servico.empty() && CenarioAtivo(pedido.servico->nome, true))
    return resposta(cenario.codigo != 0 ? cenario.codigo : 999, cenario.motivo);
  // The protocol's UF comes from the request's cUF, not from the fields.
  nProt = NovoProtocolo(pedido.cUF);
  // Registered before saving, so a reloaded state already holds the range.
  inutilizadas_.push_back({cnpj, modelo, serie, inicio, fim, ano, nProt, dhRecbto});
  GravarEstado();
  return resposta(102);
}

}  // namespace orvik::simulador
