// Item builders for the NF-e writer tests: modifiers of an item filled by
// PreencherItemSimples (nfe_fixtures.h) that set the product's special groups and each tax
// group with valid layout 3.10 data. Used by the item writer tests and the schema tests;
// each fits NFeBuilder::ComItem as its adjustment.
#pragma once

#include <string>
#include <vector>

#include "model/enums.h"
#include "model/nfe.h"

namespace orvik::test {

// ICMS of the regular regime (Emit.CRT crtRegimeNormal). cstPart10 and cstPart90 set CST 10
// or 90 with UFST and pBCOp, cstRep41 sets CST 41 with the retained values: the writer picks
// the special group from them, as it does for a filled model. cst20 and cst40 carry a relief
// (vICMSDeson) as well. cst80 and cst81 have no group in layout 3.10.
void ComICMS(TDetCollectionItem& det, TCSTIcms cst);
// ICMS of Simples Nacional (Emit.CRT crtSimplesNacional).
void ComCSOSN(TDetCollectionItem& det, TCSOSNIcms csosn);

// Every CST case of the regular regime valid in layout 3.10, special groups included.
const std::vector<TCSTIcms>& CSTsLayout310();
// Every CSOSN of Simples Nacional.
const std::vector<TCSOSNIcms>& CSOSNs();

// Import: origin foreign, CFOP 3102, one maritime DI with two additions, II values.
void ComImportacao(TDetCollectionItem& det);
// Export: CFOP 7101, one detExport with a drawback and an indirect export, one with only a drawback.
void ComExportacao(TDetCollectionItem& det);
// New vehicle.
void ComVeiculo(TDetCollectionItem& det);
// Two medicine batches.
void ComMedicamentos(TDetCollectionItem& det);
// Two weapons.
void ComArmas(TDetCollectionItem& det);
// Fuel with CIDE and pump readings.
void ComCombustivel(TDetCollectionItem& det);
// Service item: ISSQN of the service "01.01" (the 3.10 form; earlier layouts take "0101")
// in Sao Paulo, no ICMS; cSitTrib set, so it is a service item in every version.
void ComServicoISSQN(TDetCollectionItem& det);
// IPI taxed by rate (CST 50, 10 percent), taxed by unit (CST 99), not taxed (CST 53, empty cEnq).
void ComIPITributado(TDetCollectionItem& det);
void ComIPIPorUnidade(TDetCollectionItem& det);
void ComIPINaoTributado(TDetCollectionItem& det);
// PIS and COFINS CST 01 by rate, CST 03 by quantity, and PIS-ST / COFINS-ST by rate.
void ComPISCOFINSAliquota(TDetCollectionItem& det);
void ComPISCOFINSQuantidade(TDetCollectionItem& det);
void ComPISCOFINSST(TDetCollectionItem& det);
// Interstate ICMS share to a final consumer (ICMSUFDest), 12 percent interstate rate.
void ComICMSUFDest(TDetCollectionItem& det);

// Layout 4.00. ComICMS400 is ComICMS plus the 4.00 values of the group: FCP, FCP by ST,
// FCP previously retained, deferred FCP, effective tax, relief of the ST, reduction benefit;
// it also fills the 4.00 groups cstPart20 (CST 20 with partition), cstRep60 (CST 60 passed
// on) and the single-phase fuel CSTs 02, 15, 53 and 61.
void ComICMS400(TDetCollectionItem& det, TCSTIcms cst);
const std::vector<TCSTIcms>& CSTsLayout400();
// ComCSOSN plus FCP by ST (201, 202, 203, 900), retained FCP and effective tax (500).
void ComCSOSN400(TDetCollectionItem& det, TCSOSNIcms csosn);
// One medicine with its ANVISA code (or exempt, with the reason) and two batches in rastro.
void ComMedicamento400(TDetCollectionItem& det);
void ComMedicamentoIsento400(TDetCollectionItem& det);
// Fuel with the ANP description, gas shares, CIDE, pump readings, biodiesel and two origins.
void ComCombustivel400(TDetCollectionItem& det);
// The product fields and groups of 4.00: cBarra, relevant scale, manufacturer, benefit code,
// presumed credits, used movable good, authority's product, packaging, item observations.
void ComProduto400(TDetCollectionItem& det);

// Valid identifiers for the year of the machine's date (their checks read a two-digit year).
std::string NumeroDIValido();
std::string DrawbackValido();
std::string NumeroREValido();
std::string ChaveNFeValida();

}  // namespace orvik::test
