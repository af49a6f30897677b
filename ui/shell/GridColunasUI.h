#pragma once
// The column chooser "Colunas da lista": a check list of the grid's columns with a filter
// box, "Marcar todas", "Padrão" and "ESC · Fechar". Changes apply to the grid at once and
// are saved when the window closes.

#include <QDialog>
#include <QListWidget>

class QLabel;
class QLineEdit;
class TCabecalhoBS;
class TGradeBS;

class TListaColunas : public QListWidget {
    Q_OBJECT
public:
    explicit TListaColunas(QWidget *parent = nullptr);
    // Toggles a row as a click on its box does (enabled rows only).
    void Alternar(QListWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};

class TFormColunas : public QDialog {
    Q_OBJECT
public:
    TFormColunas(TGradeBS *grid, const QString &gridId, const QString &bloqueadas, QWidget *parent = nullptr);

    void Preencher();
    void MarcarTodas();
    void VoltarAoPadrao();
    QString TextoSelo() const { return FTextoSelo; }
    QString Aviso() const;
    TListaColunas *Lista() const { return FLista; }
    QLineEdit *Busca() const { return FBusca; }
    int ColunasDaLista() const { return FColunasLista; }
    bool Bloqueada(const QString &campo) const;

    // Width for k list columns with the widest caption L: (L + 56) k + 52 within 430 ... 1000.
    static int LarguraPara(int larguraMaior, int k);
    // k (2 ... 4) and rows r for n columns with b = header height + 170 and scroll bar height s.
    static void Grade(int n, int b, int s, int &k, int &r);

    void done(int r) override; // closing saves the choice

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void AoMudarItem(QListWidgetItem *item);
    void AtualizarSelo();
    TGradeBS *FGrid;
    QString FGridId;
    QString FBloqueadas;
    QLineEdit *FBusca = nullptr;
    TListaColunas *FLista = nullptr;
    TCabecalhoBS *FCabecalho = nullptr;
    QString FTextoSelo;
    QLabel *FAviso = nullptr;
    bool FMontando = false;
    bool FGravou = false;
    int FColunasLista = 2;
};

// Opens the chooser modally; nothing for no grid or a grid without a column with a field.
void EscolherColunas(TGradeBS *aGrid, const QString &aGridId, const QString &aBloqueadas = QString());
