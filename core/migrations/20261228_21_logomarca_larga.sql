--#MIGRACAO 20261228_21_logomarca_larga | VENDAS_PARAMETROS.LOGOMARCA com ate 255 caracteres, como os outros caminhos
-- The logo is a file path like the folder paths of the same table, which already hold 255
-- characters; with 100 a logo kept in a deep folder could not be chosen.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1
               FROM RDB$RELATION_FIELDS RF
               JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
              WHERE RF.RDB$RELATION_NAME = 'VENDAS_PARAMETROS'
                AND RF.RDB$FIELD_NAME = 'LOGOMARCA'
                AND F.RDB$FIELD_TYPE = 37
                AND F.RDB$CHARACTER_LENGTH < 255)) THEN
    EXECUTE STATEMENT 'ALTER TABLE VENDAS_PARAMETROS ALTER LOGOMARCA TYPE VARCHAR(255)';
END^
SET TERM ; ^
COMMIT;
