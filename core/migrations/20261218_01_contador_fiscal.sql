--#MIGRACAO 20261218_01_contador_fiscal | Tabela CONTADOR_FISCAL: ultimo numero fiscal por empresa, modelo e serie
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- One row per company, model ("55" NF-e, "65" NFC-e, "RPS", and "OS" for the service
  -- orders of every company) and series. ULTIMO_NUMERO is the last number handed out;
  -- NUMERO_INICIAL the number of a forced restart (null when seeded from the documents).
  -- The program takes and gives back numbers in short transactions of their own.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CONTADOR_FISCAL')) THEN
    EXECUTE STATEMENT
'CREATE TABLE CONTADOR_FISCAL (
  FKEMPRESA      INTEGER NOT NULL,
  MODELO         VARCHAR(10) NOT NULL,
  SERIE          VARCHAR(10) NOT NULL,
  ULTIMO_NUMERO  INTEGER DEFAULT 0 NOT NULL,
  NUMERO_INICIAL INTEGER,
  CONSTRAINT PK_CONTADOR_FISCAL PRIMARY KEY (FKEMPRESA, MODELO, SERIE)
)';
END^
SET TERM ; ^
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- Columns missing from a table made by an older version of the system.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CONTADOR_FISCAL' AND RDB$FIELD_NAME = 'NUMERO_INICIAL')) THEN
    EXECUTE STATEMENT 'ALTER TABLE CONTADOR_FISCAL ADD NUMERO_INICIAL INTEGER';
END^
SET TERM ; ^
COMMIT;
