#pragma once
// The product descriptions in memory, for the sale screen's search by part of a description.
//
// Testing each description of the company in the order of the (EMPRESA, DESCRICAO) index costs the
// database about half a microsecond a row: a text whose first match lies far down that order
// takes tens of milliseconds. Here the same walk runs over the descriptions held as UTF-8 bytes,
// in the index's own order (the index orders the bytes with trailing spaces left out, then by
// record number, the order of equal keys); the match ignores case and accents, as the SQL
// search does with the UNICODE_CI_AI collation. The walk gives the codes in that order; the
// caller reads their PRODUTO rows with the query's own conditions, so a product deleted, made
// inactive or without stock since is dropped there.
//
// One index per connection, shared by every search object of the program while any of them
// lives. It is loaded once from PRODUTO_DESCRICAO_BUSCA and, before each search, reads only the
// rows whose VERSAO (the transaction that wrote the row) is not below the oldest transaction that
// was active at the last look: a change committed by another terminal shows at the next search,
// in whatever order the terminals commit.

#include "platform/db/Database.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vuk {

class TIndiceDescricoesVuk {
public:
    // The index of that connection: the one a living search object holds, or a new one (not loaded).
    static std::shared_ptr<TIndiceDescricoesVuk> Da(db::Connection &conexao);

    explicit TIndiceDescricoesVuk(db::Connection &conexao);
    ~TIndiceDescricoesVuk();
    TIndiceDescricoesVuk(const TIndiceDescricoesVuk &) = delete;
    TIndiceDescricoesVuk &operator=(const TIndiceDescricoesVuk &) = delete;

    // Loads every description the first time (or after the connection was opened again), then
    // only the rows changed since. False when the database could not be read: the caller
    // searches with SQL, and the next call loads again.
    bool Atualizar();
    bool Carregado() const { return carregado_; }

    // The codes of the company whose description contains `trecho` (UTF-8), or starts with it
    // when `inicio`, case and accents aside (TextoDeBusca), in the index's order, until
    // `visitar` returns false. An empty `trecho` is in every description.
    void Percorrer(int empresa, const QByteArray &trecho, const std::function<bool(int codigo)> &visitar,
                   bool inicio = false) const;

    // Figures of the last load and of what is held now.
    int Linhas() const;
    qint64 Bytes() const;
    qint64 MsCarga() const { return msCarga_; }

private:
    struct Linha {
        int codigo = 0, empresa = 0;
        bool nula = false; // no company or no description: never found
        QByteArray descricao;
        quint64 registro = 0;
    };
    // One company's descriptions in order: each followed by the byte 0xFF, which UTF-8 never
    // uses, so a match never runs from one into the next.
    // `dobrado` holds the same descriptions as the searches compare them (TextoDeBusca), in the
    // same order, with their own starts.
    struct Bloco {
        QByteArray texto, dobrado;
        std::vector<quint32> inicio, inicioDobrado;
        std::vector<qint32> codigo;
        std::vector<quint64> registro;
    };

    void carregar();
    // Appends one description to the end of a company's block.
    static void anexar(Bloco &b, const char *p, quint32 n, qint32 codigo, quint64 registro);
    void aplicar(std::vector<Linha> &linhas);
    static Linha ler(const db::Query &q);

    db::Connection &c_;
    std::map<int, Bloco> blocos_;
    bool carregado_ = false;
    qint64 desde_ = 0;    // rows of VERSAO below this one are all in
    qint64 conexao_ = 0;  // the attachment the index was loaded on
    qint64 msCarga_ = 0;
    std::unique_ptr<db::Transaction> leitura_;
    std::unique_ptr<db::Query> alteradas_;
};

} // namespace vuk
