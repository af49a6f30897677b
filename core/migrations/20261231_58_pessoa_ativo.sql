--#MIGRACAO 20261231_58_pessoa_ativo | Indice por situacao das pessoas lido pelo card de pessoas da tela inicial
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The people card counts the inactive people (and those neither active nor inactive) through
  -- the index; the active ones come from the table's count without reading their rows.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PESSOA_ATIVO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PESSOA_ATIVO ON PESSOA (ATIVO)';
END^
SET TERM ; ^
COMMIT;
