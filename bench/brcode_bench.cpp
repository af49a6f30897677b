// PIX BR Codes encoded per second, static and dynamic.
//   brcode_bench [seconds]
//   brcode_bench key name city amount txid [seconds]
// With the five values, the static code of those values is printed on the last line.

#include "platform/pix/BrCode.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// Calls gerar in blocks of 256 between looks at the clock, so reading the time weighs little on
// the rate. The run therefore passes the requested time slightly, and the rate uses the time
// really elapsed. gerar receives a running index from 0, and the summed sizes keep its results in
// use.
template <class F>
void medir(const char *nome, double segundos, F &&gerar)
{
    QElapsedTimer relogio;
    relogio.start();
    long n = 0;
    std::size_t tamanho = 0;
    while (relogio.nsecsElapsed() < qint64(segundos * 1e9)) {
        for (int i = 0; i < 256; ++i)
            tamanho += size_t(gerar(n++).size());
    }
    const double s = double(relogio.nsecsElapsed()) / 1e9;
    std::printf("%-9s %10.0f codigos/s (%ld em %.2f s, %zu caracteres)\n", nome, double(n) / s, n, s, tamanho);
}

} // namespace

int main(int argc, char **argv)
{
    // Five values need argc of at least 6, and a seventh entry is the duration. With two to four
    // arguments the built-in values and 2 seconds apply.
    const bool comValores = argc >= 6;
    double segundos = 2.0;
    if (argc == 2)
        segundos = std::atof(argv[1]);
    else if (argc >= 7)
        segundos = std::atof(argv[6]);
    // atof gives 0 for text that is not a number, which ends up here as 0.2 seconds.
    if (segundos <= 0)
        segundos = 0.2;

    pix::DadosEstatico e;
    e.chave = comValores ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("123e4567-e12b-12d1-a456-426655440000");
    e.nome = comValores ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Mercado Boa Vista Ltda");
    e.cidade = comValores ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Curitiba");
    e.valor = db::Decimal::parse(comValores ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("42.30"));
    e.txid = comValores ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("PV123");
    try {
        // Works on a copy, so e keeps its own amount for the code printed at the end. The amounts
        // run from 10.00 to 1009.99 and repeat after 100,000 codes.
        medir("estatico", segundos, [&](long i) {
            pix::DadosEstatico d = e;
            d.valor = db::Decimal(1000 + i % 100000, 2);
            return pix::brCodeEstatico(d);
        });
        pix::DadosDinamico dd{QStringLiteral("pix.example.com/qr/v2/cobv/9d36b84fc70b478fb95c12729b90ca25"), e.nome, e.cidade, std::nullopt};
        // The index is ignored: the same data is encoded each time.
        medir("dinamico", segundos, [&](long) { return pix::brCodeDinamico(dd); });
        if (comValores)
            std::printf("%s\n", pix::brCodeEstatico(e).toUtf8().constData());
    } catch (const std::exception &x) {
        std::fprintf(stderr, "%s\n", x.what());
        return 1;
    }
    return 0;
}
