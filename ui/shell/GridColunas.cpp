/*
 * Decides which grid columns the current company sees. Two in-memory tables hold default
 * visibility and fallback captions, while GRID_COLUNA_CONFIG holds the saved choice. Aplicar lays
 * the saved rows over the grid, Gravar writes the grid's present state back, and Restaurar deletes
 * the rows and returns to the default. The default must be recorded before saved rows are applied,
 * or a company's choice would be taken for the design. Grid identifiers and field names are
 * compared in upper case.
 */
#include "GridColunas.h"
#include "ContextoShell.h"
#include "GradeBS.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QHash>

const QString GRID_PRODUTOS = QStringLiteral("PRODUTOS");

// Maps a grid identifier to a string such as ";NOME=S;PRECO=N;". The table is local to the
// function, so it is built on first use and is ready even for a call made while other globals are
// being initialised.
static QHash<QString, QString> &Padroes() {
    static QHash<QString, QString> h;
    return h;
}
// The key joins grid and field, as in "PRODUTOS|PRECO".
static QHash<QString, QString> &Rotulos() {
    static QHash<QString, QString> h;
    return h;
}

void TGridColunas::EsquecerRegistros() {
    Padroes().clear();
    Rotulos().clear();
}

QString TGridColunas::PadraoRegistrado(const QString &aGridId) {
    return Padroes().value(aGridId.toUpper());
}

QString TGridColunas::CampoDaColuna(TGradeBS *aGrid, int aIndice) {
    TColunaBS *c = aGrid ? aGrid->ColunaEm(aIndice) : nullptr;
    return c ? c->Chave() : QString();
}

// Listed fields get "=S" and the others are simply absent, which Padrao reads as hidden: "nome;
// preco;" is stored as ";NOME=S;PRECO=S;". An empty list is stored as ";", a default with no
// visible column. A later call for the same grid replaces the earlier one.
void TGridColunas::DefinirPadrao(const QString &aGridId, const QString &aCampos) {
    QString s = QStringLiteral(";");
    for (const QString &c : aCampos.split(QLatin1Char(';'))) {
        const QString n = c.trimmed().toUpper();
        if (!n.isEmpty()) s += n + QStringLiteral("=S;");
    }
    Padroes().insert(aGridId.toUpper(), s);
}

void TGridColunas::DefinirRotulo(const QString &aGridId, const QString &aCampo, const QString &aRotulo) {
    if (aCampo.trimmed().isEmpty()) return;
    Rotulos().insert(aGridId.toUpper() + QLatin1Char('|') + aCampo.trimmed().toUpper(), aRotulo);
}

// Searches for the key with its leading separator and "=S;", so CUSTO does not match PR_CUSTO.
// With no default registered the answer is the column's current visibility, which makes Restaurar
// leave it unchanged.
bool TGridColunas::Padrao(TGradeBS *aGrid, const QString &aGridId, int aIndice) {
    TColunaBS *c = aGrid ? aGrid->ColunaEm(aIndice) : nullptr;
    if (!c) return false;
    const auto it = Padroes().constFind(aGridId.toUpper());
    if (it == Padroes().constEnd()) return c->Visivel();
    return it.value().contains(QLatin1Char(';') + c->Chave() + QStringLiteral("=S;"));
}

// The column's own title wins, then the registered label, then the key, so a column with a field
// never gets a blank caption.
QString TGridColunas::Rotulo(TGradeBS *aGrid, const QString &aGridId, int aIndice) {
    TColunaBS *c = aGrid ? aGrid->ColunaEm(aIndice) : nullptr;
    if (!c) return QString();
    const QString t = c->Titulo().trimmed();
    if (!t.isEmpty()) return t;
    const QString r = Rotulos().value(aGridId.toUpper() + QLatin1Char('|') + c->Chave());
    if (!r.trimmed().isEmpty()) return r;
    return c->Chave();
}

// Returns the first match when two columns share a field, and -1 when none matches.
int TGridColunas::IndiceDoCampo(TGradeBS *aGrid, const QString &aCampo) {
    if (!aGrid) return -1;
    const QString k = aCampo.trimmed().toUpper();
    for (int i = 0; i < aGrid->QtdColunas(); ++i)
        if (aGrid->ColunaEm(i)->Chave() == k) return i;
    return -1;
}

// Columns without a field count too, although they are never saved or listed in the chooser.
int TGridColunas::QtdVisiveis(TGradeBS *aGrid) {
    if (!aGrid) return 0;
    int n = 0;
    for (int i = 0; i < aGrid->QtdColunas(); ++i)
        if (aGrid->ColunaEm(i)->Visivel()) ++n;
    return n;
}

// The grid's designed visibility becomes its default when none is registered yet.
static void LembrarDesenho(TGradeBS *aGrid, const QString &aGridId) {
    const QString id = aGridId.toUpper();
    // An existing default is kept, because on a second Aplicar the grid may already show a saved
    // choice instead of its design.
    if (Padroes().contains(id)) return;
    QString s = QStringLiteral(";");
    for (int i = 0; i < aGrid->QtdColunas(); ++i) {
        TColunaBS *c = aGrid->ColunaEm(i);
        if (c->Chave().isEmpty()) continue;
        s += c->Chave() + (c->Visivel() ? QStringLiteral("=S;") : QStringLiteral("=N;"));
    }
    Padroes().insert(id, s);
}

void TGridColunas::Aplicar(TGradeBS *aGrid, const QString &aGridId) {
    if (!aGrid || aGrid->QtdColunas() == 0) return;
    LembrarDesenho(aGrid, aGridId);
    QHash<QString, bool> escolha;
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw std::runtime_error("sem conexão");
        db::Query q(*cn);
        q.exec(QStringLiteral("select CAMPO, VISIVEL from GRID_COLUNA_CONFIG where FK_EMPRESA = :EMP and GRID = :GRD"),
               {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("GRD"), aGridId.toUpper()}});
        // Any value other than N, in either case and even an empty one, means visible.
        while (q.next())
            escolha.insert(q.field(QStringLiteral("CAMPO")).asString().trimmed().toUpper(),
                           q.field(QStringLiteral("VISIVEL")).asString().trimmed().compare(QStringLiteral("N"), Qt::CaseInsensitive) != 0);
    } catch (const db::Error &e) {
        TLog::Aviso(QStringLiteral("Grid"), QStringLiteral("config de colunas indisponivel (") + aGridId + QLatin1Char(')'),
                    e.message());
        // A failed read is logged and not passed on: the grid still opens, with the visibility it
        // already had.
        return;
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Grid"), QStringLiteral("config de colunas indisponivel (") + aGridId + QLatin1Char(')'),
                    QString::fromUtf8(e.what()));
        return;
    }
    aGrid->setUpdatesEnabled(false);
    // Columns with no saved row keep their visibility, so a column added later appears as
    // designed. Saved rows for fields the grid lacks are ignored.
    for (int i = 0; i < aGrid->QtdColunas(); ++i) {
        TColunaBS *c = aGrid->ColunaEm(i);
        const auto it = escolha.constFind(c->Chave());
        if (!c->Chave().isEmpty() && it != escolha.constEnd()) c->PorVisivel(it.value());
    }
    aGrid->setUpdatesEnabled(true);
}

void TGridColunas::Gravar(TGradeBS *aGrid, const QString &aGridId, const QString &aIgnorar) {
    if (!aGrid || aGrid->QtdColunas() == 0) return;
    // Skipped fields keep whatever is stored for them. Names need bare semicolons between them,
    // since blanks are trimmed only at the two ends of the list.
    const QString ignorar = QLatin1Char(';') + aIgnorar.trimmed().toUpper() + QLatin1Char(';');
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("sem conexão com o banco"));
        db::Query q(*cn);
        // The three columns in "matching" decide between update and insert, so saving again does
        // not add duplicates. The statement is prepared once and bound again for each column.
        q.prepare(QStringLiteral("update or insert into GRID_COLUNA_CONFIG (FK_EMPRESA, GRID, CAMPO, VISIVEL) "
                                 "values (:EMP, :GRD, :CPO, :VIS) matching (FK_EMPRESA, GRID, CAMPO)"));
        for (int i = 0; i < aGrid->QtdColunas(); ++i) {
            TColunaBS *c = aGrid->ColunaEm(i);
            const QString k = c->Chave();
            if (k.isEmpty() || ignorar.contains(QLatin1Char(';') + k + QLatin1Char(';'))) continue;
            q.bind(QStringLiteral("EMP"), EmpresaAtual());
            q.bind(QStringLiteral("GRD"), aGridId.toUpper());
            q.bind(QStringLiteral("CPO"), k);
            q.bind(QStringLiteral("VIS"), c->Visivel() ? QStringLiteral("S") : QStringLiteral("N"));
            q.exec();
        }
        // One commit after the loop makes the rows permanent together.
        cn->commit();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Grid"), QStringLiteral("gravar config de colunas (") + aGridId + QLatin1Char(')'),
                   e.message());
        // Unlike Aplicar, saving reports failure to the caller, after logging it.
        throw;
    }
}

// The delete is committed before the grid is touched, so a database error leaves the display as it
// was. A null grid still has its saved rows deleted.
void TGridColunas::Restaurar(TGradeBS *aGrid, const QString &aGridId) {
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("sem conexão com o banco"));
        cn->execute(QStringLiteral("delete from GRID_COLUNA_CONFIG where FK_EMPRESA = :EMP and GRID = :GRD"),
                    {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("GRD"), aGridId.toUpper()}});
        cn->commit();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Grid"), QStringLiteral("restaurar config de colunas (") + aGridId + QLatin1Char(')'),
                   e.message());
        throw;
    }
    if (!aGrid) return;
    aGrid->setUpdatesEnabled(false);
    for (int i = 0; i < aGrid->QtdColunas(); ++i)
        if (!aGrid->ColunaEm(i)->Chave().isEmpty()) aGrid->ColunaEm(i)->PorVisivel(Padrao(aGrid, aGridId, i));
    aGrid->setUpdatesEnabled(true);
}
