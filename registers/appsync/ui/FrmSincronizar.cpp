/*
 * Runs the two sales-app dialogs and keeps their database work off the window's thread. A button
 * handler gives executar() two functions: the first runs in a worker thread, the second on the
 * window's thread once that worker has finished without an error. Results cross between them in a
 * shared_ptr that both hold, and are read only after the worker has ended. trabalho_ names the
 * current thread; while it runs, a further executar() returns at once and reject() keeps the
 * dialog open.
 */
#include "registers/appsync/ui/FrmSincronizar.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/db/Decimal.h"

#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

using namespace appsync;

namespace {

const QString kFalhaConexao = QStringLiteral("Erro de conexão com o banco de dados do servidor ");

} // namespace

TJanelaApp::TJanelaApp(TDados &dados, QWidget *parent) : QDialog(parent), d_(dados) {}

TJanelaApp::~TJanelaApp() { Aguardar(); }

bool TJanelaApp::Trabalhando() const { return trabalho_ && trabalho_->isRunning(); }

// Waits for the thread object to be destroyed, not just for its run to end. The finished handler
// asks for that deletion, so by then the handler and its `depois` have run too. The local event
// loop delivers both; blocking with QThread::wait() would deliver neither.
void TJanelaApp::Aguardar()
{
    while (trabalho_) {
        QEventLoop laco;
        connect(trabalho_, &QObject::destroyed, &laco, &QEventLoop::quit);
        laco.exec();
    }
}

// In a QDialog, Escape and the title bar's close button both arrive here, so this one test covers
// them.
void TJanelaApp::reject()
{
    if (!Trabalhando())   // never closed in the middle of a step
        QDialog::reject();
}

bool TJanelaApp::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        d_.vForm = this;   // the data module's current window
    return QDialog::event(e);
}

// The credentials are read on the window's thread, because d_ belongs to it; the worker gets
// copies of the parameters and opens its own connections. A failure before the thread starts is
// told here and gives the button back, and neither function is called.
void TJanelaApp::executar(QPushButton *botao, std::function<void(TSincronizacaoApp &)> trabalho, std::function<void()> depois)
{
    // Only the starting button is disabled, so a click on the dialog's other button can still
    // arrive here; it is dropped, not queued.
    if (Trabalhando())
        return;
    botao->setEnabled(false);
    // Written by the worker and read in the finished handler; an empty text is taken as success.
    auto erro = std::make_shared<QString>();
    config::TParametrosApp p;
    try {
        p = ParametrosApp(d_);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao carregar os dados de conexão: ") + QString::fromUtf8(e.what()));
        botao->setEnabled(true);
        return;
    }
    if (!config::AppConfigurada(p)) {
        TDialogo::Avisar(QStringLiteral("Falta configurar"), config::TextoAppNaoConfigurada());
        botao->setEnabled(true);
        return;
    }
    const db::ConnectionParams local = d_.Conexao.params();
    trabalho_ = QThread::create([p, local, erro, trabalho] {
        // An exception must not leave the thread's function, so it ends here as text in erro. The
        // order of declaration counts: s uses dados and the connection of app, so it comes last
        // and is destroyed first.
        try {
            TDados dados;
            dados.Conexao.open(local);
            dados.idEmpresa = 1;
            config::TConexaoApp app;
            if (!app.Abrir(p))
                throw std::runtime_error(app.Erro().toStdString());
            TSincronizacaoApp s(dados, app.Banco());
            trabalho(s);
        } catch (const std::exception &e) {
            *erro = QString::fromUtf8(e.what());
        }
    });
    // `this` as context brings the handler to the window's thread. deleteLater() comes first,
    // while trabalho_ still names the finished thread: `depois` is free to start new work, which
    // would replace it.
    connect(trabalho_, &QThread::finished, this, [this, botao, erro, depois] {
        trabalho_->deleteLater();
        botao->setEnabled(true);
        if (!erro->isEmpty())
            TDialogo::Erro(QStringLiteral("Erro"), kFalhaConexao + *erro);
        else if (depois)
            depois();
    });
    trabalho_->start();
}

// ---- Sincronizar ------------------------------------------------------------------------------

TFrmSincronizar::TFrmSincronizar(TDados &dados, QWidget *parent) : TJanelaApp(dados, parent)
{
    setWindowTitle(QStringLiteral("Sincronizar"));
    auto *l = new QVBoxLayout(this);
    ckClientes = new QCheckBox(QStringLiteral("Clientes"), this);
    ckCidades = new QCheckBox(QStringLiteral("Cidades"), this);
    ckProdutos = new QCheckBox(QStringLiteral("Produtos"), this);
    ckVendedores = new QCheckBox(QStringLiteral("Vendedores"), this);
    for (QCheckBox *c : {ckCidades, ckClientes, ckProdutos, ckVendedores}) {
        c->setChecked(true);
        l->addWidget(c);
    }
    barra = new QProgressBar(this);
    barra->setRange(0, 100);
    barra->setValue(0);
    l->addWidget(barra);
    btnExecutar = new QPushButton(QStringLiteral("Executar"), this);
    // Otherwise Enter anywhere in the dialog could press the button and start a push.
    btnExecutar->setAutoDefault(false);
    l->addWidget(btnExecutar);
    connect(btnExecutar, &QPushButton::clicked, this, &TFrmSincronizar::Executar);
    resize(320, 230);
}

// etapa counts in AoEtapa's order, customers first, while the boxes stand on screen with cities
// first; `ordem` maps one to the other. Step 2 makes ckProdutos bold, and -1 matches no box, so it
// clears the bold from all four.
void TFrmSincronizar::mostrarEtapa(int etapa, int progresso)
{
    const QCheckBox *ordem[] = {ckClientes, ckCidades, ckProdutos, ckVendedores};
    for (int i = 0; i < 4; ++i) {
        QFont f = ordem[i]->font();
        f.setBold(i == etapa);
        const_cast<QCheckBox *>(ordem[i])->setFont(f);
    }
    barra->setValue(progresso);
}

void TFrmSincronizar::Executar()
{
    // The initialiser goes by position and must follow the field order of TEtapasEnvio. The boxes
    // are read before the thread starts, as widgets may not be touched from the worker.
    const TEtapasEnvio etapas{ckClientes->isChecked(), ckCidades->isChecked(), ckProdutos->isChecked(), ckVendedores->isChecked()};
    QPointer<TFrmSincronizar> eu(this);
    executar(
        btnExecutar,
        [etapas, eu](TSincronizacaoApp &s) {
            // Set before Enviar(), which reports through it from the worker. The queued call
            // carries the two numbers to the window's thread, and eu is tested again there in case
            // the window has gone meanwhile.
            s.AoEtapa = [eu](int etapa, int progresso) {
                QMetaObject::invokeMethod(
                    eu, [eu, etapa, progresso] { if (eu) eu->mostrarEtapa(etapa, progresso); }, Qt::QueuedConnection);
            };
            s.Enviar(etapas);
        },
        [this] {
            mostrarEtapa(-1, 100);
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Sincronização Concluída!"));
        });
}

// ---- Pedidos Web ------------------------------------------------------------------------------

TFrmPedidoWeb::TFrmPedidoWeb(TDados &dados, QWidget *parent) : TJanelaApp(dados, parent)
{
    setWindowTitle(QStringLiteral("Pedidos Web"));
    auto *l = new QVBoxLayout(this);
    grade = new QTableWidget(0, 3, this);
    grade->setHorizontalHeaderLabels({QStringLiteral("Data do Pedido"), QStringLiteral("Cliente"), QStringLiteral("Total")});
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grade->setAlternatingRowColors(true);
    l->addWidget(grade, 1);
    auto *b = new QHBoxLayout;
    b->addStretch();
    btnAtualizar = new QPushButton(QStringLiteral("Atualizar"), this);
    btnBaixar = new QPushButton(QStringLiteral("Baixar"), this);
    for (QPushButton *p : {btnAtualizar, btnBaixar}) {
        p->setAutoDefault(false);
        b->addWidget(p);
    }
    l->addLayout(b);
    connect(btnBaixar, &QPushButton::clicked, this, &TFrmPedidoWeb::Baixar);
    connect(btnAtualizar, &QPushButton::clicked, this, &TFrmPedidoWeb::Atualizar);
    resize(640, 420);
}

void TFrmPedidoWeb::showEvent(QShowEvent *e)
{
    TJanelaApp::showEvent(e);
    // Only the first showing loads the list. Being queued, Atualizar starts after showEvent has
    // returned, so a configuration warning does not come up while the window is still being shown.
    if (primeiraVez_) {
        primeiraVez_ = false;
        QMetaObject::invokeMethod(this, &TFrmPedidoWeb::Atualizar, Qt::QueuedConnection);
    }
}

void TFrmPedidoWeb::mostrar(const QVector<TPedidoApp> &pedidos)
{
    grade->setRowCount(int(pedidos.size()));
    for (int i = 0; i < pedidos.size(); ++i) {
        const TPedidoApp &p = pedidos[i];
        grade->setItem(i, 0, new QTableWidgetItem(p.Data.toString(QStringLiteral("dd/MM/yyyy"))));
        grade->setItem(i, 1, new QTableWidgetItem(p.Cliente));
        // An empty total stays a blank cell instead of being parsed; otherwise only the mark
        // changes, "1234.50" being shown as "1234,50".
        const QString total = p.Total.isEmpty() ? QString() : db::Decimal::fromString(p.Total).toString(2).replace(QLatin1Char('.'), QLatin1Char(','));
        auto *t = new QTableWidgetItem(total);
        t->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grade->setItem(i, 2, t);
    }
}

void TFrmPedidoWeb::Atualizar()
{
    // Filled in the worker and shown only after success; on an error the grid keeps the rows it
    // had.
    auto lista = std::make_shared<QVector<TPedidoApp>>();
    executar(btnAtualizar, [lista](TSincronizacaoApp &s) { *lista = s.PedidosAguardando(); }, [this, lista] { mostrar(*lista); });
}

void TFrmPedidoWeb::Baixar()
{
    // The list is read again after the import, over the same connections, so the grid shows what
    // still waits. If Baixar() throws, the grid stays as it was, even where some orders were
    // already imported.
    auto lista = std::make_shared<QVector<TPedidoApp>>();
    executar(
        btnBaixar,
        [lista](TSincronizacaoApp &s) {
            s.Baixar();
            *lista = s.PedidosAguardando();
        },
        [this, lista] {
            TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Sincronização Concluída!"));
            mostrar(*lista);
        });
}
