// The fuzzing entry points: the readers of documents, answers and settings fed
// with arbitrary bytes. The system's own errors (EOrvik*, conversion errors) are
// what a reader may raise; anything else escapes and is a finding.
#include "alvos.h"

#include <string>

#include "model/errors.h"
#include "model/nfe.h"
#include "webservices/ini_texto.h"
#include "webservices/nfe_webservices.h"
#include "webservices/retornos.h"
#include "webservices/webservice.h"
#include "xml/leitor.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik::fuzz {
namespace {

// Exceptions of type Exception, or derived from it, are swallowed. Anything else propagates to the
// fuzzer and is reported as a finding.
template <class F>
void SemErroDoSistema(F&& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

}  // namespace

// The writer runs only on a document the reader reported as read, so every successful parse must
// also regenerate XML without raising a foreign error.
void LerNFe(std::string_view texto) {
  TNFe nfe;
  bool lido = false;
  SemErroDoSistema([&] {
    TNFeR leitor(nfe);
    leitor.Leitor.Arquivo = std::string(texto);
    lido = leitor.LerXml();
  });
  if (!lido) return;
  SemErroDoSistema([&] {
    TNFeW escritor(nfe);
    escritor.GerarXml();
  });
}

void LerTexto(std::string_view texto) {
  // The first line names the tags to look for (blank-separated); the rest is the text.
  const std::size_t fim = texto.find('\n');
  // These defaults are used when there is no first line or it is 200 bytes or longer.
  std::string tags[4] = {"infNFe", "det", "prod", "vProd"};
  if (fim != std::string_view::npos && fim < 200) {
    std::size_t i = 0, p = 0;
    // Up to four names are taken from the first line. Repeated blanks give empty pieces, which are
    // skipped, and names past the fourth are ignored.
    while (i < 4 && p < fim) {
      const std::size_t q = std::min(texto.find(' ', p), fim);
      if (q > p) tags[i++] = std::string(texto.substr(p, q - p));
      p = q + 1;
    }
    // The first line is removed only when it was used for tag names.
    texto.remove_prefix(fim + 1);
  }
  SemErroDoSistema([&] {
    TLeitor l;
    l.Arquivo = std::string(texto);
    l.rExtrai(1, tags[0]);
    l.rAtributo("Id=", tags[0]);
    l.rAtributo("versao");
    // At most 50 items are visited, stopping at the first empty extraction, so the work for each
    // input stays bounded.
    for (int item = 1; item <= 50; ++item) {
      if (l.rExtrai(2, tags[1], "", item).empty()) break;
      l.rAtributo("nItem=");
      l.rExtrai(3, tags[2]);
      // Every field type is tried on the same tag, so each conversion sees the same bytes.
      for (TTipoCampo tipo : {tcStr, tcInt, tcDat, tcDatHor, tcEsp, tcDe2, tcDe3, tcDe4, tcDe10, tcHor, tcDe6,
                              tcDatCFe, tcHorCFe, tcDatVcto})
        l.rCampo(tipo, tags[3], tags[2]);
      l.rCampoCNPJCPF();
      l.rCampoStr(tags[3]);
      l.rCampoInt(tags[3]);
    }
    l.rExtrai(9, tags[3], tags[1]);
    PosLast(tags[3], l.Arquivo);
  });
}

// The same bytes are offered to each answer reader in turn. Each reader has its own guard, so an
// error in one still lets the rest run.
void LerRetornos(std::string_view texto) {
  const std::string t(texto);
  SemErroDoSistema([&] {
    for (const char* nome : {"nfeAutorizacaoLoteResult", "nfeRetAutorizacaoLoteResult", "nfeStatusServicoNF2Result"})
      ExtrairRetornoWS(t, nome);
  });
  SemErroDoSistema([&] {
    TRetConsStatServ r;
    r.Leitor.Arquivo = t;
    r.LerXml();
  });
  SemErroDoSistema([&] {
    TretEnvNFe r;
    r.Leitor.Arquivo = t;
    r.LerXml();
  });
  SemErroDoSistema([&] {
    TRetConsReciNFe r;
    r.Leitor.Arquivo = t;
    r.LerXML();
  });
  SemErroDoSistema([&] {
    TRetConsSitNFe r;
    r.Leitor.Arquivo = t;
    r.LerXML();
  });
  // The input serves as both text arguments.
  SemErroDoSistema([&] { MontarNFeProc(t, t, "3.10"); });
}

// Every section and key found is read back as text and as an integer. Then two fixed keys, which
// may be absent, exercise the default path.
void LerIni(std::string_view texto) {
  SemErroDoSistema([&] {
    TIniTexto ini;
    ini.SetTexto(texto);
    for (const std::string& secao : ini.ReadSections()) {
      ini.SectionExists(secao);
      for (const std::string& chave : ini.ReadSection(secao)) {
        ini.ValueExists(secao, chave);
        ini.ReadString(secao, chave, "padrao");
        ini.ReadInteger(secao, chave, -1);
      }
    }
    ini.ReadString("DADOS", "PATH", "Dados/DADOS.FDB");
    ini.ReadInteger("NFe_SP_H", "NfeAutorizacao_3.10", 0);
  });
}

}  // namespace orvik::fuzz
