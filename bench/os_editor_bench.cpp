// The service-order editor's work on a loaded database.
//   os_editor_bench [fraction]
// The database holds 200,000 people and 100,000 products (times the fraction, default 1) and one
// order with 100 items over the three tabs. Figures, each beside its goal:
//   abrir_ms        the order opened to change: header, the items of the three tabs, timeline,
//                   hours, checklist, attachments, custom fields, totals recomputed; goal 400 ms;
//   item_p95_ms     a part added by barcode (checks, insert, fiscal snapshot, commit, totals,
//                   header write); goal 60 ms;
//   cliente_p95_ms  one keystroke in the customer box (the look-up); goal 50 ms.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "services/orders/OSController.h"
#include "services/orders/OSEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using carga::insercao;
using carga::laco;
using carga::percentil;
using carga::v;

namespace {

QString n(int i) { return QString::number(i); }

// Prints one result beside its goal. The test is strict, so a value equal to the goal is marked
// ACIMA DA META. A missed goal only adds this mark to the line; main still returns 0, so a script
// has to read the output to notice it.
void figura(const char *nome, double valor, double meta)
{
    std::printf("%s %.2f (meta < %.0f)%s\n", nome, valor, meta, valor < meta ? "" : "  ACIMA DA META");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? std::max(0.001, QString::fromLatin1(argv[1]).toDouble()) : 1.0;
    // The floor of 500 keeps customer 100 of the order and technicians 1 to 20 in the table at the
    // smallest fractions: at 0.001 the product is 200, so 500 people are loaded.
    const int pessoas = std::max(500, int(200000 * fracao));
    const int produtos = std::max(500, int(100000 * fracao));
    // Each dialog request is answered with button 0, so a question raised during the load or a
    // timed call does not wait for a person.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });
    const QString pasta = teste::PastaPrograma(QStringLiteral("os_editor_bench"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("os_editor_bench"));
    auto c = banco.conectar();

    QElapsedTimer relogio;
    relogio.start();
    // The inserts below set their own codes, starting at 1, so the rows already in these tables go
    // first and the load alone decides which company and people exist.
    for (const char *t : {"VENDAS_PARAMETROS", "EMPRESA", "PESSOA"})
        c->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("EMPRESA"), {v("CODIGO", "1"), v("UF", "'SC'"), v("CRT", "3"), v("RAZAO", "'OFICINA LTDA'"),
                                                          v("ID_CAIXA_GERAL", "1"), v("ID_PLANO_VENDA", "1"), v("COD_FPG_DINHEIRO", "1"),
                                                          v("PESQUISA_POR_PARTE", "'N'")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("VENDAS_PARAMETROS"), {v("EMPRESA", "1"), v("CLIENTE_PADRAO", "1")}));
    laco(*c, 1, pessoas, insercao(*c, QStringLiteral("PESSOA"), {v("CODIGO", ":I"), v("RAZAO", "'PESSOA ' || LPAD(:I, 7, '0')"), v("FANTASIA", "'P' || :I"),
                                                               v("UF", "'SC'"), v("CLI", "'S'"), v("TECNICO", "IIF(:I <= 20, 'S', 'N')"),
                                                               v("COMISSAO_PADRAO", "IIF(:I <= 20, 10, 0)"), v("CNPJ", "LPAD(:I, 11, '0')"),
                                                               v("CELULAR1", "'(48)99999-' || LPAD(MOD(:I, 10000), 4, '0')")}));
    // Products whose code ends in 7 are services, one in ten. The barcode is 789 and the code
    // padded to ten digits, so product 3 gets 7890000000003; the timed additions further down
    // build the same text to find it.
    laco(*c, 1, produtos, insercao(*c, QStringLiteral("PRODUTO"), {v("CODIGO", ":I"), v("DESCRICAO", "'PRODUTO ' || :I"), v("QTD_ATUAL", "1000"),
                                                                   v("PR_VENDA", "10"), v("CODBARRA", "'789' || LPAD(:I, 10, '0')"),
                                                                   v("SERVICO", "IIF(MOD(:I, 10) = 7, 'S', 'N')"), v("NCM", "'85177000'"),
                                                                   v("CFOP", "'5102'"), v("CSTICMS", "'00'"), v("UNIDADE", "'UN'")}));
    laco(*c, 1, 1, insercao(*c, QStringLiteral("OS_MASTER"), {v("CODIGO", "1"), v("SITUACAO", "'A'"), v("FK_OS_TIPO", "1"), v("FK_EMPRESA", "1"),
                                                            v("FK_CLIENTE", "100"), v("NOME", "'PESSOA 0000100'"), v("DATA_EMISSAO", "CURRENT_DATE")}));
    laco(*c, 1, 100, insercao(*c, QStringLiteral("OS_DETALHE"),
                              {v("CODIGO", ":I"), v("FK_OS_MASTER", "1"), v("TIPO", "IIF(MOD(:I, 3) = 0, 'S', IIF(MOD(:I, 3) = 1, 'P', 'M'))"),
                               v("FK_PRODUTO", "IIF(MOD(:I, 3) = 0, :I * 10 + 7, :I * 10 + 1)"), v("QTD", "1"), v("PRECO", "10"), v("TOTAL", "10"),
                               v("FK_FUNCIONARIO", "IIF(MOD(:I, 3) = 0, MOD(:I, 20) + 1, NULL)"), v("DISCRIMINACAO", "'ITEM ' || :I")}));
    for (const char *g : {"OS_DETALHE", "OS_EVENTO", "OS_TECNICO"}) {
        // The loaded rows carry explicit codes and never drew from the sequences, so each sequence
        // is brought up to the highest code in its table. COALESCE turns the null of an empty
        // table into 0.
        const int m = c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM %1").arg(QLatin1String(g))).toInt();
        c->execute(QStringLiteral("ALTER SEQUENCE GEN_%1_ID RESTART WITH %2").arg(QLatin1String(g)).arg(m));
    }
    // The measured work runs on a second connection, opened below, which sees the loaded rows only
    // once they are committed.
    c->commit();
    carga::estatisticas(*c, {QStringLiteral("PESSOA"), QStringLiteral("PRODUTO"), QStringLiteral("OS_DETALHE")});
    std::printf("carga %.1f s (%d pessoas, %d produtos, 100 itens)\n", relogio.elapsed() / 1000.0, pessoas, produtos);

    TDados dados;
    // The global points at a local of main, so it is valid only while main runs and is cleared
    // before the return.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    dados.idEmpresa = 1;
    dados.idUsuario = 1;

    std::vector<double> abrir;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer r;
        r.start();
        // A new editor is built in each round, inside the timed span, so no round reuses what an
        // earlier editor had loaded. Its destruction comes after the clock is read and is not
        // counted.
        os::TOSEditor e(dados);
        e.Abrir(1, os::TModoOS::Alterar);
        e.Tipo();
        for (const char *t : {"S", "P", "M"})
            e.Itens(QString::fromLatin1(t));
        e.Eventos();
        e.Horas();
        e.ComissaoPrevista();
        e.Checklist();
        e.Anexos();
        e.CamposExtras();
        e.RecalcularTotais();
        // The header write also falls inside the opening figure, after the totals are recomputed.
        e.PostarCabecalho();
        abrir.push_back(r.nsecsElapsed() / 1e6);
    }
    figura("abrir_ms", percentil(abrir, 0.5), 400);

    // This editor serves both the additions and the look-ups, so the customer box is timed with
    // the order already open and changed.
    os::TOSEditor e(dados);
    e.Abrir(1, os::TModoOS::Alterar);
    std::vector<double> itens;
    for (int k = 0; k < 60; ++k) {
        QElapsedTimer r;
        r.start();
        // Each round asks for a different product: k = 0 gives code 3 and k = 59 gives 593, padded
        // to ten digits. Codes ending in 3 are never services and never among the 100 loaded
        // items, whose products end in 1 or 7.
        e.AdicionarPorBarras(QStringLiteral("2*789") + QStringLiteral("%1").arg(k * 10 + 3, 10, 10, QLatin1Char('0')), QStringLiteral("P"));
        itens.push_back(r.nsecsElapsed() / 1e6);
    }
    figura("item_p95_ms", percentil(itens, 0.95), 60);

    std::vector<double> teclas;
    // At the default size this text begins exactly 100 of the loaded names, PESSOA 0123400 to
    // PESSOA 0123499.
    const QString nome = QStringLiteral("PESSOA 01234");
    for (int rodada = 0; rodada < 4; ++rodada)
        for (int i = 1; i <= nome.size(); ++i) {
            QElapsedTimer r;
            r.start();
            // Types the name one character at a time, from P to the full 12 characters, so four
            // rounds give 48 samples that mix very broad and narrow searches.
            e.PesquisarClientes(nome.left(i));
            teclas.push_back(r.nsecsElapsed() / 1e6);
        }
    figura("cliente_p95_ms", percentil(teclas, 0.95), 50);
    // Cleared while dados still exists, so the global is not left pointing at a destroyed object.
    Dados = nullptr;
    return 0;
}
