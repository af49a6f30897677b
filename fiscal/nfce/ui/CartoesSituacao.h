#pragma once
// The status cards of the fiscal lists' top band: one card per situation with its count and
// name; a click selects it. The selected card is filled with its colour, the others lightened.
// Shared by the NF-e list (the NFC-e screen paints its own the same way).

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QFrame;
class QLabel;

class TCartoesSituacao : public QWidget {
    Q_OBJECT
public:
    struct TCartao {
        QString Nome, Cor, Dica;
    };
    explicit TCartoesSituacao(const std::vector<TCartao> &cartoes, QWidget *parent = nullptr);

    void PorNumero(int indice, const QString &texto);
    QString Numero(int indice) const;
    void PorSelecionado(int indice);
    int Selecionado() const { return selecionado_; }
    int Quantidade() const { return int(cartoes_.size()); }
    QFrame *Cartao(int indice) const { return cartoes_.at(size_t(indice)); }
    std::function<void(int indice)> AoEscolher;

    // The colours of a card: fill, border and text.
    static QString Clarear(const QString &cor, int pct);
    static QString Escurecer(const QString &cor, int pct);
    static QString CorDoTexto(const QString &fundo);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void Pintar();
    std::vector<TCartao> definicao_;
    std::vector<QFrame *> cartoes_;
    std::vector<QLabel *> numeros_, rotulos_;
    int selecionado_ = 0;
};
