--#MIGRACAO 20270102_41_cbr_ocorrencias_aplicadas | Retornos de boleto: cada ocorrência do banco aplicada uma só vez
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- One row per occurrence of a return file that moved money (bank, "nosso número" as the file
  -- has it, the bank's occurrence code, its date and the amount paid): a later file, or the same
  -- file imported again, finds it and applies nothing. DATA_OCORRENCIA is 1900-01-01 when the
  -- file leaves it blank.
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CBR_OCORRENCIA_APLICADA')) THEN
    EXECUTE STATEMENT
'CREATE TABLE CBR_OCORRENCIA_APLICADA (
  ID_EMPRESA                   INTEGER NOT NULL,
  BANCO                        SMALLINT NOT NULL,
  NOSSO_NUMERO                 VARCHAR(50) NOT NULL,
  OCORRENCIA                   VARCHAR(2) NOT NULL,
  DATA_OCORRENCIA              DATE NOT NULL,
  VALOR                        NUMERIC(18,2) NOT NULL,
  ID_CBR_RETORNO               BIGINT,
  FK_CRECEBER                  INTEGER,
  FK_CRRECEBIMENTO             INTEGER,
  DTHORA                       TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_CBR_OCORRENCIA_APLICADA PRIMARY KEY (ID_EMPRESA, BANCO, NOSSO_NUMERO, OCORRENCIA, DATA_OCORRENCIA, VALOR)
)';
END^
SET TERM ; ^
COMMIT;
