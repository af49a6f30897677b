--#MIGRACAO 20270102_81_vendas_detalhe_codigo_descendente | VENDAS_DETALHE: sem o indice descendente do codigo, que cada item lancado no caixa gravava
-- The largest code past the generator is read from the generator's value up on the primary key,
-- so the sale lines need no descending index of their code; each item entered at the checkout
-- paid one more page written at its commit to keep it.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_VENDAS_DETALHE_COD_D')) THEN
    EXECUTE STATEMENT 'DROP INDEX IDX_VENDAS_DETALHE_COD_D';
END^
SET TERM ; ^
COMMIT;
