--#MIGRACAO 20270102_61_nfe_envio_sem_resposta | NF-e: envio sem resposta da Sefaz
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- When an NF-e was sent (its signed XML and key stored first) and no answer has settled its fate
  -- yet: the moment of that send. While it is set the note is queried by its key before anything
  -- else, and it is never deleted nor its number given back.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'NFE_MASTER' AND RDB$FIELD_NAME = 'ENVIO_SEM_RESPOSTA')) THEN
    EXECUTE STATEMENT 'ALTER TABLE NFE_MASTER ADD ENVIO_SEM_RESPOSTA TIMESTAMP';
END^
SET TERM ; ^
COMMIT;
