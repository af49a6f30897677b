#pragma once
// The MDF-e list (a tab of the back office): the company's manifests by state tab and period,
// searched and sorted by the chosen column, and the actions on them: new and edit through the
// editor, cancel, recover from the authority, close (the window of manifests not closed), print
// and send the DAMDFE, the period report and the events after transmission. The rules are
// ListaMDFe, AcoesMDFe and EncerramentoMDFe; this screen calls them.

#include "core/access/DireitosTela.h"
#include "fiscal/transport/mdfe/AcoesMDFe.h"
#include "fiscal/transport/mdfe/ListaMDFe.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTableWidget;
class TDados;
class TDmMDFe;
class TMenuBS;

class TfrmConsMDFe : public QWidget {
public:
    TfrmConsMDFe(TDados &dados, TDmMDFe &dm, QWidget *pai = nullptr);
    ~TfrmConsMDFe() override;

    // The modal editor on a manifest (-1: a new one); unset, the program's editor.
    static std::function<void(TDados &, TDmMDFe &, int codigo, QWidget *pai)> OnAbrirEditor;

    TFiltroListaMDFe Filtro;
    TDireitosTela Direitos;
    TAcoesMDFe &Acoes() { return acoes_; }
    const std::vector<TLinhaMDFe> &Linhas() const { return linhas_; }
    void SelecionarLinha(int i);
    QPushButton *Botao(const QString &nome) const;

    void Atualizar();
    void AjustarBotoes();
    void EscolherAba(int aba);
    void CliqueTitulo(int coluna);

    void btnNovoClick();
    void btnAlterarClick();
    void btnCancelarClick();
    void btnRecuperarClick();
    void BtnEncerrarClick();
    void btnImprimirClick();
    void btnEventosClick();
    void btnRelatorioClick();
    void btnWhatsClick();

    void ExecIncluirCondutor();
    void ExecIncluirDFe();
    void ExecCancelarEncerramento();
    void ExecPagtoOperacao();
    void ExecAlteracaoPagto();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool TeclaDeFuncao(class QKeyEvent *k);
    int codigoAtual() const;
    QString situacaoAtual() const;
    void pintarLinhas();
    void mostrarTitulos();
    template <typename F> void protegido(F &&f);

    TDados &d_;
    TDmMDFe &dm_;
    TAcoesMDFe acoes_;
    std::vector<TLinhaMDFe> linhas_;
    bool mostrado_ = false;
    QDateEdit *maskInicio = nullptr, *maskFim = nullptr;
    QLineEdit *edtLoc = nullptr, *edtChave = nullptr;
    QLabel *lblDescricao = nullptr;
    QTabBar *TabSet1 = nullptr;
    QTableWidget *DBGrid1 = nullptr;
    QPushButton *btnNovo = nullptr, *btnAlterar = nullptr, *btnCancelar = nullptr, *btnRecuperar = nullptr, *BtnEncerrar = nullptr,
                *btnImprimir = nullptr, *btnEventos = nullptr, *btnRelatorio = nullptr, *btnWhats = nullptr, *cxFechar = nullptr,
                *btnFiltrar = nullptr;
    TMenuBS *FMenuEventos = nullptr;
};

// "MDF-e  não encerrados": the authority's open manifests of the company, closed one by one.
class TEncerramentoMDFe;
class TfrmEncerrar : public QDialog {
public:
    TfrmEncerrar(TDados &dados, TDmMDFe &dm, QWidget *pai = nullptr);
    ~TfrmEncerrar() override;
    void btnPesquisarClick();
    void btnEncerrarClick();
    // Shown modally on the list as the last query left it.
    void Abrir();
    void Preencher();
    int Linhas() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDados &d_;
    std::unique_ptr<TEncerramentoMDFe> regras_;
    QTableWidget *grade_ = nullptr;
    QPushButton *btnPesquisar = nullptr, *btnEncerrar = nullptr, *btnSair = nullptr;
};
