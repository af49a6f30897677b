--#MIGRACAO 20270101_33_nfe_qtd_movida | NFE_DETALHE.QTD_MOVIDA: o que a gravacao da nota ja moveu do estoque
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- What saving the note moved of each item; each save moves the difference against it.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'NFE_DETALHE' AND RDB$FIELD_NAME = 'QTD_MOVIDA')) THEN
    EXECUTE STATEMENT 'ALTER TABLE NFE_DETALHE ADD QTD_MOVIDA NUMERIC(18,3) DEFAULT 0';
END^
SET TERM ; ^
COMMIT;
-- Items written before count as moved in full.
UPDATE NFE_DETALHE SET QTD_MOVIDA = QTD WHERE QTD_MOVIDA IS NULL;
COMMIT;
