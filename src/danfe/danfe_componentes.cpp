// The invoice and consumer DANFE components: document selection, settings mapped to
// the renderer options, the PDF file, and its output to the printer or the viewer
// with the PDF standing in when neither is available.
#include "danfe/danfe_componentes.h"

#include <filesystem>
#include <iostream>

#include "danfe/campos_danfe.h"
#include "danfe/carta_correcao.h"
#include "danfe/danfce.h"
#include "danfe/danfe_retrato.h"
#include "danfe/impressao.h"
#include "danfe/modelo_danfe.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"

namespace orvik {

namespace fs = std::filesystem;

namespace {
// True for layout 4.00 or later, judged by the order of the version values.
bool Leiaute400(const TNFe& nfe) {
  bool ok = false;
  return NumberToVersaoDF(nfe.infNFe.Versao(), ok) >= ve400;
}
}  // namespace

// ---- Shared ---------------------------------------------------------------------

std::string TOrvikNFeDANFEPDF::PrepararArquivoPDF(const TNFe& nfe) {
  // The name is PathPDF with a separator, the key and "-nfe.pdf". Documents with the same key
  // therefore write to the same file.
  return PrepararArquivo(NomeArquivoPDFDANFe(PathPDF(), nfe));
}

std::string TOrvikNFeDANFEPDF::PrepararArquivo(const std::string& arquivo) {
  const std::string pasta = PathPDF();
  if (!pasta.empty()) {
    // Failure to create the folder is not reported here; it shows up when the PDF cannot be
    // written.
    std::error_code ec;
    fs::create_directories(pasta, ec);
  }
  // Absolute, so that the notice tells the operator where the file really is.
  std::error_code ec;
  // When the absolute path cannot be found, the name is kept as given. lexically_normal removes
  // "." and ".." parts from the notice.
  const fs::path nome = fs::absolute(arquivo, ec);
  // Stored before rendering, so ArquivoPDF names the intended file even if writing it then fails.
  arquivoPDF_ = ec ? arquivo : nome.lexically_normal().string();
  return arquivoPDF_;
}

void TOrvikNFeDANFEPDF::Saida(const std::string& arquivoPDF) {
  std::string erro;
  const bool feito = MostrarPreview ? AbrirVisualizador(arquivoPDF, erro)
                                    : ImprimirPDF(arquivoPDF, Impressora, NumCopias, erro);
  // When the viewer or printer fails, the PDF stays on disk and the operator is told the reason
  // and the path; no exception is raised.
  if (!feito) Avisar(MensagemDANFESalvo(erro, arquivoPDF));
}

TCasasDANFe TOrvikNFeDANFEPDF::Casas() const {
  TCasasDANFe casas;
  // The mask strings are copied in either mode; the renderers read them only when UsarMascara is
  // set.
  casas.UsarMascara = CasasDecimais.Formato() == tdetMascara;
  casas.qCom = CasasDecimais._qCom();
  casas.vUnCom = CasasDecimais._vUnCom();
  casas.MascaraqCom = CasasDecimais._Mask_qCom();
  casas.MascaravUnCom = CasasDecimais._Mask_vUnCom();
  return casas;
}

void TOrvikNFeDANFEPDF::Avisar(const std::string& texto) {
  // Kept whether or not a handler is set, so UltimoAviso is available afterwards.
  ultimoAviso_ = texto;
  if (OnAviso) {
    OnAviso(texto);
  } else {
    std::cerr << texto << '\n';
  }
}

// ---- Invoice ----------------------------------------------------------------------

TDANFeOpcoes TOrvikNFeDANFEFR::Opcoes() const {
  TDANFeOpcoes op;
  op.Logo = Logo;
  op.Sistema = Sistema;
  op.Usuario = Usuario;
  op.Fax = Fax;
  op.Site = Site;
  op.Email = Email;
  op.ProtocoloNFe = ProtocoloNFe;
  op.Casas = Casas();
  op.ImprimeNomeFantasia = ImprimeNomeFantasia;
  op.UsaCodigoEanImpressao = UsaCodigoEanImpressao;
  op.NFeCancelada = NFeCancelada;
  op.MargemSuperior = MargemSuperior;
  op.MargemInferior = MargemInferior;
  op.MargemEsquerda = MargemEsquerda;
  op.MargemDireita = MargemDireita;
  op.ImprimeDescAcrescItem = ImprimeDescAcrescItem;
  op.ImprimirDescPorc = ImprimirDescPorc;
  op.ImprimirTotalLiquido = ImprimirTotalLiquido;
  op.ImprimirDetalhamentoEspecifico = ImprimirDetalhamentoEspecifico;
  op.ExibeCampoFatura = ExibeCampoFatura;
  // The stub moves to the foot of the sheet only for the footer position; every other position
  // keeps the template's place.
  op.CanhotoRodape = PosCanhoto == prRodape;
  op.ExibirResumoCanhoto = ExibirResumoCanhoto;
  op.ExibirResumoCanhoto_Texto = ExibirResumoCanhoto_Texto;
  op.TamanhoFonteDemaisCampos = TamanhoFonte_DemaisCampos;
  op.FormularioContinuo = FormularioContinuo;
  op.ViaConsumidor = ViaConsumidor;
  op.DescricaoViaEstabelec = DescricaoViaEstabelec;
  op.TributosSeparadamente = TributosSeparadamente;
  op.vTribFed = vTribFed;
  op.vTribEst = vTribEst;
  op.vTribMun = vTribMun;
  op.FonteTributos = FonteTributos;
  return op;
}

template <typename Acao>
void TOrvikNFeDANFEFR::ParaCadaNota(TNFe* NFE, Acao acao) {
  // An engine is needed only when no document is passed.
  if (NFE == nullptr && OrvikNFe() == nullptr) throw EOrvikNFeException("Propriedade OrvikNFe não assinalada.");
  // The template is checked before anything is written.
  const TModeloDANFe modelo = CarregarModeloDANFe(FastFile);
  // Built once and shared by every document of the list.
  const TDANFeOpcoes opcoes = Opcoes();
  auto gerar = [&](const TNFe& nfe) {
    const std::string pdf = PrepararArquivoPDF(nfe);
    GerarPDFDANFe(nfe, opcoes, modelo, pdf);
    acao(pdf);
  };
  if (NFE != nullptr) {
    gerar(*NFE);
    return;
  }
  // Documents are written in list order. An exception stops the rest, and the files already
  // written remain.
  for (TNFe* nfe : NotasDoOrvikNFe()) gerar(*nfe);
}

void TOrvikNFeDANFEFR::ImprimirDANFE(TNFe* NFE) {
  ParaCadaNota(NFE, [this](const std::string& pdf) { Saida(pdf); });
}

void TOrvikNFeDANFEFR::ImprimirDANFEPDF(TNFe* NFE) {
  // The empty action leaves the PDF on disk without printing or previewing it.
  ParaCadaNota(NFE, [](const std::string&) {});
}

std::string TOrvikNFeDANFEFR::GerarCartaCorrecao(const TProcEventoNFeItem& evento, const std::string& nomeEmitente) {
  TCartaCorrecaoOpcoes op;
  op.NomeEmitente = nomeEmitente;
  op.Logo = Logo;
  // The name is the folder, the key, "-110110-", the two-digit sequence and "-cce.pdf". Printing
  // the same event again overwrites the file.
  const std::string pdf = PrepararArquivo(NomeArquivoPDFCartaCorrecao(PathPDF(), evento));
  GerarPDFCartaCorrecao(evento, op, pdf);
  return pdf;
}

void TOrvikNFeDANFEFR::ImprimirCartaCorrecao(const TProcEventoNFeItem& evento, const std::string& nomeEmitente) {
  Saida(GerarCartaCorrecao(evento, nomeEmitente));
}

void TOrvikNFeDANFEFR::ImprimirCartaCorrecaoPDF(const TProcEventoNFeItem& evento,
                                                const std::string& nomeEmitente) {
  GerarCartaCorrecao(evento, nomeEmitente);
}

// ---- Consumer ---------------------------------------------------------------------

std::string TOrvikNFeDANFCeFortes::GerarPDF(TNFe* NFE, bool resumido) {
  // The engine gives the consultation address and the QR code.
  if (OrvikNFe() == nullptr) throw EOrvikNFeException("Componente OrvikNFe não atribuído");
  if (NFE == nullptr) {
    const std::vector<TNFe*> notas = NotasDoOrvikNFe();
    // An empty list returns "" with nothing written, which the Imprimir methods take as nothing to
    // output.
    if (notas.empty()) return "";
    NFE = notas.front();
  }
  const TNFe& nfe = *NFE;

  TDANFCeOpcoes op;
  op.Logo = Logo;
  op.Sistema = Sistema;
  op.Usuario = Usuario;
  op.Site = Site;
  op.Email = Email;
  op.ProtocoloNFe = ProtocoloNFe;
  op.Casas = Casas();
  op.ImprimeEmUmaLinha = ImprimeEmUmaLinha;
  // The summary form hides the items whatever the ImprimirItens setting.
  op.ImprimirItens = ImprimirItens && !resumido;
  op.ImprimeNomeFantasia = ImprimeNomeFantasia;
  op.UsaCodigoEanImpressao = UsaCodigoEanImpressao;
  op.NFeCancelada = NFeCancelada;
  op.ImprimeDescAcrescItem = ImprimeDescAcrescItem;
  op.ImprimirDescPorc = ImprimirDescPorc;
  op.ImprimirTotalLiquido = ImprimirTotalLiquido;
  op.ViaConsumidor = ViaConsumidor;
  op.TributosSeparadamente = TributosSeparadamente;
  op.vTroco = vTroco;
  op.vTribFed = vTribFed;
  op.vTribEst = vTribEst;
  op.vTribMun = vTribMun;
  op.FonteTributos = FonteTributos;
  op.MargemSuperior = MargemSuperior;
  op.MargemInferior = MargemInferior;
  op.MargemEsquerda = MargemEsquerda;
  op.MargemDireita = MargemDireita;
  // The engine computes QR text only when the document carries none; the renderer prefers the
  // document's own text in any case.
  if (TrimText(nfe.infNFeSupl.qrCode).empty()) op.QRCode = URLQRCode(nfe);

  const std::string pdf = PrepararArquivoPDF(nfe);
  GerarPDFDANFCe(nfe, op, URLConsultaNFCe(nfe), pdf);
  return pdf;
}

void TOrvikNFeDANFCeFortes::ImprimirDANFE(TNFe* NFE) {
  const std::string pdf = GerarPDF(NFE, false);
  if (!pdf.empty()) Saida(pdf);
}

void TOrvikNFeDANFCeFortes::ImprimirDANFEResumido(TNFe* NFE) {
  const std::string pdf = GerarPDF(NFE, true);
  if (!pdf.empty()) Saida(pdf);
}

void TOrvikNFeDANFCeFortes::ImprimirDANFEPDF(TNFe* NFE) { GerarPDF(NFE, false); }

void TOrvikNFeDANFCeFortes::ImprimirDANFEResumidoPDF(TNFe* NFE) { GerarPDF(NFE, true); }

// Engine access: the document list, the NFC-e consultation address and QR code.
std::vector<TNFe*> TOrvikNFeDANFEPDF::NotasDoOrvikNFe() const {
  std::vector<TNFe*> notas;
  // Pointers into the engine's list; they stay valid only while that list is not changed.
  for (NotaFiscal& nota : OrvikNFe()->NotasFiscais()) notas.push_back(&nota.NFe());
  return notas;
}

std::string TOrvikNFeDANFEPDF::URLConsultaNFCe(const TNFe& nfe) const {
  // From layout 4.00 the document names its page (urlChave); the table of 4.00 when it does not.
  if (Leiaute400(nfe)) {
    const std::string urlChave = TrimText(nfe.infNFeSupl.urlChave);
    // A blank urlChave falls back to the engine's address for the state and environment.
    return urlChave.empty() ? OrvikNFe()->GetURLChave(nfe.Ide.cUF, nfe.Ide.tpAmb) : urlChave;
  }
  // Documents before 4.00 use the engine's NFC-e consultation address.
  return OrvikNFe()->GetURLConsultaNFCe(nfe.Ide.cUF, nfe.Ide.tpAmb);
}

std::string TOrvikNFeDANFEPDF::URLQRCode(const TNFe& nfe) const {
  // From 4.00 the engine builds the QR text from the document itself. Earlier layouts pass the
  // key, the consumer, the date, the totals and the signature's digest.
  if (Leiaute400(nfe)) return OrvikNFe()->GetURLQRCode(nfe);
  const TDest& dest = nfe.Dest;
  const TICMSTot& tot = nfe.Total.ICMSTot;
  return OrvikNFe()->GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, ChaveDocumento(nfe),
                                  TrimText(dest.idEstrangeiro.empty() ? dest.CNPJCPF : dest.idEstrangeiro),
                                  nfe.Ide.dEmi, tot.vNF, tot.vICMS, nfe.signature.DigestValue);
}

}  // namespace orvik
