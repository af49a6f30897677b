--#MIGRACAO 20261229_72_porta_balanca | Porta da balanca com o nome completo do dispositivo serial
-- The scale's port holds a device path ("/dev/ttyUSB0", "/dev/serial/by-id/..."), not only
-- "COM1" to "COM10"; ten characters cut such a name.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
              WHERE RF.RDB$RELATION_NAME = 'VENDAS_TERMINAIS' AND RF.RDB$FIELD_NAME = 'BALANCA_PORTA'
                AND F.RDB$FIELD_TYPE = 37 AND F.RDB$CHARACTER_LENGTH < 100)) THEN
    EXECUTE STATEMENT 'ALTER TABLE VENDAS_TERMINAIS ALTER BALANCA_PORTA TYPE VARCHAR(100)';
END^
SET TERM ; ^
COMMIT;
