#pragma once
// Goods entry from a supplier's NF-e: the note is checked and staged per user (XML_MASTER,
// XML_DETAIL, XML_DUPLICATA), each item is linked to an own product (remembered link, barcode,
// description or the operator's choice) and converted from packages into sale units, its entry
// cost and sale price are proposed, unlinked items become new products, and finishing writes the
// purchase with its stock and ledger rows.
//
// Only a model-55 note addressed to the active company, whose signature verifies and whose
// protocol authorises its key, is staged; any other file is refused with its reason and the
// staging is left as it was. Finishing is one transaction: header, items, stock, ledger, links
// and the ST values on the products; a failure rolls it all back and names the item.

#include "catalogue/CustoEntrada.h"
#include "platform/db/Database.h"
#include "purchases/Embalagem.h"
#include "purchases/TributacaoPadrao.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dfe {
struct NFeLida;
}

class TDados;
class TDMEstoque;
class TCompraController;

namespace entrada_xml {

// A file refused, or a finishing refused: the text is the operator's.
class ErroEntrada : public std::runtime_error {
public:
    ErroEntrada(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), Titulo(titulo), Texto(texto)
    {
    }
    QString Titulo, Texto;
};

// The supplier's CFOP turned into the entry CFOP; empty when not in the table.
QString CfopDeEntrada(const QString &cfopFornecedor);
// "00.000.000/0000-00" or "000.000.000-00"; the digits as they are otherwise.
QString FormatarDocumento(const QString &digitos);
// An entry in the CFOP list: code, "  ·  ", the description cut to 41 + "..." past 42 characters.
QString TextoListaCfop(const QString &codigo, const QString &descricao);

// What a reading found, for the screen's reports.
struct TResultadoLeitura {
    QString Nota;
    int Itens = 0;
    int Exatos = 0, Sugeridos = 0, SemFator = 0;
    int PorBarras = 0, PorDescricao = 0;
    QStringList LinhasVinculo, LinhasEmbalagem;
    // Items matched by description only: (staging row, product), for VincularPorDescricao.
    std::vector<std::pair<int, int>> SoPorDescricao;
    QStringList DescricoesSoPorDescricao;
    int BonifItens = 0;
    db::Decimal BonifValor;
};

// One staging row as the screen shows it.
struct TLinhaXml {
    int Codigo = 0, Produto = 0, Grupo = 0, Grade = 0;
    QString CodFornecedor, Referencia, DescricaoFornecedor, DescricaoLocal, CodBarra, Ncm, Cest, CfopE, Cfop, CstE, CstIcms,
        Csosn, UndE, UndS, Flag, Checar, NomeGrupo, DescricaoProduto, BarrasProduto;
    db::Decimal QuantE, Embalagem, QuantS, QtdTotal, PrecoE, PrecoS, VlItem, Frete, Seguro, Despesas, Desconto, VlIcms, VlSt,
        VlIpi, VlPis, VlCofins, PrVenda, PrVendaAnterior, PrAnterior, PrMargem, PrSugestao, PrecoCusto;
    QString ChaveLote() const;
};

struct TCabecalhoXml {
    bool Existe = false;
    int Fornecedor = 0;
    QString NomeFornecedor, CnpjFornecedor, UfFornecedor, Nota, Serie, Modelo, Chave, Cfop;
    QDate Emissao, Entrada;
    db::Decimal SubTotal, Frete, Seguro, Despesas, Desconto, Total, BaseIcms, TotalIcms, BaseSt, TotalSt, BaseIpi, TotalIpi,
        BasePis, TotalPis, BaseCofins, TotalCofins;
};

struct TResumoCadastro {
    int Cadastrados = 0, Vinculados = 0, SemPreco = 0, SemGrupo = 0, Recusados = 0, GruposAutomaticos = 0;
    QStringList Detalhes;
};

class TEntradaXml {
public:
    TEntradaXml(TDados &dados, TDMEstoque &estoque);
    ~TEntradaXml();

    // Opening the screen: the packaging words, orphan links released, the bundles rebuilt from
    // the staged rows (so costs and prices of a note staged earlier stay as they were).
    void Abrir();

    // The chosen file's content: one over 20 MB is refused by its size, before it is read.
    static QByteArray LerArquivo(const QString &caminho);
    // Reads one supplier note into the user's staging (replacing what was there). A document
    // type declaration (an outside DTD or entities) is refused: a note never carries one.
    TResultadoLeitura LerXml(const QByteArray &xml);
    // Empties the user's staging.
    void LimparStaging();

    TCabecalhoXml Cabecalho();
    std::vector<TLinhaXml> Linhas();
    TLinhaXml Linha(int codigo);
    int Itens();
    int SemVinculo();
    void DefinirDataEntrada(const QDate &d);
    void DefinirCfop(const QString &cfop);

    // Linking.
    // The product with the row's barcode (never "SEM GTIN") or description; a barcode match
    // first, then the lowest code. 0 when none; `porBarras` says how it matched.
    int LocalizarProdutoExistente(int linha, bool *porBarras = nullptr);
    void Vincular(int linha, int produto, int grade = 0, int grupo = 0, const db::Decimal &precoVenda = db::Decimal());
    int VincularPorDescricao(const std::vector<std::pair<int, int>> &pares);
    // Removes the row's link and every remembered link of the supplier to that product.
    void Desvincular(int linha);
    void DesvincularTodos();
    int SoltarVinculosOrfaos();
    int CopiarCfopDaNota();

    // Costs and prices.
    // Modes: 0 the sale price typed, 1 a percentage typed, 2 after a link / reading / note cost
    // typed, 3 the units per package typed.
    void RecalcularLinha(int linha, int modo);
    void AnalisarBonificacao();
    // The row's entry-cost item, with the note-level freight, insurance, expenses and discount
    // the supplier did not spread over the items apportioned by value.
    static TItemEntrada ItemDeCustoDaLinha(const TLinhaXml &l, const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab);
    // The note-level sums the apportioning needs, worked out once for many rows.
    struct TSomasNota {
        db::Decimal Frete, Seguro, Despesas, Desconto, Base;
    };
    static TSomasNota SomasDaNota(const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab);
    static TItemEntrada ItemDeCustoDaLinha(const TLinhaXml &l, const TSomasNota &s, const TCabecalhoXml &cab);
    void CarregarDadosDoProduto(int linha);
    db::Decimal MargemPadrao(int produto);
    // A typed value in the grid (PR_VENDA, PR_SUGESTAO, PR_MARGEM, PRECO_S, QUANT_S,
    // DESCRICAO_LOCAL as text elsewhere); a difference up to 0.0001 does nothing. True when
    // something was recomputed.
    bool AlterarValor(int linha, const QString &campo, const db::Decimal &valor);
    void AlterarTexto(int linha, const QString &campo, const QString &valor);
    // Writes the value into that column of every row and recomputes each in mode 1.
    void AplicarATodos(const QString &campo, const db::Decimal &valor);
    bool TemCustoDeLote(const QString &chave) const { return custoLote_.contains(chave); }
    bool LoteSoBrinde(const QString &chave) const { return loteSoBrinde_.contains(chave); }
    bool EntraComoEmbalagem(const TLinhaXml &l);
    db::Decimal MedianaDaNota();
    TModoCusteioBonificacao ModoBonificacao() const { return modo_; }

    // The description clean-up: (row, proposal, linked to an existing product).
    struct TPropostaDescricao {
        int Linha = 0;
        QString Atual, Proposta;
        bool Existente = false;
    };
    std::vector<TPropostaDescricao> PropostasDescricao();
    void AplicarDescricoes(const std::vector<TPropostaDescricao> &p);
    bool DescricaoRecusada = false, DescricaoAceita = false;

    // New products.
    int ResolverGruposFaltantes(int &aRestantes);
    int AplicarGrupoEmTodosSemGrupo(int aGrupo);
    // The product register's record of a new product from the row (cost, price, taxation).
    QVariantHash RegistroProdutoNovo(int linha);
    // Registers the row's product (the register's validation; its refusal raises with its
    // message) and links it. Returns the product code.
    int CadastrarProduto(int linha);
    // How "Cad. Todos" treats a row whose product already exists: 0 register new, 1 ask this
    // one, 2 link; `perguntarItem` answers true to link the one row.
    TResumoCadastro CadastrarTodos(const std::function<int()> &escolha, const std::function<bool(const QString &)> &perguntarItem);
    db::Decimal MargemDaNota;
    QSet<int> ProdutosCriados;

    // Finishing.
    // Items that would enter as a closed package: "%-38s %-4s  venda %10s" lines.
    QStringList ItensComoEmbalagem();
    // Checks, settles the hand-typed factors and writes the purchase in one transaction;
    // returns its code. Raises ErroEntrada for a refusal and the failure (naming the item)
    // otherwise; nothing changes then.
    int Finalizar();
    int AcertarFatorInformado();
    int AlinharUnidadeDosCriados();

    // For tests: run before each purchase item is written (its position from 1).
    std::function<void(int item)> antesDoItem;

    // The product with that barcode (never "SEM GTIN") or description, in `tx` (null: reading).
    int LocalizarPorDados(db::Transaction *tx, const QString &barra, const QString &descricao, bool *porBarras);
    // The row's entry or supplier CFOP enters without payment.
    bool LinhaEhBonificacao(const TLinhaXml &l);

private:
    // The note's lines staged for the screen (the supplier registered when new, XML_MASTER,
    // XML_DETAIL and XML_DUPLICATA), once the note was read and checked.
    TResultadoLeitura PrepararLinhasDaNota(const QByteArray &xml, const dfe::NFeLida &nota, const QString &emitente,
                                           const QString &ufEmpresa);
    // Claims the supplier's access key for `compra` in the finish's transaction (a unique row
    // per supplier and key); refuses with the purchase that holds it.
    void ReivindicarChave(db::Transaction &tx, int fornecedor, const QString &chave, int compra);

    int usuario() const;
    bool impCusto();
    void recalcular(db::Transaction &tx, TLinhaXml &l, const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab, int modo);
    void recalcular(db::Transaction &tx, TLinhaXml &l, const TSomasNota &somas, const TCabecalhoXml &cab, int modo);
    void carregarDadosDoProduto(db::Transaction &tx, TLinhaXml &l);
    bool impCusto_ = true;
    // Answers read once per operation: the CFOP register and the company's default margin.
    QHash<QString, bool> cfopNaoOneroso_;
    std::optional<db::Decimal> lucroPadrao_;
    bool cfopBonus(const QString &cfop);
    void analisarBonificacao(const std::vector<TLinhaXml> &linhas, const TCabecalhoXml &cab);
    void atualizarLinha(db::Transaction *tx, int linha, const QVariantHash &campos);
    // Reading a note: the linked products read at once, and the rows' changes kept to be written
    // in blocks (gravarAdiados) instead of a statement each.
    struct TProdutoLido {
        db::Decimal Custo, Custo2, Venda, Margem;
        QString Unidade, Descricao, Barras;
        int Grupo = 0;
    };
    QHash<int, TProdutoLido> produtosLidos_;
    std::optional<std::map<int, QVariantHash>> adiados_;
    void lerProdutos(db::Transaction &tx, const QList<int> &codigos);
    void gravarAdiados(db::Transaction &tx);
    struct TMovimentoItem {
        int Item = 0, Produto = 0, Grade = 0;
        db::Decimal Delta;
        QString Descricao;
    };
    void moverEmBlocos(db::Transaction &tx, TCompraController &ctl, const std::vector<TMovimentoItem> &itens, const QString &transacao,
                       const QString &motivo, int &itemAtual, QString &descricaoAtual);
    void garantirUnidade(db::Transaction &tx, const QString &codigo, const QString &descricao);
    TDados &d_;
    TDMEstoque &estoque_;
    TModoCusteioBonificacao modo_ = TModoCusteioBonificacao::mcDocumento;
    QHash<QString, db::Decimal> custoLote_;
    QSet<QString> loteSoBrinde_;
    db::Decimal mediana_ = db::Decimal(-1, 0);
};

} // namespace entrada_xml
