#pragma once
// The purchases list (TfrmCompra, a tab of the back office), the chooser of where a goods entry
// came from (TfrmOrigemEntrada) and the prompt of the reason of a cancellation
// (TfrmCancelaCompra). The rules are in purchases/; every message goes through the dialog service.

#include "core/access/DireitosTela.h"
#include "purchases/ListaCompras.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableWidget;
class TGradeBS;
namespace db {
class QueryModel;
}
class TCartoesStatus;
class TDados;
class TDMEstoque;

enum class TOrigemEntrada { oeCancelou = 0, oeArquivoXml, oeChaveAcesso, oeManifesto, oeManual };

class TfrmOrigemEntrada : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOrigemEntrada(QWidget *parent = nullptr);
    TOrigemEntrada Origem() const { return origem_; }
    void Escolher(TOrigemEntrada o);
    // Shows the chooser modally and returns the origin (oeCancelou when closed).
    static TOrigemEntrada Escolher();
    // Tests answer in place of the window.
    static std::function<TOrigemEntrada()> OnEscolher;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TOrigemEntrada origem_ = TOrigemEntrada::oeCancelou;
};

class TfrmCancelaCompra : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCancelaCompra(QWidget *parent = nullptr);
    QPlainTextEdit *memMotivo;
    QLabel *lblContador;
    QPushButton *btnConfirmar;
    // True with the trimmed reason when confirmed.
    static bool Pedir(QString &motivo);
    static std::function<bool(QString &)> OnPedir;

private:
    void atualizar();
};

class TfrmCompra : public QWidget {
    Q_OBJECT
public:
    TfrmCompra(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);

    TCartoesStatus *Cartoes;
    QLabel *lblFaixa, *lblPeriodo, *lblRodape, *lblTotal;
    QLineEdit *edtBusca;
    QDateEdit *cpDataInicial, *cpDataFinal;
    QTabBar *abas;
    // The kit's grid over the list statement, fetched in pages as it scrolls.
    TGradeBS *grade;
    db::QueryModel *modelo;
    int Linhas() const;
    // The cell as shown ("FECHADA" in the state column, amounts and dates formatted).
    QString Texto(int linha, int coluna) const;
    void IrPara(int linha);
    QPushButton *btnNovo, *btnAlterar, *btnCancelar, *btnVisualizar, *btnFecharMes, *btnAtualizar;
    // F2, F3 and F4 follow the user's rights to include, edit and delete on this screen.
    TDireitosTela Direitos;

    void Filtrar();
    void OrdenarPor(int coluna);
    void AtualizarPendencias();
    void Novo();
    void Alterar();
    void Cancelar();
    void Visualizar();
    // F10 and its button: the month-close window of the list's period.
    void FecharMes();
    void Atualizar();
    int IdAtual() const;
    QString StatusAtual() const;
    const lista_compras::TContadores &Contadores() const { return contadores_; }

    // Opens a purchase (0: a new one) editable or read-only; the purchase form when not set
    // (tests set it).
    static std::function<void(TDados &, TDMEstoque &, int compra, bool editavel, QWidget *dono)> OnAbrirCompra;
    // The other origins of an entry: the manifest screen by its menu item ("Mn..."), the XML
    // goods entry by its class. The program opens them with the user's rights, or says they are
    // not available in this version.
    static std::function<void(const QString &item)> OnAbrirItem;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void abrirCompra(int id, bool editavel);
    lista_compras::TFiltro filtro() const;
    TDados &d_;
    TDMEstoque &estoque_;
    int coluna_ = lista_compras::CNumero;
    bool decrescente_ = false;
    lista_compras::TContadores contadores_;
};
