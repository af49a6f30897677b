#pragma once
// The actions of the NFC-e screen that change receipts: transmit the pending ones, cancel with
// the sale's reversal, void a range of numbers, recover an authorisation. Questions and answers go
// through TDialogo; the tax-authority work through the fiscal data module.

#include "ListaNFCe.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class TDados;
class TdmNFe;
class TDMEstoque;

namespace nfce {

struct TLinhaListaNFCe;

struct TFaixaInutilizacao {
    QString Ano, Modelo = QStringLiteral("65"), Serie;
    int Inicial = 0, Final = 0;
    QString Justificativa = QStringLiteral("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO");
};

class TAcoesNFCe {
public:
    TAcoesNFCe(TDados &dados, TdmNFe &dm, TDMEstoque &estoque);

    // The user's EDITAR right on the screen: without it transmit, cancel, void and recover do nothing.
    bool PodeEditar = false;
    // The manual retransmission of one row (the screen wires the retransmission routine); true when
    // authorised. Unset: nothing is sent.
    std::function<bool(const TLinhaListaNFCe &)> Retransmitir;
    // Printer and fiscal component preparation before transmit, void and recover.
    std::function<void()> Preparar;
    // How long the reversal waits for a row another terminal holds before it gives up (seconds).
    int EsperaTravaSegundos = 15;

    // D, O, G and R rows may be transmitted.
    static bool PodeTransmitir(const QString &situacao);
    // F5 on the selected row: nothing for another situation; "Deseja Enviar Todos?" then, with "Sim",
    // every pending row from the selected one down, with "Não" the selected row. The codes sent.
    std::vector<int> Transmitir(const std::vector<TLinhaNFCe> &linhas, int selecionada);

    // F2. Asks the justification, checks the sale's bank slips, cancels at the authority and then
    // reverses the sale (money, serial numbers, real and fiscal stock) in one transaction. On a
    // receipt already cancelled whose reversal failed before, offers the reversal again.
    // True when the receipt ended cancelled and reversed.
    bool Cancelar(const TLinhaNFCe &linha);
    // Whether the receipt is cancelled and its sale's reversal has not been done yet.
    bool EstornoPendente(int codigoNfce);
    // The reversal of the sale behind a cancelled receipt, all or nothing, and never twice.
    // False when it had already been done.
    bool EstornarVendaDaNota(int codigoNfce, int fkVenda);

    // F3's panel: the voiding at the authority and the marking of the range.
    bool Inutilizar(const TFaixaInutilizacao &f);
    // Marks the range: rows found other than T become I without XML and items, T rows stay, missing
    // numbers are inserted as I. Nothing when the final number is below the first.
    void MarcarFaixaInutilizada(const TFaixaInutilizacao &f);

    // The numbers of this company's NFC-e that were taken and never reached a receipt nor went
    // back to the counter (a program died in between): the void panel lists them.
    std::vector<std::pair<QString, int>> NumerosAInutilizar();
    // "Números sem NFC-e a inutilizar: série 1: 12, 15" (empty when there is none).
    static QString TextoNumerosAInutilizar(const std::vector<std::pair<QString, int>> &numeros);

    // F4: "Deseja Recuperar Todos?"; each row recovered at the authority; the fiscal stock leaves
    // only for a row that changes to T. The number of rows recovered.
    int Recuperar(const std::vector<TLinhaNFCe> &linhas, int selecionada);

private:
    QString fiscalDaEmpresa();
    TDados &d_;
    TdmNFe &dm_;
    TDMEstoque &estoque_;
};

} // namespace nfce
