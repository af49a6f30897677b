#pragma once
// "Gerar Grade Automática" (Tfrmgradeauto): all the sizes of the product shown by the product
// form at once, into its own grid ("Agrupado") or one product per size ("Individual"), with a
// preview of what will be made.

#include "products/GradeAutomatica.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class TBotaoBS;
class TCampoLista;
class TDados;
class TDMEstoque;

namespace produtos {
class TCadastroProduto;
}

class Tfrmgradeauto : public QDialog {
    Q_OBJECT
public:
    Tfrmgradeauto(TDados &dados, TDMEstoque &estoque, produtos::TCadastroProduto &cadastro, QWidget *parent = nullptr);
    ~Tfrmgradeauto() override;

    // Opens modally over a dimmed owner; true when something was generated.
    static bool Executar(TDados &dados, TDMEstoque &estoque, produtos::TCadastroProduto &cadastro, QWidget *parent);

    produtos::TEscolhaGrade Escolha() const;
    void Atualizar();   // the preview and the button after any change
    bool Gerar();       // F2
    bool Gerado() const { return gerado_; }

    TBotaoBS *btnNumero = nullptr, *btnRoupa = nullptr, *btnAgrupado = nullptr, *btnIndividual = nullptr, *btnGerar = nullptr,
             *btnSair = nullptr;
    QLineEdit *edtDe = nullptr, *edtAte = nullptr, *edtLista = nullptr, *edtCor = nullptr, *edtSaldo = nullptr;
    TCampoLista *cbDupla = nullptr;
    QLabel *lbTituloPrevia = nullptr, *lbPrevia = nullptr, *lbDetalhe = nullptr, *lbDicaModo = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void escolherTipo(bool numeros);
    void escolherModo(bool individual);

    TDados &dados_;
    TDMEstoque &estoque_;
    produtos::TCadastroProduto &cad_;
    bool numeros_ = true, individual_ = false, gerado_ = false;
    QWidget *numerosBox_ = nullptr, *roupaBox_ = nullptr;
    QWidget *fundo_ = nullptr;
};
