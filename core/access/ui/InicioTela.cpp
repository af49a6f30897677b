/*
 * Takes a program from installing its windows to a logged-in user. The hooks go in first, so that
 * errors, waiting, supervisor requests and printing have their windows from the start. The back
 * office then goes through CarregaSistema, while the checkout and the pre-sale program use
 * LoginVuk and LoginTolvisa. All three show the login window modally and read the outcome
 * afterwards: from vFechaPrograma, together with idUsuario in the two short logins or the window's
 * loading state in CarregaSistema.
 */
#include "core/access/ui/InicioTela.h"

#include "core/access/Inicio.h"
#include "core/access/ui/Acesso.h"
#include "core/access/ui/LigaShell.h"
#include "core/access/ui/Supervisor.h"
#include "core/data/Dados.h"
#include "core/maintenance/ui/FrmExecute.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "base/dialogo/Autorizacao.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "platform/dfe/ui/ImpressaoDanfe.h"
#include "platform/reports/ui/ImpressaoRelatorio.h"
#include "ui/Dialogo.h"
#include "ui/Espera.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A database error gives its text through message(); for other exceptions the bytes of what() are
// read as UTF-8, so accented text stays readable in the log.
QString mensagemDeInicioTela(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}
} // namespace

void InstalarJanelasDoPrograma()
{
    InstalarGanchoDeErro();
    InstalarEspera();
    // The rules ask for a supervisor through this callback and so need not know the dialog class.
    TAutorizacaoSupervisor::Instalar([](const QString &motivo) { return TFrmSupervisor::Autorizar(motivo); });
    InstalarVisualizadorDeRelatorios();
    relatorio::InstalarImpressaoDeRelatorios();
    dfe::InstalarImpressaoDeDanfe();
    AoCriarDados = [](TDados &dados) { LigarShellAoDados(dados); };
}

TJanelaSituacao::TJanelaSituacao(const QString &Programa, TDados &Dados, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(Programa);
    auto *l = new QVBoxLayout(this);
    const db::ConnectionParams &p = Dados.Conexao.params();
    QVector<TLinhaEstado> estado;
    TfrmExecute::LevantarEstado(Dados.Conexao, estado);
    int aplicadas = 0, pendentes = 0, erros = 0;
    for (const TLinhaEstado &e : estado) {
        // Each comparison adds 0 or 1, so two APLICADA rows and one PENDENTE give 2, 1 and 0. A
        // row in another situation enters none of the counts.
        aplicadas += e.Situacao == QLatin1String("APLICADA");
        pendentes += e.Situacao == QLatin1String("PENDENTE");
        erros += e.Situacao == QLatin1String("ERRO");
    }
    auto *texto = new QLabel(this);
    texto->setTextFormat(Qt::PlainText);
    // The first arg call fills %1 to %4 together. The lowest marker left is then %5, so the three
    // counts must follow in the order applied, pending, errors.
    texto->setText(QStringLiteral("%1 conectado.\n\nBanco: %2\nServidor: %3\nTerminal: %4\n\n"
                                  "Migrações aplicadas: %5 | pendentes: %6 | com erro: %7\n\n"
                                  "As telas deste programa ainda não fazem parte desta versão.")
                       .arg(Programa, p.database, p.host.isEmpty() ? QStringLiteral("este computador (embutido)") : p.host,
                            Dados.nometerminal)
                       .arg(aplicadas)
                       .arg(pendentes)
                       .arg(erros));
    l->addWidget(texto);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    l->addWidget(fechar, 0, Qt::AlignRight);
    resize(520, 260);
}

// ---------------------------------------------------------------------------------------------
// Back office

void GarantirBancoAtualizado(TDados &Dados)
{
    if (TfrmAcesso::BancoJaAtualizado())
        return;
    TLog::Aviso(QStringLiteral("Atualizacao"), QStringLiteral("rede de seguranca"),
                QStringLiteral("o motor nao rodou na abertura - aplicando sem tela"));
    // Detaches the observer before the engine is built, so this run reports to no window.
    TfrmExecute::LimparObservador();
    if (TfrmAcesso::ScriptMigracoes.isEmpty()) {
        // Building the object is the whole run; nothing is called on it and it goes at the end of
        // the block.
        TfrmExecute executar(Dados.Conexao);
    } else {
        TfrmExecute executar(Dados.Conexao, TfrmAcesso::ScriptMigracoes);
    }
}

TfrmAcesso *CarregaSistema(TDados &Dados)
{
    Dados.tem_internet = TDados::IsConnectedToInternet();
    if (!VerificarEmpresa(Dados))
        return nullptr;

    // First user, or the login.
    if (!CriarPrimeiroSupervisor(Dados)) {
        TDialogo::Avisar(QStringLiteral("Atenção"),
                         QStringLiteral("Sem um usuário cadastrado o sistema não pode ser usado. Ele será fechado; "
                                        "na próxima abertura o primeiro supervisor é pedido de novo."));
        // Set before quit(), which does nothing while no event loop runs; the caller learns from
        // this flag that the program must end.
        Dados.vFechaPrograma = true;
        QCoreApplication::quit();
        return nullptr;
    }
    // The window belongs to this function from here on, so each later exit either deletes it or
    // hands it to the caller. Only the early window needs PrepararParaLogin, since a new one reads
    // its lists when it is built.
    TfrmAcesso *acesso = TfrmAcesso::TomarAntecipada();
    if (acesso)
        acesso->PrepararParaLogin();
    else
        acesso = new TfrmAcesso;
    acesso->MostrarModal();
    // A window closed without a login never reaches its loading face, so FCarregando is still
    // false and the window is deleted here.
    if (Dados.vFechaPrograma || !acesso->Regras().FCarregando) {
        delete acesso;
        return nullptr;
    }
    // The progress display is a courtesy: an exception while drawing it is swallowed so that it
    // cannot stop the start-up.
    auto etapa = [acesso](int n) {
        try {
            acesso->EtapaCarregamento(n);
        } catch (...) {
        }
    };
    auto detalhe = [acesso](const QString &t) {
        try {
            acesso->DetalheCarregamento(t);
        } catch (...) {
        }
    };

    // Step 2: the screens and the user's rights.
    detalhe(QStringLiteral("lendo as permissoes do usuario"));
    // Each step has its own try block, so a failure is logged and the following steps still run.
    try {
        RegistrarTelasDosProgramas(Dados);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("registro das telas"), mensagemDeInicioTela(e));
    }
    try {
        Dados.AjustaPermissoes();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("permissoes"), mensagemDeInicioTela(e));
    }
    // Step 3: company and terminal.
    etapa(3);
    detalhe(QStringLiteral("registrando o terminal"));
    try {
        Dados.AtualizaTerminal();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("atualiza terminal"), mensagemDeInicioTela(e));
    }
    // Step 4: the home panel belongs to the main window.
    etapa(4);
    return acesso;
}

// ---------------------------------------------------------------------------------------------
// Checkout and pre-sale program

bool LoginVuk(TDados &Dados)
{
    // This exit comes before the user check, the login window and ChecaVuk, so FTIpoVuk keeps the
    // value it had.
    if (Dados.vOrvalen)
        return true;
    if (!ExigeUsuarioCadastrado(Dados, QStringLiteral("Vuk")))
        return false;
    {
        // The inner block destroys the window before the terminal is identified.
        auto acesso = std::make_unique<TfrmAcesso>();
        acesso->MostrarModal();
    }
    if (Dados.vFechaPrograma || Dados.idUsuario <= 0)
        return false;
    // The checkout kind of this terminal.
    Dados.ChecaVuk();
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("terminal"), Dados.nometerminal + QStringLiteral(" | ") + Dados.FTIpoVuk);
    return true;
}

bool LoginTolvisa(TDados &Dados)
{
    // Stays empty when the read below fails. Empty is not 'N', so a database error leads to the
    // login window and not to a start without a login.
    QString login;
    try {
        Dados.qryEmpresa.Primeiro();
        login = Dados.qryEmpresa.Texto(QStringLiteral("LOGIN_OPERADOR_TOLVISA"));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("login tolvisa"), mensagemDeInicioTela(e));
    }
    // Without any user the counter refuses to start, as the checkout does; then, with 'N', the
    // shop works without a login (the actions that need a right ask for a supervisor).
    if (!ExigeUsuarioCadastrado(Dados, QStringLiteral("Tolvisa")))
        return false;
    if (login == QLatin1String("N")) {
        // no login window: the counter works for the data module's company (the first one)
        if (Dados.idEmpresa <= 0) {
            // A company already set is kept; only an idEmpresa of 0 or less is replaced by the
            // code in the first row.
            Dados.qryEmpresa.Primeiro();
            Dados.idEmpresa = int(Dados.qryEmpresa.Inteiro(QStringLiteral("CODIGO")));
        }
        return true;
    }
    {
        auto acesso = std::make_unique<TfrmAcesso>();
        // Must be set before MostrarModal, which returns only when the login is over.
        acesso->Tag = 2;
        acesso->MostrarModal();
    }
    return !Dados.vFechaPrograma && Dados.idUsuario > 0;
}
