--#MIGRACAO 20270107_71_indice_caixa_emissao | CAIXA: indice da emissao para os relatorios de todas as empresas
-- The chart-of-accounts report and the card receipts list the cash rows of a period of every
-- company: the company-first index cannot serve them.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS S JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME
                 WHERE I.RDB$RELATION_NAME = 'CAIXA' AND S.RDB$FIELD_NAME = 'EMISSAO' AND S.RDB$FIELD_POSITION = 0)) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CAIXA_EMISSAO ON CAIXA (EMISSAO)';
END^
SET TERM ; ^
COMMIT;
