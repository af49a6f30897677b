// A checkout killed (SIGKILL) between taking a fiscal number and writing its receipt, many
// times: after the starts that follow, every number from 1 to the counter is on exactly one
// receipt row or on the list of numbers to void, and none is left only reserved.

#include "ApoioCodigos.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <iostream>
#include <map>

using apoio::Modulo;

namespace {

const QString M65 = QStringLiteral("65"), S1 = QStringLiteral("1");

int novaVenda(Modulo &m, const char *situacao)
{
    const int v = m.d().ProximoCodigoGerador(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_VENDAS_MASTER"));
    apoio::inserirMinimo(m, QStringLiteral("VENDAS_MASTER"),
                         {{QStringLiteral("CODIGO"), v}, {QStringLiteral("SITUACAO"), QString::fromLatin1(situacao)}});
    return v;
}

// Another till concludes a sale: the numbers the killed one left are no longer the top.
void outroCaixaConclui(Modulo &m)
{
    const int venda = novaVenda(m, "X");
    const int numero = m.d().NumeroFiscalDaVenda(M65, 1, S1, 1, false, venda, QStringLiteral("CAIXA2"));
    const int codigo = m.d().Numerador(QStringLiteral("NFCE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
    m.c().execute(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, MODELO, SITUACAO, SERIE, NUMERO, FKEMPRESA) "
                                 "VALUES (:C, :V, '65', 'O', '1', :N, 1)"),
                  {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), venda}, {QStringLiteral("N"), numero}});
    m.d().LiberarReservaFiscal(M65, 1, S1, numero);
    m.c().commit();
}

std::vector<int> vendasReservadas(Modulo &m)
{
    std::vector<int> v;
    db::Query q(m.c());
    q.exec(QStringLiteral("SELECT DISTINCT FK_VENDA FROM NUMERO_FISCAL_RESERVA WHERE SITUACAO = 'R'"));
    while (q.next())
        v.push_back(int(q.field(0).asInt()));
    return v;
}

TEST(NumeroFiscalQueda, EveryNumberTakenEndsOnAReceiptOrOnTheListToVoid)
{
    Modulo m(QStringLiteral("nf_queda"));
    m.c().close(); // the embedded engine: one program on the file at a time
    const QString pasta = TLog::PastaPrograma();
    const quint32 semente = quint32(qEnvironmentVariableIntValue("VAREJO_SEMENTE_QUEDA")) ?: QRandomGenerator::global()->generate();
    QRandomGenerator acaso(semente);
    int quedas = 0, retomadas = 0, canceladas = 0, outras = 0;
    QElapsedTimer total;
    total.start();
    while (quedas < 40 && total.elapsed() < 30000) {
        QProcess filho;
        filho.start(QStringLiteral(NUMERO_FISCAL_FILHO), {m.banco.arquivo(), pasta, QStringLiteral("CAIXA1")});
        ASSERT_TRUE(filho.waitForStarted(10000));
        QByteArray saida;
        QElapsedTimer t;
        t.start();
        while (!saida.contains('\n') && t.elapsed() < 20000 && filho.state() != QProcess::NotRunning) {
            filho.waitForReadyRead(10);
            saida += filho.readAllStandardOutput();
        }
        ASSERT_TRUE(saida.startsWith("pronto")) << saida.toStdString() << filho.readAllStandardError().toStdString();
        retomadas += saida.mid(7, saida.indexOf('\n') - 7).trimmed().toInt();
        // Wait for its first sale after the start, then kill it at a random point of the next
        // one or two: on a loaded machine a sale may take far longer than on a quiet one, and
        // a fixed delay would then kill it before it ever took a number.
        saida = saida.mid(saida.indexOf('\n') + 1);
        QElapsedTimer umaVenda;
        umaVenda.start();
        while (!saida.contains('\n') && umaVenda.elapsed() < 20000 && filho.state() != QProcess::NotRunning) {
            filho.waitForReadyRead(5);
            saida += filho.readAllStandardOutput();
        }
        ASSERT_TRUE(saida.startsWith("v")) << saida.toStdString() << filho.readAllStandardError().toStdString();
        QThread::msleep(ulong(acaso.bounded(quint32(std::max<qint64>(2, 2 * umaVenda.elapsed())))));
        filho.kill();
        filho.waitForFinished(10000);
        ++quedas;

        // Meanwhile, at the shop: the operator cancels the sale left open, another till sells.
        m.c().open(m.banco.params());
        if (acaso.bounded(2) == 0) {
            for (int venda : vendasReservadas(m)) {
                m.sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}});
                ++canceladas;
            }
        }
        if (acaso.bounded(2) == 0) {
            outroCaixaConclui(m);
            ++outras;
        }
        m.c().close();
    }

    // The last start, then the sales still open are cancelled as the checkout cancels them.
    m.c().open(m.banco.params());
    m.d().AcertarReservasFiscais(QStringLiteral("CAIXA1"));
    for (int venda : vendasReservadas(m)) {
        m.sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'C' WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}});
        m.d().DevolverNumeroNFCeDaVenda(venda);
    }
    EXPECT_EQ(m.valor(QStringLiteral("SELECT COUNT(*) FROM NUMERO_FISCAL_RESERVA WHERE SITUACAO = 'R'")).toInt(), 0);

    const int topo = m.valor(QStringLiteral("SELECT ULTIMO_NUMERO FROM CONTADOR_FISCAL WHERE FKEMPRESA = 1 AND MODELO = '65' AND SERIE = '1'")).toInt();
    std::map<int, int> vezes;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT NUMERO FROM NFCE_MASTER WHERE FKEMPRESA = 1 AND SERIE = '1'"));
        while (q.next())
            ++vezes[int(q.field(0).asInt())];
    }
    const auto aInutilizar = m.d().NumerosFiscaisAInutilizar(M65, 1);
    for (const auto &[serie, numero] : aInutilizar)
        ++vezes[numero];
    QStringList fora;
    for (int n = 1; n <= topo; ++n)
        if (vezes[n] != 1)
            fora << QStringLiteral("%1 (%2 vezes)").arg(n).arg(vezes[n]);
    for (const auto &[n, k] : vezes)
        if (n > topo || n < 1)
            fora << QStringLiteral("%1 acima do contador %2").arg(n).arg(topo);
    EXPECT_TRUE(fora.isEmpty()) << "semente " << semente << ": " << fora.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(topo, outras);
    std::cout << quedas << " quedas, contador " << topo << ", " << retomadas << " numeros retomados pela venda, " << aInutilizar.size()
              << " a inutilizar, " << canceladas << " vendas canceladas, " << outras << " vendas de outro caixa\n";
}

} // namespace
