/*
 * Turns a text with tags into the bytes for a receipt printer, either with ESC/POS commands or as
 * plain text laid out with spaces. decodifica walks the text line by line and hands text and tags
 * to Estado, which gathers the current line in linha and moves it to saida when it ends. Estado
 * also tracks the styles and alignment the printer has, so those commands go out only on a change
 * and widths follow the current font. The builders for cut, drawer and image stand apart from that
 * state and give nothing in text mode.
 */
#include "DecodificadorTags.h"

#include "ErroImpressora.h"
#include "ImagemRaster.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace impressao {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

// Each value is cut to its low byte, so callers must clamp or split larger numbers first: 303
// would go out as 47.
QByteArray cmd(std::initializer_list<int> bytes)
{
    QByteArray b;
    b.reserve(static_cast<qsizetype>(bytes.size()));
    for (int v : bytes)
        b.append(static_cast<char>(v & 0xFF));
    return b;
}

// The order matters: the range tests below rely on it, so a new tag belongs inside its own group.
// Whatever comes from QrCode on takes content, and all of those but QrCode itself are handled as
// bar codes.
enum class Tipo {
    Zera, LinhaSimples, LinhaDupla, Lf, Corte, CorteParcial, CorteTotal, PularLinhas, AbreGaveta, Logo,
    AlinhaCentro, AlinhaEsquerda, AlinhaDireita,
    Negrito, Expandido, Condensado, Italico, Sublinhado, Invertido,
    QrTipo, QrLargura, QrErro, MpEspaco,
    QrCode, Ean8, Ean13, UpcA, UpcE, Code39, Code93, Code128, Inter, Codabar,
};

// Keys are in lower case because decodifica lowers the name before looking it up; an upper-case
// key would never be found.
const QHash<QString, Tipo> &tabelaTags()
{
    static const QHash<QString, Tipo> t = {
        {QStringLiteral("zera"), Tipo::Zera},
        {QStringLiteral("linha_simples"), Tipo::LinhaSimples},
        {QStringLiteral("linha_dupla"), Tipo::LinhaDupla},
        {QStringLiteral("lf"), Tipo::Lf},
        {QStringLiteral("corte"), Tipo::Corte},
        {QStringLiteral("corte_parcial"), Tipo::CorteParcial},
        {QStringLiteral("corte_total"), Tipo::CorteTotal},
        {QStringLiteral("pular_linhas"), Tipo::PularLinhas},
        {QStringLiteral("abre_gaveta"), Tipo::AbreGaveta},
        {QStringLiteral("logo"), Tipo::Logo},
        {QStringLiteral("ce"), Tipo::AlinhaCentro},
        {QStringLiteral("ae"), Tipo::AlinhaEsquerda},
        {QStringLiteral("ad"), Tipo::AlinhaDireita},
        {QStringLiteral("n"), Tipo::Negrito},
        {QStringLiteral("e"), Tipo::Expandido},
        {QStringLiteral("c"), Tipo::Condensado},
        {QStringLiteral("i"), Tipo::Italico},
        {QStringLiteral("s"), Tipo::Sublinhado},
        {QStringLiteral("in"), Tipo::Invertido},
        {QStringLiteral("qrcode_tipo"), Tipo::QrTipo},
        {QStringLiteral("qrcode_largura"), Tipo::QrLargura},
        {QStringLiteral("qrcode_error"), Tipo::QrErro},
        {QStringLiteral("mp_espaco"), Tipo::MpEspaco},
        {QStringLiteral("qrcode"), Tipo::QrCode},
        {QStringLiteral("ean8"), Tipo::Ean8},
        {QStringLiteral("ean13"), Tipo::Ean13},
        {QStringLiteral("upca"), Tipo::UpcA},
        {QStringLiteral("upce"), Tipo::UpcE},
        {QStringLiteral("code39"), Tipo::Code39},
        {QStringLiteral("code93"), Tipo::Code93},
        {QStringLiteral("code128"), Tipo::Code128},
        {QStringLiteral("inter"), Tipo::Inter},
        {QStringLiteral("codabar"), Tipo::Codabar},
    };
    return t;
}

bool ehComandoDeLinha(Tipo t) { return t <= Tipo::Logo; }
bool ehAlinhamento(Tipo t) { return t >= Tipo::AlinhaCentro && t <= Tipo::AlinhaDireita; }
bool ehEstilo(Tipo t) { return t >= Tipo::Negrito && t <= Tipo::Invertido; }
bool ehValor(Tipo t) { return t >= Tipo::QrTipo && t <= Tipo::MpEspaco; }
bool ehConteudo(Tipo t) { return t >= Tipo::QrCode; }

Alinhamento alinhamentoDe(Tipo t)
{
    return t == Tipo::AlinhaCentro ? Alinhamento::Centro
         : t == Tipo::AlinhaDireita ? Alinhamento::Direita : Alinhamento::Esquerda;
}

// GS k m (format with length byte): bar code system of each tag
int sistemaBarras(Tipo t)
{
    switch (t) {
    case Tipo::UpcA: return 65;
    case Tipo::UpcE: return 66;
    case Tipo::Ean13: return 67;
    case Tipo::Ean8: return 68;
    case Tipo::Code39: return 69;
    case Tipo::Inter: return 70;
    case Tipo::Codabar: return 71;
    case Tipo::Code93: return 72;
    case Tipo::Code128: return 73;
    default: return 0;
    }
}

} // namespace

// State of one job while it is decoded.
struct DecodificadorTags::Estado
{
    // Held by reference, so the configuration must outlive the decoding.
    const ConfigDecodificador &cfg;
    QByteArray saida;

    // current line
    QByteArray linha;
    double larguraUsada = 0;   // in normal-font columns
    bool temTexto = false;

    // what the printer has now, and what the text asks for
    Alinhamento alinhamentoImpressora = Alinhamento::Esquerda;
    // What the tags ask for now. It may change after the line has begun, so alinhamentoDaLinha
    // keeps the one the line started with.
    Alinhamento alinhamento = Alinhamento::Esquerda;
    Alinhamento alinhamentoDaLinha = Alinhamento::Esquerda;
    bool negrito = false, expandido = false, condensado = false, italico = false,
         sublinhado = false, invertido = false;
    int qrTipo, qrLargura, qrErro;

    struct Bloco
    {
        Alinhamento tipo;
        Alinhamento anterior;
        qsizetype marca = -1;      // start in `linha` when opened after text on the same line
        double larguraNaMarca = 0;
        double unidadeNaMarca = 1;
    };
    QList<Bloco> blocos;

    explicit Estado(const ConfigDecodificador &c)
        : cfg(c), qrTipo(c.qrTipo), qrLargura(c.qrLargura), qrErro(c.qrErro) {}

    bool escPos() const { return cfg.escPos(); }

    // width of one character of the current font, in normal-font columns
    double unidade() const
    {
        if (!escPos())
            return 1;
        // With 42 normal and 56 condensed columns, a condensed character takes 0.75 of a normal
        // one, and 1.5 when it is expanded too.
        double u = condensado ? static_cast<double>(cfg.colunas) / std::max(1, cfg.colunasCondensada()) : 1.0;
        return expandido ? u * 2 : u;
    }
    int colunasFonteAtual() const
    {
        if (!escPos())
            return cfg.colunas;
        int c = condensado ? cfg.colunasCondensada() : cfg.colunas;
        // Halving rounds down, so a row of this many characters still fits: 42 gives 21, and 45
        // gives 22.
        return expandido ? c / 2 : c;
    }

    void comandoNaLinha(const QByteArray &b)
    {
        if (escPos())
            linha.append(b);
    }

    // The alignment of a line is the one in force when its first text or graphic comes.
    void abreLinha()
    {
        if (temTexto)
            return;
        temTexto = true;
        alinhamentoDaLinha = alinhamento;
        // Placed before the line's first character, as ESC/POS printers obey ESC a only at the
        // start of a line.
        if (escPos() && alinhamento != alinhamentoImpressora) {
            linha.append(cmd({ESC, 'a', static_cast<int>(alinhamento)}));
            alinhamentoImpressora = alinhamento;
        }
    }

    void texto(const QString &t)
    {
        if (t.isEmpty())
            return;
        const QByteArray b = converteTexto(t, cfg.pagina);
        if (b.isEmpty())
            return;
        abreLinha();
        linha.append(b);
        // Bytes are counted as characters, which relies on converteTexto giving one byte for each.
        larguraUsada += b.size() * unidade();
    }

    void fechaBlocosDaLinha()
    {
        // Only the padding of this line is settled: the blocks stay open and align the next lines
        // as a whole. The mark is dropped because it is an offset into linha, which is about to be
        // emptied.
        for (Bloco &b : blocos)
            if (b.marca >= 0) {
                aplicaPreenchimento(b);
                b.marca = -1;
            }
    }

    // A block opened after text on the same line is pushed right (or centred in what is
    // left of the line) with spaces, since the printer aligns whole lines only.
    void aplicaPreenchimento(const Bloco &b)
    {
        // To the right in 42 columns, 5 characters before the block and 5 in it leave 32 free, so
        // 32 spaces go in at the mark. With nothing free the block simply follows the text.
        const double larguraBloco = larguraUsada - b.larguraNaMarca;
        const double livre = cfg.colunas - larguraUsada;
        if (livre <= 0 || b.tipo == Alinhamento::Esquerda)
            return;
        double espaco = livre;
        if (b.tipo == Alinhamento::Centro) {
            // centred on the whole line when the text before allows, else in what is left
            const double inicio = (cfg.colunas - larguraBloco) / 2;
            // In 42 columns a block 10 wide should start at column 16, so after 5 columns of text
            // it gets 11 spaces. A block 6 wide should start at 18; after 30 columns of text that
            // is already passed, so it gets half of the 6 left, 3 spaces.
            espaco = inicio >= b.larguraNaMarca ? inicio - b.larguraNaMarca
                                                : (cfg.colunas - b.larguraNaMarca - larguraBloco) / 2;
        }
        // The spaces print in the font in force at the mark, so 32 free columns take 16 expanded
        // ones. Rounding down keeps the line from overflowing, and the small term stops a quotient
        // a hair below a whole number from losing a space.
        const int n = static_cast<int>(std::floor(espaco / b.unidadeNaMarca + 1e-9));
        if (n <= 0)
            return;
        linha.insert(b.marca, QByteArray(n, ' '));
        larguraUsada += n * b.unidadeNaMarca;
    }

    // With no text and mesmoVazia false no line feed goes out, but commands waiting in linha still
    // reach saida, so style tags alone on a line keep their effect without using paper.
    void terminaLinha(bool mesmoVazia)
    {
        fechaBlocosDaLinha();
        if (temTexto || mesmoVazia) {
            // Plain text has no alignment command, so the whole line is moved with spaces: 10
            // characters in 42 columns get 32 in front for right and 16 for centre.
            if (!escPos() && temTexto && alinhamentoDaLinha != Alinhamento::Esquerda) {
                const int livre = static_cast<int>(cfg.colunas - larguraUsada);
                const int n = alinhamentoDaLinha == Alinhamento::Direita ? livre : livre / 2;
                if (n > 0)
                    linha.prepend(QByteArray(n, ' '));
            }
            linha.append(LF);
        }
        saida.append(linha);
        linha.clear();
        larguraUsada = 0;
        temTexto = false;
    }

    // Commands that need a line of their own start on a fresh line.
    void linhaPropria()
    {
        if (temTexto)
            terminaLinha(false);
    }

    void alimenta(int linhas)
    {
        // The count travels in a single byte of ESC d.
        linhas = std::clamp(linhas, 0, 255);
        if (linhas == 0)
            return;
        linhaPropria();
        // linha may still hold commands without text; they go out before the feed to keep their
        // order.
        if (escPos())
            saida.append(linha).append(cmd({ESC, 'd', linhas}));
        else
            saida.append(linha).append(QByteArray(linhas, LF));
        linha.clear();
    }

    void estilo(Tipo t, bool liga)
    {
        bool *campo = nullptr;
        switch (t) {
        case Tipo::Negrito: campo = &negrito; break;
        case Tipo::Expandido: campo = &expandido; break;
        case Tipo::Condensado: campo = &condensado; break;
        case Tipo::Italico: campo = &italico; break;
        case Tipo::Sublinhado: campo = &sublinhado; break;
        case Tipo::Invertido: campo = &invertido; break;
        default: return;
        }
        // A repeated tag sends nothing, and closing a style that is off sends nothing either.
        if (*campo == liga)
            return;
        *campo = liga;
        const int v = liga ? 1 : 0;
        switch (t) {
        case Tipo::Negrito: comandoNaLinha(cmd({ESC, 'E', v})); break;
        // Doubles the width only, which is the factor 2 that unidade applies.
        case Tipo::Expandido: comandoNaLinha(cmd({GS, '!', liga ? 0x10 : 0x00})); break;
        case Tipo::Condensado: comandoNaLinha(cmd({ESC, 'M', v})); break;
        case Tipo::Sublinhado: comandoNaLinha(cmd({ESC, '-', v})); break;
        case Tipo::Invertido: comandoNaLinha(cmd({GS, 'B', v})); break;
        default: break;  // ESC/POS has no italic: the text prints upright
        }
    }

    // After text the line's alignment is already fixed, so the position, width and font unit are
    // noted for padding later. On a line without text no mark is needed, as abreLinha will align
    // the whole line.
    void abreAlinhamento(Tipo t)
    {
        Bloco b;
        b.tipo = alinhamentoDe(t);
        b.anterior = alinhamento;
        if (temTexto) {
            b.marca = linha.size();
            b.larguraNaMarca = larguraUsada;
            b.unidadeNaMarca = unidade();
        }
        blocos.append(b);
        alinhamento = b.tipo;
    }

    void fechaAlinhamento(Tipo t)
    {
        const Alinhamento a = alinhamentoDe(t);
        // Finds the innermost open block of this kind and closes it with those opened inside it:
        // after ce and then ad, closing ce ends both and restores the alignment from before ce.
        for (qsizetype i = blocos.size() - 1; i >= 0; --i) {
            if (blocos[i].tipo != a)
                continue;
            // Goes from the last block back, because spaces inserted at a later mark do not move
            // the earlier ones.
            for (qsizetype j = blocos.size() - 1; j >= i; --j)
                if (blocos[j].marca >= 0)
                    aplicaPreenchimento(blocos[j]);
            alinhamento = blocos[i].anterior;
            blocos.resize(i);
            return;
        }
        alinhamento = a;  // "</ce>" with no open block: switch what follows
    }

    void linhaSeparadora(char c)
    {
        linhaPropria();
        abreLinha();
        const int n = std::max(0, colunasFonteAtual());
        linha.append(QByteArray(n, c));
        // Counted as a full line whatever the number of characters, so terminaLinha adds no spaces
        // to it in text mode.
        larguraUsada = cfg.colunas;
        terminaLinha(false);
    }

    void corte(bool parcial)
    {
        // The feed comes first so that the last printed lines get past the blade. In text mode, or
        // with cortaPapel off, the feed is all that happens.
        alimenta(cfg.linhasEntreCupom);
        // alimenta returns at once for zero lines, so a line still open has to be ended here
        // before the cut.
        linhaPropria();
        if (escPos() && cfg.cortaPapel)
            saida.append(cmd({GS, 'V', parcial ? 1 : 0}));
    }

    // ESC @ also undoes the code page and line spacing, so inicializacao follows it directly. The
    // printer then has no style or alignment, and the fields are reset to match it without sending
    // commands.
    void zera(const QByteArray &inicializacao)
    {
        linhaPropria();
        saida.append(linha);
        linha.clear();
        if (escPos())
            saida.append(cmd({ESC, '@'})).append(inicializacao);
        blocos.clear();
        alinhamento = alinhamentoImpressora = Alinhamento::Esquerda;
        negrito = expandido = condensado = italico = sublinhado = invertido = false;
    }

    // The bytes form a line of their own, aligned by the command from abreLinha. temTexto is false
    // again afterwards, so the end of the source line adds no second line feed.
    void grafico(const QByteArray &bytes)
    {
        linhaPropria();
        abreLinha();
        linha.append(bytes);
        terminaLinha(false);
    }

    void qrCode(const QString &conteudo)
    {
        if (!escPos() || conteudo.isEmpty())
            return;
        const QByteArray dados = conteudo.toUtf8();
        if (cfg.qrComoImagem) {
            grafico(comandoRaster(imagemQrCode(dados, qrLargura, qrErro)));
            return;
        }
        QByteArray b;
        // Model, module size and error level must come before the data, as they shape the symbol
        // made from it. Any qrTipo other than 1 selects model 2.
        b.append(cmd({GS, '(', 'k', 4, 0, 49, 65, qrTipo == 1 ? 49 : 50, 0}));
        b.append(cmd({GS, '(', 'k', 3, 0, 49, 67, std::clamp(qrLargura, 1, 16)}));
        b.append(cmd({GS, '(', 'k', 3, 0, 49, 69, 48 + std::clamp(qrErro, 0, 3)}));
        // 7089 is the capacity of the largest QR symbol, reached with digits only.
        if (dados.size() > 7089)
            throw EImpressora(QStringLiteral("QR Code com %1 bytes: o máximo é 7089.").arg(dados.size()));
        // The length also counts the three bytes 49, 80 and 48 and goes low byte first: 300 bytes
        // of data give 303, sent as 47 and 1.
        const int tam = static_cast<int>(dados.size()) + 3;
        b.append(cmd({GS, '(', 'k', tam & 0xFF, tam >> 8, 49, 80, 48}));
        b.append(dados);
        b.append(cmd({GS, '(', 'k', 3, 0, 49, 81, 48}));
        grafico(b);
    }

    void codigoBarras(Tipo t, const QString &conteudo)
    {
        if (conteudo.isEmpty())
            return;
        if (!escPos()) {
            return;
        }
        QByteArray dados = converteTexto(conteudo, cfg.pagina);
        // CODE128 data must open with the choice of a code set; set B is put in unless the content
        // already starts with a brace.
        if (t == Tipo::Code128 && !dados.startsWith('{'))
            dados.prepend("{B");
        // The length is a single byte and includes the added prefix, so CODE128 content without
        // its own prefix can have at most 253 characters.
        if (dados.size() > 255)
            throw EImpressora(QStringLiteral("Código de barras com %1 caracteres: o máximo é 255.").arg(dados.size()));
        QByteArray b;
        b.append(cmd({GS, 'H', cfg.barraMostraCodigo ? 2 : 0}));
        // With zero no command is sent and the printer keeps the width it has; the height below
        // works the same way.
        if (cfg.barraLargura > 0)
            b.append(cmd({GS, 'w', std::clamp(cfg.barraLargura, 1, 6)}));
        if (cfg.barraAltura > 0)
            b.append(cmd({GS, 'h', std::clamp(cfg.barraAltura, 1, 255)}));
        b.append(cmd({GS, 'k', sistemaBarras(t), static_cast<int>(dados.size())}));
        b.append(dados);
        grafico(b);
    }

    // A text that is not a whole number leaves the earlier value. A new value serves the following
    // codes of the job; its range is not checked here, and qrCode clamps size and level when it
    // builds the printer's own QR commands.
    void valor(Tipo t, const QString &v)
    {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        if (!ok)
            return;
        switch (t) {
        case Tipo::QrTipo: qrTipo = n; break;
        case Tipo::QrLargura: qrLargura = n; break;
        case Tipo::QrErro: qrErro = n; break;
        default: break;  // "<mp_espaco>": page mode only, which receipts here never use
        }
    }

    // Leaves the printer as a new job expects it.
    void encerra()
    {
        linhaPropria();
        saida.append(linha);
        linha.clear();
        // estilo skips the styles that are off, so only those left open are closed. The next job
        // relies on this, as its Estado starts with no style and left alignment.
        for (Tipo t : {Tipo::Negrito, Tipo::Expandido, Tipo::Condensado, Tipo::Italico, Tipo::Sublinhado,
                       Tipo::Invertido})
            estilo(t, false);
        if (escPos() && alinhamentoImpressora != Alinhamento::Esquerda)
            linha.append(cmd({ESC, 'a', 0}));
        saida.append(linha);
        linha.clear();
    }
};

// Only the opening sign needs replacing, since no tag begins without it. Apply it once: a second
// pass would escape the escape, and its letters would show on paper.
QString escapaTexto(const QString &texto)
{
    QString r = texto;
    return r.replace(QLatin1Char('<'), QLatin1String("<lt>"));
}

namespace {

// Compared with a lowered tag name, so it must stay in lower case and match what escapaTexto
// writes.
const QString kMenor = QStringLiteral("lt");

// The content of a value or code tag, its escaped "<" back as they are.
QString desescapa(QString conteudo)
{
    return conteudo.replace(QLatin1String("<lt>"), QLatin1String("<"), Qt::CaseInsensitive);
}

} // namespace

DecodificadorTags::DecodificadorTags(const ConfigDecodificador &config)
    : m_cfg(config)
{
}

// Sent by zera after the reset. A spacing of zero or less selects the printer's default with ESC 2
// instead of a number.
QByteArray DecodificadorTags::inicializacao() const
{
    if (!m_cfg.escPos())
        return {};
    QByteArray b = cmd({ESC, 't', numeroEscT(m_cfg.pagina)});
    if (m_cfg.espacoEntreLinhas > 0)
        b.append(cmd({ESC, '3', std::clamp(m_cfg.espacoEntreLinhas, 1, 255)}));
    else
        b.append(cmd({ESC, '2'}));
    return b;
}

// Cuts without feeding first and without looking at cortaPapel, unlike the cut tags.
QByteArray DecodificadorTags::comandoCorte(bool parcial) const
{
    if (!m_cfg.escPos())
        return {};
    return cmd({GS, 'V', parcial ? 1 : 0});
}

// Any number but 2 means drawer 1. A time of 50 ms gives 25 units; the units are held between 1
// and 255, so the longest pulse is 510 ms.
QByteArray DecodificadorTags::comandoGaveta(int gaveta) const
{
    if (!m_cfg.escPos())
        return {};
    // ESC p m t1 t2: pulse on pin 2 (drawer 1) or pin 5 (drawer 2), times in 2 ms units
    const int t1 = std::clamp(m_cfg.gavetaLigadoMs / 2, 1, 255);
    const int t2 = std::clamp(m_cfg.gavetaDesligadoMs / 2, 1, 255);
    return cmd({ESC, 'p', gaveta == 2 ? 1 : 0, t1, t2});
}

QByteArray DecodificadorTags::comandoImagem(const ImagemMono &imagem, Alinhamento alinhamento) const
{
    if (!m_cfg.escPos())
        return {};
    QByteArray b;
    if (alinhamento != Alinhamento::Esquerda)
        b.append(cmd({ESC, 'a', static_cast<int>(alinhamento)}));
    b.append(comandoRaster(imagem));
    // Back to the left, which is where a following decodifica assumes the printer to be.
    if (alinhamento != Alinhamento::Esquerda)
        b.append(cmd({ESC, 'a', 0}));
    return b;
}

// Plain characters gather in pendente and are written out before a tag acts, so a style applies
// only to what follows it. A tag must have both its signs on one line, but styles and alignment
// blocks stay in force over line breaks.
QByteArray DecodificadorTags::decodifica(const QString &texto)
{
    Estado e(m_cfg);
    const auto &tags = tabelaTags();
    QString normalizado = texto;
    // The pair goes first: replacing the lone carriage return before it would make two breaks out
    // of each pair.
    normalizado.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList linhas = normalizado.split(QLatin1Char('\n'));
    // Two lines each ended by a break split into three pieces, and the empty last one is dropped.
    // A wholly empty text keeps its single piece and gives one blank line.
    for (qsizetype li = 0; li < linhas.size(); ++li) {
        const QString &l = linhas[li];
        // a text ending with a line break has no further line after it
        if (li == linhas.size() - 1 && l.isEmpty() && li > 0)
            break;
        QString pendente;
        qsizetype i = 0;
        while (i < l.size()) {
            const QChar ch = l.at(i);
            if (ch == QLatin1Char('<')) {
                const qsizetype fim = l.indexOf(QLatin1Char('>'), i + 1);
                if (fim > i) {
                    QString nome = l.mid(i + 1, fim - i - 1).toLower();
                    if (nome == kMenor) { // an escaped "<" of text from data
                        pendente.append(QLatin1Char('<'));
                        i = fim + 1;
                        continue;
                    }
                    const bool fecha = nome.startsWith(QLatin1Char('/'));
                    if (fecha)
                        nome.remove(0, 1);
                    auto it = tags.constFind(nome);
                    if (it != tags.constEnd()) {
                        e.texto(pendente);
                        pendente.clear();
                        const Tipo t = it.value();
                        i = fim + 1;
                        // The slash makes no difference to these: zera and /zera do the same.
                        if (ehComandoDeLinha(t)) {
                            switch (t) {
                            case Tipo::Zera: e.zera(inicializacao()); break;
                            case Tipo::LinhaSimples: e.linhaSeparadora('-'); break;
                            case Tipo::LinhaDupla: e.linhaSeparadora('='); break;
                            case Tipo::Lf: e.terminaLinha(true); break;
                            case Tipo::Corte: e.corte(m_cfg.cortePadraoParcial); break;
                            case Tipo::CorteParcial: e.corte(true); break;
                            case Tipo::CorteTotal: e.corte(false); break;
                            case Tipo::PularLinhas: e.alimenta(m_cfg.linhasEntreCupom); break;
                            // The pulse goes into the open line without ending it.
                            case Tipo::AbreGaveta: e.comandoNaLinha(comandoGaveta(1)); break;
                            case Tipo::Logo:
                                // Prints an image stored in the printer under the two key codes;
                                // the 6 counts the parameter bytes after the length.
                                if (e.escPos())
                                    e.grafico(cmd({GS, '(', 'L', 6, 0, 48, 69, m_cfg.logoKc1, m_cfg.logoKc2,
                                                   std::clamp(m_cfg.logoEscalaX, 1, 2),
                                                   std::clamp(m_cfg.logoEscalaY, 1, 2)}));
                                break;
                            default: break;
                            }
                        } else if (ehAlinhamento(t)) {
                            if (fecha)
                                e.fechaAlinhamento(t);
                            else
                                e.abreAlinhamento(t);
                        } else if (ehEstilo(t)) {
                            e.estilo(t, !fecha);
                        } else if (!fecha) {
                            // value and content tags take the text up to their closing tag
                            // (or the end of the line)
                            const QString fechamento = QStringLiteral("</") + nome + QLatin1Char('>');
                            // Searched on this line only. Tags inside the content are not obeyed;
                            // just the escaped opening sign is turned back.
                            qsizetype f = l.indexOf(fechamento, i, Qt::CaseInsensitive);
                            const QString conteudo = desescapa(f < 0 ? l.mid(i) : l.mid(i, f - i));
                            i = f < 0 ? l.size() : f + fechamento.size();
                            if (ehValor(t))
                                e.valor(t, conteudo);
                            else if (t == Tipo::QrCode)
                                e.qrCode(conteudo);
                            else if (ehConteudo(t))
                                e.codigoBarras(t, conteudo);
                        }
                        // A closing value or content tag without its opening one also ends here
                        // and prints nothing.
                        continue;
                    }
                }
            }
            // An opening sign without a closing one, or before an unknown name, prints as it
            // stands. Scanning goes on at the next character, so a known tag right behind it is
            // still found.
            pendente.append(ch);
            ++i;
        }
        e.texto(pendente);
        // Only an empty source line forces a blank line; one with nothing but style tags adds no
        // line feed.
        e.terminaLinha(l.isEmpty());
    }
    e.encerra();
    return e.saida;
}

} // namespace impressao
