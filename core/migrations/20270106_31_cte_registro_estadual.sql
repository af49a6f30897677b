--#MIGRACAO 20270106_31_cte_registro_estadual | Registro estadual do CT-e OS com 25 digitos
-- The state registration of the chartering (rodoOS NroRegEstadual) has 25 digits in layout
-- 4.00; the column held 20.
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS(SELECT 1
               FROM RDB$RELATION_FIELDS RF
               JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
              WHERE RF.RDB$RELATION_NAME = 'CTE_MASTER'
                AND RF.RDB$FIELD_NAME = 'NROREGESTADUAL'
                AND F.RDB$CHARACTER_LENGTH < 25)) THEN
    EXECUTE STATEMENT 'ALTER TABLE CTE_MASTER ALTER NROREGESTADUAL TYPE VARCHAR(25)';
END^
SET TERM ; ^
