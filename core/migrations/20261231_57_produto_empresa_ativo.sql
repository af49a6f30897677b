--#MIGRACAO 20261231_57_produto_empresa_ativo | Indice por empresa e situacao dos produtos lido pelo card de produtos da tela inicial
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The products card counts the company's inactive products (and those neither active nor
  -- inactive) through the index; the active ones come from the table's count without reading
  -- their rows.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PRODUTO_EMPRESA_ATIVO')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PRODUTO_EMPRESA_ATIVO ON PRODUTO (EMPRESA, ATIVO)';
END^
SET TERM ; ^
COMMIT;
