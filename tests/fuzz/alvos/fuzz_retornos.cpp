// libFuzzer program for the readers of the authority's answers; built by scripts/fuzz.sh
// (EMISSOR_FUZZ). The work is orvik::fuzz::LerRetornos (alvos.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alvos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  orvik::fuzz::LerRetornos(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  return 0;
}
