#pragma once
// The rules of the IBPT table import, shared by the import window and the orvalen_ibpt command:
// which rows of a file are kept, the review counts, the file name of the company's state, and
// the reload of table IBPT in one transaction (nothing is written before it is asked for; a
// failure at any row leaves the previous table whole).

#include "platform/db/Database.h"
#include "products/ibpt/LeitorIBPT.h"

#include <QStringList>
#include <functional>

namespace ibpt {

// One of the 27 state abbreviations (upper case).
bool UFValida(const QString &uf);
// "TabelaIBPTax" + UF + ".csv"; empty when the UF is not one of the 27 states.
QString NomeArquivoIBPT(const QString &uf);

// An 8-character code whose exception, trimmed, reads as 0 (blank or not a number counts as 0),
// a 9-character NBS code and a 4-character service item are kept; every other row is skipped.
bool ManterItem(const ItemIBPT &item);

struct RevisaoIBPT {
    QVector<ItemIBPT> mantidos;
    int recusadas = 0; // lines that did not read
    int ignoradas = 0; // lines read but skipped by the keep rule
    QStringList erros; // "Linha n: reason", one per refused line
    QString versao, chave, fonte;
    QDate vigenciaInicio, vigenciaFim;
    bool podeConfirmar() const { return !mantidos.isEmpty(); }
};
RevisaoIBPT Revisar(const ArquivoIBPT &arquivo);

// Deletes every row of IBPT and inserts `itens`, in one transaction of its own, committed at the
// end. `aCadaLinha(i)` is called before row i is written (progress); whatever it or the database
// throws rolls everything back and reaches the caller.
void RecarregarTabelaIBPT(db::Connection &c, const QVector<ItemIBPT> &itens,
                          const std::function<void(int)> &aCadaLinha = {});

// The command's last line: "importadas N recusadas M ignoradas K".
QString ResumoImportacao(int importadas, const RevisaoIBPT &r);

} // namespace ibpt
