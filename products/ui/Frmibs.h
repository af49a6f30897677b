#pragma once
// "Manutenção de Classtrib": the official IBS/CBS classification table in one wide editable grid,
// edited in a transaction of the window's own; a LINK cell opens the legal text in the browser.

#include "products/ClassificacaoTributaria.h"
#include "products/ui/FormTabelaFiscal.h"

#include <QHash>

class QPushButton;
class QTableWidget;

class Tfrmibs : public TFormTabelaFiscal {
    Q_OBJECT
public:
    explicit Tfrmibs(TDados &dados, QWidget *parent = nullptr);

    QTableWidget *grade = nullptr;
    QPushButton *btnIncluir = nullptr, *btnGravar = nullptr, *btnSair = nullptr;

    void Listar();
    // "F2 | Gravar": the changed cells.
    bool Gravar();
    // "Esc | Sair": asks, then confirms the window's work and closes.
    void Sair();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;

private:
    produtos::TTabelaClassTrib tabela_;
    QVector<QVector<QVariant>> linhas_;
    QHash<int, QHash<int, QString>> pendentes_; // row -> column -> typed text
    bool carregando_ = false;
};
