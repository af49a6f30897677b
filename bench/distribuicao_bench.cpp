// Notes received from the authority and the accountant's package.
//   distribuicao_bench [folder|-] [fraction]
// Embedded, or on the Firebird server of VAREJO_FB_HOST, against the fake authority on 127.0.0.1:
// a sweep of 20 calls of 50 documents (1,000 documents, a tenth full notes) with no pause between
// calls, unpacked and stored (goal: under 2,000 ms); the manifest list of 200,000 rows, its first
// rows after a filter change (goal: p95 under 100 ms); a month package of 2,000 purchase XML files
// zipped (goal: under 5 s). Prints each figure beside its goal and, last, the largest
// figure-to-goal ratio. With a folder, writes the requests our code built: dist.xml (the
// distribution request by NSU), evento.xml (a signed Ciência da Operação) and cert.pem.
// A fraction scales the counts (0.01 runs in seconds).

#include "bench/Carga.h"
#include "purchases/Manifesto.h"
#include "fiscal/nfce/RemessaContador.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/Chave.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "platform/db/QueryModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;

namespace {
// Three measurements run in sequence on one connection, the one inside TDados, and each leaves its
// rows in the database for the next. The sweep fills NFE_MANIFESTO through the real service class
// talking to a fake authority, the list measurement adds its bulk rows to the same table, and the
// package reads purchases inserted just before it. One clock is restarted for each stretch, and
// figures that have a goal pass through a lambda that remembers the worst ratio. The export at the
// end needs the sweep to have run, as it writes the last request that service sent.
bool grava(const QString &arquivo, const QByteArray &dados)
{
    QFile f(arquivo);
    return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size();
}
// Gives the same key for the same n, so a document can be named again later without storing its
// key: the export asks for chaveDe(10) and gets the key of the sweep's tenth note. The numeric
// code is n + 7 in eight digits, so it differs from the note number; for n = 10 it is 00000017.
QString chaveDe(int n)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = 55;
    p.serie = 1;
    p.numero = n;
    p.cNF = QStringLiteral("%1").arg(n + 7, 8, 10, QChar(u'0'));
    return dfe::montaChave(p);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without buffering, each figure appears as soon as it is measured, even when the output goes
    // to a pipe or a later step ends the program early.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString pastaSaida = argc > 1 && QString::fromLocal8Bit(argv[1]) != QLatin1String("-") ? QString::fromLocal8Bit(argv[1]) : QString();
    // Text that is not a number gives 0, raised here to 0.0001; the minimums of 500 rows and 20
    // files then decide the size.
    const double fracao = argc > 2 ? std::max(0.0001, atof(argv[2])) : 1.0;
    const int linhas = std::max(500, int(200000 * fracao));
    const int arquivos = std::max(20, int(2000 * fracao));
    const int documentos = 1000;   // the sweep is always the full 20 calls
    const QString cnpj = QStringLiteral("12345678000190");
    dfe::defineDiretorioSchemas(QString());
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("distribuicao_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    db::Connection &c = dados.Conexao;
    c.execute(insercao(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), QStringLiteral("1")},
                                                      {QStringLiteral("CNPJ"), QStringLiteral("'%1'").arg(cnpj)},
                                                      {QStringLiteral("ID_UF"), QStringLiteral("35")}}));
    c.commit();
    // Only the presence of the variable counts, not its value; it adds a line for each list query
    // slower than 50 ms.
    const bool detalhe = qEnvironmentVariableIsSet("BENCH_DETALHE");
    double pior = 0;
    // Keeps the worst ratio in pior by reference: 1,000 ms against a goal of 2,000 counts as 0.5.
    // A number printed without this lambda has no influence on the last line.
    auto figura = [&pior](const char *nome, double valor, double meta) {
        std::printf("%-58s %9.1f ms   meta %6.0f ms\n", nome, valor, meta);
        pior = std::max(pior, valor / meta);
    };

    // 1. The sweep.
    fakes::FakeSefaz fake(true);
    fake.atendeNacional(dfe::Ambiente::Homologacao);
    // With at most 50 documents an answer, the 1,000 documents take 20 calls.
    fake.nacionalLoteMaximo(50);
    const auto &t = fakes::certificadosTeste();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    for (int n = 1; n <= documentos; ++n) {
        const QString chave = chaveDe(n);
        // Every tenth document is a full note, 100 in all, and the other 900 are summaries. The
        // 3,000 spaces between elements give the full note some bulk to unpack and store without
        // changing its values.
        if (n % 10 == 0)
            fake.nacionalNotaCompleta(cnpj, chave,
                                      "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
                                          chave.toLatin1() + "\"><emit><CNPJ>11222333000181</CNPJ><xNome>ATACADO</xNome></emit>" +
                                          QByteArray(3000, ' ') + "<total><ICMSTot><vNF>99.90</vNF></ICMSTot></total></infNFe></NFe>"
                                          "<protNFe><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>");
        else
            fake.nacionalResumo(cnpj, chave, QStringLiteral("11222333000181"), QStringLiteral("ATACADO SUL LTDA"), QStringLiteral("10.50"));
    }
    dfe::ConfigSefaz cfg;
    cfg.uf = QStringLiteral("SP");
    cfg.modelo = dfe::Modelo::NFe;
    cfg.certificado = cert;
    // The client is given the test authority's root certificate, so that it can accept the fake
    // server's certificate.
    cfg.caBundle = t.caPem;
    manifesto::TServicoNacional servico(cfg);
    manifesto::TManifesto m(dados, servico);
    m.PausaMs = 0;
    QElapsedTimer relogio;
    relogio.start();
    m.Buscar();
    // The clock is read before the count below, which would otherwise be part of the sweep. The
    // printed counts show whether all documents were really stored.
    const double varredura = relogio.elapsed();
    const int gravadas = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MANIFESTO")).toInt();
    std::printf("varredura: %d chamadas, %d notas gravadas\n", fake.nacionalChamadas(), gravadas);
    figura("varredura de 20 chamadas x 50 documentos (1.000)", varredura, 2000);

    // 2. The manifest list on 200,000 rows.
    relogio.restart();
    // Picks one of 13 letters by remainder, which sets the shares of the situations: five rows in
    // 13 get P, three M, two D, and one each A, C and N. Row 100001 leaves remainder 5 and takes
    // the sixth letter, A.
    const QString sit = QStringLiteral("SUBSTRING('PPPPPAMMMDDCN' FROM MOD(:I, 13) + 1 FOR 1)");
    // Codes start at 100000 to leave room for the rows the sweep stored. Name and CNPJ both come
    // from the remainder by 700, so each of the 700 suppliers keeps one CNPJ. Entry dates spread
    // over 600 days, with issue always one day earlier.
    laco(c, 100000, 100000 + linhas,
         insercao(c, QStringLiteral("NFE_MANIFESTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")}, {QStringLiteral("FK_EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("CHAVE"), QStringLiteral("'3526123300016700010155001' || LPAD(:I, 19, '0')")},
                   {QStringLiteral("NUMERO"), QStringLiteral("LPAD(:I, 9, '0')")}, {QStringLiteral("SITUACAO"), sit},
                   {QStringLiteral("NOME"), QStringLiteral("'FORNECEDOR ' || MOD(:I, 700)")},
                   {QStringLiteral("CNPJ"), QStringLiteral("'330001670' || LPAD(MOD(:I, 700), 5, '0')")},
                   {QStringLiteral("NSU"), QStringLiteral("LPAD(:I, 15, '0')")},
                   {QStringLiteral("DT_ENTRADA"), QStringLiteral("DATEADD(-MOD(:I, 600) DAY TO CURRENT_DATE)")},
                   {QStringLiteral("DT_EMISSAO"), QStringLiteral("DATEADD(-MOD(:I, 600) - 1 DAY TO CURRENT_DATE)")},
                   {QStringLiteral("VALOR"), QStringLiteral("MOD(:I, 4999) + 0.90")}}));
    // The selectivity of every index as a database in use has it (a table filled after its
    // indexes were made keeps the figures of the empty table).
    {
        // The names are collected and the query closed before any statistics are recomputed, so no
        // cursor is open on the system table meanwhile.
        QStringList indices;
        db::Query qi(c);
        qi.exec(QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'NFE_MANIFESTO'"));
        while (qi.next())
            indices << qi.field(0).asString();
        qi.close();
        for (const QString &i : indices)
            c.execute(QStringLiteral("SET STATISTICS INDEX ") + i);
        c.commit();
    }
    std::printf("carga: %d linhas em %.1f s\n", linhas, relogio.elapsed() / 1000.0);
    // As the screen has it: the paged model's first page, then the cards' counters (which the
    // screen runs a moment later, once the typing stops).
    std::vector<double> tempos, contagens;
    const char *buscas[] = {"", "0001", "FORNECEDOR 1", "33000167000", "100"};
    db::QueryModel modelo(c);
    modelo.setPageSize(manifesto::kLinhasPorPagina);
    // Four rounds, five cards and nine columns give 180 list timings for the percentile.
    for (int rodada = 0; rodada < 4; ++rodada)
        for (int card = 0; card < 5; ++card)
            for (int coluna : {manifesto::CEntrada, manifesto::CEmissao, manifesto::CNumero, manifesto::CNome, manifesto::CCnpj,
                               manifesto::CValor, manifesto::CChave, manifesto::CNsu, manifesto::CSituacao}) {
                manifesto::TFiltro f;
                f.empresa = 1;
                f.card = card;
                f.coluna = coluna;
                f.decrescente = rodada % 2 == 0;
                // The text moves on by one with every round, so a card meets four of the five
                // texts. Columns up to CEmissao get none; the test compares enum values and so
                // depends on their order. Spaces are removed, which makes the third text
                // FORNECEDOR1.
                f.busca = coluna > manifesto::CEmissao ? QString::fromLatin1(buscas[(card + rodada) % 5]).remove(u' ') : QString();
                // The SQL is built before the clock restarts, so only running it and reading a
                // cell of the first row are timed.
                const manifesto::TConsulta s = manifesto::SqlLista(f);
                relogio.restart();
                modelo.setQuery(s.sql, s.params);
                (void)modelo.data(modelo.index(0, 1));
                tempos.push_back(double(relogio.nsecsElapsed()) / 1e6);
                if (detalhe && tempos.back() > 50)
                    std::printf("  lenta: %.1f ms coluna %d cartao %d %s busca '%s'\n", tempos.back(), coluna, card,
                                f.decrescente ? "DESC" : "ASC", qPrintable(f.busca));
                // The counters are timed in the first round only, 45 times, on their own clock, so
                // they never add to a list timing.
                if (rodada == 0) {
                    const manifesto::TConsulta k = manifesto::SqlContadores(f);
                    relogio.restart();
                    db::Query q(c, &c.reading());
                    q.exec(k.sql, k.params);
                    q.next();
                    q.close();
                    contagens.push_back(double(relogio.nsecsElapsed()) / 1e6);
                }
            }
    figura("lista de 200.000: primeiras linhas apos mudar o filtro (p95)", percentil(tempos, 0.95), 100);
    // Printed directly and not through figura, because without a goal it must not enter the final
    // ratio.
    std::printf("%-58s %9.1f ms   (sem meta; a tela conta depois de mostrar as linhas)\n", "contadores dos cartoes (p95)",
                percentil(contagens, 0.95));

    // 3. The month package.
    QTemporaryDir pasta;
    relogio.restart();
    const QByteArray xml = "<nfeProc>" + QByteArray(6000, 'x') + "</nfeProc>";
    db::Query ins(c);
    // Prepared once and run for every file; the ID parameter also fills the note number. The entry
    // date has to lie inside the month requested from the package below, or these purchases would
    // not belong to it.
    ins.prepare(insercao(c, QStringLiteral("COMPRA"), {{QStringLiteral("ID"), QStringLiteral(":ID")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                                      {QStringLiteral("STATUS"), QStringLiteral("'F'")},
                                                      {QStringLiteral("DTENTRADA"), QStringLiteral("DATE '2026-11-10'")},
                                                      {QStringLiteral("CHAVE"), QStringLiteral(":CHAVE")}, {QStringLiteral("XML"), QStringLiteral(":XML")},
                                                      {QStringLiteral("NR_NOTA"), QStringLiteral(":ID")}}));
    for (int i = 1; i <= arquivos; ++i) {
        ins.bind(QStringLiteral("ID"), i);
        ins.bind(QStringLiteral("CHAVE"), chaveDe(100000 + i));
        ins.bind(QStringLiteral("XML"), QString::fromLatin1(xml));
        ins.exec();
    }
    c.commit();
    // Restarted after the inserts and their commit, so the figure holds the package alone.
    relogio.restart();
    const int n = TRemessaContador::GerarPacoteCompras(dados, QDate(2026, 11, 1), QDate(2026, 11, 30), pasta.path());
    const double pacote = relogio.elapsed();
    std::printf("pacote: %d arquivos, %lld bytes\n", n, TRemessaContador::TamanhoDe(TRemessaContador::CaminhoPacote(pasta.path(), QDate(2026, 11, 1))));
    figura("pacote do mes com 2.000 XML de compra", pacote, 5000);

    if (!pastaSaida.isEmpty()) {
        QDir().mkpath(pastaSaida);
        // The service still holds the last distribution request it built, so this file shows a
        // real message of the sweep and not one made for the export.
        grava(QDir(pastaSaida).filePath(QStringLiteral("dist.xml")), servico.Cliente().ultimaMensagemDistribuicao());
        dfe::Assinador a(cert);
        // The event refers to the tenth document, one of the full notes of the sweep, and is
        // signed with the certificate that is written next to it as cert.pem.
        const dfe::EventoNFe ev = dfe::eventoManifestacao(chaveDe(10), cnpj, dfe::Manifestacao::Ciencia, dfe::Ambiente::Homologacao,
                                                          QDateTime::currentDateTime());
        grava(QDir(pastaSaida).filePath(QStringLiteral("evento.xml")), dfe::mensagemEnvEvento(dfe::eventoAssinado(ev, a), 1));
        grava(QDir(pastaSaida).filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        std::printf("requisicoes gravadas em %s\n", qPrintable(pastaSaida));
    }
    // Above 1.00 at least one goal was missed; the program still returns 0, so whoever runs it has
    // to read this line.
    std::printf("maior razao figura/meta: %.2f\n", pior);
    return 0;
}
