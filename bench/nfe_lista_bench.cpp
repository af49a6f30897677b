// The NF-e list on a loaded company.
//   nfe_lista_bench [folder|-] [fraction]
// Embedded, or on the Firebird server of VAREJO_FB_HOST. A company with 200,000 notes (20,000 in
// the month listed): for each filter change (card, period, customer, search column and text) the
// list's first rows (goal: p95 under 100 ms) and the counters with the list's total (goal: under
// 300 ms). Prints each figure beside its goal and, last, the largest figure-to-goal ratio. With a
// folder, writes the signed requests the list sends for one note: cancelamento.xml, cce.xml (a
// company of type FÍSICA, the author by CPF), inutilizacao.xml, and cert.pem. A fraction scales the
// counts (0.01 runs in seconds).

#include "bench/Carga.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfe/lista/ListaNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Certificado.h"
#include "dfe/Mensagens.h"
#include "fakes/CertificadosTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

namespace {
// True only when the file opened and took all the bytes; a failed write returns -1 and so counts
// as false. An existing file is replaced.
bool grava(const QString &arquivo, const QByteArray &dados)
{
    QFile f(arquivo);
    return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size();
}
} // namespace

// All the measures go through one filter, f, changed step by step between calls of medir, so each
// case inherits what the previous one left. Reordering or removing a step changes the cases after
// it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The dash holds the place of the folder when only a fraction is wanted.
    const QString pastaSaida = argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String("-") ? QString::fromLocal8Bit(argv[1]) : QString();
    // atof gives 0 for text that is not a number, which ends up as the smallest fraction and not
    // as the full load.
    const double fracao = argc > 2 ? std::max(0.0001, atof(argv[2])) : 1.0;
    // The floors keep the filters below supplied with rows. A fraction of 0.01 gives 2000 notes,
    // 200 of them in the month, and 20 customers.
    const int total = std::max(200, int(200000 * fracao));
    const int doMes = std::max(20, int(20000 * fracao));
    const int clientes = std::max(20, int(2000 * fracao));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("nfe_lista_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();

    // The company, its customers and notes: December 2026 is listed, the rest spread over the
    // 20 months before it. Situations mostly '2', then '1', '3', '5', '4', '6', '7'.
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")}}));
    c.commit();
    // The zero padding fixes what the search "CLIENTE 0001" finds: customers 00010 to 00019, all
    // present even with the minimum of 20.
    laco(c, 1, clientes,
         insercao(c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                                {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE ' || LPAD(:I, 5, '0') || ' COMERCIO'")},
                                                {QStringLiteral("CLI"), QStringLiteral("'S'")}}));
    // The modulus must equal the length of the text, 23, or some situations would never be picked.
    // Note 23 takes position 1, a '2'; note 22 takes the last position, a '7'.
    const QString situacao = QStringLiteral("SUBSTRING('22222222222222111335467' FROM MOD(:I, 23) + 1 FOR 1)");
    // Notes up to doMes are issued on 1 to 31 December, the others 1 to 600 days before 1
    // December. The customer runs from 1 to clientes, so each note points to an existing one: note
    // 6 belongs to customer 7. Exit dates do not follow the issue date; they run from 25 November
    // to 3 January.
    laco(c, 1, total,
         insercao(c, QStringLiteral("NFE_MASTER"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("NUMERO"), QStringLiteral(":I")},
                   {QStringLiteral("SERIE"), QStringLiteral("MOD(:I, 2) + 1")}, {QStringLiteral("MODELO"), QStringLiteral("'55'")},
                   {QStringLiteral("FKEMPRESA"), QStringLiteral("1")}, {QStringLiteral("SITUACAO"), situacao},
                   {QStringLiteral("ID_CLIENTE"), QStringLiteral("MOD(:I, %1) + 1").arg(clientes)},
                   {QStringLiteral("DATA_EMISSAO"),
                    QStringLiteral("IIF(:I <= %1, DATEADD(MOD(:I, 31) DAY TO DATE '2026-12-01'), DATEADD(-(MOD(:I, 600) + 1) DAY TO DATE '2026-12-01'))")
                        .arg(doMes)},
                   {QStringLiteral("DATA_SAIDA"), QStringLiteral("DATEADD(MOD(:I, 40) DAY TO DATE '2026-11-25')")},
                   {QStringLiteral("CHAVE"), QStringLiteral("'3526121122233300018155001' || LPAD(:I, 19, '0')")},
                   {QStringLiteral("PROTOCOLO"), QStringLiteral("'135' || LPAD(:I, 12, '0')")},
                   {QStringLiteral("TOTAL"), QStringLiteral("MOD(:I, 4999) + 0.90")}, {QStringLiteral("NPEDIDO"), QStringLiteral(":I")}}));
    // Firebird does not refresh an index's selectivity as rows are inserted. Without this the
    // optimiser would plan the list's queries with figures from before the load.
    c.execute(QStringLiteral("SET STATISTICS INDEX IDX_NFE_MASTER_EMP_SIT_EMISSAO"));
    c.commit();
    std::printf("carga: %d notas (%d no mês), %d clientes em %.1f s\n", total, doMes, clientes, relogio.elapsed() / 1000.0);

    nfe::TFiltroListaNFe f;
    f.Empresa = 1;
    f.De = QDate(2026, 12, 1);
    f.Ate = QDate(2026, 12, 31);
    f.Idx = nfe::cnCliente;
    std::vector<double> primeiras, contadores;
    const int kPagina = 100;   // the screen's first page
    // Reads f by reference, so a case is set up by changing f and calling this. It takes two
    // separate times: opening the cursor and fetching the first page, then counting. Closing the
    // cursor falls between the clocks and is in neither.
    auto medir = [&](const char *nome) {
        QElapsedTimer r;
        r.start();
        nfe::TCursorListaNFe cursor;
        std::vector<nfe::TLinhaNFe> linhas;
        cursor.Abrir(c, f);
        cursor.Buscar(linhas, kPagina);
        const double ms = r.nsecsElapsed() / 1e6;
        cursor.Fechar();
        r.restart();
        // The cards and the list's total, as the screen reads them (one pass).
        const nfe::TContagemListaNFe contagem = nfe::ContarListaNFe(c, f);
        // Inside the second time, so the counting figure includes ending the transaction.
        c.commit();
        const int n = contagem.Quantidade;
        const db::Decimal soma = contagem.Total;
        const std::array<int, 7> &q = contagem.Situacoes;
        const double msCont = r.nsecsElapsed() / 1e6;
        primeiras.push_back(ms);
        contadores.push_back(msCont);
        std::printf("  %-28s %4zu de %6d linhas  primeiras %6.1f ms  contadores+total %6.1f ms  (ABERTA %d, TRANSMITIDA %d, total %s)\n", nome,
                    linhas.size(), n, ms, msCont, q[0], q[1], qPrintable(soma.toString(2)));
    };
    // The 15 cases run twice, and the 30 samples go into the same figures. The second pass finds
    // the caches already filled by the first.
    for (int rodada = 0; rodada < 2; ++rodada) {
        // The previous round ends sorted by exit date, so column, order and text are put back to
        // make both rounds alike. Period and customer are restored within the round itself.
        f.Pesquisa.clear();
        f.Idx = nfe::cnCliente;
        f.OrdemRecente = true;
        for (int s = 0; s < 7; ++s) {
            f.Situacao = s;
            // The temporary string lives until medir returns, so the pointer from qPrintable stays
            // valid during the call.
            medir(qPrintable(QStringLiteral("cartão ") + nfe::SituacoesNFe()[size_t(s)].Nome));
        }
        // The loop ended on the last card; the remaining cases use index 1, the one printed as
        // TRANSMITIDA.
        f.Situacao = 1;
        f.De = QDate(2026, 12, 15);
        medir("período 15 a 31");
        f.De = QDate(2026, 12, 1);
        f.Cliente = 7;
        medir("cliente 7");
        f.Cliente = 0;
        f.Pesquisa = QStringLiteral("CLIENTE 0001");
        medir("cliente começa com");
        // Changes the column through the same function as a click on the title, so the order
        // follows the screen's rules and is not set by hand.
        nfe::CliqueNoTitulo(f, nfe::cnNumero);
        f.Pesquisa = QStringLiteral("12");
        medir("número começa com 12");
        nfe::CliqueNoTitulo(f, nfe::cnChave);
        // All the keys loaded start with these digits, so this text narrows nothing: it measures a
        // key search that matches each note of the card and period.
        f.Pesquisa = QStringLiteral("3526121122");
        medir("chave começa com");
        nfe::CliqueNoTitulo(f, nfe::cnTotal);
        // Typed with a decimal comma, as text. Totals run from 0.90 to 4998.90, so about half the
        // notes pass: 2500.90 does, 2499.90 does not.
        f.Pesquisa = QStringLiteral("2500,00");
        medir("total >= 2500");
        // A second click on the same title turns the order round; the text is kept.
        nfe::CliqueNoTitulo(f, nfe::cnTotal);
        medir("total, ordem inversa");
        nfe::CliqueNoTitulo(f, nfe::cnSaida);
        f.Pesquisa.clear();
        medir("dt.saída no período");
    }
    // Percentile 1.0 is the slowest sample. The counters are judged by that worst case, the first
    // rows by p95.
    const double p95 = percentil(primeiras, 0.95), piorCont = percentil(contadores, 1.0);
    std::printf("primeiras linhas por troca de filtro: p95 %.1f ms (meta: abaixo de 100 ms), pior %.1f ms\n", p95, percentil(primeiras, 1.0));
    std::printf("contadores e total por troca de filtro: pior %.1f ms (meta: abaixo de 300 ms), p95 %.1f ms\n", piorCont,
                percentil(contadores, 0.95));

    // The requests are only built and signed here. Nothing is sent, and the notes loaded above are
    // not used.
    if (!pastaSaida.isEmpty()) {
        QDir().mkpath(pastaSaida);
        const auto &t = fakes::certificadosTeste();
        const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        dfe::Assinador assinador(cert);
        const QString chave = QStringLiteral("35261211222333000181550010000000011000000019");
        const QDateTime agora = QDateTime::currentDateTime();
        const dfe::EventoNFe canc = dfe::eventoCancelamento(chave, QStringLiteral("135260000000001"),
                                                            QStringLiteral("CLIENTE DESISTIU DA COMPRA"), dfe::Ambiente::Homologacao, agora);
        // The key carries the author's CPF in the 14 digits meant for the CNPJ, padded on the left
        // with zeros: 00012345678909.
        const dfe::EventoNFe cce = TdmNFe::MontaCartaCorrecao(QStringLiteral("35261200012345678909550010000000021000000024"),
                                                              QStringLiteral("123.456.789-09"), true, 1,
                                                              QStringLiteral("CORRIGE O ENDERECO DE ENTREGA"), dfe::Ambiente::Homologacao, agora);
        const dfe::Inutilizacao inu = TdmNFe::MontaInutilizacao(QStringLiteral("SP"), dfe::Ambiente::Homologacao,
                                                                QStringLiteral("QUEBRA DE SEQUENCIA DE NUMERACAO"), t.cnpj,
                                                                QStringLiteral("2026"), QStringLiteral("55"), QStringLiteral("1"), 10, 12);
        QFile pem(t.clientePem);
        // The chain stops at the first failure: later files are not written, earlier ones stay,
        // and the message says FALHOU while the exit code remains 0.
        const bool ok = grava(QDir(pastaSaida).filePath(QStringLiteral("cancelamento.xml")), dfe::eventoAssinado(canc, assinador)) &&
                        grava(QDir(pastaSaida).filePath(QStringLiteral("cce.xml")), dfe::eventoAssinado(cce, assinador)) &&
                        grava(QDir(pastaSaida).filePath(QStringLiteral("inutilizacao.xml")), dfe::inutilizacaoAssinada(inu, assinador)) &&
                        pem.open(QIODevice::ReadOnly) && grava(QDir(pastaSaida).filePath(QStringLiteral("cert.pem")), pem.readAll());
        std::printf("pedidos assinados em %s: %s\n", qPrintable(pastaSaida), ok ? "cancelamento.xml, cce.xml, inutilizacao.xml, cert.pem" : "FALHOU");
    }
    // A p95 of 40 ms and a worst count of 150 ms give 0.40 and 0.50, so 0.50 is printed. Both
    // goals ask for less than the limit, so 1.00 already misses.
    const double razao = std::max(p95 / 100.0, piorCont / 300.0);
    std::printf("maior razão medida/meta: %.2f\n", razao);
    return 0;
}
