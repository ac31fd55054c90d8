// Cost of one SOAP post on the loopback HTTPS server with a client certificate:
// on a new connection each time (handshake, PKCS#12 parse, CA load) and on a
// connection kept between posts, as the lot and its receipt queries now go.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "httpsserver/https_server.h"
#include "relator_tempos.h"
#include "security/https_transport.h"
#include "support/test_certs.h"

namespace {

using orvik::THttpsConnection;
using orvik::THttpsRequest;
using orvik::test::TestCertificates;

orvik::test::THttpsServer& Server() {
  static orvik::test::THttpsServer* server = [] {
    const auto& certs = TestCertificates();
    orvik::test::THttpsServerOptions options;
    options.certPath = certs.server.certPath;
    options.keyPath = certs.server.keyPath;
    options.clientCaPath = certs.caCertPath;
    options.handler = [](const orvik::test::THttpRequestInfo&) {
      return orvik::test::THttpReply{200, "application/soap+xml; charset=utf-8", "<retorno>ok</retorno>"};
    };
    return new orvik::test::THttpsServer(options);
  }();
  return *server;
}

THttpsRequest Request() {
  const auto& certs = TestCertificates();
  THttpsRequest request;
  request.url = Server().Url("/ws/NFeRetAutorizacao4.asmx");
  request.soapAction = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRetAutorizacao4/nfeRetAutorizacaoLote";
  request.body = "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                 "<nfeDadosMsg>" + std::string(2000, 'x') + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  request.pkcs12 = certs.company.pfxBytes;
  request.pkcs12Password = orvik::test::TTestCertificates::kPfxPassword;
  request.caFile = certs.caCertPath;
  request.timeoutMs = 5000;
  return request;
}

void BM_PostNovaConexao(benchmark::State& state) {
  const THttpsRequest request = Request();
  for (auto _ : state) benchmark::DoNotOptimize(orvik::HttpsPost(request));
}

void BM_PostConexaoMantida(benchmark::State& state) {
  const THttpsRequest request = Request();
  THttpsConnection connection;
  connection.Post(request);
  for (auto _ : state) benchmark::DoNotOptimize(connection.Post(request));
}

BENCHMARK(BM_PostNovaConexao)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostConexaoMantida)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;  // CPU time of the posting thread: the server's threads are not counted
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  if (t.count("BM_PostNovaConexao") && t.count("BM_PostConexaoMantida"))
    std::printf("CPU time per post: new connection %.1f us, kept connection %.1f us, ratio %.1fx\n",
                t.at("BM_PostNovaConexao"), t.at("BM_PostConexaoMantida"),
                t.at("BM_PostNovaConexao") / t.at("BM_PostConexaoMantida"));
  benchmark::Shutdown();
  return 0;
}
