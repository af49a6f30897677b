// The NF-e editor on a loaded database.
//   nfe_editor_bench [fraction] [folder]
// 100,000 products (times the fraction) and a note of 200 items launched through the entry line's
// of the editor screen. Measures a keystroke in the entry line to its first 20 rows (goal p95 100 ms),
// Enter on the price to the item stored with its taxes and the totals shown on the screen (goal p95
// 50 ms; the statements each item costs are printed beside it), and the portrait DANFE of
// an authorised 100-item note to PDF (goal 400 ms). Prints each figure beside its goal and, last, the
// largest figure-to-goal ratio. With a folder it writes that DANFE as danfe.pdf and its key as chave.txt.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "bench/Carga.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "dfe/DanfeNFe.h"
#include "dfe/Serializador.h"
#include "fiscal/nfe/EditorNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "fiscal/nfe/ui/FrmCadNFe.h"
#include "fiscal/nfce/DmNFe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using carga::insercao;
using carga::laco;
using carga::percentil;
using db::Decimal;

// Two note objects touch the same record: nota creates and stores the header, then the screen
// opens it by its code and launches the items. The DANFE part uses neither, as its document is
// built in memory. The exit code is 1 only when an item fails to reach the grid; a missed goal
// still returns 0.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks the platform plugin as it is constructed. A
    // platform set in the environment is respected; an empty one counts as unset.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    double fracao = 1.0;
    QString pasta;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        // Arguments may come in either order: whatever parses as a number is the fraction, the
        // rest is the folder. A folder named 10 would therefore be read as a fraction.
        const double f = QString::fromLocal8Bit(argv[i]).toDouble(&ok);
        if (ok)
            fracao = std::max(0.001, f);
        else
            pasta = QString::fromLocal8Bit(argv[i]);
    }
    // At least 1000 products, whatever the fraction: 0.05 gives 5000, while 0.005 would give 500
    // and is raised to 1000.
    const int produtos = std::max(1000, int(100000 * fracao));
    // Each dialog is answered with button 0, so a question raised during a launch cannot stop the
    // run.
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(0); });

    teste::Banco banco = carga::bancoDoBench(QStringLiteral("nfe_editor_bench"));
    TDados dados;
    // The global pointer is set before any module or screen is built, for code that reaches the
    // data through it instead of through a constructor.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    db::Connection &c = dados.Conexao;
    QElapsedTimer relogio;
    relogio.start();
    // Negative stock is blocked for this company, but the products start with 100000 units and the
    // 200 launches take 399 altogether, so stock never runs out.
    c.execute(insercao(c, QStringLiteral("EMPRESA"),
                       {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("UF"), QStringLiteral("'SP'")},
                        {QStringLiteral("CRT"), QStringLiteral("3")}, {QStringLiteral("NFE_SERIE"), QStringLiteral("1")},
                        {QStringLiteral("USAR_NUMERO_INICIAL"), QStringLiteral("'N'")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("'N'")},
                        {QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO"), QStringLiteral("'S'")}}));
    c.execute(insercao(c, QStringLiteral("VENDAS_PARAMETROS"),
                       {{QStringLiteral("EMPRESA"), QStringLiteral("1")}, {QStringLiteral("GERA_FI_ES"), QStringLiteral("'S'")}}));
    c.execute(insercao(c, QStringLiteral("PESSOA"),
                       {{QStringLiteral("CODIGO"), QStringLiteral("1")}, {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                        {QStringLiteral("RAZAO"), QStringLiteral("'CLIENTE'")}, {QStringLiteral("UF"), QStringLiteral("'MG'")},
                        {QStringLiteral("ISENTO"), QStringLiteral("'0'")}}));
    c.execute(QStringLiteral("INSERT INTO IBPT (CODIGO, NACIONALFEDERAL, IMPORTADOSFEDERAL, ESTADUAL, MUNICIPAL) "
                             "VALUES ('22030000', '13.45', '15.00', '18.00', '0')"));
    c.commit();
    dados.idEmpresa = 1;
    dados.qryEmpresa.Abrir();
    // These must be the words of the DECODE below, or the searches would find nothing. Product 8
    // becomes ARROZ 8 and product 1 FEIJAO 1; remainder 7 falls to the default, SABAO.
    const QStringList palavras{QStringLiteral("ARROZ"), QStringLiteral("FEIJAO"), QStringLiteral("OLEO"), QStringLiteral("ACUCAR"),
                               QStringLiteral("CAFE"), QStringLiteral("LEITE"), QStringLiteral("BISCOITO"), QStringLiteral("SABAO")};
    laco(c, 1, produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {{QStringLiteral("CODIGO"), QStringLiteral(":I")},
                   {QStringLiteral("EMPRESA"), QStringLiteral("1")},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("DECODE(MOD(:I, 8), 0, 'ARROZ', 1, 'FEIJAO', 2, 'OLEO', 3, 'ACUCAR', 4, 'CAFE', 5, "
                                                                "'LEITE', 6, 'BISCOITO', 'SABAO') || ' ' || :I")},
                   {QStringLiteral("CODBARRA"), QStringLiteral("'789' || LPAD(:I, 10, '0')")},
                   {QStringLiteral("ATIVO"), QStringLiteral("'S'")},
                   {QStringLiteral("PR_VENDA"), QStringLiteral("10 + MOD(:I, 90)")},
                   {QStringLiteral("QTD_ATUAL"), QStringLiteral("100000")},
                   {QStringLiteral("SERVICO"), QStringLiteral("'N'")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("'N'")},
                   {QStringLiteral("NCM"), QStringLiteral("'22030000'")},
                   {QStringLiteral("CSTICMS"), QStringLiteral("IIF(MOD(:I, 5) = 0, '010', '000')")},
                   {QStringLiteral("CST_EXTERNO"), QStringLiteral("IIF(MOD(:I, 5) = 0, '010', '000')")},
                   {QStringLiteral("MVA"), QStringLiteral("IIF(MOD(:I, 5) = 0, 40, 0)")},
                   {QStringLiteral("ALIQ_ICM"), QStringLiteral("18")},
                   {QStringLiteral("ALIQ_PIS"), QStringLiteral("1.65")},
                   {QStringLiteral("ALIQ_COF"), QStringLiteral("7.6")}}));
    c.commit();
    std::printf("carga: %d produtos em %.1f s\n", produtos, relogio.elapsed() / 1000.0);

    nfe::TNotaNFe nota(dados);
    TDMEstoque estoque(dados);
    nota.NovaNota();
    nota.qryVenda->definir(QStringLiteral("ID_CLIENTE"), 1);
    nota.qryVenda->definir(QStringLiteral("CFOP"), 6102);
    // The header has to be stored before the screen can open the note by its code.
    nota.GravarNota();

    // A keystroke: the text so far searched, the first 20 rows read.
    std::mt19937 sorteio(11);
    std::vector<double> tecla;
    for (int k = 0; k < 200; ++k) {
        const QString palavra = palavras[k % palavras.size()];
        // Types from one letter up to the whole word, and in every third search adds a space and a
        // digit. k = 0 searches "A 1", k = 4 searches "C", k = 9 searches "FEIJ 1".
        const QString texto = palavra.left(1 + k % palavra.size()) + (k % 3 == 0 ? QStringLiteral(" ") + QString::number(k % 9 + 1) : QString());
        QElapsedTimer t;
        t.start();
        // Building the SQL is inside the clock, since it is part of what a keystroke costs.
        const nfe::TConsultaProdutoNFe q = nfe::MontaPesquisaProdutoNFe(texto, 1, false, false);
        db::Query consulta(c);
        int linhas = 0;
        // The second query runs only when the first leaves the page short: after 12 rows it asks
        // for just 8 more, and after 20 it is skipped.
        for (int fase = 0; fase < 2; ++fase) {
            if (linhas >= 20)
                break;
            // mid(7) cuts the leading "SELECT " so that the row limit can be put in its place.
            // Both queries must begin with exactly those seven characters, or the statement comes
            // out broken.
            consulta.exec(QStringLiteral("SELECT FIRST %1 ").arg(20 - linhas) + (fase == 0 ? q.sql : q.sqlReferencia).mid(7),
                          fase == 0 ? q.parametros : q.parametrosReferencia);
            while (consulta.next())
                ++linhas;
            consulta.close();
        }
        tecla.push_back(t.nsecsElapsed() / 1e6);
    }
    // Ends the transaction the searches read in, before the screen starts to write.
    c.commit();

    // Enter on the price, on the editor screen: with the barcode typed in the entry line and found
    // and the quantity typed, the item launched (checked, stored with its taxes and the header
    // totals) and shown in the grid and the totals.
    TdmNFe fiscal(dados);
    // The screen works with dados, fiscal and estoque, which are declared earlier and so outlive
    // it.
    TfrmCadNFe tela(dados, fiscal, estoque);
    tela.Abrir(int(nota.qryVenda->inteiro(QStringLiteral("CODIGO"))));
    // Both ends are included, which matches the codes 1 to produtos loaded above. A product may be
    // drawn more than once and must still add a new row to the grid.
    std::uniform_int_distribution<int> produto(1, produtos);
    std::vector<double> lancar;
    carga::Contador motor;
    for (int k = 0; k < 200; ++k) {
        // Same recipe as CODBARRA in the load: product 42 gives 7890000000042. The two must stay
        // alike for the entry line to find the product.
        const QString barra = QStringLiteral("789%1").arg(produto(sorteio), 10, 10, QLatin1Char('0'));
        tela.edtProduto->setText(barra);
        // The product lookup happens here, before the clock starts, so the figure covers the
        // launch alone.
        tela.EntradaEnter();
        tela.edtQtd->setText(QString::number(1 + k % 3));
        // The counters are read before the clock starts, and again only after the time is stored,
        // so that reading them is not measured.
        const db::Connection::Counters antes = c.counters();
        QElapsedTimer t;
        t.start();
        tela.LancarItem();
        lancar.push_back(t.nsecsElapsed() / 1e6);
        motor.somar(antes, c.counters());
        // The note began without items, so launch k must leave k + 1 rows. No events are processed
        // in between: LancarItem has to have filled the grid by the time it returns, which makes
        // the display part of the time measured.
        if (tela.grdItens->rowCount() != k + 1) {
            std::fprintf(stderr, "item %d nao lancado\n", k + 1);
            return 1;
        }
    }
    // The portrait DANFE of an authorised 100-item note.
    dfe::Documento d;
    d.ide.mod = dfe::Modelo::NFe;
    d.ide.nNF = 123;
    d.ide.dhEmi = QDateTime::currentDateTime();
    d.ide.tpAmb = dfe::Ambiente::Producao;
    d.emitente.xNome = QStringLiteral("MERCADO BOM PRECO LTDA");
    d.emitente.CNPJ = QStringLiteral("11222333000181");
    d.emitente.ender = {QStringLiteral("AV PAULISTA"), QStringLiteral("1000"), {}, QStringLiteral("BELA VISTA"), QStringLiteral("3550308"),
                        QStringLiteral("SAO PAULO"), QStringLiteral("SP"), QStringLiteral("01310100")};
    for (int i = 1; i <= 100; ++i) {
        dfe::Item it;
        it.prod.cProd = QString::number(i);
        it.prod.xProd = QStringLiteral("PRODUTO DE TESTE NUMERO %1").arg(i);
        it.prod.NCM = QStringLiteral("22030000");
        it.prod.CFOP = QStringLiteral("6102");
        it.prod.uCom = QStringLiteral("UN");
        it.prod.qCom = Decimal::fromInt(2);
        it.prod.vUnCom = Decimal::fromInt(10);
        it.prod.vProd = Decimal::fromInt(20);
        it.imposto.icms.CST = QStringLiteral("00");
        d.det.push_back(it);
    }
    dfe::DadosDanfe dd;
    // The key from the key routine (check digit included), as an authorised note has it.
    dd.chave = dfe::preparaChave(d);
    // Copied after the key is made, so dd holds the document as preparaChave left it.
    dd.documento = d;
    dd.protocolo = QStringLiteral("135260000000001");
    dd.dhAutorizacao = QDateTime::currentDateTime();
    dfe::OpcoesDanfeNFe o;
    o.pastaRelatorios = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"));
    // The folder and its PDFs are deleted when tmp goes out of scope, so the copy below has to be
    // made inside main.
    QTemporaryDir tmp;
    std::vector<double> danfe;
    QString pdf;
    // Five runs, of which the median is reported, so a slow first one does not set the figure.
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer t;
        t.start();
        pdf = dfe::gravaDanfeNFePdf(dd, o, tmp.path());
        danfe.push_back(t.nsecsElapsed() / 1e6);
    }
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        // QFile::copy refuses to overwrite, so without this a second run would leave the old PDF
        // in place.
        QFile::remove(QDir(pasta).filePath(QStringLiteral("danfe.pdf")));
        QFile::copy(pdf, QDir(pasta).filePath(QStringLiteral("danfe.pdf")));
        QFile ch(QDir(pasta).filePath(QStringLiteral("chave.txt")));
        if (ch.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ch.write(dd.chave.toLatin1() + '\n');
    }

    // With 200 samples, p95 leaves out about the ten slowest; a few stray pauses do not decide the
    // result.
    const double t95 = percentil(tecla, 0.95), l95 = percentil(lancar, 0.95), dm = percentil(danfe, 0.5);
    std::printf("tecla na linha de entrada ate as 20 primeiras linhas: p95 %.1f ms (meta 100 ms)\n", t95);
    std::printf("Enter no preco ate o item gravado com impostos e totais: p95 %.1f ms (meta 50 ms; p50 %.1f ms)\n", l95,
                percentil(lancar, 0.5));
    std::printf("  por item: %s\n", qPrintable(motor.porOperacao()));
    std::printf("DANFE retrato de 100 itens em PDF: %.1f ms (meta 400 ms)\n", dm);
    // Above 1 means at least one goal was missed. Figures of 80, 45 and 300 ms give 0.80, 0.90 and
    // 0.75, so 0.90 is printed.
    const double pior = std::max({t95 / 100.0, l95 / 50.0, dm / 400.0});
    std::printf("maior razao figura/meta: %.2f\n", pior);
    return 0;
}
