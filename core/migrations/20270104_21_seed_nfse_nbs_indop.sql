--#MIGRACAO R:seed_nfse_nbs_indop | NFSE_NBS_INDOP: indicador de operacao por NBS, anexo versao - de - (0 linhas)
-- Made by nbs_indop_migracao from services/nfse/dados/nbs_indop.csv: do not edit by hand.
COMMIT;
