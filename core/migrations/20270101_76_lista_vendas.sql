--#MIGRACAO 20270101_76_lista_vendas | Indice da lista de vendas por empresa e data de emissao
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The sales list reads one company's sales within a period (this week when it opens) and
  -- counts them per state: an index on company and issue date answers both.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_MASTER_EMP_EMISSAO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_VENDAS_MASTER_EMP_EMISSAO ON VENDAS_MASTER (FKEMPRESA, DATA_EMISSAO)';
END^
SET TERM ; ^
COMMIT;
