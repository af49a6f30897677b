--#MIGRACAO 20270103_70_sped_trava | SPED: linha 0, a trava das gerações
-- Row 0 of SPED belongs to no company and no period: a generation of a SPED file holds it
-- locked (SELECT ... WITH LOCK, no wait) from before it clears the staging tables to its end,
-- so two computers never generate at the same time. Run codes start at 1, so MAX + 1 is unchanged.
UPDATE OR INSERT INTO SPED (CODIGO) VALUES (0) MATCHING (CODIGO);
COMMIT;
