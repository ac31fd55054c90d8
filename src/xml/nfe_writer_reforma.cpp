// Writer of the tax-reform groups of layout 4.00: IBS/CBS and selective tax of each item,
// their totals, the debit/credit note kinds, government purchase and prepayment references.
// Called by TNFeW (nfe_writer.cpp, nfe_writer_det.cpp) for documents of version 4.00.
#include <string>
#include <string_view>

#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "xml/nfe_reforma_xml.h"

namespace orvik {
namespace {

// Name of a group's closing tag ("/" and the name), built by appending.
std::string FimDoGrupo(std::string_view grupo) {
  // Starts with a single '/', so "gIBSUF" becomes "/gIBSUF". It is used where the group name
  // arrives as a parameter (GerarTributo, GerarCredPres, GerarTotalTributo), so the closing tag
  // cannot be written as a literal.
  std::string fim(1, '/');
  fim.append(grupo);
  return fim;
}

// Callers append the limit itself, as GerarIdeCompraGovPagAntecipado does with "99".
constexpr std::string_view kMsgMaximo = "Número de ocorrências maior que o máximo permitido - Máximo ";
// Raised by GerarIBSCBS when more than one of these four groups is set. Even then, only the first
// one present is written.
constexpr std::string_view kMsgEscolhaTributacao =
    "Informe somente um dos grupos gIBSCBS, gIBSCBSMono, gTransfCred ou gAjusteCompet";
// Raised when both credit groups are set. GerarIBSCBS then writes gCredPresOper and drops
// gCredPresIBSZFM.
constexpr std::string_view kMsgEscolhaCredPres = "Informe somente um dos grupos gCredPresOper ou gCredPresIBSZFM";
// Shared by every access key field and by its invalid-content alert.
constexpr std::string_view kDescChave = "Chave de acesso";

// The field formats of the reform types: values 13.2, rates 3.2-4 (written with four decimals),
// quantities 11.4. The alert identifier is the element name unless the layout gives one.
void wValor(TGerador& g, std::string_view tag, Currency v, std::string_view desc, std::string_view id = {}) {
  // An empty id falls back to the tag, so only vBC (alert id "UB16") reports under a different
  // identifier. The field is required, with a length of 1 to 15.
  g.wCampo(tcDe2, id.empty() ? tag : id, tag, 1, 15, 1, v, desc);
}

void wAliquota(TGerador& g, std::string_view tag, Currency v, std::string_view desc) {
  // Four decimals, up to 7 characters, required.
  g.wCampo(tcDe4, tag, tag, 1, 7, 1, v, desc);
}

void wQuantidade(TGerador& g, std::string_view tag, Currency v, std::string_view desc) {
  // Same four-decimal type as the rates but up to 15 characters, matching the 11.4 quantities.
  g.wCampo(tcDe4, tag, tag, 1, 15, 1, v, desc);
}

// Numeric codes of fixed size: CST (3), cClassTrib (6), cCredPres (2).
void wCodigo(TGerador& g, std::string_view tag, int tamanho, const std::string& v, std::string_view desc) {
  // Minimum and maximum are both tamanho, and the code is passed as text, so its leading zeros
  // must already be present.
  g.wCampo(tcEsp, tag, tag, tamanho, tamanho, 1, v, desc);
}

// An access key (44 characters, letters of an alphanumeric CNPJ kept, valid check digit).
void wChave(TGerador& g, std::string_view tag, const std::string& chave) {
  // The key is normalised first, so both the written value and the check digit test see the same
  // characters.
  const std::string caracteres = KeyCharacters(chave);
  g.wCampo(tcStr, tag, tag, 44, 44, 1, caracteres, kDescChave);
  // An invalid key is still written; only an alert marks it.
  if (!IsValidAccessKey(caracteres)) g.wAlerta(tag, tag, kDescChave, kMsgConteudoInvalido);
}

// Assessment period "AAAA-MM", from 2025-01 on.
void wCompetencia(TGerador& g, const std::string& competApur) {
  constexpr std::string_view desc = "Ano e mês referência do período de apuração (AAAA-MM)";
  // The value is written as given before it is checked, so a bad period appears in the output
  // together with its alert.
  g.wCampo(tcStr, "competApur", "competApur", 7, 7, 1, competApur, desc);
  // Checks the shape "dddd-dd" before any number is parsed, so std::stoi below never receives
  // non-digits.
  const bool formato = competApur.size() == 7 && competApur[4] == '-' && IsNumber(competApur.substr(0, 4)) &&
                       IsNumber(competApur.substr(5, 2));
  // A malformed value yields month 0, which would fail the range test anyway.
  const int mes = formato ? std::stoi(competApur.substr(5, 2)) : 0;
  // Plain string comparison works because both sides have fixed width and zero-padded digits.
  // "2024-12" is below "2025-01", while "2025-13" passes the shape and comparison but fails the
  // month test.
  if (!formato || competApur < "2025-01" || mes < 1 || mes > 12)
    g.wAlerta("competApur", "competApur", desc, kMsgConteudoInvalido);
}

// ---- Item: selective tax ---------------------------------------------------------------

void GerarIS(TGerador& g, const TIS& is) {
  g.wGrupo("IS", "IS");
  wCodigo(g, "CSTIS", 3, is.CSTIS, "Código Situação Tributária do Imposto Seletivo");
  wCodigo(g, "cClassTribIS", 6, is.cClassTribIS, "Código de Classificação Tributária do Imposto Seletivo");
  // Without Calculo only the two codes are written, with no base, rate or value.
  if (is.Calculo) {
    wValor(g, "vBCIS", is.vBCIS, "Valor do BC");
    wAliquota(g, "pIS", is.pIS, "Alíquota do Imposto Seletivo (percentual)");
    if (is.pISEspec) wAliquota(g, "pISEspec", *is.pISEspec, "Alíquota do Imposto Seletivo (por valor)");
    // A blank unit omits both uTrib and qTrib. A set unit requires a positive quantity.
    if (!TrimText(is.uTrib).empty()) {
      constexpr std::string_view descQ = "Quantidade com base no campo uTrib informado";
      g.wCampo(tcStr, "uTrib", "uTrib", 1, 6, 1, is.uTrib, "Unidade de medida do Imposto Seletivo");
      wQuantidade(g, "qTrib", is.qTrib, descQ);
      // Zero or negative quantities are written and then flagged.
      if (is.qTrib.Raw() <= 0) g.wAlerta("qTrib", "qTrib", descQ, kMsgConteudoInvalido);
    }
    wValor(g, "vIS", is.vIS, "Valor do Imposto Seletivo calculado");
  }
  g.wGrupo("/IS");
}

// ---- Item: IBS and CBS ------------------------------------------------------------------

void GerarDif(TGerador& g, const TgDif& dif) {
  // Deferral: rate then value, both required inside the group.
  g.wGrupo("gDif", "gDif");
  wAliquota(g, "pDif", dif.pDif, "Percentual do diferimento");
  wValor(g, "vDif", dif.vDif, "Valor do diferimento");
  g.wGrupo("/gDif");
}

void GerarDevTrib(TGerador& g, const TgDevTrib& dev) {
  // A single required value: the tax returned.
  g.wGrupo("gDevTrib", "gDevTrib");
  wValor(g, "vDevTrib", dev.vDevTrib, "Valor do tributo devolvido");
  g.wGrupo("/gDevTrib");
}

void GerarRed(TGerador& g, const TgRed& red) {
  // Reduction percentage, then the effective rate that results from it.
  g.wGrupo("gRed", "gRed");
  wAliquota(g, "pRedAliq", red.pRedAliq, "Percentual de redução de alíquota do cClassTrib");
  wAliquota(g, "pAliqEfet", red.pAliqEfet, "Alíquota efetiva que será aplicada à base de cálculo");
  g.wGrupo("/gRed");
}

// gIBSUF, gIBSMun and gCBS share their shape: rate, deferral, return, reduction, value.
template <class Grupo>
void GerarTributo(TGerador& g, std::string_view grupo, std::string_view tagAliquota, Currency aliquota,
                  const Grupo& t, std::string_view tagValor, Currency valor, std::string_view desc) {
  // The rate and value are passed separately because their member names differ per group (pIBSUF,
  // pIBSMun, pCBS), while gDif, gDevTrib and gRed share names and are read from t. The optional
  // subgroups sit between rate and value in this fixed order.
  g.wGrupo(grupo, grupo);
  // desc completes both labels, for example "do IBS da UF" gives "Alíquota do IBS da UF" and
  // "Valor do IBS da UF".
  wAliquota(g, tagAliquota, aliquota, std::string("Alíquota ") + std::string(desc));
  if (t.gDif) GerarDif(g, *t.gDif);
  if (t.gDevTrib) GerarDevTrib(g, *t.gDevTrib);
  if (t.gRed) GerarRed(g, *t.gRed);
  wValor(g, tagValor, valor, std::string("Valor ") + std::string(desc));
  g.wGrupo(FimDoGrupo(grupo));
}

// All six amounts are required and come in pairs of rate then value, in the order UF,
// municipality, CBS.
void GerarTribRegular(TGerador& g, const TgTribRegular& r) {
  constexpr std::string_view aliq = "Alíquota caso não cumprida a condição resolutória/suspensiva";
  constexpr std::string_view valor = "Valor caso não cumprida a condição resolutória/suspensiva";
  g.wGrupo("gTribRegular", "gTribRegular");
  wCodigo(g, "CSTReg", 3, r.CSTReg, "Código da Situação Tributária do IBS e CBS");
  wCodigo(g, "cClassTribReg", 6, r.cClassTribReg, "Código de Classificação Tributária do IBS e CBS");
  wAliquota(g, "pAliqEfetRegIBSUF", r.pAliqEfetRegIBSUF, aliq);
  wValor(g, "vTribRegIBSUF", r.vTribRegIBSUF, valor);
  wAliquota(g, "pAliqEfetRegIBSMun", r.pAliqEfetRegIBSMun, aliq);
  wValor(g, "vTribRegIBSMun", r.vTribRegIBSMun, valor);
  wAliquota(g, "pAliqEfetRegCBS", r.pAliqEfetRegCBS, aliq);
  wValor(g, "vTribRegCBS", r.vTribRegCBS, valor);
  g.wGrupo("/gTribRegular");
}

// Same pairing and order as gTribRegular, holding the amounts without the government purchase
// reduction.
void GerarTribCompraGov(TGerador& g, const TgTribCompraGov& c) {
  constexpr std::string_view aliq = "Alíquota sem a redução da compra governamental";
  constexpr std::string_view valor = "Valor que seria devido sem a redução da compra governamental";
  g.wGrupo("gTribCompraGov", "gTribCompraGov");
  wAliquota(g, "pAliqIBSUF", c.pAliqIBSUF, aliq);
  wValor(g, "vTribIBSUF", c.vTribIBSUF, valor);
  wAliquota(g, "pAliqIBSMun", c.pAliqIBSMun, aliq);
  wValor(g, "vTribIBSMun", c.vTribIBSMun, valor);
  wAliquota(g, "pAliqCBS", c.pAliqCBS, aliq);
  wValor(g, "vTribCBS", c.vTribCBS, valor);
  g.wGrupo("/gTribCompraGov");
}

// The order is fixed: base, IBS of the state, IBS of the municipality, their sum vIBS, then CBS,
// then the two optional groups.
void GerarIBSCBSCompleto(TGerador& g, const TgIBSCBS& t) {
  g.wGrupo("gIBSCBS", "gIBSCBS");
  wValor(g, "vBC", t.vBC, "Base de cálculo do IBS e da CBS", "UB16");
  GerarTributo(g, "gIBSUF", "pIBSUF", t.gIBSUF.pIBSUF, t.gIBSUF, "vIBSUF", t.gIBSUF.vIBSUF, "do IBS da UF");
  GerarTributo(g, "gIBSMun", "pIBSMun", t.gIBSMun.pIBSMun, t.gIBSMun, "vIBSMun", t.gIBSMun.vIBSMun,
               "do IBS do Município");
  wValor(g, "vIBS", t.vIBS, "Valor do IBS");
  GerarTributo(g, "gCBS", "pCBS", t.gCBS.pCBS, t.gCBS, "vCBS", t.gCBS.vCBS, "da CBS");
  if (t.gTribRegular) GerarTribRegular(g, *t.gTribRegular);
  if (t.gTribCompraGov) GerarTribCompraGov(g, *t.gTribCompraGov);
  g.wGrupo("/gIBSCBS");
}

// Each of the four subgroups is optional and written in this order. The two item totals are always
// written, even when no subgroup is present.
void GerarMono(TGerador& g, const TgIBSCBSMono& m) {
  g.wGrupo("gIBSCBSMono", "gIBSCBSMono");
  if (m.gMonoPadrao) {
    const TgMonoPadrao& p = *m.gMonoPadrao;
    g.wGrupo("gMonoPadrao", "gMonoPadrao");
    wQuantidade(g, "qBCMono", p.qBCMono, "Quantidade tributada na monofasia");
    wAliquota(g, "adRemIBS", p.adRemIBS, "Alíquota ad rem do IBS");
    wAliquota(g, "adRemCBS", p.adRemCBS, "Alíquota ad rem da CBS");
    wValor(g, "vIBSMono", p.vIBSMono, "Valor do IBS monofásico");
    wValor(g, "vCBSMono", p.vCBSMono, "Valor da CBS monofásica");
    g.wGrupo("/gMonoPadrao");
  }
  if (m.gMonoReten) {
    const TgMonoReten& r = *m.gMonoReten;
    // Unlike gMonoPadrao, which writes both rates and then both values, this group and the next
    // two pair each rate with its value.
    g.wGrupo("gMonoReten", "gMonoReten");
    wQuantidade(g, "qBCMonoReten", r.qBCMonoReten, "Quantidade tributada sujeita a retenção");
    wAliquota(g, "adRemIBSReten", r.adRemIBSReten, "Alíquota ad rem do IBS sujeito a retenção");
    wValor(g, "vIBSMonoReten", r.vIBSMonoReten, "Valor do IBS monofásico sujeito a retenção");
    wAliquota(g, "adRemCBSReten", r.adRemCBSReten, "Alíquota ad rem da CBS sujeita a retenção");
    wValor(g, "vCBSMonoReten", r.vCBSMonoReten, "Valor da CBS monofásica sujeita a retenção");
    g.wGrupo("/gMonoReten");
  }
  if (m.gMonoRet) {
    const TgMonoRet& r = *m.gMonoRet;
    g.wGrupo("gMonoRet", "gMonoRet");
    wQuantidade(g, "qBCMonoRet", r.qBCMonoRet, "Quantidade tributada retida anteriormente");
    wAliquota(g, "adRemIBSRet", r.adRemIBSRet, "Alíquota ad rem do IBS retido anteriormente");
    wValor(g, "vIBSMonoRet", r.vIBSMonoRet, "Valor do IBS retido anteriormente");
    wAliquota(g, "adRemCBSRet", r.adRemCBSRet, "Alíquota ad rem da CBS retida anteriormente");
    wValor(g, "vCBSMonoRet", r.vCBSMonoRet, "Valor da CBS retida anteriormente");
    g.wGrupo("/gMonoRet");
  }
  if (m.gMonoDif) {
    const TgMonoDif& d = *m.gMonoDif;
    g.wGrupo("gMonoDif", "gMonoDif");
    wAliquota(g, "pDifIBS", d.pDifIBS, "Percentual do diferimento do IBS monofásico");
    wValor(g, "vIBSMonoDif", d.vIBSMonoDif, "Valor do IBS monofásico diferido");
    wAliquota(g, "pDifCBS", d.pDifCBS, "Percentual do diferimento da CBS monofásica");
    wValor(g, "vCBSMonoDif", d.vCBSMonoDif, "Valor da CBS monofásica diferida");
    g.wGrupo("/gMonoDif");
  }
  wValor(g, "vTotIBSMonoItem", m.vTotIBSMonoItem, "Total de IBS monofásico do item");
  wValor(g, "vTotCBSMonoItem", m.vTotCBSMonoItem, "Total da CBS monofásica do item");
  g.wGrupo("/gIBSCBSMono");
}

// Only the two amounts being transferred.
void GerarTransfCred(TGerador& g, const TgTransfCred& t) {
  g.wGrupo("gTransfCred", "gTransfCred");
  wValor(g, "vIBS", t.vIBS, "Valor do IBS a ser transferido");
  wValor(g, "vCBS", t.vCBS, "Valor da CBS a ser transferida");
  g.wGrupo("/gTransfCred");
}

// The period is validated by wCompetencia before the two amounts.
void GerarAjusteCompet(TGerador& g, const TgAjusteCompet& a) {
  g.wGrupo("gAjusteCompet", "gAjusteCompet");
  wCompetencia(g, a.competApur);
  wValor(g, "vIBS", a.vIBS, "Valor do IBS");
  wValor(g, "vCBS", a.vCBS, "Valor da CBS");
  g.wGrupo("/gAjusteCompet");
}

// Reversal amounts. GerarIBSCBS writes this independently of which tax group was chosen.
void GerarEstornoCred(TGerador& g, const TgEstornoCred& e) {
  g.wGrupo("gEstornoCred", "gEstornoCred");
  wValor(g, "vIBSEstCred", e.vIBSEstCred, "Valor do IBS a ser estornado");
  wValor(g, "vCBSEstCred", e.vCBSEstCred, "Valor da CBS a ser estornada");
  g.wGrupo("/gEstornoCred");
}

// The same vCredPres member goes to one of two tags: with CondicaoSuspensiva set it becomes
// vCredPresCondSus, otherwise vCredPres.
void GerarCredPres(TGerador& g, std::string_view grupo, const TgCredPres& c) {
  g.wGrupo(grupo, grupo);
  wAliquota(g, "pCredPres", c.pCredPres, "Percentual do Crédito Presumido");
  if (c.CondicaoSuspensiva)
    wValor(g, "vCredPresCondSus", c.vCredPres, "Valor do Crédito Presumido em Condição Suspensiva");
  else
    wValor(g, "vCredPres", c.vCredPres, "Valor do Crédito Presumido");
  g.wGrupo(FimDoGrupo(grupo));
}

// Base and code come first. The IBS and CBS credit groups are each optional and reuse
// GerarCredPres.
void GerarCredPresOper(TGerador& g, const TgCredPresOper& c) {
  g.wGrupo("gCredPresOper", "gCredPresOper");
  wValor(g, "vBCCredPres", c.vBCCredPres, "Valor da Base de Cálculo do Crédito Presumido da Operação");
  wCodigo(g, "cCredPres", 2, c.cCredPres, "Código de Classificação do Crédito Presumido");
  if (c.gIBSCredPres) GerarCredPres(g, "gIBSCredPres", *c.gIBSCredPres);
  if (c.gCBSCredPres) GerarCredPres(g, "gCBSCredPres", *c.gCBSCredPres);
  g.wGrupo("/gCredPresOper");
}

void GerarCredPresIBSZFM(TGerador& g, const TgCredPresIBSZFM& z) {
  g.wGrupo("gCredPresIBSZFM", "gCredPresIBSZFM");
  wCompetencia(g, z.competApur);
  // The enum is written as a one-character code.
  g.wCampo(tcStr, "tpCredPresIBSZFM", "tpCredPresIBSZFM", 1, 1, 1, EnumToCode(z.tpCredPresIBSZFM),
           "Classificação do crédito presumido na ZFM");
  wValor(g, "vCredPresIBSZFM", z.vCredPresIBSZFM, "Valor do crédito presumido calculado sobre o saldo devedor");
  g.wGrupo("/gCredPresIBSZFM");
}

void GerarIBSCBS(TGerador& g, const TIBSCBS& t) {
  constexpr std::string_view descCST = "Código Situação Tributária do IBS/CBS";
  g.wGrupo("IBSCBS", "IBSCBS");
  wCodigo(g, "CST", 3, t.CST, descCST);
  wCodigo(g, "cClassTrib", 6, t.cClassTrib, "Código de Classificação Tributária do IBS e CBS");
  // The element appears only when the flag is set, and then always with the value "1".
  if (t.indDoacao) g.wCampo(tcStr, "indDoacao", "indDoacao", 1, 1, 1, "1", "Indica se a operação é de doação");
  // One choice of the schema: the first group present is written.
  const int tributacoes = t.gIBSCBS.has_value() + t.gIBSCBSMono.has_value() + t.gTransfCred.has_value() +
                          t.gAjusteCompet.has_value();
  // The alert is raised, but output continues. For example, with gIBSCBS and gTransfCred both set,
  // only gIBSCBS is written.
  if (tributacoes > 1) g.wAlerta("IBSCBS", "IBSCBS", descCST, kMsgEscolhaTributacao);
  if (t.gIBSCBS)
    GerarIBSCBSCompleto(g, *t.gIBSCBS);
  else if (t.gIBSCBSMono)
    GerarMono(g, *t.gIBSCBSMono);
  else if (t.gTransfCred)
    GerarTransfCred(g, *t.gTransfCred);
  else if (t.gAjusteCompet)
    GerarAjusteCompet(g, *t.gAjusteCompet);
  // Written after whichever tax group was chosen, whether or not any was.
  if (t.gEstornoCred) GerarEstornoCred(g, *t.gEstornoCred);
  // Same rule as above: alert on both, then the if/else keeps gCredPresOper.
  if (t.gCredPresOper && t.gCredPresIBSZFM) g.wAlerta("IBSCBS", "IBSCBS", descCST, kMsgEscolhaCredPres);
  if (t.gCredPresOper)
    GerarCredPresOper(g, *t.gCredPresOper);
  else if (t.gCredPresIBSZFM)
    GerarCredPresIBSZFM(g, *t.gCredPresIBSZFM);
  g.wGrupo("/IBSCBS");
}

// ---- Totals -------------------------------------------------------------------------------

void GerarTotalTributo(TGerador& g, std::string_view grupo, Currency vDif, Currency vDevTrib,
                       std::string_view tagValor, Currency valor) {
  // Used for the state and municipal IBS totals. All three amounts are required, and the last tag
  // varies (vIBSUF or vIBSMun).
  g.wGrupo(grupo, grupo);
  wValor(g, "vDif", vDif, "Total do Diferimento");
  wValor(g, "vDevTrib", vDevTrib, "Total de devoluções de tributos");
  wValor(g, tagValor, valor, "Valor total");
  g.wGrupo(FimDoGrupo(grupo));
}

// The base total is always written. Each of the four subgroups is optional.
void GerarIBSCBSTot(TGerador& g, const TIBSCBSTot& t) {
  g.wGrupo("IBSCBSTot", "IBSCBSTot");
  wValor(g, "vBCIBSCBS", t.vBCIBSCBS, "Total Base de Cálculo do IBS e da CBS");
  if (t.gIBS) {
    const TgIBSTot& ibs = *t.gIBS;
    g.wGrupo("gIBS", "gIBS");
    GerarTotalTributo(g, "gIBSUF", ibs.gIBSUF.vDif, ibs.gIBSUF.vDevTrib, "vIBSUF", ibs.gIBSUF.vIBSUF);
    GerarTotalTributo(g, "gIBSMun", ibs.gIBSMun.vDif, ibs.gIBSMun.vDevTrib, "vIBSMun", ibs.gIBSMun.vIBSMun);
    wValor(g, "vIBS", ibs.vIBS, "Valor total do IBS");
    wValor(g, "vCredPres", ibs.vCredPres, "Total do Crédito Presumido");
    wValor(g, "vCredPresCondSus", ibs.vCredPresCondSus, "Total do Crédito Presumido Condição Suspensiva");
    g.wGrupo("/gIBS");
  }
  if (t.gCBS) {
    const TgCBSTot& cbs = *t.gCBS;
    // CBS has no state or municipal split, so its deferral and return totals sit directly in gCBS
    // instead of going through GerarTotalTributo.
    g.wGrupo("gCBS", "gCBS");
    wValor(g, "vDif", cbs.vDif, "Total do Diferimento");
    wValor(g, "vDevTrib", cbs.vDevTrib, "Total de devoluções de tributos");
    wValor(g, "vCBS", cbs.vCBS, "Valor total da CBS");
    wValor(g, "vCredPres", cbs.vCredPres, "Total do Crédito Presumido");
    wValor(g, "vCredPresCondSus", cbs.vCredPresCondSus, "Total do Crédito Presumido Condição Suspensiva");
    g.wGrupo("/gCBS");
  }
  if (t.gMono) {
    const TgMonoTot& m = *t.gMono;
    g.wGrupo("gMono", "gMono");
    wValor(g, "vIBSMono", m.vIBSMono, "Valor total do IBS monofásico");
    wValor(g, "vCBSMono", m.vCBSMono, "Valor total da CBS monofásica");
    wValor(g, "vIBSMonoReten", m.vIBSMonoReten, "Valor total do IBS monofásico sujeito a retenção");
    wValor(g, "vCBSMonoReten", m.vCBSMonoReten, "Valor total da CBS monofásica sujeita a retenção");
    wValor(g, "vIBSMonoRet", m.vIBSMonoRet, "Valor do IBS monofásico retido anteriormente");
    wValor(g, "vCBSMonoRet", m.vCBSMonoRet, "Valor da CBS monofásica retida anteriormente");
    g.wGrupo("/gMono");
  }
  if (t.gEstornoCred) {
    g.wGrupo("gEstornoCred", "gEstornoCred");
    wValor(g, "vIBSEstCred", t.gEstornoCred->vIBSEstCred, "Valor total do IBS estornado");
    wValor(g, "vCBSEstCred", t.gEstornoCred->vCBSEstCred, "Valor total da CBS estornada");
    g.wGrupo("/gEstornoCred");
  }
  g.wGrupo("/IBSCBSTot");
}

}  // namespace

// ---- Identification -----------------------------------------------------------------------

void GerarIdeMunicipioIBS(TGerador& g, const TIde& ide) {
  constexpr std::string_view desc = "Código do Município do fato gerador do IBS / CBS";
  // Optional with a width of 7. Zero skips the code check below, so only a nonzero, unknown code
  // raises the alert.
  g.wCampo(tcInt, "cMunFGIBS", "cMunFGIBS", 7, 7, 0, ide.cMunFGIBS, desc);
  if (ide.cMunFGIBS != 0 && !IsValidMunicipalityCode(ide.cMunFGIBS))
    g.wAlerta("cMunFGIBS", "cMunFGIBS", desc, kMsgConteudoInvalido);
}

void GerarIdeTipoNotaDebitoCredito(TGerador& g, const TIde& ide) {
  // Required by the kind of note: finNFe 6 is a debit note, 5 a credit note.
  g.wCampo(tcStr, "tpNFDebito", "tpNFDebito", 2, 2, ide.finNFe == fnNotaDebito ? 1 : 0,
           EnumToCode(ide.tpNFDebito), "Tipo de Nota de Débito");
  g.wCampo(tcStr, "tpNFCredito", "tpNFCredito", 2, 2, ide.finNFe == fnNotaCredito ? 1 : 0,
           EnumToCode(ide.tpNFCredito), "Tipo de Nota de Crédito");
}

void GerarIdeCompraGovPagAntecipado(TGerador& g, const TIde& ide) {
  // Written only when the purchase data is present. Its three fields are then all required.
  if (ide.gCompraGov) {
    const TgCompraGov& c = *ide.gCompraGov;
    g.wGrupo("gCompraGov", "gCompraGov");
    g.wCampo(tcStr, "tpEnteGov", "tpEnteGov", 1, 1, 1, EnumToCode(c.tpEnteGov), "Tipo de Ente Governamental");
    wAliquota(g, "pRedutor", c.pRedutor, "Percentual de redução de alíquota em compra governamental");
    g.wCampo(tcStr, "tpOperGov", "tpOperGov", 1, 1, 1, EnumToCode(c.tpOperGov),
             "Tipo da operação com ente governamental");
    g.wGrupo("/gCompraGov");
  }
  if (ide.gPagAntecipado.Count() > 0) {
    g.wGrupo("gPagAntecipado", "gPagAntecipado");
    // Every key is written and validated, even beyond 99.
    for (const TrefNFeAntecipadoCollectionItem& ref : ide.gPagAntecipado) wChave(g, "refNFe", ref.refNFe);
    // An excess of references is reported once, after all of them have been written.
    if (ide.gPagAntecipado.Count() > 99)
      g.wAlerta("refNFe", "refNFe", kDescChave, std::string(kMsgMaximo) + "99");
    g.wGrupo("/gPagAntecipado");
  }
}

// ---- Item -----------------------------------------------------------------------------------

void GerarImpostoReforma(TGerador& g, const TImposto& imposto) {
  // IS always precedes IBSCBS, and either may be absent.
  if (imposto.IS) GerarIS(g, *imposto.IS);
  if (imposto.IBSCBS) GerarIBSCBS(g, *imposto.IBSCBS);
}

void GerarDetReforma(TGerador& g, const TDetCollectionItem& det) {
  // The item value is optional.
  if (det.vItem) wValor(g, "vItem", *det.vItem, "Valor total do Item");
  const TDFeReferenciado& ref = det.DFeReferenciado;
  // An empty key means no referenced document, and the whole group is skipped.
  if (!ref.chaveAcesso.empty()) {
    constexpr std::string_view desc = "Número do item do documento referenciado";
    g.wGrupo("DFeReferenciado", "DFeReferenciado");
    wChave(g, "chaveAcesso", ref.chaveAcesso);
    // The raw nItem is written as optional text of 1 to 3 characters, then checked trimmed.
    g.wCampo(tcStr, "nItem", "nItem", 1, 3, 0, ref.nItem, desc);
    const std::string nItem = TrimText(ref.nItem);
    // Evaluation stops early, so std::stoi runs only on at most three digits and cannot throw. "0"
    // or "05" fails on the leading zero, and "991" fails on the limit of 990.
    if (!nItem.empty() && (!IsNumber(nItem) || nItem.size() > 3 || nItem[0] == '0' || std::stoi(nItem) > 990))
      g.wAlerta("nItem", "nItem", desc, kMsgConteudoInvalido);
    g.wGrupo("/DFeReferenciado");
  }
}

// ---- Totals -----------------------------------------------------------------------------------

void GerarTotalReforma(TGerador& g, const TTotal& total) {
  // The selective tax total is written only when present.
  if (total.ISTot) {
    g.wGrupo("ISTot", "ISTot");
    wValor(g, "vIS", total.ISTot->vIS, "Valor Total do Imposto Seletivo");
    g.wGrupo("/ISTot");
  }
  if (total.IBSCBSTot) GerarIBSCBSTot(g, *total.IBSCBSTot);
  // Optional total, with occurrence 0 unlike the required values of wValor.
  if (total.vNFTot)
    g.wCampo(tcDe2, "vNFTot", "vNFTot", 1, 15, 0, *total.vNFTot,
             "Valor Total da NF considerando os impostos por fora IBS, CBS e IS");
}

}  // namespace orvik
