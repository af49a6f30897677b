--#MIGRACAO 20261231_56_indices_painel_abertos | Indices das contas em aberto e das NF-e autorizadas lidas pelos cards da tela inicial
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The payables card sums the company's open bills ('A') due up to the month's end: the situation
  -- in the index leaves the paid ones unread.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_CPAGAR_EMP_SIT_VENCIMENTO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CPAGAR_EMP_SIT_VENCIMENTO ON CPAGAR (FKEMPRESA, SITUACAO, DTVENCIMENTO)';
  -- The receivables card sums every title not settled ('T'), whatever its situation: the due date
  -- of the titles still open, NULL for the settled ones, so that only the open ones are read.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_CRECEBER_VENCIMENTO_ABERTO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_CRECEBER_VENCIMENTO_ABERTO ON CRECEBER COMPUTED BY (IIF(COALESCE(SITUACAO, '''') <> ''T'', DTVENCIMENTO, NULL))';
  -- The sales card's fiscal share reads the invoices authorised ('2') since the first of the month.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_SIT_EMISSAO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFE_MASTER_SIT_EMISSAO ON NFE_MASTER (SITUACAO, DATA_EMISSAO)';
END^
SET TERM ; ^
COMMIT;
