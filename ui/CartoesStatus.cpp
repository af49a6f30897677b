#include "ui/CartoesStatus.h"

#include "ui/Paineis.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>

QRect GeometriaDoCartao(int i, int n, int larguraFaixa, int alturaFaixa, int larguraCartao, int passo)
{
    // From the right edge less 14 px, the last card first.
    const int posicao = larguraFaixa - 14 - (n - 1 - i) * passo;
    return QRect(posicao - larguraCartao, (alturaFaixa - 46) / 2 + 4, larguraCartao, 42);
}

CoresDoCartao CoresDoCartaoStatus(TCor cor, bool selecionado)
{
    if (selecionado)
        return {cor, cor, CorDoTextoSobre(cor)};
    return {Sombrear(cor, -80), Sombrear(cor, -55), cor};
}

TCartoesStatus::TCartoesStatus(QWidget *faixa, std::vector<DefinicaoCartao> cartoes, int largura, int passo,
                               const QString &prefixoCartao, const QString &prefixoNumero, const QString &prefixoRotulo)
    : QObject(faixa), faixa_(faixa), def_(std::move(cartoes)), largura_(largura), passo_(passo)
{
    for (int i = 0; i < int(def_.size()); ++i) {
        auto *c = new TPainelBS(faixa);
        c->setObjectName(prefixoCartao + QString::number(i));
        c->ComoCartao(clWhite);
        c->PorRaio(6);
        c->PorCorFundo(clWhite);
        c->setCursor(Qt::PointingHandCursor);
        c->setToolTip(def_[i].dica);
        c->setProperty("Tag", i);
        c->installEventFilter(this);
        cartoes_.push_back(c);
        numeros_.push_back(criarRotulo(c, prefixoNumero, i, 4, 22, 19));
        numeros_.back()->setText(QStringLiteral("-"));
        rotulos_.push_back(criarRotulo(c, prefixoRotulo, i, 26, 13, 10));
        rotulos_.back()->setText(def_[i].legenda);
        c->show();
    }
    faixa_->installEventFilter(this);
    Posicionar();
    Pintar();
}

QLabel *TCartoesStatus::criarRotulo(TPainelBS *cartao, const QString &nome, int i, int topo, int altura, int fonte)
{
    auto *l = new QLabel(cartao);
    l->setObjectName(nome + QString::number(i));
    l->setGeometry(0, topo, largura_, altura);
    l->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(fonte);
    l->setFont(f);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setCursor(Qt::PointingHandCursor);
    l->setToolTip(def_[i].dica);
    l->setProperty("Tag", i);
    l->installEventFilter(this);
    return l;
}

void TCartoesStatus::Posicionar()
{
    const int n = int(cartoes_.size());
    for (int i = 0; i < n; ++i)
        cartoes_[i]->setGeometry(GeometriaDoCartao(i, n, faixa_->contentsRect().width(), faixa_->height(), largura_, passo_));
}

void TCartoesStatus::Pintar()
{
    for (int i = 0; i < int(cartoes_.size()); ++i) {
        const CoresDoCartao c = CoresDoCartaoStatus(def_[i].cor, i == selecionado_);
        cartoes_[i]->PorCorFundo(c.fundo);
        cartoes_[i]->PorCorBorda(c.borda);
        const QString estilo = QStringLiteral("color: %1; background: transparent;").arg(QCor(c.texto).name());
        numeros_[i]->setStyleSheet(estilo);
        rotulos_[i]->setStyleSheet(estilo);
        cartoes_[i]->update();
    }
}

void TCartoesStatus::Selecionar(int i)
{
    if (i < 0 || i >= int(cartoes_.size()))
        return;
    selecionado_ = i;
    Pintar();
}

void TCartoesStatus::PorContagens(const std::vector<std::optional<qint64>> &contagens)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    for (int i = 0; i < int(numeros_.size()); ++i) {
        const bool tem = i < int(contagens.size()) && contagens[i].has_value();
        numeros_[i]->setText(tem ? br.toString(*contagens[i]) : QStringLiteral("-"));
    }
}

QString TCartoesStatus::TextoNumero(int i) const { return numeros_[i]->text(); }

bool TCartoesStatus::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == faixa_) {
        if (ev->type() == QEvent::Resize)
            Posicionar();
        return false;
    }
    if (ev->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(ev)->button() == Qt::LeftButton) {
        const QVariant tag = obj->property("Tag");
        if (tag.isValid()) {
            Selecionar(tag.toInt());
            if (OnClicado)
                OnClicado(selecionado_);
            return true;
        }
    }
    return false;
}
