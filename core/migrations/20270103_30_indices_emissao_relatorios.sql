--#MIGRACAO 20270103_30_indices_emissao_relatorios | Indices pela data de emissao das vendas e das NF-e lidos pelos relatorios
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The report forms read a period of sales and of invoices of every company: without these the
  -- whole year is read to print a month.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_MASTER_EMISSAO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_VENDAS_MASTER_EMISSAO ON VENDAS_MASTER (DATA_EMISSAO)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_EMISSAO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFE_MASTER_EMISSAO ON NFE_MASTER (DATA_EMISSAO)';
END^
SET TERM ; ^
COMMIT;
