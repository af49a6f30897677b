--#MIGRACAO 20270112_1_nfce_codigo_descendente | Indice descendente no codigo das NFC-e, para o maior codigo sem ler a tabela inteira
-- A new receipt takes the largest code stored plus one, and the income statement cuts a period's
-- receipts into runs of codes up to the last one: both read the top of a descending index,
-- where without one the engine reads every receipt.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME
                 WHERE I.RDB$RELATION_NAME = 'NFCE_MASTER' AND I.RDB$INDEX_TYPE = 1 AND I.RDB$SEGMENT_COUNT = 1
                   AND S.RDB$FIELD_NAME = 'CODIGO')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX IDX_NFCE_MASTER_COD_D ON NFCE_MASTER (CODIGO)';
END^
SET TERM ; ^
COMMIT;
