#pragma once
// "CTe OS": the CT-e OS list of the back office (a tab), with new and edit in "Cadastro de CTe OS",
// the actions at the authority (transmit, voiding, cancellation, recovery, correction letter), the
// PDF, the print and the messaging program. Rules in fiscal/transport/cte/CTeOS.h.

#include "fiscal/transport/cte/CTeOS.h"

#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TDados;

class TfrmConsCTe : public QWidget {
public:
    TfrmConsCTe(TDados &dados, cte::TdmCTe &dm, QWidget *pai = nullptr);

    void FiltrarLista();
    void AjustarBotoes();
    void AjustarColunas();
    void ClicarTitulo(int coluna);

    void Novo();
    void Alterar();
    void Transmitir();
    void AbrirInutilizacao();
    void EnviarInutilizacao();
    void Cancelar();
    void Recuperar();
    void AbrirCarta();
    void EnviarCarta();
    void FecharCarta();
    void GerarPdf();
    void Imprimir();
    void Whats();

    cte::TFiltroListaCTeOS Filtro;
    bool PodeIncluir = false, PodeEditar = false;
    const std::vector<cte::TLinhaCTeOS> &Linhas() const { return linhas_; }

    QTableWidget *grade = nullptr;
    QLineEdit *edtPesquisa = nullptr, *edtChave = nullptr;
    QDateEdit *dtDe = nullptr, *dtAte = nullptr;
    QLabel *lblLocalizar = nullptr;
    QPushButton *bNovo = nullptr, *bAlterar = nullptr, *bTransmitir = nullptr, *bInutilizar = nullptr, *bCancelar = nullptr, *bRecuperar = nullptr,
                *bCCe = nullptr, *bPdf = nullptr, *bImprimir = nullptr, *bWhats = nullptr, *bEnviarInut = nullptr, *bEnviarCarta = nullptr;
    // The panel over the list: "Carta de Correção" and "Inutilizar CTe".
    QTabWidget *painel = nullptr;
    QLineEdit *inutAno = nullptr, *inutModelo = nullptr, *inutSerie = nullptr, *inutInicial = nullptr, *inutFinal = nullptr, *inutJust = nullptr;
    QLineEdit *cartaGrupo = nullptr, *cartaCampo = nullptr, *cartaValor = nullptr;
    QLabel *cartaTitulo = nullptr;

    // The editor opened modally and the DACTE shown (tests answer them).
    static std::function<void(TDados &, cte::TdmCTe &, int codigo, QWidget *pai)> OnAbrirEditor;
    static std::function<void(const relatorio::TRelatorio &, QWidget *pai)> OnMostrarRelatorio;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void montar();
    void falha(const std::exception &e);
    void mudouLinha();
    const cte::TLinhaCTeOS *atual() const;
    TDados &d_;
    cte::TdmCTe &dm_;
    std::vector<cte::TLinhaCTeOS> linhas_;
    int codigoCarta_ = 0;
    bool mostrado_ = false;
};
