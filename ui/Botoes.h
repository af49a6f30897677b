#pragma once
// Buttons of the kit: TBotaoBS (push button of every screen, footer and
// dialog) and TBotaoIcone (round icon-only button). The "Mais" button of a
// responsive footer, which opens a menu, is in MenuBS.h.

#include "Tema.h"

#include <QWidget>
#include <memory>

// A container that lays its buttons out (the kit's panels and footers): a button tells it when
// its caption, width or place in the bar changes.
class TBarraDeBotoes {
public:
    virtual void BotaoMudou() {}
    virtual void LarguraDeBotaoMudou() = 0;

protected:
    ~TBarraDeBotoes() = default;
};

class TBotaoBS : public QWidget {
    Q_OBJECT
public:
    explicit TBotaoBS(QWidget *parent = nullptr);

    QString text() const { return FLegenda; }
    void setText(const QString &t);
    QString Dica() const { return toolTip(); }
    void PorDica(const QString &d) { setToolTip(d); }

    TCorBS Cor() const { return FCor; }
    void PorCor(TCorBS v);
    QString Glifo() const { return FGlifo; }
    void PorGlifo(const QString &v);
    bool LarguraAutomatica() const { return FLarguraAutomatica; }
    void PorLarguraAutomatica(bool v);
    int LarguraExtra() const { return FLarguraExtra; }
    void PorLarguraExtra(int v);
    int Grupo() const { return FGrupo; }
    void PorGrupo(int v);
    TLadoNoRodape Lado() const { return FLado; }
    void PorLado(TLadoNoRodape v);
    bool FocoTraco() const { return FFocoTraco; }
    void PorFocoTraco(bool v);
    TTomBotao Tom() const { return FTom; }
    void PorTom(TTomBotao v);
    TFuncaoBotao Funcao() const { return FFuncao; }
    void PorFuncao(TFuncaoBotao v);
    TEstiloBotao Estilo() const { return FEstilo; }
    void PorEstilo(TEstiloBotao v);
    TLugarNoBloco Lugar() const { return FLugar; }
    void PorLugar(TLugarNoBloco v);
    bool PadraoDaAcao() const { return FPadraoDaAcao; }
    void PorPadraoDaAcao(bool v);
    TCor CorFundoDefinida() const { return FCorFundo; }
    void PorCorFundo(TCor v);
    bool Vertical() const { return FVertical; }
    void PorVertical(bool v);
    bool Recolhido() const { return FRecolhido; }
    void PorRecolhido(bool v);
    bool Disponivel() const { return FVisivelPelaTela; }
    bool Sobre() const { return FSobre; }
    bool Pressionado() const { return FPressionado; }
    int Tag() const { return FTag; }
    void PorTag(int t) { FTag = t; }

    void setVisible(bool visible) override;

    void AvisarORodape();
    bool AplicarCorDaAcao();
    void RemedirLargura();
    void PorCorpoEm(int esquerda, int topo, int largura);
    void PorCorpoNoRodape(int esquerda, int largura);
    TCor GetCorFundo() const;
    TCor CorDoBotao();
    virtual void Click();

    // Paints the button body on any painter (used by Paint and by tests).
    void DesenharCorpo(QPainter &p, int w, int h);

    QSize sizeHint() const override { return size(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;

private:
    QString FLegenda;
    QString FGlifo;
    TLugarNoBloco FLugar = lbSozinho;
    int FGrupo = 0;
    bool FFocoTraco = false;
    TEstiloBotao FEstilo = ebSecundario;
    TTomBotao FTom = tmCheio;
    TFuncaoBotao FFuncao = fnNovo;
    bool FSobre = false;
    bool FPressionado = false;
    TCor FCorFundo = clNone;
    bool FVertical = false;
    bool FLarguraAutomatica = false;
    int FLarguraExtra = 0;
    bool FRecolhido = false;
    bool FVisivelPelaTela = true;
    bool FRecolhendo = false;
    bool FPadraoDaAcao = false;
    TCorBS FCor = cbNenhuma;
    TLadoNoRodape FLado = ldPelaFuncao;
    int FTag = 0;
};

// Preferred body width of a button.
int LarguraDeBotao(const TBotaoBS *botao);
// Draws glyph + caption centred in r; returns the total width.
int PintarComGlifo(QPainter &p, const QFont &fonte, const QString &glifo, const QString &legenda,
                   const QRect &r, TCor cor);
QString RotuloRecolhido(const TBotaoBS *botao);
// The colour of a bar button that takes its action's colour, and that colour moved along the
// bar's colour chain when a button beside it already has it.
bool CorBaseNaBarra(const TBotaoBS *botao, TCor &cor);
TCor CorNaBarra(const TBotaoBS *botao, TCor padrao);


class TBotaoIcone : public QWidget {
    Q_OBJECT
public:
    explicit TBotaoIcone(QWidget *parent = nullptr);
    QString Glifo() const { return FGlifo; }
    void PorGlifo(const QString &g);
    QString GlifoAlt() const { return FGlifoAlt; }
    void PorGlifoAlt(const QString &g);
    TCor GetCorFundo() const;
    void PorCorFundo(TCor c);
    bool Sobre() const { return FSobre; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QString FGlifo;
    QString FGlifoAlt;
    TCor FCorFundo = clNone;
    bool FSobre = false;
};

