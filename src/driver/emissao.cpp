// The emission run of one sale and its database statements. Used by the start-up.
#include "driver/emissao.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include "driver/configuracao.h"
#include "driver/dm_orvik.h"
#include "driver/fb_client.h"
#include "driver/mensagens.h"
#include "driver/montar_nfe.h"
#include "engine/notas_fiscais.h"
#include "webservices/nfe_webservices.h"
#include "webservices/retornos.h"

namespace orvik {

int ArgumentoInteiro(const std::string& texto) {
  std::size_t i = 0;
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) ++i;
  bool valido = i < texto.size();
  long long valor = 0;
  for (std::size_t j = i; j < texto.size() && valido; ++j) {
    if (!std::isdigit(static_cast<unsigned char>(texto[j]))) valido = false;
    else valor = valor * 10 + (texto[j] - '0');
    if (valor > 2147483648LL) valido = false;
  }
  if (valido && texto[0] != '-' && valor > 2147483647LL) valido = false;
  if (!valido) throw EArgumentoInvalido("'" + texto + "' is not a valid integer value");
  return static_cast<int>(texto[0] == '-' ? -valor : valor);
}

std::string NumeroLote(DateTime momento) {
  const DateTimeParts p = momento.Decode();
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d%02d%02d%02d", p.year % 100, p.month, p.hour, p.second);
  return texto;
}

void GravarXMLBanco(TFbConnection& conexao, const std::string& chave, const std::string& xml,
                    const std::string& usuario) {
  TFbQuery q(conexao);
  q.SetSQL({"execute procedure nfe_xml_iu(:Chave,", "                             :Data,",
            "                             :Usuario,", "                             :Arquivo)"});
  q.ParamByName("Chave").AsString(chave);
  q.ParamByName("Data").AsDate(DateTime::Now());
  q.ParamByName("Usuario").AsString(usuario);
  q.ParamByName("Arquivo").AsString(xml);
  q.ExecSQL();
}

void AtualizarMovimento(TFbConnection& conexao, const std::string& chave, const std::string& status,
                        const std::string& protocolo, const std::string& recibo, int idCupom,
                        int tipoEmissao, const std::string& lote) {
  TFbQuery q(conexao);
  q.SetSQL({"update movimento p set", "p.chave = :pChave,", "p.status_nfe = :pStatus,",
            "p.protocolo_nfe = :pProtocolo,", "p.recibo_nfe = :pRecibo,",
            "p.nfe_tipoemiss = :pTipoEmiss,", "p.num_lote = :pnumlote,", "p.danfe_data = :pData",
            "where p.id_cupom = :pIDPed"});
  q.ParamByName("pChave").AsString(chave);
  q.ParamByName("pStatus").AsString(status);
  q.ParamByName("pProtocolo").AsString(protocolo);
  q.ParamByName("pRecibo").AsString(recibo);
  q.ParamByName("pTipoEmiss").AsInteger(tipoEmissao);
  q.ParamByName("pnumlote").AsString(lote);
  q.ParamByName("pData").AsDate(DateTime::Now());
  q.ParamByName("pIDPed").AsInteger(idCupom);
  q.ExecSQL();
}

namespace {

enum class TEtapa { Assinatura, Banco, Validacao, Envio, Gravacao, Impressao };

// An error while sending: the authority answered with a refusal, or no usable answer came.
TCodigoSaida ClassificarFalhaEnvio(TOrvikNFe& nfe) {
  TWebServices& ws = nfe.WebServices();
  if (ws.Retorno().NFeRetorno().ProtNFe.Count() > 0) return csRejeicao;
  const int cStatLote = ws.Enviar().cStat();
  if (cStatLote != 0 && cStatLote != 103 && cStatLote != 104 && cStatLote != 105) return csRejeicao;
  const int cStatRecibo = ws.Retorno().NFeRetorno().cStat;
  if (cStatRecibo != 0 && cStatRecibo != 104 && cStatRecibo != 105) return csRejeicao;
  return csComunicacao;
}

bool UsoDenegado(int cStat) { return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303; }

}  // namespace

TCodigoSaida ProcessarVenda(TDmOrvik& dm, TFbConnection& conexao, const TDadosEmpresa& empresa,
                            const TConfigNFe& config, int modeloDocumento,
                            const std::string& idVendaTexto) {
  const int idVenda = ArgumentoInteiro(idVendaTexto);
  TOrvikNFe& nfe = dm.OrvikNFe1();

  if (!MontarNFe(nfe, conexao, idVenda, modeloDocumento == 1, empresa, config))
    return csDocumento;

  TEtapa etapa = TEtapa::Assinatura;
  TCodigoSaida resultado = csSucesso;
  try {
    TNotasFiscais& notas = nfe.NotasFiscais();
    notas.Assinar();
    notas.Items(0).GravarXML();
    etapa = TEtapa::Banco;
    GravarXMLBanco(conexao, notas.Items(0).NFe().infNFe.ID, notas.Items(0).XMLOriginal(),
                   config.UsuarioXML);
    etapa = TEtapa::Validacao;
    notas.Validar();

    const std::string lote = NumeroLote(DateTime::Now());
    etapa = TEtapa::Envio;
    // Printing waits until the result is in movimento: an authorised document
    // must be recorded with the sale even when its DANFE cannot be produced.
    nfe.Enviar(lote, false, false);

    const TRetConsReciNFe& retorno = nfe.WebServices().Retorno().NFeRetorno();
    std::string chave, protocolo;
    int cStatProtocolo = 0;
    if (retorno.ProtNFe.Count() > 0) {
      chave = retorno.ProtNFe.Items(0).chNFe;
      protocolo = retorno.ProtNFe.Items(0).nProt;
      cStatProtocolo = retorno.ProtNFe.Items(0).cStat;
    }
    etapa = TEtapa::Gravacao;
    if (!chave.empty())
      AtualizarMovimento(conexao, chave, std::to_string(retorno.cStat), protocolo, retorno.nRec, idVenda,
                         config.FormaEmissao, lote);
    if (UsoDenegado(cStatProtocolo)) resultado = csDenegado;

    etapa = TEtapa::Impressao;
    if (nfe.DANFE() != nullptr) {
      for (NotaFiscal& nota : notas) {
        if (!nota.Confirmada()) continue;
        // The DANFE shows the document as authorised (its nfeProc), not the
        // model the sale was mapped into: same texts as any later reprint.
        nota.LerXML(nota.XMLOriginal());
        nota.Imprimir();
      }
    }
  } catch (const std::exception& e) {
    MensagemInformacao(e.what());
    switch (etapa) {
      case TEtapa::Assinatura:
      case TEtapa::Validacao: return csDocumento;
      case TEtapa::Banco: return csConfiguracao;
      case TEtapa::Envio: return ClassificarFalhaEnvio(nfe);
      case TEtapa::Gravacao: return csGravacao;
      case TEtapa::Impressao: return csImpressao;
    }
  }
  return resultado;
}

}  // namespace orvik
