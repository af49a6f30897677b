// The checkout: single instance, exception hook, data module, refusal on an out-of-date schema,
// then the sale screen's start: the operator's login and the terminal's checkout kind.

#include "core/data/Dados.h"
#include "core/access/Inicio.h"
#include "core/maintenance/Migracoes.h"
#include "ui/Dialogo.h"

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

    TJanelaSituacao janela(QStringLiteral("Vuk"), dados);
    janela.show();
    return app.exec();
}
