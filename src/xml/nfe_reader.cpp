// TNFeR: fills a TNFe from an NF-e / NFC-e or nfeProc, reading its parsed tree group
// by group in layout order. Used by the engine's document list.
#include "xml/nfe_reader.h"

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "xml/arvore_xml.h"
#include "xml/documento_xml.h"
#include "xml/nfe_reforma_xml.h"

namespace orvik {

namespace {

// True when any character is a decimal digit.
bool TemDigito(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// An item as the canonical form writes it: "<det nItem=...".
bool EhItem(const TArvoreXml::TElemento& e) {
  // An item is recognised by its name and by nItem being its first attribute.
  return !e.prefixado && !e.declara && e.nome == "det" && e.primeiroAtributo == "nItem";
}

// Attribute nome of the first element from index desde on that has it (unprefixed).
std::string AtributoDesde(const TArvoreXml& arvore, std::uint32_t desde, std::string_view nome) {
  // The scan runs to the end of the whole tree, not only to the end of the element at desde. This
  // is what allows the fallback to "the first element after it that has them".
  std::string valor;
  const auto n = static_cast<std::uint32_t>(arvore.Elementos().size());
  for (std::uint32_t i = desde; i < n; ++i)
    if (arvore.Atributo(i, nome, valor)) return std::string(TrimView(valor));
  return {};
}

}  // namespace

// The canonical form is built lazily, on the first Texto() call after LerXml sets canonizar_. The
// flag is then cleared, so the rewrite happens only once per read.
const std::string& TTextoLido::Texto() const {
  if (canonizar_) {
    texto_ = FormaCanonica(texto_, kLimitesDocumento);
    canonizar_ = false;
  }
  return texto_;
}

// Streaming uses Texto(), so it can trigger the pending canonicalisation.
std::ostream& operator<<(std::ostream& os, const TTextoLido& t) { return os << t.Texto(); }

// Field reads on the group last extracted (or none, after a failed extraction).
class TNFeR::Campos {
 public:
  // n indexes niveis_ directly, so callers pass levels 0 to kNiveis - 1.
  TGrupoXml& Nivel(int n) { return niveis_[static_cast<std::size_t>(n)]; }
  void Usar(int n) { atual_ = &Nivel(n); }
  // After a failed extraction, reads go to an empty group, so every field comes back empty or
  // zero.
  void UsarVazio() { atual_ = &vazio_; }
  const TGrupoXml& Atual() const { return *atual_; }
  // Called when LerXml returns, including on exceptions. No TGrupoXml then keeps pointing at the
  // tree local to LerXml.
  void Limpar() {
    niveis_ = {};
    atual_ = &vazio_;
  }

  // Each read delegates to the current group, which is the last one made current by Usar or
  // Extrai.
  TValorLido Campo(TTipoCampo tipo, std::string_view tag) const { return atual_->Campo(tipo, tag); }
  std::string Str(std::string_view tag) const { return atual_->Str(tag); }
  std::string Esp(std::string_view tag) const { return atual_->Esp(tag); }
  int Int(std::string_view tag) const { return atual_->Int(tag); }
  // Defaults: currency fields are tcDe2, doubles are tcDe10 and dates are tcDat, unless the caller
  // names another kind.
  Currency Cur(std::string_view tag, TTipoCampo tipo = tcDe2) const { return atual_->Cur(tag, tipo); }
  double Dbl(std::string_view tag, TTipoCampo tipo = tcDe10) const { return atual_->Dbl(tag, tipo); }
  DateTime Dat(std::string_view tag, TTipoCampo tipo = tcDat) const { return atual_->Dat(tag, tipo); }
  template <typename E>
  E Cod(std::string_view tag) const {
    return atual_->Cod<E>(tag);
  }
  std::string CNPJCPF() const { return atual_->CNPJCPF(); }
  std::string Atributo(std::string_view nome) const { return atual_->Atributo(nome); }

 private:
  std::array<TGrupoXml, TLeitor::kNiveis> niveis_;
  TGrupoXml vazio_;
  // Starts on the empty group, so reads before any extraction return empty values.
  const TGrupoXml* atual_ = &vazio_;
};

namespace {

// The ICMS fields that only layout 4.00 has: FCP, retained and effective tax, relief of the
// ST, the reduction benefit and the single-phase fuel tax.
template <class C>
void LerICMS400(const C& c, TICMS& icms) {
  // Takes the reader as a template parameter and reads each field from its current group, which
  // LerICMS leaves on the ICMS group.
  icms.vBCFCP = c.Cur("vBCFCP");
  icms.pFCP = c.Cur("pFCP", tcDe4);
  icms.vFCP = c.Cur("vFCP");
  icms.vBCFCPST = c.Cur("vBCFCPST");
  icms.pFCPST = c.Cur("pFCPST", tcDe4);
  icms.vFCPST = c.Cur("vFCPST");
  icms.vBCFCPSTRet = c.Cur("vBCFCPSTRet");
  icms.pFCPSTRet = c.Cur("pFCPSTRet", tcDe4);
  icms.vFCPSTRet = c.Cur("vFCPSTRet");
  icms.pFCPDif = c.Cur("pFCPDif", tcDe4);
  icms.vFCPDif = c.Cur("vFCPDif");
  icms.vFCPEfet = c.Cur("vFCPEfet");
  icms.pST = c.Cur("pST", tcDe4);
  icms.vICMSSubstituto = c.Cur("vICMSSubstituto");
  icms.pRedBCEfet = c.Cur("pRedBCEfet", tcDe4);
  icms.vBCEfet = c.Cur("vBCEfet");
  icms.pICMSEfet = c.Cur("pICMSEfet", tcDe4);
  icms.vICMSEfet = c.Cur("vICMSEfet");
  // The template keyword is needed because c's type is a template parameter and Cod is a member
  // template.
  icms.indDeduzDeson = c.template Cod<TIndicadorOpcional>("indDeduzDeson");
  icms.vICMSSTDeson = c.Cur("vICMSSTDeson");
  icms.motDesICMSST = c.template Cod<TMotivoDesoneracaoICMS>("motDesICMSST");
  icms.cBenefRBC = c.Str("cBenefRBC");
  icms.qBCMono = c.Cur("qBCMono", tcDe4);
  icms.adRemICMS = c.Cur("adRemICMS", tcDe4);
  icms.vICMSMono = c.Cur("vICMSMono");
  icms.qBCMonoReten = c.Cur("qBCMonoReten", tcDe4);
  icms.adRemICMSReten = c.Cur("adRemICMSReten", tcDe4);
  icms.vICMSMonoReten = c.Cur("vICMSMonoReten");
  icms.pRedAdRem = c.Cur("pRedAdRem");
  icms.motRedAdRem = c.template Cod<TMotivoRedAdRem>("motRedAdRem");
  icms.vICMSMonoOp = c.Cur("vICMSMonoOp");
  icms.vICMSMonoDif = c.Cur("vICMSMonoDif");
  icms.qBCMonoDif = c.Cur("qBCMonoDif", tcDe4);
  icms.adRemICMSDif = c.Cur("adRemICMSDif", tcDe4);
  icms.qBCMonoRet = c.Cur("qBCMonoRet", tcDe4);
  icms.adRemICMSRet = c.Cur("adRemICMSRet", tcDe4);
  icms.vICMSMonoRet = c.Cur("vICMSMonoRet");
}

}  // namespace

// campos_ is created here, so Extrai and the Ler methods can use it without null checks.
TNFeR::TNFeR(TNFe& nfe) : NFe(nfe), campos_(std::make_unique<Campos>()) {}
TNFeR::~TNFeR() = default;

// Searches level nivel - 1 for the item-th child named tag. On success the child becomes level
// nivel and the current group. On failure the current group becomes empty, but level nivel keeps
// its previous group. Sibling lookups such as Extrai(3, ...) therefore still search level 2 after
// another level-3 read.
bool TNFeR::Extrai(int nivel, std::string_view tag, int item) {
  TGrupoXml g = campos_->Nivel(nivel - 1).Filho(tag, item);
  if (g.Vazio()) {
    campos_->UsarVazio();
    return false;
  }
  campos_->Nivel(nivel) = g;
  campos_->Usar(nivel);
  return true;
}

bool TNFeR::LerXml() {
  // One parse, with the entry's refusals and limits; everything below reads its tree.
  const TArvoreXml arvore(Leitor.Arquivo.texto_, kLimitesDocumento);
  // The text is only marked here. Its canonical form is produced the first time Texto() is called.
  Leitor.Arquivo.canonizar_ = true;
  // Soltar's destructor clears every stored group on any exit from LerXml, including throws. The
  // groups would otherwise refer to the local tree.
  struct Soltar {
    Campos& c;
    ~Soltar() { c.Limpar(); }
  } soltar{*campos_};
  const auto& els = arvore.Elementos();
  const auto n = static_cast<std::uint32_t>(els.size());

  // Id and versao of infNFe (or of the first element after it that has them).
  std::uint32_t infNFe = 0;
  while (infNFe < n && (els[infNFe].prefixado || els[infNFe].nome != "infNFe")) ++infNFe;
  // Without an infNFe element, Id and versao are searched from the first element of the tree.
  if (infNFe == n) infNFe = 0;
  NFe.infNFe.ID = AtributoDesde(arvore, infNFe, "Id");
  // An Id without any digit, including an empty one, is refused.
  if (!TemDigito(NFe.infNFe.ID)) throw EOrvikNFeException("Não encontrei o atributo: Id");
  const std::string versao = AtributoDesde(arvore, infNFe, "versao");
  // A missing or non-numeric versao becomes EOrvikNFeException instead of the conversion error.
  try {
    versao_ = TextToFloat(versao);
  } catch (const EConvertError&) {
    throw EOrvikNFeException("Não encontrei o atributo: versao");
  }
  // versao_ drives every layout branch below, so it must be set before any group is read.
  NFe.infNFe.SetVersao(versao_);

  // The items run from the first det to the last one ending before total; the
  // document's groups are read without them (no item holds an element of those names).
  std::uint32_t ini = 0;
  while (ini < n && !EhItem(els[ini])) ++ini;
  std::uint32_t total = 0;
  while (total < n && (els[total].prefixado || !els[total].nome.starts_with("total"))) ++total;
  // When total lies before the first item (which includes the case of no items at all), the item
  // range runs to the end of the tree.
  if (total < ini) total = n;
  // ultimo becomes the largest end index of a "det" with content that closes at or before total.
  // With no items, ini and ultimo are both n.
  std::uint32_t ultimo = ini;
  for (std::uint32_t i = ini; i < total; ++i)
    if (!els[i].prefixado && els[i].conteudo && els[i].nome == "det" && els[i].fim <= total && els[i].fim > ultimo)
      ultimo = els[i].fim;

  // Level 0 spans the whole tree. ini and ultimo are passed as the range the group leaves out, so
  // document-level reads do not see item fields with the same names.
  campos_->Nivel(0) = TGrupoXml(arvore, 0, ini, ultimo);
  campos_->Usar(0);
  LerIde();
  LerEmit();
  LerAvulsa();
  LerDest();
  LerRetirada();
  LerEntrega();
  LerAutXML();
  // LerItens overwrites levels 0 and 1, so level 0 is rebuilt and made current again before the
  // groups after the items are read.
  LerItens(arvore, ini, total);
  campos_->Nivel(0) = TGrupoXml(arvore, 0, ini, ultimo);
  campos_->Usar(0);
  LerTotal();
  LerTransp();
  LerCobr();
  // Layout 4.00 and later have detPag groups and infIntermed. Older layouts read repeated pag
  // groups.
  if (versao_ >= 4) {
    LerPag400();
    LerInfIntermed();
  } else {
    LerPag();
  }
  LerInfAdic();
  LerExporta();
  LerCompra();
  LerCana();
  // These groups exist only from layout 4.00 on, so older documents leave them as they are.
  if (versao_ >= 4) {
    LerInfRespTec();
    LerInfSolicNFF();
    LerAgropecuario();
    LerInfPAA();
  }
  // The signature, QR code and protocol lie outside infNFe, so they are read last, from the same
  // level-0 group.
  LerAssinatura();
  LerInfNFeSupl();
  LerProtNFe();
  return true;
}

void TNFeR::LerIde() {
  // Without ide, no identification fields and no references are read.
  if (!Extrai(1, "ide")) return;
  const Campos& c = *campos_;
  TIde& ide = NFe.Ide;
  ide.cUF = c.Int("cUF");
  ide.cNF = c.Int("cNF");
  if (ide.cNF == 0) ide.cNF = -2;  // a key rebuilt from the model carries eight zeros
  ide.natOp = c.Str("natOp");
  ide.indPag = c.Cod<TIndicadorPagamento>("indPag");
  ide.modelo = c.Int("mod");
  ide.serie = c.Int("serie");
  ide.nNF = c.Int("nNF");
  // From layout 3 on, the emission and exit dates include the time (dhEmi, dhSaiEnt). Older
  // layouts read a date and a separate hour.
  if (versao_ >= 3) {
    ide.dEmi = c.Dat("dhEmi", tcDatHor);
    ide.dSaiEnt = c.Dat("dhSaiEnt", tcDatHor);
    ide.dPrevEntrega = c.Dat("dPrevEntrega");
    ide.idDest = c.Cod<TDestinoOperacao>("idDest");
  } else {
    ide.dEmi = c.Dat("dEmi");
    ide.dSaiEnt = c.Dat("dSaiEnt");
    ide.hSaiEnt = c.Dat("hSaiEnt", tcHor);
  }
  ide.tpNF = c.Cod<TTipoNFe>("tpNF");
  ide.cMunFG = c.Int("cMunFG");
  ide.tpImp = c.Cod<TTipoImpressao>("tpImp");
  ide.tpEmis = c.Cod<TTipoEmissao>("tpEmis");
  ide.cDV = c.Int("cDV");
  ide.tpAmb = c.Cod<TTipoAmbiente>("tpAmb");
  ide.finNFe = c.Cod<TFinalidadeNFe>("finNFe");
  if (versao_ >= 3) {
    ide.indFinal = c.Cod<TConsumidorFinal>("indFinal");
    ide.indPres = c.Cod<TPresencaComprador>("indPres");
    ide.indIntermed = c.Cod<TIndIntermed>("indIntermed");
  }
  ide.procEmi = c.Cod<TProcessoEmissao>("procEmi");
  ide.verProc = c.Str("verProc");
  ide.dhCont = c.Dat("dhCont", tcDatHor);
  ide.xJust = c.Str("xJust");
  // The reform fields are read from the ide group at level 1, which stays stored after later
  // level-2 reads.
  if (versao_ >= 4) LerIdeReforma(campos_->Nivel(1), ide);
  // Runs last, because its Extrai calls replace the current group.
  LerNFref();
}

void TNFeR::LerNFref() {
  const Campos& c = *campos_;
  TNFrefCollection& lista = NFe.Ide.NFref;
  lista.Clear();
  // The loop ends at the first i for which no NFref exists. Each entry is read from its own
  // level-2 group.
  for (int i = 1; Extrai(2, "NFref", i); ++i) {
    TNFrefCollectionItem& ref = lista.Add();
    ref.refNFe = c.Esp("refNFe");
    ref.refNFeSig = c.Esp("refNFeSig");
    ref.refCTe = c.Esp("refCTe");
    // refNF and refNFP are looked up at level 3 inside this NFref entry, and each is read only
    // when present.
    if (Extrai(3, "refNF")) LerRefNF(ref.RefNF);
    if (Extrai(3, "refNFP")) LerRefNFP(ref.RefNFP);
    // The fiscal-printer fields come from refECF when the entry has one, so that
    // an entry that also references a paper invoice keeps its own model code;
    // without it they come from the entry, whose model codes ("01", "04") are
    // none of the printer's and read as none.
    if (Extrai(3, "refECF")) {
      LerRefECF(ref.RefECF);
    } else {
      // A failed Extrai(3, "refECF") left the empty group current, so the entry itself is made
      // current again.
      campos_->Usar(2);
      bool ok = false;
      // ok is not checked, so a code outside TECFModRef raises no exception here.
      ref.RefECF.modelo = CodeToEnum<TECFModRef>(campos_->Str("mod"), ok);
      ref.RefECF.nECF = campos_->Str("nECF");
      ref.RefECF.nCOO = campos_->Str("nCOO");
    }
  }
}

void TNFeR::LerRefNF(TRefNF& ref) {
  const Campos& c = *campos_;
  ref.cUF = c.Int("cUF");
  ref.AAMM = c.Esp("AAMM");
  ref.CNPJ = c.Esp("CNPJ");
  ref.modelo = c.Int("mod");
  ref.serie = c.Int("serie");
  ref.nNF = c.Int("nNF");
}

void TNFeR::LerRefNFP(TRefNFP& ref) {
  const Campos& c = *campos_;
  ref.cUF = c.Int("cUF");
  ref.AAMM = c.Esp("AAMM");
  ref.CNPJCPF = c.CNPJCPF();
  ref.IE = c.Esp("IE");
  ref.modelo = c.Str("mod");
  ref.serie = c.Int("serie");
  ref.nNF = c.Int("nNF");
}

void TNFeR::LerRefECF(TRefECF& ref) {
  const Campos& c = *campos_;
  ref.modelo = c.Cod<TECFModRef>("mod");
  ref.nECF = c.Str("nECF");
  ref.nCOO = c.Str("nCOO");
}

void TNFeR::LerEmit() {
  // Without emit, the issuer fields stay as they were.
  if (!Extrai(1, "emit")) return;
  const Campos& c = *campos_;
  TEmit& emit = NFe.Emit;
  emit.CNPJCPF = c.CNPJCPF();
  emit.xNome = c.Str("xNome");
  emit.xFant = c.Str("xFant");
  emit.IE = c.Str("IE");
  emit.IEST = c.Str("IEST");
  emit.IM = c.Str("IM");
  emit.CNAE = c.Str("CNAE");
  emit.CRT = c.Cod<TCRT>("CRT");
  // The address is read from its own level-2 group inside emit.
  if (Extrai(2, "enderEmit")) LerEnderEmit(emit.EnderEmit);
}

void TNFeR::LerEnderEmit(TenderEmit& e) {
  const Campos& c = *campos_;
  e.xLgr = c.Str("xLgr");
  e.nro = c.Str("nro");
  e.xCpl = c.Str("xCpl");
  e.xBairro = c.Str("xBairro");
  e.cMun = c.Int("cMun");
  e.xMun = c.Str("xMun");
  e.UF = c.Str("UF");
  e.CEP = c.Int("CEP");
  e.cPais = c.Int("cPais");
  // A cPais that is absent or zero is replaced by the default country code, and an empty xPais by
  // "BRASIL".
  if (e.cPais == 0) e.cPais = 1058;
  e.xPais = c.Str("xPais");
  if (e.xPais.empty()) e.xPais = "BRASIL";
  e.fone = c.Str("fone");
}

void TNFeR::LerAvulsa() {
  if (!Extrai(1, "avulsa")) return;
  const Campos& c = *campos_;
  TAvulsa& a = NFe.Avulsa;
  a.CNPJ = c.Str("CNPJ");
  a.xOrgao = c.Str("xOrgao");
  a.matr = c.Str("matr");
  a.xAgente = c.Str("xAgente");
  a.fone = c.Str("fone");
  a.UF = c.Str("UF");
  a.nDAR = c.Str("nDAR");
  a.dEmi = c.Dat("dEmi");
  a.vDAR = c.Cur("vDAR");
  a.repEmi = c.Str("repEmi");
  a.dPag = c.Dat("dPag");
}

void TNFeR::LerDest() {
  TDest& dest = NFe.Dest;
  // An absent dest still sets indIEDest to inNaoContribuinte. Every other recipient field is left
  // as it was.
  if (!Extrai(1, "dest")) {
    dest.indIEDest = inNaoContribuinte;
    return;
  }
  const Campos& c = *campos_;
  dest.CNPJCPF = c.CNPJCPF();
  // idEstrangeiro, indIEDest and IM are read only from layout 3 on.
  if (versao_ >= 3) {
    dest.idEstrangeiro = c.Str("idEstrangeiro");
    dest.indIEDest = c.Cod<TindIEDest>("indIEDest");
    dest.IM = c.Str("IM");
  }
  dest.xNome = c.Str("xNome");
  dest.IE = c.Str("IE");
  dest.ISUF = c.Str("ISUF");
  dest.Email = c.Str("email");
  if (Extrai(2, "enderDest")) LerEnderDest(dest.EnderDest);
}

void TNFeR::LerEnderDest(TenderDest& e) {
  const Campos& c = *campos_;
  e.xLgr = c.Str("xLgr");
  e.nro = c.Str("nro");
  e.xCpl = c.Str("xCpl");
  e.xBairro = c.Str("xBairro");
  e.cMun = c.Int("cMun");
  e.xMun = c.Str("xMun");
  e.UF = c.Str("UF");
  e.CEP = c.Int("CEP");
  e.cPais = c.Int("cPais");
  // The same defaults as in the issuer address apply when cPais is zero or xPais is empty.
  if (e.cPais == 0) e.cPais = 1058;
  e.xPais = c.Str("xPais");
  if (e.xPais.empty()) e.xPais = "BRASIL";
  e.fone = c.Str("fone");
}

void TNFeR::LerRetirada() {
  // Unlike the issuer and recipient addresses, pickup and delivery get no country defaults.
  if (!Extrai(1, "retirada")) return;
  const Campos& c = *campos_;
  TRetirada& r = NFe.Retirada;
  r.CNPJCPF = c.CNPJCPF();
  r.xNome = c.Str("xNome");
  r.xLgr = c.Str("xLgr");
  r.nro = c.Str("nro");
  r.xCpl = c.Str("xCpl");
  r.xBairro = c.Str("xBairro");
  r.cMun = c.Int("cMun");
  r.xMun = c.Str("xMun");
  r.UF = c.Str("UF");
  r.CEP = c.Int("CEP");
  r.cPais = c.Int("cPais");
  r.xPais = c.Str("xPais");
  r.fone = c.Str("fone");
  r.email = c.Str("email");
  r.IE = c.Str("IE");
}

void TNFeR::LerEntrega() {
  if (!Extrai(1, "entrega")) return;
  const Campos& c = *campos_;
  TEntrega& e = NFe.Entrega;
  e.CNPJCPF = c.CNPJCPF();
  e.xNome = c.Str("xNome");
  e.xLgr = c.Str("xLgr");
  e.nro = c.Str("nro");
  e.xCpl = c.Str("xCpl");
  e.xBairro = c.Str("xBairro");
  e.cMun = c.Int("cMun");
  e.xMun = c.Str("xMun");
  e.UF = c.Str("UF");
  e.CEP = c.Int("CEP");
  e.cPais = c.Int("cPais");
  e.xPais = c.Str("xPais");
  e.fone = c.Str("fone");
  e.email = c.Str("email");
  e.IE = c.Str("IE");
}

void TNFeR::LerAutXML() {
  NFe.autXML.Clear();
  // Each autXML is the i-th such child of the document group. The list is cleared first, so
  // rereading does not duplicate entries.
  for (int i = 1; Extrai(1, "autXML", i); ++i)
    NFe.autXML.Add().CNPJCPF = campos_->CNPJCPF();
}

// de and ate are tree indices. Only elements that EhItem accepts start an item.
void TNFeR::LerItens(const TArvoreXml& arvore, std::uint32_t de, std::uint32_t ate) {
  NFe.Det.Clear();
  // Every lookup of an item sees that item only; the list position numbers the item.
  const auto& els = arvore.Elementos();
  for (std::uint32_t i = de; i < ate;) {
    if (!EhItem(els[i])) {
      ++i;
      continue;
    }
    // Level 0 is emptied while items are read. LerXml rebuilds it afterwards.
    campos_->Nivel(0) = TGrupoXml();
    // Each item becomes level 1 through its own group, so every lookup inside the item sees only
    // that item.
    campos_->Nivel(1) = TGrupoXml(arvore, i);
    campos_->Usar(1);
    TDetCollectionItem& det = NFe.Det.Add();
    // nItem is the 1-based position in the list, not the nItem attribute of the document.
    det.Prod.nItem = NFe.Det.Count();
    LerDet(det);
    // The scan continues at the item's end index, past the item's own elements.
    i = els[i].fim;
  }
}

void TNFeR::LerDet(TDetCollectionItem& det) {
  const Campos& c = *campos_;
  // infAdProd is read while the item is still the current group. The Extrai calls below replace
  // it.
  det.infAdProd = c.Str("infAdProd");
  if (Extrai(2, "prod")) LerProd(det.Prod);
  if (Extrai(2, "imposto")) LerImposto(det.Imposto);
  if (Extrai(2, "impostoDevol")) LerImpostoDevol(det);
  if (versao_ >= 4 && Extrai(2, "obsItem")) LerObsItem(det.obsItem);
  // The reform fields are read from the item group stored at level 1, whatever group is current at
  // this point.
  if (versao_ >= 4) LerDetReforma(campos_->Nivel(1), det);
}

void TNFeR::LerObsItem(TobsItem& obs) {
  if (Extrai(3, "obsCont")) {
    // xCampo is an attribute of the obsCont element itself, and xTexto is its child.
    obs.obsCont.xCampo = campos_->Atributo("xCampo");
    obs.obsCont.xTexto = campos_->Str("xTexto");
  }
  if (Extrai(3, "obsFisco")) {
    obs.obsFisco.xCampo = campos_->Atributo("xCampo");
    obs.obsFisco.xTexto = campos_->Str("xTexto");
  }
}

void TNFeR::LerProd(TProd& prod) {
  const Campos& c = *campos_;
  prod.cProd = c.Str("cProd");
  prod.cEAN = c.Str("cEAN");
  prod.cBarra = c.Str("cBarra");
  prod.xProd = c.Str("xProd");
  prod.NCM = c.Str("NCM");
  prod.CEST = c.Str("CEST");
  prod.indEscala = c.Cod<TIndEscala>("indEscala");
  prod.CNPJFab = c.Str("CNPJFab");
  prod.cBenef = c.Str("cBenef");
  // The code is converted only when the tag has a non-empty value. Otherwise tpCredPresIBSZFM is
  // left as it was.
  if (!c.Str("tpCredPresIBSZFM").empty()) prod.tpCredPresIBSZFM = c.Cod<TTpCredPresIBSZFM>("tpCredPresIBSZFM");
  prod.EXTIPI = c.Str("EXTIPI");
  // CFOP is kept raw through Esp, without decoding entity references.
  prod.CFOP = c.Esp("CFOP");
  prod.uCom = c.Str("uCom");
  prod.qCom = c.Cur("qCom", tcDe4);
  // Unit values are read as doubles with the tcDe10 default, unlike the currency fields around
  // them.
  prod.vUnCom = c.Dbl("vUnCom");
  prod.vProd = c.Cur("vProd");
  prod.cEANTrib = c.Str("cEANTrib");
  prod.cBarraTrib = c.Str("cBarraTrib");
  prod.uTrib = c.Str("uTrib");
  prod.qTrib = c.Cur("qTrib", tcDe4);
  prod.vUnTrib = c.Dbl("vUnTrib");
  prod.vFrete = c.Cur("vFrete");
  prod.vSeg = c.Cur("vSeg");
  prod.vDesc = c.Cur("vDesc");
  prod.vOutro = c.Cur("vOutro");
  prod.IndTot = c.Cod<TIndicadorTotal>("indTot");
  // Only the exact text "1" sets the flag.
  prod.indBemMovelUsado = c.Str("indBemMovelUsado") == "1";
  prod.xPed = c.Str("xPed");
  prod.nItemPed = c.Str("nItemPed");
  prod.nFCI = c.Str("nFCI");
  prod.nRECOPI = c.Str("nRECOPI");

  // Each repeated group is cleared and then filled from its level-3 children, in document order.
  prod.NVE.Clear();
  // The NVE group's range starts at the NVE element itself, so Str("NVE") reads that element's own
  // text.
  for (int i = 1; Extrai(3, "NVE", i); ++i) prod.NVE.Add().NVE = c.Str("NVE");
  prod.gCred.Clear();
  for (int i = 1; Extrai(3, "gCred", i); ++i) LerGCred(prod.gCred.Add());
  prod.DI.Clear();
  for (int i = 1; Extrai(3, "DI", i); ++i) LerDI(prod.DI.Add());
  prod.detExport.Clear();
  for (int i = 1; Extrai(3, "detExport", i); ++i) LerDetExport(prod.detExport.Add());
  prod.rastro.Clear();
  for (int i = 1; Extrai(3, "rastro", i); ++i) LerRastro(prod.rastro.Add());
  if (Extrai(3, "infProdNFF")) {
    prod.infProdNFF.cProdFisco = c.Str("cProdFisco");
    prod.infProdNFF.cOperNFF = c.Str("cOperNFF");
  }
  if (Extrai(3, "infProdEmb")) {
    prod.infProdEmb.xEmb = c.Str("xEmb");
    // qVolEmb uses three decimals (tcDe3).
    prod.infProdEmb.qVolEmb = c.Cur("qVolEmb", tcDe3);
    prod.infProdEmb.uEmb = c.Str("uEmb");
  }
  if (Extrai(3, "veicProd")) LerVeicProd(prod.veicProd);
  prod.med.Clear();
  for (int i = 1; Extrai(3, "med", i); ++i) LerMed(prod.med.Add());
  prod.arma.Clear();
  for (int i = 1; Extrai(3, "arma", i); ++i) LerArma(prod.arma.Add());
  if (Extrai(3, "comb")) LerComb(prod.comb);
}

void TNFeR::LerGCred(TgCredCollectionItem& cred) {
  const Campos& c = *campos_;
  cred.cCredPresumido = c.Str("cCredPresumido");
  cred.pCredPresumido = c.Cur("pCredPresumido", tcDe4);
  cred.vCredPresumido = c.Cur("vCredPresumido");
}

void TNFeR::LerRastro(TrastroCollectionItem& r) {
  const Campos& c = *campos_;
  r.nLote = c.Str("nLote");
  r.qLote = c.Cur("qLote", tcDe3);
  r.dFab = c.Dat("dFab");
  r.dVal = c.Dat("dVal");
  r.cAgreg = c.Str("cAgreg");
}

void TNFeR::LerDI(TDICollectionItem& di) {
  const Campos& c = *campos_;
  di.nDi = c.Str("nDI");
  di.dDi = c.Dat("dDI");
  di.xLocDesemb = c.Str("xLocDesemb");
  di.UFDesemb = c.Str("UFDesemb");
  di.dDesemb = c.Dat("dDesemb");
  di.tpViaTransp = c.Cod<TTipoViaTransp>("tpViaTransp");
  di.vAFRMM = c.Cur("vAFRMM");
  di.tpIntermedio = c.Cod<TTipoIntermedio>("tpIntermedio");
  // CNPJCPF falls back to CPF when CNPJ is empty, and the result goes into di.CNPJ.
  di.CNPJ = c.CNPJCPF();
  di.UFTerceiro = c.Str("UFTerceiro");
  di.cExportador = c.Str("cExportador");
  // Additions are level-4 children of this DI, and each is appended to di.adi.
  for (int j = 1; Extrai(4, "adi", j); ++j) LerAdi(di.adi.Add());
}

void TNFeR::LerAdi(TAdiCollectionItem& adi) {
  const Campos& c = *campos_;
  adi.nAdicao = c.Int("nAdicao");
  adi.nSeqAdi = c.Int("nSeqAdic");
  adi.cFabricante = c.Str("cFabricante");
  adi.vDescDI = c.Cur("vDescDI");
  adi.nDraw = c.Str("nDraw");
}

void TNFeR::LerDetExport(TdetExportCollectionItem& ex) {
  // nDraw is read from the detExport group before Extrai(4) makes exportInd current.
  ex.nDraw = campos_->Str("nDraw");
  if (Extrai(4, "exportInd")) LerExportInd(ex);
}

void TNFeR::LerExportInd(TdetExportCollectionItem& ex) {
  const Campos& c = *campos_;
  ex.nRE = c.Str("nRE");
  ex.chNFe = c.Esp("chNFe");
  ex.qExport = c.Cur("qExport", tcDe4);
}

void TNFeR::LerVeicProd(TveicProd& v) {
  const Campos& c = *campos_;
  // The element read is "tpOp", while the field is named tpOP.
  v.tpOP = c.Cod<TTipoOperacao>("tpOp");
  v.chassi = c.Str("chassi");
  v.cCor = c.Str("cCor");
  v.xCor = c.Str("xCor");
  v.pot = c.Str("pot");
  v.Cilin = c.Str("cilin");
  v.pesoL = c.Str("pesoL");
  v.pesoB = c.Str("pesoB");
  v.nSerie = c.Str("nSerie");
  v.tpComb = c.Str("tpComb");
  v.nMotor = c.Str("nMotor");
  v.CMT = c.Str("CMT");
  v.dist = c.Str("dist");
  v.anoMod = c.Int("anoMod");
  v.anoFab = c.Int("anoFab");
  v.tpPint = c.Str("tpPint");
  v.tpVeic = c.Int("tpVeic");
  v.espVeic = c.Int("espVeic");
  v.VIN = c.Str("VIN");
  v.condVeic = c.Cod<TCondicaoVeiculo>("condVeic");
  v.cMod = c.Str("cMod");
  v.cCorDENATRAN = c.Str("cCorDENATRAN");
  v.lota = c.Int("lota");
  v.tpRest = c.Int("tpRest");
}

void TNFeR::LerMed(TmedCollectionItem& med) {
  const Campos& c = *campos_;
  med.cProdANVISA = c.Str("cProdANVISA");
  med.xMotivoIsencao = c.Str("xMotivoIsencao");
  med.nLote = c.Str("nLote");
  med.qLote = c.Cur("qLote", tcDe3);
  med.dFab = c.Dat("dFab");
  med.dVal = c.Dat("dVal");
  med.vPMC = c.Cur("vPMC");
}

void TNFeR::LerArma(TarmaCollectionItem& arma) {
  const Campos& c = *campos_;
  arma.tpArma = c.Cod<TTipoArma>("tpArma");
  arma.nSerie = c.Str("nSerie");
  arma.nCano = c.Str("nCano");
  arma.descr = c.Str("descr");
}

void TNFeR::LerComb(TComb& comb) {
  const Campos& c = *campos_;
  comb.cProdANP = c.Int("cProdANP");
  comb.pMixGN = c.Cur("pMixGN", tcDe4);
  comb.descANP = c.Str("descANP");
  comb.pGLP = c.Cur("pGLP", tcDe4);
  comb.pGNn = c.Cur("pGNn", tcDe4);
  comb.pGNi = c.Cur("pGNi", tcDe4);
  comb.vPart = c.Cur("vPart");
  comb.pBio = c.Cur("pBio", tcDe4);
  comb.CODIF = c.Esp("CODIF");
  comb.qTemp = c.Cur("qTemp", tcDe4);
  comb.UFcons = c.Str("UFCons");
  // UFcons is copied into ICMSCons here. LerICMSCons does not set it, so it is filled even when
  // the ICMSCons group is absent.
  comb.ICMSCons.UFcons = comb.UFcons;
  if (Extrai(4, "CIDE")) LerCIDE(comb.CIDE);
  if (Extrai(4, "encerrante")) LerEncerrante(comb.encerrante);
  if (Extrai(4, "ICMSComb")) LerICMSComb(comb.ICMS);
  if (Extrai(4, "ICMSInter")) LerICMSInter(comb.ICMSInter);
  if (Extrai(4, "ICMSCons")) LerICMSCons(comb.ICMSCons);
  comb.origComb.Clear();
  // origComb is cleared first, so only this document's origins remain.
  for (int j = 1; Extrai(4, "origComb", j); ++j) LerOrigComb(comb.origComb.Add());
}

void TNFeR::LerOrigComb(TorigCombCollectionItem& o) {
  const Campos& c = *campos_;
  o.indImport = c.Cod<TIndImportacao>("indImport");
  o.cUFOrig = c.Int("cUFOrig");
  o.pOrig = c.Cur("pOrig", tcDe4);
}

void TNFeR::LerCIDE(TCIDE& cide) {
  const Campos& c = *campos_;
  cide.qBCProd = c.Cur("qBCProd", tcDe4);
  cide.vAliqProd = c.Cur("vAliqProd", tcDe4);
  cide.vCIDE = c.Cur("vCIDE");
}

void TNFeR::LerEncerrante(Tencerrante& enc) {
  const Campos& c = *campos_;
  enc.nBico = c.Int("nBico");
  enc.nBomba = c.Int("nBomba");
  enc.nTanque = c.Int("nTanque");
  enc.vEncIni = c.Cur("vEncIni", tcDe3);
  enc.vEncFin = c.Cur("vEncFin", tcDe3);
}

void TNFeR::LerICMSComb(TICMSComb& icms) {
  const Campos& c = *campos_;
  icms.vBCICMS = c.Cur("vBCICMS");
  icms.vICMS = c.Cur("vICMS");
  icms.vBCICMSST = c.Cur("vBCICMSST");
  icms.vICMSST = c.Cur("vICMSST");
}

void TNFeR::LerICMSInter(TICMSInter& icms) {
  icms.vBCICMSSTDest = campos_->Cur("vBCICMSSTDest");
  icms.vICMSSTDest = campos_->Cur("vICMSSTDest");
}

void TNFeR::LerICMSCons(TICMSCons& icms) {
  icms.vBCICMSSTCons = campos_->Cur("vBCICMSSTCons");
  icms.vICMSSTCons = campos_->Cur("vICMSSTCons");
}

void TNFeR::LerImposto(TImposto& imposto) {
  // vTotTrib is read from the imposto group before any tax group replaces it as the current group.
  imposto.vTotTrib = campos_->Cur("vTotTrib");
  if (Extrai(3, "ICMS")) LerICMS(imposto.ICMS);
  if (Extrai(3, "ICMSUFDest")) LerICMSUFDest(imposto.ICMSUFDest);
  if (Extrai(3, "IPI")) LerIPI(imposto.IPI);
  if (Extrai(3, "II")) LerII(imposto.II);
  if (Extrai(3, "PIS")) LerPIS(imposto.PIS);
  if (Extrai(3, "PISST")) LerPISST(imposto.PISST);
  if (Extrai(3, "COFINS")) LerCOFINS(imposto.COFINS);
  if (Extrai(3, "COFINSST")) LerCOFINSST(imposto.COFINSST);
  if (Extrai(3, "ISSQN")) LerISSQN(imposto.ISSQN);
  // The reform tax groups are read from level 2, the imposto group of this item.
  if (versao_ >= 4) LerImpostoReforma(campos_->Nivel(2), imposto);
}

void TNFeR::LerICMS(TICMS& icms) {
  const Campos& c = *campos_;
  icms.orig = c.Cod<TOrigemMercadoria>("orig");
  // The same CST tag is read for all ICMS groups. It is remapped below for the partition and
  // repasse cases.
  icms.CST = c.Cod<TCSTIcms>("CST");
  {
    // Read as a number: "0" (or "000") is an ICMS group without CSOSN.
    const std::string texto = c.Str("CSOSN");
    bool ok = false;
    // The CSOSN is converted to a number and back to text, so leading zeros do not matter: "0102"
    // and "102" both give the code "102".
    icms.CSOSN = CodeToEnum<TCSOSNIcms>(std::to_string(c.Int("CSOSN")), ok);
    // An empty or all-zero CSOSN that has no code passes silently. Any other unknown text raises
    // CodigoDesconhecido.
    if (!ok && texto.find_first_not_of('0') != std::string::npos) TGrupoXml::CodigoDesconhecido("CSOSN", texto);
  }
  icms.modBC = c.Cod<TDeterminacaoBaseIcms>("modBC");
  icms.pRedBC = c.Cur("pRedBC", tcDe4);
  icms.vBC = c.Cur("vBC");
  icms.pICMS = c.Cur("pICMS", tcDe4);
  icms.vICMSOp = c.Cur("vICMSOp");
  icms.pDif = c.Cur("pDif", tcDe4);
  icms.vICMSDif = c.Cur("vICMSDif");
  icms.vICMS = c.Cur("vICMS");
  icms.modBCST = c.Cod<TDeterminacaoBaseIcmsST>("modBCST");
  icms.pMVAST = c.Cur("pMVAST", tcDe4);
  icms.pRedBCST = c.Cur("pRedBCST", tcDe4);
  icms.vBCST = c.Cur("vBCST");
  icms.pICMSST = c.Cur("pICMSST", tcDe4);
  icms.vICMSST = c.Cur("vICMSST");
  icms.UFST = c.Str("UFST");
  icms.pBCOp = c.Cur("pBCOp", tcDe4);
  icms.vBCSTRet = c.Cur("vBCSTRet");
  icms.vICMSSTRet = c.Cur("vICMSSTRet");
  icms.vICMSDeson = c.Cur("vICMSDeson");
  icms.motDesICMS = c.Cod<TMotivoDesoneracaoICMS>("motDesICMS");
  icms.pCredSN = c.Cur("pCredSN", tcDe4);
  icms.vCredICMSSN = c.Cur("vCredICMSSN");
  icms.vBCSTDest = c.Cur("vBCSTDest");
  icms.vICMSSTDest = c.Cur("vICMSSTDest");
  if (versao_ >= 4) {
    LerICMS400(c, icms);
    // The partition and repasse groups are known by their names.
    const TGrupoXml& grupo = campos_->Nivel(3);
    if (grupo.Contem("ICMSPart")) {
      if (icms.CST == cst10) icms.CST = cstPart10;
      if (icms.CST == cst20) icms.CST = cstPart20;
      if (icms.CST == cst90) icms.CST = cstPart90;
    } else if (grupo.Contem("ICMSST")) {
      if (icms.CST == cst41) icms.CST = cstRep41;
      if (icms.CST == cst60) icms.CST = cstRep60;
    }
    // From layout 4.00 on, the names of the groups decide the CST, so the value-based rules below
    // are skipped.
    return;
  }

  const Currency zero;
  // In older layouts, a CST 41 with any positive retained or destination ST amount is taken as the
  // repasse variant.
  if (icms.CST == cst41 && (icms.vBCSTRet > zero || icms.vICMSSTRet > zero || icms.vBCSTDest > zero ||
                            icms.vICMSSTDest > zero))
    icms.CST = cstRep41;
  // In older layouts, a non-empty UFST marks CST 10 and 90 as partition.
  if (!icms.UFST.empty()) {
    if (icms.CST == cst10) icms.CST = cstPart10;
    if (icms.CST == cst90) icms.CST = cstPart90;
  }
}

void TNFeR::LerICMSUFDest(TICMSUFDest& u) {
  const Campos& c = *campos_;
  u.vBCUFDest = c.Cur("vBCUFDest");
  u.vBCFCPUFDest = c.Cur("vBCFCPUFDest");
  u.pFCPUFDest = c.Cur("pFCPUFDest", tcDe4);
  u.pICMSUFDest = c.Cur("pICMSUFDest", tcDe4);
  u.pICMSInter = c.Cur("pICMSInter");
  u.pICMSInterPart = c.Cur("pICMSInterPart", tcDe4);
  u.vFCPUFDest = c.Cur("vFCPUFDest");
  u.vICMSUFDest = c.Cur("vICMSUFDest");
  u.vICMSUFRemet = c.Cur("vICMSUFRemet");
}

void TNFeR::LerIPI(TIPI& ipi) {
  const Campos& c = *campos_;
  ipi.clEnq = c.Str("clEnq");
  ipi.CNPJProd = c.Str("CNPJProd");
  ipi.cSelo = c.Str("cSelo");
  ipi.qSelo = c.Int("qSelo");
  ipi.cEnq = c.Str("cEnq");
  // IPINT is looked up only when there is no IPITrib.
  if (Extrai(4, "IPITrib"))
    LerIPITrib(ipi);
  else if (Extrai(4, "IPINT"))
    LerIPINT(ipi);
}

void TNFeR::LerIPITrib(TIPI& ipi) {
  const Campos& c = *campos_;
  ipi.CST = c.Cod<TCstIpi>("CST");
  ipi.vBC = c.Cur("vBC");
  ipi.qUnid = c.Cur("qUnid", tcDe4);
  ipi.vUnid = c.Cur("vUnid", tcDe4);
  ipi.pIPI = c.Cur("pIPI", tcDe4);
  ipi.vIPI = c.Cur("vIPI");
}

void TNFeR::LerIPINT(TIPI& ipi) { ipi.CST = campos_->Cod<TCstIpi>("CST"); }

void TNFeR::LerII(TII& ii) {
  const Campos& c = *campos_;
  // The field vBc takes the value of the vBC element.
  ii.vBc = c.Cur("vBC");
  ii.vDespAdu = c.Cur("vDespAdu");
  ii.vII = c.Cur("vII");
  ii.vIOF = c.Cur("vIOF");
}

void TNFeR::LerPIS(TPIS& pis) {
  const Campos& c = *campos_;
  pis.CST = c.Cod<TCstPis>("CST");
  pis.vBC = c.Cur("vBC");
  pis.pPIS = c.Cur("pPIS", tcDe4);
  pis.vPIS = c.Cur("vPIS");
  pis.qBCProd = c.Cur("qBCProd", tcDe4);
  pis.vAliqProd = c.Cur("vAliqProd", tcDe4);
}

void TNFeR::LerPISST(TPISST& st) {
  const Campos& c = *campos_;
  st.vBc = c.Cur("vBC");
  st.pPis = c.Cur("pPIS", tcDe4);
  st.qBCProd = c.Cur("qBCProd", tcDe4);
  st.vAliqProd = c.Cur("vAliqProd", tcDe4);
  st.vPIS = c.Cur("vPIS");
  st.indSomaPISST = c.Cod<TIndicadorOpcional>("indSomaPISST");
}

void TNFeR::LerCOFINS(TCOFINS& cof) {
  const Campos& c = *campos_;
  cof.CST = c.Cod<TCstCofins>("CST");
  cof.vBC = c.Cur("vBC");
  cof.pCOFINS = c.Cur("pCOFINS", tcDe4);
  cof.vCOFINS = c.Cur("vCOFINS");
  cof.qBCProd = c.Cur("qBCProd", tcDe4);
  cof.vAliqProd = c.Cur("vAliqProd", tcDe4);
}

void TNFeR::LerCOFINSST(TCOFINSST& st) {
  const Campos& c = *campos_;
  st.vBC = c.Cur("vBC");
  st.pCOFINS = c.Cur("pCOFINS", tcDe4);
  st.qBCProd = c.Cur("qBCProd", tcDe4);
  st.vAliqProd = c.Cur("vAliqProd", tcDe4);
  st.vCOFINS = c.Cur("vCOFINS");
  st.indSomaCOFINSST = c.Cod<TIndicadorOpcional>("indSomaCOFINSST");
}

void TNFeR::LerISSQN(TISSQN& iss) {
  const Campos& c = *campos_;
  iss.vBC = c.Cur("vBC");
  iss.vAliq = c.Cur("vAliq", tcDe4);
  iss.vISSQN = c.Cur("vISSQN");
  iss.cMunFG = c.Int("cMunFG");
  iss.cListServ = c.Str("cListServ");
  iss.cSitTrib = c.Cod<TISSQNcSitTrib>("cSitTrib");
  iss.vDeducao = c.Cur("vDeducao");
  iss.vOutro = c.Cur("vOutro");
  iss.vDescIncond = c.Cur("vDescIncond");
  iss.vDescCond = c.Cur("vDescCond");
  iss.vISSRet = c.Cur("vISSRet");
  iss.indISS = c.Cod<TindISS>("indISS");
  iss.cServico = c.Str("cServico");
  iss.cMun = c.Int("cMun");
  iss.cPais = c.Int("cPais");
  iss.nProcesso = c.Str("nProcesso");
  iss.indIncentivo = c.Cod<TindIncentivo>("indIncentivo");
}

void TNFeR::LerImpostoDevol(TDetCollectionItem& det) {
  det.pDevol = campos_->Cur("pDevol");
  // This IPI is the one inside impostoDevol at level 2, not the IPI of the imposto group.
  if (Extrai(3, "IPI")) det.vIPIDevol = campos_->Cur("vIPIDevol");
}

void TNFeR::LerTotal() {
  // Without total, none of the totals are read, including the reform totals.
  if (!Extrai(1, "total")) return;
  if (Extrai(2, "ICMSTot")) LerICMSTot(NFe.Total.ICMSTot);
  if (Extrai(2, "ISSQNtot")) LerISSQNtot(NFe.Total.ISSQNtot);
  if (Extrai(2, "retTrib")) LerRetTrib(NFe.Total.retTrib);
  // The reform totals are read from the total group stored at level 1.
  if (versao_ >= 4) LerTotalReforma(campos_->Nivel(1), NFe.Total);
}

void TNFeR::LerICMSTot(TICMSTot& t) {
  const Campos& c = *campos_;
  t.vBC = c.Cur("vBC");
  t.vICMS = c.Cur("vICMS");
  t.vICMSDeson = c.Cur("vICMSDeson");
  t.vFCPUFDest = c.Cur("vFCPUFDest");
  t.vICMSUFDest = c.Cur("vICMSUFDest");
  t.vICMSUFRemet = c.Cur("vICMSUFRemet");
  t.vFCP = c.Cur("vFCP");
  t.vBCST = c.Cur("vBCST");
  t.vST = c.Cur("vST");
  t.vFCPST = c.Cur("vFCPST");
  t.vFCPSTRet = c.Cur("vFCPSTRet");
  // The quantity totals are read with the default tcDe2 kind, unlike the per-item quantities,
  // which use tcDe4.
  t.qBCMono = c.Cur("qBCMono");
  t.vICMSMono = c.Cur("vICMSMono");
  t.qBCMonoReten = c.Cur("qBCMonoReten");
  t.vICMSMonoReten = c.Cur("vICMSMonoReten");
  t.qBCMonoRet = c.Cur("qBCMonoRet");
  t.vICMSMonoRet = c.Cur("vICMSMonoRet");
  t.vProd = c.Cur("vProd");
  t.vFrete = c.Cur("vFrete");
  t.vSeg = c.Cur("vSeg");
  t.vDesc = c.Cur("vDesc");
  t.vII = c.Cur("vII");
  t.vIPI = c.Cur("vIPI");
  t.vIPIDevol = c.Cur("vIPIDevol");
  t.vPIS = c.Cur("vPIS");
  t.vCOFINS = c.Cur("vCOFINS");
  t.vOutro = c.Cur("vOutro");
  t.vNF = c.Cur("vNF");
  t.vTotTrib = c.Cur("vTotTrib");
}

void TNFeR::LerISSQNtot(TISSQNtot& t) {
  const Campos& c = *campos_;
  t.vServ = c.Cur("vServ");
  t.vBC = c.Cur("vBC");
  t.vISS = c.Cur("vISS");
  t.vPIS = c.Cur("vPIS");
  t.vCOFINS = c.Cur("vCOFINS");
  // The competence date and the deduction fields are read only from layout 3 on.
  if (versao_ >= 3) {
    t.dCompet = c.Dat("dCompet");
    t.vDeducao = c.Cur("vDeducao");
    t.vOutro = c.Cur("vOutro");
    t.vDescIncond = c.Cur("vDescIncond");
    t.vDescCond = c.Cur("vDescCond");
    t.vISSRet = c.Cur("vISSRet");
    t.cRegTrib = c.Cod<TRegTribISSQN>("cRegTrib");
  }
}

void TNFeR::LerRetTrib(TretTrib& t) {
  const Campos& c = *campos_;
  t.vRetPIS = c.Cur("vRetPIS");
  t.vRetCOFINS = c.Cur("vRetCOFINS");
  t.vRetCSLL = c.Cur("vRetCSLL");
  t.vBCIRRF = c.Cur("vBCIRRF");
  t.vIRRF = c.Cur("vIRRF");
  t.vBCRetPrev = c.Cur("vBCRetPrev");
  t.vRetPrev = c.Cur("vRetPrev");
}

void TNFeR::LerTransp() {
  TTransp& transp = NFe.Transp;
  // The lists are cleared before the presence check, so a document without transp leaves them
  // empty. The other transport fields are left as they were.
  transp.Reboque.Clear();
  transp.Vol.Clear();
  if (!Extrai(1, "transp")) return;
  const Campos& c = *campos_;
  transp.modFrete = c.Cod<TModalidadeFrete>("modFrete");
  transp.vagao = c.Str("vagao");
  transp.balsa = c.Str("balsa");
  if (Extrai(2, "transporta")) LerTransporta(transp.Transporta);
  if (Extrai(2, "retTransp")) LerRetTransp(transp.retTransp);
  if (Extrai(2, "veicTransp")) LerVeicTransp(transp.veicTransp);
  // Trailers and volumes are read as repeated level-2 groups inside transp.
  for (int i = 1; Extrai(2, "reboque", i); ++i) LerReboque(transp.Reboque.Add());
  for (int i = 1; Extrai(2, "vol", i); ++i) LerVol(transp.Vol.Add());
}

void TNFeR::LerTransporta(TTransporta& t) {
  const Campos& c = *campos_;
  t.CNPJCPF = c.CNPJCPF();
  t.xNome = c.Str("xNome");
  t.IE = c.Str("IE");
  t.xEnder = c.Str("xEnder");
  t.xMun = c.Str("xMun");
  t.UF = c.Str("UF");
}

void TNFeR::LerRetTransp(TretTransp& r) {
  const Campos& c = *campos_;
  r.vServ = c.Cur("vServ");
  r.vBCRet = c.Cur("vBCRet");
  r.pICMSRet = c.Cur("pICMSRet");
  r.vICMSRet = c.Cur("vICMSRet");
  r.CFOP = c.Esp("CFOP");
  r.cMunFG = c.Int("cMunFG");
}

void TNFeR::LerVeicTransp(TveicTransp& v) {
  const Campos& c = *campos_;
  v.placa = c.Str("placa");
  v.UF = c.Str("UF");
  v.RNTC = c.Str("RNTC");
}

void TNFeR::LerReboque(TreboqueCollectionItem& r) {
  const Campos& c = *campos_;
  r.placa = c.Str("placa");
  r.UF = c.Str("UF");
  r.RNTC = c.Str("RNTC");
}

void TNFeR::LerVol(TVolCollectionItem& v) {
  const Campos& c = *campos_;
  v.qVol = c.Int("qVol");
  v.esp = c.Str("esp");
  v.marca = c.Str("marca");
  v.nVol = c.Str("nVol");
  v.pesoL = c.Cur("pesoL", tcDe3);
  v.pesoB = c.Cur("pesoB", tcDe3);
  // Seals are level-3 children of this volume, and each is appended to v.Lacres.
  for (int j = 1; Extrai(3, "lacres", j); ++j) v.Lacres.Add().nLacre = c.Str("nLacre");
}

void TNFeR::LerCobr() {
  // The duplicate list is emptied even when the document has no cobr group.
  NFe.Cobr.Dup.Clear();
  if (!Extrai(1, "cobr")) return;
  if (Extrai(2, "fat")) LerFat(NFe.Cobr.Fat);
  for (int i = 1; Extrai(2, "dup", i); ++i) LerDup(NFe.Cobr.Dup.Add());
}

void TNFeR::LerFat(TFat& fat) {
  const Campos& c = *campos_;
  fat.nFat = c.Str("nFat");
  fat.vOrig = c.Cur("vOrig");
  fat.vDesc = c.Cur("vDesc");
  fat.vLiq = c.Cur("vLiq");
}

void TNFeR::LerDup(TDupCollectionItem& dup) {
  const Campos& c = *campos_;
  dup.nDup = c.Str("nDup");
  dup.dVenc = c.Dat("dVenc");
  dup.vDup = c.Cur("vDup");
}

void TNFeR::LerPag() {
  NFe.pag.Clear();
  // Layouts below 3 have no payment groups, so the list stays empty.
  if (versao_ < 3) return;
  const Campos& c = *campos_;
  // In this layout each pag is a repeated level-1 group carrying the values directly.
  for (int i = 1; Extrai(1, "pag", i); ++i) {
    TpagCollectionItem& pag = NFe.pag.Add();
    pag.tPag = c.Cod<TFormaPagamento>("tPag");
    pag.vPag = c.Cur("vPag");
    if (Extrai(2, "card")) {
      pag.tpIntegra = c.Cod<TtpIntegra>("tpIntegra");
      pag.CNPJ = c.Str("CNPJ");
      pag.tBand = c.Cod<TBandeiraCartao>("tBand");
      pag.cAut = c.Str("cAut");
    }
  }
}

void TNFeR::LerPag400() {
  NFe.pag.Clear();
  // vTroco stays unset unless the pag group has a non-empty vTroco.
  NFe.vTroco.reset();
  if (!Extrai(1, "pag")) return;
  if (!campos_->Str("vTroco").empty()) NFe.vTroco = campos_->Cur("vTroco");
  for (int i = 1; Extrai(2, "detPag", i); ++i) LerDetPag(NFe.pag.Add());
}

void TNFeR::LerDetPag(TpagCollectionItem& pag) {
  const Campos& c = *campos_;
  // indPag is converted only when present with a value. Otherwise it is left as it was.
  if (!c.Str("indPag").empty()) pag.indPag = c.Cod<TIndicadorPagamento>("indPag");
  pag.tPag = c.Cod<TFormaPagamento>("tPag");
  pag.xPag = c.Str("xPag");
  pag.vPag = c.Cur("vPag");
  pag.dPag = c.Dat("dPag");
  pag.CNPJPag = c.Str("CNPJPag");
  pag.UFPag = c.Str("UFPag");
  // The card data is a level-3 child of the detPag entry.
  if (Extrai(3, "card")) {
    pag.tpIntegra = c.Cod<TtpIntegra>("tpIntegra");
    pag.CNPJ = c.Str("CNPJ");
    pag.tBand = c.Cod<TBandeiraCartao>("tBand");
    pag.cAut = c.Str("cAut");
    pag.CNPJReceb = c.Str("CNPJReceb");
    pag.idTermPag = c.Str("idTermPag");
  }
}

void TNFeR::LerInfIntermed() {
  if (!Extrai(1, "infIntermed")) return;
  NFe.infIntermed.CNPJ = campos_->Str("CNPJ");
  NFe.infIntermed.idCadIntTran = campos_->Str("idCadIntTran");
}

void TNFeR::LerInfAdic() {
  TInfAdic& inf = NFe.InfAdic;
  // The lists are cleared before the presence check, so a missing infAdic leaves them empty.
  inf.obsCont.Clear();
  inf.obsFisco.Clear();
  inf.procRef.Clear();
  if (!Extrai(1, "infAdic")) return;
  const Campos& c = *campos_;
  inf.infAdFisco = c.Str("infAdFisco");
  inf.infCpl = c.Str("infCpl");
  for (int i = 1; Extrai(2, "obsCont", i); ++i) LerObsCont(inf.obsCont.Add());
  for (int i = 1; Extrai(2, "obsFisco", i); ++i) LerObsFisco(inf.obsFisco.Add());
  for (int i = 1; Extrai(2, "procRef", i); ++i) LerProcRef(inf.procRef.Add());
}

void TNFeR::LerObsCont(TobsContCollectionItem& obs) {
  obs.xCampo = campos_->Atributo("xCampo");
  obs.xTexto = campos_->Str("xTexto");
}

void TNFeR::LerObsFisco(TobsFiscoCollectionItem& obs) {
  obs.xCampo = campos_->Atributo("xCampo");
  obs.xTexto = campos_->Str("xTexto");
}

void TNFeR::LerProcRef(TprocRefCollectionItem& proc) {
  proc.nProc = campos_->Str("nProc");
  proc.indProc = campos_->Cod<TIndicadorProcesso>("indProc");
  proc.tpAto = campos_->Cod<TTipoAtoConcessorio>("tpAto");
}

void TNFeR::LerExporta() {
  if (!Extrai(1, "exporta")) return;
  const Campos& c = *campos_;
  TExporta& e = NFe.exporta;
  e.UFembarq = c.Str("UFEmbarq");
  e.xLocEmbarq = c.Str("xLocEmbarq");
  e.UFSaidaPais = c.Str("UFSaidaPais");
  e.xLocExporta = c.Str("xLocExporta");
  e.xLocDespacho = c.Str("xLocDespacho");
}

void TNFeR::LerCompra() {
  if (!Extrai(1, "compra")) return;
  const Campos& c = *campos_;
  NFe.compra.xNEmp = c.Str("xNEmp");
  NFe.compra.xPed = c.Str("xPed");
  NFe.compra.xCont = c.Str("xCont");
}

void TNFeR::LerCana() {
  TCana& cana = NFe.cana;
  cana.fordia.Clear();
  cana.deduc.Clear();
  if (!Extrai(1, "cana")) return;
  const Campos& c = *campos_;
  cana.safra = c.Str("safra");
  cana.ref = c.Str("ref");
  cana.qTotMes = c.Dbl("qTotMes");
  cana.qTotAnt = c.Dbl("qTotAnt");
  cana.qTotGer = c.Dbl("qTotGer");
  cana.vFor = c.Cur("vFor");
  cana.vTotDed = c.Cur("vTotDed");
  cana.vLiqFor = c.Cur("vLiqFor");
  for (int i = 1; Extrai(2, "forDia", i); ++i) {
    TForDiaCollectionItem& dia = cana.fordia.Add();
    // The dia attribute is parsed as a number and truncated toward zero. Text that does not parse
    // gives 0.
    dia.dia = static_cast<std::int32_t>(TextToFloatDef(campos_->Atributo("dia"), 0));
    // qtde uses ten decimals (tcDe10).
    dia.qtde = c.Cur("qtde", tcDe10);
  }
  for (int i = 1; Extrai(2, "deduc", i); ++i) {
    TDeducCollectionItem& d = cana.deduc.Add();
    d.xDed = c.Str("xDed");
    d.vDed = c.Cur("vDed");
  }
}

void TNFeR::LerInfRespTec() {
  if (!Extrai(1, "infRespTec")) return;
  const Campos& c = *campos_;
  TinfRespTec& r = NFe.infRespTec;
  r.CNPJ = c.Str("CNPJ");
  r.xContato = c.Str("xContato");
  r.email = c.Str("email");
  r.fone = c.Str("fone");
  r.idCSRT = c.Str("idCSRT");
  r.hashCSRT = c.Str("hashCSRT");
}

void TNFeR::LerInfSolicNFF() {
  if (Extrai(1, "infSolicNFF")) NFe.infSolicNFF.xSolic = campos_->Str("xSolic");
}

void TNFeR::LerAgropecuario() {
  Tagropecuario& a = NFe.agropecuario;
  a.defensivo.Clear();
  // guiaTransito is reset first and created only when the element is present.
  a.guiaTransito.reset();
  if (!Extrai(1, "agropecuario")) return;
  const Campos& c = *campos_;
  for (int i = 1; Extrai(2, "defensivo", i); ++i) {
    TdefensivoCollectionItem& d = a.defensivo.Add();
    d.nReceituario = c.Str("nReceituario");
    d.CPFRespTec = c.Str("CPFRespTec");
  }
  if (Extrai(2, "guiaTransito")) {
    TguiaTransito& g = a.guiaTransito.emplace();
    g.tpGuia = c.Cod<TTipoGuiaTransito>("tpGuia");
    g.UFGuia = c.Str("UFGuia");
    g.serieGuia = c.Str("serieGuia");
    g.nGuia = c.Str("nGuia");
  }
}

void TNFeR::LerInfPAA() {
  if (!Extrai(1, "infPAA")) return;
  const Campos& c = *campos_;
  TinfPAA& p = NFe.infPAA;
  p.CNPJPAA = c.Str("CNPJPAA");
  p.SignatureValue = c.Str("SignatureValue");
  p.Modulus = c.Str("Modulus");
  p.Exponent = c.Str("Exponent");
}

void TNFeR::LerAssinatura() {
  // The signature element, or the whole text when it has none.
  if (!Extrai(1, "Signature")) campos_->Usar(0);
  const Campos& c = *campos_;
  TSignature& sig = NFe.signature;
  // URI is taken only from a Reference element whose first attribute is URI.
  sig.URI = c.Atual().AtributoInicial("Reference", "URI");
  sig.DigestValue = c.Str("DigestValue");
  sig.SignatureValue = c.Str("SignatureValue");
  sig.X509Certificate = c.Str("X509Certificate");
}

void TNFeR::LerInfNFeSupl() {
  if (!Extrai(1, "infNFeSupl")) return;
  // The canonical form holds a CDATA section as escaped text.
  NFe.infNFeSupl.qrCode = TrimText(DecodificarTextoXml(campos_->Esp("qrCode")));
  NFe.infNFeSupl.urlChave = campos_->Str("urlChave");
}

void TNFeR::LerProtNFe() {
  // Without protNFe, the authorisation fields stay as they were.
  if (!Extrai(1, "protNFe")) return;
  const Campos& c = *campos_;
  TProcNFe& p = NFe.procNFe;
  p.tpAmb = c.Cod<TTipoAmbiente>("tpAmb");
  p.verAplic = c.Str("verAplic");
  p.chNFe = c.Str("chNFe");
  // The receipt timestamp includes the time (tcDatHor).
  p.dhRecbto = c.Dat("dhRecbto", tcDatHor);
  p.nProt = c.Str("nProt");
  p.digVal = c.Str("digVal");
  // cStat is read as an integer, so non-digit characters in it are skipped by the conversion.
  p.cStat = c.Int("cStat");
  p.xMotivo = c.Str("xMotivo");
}

}  // namespace orvik
