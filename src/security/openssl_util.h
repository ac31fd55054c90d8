// Small OpenSSL helpers of the security layer: Base64, the library's
// error text and stream digests. Used by the facade and the back ends.
#pragma once

#include <iosfwd>
#include <string>

#include <openssl/evp.h>

#include "security/ssl_types.h"

namespace orvik {

std::string Base64Encode(const std::string& bytes);  // standard, one line
std::string Base64Decode(const std::string& text);   // blanks ignored; "" when malformed

// Queue of OpenSSL errors of this thread as text (emptied); "" when none.
std::string OpenSSLErrorText();

// Reads the whole stream from its start, in blocks of 32768 bytes, into the
// digest named `algorithm`; returns the digest, or its RSA PKCS#1 v1.5 signature
// when `key` is given. An algorithm OpenSSL does not offer raises
// "Digest <dgst name> não suportado em <className>".
std::string DigestStream(std::istream& stream, const char* algorithm, TSSLDgst digest,
                         EVP_PKEY* key, const std::string& className);

}  // namespace orvik
