#include "core/access/Usuarios.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/access/SenhaUsuario.h"
#include "core/data/Dados.h"

#include <stdexcept>

namespace usuarios {

namespace {

struct Vinculo {
    const char *tabela, *coluna, *rotulo;
};
const Vinculo kVinculos[] = {
    {"VENDAS_MASTER", "FK_USUARIO", "vendas"},
    {"NFCE_MASTER", "FK_USUARIO", "NFC-e emitidas"},
    {"NFE_MASTER", "FK_USUARIO", "NF-e emitidas"},
    {"CAIXA", "ID_USUARIO", "movimento de caixa"},
    {"RESUMO_CAIXA", "USUARIO", "fechamento de caixa"},
    {"OS_MASTER", "FK_USUARIO", "ordens de serviço"},
    {"CRECEBER", "FK_USUARIO", "contas a receber"},
    {"CPAGAR", "FK_USUARIO", "contas a pagar"},
    {"CRRECEBIMENTO_LOTE", "FK_USUARIO", "lotes de recebimento"},
    {"CPPAGAMENTO_LOTE", "FK_USUARIO", "lotes de pagamento"},
    {"AUDITORIA_VUK", "ID_OPERADOR", "auditoria do VUK"},
    {"AUDITORIA_VUK", "ID_SUPERVISOR", "autorizações na auditoria"},
    {"DEVOLUCAO_MASTER", "FK_USUARIO_FINALIZACAO", "devoluções"},
    {"COMPRA", "FK_USUARIO_FINALIZACAO", "compras"},
    {"TOLVISA_MASTER", "FK_USUARIO", "tolvisas"},
};

QString simNao(bool v) { return v ? QStringLiteral("S") : QStringLiteral("N"); }

} // namespace

QString ConferirSenha(const QString &senha, const QString &repetida)
{
    if (senha.trimmed().isEmpty())
        return QStringLiteral("Digite a senha.");
    if (senha.size() < TAMANHO_MINIMO_SENHA)
        return QStringLiteral("A senha precisa ter pelo menos %1 caracteres.").arg(TAMANHO_MINIMO_SENHA);
    if (repetida.trimmed().isEmpty())
        return QStringLiteral("Repita a senha no segundo campo.");
    if (senha != repetida)
        return QStringLiteral("As duas senhas estão diferentes. Digite a mesma nos dois campos.");
    return {};
}

QString JuntarRotulos(const QStringList &r)
{
    if (r.size() <= 1)
        return r.join(QString());
    return QStringList(r.mid(0, r.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" e ") + r.last();
}

QStringList Movimentos(TDados &d, int usuario)
{
    QStringList r;
    for (const Vinculo &v : kVinculos) {
        const QString rotulo = QString::fromUtf8(v.rotulo);
        try {
            db::Query q(d.Conexao);
            q.exec(QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 = :COD").arg(QLatin1String(v.tabela), QLatin1String(v.coluna)),
                   {{QStringLiteral("COD"), usuario}});
            if (q.next() && !r.contains(rotulo))
                r << rotulo;
        } catch (const std::exception &e) {
            // Unchecked is not "no movement": deleting on a guess would orphan the audit trail.
            TLog::Aviso(QStringLiteral("Usuarios"), QStringLiteral("vinculo nao conferido"),
                        QStringLiteral("%1.%2: %3").arg(QLatin1String(v.tabela), QLatin1String(v.coluna), QString::fromUtf8(e.what())));
            if (!r.contains(rotulo))
                r << rotulo;
        }
    }
    return r;
}

bool LoginEmUso(TDados &d, const QString &login, int codigo)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 1 FROM USUARIOS WHERE UPPER(TRIM(LOGIN)) = :L AND CODIGO <> :C"),
           {{QStringLiteral("L"), login.trimmed().toUpper()}, {QStringLiteral("C"), codigo}});
    return q.next();
}

int OutrosSupervisoresAtivos(TDados &d, int codigo)
{
    return d.Conexao
        .scalar(QStringLiteral("SELECT COUNT(*) FROM USUARIOS WHERE SUPERVISOR = 'S' AND ATIVO = 'S' AND CODIGO <> :C"),
                {{QStringLiteral("C"), codigo}})
        .toInt();
}

Resultado Gravar(TDados &d, const Edicao &e, bool primeiroUsuario)
{
    Resultado r;
    auto falha = [&](const QString &texto, const QString &foco) {
        r.erro = texto;
        r.foco = foco;
        return r;
    };
    const bool novo = e.codigo <= 0;
    if (e.login.trimmed().isEmpty())
        return falha(QStringLiteral("Digite o nome do usuário."), QStringLiteral("LOGIN"));
    if (LoginEmUso(d, e.login, e.codigo))
        return falha(QStringLiteral("Já existe um usuário com o login \"%1\". Escolha outro.").arg(e.login.trimmed()), QStringLiteral("LOGIN"));
    const bool trocaSenha = novo || !e.senha.isEmpty() || !e.repetida.isEmpty();
    if (trocaSenha) {
        const QString m = ConferirSenha(e.senha, e.repetida);
        if (!m.isEmpty())
            return falha(m, m.startsWith(QStringLiteral("Repita")) ? QStringLiteral("REPETIDA") : QStringLiteral("SENHA"));
    }
    if (e.copiar && e.copiarDe <= 0)
        return falha(QStringLiteral("Escolha de qual usuário copiar as permissões."), QString());

    bool supervisor = e.supervisor, ativo = e.ativo;
    if (primeiroUsuario) {
        supervisor = true;
        ativo = true;
    }
    // The old row, for the profile rules and the audit.
    QString loginAntes, supAntes, ativoAntes;
    int vendedorAntes = 0;
    if (!novo) {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT LOGIN, SUPERVISOR, ATIVO, FK_VENDEDOR FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), e.codigo}});
        if (!q.next())
            return falha(QStringLiteral("Usuário não encontrado."), QString());
        loginAntes = q.field(0).asString().trimmed();
        supAntes = q.field(1).asString().trimmed();
        ativoAntes = q.field(2).asString().trimmed();
        vendedorAntes = int(q.field(3).asInt());
    }
    // Only a supervisor changes the profile and the active flag, never on the own account.
    const bool mudaPerfil = !novo && (simNao(supervisor) != (supAntes == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N"))
                                      || simNao(ativo) != (ativoAntes == QLatin1String("N") ? QStringLiteral("N") : QStringLiteral("S")));
    const bool perfilNovo = novo && !primeiroUsuario && (supervisor || !ativo);
    if ((mudaPerfil || perfilNovo) && !d.eSupervisor)
        return falha(QStringLiteral("Só um supervisor muda \"É supervisor\" e \"Usuário ativo\"."), QStringLiteral("SUPERVISOR"));
    if (mudaPerfil && e.codigo == d.idUsuario)
        return falha(QStringLiteral("Ninguém muda \"É supervisor\" nem \"Usuário ativo\" da própria conta."), QStringLiteral("SUPERVISOR"));
    if (mudaPerfil && supAntes == QLatin1String("S") && ativoAntes != QLatin1String("N") && !(supervisor && ativo)
        && OutrosSupervisoresAtivos(d, e.codigo) == 0)
        return falha(!ativo ? QStringLiteral("Este é o único supervisor ativo: não pode ser inativado. Marque outro usuário como supervisor antes.")
                            : QStringLiteral("Este é o único supervisor ativo: não pode deixar de ser supervisor. Marque outro usuário como supervisor antes."),
                     !ativo ? QStringLiteral("ATIVO") : QStringLiteral("SUPERVISOR"));

    auto tx = d.Conexao.newTransaction();
    tx->start();
    db::Query q(d.Conexao, tx.get());
    QStringList mudancas;
    if (novo) {
        r.codigo = d.Numerador(QStringLiteral("USUARIOS"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString(), tx.get());
        q.exec(QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, ECAIXA, SENHA_CASO, SUPERVISOR, ATIVO, SENHA_APP, FK_VENDEDOR) "
                              "VALUES (:C, :L, 'C', 'S', :S, :A, :APP, :V)"),
               {{QStringLiteral("C"), r.codigo}, {QStringLiteral("L"), e.login.trimmed()}, {QStringLiteral("S"), simNao(supervisor)},
                {QStringLiteral("A"), simNao(ativo)}, {QStringLiteral("APP"), e.senhaApp.isEmpty() ? QVariant() : QVariant(e.senhaApp)},
                {QStringLiteral("V"), e.vendedor > 0 ? QVariant(e.vendedor) : QVariant()}});
    } else {
        r.codigo = e.codigo;
        q.exec(QStringLiteral("UPDATE USUARIOS SET LOGIN = :L, SUPERVISOR = :S, ATIVO = :A, ECAIXA = 'C', FK_VENDEDOR = :V WHERE CODIGO = :C"),
               {{QStringLiteral("C"), r.codigo}, {QStringLiteral("L"), e.login.trimmed()}, {QStringLiteral("S"), simNao(supervisor)},
                {QStringLiteral("A"), simNao(ativo)}, {QStringLiteral("V"), e.vendedor > 0 ? QVariant(e.vendedor) : QVariant(vendedorAntes)}});
        if (!e.senhaApp.isEmpty())
            q.exec(QStringLiteral("UPDATE USUARIOS SET SENHA_APP = :APP WHERE CODIGO = :C"),
                   {{QStringLiteral("C"), r.codigo}, {QStringLiteral("APP"), e.senhaApp}});
        if (loginAntes != e.login.trimmed())
            mudancas << QStringLiteral("LOGIN: %1 -> %2").arg(loginAntes, e.login.trimmed());
        if (mudaPerfil) {
            mudancas << QStringLiteral("SUPERVISOR: %1 -> %2").arg(supAntes, simNao(supervisor));
            mudancas << QStringLiteral("ATIVO: %1 -> %2").arg(ativoAntes, simNao(ativo));
        }
        if (e.vendedor > 0 && e.vendedor != vendedorAntes)
            mudancas << QStringLiteral("FK_VENDEDOR: %1 -> %2").arg(vendedorAntes).arg(e.vendedor);
        if (!e.senhaApp.isEmpty())
            mudancas << QStringLiteral("SENHA_APP: alterada");
    }
    tx->commit();
    if (trocaSenha) {
        TSenhaUsuario::Gravar(d.Conexao, r.codigo, e.senha);  // the salted hash, never the password
        d.Conexao.commit();
        if (!novo)
            mudancas << QStringLiteral("SENHA: alterada");
    }
    if (novo)
        d.GravarLog(QStringLiteral("USUARIO CRIADO"), e.login.trimmed(), QString::number(r.codigo),
                    QStringLiteral("supervisor %1, ativo %2").arg(simNao(supervisor), simNao(ativo)));
    else if (!mudancas.isEmpty())
        d.GravarLog(QStringLiteral("USUARIO ALTERADO"), e.login.trimmed(), QString::number(r.codigo), mudancas.join(QStringLiteral("; ")));
    if (e.copiar)
        CopiarPermissoes(d, e.copiarDe, r.codigo);
    else if (novo)
        d.AjustaPermissoes();
    TLog::Info(QStringLiteral("Usuarios"), novo ? QStringLiteral("criado") : QStringLiteral("alterado"),
               QStringLiteral("codigo %1 login %2").arg(r.codigo).arg(e.login.trimmed()));
    r.gravou = true;
    return r;
}

void CopiarPermissoes(TDados &d, int origem, int destino)
{
    if (origem <= 0 || origem == destino)
        return;
    auto tx = d.Conexao.newTransaction();
    tx->start();
    db::Query q(d.Conexao, tx.get());
    const QVariantHash p{{QStringLiteral("USUARIO_ORIGINAL"), origem}, {QStringLiteral("NOVO_USUARIO"), destino}};
    q.exec(QStringLiteral("DELETE FROM PEMISSOES WHERE FKUSUARIO = :NOVO_USUARIO AND :USUARIO_ORIGINAL IS NOT NULL"), p);
    q.exec(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, INCLUIR, EDITAR, EXCLUIR, VISIVEL) "
                          "SELECT :NOVO_USUARIO, FKTELA, VISUALIZAR, INCLUIR, EDITAR, EXCLUIR, VISIVEL FROM PEMISSOES "
                          "WHERE FKUSUARIO = :USUARIO_ORIGINAL"),
           p);
    d.GravarLog(*tx, QStringLiteral("Permissões"), QStringLiteral("PERMISSOES COPIADAS"), QString(), QString::number(destino),
                QStringLiteral("usuario %1: copiadas do usuario %2").arg(destino).arg(origem));
    tx->commit();
}

bool Excluir(TDados &d, int codigo)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT LOGIN, SUPERVISOR, ATIVO FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return false;
    const QString login = q.field(0).asString().trimmed();
    const bool supAtivo = q.field(1).asString().trimmed() == QLatin1String("S") && q.field(2).asString().trimmed() == QLatin1String("S");
    q.close();
    const int total = d.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM USUARIOS")).toInt();
    if (codigo == d.idUsuario) {
        TDialogo::Avisar(QStringLiteral("Não permitido"), QStringLiteral("Você não pode excluir o usuário com que entrou no sistema."));
        return false;
    }
    if (total <= 1) {
        TDialogo::Avisar(QStringLiteral("Não permitido"), QStringLiteral("Este é o único usuário: sem ele ninguém entra no sistema."));
        return false;
    }
    if (supAtivo && OutrosSupervisoresAtivos(d, codigo) == 0) {
        TDialogo::Avisar(QStringLiteral("Não permitido"),
                         QStringLiteral("Este é o único supervisor ativo. Sem ele ninguém autoriza cancelamento, desconto acima do limite nem "
                                        "sangria. Marque outro usuário como supervisor antes de excluir este."));
        return false;
    }
    TLog::Passo(QStringLiteral("Usuarios"), QStringLiteral("conferindo vinculos"), QStringLiteral("codigo %1").arg(codigo));
    const QStringList lugares = Movimentos(d, codigo);
    if (!lugares.isEmpty()) {
        if (!TDialogo::Confirmar(QStringLiteral("Este usuário já tem movimento"),
                                 QStringLiteral("O usuário ") + login + QStringLiteral(" aparece em: ") + JuntarRotulos(lugares)
                                     + QStringLiteral(".\r\n\r\nApagar deixaria esses registros sem o nome de quem fez, e a auditoria \r\n"
                                                      "existe justamente para isso. O caminho certo é INATIVAR: ele perde o \r\n"
                                                      "acesso ao sistema e a história dele continua de pé."),
                                 {}, QStringLiteral("Inativar não apaga nada."), QStringLiteral("Inativar o usuário"),
                                 QStringLiteral("Deixar como está")))
            return false;
        d.Conexao.execute(QStringLiteral("UPDATE USUARIOS SET ATIVO = 'N' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        d.Conexao.commit();
        d.GravarLog(QStringLiteral("USUARIO INATIVADO"), login, QString::number(codigo), QStringLiteral("ATIVO: S -> N"));
        TLog::Info(QStringLiteral("Usuarios"), QStringLiteral("inativado"), QStringLiteral("codigo %1 login %2").arg(codigo).arg(login));
        return true;
    }
    if (!TDialogo::Confirmar(QStringLiteral("Excluir usuário"),
                             QStringLiteral("O usuário ") + login
                                 + QStringLiteral(" nunca movimentou nada no sistema, então pode \r\nser apagado sem deixar registro órfão."
                                                  "\r\n\r\nAs permissões dele são apagadas junto. Não tem volta."),
                             {}, QString(), QStringLiteral("Excluir o usuário"), QStringLiteral("Cancelar"), true))
        return false;
    try {
        auto tx = d.Conexao.newTransaction();
        tx->start();
        db::Query x(d.Conexao, tx.get());
        x.exec(QStringLiteral("DELETE FROM PEMISSOES WHERE FKUSUARIO = :C"), {{QStringLiteral("C"), codigo}});
        x.exec(QStringLiteral("DELETE FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        d.GravarLog(*tx, QStringLiteral("Usuários"), QStringLiteral("USUARIO EXCLUIDO"), login, QString::number(codigo), QString());
        tx->commit();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Usuarios"), QStringLiteral("falha ao excluir"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Não foi possível excluir"),
                       QStringLiteral("O banco recusou a exclusão do usuário ") + login + QStringLiteral(".\r\n\r\n") + QString::fromUtf8(e.what()));
        return false;
    }
    TLog::Info(QStringLiteral("Usuarios"), QStringLiteral("excluido"), QStringLiteral("codigo %1 login %2").arg(codigo).arg(login));
    return true;
}

bool TrocarSenha(TDados &d, const QString &atual, const QString &nova, const QString &confirmada)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT SENHA FROM USUARIOS WHERE CODIGO = :COD"), {{QStringLiteral("COD"), d.idUsuario}});
    const bool existe = q.next();
    const QString guardada = existe ? q.field(0).asString() : QString();
    q.close();
    if (!existe || !TSenhaUsuario::Confere(d.Conexao, d.idUsuario, guardada, atual)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Senha atual incorreta!"));
        return false;
    }
    if (nova != confirmada) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Senhas não são iguais!"));
        return false;
    }
    const QString m = ConferirSenha(nova, confirmada);
    if (!m.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), m);
        return false;
    }
    TSenhaUsuario::Gravar(d.Conexao, d.idUsuario, nova);
    d.Conexao.commit();
    d.GravarLog(QStringLiteral("SENHA ALTERADA"), QString(), QString::number(d.idUsuario), QStringLiteral("SENHA: alterada"));
    TLog::Info(QStringLiteral("Usuarios"), QStringLiteral("senha alterada"), QStringLiteral("codigo %1").arg(d.idUsuario));
    return true;
}

} // namespace usuarios

namespace permissoes {

const char *const kColunas[4] = {"VISUALIZAR", "INCLUIR", "EDITAR", "EXCLUIR"};

namespace {
QString colunaValida(const QString &c)
{
    for (const char *k : kColunas)
        if (c.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return QLatin1String(k);
    throw std::invalid_argument("coluna de permissao invalida");
}
} // namespace

bool PodeAbrir(TDados &d, const QString &motivo)
{
    if (d.eSupervisor)
        return true;
    d.vAutorizar = TAutorizacaoSupervisor::Autorizar(motivo);
    return d.vAutorizar;
}

QString Alternar(TDados &d, int usuario, int tela, const QString &coluna)
{
    const QString c = colunaValida(coluna);
    auto tx = d.Conexao.newTransaction();
    tx->start();
    db::Query q(d.Conexao, tx.get());
    q.exec(QStringLiteral("SELECT %1 FROM PEMISSOES WHERE FKUSUARIO = :U AND FKTELA = :T WITH LOCK").arg(c),
           {{QStringLiteral("U"), usuario}, {QStringLiteral("T"), tela}});
    if (!q.next())
        return {};
    const QString antes = q.field(0).asString().trimmed();
    q.close();
    q.exec(QStringLiteral("SELECT NOME FROM TELAS WHERE CODIGO = :T"), {{QStringLiteral("T"), tela}});
    const QString nome = q.next() ? q.field(0).asString().trimmed() : QString::number(tela);
    q.close();
    const QString depois = antes == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S");
    q.exec(QStringLiteral("UPDATE PEMISSOES SET %1 = :V WHERE FKUSUARIO = :U AND FKTELA = :T").arg(c),
           {{QStringLiteral("V"), depois}, {QStringLiteral("U"), usuario}, {QStringLiteral("T"), tela}});
    d.GravarLog(*tx, QStringLiteral("Permissões"), QStringLiteral("PERMISSAO ALTERADA"), nome, QString::number(usuario),
                QStringLiteral("usuario %1, tela %2, %3: %4 -> %5").arg(usuario).arg(nome, c, antes.isEmpty() ? QStringLiteral("(vazio)") : antes, depois));
    tx->commit();
    return depois;
}

void MarcarColuna(TDados &d, int usuario, int pai, const QString &coluna, bool marcar)
{
    const QString c = colunaValida(coluna);
    const QString v = marcar ? QStringLiteral("S") : QStringLiteral("N");
    auto tx = d.Conexao.newTransaction();
    tx->start();
    db::Query q(d.Conexao, tx.get());
    const int n = q.exec(QStringLiteral("UPDATE PEMISSOES P SET P.%1 = :V WHERE P.FKUSUARIO = :U AND (:PAI < 0 OR "
                                        "EXISTS(SELECT 1 FROM TELAS T WHERE T.CODIGO = P.FKTELA AND T.PAI = :PAI))").arg(c),
                         {{QStringLiteral("V"), v}, {QStringLiteral("U"), usuario}, {QStringLiteral("PAI"), pai}});
    d.GravarLog(*tx, QStringLiteral("Permissões"), QStringLiteral("PERMISSOES EM COLUNA"), QString(), QString::number(usuario),
                QStringLiteral("usuario %1, %2 -> %3 em %4 tela(s)%5").arg(usuario).arg(c, v).arg(n)
                    .arg(pai < 0 ? QString() : QStringLiteral(" do menu %1").arg(pai)));
    tx->commit();
}

} // namespace permissoes
