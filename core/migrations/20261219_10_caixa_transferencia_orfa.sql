--#MIGRACAO 20261219_10_caixa_transferencia_orfa | CAIXA.TRANSFERENCIA: linhas antigas marcadas com 1 sem contrapartida passam a apontar para si mesmas
-- A row of an older database flagged as a transfer (1) whose counterpart is gone would read,
-- under the link by code, as part of the transfer of row 1. It is linked to itself instead:
-- editing it later writes its counterpart again. Row 1 and the counterpart of row 1
-- (DOC "TRF.1") keep their link.
UPDATE CAIXA SET TRANSFERENCIA = CODIGO
 WHERE TRANSFERENCIA = 1 AND CODIGO <> 1 AND (DOC IS NULL OR TRIM(DOC) NOT SIMILAR TO 'TRF.[0-9]+');
COMMIT;
