// Writes the starting corpus of the fuzzing harnesses from the test fixtures:
// documents of the NF-e builders and of the web-service tests (signed, with
// protocol), the authority's answers and the settings files. Run by scripts/fuzz.sh.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "model/nfe.h"
#include "support/test_certs.h"
#include "webservices/retornos.h"
#include "webservices/servicos.h"
#include "webservices_fixtures.h"
#include "xml/nfe_fixtures.h"
#include "xml/nfe_fixtures_itens.h"
#include "xml/nfe_writer.h"

namespace fs = std::filesystem;
using namespace orvik;
using namespace orvik::test;

namespace {

// Set once by main from its single argument before any Gravar call. Every seed goes to
// destino/<alvo>/<nome>, with the target folders named "nfe", "leitor", "retornos" and "ini", the
// same names the regression test replays.
fs::path destino;

// Creates the target folder first, so the first seed of a target also makes its folder. The stream
// opens for writing, so a second seed with the same target and name replaces the first. Binary
// mode keeps the "\r\n" line ends of the INI seed byte for byte.
void Gravar(const std::string& alvo, const std::string& nome, const std::string& texto) {
  fs::create_directories(destino / alvo);
  std::ofstream(destino / alvo / nome, std::ios::binary) << texto;
}

// Runs the writer over the built document and returns the text GerarXml left in its generator.
std::string Escrever(TNFe& nfe) {
  TNFeW w(nfe);
  w.GerarXml();
  return w.Gerador.ArquivoFormatoXML;
}

// A document for the NF-e reader and, behind a line of tags to look for, for the text reader.
void Documento(const std::string& nome, const std::string& xml) {
  Gravar("nfe", nome, xml);
  Gravar("leitor", nome, "infNFe det prod vProd\n" + xml);
}

// One answer gives three seeds. The bare XML and a SOAP-wrapped copy go to the answers target, and
// the XML behind the tag line goes to the text reader. The leitor seed keeps the bare name, but it
// sits in its own folder.
void Resposta(const std::string& nome, const std::string& xml, const std::string& resultado,
              const std::string& tags) {
  Gravar("retornos", nome, xml);
  // The "soap-" prefix keeps the wrapped copy from replacing the bare XML in the same folder. Only
  // resultado changes per answer; "NfeAutorizacao" is passed for every answer, status and receipt
  // queries included.
  Gravar("retornos", "soap-" + nome, Soap(resultado, "NfeAutorizacao", xml).body);
  Gravar("leitor", nome, tags + "\n" + xml);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted. Any other count prints the usage line
  // and returns 1 before any file is written.
  if (argc != 2) {
    std::cerr << "uso: " << argv[0] << " PASTA\n";
    return 1;
  }
  destino = argv[1];

  {
    TNFe nfe;
    // Two items with different product groups (import, fuel) plus transport, billing, additional
    // info, export, cane purchase and references. This puts as many optional groups as the builder
    // offers into one 3.10 seed.
    NFeBuilder(nfe).NFe310().ComItem(Currency(100.0), ComImportacao).ComItem(Currency(30.0), ComCombustivel)
        .ComTransporte().ComCobranca().ComInfAdic().ComExportaCompraCana().ComReferencias();
    Documento("nfe-310-completa.xml", Escrever(nfe));
  }
  {
    TNFe nfe;
    // Three items, each carrying a different product-specific group: vehicle, medicines, arms.
    NFeBuilder(nfe).NFe310().ComItem(Currency(50.0), ComVeiculo).ComItem(Currency(20.0), ComMedicamentos)
        .ComItem(Currency(10.0), ComArmas);
    Documento("nfe-310-especificos.xml", Escrever(nfe));
  }
  {
    TNFe nfe;
    NFeBuilder(nfe).NFCe310().ComCPF().ComItem().ComPagamentoCartao();
    Documento("nfce-310.xml", Escrever(nfe));
  }
  {
    TNFe nfe;
    // A 2.00 layout document, so the corpus holds more than the 3.10 layout.
    NFeBuilder(nfe).NFe200().ComItem().ComTransporte();
    Documento("nfe-200.xml", Escrever(nfe));
  }

  // Signed documents with their protocols, as the authority returns them.
  TMotorTeste motor;
  // The signed seeds need the company test certificate and its password set on the engine before
  // NovoDocumento signs anything.
  motor.Conf().Certificados().SetArquivoPFX(TestCertificates().company.pfxPath);
  motor.Conf().Certificados().SetSenha(TTestCertificates::kPfxPassword);
  // Model 55 gives an NF-e and 65 an NFC-e; the suffix becomes e.g. "55.xml", so each model's
  // files get distinct names.
  for (int modelo : {55, 65}) {
    const auto doc = NovoDocumento(motor, 7, modelo);
    TProtocoloTeste p;
    // Drops the first three characters of the Id, so chNFe holds the access key without its
    // prefix, as in the protocol element. The Id form is "NFe" followed by the key.
    p.chNFe = doc->nfe.infNFe.ID.substr(3);
    // The digest is taken from the signature, so the protocol's digVal matches the signed document
    // it is paired with.
    p.digVal = doc->nfe.signature.DigestValue;
    const std::string prot = ProtNFe(p);
    const std::string sufixo = std::to_string(modelo) + ".xml";
    Documento("assinada-" + sufixo, doc->xmlAssinado);
    Documento("nfeproc-" + sufixo, MontarNFeProc(doc->xmlAssinado, prot, "3.10"));
    Resposta("retenvinfe-sincrono-" + sufixo, RetEnviNFeSincrono(104, "Lote processado", prot),
             "nfeAutorizacaoLoteResult", "retEnviNFe protNFe infProt cStat");
    // p is reused after prot was built. The second protocol is a denial (302) for the same key,
    // and the receipt answer lists the denial first, then the authorization.
    p.cStat = 302;
    p.xMotivo = "Uso Denegado: Irregularidade fiscal do destinatario";
    Resposta("retconsrecinfe-" + sufixo,
             RetConsReciNFe("351000000000001", 104, "Lote processado", {ProtNFe(p), prot}),
             "nfeRetAutorizacaoLoteResult", "retConsReciNFe protNFe infProt nProt");
  }
  Resposta("retconsstatserv.xml", RetConsStatServ(107, "Servico em Operacao", 1, "Observacao"),
           "nfeStatusServicoNF2Result", "retConsStatServ dhRecbto tMed xObs");
  Resposta("retenvinfe-recibo.xml", RetEnviNFe(103, "Lote recebido com sucesso", "351000000000001", 2),
           "nfeAutorizacaoLoteResult", "retEnviNFe infRec nRec tMed");
  Resposta("retconsrecinfe-processando.xml", RetConsReciNFe("351000000000001", 105, "Lote em processamento"),
           "nfeRetAutorizacaoLoteResult", "retConsReciNFe cStat xMotivo cUF");

  // Settings: a config.ini and the head of the built-in endpoint table.
  Gravar("ini", "config.ini",
         "[DADOS]\r\nPATH=Dados/DADOS.FDB\r\nUSUARIO=SYSDBA\r\nSENHA=brindacol\r\n[NFE]\r\n"
         "ARQUIVO_CA=/etc/ssl/ca.pem\r\n; comentario\r\nCHAVE_EAD = ead.pem \r\n");
  const std::string_view tabela = TabelaServicosPadrao();
  // Cuts the built-in table at the first '[' found at or after offset 3000, so the seed is the
  // table's head and ends just before a section header. If no '[' follows, find gives npos and
  // substr keeps the whole table.
  Gravar("ini", "servicos.ini", std::string(tabela.substr(0, tabela.find('[', 3000))));
  return 0;
}
