--#MIGRACAO 20261220_03_menu_favorito | Tabela MENU_FAVORITO: telas fixadas no menu lateral por empresa e usuario
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- Favourite menu entries of each user in each company. MENU is the menu item's name,
  -- ORDEM the 1-based order per company and user.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'MENU_FAVORITO')) THEN
    EXECUTE STATEMENT
'CREATE TABLE MENU_FAVORITO (
  FK_EMPRESA  INTEGER NOT NULL,
  FK_USUARIO  INTEGER NOT NULL,
  MENU        VARCHAR(100) NOT NULL,
  ORDEM       INTEGER,
  CONSTRAINT PK_MENU_FAVORITO PRIMARY KEY (FK_EMPRESA, FK_USUARIO, MENU)
)';
END^
SET TERM ; ^
COMMIT;
