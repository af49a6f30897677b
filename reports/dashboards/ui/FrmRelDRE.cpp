/*
 * Supplies the income statement's settings and figures to the shared panel frame. The frame fills
 * the two periods from a preset before it calls MontarDados, which computes the comparison period
 * and then the current one over one connection. The JSON comes from the current statement, after
 * its evolution and the link to the comparison are in place.
 */
#include "reports/dashboards/ui/FrmRelDRE.h"

#include "core/data/Dados.h"
#include "reports/dashboards/DRE.h"

namespace paineis {

std::function<void(TDRE &)> TfrmRelDRE::AposCalcular;

TConfigPainel ConfigDRE()
{
    TConfigPainel c;
    c.Titulo = QStringLiteral("DRE - Demonstração do Resultado");
    c.TituloAlertas = QStringLiteral("DRE");
    c.Categoria = QStringLiteral("DRE");
    c.Arquivo = QStringLiteral("dre.html");
    c.Pagina = QStringLiteral("dre");
    c.Presets = {QStringLiteral("mes"), QStringLiteral("mesant"), QStringLiteral("trim"), QStringLiteral("ano"),
                 QStringLiteral("anoant"), QStringLiteral("livre")};
    // MontarDados reads FIniAnt and FFimAnt, which the frame fills only while this is on.
    c.MantemAnterior = true;
    c.DatasEstritas = true;
    c.MostraCarregando = true;
    c.LogaMensagemInvalida = true;
    c.NavegacaoComoErro = false;
    c.TextoNavegacao = QStringLiteral("A página do painel não carregou (erro %1).");
    c.TextoFalha = [](const QString &motivo) {
        return QStringLiteral("O painel da DRE é uma página interna e precisa do navegador embutido, que não está disponível "
                              "nesta máquina.\n\nMotivo: ") +
               motivo + QStringLiteral("\n\nO relatório já foi gerado e pode ser aberto no navegador padrão pelo botão abaixo.");
    };
    c.LayoutFixo = false;
    c.FalhaComoDialogo = false;
    c.TextoFalhaCarga = QStringLiteral("Não foi possível calcular a DRE: ");
    c.TextoFalhaRecarga = QStringLiteral("Não foi possível recalcular a DRE: ");
    // With the timing below turned off, this name reaches the log only when a recompute fails.
    c.OperacaoRecarga = QStringLiteral("recarregar");
    c.CronometraRecarga = false;
    c.OcultarAoFechar = false;
    return c;
}

TfrmRelDRE::TfrmRelDRE(TDados &Dados, QWidget *Parent)
    : TfrmPainelWeb(ConfigDRE(), Dados.PastaPrograma(), Parent), FDados(Dados)
{
    resize(1180, 640);
}

QString TfrmRelDRE::MontarDados()
{
    // Both instances live on the stack: freed whatever happens.
    TDRE anterior(FDados.Conexao);
    // Declared after anterior and so destroyed before it: the pointer given to DefinirAnterior
    // stays valid for as long as atual exists.
    TDRE atual(FDados.Conexao);
    atual.CompartilharLeitores(anterior);
    anterior.Calcular(FDados.idEmpresa, FIniAnt, FFimAnt);
    if (AposCalcular)
        AposCalcular(anterior);
    atual.Calcular(FDados.idEmpresa, FIni, FFim);
    if (AposCalcular)
        AposCalcular(atual);
    atual.CalcularEvolucao();
    atual.DefinirAnterior(&anterior);
    return atual.Json();
}

} // namespace paineis
