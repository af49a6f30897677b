#pragma once
// The checkout's sale model: the open sale of a till (or table), the product look-up of the
// entry line, the insertion of items and the totals. The sale screen is a view over it; tests
// drive it without a screen.
//
// Messages for the operator go through the dialog service; refusals that the screen shows as
// errors are thrown as TErroVuk.

#include "catalogue/PrecoVenda.h"
#include "checkout/EtiquetaBalanca.h"
#include "platform/db/Database.h"

#include <QDate>
#include <QObject>
#include <QTimer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

class TDados;
class TDMEstoque;
namespace balanca {
class TBalanca;
}

namespace vuk {

class TErroVuk : public std::runtime_error {
public:
    explicit TErroVuk(const QString &texto) : std::runtime_error(texto.toStdString()), Texto(texto) {}
    QString Texto;
};

enum class TModoVuk { Balcao, Restaurante, Delivery };
QString TelaDoModo(TModoVuk m); // "VUK", "RESTAURANTE", "DELIVERY"

// The product found by the look-up (one row of the product search).

struct TProdutoVuk {
    bool Valido = false;
    int Codigo = 0;
    QString Descricao, CodBarra, Unidade, PrefixoBalanca, Grade, Servico, Composicao, Fabricado, PrecoVariavel,
        ControlaLote, Pesado, Serial;
    db::Decimal PrVenda, PrCusto, EMedio, PrecoAtacado, QtdAtacado, QtdAtual, PromoVarejo, PromoAtacado, Desconto;
    QDate InicioPromocao, FimPromocao;
    db::Decimal VirtualPreco; // the current sale price
    // Read with the product: the number of the NFC-e already issued for sale NfceVenda (empty
    // when none), and the entry that read it (0 outside an entry).
    int NfceVenda = 0;
    QString NfceNumero;
    int Entrada = 0;
};

// The active mode's entry line: product text, quantity, unit price, item total, note.
struct TLinhaEntrada {
    QString Produto;
    QString Quantidade = QStringLiteral("1");
    QString Preco = QStringLiteral("0,00");
    QString Total = QStringLiteral("0,00");
    QString Observacao;
    bool PrecoSomenteLeitura = false;
    void Limpar();
};

// Commands of the sale screen shown or hidden by the till state and the checkout kind.
struct TComandosVuk {
    bool Comandos = false;         // search, supply, withdrawal, import, summary, price check, delete, cancel, finish...
    bool PaineisEntrada = false;
    bool TicketItem = false, TicketPedido = false, TransferirMesa = false, AtualizarMesas = false, AbrirMesa = false;
    bool Importar = false, BuscaAvancada = false, RemoverProduto = false;
};
TComandosVuk habilitacampos(bool habilitar, const QString &tipoVuk);

// The scale-label layout read once from the sale parameters (position and length of the value).
struct TLayoutValor {
    int Posicao = 8;
    int Tamanho = 5;
};

class TVendaVuk {
public:
    TVendaVuk(TDados &dados, TDMEstoque &estoque);
    ~TVendaVuk();

    TModoVuk Modo = TModoVuk::Balcao;
    QString Tela() const { return TelaDoModo(Modo); }
    int MesaAtual = 0;        // table under the cursor (restaurant mode), 0 none
    int ClienteDelivery = 0;  // customer under the cursor of the phone look-up, 0 none
    QString TelaAtual;        // the data module's current screen ("FPG" while paying)
    // The check digit of a scale label must be right (off in the legacy layouts).
    bool ValidarDVEtiqueta = false;

    // Current sale and its header values.
    int Venda = 0;
    int Empresa() const;
    int ClienteDaVenda() const { return clienteVenda_; }

    // Sale header.
    bool VerificaCaixaAberto();       // the operator's open till into the data module's idCaixa and Lote
    int inserevenda();
    int VendaAbertaAtual();
    void VendaExiste();
    void AbrirVenda(int codigo);
    void AtualizarTotais(int venda, db::Transaction *tx = nullptr);
    // The totals after an entry added `valor` and `desconto` to the sale's lines, in the entry's
    // transaction. From the line sums this counter knows, when the header is still the version it
    // wrote last (false, nothing written, when it is not): with `proximoItem`, the number of the
    // entry's new line too. Else from the lines (AtualizarTotais), once the entry's line is in;
    // `proximoItem` is then the number after the sale's largest, 0 when not known. The known sums
    // are taken as the entry commits (TotaisGravados) and forgotten when it fails (TotaisIncertos).
    bool SomarNosTotaisConhecidos(int venda, const db::Decimal &valor, const db::Decimal &desconto, db::Transaction &tx,
                                  int *proximoItem);
    void SomarNosTotaisDasLinhas(int venda, db::Transaction &tx, int proximoItem);
    void TotaisGravados();
    void TotaisIncertos();
    // Saves the current sale as G (entered at a terminal that is not a till, or parked).
    void FecharTolvisa();
    // Parks the current sale under an identification and starts the next one.
    void ColocarEmEspera(const QString &identificacao);
    static QString RemoverMarcaEspera(const QString &observacoes);
    static QString IdentificacaoEspera(const QString &observacoes);
    // After the closing form finished the current sale: the next sale starts.
    void VendaConcluida();
    // The notice to add to a confirmation ("CANCELA VENDA", "EXCLUIR ITEM") when the sale has an NFC-e.
    QString AvisoNFCeDaVenda(const QString &operacao);
    // The header texts of the operator's open cash account (empty when none).
    struct TCabecalhoCaixa {
        QString Titulo, Conta, Usuario, NumeroVenda;
    };
    TCabecalhoCaixa MostraCaixa();
    static QString MostrarNumeroVenda(int codigo);

    // Switches the terminal's scale on when its row reads the weight; a failure is logged and
    // shown, and the sale goes on. True when the scale is on.
    bool LigarBalanca(balanca::TBalanca &balanca);

    // Product look-up.
    TProdutoVuk Produto;
    TLinhaEntrada Linha;
    QString FEmbalagemAuxiliarAtual;
    bool FEmbalagemEANTribAtual = false;
    db::Decimal FEmbalagemPrecoAtual, FEmbalagemQuantidadeAtual, FTotalEtiquetaPreco;
    int FGrade = 0;
    int FLoteProd = 0;
    QString vSerie;
    QString ehCaixaRapido = QStringLiteral("N");

    // How long the transaction started ahead for the next entry waits for it before it is ended.
    int MsEsperaEntrada = 20000;
    bool TransacaoEmEspera() const { return txEspera_; }

    // Runs one entry line as the operator typed it: look-up, line filling, insertion.
    // True when an item went into the sale.
    bool Entrada(const QString &linha);

    // While it lives, the sale's look-ups, checks and item writes go on one transaction (the
    // item's), committed when it goes; inside another one it does nothing.
    class TTransacaoDaEntrada {
    public:
        explicit TTransacaoDaEntrada(TVendaVuk &v);
        ~TTransacaoDaEntrada();
        TTransacaoDaEntrada(const TTransacaoDaEntrada &) = delete;
        TTransacaoDaEntrada &operator=(const TTransacaoDaEntrada &) = delete;

    private:
        TVendaVuk &v_;
        db::Transaction *tx_ = nullptr;
    };

    bool LocalizarProdutoPorEntrada(const QString &busca, const QString &entrada, bool &embalagem, QString &mostrar);
    // Whether the entry is read as a scale label: no "*", the label prefix first, 13 characters
    // or more.
    bool EhEntradaDeEtiqueta(const QString &busca, const QString &entrada);
    bool BuscarEmbalagemPorAuxiliar(const QString &texto, db::Decimal &preco, bool &eanTrib, QString &auxiliar,
                                    db::Decimal &quantidade, int &produto);
    bool CarregarProdutoPorCodigo(qint64 codigo);
    bool CarregarProdutoPorCodigoBarras(const QString &barra);
    void DespacharEntradaBalanca(const QString &busca, const QString &linha);
    void BuscarProdutoPorCodigo(const QString &codigo);
    void BuscarProdutoPorEtiqueta(const QString &etiqueta);
    TLayoutValor LayoutEtiquetaBalanca();
    TConfigLayoutBalanca LayoutDoTerminal();
    void PreencherLinhaItem(const QString &entrada);
    // The preview while the operator types: the look-ups it ran ("CODIGO", "CODBARRA") in order;
    // Produto holds what the last one found. A text empty or longer than 19 characters looks up
    // nothing.
    QStringList MostrarPreviaProduto(const QString &texto);
    // The picture beside the entry line: the found product's photo, else the screen's
    // background file, else its default picture.
    struct TFotoVuk {
        enum TOrigem { Nenhuma, Foto, Fundo, Padrao } Origem = Nenhuma;
        QByteArray Bytes;   // the photo
        QString Arquivo;    // the background file or the default picture
    };
    QString FCaminhoFundo, FImagemPadrao;
    TFotoVuk MostrarFotoProduto(bool mostrarFundo);
    // PRODUTO_SERIAL.CODIGO of the product's serial number; TErroVuk when it is not the product's.
    int BuscarSerial(int produto, const QString &serie);
    void AjustarEdicaoPreco();
    // The company's quick-counter setting (EMPRESA.CAIXA_RAPIDO), read when the screen starts.
    void LerCaixaRapido();
    // Variant pick of a product sold by variant: the picker answers the chosen PRODUTO_GRADE
    // code (below 1 when none); the item then goes in at once at a quick counter and always at
    // tables and delivery. True when it went in.
    bool EscolherGrade(const std::function<int(int produto)> &seletor);
    // Shows the chosen variant's price (when it has one) and its total for the quantity.
    void PrecoDaGrade(const db::Decimal &quantidade);
    static QString FormatarEntradaQuantidade(int codigo, const db::Decimal &quantidade);
    static db::Decimal PrecoUnitarioEmbalagem(const db::Decimal &preco, const db::Decimal &quantidade);

    // Item insertion.
    // The line the last entry went to (VENDAS_DETALHE.CODIGO): a new line, or the one it was added to.
    int ItemTocado = 0;
    bool InsereItem(const QString &aDescricao, const QString &aObs, const db::Decimal &aPreco, const db::Decimal &aQtd,
                    const db::Decimal &aTotal);
    bool ValidarItem(const db::Decimal &qtd, const db::Decimal &preco);
    bool ValidarEstoqueKit(int produto, const db::Decimal &qtd);
    void GravarComposicaoDoItem(int produto, int item, const db::Decimal &qtdLinha, db::Transaction *tx = nullptr);
    int ProximoItemDaVenda(int venda, db::Transaction *tx = nullptr);
    bool EhKitNaoFabricado(int produto);
    TDMEstoque &Estoque() { return estoque_; }
    bool SomarNoItem(int item, int produto, const db::Decimal &desconto, const db::Decimal &valor, const db::Decimal &qtd);
    // The sale's line an entry of the product adds to, found and added to in one update, in the
    // given transaction: the line added to (0 when the sale has none to add to, and nothing was
    // written).
    int SomarNaLinhaIgual(int venda, int produto, const QString &obs, const db::Decimal &preco, const db::Decimal &valor,
                          const db::Decimal &qtd, db::Transaction &tx);

    // Runs inside the insertion's transaction after the line was written and before the stock
    // moves (tests use it to make the stock fail).
    std::function<void(db::Transaction &)> AntesDeMoverEstoque;

    // Product search text with the marker "/*where*/" (as the look-ups use it).
    QString vSql;
    void MontarSqlBusca();

private:
    bool entrada(const QString &linha);
    QString empresa(const QString &coluna) const;
    QString parametro(const QString &coluna);
    bool abrirProduto(const QString &condicao, const QVariantHash &params);
    db::Query &cmd(const QString &sql, db::Transaction *tx = nullptr);
    void avisar(const QString &titulo, const QString &texto);
    void logPasso(const QString &texto);

    TDados &dados_;
    TDMEstoque &estoque_;
    int clienteVenda_ = 0;
    bool layoutLido_ = false;
    TLayoutValor layout_;
    std::map<QString, QString> parametros_;
    // The stock of quantity added to a line (and to a kit's components), unless the line's stock
    // waits for the conclusion or the payment screen is open.
    void MoverEstoqueDoAcrescimo(int produto, const db::Decimal &qtd, bool pendente, db::Transaction &tx);
    // The look-up text of each condition, with the vSql it was made from.
    std::map<QString, std::pair<QString, QString>> sqlProduto_;
    // Counts the entries (Entrada): what an entry read is told from an earlier one's.
    int serieEntrada_ = 0;
    std::map<std::pair<QString, db::Transaction *>, std::unique_ptr<db::Query>> cache_;
    // The transaction of an item's insertion (its statements stay prepared between items).
    std::unique_ptr<db::Transaction> txItem_;
    // While an entry runs, its reads and writes share that one transaction.
    db::Transaction *atual_ = nullptr;
    db::Transaction &txItem();
    // Once an entry is stored and the counter waits for the next scan, the next entry's
    // transaction is started (its start writes the database header page: off the entry's road).
    // It is nobody's until an entry or an item write takes it, and it is ended after a while
    // without entries, so it never holds back the database's old record versions for long.
    bool txEspera_ = false;
    QObject contextoEspera_;
    QTimer fimEspera_;
    void PrepararProximaEntrada();
    void IniciarEspera();
    void EncerrarEspera();
    // Takes the item's transaction for a write: true when the caller owns it (started here, or
    // the one started ahead) and commits it; false inside an entry that already holds it.
    bool AssumirTxItem();
    // Item codes (VENDAS_DETALHE.CODIGO) come from GEN_VENDAS_DETALHE_ID in blocks reserved by
    // this sale model: the generator's page is written once a block instead of once an item.
    // The sums of the lines of one sale (SUBTOTAL, DESCONTO and TOTAL less the surcharge) as this
    // counter last wrote them to its header, with the transaction that wrote that header version
    // and the number of the next line;
    // somasPendentes_ holds the ones of the entry not yet committed.
    struct TSomasVenda {
        int Venda = 0;
        db::Decimal Subtotal, Desconto, Total;
        qint64 Versao = 0;
        int ProximoItem = 0; // the number of the sale's next line, 0 when not known
    };
    TSomasVenda somas_, somasPendentes_;
    int proximoCodigoItem_ = 0;
    int ultimoCodigoItem_ = -1;
    int codigoDoItem(db::Transaction *tx);
    void reservarCodigosItem(db::Transaction *tx, bool depoisDoMaior);
};

} // namespace vuk
