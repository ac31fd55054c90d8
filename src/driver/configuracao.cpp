// Loaders of the company and NF-e settings records and their application to
// the engine and the DANFE components. Used by the start-up of the emitter.
#include "driver/configuracao.h"

#include <cctype>
#include <string>
#include <vector>

#include "danfe/danfe_componentes.h"
#include "driver/fb_client.h"
#include "engine/orvik_nfe.h"
#include "model/conversao.h"
#include "model/errors.h"

namespace orvik {

namespace {

// Integer of the first character, as the platform converts a one-character text.
int PrimeiroDigito(const std::string& texto) {
  // Only the first character is read, so "1" and "13" both give 1. An empty text or a leading
  // non-digit throws EConvertError.
  if (texto.empty() || !std::isdigit(static_cast<unsigned char>(texto[0])))
    throw EConvertError("'" + texto.substr(0, 1) + "' is not a valid integer value");
  return texto[0] - '0';
}

// A rate of an optional NUMERIC column; absent or null keeps padrao.
Currency AliquotaOpcional(TFbQuery& q, const char* coluna, Currency padrao) {
  // FindField returns nullptr for a column the table lacks, so databases without the reform
  // columns load the 2026 defaults.
  const TFbField* f = q.FindField(coluna);
  return f != nullptr && !f->IsNull() ? f->AsCurrency() : padrao;
}

// The optional columns of the tax reform, as in db/schema.sql.
struct TColunaReforma {
  const char* tabela;
  const char* coluna;
  const char* tipo;
};
// Each entry gives the table, the column and the type clause appended to "alter table ... add" in
// GarantirColunasReforma.
constexpr TColunaReforma kColunasReforma[] = {
    {"EMPRESA", "PCBS", "numeric(7,4) default 0.9"},
    {"EMPRESA", "PIBS_UF", "numeric(7,4) default 0.1"},
    {"EMPRESA", "PIBS_MUN", "numeric(7,4) default 0"},
    {"PRODUTOS", "CST_IBSCBS", "varchar(3)"},
    {"PRODUTOS", "CCLASSTRIB", "varchar(6)"},
    {"PRODUTOS", "PCBS", "numeric(7,4)"},
    {"PRODUTOS", "PIBS_UF", "numeric(7,4)"},
    {"PRODUTOS", "PIBS_MUN", "numeric(7,4)"},
    {"PRODUTOS", "PFCP_DANFE", "numeric(7,4)"},
};

}  // namespace

void CarregarDadosEmpresa(TFbConnection& conexao, TDadosEmpresa& empresa) {
  // Reset first, so an empty table leaves every field at its default.
  empresa = TDadosEmpresa{};
  TFbQuery q(conexao);
  q.SetSQL("select * from empresa");
  q.Open();
  // Only the first row returned is read.
  if (!q.Eof()) {
    empresa.Loja = q.FieldByName("LOJA").AsInteger();
    empresa.RazaoSocial = q.FieldByName("NOME_EMPRESA").AsString();
    empresa.NomeFantasia = q.FieldByName("NOME_EMPRESA").AsString();
    empresa.Endereco = q.FieldByName("END_EMPRESA").AsString();
    empresa.Numero = q.FieldByName("ENDERECO_NUMERO").AsString();
    empresa.Complemento = q.FieldByName("COMPLEMENTO").AsString();
    empresa.Bairro = q.FieldByName("BAIRRO_EMPRESA").AsString();
    empresa.Cidade = q.FieldByName("MUNICIPIO").AsString();
    empresa.UF = q.FieldByName("UF").AsString();
    empresa.CEP = q.FieldByName("CEP_EMPRESA").AsString();
    empresa.CodigoCidade = q.FieldByName("COD_MUNICIPIO").AsString();
    empresa.CNPJ = q.FieldByName("CNPJ").AsString();
    empresa.IE = q.FieldByName("INSC_ESTADUAL").AsString();
    empresa.Telefone = q.FieldByName("FAX_EMPRESA").AsString();
    empresa.RegimeTributario = PrimeiroDigito(q.FieldByName("REGIME_TRIBUTARIO").AsString());
    empresa.AliquotaCBS = AliquotaOpcional(q, "PCBS", kAliquotaCBS2026);
    empresa.AliquotaIBSUF = AliquotaOpcional(q, "PIBS_UF", kAliquotaIBSUF2026);
    empresa.AliquotaIBSMun = AliquotaOpcional(q, "PIBS_MUN", kAliquotaIBSMun2026);
  }
  q.Close();
}

void CarregarConfigNFe(TFbConnection& conexao, const std::string& cnpj, TConfigNFe& config) {
  // Reset first, so a CNPJ with no matching row leaves every setting at its default.
  config = TConfigNFe{};
  TFbQuery q(conexao);
  q.SetSQL({"select * from config_nfe n", "where n.cnpj = :pCNPJ"});
  q.ParamByName("pCNPJ").AsString(cnpj);
  q.Open();
  if (!q.Eof()) {
    const auto texto = [&](const char* coluna) { return q.FieldByName(coluna).AsString(); };
    const auto inteiro = [&](const char* coluna) { return q.FieldByName(coluna).AsInteger(); };
    config.PathCertificado = texto("NFE_PATH_CERTF");
    config.SenhaCertificado = texto("NFE_SENHA_CERTF");
    config.NumeroSerieCertificado = texto("NFE_SERIE_CERTF");
    config.FormaEmissao = inteiro("NFE_FORMA_EMISS");
    // Any text other than exactly "N", including an empty one, turns saving on.
    config.SalvarArquivos = texto("NFE_SALVAR_ARQ") != "N";
    config.PathArquivos = texto("NFE_PATH_ARQUIVO");
    config.Token = texto("NFE_TOKEN");
    config.IdToken = texto("NFE_IDTOKEN");
    config.VersaoDF = inteiro("NFE_VERSAODF");
    config.WebServiceUF = texto("NFE_WS_UF");
    config.WebServiceUFAux = texto("NFE_WS_UF_AUX");
    config.UsarAuxNFCe = texto("NFE_USAR_AUX_NFCE");
    config.Ambiente = inteiro("NFE_WS_AMBIENTE");
    config.Visualizar = texto("NFE_WS_VISUALIZAR");
    config.ProxyHost = texto("NFE_WS_HOST");
    config.ProxyPorta = texto("NFE_WS_PORTA");
    config.ProxyUsuario = texto("NFE_WS_USUARIO");
    config.ProxySenha = texto("NFE_WS_SENHA");
    config.EmailHost = texto("NFE_EMAIL_HOST");
    config.EmailPorta = texto("NFE_EMAIL_PORTA");
    config.EmailUsuario = texto("NFE_EMAIL_USUARIO");
    config.EmailSenha = texto("NFE_EMAIL_SENHA");
    config.UsuarioXML = "Usuario do sistema";
    config.PreviewDANFE = texto("NFE_DANFE_PREVIEW");
    config.PathLogo = texto("NFE_PATH_LOGOMARCA");
    config.VersaoSistema = texto("VERSAO_SISTEMA");
    // Columns of the receipt polling, absent from older databases.
    const auto opcional = [&](const char* coluna) {
      const TFbField* f = q.FindField(coluna);
      return f != nullptr ? f->AsInteger() : 0;
    };
    config.AguardarConsultaRet = opcional("NFE_WS_AGUARDAR");
    config.Tentativas = opcional("NFE_WS_TENTATIVAS");
    config.IntervaloTentativas = opcional("NFE_WS_INTERVALO");
  }
  q.Close();
}

std::string GarantirColunasReforma(TFbConnection& conexao, std::string& erro) {
  erro.clear();
  std::string criadas;
  // Both queries use this same lookup and bind pTabela and pColuna before each Open.
  const auto procurar = [](TFbQuery& existe) {
    existe.SetSQL({"select 1 from rdb$relation_fields f",
                   "where f.rdb$relation_name = :pTabela and f.rdb$field_name = :pColuna"});
  };
  try {
    // Looked up first among the connection's reads: a write transaction only
    // when a column is missing.
    TFbQuery leitura(conexao);
    // The first pass uses the connection's reads. When nothing is missing, the function returns ""
    // without starting a write transaction.
    procurar(leitura);
    std::vector<const TColunaReforma*> faltam;
    for (const TColunaReforma& c : kColunasReforma) {
      leitura.ParamByName("pTabela").AsString(c.tabela);
      leitura.ParamByName("pColuna").AsString(c.coluna);
      leitura.Open();
      if (leitura.Eof()) faltam.push_back(&c);
      leitura.Close();
    }
    if (faltam.empty()) return "";

    // Inside the write transaction, each missing column is looked up again. A column that appeared
    // since the first pass is skipped instead of being added twice.
    TFbTransaction transacao(conexao);
    transacao.Start();
    TFbQuery existe(conexao, transacao);
    procurar(existe);
    TFbQuery alterar(conexao, transacao);
    for (const TColunaReforma* falta : faltam) {
      const TColunaReforma& c = *falta;
      existe.ParamByName("pTabela").AsString(c.tabela);
      existe.ParamByName("pColuna").AsString(c.coluna);
      existe.Open();
      const bool tem = !existe.Eof();
      existe.Close();
      if (tem) continue;
      // The statement is built only from the constant kColunasReforma entries.
      alterar.SetSQL(std::string("alter table ") + c.tabela + " add " + c.coluna + " " + c.tipo);
      alterar.ExecSQL();
      // Builds a list such as "PRODUTOS.CST_IBSCBS, PRODUTOS.PCBS" for the caller's message.
      criadas += (criadas.empty() ? "" : ", ") + std::string(c.tabela) + "." + c.coluna;
    }
    // If every column turned up on the second lookup, the function returns without committing.
    if (criadas.empty()) return "";
    alterar.Close();
    transacao.Commit();
  } catch (const EDatabaseError& e) {
    // Database errors stop here: erro holds the message and "" is returned, the same as when
    // nothing was created, so callers must test erro. Other exceptions propagate.
    erro = e.what();
    return "";
  }
  return criadas;
}

void ConfigurarNFe(TOrvikNFe& nfe, const TComponentesDANFE& danfes, const TDadosEmpresa& empresa,
                   const TConfigNFe& config, const TConfigLocal& local, int modeloDocumento,
                   const std::string& dirExecutavel, const std::string& nomeExecutavel) {
  TConfiguracoesNFe& conf = nfe.Configuracoes();

  conf.Certificados().SetNumeroSerie(config.NumeroSerieCertificado);
  // The password is cleared first and set again only together with a PFX file.
  conf.Certificados().SetSenha("");
  // Without a certificate store the PKCS#12 file of the settings is used.
  if (!config.PathCertificado.empty()) {
    conf.Geral().SetSSLLib(libOpenSSL);
    conf.Certificados().SetArquivoPFX(config.PathCertificado);
    conf.Certificados().SetSenha(config.SenhaCertificado);
  }
  if (!local.ArquivoCA.empty()) nfe.SSL().SetArquivoCA(local.ArquivoCA);

  bool ok = false;
  // An unknown FormaEmissao code falls back to teNormal.
  TTipoEmissao forma = CodeToEnum<TTipoEmissao>(std::to_string(config.FormaEmissao), ok);
  conf.Geral().SetFormaEmissao(ok ? forma : teNormal);
  conf.Geral().SetSalvar(config.SalvarArquivos);
  conf.Arquivos().SetPathSalvar(config.PathArquivos);
  if (!config.Token.empty()) {
    conf.Geral().SetIdCSC(config.Token);
    conf.Geral().SetCSC(config.IdToken);
  }
  conf.Geral().SetVersaoQRCode(local.VersaoQRCode);
  conf.Geral().SetCompactarLote(local.CompactarLote);
  // NF-e is the default; only modeloDocumento 1 switches to NFC-e.
  conf.Geral().SetModeloDF(moNFe);
  if (modeloDocumento == 1) conf.Geral().SetModeloDF(moNFCe);
  // VersaoDF 0 to 3 selects 2.00, 3.00, 3.10 or 4.00; any other value keeps the engine's version.
  switch (config.VersaoDF) {
    case 0: conf.Geral().SetVersaoDF(ve200); break;
    case 1: conf.Geral().SetVersaoDF(ve300); break;
    case 2: conf.Geral().SetVersaoDF(ve310); break;
    case 3: conf.Geral().SetVersaoDF(ve400); break;
    default: break;
  }
  conf.Arquivos().SetPathSchemas(dirExecutavel + "Schemas");
  conf.Geral().SetExibirErroSchema(false);
  conf.Geral().SetFormatoAlerta("Campo:%DESCRICAO% - %MSG%");
  // An NFC-e uses the auxiliary UF only when UsarAuxNFCe is exactly "S".
  conf.WebServices().SetUF(modeloDocumento == 1 && config.UsarAuxNFCe == "S" ? config.WebServiceUFAux
                                                                             : config.WebServiceUF);
  // The stored environment is one lower than the enum code looked up, so 0 is looked up as "1". An
  // unmatched code falls back to taProducao.
  TTipoAmbiente ambiente = CodeToEnum<TTipoAmbiente>(std::to_string(config.Ambiente + 1), ok);
  conf.WebServices().SetAmbiente(ok ? ambiente : taProducao);
  conf.WebServices().SetVisualizar(config.Visualizar == "S");
  // Zero or negative values keep the engine's defaults.
  if (config.AguardarConsultaRet > 0) conf.WebServices().SetAguardarConsultaRet(config.AguardarConsultaRet);
  if (config.Tentativas > 0) conf.WebServices().SetTentativas(config.Tentativas);
  if (config.IntervaloTentativas > 0)
    conf.WebServices().SetIntervaloTentativas(static_cast<std::uint32_t>(config.IntervaloTentativas));
  conf.WebServices().SetProxyHost(config.ProxyHost);
  conf.WebServices().SetProxyPort(config.ProxyPorta);
  conf.WebServices().SetProxyUser(config.ProxyUsuario);
  conf.WebServices().SetProxyPass(config.ProxySenha);

  // Model 0 wires the NF-e DANFE component; any other model, not only 1, wires the NFC-e one.
  if (modeloDocumento == 0) {
    if (danfes.DANFE != nullptr) {
      danfes.DANFE->SetOrvikNFe(&nfe);
      danfes.DANFE->SetPathPDF(config.PathArquivos);
      danfes.DANFE->FastFile = dirExecutavel + "DANFeRetrato.fr3";
      danfes.DANFE->TipoDANFE = tiRetrato;
    }
  } else if (danfes.DANFCe != nullptr) {
    danfes.DANFCe->SetOrvikNFe(&nfe);
    danfes.DANFCe->SetPathPDF(config.PathArquivos);
    danfes.DANFCe->TipoDANFE = tiNFCe;
    if (nfe.DANFE() != nullptr) nfe.DANFE()->ImprimeEmUmaLinha = true;
  }

  // Common settings for whichever DANFE component the engine now holds; with none attached they
  // are skipped.
  if (TOrvikNFeDANFEClass* danfe = nfe.DANFE()) {
    danfe->Sistema = nomeExecutavel;
    danfe->Usuario = "Usuario";
    danfe->Impressora = "Laser";
    danfe->MostrarPreview = config.PreviewDANFE == "S";
    danfe->NumCopias = 1;
    danfe->Fax = empresa.Telefone;
    danfe->Email = empresa.Email;
    danfe->Site = empresa.Site;
    danfe->ImprimirDescPorc = true;
    danfe->Logo = config.PathLogo;
    danfe->SetPathPDF(config.PathArquivos);
  }

  // The NF-e at the contingency authority that serves the state.
  if (config.ContingenciaSVC && modeloDocumento == 0) {
    const std::string uf = conf.WebServices().UF();
    const std::string svc = nfe.ContingenciaSVC(uf, conf.WebServices().Ambiente());
    // Any answer other than these two names throws, so a UF without an SVC authority stops the
    // configuration.
    if (svc != "SVC-AN" && svc != "SVC-RS")
      throw EOrvikDFeException("CONTINGENCIA_SVC: a UF " + uf + " não tem autoridade de contingência SVC");
    conf.Geral().SetFormaEmissao(svc == "SVC-RS" ? teSVCRS : teSVCAN);
  }
}

}  // namespace orvik
