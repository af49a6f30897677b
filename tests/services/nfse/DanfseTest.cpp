// The DANFSE of a reply in the <tomador>/<lista> layout: formatting routines, the page and the
// receipt printer's text.
#include "services/nfse/DanfseNFSe.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Lets GoogleTest show a QString as readable text when a comparison fails. It stays outside the
// anonymous namespace because the lookup goes by the argument's type, and QString lives in the
// global one.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using nfse::TEmpresaDanfse;
using nfse::TNotaDanfse;

// 50 digits, an even count, so the barcode can carry the key as 25 pairs. The tests below derive
// their widths and symbol counts from this length.
const QString kChave = QStringLiteral("42053072112223330001810000000000012261212345678901");

// Builds one item of the reply. The same amount fills both the unit price and the taxable value,
// which agree because the quantity is 1. The NBS argument is the whole element, not just its code,
// and the description goes in unescaped, so a caller must pass text that is already valid XML.
QString item(const QString &desc, const QString &trib, const QString &nbs = QStringLiteral("<codigo_nbs>120012200</codigo_nbs>"))
{
    return QStringLiteral("<lista><codigo_item_lista_servico>1401</codigo_item_lista_servico>%3<codigo_local_prestacao_servico>8105</codigo_local_prestacao_servico>"
                          "<aliquota_item_lista_servico>2,00</aliquota_item_lista_servico><situacao_tributaria>0</situacao_tributaria>"
                          "<unidade_quantidade>1</unidade_quantidade><unidade_valor_unitario>%2</unidade_valor_unitario>"
                          "<valor_tributavel>%2</valor_tributavel><valor_desconto_incondicional>0</valor_desconto_incondicional>"
                          "<valor_deducao>0</valor_deducao><valor_issrf>0</valor_issrf><descritivo>%1</descritivo></lista>")
        .arg(desc, trib, nbs);
}

// Wraps the items in a full reply. The total is fixed at 1.234,56 whatever the items add up to, so
// a test with other amounts has to replace that text when the base matters. The customer's name
// and the link carry XML escapes on purpose, to show how many times they are decoded. The
// placeholders follow the layout of the reply, not the order of the parameters: the items come
// last, as %4.
QString resposta(const QString &listas, const QString &extra = {}, const QString &fone = QStringLiteral("<ddd_fone_comercial>48</ddd_fone_comercial><fone_comercial>999998888</fone_comercial>"))
{
    return QStringLiteral("<retorno><numero_nfse>77</numero_nfse><serie_nfse>1</serie_nfse><data_nfse>19/12/2026</data_nfse><hora_nfse>10:15:30</hora_nfse>"
                          "<cod_verificador_autenticidade>ABCD1234EFGH</cod_verificador_autenticidade>"
                          "<chave_acesso_nfse_nacional>%1</chave_acesso_nfse_nacional><link_nfse>https://nota.exemplo.gov.br/v?a=1&amp;b=2</link_nfse>"
                          "<valor_total>1.234,56</valor_total><valor_desconto>0</valor_desconto>%2"
                          "<tomador><nome_razao_social>MARIA &lt;DA&gt; SILVA</nome_razao_social><cpfcnpj>52998224725</cpfcnpj>%3<email></email></tomador>"
                          "%4</retorno>")
        .arg(kChave, extra, fone, listas);
}

// The name holds quotes and an ampersand to exercise HTML escaping, and the state is in lower case
// to show that finding its full name does not depend on case.
TEmpresaDanfse empresa()
{
    TEmpresaDanfse e;
    e.razao = QStringLiteral("OFICINA \"BOA\" & CIA");
    e.cnpj = QStringLiteral("11222333000181");
    e.cidade = QStringLiteral("Florianopolis");
    e.uf = QStringLiteral("sc");
    e.im = QStringLiteral("123");
    return e;
}

TEST(DanfseFormatos, Rotinas)
{
    EXPECT_EQ(nfse::FormatarCpfCnpj(QStringLiteral("11222333000181")), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(nfse::FormatarCpfCnpj(QStringLiteral("529.982.247-25")), QStringLiteral("529.982.247-25"));
    // A number with neither 11 nor 14 digits comes back as it was given instead of being forced
    // into a mask.
    EXPECT_EQ(nfse::FormatarCpfCnpj(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(nfse::FormatarCpfCnpjTermica(QStringLiteral("52998224725")), QStringLiteral("529.982.247-25"));
    EXPECT_EQ(nfse::FormatarCep(QStringLiteral("88010000")), QStringLiteral("88.010-000"));
    // Eleven digits split the number 5-4 after the area code; the ten digits of the next case
    // split it 4-4.
    EXPECT_EQ(nfse::FormatarFone(QStringLiteral("48999998888")), QStringLiteral("(48) 99999-8888"));
    EXPECT_EQ(nfse::FormatarFone(QStringLiteral("4833334444")), QStringLiteral("(48) 3333-4444"));
    EXPECT_EQ(nfse::NomeDaUF(QStringLiteral("sp")), QStringLiteral("São Paulo"));
    // An unknown state code is returned as it is, and so is an unknown tax situation further down.
    EXPECT_EQ(nfse::NomeDaUF(QStringLiteral("XX")), QStringLiteral("XX"));
    EXPECT_EQ(nfse::AgruparDe4(QStringLiteral("ABCD1234EF")), QStringLiteral("ABCD 1234 EF"));
    // A length that is an exact multiple of four must not leave a trailing space.
    EXPECT_EQ(nfse::AgruparDe4(QStringLiteral("ABCD1234")), QStringLiteral("ABCD 1234"));
    EXPECT_EQ(nfse::SiglaSituacaoTributaria(QStringLiteral("6")), QStringLiteral("ISE"));
    EXPECT_EQ(nfse::SiglaSituacaoTributaria(QStringLiteral("9")), QStringLiteral("9"));
    // Nine digits are grouped 1-4-2-2; an empty code prints as a dash.
    EXPECT_EQ(nfse::FormatarNbs(QStringLiteral("120012200")), QStringLiteral("1.2001.22.00"));
    EXPECT_EQ(nfse::FormatarNbs(QString()), QStringLiteral("-"));
    // The dot separates thousands and the comma decimals, so 1.234,56 becomes 1234.56. Text that
    // is not a number gives a default Decimal instead of failing.
    EXPECT_EQ(nfse::NumeroDoXml(QStringLiteral("1.234,56")), db::Decimal::fromString(QStringLiteral("1234.56")));
    EXPECT_EQ(nfse::NumeroDoXml(QStringLiteral("abc")), db::Decimal());
    // The second argument is a fallback used only when the item has no NBS element at all. An
    // element that is present but empty means no code, so the fallback is ignored here.
    EXPECT_EQ(nfse::NbsDoItem(QStringLiteral("<lista><codigo_nbs/></lista>"), QStringLiteral("120012200")), QString());
    // With the element absent, the fallback is used and reduced to its digits.
    EXPECT_EQ(nfse::NbsDoItem(QStringLiteral("<lista></lista>"), QStringLiteral("1.2001.22-00")), QStringLiteral("120012200"));
    // A code made only of zeros also counts as none, and again the fallback does not replace it.
    EXPECT_EQ(nfse::NbsDoItem(QStringLiteral("<lista><codigo_nbs>000000000</codigo_nbs></lista>"), QStringLiteral("1")), QString());
    EXPECT_EQ(nfse::EscaparHtml(QStringLiteral("<a href=\"x\">&</a>")), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"));
    // Entities are decoded in a single pass: &amp;amp; becomes &amp; and stops there. Decimal 233
    // and hexadecimal E9 both give é, an unknown entity stays as written, and the outer spaces are
    // trimmed.
    EXPECT_EQ(nfse::ValorElemento(QStringLiteral("<a> x &amp;amp; &#233;&#xE9; &lt;b&gt; &quot;&apos; &naoexiste; </a>"), QStringLiteral("a")),
              QString::fromUtf8("x &amp; éé <b> \"' &naoexiste;"));
}

// The bars of an SVG read back as modules, and those as Code 128 symbols.
std::vector<int> simbolos(const QString &svg)
{
    // The position in the table is the symbol's value. Each pattern lists the widths of
    // alternating bars and spaces: six adding up to 11 modules, except the last, the stop, with
    // seven adding up to 13.
    static const char *const T[] = {
        "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312", "231212", "112232",
        "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122",
        "321221", "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311",
        "211313", "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",
        "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422",
        "121124", "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111",
        "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141", "214121",
        "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141", "114131", "311141", "411131", "211412",
        "211214", "211232", "2331112"};
    // The width of the viewBox is the number of modules, so the positions of the bars can be used
    // directly as indexes.
    const int largura = QRegularExpression(QStringLiteral("viewBox=\"0 0 (\\d+) 100\"")).match(svg).captured(1).toInt();
    std::vector<bool> m(size_t(largura), false);
    auto it = QRegularExpression(QStringLiteral("<rect x=\"(\\d+)\" y=\"0\" width=\"(\\d+)\"")).globalMatch(svg);
    while (it.hasNext()) {
        const auto k = it.next();
        // Only bars are drawn, so whatever stays false is a space or the quiet zone.
        for (int i = 0; i < k.captured(2).toInt(); ++i)
            m[size_t(k.captured(1).toInt() + i)] = true;
    }
    // Runs of equal modules from the first bar.
    std::vector<int> runs;
    // Ten modules of quiet zone are skipped at each end. In a drawing 330 wide the runs cover
    // modules 10 to 319, and the first run is a bar, as the patterns in the table require.
    size_t i = 10;
    while (i < m.size() - 10) {
        size_t j = i;
        while (j < m.size() && m[j] == m[i])
            ++j;
        runs.push_back(int(j - i));
        i = j;
    }
    std::vector<int> r;
    for (size_t k = 0; k + 6 <= runs.size();) {
        // Six runs make a symbol, but the stop has seven, so exactly seven runs left means the
        // stop. With 28 symbols there are 27 x 6 + 7 = 169 runs, and the stop begins at run 162.
        const bool parada = runs.size() - k == 7;
        QString w;
        for (size_t q = 0; q < (parada ? 7u : 6u); ++q)
            w += QString::number(runs[k + q]);
        // An unmatched pattern is kept as -1, so the symbol count stays right and the failure
        // shows up in the comparison of values.
        int v = -1;
        for (int s = 0; s < 107; ++s)
            if (w == QLatin1String(T[s]))
                v = s;
        r.push_back(v);
        k += parada ? 7 : 6;
    }
    return r;
}

// Decodes the drawing again instead of comparing it with a stored SVG, so the start, data, check
// digit and stop are each verified by value.
TEST(DanfseFormatos, CodigoDeBarrasDaChave)
{
    const QString svg = nfse::CodigoBarras128Svg(kChave, 560, 38);
    // 27 symbols of 11 modules plus a stop of 13 make 310, and two quiet zones of 10 bring it to
    // 330. The requested size of 560 by 38 does not change the module count.
    EXPECT_TRUE(svg.contains(QStringLiteral("viewBox=\"0 0 330 100\""))) << svg.left(200).toStdString();
    const std::vector<int> s = simbolos(svg);
    // Start, 25 pairs of digits, check digit and stop.
    ASSERT_EQ(s.size(), 28u);
    EXPECT_EQ(s.front(), 105);
    EXPECT_EQ(s.back(), 106);
    QString lido;
    // The checksum begins with the start symbol's own value, and each data symbol is then weighted
    // by its position. The first pairs, 42 and 05, take it to 105 + 1 x 42 + 2 x 5 = 157.
    int soma = 105;
    // The bound leaves out the last two symbols, the check digit and the stop, so i runs from 1 to
    // 25.
    for (size_t i = 1; i + 2 < s.size(); ++i) {
        // Padding to two digits keeps the zero of a pair such as 05; without it the key read back
        // would be shorter.
        lido += QStringLiteral("%1").arg(s[i], 2, 10, QLatin1Char('0'));
        soma += int(i) * s[i];
    }
    EXPECT_EQ(lido, kChave);
    EXPECT_EQ(s[s.size() - 2], soma % 103);
    // Letters inside the key: subset B carries it as printed.
    QString letras = kChave;
    // Fourteen characters replace fourteen, so the key keeps its 50 characters and only the
    // letters are new.
    letras.replace(9, 14, QStringLiteral("12ABC34501DE35"));
    const std::vector<int> b = simbolos(nfse::CodigoBarras128Svg(letras, 560, 38));
    ASSERT_FALSE(b.empty());
    // Subset C holds only pairs of digits. Either starting in B (104) or switching to it from C
    // (100) is accepted, so the test does not fix where the change happens.
    EXPECT_TRUE(std::find(b.begin(), b.end(), 104) != b.end() || std::find(b.begin(), b.end(), 100) != b.end());
    EXPECT_TRUE(nfse::CodigoBarras128Svg(QString(), 560, 38).isEmpty());
    EXPECT_TRUE(nfse::QrCodeSvg(QString(), 96).isEmpty());
    EXPECT_TRUE(nfse::QrCodeSvg(QStringLiteral("https://x.gov.br"), 96).startsWith(QStringLiteral("<svg")));
}

TEST(DanfsePagina, ItensTotaisEscapesEFaixa)
{
    TNotaDanfse n;
    n.codigo = 5;
    n.situacao = QStringLiteral("2");
    // The two items add up to the reply's fixed total: 1.000,00 + 234,56 = 1.234,56.
    n.xml = resposta(item(QStringLiteral("TROCA DE TELA"), QStringLiteral("1.000,00")) + item(QStringLiteral("LIMPEZA"), QStringLiteral("234,56")),
                     QStringLiteral("<pTotTribSN>6,5</pTotTribSN>"));
    // Differs from the link inside the reply, so the check on the anchor shows which of the two
    // the page uses: this one.
    n.link = QStringLiteral("https://nota.exemplo.gov.br/v?a=1");
    n.motivo = QStringLiteral("obs \"x\"");
    const auto p = nfse::MontarDanfseHtml(n, empresa());
    const QString &h = p.html;
    EXPECT_EQ(p.itens, 2);
    EXPECT_EQ(p.nbsImpresso, QStringLiteral("1.2001.22.00"));
    EXPECT_TRUE(h.contains(QStringLiteral("<style id=\"pg\">@page{size:A4;margin:10mm}</style>")));
    // Names and ids that the page's script and its buttons rely on; renaming one in the generator
    // fails here.
    for (const char *contrato : {"function modo(", "function dialogo(", "function imprimir(", "function enviarZap(", "'termica80'", "'whatsapp'",
                                 "id=\"bzap\"", "class=\"only80\""})
        EXPECT_TRUE(h.contains(QString::fromLatin1(contrato))) << contrato;
    // The program's browser answers the page through window.varejo: the thermal print and the
    // message reach the viewer only through it.
    EXPECT_TRUE(h.contains(QStringLiteral("window.varejo.postMessage(m)")));
    EXPECT_TRUE(h.contains(QStringLiteral("function naVista(){return !!window.varejo;}")));
    // The service code cell appears once for each item, while the description below joins both
    // items in one line.
    EXPECT_EQ(h.count(QStringLiteral("<td class=\"sv\">1401</td>")), 2);
    EXPECT_TRUE(h.contains(QStringLiteral("<b>Descri&ccedil;&atilde;o:</b> TROCA DE TELA; LIMPEZA")));
    EXPECT_TRUE(h.contains(QStringLiteral("<label>Base de Cálculo</label><span>1.234,56</span>")));
    // 6,5% of 1.234,56 is 80,2464, printed as 80,25.
    EXPECT_TRUE(h.contains(QStringLiteral("<label>Trib. aprox. (6,5% Simples)</label><span>80,25</span>")));
    EXPECT_TRUE(h.contains(QStringLiteral("OFICINA &quot;BOA&quot; &amp; CIA")));
    // The reply's own escapes are read once: the page escapes the name once, not twice.
    EXPECT_TRUE(h.contains(QStringLiteral("MARIA &lt;DA&gt; SILVA")));
    // A name left undecoded from the XML would have its ampersand escaped again and appear as
    // &amp;lt;.
    EXPECT_FALSE(h.contains(QStringLiteral("&amp;lt;")));
    EXPECT_TRUE(h.contains(QStringLiteral("obs &quot;x&quot;")));
    EXPECT_TRUE(h.contains(QStringLiteral("<span>48 999998888</span>")));
    EXPECT_TRUE(h.contains(QStringLiteral("viewBox=\"0 0 330 100\"")));
    EXPECT_TRUE(h.contains(QStringLiteral("<a href=\"https://nota.exemplo.gov.br/v?a=1\">Autenticidade</a>")));
    EXPECT_FALSE(h.contains(QStringLiteral("NOTA FISCAL CANCELADA")));
    EXPECT_TRUE(h.contains(QStringLiteral("ESTADO DE SANTA CATARINA")));

    // Percent and monetary forms of the approximate taxes, and none.
    n.xml = resposta(item(QStringLiteral("A"), QStringLiteral("200,00")), QStringLiteral("<pTotTribFed>4,00</pTotTribFed><pTotTribMun>2,50</pTotTribMun>"));
    // The percentages apply to the reply's total, so it has to match the item: 4,00 + 2,50 =
    // 6,50%, and 6,50% of 200,00 is 13,00.
    n.xml.replace(QStringLiteral("1.234,56"), QStringLiteral("200,00"));
    EXPECT_TRUE(nfse::MontarDanfseHtml(n, empresa()).html.contains(QStringLiteral("<label>Trib. aprox. (6,50%)</label><span>13,00</span>")));
    // An amount in money is printed as it comes, so the total can stay at 1.234,56 here.
    n.xml = resposta(item(QStringLiteral("A"), QStringLiteral("200,00")), QStringLiteral("<vTotTribFed>10,00</vTotTribFed>"));
    EXPECT_TRUE(nfse::MontarDanfseHtml(n, empresa()).html.contains(QStringLiteral("<label>Trib. aprox. (Lei 12.741)</label><span>10,00</span>")));
    n.xml = resposta(item(QStringLiteral("A"), QStringLiteral("200,00")));
    // With no tax field in the reply, the label itself is left out instead of showing zero.
    EXPECT_FALSE(nfse::MontarDanfseHtml(n, empresa()).html.contains(QStringLiteral("Trib. aprox.")));

    // Cancelled, a phone of zeros, a key of 49 characters, a link that is not a web address.
    n.situacao = QStringLiteral("3");
    n.link = QStringLiteral("file:///etc/passwd");
    n.xml = resposta(item(QStringLiteral("A"), QStringLiteral("10,00")), {}, QStringLiteral("<ddd_fone_comercial>00</ddd_fone_comercial><fone_comercial>000</fone_comercial>"));
    // One character short of 50, the key gets no barcode but is still printed as text.
    n.xml.replace(kChave, kChave.left(49));
    const QString c = nfse::MontarDanfseHtml(n, empresa()).html;
    EXPECT_TRUE(c.contains(QStringLiteral("<div class=\"tarja\">*** NOTA FISCAL CANCELADA ***</div>")));
    EXPECT_TRUE(c.contains(QStringLiteral(">Cancelada</span>")));
    EXPECT_TRUE(c.contains(QStringLiteral("<label>Telefone</label><span>Não informado</span>")));
    EXPECT_FALSE(c.contains(QStringLiteral("viewBox=\"0 0 330 100\"")));
    EXPECT_TRUE(c.contains(kChave.left(49)));
    // A link that is not a web address gives neither an anchor nor a QR code. The reply still
    // holds its own https link, so the missing QR code also shows that the page does not turn to
    // that one instead.
    EXPECT_FALSE(c.contains(QStringLiteral("href=\"file:")));
    EXPECT_FALSE(c.contains(QStringLiteral("class=\"tqr\"")));
}

// Several lines are checked by index, because the printer gets them in sequence: a line added or
// dropped near the top shifts all the checks after it.
TEST(DanfseTermica, LinhasEmOrdem)
{
    TNotaDanfse n;
    n.situacao = QStringLiteral("3");
    // The motive contains what looks like a printer tag, to show that free text cannot issue a
    // command such as the paper cut.
    n.motivo = QStringLiteral("CANCELADA: erro <corte> no valor");
    n.numeroNfse = QStringLiteral("77");
    n.serieRps = QStringLiteral("1");
    n.valorServicos = db::Decimal::fromString(QStringLiteral("1234.56"));
    n.valorIss = db::Decimal::fromString(QStringLiteral("24.69"));
    n.xml = resposta(item(QStringLiteral("TROCA"), QStringLiteral("1.234,56")));
    const QString t = nfse::TextoDanfse80mm(n, empresa());
    const QStringList l = t.split(u'\n');
    EXPECT_EQ(l.first(), QStringLiteral("</ce>"));
    EXPECT_EQ(l.last(), QStringLiteral("</corte>"));
    // Quotes and the ampersand stay as typed, since this text goes to a printer and not to HTML.
    EXPECT_EQ(l.at(1), QStringLiteral("<n>OFICINA \"BOA\" & CIA</n>"));
    EXPECT_EQ(l.at(2), QStringLiteral("CNPJ: 11.222.333/0001-81  IM: 123"));
    EXPECT_EQ(l.at(6), QStringLiteral("<n>NFS-e n. 77  Serie 1</n>"));
    // The reply's time is 10:15:30; the seconds are dropped.
    EXPECT_EQ(l.at(7), QStringLiteral("Emissao: 19/12/2026 10:15"));
    EXPECT_EQ(l.at(8), QStringLiteral("<n>*** NOTA FISCAL CANCELADA ***</n>"));
    // Only the opening bracket is replaced, which is enough to stop the word from being read as a
    // tag; the closing one stays.
    EXPECT_EQ(l.at(9), QStringLiteral("<c>CANCELADA: erro <lt>corte> no valor</c>"));
    // The name as the XML means it, in the printer's own escape.
    EXPECT_TRUE(l.contains(QStringLiteral("TOMADOR: MARIA <lt>DA> SILVA")));
    EXPECT_TRUE(l.contains(QStringLiteral("<c>  Item 1401  Cod. NBS 1.2001.22.00</c>")));
    EXPECT_TRUE(l.contains(QStringLiteral("<n>TOTAL DOS SERVICOS: R$ 1.234,56</n>")));
    // No link was set on the note, so this one comes from the XML, with &amp; decoded to a plain
    // ampersand.
    EXPECT_TRUE(l.contains(QStringLiteral("<qrcode>https://nota.exemplo.gov.br/v?a=1&b=2</qrcode>")));
    // Without a link: no QR tags.
    n.xml.remove(QRegularExpression(QStringLiteral("<link_nfse>.*</link_nfse>")));
    EXPECT_FALSE(nfse::TextoDanfse80mm(n, empresa()).contains(QStringLiteral("<qrcode")));
}

} // namespace
