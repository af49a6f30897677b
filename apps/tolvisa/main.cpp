// The pre-sale counter: single instance, exception hook, data module (no schema check), the
// login step when the shop asks for one, then the main window with its order entry, order list
// and print settings.

#include "checkout/ui/FrmGrade.h"
#include "core/access/Inicio.h"
#include "core/access/ui/InicioTela.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "presale/ui/TelasTolvisa.h"
#include "registers/ui/TelasPessoas.h"
#include "ui/Dialogo.h"

#include <QGuiApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    InstalarJanelasDoPrograma();
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO));
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;
    // the data module's customer look-up and the register's hooks
    InstalarCadastroDePessoas(dados);
    ConsultaContribuintePessoa = [](TDados &d, const QString &doc, const QString &uf, db::DataSet &ds) {
        TdmNFe(d).ConsultaIE(doc, uf, &ds);
    };

    presale::TLigacoesTolvisa::EscolherCliente = [](TDados &d, QWidget *pai) {
        return EscolherPessoa(d, pessoas::TipoPessoa::Cliente, pai);
    };
    presale::TLigacoesTolvisa::EscolherVariacao = [](TDados &d, int produto, QWidget *pai) {
        return vuk::TFrmGrade::EscolherVariacao(d, produto, pai);
    };

    presale::TFrmPrincipalTolvisa principal(dados);
    // the whole screen, also where no window manager maximises it
    if (QScreen *tela = QGuiApplication::primaryScreen())
        principal.setGeometry(tela->availableGeometry());
    principal.showMaximized();
    if (!LoginTolvisa(dados))
        return 0;
    return app.exec();
}
