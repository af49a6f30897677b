/*
 * Reads label layouts from the database and turns them into a printer configuration, an on-screen
 * preview and a printed test sheet. LerModeloEtiqueta fills a TModeloEtiqueta and the other
 * functions work from that value, without going back to the database. The preview and the test
 * sheet share TextosAmostra and match its five texts to the layout's fields by position, so the
 * order of Campos matters to both. Measures pass through MmInteiro before any scaling.
 */
#include "catalogue/ModeloEtiqueta.h"

namespace etiquetas {

// The bar code entry must stay letter for letter equal to DescricaoCodigoBarra, accents included,
// because EhCodigoBarra recognises the field by this caption.
QStringList DescricoesCampo()
{
    return {QStringLiteral("CÓDIGO"),        QStringLiteral("DESCRIÇÃO"),   QStringLiteral("CÓDIGO DE BARRA"),
            QStringLiteral("REFERÊNCIA"),    QStringLiteral("PREÇO"),       QStringLiteral("PREÇO ATACADO"),
            QStringLiteral("LOCALIZAÇÃO"),   QStringLiteral("UNIDADE"),     QStringLiteral("GRUPO")};
}

TModeloEtiqueta LerModeloEtiqueta(db::Connection &c, int codigo, db::Transaction *tx)
{
    TModeloEtiqueta m;
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT * FROM ETIQUETAS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    // The untouched layout is returned, and its Codigo of 0 is how the caller learns that nothing
    // was found.
    if (!q.next())
        return m;
    m.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    m.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
    m.Largura = q.field(QStringLiteral("LARGURA")).asDecimal();
    m.Altura = q.field(QStringLiteral("ALTURA")).asDecimal();
    m.Esquerda = q.field(QStringLiteral("ESQUERDA")).asDecimal();
    m.Topo = q.field(QStringLiteral("TOPO")).asDecimal();
    m.Espacamento = q.field(QStringLiteral("ESPACAMENTO")).asDecimal();
    m.BarraAltura = q.field(QStringLiteral("BARRA_ALTURA")).asDecimal();
    m.BarraLargura = q.field(QStringLiteral("BARRA_LARGURA")).asDecimal();
    m.BarraFina = q.field(QStringLiteral("BARRA_FINA")).asDecimal();
    m.Colunas = int(q.field(QStringLiteral("COLUNAS")).asInt());
    m.Porta = q.field(QStringLiteral("PORTA")).asString().trimmed();
    // MODELO, DPI and BACKFEED are looked up by name when the printer is configured, so
    // surrounding spaces are removed here.
    m.Modelo = q.field(QStringLiteral("MODELO")).asString().trimmed();
    m.Dpi = q.field(QStringLiteral("DPI")).asString().trimmed();
    m.BackFeed = q.field(QStringLiteral("BACKFEED")).asString().trimmed();
    q.close();
    // The order by code fixes each field's index in Campos, and with it the sample text it
    // receives in the preview.
    q.exec(QStringLiteral("SELECT * FROM ETIQUETA_CAMPOS WHERE FK_ETIQUETAS = :C ORDER BY CODIGO"), {{QStringLiteral("C"), codigo}});
    while (q.next()) {
        TCampoModelo f;
        f.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
        f.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
        f.Campo = q.field(QStringLiteral("CAMPO")).asString().trimmed();
        f.Coluna = int(q.field(QStringLiteral("COLUNA")).asInt());
        f.Linha = int(q.field(QStringLiteral("LINHA")).asInt());
        f.Fontes = int(q.field(QStringLiteral("FONTES")).asInt());
        f.Caracteres = int(q.field(QStringLiteral("CARACTERES")).asInt());
        m.Campos.append(f);
    }
    return m;
}

QList<QPair<int, QString>> ListaModelosEtiqueta(db::Connection &c, db::Transaction *tx)
{
    QList<QPair<int, QString>> r;
    db::Query q(c, tx);
    // The code settles the order of layouts that share a description.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM ETIQUETAS ORDER BY DESCRICAO, CODIGO"));
    while (q.next())
        r.append({int(q.field(QStringLiteral("CODIGO")).asInt()), q.field(QStringLiteral("DESCRICAO")).asString()});
    return r;
}

int MmInteiro(const db::Decimal &v) { return int(v.rounded(0, db::Decimal::Rounding::HalfEven).mantissa()); }

void ConfereColunas(const TModeloEtiqueta &m)
{
    if (m.Colunas < 1 || m.Colunas > 3)
        throw EEtiqueta(QStringLiteral("Informe o número de Colunas!"));
}

TConfigEtiqueta ConfigDaFila(const TModeloEtiqueta &m, TLinguagemEtiqueta atual)
{
    TConfigEtiqueta c;
    c.Linguagem = atual;
    TLinguagemEtiqueta l;
    // The result goes to a separate variable, so an unknown model name leaves the language passed
    // in by the caller.
    if (LinguagemDeNome(m.Modelo, l))
        c.Linguagem = l;
    c.Dpi = TDpiEtiqueta::Dpi203;
    c.LimparMemoria = true;
    c.Temperatura = 15;
    c.Velocidade = -1;
    c.BackFeed = TBackFeed::Nenhum;
    return c;
}

TConfigEtiqueta ConfigDoTeste(const TModeloEtiqueta &m)
{
    // Starts from the queue's values, so a resolution or back feed name that isn't recognised
    // keeps 203 dpi or no back feed.
    TConfigEtiqueta c = ConfigDaFila(m);
    TDpiEtiqueta d;
    if (DpiDeNome(m.Dpi, d))
        c.Dpi = d;
    TBackFeed b;
    if (BackFeedDeNome(m.BackFeed, b))
        c.BackFeed = b;
    return c;
}

int EtiquetasDaPrevia(int colunas)
{
    // Zero still previews one label, although ConfereColunas refuses it.
    if (colunas == 0 || colunas == 1)
        return 1;
    if (colunas == 2 || colunas == 3)
        return colunas;
    return 0;
}

QStringList TextosAmostra(int etiqueta)
{
    static const char *codigos[] = {"001", "002", "003"};
    static const char *nomes[] = {"PRODUTO UM", "PRODUTO DOIS", "PRODUTO TRES"};
    static const char *unidades[] = {"05 UN", "10 UN", "10 UN"};
    // Keeps the index inside the three samples; an index above 2 repeats the last one.
    const int i = std::clamp(etiqueta, 0, 2);
    return {QLatin1String(codigos[i]), QLatin1String(nomes[i]), QLatin1String(unidades[i]), QStringLiteral("R$ 10,00"),
            QStringLiteral("REF. 102030")};
}

QList<TEtiquetaPrevia> Previa(const TModeloEtiqueta &m)
{
    QList<TEtiquetaPrevia> r;
    const int n = EtiquetasDaPrevia(m.Colunas);
    // Rounding comes before scaling: a LARGURA of 33.4 is drawn 33 x 3 = 99 wide, not 100.
    // ESQUERDA and TOPO are not scaled.
    const int largura = MmInteiro(m.Largura) * 3, altura = MmInteiro(m.Altura), topo = MmInteiro(m.Topo),
              esquerda = MmInteiro(m.Esquerda);
    int x = esquerda;
    for (int e = 0; e < n; ++e) {
        TEtiquetaPrevia p;
        p.Retangulo = QRect(x, topo, largura, altura);
        // The left margin is also the gap between labels. With ESQUERDA 2 and a drawn width of 99
        // the labels start at 2, 103 and 204.
        x += largura + esquerda;
        p.TamanhoBarras = QSize(MmInteiro(m.BarraLargura) * 40, MmInteiro(m.BarraAltura) * 5);
        const QStringList textos = TextosAmostra(e);
        // Stops at five because there are five sample texts; further fields don't appear in the
        // preview.
        for (int i = 0; i < m.Campos.size() && i < 5; ++i) {
            const TCampoModelo &f = m.Campos[i];
            TItemPrevia it;
            it.Campo = i;
            it.Barras = f.EhCodigoBarra();
            if (!it.Barras)
                it.Texto = textos.value(i);
            it.Posicao = QPoint(f.Coluna * 5, f.Linha * 5);
            it.TamanhoFonte = f.Fontes * 5;
            p.Itens.append(it);
        }
        r.append(p);
    }
    return r;
}

int DesenhaFolhaTeste(TImpressoraEtiqueta &p, const TModeloEtiqueta &m, int mostradas)
{
    // Besides having nothing to place, an empty layout would leave the field lookup further down
    // without a last field to fall back on.
    if (m.Campos.isEmpty())
        return 0;
    const int largura = MmInteiro(m.Largura);
    // A preview that showed no labels gives 0, so nothing is drawn. Before any preview it is three
    // labels of six items, 18 in all.
    const int etiquetas = mostradas < 0 ? 3 : std::min(mostradas, 3);
    int desenhados = 0;
    for (int e = 0; e < etiquetas; ++e) {
        const QStringList textos = TextosAmostra(e);
        // The label's shown items in the fixed order code, description, unit, price, reference,
        // bar code: before any preview all six; after it, the texts of the non-bar-code fields
        // by their place and the bar code when a field shows it.
        struct Item {
            bool barras;
            QString texto;
        };
        QList<Item> itens;
        if (mostradas < 0) {
            for (const QString &t : textos)
                itens.append({false, t});
            itens.append({true, QString()});
        } else {
            bool barras = false;
            for (int i = 0; i < 5; ++i) {
                const bool mostrado = i < m.Campos.size() && !m.Campos[i].EhCodigoBarra();
                if (mostrado)
                    itens.append({false, textos[i]});
            }
            // However many of the first five fields are bar codes, one bar code item is added,
            // after the texts.
            for (int i = 0; i < m.Campos.size() && i < 5; ++i)
                barras = barras || m.Campos[i].EhCodigoBarra();
            if (barras)
                itens.append({true, QString()});
        }
        // Labels lie side by side in whole widths: with LARGURA 33 the columns are shifted by 0,
        // 33 and 66.
        const int deslocamento = largura * e;
        for (int i = 0; i < itens.size(); ++i) {
            // Items beyond the last field reuse its position and font. With four fields and six
            // items, the last three items all take the fourth field's place.
            const TCampoModelo &f = m.Campos[std::min<int>(i, m.Campos.size() - 1)];
            if (itens[i].barras)
                p.ImprimirBarras(TOrientacaoEtiqueta::Normal, MmInteiro(m.BarraLargura), MmInteiro(m.BarraFina), f.Linha,
                                 f.Coluna + deslocamento, CodigoAmostra(), MmInteiro(m.BarraAltura), true);
            else
                p.ImprimirTexto(TOrientacaoEtiqueta::Normal, QString::number(f.Fontes), 1, 1, f.Linha, f.Coluna + deslocamento,
                                itens[i].texto);
            ++desenhados;
        }
    }
    return desenhados;
}

// An accepted answer prints at least one copy: "3" gives 3, while an empty text, "abc", "0" and
// "-2" each give 1.
int CopiasDaResposta(bool aceito, const QString &resposta)
{
    if (!aceito)
        return 0;
    bool ok = false;
    const int n = resposta.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 1;
}

} // namespace etiquetas
