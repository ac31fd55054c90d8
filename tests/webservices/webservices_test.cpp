// Tests of one web-service call over real HTTPS on 127.0.0.1: answer extraction,
// the status service end to end (envelope, headers, files, log, status),
// transport failures, the transmit-error hook, the log hook and certificate expiry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fiscal/text.h"
#include "model/errors.h"
#include "support/test_certs.h"
#include "webservices_fixtures.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using namespace orvik::test;

// Path the test authority serves for the status service; the requests it received are read back
// through PedidosPara with this same path.
const std::string kStatus = "/NfeStatusServico2";
const std::string kResultadoStatus = "nfeStatusServicoNF2Result";
// Start of every message the status call raises for transport or certificate failures here; cases
// compare only this start, with rfind(..., 0), so the text after it may vary.
const std::string kPrefixoErroStatus = "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.\r\n";

// Files of the save directory named with a date and time ("yyyymmddhhnnss") and the suffix.
std::vector<std::string> ArquivosTerminadosEm(const std::string& pasta, const std::string& sufixo) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(pasta)) {
    const std::string nome = e.path().filename().string();
    // The exact length keeps one suffix from matching the files of a longer one: for "-sta.xml"
    // (8) only 22-character names qualify, so "20160510143015-ped-sta.xml" (26) is not counted;
    // the first 14 characters must also be digits.
    if (nome.size() == 14 + sufixo.size() && IsNumber(nome.substr(0, 14)) && nome.substr(14) == sufixo)
      out.push_back(nome);
  }
  return out;
}

// Every expected value here is what ExtrairRetornoWS returns for the element named by
// kResultadoStatus; an answer without that element, or an empty one, gives an empty string rather
// than an error.
TEST(ExtrairRetornoWS, FindsTheResultElementWithOrWithoutPrefixAndDecodesEntities) {
  const std::string doc = "<retConsStatServ versao=\"3.10\"><xMotivo>Serviço em Operação</xMotivo></retConsStatServ>";
  const std::string docEComercial =
      "<retConsStatServ versao=\"3.10\"><xMotivo>Emitente &amp; destinat&#225;rio &lt;x&gt;</xMotivo>"
      "</retConsStatServ>";
  const struct {
    std::string resposta, esperado;
  } casos[] = {
      {"<soap:Body xmlns:soap=\"s\"><nfeStatusServicoNF2Result xmlns=\"x\">" + doc +
           "</nfeStatusServicoNF2Result></soap:Body>",
       doc},
      // Case of the name does not matter.
      {"<NFESTATUSSERVICONF2RESULT>" + doc + "</NFESTATUSSERVICONF2RESULT>", doc},
      {"<ns2:nfeStatusServicoNF2Result xmlns:ns2=\"x\">" + doc + "</ns2:nfeStatusServicoNF2Result>", doc},
      // Escaped content (also after blanks) is decoded once and read as a document:
      // a doubly escaped less-than sign stays an escaped one.
      {"<nfeStatusServicoNF2Result>" + XmlEntities(doc) + "</nfeStatusServicoNF2Result>", doc},
      {"<nfeStatusServicoNF2Result>\r\n &lt;a&gt;&amp;lt;b&amp;gt; S&#227;o&lt;!-- &lt;c/&gt; --&gt;&lt;/a&gt;"
       "</nfeStatusServicoNF2Result>",
       "<a>&lt;b&gt; São</a>"},
      // A plain XML answer keeps its own escapes: decoding "&amp;" there would
      // leave a bare "&" in the protocol copied into the nfeProc.
      {"<nfeStatusServicoNF2Result>" + docEComercial + "</nfeStatusServicoNF2Result>",
       "<retConsStatServ versao=\"3.10\"><xMotivo>Emitente &amp; destinatário &lt;x&gt;</xMotivo></retConsStatServ>"},
      // A comment never hides or makes an answer.
      {"<r><!--<nfeStatusServicoNF2Result>x</nfeStatusServicoNF2Result>--><nfeStatusServicoNF2Result>" + doc +
           "</nfeStatusServicoNF2Result></r>",
       doc},
      {"<outroResult>" + doc + "</outroResult>", ""},
      {"", ""},
  };
  // The raw answer is streamed with a failure so the failing case can be told apart.
  for (const auto& c : casos) EXPECT_EQ(ExtrairRetornoWS(c.resposta, kResultadoStatus), c.esperado) << c.resposta;

  // What is not an XML document is refused with the parser's reason.
  for (const std::string& resposta :
       {std::string("<html><body>Erro &nbsp;</body></html>"), std::string("<nfeStatusServicoNF2Result>&lt;a&gt;&amp;Ccedil;&lt;/a&gt;</nfeStatusServicoNF2Result>"),
        std::string("<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;</r>")}) {
    // Each of these answers must raise: the HTML has the undeclared entity nbsp, the second
    // decodes once to "&Ccedil;", which XML does not predefine, and the third carries a DOCTYPE.
    try {
      ExtrairRetornoWS(resposta, kResultadoStatus);
      ADD_FAILURE() << resposta;
    } catch (const EOrvikDFeException& e) {
      // Only the prefix is fixed; the parser's own reason follows the parenthesis and is not
      // compared.
      EXPECT_EQ(std::string(e.what()).rfind("Resposta do WebService sem status (cStat): não é um XML aceito (", 0), 0u)
          << e.what();
    }
  }
}

TEST(StatusServico, RunsEndToEndWithEnvelopeHeadersFilesLogAndStatus) {
  TAmbienteTeste amb;
  // With this flag on, the average time in the answer (3) becomes the wait before a result query,
  // read back as 3000 below.
  amb.motor.Conf().WebServices().SetAjustaAguardaConsultaRet(true);
  amb.autoridade.Responder(kStatus, {Soap(kResultadoStatus, "NfeStatusServico2",
                                          RetConsStatServ(107, "Serviço em Operação", 3, "Tudo certo"))});
  std::vector<TStatusOrvikNFe> estados;
  // The hook records each status change, so the expected list shows that the call entered
  // stNFeStatusServico and then went back to stIdle.
  amb.motor.SetOnStatusChange([&](TOrvikDFe& m) { estados.push_back(m.Status()); });

  TNFeStatusServico& st = amb.ws->StatusServico();
  // cStat 107 makes Executar return true; the next test shows 108 returning false.
  ASSERT_TRUE(st.Executar());
  EXPECT_EQ(st.cStat(), 107);
  // Msg joins xMotivo and the observation text with CR LF.
  EXPECT_EQ(st.Msg(), "Serviço em Operação\r\nTudo certo");
  EXPECT_EQ(st.VersaoServico(), "3.10");
  EXPECT_EQ(amb.motor.Conf().WebServices().AguardarConsultaRet(), 3000u);
  EXPECT_EQ(estados, (std::vector<TStatusOrvikNFe>{stNFeStatusServico, stIdle}));

  const auto pedidos = amb.autoridade.PedidosPara(kStatus);
  ASSERT_EQ(pedidos.size(), 1u);
  const std::string servico = std::string(kWsdl) + "NfeStatusServico2";
  // SOAPAction is the quoted service name, kWsdl followed by the service, matching the namespace
  // in the envelope.
  EXPECT_EQ(pedidos[0].Header("SOAPAction"), "\"" + servico + "\"");
  // The request was made with the client certificate whose subject holds this number.
  EXPECT_NE(pedidos[0].clientSubject.find("11222333000181"), std::string::npos);
  // The whole SOAP 1.2 envelope is compared byte for byte: the header element carries cUF 35 and
  // the layout version, and the body wraps DadosMsg unchanged.
  const std::string esperado =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<soap12:Header><nfeCabecMsg xmlns=\"" + servico + "\"><cUF>35</cUF><versaoDados>3.10</versaoDados>"
      "</nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" + servico + "\">" + st.DadosMsg() +
      "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  EXPECT_EQ(pedidos[0].body, esperado);
  // The data message itself holds tpAmb 2 and cUF 35 from the configuration, and the fixed service
  // name STATUS.
  EXPECT_NE(st.DadosMsg().find("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
                               "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>"),
            std::string::npos)
      << st.DadosMsg();

  // Exactly one log entry, the answer's fields formatted one per line; "Retorno:" stays empty
  // because this answer has no return date.
  EXPECT_EQ(amb.log, (std::vector<std::string>{
                         "Versão Layout: 3.10 \r\nAmbiente: 2\r\nVersão Aplicativo: SP_NFE_PL_008i2 \r\n"
                         "Status Código: 107\r\nStatus Descrição: Serviço em Operação\r\nUF: SP\r\n"
                         "Recebimento: 10/05/2016 14:30:15\r\nTempo Médio: 3\r\nRetorno: \r\n"
                         "Observação: Tudo certo\r\n"}));

  // Four files named with the date and time of the call.
  for (const std::string& sufixo : std::vector<std::string>{"-ped-sta.xml", "-ped-sta-soap.xml", "-sta.xml",
                                                             "-sta-soap.xml"})
    EXPECT_EQ(ArquivosTerminadosEm(amb.pasta, sufixo).size(), 1u) << sufixo;
  // The folder holds these four files and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(amb.pasta), fs::directory_iterator()), 4);
  const std::string resposta = amb.LerArquivo(ArquivosTerminadosEm(amb.pasta, "-sta.xml")[0]);
  // The saved answer is the UTF-8 declaration followed by RetWS.
  EXPECT_EQ(resposta, std::string(kDeclaracaoUTF8) + st.RetWS());
  // The saved SOAP request is the very body that was posted.
  EXPECT_EQ(amb.LerArquivo(ArquivosTerminadosEm(amb.pasta, "-ped-sta-soap.xml")[0]), esperado);
}

TEST(StatusServico, ReadsThePrefixedAnswerAndReportsAStoppedService) {
  TAmbienteTeste amb;
  THttpReply r = Soap(kResultadoStatus, "NfeStatusServico2", RetConsStatServ(108, "Serviço Paralisado Momentaneamente"));
  // Same answer with the result element in the "ns2" prefix.
  std::string comPrefixo = r.body;
  // The insert offset skips "<" or "</": "</nfeStatusServicoNF2Result" found at pos gets "ns2:" at
  // pos + 2, giving "</ns2:nfeStatusServicoNF2Result"; the first search meets the opening tag,
  // since the closing one does not contain "<nfe".
  for (const std::string& de : {"<" + kResultadoStatus, "</" + kResultadoStatus}) {
    const auto pos = comPrefixo.find(de);
    ASSERT_NE(pos, std::string::npos);
    comPrefixo.insert(pos + (de[1] == '/' ? 2 : 1), "ns2:");
  }
  ASSERT_NE(comPrefixo.find("<ns2:nfeStatusServicoNF2Result"), std::string::npos) << comPrefixo;
  r.body = comPrefixo;
  amb.autoridade.Responder(kStatus, {r});

  // A stopped service (108) is reported through the return value, not an exception, and the engine
  // still ends idle.
  EXPECT_FALSE(amb.ws->StatusServico().Executar());
  EXPECT_EQ(amb.ws->StatusServico().cStat(), 108);
  EXPECT_EQ(amb.ws->StatusServico().xMotivo(), "Serviço Paralisado Momentaneamente");
  EXPECT_EQ(amb.motor.Status(), stIdle);
}

TEST(StatusServico, BahiaUsesItsOwnServiceAndAction) {
  TAmbienteTeste amb;
  auto params = amb.motor.Conf().WebServices().Params();
  // Adds a Bahia homologation section whose status URL points at the test authority; without it
  // there would be no URL for BA.
  params.push_back("[NFe_BA_H]");
  params.push_back("NfeStatusServico_3.10=" + amb.autoridade.Url("/NfeStatusServico"));
  amb.motor.Conf().WebServices().SetParams(params);
  amb.motor.Conf().WebServices().SetUF("BA");
  amb.autoridade.Responder("/NfeStatusServico",
                           {Soap("NfeStatusServicoNFResult", "NfeStatusServico", RetConsStatServ(107, "Serviço em Operação"))});

  // The request goes to BA's own path, with the action name ending in "/NfeStatusServicoNF" and
  // cUF 29 in the envelope.
  ASSERT_TRUE(amb.ws->StatusServico().Executar());
  const auto pedidos = amb.autoridade.PedidosPara("/NfeStatusServico");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].Header("SOAPAction"), std::string("\"") + kWsdl + "NfeStatusServico/NfeStatusServicoNF\"");
  EXPECT_NE(pedidos[0].body.find("<cUF>29</cUF>"), std::string::npos);
}

TEST(StatusServico, TransportFailuresRaiseWithTheServiceText) {
  const struct {
    const char* nome;
    int status;
    int atraso;
    std::string inicio;
  } casos[] = {
      {"HTTP 500 with a SOAP fault", 500, 0, kPrefixoErroStatus + "Erro Interno: 0\r\nErro HTTP: 500"},
      {"answer after the time-out", 200, 2500, kPrefixoErroStatus + "Erro Interno: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TAmbienteTeste amb;
    amb.motor.Conf().WebServices().SetTimeOut(1000);
    THttpReply r = Soap(kResultadoStatus, "NfeStatusServico2",
                        "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code></soap:Fault>",
                        c.status);
    r.delay = std::chrono::milliseconds(c.atraso);
    amb.autoridade.Responder(kStatus, {r});

    // MensagemDe gives the message of what Executar raised; the failure must raise, not return
    // false.
    const std::string msg = MensagemDe([&] { amb.ws->StatusServico().Executar(); });
    EXPECT_EQ(msg.rfind(c.inicio, 0), 0u) << msg;
    EXPECT_EQ(amb.motor.Status(), stIdle);
    ASSERT_FALSE(amb.log.empty());
    // The same message is logged with the "ERRO: " prefix as the last entry.
    EXPECT_EQ(amb.log.back(), "ERRO: " + msg);
    // The request was saved, no answer file.
    EXPECT_EQ(ArquivosTerminadosEm(amb.pasta, "-ped-sta.xml").size(), 1u);
    EXPECT_TRUE(ArquivosTerminadosEm(amb.pasta, "-sta.xml").empty());
  }
}

TEST(TransmitError, RetryThenHandledPostsTwiceAndGoesOnWithAnEmptyAnswer) {
  TAmbienteTeste amb;
  amb.autoridade.Responder(kStatus, {Soap(kResultadoStatus, "NfeStatusServico2", "", 500)});
  int chamadas = 0;
  // The hook gets the HTTP status, URL, posted envelope and action of the failed post, and steers
  // the call through the two flags.
  amb.motor.SetOnTransmitError([&](int http, int, const std::string& url, const std::string& dados,
                                   const std::string& acao, bool& retentar, bool& tratado) {
    ++chamadas;
    EXPECT_EQ(http, 500);
    EXPECT_EQ(url, amb.autoridade.Url(kStatus));
    EXPECT_EQ(dados, amb.ws->StatusServico().EnvelopeSoap());
    EXPECT_EQ(acao, std::string(kWsdl) + "NfeStatusServico2");
    // First call: retry, so a second post is made; second call: handled, so Executar returns false
    // with an empty answer and cStat 0 instead of raising.
    retentar = chamadas == 1;
    tratado = chamadas == 2;
  });
  EXPECT_FALSE(amb.ws->StatusServico().Executar());
  EXPECT_EQ(chamadas, 2);
  EXPECT_EQ(amb.autoridade.PedidosPara(kStatus).size(), 2u);
  EXPECT_EQ(amb.ws->StatusServico().RetornoWS(), "");
  EXPECT_EQ(amb.ws->StatusServico().cStat(), 0);

  // A hook that neither retries nor handles lets the error through.
  amb.motor.SetOnTransmitError([](int, int, const std::string&, const std::string&, const std::string&, bool&,
                                  bool&) {});
  // With both flags left as given the HTTP 500 surfaces in the raised message.
  EXPECT_NE(MensagemDe([&] { amb.ws->StatusServico().Executar(); }).find("Erro HTTP: 500"), std::string::npos);
}

TEST(WebServiceCall, MissingUrlRaisesBeforeAnythingIsSavedOrSent) {
  TAmbienteTeste amb;
  // The only URL given is for NfeAutorizacao, so the status service has none.
  amb.motor.Conf().WebServices().SetParams({"[NFe_SP_H]", "NfeAutorizacao_3.10=https://127.0.0.1:1/x"});
  EXPECT_EQ(MensagemDe([&] { amb.ws->StatusServico().Executar(); }), "URL não definida para: TNFeStatusServico");
  // The missing URL is found before any file is written or request sent, and the status is
  // restored to idle.
  EXPECT_TRUE(fs::is_empty(amb.pasta));
  EXPECT_TRUE(amb.autoridade.Pedidos().empty());
  EXPECT_EQ(amb.motor.Status(), stIdle);

  // A log hook that absorbs the error makes the call return false.
  amb.motor.SetOnGerarLog([](const std::string& msg, bool& tratado) { tratado = msg.rfind("ERRO: ", 0) == 0; });
  EXPECT_FALSE(amb.ws->StatusServico().Executar());
  EXPECT_TRUE(amb.autoridade.Pedidos().empty());
}

// A service without SOAP header and without SOAPAction.
class TStatusSemCabecalho : public TNFeStatusServico {
 public:
  using TNFeStatusServico::TNFeStatusServico;

 protected:
  // Keeps the base class's service name and replaces only the action with "*", which the call
  // treats as "send no SOAPAction".
  void DefinirServicoEAction() override {
    TNFeStatusServico::DefinirServicoEAction();
    soapAction_ = "*";
  }
};

TEST(WebServiceCall, WithoutHeaderElementAndWithSoapActionStarNeitherIsSent) {
  TAmbienteTeste amb;
  amb.autoridade.Responder(kStatus, {Soap(kResultadoStatus, "NfeStatusServico2", RetConsStatServ(107, "Serviço em Operação"))});
  TStatusSemCabecalho st(amb.motor);
  // An empty header element leaves out the whole SOAP Header, so the body goes straight from
  // Envelope to Body.
  st.SetHeaderElement("");
  ASSERT_TRUE(st.Executar());
  const auto pedidos = amb.autoridade.PedidosPara(kStatus);
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_FALSE(pedidos[0].HasHeader("SOAPAction"));
  EXPECT_EQ(pedidos[0].body.find("Header"), std::string::npos) << pedidos[0].body;
  EXPECT_NE(pedidos[0].body.find("<soap12:Body><nfeDadosMsg"), std::string::npos);
}

TEST(WebServiceCall, ExpiredCertificateChosenBySerialFailsBeforeAnyTraffic) {
  const auto& certs = TestCertificates();
  const std::string loja = NovaPasta("loja");
  {
    // The certificate and a password file sit in a store folder, each readable and writable by the
    // owner only.
    std::ofstream(loja + "/vencido.pfx", std::ios::binary) << certs.expired.pfxBytes;
    std::ofstream(loja + "/vencido.pfx.senha") << TTestCertificates::kPfxPassword << "\n";
    fs::permissions(loja + "/vencido.pfx", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::permissions(loja + "/vencido.pfx.senha", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  TAmbienteTeste amb;
  amb.autoridade.Responder(kStatus, {Soap(kResultadoStatus, "NfeStatusServico2", RetConsStatServ(107, "Serviço em Operação"))});
  auto& conf = amb.motor.Conf();
  // With this library and no PFX file, the certificate is picked from the store folder by its
  // serial number.
  conf.Geral().SetSSLLib(libCapicom);
  amb.motor.SSL().SetPastaCertificados(loja);
  conf.Certificados().SetArquivoPFX("");
  conf.Certificados().SetNumeroSerie(certs.expired.serial);

  // The expiry date is read before the call, both to confirm the certificate is expired and to
  // build the expected message in dd/mm/yyyy form.
  const DateTime vencimento = amb.motor.SSL().CertDataVenc();
  ASSERT_LT(vencimento, DateTime::Now());
  EXPECT_EQ(MensagemDe([&] { amb.ws->StatusServico().Executar(); }),
            kPrefixoErroStatus + "Data de Validade do Certificado já expirou: " + DateTimeText(vencimento, "dd/mm/yyyy"));
  // No request handled and no failed handshake: the expiry check stops the call before any
  // connection is opened.
  EXPECT_EQ(amb.autoridade.Servidor().HandledRequests(), 0);
  EXPECT_EQ(amb.autoridade.Servidor().FailedHandshakes(), 0);

  // Without VerificarValidade the post is tried.
  conf.Certificados().SetVerificarValidade(false);
  // Now a post is attempted; whatever fails then, the message is not the expiry one.
  const std::string msg = MensagemDe([&] { amb.ws->StatusServico().Executar(); });
  EXPECT_EQ(msg.find("Data de Validade"), std::string::npos) << msg;

  // The same certificate given as a PFX file is exempt from the test.
  TAmbienteTeste pfx;
  // Same expired certificate, loaded from a PFX path in a fresh environment: the call fails for
  // other reasons but not on validity.
  pfx.motor.Conf().Certificados().SetArquivoPFX(certs.expired.pfxPath);
  const std::string msgPfx = MensagemDe([&] { pfx.ws->StatusServico().Executar(); });
  EXPECT_EQ(msgPfx.find("Data de Validade"), std::string::npos) << msgPfx;
}

}  // namespace
}  // namespace orvik
