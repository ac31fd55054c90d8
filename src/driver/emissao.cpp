// The emission run of one sale over its journal entry (build, sign, journal,
// send, poll, recover, write back, print) and its database statements. Used by the start-up.
#include "driver/emissao.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/configuracao.h"
#include "driver/cronometro.h"
#include "driver/diario.h"
#include "driver/dm_orvik.h"
#include "driver/fb_client.h"
#include "driver/mensagens.h"
#include "driver/montar_nfe.h"
#include "driver/substituicao.h"
#include "driver/eventos_banco.h"
#include "engine/notas_fiscais.h"
#include "fiscal/access_key.h"
#include "fiscal/arquivo_seguro.h"
#include "fiscal/text.h"
#include "webservices/nfe_eventos.h"
#include "webservices/nfe_webservices.h"
#include "webservices/retornos.h"

namespace orvik {

// Parses a whole decimal text as an int and raises EArgumentoInvalido otherwise. One optional
// sign, then only digits; "", "+", "-" and "12a" all fail. Because the accumulator stops growing
// once it passes 2147483648, a long digit string cannot overflow the long long. "-2147483648" is
// accepted (magnitude equal to the bound, negative sign) but "2147483648" is refused at the
// positive check.
int ArgumentoInteiro(const std::string& texto) {
  std::size_t i = 0;
  // The sign is skipped here, so the digit loop starts past it and a sign alone leaves no digits
  // and makes the text invalid.
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) ++i;
  bool valido = i < texto.size();
  long long valor = 0;
  for (std::size_t j = i; j < texto.size() && valido; ++j) {
    if (!std::isdigit(static_cast<unsigned char>(texto[j]))) valido = false;
    else valor = valor * 10 + (texto[j] - '0');
    // 2147483648 is kept as the bound so the most negative int still fits; any larger magnitude
    // ends the loop at once.
    if (valor > 2147483648LL) valido = false;
  }
  // Reached only when valido is true, so the text is non-empty and texto[0] can be read.
  if (valido && texto[0] != '-' && valor > 2147483647LL) valido = false;
  if (!valido) throw EArgumentoInvalido("'" + texto + "' is not a valid integer value");
  // The magnitude is already within the int range for its sign, so negating before the narrowing
  // cast cannot overflow.
  return static_cast<int>(texto[0] == '-' ? -valor : valor);
}

// Builds the lot number from the given moment: eight digits, two each for the year mod 100, the
// month, the hour and the second, zero-padded. The 16-byte buffer holds the eight digits and the
// terminator.
std::string NumeroLote(DateTime momento) {
  const DateTimeParts p = momento.Decode();
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d%02d%02d%02d", p.year % 100, p.month, p.hour, p.second);
  return texto;
}

// Stores a document's XML under its infNFe ID through the nfe_xml_iu procedure, stamped with the
// current date and the configured user. It runs on the connection's own transaction handling, not
// inside a caller's transaction.
void GravarXMLBanco(TFbConnection& conexao, const std::string& chave, const std::string& xml,
                    const std::string& usuario) {
  TFbQuery q(conexao);
  q.SetSQL({"execute procedure nfe_xml_iu(:Chave,", "                             :Data,",
            "                             :Usuario,", "                             :Arquivo)"});
  q.ParamByName("Chave").AsString(chave);
  q.ParamByName("Data").AsDate(DateTime::Now());
  q.ParamByName("Usuario").AsString(usuario);
  q.ParamByName("Arquivo").AsString(xml);
  q.ExecSQL();
}

// Writes the emission outcome back onto every movimento row of the sale: key, status, protocol,
// receipt, emission type, lot and the current date as danfe_data.
void AtualizarMovimento(TFbConnection& conexao, const std::string& chave, const std::string& status,
                        const std::string& protocolo, const std::string& recibo, int idCupom,
                        int tipoEmissao, const std::string& lote, TFbTransaction* transacao) {
  // With a transaction the update joins it, so Concluir can commit it together with the journal;
  // without one it runs on the connection alone.
  std::unique_ptr<TFbQuery> consulta =
      transacao ? std::make_unique<TFbQuery>(conexao, *transacao) : std::make_unique<TFbQuery>(conexao);
  TFbQuery& q = *consulta;
  q.SetSQL({"update movimento p set", "p.chave = :pChave,", "p.status_nfe = :pStatus,",
            "p.protocolo_nfe = :pProtocolo,", "p.recibo_nfe = :pRecibo,",
            "p.nfe_tipoemiss = :pTipoEmiss,", "p.num_lote = :pnumlote,", "p.danfe_data = :pData",
            "where p.id_cupom = :pIDPed"});
  q.ParamByName("pChave").AsString(chave);
  q.ParamByName("pStatus").AsString(status);
  q.ParamByName("pProtocolo").AsString(protocolo);
  q.ParamByName("pRecibo").AsString(recibo);
  q.ParamByName("pTipoEmiss").AsInteger(tipoEmissao);
  q.ParamByName("pnumlote").AsString(lote);
  q.ParamByName("pData").AsDate(DateTime::Now());
  q.ParamByName("pIDPed").AsInteger(idCupom);
  q.ExecSQL();
}

namespace {

constexpr const char* kJustificativaSubstituicao = "NFC-e substituída pela NFC-e emitida em contingência offline";
constexpr const char* kJustificativaInutilizacao =
    "Número de NFC-e substituída por outra emitida em contingência offline";

// Which step of Nova was running when an exception arrived; it decides between a configuration
// (database) exit and a document exit.
enum class TEtapa { Assinatura, Banco, Validacao };

constexpr int kChaveDesconhecida = 217;  // the authority has no document of this key
constexpr int kLoteProcessado = 104;
constexpr int kLoteEmProcessamento = 105;

// Each of these codes makes an authorised protocol end as a denied state (kEstadoDenegada,
// kSubstituidaDenegada) and the run as csDenegado.
bool UsoDenegado(int cStat) { return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303; }
// The authority already holds a document of this number (same key: 204/205,
// other key: 539): the original must be recovered, never issued again.
// 108/109: the authorisation service is paralysed; the lot was not received.
bool ServicoParalisado(int cStat) { return cStat == 108 || cStat == 109; }

// Any of these codes sends the run to Recuperar instead of rejecting or re-sending the document.
bool Duplicidade(int cStat) { return cStat == 204 || cStat == 205 || cStat == 539; }

// The layout of a signed document (its infNFe versao), which its nfeProc takes;
// 3.10 when the text has none.
std::string VersaoDoDocumento(const std::string& xml) {
  // The versao attribute is looked for only inside the opening infNFe tag: a match found after its
  // closing '>' belongs to another element and falls back to the default.
  const std::size_t inicio = xml.find("<infNFe ");
  const std::size_t fim = inicio == std::string::npos ? std::string::npos : xml.find('>', inicio);
  if (fim == std::string::npos) return "3.10";
  const std::string marca = "versao=\"";
  const std::size_t v = xml.find(marca, inicio);
  if (v == std::string::npos || v > fim) return "3.10";
  const std::size_t f = xml.find('"', v + marca.size());
  if (f == std::string::npos || f > fim) return "3.10";
  // For an opening tag containing versao="abc", v points at the marker and f at the closing quote,
  // so the result is abc.
  return xml.substr(v + marca.size(), f - v - marca.size());
}

// Text after "[rotulo:" up to "]" in an authority's reason ("" when absent).
std::string CampoDoMotivo(const std::string& motivo, const std::string& rotulo) {
  // For motivo "Duplicidade [chNFe:123]" and rotulo "chNFe", inicio is the '['; adding the label
  // length plus 2 skips "[chNFe:", and the text up to ']' gives "123".
  const auto inicio = motivo.find("[" + rotulo + ":");
  if (inicio == std::string::npos) return "";
  const auto de = inicio + rotulo.size() + 2;
  const auto fim = motivo.find(']', de);
  return fim == std::string::npos ? "" : motivo.substr(de, fim - de);
}

// One run of one sale over its journal entry.
class TEmissaoVenda {
 public:
  // Holds references only: the engine, connection, company data and configuration must outlive the
  // run. All document work goes through the engine's single loaded NotasFiscais list.
  TEmissaoVenda(TDmOrvik& dm, TFbConnection& conexao, const TDadosEmpresa& empresa, const TConfigNFe& config,
                int modeloDocumento, int idVenda)
      : dm_(dm),
        nfe_(dm.OrvikNFe1()),
        conexao_(conexao),
        empresa_(empresa),
        config_(config),
        modeloDocumento_(modeloDocumento),
        idVenda_(idVenda) {}

  TCodigoSaida Executar();

 private:
  // Outcome of a key consultation: Protocolo means an authorised protocol for exactly that key
  // with its protNFe XML; Desconhecida is the unknown-key answer; Falha means no usable answer;
  // Outra is any other reply.
  enum class TConsulta { Protocolo, Desconhecida, Falha, Outra };

  TCodigoSaida Nova();
  TCodigoSaida Retomar(TEntradaDiario e);
  TCodigoSaida Enviar(TEntradaDiario e, bool novoLote);
  // tMed: the lot answer's average time (seconds), 0 when unknown.
  TCodigoSaida ConsultarRecibo(TEntradaDiario e, bool& decidido, std::int32_t tMed = 0);
  TConsulta ConsultarChave(const std::string& chave);
  TCodigoSaida PelaConsulta(TEntradaDiario e, const std::string& contexto);
  TCodigoSaida Recuperar(TEntradaDiario e, const TProtNFeCollectionItem& prot);
  TCodigoSaida Concluir(TEntradaDiario e, const TProtNFeCollectionItem& prot, const std::string& status);
  TCodigoSaida CompletarConcluida(const TEntradaDiario& e);
  TCodigoSaida Incerta(TEntradaDiario e, const std::string& motivo);
  TCodigoSaida Rejeitada(TEntradaDiario e, int cStat, const std::string& motivo);
  bool PodeEmitirOffline(const TEntradaDiario& e) const;
  // gemea: the lot left without an answer; the twin takes the contingency series and
  // the normal document is kept to be settled once the twin is authorised.
  TCodigoSaida EmitirOffline(TEntradaDiario e, const std::string& motivo, bool gemea = false);
  void AcertarSubstituida(const TEntradaDiario& e);
  TCodigoSaida Recusada(const TEntradaDiario& e);
  TCodigoSaida DigestDivergente(const TEntradaDiario& e, const std::string& chave, const std::string& digVal);
  bool AutorizadaSemDiario();
  void CarregarDocumento(const std::string& xml);
  std::string NomeArquivoNFe(const std::string& xml);

  TDmOrvik& dm_;
  TOrvikNFe& nfe_;
  TFbConnection& conexao_;
  const TDadosEmpresa& empresa_;
  const TConfigNFe& config_;
  int modeloDocumento_;
  int idVenda_;
};

// Routes by the journal entry of the sale. A concluded entry is only completed, a refused
// contingency entry only warned about, and any other entry except a rejected one is resumed with
// its stored XML. With no entry, a movimento row already holding a protocol ends the run.
// Otherwise, including after a rejection, a new document is built.
TCodigoSaida TEmissaoVenda::Executar() {
  // modeloDocumento 1 selects model 65; any other value selects 55.
  const int modelo = modeloDocumento_ == 1 ? 65 : 55;
  std::optional<TEntradaDiario> entrada = LerEntrada(conexao_, idVenda_, modelo);
  if (entrada && entrada->Concluida()) return CompletarConcluida(*entrada);
  if (entrada && entrada->Estado == kEstadoRecusada) return Recusada(*entrada);
  if (entrada && entrada->Estado != kEstadoRejeitada) return Retomar(*entrada);
  if (!entrada && AutorizadaSemDiario()) return csSucesso;
  return Nova();
}

// A sale written back before the journal existed is never issued again.
bool TEmissaoVenda::AutorizadaSemDiario() {
  // Only a non-empty protocolo_nfe counts; a row with a key but no protocol is issued again.
  TFbQuery q(conexao_);
  q.SetSQL({"select first 1 p.chave, p.protocolo_nfe from movimento p",
            "where p.id_cupom = :pIDPed and coalesce(p.protocolo_nfe, '') <> ''"});
  q.ParamByName("pIDPed").AsInteger(idVenda_);
  q.Open();
  if (q.Eof()) return false;
  MensagemInformacao("A venda " + std::to_string(idVenda_) + " já foi autorizada: chave " +
                     q.Fields(0).AsString() + ", protocolo " + q.Fields(1).AsString() + ".");
  return true;
}

void TEmissaoVenda::CarregarDocumento(const std::string& xml) {
  TNotasFiscais& notas = nfe_.NotasFiscais();
  // Cleared first so Items(0) is always the document just loaded, which every later Items(0)
  // access relies on.
  notas.Clear();
  notas.LoadFromString(xml);
}

// Loading replaces the engine's current document, so callers must reload the one they need before
// printing or sending it.
std::string TEmissaoVenda::NomeArquivoNFe(const std::string& xml) {
  CarregarDocumento(xml);
  return nfe_.NotasFiscais().Items(0).CalcularNomeArquivoCompleto();
}

// Builds, signs, stores and validates a new document, records it in the journal as prepared and
// only then posts it. Any failure before the journal write returns without sending anything.
TCodigoSaida TEmissaoVenda::Nova() {
  if (!MontarNFe(nfe_, conexao_, idVenda_, modeloDocumento_ == 1, empresa_, config_)) return csDocumento;
  MarcarFase("montagem");
  TEtapa etapa = TEtapa::Assinatura;
  TEntradaDiario e;
  try {
    TNotasFiscais& notas = nfe_.NotasFiscais();
    notas.Assinar();
    MarcarFase("assinatura");
    NotaFiscal& nota = notas.Items(0);
    nota.GravarXML();
    // Set before the database write so that an exception from GravarXMLBanco maps to
    // csConfiguracao and not to a document fault.
    etapa = TEtapa::Banco;
    GravarXMLBanco(conexao_, nota.NFe().infNFe.ID, nota.XMLOriginal(), config_.UsuarioXML);
    MarcarFase("gravacao");
    etapa = TEtapa::Validacao;
    notas.Validar();
    MarcarFase("validacao");

    e.IdCupom = idVenda_;
    e.Modelo = nota.NFe().Ide.modelo == 65 ? 65 : 55;
    e.Chave = nota.NumID();
    e.Serie = nota.NFe().Ide.serie;
    e.Numero = nota.NFe().Ide.nNF;
    e.XML = nota.XMLAssinado();
    e.DhEmi = TextBetween(e.XML, "<dhEmi>", "</dhEmi>");
    e.Digest = DigestDoXML(e.XML);
    e.Lote = NumeroLote(DateTime::Now());
    e.Estado = kEstadoPreparada;
    // The journal holds the document before anything is posted.
    etapa = TEtapa::Banco;
    // Written before Enviar so that an interruption after posting leaves an entry that the next
    // run resumes through Retomar, with the same key and dhEmi, rather than building a second
    // document.
    GravarPreparada(conexao_, e);
    MarcarFase("diario");
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    // Signing, XML writing and validation failures give csDocumento; failures while in the Banco
    // step give csConfiguracao.
    return etapa == TEtapa::Banco ? csConfiguracao : csDocumento;
  }
  return Enviar(e, false);
}

// Resumes an entry that is neither concluded, refused nor rejected: the stored XML is loaded, a
// known receipt is queried first, and when that gives no decision the key consultation settles it.
TCodigoSaida TEmissaoVenda::Retomar(TEntradaDiario e) {
  // The document of the journal, never a new one: same key, same dhEmi.
  try {
    CarregarDocumento(e.XML);
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return csDocumento;
  }
  if (!e.Recibo.empty()) {
    bool decidido = false;
    const TCodigoSaida codigo = ConsultarRecibo(e, decidido);
    if (decidido) return codigo;
  }
  return PelaConsulta(e, "");
}

// Finds out what the authority holds for the key; sends the stored document
// when it holds nothing.
TCodigoSaida TEmissaoVenda::PelaConsulta(TEntradaDiario e, const std::string& contexto) {
  // The answer is read from the consultation service after the call, so r is only meaningful for
  // Protocolo and Outra.
  const TConsulta consulta = ConsultarChave(e.Chave);
  const TRetConsSitNFe& r = nfe_.WebServices().Consulta().RetConsSitNFe();
  switch (consulta) {
    // The consultation's own cStat becomes the status written to movimento.
    case TConsulta::Protocolo: return Concluir(e, r.protNFe, std::to_string(r.cStat));
    // The authority has nothing under this key, so the stored document is posted in a new lot.
    case TConsulta::Desconhecida: return Enviar(e, true);
    case TConsulta::Falha:
      // A contingency document that could not be checked because nothing was sent keeps its
      // offline state and is tried again later; it is not marked uncertain.
      if (e.Estado == kEstadoOffline && nfe_.WebServices().Consulta().NadaEnviado()) {
        MensagemInformacao(nfe_.WebServices().Consulta().Msg() + "\r\nA SEFAZ ainda não pode ser alcançada: a NFC-e " +
                           e.Chave + ", emitida em contingência, continua pendente de autorização.");
        return csComunicacao;
      }
      return Incerta(e, (contexto.empty() ? "" : contexto + "\r\n") + nfe_.WebServices().Consulta().Msg());
    case TConsulta::Outra: break;
  }
  // Any other answer is reported and the journal entry is left as it is.
  MensagemInformacao("NF-e " + e.Chave + ": " + std::to_string(r.cStat) + " - " + r.xMotivo);
  return csRejeicao;
}

TCodigoSaida TEmissaoVenda::Enviar(TEntradaDiario e, bool novoLote) {
  // Posts the loaded document asynchronously and decides from what came back: no bytes sent, no
  // answer, a synchronous protocol, a refusal, or a receipt to query.
  TWebServices& ws = nfe_.WebServices();
  try {
    // Validated again because a resumed document comes from the journal rather than from Nova.
    nfe_.NotasFiscais().Validar();
    MarcarFase("validacao");
    // The new lot number and the prepared state are stored before posting, so the journal always
    // names the lot that is about to leave.
    if (novoLote) {
      // A stored document posted again goes in a lot of its own.
      e.Lote = NumeroLote(DateTime::Now());
      e.Estado = kEstadoPreparada;
      GravarNovoLote(conexao_, e);
    }
  } catch (const EDatabaseError& erro) {
    MensagemInformacao(erro.what());
    return csConfiguracao;
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return csDocumento;
  }

  TNFeRecepcao& lote = ws.Enviar();
  lote.SetLote(e.Lote);
  lote.SetSincrono(false);
  std::string falha;
  bool recebido = false;
  try {
    recebido = lote.Executar();
    // Not received with cStat 0 means no answer came back, which is treated like a transport
    // failure; a non-zero cStat is a real answer handled below.
    if (!recebido && lote.cStat() == 0) falha = lote.Msg();
  } catch (const std::exception& erro) {
    falha = erro.what();
  }
  MarcarFase("envio");
  // A failure with nothing sent proves the lot did not arrive, so falling back to contingency
  // cannot produce two authorised documents.
  if (!falha.empty() && lote.NadaEnviado()) {
    // Not one byte left: the document is not at the authority (nor was it before:
    // this is its first post, or the consultation just said so).
    if (PodeEmitirOffline(e)) return EmitirOffline(e, falha);
    MensagemInformacao(falha + "\r\nA SEFAZ não recebeu a NF-e " + e.Chave + ": nada foi autorizado.");
    return csComunicacao;
  }
  // Some bytes may have left, so only the key consultation can tell whether the authority holds
  // the document.
  if (!falha.empty()) {
    // No answer: whether the lot arrived only the authority can tell.
    const TConsulta consulta = ConsultarChave(e.Chave);
    const TRetConsSitNFe& r = ws.Consulta().RetConsSitNFe();
    if (consulta == TConsulta::Protocolo) return Concluir(e, r.protNFe, std::to_string(r.cStat));
    // When enabled, a contingency twin in the contingency series is issued even though the normal
    // document may have been authorised; AcertarSubstituida later cancels or voids the normal one.
    if (config_.ContingenciaOfflineIncerta && PodeEmitirOffline(e)) return EmitirOffline(e, falha, true);
    if (consulta == TConsulta::Desconhecida) {
      MensagemInformacao(falha + "\r\nA SEFAZ não recebeu a NF-e " + e.Chave + ": nada foi autorizado.");
      return csComunicacao;
    }
    return Incerta(e, falha);
  }
  if (lote.RespostaSincrona()) {
    // Answered at once with the document's protocol: there is no receipt to query.
    const TRetConsSitNFe& r = lote.NFeRetornoSincrono();
    // A protocol for another key does not belong to this sale, so the result is asked for by the
    // key instead.
    if (r.protNFe.cStat > 0 && KeyCharacters(r.protNFe.chNFe) != e.Chave) return PelaConsulta(e, "");
    if (recebido) return Concluir(e, r.protNFe, std::to_string(r.cStat));
    // A duplicate answer means the number is already taken at the authority; the stored document
    // is recovered rather than re-sent.
    if (Duplicidade(r.protNFe.cStat)) return Recuperar(e, r.protNFe);
  }
  // Only the paralysed-service codes trigger contingency; every other refusal becomes a rejection.
  if (!recebido && ServicoParalisado(lote.cStat()) && PodeEmitirOffline(e)) return EmitirOffline(e, lote.Msg());
  if (!recebido) return Rejeitada(e, lote.cStat(), lote.Msg());

  // The receipt is kept in the journal so that an interrupted run can query it in Retomar.
  e.Recibo = lote.Recibo();
  e.Estado = kEstadoEnviada;
  // A failure to store the receipt is reported but does not stop the query, which still finds the
  // result.
  try {
    GravarRecibo(conexao_, e);
  } catch (const std::exception& erro) {
    // The receipt is in the lot's answer file; the key consultation finds the result too.
    MensagemInformacao(erro.what());
  }
  MarcarFase("diario");
  bool decidido = false;
  const TCodigoSaida codigo = ConsultarRecibo(e, decidido, lote.TMed());
  if (decidido) return codigo;
  return PelaConsulta(e, "");
}

// Queries the lot by receipt and sets decidido to false when the answer says nothing about this
// document, leaving the caller to ask by key. The returned code is meaningful only when decidido
// is true.
TCodigoSaida TEmissaoVenda::ConsultarRecibo(TEntradaDiario e, bool& decidido, std::int32_t tMed) {
  // True by default, so every early return through Incerta, Concluir, Recuperar or Rejeitada
  // counts as decided.
  decidido = true;
  TNFeRetRecepcao& retorno = nfe_.WebServices().Retorno();
  retorno.SetRecibo(e.Recibo);
  retorno.SetTempoMedio(tMed);
  std::string falha;
  try {
    retorno.Executar();
  } catch (const std::exception& erro) {
    // Also a processed lot whose nfeProc file could not be saved: its answer counts.
    falha = erro.what();
  }
  const TRetConsReciNFe& r = retorno.NFeRetorno();
  // Any lot status other than processed leaves this document's outcome open.
  if (r.cStat != kLoteProcessado) {
    // A failure, no status at all, or a lot still in processing means the result is unknown, so
    // the entry is marked uncertain.
    if (!falha.empty() || r.cStat == 0 || r.cStat == kLoteEmProcessamento)
      return Incerta(e, !falha.empty() ? falha : retorno.Msg());
    decidido = false;  // the receipt is not known (106 and the like): ask by the key
    return csSucesso;
  }
  // A processed lot may carry several protocols; only the one whose key matches the journal's is
  // used.
  for (int i = 0; i < r.ProtNFe.Count(); ++i) {
    const TProtNFeCollectionItem& prot = r.ProtNFe.Items(i);
    if (KeyCharacters(prot.chNFe) != e.Chave) continue;
    // The lot's cStat, not the document's, is passed as the movimento status.
    if (TOrvikDFe::CstatProcessado(prot.cStat)) return Concluir(e, prot, std::to_string(r.cStat));
    if (Duplicidade(prot.cStat)) return Recuperar(e, prot);
    return Rejeitada(e, prot.cStat, retorno.Msg());
  }
  // The processed lot had no protocol for this key.
  decidido = false;
  return csSucesso;
}

TEmissaoVenda::TConsulta TEmissaoVenda::ConsultarChave(const std::string& chave) {
  // The service object is taken first because its answer is read after Consultar returns.
  TNFeConsulta& consulta = nfe_.WebServices().Consulta();
  try {
    nfe_.Consultar(chave);
  } catch (const std::exception&) {
    return TConsulta::Falha;
  }
  const TRetConsSitNFe& r = consulta.RetConsSitNFe();
  // All three conditions are needed: a protocol without its XML cannot be turned into an nfeProc
  // by Concluir.
  if (TOrvikDFe::CstatProcessado(r.protNFe.cStat) && KeyCharacters(r.protNFe.chNFe) == chave &&
      !r.protNFe.XMLprotNFe.empty())
    return TConsulta::Protocolo;
  if (r.cStat == kChaveDesconhecida) return TConsulta::Desconhecida;
  if (r.cStat == 0) return TConsulta::Falha;
  return TConsulta::Outra;
}

// The authority already holds a document of this number: its protocol is the
// sale's only when it carries the digest of the journal's document.
TCodigoSaida TEmissaoVenda::Recuperar(TEntradaDiario e, const TProtNFeCollectionItem& prot) {
  std::string chave = e.Chave;
  const std::string outra = CampoDoMotivo(prot.xMotivo, "chNFe");
  // For 539 the authority holds another key for this number; that key is taken from the reason
  // text and queried instead of the journal's.
  if (prot.cStat == 539) {
    // Without a readable key in the reason, nothing can be checked, so the entry is marked
    // uncertain and the run ends as divergent.
    if (!IsAccessKeyForm(outra)) {
      MensagemInformacao("A SEFAZ já tem outra NF-e com o número " + std::to_string(e.Numero) +
                         " (chave diferente de " + e.Chave + "): " + prot.xMotivo +
                         "\r\nO documento autorizado não é o XML guardado no diário; a venda não foi gravada.");
      e.Estado = kEstadoIncerta;
      e.CStat = prot.cStat;
      e.XMotivo = prot.xMotivo;
      try {
        GravarEstado(conexao_, e);
      } catch (const std::exception&) {
      }
      return csDigestDivergente;
    }
    chave = outra;
  }
  const TConsulta consulta = ConsultarChave(chave);
  const TRetConsSitNFe& r = nfe_.WebServices().Consulta().RetConsSitNFe();
  if (consulta == TConsulta::Protocolo) {
    // A protocol under a key other than the journal's, or with another digest, is not this
    // document's; for 539 the key always differs unless the reason quoted the journal's own key.
    if (chave != e.Chave || r.protNFe.digVal != e.Digest) return DigestDivergente(e, chave, r.protNFe.digVal);
    return Concluir(e, r.protNFe, std::to_string(r.cStat));
  }
  // The reason shown combines the duplicate answer with the consultation's failure message or its
  // reply.
  return Incerta(e, prot.xMotivo + (consulta == TConsulta::Falha ? "\r\n" + nfe_.WebServices().Consulta().Msg()
                                                                : "\r\n" + r.xMotivo));
}

TCodigoSaida TEmissaoVenda::DigestDivergente(const TEntradaDiario& e, const std::string& chave,
                                             const std::string& digVal) {
  MensagemInformacao("A SEFAZ autorizou a chave " + chave + " com o digVal " + digVal +
                     ", mas o XML guardado no diário da venda " + std::to_string(idVenda_) + " (chave " + e.Chave +
                     ") tem o digVal " + e.Digest +
                     ".\r\nO documento autorizado não é o XML guardado no diário; a venda não foi gravada.");
  // A copy is marked so the caller's entry stays unchanged; a failure to record the uncertain
  // state is ignored because the message already carries the facts.
  TEntradaDiario incerta = e;
  incerta.Estado = kEstadoIncerta;
  incerta.XMotivo = "digVal da SEFAZ " + digVal + " difere do XML guardado";
  try {
    GravarEstado(conexao_, incerta);
  } catch (const std::exception&) {
  }
  return csDigestDivergente;
}

// Marks the entry uncertain with the reason and ends the run; since the state is not Rejeitada,
// the next run resumes the same document instead of building a new one.
TCodigoSaida TEmissaoVenda::Incerta(TEntradaDiario e, const std::string& motivo) {
  e.Estado = kEstadoIncerta;
  e.XMotivo = motivo;
  std::string aviso;
  try {
    // A journal write failure does not hide the uncertain result; its text is appended to the
    // operator's message.
    GravarEstado(conexao_, e);
  } catch (const std::exception& erro) {
    aviso = std::string("\r\n") + erro.what();
  }
  MensagemInformacao(motivo + "\r\nResultado da NF-e " + e.Chave + " desconhecido" +
                     (e.Recibo.empty() ? "" : " (recibo " + e.Recibo + ")") +
                     ". Execute o emissor novamente para concluir a venda " + std::to_string(idVenda_) + "." +
                     aviso);
  return csResultadoIncerto;
}

TCodigoSaida TEmissaoVenda::Rejeitada(TEntradaDiario e, int cStat, const std::string& motivo) {
  // A contingency NFC-e already went to the customer: it is never rebuilt.
  const bool offline = ChaveOffline(e.Chave);
  // A rejected contingency document becomes Recusada, which Executar only warns about; a rejected
  // normal document becomes Rejeitada, which lets the next run build a new one.
  e.Estado = offline ? kEstadoRecusada : kEstadoRejeitada;
  e.CStat = cStat;
  e.XMotivo = motivo;
  if (offline) {
    // Called before the state is stored, so it reports from the values just set on e.
    Recusada(e);
  } else {
    MensagemInformacao(motivo);
  }
  try {
    GravarEstado(conexao_, e);
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
  }
  return csRejeicao;
}

bool TEmissaoVenda::PodeEmitirOffline(const TEntradaDiario& e) const {
  // Only NFC-e (model 65), not already a contingency key, and only when the engine holds a single
  // document, since EmitirOffline edits and prints Items(0).
  return config_.ContingenciaOffline && e.Modelo == 65 && !ChaveOffline(e.Chave) &&
         nfe_.NotasFiscais().Count() == 1;
}

// The sale's NFC-e issued again in offline contingency (tpEmis 9, dhCont, xJust):
// a new key, signed here, the QR code in its offline form; it replaces the normal
// document in the journal (which never reached the authority), movimento gets
// its key with status PENDENTE and its DANFE is printed. Sent by a later run.
TCodigoSaida TEmissaoVenda::EmitirOffline(TEntradaDiario e, const std::string& motivo, bool gemea) {
  TNotasFiscais& notas = nfe_.NotasFiscais();
  NotaFiscal& nota = notas.Items(0);
  // The entry as it was before the edits, used to mark the normal document uncertain if the twin
  // cannot be issued.
  const TEntradaDiario original = e;
  TSubstituida normal;
  // The normal document is copied before its fields are overwritten below.
  if (gemea) {
    normal.IdCupom = idVenda_;
    normal.Modelo = e.Modelo;
    normal.Chave = e.Chave;
    normal.Serie = e.Serie;
    normal.Numero = e.Numero;
    normal.XML = e.XML;
    normal.Digest = e.Digest;
  }
  try {
    TNFe& nfe = nota.NFe();
    // Only the twin changes series; a plain contingency issue keeps the series and number.
    if (gemea) nfe.Ide.serie = config_.SerieContingencia;
    nfe.Ide.tpEmis = teOffLine;
    nfe.Ide.dhCont = DateTime::Now();
    nfe.Ide.xJust = config_.JustificativaContingencia;
    // The signature and QR data of the normal document are cleared so that Assinar produces new
    // ones for the contingency key.
    nfe.signature.Clear();
    nfe.infNFeSupl.qrCode.clear();
    nfe.infNFeSupl.urlChave.clear();
    notas.Assinar();
    nota.GravarXML();
    GravarXMLBanco(conexao_, nota.NFe().infNFe.ID, nota.XMLOriginal(), config_.UsuarioXML);
    notas.Validar();
    e.Chave = nota.NumID();
    e.Serie = nota.NFe().Ide.serie;
    e.XML = nota.XMLAssinado();
    e.DhEmi = TextBetween(e.XML, "<dhEmi>", "</dhEmi>");
    e.Digest = DigestDoXML(e.XML);
    // The contingency document has not been posted, so it has no lot or receipt yet.
    e.Lote.clear();
    e.Recibo.clear();
    e.Estado = kEstadoOffline;
    // The substitution record must exist before the journal points at the twin, so the normal
    // document is never lost if the next write fails.
    if (gemea) {
      // The normal document is kept before the journal points at its twin.
      normal.ChaveContingencia = e.Chave;
      GravarSubstituida(conexao_, normal);
    }
    GravarOffline(conexao_, e);
  } catch (const std::exception& erro) {
    // For a twin the normal lot may have reached the authority, so the sale becomes uncertain
    // rather than a communication failure.
    if (gemea) {
      return Incerta(original, motivo + "\r\nA NFC-e não pôde ser emitida em contingência: " + erro.what());
    }
    MensagemInformacao(motivo + "\r\nA SEFAZ não recebeu a NFC-e e ela não pôde ser emitida em contingência: " +
                       erro.what());
    return csComunicacao;
  }
  try {
    // The emission type 9 and an empty protocol and lot are written with the pending status.
    AtualizarMovimento(conexao_, e.Chave, kStatusPendente, "", "", idVenda_, 9, "");
  } catch (const std::exception& erro) {
    // The journal holds the document: its transmission writes movimento.
    MensagemInformacao(erro.what());
  }
  if (gemea) {
    MensagemInformacao(motivo + "\r\nA SEFAZ não respondeu ao envio da NFC-e " + normal.Chave +
                       ". NFC-e " + e.Chave + " emitida em contingência offline (série " + std::to_string(e.Serie) +
                       "): ela será transmitida pelo emissor na próxima execução. Se a NFC-e " + normal.Chave +
                       " tiver sido autorizada, ela será cancelada por substituição; se não, seu número será "
                       "inutilizado.");
  } else {
    MensagemInformacao(motivo + "\r\nNFC-e " + e.Chave +
                       " emitida em contingência offline: a SEFAZ não pôde ser alcançada. Ela será transmitida "
                       "pelo emissor na próxima execução.");
  }
  // The DANFE is printed only when the engine has a DANFE component; a print failure returns
  // csImpressao even though the document was issued.
  if (nfe_.DANFE() != nullptr) {
    try {
      nota.Imprimir();
    } catch (const std::exception& erro) {
      MensagemInformacao(erro.what());
      return csImpressao;
    }
  }
  return csSucesso;
}

// The normal document of a twin issued after a lost answer, once the twin is
// authorised: authorised too (its nfeProc kept) -> cancelled by substitution;
// unknown to the authority -> its number voided. Anything else waits for the next
// run; the sale itself is already concluded.
void TEmissaoVenda::AcertarSubstituida(const TEntradaDiario& e) {
  // A read failure is reported and the settlement is left for a later run.
  std::optional<TSubstituida> s;
  try {
    s = LerSubstituida(conexao_, idVenda_, e.Modelo);
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return;
  }
  // Nothing to do without a record, when it is already resolved, or when it belongs to another
  // contingency key.
  if (!s || s->Resolvida() || s->ChaveContingencia != e.Chave) return;
  const std::string venda = std::to_string(idVenda_);
  // Stores the reason on the record and warns the operator; a storage failure is ignored so the
  // warning still appears.
  const auto adiar = [&](const std::string& motivo) {
    s->XMotivo = motivo;
    try {
      AtualizarSubstituida(conexao_, *s);
    } catch (const std::exception&) {
    }
    MensagemAviso("ATENÇÃO: a NFC-e normal " + s->Chave + " da venda " + venda + ", substituída pela NFC-e " +
                  e.Chave + " emitida em contingência, ainda não foi acertada: " + motivo +
                  "\r\nO emissor tentará de novo na próxima execução (ou nfe-util pendentes --resolver).");
  };
  try {
    // The normal document is consulted by its own key; a failure or an unexpected reply defers the
    // settlement.
    const TConsulta consulta = ConsultarChave(s->Chave);
    const TRetConsSitNFe& r = nfe_.WebServices().Consulta().RetConsSitNFe();
    if (consulta == TConsulta::Falha) return adiar(nfe_.WebServices().Consulta().Msg());
    if (consulta == TConsulta::Outra) return adiar(std::to_string(r.cStat) + " - " + r.xMotivo);
    GarantirTabelasEventos(conexao_);
    if (consulta == TConsulta::Desconhecida) {
      // It never arrived: its number is voided so that it never can.
      const TResultadoInutilizacao inut =
          InutilizarNumeracao(nfe_.WebServices(), empresa_.CNPJ, s->Modelo, s->Serie, s->Numero, s->Numero,
                              kJustificativaInutilizacao, std::stoi(s->Chave.substr(2, 2)));
      // A refused voiding leaves the record open; only an accepted one is stored as proof.
      if (!inut.Homologada) return adiar("inutilização recusada: " + std::to_string(inut.cStat) + " - " + inut.xMotivo);
      TRegistroInutilizacao faixa;
      faixa.Modelo = s->Modelo;
      faixa.Serie = s->Serie;
      faixa.Inicio = faixa.Fim = s->Numero;
      // Same two key characters as those passed to InutilizarNumeracao above.
      faixa.Ano = std::stoi(s->Chave.substr(2, 2));
      faixa.CStat = inut.cStat;
      faixa.NProt = inut.nProt;
      faixa.ProcInut = inut.XMLProcInut;
      GravarInutilizacao(conexao_, faixa);
      s->Estado = kSubstituidaInutilizada;
      s->CStat = inut.cStat;
      s->NProt = inut.nProt;
      s->XMotivo = inut.xMotivo;
      s->Prova = inut.XMLProcInut;
      AtualizarSubstituida(conexao_, *s);
      MensagemInformacao("A NFC-e normal " + s->Chave + " da venda " + venda +
                         " não chegou à SEFAZ: o número " + std::to_string(s->Numero) + " da série " +
                         std::to_string(s->Serie) + " foi inutilizado (protocolo " + inut.nProt + ").");
      return;
    }
    // Authorised as well: its nfeProc is kept before anything else.
    const TProtNFeCollectionItem& prot = r.protNFe;
    // A protocol whose digest differs from the stored normal XML is not that document; the record
    // is left open for manual checking.
    if (!prot.digVal.empty() && prot.digVal != s->Digest)
      return adiar("a SEFAZ autorizou a chave com o digVal " + prot.digVal + ", diferente do XML guardado (" +
                   s->Digest + "); verifique-a com nfe-util consultar.");
    // Only a pending record needs its nfeProc built; one already marked authorised by an earlier
    // run goes straight to cancellation.
    if (s->Estado == kSubstituidaPendente) {
      s->NFeProc = MontarNFeProc(RemoveXmlDeclaration(s->XML), prot.XMLprotNFe, VersaoDoDocumento(s->XML));
      s->CStat = prot.cStat;
      s->NProt = prot.nProt;
      s->XMotivo = prot.xMotivo;
      s->Estado = UsoDenegado(prot.cStat) ? kSubstituidaDenegada : kSubstituidaAutorizada;
      AtualizarSubstituida(conexao_, *s);
      try {
        // NomeArquivoNFe loads the normal document's nfeProc into the engine, replacing the twin's
        // loaded document.
        GravarArquivoSeguro(NomeArquivoNFe(s->NFeProc), s->NFeProc);
      } catch (const std::exception& erro) {
        MensagemInformacao(std::string("O nfeProc da NFC-e normal está no banco, mas o arquivo não foi gravado: ") +
                           erro.what());
      }
      if (s->Estado == kSubstituidaDenegada) {
        MensagemInformacao("A NFC-e normal " + s->Chave + " da venda " + venda + " teve o uso denegado (" +
                           std::to_string(prot.cStat) + "): nada a cancelar.");
        return;
      }
    }
    // The twin's key is passed as the key that substitutes the normal document.
    const TResultadoEvento ev = CancelarNFCePorSubstituicao(nfe_.WebServices(), s->Chave, s->NProt,
                                                            kJustificativaSubstituicao, e.Chave);
    if (!ev.Registrado)
      return adiar("a NFC-e foi autorizada (protocolo " + s->NProt + ") e o cancelamento por substituição foi "
                   "recusado: " + std::to_string(ev.cStat) + " - " + ev.xMotivo +
                   ". Se o prazo passou, cancele-a com nfe-util cancelar.");
    TRegistroEvento registro;
    registro.Chave = s->Chave;
    registro.TpEvento = "110112";
    // A sequence of 0 in the answer is stored as 1.
    registro.NSeqEvento = ev.nSeqEvento > 0 ? ev.nSeqEvento : 1;
    registro.CStat = ev.cStat;
    registro.NProt = ev.nProt;
    registro.DhRegEvento = TextBetween(ev.XMLProcEvento, "<dhRegEvento>", "</dhRegEvento>");
    registro.Texto = kJustificativaSubstituicao;
    registro.ProcEvento = ev.XMLProcEvento;
    GravarEvento(conexao_, registro);
    s->Estado = kSubstituidaCancelada;
    s->Prova = ev.XMLProcEvento;
    s->XMotivo = ev.xMotivo;
    AtualizarSubstituida(conexao_, *s);
    MensagemInformacao("A NFC-e normal " + s->Chave + " da venda " + venda + " também foi autorizada (protocolo " +
                       s->NProt + "): cancelada por substituição pela NFC-e " + e.Chave + " (protocolo " +
                       ev.nProt + ").");
  } catch (const std::exception& erro) {
    // Any exception from the steps above defers the settlement instead of failing the sale, which
    // is already concluded.
    adiar(erro.what());
  }
}

// Warns that a contingency NFC-e was refused and is neither sent nor rebuilt; when a substitution
// record names this key, the message also points at the normal document.
TCodigoSaida TEmissaoVenda::Recusada(const TEntradaDiario& e) {
  std::string normal;
  try {
    // A failure to read the record only drops that hint.
    if (const auto s = LerSubstituida(conexao_, idVenda_, e.Modelo); s && s->ChaveContingencia == e.Chave)
      normal = "\r\nA NFC-e normal " + s->Chave + " desta venda, enviada antes da contingência, pode ter sido "
               "autorizada: consulte-a com nfe-util consultar " + s->Chave + ".";
  } catch (const std::exception&) {
  }
  MensagemAviso("ATENÇÃO: a NFC-e " + e.Chave + " da venda " + std::to_string(idVenda_) +
                ", emitida em contingência, foi rejeitada pela SEFAZ: " + std::to_string(e.CStat) + " - " +
                e.XMotivo + "\r\nO DANFE já foi entregue ao cliente. A nota fica no diário para o operador; "
                "o emissor não a envia nem a refaz." + normal);
  return csRejeicao;
}

// The protocol of the journal's document: nfeProc file, then journal and
// movimento in one transaction, then the DANFE.
TCodigoSaida TEmissaoVenda::Concluir(TEntradaDiario e, const TProtNFeCollectionItem& prot,
                                     const std::string& status) {
  // A protocol carrying another digest is not the journal's document and is never written back.
  if (!prot.digVal.empty() && prot.digVal != e.Digest) return DigestDivergente(e, e.Chave, prot.digVal);
  MarcarFase("recibo");
  e.NFeProc = MontarNFeProc(RemoveXmlDeclaration(e.XML), prot.XMLprotNFe, VersaoDoDocumento(e.XML));
  // The denied codes end as Denegada; every other processed code ends as Autorizada.
  e.Estado = UsoDenegado(prot.cStat) ? kEstadoDenegada : kEstadoAutorizada;
  e.CStat = prot.cStat;
  e.NProt = prot.nProt;
  e.XMotivo = prot.xMotivo;

  // A failed file write does not stop the database write-back; it only changes the exit code
  // afterwards.
  bool arquivoGravado = true;
  try {
    GravarArquivoSeguro(NomeArquivoNFe(e.NFeProc), e.NFeProc);
  } catch (const std::exception& erro) {
    arquivoGravado = false;
    MensagemAviso(std::string("NF-e autorizada e guardada no banco, mas o arquivo não foi gravado: ") + erro.what());
  }
  try {
    // Journal conclusion and movimento update are committed together, so a failure leaves neither
    // written.
    TFbTransaction transacao(conexao_);
    transacao.Start();
    GravarConclusao(conexao_, transacao, e);
    AtualizarMovimento(conexao_, e.Chave, status, e.NProt, e.Recibo, idVenda_, config_.FormaEmissao, e.Lote,
                       &transacao);
    transacao.Commit();
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return csGravacao;
  }
  MarcarFase("gravacao");
  // The data are committed but the nfeProc file is missing; CompletarConcluida rewrites it on a
  // later run.
  if (!arquivoGravado) return csGravacao;

  // Only an authorised contingency twin settles its normal document; a denied one does not.
  if (ChaveOffline(e.Chave) && e.Estado == kEstadoAutorizada) AcertarSubstituida(e);
  // A contingency NFC-e was printed when it was issued.
  if (nfe_.DANFE() != nullptr && !ChaveOffline(e.Chave)) {
    // Reprints from the nfeProc because NomeArquivoNFe and AcertarSubstituida may have replaced
    // the loaded document.
    try {
      // The DANFE shows the document as authorised (its nfeProc): the same as any later reprint.
      NotaFiscal& nota = nfe_.NotasFiscais().Items(0);
      nota.LerXML(e.NFeProc);
      nota.Imprimir();
      MarcarFase("danfe");
    } catch (const std::exception& erro) {
      MensagemInformacao(erro.what());
      return csImpressao;
    }
  }
  // A denied document still returns csDenegado after a successful print.
  return UsoDenegado(e.CStat) ? csDenegado : csSucesso;
}

// Nothing is rebuilt or sent again: movimento and the nfeProc file are
// completed when missing.
TCodigoSaida TEmissaoVenda::CompletarConcluida(const TEntradaDiario& e) {
  try {
    // NomeArquivoNFe loads the nfeProc so the file name comes from the concluded document.
    const std::string arquivo = NomeArquivoNFe(e.NFeProc);
    std::error_code ec;
    std::string atual;
    if (std::ifstream in{arquivo, std::ios::binary}) atual.assign(std::istreambuf_iterator<char>(in), {});
    // A missing file, or one without a protocol, is replaced by the journal's nfeProc; a complete
    // file is left untouched.
    if (atual.find("<protNFe") == std::string::npos) GravarArquivoSeguro(arquivo, e.NFeProc);

    TFbQuery q(conexao_);
    // Counts movimento rows of the sale whose key or protocol differs from the journal, treating
    // null as different.
    q.SetSQL({"select count(*) from movimento p",
              "where p.id_cupom = :pIDPed and (p.chave is distinct from :pChave or",
              "p.protocolo_nfe is distinct from :pProtocolo)"});
    q.ParamByName("pIDPed").AsInteger(idVenda_);
    q.ParamByName("pChave").AsString(e.Chave);
    q.ParamByName("pProtocolo").AsString(e.NProt);
    q.Open();
    const bool faltaMovimento = q.Fields(0).AsInteger() > 0;
    q.Close();
    // The processed-lot code is written as the status because the original answer's status is not
    // in the entry.
    if (faltaMovimento)
      AtualizarMovimento(conexao_, e.Chave, std::to_string(kLoteProcessado), e.NProt, e.Recibo, idVenda_,
                         config_.FormaEmissao, e.Lote);
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return csGravacao;
  }
  const bool denegada = e.Estado == kEstadoDenegada;
  // A concluded contingency twin retries its normal document's settlement on every run until it is
  // resolved.
  if (ChaveOffline(e.Chave) && !denegada) AcertarSubstituida(e);
  MensagemInformacao("A venda " + std::to_string(idVenda_) + (denegada ? " já teve o uso denegado" : " já foi autorizada") +
                     ": chave " + e.Chave + ", protocolo " + e.NProt + ".");
  return denegada ? csDenegado : csSucesso;
}

// Sends the NFC-e issued offline by earlier runs (not the current sale's: its own
// run finishes it), oldest first, warning of those near or past the deadline.
void TransmitirPendentes(TDmOrvik& dm, TFbConnection& conexao, const TDadosEmpresa& empresa,
                         const TConfigNFe& config, int idVendaAtual) {
  // Sales with a pending contingency NFC-e and their creation moments, plus sales whose twin is
  // concluded but whose normal document is still open.
  std::vector<std::pair<int, DateTime>> pendentes;
  std::vector<int> substituidas;
  try {
    // A sale already in the pending list is left out of the second list, since its own run settles
    // it after authorisation.
    pendentes = PendentesOffline(conexao);
    // Twins authorised whose normal document is still to settle.
    for (const TSubstituida& s : SubstituidasPendentes(conexao))
      if (std::none_of(pendentes.begin(), pendentes.end(), [&](const auto& p) { return p.first == s.IdCupom; }))
        substituidas.push_back(s.IdCupom);
  } catch (const std::exception& erro) {
    MensagemInformacao(erro.what());
    return;
  }
  // Time budget for the whole transmission pass; sales left over wait for the next run.
  constexpr auto kLimite = std::chrono::seconds(20);
  const auto inicio = std::chrono::steady_clock::now();
  const DateTime agora = DateTime::Now();
  const double prazo = config.PrazoContingenciaHoras;
  bool transmitir = true;
  for (const auto& [venda, criada] : pendentes) {
    if (venda == idVendaAtual) continue;
    // DateTime values are in days, so the difference times 24 gives hours; with a 24-hour deadline
    // the near warning starts at 18 hours.
    const double horas = (agora.Value() - criada.Value()) * 24.0;
    if (horas >= prazo) {
      MensagemAviso("ATENÇÃO: a NFC-e emitida em contingência da venda " + std::to_string(venda) +
                    " passou do prazo de transmissão de " + std::to_string(config.PrazoContingenciaHoras) +
                    " horas e ainda não foi autorizada.");
    } else if (horas >= prazo * 0.75) {
      MensagemAviso("ATENÇÃO: a NFC-e emitida em contingência da venda " + std::to_string(venda) +
                    " está perto do prazo de transmissão de " + std::to_string(config.PrazoContingenciaHoras) +
                    " horas e ainda não foi autorizada.");
    }
    // Deadline warnings are still given for every sale after transmission stops.
    if (!transmitir) continue;
    if (std::chrono::steady_clock::now() - inicio > kLimite) {
      MensagemInformacao("As demais NFC-e em contingência serão transmitidas nas próximas execuções.");
      transmitir = false;
      continue;
    }
    // A sale locked by another emitter is skipped instead of being waited for.
    TTravaVenda trava(conexao);
    if (!trava.Obter(venda)) continue;
    MensagemInformacao("Transmitindo a NFC-e emitida em contingência da venda " + std::to_string(venda) + ".");
    // Each pending sale runs as an NFC-e (modeloDocumento 1) through the normal Executar routing.
    TEmissaoVenda emissao(dm, conexao, empresa, config, 1, venda);
    const TCodigoSaida codigo = emissao.Executar();
    // The authority is still out of reach: the rest waits for the next run.
    if (codigo == csComunicacao || codigo == csResultadoIncerto) transmitir = false;
  }
  // Settlements come only after the pending sales, and stop once time runs out or the authority
  // was found out of reach.
  for (const int venda : substituidas) {
    if (!transmitir || venda == idVendaAtual || std::chrono::steady_clock::now() - inicio > kLimite) break;
    TTravaVenda trava(conexao);
    if (!trava.Obter(venda)) continue;
    TEmissaoVenda emissao(dm, conexao, empresa, config, 1, venda);
    emissao.Executar();
  }
}

}  // namespace

// Parses the sale number, ensures the reform columns, sends older contingency NFC-e first, then
// emits this sale under its lock.
TCodigoSaida ProcessarVenda(TDmOrvik& dm, TFbConnection& conexao, const TDadosEmpresa& empresa,
                            const TConfigNFe& config, int modeloDocumento,
                            const std::string& idVendaTexto) {
  // An invalid argument raises before any database work.
  const int idVenda = ArgumentoInteiro(idVendaTexto);
  // The optional reform columns, for the point of sale to fill; a database that
  // refuses them is emitted from without them.
  std::string erroColunas;
  const std::string colunas = GarantirColunasReforma(conexao, erroColunas);
  if (!colunas.empty())
    MensagemInformacao("Colunas da reforma tributária criadas no banco de dados (" + colunas + ").");
  // Only an NFC-e run transmits earlier contingency documents, and the current sale is passed so
  // it is skipped there.
  if (modeloDocumento == 1) TransmitirPendentes(dm, conexao, empresa, config, idVenda);
  // One emitter per sale: a second one for a sale in flight sends nothing.
  TTravaVenda trava(conexao);
  // The lock is tried once; a sale being emitted elsewhere ends the run with csEmAndamento and
  // nothing sent.
  if (!trava.Obter(idVenda)) {
    MensagemInformacao("A venda " + std::to_string(idVenda) +
                       " já está sendo emitida por outro emissor. Nada foi enviado.");
    return csEmAndamento;
  }
  MarcarFase("preparo");
  // The lock object lives until the return, so it is still held while Executar runs.
  TEmissaoVenda emissao(dm, conexao, empresa, config, modeloDocumento, idVenda);
  return emissao.Executar();
}

}  // namespace orvik
