-- Demonstration data of a second store, on top of schema.sql: a company in São
-- Paulo under the Simples Nacional that still issues layout 3.10 (NFE_VERSAODF 2),
-- two customers, three products and two recorded sales (NFC-e with CPF, NF-e to
-- a company). Placeholders as in demo.sql, replaced by tools/criar-banco --config.

insert into empresa (loja, nome_empresa, end_empresa, endereco_numero, complemento,
  bairro_empresa, municipio, uf, cep_empresa, cod_municipio, cnpj, insc_estadual,
  fax_empresa, regime_tributario)
values (2, 'PADARIA ORVIK DEMONSTRAÇÃO ME', 'RUA DA MOOCA', '2100', '',
  'MOOCA', 'SÃO PAULO', 'SP', '03104002', '3550308', '45678912000155', '114223587115',
  '1126663333', '1 - SIMPLES NACIONAL');

insert into config_nfe (cnpj, nfe_path_certf, nfe_senha_certf, nfe_serie_certf,
  nfe_forma_emiss, nfe_salvar_arq, nfe_path_arquivo, nfe_token, nfe_idtoken, nfe_versaodf,
  nfe_ws_uf, nfe_ws_uf_aux, nfe_usar_aux_nfce, nfe_ws_ambiente, nfe_ws_visualizar,
  nfe_ws_host, nfe_ws_porta, nfe_ws_usuario, nfe_ws_senha,
  nfe_email_host, nfe_email_porta, nfe_email_usuario, nfe_email_senha,
  nfe_danfe_preview, nfe_path_logomarca, versao_sistema)
values ('45678912000155', '/tmp/emissor-demo/certificado.pfx', '1234', '00',
  0, 'S', '/tmp/emissor-demo/NFe', '000001', '0123456789ABCDEF0123456789ABCDEF', 2,
  'SP', 'SP', 'N', 1, 'N',
  '', '', '', '',
  '', '', '', '',
  'N', '', '1.0.0');

insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (0, 'CONSUMIDOR FINAL', '', '', '', '', '', '', '', 0, '', '', '', '');
insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (1, 'MARIA APARECIDA SOUZA', '39053344705', '', 'RUA JAVARI', '88', '',
  'MOOCA', 'SÃO PAULO', 3550308, 'SÃO PAULO', 'SP', '03112000', '11976543210');
insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (2, 'RESTAURANTE SABOR PAULISTA LTDA', '11444777000161', '533127900416',
  'RUA DO OUVIDOR', '50', '', 'CENTRO', 'SÃO PAULO', 3550308,
  'SÃO PAULO', 'SP', '01007000', '1133332222');

insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe)
values (1, '', 'PÃO FRANCÊS', '19059090', '5102', 'KG', '102', '000', 0);
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe)
values (2, '7891234000064', 'BOLO DE FUBÁ 500G', '19059090', '5102', 'UN', '102', '000', 0);
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe)
values (3, '7891234000071', 'CAFÉ EM GRÃOS 1KG', '09012100', '5102', 'PCT', '102', '000', 0);

insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (1, 'DINHEIRO');
insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (3, 'CARTÃO DE CRÉDITO');

-- Sale 2001, document 1: NFC-e to the customer with CPF, 23.40 in cash.
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (2001, 1, 1, 1, 0.8, 18.00, 14.40, 0, '000');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (2001, 1, 1, 2, 1, 9.00, 9.00, 0, '000');
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (2001, 1, 23.40);

-- Sale 2002, document 2: NF-e to the restaurant, 359.00 by credit card.
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (2002, 2, 2, 3, 5, 59.80, 299.00, 0, '000');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (2002, 2, 2, 1, 3, 20.00, 60.00, 0, '000');
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (2002, 3, 359.00);

commit;
