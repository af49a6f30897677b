// The back office: single instance, exception hook, data module, migrations under the
// start-up window, then the main window's start: terminal row, company, first supervisor or
// login, and the loading steps.

#include "core/access/Acesso.h"
#include "core/data/Dados.h"
#include "core/access/Inicio.h"
#include "core/log/Log.h"
#include "ui/Dialogo.h"

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    TInicio inicio = IniciarPrograma(&app, QStringLiteral(VAREJO_VERSAO));
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    TDados &dados = *inicio.Dados;

    // The schema is brought up to date before anything else reads it. The operator may leave
    // in the middle ("Sair mesmo assim"): the program ends there.
    TfrmAcesso::AtualizarBanco();
    if (dados.vFechaPrograma) {
        if (TfrmAcesso *restante = TfrmAcesso::TomarAntecipada())
            delete restante;
        return 0;
    }

    // The main window's creation.
    dados.vOrvalen = true;
    dados.vFechaPrograma = false;
    GarantirBancoAtualizado(dados);
    dados.qryTerminal->Parametros = {{QStringLiteral("NOME"), TDados::Getcomputer()}};
    dados.CriaTerminal();
    try {
        dados.qryParametro.Fechar();
        dados.qryParametro.Abrir();
        dados.qryEmpresa.Fechar();
        dados.qryEmpresa.Abrir();
        dados.AplicaNomeDoSistema();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("configuracoes"), QString::fromUtf8(e.what()));
    }

    // Its show: company, first supervisor or login, loading steps.
    TfrmAcesso *carregando = CarregaSistema(dados);
    if (dados.vFechaPrograma) {
        if (TfrmAcesso *restante = TfrmAcesso::TomarAntecipada())
            delete restante;
        return 0;
    }

    TJanelaSituacao janela(QStringLiteral("Orvalen"), dados);
    janela.showMaximized();
    if (carregando)
        carregando->EncerrarCarregamento();
    return app.exec();
}
