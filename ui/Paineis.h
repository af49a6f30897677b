#pragma once
// Containers of the kit: TPainelBS (flat or rounded panel and card),
// TCabecalhoBS (screen header), TFaixaTituloBS (blue title strip) and the
// footer (CriarRodapeBS, BotaoNoRodape, ArrumarRodape, TRodapeBS).

#include "Botoes.h"
#include "MenuBS.h"
#include "Tema.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;


class TPainelBS : public QWidget, public TComCorDeFundo, public TBarraDeBotoes {
    Q_OBJECT
public:
    explicit TPainelBS(QWidget *parent = nullptr);

    int Raio() const { return FRaio; }
    void PorRaio(int v);
    TCor CorFundo() const override { return FCorFundo; }
    void LarguraDeBotaoMudou() override;
    void PorCorFundo(TCor v);
    TCor CorBorda() const { return FCorBorda; }
    void PorCorBorda(TCor v);
    TCor CorAtras() const { return FCorAtras; }
    void PorCorAtras(TCor v);
    bool LinhaTopo() const { return FLinhaTopo; }
    void PorLinhaTopo(bool v);
    bool LinhaBase() const { return FLinhaBase; }
    void PorLinhaBase(bool v);
    bool Cartao() const { return FCartao; }
    void PorCartao(bool v);
    void ComoCartao(TCor corAtras);

    // Fired after painting, with the painter still open.
    std::function<void(TPainelBS *, QPainter &)> OnPintar;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int FRaio = 0;
    TCor FCorFundo = clWhite;
    TCor FCorBorda = clNone;
    TCor FCorAtras = clNone;
    bool FLinhaTopo = false;
    bool FLinhaBase = false;
    bool FCartao = false;
};

class TCabecalhoBS : public TPainelBS {
    Q_OBJECT
public:
    explicit TCabecalhoBS(QWidget *parent = nullptr);
    QString Titulo() const;
    void PorTitulo(const QString &t);
    QString Subtitulo() const;
    void PorSubtitulo(const QString &t);
    void RemedirSubtitulo();
    QLabel *RotuloTitulo() const { return FTitulo; }
    QLabel *RotuloSubtitulo() const { return FSub; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void Dispor();
    QWidget *FFilete;
    QLabel *FTitulo;
    QLabel *FSub;
    int FAlturaBase = 50;
    bool FRemedindo = false;
};

class TFaixaTituloBS : public QWidget {
    Q_OBJECT
public:
    explicit TFaixaTituloBS(QWidget *parent = nullptr);
    QString Titulo() const;
    void PorTitulo(const QString &t);
    QString Subtitulo() const;
    void PorSubtitulo(const QString &t);
    void RemedirSubtitulo();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void Dispor();
    QLabel *FTitulo;
    QLabel *FSub;
    int FAlturaBase = 48;
    bool FRemedindo = false;
};

class TRodapeBS : public TPainelBS {
    Q_OBJECT
public:
    explicit TRodapeBS(QWidget *parent = nullptr);
    bool Responsivo() const { return FResponsivo; }
    void PorResponsivo(bool v);
    void Arrumar();
    void BotaoMudou() override { Arrumar(); }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    bool FArrumando = false;
    bool FResponsivo = true;
};

// Word-wrapped height of a label's text at a width (at least 100), + 2.
int AlturaDoSubtitulo(QLabel *rotulo, int largura);

TCabecalhoBS *CriarCabecalhoBS(QWidget *pai, const QString &titulo, const QString &subtitulo);
TFaixaTituloBS *CriarFaixaTituloBS(QWidget *form, const QString &titulo, const QString &subtitulo);
TPainelBS *CriarRodapeBS(QWidget *pai);
TBotaoBS *BotaoNoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica,
                        TEstiloBotao estilo, std::function<void()> aoClicar, TTomBotao tom = tmCheio);
TBotaoBS *BotaoNoRodape(TPainelBS *rodape, const QString &legenda, const QString &dica,
                        TFuncaoBotao funcao, std::function<void()> aoClicar);

TLadoNoRodape LadoResolvido(const TBotaoBS *b);
int ChaveDaFila(const TBotaoBS *b);
int BlocoDe(const QWidget *painel, const TBotaoBS *b);
bool NaDireita(const QWidget *painel, const TBotaoBS *b);
std::vector<TBotaoBS *> BotoesDe(const QWidget *painel);
std::vector<TBotaoBS *> FilaDoRodape(const QWidget *painel);

void ArrumarRodape(QWidget *painel);
void IgualarBlocos(QWidget *painel);
void RecolherOQueNaoCabe(QWidget *painel);
void EncostarMais(QWidget *painel);
TBotaoMais *AcharMais(const QWidget *painel);

