--#MIGRACAO 20261231_23_tipo_aplicativo | VENDAS_PARAMETROS.TIPO_APLICATIVO vazio passa a 'N' (NFC-e)
-- A settings row without the kind of consumer document issues NFC-e; the letter is written so
-- that every program reads the same choice.
UPDATE VENDAS_PARAMETROS SET TIPO_APLICATIVO = 'N' WHERE TIPO_APLICATIVO IS NULL OR TRIM(TIPO_APLICATIVO) = '';
COMMIT;
