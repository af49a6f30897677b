/*
 * Reads a company's SMTP settings from the database and judges whether they are complete and
 * coherent. Ler cleans each field, reveals the stored password and derives the security mode from
 * two flags, using the port when both are set. The resulting record also supplies the summary used
 * in logs and reports.
 */
#include "EmailSMTP.h"

#include "platform/crypt/Segredo.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QRegularExpression>

// A password is required too, so settings for a relay without login count as incomplete.
bool TConfigSMTP::Completa() const
{
    return !Host.trimmed().isEmpty() && !Porta.trimmed().isEmpty() && !Usuario.trimmed().isEmpty()
        && !Senha.trimmed().isEmpty();
}

QString TConfigSMTP::DescricaoModo() const
{
    switch (Modo) {
    case TModoSMTP::msSSL: return QStringLiteral("SSL/TLS implicito");
    case TModoSMTP::msSTARTTLS: return QStringLiteral("STARTTLS");
    case TModoSMTP::msNenhum: break;
    }
    return QStringLiteral("sem criptografia");
}

// Port 465 is the one for TLS from the first byte, so it fits msSSL alone; STARTTLS fits any other
// port, and without encryption any port passes.
bool TConfigSMTP::PortaBate() const
{
    const bool porta465 = Porta.trimmed() == QLatin1String("465");
    if (Modo == TModoSMTP::msSSL)
        return porta465;
    if (Modo == TModoSMTP::msSTARTTLS)
        return !porta465;
    return true;
}

QString TConfigSMTP::Resumo() const
{
    return QStringLiteral("host=%1 porta=%2 usuario=%3 seguranca=%4").arg(Host, Porta, Usuario, DescricaoModo());
}

TModoSMTP TEmailSMTP::ModoDaPorta(const QString &Porta)
{
    return Porta.trimmed() == QLatin1String("465") ? TModoSMTP::msSSL : TModoSMTP::msSTARTTLS;
}

// App passwords are often shown as four groups of four, so "abcd efgh ijkl mnop" becomes
// "abcdefghijklmnop". Any other text is only trimmed, because its inner spaces may belong to the
// password.
QString LimpaSenhaAplicativo(const QString &Texto)
{
    const QString t = Texto.trimmed();
    const QStringList partes = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const QRegularExpression grupo(QStringLiteral("^[A-Za-z0-9]{4}$"));
    if (partes.size() == 4) {
        bool todos = true;
        for (const QString &p : partes)
            todos = todos && grupo.match(p).hasMatch();
        if (todos)
            return partes.join(QString());
    }
    return t;
}

TConfigSMTP TEmailSMTP::Ler(db::Connection &Conexao, int idEmpresa)
{
    TConfigSMTP c;
    db::Query q(Conexao);
    q.exec(QStringLiteral("SELECT EMAILHOST, EMAILPORTA, EMAILUSER, EMAILSENHA, EMAILSSL, EMAILTLS "
                          "FROM VENDAS_PARAMETROS WHERE EMPRESA = :EMPRESA"),
           {{QStringLiteral("EMPRESA"), idEmpresa}});
    if (!q.next())
        return c;
    c.Host = q.field(QStringLiteral("EMAILHOST")).asString().trimmed();
    c.Porta = q.field(QStringLiteral("EMAILPORTA")).asString().trimmed();
    c.Usuario = q.field(QStringLiteral("EMAILUSER")).asString().trimmed().toLower();
    // The groups can only be recognised after the secret has been revealed, so the cleaning comes
    // last.
    c.Senha = LimpaSenhaAplicativo(cripto::revelarSegredo(q.field(QStringLiteral("EMAILSENHA")).asString().trimmed()));
    const bool ssl = q.field(QStringLiteral("EMAILSSL")).asString().trimmed().toUpper() == QLatin1String("S");
    const bool tls = q.field(QStringLiteral("EMAILTLS")).asString().trimmed().toUpper() == QLatin1String("S");
    q.close();
    // With both flags set the port decides: 465 gives msSSL, anything else STARTTLS, and a warning
    // is logged. With neither set the mode stays msNenhum.
    if (ssl && tls) {
        c.Modo = ModoDaPorta(c.Porta);
        TLog::Aviso(QStringLiteral("Email"), QStringLiteral("config incoerente"),
                    QStringLiteral("SSL e TLS marcados juntos; assumido ") + c.DescricaoModo() + QStringLiteral(" pela porta ") + c.Porta);
    } else if (ssl) {
        c.Modo = TModoSMTP::msSSL;
    } else if (tls) {
        c.Modo = TModoSMTP::msSTARTTLS;
    }
    return c;
}
