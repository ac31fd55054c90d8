// TNFeW: top-level flow of the NF-e writer, the identification, the parties and
// every group after the items (totals, transport, billing, payment, intermediary,
// additional data, closing groups, signature and protocol wrapper). Used by the
// engine's document list.
#include "xml/nfe_writer.h"

#include <charconv>
#include <fstream>

#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/inscricao_estadual.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "xml/nfe_reforma_xml.h"
#include "xml/signature_xml.h"

namespace orvik {
namespace {

// Descriptions shared by several fields. They are passed to wCampo and wAlerta as the field label,
// so the same text appears for, say, every cUF of ide, refNF and refNFP.
constexpr std::string_view kDescUF = "Código do UF (Unidade da Federação)";
constexpr std::string_view kDescAAMM = "Ano e Mês";
constexpr std::string_view kDescModelo = "Modelo";
constexpr std::string_view kDescSerie = "Série do Documento Fiscal";
constexpr std::string_view kDescNNF = "Número do Documento Fiscal";
constexpr std::string_view kDescRazao = "Razão Social ou Nome";
constexpr std::string_view kDescIE = "Inscrição Estadual";
constexpr std::string_view kDescLgr = "Logradouro";
constexpr std::string_view kDescNro = "Número";
constexpr std::string_view kDescCpl = "Complemento (Endereço)";
constexpr std::string_view kDescBairro = "Bairro";
constexpr std::string_view kDescCMun = "Código do Município";
constexpr std::string_view kDescXMun = "Nome do Município";
constexpr std::string_view kDescSiglaUF = "Sigla da UF";
constexpr std::string_view kDescFone = "Telefone";
constexpr std::string_view kDescChave = "Chave de acesso das NF-e referenciadas";
constexpr std::string_view kDescServ =
    "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço";
// kMsgPeriodo is the alert text for an AAMM that IsValidAAMM rejects. kMsgMaximo is the prefix
// that MsgMaximo completes with the limit.
constexpr std::string_view kMsgPeriodo = "Periodo inválido";
constexpr std::string_view kMsgMaximo = "Número de ocorrências maior que o máximo permitido - Máximo ";
// Written as the recipient's name instead of dest.xNome whenever tpAmb is the test environment.
constexpr std::string_view kTextoHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
// Any address whose cPais differs from this value is turned into a foreign address by
// AjustarMunicipioUF. It is also the country code written in every enderEmit.
constexpr int kCodigoBrasil = 1058;
// Municipality code given to foreign addresses. AjustarMunicipioUF also uses it to skip the file
// lookup.
constexpr int kMunicipioExterior = 9999999;

// Blank means empty after trimming, so a field holding only spaces does not cause its group to be
// written.
bool Vazio(std::string_view texto) { return TrimText(texto).empty(); }

// Builds the limit alert: MsgMaximo(500) gives kMsgMaximo followed by "500".
std::string MsgMaximo(int maximo) {
  std::string msg(kMsgMaximo);
  msg += std::to_string(maximo);
  return msg;
}

// Integer of a text; 0 when it is not one.
int TextoParaInt(std::string_view texto) {
  // Trims, then requires from_chars to consume the whole text. " 12 " gives 12; "12a" stops before
  // 'a' and gives 0; a value out of int range sets an error and also gives 0.
  const std::string t = TrimText(texto);
  int valor = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
  return (erro == std::errc() && fim == t.data() + t.size()) ? valor : 0;
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). "ção" is 5
// bytes and counts as 3, so accented text is held to the same 20-character limit as plain text.
std::size_t TamanhoUtf8(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Attribute values are escaped so that no text can break the markup.
std::string AtributoXml(std::string_view valor) { return XmlEntities(valor); }

// The fields of a layout 4.00 pick-up or delivery place after UF (F10-F16 / G10-G16).
void GerarLocal400(TGerador& g, std::string_view grupo, int CEP, int cPais, const std::string& xPais,
                   const std::string& fone, const std::string& email, const std::string& IE) {
  // The field IDs are the group letter plus a number, so "F" gives F10 to F15. A zero cPais is
  // written as empty text and any other is zero-padded to 4 digits (58 becomes "0058"). IE keeps
  // the literal "ISENTO" and is otherwise reduced to digits.
  const std::string p(grupo);
  g.wCampo(tcInt, p + "10", "CEP", 8, 8, 0, CEP, "CEP");
  g.wCampo(tcStr, p + "11", "cPais", 1, 4, 0, cPais == 0 ? std::string() : ZeroPaddedInt(cPais, 4), "Código do País");
  g.wCampo(tcStr, p + "12", "xPais", 2, 60, 0, xPais, "Nome do País");
  g.wCampo(tcStr, p + "13", "fone", 6, 14, 0, OnlyDigits(fone), kDescFone);
  g.wCampo(tcStr, p + "14", "email", 1, 60, 0, email, "Endereço de Email");
  g.wCampo(tcStr, p + "15", "IE", 2, 14, 0, IE == "ISENTO" ? IE : OnlyDigits(IE), kDescIE);
}

// Appends an element straight to the output text, bypassing TGerador: no size checks, no alerts
// and no indentation. Only the value passes through XmlEntities; the tag is written as given.
void ElementoBruto(std::string& xml, std::string_view tag, std::string_view valor) {
  xml += '<';
  xml += tag;
  xml += '>';
  xml += XmlEntities(valor);
  xml += "</";
  xml += tag;
  xml += '>';
}

}  // namespace

TNFeW::TNFeW(TNFe& nfe) : NFe(nfe) {
  // Set once at construction, so every generation with this writer uses the same list. The entries
  // are pipe-delimited tag prefixes handed to TGerador.
  Gerador.IgnorarTagNivel = "|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|";
}

// Street numbers pass through AdjustStreetNumber with the AjustarTagNro option before being
// written in any address group.
std::string TNFeW::Nro(std::string_view nro) const { return AdjustStreetNumber(Opcoes.AjustarTagNro, nro); }

// A zero date gives empty text, which leaves optional date-time fields without a value. Otherwise
// the result is the XML date-time plus the UTC offset of the emitting state (NFe.Ide.cUF), worked
// out with TimeZoneConf.
std::string TNFeW::DataHoraComFuso(DateTime value) const {
  if (value.IsZero()) return {};
  return DateTimeToXml(value) + UTCOffset(UFCodeToSigla(NFe.Ide.cUF), value, TimeZoneConf);
}

// Works on caller-owned copies; the model's address is never changed. A non-Brazilian country
// forces code 9999999, "EXTERIOR" and "EX" whatever was given. Afterwards, xMun may be replaced by
// the name found in the state's municipality file.
void TNFeW::AjustarMunicipioUF(int& cMun, std::string& xMun, std::string& UF, int cPais) const {
  if (cPais != kCodigoBrasil) {
    cMun = kMunicipioExterior;
    xMun = "EXTERIOR";
    UF = "EX";
  }
  // Returns before opening any file when normalisation is off or the address has just been made
  // foreign.
  if (!Opcoes.NormatizarMunicipios || cMun == kMunicipioExterior) return;

  // The file name is the configured path, then "MunIBGE-UF", then the numeric code of UF, then
  // ".txt". PathArquivoMunicipios must therefore end with its own separator.
  const std::string arquivo =
      Opcoes.PathArquivoMunicipios + "MunIBGE-UF" + std::to_string(UFCodeForSigla(UF)) + ".txt";
  std::ifstream entrada(arquivo);
  // A missing or unreadable file leaves xMun as given, without an alert.
  if (!entrada) return;
  const std::string codigo = std::to_string(cMun);
  std::string linha;
  while (std::getline(entrada, linha)) {
    // The first line containing the decimal code anywhere wins. That occurrence is cut out and the
    // trimmed rest becomes xMun: with cMun 1234567, the line "1234567 Name" gives "Name".
    const std::size_t pos = linha.find(codigo);
    if (pos == std::string::npos) continue;
    linha.erase(pos, codigo.size());
    xMun = TrimText(linha);
    return;
  }
}

bool TNFeW::GerarXml() {
  // Both are set before anything is written, because the wCampo calls and the version attributes
  // of nfeProc, infNFe and protNFe read them. Versao takes two decimals, so version 4 is written
  // as "4.00".
  Usar_tcDe4 = Versao310OuMaior();
  Versao = FloatToXmlText(VersaoNumero(), '.', "0.00");
  // The groups of layout 4.00 are not written yet: refuse rather than write a 3.10 body.
  if (VersaoNumero() > 4.00) throw EOrvikNFeException("Leiaute " + Versao + " ainda não suportado pelo gerador da NF-e");

  // The key is rebuilt from the document and written back, so that a second
  // generation reuses the same cNF.
  const TIde& ide = NFe.Ide;
  // The key is built from the Avulsa CNPJ when the document has one, and otherwise from the
  // emitter's CNPJ or CPF.
  const std::string& cnpj = NFe.Avulsa.CNPJ.empty() ? NFe.Emit.CNPJCPF : NFe.Avulsa.CNPJ;
  std::string chave;
  // tpEmis goes into the key as an integer: its code text is converted by TextoParaInt, so a
  // non-numeric code would enter as 0.
  if (BuildAccessKey(ide.cUF, ide.cNF, cnpj, ide.dEmi, TextoParaInt(EnumToCode(ide.tpEmis)), ide.nNF, ide.serie,
                     ide.modelo, chave)) {
    // The Id attribute, the check digit and cNF all come from the same key, so the three always
    // agree with each other.
    NFe.infNFe.ID = chave;
    NFe.Ide.cDV = LastDigitOf(chave);
    NFe.Ide.cNF = KeyNumericCode(chave, VersaoNumero());
  } else {
    // cDV and cNF keep their values: there is no key to take them from.
    NFe.infNFe.ID.clear();
    // A failed key only raises an alert. Generation goes on with an empty Id, and GerarXml then
    // returns false.
    Gerador.wAlerta("A01", "infNFe", "Chave do DFe", "Erro ao gerar a chave da NFe!");
  }

  // Clearing first lets GerarXml be called again without appending to the previous output. The
  // reservation grows by 2 KiB per item: 10 items reserve 4096 + 20480 = 24576 bytes.
  Gerador.ArquivoFormatoXML.clear();
  Gerador.CNPJAlfanumerico = LayoutAcceptsAlphanumericCNPJ(VersaoNumero());
  Gerador.ArquivoFormatoXML.reserve(4096 + 2048 * static_cast<std::size_t>(NFe.Det.Count()));

  // A protocol number is what turns the output into an nfeProc: NFe is wrapped, and protNFe is
  // appended after the closing /NFe.
  const bool comProtocolo = !NFe.procNFe.nProt.empty();
  if (comProtocolo)
    Gerador.wGrupo("nfeProc versao=\"" + Versao + "\" xmlns=\"" + std::string(kNFeNamespace) + "\"", "");
  Gerador.wGrupo("NFe xmlns=\"" + std::string(kNFeNamespace) + "\"", "");
  GerarInfNFe();
  // infNFeSupl exists only with a QR code, and it must lie between infNFe and the Signature, as
  // the call order here places it.
  if (!NFe.infNFeSupl.qrCode.empty()) GerarInfNFeSupl();
  GerarSignature();
  Gerador.wGrupo("/NFe");
  if (comProtocolo) {
    GerarProtNFe();
    Gerador.wGrupo("/nfeProc");
  }
  // Alerts never stop generation. The whole document is always built, and the result only reports
  // whether any alert was recorded.
  return Gerador.ListaDeAlertas.empty();
}

void TNFeW::GerarInfNFe() {
  // The calls below follow the schema's group order, and several groups are written only under a
  // condition. Moving a call puts its group out of schema order.
  Gerador.wGrupo("infNFe versao=\"" + Versao + "\" Id=\"" + NFe.infNFe.ID + "\"", "A01");
  GerarIde();
  GerarEmit();
  if (!Vazio(NFe.Avulsa.CNPJ)) GerarAvulsa();
  // dest is always written for model 55. Other models write it only with a recipient CNPJ or CPF,
  // a foreign ID, or a foreign state "EX".
  if (NFe.Ide.modelo == 55 || !NFe.Dest.CNPJCPF.empty() || !NFe.Dest.idEstrangeiro.empty() ||
      NFe.Dest.EnderDest.UF == "EX")
    GerarDest();
  // Pick-up and delivery places are written only when their street is not blank; the other fields
  // alone do not trigger them.
  if (!Vazio(NFe.Retirada.xLgr)) GerarRetirada();
  if (!Vazio(NFe.Entrega.xLgr)) GerarEntrega();
  GerarAutXML();
  GerarDet();
  GerarTotal();
  GerarTransp();
  const TCobr& cobr = NFe.Cobr;
  // cobr is written when any invoice value is positive, nFat is not blank, or there are
  // duplicates. The same invoice test is repeated inside GerarCobr to decide on fat.
  if (!Vazio(cobr.Fat.nFat) || cobr.Fat.vOrig.Raw() > 0 || cobr.Fat.vDesc.Raw() > 0 || cobr.Fat.vLiq.Raw() > 0 ||
      cobr.Dup.Count() > 0)
    GerarCobr();
  // From 4.00, pag is always written, and no payments gives an alert. From 3.00, the older
  // per-payment groups are written for models other than 55. Before that, no payment group is
  // written.
  if (Versao400OuMaior())
    GerarPag400();
  else if (Versao300OuMaior() && NFe.Ide.modelo != 55)
    GerarPag();
  if (Versao400OuMaior() && !Vazio(NFe.infIntermed.CNPJ)) GerarInfIntermed();
  const TInfAdic& inf = NFe.InfAdic;
  if (!Vazio(inf.infAdFisco) || !Vazio(inf.infCpl) || inf.obsCont.Count() > 0 || inf.obsFisco.Count() > 0 ||
      inf.procRef.Count() > 0)
    GerarInfAdic();
  GerarExporta();
  // The three purchase fields are trimmed and joined, so compra is written when at least one is
  // not blank.
  if (!(TrimText(NFe.compra.xNEmp) + TrimText(NFe.compra.xPed) + TrimText(NFe.compra.xCont)).empty())
    GerarCompra();
  const TCana& cana = NFe.cana;
  if (!Vazio(cana.safra) || !Vazio(cana.ref) || cana.fordia.Count() > 0 || cana.deduc.Count() > 0) GerarCana();
  // Groups that exist only from 4.00, each gated on its own identifying field, in schema order.
  if (Versao400OuMaior()) {
    if (!Vazio(NFe.infRespTec.CNPJ)) GerarInfRespTec();
    if (!Vazio(NFe.infSolicNFF.xSolic)) GerarInfSolicNFF();
    if (NFe.agropecuario.defensivo.Count() > 0 || NFe.agropecuario.guiaTransito) GerarAgropecuario();
    if (!Vazio(NFe.infPAA.CNPJPAA)) GerarInfPAA();
  }
  Gerador.wGrupo("/infNFe");
}

// ---- Identification ---------------------------------------------------------

void TNFeW::GerarIde() {
  TGerador& g = Gerador;
  const TIde& ide = NFe.Ide;
  // The version flags are read once, and the rest of ide switches between layouts on them.
  const bool v300 = Versao300OuMaior();
  const bool v400 = Versao400OuMaior();
  g.wGrupo("ide", "B01");
  // The value is written before it is validated, so an invalid cUF still appears in the output
  // next to its alert.
  g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, ide.cUF, kDescUF);
  if (!IsValidUFCode(ide.cUF)) g.wAlerta("B02", "cUF", kDescUF, kMsgConteudoInvalido);
  // cNF is zero-padded to 8 characters: 1234 is written as "00001234".
  g.wCampo(tcStr, "B03", "cNF", 8, 8, 1, ZeroPaddedInt(ide.cNF, 8), "Número da Nota Fiscal Eletrônica");
  g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, ide.natOp, "Descrição da Natureza da Operação");
  // Before 4.00 the payment indicator lives in ide. GerarPag400 writes it per detPag as YA01b
  // instead.
  if (!v400) g.wCampo(tcStr, "B05", "indPag", 1, 1, 1, EnumToCode(ide.indPag), "Indicador da forma de pagamento");
  g.wCampo(tcInt, "B06", "mod", 2, 2, 1, ide.modelo, kDescModelo);
  g.wCampo(tcInt, "B07", "serie", 1, 3, 1, ide.serie, kDescSerie);
  g.wCampo(tcInt, "B08", "nNF", 1, 9, 1, ide.nNF, kDescNNF);
  if (v300) {
    // From 3.00 dates carry a time zone: 19 characters of date and time plus 6 of offset give the
    // fixed length 25.
    g.wCampo(tcStr, "B09", "dhEmi", 25, 25, 1, DataHoraComFuso(ide.dEmi), "Data de emissão");
    // The exit or entry date-time is written only for model 55, and only when it is set.
    if (ide.modelo == 55 && !ide.dSaiEnt.IsZero())
      g.wCampo(tcStr, "B10", "dhSaiEnt", 25, 25, 0, DataHoraComFuso(ide.dSaiEnt),
               "Data de saída ou entrada da mercadoria/produto");
    if (v400)
      g.wCampo(tcDat, "dPrevEntrega", "dPrevEntrega", 10, 10, 0, ide.dPrevEntrega, "Data da previsão de entrega");
  } else {
    // Before 3.00, date and time are separate fields, and hSaiEnt is written only when dSaiEnt
    // holds a date.
    g.wCampo(tcDat, "B09", "dEmi", 10, 10, 1, ide.dEmi, "Data de emissão");
    g.wCampo(tcDat, "B10", "dSaiEnt", 10, 10, 0, ide.dSaiEnt, "Data de saída ou entrada da mercadoria/produto");
    if (ide.dSaiEnt.Value() > 0)
      g.wCampo(tcHor, "B10a", "hSaiEnt", 8, 8, 0, ide.hSaiEnt, "Hora de saída ou entrada da mercadoria/produto");
  }
  g.wCampo(tcStr, "B11", "tpNF", 1, 1, 1, EnumToCode(ide.tpNF), "Tipo do Documento Fiscal");
  if (v300) g.wCampo(tcStr, "B11a", "idDest", 1, 1, 1, EnumToCode(ide.idDest), "Destino da Operação");
  g.wCampo(tcInt, "B12", "cMunFG", 7, 7, 1, ide.cMunFG, "Código do Município FG");
  if (!IsValidMunicipalityCode(ide.cMunFG)) g.wAlerta("B12", "cMunFG", "Código do Município FG", kMsgConteudoInvalido);
  // The reform fields are written at their schema positions from within GerarIde: cMunFGIBS right
  // after cMunFG, the note kinds after finNFe, and government purchase and prepayment after NFref.
  if (VersaoNumero() >= 4.00) GerarIdeMunicipioIBS(g, ide);
  // Before 3.00, NFref comes before tpImp; from 3.00 it is written after the contingency fields,
  // further down.
  if (!v300) GerarRefNFe();
  g.wCampo(tcStr, "B21", "tpImp", 1, 1, 1, EnumToCode(ide.tpImp), "Formato de Impressão do Documento Auxiliar");
  g.wCampo(tcStr, "B22", "tpEmis", 1, 1, 1, EnumToCode(ide.tpEmis), "Forma de Emissão do DF-e");
  g.wCampo(tcInt, "B23", "cDV", 1, 1, 1, ide.cDV, "Digito Verificador");
  g.wCampo(tcStr, "B24", "tpAmb", 1, 1, 1, EnumToCode(ide.tpAmb), "Identificação do Ambiente");
  g.wCampo(tcStr, "B25", "finNFe", 1, 1, 1, EnumToCode(ide.finNFe), "Finalidade de emissão da NFe");
  if (VersaoNumero() >= 4.00) GerarIdeTipoNotaDebitoCredito(g, ide);
  if (v300) {
    g.wCampo(tcStr, "B25a", "indFinal", 1, 1, 1, EnumToCode(ide.indFinal),
             "Indicador de Operação com Consumidor Final");
    g.wCampo(tcStr, "B25b", "indPres", 1, 1, 1, EnumToCode(ide.indPres), "Indicador de Presença do Consumidor Final");
  }
  // indIntermed is optional, and nothing is written while it holds its empty value.
  if (v400 && ide.indIntermed != iitVazio)
    g.wCampo(tcStr, "B25c", "indIntermed", 1, 1, 0, EnumToCode(ide.indIntermed), "Indicador de intermediador");
  g.wCampo(tcStr, "B26", "procEmi", 1, 1, 1, EnumToCode(ide.procEmi), "Processo de emissão do DF-e");
  g.wCampo(tcStr, "B27", "verProc", 1, 20, 1, ide.verProc, "Versão do Processo de emissão do DF-e");
  // The contingency pair is written when either part is present, and both are then marked
  // required. An alert follows if the other part is missing.
  if (ide.dhCont.Value() > 0 || !ide.xJust.empty()) {
    // From 3.00 the date-time carries an offset (25 characters). Before that it is a plain
    // 19-character date-time, or empty when dhCont is zero.
    const std::string dhCont = v300                     ? DataHoraComFuso(ide.dhCont)
                               : ide.dhCont.IsZero() ? std::string()
                                                     : DateTimeToXml(ide.dhCont);
    g.wCampo(tcStr, "B28", "dhCont", v300 ? 25 : 19, v300 ? 25 : 19, 1, dhCont,
             "Data e Hora de entrada em contingencia");
    g.wCampo(tcStr, "B29", "xJust", 1, 256, 1, ide.xJust, "Justificativa de entrada em contingencia");
  }
  if (v300) GerarRefNFe();
  // The government purchase and prepayment groups close ide, after NFref.
  if (VersaoNumero() >= 4.00) GerarIdeCompraGovPagAntecipado(g, ide);
  g.wGrupo("/ide");
}

void TNFeW::wCampoChave(std::string_view ID, std::string_view TAG, const std::string& texto,
                        std::string_view Descricao) {
  // From 4.00 a key may hold letters: KeyCharacters keeps them and the field is written as text.
  // Earlier layouts keep digits only and use tcEsp. Either way it must be exactly 44 long, and it
  // is validated after it is written.
  const bool letras = Versao400OuMaior();
  const std::string chave = letras ? KeyCharacters(texto) : OnlyDigits(texto);
  Gerador.wCampo(letras ? tcStr : tcEsp, ID, TAG, 44, 44, 1, chave, Descricao);
  if (!IsValidAccessKey(chave)) Gerador.wAlerta(ID, TAG, Descricao, kMsgConteudoInvalido);
}

void TNFeW::GerarRefNFe() {
  TGerador& g = Gerador;
  // Each NFref group holds every reference set in its item. An item with nothing set still
  // produces an empty NFref group.
  for (const TNFrefCollectionItem& ref : NFe.Ide.NFref) {
    g.wGrupo("NFref", "B12a");
    if (!ref.refNFe.empty()) {
      wCampoChave("B13", "refNFe", ref.refNFe, kDescChave);
    }
    // refNFeSig exists only from 4.00.
    if (Versao400OuMaior() && !ref.refNFeSig.empty()) {
      wCampoChave("refNFeSig", "refNFeSig", ref.refNFeSig, kDescChave);
    }
    // The paper-invoice and producer-invoice references are recognised by a positive nNF, and the
    // ECF one by a non-empty nCOO.
    if (ref.RefNF.nNF > 0) GerarRefNF(ref.RefNF);
    if (ref.RefNFP.nNF > 0) GerarRefNFP(ref.RefNFP);
    if (!ref.refCTe.empty()) {
      wCampoChave("B20i", "refCTe", ref.refCTe, "Chave de acesso do CT-e referenciado");
    }
    if (!ref.RefECF.nCOO.empty()) GerarRefECF(ref.RefECF);
    g.wGrupo("/NFref");
  }
  // The limit is checked after all references are written. More than 500 adds an alert but nothing
  // is dropped.
  if (NFe.Ide.NFref.Count() > 500)
    g.wAlerta("B12a", "NFref", "Quantidade de Documento Fiscal", MsgMaximo(500));
}

void TNFeW::GerarRefNF(const TRefNF& nf) {
  TGerador& g = Gerador;
  g.wGrupo("refNF", "B14");
  g.wCampo(tcInt, "B15", "cUF", 2, 2, 1, nf.cUF, kDescUF);
  if (!IsValidUFCode(nf.cUF)) g.wAlerta("B15", "cUF", kDescUF, kMsgConteudoInvalido);
  // AAMM is written as given, then checked by IsValidAAMM; a rejected period raises kMsgPeriodo.
  g.wCampo(tcEsp, "B16", "AAMM", 4, 4, 1, nf.AAMM, kDescAAMM);
  if (!IsValidAAMM(nf.AAMM)) g.wAlerta("B16", "AAMM", kDescAAMM, kMsgPeriodo);
  g.wCampoCNPJCPF("B17", "B17", nf.CNPJ, true, true);
  g.wCampo(tcInt, "B18", "mod", 2, 2, 1, nf.modelo, kDescModelo);
  if (!IsValidRefModel(nf.modelo)) g.wAlerta("B18", "mod", kDescModelo, "Modelo de documento inválido");
  g.wCampo(tcInt, "B19", "serie", 1, 3, 1, nf.serie, kDescSerie);
  g.wCampo(tcInt, "B20", "nNF", 1, 9, 1, nf.nNF, kDescNNF);
  g.wGrupo("/refNF");
}

void TNFeW::GerarRefNFP(const TRefNFP& nfp) {
  TGerador& g = Gerador;
  g.wGrupo("refNFP", "B20a");
  g.wCampo(tcInt, "B20b", "cUF", 2, 2, 1, nfp.cUF, kDescUF);
  if (!IsValidUFCode(nfp.cUF)) g.wAlerta("B20b", "cUF", kDescUF, kMsgConteudoInvalido);
  g.wCampo(tcEsp, "B20c", "AAMM", 4, 4, 1, nfp.AAMM, kDescAAMM);
  if (!IsValidAAMM(nfp.AAMM)) g.wAlerta("B20c", "AAMM", kDescAAMM, kMsgPeriodo);
  g.wCampoCNPJCPF("B20d", "B20e", nfp.CNPJCPF, true, true);
  g.wCampo(tcStr, "B20f", "IE", 1, 14, 1, nfp.IE, kDescIE);
  // The model is stored as text and converted by TextoParaInt, so non-numeric text is written as
  // 0.
  g.wCampo(tcInt, "B20f", "mod", 2, 2, 1, TextoParaInt(nfp.modelo), kDescModelo);
  g.wCampo(tcInt, "B20g", "serie", 1, 3, 1, nfp.serie, kDescSerie);
  g.wCampo(tcInt, "B20h", "nNF", 1, 9, 1, nfp.nNF, kDescNNF);
  g.wGrupo("/refNFP");
}

void TNFeW::GerarRefECF(const TRefECF& ecf) {
  TGerador& g = Gerador;
  g.wGrupo("refECF", "B20j");
  g.wCampo(tcStr, "B20k", "mod", 2, 2, 1, EnumToCode(ecf.modelo), kDescModelo);
  // nECF and nCOO are text in the model and are converted to integers; text that is not a number
  // becomes 0.
  g.wCampo(tcInt, "B20l", "nECF", 3, 3, 1, TextoParaInt(ecf.nECF), "Número de ordem seqüencial do ECF");
  g.wCampo(tcInt, "B20m", "nCOO", 6, 6, 1, TextoParaInt(ecf.nCOO), "Número do Contador de Ordem de Operação - COO");
  g.wGrupo("/refECF");
}

// ---- Parties -----------------------------------------------------------------

void TNFeW::GerarEmit() {
  TGerador& g = Gerador;
  const TEmit& emit = NFe.Emit;
  g.wGrupo("emit", "C01");
  g.wCampoCNPJCPF("C02", "C02a", emit.CNPJCPF, true, true);
  g.wCampo(tcStr, "C03", "xNome", 2, 60, 1, emit.xNome, kDescRazao);
  g.wCampo(tcStr, "C04", "xFant", 1, 60, 0, emit.xFant, "Nome de Fantasia");
  GerarEnderEmit();
  // The literal "ISENTO" is written as is; any other IE is reduced to its digits.
  g.wCampo(tcStr, "C17", "IE", 0, 14, 1, emit.IE == "ISENTO" ? emit.IE : OnlyDigits(emit.IE), kDescIE);
  // IE checks run only when the option is on and the issuing process is not peAvulsaFisco. A blank
  // IE is reported as missing; otherwise it is validated against the state of NFe.Ide.cUF.
  if (Opcoes.ValidarInscricoes && NFe.Ide.procEmi != peAvulsaFisco) {
    if (Vazio(emit.IE))
      g.wAlerta("C17", "IE", kDescIE, kMsgNenhumValor);
    else if (!IsValidIE(emit.IE, UFSiglaForCode(NFe.Ide.cUF)))
      g.wAlerta("C17", "IE", kDescIE, kMsgConteudoInvalido);
  }
  g.wCampo(tcStr, "C18", "IEST", 2, 14, 0, emit.IEST, "Inscrição Estadual do Substituto tributário");
  g.wCampo(tcStr, "C19", "IM", 1, 15, 0, emit.IM, "Inscrição Municipal");
  // CNAE is written only when IM is set.
  if (!emit.IM.empty())
    g.wCampo(tcStr, "C20", "CNAE", 7, 7, 0, emit.CNAE, "Classificação Nacional de Atividades Econômicas");
  g.wCampo(tcStr, "C21", "CRT", 1, 1, 1, EnumToCode(emit.CRT), "Código de Regime Tributário");
  g.wGrupo("/emit");
}

void TNFeW::GerarEnderEmit() {
  TGerador& g = Gerador;
  const TenderEmit& ender = NFe.Emit.EnderEmit;
  // Municipality and state are copied so that AjustarMunicipioUF can change the copies without
  // touching the model.
  int cMun = ender.cMun;
  std::string xMun = ender.xMun;
  std::string UF = ender.UF;
  AjustarMunicipioUF(cMun, xMun, UF, ender.cPais);
  g.wGrupo("enderEmit", "C05");
  g.wCampo(tcStr, "C06", "xLgr", 2, 60, 1, ender.xLgr, kDescLgr);
  g.wCampo(tcStr, "C07", "nro", 1, 60, 1, Nro(ender.nro), kDescNro);
  g.wCampo(tcStr, "C08", "xCpl", 1, 60, 0, ender.xCpl, kDescCpl);
  g.wCampo(tcStr, "C09", "xBairro", 2, 60, 1, ender.xBairro, kDescBairro);
  g.wCampo(tcInt, "C10", "cMun", 1, 7, 1, cMun, kDescCMun);
  if (!IsValidMunicipalityCode(ender.cMun)) g.wAlerta("C10", "cMun", kDescCMun, kMsgConteudoInvalido);
  g.wCampo(tcStr, "C11", "xMun", 2, 60, 1, xMun, kDescXMun);
  g.wCampo(tcStr, "C12", "UF", 2, 2, 1, UF, kDescSiglaUF);
  if (!IsValidUFSigla(UF)) g.wAlerta("C12", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  g.wCampo(tcInt, "C13", "CEP", 8, 8, 1, ender.CEP, "CEP");
  g.wCampo(tcInt, "C14", "cPais", 4, 4, 0, kCodigoBrasil, "Código do País");
  g.wCampo(tcStr, "C15", "xPais", 1, 60, 0, ender.xPais, "Nome do País");
  g.wCampo(tcStr, "C16", "fone", 6, 14, 0, OnlyDigits(ender.fone), kDescFone);
  g.wGrupo("/enderEmit");
}

void TNFeW::GerarAvulsa() {
  TGerador& g = Gerador;
  const TAvulsa& av = NFe.Avulsa;
  g.wGrupo("avulsa", "D01");
  g.wCampo(tcStr, "D02", "CNPJ", 14, 14, 1, av.CNPJ, "CNPJ(MF)");
  g.wCampo(tcStr, "D03", "xOrgao", 1, 60, 1, av.xOrgao, "Orgão emitente");
  g.wCampo(tcStr, "D04", "matr", 1, 60, 1, av.matr, "Matrícula do agente");
  g.wCampo(tcStr, "D05", "xAgente", 1, 60, 1, av.xAgente, "Nome do agente");
  g.wCampo(tcStr, "D06", "fone", 6, 14, 0, OnlyDigits(av.fone), kDescFone);
  g.wCampo(tcStr, "D07", "UF", 2, 2, 1, av.UF, kDescSiglaUF);
  if (!IsValidUFSigla(av.UF)) g.wAlerta("D07", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  g.wCampo(tcStr, "D08", "nDAR", 1, 60, 0, av.nDAR, "Número do Documento Arrecadação de Receita");
  g.wCampo(tcDat, "D09", "dEmi", 10, 10, 0, av.dEmi, "Data de emissão");
  g.wCampo(tcDe2, "D10", "vDAR", 1, 15, 0, av.vDAR,
           "Valor total constante no Documento de arrecadação de Receita");
  g.wCampo(tcStr, "D11", "repEmi", 1, 60, 1, av.repEmi, "Repartição Fiscal emitente");
  g.wCampo(tcDat, "D12", "dPag", 10, 10, 0, av.dPag, "Data de pagamento do Documento de Arrecadação");
  g.wGrupo("/avulsa");
}

void TNFeW::GerarDest() {
  TGerador& g = Gerador;
  // Not const: before 3.10 this method overwrites dest.indIEDest in the model.
  TDest& dest = NFe.Dest;
  const bool nfce = NFe.Ide.modelo == 65;
  const int cPais = dest.EnderDest.cPais;
  g.wGrupo("dest", "E01");
  // From 3.00 a foreign recipient, meaning a given idEstrangeiro or a country set to something
  // other than Brazil, gets idEstrangeiro. Otherwise CNPJ or CPF is written, with the fourth
  // argument false for NFC-e.
  if (Versao300OuMaior() && (!dest.idEstrangeiro.empty() || (cPais != 0 && cPais != kCodigoBrasil)))
    g.wCampo(tcStr, "E03a", "idEstrangeiro", 0, 20, 1, dest.idEstrangeiro,
             "Documento de Identificação do Estrangeiro");
  else
    g.wCampoCNPJCPF("E02", "E03", dest.CNPJCPF, !nfce, true);
  // In the test environment the name is replaced by kTextoHomologacao. For NFC-e the name is
  // optional.
  g.wCampo(tcStr, "E04", "xNome", 2, 60, nfce ? 0 : 1,
           NFe.Ide.tpAmb == taHomologacao ? std::string_view(kTextoHomologacao) : std::string_view(dest.xNome),
           kDescRazao);
  std::string UF;  // normalised state of enderDest; empty when it is not written
  // NFC-e writes enderDest only when a street is given; in that case UF stays empty for the IE
  // check below.
  if (!nfce || !dest.EnderDest.xLgr.empty()) GerarEnderDest(UF);
  if (Versao310OuMaior())
    g.wCampo(tcStr, "E16a", "indIEDest", 1, 1, 1, EnumToCode(dest.indIEDest), "Indicador da IE do Destinatário");
  else
    dest.indIEDest = inContribuinte;
  // IE is skipped for exempt recipients. From 3.00 it is also skipped when blank. "ISENTO" is
  // written literally, other values as digits, and an NFC-e with a blank IE writes nothing.
  if (dest.indIEDest != inIsento && (!dest.IE.empty() || !Versao300OuMaior())) {
    if (dest.IE == "ISENTO")
      g.wCampo(tcStr, "E17", "IE", 0, 14, 1, dest.IE, kDescIE);
    else if (!(nfce && Vazio(dest.IE)))
      g.wCampo(tcStr, "E17", "IE", 0, 14, 1, OnlyDigits(dest.IE), kDescIE);
    // Validation uses the state that GerarEnderDest returned after adjustment, not the raw model
    // state.
    if (Opcoes.ValidarInscricoes && !dest.IE.empty() && dest.IE != "ISENTO" && !IsValidIE(dest.IE, UF))
      g.wAlerta("E17", "IE", kDescIE, kMsgConteudoInvalido);
  }
  g.wCampo(tcStr, "E18", "ISUF", 8, 9, 0, dest.ISUF, "Inscrição na SUFRAMA");
  // ISUF is validated only when the option is on and a value is given.
  if (Opcoes.ValidarInscricoes && !dest.ISUF.empty() && !IsValidISUF(dest.ISUF))
    g.wAlerta("E18", "ISUF", "Inscrição na SUFRAMA", kMsgConteudoInvalido);
  g.wCampo(tcStr, "E18a", "IM", 1, 15, 0, dest.IM, "Inscrição Municipal");
  g.wCampo(tcStr, "E19", "email", 1, 60, 0, dest.Email, "Endereço de Email");
  g.wGrupo("/dest");
}

// UF is an output: it receives the adjusted state so that GerarDest can validate the IE against
// it.
void TNFeW::GerarEnderDest(std::string& UF) {
  TGerador& g = Gerador;
  const TenderDest& ender = NFe.Dest.EnderDest;
  int cMun = ender.cMun;
  std::string xMun = ender.xMun;
  UF = ender.UF;
  AjustarMunicipioUF(cMun, xMun, UF, ender.cPais);
  g.wGrupo("enderDest", "E05");
  g.wCampo(tcStr, "E06", "xLgr", 2, 60, 1, ender.xLgr, kDescLgr);
  g.wCampo(tcStr, "E07", "nro", 1, 60, 1, Nro(ender.nro), kDescNro);
  g.wCampo(tcStr, "E08", "xCpl", 1, 60, 0, ender.xCpl, kDescCpl);
  g.wCampo(tcStr, "E09", "xBairro", 1, 60, 1, ender.xBairro, kDescBairro);
  g.wCampo(tcInt, "E10", "cMun", 1, 7, 1, cMun, kDescCMun);
  if (!IsValidMunicipalityCode(cMun)) g.wAlerta("E10", "cMun", kDescCMun, kMsgConteudoInvalido);
  g.wCampo(tcStr, "E11", "xMun", 2, 60, 1, xMun, kDescXMun);
  g.wCampo(tcStr, "E12", "UF", 2, 2, 1, UF, kDescSiglaUF);
  if (!IsValidUFSigla(UF)) g.wAlerta("E12", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  g.wCampo(tcInt, "E13", "CEP", 8, 8, 0, ender.CEP, "CEP");
  // A zero country is written empty; any other is zero-padded to 4 digits. CheckCountryCode
  // returning -1 marks an unknown code.
  g.wCampo(tcStr, "E14", "cPais", 1, 4, 0, ender.cPais == 0 ? std::string() : ZeroPaddedInt(ender.cPais, 4),
           "Código do País");
  if (ender.cPais != 0 && CheckCountryCode(ender.cPais) == -1)
    g.wAlerta("E14", "cPais", "Código do País", kMsgConteudoInvalido);
  g.wCampo(tcStr, "E15", "xPais", 2, 60, 0, ender.xPais, "Nome do País");
  g.wCampo(tcStr, "E16", "fone", 6, 14, 0, OnlyDigits(ender.fone), kDescFone);
  g.wGrupo("/enderDest");
}

void TNFeW::GerarRetirada() {
  TGerador& g = Gerador;
  const TRetirada& ret = NFe.Retirada;
  int cMun = ret.cMun;
  std::string xMun = ret.xMun;
  std::string UF = ret.UF;
  AjustarMunicipioUF(cMun, xMun, UF, NFe.Emit.EnderEmit.cPais);
  g.wGrupo("retirada", "F01");
  g.wCampoCNPJCPF("F02", "F02a", ret.CNPJCPF, true, false);
  // From 4.00 the place has a name, and GerarLocal400 adds the fields that follow UF.
  if (Versao400OuMaior()) g.wCampo(tcStr, "F02b", "xNome", 2, 60, 0, ret.xNome, kDescRazao);
  g.wCampo(tcStr, "F03", "xLgr", 2, 60, 1, ret.xLgr, kDescLgr);
  g.wCampo(tcStr, "F04", "nro", 1, 60, 1, Nro(ret.nro), kDescNro);
  g.wCampo(tcStr, "F05", "xCpl", 1, 60, 0, ret.xCpl, kDescCpl);
  g.wCampo(tcStr, "F06", "xBairro", 1, 60, 1, ret.xBairro, kDescBairro);
  g.wCampo(tcInt, "F07", "cMun", 1, 7, 1, cMun, kDescCMun);
  if (!IsValidMunicipalityCode(cMun)) g.wAlerta("F07", "cMun", kDescCMun, kMsgConteudoInvalido);
  g.wCampo(tcStr, "F08", "xMun", 2, 60, 1, xMun, kDescXMun);
  g.wCampo(tcStr, "F09", "UF", 2, 2, 1, UF, kDescSiglaUF);
  if (!IsValidUFSigla(UF)) g.wAlerta("F09", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  if (Versao400OuMaior())
    GerarLocal400(Gerador, "F", ret.CEP, ret.cPais, ret.xPais, ret.fone, ret.email, ret.IE);
  g.wGrupo("/retirada");
}

void TNFeW::GerarEntrega() {
  TGerador& g = Gerador;
  const TEntrega& ent = NFe.Entrega;
  g.wGrupo("entrega", "G01");
  g.wCampoCNPJCPF("G02", "G02a", ent.CNPJCPF, true, false);
  if (Versao400OuMaior()) g.wCampo(tcStr, "G02b", "xNome", 2, 60, 0, ent.xNome, kDescRazao);
  g.wCampo(tcStr, "G03", "xLgr", 2, 60, 1, ent.xLgr, kDescLgr);
  g.wCampo(tcStr, "G04", "nro", 1, 60, 1, Nro(ent.nro), kDescNro);
  g.wCampo(tcStr, "G05", "xCpl", 1, 60, 0, ent.xCpl, kDescCpl);
  g.wCampo(tcStr, "G06", "xBairro", 1, 60, 1, ent.xBairro, kDescBairro);
  g.wCampo(tcInt, "G07", "cMun", 1, 7, 1, ent.cMun, kDescCMun);
  if (!IsValidMunicipalityCode(ent.cMun)) g.wAlerta("G07", "cMun", kDescCMun, kMsgConteudoInvalido);
  g.wCampo(tcStr, "G08", "xMun", 2, 60, 1, ent.xMun, kDescXMun);
  g.wCampo(tcStr, "G09", "UF", 2, 2, 1, ent.UF, kDescSiglaUF);
  if (!IsValidUFSigla(ent.UF)) g.wAlerta("G09", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  if (Versao400OuMaior())
    GerarLocal400(Gerador, "G", ent.CEP, ent.cPais, ent.xPais, ent.fone, ent.email, ent.IE);
  g.wGrupo("/entrega");
}

void TNFeW::GerarAutXML() {
  TGerador& g = Gerador;
  // Each authorised party gets its own autXML group. The limit of 10 is checked afterwards, and
  // extra groups are still written.
  for (const TautXMLCollectionItem& aut : NFe.autXML) {
    g.wGrupo("autXML", "G50");
    g.wCampoCNPJCPF("G51", "G52", aut.CNPJCPF, true, true);
    g.wGrupo("/autXML");
  }
  if (NFe.autXML.Count() > 10) g.wAlerta("G50", "autXML", "", MsgMaximo(10));
}

// ---- Totals ------------------------------------------------------------------

void TNFeW::GerarTotal() {
  Gerador.wGrupo("total", "W01");
  GerarICMSTot();
  const TISSQNtot& iss = NFe.Total.ISSQNtot;
  // Only positive amounts count, so ISSQNtot with zero or negative values is left out.
  if (iss.vServ.Raw() > 0 || iss.vBC.Raw() > 0 || iss.vISS.Raw() > 0 || iss.vPIS.Raw() > 0 ||
      iss.vCOFINS.Raw() > 0)
    GerarISSQNtot();
  const TretTrib& ret = NFe.Total.retTrib;
  // The same rule applies to retTrib: at least one positive amount is needed.
  if (ret.vRetPIS.Raw() > 0 || ret.vRetCOFINS.Raw() > 0 || ret.vRetCSLL.Raw() > 0 || ret.vBCIRRF.Raw() > 0 ||
      ret.vIRRF.Raw() > 0 || ret.vBCRetPrev.Raw() > 0 || ret.vRetPrev.Raw() > 0)
    GerarRetTrib();
  // The reform totals ISTot, IBSCBSTot and vNFTot follow retTrib inside total.
  if (VersaoNumero() >= 4.00) GerarTotalReforma(Gerador, NFe.Total);
  Gerador.wGrupo("/total");
}

void TNFeW::GerarICMSTot() {
  TGerador& g = Gerador;
  const TICMSTot& t = NFe.Total.ICMSTot;
  const bool v310 = Versao310OuMaior();
  const bool v400 = Versao400OuMaior();
  g.wGrupo("ICMSTot", "W02");
  g.wCampo(tcDe2, "W03", "vBC", 1, 15, 1, t.vBC, "Valor da BC do ICMS");
  g.wCampo(tcDe2, "W04", "vICMS", 1, 15, 1, t.vICMS, "Valor do ICMS");
  // These fields appear from 3.10. vFCPUFDest is required in 3.10 and optional from 4.00.
  if (v310) {
    g.wCampo(tcDe2, "W04a", "vICMSDeson", 1, 15, 1, t.vICMSDeson, "Valor do ICMS Desoneração");
    g.wCampo(tcDe2, "W04c", "vFCPUFDest", 1, 15, v400 ? 0 : 1, t.vFCPUFDest, "Valor do ICMS");
    g.wCampo(tcDe2, "W04e", "vICMSUFDest", 1, 15, 0, t.vICMSUFDest, "Valor do ICMS");
    g.wCampo(tcDe2, "W04g", "vICMSUFRemet", 1, 15, 0, t.vICMSUFRemet, "Valor do ICMS");
  }
  if (v400) g.wCampo(tcDe2, "W04h", "vFCP", 1, 15, 1, t.vFCP, "Valor Total do FCP (Fundo de Combate à Pobreza)");
  g.wCampo(tcDe2, "W05", "vBCST", 1, 15, 1, t.vBCST, "Valor da BC do ICMS ST");
  g.wCampo(tcDe2, "W06", "vST", 1, 15, 1, t.vST, "Valor TOTAL Icms substituição Tributária");
  if (v400) {
    g.wCampo(tcDe2, "W06a", "vFCPST", 1, 15, 1, t.vFCPST, "Valor Total do FCP retido por substituição tributária");
    g.wCampo(tcDe2, "W06b", "vFCPSTRet", 1, 15, 1, t.vFCPSTRet,
             "Valor Total do FCP retido anteriormente por substituição tributária");
    // The monophase ICMS totals have no W-numbered ID, so each tag name doubles as its ID.
    g.wCampo(tcDe2, "qBCMono", "qBCMono", 1, 15, 0, t.qBCMono, "Quantidade tributada do ICMS monofásico próprio");
    g.wCampo(tcDe2, "vICMSMono", "vICMSMono", 1, 15, 0, t.vICMSMono, "Valor total do ICMS monofásico próprio");
    g.wCampo(tcDe2, "qBCMonoReten", "qBCMonoReten", 1, 15, 0, t.qBCMonoReten,
             "Quantidade tributada do ICMS monofásico sujeito a retenção");
    g.wCampo(tcDe2, "vICMSMonoReten", "vICMSMonoReten", 1, 15, 0, t.vICMSMonoReten,
             "Valor total do ICMS monofásico sujeito a retenção");
    g.wCampo(tcDe2, "qBCMonoRet", "qBCMonoRet", 1, 15, 0, t.qBCMonoRet,
             "Quantidade tributada do ICMS monofásico retido anteriormente");
    g.wCampo(tcDe2, "vICMSMonoRet", "vICMSMonoRet", 1, 15, 0, t.vICMSMonoRet,
             "Valor do ICMS monofásico retido anteriormente");
  }
  g.wCampo(tcDe2, "W07", "vProd", 1, 15, 1, t.vProd, "Valor Total Bruto dos Produtos ou Serviços");
  g.wCampo(tcDe2, "W08", "vFrete", 1, 15, 1, t.vFrete, "Valor Total do Frete");
  g.wCampo(tcDe2, "W09", "vSeg", 1, 15, 1, t.vSeg, "Valor Total do Seguro");
  g.wCampo(tcDe2, "W10", "vDesc", 1, 15, 1, t.vDesc, "Valor do desconto");
  g.wCampo(tcDe2, "W11", "vII", 1, 15, 1, t.vII, "Valor do Imposto de Importação");
  g.wCampo(tcDe2, "W12", "vIPI", 1, 15, 1, t.vIPI, "Valor do Imposto sobre Produtos Industrializados");
  if (v400) g.wCampo(tcDe2, "W12a", "vIPIDevol", 1, 15, 1, t.vIPIDevol, "Valor Total do IPI devolvido");
  g.wCampo(tcDe2, "W13", "vPIS", 1, 15, 1, t.vPIS, "Valor do PIS");
  g.wCampo(tcDe2, "W14", "vCOFINS", 1, 15, 1, t.vCOFINS, "Valor do COFINS");
  g.wCampo(tcDe2, "W15", "vOutro", 1, 15, 1, t.vOutro, "Outras Despesas Acessórias");
  g.wCampo(tcDe2, "W16", "vNF", 1, 15, 1, t.vNF, "Valor Total do DF-e");
  g.wCampo(tcDe2, "W16a", "vTotTrib", 1, 15, 0, t.vTotTrib, "Valor Aproximado Total de Tributos");
  g.wGrupo("/ICMSTot");
}

void TNFeW::GerarISSQNtot() {
  TGerador& g = Gerador;
  const TISSQNtot& t = NFe.Total.ISSQNtot;
  g.wGrupo("ISSQNtot", "W17");
  g.wCampo(tcDe2, "W18", "vServ", 1, 15, 0, t.vServ, kDescServ);
  g.wCampo(tcDe2, "W19", "vBC", 1, 15, 0, t.vBC, "Valor da BC do ICMS");
  g.wCampo(tcDe2, "W20", "vISS", 1, 15, 0, t.vISS, "Valor do Imposto sobre Serviço");
  g.wCampo(tcDe2, "W21", "vPIS", 1, 15, 0, t.vPIS, "Valor do PIS");
  g.wCampo(tcDe2, "W22", "vCOFINS", 1, 15, 0, t.vCOFINS, "Valor do COFINS");
  if (Versao310OuMaior()) {
    g.wCampo(tcDat, "W22a", "dCompet", 10, 10, 1, t.dCompet, "Data da Prestação do Serviço");
    g.wCampo(tcDe2, "W22b", "vDeducao", 1, 15, 0, t.vDeducao, "Valor da Dedução");
    g.wCampo(tcDe2, "W22c", "vOutro", 1, 15, 0, t.vOutro, "Valor Outras Deduções");
    g.wCampo(tcDe2, "W22d", "vDescIncond", 1, 15, 0, t.vDescIncond, "Valor Desconto Incondicionado");
    g.wCampo(tcDe2, "W22e", "vDescCond", 1, 15, 0, t.vDescCond, "Valor Desconto Condicionado");
    g.wCampo(tcDe2, "W22f", "vISSRet", 1, 15, 0, t.vISSRet, "Valor Retenção ISS");
    // cRegTrib is written only when a regime is set.
    if (t.cRegTrib != RTISSNenhum)
      g.wCampo(tcStr, "W22g", "cRegTrib", 1, 1, 0, EnumToCode(t.cRegTrib),
               "Código do Regime Especial de Tributação");
  }
  g.wGrupo("/ISSQNtot");
}

void TNFeW::GerarRetTrib() {
  TGerador& g = Gerador;
  const TretTrib& t = NFe.Total.retTrib;
  g.wGrupo("retTrib", "W23");
  g.wCampo(tcDe2, "W24", "vRetPIS", 1, 15, 0, t.vRetPIS, "Valor Retido do PIS");
  g.wCampo(tcDe2, "W25", "vRetCOFINS", 1, 15, 0, t.vRetCOFINS, "Valor Retido do COFINS");
  g.wCampo(tcDe2, "W26", "vRetCSLL", 1, 15, 0, t.vRetCSLL,
           "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO");
  g.wCampo(tcDe2, "W27", "vBCIRRF", 1, 15, 0, t.vBCIRRF, "Base de Cálculo do IRRF");
  g.wCampo(tcDe2, "W28", "vIRRF", 1, 15, 0, t.vIRRF, "Valor do Imposto de Renda Retido na Fonte");
  g.wCampo(tcDe2, "W29", "vBCRetPrev", 1, 15, 0, t.vBCRetPrev, "Base de Cálculo da Retenção da Previdência Social");
  g.wCampo(tcDe2, "W30", "vRetPrev", 1, 15, 0, t.vRetPrev, "Valor da Retenção da Previdência Social");
  g.wGrupo("/retTrib");
}

// ---- Transport -----------------------------------------------------------------

void TNFeW::GerarTransp() {
  TGerador& g = Gerador;
  const TTransp& tr = NFe.Transp;
  g.wGrupo("transp", "X01");
  g.wCampo(tcStr, "X02", "modFrete", 1, 1, 1, EnumToCode(tr.modFrete), "Modalidade do Frete");
  const TTransporta& ta = tr.Transporta;
  // transporta is written when any of its text fields is not blank.
  if (!Vazio(ta.CNPJCPF) || !Vazio(ta.xNome) || !Vazio(ta.IE) || !Vazio(ta.xEnder) || !Vazio(ta.xMun) ||
      !Vazio(ta.UF))
    GerarTransporta();
  const TretTransp& rt = tr.retTransp;
  // retTransp is written when any amount is positive, CFOP is not blank, or a municipality is set.
  if (rt.vServ.Raw() > 0 || rt.vBCRet.Raw() > 0 || rt.pICMSRet.Raw() > 0 || rt.vICMSRet.Raw() > 0 ||
      !Vazio(rt.CFOP) || rt.cMunFG > 0)
    GerarRetTransp();
  const TveicTransp& vt = tr.veicTransp;
  if (!Vazio(vt.placa) || !Vazio(vt.UF) || !Vazio(vt.RNTC)) GerarVeicTransp();
  // Called unconditionally; with no trailers it writes nothing.
  GerarReboque();
  g.wCampo(tcStr, "X25a", "vagao", 1, 20, 0, tr.vagao, "Identificação do vagão");
  g.wCampo(tcStr, "X25b", "balsa", 1, 20, 0, tr.balsa, "Identificação da balsa");
  GerarVol();
  g.wGrupo("/transp");
}

void TNFeW::GerarTransporta() {
  TGerador& g = Gerador;
  const TTransporta& ta = NFe.Transp.Transporta;
  g.wGrupo("transporta", "X03");
  if (!Vazio(ta.CNPJCPF)) g.wCampoCNPJCPF("X04", "X05", ta.CNPJCPF, true, true);
  g.wCampo(tcStr, "X06", "xNome", 1, 60, 0, ta.xNome, kDescRazao);
  // The exemption test trims first, so " ISENTO " is written as "ISENTO" and is not validated as
  // an IE.
  const bool isento = TrimText(ta.IE) == "ISENTO";
  g.wCampo(tcStr, "X07", "IE", 2, 14, 0, isento ? std::string("ISENTO") : OnlyDigits(ta.IE), kDescIE);
  // The transporter's IE is validated against the transporter's own UF.
  if (Opcoes.ValidarInscricoes && !Vazio(ta.IE) && !isento && !IsValidIE(ta.IE, ta.UF))
    g.wAlerta("X07", "IE", kDescIE, kMsgConteudoInvalido);
  g.wCampo(tcStr, "X08", "xEnder", 1, 60, 0, ta.xEnder, "Endereço Completo");
  g.wCampo(tcStr, "X09", "xMun", 1, 60, 0, ta.xMun, kDescXMun);
  // UF is optional here and is neither written nor checked when blank.
  if (!Vazio(ta.UF)) {
    g.wCampo(tcStr, "X10", "UF", 1, 2, 0, ta.UF, kDescSiglaUF);
    if (!IsValidUFSigla(ta.UF)) g.wAlerta("X10", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  }
  g.wGrupo("/transporta");
}

void TNFeW::GerarRetTransp() {
  TGerador& g = Gerador;
  const TretTransp& rt = NFe.Transp.retTransp;
  g.wGrupo("retTransp", "X11");
  g.wCampo(tcDe2, "X12", "vServ", 1, 15, 1, rt.vServ, kDescServ);
  g.wCampo(tcDe2, "X13", "vBCRet", 1, 15, 1, rt.vBCRet, "BC da Retenção do ICMS");
  g.wCampo(tcDe2, "X14", "pICMSRet", 1, 5, 1, rt.pICMSRet, "Alíquota da Retenção");
  g.wCampo(tcDe2, "X15", "vICMSRet", 1, 15, 1, rt.vICMSRet, "Valor do ICMS Retido");
  // CFOP is reduced to digits: "5.102" is written as "5102".
  g.wCampo(tcEsp, "X16", "CFOP", 4, 4, 1, OnlyDigits(rt.CFOP), "CFOP");
  g.wCampo(tcStr, "X17", "cMunFG", 7, 7, 1, std::to_string(rt.cMunFG), "Código do Município FG");
  if (!IsValidMunicipalityCode(rt.cMunFG))
    g.wAlerta("X17", "cMunFG", "Código do Município FG", kMsgConteudoInvalido);
  g.wGrupo("/retTransp");
}

void TNFeW::GerarVeicTransp() {
  TGerador& g = Gerador;
  const TveicTransp& vt = NFe.Transp.veicTransp;
  g.wGrupo("veicTransp", "X18");
  g.wCampo(tcStr, "X19", "placa", 6, 7, 1, vt.placa, "Placa do Veículo");
  g.wCampo(tcStr, "X20", "UF", 2, 2, 1, vt.UF, kDescSiglaUF);
  if (!IsValidUFSigla(vt.UF)) g.wAlerta("X20", "UF", kDescSiglaUF, kMsgConteudoInvalido);
  g.wCampo(tcStr, "X21", "RNTC", 1, 20, 0, vt.RNTC, "Registro Nacional de Transportador de Carga (ANTT)");
  g.wGrupo("/veicTransp");
}

void TNFeW::GerarReboque() {
  TGerador& g = Gerador;
  // The limit is checked before the loop. More than 5 trailers adds an alert, but all are still
  // written.
  if (NFe.Transp.Reboque.Count() > 5) g.wAlerta("X22", "reboque", "Reboque", MsgMaximo(5));
  for (const TreboqueCollectionItem& reb : NFe.Transp.Reboque) {
    g.wGrupo("reboque", "X22");
    g.wCampo(tcStr, "X23", "placa", 6, 7, 1, reb.placa, "Placa do Veículo");
    g.wCampo(tcStr, "X24", "UF", 2, 2, 1, reb.UF, kDescSiglaUF);
    if (!IsValidUFSigla(reb.UF)) g.wAlerta("X24", "UF", kDescSiglaUF, kMsgConteudoInvalido);
    g.wCampo(tcStr, "X25", "RNTC", 1, 20, 0, reb.RNTC, "Registro Nacional de Transportador de Carga (ANTT)");
    g.wGrupo("/reboque");
  }
}

void TNFeW::GerarVol() {
  TGerador& g = Gerador;
  for (const TVolCollectionItem& vol : NFe.Transp.Vol) {
    g.wGrupo("vol", "X26");
    g.wCampo(tcInt, "X27", "qVol", 1, 15, 1, vol.qVol, "Quantidade de volumes transportados");
    g.wCampo(tcStr, "X28", "esp", 1, 60, 0, vol.esp, "Espécie dos volumes transportados");
    g.wCampo(tcStr, "X29", "marca", 1, 60, 0, vol.marca, "Marca dos volumes transportados");
    g.wCampo(tcStr, "X30", "nVol", 1, 60, 0, vol.nVol, "Numeração dos volumes transportados");
    // Weights use three decimals.
    g.wCampo(tcDe3, "X31", "pesoL", 1, 15, 0, vol.pesoL, "Peso Líquido (em kg)");
    g.wCampo(tcDe3, "X32", "pesoB", 1, 15, 0, vol.pesoB, "Peso Bruto (em kg)");
    // The seals are nested inside their own volume group.
    for (const TLacresCollectionItem& lacre : vol.Lacres) {
      g.wGrupo("lacres", "X33");
      g.wCampo(tcStr, "X34", "nLacre", 1, 60, 1, lacre.nLacre, "Número dos Lacres");
      g.wGrupo("/lacres");
    }
    g.wGrupo("/vol");
  }
}

// ---- Billing and payment ---------------------------------------------------------

void TNFeW::GerarCobr() {
  const TFat& fat = NFe.Cobr.Fat;
  Gerador.wGrupo("cobr", "Y01");
  // cobr may hold only duplicates; fat is written only when an invoice field has a value.
  if (!Vazio(fat.nFat) || fat.vOrig.Raw() > 0 || fat.vDesc.Raw() > 0 || fat.vLiq.Raw() > 0) GerarFat();
  GerarDup();
  Gerador.wGrupo("/cobr");
}

void TNFeW::GerarFat() {
  TGerador& g = Gerador;
  const TFat& fat = NFe.Cobr.Fat;
  g.wGrupo("fat", "Y02");
  g.wCampo(tcStr, "Y03", "nFat", 1, 60, 0, fat.nFat, "Número da fatura");
  g.wCampo(tcDe2, "Y04", "vOrig", 1, 15, 0, fat.vOrig, "Valor Original da Fatura");
  g.wCampo(tcDe2, "Y05", "vDesc", 1, 15, 0, fat.vDesc, "Valor do desconto");
  g.wCampo(tcDe2, "Y06", "vLiq", 1, 15, 0, fat.vLiq, "Valor Líquido da Fatura");
  g.wGrupo("/fat");
}

void TNFeW::GerarDup() {
  TGerador& g = Gerador;
  for (const TDupCollectionItem& dup : NFe.Cobr.Dup) {
    g.wGrupo("dup", "Y07");
    g.wCampo(tcStr, "Y08", "nDup", 1, 60, 0, dup.nDup, "Número da duplicata");
    g.wCampo(tcDat, "Y09", "dVenc", 10, 10, 0, dup.dVenc, "Data de vencimento");
    g.wCampo(tcDe2, "Y10", "vDup", 1, 15, 1, dup.vDup, "Valor da duplicata");
    g.wGrupo("/dup");
  }
  // More than 120 duplicates adds an alert after all of them are written.
  if (NFe.Cobr.Dup.Count() > 120) g.wAlerta("Y07", "dup", "Numero do item", MsgMaximo(120));
}

void TNFeW::GerarPag() {
  TGerador& g = Gerador;
  // Before 4.00 each payment is its own pag group, with no change field.
  for (const TpagCollectionItem& pag : NFe.pag) {
    g.wGrupo("pag", "YA01");
    g.wCampo(tcStr, "YA02", "tPag", 2, 2, 1, EnumToCode(pag.tPag), "Forma de Pagamento");
    g.wCampo(tcDe2, "YA03", "vPag", 1, 15, 1, pag.vPag, "Valor do Pagamento");
    // The card group appears only for credit or debit payments that have an operator CNPJ or an
    // integration type. CNPJ, tBand and cAut are written only with the CNPJ.
    if ((pag.tPag == fpCartaoCredito || pag.tPag == fpCartaoDebito) &&
        (!pag.CNPJ.empty() || pag.tpIntegra != tiNaoInformado)) {
      g.wGrupo("card", "YA04");
      g.wCampo(tcStr, "YA04a", "tpIntegra", 1, 1, 0, EnumToCode(pag.tpIntegra),
               "Tipo de Integração para pagamento");
      if (!pag.CNPJ.empty()) {
        g.wCampo(tcStr, "YA05", "CNPJ", 14, 14, 0, pag.CNPJ, "CNPJ(MF)");
        g.wCampo(tcStr, "YA06", "tBand", 2, 2, 0, EnumToCode(pag.tBand), "Bandeira da Operadora de Cartão");
        g.wCampo(tcStr, "YA07", "cAut", 1, 20, 0, pag.cAut, "Número da Autorização");
      }
      g.wGrupo("/card");
    }
    g.wGrupo("/pag");
  }
  if (NFe.pag.Count() > 100) g.wAlerta("YA01", "pag", "", MsgMaximo(100));
}

// Layout 4.00: one pag group with 1 to 100 detPag and the change.
void TNFeW::GerarPag400() {
  TGerador& g = Gerador;
  g.wGrupo("pag", "YA01");
  // With no payments the empty pag group is still written, and it carries an alert.
  if (NFe.pag.Count() == 0)
    g.wAlerta("YA01a", "detPag", "Grupo Detalhamento do Pagamento", kMsgNenhumValor);
  for (const TpagCollectionItem& pag : NFe.pag) {
    g.wGrupo("detPag", "YA01a");
    // indPag is optional per payment and is written only when set.
    if (pag.indPag)
      g.wCampo(tcStr, "YA01b", "indPag", 1, 1, 0, EnumToCode(*pag.indPag), "Indicador da Forma de Pagamento");
    g.wCampo(tcStr, "YA02", "tPag", 2, 2, 1, EnumToCode(pag.tPag), "Forma de Pagamento");
    g.wCampo(tcStr, "YA02a", "xPag", 2, 60, 0, pag.xPag, "Descrição do Meio de Pagamento");
    g.wCampo(tcDe2, "YA03", "vPag", 1, 15, 1, pag.vPag, "Valor do Pagamento");
    g.wCampo(tcDat, "dPag", "dPag", 10, 10, 0, pag.dPag, "Data do Pagamento");
    // CNPJPag and UFPag go together, and both are required once CNPJPag is given.
    if (!Vazio(pag.CNPJPag)) {
      g.wCampo(tcStr, "CNPJPag", "CNPJPag", 14, 14, 1, pag.CNPJPag, "CNPJ transacional do pagamento");
      g.wCampo(tcStr, "UFPag", "UFPag", 2, 2, 1, pag.UFPag, "UF do CNPJ do estabelecimento onde o pagamento foi processado");
      if (!IsValidUFSigla(pag.UFPag)) g.wAlerta("UFPag", "UFPag", kDescSiglaUF, kMsgConteudoInvalido);
    }
    // Unlike the older layout, card is written for any payment type whenever tpIntegra is
    // informed. cAut here takes up to 128 characters.
    if (pag.tpIntegra != tiNaoInformado) {
      g.wGrupo("card", "YA04");
      g.wCampo(tcStr, "YA04a", "tpIntegra", 1, 1, 1, EnumToCode(pag.tpIntegra), "Tipo de Integração para pagamento");
      if (!Vazio(pag.CNPJ)) {
        g.wCampo(tcStr, "YA05", "CNPJ", 14, 14, 0, pag.CNPJ, "CNPJ(MF)");
        g.wCampo(tcStr, "YA06", "tBand", 2, 2, 0, EnumToCode(pag.tBand), "Bandeira da Operadora de Cartão");
      }
      g.wCampo(tcStr, "YA07", "cAut", 1, 128, 0, pag.cAut, "Número da Autorização");
      g.wCampo(tcStr, "CNPJReceb", "CNPJReceb", 14, 14, 0, pag.CNPJReceb, "CNPJ do beneficiário do pagamento");
      g.wCampo(tcStr, "idTermPag", "idTermPag", 1, 40, 0, pag.idTermPag, "Identificador do terminal de pagamento");
      g.wGrupo("/card");
    }
    g.wGrupo("/detPag");
  }
  if (NFe.pag.Count() > 100) g.wAlerta("YA01a", "detPag", "", MsgMaximo(100));
  // vTroco is optional and, when present, comes after all detPag groups.
  if (NFe.vTroco) g.wCampo(tcDe2, "YA09", "vTroco", 1, 15, 1, *NFe.vTroco, "Valor do troco");
  g.wGrupo("/pag");
}

void TNFeW::GerarInfIntermed() {
  TGerador& g = Gerador;
  const TinfIntermed& i = NFe.infIntermed;
  g.wGrupo("infIntermed", "YB01");
  g.wCampo(tcStr, "YB02", "CNPJ", 14, 14, 1, i.CNPJ, "CNPJ do Intermediador da Transação");
  // The intermediary CNPJ is written first and checked afterwards, so an invalid value is output
  // with its alert.
  if (!IsValidCNPJ(i.CNPJ)) g.wAlerta("YB02", "CNPJ", "CNPJ do Intermediador da Transação", kMsgConteudoInvalido);
  g.wCampo(tcStr, "YB03", "idCadIntTran", 2, 60, 1, i.idCadIntTran,
           "Identificador cadastrado no intermediador");
  g.wGrupo("/infIntermed");
}

// ---- Additional data -------------------------------------------------------------

void TNFeW::GerarInfAdic() {
  TGerador& g = Gerador;
  const TInfAdic& inf = NFe.InfAdic;
  g.wGrupo("infAdic", "Z01");
  g.wCampo(tcStr, "Z02", "infAdFisco", 1, 2000, 0, inf.infAdFisco, "Informações adicionais de interesse do Fisco");
  g.wCampo(tcStr, "Z03", "infCpl", 1, 5000, 0, inf.infCpl,
           "Informações complementares de interesse do contribuinte");
  // The observation and process groups come after the two free-text fields, in this order.
  GerarObsCont();
  GerarObsFisco();
  GerarProcRef();
  g.wGrupo("/infAdic");
}

namespace {

// The xCampo attribute of obsCont / obsFisco and its two alerts.
template <class Collection>
void GerarObservacoes(TGerador& g, const Collection& obs, std::string_view grupo, std::string_view idGrupo,
                      std::string_view idCampo, std::string_view idTexto, std::string_view descricao,
                      bool aparaCampo) {
  // More than 10 observations adds an alert, but every item is still written.
  if (obs.Count() > 10) g.wAlerta(idGrupo, grupo, descricao, MsgMaximo(10));
  for (const auto& item : obs) {
    // The trimmed name drives both checks. The attribute uses it only when aparaCampo is set;
    // otherwise the raw name is written. Either way the value is escaped for the attribute.
    const std::string campo = TrimText(item.xCampo);
    std::string tag(grupo);
    tag += " xCampo=\"";
    tag += AtributoXml(aparaCampo ? std::string_view(campo) : std::string_view(item.xCampo));
    tag += '"';
    // The opening tag passed to wGrupo carries the attribute; the closing tag is built from the
    // bare group name.
    g.wGrupo(tag, idGrupo);
    // The length is counted in UTF-8 characters: a 21-character name raises kMsgTamanhoMaior, and
    // a name that is blank after trimming raises kMsgNenhumValor.
    if (TamanhoUtf8(campo) > 20)
      g.wAlerta(idCampo, "xCampo", "Identificação do Campo", kMsgTamanhoMaior);
    else if (campo.empty())
      g.wAlerta(idCampo, "xCampo", "Identificação do Campo", kMsgNenhumValor);
    g.wCampo(tcStr, idTexto, "xTexto", 1, 60, 1, item.xTexto, "Conteúdo do Campo");
    std::string fim("/");
    fim += grupo;
    g.wGrupo(fim);
  }
}

}  // namespace

void TNFeW::GerarObsCont() {
  // Contributor observations keep the xCampo attribute untrimmed.
  GerarObservacoes(Gerador, NFe.InfAdic.obsCont, "obsCont", "Z04", "ZO5", "Z06",
                   "Observações de interesse do contribuite", false);
}

void TNFeW::GerarObsFisco() {
  // Tax-office observations write the trimmed xCampo.
  GerarObservacoes(Gerador, NFe.InfAdic.obsFisco, "obsFisco", "Z07", "ZO8", "Z09", "Observações de interesse do fisco",
                   true);
}

void TNFeW::GerarProcRef() {
  TGerador& g = Gerador;
  for (const TprocRefCollectionItem& proc : NFe.InfAdic.procRef) {
    g.wGrupo("procRef", "Z10");
    g.wCampo(tcStr, "Z11", "nProc", 1, 60, 1, proc.nProc, "Identificador do processo ou ato concessório");
    g.wCampo(tcStr, "Z12", "indProc", 1, 1, 1, EnumToCode(proc.indProc), "Indicador da origem do processo");
    // tpAto exists from 4.00 and is written only when set.
    if (Versao400OuMaior() && proc.tpAto != tacVazio)
      g.wCampo(tcStr, "tpAto", "tpAto", 2, 2, 0, EnumToCode(proc.tpAto), "Tipo do ato concessório");
    g.wGrupo("/procRef");
  }
}

void TNFeW::GerarExporta() {
  TGerador& g = Gerador;
  const TExporta& ex = NFe.exporta;
  constexpr std::string_view descUF = "Sigla da UF onde ocorrerá o embarque dos produtos";
  constexpr std::string_view descLocal = "Local onde ocorrerá o embarque dos produtos";
  // Before 3.10 the group uses UFEmbarq and xLocEmbarq; from 3.10 it uses UFSaidaPais, xLocExporta
  // and xLocDespacho. In both, the group is skipped when the two main fields are blank after
  // trimming, so xLocDespacho alone writes nothing.
  if (!Versao310OuMaior()) {
    if ((TrimText(ex.UFembarq) + TrimText(ex.xLocEmbarq)).empty()) return;
    g.wGrupo("exporta", "ZA01");
    g.wCampo(tcStr, "ZA02", "UFEmbarq", 2, 2, 1, ex.UFembarq, descUF);
    if (!IsValidUFSigla(ex.UFembarq)) g.wAlerta("ZA02", "UFEmbarq", descUF, kMsgConteudoInvalido);
    g.wCampo(tcStr, "ZA03", "xLocEmbarq", 1, 60, 1, ex.xLocEmbarq, descLocal);
  } else {
    if ((TrimText(ex.UFSaidaPais) + TrimText(ex.xLocExporta)).empty()) return;
    g.wGrupo("exporta", "ZA01");
    g.wCampo(tcStr, "ZA02", "UFSaidaPais", 2, 2, 1, ex.UFSaidaPais, descUF);
    if (!IsValidUFSigla(ex.UFSaidaPais)) g.wAlerta("ZA02", "UFSaidaPais", descUF, kMsgConteudoInvalido);
    g.wCampo(tcStr, "ZA03", "xLocExporta", 1, 60, 1, ex.xLocExporta, descLocal);
    g.wCampo(tcStr, "ZA04", "xLocDespacho", 1, 60, 0, ex.xLocDespacho, "Local de Despacho");
  }
  g.wGrupo("/exporta");
}

void TNFeW::GerarCompra() {
  TGerador& g = Gerador;
  const TCompra& c = NFe.compra;
  g.wGrupo("compra", "ZB01");
  g.wCampo(tcStr, "ZB02", "xNEmp", 1, 22, 0, c.xNEmp, "Nota de Empenho");
  g.wCampo(tcStr, "ZB03", "xPed", 1, 60, 0, c.xPed, "Pedido");
  g.wCampo(tcStr, "ZB04", "xCont", 1, 60, 0, c.xCont, "Contrato");
  g.wGrupo("/compra");
}

void TNFeW::GerarCana() {
  TGerador& g = Gerador;
  const TCana& c = NFe.cana;
  g.wGrupo("cana", "ZC01");
  g.wCampo(tcStr, "ZC02", "safra", 4, 9, 0, c.safra, "Identificação da safra");
  g.wCampo(tcStr, "ZC03", "ref", 4, 9, 0, c.ref, "Mês e ano de referência");
  // The alert fires at 32 days or more, which is over the limit of 31.
  if (c.fordia.Count() >= 32)
    g.wAlerta("ZC04", "forDia", "Grupo de Fornecimento diário de cana", MsgMaximo(31));
  for (const TForDiaCollectionItem& dia : c.fordia) {
    // The day goes in the forDia attribute, and each quantity is written with ten decimals.
    g.wGrupo("forDia dia=\"" + std::to_string(dia.dia) + "\"", "ZC04");
    g.wCampo(tcDe10, "ZC06", "qtde", 11, 21, 1, dia.qtde, "Quantidade");
    g.wGrupo("/forDia");
  }
  g.wCampo(tcDe10, "ZC07", "qTotMes", 1, 21, 1, c.qTotMes, "Quantidade Total do Mês");
  g.wCampo(tcDe10, "ZC08", "qTotAnt", 1, 21, 1, c.qTotAnt, "Quantidade Total Anterior");
  g.wCampo(tcDe10, "ZC09", "qTotGer", 1, 21, 1, c.qTotGer, "Quantidade Total Geral");
  // More than 10 deductions adds an alert, and all are still written.
  if (c.deduc.Count() > 10)
    g.wAlerta("ZC10", "deduc", "Grupo de Deduções – Taxas e Contribuições", MsgMaximo(10));
  for (const TDeducCollectionItem& d : c.deduc) {
    g.wGrupo("deduc", "ZC10");
    g.wCampo(tcStr, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da Dedução");
    g.wCampo(tcDe2, "ZC12", "vDed", 1, 15, 1, d.vDed, "Valor da Dedução");
    g.wGrupo("/deduc");
  }
  g.wCampo(tcDe2, "ZC13", "vFor", 1, 15, 1, c.vFor, "Valor dos Fornecimentos");
  g.wCampo(tcDe2, "ZC14", "vTotDed", 1, 15, 1, c.vTotDed, "Valor Total da Dedução");
  g.wCampo(tcDe2, "ZC15", "vLiqFor", 1, 15, 1, c.vLiqFor, "Valor Líquido dos Fornecimentos");
  g.wGrupo("/cana");
}

void TNFeW::GerarInfRespTec() {
  TGerador& g = Gerador;
  const TinfRespTec& r = NFe.infRespTec;
  g.wGrupo("infRespTec", "ZD01");
  g.wCampo(tcStr, "ZD02", "CNPJ", 14, 14, 1, r.CNPJ, "CNPJ da pessoa jurídica responsável pelo sistema");
  if (!IsValidCNPJ(r.CNPJ))
    g.wAlerta("ZD02", "CNPJ", "CNPJ da pessoa jurídica responsável pelo sistema", kMsgConteudoInvalido);
  g.wCampo(tcStr, "ZD04", "xContato", 2, 60, 1, r.xContato, "Nome da pessoa a ser contatada");
  g.wCampo(tcStr, "ZD05", "email", 6, 60, 1, r.email, "E-mail da pessoa jurídica a ser contatada");
  g.wCampo(tcStr, "ZD06", "fone", 6, 14, 1, OnlyDigits(r.fone), kDescFone);
  // idCSRT and hashCSRT are written together, and only when idCSRT is not blank.
  if (!Vazio(r.idCSRT)) {
    g.wCampo(tcStr, "ZD08", "idCSRT", 2, 2, 1, r.idCSRT, "Identificador do CSRT");
    g.wCampo(tcStr, "ZD09", "hashCSRT", 28, 28, 1, r.hashCSRT, "Hash do CSRT");
  }
  g.wGrupo("/infRespTec");
}

void TNFeW::GerarInfSolicNFF() {
  Gerador.wGrupo("infSolicNFF", "infSolicNFF");
  Gerador.wCampo(tcStr, "xSolic", "xSolic", 2, 5000, 1, NFe.infSolicNFF.xSolic, "Solicitação do pedido de emissão da NFF");
  Gerador.wGrupo("/infSolicNFF");
}

void TNFeW::GerarAgropecuario() {
  TGerador& g = Gerador;
  const Tagropecuario& a = NFe.agropecuario;
  g.wGrupo("agropecuario", "agropecuario");
  if (a.defensivo.Count() > 20) g.wAlerta("defensivo", "defensivo", "Defensivo agrícola", MsgMaximo(20));
  for (const TdefensivoCollectionItem& d : a.defensivo) {
    g.wGrupo("defensivo", "defensivo");
    g.wCampo(tcStr, "nReceituario", "nReceituario", 1, 30, 1, d.nReceituario, "Número do receituário agronômico");
    g.wCampo(tcStr, "CPFRespTec", "CPFRespTec", 11, 11, 1, d.CPFRespTec, "CPF do responsável técnico");
    g.wGrupo("/defensivo");
  }
  // Pesticide prescriptions and the transit guide are alternatives: the guide is written only when
  // there is no defensivo and a guide is set.
  if (a.defensivo.Count() == 0 && a.guiaTransito) {
    const TguiaTransito& gt = *a.guiaTransito;
    g.wGrupo("guiaTransito", "guiaTransito");
    g.wCampo(tcStr, "tpGuia", "tpGuia", 1, 1, 1, EnumToCode(gt.tpGuia), "Tipo da guia");
    g.wCampo(tcStr, "UFGuia", "UFGuia", 2, 2, 1, gt.UFGuia, kDescSiglaUF);
    g.wCampo(tcStr, "serieGuia", "serieGuia", 1, 9, 0, gt.serieGuia, "Série da guia");
    g.wCampo(tcStr, "nGuia", "nGuia", 1, 9, 1, gt.nGuia, "Número da guia");
    g.wGrupo("/guiaTransito");
  }
  g.wGrupo("/agropecuario");
}

void TNFeW::GerarInfPAA() {
  TGerador& g = Gerador;
  const TinfPAA& p = NFe.infPAA;
  g.wGrupo("infPAA", "infPAA");
  g.wCampo(tcStr, "CNPJPAA", "CNPJPAA", 14, 14, 1, p.CNPJPAA, "CNPJ do provedor de assinatura e autorização");
  // The signature value and the RSA public key are nested under PAASignature, and RSAKeyValue sits
  // inside it.
  g.wGrupo("PAASignature", "PAASignature");
  g.wCampo(tcStr, "SignatureValue", "SignatureValue", 1, 2000, 1, p.SignatureValue, "Assinatura do PAA");
  g.wGrupo("RSAKeyValue", "RSAKeyValue");
  g.wCampo(tcStr, "Modulus", "Modulus", 1, 2000, 1, p.Modulus, "Módulo da chave pública");
  g.wCampo(tcStr, "Exponent", "Exponent", 1, 20, 1, p.Exponent, "Expoente da chave pública");
  g.wGrupo("/RSAKeyValue");
  g.wGrupo("/PAASignature");
  g.wGrupo("/infPAA");
}

// ---- Closing -----------------------------------------------------------------------

void TNFeW::GerarInfNFeSupl() {
  // The size counts the 12 characters of the CDATA markers; 4.00 allows 60 to 1000 of text.
  const bool v400 = Versao400OuMaior();
  Gerador.wGrupo("infNFeSupl", "ZX01");
  // "<![CDATA[" is 9 characters and "]]>" is 3, which adds 12. From 4.00, 60 to 1000 characters of
  // text become 72 to 1012; earlier layouts check 100 to 600 including the markers.
  Gerador.wCampo(tcStr, "ZX02", "qrCode", v400 ? 72 : 100, v400 ? 1012 : 600, 1,
                 "<![CDATA[" + NFe.infNFeSupl.qrCode + "]]>", "Texto com o QR-Code impresso no DANFE NFC-e.", false);
  // urlChave is written only from 4.00.
  if (v400)
    Gerador.wCampo(tcStr, "ZX03", "urlChave", 21, 85, 1, NFe.infNFeSupl.urlChave,
                   "Texto com a URL de consulta por chave de acesso a ser impressa no DANFE NFC-e");
  Gerador.wGrupo("/infNFeSupl");
}

void TNFeW::GerarSignature() {
  TSignature& sig = NFe.signature;
  // assinada requires all three values and semValores requires none. A partial set satisfies
  // neither, so the two conditional options both skip writing it.
  const bool assinada = !sig.DigestValue.empty() && !sig.SignatureValue.empty() && !sig.X509Certificate.empty();
  const bool semValores = sig.DigestValue.empty() && sig.SignatureValue.empty() && sig.X509Certificate.empty();
  bool escrever = false;
  switch (Opcoes.GerarTagAssinatura) {
    case taSempre: escrever = true; break;
    case taNunca: escrever = false; break;
    case taSomenteSeAssinada: escrever = assinada; break;
    case taSomenteParaNaoAssinada: escrever = semValores; break;
  }
  if (!escrever) return;

  // The signature reference is taken from the infNFe Id just built, and it is stored back into the
  // model's signature.
  sig.URI = KeyCharacters(NFe.infNFe.ID);
  TSignatureXML elemento(sig);
  // The nested generator copies this generator's indentation setting, so the inserted signature
  // matches the rest of the output.
  elemento.Gerador.Opcoes.IdentarXML = Gerador.Opcoes.IdentarXML;
  elemento.GerarXML();
  // The signature text goes in as one block after infNFe and infNFeSupl, before /NFe.
  Gerador.wTexto(elemento.XML());
}

void TNFeW::GerarProtNFe() {
  const TProcNFe& proc = NFe.procNFe;
  std::string dhRecbto = DateTimeToXml(proc.dhRecbto);
  // From 3.10 the receipt date-time carries the offset of the emitting state.
  if (Versao310OuMaior()) dhRecbto += UTCOffset(UFCodeToSigla(NFe.Ide.cUF), proc.dhRecbto, TimeZoneConf);

  // protNFe is appended straight to the output, without TGerador's checks or alerts. It lands
  // after /NFe and before /nfeProc.
  std::string& xml = Gerador.ArquivoFormatoXML;
  xml += "<protNFe versao=\"";
  xml += Versao;
  xml += "\"><infProt>";
  ElementoBruto(xml, "tpAmb", EnumToCode(proc.tpAmb));
  ElementoBruto(xml, "verAplic", proc.verAplic);
  ElementoBruto(xml, "chNFe", proc.chNFe);
  ElementoBruto(xml, "dhRecbto", dhRecbto);
  ElementoBruto(xml, "nProt", proc.nProt);
  ElementoBruto(xml, "digVal", proc.digVal);
  // cStat is an integer in the model and is written as its decimal text.
  ElementoBruto(xml, "cStat", std::to_string(proc.cStat));
  ElementoBruto(xml, "xMotivo", proc.xMotivo);
  xml += "</infProt></protNFe>";
}

}  // namespace orvik
