// Item builders for the NF-e writer tests (see nfe_fixtures_itens.h): the modifiers for
// the product's special groups and the tax groups.
#include "nfe_fixtures_itens.h"

#include <cstdio>
#include <string>
#include <vector>

#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "nfe_fixtures.h"

namespace orvik::test {

namespace {

// Builds a Currency from a double, so the fixture values below read as plain decimals.
Currency C(double v) { return Currency(v); }

// Two-digit year of the machine's date, zero-padded: MachineYear() % 100, so 2025 gives "25" and
// 2009 gives "09". For a remainder of 0 to 99 the text is two characters, well inside the 8-byte
// buffer.
std::string AnoCurto() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", MachineYear() % 100);
  return buf;
}

}  // namespace

// Twelve characters: the two-digit year and ten fixed digits. The year follows the machine's date,
// so the number stays acceptable in whatever year the tests run.
std::string NumeroDIValido() { return AnoCurto() + "1234567890"; }

// The base is the year plus "123456" (eight digits). The digit that Modulo11 computes over the
// base with the arguments 2 and 9 is appended, and "20" goes in front: 2 + 8 + 1 = 11 characters.
// Each call in the same year gives the same value.
std::string DrawbackValido() {
  const std::string base = AnoCurto() + "123456";
  return "20" + base + std::to_string(Modulo11(base, 2, 9));
}

// The year plus ten fixed digits, twelve characters like NumeroDIValido.
std::string NumeroREValido() { return AnoCurto() + "1234567001"; }

// The date is fixed here, so unlike the numbers above the key does not depend on the machine's
// year. substr(3) drops the first three characters of the built id, leaving the bare key that
// chNFe takes.
std::string ChaveNFeValida() {
  std::string id;
  BuildAccessKey(35, 12345678, "11222333000181", DateTime::Encode(2016, 5, 10), 1, 1001, 1, 55, id);
  return id.substr(3);
}

// Assign(TICMS()) resets every ICMS field first, so values from PreencherItemSimples or an earlier
// call never leak into the group under test. orig and CST are set before the switch because every
// case keeps them; some cases then replace CST.
void ComICMS(TDetCollectionItem& det, TCSTIcms cst) {
  TICMS& i = det.Imposto.ICMS;
  i.Assign(TICMS());
  i.orig = oeNacional;
  i.CST = cst;
  // Own ICMS by the value of the operation. vICMS is derived from the base and the rate:
  // proprio(80, 18) gives 80 × 18 / 100 = 14.40.
  auto proprio = [&i](double vBC, double pICMS) {
    i.modBC = dbiValorOperacao;
    i.vBC = C(vBC);
    i.pICMS = C(pICMS);
    i.vICMS = C(vBC * pICMS / 100.0);
  };
  // Fixed ST values that agree with each other. A base of 100 raised by pMVAST 40 gives 140; 140
  // at 18 % is 25.20, and less an own ICMS of 18.00 that leaves 7.20.
  auto st = [&i] {
    i.modBCST = dbisMargemValorAgregado;
    i.pMVAST = C(40);
    i.vBCST = C(140);
    i.pICMSST = C(18);
    i.vICMSST = C(7.20);
  };
  switch (cst) {
    case cst00:
      proprio(100, 18);
      break;
    case cst10:
      proprio(100, 18);
      st();
      break;
    // pRedBC 20 cuts the base of 100 to 80, so the own ICMS is 14.40. vICMSDeson 3.60 is 18.00 −
    // 14.40, the tax that the reduction takes away.
    case cst20:
      i.pRedBC = C(20);
      proprio(80, 18);
      i.vICMSDeson = C(3.60);
      i.motDesICMS = mdiOutros;
      break;
    case cst30:
      st();
      break;
    // No own ICMS here; the whole 18.00 of a 100 item is given as relieved.
    case cst40:
      i.vICMSDeson = C(18);
      i.motDesICMS = mdiTaxi;
      break;
    // proprio first sets vICMS to 18. The deferral of pDif 50 % makes vICMSDif 9, and vICMS is
    // then overwritten with 18 − 9 = 9. The overwrite must come after proprio, or proprio would
    // put the 18 back.
    case cst51:
      proprio(100, 18);
      i.vICMSOp = C(18);
      i.pDif = C(50);
      i.vICMSDif = C(9);
      i.vICMS = C(9);
      break;
    case cst60:
      i.vBCSTRet = C(100);
      i.vICMSSTRet = C(18);
      break;
    case cst70:
      i.pRedBC = C(20);
      proprio(80, 18);
      st();
      break;
    case cst90:
      proprio(100, 18);
      st();
      break;
    // The pseudo-codes never stay in i.CST: they become 10 or 90. The group is told apart by pBCOp
    // and UFST, as the reader test's partition cases show in the other direction.
    case cstPart10:
    case cstPart90:
      i.CST = cst == cstPart10 ? cst10 : cst90;
      proprio(100, 18);
      st();
      i.pBCOp = C(100);
      i.UFST = "SP";
      break;
    // Stored as plain CST 41. The retained and destination ST values are what set it apart from a
    // bare 41; the reader test reads an ICMSST group with CST 41 back as cstRep41.
    case cstRep41:
      i.CST = cst41;
      i.vBCSTRet = C(100);
      i.vICMSSTRet = C(18);
      i.vBCSTDest = C(100);
      i.vICMSSTDest = C(12);
      break;
    default:  // 41, 50, 80, 81 and the codes without a group: orig and CST only
      break;
  }
}

// Same reset-then-fill scheme as ComICMS. credito puts 2.56 in both the rate and the value, which
// is 2.56 % of a 100 item.
void ComCSOSN(TDetCollectionItem& det, TCSOSNIcms csosn) {
  TICMS& i = det.Imposto.ICMS;
  i.Assign(TICMS());
  i.orig = oeNacional;
  i.CSOSN = csosn;
  auto st = [&i] {
    i.modBCST = dbisMargemValorAgregado;
    i.pMVAST = C(40);
    i.vBCST = C(140);
    i.pICMSST = C(18);
    i.vICMSST = C(7.20);
  };
  auto credito = [&i] {
    i.pCredSN = C(2.56);
    i.vCredICMSSN = C(2.56);
  };
  switch (csosn) {
    case csosn101:
      credito();
      break;
    case csosn201:
      st();
      credito();
      break;
    case csosn202:
    case csosn203:
      st();
      break;
    case csosn500:
      i.vBCSTRet = C(100);
      i.vICMSSTRet = C(18);
      break;
    // The only CSOSN with an own ICMS: 18.00 on a base of 100, plus the ST and the credit.
    case csosn900:
      i.modBC = dbiValorOperacao;
      i.vBC = C(100);
      i.pICMS = C(18);
      i.vICMS = C(18);
      st();
      credito();
      break;
    default:  // 102, 103, 300, 400
      break;
  }
}

// A function-local static built on the first call and returned by reference, so tests can iterate
// it without copies. Its 14 entries include the pseudo-codes as cases of their own and leave out
// cst80 and cst81.
const std::vector<TCSTIcms>& CSTsLayout310() {
  static const std::vector<TCSTIcms> csts = {cst00, cst10, cst20, cst30, cst40, cst41,     cst50,    cst51,
                                             cst60, cst70, cst90, cstPart10, cstPart90, cstRep41};
  return csts;
}

// The ten CSOSN values, in the order of their codes.
const std::vector<TCSOSNIcms>& CSOSNs() {
  static const std::vector<TCSOSNIcms> csosns = {csosn101, csosn102, csosn103, csosn201, csosn202,
                                                 csosn203, csosn300, csosn400, csosn500, csosn900};
  return csosns;
}

// orig is set on the item's existing ICMS without a reset. ComICMS and ComCSOSN put orig back to
// oeNacional, so call this after them. The DI number and the drawback follow the machine's year.
void ComImportacao(TDetCollectionItem& det) {
  det.Prod.CFOP = "3102";
  det.Imposto.ICMS.orig = oeEstrangeiraImportacaoDireta;
  TDICollectionItem& di = det.Prod.DI.Add();
  di.nDi = NumeroDIValido();
  di.dDi = DateTime::Encode(2016, 5, 2);
  di.xLocDesemb = "PORTO DE SANTOS";
  di.UFDesemb = "SP";
  di.dDesemb = DateTime::Encode(2016, 5, 4);
  di.tpViaTransp = tvMaritima;
  di.vAFRMM = C(25);
  di.tpIntermedio = tiContaPropria;
  di.cExportador = "EXP-0001";
  // Both additions share nAdicao 1, with nSeqAdi 1 and 2. Only the second carries a discount and a
  // drawback, so the writer emits both a minimal and a filled adi.
  TAdiCollectionItem& a1 = di.adi.Add();
  a1.nAdicao = 1;
  a1.nSeqAdi = 1;
  a1.cFabricante = "FABRICANTE 1";
  TAdiCollectionItem& a2 = di.adi.Add();
  a2.nAdicao = 1;
  a2.nSeqAdi = 2;
  a2.cFabricante = "FABRICANTE 2";
  a2.vDescDI = C(5);
  a2.nDraw = DrawbackValido();
  det.Imposto.II.vBc = C(100);
  det.Imposto.II.vDespAdu = C(10);
  det.Imposto.II.vII = C(12);
  det.Imposto.II.vIOF = C(0.38);
}

// DrawbackValido is called for both entries and gives the same value each time. The second entry
// has no nRE, chNFe or qExport.
void ComExportacao(TDetCollectionItem& det) {
  det.Prod.CFOP = "7101";
  TdetExportCollectionItem& e1 = det.Prod.detExport.Add();
  e1.nDraw = DrawbackValido();
  e1.nRE = NumeroREValido();
  e1.chNFe = ChaveNFeValida();
  e1.qExport = C(1);
  TdetExportCollectionItem& e2 = det.Prod.detExport.Add();
  e2.nDraw = DrawbackValido();
}

// Every value is fixed. The text fields keep their leading zeros, as in cCor and pot.
void ComVeiculo(TDetCollectionItem& det) {
  det.Prod.NCM = "87032310";
  TveicProd& v = det.Prod.veicProd;
  v.tpOP = toVendaConcessionaria;
  v.chassi = "9BWZZZ377VT004251";
  v.cCor = "0001";
  v.xCor = "PRATA";
  v.pot = "0110";
  v.Cilin = "1600";
  v.pesoL = "1050";
  v.pesoB = "1200";
  v.nSerie = "123456789";
  v.tpComb = "16";
  v.nMotor = "MOT123456";
  v.CMT = "1500.0000";
  v.dist = "2500";
  v.anoMod = 2016;
  v.anoFab = 2015;
  v.tpPint = "S";
  v.tpVeic = 6;
  v.espVeic = 1;
  v.VIN = "N";
  v.condVeic = cvAcabado;
  v.cMod = "123456";
  v.cCorDENATRAN = "11";
  v.lota = 5;
  v.tpRest = 0;
}

// For n = 1 and 2 the batches are LOTE1 and LOTE2, made on January n of 2016 and valid until
// January n of 2018, so the two differ in name and dates.
void ComMedicamentos(TDetCollectionItem& det) {
  det.Prod.NCM = "30049099";
  for (int n = 1; n <= 2; ++n) {
    TmedCollectionItem& m = det.Prod.med.Add();
    m.nLote = "LOTE" + std::to_string(n);
    m.qLote = C(10.5);
    m.dFab = DateTime::Encode(2016, 1, n);
    m.dVal = DateTime::Encode(2018, 1, n);
    m.vPMC = C(25.9);
  }
}

// The first weapon is for permitted use and the second for restricted use, so both enum values
// reach the writer.
void ComArmas(TDetCollectionItem& det) {
  det.Prod.NCM = "93020000";
  for (int n = 1; n <= 2; ++n) {
    TarmaCollectionItem& a = det.Prod.arma.Add();
    a.tpArma = n == 1 ? taUsoPermitido : taUsoRestrito;
    a.nSerie = "SER" + std::to_string(n);
    a.nCano = "CANO" + std::to_string(n);
    a.descr = "PISTOLA CALIBRE .380 NUMERO " + std::to_string(n);
  }
}

// The numbers agree: vCIDE 4 is qBCProd 40 × vAliqProd 0.1. The pump readings go from 1000 to
// 1040, a difference of 40, the same as qTemp and the CIDE quantity.
void ComCombustivel(TDetCollectionItem& det) {
  det.Prod.NCM = "27101259";
  det.Prod.CFOP = "5656";
  det.Prod.uCom = "L";
  det.Prod.uTrib = "L";
  TComb& c = det.Prod.comb;
  c.cProdANP = 320102001;
  c.CODIF = "123456789";
  c.qTemp = C(40);
  c.UFcons = "SP";
  c.CIDE.qBCProd = C(40);
  c.CIDE.vAliqProd = C(0.1);
  c.CIDE.vCIDE = C(4);
  c.encerrante.nBico = 1;
  c.encerrante.nBomba = 2;
  c.encerrante.nTanque = 3;
  c.encerrante.vEncIni = C(1000);
  c.encerrante.vEncFin = C(1040);
}

// The ICMS is reset to its defaults so that the item carries no ICMS. vISSQN 5 is 5 % of a base of
// 100. Both municipality fields hold the same code as kMunSaoPaulo, written here as a literal.
void ComServicoISSQN(TDetCollectionItem& det) {
  det.Prod.NCM = "00";
  det.Prod.CFOP = "5933";
  det.Imposto.ICMS.Assign(TICMS());
  TISSQN& s = det.Imposto.ISSQN;
  s.vBC = C(100);
  s.vAliq = C(5);
  s.vISSQN = C(5);
  s.cMunFG = 3550308;
  s.cListServ = "01.01";
  s.cSitTrib = ISSQNcSitTribNORMAL;
  s.vDeducao = C(1);
  s.indISS = iiExigivel;
  s.cServico = "0101";
  s.cMun = 3550308;
  s.cPais = 1058;
  s.indIncentivo = iiNao;
}

// vIPI 10 is 10 % of a base of 100. There is no reset, so any other IPI field already set stays.
void ComIPITributado(TDetCollectionItem& det) {
  TIPI& ipi = det.Imposto.IPI;
  ipi.CST = ipi50;
  ipi.cEnq = "999";
  ipi.vBC = C(100);
  ipi.pIPI = C(10);
  ipi.vIPI = C(10);
}

// One unit at 2.50 gives vIPI 2.50. With no reset, a vBC or pIPI left by ComIPITributado would
// remain.
void ComIPIPorUnidade(TDetCollectionItem& det) {
  TIPI& ipi = det.Imposto.IPI;
  ipi.CST = ipi99;
  ipi.cEnq = "999";
  ipi.qUnid = C(1);
  ipi.vUnid = C(2.5);
  ipi.vIPI = C(2.5);
}

// A reset, then the CST only; cEnq stays at its default.
void ComIPINaoTributado(TDetCollectionItem& det) {
  det.Imposto.IPI.Assign(TIPI());
  det.Imposto.IPI.CST = ipi53;
}

// Both groups are reset. PIS is 1.65 % and COFINS 7.6 % of 100, so each value equals its rate.
void ComPISCOFINSAliquota(TDetCollectionItem& det) {
  TPIS& pis = det.Imposto.PIS;
  pis.Assign(TPIS());
  pis.CST = pis01;
  pis.vBC = C(100);
  pis.pPIS = C(1.65);
  pis.vPIS = C(1.65);
  TCOFINS& cofins = det.Imposto.COFINS;
  cofins.Assign(TCOFINS());
  cofins.CST = cof01;
  cofins.vBC = C(100);
  cofins.pCOFINS = C(7.6);
  cofins.vCOFINS = C(7.6);
}

// By quantity: PIS is 10 × 0.5 = 5 and COFINS is 10 × 1.2 = 12.
void ComPISCOFINSQuantidade(TDetCollectionItem& det) {
  TPIS& pis = det.Imposto.PIS;
  pis.Assign(TPIS());
  pis.CST = pis03;
  pis.qBCProd = C(10);
  pis.vAliqProd = C(0.5);
  pis.vPIS = C(5);
  TCOFINS& cofins = det.Imposto.COFINS;
  cofins.Assign(TCOFINS());
  cofins.CST = cof03;
  cofins.qBCProd = C(10);
  cofins.vAliqProd = C(1.2);
  cofins.vCOFINS = C(12);
}

// The same rates as ComPISCOFINSAliquota, set on the ST groups without a reset.
void ComPISCOFINSST(TDetCollectionItem& det) {
  det.Imposto.PISST.vBc = C(100);
  det.Imposto.PISST.pPis = C(1.65);
  det.Imposto.PISST.vPIS = C(1.65);
  det.Imposto.COFINSST.vBC = C(100);
  det.Imposto.COFINSST.pCOFINS = C(7.6);
  det.Imposto.COFINSST.vCOFINS = C(7.6);
}

// The numbers agree: 18 − 12 = 6 % of 100 is 6.00. Of this, pICMSInterPart 40 % goes to the
// destination (2.40) and the remaining 3.60 to the origin. The FCP is 2 % of 100, which is 2.00.
void ComICMSUFDest(TDetCollectionItem& det) {
  TICMSUFDest& u = det.Imposto.ICMSUFDest;
  u.vBCUFDest = C(100);
  u.pFCPUFDest = C(2);
  u.pICMSUFDest = C(18);
  u.pICMSInter = C(12);
  u.pICMSInterPart = C(40);
  u.vFCPUFDest = C(2);
  u.vICMSUFDest = C(2.4);
  u.vICMSUFRemet = C(3.6);
}

namespace {

void FCP(TICMS& i) {
  i.vBCFCP = C(100);
  i.pFCP = C(2);
  i.vFCP = C(2);
}
// 2 % of the ST base of 140 is 2.80, and less the own FCP of 2.00 that leaves vFCPST 0.80.
void FCPST(TICMS& i) {
  i.vBCFCPST = C(140);
  i.pFCPST = C(2);
  i.vFCPST = C(0.8);
}
void FCPSTRet(TICMS& i) {
  i.pST = C(18);
  i.vICMSSubstituto = C(10);
  i.vBCFCPSTRet = C(100);
  i.pFCPSTRet = C(2);
  i.vFCPSTRet = C(2);
}
// A base of 100 reduced by 10 % gives 90, and 18 % of 90 is 16.20.
void Efetivo(TICMS& i) {
  i.pRedBCEfet = C(10);
  i.vBCEfet = C(90);
  i.pICMSEfet = C(18);
  i.vICMSEfet = C(16.2);
}
void DesoneracaoST(TICMS& i) {
  i.vICMSSTDeson = C(1.5);
  i.motDesICMSST = mdiOutros;
}

}  // namespace

// ComICMS runs first, which resets and fills the 3.10 values; the 4.00 values are added on top.
// For cst02, cst15, cst53 and cst61 ComICMS reaches its default and sets only orig and CST. The
// reference i taken first stays valid, because it names det's ICMS member and Assign changes that
// member's contents in place.
void ComICMS400(TDetCollectionItem& det, TCSTIcms cst) {
  TICMS& i = det.Imposto.ICMS;
  ComICMS(det, cst);
  switch (cst) {
    // Only the rate and the value of the FCP, with no vBCFCP, unlike FCP().
    case cst00:
      i.pFCP = C(2);
      i.vFCP = C(2);
      break;
    case cst10:
    case cst70:
      FCP(i);
      FCPST(i);
      DesoneracaoST(i);
      // Only CST 70 adds the ICMS relief, and it deducts it (indDeduzDeson) as cst20 does.
      if (cst == cst70) {
        i.vICMSDeson = C(3.6);
        i.motDesICMS = mdiOutros;
        i.indDeduzDeson = inoSim;
      }
      break;
    case cst20:
      FCP(i);
      i.indDeduzDeson = inoSim;
      break;
    case cst30:
      FCPST(i);
      i.vICMSDeson = C(2);
      i.motDesICMS = mdiOutros;
      break;
    case cst40:
      i.indDeduzDeson = inoNao;
      break;
    case cst51:
      i.cBenefRBC = "SP810001";
      FCP(i);
      i.pFCPDif = C(50);
      i.vFCPDif = C(1);
      i.vFCPEfet = C(1);
      break;
    case cst60:
      FCPSTRet(i);
      Efetivo(i);
      break;
    case cst90:
      i.pRedBC = C(10);
      i.cBenefRBC = "SP81000199";
      i.vICMSOp = C(18);
      i.pDif = C(50);
      i.vICMSDif = C(9);
      FCP(i);
      i.pFCPDif = C(50);
      i.vFCPDif = C(1);
      FCPST(i);
      i.vICMSDeson = C(1);
      i.motDesICMS = mdiOutros;
      DesoneracaoST(i);
      break;
    case cstPart10:
    case cstPart90:
      FCPST(i);
      i.vICMSDeson = C(1);
      i.motDesICMS = mdiOutros;
      break;
    // ComICMS is called again with cstPart10. Its own switch has no case for cstPart20, so this is
    // what fills the partition fields. CST is then set to 20, and pRedBC is added.
    case cstPart20:
      ComICMS(det, cstPart10);
      i.CST = cst20;
      i.pRedBC = C(20);
      FCPST(i);
      break;
    case cstRep41:
      FCPSTRet(i);
      Efetivo(i);
      break;
    // Filled as cstRep41 for the retained and destination values, then stored as CST 60.
    case cstRep60:
      ComICMS(det, cstRep41);
      i.CST = cst60;
      FCPSTRet(i);
      break;
    // Single-phase by quantity: 100 × 1.2 = 120. CST 15 adds the retained part, 50 × 1.1 = 55, and
    // the reduction of the rate.
    case cst02:
    case cst15:
      i.qBCMono = C(100);
      i.adRemICMS = C(1.2);
      i.vICMSMono = C(120);
      if (cst == cst15) {
        i.qBCMonoReten = C(50);
        i.adRemICMSReten = C(1.1);
        i.vICMSMonoReten = C(55);
        i.pRedAdRem = C(10);
        i.motRedAdRem = mraOutros;
      }
      break;
    // 120 for the operation, of which pDif 50 % (60) is deferred and 60 is due.
    case cst53:
      i.qBCMono = C(100);
      i.adRemICMS = C(1.2);
      i.vICMSMonoOp = C(120);
      i.pDif = C(50);
      i.vICMSMonoDif = C(60);
      i.vICMSMono = C(60);
      break;
    // The previously retained single-phase values: 100 × 1.2 = 120.
    case cst61:
      i.qBCMonoRet = C(100);
      i.adRemICMSRet = C(1.2);
      i.vICMSMonoRet = C(120);
      break;
    default:  // 41, 50
      break;
  }
}

// Twenty entries, including the 4.00 pseudo-codes cstPart20 and cstRep60 that ComICMS400 alone
// handles.
const std::vector<TCSTIcms>& CSTsLayout400() {
  static const std::vector<TCSTIcms> csts = {cst00, cst02, cst10, cst15, cst20, cst30, cst40,
                                             cst41, cst50, cst51, cst53, cst60, cst61, cst70,
                                             cst90, cstPart10, cstPart20, cstPart90, cstRep41, cstRep60};
  return csts;
}

// Like ComICMS400: ComCSOSN resets and fills the group, and the switch adds the 4.00 values.
void ComCSOSN400(TDetCollectionItem& det, TCSOSNIcms csosn) {
  TICMS& i = det.Imposto.ICMS;
  ComCSOSN(det, csosn);
  switch (csosn) {
    case csosn201:
    case csosn202:
    case csosn203:
    case csosn900:
      FCPST(i);
      break;
    case csosn500:
      FCPSTRet(i);
      Efetivo(i);
      break;
    default:
      break;
  }
}

// The batches now go in rastro rather than in med. qLote is 10.5 and 21.0, and only the second
// batch has cAgreg, so both forms are written.
void ComMedicamento400(TDetCollectionItem& det) {
  det.Prod.NCM = "30049099";
  TmedCollectionItem& m = det.Prod.med.Add();
  m.cProdANVISA = "1234567890123";
  m.vPMC = C(59.9);
  for (int n = 1; n <= 2; ++n) {
    TrastroCollectionItem& r = det.Prod.rastro.Add();
    r.nLote = "LOTE" + std::to_string(n);
    r.qLote = C(10.5 * n);
    r.dFab = DateTime::Encode(2016, 1, n);
    r.dVal = DateTime::Encode(2018, 1, n);
    if (n == 2) r.cAgreg = "AGREG-0002";
  }
}

void ComMedicamentoIsento400(TDetCollectionItem& det) {
  det.Prod.NCM = "30049099";
  TmedCollectionItem& m = det.Prod.med.Add();
  m.cProdANVISA = "ISENTO";
  m.xMotivoIsencao = "MEDICAMENTO MANIPULADO";
  m.vPMC = C(12);
}

// Starts from the 3.10 fuel and then replaces cProdANP. The gas shares add up to 60 + 30 + 10 =
// 100. The loop adds a national origin for 35 and an imported one for 33, each at 50 %.
void ComCombustivel400(TDetCollectionItem& det) {
  ComCombustivel(det);
  TComb& c = det.Prod.comb;
  c.cProdANP = 210203001;
  c.descANP = "GLP";
  c.pGLP = C(60);
  c.pGNn = C(30);
  c.pGNi = C(10);
  c.vPart = C(5.25);
  c.pBio = C(12.5);
  for (int uf : {35, 33}) {
    TorigCombCollectionItem& o = c.origComb.Add();
    o.indImport = uf == 35 ? imNacional : imImportado;
    o.cUFOrig = uf;
    o.pOrig = C(50);
  }
}

// CNPJFab reuses kCNPJTransportadora for a CNPJ with valid check digits. The loop adds two
// presumed credits that differ only in their code.
void ComProduto400(TDetCollectionItem& det) {
  TProd& p = det.Prod;
  p.cEAN = "SEM GTIN";
  p.cEANTrib = "SEM GTIN";
  p.cBarra = "ABC123456";
  p.cBarraTrib = "ABC123456";
  p.CEST = "0300100";
  p.indEscala = escNaoRelevante;
  p.CNPJFab = kCNPJTransportadora;
  p.cBenef = "SEM CBENEF";
  for (int n = 1; n <= 2; ++n) {
    TgCredCollectionItem& g = p.gCred.Add();
    g.cCredPresumido = "SP00000" + std::to_string(n);
    g.pCredPresumido = C(1.5);
    g.vCredPresumido = C(1.5);
  }
  p.tpCredPresIBSZFM = cpzBensConsumoFinal;
  p.indBemMovelUsado = true;
  p.infProdNFF.cProdFisco = "12345678901234";
  p.infProdNFF.cOperNFF = "1";
  p.infProdEmb.xEmb = "CAIXA";
  p.infProdEmb.qVolEmb = C(12);
  p.infProdEmb.uEmb = "UN";
  det.obsItem.obsCont.xCampo = "Lote cliente";
  det.obsItem.obsCont.xTexto = "PEDIDO 77";
  det.obsItem.obsFisco.xCampo = "Regime";
  det.obsItem.obsFisco.xTexto = "ESPECIAL";
}

}  // namespace orvik::test
