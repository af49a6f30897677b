#pragma once
// The product form ("Cadastro de Produtos"): a general card on top, five navigation buttons on the
// left (Ctrl+1 to Ctrl+5) over the sections, the footer with F5 · Gravar and ESC · Sair, and the
// fiscal status strip. The rules are produtos::TCadastroProduto's; this window shows and edits them.

#include "products/CadastroProduto.h"
#include "products/NCMProduto.h"

#include <QDialog>
#include <QHash>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class TPainelPrecoPorTabela;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QTimer;
class TBotaoBS;
class TBotaoIcone;
class TDados;
class TDMEstoque;

class TFrmCadProduto : public QDialog {
    Q_OBJECT
public:
    TFrmCadProduto(TDados &dados, TDMEstoque &estoque, QWidget *parent = nullptr);
    ~TFrmCadProduto() override;

    // -1 (or a code not found): a new product with its defaults.
    void AbrirProduto(int codigo);
    // A new product with these values over the defaults (the checkout's "Cadastrar produto").
    void Inserir(const QVariantHash &valores);
    // The checkout's command: code editable, variant, lot and kit switches off, no registration date.
    void AjustarParaCaixa();

    produtos::TCadastroProduto &Cadastro() { return cad_; }
    bool Gravar();  // F5; true when saved
    void Sair();    // ESC · Sair
    void IrParaNav(int slot);
    int NavAtivo() const { return navAtivo_; }
    QString TextoStatusFiscal() const;
    // The code of the last product saved here (0: none).
    int CodigoGravado() const { return gravado_; }

    // The web image search of the photo buttons (desktop URL handler; tests replace it).
    static std::function<void(const QUrl &)> OnAbrirUrl;
    // The footer's "Etiquetas" (the program joins the label screens here; unset: not available).
    static std::function<void(TFrmCadProduto &)> OnEtiquetas;
    // "Etiquetas" of the grid tab: the variants' barcodes and quantities, the first row to
    // print and whether they are shelf labels ("Etiqueta de Gondola ?").
    static std::function<void(TFrmCadProduto &, const QVector<QPair<QString, db::Decimal>> &, int, bool)> OnEtiquetasGrade;
    // The NCM look-up of this form (tests give it their own service).
    produtos::TNCMDoProduto &NCM() { return ncm_; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void reject() override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *campo(const QString &coluna, const QString &rotulo, int tipo, QWidget *pai);
    void montar();
    QWidget *montarGeral();
    QWidget *montarFoto();
    void posicionar(QWidget *pai, const QString &coluna, const QString &rotulo, int linha, int col, int span, QWidget *botao = nullptr);
    QWidget *secaoConfiguracao();
    QWidget *secaoTributacao();
    QWidget *regimesEspeciais();
    void noCartao(QWidget *cartao, const char *coluna, const char *rotulo, int tipo, int x, int linha, int largura);
    QWidget *secaoEstoque();
    QWidget *secaoPrecos();
    QWidget *secaoBalanca();
    void mostrarRegistro();
    void lerCampos();
    void saiuDo(const QString &coluna);
    void atualizarAbasEstoque();
    void atualizarStatusFiscal();
    void mostrarFoto();
    void carregarFoto();
    void buscarFotoNaWeb();
    void verificarNCM();
    void confirmarNCM();
    void mostrarHistorico();
    void fotoNaReferencia();
    void abrirMovimentacao();
    void abrirEmbalagens();
    void abrirCadastroPequeno(int tipo, const QString &coluna);
    void gerarGradeAutomatica();
    void novoFornecedor();
    void encherListas();
    void mostrarFatos();
    void adicionarComponente();
    void indisponivel();
    void consultarCodigoBarras();
    void replicarTributacao();
    void encherGrade();
    // "Etiquetas" of the grid tab: labels of the variants from the current row down.
    void etiquetasDaGrade();
    void lerGrade();
    void encherLotes();
    void lerLotes();
    void encherComposicao();

    TDados &d_;
    produtos::TCadastroProduto cad_;
    produtos::TNCMDoProduto ncm_{cad_};
    QList<QLabel *> fatos_;
    QStringList dicasNav_;
    QPlainTextEdit *historico_ = nullptr;
    QLabel *lblServico_ = nullptr;
    TBotaoIcone *btPrincipio_ = nullptr;
    QString ncmMostrado_{QChar(0)};
    QTableWidget *tbReferencia_ = nullptr;
    QTabWidget *abasPrecos_ = nullptr, *abasSetorial_ = nullptr;
    TPainelPrecoPorTabela *painelPrecos_ = nullptr;
    QWidget *etiqueta_ = nullptr; // the sample scale label
    QHash<QString, QWidget *> campos_;
    QHash<QString, int> tipos_;
    QStackedWidget *corpo_ = nullptr;
    QVector<TBotaoBS *> nav_;
    int navAtivo_ = -1;
    QTabWidget *abasEstoque_ = nullptr;
    QTableWidget *tbGrade_ = nullptr, *tbLotes_ = nullptr, *tbKit_ = nullptr, *tbPrecos_ = nullptr;
    QLabel *foto_ = nullptr, *status_ = nullptr, *lblCusto_ = nullptr, *lblNcm_ = nullptr;
    QTimer *timer_ = nullptr;
    int gravado_ = 0;
    bool carregando_ = false;
    int pendencias_ = 0;
};
