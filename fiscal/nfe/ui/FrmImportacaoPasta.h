#pragma once
// The screen of a folder import of NF-e XML files, shown modally: "Caminho" (the folder), the
// tab "Notas" with the file names to process (Delete removes the selected ones) and the tab
// "Erros" with one "file|reason" line per file that failed in the last run. The file dialog
// gives the folder; "Processar" imports the list one file at a time, the window staying
// responsive and the button off until the run ends. Each import fills in what it records.

#include "fiscal/nfe/ImportaXMLNFe.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TDados;

class TFrmImportacaoPasta : public QDialog {
    Q_OBJECT
public:
    TFrmImportacaoPasta(TDados &dados, const QString &titulo, bool caminhoEditavel, QWidget *parent = nullptr);

    QLineEdit *edtNumero = nullptr;      // "Caminho"
    QListWidget *memLista = nullptr;     // "Notas"
    QListWidget *ListBoxErro = nullptr;  // "Erros"
    QTabWidget *Abas = nullptr;
    QPushButton *BotaoTodos = nullptr, *BotaoIndividual = nullptr, *BotaoProcessar = nullptr;

    // The file chosen in the dialog (empty: none). Tests put their own here.
    std::function<QString()> EscolherArquivo;

    void ImportarTodos();
    void ImportarIndividual();
    void Processar();
    // The folder typed in "Caminho": an existing folder is listed, anything else does nothing.
    void SaiuDoCaminho();

protected:
    // The run over the list (the import's Processar), calling `aposArquivo` after each file.
    virtual nfe::TResultadoImportacaoXML ProcessarLista(const QString &pasta, const QStringList &nomes,
                                                        const nfe::TAposArquivo &aposArquivo) = 0;
    // The run's log line and its summary to the user.
    virtual void Concluir(const nfe::TResultadoImportacaoXML &r) = 0;
    // The key F3 stands for.
    virtual void TeclaF3() = 0;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    TDados &d_;

private:
    bool escolher(QString &arquivo);
    void listar(const QString &pasta);
};
