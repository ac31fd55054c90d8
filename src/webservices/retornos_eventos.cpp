// Writers of evento, envEvento and inutNFe, readers of the event and voiding answers
// and of the events of a consultation, and the proof documents built from the texts
// as signed and as received.
#include "webservices/retornos_eventos.h"

#include <algorithm>
#include <exception>

#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "webservices/webservice.h"
#include "xml/documento_xml.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

// Same namespace text as in retornos.cpp; every root element written here declares it.
std::string Namespace() { return std::string(kNFeNamespace); }

TTipoAmbiente LerAmbiente(const TLeitor& l) {
  bool ok = false;
  return CodeToEnum<TTipoAmbiente>(l.rCampoStr("tpAmb"), ok);
}

// One function per group, in the order of the layout.
void GerarDetEvento(const TInfEvento& inf, TGerador& g) {
  const TDetEvento& d = inf.detEvento;
  g.wGrupo(std::string("detEvento versao=\"") + kVersaoEvento + "\"", "HP17");
  // descEvento is the text that kDescEventoNFe maps to tpEvento, not a field of detEvento.
  g.wCampo(tcStr, "HP19", "descEvento", 5, 60, 1, EnumToCode(inf.tpEvento, kDescEventoNFe), "Descrição do Evento");
  // Only these three event types add fields. Any other tpEvento value writes a detEvento holding
  // descEvento alone.
  switch (inf.tpEvento) {
    case TTipoEventoNFe::CartaCorrecao:
      g.wCampo(tcStr, "HP20", "xCorrecao", 15, 1000, 1, d.xCorrecao, "Correção");
      // The conditions of use are the fixed kCondicaoUsoCCe, whatever the data holds.
      g.wCampo(tcStr, "HP20a", "xCondUso", 1, 2000, 1, kCondicaoUsoCCe, "Condições de uso");
      break;
    case TTipoEventoNFe::Cancelamento:
      g.wCampo(tcEsp, "HP20", "nProt", 15, 15, 1, d.nProt, "Protocolo de autorização");
      g.wCampo(tcStr, "HP21", "xJust", 15, 255, 1, d.xJust, "Justificativa");
      break;
    case TTipoEventoNFe::CancelamentoSubstituicao:
      g.wCampo(tcInt, "HP20", "cOrgaoAutor", 2, 2, 1, d.cOrgaoAutor, "Órgão do autor");
      // tpAutor is written as the constant "1" for every substitution cancel.
      g.wCampo(tcStr, "HP20a", "tpAutor", 1, 1, 1, "1", "Tipo do autor");
      g.wCampo(tcStr, "HP20b", "verAplic", 1, 20, 1, d.verAplic, "Versão do aplicativo do autor");
      g.wCampo(tcEsp, "HP20c", "nProt", 15, 15, 1, d.nProt, "Protocolo de autorização");
      g.wCampo(tcStr, "HP20d", "xJust", 15, 255, 1, d.xJust, "Justificativa");
      g.wCampo(tcEsp, "HP20e", "chNFeRef", 44, 44, 1, d.chNFeRef, "Chave da NFC-e substituta");
      break;
  }
  g.wGrupo("/detEvento");
}

void GerarInfEvento(const TInfEvento& inf, const TTimeZoneConf& fusoHorario, TGerador& g) {
  // The offset comes from the state whose code is cOrgao, evaluated at the event's own moment with
  // the given time zone configuration. An organ code that UFCodeToSigla cannot map therefore
  // affects the offset.
  const std::string dhEvento =
      DateTimeToXml(inf.dhEvento) + UTCOffset(UFCodeToSigla(inf.cOrgao), inf.dhEvento, fusoHorario);
  g.wGrupo("infEvento Id=\"" + inf.Id() + "\"", "HP06");
  g.wCampo(tcInt, "HP08", "cOrgao", 2, 2, 1, inf.cOrgao, "Código do órgão de recepção do evento");
  g.wCampo(tcStr, "HP09", "tpAmb", 1, 1, 1, EnumToCode(inf.tpAmb), "Identificação do Ambiente");
  g.wCampoCNPJCPF("HP10", "HP11", inf.CNPJCPF);
  g.wCampo(tcEsp, "HP12", "chNFe", 44, 44, 1, inf.chNFe, "Chave de acesso da NF-e");
  g.wCampo(tcStr, "HP13", "dhEvento", 25, 25, 1, dhEvento, "Data e hora do evento");
  g.wCampo(tcStr, "HP14", "tpEvento", 6, 6, 1, inf.CodigoEvento(), "Tipo do evento");
  g.wCampo(tcInt, "HP15", "nSeqEvento", 1, 2, 1, inf.nSeqEvento, "Sequencial do evento");
  g.wCampo(tcStr, "HP16", "verEvento", 4, 4, 1, kVersaoEvento, "Versão do evento");
  GerarDetEvento(inf, g);
  g.wGrupo("/infEvento");
}

void GerarInfInut(const TInfInut& inf, TGerador& g) {
  g.wGrupo("infInut Id=\"" + inf.Id() + "\"", "DP03");
  g.wCampo(tcStr, "DP05", "tpAmb", 1, 1, 1, EnumToCode(inf.tpAmb), "Identificação do Ambiente");
  g.wCampo(tcStr, "DP06", "xServ", 10, 10, 1, "INUTILIZAR", "Serviço Solicitado");
  g.wCampo(tcInt, "DP07", "cUF", 2, 2, 1, inf.cUF, "Código da UF");
  // ano % 100 keeps the last two digits, so a four-digit and a two-digit year give the same value.
  g.wCampo(tcInt, "DP08", "ano", 2, 2, 1, inf.ano % 100, "Ano");
  g.wCampo(tcStr, "DP09", "CNPJ", 14, 14, 1, inf.CNPJ, "CNPJ do emitente");
  g.wCampo(tcInt, "DP10", "mod", 2, 2, 1, inf.modelo, "Modelo");
  g.wCampo(tcInt, "DP11", "serie", 1, 3, 1, inf.serie, "Série");
  g.wCampo(tcInt, "DP12", "nNFIni", 1, 9, 1, inf.nNFIni, "Número inicial");
  g.wCampo(tcInt, "DP13", "nNFFin", 1, 9, 1, inf.nNFFin, "Número final");
  g.wCampo(tcStr, "DP14", "xJust", 15, 255, 1, inf.xJust, "Justificativa");
  g.wGrupo("/infInut");
}

}  // namespace

bool GerarEventoXML(const TInfEvento& inf, const TTimeZoneConf& fusoHorario, TGerador& g) {
  g.ArquivoFormatoXML.clear();
  g.ListaDeAlertas.clear();
  // The flag is set on the caller's generator and not restored, so later generations with the same
  // TGerador inherit it.
  g.CNPJAlfanumerico = true;
  g.wGrupo("evento xmlns=\"" + Namespace() + "\" versao=\"" + kVersaoEvento + "\"", "HP04");
  GerarInfEvento(inf, fusoHorario, g);
  g.wGrupo("/evento");
  return g.ListaDeAlertas.empty();
}

bool GerarInutNFeXML(const TInfInut& inf, const std::string& versao, TGerador& g) {
  g.ArquivoFormatoXML.clear();
  g.ListaDeAlertas.clear();
  g.wGrupo("inutNFe xmlns=\"" + Namespace() + "\" versao=\"" + versao + "\"", "DP01");
  GerarInfInut(inf, g);
  g.wGrupo("/inutNFe");
  return g.ListaDeAlertas.empty();
}

// Each signed event loses its XML declaration and is added in the given order; idLote is inserted
// as is. An empty list yields an envEvento holding only idLote.
std::string MontarEnvEvento(const std::string& idLote, const std::vector<std::string>& eventosAssinados) {
  std::string xml = "<envEvento xmlns=\"" + Namespace() + "\" versao=\"" + kVersaoEvento + "\"><idLote>" + idLote +
                    "</idLote>";
  for (const std::string& evento : eventosAssinados) xml += RemoveXmlDeclaration(evento);
  return xml + "</envEvento>";
}

// The declaration appears once, at the top. The signed event loses its own, but retEvento is
// appended unchanged, so it must come without a declaration for the result to be well formed.
std::string MontarProcEventoNFe(const std::string& eventoAssinado, const std::string& retEvento) {
  return std::string(kDeclaracaoUTF8) + "<procEventoNFe versao=\"" + kVersaoEvento + "\" xmlns=\"" + Namespace() +
         "\">" + RemoveXmlDeclaration(eventoAssinado) + retEvento + "</procEventoNFe>";
}

// The root is spelled ProcInutNFe, and its versao is the caller's rather than kVersaoEvento.
std::string MontarProcInutNFe(const std::string& inutAssinado, const std::string& retInutNFe,
                              const std::string& versao) {
  return std::string(kDeclaracaoUTF8) + "<ProcInutNFe versao=\"" + versao + "\" xmlns=\"" + Namespace() + "\">" +
         RemoveXmlDeclaration(inutAssinado) + retInutNFe + "</ProcInutNFe>";
}

void LerRetEvento(TLeitor& l, int nivel, TRetEventoNFe& r) {
  // When infEvento is missing, r keeps only what the caller set, such as XMLretEvento, plus its
  // defaults.
  if (l.rExtrai(nivel, "infEvento").empty()) return;
  r.Id = l.rAtributo("Id=", "infEvento");
  r.tpAmb = LerAmbiente(l);
  r.verAplic = l.rCampoStr("verAplic");
  r.cOrgao = l.rCampoInt("cOrgao");
  r.cStat = l.rCampoInt("cStat");
  r.xMotivo = l.rCampoStr("xMotivo");
  r.chNFe = l.rCampoStr("chNFe");
  r.tpEvento = l.rCampoStr("tpEvento");
  r.xEvento = l.rCampoStr("xEvento");
  r.nSeqEvento = l.rCampoInt("nSeqEvento");
  r.CNPJCPFDest = l.rCampoStr("CNPJDest");
  // The addressee's document goes into one field: CNPJDest first, then CPFDest when that is empty.
  if (r.CNPJCPFDest.empty()) r.CNPJCPFDest = l.rCampoStr("CPFDest");
  r.emailDest = l.rCampoStr("emailDest");
  r.dhRegEvento = l.rCampo(tcDatHor, "dhRegEvento").AsDateTime();
  r.nProt = l.rCampoStr("nProt");
}

bool TRetEnvEvento::LerXml() {
  versao.clear();
  idLote.clear();
  tpAmb = taProducao;
  verAplic.clear();
  cOrgao = 0;
  cStat = 0;
  xMotivo.clear();
  retEvento.clear();
  // An exception returns false but keeps the fields and events read up to that point. retEvento
  // was cleared above, so it holds only this answer's events.
  try {
    TLeitor& l = Leitor;
    l.Grupo = l.Arquivo;
    if (l.rExtrai(1, "retEnvEvento").empty()) return false;
    versao = l.rAtributo("versao", "retEnvEvento");
    // The lot's own fields, all required, come before its first retEvento.
    idLote = l.rCampoStr("idLote");
    tpAmb = LerAmbiente(l);
    verAplic = l.rCampoStr("verAplic");
    cOrgao = l.rCampoInt("cOrgao");
    cStat = l.rCampoInt("cStat");
    xMotivo = l.rCampoStr("xMotivo");
    // Each retEvento at level 2 is taken by index from 1 until one is missing. Its infEvento is
    // read one level below, at 3.
    for (int i = 1;; ++i) {
      const std::string& ret = l.rExtrai(2, "retEvento", "", i);
      if (ret.empty()) break;
      TRetEventoNFe& r = retEvento.emplace_back();
      r.XMLretEvento = ret;
      LerRetEvento(l, 3, r);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LerRetInutNFe(const std::string& xml, TRetInutNFe& r) {
  // r is reset first. A retInutNFe without infInut still returns true, with only XMLretInutNFe and
  // versao set.
  r = TRetInutNFe();
  try {
    // A private reader works on a copy of xml, so the caller's text is never renamed or narrowed.
    TLeitor l;
    l.Arquivo = xml;
    l.Grupo = l.Arquivo;
    const std::string& ret = l.rExtrai(1, "retInutNFe");
    if (ret.empty()) return false;
    r.XMLretInutNFe = ret;
    r.versao = l.rAtributo("versao", "retInutNFe");
    if (l.rExtrai(2, "infInut").empty()) return true;
    r.Id = l.rAtributo("Id=", "infInut");
    r.tpAmb = LerAmbiente(l);
    r.verAplic = l.rCampoStr("verAplic");
    r.cStat = l.rCampoInt("cStat");
    r.xMotivo = l.rCampoStr("xMotivo");
    r.cUF = l.rCampoInt("cUF");
    r.ano = l.rCampoInt("ano");
    r.CNPJ = l.rCampoStr("CNPJ");
    r.modelo = l.rCampoInt("mod");
    r.serie = l.rCampoInt("serie");
    r.nNFIni = l.rCampoInt("nNFIni");
    r.nNFFin = l.rCampoInt("nNFFin");
    r.dhRecbto = l.rCampo(tcDatHor, "dhRecbto").AsDateTime();
    r.nProt = l.rCampoStr("nProt");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The evento and retEvento of the procEventoNFe extracted last at level nivel - 1.
void LerProcEvento(TLeitor& l, int nivel, TProcEventoNFeItem& e) {
  // The event fields are read only when both evento and its infEvento are found. The retEvento is
  // looked up separately at the same level, so either half can be filled alone.
  if (!l.rExtrai(nivel, "evento").empty() && !l.rExtrai(nivel + 1, "infEvento").empty()) {
    e.chNFe = l.rCampoStr("chNFe");
    e.CNPJCPF = l.rCampoCNPJCPF("detEvento");
    e.tpAmb = LerAmbiente(l);
    e.tpEvento = l.rCampoStr("tpEvento");
    e.nSeqEvento = l.rCampoInt("nSeqEvento");
    e.dhEvento = l.rCampo(tcDatHor, "dhEvento").AsDateTime();
    e.descEvento = l.rCampoStr("descEvento");
    e.xJust = l.rCampoStr("xJust");
    e.xCorrecao = l.rCampoStr("xCorrecao");
    e.xCondUso = l.rCampoStr("xCondUso");
  }
  const std::string& ret = l.rExtrai(nivel, "retEvento");
  if (ret.empty()) return;
  e.retEvento.XMLretEvento = ret;
  LerRetEvento(l, nivel + 1, e.retEvento);
}

}  // namespace

void LerEventosDaConsulta(TLeitor& l, TProcEventoNFeCollection& eventos) {
  eventos.Clear();
  for (int i = 1;; ++i) {
    const std::string& proc = l.rExtrai(2, "procEventoNFe", "", i);
    if (proc.empty()) break;
    TProcEventoNFeItem& e = eventos.Add();
    // Inside the answer the element inherits the namespace; on its own it declares it
    // (the signed infEvento is in the same namespace either way).
    e.XMLprocEventoNFe = proc;
    // fimDaTag ends the opening tag of procEventoNFe. If " xmlns=" first appears after it, for
    // instance inside the nested evento, or not at all (npos), the opening tag has none, and the
    // namespace is inserted just before its '>'.
    const std::size_t fimDaTag = proc.find('>');
    if (proc.find(" xmlns=") > fimDaTag) e.XMLprocEventoNFe.insert(fimDaTag, " xmlns=\"" + Namespace() + "\"");
    // Level 3 is one below the procEventoNFe just extracted at level 2.
    LerProcEvento(l, 3, e);
  }
}

bool LerProcEventoNFe(std::string_view xml, TProcEventoNFeItem& evento) {
  evento = TProcEventoNFeItem();
  TLeitor l;
  // The canonical form is what gets parsed and stored, so XMLprocEventoNFe holds that form rather
  // than the input text.
  l.Arquivo = FormaCanonica(xml);
  // The root element, after the declaration the canonical form always has.
  const std::size_t raiz = l.Arquivo.find('<', l.Arquivo.rfind("?>", l.Arquivo.find('>')));
  // find('>') ends the declaration, rfind("?>") from there locates its closing, and the first '<'
  // after that is the root. When no '<' follows, raiz is npos; min clamps it to the size, giving
  // an empty view that fails the check below.
  const std::string_view inicio = std::string_view(l.Arquivo).substr(std::min(raiz, l.Arquivo.size()));
  // The two prefixes accept the tag followed by attributes or closed at once, so a longer name
  // that starts with procEventoNFe is rejected.
  if (inicio.substr(0, 15) != "<procEventoNFe " && inicio.substr(0, 15) != "<procEventoNFe>") return false;
  const std::string& proc = l.rExtrai(1, "procEventoNFe");
  if (proc.empty()) return false;
  evento.XMLprocEventoNFe = proc;
  LerProcEvento(l, 2, evento);
  // True only when tpEvento was read, which requires both evento and infEvento to be found and
  // tpEvento to be non-empty.
  return !evento.tpEvento.empty();
}

}  // namespace orvik
