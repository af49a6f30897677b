--#MIGRACAO 20270111_1_sped_c100_sem_indice_da_geracao | SPED_C100: sem o indice so da geracao (o da geracao e situacao o cobre)
-- The index of (FK_SPED, COD_SIT) serves every search by the run alone as well, so the index of
-- FK_SPED by itself only costs: a key written for every staged document and removed again when
-- the staging is cleared.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_SPED_C100_SPED')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_SPED_C100_SPED';
END^
SET TERM ; ^
COMMIT;
