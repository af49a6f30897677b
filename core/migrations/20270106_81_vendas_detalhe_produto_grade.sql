--#MIGRACAO 20270106_81_vendas_detalhe_produto_grade | Um indice das vendas por produto e variante no lugar dos dois separados
-- Every item the checkout stores writes a page of each index of VENDAS_DETALHE at its commit, a
-- synchronous write each. The product's ledger and history read the items by product, the ABC
-- curve's variant detail by product and variant: one index on both serves the two, in place of
-- one on the product and one on the variant.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_PROD_GRADE')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_VENDAS_DETALHE_PROD_GRADE ON VENDAS_DETALHE (ID_PRODUTO, FK_GRADE)';
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_PRODUTO')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_VENDAS_DETALHE_PRODUTO';
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_GRADE')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_VENDAS_DETALHE_GRADE';
END^
SET TERM ; ^
COMMIT;
