// Enumerations of the coded fields of the NF-e layout and of the engine, with
// their values in ordinal order. Code tables and conversions: model/conversao.h.
#pragma once

namespace orvik {

// Identification
enum TIndicadorPagamento { ipVista, ipPrazo, ipOutras };
// Unscoped enumerators take 0, 1, 2 and so on in declaration order and convert to int implicitly:
// tnEntrada is 0 and tnSaida 1. Inserting or reordering an enumerator shifts every later value.
enum TTipoNFe { tnEntrada, tnSaida };
enum TDestinoOperacao { doInterna, doInterestadual, doExterior };
// tiSemGeracao is 0 and tiNFCeA4 is 6. Enumerator names sit directly in namespace orvik, and
// TTipoIntermedio and TtpIntegra also use the ti prefix, so a new name must differ from all of
// them or it will not compile.
enum TTipoImpressao { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica, tiNFCeA4 };
enum TTipoEmissao { teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine };
// taProducao is 0, so a zero-initialised TTipoAmbiente means production. Groups that need
// homologation by default, such as TInfEvento, set it explicitly.
enum TTipoAmbiente { taProducao, taHomologacao };
enum TFinalidadeNFe { fnNormal, fnComplementar, fnAjuste, fnDevolucao, fnNotaCredito, fnNotaDebito };
enum TConsumidorFinal { cfNao, cfConsumidorFinal };
enum TPresencaComprador {
  pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcOutros, pcPresencialForaEstabelecimento
};
enum TProcessoEmissao {
  peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco, peProvedorPAA
};
enum TECFModRef { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
// Layout 4.00: kinds of debit and credit notes (finNFe 6 and 5), marketplace indicator.
enum TTpNFDebito {
  // tndVazio is the zero value, standing for absence, and the eight kinds follow as 1 to 8, ending
  // with tndDesenquadramentoSN.
  tndVazio, tndTransferenciaCreditoCooperativa, tndAnulacaoCreditoSaidasImunes, tndDebitoNaoProcessado,
  tndMultaJuros, tndTransferenciaCreditoSucessao, tndPagamentoAntecipado, tndPerdaEstoque, tndDesenquadramentoSN
};
// tncMultaJuros is 1 here but tndMultaJuros is 4 in TTpNFDebito, so an ordinal must not be carried
// from one type to the other.
enum TTpNFCredito {
  tncVazio, tncMultaJuros, tncCreditoPresumidoZFM, tncRetornoRecusaEntrega, tncReducaoValores,
  tncTransferenciaCreditoSucessao
};
enum TIndIntermed { iitVazio, iitSemIntermediador, iitPlataformaTerceiros };
// Government purchase: the public entity and the kind of operation.
enum TEnteGov { egUniao, egEstado, egDistritoFederal, egMunicipio };
enum TOperCompraGov { ocgFornecimento, ocgRecebimentoPagamento };

// Parties
enum TCRT { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal, crtSimplesNacionalMEI };
enum TindIEDest { inContribuinte, inIsento, inNaoContribuinte };

// Products
enum TIndicadorTotal { itSomaTotalNFe, itNaoSomaTotalNFe };
// Thirteen values: tvMaritima is 0 and tvReboque is 12.
enum TTipoViaTransp {
  tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto,
  tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvHandcarry, tvReboque
};
enum TTipoIntermedio { tiContaPropria, tiContaOrdem, tiEncomenda };
enum TTipoOperacao { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
enum TCondicaoVeiculo { cvAcabado, cvInacabado, cvSemiAcabado };
enum TTipoArma { taUsoPermitido, taUsoRestrito };
// Relevant-scale production (indEscala S/N), absent when empty.
enum TIndEscala { escVazio, escRelevante, escNaoRelevante };
enum TIndImportacao { imNacional, imImportado };
// Sub-assessment class of the presumed IBS credit in the Manaus free-trade zone.
enum TTpCredPresIBSZFM {
  cpzSemCredito, cpzBensConsumoFinal, cpzBensCapital, cpzBensIntermediarios, cpzBensInformatica
};

// Item taxes
enum TOrigemMercadoria {
  // oeNacional is 0 and oeNacionalConteudoImportacaoSuperior70 is 8.
  oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil,
  oeNacionalConteudoImportacaoSuperior40, oeNacionalProcessosBasicos,
  oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
  oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70
};
// Ordinals do not follow the CST digits: cst41 is 5, cstVazio is 17, and cst02 to cstRep60 take 20
// to 25 because they stand at the end.
enum TCSTIcms {
  cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
  cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN,
  cst02, cst15, cst53, cst61,  // single-phase fuel taxation, layout 4.00
  cstPart20, cstRep60           // partition with CST 20 and ST passed on with CST 60, layout 4.00
};
// csosnVazio is 0, csosn101 is 1 and csosn900 is 10.
enum TCSOSNIcms {
  csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400,
  csosn500, csosn900
};
enum TDeterminacaoBaseIcms { dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao };
enum TDeterminacaoBaseIcmsST {
  dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado, dbisPauta,
  dbisValorOperacao  // layout 4.00
};
// mdiTaxi is 0 and mdiSolicitadoFisco is 13.
enum TMotivoDesoneracaoICMS {
  mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular,
  mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor,
  mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016, mdiSolicitadoFisco
};
// Reason for the reduced ad rem rate of single-phase ICMS (motRedAdRem).
enum TMotivoRedAdRem { mraTransporteColetivo, mraOutros };
// Optional 0/1 indicators (indDeduzDeson, indSomaPISST, indSomaCOFINSST), absent when empty.
enum TIndicadorOpcional { inoVazio, inoNao, inoSim };
// ipi00 is 0, ipi49 1, ipi50 2, ipi99 3 and ipi01 4, so comparing values with < says nothing about
// the order of the codes.
enum TCstIpi {
  ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};
// There are 33 values, pis01 at 0 through pis99 at 32. TCstCofins below has the same shape, so
// equal codes share ordinals across the two types.
enum TCstPis {
  pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09,
  pis49, pis50, pis51, pis52, pis53, pis54, pis55, pis56,
  pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67,
  pis70, pis71, pis72, pis73, pis74, pis75, pis98, pis99
};
enum TCstCofins {
  cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09,
  cof49, cof50, cof51, cof52, cof53, cof54, cof55, cof56,
  cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67,
  cof70, cof71, cof72, cof73, cof74, cof75, cof98, cof99
};
enum TISSQNcSitTrib {
  ISSQNcSitTribVazio, ISSQNcSitTribNORMAL, ISSQNcSitTribRETIDA, ISSQNcSitTribSUBSTITUTA, ISSQNcSitTribISENTA
};
enum TindISS {
  iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial,
  iiExigSuspProcessoAdm
};
// iiSim is 0 and iiNao 1, the reverse of TConsumidorFinal where cfNao is 0; TindISSRet follows the
// same order. A zero value here means yes.
enum TindIncentivo { iiSim, iiNao };
enum TindISSRet { iirSim, iirNao };
// RTISSMicroempresaMunicipal is the zero value and RTISSNenhum is 6.
enum TRegTribISSQN {
  RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI,
  RTISSMEEPP, RTISSNenhum
};

// Transport, payment, additional information
enum TModalidadeFrete {
  // mfContaEmitente is 0 and mfSemFrete is 3.
  mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfSemFrete, mfProprioRemetente, mfProprioDestinatario
};
// Twenty values: fpDinheiro is 0 and fpSemPagamento is 19. fpCreditoLoja (4) and fpCreditoEmLoja
// (17) are distinct enumerators.
enum TFormaPagamento {
  fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao,
  fpValeRefeicao, fpValePresente, fpValeCombustivel, fpOutro, fpDuplicataMercantil,
  fpBoletoBancario, fpDepositoBancario, fpPIXDinamico, fpTransferenciaBancaria, fpProgramaFidelidade,
  fpPIXEstatico, fpCreditoEmLoja, fpFalhaHardware, fpSemPagamento
};
enum TtpIntegra { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
// Twenty-eight values: bcOutros is 4, not last, and bcTicket is 27.
enum TBandeiraCartao {
  bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcOutros, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal,
  bcAlelo, bcBanesCard, bcCalCard, bcCredz, bcDiscover, bcGoodCard, bcGreenCard, bcHiper, bcJCB, bcMais,
  bcMaxVan, bcPolicard, bcRedeCompras, bcSodexo, bcValeCard, bcVerocheque, bcVR, bcTicket
};
// ipSEFAZ is 0 and ipCONFAZ 5. The ip prefix is shared with TIndicadorPagamento, so names must
// stay distinct.
enum TIndicadorProcesso { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros, ipCONFAZ };
// Kind of concession act of a SEFAZ process (tpAto), absent when empty.
enum TTipoAtoConcessorio {
  // tacVazio is the zero value and stands for absence; the five kinds take 1 to 5.
  tacVazio, tacTermoAcordo, tacRegimeEspecial, tacAutorizacaoEspecifica, tacAjusteSINIEF, tacConvenioICMS
};
// Agricultural transit document (guiaTransito/tpGuia).
enum TTipoGuiaTransito { tgGTA, tgTTA, tgDTA, tgATV, tgPTV, tgGTV, tgGuiaFlorestal };

// Document model and version
enum TModeloDF { moNFe, moNFCe };
// Fixed underlying type: a value outside the list (an unknown version) stays defined.
enum TVersaoDF : int { ve200, ve300, ve310, ve400 };

// Web-service layouts and schemas
enum TLayOut {
  // LayNfeRecepcao is 0 and LayNFCeEPEC is 16.
  LayNfeRecepcao, LayNfeRetRecepcao, LayNfeCancelamento, LayNfeInutilizacao, LayNfeConsulta,
  LayNfeStatusServico, LayNfeCadastro, LayNFeCCe, LayNFeEvento, LayNFeEventoAN, LayNFeConsNFeDest,
  LayNFeDownloadNFe, LayNfeAutorizacao, LayNfeRetAutorizacao, LayAdministrarCSCNFCe, LayDistDFeInt,
  LayNFCeEPEC
};
// schErro is 0, so a zero-initialised TSchemaNFe is the error value; scheventoEPEC is 22.
enum TSchemaNFe {
  schErro, schNfe, schcancNFe, schInutNFe, schEnvCCe, schEnvEventoCancNFe, schEnvConfRecebto,
  schEnvEPEC, schresNFe, schresEvento, schprocNFe, schprocEventoNFe, schconsReciNFe, schconsSitNFe,
  schconsStatServ, schconsCad, schenvEvento, schconsNFeDest, schdownloadNFe, schretEnviNFe,
  schadmCscNFCe, schdistDFeInt, scheventoEPEC
};

// Events, consultation and administration requests
enum TTpEvento {
  // teCCe is 0 and teGTV is 32. TTipoEmissao also uses the te prefix, so a new name here must not
  // repeat one of its names.
  teCCe, teCancelamento, teManifDestConfirmacao, teManifDestCiencia, teManifDestDesconhecimento,
  teManifDestOperNaoRealizada, teEncerramento, teEPEC, teInclusaoCondutor, teMultiModal,
  teRegistroPassagem, teRegistroPassagemBRId, teEPECNFe, teRegistroCTe, teRegistroPassagemNFeCancelado,
  teRegistroPassagemNFeRFID, teCTeCancelado, teMDFeCancelado, teVistoriaSuframa, tePedProrrog1,
  tePedProrrog2, teCanPedProrrog1, teCanPedProrrog2, teEventoFiscoPP1, teEventoFiscoPP2,
  teEventoFiscoCPP1, teEventoFiscoCPP2, teRegistroPassagemNFe, teConfInternalizacao, teCTeAutorizado,
  teMDFeAutorizado, tePrestDesacordo, teGTV
};
enum TIndicadorEmissor { ieTodos, ieRaizCNPJDiferente };
enum TIndicadorContinuacao { icNaoPossuiMaisDocumentos, icPossuiMaisDocumentos };
// smdSemManifestacao is 0 and smdCiencia is 4, after smdOperacaoNaoRealizada.
enum TSituacaoManifDest { smdSemManifestacao, smdConfirmada, smdDesconhecida, smdOperacaoNaoRealizada, smdCiencia };
enum TIndicadorNFe { inTodas, inSemManifestacaoComCiencia, inSemManifestacaoSemCiencia };
enum TSituacaoDFe { snAutorizado, snDenegado, snCancelado, snEncerrado };
// taEmpresaEmitente is 0. The ta prefix is also used by TTipoAmbiente and TTipoArma in the same
// namespace.
enum TTipoAutor { taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros };
enum TIndOperacao { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };

// Enumerations without code tables
enum TFormatoGravacao { fgXML, fgTXT };
enum TPercentualTributos { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TTamanhoPapel { tpA4, tpA4_2vias, tpA5 };
enum TTimeZoneModoDeteccao { tzSistema, tzTabela, tzManual };
// stIdle is the zero value and stEnvioWebService is 16.
enum TStatusOrvikNFe {
  stIdle, stNFeStatusServico, stNFeRecepcao, stNFeRetRecepcao, stNFeConsulta, stNFeCancelamento,
  stNFeInutilizacao, stNFeRecibo, stNFeCadastro, stNFeEmail, stNFeCCe, stNFeEvento, stConsNFeDest,
  stDownloadNFe, stAdmCSCNFCe, stDistDFeInt, stEnvioWebService
};

}  // namespace orvik
