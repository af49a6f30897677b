#pragma once
// The sales list "Lista de Vendas", opened as a tab: state cards with counts, the document
// filter (Todos / Sem nota / Com nota), the period and the search on the sorted column, the
// grid with the selected sale's items and payment rows, the count and total of the card, and
// the documents of the sale (print choice, WhatsApp, e-mail), the cancel of a sale (stock and
// money reversed) and the sale-order entry through its hooks. The list reads its rows in pages.

#include "sales/quotes/ListaVendas.h"
#include "sales/quotes/ui/AcoesPedidoVenda.h"
#include "catalogue/DMEstoque.h"
#include "core/access/DireitosTela.h"

#include <functional>
#include <optional>

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class TBotaoBS;
class TCartoesStatus;
class TGradeBS;
namespace db { class QueryModel; }
class TDados;

class TfrmPedidoVenda : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPedidoVenda(TDados &dados, QWidget *parent = nullptr);

    // Reloads the list; the counters are read again, once the first rows are shown, unless only
    // the state card or the order changed since the last count (`recontar` always reads them).
    void CarregarVendas(bool recontar = false);
    // The counters of the cards, the count line and the total, read now.
    void LerContagens(const orcamento::TFiltroVendas &f);
    void OrdenarPor(int coluna);
    void OrdenarPorCampo(const QString &campo);
    int CodigoAtual() const;
    // F2, F3 and F4.
    void NovaVenda();
    void AlterarVenda();
    void CancelarVenda();
    // F5: reloads and stays on the same sale.
    void Atualizar();

    // The sale-order entry: a new sale, and the sale opened for a change (its customer's name
    // given). Unset: the entry is not in this build and the keys say so.
    static std::function<void(TDados &, QWidget *pai)> OnNovaVenda;
    static std::function<void(TDados &, int venda, const QString &cliente, QWidget *pai)> OnAlterarVenda;
    TAcoesPedidoVenda &Acoes() { return FAcoes; }

    TCartoesStatus *Cartoes = nullptr;
    QComboBox *FAbasDoc = nullptr;
    QLineEdit *edtLoc = nullptr;
    QDateEdit *FDe = nullptr, *FAte = nullptr;
    TGradeBS *DBGrid1 = nullptr;
    db::QueryModel *FModelo = nullptr;
    QTableWidget *DBGrid2 = nullptr, *DBGrid3 = nullptr;
    TBotaoBS *FBtNova = nullptr, *FBtAlterar = nullptr, *FBtCancelar = nullptr;
    QLabel *FLbContagem = nullptr, *FLbTotal = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarDetalhes();
    void devolverFoco();
    void mostrarContagens(const orcamento::TFiltroVendas &f);
    void indisponivel();
    orcamento::TFiltroVendas filtro() const;

    void atualizarTitulos();
    QString valorAtual(const QString &campo) const;

    TDados &FDados;
    TAcoesPedidoVenda FAcoes;
    TDMEstoque FEstoque;
    TDireitosTela FDireitos;
    QString vCampo = QStringLiteral("CODIGO");
    bool FDesc = false;
    bool FCarregando = false;
    std::optional<orcamento::TFiltroVendas> FFiltroContado;
    orcamento::TContagensVenda FContagens;
    int FGeracaoContagem = 0;
};
