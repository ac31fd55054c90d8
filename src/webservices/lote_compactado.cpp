// The compressed lot message: zlib's deflate with the gzip wrapper and OpenSSL's
// Base64 encoder. Used by the lot call when the settings ask for nfeDadosMsgZip.
#include "webservices/lote_compactado.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>

#include "model/errors.h"

namespace orvik {
namespace {

struct DeflateEnd {
  void operator()(z_stream* z) const noexcept { deflateEnd(z); }
};
using DeflatePtr = std::unique_ptr<z_stream, DeflateEnd>;

// windowBits 15 + 16: the gzip header and trailer (CRC-32, size) around the deflate data.
constexpr int kJanelaGzip = 15 + 16;

std::string Gzip(const std::string& texto) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kJanelaGzip, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EOrvikDFeException("Não foi possível compactar o lote: " + std::string(z.msg ? z.msg : "zlib"));
  DeflatePtr dono(&z);
  std::string saida(deflateBound(&z, static_cast<uLong>(texto.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texto.data()));
  z.avail_in = static_cast<uInt>(texto.size());
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    throw EOrvikDFeException("Não foi possível compactar o lote: " + std::string(z.msg ? z.msg : "zlib"));
  saida.resize(z.total_out);
  return saida;
}

std::string Base64(const std::string& bytes) {
  std::string saida(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  saida.resize(static_cast<std::size_t>(n));
  return saida;
}

}  // namespace

std::string CompactarGzipBase64(const std::string& texto) { return Base64(Gzip(texto)); }

}  // namespace orvik
