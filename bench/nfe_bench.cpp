// Cost of an NF-e of model 55 against the one RSA signature inside it.
//   nfe_bench [folder]
// A 100-item note (ten items with relieved ICMS, some with ST and FCP; issuer in Sao Paulo, a
// contributor recipient in Minas Gerais, a carrier with a CNPJ, three instalments, one referenced
// key) is written through the note class into a migrated database. Each round builds it from the
// rows (MontaNFe), signs it and checks it against the schema; the same key makes bare RSA-2048
// SHA-1 signatures. Both are measured in CPU time of the process; it prints both per operation
// and, last, their ratio (the goal is at most 6). With a folder it also writes there the signed
// note (nfe.xml), the signing certificate (cert.pem) and the XML the note stores after the fake
// authority on 127.0.0.1 authorised it once (nfeProc.xml). For a profile: NFE_BENCH_RODADAS sets
// the number of rounds (40), NFE_BENCH_CONTADORES prints the engine's reads of one assembly.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/AssinaturaNua.h"
#include "bench/Carga.h"
#include "bench/Grava.h"
#include "core/data/Dados.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/nfe/NotaNFe.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <ctime>

using db::Decimal;

using carga::grava;

namespace {

// CPU time of the whole process, all threads added up, so time spent waiting on a disk or a socket
// is left out. Only the difference of two readings means anything. A reading of 2 s and 500000 ns
// gives 2000.5 ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes the number as text with a decimal point, so the field receives the exact decimal and no
// binary double comes in between.
QVariant dec(const char *s) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(s))); }

// Commits at once, which also commits whatever the connection had pending. The values in p are
// bound by name; without p the statement runs as it stands.
void sql(db::Connection &c, const QString &s, const QVariantHash &p = {})
{
    c.execute(s, p);
    c.commit();
}

// The sample note, saved; returns false when a rule refused a post.
bool montaAmostra(TDados &dados, nfe::TNotaNFe &nota)
{
    // The order matters: the registers come first and are committed, then the note object reloads
    // its configuration, and only then are the header, the items, the reference and the
    // instalments entered. A false from here leaves behind the rows already stored, and main stops
    // on it.
    db::Connection &c = dados.Conexao;
    const auto &cert = fakes::certificadosTeste();
    // Each pair is a column and an SQL expression, not a plain value, so texts carry their own
    // single quotes inside the string.
    c.execute(carga::insercao(c, QStringLiteral("EMPRESA"),
                              {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("UF"), QStringLiteral("'SP'")},
                               {QStringLiteral("CRT"), QStringLiteral("3")}, {QStringLiteral("NFE_SERIE"), QStringLiteral("1")},
                               {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("'N'")},
                               {QStringLiteral("RECOLHE_FCP"), QStringLiteral("'S'")}}));
    c.execute(carga::insercao(c, QStringLiteral("VENDAS_PARAMETROS"),
                              {{QStringLiteral("EMPRESA"), QStringLiteral("1")}, {QStringLiteral("GERA_FI_ES"), QStringLiteral("'N'")},
                               {QStringLiteral("AMBIENTE"), QStringLiteral("1")}}));
    c.execute(carga::insercao(c, QStringLiteral("PESSOA"),
                              {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                               {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE DE MINAS LTDA'")},
                               {QStringLiteral("UF"), QStringLiteral("'MG'")}, {QStringLiteral("ISENTO"), QStringLiteral("'0'")}}));
    c.execute(carga::insercao(c, QStringLiteral("TRANSPORTADORA"),
                              {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("PESSOA"), QStringLiteral("'JURÍDICA'")},
                               {QStringLiteral("CNPJ"), QStringLiteral("'98.765.432/0001-98'")},
                               {QStringLiteral("IE"), QStringLiteral("'110.042.490.114'")},
                               {QStringLiteral("NOME"), QStringLiteral("'TRANSPORTES RAPIDOS LTDA'")},
                               {QStringLiteral("ENDERECO"), QStringLiteral("'RUA DO PORTO, 10'")},
                               {QStringLiteral("CIDADE"), QStringLiteral("'SANTOS'")}, {QStringLiteral("UF"), QStringLiteral("'SP'")}}));
    // All the products below carry NCM 22030000, so this one row serves the whole note.
    c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                             "VALUES ('22030000', '13.45', '15.00', '18.00', '0')"));
    // An UPDATE, because the row for MG is expected to be there after the migrations. If it were
    // not, the statement would change nothing and raise no error.
    c.execute(QStringLiteral("UPDATE TABELA_ICMS SET MG = 18 WHERE ORIGEM = 'MG'"));
    c.commit();
    // The CNPJ comes from the test certificate that main signs with, so issuer and signer are the
    // same company.
    sql(c, QStringLiteral("UPDATE EMPRESA SET CNPJ = :CNPJ, IE = '111111111111', RAZAO = 'EMPRESA TESTE LTDA', FANTASIA = 'LOJA', "
                          "ENDERECO = 'AV PAULISTA', NUMERO = '1000', BAIRRO = 'BELA VISTA', CIDADE = 'SAO PAULO', "
                          "ID_CIDADE = 3550308, ID_UF = 35, CEP = '01310100', FONE = '1133334444'"),
        {{QStringLiteral("CNPJ"), cert.cnpj}});
    // There is no WHERE here: each row of PESSOA gets these values, which suits a database whose
    // one customer was inserted above. The city code starts with 31, the state code of Minas
    // Gerais, to agree with UF.
    sql(c, QStringLiteral("UPDATE PESSOA SET CNPJ = '12.345.678/0001-95', IE = '0623079040081', ENDERECO = 'RUA DA BAHIA', "
                          "NUMERO = '1', BAIRRO = 'CENTRO', CODMUN = 3106200, MUNICIPIO = 'BELO HORIZONTE', CEP = '30160011'"));
    // Products: every seventh with FCP, every fifth with ST, the first ten relieved (CST 40).
    carga::laco(c, 1, 100,
                carga::insercao(c, QStringLiteral("PRODUTO"),
                                {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                                 {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                                 {QStringLiteral("DESCRICAO"), QStringLiteral("'PRODUTO DE AMOSTRA ' || :I")},
                                 {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                                 {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                                 {QStringLiteral("QTD_ATUAL"), QStringLiteral("1000")},
                                 {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                                 {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                                 {QStringLiteral("NCM"), QStringLiteral("'22030000'")},
                                 {QStringLiteral("CFOP"), QStringLiteral("'5102'")},
                                 {QStringLiteral("CSTICMS"), QStringLiteral("IIF(:I <= 10, '040', IIF(MOD(:I, 5) = 0, '010', '000'))")},
                                 {QStringLiteral("CST_EXTERNO"), QStringLiteral("IIF(:I <= 10, '040', IIF(MOD(:I, 5) = 0, '010', '000'))")},
                                 {QStringLiteral("MVA"), QStringLiteral("IIF(MOD(:I, 5) = 0, 40, 0)")},
                                 {QStringLiteral("FCP"), QStringLiteral("IIF(MOD(:I, 7) = 0, 2, 0)")},
                                 {QStringLiteral("ALIQ_ICM"), QStringLiteral("18")},
                                 {QStringLiteral("ALIQ_ICMS_EXTERNO"), QStringLiteral("12")},
                                 {QStringLiteral("CSTS"), QStringLiteral("'01'")},
                                 {QStringLiteral("ALIQ_PIS"), QStringLiteral("1.65")},
                                 {QStringLiteral("ALIQ_COF"), QStringLiteral("7.6")}}));
    // In the rows above the first test wins: product 5 is a multiple of 5 but gets CST 040, while
    // still carrying MVA 40. The 18 multiples of 5 from 15 to 100 get CST 010. FCP is set apart
    // from the CST, so product 7 is relieved with FCP 2, and products 35 and 70 have both ST and
    // FCP.
    c.commit();
    // The note object was built in main before the company had a row, so the company query is
    // opened and the configuration loaded again now that the rows are committed.
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    nota.RecarregarConfiguracao();

    if (!nota.NovaNota())
        return false;
    nota.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
    // The note uses 6102 although the products carry 5102: the first digit 6 marks a sale to
    // another state, here from SP to MG.
    nota.qryVenda->definir(QStringLiteral("CFOP"), 6102);
    nota.qryVenda->definir(QStringLiteral("ID_TRANSPORTADOR"), 1);
    nota.qryVenda->definir(QStringLiteral("TIPO_FRETE"), QStringLiteral("0"));
    nota.qryVenda->definir(QStringLiteral("QVOL"), 12);
    nota.qryVenda->definir(QStringLiteral("ESPECIE"), QStringLiteral("CAIXA"));
    nota.qryVenda->definir(QStringLiteral("PESOL"), dec("118.5"));
    nota.qryVenda->definir(QStringLiteral("PESOB"), dec("124.75"));
    nota.qryVenda->definir(QStringLiteral("INDPAG"), 1);
    nota.qryVenda->definir(QStringLiteral("TPPAG"), 14);
    if (!nota.GravarNota())
        return false;
    // k is both the position of the item and the code of its product, so items 1 to 10 fall on the
    // products with CST 040.
    for (int k = 1; k <= 100; ++k) {
        if (!nota.NovoItem())
            return false;
        nota.qryItem->definir(QStringLiteral("ID_PRODUTO"), k);
        // Quantities cycle through 2, 3, 4 and 1: k = 4 gives 1, k = 7 gives 4.
        nota.qryItem->definir(QStringLiteral("QTD"), QVariant::fromValue(Decimal::fromInt(1 + k % 4)));
        // The limit of 10 repeats the one in the product expressions. Change both together, or
        // relief fields land on items with another CST.
        if (k <= 10) {
            nota.qryItem->definir(QStringLiteral("BASE_DESONERACAO"), dec("20"));
            nota.qryItem->definir(QStringLiteral("ALIQ_DESONERACAO"), dec("12"));
            nota.qryItem->definir(QStringLiteral("MOTDESICMS"), 9);
        }
        if (!nota.GravarItem())
            return false;
    }
    if (!nota.qryReferencia->inserir())
        return false;
    nota.qryReferencia->definir(QStringLiteral("REFERENCIA"), QStringLiteral("35261211222333000181550010000000011000000010"));
    nota.qryReferencia->gravar();
    if (!nota.Gravar())
        return false;
    // Three instalments of the total (the last takes the cents left over).
    const Decimal total = nota.qryVenda->decimal(QStringLiteral("TOTAL"));
    // The total is read after Gravar, with the items already in it. The share has two decimals and
    // the last instalment is found by subtraction, so the three add up to the total exactly:
    // 100.00 gives 33.33, 33.33 and 33.34.
    const Decimal parte = total.divided(Decimal::fromInt(3), 2);
    for (int k = 1; k <= 3; ++k) {
        nota.QryFatura->inserir();
        // Pads the number with zeros to three digits: 001, 002, 003. The due dates fall 30, 60 and
        // 90 days from today.
        nota.QryFatura->definir(QStringLiteral("NUMERO"), QStringLiteral("%1").arg(k, 3, 10, QChar(u'0')));
        nota.QryFatura->definir(QStringLiteral("DATA_VENCIMENTO"), QDate::currentDate().addDays(30 * k));
        nota.QryFatura->definir(QStringLiteral("VALOR"), QVariant::fromValue(k < 3 ? parte : total - parte - parte));
        nota.QryFatura->gravar();
    }
    return true;
}

} // namespace

// One note object serves the whole run. montaAmostra leaves it on the sample, its number feeds the
// MontaNFe calls, and Transmitir at the end works on that same note. The exit code is 1 only when
// the sample is refused.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Nobody is there to answer dialogs, so this must be in place before the note is touched. The
    // question is matched by its exact text, spaces included; if that text changes, it gets button
    // 0 like the others.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        return TRespostaDialogo::Botao(p.Texto == QLatin1String("Deseja Enviar a NFe ?") ? 1 : 0);
    });
    // Set before the first geraNFe, which needs the schemas to validate.
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));

    // Declared before dados, so it is destroyed after it: the connection is gone by the time the
    // test database is released.
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("nfe_bench"));
    TDados dados;
    dados.Conexao.open(banco.params());
    nfe::TNotaNFe nota(dados);
    if (!montaAmostra(dados, nota)) {
        std::fprintf(stderr, "a nota de amostra não foi gravada\n");
        return 1;
    }
    const QString numero = nota.qryVenda->texto(QStringLiteral("NUMERO"));

    const auto &c = fakes::certificadosTeste();
    dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(c.clientePfx, c.senhaPfx);
    dfe::Assinador assinador(cert);

    // Warm-up: the schema parsed once per process, as in the programs.
    dfe::Documento doc = nota.MontaNFe(numero);
    // Runs once outside the clock, so the first round does not pay for loading the schema. doc is
    // kept for the item count printed at the end.
    dfe::NFeGerada ultima = dfe::geraNFe(doc, assinador, dfe::Csc{});

    // The difference of two readings isolates one assembly. It runs after the warm-up and before
    // the timed rounds, so it does not change their figures.
    if (qEnvironmentVariableIsSet("NFE_BENCH_CONTADORES")) {
        const auto a = dados.Conexao.counters();
        dfe::Documento x = nota.MontaNFe(numero);
        const auto b = dados.Conexao.counters();
        std::fprintf(stderr, "montar: seq %lld idx %lld cmds %lld fetches %lld\n", b.sequentialReads - a.sequentialReads,
                     b.indexedReads - a.indexedReads, b.statements - a.statements, b.pageFetches - a.pageFetches);
    }
    // An unset, non-numeric, zero or negative value falls back to 40, which also keeps the
    // divisions below away from zero.
    const int rodadas = qEnvironmentVariableIntValue("NFE_BENCH_RODADAS") > 0 ? qEnvironmentVariableIntValue("NFE_BENCH_RODADAS") : 40;
    double nfe = 0, rsa = 0, montar = 0;
    for (int k = 0; k < rodadas; ++k) {
        double t = cpuMs();
        dfe::Documento d = nota.MontaNFe(numero);
        // t is not restarted here, so nfe below includes the assembly. With readings of 100, 103
        // and 110 ms, montar grows by 3 and nfe by 10.
        montar += cpuMs() - t;
        ultima = dfe::geraNFe(d, assinador, dfe::Csc{});
        nfe += cpuMs() - t;
        // bare signatures under the same load, ten per round
        t = cpuMs();
        // Signing in each round, next to the note, exposes both measures to the same state of the
        // machine. Ten in a row give a steadier mean than a single short one.
        for (int s = 0; s < 10; ++s) {
            carga::assinaturaNua(cert->chave());
        }
        rsa += (cpuMs() - t) / 10;
    }
    // nfe and rsa become means per operation here, while montar stays a sum; that is why the print
    // below divides it by the rounds.
    nfe /= rodadas;
    rsa /= rodadas;
    std::printf("NF-e de %zu itens (montar das linhas, assinar, validar): %.3f ms de CPU (%d notas)\n", doc.det.size(), nfe, rodadas);
    std::printf("  montar das linhas %.3f ms; assinar e validar %.3f ms\n", montar / rodadas, nfe - montar / rodadas);
    std::printf("Assinatura RSA-2048 pura: %.3f ms de CPU\n", rsa);

    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        grava(dir.filePath(QStringLiteral("nfe.xml")), ultima.xml);
        grava(dir.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        // Authorised once by the fake authority on 127.0.0.1: the XML the note stores.
        fakes::FakeSefaz fake;
        // The fake answers for this state, model and environment. The state and model in cfg have
        // to agree with it.
        fake.atende(QStringLiteral("SP"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
        dfe::ConfigSefaz cfg;
        cfg.uf = QStringLiteral("SP");
        cfg.modelo = dfe::Modelo::NFe;
        cfg.certificado = cert;
        // The test authority's own CA, as no public CA vouches for the fake server.
        cfg.caBundle = c.caPem;
        cfg.aguardarMs = 0;
        cfg.intervaloMs = 0;
        dfe::ClienteSefaz cliente(cfg);
        const QString situacao = nota.Transmitir(cliente, assinador);
        // Situation 2 is taken as authorised. Any other prints a warning, but nfeProc.xml is still
        // written with what the XML field holds and the program goes on to the ratio.
        if (situacao != QLatin1String("2"))
            std::fprintf(stderr, "a autoridade de teste não autorizou a nota (situação %s)\n", qPrintable(situacao));
        grava(dir.filePath(QStringLiteral("nfeProc.xml")), nota.qryVenda->texto(QStringLiteral("XML")).toUtf8());
    }
    // Both are milliseconds per operation, so the ratio has no unit: 9.0 ms against 1.5 ms gives
    // 6.00, just within the goal. It stays the last line for whoever reads the output by script.
    std::printf("Razao: %.2f\n", nfe / rsa);
    return 0;
}
