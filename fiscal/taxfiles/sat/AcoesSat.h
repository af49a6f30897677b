#pragma once
// The actions of the back office's SAT list on a coupon: sending a saved (G) or offline (O)
// coupon to the device, one or every listed one, and cancelling a sent (T) coupon at the device.
// Throws ErroAcaoSat with the dialog's title and text; the caller shows it.

#include "fiscal/taxfiles/sat/ListaSat.h"

#include <functional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

class TDados;
namespace sat {
class TDMSat;
}

namespace satlista {

// What the actions need of the coupon of a sale, which is issued above this folder (the
// checkout's coupon, sat::TCupomSat of payment/sat/CupomSat.h): the programs set it at start-up
// (sat::LigarCupomSatNaLista of payment/sat/CupomSatLista.h). Unset, the actions that need it
// refuse with ErroAcaoSat.
struct TCupomDaLista {
    // Issues the sale's coupon at the device from the back office and records it (throws with the
    // operator's text).
    std::function<void(TDados &, sat::TDMSat &, int venda)> Enviar;
    // The extract of the sale's cancelled coupon (its cancellation's XML).
    std::function<QString(TDados &, sat::TDMSat &, int venda, const QByteArray &xmlCancelamento)> TextoCancelamento;
    // The extract of the sale's stored coupon printed again (its XML).
    std::function<QString(TDados &, sat::TDMSat &, int venda, const QByteArray &xml)> TextoReimpressao;
    // Prints an extract; unset, the terminal's printer prints it.
    std::function<void(const QString &extrato)> Imprimir;
};
extern TCupomDaLista CupomDaLista;

class ErroAcaoSat : public std::runtime_error {
public:
    ErroAcaoSat(const QString &titulo, const QString &mensagem);
    const QString &Titulo() const { return FTitulo; }
    const QString &Mensagem() const { return FMensagem; }

private:
    QString FTitulo, FMensagem;
};

// Sends the coupon of the row (state G or O) and records it as T.
void EnviarCupom(TDados &dados, sat::TDMSat &modulo, const TLinhaSat &linha);
// Sends every row of the list from the first (the current row must be G or O); the first failure
// stops the run, the coupons sent before it stay sent. Returns how many were sent.
int EnviarTodos(TDados &dados, sat::TDMSat &modulo, const TListaSat &lista, const TLinhaSat &atual);

// The supervisor's authorisation for a user who is not one (the login window); true when given.
using TAutorizar = std::function<bool(const QString &motivo)>;
// Cancels the sent coupon of the row at the device after the confirmation and, for a user who is
// not a supervisor, a supervisor's authorisation; the cancellation's session is kept on
// SAT_SESSAO before the call, so a retry after a lost answer takes that answer. Records C with
// XML_CANCELAMENTO and returns the cancellation's XML; empty when the user gave up.
QByteArray CancelarCupom(TDados &dados, sat::TDMSat &modulo, const TLinhaSat &linha, const TAutorizar &autorizar);

// Reprints the extract of the row after the confirmation: the stored coupon, or the cancellation
// extract of a cancelled one; false when the user gave up.
bool ReimprimirCupom(TDados &dados, const TLinhaSat &linha);

} // namespace satlista
