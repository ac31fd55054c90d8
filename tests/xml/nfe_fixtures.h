// Builders of NF-e / NFC-e documents with valid data for the writer and reader tests:
// NFeBuilder(nfe).NFe310().ComItem().ComTransporte() ... Item builders of every tax
// group live in nfe_fixtures_itens.h; a test may also fill nfe.Det.Add() directly.
#pragma once

#include <functional>

#include "model/currency.h"
#include "model/nfe.h"

namespace orvik::test {

// Data used by the builders (valid check digits).
inline constexpr const char* kCNPJEmitente = "11222333000181";  // São Paulo, IE 110042490114
inline constexpr const char* kCNPJDestinatario = "11444777000161";  // Rio de Janeiro, IE 81234507
inline constexpr const char* kCNPJTransportadora = "61186680000174";  // Curitiba, IE 1012345689
inline constexpr const char* kCPFConsumidor = "11144477735";
inline constexpr int kMunSaoPaulo = 3550308;
inline constexpr int kMunRio = 3304557;
inline constexpr int kMunCuritiba = 4106902;

// Fills an item with a taxed product: ICMS CST 00 at 18 %, PIS 01 at 1.65 %,
// COFINS 01 at 7.6 %, no IPI; quantity 1, unit price = vProd.
void PreencherItemSimples(TDetCollectionItem& det, int nItem, Currency vProd);

// Adds the item's values to the document totals (and to the first payment).
void SomarAosTotais(TNFe& nfe, const TDetCollectionItem& det);

class NFeBuilder {
 public:
  explicit NFeBuilder(TNFe& nfe) : nfe_(nfe) {}

  // Base documents: identification, emitter (São Paulo, regular regime) and,
  // for the NF-e, a company recipient in Rio de Janeiro. Production environment.
  NFeBuilder& NFe310();
  NFeBuilder& NFe300();
  NFeBuilder& NFe200();
  // NFC-e 3.10 to an anonymous consumer, paid in cash when items are added.
  NFeBuilder& NFCe310();
  // Layout 4.00: the NF-e paid by one bank slip on credit (detPag), the NFC-e as NFCe310.
  NFeBuilder& NFe400();
  NFeBuilder& NFCe400();
  // The NFC-e consumer identified by CPF only (no name, no address).
  NFeBuilder& ComCPF();
  NFeBuilder& Homologacao();

  // A simple taxed item (PreencherItemSimples) of value vProd, totals updated;
  // ajuste may change it before the totals are added.
  NFeBuilder& ComItem(Currency vProd = Currency(100.0),
                      const std::function<void(TDetCollectionItem&)>& ajuste = {});
  // Carrier, vehicle, two trailers, two volumes with seals.
  NFeBuilder& ComTransporte();
  // Invoice with three instalments.
  NFeBuilder& ComCobranca();
  // NFC-e: replaces the payments by a credit card (integrated, with acquirer) and cash.
  NFeBuilder& ComPagamentoCartao();
  // infAdFisco, infCpl, obsCont, obsFisco and procRef.
  NFeBuilder& ComInfAdic();
  NFeBuilder& ComExportaCompraCana();
  // References to an NF-e, a paper invoice, a rural producer invoice, a CT-e and a coupon.
  NFeBuilder& ComReferencias();
  // Any other change.
  NFeBuilder& Com(const std::function<void(TNFe&)>& ajuste);

  TNFe& NFe() { return nfe_; }

 private:
  void Base(double versao, int modelo);

  TNFe& nfe_;
};

}  // namespace orvik::test
