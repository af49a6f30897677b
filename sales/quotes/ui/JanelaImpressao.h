#pragma once
// The print-choice window of the quotation and sales lists: "Folha A4" (opened on screen
// first) or "Bobina" (straight to the till's thermal printer), chosen by a click on its card;
// Esc and "Fechar" choose nothing. The sales version also asks whether the customer's address
// is printed, and reports that box also when the window is closed without a choice.

#include <QDialog>

class QCheckBox;
class TPainelBS;

class TJanelaImpressao : public QDialog {
    Q_OBJECT
public:
    // Quotations version.
    explicit TJanelaImpressao(const QString &aSubtitulo, QWidget *parent = nullptr);
    // Sales version, with the address box.
    TJanelaImpressao(const QString &aSubtitulo, bool aEndereco, QWidget *parent = nullptr);

    // 0 none (closed), 1 A4 sheet, 2 receipt roll.
    int FEscolha = 0;
    bool ComEndereco() const;
    bool VersaoVendas() const { return FChk != nullptr; }

    void EscolherOpcao(int tag);
    void CancelarEscolha();
    TPainelBS *Opcao(int tag) const { return tag == 1 ? FOpA4 : FOpBobina; }
    QCheckBox *CaixaEndereco() const { return FChk; }

    // Dims the screen, shows the window modally and answers the choice (and the address box).
    static int Escolher(QWidget *pai, const QString &aSubtitulo);
    static int Escolher(QWidget *pai, const QString &aSubtitulo, bool &aEndereco);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void MontarJanela(const QString &aSubtitulo, bool vendas);
    TPainelBS *CriarOpcao(QWidget *corpo, int tag, int topo, const QString &nome);
    void PintarOpcao(TPainelBS *p, QPainter &c);

    QCheckBox *FChk = nullptr;
    TPainelBS *FOpA4 = nullptr, *FOpBobina = nullptr;
    QString FDescricaoA4;
};
