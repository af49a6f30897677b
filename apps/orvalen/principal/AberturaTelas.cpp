/*
 * Opens back-office screens by menu item name and decides who may sell on the open cash drawer.
 * Abrir looks the item up, stores its rights key, and then takes one of three paths: a registered
 * routine, a tab widget kept per class in FAbas, or AbrirModal, which owns its widget only while
 * it runs. Factories come from the registry, so they must be registered before the first opening.
 */
#include "apps/orvalen/principal/AberturaTelas.h"

#include "core/access/SenhaUsuario.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "ui/Dialogo.h"

#include <QDialog>
#include <QUrl>

TRegistroTelas &RegistroTelas()
{
    static TRegistroTelas r;
    return r;
}

bool TAbridorTelas::Abrir(const QString &Item)
{
    const TItemMenu *i = ItemDoMenu(Item);
    if (!i || i->Modo == TModoAbertura::Submenu)
        return false;
    // Every screen reads its rights under its own key, never the one a previous screen left.
    FDados.aMenu = i->ChaveDireitos();
    // A routine wins over a screen class registered for the same item; the rights key is already
    // stored when it runs.
    if (FRotinas.contains(Item)) {
        FRotinas.value(Item)();
        return true;
    }
    const QString classe = i->ClasseQ();
    if (classe.isEmpty() || !FRegistro.Tem(classe)) {
        TLog::Info(QStringLiteral("Principal"), QStringLiteral("tela indisponivel"), Item);
        TDialogo::Informar(i->LegendaQ(), TextoTelaIndisponivel());
        return false;
    }
    TPedidoTela p;
    p.Item = Item;
    p.AMenu = FDados.aMenu;
    p.Tag = i->Tag;
    p.Ajuste = i->AjusteQ();
    if (i->Modo == TModoAbertura::Aba) {
        // FAbas is keyed by class, so two items naming the same class share one widget. The
        // QPointer turns null once that widget is destroyed, and the next opening creates it
        // again.
        QWidget *f = FAbas.value(classe).data();
        // A tab screen used again refreshes itself (when it has a "Reapresentar").
        if (f && f->metaObject()->indexOfMethod("Reapresentar()") >= 0)
            QMetaObject::invokeMethod(f, "Reapresentar");
        if (!f) {
            f = FRegistro.Fabrica(classe)(p);
            if (!f)
                return false;
            // The widget keeps its own copy of the key because the next opening overwrites
            // FDados.aMenu.
            f->setProperty("aMenu", p.AMenu);
            FAbas.insert(classe, f);
        }
        if (AbrirEmAba)
            AbrirEmAba(f, Item);
        else
            f->show();
        return true;
    }
    return AbrirModal(classe, p, i->LegendaQ());
}

// Does not write FDados.aMenu: the request must already carry the rights key.
bool TAbridorTelas::AbrirModal(const QString &Classe, const TPedidoTela &p, const QString &Titulo)
{
    if (!FRegistro.Tem(Classe)) {
        TLog::Info(QStringLiteral("Principal"), QStringLiteral("tela indisponivel"), Classe);
        TDialogo::Informar(Titulo, TextoTelaIndisponivel());
        return false;
    }
    std::unique_ptr<QWidget> f(FRegistro.Fabrica(Classe)(p));
    if (!f)
        return false;
    f->setProperty("aMenu", p.AMenu);
    // With Tag 0 the setting is left to the factory and the caption stays as the screen set it.
    if (!p.Ajuste.isEmpty() && p.Tag != 0)
        f->setWindowTitle(p.Ajuste);
    if (ExecutarModal) {
        ExecutarModal(f.get());
    } else if (auto *d = qobject_cast<QDialog *>(f.get())) {
        d->exec();
    } else {
        f->setWindowModality(Qt::ApplicationModal);
        // The unique_ptr owns the widget and the loop below still reads it after it closes, so
        // closing must not delete it.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        QEventLoop laco;
        f->show();
        QObject::connect(f.get(), &QObject::destroyed, &laco, &QEventLoop::quit);
        while (f->isVisible())
            laco.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool LinkTreinamentoAceito(const QString &Link)
{
    const QUrl u(Link.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString esquema = u.scheme().toLower();
    return esquema == QLatin1String("http") || esquema == QLatin1String("https");
}

int OperadorDoCaixaAberto(db::Connection &Conexao)
{
    db::Query q(Conexao);
    // Several open accounts resolve to the lowest CODIGO; 0 stands for no open account.
    q.exec(QStringLiteral("SELECT FIRST 1 ID_USUARIO FROM CONTAS WHERE SITUACAO = 'A' ORDER BY CODIGO"));
    return q.next() ? int(q.field(0).asInt()) : 0;
}

bool LiberaVendaNoCaixa(TDados &Dados)
{
    const int operador = OperadorDoCaixaAberto(Dados.Conexao);
    if (operador == 0 || operador == Dados.idUsuario)
        return true;
    QString login, guardada;
    {
        // The block ends this query before the password dialog opens.
        db::Query q(Dados.Conexao);
        q.exec(QStringLiteral("SELECT LOGIN, SENHA FROM USUARIOS WHERE CODIGO = :C"), {{QStringLiteral("C"), operador}});
        if (q.next()) {
            login = q.field(0).asString().trimmed();
            guardada = q.field(1).asString();
        }
    }
    const QString titulo = QStringLiteral("Caixa de outro operador");
    // Leaves only by a confirmed password or by cancelling, which refuses the sale.
    for (;;) {
        QString digitada;
        if (!TDialogo::PedirSenha(titulo, QStringLiteral("Senha de ") + login,
                                  QStringLiteral("O caixa aberto é do operador ") + login
                                      + QStringLiteral(". Para vender nele, o operador confirma com a sua senha."),
                                  digitada))
            return false;
        // An operator without a user row leaves login empty, and then no password is accepted.
        if (!login.isEmpty() && TSenhaUsuario::Confere(Dados.Conexao, operador, guardada, digitada)) {
            TLog::Info(QStringLiteral("Principal"), QStringLiteral("caixa de outro operador"),
                       QStringLiteral("liberado por ") + login + QStringLiteral(" para ") + Dados.vUsuario);
            return true;
        }
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("caixa de outro operador"), QStringLiteral("senha recusada | ") + login);
        TDialogo::Avisar(titulo, QStringLiteral("Senha não confere."));
    }
}
