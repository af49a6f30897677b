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
class QTableWidget;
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
    QTableWidget *grade = nullptr, *gradeItens = nullptr;
    QLabel *lbTotal = nullptr, *lbChave = nullptr;
    QPushButton *btCancelar = nullptr, *btTodos = nullptr, *btEnviar = nullptr, *btImprimir = nullptr, *btRelatorio = nullptr,
                *btPdf = nullptr, *btFiltrar = nullptr;
    // The panel "Gerar PDF / XML".
    QGroupBox *painel = nullptr;
    QLineEdit *edEmail = nullptr, *edArquivo = nullptr, *edRelatorio = nullptr;
    QPushButton *btGerar = nullptr, *btEnviarEmail = nullptr, *btSair = nullptr;
    QProgressBar *progresso = nullptr;
    QLabel *lbStatus = nullptr;

    void Filtrar();
    void ColunaClicada(int coluna);
    void Enviar();
    void EnviarTodos();
    void Cancelar();
    void PrepararExportacao();
    void Gerar();
    void EnviarEmail();

    const satlista::TListaSat &Lista() const { return lista_; }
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

private:
    void mostrarItens();
    TDados &dados_;
    satlista::TListaSat lista_;
    int idx_ = satlista::csSerie;
    QString ordem_ = QStringLiteral(" ASC");
    bool editar_ = false;
    bool mostrado_ = false;
};
