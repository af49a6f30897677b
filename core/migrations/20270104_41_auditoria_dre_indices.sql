--#MIGRACAO 20270104_41_auditoria_dre_indices | Auditoria da DRE: indices do historico e da conta do caixa, dos titulos por fornecedor e data, dos produtos sem custo ou de custo irreal e das vendas canceladas
-- The income statement's audit looks for refunds by the start of the cash-book history, counts
-- the cash-book rows of an account (a plain index of the account; none on the payments' account,
-- which would turn the income statement's lowest account of a payable into a walk of that
-- index), walks a supplier's
-- payables newest first for the account they were paid on, and starts from
-- the few products without cost or with an unreal cost and from the cancelled sales of a
-- company (computed indexes, used only by queries written with the same expression).
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_CAIXA_HISTORICO_MAIUSC')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CAIXA_HISTORICO_MAIUSC ON CAIXA COMPUTED BY (UPPER(HISTORICO))';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS S JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME
                 WHERE I.RDB$RELATION_NAME = 'CAIXA' AND S.RDB$FIELD_NAME = 'FKPLANO' AND S.RDB$FIELD_POSITION = 0)) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CAIXA_PLANO ON CAIXA (FKPLANO)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_CPAGAR_FORNECE_DATA_D')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX IDX_CPAGAR_FORNECE_DATA_D ON CPAGAR (FKFORNECE, DATA)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PRODUTO_SEM_CUSTO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PRODUTO_SEM_CUSTO ON PRODUTO COMPUTED BY (COALESCE(PR_CUSTO, 0))';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PRODUTO_CUSTO_IRREAL')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PRODUTO_CUSTO_IRREAL ON PRODUTO COMPUTED BY (IIF(PR_CUSTO > 0 AND PR_VENDA > 0 AND PR_CUSTO > PR_VENDA * 10, 1, NULL))';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_MASTER_CANCELADA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_VENDAS_MASTER_CANCELADA ON VENDAS_MASTER COMPUTED BY (IIF(SITUACAO = ''C'', FKEMPRESA, NULL))';
END^
SET TERM ; ^
COMMIT;
