// Builder of unsigned NF-e 3.10 documents (NFC-e, model 65) from structured data,
// for the security tests and the benchmark: MakeNFCe().WithItems(10).Xml().
#pragma once

#include <string>
#include <vector>

namespace orvik::test {

struct TItemTeste {
  std::string cProd, xProd, NCM = "22030000", CFOP = "5102", uCom = "UN";
  long quantidadeMilesimos = 1000;  // qCom in thousandths
  long valorUnitCentavos = 1000;     // vUnCom in cents
};

class NFCeBuilder {
 public:
  NFCeBuilder& WithCNPJ(std::string cnpj) { cnpj_ = std::move(cnpj); return *this; }
  NFCeBuilder& WithNumero(int nNF) { nNF_ = nNF; return *this; }
  NFCeBuilder& WithXProd(std::string prefix) { xProdPrefix_ = std::move(prefix); return *this; }
  NFCeBuilder& WithItems(int count);
  NFCeBuilder& WithItem(TItemTeste item) { items_.push_back(std::move(item)); return *this; }
  NFCeBuilder& WithDeclaration(bool on) { declaration_ = on; return *this; }

  std::string AccessKey() const;  // 44 digits with the modulus-11 check digit
  std::string Xml() const;        // <NFe> with infNFe Id "NFe" + key, unsigned

 private:
  std::string cnpj_ = "11222333000181";
  int nNF_ = 1;
  std::string xProdPrefix_ = "PRODUTO";
  std::vector<TItemTeste> items_;
  bool declaration_ = true;
};

inline NFCeBuilder MakeNFCe() { return NFCeBuilder(); }

}  // namespace orvik::test
