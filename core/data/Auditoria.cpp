// Audit trail (LOG_MASTER, LOG_DETALHE), per-user screen rights (TELAS, PEMISSOES), the
// scrambling of the secrets that must be read back, and the protection of stored login
// passwords after each connection.

#include "core/data/Dados.h"
#include "core/access/SenhaProtegida.h"
#include "platform/crypt/Crypt.h"
#include "base/log/Log.h"

#include <QDate>
#include <QSet>
#include <QTime>

namespace {

// Text cut to the column's width, so that a long caption never makes the row fail.
QVariant cortado(const QString &s, int largura)
{
    return s.left(largura);
}

QString embaralhar(const QString &acao, const QString &texto)
{
    return cripto::Crypt(acao, texto);
}

QString mensagemDe(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

void TDados::GravarLog(const QString &Operacao, const QString &ClienteRazao, const QString &ClienteCodigo,
                       const QString &HISTORICO)
{
    // Header and detail are committed together.
    GravarLog(Conexao.shared(), QString(), Operacao, ClienteRazao, ClienteCodigo, HISTORICO);
    Conexao.commit();
}

void TDados::GravarLog(db::Transaction &tx, const QString &Tela, const QString &Operacao, const QString &ClienteRazao,
                       const QString &ClienteCodigo, const QString &HISTORICO)
{
    QVariant tela = Tela.isEmpty() ? QVariant() : cortado(Tela, 30);
    if (Tela.isEmpty() && qryTelas.Ativa() && qryTelas.TemCampo(QStringLiteral("NOME")) && !qryTelas.Fim())
        tela = qryTelas.Nulo(QStringLiteral("NOME")) ? QVariant() : cortado(qryTelas.Texto(QStringLiteral("NOME")), 30);
    const QDate hoje = QDate::currentDate();
    const QTime agora = QTime::currentTime();

    const int mestre = ProximoCodigoGerador(QStringLiteral("LOG_MASTER"), QStringLiteral("CODIGO"),
                                            QStringLiteral("GEN_LOG_MASTER_ID"), &tx);
    db::Query q(Conexao, &tx);
    q.exec(QStringLiteral("INSERT INTO LOG_MASTER (CODIGO, DATA, HORA, FK_USUARIO, TELA, OPERACAO, FK_EMPRESA, DESCRICAO, REGISTRO) "
                          "VALUES (:CODIGO, :DATA, :HORA, :FK_USUARIO, :TELA, :OPERACAO, :FK_EMPRESA, :DESCRICAO, :REGISTRO)"),
           {{QStringLiteral("CODIGO"), mestre},
            {QStringLiteral("DATA"), hoje},
            {QStringLiteral("HORA"), agora},
            {QStringLiteral("FK_USUARIO"), idUsuario},
            {QStringLiteral("TELA"), tela},
            {QStringLiteral("OPERACAO"), cortado(Operacao, 30)},
            {QStringLiteral("FK_EMPRESA"), idEmpresa},
            {QStringLiteral("DESCRICAO"), cortado(ClienteRazao, 100)},
            {QStringLiteral("REGISTRO"), cortado(ClienteCodigo, 60)}});
    const int detalhe = ProximoCodigoGerador(QStringLiteral("LOG_DETALHE"), QStringLiteral("CODIGO"),
                                             QStringLiteral("GEN_LOG_DETALHE_ID"), &tx);
    q.exec(QStringLiteral("INSERT INTO LOG_DETALHE (CODIGO, LOG_MASTER, HISTORICO) VALUES (:CODIGO, :MESTRE, :HISTORICO)"),
           {{QStringLiteral("CODIGO"), detalhe}, {QStringLiteral("MESTRE"), mestre}, {QStringLiteral("HISTORICO"), HISTORICO}});
}

void TDados::InserePermissoes(int aTela)
{
    const QVariant usuario = qryUsuarios.Campo(QStringLiteral("CODIGO"));
    Conexao.execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EXCLUIR, EDITAR, INCLUIR, VISIVEL) "
                                   "VALUES (:U, :T, 'S', 'S', 'S', 'S', 'S')"),
                    {{QStringLiteral("U"), usuario}, {QStringLiteral("T"), aTela}});
    Conexao.commit();
}

void TDados::AjustaPermissoes()
{
    qryTelas.Fechar();
    qryTelas.Abrir();
    qryUsuarios.Fechar();
    qryUsuarios.Abrir();
    for (qryUsuarios.Primeiro(); !qryUsuarios.Fim(); qryUsuarios.Proximo()) {
        QSet<qint64> tem;
        {
            db::Query q(Conexao);
            q.exec(QStringLiteral("SELECT FKTELA FROM PEMISSOES WHERE FKUSUARIO = :U"),
                   {{QStringLiteral("U"), qryUsuarios.Campo(QStringLiteral("CODIGO"))}});
            while (q.next())
                tem.insert(q.field(0).asInt());
        }
        for (qryTelas.Primeiro(); !qryTelas.Fim(); qryTelas.Proximo()) {
            const qint64 tela = qryTelas.Inteiro(QStringLiteral("CODIGO"));
            if (tem.contains(tela))
                continue;
            try {
                InserePermissoes(int(tela));
            } catch (const db::Error &e) {
                // Another program completing the rights at the same time inserted the row first.
                if (e.kind() != db::ErrorKind::UniqueViolation)
                    throw;
            }
        }
    }
}

void TDados::UpdateTela(const QString &aform)
{
    UpdateTela(aMenu, aform);
}

void TDados::UpdateTela(const QString &Tela, const QString &aform)
{
    try {
        Conexao.execute(QStringLiteral("update telas set grupo=:grupo where tela=:tela"),
                        {{QStringLiteral("grupo"), aform}, {QStringLiteral("tela"), Tela}});
        Conexao.commit();
    } catch (...) {
        try {
            Conexao.rollback();
        } catch (...) {
        }
    }
}

void TDados::Habilitacoes(const QString &aMenu, const QString &aform)
{
    // The rights of the screen's own key: the form's group can belong to several menu items (one
    // form opened by two items), and a key left by another screen would read that screen's.
    UpdateTela(aMenu, aform);
    qryPermissoesBotao.Fechar();
    qryPermissoesBotao.Parametros = {{QStringLiteral("TELA"), aMenu}, {QStringLiteral("USUARIO"), idUsuario}};
    qryPermissoesBotao.Abrir();
}

QString TDados::Crypt(const QString &Action, const QString &Src)
{
    return embaralhar(Action, Src);
}

void TDados::ProtegeSenhasAposConectar()
{
    // Passwords still stored in the clear are replaced by their salted hash (and marked, as
    // before, with ECAIXA = 'C'). Scrambled ones are moved to the hash at their first
    // successful check, when the typed password is known.
    try {
        // A new database before its first migration has no users table and nothing to protect.
        if (Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'USUARIOS'")).toInt() == 0)
            return;
        qryUsuarios.Fechar();
        qryUsuarios.Abrir();
        for (qryUsuarios.Primeiro(); !qryUsuarios.Fim(); qryUsuarios.Proximo()) {
            if (qryUsuarios.Texto(QStringLiteral("ECAIXA")).trimmed() == QLatin1String("C"))
                continue;
            const QString guardada = qryUsuarios.Texto(QStringLiteral("SENHA"));
            const QString nova = senha::EhHash(guardada) ? guardada : senha::Gerar(guardada);
            Conexao.execute(QStringLiteral("UPDATE USUARIOS SET SENHA = :S, ECAIXA = 'C' WHERE CODIGO = :C"),
                            {{QStringLiteral("S"), nova}, {QStringLiteral("C"), qryUsuarios.Campo(QStringLiteral("CODIGO"))}});
            Conexao.commit();
        }
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("protecao das senhas"), mensagemDe(e));
        try {
            Conexao.rollback();
        } catch (...) {
        }
    }
}
