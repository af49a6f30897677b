--#MIGRACAO 20270109_71_indice_sped_c100_situacao | SPED_C100: indice da apuracao e da situacao do documento
-- The ICMS totals of a month subtract the documents that do not count (cancelled, denied, voided
-- or of another month's run): by the run and the situation the index reaches those few instead
-- of reading every staged document.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_SPED_C100_SPED_SIT')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_SPED_C100_SPED_SIT ON SPED_C100 (FK_SPED, COD_SIT)';
END^
SET TERM ; ^
COMMIT;
