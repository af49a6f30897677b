#pragma once
// The home panel's figures: twelve cards over the company's day and month (people, products,
// quotations, payables, receivables, service orders, sales, average ticket, NFS-e, NF-e, NFC-e,
// the checkout), their identity (title, accent colour, icon, the menu item a click opens) and
// their layout. Every query takes the company and the dates as bound parameters.

#include "ui/Tema.h"

#include <QDate>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <vector>

#include "platform/db/Decimal.h"

namespace db {
class Connection;
}

struct TCardInicio {
    const char *Painel;  // "pnl_vendas"
    const char *Titulo;  // UTF-8
    TCor Cor;            // accent (also the icon's colour)
    char32_t Icone;      // code point of the icon font
    const char *Menu;    // the item its click runs
    std::vector<const char *> Rotulos; // value captions, in display order
};

// The twelve cards, in catalogue order.
const std::vector<TCardInicio> &CardsInicio();
// Glyph and colour of a card by panel name: IdentidadeDoCard of the kit (ui/shell/ConfigVisualUI.h).

// One shown value.
struct TValorCard {
    QString Texto;
    TCor Cor = 0x212529;
    QString Dica;
};

// Formats of the cards: "0000" and "####0.00" with the decimal comma.
QString FormatoContagem(qint64 n);
QString FormatoValor(const db::Decimal &v);
// The hint of the "CONTING." / "PENDENTES/ERRO" values: "<n> <label>" for the first part above
// zero, " · <n> <label>" for the second (no separator when nothing precedes), "Nada pendente no
// mês" when both are zero.
QString DicaPendencias(qint64 a, const QString &RotuloA, qint64 b, const QString &RotuloB);
// Colour of a pending count: red from 1 on.
TCor CorPendencia(qint64 n);

// Layout of the visible cards (in catalogue order): three per row, 306 pixels apart, 24 from the
// area's edge, rows 16 apart; a row is as high as its highest card. Area: columns × 306 + 8 (24
// without cards) + the picture's width + 16 wide, max(200, last bottom + 24) high.
struct TDisposicaoCards {
    std::vector<QRect> Cards;
    QSize Area;
};
TDisposicaoCards DisporCards(const std::vector<int> &AlturasNaturais, int LarguraFigura = 300);
// Natural height of a card from the bottom of its lowest text: bottom + 16 from 77 on, else 93.
int AlturaNaturalCard(int FundoDoTexto);
// The area centred in its parent (never above or left of 0).
QPoint CentrarArea(const QSize &Pai, const QSize &Area);

// Side connections worth opening for the cards' lanes: two where this process may run on three
// cores or more; none on fewer, where the lanes only take turns on the cores and contend inside
// the engine (one after the other is as fast, and steadier).
int ConexoesExtrasDoPainel();

class TPainelInicio {
public:
    TPainelInicio(db::Connection &Conexao, int Empresa) : FConexao(Conexao), FEmpresa(Empresa) {}

    // Refreshes every value. Visiveis: the panels shown (month indicators run only for them).
    // The top counters (people, products, quotations, payables, receivables) raise their
    // failures; a failing month indicator logs "Principal"/"card <name>" and keeps its values.
    void Carregar(const QSet<QString> &Visiveis, const QDate &Hoje = QDate::currentDate());

    // Value of a card's caption ("pnl_vendas", "FISCAIS (R$)").
    TValorCard Valor(const QString &Painel, const QString &Rotulo) const { return FValores.value(Painel + u'|' + Rotulo); }
    void Definir(const QString &Painel, const QString &Rotulo, const TValorCard &v) { FValores.insert(Painel + u'|' + Rotulo, v); }
    // Milliseconds each part took in the last refresh: each top card ("Pessoas", ... "Contas a
    // Receber"), "contadores do topo" (their sum), then "O.S", "Vendas", ... of the visible ones.
    const std::vector<std::pair<QString, qint64>> &Tempos() const { return FTempos; }
    // The certificate expiry text of the fiscal cards.
    QString CertificadoVence;

    // Extra connections to the same database: the cards then run in lanes side by side, each
    // lane on its own connection, the caller waiting for all. Without them every card runs on
    // the main connection, one after the other.
    void DefinirConexoesExtras(std::vector<db::Connection *> Extras) { FExtras = std::move(Extras); }

    // Each card's queries (the lanes call them).
    void CardPessoas(const QDate &Hoje, const QDate &di, const QDate &df);
    void CardProdutos(const QDate &Hoje, const QDate &di, const QDate &df);
    void CardOrcamentos(const QDate &Hoje, const QDate &di, const QDate &df);
    void CardPagar(const QDate &Hoje, const QDate &di, const QDate &df);
    void CardReceber(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorOS(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorVendas(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorTicket(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorNFSe(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorNFCe(const QDate &Hoje, const QDate &di, const QDate &df);
    void IndicadorNFe(const QDate &Hoje, const QDate &di, const QDate &df);

private:
    void SomasEmAberto(const QString &Tabela, const QString &Filtro, const QString &Plano, const char *Painel,
                       const char *RotuloHoje, const QDate &Hoje, const QDate &di, const QDate &df);
    void Texto(const char *painel, const char *rotulo, const QString &t, TCor cor = 0x212529, const QString &dica = {});

    db::Connection &FConexao;
    int FEmpresa;
    std::vector<db::Connection *> FExtras;
    QHash<QString, TValorCard> FValores;
    std::vector<std::pair<QString, qint64>> FTempos;
    // The month's finished sales, read by the sales card for the ticket card.
    bool FMesLido = false;
    db::Decimal FTotalMes;
    qint64 FVendasMes = 0;
};
