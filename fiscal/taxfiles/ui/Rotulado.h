#pragma once
// A field with its caption above it (the caption's buddy, so Alt+letter reaches the field), as
// the tax-file screens lay out their settings.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

inline QWidget *Rotulado(const QString &rotulo, QWidget *campo, QWidget *pai)
{
    auto *w = new QWidget(pai);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto *r = new QLabel(rotulo, w);
    r->setBuddy(campo);
    l->addWidget(r);
    l->addWidget(campo);
    return w;
}
