#pragma once
// Tax rules per NCM: the browser "Tributação Por NCM" (filters, the rules of the company scope,
// the products of the chosen rule's NCM, the two reports) and the rule editor
// "Cadastro Tributação Por NCM".

#include "products/RegraNcm.h"

#include <QDialog>
#include <QWidget>

class TDados;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTabWidget;

class TfrmCadTribNcm : public QDialog {
    Q_OBJECT
public:
    TfrmCadTribNcm(TDados &dados, const QString &ncm, const QString &origem, const QString &destino, const QString &cfop, QWidget *parent = nullptr);

    // F5: the save; true when written.
    bool Gravar();
    // Leaving the CFOP with the four key fields filled: the rule of that key, when there is one,
    // is loaded after "Sim".
    void ConferirChave();

    QLineEdit *edtNcm, *edtOrigem, *edtDestino, *edtCfop, *edtCst, *edtCsosn, *edtCste, *edtCsts, *edtCstIpi, *edtAnp;
    QLineEdit *edtAliqIcms, *edtReducao, *edtAliqReduzida, *edtFcp, *edtDiferido, *edtMvaNormal, *edtMva, *edtPis, *edtCofins, *edtAliqIpi, *edtGlp,
        *edtGnn, *edtGni;
    QCheckBox *ckVendaVuk, *ckMonofasico;
    QLabel *lblCst, *lblCsosn, *lblCste, *lblCsts, *lblCstIpi;

    // F4 in a code field: its look-up; the chosen code is written to the field.
    void Localizar(QLineEdit *campo);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void resolver(QLineEdit *e, QLabel *l, const QString &tabela);
    bool conferirNcm();
    bool conferirCfop();
    TDados &d_;
    void carregar(const produtos::TRegraNcm &r);
    produtos::TRegrasNcm regras_;
    QString chaveConfirmada_;
};

class TfrmBuscaTribNCM : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBuscaTribNCM(TDados &dados, QWidget *parent = nullptr);

    void Pesquisar();
    void Novo();
    void Alterar();
    void Imprimir();

    QLineEdit *edtNcm, *edtOrigem, *edtDestino, *edtCfop;
    QCheckBox *ckVendaVuk;
    QTabWidget *abas;
    QTableWidget *grade, *gradeProdutos;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void mostrarProdutos();
    void localizar(QLineEdit *campo);
    TDados &d_;
    produtos::TRegrasNcm regras_;
    QVector<produtos::TRegraNcm> lista_;
};
