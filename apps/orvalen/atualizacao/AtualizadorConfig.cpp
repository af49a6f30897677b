/*
 * Ties the updater to the database through its two hooks: one reads the update address from
 * CONFIG, the other writes the program version to this terminal's row. Both look at Dados when
 * called, not when installed, so they may be set before the database opens.
 */
#include "AtualizadorConfig.h"

#include "Atualizador.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QDateTime>

namespace atualizacao {

QString LerUrlDeAtualizacao(const db::ConnectionParams &aParametros)
{
    // A separate connection keeps this query off the shared one, since the caller may be on the
    // background task.
    db::Connection c;
    c.open(aParametros);
    const QVariant v = c.scalar(QStringLiteral("select first 1 FTP_SERVIDOR from CONFIG"));
    c.rollback();
    c.close();
    return v.isNull() ? QString() : v.toString().trimmed();
}

void GravarVersaoDoTerminal(db::Connection &aConexao, const QString &aVersao, const QString &aComputador)
{
    // Only updates: a computer without a row gets none. Names match regardless of case, and a
    // 45-character version keeps its first 40.
    aConexao.execute(QStringLiteral("update VENDAS_TERMINAIS set VERSAO_EXE = :V, DATA_VERSAO_EXE = :D "
                                    "where upper(NOME) = upper(:N)"),
                     {{QStringLiteral("V"), aVersao.left(40)},
                      {QStringLiteral("D"), QDateTime::currentDateTime()},
                      {QStringLiteral("N"), aComputador}});
    aConexao.commit();
}

void LigarAtualizadorAoBanco()
{
    DefinirObterUrl([]() -> QString {
        try {
            // Only the connection's parameters and state are read here: this may run on the
            // updater's background task.
            if (!Dados || !Dados->Conexao.isOpen())
                return QString();
            return LerUrlDeAtualizacao(Dados->Conexao.params());
        } catch (const std::exception &e) {
            // A failed read is logged and then looks like a closed database: an empty address.
            TLog::Erro(QStringLiteral("Atualizacao"), QStringLiteral("ler url"), QString::fromUtf8(e.what()));
            return QString();
        }
    });
    DefinirGravarVersao([](const QString &aVersao) {
        if (!Dados || !Dados->Conexao.isOpen())
            return;
        GravarVersaoDoTerminal(Dados->Conexao, aVersao, TDados::Getcomputer());
    });
}

void DesligarAtualizadorDoBanco()
{
    // An empty function returns each hook to its unset state.
    DefinirObterUrl(nullptr);
    DefinirGravarVersao(nullptr);
}

} // namespace atualizacao
