#pragma once
// "Auditoria dos dados da DRE": one tab per check of the income statement's data, each loaded on
// its first visit, with the auditor's fixes (TAuditorDRE). The fixes obey the screen's EDITAR
// right; the three bulk ones also ask a supervisor. Opened modally from Relatórios > Financeiro.

#include "core/access/DireitosTela.h"
#include "platform/db/Decimal.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDados;
class TGradeBS;
namespace db { class QueryModel; }

namespace paineis {

class TfrmAuditoriaDRE : public QDialog {
    Q_OBJECT
public:
    static constexpr int ABAS = 7;

    explicit TfrmAuditoriaDRE(TDados &Dados, QWidget *Parent = nullptr);
    ~TfrmAuditoriaDRE() override;

    void FormShow();
    // The form's keys: F2, F3, F5 and Esc; true when taken.
    bool FormKeyDown(int Tecla);
    void PageControl1Change(int Indice);
    void cxAtualizarClick();
    void cxSairClick();
    void cxCorrigirDevClick();
    void cxAplicaTitClick();
    void cxAplicaFornClick();
    void cxGravaCustoClick();
    void cxAplicaSugClick();
    void cxAplicaContaClick();
    void cxGravaCustoIrrealClick();
    void cxDivideFatorClick();
    void cxCancelaVendasClick();
    void cxImprimeNfceClick();

    void CarregarAba(int Indice, bool Forcar);
    void CarregarAtiva(bool Forcar);
    void AtualizarResumo();
    bool Perguntar(const QString &Texto);
    int ContaEscolhida() const;
    void GravarCustoCorrigido(const db::Decimal &Custo);
    void SugerirGrupo();
    void SugerirFator();

    // A number typed with the decimal comma; 0 when unreadable (a thousands separator too).
    static db::Decimal LerNumero(const QString &Texto);

    QLabel *lblTitulo = nullptr, *lblResumo = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QLabel *Explicacao[ABAS] = {};
    TGradeBS *Grade[ABAS] = {};
    db::QueryModel *Lista[ABAS] = {};
    QPushButton *cxCorrigirDev = nullptr, *cxAplicaTit = nullptr, *cxAplicaForn = nullptr, *cxGravaCusto = nullptr,
                *cxAplicaSug = nullptr, *cxAplicaConta = nullptr, *cxGravaCustoIrreal = nullptr, *cxDivideFator = nullptr,
                *cxCancelaVendas = nullptr, *cxImprimeNfce = nullptr, *cxAtualizar = nullptr, *cxSair = nullptr;
    QComboBox *cbConta = nullptr, *cbGrupo = nullptr;
    QLineEdit *edCusto = nullptr, *edCustoCorreto = nullptr, *edFator = nullptr;

    bool FIniciado = false;
    bool FCarregada[ABAS] = {};
    int FQtd[ABAS] = {};
    db::Decimal FValor[ABAS];
    TDireitosTela FDireitos;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void Montar();
    // The supervisor's release of a bulk fix (at once for a supervisor).
    bool Autorizado(const QString &Acao);
    int LinhaAtual(int Aba) const;
    QVariant ValorAtual(int Aba, const QString &Campo) const;
    // Reloads a tab and passes a failure on to the global hook instead of out of a slot.
    void CarregarOuAvisar(int Indice, bool Forcar);

    TDados &FDados;
};

} // namespace paineis
