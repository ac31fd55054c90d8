// Code tables of the enumerated fields: decoding rules and irregular tables,
// round trips over every table, and the special conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "model/conversao.h"

namespace orvik {
namespace {

// Pairs a decoded value with the ok flag CodeToEnum reported for it.
template <typename E>
struct Decoded {
  E value;
  bool ok;
};

template <typename E>
Decoded<E> Decode(std::string_view text) {
  // ok starts true. The cases expecting false therefore show that CodeToEnum writes false on an
  // unmatched code instead of leaving the flag alone.
  bool ok = true;
  const E value = CodeToEnum<E>(text, ok);
  return {value, ok};
}

// Prints the text in quotes, so an empty or space-padded code is visible in a failure message.
template <typename E>
void ExpectDecodes(std::string_view text, E value, bool ok) {
  const Decoded<E> got = Decode<E>(text);
  EXPECT_EQ(got.value, value) << '"' << text << '"';
  EXPECT_EQ(got.ok, ok) << '"' << text << '"';
}

// The match is against the whole text. Leading or trailing spaces and extra digits fail, and a
// failure returns the table's fallback (teNormal, taProducao) with ok false. Letters match in
// either case: "2b" gives ECFModRef2B and "n" gives ISSQNcSitTribNORMAL.
TEST(CodeTableTest, DecodingIsWholeTextAndIgnoresCase) {
  ExpectDecodes("2", teContingencia, true);
  // "0" is not a code of this table, so it gives the fallback teNormal with ok false, the same
  // value " 1" and "12" give.
  ExpectDecodes("0", teNormal, false);
  ExpectDecodes(" 1", teNormal, false);
  ExpectDecodes("1 ", teNormal, false);
  ExpectDecodes("12", teNormal, false);
  ExpectDecodes("2", taHomologacao, true);
  ExpectDecodes("0", taProducao, false);
  ExpectDecodes("3", taProducao, false);
  ExpectDecodes("", taProducao, false);
  ExpectDecodes("2b", ECFModRef2B, true);
  ExpectDecodes("2D", ECFModRef2D, true);
  // An empty text is a valid code where the table has an empty pair, as with ECFModRefVazio. For
  // TTipoAmbiente, "" fails.
  ExpectDecodes("", ECFModRefVazio, true);
  ExpectDecodes("n", ISSQNcSitTribNORMAL, true);
  ExpectDecodes("65", moNFCe, true);
  // "99" is not a model code, so it falls back to moNFe with ok false.
  ExpectDecodes("99", moNFe, false);
}

TEST(CodeTableTest, IrregularTables) {
  // "4" twice: last pair decides the decoding.
  ExpectDecodes("4", tiNFCeA4, true);
  // Both values encode as "4", but decoding "4" gives only tiNFCeA4. That is why CheckTable
  // exempts tiNFCe from the round trip.
  EXPECT_EQ(EnumToCode(tiNFCe), "4");
  EXPECT_EQ(EnumToCode(tiNFCeA4), "4");

  // TCRT: an empty code is the regular regime.
  ExpectDecodes("", crtRegimeNormal, true);
  // "7" gives crtRegimeNormal too, but with ok false, so only the flag tells an unknown code from
  // "". crtRegimeNormal itself encodes as "3".
  ExpectDecodes("7", crtRegimeNormal, false);
  ExpectDecodes("1", crtSimplesNacional, true);
  EXPECT_EQ(EnumToCode(crtRegimeNormal), "3");

  // Tables in code order fall back to their first pair.
  ExpectDecodes("x", itNaoSomaTotalNFe, false);
  ExpectDecodes("1", itSomaTotalNFe, true);
  EXPECT_EQ(EnumToCode(itSomaTotalNFe), "1");
  ExpectDecodes("7", RTISSNenhum, false);
  ExpectDecodes("0", RTISSNenhum, true);
  EXPECT_EQ(EnumToCode(RTISSMEEPP), "6");

  // CSOSN: "0" out, "" in.
  EXPECT_EQ(EnumToCode(csosnVazio), "0");
  // csosnVazio writes "0", but "0" is not read back; only "" decodes to it. For this reason
  // csosnVazio is exempt from CheckTable's round trip.
  ExpectDecodes("0", csosnVazio, false);
  ExpectDecodes("", csosnVazio, true);
  ExpectDecodes("203", csosn203, true);

  // ICMS CST: writer and reader tables differ.
  EXPECT_EQ(EnumToCode(cstPart90), "90");
  EXPECT_EQ(EnumToCode(cstICMSOutraUF), "90");
  EXPECT_EQ(EnumToCode(cstPart10), "10");
  EXPECT_EQ(EnumToCode(cstRep41), "41");
  EXPECT_EQ(EnumToCode(cstICMSSN), "SN");
  // cst45 and cstVazio have no pair and encode as empty text. Decoding "45" fails to the fallback
  // cst00.
  EXPECT_EQ(EnumToCode(cst45), "");
  EXPECT_EQ(EnumToCode(cstVazio), "");
  ExpectDecodes("90", cst90, true);
  ExpectDecodes("41", cst41, true);
  ExpectDecodes("91", cstICMSOutraUF, true);
  ExpectDecodes("92", cstICMSSN, true);
  ExpectDecodes("SN", cst00, false);
  ExpectDecodes("45", cst00, false);

  // Events: six-digit codes, teCCe as fallback.
  ExpectDecodes("110111", teCancelamento, true);
  ExpectDecodes("000000", teCTeAutorizado, true);
  // A trailing space makes the code unmatched, so it gives the fallback teCCe with ok false.
  ExpectDecodes("110110 ", teCCe, false);
  EXPECT_EQ(EnumToCode(teGTV), "110170");
}

// Every value with a code decodes back to itself, values cover their whole
// enumeration (except the documented gaps) and unmatched codes give the first
// pair's value.
struct TableRules {
  std::set<int> noRoundTrip = {};  // values whose code decodes to another value or not at all
  std::set<int> noCode = {};       // values without any pair
  int fallback = 0;           // value of an unmatched code
};

// First, each pair not listed in noRoundTrip must encode and then decode to its own value with ok.
// Next, every integer from 0 up to the largest value seen must have a pair exactly when noCode
// does not list it. Last, an unmatched code must give ok false and the fallback.
template <typename E>
void CheckTable(const char* name, const TableRules& rules = {}) {
  SCOPED_TRACE(name);
  std::set<int> values;
  for (const auto& pair : kCodeTables<E>.encode) {
    values.insert(static_cast<int>(pair.value));
    if (rules.noRoundTrip.count(pair.value)) continue;
    const std::string code = EnumToCode(pair.value);
    const Decoded<E> got = Decode<E>(code);
    EXPECT_TRUE(got.ok) << code;
    EXPECT_EQ(static_cast<int>(got.value), static_cast<int>(pair.value)) << code;
  }
  // A gap below the largest value fails unless noCode names it. A value named in noCode that does
  // have a pair fails as well.
  for (int v = 0; v <= *values.rbegin(); ++v) {
    EXPECT_EQ(values.count(v) == 0, rules.noCode.count(v) == 1) << "value " << v;
  }
  // A text no table uses as a code checks the fallback value.
  const Decoded<E> unmatched = Decode<E>("\x7f?");
  EXPECT_FALSE(unmatched.ok);
  EXPECT_EQ(static_cast<int>(unmatched.value), rules.fallback);
}

TEST(CodeTableTest, EveryTableRoundTrips) {
  CheckTable<TIndicadorPagamento>("TIndicadorPagamento");
  CheckTable<TTipoNFe>("TTipoNFe");
  CheckTable<TDestinoOperacao>("TDestinoOperacao");
  // tiNFCe is exempt because its "4" decodes to tiNFCeA4.
  CheckTable<TTipoImpressao>("TTipoImpressao", {.noRoundTrip = {tiNFCe}});
  CheckTable<TTipoEmissao>("TTipoEmissao");
  CheckTable<TTipoAmbiente>("TTipoAmbiente");
  CheckTable<TFinalidadeNFe>("TFinalidadeNFe");
  CheckTable<TConsumidorFinal>("TConsumidorFinal");
  CheckTable<TPresencaComprador>("TPresencaComprador");
  CheckTable<TProcessoEmissao>("TProcessoEmissao");
  CheckTable<TECFModRef>("TECFModRef");
  // crtRegimeNormal is the value "7" gave with ok false in IrregularTables.
  CheckTable<TCRT>("TCRT", {.fallback = crtRegimeNormal});
  CheckTable<TindIEDest>("TindIEDest");
  CheckTable<TIndicadorTotal>("TIndicadorTotal", {.fallback = itNaoSomaTotalNFe});
  CheckTable<TTipoViaTransp>("TTipoViaTransp");
  CheckTable<TTipoIntermedio>("TTipoIntermedio");
  CheckTable<TTipoOperacao>("TTipoOperacao");
  CheckTable<TCondicaoVeiculo>("TCondicaoVeiculo");
  CheckTable<TTipoArma>("TTipoArma");
  CheckTable<TOrigemMercadoria>("TOrigemMercadoria");
  // These values either share a code with another value or write a code the reader does not map
  // back. cst45 and cstVazio have no pair at all.
  CheckTable<TCSTIcms>("TCSTIcms", {.noRoundTrip = {cstPart10, cstPart90, cstRep41, cstICMSOutraUF, cstICMSSN,
                                                    cstPart20, cstRep60},
                                    .noCode = {cst45, cstVazio}});
  CheckTable<TCSOSNIcms>("TCSOSNIcms", {.noRoundTrip = {csosnVazio}});
  CheckTable<TDeterminacaoBaseIcms>("TDeterminacaoBaseIcms");
  CheckTable<TDeterminacaoBaseIcmsST>("TDeterminacaoBaseIcmsST");
  CheckTable<TMotivoDesoneracaoICMS>("TMotivoDesoneracaoICMS");
  CheckTable<TCstIpi>("TCstIpi");
  CheckTable<TCstPis>("TCstPis");
  CheckTable<TCstCofins>("TCstCofins");
  CheckTable<TISSQNcSitTrib>("TISSQNcSitTrib");
  CheckTable<TindISS>("TindISS");
  CheckTable<TindIncentivo>("TindIncentivo");
  CheckTable<TRegTribISSQN>("TRegTribISSQN", {.fallback = RTISSNenhum});
  CheckTable<TModalidadeFrete>("TModalidadeFrete");
  CheckTable<TFormaPagamento>("TFormaPagamento");
  CheckTable<TtpIntegra>("TtpIntegra");
  CheckTable<TBandeiraCartao>("TBandeiraCartao");
  CheckTable<TIndicadorProcesso>("TIndicadorProcesso");
  CheckTable<TModeloDF>("TModeloDF");
  CheckTable<TTpEvento>("TTpEvento");
  CheckTable<TIndicadorEmissor>("TIndicadorEmissor");
  CheckTable<TIndicadorContinuacao>("TIndicadorContinuacao");
  CheckTable<TSituacaoManifDest>("TSituacaoManifDest");
  CheckTable<TIndicadorNFe>("TIndicadorNFe");
  CheckTable<TSituacaoDFe>("TSituacaoDFe");
  CheckTable<TTipoAutor>("TTipoAutor");
  CheckTable<TIndOperacao>("TIndOperacao");
  // Layout 4.00.
  CheckTable<TTpNFDebito>("TTpNFDebito");
  CheckTable<TTpNFCredito>("TTpNFCredito");
  CheckTable<TIndIntermed>("TIndIntermed");
  CheckTable<TEnteGov>("TEnteGov");
  CheckTable<TOperCompraGov>("TOperCompraGov");
  CheckTable<TIndEscala>("TIndEscala");
  CheckTable<TIndImportacao>("TIndImportacao");
  CheckTable<TTpCredPresIBSZFM>("TTpCredPresIBSZFM");
  CheckTable<TMotivoRedAdRem>("TMotivoRedAdRem");
  CheckTable<TIndicadorOpcional>("TIndicadorOpcional");
  CheckTable<TTipoAtoConcessorio>("TTipoAtoConcessorio");
  CheckTable<TTipoGuiaTransito>("TTipoGuiaTransito");
}

// The codes the 4.00 layout adds to existing fields and its new fields, as the schema
// writes them; an optional field's empty value stays empty both ways.
TEST(CodeTableTest, Layout400Codes) {
  // Each case pairs the schema's code with what EnumToCode writes for one value. The Vazio values
  // of optional fields must encode as empty text.
  const struct {
    std::string code;
    std::string encoded;
    bool ok;
  } cases[] = {
      {"5", EnumToCode(fnNotaCredito), true},         {"6", EnumToCode(fnNotaDebito), true},
      {"5", EnumToCode(pcPresencialForaEstabelecimento), true},
      {"4", EnumToCode(peProvedorPAA), true},          {"4", EnumToCode(crtSimplesNacionalMEI), true},
      {"13", EnumToCode(tvReboque), true},             {"02", EnumToCode(cst02), true},
      {"15", EnumToCode(cst15), true},                 {"53", EnumToCode(cst53), true},
      {"61", EnumToCode(cst61), true},                 {"90", EnumToCode(mdiSolicitadoFisco), true},
      {"3", EnumToCode(mfProprioRemetente), true},     {"4", EnumToCode(mfProprioDestinatario), true},
      {"17", EnumToCode(fpPIXDinamico), true},         {"20", EnumToCode(fpPIXEstatico), true},
      {"90", EnumToCode(fpSemPagamento), true},        {"06", EnumToCode(bcElo), true},
      {"10", EnumToCode(bcAlelo), true},               {"27", EnumToCode(bcTicket), true},
      {"4", EnumToCode(ipCONFAZ), true},               {"08", EnumToCode(tacTermoAcordo), true},
      {"08", EnumToCode(tndDesenquadramentoSN), true}, {"05", EnumToCode(tncTransferenciaCreditoSucessao), true},
      {"1", EnumToCode(iitPlataformaTerceiros), true}, {"0", EnumToCode(iitSemIntermediador), true},
      {"S", EnumToCode(escRelevante), true},           {"4", EnumToCode(egMunicipio), true},
      {"2", EnumToCode(ocgRecebimentoPagamento), true}, {"4", EnumToCode(cpzBensInformatica), true},
      {"9", EnumToCode(mraOutros), true},              {"7", EnumToCode(tgGuiaFlorestal), true},
      {"6", EnumToCode(dbisValorOperacao), true},
      {"", EnumToCode(tndVazio), true},                {"", EnumToCode(tncVazio), true},
      {"", EnumToCode(iitVazio), true},                {"", EnumToCode(escVazio), true},
      {"", EnumToCode(inoVazio), true},                {"", EnumToCode(tacVazio), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.code);
  ExpectDecodes("6", fnNotaDebito, true);
  ExpectDecodes("02", cst02, true);
  ExpectDecodes("S", escRelevante, true);
  // "28" is not a brand code, so it falls back to bcVisa with ok false.
  ExpectDecodes("18", bcJCB, true);  // a brand code read back as itself, never as the default Visa
  ExpectDecodes("28", bcVisa, false);
  ExpectDecodes("", iitVazio, true);
  // "2" and "09" are not codes of their tables, so each gives its Vazio fallback with ok false.
  ExpectDecodes("2", iitVazio, false);
  ExpectDecodes("09", tndVazio, false);
  ExpectDecodes("1", inoSim, true);
  EXPECT_EQ(PagamentoDescricao(fpPIXDinamico), "PIX Dinâmico");
  EXPECT_EQ(FreteDescricao(mfProprioDestinatario), "4 - PRÓPRIO/DEST");
  EXPECT_EQ(BandeiraDescricao(bcRedeCompras), "RedeCompras");
}

// CSOSN codes share groups. 103, 300 and 400 are written in group "102" at position "10d", and 203
// in group "202" at "10f". csosnVazio gets neither group nor position.
TEST(IcmsGroupCodeTest, GroupsAndPositions) {
  struct Case {
    TCSOSNIcms csosn;
    const char* group;
    const char* pos;
  };
  const Case cases[] = {
      {csosnVazio, "", ""},      {csosn101, "101", "10c"}, {csosn102, "102", "10d"}, {csosn103, "102", "10d"},
      {csosn300, "102", "10d"},  {csosn400, "102", "10d"}, {csosn201, "201", "10e"}, {csosn202, "202", "10f"},
      {csosn203, "202", "10f"},  {csosn500, "500", "10g"}, {csosn900, "900", "10h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSOSNToGroupCode(c.csosn), c.group) << c.csosn;
    EXPECT_EQ(CSOSNToTagPos(c.csosn), c.pos) << c.csosn;
  }
  // Regular CSTs get two-digit positions; partilha and repasse get "10a" and "10b". cst45 and
  // cstICMSOutraUF have no position and give empty text.
  EXPECT_EQ(CSTToTagPos(cst00), "02");
  EXPECT_EQ(CSTToTagPos(cst50), "06");
  EXPECT_EQ(CSTToTagPos(cst90), "12");
  EXPECT_EQ(CSTToTagPos(cstPart90), "10a");
  EXPECT_EQ(CSTToTagPos(cstRep41), "10b");
  EXPECT_EQ(CSTToTagPos(cst45), "");
  EXPECT_EQ(CSTToTagPos(cstICMSOutraUF), "");
}

TEST(DescricaoTest, DisplayTexts) {
  EXPECT_EQ(PagamentoDescricao(fpCartaoCredito), "Cartão de Crédito");
  EXPECT_EQ(PagamentoDescricao(fpOutro), "Outro");
  EXPECT_EQ(BandeiraDescricao(bcAmericanExpress), "AmericanExpress");
  EXPECT_EQ(FreteDescricao(mfSemFrete), "9 - SEM FRETE");
  EXPECT_EQ(CondicaoVeiculoDescricao(cvSemiAcabado), "3-SEMI-ACABADO");
  EXPECT_EQ(TipoOperacaoVeiculoDescricao(toOutros), "0-OUTROS");
  EXPECT_EQ(TipoArmaDescricao(taUsoRestrito), "1-USO RESTRITO");
  EXPECT_EQ(VINDescricao("R"), "R-REMARCADO");
  EXPECT_EQ(VINDescricao("N"), "N-NORMAL");
  // VINDescricao matches the code with its case, so lowercase "n" is unknown.
  EXPECT_EQ(VINDescricao("n"), "NÃO DEFINIDA");
  EXPECT_EQ(RestricaoVeiculoDescricao(0), "0-NÃO HÁ");
  EXPECT_EQ(RestricaoVeiculoDescricao(9), "9-OUTRAS");
  // Number-taking descriptions put the unknown number straight before "NÃO DEFINIDO" with no
  // separator. So 5 gives "5NÃO DEFINIDO" and -3 gives "-3NÃO DEFINIDO".
  EXPECT_EQ(RestricaoVeiculoDescricao(5), "5NÃO DEFINIDO");
  EXPECT_EQ(EspecieVeiculoDescricao(7), "07-COLEÇÃO");
  EXPECT_EQ(EspecieVeiculoDescricao(8), "NÃO DEFINIDA");
  EXPECT_EQ(TipoVeiculoDescricao(1), "01-BICICLETA");
  EXPECT_EQ(TipoVeiculoDescricao(26), "26-MOTOR-CASA");
  EXPECT_EQ(TipoVeiculoDescricao(0), "0NÃO DEFINIDO");
  EXPECT_EQ(TipoVeiculoDescricao(-3), "-3NÃO DEFINIDO");
  EXPECT_EQ(CorDENATRANDescricao("02"), "02-AZUL");
  EXPECT_EQ(CorDENATRANDescricao("16"), "16-FANTASIA");
  // Text-taking descriptions return "NÃO DEFINIDA" alone for an out-of-range, non-numeric or empty
  // code.
  EXPECT_EQ(CorDENATRANDescricao("17"), "NÃO DEFINIDA");
  EXPECT_EQ(CorDENATRANDescricao("AZ"), "NÃO DEFINIDA");
  EXPECT_EQ(CorDENATRANDescricao(""), "NÃO DEFINIDA");
  EXPECT_EQ(CombustivelDescricao("18"), "18-GASOLINA/ELÉTRICO");
  // "1" is read as fuel 1 and shown with two digits. "1x" and a 20-digit number, beyond any 64-bit
  // integer, both give "NÃO DEFINIDO".
  EXPECT_EQ(CombustivelDescricao("1"), "01-ÁLCOOL");
  EXPECT_EQ(CombustivelDescricao("1x"), "NÃO DEFINIDO");
  EXPECT_EQ(CombustivelDescricao("99999999999999999999"), "NÃO DEFINIDO");
}

TEST(ModeloVersaoTest, PrefixAndVersionNumbers) {
  EXPECT_EQ(ModeloDFToPrefix(moNFCe), "NFCe");
  EXPECT_EQ(ModeloDFToPrefix(moNFe), "NFe");
  EXPECT_EQ(EnumToCode(moNFe), "55");
  EXPECT_EQ(EnumToCode(moNFCe), "65");

  EXPECT_DOUBLE_EQ(VersaoDFToNumber(ve200), 2.00);
  EXPECT_DOUBLE_EQ(VersaoDFToNumber(ve310), 3.10);
  EXPECT_DOUBLE_EQ(VersaoDFToNumber(ve400), 4.00);
  // A version outside the enumeration gives 0 here and an empty schema package below.
  EXPECT_DOUBLE_EQ(VersaoDFToNumber(static_cast<TVersaoDF>(7)), 0);
  struct Case {
    double number;
    TVersaoDF versao;
  };
  // The number selects a version by range. Below 3.00 gives ve200 (0 included), [3.00, 3.10) gives
  // ve300, [3.10, 4) gives ve310, and 4 or more gives ve400. For example, 3.09 gives ve300 and 10
  // gives ve400, with ok true for each.
  for (const Case& c : {Case{0, ve200}, Case{2.99, ve200}, Case{3.00, ve300}, Case{3.09, ve300},
                        Case{3.10, ve310}, Case{3.99, ve310}, Case{4, ve400}, Case{4.01, ve400},
                        Case{10, ve400}}) {
    bool ok = false;
    EXPECT_EQ(NumberToVersaoDF(c.number, ok), c.versao) << c.number;
    EXPECT_TRUE(ok);
  }
  // Each version's own number maps back to it, so the range bounds sit on those numbers.
  for (const TVersaoDF v : {ve200, ve300, ve310, ve400}) {
    bool ok = false;
    EXPECT_EQ(NumberToVersaoDF(VersaoDFToNumber(v), ok), v);
  }
  EXPECT_EQ(VersaoDFToPacoteSchemas(ve400), "PL_010_V1.30");
  EXPECT_EQ(VersaoDFToPacoteSchemas(ve310), "PL_008i2");
  EXPECT_EQ(VersaoDFToPacoteSchemas(ve200), "PL_008i2");
  EXPECT_EQ(VersaoDFToPacoteSchemas(static_cast<TVersaoDF>(7)), "");
  bool ok = true;
  // NaN fails every range comparison, so it gives ve200 with ok false.
  EXPECT_EQ(NumberToVersaoDF(std::numeric_limits<double>::quiet_NaN(), ok), ve200);
  EXPECT_FALSE(ok);
}

// Names are not unique. LayNFeCCe writes "RecepcaoEvento", but reading that name gives
// LayNFeEventoAN. The lookup ignores case, and an unknown name falls back to LayNfeRecepcao.
TEST(LayOutTest, ServiceNamesAndSchemas) {
  EXPECT_EQ(LayOutToServiceName(LayNfeConsulta), "NfeConsultaProtocolo");
  EXPECT_EQ(LayOutToServiceName(LayNFeCCe), "RecepcaoEvento");
  EXPECT_EQ(LayOutToServiceName(LayNFCeEPEC), "EventoEPEC");
  // ok is reused across calls. The last check expects false, which shows the lookup writes the
  // flag on failure too.
  bool ok = false;
  EXPECT_EQ(ServiceNameToLayOut("RecepcaoEvento", ok), LayNFeEventoAN);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ServiceNameToLayOut("nfeautorizacao", ok), LayNfeAutorizacao);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ServiceNameToLayOut("NfeAutorizacao4", ok), LayNfeRecepcao);
  EXPECT_FALSE(ok);

  EXPECT_EQ(LayOutToSchema(LayNfeAutorizacao), schNfe);
  EXPECT_EQ(LayOutToSchema(LayNfeRetRecepcao), schconsReciNFe);
  EXPECT_EQ(LayOutToSchema(LayNFeEvento), schenvEvento);
  EXPECT_EQ(LayOutToSchema(LayNFCeEPEC), scheventoEPEC);
}

TEST(SchemaNameTest, NamesAndLookup) {
  EXPECT_EQ(SchemaToName(schNfe), "Nfe");
  EXPECT_EQ(SchemaToName(schconsReciNFe), "consReciNFe");
  EXPECT_EQ(SchemaToName(scheventoEPEC), "eventoEPEC");
  // Every name maps back to its schema.
  for (int s = schErro; s <= scheventoEPEC; ++s) {
    const auto schema = static_cast<TSchemaNFe>(s);
    EXPECT_EQ(NameToSchema(SchemaToName(schema)), schema) << s;
  }
  // A directory path, a "_v3.10" suffix, an ".xsd" extension, a "sch" prefix and a difference in
  // letter case each still match. A name that is no schema, or an empty one, gives nullopt.
  EXPECT_EQ(NameToSchema("nfe_v3.10.xsd"), schNfe);
  EXPECT_EQ(NameToSchema("consReciNFe_v3.10"), schconsReciNFe);
  EXPECT_EQ(NameToSchema("schConsStatServ"), schconsStatServ);
  EXPECT_EQ(NameToSchema("envEvento.xsd"), schenvEvento);
  EXPECT_EQ(NameToSchema("/opt/PL_008i2/retEnviNFe_v3.10.xsd"), schretEnviNFe);
  EXPECT_EQ(NameToSchema("leiauteNFe_v3.10.xsd"), std::nullopt);
  EXPECT_EQ(NameToSchema(""), std::nullopt);
}

TEST(TpEventoTest, ShortNames) {
  EXPECT_EQ(TpEventoToShortName(teCCe), "CCe");
  EXPECT_EQ(TpEventoToShortName(teManifDestOperNaoRealizada), "NaoRealizada");
  EXPECT_EQ(TpEventoToShortName(teEPECNFe), "EPEC");
  EXPECT_EQ(TpEventoToShortName(teGTV), "GTV");
  // Every integer from teCCe to teGTV must have a non-empty short name.
  for (int e = teCCe; e <= teGTV; ++e) {
    EXPECT_FALSE(TpEventoToShortName(static_cast<TTpEvento>(e)).empty()) << e;
  }
}

}  // namespace
}  // namespace orvik
