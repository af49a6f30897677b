#pragma once
// "Produtos": the back office's product list (a tab of the main window). Search by the chosen
// column, order by a title click, situation cards with their counts, column chooser, serial
// numbers and companies pages. Its buttons and icon columns start the list's actions through
// TAcoesListaProdutos, which the parts that build them fill (the product form registers
// Novo, Alterar and Duplicar there); an action nobody registered says the screen is not
// available in this version. The web search is built here.

#include "catalogue/ListaProdutos.h"
#include "catalogue/ModeloListaProdutos.h"
#include "catalogue/ui/ApoioListas.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class TAbasBS;
class TBotaoBS;
class TDados;
class TGradeBS;
namespace db {
class QueryModel;
}

enum class TAcaoProduto {
    Novo, Alterar, Duplicar, Excluir, AjustarSaldo, EtiquetaDoProduto, Historico, Etiquetas, Imprimir, ClonarGeral, Ecommerce, BuscaWeb
};

class TfrmProdutos;

// What an action gets: the list, its current product (0 when the list is empty) and the
// statement of the last refresh (fragments with their parameters). The data module's
// qryProdutos holds the current product's row when the action runs.
struct TContextoAcaoProduto {
    TDados *Dados = nullptr;
    TfrmProdutos *Lista = nullptr;
    int Produto = 0;
    QString Descricao;
    lista_produtos::TComandoLista Comando;
    lista_produtos::TFiltroLista Filtro;
    int EmpresaAlvo = 0; // the company picked on the "Empresas" page (0: none)
};

class TAcoesListaProdutos {
public:
    using TAcao = std::function<void(const TContextoAcaoProduto &)>;
    static void Registrar(TAcaoProduto acao, TAcao f);
    static bool Tem(TAcaoProduto acao);
    // Runs the action, or says "Esta tela ainda não está disponível nesta versão.".
    static void Executar(TAcaoProduto acao, const TContextoAcaoProduto &c);
    static void Limpar();
};

class TfrmProdutos : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProdutos(TDados &dados, QWidget *parent = nullptr);
    ~TfrmProdutos() override;

    // Refreshes the page that is showing (the product form calls it after a save).
    Q_INVOKABLE void Reapresentar();
    // Reads the current product's row again (after a stock movement on it), keeping the
    // search and the selection.
    void AtualizarProdutoAtual();
    // The state of a first show: active products by description, no search.
    void Reiniciar();

    // As a click on a column title of the product grid.
    void OrdenarPor(const QString &campo);
    void Pesquisar();
    void Limpar();
    void PorSituacao(int s);
    void MostrarPagina(int p);
    void EscolherColunas();
    // The columns the company may not switch on in the chooser (QTD_FISCAL without a fiscal stock).
    QString ColunasBloqueadas() const;
    // Counts of the cards and the count line (run after the first rows are painted).
    void ContarProdutos();
    // The company picked on "Empresas" becomes the one the back office works in (asked and
    // authorised by a supervisor, audited).
    void UsarEmpresaEscolhida();
    void Executar(TAcaoProduto acao);

    QLineEdit *edtLoc;
    TGradeBS *DBGrid1, *DBGrid2, *DBGrid3;
    QLabel *FLbContagem, *FLbOrdem;
    listas_ui::TCartaoLista *FCartaoAtivo, *FCartaoInativo, *FCartaoTotal;
    TAbasBS *FAbasPagina;
    lista_produtos::TModeloListaProdutos *Modelo() const { return FModelo; }
    const lista_produtos::TComandoLista &Comando() const { return FComando; }
    const lista_produtos::TFiltroLista &Filtro() const { return FFiltro; }
    QString CampoOrdem() const { return FFiltro.CampoOrdem; }
    bool Decrescente() const { return FFiltro.Decrescente; }
    int ProdutoAtual() const;
    int EmpresaEscolhida() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void AtualizarProdutos();
    void AtualizarSeriais();
    void AtualizarEmpresas();
    void AplicarColunas();
    void AplicarPermissoes();
    void AjustarDicas();
    void CliqueNaCelula(const QModelIndex &i);
    void DesenharAcao(QPainter &p, const QRect &r, const QModelIndex &i);
    void PrepararProdutoAtual();
    bool PorParte() const;

    TDados &FDados;
    lista_produtos::TModeloListaProdutos *FModelo;
    db::QueryModel *FModeloSeriais, *FModeloEmpresas;
    lista_produtos::TFiltroLista FFiltro;
    lista_produtos::TComandoLista FComando;
    listas_ui::TDireitos FDireitos;
    QString FCampoSerial;
    bool FSerialDesc = false;
    bool FMostrado = false;
    QStackedWidget *FPaginas;
    TBotaoBS *FBtNovo, *FBtAlterar, *FBtDuplicar, *FBtClonar, *FBtEtiqueta, *FBtImprimir, *FBtSair, *FBtPesquisar, *FBtLimpar, *FBtUsarEmpresa;
};
