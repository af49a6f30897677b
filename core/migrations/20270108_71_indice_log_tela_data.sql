--#MIGRACAO 20270108_71_indice_log_tela_data | LOG_MASTER: indice da tela e da data para o historico de usuarios
-- The user action-log viewer lists a period of one screen: by the screen and the date the index
-- reads only that screen's rows of the period instead of every screen's.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_LOG_MASTER_TELA_DATA')) THEN
    EXECUTE STATEMENT 'CREATE INDEX IDX_LOG_MASTER_TELA_DATA ON LOG_MASTER (TELA, DATA)';
END^
SET TERM ; ^
COMMIT;
