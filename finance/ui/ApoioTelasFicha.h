#pragma once
// Small widget helpers shared by the running-account, receipt and payment-method screens.

#include "base/dialogo/Dialogo.h"
#include "finance/Recusa.h"
#include "ui/Abas.h"
#include "platform/db/Decimal.h"
#include "ui/CampoData.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <optional>
#include <vector>

namespace financeiro::telas {

// Runs a screen's own dialog and gives the keys back to the screen when it closes: with no
// window manager nobody activates the screen's window again, so its F keys would do nothing
// until a click. The grid takes the focus.
inline void executarDevolvendoFoco(QDialog &d, QWidget *alvo)
{
    d.exec();
    DevolverAtivacao(alvo);
}

inline QPushButton *botao(const QString &texto, const QString &dica, QWidget *pai)
{
    auto *b = new QPushButton(texto, pai);
    b->setAutoDefault(false);
    b->setToolTip(dica);
    return b;
}

inline QDateEdit *campoData(QWidget *pai, const QDate &d = QDate::currentDate())
{
    auto *e = new QDateEdit(pai);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setCalendarPopup(true);
    e->setDate(d);
    e->setToolTip(QStringLiteral("Digite a data ou F4 para o calendário"));
    DigitarDataPorParte(e);
    return e;
}

inline QLineEdit *campoValor(QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,-]*")), e));
    return e;
}

// A text box that keeps what is typed in upper case.
inline QLineEdit *campoMaiusculo(QWidget *pai, int tamanho)
{
    auto *e = new QLineEdit(pai);
    e->setMaxLength(tamanho);
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        const QString u = t.toUpper();
        if (u != t) {
            const int pos = e->cursorPosition();
            e->setText(u);
            e->setCursorPosition(pos);
        }
    });
    return e;
}

inline std::optional<db::Decimal> lerValor(const QLineEdit *e)
{
    if (e->text().trimmed().isEmpty())
        return std::nullopt;
    return TDialogo::LerValor(e->text());
}

inline void encher(QComboBox *c, const std::vector<std::pair<int, QString>> &e, int atual, const QString &vazio = QString())
{
    c->clear();
    if (!vazio.isEmpty())
        c->addItem(vazio, 0);
    for (const auto &[codigo, nome] : e)
        c->addItem(nome, codigo);
    c->setCurrentIndex(c->findData(atual));
    if (c->currentIndex() < 0 && !vazio.isEmpty())
        c->setCurrentIndex(0);
}

inline int codigoDe(const QComboBox *c) { return c->currentIndex() >= 0 ? c->currentData().toInt() : 0; }

inline void mostrarRecusa(const Recusa &r, QWidget *foco)
{
    TDialogo::Avisar(r.titulo, r.mensagem);
    if (foco)
        foco->setFocus();
}

// Enter moves to the next field.
inline bool enterComoTab(QWidget *w, QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &tab);
        return true;
    }
    return false;
}

inline QTableWidget *novaGrade(QWidget *pai, const QStringList &titulos)
{
    auto *g = new QTableWidget(pai);
    g->setColumnCount(int(titulos.size()));
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->setAlternatingRowColors(true);
    return g;
}

inline QTableWidgetItem *item(const QString &t, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *i = new QTableWidgetItem(t);
    i->setTextAlignment(a);
    return i;
}

} // namespace financeiro::telas
