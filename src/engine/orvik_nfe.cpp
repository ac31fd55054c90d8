// TOrvikNFe: construction with the NF-e configuration, the DANFE link, Enviar,
// the schema file of a layout, the NFC-e QR code (versions 1 to 3) and the contingency key.
#include "engine/orvik_nfe.h"

#include <openssl/evp.h>

#include <utility>

#include "engine/danfe_class.h"
#include "engine/notas_fiscais.h"
#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "webservices/nfe_webservices.h"
#include "webservices/servicos.h"
#include "xml/nfe_writer.h"

namespace orvik {

namespace {

// SHA-1 of the text through OpenSSL's EVP_Digest, turned into text by BytesToHex over the returned
// digest length; a failing digest raises EOrvikNFeException instead of yielding a partial hash.
std::string Sha1HexUpper(const std::string& dados) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_Digest(dados.data(), dados.size(), digest, &tamanho, EVP_sha1(), nullptr) != 1)
    throw EOrvikNFeException("Falha ao calcular o SHA-1 do QR-Code");
  return BytesToHex(std::string(reinterpret_cast<const char*>(digest), tamanho));
}

// Access key of a document: infNFe's Id without "NFe", else the protocol's key.
std::string ChaveDaNota(const TNFe& nfe) {
  // Example: Id "NFe" followed by 44 digits becomes those 44 digits after the prefix is erased;
  // any other length falls back to the protocol's chNFe, whose length is not checked.
  std::string chave = TrimText(nfe.infNFe.ID);
  if (chave.starts_with("NFe")) chave.erase(0, 3);
  if (chave.size() != 44) chave = TrimText(nfe.procNFe.chNFe);
  return chave;
}

// Buyer of the offline QR code version 3: tp_idDest (1 CNPJ, 2 CPF, 3 foreign, empty when not
// identified) and cDest (empty for a foreigner).
std::pair<std::string, std::string> DestinatarioQRCode(const TDest& dest) {
  // Only the length of the trimmed document decides: 14 characters count as CNPJ, 11 as CPF,
  // whatever they contain.
  const std::string doc = TrimText(dest.CNPJCPF);
  if (doc.size() == 14) return {"1", doc};
  if (doc.size() == 11) return {"2", doc};
  const int cPais = dest.EnderDest.cPais;
  // A buyer without CNPJ/CPF is foreign when idEstrangeiro is filled or the country code is
  // neither 0 nor 1058; otherwise both parts stay empty.
  if (!TrimText(dest.idEstrangeiro).empty() || (cPais != 0 && cPais != 1058)) return {"3", ""};
  return {"", ""};
}

// Integer value of a text of digits (optionally surrounded by blanks); 0 otherwise.
std::int64_t ValorInteiro(const std::string& texto) {
  const std::string t = TrimText(texto);
  // The 18-character limit keeps std::stoll from overflowing: every 18-digit number fits in int64,
  // but some 19-digit ones do not. Example: " 000123 " gives 123, "12a" gives 0.
  if (!IsNumber(t) || t.size() > 18) return 0;
  return std::stoll(t);
}

}  // namespace

// Initialisation runs in this constructor rather than the base's, where virtual calls already
// dispatch to TOrvikNFe.
TOrvikNFe::TOrvikNFe(TPersistent* AOwner) : TOrvikDFe(AOwner, AdiarInicializacao{}) {
  Inicializar();
  // The list must exist before the web services, which take a reference to it; TNotasFiscais in
  // turn requires this engine as its owner.
  notasFiscais_ = std::make_unique<TNotasFiscais>(this);
  webServices_ = std::make_unique<TWebServices>(*this, *notasFiscais_);
}

TOrvikNFe::~TOrvikNFe() {
  // Only a DANFE still pointing at this engine is unlinked, so it keeps no dangling pointer to a
  // destroyed engine.
  if (danfe_ != nullptr && danfe_->orvikNFe_ == this) danfe_->orvikNFe_ = nullptr;
}

std::unique_ptr<TConfiguracoes> TOrvikNFe::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoesNFe>(this);
}

void TOrvikNFe::AplicarValoresDeProjeto() {
  TConfiguracoesNFe& conf = Configuracoes();
  conf.Geral().SetSSLLib(libCapicomDelphiSoap);
  conf.Geral().SetFormaEmissao(teContingencia);
  conf.Geral().SetFormatoAlerta(std::string(kFormatoAlertaPadrao));
  conf.Geral().SetValidarDigest(false);
  conf.Geral().SetIncluirQRCodeXMLNFCe(false);
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAguardarConsultaRet(15000);
  conf.WebServices().SetAjustaAguardaConsultaRet(true);
  conf.WebServices().SetQuebradeLinha("|");
  // Date-times carry the issuing state's offset, not the machine's: a till set
  // to another zone still writes the state's local time.
  conf.WebServices().TimeZoneConf().SetModoDeteccao(tzTabela);
}

std::unique_ptr<TOrvikNFe> CriarOrvikNFe1(TPersistent* AOwner) {
  auto engine = std::make_unique<TOrvikNFe>(AOwner);
  engine->AplicarValoresDeProjeto();
  return engine;
}

// Reassigning the same DANFE returns early, keeping the link untouched.
void TOrvikNFe::SetDANFE(TOrvikNFeDANFEClass* value) {
  if (value == danfe_) return;
  if (danfe_ != nullptr && danfe_->orvikNFe_ == this) danfe_->orvikNFe_ = nullptr;
  danfe_ = value;
  if (value == nullptr) return;
  TOrvikNFe* anterior = value->orvikNFe_;
  // A DANFE taken from another engine that still refers to it is removed there, so one DANFE is
  // linked to one engine at a time. Example: engine A holds D; B.SetDANFE(D) leaves A.DANFE() null
  // and D pointing at B.
  if (anterior != nullptr && anterior != this && anterior->danfe_ == value) anterior->danfe_ = nullptr;
  value->orvikNFe_ = this;
}

std::string TOrvikNFe::GetAbout() const { return "OrvikNFe"; }

std::string TOrvikNFe::GetNomeModeloDFe() {
  return Configuracoes().Geral().ModeloDF() == moNFCe ? "NFCe" : "NFe";
}

std::string TOrvikNFe::GetNameSpaceURI() { return std::string(kNFeNamespace); }

std::string TOrvikNFe::NomeServicoToNomeSchema(const std::string& NomeServico) {
  return NomeServicoToNomeSchemaNFe(NomeServico);
}

// ---- Sending ------------------------------------------------------------------

bool TOrvikNFe::Enviar(const std::string& ALote, bool Imprimir, bool Sincrono) {
  TNotasFiscais& notas = NotasFiscais();
  // The lot must hold 1 to kMaxNFeLote documents; outside that range GerarException is called
  // before anything is signed or sent.
  if (notas.Count() <= 0) {
    GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
    return false;
  }
  if (notas.Count() > kMaxNFeLote) {
    GerarException(
        "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
        std::to_string(notas.Count()));
    return false;
  }

  // Signing comes first because each entry validates the NFe element of its signed XML; an error
  // raised by either step stops the lot before the send.
  notas.Assinar();
  notas.Validar();

  const bool resultado = WebServices().Envia(ALote, Sincrono);

  // Printing follows the send whatever its result, and only for entries whose attached protocol
  // marks them confirmed.
  if (danfe_ != nullptr && Imprimir) {
    for (NotaFiscal& nota : notas) {
      if (nota.Confirmada()) nota.Imprimir();
    }
  }
  return resultado;
}

bool TOrvikNFe::Enviar(int ALote, bool Imprimir, bool Sincrono) {
  return Enviar(std::to_string(ALote), Imprimir, Sincrono);
}

bool TOrvikNFe::Consultar(const std::string& AChave) {
  TNFeConsulta& consulta = WebServices().Consulta();
  consulta.SetNFeChave(AChave);
  return consulta.Executar();
}

// ---- Lookups ------------------------------------------------------------------

std::string TOrvikNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
  const std::string schema = NomeServicoToNomeSchema(LayOutToServiceName(ALayOut));
  // A layout whose service maps to no schema name yields "" without searching for a file.
  if (schema.empty()) return "";
  double versao = VersaoServico;
  return AchaArquivoSchema(schema, versao);
}

std::string TOrvikNFe::GetURLConsultaNFCe(int CUF, TTipoAmbiente TipoAmbiente) {
  return LerURLDeParams("NFCe", UFCodeToSigla(CUF), TipoAmbiente, "URL-ConsultaNFCe", 0);
}

std::string TOrvikNFe::GetURLQRCode(int CUF, TTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                                    const std::string& Destinatario, DateTime DataHoraEmissao,
                                    Currency ValorTotalNF, Currency ValorTotalICMS,
                                    const std::string& DigestValue) {
  const std::string uf = UFCodeToSigla(CUF);
  const std::string base = LerURLDeParams("NFCe", uf, TipoAmbiente, "URL-QRCode", 0);
  const std::string chave = KeyCharacters(AChaveNFe);
  const std::string destinatario = TrimText(Destinatario);

  std::string dhEmi = BytesToHex(DateTimeToXml(DataHoraEmissao) +
                                 UTCOffset(uf, DataHoraEmissao, Configuracoes().WebServices().TimeZoneConf()));
  std::string digVal = BytesToHex(DigestValue);
  // For state codes 35, 41 and 50 both hex texts are lowercased; other states keep BytesToHex's
  // output as it is.
  if (CUF == 35 || CUF == 41 || CUF == 50) {
    dhEmi = AsciiLower(dhEmi);
    digVal = AsciiLower(digVal);
  }

  const TGeralConfNFe& geral = Configuracoes().Geral();
  // IdCSC becomes an integer (0 when not pure digits or over 18 characters) and is formatted by
  // ZeroPadRight to width 6.
  const std::string idToken = ZeroPadRight(ValorInteiro(geral.IdCSC()), 6);
  // The token is the secret shared with the authority: a hash made with any
  // other text would be rejected, so a missing one is an error.
  const std::string token = geral.CSC();
  if (token.empty()) {
    GerarException("CSC não informado. Impossível gerar o QR-Code da NFC-e");
    return "";
  }

  // The order of the parameters matters, since the hash covers this exact text; cDest appears only
  // for an identified buyer.
  std::string params = "chNFe=" + chave + "&nVersao=100&tpAmb=" + EnumToCode(TipoAmbiente);
  if (!destinatario.empty()) params += "&cDest=" + destinatario;
  params += "&dhEmi=" + dhEmi + "&vNF=" + FloatToXmlText(ValorTotalNF, '.', "0.00") +
            "&vICMS=" + FloatToXmlText(ValorTotalICMS, '.', "0.00") + "&digVal=" + digVal +
            "&cIdToken=" + idToken;

  // The hash covers the parameters with the token appended directly; the token itself never enters
  // the URL.
  const std::string hash = Sha1HexUpper(params + token);
  // The parameters join the base with '&' when it already has a query, else with '?'.
  return base + (base.find('?') == std::string::npos ? "?" : "&") + params + "&cHashQRCode=" + hash;
}

namespace {
// An NFC-e page of layout 4.00 (key of the state's NFCe4_ section); raises when the table has none.
std::string PaginaNFCe400(TOrvikNFe& engine, int CUF, TTipoAmbiente TipoAmbiente, const std::string& chave,
                          const std::string& descricao) {
  const std::string prefixo = ModeloDFePrefixo(moNFCe, ve400);
  const std::string uf = UFCodeToSigla(CUF);
  const std::string url = engine.LerURLDeParams(prefixo, uf, TipoAmbiente, chave, 0);
  // The message names the missing key, the state's section and the endpoint resource; the address
  // is returned as read.
  if (url.empty())
    engine.GerarException("Endereço " + descricao + " da NFC-e (" + chave + ") não encontrado na seção \"" +
                          NomeSessaoServicos(prefixo, uf, TipoAmbiente) + "\" do arquivo \"" +
                          engine.Configuracoes().WebServices().ResourceName() + "\"");
  return url;
}
}  // namespace

std::string TOrvikNFe::GetURLQRCodeBase(int CUF, TTipoAmbiente TipoAmbiente) {
  return PaginaNFCe400(*this, CUF, TipoAmbiente, "URL-QRCode", "do QR-Code");
}

std::string TOrvikNFe::GetURLChave(int CUF, TTipoAmbiente TipoAmbiente) {
  return PaginaNFCe400(*this, CUF, TipoAmbiente, "URL-ConsultaNFCe", "de consulta");
}

std::string TOrvikNFe::ParametrosQRCode(const TNFe& nfe, int Versao) {
  if (Versao != 2 && Versao != 3)
    throw EOrvikNFeException("Versão do QR-Code da NFC-e inválida: " + std::to_string(Versao) + " (use 2 ou 3)");
  // Shapes: online v2 is key|2|tpAmb|idCSC|hash; offline v2 inserts day|vNF|digest before idCSC;
  // online v3 is just key|3|tpAmb; offline v3 is key|3|tpAmb|day|vNF|buyer type|buyer doc|RSA
  // signature.
  const bool offline = nfe.Ide.tpEmis == teOffLine;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "|" + string.
  std::string p = ChaveDaNota(nfe);
  p.append("|").append(std::to_string(Versao)).append("|").append(EnumToCode(nfe.Ide.tpAmb));
  if (offline) {
    // The offline forms carry the two-digit day of emission and the total with a dot and two
    // decimals.
    p.append("|").append(ZeroPadRight(nfe.Ide.dEmi.Day(), 2));
    p.append("|").append(FloatToXmlText(nfe.Total.ICMSTot.vNF, '.', "0.00"));
  }

  if (Versao == 3) {
    if (!offline) return p;
    const auto [tipo, doc] = DestinatarioQRCode(nfe.Dest);
    p.append("|").append(tipo).append("|").append(doc);
    const std::string assinatura = SSL().AssinarTextoRSASHA1(p);
    return p.append("|").append(assinatura);
  }

  const TGeralConfNFe& geral = Configuracoes().Geral();
  if (offline) p.append("|").append(AsciiLower(BytesToHex(nfe.signature.DigestValue)));
  // Unlike the version-100 text, the token id here is not padded: IdCSC "000001" becomes "1".
  p.append("|").append(std::to_string(ValorInteiro(geral.IdCSC())));
  const std::string token = geral.CSC();
  if (token.empty()) {
    GerarException("CSC não informado. Impossível gerar o QR-Code da NFC-e");
    return "";
  }
  const std::string hash = Sha1HexUpper(p + token);
  return p.append("|").append(hash);
}

std::string TOrvikNFe::GetURLQRCode(const TNFe& nfe) {
  bool ok = false;
  // Layouts before 4.00 use the version-100 text; for the buyer, idEstrangeiro wins over CNPJCPF
  // when filled.
  if (NumberToVersaoDF(nfe.infNFe.Versao(), ok) < ve400) {
    const TDest& dest = nfe.Dest;
    const TICMSTot& tot = nfe.Total.ICMSTot;
    return GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, KeyCharacters(nfe.infNFe.ID),
                        TrimText(dest.idEstrangeiro.empty() ? dest.CNPJCPF : dest.idEstrangeiro), nfe.Ide.dEmi,
                        tot.vNF, tot.vICMS, nfe.signature.DigestValue);
  }
  const std::string base = GetURLQRCodeBase(nfe.Ide.cUF, nfe.Ide.tpAmb);
  const std::string parametros = ParametrosQRCode(nfe, Configuracoes().Geral().VersaoQRCode());
  // An empty parameter text, as left by a missing CSC, gives an empty address rather than a bare
  // base.
  if (parametros.empty()) return "";
  return base + (base.find('?') == std::string::npos ? "?p=" : "&p=") + parametros;
}

std::string TOrvikNFe::GerarChaveContingencia(const TNFe& FNFe) {
  // The key is 2 place digits, 1 emission form digit, 14 document digits, 14 digits of cents, an
  // ICMS flag, an ST flag, 2 day digits and a check digit, 36 in all.
  const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
  std::string chave;

  if (exterior) {
    chave = "99";
  } else {
    // Place digits come from the first two digits of the seven-digit municipality: the buyer's for
    // outgoing documents, the issuer's otherwise; a buyer abroad gives "99".
    const int cMun = FNFe.Ide.tpNF == tnSaida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
    chave = ZeroPaddedInt(cMun, 7).substr(0, 2);
  }

  switch (FNFe.Ide.tpEmis) {
    case teContingencia:
    case teFSDA:
    case teSVCAN:
    case teSVCRS:
      chave += EnumToCode(FNFe.Ide.tpEmis);
      break;
    default:
      chave += "0";
      break;
  }

  // The buyer's document is passed through PadLeftCut to 14 characters with '0'; abroad it is
  // fourteen zeros.
  chave += exterior ? std::string(14, '0') : PadLeftCut(CNPJCharacters(FNFe.Dest.CNPJCPF), 14, '0');

  // Total in cents, halves to even.
  const TICMSTot& tot = FNFe.Total.ICMSTot;
  // Raw is read in ten-thousandths and its sign dropped. Example: 12.3450 gives 1234 cents with
  // remainder 50, which stays 1234 as 1234 is even; 12.3550 rounds up to 1236.
  const std::int64_t raw = tot.vNF.Raw() < 0 ? -tot.vNF.Raw() : tot.vNF.Raw();
  std::int64_t centavos = raw / 100;
  const std::int64_t resto = raw % 100;
  if (resto > 50 || (resto == 50 && centavos % 2 != 0)) ++centavos;
  chave += ZeroPadRight(centavos, 14);

  // Each flag is 1 when the tax total is non-zero and 2 when it is zero.
  chave += tot.vICMS.IsZero() ? "2" : "1";
  chave += tot.vST.IsZero() ? "2" : "1";
  chave += ZeroPadRight(FNFe.Ide.dEmi.Day(), 2);

  // Each character weighs its ASCII code - 48, so the letters of an alphanumeric CNPJ count too.
  static constexpr int kPesos[] = {4, 3, 2, 9, 8, 7, 6, 5};
  int soma = 0;
  // Weights repeat 4,3,2,9,8,7,6,5 from the left; a remainder of 0 or 1 gives check digit 0, else
  // 11 minus it. Example: sum 105 leaves 6, so the digit is 5.
  for (std::size_t i = 0; i < chave.size(); ++i) soma += (chave[i] - '0') * kPesos[i % 8];
  const int resto11 = soma % 11;
  chave += std::to_string(resto11 <= 1 ? 0 : 11 - resto11);
  return chave;
}

}  // namespace orvik
