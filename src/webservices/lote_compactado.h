// The compressed form of a lot message (nfeDadosMsgZip of the layout 4.00
// authorisation): gzip, then Base64. Used by TNFeRecepcao.
#pragma once

#include <string>

namespace orvik {

// Base64 (standard, one line) of the gzip stream (RFC 1952) of the text's bytes;
// raises EOrvikDFeException when zlib fails.
std::string CompactarGzipBase64(const std::string& texto);

}  // namespace orvik
