/*
 * Puts the average-ticket panel on the shared web-panel frame. ConfigTicket fills the options
 * handed to the base constructor, MontarDados turns the current period into the text the page
 * shows, and TratarAcao answers two messages from the page. The period and the load state live in
 * the base class, so these methods work on whatever the frame last set there.
 */
#include "reports/dashboards/ui/FrmDashboard.h"

#include "core/data/Dados.h"
#include "reports/dashboards/TicketMedio.h"

#include <QTimer>

namespace paineis {

TConfigPainel ConfigTicket()
{
    TConfigPainel c;
    c.Titulo = QStringLiteral("Ticket Médio");
    c.Categoria = QStringLiteral("Dashboard");
    c.Arquivo = QStringLiteral("dashboard_ticket.html");
    c.Pagina = QStringLiteral("ticket");
    c.Presets = {QStringLiteral("hoje"), QStringLiteral("ontem"), QStringLiteral("7d"), QStringLiteral("30d"),
                 QStringLiteral("mes"), QStringLiteral("mesant"), QStringLiteral("livre")};
    c.MantemAnterior = true;
    c.DatasEstritas = false;
    c.NavegacaoComoErro = true;
    c.TextoNavegacao = QStringLiteral("A página do painel não carregou (status %1).");
    c.TextoFalha = [](const QString &motivo) {
        return QStringLiteral("O painel é uma página interna e precisa do navegador embutido, que não está disponível "
                              "neste computador.\n\n") +
               motivo +
               QStringLiteral("\n\nOs dados foram gerados assim mesmo: use o botão abaixo para abrir o painel no navegador.");
    };
    c.LayoutFixo = true;
    c.FalhaComoDialogo = true;
    c.TextoFalhaCarga = QStringLiteral("Não foi possível montar o painel:");
    // Copies the text set just above, so that assignment has to stay first.
    c.TextoFalhaRecarga = c.TextoFalhaCarga;
    c.OperacaoRecarga = QStringLiteral("trocar periodo");
    c.CronometraRecarga = true;
    c.OcultarAoFechar = true;
    return c;
}

Tfrmdashboard::Tfrmdashboard(TDados &Dados, QWidget *Parent)
    : TfrmPainelWeb(ConfigTicket(), Dados.PastaPrograma(), Parent), FDados(Dados)
{
    resize(1061, 595);
}

QString Tfrmdashboard::MontarDados()
{
    // Stays empty when the company query is closed or has no row; the figures are still built, by
    // idEmpresa.
    QString razao;
    if (FDados.qryEmpresa.Ativa() && !FDados.qryEmpresa.Vazia())
        razao = FDados.qryEmpresa.Texto(QStringLiteral("RAZAO"));
    TTicketMedio t(FDados.Conexao, FDados.idEmpresa, razao);
    TPeriodoPainel p;
    p.Ini = FIni;
    p.Fim = FFim;
    p.IniAnt = FIniAnt;
    p.FimAnt = FFimAnt;
    p.Preset = FPreset;
    return t.MontarDados(p, QDateTime::currentDateTime());
}

bool Tfrmdashboard::TratarAcao(const QString &Acao, const QJsonObject &)
{
    if (Acao == QLatin1String("sair")) {
        close();
        return true;
    }
    if (Acao == QLatin1String("atualizar")) {
        // Drops a load still waiting on the timer, so it does not run again after this one.
        if (FTimerDados)
            FTimerDados->stop();
        FCarregou = true;
        Recarregar();
        return true;
    }
    // Any other action is reported as not taken, which leaves it to the caller.
    return false;
}

} // namespace paineis
