#pragma once
// The product list under the sale screen's entry line: what typing schedules (a preview of a
// code, a description search), the 300 ms pause on an injectable clock, the description
// search itself (at most 50 rows, starts-with or contains) and the unit price of a candidate.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class TDados;

namespace vuk {

class TIndiceDescricoesVuk;

// One row of the list.
struct TCandidatoVuk {
    int Codigo = 0;
    QString Descricao, CodBarra, Unidade, PrefixoBalanca, Localizacao;
    db::Decimal PrVenda, PrecoAtacado, QtdAtacado, QtdAtual, QtdFiscal, PromoVarejo, PromoAtacado;
    QDate InicioPromocao, FimPromocao;
    bool TemFoto = false;
    db::Decimal VirtualPreco;
};

// The base text of the product query with the marker "/*where*/": company, active, and (when
// the company checks no fiscal stock) stock on hand; the picture column, or a typed null when
// pictures are off.
QString MontarSqlProduto(bool mostrarFoto, bool somenteComEstoque);
// The description search's text: FIRST 50, ordered by description; `inicio` when the text is a
// plain start of the description (STARTING WITH, the text without "%").
QString SqlBuscaDescricao(const QString &base, bool inicio = false);

// Unit price of a candidate for the entry text and the quantity field: a quantity typed before
// "*" (from the second position on) wins over the field; the customer's price table first,
// then the quantity bands (none for a product sold by scale label).
db::Decimal CalcularPrecoVirtual(const TCandidatoVuk &p, const QString &entrada, const QString &quantidade, int cliente);

class TBuscaProdutoVuk {
public:
    explicit TBuscaProdutoVuk(TDados &dados);
    ~TBuscaProdutoVuk();

    // Loads the descriptions in memory, so that the first search does not pay for it (the
    // screen calls it at start).
    void Preparar();

    static constexpr int PausaMs = 300;
    // Milliseconds of a monotonic clock; tests move it by hand.
    std::function<qint64()> Relogio;

    // The entry text changed on a page. `programa` is true while the program itself writes the
    // text (no search then). Returns whether the page's list is shown.
    bool TextoAlterado(const QString &texto, int pagina, bool programa);
    // The timer's tick: runs what is pending once the pause has passed on the same page.
    // True when something ran.
    bool Tick(int paginaAtual);
    // Enter: a description search still waiting runs now.
    void ExecutarBuscaPendente();
    bool Pendente() const { return agendado_; }

    // Runs the description search (the sale's company; case and accents aside).
    QVector<TCandidatoVuk> PesquisarPorDescricao(const QString &texto, int empresa);

    // What ran, for the screen and the tests.
    std::function<void(const QString &)> Previa;      // the code/barcode preview look-up
    std::function<void(const QVector<TCandidatoVuk> &)> Listou;
    QVector<TCandidatoVuk> Lista;
    int Empresa = 0;
    int Cliente = 0;
    QString Quantidade = QStringLiteral("1");
    QString EntradaAtual;

private:
    qint64 agora() const;
    bool porParte() const;
    QVector<TCandidatoVuk> porIndice(const QString &texto, int empresa, bool inicio, bool &feita);
    // The statement reading the matches' PRODUTO rows by code, prepared once.
    void prepararPorCodigos();
    TCandidatoVuk candidato(const db::Query &q) const;
    TDados &dados_;
    QString base_;
    std::shared_ptr<TIndiceDescricoesVuk> indice_;
    std::unique_ptr<db::Query> porCodigos_;
    QString previa_, busca_;
    int pagina_ = -1;
    qint64 prazo_ = 0;
    bool agendado_ = false;
};

} // namespace vuk
