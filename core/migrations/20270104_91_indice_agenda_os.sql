--#MIGRACAO 20270104_91_indice_agenda_os | Indice das OS pela data agendada, lido pela agenda de tecnicos
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  -- The technicians' agenda lists the orders scheduled in a period, for every technician: only the
  -- scheduled dates of the period are read.
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_OS_MASTER_DATA_AGENDADA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_OS_MASTER_DATA_AGENDADA ON OS_MASTER (DATA_AGENDADA)';
END^
SET TERM ; ^
COMMIT;
