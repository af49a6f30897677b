--#MIGRACAO 20261228_22_caixa_transferencia_espelho | CAIXA.TRANSFERENCIA: contrapartidas antigas (DOC "TRF." + codigo) ligadas a sua transferencia
-- Rows written by older programs carry the flag 1 in both rows of a transfer. Those flagged
-- after the cash book got its link by code (an older terminal still in use) were left half
-- linked: the posted row was linked to itself, its counterpart kept the 1, and editing the
-- transfer wrote a second counterpart. Both rows are linked by the posted row's code here:
-- first every counterpart still flagged (its DOC names the posted row), then every posted
-- row still flagged whose counterpart now points at it.
UPDATE CAIXA SET TRANSFERENCIA = CAST(SUBSTRING(TRIM(DOC) FROM 5) AS INTEGER)
 WHERE TRANSFERENCIA = 1 AND TRIM(DOC) SIMILAR TO 'TRF.[0-9]{1,9}';
COMMIT;
UPDATE CAIXA C SET C.TRANSFERENCIA = C.CODIGO
 WHERE C.TRANSFERENCIA = 1 AND C.CODIGO <> 1 AND (C.DOC IS NULL OR TRIM(C.DOC) NOT SIMILAR TO 'TRF.[0-9]+')
   AND EXISTS (SELECT 1 FROM CAIXA M WHERE M.TRANSFERENCIA = C.CODIGO AND TRIM(M.DOC) = 'TRF.' || C.CODIGO);
COMMIT;
