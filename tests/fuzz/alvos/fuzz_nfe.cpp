// libFuzzer program for the NF-e reader (TNFeR) and the writer of what it read; built by scripts/fuzz.sh
// (EMISSOR_FUZZ). The work is orvik::fuzz::LerNFe (alvos.cpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "alvos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  orvik::fuzz::LerNFe(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
  return 0;
}
