// TGerador: the field writer that builds one XML text field by field, checks each
// value against its layout rule and collects alert lines. Used by the NF-e writer,
// the signature element and the request writers of the web services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/currency.h"
#include "model/datetime.h"

namespace orvik {

// Field formats, in ordinal order (shared with the reader TLeitor).
enum TTipoCampo {
  tcStr, tcInt, tcDat, tcDatHor, tcEsp, tcDe2, tcDe3, tcDe4, tcDe10, tcHor, tcDe6,
  tcDatCFe, tcHorCFe, tcDatVcto
};

// When the NF-e writer emits the signature element.
enum TTagAssinatura { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };

// Messages raised by the field writer itself.
inline constexpr std::string_view kMsgNenhumValor = "Nenhum valor informado";
inline constexpr std::string_view kMsgTamanhoMenor = "Tamanho menor que o mínimo permitido";
inline constexpr std::string_view kMsgTamanhoMaior = "Tamanho maior que o máximo permitido";
inline constexpr std::string_view kMsgConteudoInvalido = "Conteúdo inválido";
inline constexpr std::string_view kMsgCNPJAlfanumerico = "CNPJ com letras só é aceito a partir do leiaute 4.00";
inline constexpr std::string_view kFormatoAlertaPadrao =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

struct TGeradorOpcoes {
  char DecimalChar = '.';
  bool SomenteValidar = false;  // alerts only: no field is written (groups are)
  bool IdentarXML = false;      // one element per line, indented, CR LF after each
  bool RetirarEspacos = true;   // collapse runs of blanks in text values
  bool RetirarAcentos = true;   // remove accents from text values
  int NivelIdentacao = 0;       // current depth, kept by wGrupo
  int TamanhoIdentacao = 3;     // blanks per level
  bool SuprimirDecimais = false;
  bool TagVaziaNoFormatoResumido = true;  // "<tag/>" rather than "<tag></tag>"
  std::string FormatoAlerta{kFormatoAlertaPadrao};
};

// The value of a field: integer, text, date-time, Currency or floating point.
// Text is only viewed: it must outlive the wCampo call.
struct TValorCampo {
  enum TTipo { vtInteiro, vtTexto, vtDataHora, vtMoeda, vtReal };
  TTipo Tipo = vtTexto;
  std::int64_t Inteiro = 0;
  double Real = 0.0;  // also the days of a DateTime
  Currency Moeda;
  std::string_view Texto;

  TValorCampo(std::string_view v) : Tipo(vtTexto), Texto(v) {}
  TValorCampo(const char* v) : Tipo(vtTexto), Texto(v ? v : "") {}
  TValorCampo(const std::string& v) : Tipo(vtTexto), Texto(v) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  TValorCampo(T v) : Tipo(vtInteiro), Inteiro(static_cast<std::int64_t>(v)) {}
  TValorCampo(Currency v) : Tipo(vtMoeda), Moeda(v) {}
  TValorCampo(double v) : Tipo(vtReal), Real(v) {}
  TValorCampo(DateTime v) : Tipo(vtDataHora), Real(v.Value()) {}

  // Plain text form used in alerts: the text itself, decimal numbers with "."
  // and no trailing zeros, a date-time as "DD/MM/YYYY hh:nn:ss".
  std::string TextoSimples() const;
};

class TGerador {
 public:
  TGerador() = default;

  // The document built so far (UTF-8). The owner clears it before each document.
  std::string ArquivoFormatoXML;
  // Alerts raised so far; never cleared by the writer, they accumulate.
  std::vector<std::string> ListaDeAlertas;
  // Open groups, each as "<" + tag + ">", for %TAGNIVEL%.
  std::string TagNivel;
  // Identifier of the group opened last, upper-cased.
  std::string IDNivel;
  TGeradorOpcoes Opcoes;
  // "|entry|entry|": groups whose tag begins with an entry are left out of TagNivel.
  std::string IgnorarTagNivel;
  // "|entry|entry|": groups whose tag begins with an entry are one level less deep.
  std::string IgnorarTagIdentacao;

  // Opens a group ("det nItem=\"1\"", attributes written unchanged) or closes
  // one ("/det").
  void wGrupo(std::string_view TAG, std::string_view ID = {}, bool Identar = true);

  // Checks and writes one element. ocorrencias: 1 required, 0 optional.
  void wCampo(TTipoCampo Tipo, std::string_view ID, std::string_view TAG, int min, int max,
              int ocorrencias, const TValorCampo& valor, std::string_view Descricao = {},
              bool ParseTextoXML = true, std::string_view Atributo = {});

  // Whether a CNPJ may carry letters (layout 4.00 on); the document's writer sets it.
  bool CNPJAlfanumerico = false;

  // Writes a "CNPJ" (ID1) or "CPF" (ID2) element chosen by the number of digits;
  // a text with letters is a CNPJ, refused unless CNPJAlfanumerico.
  void wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF,
                     bool obrigatorio = true, bool PreencheZeros = true);

  // Formats FormatoAlerta and stores it; nothing when Alerta is blank.
  void wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao,
               std::string_view Alerta);

  // Appends text unchanged.
  void wTexto(std::string_view Texto) { ArquivoFormatoXML.append(Texto); }

  // The alert lines joined with CR LF (no line break after the last).
  std::string AlertasTexto() const;

 private:
  // wCampo's steps after formatting: the alerts of one rendered field, then its element.
  void VerificarCampo(TTipoCampo Tipo, std::string_view ID, std::string_view TAG, std::string_view Descricao,
                      int efMin, int efMax, int ocorrencias, std::string_view conteudo, bool vazio,
                      const TValorCampo& valor);
  void EmitirCampo(std::string_view TAG, std::string_view Atributo, std::string_view conteudo, bool vazio,
                   bool ParseTextoXML);
  void Indentar();
  void FimDeLinha();
};

// True when "|" + entry occurs in "|" + tag for a non-empty entry of the
// "|entry|entry|" list.
bool TagIniciaCom(std::string_view lista, std::string_view tag);

}  // namespace orvik
