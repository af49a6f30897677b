#pragma once
// The windows of the small registers: "Vendedores", "Mesas", "Máquinas de Cartão" and
// "Entregador". Each is a modal dialog with a list page (search box, column chosen by a click on
// its title) and an entry page, over the rules of registers/auxiliares.

#include "platform/reports/Relatorio.h"
#include "registers/auxiliares/CadastrosAuxiliares.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QFormLayout;
class TDados;

// The list and entry pages, the keys and the rights shared by the four registers.
class TFormCadastroAuxiliar : public QDialog {
    Q_OBJECT
public:
    TFormCadastroAuxiliar(TDados &dados, const QString &titulo, const QString &menu, const QString &forma,
                          const QStringList &colunas, QWidget *parent);

    void Listar();
    virtual void Novo();
    void Alterar();
    void Salvar();
    void Cancelar();
    void OrdenarPor(int coluna);
    bool NaLista() const;
    // "F4 | Imprimir": the list as filtered now in the register's template, beside the company's
    // row; an empty list says so. Only the registers that have a printed list.
    void Imprimir();

    QStackedWidget *paginas = nullptr;
    QLabel *lblLocalizar = nullptr;
    QLineEdit *edtLocalizar = nullptr;
    QTableWidget *grade = nullptr;
    QPushButton *btnNovo = nullptr, *btnAlterar = nullptr, *btnImprimir = nullptr, *btnSalvar = nullptr, *btnCancelar = nullptr;
    bool PodeIncluir = false, PodeEditar = false;

protected:
    // The rows of the list (one text per column) for the search; the entry of row `i` or of a new one.
    virtual QVector<QStringList> linhas(const cadastros::TBusca &b) = 0;
    virtual void preencherNovo() = 0;
    virtual void preencherLinha(int i) = 0;
    virtual bool gravar(bool novo) = 0;
    virtual bool buscaPorNome() const { return coluna_ == 1; }
    virtual void excluir() {}
    virtual QString colunaOrdem() const { return QString(); }
    // The printed list: template file of the Relatorio folder, dataset name and the rows (an empty
    // file name: the register prints nothing).
    struct TImpressao {
        QString Modelo, Conjunto;
        relatorio::TTabela Linhas;
        QVariantHash Variaveis;   // the template's variables (EMITIDO...)
    };
    virtual TImpressao impressao() const { return {}; }
    QFormLayout *formulario = nullptr;
    bool fecharComEsc = false;   // Esc on the list closes the register (tables)
    TDados &d_;
    int coluna_ = 0;

    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QStringList titulos_;
    bool decrescente_ = false, novo_ = false;
};

class TfrmVendedor : public TFormCadastroAuxiliar {
    Q_OBJECT
public:
    explicit TfrmVendedor(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr, *edtCMA = nullptr, *edtCMP = nullptr;
    QCheckBox *ckAtivo = nullptr;
    void Excluir() { excluir(); }

protected:
    QVector<QStringList> linhas(const cadastros::TBusca &b) override;
    void preencherNovo() override;
    void preencherLinha(int i) override;
    bool gravar(bool novo) override;
    void excluir() override;
    TImpressao impressao() const override;

private:
    QVector<cadastros::TVendedor> lista_;
    cadastros::TVendedor atual_;
};

class TfrmMesas : public TFormCadastroAuxiliar {
    Q_OBJECT
public:
    explicit TfrmMesas(TDados &dados, QWidget *parent = nullptr);
    // "F2 | Gerar": asks the quantity and generates; there is no entry page for a new table.
    void Novo() override;
    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr;

protected:
    QVector<QStringList> linhas(const cadastros::TBusca &b) override;
    void preencherNovo() override;
    void preencherLinha(int i) override;
    bool gravar(bool novo) override;

private:
    QVector<cadastros::TMesa> lista_;
};

class TfrmMaquinaCartao : public TFormCadastroAuxiliar {
    Q_OBJECT
public:
    explicit TfrmMaquinaCartao(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtNome = nullptr, *edtCnpj = nullptr, *edtInstituicao = nullptr, *edtModelo = nullptr, *edtSerie = nullptr,
              *edtTerminal = nullptr, *edtTaxa = nullptr, *edtObs = nullptr;
    QCheckBox *ckAtivo = nullptr;
    QListWidget *clbBandeiras = nullptr;

protected:
    QVector<QStringList> linhas(const cadastros::TBusca &b) override;
    void preencherNovo() override;
    void preencherLinha(int i) override;
    bool gravar(bool novo) override;
    QString colunaOrdem() const override;

private:
    void marcar(const QStringList &codigos);
    QVector<cadastros::TMaquinaCartao> lista_;
    cadastros::TMaquinaCartao atual_;
};

class TfrmEntregador : public TFormCadastroAuxiliar {
    Q_OBJECT
public:
    explicit TfrmEntregador(TDados &dados, QWidget *parent = nullptr);
    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr;

protected:
    QVector<QStringList> linhas(const cadastros::TBusca &b) override;
    void preencherNovo() override;
    void preencherLinha(int i) override;
    bool gravar(bool novo) override;
    TImpressao impressao() const override;

private:
    QVector<cadastros::TEntregador> lista_;
    cadastros::TEntregador atual_;
};
