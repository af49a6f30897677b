/*
 * Prepares what the variant picker shows, without touching a window. VariacoesDoProduto reads the
 * rows, ApresentarVariacoes makes one pass over them to decide columns, texts, widths and height,
 * and the stock helpers turn a quantity into text and colour. PrevisaoPrecoGrade works apart from
 * these, computing the price and total for one row.
 */
#include "checkout/GradeVuk.h"

#include "core/data/Dados.h"
#include "checkout/Arredondamento.h"
#include "base/log/Log.h"

#include <QLocale>
#include <algorithm>

namespace vuk {

QVector<TVariacaoVuk> VariacoesDoProduto(TDados &dados, int produto)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("select G.CODIGO, G.FK_PRODUTO, G.DESCRICAO, G.COR, G.TAMANHO, G.QTD, G.PRECO, P.DESCRICAO as PRODUTO_NOME "
                          "from PRODUTO_GRADE G left join PRODUTO P on P.CODIGO = G.FK_PRODUTO "
                          "where G.FK_PRODUTO = :PRODUTO order by G.TAMANHO, G.COR, G.CODIGO"),
           {{QStringLiteral("PRODUTO"), produto}});
    QVector<TVariacaoVuk> r;
    while (q.next()) {
        TVariacaoVuk v;
        v.Codigo = int(q.field(0).asInt());
        v.Produto = int(q.field(1).asInt());
        v.Descricao = q.field(2).asString();
        v.Cor = q.field(3).asString();
        v.Tamanho = q.field(4).asString();
        // A NULL quantity stays unset, which later means "stock not recorded" and is not counted
        // as sold out; a NULL price becomes zero.
        if (!q.field(5).isNull())
            v.Qtd = q.field(5).asDecimal();
        v.Preco = q.field(6).isNull() ? db::Decimal() : q.field(6).asDecimal();
        v.ProdutoNome = q.field(7).asString();
        r.push_back(v);
    }
    return r;
}

QString TextoDoEstoque(const db::Decimal &q)
{
    if (q <= db::Decimal())
        return QStringLiteral("Esgotado");
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    // Three decimals at most are kept. The whole part is grouped by the Brazilian locale and the
    // decimals are appended after a comma, so 1234.5678 becomes 1.234,568.
    const db::Decimal r = q.rounded(3).normalized();
    QString t = r.toString();
    const int ponto = t.indexOf(QLatin1Char('.'));
    const QString inteiro = br.toString(t.left(ponto >= 0 ? ponto : t.size()).toLongLong());
    return ponto >= 0 ? inteiro + QLatin1Char(',') + t.mid(ponto + 1) : inteiro;
}

QColor CorDoEstoque(const db::Decimal &q)
{
    if (q <= db::Decimal())
        return QColor(0xDC, 0x35, 0x45);
    // Low stock runs from just above 0 up to and including 3; zero and below were answered above
    // with the sold-out colour.
    if (q <= db::Decimal(3, 0))
        return QColor(0xB9, 0x89, 0x00);
    return QColor(0x19, 0x87, 0x54);
}

TApresentacaoGrade ApresentarVariacoes(const QVector<TVariacaoVuk> &linhas, int alturaTitulos, int areaTrabalho,
                                       const std::function<int(const QString &)> &largura)
{
    TApresentacaoGrade a;
    QString codigo = QStringLiteral("?"), produtoNome, primeiroNome;
    int n = 0;
    int wT = largura(QStringLiteral("Tamanho")), wE = largura(QStringLiteral("Estoque"));
    bool temNomes = false, nomesDiferem = false, temTamanhos = false, temCores = false, temEstoque = false;
    for (const TVariacaoVuk &v : linhas) {
        if (n == 0)
            codigo = QString::number(v.Produto);
        ++n;
        if (produtoNome.isEmpty() && !v.ProdutoNome.trimmed().isEmpty())
            produtoNome = v.ProdutoNome.trimmed();
        const QString nome = v.Descricao.trimmed();
        if (!nome.isEmpty()) {
            // The first name found is the reference for the later ones. Case is ignored, so "Azul"
            // and "AZUL" count as one name.
            if (!temNomes)
                primeiroNome = nome;
            else if (nome.compare(primeiroNome, Qt::CaseInsensitive) != 0)
                nomesDiferem = true;
            temNomes = true;
        }
        if (!v.Tamanho.trimmed().isEmpty()) {
            temTamanhos = true;
            wT = std::max(wT, largura(v.Tamanho.trimmed()));
        }
        if (!v.Cor.trimmed().isEmpty())
            temCores = true;
        // One row with a recorded quantity is enough to show the stock column. The width is
        // measured on the formatted text, the one the column displays.
        if (v.Qtd) {
            temEstoque = true;
            if (*v.Qtd <= db::Decimal())
                ++a.Esgotadas;
            wE = std::max(wE, largura(TextoDoEstoque(*v.Qtd)));
        }
    }
    // The widest text plus 26, held within limits: a measure of 60 gives 86 and becomes 90, 100
    // gives 126, and 300 gives 326 and becomes 260.
    a.LarguraTamanho = std::clamp(wT + 26, 90, 260);
    a.LarguraEstoque = std::clamp(wE + 26, 92, 160);
    // A name shared by all the named rows tells nothing apart, so it gets no column and can serve
    // as the title instead.
    a.ColunaNome = temNomes && nomesDiferem;
    // With no size and no colour either, the name column is shown even if it repeats or is blank,
    // so that the list keeps an identifying column.
    if (n > 0 && !a.ColunaNome && !temTamanhos && !temCores)
        a.ColunaNome = true;
    // For an empty list the column flags keep the defaults of the struct; ListaVisivel is false
    // then.
    if (n > 0) {
        a.ColunaTamanho = temTamanhos;
        a.ColunaCor = temCores;
        a.ColunaEstoque = temEstoque;
    }
    a.Titulo = produtoNome;
    if (a.Titulo.isEmpty() && !a.ColunaNome)
        a.Titulo = primeiroNome;
    if (a.Titulo.isEmpty())
        a.Titulo = QStringLiteral("Grade do produto");

    const QString sep = QStringLiteral("  ·  ");
    if (n == 0) {
        a.Subtitulo = QStringLiteral("nenhuma variação cadastrada para este produto");
    } else {
        a.Subtitulo = QStringLiteral("Cód. ") + codigo + sep
            + (n == 1 ? QStringLiteral("1 variação") : QString::number(n) + QStringLiteral(" variações"));
        if (a.Esgotadas == 1)
            a.Subtitulo += sep + QStringLiteral("1 esgotada");
        else if (a.Esgotadas > 1)
            a.Subtitulo += sep + QString::number(a.Esgotadas) + QStringLiteral(" esgotadas");
        if (!temNomes && !temTamanhos && !temCores) {
            a.Subtitulo += sep + QStringLiteral("sem nome, tamanho ou cor cadastrados");
            TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("grade sem identificação da variação"),
                        QStringLiteral("produto %1 | %2 linha(s) sem DESCRICAO, TAMANHO e COR").arg(codigo).arg(n));
        }
    }
    a.Vazio = QStringLiteral("Este produto está marcado para venda por grade, mas nenhuma variação foi cadastrada.\r\n\r\n"
                             "Cadastre em Produtos > aba Grade, ou tire a marca de grade do produto.");
    a.ListaVisivel = n > 0;

    // Room is kept for at least three rows. With a title row of 20 and two variants: 20 + 90 + 3 *
    // 34 + 92 = 304.
    const int h = (alturaTitulos < 18 ? 116 : alturaTitulos + 90) + std::max(n, 3) * 34 + 92;
    // The height never passes 690 and leaves 40 of the work area free: an area of 600 limits it to
    // 560.
    const int limite = areaTrabalho > 0 ? std::min(areaTrabalho - 40, 690) : 690;
    a.Altura = std::min(h, limite);

    if (a.ColunaNome)
        a.Flexiveis = QStringLiteral("DESCRICAO=2");
    if (temCores)
        a.Flexiveis += (a.Flexiveis.isEmpty() ? QString() : QStringLiteral(";")) + QStringLiteral("COR=2");
    // Size stretches only when neither name nor colour does, so that some column takes up the
    // spare width.
    if (a.Flexiveis.isEmpty() && temTamanhos)
        a.Flexiveis = QStringLiteral("TAMANHO=1");
    TLog::Info(QStringLiteral("VUK"), QStringLiteral("escolha de variação da grade aberta"),
               QStringLiteral("produto %1 | %2 variação(oes) | %3 esgotada(s) | colunas: %4").arg(codigo).arg(n).arg(a.Esgotadas).arg(a.Flexiveis));
    return a;
}

} // namespace vuk

namespace vuk {

TPrevisaoPrecoGrade PrevisaoPrecoGrade(const std::optional<db::Decimal> &preco, const QString &textoQuantidade)
{
    // The price is rounded before it is multiplied, so the total agrees with the price on screen:
    // 12.50 with "3" typed gives 12,50 and 37,50.
    const db::Decimal p = preco ? preco->rounded(2) : db::Decimal();
    const db::Decimal q = LerDecimal(textoQuantidade, db::Decimal::fromInt(1));
    return {p.toBrazilian(2), (q * p).rounded(2).toBrazilian(2)};
}

} // namespace vuk
