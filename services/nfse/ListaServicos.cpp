/*
 * Lists, checks, saves and prints the entries of NFSE_LCP. SqlLCP turns a filter into SQL text
 * plus parameters, and ListarLCP runs the two inside a reading scope and returns the rows as a
 * table. ImprimirLCP takes such a table ready made and itself queries only the company. GravarLCP
 * asks RecusaLCP first and then ends the work on the connection itself, by commit or by rollback,
 * so callers should not have unrelated changes pending there.
 */
#include "services/nfse/ListaServicos.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <stdexcept>

namespace nfse {

QString SqlLCP(const TFiltroLCP &f, QVariantHash &par)
{
    par.clear();
    QString cond;
    const QString texto = f.texto.trimmed();
    if (!texto.isEmpty()) {
        if (f.idx == 0) {
            bool ok = false;
            const int n = texto.toInt(&ok);
            // Codes are compared as numbers ("14" finds "0014"); a code that is no number never matches.
            cond = QStringLiteral(" where (case when trim(codigo) similar to '[0-9]+' then cast(trim(codigo) as integer) end) = :CODIGO");
            // The SQL pattern admits digits only, so the cast never yields a negative number and
            // -1 can match no row. Digits too large for an int fail toInt and get -1 as well.
            par.insert(QStringLiteral("CODIGO"), ok ? n : -1);
        } else {
            cond = QStringLiteral(" where descricao like :DESCRICAO");
            // The wildcard stands only at the end: "MAN" finds descriptions that begin with MAN,
            // not those that contain it.
            par.insert(QStringLiteral("DESCRICAO"), texto + QLatin1Char('%'));
        }
    }
    const QString ordem = (f.idx == 0 ? QStringLiteral(" order by codigo ") : QStringLiteral(" order by descricao "))
                          + (f.desc ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    // With blank text cond is empty and just the order replaces the marker, leaving par empty too.
    return QStringLiteral("select * from NFSE_LCP /*where*/").replace(QStringLiteral("/*where*/"), cond + ordem);
}

relatorio::TTabela ListarLCP(db::Connection &c, const TFiltroLCP &f)
{
    QVariantHash par;
    const QString sql = SqlLCP(f, par);
    // Opened before the query that uses c.reading() and, being declared first, destroyed after it.
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(sql, par);
    return relatorio::TTabela::daConsulta(q);
}

// The checks run from cheap to costly: the database is asked only about a well-formed new code.
// For an existing entry the code is not checked, just the description.
QString RecusaLCP(db::Connection &c, const QString &codigo, const QString &descricao, bool novo)
{
    if (novo) {
        static const QRegularExpression quatro(QStringLiteral("^[0-9]{4}$"));
        if (!quatro.match(codigo.trimmed()).hasMatch())
            return QStringLiteral("Informe o código com 4 dígitos.");
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFSE_LCP WHERE TRIM(CODIGO) = :C"), {{QStringLiteral("C"), codigo.trimmed()}}).toInt() > 0)
            return QStringLiteral("Código já cadastrado.");
    }
    if (descricao.trimmed().isEmpty())
        return QStringLiteral("Digite a descrição!");
    return {};
}

void GravarLCP(db::Connection &c, const QString &codigo, const QString &descricao, bool ativo, bool novo)
{
    const QString recusa = RecusaLCP(c, codigo, descricao, novo);
    // No statement has been written at this point; the rollback ends whatever the connection had
    // pending before the refusal is thrown.
    if (!recusa.isEmpty()) {
        c.rollback();
        throw std::runtime_error(recusa.toStdString());
    }
    // The description is stored in capitals. In an update the code only selects the row and is
    // never changed.
    const QVariantHash par{{QStringLiteral("C"), codigo.trimmed()},
                           {QStringLiteral("D"), descricao.trimmed().toUpper()},
                           {QStringLiteral("A"), ativo ? QStringLiteral("S") : QStringLiteral("N")}};
    try {
        c.execute(novo ? QStringLiteral("INSERT INTO NFSE_LCP (CODIGO, DESCRICAO, ATIVO) VALUES (:C, :D, :A)")
                       : QStringLiteral("UPDATE NFSE_LCP SET DESCRICAO = :D, ATIVO = :A WHERE CODIGO = :C"),
                  par);
        c.commit();
    } catch (...) {
        // The bare throw passes the original exception on with its type, after the failed write
        // has been undone.
        c.rollback();
        throw;
    }
}

relatorio::TRelatorio ImprimirLCP(db::Connection &c, int empresa, const QString &pastaRelatorios, const relatorio::TTabela &lista)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("RelLCP.xml")));
    {
        // The block closes the query and the reading scope as soon as the company's row has been
        // given to the report.
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
        rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(q));
    }
    rel.definirDados(QStringLiteral("frxDBLCP"), lista);
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QString());
    rel.definirVariavel(QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    return rel;
}

} // namespace nfse
