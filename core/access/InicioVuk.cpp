/*
 * Blocks the checkout when its database lags behind the program's migrations. Counting them has
 * three outcomes: no number means the count itself failed, a number above zero means pending work,
 * and zero lets the program go on. Both refusals are logged before their box is shown.
 */
#include "core/access/InicioVuk.h"

#include "core/access/Inicio.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

QString TextoFalhaConferenciaBanco(const QString &Erro)
{
    return QStringLiteral("Não foi possível conferir se o banco de dados está atualizado para esta versão do sistema.\r\n\r\n")
        + Erro + QStringLiteral("\r\n\r\nO Vuk não será aberto. Confira a conexão com o servidor e abra o Vuk novamente.");
}

bool RecusarBancoDoVuk(db::Connection &Conexao, const QByteArray &Fonte)
{
    QString erro;
    // A failed count leaves its reason in erro, which the log and the box both use.
    const std::optional<int> pendentes = TMigracoes::ContarPendentes(Conexao, erro, Fonte);
    if (!pendentes) {
        // A check that failed says nothing about the schema: the checkout does not run on it.
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("conferencia das migracoes"), erro);
        TDialogo::Avisar(QStringLiteral("Banco desatualizado"), TextoFalhaConferenciaBanco(erro));
        return true;
    }
    if (*pendentes > 0) {
        TLog::Aviso(QStringLiteral("Banco"), QStringLiteral("migracoes pendentes"), QString::number(*pendentes));
        TDialogo::Avisar(QStringLiteral("Banco desatualizado"), TextoBancoDesatualizado(*pendentes));
        return true;
    }
    return false;
}
