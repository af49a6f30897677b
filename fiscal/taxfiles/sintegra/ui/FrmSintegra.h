#pragma once
// "Sintegra": the header choices of the file, the period, the inventory date and "Gerar", which
// checks the dates, builds the lines of the current company's file, shows them and saves them
// as Sintegra/<mmyyyy>.txt beside the program.

#include <QDate>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDados;

class TfrmSintegra : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSintegra(TDados &dados, QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr;
    QLineEdit *MaskEdit1 = nullptr, *MaskEdit2 = nullptr, *MaskEdit3 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    // The company's name and IE, the previous month as the period and the last day of the
    // previous year as the inventory date.
    void Preparar();
    // "Gerar". Returns the file written, empty when nothing was written.
    QString Gerar();
    // Today for the period check (tests fix it).
    QDate Hoje() const;
    void DefinirHoje(const QDate &hoje) { hoje_ = hoje; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    TDados &dados_;
    QDate hoje_;
};
