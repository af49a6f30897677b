--#MIGRACAO 20270111_3_01_vendas_vazias_indice | Auditoria da DRE: indice das vendas finalizadas sem valor, por empresa
-- The income statement's audit lists and cancels the finished sales without a total: few in
-- any company, but the company's index would walk every sale of the company to find them. The
-- computed index keeps only those (the company when the sale is finished with a total of 0 or
-- less, null for every other sale); used only by queries written with the same expression.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_MASTER_VAZIA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_VENDAS_MASTER_VAZIA ON VENDAS_MASTER COMPUTED BY (IIF(SITUACAO = ''F'' AND COALESCE(TOTAL, 0) <= 0, FKEMPRESA, NULL))';
END^
SET TERM ; ^
COMMIT;
