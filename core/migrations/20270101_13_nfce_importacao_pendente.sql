--#MIGRACAO 20270101_13_nfce_importacao_pendente | NFCE_IMPORTACAO_PENDENTE: XML de NFC-e importados que esperam a confirmacao da Sefaz
-- An imported NFC-e file is taken as authorised only when the tax authority confirms its key's
-- protocol. While the authority cannot be reached the file waits here, outside NFCE_MASTER, with
-- its XML, until a later import run confirms it (it then goes into NFCE_MASTER) or the authority
-- denies it (it leaves this table). One row per access key.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'NFCE_IMPORTACAO_PENDENTE')) THEN
    EXECUTE STATEMENT
'CREATE TABLE NFCE_IMPORTACAO_PENDENTE (
  CHAVE                        VARCHAR(44) NOT NULL,
  FKEMPRESA                    INTEGER NOT NULL,
  ARQUIVO                      VARCHAR(255),
  NUMERO                       INTEGER,
  SERIE                        VARCHAR(10),
  DATA_EMISSAO                 DATE,
  TOTAL                        NUMERIC(18,2),
  PROTOCOLO                    VARCHAR(50),
  XML                          BLOB SUB_TYPE TEXT NOT NULL,
  FK_USUARIO                   INTEGER,
  DATA_IMPORTACAO              TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  ULTIMA_TENTATIVA             TIMESTAMP,
  TENTATIVAS                   INTEGER DEFAULT 0 NOT NULL,
  ULTIMO_MOTIVO                VARCHAR(1024),
  CONSTRAINT PK_NFCE_IMPORTACAO_PENDENTE PRIMARY KEY (CHAVE)
)';
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_NFCE_IMPORTACAO_PEND_EMP')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_NFCE_IMPORTACAO_PEND_EMP ON NFCE_IMPORTACAO_PENDENTE (FKEMPRESA, DATA_EMISSAO)';
END^
SET TERM ; ^
COMMIT;
