// The receipt and status requests and the parsers of the lot, receipt and
// synchronous answers of the authorisation services.
#include "webservices/retornos.h"

#include <exception>
#include <string_view>

#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "webservices/retornos_eventos.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

// The success flag of CodeToEnum is not checked, so a missing or unknown tpAmb does not make the
// read fail; the field gets whatever CodeToEnum returns.
TTipoAmbiente LerAmbiente(const TLeitor& l) {
  bool ok = false;
  return CodeToEnum<TTipoAmbiente>(l.rCampoStr("tpAmb"), ok);
}

// Reads infProt of the protNFe element just extracted at level nivel - 1.
void LerInfProt(TLeitor& l, int nivel, TProtNFeCollectionItem& p) {
  // When infProt is absent, the item keeps its default fields and whatever the caller already
  // stored, such as XMLprotNFe.
  if (l.rExtrai(nivel, "infProt").empty()) return;
  p.tpAmb = LerAmbiente(l);
  p.verAplic = l.rCampoStr("verAplic");
  p.chNFe = l.rCampoStr("chNFe");
  p.dhRecbto = l.rCampo(tcDatHor, "dhRecbto").AsDateTime();
  p.nProt = l.rCampoStr("nProt");
  p.digVal = l.rCampoStr("digVal");
  p.cStat = l.rCampoInt("cStat");
  p.xMotivo = l.rCampoStr("xMotivo");
}

// Replaces every occurrence of de (ignoring ASCII case) by para; false when there is none.
bool SubstituirSemCaixa(std::string& texto, std::string_view de, std::string_view para) {
  // Matching runs on a lowercased copy, but the pieces are copied from the original, so text
  // outside the matches keeps its case. This needs AsciiLower to keep the length. Example: texto
  // "<RetEnviNFe>" with de "retEnviNFe" finds position 1; "<" is kept, para is appended, inicio
  // becomes 11, and ">" closes it as "<retConsSitNFe>".
  const std::string baixo = AsciiLower(texto);
  const std::string procurado = AsciiLower(de);
  std::string resultado;
  std::size_t inicio = 0;
  bool achou = false;
  for (std::size_t pos; (pos = baixo.find(procurado, inicio)) != std::string::npos;) {
    resultado.append(texto, inicio, pos - inicio).append(para);
    // The search resumes past the whole match, so overlapping occurrences are not replaced and the
    // same match is never found twice.
    inicio = pos + de.size();
    achou = true;
  }
  // With no match, texto is left exactly as it was.
  if (!achou) return false;
  resultado.append(texto, inicio, std::string::npos);
  texto = std::move(resultado);
  return true;
}

std::string Namespace() { return std::string(kNFeNamespace); }

}  // namespace

bool ProtocoloProcessado(int cStat) {
  switch (cStat) {
    case 100:
    case 110:
    case 150:
    case 301:
    case 302:
    case 303:
      return true;
    default:
      return false;
  }
}

bool TRetConsReciNFe::LerXML() {
  versao.clear();
  tpAmb = taProducao;
  verAplic.clear();
  nRec.clear();
  cStat = 0;
  xMotivo.clear();
  cUF = 0;
  cMsg = 0;
  xMsg.clear();
  ProtNFe.Clear();
  // An exception from the reader ends the read with false; fields read before it keep their
  // values, and so do protocols already added.
  try {
    TLeitor& l = Leitor;
    l.Grupo = l.Arquivo;
    if (l.rExtrai(1, "retConsReciNFe").empty()) return false;
    versao = l.rAtributo("versao", "retConsReciNFe");
    tpAmb = LerAmbiente(l);
    verAplic = l.rCampoStr("verAplic");
    nRec = l.rCampoStr("nRec");
    cStat = l.rCampoInt("cStat");
    xMotivo = l.rCampoStr("xMotivo");
    cUF = l.rCampoInt("cUF");
    cMsg = l.rCampoInt("cMsg");
    xMsg = l.rCampoStr("xMsg");

    if (cStat == 104) {
      // The occurrence index counts from 1, and the loop stops at the first index that yields
      // nothing. Each protNFe therefore becomes one item, in document order.
      for (int i = 1;; ++i) {
        const std::string& prot = l.rExtrai(1, "protNFe", "", i);
        if (prot.empty()) break;
        TProtNFeCollectionItem& p = ProtNFe.Add();
        p.XMLprotNFe = prot;
        // Level 2 is one below the protNFe just extracted at level 1, as LerInfProt expects.
        LerInfProt(l, 2, p);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TretEnvNFe::LerXml() {
  versao.clear();
  tpAmb = taProducao;
  cStat = 0;
  cUF = 0;
  verAplic.clear();
  xMotivo.clear();
  // Assigning a fresh TInfRec resets nRec, dhRecbto and tMed together.
  infRec = TInfRec();
  try {
    TLeitor& l = Leitor;
    l.Grupo = l.Arquivo;
    if (l.rExtrai(1, "retEnviNFe").empty()) return false;
    versao = l.rAtributo("versao", "retEnviNFe");
    tpAmb = LerAmbiente(l);
    verAplic = l.rCampoStr("verAplic");
    cStat = l.rCampoInt("cStat");
    xMotivo = l.rCampoStr("xMotivo");
    cUF = l.rCampoInt("cUF");
    infRec.nRec = l.rCampoStr("nRec");
    infRec.dhRecbto = l.rCampo(tcDatHor, "dhRecbto").AsDateTime();
    infRec.tMed = l.rCampoInt("tMed");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TRetConsSitNFe::LerXML() {
  versao.clear();
  tpAmb = taProducao;
  verAplic.clear();
  nRec.clear();
  cStat = 0;
  xMotivo.clear();
  cUF = 0;
  dhRecbto = DateTime();
  chNFe.clear();
  protNFe.Assign(TProtNFeCollectionItem());
  procEventoNFe.Clear();
  try {
    TLeitor& l = Leitor;
    // The root names are replaced in Leitor.Arquivo itself, in every place they occur, and the
    // text stays renamed after the call. The receipt name is tried only when the lot name is
    // absent.
    if (!SubstituirSemCaixa(l.Arquivo, "retEnviNFe", "retConsSitNFe"))
      SubstituirSemCaixa(l.Arquivo, "retConsReciNFe", "retConsSitNFe");
    l.Grupo = l.Arquivo;
    if (l.rExtrai(1, "retConsSitNFe").empty()) return false;
    versao = l.rAtributo("versao", "retConsSitNFe");
    tpAmb = LerAmbiente(l);
    verAplic = l.rCampoStr("verAplic");
    nRec = l.rCampoStr("nRec");
    cStat = l.rCampoInt("cStat");
    xMotivo = l.rCampoStr("xMotivo");
    cUF = l.rCampoInt("cUF");
    dhRecbto = l.rCampo(tcDatHor, "dhRecbto").AsDateTime();
    chNFe = l.rCampoStr("chNFe");

    // This set is wider than ProtocoloProcessado: it also covers 101, 104, 151 and 155. For other
    // statuses, protNFe keeps the empty item assigned above.
    switch (cStat) {
      case 100: case 101: case 104: case 110: case 150:
      case 151: case 155: case 301: case 302: case 303: {
        // Only the first protNFe at level 2 is read. Level 3 then reaches its infProt.
        const std::string& prot = l.rExtrai(2, "protNFe");
        if (!prot.empty()) {
          protNFe.XMLprotNFe = prot;
          LerInfProt(l, 3, protNFe);
        }
        break;
      }
      default:
        break;
    }
    // Events are read whatever cStat is, including when no protocol was read.
    LerEventosDaConsulta(l, procEventoNFe);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TConsReciNFe::GerarXML() {
  Gerador.ArquivoFormatoXML.clear();
  Gerador.ListaDeAlertas.clear();
  Gerador.wGrupo("consReciNFe xmlns=\"" + Namespace() + "\" versao=\"" + Versao + "\"");
  Gerador.wCampo(tcStr, "BP03", "tpAmb", 1, 1, 1, EnumToCode(tpAmb), "Identificação do Ambiente");
  Gerador.wCampo(tcEsp, "BP04", "nRec", 15, 15, 1, nRec, "Número do Recibo");
  Gerador.wGrupo("/consReciNFe");
  return Gerador.ListaDeAlertas.empty();
}

bool TConsSitNFe::GerarXML() {
  Gerador.ArquivoFormatoXML.clear();
  Gerador.ListaDeAlertas.clear();
  Gerador.wGrupo("consSitNFe xmlns=\"" + Namespace() + "\" versao=\"" + Versao + "\"");
  Gerador.wCampo(tcStr, "EP03", "tpAmb", 1, 1, 1, EnumToCode(tpAmb), "Identificação do Ambiente");
  Gerador.wCampo(tcStr, "EP04", "xServ", 9, 9, 1, "CONSULTAR", "Serviço Solicitado");
  Gerador.wCampo(tcEsp, "EP05", "chNFe", 44, 44, 1, chNFe, "Chave de Acesso da NF-e");
  Gerador.wGrupo("/consSitNFe");
  return Gerador.ListaDeAlertas.empty();
}

bool TConsStatServ::GerarXML() {
  Gerador.ArquivoFormatoXML.clear();
  Gerador.ListaDeAlertas.clear();
  Gerador.wGrupo("consStatServ xmlns=\"" + Namespace() + "\" versao=\"" + Versao + "\"");
  Gerador.wCampo(tcStr, "FP03", "tpAmb", 1, 1, 1, EnumToCode(tpAmb), "Identificação do Ambiente");
  Gerador.wCampo(tcInt, "FP04", "cUF", 2, 2, 1, cUF, "Código da UF");
  // cUF is written even when it is invalid. This explicit alert is what makes GerarXML return
  // false for a code that IsValidUFCode rejects.
  if (!IsValidUFCode(cUF)) Gerador.wAlerta("FP04", "cUF", "Código da UF", kMsgConteudoInvalido);
  Gerador.wCampo(tcStr, "FP05", "xServ", 6, 6, 1, "STATUS", "Serviço Solicitado");
  Gerador.wGrupo("/consStatServ");
  return Gerador.ListaDeAlertas.empty();
}

}  // namespace orvik
