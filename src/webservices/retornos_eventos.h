// Documents of the event and voiding services: the writers of evento, envEvento and
// inutNFe, the readers of retEnvEvento, retEvento and retInutNFe, and the proof
// documents procEventoNFe and ProcInutNFe. Used by TNFeEnvEvento, TNFeInutilizacao
// and the key consultation (the events of a retConsSitNFe).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/timezone.h"
#include "model/enums.h"
#include "model/nfe_evento.h"
#include "model/persistent.h"
#include "xml/gerador.h"
#include "xml/leitor.h"

namespace orvik {

// The unsigned evento element of one event (versao 1.00, its Id on infEvento) into
// g.ArquivoFormatoXML, dhEvento with the UTC offset of the state cOrgao; true when
// the field writer raised no alert.
bool GerarEventoXML(const TInfEvento& inf, const TTimeZoneConf& fusoHorario, TGerador& g);

// The unsigned inutNFe element (versao "3.10" or "4.00") into g.ArquivoFormatoXML.
bool GerarInutNFeXML(const TInfInut& inf, const std::string& versao, TGerador& g);

// envEvento versao 1.00 with idLote and the signed evento elements as given.
std::string MontarEnvEvento(const std::string& idLote, const std::vector<std::string>& eventosAssinados);

// procEventoNFe versao 1.00: the signed evento and the retEvento, both byte for byte
// (an XML declaration in front of the evento is dropped), with the UTF-8 declaration.
std::string MontarProcEventoNFe(const std::string& eventoAssinado, const std::string& retEvento);

// ProcInutNFe of the version: the signed inutNFe and the retInutNFe, byte for byte.
std::string MontarProcInutNFe(const std::string& inutAssinado, const std::string& retInutNFe,
                              const std::string& versao);

// Reads the infEvento of the retEvento element extracted last at level nivel - 1.
void LerRetEvento(TLeitor& l, int nivel, TRetEventoNFe& r);

// Answer of the event reception.
class TRetEnvEvento : public TPersistent {
 public:
  TLeitor Leitor;
  std::string versao;
  std::string idLote;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::int32_t cOrgao = 0;
  std::int32_t cStat = 0;  // 128: lot processed
  std::string xMotivo;
  std::vector<TRetEventoNFe> retEvento;

  // Reads Leitor.Arquivo; true when the root element was found. Earlier values are reset.
  bool LerXml();
};

// Reads a retInutNFe (the whole answer); true when the root element was found.
bool LerRetInutNFe(const std::string& xml, TRetInutNFe& r);

// Reads the procEventoNFe elements of a consultation answer (the retConsSitNFe extracted
// last at level 1) into eventos; each text declares the NF-e namespace on its root.
void LerEventosDaConsulta(TLeitor& l, TProcEventoNFeCollection& eventos);

// Reads a procEventoNFe document (a proof file) through the parser's canonical form;
// false when its root is not procEventoNFe or it holds no event. Raises EDocumentoXml
// when the text is refused by the parser.
bool LerProcEventoNFe(std::string_view xml, TProcEventoNFeItem& evento);

}  // namespace orvik
