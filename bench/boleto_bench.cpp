// Bank slips: barcode and digitable line of 10,000 titles over the eight banks with rules here,
// one standard slip page as PDF (median of 21), and 50 titles registered at the fake bank on
// 127.0.0.1 (mutual TLS, token). Writes boletos.csv and boleto.pdf into the folder.
//   boleto_bench <folder>
// The slip templates are read from the Relatorio folder beside the program.
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeBanco.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/ClienteApi.h"
#include "platform/boleto/CodigoBarras.h"
#include "platform/boleto/Impressao.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace boleto;

namespace {

// Pairs a bank's number with the account data its calculation takes; both go together into
// CalculaBanco.
struct BancoBench {
    int numero;
    Conta conta;
};

// Each entry sets just the account fields listed and leaves the others at their defaults. Position
// matters: the first loop in main picks banks with i % 8, entry 0 supplies the slips drawn as PDF,
// and entry 5 (bank 341) is the account used for the registration, so adding or moving an entry
// means changing those places too.
const BancoBench kBancos[] = {
    {1, {.convenio = "1234567", .carteira = "17"}},
    {33, {.codigoCedente = "1234567", .carteira = "101"}},
    {41, {.agencia = "1102", .codigoCedente = "9000150"}},
    {104, {.codigoCedente = "005507"}},
    {237, {.agencia = "1234", .conta = "12345", .carteira = "09"}},
    {341, {.agencia = "57", .conta = "12345", .carteira = "110"}},
    {748, {.agencia = "100", .codigoCedente = "12345", .posto = "5"}},
    {756, {.agencia = "1", .codigoCedente = "19"}},
};

// Builds a complete title whose computed fields depend on each other in order: CalculaBanco gives
// the printed number and the free field, the free field goes into the barcode, and the digitable
// line is derived from the finished barcode. n serves as both document number and bank number of
// the title. The dates of issue and processing are fixed, so the same arguments give the same
// slip.
Titulo titulo(const BancoBench &b, int n, const QDate &venc, const db::Decimal &valor)
{
    Titulo t;
    t.numeroDocumento = QString::number(n);
    t.nossoNumero = QString::number(n);
    t.dataDocumento = QDate(2025, 1, 2);
    t.dataProcessamento = QDateTime(QDate(2025, 1, 2), QTime(9, 0));
    t.vencimento = venc;
    t.valor = valor;
    t.especieDoc = QStringLiteral("DM");
    t.carteira = b.conta.carteira;
    t.localPagamento = QStringLiteral("PAGAR EM QUALQUER BANCO OU NAS CASAS LOTERICAS");
    t.sacado = {QStringLiteral("MARIA DA SILVA"), QStringLiteral("12345678909"), QStringLiteral("RUA DAS FLORES"), QStringLiteral("100"),
                {}, QStringLiteral("CENTRO"), QStringLiteral("FLORIANOPOLIS"), QStringLiteral("SC"), QStringLiteral("88010000"), {}, {}};
    const Calculo k = CalculaBanco(b.numero, b.conta, t.nossoNumero, !valor.isZero());
    t.nossoNumeroImpresso = k.nossoNumero;
    t.codigoBarras = MontaCodigoBarras(b.numero, venc, valor, k.campoLivre);
    t.linhaDigitavel = LinhaDigitavel(t.codigoBarras);
    return t;
}

// Takes an amount in cents and sets two decimal places: 15075 becomes 150.75.
db::Decimal centavos(qint64 c) { return db::Decimal(c, 2); }

} // namespace

// Runs the three measurements in turn and prints their figures together at the end, so a
// registration that falls short leaves no figures at all. Without a folder argument it returns 2;
// a CSV that cannot be opened or an incomplete registration returns 1.
int main(int argc, char **argv)
{
    // The platform is read when QGuiApplication is constructed, so it has to be set before. A
    // value already in the environment is kept; offscreen lets the run work without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: boleto_bench <pasta>\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pasta);
    // Needs the application object above to exist; it is the folder handed to the PDF generation.
    const QString programa = QCoreApplication::applicationDirPath();

    // 1. 10,000 barcodes and lines, the banks in turn, dates across the factor's restart
    QElapsedTimer r;
    r.start();
    // Adding up the line lengths makes use of each result, so the work cannot be dropped as
    // unused; a total of zero ends the run with code 1.
    qsizetype soma = 0;
    for (int i = 0; i < 10000; ++i) {
        const BancoBench &b = kBancos[i % 8];
        // The amounts spread from 0.01 to at most 99,999.99 and are not zero: i = 0 gives 0.01 and
        // i = 1 gives 7920 cents, 79.20.
        const db::Decimal valor = centavos(1 + (qint64(i) * 7919) % 9999999);
        const Calculo k = CalculaBanco(b.numero, b.conta, QString::number(1000 + i));
        // Day offsets 417 and 418 are 21/02/2025 and 22/02/2025, the two sides of the restart. The
        // offsets run to 2999 and then begin again.
        const QString codigo = MontaCodigoBarras(b.numero, QDate(2024, 1, 1).addDays(i % 3000), valor, k.campoLivre);
        soma += LinhaDigitavel(codigo).size();
    }
    const double linhasMs = double(r.nsecsElapsed()) / 1e6;
    if (soma == 0)
        return 1;

    // the samples: five titles per bank (21/02/2025, 22/02/2025, 2024, after 2030, one more)
    const QDate datas[] = {QDate(2025, 2, 21), QDate(2025, 2, 22), QDate(2024, 7, 15), QDate(2031, 3, 10), QDate(2026, 12, 1)};
    // Read with the same index as datas: the title due on 21/02/2025 is worth 0.01 and the one due
    // on 22/02/2025 is worth 99,999.99.
    const qint64 valores[] = {1, 9999999, 15075, 100000, 4250};
    QFile csv(QDir(pasta).filePath(QStringLiteral("boletos.csv")));
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&csv);
    out << "banco;nosso_numero;vencimento;valor;codigo_barras;linha_digitavel\n";
    QVector<Titulo> primeiro;
    // Keeps counting across the banks, so the 40 samples have distinct numbers: the first bank
    // gets 1 to 5, the second 6 to 10.
    int n = 1;
    for (const BancoBench &b : kBancos)
        for (int k = 0; k < 5; ++k) {
            const Titulo t = titulo(b, n++, datas[k], centavos(valores[k]));
            // The bank number is padded to three digits, so bank 1 is written as 001.
            out << QStringLiteral("%1").arg(b.numero, 3, 10, QLatin1Char('0')) << ';' << t.nossoNumeroImpresso << ';'
                << t.vencimento.toString(Qt::ISODate) << ';' << t.valor.toString(2) << ';' << t.codigoBarras << ';'
                << t.linhaDigitavel << '\n';
            // b refers to the array element itself, so comparing addresses picks out the first
            // bank.
            if (&b == &kBancos[0])
                primeiro << t;
        }
    csv.close();

    // 2. one standard slip page as PDF
    const Beneficiario benef{1, QStringLiteral("LOJA TESTE LTDA"), QStringLiteral("12345678000190"), QStringLiteral("1234"),
                             QStringLiteral("5"), QStringLiteral("12345"), QStringLiteral("6"), {}};
    // Draws all five titles of the first bank into the file that is kept. Being outside the timed
    // loop, it also takes the cost of any first use.
    GerarPdfBoletos(programa, 0, benef, primeiro, QDir(pasta).filePath(QStringLiteral("boleto.pdf")));
    // Holds the repeated PDF and the fake bank's address file, and is removed when main returns.
    QTemporaryDir tmp;
    std::vector<double> tempos;
    // An odd number of runs, so after sorting, element 10 is the exact median. The five titles
    // take turns: run 7 draws title 2, over the same file.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer p;
        p.start();
        GerarPdfBoletos(programa, 0, benef, {primeiro[i % primeiro.size()]}, tmp.filePath(QStringLiteral("p.pdf")));
        tempos.push_back(double(p.nsecsElapsed()) / 1e6);
    }
    std::sort(tempos.begin(), tempos.end());
    const double pdfP50 = tempos[tempos.size() / 2];

    // 3. 50 titles registered at the fake bank
    fakes::FakeBanco banco(QStringLiteral("cobItau"));
    // The fake bank has to write its addresses into the folder before LerEnderecosBoleto reads
    // them from there.
    banco.escreverEnderecos(tmp.path());
    const auto enderecos = LerEnderecosBoleto(tmp.path(), QStringLiteral("cobItau"), true);
    CredenciaisApi cred;
    cred.clientId = fakes::FakeBanco::clientId();
    cred.clientSecret = fakes::FakeBanco::clientSecret();
    cred.arqPfx = fakes::certificadosTeste().clientePfx;
    cred.senhaPfx = fakes::certificadosTeste().senhaPfx;
    QVector<Titulo> cinquenta;
    // Numbers 5000 to 5049 with amounts from 100.00 to 100.49, for the same bank 341 account that
    // the client is created with.
    for (int i = 0; i < 50; ++i)
        cinquenta << titulo(kBancos[5], 5000 + i, QDate(2026, 12, 1), centavos(10000 + i));
    // Restarted after the titles are built: the figure covers creating the client and sending, not
    // computing the barcodes.
    r.restart();
    auto cliente = CriarClienteApi(QStringLiteral("cobItau"), *enderecos, cred, kBancos[5].conta, false);
    const auto respostas = cliente->Enviar(cinquenta, Ocorrencia::Registro);
    const double registroMs = double(r.nsecsElapsed()) / 1e6;
    // A reply counts only with both status 201 and a digitable line that passes LinhaValida.
    const long confirmados = std::count_if(respostas.begin(), respostas.end(),
                                           [](const RespostaBanco &x) { return x.httpCode == 201 && LinhaValida(x.linhaDigitavel); });
    if (confirmados != 50) {
        std::fprintf(stderr, "registro: %ld de 50 confirmados\n", confirmados);
        return 1;
    }
    std::printf("lines_10k_ms %.1f\n", linhasMs);
    std::printf("pdf_p50_ms %.1f\n", pdfP50);
    std::printf("register50_ms %.1f\n", registroMs);
    return 0;
}
