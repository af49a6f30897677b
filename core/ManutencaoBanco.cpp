/*
 * Recognises the Firebird error raised when a table has used up its format versions, takes the
 * table's name out of it, words an explanation, and counts versions from the system tables. The
 * text routines need no connection; Formatos runs a query on the one it is given. The result of
 * TabelaDoErro can go straight into Explicacao, which has a wording for an empty name.
 */
#include "core/ManutencaoBanco.h"

#include "core/log/Log.h"

QStringList TManutencaoBanco::ALVOS()
{
    return {QStringLiteral("PRODUTO"),     QStringLiteral("PESSOA"),     QStringLiteral("VENDAS_MASTER"),
            QStringLiteral("VENDAS_DETALHE"), QStringLiteral("NFE_MASTER"), QStringLiteral("NFCE_MASTER"),
            QStringLiteral("CRECEBER"),    QStringLiteral("CPAGAR")};
}

bool TManutencaoBanco::EhLimiteDeFormatos(const QString &Erro)
{
    // Looks for a fragment in any letter case, so the status lines around it do not matter.
    return Erro.contains(QLatin1String("too many versions"), Qt::CaseInsensitive);
}

QString TManutencaoBanco::TabelaDoErro(const QString &Erro)
{
    QString t = Erro;
    // The pair is folded before the lone \r, so a Windows line end becomes one break and not two.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList linhas = t.split(QLatin1Char('\n'));
    for (const QString &linha : linhas) {
        QString l = linha.trimmed();
        // Firebird's own status lines after the first begin with "-" ("-TABLE PRODUTO").
        if (l.startsWith(QLatin1Char('-')))
            l = l.mid(1).trimmed();
        // "TABLE " is six characters long, so "-TABLE PRODUTO" loses its dash above and gives
        // "PRODUTO" here. The first matching line wins.
        if (l.startsWith(QLatin1String("TABLE "), Qt::CaseInsensitive))
            return l.mid(6, 100).trimmed();
    }
    return QString();
}

QString TManutencaoBanco::Explicacao(const QString &Tabela)
{
    QString s = QStringLiteral("O Firebird guarda no máximo ") + QString::number(FORMATOS_LIMITE)
              + QStringLiteral(" versões de estrutura por tabela, e cada alteração de coluna consome uma. ");
    const QString t = Tabela.trimmed();
    if (!t.isEmpty())
        s += QStringLiteral("A tabela ") + t + QStringLiteral(" chegou ao limite");
    else
        s += QStringLiteral("A tabela apontada no erro chegou ao limite");
    s += QStringLiteral(", então ela não aceita mais nenhuma alteração - e é por ")
       + QStringLiteral("isso que esta atualização falha e vai continuar falhando a cada abertura.")
       + QStringLiteral("\r\n\r\n")
       + QStringLiteral("Não é defeito da atualização nem perda de dados: cadastros, vendas e ")
       + QStringLiteral("notas continuam todos lá. O que trava é só a mudança de estrutura.")
       + QStringLiteral("\r\n\r\n")
       + QStringLiteral("O conserto é compactar o banco - uma cópia de segurança seguida de ")
       + QStringLiteral("reconstrução, que refaz as tabelas e zera esse contador. É manutenção de ")
       + QStringLiteral("rotina, feita com o sistema fechado em todos os terminais.");
    return s;
}

QVector<TTabelaFormato> TManutencaoBanco::Formatos(db::Connection &Conexao, int Limite)
{
    // Lives outside the try, so rows gathered before an error survive it.
    QVector<TTabelaFormato> r;
    try {
        db::Query q(Conexao);
        // RDB$FORMATS holds one row for each version of a table, so the subquery's count is the
        // number used. ORDER BY 2 sorts on that count, which the early stop below depends on.
        q.exec(QStringLiteral(
            "SELECT TRIM(R.RDB$RELATION_NAME) AS NOME, "
            "(SELECT COUNT(*) FROM RDB$FORMATS F WHERE F.RDB$RELATION_ID = R.RDB$RELATION_ID) AS N "
            "FROM RDB$RELATIONS R "
            "WHERE R.RDB$SYSTEM_FLAG = 0 AND R.RDB$VIEW_BLR IS NULL "
            "ORDER BY 2 DESC"));
        while (q.next()) {
            const int n = int(q.field(1).asInt());
            // Counts come in falling order, so the first one under the limit ends the search. With
            // Limite 200 and counts 230, 200 and 199, the first two are returned and reading stops
            // at 199.
            if (n < Limite)
                break;
            r.push_back({q.field(0).asString().trimmed(), n});
        }
        q.close();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("nao foi possivel contar as versoes de formato"), e.message());
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("nao foi possivel contar as versoes de formato"),
                   QString::fromLocal8Bit(e.what()));
    }
    return r;
}
