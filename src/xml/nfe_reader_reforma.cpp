// Reader of the tax-reform groups of layout 4.00: fills the model's IBS/CBS, selective tax,
// totals, note kinds, government purchase and prepayment references from the parsed
// element that holds them. Called by TNFeR (nfe_reader.cpp) for documents of version 4.00.
#include <string>
#include <string_view>

#include "model/conversao.h"
#include "xml/arvore_xml.h"
#include "xml/nfe_reforma_xml.h"

namespace orvik {
namespace {

// The reads of one group: a field is the first element of that name anywhere inside, so a
// group whose children repeat a name is read through Filho.
class Grupo {
 public:
  // Implicit on purpose, so that the TGrupoXml returned by TGrupoXml::Filho becomes a Grupo in the
  // `const Grupo x = g.Filho(...)` tests below without a cast. The group is held by value in g_.
  Grupo(const TGrupoXml& g) : g_(g) {}  // NOLINT: the groups convert freely

  // Every optional model group below hangs on this test. Filho on an absent tag gives an empty
  // group, and a reader emplaces or assigns the model group only when Vazio is false, so a missing
  // element leaves the model's optional unset.
  bool Vazio() const { return g_.Vazio(); }
  // The item-th element tag inside this one; empty when there is none.
  Grupo Filho(std::string_view tag, int item = 1) const { return g_.Filho(tag, item); }

  bool Tem(std::string_view tag) const { return g_.Tem(tag); }
  std::string Str(std::string_view tag) const { return g_.Str(tag); }
  std::string Esp(std::string_view tag) const { return g_.Esp(tag); }
  int Int(std::string_view tag) const { return g_.Int(tag); }
  // Money amounts use tcDe2, two decimals. Aliquota uses the same call with tcDe4, so rates,
  // quantities and ad rem amounts keep four decimals.
  Currency Valor(std::string_view tag) const { return g_.Cur(tag, tcDe2); }
  // Rates and quantities: four decimals.
  Currency Aliquota(std::string_view tag) const { return g_.Cur(tag, tcDe4); }
  // Converts the element's text to the enum E through TGrupoXml::Cod. The codes each enum accepts
  // are decided there, not here.
  template <typename E>
  E Cod(std::string_view tag) const {
    return g_.Cod<E>(tag);
  }

 private:
  TGrupoXml g_;
};

// ---- Item: selective tax ---------------------------------------------------------------

TIS LerIS(const Grupo& g) {
  // Each field is read by name from the IS element. Because a field is the first match anywhere
  // inside, none of these names may repeat in a nested group of IS.
  TIS is;
  is.CSTIS = g.Esp("CSTIS");
  is.cClassTribIS = g.Esp("cClassTribIS");
  // Calculo records whether a base was given at all, so a tax stated only by value can be told
  // from one computed from vBCIS. vBCIS itself is read either way.
  is.Calculo = g.Tem("vBCIS");
  is.vBCIS = g.Valor("vBCIS");
  is.pIS = g.Aliquota("pIS");
  // Unlike pIS and qTrib, pISEspec is assigned only when present. Without it the model keeps its
  // own default rather than whatever an absent element reads as.
  if (g.Tem("pISEspec")) is.pISEspec = g.Aliquota("pISEspec");
  is.uTrib = g.Str("uTrib");
  is.qTrib = g.Aliquota("qTrib");
  is.vIS = g.Valor("vIS");
  return is;
}

// ---- Item: IBS and CBS ------------------------------------------------------------------

// gDif, gDevTrib and gRed of gIBSUF, gIBSMun or gCBS.
template <class Tributo>
void LerAjustes(const Grupo& g, Tributo& t) {
  // Shared by the three tax groups, whose model types all carry optional gDif, gDevTrib and gRed.
  // Each is emplaced only when its element exists, so a gCBS without gRed leaves t.gRed empty.
  if (const Grupo dif = g.Filho("gDif"); !dif.Vazio()) {
    TgDif& d = t.gDif.emplace();
    d.pDif = dif.Aliquota("pDif");
    d.vDif = dif.Valor("vDif");
  }
  // gDevTrib holds a single amount, so emplace and assignment are done in one statement.
  if (const Grupo dev = g.Filho("gDevTrib"); !dev.Vazio()) t.gDevTrib.emplace().vDevTrib = dev.Valor("vDevTrib");
  if (const Grupo red = g.Filho("gRed"); !red.Vazio()) {
    TgRed& r = t.gRed.emplace();
    r.pRedAliq = red.Aliquota("pRedAliq");
    r.pAliqEfet = red.Aliquota("pAliqEfet");
  }
}

// gIBSUF, gIBSMun and gCBS are read without a Vazio test: they are plain members of TgIBSCBS, not
// optionals, so their fields are assigned from whatever Filho returns. In each, the rate comes
// first, then the adjustments, then the value.
TgIBSCBS LerIBSCBSCompleto(const Grupo& g) {
  TgIBSCBS t;
  t.vBC = g.Valor("vBC");
  const Grupo uf = g.Filho("gIBSUF");
  t.gIBSUF.pIBSUF = uf.Aliquota("pIBSUF");
  LerAjustes(uf, t.gIBSUF);
  t.gIBSUF.vIBSUF = uf.Valor("vIBSUF");
  const Grupo mun = g.Filho("gIBSMun");
  t.gIBSMun.pIBSMun = mun.Aliquota("pIBSMun");
  LerAjustes(mun, t.gIBSMun);
  t.gIBSMun.vIBSMun = mun.Valor("vIBSMun");
  // vIBS is read from g, the gIBSCBS element itself, between the state and municipal groups. It is
  // the first vIBS found inside gIBSCBS.
  t.vIBS = g.Valor("vIBS");
  const Grupo cbs = g.Filho("gCBS");
  t.gCBS.pCBS = cbs.Aliquota("pCBS");
  LerAjustes(cbs, t.gCBS);
  t.gCBS.vCBS = cbs.Valor("vCBS");
  // gTribRegular and gTribCompraGov are optional and are emplaced only when present. Their rate
  // and value pairs are read for state, municipality and CBS in turn.
  if (const Grupo reg = g.Filho("gTribRegular"); !reg.Vazio()) {
    TgTribRegular& r = t.gTribRegular.emplace();
    r.CSTReg = reg.Esp("CSTReg");
    r.cClassTribReg = reg.Esp("cClassTribReg");
    r.pAliqEfetRegIBSUF = reg.Aliquota("pAliqEfetRegIBSUF");
    r.vTribRegIBSUF = reg.Valor("vTribRegIBSUF");
    r.pAliqEfetRegIBSMun = reg.Aliquota("pAliqEfetRegIBSMun");
    r.vTribRegIBSMun = reg.Valor("vTribRegIBSMun");
    r.pAliqEfetRegCBS = reg.Aliquota("pAliqEfetRegCBS");
    r.vTribRegCBS = reg.Valor("vTribRegCBS");
  }
  if (const Grupo gov = g.Filho("gTribCompraGov"); !gov.Vazio()) {
    TgTribCompraGov& c = t.gTribCompraGov.emplace();
    c.pAliqIBSUF = gov.Aliquota("pAliqIBSUF");
    c.vTribIBSUF = gov.Valor("vTribIBSUF");
    c.pAliqIBSMun = gov.Aliquota("pAliqIBSMun");
    c.vTribIBSMun = gov.Valor("vTribIBSMun");
    c.pAliqCBS = gov.Aliquota("pAliqCBS");
    c.vTribCBS = gov.Valor("vTribCBS");
  }
  return t;
}

// The four monophase subgroups are independent optionals; a document may carry any mix of them.
// The two per-item totals are always assigned, from g.
TgIBSCBSMono LerMono(const Grupo& g) {
  TgIBSCBSMono m;
  if (const Grupo p = g.Filho("gMonoPadrao"); !p.Vazio()) {
    TgMonoPadrao& x = m.gMonoPadrao.emplace();
    x.qBCMono = p.Aliquota("qBCMono");
    x.adRemIBS = p.Aliquota("adRemIBS");
    x.adRemCBS = p.Aliquota("adRemCBS");
    x.vIBSMono = p.Valor("vIBSMono");
    x.vCBSMono = p.Valor("vCBSMono");
  }
  if (const Grupo r = g.Filho("gMonoReten"); !r.Vazio()) {
    TgMonoReten& x = m.gMonoReten.emplace();
    x.qBCMonoReten = r.Aliquota("qBCMonoReten");
    x.adRemIBSReten = r.Aliquota("adRemIBSReten");
    x.vIBSMonoReten = r.Valor("vIBSMonoReten");
    x.adRemCBSReten = r.Aliquota("adRemCBSReten");
    x.vCBSMonoReten = r.Valor("vCBSMonoReten");
  }
  if (const Grupo r = g.Filho("gMonoRet"); !r.Vazio()) {
    TgMonoRet& x = m.gMonoRet.emplace();
    x.qBCMonoRet = r.Aliquota("qBCMonoRet");
    x.adRemIBSRet = r.Aliquota("adRemIBSRet");
    x.vIBSMonoRet = r.Valor("vIBSMonoRet");
    x.adRemCBSRet = r.Aliquota("adRemCBSRet");
    x.vCBSMonoRet = r.Valor("vCBSMonoRet");
  }
  if (const Grupo d = g.Filho("gMonoDif"); !d.Vazio()) {
    TgMonoDif& x = m.gMonoDif.emplace();
    x.pDifIBS = d.Aliquota("pDifIBS");
    x.vIBSMonoDif = d.Valor("vIBSMonoDif");
    x.pDifCBS = d.Aliquota("pDifCBS");
    x.vCBSMonoDif = d.Valor("vCBSMonoDif");
  }
  m.vTotIBSMonoItem = g.Valor("vTotIBSMonoItem");
  m.vTotCBSMonoItem = g.Valor("vTotCBSMonoItem");
  return m;
}

// Reads one presumed-credit block; it is used for both gIBSCredPres and gCBSCredPres, which have
// the same children.
TgCredPres LerCredPres(const Grupo& g) {
  TgCredPres c;
  c.pCredPres = g.Aliquota("pCredPres");
  c.CondicaoSuspensiva = g.Tem("vCredPresCondSus");
  // The amount comes from whichever element exists. For example,
  // <vCredPresCondSus>10.00</vCredPresCondSus> gives CondicaoSuspensiva true and vCredPres 10.00;
  // with only <vCredPres> the flag is false and that element is read.
  c.vCredPres = g.Valor(c.CondicaoSuspensiva ? "vCredPresCondSus" : "vCredPres");
  return c;
}

TIBSCBS LerIBSCBS(const Grupo& g) {
  TIBSCBS t;
  t.CST = g.Esp("CST");
  t.cClassTrib = g.Esp("cClassTrib");
  // Only the exact text "1" sets the flag. An absent element or any other text leaves indDoacao
  // false.
  t.indDoacao = g.Str("indDoacao") == "1";
  if (const Grupo x = g.Filho("gIBSCBS"); !x.Vazio()) t.gIBSCBS = LerIBSCBSCompleto(x);
  if (const Grupo x = g.Filho("gIBSCBSMono"); !x.Vazio()) t.gIBSCBSMono = LerMono(x);
  if (const Grupo x = g.Filho("gTransfCred"); !x.Vazio()) {
    TgTransfCred& c = t.gTransfCred.emplace();
    // vIBS and vCBS are taken from the gTransfCred element x, not from g. A search from g would
    // return the first vIBS inside gIBSCBS.
    c.vIBS = x.Valor("vIBS");
    c.vCBS = x.Valor("vCBS");
  }
  if (const Grupo x = g.Filho("gAjusteCompet"); !x.Vazio()) {
    TgAjusteCompet& a = t.gAjusteCompet.emplace();
    a.competApur = x.Str("competApur");
    a.vIBS = x.Valor("vIBS");
    a.vCBS = x.Valor("vCBS");
  }
  if (const Grupo x = g.Filho("gEstornoCred"); !x.Vazio()) {
    TgEstornoCred& e = t.gEstornoCred.emplace();
    e.vIBSEstCred = x.Valor("vIBSEstCred");
    e.vCBSEstCred = x.Valor("vCBSEstCred");
  }
  if (const Grupo x = g.Filho("gCredPresOper"); !x.Vazio()) {
    TgCredPresOper& c = t.gCredPresOper.emplace();
    c.vBCCredPres = x.Valor("vBCCredPres");
    c.cCredPres = x.Esp("cCredPres");
    // Each credit block is looked up inside gCredPresOper. Its pCredPres and vCredPres are then
    // read from the ibs or cbs subgroup, which keeps the two blocks from picking up each other's
    // values.
    if (const Grupo ibs = x.Filho("gIBSCredPres"); !ibs.Vazio()) c.gIBSCredPres = LerCredPres(ibs);
    if (const Grupo cbs = x.Filho("gCBSCredPres"); !cbs.Vazio()) c.gCBSCredPres = LerCredPres(cbs);
  }
  if (const Grupo x = g.Filho("gCredPresIBSZFM"); !x.Vazio()) {
    TgCredPresIBSZFM& z = t.gCredPresIBSZFM.emplace();
    z.competApur = x.Str("competApur");
    // The credit type code goes through the same enum conversion as the other Cod reads.
    z.tpCredPresIBSZFM = x.Cod<TTpCredPresIBSZFM>("tpCredPresIBSZFM");
    z.vCredPresIBSZFM = x.Valor("vCredPresIBSZFM");
  }
  return t;
}

// ---- Totals -------------------------------------------------------------------------------

TIBSCBSTot LerIBSCBSTot(const Grupo& g) {
  TIBSCBSTot t;
  t.vBCIBSCBS = g.Valor("vBCIBSCBS");
  if (const Grupo x = g.Filho("gIBS"); !x.Vazio()) {
    TgIBSTot& ibs = t.gIBS.emplace();
    // vDif and vDevTrib occur in both gIBSUF and gIBSMun. Each is read from its own subgroup,
    // because a search from x would return the gIBSUF values for both.
    const Grupo uf = x.Filho("gIBSUF");
    ibs.gIBSUF.vDif = uf.Valor("vDif");
    ibs.gIBSUF.vDevTrib = uf.Valor("vDevTrib");
    ibs.gIBSUF.vIBSUF = uf.Valor("vIBSUF");
    const Grupo mun = x.Filho("gIBSMun");
    ibs.gIBSMun.vDif = mun.Valor("vDif");
    ibs.gIBSMun.vDevTrib = mun.Valor("vDevTrib");
    ibs.gIBSMun.vIBSMun = mun.Valor("vIBSMun");
    ibs.vIBS = x.Valor("vIBS");
    ibs.vCredPres = x.Valor("vCredPres");
    ibs.vCredPresCondSus = x.Valor("vCredPresCondSus");
  }
  // The CBS totals have no nested state or municipal split, so they are read straight from gCBS.
  if (const Grupo x = g.Filho("gCBS"); !x.Vazio()) {
    TgCBSTot& cbs = t.gCBS.emplace();
    cbs.vDif = x.Valor("vDif");
    cbs.vDevTrib = x.Valor("vDevTrib");
    cbs.vCBS = x.Valor("vCBS");
    cbs.vCredPres = x.Valor("vCredPres");
    cbs.vCredPresCondSus = x.Valor("vCredPresCondSus");
  }
  if (const Grupo x = g.Filho("gMono"); !x.Vazio()) {
    TgMonoTot& m = t.gMono.emplace();
    m.vIBSMono = x.Valor("vIBSMono");
    m.vCBSMono = x.Valor("vCBSMono");
    m.vIBSMonoReten = x.Valor("vIBSMonoReten");
    m.vCBSMonoReten = x.Valor("vCBSMonoReten");
    m.vIBSMonoRet = x.Valor("vIBSMonoRet");
    m.vCBSMonoRet = x.Valor("vCBSMonoRet");
  }
  if (const Grupo x = g.Filho("gEstornoCred"); !x.Vazio()) {
    TgEstornoCredTot& e = t.gEstornoCred.emplace();
    e.vIBSEstCred = x.Valor("vIBSEstCred");
    e.vCBSEstCred = x.Valor("vCBSEstCred");
  }
  return t;
}

}  // namespace

void LerIdeReforma(const TGrupoXml& ide, TIde& destino) {
  const Grupo g(ide);
  // cMunFGIBS is read as an integer, and the debit and credit note kinds as enum codes. All three
  // are assigned whether or not their elements are present.
  destino.cMunFGIBS = g.Int("cMunFGIBS");
  destino.tpNFDebito = g.Cod<TTpNFDebito>("tpNFDebito");
  destino.tpNFCredito = g.Cod<TTpNFCredito>("tpNFCredito");
  if (const Grupo x = g.Filho("gCompraGov"); !x.Vazio()) {
    TgCompraGov& c = destino.gCompraGov.emplace();
    c.tpEnteGov = x.Cod<TEnteGov>("tpEnteGov");
    c.pRedutor = x.Aliquota("pRedutor");
    c.tpOperGov = x.Cod<TOperCompraGov>("tpOperGov");
  }
  // Cleared first so that reading into a TIde that already holds references replaces them rather
  // than appending. A document without gPagAntecipado ends with an empty collection.
  destino.gPagAntecipado.Clear();
  if (const Grupo x = g.Filho("gPagAntecipado"); !x.Vazio())
    for (int i = 1;; ++i) {
      const Grupo ref = x.Filho("refNFe", i);
      if (ref.Vazio()) break;
      destino.gPagAntecipado.Add().refNFe = ref.Esp("refNFe");
    }
}

void LerImpostoReforma(const TGrupoXml& imposto, TImposto& destino) {
  const Grupo g(imposto);
  // IS and IBSCBS are optional per item. When one is missing, destino keeps whatever it held.
  if (const Grupo x = g.Filho("IS"); !x.Vazio()) destino.IS = LerIS(x);
  if (const Grupo x = g.Filho("IBSCBS"); !x.Vazio()) destino.IBSCBS = LerIBSCBS(x);
}

void LerDetReforma(const TGrupoXml& det, TDetCollectionItem& destino) {
  const Grupo g(det);
  // vItem is assigned only when present, so an item without it keeps the model's default.
  if (g.Tem("vItem")) destino.vItem = g.Valor("vItem");
  // DFeReferenciado is assigned member by member rather than emplaced. The access key is read as
  // special text and nItem is kept as a string.
  if (const Grupo x = g.Filho("DFeReferenciado"); !x.Vazio()) {
    destino.DFeReferenciado.chaveAcesso = x.Esp("chaveAcesso");
    destino.DFeReferenciado.nItem = x.Str("nItem");
  }
}

void LerTotalReforma(const TGrupoXml& total, TTotal& destino) {
  const Grupo g(total);
  // ISTot carries only vIS, so it is emplaced and filled in one statement.
  if (const Grupo x = g.Filho("ISTot"); !x.Vazio()) destino.ISTot.emplace().vIS = x.Valor("vIS");
  if (const Grupo x = g.Filho("IBSCBSTot"); !x.Vazio()) destino.IBSCBSTot = LerIBSCBSTot(x);
  // vNFTot is optional, like vItem, and is left untouched when absent.
  if (g.Tem("vNFTot")) destino.vNFTot = g.Valor("vNFTot");
}

}  // namespace orvik
