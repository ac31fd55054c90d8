// NF-e / NFC-e document model: the root TNFe, identification, parties and signature values.
// Filled by the emission driver and the return processing, read by the writer and the DANFE.
#include "model/nfe.h"

#include <charconv>

namespace orvik {

double TInfNFe::Versao() const { return versao_ > 0 ? versao_ : 2.00; }

std::string TInfNFe::VersaoStr() const {
  if (!(versao_ > 0)) return "versao=\"2.00\"";
  // "#0.00" with a point whatever the locale.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, versao_, std::chars_format::fixed, 2);
  return "versao=\"" + std::string(buf, res.ptr) + "\"";
}

void TInfNFe::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TInfNFe*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  ID = s->ID;
  versao_ = s->Versao();
}

void TRefNF::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TRefNF*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  cUF = s->cUF;
  AAMM = s->AAMM;
  CNPJ = s->CNPJ;
  modelo = s->modelo;
  serie = s->serie;
  nNF = s->nNF;
}

void TRefNFP::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TRefNFP*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  cUF = s->cUF;
  AAMM = s->AAMM;
  CNPJCPF = s->CNPJCPF;
  IE = s->IE;
  modelo = s->modelo;
  serie = s->serie;
  nNF = s->nNF;
}

void TRefECF::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TRefECF*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  modelo = s->modelo;
  nECF = s->nECF;
  nCOO = s->nCOO;
}

void TNFrefCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TNFrefCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  refNFe = s->refNFe;
  refCTe = s->refCTe;
  RefNF.Assign(s->RefNF);
  RefNFP.Assign(s->RefNFP);
  RefECF.Assign(s->RefECF);
}

void TIde::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TIde*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  cUF = s->cUF;
  cNF = s->cNF;
  natOp = s->natOp;
  indPag = s->indPag;
  modelo = s->modelo;
  serie = s->serie;
  nNF = s->nNF;
  dEmi = s->dEmi;
  dSaiEnt = s->dSaiEnt;
  hSaiEnt = s->hSaiEnt;
  tpNF = s->tpNF;
  idDest = s->idDest;
  cMunFG = s->cMunFG;
  NFref.Assign(s->NFref);
  tpImp = s->tpImp;
  tpEmis = s->tpEmis;
  cDV = s->cDV;
  tpAmb = s->tpAmb;
  finNFe = s->finNFe;
  indFinal = s->indFinal;
  indPres = s->indPres;
  procEmi = s->procEmi;
  verProc = s->verProc;
  dhCont = s->dhCont;
  xJust = s->xJust;
}

void TenderEmit::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TenderEmit*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xLgr = s->xLgr;
  nro = s->nro;
  xCpl = s->xCpl;
  xBairro = s->xBairro;
  cMun = s->cMun;
  xMun = s->xMun;
  UF = s->UF;
  CEP = s->CEP;
  cPais = s->cPais;
  xPais = s->xPais;
  fone = s->fone;
}

void TEmit::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TEmit*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
  xNome = s->xNome;
  xFant = s->xFant;
  EnderEmit.Assign(s->EnderEmit);
  IE = s->IE;
  IEST = s->IEST;
  IM = s->IM;
  CNAE = s->CNAE;
  CRT = s->CRT;
}

void TAvulsa::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TAvulsa*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJ = s->CNPJ;
  xOrgao = s->xOrgao;
  matr = s->matr;
  xAgente = s->xAgente;
  fone = s->fone;
  UF = s->UF;
  nDAR = s->nDAR;
  dEmi = s->dEmi;
  vDAR = s->vDAR;
  repEmi = s->repEmi;
  dPag = s->dPag;
}

void TenderDest::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TenderDest*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xLgr = s->xLgr;
  nro = s->nro;
  xCpl = s->xCpl;
  xBairro = s->xBairro;
  cMun = s->cMun;
  xMun = s->xMun;
  UF = s->UF;
  CEP = s->CEP;
  cPais = s->cPais;
  xPais = s->xPais;
  fone = s->fone;
}

void TDest::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TDest*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
  idEstrangeiro = s->idEstrangeiro;
  xNome = s->xNome;
  EnderDest.Assign(s->EnderDest);
  indIEDest = s->indIEDest;
  IE = s->IE;
  ISUF = s->ISUF;
  IM = s->IM;
  Email = s->Email;
}

void TRetirada::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TRetirada*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
  xLgr = s->xLgr;
  nro = s->nro;
  xCpl = s->xCpl;
  xBairro = s->xBairro;
  cMun = s->cMun;
  xMun = s->xMun;
  UF = s->UF;
}

void TEntrega::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TEntrega*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
  xLgr = s->xLgr;
  nro = s->nro;
  xCpl = s->xCpl;
  xBairro = s->xBairro;
  cMun = s->cMun;
  xMun = s->xMun;
  UF = s->UF;
}

void TautXMLCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TautXMLCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
}

void TinfNFeSupl::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TinfNFeSupl*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  qrCode = s->qrCode;
}

void TSignature::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TSignature*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  URI = s->URI;
  DigestValue = s->DigestValue;
  SignatureValue = s->SignatureValue;
  X509Certificate = s->X509Certificate;
}

void TSignature::Clear() {
  URI.clear();
  DigestValue.clear();
  SignatureValue.clear();
  X509Certificate.clear();
}

TNFe::TNFe() {
  infNFe.SetVersao(0);
  Emit.EnderEmit.xPais = "BRASIL";
  Emit.EnderEmit.cPais = 1058;
  Dest.EnderDest.xPais = "BRASIL";
  Dest.EnderDest.cPais = 1058;
}

void TNFe::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TNFe*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  infNFe.Assign(s->infNFe);
  Ide.Assign(s->Ide);
  Emit.Assign(s->Emit);
  Avulsa.Assign(s->Avulsa);
  Dest.Assign(s->Dest);
  Retirada.Assign(s->Retirada);
  Entrega.Assign(s->Entrega);
  autXML.Assign(s->autXML);
  Det.Assign(s->Det);
  Total.Assign(s->Total);
  Transp.Assign(s->Transp);
  Cobr.Assign(s->Cobr);
  pag.Assign(s->pag);
  InfAdic.Assign(s->InfAdic);
  exporta.Assign(s->exporta);
  compra.Assign(s->compra);
  cana.Assign(s->cana);
  infNFeSupl.Assign(s->infNFeSupl);
  signature.Assign(s->signature);
  procNFe.Assign(s->procNFe);
}

}  // namespace orvik
