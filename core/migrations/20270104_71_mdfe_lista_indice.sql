--#MIGRACAO 20270104_71_mdfe_lista_indice | Indice da lista de MDF-e por empresa, situacao e data
-- The MDF-e list walks the company's manifests of one state over a period, and the 30-day
-- warning counts the company's transmitted ones: both by company, state and date.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_MDFE_MASTER_EMP_SIT_DATA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_MDFE_MASTER_EMP_SIT_DATA ON MDFE_MASTER (FK_EMPRESA, SITUACAO, DATA)';
END^
SET TERM ; ^
COMMIT;
