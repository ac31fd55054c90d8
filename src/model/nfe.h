// NF-e / NFC-e document model: the root TNFe, identification, parties and signature values.
// Filled by the emission driver and the return processing, read by the writer and the DANFE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/nfe_fechamento.h"
#include "model/nfe_proc.h"
#include "model/nfe_prod.h"
#include "model/nfe_reforma.h"
#include "model/persistent.h"

namespace orvik {

// Identifier and layout version.
class TInfNFe : public TGroup<TInfNFe> {
 public:
  std::string ID;  // "NFe" followed by the 44-digit access key

  // Layout version as read: 2.00 when the stored value is 0 or negative.
  double Versao() const;
  void SetVersao(double value) { versao_ = value; }
  // The version attribute of the root groups, e.g. versao="3.10".
  std::string VersaoStr() const;

 private:
  double versao_ = 0.0;
};

// Referenced paper invoice, model 1/1A.
class TRefNF : public TGroup<TRefNF> {
 public:
  std::int32_t cUF = 0;
  std::string AAMM;
  std::string CNPJ;
  std::int32_t modelo = 0;
  std::int32_t serie = 0;
  std::int32_t nNF = 0;
};

// Referenced rural producer invoice.
class TRefNFP : public TGroup<TRefNFP> {
 public:
  std::int32_t cUF = 0;
  std::string AAMM;
  std::string CNPJCPF;
  std::string IE;
  std::string modelo;
  std::int32_t serie = 0;
  std::int32_t nNF = 0;
};

// Referenced fiscal-printer coupon.
class TRefECF : public TGroup<TRefECF> {
 public:
  TECFModRef modelo = ECFModRefVazio;
  std::string nECF;
  std::string nCOO;
};

// Referenced document.
class TNFrefCollectionItem : public TGroup<TNFrefCollectionItem, TCollectionItem> {
 public:
  std::string refNFe;
  std::string refNFeSig;  // layout 4.00: key of a document with signature only
  std::string refCTe;
  TRefNF RefNF;
  TRefNFP RefNFP;
  TRefECF RefECF;
};

class TNFrefCollection : public TOwnedCollection<TNFrefCollectionItem> {};

// Identification (header).
class TIde : public TGroup<TIde> {
 public:
  std::int32_t cUF = 0;
  std::int32_t cNF = 0;
  std::string natOp;
  TIndicadorPagamento indPag = ipVista;
  std::int32_t modelo = 0;
  std::int32_t serie = 0;
  std::int32_t nNF = 0;
  DateTime dEmi;
  DateTime dSaiEnt;
  DateTime hSaiEnt;  // layout 2.00
  DateTime dPrevEntrega;  // layout 4.00
  TTipoNFe tpNF = tnEntrada;
  TDestinoOperacao idDest = doInterna;
  std::int32_t cMunFG = 0;
  std::int32_t cMunFGIBS = 0;  // layout 4.00, absent when 0
  TNFrefCollection NFref;
  TTipoImpressao tpImp = tiSemGeracao;
  TTipoEmissao tpEmis = teNormal;
  std::int32_t cDV = 0;
  TTipoAmbiente tpAmb = taProducao;
  TFinalidadeNFe finNFe = fnNormal;
  TTpNFDebito tpNFDebito = tndVazio;    // layout 4.00, finNFe 6
  TTpNFCredito tpNFCredito = tncVazio;  // layout 4.00, finNFe 5
  TConsumidorFinal indFinal = cfNao;
  TPresencaComprador indPres = pcNao;
  TIndIntermed indIntermed = iitVazio;  // layout 4.00
  TProcessoEmissao procEmi = peAplicativoContribuinte;
  std::string verProc;
  DateTime dhCont;
  std::string xJust;
  std::optional<TgCompraGov> gCompraGov;  // layout 4.00
  TgPagAntecipado gPagAntecipado;         // layout 4.00
};

// Address of the issuer.
class TenderEmit : public TGroup<TenderEmit> {
 public:
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  std::int32_t cMun = 0;
  std::string xMun;
  std::string UF;
  std::int32_t CEP = 0;
  std::int32_t cPais = 0;
  std::string xPais;
  std::string fone;
};

// Issuer.
class TEmit : public TGroup<TEmit> {
 public:
  std::string CNPJCPF;
  std::string xNome;
  std::string xFant;
  TenderEmit EnderEmit;
  std::string IE;
  std::string IEST;
  std::string IM;
  std::string CNAE;
  TCRT CRT = crtRegimeNormal;
};

// Tax office issuing a stand-alone document.
class TAvulsa : public TGroup<TAvulsa> {
 public:
  std::string CNPJ;
  std::string xOrgao;
  std::string matr;
  std::string xAgente;
  std::string fone;
  std::string UF;
  std::string nDAR;
  DateTime dEmi;
  Currency vDAR;
  std::string repEmi;
  DateTime dPag;
};

// Address of the recipient.
class TenderDest : public TGroup<TenderDest> {
 public:
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  std::int32_t cMun = 0;
  std::string xMun;
  std::string UF;
  std::int32_t CEP = 0;
  std::int32_t cPais = 0;
  std::string xPais;
  std::string fone;
};

// Recipient.
class TDest : public TGroup<TDest> {
 public:
  std::string CNPJCPF;
  std::string idEstrangeiro;
  std::string xNome;
  TenderDest EnderDest;
  TindIEDest indIEDest = inContribuinte;
  std::string IE;
  std::string ISUF;
  std::string IM;
  std::string Email;
};

// Pick-up place.
class TRetirada : public TGroup<TRetirada> {
 public:
  std::string CNPJCPF;
  std::string xNome;  // layout 4.00
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  std::int32_t cMun = 0;
  std::string xMun;
  std::string UF;
  std::int32_t CEP = 0;     // layout 4.00 from here to IE
  std::int32_t cPais = 0;
  std::string xPais;
  std::string fone;
  std::string email;
  std::string IE;
};

// Delivery place.
class TEntrega : public TGroup<TEntrega> {
 public:
  std::string CNPJCPF;
  std::string xNome;  // layout 4.00
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  std::int32_t cMun = 0;
  std::string xMun;
  std::string UF;
  std::int32_t CEP = 0;     // layout 4.00 from here to IE
  std::int32_t cPais = 0;
  std::string xPais;
  std::string fone;
  std::string email;
  std::string IE;
};

// Party authorised to download the XML.
class TautXMLCollectionItem : public TGroup<TautXMLCollectionItem, TCollectionItem> {
 public:
  std::string CNPJCPF;
};

class TautXMLCollection : public TOwnedCollection<TautXMLCollectionItem> {};

// Supplementary information (QR code of the NFC-e).
class TinfNFeSupl : public TGroup<TinfNFeSupl> {
 public:
  std::string qrCode;  // NFC-e QR-code content
  std::string urlChave;  // layout 4.00: consultation page printed on the receipt
};

// Values of the enveloped XML signature, read back after signing; the XML layer writes the
// signature element from them.
class TSignature : public TGroup<TSignature> {
 public:
  std::string URI;  // the 44 digits of the access key the signature references
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;

  void Clear();  // empties the four texts
};

// One NF-e or NFC-e document; owns every group below it.
class TNFe : public TGroup<TNFe> {
 public:
  // Stored version 0; both addresses in Brazil (cPais 1058, xPais "BRASIL").
  TNFe();

  TInfNFe infNFe;
  TIde Ide;
  TEmit Emit;
  TAvulsa Avulsa;
  TDest Dest;
  TRetirada Retirada;
  TEntrega Entrega;
  TautXMLCollection autXML;
  TDetCollection Det;
  TTotal Total;
  TTransp Transp;
  TCobr Cobr;
  TpagCollection pag;
  std::optional<Currency> vTroco;  // layout 4.00: pag/vTroco
  TinfIntermed infIntermed;        // layout 4.00
  TInfAdic InfAdic;
  TExporta exporta;
  TCompra compra;
  TCana cana;
  TinfRespTec infRespTec;          // layout 4.00 from here to infPAA
  TinfSolicNFF infSolicNFF;
  Tagropecuario agropecuario;
  TinfPAA infPAA;
  TinfNFeSupl infNFeSupl;
  TSignature signature;
  TProcNFe procNFe;
};

}  // namespace orvik
