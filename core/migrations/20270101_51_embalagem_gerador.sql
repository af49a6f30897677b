--#MIGRACAO 20270101_51_embalagem_gerador | Embalagens: gerador dos codigos e um codigo auxiliar por embalagem (onde os dados permitem)
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE VARIABLE MAIOR INTEGER;
BEGIN
  -- Packagings take their codes from a generator, pulled to the largest code in use.
  IF (NOT EXISTS(SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_EMBALAGEM')) THEN
  BEGIN
    EXECUTE STATEMENT 'CREATE SEQUENCE GEN_EMBALAGEM';
    SELECT COALESCE(MAX(CODIGO), 0) FROM EMBALAGEM INTO :MAIOR;
    EXECUTE STATEMENT 'ALTER SEQUENCE GEN_EMBALAGEM RESTART WITH ' || MAIOR;
  END
  -- The checkout finds one packaging per auxiliary code. Where two rows already share a code the
  -- index is left out; the rows are listed by the query below and the packaging window refuses
  -- a code held by another row on every save.
  --   SELECT UPPER(TRIM(AUXILIAR)), COUNT(*) FROM EMBALAGEM GROUP BY 1 HAVING COUNT(*) > 1
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_UNQ_EMBALAGEM_AUXILIAR')
      AND NOT EXISTS(SELECT 1 FROM EMBALAGEM GROUP BY UPPER(TRIM(AUXILIAR)) HAVING COUNT(*) > 1)) THEN
    EXECUTE STATEMENT 'CREATE UNIQUE INDEX IDX_UNQ_EMBALAGEM_AUXILIAR ON EMBALAGEM COMPUTED BY (UPPER(TRIM(AUXILIAR)))';
END^
SET TERM ; ^
COMMIT;
