--#MIGRACAO 20270101_12_nfce_recusa_tls | NFCE_MASTER: marca das configuracoes sob as quais a conexao com a Sefaz foi recusada por TLS
-- A receipt whose retransmission was refused by the TLS layer (server certificate, host name, the
-- company's certificate refused) keeps the mark of the connection's settings at that moment; the
-- retransmission queue leaves it alone while the settings keep that mark. NULL: no such refusal.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'NFCE_MASTER' AND RDB$FIELD_NAME = 'RECUSA_TLS')) THEN
    EXECUTE STATEMENT 'ALTER TABLE NFCE_MASTER ADD RECUSA_TLS VARCHAR(64)';
END^
SET TERM ; ^
COMMIT;
