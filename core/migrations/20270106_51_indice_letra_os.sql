--#MIGRACAO 20270106_51_indice_letra_os | Indice das OS pela letra da situacao (vazia lida como A), lido pelo relatorio de OS em aberto
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The open orders are found by their letter with an empty one read as "A", the very expression
  -- the reports filter by: only the open orders' rows are read, not every order of the company.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_OS_MASTER_LETRA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_OS_MASTER_LETRA ON OS_MASTER COMPUTED BY (COALESCE(NULLIF(TRIM(SITUACAO), ''''), ''A''))';
END^
SET TERM ; ^
COMMIT;
