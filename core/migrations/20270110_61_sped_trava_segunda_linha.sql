--#MIGRACAO 20270110_61_sped_trava_segunda_linha | SPED: linha -1, a segunda linha da trava das gerações
-- Row -1 of SPED, like row 0, belongs to no company and no period. A generation takes both rows
-- (SELECT ... WITH LOCK, no wait: row 0 first, then row -1), so two computers never generate at
-- the same time; after clearing the staging tables it takes them again one at a time, always
-- holding one of them, so that its lock is newer than the clearing and the engine can reclaim
-- the deleted rows during the run. Run codes start at 1, so MAX + 1 is unchanged.
UPDATE OR INSERT INTO SPED (CODIGO) VALUES (-1) MATCHING (CODIGO);
COMMIT;
