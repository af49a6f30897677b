--#MIGRACAO 20261220_01_grid_coluna_config | Tabela GRID_COLUNA_CONFIG: colunas visiveis dos grids por empresa
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- One row per company, grid and column. GRID is the screen's grid identifier (a constant
  -- of the program), CAMPO the column's field name in upper case, VISIVEL 'S' or 'N'.
  -- A column without a row keeps the visibility it was designed with.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'GRID_COLUNA_CONFIG')) THEN
    EXECUTE STATEMENT
'CREATE TABLE GRID_COLUNA_CONFIG (
  FK_EMPRESA  INTEGER NOT NULL,
  GRID        VARCHAR(40) NOT NULL,
  CAMPO       VARCHAR(60) NOT NULL,
  VISIVEL     CHAR(1) DEFAULT ''S'',
  CONSTRAINT PK_GRID_COLUNA_CONFIG PRIMARY KEY (FK_EMPRESA, GRID, CAMPO)
)';
END^
SET TERM ; ^
COMMIT;
