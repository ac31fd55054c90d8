// Builders of NF-e / NFC-e documents with valid data, used by the writer and
// reader tests of the xml subsystem.
#include "nfe_fixtures.h"

#include "fiscal/access_key.h"
#include "model/datetime.h"

namespace orvik::test {
namespace {

// Example: base 100.00 (raw 1000000) times rate 18.00 (raw 180000) gives 1.8e11; divided by 1e8
// that is 1800 cents, returned as raw 180000, which is 18.00.
Currency Percentual(Currency base, Currency taxa) {
  // base * taxa / 100, rounded to cents: raw * raw / 10^8 counts cents.
  const long double centavos = static_cast<long double>(base.Raw()) * taxa.Raw() / 1e8L;
  // Adding 0.5 before truncation rounds non-negative halves up. For example, 10.00 at 1.65 gives
  // 16.5 cents, which becomes 17, so 0.17.
  return Currency::FromRaw(static_cast<long long>(centavos + 0.5L) * 100);
}

// The 43 digits followed by their check digit.
std::string ComDigito(const std::string& chave43) {
  // AccessKeyCheckDigit writes the digit into dv, and it is appended as the 44th character.
  int dv = 0;
  AccessKeyCheckDigit(chave43, dv);
  return chave43 + std::to_string(dv);
}

}  // namespace

// Builds one unit at vProd, with ICMS 18%, PIS 1.65% and COFINS 7.6%, each on the full value. For
// vProd 100 this gives vICMS 18.00, vPIS 1.65 and vCOFINS 7.60.
void PreencherItemSimples(TDetCollectionItem& det, int nItem, Currency vProd) {
  TProd& p = det.Prod;
  p.nItem = nItem;
  p.cProd = "P" + std::to_string(nItem);
  p.cEAN = "";
  p.xProd = "PRODUTO DE TESTE " + std::to_string(nItem);
  p.NCM = "22030000";
  p.CFOP = "5102";
  p.uCom = "UN";
  p.qCom = Currency(1.0);
  // With qCom and qTrib at 1, the unit prices equal vProd, stored as double.
  p.vUnCom = vProd.ToDouble();
  p.vProd = vProd;
  p.cEANTrib = "";
  p.uTrib = "UN";
  p.qTrib = Currency(1.0);
  p.vUnTrib = vProd.ToDouble();
  p.IndTot = itSomaTotalNFe;

  TImposto& imp = det.Imposto;
  imp.ICMS.orig = oeNacional;
  imp.ICMS.CST = cst00;
  imp.ICMS.modBC = dbiValorOperacao;
  imp.ICMS.vBC = vProd;
  imp.ICMS.pICMS = Currency(18.0);
  // Each tax value is computed after its rate is set, because Percentual reads that rate.
  imp.ICMS.vICMS = Percentual(vProd, imp.ICMS.pICMS);
  imp.PIS.CST = pis01;
  imp.PIS.vBC = vProd;
  imp.PIS.pPIS = Currency(1.65);
  imp.PIS.vPIS = Percentual(vProd, imp.PIS.pPIS);
  imp.COFINS.CST = cof01;
  imp.COFINS.vBC = vProd;
  imp.COFINS.pCOFINS = Currency(7.6);
  imp.COFINS.vCOFINS = Percentual(vProd, imp.COFINS.pCOFINS);
}

// Adds an item's values into ICMSTot. Adjusters that change taxes or freight must therefore run
// before this call.
void SomarAosTotais(TNFe& nfe, const TDetCollectionItem& det) {
  TICMSTot& t = nfe.Total.ICMSTot;
  const TImposto& imp = det.Imposto;
  t.vBC += imp.ICMS.vBC;
  t.vICMS += imp.ICMS.vICMS;
  t.vBCST += imp.ICMS.vBCST;
  t.vST += imp.ICMS.vICMSST;
  t.vProd += det.Prod.vProd;
  t.vFrete += det.Prod.vFrete;
  t.vSeg += det.Prod.vSeg;
  t.vDesc += det.Prod.vDesc;
  t.vOutro += det.Prod.vOutro;
  t.vII += imp.II.vII;
  t.vIPI += imp.IPI.vIPI;
  t.vPIS += imp.PIS.vPIS;
  t.vCOFINS += imp.COFINS.vCOFINS;
  // Item value = vProd - vDesc + vFrete + vSeg + vOutro + vICMSST + vIPI. For example, 10 - 0.25 +
  // 1 + 0.5 + 0.75 = 12.00, before any ST or IPI.
  const Currency valor = det.Prod.vProd - det.Prod.vDesc + det.Prod.vFrete + det.Prod.vSeg + det.Prod.vOutro +
                         imp.ICMS.vICMSST + imp.IPI.vIPI;
  t.vNF += valor;
  // Only the first payment is credited. Payments added after the items receive nothing from here.
  if (nfe.pag.Count() > 0) nfe.pag.Items(0).vPag += valor;
}

// Sets version, identification, emitter and model-dependent recipient and payment. It does not
// reset items or totals.
void NFeBuilder::Base(double versao, int modelo) {
  TNFe& n = nfe_;
  n.infNFe.SetVersao(versao);
  TIde& ide = n.Ide;
  ide.cUF = 35;
  ide.cNF = 12345678;
  // Model 65 chooses the consumer variants; any other model gets the NF-e variants.
  ide.natOp = modelo == 65 ? "VENDA AO CONSUMIDOR" : "VENDA DE MERCADORIA";
  ide.indPag = ipVista;
  ide.modelo = modelo;
  ide.serie = 1;
  ide.nNF = 4321;
  ide.dEmi = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  ide.tpNF = tnSaida;
  ide.idDest = doInterna;
  ide.cMunFG = kMunSaoPaulo;
  ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taProducao;
  ide.finNFe = fnNormal;
  ide.indFinal = modelo == 65 ? cfConsumidorFinal : cfNao;
  ide.indPres = modelo == 65 ? pcPresencial : pcNao;
  ide.procEmi = peAplicativoContribuinte;
  ide.verProc = "Emissor 1.0";

  TEmit& e = n.Emit;
  e.CNPJCPF = kCNPJEmitente;
  e.xNome = "EMPRESA EMITENTE DE TESTE LTDA";
  e.xFant = "EMITENTE";
  e.IE = "110042490114";
  e.CRT = crtRegimeNormal;
  TenderEmit& ee = e.EnderEmit;
  ee.xLgr = "AVENIDA PAULISTA";
  ee.nro = "1000";
  ee.xCpl = "SALA 5";
  ee.xBairro = "BELA VISTA";
  ee.cMun = kMunSaoPaulo;
  ee.xMun = "SAO PAULO";
  ee.UF = "SP";
  ee.CEP = 1310100;
  ee.cPais = 1058;
  ee.xPais = "BRASIL";
  ee.fone = "(11) 3333-4444";

  TDest& d = n.Dest;
  // Only model 55 gets a full recipient. Other models keep just indIEDest.
  if (modelo == 55) {
    d.CNPJCPF = kCNPJDestinatario;
    d.xNome = "CLIENTE DESTINATARIO LTDA";
    d.indIEDest = inContribuinte;
    d.IE = "81234507";
    d.Email = "compras@cliente.com.br";
    TenderDest& ed = d.EnderDest;
    ed.xLgr = "RUA DO OUVIDOR";
    ed.nro = "50";
    ed.xBairro = "CENTRO";
    ed.cMun = kMunRio;
    ed.xMun = "RIO DE JANEIRO";
    ed.UF = "RJ";
    ed.CEP = 20040030;
    ed.cPais = 1058;
    ed.xPais = "BRASIL";
    ed.fone = "2122223333";
    // The recipient's address is in RJ while the emitter is in SP, so idDest is switched from
    // internal.
    ide.idDest = doInterestadual;
  } else {
    d.indIEDest = inNaoContribuinte;
    // Clear before Add leaves exactly one cash payment, and ComItem credits each item's value to
    // it.
    n.pag.Clear();
    n.pag.Add().tPag = fpDinheiro;
  }
  n.Transp.modFrete = modelo == 65 ? mfSemFrete : mfContaEmitente;
}

NFeBuilder& NFeBuilder::NFe310() {
  Base(3.10, 55);
  return *this;
}

NFeBuilder& NFeBuilder::NFe300() {
  Base(3.00, 55);
  return *this;
}

NFeBuilder& NFeBuilder::NFe200() {
  Base(2.00, 55);
  nfe_.Ide.dSaiEnt = DateTime::Encode(2016, 5, 10);
  // hSaiEnt carries a time of day, with its date part fixed at 1899-12-30.
  nfe_.Ide.hSaiEnt = DateTime::Encode(1899, 12, 30, 14, 15, 0);
  return *this;
}

NFeBuilder& NFeBuilder::NFCe310() {
  Base(3.10, 65);
  return *this;
}

NFeBuilder& NFeBuilder::NFe400() {
  Base(4.00, 55);
  // As the first payment of a model 55 document, this boleto receives every later item's value.
  TpagCollectionItem& boleto = nfe_.pag.Add();
  boleto.indPag = ipPrazo;
  boleto.tPag = fpBoletoBancario;
  return *this;
}

NFeBuilder& NFeBuilder::NFCe400() {
  Base(4.00, 65);
  return *this;
}

NFeBuilder& NFeBuilder::ComCPF() {
  nfe_.Dest.CNPJCPF = kCPFConsumidor;
  return *this;
}

NFeBuilder& NFeBuilder::Homologacao() {
  nfe_.Ide.tpAmb = taHomologacao;
  return *this;
}

// Add comes before Count, so nItem is 1-based in insertion order. The adjuster runs before the
// totals, so its changes are summed, and an empty function is skipped.
NFeBuilder& NFeBuilder::ComItem(Currency vProd, const std::function<void(TDetCollectionItem&)>& ajuste) {
  TDetCollectionItem& det = nfe_.Det.Add();
  PreencherItemSimples(det, nfe_.Det.Count(), vProd);
  if (ajuste) ajuste(det);
  SomarAosTotais(nfe_, det);
  return *this;
}

NFeBuilder& NFeBuilder::ComTransporte() {
  TTransp& t = nfe_.Transp;
  t.modFrete = mfContaDestinatario;
  t.Transporta.CNPJCPF = kCNPJTransportadora;
  t.Transporta.xNome = "TRANSPORTES CURITIBA LTDA";
  t.Transporta.IE = "1012345689";
  t.Transporta.xEnder = "RUA XV DE NOVEMBRO 200";
  t.Transporta.xMun = "CURITIBA";
  t.Transporta.UF = "PR";
  t.veicTransp.placa = "ABC1234";
  t.veicTransp.UF = "PR";
  t.veicTransp.RNTC = "12345678";
  // Two trailers and two volumes, each volume with two seals. Volume i gets qVol 10*i and pesoL
  // 12.5*i, so the second has 20 and 25.0.
  for (const char* placa : {"DEF5678", "GHI9012"}) {
    TreboqueCollectionItem& r = t.Reboque.Add();
    r.placa = placa;
    r.UF = "PR";
  }
  for (int i = 1; i <= 2; ++i) {
    TVolCollectionItem& v = t.Vol.Add();
    v.qVol = 10 * i;
    v.esp = "CAIXA";
    v.marca = "MARCA";
    v.nVol = std::to_string(i);
    v.pesoL = Currency(12.5 * i);
    v.pesoB = Currency(13.25 * i);
    v.Lacres.Add().nLacre = "L" + std::to_string(i) + "A";
    v.Lacres.Add().nLacre = "L" + std::to_string(i) + "B";
  }
  return *this;
}

NFeBuilder& NFeBuilder::ComCobranca() {
  TCobr& c = nfe_.Cobr;
  c.Fat.nFat = "FAT-4321";
  c.Fat.vOrig = Currency(300.0);
  c.Fat.vLiq = Currency(300.0);
  // Three duplicates of 100 due in months 6, 7 and 8 sum to the invoice's 300.
  for (int i = 1; i <= 3; ++i) {
    TDupCollectionItem& d = c.Dup.Add();
    d.nDup = "4321-" + std::to_string(i);
    d.dVenc = DateTime::Encode(2016, 5 + i, 10);
    d.vDup = Currency(100.0);
  }
  return *this;
}

NFeBuilder& NFeBuilder::ComPagamentoCartao() {
  // Reads vNF, so it must follow every ComItem. The card gets total minus 10 and cash gets 10; for
  // example, vNF 50 becomes 40 + 10.
  const Currency total = nfe_.Total.ICMSTot.vNF;
  nfe_.pag.Clear();
  TpagCollectionItem& cartao = nfe_.pag.Add();
  cartao.tPag = fpCartaoCredito;
  cartao.vPag = total - Currency(10.0);
  cartao.tpIntegra = tiPagIntegrado;
  cartao.CNPJ = kCNPJTransportadora;
  cartao.tBand = bcMasterCard;
  cartao.cAut = "AUT123456";
  TpagCollectionItem& dinheiro = nfe_.pag.Add();
  dinheiro.tPag = fpDinheiro;
  dinheiro.vPag = Currency(10.0);
  return *this;
}

NFeBuilder& NFeBuilder::ComInfAdic() {
  TInfAdic& i = nfe_.InfAdic;
  i.infAdFisco = "INFORMACAO DE INTERESSE DO FISCO";
  i.infCpl = "PEDIDO 998 - ENTREGA EM HORARIO COMERCIAL";
  TobsContCollectionItem& oc = i.obsCont.Add();
  oc.xCampo = "Vendedor";
  oc.xTexto = "JOAO";
  TobsFiscoCollectionItem& of = i.obsFisco.Add();
  of.xCampo = "Regime";
  of.xTexto = "ESPECIAL 12";
  TprocRefCollectionItem& pr = i.procRef.Add();
  pr.nProc = "PROC-2016-001";
  pr.indProc = ipJusticaFederal;
  return *this;
}

NFeBuilder& NFeBuilder::ComExportaCompraCana() {
  TExporta& ex = nfe_.exporta;
  ex.UFembarq = "SP";
  ex.xLocEmbarq = "PORTO DE SANTOS";
  ex.UFSaidaPais = "SP";
  ex.xLocExporta = "PORTO DE SANTOS";
  ex.xLocDespacho = "RECINTO ALFANDEGADO";
  nfe_.compra.xNEmp = "2016NE000123";
  nfe_.compra.xPed = "PED-77";
  nfe_.compra.xCont = "CONTRATO 5/2016";
  TCana& c = nfe_.cana;
  c.safra = "2015/2016";
  c.ref = "04/2016";
  // Daily quantities 1500.5 and 3001.0 sum to qTotMes 4501.5. qTotGer is qTotMes + qTotAnt, and
  // vLiqFor is vFor - vTotDed (9003 - 50).
  for (int dia = 1; dia <= 2; ++dia) {
    TForDiaCollectionItem& f = c.fordia.Add();
    f.dia = dia;
    f.qtde = Currency(1500.5 * dia);
  }
  c.qTotMes = 4501.5;
  c.qTotAnt = 10000.0;
  c.qTotGer = 14501.5;
  TDeducCollectionItem& d = c.deduc.Add();
  d.xDed = "TAXA DE FRETE";
  d.vDed = Currency(50.0);
  c.vFor = Currency(9003.0);
  c.vTotDed = Currency(50.0);
  c.vLiqFor = Currency(8953.0);
  return *this;
}

// Adds one reference of each kind. Both keys get their check digit computed rather than written
// out.
NFeBuilder& NFeBuilder::ComReferencias() {
  TNFrefCollection& refs = nfe_.Ide.NFref;
  refs.Add().refNFe = ComDigito("3516051122233300018155001000001234112345678");
  TRefNF& nf = refs.Add().RefNF;
  nf.cUF = 35;
  nf.AAMM = "1604";
  nf.CNPJ = kCNPJDestinatario;
  nf.modelo = 1;
  nf.serie = 2;
  nf.nNF = 555;
  TRefNFP& nfp = refs.Add().RefNFP;
  nfp.cUF = 41;
  nfp.AAMM = "1603";
  nfp.CNPJCPF = kCPFConsumidor;
  nfp.IE = "1012345689";
  nfp.modelo = "04";
  nfp.serie = 1;
  nfp.nNF = 77;
  refs.Add().refCTe = ComDigito("4116056118668000017457001000000001100000001");
  TRefECF& ecf = refs.Add().RefECF;
  ecf.modelo = ECFModRef2D;
  ecf.nECF = "5";
  ecf.nCOO = "1234";
  return *this;
}

// Runs any change on the whole document. It is used last in a chain so that earlier builders
// cannot overwrite it.
NFeBuilder& NFeBuilder::Com(const std::function<void(TNFe&)>& ajuste) {
  ajuste(nfe_);
  return *this;
}

}  // namespace orvik::test
