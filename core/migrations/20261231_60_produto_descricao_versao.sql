--#MIGRACAO 20261231_60_produto_descricao_versao | PRODUTO_DESCRICAO_BUSCA: transacao que gravou cada descricao, para o indice em memoria do caixa
-- The checkout keeps the descriptions in memory and, at each search, reads only the rows written
-- since its last look. VERSAO is the number of the transaction that wrote the row: a reader that
-- took the database's oldest active transaction before reading knows that every row written by
-- an older one was already there to read, and that any later write carries that number or a
-- higher one. (Numbers drawn from a generator would not do: a writer takes its number when it
-- writes and shows it when it commits, so a lower number can appear after a higher one.)
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'PRODUTO_DESCRICAO_BUSCA' AND RDB$FIELD_NAME = 'VERSAO')) THEN
    EXECUTE STATEMENT 'ALTER TABLE PRODUTO_DESCRICAO_BUSCA ADD VERSAO BIGINT DEFAULT 0 NOT NULL';
END^
SET TERM ; ^
COMMIT;

SET TERM ^ ;
CREATE OR ALTER TRIGGER PRODUTO_DESCRICAO_BUSCA_AIU FOR PRODUTO ACTIVE AFTER INSERT OR UPDATE POSITION 30 AS
BEGIN
  IF (INSERTING OR NEW.CODIGO IS DISTINCT FROM OLD.CODIGO OR NEW.EMPRESA IS DISTINCT FROM OLD.EMPRESA
      OR NEW.DESCRICAO IS DISTINCT FROM OLD.DESCRICAO) THEN
  BEGIN
    IF (UPDATING AND NEW.CODIGO IS DISTINCT FROM OLD.CODIGO) THEN
      DELETE FROM PRODUTO_DESCRICAO_BUSCA WHERE CODIGO = OLD.CODIGO;
    UPDATE OR INSERT INTO PRODUTO_DESCRICAO_BUSCA (CODIGO, EMPRESA, DESCRICAO, VERSAO)
      VALUES (NEW.CODIGO, NEW.EMPRESA, NEW.DESCRICAO, CURRENT_TRANSACTION) MATCHING (CODIGO);
  END
END^
SET TERM ; ^
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PRODUTO_DESC_BUSCA_VERSAO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PRODUTO_DESC_BUSCA_VERSAO ON PRODUTO_DESCRICAO_BUSCA (VERSAO)';
END^
SET TERM ; ^
COMMIT;
