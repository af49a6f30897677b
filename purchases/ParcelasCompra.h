#pragma once
// The payables of a purchase: the duplicates of the supplier's NF-e, instalments at a fixed
// interval, a cash down payment, and the check before the purchase may be finished.
//
// The form works on a list kept here; nothing is written until Concluir, which replaces the
// purchase's open payables and its down-payment row by the list in one transaction. Leaving the
// form without concluding leaves the database as it was. Settled payables (paid, not open, or
// with a payment row) are never removed: they stay in the list.

#include "platform/db/Database.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

class TDados;

struct TDuplicataNF {
    QString Numero;
    QDate Vencimento;  // invalid when the note gives none that can be read
    db::Decimal Valor;
};

struct TResultadoDuplicatas {
    int Quantidade = 0;
    db::Decimal Total;
    QDate PrimeiroVencimento, UltimoVencimento;
    QString Mensagem;
};

// The <dup> elements of the note's <cobr> group with a value above 0; at most 1,000 examined.
std::vector<TDuplicataNF> LerDuplicatas(const QByteArray &xml);
TResultadoDuplicatas ResumirDuplicatas(const std::vector<TDuplicataNF> &dups);
// True when the duplicates add up to the note total within 0,01 each; the refusal in `aMensagem`.
bool ConferirDuplicatas(const TResultadoDuplicatas &r, const db::Decimal &totalNota, QString &aMensagem);
// The CFOP of an entry without payment (bonus, gift, sample): the CFOP register's NAO_ONEROSA,
// else the built-in list (x910, x911).
bool EhCFOPNaoOnerosa(db::Connection *c, const QString &cfop);

struct TParcela {
    int Codigo = 0;          // CPAGAR.CODIGO of a stored row, 0 for a new one
    QString Doc;
    QDate Vencimento;
    db::Decimal Valor;
    QString Historico;
    bool Baixada = false;    // settled: kept whatever the form does
    bool DaNota = false;     // built from a duplicate of the note
};

class TParcelasCompra {
public:
    TParcelasCompra(TDados &dados, int compra);

    // Reads the purchase (total, supplier, note number, XML) and its payables.
    void Carregar();
    const std::vector<TParcela> &Parcelas() const { return parcelas_; }
    db::Decimal Soma() const;
    db::Decimal TotalCompra() const { return total_; }
    int Fornecedor() const { return fornecedor_; }

    // Removes the open instalments from the list; the number of settled ones kept.
    int Excluir();
    // `n` instalments of `valor` / n at today + i x interval (the first takes the rounding
    // difference); the open ones listed before are removed. The number of settled ones kept.
    int Gerar(int n, int intervalo, const db::Decimal &valor, const QDate &hoje = QDate::currentDate());
    // The note's duplicates as instalments ("nota/i", the note's due dates, today when none).
    int UsarDuplicatas(const std::vector<TDuplicataNF> &dups, const QDate &hoje = QDate::currentDate());
    void DefinirEntrada(const db::Decimal &v) { entrada_ = v; }
    db::Decimal Entrada() const { return entrada_; }
    // Changes the value of one listed open instalment.
    void AlterarValor(int indice, const db::Decimal &v);

    QByteArray XmlDaCompra() const { return xml_; }
    // Products, ST, IPI, freight, insurance and expenses of the items whose CFOP enters without
    // payment.
    db::Decimal BonificacaoDaCompra();

    // Whether the list may conclude against `total`: empty when it may, otherwise the message.
    QString Conferir(const db::Decimal &total, const db::Decimal &bonificacao) const;
    // Writes the list in one transaction: open payables no longer listed and the cash rows of the
    // purchase removed, new instalments and the down payment written, LEU_DUPLICATA set when the
    // list came from the note. Raises on failure (nothing changed then).
    void Concluir(const QString &historicoCaixa);
    // The same writes in the caller's transaction (the finishing of the purchase).
    void Gravar(db::Transaction &tx, const QString &historicoCaixa);

private:
    TDados &dados_;
    int compra_;
    int empresa_ = 0, fornecedor_ = 0;
    QString nota_;
    QByteArray xml_;
    db::Decimal total_, entrada_;
    std::vector<TParcela> parcelas_;
    bool daNota_ = false;
};
