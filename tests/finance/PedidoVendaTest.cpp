// The sale order as report templates: the PDF beside the program, the 80 mm print without a
// printer configured, the preview on request and the roll text with the order's data.
#include "tests/payment/ApoioNFCeVenda.h"

#include "finance/PedidoVenda.h"

using namespace apoio_nfce;

namespace {

// Gives each test the sale fixture plus a Relatorio folder holding the three order templates,
// because the report code reads them from there at run time.
class PedidoVendaTest : public FixtureNFCeVenda {
protected:
    void SetUp() override
    {
        FixtureNFCeVenda::SetUp();
        // The folder has to exist before the loop: QFile::copy does not create directories, and
        // its result is not checked here.
        QDir().mkpath(pasta.filePath(QStringLiteral("Relatorio")));
        for (const char *m : {"RelPedidoVenda.xml", "RelPedidoVenda80mm.xml", "RelPedidoVendaEntrega.xml"})
            QFile::copy(QStringLiteral(VAREJO_RELATORIOS) + QLatin1Char('/') + QLatin1String(m),
                        pasta.filePath(QStringLiteral("Relatorio/")) + QLatin1String(m));
    }
    void TearDown() override
    {
        // The preview hook is static and outlives the test, while the lambda set below captures
        // locals by reference. Clearing it keeps a later test from calling into a dead stack
        // frame.
        relatorio::TRelatorio::Visualizar = nullptr;
        FixtureNFCeVenda::TearDown();
    }
};

TEST_F(PedidoVendaTest, PdfDoPedidoFicaNaPastaPDFComONumeroEmQuatroDigitos)
{
    venda(70, 2, "5.00", "5.00");
    for (bool entrega : {false, true}) {
        const QString pdf = fechamento::GerarPdfPedido(*dados, 70, entrega);
        EXPECT_EQ(pdf, pasta.filePath(QStringLiteral("PDF/Pedido 0070.pdf")));
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(4) == "%PDF");
        f.close();
        // Both variants write the same path, so the file is removed after each pass; otherwise the
        // second pass could succeed on the first one's leftover.
        QFile::remove(pdf);
    }
    QFile::remove(pasta.filePath(QStringLiteral("Relatorio/RelPedidoVenda.xml")));
    EXPECT_TRUE(fechamento::GerarPdfPedido(*dados, 70, false).isEmpty()) << "a missing template gives no attachment";
}

TEST_F(PedidoVendaTest, Pedido80mmSemImpressoraAvisaEComPreviaMostra)
{
    venda(71, 1, "3.00", "3.00");
    fechamento::ImprimirPedido80mm(*dados, 71, false);
    EXPECT_TRUE(dialogos.contains(QStringLiteral("Atenção | Nenhuma impressora configurada. Verifique as configurações do terminal.")));
    int previas = 0;
    QString texto;
    // Installed only after the first print, so the count of 1 covers just the call made with
    // IMPRIME_PREVIEW set.
    relatorio::TRelatorio::Visualizar = [&](const relatorio::TRelatorio &r, QWidget *, const QString &) {
        ++previas;
        texto = r.textoBobina(48);
    };
    dados->Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET IMPRIME_PREVIEW = 's'"));
    dados->Conexao.commit();
    fechamento::ImprimirPedido80mm(*dados, 71, false);
    EXPECT_EQ(previas, 1);
    EXPECT_TRUE(texto.contains(QStringLiteral("PEDIDO Nº 71"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("PRODUTO 7101")));
}

} // namespace
