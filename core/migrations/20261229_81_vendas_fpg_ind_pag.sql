--#MIGRACAO 20261229_81_vendas_fpg_ind_pag | VENDAS_FPG.IND_PAG: indicador de pagamento '0' por padrao
-- Payment rows are created without the payment indicator of the tax files; the column takes
-- '0' (payment in cash terms) unless a program says otherwise. Older rows are left as they are.
ALTER TABLE VENDAS_FPG ALTER COLUMN IND_PAG SET DEFAULT '0';
COMMIT;
