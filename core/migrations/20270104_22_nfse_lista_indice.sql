--#MIGRACAO 20270104_22_nfse_lista_indice | NFSE_MASTER: indice descendente do codigo para a lista de NFS-e
-- The NFS-e list shows the newest rows first: walking this index the first rows come without
-- sorting every row of the period.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFSE_MASTER_CODIGO_DESC')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX IDX_NFSE_MASTER_CODIGO_DESC ON NFSE_MASTER (CODIGO)';
END^
SET TERM ; ^
COMMIT;
