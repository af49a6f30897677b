#pragma once
// Small rules of numbers, dates and texts shared by the data module's routines and the
// screens: rounding, truncation, overdue days, document and phone formatting, digit and
// letter tests, the GS1 check digit and the split of a kit's amounts into its components.
// Everything here is pure: no database, no screen.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace formatacao {

// Halves away from zero (the system's rounding of amounts).
db::Decimal TBRound(const db::Decimal &valor, int casas);
// Two decimals, halves away from zero (the unit-level rounding of the kit split).
inline db::Decimal Arredonda2(const db::Decimal &v) { return TBRound(v, 2); }
// Sale-line amounts: two decimals by the ABNT NBR 5891 rule (halves to even).
inline db::Decimal ArredondaNBR5891(const db::Decimal &v) { return v.rounded(2, db::Decimal::Rounding::HalfEven); }
// Toward zero to 1, 3 or 4 decimals when casas is one of them, to 2 decimals otherwise.
db::Decimal Truncar(const db::Decimal &valor, int casas);

// Whole days from the due date to the given date when that date is past the grace period;
// 0 otherwise.
int DiasAtraso(const QDate &vencimento, const QDate &atual, int carencia);
// True when the whole minutes between the two moments are at least tempo - 2.
bool VerificarDiferencaTempo(const QDateTime &inicio, const QDateTime &fim, int tempo);
// Start of the card-payment link rule of Ceará for a group ("1", "2", other); the override
// when it is valid.
QDate DataVigenciaGrupoVincPag(const QString &grupo, const QDate &dataOverride = QDate());

QString FormataCPFCNPJ(const QString &valor);
// (AA) NNNNN-NNNN, (AA) NNNN-NNNN, NNNNN-NNNN or NNNN-NNNN by the count of digits;
// the input trimmed for any other count.
QString FormataFoneContato(const QString &fone);
bool EhNumero(const QString &s);          // only 0-9; empty counts as true
QString Spaces(int quantidade);
QString Alinha(const QString &texto, int total, bool aDireita);
QString LimpaString(const QString &s);    // without "," "-" "." "/"
QString SoNumero(const QString &s);
bool EhSoNumero(const QString &s);        // empty counts as true
bool EhLetra(const QString &s);           // A to Z only, not empty
bool ValidaGTIN(const QString &gtin);

template <typename T>
const T &Iif(bool condicao, const T &verdadeiro, const T &falso) { return condicao ? verdadeiro : falso; }

// One component of a kit as fiscal documents list it.
struct TItemKitFiscal {
    int ID_PRODUTO = 0;
    db::Decimal QTD;
    db::Decimal VALOR_ITEM;
    db::Decimal VDESCONTO;
    db::Decimal ACRESCIMO;
    db::Decimal PRECO;
};
using TItensKitFiscal = std::vector<TItemKitFiscal>;

// Component as read from the sold item or the recipe: code, quantity and unit price.
struct TComponenteKit {
    int produto = 0;
    db::Decimal qtd;
    db::Decimal preco;
};
// Splits the kit's value, discount and surcharge over the components by the weight
// price x quantity (quantity, then 1, when not above 0); the last component takes the
// remainders, so the parts add up exactly to the kit's amounts.
TItensKitFiscal DividirKit(const std::vector<TComponenteKit> &componentes, const db::Decimal &valorItem,
                           const db::Decimal &desconto, const db::Decimal &acrescimo);

// An amount of money typed or pasted into a value field. Typing gives digits with the comma of
// the cents, and the field shows its amounts grouped ("1.234,56"): those are read as they are. A
// pasted text with one point, no comma and one or two digits after the point ("12.50") takes the
// point as the decimal mark. A third decimal ("33,335") and any other text that typing could not
// give ("12a", "-5", "1.2.3,4", "1,2,3") are refused with a message; blank is 0.
struct TValorDigitado {
    bool valido = true;
    db::Decimal valor;   // two decimals when valid
    QString mensagem;    // why it was refused
};
TValorDigitado LerValorDigitado(const QString &texto);

} // namespace formatacao
