// Printing both DANFE forms through a real CUPS queue: a private cupsd (its own
// configuration, spool and socket in a temporary folder) with a queue "Laser" whose
// device is a file, reached by the printing layer through CUPS_SERVER.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "danfe/danfe_componentes.h"
#include "danfe_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine_fixtures.h"
#include "fiscal/access_key.h"

// environ is passed to posix_spawn so that cupsd inherits this process's environment.
extern char** environ;

namespace orvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfToPdf = "/usr/lib/cups/filter/pdftopdf";
// The protocol number is put into each document and then looked for in the text that reaches the
// device.
constexpr const char* kProtocolo = "135160000987654";

// A PostScript printer description whose filter chain ends in PDF (CUPS's pdftopdf),
// so the device file holds the pages as the printer would receive them.
constexpr const char* kPPD = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LASER.PPD"
*Manufacturer: "Teste"
*Product: "(Laser)"
*ModelName: "Laser PDF"
*ShortNickName: "Laser PDF"
*NickName: "Laser PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

std::string Saida(const std::string& comando) {
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  std::unique_ptr<FILE, Fechar> p(popen(comando.c_str(), "r"));
  std::string saida;
  char buffer[4096];
  std::size_t n = 0;
  while (p && (n = std::fread(buffer, 1, sizeof buffer, p.get())) > 0) saida.append(buffer, n);
  return saida;
}

int Paginas(const std::string& pdf) {
  const std::string info = Saida("pdfinfo '" + pdf + "' 2>/dev/null");
  const std::size_t p = info.find("Pages:");
  // Returns -1 when pdfinfo gives no "Pages:" line, for example when the file is missing. atoi
  // skips the blanks after the six characters of "Pages:".
  return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + 6);
}

std::string Ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// cupsd in the foreground on a socket of its own; Motivo() says why it could not start.
class TCupsdPrivado {
 public:
  // Setup stops at the first obstacle. Anything that makes cupsd unable to run here goes to
  // motivo_ (skip); a cupsd that could run but did not come up goes to falha_ (failure).
  TCupsdPrivado() {
    if (::geteuid() != 0) {
      motivo_ = "cupsd needs root to run its filters as user lp";
      return;
    }
    for (const char* programa : {kCupsd, kPdfToPdf, "/usr/bin/pdfinfo"}) {
      if (::access(programa, X_OK) != 0) {
        motivo_ = std::string(programa) + " missing (packages cups, poppler-utils)";
        return;
      }
    }
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char modelo[] = "/tmp/cups-laser-XXXXXX";
    if (::mkdtemp(modelo) == nullptr) {
      motivo_ = "mkdtemp failed";
      return;
    }
    pasta_ = modelo;
    ::chmod(pasta_.c_str(), 0755);  // the filters run as lp and must reach the spool
    for (const char* sub : {"conf/ppd", "spool", "tmp", "state", "cache", "log", "saida"})
      fs::create_directories(pasta_ / sub);
    // The output folder gives full access to the owner and only traversal to group and others.
    fs::permissions(pasta_ / "saida", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // cupsd listens only on the socket inside the temporary folder, with browsing, authentication
    // and the web interface turned off.
    std::ofstream(pasta_ / "cupsd.conf") << "LogLevel debug\nListen " << Socket()
                                         << "\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(pasta_ / "cups-files.conf")
        << "ServerRoot " << (pasta_ / "conf").string() << "\nRequestRoot " << (pasta_ / "spool").string()
        << "\nTempDir " << (pasta_ / "tmp").string() << "\nStateDir " << (pasta_ / "state").string()
        << "\nCacheDir " << (pasta_ / "cache").string() << "\nErrorLog " << ErrorLog().string()
        << "\nAccessLog " << (pasta_ / "log/access_log").string() << "\nPageLog "
        << (pasta_ / "log/page_log").string() << "\nPrintcap " << (pasta_ / "printcap").string()
        << "\nFileDevice Yes\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
    std::ofstream(pasta_ / "conf/printers.conf") << "<Printer Laser>\nInfo Laser\nDeviceURI file://"
                                                 << Dispositivo().string()
                                                 << "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n";
    // The PPD file is named after the queue "Laser" declared in printers.conf.
    std::ofstream(pasta_ / "conf/ppd/Laser.ppd") << kPPD;

    const std::string log = (pasta_ / "log/cupsd.out").string();
    // -f keeps cupsd in the foreground, so pid_ is cupsd itself and can be waited on and killed
    // directly.
    std::vector<std::string> args = {kCupsd, "-f", "-c", (pasta_ / "cupsd.conf").string(), "-s",
                                     (pasta_ / "cups-files.conf").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // stdin comes from /dev/null, and both stdout and stderr go to cupsd.out, which is read back
    // if start-up fails.
    posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
    const int r = posix_spawn(&pid_, kCupsd, &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) {
      // pid_ is reset so the destructor does not try to kill or wait for a process that was never
      // started.
      pid_ = 0;
      motivo_ = "cupsd could not be started";
      return;
    }
    // Ready when its socket accepts a connection; a guard against a hang, not a time limit.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!Aceita()) {
      int status = 0;
      // If cupsd has already exited, its output and error log are kept in falha_ for the assertion
      // to show.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        falha_ = "cupsd ended at start-up:\n" + Ler(log) + Ler(ErrorLog());
        return;
      }
      if (std::chrono::steady_clock::now() > limite) {
        falha_ = "cupsd never listened on " + Socket();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::setenv("CUPS_SERVER", Socket().c_str(), 1);
    // CUPS_SERVER is set only once the socket accepts connections, and the reset makes libcups
    // read that variable again.
    cupsSetServer(nullptr);  // drop what libcups may have cached before
  }

  ~TCupsdPrivado() {
    if (pid_ != 0) {
      ::unsetenv("CUPS_SERVER");
      // The environment is restored before cupsd stops, so later libcups calls do not point at the
      // removed socket.
      cupsSetServer(nullptr);
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!pasta_.empty()) {
      // The error log is printed before the folder is removed, since it is the only record left of
      // what cupsd did.
      if (::testing::Test::HasFailure()) std::cerr << "--- cupsd log ---\n" << Ler(ErrorLog());
      std::error_code ec;
      fs::remove_all(pasta_, ec);
    }
  }
  TCupsdPrivado(const TCupsdPrivado&) = delete;
  TCupsdPrivado& operator=(const TCupsdPrivado&) = delete;

  const std::string& Motivo() const { return motivo_; }  // why the test is skipped
  const std::string& Falha() const { return falha_; }    // why cupsd failed although it could run
  std::string Socket() const { return (pasta_ / "cups.sock").string(); }
  fs::path Dispositivo() const { return pasta_ / "saida" / "laser.pdf"; }
  fs::path ErrorLog() const { return pasta_ / "log" / "error_log"; }

 private:
  bool Aceita() const {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    std::snprintf(endereco.sun_path, sizeof endereco.sun_path, "%s", Socket().c_str());
    // A failed socket call leaves s at -1, so connect fails as well and the result is false.
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) == 0;
    ::close(s);
    return ok;
  }

  fs::path pasta_;
  pid_t pid_ = 0;
  std::string motivo_, falha_;
};

struct TTrabalho {
  int id = 0;
  ipp_jstate_t estado = IPP_JSTATE_PENDING;
};

// The newest job of the queue (id 0 when none).
TTrabalho UltimoTrabalho(const char* fila) {
  cups_job_t* trabalhos = nullptr;
  // CUPS_WHICHJOBS_ALL includes finished jobs, so a completed job can still be found. The highest
  // id is taken as the newest.
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabalhos, fila, 0, CUPS_WHICHJOBS_ALL);
  TTrabalho ultimo;
  for (int i = 0; i < n; ++i) {
    if (trabalhos[i].id > ultimo.id) ultimo = {trabalhos[i].id, trabalhos[i].state};
  }
  cupsFreeJobs(n, trabalhos);
  return ultimo;
}

// Waits until the job leaves the queue's active states; a guard against a hang only.
ipp_jstate_t EsperarFim(int id) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    const TTrabalho t = UltimoTrabalho("Laser");
    // In the IPP enumeration, states from canceled upward (canceled, aborted, completed) are
    // final; stopped comes below them and keeps the wait going.
    if (t.id == id && t.estado >= IPP_JSTATE_CANCELED) return t.estado;
    // On time-out the last state seen is returned, so the caller's comparison with completed fails
    // and shows that state.
    if (std::chrono::steady_clock::now() > limite) return t.estado;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(ImpressaoCups, BothDANFEFormsArriveWholeAtTheLaserQueue) {
  TCupsdPrivado cupsd;
  if (!cupsd.Motivo().empty()) GTEST_SKIP() << "private cupsd cannot run here: " << cupsd.Motivo();
  ASSERT_EQ(cupsd.Falha(), "");

  const std::string pasta = test::NovaPasta("impressao_cups");
  TOrvikNFe engine;
  test::ConfigurarEngine(engine, pasta, {}, false);
  TOrvikNFeDANFEFR nfe;
  nfe.FastFile = test::ModeloPadrao();
  TOrvikNFeDANFCeFortes nfce;
  struct Caso {
    int modelo;
    TOrvikNFeDANFEPDF* danfe;
  };
  // Model 55 is printed through the invoice form with the shipped template, and model 65 through
  // the NFC-e form.
  for (const Caso& c : {Caso{55, &nfe}, Caso{65, &nfce}}) {
    SCOPED_TRACE(c.modelo);
    // The list is cleared so that each pass prints only the note just added.
    engine.NotasFiscais().Clear();
    NotaFiscal& nota = engine.NotasFiscais().Add();
    test::PreencherNota(nota.NFe(), c.modelo);
    nota.GerarXML();
    TProcNFe& proc = nota.NFe().procNFe;
    proc.chNFe = nota.NumID();
    proc.nProt = kProtocolo;
    proc.cStat = 100;
    // Key, protocol, status 100 and receipt time make the note authorised, so the DANFE can carry
    // the protocol.
    proc.dhRecbto = DateTime::Encode(2016, 5, 10, 10, 31, 5);

    TOrvikNFeDANFEPDF& danfe = *c.danfe;
    danfe.SetOrvikNFe(&engine);
    danfe.SetPathPDF(pasta + "pdf/");
    danfe.MostrarPreview = false;
    danfe.Impressora = "Laser";
    std::vector<std::string> avisos;
    danfe.OnAviso = [&](const std::string& aviso) { avisos.push_back(aviso); };

    // The newest job id before printing lets the test tell a new job apart from the previous
    // pass's job.
    const int anterior = UltimoTrabalho("Laser").id;
    nota.Imprimir();
    // Any warning from the printing layer counts as a failure to hand the job to the queue.
    EXPECT_TRUE(avisos.empty()) << (avisos.empty() ? "" : avisos.front());  // the queue took it

    const TTrabalho trabalho = UltimoTrabalho("Laser");
    ASSERT_GT(trabalho.id, anterior) << "no job reached the queue";
    ASSERT_EQ(EsperarFim(trabalho.id), IPP_JSTATE_COMPLETED);

    const std::string enviado = danfe.ArquivoPDF(), recebido = cupsd.Dispositivo().string();
    ASSERT_GT(Paginas(enviado), 0) << enviado;
    // The device file must hold as many pages as the PDF that was sent, so no page is lost in the
    // filter chain.
    EXPECT_EQ(Paginas(recebido), Paginas(enviado));
    const std::string texto = test::TextoPDF(recebido);
    EXPECT_NE(texto.find(FormatAccessKey(nota.NumID())), std::string::npos) << texto;
    EXPECT_NE(texto.find(kProtocolo), std::string::npos) << texto;
    EXPECT_NE(texto.find("PRODUTO DE TESTE"), std::string::npos) << texto;
  }
}

}  // namespace
}  // namespace orvik
