--#MIGRACAO R:seed_cfop_ind_exc_ibscbs | CFOP: autorizacao ao contribuinte exclusivo de IBS/CBS preenchida
-- A CFOP without the mark is not authorised for the exclusive IBS/CBS taxpayer; the
-- authorised codes are marked in the CFOP register and keep their mark.
UPDATE CFOP SET IND_EXC_IBSCBS = 'N' WHERE IND_EXC_IBSCBS IS NULL OR TRIM(IND_EXC_IBSCBS) = '';
COMMIT;
