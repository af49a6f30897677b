// The five cancellation audit reports over AUDITORIA_VUK and AUDITORIA_VUK_ITEM.
#include "tests/checkout/Apoio.h"

#include "checkout/AuditoriaCancelamentos.h"
#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"

#include <QDir>
#include <QFile>

using namespace vuk_teste;
using vuk::TAuditoriaCancelamentos;

namespace {

// Fixture with four events inside November 2026 and one before it, spread over batches 7 and 8, so
// that each report and the batch filter have something to take and something to leave out.
class Auditoria : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // BaseVuk empties AUDITORIA_VUK but not its items, which would otherwise pile up from test
        // to test.
        sql(QStringLiteral("DELETE FROM AUDITORIA_VUK_ITEM"));
        // Markup in the login, in a reason and in an item description lets the tests see whether
        // text from the database is escaped.
        sql(QStringLiteral("UPDATE USUARIOS SET LOGIN = 'ANA<B>' WHERE CODIGO = 1"));
        evento(1, "2026-11-03 10:15:00", "CANCELA_CUPOM", 101, 7, "30.00", "10.00", "Preço incorreto <script>&", 2);
        evento(2, "2026-11-04 11:00:00", "EXCLUI_ITEM", 102, 8, "4.50", "0", "Quantidade incorreta", 0);
        evento(3, "2026-11-05 12:00:00", "ESTORNO_FINANC", 101, 7, "0", "10.00", "", 0);
        evento(4, "2026-11-06 13:00:00", "SANGRIA", 0, 8, "50.00", "50.00", "Deposito", 2);
        // One second before the period begins, to catch a start date compared too loosely.
        evento(5, "2026-10-31 23:59:59", "CANCELA_CUPOM", 100, 7, "99.00", "0", "fora do periodo", 0);
        // Items carry no batch of their own: item 2 belongs to batch 8 only through its header,
        // event 2.
        item(1, 1, "2026-11-03 10:15:00", 101, "Item <A> & B");
        item(2, 2, "2026-11-04 11:00:00", 102, "Item do lote 8");
        aud = std::make_unique<TAuditoriaCancelamentos>(*dados);
        aud->dtIni = QDate(2026, 11, 1);
        aud->dtFim = QDate(2026, 11, 30);
        // A fixed clock, so the page compared with the golden file does not change with the time
        // of the run.
        aud->Agora = QDateTime(QDate(2026, 11, 30), QTime(18, 0));
        // Stands in for the display of the report and keeps only the title, which tells the tests
        // what was shown and how often.
        aud->Mostrar = [this](TRelatorioHtml &r) { mostrados << r.Titulo(); };
    }
    // The drawer amount fills both VLR_CAIXA and VLR_GAVETA, and supervisor 0 is written as null,
    // meaning that nobody authorised the event. The reason is read as UTF-8 because it has
    // accents.
    void evento(int codigo, const char *quando, const char *ev, int venda, int lote, const char *total, const char *gaveta,
                const char *motivo, int supervisor)
    {
        inserirMinimo(c(), QStringLiteral("AUDITORIA_VUK"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DATAHORA"), QDateTime::fromString(QString::fromLatin1(quando), QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                       {QStringLiteral("EVENTO"), QString::fromLatin1(ev)}, {QStringLiteral("FK_VENDA"), venda}, {QStringLiteral("FK_LOTE"), lote},
                       {QStringLiteral("TERMINAL"), QStringLiteral("CAIXA-01")}, {QStringLiteral("QTD_ITENS"), 1},
                       {QStringLiteral("VLR_TOTAL"), V(total)}, {QStringLiteral("VLR_CAIXA"), V(gaveta)}, {QStringLiteral("VLR_GAVETA"), V(gaveta)},
                       {QStringLiteral("MOTIVO"), QString::fromUtf8(motivo)}, {QStringLiteral("ID_OPERADOR"), 1},
                       {QStringLiteral("ID_SUPERVISOR"), supervisor ? QVariant(supervisor) : QVariant()}});
    }
    // The description is read as Latin-1, so it should stay in plain ASCII here. The amounts agree
    // with each other: 1.5 x 3.00 = 4.50.
    void item(int codigo, int header, const char *quando, int venda, const char *descricao)
    {
        inserirMinimo(c(), QStringLiteral("AUDITORIA_VUK_ITEM"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FK_AUDITORIA"), header}, {QStringLiteral("FK_VENDA"), venda},
                       {QStringLiteral("DATAHORA"), QDateTime::fromString(QString::fromLatin1(quando), QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                       {QStringLiteral("ID_PRODUTO"), 1}, {QStringLiteral("DESCRICAO"), QString::fromLatin1(descricao)},
                       {QStringLiteral("QTD"), V("1.5")}, {QStringLiteral("PRECO"), V("3.00")}, {QStringLiteral("TOTAL"), V("4.50")},
                       {QStringLiteral("ID_OPERADOR"), 1}});
    }
    std::unique_ptr<TAuditoriaCancelamentos> aud;
    QStringList mostrados;
};

} // namespace

TEST_F(Auditoria, CancellationsReportMatchesItsGoldenPageWithTheDataEscaped)
{
    auto rel = aud->Montar(TAuditoriaCancelamentos::Cancelamentos);
    ASSERT_TRUE(rel);
    // Events 1 and 2 count. The refund and the cash withdrawal fall in the period too, but belong
    // to other reports.
    EXPECT_EQ(rel->QtdLinhas(), 2) << "the day before the period stays out";
    const QString html = rel->MontaHtml();
    EXPECT_FALSE(html.contains(QStringLiteral("<script>&"))) << "data reaches the page escaped";
    EXPECT_TRUE(html.contains(QStringLiteral("Preço incorreto &lt;script&gt;&amp;")));
    EXPECT_TRUE(html.contains(QStringLiteral("ANA&lt;B&gt;")));
    const QString golden = QStringLiteral(VAREJO_GOLDEN_CHECKOUT "/auditoria_cancelamentos.html");
    QFile esperado(golden);
    // Without a golden file the test still fails, but leaves the page in the temporary folder so
    // it can be checked and put in place.
    if (!esperado.open(QIODevice::ReadOnly)) {
        QFile novo(QDir::temp().filePath(QStringLiteral("auditoria_cancelamentos.html")));
        novo.open(QIODevice::WriteOnly);
        novo.write(html.toUtf8());
        FAIL() << "golden ausente, gravado em " << novo.fileName().toStdString();
    }
    // The whole page is compared, so any change to the layout of the report calls for a new golden
    // file.
    EXPECT_EQ(html, QString::fromUtf8(esperado.readAll()));
}

TEST_F(Auditoria, EachReportTakesItsEventsAndTheBatchFilterReachesTheItems)
{
    // Report, batch and expected rows, with batch 0 meaning no filter. Cancellations fall from 2
    // to 1 with batch 8 because only event 2 is in it. The ranking has 1 row since the events all
    // have operator 1, and the refund of batch 7 disappears under batch 8.
    struct {
        TAuditoriaCancelamentos::TRelatorio r;
        int lote, linhas;
    } casos[] = {
        {TAuditoriaCancelamentos::Cancelamentos, 0, 2}, {TAuditoriaCancelamentos::Cancelamentos, 8, 1},
        {TAuditoriaCancelamentos::Ranking, 0, 1},       {TAuditoriaCancelamentos::Itens, 0, 2},
        {TAuditoriaCancelamentos::Itens, 8, 1},         {TAuditoriaCancelamentos::Estornos, 0, 1},
        {TAuditoriaCancelamentos::Estornos, 8, 0},      {TAuditoriaCancelamentos::Sangrias, 0, 1},
    };
    for (const auto &k : casos) {
        aud->FLoteFiltro = k.lote;
        auto rel = aud->Montar(k.r);
        // A report with nothing to list comes back as null, which counts as 0 rows here.
        EXPECT_EQ(rel ? rel->QtdLinhas() : 0, k.linhas) << int(k.r) << " lote " << k.lote;
        if (k.r == TAuditoriaCancelamentos::Itens && k.lote == 8 && rel)
            EXPECT_TRUE(rel->MontaHtml().contains(QStringLiteral("Item do lote 8")));
    }
    // Only the refunds of batch 8 come out empty, so that message is still the last one although
    // another case runs after it.
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Nenhum estorno financeiro no periodo informado."));
    // Set again because the last case of the loop left the filter at 0.
    aud->FLoteFiltro = 8;
    aud->AjustaFiltro();
    EXPECT_EQ(aud->Caption, QStringLiteral("Auditoria de Cancelamentos - Caixa/Lote 8"));
    EXPECT_TRUE(aud->Gerar(TAuditoriaCancelamentos::Sangrias));
    // Exactly one title: Montar in the loop only builds the reports, and it is Gerar that shows
    // one.
    EXPECT_EQ(mostrados, QStringList{QStringLiteral("Sangrias de Caixa")});
}

TEST_F(Auditoria, AnEndBeforeTheStartIsRefusedBeforeAnyQuery)
{
    // a broken connection shows that no query ran
    aud->dtFim = QDate(2026, 10, 31);
    dados->Conexao.close();
    EXPECT_FALSE(aud->Gerar(TAuditoriaCancelamentos::Ranking));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Atenção|Periodo invalido: a data final e menor que a inicial."));
    EXPECT_TRUE(mostrados.isEmpty());
    // the period opens on the first day of the month
    aud->Iniciar(QDate(2026, 12, 17));
    EXPECT_EQ(aud->dtIni, QDate(2026, 12, 1));
    EXPECT_EQ(aud->dtFim, QDate(2026, 12, 17));
}
