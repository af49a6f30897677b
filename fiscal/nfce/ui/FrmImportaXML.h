#pragma once
// "Importar XML de NFCe": authorised NFC-e XML files of a folder into the receipts, shown modally.
// "Processar" first asks the tax authority again about the files still waiting for its confirmation
// (also with no file listed), then imports the listed files.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class TDados;
class TdmNFe;

class TfrmImportaXML : public QDialog {
    Q_OBJECT
public:
    TfrmImportaXML(TDados &dados, TdmNFe &dm, QWidget *parent = nullptr);

    QLineEdit *edtNumero = nullptr;     // the folder
    QListWidget *memLista = nullptr;    // file names to import
    QListWidget *ListBoxErro = nullptr; // "file|message"
    QListWidget *ListBoxAguardando = nullptr;   // the files waiting for the authority's confirmation
    QPushButton *Button1 = nullptr;     // "Processar"

    void ImportarIndividual();
    void ImportarTodos();
    void Processar();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool Escolher(QString &arquivo);
    void ListarAguardando();
    TDados &d_;
    TdmNFe &dm_;
};
