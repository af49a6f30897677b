// CNAB files: a 10,000-title remittance written, a 10,000-title return read, and a 2,000-title
// return (1,000 paid) imported into an embedded database with its settlements. Writes the sample
// titles and the remittance number 17 of them in the four layouts into the folder.
//   cnab_bench <folder>
//   cnab_bench --retorno <file> <bank> <240|400>     one line per title of a return file
#include "core/data/Dados.h"
#include "fakes/AmostraCnab.h"
#include "finance/boleto/ConfigCobranca.h"
#include "finance/boleto/ModuloBoleto.h"
#include "finance/boleto/Retorno.h"
#include "platform/boleto/Cnab.h"
#include "platform/boleto/CodigoBarras.h"
#include "platform/db/Database.h"
#include "support/BancoTeste.h"
#include "base/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace boleto;

namespace {

// Both titulo and the remittance headers in main take the account from here, so the carteira
// inside a title agrees with the one in its file. Any code not listed falls to the default
// account; in this program that is bank 756.
Conta contaDe(int banco)
{
    switch (banco) {
    case 1: return {.convenio = "1234567", .carteira = "17"};
    case 237: return {.agencia = "1234", .conta = "12345", .contaDigito = "6", .carteira = "09"};
    case 341: return {.agencia = "0057", .conta = "12345", .contaDigito = "7", .carteira = "109"};
    default: return {.agencia = "1", .codigoCedente = "19", .modalidade = "01"};
    }
}

// Builds one title with fixed payer address and issue date, so only number, amount, payer document
// and due date vary. n serves both as document number and as the base of the nosso numero, and
// must differ between titles of one file.
TituloRemessa titulo(int banco, int n, const db::Decimal &valor, const QString &doc, const QDate &venc)
{
    TituloRemessa r;
    Titulo &t = r.titulo;
    t.numeroDocumento = QString::number(n);
    // Bank 1 wants the carteira in front of the number: n = 5 gives "175" there and plain "5" for
    // the other banks.
    t.nossoNumero = banco == 1 ? contaDe(1).carteira + t.numeroDocumento : t.numeroDocumento;
    t.vencimento = venc;
    t.dataDocumento = QDate(2025, 1, 10);
    t.valor = valor;
    t.especieDoc = QStringLiteral("DM");
    t.carteira = contaDe(banco).carteira;
    // The payer's name follows the length of the document: 11 characters is a CPF and gives a
    // person, anything else a company. Pass digits only, because a punctuated CPF has 14
    // characters and would get the company name.
    t.sacado = {doc.size() == 11 ? QStringLiteral("MARIA DA SILVA") : QStringLiteral("COMERCIO EXEMPLO LTDA"), doc,
                QStringLiteral("RUA DAS FLORES"), QStringLiteral("100"), {}, QStringLiteral("CENTRO"), QStringLiteral("FLORIANOPOLIS"),
                QStringLiteral("SC"), QStringLiteral("88010000"), {}, {}};
    // Must come after nossoNumero is set, since the printed form is calculated from it together
    // with the bank's account.
    t.nossoNumeroImpresso = CalculaBanco(banco, contaDe(banco), t.nossoNumero).nossoNumero;
    r.instrucao1 = QStringLiteral("00");
    r.instrucao2 = QStringLiteral("00");
    return r;
}

// Returns the exit code for main: 2 when the file cannot be opened, 0 otherwise, even if the
// return holds no titles and nothing is printed.
int lerRetorno(const QString &arquivo, int banco, const QString &layoutTexto)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "arquivo nao encontrado: %s\n", qPrintable(arquivo));
        return 2;
    }
    // Only the exact text "400" selects the 400 layout; every other text is read as 240.
    const auto layout = layoutTexto == u"400" ? LayoutCnab::C400 : LayoutCnab::C240;
    const ArquivoRetorno r = LerRetorno(banco, layout, f.readAll());
    for (const TituloRetorno &t : r.titulos)
        std::printf("titulo %s %s %s %s %s %s\n", qPrintable(NossoNumeroSemDigito(banco, layout, t.nossoNumero)),
                    qPrintable(t.numeroDocumento.trimmed()), qPrintable(t.codigoOcorrencia), qPrintable(t.valorPago.toString(2)),
                    qPrintable(t.juros.toString(2)), qPrintable(t.dataOcorrencia.toString(Qt::ISODate)));
    return 0;
}

// Returns the milliseconds spent in Importar alone. Building the database, the configuration and
// the return file comes before the timer starts. pasta is the program folder under which the
// boleto folders are created.
double importar2k(const QString &pasta)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("cnab_bench")));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("cnab_bench"));
    TDados d;
    d.Conexao.open(banco.params());
    d.idEmpresa = 1;
    d.idUsuario = 1;
    db::Connection &c = d.Conexao;
    auto minimo = [&](const char *tabela, QVariantHash v) { teste::InserirMinimo(c, QString::fromLatin1(tabela), v, QStringLiteral("X")); };
    // These rows point at one another: ID_PLANO_BOLETO 300 is the PLANO row, ID_CAIXA_GERAL 1 the
    // CONTAS row, and person 50 is the FKCLIENTE of each receivable below. Change a code in one
    // place and the others must follow.
    minimo("EMPRESA", {{"CODIGO", 1}, {"RAZAO", "LOJA TESTE LTDA"}, {"FANTASIA", "LOJA"}, {"CNPJ", "12345678000190"}, {"UF", "SC"},
                       {"ID_CAIXA_GERAL", 1}, {"ID_PLANO_BOLETO", 300}});
    minimo("PLANO", {{"CODIGO", 300}, {"DESCRICAO", "BOLETOS"}, {"DC", "C"}});
    minimo("PESSOA", {{"CODIGO", 50}, {"RAZAO", "MARIA DA SILVA"}, {"CNPJ", "12345678909"}, {"CLI", "S"}});
    minimo("CONTAS", {{"CODIGO", 1}, {"DESCRICAO", "CAIXA GERAL"}, {"TIPO", "X"}, {"ATIVO", "S"}, {"EMPRESA", 1}});
    // The inserts further down run in a transaction of their own, and a Firebird transaction does
    // not see what another has left uncommitted, so company and customer are committed first.
    c.commit();
    financeiro::boleto::CriaPastasBoleto(pasta);
    QVariantHash cfg = financeiro::boleto::NovaConfiguracao(1, pasta);
    // Bank, agency, account and carteira repeat contaDe(237), and the layout is the one the return
    // file below is written in.
    cfg["TIPOCOBRANCA"] = "cobBradesco";
    cfg["CODBANCO"] = 237;
    cfg["AGENCIA"] = 1234;
    cfg["CONTA"] = "12345";
    cfg["CARTEIRA"] = "09";
    cfg["CNAB"] = "CNAB 400";
    financeiro::boleto::GravaConfiguracao(c, cfg);
    // One transaction holds all 4,000 inserts, which avoids paying for a commit per row.
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    QVector<fakes::TituloAmostra> ts;
    for (int i = 1; i <= 2000; ++i) {
        // Each title needs both rows, the receivable and its line in the remittance. The same
        // number i is CODIGO, ID_CBR_TITULOS and NBOLETO, which ties the two together and to the
        // return file.
        q.exec(QStringLiteral("INSERT INTO CRECEBER (CODIGO, FKCLIENTE, FKEMPRESA, DOC, VALOR, VRECEBIDO, JUROS, DESCONTO, VL_RESTANTE, "
                              "SITUACAO, TIPO, NBOLETO, DATA, DTVENCIMENTO, REMESSA) VALUES (:C, 50, 1, 'B', 100, 0, 0, 0, 100, 'A', 'B', "
                              ":C, '2025-03-01', '2025-03-10', 'S')"),
               {{"C", i}});
        q.exec(QStringLiteral("INSERT INTO CBR_REMESSA_TITULOS (ID_EMPRESA, ID_CBR_REMESSA, ID_CBR_TITULOS, NBOLETO, VALOR, CLI_RAZAOSOCIAL) "
                              "VALUES (1, 1, :C, :C, 100, 'MARIA DA SILVA')"),
               {{"C", i}});
        // The nosso numero is i with a "0" appended, so title 7 travels as "70". Odd titles carry
        // code 06 and 100.00 paid, equal to their open balance; even ones carry 02 and no paid
        // amount. That makes the 1,000 settlements counted at the end.
        ts << fakes::TituloAmostra{QString::number(i) + u'0', QString::number(i), i % 2 ? QStringLiteral("06") : QStringLiteral("02"),
                                   QStringLiteral("100.00"), i % 2 ? QStringLiteral("100.00") : QString()};
    }
    tx->commit();
    {
        // Importar is given no path, so the file goes into the receiving folder named by the saved
        // configuration. The enclosing block closes it, which flushes the data to disk before the
        // import reads it.
        QFile f(QDir(financeiro::boleto::CarregaConfiguracao(c, 1)->value("DIRRECEBE").toString()).filePath(QStringLiteral("CB1303A.RET")));
        f.open(QIODevice::WriteOnly);
        f.write(fakes::RetornoCnab400(237, 1, QDate(2025, 3, 13), ts));
    }
    financeiro::boleto::TdtmCBR modulo(d, pasta);
    financeiro::boleto::TCbrRETORNO ret(d, modulo);
    QElapsedTimer r;
    r.start();
    ret.Importar();
    const double ms = double(r.nsecsElapsed()) / 1e6;
    const int pagos = c.scalar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE SITUACAO = 'T'")).toInt();
    c.commit();
    // A wrong count only goes to stderr; the time is still returned and printed, so look at this
    // message before trusting import_2k_ms.
    if (pagos != 1000)
        std::fprintf(stderr, "importacao: %d de 1000 liquidados\n", pagos);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Five arguments are required before argv[2] to argv[4] are read. This mode prints the titles
    // and ends without writing samples or timing anything.
    if (argc >= 5 && QByteArray(argv[1]) == "--retorno")
        return lerRetorno(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLatin1(argv[4]));
    if (argc < 2) {
        std::fprintf(stderr, "uso: cnab_bench <pasta> | cnab_bench --retorno <arquivo> <banco> <240|400>\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pasta);
    // A fixed moment instead of the clock, so the generation time given to GerarRemessa is the
    // same in every run.
    const QDateTime quando(QDate(2025, 3, 1), QTime(9, 30));

    // samples: five titles, a CPF and a CNPJ payer, and remittance 17 in the four layouts
    QVector<std::tuple<int, QString, QDate, qint64, QString>> amostra{
        {1, "12345678909", QDate(2025, 2, 21), 1, "2025-01-10"},
        {2, "11222333000181", QDate(2025, 2, 22), 9999999, "2025-01-10"},
        {3, "12345678909", QDate(2024, 12, 15), 15075, "2025-01-10"},
        {4, "11222333000181", QDate(2031, 5, 2), 100000, "2025-01-10"},
        {5, "12345678909", QDate(2025, 6, 30), 4250, "2025-01-10"}};
    {
        QFile f(QDir(pasta).filePath(QStringLiteral("titulos.csv")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream out(&f);
        out << "nosso_numero;documento;vencimento;valor;emissao\n";
        // Amounts are kept in cents and scaled by two places: 15075 is written as 150.75. The
        // issue date column has to stay equal to the dataDocumento set in titulo, or the list and
        // the remittances would disagree.
        for (const auto &[n, doc, venc, cent, emissao] : amostra)
            out << n << ';' << doc << ';' << venc.toString(Qt::ISODate) << ';' << db::Decimal(cent, 2).toString(2) << ';' << emissao << '\n';
    }
    for (const auto &[banco, layout, nome] : {std::tuple{1, LayoutCnab::C240, "remessa-240-001.rem"}, std::tuple{756, LayoutCnab::C240, "remessa-240-756.rem"},
                                             std::tuple{237, LayoutCnab::C400, "remessa-400-237.rem"}, std::tuple{341, LayoutCnab::C400, "remessa-400-341.rem"}}) {
        QVector<TituloRemessa> ts;
        for (const auto &[n, doc, venc, cent, emissao] : amostra)
            ts << titulo(banco, n, db::Decimal(cent, 2), doc, venc);
        QFile f(QDir(pasta).filePath(QString::fromLatin1(nome)));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // All four files get the same five titles, number and moment; only bank, layout and
        // account change.
        f.write(GerarRemessa(banco, layout, {QStringLiteral("LOJA TESTE LTDA"), QStringLiteral("12345678000190"), contaDe(banco)}, 17, quando, ts));
    }

    // 1. 10,000-title remittance
    QVector<TituloRemessa> dezMil;
    dezMil.reserve(10000);
    // Amounts stay between 1 and 9,999,999 cents, so none is zero: i = 1 gives 79.20, and i = 1263
    // wraps round to 16.99. Payers alternate between CNPJ and CPF, and due dates spread over 400
    // days. All this is built before the timer starts.
    for (int i = 1; i <= 10000; ++i)
        dezMil << titulo(237, i, db::Decimal(1 + (qint64(i) * 7919) % 9999999, 2), i % 2 ? QStringLiteral("12345678909") : QStringLiteral("11222333000181"),
                         QDate(2025, 3, 1).addDays(i % 400));
    QElapsedTimer r;
    r.start();
    const QByteArray remessa = GerarRemessa(237, LayoutCnab::C400, {QStringLiteral("LOJA TESTE LTDA"), QStringLiteral("12345678000190"), contaDe(237)},
                                            18, quando, dezMil);
    const double remessaMs = double(r.nsecsElapsed()) / 1e6;

    // 2. 10,000-title return
    QVector<fakes::TituloAmostra> ts;
    // Multiples of three get code 02, which is 3,333 titles, and the other 6,667 get 06.
    for (int i = 1; i <= 10000; ++i)
        ts << fakes::TituloAmostra{QString::number(i) + u'0', QString::number(i), i % 3 ? QStringLiteral("06") : QStringLiteral("02"),
                                   QStringLiteral("100.00"), QStringLiteral("101.00"), QStringLiteral("1.00")};
    const QByteArray retorno = fakes::RetornoCnab400(237, 9, QDate(2025, 3, 13), ts);
    // Restarted once the return text exists, so only the parsing is measured.
    r.restart();
    const ArquivoRetorno lido = LerRetorno(237, LayoutCnab::C400, retorno);
    const double retornoMs = double(r.nsecsElapsed()) / 1e6;
    // A lost title or an empty remittance ends the run with 1 before any figure is printed, so a
    // time is not reported for work that was not done.
    if (lido.titulos.size() != 10000 || remessa.isEmpty())
        return 1;

    // 3. import of 2,000 titles, 1,000 paid
    QTemporaryDir programa;
    const double importMs = importar2k(programa.path());

    std::printf("remessa_10k_ms %.1f\n", remessaMs);
    std::printf("retorno_10k_ms %.1f\n", retornoMs);
    std::printf("import_2k_ms %.1f\n", importMs);
    return 0;
}
