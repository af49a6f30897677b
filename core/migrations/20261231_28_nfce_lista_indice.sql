--#MIGRACAO 20261231_28_nfce_lista_indice | NFCE_MASTER: indice da lista de NFC-e (empresa, situacao e emissao)
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The NFC-e screen lists and counts one company's receipts of a period by situation.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFCE_MASTER_LISTA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFCE_MASTER_LISTA ON NFCE_MASTER (FKEMPRESA, SITUACAO, DATA_EMISSAO)';
END^
SET TERM ; ^
COMMIT;
