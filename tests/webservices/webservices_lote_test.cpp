// Tests of lot authorisation and receipt polling over real HTTPS on 127.0.0.1:
// the asynchronous and synchronous modes, protocols attached to signed NF-e,
// nfeProc built and saved, denial, rejections, digest check, attempts, lot size.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fiscal/text.h"
#include "model/errors.h"
#include "webservices_fixtures.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using namespace orvik::test;
using Relogio = std::chrono::steady_clock;

// Paths served by the loopback authority for lot authorisation and for receipt queries. kRecibo
// has exactly 15 digits, the length the receipt checks further down demand of every receipt.
const std::string kAutorizacao = "/NfeAutorizacao";
const std::string kRetAutorizacao = "/NfeRetAutorizacao";
const std::string kRecibo = "351000000012345";

// Wraps a retEnviNFe document in a SOAP 1.2 answer of the NfeAutorizacao service, under the
// element nfeAutorizacaoLoteResult.
THttpReply Lote(const std::string& retEnviNFe) {
  return Soap("nfeAutorizacaoLoteResult", "NfeAutorizacao", retEnviNFe);
}
// Same wrapping for a retConsReciNFe document, under nfeRetAutorizacaoLoteResult of the
// NfeRetAutorizacao service.
THttpReply Recibo(const std::string& retConsReciNFe) {
  return Soap("nfeRetAutorizacaoLoteResult", "NfeRetAutorizacao", retConsReciNFe);
}
// cStat 105 leaves the lot unfinished, so the poller asks again; 104 with protocols ends the
// polling. Both answers carry kRecibo.
THttpReply Processando() { return Recibo(RetConsReciNFe(kRecibo, 105, "Lote em processamento")); }
THttpReply Processado(const std::vector<std::string>& protocolos) {
  return Recibo(RetConsReciNFe(kRecibo, 104, "Lote processado", protocolos));
}
// Builds a protocol that matches the document: its key comes from NumID and its digVal from the
// document's signature, so the engine can pair it with the document and pass the digest check.
// Only cStat and xMotivo vary; nProt keeps the fixture default.
TProtocoloTeste ProtocoloDe(TDocumentoTeste& doc, int cStat, const std::string& xMotivo) {
  TProtocoloTeste p;
  p.chNFe = doc.NumID();
  p.digVal = doc.nfe.signature.DigestValue;
  p.cStat = cStat;
  p.xMotivo = xMotivo;
  return p;
}

// Full asynchronous round: the lot is received with a receipt, two queries answer "in processing",
// and the third delivers the protocol.
TEST(LoteAssincrono, ReceivedThenPolledUntilProcessedAttachesTheProtocolAndSavesTheNfeProc) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento(4321);
  // The document was saved before under another name: that file is updated too.
  doc.nomeArq = amb.pasta + "/assinada.xml";
  { std::ofstream(doc.nomeArq) << doc.xmlAssinado; }
  // Kept as text so the exact protocol element can be found right before </nfeProc> in the saved
  // document.
  const std::string protocolo = ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"));
  amb.autoridade.Responder(kAutorizacao, {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo, 1))});
  // The last reply repeats for a path, so any extra query would also get 104. Consultas() equal to
  // 3 therefore shows that polling stops at the first processed answer.
  amb.autoridade.Responder(kRetAutorizacao, {Processando(), Processando(), Processado({protocolo})});
  std::vector<TStatusOrvikNFe> estados;
  // Records each status change. The expected order is reception, idle, receipt query, idle.
  amb.motor.SetOnStatusChange([&](TOrvikDFe& m) { estados.push_back(m.Status()); });

  const auto inicio = Relogio::now();
  // Lot number 12 gives the request and answer files their "12-" prefix.
  ASSERT_TRUE(amb.ws->Envia(12));
  const auto decorrido = Relogio::now() - inicio;

  // Three queries separated by the minimum interval of one second.
  EXPECT_EQ(amb.ws->Retorno().Consultas(), 3);
  // Three queries with at least one second between them give two waits, hence the 2000 ms lower
  // bound. The 6000 ms bound leaves slack for HTTPS on loopback.
  EXPECT_GE(decorrido, std::chrono::milliseconds(2000));
  EXPECT_LT(decorrido, std::chrono::milliseconds(6000));
  // The status returns to idle between the lot and the polling, not only at the end.
  EXPECT_EQ(estados, (std::vector<TStatusOrvikNFe>{stNFeRecepcao, stIdle, stNFeRetRecepcao, stIdle}));

  // The lot: signed envelope posted without declaration; the queries with it.
  const auto lote = amb.autoridade.PedidosPara(kAutorizacao);
  ASSERT_EQ(lote.size(), 1u);
  // rfind(x, 0) == 0 is a prefix test. The lot body opens directly with the envelope, and the next
  // checks find no declaration anywhere in it. Query bodies, in contrast, must start with the
  // UTF-8 declaration.
  EXPECT_EQ(lote[0].body.rfind("<soap12:Envelope ", 0), 0u);
  EXPECT_EQ(lote[0].Header("SOAPAction"), std::string("\"") + kWsdl + "NfeAutorizacao\"");
  // indSinc 0 marks asynchronous mode, which Envia uses when it gets no second argument.
  const std::string enviNFe = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\"><idLote>12</idLote>"
                              "<indSinc>0</indSinc><NFe xmlns";
  EXPECT_NE(lote[0].body.find(enviNFe), std::string::npos) << lote[0].body.substr(0, 600);
  EXPECT_EQ(lote[0].body.find("<?xml"), std::string::npos);
  const auto consultas = amb.autoridade.PedidosPara(kRetAutorizacao);
  ASSERT_EQ(consultas.size(), 3u);
  EXPECT_EQ(consultas[0].body.rfind(kDeclaracaoUTF8, 0), 0u);
  // tpAmb 2 is homologation, the configured environment, followed by the receipt from the lot
  // answer.
  EXPECT_NE(consultas[0].body.find("<tpAmb>2</tpAmb><nRec>" + kRecibo + "</nRec>"), std::string::npos);

  // Results for the caller.
  EXPECT_EQ(amb.ws->Enviar().Recibo(), kRecibo);
  // Enviar keeps the lot's 103, while Retorno reports the document protocol's 100 rather than the
  // lot's 104.
  EXPECT_EQ(amb.ws->Enviar().cStat(), 103);
  EXPECT_EQ(amb.ws->Retorno().cStat(), 100);
  EXPECT_EQ(amb.ws->Retorno().ChaveNFe(), doc.NumID());
  EXPECT_EQ(amb.ws->Retorno().Protocolo(), "135160000000001");
  EXPECT_EQ(amb.ws->Retorno().Msg(), "Autorizado o uso da NF-e");
  // One protocol in the parsed answer, the one for this document.
  ASSERT_EQ(amb.ws->Retorno().NFeRetorno().ProtNFe.Count(), 1);

  // Protocol data and nfeProc on the document.
  const TProcNFe& p = doc.nfe.procNFe;
  EXPECT_EQ(p.cStat, 100);
  EXPECT_EQ(p.nProt, "135160000000001");
  EXPECT_EQ(p.chNFe, doc.NumID());
  EXPECT_EQ(p.digVal, doc.nfe.signature.DigestValue);
  EXPECT_EQ(p.tpAmb, taHomologacao);
  // The receipt time is read from the protocol built by the fixture's answer writer.
  EXPECT_EQ(p.dhRecbto, DateTime::Encode(2016, 5, 10, 14, 30, 15));
  // SetXMLOriginal received a declaration followed by an nfeProc that wraps the signed NFe, with
  // the layout version and namespace.
  EXPECT_EQ(doc.xmlOriginal.rfind(std::string(kDeclaracaoUTF8) +
                                      "<nfeProc versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns",
                                  0),
            0u)
      << doc.xmlOriginal.substr(0, 200);
  EXPECT_NE(doc.xmlOriginal.find(protocolo + "</nfeProc>"), std::string::npos);
  std::string erro;
  // The built nfeProc must pass the procNFe schema. The signature over infNFe must still verify,
  // so attaching the protocol did not change the signed part.
  EXPECT_TRUE(amb.motor.SSL().Validar(doc.xmlOriginal, std::string(EMISSOR_SCHEMA_DIR) + "/procNFe_v3.10.xsd", erro))
      << erro;
  EXPECT_TRUE(amb.motor.SSL().VerificarAssinatura(doc.xmlOriginal, erro, "infNFe")) << erro;

  // Saved to the earlier file and under the computed name.
  EXPECT_EQ(amb.LerArquivo("assinada.xml"), doc.xmlOriginal);
  // GravarXML ran once, yet both the earlier file and the computed key-nfe.xml file hold the same
  // nfeProc.
  EXPECT_EQ(doc.gravacoes, 1);
  EXPECT_EQ(amb.LerArquivo(doc.NumID() + "-nfe.xml"), doc.xmlOriginal);

  // Request and answer files named after the lot and the receipt.
  for (const std::string& nome : std::vector<std::string>{"12-env-lot.xml", "12-env-lot-soap.xml", "12-rec.xml", "12-rec-soap.xml",
                                 kRecibo + "-ped-rec.xml", kRecibo + "-ped-rec-soap.xml", kRecibo + "-pro-rec.xml",
                                 kRecibo + "-pro-rec-soap.xml"})
    EXPECT_TRUE(amb.ExisteArquivo(nome)) << nome;
  // The processed answer, not an earlier 105, is what remains in pro-rec.xml, so each query
  // rewrites the file.
  EXPECT_NE(amb.LerArquivo(kRecibo + "-pro-rec.xml").find("<cStat>104</cStat>"), std::string::npos);

  // Log of the lot and of the last query.
  ASSERT_EQ(amb.log.size(), 4u);
  // Four log entries: the lot answer plus one per query. Each field ends with a space and CRLF.
  EXPECT_EQ(amb.log[0],
            "Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SP_NFE_PL_008i2 \r\nStatus Código: 103 \r\n"
            "Status Descrição: Lote recebido com sucesso \r\nUF: SP \r\nRecibo: " + kRecibo +
                " \r\nRecebimento: 10/05/2016 14:30:15 \r\nTempo Médio: 1 \r\n");
  // Query entries add cMsg and xMsg; an empty xMsg leaves two spaces before the CRLF.
  EXPECT_EQ(amb.log[3],
            "Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SP_NFE_PL_008i2 \r\nRecibo: " + kRecibo +
                " \r\nStatus Código: 104 \r\nStatus Descrição: Lote processado \r\nUF: SP \r\ncMsg: 0 \r\nxMsg:  \r\n");
}

// A denial (110) counts as accepted and keeps an nfeProc. A rejection (539) only stores cStat and
// xMotivo and raises an error.
TEST(LoteAssincrono, ProtocolOutcomesOnTheDocument) {
  const struct {
    const char* nome;
    int cStat;
    std::string xMotivo;
    bool aceito;
  } casos[] = {
      {"use denied keeps an nfeProc", 110, "Uso Denegado", true},
      {"rejection stores the reason only", 539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TAmbienteTeste amb;
    TDocumentoTeste& doc = amb.AdicionarDocumento(77);
    amb.autoridade.Responder(kAutorizacao, {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
    amb.autoridade.Responder(kRetAutorizacao, {Processado({ProtNFe(ProtocoloDe(doc, c.cStat, c.xMotivo))})});

    // Envia takes the lot number as text here and as an integer elsewhere.
    const std::string msg = MensagemDe([&] { amb.ws->Envia("5"); });
    EXPECT_EQ(doc.nfe.procNFe.cStat, c.cStat);
    EXPECT_EQ(doc.nfe.procNFe.xMotivo, c.xMotivo);
    if (c.aceito) {
      EXPECT_EQ(msg, "(sem exceção)");
      EXPECT_NE(doc.xmlOriginal.find("<nfeProc"), std::string::npos);
      EXPECT_TRUE(amb.ExisteArquivo(doc.NumID() + "-nfe.xml"));
    } else {
      // The error joins the lot reason with a list of unconfirmed documents, one "nNF->reason"
      // line each. Here 77 is the number passed to AdicionarDocumento.
      EXPECT_EQ(msg, c.xMotivo + "\r\nNota(s) não confirmadas:\r\n77->" + c.xMotivo + "\r\n");
      EXPECT_EQ(doc.xmlOriginal, "");
      // A rejected document is never saved, so GravarXML is not called.
      EXPECT_EQ(doc.gravacoes, 0);
    }
  }
}

// Each case sets the number of attempts and the number of receipt queries expected before the
// error is raised.
TEST(LoteAssincrono, FailuresOfTheLotAndOfThePolling) {
  const struct {
    const char* nome;
    std::vector<THttpReply> lote, recibo;
    int tentativas;
    std::string mensagem;
    std::size_t consultas;
  } casos[] = {
      {"lot refused", {Lote(RetEnviNFe(225, "Rejeição: Falha no Schema XML do lote de NFe"))}, {Processando()}, 5,
       "Rejeição: Falha no Schema XML do lote de NFe", 0},
      {"still in processing after the last attempt", {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))},
       {Processando()}, 1, "Lote em processamento", 2},
      {"receipt query refused", {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))},
       {Recibo(RetConsReciNFe(kRecibo, 248, "Rejeição: UF do Recibo diverge da UF autorizadora"))}, 5,
       "Rejeição: UF do Recibo diverge da UF autorizadora", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TAmbienteTeste amb;
    amb.AdicionarDocumento();
    // Attempts are set before Envia, since the polling loop reads them.
    amb.motor.Conf().WebServices().SetTentativas(c.tentativas);
    amb.autoridade.Responder(kAutorizacao, c.lote);
    amb.autoridade.Responder(kRetAutorizacao, c.recibo);
    EXPECT_EQ(MensagemDe([&] { amb.ws->Envia(1); }), c.mensagem);
    EXPECT_EQ(amb.autoridade.PedidosPara(kRetAutorizacao).size(), c.consultas);
    // On every failure no protocol is attached, the status is back to idle, and the last log line
    // is the error prefixed with "ERRO: ".
    EXPECT_EQ(amb.lista[0].nfe.procNFe.cStat, 0);
    EXPECT_EQ(amb.motor.Status(), stIdle);
    EXPECT_EQ(amb.log.back(), "ERRO: " + c.mensagem);
  }
}

// Protocol digest checking, run once with validation on and once with it off.
TEST(LoteAssincrono, DigestValueOfTheProtocolMustMatchTheDocument) {
  for (bool validar : {true, false}) {
    SCOPED_TRACE(validar);
    TAmbienteTeste amb;
    amb.motor.Conf().Geral().SetValidarDigest(validar);
    TDocumentoTeste& doc = amb.AdicionarDocumento();
    TProtocoloTeste p = ProtocoloDe(doc, 100, "Autorizado o uso da NF-e");
    // The protocol's digVal is overwritten with a fixed value. With validation on it is refused;
    // with it off it is accepted.
    p.digVal = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    amb.autoridade.Responder(kAutorizacao, {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
    amb.autoridade.Responder(kRetAutorizacao, {Processado({ProtNFe(p)})});
    const std::string msg = MensagemDe([&] { amb.ws->Envia(1); });
    if (validar) {
      EXPECT_EQ(msg, "DigestValue do documento " + doc.NumID() + " não confere.");
      // A refused digest leaves the document without an nfeProc.
      EXPECT_EQ(doc.xmlOriginal, "");
    } else {
      EXPECT_EQ(msg, "(sem exceção)");
      EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
    }
  }
}

// Synchronous lot: the protocol arrives in the authorisation answer itself.
TEST(LoteSincrono, TheProtocolComesWithTheAnswer) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento();
  amb.autoridade.Responder(
      kAutorizacao,
      {Soap("nfeAutorizacaoLoteResult", "NfeAutorizacao",
            RetEnviNFeSincrono(104, "Lote processado", ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))))});

  // The second argument asks for synchronous mode. The body carries indSinc 1 and no receipt query
  // follows.
  ASSERT_TRUE(amb.ws->Envia("7", true));
  EXPECT_TRUE(amb.autoridade.PedidosPara(kRetAutorizacao).empty());
  EXPECT_NE(amb.autoridade.PedidosPara(kAutorizacao).at(0).body.find("<idLote>7</idLote><indSinc>1</indSinc>"),
            std::string::npos);
  // In synchronous mode Enviar reports the document protocol's 100 and reason, not the lot's 104.
  EXPECT_EQ(amb.ws->Enviar().cStat(), 100);
  EXPECT_EQ(amb.ws->Enviar().Msg(), "Autorizado o uso da NF-e");
  EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
  // verAplic is copied from the answer into the document's protocol data.
  EXPECT_EQ(doc.nfe.procNFe.verAplic, "SP_NFE_PL_008i2");
  EXPECT_NE(doc.xmlOriginal.find("<nfeProc"), std::string::npos);
  EXPECT_TRUE(amb.ExisteArquivo(doc.NumID() + "-nfe.xml"));
  // No receipt in the answer: the response files carry the lot and "pro-lot".
  for (const std::string& nome : std::vector<std::string>{"7-env-lot.xml", "7-pro-lot.xml", "7-pro-lot-soap.xml"})
    EXPECT_TRUE(amb.ExisteArquivo(nome)) << nome;
  ASSERT_FALSE(amb.log.empty());
  EXPECT_EQ(amb.log[0],
            "Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SP_NFE_PL_008i2 \r\nStatus Código: 100 \r\n"
            "Status Descrição: Autorizado o uso da NF-e \r\nUF: SP \r\ndhRecbto: 10/05/2016 14:30:15 \r\nchNFe: " +
                doc.NumID() + " \r\n");
}

// The answer here sits under nfeAutorizacaoResult, yet it is still read, since the protocol's
// reason is raised.
TEST(LoteSincrono, ARejectedDocumentRaisesItsReason) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento();
  amb.autoridade.Responder(kAutorizacao,
                           {Soap("nfeAutorizacaoResult", "NfeAutorizacao",
                                 RetEnviNFeSincrono(104, "Lote processado",
                                                    ProtNFe(ProtocoloDe(doc, 204, "Rejeição: Duplicidade de NF-e"))))});
  EXPECT_EQ(MensagemDe([&] { amb.ws->Envia(7, true); }), "Rejeição: Duplicidade de NF-e");
  EXPECT_EQ(amb.ws->Enviar().cStat(), 204);
  // The rejected document gets no nfeProc, even though Enviar keeps cStat 204.
  EXPECT_EQ(doc.xmlOriginal, "");
}

// With layout 3.00 the services are NfeRecepcao2 and NfeRetRecepcao2. indSinc is left out even
// though synchronous mode is asked for, and the receipt is polled once.
TEST(LoteSincrono, OlderLayoutIsSentAsynchronouslyAndThenPolled) {
  TAmbienteTeste amb;
  amb.motor.Conf().Geral().SetVersaoDF(ve300);
  TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, 3.00);
  amb.autoridade.Responder("/NfeRecepcao2",
                           {Soap("nfeRecepcaoLote2Result", "NfeRecepcao2", RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
  amb.autoridade.Responder("/NfeRetRecepcao2", {Soap("nfeRetRecepcao2Result", "NfeRetRecepcao2",
                                                     RetConsReciNFe(kRecibo, 104, "Lote processado",
                                                                    {ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))}))});

  ASSERT_TRUE(amb.ws->Envia(3, true));
  const auto lote = amb.autoridade.PedidosPara("/NfeRecepcao2");
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_EQ(lote[0].body.find("indSinc"), std::string::npos);
  EXPECT_EQ(lote[0].Header("SOAPAction"), std::string("\"") + kWsdl + "NfeRecepcao2\"");
  // Service version 2.00 goes with layout 3.00.
  EXPECT_EQ(amb.ws->Enviar().VersaoServico(), "2.00");
  EXPECT_FALSE(amb.ws->Enviar().RespostaSincrona());
  EXPECT_EQ(amb.autoridade.PedidosPara("/NfeRetRecepcao2").size(), 1u);
  EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
}

TEST(Lote, ChecksBeforeSending) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento();
  amb.autoridade.Responder(kAutorizacao, {Lote(RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
  TNFeRecepcao& enviar = amb.ws->Enviar();
  // The sender is driven directly, so the lot number is set by hand.
  enviar.SetLote("1");

  // Data message of exactly 512001 characters: refused, nothing saved or sent.
  const std::string inicio = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\"><idLote>1</idLote>"
                             "<indSinc>0</indSinc><NFe>";
  const std::string fim = "</NFe></enviNFe>";
  // inicio and fim already hold the NFe tags that xmlAssinado brings, so the message length is
  // inicio + recheio + fim = 512001 characters. The limit is 512000, and 512001 / 1024 still
  // prints as 500 Kbytes.
  const std::size_t recheio = 512001 - inicio.size() - fim.size();
  doc.xmlAssinado = "<NFe>" + std::string(recheio, 'x') + "</NFe>";
  EXPECT_EQ(MensagemDe([&] { enviar.Executar(); }),
            "Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: 500 Kbytes");
  EXPECT_EQ(enviar.DadosMsg().size(), 512001u);
  // A refused message leaves no file in the directory and sends no request.
  EXPECT_TRUE(fs::is_empty(amb.pasta));
  EXPECT_TRUE(amb.autoridade.Pedidos().empty());

  // The limit counts characters: 512000 of them pass even when they take more bytes.
  std::string acentos;
  // recheio - 1 copies of "ç" give 512000 characters but about twice as many UTF-8 bytes. The send
  // passes because the limit counts characters.
  for (std::size_t i = 0; i < recheio - 1; ++i) acentos += "ç";
  doc.xmlAssinado = "<NFe>" + acentos + "</NFe>";
  EXPECT_TRUE(enviar.Executar());
  EXPECT_EQ(amb.autoridade.PedidosPara(kAutorizacao).size(), 1u);

  // A document of another environment than the configured one.
  doc.nfe.Ide.tpAmb = taProducao;
  // The document says production while the engine is configured for homologation. This is refused
  // before sending, so the request count stays at one.
  EXPECT_EQ(MensagemDe([&] { enviar.Executar(); }),
            "Ambiente do XML (tpAmb) é diferente do configurado no Componente (Configuracoes.WebServices.Ambiente)");
  EXPECT_EQ(amb.autoridade.PedidosPara(kAutorizacao).size(), 1u);
}

// Receipts from answers and lot or receipt numbers from callers are validated before they can
// become part of a file name.
TEST(Lote, ReceiptAndLotNumbersAreCheckedBeforeTheyNameAFile) {
  // The receipt of an answer: 15 digits, or the answer is not usable.
  for (const std::string nRec : {"../../fora", "/tmp/fora-recibo", "35100000001234", "3510000000123456",
                                 "35100000001234a", "3510000000 1234"}) {
    for (bool sincrono : {false, true}) {
      SCOPED_TRACE(nRec + (sincrono ? " (síncrono)" : ""));
      TAmbienteTeste amb;
      TDocumentoTeste& doc = amb.AdicionarDocumento();
      std::string resposta = RetEnviNFe(103, "Lote recebido com sucesso", nRec);
      if (sincrono) {
        resposta = RetEnviNFeSincrono(104, "Lote processado", ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e")));
        // The synchronous variant inserts the nRec before protNFe, escaped with XmlEntities, so
        // path-like values stay plain text.
        resposta.insert(resposta.find("<protNFe"), "<nRec>" + XmlEntities(nRec) + "</nRec>");
      }
      amb.autoridade.Responder(kAutorizacao, {Lote(resposta)});
      // Both modes give the same error. There is no query, no stored receipt, and cStat 0, and
      // every file written starts with the lot prefix "7-".
      EXPECT_EQ(MensagemDe([&] { amb.ws->Envia(7, sincrono); }),
                "Resposta inválida do WebService: o número do recibo (nRec) \"" + nRec + "\" não tem 15 dígitos.");
      EXPECT_TRUE(amb.autoridade.PedidosPara(kRetAutorizacao).empty());
      EXPECT_EQ(amb.ws->Enviar().Recibo(), "");
      EXPECT_EQ(amb.ws->Enviar().cStat(), 0);  // no usable status
      for (const auto& arquivo : fs::directory_iterator(amb.pasta))
        EXPECT_EQ(arquivo.path().filename().string().rfind("7-", 0), 0u) << arquivo.path();
      // Nothing is written outside the temporary directory under the bad receipt's name.
      EXPECT_FALSE(fs::exists(fs::path(amb.pasta) / "../../fora-pro-rec.xml"));
      EXPECT_FALSE(fs::exists("/tmp/fora-recibo-pro-rec.xml"));
    }
  }

  // A lot number or a receipt given to the services: refused before anything is written or sent.
  TAmbienteTeste amb;
  amb.AdicionarDocumento();
  // The lot number must be 1 to 15 digits. Empty input, 16 digits, a letter and a path are all
  // refused, and the message shows the trimmed value.
  for (const std::string lote : {"../7", "", "1234567890123456", "7a"}) {
    SCOPED_TRACE(lote);
    EXPECT_EQ(MensagemDe([&] { amb.ws->Envia(lote); }),
              "Número do lote inválido: \"" + TrimText(lote) + "\" (1 a 15 dígitos).");
  }
  // A receipt given to the query must have exactly 15 digits; a path prefix or 14 digits is
  // refused.
  for (const std::string recibo : {"../351000000012345", "35100000001234"}) {
    SCOPED_TRACE(recibo);
    amb.ws->Recibo().SetRecibo(recibo);
    EXPECT_EQ(MensagemDe([&] { amb.ws->Recibo().Executar(); }),
              "Número do recibo inválido: \"" + recibo + "\" (15 dígitos).");
  }
  // None of the refused numbers wrote a file or sent a request.
  EXPECT_TRUE(fs::is_empty(amb.pasta));
  EXPECT_TRUE(amb.autoridade.Pedidos().empty());
}

// Replies are consumed in order: the stand-alone query takes the first, Retorno's two runs take
// the second and third.
TEST(Recibo, StandAloneQueryAttachesNothingAndANewPollingWipesOldProtocols) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento();
  amb.autoridade.Responder(kRetAutorizacao, {Processado({ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))}),
                                             Processado({ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))}),
                                             Recibo(RetConsReciNFe(kRecibo, 656, "Rejeição: Consumo Indevido"))});
  TNFeRecibo& recibo = amb.ws->Recibo();
  recibo.SetRecibo(kRecibo);
  // The stand-alone receipt query parses the protocol but leaves the document's cStat at 0. Its
  // log entry has no cMsg or xMsg.
  EXPECT_TRUE(recibo.Executar());
  EXPECT_EQ(recibo.NFeRetorno().ProtNFe.Count(), 1);
  EXPECT_EQ(doc.nfe.procNFe.cStat, 0);
  EXPECT_EQ(amb.log.back(), "Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SP_NFE_PL_008i2 \r\nRecibo: " +
                                kRecibo + " \r\nStatus Código: 104 \r\nStatus Descrição: Lote processado \r\nUF: SP \r\n");

  // Retorno attaches the protocol on its first run. On the second run the 656 rejection returns
  // false and clears the earlier nProt and cStat.
  TNFeRetRecepcao& retorno = amb.ws->Retorno();
  retorno.SetRecibo(kRecibo);
  ASSERT_TRUE(retorno.Executar());
  EXPECT_EQ(doc.nfe.procNFe.nProt, "135160000000001");
  EXPECT_FALSE(retorno.Executar());
  EXPECT_EQ(doc.nfe.procNFe.cStat, 0);
  EXPECT_EQ(doc.nfe.procNFe.nProt, "");
  EXPECT_EQ(retorno.Msg(), "Rejeição: Consumo Indevido");
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// The wait before the first receipt query follows the lot's tMed when the engine
// adjusts it, bounded by the configured wait.
TEST(EsperaConsultaTest, LotsAverageTimeBoundedByTheConfiguredWait) {
  // Columns: whether the engine adjusts the wait, the configured wait, the lot's tMed, and the
  // expected wait.
  struct Caso {
    bool ajusta;
    std::uint32_t configurado;
    std::int32_t tMed;
    std::uint32_t espera;
  } casos[] = {
      {true, 15000, 1, 1000},     {true, 15000, 0, 15000},     {true, 15000, -3, 15000},
      {true, 15000, 30, 15000},   {true, 2000, 3, 2000},       {false, 15000, 1, 15000},
      {true, 15000, 2147483647, 15000},
  };
  // One engine is reused; each case sets both values before computing.
  TMotorTeste motor;
  TWebServicesConf& ws = motor.Conf().WebServices();
  for (const Caso& c : casos) {
    ws.SetAjustaAguardaConsultaRet(c.ajusta);
    ws.SetAguardarConsultaRet(c.configurado);
    EXPECT_EQ(EsperaAntesDaConsulta(ws, c.tMed), c.espera) << c.ajusta << " " << c.configurado << " " << c.tMed;
  }
}

}  // namespace
}  // namespace orvik
