// Tests of the layout 4.00 calls over real HTTPS on 127.0.0.1: the envelope without
// header, the operation's namespace and action (and a place that names them
// otherwise), the answer as the Body's first child, a one-document lot sent
// asynchronously but answered with its protocol, and the compressed lot.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fiscal/text.h"
#include "model/errors.h"
#include "webservices_fixtures.h"

namespace orvik {
namespace {

using namespace orvik::test;

// Paths the loopback authority serves for the 4.00 services; kRecibo is the 15-digit receipt that
// the received-lot answer hands out and the poll answer repeats.
const std::string kStatus4 = "/NFeStatusServico4";
const std::string kAutorizacao4 = "/NFeAutorizacao4";
const std::string kRetAutorizacao4 = "/NFeRetAutorizacao4";
const std::string kConsulta4 = "/NFeConsultaProtocolo4";
const std::string kRecibo = "351000000012345";

// The test engine moved to layout 4.00, with the 4.00 section of its state (extra lines added).
void Leiaute400(TAmbienteTeste& amb, const std::vector<std::string>& extras = {}) {
  // The 4.00 section is appended after the environment's existing 3.10 section rather than
  // replacing it, so a test can switch the same engine back to 3.10 and still find its 3.10
  // addresses.
  TConfiguracoesNFe& c = amb.motor.Conf();
  std::vector<std::string> params = c.WebServices().Params();
  params.push_back("[NFe4_SP_H]");
  params.push_back("NfeStatusServico_4.00=" + amb.autoridade.Url(kStatus4));
  params.push_back("NfeAutorizacao_4.00=" + amb.autoridade.Url(kAutorizacao4));
  params.push_back("NfeRetAutorizacao_4.00=" + amb.autoridade.Url(kRetAutorizacao4));
  params.push_back("NfeConsultaProtocolo_4.00=" + amb.autoridade.Url(kConsulta4));
  // Extras come after the section header, so a line such as
  // "Metodo-NfeRetAutorizacao=nfeRetAutorizacao" belongs to [NFe4_SP_H].
  params.insert(params.end(), extras.begin(), extras.end());
  c.WebServices().SetParams(params);
  // The 4.00 schemas live under a root with one folder per package, unlike the single 3.10 schema
  // folder the environment starts with.
  c.Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);  // one folder per schema package
  c.Geral().SetVersaoDF(ve400);
}

// The key and digest come from the signed document itself, so the engine can match this protocol
// to that document.
TProtocoloTeste ProtocoloDe(TDocumentoTeste& doc, int cStat, const std::string& xMotivo) {
  TProtocoloTeste p;
  p.chNFe = doc.NumID();
  p.digVal = doc.nfe.signature.DigestValue;
  p.cStat = cStat;
  p.xMotivo = xMotivo;
  return p;
}

// The action keeps its surrounding quotes because requests are compared with the literal header
// value. For example, Acao("NFeStatusServico4", "nfeStatusServicoNF") gives a quoted kWsdl +
// "NFeStatusServico4/nfeStatusServicoNF". The 3.10 actions have no "/method" part.
std::string Acao(const std::string& operacao, const std::string& metodo) {
  return "\"" + std::string(kWsdl) + operacao + "/" + metodo + "\"";
}

// The bytes of a Base64 text (OpenSSL's decoder; the padding's zero bytes taken off).
std::string DeBase64(const std::string& texto) {
  // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included. So "QQ==" yields n =
  // 3 as "A\0\0", and the 2 padding bytes are cut back to "A".
  std::string bytes(3 * (texto.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(texto.data()), static_cast<int>(texto.size()));
  // A negative result means a character outside the alphabet. A length that is not a multiple of 4
  // is rejected too. The marker text makes the later comparison fail with a readable value.
  if (n < 0 || texto.size() % 4 != 0) return "(Base64 inválido)";
  const std::size_t padding = texto.ends_with("==") ? 2 : texto.ends_with("=") ? 1 : 0;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// The text of a gzip stream (the gzip wrapper only: a bare zlib or deflate stream fails).
std::string Gunzip(const std::string& gz) {
  // A window of 15 + 16 asks zlib for the largest window and accepts only the gzip header and
  // trailer.
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(zlib)";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string saida;
  int r = Z_OK;
  // Inflate runs in 16 KiB blocks until it returns anything but Z_OK. That is Z_STREAM_END at the
  // end, or Z_BUF_ERROR when the input stops mid-stream, or a data error.
  while (r == Z_OK) {
    char bloco[16384];
    z.next_out = reinterpret_cast<Bytef*>(bloco);
    z.avail_out = sizeof bloco;
    r = inflate(&z, Z_NO_FLUSH);
    // The bytes produced by the last call are appended too, before the loop sees the final return
    // code.
    saida.append(bloco, sizeof bloco - z.avail_out);
  }
  // The stream counts as whole only if the end was reached with no input left over, so bytes after
  // the gzip trailer also fail.
  const bool inteiro = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return inteiro ? saida : "(gzip inválido)";
}

TEST(ExtrairRetornoCorpo, TakesTheBodysFirstChildWhateverItsName) {
  const std::string doc = "<retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>";
  const struct {
    std::string resposta, esperado;
  } casos[] = {
      {"<soap:Envelope xmlns:soap=\"s\"><soap:Body><nfeResultMsg xmlns=\"w\">" + doc +
           "</nfeResultMsg></soap:Body></soap:Envelope>",
       doc},
      // A header with its own elements comes first; another prefix, or none.
      {"<env:Envelope xmlns:env=\"s\"><env:Header><nfeResultMsg>x</nfeResultMsg></env:Header><env:Body>"
       "<nfeStatusServicoNFResult>" + doc + "</nfeStatusServicoNFResult></env:Body></env:Envelope>",
       doc},
      {"<Envelope><Body><nfeResultMsg>" + doc + "</nfeResultMsg></Body></Envelope>", doc},
      // Escaped content is decoded once and read as a document.
      {"<Envelope><Body><nfeResultMsg>" + XmlEntities(doc) + "</nfeResultMsg></Body></Envelope>", doc},
      // A "Body" that is not the element's name, an empty Body, no Body.
      {"<Envelope><BodyX><nfeResultMsg>" + doc + "</nfeResultMsg></BodyX></Envelope>", ""},
      {"<Envelope><Body/></Envelope>", ""},
      {"<nfeResultMsg>" + doc + "</nfeResultMsg>", ""},
      {"", ""},
  };
  // On a mismatch the raw answer is printed, so the failing case can be identified.
  for (const auto& c : casos) EXPECT_EQ(ExtrairRetornoCorpo(c.resposta), c.esperado) << c.resposta;
  // An HTML page whose &nbsp; is no XML entity must throw. Well-formed XML without an envelope
  // Body only yields an empty result.
  EXPECT_THROW(ExtrairRetornoCorpo("<html><body>Erro &nbsp;</body></html>"), EOrvikDFeException);
}

TEST(StatusServico400, NoHeaderOperationNamespaceAndActionThenA310CallKeepsItsHeader) {
  TAmbienteTeste amb;
  Leiaute400(amb);
  // Soap always writes a 3.10 header into the answer. Only the Body's first child should be read.
  amb.autoridade.Responder(kStatus4, {Soap("nfeResultMsg", "NFeStatusServico4", RetConsStatServ(107, "Serviço em Operação"))});
  TNFeStatusServico& st = amb.ws->StatusServico();
  ASSERT_TRUE(st.Executar());
  EXPECT_EQ(st.cStat(), 107);
  // The answer's retConsStatServ says versao 3.10, so the 4.00 reported here comes from the
  // engine's layout, not from the answer.
  EXPECT_EQ(st.VersaoServico(), "4.00");

  const auto pedidos = amb.autoridade.PedidosPara(kStatus4);
  ASSERT_EQ(pedidos.size(), 1u);
  const std::string servico = std::string(kWsdl) + "NFeStatusServico4";
  EXPECT_EQ(pedidos[0].Header("SOAPAction"), Acao("NFeStatusServico4", "nfeStatusServicoNF"));
  // The whole envelope is compared. There is no soap12:Header, and nfeDadosMsg takes the
  // operation's namespace, kWsdl + "NFeStatusServico4".
  EXPECT_EQ(pedidos[0].body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
            "<soap12:Body><nfeDadosMsg xmlns=\"" + servico + "\">" + st.DadosMsg() +
                "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
  EXPECT_NE(st.DadosMsg().find("versao=\"4.00\""), std::string::npos) << st.DadosMsg();

  // The same service object, back on 3.10: header and 3.10 names again.
  amb.motor.Conf().Geral().SetVersaoDF(ve310);
  // Going back to 3.10 also needs the flat schema folder again.
  amb.motor.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  // This path is the 3.10 status address from the environment's own [NFe_SP_H] section.
  amb.autoridade.Responder("/NfeStatusServico2", {Soap("nfeStatusServicoNF2Result", "NfeStatusServico2",
                                                       RetConsStatServ(107, "Serviço em Operação"))});
  ASSERT_TRUE(st.Executar());
  const auto pedidos310 = amb.autoridade.PedidosPara("/NfeStatusServico2");
  ASSERT_EQ(pedidos310.size(), 1u);
  // The 3.10 request must carry its header again. Its action names the service only, with no
  // method suffix.
  EXPECT_NE(pedidos310[0].body.find("<soap12:Header><nfeCabecMsg"), std::string::npos);
  EXPECT_EQ(pedidos310[0].Header("SOAPAction"), "\"" + std::string(kWsdl) + "NfeStatusServico2\"");
}

TEST(Lote400, AnAsynchronousLotAnsweredWithItsProtocolNeedsNoPolling) {
  TAmbienteTeste amb;
  Leiaute400(amb);
  TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, 4.00);
  // The authority answers the lot with cStat 104 and the protocol inline, although the lot asks
  // for asynchronous processing.
  amb.autoridade.Responder(kAutorizacao4, {Soap("nfeResultMsg", "NFeAutorizacao4",
                                                RetEnviNFeSincrono(104, "Lote processado",
                                                                   ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))))});

  ASSERT_TRUE(amb.ws->Envia("7", false));
  const auto lote = amb.autoridade.PedidosPara(kAutorizacao4);
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_EQ(lote[0].Header("SOAPAction"), Acao("NFeAutorizacao4", "nfeAutorizacaoLote"));
  // false in Envia becomes indSinc 0 in the lot.
  EXPECT_NE(lote[0].body.find("<idLote>7</idLote><indSinc>0</indSinc>"), std::string::npos);
  EXPECT_EQ(lote[0].body.find("nfeCabecMsg"), std::string::npos);
  // No request may reach the receipt service, because the protocol already came with the lot's
  // answer.
  EXPECT_TRUE(amb.autoridade.PedidosPara(kRetAutorizacao4).empty());
  EXPECT_TRUE(amb.ws->Enviar().RespostaSincrona());
  EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
  // The document's saved text becomes the processed form with its protocol.
  EXPECT_NE(doc.xmlOriginal.find("<nfeProc"), std::string::npos);
}

// With Geral.CompactarLote the 4.00 lot goes as nfeDadosMsgZip: the gzip, in Base64, of
// exactly the enviNFe that goes plain otherwise; 3.10 and the other services never compress.
TEST(Lote400, TheCompressedLotCarriesTheSameEnviNFe) {
  // Each case gives the layout, the CompactarLote setting, the path and action expected, and
  // whether the body must be compressed. The 3.10 case uses the environment's 3.10 address and its
  // suffix-less action.
  const struct {
    double versao;
    bool compactar;
    std::string caminho, acao;
    bool zip;
  } casos[] = {
      {4.00, true, kAutorizacao4, Acao("NFeAutorizacao4", "nfeAutorizacaoLote"), true},
      {4.00, false, kAutorizacao4, Acao("NFeAutorizacao4", "nfeAutorizacaoLote"), false},
      {3.10, true, "/NfeAutorizacao", "\"" + std::string(kWsdl) + "NfeAutorizacao\"", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.versao) + (c.compactar ? " compactado" : " simples"));
    TAmbienteTeste amb;
    // The 3.10 case keeps the environment as built, which starts on 3.10.
    if (c.versao == 4.00) Leiaute400(amb);
    amb.motor.Conf().Geral().SetCompactarLote(c.compactar);
    TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, c.versao);
    // The answer's wrapper is named after the layout. The answer namespace is the same in all
    // three cases.
    const std::string resultado = c.versao == 4.00 ? "nfeResultMsg" : "nfeAutorizacaoLoteResult";
    amb.autoridade.Responder(c.caminho, {Soap(resultado, "NFeAutorizacao4",
                                              RetEnviNFeSincrono(104, "Lote processado",
                                                                 ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))))});
    // true asks for synchronous processing, seen below as indSinc 1.
    ASSERT_TRUE(amb.ws->Envia("9", true));
    const auto lote = amb.autoridade.PedidosPara(c.caminho);
    ASSERT_EQ(lote.size(), 1u);
    EXPECT_EQ(lote[0].Header("SOAPAction"), c.acao);
    const std::string& corpo = lote[0].body;
    // DadosMsg stays the plain enviNFe whether or not the wire body is compressed, so it is the
    // reference for both paths.
    const std::string enviNFe = amb.ws->Enviar().DadosMsg();
    ASSERT_TRUE(enviNFe.starts_with("<enviNFe ")) << enviNFe;
    EXPECT_NE(enviNFe.find("<idLote>9</idLote><indSinc>1</indSinc><NFe"), std::string::npos) << enviNFe;
    // For the compressed case the whole opening tag, namespace included, is matched. The plain
    // case matches only its start.
    const std::string abertura = c.zip ? "<nfeDadosMsgZip xmlns=\"" + std::string(kWsdl) + "NFeAutorizacao4\">"
                                       : "<nfeDadosMsg xmlns=\"";
    const auto inicio = corpo.find(abertura);
    ASSERT_NE(inicio, std::string::npos) << corpo;
    if (!c.zip) {
      EXPECT_EQ(corpo.find("nfeDadosMsgZip"), std::string::npos);
      EXPECT_NE(corpo.find(enviNFe + "</nfeDadosMsg>"), std::string::npos);
      continue;
    }
    // The closing tag is searched from the opening onward, so the Base64 text is exactly what lies
    // between them.
    const auto fim = corpo.find("</nfeDadosMsgZip></soap12:Body></soap12:Envelope>", inicio);
    ASSERT_NE(fim, std::string::npos) << corpo;
    // With compression, the plain lot must appear nowhere in the body.
    EXPECT_EQ(corpo.find("<enviNFe"), std::string::npos);
    // The slice starts after the opening tag and runs up to the closing tag. With inicio 100, an
    // opening of 60 characters and fim 900, it is substr(160, 740).
    EXPECT_EQ(Gunzip(DeBase64(corpo.substr(inicio + abertura.size(), fim - inicio - abertura.size()))), enviNFe);
    // The request file keeps the plain lot; the answer is read as usual.
    EXPECT_TRUE(amb.LerArquivo("9-env-lot.xml").ends_with(enviNFe));
    EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
  }

  // The status query of a 4.00 engine that compresses its lots goes plain.
  TAmbienteTeste amb;
  Leiaute400(amb);
  amb.motor.Conf().Geral().SetCompactarLote(true);
  amb.autoridade.Responder(kStatus4, {Soap("nfeResultMsg", "NFeStatusServico4", RetConsStatServ(107, "Serviço em Operação"))});
  ASSERT_TRUE(amb.ws->StatusServico().Executar());
  const auto pedidos = amb.autoridade.PedidosPara(kStatus4);
  ASSERT_EQ(pedidos.size(), 1u);
  // Compression is for the lot only, so the status query keeps the plain nfeDadosMsg.
  EXPECT_NE(pedidos[0].body.find("<nfeDadosMsg xmlns=\"" + std::string(kWsdl) + "NFeStatusServico4\"><consStatServ"),
            std::string::npos) << pedidos[0].body;
}

// The receipt is polled with the standard method, or the one the place's table names.
TEST(Lote400, AReceivedLotIsPolledWithThePlacesMethod) {
  const struct {
    std::vector<std::string> extras;
    std::string metodo;
  } casos[] = {
      {{}, "nfeRetAutorizacaoLote"},
      {{"Metodo-NfeRetAutorizacao=nfeRetAutorizacao"}, "nfeRetAutorizacao"},
  };
  for (const auto& c : casos) {
    TAmbienteTeste amb;
    Leiaute400(amb, c.extras);
    TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, 4.00);
    amb.autoridade.Responder(kAutorizacao4,
                             {Soap("nfeResultMsg", "NFeAutorizacao4", RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
    amb.autoridade.Responder(kRetAutorizacao4,
                             {Soap("nfeResultMsg", "NFeRetAutorizacao4",
                                   RetConsReciNFe(kRecibo, 104, "Lote processado",
                                                  {ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))}))});
    ASSERT_TRUE(amb.ws->Envia("8", false)) << c.metodo;
    EXPECT_FALSE(amb.ws->Enviar().RespostaSincrona());
    const auto polls = amb.autoridade.PedidosPara(kRetAutorizacao4);
    // One poll is enough because its answer is already 104 with the document's protocol.
    ASSERT_EQ(polls.size(), 1u);
    // The poll's action ends in whichever method the case expects.
    EXPECT_EQ(polls[0].Header("SOAPAction"), Acao("NFeRetAutorizacao4", c.metodo));
    EXPECT_EQ(doc.nfe.procNFe.cStat, 100) << c.metodo;
  }
}

// The built-in table names the places whose WSDL differs; the others take the standard names.
TEST(NomesSoap400, NamesOfTheSoapCallWhereAPlaceDiffers) {
  // An empty expected name means the table has no entry for that prefix, place and key, so the
  // standard name applies.
  TMotorTeste motor;
  const struct {
    std::string prefixo, lugar, chave, esperado;
  } casos[] = {
      {"NFe4", "PR", "Metodo-NfeRetAutorizacao", "nfeRetAutorizacao"},
      {"NFe4", "SP", "Metodo-NfeRetAutorizacao", ""},
      {"NFe4", "PR", "Metodo-NfeAutorizacao", ""},
      {"NFCe4", "GO", "Operacao-RecepcaoEvento", "NFeRecepcaoEvento"},
  };
  // The engine is only used for its name table here.
  for (const auto& c : casos)
    EXPECT_EQ(motor.LerNomeSoapDeParams(c.prefixo, c.lugar, taHomologacao, c.chave), c.esperado)
        << c.prefixo << " " << c.lugar << " " << c.chave;
}

}  // namespace
}  // namespace orvik
