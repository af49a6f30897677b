#pragma once
// The report parameter forms: a small window per report with its picks, the period and the keys
// F4 (print) and Esc (close). The rules (queries, conditions, texts, the filled template) are in
// reports/forms; these windows collect the picks, call them and preview the template.

#include "reports/forms/RelatoriosVendas.h"

#include <QComboBox>
#include <QDialog>

class QCheckBox;
class QDateEdit;
class QFormLayout;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QVBoxLayout;
class TDados;

namespace relatorios {

// A pick: the register with its "all" row (code 0), chosen by text; the key of the current row.
class TPickBox : public QComboBox {
    Q_OBJECT
public:
    explicit TPickBox(QWidget *pai = nullptr);
    void Carregar(const std::vector<TItemPick> &itens);
    int Chave() const { return currentData().toInt(); }
    // Moves to the row of that key (the "all" row when absent).
    void PorChave(int chave);
    TItemPick Escolhido() const { return {Chave(), currentText()}; }
};

// The frame every member shares.
class TfrmParRelatorio : public QDialog {
    Q_OBJECT
public:
    TfrmParRelatorio(TDados &dados, const QString &nome, const QString &titulo, const QString &subtitulo, QWidget *pai = nullptr);
    // "F4 | Imprimir": builds the report and previews it over the form. A missing template, an
    // empty result where the member warns, or a failure is said; the form stays open.
    virtual void btnImpClick();
    void bbSairClick() { reject(); }
    // The filled report of the current picks.
    virtual relatorio::TRelatorio Montar() = 0;
    TContexto Contexto() const;

    QCheckBox *chkPeriodo = nullptr;
    QDateEdit *MaskInicio = nullptr, *MaskFim = nullptr;

protected:
    TPickBox *NovoPick(const QString &rotulo, const TPick &pick);
    QComboBox *NovaEscolha(const QString &rotulo, const QStringList &itens);
    // The period row (box and pickers at the first day of the month and today); semBox: only
    // the two dates.
    void NovoPeriodo(bool semBox = false);
    TPeriodo Periodo() const;
    // The three product picks (code, reference, description) with the product register; the
    // reference pick's "all" row reads `todosRef`.
    void NovosPicksProduto(const QString &todosRef, TPickBox *&codigo, TPickBox *&ref, TPickBox *&produto);
    // Leaving the start picker moves the end to the last day of its month.
    void MaskInicioExit();
    void keyPressEvent(QKeyEvent *e) override;
    TDados &d_;
    QFormLayout *form_ = nullptr;
    QVBoxLayout *corpo_ = nullptr;
};

class TfrmParOrcamento : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParOrcamento(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa, *cbCliente, *cbVendedor;
};

class TfrmParProduto : public TfrmParRelatorio {
    Q_OBJECT
public:
    // tag 1 to 5 (see TParProduto); the caption is the menu's.
    TfrmParProduto(TDados &dados, int tag, const QString &caption, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TParProduto Parametros() const;
    QLineEdit *edtNumero, *EditMargem;
    QRadioButton *rbQuantidade, *rbValor;
    int tag_;
};

class TfrmParComissao : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParComissao(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa, *cbVendedor;
    QComboBox *cbSituacao, *cbTipoComissao;
};

class TfrmParFPG : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParFPG(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa;
    QComboBox *cbTipo;
};

class TfrmParDiario : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParDiario(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbCaixa, *cbUsuario;
    QDateEdit *MaskData;
};

class TfrmPrecoAlterado : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmPrecoAlterado(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
};

// The three product sales histories (general, per customer, per salesperson).
class TfrmHistoricoVendaProdutoBase : public TfrmParRelatorio {
    Q_OBJECT
public:
    TfrmHistoricoVendaProdutoBase(TDados &dados, THistorico forma, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TParHistorico Parametros() const;
    // Leaving the code pick puts its key into the product and reference picks; leaving the
    // reference pick puts its key into the code pick and then the product pick.
    void cbCodigoExit();
    void cbRefExit();
    TPickBox *cbCodigo, *cbRef, *cbProduto, *cbGrupo, *cbCliente, *cbVendedor = nullptr;
    QComboBox *cbTipo;
    THistorico forma_;
};
class TfrmHistoricoVendaProduto : public TfrmHistoricoVendaProdutoBase {
    Q_OBJECT
public:
    explicit TfrmHistoricoVendaProduto(TDados &dados, QWidget *pai = nullptr) : TfrmHistoricoVendaProdutoBase(dados, THistorico::Geral, pai) {}
};
class TfrmHistoricoVendaProduto_Cliente : public TfrmHistoricoVendaProdutoBase {
    Q_OBJECT
public:
    explicit TfrmHistoricoVendaProduto_Cliente(TDados &dados, QWidget *pai = nullptr)
        : TfrmHistoricoVendaProdutoBase(dados, THistorico::Cliente, pai) {}
};
class TfrmHistoricoVendaProduto_VDD : public TfrmHistoricoVendaProdutoBase {
    Q_OBJECT
public:
    explicit TfrmHistoricoVendaProduto_VDD(TDados &dados, QWidget *pai = nullptr)
        : TfrmHistoricoVendaProdutoBase(dados, THistorico::Vendedor, pai) {}
};

class TfrmParCurvaABC : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TfrmParCurvaABC(TDados &dados, QWidget *pai = nullptr);
    relatorio::TRelatorio Montar() override;
    TPickBox *cbEmpresa;
};

// The birthday list: a filtered grid, then the print.
class TFrmAniversariante : public TfrmParRelatorio {
    Q_OBJECT
public:
    explicit TFrmAniversariante(TDados &dados, QWidget *pai = nullptr);
    // "Filtrar Período": the list of the window (the last 180 days when the box is not ticked).
    void btnFiltrarClick();
    relatorio::TRelatorio Montar() override;
    QLineEdit *maskInicio, *maskFim;
    QComboBox *combocons;
    QTableWidget *grade;
    relatorio::TTabela lista;
};

} // namespace relatorios
