#pragma once
// "CTe": the road CT-e list of the back office (a tab), with new and edit in the editor, the
// events at the authority (cancellation, correction letter, voiding, recovery), print, e-mail, the
// PDF for the messaging program and the list report. Rules in fiscal/transport/cte/ListaCTe.h.

#include "fiscal/transport/cte/ListaCTe.h"

#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class TDados;

class TfrmConsCTe_Rodo : public QWidget {
public:
    TfrmConsCTe_Rodo(TDados &dados, cte::TdmCTe &dm, QWidget *pai = nullptr);

    void FiltrarLista();
    void AjustarBotoes();
    void AplicarPermissoes();
    void AjustarColunas();
    void ClicarTitulo(int coluna);

    void Novo();
    void Alterar();
    void Cancelar();
    void AbrirInutilizacao();
    void EnviarInutilizacao();
    void Recuperar();
    void Imprimir();
    void AbrirCarta();
    void EnviarCarta();
    void Email();
    void Relatorio();
    void Whats();

    cte::TFiltroListaCTe Filtro;
    int operacao = 0;
    bool PodeIncluir = false, PodeEditar = false;
    const std::vector<cte::TLinhaCTe> &Linhas() const { return linhas_; }
    int LinhaAtual() const;
    void IrParaLinha(int linha);

    QTabBar *abas = nullptr;
    QTableWidget *grade = nullptr;
    QLineEdit *edtPesquisa = nullptr, *edtChave = nullptr;
    QDateEdit *dtDe = nullptr, *dtAte = nullptr;
    QLabel *lblTotal = nullptr, *lblLocalizar = nullptr;
    QPushButton *bNovo = nullptr, *bAlterar = nullptr, *bCancelar = nullptr, *bInutilizar = nullptr, *bRecuperar = nullptr, *bImprimir = nullptr,
                *bCCe = nullptr, *bEmail = nullptr, *bRelatorio = nullptr, *bWhats = nullptr;
    // The panel over the list: "Inutilizar CT-e" and "Carta de Correção".
    QTabWidget *painel = nullptr;
    QLineEdit *inutAno = nullptr, *inutModelo = nullptr, *inutSerie = nullptr, *inutInicial = nullptr, *inutFinal = nullptr, *inutJust = nullptr;
    QTableWidget *carta = nullptr;

    // The editor opened modally (tests answer it).
    static std::function<void(TDados &, cte::TdmCTe &, int codigo, QWidget *pai)> OnAbrirEditor;
    // The DACTE shown (print dialog) and the e-mail form opened (tests answer them).
    static std::function<void(const relatorio::TRelatorio &, QWidget *pai)> OnMostrarRelatorio;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void montar();
    void carregarCarta();
    void falha(const std::exception &e);
    const cte::TLinhaCTe *atual() const;
    TDados &d_;
    cte::TdmCTe &dm_;
    std::vector<cte::TLinhaCTe> linhas_;
    int codigoCarta_ = 0;
    bool mostrado_ = false;
};
