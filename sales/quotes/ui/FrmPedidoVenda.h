#pragma once
// The sales list "Lista de Vendas", opened as a tab: state cards with counts, the document
// filter (Todos / Sem nota / Com nota), the period and the search on the sorted column, the
// grid with the selected sale's items and payment rows, the count and total of the card, and
// the documents of the sale (print choice, WhatsApp, e-mail). The sale-order entry and the
// cancellation are not part of this version: their keys say so.

#include "sales/quotes/ListaVendas.h"
#include "sales/quotes/ui/AcoesPedidoVenda.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class TBotaoBS;
class TCartoesStatus;
class TDados;

class TfrmPedidoVenda : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPedidoVenda(TDados &dados, QWidget *parent = nullptr);

    void CarregarVendas();
    void OrdenarPor(int coluna);
    int CodigoAtual() const;
    TAcoesPedidoVenda &Acoes() { return FAcoes; }

    // "F2 · Nova" (only with the right to include) and "F3 · Alterar" (open 'X' and saved 'G'
    // sales, with a supervisor) open the sale order screen through these.
    static std::function<void(TDados &, QWidget *pai)> OnNovaVenda;
    static std::function<void(TDados &, int venda, const QString &cliente, QWidget *pai)> OnAlterarVenda;
    void NovaVenda();
    void AlterarVenda();

    TCartoesStatus *Cartoes = nullptr;
    QComboBox *FAbasDoc = nullptr;
    QLineEdit *edtLoc = nullptr;
    QDateEdit *FDe = nullptr, *FAte = nullptr;
    QTableWidget *DBGrid1 = nullptr, *DBGrid2 = nullptr, *DBGrid3 = nullptr;
    QLabel *FLbContagem = nullptr, *FLbTotal = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarDetalhes();
    void indisponivel();
    orcamento::TFiltroVendas filtro() const;

    TDados &FDados;
    TAcoesPedidoVenda FAcoes;
    QString vCampo = QStringLiteral("CODIGO");
    bool FDesc = false;
    std::vector<orcamento::TLinhaVenda> FLinhas;
    bool FCarregando = false;
};
