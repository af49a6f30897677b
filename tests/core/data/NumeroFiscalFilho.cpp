// A checkout that only concludes sales, as fast as it can: each sale takes its NFC-e number
// and writes its receipt row in the order the closing does. The kill test ends it with SIGKILL
// at random moments and starts it again (it prints a line per concluded sale, so the kill
// can land at a random point of a sale at whatever pace the machine allows); its start settles what the last one left, as the
// programs' start does, and writes the receipts of the sales that kept their number.
// Usage: numero_fiscal_filho <database> <log folder> <terminal>

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString M65 = QStringLiteral("65"), S1 = QStringLiteral("1");

void concluir(TDados &d, int venda, const QString &terminal)
{
    const int numero = d.NumeroFiscalDaVenda(M65, 1, S1, 1, false, venda, terminal);
    d.InserirComCodigoNovo(
        [&]() { return d.Numerador(QStringLiteral("NFCE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString()); },
        [&](int codigo) {
            d.Conexao.execute(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, MODELO, SITUACAO, SERIE, NUMERO, FKEMPRESA) "
                                             "VALUES (:C, :V, '65', 'O', :S, :N, 1)"),
                              {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), venda}, {QStringLiteral("S"), S1},
                               {QStringLiteral("N"), numero}});
        });
    d.LiberarReservaFiscal(M65, 1, S1, numero);
    d.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}});
    d.Conexao.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4)
        return 2;
    TLog::DefinirPastaPrograma(a.at(2));
    const QString terminal = a.at(3);
    db::ConnectionParams p;
    p.database = a.at(1);
    TDados d;
    try {
        d.Conexao.open(p);
        d.AcertarReservasFiscais(terminal);
        std::vector<int> mantidas;
        {
            db::Query q(d.Conexao);
            q.exec(QStringLiteral("SELECT DISTINCT FK_VENDA FROM NUMERO_FISCAL_RESERVA WHERE TERMINAL = :T AND SITUACAO = 'R'"),
                   {{QStringLiteral("T"), terminal}});
            while (q.next())
                mantidas.push_back(int(q.field(0).asInt()));
        }
        for (int venda : mantidas)
            concluir(d, venda, terminal);
        std::printf("pronto %zu\n", mantidas.size());
        std::fflush(stdout);
        for (;;) {
            const int venda = d.ProximoCodigoGerador(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_VENDAS_MASTER"));
            teste::InserirMinimo(d.Conexao, QStringLiteral("VENDAS_MASTER"),
                                 {{QStringLiteral("CODIGO"), venda}, {QStringLiteral("SITUACAO"), QStringLiteral("X")}}, QStringLiteral("X"));
            d.Conexao.commit();
            concluir(d, venda, terminal);
            // The test times its kill from the pace of these lines.
            std::fputs("v\n", stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
