#pragma once
// "CFOP": lists, searches, creates and edits the fiscal operation codes. Two pages: the list
// ("Lista") and the record ("Cadastro").

#include "products/CadastroCFOP.h"

#include "products/ui/FormTabelaFiscal.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;

class TfrmCFOP : public TFormTabelaFiscal {
    Q_OBJECT
public:
    explicit TfrmCFOP(TDados &dados, QWidget *parent = nullptr);

    QStackedWidget *paginas = nullptr;
    QLabel *lblLocalizar = nullptr;
    QLineEdit *edtLocalizar = nullptr;
    QTableWidget *grade = nullptr;
    QTabBar *abasSituacao = nullptr;
    QPushButton *btnNovo = nullptr, *btnAlterar = nullptr, *btnSair = nullptr, *btnSalvar = nullptr;
    QLineEdit *edtCodigo = nullptr, *edtNome = nullptr;
    QComboBox *cbOperacao = nullptr, *cbTipo = nullptr;
    QCheckBox *ckMovEstoque = nullptr, *ckAtivo = nullptr, *ckNaoOnerosa = nullptr, *ckExclusivo = nullptr;

    void Listar();
    void Novo();
    void Alterar();
    void Salvar();
    void Sair();
    void OrdenarPor(int coluna);
    bool Cadastrando() const;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void mostrarRegistro(const produtos::LinhaCFOP &l);
    int idx_ = 0;
    bool decrescente_ = false;
    bool inserindo_ = false;
    bool podeEditar_ = false, podeIncluir_ = false;
    QVector<produtos::LinhaCFOP> linhas_;
};
