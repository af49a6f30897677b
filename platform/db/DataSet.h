#pragma once
// Editable datasets and the per-table rules that every new or changed row goes through.
//
// DataSet   rows of one table (or of a query whose first table is that table) fetched into
//           memory, with the editing cycle of a form: insert/edit, set fields by name, post,
//           cancel, delete. Posting writes only the table's own columns, by its primary key,
//           with bound parameters.
// Regras    the rules of each table, kept per connection: defaults of a new row, hooks before
//           and after insert, edit, post and delete, field-change hooks and calculated fields.
//           The data module fills them once at start; every dataset opened on that connection
//           over that table follows them, so a screen never repeats them.
//
// A hook cancels the operation silently by throwing db::Abortar (nothing is shown).

#include "Database.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace db {

class DataSet;

// Thrown by a hook to stop the operation without a message.
struct Abortar {};

using Gancho = std::function<void(DataSet &)>;
using GanchoCampo = std::function<void(DataSet &, const QString &campo)>;

struct RegrasTabela {
    std::vector<Gancho> aoNovo;         // a new row was made: its defaults
    std::vector<Gancho> antesDeInserir; // before a new row is made (may Abortar)
    std::vector<Gancho> antesDeEditar;
    std::vector<Gancho> aposEditar;     // the edit has started
    std::vector<Gancho> antesDeGravar;  // before an insert or update is written
    std::vector<Gancho> aposGravar;
    std::vector<Gancho> antesDeExcluir;
    std::vector<Gancho> aposExcluir;
    std::vector<Gancho> calcular;       // calculated fields of the current row
    std::vector<std::pair<QStringList, GanchoCampo>> aoMudar; // fields (upper case) and their hook

    // The field that the hooks before post fill with a code of the largest-plus-one kind.
    // When the insert then meets a duplicate key (another terminal took the same code first),
    // the row is put back as it was, the hooks run again (taking a fresh code) and the insert
    // is tried again, up to `tentativasCodigo` times.
    QString campoCodigo;
    int tentativasCodigo = 5;
    // For a code given when the row was made (not by the hooks before post): the fresh code
    // put in `campoCodigo` before the insert is tried again.
    std::function<QVariant(DataSet &)> codigoNovo;

    // Conveniences for the common rules.
    RegrasTabela &novo(Gancho g) { aoNovo.push_back(std::move(g)); return *this; }
    RegrasTabela &antesGravar(Gancho g) { antesDeGravar.push_back(std::move(g)); return *this; }
    RegrasTabela &aposGravarH(Gancho g) { aposGravar.push_back(std::move(g)); return *this; }
    RegrasTabela &mudar(const QStringList &campos, GanchoCampo g);
    // Commits the dataset's transaction after each post (and after each delete when asked).
    RegrasTabela &comitarAoGravar(bool tambemAoExcluir = false);
    // Fixed values of a new row (applied in order; later entries win).
    RegrasTabela &padroes(const std::vector<std::pair<QString, QVariant>> &valores);
};

class Regras {
public:
    // The rules of a connection (created empty on first use).
    static Regras &daConexao(const Connection &c);
    // Drops the rules of a connection (the data module that filled them is going away).
    static void esquecer(const Connection &c);

    RegrasTabela &tabela(const QString &nome);           // created when missing
    const RegrasTabela *achar(const QString &nome) const; // nullptr when the table has none
    QStringList tabelas() const;
    void limpar();

private:
    QHash<QString, std::shared_ptr<RegrasTabela>> t_;
};

// Whether an insert failed because another terminal holds its key: a duplicate key, or a row
// under that key still pending in another transaction (a transaction without wait, or past its
// lock time-out).
inline bool chaveTomada(const Error &e)
{
    return e.kind() == ErrorKind::UniqueViolation || e.kind() == ErrorKind::LockConflict;
}

// The one retry of an insert whose key another terminal took: runs `inserir` and runs it again
// while it fails with chaveTomada; the caller's function takes a fresh code each time. Any other
// failure, and the last try's, propagate. A failed statement is undone alone: the transaction
// goes on.
template <class F>
auto repetirSeChaveDuplicada(F &&inserir, int tentativas = 5) -> decltype(inserir())
{
    for (int i = 1;; ++i) {
        try {
            return inserir();
        } catch (const Error &e) {
            if (!chaveTomada(e) || i >= tentativas)
                throw;
        }
    }
}

class DataSet {
public:
    enum class Estado { Fechado, Navegando, Inserindo, Editando };

    // `tabela` is the table that posts write to. `tx` null: the connection's shared transaction.
    DataSet(Connection &c, const QString &tabela, Transaction *tx = nullptr);
    DataSet(Connection &c, const QString &tabela, Regras &regras, Transaction *tx = nullptr);
    ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    // The select text (default "SELECT * FROM <tabela>") and its parameters.
    void definirSQL(const QString &sql) { sql_ = sql; }
    const QString &sql() const { return sql_; }
    QVariantHash Parametros;

    // Opens with the select; opening "vazio" fetches no row (a select with a false filter),
    // for datasets opened only to insert.
    void abrir();
    void abrirVazio();
    void fechar();
    bool ativo() const { return estado_ != Estado::Fechado; }
    Estado estado() const { return estado_; }
    bool inserindo() const { return estado_ == Estado::Inserindo; }
    bool editando() const { return estado_ == Estado::Editando; }
    bool emEdicao() const { return inserindo() || editando(); }

    int quantidade() const { return int(linhas_.size()); }
    bool vazio() const { return linhas_.empty(); }
    void primeiro();
    void proximo();
    bool fim() const { return atual_ >= int(linhas_.size()); }
    int linha() const { return atual_; }
    void irPara(int linha);

    // Editing cycle. inserir() answers false when a hook cancelled it; a hook that cancels a
    // post leaves the row in edit, as it was.
    bool inserir();
    void editar();
    void gravar();
    void cancelar();
    void excluir();

    // Fields of the current row by name (case-insensitive). A name not in the select can be
    // set too (a calculated or working field); only the table's own columns are written.
    bool temCampo(const QString &nome) const { return indice(nome) >= 0; }
    QStringList campos() const { return nomes_; }
    QVariant valor(const QString &nome) const;
    QVariant original(const QString &nome) const; // as read from the database (null for a new row)
    // A field of another row, the current one left where it is (null past the rows).
    QVariant valorNaLinha(int linha, const QString &nome) const;
    bool nulo(const QString &nome) const { return valor(nome).isNull(); }
    QString texto(const QString &nome) const { return valor(nome).toString(); }
    qint64 inteiro(const QString &nome) const { return valor(nome).toLongLong(); }
    Decimal decimal(const QString &nome) const;
    // A field's position in the rows (-1 when it is not there) and the current row's value at a
    // position: a loop over many rows finds its fields once instead of by name on every read.
    int posicao(const QString &nome) const { return indice(nome); }
    QVariant valorEm(int posicao) const;
    Decimal decimalEm(int posicao) const
    {
        // A NUMERIC is kept as it was read: taken as it stands (a null one holds a zero too).
        const QVariant &v = campoEm(posicao);
        if (v.data_ptr().type() == QMetaType::fromType<Decimal>())   // metaType(), without the call
            return *static_cast<const Decimal *>(v.constData());
        return decimalDe(v);
    }
    // The same read in place, without a copy of the value: a loop over many rows and fields
    // takes each one as the type it needs (a null value past the rows).
    const QVariant &campoEm(int posicao) const
    {
        if (posicao < 0 || posicao >= int(nomes_.size()))
            foraDasColunas();
        if (atual_ < 0 || atual_ >= int(linhas_.size()) || posicao >= int(linhas_[std::size_t(atual_)].size()))
            return nulo_;
        return linhas_[std::size_t(atual_)][std::size_t(posicao)];
    }
    bool nuloEm(int posicao) const { return campoEm(posicao).isNull(); }
    qint64 inteiroEm(int posicao) const;
    QString textoEm(int posicao) const;
    void definir(const QString &nome, const QVariant &v);
    void limpar(const QString &nome) { definir(nome, QVariant()); }

    const QString &tabela() const { return tabela_; }
    Connection &conexao() const { return c_; }
    Transaction *transacao() const { return tx_; }
    // Commits what the dataset writes on: its own transaction, or the shared one.
    void comitar();
    Regras &regras() const { return *regras_; }

    // The master of a detail dataset (a rule may post it first or read its key).
    void definirMestre(DataSet *m) { mestre_ = m; }
    DataSet *mestre() const { return mestre_; }
    // A detail dataset reopened each time this one opens, its parameters taken by name from
    // this dataset's current row (also sets this one as its master).
    void ligarDetalhe(DataSet *d)
    {
        d->mestre_ = this;
        detalhes_.push_back(d);
    }
    void reabrirDetalhes();

    // Whoever shows this dataset (the data-aware controls) hears when the current row moves
    // or is replaced, when a field changes, and just before a post (to write what it holds).
    enum class Aviso { Moveu, CampoMudou, AntesDeGravar };
    using Observador = std::function<void(Aviso, const QString &campo)>;
    int observar(Observador o);
    void deixarDeObservar(int id);

    // The table's columns and primary key, read from the database catalogue.
    const QStringList &colunasDaTabela() const;
    const QStringList &chave() const;
    void definirChave(const QStringList &campos) { chave_ = campos; chaveLida_ = true; }

private:
    using Linha = std::vector<QVariant>;
    static Decimal decimalDe(const QVariant &v);
    [[noreturn]] static void foraDasColunas();
    static inline const QVariant nulo_{};
    int indice(const QString &nome) const;
    int garantirCampo(const QString &nome);
    void lerCatalogo() const;
    void rodar(const std::vector<Gancho> RegrasTabela::*lista);
    const RegrasTabela *minhasRegras() const;
    void calcular(int linha);
    void escreverInsercao();
    void escreverAlteracao();
    void avisar(Aviso a, const QString &campo = QString());
    QVariantHash chaveDaLinha(const Linha &l, QString *where) const;

    Connection &c_;
    QString tabela_;
    Regras *regras_;
    Transaction *tx_;
    QString sql_;
    QStringList nomes_;
    std::vector<Linha> linhas_;
    std::vector<Linha> originais_;
    Linha salvo_;            // the row before insert/edit, for cancel
    int atual_ = 0;
    Estado estado_ = Estado::Fechado;
    DataSet *mestre_ = nullptr;
    std::vector<DataSet *> detalhes_;
    int profundidadeMudanca_ = 0;
    std::vector<std::pair<int, Observador>> observadores_;
    int proximoObservador_ = 0;
    mutable QStringList colunas_;
    mutable QStringList chave_;
    mutable QHash<QString, bool> ehBlob_;
    mutable bool catalogoLido_ = false;
    mutable bool chaveLida_ = false;
};

} // namespace db
