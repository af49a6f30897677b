#pragma once
// The folder import of supplier NF-e XML files, measured on a database of its own: a catalogue
// of 20,000 products times the fraction, and 1,000 times the fraction signed supplier nfeProc files
// (10 items each: found by barcode, by description, and new ones shared by many notes) addressed
// to the bench company, written into a folder under `pastaTrabalho` and imported as one run (the
// folders are removed afterwards; the operation log goes to the benchmark database's folder).
// Returns the seconds of the run (goal: 1,000 files under 60 s). Link varejo_bench_importacao_pasta
// and compile bench/Carga.cpp into the benchmark.

#include <QString>

double MedirImportacaoCompras(double fracao, const QString &pastaTrabalho);
