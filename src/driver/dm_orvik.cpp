// The data module of the emitter: engine, DANFE components and device callbacks.
// Used by the start-up, the settings and the run.
#include "driver/dm_orvik.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "driver/mensagens.h"
#include "model/errors.h"

namespace orvik {

TDmOrvik::TDmOrvik() : orvikNFe1_(CriarOrvikNFe1()) {
  OrvikNFeDANFEFR1.DescricaoViaEstabelec = "Via do Consumidor";
  OrvikNFeDANFEFR1.ExibeCampoFatura = true;
  // Every NFC-e goes out with its QR code (infNFeSupl): the authorities refuse one
  // without it, so the engine's design-time value (off) is not the run's.
  orvikNFe1_->Configuracoes().Geral().SetIncluirQRCodeXMLNFCe(true);
  // Status changes need no reaction; errors raise (the log hook absorbs none).
  orvikNFe1_->SetOnStatusChange([](TOrvikDFe&) {});
  // Warnings of the engine (a log file that could not be saved) reach the operator.
  orvikNFe1_->SetOnGerarLog([](const std::string& msg, bool&) {
    if (msg.starts_with("AVISO: ")) MensagemAviso(msg.substr(7));
  });
  // The notice that the PDF stands in for the absent printer goes to the operator.
  OrvikNFeDANFEFR1.OnAviso = [](const std::string& texto) { MensagemInformacao(texto); };
  OrvikNFeDANFCeFortes1.OnAviso = [](const std::string& texto) { MensagemInformacao(texto); };
}

TDmOrvik::~TDmOrvik() {
  orvikNFe1_->SetDANFE(nullptr);
}

std::string TDmOrvik::OrvikEAD1GetChavePrivada() const {
  if (ArquivoChaveEAD.empty())
    throw Exception("Chave privada da assinatura de arquivos não configurada.");
  std::ifstream arquivo(ArquivoChaveEAD, std::ios::binary);
  std::stringstream conteudo;
  if (arquivo) conteudo << arquivo.rdbuf();
  const std::string pem = conteudo.str();
  if (!arquivo || pem.find("-----BEGIN") == std::string::npos || pem.find("PRIVATE KEY-----") == std::string::npos)
    throw Exception("Chave privada da assinatura de arquivos inválida: " + ArquivoChaveEAD);
  return pem;
}

void TDmOrvik::AtualizarDataHoraECF(DateTime primeiraLeitura, DateTime segundaLeitura) {
  // "dd/mm/yyyy" keeps the day; "hh:mm:ss" keeps the time to whole seconds.
  DataECF = DateTime(std::floor(primeiraLeitura.Value()));
  const double dia = std::floor(segundaLeitura.Value());
  const double segundos = std::floor((segundaLeitura.Value() - dia) * 86400.0 + 1e-6);
  HoraECF = DateTime(segundos / 86400.0);
}

void TDmOrvik::OrvikECF1SemPapel() {
  try {
    MensagemInformacao("ECF Sem papel. Verifique!");
  } catch (...) {
  }
}

}  // namespace orvik
