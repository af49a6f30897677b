#pragma once
// Stock movements made by hand (manual movement of the product list, stock adjustment): the one
// way they reach the database.
//
// Each movement is one unit of work in a transaction of its own: the product row is locked and
// read again there (so the balance, the average cost and the checks see what other terminals
// committed meanwhile, never the value a list read earlier), the ACERTA_ESTOQUE row takes its
// code from the table's generator, the balance moves relatively through the stock module
// (TDMEstoque, no-commit, this transaction) and the audit and price history rows go in the same
// transaction. Any failure rolls everything back. A unit that meets a row another terminal
// changed meanwhile is run again from the start.
//
// Nothing here asks the user anything: what needs an answer is returned to the screen.

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class TDados;
class TDMEstoque;

namespace estoque {

// Numbers as the screens show them: a comma as decimal mark, a dot between thousands when
// `milhar`, at least `casasMin` and at most `casasMax` decimals ("##0.00" is 2, 2, false;
// ",0.###" is 0, 3, true).
QString Numero(const db::Decimal &v, int casasMin, int casasMax, bool milhar = false);
// A typed number ("12", "12,5", "12.5"); nothing for other text. Blank is nothing as well.
std::optional<db::Decimal> LerNumero(const QString &texto);

// What a rule tells the screen: done, a warning to show (the entry stays open), a question
// whose "Sim" makes the screen call again confirming it, or a failure (nothing written).
struct TResposta {
    enum class Tipo { Pronto, Aviso, Pergunta, Erro };
    Tipo tipo = Tipo::Pronto;
    QString titulo;
    QString texto;
    QString foco; // the field the screen focuses after a warning ("" none)
    static TResposta Aviso(const QString &titulo, const QString &texto, const QString &foco = QString())
    {
        return {Tipo::Aviso, titulo, texto, foco};
    }
    static TResposta Pergunta(const QString &titulo, const QString &texto) { return {Tipo::Pergunta, titulo, texto, {}}; }
    static TResposta Pronto(const QString &titulo, const QString &texto) { return {Tipo::Pronto, titulo, texto, {}}; }
    bool ok() const { return tipo == Tipo::Pronto; }
};

// A refusal found inside the unit of work (after the product row was read again): the unit is
// rolled back and the screen shows it as a warning.
class TRecusa : public std::runtime_error {
public:
    TRecusa(const QString &titulo, const QString &texto)
        : std::runtime_error(texto.toStdString()), titulo_(titulo), texto_(texto)
    {
    }
    const QString &titulo() const { return titulo_; }
    const QString &texto() const { return texto_; }

private:
    QString titulo_, texto_;
};

// The product row as locked inside the unit of work.
struct TProdutoEstoque {
    int codigo = 0;
    QString descricao;
    db::Decimal qtdAtual, qtdFiscal, prCusto, prVenda;
    bool kit = false;     // composed and not manufactured: assembled at the sale
    bool servico = false;
    bool grade = false;   // quantities kept by variant
};

// One ACERTA_ESTOQUE row.
struct TLinhaAcerto {
    int produto = 0;
    QString es;             // 'E' or 'S'
    db::Decimal qtdA;       // real
    db::Decimal qtdF;       // fiscal
    QString transacao;      // cut to 40
    QString motivo;         // cut to 255; empty leaves it null
    QDate data;             // invalid: today
    bool qtdFNula = false;  // the manual movement leaves QTD_F empty
};

class TMovimentoPorMao {
public:
    TMovimentoPorMao(TDados &dados, TDMEstoque &estoque);
    ~TMovimentoPorMao();
    TMovimentoPorMao(const TMovimentoPorMao &) = delete;
    TMovimentoPorMao &operator=(const TMovimentoPorMao &) = delete;

    // Starts the next unit's transaction ahead, while the user is still typing (a screen calls
    // it when it opens), and takes the next ACERTA_ESTOQUE code from its generator in a short
    // transaction of its own: starting a transaction writes the database's header page and
    // taking a code the generator's page, both then off the save's road. A code taken and not
    // used leaves a gap. The transaction takes no lock and reads nothing; it is the next
    // Executar's, or it is
    // ended by EncerrarAdiantada (a screen does it after a while without a save, so it never
    // holds back the database's old record versions for long) or with this object.
    void Preparar();
    void EncerrarAdiantada();
    bool TemAdiantada() const { return adiantada_ != nullptr; }

    // Runs `corpo` in a transaction of its own and commits. A TRecusa or any failure rolls it
    // back and reaches the caller; an update conflict runs the unit again.
    void Executar(const std::function<void(db::Transaction &)> &corpo);

    // The product row locked in `tx` (waits for a terminal that holds it). An unknown product is
    // a TRecusa.
    TProdutoEstoque Travar(db::Transaction &tx, int produto);
    // The refusal of a quantity movement of a product without a balance of its own: a kit
    // assembled at the sale or a service.
    static std::optional<QString> SemSaldoProprio(const TProdutoEstoque &p);

    // Inserts the row with the next code of the table's generator; returns the code.
    int InserirAcerto(db::Transaction &tx, const TLinhaAcerto &linha);
    // Moves the real ("R") or fiscal ("F") balance by `qtd` in the direction `es`.
    void Mover(db::Transaction &tx, int produto, const db::Decimal &qtd, const QString &es, const QString &tipo);

    // The message of a failure: "Nada foi gravado: " and the error's text.
    static QString NadaFoiGravado(const std::exception &e);
    static QString TextoDoErro(const std::exception &e);

    TDados &dados() { return dados_; }
    TDMEstoque &modulo() { return estoque_; }

    // A statement kept prepared (a save runs the same few ones every time), pointed at `tx`.
    db::Query &comando(db::Transaction &tx, const QString &sql);

    // For tests: run just before the ACERTA_ESTOQUE row is inserted.
    std::function<void()> antesDeInserir;

private:
    db::TxOptions opcoes() const;

    TDados &dados_;
    TDMEstoque &estoque_;
    std::unique_ptr<db::Transaction> adiantada_;
    int codigoAdiantado_ = 0;
    std::map<QString, std::unique_ptr<db::Query>> comandos_;
};

} // namespace estoque
