// The receipt printer module: settings from the terminal row, remembered kitchen/bar port,
// logo, test page, and failures that reach the caller.
#include "Bytes.h"

#include "DMImpressao.h"
#include "ErroImpressora.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

using namespace impressao;

namespace {

// Uses files in a temporary folder as printer ports, so the bytes sent can be read back and
// compared. A test edits the terminal row first and then calls dm, which picks up the change when
// it next configures itself.
class DMImpressaoTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    TDadosImpressoraTerminal terminal;
    // The lambda reads the terminal member at each call instead of keeping the values of
    // construction time. Declaring dm last also means it is destroyed first, before the folder
    // holding its port files is removed.
    TDMImpressao dm{[this] { return terminal; }};

    void SetUp() override
    {
        terminal.tipoImpressora = QStringLiteral("2");
        terminal.modelo = QStringLiteral("EPSON");
        terminal.porta = caminho(QStringLiteral("caixa.prn"));
        terminal.colunas = QStringLiteral("48");
    }
    QString caminho(const QString &nome) const { return dir.filePath(nome); }
    // A file that cannot be opened reads as empty, so an isEmpty check holds both for a port never
    // created and for one that received nothing.
    QByteArray lido(const QString &nome) const
    {
        QFile f(caminho(nome));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns a reference into the live configuration, so each call shows the state after the
    // latest ConfiguraImpressora.
    const ConfigDecodificador &dec() { return dm.PosPrinter().config().decodificador; }

    // ESC t 2 selects the code page and ESC 2 the default line spacing. This prologue precedes
    // every receipt printed with the settings of SetUp.
    static inline const QByteArray kInicio = hx("1B7402 1B32");
};

} // namespace

TEST(DMImpressaoModelo, LinguagemPorModelo)
{
    struct Caso { const char *modelo; LinguagemComando l; };
    // The "elgin " case shows that letter case and outer spaces are ignored. An empty or unknown
    // model falls back to plain text, which sends no ESC commands.
    const Caso casos[] = {
        {"EPSON", LinguagemComando::EscPos}, {"ELGIN", LinguagemComando::EscPos}, {"elgin ", LinguagemComando::EscPos},
        {"BEMATECH", LinguagemComando::EscBema}, {"DARUMA", LinguagemComando::EscDaruma},
        {"EPSONP2", LinguagemComando::EscEpsonP2}, {"JIANG", LinguagemComando::EscZJiang},
        {"", LinguagemComando::Texto}, {"MATRICIAL", LinguagemComando::Texto},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(c.l, TDMImpressao::linguagemDoModelo(QString::fromLatin1(c.modelo))) << c.modelo;
}

TEST_F(DMImpressaoTest, ColunasDoTerminalEPadroes)
{
    // Values that do not parse take a default: the null column count becomes 42, "x" becomes 5 and
    // "2,5", not being a whole number, becomes 1. " 30 " is accepted once trimmed, and the second
    // logo code, left unset, becomes 32.
    terminal.colunas = QString();
    terminal.linhasEntreCupom = QStringLiteral("x");
    terminal.espacoEntreLinhas = QStringLiteral(" 30 ");
    terminal.l1 = QStringLiteral("48");
    terminal.l3 = QStringLiteral("2,5");
    terminal.velocidade = QStringLiteral("19200");
    dm.ConfiguraImpressora();
    EXPECT_TRUE(dm.Ativo());
    EXPECT_EQ(42, dec().colunas);
    EXPECT_EQ(5, dec().linhasEntreCupom);
    EXPECT_EQ(30, dec().espacoEntreLinhas);
    EXPECT_EQ(48, dec().logoKc1);
    EXPECT_EQ(32, dec().logoKc2);
    EXPECT_EQ(1, dec().logoEscalaX);
    EXPECT_EQ(19200, dm.PosPrinter().config().configPorta.velocidade);
    EXPECT_EQ(LinguagemComando::EscPos, dec().linguagem);
    // opening sends nothing; each receipt begins with the code page and the line spacing
    EXPECT_TRUE(lido(QStringLiteral("caixa.prn")).isEmpty());
    dm.ImprimeTexto(QStringLiteral("A"));
    dm.ImprimeTexto(QStringLiteral("B"));
    // The spacing of 30 appears as ESC 3 with 1E, in place of the ESC 2 used for the default.
    EXPECT_EQ(legivel(hx("1B7402 1B331E") + "A\n" + hx("1B7402 1B331E") + "B\n"), legivel(lido(QStringLiteral("caixa.prn"))));
}

TEST_F(DMImpressaoTest, TipoUmMantemConfiguracaoETresSoAPorta)
{
    dm.ConfiguraImpressora();
    // The first call, with type 2, loaded everything. Type 3 then takes the new port only: model
    // OUTRA and 32 columns are ignored, so ESC/POS and 48 columns remain.
    terminal.tipoImpressora = QStringLiteral("3");
    terminal.modelo = QStringLiteral("OUTRA");
    terminal.colunas = QStringLiteral("32");
    terminal.porta = caminho(QStringLiteral("outra.prn"));
    dm.ConfiguraImpressora();
    EXPECT_EQ(48, dec().colunas);
    EXPECT_EQ(LinguagemComando::EscPos, dec().linguagem);
    EXPECT_EQ(caminho(QStringLiteral("outra.prn")), dm.PosPrinter().config().porta);

    // Type 1 ignores even the port, yet the printer stays active on the one opened before.
    terminal.tipoImpressora = QStringLiteral("1");
    terminal.porta = caminho(QStringLiteral("terceira.prn"));
    dm.ConfiguraImpressora();
    EXPECT_TRUE(dm.Ativo());
    EXPECT_EQ(caminho(QStringLiteral("outra.prn")), dm.PosPrinter().config().porta);
}

TEST_F(DMImpressaoTest, TicketDaCozinhaVaiParaAPortaDelaEDepoisVoltaAoCaixa)
{
    const QString cozinha = caminho(QStringLiteral("Cozinha.prn"));
    dm.ConfiguraImpressora(cozinha);
    // Nothing is configured between the two prints. The first uses the port given above and the
    // second must return to the till's port from the terminal row by itself.
    dm.ImprimeTexto(QStringLiteral("PEDIDO 1"));
    dm.ImprimeTexto(QStringLiteral("RECIBO"));  // the remembered port was cleared by the print
    EXPECT_EQ(legivel(kInicio + "PEDIDO 1\n"), legivel(lido(QStringLiteral("Cozinha.prn"))));
    EXPECT_EQ(legivel(kInicio + "RECIBO\n"), legivel(lido(QStringLiteral("caixa.prn"))));
}

TEST_F(DMImpressaoTest, FalhaAoImprimirChegaAoChamadorELimpaAPortaLembrada)
{
    QDir(dir.path()).mkdir(QStringLiteral("bar"));
    dm.ConfiguraImpressora(caminho(QStringLiteral("bar/bar.prn")));
    // The folder goes away only after the port was configured, so the error arises while printing
    // and not while configuring.
    QDir(caminho(QStringLiteral("bar"))).removeRecursively();
    EXPECT_THROW(dm.ImprimeTexto(QStringLiteral("PEDIDO")), EImpressora);
    EXPECT_FALSE(dm.Ativo());
    // If the failed print had left the bar port remembered, this one would fail on it too instead
    // of reaching the till.
    dm.ImprimeTexto(QStringLiteral("RECIBO"));
    EXPECT_EQ(legivel(kInicio + "RECIBO\n"), legivel(lido(QStringLiteral("caixa.prn"))));

    terminal.porta = QString();
    EXPECT_THROW(dm.ConfiguraImpressora(), EImpressora);
    EXPECT_THROW(dm.PosPrinter().Imprimir(QStringLiteral("x")), EImpressora);
}

TEST_F(DMImpressaoTest, SemCorteAutomaticoMandaCorteParcialAntes)
{
    // There is no ConfiguraImpressora call here: ImprimeTexto configures the printer from the
    // terminal row, and this flag has to survive that. The partial cut (GS V 1) then goes out
    // after the prologue and before the text.
    dm.PosPrinter().config().decodificador.cortaPapel = false;
    dm.ImprimeTexto(QStringLiteral("A"));
    EXPECT_EQ(legivel(kInicio + hx("1D5601") + "A\n"), legivel(lido(QStringLiteral("caixa.prn"))));
}

TEST_F(DMImpressaoTest, LogoCentralizadoSoNoTipoDoisComArquivo)
{
    // 8x1 BMP, 24 bits: one black dot on the left
    QByteArray bmp("BM");
    auto le32 = [&](quint32 v) { char c[4]; qToLittleEndian(v, c); bmp.append(c, 4); };
    auto le16 = [&](quint16 v) { char c[2]; qToLittleEndian(v, c); bmp.append(c, 2); };
    // The file header (14 bytes) and info header (40) put the pixels at offset 54. One row of 8
    // dots at 3 bytes each is 24 bytes, already a multiple of 4, so it needs no padding.
    le32(54 + 24); le32(0); le32(54); le32(40); le32(8); le32(1); le16(1); le16(24); le32(0);
    le32(24); le32(0); le32(0); le32(0); le32(0);
    bmp.append(QByteArray(3, '\0')).append(QByteArray(21, '\xFF'));
    QFile f(caminho(QStringLiteral("logo.bmp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    // Closing flushes the buffered bytes; ImprimeLogo opens the file by its path and could
    // otherwise find it incomplete.
    f.close();

    dm.ConfiguraImpressora();
    terminal.logomarca = caminho(QStringLiteral("nao_existe.bmp"));
    dm.ImprimeLogo();  // missing file: nothing, no error
    terminal.logomarca = caminho(QStringLiteral("logo.bmp"));
    terminal.tipoImpressora = QStringLiteral("1");
    dm.ImprimeLogo();  // not a printer set here: nothing
    EXPECT_TRUE(lido(QStringLiteral("caixa.prn")).isEmpty());

    terminal.tipoImpressora = QStringLiteral("2");
    dm.ImprimeLogo();
    // After the prologue come centring, GS v 0 for an image 1 byte wide and 1 row high, its data
    // 80 (only the leftmost dot black) and the return to left alignment.
    EXPECT_EQ(legivel(kInicio + hx("1B6101 1D7630 00 0100 0100 80 1B6100")), legivel(lido(QStringLiteral("caixa.prn"))));
}

TEST_F(DMImpressaoTest, PaginaDeTeste)
{
    dm.TestaImpressora();
    ConfigDecodificador cfg;
    cfg.colunas = 48;
    // The text takes the normal, expanded and condensed widths: 48, 48 / 2 = 24 and 48 * 4 / 3 =
    // 64. The golden file holds the page without the prologue, which is why kInicio is added only
    // in the first comparison.
    const QByteArray pagina = DecodificadorTags(cfg).decodifica(TDMImpressao::textoTeste(48, 24, 64));
    EXPECT_EQ(legivel(kInicio + pagina), legivel(lido(QStringLiteral("caixa.prn"))));
    confereGolden(QStringLiteral("pagina_teste_48.bin"), pagina);
}

TEST_F(DMImpressaoTest, PaginaDeTesteQueFalhaDizQueFalhou)
{
    terminal.porta = caminho(QStringLiteral("pasta_inexistente/caixa.prn"));
    try {
        dm.TestaImpressora();
        FAIL() << "the failed test page was reported as printed";
    } catch (const EImpressora &e) {
        // The message must keep the underlying cause, here the path, behind the prefix.
        EXPECT_TRUE(e.mensagem().startsWith(QStringLiteral("Falha no teste de impressão: "))) << e.what();
        EXPECT_TRUE(e.mensagem().contains(QLatin1String("pasta_inexistente"))) << e.what();
    }
}

TEST_F(DMImpressaoTest, FilaCupsRecebeUmTrabalhoPorCupom)
{
    // a stand-in for lp keeping each job it is given in a file of its own
    const QString lp = caminho(QStringLiteral("lp"));
    {
        QFile f(lp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The job number is the count of files already saved, so jobs become trabalho_0,
        // trabalho_1 and so on. Input is stored before the check for the file recusa, whose mere
        // existence makes the script write to stderr and exit with 1.
        f.write(QStringLiteral("#!/bin/sh\nn=$(ls '%1' | grep -c '^trabalho_')\ncat > '%1/trabalho_'$n\n"
                               "[ ! -e '%1/recusa' ] || { echo 'lp: impressora parada' >&2; exit 1; }\n")
                    .arg(dir.path())
                    .toUtf8());
        // Without the execute permission the script could not be started as a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    terminal.porta = QStringLiteral("raw:Caixa");
    // Set before the first print, and kept when ImprimeTexto applies the terminal row.
    dm.PosPrinter().config().configPorta.programaLp = lp;

    dm.ImprimeTexto(QStringLiteral("CUPOM 1\n</corte>"));
    dm.ImprimeTexto(QStringLiteral("CUPOM 2"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("trabalho_*")}).size(), 2);
    EXPECT_EQ(legivel(kInicio + "CUPOM 1\n" + hx("1B6405 1D5601")), legivel(lido(QStringLiteral("trabalho_0"))));
    EXPECT_EQ(legivel(kInicio + "CUPOM 2\n"), legivel(lido(QStringLiteral("trabalho_1"))));

    // a job the queue refuses is a failure of the print
    QFile(caminho(QStringLiteral("recusa"))).open(QIODevice::WriteOnly);
    try {
        dm.ImprimeTexto(QStringLiteral("CUPOM 3"));
        ADD_FAILURE() << "a refused job was taken as printed";
    } catch (const EImpressora &e) {
        // The text the script wrote to stderr has to reach the caller inside the exception.
        EXPECT_TRUE(e.mensagem().contains(QLatin1String("impressora parada"))) << e.what();
    }
}
