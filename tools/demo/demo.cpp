// Demonstration of the engine as it stands: builds a sale document in memory,
// computes its access key and shows the parts a DANFE would print.
#include <iostream>

#include "fiscal/access_key.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/nfe.h"

using namespace orvik;

// Fills a TNFe with fixed identification and issuer data, builds the access key from those fields
// with BuildAccessKey, and prints the issuer, document prefix and number, issue time, formatted
// key and the key's own validity check. It exits with 1 only if the key cannot be built. The
// emission type goes in as the number parsed from its enum code text. Model 65 selects moNFCe for
// the prefix; any other model selects moNFe.
int main() {
  TNFe nfe;
  nfe.infNFe.SetVersao(3.10);
  nfe.Ide.cUF = UFSiglaToCode("SP");
  nfe.Ide.modelo = 65;
  nfe.Ide.serie = 1;
  nfe.Ide.nNF = 123;
  nfe.Ide.cNF = 12345678;
  nfe.Ide.dEmi = DateTime::Encode(2016, 9, 22, 10, 30);
  nfe.Ide.tpEmis = teNormal;
  nfe.Emit.CNPJCPF = "11.222.333/0001-81";
  nfe.Emit.xNome = "EMPRESA DEMONSTRAÇÃO LTDA";

  std::string id;
  if (!BuildAccessKey(nfe.Ide.cUF, nfe.Ide.cNF, nfe.Emit.CNPJCPF, nfe.Ide.dEmi,
                      static_cast<int>(TextToFloat(EnumToCode(nfe.Ide.tpEmis))), nfe.Ide.nNF,
                      nfe.Ide.serie, nfe.Ide.modelo, id)) {
    std::cerr << "Erro ao gerar a chave da NFe!\n";
    return 1;
  }
  std::cout << "Emitente:       " << nfe.Emit.xNome << "\n"
            << "Documento:      " << ModeloDFToPrefix(nfe.Ide.modelo == 65 ? moNFCe : moNFe) << " "
            << FormatDocumentNumber(nfe.Ide.nNF) << " série " << nfe.Ide.serie << "\n"
            << "Emissão:        " << DateTimeToXml(nfe.Ide.dEmi) << "\n"
            << "Chave de acesso: " << FormatAccessKey(id) << "\n"
            << "Chave válida:   " << (IsValidAccessKey(id) ? "sim" : "não") << "\n";
  return 0;
}
