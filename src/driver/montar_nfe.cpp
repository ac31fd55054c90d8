// The sale mapping: reads the sale header, lines, customer, products and
// payments through parameterised statements and fills one document of the
// engine's list. Used by the emission run.
#include "driver/montar_nfe.h"

#include <optional>
#include <vector>

#include "driver/fb_client.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "model/errors.h"

namespace orvik {

namespace {

constexpr const char* kMsgSemNumeroDanfe = "É necessário ter o numero do Danfe para prosseguir!";
constexpr const char* kMsgOperacaoAbortada = "Operation aborted";
constexpr int kCodigoBrasil = 1058;
constexpr const char* kNomeBrasil = "BRASIL";
constexpr Rounding kArredondar = Rounding::HalfAwayFromZero;

// The queries of one mapping; each opener replaces the statement, binds pID and
// reports whether a row came back.
struct TConsultasVenda {
  explicit TConsultasVenda(TFbConnection& conexao)
      : qryMovimento(conexao), qryItens(conexao), qryPagamentos(conexao), qryCliente(conexao),
        qryProduto(conexao) {}

  TFbQuery qryMovimento;
  TFbQuery qryItens;
  TFbQuery qryPagamentos;
  TFbQuery qryCliente;
  TFbQuery qryProduto;
};

bool Abrir(TFbQuery& query, std::initializer_list<std::string_view> linhas, int id) {
  query.Close();
  query.SetSQL(linhas);
  query.ParamByName("pID").AsInteger(id);
  query.Open();
  return !query.Eof();
}

bool AbrirMovimento(TFbQuery& q, int id) {
  return Abrir(q,
               {"select max(m.id_ce) as id_ce,", "       max(m.id_cupom) as id_cupom,",
                "       max(m.id_cliente) as id_cliente", "from movimento m", "where m.id_cupom = :pID"},
               id);
}

bool AbrirItens(TFbQuery& q, int id) {
  return Abrir(q, {"select * from movimento i", "where i.id_cupom = :pID"}, id);
}

// The contract's columns plus the four the recipient needs: RAZAO, INSC (the
// state registration again), CEP and TELEFONES.
bool AbrirCliente(TFbQuery& q, int id) {
  return Abrir(q,
               {"select c.cnpj,", "       c.insc_estadual,", "       c.endereco,", "       c.numero,",
                "       c.complemento,", "       c.bairro,", "       c.municipio,", "       c.cod_municipio,",
                "       c.cidade,", "       c.uf,", "       c.razao,", "       c.insc_estadual as insc,",
                "       c.cep,", "       c.telefones", "from clientes c", "where c.id_cliente = :pID"},
               id);
}

bool AbrirProduto(TFbQuery& q, int id) {
  return Abrir(q, {"select * from produtos p", "where p.id_produto = :pID"}, id);
}

bool AbrirPagamentos(TFbQuery& q, int id) {
  return Abrir(q,
               {"select t.nome_forma_pg,p.valor from pagamento_movimento p",
                "inner join tipo_de_pagamento t on p.id_tipo_pagamento = t.id_forma_pagamento",
                "where p.id_cupom = :pID"},
               id);
}

// Text of a column of the current row; "" when the query stands on no row.
std::string Texto(TFbQuery& q, std::string_view coluna) {
  return q.Eof() ? std::string() : q.FieldByName(coluna).AsString();
}
int Inteiro(TFbQuery& q, std::string_view coluna) {
  return q.Eof() ? 0 : q.FieldByName(coluna).AsInteger();
}
double Numero(TFbQuery& q, std::string_view coluna) {
  return q.Eof() ? 0.0 : q.FieldByName(coluna).AsDouble();
}
// Money, quantities and rates: NUMERIC columns read exactly.
Currency Moeda(TFbQuery& q, std::string_view coluna) {
  return q.Eof() ? Currency() : q.FieldByName(coluna).AsCurrency();
}

// Optional columns (absent from older databases): "" / nothing when absent or null.
std::string TextoOpcional(TFbQuery& q, std::string_view coluna) {
  const TFbField* f = q.Eof() ? nullptr : q.FindField(coluna);
  return f != nullptr ? TrimText(f->AsString()) : std::string();
}
std::optional<Currency> MoedaOpcional(TFbQuery& q, std::string_view coluna) {
  const TFbField* f = q.Eof() ? nullptr : q.FindField(coluna);
  if (f == nullptr || f->IsNull()) return std::nullopt;
  return f->AsCurrency();
}

// Strict decimal integer, as the platform converts text.
int TextoParaInteiro(const std::string& texto) {
  const std::string t = TrimText(texto);
  std::size_t pos = 0;
  bool ok = !t.empty();
  long long valor = 0;
  if (ok) {
    try {
      valor = std::stoll(t, &pos);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (!ok || pos != t.size() || valor < INT32_MIN || valor > INT32_MAX)
    throw EConvertError("'" + texto + "' is not a valid integer value");
  return static_cast<int>(valor);
}

// Characters 2 and 3 of a CST text (the first one is the origin digit).
std::string CaracteresCST(const std::string& cst) { return cst.size() > 1 ? cst.substr(1, 2) : std::string(); }

std::optional<TCSOSNIcms> CSOSNDoTexto(const std::string& texto) {
  static constexpr std::pair<const char*, TCSOSNIcms> kTabela[] = {
      {"101", csosn101}, {"102", csosn102}, {"103", csosn103}, {"201", csosn201}, {"202", csosn202},
      {"203", csosn203}, {"300", csosn300}, {"400", csosn400}, {"500", csosn500}, {"900", csosn900}};
  for (const auto& [codigo, valor] : kTabela)
    if (texto == codigo) return valor;
  return std::nullopt;
}

std::optional<TCSTIcms> CSTDoTexto(const std::string& texto) {
  static constexpr std::pair<const char*, TCSTIcms> kTabela[] = {
      {"00", cst00}, {"10", cst10}, {"20", cst20}, {"30", cst30}, {"40", cst40}, {"41", cst41},
      {"45", cst45}, {"50", cst50}, {"51", cst51}, {"60", cst60}, {"70", cst70}, {"90", cst90}};
  for (const auto& [codigo, valor] : kTabela)
    if (texto == codigo) return valor;
  return std::nullopt;
}

void PreencherIde(TNFe& nfe, const TOrvikNFe& engine, bool nfce, int cNF, int nNF, const TDadosEmpresa& empresa,
                  const TConfigNFe& config, DateTime agora) {
  TIde& ide = nfe.Ide;
  ide.cNF = cNF;
  ide.natOp = "VENDA DE MERCADORIAS";
  ide.indPag = ipVista;
  ide.modelo = nfce ? 65 : 55;
  ide.serie = 1;
  ide.nNF = nNF;
  ide.dEmi = agora;
  ide.dSaiEnt = agora;
  ide.hSaiEnt = engine.Configuracoes().Geral().VersaoDF() >= ve310 ? DateTime() : agora;
  ide.tpNF = tnSaida;
  switch (config.FormaEmissao) {
    case 0: ide.tpEmis = teNormal; break;
    case 1: ide.tpEmis = teDPEC; break;
    case 2: ide.tpEmis = teContingencia; break;
    case 3: ide.tpEmis = teSCAN; break;
    case 4: ide.tpEmis = teFSDA; break;
    default: break;
  }
  // Contingency at the state's SVC: the engine's emission form, since the run started.
  if (config.ContingenciaSVC && !nfce) {
    ide.tpEmis = engine.Configuracoes().Geral().FormaEmissao();
    ide.dhCont = agora;
    ide.xJust = config.JustificativaContingencia;
  }
  ide.tpAmb = config.Ambiente == 0 ? taProducao : taHomologacao;
  ide.verProc = config.VersaoSistema;
  ide.cUF = UFSiglaToCode(empresa.UF);
  ide.cMunFG = TextoParaInteiro(empresa.CodigoCidade);
  ide.finNFe = fnNormal;
}

void PreencherEmit(TNFe& nfe, const TDadosEmpresa& empresa) {
  TEmit& emit = nfe.Emit;
  switch (empresa.RegimeTributario) {
    case 1: emit.CRT = crtSimplesNacional; break;
    case 2: emit.CRT = crtSimplesExcessoReceita; break;
    case 3: emit.CRT = crtRegimeNormal; break;
    default: break;
  }
  emit.CNPJCPF = empresa.CNPJ;
  emit.IE = empresa.IE;
  emit.IEST.clear();
  emit.xNome = empresa.RazaoSocial;
  emit.xFant = empresa.NomeFantasia;
  emit.IM = empresa.IM;
  emit.CNAE = OnlyDigits(empresa.CNAE);
  TenderEmit& ender = emit.EnderEmit;
  ender.xLgr = empresa.Endereco;
  ender.nro = empresa.Numero;
  ender.xCpl = empresa.Complemento;
  ender.xBairro = empresa.Bairro;
  ender.cMun = TextoParaInteiro(empresa.CodigoCidade);
  ender.xMun = empresa.Cidade;
  ender.UF = empresa.UF;
  ender.CEP = TextoParaInteiro(empresa.CEP);
  ender.fone = empresa.Telefone;
  ender.cPais = kCodigoBrasil;
  ender.xPais = kNomeBrasil;
}

void PreencherDest(TNFe& nfe, TFbQuery& qryCliente, int idCliente, bool nfce) {
  TDest& dest = nfe.Dest;
  TenderDest& ender = dest.EnderDest;
  dest.ISUF.clear();
  ender.cPais = kCodigoBrasil;
  ender.xPais = kNomeBrasil;
  if (idCliente < 1) {
    dest.CNPJCPF.clear();
    dest.indIEDest = inNaoContribuinte;
    dest.IE.clear();
    dest.xNome = "CONSUMIDOR FINAL";
    ender.xLgr.clear();
    ender.nro.clear();
    ender.xCpl.clear();
    ender.xBairro.clear();
    ender.cMun = 0;
    ender.xMun.clear();
    ender.UF.clear();
    ender.CEP = 0;
    ender.fone.clear();
    return;
  }
  dest.CNPJCPF = Texto(qryCliente, "CNPJ");
  const std::string insc = Texto(qryCliente, "INSC");
  if (!nfce && !insc.empty()) {
    dest.indIEDest = inContribuinte;
    dest.IE = insc;
  } else {
    dest.indIEDest = inNaoContribuinte;
    dest.IE.clear();
  }
  dest.xNome = Texto(qryCliente, "RAZAO");
  ender.xLgr = Texto(qryCliente, "ENDERECO");
  ender.nro = Texto(qryCliente, "NUMERO");
  ender.xCpl = Texto(qryCliente, "COMPLEMENTO");
  ender.xBairro = Texto(qryCliente, "BAIRRO");
  ender.cMun = Inteiro(qryCliente, "COD_MUNICIPIO");
  ender.xMun = Texto(qryCliente, "MUNICIPIO");
  ender.UF = Texto(qryCliente, "UF");
  const std::string cep = Texto(qryCliente, "CEP");
  ender.CEP = cep.empty() ? 0 : TextoParaInteiro(cep);
  ender.fone = Texto(qryCliente, "TELEFONES");
}

void PreencherEntrega(TNFe& nfe) {
  const TDest& dest = nfe.Dest;
  TEntrega& entrega = nfe.Entrega;
  entrega.CNPJCPF = dest.CNPJCPF;
  entrega.xLgr = dest.EnderDest.xLgr;
  entrega.nro = dest.EnderDest.nro;
  entrega.xCpl = dest.EnderDest.xCpl;
  entrega.xBairro = dest.EnderDest.xBairro;
  entrega.cMun = dest.EnderDest.cMun;
  entrega.xMun = dest.EnderDest.xMun;
  entrega.UF = dest.EnderDest.UF;
}

// Sums of the lines; the ICMS value sums the rounded line values, as the
// authority checks the total against the items.
struct TAcumulados {
  Currency produtos;
  Currency descontos;
  Currency baseICMS;
  Currency valorICMS;
  Currency valorFCP;                  // layout 4.00
  std::optional<TIBSCBSTot> reforma;  // layout 4.00: items with IBSCBS
  Currency valorIBS;
  Currency valorCBS;
};

// ICMS groups of the regular regime that carry the poverty fund (FCP) of the operation.
bool GrupoComFCP(const TICMS& icms, int regime) {
  if (regime != 2 && regime != 3) return false;
  switch (icms.CST) {
    case cst00: case cst10: case cst20: case cst51: case cst70: case cst90: return true;
    default: return false;
  }
}

// The item's FCP (layout 4.00) from the product's rate PFCP_DANFE, on the ICMS base.
void PreencherFCP(TICMS& icms, TFbQuery& qryProduto, int regime, TAcumulados& acc) {
  const Currency aliquota = MoedaOpcional(qryProduto, "PFCP_DANFE").value_or(Currency());
  if (aliquota <= Currency() || !GrupoComFCP(icms, regime)) return;
  icms.vBCFCP = icms.vBC;
  icms.pFCP = aliquota;
  icms.vFCP = icms.vBC.Percent(aliquota, 2, kArredondar);
  acc.valorFCP += icms.vFCP;
}

// Situations whose class has no rate group: exemption (400) and immunity or no
// incidence (410).
bool CSTSemTributacao(const std::string& cst) { return cst == "400" || cst == "410"; }

// The item's IBS and CBS (layout 4.00) when the product has its situation and class
// (CST_IBSCBS, CCLASSTRIB): base = vProd - vDesc - vICMS - vFCP, each rate the product's
// own (PCBS, PIBS_UF, PIBS_MUN) or the company's, each value rounded to the cent.
void PreencherIBSCBS(TDetCollectionItem& det, TFbQuery& qryProduto, const TDadosEmpresa& empresa,
                     TAcumulados& acc) {
  const std::string cst = TextoOpcional(qryProduto, "CST_IBSCBS");
  const std::string classe = TextoOpcional(qryProduto, "CCLASSTRIB");
  if (cst.empty() || classe.empty()) return;
  TIBSCBS& ibscbs = det.Imposto.IBSCBS.emplace();
  ibscbs.CST = cst;
  ibscbs.cClassTrib = classe;
  TIBSCBSTot& total = acc.reforma ? *acc.reforma : acc.reforma.emplace();
  if (CSTSemTributacao(cst)) return;

  const TICMS& icms = det.Imposto.ICMS;
  Currency base = det.Prod.vProd - det.Prod.vDesc - icms.vICMS - icms.vFCP;
  if (base < Currency()) base = Currency();
  TgIBSCBS& g = ibscbs.gIBSCBS.emplace();
  g.vBC = base;
  g.gIBSUF.pIBSUF = MoedaOpcional(qryProduto, "PIBS_UF").value_or(empresa.AliquotaIBSUF);
  g.gIBSUF.vIBSUF = base.Percent(g.gIBSUF.pIBSUF, 2, kArredondar);
  g.gIBSMun.pIBSMun = MoedaOpcional(qryProduto, "PIBS_MUN").value_or(empresa.AliquotaIBSMun);
  g.gIBSMun.vIBSMun = base.Percent(g.gIBSMun.pIBSMun, 2, kArredondar);
  g.vIBS = g.gIBSUF.vIBSUF + g.gIBSMun.vIBSMun;
  g.gCBS.pCBS = MoedaOpcional(qryProduto, "PCBS").value_or(empresa.AliquotaCBS);
  g.gCBS.vCBS = base.Percent(g.gCBS.pCBS, 2, kArredondar);

  total.vBCIBSCBS += base;
  TgIBSTot& ibs = total.gIBS ? *total.gIBS : total.gIBS.emplace();
  ibs.gIBSUF.vIBSUF += g.gIBSUF.vIBSUF;
  ibs.gIBSMun.vIBSMun += g.gIBSMun.vIBSMun;
  ibs.vIBS += g.vIBS;
  TgCBSTot& cbs = total.gCBS ? *total.gCBS : total.gCBS.emplace();
  cbs.vCBS += g.gCBS.vCBS;
  acc.valorIBS += g.vIBS;
  acc.valorCBS += g.gCBS.vCBS;
}

// One sale line (qryItens on its row, qryProduto on its product or on no row).
void PreencherItem(TNFe& nfe, TFbQuery& qryItens, TFbQuery& qryProduto, int nItem, int idProduto, bool nfce,
                   bool v400, const TDadosEmpresa& empresa, TAcumulados& acc) {
  const int regime = empresa.RegimeTributario;
  TDetCollectionItem& det = nfe.Det.Add();
  TProd& prod = det.Prod;
  prod.nItem = nItem;
  prod.cProd = std::to_string(idProduto);
  const std::string ean = Texto(qryProduto, "CODIGO_BARRA_PRODUTO");
  prod.cEAN = ean;
  prod.xProd = Texto(qryProduto, "DESCRICAO_PRODUTO");
  prod.NCM = Texto(qryProduto, "NCM_DANFE");
  prod.EXTIPI.clear();
  prod.CFOP = Texto(qryProduto, "CFOP_DANFE");
  prod.uCom = Texto(qryProduto, "UNIDADE_MEDIDA");

  const Currency qtde = Moeda(qryItens, "QTDE");
  const double valorUnit = Numero(qryItens, "VALOR_UNIT");
  const Currency valorTotal = Moeda(qryItens, "VALOR_TOTAL");
  const Currency valorDesconto = Moeda(qryItens, "VALOR_DESCONTO");
  prod.qCom = qtde;
  prod.vUnCom = valorUnit;
  prod.vProd = valorTotal;
  prod.cEANTrib = ean;
  prod.uTrib = prod.uCom;
  prod.qTrib = qtde;
  prod.vUnTrib = valorUnit;
  prod.vFrete = Currency();
  prod.vSeg = Currency();
  prod.vDesc = valorDesconto;

  TICMS& icms = det.Imposto.ICMS;
  if (regime == 1) {
    if (auto csosn = CSOSNDoTexto(Texto(qryProduto, "CSOSN_DANFE"))) icms.CSOSN = *csosn;
  } else if (regime == 2 || regime == 3) {
    if (auto cst = CSTDoTexto(CaracteresCST(Texto(qryProduto, "CST_DANFE")))) icms.CST = *cst;
  }
  icms.orig = oeNacional;
  icms.modBC = dbiValorOperacao;
  const Currency aliquota = Moeda(qryProduto, "PICMSST_DANFE");
  icms.vBC = valorTotal;
  icms.pICMS = aliquota;
  const Currency valorICMS = valorTotal.Percent(aliquota, 2, Rounding::HalfAwayFromZero);
  icms.vICMS = valorICMS;
  icms.modBCST = dbisMargemValorAgregado;
  icms.pMVAST = Currency();
  icms.pRedBCST = Currency();
  icms.vBCST = Currency();
  icms.pICMSST = Currency();
  icms.pRedBC = Currency();

  acc.produtos += valorTotal;
  if (aliquota > Currency()) {
    acc.baseICMS += valorTotal;
    acc.valorICMS += valorICMS;
  }
  acc.descontos += valorDesconto;

  if (v400) {
    // An import-tax group would enter vNF and the reform base: a sale has none.
    PreencherFCP(icms, qryProduto, regime, acc);
    PreencherIBSCBS(det, qryProduto, empresa, acc);
    return;
  }
  if (!nfce) {
    const std::string cstLinha = CaracteresCST(Texto(qryItens, "CST_DANFE"));
    if (cstLinha == "40" || cstLinha == "41") {
      TII& ii = det.Imposto.II;
      ii.vBc = valorTotal;
      ii.vDespAdu = Currency();
      ii.vII = valorTotal;
      ii.vIOF = Currency();
    }
  }
}

void PreencherTotais(TNFe& nfe, const TAcumulados& acc, Currency vNF) {
  TICMSTot& t = nfe.Total.ICMSTot;
  t.vFCP = acc.valorFCP;
  t.vBC = acc.baseICMS;
  t.vICMS = acc.valorICMS;
  t.vProd = acc.produtos;
  t.vDesc = acc.descontos;
  t.vNF = vNF;
  t.vBCST = t.vST = t.vFrete = t.vSeg = t.vII = t.vIPI = t.vPIS = t.vCOFINS = t.vOutro = Currency();
  TISSQNtot& iss = nfe.Total.ISSQNtot;
  iss.vServ = iss.vBC = iss.vISS = iss.vPIS = iss.vCOFINS = Currency();
  TretTrib& ret = nfe.Total.retTrib;
  ret.vRetPIS = ret.vRetCOFINS = ret.vRetCSLL = ret.vBCIRRF = ret.vIRRF = ret.vRetPrev = Currency();
  // The reform totals, and vNFTot: vNF with the IBS and CBS charged on top.
  if (acc.reforma) {
    nfe.Total.IBSCBSTot = acc.reforma;
    nfe.Total.vNFTot = vNF + acc.valorIBS + acc.valorCBS;
  }
}

// Payment means recognised from the payment type's name (accents and case
// ignored); a name that matches none is "other means" (99). Layout 4.00 also
// knows the bank slip (15).
TFormaPagamento FormaPorNome(const std::string& nome, bool v400) {
  const std::string n = AsciiUpper(RemoveAccents(TrimText(nome)));
  const auto tem = [&n](std::string_view parte) { return n.find(parte) != std::string::npos; };
  if (tem("DINHEIRO")) return fpDinheiro;
  if (tem("CHEQUE")) return fpCheque;
  if (tem("DEBITO")) return fpCartaoDebito;
  if (tem("LOJA") || tem("CREDIARIO")) return fpCreditoLoja;
  if (tem("CREDITO")) return fpCartaoCredito;
  if (tem("ALIMENTACAO")) return fpValeAlimentacao;
  if (tem("REFEICAO")) return fpValeRefeicao;
  if (tem("PRESENTE")) return fpValePresente;
  if (tem("COMBUSTIVEL")) return fpValeCombustivel;
  if (v400 && tem("BOLETO")) return fpBoletoBancario;
  return fpOutro;
}

struct TPagamentoRegistrado {
  TFormaPagamento forma;
  Currency valor;
  std::string nome;
};

// The recorded payments of the sale when every one has a positive amount and
// together they pay exactly vNF (or, from layout 4.00, at least vNF: the rest is
// the change); otherwise nothing (one cash group then).
std::vector<TPagamentoRegistrado> PagamentosUtilizaveis(TFbQuery& qryPagamentos, Currency vNF, bool v400) {
  std::vector<TPagamentoRegistrado> pagamentos;
  Currency soma;
  for (; !qryPagamentos.Eof(); qryPagamentos.Next()) {
    const std::string nome = qryPagamentos.FieldByName("NOME_FORMA_PG").AsString();
    const Currency valor = qryPagamentos.FieldByName("VALOR").AsCurrency();
    if (valor <= Currency()) return {};
    pagamentos.push_back({FormaPorNome(nome, v400), valor, TrimText(nome)});
    soma += valor;
  }
  if (pagamentos.empty() || soma < vNF || (soma != vNF && !v400)) return {};
  return pagamentos;
}

void AdicionarPagamentos(TNFe& nfe, TFbQuery& qryPagamentos, Currency vNF, bool v400) {
  auto registrados = PagamentosUtilizaveis(qryPagamentos, vNF, v400);
  if (registrados.empty()) registrados.push_back({fpDinheiro, vNF, ""});
  Currency soma;
  for (const TPagamentoRegistrado& registrado : registrados) {
    TpagCollectionItem& pag = nfe.pag.Add();
    pag.tPag = registrado.forma;
    pag.vPag = registrado.valor;
    soma += registrado.valor;
    if (!v400) continue;
    // Layout 4.00: a card paid on a terminal apart from the till; "other means" named.
    if (pag.tPag == fpCartaoCredito || pag.tPag == fpCartaoDebito) pag.tpIntegra = tiPagNaoIntegrado;
    if (pag.tPag == fpOutro) pag.xPag = registrado.nome;
  }
  if (v400 && soma > vNF) nfe.vTroco = soma - vNF;
}

// NFC-e: the payments. NF-e: the billing, and from layout 4.00 also the payments.
void PreencherPagamento(TNFe& nfe, TFbQuery& qryPagamentos, bool nfce, bool v400, int idCE, Currency vNF,
                        DateTime agora) {
  if (nfce || v400) AdicionarPagamentos(nfe, qryPagamentos, vNF, v400);
  if (nfce) return;
  TFat& fat = nfe.Cobr.Fat;
  fat.nFat = std::to_string(idCE);
  fat.vOrig = vNF;
  fat.vDesc = Currency();
  fat.vLiq = vNF;
  TDupCollectionItem& dup = nfe.Cobr.Dup.Add();
  // Layout 4.00 numbers the instalments "001", "002"...
  dup.nDup = v400 ? "001" : std::to_string(idCE);
  dup.dVenc = agora;
  dup.vDup = vNF;
}

// Since 2025-11-03 a buyer identified by CNPJ needs an NF-e. The text is a CNPJ as
// the writer tells it from a CPF: letters, or more than 11 characters.
void RecusarNFCeParaCNPJ(int idCupom, const std::string& documento) {
  const std::string caracteres = CNPJCharacters(TrimText(documento));
  if (!HasLetters(caracteres) && caracteres.size() <= 11) return;
  throw Exception("A venda " + std::to_string(idCupom) + " tem comprador identificado por CNPJ (" +
                  FormatCNPJ(caracteres) +
                  "): desde 03/11/2025 a NFC-e não pode ser emitida para CNPJ. Emita uma NF-e (modelo 55). "
                  "Nada foi assinado nem enviado.");
}

void Exibir(const TExibirMensagemMontagem& exibir, const std::string& texto, TTipoMensagem tipo) {
  if (exibir)
    exibir(texto, tipo);
  else
    MostrarMensagem(texto, tipo);
}

bool Montar(TOrvikNFe& engine, TConsultasVenda& q, int idCupom, bool nfce, const TDadosEmpresa& empresa,
            const TConfigNFe& config, const TExibirMensagemMontagem& exibir) {
  if (!AbrirMovimento(q.qryMovimento, idCupom)) throw Exception(kMsgOperacaoAbortada);
  const int idCliente = q.qryMovimento.FieldByName("ID_CLIENTE").AsInteger();
  AbrirCliente(q.qryCliente, idCliente);
  AbrirItens(q.qryItens, idCupom);
  AbrirPagamentos(q.qryPagamentos, idCupom);

  const int idCE = q.qryMovimento.FieldByName("ID_CE").AsInteger();
  if (idCE == 0) {
    Exibir(exibir, kMsgSemNumeroDanfe, TTipoMensagem::tmAviso);
    return false;
  }
  const bool v400 = engine.Configuracoes().Geral().VersaoDF() >= ve400;
  if (nfce && v400 && idCliente >= 1) RecusarNFCeParaCNPJ(idCupom, Texto(q.qryCliente, "CNPJ"));

  TNotasFiscais& notas = engine.NotasFiscais();
  notas.Clear();
  TNFe& nfe = notas.Add().NFe();
  // The issuing state's clock, as the writer labels it with the state's offset.
  const DateTime agora = LocalNow(empresa.UF, engine.Configuracoes().WebServices().TimeZoneConf());

  PreencherIde(nfe, engine, nfce, TextoParaInteiro(q.qryMovimento.FieldByName("ID_CUPOM").AsString()), idCE,
               empresa, config, agora);
  TIde& ide = nfe.Ide;
  if (nfce) {
    ide.idDest = doInterna;
  } else {
    const std::string ufCliente = Texto(q.qryCliente, "UF");
    ide.idDest = ufCliente.empty() || TrimText(empresa.UF) == TrimText(ufCliente) ? doInterna : doInterestadual;
  }
  ide.tpImp = nfce ? tiNFCe : tiRetrato;
  ide.indFinal = nfce ? cfConsumidorFinal : cfNao;
  ide.indPres = nfce ? pcPresencial : pcNao;
  if (v400) {
    // "Not applicable" (0) is for complementary and adjustment notes: a sale at the till is presential.
    ide.indPres = pcPresencial;
    ide.indIntermed = iitSemIntermediador;
  }

  PreencherEmit(nfe, empresa);
  PreencherDest(nfe, q.qryCliente, idCliente, nfce);
  PreencherEntrega(nfe);

  TAcumulados acc;
  int nItem = 0;
  for (; !q.qryItens.Eof(); q.qryItens.Next()) {
    ++nItem;
    const int idProduto = q.qryItens.FieldByName("ID_PRODUTO").AsInteger();
    AbrirProduto(q.qryProduto, idProduto);
    PreencherItem(nfe, q.qryItens, q.qryProduto, nItem, idProduto, nfce, v400, empresa, acc);
  }

  const Currency vNF = acc.produtos - acc.descontos;
  PreencherTotais(nfe, acc, vNF);

  nfe.Transp.modFrete = mfSemFrete;
  if (!nfce) {
    nfe.Transp.modFrete = mfContaEmitente;
    TTransporta& t = nfe.Transp.Transporta;
    t.CNPJCPF.clear();
    t.xNome.clear();
    t.IE.clear();
    t.xEnder.clear();
    t.xMun.clear();
    t.UF.clear();
  }

  PreencherPagamento(nfe, q.qryPagamentos, nfce, v400, idCE, vNF, agora);

  if (nfce) {
    nfe.InfAdic.infCpl.clear();
    nfe.InfAdic.infAdFisco.clear();
  }
  return true;
}

}  // namespace

bool MontarNFe(TOrvikNFe& nfe, TFbConnection& conexao, int idCupom, bool nfce, const TDadosEmpresa& empresa,
               const TConfigNFe& config, const TExibirMensagemMontagem& exibir) {
  try {
    TConsultasVenda consultas(conexao);
    return Montar(nfe, consultas, idCupom, nfce, empresa, config, exibir);
  } catch (const std::exception& e) {
    Exibir(exibir, e.what(), TTipoMensagem::tmInformacao);
    return false;
  }
}

}  // namespace orvik
