--#MIGRACAO 20261220_02_painel_card_config | Tabela PAINEL_CARD_CONFIG: cards da tela inicial desligados por empresa
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- One row per company and home card (ID in upper case: OS, VENDAS, TICKET, ...).
  -- ATIVO 'N' switches the card off; a card without a row is shown.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PAINEL_CARD_CONFIG')) THEN
    EXECUTE STATEMENT
'CREATE TABLE PAINEL_CARD_CONFIG (
  FK_EMPRESA  INTEGER NOT NULL,
  ID          VARCHAR(30) NOT NULL,
  ATIVO       CHAR(1) DEFAULT ''S'',
  CONSTRAINT PK_PAINEL_CARD_CONFIG PRIMARY KEY (FK_EMPRESA, ID)
)';
END^
SET TERM ; ^
COMMIT;
