#pragma once
// Order tickets of the restaurant and delivery checkout: the single-line kitchen ticket, the
// kitchen and bar tickets of a table order, the table's conference ticket and the delivery
// ticket. Each is built as lines of the printer tag language, saved to its file beside the
// program and printed on the receipt printer, the kitchen and bar ones on their own ports.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDados;
namespace impressao {
class TDMImpressao;
}

namespace vuk {

// Number as the tickets print it: Brazilian separators, at least `minInteiros` digits before
// the comma ("##00.00" is 2, "0.00" is 1), thousands grouped when `milhar`.
QString FormataValorTicket(const db::Decimal &v, int minInteiros = 1, bool milhar = false);
// A quantity as the database gives it: no trailing zeros, comma as the decimal point.
QString FormataQtdTicket(const db::Decimal &q);
// The text centred in `largura` columns, filled on both sides with `c` (the left side gets the
// smaller half); a text of `largura` characters or more is kept whole.
QString CentralizaTicket(const QString &texto, int largura, QChar c = QLatin1Char('*'));

struct TEmpresaTicket {
    QString Fantasia, Endereco, Numero, Bairro, Cidade, Uf, Fone;
};

struct TTerminalTicket {
    int Colunas = 42;            // VENDAS_TERMINAIS.COLUNAS (42 when empty or 0)
    QString CaminhoCozinha;      // empty: the terminal's own printer
    QString CaminhoBar;
    bool Caixa = false;          // this computer is a till
};

struct TLinhaTicket {
    int Codigo = 0;              // VENDAS_DETALHE.CODIGO
    int IdProduto = 0;
    QString Descricao;
    db::Decimal Qtd, Preco, ValorItem;
    QString Observacao;
    QString ImpBar;              // 'S': printed at the bar
    QString ImpCoz;              // 'N': not printed in the kitchen
};

struct TPedidoTicket {
    int Codigo = 0;
    int Mesa = 0;
    QDate Emissao;
    db::Decimal Subtotal, Desconto, Total;
    QString Observacoes;
    QString Cliente, Endereco, NumeroEndereco, Complemento, Bairro, Fone;
    std::vector<TLinhaTicket> Linhas;
};

// The ticket layouts (the current time is given, so that they can be compared whole).
QStringList TicketItemCozinha(const TEmpresaTicket &e, const TPedidoTicket &p, const TLinhaTicket &l, const QDateTime &agora);
QStringList TicketCozinha(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p,
                          const std::vector<TLinhaTicket> &linhas, const QDateTime &agora);
QStringList TicketConferencia(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p, const QDateTime &agora);
QStringList TicketDelivery(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p, const QDateTime &agora);

class TTicketsVuk {
public:
    // `pasta`: the program's folder, where Restaurante.txt, caixa.txt and delivery.txt are kept.
    TTicketsVuk(TDados &dados, impressao::TDMImpressao &impressora, const QString &pasta);

    TEmpresaTicket LerEmpresa();
    TTerminalTicket LerTerminal();
    // The sale's header, customer and lines in line order (empty code when not found).
    TPedidoTicket LerPedido(int venda);

    // Single-line ticket of the item (VENDAS_DETALHE.CODIGO) on the terminal's printer; an
    // inactive printer shows "Erro ao imprimir!". False when nothing was printed.
    bool ImprimirItemCozinha(int venda, int item);
    // Conference ticket, then the bar and kitchen tickets (or one kitchen ticket with every line
    // when the bar and kitchen ports are the same). A kitchen or bar printer that cannot print
    // raises TErroVuk("Erro ao imprimir!") and stops the tickets after it.
    void ImprimirPedidoMesa(int venda);
    bool ImprimirConferenciaMesa(const TPedidoTicket &p);
    bool ImprimirPedidoDelivery(int venda);
    // Kitchen (every line), bar (IMPBAR 'S') and kitchen-only (IMPCOZ other than 'N') tickets;
    // the last two print nothing when no line qualifies. Raise TErroVuk("Erro ao imprimir!").
    void ImprimirPedidoCozinha(const TPedidoTicket &p);
    void ImprimirPedidoBar(const TPedidoTicket &p);
    void ImprimirPedidoSoCozinha(const TPedidoTicket &p);

    // The sale screen's commands: they act only on a sale with lines, ask the operator first
    // (" Confirmação ") and print on "Sim". `modo` is the checkout kind ("RESTAURANTE" or
    // "DELIVERY").
    bool ComandoImprimirItem(int venda, int item);
    bool ComandoImprimirPedido(int venda, const QString &modo);

    std::function<QDateTime()> Agora = [] { return QDateTime::currentDateTime(); };

private:
    // Configures the printer for the port (empty: the terminal's), saves the lines to the file
    // and prints them; false when the printer is not active or fails.
    bool imprime(const QString &porta, const QString &arquivo, const QStringList &linhas);
    void imprimeNaPorta(const QString &porta, const TPedidoTicket &p, const std::vector<TLinhaTicket> &linhas);

    TDados &dados_;
    impressao::TDMImpressao &impressora_;
    QString pasta_;
};

} // namespace vuk
