// Owning handles for the C objects of libxml2, xmlsec and OpenSSL used by the
// security back ends: one deleter and one std::unique_ptr alias per type.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>

#include <memory>

namespace orvik {

// Each deleter is noexcept and calls the library's own release function. The alias beside it frees
// the object with the matching allocator when the handle leaves scope, including on early returns
// and exceptions.
struct XmlDocFree { void operator()(xmlDoc* p) const noexcept { xmlFreeDoc(p); } };
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlParserCtxtFree {
  void operator()(xmlParserCtxt* p) const noexcept { xmlFreeParserCtxt(p); }
};
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlParserCtxtFree>;

// Strings that libxml2 allocates must go back through xmlFree, not delete or the C runtime's free.
struct XmlCharFree { void operator()(xmlChar* p) const noexcept { xmlFree(p); } };
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;

struct XmlSchemaFree { void operator()(xmlSchema* p) const noexcept { xmlSchemaFree(p); } };
using XmlSchemaPtr = std::unique_ptr<xmlSchema, XmlSchemaFree>;

// The schema parser context is released on its own, separately from the xmlSchema it produced.
struct XmlSchemaParserCtxtFree {
  void operator()(xmlSchemaParserCtxt* p) const noexcept { xmlSchemaFreeParserCtxt(p); }
};
using XmlSchemaParserCtxtPtr = std::unique_ptr<xmlSchemaParserCtxt, XmlSchemaParserCtxtFree>;

struct XmlSchemaValidCtxtFree {
  void operator()(xmlSchemaValidCtxt* p) const noexcept { xmlSchemaFreeValidCtxt(p); }
};
using XmlSchemaValidCtxtPtr = std::unique_ptr<xmlSchemaValidCtxt, XmlSchemaValidCtxtFree>;

// Pairs with xmlSecDSigCtxCreate, which allocates the context on the heap.
struct XmlSecDSigCtxFree { void operator()(xmlSecDSigCtx* p) const noexcept { xmlSecDSigCtxDestroy(p); } };
using XmlSecDSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, XmlSecDSigCtxFree>;

// Destroying the key also destroys the value and data it adopted. XmlSecKeyOf relies on this and
// hands ownership to this handle.
struct XmlSecKeyFree { void operator()(xmlSecKey* p) const noexcept { xmlSecKeyDestroy(p); } };
using XmlSecKeyPtr = std::unique_ptr<xmlSecKey, XmlSecKeyFree>;

// BIO_free_all releases the whole chain, so a filter BIO pushed onto a source BIO is freed through
// one handle.
struct BioFree { void operator()(BIO* p) const noexcept { BIO_free_all(p); } };
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct Pkcs12Free { void operator()(PKCS12* p) const noexcept { PKCS12_free(p); } };
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;

struct X509Free { void operator()(X509* p) const noexcept { X509_free(p); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Frees every certificate in the stack and then the stack. LerPkcs12 holds the CA list from
// PKCS12_parse with this handle.
struct X509StackFree {
  void operator()(STACK_OF(X509)* p) const noexcept { sk_X509_pop_free(p, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

struct EvpPkeyFree { void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); } };
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

struct EvpMdCtxFree { void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); } };
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

// Intended for digests fetched with EVP_MD_fetch.
struct EvpMdFree { void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); } };
using EvpMdPtr = std::unique_ptr<EVP_MD, EvpMdFree>;

// Releases the decoded subjectAltName list and each of its names. CNPJDoOtherName uses it for the
// result of X509_get_ext_d2i.
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* p) const noexcept { GENERAL_NAMES_free(p); }
};
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;

}  // namespace orvik
