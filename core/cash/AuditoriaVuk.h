#pragma once
// The checkout's own audit trail: one AUDITORIA_VUK row per sensitive event (sale
// cancelled, item deleted, cash withdrawal, exchange voucher, reversal of a sale's money)
// and the items concerned in AUDITORIA_VUK_ITEM. Written on its own, an audit row never stops
// the operation it records: the call catches its own failures. Written in the caller's
// transaction, a failure is raised, so the operation is undone with its missing audit row.

#include "platform/db/Database.h"

#include <memory>

class TAuditoriaVuk {
public:
    explicit TAuditoriaVuk(db::Connection &conexao);
    ~TAuditoriaVuk();

    // Writes one event row and commits the connection; its code, or 0 when anything failed.
    // With `tx` the row goes into that transaction and nothing is committed: a failure is
    // raised, so the caller's work and its audit row stand or fall together.
    int NovoEvento(const QString &AEvento, int AFkVenda, int AOperador, int ASupervisor, int AFkLote, int AQtdItens,
                   const db::Decimal &ASubtotal, const db::Decimal &ADesconto, const db::Decimal &ATotal,
                   const db::Decimal &AVlrCaixa, const db::Decimal &AVlrGaveta, const QString &AMotivo,
                   const QString &AFormaPagto, const QString &AObs, db::Transaction *tx = nullptr);

    // Context read by the item-capturing triggers of VENDAS_DETALHE; failures ignored.
    void AtivarCapturaItens(int AFkHeader, int AOperador, int ASupervisor, const QString &AEvento, const QString &AMotivo);
    void DesativarCapturaItens();

    // Snapshot of the sale's items under the event; rows written, or -1 (logged). No commit.
    // With `tx` the rows go into that transaction (a failure still answers -1: the snapshot
    // never stops the operation it records).
    int RegistrarItensDaVenda(int AFkHeader, int AFkVenda, int AOperador, int ASupervisor, const QString &AEvento,
                              const QString &AMotivo, db::Transaction *tx = nullptr);

    // "ESTORNO_FINANC" with the sale's net cash-book and till amounts, when either is at
    // least 0.005; its code, or 0. With `tx`, failures are raised as in NovoEvento.
    int RegistrarEstornoFinanceiro(int AFkVenda, int AOperador, const QString &AFormaPagto, db::Transaction *tx = nullptr);
    int RegistrarSangria(int AOperador, int ASupervisor, int AFkLote, const db::Decimal &AValor, const QString &AMotivo);
    int RegistrarTroca(int AFkVenda, int AOperador, int AFkLote, const db::Decimal &AValor, const QString &AObs);

    // Terminal name written in the rows (the data module's computer name by default).
    QString Terminal;
    // Company written in the rows; by default the data module's active company.
    int Empresa() const;

private:
    db::Connection &FConexao;
};

// The shared instance, over the data module's connection.
TAuditoriaVuk &AuditoriaVuk();
