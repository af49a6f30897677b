#include "CartoesSituacao.h"

#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

TCartoesSituacao::TCartoesSituacao(const std::vector<TCartao> &cartoes, QWidget *parent) : QWidget(parent), definicao_(cartoes)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    for (size_t i = 0; i < definicao_.size(); ++i) {
        auto *c = new QFrame(this);
        c->setObjectName(QStringLiteral("cartaoSit%1").arg(i));
        c->setFixedSize(92, 42);
        c->setToolTip(definicao_[i].Dica);
        c->setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(c);
        v->setContentsMargins(2, 1, 2, 1);
        v->setSpacing(0);
        auto *n = new QLabel(QStringLiteral("-"), c);
        n->setAlignment(Qt::AlignCenter);
        auto *r = new QLabel(definicao_[i].Nome, c);
        r->setAlignment(Qt::AlignCenter);
        v->addWidget(n);
        v->addWidget(r);
        for (QWidget *w : {static_cast<QWidget *>(c), static_cast<QWidget *>(n), static_cast<QWidget *>(r)})
            w->installEventFilter(this);
        cartoes_.push_back(c);
        numeros_.push_back(n);
        rotulos_.push_back(r);
        h->addWidget(c);
    }
    Pintar();
}

QString TCartoesSituacao::Clarear(const QString &cor, int pct)
{
    const QColor c(cor);
    const auto mistura = [&](int x) { return x + (255 - x) * pct / 100; };
    return QColor(mistura(c.red()), mistura(c.green()), mistura(c.blue())).name().toUpper();
}

QString TCartoesSituacao::Escurecer(const QString &cor, int pct)
{
    const QColor c(cor);
    const auto mistura = [&](int x) { return x * (100 - pct) / 100; };
    return QColor(mistura(c.red()), mistura(c.green()), mistura(c.blue())).name().toUpper();
}

QString TCartoesSituacao::CorDoTexto(const QString &fundo)
{
    const QColor c(fundo);
    const int luz = (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000;
    return luz > 150 ? QStringLiteral("#212529") : QStringLiteral("#FFFFFF");
}

void TCartoesSituacao::PorNumero(int indice, const QString &texto)
{
    if (indice >= 0 && indice < Quantidade())
        numeros_[size_t(indice)]->setText(texto);
}

QString TCartoesSituacao::Numero(int indice) const
{
    return indice >= 0 && indice < Quantidade() ? numeros_[size_t(indice)]->text() : QString();
}

void TCartoesSituacao::PorSelecionado(int indice)
{
    selecionado_ = indice;
    Pintar();
}

void TCartoesSituacao::Pintar()
{
    for (size_t i = 0; i < cartoes_.size(); ++i) {
        const QString &cor = definicao_[i].Cor;
        const bool sel = int(i) == selecionado_;
        const QString fundo = sel ? cor : Clarear(cor, 68);
        const QString borda = sel ? cor : Clarear(cor, 45);
        const QString texto = sel ? CorDoTexto(cor) : Escurecer(cor, 60);
        cartoes_[i]->setStyleSheet(
            QStringLiteral("#cartaoSit%1 { background: %2; border: 1px solid %3; border-radius: 6px; }").arg(i).arg(fundo, borda));
        numeros_[i]->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: bold; color: %1; background: transparent;").arg(texto));
        rotulos_[i]->setStyleSheet(QStringLiteral("font-size: 10px; color: %1; background: transparent;").arg(texto));
    }
}

bool TCartoesSituacao::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        for (size_t i = 0; i < cartoes_.size(); ++i)
            if (o == cartoes_[i] || o == numeros_[i] || o == rotulos_[i]) {
                PorSelecionado(int(i));
                if (AoEscolher)
                    AoEscolher(int(i));
                return true;
            }
    }
    return QWidget::eventFilter(o, e);
}
