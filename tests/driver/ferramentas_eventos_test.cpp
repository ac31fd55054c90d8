// nfe-util cancelar, cce, inutilizar, consultar and pendentes run as the operator starts them,
// beside the real emitter of the document they act on, against the simulator over
// HTTPS: what the authority answers, what the database records and the proof files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ferramentas.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "pasta400.h"
#include "security/https_transport.h"
#include "support/porta_fechada.h"
#include "support/simulador_processo.h"
#include "xml/schema_xsd.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using teste::TPasta400;

const std::string kPacote400 = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/";
const std::string kJustificativa = "Cliente desistiu da compra no caixa";

std::string Ler(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string ErrosXsd(const std::string& xml, const std::string& schema) {
  std::string s;
  for (const std::string& l : test::ErrosContraXsd(xml, kPacote400 + schema)) s += l + "\n";
  return s;
}

// xmlsec1 --verify of the signed element elemento, trusting the test CA: its output, "" when verified.
std::string Xmlsec1(const std::string& xml, const std::string& elemento) {
  const fs::path arquivo = fs::temp_directory_path() / ("eventos_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(arquivo, std::ios::binary) << xml;
  const test::TResultadoProcesso r = test::ExecutarPrograma(
      {"/usr/bin/xmlsec1", "--verify", "--enabled-reference-uris", "same-doc", "--id-attr:Id",
       "http://www.portalfiscal.inf.br/nfe:" + elemento, "--trusted-pem", test::TestCertificates().caCertPath,
       arquivo.string()});
  fs::remove(arquivo);
  return r.codigo == 0 ? "" : r.saida + r.erro;
}

// Occurrences of trecho in texto.
std::size_t Contar(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (std::size_t i = texto.find(trecho); i != std::string::npos; i = texto.find(trecho, i + trecho.size())) ++n;
  return n;
}

using test::PortaFechada;

// The files under the output folder whose names end in sufixo.
std::vector<fs::path> Arquivos(const fs::path& pasta, const std::string& sufixo) {
  std::vector<fs::path> achados;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(pasta, ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.size() >= sufixo.size() && nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
      achados.push_back(e.path());
  }
  return achados;
}

std::string SemEspacos(std::string texto) {
  texto.erase(std::remove_if(texto.begin(), texto.end(), [](unsigned char c) { return std::isspace(c); }),
              texto.end());
  return texto;
}

// The text of a PDF in drawing order without blanks, so that a rotated mark (drawn
// letter by letter) reads as one word.
std::string TextoDoPdf(const fs::path& pdf) {
  return SemEspacos(test::ExecutarPrograma({"/usr/bin/pdftotext", "-raw", pdf.string(), "-"}, {}, 60).saida);
}

// The first text of the element in an XML text.
std::string Campo(const std::string& xml, const std::string& elemento) {
  const std::size_t inicio = xml.find("<" + elemento + ">");
  if (inicio == std::string::npos) return "";
  const std::size_t de = inicio + elemento.size() + 2;
  return xml.substr(de, xml.find("</" + elemento + ">", de) - de);
}

// A 4.00 run directory with nfe-util beside the emitter, the simulator behind every
// service of SP homologation, and one NF-e of the demo store issued (number 413).
class FerramentasEventosTest : public ::testing::Test {
 protected:
  FerramentasEventosTest()
      : pasta_({{"NFE_WS_AGUARDAR", "1000"}, {"NFE_WS_TENTATIVAS", "2"}, {"NFE_WS_INTERVALO", "1000"}}),
        sim_(SEFAZ_SIMULADOR, {"--csc", "0123456789ABCDEF0123456789ABCDEF", "--id-csc", "1"}) {
    fs::copy_file(NFE_UTIL_EXECUTAVEL, pasta_.Path() / "nfe-util");
    ApontarServicos();
    pasta_.ClonarVenda(1003, 4103, 413);
    const test::TResultadoProcesso r = pasta_.Emissor("0", "4103");
    EXPECT_EQ(r.codigo, 0) << r.erro;
    chave_ = pasta_.Valor("select max(chave) from movimento where id_cupom = 4103");
    EXPECT_EQ(chave_.size(), 44u);
  }

  // The endpoint table: every service at the simulator, the NFC-e lot at
  // autorizacaoNFCe when one is given.
  void ApontarServicos(const std::string& autorizacaoNFCe = "") const {
    std::ofstream ini(pasta_.Path() / "OrvikNFeServicos.ini");
    for (const std::string modelo : {"NFe4", "NFCe4"}) {
      const bool fora = modelo == "NFCe4" && !autorizacaoNFCe.empty();
      ini << "[" << modelo << "_SP_H]\n"
          << "NfeAutorizacao_4.00=" << (fora ? autorizacaoNFCe : sim_.Url("NFeAutorizacao4")) << "\n"
          << "NfeRetAutorizacao_4.00=" << sim_.Url("NFeRetAutorizacao4") << "\n"
          << "NfeStatusServico_4.00=" << sim_.Url("NFeStatusServico4") << "\n"
          << "NfeConsultaProtocolo_4.00=" << sim_.Url("NFeConsultaProtocolo4") << "\n"
          << "RecepcaoEvento_1.00=" << sim_.Url("NFeRecepcaoEvento4") << "\n"
          << "NfeInutilizacao_4.00=" << sim_.Url("NFeInutilizacao4") << "\n"
          << "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode\n"
          << "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica\n\n";
    }
  }

  test::TResultadoProcesso Util(const std::vector<std::string>& args) const {
    std::vector<std::string> linha = {(pasta_.Path() / "nfe-util").string()};
    linha.insert(linha.end(), args.begin(), args.end());
    return test::ExecutarPrograma(linha);
  }

  // Posts "nome=valor" lines to the simulator's /controle.
  void Controlar(const std::string& linhas) const { sim_.Controlar(linhas); }

  std::string Evento(const std::string& coluna, const std::string& tipo, int seq) const {
    return pasta_.Valor("select " + coluna + " from nfe_evento where chave = '" + chave_ + "' and tp_evento = '" +
                        tipo + "' and n_seq_evento = " + std::to_string(seq));
  }

  TPasta400 pasta_;
  test::TSimuladorProcesso sim_;
  std::string chave_;
};

// A lost nfeProc completed by the consultation; a wrong protocol (222) and one past
// the deadline (501) refused; then
// cancelled once: the proof in its file and its row, the sale marked, the consultation
// answering 101 with the event; a second cancellation is the authority's 218.
TEST_F(FerramentasEventosTest, CancellationIsRecordedConsultedAndNotRepeated) {
  // A journal entry whose answer was lost: the consultation completes it, file included.
  const std::vector<fs::path> procNFe = Arquivos(pasta_.Path() / "NFe", chave_ + "-nfe.xml");
  ASSERT_EQ(procNFe.size(), 1u);
  const std::string original = Ler(procNFe[0]);
  fs::remove(procNFe[0]);
  pasta_.Sql("update nfe_emissao set estado = 'ENVIADA', nprot = null, nfeproc = null");
  test::TResultadoProcesso r = Util({"consultar", chave_, "--gravar"});
  ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
  EXPECT_NE(r.saida.find("cStat: 100\n"), std::string::npos) << r.saida;
  EXPECT_EQ(pasta_.Valor("select estado from nfe_emissao where id_cupom = 4103"), "AUTORIZADA");
  const std::string refeito = Ler(procNFe[0]);
  EXPECT_EQ(pasta_.Valor("select nfeproc from nfe_emissao where id_cupom = 4103"), refeito);
  EXPECT_NE(refeito.find("<nProt>" + pasta_.Valor("select max(protocolo_nfe) from movimento where id_cupom = 4103") +
                         "</nProt>"),
            std::string::npos);
  EXPECT_EQ(refeito.substr(0, refeito.find("<protNFe")), original.substr(0, original.find("<protNFe")));
  EXPECT_EQ(ErrosXsd(refeito, "procNFe_v4.00.xsd"), "");

  // A protocol other than the document's is the authority's 222; nothing recorded.
  const std::string nProt = pasta_.Valor("select nprot from nfe_emissao where id_cupom = 4103");
  pasta_.Sql("update nfe_emissao set nprot = '135999999999999'");
  r = Util({"cancelar", chave_, "--justificativa", kJustificativa});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro;
  EXPECT_NE(r.erro.find("222 - "), std::string::npos) << r.erro;
  EXPECT_EQ(pasta_.Valor("select count(*) from nfe_evento"), "0");
  pasta_.Sql("update nfe_emissao set nprot = '" + nProt + "'");
  // Past the deadline: 501.
  Controlar("avancar-relogio=1441\n");
  r = Util({"cancelar", chave_, "--justificativa", kJustificativa});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro;
  EXPECT_NE(r.erro.find("501 - "), std::string::npos) << r.erro;
  Controlar("avancar-relogio=0\n");
  // Authorised days ago by the journal's protocol: refused here, nothing sent.
  const std::string nfeProc = pasta_.Valor("select nfeproc from nfe_emissao where id_cupom = 4103");
  const std::string dhRecbto = TextBetween(nfeProc, "<dhRecbto>", "</dhRecbto>");
  ASSERT_EQ(dhRecbto.size(), 25u) << nfeProc;
  const auto trocarRecebimento = [&](const std::string& de, const std::string& para) {
    pasta_.Sql("update nfe_emissao set nfeproc = replace(nfeproc, '<dhRecbto>" + de + "</dhRecbto>', '<dhRecbto>" +
               para + "</dhRecbto>') where id_cupom = 4103");
  };
  trocarRecebimento(dhRecbto, "2026-01-02T10:00:00-03:00");
  const std::size_t eventosEnviados = Contar(sim_.Log(), "RecepcaoEvento");
  r = Util({"cancelar", chave_, "--justificativa", kJustificativa});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro;
  EXPECT_NE(r.erro.find("Prazo de cancelamento vencido: a NF-e foi autorizada em 02/01/2026 10:00:00 (-03:00) e o "
                        "prazo é de 24 horas (PRAZO_CANCELAMENTO_NFE_HORAS); nada foi enviado."),
            std::string::npos)
      << r.erro;
  EXPECT_EQ(Contar(sim_.Log(), "RecepcaoEvento"), eventosEnviados) << sim_.Log();
  trocarRecebimento("2026-01-02T10:00:00-03:00", dhRecbto);

  r = Util({"cancelar", chave_, "--justificativa", "curta demais"});
  EXPECT_EQ(r.codigo, cfUso) << r.erro;
  EXPECT_NE(r.erro.find("de 15 a 255 caracteres"), std::string::npos) << r.erro;

  r = Util({"cancelar", chave_, "--justificativa", kJustificativa});
  ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
  EXPECT_NE(r.saida.find("cStat: 135"), std::string::npos) << r.saida;
  EXPECT_EQ(Evento("cstat", "110111", 1), "135");
  EXPECT_EQ(Evento("texto", "110111", 1), kJustificativa);
  EXPECT_EQ(Evento("char_length(nprot)", "110111", 1), "15");
  EXPECT_EQ(pasta_.Valor("select max(status_nfe) from movimento where id_cupom = 4103"), "101");
  EXPECT_EQ(pasta_.Valor("select estado from nfe_emissao where id_cupom = 4103"), "AUTORIZADA");
  const std::vector<fs::path> arquivos = Arquivos(pasta_.Path() / "NFe", chave_ + "-110111-01-procEventoNFe.xml");
  ASSERT_EQ(arquivos.size(), 1u);
  const std::string proc = Ler(arquivos[0]);
  EXPECT_EQ(proc, Evento("proc_evento", "110111", 1));
  EXPECT_EQ(ErrosXsd(proc, "procEventoNFe_v1.00.xsd"), "");
  EXPECT_EQ(ErrosXsd(proc, "procEventoCancNFe_v1.00.xsd"), "");
  EXPECT_EQ(Xmlsec1(proc, "infEvento"), "");

  r = Util({"consultar", chave_});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_NE(r.saida.find("cStat: 101\n"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("Evento 110111"), std::string::npos) << r.saida;

  r = Util({"cancelar", chave_, "--justificativa", kJustificativa});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro;
  EXPECT_NE(r.erro.find("218 - "), std::string::npos) << r.erro;
}

// Letters numbered after those recorded, and after those the authority holds when the
// table has lost one; each proof valid.
TEST_F(FerramentasEventosTest, CorrectionLettersAreNumberedFromTheRecordsAndTheAuthority) {
  const std::string correcao = "Endereço do destinatário: Rua das Flores, 100";
  for (int seq : {1, 2}) {
    const test::TResultadoProcesso r = Util({"cce", chave_, "--correcao", correcao});
    ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
    EXPECT_EQ(Evento("cstat", "110110", seq), "135") << seq;
    EXPECT_EQ(Evento("texto", "110110", seq), correcao);
    const std::string proc = Evento("proc_evento", "110110", seq);
    EXPECT_EQ(ErrosXsd(proc, "procCCeNFe_v1.00.xsd"), "");
    EXPECT_NE(proc.find("<nSeqEvento>" + std::to_string(seq) + "</nSeqEvento>"), std::string::npos);
  }
  EXPECT_EQ(Arquivos(pasta_.Path() / "NFe", "-procEventoNFe.xml").size(), 2u);

  // The second letter's proof printed: the letter, with the issuer of the journal's document.
  const std::vector<fs::path> segunda = Arquivos(pasta_.Path() / "NFe", chave_ + "-110110-02-procEventoNFe.xml");
  ASSERT_EQ(segunda.size(), 1u);
  const fs::path pdf = pasta_.Path() / "carta.pdf";
  test::TResultadoProcesso impressa = Util({"danfe", segunda[0].string(), "--pdf", pdf.string()});
  ASSERT_EQ(impressa.codigo, cfSucesso) << impressa.erro << impressa.saida;
  EXPECT_NE(impressa.saida.find("Carta de correção gravada em " + pdf.string()), std::string::npos) << impressa.saida;
  // What the proof and the document hold, as sent (the engine writes the texts without accents).
  const std::string proc = Ler(segunda[0]);
  const std::string emitente = Campo(Ler(Arquivos(pasta_.Path() / "NFe", chave_ + "-nfe.xml").at(0)), "xNome");
  ASSERT_FALSE(emitente.empty());
  const std::string texto = TextoDoPdf(pdf);
  for (const std::string& esperado :
       {std::string("CARTA DE CORREÇÃO"), FormatAccessKey(chave_), Campo(proc, "xCorrecao"), Campo(proc, "nProt"),
        emitente, std::string("SEMVALORFISCAL"), Campo(proc, "xCondUso")})
    EXPECT_NE(texto.find(SemEspacos(esperado)), std::string::npos) << esperado << "\n" << texto;
  // Into a folder it is named by the key and the sequence; without the database the name
  // comes from the document's file when it lies beside the letter's.
  impressa = Util({"danfe", segunda[0].string(), "--pdf", pasta_.Path().string(), "--sem-banco"});
  ASSERT_EQ(impressa.codigo, cfSucesso) << impressa.erro << impressa.saida;
  const std::string semBanco = TextoDoPdf(pasta_.Path() / (chave_ + "-110110-02-cce.pdf"));
  EXPECT_NE(semBanco.find(SemEspacos(Campo(proc, "xCorrecao"))), std::string::npos) << semBanco;
  ASSERT_TRUE(fs::exists(segunda[0].parent_path() / (chave_ + "-nfe.xml")));
  EXPECT_NE(semBanco.find(SemEspacos(emitente)), std::string::npos) << semBanco;
  // Elsewhere, with neither the database nor the document, the letter goes without the name.
  fs::copy_file(segunda[0], pasta_.Path() / segunda[0].filename());
  impressa = Util({"danfe", (pasta_.Path() / segunda[0].filename()).string(), "--pdf", pdf.string(), "--sem-banco"});
  ASSERT_EQ(impressa.codigo, cfSucesso) << impressa.erro << impressa.saida;
  EXPECT_EQ(TextoDoPdf(pdf).find(SemEspacos(emitente)), std::string::npos);
  // A printer that does not exist: the PDF stands in, the run fails and says where it is.
  impressa = Util({"danfe", segunda[0].string(), "--impressora", "impressora-inexistente"});
  EXPECT_EQ(impressa.codigo, cfImpressao) << impressa.erro;
  EXPECT_NE(impressa.erro.find(chave_ + "-110110-02-cce.pdf"), std::string::npos) << impressa.erro;
  // The table lost the second letter and the consultation fails: the table's sequence
  // repeats 2, which the authority refuses with 573; nothing is recorded.
  pasta_.Sql("delete from nfe_evento where n_seq_evento = 2");
  Controlar("cenario=http500\nservico=NFeConsultaProtocolo4\n");
  test::TResultadoProcesso r = Util({"cce", chave_, "--correcao", correcao});
  Controlar("cenario=autorizar\n");
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro << r.saida;
  EXPECT_NE(r.erro.find("sequência tirada do banco de dados"), std::string::npos) << r.erro;
  EXPECT_NE(r.saida.find("Carta de correção número 2"), std::string::npos) << r.saida;
  EXPECT_NE(r.erro.find("573 - "), std::string::npos) << r.erro;
  EXPECT_EQ(pasta_.Valor("select count(*) from nfe_evento"), "1");
  // With the consultation back, the next one is 3.
  r = Util({"cce", chave_, "--correcao", correcao});
  ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
  EXPECT_EQ(Evento("cstat", "110110", 3), "135");
}

// A reprinted DANFE shows the cancellation recorded on this machine (the table, or a
// proof file beside the document), for the NF-e and the NFC-e; before it, and with
// nothing recorded, it does not. A cancellation's proof is no letter to print.
TEST_F(FerramentasEventosTest, ReprintShowsTheCancellationRecordedHere) {
  pasta_.ClonarVenda(1001, 4101, 411);
  const test::TResultadoProcesso emitida = pasta_.Emissor("1", "4101");
  ASSERT_EQ(emitida.codigo, 0) << emitida.erro;
  const std::string chaveNFCe = pasta_.Valor("select max(chave) from movimento where id_cupom = 4101");
  struct Caso {
    std::string chave, marca;
  };
  for (const Caso& c : {Caso{chave_, "NF-e CANCELADA"}, Caso{chaveNFCe, "NFC-e CANCELADA"}}) {
    SCOPED_TRACE(c.marca);
    const std::vector<fs::path> proc = Arquivos(pasta_.Path() / "NFe", c.chave + "-nfe.xml");
    ASSERT_EQ(proc.size(), 1u);
    const fs::path pdf = pasta_.Path() / (c.chave + ".pdf");
    const auto danfe = [&](const fs::path& arquivo, bool semBanco) {
      std::vector<std::string> args = {"danfe", arquivo.string(), "--pdf", pdf.string()};
      if (semBanco) args.push_back("--sem-banco");
      const test::TResultadoProcesso r = Util(args);
      EXPECT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
      return r;
    };
    test::TResultadoProcesso r = danfe(proc[0], false);
    EXPECT_EQ(TextoDoPdf(pdf).find("CANCELADA"), std::string::npos);
    EXPECT_EQ(r.erro.find("cancelado"), std::string::npos) << r.erro;

    r = Util({"cancelar", c.chave, "--justificativa", kJustificativa});
    ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
    const std::vector<fs::path> comprovante = Arquivos(pasta_.Path() / "NFe", c.chave + "-110111-01-procEventoNFe.xml");
    ASSERT_EQ(comprovante.size(), 1u);
    r = danfe(proc[0], false);
    EXPECT_NE(TextoDoPdf(pdf).find(SemEspacos(c.marca)), std::string::npos) << TextoDoPdf(pdf);
    EXPECT_NE(r.erro.find("tabela NFE_EVENTO"), std::string::npos) << r.erro;

    // A copy elsewhere: the table knows it; without the database only a proof beside it does.
    const fs::path outra = pasta_.Path() / ("copia-" + c.chave.substr(20, 2));
    fs::create_directory(outra);
    fs::copy_file(proc[0], outra / proc[0].filename());
    danfe(outra / proc[0].filename(), false);
    EXPECT_NE(TextoDoPdf(pdf).find(SemEspacos(c.marca)), std::string::npos);
    r = danfe(outra / proc[0].filename(), true);
    EXPECT_EQ(TextoDoPdf(pdf).find("CANCELADA"), std::string::npos) << r.erro;
    fs::copy_file(comprovante[0], outra / comprovante[0].filename());
    r = danfe(outra / proc[0].filename(), true);
    EXPECT_NE(TextoDoPdf(pdf).find(SemEspacos(c.marca)), std::string::npos);
    EXPECT_NE(r.erro.find("comprovante " + (outra / comprovante[0].filename()).string()), std::string::npos)
        << r.erro;

    // The table lost the row: the proof in the settings' event folder still tells.
    pasta_.Sql("delete from nfe_evento where chave = '" + c.chave + "'");
    const fs::path sozinha = pasta_.Path() / ("sozinha-" + c.chave.substr(20, 2));
    fs::create_directory(sozinha);
    fs::copy_file(proc[0], sozinha / proc[0].filename());
    r = danfe(sozinha / proc[0].filename(), false);
    EXPECT_NE(TextoDoPdf(pdf).find(SemEspacos(c.marca)), std::string::npos);
    EXPECT_NE(r.erro.find("comprovante " + comprovante[0].lexically_normal().string()), std::string::npos)
        << r.erro;

    r = Util({"danfe", comprovante[0].string(), "--pdf", pdf.string()});
    EXPECT_EQ(r.codigo, cfDocumento) << r.erro;
    EXPECT_NE(r.erro.find("só a carta de correção (110110) é impressa"), std::string::npos) << r.erro;
  }
}

// In a database without the tables: a range holding the issued number is refused
// before anything is sent, a free one is voided and recorded.
TEST_F(FerramentasEventosTest, FreeRangeIsVoidedAndOneHoldingAnIssuedNumberIsRefused) {
  const std::string justificativa = "Falha do sistema pulou a numeracao";
  // A database from before these tables gets them on first use.
  pasta_.Sql("drop table nfe_evento");
  pasta_.Sql("drop table nfe_inutilizacao");
  test::TResultadoProcesso r = Util({"inutilizar", "--serie", "1", "--inicio", "410", "--fim", "415",
                                     "--justificativa", justificativa});
  EXPECT_EQ(r.codigo, cfDocumento) << r.erro;
  EXPECT_NE(r.erro.find("413"), std::string::npos) << r.erro;
  EXPECT_NE(r.erro.find("tabelas NFE_EVENTO e NFE_INUTILIZACAO criadas"), std::string::npos) << r.erro;
  EXPECT_EQ(sim_.Log().find("Inutilizacao"), std::string::npos) << sim_.Log();

  r = Util({"inutilizar", "--serie", "1", "--inicio", "900", "--fim", "905", "--justificativa", justificativa});
  ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
  EXPECT_NE(r.saida.find("cStat: 102"), std::string::npos) << r.saida;
  EXPECT_NE(sim_.Log().find("Inutilizacao"), std::string::npos) << sim_.Log();
  EXPECT_EQ(pasta_.Valor("select count(*) from nfe_inutilizacao"), "1");
  EXPECT_EQ(pasta_.Valor("select cstat || ' ' || modelo || ' ' || serie || ' ' || inicio || ' ' || fim "
                         "from nfe_inutilizacao"),
            "102 55 1 900 905");
  const std::string proc = pasta_.Valor("select proc_inut from nfe_inutilizacao");
  EXPECT_EQ(ErrosXsd(proc, "procInutNFe_v4.00.xsd"), "");
  EXPECT_EQ(Xmlsec1(proc, "infInut"), "");
  const std::vector<fs::path> arquivos = Arquivos(pasta_.Path() / "NFe", "-procInutNFe.xml");
  ASSERT_EQ(arquivos.size(), 1u);
  EXPECT_EQ(Ler(arquivos[0]), proc);

  // A number the journal does not know (issued before it, or its row lost) reaches
  // the authority, which refuses the range with 241; nothing is recorded.
  pasta_.Sql("delete from nfe_emissao where id_cupom = 4103");
  r = Util({"inutilizar", "--serie", "1", "--inicio", "410", "--fim", "415", "--justificativa", justificativa});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro << r.saida;
  EXPECT_NE(r.erro.find("241 - "), std::string::npos) << r.erro;
  EXPECT_EQ(pasta_.Valor("select count(*) from nfe_inutilizacao"), "1");
}

// A sale whose receipt answers were all lost is listed and finished by --resolver as
// a new emitter run would (journal, movimento, nfeProc file; no DANFE printed here),
// together with a concluded sale whose write-back was lost; then nothing is pending.
TEST_F(FerramentasEventosTest, PendingSalesAreListedAndFinished) {
  test::TResultadoProcesso r = Util({"pendentes"});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_EQ(r.saida, "Nenhum documento pendente no diário de emissão.\n");

  pasta_.ClonarVenda(1003, 4104, 414);
  Controlar("cenario=truncado\nservico=NFeRetAutorizacao4\n");
  r = pasta_.Emissor("0", "4104");
  Controlar("cenario=autorizar\n");
  ASSERT_EQ(r.codigo, 9) << r.erro;
  const std::string chave = pasta_.Valor("select chave from nfe_emissao where id_cupom = 4104");
  const std::string estado = pasta_.Valor("select estado from nfe_emissao where id_cupom = 4104");
  EXPECT_TRUE(estado == "INCERTA" || estado == "ENVIADA") << estado;
  EXPECT_EQ(pasta_.Valor("select count(*) from movimento where id_cupom = 4104 and protocolo_nfe is not null"), "0");
  pasta_.Sql("update movimento set chave = null, protocolo_nfe = null, status_nfe = null where id_cupom = 4103");

  r = Util({"pendentes"});
  EXPECT_EQ(r.codigo, cfComunicacao) << r.erro;
  EXPECT_NE(r.saida.find("Venda 4103: NF-e 413 série 1, chave " + chave_ + ", AUTORIZADA desde "), std::string::npos)
      << r.saida;
  EXPECT_NE(r.saida.find("Venda 4104: NF-e 414 série 1, chave " + chave + ", " + estado + " desde "),
            std::string::npos)
      << r.saida;
  EXPECT_NE(r.saida.find("2 documentos pendentes"), std::string::npos) << r.saida;
  EXPECT_EQ(Contar(r.saida, "Venda "), 2u) << r.saida;

  const std::size_t pdfs = Arquivos(pasta_.Path(), ".pdf").size();
  r = Util({"pendentes", "--resolver"});
  ASSERT_EQ(r.codigo, cfSucesso) << r.erro << r.saida;
  EXPECT_NE(r.saida.find("Venda 4104: concluída, AUTORIZADA, chave " + chave), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("Resumo: 2 documentos pendentes, 2 concluídos, 0 continuam pendentes."), std::string::npos)
      << r.saida;
  EXPECT_EQ(Arquivos(pasta_.Path(), ".pdf").size(), pdfs);
  for (const char* venda : {"4103", "4104"}) {
    const std::string v = venda;
    EXPECT_EQ(pasta_.Valor("select estado from nfe_emissao where id_cupom = " + v), "AUTORIZADA");
    const std::string nProt = pasta_.Valor("select nprot from nfe_emissao where id_cupom = " + v);
    EXPECT_EQ(nProt.size(), 15u) << v;
    EXPECT_EQ(pasta_.Valor("select count(*) from movimento where id_cupom = " + v + " and (chave is distinct from "
                           "(select chave from nfe_emissao where id_cupom = " + v + ") or protocolo_nfe is distinct "
                           "from '" + nProt + "' or status_nfe is null)"),
              "0")
        << v;
  }
  const std::vector<fs::path> proc = Arquivos(pasta_.Path() / "NFe", chave + "-nfe.xml");
  ASSERT_EQ(proc.size(), 1u);
  const std::string nfeProc = Ler(proc[0]);
  EXPECT_EQ(nfeProc, pasta_.Valor("select nfeproc from nfe_emissao where id_cupom = 4104"));
  EXPECT_EQ(ErrosXsd(nfeProc, "procNFe_v4.00.xsd"), "");

  r = Util({"pendentes"});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_EQ(r.saida, "Nenhum documento pendente no diário de emissão.\n");

  // A sale that also has a concluded document of the other model keeps one key in
  // movimento: the other is not a write-back to complete (it would overwrite it).
  pasta_.Sql("insert into nfe_emissao (id_cupom, modelo, chave, xml, estado, nprot) values (4103, 65, "
             "'35261211222333000181650010000009991000099990', '<NFe/>', 'AUTORIZADA', '135000000000001')");
  r = Util({"pendentes"});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_EQ(r.saida, "Nenhum documento pendente no diário de emissão.\n");
}

// Two NFC-e issued offline while the authority's lot address refused connections:
// listed as waiting, then sent by --resolver once it is back; the authority refuses
// the first lot, so one is authorised and written back and the other stays RECUSADA
// for the operator, listed with its reason and never sent again.
TEST_F(FerramentasEventosTest, OfflineNFCeAreSentAndARefusedOneIsLeftToTheOperator) {
  std::ofstream(pasta_.Path() / "config.ini", std::ios::app) << "CONTINGENCIA_OFFLINE=S\n";
  ApontarServicos("https://127.0.0.1:" + std::to_string(PortaFechada()) + "/ws/NFeAutorizacao4.asmx");
  const std::vector<std::string> vendas = {"4105", "4106"};
  for (const std::string& v : vendas) {
    pasta_.ClonarVenda(1001, std::stoi(v), std::stoi(v) - 3690);
    const test::TResultadoProcesso r = pasta_.Emissor("1", v);
    ASSERT_EQ(r.codigo, 0) << r.erro;
    ASSERT_EQ(pasta_.Valor("select substring(chave from 35 for 1) from nfe_emissao where id_cupom = " + v), "9");
  }
  ApontarServicos();

  test::TResultadoProcesso r = Util({"pendentes"});
  EXPECT_EQ(r.codigo, cfComunicacao) << r.erro;
  for (const std::string& v : vendas)
    EXPECT_NE(r.saida.find("Venda " + v + ": NFC-e " + std::to_string(std::stoi(v) - 3690) + " série "),
              std::string::npos)
        << r.saida;
  EXPECT_EQ(Contar(r.saida, "emitida em contingência offline, aguardando transmissão"), 2u) << r.saida;

  Controlar("cenario=rejeitar\ncodigo=999\nmotivo=Rejeicao: Erro nao catalogado\nvezes=1\n");
  r = Util({"pendentes", "--resolver"});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro << r.saida;
  EXPECT_NE(r.saida.find("Resumo: 2 documentos pendentes, 1 concluído, 1 continua pendente."), std::string::npos)
      << r.saida;
  std::string recusada, autorizada;
  for (const std::string& v : vendas) {
    const std::string estado = pasta_.Valor("select estado from nfe_emissao where id_cupom = " + v);
    (estado == "RECUSADA" ? recusada : autorizada) = v;
  }
  ASSERT_FALSE(recusada.empty());
  ASSERT_FALSE(autorizada.empty());
  EXPECT_EQ(pasta_.Valor("select estado from nfe_emissao where id_cupom = " + autorizada), "AUTORIZADA");
  EXPECT_EQ(pasta_.Valor("select count(*) from movimento where id_cupom = " + autorizada +
                         " and (status_nfe = 'PENDENTE' or protocolo_nfe is distinct from "
                         "(select nprot from nfe_emissao where id_cupom = " + autorizada + "))"),
            "0");
  EXPECT_EQ(pasta_.Valor("select max(status_nfe) from movimento where id_cupom = " + recusada), "PENDENTE");
  EXPECT_NE(r.saida.find("Venda " + recusada + ": NFC-e "), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("recusada pela SEFAZ (999 - Rejeicao: Erro nao catalogado"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("; fica para o operador."), std::string::npos) << r.saida;

  const std::size_t lotes = Contar(sim_.Log(), "NFeAutorizacao4");
  r = Util({"pendentes", "--resolver"});
  EXPECT_EQ(r.codigo, cfRecusado) << r.erro << r.saida;
  EXPECT_EQ(Contar(r.saida, "Venda "), 2u) << r.saida;
  EXPECT_NE(r.saida.find("Venda " + recusada + ": NFC-e "), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(", RECUSADA desde "), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(": recusada pela SEFAZ: 999 - Rejeicao: Erro nao catalogado"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find("; precisa do operador\n"), std::string::npos) << r.saida;
  EXPECT_EQ(Contar(sim_.Log(), "NFeAutorizacao4"), lotes) << sim_.Log();
}

}  // namespace
}  // namespace orvik
