--#MIGRACAO 20270102_71_compra_chave | Compras: uma compra por fornecedor e chave de acesso
-- A supplier's note enters stock and payables once. COMPRA keeps cancelled purchases as history
-- and purchases typed without a note, so a unique index on COMPRA itself would refuse a note
-- entered again after its purchase was cancelled, and could not be created at all on a database
-- that already holds two purchases of one note. The rule lives in a table of claims instead:
-- one row per supplier and access key, written by the goods entry's finish in its own
-- transaction (a second back office finishing the same note waits on the key and is refused
-- with the purchase that holds it; a claim of a cancelled or removed purchase passes to the new one).
--
-- COMPRA_CHAVE: FORNECEDOR and CHAVE (44 digits) the key, FK_COMPRA the purchase that holds it.
-- Filled here from the purchases not cancelled: the finished one of the key, else the newest.
-- Duplicates already stored are left as they are; COMPRA_CHAVE_DUPLICADA lists them.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'COMPRA_CHAVE')) THEN
    EXECUTE STATEMENT 'CREATE TABLE COMPRA_CHAVE (FORNECEDOR INTEGER NOT NULL, CHAVE VARCHAR(44) NOT NULL, '
      || 'FK_COMPRA INTEGER NOT NULL, CONSTRAINT PK_COMPRA_CHAVE PRIMARY KEY (FORNECEDOR, CHAVE))';
END^
SET TERM ; ^
COMMIT;

INSERT INTO COMPRA_CHAVE (FORNECEDOR, CHAVE, FK_COMPRA)
SELECT C.FORNECEDOR, TRIM(C.CHAVE),
       COALESCE(MAX(IIF(C.STATUS = 'F', C.ID, NULL)), MAX(C.ID))
  FROM COMPRA C
 WHERE CHAR_LENGTH(TRIM(COALESCE(C.CHAVE, ''))) = 44 AND COALESCE(C.STATUS, '') <> 'C'
   AND NOT EXISTS (SELECT 1 FROM COMPRA_CHAVE K WHERE K.FORNECEDOR = C.FORNECEDOR AND K.CHAVE = TRIM(C.CHAVE))
 GROUP BY C.FORNECEDOR, TRIM(C.CHAVE);
COMMIT;

-- Purchases that share a supplier and a key with another purchase not cancelled.
CREATE OR ALTER VIEW COMPRA_CHAVE_DUPLICADA (ID, FORNECEDOR, CHAVE, NR_NOTA, STATUS, DTENTRADA, TOTAL) AS
SELECT C.ID, C.FORNECEDOR, TRIM(C.CHAVE), C.NR_NOTA, C.STATUS, C.DTENTRADA, C.TOTAL
  FROM COMPRA C
 WHERE CHAR_LENGTH(TRIM(COALESCE(C.CHAVE, ''))) = 44 AND COALESCE(C.STATUS, '') <> 'C'
   AND EXISTS (SELECT 1 FROM COMPRA O WHERE O.FORNECEDOR = C.FORNECEDOR AND TRIM(O.CHAVE) = TRIM(C.CHAVE)
               AND O.ID <> C.ID AND COALESCE(O.STATUS, '') <> 'C');
COMMIT;
