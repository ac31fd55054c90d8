// libFuzzer program for the INI reader (config.ini, endpoint table); built by scripts/fuzz.sh
// (EMISSOR_FUZZ). The work is orvik::fuzz::LerIni (alvos.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alvos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  orvik::fuzz::LerIni(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  return 0;
}
