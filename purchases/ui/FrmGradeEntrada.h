#pragma once
// The variant picker of a purchase (TFrmGradeEntrada): the size/colour rows of one product in the
// kit's grid; Enter or double-click hands the chosen row back, Esc hands back none.

#include <QDialog>
#include <functional>

class TDados;
class TGradeBS;
namespace db {
class QueryModel;
}

class TFrmGradeEntrada : public QDialog {
    Q_OBJECT
public:
    TFrmGradeEntrada(TDados &dados, int produto, QWidget *parent = nullptr);
    TGradeBS *grade;
    db::QueryModel *modelo;
    // The PRODUTO_GRADE code of the current row, 0 when the grid is empty.
    int GradeAtual() const;
    int Escolhida = 0;

    // The variant row of a product that keeps variants (PRODUTO.GRADE 'S'), chosen by the
    // operator; 0 when the product keeps none or nothing was chosen. Tests answer through
    // OnEscolher.
    static int Escolher(TDados &dados, int produto, QWidget *dono = nullptr);
    static std::function<int(int produto)> OnEscolher;
    static bool ProdutoTemGrade(TDados &dados, int produto);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};
