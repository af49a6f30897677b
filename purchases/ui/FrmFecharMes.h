#pragma once
// "Fechar o mês" of the purchases list: the package of the period's finished XML purchases for the
// accountant, sent by e-mail (read receipt asked) or queued to the messaging program.

#include <QDate>
#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TDados;

class TfrmFecharMes : public QDialog {
    Q_OBJECT
public:
    TfrmFecharMes(TDados &dados, const QDate &inicio, const QDate &fim, QWidget *parent = nullptr);
    QLineEdit *edtEmail, *edtFone;
    QLabel *lblArquivo, *lblStatus;
    QProgressBar *barra;
    QPushButton *btnGerar, *btnEmail, *btnWhatsApp, *btnFechar;
    void GerarZip();
    void EnviarContador();
    void MandarWhatsApp();
    QString Pacote() const;

private:
    void atualizarBotoes();
    TDados &d_;
    QDate inicio_, fim_;
};
