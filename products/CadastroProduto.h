#pragma once
// The product register's rules, driven by the product form and by tests without a screen: the
// record of PRODUTO with its variants, lots and kit components; the defaults of a new product;
// the prices derived on leaving a field; the internal barcodes and the scale code; the checks of
// the save (fiscal validator, promotion, barcodes held by another row, description) and the save
// itself, one transaction for the product, its price history, variants, lots, composition and the
// initial stock.

#include "platform/db/Database.h"

#include <QDate>
#include <QStringList>
#include <QVariantHash>
#include <QVector>
#include <functional>

class TDados;
class TDMEstoque;

namespace produtos {

struct TVarianteProduto {
    int Codigo = 0; // 0: new (the save takes it from GEN_PRODUTO_GRADE_ID)
    QString Descricao, Cor, Medidas, Tamanho, CodBarras;
    db::Decimal Qtd, Preco, PrecoAtacado;
    // A new row from the automatic grid: its balance goes in as a stock entry at the save.
    bool Implantar = false;
};

struct TLoteProduto {
    int Codigo = 0; // 0: new
    QString Numero;
    QDate Fabricacao, Validade;
    db::Decimal Qtd;
};

struct TComponenteKit {
    int Produto = 0;
    QString Descricao;
    db::Decimal Quantidade, Preco, Custo;
    db::Decimal Total() const { return (Preco * Quantidade).rounded(2); }
};

// What the save answers: done, or stopped with the reason already told to the user.
enum class TResultadoGravacao { Gravado, Recusado };

class TCadastroProduto {
public:
    TCadastroProduto(TDados &dados, TDMEstoque &estoque);

    // Opens an existing product (false when there is none) or starts a new one with its defaults.
    bool Abrir(int codigo);
    void Novo();
    bool Inserindo() const { return inserindo_; }
    TDMEstoque &Estoque() { return estoque_; }
    int Codigo() const { return Registro.value(QStringLiteral("CODIGO")).toInt(); }

    // The row by upper-case column name (PRODUTO's columns, GRUPO_SL and DESC_MARCA).
    QVariantHash Registro;
    QVector<TVarianteProduto> Grade;
    QVector<TLoteProduto> Lotes;
    QVector<TComponenteKit> Composicao;

    QString Texto(const QString &coluna) const;
    db::Decimal Numero(const QString &coluna) const;
    void Definir(const QString &coluna, const QVariant &valor);
    void DefinirNumero(const QString &coluna, const db::Decimal &valor);

    // The rules that run on leaving a field (prices, barcodes, reference, initial stock).
    void SaiuDoCampo(const QString &coluna);
    // Service switch: TIPO follows it.
    void DefinirServico(bool servico);

    // Kit: the component (with its price and cost read from the product); throws
    // std::invalid_argument with the refusal's text. The roll-up sets PR_CUSTO and PR_VENDA in
    // the open record only (F5 writes it).
    void AdicionarComponente(int produto, const db::Decimal &quantidade);
    void RemoverComponente(int indice);
    db::Decimal TotalCustoComposicao() const;

    // "Replicar tributação": copies another product's taxation into this one (the open record);
    // the number of columns copied, -1 when that product does not exist.
    int ReplicarTributacaoDe(int produto);

    // "Foto na referência": the open record's photo onto every other active product of the same
    // reference, in one transaction; the number of products changed.
    int FotoNaReferencia();

    // The automatic grid ("Agrupado"): one new variant per size, with the product's description,
    // prices and this colour and balance; "Usa grade" on. The sizes come from `TamanhosDaGrade`.
    // With `saldoDoPai` the save also enters the sum of the variants' balances as the product's.
    void AdicionarTamanhos(const QStringList &tamanhos, const QString &cor, const db::Decimal &saldo, bool saldoDoPai = false);

    // The automatic grid, "Individual": one new product per size, a copy of the open record
    // (taxation, prices, switches, reference) with the size in MEDIDAS, its own code and barcode,
    // and the balance as its stock ("IMPLANTAÇÃO DE SALDO GRADE"); all in one transaction. The
    // open record itself is not written. Answers the new codes; empty when the validator refused
    // (its warning shown). A database failure rolls everything back and is thrown.
    QVector<int> GerarProdutosPorTamanho(const QStringList &tamanhos, const db::Decimal &saldo);

    // Scale code from the settings (empty when no scale model is configured).
    QString GerarPrefixoBalanca() const;

    // "A new product untouched": cancelled without a question.
    bool Intocado() const;

    // The validator's verdict; `mensagem` holds its text when it fails.
    bool ValidarTributacao(QString &mensagem) const;

    // Saves (asks through the dialog service); Recusado leaves everything unwritten.
    TResultadoGravacao Gravar();
    // A new product registered by an import inside the caller's transaction (a whole document is
    // one unit of work): the validator and the barcode checks of Gravar, asking nothing; a
    // refusal is returned as its text and nothing is written. The description is not checked
    // (the caller looked the product up). Empty when written; the caller commits.
    QString GravarNovoEm(db::Transaction &tx);

    // A barcode held by another row: another product's CODBARRA or COD_BARRA_ATACADO, any
    // variant's CODBARRAS, any packaging's AUXILIAR (trimmed, upper-cased; "SEM GTIN" and blanks
    // never conflict). Rows of `produto` itself are skipped for the product's two codes;
    // `gradePropria`/`embalagemPropria` skip that one variant / packaging row. Empty when free,
    // otherwise the holder ("produto 12 - ARROZ", "grade 5 do produto 12 - ARROZ", ...).
    static QString CodigoBarrasEmOutraLinha(db::Connection &c, const QString &codigo, int produto, int gradePropria = 0,
                                            int embalagemPropria = 0, db::Transaction *tx = nullptr);

    // Tests: called after each written step ("produto", "historico", "grade", "lotes",
    // "composicao", "estoque"; "individual" after each product of the automatic grid); a throw
    // rolls the whole save back.
    std::function<void(const QString &etapa)> AposEtapa;
    // The official nomenclature's check for the validator (by default the program's loaded
    // nomenclature, ncm::Nomenclatura(); empty: IBPT only).
    std::function<bool(const QString &ncm)> ValidadorNCM;

    static const QStringList &Tipos();

    // A photo in any format Qt reads as JPEG quality 85, drawn into 300 x 300 when
    // `escalar` (a downloaded one is kept at its size); empty when it does not read.
    static QByteArray FotoParaGravar(const QByteArray &imagem, bool escalar = true);
    // The photo cache in the working folder: imgProdutos/<barcode>.jpg, only for a barcode of
    // digits (so no typed text becomes a path); empty otherwise.
    static QString ArquivoFotoEmCache(const QString &codigoBarras);

private:
    void lerDetalhes();
    void antesDeGravar();
    void escreverProduto(db::Transaction &tx);
    void escreverDetalhes(db::Transaction &tx);
    void inserirProduto(db::Transaction &tx, const QVariantHash &registro);
    void entradaDeSaldo(db::Transaction &tx, int produto, const db::Decimal &qtd, const QString &transacao);
    QStringList colunasProduto();
    TDados &d_;
    TDMEstoque &estoque_;
    bool inserindo_ = false;
    bool saldoDoPai_ = false;
    db::Decimal ultimoPreco_;
    QVariantHash original_;
};

// The sizes of the automatic grid: numbers from `de` to `ate` (each "N/N+1" when `dupla`) or the
// clothes list split at commas (trimmed, empties dropped, order and repeats kept). `mensagem`
// receives why nothing can be made (then the list is empty).
QStringList TamanhosDaGrade(bool numeros, const QString &de, const QString &ate, bool dupla, const QString &lista, QString &mensagem);

} // namespace produtos
