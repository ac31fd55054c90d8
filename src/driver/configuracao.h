// The driver's settings: the issuing company (table empresa) and its NF-e
// settings (table config_nfe), their loaders and ConfigurarNFe, which applies
// them to the engine and its DANFE. Used by the start-up, the sale mapping and the run.
#pragma once

#include <string>

#include "model/currency.h"

namespace orvik {

class TFbConnection;
class TOrvikNFe;
class TOrvikNFeDANFEFR;
class TOrvikNFeDANFCeFortes;

// Test-year (2026) rates of the tax reform, percent.
inline constexpr Currency kAliquotaCBS2026 = Currency::FromRaw(9000);    // 0.9 %
inline constexpr Currency kAliquotaIBSUF2026 = Currency::FromRaw(1000);  // 0.1 %
inline constexpr Currency kAliquotaIBSMun2026 = Currency::FromRaw(0);    // 0 %

struct TDadosEmpresa {
  int Loja = 0;
  std::string RazaoSocial;
  std::string NomeFantasia;
  std::string Endereco;
  std::string Numero;
  std::string Complemento;
  std::string Bairro;
  std::string Cidade;
  std::string UF;
  std::string CEP;
  std::string CodigoCidade;
  std::string CNPJ;
  std::string IE;
  std::string IM;    // always empty
  std::string CNAE;  // always empty
  std::string Telefone;
  std::string Email;  // always empty
  std::string Site;   // always empty
  int RegimeTributario = 0;  // first character of REGIME_TRIBUTARIO
  // Rates of the tax reform in percent (optional columns PCBS, PIBS_UF, PIBS_MUN);
  // a missing column or a null gives the 2026 test rates.
  Currency AliquotaCBS = kAliquotaCBS2026;
  Currency AliquotaIBSUF = kAliquotaIBSUF2026;
  Currency AliquotaIBSMun = kAliquotaIBSMun2026;
};

struct TConfigNFe {
  std::string PathCertificado;
  std::string SenhaCertificado;
  std::string NumeroSerieCertificado;
  int FormaEmissao = 0;
  bool SalvarArquivos = true;
  std::string PathArquivos;
  std::string Token;    // NFE_TOKEN: the CSC identifier
  std::string IdToken;  // NFE_IDTOKEN: the CSC itself
  int VersaoDF = 0;  // 0 = 2.00, 1 = 3.00, 2 = 3.10, 3 = 4.00
  std::string WebServiceUF;
  std::string WebServiceUFAux;
  std::string UsarAuxNFCe;
  int Ambiente = 0;  // 0 production, 1 homologation
  std::string Visualizar;
  std::string ProxyHost;
  std::string ProxyPorta;
  std::string ProxyUsuario;
  std::string ProxySenha;
  std::string EmailHost;
  std::string EmailPorta;
  std::string EmailUsuario;
  std::string EmailSenha;
  std::string UsuarioXML;  // "Usuario do sistema" when the row was found
  std::string PreviewDANFE;
  std::string PathLogo;
  std::string VersaoSistema;
  // Receipt polling (NFE_WS_AGUARDAR ms, NFE_WS_TENTATIVAS, NFE_WS_INTERVALO ms);
  // 0 keeps the engine's values.
  int AguardarConsultaRet = 0;
  int Tentativas = 0;
  int IntervaloTentativas = 0;
  // Offline contingency of the NFC-e (config.ini [NFE]).
  bool ContingenciaOffline = false;       // CONTINGENCIA_OFFLINE=S
  bool ContingenciaOfflineIncerta = false;  // CONTINGENCIA_OFFLINE_INCERTA=S: also after a lost answer
  int SerieContingencia = 2;                // SERIE_CONTINGENCIA: series of that twin
  bool ContingenciaSVC = false;           // CONTINGENCIA_SVC=S: NF-e at the state's SVC
  std::string JustificativaContingencia;  // xJust of the contingency documents
  int PrazoContingenciaHoras = 24;        // transmission deadline the warnings count to
};

// Settings of the run that do not come from the database (config.ini [NFE]).
struct TConfigLocal {
  std::string ArquivoCA;       // CA file for the authority's HTTPS certificate
  std::string ArquivoChaveEAD; // PEM RSA private key of the file-signature component
  int VersaoQRCode = 2;        // QR code of layout 4.00 NFC-e (2 or 3)
  bool CompactarLote = false;  // the 4.00 lot sent compressed (nfeDadosMsgZip)
};

// Loads the first row of empresa into Empresa (reset first).
void CarregarDadosEmpresa(TFbConnection& conexao, TDadosEmpresa& empresa);
// Loads the config_nfe row of the CNPJ (bound as a parameter) into Config (reset first).
void CarregarConfigNFe(TFbConnection& conexao, const std::string& cnpj, TConfigNFe& config);

// Adds the optional tax-reform columns that an older database lacks (rates of
// empresa; IBS/CBS situation, class, rates and FCP rate of produtos), in one
// transaction, started only when one is missing. Returns the names added ("" when none). When the database refuses
// (a table in use, no rights) nothing changes and the reason is returned in erro:
// the columns stay optional for the emission.
std::string GarantirColunasReforma(TFbConnection& conexao, std::string& erro);

// The DANFE components the engine can print with, owned by the data module.
struct TComponentesDANFE {
  TOrvikNFeDANFEFR* DANFE = nullptr;        // invoice, template "DANFeRetrato.fr3"
  TOrvikNFeDANFCeFortes* DANFCe = nullptr;  // consumer receipt
};

// Applies the records and the model to the engine's configuration and attaches
// and configures the DANFE of the model. DirExecutavel ends with "/".
void ConfigurarNFe(TOrvikNFe& nfe, const TComponentesDANFE& danfes, const TDadosEmpresa& empresa,
                   const TConfigNFe& config, const TConfigLocal& local, int modeloDocumento,
                   const std::string& dirExecutavel, const std::string& nomeExecutavel);

}  // namespace orvik
