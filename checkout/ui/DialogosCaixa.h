#pragma once
// The cash dialogs of the checkout: opening a till, and putting money in or taking it out.
// Both are thin screens over the rules of checkout/Caixa.h.

#include "checkout/Caixa.h"

#include <QDialog>

class QLineEdit;
class QLabel;
class TCampoLista;
class TBotaoBS;
class TDados;

class TfrmAbreCaixa : public QDialog {
    Q_OBJECT
public:
    TfrmAbreCaixa(TDados &dados, QWidget *parent = nullptr);
    vuk::TAberturaCaixa &Regras() { return FRegras; }
    TCampoLista *cbCaixa = nullptr;
    QLineEdit *edtValor = nullptr;
    TBotaoBS *btnAbrir = nullptr;
    TBotaoBS *btnCancelar = nullptr;
    void Preparar();   // the show routine: list, preselection, warning
    void Abrir();
    void Sair();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void preencherLista();
    TDados &FDados;
    vuk::TAberturaCaixa FRegras;
};

class TFrmSuprimento_Sangria : public QDialog {
    Q_OBJECT
public:
    TFrmSuprimento_Sangria(TDados &dados, vuk::TTipoMovCaixa tipo, QWidget *parent = nullptr);
    vuk::TSuprimentoSangria &Regras() { return FRegras; }
    QLineEdit *edtValor = nullptr;
    QLineEdit *edtHistorico = nullptr;
    TCampoLista *cbPlano = nullptr;
    TCampoLista *cbDestino = nullptr; // withdrawal only
    TBotaoBS *btnGravar = nullptr;
    TBotaoBS *btnCancelar = nullptr;
    void Gravar();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &FDados;
    vuk::TSuprimentoSangria FRegras;
    std::vector<int> FPlanos;
};
