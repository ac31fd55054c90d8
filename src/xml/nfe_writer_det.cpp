// Item part of the NF-e writer: the det groups with the product, its special groups
// (imports, exports, batches, vehicle, medicine, weapons, fuel) and the item taxes.
// Called by TNFeW::GerarXml between the parties and the totals.
#include <string>
#include <string_view>

#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "xml/nfe_reforma_xml.h"
#include "xml/nfe_writer.h"

namespace orvik {

namespace {

constexpr std::string_view kXProdHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
// Shared description of every occurrence alert raised by AlertaMaximo, whatever group is being
// counted (adi, NVE, rastro, med, det and so on).
constexpr std::string_view kDescNumeroItem = "Numero do item";
// AlertaMaximo appends the limit to this text, so a limit of 100 produces the message ending in
// "Máximo 100".
constexpr std::string_view kMsgMaximo = "Número de ocorrências maior que o máximo permitido - Máximo ";
// Raised for PISOutr and for PISST when both the value-based pair (vBC, pPIS) and the
// quantity-based pair (qBCProd, vAliqProd) add up above zero.
constexpr std::string_view kMsgPISOutr =
    "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>";
// The COFINS counterpart, used by COFINSOutr and COFINSST under the same both-forms-filled
// condition.
constexpr std::string_view kMsgCOFINSOutr =
    "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>";
// Raised by GerarDetImpostoIPITrib when vBC plus pIPI and vUnid plus qUnid are both above zero;
// the group is still written in the quantity form.
constexpr std::string_view kMsgIPITrib =
    "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>";

// Default-constructed Currency that every presence test below compares against; most tests use a
// strict greater-than, so a value that does not exceed it counts as absent and its group is not
// written.
constexpr Currency kZero{};

// Raises the occurrence alert of a repeated group when the list is longer than max.
void AlertaMaximo(TNFeW& w, std::string_view ID, std::string_view TAG, int count, int max) {
  // The test is strict, so a list exactly at the limit passes: with max 100, 100 adi groups raise
  // nothing and 101 raise one alert. The alert comes after the caller has already written every
  // element, so an oversized list is still emitted in full.
  if (count > max)
    w.Gerador.wAlerta(ID, TAG, kDescNumeroItem, std::string(kMsgMaximo) + std::to_string(max));
}

// A rate: four decimals from 3.10 on, two before.
void wTaxa(TNFeW& w, std::string_view ID, std::string_view TAG, int ocorrencias, Currency valor,
           std::string_view Descricao) {
  // Usar_tcDe4 is a writer field set outside this file, so every rate written through wTaxa
  // follows it: four decimals with field length up to 7, otherwise two decimals with length up to
  // 5.
  if (w.Usar_tcDe4)
    w.Gerador.wCampo(tcDe4, ID, TAG, 1, 7, ocorrencias, valor, Descricao);
  else
    w.Gerador.wCampo(tcDe2, ID, TAG, 1, 5, ocorrencias, valor, Descricao);
}

// A rate that keeps two decimals in every version.
void wTaxa2(TNFeW& w, std::string_view ID, std::string_view TAG, int ocorrencias, Currency valor,
            std::string_view Descricao) {
  // Used for the rates that keep two decimals whatever Usar_tcDe4 says: pMVAST when requested by
  // BlocoST, pRedBC of the pre-4.00 ICMSPart of CST 10, pICMSInter and pRedAdRem.
  w.Gerador.wCampo(tcDe2, ID, TAG, 1, 5, ocorrencias, valor, Descricao);
}

void Invalido(TNFeW& w, std::string_view ID, std::string_view TAG, std::string_view Descricao) {
  // Only raises an alert and never stops generation; callers write the field first and check
  // afterwards, so the invalid value stays in the XML next to the alert.
  w.Gerador.wAlerta(ID, TAG, Descricao, kMsgConteudoInvalido);
}

// ---------------------------------------------------------------------------
// Product
// ---------------------------------------------------------------------------

void GerarDetProdDIadi(TNFeW& w, const TAdiCollectionItem& adi) {
  TGerador& g = w.Gerador;
  // One adi group per addition of the import declaration, written inside its DI group in list
  // order.
  g.wGrupo("adi", "I25");
  // From layout 4.00 nAdicao is passed with occurrence 0, the optional form, while earlier layouts
  // pass 1 and require it.
  g.wCampo(tcInt, "I26", "nAdicao", 1, 3, w.Versao400OuMaior() ? 0 : 1, adi.nAdicao, "Numero da Adição");
  g.wCampo(tcInt, "I27", "nSeqAdic", 1, 3, 1, adi.nSeqAdi, "Numero seqüencial do item dentro da adição");
  g.wCampo(tcStr, "I28", "cFabricante", 1, 60, 1, adi.cFabricante, "Fabricante");
  g.wCampo(tcDe2, "I29", "vDescDI", 0, 15, 0, adi.vDescDI, "Valor do desconto do item da DI – adição");
  g.wCampo(tcStr, "I29a", "nDraw", 9, 11, 0, adi.nDraw, "Número do Drawback");
  // The drawback check runs only when nDraw has content after trimming; an empty or blank nDraw is
  // written as optional and raises nothing.
  if (!TrimText(adi.nDraw).empty() && !IsValidDrawback(adi.nDraw))
    Invalido(w, "I29a", "nDraw", "Número do Drawback");
  g.wGrupo("/adi");
}

void GerarDetProdDI(TNFeW& w, const TDICollectionItem& di) {
  TGerador& g = w.Gerador;
  // Opens one DI group per import declaration of the product; GerarDetProd calls this for each
  // element of p.DI and counts them against 100 afterwards.
  g.wGrupo("DI", "I18");
  g.wCampo(tcStr, "I19", "nDI", 1, 12, 1, di.nDi, "Numero do Documento de Importação DI/DSI/DA");
  // An alert is raised only when the number passes neither the DI check nor the DSI check, so a
  // value that is valid as either one is accepted.
  if (!IsValidDINumber(di.nDi) && !IsValidDSINumber(di.nDi))
    Invalido(w, "I19", "nDI", "Numero do Documento de Importação DI/DSI/DA");
  g.wCampo(tcDat, "I20", "dDI", 10, 10, 1, di.dDi, "Data de registro da DI/DSI/DA");
  g.wCampo(tcStr, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local de Desembaraço");
  g.wCampo(tcStr, "I22", "UFDesemb", 2, 2, 1, di.UFDesemb, "Sigla da UF onde ocorreu o Desembaraço Aduaneiro");
  // UFDesemb is required, so its state-code check always runs, including on an empty value.
  if (!IsValidUFSigla(di.UFDesemb))
    Invalido(w, "I22", "UFDesemb", "Sigla da UF onde ocorreu o Desembaraço Aduaneiro");
  g.wCampo(tcDat, "I23", "dDesemb", 10, 10, 1, di.dDesemb, "Data do Desembaraço Aduaneiro");
  // Transport route, AFRMM, intermediation form and third-party fields exist only from layout
  // 3.00; older layouts go straight from dDesemb to cExportador.
  if (w.Versao300OuMaior()) {
    g.wCampo(tcStr, "I23a", "tpViaTransp", 2, 2, 1, EnumToCode(di.tpViaTransp), "Via de Transporte Internacional");
    // vAFRMM is required only when the transport route is maritime (tvMaritima); for any other
    // route it is passed as optional.
    g.wCampo(tcDe2, "I23b", "vAFRMM", 0, 15, di.tpViaTransp == tvMaritima ? 1 : 0, di.vAFRMM, "Valor da AFRMM");
    g.wCampo(tcStr, "I23c", "tpIntermedio", 1, 1, 1, EnumToCode(di.tpIntermedio), "Forma de Importação");
    // From 4.00 the third party's identifier goes through the generator's CNPJ/CPF writer with ID
    // I23d; before 4.00 it is a plain optional 14-character CNPJ field.
    if (w.Versao400OuMaior())
      g.wCampoCNPJCPF("I23d", "I23d", di.CNPJ, false, false);
    else
      g.wCampo(tcStr, "I23d", "CNPJ", 14, 14, 0, di.CNPJ, "CNPJ(MF)");
    g.wCampo(tcStr, "I23e", "UFTerceiro", 2, 2, 0, di.UFTerceiro, "Sigla da UF");
    // UFTerceiro is optional, so its state check runs only when the string is not empty.
    if (!di.UFTerceiro.empty() && !IsValidUFSigla(di.UFTerceiro)) Invalido(w, "I23e", "UFTerceiro", "Sigla da UF");
  }
  g.wCampo(tcStr, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do exportador");
  // Additions are written in list order, and the limit of 100 is checked only after all of them
  // are out.
  for (const auto& adi : di.adi) GerarDetProdDIadi(w, adi);
  AlertaMaximo(w, "I25", "adi", di.adi.Count(), 100);
  g.wGrupo("/DI");
}

void GerarDetProdDetExportExportInd(TNFeW& w, const TdetExportCollectionItem& exp) {
  TGerador& g = w.Gerador;
  // Written by GerarDetProdDetExport only when nRE or chNFe is filled; both fields come from the
  // same detExport item.
  g.wGrupo("exportInd", "I52");
  g.wCampo(tcStr, "I53", "nRE", 12, 12, 1, exp.nRE, "Número do Registro de Exportação");
  // nRE is required here, so the RE-number check runs on every written exportInd, even when only
  // chNFe brought the group into being.
  if (!IsValidRENumber(exp.nRE)) Invalido(w, "I53", "nRE", "Número do Registro de Exportação");
  // wCampoChave writes the required 44-character access key and raises its validity alert
  // according to the layout version, as declared in the writer's header.
  w.wCampoChave("I54", "chNFe", exp.chNFe, "Chave de acesso das NF-e referenciadas");
  g.wCampo(tcDe4, "I55", "qExport", 0, 15, 1, exp.qExport, "Qtde Exportada");
  g.wGrupo("/exportInd");
}

void GerarDetProdDetExport(TNFeW& w, const TdetExportCollectionItem& exp) {
  TGerador& g = w.Gerador;
  // One detExport group per export item of the product, counted against 500 by GerarDetProd after
  // the loop.
  g.wGrupo("detExport", "I50");
  g.wCampo(tcStr, "I51", "nDraw", 9, 11, 0, exp.nDraw, "Número do Drawback");
  if (!TrimText(exp.nDraw).empty() && !IsValidDrawback(exp.nDraw))
    Invalido(w, "I51", "nDraw", "Número do Drawback");
  // Emptiness is tested without trimming here, so an nRE or chNFe made only of spaces still opens
  // exportInd, unlike nDraw above which is trimmed first.
  if (!exp.nRE.empty() || !exp.chNFe.empty()) GerarDetProdDetExportExportInd(w, exp);
  g.wGrupo("/detExport");
}

void GerarDetProdVeicProd(TNFeW& w, const TveicProd& v) {
  TGerador& g = w.Gerador;
  g.wGrupo("veicProd", "J01");
  g.wCampo(tcStr, "J02", "tpOp", 1, 1, 1, EnumToCode(v.tpOP), "Tipo da operação");
  g.wCampo(tcStr, "J03", "chassi", 17, 17, 1, v.chassi, "Número do chassi");
  g.wCampo(tcStr, "J04", "cCor", 4, 4, 1, v.cCor, "Cor do Veículo");
  g.wCampo(tcStr, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da Cor");
  g.wCampo(tcStr, "J06", "pot", 4, 4, 1, v.pot, "Potência Motor");
  g.wCampo(tcStr, "J07", "cilin", 4, 4, 1, v.Cilin, "Cilindradas");
  g.wCampo(tcStr, "J08", "pesoL", 0, 9, 1, v.pesoL, "Peso Líquido (em kg)");
  g.wCampo(tcStr, "J09", "pesoB", 0, 9, 1, v.pesoB, "Peso Bruto (em kg)");
  g.wCampo(tcStr, "J10", "nSerie", 0, 9, 1, v.nSerie, "Número de série");
  g.wCampo(tcStr, "J11", "tpComb", 2, 2, 1, v.tpComb, "Tipo de combustível");
  g.wCampo(tcStr, "J12", "nMotor", 0, 21, 1, v.nMotor, "Número de Motor");
  g.wCampo(tcStr, "J13", "CMT", 9, 9, 1, v.CMT, "Capacidade Máxima de Tração");
  g.wCampo(tcStr, "J14", "dist", 0, 4, 1, v.dist, "Distância entre os eixos");
  g.wCampo(tcInt, "J16", "anoMod", 0, 4, 1, v.anoMod, "Ano do Modelo de Fabricação");
  g.wCampo(tcInt, "J17", "anoFab", 0, 4, 1, v.anoFab, "Ano de Fabricação");
  g.wCampo(tcStr, "J18", "tpPint", 0, 1, 1, v.tpPint, "Tipo de Pintura");
  g.wCampo(tcInt, "J19", "tpVeic", 0, 2, 1, v.tpVeic, "Tipo de Veículo");
  g.wCampo(tcInt, "J20", "espVeic", 0, 1, 1, v.espVeic, "Espécie de veículo");
  g.wCampo(tcStr, "J21", "VIN", 0, 1, 1, v.VIN, "Condição do VIN");
  g.wCampo(tcStr, "J22", "condVeic", 0, 1, 1, EnumToCode(v.condVeic), "Condições do Veículo");
  g.wCampo(tcStr, "J23", "cMod", 0, 6, 1, v.cMod, "Modelo do Veículo");
  g.wCampo(tcStr, "J24", "cCorDENATRAN", 0, 2, 1, v.cCorDENATRAN, "Código da Cor DENATRAN");
  g.wCampo(tcInt, "J25", "lota", 1, 3, 1, v.lota, "Indicador de lotação");
  g.wCampo(tcInt, "J26", "tpRest", 1, 1, 1, v.tpRest, "Restrição");
  g.wGrupo("/veicProd");
}

void GerarDetProdMed(TNFeW& w, const TmedCollectionItem& med) {
  TGerador& g = w.Gerador;
  // Pre-4.00 medicine group: batch number, quantity and dates live here, one med group per list
  // element, up to 500.
  g.wGrupo("med", "K01");
  g.wCampo(tcStr, "K02", "nLote", 1, 20, 1, med.nLote, "Número do Lote do medicamento");
  g.wCampo(tcDe3, "K03", "qLote", 0, 11, 1, med.qLote, "Quantidade de produto no Lote do medicamento");
  g.wCampo(tcDat, "K04", "dFab", 10, 10, 1, med.dFab, "Data de fabricação");
  g.wCampo(tcDat, "K05", "dVal", 10, 10, 1, med.dVal, "Data de validade");
  g.wCampo(tcDe2, "K06", "vPMC", 0, 15, 1, med.vPMC, "Preço Máximo ao Consumidor");
  g.wGrupo("/med");
}

// Layout 4.00: the medicine's ANVISA code; its batches go to rastro.
void GerarDetProdMed400(TNFeW& w, const TmedCollectionItem& med) {
  TGerador& g = w.Gerador;
  g.wGrupo("med", "K01");
  // cProdANVISA is required from 4.00, and only the first med element of the product reaches this
  // writer.
  g.wCampo(tcStr, "K01a", "cProdANVISA", 6, 13, 1, med.cProdANVISA, "Código de Produto da ANVISA");
  g.wCampo(tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, med.xMotivoIsencao, "Motivo da isenção da ANVISA");
  g.wCampo(tcDe2, "K06", "vPMC", 0, 15, 1, med.vPMC, "Preço Máximo ao Consumidor");
  g.wGrupo("/med");
}

void GerarDetProdRastro(TNFeW& w, const TrastroCollectionItem& r) {
  TGerador& g = w.Gerador;
  // Batch traceability of layout 4.00, one rastro group per element of p.rastro, checked against
  // 500 after the loop; in 4.00 it replaces the batch fields that the older med group carried.
  g.wGrupo("rastro", "I80");
  g.wCampo(tcStr, "I81", "nLote", 1, 20, 1, r.nLote, "Número do Lote do produto");
  g.wCampo(tcDe3, "I82", "qLote", 0, 11, 1, r.qLote, "Quantidade de produto no Lote");
  g.wCampo(tcDat, "I83", "dFab", 10, 10, 1, r.dFab, "Data de fabricação/ Produção");
  g.wCampo(tcDat, "I84", "dVal", 10, 10, 1, r.dVal, "Data de validade");
  g.wCampo(tcStr, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de Agregação");
  g.wGrupo("/rastro");
}

void GerarDetProdGCred(TNFeW& w, const TgCredCollectionItem& c) {
  TGerador& g = w.Gerador;
  // Presumed-credit group of 4.00, one per element of p.gCred, with at most 4 before AlertaMaximo
  // complains.
  g.wGrupo("gCred", "I05g");
  g.wCampo(tcStr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido, "Código de Benefício Fiscal de Crédito Presumido");
  // pCredPresumido goes through wTaxa, so its decimals follow Usar_tcDe4 rather than the version
  // test that made this group appear.
  wTaxa(w, "I05i", "pCredPresumido", 1, c.pCredPresumido, "Percentual do Crédito Presumido");
  g.wCampo(tcDe2, "I05j", "vCredPresumido", 1, 15, 1, c.vCredPresumido, "Valor do Crédito Presumido");
  g.wGrupo("/gCred");
}

void GerarDetProdArma(TNFeW& w, const TarmaCollectionItem& arma) {
  TGerador& g = w.Gerador;
  // One arma group per weapon item; every field is required and the list is checked against 500 by
  // the caller.
  g.wGrupo("arma", "L01");
  g.wCampo(tcStr, "L02", "tpArma", 1, 1, 1, EnumToCode(arma.tpArma), "Indicador do tipo de arma de fogo");
  g.wCampo(tcStr, "L03", "nSerie", 1, 15, 1, arma.nSerie, "Número de série");
  g.wCampo(tcStr, "L04", "nCano", 1, 15, 1, arma.nCano, "Numero de série do cano");
  g.wCampo(tcStr, "L05", "descr", 1, 256, 1, arma.descr, "Descrição completa");
  g.wGrupo("/arma");
}

void GerarDetProdCombCIDE(TNFeW& w, const TCIDE& cide) {
  TGerador& g = w.Gerador;
  // Written by both fuel writers only when qBCProd, vAliqProd or vCIDE is above zero; all three
  // fields are then required, so zeros among them are still emitted.
  g.wGrupo("CIDE", "L105");
  g.wCampo(tcDe4, "L106", "qBCProd", 1, 16, 1, cide.qBCProd, "BC da CIDE");
  g.wCampo(tcDe4, "L107", "vAliqProd", 1, 15, 1, cide.vAliqProd, "Valor da alíquota (em reais)");
  g.wCampo(tcDe2, "L108", "vCIDE", 1, 15, 1, cide.vCIDE, "Valor da CIDE");
  g.wGrupo("/CIDE");
}

void GerarDetProdCombEncerrante(TNFeW& w, const Tencerrante& enc) {
  TGerador& g = w.Gerador;
  // Written only when nBico is above zero; nBomba is the only optional field of the pump-meter
  // group.
  g.wGrupo("encerrante", "LA11");
  g.wCampo(tcInt, "LA12", "nBico", 1, 3, 1, enc.nBico, "Número de identificação do bico");
  // nBomba is passed with occurrence 0, so a pump number left unset is treated as optional while
  // nozzle and tank stay required.
  g.wCampo(tcInt, "LA13", "nBomba", 1, 3, 0, enc.nBomba, "Número de identificação da bomba");
  g.wCampo(tcInt, "LA14", "nTanque", 1, 3, 1, enc.nTanque, "Número de identificação do tanque");
  g.wCampo(tcDe3, "LA15", "vEncIni", 1, 15, 1, enc.vEncIni, "Valor do Encerrante no início do abastecimento");
  g.wCampo(tcDe3, "LA16", "vEncFin", 1, 15, 1, enc.vEncFin, "Valor do Encerrante no final do abastecimento");
  g.wGrupo("/encerrante");
}

void GerarDetProdComb(TNFeW& w, const TComb& comb) {
  TGerador& g = w.Gerador;
  // Pre-4.00 fuel group, chosen by GerarDetProd when the product has an ANP code above zero.
  g.wGrupo("comb", "L01");
  g.wCampo(tcInt, "L102", "cProdANP", 9, 9, 1, comb.cProdANP, "Código do produto ANP");
  g.wCampo(tcDe4, "L102a", "pMixGN", 0, 6, 0, comb.pMixGN, "Percentual de Gás Natural");
  // CODIF is written only when it has content after trimming, and then as a required special-text
  // field.
  if (!TrimText(comb.CODIF).empty())
    g.wCampo(tcEsp, "L103", "CODIF", 0, 21, 1, comb.CODIF, "Código de autorização / registro do CODIF");
  // qTemp uses an inequality test, not greater-than, so a negative quantity is written while only
  // the default value leaves the field out.
  if (comb.qTemp != kZero)
    g.wCampo(tcDe4, "L104", "qTemp", 1, 16, 1, comb.qTemp,
             "Quantidade de combustível faturada à temperatura ambiente.");
  g.wCampo(tcStr, "L120", "UFCons", 2, 2, 1, comb.UFcons, "Sigla da UF de consumo");
  // UFCons is required, so the state check always runs, also on an empty value.
  if (!IsValidUFSigla(comb.UFcons)) Invalido(w, "L120", "UFcons", "Sigla da UF de consumo");
  // CIDE appears when any one of its three values is above zero; with all three at or below zero
  // the group is skipped entirely.
  if (comb.CIDE.qBCProd > kZero || comb.CIDE.vAliqProd > kZero || comb.CIDE.vCIDE > kZero)
    GerarDetProdCombCIDE(w, comb.CIDE);
  // The pump-meter group is tied to a nozzle number: nBico of zero or less skips it even when the
  // meter readings are filled.
  if (comb.encerrante.nBico > 0) GerarDetProdCombEncerrante(w, comb.encerrante);
  g.wGrupo("/comb");
}

// Layout 4.00 fuel: ANP description and shares, biodiesel and origins.
void GerarDetProdComb400(TNFeW& w, const TComb& comb) {
  TGerador& g = w.Gerador;
  // Layout 4.00 fuel group: optional fields use occurrence 0 and the generator decides whether
  // they appear, instead of the explicit presence tests of the older writer.
  g.wGrupo("comb", "LA01");
  g.wCampo(tcInt, "LA02", "cProdANP", 9, 9, 1, comb.cProdANP, "Código do produto ANP");
  g.wCampo(tcStr, "LA03", "descANP", 2, 95, 1, comb.descANP, "Descrição do produto conforme ANP");
  g.wCampo(tcDe4, "LA03a", "pGLP", 1, 8, 0, comb.pGLP, "Percentual do GLP derivado do petróleo no produto GLP");
  g.wCampo(tcDe4, "LA03b", "pGNn", 1, 8, 0, comb.pGNn, "Percentual de Gás Natural Nacional");
  g.wCampo(tcDe4, "LA03c", "pGNi", 1, 8, 0, comb.pGNi, "Percentual de Gás Natural Importado");
  g.wCampo(tcDe2, "LA03d", "vPart", 1, 15, 0, comb.vPart, "Valor de partida");
  g.wCampo(tcStr, "LA04", "CODIF", 1, 21, 0, comb.CODIF, "Código de autorização / registro do CODIF");
  g.wCampo(tcDe4, "LA05", "qTemp", 1, 16, 0, comb.qTemp,
           "Quantidade de combustível faturada à temperatura ambiente.");
  g.wCampo(tcStr, "LA06", "UFCons", 2, 2, 1, comb.UFcons, "Sigla da UF de consumo");
  if (!IsValidUFSigla(comb.UFcons)) Invalido(w, "LA06", "UFCons", "Sigla da UF de consumo");
  if (comb.CIDE.qBCProd > kZero || comb.CIDE.vAliqProd > kZero || comb.CIDE.vCIDE > kZero)
    GerarDetProdCombCIDE(w, comb.CIDE);
  if (comb.encerrante.nBico > 0) GerarDetProdCombEncerrante(w, comb.encerrante);
  g.wCampo(tcDe4, "LA17", "pBio", 1, 8, 0, comb.pBio, "Percentual do índice de mistura do Biodiesel");
  // Each origComb element is written in order, with import indicator, origin state code and
  // percentage all required.
  for (const auto& o : comb.origComb) {
    g.wGrupo("origComb", "LA18");
    g.wCampo(tcStr, "LA19", "indImport", 1, 1, 1, EnumToCode(o.indImport), "Indicador de importação");
    g.wCampo(tcInt, "LA20", "cUFOrig", 2, 2, 1, o.cUFOrig, "UF de origem do produtor ou do importado");
    g.wCampo(tcDe4, "LA21", "pOrig", 1, 8, 1, o.pOrig, "Percentual originário para a UF");
    g.wGrupo("/origComb");
  }
  // Up to 30 origin groups pass; the 31st raises the occurrence alert after all were already
  // written.
  AlertaMaximo(w, "LA18", "origComb", comb.origComb.Count(), 30);
  g.wGrupo("/comb");
}

void GerarDetProd(TNFeW& w, const TDetCollectionItem& det) {
  TGerador& g = w.Gerador;
  const TProd& p = det.Prod;
  // True only for the first item (nItem equal to 1) of an NFC-e in the homologation environment;
  // only that item's description is replaced by kXProdHomologacao.
  const bool homologacaoNFCe = p.nItem == 1 && w.EhNFCe() && w.NFe.Ide.tpAmb == taHomologacao;
  const bool v400 = w.Versao400OuMaior();

  // Field order follows the layout sequence; the version tests interleave 4.00-only fields such as
  // cBarra, indEscala and cBarraTrib at their layout positions.
  g.wGrupo("prod", "I01");
  g.wCampo(tcStr, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço");
  g.wCampo(tcStr, "I03", "cEAN", 0, 14, 1, p.cEAN, "Código de Barra do Item");
  if (v400) g.wCampo(tcStr, "I03a", "cBarra", 3, 30, 0, p.cBarra, "Código de barras diferente do padrão GTIN");
  // The string_view over p.xProd is taken only when the description is not replaced, and it lives
  // until wCampo returns because p outlives the call.
  g.wCampo(tcStr, "I04", "xProd", 1, 120, 1, homologacaoNFCe ? kXProdHomologacao : std::string_view(p.xProd),
           "Descrição do Produto ou Serviço");
  g.wCampo(tcStr, "I05", "NCM", 2, 8, 1, p.NCM, "Código NCM");
  // Each NVE code is written as a repeated field in list order; more than 8 raise the occurrence
  // alert.
  for (const auto& nve : p.NVE)
    g.wCampo(tcStr, "I05a", "NVE", 6, 6, 0, nve.NVE, "Nomenclatura de Valor Aduaneiro e Estatística");
  AlertaMaximo(w, "I05a", "NVE", p.NVE.Count(), 8);
  // Only the digits of CEST are kept, so a formatted value such as "12.345.67" is written as the
  // seven digits "1234567".
  g.wCampo(tcStr, "I05w", "CEST", 7, 7, 0, OnlyDigits(p.CEST), "Código Identificador da Substitução Tributária");
  if (v400) {
    // indEscala is written only when it holds a value other than escVazio.
    if (p.indEscala != escVazio)
      g.wCampo(tcStr, "I05d", "indEscala", 1, 1, 0, EnumToCode(p.indEscala), "Indicador de Escala Relevante");
    g.wCampo(tcStr, "I05e", "CNPJFab", 14, 14, 0, p.CNPJFab, "CNPJ do Fabricante da Mercadoria");
    g.wCampo(tcStr, "I05f", "cBenef", 8, 10, 0, p.cBenef, "Código de Benefício Fiscal na UF aplicado ao item");
    for (const auto& cred : p.gCred) GerarDetProdGCred(w, cred);
    AlertaMaximo(w, "I05g", "gCred", p.gCred.Count(), 4);
    // tpCredPresIBSZFM is tested for presence before being dereferenced; when it holds no value
    // the field is left out.
    if (p.tpCredPresIBSZFM)
      g.wCampo(tcStr, "tpCredPresIBSZFM", "tpCredPresIBSZFM", 1, 1, 0, EnumToCode(*p.tpCredPresIBSZFM),
               "Classificação para subapuração do IBS na ZFM");
  }
  g.wCampo(tcStr, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "EX_TIPI");
  // CFOP keeps only its digits, so "5.102" is written as "5102"; the special-text type is used
  // rather than plain text.
  g.wCampo(tcEsp, "I08", "CFOP", 4, 4, 1, OnlyDigits(p.CFOP), "CFOP");
  g.wCampo(tcStr, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade Comercial");
  g.wCampo(tcDe4, "I10", "qCom", 0, 15, 1, p.qCom, "Quantidade Comercial");
  g.wCampo(tcDe10, "I10a", "vUnCom", 0, 21, 1, p.vUnCom, "Valor Unitário de Comercialização");
  g.wCampo(tcDe2, "I11", "vProd", 0, 15, 1, p.vProd, "Valor Total Bruto dos Produtos ou Serviços");
  g.wCampo(tcStr, "I12", "cEANTrib", 0, 14, 1, p.cEANTrib, "Código de Barra do Item Tributação");
  if (v400)
    g.wCampo(tcStr, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib,
             "Código de barras da unidade tributável diferente do padrão GTIN");
  g.wCampo(tcStr, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade Tributável");
  g.wCampo(tcDe4, "I14", "qTrib", 0, 15, 1, p.qTrib, "Quantidade Tributável");
  g.wCampo(tcDe10, "I14a", "vUnTrib", 0, 21, 1, p.vUnTrib, "Valor unitário de Tributação");
  g.wCampo(tcDe2, "I15", "vFrete", 0, 15, 0, p.vFrete, "Valor Total do Frete");
  g.wCampo(tcDe2, "I16", "vSeg", 0, 15, 0, p.vSeg, "Valor Total do Seguro");
  g.wCampo(tcDe2, "I17", "vDesc", 0, 15, 0, p.vDesc, "Valor do desconto");
  g.wCampo(tcDe2, "I17a", "vOutro", 0, 15, 0, p.vOutro, "Outras Despesas Acessórias");
  g.wCampo(tcStr, "I17b", "indTot", 1, 1, 1, EnumToCode(p.IndTot), "Indicador de soma no total da NFe");
  // indBemMovelUsado is written as the literal "1" and only when the model flag is set under 4.00;
  // there is no way to write any other value.
  if (v400 && p.indBemMovelUsado)
    g.wCampo(tcStr, "indBemMovelUsado", "indBemMovelUsado", 1, 1, 0, "1", "Indicador de bem móvel usado");
  // DI groups, then detExport groups, each followed by their own occurrence check (100 and 500).
  for (const auto& di : p.DI) GerarDetProdDI(w, di);
  AlertaMaximo(w, "I18", "DI", p.DI.Count(), 100);
  for (const auto& exp : p.detExport) GerarDetProdDetExport(w, exp);
  AlertaMaximo(w, "I50", "detExport", p.detExport.Count(), 500);
  g.wCampo(tcStr, "I30", "xPed", 1, 15, 0, p.xPed, "Pedido");
  // nItemPed keeps only its digits and must then be exactly 6 characters long.
  g.wCampo(tcStr, "I31", "nItemPed", 6, 6, 0, OnlyDigits(p.nItemPed), "Item do Pedido de Compra da DI – adição");
  g.wCampo(tcStr, "I70", "nFCI", 36, 36, 0, p.nFCI, "Número de Controle da FCI");
  // Layout 4.00 adds batch traceability and the two product-information groups, written after nFCI
  // and before the vehicle group.
  if (v400) {
    for (const auto& r : p.rastro) GerarDetProdRastro(w, r);
    AlertaMaximo(w, "I80", "rastro", p.rastro.Count(), 500);
    // infProdNFF appears only when cProdFisco has content after trimming; cOperNFF alone does not
    // bring it in.
    if (!TrimText(p.infProdNFF.cProdFisco).empty()) {
      g.wGrupo("infProdNFF", "infProdNFF");
      g.wCampo(tcStr, "cProdFisco", "cProdFisco", 14, 14, 1, p.infProdNFF.cProdFisco, "Código Fiscal do Produto");
      g.wCampo(tcStr, "cOperNFF", "cOperNFF", 1, 5, 1, p.infProdNFF.cOperNFF, "Código da operação selecionada na NFF");
      g.wGrupo("/infProdNFF");
    }
    // infProdEmb is triggered by xEmb alone; its volume and unit are then required.
    if (!TrimText(p.infProdEmb.xEmb).empty()) {
      g.wGrupo("infProdEmb", "infProdEmb");
      g.wCampo(tcStr, "xEmb", "xEmb", 1, 8, 1, p.infProdEmb.xEmb, "Embalagem do produto");
      g.wCampo(tcDe3, "qVolEmb", "qVolEmb", 1, 12, 1, p.infProdEmb.qVolEmb, "Volume do produto na embalagem");
      g.wCampo(tcStr, "uEmb", "uEmb", 1, 8, 1, p.infProdEmb.uEmb, "Unidade de medida da embalagem");
      g.wGrupo("/infProdEmb");
    }
  }
  // The vehicle group depends only on a non-blank chassis number.
  if (!TrimText(p.veicProd.chassi).empty()) GerarDetProdVeicProd(w, p.veicProd);
  if (v400) {
    // From 4.00 only the first med element is written; any further elements are dropped from the
    // XML, and the alert with limit 1 reports them.
    if (p.med.Count() > 0) GerarDetProdMed400(w, *p.med.begin());
    AlertaMaximo(w, "K01", "med", p.med.Count(), 1);
  } else {
    // Before 4.00 every med element is written, up to 500 before the alert.
    for (const auto& med : p.med) GerarDetProdMed(w, med);
    AlertaMaximo(w, "K01", "med", p.med.Count(), 500);
  }
  for (const auto& arma : p.arma) GerarDetProdArma(w, arma);
  AlertaMaximo(w, "L01", "arma", p.arma.Count(), 500);
  // The fuel group is driven by cProdANP alone: a code of zero or less skips it, whatever the
  // other fuel fields hold.
  if (p.comb.cProdANP > 0) {
    if (v400)
      GerarDetProdComb400(w, p.comb);
    else
      GerarDetProdComb(w, p.comb);
  }
  g.wCampo(tcStr, "L109", "nRECOPI", 20, 20, 0, p.nRECOPI, "Número do RECOPI");
  // The RECOPI check runs only when the number has content after trimming; the field itself is
  // optional.
  if (!TrimText(p.nRECOPI).empty() && !IsValidRECOPI(p.nRECOPI))
    Invalido(w, "L109", "nRECOPI", "Número do RECOPI");
  g.wGrupo("/prod");
}

// ---------------------------------------------------------------------------
// ICMS
// ---------------------------------------------------------------------------

void wOrig(TNFeW& w, const TICMS& icms) {
  // Origin of the goods, required in every ICMS and ICMSSN group right after the group opens.
  w.Gerador.wCampo(tcStr, "N11", "orig", 1, 1, 1, EnumToCode(icms.orig), "Origem da mercadoria");
}
// Required by default; ICMS51 passes 0 to make modBC optional.
void wModBC(TNFeW& w, const TICMS& icms, int ocorrencias = 1) {
  w.Gerador.wCampo(tcStr, "N13", "modBC", 1, 1, ocorrencias, EnumToCode(icms.modBC),
                   "Modalidade de determinação da BC do ICMS");
}
// Occurrence comes from the caller: required in CST 20 and 70, optional elsewhere; decimals follow
// Usar_tcDe4.
void wPRedBC(TNFeW& w, const TICMS& icms, int ocorrencias) {
  wTaxa(w, "N14", "pRedBC", ocorrencias, icms.pRedBC, "Percentual da Redução de BC");
}
void wVBC(TNFeW& w, const TICMS& icms, int ocorrencias = 1) {
  w.Gerador.wCampo(tcDe2, "N15", "vBC", 1, 15, ocorrencias, icms.vBC, "Valor da BC do ICMS");
}
void wPICMS(TNFeW& w, const TICMS& icms, int ocorrencias = 1) {
  wTaxa(w, "N16", "pICMS", ocorrencias, icms.pICMS, "Alíquota do imposto");
}
void wVICMS(TNFeW& w, const TICMS& icms, int ocorrencias = 1) {
  w.Gerador.wCampo(tcDe2, "N17", "vICMS", 1, 15, ocorrencias, icms.vICMS, "Valor do ICMS");
}

// modBC, vBC, pRedBC (optional), pICMS, vICMS.
void BlocoProprio(TNFeW& w, const TICMS& icms) {
  // In this block pRedBC comes after vBC and is optional, whereas the CST 20 and 70 writers place
  // a required pRedBC before vBC.
  wModBC(w, icms);
  wVBC(w, icms);
  wPRedBC(w, icms, 0);
  wPICMS(w, icms);
  wVICMS(w, icms);
}

// modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST.
void BlocoST(TNFeW& w, const TICMS& icms, bool pMVASTDuasCasas = false) {
  // The ST sequence shared by CST 10, 30, 70, 90, the partition groups and CSOSN 201, 202, 203 and
  // 900.
  TGerador& g = w.Gerador;
  g.wCampo(tcStr, "N18", "modBCST", 1, 1, 1, EnumToCode(icms.modBCST),
           "Modalidade de determinação da BC do ICMS ST");
  // Only the pre-4.00 CST 90 writer and the pre-4.00 ICMSPart of CST 90 pass true; every other
  // caller gets the version-driven decimals of wTaxa.
  if (pMVASTDuasCasas)
    wTaxa2(w, "N19", "pMVAST", 0, icms.pMVAST, "Percentual da margem de valor Adicionado do ICMS ST");
  else
    wTaxa(w, "N19", "pMVAST", 0, icms.pMVAST, "Percentual da margem de valor Adicionado do ICMS ST");
  // pMVAST and pRedBCST are optional, while vBCST, pICMSST and vICMSST are required and written
  // even at zero.
  wTaxa(w, "N20", "pRedBCST", 0, icms.pRedBCST, "Percentual da Redução de BC do ICMS ST");
  g.wCampo(tcDe2, "N21", "vBCST", 1, 15, 1, icms.vBCST, "Valor da BC do ICMS ST");
  wTaxa(w, "N22", "pICMSST", 1, icms.pICMSST, "Alíquota do imposto do ICMS ST");
  g.wCampo(tcDe2, "N23", "vICMSST", 1, 15, 1, icms.vICMSST, "Valor do ICMS Substituição Tributaria");
}

// vICMSDeson and motDesICMS, under the identifiers of the group; from 4.00 indDeduzDeson too.
void ParDesoneracao(TNFeW& w, const TICMS& icms, std::string_view idValor, std::string_view idMotivo) {
  TGerador& g = w.Gerador;
  // The caller passes the layout identifiers because the same tag pair sits at different
  // positions: N17a/N17b in CST 20, N13a/N13b in CST 40, N23a/N23b in CST 30, 70 and 90, N28a/N28
  // in the 4.00 partition.
  g.wCampo(tcDe2, idValor, "vICMSDeson", 1, 15, 1, icms.vICMSDeson, "Valor do ICMS Desoneração");
  g.wCampo(tcStr, idMotivo, "motDesICMS", 1, 2, 1, EnumToCode(icms.motDesICMS), "Motivo da desoneração do ICMS");
  // indDeduzDeson is added only under 4.00 and only when the indicator holds a value other than
  // inoVazio.
  if (w.Versao400OuMaior() && icms.indDeduzDeson != inoVazio)
    g.wCampo(tcStr, "indDeduzDeson", "indDeduzDeson", 1, 1, 0, EnumToCode(icms.indDeduzDeson),
             "Indica se o valor do ICMS desonerado é deduzido do valor do item");
}

// Layout 4.00 optional sequences. Each is written when one of its values is not zero: the
// model has no other mark of presence. The groups shared with 3.10 test the version too.
bool TemFCP(const TICMS& i) { return i.vBCFCP > kZero || i.pFCP > kZero || i.vFCP > kZero; }
bool TemFCPST(const TICMS& i) { return i.vBCFCPST > kZero || i.pFCPST > kZero || i.vFCPST > kZero; }
bool TemFCPSTRet(const TICMS& i) { return i.vBCFCPSTRet > kZero || i.pFCPSTRet > kZero || i.vFCPSTRet > kZero; }
// vFCPEfet counts for presence even though it is the only optional field of BlocoFCPDif.
bool TemFCPDif(const TICMS& i) { return i.pFCPDif > kZero || i.vFCPDif > kZero || i.vFCPEfet > kZero; }
bool TemEfetivo(const TICMS& i) {
  return i.pRedBCEfet > kZero || i.vBCEfet > kZero || i.pICMSEfet > kZero || i.vICMSEfet > kZero;
}
bool TemDiferimento(const TICMS& i) { return i.vICMSOp > kZero || i.pDif > kZero || i.vICMSDif > kZero; }
// Only the ST relief value decides; a motive set with vICMSSTDeson at zero writes nothing.
bool TemDesoneracaoST(const TICMS& i) { return i.vICMSSTDeson > kZero; }

// vBCFCP (when comBase), pFCP, vFCP.
void BlocoFCP(TNFeW& w, const TICMS& icms, bool comBase = true) {
  TGerador& g = w.Gerador;
  // comBase is false only for CST 00, whose group carries pFCP and vFCP without vBCFCP.
  if (comBase) g.wCampo(tcDe2, "N17a", "vBCFCP", 1, 15, 1, icms.vBCFCP, "Valor da Base de Cálculo do FCP");
  wTaxa(w, "N17b", "pFCP", 1, icms.pFCP, "Percentual do Fundo de Combate à Pobreza (FCP)");
  g.wCampo(tcDe2, "N17c", "vFCP", 1, 15, 1, icms.vFCP, "Valor do Fundo de Combate à Pobreza (FCP)");
}

void BlocoFCPST(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  g.wCampo(tcDe2, "N23a", "vBCFCPST", 1, 15, 1, icms.vBCFCPST, "Valor da Base de Cálculo do FCP retido por ST");
  wTaxa(w, "N23b", "pFCPST", 1, icms.pFCPST, "Percentual do FCP retido por Substituição Tributária");
  g.wCampo(tcDe2, "N23d", "vFCPST", 1, 15, 1, icms.vFCPST, "Valor do FCP retido por Substituição Tributária");
}

void BlocoFCPSTRet(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  g.wCampo(tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 1, icms.vBCFCPSTRet,
           "Valor da Base de Cálculo do FCP retido anteriormente");
  wTaxa(w, "N27b", "pFCPSTRet", 1, icms.pFCPSTRet, "Percentual do FCP retido anteriormente");
  g.wCampo(tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, icms.vFCPSTRet, "Valor do FCP retido anteriormente");
}

void BlocoFCPDif(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // pFCPDif and vFCPDif are required once the block is written; vFCPEfet is optional.
  wTaxa(w, "pFCPDif", "pFCPDif", 1, icms.pFCPDif, "Percentual do diferimento do ICMS relativo ao FCP");
  g.wCampo(tcDe2, "vFCPDif", "vFCPDif", 1, 15, 1, icms.vFCPDif, "Valor do ICMS relativo ao FCP diferido");
  g.wCampo(tcDe2, "vFCPEfet", "vFCPEfet", 1, 15, 0, icms.vFCPEfet, "Valor efetivo do ICMS relativo ao FCP");
}

void BlocoEfetivo(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  wTaxa(w, "N34", "pRedBCEfet", 1, icms.pRedBCEfet, "Percentual de redução da base de cálculo efetiva");
  g.wCampo(tcDe2, "N35", "vBCEfet", 1, 15, 1, icms.vBCEfet, "Valor da base de cálculo efetiva");
  wTaxa(w, "N36", "pICMSEfet", 1, icms.pICMSEfet, "Alíquota do ICMS efetiva");
  g.wCampo(tcDe2, "N37", "vICMSEfet", 1, 15, 1, icms.vICMSEfet, "Valor do ICMS efetivo");
}

// Layout 4.00 retained ST: vBCSTRet, pST, vICMSSubstituto (optional), vICMSSTRet.
void BlocoRetido400(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Unlike the pre-4.00 BlocoRetido, this adds the consumer's rate pST (required) and the
  // substitute's own ICMS (optional) between the base and the retained value.
  g.wCampo(tcDe2, "N26", "vBCSTRet", 1, 15, 1, icms.vBCSTRet, "Valor da BC do ICMS ST Retido");
  wTaxa(w, "N26a", "pST", 1, icms.pST, "Alíquota suportada pelo Consumidor Final");
  g.wCampo(tcDe2, "N26b", "vICMSSubstituto", 1, 15, 0, icms.vICMSSubstituto,
           "Valor do ICMS próprio do Substituto");
  g.wCampo(tcDe2, "N27", "vICMSSTRet", 1, 15, 1, icms.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
}

void DesoneracaoST(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Written only when vICMSSTDeson is above zero; its motive is then required even if left unset.
  g.wCampo(tcDe2, "vICMSSTDeson", "vICMSSTDeson", 1, 15, 1, icms.vICMSSTDeson, "Valor do ICMS-ST desonerado");
  g.wCampo(tcStr, "motDesICMSST", "motDesICMSST", 1, 2, 1, EnumToCode(icms.motDesICMSST),
           "Motivo da desoneração do ICMS-ST");
}

void BlocoRetido(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Pre-4.00 retained ST: only base and value, used by CST 60 and CSOSN 500.
  g.wCampo(tcDe2, "N26", "vBCSTRet", 1, 15, 1, icms.vBCSTRet, "Valor da BC do ICMS ST Retido");
  g.wCampo(tcDe2, "N27", "vICMSSTRet", 1, 15, 1, icms.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
}

void BlocoCreditoSN(TNFeW& w, const TICMS& icms) {
  // Simples Nacional credit, always for CSOSN 101 and 201, and for CSOSN 900 only when pCredSN is
  // above zero.
  wTaxa(w, "N29", "pCredSN", 1, icms.pCredSN, "Alíquota aplicável de cálculo do crédito (Simples Nacional).");
  w.Gerador.wCampo(tcDe2, "N30", "vCredICMSSN", 1, 15, 1, icms.vCredICMSSN,
                   "Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples "
                   "Nacional)");
}

// Either value above zero is enough; the block then writes both, so the other one appears even at
// zero.
bool TemRetido(const TICMS& icms) { return icms.vBCSTRet > kZero || icms.vICMSSTRet > kZero; }
bool TemProprio(const TICMS& icms) { return icms.vBC > kZero || icms.vICMS > kZero; }
bool TemST(const TICMS& icms) { return icms.vBCST > kZero || icms.vICMSST > kZero; }
bool TemDesoneracao(const TICMS& icms) { return icms.vICMSDeson > kZero; }

// The partition and repasse groups are chosen from the values; the model keeps the choice.
void AjustarCST(TICMS& icms, bool v400) {
  // Partition is signalled by a destination state in UFST or by a non-zero pBCOp, not by a flag of
  // its own.
  const bool partilha = !icms.UFST.empty() || icms.pBCOp != kZero;
  // The first matching rule wins and the CST is changed in the model. Example: CST 41 with
  // vBCSTRet 100 becomes cstRep41 and is written as ICMSST; on a later generation cstRep41 matches
  // no rule, so the choice stays as made. Under layouts before 4.00, CST 20 and 60 are never
  // converted.
  if (icms.CST == cst41 && (icms.vBCSTRet != kZero || icms.vICMSSTRet != kZero || icms.vBCSTDest != kZero ||
                            icms.vICMSSTDest != kZero))
    icms.CST = cstRep41;
  else if (icms.CST == cst10 && partilha)
    icms.CST = cstPart10;
  else if (icms.CST == cst90 && partilha)
    icms.CST = cstPart90;
  else if (v400 && icms.CST == cst20 && partilha)
    icms.CST = cstPart20;
  else if (v400 && icms.CST == cst60 && (icms.vBCSTDest != kZero || icms.vICMSSTDest != kZero))
    icms.CST = cstRep60;
}

// Maps the possibly adjusted CST to the group element name that opens and closes the ICMS block.
std::string GrupoICMS(TCSTIcms cst) {
  switch (cst) {
    // CST 40, 41 and 50 share one group name and one writer.
    case cst40:
    case cst41:
    case cst50:
      return "ICMS40";
    case cstPart10:
    case cstPart20:
    case cstPart90:
      return "ICMSPart";
    case cstRep41:
    case cstRep60:
      return "ICMSST";
    // These CSTs are written as a group named plain "ICMS", with orig and CST only.
    case cst45:
    case cstVazio:
    case cstICMSOutraUF:
    case cstICMSSN:
      return "ICMS";
    default:
      // Any other CST takes its two-character code, so the CST whose code is 70 gives "ICMS70".
      return "ICMS" + EnumToCode(cst);
  }
}

// The fields of each group of the regular regime after orig and CST.

void GerarDetImpostoICMS00(TNFeW& w, const TICMS& icms) {
  // CST 00 writes the own tax in full, then FCP without its base under 4.00.
  const bool v400 = w.Versao400OuMaior();
  wModBC(w, icms);
  wVBC(w, icms);
  wPICMS(w, icms);
  wVICMS(w, icms);
  if (v400 && TemFCP(icms)) BlocoFCP(w, icms, false);
}

// CST 10: own tax, then FCP with base, then the ST block, its FCP and, from 4.00, the ST relief;
// the sequence follows the layout order.
void GerarDetImpostoICMS10(TNFeW& w, const TICMS& icms) {
  const bool v400 = w.Versao400OuMaior();
  wModBC(w, icms);
  wVBC(w, icms);
  wPICMS(w, icms);
  wVICMS(w, icms);
  if (v400 && TemFCP(icms)) BlocoFCP(w, icms);
  BlocoST(w, icms);
  if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
  if (v400 && TemDesoneracaoST(icms)) DesoneracaoST(w, icms);
}

// CST 20 requires pRedBC and places it before vBC; the relief pair is written only from 3.10 and
// only when vICMSDeson is above zero.
void GerarDetImpostoICMS20(TNFeW& w, const TICMS& icms) {
  const bool v400 = w.Versao400OuMaior();
  wModBC(w, icms);
  wPRedBC(w, icms, 1);
  wVBC(w, icms);
  wPICMS(w, icms);
  wVICMS(w, icms);
  if (v400 && TemFCP(icms)) BlocoFCP(w, icms);
  if (w.Versao310OuMaior() && TemDesoneracao(icms)) ParDesoneracao(w, icms, "N17a", "N17b");
}

// CST 30 has no own tax: it starts directly with the ST block.
void GerarDetImpostoICMS30(TNFeW& w, const TICMS& icms) {
  const bool v400 = w.Versao400OuMaior();
  BlocoST(w, icms);
  if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
  if (w.Versao310OuMaior() && TemDesoneracao(icms)) ParDesoneracao(w, icms, "N23a", "N23b");
}

// CST 40, 41 and 50.
void GerarDetImpostoICMS40(TNFeW& w, const TICMS& icms) {
  // From 4.00 the group holds only the relief pair, and only when vICMSDeson is above zero;
  // otherwise it is just orig and CST.
  if (w.Versao400OuMaior()) {
    if (TemDesoneracao(icms)) ParDesoneracao(w, icms, "N13a", "N13b");
    return;
  }
  // Under 3.10 with relief the pair is written; otherwise, and always before 3.10, the older
  // optional vICMS is written, with a one-character motDesICMS only when vICMS is above zero.
  if (w.Versao310OuMaior() && TemDesoneracao(icms)) {
    ParDesoneracao(w, icms, "N13a", "N13b");
  } else {
    wVICMS(w, icms, 0);
    if (icms.vICMS > kZero)
      w.Gerador.wCampo(tcStr, "N28", "motDesICMS", 1, 1, 0, EnumToCode(icms.motDesICMS),
                       "Motivo da desoneração do ICMS");
  }
}

void GerarDetImpostoICMS51(TNFeW& w, const TICMS& icms) {
  const bool v400 = w.Versao400OuMaior();
  TGerador& g = w.Gerador;
  // Every field of CST 51 is optional except vICMS in some cases, so an item with nothing filled
  // gets orig and CST and little else.
  wModBC(w, icms, 0);
  wPRedBC(w, icms, 0);
  // cBenefRBC exists only from 4.00 and sits between pRedBC and vBC.
  if (w.Versao400OuMaior())
    g.wCampo(tcStr, "cBenefRBC", "cBenefRBC", 8, 10, 0, icms.cBenefRBC, "Código de Benefício Fiscal na UF aplicado à redução");
  wVBC(w, icms, 0);
  wPICMS(w, icms, 0);
  g.wCampo(tcDe2, "N16a", "vICMSOp", 1, 15, 0, icms.vICMSOp, "Valor do ICMS");
  wTaxa(w, "N16b", "pDif", 0, icms.pDif, "Alíquota do imposto");
  g.wCampo(tcDe2, "N16c", "vICMSDif", 1, 15, 0, icms.vICMSDif, "Valor do ICMS");
  // vICMS becomes required when pICMS or pDif differs from zero; with both at zero it is optional.
  wVICMS(w, icms, icms.pICMS != kZero || icms.pDif != kZero ? 1 : 0);
  if (v400 && TemFCP(icms)) BlocoFCP(w, icms);
  if (v400 && TemFCPDif(icms)) BlocoFCPDif(w, icms);
}

void GerarDetImpostoICMS60(TNFeW& w, const TICMS& icms) {
  // Before 4.00 CST 60 writes only the retained pair, and only when one of its values is above
  // zero.
  if (!w.Versao400OuMaior()) {
    if (TemRetido(icms)) BlocoRetido(w, icms);
    return;
  }
  // From 4.00 the retained, retained-FCP and effective blocks are each written independently on
  // their own presence test.
  if (TemRetido(icms)) BlocoRetido400(w, icms);
  if (TemFCPSTRet(icms)) BlocoFCPSTRet(w, icms);
  if (TemEfetivo(icms)) BlocoEfetivo(w, icms);
}

// Single-phase fuel ICMS of layout 4.00: CST 02, 15, 53 and 61.
void GerarDetImpostoICMS02(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Used alone for CST 02 and as the first part of CST 15; qBCMono is optional while the rate and
  // value are required.
  g.wCampo(tcDe4, "qBCMono", "qBCMono", 1, 16, 0, icms.qBCMono, "Quantidade tributada");
  wTaxa(w, "adRemICMS", "adRemICMS", 1, icms.adRemICMS, "Alíquota ad rem do imposto");
  g.wCampo(tcDe2, "vICMSMono", "vICMSMono", 1, 15, 1, icms.vICMSMono, "Valor do ICMS próprio");
}

void GerarDetImpostoICMS15(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // CST 15 repeats the CST 02 fields before its retention fields, so the order matches the layout
  // without duplicating code.
  GerarDetImpostoICMS02(w, icms);
  g.wCampo(tcDe4, "qBCMonoReten", "qBCMonoReten", 1, 16, 0, icms.qBCMonoReten, "Quantidade tributada sujeita a retenção");
  wTaxa(w, "adRemICMSReten", "adRemICMSReten", 1, icms.adRemICMSReten, "Alíquota ad rem do imposto com retenção");
  g.wCampo(tcDe2, "vICMSMonoReten", "vICMSMonoReten", 1, 15, 1, icms.vICMSMonoReten, "Valor do ICMS com retenção");
  // The ad rem reduction and its motive are written together only when pRedAdRem is above zero;
  // the percentage keeps two decimals in every version.
  if (icms.pRedAdRem > kZero) {
    wTaxa2(w, "pRedAdRem", "pRedAdRem", 1, icms.pRedAdRem, "Percentual de redução do valor da alíquota ad rem");
    g.wCampo(tcStr, "motRedAdRem", "motRedAdRem", 1, 1, 1, EnumToCode(icms.motRedAdRem), "Motivo da redução do ad rem");
  }
}

void GerarDetImpostoICMS53(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Every CST 53 field is optional; pDif reuses the N16b identifier of the deferral of CST 51.
  g.wCampo(tcDe4, "qBCMono", "qBCMono", 1, 16, 0, icms.qBCMono, "Quantidade tributada");
  wTaxa(w, "adRemICMS", "adRemICMS", 0, icms.adRemICMS, "Alíquota ad rem do imposto");
  g.wCampo(tcDe2, "vICMSMonoOp", "vICMSMonoOp", 1, 15, 0, icms.vICMSMonoOp, "Valor do ICMS da operação");
  wTaxa(w, "N16b", "pDif", 0, icms.pDif, "Percentual do diferimento");
  g.wCampo(tcDe2, "vICMSMonoDif", "vICMSMonoDif", 1, 15, 0, icms.vICMSMonoDif, "Valor do ICMS diferido");
  g.wCampo(tcDe2, "vICMSMono", "vICMSMono", 1, 15, 0, icms.vICMSMono, "Valor do ICMS próprio devido");
  g.wCampo(tcDe4, "qBCMonoDif", "qBCMonoDif", 1, 16, 0, icms.qBCMonoDif, "Quantidade tributada diferida");
  wTaxa(w, "adRemICMSDif", "adRemICMSDif", 0, icms.adRemICMSDif, "Alíquota ad rem do imposto diferido");
}

void GerarDetImpostoICMS61(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // CST 61 carries only the previously retained quantities; qBCMonoRet is optional, rate and value
  // are required.
  g.wCampo(tcDe4, "qBCMonoRet", "qBCMonoRet", 1, 16, 0, icms.qBCMonoRet, "Quantidade tributada retida anteriormente");
  wTaxa(w, "adRemICMSRet", "adRemICMSRet", 1, icms.adRemICMSRet, "Alíquota ad rem do imposto retido anteriormente");
  g.wCampo(tcDe2, "vICMSMonoRet", "vICMSMonoRet", 1, 15, 1, icms.vICMSMonoRet, "Valor do ICMS retido anteriormente");
}

void GerarDetImpostoICMS70(TNFeW& w, const TICMS& icms) {
  const bool v400 = w.Versao400OuMaior();
  // CST 70 combines the CST 20 own tax (required pRedBC before vBC) with the full ST sequence.
  wModBC(w, icms);
  wPRedBC(w, icms, 1);
  wVBC(w, icms);
  wPICMS(w, icms);
  wVICMS(w, icms);
  if (v400 && TemFCP(icms)) BlocoFCP(w, icms);
  BlocoST(w, icms);
  if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
  // The relief pair is tested from layout 3.00 here, against 3.10 in the CST 20, 30 and pre-4.00
  // CST 90 writers.
  if (w.Versao300OuMaior() && TemDesoneracao(icms)) ParDesoneracao(w, icms, "N23a", "N23b");
  if (v400 && TemDesoneracaoST(icms)) DesoneracaoST(w, icms);
}

void GerarDetImpostoICMS90(TNFeW& w, const TICMS& icms) {
  // Pre-4.00 CST 90 writes the own tax and the ST block only when their values are above zero, and
  // the ST margin keeps two decimals.
  if (TemProprio(icms)) BlocoProprio(w, icms);
  if (TemST(icms)) BlocoST(w, icms, true);
  if (w.Versao310OuMaior() && TemDesoneracao(icms)) ParDesoneracao(w, icms, "N23a", "N23b");
}

// Layout 4.00 CST 90: the own tax with its reduction benefit, deferral and FCP; the ST with its FCP.
void GerarDetImpostoICMS90v400(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Own tax, with its reduction benefit code, deferral and FCP blocks, is written only when vBC or
  // vICMS is above zero.
  if (TemProprio(icms)) {
    wModBC(w, icms);
    wVBC(w, icms);
    wPRedBC(w, icms, 0);
    g.wCampo(tcStr, "cBenefRBC", "cBenefRBC", 8, 10, 0, icms.cBenefRBC, "Código de Benefício Fiscal na UF aplicado à redução");
    wPICMS(w, icms);
    // The deferral triple is nested in the own-tax branch and sits between pICMS and vICMS, so
    // deferral values without own-tax values are not written.
    if (TemDiferimento(icms)) {
      g.wCampo(tcDe2, "N16a", "vICMSOp", 1, 15, 1, icms.vICMSOp, "Valor do ICMS");
      wTaxa(w, "N16b", "pDif", 1, icms.pDif, "Alíquota do imposto");
      g.wCampo(tcDe2, "N16c", "vICMSDif", 1, 15, 1, icms.vICMSDif, "Valor do ICMS");
    }
    wVICMS(w, icms);
    if (TemFCP(icms)) BlocoFCP(w, icms);
    if (TemFCPDif(icms)) BlocoFCPDif(w, icms);
  }
  // The FCP of ST depends on the ST block itself being present.
  if (TemST(icms)) {
    BlocoST(w, icms);
    if (TemFCPST(icms)) BlocoFCPST(w, icms);
  }
  // Reliefs are tested outside both branches, so they appear even when neither own tax nor ST is
  // present.
  if (TemDesoneracao(icms)) ParDesoneracao(w, icms, "N23a", "N23b");
  if (TemDesoneracaoST(icms)) DesoneracaoST(w, icms);
}

// ICMSPart of CST 10.
void GerarDetImpostoICMSPart10(TNFeW& w, const TICMS& icms) {
  // Pre-4.00 partition of CST 10: pRedBC is optional with two decimals, and pBCOp and UFST close
  // the group.
  wModBC(w, icms);
  wVBC(w, icms);
  wTaxa2(w, "N14", "pRedBC", 0, icms.pRedBC, "Percentual da Redução de BC");
  wPICMS(w, icms);
  wVICMS(w, icms);
  BlocoST(w, icms);
  wTaxa(w, "N25", "pBCOp", 1, icms.pBCOp, "Percentual da BC operação própria");
  w.Gerador.wCampo(tcStr, "N24", "UFST", 2, 2, 1, icms.UFST, "UF para qual é devido o ICMS ST");
}

// Layout 4.00 ICMSPart (CST 10, 20 and 90): own tax and ST always.
void GerarDetImpostoICMSPart400(TNFeW& w, const TICMS& icms) {
  // Shared by CST 10, 20 and 90 partitions under 4.00; every block is written without presence
  // tests except the FCP of ST and the relief pair.
  wModBC(w, icms);
  wVBC(w, icms);
  wPRedBC(w, icms, 0);
  wPICMS(w, icms);
  wVICMS(w, icms);
  BlocoST(w, icms);
  if (TemFCPST(icms)) BlocoFCPST(w, icms);
  wTaxa(w, "N25", "pBCOp", 1, icms.pBCOp, "Percentual da BC operação própria");
  w.Gerador.wCampo(tcStr, "N24", "UFST", 2, 2, 1, icms.UFST, "UF para qual é devido o ICMS ST");
  // The relief pair uses N28a and N28 here.
  if (TemDesoneracao(icms)) ParDesoneracao(w, icms, "N28a", "N28");
}

// ICMS part of CST 90.
void GerarDetImpostoICMSPart90(TNFeW& w, const TICMS& icms) {
  // Pre-4.00 partition of CST 90, built like the pre-4.00 CST 90 group plus the required pBCOp and
  // UFST.
  if (TemProprio(icms)) BlocoProprio(w, icms);
  if (TemST(icms)) BlocoST(w, icms, true);
  wTaxa(w, "N25", "pBCOp", 1, icms.pBCOp, "Percentual da BC operação própria");
  w.Gerador.wCampo(tcStr, "N24", "UFST", 2, 2, 1, icms.UFST, "UF para qual é devido o ICMS ST");
}

// ICMSST: the retained tax passed on (CST 41).
void GerarDetImpostoICMSST(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // Pre-4.00 passed-on retained tax: all four values are required and written even at zero.
  g.wCampo(tcDe2, "N26", "vBCSTRet", 1, 15, 1, icms.vBCSTRet, "BC do ICMS ST retido");
  g.wCampo(tcDe2, "N27", "vICMSSTRet", 1, 15, 1, icms.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
  g.wCampo(tcDe2, "N31", "vBCSTDest", 1, 15, 1, icms.vBCSTDest, "BC do ICMS ST da UF de destino");
  g.wCampo(tcDe2, "N32", "vICMSSTDest", 1, 15, 1, icms.vICMSSTDest, "BC do ICMS ST da UF de destino");
}

// Layout 4.00 ICMSST (CST 41 and 60): retained tax with its FCP, destination values, effective tax.
void GerarDetImpostoICMSST400(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  g.wCampo(tcDe2, "N26", "vBCSTRet", 1, 15, 1, icms.vBCSTRet, "BC do ICMS ST retido");
  // pST is optional here, while the 4.00 retained block of CST 60 requires it.
  wTaxa(w, "N26a", "pST", 0, icms.pST, "Alíquota suportada pelo Consumidor Final");
  g.wCampo(tcDe2, "N26b", "vICMSSubstituto", 1, 15, 0, icms.vICMSSubstituto,
           "Valor do ICMS próprio do Substituto");
  g.wCampo(tcDe2, "N27", "vICMSSTRet", 1, 15, 1, icms.vICMSSTRet, "Valor do ICMS Substituição Tributaria Retido");
  // The retained FCP sits between vICMSSTRet and the destination values; the effective block
  // closes the group when present.
  if (TemFCPSTRet(icms)) BlocoFCPSTRet(w, icms);
  g.wCampo(tcDe2, "N31", "vBCSTDest", 1, 15, 1, icms.vBCSTDest, "BC do ICMS ST da UF de destino");
  g.wCampo(tcDe2, "N32", "vICMSSTDest", 1, 15, 1, icms.vICMSSTDest, "BC do ICMS ST da UF de destino");
  if (TemEfetivo(icms)) BlocoEfetivo(w, icms);
}

void GerarDetImpostoICMSCST(TNFeW& w, TICMS& icms) {
  TGerador& g = w.Gerador;
  // Sequence: adjust the CST in the model, derive the group name from the adjusted CST, open it,
  // write orig and CST, dispatch to the CST's writer, close it with the same name. AjustarCST must
  // run first because both the group name and the dispatch read the adjusted CST.
  const bool v400 = w.Versao400OuMaior();
  AjustarCST(icms, v400);
  const std::string grupo = GrupoICMS(icms.CST);

  g.wGrupo(grupo, std::string("N").append(CSTToTagPos(icms.CST)));  // not "N" + ...: GCC 12 -Wrestrict in Release
  wOrig(w, icms);
  // The CST written is the adjusted one, so for partitions and repasse the code comes from
  // EnumToCode of cstPart or cstRep values.
  g.wCampo(tcStr, "N12", "CST", 2, 2, 1, EnumToCode(icms.CST), "Código da situação tributária ");
  switch (icms.CST) {
    case cst00: GerarDetImpostoICMS00(w, icms); break;
    case cst10: GerarDetImpostoICMS10(w, icms); break;
    case cst20: GerarDetImpostoICMS20(w, icms); break;
    case cst30: GerarDetImpostoICMS30(w, icms); break;
    case cst40:
    case cst41:
    case cst50: GerarDetImpostoICMS40(w, icms); break;
    case cst51: GerarDetImpostoICMS51(w, icms); break;
    case cst60: GerarDetImpostoICMS60(w, icms); break;
    case cst70: GerarDetImpostoICMS70(w, icms); break;
    // CST 90, 10 and 90 partitions and 41 repasse choose between a 4.00 writer and an older one.
    case cst90: v400 ? GerarDetImpostoICMS90v400(w, icms) : GerarDetImpostoICMS90(w, icms); break;
    case cst02: GerarDetImpostoICMS02(w, icms); break;
    case cst15: GerarDetImpostoICMS15(w, icms); break;
    case cst53: GerarDetImpostoICMS53(w, icms); break;
    case cst61: GerarDetImpostoICMS61(w, icms); break;
    case cstPart10: v400 ? GerarDetImpostoICMSPart400(w, icms) : GerarDetImpostoICMSPart10(w, icms); break;
    // cstPart20 and cstRep60 come out of AjustarCST only under 4.00, so they need no version
    // choice.
    case cstPart20: GerarDetImpostoICMSPart400(w, icms); break;
    case cstPart90: v400 ? GerarDetImpostoICMSPart400(w, icms) : GerarDetImpostoICMSPart90(w, icms); break;
    case cstRep41: v400 ? GerarDetImpostoICMSST400(w, icms) : GerarDetImpostoICMSST(w, icms); break;
    case cstRep60: GerarDetImpostoICMSST400(w, icms); break;
    default:  // cst45, cstVazio, cstICMSOutraUF, cstICMSSN, cst80, cst81: orig and CST only
      break;
  }
  g.wGrupo("/" + grupo);
}

void GerarDetImpostoICMSSN(TNFeW& w, const TICMS& icms) {
  TGerador& g = w.Gerador;
  // The group name and its layout position both come from the CSOSN, so codes sharing a group name
  // share one element.
  const std::string grupo = "ICMSSN" + CSOSNToGroupCode(icms.CSOSN);
  const bool v400 = w.Versao400OuMaior();

  g.wGrupo(grupo, std::string("N").append(CSOSNToTagPos(icms.CSOSN)));
  wOrig(w, icms);
  g.wCampo(tcStr, "N12a", "CSOSN", 3, 3, 1, EnumToCode(icms.CSOSN),
           "Código de Situação da Operação – Simples Nacional");
  // CSOSN 101 writes only the credit; 201 writes ST, its FCP under 4.00, then the credit; 202 and
  // 203 write ST and its FCP without credit.
  switch (icms.CSOSN) {
    case csosn101:
      BlocoCreditoSN(w, icms);
      break;
    case csosn201:
      BlocoST(w, icms);
      if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
      BlocoCreditoSN(w, icms);
      break;
    case csosn202:
    case csosn203:
      BlocoST(w, icms);
      if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
      break;
    case csosn500:
      // CSOSN 500 follows CST 60: retained pair before 4.00, and from 4.00 the retained,
      // retained-FCP and effective blocks each on its own test.
      if (!v400) {
        if (TemRetido(icms)) BlocoRetido(w, icms);
        break;
      }
      if (TemRetido(icms)) BlocoRetido400(w, icms);
      if (TemFCPSTRet(icms)) BlocoFCPSTRet(w, icms);
      if (TemEfetivo(icms)) BlocoEfetivo(w, icms);
      break;
    case csosn900:
      // CSOSN 900 writes own tax and ST on their presence tests; the credit depends on pCredSN
      // alone, so vCredICMSSN without a rate is not written.
      if (TemProprio(icms)) BlocoProprio(w, icms);
      if (TemST(icms)) {
        BlocoST(w, icms);
        if (v400 && TemFCPST(icms)) BlocoFCPST(w, icms);
      }
      if (icms.pCredSN > kZero) BlocoCreditoSN(w, icms);
      break;
    default:  // 102, 103, 300, 400 and none set: orig and CSOSN only
      break;
  }
  g.wGrupo("/" + grupo);
}

void GerarDetImpostoICMS(TNFeW& w, TICMS& icms) {
  // The ICMS group is always written for goods items; its content is never skipped, since neither
  // branch below has a presence test.
  w.Gerador.wGrupo("ICMS", "N01");
  const TCRT crt = w.NFe.Emit.CRT;
  // Simples Nacional issuers always get the CSOSN groups; MEI issuers get them only from 4.00, and
  // before that fall through to the CST groups.
  if (crt == crtSimplesNacional || (w.Versao400OuMaior() && crt == crtSimplesNacionalMEI))
    GerarDetImpostoICMSSN(w, icms);
  else
    GerarDetImpostoICMSCST(w, icms);
  w.Gerador.wGrupo("/ICMS");
}

// ---------------------------------------------------------------------------
// IPI, II
// ---------------------------------------------------------------------------

bool IPITributado(TCstIpi cst) { return cst == ipi00 || cst == ipi49 || cst == ipi50 || cst == ipi99; }

bool IPIDeveSerGerado(const TNFeW& w, const TIPI& ipi) {
  // IPI is written only for model 55, so NFC-e items never carry it.
  if (w.NFe.Ide.modelo != 55) return false;
  // A non-taxed CST produces IPINT only while GerarTagIPIparaNaoTributado is set.
  if (!IPITributado(ipi.CST) && !w.Opcoes.GerarTagIPIparaNaoTributado) return false;
  const bool semValores = ipi.vBC == kZero && ipi.qUnid == kZero && ipi.vUnid == kZero && ipi.pIPI == kZero &&
                          ipi.vIPI == kZero;
  // The single exclusion is CST 00 with empty cEnq and all five values at zero; a CST 50 with
  // zeros, or CST 00 with any cEnq, is still written.
  return !(ipi.cEnq.empty() && ipi.CST == ipi00 && semValores);
}

void GerarDetImpostoIPITrib(TNFeW& w, const TIPI& ipi) {
  TGerador& g = w.Gerador;
  // The alert is raised before the group opens; the group is then written in the quantity form
  // because that test wins below.
  if (ipi.vBC + ipi.pIPI > kZero && ipi.vUnid + ipi.qUnid > kZero)
    g.wAlerta("O07", "IPITrib", "IPI Tributável", kMsgIPITrib);
  g.wGrupo("IPITrib", "O07");
  g.wCampo(tcStr, "O09", "CST", 2, 2, 1, EnumToCode(ipi.CST), "Código da situação tributária ");
  // The test adds the two values, so qUnid 5 with vUnid 0 selects the quantity form, and only with
  // both at or below zero is the value form (vBC, pIPI) used.
  if (!(ipi.qUnid + ipi.vUnid > kZero)) {
    g.wCampo(tcDe2, "O10", "vBC", 1, 15, 1, ipi.vBC, "Valor da BC do ICMS");
    wTaxa(w, "O13", "pIPI", 1, ipi.pIPI, "Alíquota do IPI");
  } else {
    g.wCampo(tcDe4, "O11", "qUnid", 1, 16, 1, ipi.qUnid,
             "Quantidade total na unidade padrão para tributação (somente para os produtos tributados por "
             "unidade)");
    g.wCampo(tcDe4, "O12", "vUnid", 1, 15, 1, ipi.vUnid, "Valor por Unidade Tributável");
  }
  g.wCampo(tcDe2, "O14", "vIPI", 1, 15, 1, ipi.vIPI, "Valor do Imposto sobre Produtos Industrializados");
  g.wGrupo("/IPITrib");
}

void GerarDetImpostoIPINT(TNFeW& w, const TIPI& ipi) {
  TGerador& g = w.Gerador;
  g.wGrupo("IPINT", "O08");
  g.wCampo(tcStr, "O09", "CST", 2, 2, 1, EnumToCode(ipi.CST), "Código da situação tributária ");
  g.wGrupo("/IPINT");
}

void GerarDetImpostoIPI(TNFeW& w, TIPI& ipi) {
  TGerador& g = w.Gerador;
  // The default "999" is stored in the model, which is why the parameter is non-const; afterwards
  // cEnq is no longer empty, so on a later generation the CST 00 exclusion in IPIDeveSerGerado no
  // longer matches.
  if (ipi.cEnq.empty()) ipi.cEnq = "999";
  g.wGrupo("IPI", "O01");
  // clEnq exists only before 4.00.
  if (!w.Versao400OuMaior())
    g.wCampo(tcStr, "O02", "clEnq", 1, 5, 0, ipi.clEnq, "Classe de enquadramento do IPI para Cigarros e Bebidas");
  g.wCampo(tcStr, "O03", "CNPJProd", 14, 14, 0, ipi.CNPJProd,
           "CNPJ do produtor da mercadoria, quando diferente do emitente");
  g.wCampo(tcStr, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo");
  g.wCampo(tcInt, "O05", "qSelo", 1, 12, 0, ipi.qSelo, "Quantidade de selo de controle");
  g.wCampo(tcStr, "O06", "cEnq", 3, 3, 1, ipi.cEnq, "Código de Enquadramento Legal do IPI");
  // Taxed CSTs (00, 49, 50, 99) get IPITrib; every other CST gets IPINT with the CST alone.
  if (IPITributado(ipi.CST))
    GerarDetImpostoIPITrib(w, ipi);
  else
    GerarDetImpostoIPINT(w, ipi);
  g.wGrupo("/IPI");
}

bool IIDeveSerGerado(const TII& ii, const TProd& prod) {
  // An import CFOP forces the group even with all values at zero: CFOP "3.102" keeps the digits
  // "3102", which start with '3'.
  return ii.vBc > kZero || ii.vDespAdu > kZero || ii.vII > kZero || ii.vIOF > kZero ||
         OnlyDigits(prod.CFOP).starts_with('3');
}

void GerarDetImpostoII(TNFeW& w, const TII& ii) {
  TGerador& g = w.Gerador;
  g.wGrupo("II", "P01");
  // All four import-tax values are required once the group is written.
  g.wCampo(tcDe2, "P02", "vBC", 1, 15, 1, ii.vBc, "Valor da BC do ICMS");
  g.wCampo(tcDe2, "P03", "vDespAdu", 1, 15, 1, ii.vDespAdu, "Valor das despesas aduaneiras");
  g.wCampo(tcDe2, "P04", "vII", 1, 15, 1, ii.vII, "Valor do Imposto de Importação");
  g.wCampo(tcDe2, "P04", "vIOF", 1, 15, 1, ii.vIOF, "Valor do Imposto sobre operações Financeiras");
  g.wGrupo("/II");
}

// ---------------------------------------------------------------------------
// PIS, PISST, COFINS, COFINSST
// ---------------------------------------------------------------------------

bool PISNaoTributado(TCstPis cst) { return cst >= pis04 && cst <= pis09; }
bool COFINSNaoTributado(TCstCofins cst) { return cst >= cof04 && cst <= cof09; }

// NFC-e items leave out a PIS or COFINS group without values, unless its CST needs it.
bool PISDeveSerGerado(const TNFeW& w, const TPIS& pis) {
  // NF-e items always carry PIS; the empty-group exclusion applies only to other models.
  if (w.NFe.Ide.modelo == 55) return true;
  const bool semValores = pis.vBC == kZero && pis.pPIS == kZero && pis.vPIS == kZero && pis.qBCProd == kZero &&
                          pis.vAliqProd == kZero;
  // An empty group is still kept for CST 04 to 09 and for CST 49.
  return !semValores || PISNaoTributado(pis.CST) || pis.CST == pis49;
}

bool COFINSDeveSerGerado(const TNFeW& w, const TCOFINS& cofins) {
  if (w.NFe.Ide.modelo == 55) return true;
  const bool semValores = cofins.vBC == kZero && cofins.pCOFINS == kZero && cofins.vCOFINS == kZero &&
                          cofins.qBCProd == kZero && cofins.vAliqProd == kZero;
  return !semValores || COFINSNaoTributado(cofins.CST) || cofins.CST == cof49;
}

void GerarDetImpostoPIS(TNFeW& w, const TPIS& pis) {
  TGerador& g = w.Gerador;
  const std::string cst = EnumToCode(pis.CST);
  constexpr std::string_view descCST = "Código da situação tributária ";
  g.wGrupo("PIS", "Q01");
  // CST 01 and 02 give PISAliq, CST 03 gives PISQtde, 04 to 09 give PISNT, and every other CST
  // falls into PISOutr.
  if (pis.CST == pis01 || pis.CST == pis02) {
    g.wGrupo("PISAliq", "Q02");
    g.wCampo(tcStr, "Q06", "CST", 2, 2, 1, cst, descCST);
    g.wCampo(tcDe2, "Q07", "vBC", 1, 15, 1, pis.vBC, "Valor da BC do ICMS");
    wTaxa(w, "Q08", "pPIS", 1, pis.pPIS, "Alíquota do PIS (em percentual)");
    g.wCampo(tcDe2, "Q09", "vPIS", 1, 15, 1, pis.vPIS, "Valor do PIS");
    g.wGrupo("/PISAliq");
  } else if (pis.CST == pis03) {
    g.wGrupo("PISQtde", "Q03");
    g.wCampo(tcStr, "Q06", "CST", 2, 2, 1, cst, descCST);
    g.wCampo(tcDe4, "Q10", "qBCProd", 1, 16, 1, pis.qBCProd, "BC da CIDE");
    g.wCampo(tcDe4, "Q11", "vAliqProd", 1, 15, 1, pis.vAliqProd, "Valor da alíquota (em reais)");
    g.wCampo(tcDe2, "Q09", "vPIS", 1, 15, 1, pis.vPIS, "Valor do PIS");
    g.wGrupo("/PISQtde");
  } else if (PISNaoTributado(pis.CST)) {
    g.wGrupo("PISNT", "Q04");
    g.wCampo(tcStr, "Q06", "CST", 2, 2, 1, cst, descCST);
    g.wGrupo("/PISNT");
  } else {
    // Each form is detected by adding its two values, so a single filled field is enough to select
    // it.
    const bool porValor = pis.pPIS + pis.vBC > kZero;
    const bool porQuantidade = pis.vAliqProd + pis.qBCProd > kZero;
    if (porValor && porQuantidade) g.wAlerta("Q05", "PISOutr", "Grupo PIS outras operações", kMsgPISOutr);
    g.wGrupo("PISOutr", "Q05");
    g.wCampo(tcStr, "Q06", "CST", 2, 2, 1, cst, descCST);
    // When both forms are filled, the quantity form is written and the value form is dropped,
    // after the alert above.
    if (!porQuantidade) {
      g.wCampo(tcDe2, "Q07", "vBC", 1, 15, 1, pis.vBC, "Valor da BC do ICMS");
      wTaxa(w, "Q08", "pPIS", 1, pis.pPIS, "Alíquota do PIS (em percentual)");
    } else {
      g.wCampo(tcDe4, "Q10", "qBCProd", 1, 16, 1, pis.qBCProd, "BC da CIDE");
      g.wCampo(tcDe4, "Q11", "vAliqProd", 1, 15, 1, pis.vAliqProd, "Valor da alíquota (em reais)");
    }
    g.wCampo(tcDe2, "Q09", "vPIS", 1, 15, 1, pis.vPIS, "Valor do PIS");
    g.wGrupo("/PISOutr");
  }
  g.wGrupo("/PIS");
}

// Layout 4.00: whether the ST value is part of the document total.
void wIndSoma(TNFeW& w, std::string_view ID, std::string_view TAG, TIndicadorOpcional ind) {
  if (w.Versao400OuMaior() && ind != inoVazio)
    w.Gerador.wCampo(tcStr, ID, TAG, 1, 1, 0, EnumToCode(ind), "Indica se o valor compõe o valor total da NF-e");
}

bool PISSTDeveSerGerado(const TPISST& st) {
  // Any of the five values above zero brings in PISST; indSomaPISST alone does not.
  return st.vBc > kZero || st.pPis > kZero || st.qBCProd > kZero || st.vAliqProd > kZero || st.vPIS > kZero;
}

// One PISST group by value, one by quantity, or both when both are filled.
void GerarDetImpostoPISST(TNFeW& w, const TPISST& st) {
  TGerador& g = w.Gerador;
  // Both forms may hold at once: pPIS 1.65 with qBCProd 10 writes two PISST groups, each with its
  // own vPIS and indicator, after one alert.
  const bool porValor = st.pPis + st.vBc > kZero;
  const bool porQuantidade = st.vAliqProd + st.qBCProd > kZero;
  if (porValor && porQuantidade) g.wAlerta("R01", "PISST", "Grupo PIS outras operações", kMsgPISOutr);
  if (porValor) {
    g.wGrupo("PISST", "R01");
    g.wCampo(tcDe2, "R02", "vBC", 1, 15, 1, st.vBc, "Valor da BC do ICMS");
    wTaxa(w, "R03", "pPIS", 1, st.pPis, "Alíquota do PIS (em percentual)");
    g.wCampo(tcDe2, "R06", "vPIS", 1, 15, 1, st.vPIS, "Valor do PIS");
    wIndSoma(w, "R07", "indSomaPISST", st.indSomaPISST);
    g.wGrupo("/PISST");
  }
  if (porQuantidade) {
    g.wGrupo("PISST", "R01");
    g.wCampo(tcDe4, "R04", "qBCProd", 1, 16, 1, st.qBCProd, "BC da CIDE");
    g.wCampo(tcDe4, "R05", "vAliqProd", 1, 15, 1, st.vAliqProd, "Valor da alíquota (em reais)");
    g.wCampo(tcDe2, "R06", "vPIS", 1, 15, 1, st.vPIS, "Valor do PIS");
    wIndSoma(w, "R07", "indSomaPISST", st.indSomaPISST);
    g.wGrupo("/PISST");
  }
}

void GerarDetImpostoCOFINS(TNFeW& w, const TCOFINS& cofins) {
  TGerador& g = w.Gerador;
  const std::string cst = EnumToCode(cofins.CST);
  constexpr std::string_view descCST = "Código da situação tributária ";
  g.wGrupo("COFINS", "S01");
  // Same CST split as PIS: 01 and 02 to COFINSAliq, 03 to COFINSQtde, 04 to 09 to COFINSNT, the
  // rest to COFINSOutr.
  if (cofins.CST == cof01 || cofins.CST == cof02) {
    g.wGrupo("COFINSAliq", "S02");
    g.wCampo(tcStr, "S06", "CST", 2, 2, 1, cst, descCST);
    g.wCampo(tcDe2, "S07", "vBC", 1, 15, 1, cofins.vBC, "Valor da BC do ICMS");
    wTaxa(w, "S08", "pCOFINS", 1, cofins.pCOFINS, "Alíquota da COFINS (em percentual)");
    g.wCampo(tcDe2, "S11", "vCOFINS", 1, 15, 1, cofins.vCOFINS, "Valor do COFINS");
    g.wGrupo("/COFINSAliq");
  } else if (cofins.CST == cof03) {
    g.wGrupo("COFINSQtde", "S03");
    g.wCampo(tcStr, "S06", "CST", 2, 2, 1, cst, descCST);
    g.wCampo(tcDe4, "S09", "qBCProd", 1, 16, 1, cofins.qBCProd, "BC da CIDE");
    g.wCampo(tcDe4, "S10", "vAliqProd", 1, 15, 1, cofins.vAliqProd, "Valor da alíquota (em reais)");
    g.wCampo(tcDe2, "S11", "vCOFINS", 1, 15, 1, cofins.vCOFINS, "Valor do COFINS");
    g.wGrupo("/COFINSQtde");
  } else if (COFINSNaoTributado(cofins.CST)) {
    g.wGrupo("COFINSNT", "S04");
    g.wCampo(tcStr, "S06", "CST", 2, 2, 1, cst, descCST);
    g.wGrupo("/COFINSNT");
  } else {
    const bool porValor = cofins.pCOFINS + cofins.vBC > kZero;
    const bool porQuantidade = cofins.vAliqProd + cofins.qBCProd > kZero;
    if (porValor && porQuantidade) g.wAlerta("S05", "COFINSOutr", "Grupo PIS outras operações", kMsgCOFINSOutr);
    g.wGrupo("COFINSOutr", "S05");
    g.wCampo(tcStr, "S06", "CST", 2, 2, 1, cst, descCST);
    // As in PISOutr, the quantity form wins when both are filled.
    if (!porQuantidade) {
      g.wCampo(tcDe2, "S07", "vBC", 1, 15, 1, cofins.vBC, "Valor da BC do ICMS");
      wTaxa(w, "S08", "pCOFINS", 1, cofins.pCOFINS, "Alíquota da COFINS (em percentual)");
    } else {
      g.wCampo(tcDe4, "S09", "qBCProd", 1, 16, 1, cofins.qBCProd, "BC da CIDE");
      g.wCampo(tcDe4, "S10", "vAliqProd", 1, 15, 1, cofins.vAliqProd, "Valor da alíquota (em reais)");
    }
    g.wCampo(tcDe2, "S11", "vCOFINS", 1, 15, 1, cofins.vCOFINS, "Valor do COFINS");
    g.wGrupo("/COFINSOutr");
  }
  g.wGrupo("/COFINS");
}

bool COFINSSTDeveSerGerado(const TCOFINSST& st) {
  // Any of the five values above zero brings in COFINSST; indSomaCOFINSST alone does not.
  return st.vBC > kZero || st.pCOFINS > kZero || st.qBCProd > kZero || st.vAliqProd > kZero ||
         st.vCOFINS > kZero;
}

void GerarDetImpostoCOFINSST(TNFeW& w, const TCOFINSST& st) {
  TGerador& g = w.Gerador;
  const bool porValor = st.pCOFINS + st.vBC > kZero;
  const bool porQuantidade = st.vAliqProd + st.qBCProd > kZero;
  if (porValor && porQuantidade)
    g.wAlerta("T01", "COFINSST", "Grupo de COFINS Substituição Tributária", kMsgCOFINSOutr);
  // Like PISST, each filled form gets its own COFINSST group, so both forms produce two groups.
  if (porValor) {
    g.wGrupo("COFINSST", "T01");
    g.wCampo(tcDe2, "T02", "vBC", 1, 15, 1, st.vBC, "Valor da BC do ICMS");
    wTaxa(w, "T03", "pCOFINS", 1, st.pCOFINS, "Alíquota da COFINS (em percentual)");
    g.wCampo(tcDe2, "T06", "vCOFINS", 1, 15, 1, st.vCOFINS, "Valor do COFINS");
    wIndSoma(w, "T07", "indSomaCOFINSST", st.indSomaCOFINSST);
    g.wGrupo("/COFINSST");
  }
  if (porQuantidade) {
    g.wGrupo("COFINSST", "T01");
    g.wCampo(tcDe4, "T04", "qBCProd", 1, 16, 1, st.qBCProd, "BC da CIDE");
    g.wCampo(tcDe4, "T05", "vAliqProd", 1, 15, 1, st.vAliqProd, "Valor da alíquota (em reais)");
    g.wCampo(tcDe2, "T06", "vCOFINS", 1, 15, 1, st.vCOFINS, "Valor do COFINS");
    wIndSoma(w, "T07", "indSomaCOFINSST", st.indSomaCOFINSST);
    g.wGrupo("/COFINSST");
  }
}

// ---------------------------------------------------------------------------
// ISSQN, ICMSUFDest, impostoDevol
// ---------------------------------------------------------------------------

bool ISSQNDeveSerGerado(const TISSQN& iss) {
  // A municipality code of 1 or more or a non-empty service item is enough, even with all amounts
  // at zero.
  return iss.vBC > kZero || iss.vAliq > kZero || iss.vISSQN > kZero || iss.cMunFG >= 1 || !iss.cListServ.empty();
}

// Service-list item of cListServ: the whole value before 3.10, "01.01" read as 101 from 3.10 on.
bool ListaServicoValida(std::string_view cListServ, bool v310) {
  // Trace for 3.10: "01.01" gives "01", its size 5 exceeds 3 so "01" from position 3 is appended,
  // giving "0101", read by stoi as 101. Before 3.10 the whole string is parsed.
  std::string numero(cListServ);
  if (v310) {
    numero = std::string(cListServ.substr(0, 2));
    if (cListServ.size() > 3) numero += cListServ.substr(3, 2);
  }
  // Non-numeric text fails here, and the length limit of 9 digits keeps stoi within int range.
  if (!IsNumber(numero) || numero.size() > 9) return false;
  return IsServiceListItem(std::stoi(numero));
}

void GerarDetImpostoISSQN(TNFeW& w, const TISSQN& iss) {
  TGerador& g = w.Gerador;
  const bool v310 = w.Versao310OuMaior();
  g.wGrupo("ISSQN", "U01");
  g.wCampo(tcDe2, "U02", "vBC", 1, 15, 1, iss.vBC, "Valor da Base de Cálculo do ISSQN");
  wTaxa(w, "U03", "vAliq", 1, iss.vAliq, "Alíquota");
  g.wCampo(tcDe2, "U04", "vISSQN", 1, 15, 1, iss.vISSQN, "Valor do Imposto sobre Serviço de Qualquer Natureza");
  g.wCampo(tcInt, "U05", "cMunFG", 7, 7, 1, iss.cMunFG, "Código do Município FG");
  // cMunFG is required, so its check runs on every written ISSQN group.
  if (!IsValidMunicipalityCode(iss.cMunFG)) Invalido(w, "U05", "cMunFG", "Código do Município FG");
  // From 3.10 the service item is exactly 5 characters, as in "01.01"; before, 3 to 4.
  g.wCampo(tcStr, "U06", "cListServ", v310 ? 5 : 3, v310 ? 5 : 4, 1, iss.cListServ, "Lista Prestação de Serviços");
  // The service-list check runs only when the option is on and the item is not empty.
  if (w.Opcoes.ValidarListaServicos && !iss.cListServ.empty() && !ListaServicoValida(iss.cListServ, v310))
    Invalido(w, "U06", "cListServ", "Lista Prestação de Serviços");
  // cSitTrib exists only before 3.00; layout 3.00 has neither it nor the 3.10 additions.
  if (!w.Versao300OuMaior())
    g.wCampo(tcStr, "U07", "cSitTrib", 1, 1, 1, EnumToCode(iss.cSitTrib), "Código de Tributação do ISSQN");
  if (v310) {
    // vDeducao reuses the identifier U07 that cSitTrib held in older layouts.
    g.wCampo(tcDe2, "U07", "vDeducao", 1, 15, 0, iss.vDeducao, "Valor da Dedução");
    g.wCampo(tcDe2, "U08", "vOutro", 1, 15, 0, iss.vOutro, "Valor Outras Deduções");
    g.wCampo(tcDe2, "U09", "vDescIncond", 1, 15, 0, iss.vDescIncond, "Valor Desconto Incondicionado");
    g.wCampo(tcDe2, "U10", "vDescCond", 1, 15, 0, iss.vDescCond, "Valor Desconto Condicionado");
    g.wCampo(tcDe2, "U12", "vISSRet", 1, 15, 0, iss.vISSRet, "Valor Retenção ISS");
    g.wCampo(tcStr, "U13", "indISS", 1, 1, 1, EnumToCode(iss.indISS), "Indicador da Exigibilidade do ISS");
    g.wCampo(tcStr, "U14", "cServico", 1, 20, 0, iss.cServico, "Código do Serviço");
    g.wCampo(tcInt, "U15", "cMun", 1, 7, 0, iss.cMun, "Código do Município");
    g.wCampo(tcInt, "U16", "cPais", 1, 4, 0, iss.cPais, "Código do País");
    g.wCampo(tcStr, "U17", "nProcesso", 1, 30, 0, iss.nProcesso, "Número do Processo");
    g.wCampo(tcStr, "U18", "indIncentivo", 1, 1, 1, EnumToCode(iss.indIncentivo), "Indicador de Incentivo Fiscal");
  }
  g.wGrupo("/ISSQN");
}

void GerarDetImpostoICMSUFDest(TNFeW& w, const TICMSUFDest& uf) {
  TGerador& g = w.Gerador;
  g.wGrupo("ICMSUFDest", "NA01");
  const bool v400 = w.Versao400OuMaior();
  g.wCampo(tcDe2, "NA03", "vBCUFDest", 1, 15, 1, uf.vBCUFDest, "Valor da BC do ICMS na UF do destinatário");
  // From 4.00 the FCP base is added as optional, and the FCP rate and value change from required
  // to optional.
  if (v400)
    g.wCampo(tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 0, uf.vBCFCPUFDest, "Valor da BC do FCP na UF do destinatário");
  wTaxa(w, "NA05", "pFCPUFDest", v400 ? 0 : 1, uf.pFCPUFDest,
        "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza");
  wTaxa(w, "NA07", "pICMSUFDest", 1, uf.pICMSUFDest, "Alíquota interna da UF do destinatário");
  // The interstate rate keeps two decimals whatever Usar_tcDe4 says.
  wTaxa2(w, "NA09", "pICMSInter", 1, uf.pICMSInter, "Alíquota interestadual das UF envolvidas");
  wTaxa(w, "NA11", "pICMSInterPart", 1, uf.pICMSInterPart, "Percentual provisório de partilha entre os Estados");
  g.wCampo(tcDe2, "NA13", "vFCPUFDest", 1, 15, v400 ? 0 : 1, uf.vFCPUFDest,
           "Valor do ICMS realtivo ao Fundo de Combate à Pobreza");
  g.wCampo(tcDe2, "NA15", "vICMSUFDest", 1, 15, 1, uf.vICMSUFDest,
           "Valor do ICMS de partilha para a UF do destinatário");
  g.wCampo(tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1, uf.vICMSUFRemet,
           "Valor do ICMS de partilha para a UF do remetente");
  g.wGrupo("/ICMSUFDest");
}

void GerarDetImposto(TNFeW& w, TDetCollectionItem& det) {
  TGerador& g = w.Gerador;
  TImposto& imp = det.Imposto;
  // An item is a service when its ISSQN situation is set, or from 3.10 when cListServ is filled;
  // otherwise it is goods.
  const bool servico = imp.ISSQN.cSitTrib != ISSQNcSitTribVazio ||
                       (w.Versao310OuMaior() && !imp.ISSQN.cListServ.empty());

  g.wGrupo("imposto", "M01");
  g.wCampo(tcDe2, "M02", "vTotTrib", 1, 15, 0, imp.vTotTrib, "Valor Aproximado Total de Tributos");
  if (servico) {
    // Service items never get ICMS or II; IPI is allowed only from 3.00 and ISSQN only when its
    // presence test passes.
    if (w.Versao300OuMaior() && IPIDeveSerGerado(w, imp.IPI)) GerarDetImpostoIPI(w, imp.IPI);
    if (ISSQNDeveSerGerado(imp.ISSQN)) GerarDetImpostoISSQN(w, imp.ISSQN);
  } else {
    // Goods items always write ICMS, which may also adjust the CST stored in the model.
    GerarDetImpostoICMS(w, imp.ICMS);
    if (IPIDeveSerGerado(w, imp.IPI)) GerarDetImpostoIPI(w, imp.IPI);
    if (IIDeveSerGerado(imp.II, det.Prod)) GerarDetImpostoII(w, imp.II);
  }
  // PIS, PIS ST, COFINS and COFINS ST follow for both kinds, each on its own presence test, in
  // layout order.
  if (PISDeveSerGerado(w, imp.PIS)) GerarDetImpostoPIS(w, imp.PIS);
  if (PISSTDeveSerGerado(imp.PISST)) GerarDetImpostoPISST(w, imp.PISST);
  if (COFINSDeveSerGerado(w, imp.COFINS)) GerarDetImpostoCOFINS(w, imp.COFINS);
  if (COFINSSTDeveSerGerado(imp.COFINSST)) GerarDetImpostoCOFINSST(w, imp.COFINSST);
  // The destination partition group depends solely on pICMSInterPart being above zero.
  if (imp.ICMSUFDest.pICMSInterPart > kZero) GerarDetImpostoICMSUFDest(w, imp.ICMSUFDest);
  // From 4.00 the generator and the whole tax set go to GerarImpostoReforma, written last inside
  // imposto.
  if (w.VersaoNumero() >= 4.00) GerarImpostoReforma(g, imp);
  g.wGrupo("/imposto");
}

void GerarDetImpostoDevol(TNFeW& w, const TDetCollectionItem& det) {
  TGerador& g = w.Gerador;
  g.wGrupo("impostoDevol", "U50");
  // Written only when pDevol is above zero; vIPIDevol sits in a nested IPI group and is required
  // even at zero.
  g.wCampo(tcDe2, "U51", "pDevol", 1, 5, 1, det.pDevol, "Percentual da Mercadoria Devolvida");
  g.wGrupo("IPI", "U60");
  g.wCampo(tcDe2, "U61", "vIPIDevol", 1, 15, 1, det.vIPIDevol, "Valor do IPI Devolvido");
  g.wGrupo("/IPI");
  g.wGrupo("/impostoDevol");
}

// One observation of an item: xCampo as attribute, xTexto as element.
void GerarDetObsItemCampo(TNFeW& w, std::string_view grupo, const TobsItemCampo& obs) {
  TGerador& g = w.Gerador;
  // The element text carries xCampo as an attribute: trimmed, entity-escaped and quoted, while the
  // group ID stays the bare element name.
  std::string tag(grupo);
  tag += " xCampo=\"";
  tag += XmlEntities(TrimText(obs.xCampo));
  tag += '"';
  g.wGrupo(tag, grupo);
  // A name longer than 20 characters after trimming raises an alert but is still written in full.
  if (TrimText(obs.xCampo).size() > 20) g.wAlerta(grupo, "xCampo", "Identificação do Campo", kMsgTamanhoMaior);
  g.wCampo(tcStr, "xTexto", "xTexto", 1, 60, 1, obs.xTexto, "Conteúdo do Campo");
  // The closing tag uses the bare element name, without the attribute text added to the opening.
  g.wGrupo(std::string("/").append(grupo));
}

void GerarDetObsItem(TNFeW& w, const TobsItem& obs) {
  w.Gerador.wGrupo("obsItem", "obsItem");
  // Each observation is written only when its xCampo has content after trimming; the caller opens
  // obsItem only when at least one of them does.
  if (!TrimText(obs.obsCont.xCampo).empty()) GerarDetObsItemCampo(w, "obsCont", obs.obsCont);
  if (!TrimText(obs.obsFisco.xCampo).empty()) GerarDetObsItemCampo(w, "obsFisco", obs.obsFisco);
  w.Gerador.wGrupo("/obsItem");
}

}  // namespace

void TNFeW::GerarDet() {
  // Items are taken by non-const reference because the ICMS and IPI writers change the model
  // (adjusted CST, default cEnq).
  for (auto& det : NFe.Det) {
    // nItem is copied from the product as stored; items are neither renumbered nor checked for
    // order or duplicates here.
    Gerador.wGrupo("det nItem=\"" + std::to_string(det.Prod.nItem) + "\"", "H01");
    // Per item the order is prod, imposto, impostoDevol, infAdProd, obsItem and the reform item
    // group, matching the layout.
    GerarDetProd(*this, det);
    GerarDetImposto(*this, det);
    if (det.pDevol > kZero) GerarDetImpostoDevol(*this, det);
    Gerador.wCampo(tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd, "Informações adicionais do Produto");
    // obsItem is written only from 4.00 and only when at least one of its two observations has a
    // non-blank xCampo.
    if (Versao400OuMaior() && (!TrimText(det.obsItem.obsCont.xCampo).empty() ||
                               !TrimText(det.obsItem.obsFisco.xCampo).empty()))
      GerarDetObsItem(*this, det.obsItem);
    if (VersaoNumero() >= 4.00) GerarDetReforma(Gerador, det);
    Gerador.wGrupo("/det");
  }
  // The item count is checked after every det was written: 990 items pass, 991 raise one alert.
  AlertaMaximo(*this, "H02", "nItem", NFe.Det.Count(), 990);
}

}  // namespace orvik
