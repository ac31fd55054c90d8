// Fixtures of the web-service tests: engine, document list, signed documents,
// the authority's answers and the loopback HTTPS authority.
#include "webservices_fixtures.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fiscal/text.h"
#include "model/currency.h"
#include "model/datetime.h"
#include "support/item_teste.h"
#include "support/test_certs.h"
#include "webservices/servicos.h"
#include "xml/gerador.h"
#include "xml/nfe_writer.h"

namespace orvik::test {
namespace fs = std::filesystem;

// Schema names are resolved with the NFe mapping.
std::string TMotorTeste::NomeServicoToNomeSchema(const std::string& nome) {
  return NomeServicoToNomeSchemaNFe(nome);
}

// The engine's configuration is the NFe kind, built around this engine.
std::unique_ptr<TConfiguracoes> TMotorTeste::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoesNFe>(this);
}

// ---- Documents ------------------------------------------------------------------

std::string TDocumentoTeste::NumID() const { return OnlyDigits(nfe.infNFe.ID); }

// Without a name, the file is "<key digits>-nfe.xml". Without a path, it goes in the configured
// save folder. A trailing separator is added before joining.
std::string TDocumentoTeste::CalcularNomeArquivoCompleto(const std::string& nomeArquivo,
                                                         const std::string& pathArquivo) {
  const std::string nome = nomeArquivo.empty() ? NumID() + "-nfe.xml" : nomeArquivo;
  const std::string path = pathArquivo.empty() ? motor_.Configuracoes().Arquivos().PathSalvar() : pathArquivo;
  return WithTrailingBackslash(path) + nome;
}

// Every call is counted in gravacoes and remembers its full name. It writes the processed text
// once xmlOriginal is set, and the signed XML before that.
bool TDocumentoTeste::GravarXML(const std::string& nomeArquivo, const std::string& pathArquivo) {
  ++gravacoes;
  nomeArq = CalcularNomeArquivoCompleto(nomeArquivo, pathArquivo);
  return motor_.Gravar(nomeArq, xmlOriginal.empty() ? xmlAssinado : xmlOriginal);
}

// Both states are judged only from the cStat of the document's processing result, by the engine's
// static rules.
bool TDocumentoTeste::Confirmada() const { return TOrvikDFe::CstatConfirmada(nfe.procNFe.cStat); }
bool TDocumentoTeste::Processada() const { return TOrvikDFe::CstatProcessado(nfe.procNFe.cStat); }

namespace {

// Fills a fixed SP issuer in the homologation environment, with a fixed emission time so the
// generated XML repeats. cNF is 10000000 + nNF, for example 10000007 for nNF 7.
void PreencherDocumento(TNFe& n, int nNF, int modelo, double versao) {
  n.infNFe.SetVersao(versao);
  TIde& ide = n.Ide;
  ide.cUF = 35;
  ide.cNF = 10000000 + nNF;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.indPag = ipVista;
  ide.modelo = modelo;
  ide.serie = 1;
  ide.nNF = nNF;
  ide.dEmi = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  ide.tpNF = tnSaida;
  ide.idDest = doInterna;
  ide.cMunFG = 3550308;
  ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taHomologacao;
  ide.finNFe = fnNormal;
  ide.indFinal = cfConsumidorFinal;
  ide.indPres = pcPresencial;
  ide.procEmi = peAplicativoContribuinte;
  ide.verProc = "Emissor 1.0";

  TEmit& e = n.Emit;
  e.CNPJCPF = "11222333000181";
  e.xNome = "EMPRESA TESTE LTDA";
  e.IE = "110042490114";
  e.CRT = crtRegimeNormal;
  e.EnderEmit.xLgr = "AVENIDA PAULISTA";
  e.EnderEmit.nro = "1000";
  e.EnderEmit.xBairro = "BELA VISTA";
  e.EnderEmit.cMun = 3550308;
  e.EnderEmit.xMun = "SAO PAULO";
  e.EnderEmit.UF = "SP";
  e.EnderEmit.CEP = 1310100;
  e.EnderEmit.cPais = 1058;
  e.EnderEmit.xPais = "BRASIL";

  // Model 55 gets a full addressed recipient. Any other model gets only the recipient's IE
  // indicator and a cash payment.
  if (modelo == 55) {
    TDest& d = n.Dest;
    d.CNPJCPF = "11144477735";
    d.xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    d.indIEDest = inNaoContribuinte;
    d.EnderDest.xLgr = "RUA AUGUSTA";
    d.EnderDest.nro = "50";
    d.EnderDest.xBairro = "CONSOLACAO";
    d.EnderDest.cMun = 3550308;
    d.EnderDest.xMun = "SAO PAULO";
    d.EnderDest.UF = "SP";
    d.EnderDest.CEP = 1305000;
    d.EnderDest.cPais = 1058;
    d.EnderDest.xPais = "BRASIL";
  } else {
    n.Dest.indIEDest = inNaoContribuinte;
    n.pag.Add().tPag = fpDinheiro;
  }

  // One taxed item of 100.00. A payment, which only the non-55 branch adds, is set to the same
  // amount.
  const Currency valor(100.0);
  AdicionarItemTributado(n, valor);
  if (n.pag.Count() > 0) n.pag.Items(0).vPag = valor;
  // Model 65 goes without freight, and the others are freight on the issuer.
  n.Transp.modFrete = modelo == 65 ? mfSemFrete : mfContaEmitente;
}

// An empty value writes no element at all. Otherwise the value is XML-escaped.
std::string Campo(const std::string& tag, const std::string& valor) {
  return valor.empty() ? std::string() : "<" + tag + ">" + XmlEntities(valor) + "</" + tag + ">";
}

// Writes the common head of the answers; the field writer keeps the accents.
TGerador NovoGerador() {
  TGerador g;
  // Accent removal is turned off so messages like "Serviço em Operação" reach the engine as
  // written.
  g.Opcoes.RetirarAcentos = false;
  return g;
}

// Writes the fields that open the status and lot answers, in their answer order. RetConsReciNFe
// writes its own because nRec goes between verAplic and cStat.
void CamposComuns(TGerador& g, int cStat, const std::string& xMotivo) {
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_NFE_PL_008i2");
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, xMotivo);
  g.wCampo(tcInt, "", "cUF", 2, 2, 1, 35);
}

// One receipt time is used by every answer and protocol.
const char* kDhRecbto = "2016-05-10T14:30:15-03:00";

}  // namespace

// The document is generated, then signed on its infNFe element with the engine's SSL. The digest
// is copied back into the model so ProtocoloDe's digVal matches the signed text.
std::unique_ptr<TDocumentoTeste> NovoDocumento(TOrvikDFe& motor, int nNF, int modelo, double versao) {
  auto doc = std::make_unique<TDocumentoTeste>(motor);
  PreencherDocumento(doc->nfe, nNF, modelo, versao);
  TNFeW w(doc->nfe);
  w.GerarXml();
  doc->xmlAssinado = motor.SSL().Assinar(w.Gerador.ArquivoFormatoXML, "NFe", "infNFe");
  doc->nfe.signature.DigestValue = TextBetween(doc->xmlAssinado, "<DigestValue>", "</DigestValue>");
  return doc;
}

// ---- Answers -----------------------------------------------------------------------

std::string ProtNFe(const TProtocoloTeste& p) {
  TGerador g = NovoGerador();
  g.wGrupo("protNFe versao=\"3.10\"");
  // The protocol's Id is "ID" followed by nProt. nProt and digVal are written with occurrence 0,
  // unlike the other fields.
  g.wGrupo("infProt Id=\"ID" + p.nProt + "\"");
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_NFE_PL_008i2");
  g.wCampo(tcEsp, "", "chNFe", 44, 44, 1, p.chNFe);
  g.wCampo(tcStr, "", "dhRecbto", 1, 30, 1, kDhRecbto);
  g.wCampo(tcEsp, "", "nProt", 15, 15, 0, p.nProt);
  g.wCampo(tcStr, "", "digVal", 28, 28, 0, p.digVal);
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, p.cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, p.xMotivo);
  g.wGrupo("/infProt");
  g.wGrupo("/protNFe");
  return g.ArquivoFormatoXML;
}

std::string RetConsStatServ(int cStat, const std::string& xMotivo, int tMed, const std::string& xObs) {
  TGerador g = NovoGerador();
  g.wGrupo(std::string("retConsStatServ xmlns=\"") + kNamespaceNFe + "\" versao=\"3.10\"");
  CamposComuns(g, cStat, xMotivo);
  g.wCampo(tcStr, "", "dhRecbto", 1, 30, 1, kDhRecbto);
  // tMed and xObs are the optional tail of the status answer.
  g.wCampo(tcInt, "", "tMed", 1, 4, 0, tMed);
  g.wCampo(tcStr, "", "xObs", 1, 255, 0, xObs);
  g.wGrupo("/retConsStatServ");
  return g.ArquivoFormatoXML;
}

std::string RetEnviNFe(int cStat, const std::string& xMotivo, const std::string& nRec, int tMed) {
  TGerador g = NovoGerador();
  g.wGrupo(std::string("retEnviNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"3.10\"");
  CamposComuns(g, cStat, xMotivo);
  g.wCampo(tcStr, "", "dhRecbto", 1, 30, 1, kDhRecbto);
  // The infRec group is written only with a receipt. That makes this the
  // received-but-not-processed answer that leads to a poll.
  if (!nRec.empty()) {
    g.wGrupo("infRec");
    g.wCampo(tcEsp, "", "nRec", 15, 15, 1, nRec);
    g.wCampo(tcInt, "", "tMed", 1, 4, 1, tMed);
    g.wGrupo("/infRec");
  }
  g.wGrupo("/retEnviNFe");
  return g.ArquivoFormatoXML;
}

std::string RetEnviNFeSincrono(int cStat, const std::string& xMotivo, const std::string& protNFe) {
  TGerador g = NovoGerador();
  g.wGrupo(std::string("retEnviNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"3.10\"");
  CamposComuns(g, cStat, xMotivo);
  g.wCampo(tcStr, "", "dhRecbto", 1, 30, 1, kDhRecbto);
  // The protocol text is inserted verbatim after dhRecbto, making the answer of a lot processed at
  // once.
  g.wTexto(protNFe);
  g.wGrupo("/retEnviNFe");
  return g.ArquivoFormatoXML;
}

std::string RetConsReciNFe(const std::string& nRec, int cStat, const std::string& xMotivo,
                           const std::vector<std::string>& protocolos) {
  TGerador g = NovoGerador();
  g.wGrupo(std::string("retConsReciNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"3.10\"");
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_NFE_PL_008i2");
  g.wCampo(tcEsp, "", "nRec", 15, 15, 1, nRec);
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, xMotivo);
  g.wCampo(tcInt, "", "cUF", 2, 2, 1, 35);
  g.wCampo(tcStr, "", "dhRecbto", 1, 30, 1, kDhRecbto);
  // Each protocol is inserted verbatim, in the order given, after the fixed fields.
  for (const auto& p : protocolos) g.wTexto(p);
  g.wGrupo("/retConsReciNFe");
  return g.ArquivoFormatoXML;
}

// Builds a SOAP 1.2 envelope that always has a 3.10 nfeCabecMsg header. Its result element is in
// the namespace kWsdl + servico, with the given HTTP status.
THttpReply Soap(const std::string& resultado, const std::string& servico, const std::string& conteudo,
                int status) {
  THttpReply r;
  r.status = status;
  r.body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap:Header><nfeCabecMsg xmlns=\"" + kWsdl + servico + "\">" + Campo("cUF", "35") +
           Campo("versaoDados", "3.10") + "</nfeCabecMsg></soap:Header><soap:Body><" + resultado + " xmlns=\"" +
           kWsdl + servico + "\">" + conteudo + "</" + resultado + "></soap:Body></soap:Envelope>";
  return r;
}

// ---- Authority -----------------------------------------------------------------------

TAutoridadeTeste::TAutoridadeTeste() {
  const auto& certs = TestCertificates();
  THttpsServerOptions opcoes;
  opcoes.certPath = certs.server.certPath;
  opcoes.keyPath = certs.server.keyPath;
  opcoes.clientCaPath = certs.caCertPath;
  // Requests are handled on the server's side through Atender, which is why every access to the
  // queues and the request log takes mutex_.
  opcoes.handler = [this](const THttpRequestInfo& pedido) { return Atender(pedido); };
  servidor_ = std::make_unique<THttpsServer>(opcoes);
}

void TAutoridadeTeste::Responder(const std::string& path, std::vector<THttpReply> respostas) {
  std::lock_guard<std::mutex> trava(mutex_);
  // Setting a path again replaces its whole queue.
  respostas_[path] = std::deque<THttpReply>(respostas.begin(), respostas.end());
}

THttpReply TAutoridadeTeste::Atender(const THttpRequestInfo& pedido) {
  std::lock_guard<std::mutex> trava(mutex_);
  // Every request is logged before lookup, so unanswered ones can still be inspected.
  pedidos_.push_back(pedido);
  auto it = respostas_.find(pedido.target);
  // An unknown path or an empty queue gets a 404 whose body names the path.
  if (it == respostas_.end() || it->second.empty()) {
    THttpReply r;
    r.status = 404;
    r.body = "sem resposta para " + pedido.target;
    return r;
  }
  THttpReply r = it->second.front();
  // Answers are consumed in order, but the last one stays. A queue [A, B] answers A, B, B, B.
  if (it->second.size() > 1) it->second.pop_front();
  return r;
}

std::vector<THttpRequestInfo> TAutoridadeTeste::Pedidos() {
  std::lock_guard<std::mutex> trava(mutex_);
  // Returns a copy taken under the lock, so callers read it without holding mutex_.
  return pedidos_;
}

std::vector<THttpRequestInfo> TAutoridadeTeste::PedidosPara(const std::string& path) {
  std::vector<THttpRequestInfo> out;
  // Filters a snapshot, keeping the order of arrival.
  for (auto& p : Pedidos())
    if (p.target == path) out.push_back(p);
  return out;
}

// ---- Environment ----------------------------------------------------------------------

std::string NovaPasta(const std::string& nome) {
  // The process id plus a counter make every folder distinct, for example webservices-4242-docs-1
  // and then -docs-2.
  static std::atomic<int> contador{0};
  const fs::path base = fs::temp_directory_path() /
                        ("webservices-" + std::to_string(::getpid()) + "-" + nome + "-" + std::to_string(++contador));
  // Any leftover folder of the same name is removed first. The new one is limited to its owner.
  fs::remove_all(base);
  fs::create_directories(base);
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
  return base.string();
}

// The engine starts on NFe 3.10 in SP homologation, with files and web-service traffic saved under
// the fresh folder. Every 3.10 and 2.00 address in [NFe_SP_H] points at the loopback authority.
TAmbienteTeste::TAmbienteTeste() : pasta(NovaPasta("docs")) {
  const auto& certs = TestCertificates();
  TConfiguracoesNFe& c = motor.Conf();
  c.Geral().SetSSLLib(libOpenSSL);
  c.Geral().SetModeloDF(moNFe);
  c.Geral().SetVersaoDF(ve310);
  c.Geral().SetSalvar(true);
  c.Certificados().SetArquivoPFX(certs.company.pfxPath);
  c.Certificados().SetSenha(TTestCertificates::kPfxPassword);
  c.WebServices().SetUF("SP");
  c.WebServices().SetAmbiente(taHomologacao);
  c.WebServices().SetTimeOut(5000);
  c.WebServices().SetSalvar(true);
  // A wait of 0 lets a receipt poll go out right after the lot is received.
  c.WebServices().SetAguardarConsultaRet(0);
  c.WebServices().SetParams({
      "[NFe_SP_H]",
      "NfeStatusServico_3.10=" + autoridade.Url("/NfeStatusServico2"),
      "NfeAutorizacao_3.10=" + autoridade.Url("/NfeAutorizacao"),
      "NfeRetAutorizacao_3.10=" + autoridade.Url("/NfeRetAutorizacao"),
      "NfeConsultaProtocolo_3.10=" + autoridade.Url("/NfeConsulta2"),
      "NfeRecepcao_2.00=" + autoridade.Url("/NfeRecepcao2"),
      "NfeRetRecepcao_2.00=" + autoridade.Url("/NfeRetRecepcao2"),
  });
  c.Arquivos().SetPathSalvar(pasta);
  c.Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  // The test CA lets the engine verify the loopback server's certificate.
  motor.SSL().SetArquivoCA(certs.caCertPath);
  motor.SetOnGerarLog([this](const std::string& msg, bool&) { log.push_back(msg); });
  // The web-service object is built last, over the configured engine and the shared document list.
  ws = std::make_unique<TWebServices>(motor, lista);
}

TDocumentoTeste& TAmbienteTeste::AdicionarDocumento(int nNF, int modelo, double versao) {
  // The list owns the document. The returned reference stays valid while the list keeps it,
  // because vector growth moves only the owning pointer.
  lista.documentos.push_back(NovoDocumento(motor, nNF, modelo, versao));
  return *lista.documentos.back();
}

bool TAmbienteTeste::ExisteArquivo(const std::string& nome) const { return fs::exists(fs::path(pasta) / nome); }

std::string TAmbienteTeste::LerArquivo(const std::string& nome) const {
  std::ifstream in(fs::path(pasta) / nome, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvik::test
