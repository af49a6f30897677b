#pragma once
// The delivery customer found by phone and the restaurant tables' automatic refresh: the rules
// of the sale screen's phone field, customer list and table tiles, without the widgets.

#include "checkout/VendaVuk.h"

#include <QString>
#include <QVector>
#include <functional>

class TDados;

namespace vuk {

struct TClienteFone {
    int Codigo = 0;
    QString Fantasia, Endereco, Numero, Bairro, Municipio, UF, CEP, Complemento, Celular1;
};

class TDeliveryVuk {
public:
    TDeliveryVuk(TVendaVuk &venda, TDados &dados);

    static QString SomenteDigitos(const QString &t);
    // The digits without the first two (the area code) when there are more than 9.
    static QString TelefoneSemDDD(const QString &t);
    static QString LimparTelefone(const QString &t);

    // The phone look-up: up to 50 people with the number anywhere inside one of their four
    // phone columns once the separators are removed, by name.
    QVector<TClienteFone> Clientes;
    void BuscarClientePorFone(const QString &fone);
    bool MaisDeUmCliente() const { return Clientes.size() >= 2; }
    int Cursor = 0; // the customer under the list's cursor

    // A customer was just taken from the list: leaving the field does not search again.
    bool FClienteEscolhido = false;

    // What leaving the phone field did.
    enum class TAcao { Nada, Lista, Pedido, Cadastro, NaoEncontrado };
    TAcao edtFoneExit(const QString &fone);
    // The card texts after the leave (name line, address line).
    QString Cartao1, Cartao2;
    // The quick register for a new customer with the number; the screen fills it.
    std::function<void(int codigo)> CadastrarClienteDelivery;

    // The found customer's open delivery order of this company becomes the current sale, or a
    // new one is opened for the customer.
    void AbrirPedidoDoCliente();
    // The customer under the cursor, taken from the list.
    void EscolherClienteDaLista();
    // The pause after typing: true when the list is to show.
    bool BuscarFoneAposPausa(const QString &fone);
    void LimparClienteDelivery();

private:
    TVendaVuk &venda_;
    TDados &dados_;
};

// The tiles of the tables refresh themselves while nobody uses the screen.
struct TMesasVuk {
    // The interval in seconds for SEGUNDOS_ATUALIZA_MESAS: 0 (off) for 0 or less, else at least 5.
    static int Intervalo(int segundos);
    // Reads this terminal's SEGUNDOS_ATUALIZA_MESAS (0 without a row; a failure is logged, 0).
    static int IntervaloDoTerminal(TDados &dados);
    // The tick refreshes only when no refresh runs, the tables' tab is active, no modal
    // window is open above the screen and the operator has been idle more than 2 seconds.
    static bool DeveAtualizar(bool atualizando, bool abaMesas, bool modalAberto, int segundosOcioso);
};

} // namespace vuk
