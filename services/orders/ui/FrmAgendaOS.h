#pragma once
// "Agenda de Técnicos": the service orders scheduled in a period, for one technician or all,
// coloured late / today / done, with a summary, opened read-only in the editor and printed.
// Its rules are services/orders/OSAgenda; it only reads.

#include "services/orders/OSAgenda.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class TCampoData;
class TDados;
class TGradeBS;

class TfrmAgendaOS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAgendaOS(TDados &dados, QWidget *pai = nullptr);

    // How the service-order editor opens an order read-only (modally); unset, the screen says
    // the editor is not available.
    static std::function<void(int aOS, QWidget *aPai)> OnAbrirOS;
    // How the printout is shown (the HTML viewer unless tests replace it).
    static std::function<void(TRelatorioHtml &aRel)> OnExibir;

    void Carregar();
    void Periodo(os::TPeriodoAgenda aPeriodo);
    void AbrirOS();
    void Imprimir();

    os::TFiltroAgenda Filtro() const;
    const std::vector<os::TLinhaAgenda> &Linhas() const { return FLinhas; }
    QString TextoResumo() const;
    TCampoData *dtDe = nullptr, *dtAte = nullptr;
    QComboBox *cbTecnico = nullptr;
    QCheckBox *chkAbertas = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void ajustarColunas();

    TDados &d_;
    os::TOSController::TUsarDados usar_;
    std::vector<int> FTecnicos;
    bool FCarregando = false;
    std::vector<os::TLinhaAgenda> FLinhas;
    TGradeBS *grade_ = nullptr;
    QStandardItemModel *modelo_ = nullptr;
    QLabel *lblResumo = nullptr;
    QPushButton *btnAbrir = nullptr;
};
