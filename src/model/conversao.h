// Code tables of the enumerated NF-e fields and the conversions between values,
// layout codes and display texts. Used by the writer, the reader, the return
// parsers, the engine configuration and the emission driver.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "model/enums.h"

namespace orvik {

// ---------------------------------------------------------------------------
// Generic tables
//
// A table is an ordered list of (code, value) pairs. Encoding walks every pair
// and the last pair holding the value wins ("" when none does). Decoding walks
// every pair, compares the whole text with each code ignoring ASCII case (no
// trimming) and the last matching pair wins; when nothing matches, ok is false
// and the value of the first pair is returned.
//
// Typed form, the one used for every enumeration that has a code table:
//   std::string code = EnumToCode(teContingencia);           // "2"
//   bool ok;
//   TTipoEmissao t = CodeToEnum<TTipoEmissao>("2", ok);       // teContingencia, ok
// An enumeration may have a separate decoding table (TCSTIcms, TCSOSNIcms);
// the typed form picks the right one.
// ---------------------------------------------------------------------------

template <typename E>
struct CodePair {
  std::string_view code;
  E value;
};

template <typename E>
using CodeTableView = std::span<const CodePair<E>>;

// Whole-text comparison ignoring ASCII case.
inline bool SameCodeText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <typename E>
std::string EnumToCode(E value, CodeTableView<std::type_identity_t<E>> table) {
  std::string_view code;
  for (const auto& pair : table) {
    if (pair.value == value) code = pair.code;
  }
  return std::string(code);
}

// An empty table decodes everything to E{} with ok false.
template <typename E>
E CodeToEnum(std::string_view text, CodeTableView<E> table, bool& ok) {
  ok = false;
  E result = table.empty() ? E{} : table.front().value;
  for (const auto& pair : table) {
    if (SameCodeText(text, pair.code)) {
      result = pair.value;
      ok = true;
    }
  }
  return result;
}

template <typename E, std::size_t N>
E CodeToEnum(std::string_view text, const CodePair<E> (&table)[N], bool& ok) {
  return CodeToEnum<E>(text, CodeTableView<E>(table), ok);
}

// ---------------------------------------------------------------------------
// Code tables. Pairs are in ordinal order unless a comment says otherwise.
// ---------------------------------------------------------------------------

inline constexpr CodePair<TIndicadorPagamento> kIndicadorPagamentoCodes[] = {
    {"0", ipVista}, {"1", ipPrazo}, {"2", ipOutras}};
inline constexpr CodePair<TTipoNFe> kTipoNFeCodes[] = {{"0", tnEntrada}, {"1", tnSaida}};
inline constexpr CodePair<TDestinoOperacao> kDestinoOperacaoCodes[] = {
    {"1", doInterna}, {"2", doInterestadual}, {"3", doExterior}};
// "4" occurs twice: it decodes to tiNFCeA4.
inline constexpr CodePair<TTipoImpressao> kTipoImpressaoCodes[] = {
    {"0", tiSemGeracao}, {"1", tiRetrato}, {"2", tiPaisagem}, {"3", tiSimplificado},
    {"4", tiNFCe},       {"5", tiMsgEletronica}, {"4", tiNFCeA4}};
inline constexpr CodePair<TTipoEmissao> kTipoEmissaoCodes[] = {
    {"1", teNormal}, {"2", teContingencia}, {"3", teSCAN},  {"4", teDPEC},    {"5", teFSDA},
    {"6", teSVCAN},  {"7", teSVCRS},        {"8", teSVCSP}, {"9", teOffLine}};
inline constexpr CodePair<TTipoAmbiente> kTipoAmbienteCodes[] = {{"1", taProducao}, {"2", taHomologacao}};
inline constexpr CodePair<TFinalidadeNFe> kFinalidadeNFeCodes[] = {
    {"1", fnNormal},      {"2", fnComplementar}, {"3", fnAjuste},
    {"4", fnDevolucao},   {"5", fnNotaCredito},  {"6", fnNotaDebito}};
inline constexpr CodePair<TConsumidorFinal> kConsumidorFinalCodes[] = {{"0", cfNao}, {"1", cfConsumidorFinal}};
inline constexpr CodePair<TPresencaComprador> kPresencaCompradorCodes[] = {
    {"0", pcNao},         {"1", pcPresencial},       {"2", pcInternet},
    {"3", pcTeleatendimento}, {"4", pcEntregaDomicilio}, {"9", pcOutros},
    {"5", pcPresencialForaEstabelecimento}};
inline constexpr CodePair<TProcessoEmissao> kProcessoEmissaoCodes[] = {
    {"0", peAplicativoContribuinte}, {"1", peAvulsaFisco}, {"2", peAvulsaContribuinte},
    {"3", peContribuinteAplicativoFisco}, {"4", peProvedorPAA}};
inline constexpr CodePair<TECFModRef> kECFModRefCodes[] = {
    {"", ECFModRefVazio}, {"2B", ECFModRef2B}, {"2C", ECFModRef2C}, {"2D", ECFModRef2D}};
inline constexpr CodePair<TTpNFDebito> kTpNFDebitoCodes[] = {
    {"", tndVazio},
    {"01", tndTransferenciaCreditoCooperativa},
    {"02", tndAnulacaoCreditoSaidasImunes},
    {"03", tndDebitoNaoProcessado},
    {"04", tndMultaJuros},
    {"05", tndTransferenciaCreditoSucessao},
    {"06", tndPagamentoAntecipado},
    {"07", tndPerdaEstoque},
    {"08", tndDesenquadramentoSN}};
inline constexpr CodePair<TTpNFCredito> kTpNFCreditoCodes[] = {
    {"", tncVazio},
    {"01", tncMultaJuros},
    {"02", tncCreditoPresumidoZFM},
    {"03", tncRetornoRecusaEntrega},
    {"04", tncReducaoValores},
    {"05", tncTransferenciaCreditoSucessao}};
inline constexpr CodePair<TIndIntermed> kIndIntermedCodes[] = {
    {"", iitVazio}, {"0", iitSemIntermediador}, {"1", iitPlataformaTerceiros}};
inline constexpr CodePair<TEnteGov> kEnteGovCodes[] = {
    {"1", egUniao}, {"2", egEstado}, {"3", egDistritoFederal}, {"4", egMunicipio}};
inline constexpr CodePair<TOperCompraGov> kOperCompraGovCodes[] = {
    {"1", ocgFornecimento}, {"2", ocgRecebimentoPagamento}};

// "" decodes to crtRegimeNormal (first pair), crtRegimeNormal encodes to "3".
inline constexpr CodePair<TCRT> kCRTCodes[] = {
    {"", crtRegimeNormal},  {"1", crtSimplesNacional},   {"2", crtSimplesExcessoReceita},
    {"3", crtRegimeNormal}, {"4", crtSimplesNacionalMEI}};
inline constexpr CodePair<TindIEDest> kIndIEDestCodes[] = {
    {"1", inContribuinte}, {"2", inIsento}, {"9", inNaoContribuinte}};

// Code order: unmatched codes decode to itNaoSomaTotalNFe.
inline constexpr CodePair<TIndicadorTotal> kIndicadorTotalCodes[] = {
    {"0", itNaoSomaTotalNFe}, {"1", itSomaTotalNFe}};
inline constexpr CodePair<TTipoViaTransp> kTipoViaTranspCodes[] = {
    {"1", tvMaritima},      {"2", tvFluvial},          {"3", tvLacustre},   {"4", tvAerea},
    {"5", tvPostal},        {"6", tvFerroviaria},      {"7", tvRodoviaria}, {"8", tvConduto},
    {"9", tvMeiosProprios}, {"10", tvEntradaSaidaFicta}, {"11", tvCourier}, {"12", tvHandcarry},
    {"13", tvReboque}};
inline constexpr CodePair<TTipoIntermedio> kTipoIntermedioCodes[] = {
    {"1", tiContaPropria}, {"2", tiContaOrdem}, {"3", tiEncomenda}};
inline constexpr CodePair<TTipoOperacao> kTipoOperacaoCodes[] = {
    {"1", toVendaConcessionaria}, {"2", toFaturamentoDireto}, {"3", toVendaDireta}, {"0", toOutros}};
inline constexpr CodePair<TCondicaoVeiculo> kCondicaoVeiculoCodes[] = {
    {"1", cvAcabado}, {"2", cvInacabado}, {"3", cvSemiAcabado}};
inline constexpr CodePair<TTipoArma> kTipoArmaCodes[] = {{"0", taUsoPermitido}, {"1", taUsoRestrito}};
inline constexpr CodePair<TIndEscala> kIndEscalaCodes[] = {
    {"", escVazio}, {"S", escRelevante}, {"N", escNaoRelevante}};
inline constexpr CodePair<TIndImportacao> kIndImportacaoCodes[] = {{"0", imNacional}, {"1", imImportado}};
inline constexpr CodePair<TTpCredPresIBSZFM> kTpCredPresIBSZFMCodes[] = {
    {"0", cpzSemCredito}, {"1", cpzBensConsumoFinal}, {"2", cpzBensCapital}, {"3", cpzBensIntermediarios},
    {"4", cpzBensInformatica}};

inline constexpr CodePair<TOrigemMercadoria> kOrigemMercadoriaCodes[] = {
    {"0", oeNacional},
    {"1", oeEstrangeiraImportacaoDireta},
    {"2", oeEstrangeiraAdquiridaBrasil},
    {"3", oeNacionalConteudoImportacaoSuperior40},
    {"4", oeNacionalProcessosBasicos},
    {"5", oeNacionalConteudoImportacaoInferiorIgual40},
    {"6", oeEstrangeiraImportacaoDiretaSemSimilar},
    {"7", oeEstrangeiraAdquiridaBrasilSemSimilar},
    {"8", oeNacionalConteudoImportacaoSuperior70}};

// ICMS CST: the writer's table (cst45 and cstVazio have no code; partition,
// repasse and other-state values share the codes of the regular ones) ...
inline constexpr CodePair<TCSTIcms> kCSTIcmsEncodeCodes[] = {
    {"00", cst00},     {"10", cst10},     {"20", cst20},    {"30", cst30},           {"40", cst40},
    {"41", cst41},     {"50", cst50},     {"51", cst51},    {"60", cst60},           {"70", cst70},
    {"80", cst80},     {"81", cst81},     {"90", cst90},    {"10", cstPart10},       {"90", cstPart90},
    {"41", cstRep41},  {"90", cstICMSOutraUF}, {"SN", cstICMSSN}, {"02", cst02},   {"15", cst15},
    {"53", cst53},     {"61", cst61},     {"20", cstPart20}, {"60", cstRep60}};
// ... and the reader's table, where "91" and "92" stand for the other-state
// and Simples Nacional groups.
inline constexpr CodePair<TCSTIcms> kCSTIcmsDecodeCodes[] = {
    {"00", cst00}, {"10", cst10}, {"20", cst20}, {"30", cst30}, {"40", cst40},
    {"41", cst41}, {"50", cst50}, {"51", cst51}, {"60", cst60}, {"70", cst70},
    {"80", cst80}, {"81", cst81}, {"90", cst90}, {"91", cstICMSOutraUF}, {"92", cstICMSSN},
    {"02", cst02}, {"15", cst15}, {"53", cst53}, {"61", cst61}};

// CSOSN: csosnVazio encodes to "0" but decodes from "".
inline constexpr CodePair<TCSOSNIcms> kCSOSNIcmsEncodeCodes[] = {
    {"0", csosnVazio},   {"101", csosn101}, {"102", csosn102}, {"103", csosn103},
    {"201", csosn201},   {"202", csosn202}, {"203", csosn203}, {"300", csosn300},
    {"400", csosn400},   {"500", csosn500}, {"900", csosn900}};
inline constexpr CodePair<TCSOSNIcms> kCSOSNIcmsDecodeCodes[] = {
    {"", csosnVazio},    {"101", csosn101}, {"102", csosn102}, {"103", csosn103},
    {"201", csosn201},   {"202", csosn202}, {"203", csosn203}, {"300", csosn300},
    {"400", csosn400},   {"500", csosn500}, {"900", csosn900}};

inline constexpr CodePair<TDeterminacaoBaseIcms> kDeterminacaoBaseIcmsCodes[] = {
    {"0", dbiMargemValorAgregado}, {"1", dbiPauta}, {"2", dbiPrecoTabelado}, {"3", dbiValorOperacao}};
inline constexpr CodePair<TDeterminacaoBaseIcmsST> kDeterminacaoBaseIcmsSTCodes[] = {
    {"0", dbisPrecoTabelado},      {"1", dbisListaNegativa}, {"2", dbisListaPositiva},
    {"3", dbisListaNeutra}, {"4", dbisMargemValorAgregado}, {"5", dbisPauta},
    {"6", dbisValorOperacao}};
inline constexpr CodePair<TMotivoDesoneracaoICMS> kMotivoDesoneracaoICMSCodes[] = {
    {"1", mdiTaxi},
    {"2", mdiDeficienteFisico},
    {"3", mdiProdutorAgropecuario},
    {"4", mdiFrotistaLocadora},
    {"5", mdiDiplomaticoConsular},
    {"6", mdiAmazoniaLivreComercio},
    {"7", mdiSuframa},
    {"8", mdiVendaOrgaosPublicos},
    {"9", mdiOutros},
    {"10", mdiDeficienteCondutor},
    {"11", mdiDeficienteNaoCondutor},
    {"12", mdiOrgaoFomento},
    {"16", mdiOlimpiadaRio2016},
    {"90", mdiSolicitadoFisco}};
inline constexpr CodePair<TMotivoRedAdRem> kMotivoRedAdRemCodes[] = {{"1", mraTransporteColetivo}, {"9", mraOutros}};
inline constexpr CodePair<TIndicadorOpcional> kIndicadorOpcionalCodes[] = {
    {"", inoVazio}, {"0", inoNao}, {"1", inoSim}};
inline constexpr CodePair<TCstIpi> kCstIpiCodes[] = {
    {"00", ipi00}, {"49", ipi49}, {"50", ipi50}, {"99", ipi99}, {"01", ipi01},
    {"02", ipi02}, {"03", ipi03}, {"04", ipi04}, {"05", ipi05}, {"51", ipi51},
    {"52", ipi52}, {"53", ipi53}, {"54", ipi54}, {"55", ipi55}};
inline constexpr CodePair<TCstPis> kCstPisCodes[] = {
    {"01", pis01}, {"02", pis02}, {"03", pis03}, {"04", pis04}, {"05", pis05}, {"06", pis06},
    {"07", pis07}, {"08", pis08}, {"09", pis09}, {"49", pis49}, {"50", pis50}, {"51", pis51},
    {"52", pis52}, {"53", pis53}, {"54", pis54}, {"55", pis55}, {"56", pis56}, {"60", pis60},
    {"61", pis61}, {"62", pis62}, {"63", pis63}, {"64", pis64}, {"65", pis65}, {"66", pis66},
    {"67", pis67}, {"70", pis70}, {"71", pis71}, {"72", pis72}, {"73", pis73}, {"74", pis74},
    {"75", pis75}, {"98", pis98}, {"99", pis99}};
inline constexpr CodePair<TCstCofins> kCstCofinsCodes[] = {
    {"01", cof01}, {"02", cof02}, {"03", cof03}, {"04", cof04}, {"05", cof05}, {"06", cof06},
    {"07", cof07}, {"08", cof08}, {"09", cof09}, {"49", cof49}, {"50", cof50}, {"51", cof51},
    {"52", cof52}, {"53", cof53}, {"54", cof54}, {"55", cof55}, {"56", cof56}, {"60", cof60},
    {"61", cof61}, {"62", cof62}, {"63", cof63}, {"64", cof64}, {"65", cof65}, {"66", cof66},
    {"67", cof67}, {"70", cof70}, {"71", cof71}, {"72", cof72}, {"73", cof73}, {"74", cof74},
    {"75", cof75}, {"98", cof98}, {"99", cof99}};
inline constexpr CodePair<TISSQNcSitTrib> kISSQNcSitTribCodes[] = {
    {"", ISSQNcSitTribVazio},       {"N", ISSQNcSitTribNORMAL}, {"R", ISSQNcSitTribRETIDA},
    {"S", ISSQNcSitTribSUBSTITUTA}, {"I", ISSQNcSitTribISENTA}};
inline constexpr CodePair<TindISS> kIndISSCodes[] = {
    {"1", iiExigivel},  {"2", iiNaoIncidencia},           {"3", iiIsencao},
    {"4", iiExportacao}, {"5", iiImunidade}, {"6", iiExigSuspDecisaoJudicial},
    {"7", iiExigSuspProcessoAdm}};
inline constexpr CodePair<TindIncentivo> kIndIncentivoCodes[] = {{"1", iiSim}, {"2", iiNao}};
// Code order: unmatched codes decode to RTISSNenhum.
inline constexpr CodePair<TRegTribISSQN> kRegTribISSQNCodes[] = {
    {"0", RTISSNenhum},      {"1", RTISSMicroempresaMunicipal}, {"2", RTISSEstimativa},
    {"3", RTISSSociedadeProfissionais}, {"4", RTISSCooperativa}, {"5", RTISSMEI}, {"6", RTISSMEEPP}};

inline constexpr CodePair<TModalidadeFrete> kModalidadeFreteCodes[] = {
    {"0", mfContaEmitente},    {"1", mfContaDestinatario},   {"2", mfContaTerceiros},
    {"9", mfSemFrete},         {"3", mfProprioRemetente},    {"4", mfProprioDestinatario}};
inline constexpr CodePair<TFormaPagamento> kFormaPagamentoCodes[] = {
    {"01", fpDinheiro},        {"02", fpCheque},       {"03", fpCartaoCredito}, {"04", fpCartaoDebito},
    {"05", fpCreditoLoja},     {"10", fpValeAlimentacao}, {"11", fpValeRefeicao}, {"12", fpValePresente},
    {"13", fpValeCombustivel}, {"99", fpOutro},            {"14", fpDuplicataMercantil},
    {"15", fpBoletoBancario},  {"16", fpDepositoBancario}, {"17", fpPIXDinamico},   {"18", fpTransferenciaBancaria},
    {"19", fpProgramaFidelidade}, {"20", fpPIXEstatico}, {"21", fpCreditoEmLoja}, {"22", fpFalhaHardware},
    {"90", fpSemPagamento}};
inline constexpr CodePair<TtpIntegra> kTpIntegraCodes[] = {
    {"", tiNaoInformado}, {"1", tiPagIntegrado}, {"2", tiPagNaoIntegrado}};
inline constexpr CodePair<TBandeiraCartao> kBandeiraCartaoCodes[] = {
    {"01", bcVisa},      {"02", bcMasterCard}, {"03", bcAmericanExpress}, {"04", bcSorocred}, {"99", bcOutros},
    {"05", bcDinersClub}, {"06", bcElo},       {"07", bcHipercard},       {"08", bcAura},     {"09", bcCabal},
    {"10", bcAlelo},      {"11", bcBanesCard}, {"12", bcCalCard},         {"13", bcCredz},    {"14", bcDiscover},
    {"15", bcGoodCard},   {"16", bcGreenCard}, {"17", bcHiper},           {"18", bcJCB},      {"19", bcMais},
    {"20", bcMaxVan},     {"21", bcPolicard},  {"22", bcRedeCompras},     {"23", bcSodexo},   {"24", bcValeCard},
    {"25", bcVerocheque}, {"26", bcVR},        {"27", bcTicket}};
inline constexpr CodePair<TIndicadorProcesso> kIndicadorProcessoCodes[] = {
    {"0", ipSEFAZ}, {"1", ipJusticaFederal}, {"2", ipJusticaEstadual}, {"3", ipSecexRFB}, {"9", ipOutros},
    {"4", ipCONFAZ}};
inline constexpr CodePair<TTipoAtoConcessorio> kTipoAtoConcessorioCodes[] = {
    {"", tacVazio},          {"08", tacTermoAcordo},  {"10", tacRegimeEspecial},
    {"12", tacAutorizacaoEspecifica}, {"14", tacAjusteSINIEF}, {"15", tacConvenioICMS}};
inline constexpr CodePair<TTipoGuiaTransito> kTipoGuiaTransitoCodes[] = {
    {"1", tgGTA}, {"2", tgTTA}, {"3", tgDTA}, {"4", tgATV}, {"5", tgPTV}, {"6", tgGTV}, {"7", tgGuiaFlorestal}};

inline constexpr CodePair<TModeloDF> kModeloDFCodes[] = {{"55", moNFe}, {"65", moNFCe}};

// Event codes are unique, so the last-match walk gives the same value as a
// first-match one; unmatched codes fall back to teCCe.
inline constexpr CodePair<TTpEvento> kTpEventoCodes[] = {
    {"110110", teCCe},
    {"110111", teCancelamento},
    {"210200", teManifDestConfirmacao},
    {"210210", teManifDestCiencia},
    {"210220", teManifDestDesconhecimento},
    {"210240", teManifDestOperNaoRealizada},
    {"110112", teEncerramento},
    {"110113", teEPEC},
    {"110114", teInclusaoCondutor},
    {"110160", teMultiModal},
    {"310620", teRegistroPassagem},
    {"510620", teRegistroPassagemBRId},
    {"110140", teEPECNFe},
    {"610600", teRegistroCTe},
    {"610501", teRegistroPassagemNFeCancelado},
    {"610550", teRegistroPassagemNFeRFID},
    {"610601", teCTeCancelado},
    {"610611", teMDFeCancelado},
    {"990900", teVistoriaSuframa},
    {"111500", tePedProrrog1},
    {"111501", tePedProrrog2},
    {"111502", teCanPedProrrog1},
    {"111503", teCanPedProrrog2},
    {"411500", teEventoFiscoPP1},
    {"411501", teEventoFiscoPP2},
    {"411502", teEventoFiscoCPP1},
    {"411503", teEventoFiscoCPP2},
    {"610500", teRegistroPassagemNFe},
    {"990910", teConfInternalizacao},
    {"000000", teCTeAutorizado},
    {"610610", teMDFeAutorizado},
    {"610110", tePrestDesacordo},
    {"110170", teGTV}};

inline constexpr CodePair<TIndicadorEmissor> kIndicadorEmissorCodes[] = {{"0", ieTodos}, {"1", ieRaizCNPJDiferente}};
inline constexpr CodePair<TIndicadorContinuacao> kIndicadorContinuacaoCodes[] = {
    {"0", icNaoPossuiMaisDocumentos}, {"1", icPossuiMaisDocumentos}};
inline constexpr CodePair<TSituacaoManifDest> kSituacaoManifDestCodes[] = {
    {"0", smdSemManifestacao}, {"1", smdConfirmada}, {"2", smdDesconhecida}, {"3", smdOperacaoNaoRealizada},
    {"4", smdCiencia}};
inline constexpr CodePair<TIndicadorNFe> kIndicadorNFeCodes[] = {
    {"0", inTodas}, {"1", inSemManifestacaoComCiencia}, {"2", inSemManifestacaoSemCiencia}};
inline constexpr CodePair<TSituacaoDFe> kSituacaoDFeCodes[] = {
    {"1", snAutorizado}, {"2", snDenegado}, {"3", snCancelado}, {"4", snEncerrado}};
inline constexpr CodePair<TTipoAutor> kTipoAutorCodes[] = {
    {"1", taEmpresaEmitente}, {"2", taEmpresaDestinataria}, {"3", taEmpresa},
    {"5", taFisco},           {"6", taRFB},                 {"9", taOutros}};
inline constexpr CodePair<TIndOperacao> kIndOperacaoCodes[] = {
    {"1", ioConsultaCSC}, {"2", ioNovoCSC}, {"3", ioRevogaCSC}};

// ---------------------------------------------------------------------------
// Typed form: the encoding and decoding table of each enumeration.
// ---------------------------------------------------------------------------

template <typename E>
struct CodeTableSet {
  CodeTableView<E> encode;
  CodeTableView<E> decode;
};

// Enumerations without a code table keep the empty set and are rejected by
// the typed EnumToCode / CodeToEnum at compile time.
template <typename E>
inline constexpr CodeTableSet<E> kCodeTables{};

#define ORVIK_CODE_TABLE(E, encodeTable, decodeTable) \
  template <>                                       \
  inline constexpr CodeTableSet<E> kCodeTables<E>{encodeTable, decodeTable}

ORVIK_CODE_TABLE(TIndicadorPagamento, kIndicadorPagamentoCodes, kIndicadorPagamentoCodes);
ORVIK_CODE_TABLE(TTipoNFe, kTipoNFeCodes, kTipoNFeCodes);
ORVIK_CODE_TABLE(TDestinoOperacao, kDestinoOperacaoCodes, kDestinoOperacaoCodes);
ORVIK_CODE_TABLE(TTipoImpressao, kTipoImpressaoCodes, kTipoImpressaoCodes);
ORVIK_CODE_TABLE(TTipoEmissao, kTipoEmissaoCodes, kTipoEmissaoCodes);
ORVIK_CODE_TABLE(TTipoAmbiente, kTipoAmbienteCodes, kTipoAmbienteCodes);
ORVIK_CODE_TABLE(TFinalidadeNFe, kFinalidadeNFeCodes, kFinalidadeNFeCodes);
ORVIK_CODE_TABLE(TConsumidorFinal, kConsumidorFinalCodes, kConsumidorFinalCodes);
ORVIK_CODE_TABLE(TPresencaComprador, kPresencaCompradorCodes, kPresencaCompradorCodes);
ORVIK_CODE_TABLE(TProcessoEmissao, kProcessoEmissaoCodes, kProcessoEmissaoCodes);
ORVIK_CODE_TABLE(TECFModRef, kECFModRefCodes, kECFModRefCodes);
ORVIK_CODE_TABLE(TTpNFDebito, kTpNFDebitoCodes, kTpNFDebitoCodes);
ORVIK_CODE_TABLE(TTpNFCredito, kTpNFCreditoCodes, kTpNFCreditoCodes);
ORVIK_CODE_TABLE(TIndIntermed, kIndIntermedCodes, kIndIntermedCodes);
ORVIK_CODE_TABLE(TEnteGov, kEnteGovCodes, kEnteGovCodes);
ORVIK_CODE_TABLE(TOperCompraGov, kOperCompraGovCodes, kOperCompraGovCodes);
ORVIK_CODE_TABLE(TCRT, kCRTCodes, kCRTCodes);
ORVIK_CODE_TABLE(TindIEDest, kIndIEDestCodes, kIndIEDestCodes);
ORVIK_CODE_TABLE(TIndicadorTotal, kIndicadorTotalCodes, kIndicadorTotalCodes);
ORVIK_CODE_TABLE(TTipoViaTransp, kTipoViaTranspCodes, kTipoViaTranspCodes);
ORVIK_CODE_TABLE(TTipoIntermedio, kTipoIntermedioCodes, kTipoIntermedioCodes);
ORVIK_CODE_TABLE(TTipoOperacao, kTipoOperacaoCodes, kTipoOperacaoCodes);
ORVIK_CODE_TABLE(TCondicaoVeiculo, kCondicaoVeiculoCodes, kCondicaoVeiculoCodes);
ORVIK_CODE_TABLE(TTipoArma, kTipoArmaCodes, kTipoArmaCodes);
ORVIK_CODE_TABLE(TIndEscala, kIndEscalaCodes, kIndEscalaCodes);
ORVIK_CODE_TABLE(TIndImportacao, kIndImportacaoCodes, kIndImportacaoCodes);
ORVIK_CODE_TABLE(TTpCredPresIBSZFM, kTpCredPresIBSZFMCodes, kTpCredPresIBSZFMCodes);
ORVIK_CODE_TABLE(TOrigemMercadoria, kOrigemMercadoriaCodes, kOrigemMercadoriaCodes);
ORVIK_CODE_TABLE(TCSTIcms, kCSTIcmsEncodeCodes, kCSTIcmsDecodeCodes);
ORVIK_CODE_TABLE(TCSOSNIcms, kCSOSNIcmsEncodeCodes, kCSOSNIcmsDecodeCodes);
ORVIK_CODE_TABLE(TDeterminacaoBaseIcms, kDeterminacaoBaseIcmsCodes, kDeterminacaoBaseIcmsCodes);
ORVIK_CODE_TABLE(TDeterminacaoBaseIcmsST, kDeterminacaoBaseIcmsSTCodes, kDeterminacaoBaseIcmsSTCodes);
ORVIK_CODE_TABLE(TMotivoDesoneracaoICMS, kMotivoDesoneracaoICMSCodes, kMotivoDesoneracaoICMSCodes);
ORVIK_CODE_TABLE(TMotivoRedAdRem, kMotivoRedAdRemCodes, kMotivoRedAdRemCodes);
ORVIK_CODE_TABLE(TIndicadorOpcional, kIndicadorOpcionalCodes, kIndicadorOpcionalCodes);
ORVIK_CODE_TABLE(TCstIpi, kCstIpiCodes, kCstIpiCodes);
ORVIK_CODE_TABLE(TCstPis, kCstPisCodes, kCstPisCodes);
ORVIK_CODE_TABLE(TCstCofins, kCstCofinsCodes, kCstCofinsCodes);
ORVIK_CODE_TABLE(TISSQNcSitTrib, kISSQNcSitTribCodes, kISSQNcSitTribCodes);
ORVIK_CODE_TABLE(TindISS, kIndISSCodes, kIndISSCodes);
ORVIK_CODE_TABLE(TindIncentivo, kIndIncentivoCodes, kIndIncentivoCodes);
ORVIK_CODE_TABLE(TRegTribISSQN, kRegTribISSQNCodes, kRegTribISSQNCodes);
ORVIK_CODE_TABLE(TModalidadeFrete, kModalidadeFreteCodes, kModalidadeFreteCodes);
ORVIK_CODE_TABLE(TFormaPagamento, kFormaPagamentoCodes, kFormaPagamentoCodes);
ORVIK_CODE_TABLE(TtpIntegra, kTpIntegraCodes, kTpIntegraCodes);
ORVIK_CODE_TABLE(TBandeiraCartao, kBandeiraCartaoCodes, kBandeiraCartaoCodes);
ORVIK_CODE_TABLE(TIndicadorProcesso, kIndicadorProcessoCodes, kIndicadorProcessoCodes);
ORVIK_CODE_TABLE(TTipoAtoConcessorio, kTipoAtoConcessorioCodes, kTipoAtoConcessorioCodes);
ORVIK_CODE_TABLE(TTipoGuiaTransito, kTipoGuiaTransitoCodes, kTipoGuiaTransitoCodes);
ORVIK_CODE_TABLE(TModeloDF, kModeloDFCodes, kModeloDFCodes);
ORVIK_CODE_TABLE(TTpEvento, kTpEventoCodes, kTpEventoCodes);
ORVIK_CODE_TABLE(TIndicadorEmissor, kIndicadorEmissorCodes, kIndicadorEmissorCodes);
ORVIK_CODE_TABLE(TIndicadorContinuacao, kIndicadorContinuacaoCodes, kIndicadorContinuacaoCodes);
ORVIK_CODE_TABLE(TSituacaoManifDest, kSituacaoManifDestCodes, kSituacaoManifDestCodes);
ORVIK_CODE_TABLE(TIndicadorNFe, kIndicadorNFeCodes, kIndicadorNFeCodes);
ORVIK_CODE_TABLE(TSituacaoDFe, kSituacaoDFeCodes, kSituacaoDFeCodes);
ORVIK_CODE_TABLE(TTipoAutor, kTipoAutorCodes, kTipoAutorCodes);
ORVIK_CODE_TABLE(TIndOperacao, kIndOperacaoCodes, kIndOperacaoCodes);

#undef ORVIK_CODE_TABLE

template <typename E>
concept HasCodeTable = std::is_enum_v<E> && !kCodeTables<E>.encode.empty();

template <HasCodeTable E>
std::string EnumToCode(E value) {
  return EnumToCode(value, kCodeTables<E>.encode);
}

template <HasCodeTable E>
E CodeToEnum(std::string_view text, bool& ok) {
  return CodeToEnum<E>(text, kCodeTables<E>.decode, ok);
}

// ---------------------------------------------------------------------------
// Special conversions
// ---------------------------------------------------------------------------

// Suffix of the Simples Nacional ICMS group ("101", "102", "201", "202",
// "500", "900"); "" for csosnVazio.
std::string CSOSNToGroupCode(TCSOSNIcms csosn);
// Layout position suffix used in alert texts ("10c" ... "10h"); "" for csosnVazio.
std::string CSOSNToTagPos(TCSOSNIcms csosn);
// Layout position suffix of the regular ICMS groups ("02" ... "12", "10a",
// "10b"); "" for cst45, cstVazio, cstICMSOutraUF and cstICMSSN.
std::string CSTToTagPos(TCSTIcms cst);

// Display texts for the DANFE and reports.
std::string PagamentoDescricao(TFormaPagamento forma);
std::string BandeiraDescricao(TBandeiraCartao bandeira);
std::string FreteDescricao(TModalidadeFrete modalidade);
std::string CondicaoVeiculoDescricao(TCondicaoVeiculo condicao);
std::string TipoOperacaoVeiculoDescricao(TTipoOperacao operacao);
std::string TipoArmaDescricao(TTipoArma tipo);
// "R" and "N" (exact); anything else "NÃO DEFINIDA".
std::string VINDescricao(const std::string& vin);
// Unknown numbers give the number followed by "NÃO DEFINIDO".
std::string RestricaoVeiculoDescricao(int tpRest);
std::string EspecieVeiculoDescricao(int espVeic);
std::string TipoVeiculoDescricao(int tpVeic);
// Texts read as integers (0 when not numeric).
std::string CorDENATRANDescricao(const std::string& cCorDENATRAN);
std::string CombustivelDescricao(const std::string& tpComb);

// Model prefix of file and service names: "NFCe" for moNFCe, else "NFe".
std::string ModeloDFToPrefix(TModeloDF modelo);

// 2.00, 3.00, 3.10, 4.00 (0 for anything else).
double VersaoDFToNumber(TVersaoDF versao);
// ve200 below 3.00, ve300 up to 3.10 exclusive, ve310 up to 4.00 exclusive,
// ve400 from 4.00 up. ok is false only for NaN, which gives ve200.
TVersaoDF NumberToVersaoDF(double numero, bool& ok);
// Official schema package of a layout: "PL_010_V1.30" for 4.00, "PL_008i2" for
// 3.10 and the earlier layouts (read with the 3.10 package); "" for anything else.
std::string VersaoDFToPacoteSchemas(TVersaoDF versao);

// Service names of the web-service layouts; "RecepcaoEvento" serves three
// layouts and decodes to the last of them (LayNFeEventoAN).
inline constexpr CodePair<TLayOut> kLayOutServiceNames[] = {
    {"NfeRecepcao", LayNfeRecepcao},
    {"NfeRetRecepcao", LayNfeRetRecepcao},
    {"NfeCancelamento", LayNfeCancelamento},
    {"NfeInutilizacao", LayNfeInutilizacao},
    {"NfeConsultaProtocolo", LayNfeConsulta},
    {"NfeStatusServico", LayNfeStatusServico},
    {"NfeConsultaCadastro", LayNfeCadastro},
    {"RecepcaoEvento", LayNFeCCe},
    {"RecepcaoEvento", LayNFeEvento},
    {"RecepcaoEvento", LayNFeEventoAN},
    {"NfeConsultaDest", LayNFeConsNFeDest},
    {"NfeDownloadNF", LayNFeDownloadNFe},
    {"NfeAutorizacao", LayNfeAutorizacao},
    {"NfeRetAutorizacao", LayNfeRetAutorizacao},
    {"AdministrarCSCNFCe", LayAdministrarCSCNFCe},
    {"NFeDistribuicaoDFe", LayDistDFeInt},
    {"EventoEPEC", LayNFCeEPEC}};

std::string LayOutToServiceName(TLayOut layout);
// Unmatched names give LayNfeRecepcao with ok false.
TLayOut ServiceNameToLayOut(std::string_view name, bool& ok);
// Schema that validates the request of a layout.
TSchemaNFe LayOutToSchema(TLayOut layout);

// Value name without "sch" ("Nfe", "consReciNFe" ...).
std::string SchemaToName(TSchemaNFe schema);
// Schema of a file or base name such as "consReciNFe_v3.10.xsd": the part
// before the first underscore (and before any extension), prefixed with "sch"
// unless already so, matched against the value names ignoring case. A leading
// directory is ignored. No match gives no value.
std::optional<TSchemaNFe> NameToSchema(std::string_view name);

// Short names of the event types, used as folder names ("CCe", "Cancelamento" ...).
std::string TpEventoToShortName(TTpEvento evento);

}  // namespace orvik
