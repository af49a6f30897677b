--#MIGRACAO 20261223_01_caminhos_largos | Caminhos de pastas com ate 255 caracteres
-- Folder paths of the company's fiscal settings hold the program folder followed by a
-- subfolder; 100 characters are too few for an installation in a deep folder, and the first
-- settings row of a company could not be written. All of them are widened at once (one
-- change of the table's structure).
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE VARIABLE CAMPO VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RF.RDB$FIELD_NAME)
        FROM RDB$RELATION_FIELDS RF
        JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
       WHERE RF.RDB$RELATION_NAME = 'VENDAS_PARAMETROS'
         AND (RF.RDB$FIELD_NAME STARTING WITH 'PATH' OR RF.RDB$FIELD_NAME CONTAINING '_PATH')
         AND F.RDB$FIELD_TYPE = 37
         AND F.RDB$CHARACTER_LENGTH < 255
        INTO :CAMPO
  DO
    EXECUTE STATEMENT 'ALTER TABLE VENDAS_PARAMETROS ALTER ' || :CAMPO || ' TYPE VARCHAR(255)';
END^
SET TERM ; ^
