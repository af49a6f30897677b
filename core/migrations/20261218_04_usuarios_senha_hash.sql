--#MIGRACAO 20261218_04_usuarios_senha_hash | USUARIOS.SENHA com 120 caracteres para a senha guardada como hash
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- Login passwords are kept as a salted slow hash in a self-describing text
  -- ("$pbkdf2-sha256$<iterations>$<salt>$<hash>", under 100 characters).
  IF (EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
             WHERE RF.RDB$RELATION_NAME = 'USUARIOS' AND RF.RDB$FIELD_NAME = 'SENHA'
               AND COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) < 120)) THEN
    EXECUTE STATEMENT 'ALTER TABLE USUARIOS ALTER SENHA TYPE VARCHAR(120)';
END^
SET TERM ; ^
COMMIT;
