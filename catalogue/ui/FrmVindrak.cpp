/*
 * Asks for a product description and a shopping platform, and hands both to the web search. The
 * constructor builds the window and wires its two buttons: one runs the search and accepts the
 * dialog, the other rejects it. The platform travels as the combo's index, so the list and the
 * search must agree on its order.
 */
#include "catalogue/ui/FrmVindrak.h"

#include "catalogue/BuscaWeb.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmVindrak::TFrmVindrak(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFrmVindrak"));
    setWindowTitle(QStringLiteral("Busca Produto nas Plataformas Web"));
    auto *raiz = new QVBoxLayout(this);
    auto *grupo = new QGroupBox(QStringLiteral("Pesquisar"), this);
    auto *g = new QVBoxLayout(grupo);
    g->addWidget(new QLabel(QStringLiteral("Produto"), grupo));
    edtbusca = new QLineEdit(grupo);
    edtbusca->setToolTip(QStringLiteral("Informe Descrição do Produto"));
    // textEdited fires for the user's typing but not for setText, so rewriting the text here does
    // not call this again. setText moves the cursor to the end, hence the saved position.
    connect(edtbusca, &QLineEdit::textEdited, edtbusca, [this](const QString &t) {
        const int pos = edtbusca->cursorPosition();
        edtbusca->setText(t.toUpper());
        edtbusca->setCursorPosition(pos);
    });
    g->addWidget(edtbusca);
    g->addWidget(new QLabel(QStringLiteral("Plataforma"), grupo));
    cmbSite = new QComboBox(grupo);
    // Filled in the order of Plataformas(), because ButtonBuscarClick passes the row number, not
    // the name.
    for (const auto &p : busca_web::Plataformas())
        cmbSite->addItem(p.Nome);
    // The platform shown when the window opens counts as chosen.
    cmbSite->setCurrentIndex(0);
    g->addWidget(cmbSite);
    raiz->addWidget(grupo);
    auto *botoes = new QHBoxLayout;
    auto *buscar = new QPushButton(QStringLiteral("Buscar Produto"), this);
    buscar->setObjectName(QStringLiteral("ButtonBuscar"));
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setObjectName(QStringLiteral("SpeedButton1"));
    botoes->addStretch();
    botoes->addWidget(buscar);
    botoes->addWidget(fechar);
    raiz->addLayout(botoes);
    connect(buscar, &QPushButton::clicked, this, &TFrmVindrak::ButtonBuscarClick);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 200);
}

void TFrmVindrak::ButtonBuscarClick()
{
    if (edtbusca->text().trimmed().isEmpty())
        return;
    busca_web::Buscar(cmbSite->currentIndex(), edtbusca->text());
    accept();
}
