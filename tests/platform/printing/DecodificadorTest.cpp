// Tag language to printer bytes. Small cases spell the expected ESC/POS bytes out; whole
// receipts are compared with golden files reviewed against the command set.
#include "Bytes.h"

#include "DMImpressao.h"
#include "ErroImpressora.h"
#include "DecodificadorTags.h"

using namespace impressao;

namespace {

// One row of a table test. colunas comes last with a default, so only the cases that depend on
// another width need to name it.
struct Caso
{
    const char *nome;
    QString texto;
    QByteArray esperado;
    int colunas = 42;
};

// Builds a new decoder per call, so no style, alignment or QR setting leaks from one case into the
// next. The result has no prologue, because inicializacao() produces that separately.
QByteArray decodifica(const QString &texto, ConfigDecodificador cfg = {})
{
    DecodificadorTags d(cfg);
    return d.decodifica(texto);
}

} // namespace

// Lengths in the expected codes count more than the data. For a QR code the store command adds 3
// to it, so ABC gives 0600 and X gives 0400, low byte first. For Code 128 the prefix {B counts as
// well, so 123 gives 05. EAN data is counted as it stands: 12 digits give 0C.
TEST(DecodificadorTags, ComandosEscPos)
{
    // Matches the default width of Caso; the condensed rule below has 42 * 4 / 3 = 56 characters
    // and the expanded one 42 / 2 = 21.
    const QByteArray linha42 = QByteArray(42, '-') + '\n';
    // Alignment in the middle of a line cannot use ESC a, which acts on whole lines, so spaces do
    // the work. At 20 columns "Venda: 1" (8) and "R$ 5,00" (7) leave 5 spaces between them.
    // Centred "CD" starts at column (20 - 2) / 2 = 9, and as "AB" already fills 2, 7 spaces are
    // added. Styles or alignment still open when the text ends are reset after the last line feed,
    // so the next job starts neutral.
    const Caso casos[] = {
        // styles are switched on and off around the text; the line feed ends the line
        {"negrito, fechado em maiusculas", "<n>Total</N>", hx("1B4501") + "Total" + hx("1B4500 0A")},
        {"expandido", "<e>AB</e>", hx("1D2110") + "AB" + hx("1D2100 0A")},
        {"condensado", "<C>ab</c>", hx("1B4D01") + "ab" + hx("1B4D00 0A")},
        {"sublinhado, invertido, italico (sem comando ESC/POS)", "<s>a</s><in>b</in><i>c</i>",
         hx("1B2D01") + "a" + hx("1B2D00 1D4201") + "b" + hx("1D4200") + "c" + hx("0A")},
        {"estilo aberto e fechado no fim do trabalho", "<n>abc", hx("1B4501") + "abc" + hx("0A 1B4500")},
        // alignment: ESC a at the start of the line that needs it
        {"bloco centralizado volta a esquerda", "<ce>Olá</ce>\nB",
         hx("1B6101") + "Ol\xA0" + hx("0A 1B6100") + "B" + hx("0A")},
        {"troca de alinhamento vale para as linhas seguintes", "</ce>A\nB\n</ae>C",
         hx("1B6101") + "A\nB\n" + hx("1B6100") + "C\n"},
        {"alinhamento pendente no fim do trabalho", "</ad>x", hx("1B6102") + "x" + hx("0A 1B6100")},
        {"bloco a direita no meio da linha vira espacos", "Venda: 1<ad><n>R$ 5,00</n></ad>",
         QByteArray("Venda: 1") + QByteArray(5, ' ') + hx("1B4501") + "R$ 5,00" + hx("1B4500 0A"), 20},
        {"bloco centralizado no meio da linha", "AB<ce>CD</ce>", QByteArray("AB") + QByteArray(7, ' ') + "CD\n", 20},
        // separators span the width of the current font
        {"linha simples", "</linha_simples>", linha42},
        {"linha dupla condensada", "<c></linha_dupla></c>", hx("1B4D01") + QByteArray(56, '=') + hx("0A 1B4D00")},
        {"linha expandida", "<e></linha_simples></e>", hx("1D2110") + QByteArray(21, '-') + hx("0A 1D2100")},
        {"texto antes da linha termina a linha", "abc</linha_simples>", QByteArray("abc\n") + linha42},
        // feeds, reset, cuts, drawer
        {"linha vazia imprime linha em branco", "a\n\nb", "a\n\nb\n"},
        {"linha so de tags nao pula linha", "</ae>\n<mp_espaco>\nx", "x\n"},
        {"lf", "a</lf>\n</lf>", "a\n\n"},
        {"zera", "</zera>", hx("1B40 1B7402 1B32")},
        {"corte padrao (parcial)", "</corte>", hx("1B6405 1D5601")},
        {"corte parcial", "</corte_parcial>", hx("1B6405 1D5601")},
        {"corte total depois do texto", "abc</corte_total>", QByteArray("abc\n") + hx("1B6405 1D5600")},
        {"pular linhas", "</pular_linhas>", hx("1B6405")},
        {"gaveta", "</abre_gaveta>", hx("1B70 00 19 FA")},
        {"logo gravado na impressora", "</logo>", hx("1D284C 0600 30 45 20 20 01 01 0A")},
        // QR code: model 2, module 4, level L, store, print
        {"qrcode", "<qrcode>ABC</qrcode>",
         hx("1D286B 0400 31 41 32 00  1D286B 0300 31 43 04  1D286B 0300 31 45 30"
            "1D286B 0600 31 50 30") + "ABC" + hx("1D286B 0300 31 51 30 0A")},
        {"qrcode com ajustes", "<qrcode_largura>6</qrcode_largura><QRCODE_ERROR>1</qrcode_error>"
                               "<qrcode_tipo>1</qrcode_tipo><qrcode>X</qrcode>",
         hx("1D286B 0400 31 41 31 00  1D286B 0300 31 43 06  1D286B 0300 31 45 31"
            "1D286B 0400 31 50 30") + "X" + hx("1D286B 0300 31 51 30 0A")},
        {"qrcode centralizado", "<ce><qrcode>A</qrcode></ce>",
         hx("1B6101 1D286B 0400 31 41 32 00  1D286B 0300 31 43 04  1D286B 0300 31 45 30"
            "1D286B 0400 31 50 30") + "A" + hx("1D286B 0300 31 51 30 0A 1B6100")},
        // bar codes: GS H 0 (no text under it), GS k m n data
        {"code128 recebe o conjunto B", "<code128>123</code128>", hx("1D4800 1D6B 49 05") + "{B123" + hx("0A")},
        {"ean13", "<ean13>789123456789</ean13>", hx("1D4800 1D6B 43 0C") + "789123456789" + hx("0A")},
        {"ean8", "<EAN8>1234567</ean8>", hx("1D4800 1D6B 44 07") + "1234567" + hx("0A")},
        // what is not a known tag is text
        {"sinais de menor e maior ficam", "<ce><<Obrigado>></CE>", hx("1B6101") + "<<Obrigado>>" + hx("0A 1B6100")},
        {"tag desconhecida fica", "<b>x</b> a<b", "<b>x</b> a<b\n"},
        {"quebra de linha CRLF", "a\r\nb\r\n", "a\nb\n"},
        {"caracteres de controle nao passam", QStringLiteral("a\x1b@b"), "a@b\n"},
    };
    for (const Caso &c : casos) {
        ConfigDecodificador cfg;
        cfg.colunas = c.colunas;
        // Both sides are compared as spaced hex, which keeps control bytes readable in a failure,
        // and c.nome tells which row failed.
        EXPECT_EQ(legivel(c.esperado), legivel(decodifica(c.texto, cfg))) << c.nome;
    }
}

// escapaTexto has to make data survive decoding unchanged: its angle brackets print as characters,
// while the template's own tags around it still act. In the QR case the length is taken after
// unescaping: a<b</qrcode>c has 13 characters, plus 3 gives 16, or 1000 with the low byte first.
TEST(DecodificadorTags, TextoDeDadosNaoViraComando)
{
    // names and notes from the database, put into a template
    const Caso casos[] = {
        {"gaveta no nome do produto", QStringLiteral("<n>") + escapaTexto(QStringLiteral("<abre_gaveta>")) + QStringLiteral("</n>"),
         hx("1B4501") + "<abre_gaveta>" + hx("1B4500 0A")},
        {"corte na observacao", escapaTexto(QStringLiteral("OBS: </corte> <LT>")), "OBS: </corte> <LT>\n"},
        {"fechamento de estilo do cliente", QStringLiteral("<e>") + escapaTexto(QStringLiteral("JOSE</e><zera>")) + QStringLiteral("</e>"),
         hx("1D2110") + "JOSE</e><zera>" + hx("1D2100 0A")},
        {"dado dentro de um qrcode", QStringLiteral("<qrcode>") + escapaTexto(QStringLiteral("a<b</qrcode>c")) + QStringLiteral("</qrcode>"),
         hx("1D286B 0400 31 41 32 00  1D286B 0300 31 43 04  1D286B 0300 31 45 30 1D286B 1000 31 50 30") + "a<b</qrcode>c"
             + hx("1D286B 0300 31 51 30 0A")},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(legivel(c.esperado), legivel(decodifica(c.texto))) << c.nome;
    // Text without angle brackets comes back as it was.
    EXPECT_EQ(escapaTexto(QStringLiteral("sem sinais")), QStringLiteral("sem sinais"));
}

// With cutting off, even a full cut tag shrinks to its feed, ESC d with linhasEntreCupom, and no
// GS V follows.
TEST(DecodificadorTags, CorteDesligadoSoAlimenta)
{
    ConfigDecodificador cfg;
    cfg.cortaPapel = false;
    cfg.linhasEntreCupom = 3;
    EXPECT_EQ(legivel(hx("1B6403")), legivel(decodifica("</corte_total>", cfg)));
}

TEST(DecodificadorTags, InicializacaoPaginaEEspaco)
{
    ConfigDecodificador cfg;
    // Defaults: code page number 2 and the printer's standard spacing.
    EXPECT_EQ(legivel(hx("1B7402 1B32")), legivel(DecodificadorTags(cfg).inicializacao()));
    cfg.pagina = PaginaCodigo::CP858;
    cfg.espacoEntreLinhas = 40;
    // CP858 is page 19 (13 in hex), and a spacing of 40 is sent as ESC 3 with 28.
    EXPECT_EQ(legivel(hx("1B7413 1B3328")), legivel(DecodificadorTags(cfg).inicializacao()));
    // Plain text has no commands, so there is nothing to set up, whatever page and spacing say.
    cfg.linguagem = LinguagemComando::Texto;
    EXPECT_TRUE(DecodificadorTags(cfg).inicializacao().isEmpty());
}

TEST(DecodificadorTags, CodigoQueNaoCabeEhErro)
{
    // 7089 digits is the most a QR code can hold (version 40, level L), so 7090 is the first
    // length that must be refused.
    EXPECT_THROW(decodifica(QStringLiteral("<qrcode>") + QString(7090, QLatin1Char('9')) + QStringLiteral("</qrcode>")),
                 EImpressora);
    // GS k carries its length in a single byte, so 255 is the limit; 256 digits exceed it even
    // before {B is added.
    EXPECT_THROW(decodifica(QStringLiteral("<code128>") + QString(256, QLatin1Char('9')) + QStringLiteral("</code128>")),
                 EImpressora);
    // the largest native QR code still goes out whole: pL pH = 7092
    const QByteArray b = decodifica(QStringLiteral("<qrcode>") + QString(7089, QLatin1Char('9')) + QStringLiteral("</qrcode>"));
    // 7089 digits + 3 = 7092 = 1BB4 in hex, sent as B4 1B.
    EXPECT_TRUE(b.contains(hx("1D286B B41B 31 50 30")));
}

TEST(DecodificadorTags, GavetaDois)
{
    // The byte after 1B70 picks the drawer: 01 for the second, where the </abre_gaveta> tag sends
    // 00.
    EXPECT_EQ(legivel(hx("1B70 01 19 FA")), legivel(DecodificadorTags({}).comandoGaveta(2)));
}

TEST(DecodificadorTags, QrCodeComoImagem)
{
    ConfigDecodificador cfg;
    // Sends the code as a GS v 0 picture instead of the native QR commands, with qrLargura giving
    // the dots per module.
    cfg.qrComoImagem = true;
    cfg.qrLargura = 2;
    const QByteArray b = decodifica("<qrcode>ABC</qrcode>", cfg);
    // version 1 (21 modules) x 2 dots = 42 dots: 6 bytes a row, 42 rows
    ASSERT_TRUE(b.startsWith(hx("1D7630 00 0600 2A00")));
    // 8 bytes of raster header, 6 * 42 = 252 bytes of dots and the closing line feed.
    ASSERT_EQ(8 + 6 * 42 + 1, b.size());
    // top-left finder pattern: first 14 dots of the first row black, then a white module
    EXPECT_EQ(char(0xFF), b[8]);
    // The finder pattern is 7 modules wide, so 14 dots: 8 fill the first byte and 6 the top of
    // this one, 11111100. The picture therefore starts right at the code, with no white margin.
    EXPECT_EQ(char(0xFC), b[9]);
    EXPECT_EQ('\n', b.back());
}

TEST(DecodificadorTags, TextoSimplesSemComandos)
{
    // In plain text alignment becomes spaces and styles vanish. At 10 columns "AB" gets (10 - 2) /
    // 2 = 4 spaces and "x" gets 9. The QR data does not appear, and the cut leaves only the two
    // line feeds of linhasEntreCupom.
    ConfigDecodificador cfg;
    cfg.linguagem = LinguagemComando::Texto;
    cfg.colunas = 10;
    cfg.linhasEntreCupom = 2;
    const QByteArray b = decodifica("<ce><n>AB</n></ce>\n<ad>x</ad>\n</linha_simples>\n<qrcode>Q</qrcode>\n</corte>", cfg);
    EXPECT_EQ(legivel(QByteArray("    AB\n         x\n----------\n\n\n")), legivel(b));
}

// Whole receipts, reviewed byte by byte (see the comments of each golden file's test).
TEST(DecodificadorTags, GoldenPaginaDeTeste48Colunas)
{
    // Shares its golden file with the PaginaDeTeste test of the printer module, which passes the
    // widths 24 and 64 as literals. Here they come from the configuration, so both ways of working
    // them out have to agree.
    ConfigDecodificador cfg;
    cfg.colunas = 48;
    confereGolden(QStringLiteral("pagina_teste_48.bin"),
                  decodifica(TDMImpressao::textoTeste(48, cfg.colunasExpandida(), cfg.colunasCondensada()), cfg));
}

namespace {
// One receipt for two golden files, so a change here means regenerating and checking both. It
// mixes what templates combine: alignment that stays on, nested styles, a closing tag in other
// letter case, accents, doubled angle brackets that must print, and a vertical bar inside the QR
// data.
QString cupom()
{
    return QStringLiteral(
        "</ce><n>MERCADO BOA VISTA</n>\n"
        "Rua das Acácias,120\n"
        "</linha_simples>\n"
        "</ae>Cliente...: 0012=>JOÃO CONCEIÇÃO\n"
        "<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|     |TOTAL|</c></n>\n"
        "<c>00001 PÃO FRANCÊS KG              1,250    12,90     16,13</c>\n"
        "</linha_simples>\n"
        "Total......: <ad><n>16,13</n></ad>\n"
        "<mp_espaco>\n"
        "<ce><n>DOCUMENTO NAO FISCAL</n></ce>\n"
        "<ce><qrcode>https://exemplo.com.br/q?p=1|2</qrcode></ce>\n"
        "<ce><<Obrigado Pela Preferência>></CE>\n"
        "</linha_dupla>\n"
        "</corte>");
}
} // namespace

TEST(DecodificadorTags, GoldenCupom42Colunas)
{
    // Uses the default configuration: ESC/POS at 42 columns.
    confereGolden(QStringLiteral("cupom_42.bin"), decodifica(cupom()));
}

TEST(DecodificadorTags, GoldenCupomTextoSimples32Colunas)
{
    ConfigDecodificador cfg;
    cfg.linguagem = LinguagemComando::Texto;
    cfg.colunas = 32;
    // Overrides the default of 5 lines, so the end of this golden file has a shorter feed.
    cfg.linhasEntreCupom = 2;
    confereGolden(QStringLiteral("cupom_texto_32.bin"), decodifica(cupom(), cfg));
}
