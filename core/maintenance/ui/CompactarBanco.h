#pragma once
// The compaction dialog: the situation of the database (file, server, size, free space,
// other terminals, estimated time), "Compactar agora" when it can run, and the progress of
// the compaction line by line. After a success the program ends: the user opens it again on
// the rebuilt database.

#include "core/maintenance/ManutencaoBanco.h"

#include <QDialog>

#include <functional>

class QFrame;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormCompactar : public QDialog {
    Q_OBJECT
public:
    explicit TFormCompactar(const QString &Explicacao, QWidget *parent = nullptr);

    static constexpr int MB_POR_MINUTO = 50;
    // round(MB / 50), at least 1.
    static int Minutos(qint64 MB);
    // "não foi possível medir", "N MB" or "N,N GB".
    static QString Tamanho(qint64 MB);

    void Reavaliar();
    void IrClick();
    void Registrar(const QString &Texto);

    // Rows of the situation panel as shown (label, value), for tests.
    QList<QPair<QString, QString>> Situacao() const { return FLinhas; }

    TPreVoo FPre;
    QPlainTextEdit *FCorpo = nullptr;
    QFrame *FSituacao = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QPushButton *FBtnIr = nullptr;
    QPushButton *FBtnRever = nullptr;
    QPushButton *FBtnSair = nullptr;
    bool FRodando = false;
    bool FConcluido = false;

    // What happens after a successful compaction (the program ends); tests replace it.
    static std::function<void()> AoConcluir;

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;

private:
    void Linha(const QString &Rotulo, const QString &Valor, const QString &Cor = QString());
    QGridLayout *FGrade = nullptr;
    QList<QPair<QString, QString>> FLinhas;
};

// Opens the compaction dialog for the data module's database; an empty text shows the
// default explanation.
void CompactarBanco(const QString &Explicacao = QString());
