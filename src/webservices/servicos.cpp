// The built-in endpoint table, version texts, the NF-e service-to-schema names
// and the program's directory. Used by TOrvikDFe and its configuration.
#include "webservices/servicos.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fiscal/text.h"
#include "model/conversao.h"
#include "webservices/ini_texto.h"

namespace orvik {

std::string_view TabelaServicosPadraoDados();  // generated from OrvikNFeServicos.ini

std::string_view TabelaServicosPadrao() { return TabelaServicosPadraoDados(); }

std::string LerRecursoServicos(const std::string& ResourceName) {
  if (SameCodeText(ResourceName, "OrvikNFeServicos")) return std::string(TabelaServicosPadrao());
  return "";
}

// Rounds to the nearest hundredth, so floating error is absorbed before comparing or printing; for
// example 3.1 * 100 comes out slightly above 310 and still gives 310.
long VersaoCentesimos(double versao) { return std::lround(versao * 100.0); }

// The std::error_code form of is_directory returns false instead of throwing when the folder is
// missing or unreadable. An empty package name also falls back to the root folder.
std::string PastaSchemasDoLeiaute(const std::string& pasta, TVersaoDF leiaute) {
  const std::string raiz = WithTrailingBackslash(pasta);
  const std::string pacote = VersaoDFToPacoteSchemas(leiaute);
  std::error_code ec;
  if (!pacote.empty() && std::filesystem::is_directory(raiz + pacote, ec)) return raiz + pacote + "/";
  return raiz;
}

// 3.1 gives c = 310 and "3.10"; 4 gives 400 and "4.00". Clamping at zero keeps the / and % results
// from producing signs in the text.
std::string VersaoToStr(double versao) {
  long c = VersaoCentesimos(versao);
  if (c < 0) c = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld.%02ld", c / 100, c % 100);
  return buf;
}

// Commas become dots before validation, so "3,10" and "3.10" pass the same checks.
double StrToVersao(std::string_view texto) {
  std::string t = TrimText(texto);
  for (char& ch : t) {
    if (ch == ',') ch = '.';
  }
  // Digits with at most one "." and at least one digit.
  bool ponto = false, digito = false;
  // A second "." falls through to the digit test and fails it, so "1.2.3" gives 0. A lone "." has
  // no digit and also gives 0.
  for (char ch : t) {
    if (ch == '.' && !ponto) {
      ponto = true;
    } else if (ch >= '0' && ch <= '9') {
      digito = true;
    } else {
      return 0;
    }
  }
  if (!digito) return 0;
  // Built digit by digit, so the C locale's decimal separator plays no part. For "3.10": inteiro =
  // 3, fracao = 0.1 + 0.00, result 3.1.
  double inteiro = 0, fracao = 0, escala = 1;
  bool depois = false;
  for (char ch : t) {
    if (ch == '.') {
      depois = true;
    } else if (depois) {
      escala /= 10;
      fracao += (ch - '0') * escala;
    } else {
      inteiro = inteiro * 10 + (ch - '0');
    }
  }
  return inteiro + fracao;
}

// Both failures give "": a name the service table does not map, and a layout without a schema.
std::string NomeServicoToNomeSchemaNFe(const std::string& NomeServico) {
  bool ok = false;
  TLayOut layout = ServiceNameToLayOut(NomeServico, ok);
  if (!ok) return "";
  TSchemaNFe schema = LayOutToSchema(layout);
  return schema == schErro ? "" : SchemaToName(schema);
}

std::string ModeloDFePrefixo(TModeloDF modelo) { return modelo == moNFCe ? "NFCe" : "NFe"; }

std::string ModeloDFePrefixo(TModeloDF modelo, TVersaoDF leiaute) {
  // Relies on TVersaoDF being ordered, so every layout from ve400 on gets the "4".
  return ModeloDFePrefixo(modelo) + (leiaute >= ve400 ? "4" : "");
}

std::string NomeSessaoServicos(const std::string& ModeloDFe, const std::string& UF,
                               TTipoAmbiente TipoAmbiente) {
  // For example ("NFe4", "SP", taProducao) gives "NFe4_SP_P". Any environment other than
  // taHomologacao gives "P".
  return ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taHomologacao ? "H" : "P");
}

std::string PathAplicacao() {
  std::error_code ec;
  // When /proc/self/exe cannot be read, the current working directory is used instead.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return WithTrailingBackslash(std::filesystem::current_path(ec).string());
  return WithTrailingBackslash(exe.parent_path().string());
}

}  // namespace orvik
