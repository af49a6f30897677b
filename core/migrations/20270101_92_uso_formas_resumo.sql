--#MIGRACAO 20270101_92_uso_formas_resumo | Formas de pagamento: resumo dos usos nas tabelas grandes
-- Before a payment method is deleted the register counts its rows in every place that may use
-- it. In the sales' payments, the cash book, the receivables, the payables and the customers'
-- running accounts a method used for years has hundreds of thousands of rows, and counting them
-- means visiting each one. The triggers below write, for each row of those tables that gets,
-- changes or loses a method, one row of difference (+1 or -1) into a narrow table: only inserts,
-- so two terminals writing at once never wait for each other. The usage check adds up the rows of
-- the method; the back office folds each key's rows into one (finance/CadastroFormas.cpp).
--
-- FPG_USO_RESUMO: FK_FPG the method's code, LUGAR the place (0 VENDAS_FPG.ID_FORMA, 1 CAIXA.FPG,
-- 3 CRECEBER.FPG_VENDA, 4 CPAGAR.FK_FPG, 8 PESSOA_CONTA.FK_FPG: the order of the register's list
-- of places), QTD the difference in rows.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'FPG_USO_RESUMO')) THEN
    EXECUTE STATEMENT 'CREATE TABLE FPG_USO_RESUMO (FK_FPG INTEGER NOT NULL, LUGAR SMALLINT NOT NULL, QTD INTEGER NOT NULL)';
END^
SET TERM ; ^
COMMIT;

-- The summary's index, one trigger per place, all of the same form, and the rows stored before
-- the triggers, one per key (the summary is emptied first, in the same transaction).
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE TABELA VARCHAR(31);
  DECLARE COLUNA VARCHAR(31);
  DECLARE LUGAR SMALLINT;
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_FPG_USO_RESUMO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_FPG_USO_RESUMO ON FPG_USO_RESUMO (FK_FPG, LUGAR)';
  DELETE FROM FPG_USO_RESUMO;
  FOR SELECT TABELA, COLUNA, LUGAR FROM (
        SELECT CAST('VENDAS_FPG' AS VARCHAR(31)) AS TABELA, CAST('ID_FORMA' AS VARCHAR(31)) AS COLUNA, CAST(0 AS SMALLINT) AS LUGAR
          FROM RDB$DATABASE
        UNION ALL SELECT 'CAIXA', 'FPG', 1 FROM RDB$DATABASE
        UNION ALL SELECT 'CRECEBER', 'FPG_VENDA', 3 FROM RDB$DATABASE
        UNION ALL SELECT 'CPAGAR', 'FK_FPG', 4 FROM RDB$DATABASE
        UNION ALL SELECT 'PESSOA_CONTA', 'FK_FPG', 8 FROM RDB$DATABASE)
      INTO :TABELA, :COLUNA, :LUGAR DO
  BEGIN
    EXECUTE STATEMENT 'CREATE OR ALTER TRIGGER ' || TABELA || '_USO_AIUD FOR ' || TABELA
      || ' ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 41 AS BEGIN '
      || 'IF (UPDATING AND NEW.' || COLUNA || ' IS NOT DISTINCT FROM OLD.' || COLUNA || ') THEN EXIT; '
      || 'IF (NOT INSERTING AND OLD.' || COLUNA || ' IS NOT NULL) THEN '
      || 'INSERT INTO FPG_USO_RESUMO (FK_FPG, LUGAR, QTD) VALUES (OLD.' || COLUNA || ', ' || LUGAR || ', -1); '
      || 'IF (NOT DELETING AND NEW.' || COLUNA || ' IS NOT NULL) THEN '
      || 'INSERT INTO FPG_USO_RESUMO (FK_FPG, LUGAR, QTD) VALUES (NEW.' || COLUNA || ', ' || LUGAR || ', 1); END';
    EXECUTE STATEMENT 'INSERT INTO FPG_USO_RESUMO (FK_FPG, LUGAR, QTD) SELECT ' || COLUNA || ', ' || LUGAR || ', COUNT(*) FROM '
      || TABELA || ' WHERE ' || COLUNA || ' IS NOT NULL GROUP BY ' || COLUNA;
  END
END^
SET TERM ; ^
COMMIT;
