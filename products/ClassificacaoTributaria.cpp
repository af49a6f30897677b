/*
 * Backs the grid that edits the official class table and works out the class a company's new
 * products start with. TTabelaClassTrib runs its reads and updates in one transaction that it
 * opens itself and reopens after each commit or rollback. Listar hands out rows in the order of
 * Colunas, and Gravar needs such a row back, because it locates the record by the old values held
 * in it. PadraoReformaEmpresa is separate: it reads the company first, then the official table,
 * and last falls back to fixed defaults.
 */
#include "products/ClassificacaoTributaria.h"

#include <QDate>
#include <QUrl>
#include <stdexcept>

namespace produtos {

namespace {

enum class Tipo { Texto, Decimal, Inteiro, Data };

// The type follows from the column's name alone, so a new IND_ column is read as a whole number
// without a change here, while a new date or percentage column must be named or it is taken as
// text.
Tipo tipoDa(const QString &coluna)
{
    if (coluna == QLatin1String("PREDIBS") || coluna == QLatin1String("PREDCBS"))
        return Tipo::Decimal;
    if (coluna.startsWith(QLatin1String("IND_")))
        return Tipo::Inteiro;
    if (coluna == QLatin1String("DINIVIG") || coluna == QLatin1String("DFIMVIG") || coluna == QLatin1String("DATA_ATUALIZACAO"))
        return Tipo::Data;
    return Tipo::Texto;
}

QVariant lerValor(const QString &coluna, const QString &texto)
{
    const QString t = texto.trimmed();
    const Tipo tipo = tipoDa(coluna);
    if (t.isEmpty() && tipo != Tipo::Texto)
        return QVariant();
    bool ok = true;
    QVariant v;
    switch (tipo) {
    case Tipo::Texto: v = texto; break;
    case Tipo::Decimal: {
        // Dots are thousands marks and must go before the comma becomes the decimal point; in the
        // other order "60,5" would lose its new point and read as 605. So "1.234,5" becomes
        // 1234.5.
        const auto d = db::Decimal::parse(QString(t).remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')));
        ok = d.has_value();
        if (ok)
            v = QVariant::fromValue(d->rounded(2));
        break;
    }
    case Tipo::Inteiro: v = t.toInt(&ok); break;
    case Tipo::Data: {
        const QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        ok = d.isValid();
        v = d;
        break;
    }
    }
    if (!ok)
        throw std::invalid_argument(QStringLiteral("Valor inválido para %1: %2").arg(coluna, t).toStdString());
    return v;
}

} // namespace

TTabelaClassTrib::TTabelaClassTrib(db::Connection &c) : c_(c), tx_(c.newTransaction()) { tx_->start(); }

TTabelaClassTrib::~TTabelaClassTrib() = default;

// The order is shared by the SELECT of Listar, the rows it returns and the `coluna` of Gravar.
// CCLASSTRIB must stay first, since Gravar takes the code from position 0; DINIVIG is looked up by
// name and may move.
const QStringList &TTabelaClassTrib::Colunas()
{
    static const QStringList l{
        "CCLASSTRIB",      "CST_IBSCBS",        "DESCR_CST_IBSCBS", "NOME_CCLASSTRIB",    "DESCR_CCLASSTRIB", "LC_REDACAO",
        "LC_214_25",       "TIPO_ALIQUOTA",     "PREDIBS",          "PREDCBS",            "IND_REDUCAO_BC",   "IND_GTRIB_REGULAR",
        "IND_GCRED_PRESOPER", "IND_GMONO_PADRAO", "IND_GMONO_RETEN", "IND_GMONO_RET",     "IND_GMONO_DIF",    "IND_GESTORNO_CRED",
        "CREDITO_PARA",    "DINIVIG",           "DFIMVIG",          "DATA_ATUALIZACAO",   "IND_NFE_ABI",      "IND_NFE",
        "IND_NFCE",        "IND_CTE",           "IND_CTEOS",        "IND_BPE",            "IND_BPETA",        "IND_BPETM",
        "IND_NF3E",        "IND_NFSE",          "IND_NFSE_VIA",     "IND_NFCOM",          "IND_NFAG",         "IND_NFGAS",
        "IND_DERE",        "ANEXO",             "LINK"};
    return l;
}

QVector<QVector<QVariant>> TTabelaClassTrib::Listar()
{
    QVector<QVector<QVariant>> linhas;
    db::Query q(c_, tx_.get());
    // With no key in the table, DISTINCT shows fully identical rows once.
    q.exec(QStringLiteral("SELECT DISTINCT %1 FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB IS NOT NULL ORDER BY CCLASSTRIB, DINIVIG")
               .arg(Colunas().join(QStringLiteral(", "))));
    while (q.next()) {
        QVector<QVariant> l;
        for (int i = 0; i < q.fieldCount(); ++i)
            l.append(q.field(i).value());
        linhas.append(l);
    }
    return linhas;
}

void TTabelaClassTrib::Gravar(QVector<QVariant> &linha, int coluna, const QString &texto)
{
    // Guards the positions read below, and limits the name that goes into the SQL text to one of
    // Colunas.
    if (coluna < 0 || coluna >= Colunas().size() || linha.size() != Colunas().size())
        throw std::invalid_argument("coluna desconhecida");
    const QString nome = Colunas().at(coluna);
    const QVariant valor = lerValor(nome, texto);
    if (nome == QLatin1String("CCLASSTRIB") && valor.toString().trimmed().isEmpty())
        throw std::invalid_argument("O código da classificação é obrigatório.");
    const int dinivig = int(Colunas().indexOf(QStringLiteral("DINIVIG")));
    db::Query q(c_, tx_.get());
    // A column name cannot be a parameter, so it is put in the text. IS NOT DISTINCT FROM also
    // matches a row whose DINIVIG is null, which "=" would never find.
    q.exec(QStringLiteral("UPDATE CCLASSTRIB_OFICIAL SET %1 = :V WHERE CCLASSTRIB = :C AND DINIVIG IS NOT DISTINCT FROM :D").arg(nome),
           {{QStringLiteral("V"), valor}, {QStringLiteral("C"), linha.at(0)}, {QStringLiteral("D"), linha.at(dinivig)}});
    // Only now, since the WHERE above needs the old code and start; after either is edited, the
    // next call finds the row by the new value.
    linha[coluna] = valor;
}

void TTabelaClassTrib::Confirmar()
{
    tx_->commit();
    tx_->start();
}

// Rows the caller already holds keep the values Gravar put in them, so they must be listed again
// after this.
void TTabelaClassTrib::Desfazer()
{
    tx_->rollback();
    tx_->start();
}

bool TTabelaClassTrib::LinkAbrivel(const QString &link)
{
    const QUrl u(link.trimmed(), QUrl::StrictMode);
    const QString esquema = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (esquema == QLatin1String("http") || esquema == QLatin1String("https"));
}

TPadraoReformaEmpresa PadraoReformaEmpresa(db::Connection &c, int empresa, db::Transaction *tx)
{
    TPadraoReformaEmpresa r;
    bool reforma = false;
    {
        db::Query q(c, tx);
        q.exec(QStringLiteral("SELECT CCLASSTRIB, CST_IBS_CBS, ATIVAR_REFORMA FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
        if (!q.next())
            return r;
        r.cClassTrib = q.field(0).asString().trimmed();
        r.cstIbsCbs = q.field(1).asString().trimmed();
        reforma = q.field(2).asBool();
    }
    if (r.cstIbsCbs.isEmpty() && !r.cClassTrib.isEmpty()) {
        db::Query q(c, tx);
        q.exec(QStringLiteral("SELECT FIRST 1 CST_IBSCBS FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB = :C ORDER BY DINIVIG DESC"),
               {{QStringLiteral("C"), r.cClassTrib}});
        if (q.next())
            r.cstIbsCbs = q.field(0).asString().trimmed();
    }
    // Asked only when there is a class to choose: with the official table still empty the
    // company's list offers nothing, and new products take the product form's default class,
    // 000001 with its code 000.
    bool haClasses = false;
    // Missing either half counts as having no class, even after the look-up above.
    const bool semClasse = r.cClassTrib.isEmpty() || r.cstIbsCbs.isEmpty();
    if (semClasse) {
        db::Query q(c, tx);
        q.exec(QStringLiteral("SELECT FIRST 1 1 FROM CCLASSTRIB_OFICIAL WHERE CCLASSTRIB IS NOT NULL"));
        haClasses = q.next();
    }
    if (semClasse && !haClasses) {
        if (r.cClassTrib.isEmpty())
            r.cClassTrib = QStringLiteral("000001");
        // The code is the first three digits of the class: "200003" gives "200".
        if (r.cstIbsCbs.isEmpty())
            r.cstIbsCbs = r.cClassTrib.left(3);
    }
    // Never together with the defaults above, which need an empty official table.
    if (reforma && semClasse && haClasses)
        r.falta = QStringLiteral("A empresa não tem a classificação tributária do IBS/CBS para produto novo. Preencha \"Reforma Tributária - "
                                 "Padrão para Produto Novo\" no cadastro da empresa (aba Imposto Padrão) antes de importar: sem ela os "
                                 "produtos das notas não são cadastrados.");
    return r;
}

} // namespace produtos
