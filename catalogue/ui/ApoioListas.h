#pragma once
// What the catalogue's list screens share: the user's rights on a screen, the report of a list
// (the company's row beside it, a missing template said with its path), and a clickable card.

#include "platform/reports/Relatorio.h"

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class TDados;

namespace listas_ui {

struct TDireitos {
    bool Visualizar = false, Editar = false, Incluir = false, Excluir = false;
};
// The rights of the user on the screen of that menu item (TDados::Habilitacoes). An empty menu
// item: every right.
TDireitos LerDireitos(TDados &d, const QString &menu, const QString &form);

// The company's row, as the templates' frxDBEmpresa.
relatorio::TTabela TabelaEmpresa(TDados &d);
// The template of the Relatorio folder; false (the user told under `titulo`, the path in the
// text: `prefixo` + path, or the layer's own message when `prefixo` is empty) when it cannot load.
bool CarregarModelo(TDados &d, relatorio::TRelatorio &rel, const QString &arquivo, const QString &titulo,
                    const QString &prefixo = QString());

// The kit's rounded box around an edit, sized for a layout.
QWidget *CampoEmCaixa(QWidget *edit);

// A card of the situation: a title, a figure, a colour; a click anywhere on it.
class TCartaoLista : public QFrame {
public:
    TCartaoLista(const QString &titulo, const QString &dica, unsigned cor, QWidget *pai);
    void PorNumero(const QString &n);
    QString Numero() const;
    void PorMarcado(bool m);
    std::function<void()> AoClicar;

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    QLabel *FTitulo, *FNumero;
    unsigned FCor;
};

} // namespace listas_ui
