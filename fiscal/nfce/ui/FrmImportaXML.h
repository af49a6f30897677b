#pragma once
// "Importar XML de NFCe": authorised NFC-e XML files of a folder into the receipts, shown modally.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class TDados;

class TfrmImportaXML : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportaXML(TDados &dados, QWidget *parent = nullptr);

    QLineEdit *edtNumero = nullptr;     // the folder
    QListWidget *memLista = nullptr;    // file names to import
    QListWidget *ListBoxErro = nullptr; // "file|message"
    QPushButton *Button1 = nullptr;     // "Processar"

    void ImportarIndividual();
    void ImportarTodos();
    void Processar();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool Escolher(QString &arquivo);
    TDados &d_;
};
