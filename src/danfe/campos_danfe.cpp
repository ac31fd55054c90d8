// Evaluation of DANFE template placeholders: one table of document names and one of
// item names, each giving a typed value that a format turns into display text.
#include "danfe/campos_danfe.h"

#include <functional>

#include "danfe/formatacao.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/nfe_proc.h"

namespace orvik {

std::string NomeImpresso(const std::string& xNome, const std::string& xFant, bool nomeFantasia) {
  return nomeFantasia && !TrimText(xFant).empty() ? xFant : xNome;
}

std::string CodigoImpresso(const std::string& cEAN, const std::string& cProd, bool usaEan) {
  const std::string ean = TrimText(cEAN);
  return usaEan && !ean.empty() ? ean : TrimText(cProd);
}

std::string ChaveDocumento(const TNFe& nfe) {
  std::string chave = KeyCharacters(nfe.infNFe.ID);
  if (chave.size() != 44) chave = KeyCharacters(nfe.procNFe.chNFe);
  return chave;
}

std::string TextoTributosAproximados(Currency vTotTrib, bool separadamente, Currency vTribFed, Currency vTribEst,
                                     Currency vTribMun, const std::string& fonte) {
  const Currency soma = vTribFed + vTribEst + vTribMun;
  std::string texto;
  if (separadamente && soma > Currency()) {
    texto = "Tributos aproximados: Federal R$ " + FormatarValor(vTribFed) + ", Estadual R$ " +
            FormatarValor(vTribEst) + ", Municipal R$ " + FormatarValor(vTribMun);
  } else {
    const Currency total = vTotTrib > Currency() ? vTotTrib : soma;
    if (!(total > Currency())) return {};
    texto = "Valor aproximado dos tributos: R$ " + FormatarValor(total);
  }
  if (!TrimText(fonte).empty()) texto += " - Fonte: " + TrimText(fonte);
  return texto;
}

bool DocumentoDenegado(const TNFe& nfe) { return CStatUsoDenegado(nfe.procNFe.cStat); }

std::string ProtocoloDocumento(const TNFe& nfe, const std::string& protocoloNFe) {
  if (!TrimText(protocoloNFe).empty()) return protocoloNFe;
  if (TrimText(nfe.procNFe.nProt).empty()) return {};
  std::string texto = nfe.procNFe.nProt;
  if (!nfe.procNFe.dhRecbto.IsZero()) texto += " " + FormatarDataHora(nfe.procNFe.dhRecbto);
  return texto;
}

namespace {

// A typed value: the format decides the text; without one the type does.
struct TValor {
  enum Tipo { Texto, Moeda, Real, Data, Inteiro } tipo = Texto;
  std::string texto;
  Currency moeda;
  double real = 0;
  DateTime data;
  long long inteiro = 0;
};

TValor T(std::string s) { return {TValor::Texto, std::move(s), {}, 0, {}, 0}; }
TValor M(Currency c) { return {TValor::Moeda, {}, c, 0, {}, 0}; }
TValor R(double d) { return {TValor::Real, {}, {}, d, {}, 0}; }
TValor D(DateTime d) { return {TValor::Data, {}, {}, 0, d, 0}; }
TValor I(long long i) { return {TValor::Inteiro, {}, {}, 0, {}, i}; }

using FuncaoDocumento = std::function<TValor(const TContextoDANFe&)>;
using FuncaoItem = std::function<TValor(const TContextoDANFe&, const TDetCollectionItem&)>;

template <typename F>
struct TNome {
  const char* nome;
  F funcao;
};

std::string Juntar(std::initializer_list<std::string> partes, const std::string& separador) {
  std::string out;
  for (const std::string& p : partes) {
    const std::string t = TrimText(p);
    if (t.empty()) continue;
    if (!out.empty()) out += separador;
    out += t;
  }
  return out;
}

std::string Endereco(const std::string& xLgr, const std::string& nro, const std::string& xCpl) {
  return Juntar({Juntar({xLgr, nro}, ", "), xCpl}, " - ");
}

std::string CamposLivres(const auto& colecao) {
  std::string out;
  for (const auto& o : colecao) {
    if (!out.empty()) out += "; ";
    out += o.xCampo + ": " + o.xTexto;
  }
  return out;
}

std::string InformacoesComplementares(const TNFe& n, const TDANFeOpcoes& op) {
  std::string out;
  const auto acrescentar = [&out](const std::string& texto) {
    if (TrimText(texto).empty()) return;
    if (!out.empty()) out += "\n";
    out += texto;
  };
  if (!op.ViaConsumidor) {
    acrescentar(TrimText(op.DescricaoViaEstabelec).empty() ? "Via do Estabelecimento" : op.DescricaoViaEstabelec);
  }
  if (n.Ide.tpAmb == taHomologacao) acrescentar("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
  if (n.Ide.tpEmis != teNormal && !TrimText(n.Ide.xJust).empty()) {
    acrescentar("CONTINGÊNCIA: " + FormatarDataHora(n.Ide.dhCont) + " " + n.Ide.xJust);
  }
  acrescentar(n.InfAdic.infCpl);
  acrescentar(CamposLivres(n.InfAdic.obsCont));
  acrescentar(TextoTributosAproximados(n.Total.ICMSTot.vTotTrib, op.TributosSeparadamente, op.vTribFed,
                                       op.vTribEst, op.vTribMun, op.FonteTributos));
  return out;
}

// The approximate tax total of the taxes box: the document's, else the sale's of the settings.
Currency TributosAproximados(const TNFe& n, const TDANFeOpcoes& op) {
  const Currency doDocumento = n.Total.ICMSTot.vTotTrib;
  return doDocumento > Currency() ? doDocumento : op.vTribFed + op.vTribEst + op.vTribMun;
}

// The protocol box of a denied document names the denial instead of an authorisation.
std::string Protocolo(const TNFe& n, const TDANFeOpcoes& op) {
  const std::string protocolo = ProtocoloDocumento(n, op.ProtocoloNFe);
  if (!DocumentoDenegado(n)) return protocolo;
  return protocolo.empty() ? "USO DENEGADO" : "USO DENEGADO - " + protocolo;
}

// Reform totals of a 4.00 document; zero when the group is absent.
Currency ValorIBS(const TNFe& n) {
  const auto& t = n.Total.IBSCBSTot;
  return t && t->gIBS ? t->gIBS->vIBS : Currency();
}

Currency ValorCBS(const TNFe& n) {
  const auto& t = n.Total.IBSCBSTot;
  return t && t->gCBS ? t->gCBS->vCBS : Currency();
}

std::string ResumoCanhoto(const TNFe& n, const TDANFeOpcoes& op) {
  if (!op.ExibirResumoCanhoto) return {};
  if (!TrimText(op.ExibirResumoCanhoto_Texto).empty()) return op.ExibirResumoCanhoto_Texto;
  return "EMISSÃO: " + FormatarData(n.Ide.dEmi) + "   DEST./REM.: " + n.Dest.xNome + "   VALOR TOTAL: R$ " +
         FormatarValor(n.Total.ICMSTot.vNF);
}

// The item discount: its value, or its share of the item value in percent.
TValor DescontoItem(const TDetCollectionItem& d, const TDANFeOpcoes& op) {
  if (!op.ImprimirDescPorc) return M(d.Prod.vDesc);
  return T(FormatarValor(d.Prod.vDesc.ShareInPercent(d.Prod.vProd, 2, Rounding::HalfAwayFromZero)) + "%");
}

std::string ReservadoFisco(const TNFe& n) {
  std::string out = n.InfAdic.infAdFisco;
  const std::string obs = CamposLivres(n.InfAdic.obsFisco);
  if (!obs.empty()) out += (out.empty() ? "" : "\n") + obs;
  return out;
}

std::string CSTItem(const TNFe& n, const TDetCollectionItem& det) {
  const TICMS& icms = det.Imposto.ICMS;
  const std::string origem = EnumToCode(icms.orig);
  if (n.Emit.CRT == crtSimplesNacional && icms.CSOSN != csosnVazio) return origem + EnumToCode(icms.CSOSN);
  return origem + EnumToCode(icms.CST);
}

Currency SomaVolumes(const TNFe& n, Currency TVolCollectionItem::*campo) {
  Currency soma;
  for (const auto& v : n.Transp.Vol) soma += v.*campo;
  return soma;
}

std::string PrimeiroVolume(const TNFe& n, std::string TVolCollectionItem::*campo) {
  return n.Transp.Vol.Count() > 0 ? n.Transp.Vol.Items(0).*campo : std::string();
}

#define DOC(nome, expr) TNome<FuncaoDocumento>{nome, [](const TContextoDANFe& c) { const TNFe& n = c.NFe; (void)n; return expr; }}
#define ITEM(nome, expr) \
  TNome<FuncaoItem>{nome, [](const TContextoDANFe& c, const TDetCollectionItem& d) { (void)c; return expr; }}

const std::vector<TNome<FuncaoDocumento>>& TabelaDocumento() {
  static const std::vector<TNome<FuncaoDocumento>> tabela = {
      DOC("ChaveAcesso", T(ChaveDocumento(n))),
      DOC("Protocolo", T(Protocolo(n, c.Opcoes))),
      DOC("RotuloProtocolo", T(DocumentoDenegado(n) ? "PROTOCOLO DE DENEGAÇÃO DE USO" : "PROTOCOLO DE AUTORIZAÇÃO DE USO")),
      DOC("ResumoCanhoto", T(ResumoCanhoto(n, c.Opcoes))),
      DOC("Folha", I(c.Folha)),
      DOC("Folhas", I(c.Folhas)),
      DOC("Ide.natOp", T(n.Ide.natOp)),
      DOC("Ide.modelo", I(n.Ide.modelo)),
      DOC("Ide.serie", I(n.Ide.serie)),
      DOC("Ide.nNF", I(n.Ide.nNF)),
      DOC("Ide.dEmi", D(n.Ide.dEmi)),
      DOC("Ide.dSaiEnt", D(n.Ide.dSaiEnt)),
      DOC("Ide.hSaiEnt", D(n.Ide.hSaiEnt)),
      DOC("Ide.HoraSaiEnt", T(!n.Ide.hSaiEnt.IsZero() ? FormatarHora(n.Ide.hSaiEnt) : FormatarHora(n.Ide.dSaiEnt))),
      DOC("Ide.tpNF", T(EnumToCode(n.Ide.tpNF))),
      DOC("Ide.tpAmb", T(EnumToCode(n.Ide.tpAmb))),
      DOC("Ide.tpEmis", T(EnumToCode(n.Ide.tpEmis))),
      DOC("Ide.dhCont", D(n.Ide.dhCont)),
      DOC("Ide.xJust", T(n.Ide.xJust)),
      DOC("Emit.Nome", T(NomeImpresso(n.Emit.xNome, n.Emit.xFant, c.Opcoes.ImprimeNomeFantasia))),
      DOC("Emit.xNome", T(n.Emit.xNome)),
      DOC("Emit.xFant", T(n.Emit.xFant)),
      DOC("Emit.CNPJCPF", T(n.Emit.CNPJCPF)),
      DOC("Emit.IE", T(n.Emit.IE)),
      DOC("Emit.IEST", T(n.Emit.IEST)),
      DOC("Emit.IM", T(n.Emit.IM)),
      DOC("Emit.CNAE", T(n.Emit.CNAE)),
      DOC("Emit.Endereco", T(Endereco(n.Emit.EnderEmit.xLgr, n.Emit.EnderEmit.nro, n.Emit.EnderEmit.xCpl))),
      DOC("Emit.EnderEmit.xBairro", T(n.Emit.EnderEmit.xBairro)),
      DOC("Emit.EnderEmit.xMun", T(n.Emit.EnderEmit.xMun)),
      DOC("Emit.EnderEmit.UF", T(n.Emit.EnderEmit.UF)),
      DOC("Emit.EnderEmit.CEP", I(n.Emit.EnderEmit.CEP)),
      DOC("Emit.EnderEmit.fone", T(TrimText(n.Emit.EnderEmit.fone).empty() ? c.Opcoes.Fax : n.Emit.EnderEmit.fone)),
      DOC("Dest.xNome", T(n.Dest.xNome)),
      DOC("Dest.CNPJCPF", T(TrimText(n.Dest.CNPJCPF).empty() ? n.Dest.idEstrangeiro : n.Dest.CNPJCPF)),
      DOC("Dest.IE", T(n.Dest.IE)),
      DOC("Dest.ISUF", T(n.Dest.ISUF)),
      DOC("Dest.Email", T(n.Dest.Email)),
      DOC("Dest.Endereco", T(Endereco(n.Dest.EnderDest.xLgr, n.Dest.EnderDest.nro, n.Dest.EnderDest.xCpl))),
      DOC("Dest.EnderDest.xBairro", T(n.Dest.EnderDest.xBairro)),
      DOC("Dest.EnderDest.xMun", T(n.Dest.EnderDest.xMun)),
      DOC("Dest.EnderDest.UF", T(n.Dest.EnderDest.UF)),
      DOC("Dest.EnderDest.CEP", I(n.Dest.EnderDest.CEP)),
      DOC("Dest.EnderDest.fone", T(n.Dest.EnderDest.fone)),
      DOC("Cobr.Fat.nFat", T(n.Cobr.Fat.nFat)),
      DOC("Cobr.Fat.vOrig", M(n.Cobr.Fat.vOrig)),
      DOC("Cobr.Fat.vDesc", M(n.Cobr.Fat.vDesc)),
      DOC("Cobr.Fat.vLiq", M(n.Cobr.Fat.vLiq)),
      DOC("Total.ICMSTot.vBC", M(n.Total.ICMSTot.vBC)),
      DOC("Total.ICMSTot.vICMS", M(n.Total.ICMSTot.vICMS)),
      DOC("Total.ICMSTot.vICMSDeson", M(n.Total.ICMSTot.vICMSDeson)),
      DOC("Total.ICMSTot.vFCPUFDest", M(n.Total.ICMSTot.vFCPUFDest)),
      DOC("Total.ICMSTot.vICMSUFDest", M(n.Total.ICMSTot.vICMSUFDest)),
      DOC("Total.ICMSTot.vICMSUFRemet", M(n.Total.ICMSTot.vICMSUFRemet)),
      DOC("Total.ICMSTot.vFCP", M(n.Total.ICMSTot.vFCP)),
      DOC("Total.ICMSTot.vBCST", M(n.Total.ICMSTot.vBCST)),
      DOC("Total.ICMSTot.vST", M(n.Total.ICMSTot.vST)),
      DOC("Total.ICMSTot.vFCPST", M(n.Total.ICMSTot.vFCPST)),
      DOC("Total.ICMSTot.vFCPSTRet", M(n.Total.ICMSTot.vFCPSTRet)),
      DOC("Total.ICMSTot.vProd", M(n.Total.ICMSTot.vProd)),
      DOC("Total.ICMSTot.vFrete", M(n.Total.ICMSTot.vFrete)),
      DOC("Total.ICMSTot.vSeg", M(n.Total.ICMSTot.vSeg)),
      DOC("Total.ICMSTot.vDesc", M(n.Total.ICMSTot.vDesc)),
      DOC("Total.ICMSTot.vII", M(n.Total.ICMSTot.vII)),
      DOC("Total.ICMSTot.vIPI", M(n.Total.ICMSTot.vIPI)),
      DOC("Total.ICMSTot.vIPIDevol", M(n.Total.ICMSTot.vIPIDevol)),
      DOC("Total.ICMSTot.vPIS", M(n.Total.ICMSTot.vPIS)),
      DOC("Total.ICMSTot.vCOFINS", M(n.Total.ICMSTot.vCOFINS)),
      DOC("Total.ICMSTot.vOutro", M(n.Total.ICMSTot.vOutro)),
      DOC("Total.ICMSTot.vNF", M(n.Total.ICMSTot.vNF)),
      DOC("Total.ICMSTot.vTotTrib", M(n.Total.ICMSTot.vTotTrib)),
      DOC("TributosAproximados", M(TributosAproximados(n, c.Opcoes))),
      DOC("Leiaute400", I(n.infNFe.Versao() >= 4.00 ? 1 : 0)),
      DOC("Total.IBSCBSTot.vBCIBSCBS", M(n.Total.IBSCBSTot ? n.Total.IBSCBSTot->vBCIBSCBS : Currency())),
      DOC("Total.IBSCBSTot.vIBS", M(ValorIBS(n))),
      DOC("Total.IBSCBSTot.vCBS", M(ValorCBS(n))),
      DOC("Total.ISTot.vIS", M(n.Total.ISTot ? n.Total.ISTot->vIS : Currency())),
      DOC("Total.vNFTot", M(n.Total.vNFTot.value_or(Currency()))),
      DOC("Total.ISSQNtot.vServ", M(n.Total.ISSQNtot.vServ)),
      DOC("Total.ISSQNtot.vBC", M(n.Total.ISSQNtot.vBC)),
      DOC("Total.ISSQNtot.vISS", M(n.Total.ISSQNtot.vISS)),
      DOC("Transp.modFrete", T(FreteDescricao(n.Transp.modFrete))),
      DOC("Transp.Transporta.xNome", T(n.Transp.Transporta.xNome)),
      DOC("Transp.Transporta.CNPJCPF", T(n.Transp.Transporta.CNPJCPF)),
      DOC("Transp.Transporta.IE", T(n.Transp.Transporta.IE)),
      DOC("Transp.Transporta.xEnder", T(n.Transp.Transporta.xEnder)),
      DOC("Transp.Transporta.xMun", T(n.Transp.Transporta.xMun)),
      DOC("Transp.Transporta.UF", T(n.Transp.Transporta.UF)),
      DOC("Transp.veicTransp.placa", T(n.Transp.veicTransp.placa)),
      DOC("Transp.veicTransp.UF", T(n.Transp.veicTransp.UF)),
      DOC("Transp.veicTransp.RNTC", T(n.Transp.veicTransp.RNTC)),
      DOC("Transp.Vol.qVol", I([&n] { long long s = 0; for (const auto& v : n.Transp.Vol) s += v.qVol; return s; }())),
      DOC("Transp.Vol.esp", T(PrimeiroVolume(n, &TVolCollectionItem::esp))),
      DOC("Transp.Vol.marca", T(PrimeiroVolume(n, &TVolCollectionItem::marca))),
      DOC("Transp.Vol.nVol", T(PrimeiroVolume(n, &TVolCollectionItem::nVol))),
      DOC("Transp.Vol.pesoB", M(SomaVolumes(n, &TVolCollectionItem::pesoB))),
      DOC("Transp.Vol.pesoL", M(SomaVolumes(n, &TVolCollectionItem::pesoL))),
      DOC("InfAdic.infCpl", T(n.InfAdic.infCpl)),
      DOC("InfAdic.infAdFisco", T(n.InfAdic.infAdFisco)),
      DOC("InformacoesComplementares", T(InformacoesComplementares(n, c.Opcoes))),
      DOC("ReservadoFisco", T(ReservadoFisco(n))),
      DOC("Opcoes.Sistema", T(c.Opcoes.Sistema)),
      DOC("Opcoes.Usuario", T(c.Opcoes.Usuario)),
      DOC("Opcoes.Site", T(c.Opcoes.Site)),
      DOC("Opcoes.Email", T(c.Opcoes.Email)),
      DOC("Opcoes.ExibeCampoFatura", I(c.Opcoes.ExibeCampoFatura ? 1 : 0)),
  };
  return tabela;
}

const std::vector<TNome<FuncaoItem>>& TabelaItem() {
  static const std::vector<TNome<FuncaoItem>> tabela = {
      ITEM("Codigo", T(CodigoImpresso(d.Prod.cEAN, d.Prod.cProd, c.Opcoes.UsaCodigoEanImpressao))),
      ITEM("Prod.nItem", I(d.Prod.nItem)),
      ITEM("Prod.cProd", T(d.Prod.cProd)),
      ITEM("Prod.cEAN", T(d.Prod.cEAN)),
      ITEM("Prod.xProd", T(d.Prod.xProd)),
      ITEM("Prod.NCM", T(d.Prod.NCM)),
      ITEM("Prod.CEST", T(d.Prod.CEST)),
      ITEM("Prod.CFOP", T(d.Prod.CFOP)),
      ITEM("Prod.uCom", T(d.Prod.uCom)),
      ITEM("Prod.qCom", M(d.Prod.qCom)),
      ITEM("Prod.vUnCom", R(d.Prod.vUnCom)),
      ITEM("Prod.vProd", M(d.Prod.vProd)),
      ITEM("Prod.vDesc", M(d.Prod.vDesc)),
      ITEM("DescontoItem", DescontoItem(d, c.Opcoes)),
      ITEM("TotalItem", M(c.Opcoes.ImprimirTotalLiquido ? d.Prod.vProd - d.Prod.vDesc : d.Prod.vProd)),
      ITEM("Prod.uTrib", T(d.Prod.uTrib)),
      ITEM("Prod.qTrib", M(d.Prod.qTrib)),
      ITEM("Prod.vUnTrib", R(d.Prod.vUnTrib)),
      ITEM("CST", T(CSTItem(c.NFe, d))),
      ITEM("Imposto.ICMS.vBC", M(d.Imposto.ICMS.vBC)),
      ITEM("Imposto.ICMS.pICMS", M(d.Imposto.ICMS.pICMS)),
      ITEM("Imposto.ICMS.vICMS", M(d.Imposto.ICMS.vICMS)),
      ITEM("Imposto.ICMS.vBCST", M(d.Imposto.ICMS.vBCST)),
      ITEM("Imposto.ICMS.vICMSST", M(d.Imposto.ICMS.vICMSST)),
      ITEM("Imposto.IPI.vIPI", M(d.Imposto.IPI.vIPI)),
      ITEM("Imposto.IPI.pIPI", M(d.Imposto.IPI.pIPI)),
      ITEM("Imposto.vTotTrib", M(d.Imposto.vTotTrib)),
      ITEM("infAdProd", T(d.infAdProd)),
  };
  return tabela;
}

#undef DOC
#undef ITEM

template <typename F>
const F* Procurar(const std::vector<TNome<F>>& tabela, std::string_view nome) {
  for (const auto& n : tabela) {
    if (nome == n.nome) return &n.funcao;
  }
  return nullptr;
}

constexpr std::string_view kFormatos[] = {"",     "texto", "valor",   "valor3",  "valor4",   "aliquota", "quantidade",
                                          "unitario", "inteiro", "data", "hora", "datahora", "numero", "serie",
                                          "cnpjcpf", "cep", "fone", "chave", "peso"};

bool FormatoValido(std::string_view f) {
  for (std::string_view k : kFormatos) {
    if (k == f) return true;
  }
  return false;
}

std::string Formatar(const TValor& v, std::string_view formato, const TCasasDANFe& casas) {
  const auto comoReal = [&v]() -> double {
    switch (v.tipo) {
      case TValor::Moeda: return v.moeda.ToDouble();
      case TValor::Real: return v.real;
      case TValor::Inteiro: return static_cast<double>(v.inteiro);
      default: return TextToFloatDef(v.texto, 0);
    }
  };
  const auto comoTexto = [&v, &casas]() -> std::string {
    switch (v.tipo) {
      case TValor::Texto: return v.texto;
      case TValor::Moeda: return FormatarValor(v.moeda);
      case TValor::Real: return FormatarValorUnitario(v.real, casas);
      case TValor::Data: return FormatarData(v.data);
      case TValor::Inteiro: return std::to_string(v.inteiro);
    }
    return {};
  };
  if (formato.empty() || formato == "texto") return comoTexto();
  if (formato == "valor") return v.tipo == TValor::Moeda ? FormatarValor(v.moeda) : FormatarNumero(comoReal(), 2);
  if (formato == "valor3" || formato == "peso") {
    return v.tipo == TValor::Moeda ? FormatarValor(v.moeda, 3) : FormatarNumero(comoReal(), 3);
  }
  if (formato == "valor4") return v.tipo == TValor::Moeda ? FormatarValor(v.moeda, 4) : FormatarNumero(comoReal(), 4);
  if (formato == "aliquota") return v.tipo == TValor::Moeda ? FormatarValor(v.moeda) : FormatarNumero(comoReal(), 2);
  if (formato == "quantidade") return FormatarQuantidade(comoReal(), casas, true);
  if (formato == "unitario") return FormatarValorUnitario(comoReal(), casas);
  if (formato == "inteiro") return FloatToXmlText(comoReal(), '.', "0");
  if (formato == "data") return v.tipo == TValor::Data ? FormatarData(v.data) : comoTexto();
  if (formato == "hora") return v.tipo == TValor::Data ? FormatarHora(v.data) : comoTexto();
  if (formato == "datahora") return v.tipo == TValor::Data ? FormatarDataHora(v.data) : comoTexto();
  if (formato == "numero") return v.tipo == TValor::Inteiro ? FormatDocumentNumber(v.inteiro) : FormatDocumentNumber(comoTexto());
  if (formato == "serie") return v.tipo == TValor::Inteiro ? ZeroPaddedInt(v.inteiro, 3) : comoTexto();
  if (formato == "cnpjcpf") return FormatarCNPJCPF(comoTexto());
  if (formato == "cep") return v.tipo == TValor::Inteiro ? FormatarCEP(static_cast<int>(v.inteiro)) : comoTexto();
  if (formato == "fone") return FormatarFone(comoTexto());
  if (formato == "chave") return FormatAccessKey(comoTexto());
  return comoTexto();
}

// Splits "{Nome:formato}" placeholders; calls emit for literal text and found(nome, formato).
template <typename Literal, typename Marcador>
bool Percorrer(std::string_view conteudo, Literal literal, Marcador marcador, std::string& erro) {
  std::size_t pos = 0;
  while (pos < conteudo.size()) {
    const auto abre = conteudo.find('{', pos);
    if (abre == std::string_view::npos) {
      literal(conteudo.substr(pos));
      break;
    }
    literal(conteudo.substr(pos, abre - pos));
    const auto fecha = conteudo.find('}', abre);
    if (fecha == std::string_view::npos) {
      erro = "chave \"{\" sem \"}\"";
      return false;
    }
    std::string_view dentro = conteudo.substr(abre + 1, fecha - abre - 1);
    std::string_view formato;
    if (const auto dp = dentro.find(':'); dp != std::string_view::npos) {
      formato = dentro.substr(dp + 1);
      dentro = dentro.substr(0, dp);
    }
    if (!marcador(dentro, formato, erro)) return false;
    pos = fecha + 1;
  }
  return true;
}

}  // namespace

std::string DetalheItem(const TDetCollectionItem& det, const TDANFeOpcoes& opcoes) {
  std::vector<std::string> linhas;
  if (!TrimText(det.infAdProd).empty()) linhas.push_back(det.infAdProd);
  if (opcoes.ImprimirDetalhamentoEspecifico) {
    const TProd& p = det.Prod;
    for (const TmedCollectionItem& m : p.med) {
      linhas.push_back("LOTE: " + m.nLote + " QTD: " + FormatarValor(m.qLote, 3) + " FAB: " + FormatarData(m.dFab) +
                       " VAL: " + FormatarData(m.dVal) + " PMC: R$ " + FormatarValor(m.vPMC));
    }
    for (const TarmaCollectionItem& a : p.arma) {
      linhas.push_back("ARMA: " + a.descr + " SÉRIE: " + a.nSerie + " CANO: " + a.nCano);
    }
    if (!TrimText(p.veicProd.chassi).empty()) {
      const TveicProd& v = p.veicProd;
      linhas.push_back("CHASSI: " + v.chassi + " COR: " + v.xCor + " MOTOR: " + v.nMotor + " ANO: " +
                       std::to_string(v.anoFab) + "/" + std::to_string(v.anoMod));
    }
    if (p.comb.cProdANP != 0) {
      linhas.push_back("ANP: " + std::to_string(p.comb.cProdANP) +
                       (TrimText(p.comb.UFcons).empty() ? std::string() : " UF CONSUMO: " + p.comb.UFcons));
    }
  }
  std::string texto;
  for (const std::string& l : linhas) texto += (texto.empty() ? "" : "\n") + l;
  return texto;
}

bool ValidarConteudo(std::string_view conteudo, bool item, std::string& erro) {
  return Percorrer(
      conteudo, [](std::string_view) {},
      [item](std::string_view nome, std::string_view formato, std::string& e) {
        const bool conhecido = Procurar(TabelaDocumento(), nome) != nullptr ||
                               (item && Procurar(TabelaItem(), nome) != nullptr);
        if (!conhecido) {
          e = "campo desconhecido \"" + std::string(nome) + "\"";
          return false;
        }
        if (!FormatoValido(formato)) {
          e = "formato desconhecido \"" + std::string(formato) + "\"";
          return false;
        }
        return true;
      },
      erro);
}

std::string AvaliarConteudo(std::string_view conteudo, const TContextoDANFe& ctx, const TDetCollectionItem* det) {
  std::string out, erro;
  Percorrer(
      conteudo, [&out](std::string_view s) { out += s; },
      [&](std::string_view nome, std::string_view formato, std::string&) {
        if (det != nullptr) {
          if (const FuncaoItem* f = Procurar(TabelaItem(), nome)) {
            out += Formatar((*f)(ctx, *det), formato, ctx.Opcoes.Casas);
            return true;
          }
        }
        if (const FuncaoDocumento* f = Procurar(TabelaDocumento(), nome)) {
          out += Formatar((*f)(ctx), formato, ctx.Opcoes.Casas);
        }
        return true;
      },
      erro);
  return out;
}

bool ValorVazio(std::string_view nome, const TContextoDANFe& ctx) {
  const FuncaoDocumento* f = Procurar(TabelaDocumento(), nome);
  if (f == nullptr) return true;
  const TValor v = (*f)(ctx);
  switch (v.tipo) {
    case TValor::Texto: return TrimText(v.texto).empty();
    case TValor::Moeda: return v.moeda.IsZero();
    case TValor::Real: return v.real == 0;
    case TValor::Data: return v.data.IsZero();
    case TValor::Inteiro: return v.inteiro == 0;
  }
  return true;
}

std::vector<std::string> NomesDocumento() {
  std::vector<std::string> nomes;
  for (const auto& n : TabelaDocumento()) nomes.emplace_back(n.nome);
  return nomes;
}

std::vector<std::string> NomesItem() {
  std::vector<std::string> nomes;
  for (const auto& n : TabelaItem()) nomes.emplace_back(n.nome);
  return nomes;
}

}  // namespace orvik
