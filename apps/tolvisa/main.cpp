// The pre-sale counter: single instance, exception hook, data module (no schema check), then
// the login step of its main window.

#include "core/data/Dados.h"
#include "core/access/Inicio.h"
#include "core/access/ui/InicioTela.h"
#include "ui/Dialogo.h"

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    InstalarJanelasDoPrograma();
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO));
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;

    TJanelaSituacao janela(QStringLiteral("Tolvisa"), dados);
    janela.show();
    if (!LoginTolvisa(dados))
        return 0;
    return app.exec();
}
