// libxml2 and xmlsec work shared by the back ends: library start-up, enveloped
// signing and verification, and XSD validation with compiled schemas cached per
// file. The messages follow the back end that asks (OpenSSL or certificate store).
#pragma once

#include <string>
#include <vector>

namespace orvik {

enum class TEstiloMensagens { OpenSSL, Repositorio };

// Starts libxml2 and xmlsec with its OpenSSL engine once per process; raises
// EOrvikDFeException when a step fails. Shut down at process exit.
void IniciarBibliotecasXml();

// Trust anchors of a signature check (a PEM/DER file, a folder of such files);
// both empty: the certificate's chain is not checked.
struct TAncorasConfianca {
  std::string arquivoCA, pastaCA;
};

// Verifies the signature with the certificate of its own KeyInfo. A DOCTYPE is
// refused. With infElement given the signature is pinned to it: the document
// holds exactly one such element and one Signature beside it, whose single
// Reference points at "#" + that element's Id with the enveloped-signature and
// C14N 1.0 transforms, RSA-SHA1 and SHA-1; then the certificate's CNPJ root must
// be that of infElement/emit/CNPJ, and the chain must reach an anchor when given.
bool VerificarComXmlSec(const std::string& xml, std::string& MsgErro,
                        const std::string& infElement, const std::string& SignatureNode,
                        const std::string& SelectionNamespaces, TEstiloMensagens estilo,
                        const TAncorasConfianca& ancoras = {});

// Validates against the XSD file; the compiled schema is kept per path and
// modification time.
bool ValidarComSchema(const std::string& xml, const std::string& ArqSchema, std::string& MsgErro,
                      TEstiloMensagens estilo);

// One finding of the schema validator: line (0 when unknown), element path and text.
struct TErroSchema {
  int Linha = 0;
  std::string Caminho;
  std::string Mensagem;
};

// True when the text is well-formed XML; otherwise erro receives the parser's
// message and line.
bool XmlBemFormado(const std::string& xml, TErroSchema& erro);

// Every error the validator reports, in the order found; empty when the text is
// valid. A text that is not well-formed gives its parse error alone. Raises
// EOrvikDFeException when the schema cannot be loaded.
std::vector<TErroSchema> ListarErrosSchema(const std::string& xml, const std::string& ArqSchema);

}  // namespace orvik
