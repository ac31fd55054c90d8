// The real nfe-util program on layout 4.00 documents signed by the engine with the
// test certificates (NF-e with the tax-reform groups, NFC-e with QR code version 2,
// an alphanumeric-CNPJ issuer, an nfeProc): validar, reescrever and danfe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "driver/ferramentas.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/text.h"
#include "support/processo.h"
#include "support/test_certs.h"
#include "webservices/retornos.h"
#include "xml/nfe_fixtures.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::NFeBuilder;
using test::TResultadoProcesso;

constexpr const char* kCSC = "H1TESTECSC0123456789ABCDEFGHIJKL";
constexpr const char* kCNPJAlfanumerico = "12ABC34501DE35";
// Pages written into the documents when they are signed.
constexpr const char* kURLQRCode = "https://nfce.teste.sp.gov.br/qrcode";
constexpr const char* kURLChave = "https://nfce.teste.sp.gov.br/consulta-da-nota";
// The run directory's table: 4.00 pages only, none of them the documents'.
constexpr const char* kURLChaveTabela = "https://nfce.teste.sp.gov.br/consulta-da-tabela";

// Binary mode and truncation write the text byte for byte, replacing the file left by an earlier
// call with the same name.
void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
}

// Replaces only the first occurrence. A missing text fails the test, but the text is returned
// unchanged so the case still runs.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << de;
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

// The whole file as raw bytes.
std::string Contido(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The PDF's text as pdftotext lays it out.
std::string TextoPDF(const fs::path& pdf) {
  // The deleter closes the popen stream with pclose.
  struct Fechar {
    void operator()(FILE* f) const { pclose(f); }
  };
  // The path is single-quoted; "-" sends the text to standard output and errors are discarded.
  const std::string comando = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
  std::unique_ptr<FILE, Fechar> p(popen(comando.c_str(), "r"));
  std::string texto;
  char buffer[4096];
  // If popen failed, p is null and the text stays empty; otherwise the loop reads until fread
  // returns 0.
  for (std::size_t n = 0; p && (n = std::fread(buffer, 1, sizeof buffer, p.get())) > 0;) texto.append(buffer, n);
  return texto;
}

// Engine signing 4.00 documents with cert, SP homologation, QR code of the settings' default version.
void ConfigurarMotor(TOrvikNFe& motor, const test::TTestCertificate& cert) {
  TConfiguracoesNFe& conf = motor.Configuracoes();
  conf.Geral().SetSSLLib(libOpenSSL);
  conf.Certificados().SetArquivoPFX(cert.pfxPath);
  conf.Certificados().SetSenha(test::TTestCertificates::kPfxPassword);
  conf.Geral().SetVersaoDF(ve400);
  // Nothing is written to disk by the engine.
  conf.Geral().SetSalvar(false);
  conf.Arquivos().SetSalvar(false);
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAmbiente(taHomologacao);
  // These parameters set the QR code page and consultation page that go into the documents at
  // signing.
  conf.WebServices().SetParams({"[NFCe4_SP_H]", std::string("URL-QRCode=") + kURLQRCode,
                                std::string("URL-ConsultaNFCe=") + kURLChave});
  // A fixed offset of -03:00, so the signed times do not depend on the host's time zone.
  conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  conf.Geral().SetIdCSC("1");
  conf.Geral().SetCSC(kCSC);
  conf.Geral().SetIncluirQRCodeXMLNFCe(true);
}

// IBS/CBS of 2026 on every item (CST 000: CBS 0.9 %, IBS-UF 0.1 %, IBS-Mun 0 %) and their totals.
void ComReforma(TNFe& nfe) {
  const auto taxa = [](Currency base, double p) { return base.Percent(Currency(p), 2, Rounding::HalfAwayFromZero); };
  // The optional total groups are created before the loop adds each item into them.
  TIBSCBSTot& tot = nfe.Total.IBSCBSTot.emplace();
  TgIBSTot& ibs = tot.gIBS.emplace();
  TgCBSTot& cbs = tot.gCBS.emplace();
  for (TDetCollectionItem& det : nfe.Det) {
    TIBSCBS& t = det.Imposto.IBSCBS.emplace();
    t.CST = "000";
    t.cClassTrib = "000001";
    TgIBSCBS& g = t.gIBSCBS.emplace();
    g.vBC = det.Prod.vProd;
    g.gIBSUF.pIBSUF = Currency(0.1);
    g.gIBSUF.vIBSUF = taxa(g.vBC, 0.1);
    // The municipal rate is 0 and vIBSMun is never assigned here, so vIBS comes from the state
    // share.
    g.gIBSMun.pIBSMun = Currency(0.0);
    g.vIBS = g.gIBSUF.vIBSUF + g.gIBSMun.vIBSMun;
    g.gCBS.pCBS = Currency(0.9);
    g.gCBS.vCBS = taxa(g.vBC, 0.9);
    tot.vBCIBSCBS += g.vBC;
    ibs.gIBSUF.vIBSUF += g.gIBSUF.vIBSUF;
    ibs.vIBS += g.vIBS;
    cbs.vCBS += g.gCBS.vCBS;
  }
  // vNF plus 0.15 and 1.35.
  nfe.Total.vNFTot = nfe.Total.ICMSTot.vNF + ibs.vIBS + cbs.vCBS;
}

// A signed document: items of 100.00 and 50.00 with the reform; nNF numbers it.
NotaFiscal& Assinada(TOrvikNFe& motor, int modelo, int nNF, const std::function<void(TNFe&)>& ajuste = {}) {
  NotaFiscal& nota = motor.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  NFeBuilder b(nfe);
  // 65 builds an NFC-e; any other model builds an NF-e.
  modelo == 65 ? b.NFCe400() : b.NFe400();
  b.Homologacao().ComItem(Currency(100.0)).ComItem(Currency(50.0)).Com([&](TNFe& n) {
    n.Ide.nNF = nNF;
    n.Ide.dEmi = DateTime::Encode(2026, 12, 14, 10, 30, 0);
  });
  if (modelo == 65) {  // paid 200.00 in cash, 50.00 back
    nfe.pag.Items(0).vPag = Currency(200.0);
    nfe.vTroco = Currency(50.0);
  }
  // The reform comes before ajuste and both come before Assinar, so each change is covered by the
  // signature.
  ComReforma(nfe);
  if (ajuste) ajuste(nfe);
  nota.Assinar();
  return nota;
}

// A run directory: nfe-util, Schemas (one folder per layout), the DANFE template and an
// endpoint table with the 4.00 NFC-e pages of SP homologation only.
class Ferramentas400Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pasta_ = new teste::TempDir;
    const fs::path d = pasta_->Path();
    // Copies the program into the run directory, with Schemas and the templates beside it.
    fs::copy_file(NFE_UTIL_EXECUTAVEL, d / "nfe-util");
    fs::create_directory_symlink(EMISSOR_SCHEMAS_ROOT, d / "Schemas");
    fs::copy_file(teste::SourceFile("src/danfe/DANFeRetrato.fr3"), d / "DANFeRetrato.fr3");
    // The table's consultation page differs from the document's, so a PDF shows which of the two
    // it used.
    Gravar(d / "OrvikNFeServicos.ini", std::string("[NFCe4_SP_H]\nURL-QRCode=") + kURLQRCode +
                                           "\nURL-ConsultaNFCe=" + kURLChaveTabela + "\n");

    const test::TTestCertificates& certs = test::TestCertificates();
    TOrvikNFe motor;
    ConfigurarMotor(motor, certs.company);
    NotaFiscal& nota = Assinada(motor, 55, 9001);
    // The key and the digest of the signed NF-e feed the protocol, so the nfeProc pairs them.
    const std::string nfe = nota.XMLAssinado(), chave = nota.NumID(), digest = nota.NFe().signature.DigestValue;
    // An authorising protocol (cStat 100) for key chave, whose digVal equals the document's
    // DigestValue.
    const std::string prot =
        "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_010</verAplic><chNFe>" + chave +
        "</chNFe><dhRecbto>2026-12-14T10:31:00-03:00</dhRecbto><nProt>135260000000901</nProt><digVal>" + digest +
        "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
    // Fields in declaration order: nfe, proc, nfce, then alfanumerica and nfe310 left empty to be
    // filled below, and chave.
    docs_ = new TDocumentos{nfe, MontarNFeProc(RemoveXmlDeclaration(nfe), prot, "4.00"),
                            Assinada(motor, 65, 9002).XMLAssinado(), {}, {}, chave};

    // A second engine signing with the alphanumeric-CNPJ certificate.
    TOrvikNFe alfa;
    ConfigurarMotor(alfa, certs.companyAlphanumeric);
    docs_->alfanumerica =
        Assinada(alfa, 55, 9003, [](TNFe& n) { n.Emit.CNPJCPF = kCNPJAlfanumerico; }).XMLAssinado();

    // A 3.10 document from the first engine: one item and no reform groups.
    NotaFiscal& nota310 = motor.NotasFiscais().Add();
    NFeBuilder(nota310.NFe()).NFe310().ComItem(Currency(100.0));
    nota310.Assinar();
    docs_->nfe310 = nota310.XMLAssinado();
  }
  static void TearDownTestSuite() {
    delete docs_;
    delete pasta_;
  }

  // Writes under docs/; a repeated name overwrites the earlier file.
  static std::string Arquivo(const std::string& nome, const std::string& texto) {
    const fs::path caminho = pasta_->Path() / "docs" / nome;
    fs::create_directories(caminho.parent_path());
    Gravar(caminho, texto);
    return caminho.string();
  }

  // Prepends the program's path, so args holds only the subcommand and its operands.
  static TResultadoProcesso Util(std::vector<std::string> args) {
    args.insert(args.begin(), (pasta_->Path() / "nfe-util").string());
    return test::ExecutarPrograma(args);
  }

  struct TDocumentos {
    std::string nfe, proc, nfce, alfanumerica, nfe310, chave;
  };
  static inline teste::TempDir* pasta_ = nullptr;
  static inline TDocumentos* docs_ = nullptr;
};

TEST_F(Ferramentas400Test, ValidarAcceptsSignedDocumentsOfLayout400) {
  const TDocumentos& d = *docs_;
  ASSERT_NE(d.nfe.find("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib>"), std::string::npos) << d.nfe;
  ASSERT_NE(d.nfce.find("<qrCode><![CDATA[" + std::string(kURLQRCode) + "?p="), std::string::npos) << d.nfce;
  // The tokens following the QR code's page.
  ASSERT_NE(d.nfce.find("|2|2|1|"), std::string::npos) << d.nfce;  // version 2, homologation, online
  ASSERT_NE(d.nfce.find(std::string("<urlChave>") + kURLChave + "</urlChave>"), std::string::npos) << d.nfce;
  ASSERT_NE(d.alfanumerica.find(std::string("<CNPJ>") + kCNPJAlfanumerico + "</CNPJ>"), std::string::npos);

  const std::string a = Arquivo("nfe.xml", d.nfe), b = Arquivo("proc.xml", d.proc), c = Arquivo("nfce.xml", d.nfce),
                    e = Arquivo("alfa.xml", d.alfanumerica), f = Arquivo("nfe310.xml", d.nfe310);
  // Schemas beside the program: PL_010_V1.30 for 4.00, PL_008i2 for 3.10.
  const TResultadoProcesso r = Util({"validar", a, b, c, e, f});
  EXPECT_EQ(r.codigo, cfSucesso) << r.saida << r.erro;
  // Without --ca, each signed NF-e gets this note about its certificate chain.
  const std::string semCadeia = "; cadeia do certificado não verificada (sem --ca)\n";
  EXPECT_NE(r.saida.find(a + ": OK (NF-e 4.00, chave " + d.chave + ")" + semCadeia), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(b + ": OK (NF-e 4.00 com protocolo, chave " + d.chave + ")"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(c + ": OK (NFC-e 4.00, chave "), std::string::npos) << r.saida;
  // The key starts with 35 for SP and 2612 for the issue month, followed by the 14-character CNPJ
  // and model 55.
  EXPECT_NE(r.saida.find(e + ": OK (NF-e 4.00, chave 352612" + kCNPJAlfanumerico + "55"), std::string::npos)
      << r.saida;
  EXPECT_NE(r.saida.find(f + ": OK (NF-e 3.10, chave "), std::string::npos) << r.saida;
  // The summary counts all five files and finds no problem in any of them.
  EXPECT_NE(r.saida.find("Resumo: 5 arquivos verificados, 5 sem problemas, 0 com problemas, 0 ocorrências.\n"),
            std::string::npos)
      << r.saida;

  // With the test CA as anchor the chain of both certificates is verified.
  const TResultadoProcesso ca = Util({"validar", "--ca", test::TestCertificates().caCertPath, a, e});
  EXPECT_EQ(ca.codigo, cfSucesso) << ca.saida << ca.erro;
  EXPECT_NE(ca.saida.find(e + ": OK (NF-e 4.00, chave "), std::string::npos) << ca.saida;
}

TEST_F(Ferramentas400Test, ValidarReportsTheFindingsOfBrokenDocumentsOfLayout400) {
  const TDocumentos& d = *docs_;
  const std::string ns = "Element '{http://www.portalfiscal.inf.br/nfe}";
  struct Caso {
    const char* nome;
    std::string texto;
    // Each esperadas text must appear in the output, and no ausentes text may.
    std::vector<std::string> esperadas;  // substrings of the output
    std::vector<std::string> ausentes;
  };
  const std::vector<Caso> casos = {
      // A reform element out of its pattern: only the 4.00 schema knows it.
      {"classe", Trocar(d.nfe, "<cClassTrib>000001</cClassTrib>", "\n<cClassTrib>00001</cClassTrib>"),
       {"classe.xml:2: schema: /NFe/infNFe/det", "/imposto/IBSCBS/cClassTrib: " + ns + "cClassTrib'",
        ": assinatura: Falha na validação da assinatura da nota: 9001"},
       {": chave:"}},
      {"troco", Trocar(d.nfce, "<vTroco>50.00</vTroco>", "<vTroco>50.0</vTroco>"),
       {": schema: /NFe/infNFe/pag/vTroco: " + ns + "vTroco'"},
       {": chave:"}},
      // The alphanumeric CNPJ compared with the key character by character.
      {"cnpj", Trocar(d.alfanumerica, std::string("<CNPJ>") + kCNPJAlfanumerico, "<CNPJ>12ABC345000269"),
       {": chave: Chave difere do documento em CNPJ do emitente: chave " + std::string(kCNPJAlfanumerico) +
        ", documento 12ABC345000269",
        ": assinatura: "},
       {": schema:"}},
      {"protocolo", Trocar(d.proc, "<chNFe>" + d.chave, "<chNFe>" + d.chave.substr(0, 43) +
                                                       std::to_string((d.chave.back() - '0' + 1) % 10)),
       {": chave: Chave do protocolo (chNFe "},
       {": schema:", ": assinatura:"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const TResultadoProcesso r = Util({"validar", Arquivo(std::string(c.nome) + ".xml", c.texto)});
    // cfDocumento is the exit code for findings in the documents.
    EXPECT_EQ(r.codigo, cfDocumento);
    for (const std::string& e : c.esperadas) EXPECT_NE(r.saida.find(e), std::string::npos) << e << "\n" << r.saida;
    for (const std::string& e : c.ausentes) EXPECT_EQ(r.saida.find(e), std::string::npos) << e << "\n" << r.saida;
  }
}

TEST_F(Ferramentas400Test, ReescreverGivesEveryDocumentBackUnchanged) {
  const TDocumentos& d = *docs_;
  // Pointers avoid copying the five documents; each must come back unchanged plus a trailing
  // newline.
  for (const std::string* texto : {&d.nfe, &d.proc, &d.nfce, &d.alfanumerica, &d.nfe310}) {
    const TResultadoProcesso r = Util({"reescrever", Arquivo("doc.xml", *texto)});
    EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
    EXPECT_EQ(r.saida, *texto + "\n");
  }
}

TEST_F(Ferramentas400Test, DanfeDrawsBothFormsOfLayout400) {
  const TDocumentos& d = *docs_;
  const fs::path saida = pasta_->Path() / "pdf";
  fs::create_directories(saida);

  // The invoice form with the reform totals in its tax block.
  const fs::path pdfNFe = saida / "nfe.pdf";
  const TResultadoProcesso nfe =
      Util({"danfe", Arquivo("proc.xml", d.proc), "--pdf", pdfNFe.string(), "--sem-banco"});
  EXPECT_EQ(nfe.codigo, cfSucesso) << nfe.erro;
  EXPECT_EQ(nfe.saida, "DANFE gravado em " + pdfNFe.string() + "\n");
  EXPECT_EQ(nfe.erro.find("Aviso"), std::string::npos) << nfe.erro;  // schema found, protocol authorises
  // The file must begin with the PDF header "%PDF-".
  ASSERT_EQ(Contido(pdfNFe).rfind("%PDF-", 0), 0u);
  const std::string textoNFe = TextoPDF(pdfNFe);
  // The reform block with the totals from ComReforma in decimal-comma form: base 150,00, IBS 0,15,
  // CBS 1,35.
  for (const char* trecho : {"BASE CÁLC. IBS/CBS", "VALOR DO IBS", "VALOR DA CBS", "150,00", "0,15", "1,35"})
    EXPECT_NE(textoNFe.find(trecho), std::string::npos) << trecho << "\n" << textoNFe;

  // The receipt: the document's QR code and consultation page, the change; the 3.10
  // table, which the run directory does not have, is not asked for.
  const TResultadoProcesso nfce = Util({"danfe", Arquivo("nfce.xml", d.nfce), "--pdf", saida.string(), "--sem-banco"});
  EXPECT_EQ(nfce.codigo, cfSucesso) << nfce.erro;
  // Without a protocol the program warns, yet still draws the receipt.
  EXPECT_NE(nfce.erro.find("sem protocolo de autorização"), std::string::npos) << nfce.erro;
  EXPECT_EQ(nfce.erro.find("QR Code"), std::string::npos) << nfce.erro;
  const std::string nome = "DANFE gravado em ";
  ASSERT_EQ(nfce.saida.rfind(nome, 0), 0u) << nfce.saida;
  // Strips the prefix and the trailing newline to get the path of the PDF.
  const fs::path pdfNFCe = nfce.saida.substr(nome.size(), nfce.saida.size() - nome.size() - 1);
  EXPECT_EQ(pdfNFCe.parent_path(), saida);
  const std::string textoNFCe = TextoPDF(pdfNFCe);
  for (const char* trecho : {kURLChave, "TROCO R$", "50,00"})
    EXPECT_NE(textoNFCe.find(trecho), std::string::npos) << trecho << "\n" << textoNFCe;
  EXPECT_EQ(textoNFCe.find(kURLChaveTabela), std::string::npos) << textoNFCe;

  // Without infNFeSupl and without a CSC to make the QR code: drawn without it, the
  // consultation page from the 4.00 table.
  const std::size_t supl = d.nfce.find("<infNFeSupl>"), fimSupl = d.nfce.find("</infNFeSupl>");
  ASSERT_NE(fimSupl, std::string::npos);
  // 13 is the length of "</infNFeSupl>", so the whole group, including its closing tag, is cut
  // out.
  const std::string semSupl = d.nfce.substr(0, supl) + d.nfce.substr(fimSupl + 13);
  const fs::path pdfSemSupl = saida / "sem-qrcode.pdf";
  const TResultadoProcesso semQR =
      Util({"danfe", Arquivo("sem-supl.xml", semSupl), "--pdf", pdfSemSupl.string(), "--sem-banco"});
  EXPECT_EQ(semQR.codigo, cfSucesso) << semQR.erro;
  EXPECT_NE(semQR.erro.find("o DANFE sai sem o QR Code"), std::string::npos) << semQR.erro;
  // With no page in the document, the consultation page comes from the run directory's table.
  EXPECT_NE(TextoPDF(pdfSemSupl).find(kURLChaveTabela), std::string::npos);

  // A document the 4.00 schema refuses: nothing drawn.
  const std::string errado = Trocar(d.nfe, "<cClassTrib>000001</cClassTrib>", "<cClassTrib>00001</cClassTrib>");
  const TResultadoProcesso recusada =
      Util({"danfe", Arquivo("errada.xml", errado), "--pdf", (saida / "errada.pdf").string(), "--sem-banco"});
  EXPECT_EQ(recusada.codigo, cfDocumento);
  EXPECT_NE(recusada.erro.find("O documento não confere com o schema da versão 4.00:"), std::string::npos)
      << recusada.erro;
  EXPECT_NE(recusada.erro.find("cClassTrib"), std::string::npos) << recusada.erro;
  EXPECT_FALSE(fs::exists(saida / "errada.pdf"));

  // A signed document altered since (valid for the schema): nothing drawn either.
  const std::size_t vProd = d.proc.find("<vProd>");
  ASSERT_NE(vProd, std::string::npos);
  std::string alterado = d.proc;
  // 7 is the length of "<vProd>", so a 1 goes before the first item's value: 100.00 becomes
  // 1100.00. The schema still accepts it, but the signature no longer matches.
  alterado.insert(vProd + 7, "1");
  const TResultadoProcesso adulterada =
      Util({"danfe", Arquivo("alterada.xml", alterado), "--pdf", (saida / "alterada.pdf").string(), "--sem-banco"});
  EXPECT_EQ(adulterada.codigo, cfDocumento) << adulterada.erro;
  EXPECT_NE(adulterada.erro.find("A assinatura do documento não confere"), std::string::npos) << adulterada.erro;
  EXPECT_FALSE(fs::exists(saida / "alterada.pdf"));
}

}  // namespace
}  // namespace orvik
