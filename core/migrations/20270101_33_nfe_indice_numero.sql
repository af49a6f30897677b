--#MIGRACAO 20270101_33_nfe_indice_numero | Indice de NFE_MASTER por empresa, serie e numero (a conferencia do numero livre)
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- Whether a number of the series is taken is asked at every numbering of a note.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFE_MASTER_EMP_SERIE_NUM')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFE_MASTER_EMP_SERIE_NUM ON NFE_MASTER (FKEMPRESA, SERIE, NUMERO)';
END^
SET TERM ; ^
COMMIT;
