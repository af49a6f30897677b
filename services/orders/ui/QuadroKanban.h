#pragma once
// The kanban board control: columns side by side, cards in them, vertical scroll by the wheel,
// a click opens a card and a drag drops it on another column. It knows nothing of service
// orders: the host fills it (Limpar, AddColuna, AddCartao, Montado) and hears two events. The
// layout, the hit tests and the mouse states are in os::TDiagramaKanban; this paints them.

#include "services/orders/KanbanDiagrama.h"

#include <QWidget>
#include <functional>

using TKanbanCartao = os::TKanbanCartao;
using TKanbanColuna = os::TKanbanColuna;
using TKanbanCartaoEvent = std::function<void(QObject *Sender, int aCodigo)>;
using TKanbanSoltarEvent = std::function<void(QObject *Sender, int aCodigo, const QString &aChaveDestino)>;

class TQuadroKanban : public QWidget {
    Q_OBJECT
public:
    explicit TQuadroKanban(QWidget *AOwner = nullptr);
    ~TQuadroKanban() override;

    void Limpar();
    TKanbanColuna *AddColuna(const QString &aChave, const QString &aTitulo, unsigned aCor);
    bool AddCartao(const QString &aChave, int aCodigo, const QString &aTitulo, const QString &aTexto, const QString &aRodape);
    void Montado();
    bool TemColuna(const QString &aChave) const;

    QString TextoVazio = QStringLiteral("Nada aqui");
    TKanbanCartaoEvent OnAbrirCartao;
    TKanbanSoltarEvent OnSoltarCartao;

    os::TDiagramaKanban &Diagrama() { return FDiagrama; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void Diagramar();
    void PintarColuna(QPainter &p, const TKanbanColuna &c);
    void PintarCartao(QPainter &p, const QRect &r, const TKanbanCartao &k, bool aRealce, unsigned aCor);
    os::TDiagramaKanban FDiagrama;
    bool FCursorArrasto = false;
};
