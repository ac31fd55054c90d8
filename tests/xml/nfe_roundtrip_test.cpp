// Round trip of the representative documents: each is written by TNFeW, checked
// against the official 3.10 schema (layout 3.10 ones), read back by TNFeR into a fresh
// model and written again, which must give the identical text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/conversao.h"
#include "model/nfe.h"
#include "nfe_fixtures.h"
#include "nfe_fixtures_itens.h"
#include "ida_e_volta.h"
#include "schema_xsd.h"
#include "xml/documento_xml.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::NFeBuilder;

using test::Gerar;
using test::Juntar;

struct Caso {
  std::string nome;
  std::function<void(NFeBuilder&)> montar;
  std::string schema;  // wrapper schema of layout 3.10, empty for 2.00 / 3.00
};

// Lets gtest print a failing parameter by its case name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

using Item = void (*)(TDetCollectionItem&);

// Builds the recipe shared by most single-item 3.10 cases: one item worth 100.0, passed to the
// given adjustment function. The function pointer is captured by value, so the returned lambda
// does not depend on the caller's scope.
std::function<void(NFeBuilder&)> NFe310ComItem(Item ajuste) {
  return [ajuste](NFeBuilder& b) { b.NFe310().ComItem(Currency(100.0), ajuste); };
}

std::vector<Caso> Casos() {
  // Most 3.10 cases validate against this one file; the nfeProc case names its own schema.
  const std::string nfe = "nfe_v3.10.xsd";
  std::vector<Caso> casos;
  for (TCSTIcms cst : test::CSTsLayout310()) {
    // CSTs cstPart10 and cstPart90 get the "Part" group and cstRep41 gets "ST". gtest needs each
    // parameter name to be unique, and this prefix sets these variants apart in the generated
    // name.
    const std::string grupo = cst == cstPart10 || cst == cstPart90 ? "Part" : cst == cstRep41 ? "ST" : "";
    casos.push_back({"NFe310_ICMS" + grupo + "_CST" + EnumToCode(cst),
                     [cst](NFeBuilder& b) {
                       b.NFe310().ComItem(Currency(100.0), [cst](TDetCollectionItem& d) { test::ComICMS(d, cst); });
                     },
                     nfe});
  }
  // Every CSOSN gets a case in which the emitter's CRT is set to crtSimplesNacional before the
  // item is given that CSOSN.
  for (TCSOSNIcms csosn : test::CSOSNs()) {
    casos.push_back({"NFe310_SimplesNacional_CSOSN" + EnumToCode(csosn),
                     [csosn](NFeBuilder& b) {
                       b.NFe310()
                           .Com([](TNFe& n) { n.Emit.CRT = crtSimplesNacional; })
                           .ComItem(Currency(100.0), [csosn](TDetCollectionItem& d) { test::ComCSOSN(d, csosn); });
                     },
                     nfe});
  }
  // The fixed cases are appended after the generated CST and CSOSN ones, so they come last in the
  // instantiation order.
  const std::vector<Caso> outros = {
      {"NFCe310_Anonimo", [](NFeBuilder& b) { b.NFCe310().ComItem().ComItem(Currency(2.5)); }, nfe},
      {"NFCe310_CPF", [](NFeBuilder& b) { b.NFCe310().ComCPF().ComItem(); }, nfe},
      {"NFCe310_Homologacao_Cartao_QRCode",
       [](NFeBuilder& b) {
         b.NFCe310().Homologacao().ComItem().ComItem(Currency(7.3)).ComPagamentoCartao().Com([](TNFe& n) {
           // The dhEmi, digVal and cHashQRCode parameters are filled with runs of 50, 56 and 40
           // repeated characters. Since the qrCode is compared after the round trip, this long
           // string, with its query separators, must come back unchanged.
           n.infNFeSupl.qrCode =
               "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx?"
               "chNFe=35160511222333000181650010000000011000000017&nVersao=100&tpAmb=2&dhEmi=" +
               std::string(50, 'a') + "&vNF=107.30&vICMS=19.31&digVal=" + std::string(56, 'b') +
               "&cIdToken=000001&cHashQRCode=" + std::string(40, 'C');
         });
       },
       nfe},
      {"NFe200", [](NFeBuilder& b) { b.NFe200().ComItem().ComItem(Currency(12.34)); }, ""},
      {"NFe200_Completa",
       [](NFeBuilder& b) {
         // Chains every optional group the builder offers for layout 2.00, so the older writer and
         // reader paths are exercised together.
         b.NFe200().ComReferencias().ComItem().ComTransporte().ComCobranca().ComInfAdic().ComExportaCompraCana();
       },
       ""},
      {"NFe300", [](NFeBuilder& b) { b.NFe300().ComItem(); }, ""},
      {"NFe300_Completa",
       [](NFeBuilder& b) {
         b.NFe300()
             .ComReferencias()
             .ComItem(Currency(100.0), test::ComImportacao)
             .ComItem(Currency(50.0), test::ComMedicamentos)
             .ComTransporte()
             .ComCobranca()
             .ComInfAdic();
       },
       ""},
      {"NFe310_Importacao", NFe310ComItem(test::ComImportacao), nfe},
      {"NFe310_Exportacao",
       [](NFeBuilder& b) { b.NFe310().ComItem(Currency(100.0), test::ComExportacao).ComExportaCompraCana(); }, nfe},
      {"NFe310_Veiculo", NFe310ComItem(test::ComVeiculo), nfe},
      {"NFe310_Medicamentos", NFe310ComItem(test::ComMedicamentos), nfe},
      {"NFe310_Armas", NFe310ComItem(test::ComArmas), nfe},
      {"NFe310_Combustivel", NFe310ComItem(test::ComCombustivel), nfe},
      {"NFe310_ServicoISSQN", NFe310ComItem(test::ComServicoISSQN), nfe},
      {"NFe310_IPITributado", NFe310ComItem(test::ComIPITributado), nfe},
      {"NFe310_IPIPorUnidade", NFe310ComItem(test::ComIPIPorUnidade), nfe},
      {"NFe310_IPINaoTributado", NFe310ComItem(test::ComIPINaoTributado), nfe},
      {"NFe310_PISCOFINSAliquota", NFe310ComItem(test::ComPISCOFINSAliquota), nfe},
      {"NFe310_PISCOFINSQuantidade", NFe310ComItem(test::ComPISCOFINSQuantidade), nfe},
      {"NFe310_PISCOFINSST", NFe310ComItem(test::ComPISCOFINSST), nfe},
      {"NFe310_ICMSUFDest", NFe310ComItem(test::ComICMSUFDest), nfe},
      {"NFe310_Transporte", [](NFeBuilder& b) { b.NFe310().ComItem().ComTransporte(); }, nfe},
      {"NFe310_Cobranca", [](NFeBuilder& b) { b.NFe310().ComItem().ComCobranca(); }, nfe},
      {"NFe310_InfAdic", [](NFeBuilder& b) { b.NFe310().ComItem().ComInfAdic(); }, nfe},
      {"NFe310_Referencias", [](NFeBuilder& b) { b.NFe310().ComReferencias().ComItem(); }, nfe},
      {"NFe310_Homologacao_VariosItens",
       [](NFeBuilder& b) {
         // The three item values run from 0.01 to 123456.78, so currency formatting is exercised
         // at both a two-decimal minimum and a six-digit integer part.
         b.NFe310().Homologacao().ComItem().ComItem(Currency(0.01)).ComItem(Currency(123456.78),
                                                                                test::ComVeiculo);
       },
       nfe},
      {"NFe310_nfeProc",
       [](NFeBuilder& b) {
         // Fills the authorization protocol and signature blocks, so this is the case where the
         // nProt and DigestValue checks in the test compare non-empty values.
         b.NFe310().ComItem().Com([](TNFe& n) {
           n.procNFe.tpAmb = taProducao;
           n.procNFe.verAplic = "SP_NFE_PL_008i2";
           n.procNFe.chNFe = "35160511222333000181550010000000011000000017";
           n.procNFe.dhRecbto = DateTime::Encode(2016, 5, 10, 14, 31, 5);
           n.procNFe.nProt = "135160000123456";
           n.procNFe.digVal = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
           n.procNFe.cStat = 100;
           n.procNFe.xMotivo = "Autorizado o uso da NF-e";
           n.signature.DigestValue = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
           n.signature.SignatureValue = "c2lnbmF0dXJlIHZhbHVlIG9mIHRoZSBkb2N1bWVudA==";
           n.signature.X509Certificate = "MIIBszCCAVmgAwIBAgIUY2VydGlmaWNhdGU=";
         });
       },
       "procNFe_v3.10.xsd"},
  };
  // Copies the fixed cases onto the end of the generated list.
  casos.insert(casos.end(), outros.begin(), outros.end());
  return casos;
}

// Has no state of its own; each Caso drives one independent test instance.
class NFeRoundTripTest : public ::testing::TestWithParam<Caso> {};

TEST_P(NFeRoundTripTest, ValidatesReadsBackAndWritesTheSameText) {
  const Caso& caso = GetParam();
  // The read-back goes into a separate, default-built model, so any field the reader misses stays
  // at its default and shows up as a difference.
  TNFe original, lida;
  NFeBuilder b(original);
  // The case's recipe fills the original model through the builder.
  caso.montar(b);
  // The schema path is the case's file name under EMISSOR_SCHEMA_DIR. An empty schema name yields
  // an empty path rather than a bare directory, which matches the header's statement that only
  // layout 3.10 documents are schema-checked.
  test::IdaEVolta(original, caso.schema.empty() ? "" : std::string(EMISSOR_SCHEMA_DIR) + "/" + caso.schema, lida);
  // In this file these three fields are set only by the QRCode and nfeProc cases. In the other
  // cases both sides hold the same default value.
  EXPECT_EQ(lida.procNFe.nProt, original.procNFe.nProt);
  EXPECT_EQ(lida.infNFeSupl.qrCode, original.infNFeSupl.qrCode);
  EXPECT_EQ(lida.signature.DigestValue, original.signature.DigestValue);
}

// Casos() is evaluated once when the suite is registered. Each instance is named after its case's
// nome.
INSTANTIATE_TEST_SUITE_P(Fixtures, NFeRoundTripTest, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) { return info.param.nome; });

}  // namespace
}  // namespace orvik
