#pragma once
// Date field (TCampoData) with its month calendar popup (TCalendarioMes), the
// data-aware variant, the focus underline that follows the focused edit of a
// form, and the naming of unnamed controls.

#include "CampoVinculo.h"
#include "Tema.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

class QDateTimeEdit;
class QLineEdit;

constexpr int CAL_MARGEM = 8, CAL_LARGCEL = 36, CAL_ALTCEL = 30, CAL_ALTCAB = 40, CAL_ALTSEM = 22;

class TCalendarioMes : public QWidget {
    Q_OBJECT
public:
    explicit TCalendarioMes(QWidget *parent = nullptr);
    QDate Data() const { return FData; }
    void Preparar(const QDate &data);
    int Mes() const { return FMes; }
    int Ano() const { return FAno; }
    QDate DataDaCelula(int indice) const;
    int AlvoEm(int x, int y) const;
    QRect Celula(int i) const;
    QString Titulo() const;
    void Clicar(int alvo);

    std::function<void(TCalendarioMes *)> AoEscolher;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    int FMes = 1;
    int FAno = 2000;
    QDate FData;
    int FSobre = -1;
};

class TCampoData : public QWidget {
    Q_OBJECT
public:
    explicit TCampoData(QWidget *parent = nullptr);
    ~TCampoData() override;
    bool Vazio() const { return FVazio; }
    QDate Data() const { return FData; }
    virtual void SetData(const QDate &data);
    void Limpar();
    void PorFoco();
    QLineEdit *Edit() const { return FEdit; }
    bool Aberto() const { return FAberto; }
    TCalendarioMes *Calendario() const { return FCal; }
    void Abrir();
    void Fechar();
    void LerDoEdit();
    void MostrarNoEdit();

    std::function<void(TCampoData *)> OnTrocar;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void Trocou();

    QDate FData;
    bool FVazio = true;

private:
    bool MoverData(int tecla);
    void EscolheuNoCalendario();
    void VestirEdit();
    bool FSobre = false;
    bool FAberto = false;
    QWidget *FPopup = nullptr;
    TCalendarioMes *FCal = nullptr;
    QLineEdit *FEdit = nullptr;
    bool FSincronizando = false;
};

class TCampoDataDB : public TCampoData {
    Q_OBJECT
public:
    explicit TCampoDataDB(QWidget *parent = nullptr);
    ~TCampoDataDB() override;
    TVinculoCampo *Campo() const { return FLink; }
    void PorCampo(TVinculoCampo *vinculo);
    void SetData(const QDate &data) override;

private:
    void DadoMudou();
    void GravarNoCampo();
    QPointer<TVinculoCampo> FLink;
    bool FGravando = false;
};

class TFocoSublinhado : public QWidget {
    Q_OBJECT
public:
    explicit TFocoSublinhado(QWidget *form);
    void Atualizar(QWidget *focado);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<QWidget> FForm;
};

TFocoSublinhado *CriarFocoSublinhado(QWidget *form);
void BatizarControlesDe(QWidget *form);
QString TextoVisivelDe(const QWidget *controle);
void PorTextoVisivel(QWidget *controle, const QString &texto);

// A date edit (QDateEdit) clicked with the mouse selects the part (day, month, year) under the
// pointer, so the digits typed next replace it: without this the caret sits after "19" and the
// "20" typed is refused, leaving the old day in the field. Installed on one edit, or on the
// application for every date edit of the program.
void DigitarDataPorParte(QDateTimeEdit *edit);
void DigitarDatasPorParteNaAplicacao();

// Puts every line and memo edit under `container` (not those inside a field box, a date field or
// a list field) in a rounded field box (ArredondarCampo of ui/Campos.h).
void ArredondarCamposDe(QWidget *container);
