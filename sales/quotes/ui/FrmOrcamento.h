#pragma once
// The quotations list "Orçamentos", opened as a tab: state cards with counts, a search on the
// sorted column, the period, the grid (fetched a page at a time), the count and total of the
// selected state, and the footer: new, change, cancel, print, WhatsApp, e-mail, view, refresh
// and close.

#include "core/access/DireitosTela.h"
#include "sales/quotes/ListaOrcamentos.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class TBotaoBS;
class TCartoesStatus;
class TDados;

class TfrmOrcamento : public QWidget {
    Q_OBJECT
public:
    explicit TfrmOrcamento(TDados &dados, QWidget *parent = nullptr);

    void CarregarOrcamentos();
    void OrdenarPor(int coluna);   // a click on a column title
    int CodigoAtual() const;
    QString SituacaoAtual() const;

    void cxNovoClick();
    void cxAlterarClick();
    void cxViewClick();
    void cxCancelarClick();
    void cxAtualizarClick();
    void cxImpClick();
    void cxEmailClick();
    void cxWhatsClick();
    void Button1Click();   // A4
    void Button2Click();   // receipt roll

    // The receipt printer's text (tests capture it); the program's printer by default.
    static std::function<void(const QString &texto)> OnImprimirBobina;

    TCartoesStatus *Cartoes = nullptr;
    QLineEdit *edtLoc = nullptr;
    QDateEdit *FDe = nullptr, *FAte = nullptr;
    QTableWidget *DBGrid1 = nullptr;
    QLabel *FLbContagem = nullptr, *FLbTotal = nullptr;
    TBotaoBS *FBtNovo = nullptr, *FBtAlterar = nullptr, *FBtCancelar = nullptr, *FBtImprimir = nullptr, *FBtWhats = nullptr,
             *FBtEmail = nullptr, *FBtView = nullptr, *FBtAtualizar = nullptr, *FBtSair = nullptr;
    TDireitosTela Direitos;
    int idx = -1;
    bool Descendente = false;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void AplicarPermissoes();
    void AtualizarTitulos();
    void AtualizarContadores(const orcamento::TFiltroOrcamentos &f);
    void carregarMais();
    void posicionar(int codigo);
    void mostrarLinhas(const std::vector<orcamento::TLinhaOrcamento> &linhas);
    orcamento::TFiltroOrcamentos filtro() const;
    QString pasta() const;
    bool executar(const std::function<void()> &f);

    TDados &FDados;
    bool FPorParte = false;
    int FCarregadas = 0;
    bool FFim = true;
    bool FCarregando = false;
    std::vector<orcamento::TLinhaOrcamento> FLinhas;
};
