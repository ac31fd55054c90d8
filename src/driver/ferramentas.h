// nfe-util, the operator toolbox: checks, reprints and rewrites documents, takes keys
// apart, asks the authority's status and consultation, sends cancellations, correction
// letters and voidings, finishes pending sales. Used by ferramentas_main.cpp and the tests.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace orvik {

class TOrvikNFe;

// Exit codes of the toolbox.
enum TCodigoFerramenta {
  cfSucesso = 0,
  cfUso = 1,           // unknown subcommand or option, missing or bad argument
  cfConfiguracao = 2,  // settings or certificate
  cfDocumento = 3,     // unreadable file, a finding of the check, an invalid key
  cfServico = 4,       // the authority answered that the service is not in operation
  cfComunicacao = 5,   // no usable answer from the authority
  cfImpressao = 6,     // printing or writing the PDF failed
  cfRecusado = 7,      // the authority refused the event or voiding, or does not hold the key
};

// Runs one subcommand (argumentos without the program name). Results go to
// saida, errors and notices to erro. dir is the directory holding config.ini,
// Schemas and DANFeRetrato.fr3 ("" = the executable's directory).
int ExecutarFerramentas(const std::vector<std::string>& argumentos, std::ostream& saida, std::ostream& erro,
                        const std::string& dir = "");

// One finding of the document check. Tipo is "documento", "schema",
// "assinatura", "chave" or "alerta"; Linha is 0 when it has none.
struct TOcorrencia {
  std::string Tipo;
  int Linha = 0;
  std::string Texto;
};

// Checks the text of an NF-e, NFC-e or nfeProc: its reading (the canonical form
// and its limits), the schema of its version in pastaSchemas (every error), the
// signature (pinned to the infNFe read, the certificate's CNPJ root against the
// issuer's and, when ancoras names a CA file or folder, the certificate's chain),
// the access key against the document's fields and the writer's alerts when the
// document read is written again. Empty when nothing was found. descricao
// receives "NFC-e 3.10, chave ...".
std::vector<TOcorrencia> VerificarDocumento(const std::string& xml, const std::string& pastaSchemas,
                                            std::string* descricao = nullptr, const std::string& ancoras = "");

// The canonical form of the text; raises EOrvikNFeException unless it is a
// well-formed XML document within the limits of a document, whose root is NFe or nfeProc.
std::string ExigirDocumentoNFe(const std::string& xml);

// Settings of an engine that reads a document and writes it again unchanged:
// nothing taken out of the texts, nothing saved, and the UTC offset of the
// document's own dhEmi for every date-time written.
void ConfigurarMotorDeLeitura(TOrvikNFe& motor, const std::string& xml);

// The named parts of an access key and the problems found in it.
struct TAnaliseChave {
  std::vector<std::pair<std::string, std::string>> Partes;  // label, value
  std::vector<std::string> Problemas;
};
TAnaliseChave AnalisarChave(const std::string& chave);

}  // namespace orvik
