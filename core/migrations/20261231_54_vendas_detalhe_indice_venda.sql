--#MIGRACAO 20261231_54_vendas_detalhe_indice_venda | Itens da venda sem o indice so por venda (o de venda e produto ja serve as buscas por venda)
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- IDX_VENDAS_DETALHE_VENDA_PROD (FKVENDA, ID_PRODUTO) finds a sale's items as well as the
  -- index on FKVENDA alone did; each item stored wrote a page of both, a synchronous write each.
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_VENDA_PROD')
      AND EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_VENDA')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_VENDAS_DETALHE_VENDA';
END^
SET TERM ; ^
COMMIT;
