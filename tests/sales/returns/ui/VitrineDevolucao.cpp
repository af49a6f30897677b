// A small host to try the returns list by hand on a database already filled (for instance a copy
// of returns_list_bench's), as the company 1 and a supervisor.
//   returns_lista_vitrine DADOS.FDB [rapida]
// With "rapida", the checkout's quick return opens instead of the list.
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "sales/returns/ui/TelasDevolucao.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: returns_lista_vitrine DADOS.FDB [rapida]\n");
        return 2;
    }
    InstalarGanchoDeErro();
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("returns_lista_vitrine")));
    db::ConnectionParams p;
    p.database = QString::fromLocal8Bit(argv[1]);
    TDados dados;
    Dados = &dados;
    dados.Conexao.open(p);
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.eSupervisor = true;
    dados.aMenu = QStringLiteral("MnDevolucaodeVenda");
    if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("rapida")) {
        devolucao::AbrirDevolucaoRapida(dados, nullptr);
        return 0;
    }
    devolucao::TfrmDevolucao f(dados);
    f.resize(1200, 700);
    f.show();
    return app.exec();
}
