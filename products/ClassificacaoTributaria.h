#pragma once
// The official IBS/CBS classification table (CCLASSTRIB_OFICIAL) as its maintenance window edits
// it: the rows in code order and the change of one cell, in a transaction of the window's own,
// so that leaving it never commits other screens' pending work on the shared transaction.

#include "platform/db/Database.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace produtos {

class TTabelaClassTrib {
public:
    explicit TTabelaClassTrib(db::Connection &c);
    ~TTabelaClassTrib(); // what was not confirmed is undone

    // The columns the window shows, in order.
    static const QStringList &Colunas();
    // The rows with a code, in code order; each has one value per column.
    QVector<QVector<QVariant>> Listar();
    // Writes one cell of the row read as `linha` (a row is found by its code and its validity
    // start, the table having no key) and keeps the new value in `linha`. `texto` is read by the
    // column's type ("12,5", "1", "31/12/2026"); empty is null. Throws std::invalid_argument
    // when it does not read.
    void Gravar(QVector<QVariant> &linha, int coluna, const QString &texto);
    void Confirmar(); // commits the window's transaction
    void Desfazer();

    // Only an http(s) address is opened from a LINK cell.
    static bool LinkAbrivel(const QString &link);

private:
    db::Connection &c_;
    std::unique_ptr<db::Transaction> tx_;
};

// The company's defaults for a new product under the reform (EMPRESA.CCLASSTRIB and
// CST_IBS_CBS); a company that has the class but no code takes the class's code in the official
// table. `falta` is the text that names the setting to fill when the reform is on and the class
// is missing (empty otherwise): products registered from notes would be refused without it.
struct TPadraoReformaEmpresa {
    QString cClassTrib, cstIbsCbs, falta;
};
TPadraoReformaEmpresa PadraoReformaEmpresa(db::Connection &c, int empresa, db::Transaction *tx = nullptr);

} // namespace produtos
