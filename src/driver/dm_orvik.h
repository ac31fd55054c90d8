// TDmOrvik: the data module of the emitter. Holds the NF-e engine OrvikNFe1 with
// its design-time values, the two DANFE components and the device callbacks the
// run relies on. Created first by the start-up; used by the settings and the run.
#pragma once

#include <memory>
#include <string>

#include "danfe/danfe_componentes.h"
#include "engine/orvik_nfe.h"
#include "model/datetime.h"

namespace orvik {

class TDmOrvik {
 public:
  TDmOrvik();
  ~TDmOrvik();
  TDmOrvik(const TDmOrvik&) = delete;
  TDmOrvik& operator=(const TDmOrvik&) = delete;

  TOrvikNFe& OrvikNFe1() { return *orvikNFe1_; }
  TOrvikNFeDANFEFR OrvikNFeDANFEFR1;
  TOrvikNFeDANFCeFortes OrvikNFeDANFCeFortes1;

  std::string sCodAtivacao;
  std::string sSwHAssinatura;
  // PEM file of the file-signature component's RSA private key (a setting).
  std::string ArquivoChaveEAD;
  // Date and time of the fiscal printer's clock, last read.
  DateTime DataECF;
  DateTime HoraECF;

  // File-signature component: the private key in PEM form, read from
  // ArquivoChaveEAD. Raises when no file is named or it holds no RSA key.
  std::string OrvikEAD1GetChavePrivada() const;
  // SAT component requests.
  std::string OrvikSAT1GetCodigoDeAtivacao() const { return sCodAtivacao; }
  std::string OrvikSAT1GetSignAC() const { return sSwHAssinatura; }
  // Fiscal printer events after a coupon or report: DataECF from the first
  // reading, HoraECF from the second, both cut to whole seconds.
  void AtualizarDataHoraECF(DateTime primeiraLeitura, DateTime segundaLeitura);
  // Fiscal printer out of paper.
  static void OrvikECF1SemPapel();

 private:
  std::unique_ptr<TOrvikNFe> orvikNFe1_;
};

}  // namespace orvik
