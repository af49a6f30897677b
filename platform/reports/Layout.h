#pragma once
// The parsed template and the composition of its bands into pages (inside the layer).
#include "Relatorio.h"

#include <QRectF>

namespace relatorio {

struct Elemento
{
    enum class Tipo { Texto, Campo, Soma, Contagem, Linha, Figura, Barras };
    Tipo tipo = Tipo::Texto;
    double x = 0, y = 0, largura = 0, altura = 4;   // mm, within the band
    double x2 = 0, y2 = 0, espessura = 0.2;         // lines
    QString texto, dados, campo, variavel, formato, arquivo, escopo;
    int alinhamento = 0;                            // 0 left, 1 centre, 2 right
    QString fonte;
    double tamanho = 9;
    bool negrito = false, italico = false;
    bool quebra = false;                            // long text wraps instead of being cut
    QString simbologia;                             // bar codes: "code128", "ean13", "i25", "code39", "auto"
    bool digitos = true;                            // bar codes: the text under the bars
};

struct Banda
{
    enum class Tipo { Titulo, CabecalhoPagina, CabecalhoDados, Dados, CabecalhoGrupo, RodapeGrupo, RodapeDados, Resumo,
                      RodapePagina };
    Tipo tipo = Tipo::Dados;
    double altura = 5;
    QString dados;   // upper case
    QString grupo;
    bool repetir = false;   // cabecalhoDados: placed again at the top of every page its rows continue on
    int colunas = 1;            // data bands: rows side by side (labels)
    double espacoColunas = 0;   // mm between them
    std::vector<Elemento> elementos;
};

struct Layout
{
    double largura = 210, altura = 297;   // altura 0: a roll
    double margemEsquerda = 10, margemDireita = 10, margemTopo = 10, margemBase = 10;
    std::vector<Banda> bandas;
    QString pasta;   // folder of the template, for picture files
};

Layout lerLayout(const QString &xml, const QString &pasta);
// The template text of a layout (what lerLayout reads back to the same layout): the small
// layout editors change the parsed elements and write them again.
QString escreverLayout(const Layout &layout);

// One placed element of a composed page, in mm from the paper's corner.
struct Item
{
    const Elemento *elemento = nullptr;
    QRectF retangulo;
    QString texto;
    QImage imagem;
};

struct Composicao
{
    std::vector<std::vector<Item>> paginas;
    double largura = 0, altura = 0;
};

class TRelatorio;
// rolo: one page without breaks (the receipt printer, or a roll layout).
Composicao compor(const Layout &layout, const TRelatorio &relatorio, bool rolo);

} // namespace relatorio
