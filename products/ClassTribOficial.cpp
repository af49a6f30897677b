#include "products/ClassTribOficial.h"

#include "products/ClassificacaoTributaria.h"

#include <QRegularExpression>
#include <stdexcept>

namespace produtos {

namespace {

enum class TipoColunaOficial { Texto, Numero, Inteiro, Data };

TipoColunaOficial tipoDaColunaOficial(const QString &c)
{
    if (c == QLatin1String("PREDIBS") || c == QLatin1String("PREDCBS"))
        return TipoColunaOficial::Numero;
    if (c.startsWith(QLatin1String("IND_")))
        return TipoColunaOficial::Inteiro;
    if (c == QLatin1String("DINIVIG") || c == QLatin1String("DFIMVIG") || c == QLatin1String("DATA_ATUALIZACAO"))
        return TipoColunaOficial::Data;
    return TipoColunaOficial::Texto;
}

const QStringList &colunasDaTabela()
{
    static const QStringList c = TTabelaClassTrib::Colunas()
                                 + QStringList{QStringLiteral("TPRBSN"), QStringLiteral("IND_GPBIODIFERENCA"),
                                               QStringLiteral("IND_DIR"), QStringLiteral("IND_DUIMP")};
    return c;
}

[[noreturn]] void falha(int linha, const QString &motivo)
{
    throw std::invalid_argument(QStringLiteral("linha %1: %2").arg(linha).arg(motivo).toStdString());
}

// The fields of one record; a quoted field may hold ";", doubled quotes and line breaks.
QVector<QStringList> registros(const QString &t, QVector<int> &linhaDe)
{
    QVector<QStringList> r;
    QStringList atual;
    QString campo;
    bool aspas = false, algo = false;
    int linha = 1, inicio = 1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (aspas) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < t.size() && t[i + 1] == QLatin1Char('"')) {
                    campo += c;
                    ++i;
                } else
                    aspas = false;
            } else {
                if (c == QLatin1Char('\n'))
                    ++linha;
                campo += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && campo.isEmpty()) {
            aspas = algo = true;
        } else if (c == QLatin1Char(';')) {
            atual << campo;
            campo.clear();
            algo = true;
        } else if (c == QLatin1Char('\n')) {
            if (algo || !campo.isEmpty()) {
                atual << campo;
                r << atual;
                linhaDe << inicio;
            }
            atual.clear();
            campo.clear();
            algo = false;
            inicio = ++linha;
        } else if (c != QLatin1Char('\r')) {
            campo += c;
            algo = true;
        }
    }
    if (aspas)
        falha(inicio, QStringLiteral("aspas sem fechamento"));
    if (algo || !campo.isEmpty()) {
        atual << campo;
        r << atual;
        linhaDe << inicio;
    }
    return r;
}

QString literal(const QString &coluna, const QString &valor)
{
    const QString v = valor.trimmed();
    if (v.isEmpty())
        return QStringLiteral("NULL");
    switch (tipoDaColunaOficial(coluna)) {
    case TipoColunaOficial::Numero:
    case TipoColunaOficial::Inteiro:
        return v;
    case TipoColunaOficial::Data:
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    case TipoColunaOficial::Texto:
        break;
    }
    QString s = valor;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

ArquivoClassTrib LerCSVClassTrib(const QByteArray &csv)
{
    QByteArray b = csv;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    QVector<int> linhaDe;
    const QVector<QStringList> rs = registros(QString::fromUtf8(b), linhaDe);
    if (rs.size() < 2)
        falha(1, QStringLiteral("faltam a linha da versão e a dos nomes das colunas"));
    ArquivoClassTrib a;
    const QStringList &v = rs[0];
    if (v.size() < 4 || v[0].trimmed() != QLatin1String("versao") || v[2].trimmed() != QLatin1String("data"))
        falha(1, QStringLiteral("a primeira linha deve ser \"versao;<versão oficial>;data;<aaaa-mm-dd>\""));
    a.versao = v[1].trimmed();
    a.data = QDate::fromString(v[3].trimmed(), Qt::ISODate);
    for (const QString &c : rs[1])
        a.colunas << c.trimmed().toUpper();
    for (const QString &c : a.colunas)
        if (!colunasDaTabela().contains(c) || a.colunas.count(c) > 1)
            falha(linhaDe[1], QStringLiteral("coluna desconhecida ou repetida: ") + c);
    if (!a.colunas.contains(QLatin1String("CCLASSTRIB")) || !a.colunas.contains(QLatin1String("DINIVIG")))
        falha(linhaDe[1], QStringLiteral("faltam as colunas CCLASSTRIB e DINIVIG"));
    static const QRegularExpression numero(QStringLiteral("^-?\\d+(\\.\\d+)?$")), inteiro(QStringLiteral("^-?\\d+$"));
    for (int i = 2; i < rs.size(); ++i) {
        const QStringList &l = rs[i];
        if (l.size() != a.colunas.size())
            falha(linhaDe[i], QStringLiteral("%1 campos, esperados %2").arg(l.size()).arg(a.colunas.size()));
        for (int j = 0; j < l.size(); ++j) {
            const QString t = l[j].trimmed();
            if (t.isEmpty())
                continue;
            const QString &c = a.colunas[j];
            const TipoColunaOficial tipo = tipoDaColunaOficial(c);
            if ((tipo == TipoColunaOficial::Numero && !numero.match(t).hasMatch()) || (tipo == TipoColunaOficial::Inteiro && !inteiro.match(t).hasMatch())
                || (tipo == TipoColunaOficial::Data && !QDate::fromString(t, Qt::ISODate).isValid()))
                falha(linhaDe[i], QStringLiteral("valor ilegível em %1: %2").arg(c, t));
        }
        if (l[a.colunas.indexOf(QLatin1String("CCLASSTRIB"))].trimmed().isEmpty())
            falha(linhaDe[i], QStringLiteral("CCLASSTRIB vazio"));
        a.linhas << l;
    }
    // A file without rows (none confirmed yet) may leave the version empty.
    if (!a.linhas.isEmpty() && (a.versao.isEmpty() || !a.data.isValid()))
        falha(1, QStringLiteral("versão ou data da tabela oficial ausente"));
    return a;
}

QStringList ComandosClassTrib(const ArquivoClassTrib &a)
{
    QStringList r;
    const QString cols = a.colunas.join(QStringLiteral(", "));
    for (const QStringList &l : a.linhas) {
        QStringList vals;
        for (int j = 0; j < l.size(); ++j)
            vals << literal(a.colunas[j], l[j]);
        r << QStringLiteral("UPDATE OR INSERT INTO CCLASSTRIB_OFICIAL (%1) VALUES (%2) MATCHING (CCLASSTRIB, DINIVIG);")
                 .arg(cols, vals.join(QStringLiteral(", ")));
    }
    return r;
}

QString MigracaoClassTrib(const ArquivoClassTrib &a, const QString &nome)
{
    QString s = QStringLiteral("--#MIGRACAO %1 | CCLASSTRIB_OFICIAL: tabela oficial versao %2 de %3\n")
                    .arg(nome, a.versao, a.data.toString(Qt::ISODate));
    s += QStringLiteral("-- Made by cclasstrib_migracao from products/dados/cclasstrib_oficial.csv: do not edit by hand.\n");
    for (const QString &c : ComandosClassTrib(a))
        s += c + QLatin1Char('\n');
    s += QStringLiteral("COMMIT;\n");
    return s;
}

} // namespace produtos
