#include "core/access/SenhaUsuario.h"

#include "core/data/Dados.h"
#include "core/access/SenhaProtegida.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"

namespace {

QString mensagemDeSenhaUsuario(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

db::Connection &conexaoDoModulo()
{
    if (!Dados)
        throw std::logic_error("modulo de dados nao criado");
    return Dados->Conexao;
}

// After a successful check the password is stored again in the current hash form; a failure
// to store it is logged and undone, and the login still succeeds.
void regravar(db::Connection &Conexao, int Codigo, const QString &Digitada, const QString &motivo)
{
    try {
        TSenhaUsuario::Gravar(Conexao, Codigo, Digitada);
        TLog::Info(QStringLiteral("Acesso"), QStringLiteral("senha protegida"), QStringLiteral("usuario %1: %2").arg(Codigo).arg(motivo));
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("senha protegida"),
                    QStringLiteral("usuario %1: %2").arg(Codigo).arg(mensagemDeSenhaUsuario(e)));
        try {
            Conexao.rollback();
        } catch (...) {
        }
    }
}

} // namespace

bool TSenhaUsuario::Confere(int Codigo, const QString &Guardada, const QString &Digitada)
{
    return Confere(conexaoDoModulo(), Codigo, Guardada, Digitada);
}

bool TSenhaUsuario::Confere(db::Connection &Conexao, int Codigo, const QString &Guardada, const QString &Digitada)
{
    // Once a password is kept as the hash it is compared exactly as typed; a hash made with
    // fewer iterations than now is made again from the password just typed.
    if (senha::EhHash(Guardada)) {
        if (!senha::Verificar(Digitada, Guardada))
            return false;
        if (senha::PrecisaAtualizar(Guardada))
            regravar(Conexao, Codigo, Digitada, QStringLiteral("hash refeito com %1 iteracoes").arg(senha::Iteracoes()));
        return true;
    }

    bool sensivel = false;
    bool embaralhada = true;
    try {
        db::Query q(Conexao);
        q.exec(QStringLiteral("SELECT SENHA_CASO, ECAIXA FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}});
        if (q.next()) {
            sensivel = q.field(QStringLiteral("SENHA_CASO")).asString().trimmed().toUpper() == QLatin1String("S");
            embaralhada = q.field(QStringLiteral("ECAIXA")).asString().trimmed().toUpper() == QLatin1String("C");
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("Nao consegui ler a marca do caso da senha"), mensagemDeSenhaUsuario(e));
    }
    const senha::Resultado r = senha::Conferir(Digitada, Guardada, embaralhada, sensivel);
    if (!r.confere)
        return false;

    // First successful check of an older form: the hash of what was typed takes its place.
    regravar(Conexao, Codigo, Digitada, QStringLiteral("senha antiga trocada pelo hash"));
    return true;
}

void TSenhaUsuario::MarcarSensivelAoCaso(int Codigo)
{
    try {
        MarcarSensivelAoCaso(conexaoDoModulo(), Codigo);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("Nao consegui marcar a senha como sensivel ao caso"),
                   QStringLiteral("usuario %1: %2").arg(Codigo).arg(mensagemDeSenhaUsuario(e)));
    }
}

void TSenhaUsuario::MarcarSensivelAoCaso(db::Connection &Conexao, int Codigo)
{
    try {
        Conexao.execute(QStringLiteral("UPDATE USUARIOS SET SENHA_CASO = 'S' WHERE CODIGO = :C"), {{QStringLiteral("C"), Codigo}});
        Conexao.commit();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("Nao consegui marcar a senha como sensivel ao caso"),
                   QStringLiteral("usuario %1: %2").arg(Codigo).arg(mensagemDeSenhaUsuario(e)));
        try {
            Conexao.rollback();
        } catch (...) {
        }
    }
}

void TSenhaUsuario::Gravar(db::Connection &Conexao, int Codigo, const QString &Clara)
{
    senha::Gravar(Conexao, Codigo, senha::Gerar(Clara));
    MarcarSensivelAoCaso(Conexao, Codigo);
}
