#include "GridElastico.h"
#include "GradeBS.h"

#include <QApplication>
#include <QHash>
#include <QScrollBar>
#include <QStyle>

void AjustaColunasGrid(TGradeBS *grade, const QString &spec) {
    if (!grade || grade->QtdColunas() == 0 || !grade->model()) return;
    const int total = grade->width();
    int cliente = grade->viewport()->width() + (grade->verticalHeader()->isVisible() ? grade->verticalHeader()->width() : 0);
    int W = cliente > 50 ? cliente : total;
    const int barra = grade->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // room for a vertical scroll bar that may appear
    if (total - cliente < barra) W -= barra;
    if (grade->verticalHeader()->isVisible()) W -= 12;

    QHash<QString, QString> pesos;
    for (const QString &par : spec.split(QLatin1Char(';'))) {
        const int eq = par.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        pesos.insert(par.left(eq).toUpper(), par.mid(eq + 1));
    }
    int F = 0, T = 0, N = 0;
    std::vector<TColunaBS *> nomeadas;
    const QHeaderView *h = grade->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        TColunaBS *c = grade->ColunaDoIndice(h->logicalIndex(v));
        if (!c || !c->Visivel()) continue;
        const QString k = c->Chave();
        if (!pesos.contains(k)) {
            F += c->Largura() + 1;
            continue;
        }
        bool ok = false;
        int p = pesos.value(k).toInt(&ok);
        if (!ok) p = 1;
        T += p;
        ++N;
        nomeadas.push_back(c);
    }
    if (T < 1 || N == 0) return;
    const int L = std::max(W - F - N, 90 * N);
    int R = L;
    for (size_t i = 0; i < nomeadas.size(); ++i) {
        TColunaBS *c = nomeadas[i];
        bool ok = false;
        int p = pesos.value(c->Chave()).toInt(&ok);
        if (!ok) p = 1;
        int w = (i + 1 == nomeadas.size()) ? R : p * L / T;
        if (w < 60) w = 60;
        R -= w;
        c->PorLargura(w);
    }
}
