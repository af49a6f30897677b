--#MIGRACAO 20270101_70_orcamento_lista | Indice da lista de orcamentos por empresa e data
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The quotations list reads one company's quotations within a period (this week when it
  -- opens) and counts them per state: an index on company and date answers both.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_ORCAMENTO_EMP_DATA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_ORCAMENTO_EMP_DATA ON ORCAMENTO (FKEMPRESA, DATA)';
END^
SET TERM ; ^
COMMIT;
