// The toolbox's document check (schema, signature, access key, writer alerts)
// and the analysis of a bare access key. Used by the "validar" and "chave" subcommands.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/ferramentas.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "security/xml_security.h"
#include "webservices/servicos.h"
#include "xml/documento_xml.h"
#include "xml/leitor.h"

namespace orvik {

namespace {

// Name of the first element of a text in canonical form (no comments, no
// DOCTYPE, prefixes of the NF-e namespace dropped); "" when there is none.
std::string ElementoRaiz(const std::string& canonico) {
  // Skips each "<?" processing instruction and takes the name up to a blank, "/" or ">", without
  // its prefix. For example, "<?xml ...?><nfeProc versao=...>" gives "nfeProc". An unterminated
  // tag gives "".
  std::size_t pos = 0;
  while ((pos = canonico.find('<', pos)) != std::string::npos) {
    if (pos + 1 < canonico.size() && canonico[pos + 1] == '?') {
      ++pos;
      continue;
    }
    const std::size_t fim = canonico.find_first_of(" />", pos + 1);
    if (fim == std::string::npos) return "";
    std::string nome = canonico.substr(pos + 1, fim - pos - 1);
    if (const std::size_t dp = nome.find(':'); dp != std::string::npos) nome.erase(0, dp + 1);
    return nome;
  }
  return "";
}

// versao of infNFe ("3.10"); "" when absent.
std::string VersaoInfNFe(const std::string& canonico) {
  // Reads the versao attribute of the infNFe element from the canonical text.
  TLeitor leitor;
  leitor.Grupo = canonico;
  return leitor.rAtributo("versao=", "infNFe");
}

// A layout version as schema files name it: digits, a point, two digits.
bool VersaoValida(const std::string& versao) {
  // One or two digits, a point, then exactly two digits: "4.00" and "10.00" pass, while "4.0",
  // ".00" and "100.00" fail.
  const std::size_t ponto = versao.find('.');
  return ponto != std::string::npos && ponto > 0 && ponto <= 2 && versao.size() == ponto + 3 &&
         IsNumber(versao.substr(0, ponto)) && IsNumber(versao.substr(ponto + 1));
}

// The text on one line: every run of blanks and line breaks becomes one blank.
std::string UmaLinha(const std::string& texto) {
  // Leading blanks are dropped because nothing has been written yet, and trailing ones by the loop
  // below. For example, " a\r\n  b " gives "a b".
  std::string r;
  for (char c : texto) {
    const bool branco = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!branco) r += c;
    else if (!r.empty() && r.back() != ' ') r += ' ';
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::string NomeModelo(int modelo) {
  if (modelo == 55) return "NF-e";
  if (modelo == 65) return "NFC-e";
  return "modelo " + std::to_string(modelo);
}

// Key parts checked against the document's fields.
void ConferirChave(const TNFe& nfe, bool comProtocolo, std::vector<TOcorrencia>& ocorrencias) {
  // Every key finding has type "chave" and no line.
  const auto problema = [&](const std::string& texto) { ocorrencias.push_back({"chave", 0, texto}); };
  const std::string& id = nfe.infNFe.ID;
  // Only an Id of 47 characters, "NFe" plus 44, yields a key; any other size leaves it empty, so
  // the form check fails and this is the only finding reported.
  const std::string chave = id.size() == 47 ? id.substr(3) : std::string();
  if (id.rfind("NFe", 0) != 0 || !IsAccessKeyForm(chave)) {
    problema("Id do documento não tem a forma NFe seguida de 44 dígitos: \"" + id + "\"");
    return;
  }
  int dv = 0;
  // The check digit is computed over the first 43 characters and compared with the 44th.
  AccessKeyCheckDigit(chave.substr(0, 43), dv);
  if (chave[43] - '0' != dv)
    problema("Dígito verificador da chave inválido: " + chave.substr(43) + " (o correto é " +
             std::to_string(dv) + ")");

  const TIde& ide = nfe.Ide;
  struct Campo {
    const char* nome;
    std::size_t inicio, tamanho;
    std::string valor;
  };
  // Position and width of each field in the key: cUF 0+2, year and month 2+4, CNPJ 6+14, mod 20+2,
  // serie 22+3, nNF 25+9, tpEmis 34+1, cNF 35+8, cDV 43+1. The issuer's document is padded or cut
  // to 14 with leading zeros, so a CPF compares as "000" followed by it. A zero dEmi compares as
  // empty and is shown as "(vazio)".
  const Campo campos[] = {
      {"cUF", 0, 2, ZeroPaddedInt(ide.cUF, 2)},
      {ide.dEmi.IsZero() ? "dEmi" : (nfe.infNFe.Versao() >= 3.00 ? "dhEmi (ano e mês)" : "dEmi (ano e mês)"), 2,
       4, ide.dEmi.IsZero() ? std::string() : DateTimeText(ide.dEmi, "yymm")},
      {"CNPJ do emitente", 6, 14, PadLeftCut(CNPJCharacters(nfe.Emit.CNPJCPF), 14, '0')},
      {"mod", 20, 2, ZeroPaddedInt(ide.modelo, 2)},
      {"serie", 22, 3, ZeroPaddedInt(ide.serie, 3)},
      {"nNF", 25, 9, ZeroPaddedInt(ide.nNF, 9)},
      {"tpEmis", 34, 1, EnumToCode(ide.tpEmis)},
      {"cNF", 35, 8, ZeroPaddedInt(ide.cNF, 8)},
      {"cDV", 43, 1, std::to_string(ide.cDV)},
  };
  for (const Campo& c : campos) {
    const std::string naChave = chave.substr(c.inicio, c.tamanho);
    if (naChave != c.valor)
      problema(std::string("Chave difere do documento em ") + c.nome + ": chave " + naChave + ", documento " +
               (c.valor.empty() ? "(vazio)" : c.valor));
  }
  // The protocol's chNFe is compared only for an nfeProc, and only when it is present.
  if (comProtocolo && !nfe.procNFe.chNFe.empty() && nfe.procNFe.chNFe != chave)
    problema("Chave do protocolo (chNFe " + nfe.procNFe.chNFe + ") difere da chave do documento");
}

// The finding that makes a text unusable as a document, if any; otherwise
// canonico receives the text's canonical form.
std::optional<TOcorrencia> ProblemaDeDocumento(const std::string& xml, std::string& canonico) {
  // EDocumentoXml carries the line of the syntax error, which is kept in the finding.
  try {
    canonico = FormaCanonica(xml, kLimitesDocumento);
  } catch (const EDocumentoXml& e) {
    return TOcorrencia{"documento", e.Linha(), e.Message()};
  }
  const std::string raiz = ElementoRaiz(canonico);
  if (raiz.empty()) return TOcorrencia{"documento", 0, "O arquivo não contém um documento XML"};
  // Only these two roots are accepted; any other root is named in the finding.
  if (raiz != "NFe" && raiz != "nfeProc")
    return TOcorrencia{"documento", 0, "O documento não é NF-e, NFC-e nem nfeProc (elemento raiz <" + raiz + ">)"};
  return std::nullopt;
}

}  // namespace

// Turns off the stripping of accents and blanks and all saving, so the document is written again
// as it was read. A dhEmi of more than six characters ending in an offset such as "-03:00" sets
// that offset as the manual time zone. Otherwise the engine's own zone detection is left
// unchanged.
void ConfigurarMotorDeLeitura(TOrvikNFe& motor, const std::string& xml) {
  TConfiguracoesNFe& conf = motor.Configuracoes();
  conf.Geral().SetRetirarAcentos(false);
  conf.Geral().SetRetirarEspacos(false);
  conf.Geral().SetSalvar(false);
  conf.Arquivos().SetSalvar(false);
  const std::string dhEmi = TextBetween(xml, "<dhEmi>", "</dhEmi>");
  const std::string fuso = dhEmi.size() > 6 ? dhEmi.substr(dhEmi.size() - 6) : "";
  const bool temFuso = fuso.size() == 6 && (fuso[0] == '+' || fuso[0] == '-') && fuso[3] == ':' &&
                       IsNumber(fuso.substr(1, 2)) && IsNumber(fuso.substr(4, 2));
  if (temFuso) {
    conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr(fuso);
  }
}


// A finding with a line number gets " (linha N)" added to the exception text.
std::string ExigirDocumentoNFe(const std::string& xml) {
  std::string canonico;
  if (const auto problema = ProblemaDeDocumento(xml, canonico)) {
    std::string texto = problema->Texto;
    if (problema->Linha > 0) texto += " (linha " + std::to_string(problema->Linha) + ")";
    throw EOrvikNFeException(texto);
  }
  return canonico;
}

// A text that is not a usable document gives only that one finding. Otherwise the schema is
// checked first; a failed read then stops further checks. After that come the signature, the key
// against the fields and the writer's alerts, all added to the same list.
std::vector<TOcorrencia> VerificarDocumento(const std::string& xml, const std::string& pastaSchemas,
                                            std::string* descricao, const std::string& ancoras) {
  std::vector<TOcorrencia> ocorrencias;
  std::string canonico;
  if (const auto problema = ProblemaDeDocumento(xml, canonico)) {
    ocorrencias.push_back(*problema);
    return ocorrencias;
  }
  const bool proc = ElementoRaiz(canonico) == "nfeProc";
  const std::string versao = VersaoInfNFe(canonico);

  // Schema of the version: every error the validator reports, with the lines of the file.
  if (versao.empty()) {
    ocorrencias.push_back({"schema", 0, "Versão do leiaute (atributo versao de infNFe) não encontrada"});
  } else if (!VersaoValida(versao)) {
    ocorrencias.push_back({"schema", 0, "Versão do leiaute inválida: \"" + versao + "\""});
  } else {
    bool lida = false;
    // The schema folder is chosen by the layout version.
    const std::string pasta = PastaSchemasDoLeiaute(pastaSchemas, NumberToVersaoDF(StrToVersao(versao), lida));
    // For example, version "4.00" looks for procNFe_v4.00.xsd for an nfeProc and nfe_v4.00.xsd for
    // a bare NFe.
    const std::string schema = pasta + (proc ? "procNFe_v" : "nfe_v") + versao + ".xsd";
    if (!std::filesystem::exists(schema)) {
      ocorrencias.push_back({"schema", 0, "Schema da versão " + versao + " não encontrado: " + schema});
    } else {
      // Validates the original text, not the canonical one, so the reported lines point into the
      // file as given.
      for (const TErroSchema& e : ListarErrosSchema(xml, schema))
        ocorrencias.push_back({"schema", e.Linha, e.Caminho.empty() ? e.Mensagem : e.Caminho + ": " + e.Mensagem});
    }
  }

  // The reader fills a fresh document; the rest works on it.
  TOrvikNFe motor;
  ConfigurarMotorDeLeitura(motor, canonico);
  // With the error_code, is_directory cannot throw; a path it cannot inspect is treated as a CA
  // file.
  if (!ancoras.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(ancoras, ec)) motor.SSL().SetPastaCAAssinatura(ancoras);
    else motor.SSL().SetArquivoCAAssinatura(ancoras);
  }
  NotaFiscal& nota = motor.NotasFiscais().Add();
  try {
    nota.LerXML(xml);
  } catch (const std::exception& e) {
    ocorrencias.push_back({"documento", 0, std::string("Leitura do documento falhou: ") + e.what()});
    return ocorrencias;
  }
  TNFe& nfe = nota.NFe();
  if (descricao != nullptr)
    *descricao = NomeModelo(nfe.Ide.modelo) + " " + versao + (proc ? " com protocolo" : "") + ", chave " +
                 KeyCharacters(nfe.infNFe.ID);

  // Presence is tested on the text, with or without a prefix; a document with no signature is
  // reported as such and never verified.
  if (canonico.find("<Signature") == std::string::npos && canonico.find(":Signature") == std::string::npos) {
    ocorrencias.push_back({"assinatura", 0, "Documento sem assinatura"});
  } else if (!nota.VerificarAssinatura()) {
    ocorrencias.push_back({"assinatura", 0, UmaLinha(nota.ErroValidacao())});
  }

  ConferirChave(nfe, proc, ocorrencias);

  // Written again from what was read: the writer's alerts.
  try {
    // Writing the document read again produces the writer's alerts; each one is flattened to one
    // line.
    nota.GerarXML();
    for (const std::string& alerta : nota.NFeW().Gerador.ListaDeAlertas)
      ocorrencias.push_back({"alerta", 0, UmaLinha(alerta)});
  } catch (const std::exception& e) {
    ocorrencias.push_back({"alerta", 0, std::string("O documento lido não pôde ser gerado de novo: ") + e.what()});
  }
  return ocorrencias;
}

// Drops a leading "NFe" and every blank, then checks the form; a bad form is the only problem
// reported. After that each part is added in key order, and problems accumulate without stopping.
// The full key is put first at the end.
TAnaliseChave AnalisarChave(const std::string& entrada) {
  TAnaliseChave a;
  std::string chave = entrada;
  if (chave.rfind("NFe", 0) == 0) chave.erase(0, 3);
  chave.erase(std::remove(chave.begin(), chave.end(), ' '), chave.end());
  // Letters only where an alphanumeric CNPJ puts them, upper case as the layout writes them.
  if (!IsAccessKeyForm(chave)) {
    a.Problemas.push_back("A chave deve ter 44 dígitos, com letras maiúsculas só no CNPJ do emitente (posições 7 a 18); "
                          "recebido: \"" + entrada + "\"");
    return a;
  }
  const auto parte = [&](std::size_t inicio, std::size_t tamanho) { return chave.substr(inicio, tamanho); };

  const int cUF = std::stoi(parte(0, 2));
  const std::string uf = UFCodeToSigla(cUF);
  const bool ufValida = IsValidUFCode(cUF);
  a.Partes.push_back({"UF", parte(0, 2) + (ufValida ? " (" + uf + ")" : "")});
  if (!ufValida) a.Problemas.push_back("Código de UF desconhecido: " + parte(0, 2));

  // Characters 2-3 are printed after "20" as the year, and 4-5 as the month.
  a.Partes.push_back({"Ano e mês", "20" + parte(2, 2) + "/" + parte(4, 2)});
  if (!IsValidAAMM(parte(2, 4))) a.Problemas.push_back("Mês inválido: " + parte(4, 2));

  const std::string documento = parte(6, 14);
  // A valid CNPJ comes first. Otherwise "000" followed by a valid CPF is shown formatted as a CPF,
  // and anything else is shown raw with a problem.
  if (IsValidCNPJ(documento)) {
    a.Partes.push_back({"CNPJ", FormatCNPJ(documento)});
  } else if (documento.substr(0, 3) == "000" && IsValidCPF(documento.substr(3))) {
    const std::string cpf = documento.substr(3);
    a.Partes.push_back({"CPF", cpf.substr(0, 3) + "." + cpf.substr(3, 3) + "." + cpf.substr(6, 3) + "-" +
                                   cpf.substr(9, 2)});
  } else {
    a.Partes.push_back({"CNPJ", documento});
    a.Problemas.push_back("CNPJ do emitente inválido: " + documento);
  }

  const int modelo = std::stoi(parte(20, 2));
  a.Partes.push_back({"Modelo", parte(20, 2) + (modelo == 55 || modelo == 65 ? " (" + NomeModelo(modelo) + ")" : "")});
  if (modelo != 55 && modelo != 65) a.Problemas.push_back("Modelo não é NF-e (55) nem NFC-e (65): " + parte(20, 2));

  // stoi drops leading zeros, so a series of "001" is listed as "1".
  a.Partes.push_back({"Série", std::to_string(std::stoi(parte(22, 3)))});
  a.Partes.push_back({"Número", FormatDocumentNumber(parte(25, 9))});

  // Indexed by the tpEmis digit 0 to 9; entries 0 and 8 are null and reported as an unknown type.
  static const char* const kTiposEmissao[] = {
      nullptr,
      "Normal",
      "Contingência FS",
      "Contingência SCAN",
      "Contingência DPEC",
      "Contingência FS-DA",
      "Contingência SVC-AN",
      "Contingência SVC-RS",
      nullptr,
      "Contingência off-line da NFC-e",
  };
  const int tpEmis = chave[34] - '0';
  const char* tipo = kTiposEmissao[tpEmis];
  a.Partes.push_back({"Tipo de emissão", parte(34, 1) + (tipo != nullptr ? std::string(" (") + tipo + ")" : "")});
  if (tipo == nullptr) a.Problemas.push_back("Tipo de emissão desconhecido: " + parte(34, 1));

  a.Partes.push_back({"Código numérico", parte(35, 8)});
  int dv = 0;
  AccessKeyCheckDigit(chave.substr(0, 43), dv);
  a.Partes.push_back({"Dígito verificador", parte(43, 1)});
  if (chave[43] - '0' != dv)
    a.Problemas.push_back("Dígito verificador inválido: " + parte(43, 1) + " (o correto é " + std::to_string(dv) + ")");
  a.Partes.push_back({"Chave formatada", FormatAccessKey(chave)});
  // Inserted at the front, so the full key is the first part listed.
  a.Partes.insert(a.Partes.begin(), {"Chave", chave});
  return a;
}

}  // namespace orvik
