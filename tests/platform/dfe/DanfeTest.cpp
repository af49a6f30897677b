/*
 * Checks the printed consumer receipt in its three forms: the tag text for a 42-column roll, the
 * ESC/POS bytes and the PDF page. The fixture's dados() signs a sample through geraNFe, and the
 * tests then alter the resulting data to bring out one printed text at a time. The signer and the
 * lookup addresses are set once for the suite and must exist before dados() runs. The byte form is
 * compared with a stored file, while the page is rendered and read back by outside programs.
 */
#include "Externo.h"
#include "dfe/DanfeNFCe.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "tests/support/ImpressaoHostil.h"

#include "DecodificadorTags.h"

#include <QImage>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace dfe;

namespace {

const Csc kCscDanfe{1, QStringLiteral("123456789012345678901234567890123456")};

class DanfeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        // fixed addresses, whatever other tests pointed the table at
        defineEnderecosConsulta(QStringLiteral("SP"), Ambiente::Homologacao,
                                {QStringLiteral("https://nfce.exemplo.gov.br/qrcode"),
                                 QStringLiteral("https://nfce.exemplo.gov.br/consulta")});
        const auto &t = fakes::certificadosTeste();
        // Raw pointer owned by the suite: the tests share it and TearDownTestSuite deletes it, so
        // a test must not keep or free it.
        assinador_ = new Assinador(CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx));
    }
    static void TearDownTestSuite() { delete assinador_; }
    static Assinador *assinador_;

    // Generates first, because the key comes from the result and the tests later read
    // documento.qrCode. Protocol, time and system line are fixed values, which the stored bytes
    // depend on.
    static DadosDanfe dados(int itens = 3)
    {
        DadosDanfe d;
        d.documento = fakes::amostraNFCe(itens, 123);
        const NFeGerada g = geraNFe(d.documento, *assinador_, kCscDanfe);
        d.chave = g.chave;
        d.protocolo = QStringLiteral("135260000012345");
        d.dhAutorizacao = QDateTime(QDate(2026, 12, 17), QTime(10, 20, 35), QTimeZone(-3 * 3600));
        d.sistema = QStringLiteral("Varejo | (11) 3333-4444");
        return d;
    }
};
Assinador *DanfeTest::assinador_ = nullptr;

// The printed words without tags and line breaks.
QString impresso(const QString &tags)
{
    QString s = tags;
    // Matches lower-case names, underscores and slashes; a tag holding a digit or a capital stays
    // in the text.
    s.remove(QRegularExpression(QStringLiteral("<[a-z_/]+>")));
    // A phrase wrapped at the roll's width is found again by contains(): "SEM VALOR\nFISCAL"
    // becomes "SEM VALOR FISCAL".
    return s.replace(u'\n', u' ');
}

void confereGolden(const QString &nome, const QByteArray &obtido)
{
    const QString caminho = QStringLiteral(DFE_GOLDEN_DIR) + u'/' + nome;
    QFile f(caminho);
    // With the variable at 1 the file is rewritten and nothing is compared, so such a run proves
    // nothing about the output.
    if (qEnvironmentVariableIntValue("VAREJO_ATUALIZA_GOLDEN") == 1) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(obtido);
        return;
    }
    // An ASSERT leaves this helper alone; the calling test goes on after it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "golden file missing: " << caminho.toStdString();
    EXPECT_EQ(f.readAll().toHex(' ').toStdString(), obtido.toHex(' ').toStdString());
}

} // namespace

TEST_F(DanfeTest, RoloEscPosConfereComBytesGuardados)
{
    impressao::ConfigDecodificador cfg;
    // Code page and QR width are set here because both change the bytes sent to the printer.
    cfg.pagina = impressao::PaginaCodigo::CP860;
    cfg.qrLargura = 6;
    confereGolden(QStringLiteral("danfe_nfce_42.bin"), danfeNFCeEscPos(dados(), cfg));
}

TEST_F(DanfeTest, TextosDeHomologacaoContingenciaCancelamentoETributos)
{
    DadosDanfe d = dados(2);
    QString tags = impresso(danfeNFCeTags(d, 42));
    EXPECT_TRUE(tags.contains(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL")));
    EXPECT_TRUE(tags.contains(QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ ") +
                              d.documento.total.icms.vTotTrib->toBrazilian(2)));
    EXPECT_TRUE(tags.contains(QStringLiteral("Protocolo de Autorização: 135260000012345")));
    // Emission and authorisation are printed on the clock of the issuer's state (SP here), whatever
    // offset the document or the answer used.
    DadosDanfe utc = dados(1);
    // 17:48:00 at offset zero is 14:48:00 in SP; the authorisation, 16:48:05 at -01:00, is
    // 17:48:05 UTC and so 14:48:05.
    utc.documento.ide.dhEmi = QDateTime(QDate(2026, 12, 17), QTime(17, 48, 0), QTimeZone(0));
    utc.dhAutorizacao = QDateTime(QDate(2026, 12, 17), QTime(16, 48, 5), QTimeZone(-1 * 3600));
    const QString t2 = impresso(danfeNFCeTags(utc, 42));
    EXPECT_TRUE(t2.contains(QStringLiteral("17/12/2026 14:48:00"))) << t2.toStdString();
    EXPECT_TRUE(t2.contains(QStringLiteral("Data de Autorização: 17/12/2026 14:48:05"))) << t2.toStdString();
    // Uses the raw tags, since impresso() would strip the qrcode tag being looked for.
    EXPECT_TRUE(danfeNFCeTags(d, 42).contains(QStringLiteral("<qrcode>") + d.documento.qrCode + QStringLiteral("</qrcode>")));
    EXPECT_TRUE(tags.contains(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO")));
    EXPECT_FALSE(tags.contains(QStringLiteral("CANCELADA")));
    EXPECT_FALSE(tags.contains(QStringLiteral("CONTINGÊNCIA")));

    d.cancelada = true;
    EXPECT_TRUE(danfeNFCeTags(d, 42).startsWith(QStringLiteral("<ce><e><n>NFC-e CANCELADA</n></e></ce>")));

    DadosDanfe off = dados(1);
    // Changed after generation, so key and QR code stay those of the online note; just the printed
    // wording is under test.
    off.documento.ide.tpEmis = 9;
    off.protocolo.clear();
    tags = impresso(danfeNFCeTags(off, 42));
    EXPECT_TRUE(tags.contains(QStringLiteral("EMITIDA EM CONTINGÊNCIA")));
    EXPECT_TRUE(tags.contains(QStringLiteral("Pendente de autorização")));

    DadosDanfe nfe = dados(1);
    // Both renderers must refuse another model by throwing, not by printing a receipt for it.
    nfe.documento.ide.mod = Modelo::NFe;
    EXPECT_THROW(danfeNFCeTags(nfe, 42), ErroDanfe);
    EXPECT_THROW(danfeNFCePdf(nfe), ErroDanfe);
}

// A product imported from outside named after a printer tag, in the item, the trade name and the
// notes: the roll prints it and the printer does nothing it says.
TEST_F(DanfeTest, NomeHostilNoRoloSaiComoTexto)
{
    const DadosDanfe base = dados(2);
    testes::ConferirNomeHostil([&](const QString &nome) {
        // A fresh copy per name, altered after signing, so the name reaches the tags without
        // passing through the XML.
        DadosDanfe d = base;
        d.documento.det[0].prod.xProd = nome;
        d.documento.emitente.xFant = nome;
        d.documento.infCpl = QStringLiteral("Obs ") + nome;
        return danfeNFCeTags(d, 42);
    });
}

TEST_F(DanfeTest, PdfA4TrazQrCodeLegivel)
{
    DadosDanfe d = dados(5);
    // The QR code must stay readable with the cancelled stamp on the page.
    d.cancelada = true;
    QTemporaryDir dir;
    const QString pdf = gravaDanfeNFCePdf(d, dir.path());
    EXPECT_EQ(QFileInfo(pdf).fileName(), d.chave + QStringLiteral("-nfe.PDF"));
    // With -singlefile the output has no page number, hence the fixed name pagina.png below.
    const SaidaExterna ppm = executa(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                      QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("pagina"))});
    ASSERT_EQ(ppm.codigo, 0) << ppm.texto.toStdString();
    const SaidaExterna zbar = executa(QStringLiteral("zbarimg"),
                                      {QStringLiteral("--raw"), QStringLiteral("-q"), dir.filePath(QStringLiteral("pagina.png"))},
                                      true);
    ASSERT_EQ(zbar.codigo, 0) << zbar.texto.toStdString();
    EXPECT_EQ(zbar.texto.trimmed(), d.documento.qrCode);
    const SaidaExterna txt = executa(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, true);
    // the cancelled stamp is drawn in red across the receipt
    const QImage pagina(dir.filePath(QStringLiteral("pagina.png")));
    int vermelhos = 0;
    // Visits one pixel in four; over 200 hits therefore stand for roughly 800 red pixels. An image
    // that failed to load has height 0 and fails the check.
    for (int y = 0; y < pagina.height(); y += 2)
        for (int x = 0; x < pagina.width(); x += 2) {
            const QColor c = pagina.pixelColor(x, y);
            vermelhos += c.red() > 180 && c.green() < 150 && c.blue() < 150;
        }
    EXPECT_GT(vermelhos, 200);
    EXPECT_TRUE(txt.texto.contains(QStringLiteral("HOMOLOGAÇÃO")));
}
