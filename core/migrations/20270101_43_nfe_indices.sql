--#MIGRACAO 20270101_43_nfe_indices | NF-e: maior numero da serie lido pelo topo de um indice descendente; indices repetidos de NFE_MASTER e NFE_DETALHE removidos
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The largest number of a company's series (the preview of a new note, the seed of the fiscal
  -- counter) is read at the top of a descending index instead of over every note of the series;
  -- the same index answers whether a number of the series is taken.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_EMP_SERIE_NUM_D')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX IDX_NFE_MASTER_EMP_SERIE_NUM_D ON NFE_MASTER (FKEMPRESA, SERIE, NUMERO)';
END^
SET TERM ; ^
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- Each index is one more page written at the commit of every note and item: those whose
  -- columns lead another index of the table go.
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_EMP_SERIE_NUM')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_NFE_MASTER_EMP_SERIE_NUM';
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_EMP_SERIE')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_NFE_MASTER_EMP_SERIE';
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_DETALHE_NFE')
      AND EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_DETALHE_NFE_ITEM')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_NFE_DETALHE_NFE';
END^
SET TERM ; ^
COMMIT;
