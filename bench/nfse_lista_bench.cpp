// The NFS-e list's queries and the HTML DANFSE.
//   nfse_lista_bench [fraction] [folder]
// On 100,000 service invoices over two years of one company among two (times the fraction):
//   lista_p95_ms   the first 40 rows of the list after a period, tab or search change (the
//                  current month, three months, a week; tabs and a customer search); goal 100;
//   totais_p95_ms  the cards' counters and totals of the same changes; goal 100;
//   danfse_ms      the HTML DANFSE of a 10-item reply built and written; median; goal 40.
// With a folder it writes danfse.html (a cancelled reply with two <lista> blocks, a 50-digit key
// and an https link) and danfse80.txt (its tag text).

#include "bench/Carga.h"
#include "bench/Grava.h"
#include "base/log/Log.h"
#include "services/nfse/DanfseNFSe.h"
#include "services/nfse/ListaNFSe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;

using carga::grava;

namespace {

// Builds one item block in two passes. The two texts are filled in together, and the number then
// takes the marker that is left, %3. So lista(2, "LIMPEZA", "50,00") describes "LIMPEZA 2" and
// puts 50,00 in both the unit and the taxable value. The texts go in unescaped, so they must hold
// no XML special characters.
QString lista(int i, const char *desc, const char *valor)
{
    return QStringLiteral("<lista><codigo_item_lista_servico>1401</codigo_item_lista_servico><codigo_nbs>120012200</codigo_nbs>"
                          "<codigo_local_prestacao_servico>8105</codigo_local_prestacao_servico><aliquota_item_lista_servico>2,00</aliquota_item_lista_servico>"
                          "<situacao_tributaria>0</situacao_tributaria><unidade_quantidade>1</unidade_quantidade>"
                          "<unidade_valor_unitario>%2</unidade_valor_unitario><valor_tributavel>%2</valor_tributavel>"
                          "<valor_desconto_incondicional>0</valor_desconto_incondicional><valor_deducao>0</valor_deducao><valor_issrf>0</valor_issrf>"
                          "<descritivo>%1 %3</descritivo></lista>")
        .arg(QString::fromLatin1(desc), QString::fromLatin1(valor))
        .arg(i);
}

// Wraps ready-made item blocks in a fixed reply, inserted as they are. The total is a constant
// 350,00, so callers have to choose items that add up to it.
QString resposta(const QString &listas)
{
    return QStringLiteral("<retorno><numero_nfse>1234</numero_nfse><serie_nfse>1</serie_nfse><situacao_descricao_nfse>Emitida</situacao_descricao_nfse>"
                          "<data_nfse>19/12/2026</data_nfse><hora_nfse>10:15:30</hora_nfse><data_fato>19/12/2026</data_fato>"
                          "<cod_verificador_autenticidade>ABCD1234EFGH5678</cod_verificador_autenticidade>"
                          "<chave_acesso_nfse_nacional>42053072112223330001810000000000012341212345678901</chave_acesso_nfse_nacional>"
                          "<link_nfse>https://nfse.exemplo.gov.br/consulta?c=ABCD1234&amp;n=1234</link_nfse>"
                          "<valor_total>350,00</valor_total><valor_desconto>0</valor_desconto><pTotTribSN>6,5</pTotTribSN><tipo_pagamento>1</tipo_pagamento>"
                          "<tomador><nome_razao_social>MARIA DA SILVA</nome_razao_social><cpfcnpj>52998224725</cpfcnpj><logradouro>RUA A</logradouro>"
                          "<numero_residencia>10</numero_residencia><bairro>CENTRO</bairro><cep>88010000</cep><estado>SC</estado><pais>Brasil</pais>"
                          "<ddd_fone_comercial>48</ddd_fone_comercial><fone_comercial>999998888</fone_comercial><email>maria@exemplo.com.br</email></tomador>"
                          "%1<cidade>8105</cidade></retorno>")
        .arg(listas);
}

} // namespace

// Loads the database, times the list and its totals over the same filters, then times the DANFSE,
// which needs no query of its own here. Missing a goal does not change the exit code; only totals
// that could not be read end the run with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    const QString pasta = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The floor keeps at least 1000 invoices, so a fraction of 0.001 loads 1000 and not 100.
    const int notas = std::max(1000, int(100000 * fracao));
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("nfse_lista_bench"));
    auto c = banco.conectar();
    teste::InserirMinimo(*c, QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("CONSUMIDOR")}},
                         QStringLiteral("X"));
    c->commit();
    // Customers 2 to 2001, exactly the range the invoices draw from. Multiples of 7 are named
    // MARIA and the rest JOSE, so one search below matches about a seventh of them and the other
    // nearly all the rest.
    laco(*c, 2, 2001,
         insercao(*c, QStringLiteral("PESSOA"),
                  {v("CODIGO", ":I"), v("RAZAO", "'CLIENTE ' || :I || CASE WHEN MOD(:I, 7) = 0 THEN ' MARIA' ELSE ' JOSE' END")}));
    // Two years back from today; company 1 holds three quarters.
    laco(*c, 1, notas,
         insercao(*c, QStringLiteral("NFSE_MASTER"),
                  {v("CODIGO", ":I"), v("FKEMPRESA", "CASE WHEN MOD(:I, 4) = 0 THEN 2 ELSE 1 END"), v("FK_CLIENTE", "2 + MOD(:I, 2000)"),
                   v("NUMERO_RPS", ":I"), v("SERIE_RPS", "'1'"), v("SITUACAO", "CAST(1 + MOD(:I, 4) AS CHAR(1))"),
                   v("DATA_EMISSAO", QStringLiteral("DATEADD(-MOD(:I, 730) DAY TO CURRENT_DATE)")), v("VALOR_SERVICOS", "100 + MOD(:I, 500)"),
                   v("VALOR_ISS", "2"), v("COD_SERVICO_LC116", "'14.01'"), v("NUMERO_NFSE", "CAST(:I AS VARCHAR(20))")}));
    // Firebird chooses its plans by index selectivity, which inserts do not refresh, so this has
    // to follow the load and come before the timing.
    carga::estatisticas(*c, {QStringLiteral("NFSE_MASTER"), QStringLiteral("PESSOA")});

    // The periods count back from today just as the loaded dates do, so they cover the same share
    // of rows whenever the bench is run.
    const QDate hoje = QDate::currentDate();
    // One state of the list's filter: the period, the tab and the search text, empty for no
    // search.
    struct Passo {
        QDate de, ate;
        int aba;
        const char *busca;
    };
    // Adding 1 minus the day of the month gives its first day: on the 19th, 18 days back. Six
    // steps over five rounds make 30 samples for each figure.
    const Passo passos[] = {{hoje.addDays(1 - hoje.day()), hoje, 0, ""}, {hoje.addMonths(-3), hoje, 0, ""}, {hoje.addMonths(-3), hoje, 2, ""},
                            {hoje.addMonths(-3), hoje, 4, ""},           {hoje.addMonths(-3), hoje, 0, "maria"}, {hoje.addDays(-7), hoje, 3, "jose"}};
    std::vector<double> tLista, tTotais;
    for (int rodada = 0; rodada < 5; ++rodada)
        for (const Passo &p : passos) {
            nfse::TFiltroListaNFSe f;
            f.empresa = 1;
            f.inicio = p.de;
            f.fim = p.ate;
            f.aba = p.aba;
            f.busca = QString::fromLatin1(p.busca);
            QElapsedTimer t;
            t.start();
            {
                // Starts empty and receives the values that go with the SQL text, so the two have
                // to come from the same call.
                QVariantHash par;
                db::Query q(*c);
                q.exec(nfse::SqlListaNFSe(f, par), par);
                // Stops at 40 rows or at the end of a shorter result. Reading a column makes the
                // loop use each row as the screen would, and the enclosing block closes the query
                // before the commit.
                for (int i = 0; i < 40 && q.next(); ++i)
                    (void)q.field(16).asString();
            }
            // The commit counts as part of the figure, and it leaves the totals to start in a
            // transaction of their own.
            c->commit();
            tLista.push_back(double(t.nsecsElapsed()) / 1e6);
            // Printed after the sample is stored and before the clock restarts, so the detail
            // slows neither figure.
            if (qEnvironmentVariableIsSet("NFSE_LISTA_DETALHE"))
                std::fprintf(stderr, "rodada %d aba %d busca '%s' %s..%s: %.1f ms\n", rodada, p.aba, p.busca, qPrintable(p.de.toString(Qt::ISODate)),
                             qPrintable(p.ate.toString(Qt::ISODate)), tLista.back());
            t.restart();
            const auto tot = nfse::TotaisListaNFSe(*c, f);
            c->commit();
            tTotais.push_back(double(t.nsecsElapsed()) / 1e6);
            if (qEnvironmentVariableIsSet("NFSE_LISTA_DETALHE"))
                std::fprintf(stderr, "   totais: %.1f ms\n", tTotais.back());
            // A failed read may return quickly and would pass for a good time, so it ends the run.
            if (!tot.lido) {
                std::fprintf(stderr, "totais nao lidos\n");
                return 1;
            }
        }

    // The DANFSE of a 10-item reply, built and written.
    nfse::TEmpresaDanfse emp;
    emp.razao = QStringLiteral("OFICINA BOA VISTA LTDA");
    emp.fantasia = QStringLiteral("BOA VISTA");
    emp.cnpj = QStringLiteral("11222333000181");
    emp.endereco = QStringLiteral("RUA DAS FLORES");
    emp.numero = QStringLiteral("100");
    emp.bairro = QStringLiteral("CENTRO");
    emp.cep = QStringLiteral("88010000");
    emp.cidade = QStringLiteral("Florianópolis");
    emp.uf = QStringLiteral("SC");
    emp.im = QStringLiteral("12345");
    emp.fone = QStringLiteral("4833334444");
    nfse::TNotaDanfse n;
    n.codigo = 1;
    n.situacao = QStringLiteral("2");
    n.numeroNfse = QStringLiteral("1234");
    // The same address as in the reply, where the ampersand is written as an entity because it
    // sits inside XML.
    n.link = QStringLiteral("https://nfse.exemplo.gov.br/consulta?c=ABCD1234&n=1234");
    QString dez;
    // Ten items of 35,00 add up to the 350,00 that the reply states as its total.
    for (int i = 0; i < 10; ++i)
        dez += lista(i + 1, "MANUTENCAO", "35,00");
    n.xml = resposta(dez);
    // The folder is made once here, so the timed rounds only write the file.
    const QString saida = QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/html"));
    QDir().mkpath(saida);
    std::vector<double> tDanfse;
    // The first of the 21 rounds warms up, which leaves 20 samples. Each round overwrites the same
    // file.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        // The time covers both building the page and writing it to disk.
        const auto pg = nfse::MontarDanfseHtml(n, emp);
        grava(QDir(saida).filePath(QStringLiteral("DANFSE_1234_bench.html")), pg.html.toUtf8());
        if (i > 0)
            tDanfse.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("lista_p95_ms: %.1f (p50 %.1f; meta < 100)\n", percentil(tLista, 0.95), percentil(tLista, 0.5));
    std::printf("totais_p95_ms: %.1f (p50 %.1f; meta < 100)\n", percentil(tTotais, 0.95), percentil(tTotais, 0.5));
    std::printf("danfse_ms: %.1f (meta < 40)\n", percentil(tDanfse, 0.5));
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        // The note is turned into the cancelled sample only now, after the timing, and both output
        // files are made from it, so they can be compared with each other.
        n.situacao = QStringLiteral("3");
        n.motivo = QStringLiteral("CANCELADA: servico lancado em duplicidade");
        // Two items of 300,00 and 50,00 keep to the fixed total of 350,00. The ISS set below is 2
        // % of that, 7.00, in line with the rate in each item.
        n.xml = resposta(lista(1, "TROCA DE TELA", "300,00") + lista(2, "LIMPEZA", "50,00"));
        n.valorServicos = db::Decimal::fromString(QStringLiteral("350.00"));
        n.valorIss = db::Decimal::fromString(QStringLiteral("7.00"));
        grava(QDir(pasta).filePath(QStringLiteral("danfse.html")), nfse::MontarDanfseHtml(n, emp).html.toUtf8());
        grava(QDir(pasta).filePath(QStringLiteral("danfse80.txt")), nfse::TextoDanfse80mm(n, emp).toUtf8());
    }
    return 0;
}
