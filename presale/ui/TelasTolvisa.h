/*
 * Declares a main widget and five dialogs for taking, listing, discounting and printing orders.
 * The main window, the order entry, the order list and the print choice keep a reference to a
 * TDados, which must outlive them; the discount dialog works on an amount alone and the settings
 * dialog on a folder path. The customer and variant pickers are reached through static hooks, so
 * these windows need no knowledge of the code behind them.
 */
#pragma once
// The windows of the pre-sale counter: the main window, the order entry, the order list, the
// order discount, the print choice and the print settings.

#include "presale/ImpressaoTolvisa.h"
#include "presale/ListaTolvisa.h"
#include "presale/PedidoTolvisa.h"

#include <QDialog>
#include <QWidget>

#include <functional>

// Forward declarations are enough because these classes appear here just as pointers and
// references; a source file that uses their members has to include the real headers.
class QComboBox;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabBar;
class QTableWidget;
class QTimer;
class TDados;

namespace presale {

// Hooks the program fills: the customer look-up (the chosen code, 0 for none) and the variant
// picker (the chosen PRODUTO_GRADE code, 0 for none).
struct TLigacoesTolvisa {
    // One value for the whole program, not one per window. An unset std::function is empty and
    // calling it throws std::bad_function_call, so the hook has to be filled or tested before use.
    static std::function<int(TDados &, QWidget *)> EscolherCliente;
    static std::function<int(TDados &, int produto, QWidget *)> EscolherVariacao;
};

class TfrmDescontoTolvisa : public QDialog {
    Q_OBJECT
public:
    TfrmDescontoTolvisa(const db::Decimal &valorTolvisa, QWidget *parent = nullptr);
    db::Decimal rValorTolvisa, rResultadoDesconto, rValorDesconto;
    // Starts false, so a dialog closed before anything sets it reads as not confirmed.
    bool Confirmado = false;
    QLineEdit *EdPercentual = nullptr, *EdValor = nullptr;
    void SairPercentual();
    void SairValor();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QLabel *FResultado = nullptr;
};

class TfrmImpressaoTolvisa : public QDialog {
    Q_OBJECT
public:
    TfrmImpressaoTolvisa(TDados &dados, int codigo, const TConfigImpTolvisa &config, QWidget *parent = nullptr);
    bool Imprimir(int tipo);

private:
    TDados &FDados;
    int iCodTolvisa;
    // Held by value: a settings change made while this dialog is open does not reach it.
    TConfigImpTolvisa FConfig;
};

class TfrmConfigImpTolvisa : public QDialog {
    Q_OBJECT
public:
    TfrmConfigImpTolvisa(const QString &pasta, QWidget *parent = nullptr);
    void Salvar();

private:
    QString FPasta;
    QRadioButton *FCupom = nullptr, *FA4 = nullptr;
    QComboBox *FImpressora = nullptr;
    QCheckBox *FPerguntaTipo = nullptr, *FPreview = nullptr, *FPergunta = nullptr;
};

class TFrmCadTolvisa : public QDialog {
    Q_OBJECT
public:
    // codigo 0: a new order; otherwise an open order re-opened from the list.
    TFrmCadTolvisa(TDados &dados, int codigo, QWidget *parent = nullptr);
    // Hands out a reference into the dialog, valid as long as the dialog lives; a change made
    // through it changes the order being edited.
    TPedidoTolvisa &Pedido() { return FPedido; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void localizar();
    void escolherProduto(int linha);
    void gravarItem();
    void excluirItem();
    void buscarCliente();
    void desconto();
    void finalizar();
    void cancelar();
    void imprimir();
    void mostrarItem();
    // The entry line's rule of the box being left.
    void lerLinha(QObject *caixa);
    void atualizar();
    bool novoPedido();

    TDados &FDados;
    // Declared after FDados, so FDados is already bound when this member is constructed, whatever
    // order the initialiser list uses.
    TPedidoTolvisa FPedido;
    bool FNovo;
    TItemTolvisa FItem;
    bool FDigitando = false;
    QLineEdit *FBusca = nullptr, *FPreco = nullptr, *FQtd = nullptr, *FDescPerc = nullptr, *FDescValor = nullptr, *FSubItem = nullptr;
    QLabel *FNumero = nullptr, *FTotalItem = nullptr, *FCliente = nullptr, *FSubtotal = nullptr, *FDesconto = nullptr, *FTotal = nullptr;
    QComboBox *FVendedor = nullptr;
    QTableWidget *FItens = nullptr, *FResultado = nullptr;
    QPlainTextEdit *FObs = nullptr;
};

class TFrmListaTolvisa : public QDialog {
    Q_OBJECT
public:
    TFrmListaTolvisa(TDados &dados, QWidget *parent = nullptr);
    void Localiza();
    void EscolherColuna(int idx);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void alterar();
    void imprimir();
    void excluir();
    void mostrarItens();
    int selecionado() const;

    TDados &FDados;
    // A definition of EscolherColuna that also calls its parameter idx hides this member, which
    // must then be written this->idx.
    int idx = 0;
    std::vector<TLinhaTolvisa> FLinhas;
    QTabBar *FAbas = nullptr;
    QTableWidget *FGrade = nullptr, *FItens = nullptr;
    QLineEdit *FBusca = nullptr;
    QLabel *FRotuloBusca = nullptr;
    QWidget *FPeriodo = nullptr;
    QLineEdit *FIni = nullptr, *FFim = nullptr;
};

class TFrmPrincipalTolvisa : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPrincipalTolvisa(TDados &dados, QWidget *parent = nullptr);
    void LerIni();
    void IniciaTolvisa();
    void ConsultaTolvisa();
    void Configuracoes();
    const TConfigImpTolvisa &Config() const { return FConfig; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    TDados &FDados;
    TConfigImpTolvisa FConfig;
    QLabel *FRelogio = nullptr;
    QTimer *tmrDataHora = nullptr;
};

} // namespace presale
