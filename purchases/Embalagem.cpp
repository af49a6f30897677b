/*
 * Works out how many sale units a package on a supplier's note holds, and strips package markings
 * from product descriptions. Both the word classifier and the cleaning steps lean on two
 * vocabularies, transport words and product words, held as process-wide state that is replaced as
 * a pair. The factor is sought from the most reliable source to the least: the note's taxable
 * quantity, then the unit text, then the description. Cleaning runs word-level and pattern-level
 * removals in repeated passes, because one removal can expose another marking.
 */
#include "purchases/Embalagem.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QRegularExpression>
#include <algorithm>

using db::Decimal;

namespace {

const QStringList kUnidadesSimples = {"UN", "UNID", "PC", "PECA", "UND"};
const QStringList kUnidadesEmbalagem = {"CX",  "CJ", "FD",  "PAC", "PCT", "PT",  "DP",    "CT",   "FDO",   "SC",
                                        "ENG", "KIT", "BD", "CXA", "RESMA", "SACO", "DZ", "DUZIA", "DUZIAS"};
const QStringList kUnidadesMedida = {"KG", "KGS", "G", "GR", "GRS", "L", "LT", "LTS", "ML", "MT", "M", "M2", "M3"};
// Entries must be upper case without blanks around them, since `contem` compares them with a
// normalized word. This list is not sorted, so it is searched linearly.
const QStringList kTransporteInterno = {
    "CX",   "CAIXA",  "CXA",      "CJ",        "CONJ",  "CONJUNTO", "FD",     "FDO",      "FARDO",   "PCT",
    "PACOTE", "PAC",  "PACK",     "PT",        "SH",    "SHRINK",   "DP",     "DISPLAY",  "CT",      "CARTELA",
    "SC",   "SACO",   "BD",       "BDJ",       "BANDEJA", "KIT",    "RESMA",  "ENG",      "ENGRADADO", "NPAL",
    "PAL",  "PALET",  "PALETE",   "PALLET",    "PALETIZADO", "MULTPACK", "MULTIPACK", "SIX", "FOUR",   "TWO",
    "TRANSP", "TRANSPARENTE", "EMB", "UN",     "UND",   "UNID",     "UNIDADE", "UNIDADES", "QTD"};
const QStringList kProdutoInterno = {"PET",  "LATA", "LT",       "GARRAFA", "GFA", "VIDRO", "VD",  "POTE",   "GALAO",
                                     "SACHE", "TETRA", "LONGNECK", "NECK",   "BAG", "TUBO",  "FRASCO", "BISNAGA", "SLEEK"};

QStringList gTransporte, gProduto;  // loaded lists, sorted; empty: the built-in one serves

// Brings a list to the form `contem` needs. Sorting comes after normalizing, because a change of
// case or blanks would break the order the binary search depends on.
QStringList preparar(const QStringList &l)
{
    QStringList r;
    for (const QString &s : l) {
        const QString t = NormalizarTermo(s);
        if (!t.isEmpty())
            r << t;
    }
    r.sort();
    r.removeDuplicates();
    return r;
}

// A loaded list replaces the built-in one instead of extending it: a word found only in the
// built-in list stops counting once any term is loaded.
bool contem(const QStringList &carregada, const QStringList &interna, const QString &palavra)
{
    const QString p = NormalizarTermo(palavra);
    if (p.isEmpty())
        return false;
    if (!carregada.isEmpty())
        return std::binary_search(carregada.begin(), carregada.end(), p);
    return interna.contains(p);
}

QRegularExpression re(const char *padrao, bool semCaixa = true)
{
    return QRegularExpression(QString::fromUtf8(padrao),
                              semCaixa ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
}

// At most one of `vazia`, `tamanho`, `produto` and `candidato` is set; none set means an ordinary
// word. `temEmbalagem` and `temNumero` only ever accompany `candidato`.
struct TClassePalavra {
    bool vazia = false, tamanho = false, produto = false, candidato = false, temEmbalagem = false, temNumero = false;
    bool marcadorCompleto() const { return candidato && temEmbalagem && temNumero; }
};

// Judges one word by its parts between separators. "CX/12UN" splits into CX (package) and 12UN
// (number), so it is a complete marker. "12CX" is one too, through its digits followed by a
// transport word, while "CX12" matches no rule and stays an ordinary word.
TClassePalavra ClassificarPalavra(const QString &palavra)
{
    static const QRegularExpression rTamanho = re("^\\d+(?:[.,]\\d+)?\\s*(?:G|GR|GRS|KG|KGS|MG|ML|L|LT|LTS|CM|MM|MT)$");
    static const QRegularExpression rNumero =
        re("^(?:C\\s*\\d{0,4}|0*\\d{1,4}|0*\\d{1,4}\\s*X\\s*0*\\d{1,4}|0*\\d{1,4}\\s*(?:UN|UND|UNID)|0*\\d{1,4}(?:[.,]\\d{1,3})?)$");
    static const QRegularExpression rDigitosLetras = re("^0*\\d{1,4}[A-Z]+$");
    static const QRegularExpression rDigitos = re("^0*\\d{1,4}");
    static const QRegularExpression rSeparadores(QStringLiteral("[/\\-.,]+"));
    static const QRegularExpression rDigito(QStringLiteral("\\d"));
    TClassePalavra c;
    QString w = NormalizarTermo(palavra);
    auto separador = [](QChar ch) { return ch == u',' || ch == u'-' || ch == u'.' || ch == u'/'; };
    while (!w.isEmpty() && separador(w.front()))
        w.remove(0, 1);
    while (!w.isEmpty() && separador(w.back()))
        w.chop(1);
    if (w.isEmpty()) {
        c.vazia = true;
        return c;
    }
    // Sizes are tested before the split, which would otherwise break "1,5L" into "1" and "5L".
    if (rTamanho.match(w).hasMatch()) {
        c.tamanho = true;
        return c;
    }
    if (EhTermoDeProduto(w)) {
        c.produto = true;
        return c;
    }
    c.candidato = true;
    for (const QString &parte : w.split(rSeparadores, Qt::SkipEmptyParts)) {
        if (EhTermoDeTransporte(parte)) {
            c.temEmbalagem = true;
        } else if (rNumero.match(parte).hasMatch()) {
            // A lone "C", as in "C/12", matches the number pattern with no digits, so a digit is
            // checked before the word counts as having a number.
            if (parte.contains(rDigito))
                c.temNumero = true;
        } else if (rDigitosLetras.match(parte).hasMatch() && EhTermoDeTransporte(QString(parte).remove(rDigitos))) {
            c.temEmbalagem = true;
            c.temNumero = true;
        } else {
            // One unknown part disqualifies the whole word: "CX/AZUL" is not a candidate even
            // though CX is a package.
            c.candidato = false;
            c.temEmbalagem = c.temNumero = false;
            break;
        }
    }
    return c;
}

} // namespace

QString NormalizarTermo(const QString &texto) { return texto.trimmed().toUpper(); }

// Stops at the first character outside A-Z, accented letters included: "CX12" gives "CX", "12CX"
// gives an empty text.
QString LetrasIniciais(const QString &texto)
{
    QString r;
    for (QChar ch : texto) {
        const char16_t u = ch.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            r += ch;
        else
            break;
    }
    return r.toUpper();
}

void DefinirVocabularioEmbalagem(const QStringList &transporte, const QStringList &produto)
{
    gTransporte = preparar(transporte);
    gProduto = preparar(produto);
}

// Replaces both vocabularies from the database. A TIPO other than 'P', blank included, counts as
// transport. A failed read is only logged and puts the built-in lists back, discarding terms
// loaded earlier.
void CarregarVocabularioEmbalagem(db::Connection &c)
{
    QStringList transporte, produto;
    try {
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("SELECT TERMO, TIPO FROM EMBALAGEM_TERMO WHERE ATIVO = 'S'"));
        while (q.next()) {
            const QString termo = q.field(0).asString();
            if (q.field(1).asString().trimmed().toUpper() == QLatin1String("P"))
                produto << termo;
            else
                transporte << termo;
        }
        q.close();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Compras"), QStringLiteral("Vocabulario de embalagem: usando a lista interna"),
                    QString::fromUtf8(e.what()));
        DefinirVocabularioEmbalagem({}, {});
        return;
    }
    // Without a usable transport term the loaded product terms are dropped as well. The reverse
    // does not hold: loaded transport terms can work with the built-in product list.
    if (preparar(transporte).isEmpty())
        DefinirVocabularioEmbalagem({}, {});
    else
        DefinirVocabularioEmbalagem(transporte, produto);
}

bool EhTermoDeTransporte(const QString &palavra) { return contem(gTransporte, kTransporteInterno, palavra); }
bool EhTermoDeProduto(const QString &palavra) { return contem(gProduto, kProdutoInterno, palavra); }

bool EhUnidadeEmbalagem(const QString &unidade)
{
    const QString l = LetrasIniciais(NormalizarTermo(unidade));
    if (l.isEmpty() || kUnidadesSimples.contains(l))
        return false;
    return kUnidadesEmbalagem.contains(l);
}

bool EhUnidadeDeMedida(const QString &unidade)
{
    const QString l = LetrasIniciais(NormalizarTermo(unidade));
    return !l.isEmpty() && kUnidadesMedida.contains(l);
}

// Reads the digits that end a unit: "CX12" gives 12, but "CX12UN" gives 0 because letters follow.
// Dozens are decided first, so "DZ24" is still 12. 0 means no factor found; 1 and anything above
// 500 are refused as well.
int FatorPelaUnidade(const QString &unidade)
{
    const QString u = NormalizarTermo(unidade);
    const QString l = LetrasIniciais(u);
    if (l == QLatin1String("DZ") || l == QLatin1String("DUZIA") || l == QLatin1String("DUZIAS"))
        return 12;
    int i = 0;
    while (i < u.size() && !u[i].isDigit())
        ++i;
    if (i >= u.size())
        return 0;
    const QString digitos = u.mid(i);
    for (QChar ch : digitos)
        if (!ch.isDigit())
            return 0;
    bool ok = false;
    // More than six digits are refused before conversion; `ok` then stays false and the result is
    // 0.
    const int n = digitos.size() > 6 ? 0 : digitos.toInt(&ok);
    return ok && n >= 2 && n <= 500 ? n : 0;
}

// The order of the patterns is their priority: an earlier pattern wins even when a later one
// matches further left in the text. They are case-sensitive, so they rely on the text being
// upper-cased first.
int FatorPelaDescricao(const QString &descricao)
{
    static const QList<QRegularExpression> padroes = {
        re("[/\\-]\\s*0*(\\d{1,3})\\s*[/\\-]\\s*UN\\b", false),
        re("\\bC\\s*/\\s*(\\d{1,3})\\b", false),
        re("\\b(?:CX|PCT|FD|PC|PT|CJ)\\s*[-/]?\\s*(\\d{1,3})\\b", false),
        re("\\b(\\d{1,3})\\s*X\\s*\\d+\\s*(?:G|GR|KG|ML|L|LT|UN)?\\b", false),
        re("\\bL(\\d{1,2})P\\d{1,2}\\b", false),
        re("\\b(\\d{1,3})\\s*UN\\b", false),
    };
    const QString d = NormalizarTermo(descricao);
    if (d.isEmpty())
        return 0;
    for (const QRegularExpression &p : padroes) {
        auto it = p.globalMatch(d);
        // A hit outside 2 to 500 does not end the search: in "1X6 12X350ML" the 1 is passed over
        // and 12 is returned.
        while (it.hasNext()) {
            const int n = it.next().captured(1).toInt();
            if (n >= 2 && n <= 500)
                return n;
        }
    }
    return 0;
}

// Returns the default result when the note's unit is not a package or no source gives a factor.
// Only the ratio of the note's own quantities sets `Exato`.
TFatorEmbalagem DeduzirFatorEmbalagem(const QString &unidadeNota, const QString &unidadeTributavel,
                                      const QString &descricao, const Decimal &qtdComercial, const Decimal &qtdTributavel)
{
    TFatorEmbalagem r;
    if (!EhUnidadeEmbalagem(unidadeNota))
        return r;
    const QString un = NormalizarTermo(unidadeNota), ut = NormalizarTermo(unidadeTributavel);
    if (!ut.isEmpty() && ut != un && qtdComercial > Decimal() && qtdTributavel > Decimal()) {
        const Decimal razao = qtdTributavel.divided(qtdComercial, 6);
        const Decimal inteiro = razao.rounded(0);
        // The ratio must be practically whole. 10 CX against 120 UN gives 12 and is accepted; 3 CX
        // against 100 UN gives 33.333333, too far from 33, and the search moves on to the unit
        // text.
        if (razao >= Decimal(2, 0) && razao <= Decimal(500, 0) && (razao - inteiro).abs() <= Decimal(1, 3)) {
            r.Fator = int(inteiro.mantissa());
            r.Fonte = TFonteFator::ffXmlTributavel;
            r.Exato = true;
            r.Explicacao = QStringLiteral("%1 com %2 %3 (informado na nota)").arg(unidadeNota).arg(r.Fator).arg(unidadeTributavel);
            return r;
        }
    }
    if (const int f = FatorPelaUnidade(unidadeNota); f >= 1) {
        r.Fator = f;
        r.Fonte = TFonteFator::ffUnidade;
        r.Explicacao = QStringLiteral("%1 = %2 unidades (pela unidade)").arg(un).arg(f);
        return r;
    }
    if (const int f = FatorPelaDescricao(descricao); f > 0) {
        r.Fator = f;
        r.Fonte = TFonteFator::ffDescricao;
        r.Explicacao = QStringLiteral("%1 unidades (pela descricao)").arg(f);
    }
    return r;
}

// With a median of 2.00, a unit value of 6.00 or more qualifies. A zero median or value proves
// nothing and gives false.
bool TLinhaEntrada::CaraDemaisParaSerUnidade() const
{
    return MedianaDaNota > Decimal() && ValorUnitario > Decimal() && ValorUnitario >= MedianaDaNota * Decimal(3, 0);
}

// With several packages entered, the price has to confirm it: 5 CX converted to a sale quantity of
// 1 count as packages only if the unit value is at least three times the median.
bool TLinhaEntrada::EntraComoEmbalagem() const
{
    return EhUnidadeEmbalagem(UnidadeEntrada) && QtdVenda <= Decimal(1, 0) &&
           (QtdEntrada <= Decimal(1, 0) || CaraDemaisParaSerUnidade());
}

bool TLinhaEntrada::VendeSoltoNaoAEmbalagem() const { return !EhUnidadeEmbalagem(UnidadeVenda); }

// True when each local word lies inside a supplier word of its own, in the same order. "REFRIG
// COLA 2L" fits "REFRIGERANTE COLA PET 2L"; "COLA REFRIG" does not, as the search never goes back.
bool TLinhaEntrada::TemNomeCruDoFornecedor() const
{
    if (DescricaoLocal.trimmed().isEmpty() || DescricaoFornecedor.trimmed().isEmpty())
        return false;
    const QStringList local = DescricaoLocal.trimmed().toUpper().split(u' ', Qt::SkipEmptyParts);
    const QStringList forn = DescricaoFornecedor.trimmed().toUpper().split(u' ', Qt::SkipEmptyParts);
    int j = 0;
    for (const QString &w : local) {
        while (j < forn.size() && !forn[j].contains(w))
            ++j;
        if (j >= forn.size())
            return false;
        ++j;
    }
    return true;
}

// Joining collapses repeated spaces, so the result can differ even when no word was removed. If
// every word is a marker, the text comes back as it was.
QString RemoverMarcadoresEmbalagem(const QString &texto)
{
    QStringList ficam;
    for (const QString &w : texto.split(u' ', Qt::SkipEmptyParts))
        if (!ClassificarPalavra(w).marcadorCompleto())
            ficam << w;
    return ficam.isEmpty() ? texto : ficam.join(u' ');
}

// Walks back from the end and cuts at the earliest package word of the tail. In "SABAO PO CX C/
// 12" it passes 12 and C/, marks CX and stops at PO, leaving "SABAO PO " with its blank. Trailing
// numbers without a package word are kept.
QString CortarCaudaEmbalagem(const QString &texto)
{
    // Word starts, to cut the text just before one.
    QList<QPair<int, QString>> palavras;
    static const QRegularExpression rPalavra(QStringLiteral("\\S+"));
    auto it = rPalavra.globalMatch(texto);
    while (it.hasNext()) {
        const auto m = it.next();
        palavras.append({int(m.capturedStart()), m.captured()});
    }
    int corte = -1;
    for (int i = int(palavras.size()) - 1; i >= 0; --i) {
        const TClassePalavra c = ClassificarPalavra(palavras[i].second);
        if (c.vazia)
            continue;
        if (c.tamanho || c.produto || !c.candidato)
            break;
        if (c.temEmbalagem)
            corte = palavras[i].first;
    }
    return corte < 0 ? texto : texto.left(corte);
}

QString LimparDescricaoEmbalagem(const QString &descricao, const QString &unidade)
{
    const QString original = descricao.trimmed();
    if (original.isEmpty())
        return descricao;
    static const QRegularExpression rMedida =
        re("\\s*\\b(?:CX|CJ|FD|FDO|DP|PCT|PT|PAC|CT|SC|BD|KIT|CXA|SACO)\\s*[-/]?\\s*0*\\d{1,3}(?:[.,]\\d{1,3})?\\s*(?:KGS|KG|GRS|GR|G|LTS|LT|L|ML)\\b");
    // The order matters. The first rule keeps the size, turning "12X350 ML" into "350 ML", where
    // the plain product rule would leave only "ML". Three factors go before two, or "2 X 6 X 12"
    // would leave "X 12".
    static const QList<QPair<QRegularExpression, QString>> trocas = {
        {re("\\s*(?<!\\d)\\d{1,3}(?:[.,]\\d{1,3})?(?:\\s*X\\s*\\d{1,3}(?:[.,]\\d{1,3})?)*\\s*X\\s*(\\d+(?:[.,]\\d{1,3})?\\s*(?:KGS|KG|GRS|GR|G|LTS|LT|L|ML|MT|CM|MM))\\b"),
         QStringLiteral(" \\1")},
        {re("\\s*(?<!\\d)\\d{1,3}(?:\\s*X\\s*\\d+){2,}\\b(?![.,]\\d)"), QString()},
        {re("\\s*(?<!\\d)\\d{1,3}\\s*X\\s*\\d+\\b(?![.,]\\d)"), QString()},
        {re("\\s*(?<!\\d)\\d{1,3}\\s*UN\\b"), QString()},
        {re("\\s*\\bC\\s*/\\s*\\d{1,3}\\b"), QString()},
        {re("\\s*\\bL(?:V|EVE)?\\s*\\d{1,3}\\s*P(?:G|AGUE)?\\s*\\d{1,3}\\b"), QString()},
    };
    const bool medida = EhUnidadeDeMedida(unidade);
    QString r = original;
    // "BISCOITO CX L3P2" needs a second pass: L3P2 shields CX from the tail cut until the patterns
    // remove it.
    for (int passo = 0; passo < 3; ++passo) {
        const QString antes = r;
        r = RemoverMarcadoresEmbalagem(r);
        r = CortarCaudaEmbalagem(r);
        // Only for goods sold by measure is a package with its weight dropped: "QUEIJO CX 10KG"
        // becomes "QUEIJO" for KG and stays whole for UN.
        if (medida)
            r.remove(rMedida);
        for (const auto &[padrao, troca] : trocas)
            r.replace(padrao, troca);
        if (r == antes)
            break;
    }
    // Leftover factors and edge separators are tidied only after a change, so a description that
    // needed no cleaning keeps its own punctuation.
    if (r != original) {
        static const QRegularExpression rX = re("\\s+X\\s+\\d+\\b"), rFim = re("\\s*[-,/]\\s*$"), rInicio = re("^\\s*[-,/]\\s*"),
                                        rBrancos = re("\\s{2,}");
        r.remove(rX);
        r.remove(rFim);
        r.remove(rInicio);
        r.replace(rBrancos, QStringLiteral(" "));
    }
    r = r.trimmed();
    // Too short a remainder no longer identifies the product: "CHA 12X20" would shrink to "CHA",
    // so the trimmed original is returned.
    return r.size() < 6 ? original : r;
}
