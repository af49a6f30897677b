#pragma once
// Small routines many screens share that work on the data module's connection: committing,
// running one statement, the cash-summary queries and the card-terminal check of a sale.

#include <QString>

class TConsulta;
namespace db {
class Connection;
}

// Commits the data module's connection when a transaction is open.
void ConfirmaTransacao();
void ConfirmaTransacao(db::Connection &Conexao);

// Runs one statement directly on the connection, then commits.
void ExecutaSQL(const QString &SQL);
void ExecutaSQL(db::Connection &Conexao, const QString &SQL);

// Opens on Query the cash-summary rows of a batch and user (Tipo 0) or the products sold in
// that batch by that user (Tipo 1). True when rows came back; otherwise false with Msg saying
// why (no rows, or the query's error).
bool CarregarResumoCaixa(int Tipo, int Lote, int Usuario, QString &Msg, TConsulta &Query);

// The sale was paid, at least in part, through a card terminal: UsaTef is "S" and one of its
// card-like payments (types C, E, I, R, O, P, A) with a positive total belongs to a payment
// method that uses the terminal (USA_TEF or USA_SUPERTEF "S").
bool VendaUsaTef(int Venda, const QString &UsaTef);
bool VendaUsaTef(db::Connection &Conexao, int Venda, const QString &UsaTef);
