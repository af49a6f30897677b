#pragma once
// The checkout's sale model: the open sale of a till (or table), the product look-up of the
// entry line, the insertion of items and the totals. The sale screen is a view over it; tests
// drive it without a screen.
//
// Messages for the operator go through the dialog service; refusals that the screen shows as
// errors are thrown as TErroVuk.

#include "checkout/EtiquetaBalanca.h"
#include "platform/db/Database.h"

#include <QDate>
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
        ControlaLote;
    db::Decimal PrVenda, PrCusto, EMedio, PrecoAtacado, QtdAtacado, QtdAtual, PromoVarejo, PromoAtacado, Desconto;
    QDate InicioPromocao, FimPromocao;
    db::Decimal VirtualPreco; // the current sale price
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
    void AtualizarTotais(int venda);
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

    // Runs one entry line as the operator typed it: look-up, line filling, insertion.
    // True when an item went into the sale.
    bool Entrada(const QString &linha);

    bool LocalizarProdutoPorEntrada(const QString &busca, const QString &entrada, bool &embalagem, QString &mostrar);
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
    void AjustarEdicaoPreco();
    static QString FormatarEntradaQuantidade(int codigo, const db::Decimal &quantidade);
    static db::Decimal PrecoUnitarioEmbalagem(const db::Decimal &preco, const db::Decimal &quantidade);

    // Item insertion.
    bool InsereItem(const QString &aDescricao, const QString &aObs, const db::Decimal &aPreco, const db::Decimal &aQtd,
                    const db::Decimal &aTotal);
    bool ValidarItem(const db::Decimal &qtd, const db::Decimal &preco);
    bool ValidarEstoqueKit(int produto, const db::Decimal &qtd);
    void GravarComposicaoDoItem(int produto, int item, const db::Decimal &qtdLinha, db::Transaction *tx = nullptr);
    int ProximoItemDaVenda(int venda, db::Transaction *tx = nullptr);
    bool EhKitNaoFabricado(int produto);
    int ItemParaSomar(int venda, int produto, const QString &obs, const db::Decimal &preco);
    bool SomarNoItem(int item, int produto, const db::Decimal &desconto, const db::Decimal &valor, const db::Decimal &qtd);

    // Runs inside the insertion's transaction after the line was written and before the stock
    // moves (tests use it to make the stock fail).
    std::function<void(db::Transaction &)> AntesDeMoverEstoque;

    // Product search text with the marker "/*where*/" (as the look-ups use it).
    QString vSql;
    void MontarSqlBusca();

private:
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
    std::map<std::pair<QString, db::Transaction *>, std::unique_ptr<db::Query>> cache_;
};

} // namespace vuk
