#pragma once
// The variant picker: a small window listing a product's variants (size, colour, stock, price);
// Enter or a double click takes the highlighted one, Esc leaves with 0.

#include "checkout/GradeVuk.h"

#include <QDialog>
#include <functional>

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
    // Called with the highlighted variant (nullptr when none) every time the highlight moves:
    // the sale screen shows that variant's price and total meanwhile.
    std::function<void(const TVariacaoVuk *)> AoMudarLinha;
    void AvisarLinhaAtual();
    // Opens the picker for a product; the chosen PRODUTO_GRADE code, 0 when none.
    static int EscolherVariacao(TDados &dados, int produto, QWidget *parent = nullptr,
                                std::function<void(const TVariacaoVuk *)> aoMudarLinha = {});

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QVector<TVariacaoVuk> linhas_;
};

} // namespace vuk
