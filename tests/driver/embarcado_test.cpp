// The embedded engine used by an unprivileged user after root has used it: the
// shared lock directory is then root's, and the client layer must pick its own.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "banco_teste.h"
#include "driver/fb_client.h"
#include "driver/fb_script.h"

namespace orvik {
namespace {

constexpr const char* kFilhoEnv = "EMISSOR_TESTE_EMBARCADO_DIR";
constexpr uid_t kNobody = 65534;

// Runs only in the child started below, as the unprivileged user.
TEST(EmbarcadoTest, ProcessoFilhoSemPrivilegios) {
  const char* dir = std::getenv(kFilhoEnv);
  if (!dir) GTEST_SKIP() << "runs only in the child process of UnprivilegedUserAfterRoot";
  TFbConnection c;
  c.Create(teste::ParamsFor(std::string(dir) + "/DADOS.FDB"));
  FbExecuteScript(c, "create table t (a varchar(20)); insert into t values ('ação');");
  TFbQuery q(c);
  q.SetSQL("select a from t");
  q.Open();
  EXPECT_EQ(q.FieldByName("a").AsString(), "ação");
  const char* lock = std::getenv("FIREBIRD_LOCK");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(std::string(lock), std::string(dir) + "/run/firebird");
}

TEST(EmbarcadoTest, UnprivilegedUserAfterRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  if (std::getenv("FIREBIRD_LOCK")) GTEST_SKIP() << "FIREBIRD_LOCK is set by the environment";
  teste::TempDir dir;
  {  // root uses the engine first, so the shared lock directory is root's
    TFbConnection c;
    c.Create(teste::ParamsFor(dir.File("root.fdb")));
  }
  struct stat lockDir {};
  ASSERT_EQ(stat("/tmp/firebird", &lockDir), 0);
  const std::string run = dir.File("run");
  std::filesystem::create_directory(run);
  ASSERT_EQ(chown(run.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(run.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
    setenv(kFilhoEnv, dir.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    execl("/proc/self/exe", "driver_tests", "--gtest_filter=EmbarcadoTest.ProcessoFilhoSemPrivilegios",
          static_cast<char*>(nullptr));
    _exit(91);
  }
  int status = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "child did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("DADOS.FDB")));
}

}  // namespace
}  // namespace orvik
