#pragma once
// The update window: installed and offered versions, the updater's state, the release notes,
// and the buttons (and keys F5, F2, F8, Esc) to check, download and install.

#include "Atualizador.h"

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace atualizacao {

class TFormAtualizacao : public QDialog {
    Q_OBJECT
public:
    explicit TFormAtualizacao(TAtualizador &aAtualizador, QWidget *parent = nullptr);
    ~TFormAtualizacao() override;

    void Atualizar();
    bool Instalando() const { return FInstalando; }

    // What a successful installation does next: by default the updater's restart and the end
    // of the program.
    std::function<void()> AoReiniciar;

    QFrame *Situacao() const { return FSituacao; }
    QLabel *EstadoLabel() const { return FEstado; }
    QProgressBar *Progresso() const { return FProgresso; }
    QPlainTextEdit *Notas() const { return FNotas; }
    QPushButton *BtnVerificar() const { return FBtnVerificar; }
    QPushButton *BtnBaixar() const { return FBtnBaixar; }
    QPushButton *BtnInstalar() const { return FBtnInstalar; }
    QPushButton *BtnSair() const { return FBtnSair; }
    // "rótulo: valor" of each row of the situation block, in order, and each value's colour.
    QStringList Linhas() const;
    QStringList CoresDosValores() const;

    void Instalar();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void AdicionarLinha(int &y, const QString &rotulo, const QString &valor, const QString &cor = QString());

    TAtualizador &FAtualizador;
    QFrame *FSituacao = nullptr;
    QLabel *FEstado = nullptr;
    QProgressBar *FProgresso = nullptr;
    QPlainTextEdit *FNotas = nullptr;
    QPushButton *FBtnVerificar = nullptr;
    QPushButton *FBtnBaixar = nullptr;
    QPushButton *FBtnInstalar = nullptr;
    QPushButton *FBtnSair = nullptr;
    std::function<void()> FAnterior;
    bool FInstalando = false;
    QList<QPair<QLabel *, QLabel *>> FLinhas;
};

// Opens the window modally over the program's main window; brings the open one to the front
// when there is one already.
void AbrirAtualizacao(QWidget *aDono = nullptr);
// The open window, or null.
TFormAtualizacao *AtualizacaoAberta();

} // namespace atualizacao
