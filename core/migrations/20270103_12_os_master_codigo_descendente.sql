--#MIGRACAO 20270103_12_os_master_codigo_descendente | Indice descendente no numero da O.S., para o maior numero sem ler a tabela inteira
-- Each order number is checked against the largest number stored (orders imported by other
-- means may lie past the counter); that largest number is read at the top of a descending index.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME
                 WHERE I.RDB$RELATION_NAME = 'OS_MASTER' AND I.RDB$INDEX_TYPE = 1 AND I.RDB$SEGMENT_COUNT = 1
                   AND S.RDB$FIELD_NAME = 'CODIGO')) THEN
    EXECUTE STATEMENT 'CREATE DESCENDING INDEX IDX_OS_MASTER_CODIGO_D ON OS_MASTER (CODIGO)';
END^
SET TERM ; ^
COMMIT;
