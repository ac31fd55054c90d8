// Enumerations of the security layer: back end, digest, hash output encoding
// and certificate kind. Used by the facade, its back ends and the engine settings.
#pragma once

namespace orvik {

// Fixed underlying type: a setting may hold a number that names no back end,
// which selects the plain facade class.
enum TSSLLib : int { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap };
enum TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum TSSLHashOutput { outHexa, outBase64, outBinary };
enum TSSLTipoCertificado { tpcA1, tpcA3 };

// Value name as written in messages ("dgstRMD160").
const char* DigestName(TSSLDgst digest);

}  // namespace orvik
