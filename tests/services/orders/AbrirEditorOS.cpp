// A hand tool that opens "Lançamento OS" on a program folder's database, as the order list will:
//   os_editor_abrir <folder>              a new order
//   os_editor_abrir <folder> <os>         changes the order
//   os_editor_abrir <folder> <os> --ver   views it
#include "platform/crypt/Segredo.h"
#include "core/data/BancoIni.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "services/orders/ui/FrmCadOS.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: os_editor_abrir <pasta do programa> [os [--ver]]\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    TJanelaDialogo::Instalar();
    TDados dados;
    Dados = &dados;
    try {
        dados.Conexao.open(LerBancoIni(pasta));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sem banco: %s\n", e.what());
        return 1;
    }
    db::Connection &c = dados.Conexao;
    dados.idEmpresa = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM EMPRESA")).toInt();
    dados.idUsuario = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM USUARIOS")).toInt();
    if (dados.idEmpresa <= 0 || dados.idUsuario <= 0) {
        std::fprintf(stderr, "a pasta ainda nao tem empresa e usuario: inicie o Orvalen uma vez\n");
        return 1;
    }
    const int os = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    const bool ver = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("--ver");
    const os::TModoOS modo = os <= 0 ? os::TModoOS::Novo : ver ? os::TModoOS::Visualizar : os::TModoOS::Alterar;
    const int codigo = TfrmCadOS::Abrir(dados, modo, os);
    std::printf("%d\n", codigo);
    Dados = nullptr;
    return 0;
}
