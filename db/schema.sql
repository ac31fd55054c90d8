-- Point-of-sale database read and written by the emitter: company, NF-e
-- settings, sales with their lines, customers, products and payments, and the
-- store of signed XML. Run by tools/criar-banco (or isql-fb) on an empty database.

set sql dialect 3;

create table empresa (
  loja               integer not null primary key,
  nome_empresa       varchar(60) not null,
  end_empresa        varchar(60),
  endereco_numero    varchar(60),
  complemento        varchar(60),
  bairro_empresa     varchar(60),
  municipio          varchar(60),
  uf                 varchar(2),
  cep_empresa        varchar(8),       -- digits only: read as an integer
  cod_municipio      varchar(7),       -- IBGE municipality code
  cnpj               varchar(14) not null,  -- digits only, the key of config_nfe
  insc_estadual      varchar(14),
  fax_empresa        varchar(14),
  regime_tributario  varchar(40) not null, -- first character: 1 Simples, 2 Simples excess, 3 normal
  -- Tax reform (layout 4.00), rates in percent; null reads as the 2026 test rate.
  pcbs               numeric(7,4) default 0.9,  -- CBS
  pibs_uf            numeric(7,4) default 0.1,  -- state IBS
  pibs_mun           numeric(7,4) default 0     -- municipal IBS
);

-- NFE_TOKEN carries the CSC identifier and NFE_IDTOKEN the CSC itself.
create table config_nfe (
  cnpj               varchar(14) not null primary key,
  nfe_path_certf     varchar(255),
  nfe_senha_certf    varchar(60),
  nfe_serie_certf    varchar(60),
  nfe_forma_emiss    integer default 0,
  nfe_salvar_arq     varchar(1) default 'S',
  nfe_path_arquivo   varchar(255),
  nfe_token          varchar(10),
  nfe_idtoken        varchar(40),
  nfe_versaodf       integer default 2,   -- 0 = 2.00, 1 = 3.00, 2 = 3.10, 3 = 4.00
  nfe_ws_uf          varchar(2),
  nfe_ws_uf_aux      varchar(2),
  nfe_usar_aux_nfce  varchar(1) default 'N',
  nfe_ws_ambiente    integer default 1,   -- 0 production, 1 homologation
  nfe_ws_visualizar  varchar(1) default 'N',
  nfe_ws_host        varchar(100),
  nfe_ws_porta       varchar(10),
  nfe_ws_usuario     varchar(60),
  nfe_ws_senha       varchar(60),
  nfe_email_host     varchar(100),
  nfe_email_porta    varchar(10),
  nfe_email_usuario  varchar(100),
  nfe_email_senha    varchar(60),
  nfe_danfe_preview  varchar(1) default 'N',
  nfe_path_logomarca varchar(255),
  versao_sistema     varchar(20),
  -- Receipt polling; null or 0 keeps the emitter's own values (15000 ms, 5, 1000 ms).
  nfe_ws_aguardar    integer,             -- ms before the first receipt query
  nfe_ws_tentativas  integer,             -- receipt queries after the first
  nfe_ws_intervalo   integer              -- ms between queries (at least 1000)
);

-- Customers. Id 0 is the anonymous consumer; INSC is read as an alias of
-- INSC_ESTADUAL. CNPJ holds a CNPJ or a CPF, digits only.
create table clientes (
  id_cliente     integer not null primary key,
  razao          varchar(60) not null,
  cnpj           varchar(14),
  insc_estadual  varchar(14),
  endereco       varchar(60),
  numero         varchar(60),
  complemento    varchar(60),
  bairro         varchar(60),
  municipio      varchar(60),
  cod_municipio  integer,
  cidade         varchar(60),
  uf             varchar(2),
  cep            varchar(8),
  telefones      varchar(14)
);

-- CSOSN_DANFE applies to a Simples Nacional issuer, CST_DANFE (origin digit
-- followed by the CST) to the others. Layout 4.00 only: PFCP_DANFE adds the FCP
-- to the ICMS groups that carry it (CST 00, 10, 20, 51, 70, 90); CST_IBSCBS and
-- CCLASSTRIB (both filled) give the item its IBSCBS group, taxed at the product's
-- own rates where filled, else the company's.
create table produtos (
  id_produto            integer not null primary key,
  codigo_barra_produto  varchar(14),
  descricao_produto     varchar(120) not null,
  ncm_danfe             varchar(8),
  cfop_danfe            varchar(4),
  unidade_medida        varchar(6),
  csosn_danfe           varchar(4),
  cst_danfe             varchar(4),
  picmsst_danfe         numeric(7,4) default 0, -- ICMS rate in percent
  pfcp_danfe            numeric(7,4),           -- FCP rate in percent
  cst_ibscbs            varchar(3),             -- IBS/CBS situation, e.g. 000
  cclasstrib            varchar(6),             -- IBS/CBS class, e.g. 000001
  pcbs                  numeric(7,4),           -- own rates in percent; null: the company's
  pibs_uf               numeric(7,4),
  pibs_mun              numeric(7,4)
);

-- One row per sale line; the lines of one sale share ID_CUPOM and ID_CE (the
-- document number). The NF-e columns are written back after authorisation.
create table movimento (
  id_movimento    integer not null primary key,
  id_cupom        integer not null,
  id_ce           integer,
  id_cliente      integer,
  id_produto      integer,
  data_movimento  date default current_date,
  qtde            numeric(15,4) default 0,
  valor_unit      numeric(15,4) default 0,
  valor_total     numeric(15,2) default 0,
  valor_desconto  numeric(15,2) default 0,
  cst_danfe       varchar(4),
  chave           varchar(44),
  status_nfe      varchar(10),
  protocolo_nfe   varchar(20),
  recibo_nfe      varchar(20),
  num_lote        varchar(15),
  nfe_tipoemiss   integer,
  danfe_data      date
);
create index movimento_id_cupom on movimento (id_cupom);

-- The NFC-e payment means is recognised from NOME_FORMA_PG (DINHEIRO, CHEQUE,
-- CARTAO DE CREDITO, CARTAO DE DEBITO, CREDITO LOJA, VALE ...; others: 99).
create table tipo_de_pagamento (
  id_forma_pagamento  integer not null primary key,
  nome_forma_pg       varchar(40) not null
);

create table pagamento_movimento (
  id_pagamento       integer not null primary key,
  id_cupom           integer not null,
  id_tipo_pagamento  integer not null references tipo_de_pagamento (id_forma_pagamento),
  valor              numeric(15,2) not null
);
create index pagamento_movimento_id_cupom on pagamento_movimento (id_cupom);

-- Signed XML of each document, by "NFe" followed by the 44-digit key.
create table nfe_xml (
  chave        varchar(47) not null primary key,
  data         date,
  usuario      varchar(60),
  arquivo      blob sub_type text,
  gravado_em   timestamp default current_timestamp,
  alterado_em  timestamp
);

-- Journal of the emission of each sale (one row per sale and model), written
-- by the emitter: the exact signed XML before the lot is posted, the receipt as
-- soon as the authority gives it, the protocol and nfeProc with the write-back.
-- ESTADO: PREPARADA (stored, maybe posted), ENVIADA (lot received, receipt known),
-- AUTORIZADA, DENEGADA, REJEITADA, INCERTA (outcome unknown: run again),
-- OFFLINE (NFC-e issued in offline contingency, to be sent), RECUSADA (a
-- contingency NFC-e the authority refused: for the operator, never rebuilt).
create table nfe_emissao (
  id_cupom      integer not null,
  modelo        integer not null,          -- 55 NF-e, 65 NFC-e
  chave         varchar(44) not null,
  serie         integer,
  numero        integer,
  dh_emi        varchar(25),               -- as written in the document
  xml           blob sub_type text not null,  -- the signed XML, exactly as sent
  digest        varchar(28),               -- its DigestValue
  lote          varchar(15),
  recibo        varchar(15),
  estado        varchar(10) not null,
  cstat         integer,
  nprot         varchar(15),
  xmotivo       varchar(255),
  nfeproc       blob sub_type text,
  criado_em     timestamp default current_timestamp,
  enviado_em    timestamp,
  concluido_em  timestamp,
  alterado_em   timestamp,
  constraint nfe_emissao_pk primary key (id_cupom, modelo)
);

-- One emitter per sale: the emitter inserts the sale's row here in a transaction
-- it keeps open, without waiting, for its whole run and never commits.
create table nfe_emissao_trava (
  id_cupom  integer not null primary key,
  desde     timestamp
);

-- Events of a document registered by the authority (nfe-util cancelar, cce):
-- type 110110 correction letter, 110111 cancellation, 110112 cancellation by
-- substitution; TEXTO holds xJust or xCorrecao, PROC_EVENTO the procEventoNFe.
-- A cancelled sale keeps its nfe_emissao row (AUTORIZADA) and shows here by a
-- 110111/110112 row; its movimento rows get STATUS_NFE '101'.
create table nfe_evento (
  chave          varchar(44) not null,
  tp_evento      varchar(6) not null,
  n_seq_evento   integer not null,
  cstat          integer,
  nprot          varchar(15),
  dh_reg_evento  varchar(25),               -- as the authority wrote it
  texto          varchar(1000),
  proc_evento    blob sub_type text,
  criado_em      timestamp default current_timestamp,
  constraint nfe_evento_pk primary key (chave, tp_evento, n_seq_evento)
);

-- Ranges of numbers voided (nfe-util inutilizar), with the procInutNFe.
create table nfe_inutilizacao (
  modelo      integer not null,
  serie       integer not null,
  inicio      integer not null,
  fim         integer not null,
  ano         integer not null,              -- two digits
  cstat       integer,
  nprot       varchar(15),
  proc_inut   blob sub_type text,
  criado_em   timestamp default current_timestamp,
  constraint nfe_inutilizacao_pk primary key (modelo, serie, inicio, fim, ano)
);

-- The normal NFC-e of a sale whose lot left without an answer, replaced by an
-- offline contingency twin (same number, series SERIE_CONTINGENCIA). Once the twin
-- is authorised the emitter settles it: CANCELADA (it had been authorised: cancelled
-- by substitution, 110112, NFEPROC and PROVA hold its nfeProc and the event),
-- INUTILIZADA (it never arrived: its number voided, PROVA holds the procInutNFe),
-- DENEGADA; PENDENTE and AUTORIZADA wait for the next run.
create table nfe_substituida (
  id_cupom            integer not null,
  modelo              integer not null,
  chave               varchar(44) not null,
  chave_contingencia  varchar(44) not null,
  serie               integer,
  numero              integer,
  xml                 blob sub_type text not null,
  digest              varchar(28),
  estado              varchar(12) not null,
  cstat               integer,
  nprot               varchar(15),
  xmotivo             varchar(255),
  nfeproc             blob sub_type text,
  prova               blob sub_type text,
  criado_em           timestamp default current_timestamp,
  alterado_em         timestamp,
  constraint nfe_substituida_pk primary key (id_cupom, modelo)
);

create generator gen_movimento_id;
create generator gen_pagamento_movimento_id;

set term ^ ;

create trigger movimento_bi for movimento active before insert position 0 as
begin
  if (new.id_movimento is null) then
    new.id_movimento = next value for gen_movimento_id;
end^

create trigger pagamento_movimento_bi for pagamento_movimento active before insert position 0 as
begin
  if (new.id_pagamento is null) then
    new.id_pagamento = next value for gen_pagamento_movimento_id;
end^

-- Inserts the XML of a key, or replaces it when the key is already stored.
create procedure nfe_xml_iu (
  chave    varchar(47),
  data     date,
  usuario  varchar(60),
  arquivo  blob sub_type text)
as
begin
  if (exists(select 1 from nfe_xml x where x.chave = :chave)) then
    update nfe_xml x
       set x.data = :data, x.usuario = :usuario, x.arquivo = :arquivo,
           x.alterado_em = current_timestamp
     where x.chave = :chave;
  else
    insert into nfe_xml (chave, data, usuario, arquivo)
    values (:chave, :data, :usuario, :arquivo);
end^

set term ; ^

commit;
