#pragma once
// The sale screen's small dialogs: the item discount ("Desconto no item"), the price change
// ("Alterar Preço do Item"), the serial number prompt, the table transfer, the seller and
// courier lists and the operator's re-login after the idle lock.

#include "checkout/ComandosVuk.h"
#include "checkout/PrecoItemVuk.h"
#include "core/access/ui/Supervisor.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class TDados;

namespace vuk {

class Tfrmdesconhecido : public QDialog {
public:
    explicit Tfrmdesconhecido(QWidget *parent = nullptr);
    db::Decimal preco_atual;
    db::Decimal limite_percentual;
    bool fecha = false;
    QLineEdit *edtpercen = nullptr, *edtPreco = nullptr;
    QLabel *lblProduto = nullptr, *FRotAtual = nullptr, *FValorFinal = nullptr, *FAviso = nullptr;
    void Aplicar();
    void Sair();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void sincronizar(bool doPercentual);
    bool FSincronizando = false;
};

class TfrmAlteraPrecoItem : public QDialog {
public:
    explicit TfrmAlteraPrecoItem(QWidget *parent = nullptr);
    db::Decimal preco_padrao;
    db::Decimal novo_preco;
    bool fecha = false;
    QLabel *lblProduto = nullptr, *lblPrecoTabela = nullptr;
    QLineEdit *edtPreco = nullptr;
    void Concluir();
    void Sair();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};

class TfrmSerial : public QDialog {
public:
    explicit TfrmSerial(QWidget *parent = nullptr);
    QLineEdit *edtSerial = nullptr;
};

class TfrmTransfComanda : public QDialog {
public:
    TfrmTransfComanda(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtOrigem = nullptr, *edtDestino = nullptr;
    // Runs the transfer; true when it was done (the dialog then closes).
    bool Transferir();
    int VendaDestino = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &dados_;
};

// The seller list ("Lista de Vendedores") and the courier list ("Lista de Entregadores").
class TFrmConsPessoaVuk : public QDialog {
public:
    enum TTipo { Vendedor, Entregador };
    TFrmConsPessoaVuk(TDados &dados, TTipo tipo, QWidget *parent = nullptr);
    int idPessoa = 0;   // in: the current one; out: the chosen one
    QString vNome;
    QLineEdit *edtLoc = nullptr;
    QListWidget *grid = nullptr;
    void Filtrar();
    void Fechar(TEscolhaLista::TSaida saida);

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TDados &dados_;
    TTipo tipo_;
    QVector<TPessoaLista> linhas_;
    bool escolhido_ = false;
};

// The operator's re-login after the idle lock.
class TfrmLoginOperador : public TFrmSupervisor {
public:
    explicit TfrmLoginOperador(QWidget *owner = nullptr);
    static QString Texto();
};

} // namespace vuk
