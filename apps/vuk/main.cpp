// The checkout: single instance, exception hook, data module, refusal on an out-of-date schema,
// the operator's login, then the sale screen in the terminal's mode.

#include "catalogue/DMEstoque.h"
#include "checkout/Ocioso.h"
#include "checkout/ui/FrmVuk.h"
#include "core/access/Inicio.h"
#include "core/data/Dados.h"
#include "core/maintenance/Migracoes.h"
#include "payment/ui/FechaVenda.h"
#include "ui/Dialogo.h"

#include <QGuiApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO));
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;

    int pendentes = 0;
    if (TfrmExecute::HaPendentes(dados.Conexao, pendentes)) {
        TDialogo::Avisar(QStringLiteral("Banco desatualizado"), TextoBancoDesatualizado(pendentes));
        return 0;
    }

    if (!LoginVuk(dados))
        return 0;

    vuk::TOciosoVuk ocioso(&app);
    TDMEstoque estoque(dados);
    vuk::TFrmVuk tela(dados, estoque);
    tela.FecharVenda = [&](int venda) { return FecharVenda(dados, venda, false, &tela); };
    // The whole screen also where no window manager maximises windows (a plain X server).
    if (QScreen *monitor = QGuiApplication::primaryScreen())
        tela.setGeometry(monitor->availableGeometry());
    tela.showMaximized();
    tela.Iniciar();
    return app.exec();
}
