--#MIGRACAO 20270113_7_01_vendas_master_situacao_itens | O estado e o usuario da venda vao aos itens quando mudam no cabecalho
-- The checkout writes the sale's totals at every item it enters: the header's update trigger
-- read every item of the sale each time to find none to change. The items take the state and
-- the user when the header's change (a line takes them from the header as it goes in); the
-- payment rows, few and written with the state still open, at every update as before.
SET TERM ^ ;
CREATE OR ALTER TRIGGER VENDAS_MASTER_AU_SITUACAO FOR VENDAS_MASTER ACTIVE AFTER UPDATE POSITION 10 AS
BEGIN
  -- The sale's state and user travel with the header (only rows that differ are written).
  IF (NEW.SITUACAO IS DISTINCT FROM OLD.SITUACAO OR NEW.FK_USUARIO IS DISTINCT FROM OLD.FK_USUARIO) THEN
    UPDATE VENDAS_DETALHE SET SITUACAO = NEW.SITUACAO, FK_USUARIO = NEW.FK_USUARIO
     WHERE FKVENDA = NEW.CODIGO
       AND (SITUACAO IS DISTINCT FROM NEW.SITUACAO OR FK_USUARIO IS DISTINCT FROM NEW.FK_USUARIO);
  UPDATE VENDAS_FPG SET SITUACAO = NEW.SITUACAO, FK_USUARIO = NEW.FK_USUARIO
   WHERE VENDAS_MASTER = NEW.CODIGO
     AND (SITUACAO IS DISTINCT FROM NEW.SITUACAO OR FK_USUARIO IS DISTINCT FROM NEW.FK_USUARIO);
END^
SET TERM ; ^
COMMIT;
