--#MIGRACAO 20270101_71_nfe_item_origem | NF-e: origem da mercadoria no item da nota
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The goods origin (0 to 8) of an NF-e item, taken from the product's ICMS code when the item is
  -- launched and editable on the item; empty on older items, which keep the product's ORIGEM.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'NFE_DETALHE' AND RDB$FIELD_NAME = 'ORIGEM')) THEN
    EXECUTE STATEMENT 'ALTER TABLE NFE_DETALHE ADD ORIGEM SMALLINT';
END^
SET TERM ; ^
COMMIT;
