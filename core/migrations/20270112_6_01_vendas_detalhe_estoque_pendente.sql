--#MIGRACAO 20270112_6_01_vendas_detalhe_estoque_pendente | Itens do caixa com a baixa do estoque pendente ate a conclusao da venda
-- A line the checkout enters no longer writes its product's balance at once: it is marked 'S'
-- and the sale's conclusion moves the stock of its marked lines and clears the mark. A line
-- without the mark (every line stored before, and the lines of a variant, a batch or a kit)
-- moved its stock when it went in, and a cancellation gives that back.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'VENDAS_DETALHE' AND RDB$FIELD_NAME = 'ESTOQUE_PENDENTE')) THEN
    EXECUTE STATEMENT 'ALTER TABLE VENDAS_DETALHE ADD ESTOQUE_PENDENTE CHAR(1)';
END^
SET TERM ; ^
COMMIT;
