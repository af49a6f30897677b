// Billing the services of a service order as NFS-e.
//   nfse_faturamento_bench [folder]
// montar_ms: the checks, the grouping and the classification (RESOLVE_CCLASSTRIB per item) of a
// 60-service order over 6 codes, stopped before the first group's rows are written (no network);
// median of seven; goal below 100.
// faturar3_ms: an order whose services have three codes: three DPS built, signed, checked, sent to
// the fake on 127.0.0.1 and their rows stored; median of five; goal below 1500.
// The sample: services 100.00 (1401, ISS 2 %), 50.00 (1401, 5 %), 30.00 (0701, 3 %) and 20.00
// (1706, 2 %), each with an NBS, services subtotal 200.00 and total 180.00, company CRT 3 with
// the reform on, an order type whose cIndOp is 050101. It prints total_servicos (the sum of the
// three invoices); with a folder it writes dps_1.xml, dps_2.xml, dps_3.xml (group order), as
// sent, and cert.pem.

#include "bench/Grava.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "services/nfse/DmNFSe.h"
#include "services/orders/OSNFSe.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using os::TOSController;

using carga::grava;

namespace {

// Goes through text so that amounts such as 100.00 are exact decimals, with no binary fraction in
// between.
db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// Thrown from the hook that runs before a group's rows are written, to abandon a billing at that
// point.
struct Parada : std::runtime_error {
    // The montar loop looks for this text in the billing's message, so the two must change
    // together.
    Parada() : std::runtime_error("parada do bench") {}
};

} // namespace

// Both measurements run on one database and one fake server. Order 1 can be billed again and again
// because each attempt is stopped before its rows are written; orders 10 to 15 are billed for
// real, so each serves one round only. The hooks are global, so each is set just before its
// measurement and emptied after it.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this must come first.
    // A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto &t = fakes::certificadosTeste();
    apoio::Modulo m(QStringLiteral("nfse_faturamento_bench"));
    TDados &d = m.d();
    d.idEmpresa = 1;
    d.idUsuario = 1;
    os::TOSController::TUsarDados usar(d);
    // MATCHING makes this work whether or not the city is already there. The company and the
    // customer below name it by this same text and UF.
    m.sql(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
    apoio::inserirMinimo(m, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")},
                          {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("NFSE_AMBIENTE"), 0}, {QStringLiteral("CRT"), QStringLiteral("3")},
                          {QStringLiteral("IM"), QStringLiteral("12345")}});
    m.sql(QStringLiteral("UPDATE EMPRESA SET ATIVAR_REFORMA = TRUE WHERE CODIGO = 1"));
    // The password column receives the result of protegerSegredo, not the plain password of the
    // test certificate.
    m.sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, PATH_NFSE) "
                         "VALUES (1, 'SP', 2, :CERT, :SENHA, :RAIZ) MATCHING (EMPRESA)"),
          {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
           {QStringLiteral("RAIZ"), TLog::PastaPrograma() + QStringLiteral("/NFSe")}});
    apoio::inserirMinimo(m, QStringLiteral("PESSOA"),
                         {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("MARIA DA SILVA")},
                          {QStringLiteral("CNPJ"), QStringLiteral("529.982.247-25")}, {QStringLiteral("MUNICIPIO"), QStringLiteral("SAO PAULO")},
                          {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("ENDERECO"), QStringLiteral("RUA A")},
                          {QStringLiteral("NUMERO"), QStringLiteral("10")}, {QStringLiteral("BAIRRO"), QStringLiteral("CENTRO")},
                          {QStringLiteral("CEP"), QStringLiteral("01001000")}});
    // This only updates, so it relies on order type 1 being in the database already; the orders
    // created below all refer to it.
    m.sql(QStringLiteral("UPDATE OS_TIPO SET CIND_OP = '050101', FATURA_NFSE = 'S' WHERE CODIGO = 1"));
    // The services' products, one per code, each classified (the procedure reads the product).
    const char *codigos[] = {"14.01", "07.01", "17.06", "14.02", "01.07", "25.01"};
    // Products 100 to 105 follow the order of the codes above: 100 is 14.01, 101 is 07.01 and 102
    // is 17.06, the three used by the billed orders.
    for (int i = 0; i < 6; ++i)
        apoio::inserirMinimo(m, QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), 100 + i}, {QStringLiteral("DESCRICAO"), QStringLiteral("SERVICO %1").arg(i)},
                              {QStringLiteral("SERVICO"), QStringLiteral("S")}, {QStringLiteral("COD_SERVICO_LC116"), QString::fromLatin1(codigos[i])},
                              {QStringLiteral("NCM_NBS"), QStringLiteral("120012200")}, {QStringLiteral("CCLASSTRIB"), QStringLiteral("000001")},
                              {QStringLiteral("ALIQ_ISS"), QVariant::fromValue(D("2"))}});
    // One counter for all orders, because it supplies the item table's CODIGO: 60 items of order 1
    // and 4 for each of six orders make codes 1 to 84.
    int item = 0;
    // Subtotal and total are passed apart so that an order can carry a discount on its services.
    auto ordem = [&](int codigo, const char *subtotal, const char *total) {
        apoio::inserirMinimo(m, QStringLiteral("OS_MASTER"),
                             {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("FK_OS_TIPO"), 1},
                              {QStringLiteral("FK_EMPRESA"), 1}, {QStringLiteral("FK_CLIENTE"), 10},
                              {QStringLiteral("SUBTOTAL_SERVICOS"), QVariant::fromValue(D(subtotal))},
                              {QStringLiteral("TOTAL_SERVICOS"), QVariant::fromValue(D(total))}});
    };
    // The quantity is 1, so one value serves as both price and total. A null lc is stored as SQL
    // NULL, which leaves the item without a service code of its own.
    auto servico = [&](int os, int produto, const char *valor, const char *lc, const char *aliq) {
        ++item;
        apoio::inserirMinimo(m, QStringLiteral("OS_DETALHE"),
                             {{QStringLiteral("CODIGO"), item}, {QStringLiteral("FK_OS_MASTER"), os}, {QStringLiteral("TIPO"), QStringLiteral("S")},
                              {QStringLiteral("FK_PRODUTO"), produto}, {QStringLiteral("QTD"), QVariant::fromValue(D("1"))},
                              {QStringLiteral("PRECO"), QVariant::fromValue(D(valor))}, {QStringLiteral("TOTAL"), QVariant::fromValue(D(valor))},
                              {QStringLiteral("DISCRIMINACAO"), QStringLiteral("SERVICO %1").arg(item)},
                              {QStringLiteral("COD_SERVICO_LC116"), lc ? QVariant(QString::fromLatin1(lc)) : QVariant()},
                              {QStringLiteral("ALIQ_ISS"), QVariant::fromValue(D(aliq))}});
    };
    // The 60-service order (without item classification: the procedure is asked for each).
    ordem(1, "600", "600");
    // The remainder deals the items evenly over the six products, ten for each, and 60 items of 10
    // make the 600 of the order.
    for (int i = 0; i < 60; ++i)
        servico(1, 100 + i % 6, "10", nullptr, "2");
    // The three-code orders.
    for (int k = 0; k < 6; ++k) {
        // Six orders, 10 to 15: the first warms up and the other five are timed.
        const int os = 10 + k;
        // The services below add up to 200 and the order totals 180, a discount of 20 that the
        // invoices have to reflect. The two 1401 services share one invoice despite their
        // different rates, which is why the loop further down expects three and not four.
        ordem(os, "200", "180");
        servico(os, 100, "100", "1401", "2");
        servico(os, 100, "50", "1401", "5");
        servico(os, 101, "30", "0701", "3");
        servico(os, 102, "20", "1706", "2");
    }

    fakes::FakeNfse fake;
    // Sends the Producao environment's traffic to the fake. It has to be in place before the first
    // billing that transmits.
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, fake.url());
    TDmNFSe dm(d);
    // The fake's certificate comes from the test authority, which has to be listed for the TLS
    // connection to be accepted.
    dm.CasConfiaveis << t.caPem;
    os::TUsarServicoNFSe usarNFSe(dm);

    // montar_ms: stopped at the first group's rows.
    os::AntesDeGravarGrupoNFSeOS = [](const QString &, int) { throw Parada(); };
    std::vector<double> montar;
    // Eight rounds with the first left out give the seven samples.
    for (int i = 0; i < 8; ++i) {
        QElapsedTimer c;
        c.start();
        const auto r = TOSController::FaturarServicosOS(1);
        // The hook's exception comes back as the result's message. Without that text the billing
        // ended somewhere else, perhaps at an early check, and its time would stand for less work
        // than intended, so the run stops.
        if (!r.Mensagem.contains(QLatin1String("parada do bench"))) {
            std::fprintf(stderr, "montar: %s\n", qPrintable(r.Mensagem));
            return 1;
        }
        if (i > 0)
            montar.push_back(double(c.nsecsElapsed()) / 1e6);
    }
    // Must be emptied before the real billings, which would otherwise stop at their first group as
    // well.
    os::AntesDeGravarGrupoNFSeOS = {};

    // faturar3_ms.
    std::vector<double> faturar;
    std::vector<QByteArray> dps;
    db::Decimal total;
    for (int k = 0; k < 6; ++k) {
        // Cleared each round, so the files written at the end come from the last order alone.
        dps.clear();
        const int antes = fake.emissoes();
        // The fake keeps only the latest DPS, so each call picks up the one sent before it. The
        // first call finds no new emission and adds nothing, the second adds the first DPS and the
        // third adds the second.
        os::AoTransmitirNFSeOS = [&](const os::TNotaServicoOS &) {
            if (fake.emissoes() > antes)
                dps.push_back(fake.ultimaDps());
        };
        QElapsedTimer c;
        c.start();
        const auto r = TOSController::FaturarServicosOS(10 + k);
        const double ms = double(c.nsecsElapsed()) / 1e6;
        if (!r.Sucesso || r.Emitidas != 3) {
            std::fprintf(stderr, "faturar: %s\n", qPrintable(r.Mensagem));
            return 1;
        }
        // No further call follows the third transmission, so its DPS is picked up here, which
        // completes the three in group order.
        dps.push_back(fake.ultimaDps());
        if (k > 0)
            faturar.push_back(ms);
        // Read from the stored rows of the last order, after its time was taken, so the query does
        // not count.
        if (k == 5)
            total = m.valor(QStringLiteral("SELECT SUM(VALOR_SERVICOS) FROM NFSE_MASTER WHERE FK_OS = :O"), {{QStringLiteral("O"), 10 + k}})
                        .value<db::Decimal>();
    }
    // The lambda refers to locals of the loop, so it must not stay behind in the global hook.
    os::AoTransmitirNFSeOS = {};
    // Sorting puts the median in the middle: index 3 of seven samples and index 2 of five.
    std::sort(montar.begin(), montar.end());
    std::sort(faturar.begin(), faturar.end());
    std::printf("montar_ms: %.1f p50 (min %.1f, max %.1f; meta < 100)\n", montar[montar.size() / 2], montar.front(), montar.back());
    std::printf("faturar3_ms: %.1f p50 (min %.1f, max %.1f; meta < 1500)\n", faturar[faturar.size() / 2], faturar.front(), faturar.back());
    std::printf("total_servicos %s\n", qPrintable(total.toString(2)));
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        for (size_t i = 0; i < dps.size() && i < 3; ++i)
            grava(QDir(pasta).filePath(QStringLiteral("dps_%1.xml").arg(i + 1)), dps[i]);
        QFile cert(t.clientePem);
        if (cert.open(QIODevice::ReadOnly))
            grava(QDir(pasta).filePath(QStringLiteral("cert.pem")), cert.readAll());
    }
    // Takes the fake's address back out of the client's shared setting before the fake is
    // destroyed.
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, {});
    return 0;
}
