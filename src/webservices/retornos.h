// Return documents of the emission flow: the requests consReciNFe, consSitNFe and
// consStatServ, the parsers of retEnviNFe, retConsReciNFe and retConsSitNFe, and the
// assembly of nfeProc. Used by the authorisation, consultation and status services.
#pragma once

#include <cstdint>
#include <string>

#include "fiscal/timezone.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/nfe_evento.h"
#include "model/nfe_proc.h"
#include "model/persistent.h"
#include "xml/gerador.h"
#include "xml/leitor.h"

namespace orvik {

// One authorisation protocol: a protNFe element and its infProt.
class TProtNFeCollectionItem : public TGroup<TProtNFeCollectionItem, TCollectionItem> {
 public:
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::string chNFe;
  DateTime dhRecbto;
  std::string nProt;
  std::string digVal;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::string XMLprotNFe;  // the whole protNFe element as received
};

using TProtNFeCollection = TOwnedCollection<TProtNFeCollectionItem>;

// Protocols whose document is kept as an nfeProc: authorised (100, 150) and
// use denied (110, 301, 302, 303).
bool ProtocoloProcessado(int cStat);

// Answer to a receipt query.
class TRetConsReciNFe : public TPersistent {
 public:
  TLeitor Leitor;
  std::string versao;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::string nRec;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::int32_t cUF = 0;
  std::int32_t cMsg = 0;
  std::string xMsg;
  TProtNFeCollection ProtNFe;

  // Reads Leitor.Arquivo; the protocols only for a processed lot (104). True
  // when the root element was found and read. Fields of an earlier reading are
  // reset first.
  bool LerXML();
};

// Receipt part of a lot answer.
struct TInfRec {
  std::string nRec;
  DateTime dhRecbto;
  std::int32_t tMed = 0;  // average processing time, seconds
};

// Answer to a lot (asynchronous mode).
class TretEnvNFe : public TPersistent {
 public:
  std::string versao;
  TTipoAmbiente tpAmb = taProducao;
  std::int32_t cStat = 0;
  TLeitor Leitor;
  std::int32_t cUF = 0;
  std::string verAplic;
  std::string xMotivo;
  TInfRec infRec;

  bool LerXml();
};

// The answer to a key consultation (retConsSitNFe), also used for the
// synchronous lot answer (a retEnviNFe carrying the protocol of its one document).
class TRetConsSitNFe : public TPersistent {
 public:
  TLeitor Leitor;
  std::string versao;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::string nRec;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::int32_t cUF = 0;
  DateTime dhRecbto;
  std::string chNFe;
  // The first protocol, read when cStat says the document has one.
  TProtNFeCollectionItem protNFe;
  // The document's events (procEventoNFe), in the order of the answer.
  TProcEventoNFeCollection procEventoNFe;

  // Renames the root of Leitor.Arquivo to retConsSitNFe, then reads it.
  bool LerXML();
};

// Receipt query request.
class TConsReciNFe : public TPersistent {
 public:
  TGerador Gerador;
  TTipoAmbiente tpAmb = taProducao;
  std::string nRec;
  std::string Versao;

  // Writes the request into Gerador.ArquivoFormatoXML (alerts of an earlier
  // generation are cleared); true when no alert was raised.
  bool GerarXML();
};

// Key consultation request (consSitNFe: the authority's record of one access key).
class TConsSitNFe : public TPersistent {
 public:
  TGerador Gerador;
  TTipoAmbiente tpAmb = taProducao;
  std::string chNFe;  // 44 digits
  std::string Versao;

  bool GerarXML();
};

// Status service request.
class TConsStatServ : public TPersistent {
 public:
  TGerador Gerador;
  TTipoAmbiente tpAmb = taProducao;
  std::int32_t cUF = 0;
  std::string Versao;

  bool GerarXML();
};

// Builds the nfeProc of a document from its protocol data (TNFe::procNFe):
// from XML_NFe and XML_prot (emission flow) or, for what is missing, from the
// files PathNFe and PathRetConsReciNFe / PathRetConsSitNFe or from the
// protocol fields. The key and the protocol fields read from files are
// stored into the data; the texts read are not.
class TProcNFeXML {
 public:
  explicit TProcNFeXML(TProcNFe& proc) : ProcNFe(proc) {}

  TGerador Gerador;
  TProcNFe& ProcNFe;
  // UTC offset of a dhRecbto written from the fields (the machine's by default).
  TTimeZoneConf TimeZoneConf;

  // Clears the text and the alerts, writes the nfeProc into
  // Gerador.ArquivoFormatoXML; true when no alert was raised (the text is
  // left empty otherwise).
  bool GerarXML();
  const std::string& XML() const { return Gerador.ArquivoFormatoXML; }

 private:
  std::string GerarProtNFe(const TProcNFe& dados);
  std::string ProtocoloDoRetornoRecibo(const std::string& texto);
  std::string ProtocoloDoRetornoConsulta(const std::string& texto);
};

// The nfeProc text from a signed NF-e (anything around its NFe element is
// dropped) and a protNFe element; empty when the NF-e has no NFe element.
std::string MontarNFeProc(const std::string& XML_NFe, const std::string& XML_prot,
                          const std::string& Versao);

}  // namespace orvik
