// Reload of table IBPT from a published-size file on the embedded engine, through the same
// routines as the import window and orvalen_ibpt (read, review, reload in one transaction).
//   ibpt_bench [lines]   (30,000 by default; the goal is under 10 s)

#include "products/ibpt/ImportacaoIBPT.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int linhas = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30000;
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("ibpt_bench"));

    // A file like the published one: mostly NCMs, some with exceptions, NBS codes and services.
    QByteArray csv = "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                     "vigenciafim;chave;versao;fonte\n";
    for (int i = 0; i < linhas; ++i) {
        const bool nbs = i % 10 == 9, excecao = i % 25 == 0;
        const QByteArray codigo = nbs ? QByteArray::number(100000000 + i) : QByteArray::number(10000000 + i);
        csv += codigo + ';' + (excecao ? "01" : "") + ';' + (nbs ? "1" : "0")
            + ";\"Descri\xc3\xa7\xc3\xa3o do item " + QByteArray::number(i)
            + " com texto de tamanho comum na tabela publicada\";13.45;15.45;18.00;0.00;01/01/2027;30/06/2027;A1B2C3;"
              "27.1.A;IBPT/empresometro.com.br\n";
    }
    const QString arquivo = teste::PastaTemporaria() + QStringLiteral("/ibpt_bench.csv");
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(csv);
    }
    auto c = banco.conectar();
    QElapsedTimer relogio;
    relogio.start();
    ibpt::ArquivoIBPT a;
    QString erro;
    if (!ibpt::LerArquivoIBPT(arquivo, a, erro)) {
        std::fprintf(stderr, "%s\n", qPrintable(erro));
        return 1;
    }
    const ibpt::RevisaoIBPT r = ibpt::Revisar(a);
    const qint64 leitura = relogio.elapsed();
    ibpt::RecarregarTabelaIBPT(*c, r.mantidos);
    const qint64 total = relogio.elapsed();
    const int gravadas = c->scalar(QStringLiteral("SELECT COUNT(*) FROM IBPT")).toInt();
    std::printf("ibpt_bench: %d linhas, %d gravadas; leitura %lld ms, total %lld ms (meta 10000 ms)\n", linhas, gravadas,
                static_cast<long long>(leitura), static_cast<long long>(total));
    QFile::remove(arquivo);
    return gravadas == r.mantidos.size() ? 0 : 1;
}
