#pragma once
// The backdrop of the main window while a modal window runs: the first modal window that shows
// dims the main window (the kit's backdrop); when the last one closes the backdrop goes. The
// dialogs of the dialog service dim by themselves and are left out.

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class TFundoModal : public QObject {
public:
    explicit TFundoModal(QWidget *principal);
    ~TFundoModal() override;

    QWidget *Fundo() const { return FFundoModal; }
    int Modais() const;

    // The kit's backdrop by default; tests count.
    std::function<QWidget *()> Criar;
    std::function<void(QWidget *&)> Liberar;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void fechou(QWidget *w);
    QPointer<QWidget> FPrincipal;
    QWidget *FFundoModal = nullptr;
    QList<QPointer<QWidget>> FModais;
};
