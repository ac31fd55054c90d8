// Assembly of the distributable nfeProc (signed NF-e plus its authorisation
// protocol), used by the authorisation services and for documents on disk.
#include <string_view>

#include "fiscal/states.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "webservices/retornos.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

constexpr std::string_view kMsgArquivoNaoEncontrado = "Arquivo não encontrado";
constexpr std::string_view kMsgProtocoloNaoEncontrado = "Protocolo não encontrado";

// Access key from the Id attribute of infNFe ("NFe" + 44 digits).
std::string ChaveDoDocumento(const std::string& xmlNFe) {
  TLeitor l;
  l.Grupo = xmlNFe;
  std::string id = l.rAtributo("Id=", "infNFe");
  if (id.starts_with("NFe")) id.erase(0, 3);
  return TrimText(id);
}

// Fills the protocol data from the infProt (or infCanc) group in the reader's Grupo.
void LerProtocolo(const TLeitor& l, TProcNFe& p) {
  bool ok = false;
  p.tpAmb = CodeToEnum<TTipoAmbiente>(l.rCampoStr("tpAmb"), ok);
  p.verAplic = l.rCampoStr("verAplic");
  p.chNFe = l.rCampoStr("chNFe");
  p.dhRecbto = l.rCampo(tcDatHor, "dhRecbto").AsDateTime();
  p.nProt = l.rCampoStr("nProt");
  p.digVal = l.rCampoStr("digVal");
  p.cStat = l.rCampoInt("cStat");
  p.xMotivo = l.rCampoStr("xMotivo");
}

}  // namespace

std::string MontarNFeProc(const std::string& XML_NFe, const std::string& XML_prot, const std::string& Versao) {
  const std::size_t inicio = XML_NFe.find("<NFe xmlns");
  if (inicio == std::string::npos) return {};
  const std::size_t fim = XML_NFe.find("</NFe>", inicio);
  if (fim == std::string::npos) return {};
  std::string xml;
  xml.reserve(XML_NFe.size() + XML_prot.size() + 160);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  xml += "<nfeProc versao=\"" + Versao + "\" xmlns=\"" + std::string(kNFeNamespace) + "\">";
  xml.append(XML_NFe, inicio, fim - inicio);
  xml += "</NFe>";
  xml += XML_prot;
  xml += "</nfeProc>";
  return xml;
}

// The protNFe element written from the protocol fields.
std::string TProcNFeXML::GerarProtNFe(const TProcNFe& dados) {
  std::string dhRecbto;
  if (dados.dhRecbto.Value() != 0) {
    dhRecbto = DateTimeToXml(dados.dhRecbto);
    if (TextToFloatDef(dados.Versao, 0) >= 3.095) {
      const int cUF = dados.chNFe.size() >= 2 ? (dados.chNFe[0] - '0') * 10 + (dados.chNFe[1] - '0') : 0;
      dhRecbto += UTCOffset(UFCodeToSigla(cUF), dados.dhRecbto, TimeZoneConf);
    }
  }
  // A protocol number stored with the letters ID (as in the Id attribute) is
  // written as digits in nProt.
  const std::string nProt = dados.nProt.starts_with("ID") ? dados.nProt.substr(2) : dados.nProt;
  const std::string id = nProt.empty() ? std::string() : "ID" + nProt;

  TGerador& g = Gerador;
  g.ArquivoFormatoXML.clear();
  g.wGrupo("protNFe versao=\"" + dados.Versao + "\"", "PR01");
  g.wGrupo(id.empty() ? std::string("infProt") : "infProt Id=\"" + id + "\"", "PR03");
  g.wCampo(tcStr, "PR05", "tpAmb", 1, 1, 1, EnumToCode(dados.tpAmb), "Identificação do Ambiente");
  g.wCampo(tcStr, "PR06", "verAplic", 1, 20, 1, dados.verAplic, "Versão do Aplicativo");
  g.wCampo(tcEsp, "PR07", "chNFe", 44, 44, 1, dados.chNFe, "Chave de acesso da NF-e");
  g.wCampo(tcStr, "PR08", "dhRecbto", 19, 25, 1, dhRecbto, "Data e hora de processamento");
  g.wCampo(tcEsp, "PR09", "nProt", 15, 15, 0, nProt, "Número do Protocolo");
  g.wCampo(tcStr, "PR10", "digVal", 28, 28, 0, dados.digVal, "Digest Value da NF-e");
  g.wCampo(tcInt, "PR11", "cStat", 3, 3, 1, dados.cStat, "Código do status");
  g.wCampo(tcStr, "PR12", "xMotivo", 1, 255, 1, dados.xMotivo, "Descrição do status");
  g.wGrupo("/infProt");
  g.wGrupo("/protNFe");
  std::string xml = std::move(g.ArquivoFormatoXML);
  g.ArquivoFormatoXML.clear();
  return xml;
}

// The protNFe of this document's key in a receipt answer; its fields are stored.
std::string TProcNFeXML::ProtocoloDoRetornoRecibo(const std::string& texto) {
  TLeitor l;
  l.Arquivo = texto;
  for (int i = 1;; ++i) {
    const std::string prot = l.rExtrai(1, "protNFe", "", i);
    if (prot.empty()) return {};
    if (l.rExtrai(2, "infProt").empty() || l.rCampoStr("chNFe") != ProcNFe.chNFe) continue;
    LerProtocolo(l, ProcNFe);
    return prot;
  }
}

// A protNFe rebuilt from the fields of a consultation answer (infProt, or
// infCanc for a cancellation); empty when it holds no protocol of this key.
std::string TProcNFeXML::ProtocoloDoRetornoConsulta(const std::string& texto) {
  TLeitor l;
  l.Arquivo = texto;
  if (l.rExtrai(1, "infProt").empty() && l.rExtrai(1, "infCanc").empty()) return {};
  if (l.rCampoStr("chNFe") != ProcNFe.chNFe) return {};
  LerProtocolo(l, ProcNFe);
  return GerarProtNFe(ProcNFe);
}

bool TProcNFeXML::GerarXML() {
  Gerador.ArquivoFormatoXML.clear();
  Gerador.ListaDeAlertas.clear();
  TProcNFe& p = ProcNFe;

  std::string nfe = p.XML_NFe;
  std::string prot = p.XML_prot;
  if (nfe.empty()) {
    TLeitor arquivo;
    if (p.PathNFe.empty() || !arquivo.CarregarArquivo(p.PathNFe))
      Gerador.wAlerta("XR04", "NFe", "Arquivo da NF-e", kMsgArquivoNaoEncontrado);
    else
      nfe = std::move(arquivo.Arquivo);
  }

  if (prot.empty() && !nfe.empty()) {
    p.chNFe = ChaveDoDocumento(nfe);
    if (p.chNFe.empty()) {
      Gerador.wAlerta("XR01", "chNFe", "Chave de acesso da NF-e", kMsgNenhumValor);
    } else if (!p.PathRetConsReciNFe.empty() || !p.PathRetConsSitNFe.empty()) {
      const bool recibo = !p.PathRetConsReciNFe.empty();
      TLeitor arquivo;
      if (!arquivo.CarregarArquivo(recibo ? p.PathRetConsReciNFe : p.PathRetConsSitNFe)) {
        Gerador.wAlerta("XR06", "protNFe", "Arquivo do protocolo", kMsgArquivoNaoEncontrado);
      } else {
        prot = recibo ? ProtocoloDoRetornoRecibo(arquivo.Arquivo) : ProtocoloDoRetornoConsulta(arquivo.Arquivo);
        if (prot.empty())
          Gerador.wAlerta("XR06", "protNFe", "Protocolo da NF-e " + p.chNFe, kMsgProtocoloNaoEncontrado);
      }
    } else {
      prot = GerarProtNFe(p);
    }
  }

  if (Gerador.ListaDeAlertas.empty()) {
    std::string xml = MontarNFeProc(nfe, prot, p.Versao);
    if (xml.empty())
      Gerador.wAlerta("XR01", "NFe", "NF-e assinada", kMsgNenhumValor);
    else if (prot.empty())
      Gerador.wAlerta("XR06", "protNFe", "Protocolo da NF-e", kMsgNenhumValor);
    else
      Gerador.ArquivoFormatoXML = std::move(xml);
  }
  return Gerador.ListaDeAlertas.empty();
}

}  // namespace orvik
