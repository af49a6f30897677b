#pragma once
// The payment-method register (TfrmFPG, "Formas de Pagamento"): the list with its status
// cards and search, and the edit page with the tabs "Geral", "Prazos e parcelas" and "Cartão
// e TEF". A method in use is never deleted: the screen offers to inactivate it. The rules are
// in finance/CadastroFormas.h.

#include "core/access/DireitosTela.h"
#include "finance/CadastroFormas.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class TCartoesStatus;
class TDados;

class TfrmFPG : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFPG(TDados &dados, QWidget *parent = nullptr);

    QStackedWidget *paginas;
    TCartoesStatus *Cartoes;
    QLineEdit *edtLoc;
    QTableWidget *DBGrid1;
    QLabel *lblTotais;
    QTabWidget *abas;
    QLabel *lblNomeGrande, *lblDicaTipo, *lblDicaMovimento, *lblDicaCliente;
    QLineEdit *edtNome, *edtTaxa, *edtDias, *edtParcelas, *edtIntervalo;
    QComboBox *cbAtalho, *cbTipo, *cbMovimento, *cbConta, *cbCliente, *cbProvedor, *cbFinanciamento, *cbBandeira;
    QCheckBox *chkAtivo, *chkCedulas, *chkUsaVD, *chkUsaCR, *chkCredito, *chkExigeCaptura;
    QWidget *cardTef;
    QPushButton *btnNovo, *btnAlterar, *btnExcluir, *btnImprimir, *btnAtualizar, *btnGravar, *btnSair;
    TDireitosTela Direitos;
    int idx = 1;
    bool crescente = true;
    int FSituacao = 0;

    void Pesquisar();
    void AtualizarContadores();
    void Novo();
    void Alterar();
    void Excluir();
    void Imprimir();
    bool Gravar();
    void Cancelar();
    int CodigoAtual() const;
    bool EmEdicao() const;
    void TrocouTipo();
    void TrocouMovimento();
    void AjustarFinanciamento();
    void AplicarSituacao();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void reject() override;

private:
    void montarLista();
    void montarEdicao();
    void CarregarListas();
    void CarregarCadastro();
    void AjustarBotoes();
    void lerDireitos();
    financeiro::FormaPagamento lerTela() const;
    void voltarParaLista();
    TDados &d_;
    financeiro::FormaPagamento forma_;
    bool FSincronizando = false;
};
