--#MIGRACAO 20270101_79b_manifesto_chave_unica | Notas recebidas da SEFAZ: uma linha por empresa e chave
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE VARIABLE lista VARCHAR(8000) = '';
  DECLARE VARIABLE emp INTEGER;
  DECLARE VARIABLE ch VARCHAR(47);
  DECLARE VARIABLE n INTEGER;
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MANIFESTO_EMP_CHAVE')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFE_MANIFESTO_EMP_CHAVE ON NFE_MANIFESTO (FK_EMPRESA, CHAVE)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'UNQ_NFE_MANIFESTO_EMP_CHAVE')) THEN
  BEGIN
    FOR SELECT FK_EMPRESA, CHAVE, COUNT(*) FROM NFE_MANIFESTO
        WHERE CHAVE IS NOT NULL GROUP BY FK_EMPRESA, CHAVE HAVING COUNT(*) > 1
        INTO :emp, :ch, :n DO
      IF (CHAR_LENGTH(lista) < 7800) THEN
        lista = lista || ' empresa ' || COALESCE(emp, 0) || ' chave ' || ch || ' (' || n || ' linhas);';
    -- Rows already repeated stay as they are, and the index waits until they are sorted out:
    -- the message lists them in the migration log and the next start tries again.
    IF (lista <> '') THEN
      EXCEPTION E_MANIFESTO_CHAVE_REPETIDA 'NFE_MANIFESTO com chave repetida:' || lista;
    -- By expression, so that rows without a key (NULL) never collide; the plain index below serves the look-ups.
    EXECUTE STATEMENT 'CREATE UNIQUE INDEX UNQ_NFE_MANIFESTO_EMP_CHAVE ON NFE_MANIFESTO COMPUTED BY (FK_EMPRESA || ''|'' || CHAVE)';
  END
END^
SET TERM ; ^
COMMIT;
