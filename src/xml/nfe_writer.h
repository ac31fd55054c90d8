// TNFeW: writes one NF-e / NFC-e document of the model as the XML of the published
// layout (versions 2.00, 3.00, 3.10 and 4.00) through a TGerador, collecting alerts.
// Used by the engine's document list; the item part lives in nfe_writer_det.cpp.
#pragma once

#include <string>
#include <string_view>

#include "fiscal/timezone.h"
#include "model/nfe.h"
#include "xml/gerador.h"

namespace orvik {

// Namespace of the NF-e schemas.
inline constexpr std::string_view kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

// Options of the writer; the engine keeps these defaults.
struct TNFeWOpcoes {
  bool AjustarTagNro = true;                // "7" -> "007", "12" -> "012"
  bool GerarTagIPIparaNaoTributado = true;  // IPI group also for not-taxed CSTs
  bool GerarTXTSimultaneamente = false;     // flat-text mirror (not built)
  bool NormatizarMunicipios = false;        // municipality names from lookup files
  TTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
  std::string PathArquivoMunicipios;        // folder prefix of "MunIBGE-UF<code>.txt"
  bool ValidarInscricoes = false;           // IE and SUFRAMA checks
  bool ValidarListaServicos = false;        // ISSQN service-list check
};

class TNFeW {
 public:
  // The writer refers to the document; it does not own it.
  explicit TNFeW(TNFe& nfe);

  TGerador Gerador;
  TNFe& NFe;
  TNFeWOpcoes Opcoes;
  // UTC offset of the date-times of layouts 3.00 and later (the machine's by default).
  TTimeZoneConf TimeZoneConf;
  bool Usar_tcDe4 = false;  // version 3.10 or later: four-decimal rates
  std::string Versao;       // "2.00", "3.00", "3.10", "4.00"

  // Rebuilds the key into the model, writes the document into
  // Gerador.ArquivoFormatoXML and returns true when no alert was raised
  // (alerts accumulate across generations). Layouts above 4.00 raise
  // EOrvikNFeException, before anything is written.
  bool GerarXml();

  // Version tests for the groups of every part of the writer.
  double VersaoNumero() const { return NFe.infNFe.Versao(); }
  bool Versao300OuMaior() const { return VersaoNumero() >= 3.00; }
  bool Versao310OuMaior() const { return VersaoNumero() >= 3.10; }
  bool Versao400OuMaior() const { return VersaoNumero() >= 4.00; }
  bool EhNFCe() const { return NFe.Ide.modelo == 65; }
  // An access key field (44 characters, required) with its validity alert: from 4.00
  // on its key characters (letters of an alphanumeric CNPJ kept), before only its digits.
  void wCampoChave(std::string_view ID, std::string_view TAG, const std::string& texto,
                   std::string_view Descricao);

  // Every det group: product, its special groups and the item taxes.
  void GerarDet();

  // Groups of the document, one per layout group, in layout order.
  void GerarInfNFe();
  void GerarIde();
  void GerarRefNFe();
  void GerarRefNF(const TRefNF& nf);
  void GerarRefNFP(const TRefNFP& nfp);
  void GerarRefECF(const TRefECF& ecf);
  void GerarEmit();
  void GerarEnderEmit();
  void GerarAvulsa();
  void GerarDest();
  void GerarEnderDest(std::string& UF);
  void GerarRetirada();
  void GerarEntrega();
  void GerarAutXML();
  void GerarTotal();
  void GerarICMSTot();
  void GerarISSQNtot();
  void GerarRetTrib();
  void GerarTransp();
  void GerarTransporta();
  void GerarRetTransp();
  void GerarVeicTransp();
  void GerarReboque();
  void GerarVol();
  void GerarCobr();
  void GerarFat();
  void GerarDup();
  void GerarPag();
  void GerarPag400();
  void GerarInfIntermed();
  void GerarInfAdic();
  void GerarObsCont();
  void GerarObsFisco();
  void GerarProcRef();
  void GerarExporta();
  void GerarCompra();
  void GerarCana();
  void GerarInfRespTec();
  void GerarInfSolicNFF();
  void GerarAgropecuario();
  void GerarInfPAA();
  void GerarInfNFeSupl();
  void GerarSignature();
  void GerarProtNFe();

  // Address normalisation: a foreign country gives 9999999 / "EXTERIOR" / "EX";
  // with NormatizarMunicipios the name comes from the state's lookup file.
  void AjustarMunicipioUF(int& cMun, std::string& xMun, std::string& UF, int cPais) const;

  // The street number after AdjustStreetNumber with AjustarTagNro.
  std::string Nro(std::string_view nro) const;
  // Date-time with the offset of TimeZoneConf ("2016-05-10T10:00:00-03:00").
  std::string DataHoraComFuso(DateTime value) const;
};

}  // namespace orvik
