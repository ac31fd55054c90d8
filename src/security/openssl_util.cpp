// Base64, hexadecimal text, OpenSSL error text and stream digests for the
// security facade and its back ends.
#include "security/openssl_util.h"

#include <openssl/err.h>

#include <istream>
#include <vector>

#include "model/errors.h"
#include "security/c_handles.h"

namespace orvik {

// Returns the enumerator's own name as text; kNames is indexed by the enum value, so its order
// must stay the same as the TSSLDgst declaration.
const char* DigestName(TSSLDgst digest) {
  static constexpr const char* kNames[] = {"dgstMD2",    "dgstMD4", "dgstMD5",    "dgstRMD160",
                                           "dgstSHA",    "dgstSHA1", "dgstSHA256", "dgstSHA512"};
  return kNames[digest];
}

std::string Base64Encode(const std::string& bytes) {
  if (bytes.empty()) return {};
  // Room for 4 characters per 3 input bytes, rounded up, plus the NUL that EVP_EncodeBlock writes;
  // e.g. 5 bytes give 4 * (7 / 3) + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // n counts the characters without the NUL, so the resize drops it.
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') clean += c;
  // EVP_DecodeBlock only takes whole groups of four characters, so any other length is treated as
  // malformed and gives "".
  if (clean.empty() || clean.size() % 4 != 0) return {};
  // 3 bytes per group of 4 characters, padding included; "QQ==" reserves 3 and keeps 1 after the
  // padding cut below.
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  // A negative count means a character outside the Base64 alphabet.
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock keeps the zero bytes that stand for the padding.
  if (clean.ends_with("==")) size -= 2;
  else if (clean.ends_with("=")) size -= 1;
  out.resize(size);
  return out;
}

std::string OpenSSLErrorText() {
  std::string text;
  // ERR_get_error pops the oldest entry, so the loop empties the thread's queue and a later call
  // does not report these errors again.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    // Each message is cut to fit the 256-byte buffer.
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

std::string DigestStream(std::istream& stream, const char* algorithm, TSSLDgst digest,
                         EVP_PKEY* key, const std::string& className) {
  // Looked up by name in the default library context; null when no loaded provider offers the
  // algorithm.
  EvpMdPtr md(EVP_MD_fetch(nullptr, algorithm, nullptr));
  if (!md) {
    // Drops the failed fetch from the error queue so it does not show up in a later
    // OpenSSLErrorText.
    ERR_clear_error();
    throw EOrvikDFeException(std::string("Digest ") + DigestName(digest) + " não suportado em " +
                             className);
  }
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // With a key the context signs the digest; without one it only hashes.
  const bool ok = ctx && (key != nullptr
                              ? EVP_DigestSignInit(ctx.get(), nullptr, md.get(), nullptr, key) == 1
                              : EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) == 1);
  if (!ok)
    throw EOrvikDFeException(std::string("Digest ") + DigestName(digest) + " não suportado em " +
                             className + ": " + OpenSSLErrorText());

  // Clears eof or fail left by earlier reads, which would make seekg fail, so hashing always
  // starts at byte 0.
  stream.clear();
  stream.seekg(0);
  std::vector<char> block(32768);
  while (stream) {
    stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last short read sets failbit, but gcount still holds its bytes; they are hashed before
    // the loop test sees the failed stream.
    const auto got = stream.gcount();
    if (got <= 0) break;
    const int rc = key != nullptr ? EVP_DigestSignUpdate(ctx.get(), block.data(), got)
                                  : EVP_DigestUpdate(ctx.get(), block.data(), got);
    if (rc != 1) throw EOrvikDFeException("Erro ao calcular o Digest: " + OpenSSLErrorText());
  }

  std::string out;
  if (key != nullptr) {
    size_t size = 0;
    // The first call with a null buffer only reports the largest signature size; the second writes
    // it and sets the real size.
    if (EVP_DigestSignFinal(ctx.get(), nullptr, &size) != 1)
      throw EOrvikDFeException("Erro ao assinar o Digest: " + OpenSSLErrorText());
    out.resize(size);
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1)
      throw EOrvikDFeException("Erro ao assinar o Digest: " + OpenSSLErrorText());
    out.resize(size);
  } else {
    unsigned int size = 0;
    // Sized for the largest digest, then cut to the length actually written, e.g. 32 for SHA-256.
    out.resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1)
      throw EOrvikDFeException("Erro ao calcular o Digest: " + OpenSSLErrorText());
    out.resize(size);
  }
  return out;
}

}  // namespace orvik
