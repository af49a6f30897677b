// The back office: single instance, exception hook, data module, migrations, then its window.

#include "core/Dados.h"
#include "core/Inicio.h"
#include "core/Migracoes.h"
#include "core/log/Log.h"
#include "ui/Dialogo.h"

int main(int argc, char **argv)
{
    TAplicacao app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VAREJO_VERSAO));
    TInicio inicio = IniciarPrograma(&app);
    if (inicio.CodigoSaida >= 0)
        return inicio.CodigoSaida;
    inicio.Dados->vOrvalen = true;

    try {
        TfrmExecute atualizar(inicio.Dados->Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Atualizacao"), QStringLiteral("falha ao atualizar o banco"), QString::fromUtf8(e.what()));
    }

    TJanelaSituacao janela(QStringLiteral("Orvalen"), *inicio.Dados);
    janela.show();
    return app.exec();
}
