// Replays every input kept in tests/fuzz/regressao/<alvo>/ (inputs that once
// crashed or hung a fuzzing harness) through the same entry point, so a fixed
// fault stays fixed in the ordinary build and under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "alvos.h"

namespace orvik::fuzz {
namespace {

namespace fs = std::filesystem;

struct TAlvo {
  const char* pasta;
  void (*ler)(std::string_view);
};

class RegressaoFuzzTest : public ::testing::TestWithParam<TAlvo> {};

TEST_P(RegressaoFuzzTest, KeptInputsAreReadWithoutFault) {
  const fs::path pasta = fs::path(EMISSOR_SOURCE_DIR) / "tests/fuzz/regressao" / GetParam().pasta;
  ASSERT_TRUE(fs::is_directory(pasta)) << pasta;
  for (const auto& e : fs::directory_iterator(pasta)) {
    if (!e.is_regular_file() || e.path().filename() == ".gitkeep") continue;
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::string dados(std::istreambuf_iterator<char>(in), {});
    GetParam().ler(dados);
  }
}

INSTANTIATE_TEST_SUITE_P(Alvos, RegressaoFuzzTest,
                         ::testing::Values(TAlvo{"nfe", LerNFe}, TAlvo{"leitor", LerTexto},
                                           TAlvo{"retornos", LerRetornos}, TAlvo{"ini", LerIni}),
                         [](const auto& info) { return std::string(info.param.pasta); });

}  // namespace
}  // namespace orvik::fuzz
