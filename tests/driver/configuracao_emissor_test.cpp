// Tests of the emitter's settings and start-up pieces: config.ini defaults, the
// loaders against a real database file, ConfigurarNFe on the real engine and DANFE
// components, the lot number, the argument conversion and the data-module callbacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "banco_teste.h"
#include "danfe/danfe_componentes.h"
#include "driver/aplicacao.h"
#include "driver/configuracao.h"
#include "driver/criar_banco.h"
#include "driver/dm_orvik.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "engine/orvik_nfe.h"

namespace orvik {
namespace {

using teste::SourceFile;
using teste::TempDir;

std::string Ler(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfigIniTest, MissingFileIsWrittenWithDefaultsAndMissingKeysFallBack) {
  TempDir dir;
  const std::string d = dir.Path().string() + "/";
  CriarConfigIni(d);
  EXPECT_EQ(Ler(d + "config.ini"),
            "[DADOS]\nPATH=" + d + "Dados/DADOS.FDB\nUSUARIO=SYSDBA\nSENHA=brindacol\n");
  TConfigIni c = LerConfigIni(d);
  EXPECT_EQ(c.Path, d + "Dados/DADOS.FDB");
  EXPECT_EQ(c.Usuario, "SYSDBA");
  EXPECT_EQ(c.Senha, "brindacol");

  std::ofstream(d + "config.ini") << "[DADOS]\nPATH=servidor:/dados/loja.fdb\nUSUARIO=CAIXA\n"
                                     "[NFE]\nARQUIVO_CA=/etc/ca.pem\nCHAVE_EAD=/etc/ead.pem\n";
  c = LerConfigIni(d);
  EXPECT_EQ(c.Path, "servidor:/dados/loja.fdb");
  EXPECT_EQ(c.Usuario, "CAIXA");
  EXPECT_EQ(c.Senha, "brindacol");
  EXPECT_EQ(c.ArquivoCA, "/etc/ca.pem");
  EXPECT_EQ(c.ChaveEAD, "/etc/ead.pem");
  EXPECT_EQ(c.VersaoQRCode, 2);
}

TEST(ConfigIniTest, QRCodeVersionAndCompressedLotAcceptOnlyTheirValues) {
  TempDir dir;
  const std::string d = dir.Path().string() + "/";
  for (const auto& [valor, versao] : {std::pair<std::string, int>{"3", 3}, {"2", 2}, {"", 2}}) {
    std::ofstream(d + "config.ini") << "[NFE]\nVERSAO_QRCODE=" << valor << "\n";
    EXPECT_EQ(LerConfigIni(d).VersaoQRCode, versao) << valor;
  }
  for (const auto& [valor, compactar] : {std::pair<std::string, bool>{"S", true}, {"N", false}, {"", false}}) {
    std::ofstream(d + "config.ini") << "[NFE]\nCOMPACTAR_LOTE=" << valor << "\n";
    EXPECT_EQ(LerConfigIni(d).CompactarLote, compactar) << valor;
  }
  // Offline contingency: off by default, the justification counted in characters.
  std::ofstream(d + "config.ini") << "[NFE]\n";
  TConfigIni padrao = LerConfigIni(d);
  EXPECT_FALSE(padrao.ContingenciaOffline);
  EXPECT_EQ(padrao.JustificativaContingencia, "Sem comunicação com o serviço de autorização da SEFAZ");
  EXPECT_EQ(padrao.PrazoContingenciaHoras, 24);
  EXPECT_FALSE(padrao.ContingenciaOfflineIncerta);
  EXPECT_EQ(padrao.SerieContingencia, 2);
  EXPECT_EQ(padrao.PrazoCancelamentoNFeHoras, 24);
  EXPECT_EQ(padrao.PrazoCancelamentoNFCeMinutos, 30);
  std::ofstream(d + "config.ini") << "[NFE]\nCONTINGENCIA_OFFLINE=S\nJUSTIFICATIVA_CONTINGENCIA=Internet da loja caída\n"
                                  << "PRAZO_CONTINGENCIA_HORAS=96\nCONTINGENCIA_OFFLINE_INCERTA=S\n"
                                  << "SERIE_CONTINGENCIA=890\nPRAZO_CANCELAMENTO_NFE_HORAS=0\n"
                                  << "PRAZO_CANCELAMENTO_NFCE_MINUTOS=1440\n";
  TConfigIni offline = LerConfigIni(d);
  EXPECT_TRUE(offline.ContingenciaOffline);
  EXPECT_EQ(offline.JustificativaContingencia, "Internet da loja caída");
  EXPECT_EQ(offline.PrazoContingenciaHoras, 96);
  EXPECT_TRUE(offline.ContingenciaOfflineIncerta);
  EXPECT_EQ(offline.SerieContingencia, 890);
  EXPECT_EQ(offline.PrazoCancelamentoNFeHoras, 0);
  EXPECT_EQ(offline.PrazoCancelamentoNFCeMinutos, 1440);

  for (const auto& [linha, erro] :
       {std::pair<std::string, std::string>{"VERSAO_QRCODE=1", "VERSAO_QRCODE deve ser 2 ou 3 (está \"1\")"},
        {"COMPACTAR_LOTE=sim", "COMPACTAR_LOTE deve ser S ou N (está \"sim\")"},
        {"CONTINGENCIA_OFFLINE=1", "CONTINGENCIA_OFFLINE deve ser S ou N (está \"1\")"},
        {"CONTINGENCIA_OFFLINE_INCERTA=S", "CONTINGENCIA_OFFLINE_INCERTA=S exige CONTINGENCIA_OFFLINE=S"},
        {"SERIE_CONTINGENCIA=1", "SERIE_CONTINGENCIA deve ser um número de 2 a 999, diferente da série normal 1 "
                                 "(está \"1\")"},
        {"CONTINGENCIA_SVC=AN", "CONTINGENCIA_SVC deve ser S ou N (está \"AN\")"},
        {"JUSTIFICATIVA_CONTINGENCIA=Sem internet", "JUSTIFICATIVA_CONTINGENCIA deve ter de 15 a 256 caracteres (tem 12)"},
        {"PRAZO_CONTINGENCIA_HORAS=0", "PRAZO_CONTINGENCIA_HORAS deve ser um número de 1 a 168 (está \"0\")"},
        {"PRAZO_CONTINGENCIA_HORAS=24h", "PRAZO_CONTINGENCIA_HORAS deve ser um número de 1 a 168 (está \"24h\")"},
        {"PRAZO_CANCELAMENTO_NFE_HORAS=-1", "PRAZO_CANCELAMENTO_NFE_HORAS deve ser um número de 0 a 9999 (está \"-1\")"},
        {"PRAZO_CANCELAMENTO_NFE_HORAS=10000",
         "PRAZO_CANCELAMENTO_NFE_HORAS deve ser um número de 0 a 9999 (está \"10000\")"},
        {"PRAZO_CANCELAMENTO_NFCE_MINUTOS=30m",
         "PRAZO_CANCELAMENTO_NFCE_MINUTOS deve ser um número de 0 a 99999 (está \"30m\")"}}) {
    std::ofstream(d + "config.ini") << "[NFE]\n" << linha << "\n";
    try {
      LerConfigIni(d);
      ADD_FAILURE() << "no error for " << linha;
    } catch (const EConfiguracaoInvalida& e) {
      EXPECT_EQ(std::string(e.what()), "Não foi possível ler as configurações de " + d + "config.ini: " + erro);
    }
  }

  // Both reach the engine.
  TDmOrvik dm;
  TConfigLocal local;
  local.VersaoQRCode = 3;
  local.CompactarLote = true;
  ConfigurarNFe(dm.OrvikNFe1(), {&dm.OrvikNFeDANFEFR1, &dm.OrvikNFeDANFCeFortes1}, {}, {}, local, 1, "/x/", "e");
  EXPECT_EQ(dm.OrvikNFe1().Configuracoes().Geral().VersaoQRCode(), 3);
  EXPECT_TRUE(dm.OrvikNFe1().Configuracoes().Geral().CompactarLote());
}

TEST(EmissaoTest, LotNumberHoldsYearMonthHourSecond) {
  EXPECT_EQ(NumeroLote(DateTime::Encode(2016, 5, 12, 14, 37, 9)), "16051409");
  EXPECT_EQ(NumeroLote(DateTime::Encode(2009, 12, 31, 0, 0, 0)), "09120000");
}

TEST(EmissaoTest, ArgumentsMustBeWholeIntegers) {
  EXPECT_EQ(ArgumentoInteiro("1"), 1);
  EXPECT_EQ(ArgumentoInteiro("-7"), -7);
  EXPECT_EQ(ArgumentoInteiro("2147483647"), 2147483647);
  for (const char* ruim : {"", "x", "12x", "1.0", " 1", "2147483648", "-"}) {
    SCOPED_TRACE(ruim);
    try {
      ArgumentoInteiro(ruim);
      ADD_FAILURE() << "no error";
    } catch (const EArgumentoInvalido& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + ruim + "' is not a valid integer value");
    }
  }
}

class LoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TCriacaoBanco c;
    c.Conexao = teste::ParamsFor(dir_.File("Dados/DADOS.FDB"));
    c.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    CriarBancoDados(c);
    conexao_.Open(c.Conexao);
  }
  void Sql(const std::string& sql) {
    TFbQuery q(conexao_);
    q.SetSQL(sql);
    q.ExecSQL();
  }
  TempDir dir_;
  TFbConnection conexao_;
};

TEST_F(LoadersTest, CompanyAndSettingsOfTheDemoDatabase) {
  TDadosEmpresa e;
  CarregarDadosEmpresa(conexao_, e);
  EXPECT_EQ(e.Loja, 1);
  EXPECT_EQ(e.RazaoSocial, "MERCADO ORVIK DEMONSTRAÇÃO LTDA");
  EXPECT_EQ(e.NomeFantasia, e.RazaoSocial);
  EXPECT_EQ(e.CNPJ, "27489136000163");
  EXPECT_EQ(e.CodigoCidade, "3550308");
  EXPECT_EQ(e.Telefone, "1133334444");
  EXPECT_EQ(e.RegimeTributario, 3);
  EXPECT_EQ(e.IM, "");

  Sql("update config_nfe set nfe_salvar_arq = 'n', nfe_forma_emiss = null");
  TConfigNFe c;
  CarregarConfigNFe(conexao_, e.CNPJ, c);
  EXPECT_TRUE(c.SalvarArquivos);  // only "N" switches saving off
  EXPECT_EQ(c.FormaEmissao, 0);
  EXPECT_EQ(c.VersaoDF, 3);
  EXPECT_EQ(c.Ambiente, 1);
  EXPECT_EQ(c.Token, "000001");
  EXPECT_EQ(c.IdToken, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(c.UsuarioXML, "Usuario do sistema");
}

TEST_F(LoadersTest, SettingsKeyIsBoundAsAParameter) {
  // A CNPJ with a quote finds nothing instead of changing the statement.
  TConfigNFe c;
  c.PathArquivos = "resto";
  CarregarConfigNFe(conexao_, "x' or '1'='1", c);
  EXPECT_EQ(c.PathArquivos, "");
  EXPECT_EQ(c.UsuarioXML, "");
  EXPECT_TRUE(c.SalvarArquivos);
}

TEST_F(LoadersTest, TaxRegimeMustStartWithADigit) {
  Sql("update empresa set regime_tributario = 'Simples'");
  TDadosEmpresa e;
  EXPECT_THROW(CarregarDadosEmpresa(conexao_, e), EConvertError);
  Sql("update empresa set regime_tributario = '1'");
  CarregarDadosEmpresa(conexao_, e);
  EXPECT_EQ(e.RegimeTributario, 1);
}

// The reform columns of empresa and produtos: a database made before them reads
// the 2026 rates; the emitter adds them once, and then reads what is stored.
TEST_F(LoadersTest, ReformColumnsAreOptionalAndAddedToAnOlderDatabase) {
  const char* colunas[][2] = {{"empresa", "pcbs"},        {"empresa", "pibs_uf"},    {"empresa", "pibs_mun"},
                              {"produtos", "cst_ibscbs"}, {"produtos", "cclasstrib"}, {"produtos", "pcbs"},
                              {"produtos", "pibs_uf"},    {"produtos", "pibs_mun"},  {"produtos", "pfcp_danfe"}};
  for (const auto& [tabela, coluna] : colunas) Sql(std::string("alter table ") + tabela + " drop " + coluna);
  // As in the emitter, the reads before and after adding them share one transaction.
  conexao_.SetSharedReads(true);
  TDadosEmpresa e;
  CarregarDadosEmpresa(conexao_, e);
  EXPECT_EQ(e.AliquotaCBS, Currency(0.9));
  EXPECT_EQ(e.AliquotaIBSUF, Currency(0.1));
  EXPECT_EQ(e.AliquotaIBSMun, Currency(0.0));

  std::string erro;
  EXPECT_EQ(GarantirColunasReforma(conexao_, erro),
            "EMPRESA.PCBS, EMPRESA.PIBS_UF, EMPRESA.PIBS_MUN, PRODUTOS.CST_IBSCBS, PRODUTOS.CCLASSTRIB, "
            "PRODUTOS.PCBS, PRODUTOS.PIBS_UF, PRODUTOS.PIBS_MUN, PRODUTOS.PFCP_DANFE");
  EXPECT_EQ(erro, "");
  EXPECT_EQ(GarantirColunasReforma(conexao_, erro), "");
  Sql("update empresa set pcbs = null, pibs_uf = 0.05, pibs_mun = 0.05");
  CarregarDadosEmpresa(conexao_, e);
  EXPECT_EQ(e.AliquotaCBS, Currency(0.9));  // null: the 2026 rate
  EXPECT_EQ(e.AliquotaIBSUF, Currency(0.05));
  EXPECT_EQ(e.AliquotaIBSMun, Currency(0.05));
  // The point of sale can fill the product columns now.
  Sql("update produtos set cst_ibscbs = '000', cclasstrib = '000001', pfcp_danfe = 2 where id_produto = 1");
}

struct CasoConfigurar {
  const char* nome;
  int modelo;
  int forma, versao, ambiente;
  const char* usarAux;
  TModeloDF modeloDF;
  TTipoEmissao formaEsperada;
  TVersaoDF versaoEsperada;
  TTipoAmbiente ambienteEsperado;
  const char* uf;
  bool danfeNFCe;
};

TEST(ConfigurarNFeTest, AppliesRecordsModelAndDANFE) {
  const CasoConfigurar casos[] = {
      {"nfe", 0, 0, 2, 1, "S", moNFe, teNormal, ve310, taHomologacao, "SP", false},
      {"nfe 4.00", 0, 0, 3, 1, "N", moNFe, teNormal, ve400, taHomologacao, "SP", false},
      {"nfce 4.00", 1, 0, 3, 1, "N", moNFCe, teNormal, ve400, taHomologacao, "SP", true},
      {"nfce aux", 1, 1, 0, 0, "S", moNFCe, teNormal, ve200, taProducao, "RS", true},
      {"nfce sem aux", 1, 2, 1, 1, "s", moNFCe, teContingencia, ve300, taHomologacao, "SP", true},
      {"modelo 2", 2, 9, 5, 7, "S", moNFe, teOffLine, ve310, taProducao, "SP", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TDmOrvik dm;
    TDadosEmpresa e;
    e.Telefone = "1133334444";
    TConfigNFe cfg;
    cfg.FormaEmissao = c.forma;
    cfg.VersaoDF = c.versao;
    cfg.Ambiente = c.ambiente;
    cfg.WebServiceUF = "SP";
    cfg.WebServiceUFAux = "RS";
    cfg.UsarAuxNFCe = c.usarAux;
    cfg.PathArquivos = "/tmp/saida";
    cfg.NumeroSerieCertificado = "0a 1b";
    cfg.PreviewDANFE = "s";
    ConfigurarNFe(dm.OrvikNFe1(), {&dm.OrvikNFeDANFEFR1, &dm.OrvikNFeDANFCeFortes1}, e, cfg, {}, c.modelo,
                  "/opt/emissor/", "emissor");
    const TConfiguracoesNFe& conf = dm.OrvikNFe1().Configuracoes();
    EXPECT_EQ(conf.Geral().ModeloDF(), c.modeloDF);
    EXPECT_EQ(conf.Geral().FormaEmissao(), c.formaEsperada);
    EXPECT_EQ(conf.Geral().VersaoDF(), c.versaoEsperada);
    EXPECT_EQ(conf.WebServices().Ambiente(), c.ambienteEsperado);
    EXPECT_EQ(conf.WebServices().UF(), c.uf);
    EXPECT_EQ(conf.Geral().SSLLib(), libCapicomDelphiSoap);
    EXPECT_EQ(conf.Certificados().NumeroSerie(), "0A1B");
    EXPECT_EQ(conf.Arquivos().PathSchemas(), "/opt/emissor/Schemas/");
    EXPECT_TRUE(conf.Geral().IncluirQRCodeXMLNFCe());  // the run's value, not the engine's design-time one
    TOrvikNFeDANFEClass* danfe = dm.OrvikNFe1().DANFE();
    ASSERT_NE(danfe, nullptr);
    if (c.danfeNFCe) {
      EXPECT_EQ(danfe, &dm.OrvikNFeDANFCeFortes1);
      EXPECT_EQ(danfe->TipoDANFE, tiNFCe);
    } else {
      EXPECT_EQ(danfe, &dm.OrvikNFeDANFEFR1);
      EXPECT_EQ(dm.OrvikNFeDANFEFR1.FastFile, "/opt/emissor/DANFeRetrato.fr3");
      EXPECT_EQ(danfe->TipoDANFE, tiRetrato);
    }
    EXPECT_EQ(danfe->Impressora, "Laser");
    EXPECT_EQ(danfe->Sistema, "emissor");
    EXPECT_FALSE(danfe->MostrarPreview);  // only "S"
    EXPECT_EQ(danfe->Fax, "1133334444");
    EXPECT_EQ(danfe->PathPDF(), "/tmp/saida/");
  }
}

TEST(ConfigurarNFeTest, CertificateFileSelectsOpenSSLAndEmptyTokenKeepsCSC) {
  TDmOrvik dm;
  TConfiguracoesNFe& conf = dm.OrvikNFe1().Configuracoes();
  conf.Geral().SetIdCSC("000002");
  conf.Geral().SetCSC("ANTERIOR");
  TConfigNFe cfg;
  cfg.PathCertificado = "/srv/cert/empresa.pfx";
  cfg.SenhaCertificado = "segredo";
  cfg.IdToken = "NOVO";
  TConfigLocal local;
  local.ArquivoCA = "/srv/cert/ca.pem";
  ConfigurarNFe(dm.OrvikNFe1(), {&dm.OrvikNFeDANFEFR1, &dm.OrvikNFeDANFCeFortes1}, {}, cfg, local, 0, "/x/", "e");
  EXPECT_EQ(conf.Geral().SSLLib(), libOpenSSL);
  EXPECT_EQ(conf.Certificados().ArquivoPFX(), "/srv/cert/empresa.pfx");
  EXPECT_EQ(conf.Certificados().Senha(), "segredo");
  EXPECT_EQ(dm.OrvikNFe1().SSL().ArquivoCA(), "/srv/cert/ca.pem");
  EXPECT_EQ(conf.Geral().IdCSC(), "000002");
  EXPECT_EQ(conf.Geral().CSC(), "ANTERIOR");
}

TEST(DmOrvikTest, FileSignatureKeyComesFromTheConfiguredFile) {
  TempDir dir;
  TDmOrvik dm;
  EXPECT_THROW(dm.OrvikEAD1GetChavePrivada(), Exception);  // no file named
  const std::string chave = dir.File("ead.pem");
  std::ofstream(chave) << "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n";
  dm.ArquivoChaveEAD = chave;
  EXPECT_EQ(dm.OrvikEAD1GetChavePrivada(), Ler(chave));
  std::ofstream(chave) << "nada";
  EXPECT_THROW(dm.OrvikEAD1GetChavePrivada(), Exception);
}

TEST(DmOrvikTest, FiscalPrinterClockIsCutToWholeSeconds) {
  const DateTime leitura = DateTime(DateTime::Encode(2016, 5, 12, 23, 59, 59).Value() + 0.6 / 86400.0);
  TDmOrvik dm;
  dm.AtualizarDataHoraECF(leitura, leitura);
  EXPECT_EQ(dm.DataECF.Decode().day, 12);
  EXPECT_EQ(dm.DataECF.Decode().hour, 0);
  const DateTimeParts h = dm.HoraECF.Decode();
  EXPECT_EQ(h.hour * 3600 + h.minute * 60 + h.second, 23 * 3600 + 59 * 60 + 59);
  EXPECT_EQ(h.millisecond, 0);
}

}  // namespace
}  // namespace orvik
