// What the authority simulator's source files share (simulador.cpp, eventos.cpp):
// the service table's entry, one SOAP request taken apart, and the libxml2 and text
// helpers the services read and write messages with. Not part of its interface.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "security/c_handles.h"
#include "simulador.h"

namespace orvik::simulador {

namespace interno {

inline constexpr const char* kNFe = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kVersao = "3.10";
inline constexpr const char* kVersao400 = "4.00";
inline constexpr const char* kVersaoEvento = "1.00";

enum class TTipoServico { Status, Autorizacao, RetAutorizacao, Consulta, Evento, Inutilizacao };

struct TDefinicao {
  const char* nome;       // WSDL name, last part of the namespace and of the path
  TTipoServico tipo;
  const char* resultado;  // element that wraps the answer in the SOAP body
  const char* versao = kVersao;  // version of the messages (the 3.10 header's versaoDados)
  bool leiaute400 = false;       // a 4.00 service: no SOAP header
};

inline bool Leiaute400(const TDefinicao& servico) { return servico.leiaute400; }

// The document, read without network, DTD or entity substitution; null when not well-formed.
XmlDocPtr Ler(const std::string& xml);
bool Nome(const xmlNode* node, const char* nome, const char* ns = nullptr);
xmlNode* PrimeiroElemento(xmlNode* pai);
xmlNode* Filho(xmlNode* pai, const char* nome, const char* ns = nullptr);
std::vector<xmlNode*> Filhos(xmlNode* pai, const char* nome);
xmlNode* Descendente(xmlNode* pai, const char* nome);
std::string Texto(xmlNode* node);
std::string Atributo(xmlNode* node, const char* nome);
// The element as a document of its own: namespaces declared by its ancestors
// and used inside it are declared on it, nothing else of the ancestors is kept.
std::string Isolar(xmlNode* node);

std::string Escapar(const std::string& text);
std::string Tag(const std::string& nome, const std::string& valor);
// The last `largura` digits of valor, zero-padded.
std::string Digitos(long long valor, int largura);
bool Inteiro(const std::string& texto, int& valor, int minimo, int maximo);

// CNPJ of an ICP-Brasil certificate (DER), letters kept; "" when it holds none.
std::string CNPJDoCertificado(const std::string& der);
// CNPJ root: the first eight characters.
std::string Raiz(const std::string& cnpj);

// A protocol code: the document holds a protocol (authorised or denied).
bool CodigoComProtocolo(int cStat);
// A document scenario (denial, rejection, lot rejection).
bool EhCenarioDeDocumento(TTipoCenario t);

}  // namespace interno

// One SOAP request taken apart.
struct TSimuladorSefaz::TPedido {
  const interno::TDefinicao* servico = nullptr;
  int cUF = 35;          // from the header (4.00: from the message); the answers carry it
  int cStatCabecalho = 0;  // header problem (4.00: compressed data unreadable) to answer with, else 0
  bool compactado = false;  // the lot came as nfeDadosMsgZip
  std::string dados;     // the data element as a document of its own
  std::string cnpjTransmissor;  // CNPJ of the client certificate
};

}  // namespace orvik::simulador
