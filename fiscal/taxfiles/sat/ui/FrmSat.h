#pragma once
// "SAT -  Cupom Fiscal Eletrônico": the company's SAT coupons of a period by state, their items,
// sending (one or all) and cancelling at the device, and the month's package for the accountant
// ("F10 | Gerar PDF": the coupons' XML files and the zip).

#include "fiscal/taxfiles/sat/ListaSat.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QComboBox;
class QTableView;
class QTableWidget;
class TModeloListaSat;
class QTabWidget;
class QGroupBox;
class TDados;

class TfrmSat : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSat(TDados &dados, QWidget *parent = nullptr);

    QTabBar *abas = nullptr;
    QTabWidget *paginas = nullptr;
    QLineEdit *edInicio = nullptr, *edFim = nullptr, *edPesquisa = nullptr;
    // The coupons over the loaded list (a model: a month of coupons shows at once), and the
    // current coupon's items.
    QTableView *grade = nullptr;
    QTableWidget *gradeItens = nullptr;
    QLabel *lbTotal = nullptr, *lbChave = nullptr, *lbTotalItens = nullptr, *lbTotalCupom = nullptr;
    QPushButton *btCancelar = nullptr, *btTodos = nullptr, *btEnviar = nullptr, *btImprimir = nullptr, *btRelatorio = nullptr,
                *btPdf = nullptr, *btFiltrar = nullptr;
    // The panel "Gerar PDF / XML".
    QGroupBox *painel = nullptr;
    // The accountant's address: the accountants' addresses to pick, or typed.
    QComboBox *edEmail = nullptr;
    QLineEdit *edArquivo = nullptr, *edRelatorio = nullptr;
    QPushButton *btGerar = nullptr, *btEnviarEmail = nullptr, *btSair = nullptr;
    QProgressBar *progresso = nullptr;
    QLabel *lbStatus = nullptr;

    void Filtrar();
    // Filtrar with the count and total read again (after an action changed the coupons).
    void Recarregar();
    void ColunaClicada(int coluna);
    void Enviar();
    void EnviarTodos();
    void Cancelar();
    void PrepararExportacao();
    void Gerar();
    void EnviarEmail();

    const satlista::TLinhaSat *Atual() const;
    bool PodeEditar() const { return editar_; }

    // The supervisor's authorisation (the login window), installed by the program.
    static std::function<bool(const QString &)> OnAutorizar;
    // The product form on an item's product (installed by the program), and whether the user may
    // open the product list.
    static std::function<void(int produto, QWidget *pai)> OnAbrirProduto;
    static std::function<bool(TDados &)> PodeProdutos;
    void AbrirProdutoDoItem(int linha);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarItens();
    void ajustarColunas();
    TDados &dados_;
    TModeloListaSat *modelo_ = nullptr;
    QString conjunto_;  // the rows whose count and total the footer shows
    int idx_ = satlista::csSerie;
    QString ordem_ = QStringLiteral(" ASC");
    bool editar_ = false;
    bool mostrado_ = false;
};
