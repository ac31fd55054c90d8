// Writes unsigned NFC-e 3.10 documents from structured test data, with the
// totals computed from the items. Used by the security tests and the benchmark.
#include "nfe_builder.h"

#include <cstdio>

namespace orvik::test {

namespace {

// Splits a fixed-point integer at the given number of decimals and zero-pads the fraction:
// Decimal(1647, 2) gives "16.47" and Decimal(5, 2) gives "0.05".
std::string Decimal(long value, int decimals) {
  long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%ld.%0*ld", value / scale, decimals, value % scale);
  return buffer;
}

// The value goes in verbatim, so nested Tag results compose; any < or & in it is not escaped.
std::string Tag(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

}  // namespace

// Appends after any items already held. Item i has i units (1000·i thousandths) at 150·i + 99
// cents, so item 3 is 3 units at 5.49.
NFCeBuilder& NFCeBuilder::WithItems(int count) {
  for (int i = 1; i <= count; ++i) {
    TItemTeste item;
    item.cProd = std::to_string(i);
    item.xProd = xProdPrefix_ + " " + std::to_string(i);
    item.quantidadeMilesimos = 1000L * i;
    item.valorUnitCentavos = 150L * i + 99;
    items_.push_back(item);
  }
  return *this;
}

// Concatenates the codes also written in ide (cUF 35, mod 65, serie 001, nNF in 9 digits, tpEmis
// 1, cNF 12345678) with "1605" and the CNPJ. That gives 43 digits for a 14-character CNPJ, and
// then the check digit is appended.
std::string NFCeBuilder::AccessKey() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%s%s%s%03d%09d%d%08d", "35", "1605", cnpj_.c_str(),
                "65", 1, nNF_, 1, 12345678);
  std::string key = buffer;
  // Modulus 11 with weights 2 to 9 cycling from the rightmost digit. A remainder of 0 or 1 gives
  // 0, otherwise 11 minus it; for example, remainder 6 gives 5.
  int sum = 0, weight = 2;
  for (int i = static_cast<int>(key.size()) - 1; i >= 0; --i) {
    sum += (key[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  return key + std::to_string(rest < 2 ? 0 : 11 - rest);
}

std::string NFCeBuilder::Xml() const {
  const std::string key = AccessKey();
  std::string ide;
  ide += Tag("cUF", "35") + Tag("cNF", "12345678") + Tag("natOp", "VENDA AO CONSUMIDOR");
  ide += Tag("indPag", "0") + Tag("mod", "65") + Tag("serie", "1") + Tag("nNF", std::to_string(nNF_));
  ide += Tag("dhEmi", "2016-05-10T10:00:00-03:00") + Tag("tpNF", "1") + Tag("idDest", "1");
  ide += Tag("cMunFG", "3550308") + Tag("tpImp", "4") + Tag("tpEmis", "1");
  // The 44th character is the check digit, so cDV matches the key in the Id.
  ide += Tag("cDV", key.substr(43)) + Tag("tpAmb", "2") + Tag("finNFe", "1") + Tag("indFinal", "1");
  ide += Tag("indPres", "1") + Tag("procEmi", "0") + Tag("verProc", "1.0");

  std::string ender = Tag("xLgr", "RUA DAS FLORES") + Tag("nro", "100") + Tag("xBairro", "CENTRO");
  ender += Tag("cMun", "3550308") + Tag("xMun", "SAO PAULO") + Tag("UF", "SP");
  ender += Tag("CEP", "01001000") + Tag("cPais", "1058") + Tag("xPais", "BRASIL");
  const std::string emit = Tag("CNPJ", cnpj_) + Tag("xNome", "EMPRESA TESTE LTDA") +
                           Tag("enderEmit", ender) + Tag("IE", "111111111111") + Tag("CRT", "1");

  std::string dets;
  long total = 0;
  int n = 0;
  for (const auto& item : items_) {
    // Rounds half up to cents: 3000 thousandths × 549 cents = 1647000, plus 500, divided by 1000
    // gives 1647. Summing these rounded values keeps vProd, vNF and vPag equal to the items' sum.
    const long vProd = (item.quantidadeMilesimos * item.valorUnitCentavos + 500) / 1000;
    total += vProd;
    std::string prod = Tag("cProd", item.cProd) + "<cEAN></cEAN>" + Tag("xProd", item.xProd);
    prod += Tag("NCM", item.NCM) + Tag("CFOP", item.CFOP) + Tag("uCom", item.uCom);
    prod += Tag("qCom", Decimal(item.quantidadeMilesimos * 10, 4));
    prod += Tag("vUnCom", Decimal(item.valorUnitCentavos, 2)) + Tag("vProd", Decimal(vProd, 2));
    prod += "<cEANTrib></cEANTrib>" + Tag("uTrib", item.uCom);
    prod += Tag("qTrib", Decimal(item.quantidadeMilesimos * 10, 4));
    prod += Tag("vUnTrib", Decimal(item.valorUnitCentavos, 2)) + Tag("indTot", "1");
    const std::string imposto =
        Tag("ICMS", Tag("ICMSSN102", Tag("orig", "0") + Tag("CSOSN", "102"))) +
        Tag("PIS", Tag("PISNT", Tag("CST", "07"))) +
        Tag("COFINS", Tag("COFINSNT", Tag("CST", "07")));
    // nItem counts from 1 in the order the items were added.
    dets += "<det nItem=\"" + std::to_string(++n) + "\">" + Tag("prod", prod) +
            Tag("imposto", imposto) + "</det>";
  }

  const std::string zero = "0.00";
  std::string tot = Tag("vBC", zero) + Tag("vICMS", zero) + Tag("vICMSDeson", zero);
  tot += Tag("vBCST", zero) + Tag("vST", zero) + Tag("vProd", Decimal(total, 2));
  tot += Tag("vFrete", zero) + Tag("vSeg", zero) + Tag("vDesc", zero) + Tag("vII", zero);
  tot += Tag("vIPI", zero) + Tag("vPIS", zero) + Tag("vCOFINS", zero) + Tag("vOutro", zero);
  tot += Tag("vNF", Decimal(total, 2));

  // Without the declaration the output starts directly at <NFe>.
  std::string xml = declaration_ ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
  xml += "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">";
  // The signature's Reference points at this Id.
  xml += "<infNFe versao=\"3.10\" Id=\"NFe" + key + "\">";
  xml += Tag("ide", ide) + Tag("emit", emit) + dets + Tag("total", Tag("ICMSTot", tot));
  xml += Tag("transp", Tag("modFrete", "9"));
  xml += Tag("pag", Tag("tPag", "01") + Tag("vPag", Decimal(total, 2)));
  xml += Tag("infAdic", Tag("infCpl", "Documento emitido em ambiente de homologação"));
  xml += "</infNFe></NFe>";
  return xml;
}

}  // namespace orvik::test
