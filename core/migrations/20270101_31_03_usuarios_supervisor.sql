--#MIGRACAO 20270101_31_03_usuarios_supervisor | USUARIOS: o ultimo supervisor ativo nao sai; direitos apagados com o usuario
-- No change may leave the database without an active supervisor: an update or delete whose old
-- row is an active supervisor (and whose new row, if any, is not) is refused when no other
-- active supervisor remains. The other active supervisors are locked (WITH LOCK), so two
-- terminals removing one each at the same moment cannot both pass: the second meets the
-- first's lock and fails. Changes that keep the row an active supervisor (the password hash
-- after connection, the case flag) never reach the check.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_ULTIMO_SUPERVISOR')) THEN
    EXECUTE STATEMENT 'CREATE EXCEPTION E_ULTIMO_SUPERVISOR ''Este é o único supervisor ativo: marque outro usuário como supervisor ativo antes.''';
END^
SET TERM ; ^
COMMIT;
SET TERM ^ ;
CREATE OR ALTER TRIGGER USUARIOS_ULTIMO_SUPERVISOR FOR USUARIOS ACTIVE BEFORE UPDATE OR DELETE POSITION 10
AS
DECLARE VARIABLE C INTEGER;
DECLARE VARIABLE N INTEGER = 0;
BEGIN
  IF (COALESCE(OLD.SUPERVISOR, 'N') = 'S' AND COALESCE(OLD.ATIVO, 'N') = 'S') THEN
  BEGIN
    IF (DELETING OR COALESCE(NEW.SUPERVISOR, 'N') <> 'S' OR COALESCE(NEW.ATIVO, 'N') <> 'S') THEN
    BEGIN
      FOR SELECT CODIGO FROM USUARIOS
           WHERE CODIGO <> OLD.CODIGO AND SUPERVISOR = 'S' AND ATIVO = 'S'
            WITH LOCK INTO :C DO
        N = N + 1;
      IF (N = 0) THEN
        EXCEPTION E_ULTIMO_SUPERVISOR;
    END
  END
END^
-- A user's rights go with the user (PEMISSOES.FKUSUARIO is an integer, USUARIOS.CODIGO a small
-- integer: a trigger does what a cascading key would).
CREATE OR ALTER TRIGGER USUARIOS_PERMISSOES_EXCLUI FOR USUARIOS ACTIVE AFTER DELETE POSITION 10
AS
BEGIN
  DELETE FROM PEMISSOES WHERE FKUSUARIO = OLD.CODIGO;
END^
SET TERM ; ^
COMMIT;
