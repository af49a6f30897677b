/*
 * Runs a browser-backed panel from its first showing to its closing. Opening writes a page without
 * figures and navigates to it; a successful navigation starts a short timer, which computes the
 * figures, rewrites the file and passes the same JSON to the page by script. Messages from the
 * page either change the period and recompute or go to the derived panel. FCarregou keeps the
 * first load from running twice, and FPronta holds back the figures' script until the page has
 * loaded. Browser failures end in a single failure panel that offers the file on disk.
 */
#include "reports/dashboards/ui/PainelWeb.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/reports/ui/VisualizadorHtml.h"
#include "platform/reporting/NavegadorWeb.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace paineis {

// An empty text means the embedded browser can run; any other text is the reason shown in the
// failure panel.
std::function<QString()> TfrmPainelWeb::MotivoIndisponivel = [] { return TfrmVisualizadorHtml::MotivoIndisponivel(); };
std::function<QDate()> TfrmPainelWeb::Hoje = [] { return QDate::currentDate(); };

TfrmPainelWeb::TfrmPainelWeb(TConfigPainel Config, const QString &PastaPrograma, QWidget *Parent)
    : QWidget(Parent), FConfig(std::move(Config)), FPasta(PastaPrograma)
{
    // Config has been moved from by now, so the body reads FConfig.
    setWindowTitle(FConfig.Titulo);
    // FormShow and MostrarFalha add their widgets through layout(), so it has to exist from
    // construction on.
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
}

TfrmPainelWeb::~TfrmPainelWeb() = default;

// Runs on every showing; FIniciado limits the open sequence to the first.
void TfrmPainelWeb::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfrmPainelWeb::closeEvent(QCloseEvent *e)
{
    if (!FConfig.OcultarAoFechar) {
        // Qt deletes the widget once the close is accepted, so pointers to the form must not be
        // kept past it.
        setAttribute(Qt::WA_DeleteOnClose, true);
        e->accept();
        return;
    }
    // Only hidden: the figures stay for the next opening.
    e->ignore();
    // The host is reached by property and method name, without a compile-time link. The direct
    // call fills solto before it is tested; with no host, a failed call or a refusal it stays
    // false and the form hides itself.
    QObject *area = property("varejo_tdi").value<QObject *>();
    bool solto = false;
    if (area)
        QMetaObject::invokeMethod(area, "SoltarFormulario", Qt::DirectConnection, Q_RETURN_ARG(bool, solto),
                                  Q_ARG(QWidget *, this));
    if (!solto)
        hide();
}

void TfrmPainelWeb::FormShow()
{
    if (FIniciado)
        return;
    // Set before the work, so an opening that fails is not tried again at the next showing.
    FIniciado = true;
    TLog::Passo(FConfig.Categoria, QStringLiteral("abrir painel"));
    try {
        // Comes first because MontarDados works on the period fields that this fills.
        AplicarPreset(QStringLiteral("mes"), QDate(), QDate());
        const QString motivo = MotivoIndisponivel ? MotivoIndisponivel() : QString();
        if (!motivo.isEmpty()) {
            // The file on disk is complete, for the default browser.
            FArquivo = GravarPagina(MontarDados());
            MostrarFalha(motivo);
            return;
        }
        // Later writes ignore the returned path, so FArquivo keeps the one set here.
        FArquivo = GravarPagina(QString());
        FNavegador = new reporting::TNavegadorWeb(this);
        FNavegador->DefinirTituloAlertas(FConfig.TituloAlertas.isEmpty() ? FConfig.Titulo : FConfig.TituloAlertas);
        layout()->addWidget(FNavegador);
        // The signals are connected and the timer is created before Navegar, since
        // NavegacaoConcluida needs both to start the first load.
        connect(FNavegador, &reporting::TNavegadorWeb::Navegou, this, &TfrmPainelWeb::NavegacaoConcluida);
        connect(FNavegador, &reporting::TNavegadorWeb::ProcessoEncerrado, this, &TfrmPainelWeb::ProcessoEncerrado);
        connect(FNavegador, &reporting::TNavegadorWeb::MensagemDaPagina, this, &TfrmPainelWeb::TratarMensagem);
        connect(FNavegador, &reporting::TNavegadorWeb::PedidoDeImpressao, this, [this] {
            if (FNavegador)
                FNavegador->DialogoImpressao();
        });
        FTimerDados = new QTimer(this);
        FTimerDados->setSingleShot(true);
        FTimerDados->setInterval(150);
        connect(FTimerDados, &QTimer::timeout, this, &TfrmPainelWeb::CarregarDados);
        FNavegador->Navegar(reporting::TNavegadorWeb::EnderecoDoArquivo(FArquivo));
    } catch (const std::exception &ex) {
        const QString m = QString::fromUtf8(ex.what());
        TLog::Erro(FConfig.Categoria, QStringLiteral("abrir painel"), m);
        MostrarFalha(m);
    }
}

// Keeps the preset and dates that the calculation returns, not the ones asked for. Without
// MantemAnterior the comparison dates are left as they were.
void TfrmPainelWeb::AplicarPreset(const QString &Preset, const QDate &Ini, const QDate &Fim)
{
    const TPeriodoPainel p = paineis::AplicarPreset(FConfig.Presets, Preset, Ini, Fim, Hoje());
    FPreset = p.Preset;
    FIni = p.Ini;
    FFim = p.Fim;
    if (FConfig.MantemAnterior) {
        FIniAnt = p.IniAnt;
        FFimAnt = p.FimAnt;
    }
}

QString TfrmPainelWeb::GravarPagina(const QString &Dados)
{
    return paineis::GravarPagina(FPasta, FConfig.Arquivo, MontarPagina(FConfig.Pagina, FConfig.Titulo, Dados));
}

// The script is recorded before the browser check, so the list grows even when there is no browser
// to run it.
void TfrmPainelWeb::ExecutarNaPagina(const QString &Script)
{
    ScriptsExecutados << Script;
    if (FNavegador)
        FNavegador->ExecutarScript(Script);
}

void TfrmPainelWeb::CarregarDados()
{
    if (FTimerDados)
        FTimerDados->stop();
    if (FCarregou)
        return;
    // Set before computing: a failed first load is not repeated by another navigation, but a
    // "periodo" message still recomputes.
    FCarregou = true;
    const QDateTime inicio = TLog::Inicio(FConfig.Categoria, QStringLiteral("carregar dados"));
    try {
        const QString dados = MontarDados();
        GravarPagina(dados);
        // The text is placed in the script unquoted, so MontarDados must return a valid JavaScript
        // expression. If the page is not ready, the figures go to the file alone.
        if (FPronta)
            ExecutarNaPagina(QStringLiteral("aplicarDados(") + dados + QLatin1Char(')'));
        TLog::Fim(FConfig.Categoria, QStringLiteral("carregar dados"), QString(), inicio);
    } catch (const std::exception &ex) {
        const QString m = QString::fromUtf8(ex.what());
        TLog::Erro(FConfig.Categoria, QStringLiteral("carregar dados"), m);
        FalhaDeCarga(FConfig.TextoFalhaCarga, m, false);
    }
}

// Has no once-only guard, unlike CarregarDados. When MontarDados throws, the file and the page
// keep the previous figures, while the period fields already hold the new choice.
void TfrmPainelWeb::Recarregar()
{
    const QDateTime inicio = FConfig.CronometraRecarga ? TLog::Inicio(FConfig.Categoria, FConfig.OperacaoRecarga) : QDateTime();
    try {
        const QString dados = MontarDados();
        GravarPagina(dados);
        if (FPronta)
            ExecutarNaPagina(QStringLiteral("aplicarDados(") + dados + QLatin1Char(')'));
        if (FConfig.CronometraRecarga) {
            TLog::Fim(FConfig.Categoria, FConfig.OperacaoRecarga, QString(), inicio);
            TLog::Info(FConfig.Categoria, QStringLiteral("periodo"),
                       FIni.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") +
                           FFim.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" (") + FPreset + QLatin1Char(')'));
        }
    } catch (const std::exception &ex) {
        const QString m = QString::fromUtf8(ex.what());
        TLog::Erro(FConfig.Categoria, FConfig.OperacaoRecarga, m);
        FalhaDeCarga(FConfig.TextoFalhaRecarga, m, true);
    }
}

void TfrmPainelWeb::FalhaDeCarga(const QString &Prefixo, const QString &Mensagem, bool Recarga)
{
    if (FConfig.FalhaComoDialogo) {
        // No aplicarDados follows a failed recompute, so the page's loading state is removed here.
        if (Recarga && FPronta)
            ExecutarNaPagina(QStringLiteral("document.body.classList.remove('carregando')"));
        TDialogo::Avisar(FConfig.Titulo, Prefixo + QStringLiteral("\n\n") + Mensagem);
        return;
    }
    // Without a loaded page there is nowhere to show the alert; the callers have already logged
    // the error.
    if (!FPronta)
        return;
    if (Recarga)
        ExecutarNaPagina(QStringLiteral("esconderCarregando()"));
    // TextoJson supplies the quoted literal, so the message must not be wrapped in quotes here.
    ExecutarNaPagina(QStringLiteral("alert(") + TextoJson(Prefixo + Mensagem) + QLatin1Char(')'));
}

bool TfrmPainelWeb::TratarAcao(const QString &, const QJsonObject &)
{
    return false;
}

void TfrmPainelWeb::TratarMensagem(const QString &Mensagem)
{
    const auto obj = LerMensagem(Mensagem);
    if (!obj) {
        if (FConfig.LogaMensagemInvalida)
            TLog::Aviso(FConfig.Categoria, QStringLiteral("mensagem da pagina"), QStringLiteral("mensagem invalida | ") + Mensagem);
        return;
    }
    const QString acao = LerCampo(*obj, QStringLiteral("acao"));
    if (acao != QLatin1String("periodo")) {
        // The result is not used: an action the panel does not handle passes without notice.
        TratarAcao(acao, *obj);
        return;
    }
    const QString preset = LerCampo(*obj, QStringLiteral("preset"));
    QDate ini, fim;
    if (FConfig.DatasEstritas) {
        ini = LerDataEstrita(LerCampo(*obj, QStringLiteral("ini")));
        fim = LerDataEstrita(LerCampo(*obj, QStringLiteral("fim")));
        // Leaves before the timer is stopped, so a rejected free period does not cancel a pending
        // first load.
        if (preset == QLatin1String("livre") && (!ini.isValid() || !fim.isValid()))
            return;
    } else {
        ini = LerDataIso(LerCampo(*obj, QStringLiteral("ini")));
        fim = LerDataIso(LerCampo(*obj, QStringLiteral("fim")));
        // Half a range counts as none: a valid start with an empty end gives two invalid dates.
        if (!ini.isValid() || !fim.isValid())
            ini = fim = QDate();
    }
    // A message before the first load takes its place.
    if (FTimerDados)
        FTimerDados->stop();
    // Also stops a navigation that finishes later from starting the timer again.
    FCarregou = true;
    if (FConfig.MostraCarregando && FPronta)
        ExecutarNaPagina(QStringLiteral("mostrarCarregando()"));
    AplicarPreset(preset, ini, fim);
    Recarregar();
}

void TfrmPainelWeb::NavegacaoConcluida(bool Ok, int Status)
{
    // Follows the latest navigation: after a failed one, recomputed figures are written to the
    // file but not sent to the page.
    FPronta = Ok;
    if (Ok) {
        if (!FCarregou && FTimerDados)
            FTimerDados->start();
        return;
    }
    if (FConfig.NavegacaoComoErro)
        TLog::Erro(FConfig.Categoria, QStringLiteral("navegacao"),
                   QStringLiteral("status %1 em %2").arg(Status).arg(FArquivo));
    else
        TLog::Aviso(FConfig.Categoria, QStringLiteral("navegacao falhou"), QString::number(Status));
    MostrarFalha(FConfig.TextoNavegacao.arg(Status));
}

void TfrmPainelWeb::ProcessoEncerrado(int Codigo)
{
    // The cast shows a negative code as its 32-bit pattern instead of with a minus sign: -1
    // becomes 0xffffffff.
    MostrarFalha(QStringLiteral("O navegador embutido não iniciou (código 0x%1).")
                     .arg(static_cast<quint32>(Codigo), 8, 16, QLatin1Char('0')));
}

void TfrmPainelWeb::MostrarFalha(const QString &Motivo)
{
    // Only the first reason is shown and logged while the panel exists. FPainelFalha is a
    // QPointer, so it turns null if the panel is destroyed.
    if (FPainelFalha)
        return;
    TLog::Aviso(FConfig.Categoria, QStringLiteral("sem navegador"), Motivo);
    if (FNavegador)
        FNavegador->hide();
    auto *p = new QWidget(this);
    p->setObjectName(QStringLiteral("FPainelFalha"));
    FPainelFalha = p;
    auto *rotulo = new QLabel(FConfig.TextoFalha ? FConfig.TextoFalha(Motivo) : Motivo, p);
    rotulo->setObjectName(QStringLiteral("lblFalha"));
    rotulo->setWordWrap(true);
    QFont f = rotulo->font();
    f.setPointSize(10);
    rotulo->setFont(f);
    auto *abrir = new QPushButton(QStringLiteral("Abrir no navegador"), p);
    abrir->setObjectName(QStringLiteral("btAbrirNavegador"));
    connect(abrir, &QPushButton::clicked, this, &TfrmPainelWeb::AbrirNoNavegador);
    if (FConfig.LayoutFixo) {
        // A long reason makes the label taller; the buttons stay below it.
        const int altura = std::max(110, rotulo->heightForWidth(560));
        rotulo->setGeometry(30, 30, 560, altura);
        rotulo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A label of the minimum height 110 puts the buttons at 30 + 110 + 10 = 150; one 170 high
        // puts them at 210.
        const int topo = 30 + altura + 10;
        abrir->setGeometry(30, topo, 210, 34);
        auto *fechar = new QPushButton(QStringLiteral("Fechar"), p);
        fechar->setObjectName(QStringLiteral("btFechar"));
        fechar->setGeometry(254, topo, 110, 34);
        // Goes through closeEvent, so OcultarAoFechar decides here too whether the form is hidden
        // or freed.
        connect(fechar, &QPushButton::clicked, this, &QWidget::close);
    } else {
        p->setAutoFillBackground(true);
        p->setBackgroundRole(QPalette::Window);
        auto *v = new QVBoxLayout(p);
        v->setContentsMargins(40, 40, 40, 10);
        rotulo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        v->addWidget(rotulo);
        v->addSpacing(16);
        abrir->setFixedSize(240, 34);
        v->addWidget(abrir, 0, Qt::AlignLeft);
        v->addStretch(1);
    }
    layout()->addWidget(p);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    p->show();
}

void TfrmPainelWeb::AbrirNoNavegador()
{
    // Empty when the opening failed before a page was written, for example because MontarDados
    // threw.
    if (FArquivo.isEmpty())
        return;
    if (!reporting::TNavegadorWeb::AbrirNoNavegadorPadrao(FArquivo)) {
        TLog::Aviso(FConfig.Categoria, QStringLiteral("abrir no navegador"), FArquivo);
        TDialogo::Avisar(FConfig.Titulo, QStringLiteral("Não foi possível abrir o navegador padrão deste computador. O painel "
                                                        "está gravado em:\n\n") + FArquivo);
    }
}

} // namespace paineis
