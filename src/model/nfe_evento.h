// Events of an issued NF-e (layout 1.00: cancellation, cancellation by substitution,
// correction letter), the voiding of a number range, and the authority's answers to
// both. Written, signed, sent and read by the event and voiding services.
#pragma once

#include <cstdint>
#include <string>

#include "model/conversao.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"

namespace orvik {

// The events the issuer sends.
enum class TTipoEventoNFe { CartaCorrecao, Cancelamento, CancelamentoSubstituicao };

inline constexpr CodePair<TTipoEventoNFe> kTipoEventoNFeCodes[] = {
    {"110110", TTipoEventoNFe::CartaCorrecao},
    {"110111", TTipoEventoNFe::Cancelamento},
    {"110112", TTipoEventoNFe::CancelamentoSubstituicao}};

// descEvento of each event, as its schema fixes it.
inline constexpr CodePair<TTipoEventoNFe> kDescEventoNFe[] = {
    {"Carta de Correcao", TTipoEventoNFe::CartaCorrecao},
    {"Cancelamento", TTipoEventoNFe::Cancelamento},
    {"Cancelamento por substituicao", TTipoEventoNFe::CancelamentoSubstituicao}};

// The conditions of use a correction letter carries (xCondUso), one of the two texts its schema allows.
inline constexpr std::string_view kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento "
    "fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que determinam o valor do "
    "imposto tais como: base de calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou "
    "da prestacao; II - a correcao de dados cadastrais que implique mudanca do remetente ou do "
    "destinatario; III - a data de emissao ou de saida.";

inline constexpr const char* kVersaoEvento = "1.00";

// detEvento: the fields of the kind of event (the others stay empty).
class TDetEvento : public TGroup<TDetEvento> {
 public:
  std::string nProt;      // cancellations: the authorisation protocol
  std::string xJust;      // cancellations, 15-255 characters
  std::string xCorrecao;  // correction letter, 15-1000 characters
  // Cancellation by substitution (NFC-e): the author's state, its application and the substitute.
  std::int32_t cOrgaoAutor = 0;
  std::string verAplic;
  std::string chNFeRef;
};

// infEvento of one event.
class TInfEvento : public TGroup<TInfEvento> {
 public:
  std::int32_t cOrgao = 0;  // the document's state (91: national environment)
  TTipoAmbiente tpAmb = taHomologacao;
  std::string CNPJCPF;  // the author: the issuer
  std::string chNFe;    // 44 characters
  DateTime dhEvento;    // local time of the state; written with its UTC offset
  TTipoEventoNFe tpEvento = TTipoEventoNFe::Cancelamento;
  std::int32_t nSeqEvento = 1;
  TDetEvento detEvento;

  // "ID" + tpEvento + chNFe + nSeqEvento in two digits.
  std::string Id() const;
  std::string CodigoEvento() const { return EnumToCode(tpEvento, kTipoEventoNFeCodes); }
};

// infEvento of the authority's retEvento: the answer to one event, also found in a consultation.
class TRetEventoNFe : public TGroup<TRetEventoNFe> {
 public:
  std::string Id;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::int32_t cOrgao = 0;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::string chNFe;
  std::string tpEvento;  // six digits: any event the authority records
  std::string xEvento;
  std::int32_t nSeqEvento = 0;
  std::string CNPJCPFDest;
  std::string emailDest;
  DateTime dhRegEvento;
  std::string nProt;
  std::string XMLretEvento;  // the retEvento element as received

  // 135 registered and linked, 136 registered without link, 155 cancellation out of time.
  bool Registrado() const { return cStat == 135 || cStat == 136 || cStat == 155; }
};

// One event of a lot: what is sent, the signed text, the answer and its proof.
class TEventoNFe : public TGroup<TEventoNFe, TCollectionItem> {
 public:
  TInfEvento infEvento;
  std::string XMLAssinado;  // the signed evento element, without declaration, as sent
  TRetEventoNFe retEvento;
  std::string XMLProcEvento;      // procEventoNFe: XMLAssinado + XMLretEvento
  std::string ArquivoProcEvento;  // where it was saved ("" when not saved)
};

using TEventoNFeCollection = TOwnedCollection<TEventoNFe>;

// An event of a consultation answer (procEventoNFe inside retConsSitNFe), or of a proof file.
class TProcEventoNFeItem : public TGroup<TProcEventoNFeItem, TCollectionItem> {
 public:
  std::string chNFe;    // of the evento's infEvento
  std::string CNPJCPF;  // the author
  TTipoAmbiente tpAmb = taProducao;
  std::string tpEvento;
  std::int32_t nSeqEvento = 0;
  DateTime dhEvento;
  std::string descEvento;
  std::string xJust;
  std::string xCorrecao;
  std::string xCondUso;
  TRetEventoNFe retEvento;
  std::string XMLprocEventoNFe;  // the procEventoNFe element as received, declaring its namespace
};

using TProcEventoNFeCollection = TOwnedCollection<TProcEventoNFeItem>;

// infInut: a range of numbers of one series voided.
class TInfInut : public TGroup<TInfInut> {
 public:
  TTipoAmbiente tpAmb = taHomologacao;
  std::int32_t cUF = 0;
  std::int32_t ano = 0;  // two digits
  std::string CNPJ;
  std::int32_t modelo = 55;
  std::int32_t serie = 0;
  std::int32_t nNFIni = 0;
  std::int32_t nNFFin = 0;
  std::string xJust;

  // "ID" + cUF + ano + CNPJ + mod + serie (3) + nNFIni (9) + nNFFin (9).
  std::string Id() const;
};

// infInut of the authority's retInutNFe.
class TRetInutNFe : public TGroup<TRetInutNFe> {
 public:
  std::string versao;
  std::string Id;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::int32_t cUF = 0;
  std::int32_t ano = 0;
  std::string CNPJ;
  std::int32_t modelo = 0;
  std::int32_t serie = 0;
  std::int32_t nNFIni = 0;
  std::int32_t nNFFin = 0;
  DateTime dhRecbto;
  std::string nProt;
  std::string XMLretInutNFe;  // the retInutNFe element as received
};

}  // namespace orvik
