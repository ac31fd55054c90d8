// The real "emissor" on layout 4.00 end to end: a real database file with the
// reform columns, the simulator over HTTPS judging against the 4.00 schemas (QR
// code recomputed with the company's CSC), the nfeProc checked against
// procNFe_v4.00.xsd and by xmlsec1, and the outcomes the 3.10 road has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/emissao.h"
#include "pasta400.h"
#include "xml/schema_xsd.h"
#include "support/porta_fechada.h"
#include "support/simulador_processo.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using teste::TPasta400;

constexpr const char* kCSC = "0123456789ABCDEF0123456789ABCDEF";  // the demo company's

// Short polling: the first receipt query after a second, two more a second apart.
const std::vector<std::pair<std::string, std::string>> kConsultaCurta = {
    {"NFE_WS_AGUARDAR", "1000"}, {"NFE_WS_TENTATIVAS", "2"}, {"NFE_WS_INTERVALO", "1000"}};

class TSimulador : public test::TSimuladorProcesso {
 public:
  explicit TSimulador(std::vector<std::string> opcoes = {})
      : TSimuladorProcesso(SEFAZ_SIMULADOR, ComCSC(std::move(opcoes))) {}

 private:
  static std::vector<std::string> ComCSC(std::vector<std::string> opcoes) {
    if (std::find(opcoes.begin(), opcoes.end(), "--csc") == opcoes.end())
      opcoes.insert(opcoes.end(), {"--csc", kCSC, "--id-csc", "1"});
    return opcoes;
  }
};

// The endpoint file beside the program: SP homologation 4.00 of both models at the
// simulator (the lot at `autorizacao` when given).
void ApontarServicos(const TPasta400& pasta, const TSimulador& sim, const std::string& autorizacao = "") {
  std::ofstream ini(pasta.Path() / "OrvikNFeServicos.ini");
  for (const char* modelo : {"NFe4", "NFCe4"}) {
    ini << "[" << modelo << "_SP_H]\n"
        << "NfeAutorizacao_4.00=" << (autorizacao.empty() ? sim.Url("NFeAutorizacao4") : autorizacao) << "\n"
        << "NfeRetAutorizacao_4.00=" << sim.Url("NFeRetAutorizacao4") << "\n"
        << "NfeStatusServico_4.00=" << sim.Url("NFeStatusServico4") << "\n"
        << "NfeConsultaProtocolo_4.00=" << sim.Url("NFeConsultaProtocolo4") << "\n"
        << "RecepcaoEvento_1.00=" << sim.Url("NFeRecepcaoEvento4") << "\n"
        << "NfeInutilizacao_4.00=" << sim.Url("NFeInutilizacao4") << "\n"
        << "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode\n"
        << "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica\n\n";
  }
}

struct TLinha {
  std::string chave, status, protocolo, recibo;
  bool temData = false;
};

TLinha Movimento(const TPasta400& pasta, int venda) {
  const std::string onde = " from movimento where id_cupom = " + std::to_string(venda);
  return {pasta.Valor("select max(chave)" + onde), pasta.Valor("select max(status_nfe)" + onde),
          pasta.Valor("select max(protocolo_nfe)" + onde), pasta.Valor("select max(recibo_nfe)" + onde),
          pasta.Valor("select count(danfe_data)" + onde) != "0"};
}

std::string Ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The file of the key under the output folder ("" when none).
std::string ArquivoNFe(const TPasta400& pasta, const std::string& chave) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(pasta.Path() / "NFe", ec))
    if (e.path().filename() == chave + "-nfe.xml") return Ler(e.path());
  return "";
}

// xmlsec1 --verify of the infNFe signature, trusting the test CA: its output, "" when verified.
std::string Xmlsec1(const std::string& xml) {
  const fs::path arquivo = fs::temp_directory_path() / ("e2e400_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(arquivo, std::ios::binary) << xml;
  const test::TResultadoProcesso r = test::ExecutarPrograma(
      {"/usr/bin/xmlsec1", "--verify", "--enabled-reference-uris", "same-doc", "--id-attr:Id",
       "http://www.portalfiscal.inf.br/nfe:infNFe", "--trusted-pem", test::TestCertificates().caCertPath,
       arquivo.string()});
  fs::remove(arquivo);
  return r.codigo == 0 ? "" : r.saida + r.erro;
}

std::string Junto(const std::vector<std::string>& linhas) {
  std::string s;
  for (const std::string& l : linhas) s += l + "\n";
  return s;
}

// The authorised road: written back, nfeProc 4.00 valid and verified, the reform in it.
// status: the lot's 104, or 100 when the protocol came from the key consultation.
std::string VerificarAutorizada(const TPasta400& pasta, int venda, const std::string& status = "104") {
  const TLinha l = Movimento(pasta, venda);
  EXPECT_EQ(l.chave.size(), 44u) << l.chave;
  EXPECT_EQ(l.status, status);
  EXPECT_EQ(l.protocolo.size(), 15u) << l.protocolo;
  EXPECT_TRUE(l.temData);
  const std::string proc = ArquivoNFe(pasta, l.chave);
  EXPECT_NE(proc.find("<nfeProc versao=\"4.00\""), std::string::npos) << proc;
  EXPECT_NE(proc.find("<nProt>" + l.protocolo + "</nProt>"), std::string::npos);
  EXPECT_EQ(Junto(test::ErrosContraXsd(proc, std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/procNFe_v4.00.xsd")),
            "");
  EXPECT_EQ(Xmlsec1(proc), "");
  return proc;
}

// NF-e and NFC-e of the demo store, with the reform columns, authorised: the lot
// answered with a receipt and the receipt queried.
TEST(Emissor400E2ETest, NFCeAndNFeWithTheReformAreAuthorised) {
  TPasta400 pasta(kConsultaCurta);
  TSimulador sim;
  ApontarServicos(pasta, sim);
  pasta.ClonarVenda(1001, 4101, 411);
  pasta.ClonarVenda(1003, 4103, 413);
  test::TResultadoProcesso r = pasta.Emissor("1", "4101");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro;
  std::string proc = VerificarAutorizada(pasta, 4101);
  for (const char* t : {"<mod>65</mod>", "<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib>", "<vNFTot>",
                        "<pag><detPag>", "<infNFeSupl><qrCode>", "<urlChave>"})
    EXPECT_NE(proc.find(t), std::string::npos) << t;
  EXPECT_FALSE(Movimento(pasta, 4101).recibo.empty());

  r = pasta.Emissor("0", "4103");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro;
  proc = VerificarAutorizada(pasta, 4103);
  for (const char* t : {"<mod>55</mod>", "<IBSCBSTot>", "<tPag>15</tPag>"})
    EXPECT_NE(proc.find(t), std::string::npos) << t;
  for (int venda : {4101, 4103})  // the DANFE of each
    EXPECT_TRUE(fs::exists(pasta.Path() / "NFe" / (Movimento(pasta, venda).chave + "-nfe.pdf"))) << venda;
  EXPECT_NE(sim.Log().find("NFeRetAutorizacao4"), std::string::npos) << sim.Log();
}

// A one-document lot sent asynchronously but answered with its protocol at once
// (as authorities may since NT 2025.001): no receipt query; and the QR code of
// version 3 is judged as well.
TEST(Emissor400E2ETest, OneDocumentLotAnsweredAtOnceNeedsNoReceiptQuery) {
  TPasta400 pasta(kConsultaCurta);
  TSimulador sim({"--sincrono-lote-unico", "1"});
  ApontarServicos(pasta, sim);
  std::ofstream(pasta.Path() / "config.ini", std::ios::app) << "VERSAO_QRCODE=3\n";
  pasta.ClonarVenda(1002, 4202, 422);
  const test::TResultadoProcesso r = pasta.Emissor("1", "4202");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
  const std::string proc = VerificarAutorizada(pasta, 4202);
  EXPECT_NE(proc.find(Movimento(pasta, 4202).chave + "|3|2]]>"), std::string::npos) << proc;  // version 3, online
  EXPECT_EQ(sim.Log().find("NFeRetAutorizacao4"), std::string::npos) << sim.Log();
  EXPECT_EQ(Movimento(pasta, 4202).recibo, "");  // there is no receipt
}

// Denial, rejections and failures of communication, as on the 3.10 road.
TEST(Emissor400E2ETest, DenialRejectionAndFailuresEndAsOnThe310Road) {
  struct Caso {
    std::vector<std::string> opcoes;
    int venda, numero;
    TCodigoSaida codigo;
    const char* mensagem;
    bool gravada;  // movimento written back
  };
  const Caso casos[] = {
      {{"--cenario", "denegar"}, 4301, 431, csDenegado, "110", true},
      {{"--cenario", "rejeitar", "--codigo", "999", "--motivo", "Rejeicao: Erro nao catalogado"}, 4302, 432,
       csRejeicao, "Rejeicao: Erro nao catalogado", false},
      {{"--cenario", "rejeitar-lote", "--codigo", "999", "--motivo", "Rejeicao: Lote recusado"}, 4303, 433,
       csRejeicao, "Rejeicao: Lote recusado", false},
      // The QR code's hash does not match the CSC the authority holds.
      {{"--csc", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "--id-csc", "1"}, 4304, 434, csRejeicao,
       "Código de Hash no QR-Code difere do calculado", false},
      // The lot is not processed and the key consultation says so: nothing reached the authority.
      {{"--cenario", "http500", "--servico", "NFeAutorizacao4"}, 4305, 435, csComunicacao,
       "A SEFAZ não recebeu a NF-e", false},
      // No service answers: the lot may have arrived, the outcome is unknown.
      {{"--cenario", "http500"}, 4306, 436, csResultadoIncerto, "Execute o emissor novamente", false},
  };
  TPasta400 pasta(kConsultaCurta);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opcoes[1]);
    TSimulador sim(c.opcoes);
    ApontarServicos(pasta, sim);
    pasta.ClonarVenda(1001, c.venda, c.numero);
    const test::TResultadoProcesso r = pasta.Emissor("1", std::to_string(c.venda));
    EXPECT_EQ(r.codigo, c.codigo) << r.erro;
    EXPECT_NE(r.erro.find(c.mensagem), std::string::npos) << r.erro;
    const TLinha l = Movimento(pasta, c.venda);
    if (c.gravada) {
      VerificarAutorizada(pasta, c.venda);
    } else {
      EXPECT_EQ(l.chave, "");
      EXPECT_EQ(l.protocolo, "");
      EXPECT_FALSE(l.temData);
    }
  }
}

using test::PortaFechada;

// A lot that never left (the authority's address refuses the connection) is known
// not to have arrived: no key consultation, nothing authorised; the next run, with
// the authority back, sends the same document.
TEST(Emissor400E2ETest, LotThatNeverLeftIsKnownNotToHaveArrived) {
  TPasta400 pasta(kConsultaCurta);
  TSimulador sim;
  ApontarServicos(pasta, sim, "https://127.0.0.1:" + std::to_string(PortaFechada()) + "/ws/NFeAutorizacao4.asmx");
  pasta.ClonarVenda(1001, 4601, 461);
  test::TResultadoProcesso r = pasta.Emissor("1", "4601");
  EXPECT_EQ(r.codigo, csComunicacao) << r.erro;
  EXPECT_NE(r.erro.find("Não foi possível conectar a"), std::string::npos) << r.erro;
  EXPECT_NE(r.erro.find("A SEFAZ não recebeu a NF-e"), std::string::npos) << r.erro;
  EXPECT_EQ(sim.Log().find("NFeConsultaProtocolo4"), std::string::npos) << sim.Log();
  const std::string chave = pasta.Valor("select chave from nfe_emissao where id_cupom = 4601");
  EXPECT_EQ(chave.size(), 44u);
  EXPECT_EQ(Movimento(pasta, 4601).chave, "");

  ApontarServicos(pasta, sim);
  r = pasta.Emissor("1", "4601");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
  VerificarAutorizada(pasta, 4601);
  EXPECT_EQ(Movimento(pasta, 4601).chave, chave);
}

// The text of the sale's DANFE PDF (by its key), as pdftotext lays it out.
std::string TextoDoPdf(const TPasta400& pasta, const std::string& chave) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(pasta.Path() / "NFe", ec))
    if (e.path().filename() == chave + "-nfe.pdf")
      return test::ExecutarPrograma({"/usr/bin/pdftotext", "-layout", e.path().string(), "-"}, {}, 60).saida;
  return "";
}

// Offline contingency of the NFC-e: with the authority out of reach two sales are
// issued offline (tpEmis 9, their receipts printed as such, movimento PENDENTE);
// the next run with the authority back sends them before its own sale: one is
// refused (reported, kept, never rebuilt), the other authorised and written back
// without a second print. The simulator recomputes their offline QR codes.
TEST(Emissor400E2ETest, OfflineNFCeIsIssuedAndSentByTheNextRun) {
  TPasta400 pasta(kConsultaCurta);
  std::ofstream(pasta.Path() / "config.ini", std::ios::app) << "CONTINGENCIA_OFFLINE=S\n"
                                                             << "PRAZO_CONTINGENCIA_HORAS=24\n";
  const std::string fora = "https://127.0.0.1:" + std::to_string(PortaFechada()) + "/ws/NFeAutorizacao4.asmx";
  {
    TSimulador sim;
    ApontarServicos(pasta, sim, fora);
    for (int venda : {4701, 4702}) {
      pasta.ClonarVenda(1001, venda, venda - 4300);
      const test::TResultadoProcesso r = pasta.Emissor("1", std::to_string(venda));
      EXPECT_EQ(r.codigo, csSucesso) << r.erro;
      EXPECT_NE(r.erro.find("emitida em contingência offline"), std::string::npos) << r.erro;
      const std::string v = std::to_string(venda);
      const std::string chave = pasta.Valor("select chave from nfe_emissao where id_cupom = " + v);
      ASSERT_EQ(chave.size(), 44u);
      EXPECT_EQ(chave[34], '9');
      EXPECT_EQ(pasta.Valor("select estado from nfe_emissao where id_cupom = " + v), "OFFLINE");
      const TLinha l = Movimento(pasta, venda);
      EXPECT_EQ(l.chave, chave);
      EXPECT_EQ(l.status, "PENDENTE");
      EXPECT_EQ(l.protocolo, "");
      EXPECT_EQ(pasta.Valor("select max(nfe_tipoemiss) from movimento where id_cupom = " + v), "9");
      const std::string xml = pasta.Valor("select xml from nfe_emissao where id_cupom = " + v);
      for (const char* t : {"<tpEmis>9</tpEmis>", "<dhCont>", "<xJust>Sem comunicacao com o servico de autorizacao da SEFAZ</xJust>"})
        EXPECT_NE(xml.find(t), std::string::npos) << t;
      const std::string pdf = TextoDoPdf(pasta, chave);
      EXPECT_NE(pdf.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos) << pdf;
      EXPECT_NE(pdf.find("Pendente de autorização"), std::string::npos) << pdf;
    }
    EXPECT_EQ(sim.Log().find("NFeAutorizacao4"), std::string::npos) << sim.Log();
  }
  const std::string chave1 = pasta.Valor("select chave from nfe_emissao where id_cupom = 4701");
  const std::string chave2 = pasta.Valor("select chave from nfe_emissao where id_cupom = 4702");
  const fs::path pdf2 = pasta.Path() / "NFe" / (chave2 + "-nfe.pdf");
  const auto impresso = fs::exists(pdf2) ? fs::last_write_time(pdf2) : fs::file_time_type{};

  // The authority is back and refuses the first lot it gets (the oldest pending one).
  TSimulador sim({"--cenario", "rejeitar", "--codigo", "999", "--motivo", "Rejeicao: Erro nao catalogado",
                  "--vezes", "1"});
  ApontarServicos(pasta, sim);
  pasta.ClonarVenda(1001, 4703, 403);
  test::TResultadoProcesso r = pasta.Emissor("1", "4703");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
  EXPECT_NE(r.erro.find("Transmitindo a NFC-e emitida em contingência da venda 4701"), std::string::npos) << r.erro;
  EXPECT_NE(r.erro.find("ATENÇÃO: a NFC-e " + chave1 + " da venda 4701, emitida em contingência, foi rejeitada"),
            std::string::npos)
      << r.erro;
  EXPECT_EQ(pasta.Valor("select estado from nfe_emissao where id_cupom = 4701"), "RECUSADA");
  EXPECT_EQ(Movimento(pasta, 4701).status, "PENDENTE");
  VerificarAutorizada(pasta, 4702);
  EXPECT_EQ(Movimento(pasta, 4702).chave, chave2);
  EXPECT_EQ(fs::last_write_time(pdf2), impresso);
  VerificarAutorizada(pasta, 4703);
  EXPECT_NE(Movimento(pasta, 4703).chave[34], '9');

  // The refused one is never sent or rebuilt again, by its own run or another's.
  r = pasta.Emissor("1", "4701");
  EXPECT_EQ(r.codigo, csRejeicao) << r.erro;
  EXPECT_NE(r.erro.find("foi rejeitada pela SEFAZ: 999"), std::string::npos) << r.erro;
  pasta.ClonarVenda(1001, 4704, 404);
  r = pasta.Emissor("1", "4704");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro;
  EXPECT_EQ(r.erro.find("Transmitindo"), std::string::npos) << r.erro;
  EXPECT_EQ(pasta.Valor("select chave from nfe_emissao where id_cupom = 4701"), chave1);
  EXPECT_EQ(pasta.Valor("select count(*) from nfe_xml where arquivo containing '<nNF>401</nNF>'"), "2");
}

// CONTINGENCIA_OFFLINE_INCERTA=S: the lot leaves and no answer comes, nor to the
// consultation; the sale's NFC-e is issued again offline, same number in the
// contingency series. Once that twin is authorised by a later run, the normal
// document is settled: cancelled by substitution when the authority had authorised
// it, its number voided when it never arrived. Then the simulator plays an authority
// out of reach for the first connection only.
TEST(Emissor400E2ETest, TwinAfterALostAnswerSettlesTheNormalDocument) {
  TPasta400 pasta(kConsultaCurta);
  std::ofstream(pasta.Path() / "config.ini", std::ios::app)
      << "CONTINGENCIA_OFFLINE=S\nCONTINGENCIA_OFFLINE_INCERTA=S\nSERIE_CONTINGENCIA=7\n";
  TSimulador sim;
  ApontarServicos(pasta, sim);
  struct Caso {
    const char* cenario;
    int venda;
    const char* acerto;
  };
  for (const Caso& c : {Caso{"http500-processado", 4901, "AUTORIZADA"}, Caso{"http500", 4903, "INUTILIZADA"}}) {
    SCOPED_TRACE(c.cenario);
    sim.Controlar(std::string("cenario=") + c.cenario + "\nservico=NFeAutorizacao4,NFeConsultaProtocolo4\nvezes=2\n");
    const std::string v = std::to_string(c.venda);
    pasta.ClonarVenda(1001, c.venda, c.venda - 4400);
    test::TResultadoProcesso r = pasta.Emissor("1", v);
    EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
    EXPECT_NE(r.erro.find("será cancelada por substituição; se não, seu número será inutilizado"), std::string::npos)
        << r.erro;
    const std::string normal = pasta.Valor("select chave from nfe_substituida where id_cupom = " + v);
    const std::string gemea = pasta.Valor("select chave from nfe_emissao where id_cupom = " + v);
    ASSERT_EQ(normal.size(), 44u) << r.erro;
    ASSERT_EQ(gemea.size(), 44u);
    EXPECT_EQ(normal.substr(22, 3), "001");
    EXPECT_EQ(gemea.substr(22, 3), "007");
    EXPECT_EQ(gemea.substr(25, 9), normal.substr(25, 9));
    EXPECT_EQ(gemea[34], '9');
    EXPECT_EQ(pasta.Valor("select estado from nfe_substituida where id_cupom = " + v), "PENDENTE");
    EXPECT_EQ(Movimento(pasta, c.venda).chave, gemea);
    EXPECT_EQ(Movimento(pasta, c.venda).status, "PENDENTE");
    EXPECT_NE(TextoDoPdf(pasta, gemea).find("EMITIDA EM CONTINGÊNCIA"), std::string::npos);

    // The next sale's run sends the twin, then settles the normal document; the first
    // cancellation request gets no answer, so that one waits for the toolbox.
    if (c.venda == 4901) sim.Controlar("cenario=http500\nservico=NFeRecepcaoEvento4\nvezes=1\n");
    pasta.ClonarVenda(1001, c.venda + 1, c.venda - 4399);
    r = pasta.Emissor("1", std::to_string(c.venda + 1));
    EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
    VerificarAutorizada(pasta, c.venda);
    EXPECT_EQ(Movimento(pasta, c.venda).chave, gemea);
    EXPECT_EQ(pasta.Valor("select estado from nfe_substituida where id_cupom = " + v), c.acerto) << r.erro;
    if (c.venda == 4901) {
      const std::string util = (pasta.Path() / "nfe-util").string();
      fs::copy_file(NFE_UTIL_EXECUTAVEL, util);
      r = test::ExecutarPrograma({util, "pendentes"});
      EXPECT_NE(r.saida.find("chave " + normal + ", substituída pela NFC-e " + gemea), std::string::npos)
          << r.saida << r.erro;
      r = test::ExecutarPrograma({util, "pendentes", "--resolver"});
      EXPECT_EQ(r.codigo, 0) << r.saida << r.erro;
      EXPECT_EQ(pasta.Valor("select estado from nfe_substituida where id_cupom = " + v), "CANCELADA") << r.saida;
    }
  }

  // Authorised too: its nfeProc kept, then cancelled by substitution referring to the twin.
  const std::string normal1 = pasta.Valor("select chave from nfe_substituida where id_cupom = 4901");

  const std::string gemea1 = pasta.Valor("select chave from nfe_emissao where id_cupom = 4901");
  EXPECT_NE(ArquivoNFe(pasta, normal1).find("<protNFe"), std::string::npos);
  EXPECT_NE(pasta.Valor("select nfeproc from nfe_substituida where id_cupom = 4901").find("<protNFe"),
            std::string::npos);
  const std::string prova = pasta.Valor("select prova from nfe_substituida where id_cupom = 4901");
  EXPECT_NE(prova.find("<chNFeRef>" + gemea1 + "</chNFeRef>"), std::string::npos) << prova;
  EXPECT_EQ(pasta.Valor("select cstat from nfe_evento where chave = '" + normal1 + "' and tp_evento = '110112'"),
            "135");
  // Never arrived: its number voided in the normal series.
  EXPECT_EQ(pasta.Valor("select serie || '/' || inicio || '-' || fim || ' ' || cstat from nfe_inutilizacao"),
            "1/503-503 102");
  EXPECT_NE(pasta.Valor("select prova from nfe_substituida where id_cupom = 4903").find("<retInutNFe"),
            std::string::npos);

  // Out of reach for one connection: the lot never leaves, the sale goes offline in
  // the normal series, and the next run, with the authority back, sends it.
  sim.Controlar("cenario=autorizar\ninalcancavel=1\n");
  pasta.ClonarVenda(1001, 4905, 505);
  test::TResultadoProcesso r = pasta.Emissor("1", "4905");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro;
  const std::string offline = pasta.Valor("select chave from nfe_emissao where id_cupom = 4905");
  EXPECT_EQ(offline.substr(22, 3), "001");
  EXPECT_EQ(offline[34], '9');
  EXPECT_EQ(pasta.Valor("select count(*) from nfe_substituida where id_cupom = 4905"), "0");
  EXPECT_NE(sim.Log().find("inalcançável"), std::string::npos) << sim.Log();
  pasta.ClonarVenda(1001, 4906, 506);
  r = pasta.Emissor("1", "4906");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro;
  VerificarAutorizada(pasta, 4905);
  EXPECT_EQ(Movimento(pasta, 4905).chave, offline);
}

// NF-e in SVC contingency (CONTINGENCIA_SVC=S): the state's own authority is out of
// reach and never asked; the lot goes to the contingency authority the endpoint
// table names for the state (SVC-AN for SP; SVC-RS when the table says so), the
// document carries tpEmis 6 or 7, dhCont and xJust, and its DANFE says so.
TEST(Emissor400E2ETest, NFeGoesToTheStatesContingencyAuthority) {
  TPasta400 pasta(kConsultaCurta);
  std::ofstream(pasta.Path() / "config.ini", std::ios::app) << "CONTINGENCIA_SVC=S\n";
  TSimulador sim;
  const std::string fora = "https://127.0.0.1:" + std::to_string(PortaFechada()) + "/ws/";
  struct Caso {
    const char* svc;
    char tpEmis;
    int venda;
  };
  for (const Caso& c : {Caso{"SVC-AN", '6', 4801}, Caso{"SVC-RS", '7', 4802}}) {
    SCOPED_TRACE(c.svc);
    {
      std::ofstream ini(pasta.Path() / "OrvikNFeServicos.ini");
      ini << "[NFe4_SP_H]\nContingencia=" << c.svc << "\n";
      for (const char* s : {"NfeAutorizacao", "NfeRetAutorizacao", "NfeStatusServico", "NfeConsultaProtocolo"})
        ini << s << "_4.00=" << fora << s << "\n";
      ini << "\n[NFe4_" << c.svc << "_H]\n"
          << "NfeAutorizacao_4.00=" << sim.Url("NFeAutorizacao4") << "\n"
          << "NfeRetAutorizacao_4.00=" << sim.Url("NFeRetAutorizacao4") << "\n"
          << "NfeStatusServico_4.00=" << sim.Url("NFeStatusServico4") << "\n"
          << "NfeConsultaProtocolo_4.00=" << sim.Url("NFeConsultaProtocolo4") << "\n";
    }
    pasta.ClonarVenda(1003, c.venda, c.venda - 4300);
    const test::TResultadoProcesso r = pasta.Emissor("0", std::to_string(c.venda));
    EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
    const std::string proc = VerificarAutorizada(pasta, c.venda);
    const std::string chave = Movimento(pasta, c.venda).chave;
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_EQ(chave[34], c.tpEmis);
    for (const std::string& t : {std::string("<tpEmis>") + c.tpEmis + "</tpEmis>", std::string("<dhCont>"),
                                std::string("<xJust>Sem comunicacao com o servico de autorizacao da SEFAZ</xJust>")})
      EXPECT_NE(proc.find(t), std::string::npos) << t;
    EXPECT_NE(TextoDoPdf(pasta, chave).find("CONTINGÊNCIA"), std::string::npos);
  }
}

// An answer lost after the authority processed the lot, or every receipt query
// lost: the same document ends authorised once, never a second one for the sale.
TEST(Emissor400E2ETest, LostAnswersEndWithTheSameDocumentAuthorisedOnce) {
  struct Caso {
    std::vector<std::string> opcoes;
    int venda, numero;
    TCodigoSaida primeira;
    const char* status;  // written back
  };
  const Caso casos[] = {
      {{"--cenario", "http500-processado", "--servico", "NFeAutorizacao4", "--vezes", "1"}, 4501, 451, csSucesso,
       "100"},
      {{"--cenario", "truncado", "--servico", "NFeRetAutorizacao4", "--vezes", "3"}, 4502, 452, csResultadoIncerto,
       "104"},
  };
  TPasta400 pasta(kConsultaCurta);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opcoes[1]);
    TSimulador sim(c.opcoes);
    ApontarServicos(pasta, sim);
    pasta.ClonarVenda(1001, c.venda, c.numero);
    const std::string venda = std::to_string(c.venda);
    const test::TResultadoProcesso primeira = pasta.Emissor("1", venda);
    EXPECT_EQ(primeira.codigo, c.primeira) << primeira.erro << sim.Log();
    const std::string chave = pasta.Valor("select chave from nfe_emissao where id_cupom = " + venda);
    EXPECT_EQ(chave.size(), 44u);
    for (int vez = 0; vez < 2; ++vez) {  // again: concluded, then found done
      const test::TResultadoProcesso r = pasta.Emissor("1", venda);
      EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
    }
    VerificarAutorizada(pasta, c.venda, c.status);
    EXPECT_EQ(Movimento(pasta, c.venda).chave, chave);
    // One document stored for the sale's number.
    EXPECT_EQ(pasta.Valor("select count(*) from nfe_xml where arquivo containing '<nNF>" + std::to_string(c.numero) +
                          "</nNF>'"),
              "1");
  }
}

// A company whose CNPJ has letters: its key keeps them from the document to movimento.
TEST(Emissor400E2ETest, CompanyWithAlphanumericCNPJ) {
  const auto& certs = test::TestCertificates();
  std::vector<std::pair<std::string, std::string>> config = kConsultaCurta;
  config.emplace_back("NFE_PATH_CERTF", certs.companyAlphanumeric.pfxPath);
  TPasta400 pasta(config);
  pasta.Sql("update empresa set cnpj = '12ABC34501DE35'");
  pasta.Sql("update config_nfe set cnpj = '12ABC34501DE35'");
  TSimulador sim;
  ApontarServicos(pasta, sim);
  pasta.ClonarVenda(1003, 4401, 441);
  const test::TResultadoProcesso r = pasta.Emissor("0", "4401");
  EXPECT_EQ(r.codigo, csSucesso) << r.erro << sim.Log();
  VerificarAutorizada(pasta, 4401);
  EXPECT_EQ(Movimento(pasta, 4401).chave.substr(6, 14), "12ABC34501DE35");
}

}  // namespace
}  // namespace orvik
