#pragma once
// The checkout's own controls on top of the kit: the key-labelled button with auto-repeat, the
// action footer that lays such buttons out in groups, the big amount field of the payment screen
// and the payment-method card.

#include "ui/Botoes.h"
#include "ui/Paineis.h"
#include "ui/Tema.h"

#include "platform/db/Decimal.h"

#include <QLineEdit>
#include <functional>

class QTimer;

// The timer behind an auto-repeat button; tests give a clock of their own.
class TRelogioRepeticao {
public:
    virtual ~TRelogioRepeticao() = default;
    // Calls `tique` once after `ms`; a new call replaces the pending one.
    virtual void Agendar(int ms, std::function<void()> tique) = 0;
    virtual void Parar() = 0;
};

TCor MisturarCor(TCor primeira, TCor segunda, int percentual);
// The checkout's fonts: a family at a pixel size, bold or not.
QFont FonteDaFamilia(const QString &familia, int px, bool negrito);
int MedirTexto(const QFont &fonte, const QString &texto);
int AlturaDaFonte(const QFont &fonte);
void PintarPilulaTexto(QPainter &p, const QRect &r, const QString &texto, TCor fundo, TCor borda, TCor cor);
void RepintarCartoesFormaPgto(QWidget *container);

class TBotaoVuk : public TBotaoBS {
    Q_OBJECT
public:
    explicit TBotaoVuk(QWidget *parent = nullptr);
    ~TBotaoVuk() override;

    QString Tecla() const { return FTecla; }
    void PorTecla(const QString &t);
    bool Destaque() const { return FDestaque; }
    void PorDestaque(bool d);
    bool Repetir() const { return FRepetir; }
    void PorRepetir(bool r) { FRepetir = r; }
    TCor CorCheia() const { return FCorCheia; }
    void PorCorCheia(TCor c) { FCorCheia = c; update(); }
    int LarguraMinima() const { return FLarguraMinima; }
    void PorLarguraMinima(int l) { FLarguraMinima = l; MedirLargura(); }
    bool PressionadoVuk() const { return FPressionado; }
    void setText(const QString &t);

    int LarguraIdeal() const;
    void MedirLargura();

    // The clock of the auto-repeat (a Qt timer by default) and the physical state of the left
    // mouse button (the window system's by default).
    void PorRelogio(std::unique_ptr<TRelogioRepeticao> r);
    std::function<bool()> BotaoEsquerdoAbaixo;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void tique();
    void soltar();
    QString FTecla;
    bool FDestaque = false;
    bool FRepetir = false;
    bool FPressionado = false;
    TCor FCorCheia = clNone;
    int FLarguraMinima = 86;
    std::unique_ptr<TRelogioRepeticao> FRelogio;
};

class TRodapeVuk : public TPainelBS {
    Q_OBJECT
public:
    explicit TRodapeVuk(QWidget *parent = nullptr);
    void Arrumar();

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    bool FArrumando = false;
};

TRodapeVuk *CriarRodapeVuk(QObject *owner, QWidget *parent);
TBotaoVuk *BotaoNoRodapeVuk(QObject *owner, TRodapeVuk *rodape, const QString &tecla, const QString &legenda,
                            const QString &dica, TFuncaoBotao funcao, int grupo, std::function<void()> aoClicar);
void ArrumarRodapeVuk(TRodapeVuk *rodape);

class TCampoValorVuk : public QWidget {
    Q_OBJECT
public:
    explicit TCampoValorVuk(QWidget *parent = nullptr);
    QLineEdit *Campo() const { return FCampo; }
    QString Rotulo() const { return FRotulo; }
    void Vestir(const QString &rotulo, TCor tema, bool somenteLeitura, bool cheio);
    void PorValor(const db::Decimal &valor, bool selecionar);
    db::Decimal ValorDigitado() const;
    void Focar();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void posicionarCampo();
    QLineEdit *FCampo;
    QString FRotulo = QStringLiteral("A RECEBER");
    TCor FTema = 0x0D6EFD;
    bool FCheio = false;
    bool FLimparAoDigitar = false;
};

class TCartaoFormaPgto : public QWidget {
    Q_OBJECT
public:
    explicit TCartaoFormaPgto(QWidget *parent = nullptr);
    int IdForma = 0;
    QString Tipo;
    db::Decimal Valor() const { return FValor; }
    void PorValor(const db::Decimal &v) { FValor = v; update(); }
    bool Corrente() const { return FCorrente; }
    void PorCorrente(bool c) { FCorrente = c; update(); }
    QString Tecla, Glifo, Caption;
    // Approved at a terminal: shows "APROVADO" in place of the undo mark, which it lacks.
    bool Aprovado() const { return FAprovado; }
    void PorAprovado(bool a) { FAprovado = a; update(); }
    QRect AreaDoX() const;

signals:
    void clicked();
    void desfazer();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    db::Decimal FValor;
    bool FCorrente = false, FAprovado = false;
    bool FSobre = false, FSobreX = false, FEngolirClique = false;
};
