#pragma once
// The MDF-e list as far as this build goes: the company's manifests, newest first, with "F2 Novo"
// and "F3 | Alterar" opening the editor and "F8 | Imprimir" the DAMDFE of a transmitted one.

#include <QWidget>

class QTableWidget;
class TDados;
class TDmMDFe;

class TfrmConsMDFe : public QWidget {
public:
    TfrmConsMDFe(TDados &dados, TDmMDFe &dm, QWidget *pai = nullptr);
    void Atualizar();
    void Novo();
    void Alterar();
    void Imprimir();

protected:
    void keyPressEvent(class QKeyEvent *e) override;

private:
    int codigoAtual() const;
    QString situacaoAtual() const;
    TDados &d_;
    TDmMDFe &dm_;
    QTableWidget *grade_;
};
