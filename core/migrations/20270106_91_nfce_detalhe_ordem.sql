--#MIGRACAO 20270106_91_nfce_detalhe_ordem | NFCE_DETALHE: indice dos itens de cada cupom na ordem dos itens
-- The items of a receipt read in their order (the SPED staging copies them receipt by receipt)
-- walk this index instead of sorting each receipt's few items.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFCE_DETALHE_ORDEM')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFCE_DETALHE_ORDEM ON NFCE_DETALHE (FKVENDA, ITEM, CODIGO)';
END^
SET TERM ; ^
COMMIT;
