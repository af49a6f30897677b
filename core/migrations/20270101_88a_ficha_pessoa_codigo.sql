--#MIGRACAO 20270101_88a_ficha_pessoa_codigo | Indice da ficha de clientes por pessoa e codigo
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- A customer's running account is read in code order: an index on the person and the code
  -- gives its first rows without sorting every entry of that customer.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_PESSOA_CONTA_PESSOA_COD')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_PESSOA_CONTA_PESSOA_COD ON PESSOA_CONTA (FKPESSOA, CODIGO)';
END^
SET TERM ; ^
COMMIT;
