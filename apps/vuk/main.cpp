// The checkout: single instance, exception hook, data module, refusal on an out-of-date schema
// (or one that could not be checked), the data modules and forms in their fixed order with the
// sale screen as the main form, the operator's login, then the sale screen in the terminal's
// mode.

#include "payment/cardservice/ui/FrmSuperTEF.h"
#include "payment/tef/ui/FrmTef.h"
#include "apps/vuk/Ligacoes.h"
#include "catalogue/DMEstoque.h"
#include "checkout/Ocioso.h"
#include "checkout/ui/FrmVuk.h"
#include "core/access/Inicio.h"
#include "core/access/InicioVuk.h"
#include "core/access/ObjetosDoPrograma.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "payment/ui/FechaVenda.h"
#include "core/access/ui/InicioTela.h"
#include "ui/Dialogo.h"

#include <QGuiApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    InstalarJanelasDoPrograma();
    tef::InstalarJanelaTef();
    cardservice::InstalarJanelaSuperTEF();
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO));
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;

    if (RecusarBancoDoVuk(dados.Conexao))
        return 0;
    AcertarNumerosFiscaisDoTerminal(dados);

    TObjetosDoPrograma objetos(&app);
    TDMEstoque *estoque = nullptr;
    for (const QString &classe : ObjetosDoVukAntesDaTela()) {
        if (classe == QLatin1String("TdmNFe")) {
            objetos.Criar(classe, [&](QObject *dono) { return new TGuardaObjeto<TdmNFe>(dono, std::make_unique<TdmNFe>(dados)); });
        } else if (classe == QLatin1String("TDMEstoque")) {
            objetos.Criar(classe, [&](QObject *dono) {
                auto *g = new TGuardaObjeto<TDMEstoque>(dono, std::make_unique<TDMEstoque>(dados));
                estoque = g->Objeto.get();
                return g;
            });
        } else {
            objetos.Criar(classe);
        }
    }

    // The sale screen's creation: terminal and operator.
    if (!LoginVuk(dados))
        return 0;
    vuk::TOciosoVuk ocioso(&app);
    vuk::TFrmVuk tela(dados, *estoque);
    objetos.Criar(QStringLiteral("TFrmVuk"), [&](QObject *) { return static_cast<QObject *>(&tela); });
    LigarPartesDoVuk(dados);
    LigarComandosDaTela(dados, tela);
    tela.FecharVenda = [&](int venda) { return FecharVenda(dados, venda, false, &tela); };
    for (const QString &classe : ObjetosDoVukDepoisDaTela())
        objetos.Criar(classe);

    // The whole screen also where no window manager maximises windows (a plain X server).
    if (QScreen *monitor = QGuiApplication::primaryScreen())
        tela.setGeometry(monitor->availableGeometry());
    tela.showMaximized();
    tela.Iniciar();
    return app.exec();
}
