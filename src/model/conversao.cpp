// Case-insensitive code comparison and the special conversions of the coded
// fields: ICMS group and position codes, display texts, model, version,
// web-service layout, schema and event names.
#include "model/conversao.h"

#include <cmath>
#include <cstdint>

namespace orvik {

namespace {

// Delphi-like integer reading of a text: leading blanks, an optional sign and
// decimal digits up to the end; anything else (or an overflow) gives 0.
int TextToIntDef0(std::string_view text) {
  // Only the space character counts as a leading blank: " -12" gives -12, while "12 " (trailing
  // blank), "-" and "" give 0.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so a text too long for int gives 0 instead of wrapping; the limit
    // applies to the magnitude, before the sign.
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int>(negative ? -value : value);
}

// Texts of the numbers 1..N of a list; "" outside it.
template <std::size_t N>
std::string_view NumberedText(int n, const std::string_view (&texts)[N]) {
  // Position n - 1 holds the text of n: NumberedText(4, kCorTexts) is "04-BRANCA"; 0, negatives
  // and numbers past the end give "".
  if (n < 1 || n > static_cast<int>(N)) return {};
  return texts[n - 1];
}

// Several values share a code: csosn102, csosn103, csosn300 and csosn400 all give "102", and
// csosn202 and csosn203 both give "202".
constexpr CodePair<TCSOSNIcms> kCSOSNGroupCodes[] = {
    {"101", csosn101}, {"102", csosn102}, {"102", csosn103}, {"201", csosn201},
    {"202", csosn202}, {"202", csosn203}, {"102", csosn300}, {"102", csosn400},
    {"500", csosn500}, {"900", csosn900}};

// Same grouping as kCSOSNGroupCodes, written as the tag positions "10c" to "10h".
constexpr CodePair<TCSOSNIcms> kCSOSNTagPos[] = {
    {"10c", csosn101}, {"10d", csosn102}, {"10d", csosn103}, {"10e", csosn201},
    {"10f", csosn202}, {"10f", csosn203}, {"10d", csosn300}, {"10d", csosn400},
    {"10g", csosn500}, {"10h", csosn900}};

// cst40, cst41 and cst50 share "06"; cstPart10, cstPart20 and cstPart90 share "10a", and cstRep41
// and cstRep60 share "10b".
constexpr CodePair<TCSTIcms> kCSTTagPos[] = {
    {"02", cst00}, {"03", cst10}, {"04", cst20}, {"05", cst30}, {"06", cst40},
    {"06", cst41}, {"06", cst50}, {"07", cst51}, {"08", cst60}, {"09", cst70},
    {"10", cst80}, {"11", cst81}, {"12", cst90}, {"10a", cstPart10}, {"10a", cstPart90},
    {"10b", cstRep41}, {"10a", cstPart20}, {"10b", cstRep60}};

// fpFalhaHardware is shown as "Pagamento Eletrônico não Informado", a text that does not follow
// its name.
constexpr CodePair<TFormaPagamento> kPagamentoTexts[] = {
    {"Dinheiro", fpDinheiro},
    {"Cheque", fpCheque},
    {"Cartão de Crédito", fpCartaoCredito},
    {"Cartão de Débito", fpCartaoDebito},
    {"Crédito Loja", fpCreditoLoja},
    {"Vale Alimentação", fpValeAlimentacao},
    {"Vale Refeição", fpValeRefeicao},
    {"Vale Presente", fpValePresente},
    {"Vale Combustível", fpValeCombustivel},
    {"Outro", fpOutro},
    {"Duplicata Mercantil", fpDuplicataMercantil},
    {"Boleto Bancário", fpBoletoBancario},
    {"Depósito Bancário", fpDepositoBancario},
    {"PIX Dinâmico", fpPIXDinamico},
    {"Transferência Bancária", fpTransferenciaBancaria},
    {"Programa de Fidelidade", fpProgramaFidelidade},
    {"PIX Estático", fpPIXEstatico},
    {"Crédito em Loja", fpCreditoEmLoja},
    {"Pagamento Eletrônico não Informado", fpFalhaHardware},
    {"Sem Pagamento", fpSemPagamento}};

constexpr CodePair<TBandeiraCartao> kBandeiraTexts[] = {
    {"Visa", bcVisa}, {"MasterCard", bcMasterCard}, {"AmericanExpress", bcAmericanExpress},
    {"Sorocred", bcSorocred}, {"Outros", bcOutros}, {"DinersClub", bcDinersClub}, {"Elo", bcElo},
    {"Hipercard", bcHipercard}, {"Aura", bcAura}, {"Cabal", bcCabal}, {"Alelo", bcAlelo},
    {"Banes Card", bcBanesCard}, {"CalCard", bcCalCard}, {"Credz", bcCredz}, {"Discover", bcDiscover},
    {"GoodCard", bcGoodCard}, {"GreenCard", bcGreenCard}, {"Hiper", bcHiper}, {"JCB", bcJCB}, {"Mais", bcMais},
    {"MaxVan", bcMaxVan}, {"Policard", bcPolicard}, {"RedeCompras", bcRedeCompras}, {"Sodexo", bcSodexo},
    {"ValeCard", bcValeCard}, {"Verocheque", bcVerocheque}, {"VR", bcVR}, {"Ticket", bcTicket}};

// Each text starts with the number of the freight mode, so the table order (9 before 3 and 4) is
// not the code order.
constexpr CodePair<TModalidadeFrete> kFreteTexts[] = {
    {"0 - EMITENTE", mfContaEmitente}, {"1 - DEST/REM", mfContaDestinatario},
    {"2 - TERCEIROS", mfContaTerceiros}, {"9 - SEM FRETE", mfSemFrete},
    {"3 - PRÓPRIO/REM", mfProprioRemetente}, {"4 - PRÓPRIO/DEST", mfProprioDestinatario}};

constexpr CodePair<TCondicaoVeiculo> kCondicaoVeiculoTexts[] = {
    {"1-ACABADO", cvAcabado}, {"2-INACABADO", cvInacabado}, {"3-SEMI-ACABADO", cvSemiAcabado}};

constexpr CodePair<TTipoOperacao> kTipoOperacaoTexts[] = {
    {"1-VENDA CONCESSIONÁRIA", toVendaConcessionaria},
    {"2-FAT. DIRETO CONS. FINAL", toFaturamentoDireto},
    {"3-VENDA DIRETA", toVendaDireta},
    {"0-OUTROS", toOutros}};

constexpr CodePair<TTipoArma> kTipoArmaTexts[] = {
    {"0-USO PERMITIDO", taUsoPermitido}, {"1-USO RESTRITO", taUsoRestrito}};

// Keyed by the number itself, since 5 to 8 have no text; RestricaoVeiculoDescricao turns such a
// number, 5 for example, into "5NÃO DEFINIDO".
constexpr CodePair<int> kRestricaoTexts[] = {
    {"0-NÃO HÁ", 0},
    {"1-ALIENAÇÃO FIDUCIÁRIA", 1},
    {"2-RESERVA DE DOMICÍLIO", 2},
    {"3-RESERVA DE DOMÍNIO", 3},
    {"4-PENHOR DE VEÍCULOS", 4},
    {"9-OUTRAS", 9}};

constexpr std::string_view kEspecieTexts[] = {
    "01-PASSAGEIRO", "02-CARGA", "03-MISTO", "04-CORRIDA", "05-TRAÇÃO", "06-ESPECIAL", "07-COLEÇÃO"};

// 26 texts, code n at position n - 1 (13 is "13-CAMIONETA"); TipoVeiculoDescricao gives 27 as
// "27NÃO DEFINIDO".
constexpr std::string_view kTipoVeiculoTexts[] = {
    "01-BICICLETA",     "02-CICLOMOTOR",      "03-MOTONETA",        "04-MOTOCICLETA",
    "05-TRICICLO",      "06-AUTOMÓVEL",       "07-MICROONIBUS",     "08-ONIBUS",
    "09-BONDE",         "10-REBOQUE",         "11-SEMI-REBOQUE",    "12-CHARRETE",
    "13-CAMIONETA",     "14-CAMINHÃO",        "15-CARROÇA",         "16-CARRO DE MÃO",
    "17-CAMINHÃO TRATOR", "18-TRATOR DE RODAS", "19-TRATOR DE ESTEIRAS", "20-TRATOR MISTO",
    "21-QUADRICICLO",   "22-CHASSI/PLATAFORMA", "23-CAMINHONETE",   "24-SIDE-CAR",
    "25-UTILITÁRIO",    "26-MOTOR-CASA"};

// Indexed by the number read from cCorDENATRAN: "04" and "4" both give "04-BRANCA", while "A1"
// reads as 0 and gives "NÃO DEFINIDA".
constexpr std::string_view kCorTexts[] = {
    "01-AMARELO", "02-AZUL",  "03-BEGE",  "04-BRANCA", "05-CINZA", "06-DOURADA", "07-GRENÁ",  "08-LARANJA",
    "09-MARROM",  "10-PRATA", "11-PRETA", "12-ROSA",   "13-ROXA",  "14-VERDE",   "15-VERMELHA", "16-FANTASIA"};

// Read the same way from tpComb: "18" gives "18-GASOLINA/ELÉTRICO", while "19" and "" give "NÃO
// DEFINIDO".
constexpr std::string_view kCombustivelTexts[] = {
    "01-ÁLCOOL",          "02-GASOLINA",          "03-DIESEL",        "04-GASOGÊNIO",
    "05-GÁS METANO",      "06-ELETRICO/F INTERNA", "07-ELETRICO/F EXTERNA", "08-GASOLINA/GNC",
    "09-ÁLCOOL/GNC",      "10-DIESEL / GNC",      "11-VIDE CAMPO OBSERVAÇÃO", "12-ÁLCOOL/GNV",
    "13-GASOLINA/GNV",    "14-DIESEL/GNV",        "15-GÁS NATURAL VEICULAR", "16-ÁLCOOL/GASOLINA",
    "17-GASOLINA/ÁLCOOL/GNV", "18-GASOLINA/ELÉTRICO"};

struct LayOutSchema {
  TLayOut layout;
  TSchemaNFe schema;
};

// LayOutToSchema searches this in order; LayNfeRecepcao and LayNfeAutorizacao both give schNfe,
// the three event layouts schenvEvento, and a layout not listed gives schErro.
constexpr LayOutSchema kLayOutSchemas[] = {
    {LayNfeRecepcao, schNfe},
    {LayNfeRetRecepcao, schconsReciNFe},
    {LayNfeCancelamento, schcancNFe},
    {LayNfeInutilizacao, schInutNFe},
    {LayNfeConsulta, schconsSitNFe},
    {LayNfeStatusServico, schconsStatServ},
    {LayNfeCadastro, schconsCad},
    {LayNFeCCe, schenvEvento},
    {LayNFeEvento, schenvEvento},
    {LayNFeEventoAN, schenvEvento},
    {LayNFeConsNFeDest, schconsNFeDest},
    {LayNFeDownloadNFe, schdownloadNFe},
    {LayNfeAutorizacao, schNfe},
    {LayNfeRetAutorizacao, schretEnviNFe},
    {LayAdministrarCSCNFCe, schadmCscNFCe},
    {LayDistDFeInt, schdistDFeInt},
    {LayNFCeEPEC, scheventoEPEC}};

// Value names of TSchemaNFe, in ordinal order.
constexpr CodePair<TSchemaNFe> kSchemaNames[] = {
    {"schErro", schErro},
    {"schNfe", schNfe},
    {"schcancNFe", schcancNFe},
    {"schInutNFe", schInutNFe},
    {"schEnvCCe", schEnvCCe},
    {"schEnvEventoCancNFe", schEnvEventoCancNFe},
    {"schEnvConfRecebto", schEnvConfRecebto},
    {"schEnvEPEC", schEnvEPEC},
    {"schresNFe", schresNFe},
    {"schresEvento", schresEvento},
    {"schprocNFe", schprocNFe},
    {"schprocEventoNFe", schprocEventoNFe},
    {"schconsReciNFe", schconsReciNFe},
    {"schconsSitNFe", schconsSitNFe},
    {"schconsStatServ", schconsStatServ},
    {"schconsCad", schconsCad},
    {"schenvEvento", schenvEvento},
    {"schconsNFeDest", schconsNFeDest},
    {"schdownloadNFe", schdownloadNFe},
    {"schretEnviNFe", schretEnviNFe},
    {"schadmCscNFCe", schadmCscNFCe},
    {"schdistDFeInt", schdistDFeInt},
    {"scheventoEPEC", scheventoEPEC}};

// "EPEC" names both teEPEC and teEPECNFe.
constexpr CodePair<TTpEvento> kTpEventoShortNames[] = {
    {"CCe", teCCe},
    {"Cancelamento", teCancelamento},
    {"Confirmacao", teManifDestConfirmacao},
    {"Ciencia", teManifDestCiencia},
    {"Desconhecimento", teManifDestDesconhecimento},
    {"NaoRealizada", teManifDestOperNaoRealizada},
    {"Encerramento", teEncerramento},
    {"EPEC", teEPEC},
    {"IncCondutor", teInclusaoCondutor},
    {"Multimodal", teMultiModal},
    {"RegPassagem", teRegistroPassagem},
    {"RegPassagemBRId", teRegistroPassagemBRId},
    {"EPEC", teEPECNFe},
    {"RegCTe", teRegistroCTe},
    {"RegPassagemNFeCancelado", teRegistroPassagemNFeCancelado},
    {"RegPassagemNFeRFID", teRegistroPassagemNFeRFID},
    {"CTeCancelado", teCTeCancelado},
    {"MDFeCancelado", teMDFeCancelado},
    {"VistoriaSuframa", teVistoriaSuframa},
    {"PedProrrog1", tePedProrrog1},
    {"PedProrrog2", tePedProrrog2},
    {"CanPedProrrog1", teCanPedProrrog1},
    {"CanPedProrrog2", teCanPedProrrog2},
    {"EventoFiscoPP1", teEventoFiscoPP1},
    {"EventoFiscoPP2", teEventoFiscoPP2},
    {"EventoFiscoCPP1", teEventoFiscoCPP1},
    {"EventoFiscoCPP2", teEventoFiscoCPP2},
    {"RegPassagemNFe", teRegistroPassagemNFe},
    {"ConfInternalizacao", teConfInternalizacao},
    {"CTeAutorizado", teCTeAutorizado},
    {"MDFeAutorizado", teMDFeAutorizado},
    {"PrestDesacordo", tePrestDesacordo},
    {"GTV", teGTV}};

}  // namespace

std::string CSOSNToGroupCode(TCSOSNIcms csosn) { return EnumToCode(csosn, kCSOSNGroupCodes); }
std::string CSOSNToTagPos(TCSOSNIcms csosn) { return EnumToCode(csosn, kCSOSNTagPos); }
std::string CSTToTagPos(TCSTIcms cst) { return EnumToCode(cst, kCSTTagPos); }

std::string PagamentoDescricao(TFormaPagamento forma) { return EnumToCode(forma, kPagamentoTexts); }
std::string BandeiraDescricao(TBandeiraCartao bandeira) { return EnumToCode(bandeira, kBandeiraTexts); }
std::string FreteDescricao(TModalidadeFrete modalidade) { return EnumToCode(modalidade, kFreteTexts); }
std::string CondicaoVeiculoDescricao(TCondicaoVeiculo condicao) {
  return EnumToCode(condicao, kCondicaoVeiculoTexts);
}
std::string TipoOperacaoVeiculoDescricao(TTipoOperacao operacao) {
  return EnumToCode(operacao, kTipoOperacaoTexts);
}
std::string TipoArmaDescricao(TTipoArma tipo) { return EnumToCode(tipo, kTipoArmaTexts); }

std::string VINDescricao(const std::string& vin) {
  // Exact, case-sensitive match: "r" or " R" gives "NÃO DEFINIDA".
  if (vin == "R") return "R-REMARCADO";
  if (vin == "N") return "N-NORMAL";
  return "NÃO DEFINIDA";
}

std::string RestricaoVeiculoDescricao(int tpRest) {
  std::string text = EnumToCode(tpRest, kRestricaoTexts);
  return text.empty() ? std::to_string(tpRest) + "NÃO DEFINIDO" : text;
}

std::string EspecieVeiculoDescricao(int espVeic) {
  const std::string_view text = NumberedText(espVeic, kEspecieTexts);
  return text.empty() ? "NÃO DEFINIDA" : std::string(text);
}

std::string TipoVeiculoDescricao(int tpVeic) {
  const std::string_view text = NumberedText(tpVeic, kTipoVeiculoTexts);
  return text.empty() ? std::to_string(tpVeic) + "NÃO DEFINIDO" : std::string(text);
}

std::string CorDENATRANDescricao(const std::string& cCorDENATRAN) {
  const std::string_view text = NumberedText(TextToIntDef0(cCorDENATRAN), kCorTexts);
  return text.empty() ? "NÃO DEFINIDA" : std::string(text);
}

std::string CombustivelDescricao(const std::string& tpComb) {
  const std::string_view text = NumberedText(TextToIntDef0(tpComb), kCombustivelTexts);
  return text.empty() ? "NÃO DEFINIDO" : std::string(text);
}

// Every model other than moNFCe gets "NFe".
std::string ModeloDFToPrefix(TModeloDF modelo) { return modelo == moNFCe ? "NFCe" : "NFe"; }

double VersaoDFToNumber(TVersaoDF versao) {
  switch (versao) {
    case ve200: return 2.00;
    case ve300: return 3.00;
    case ve310: return 3.10;
    case ve400: return 4.00;
  }
  // Reached only by a value outside the four cases of the switch.
  return 0;
}

TVersaoDF NumberToVersaoDF(double numero, bool& ok) {
  ok = !std::isnan(numero);
  // The thresholds are the version numbers themselves, so each value from VersaoDFToNumber maps
  // back to its version: 3.10 is not below 3.10 and gives ve310. 3.05 gives ve300 and 4.5 gives
  // ve400. Anything below 3.00, 0 included, gives ve200 with ok true; only NaN sets ok false.
  if (!ok || numero < 3.00) return ve200;
  if (numero < 3.10) return ve300;
  if (numero < 4.00) return ve310;
  return ve400;
}

// Versions 2.00 to 3.10 share one schema package.
std::string VersaoDFToPacoteSchemas(TVersaoDF versao) {
  switch (versao) {
    case ve200:
    case ve300:
    case ve310: return "PL_008i2";
    case ve400: return "PL_010_V1.30";
  }
  return "";
}

// Both directions read the same kLayOutServiceNames table; ServiceNameToLayOut reports through ok
// whether the name was found.
std::string LayOutToServiceName(TLayOut layout) { return EnumToCode(layout, kLayOutServiceNames); }

TLayOut ServiceNameToLayOut(std::string_view name, bool& ok) { return CodeToEnum(name, kLayOutServiceNames, ok); }

TSchemaNFe LayOutToSchema(TLayOut layout) {
  for (const auto& entry : kLayOutSchemas) {
    if (entry.layout == layout) return entry.schema;
  }
  return schErro;
}

std::string SchemaToName(TSchemaNFe schema) {
  const std::string name = EnumToCode(schema, kSchemaNames);
  // Drops the "sch" prefix of the table names: schconsCad gives "consCad" and schErro gives
  // "Erro"; a name of three characters or fewer, the empty one included, gives "".
  return name.size() > 3 ? name.substr(3) : std::string();
}

std::optional<TSchemaNFe> NameToSchema(std::string_view name) {
  // A path such as "C:\schemas\consSitNFe_v4.00.xsd" keeps "consSitNFe_v4.00.xsd" after the last
  // "/" or "\", then "consSitNFe" before the first "_" and "."; "sch" is then put in front, giving
  // schconsSitNFe.
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name = name.substr(0, name.find('_'));
  name = name.substr(0, name.find('.'));
  std::string candidate(name);
  // A name already beginning with "sch" is used as it stands: "schNfe.xsd" gives schNfe.
  if (!SameCodeText(name.substr(0, 3), "sch")) candidate = "sch" + candidate;
  bool ok = false;
  const TSchemaNFe schema = CodeToEnum(candidate, kSchemaNames, ok);
  if (!ok) return std::nullopt;
  return schema;
}

std::string TpEventoToShortName(TTpEvento evento) { return EnumToCode(evento, kTpEventoShortNames); }

}  // namespace orvik
