// The pre-sale counter: single instance, exception hook, data module (no schema check).

#include "core/Dados.h"
#include "core/Inicio.h"
#include "ui/Dialogo.h"

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VAREJO_VERSAO));
    TInicio inicio = IniciarPrograma(&app);
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;

    TJanelaSituacao janela(QStringLiteral("Tolvisa"), *inicio.Dados);
    janela.show();
    return app.exec();
}
