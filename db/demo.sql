-- Demonstration data on top of schema.sql: one company in São Paulo under the
-- normal regime with its homologation settings on layout 4.00 (NFE_VERSAODF 3)
-- and the 2026 tax reform (each product's IBS/CBS situation and class; the
-- company's rates are the schema's 2026 defaults), customers, products and three
-- recorded sales (NFC-e anonymous, NFC-e with CPF, NF-e to a company in RJ).
-- Placeholders that tools/criar-banco replaces with --config COLUNA=VALOR:
-- NFE_PATH_ARQUIVO, NFE_PATH_CERTF, NFE_SENHA_CERTF, NFE_SERIE_CERTF, NFE_PATH_LOGOMARCA.

insert into empresa (loja, nome_empresa, end_empresa, endereco_numero, complemento,
  bairro_empresa, municipio, uf, cep_empresa, cod_municipio, cnpj, insc_estadual,
  fax_empresa, regime_tributario)
values (1, 'MERCADO ORVIK DEMONSTRAÇÃO LTDA', 'AVENIDA PAULISTA', '1578', 'LOJA 2',
  'BELA VISTA', 'SÃO PAULO', 'SP', '01310200', '3550308', '27489136000163', '114223587115',
  '1133334444', '3 - REGIME NORMAL');

insert into config_nfe (cnpj, nfe_path_certf, nfe_senha_certf, nfe_serie_certf,
  nfe_forma_emiss, nfe_salvar_arq, nfe_path_arquivo, nfe_token, nfe_idtoken, nfe_versaodf,
  nfe_ws_uf, nfe_ws_uf_aux, nfe_usar_aux_nfce, nfe_ws_ambiente, nfe_ws_visualizar,
  nfe_ws_host, nfe_ws_porta, nfe_ws_usuario, nfe_ws_senha,
  nfe_email_host, nfe_email_porta, nfe_email_usuario, nfe_email_senha,
  nfe_danfe_preview, nfe_path_logomarca, versao_sistema)
values ('27489136000163', '/tmp/emissor-demo/certificado.pfx', '1234', '00',
  0, 'S', '/tmp/emissor-demo/NFe', '000001', '0123456789ABCDEF0123456789ABCDEF', 3,
  'SP', 'SP', 'N', 1, 'N',
  '', '', '', '',
  '', '', '', '',
  'N', '', '1.0.0');

insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (0, 'CONSUMIDOR FINAL', '', '', '', '', '', '', '', 0, '', '', '', '');
insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (1, 'JOSÉ DA SILVA ARAÚJO', '52998224725', '', 'RUA AUGUSTA', '950', 'APTO 31',
  'CONSOLAÇÃO', 'SÃO PAULO', 3550308, 'SÃO PAULO', 'SP', '01304001', '11987654321');
insert into clientes (id_cliente, razao, cnpj, insc_estadual, endereco, numero, complemento,
  bairro, municipio, cod_municipio, cidade, uf, cep, telefones)
values (2, 'COMÉRCIO DE UTILIDADES CARIOCA LTDA', '08513742000122', '86523140',
  'RUA DA ASSEMBLEIA', '10', 'SALA 1201', 'CENTRO', 'RIO DE JANEIRO', 3304557,
  'RIO DE JANEIRO', 'RJ', '20011901', '2122223333');

-- CFOP 5xxx for sales inside SP (NFC-e), 6102 for the interstate NF-e.
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (1, '7891234000019', 'BISCOITO RECHEADO CHOCOLATE 140G', '19053100', '5102', 'UN', '102', '000', 18, '000', '000001');
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (2, '7891234000026', 'REFRIGERANTE COLA PET 2L', '22021000', '5405', 'UN', '500', '060', 0, '000', '000001');
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (3, '7891234000033', 'CAFÉ TORRADO E MOÍDO 500G', '09012100', '5102', 'PCT', '102', '000', 18, '000', '000001');
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (4, '', 'ARROZ BRANCO TIPO 1 5KG', '10063021', '5102', 'PCT', '103', '040', 0, '000', '000001');
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (5, '7891234000040', 'CAIXA ORGANIZADORA PLÁSTICA 20L', '39249000', '6102', 'UN', '101', '000', 12, '000', '000001');
insert into produtos (id_produto, codigo_barra_produto, descricao_produto, ncm_danfe,
  cfop_danfe, unidade_medida, csosn_danfe, cst_danfe, picmsst_danfe, cst_ibscbs, cclasstrib)
values (6, '7891234000057', 'GARRAFA TÉRMICA INOX 1L', '96170010', '6102', 'UN', '101', '000', 12, '000', '000001');

insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (1, 'DINHEIRO');
insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (2, 'CHEQUE');
insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (3, 'CARTÃO DE CRÉDITO');
insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (4, 'CARTÃO DE DÉBITO');
insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (5, 'BOLETO BANCÁRIO');

-- Sale 1001, document 1: NFC-e to the anonymous consumer, 34.99 paid in cash and debit card.
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1001, 1, 0, 1, 2, 3.50, 7.00, 0, '000');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1001, 1, 0, 2, 1, 8.99, 8.99, 0, '060');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1001, 1, 0, 3, 1, 19.50, 19.50, 0.50, '000');
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (1001, 1, 20.00);
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (1001, 4, 14.99);

-- Sale 1002, document 2: NFC-e to the customer with CPF, 35.40 by credit card.
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1002, 2, 1, 4, 1, 24.90, 24.90, 0, '040');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1002, 2, 1, 1, 3, 3.50, 10.50, 0, '000');
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (1002, 3, 35.40);

-- Sale 1003, document 3: NF-e to the company in Rio de Janeiro, 762.50 by bank slip.
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1003, 3, 2, 5, 10, 45.00, 450.00, 0, '000');
insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe)
values (1003, 3, 2, 6, 5, 62.50, 312.50, 0, '000');
insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (1003, 5, 762.50);

commit;
