#pragma once
// The variant picker: a small window listing a product's variants (size, colour, stock, price);
// Enter or a double click takes the highlighted one, Esc leaves with 0.

#include "checkout/GradeVuk.h"

#include <QDialog>

class QLabel;
class QTableWidget;
class QPushButton;
class TDados;

namespace vuk {

class TFrmGrade : public QDialog {
public:
    TFrmGrade(const QVector<TVariacaoVuk> &linhas, QWidget *parent = nullptr);
    int idGrade = 0;
    TApresentacaoGrade Apresentacao;
    QTableWidget *DBGrid1 = nullptr;
    QLabel *FTitulo = nullptr, *FSub = nullptr, *FVazio = nullptr;
    QPushButton *FBtEscolher = nullptr, *FBtCancelar = nullptr;

    void Escolher();
    void AoCancelar();
    // Opens the picker for a product; the chosen PRODUTO_GRADE code, 0 when none.
    static int EscolherVariacao(TDados &dados, int produto, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QVector<TVariacaoVuk> linhas_;
};

} // namespace vuk
