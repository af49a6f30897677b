--#MIGRACAO 20270101_42_pessoa_indice_cliente | Indice pela marca de cliente lido pelas contagens da lista de pessoas
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The person list counts its customers without reading their rows: all rows counted, less
  -- those read through this index (and the situation's) that are not active customers.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PESSOA_CLI')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PESSOA_CLI ON PESSOA (CLI)';
END^
SET TERM ; ^
COMMIT;
