--#MIGRACAO 20270108_41_nfce_sat_serie_indice | NFCE_MASTER: indice da lista de SAT na ordem de serie e numero do CF-e
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The SAT coupon list's default order (series, coupon number) within one company's situation:
  -- the list walks it and reads only the first page's rows, the period saying which ones count.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFCE_MASTER_SAT_SERIE')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFCE_MASTER_SAT_SERIE ON NFCE_MASTER (FKEMPRESA, SITUACAO, SERIE, SAT_NUMERO_CFE, CODIGO)';
END^
SET TERM ; ^
COMMIT;
