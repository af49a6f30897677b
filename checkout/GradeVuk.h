#pragma once
// The variant picker's rules without a window: which columns show, the title and subtitle, the
// stock text and colour, the flexible columns and the window's height.

#include "platform/db/Database.h"

#include <QColor>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class TDados;

namespace vuk {

struct TVariacaoVuk {
    int Codigo = 0, Produto = 0;
    QString Descricao, Cor, Tamanho, ProdutoNome;
    std::optional<db::Decimal> Qtd;
    db::Decimal Preco;
};

// The variants of a product ordered by size, colour and code.
QVector<TVariacaoVuk> VariacoesDoProduto(TDados &dados, int produto);

struct TApresentacaoGrade {
    bool ColunaNome = false, ColunaTamanho = true, ColunaCor = true, ColunaEstoque = true;
    QString Titulo, Subtitulo, Vazio;
    bool ListaVisivel = false;   // the list and "Selecionar"; the explanatory text otherwise
    int Esgotadas = 0;
    int LarguraTamanho = 90, LarguraEstoque = 92;
    QString Flexiveis;           // "DESCRICAO=2;COR=2", "TAMANHO=1" or empty
    int Altura = 0;              // client height
};

// `alturaTitulos`: the list's title row; `areaTrabalho`: the monitor's work-area height (0 when
// no monitor was found); `largura` measures a text in the list's fonts (tests give a fixed one).
TApresentacaoGrade ApresentarVariacoes(const QVector<TVariacaoVuk> &linhas, int alturaTitulos, int areaTrabalho,
                                       const std::function<int(const QString &)> &largura);

QString TextoDoEstoque(const db::Decimal &q);
QColor CorDoEstoque(const db::Decimal &q);

} // namespace vuk

namespace vuk {

// What the sale screen's price field and item total show while the operator moves through the
// picker: the row's price as ",0.00" (none → 0,00) and quantity × price, the quantity read from
// the screen's quantity field (1 when it does not read as a number).
struct TPrevisaoPrecoGrade {
    QString Preco, Total;
};
TPrevisaoPrecoGrade PrevisaoPrecoGrade(const std::optional<db::Decimal> &preco, const QString &textoQuantidade);

} // namespace vuk
