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
    TVendaVuk &Venda() { return venda_; }
    TDados &Dados() { return dados_; }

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
    // Forgets the phone typed and its look-up (the next order starts without a customer); the
    // card of the current sale stays.
    void EsvaziarFone();
    // The quick register for the number typed: 10 or 11 digits, else TErroVuk.
    void CadastrarCliente(int codigo, const QString &fone);

    // The phone check of the quick register: 10 or 11 digits, else TErroVuk with the count.
    static void ValidarCelularDelivery(const QString &fone);
    // The phone a customer taken from the list writes into the field: the digits of CELULAR1,
    // only the last 11 of a longer number (a country prefix); empty leaves the field as typed.
    static QString CelularDaLista(const QString &celular1);

    // The pause of the phone field: the search runs PausaFoneMs after the last change.
    static constexpr int PausaFoneMs = 300;
    // Milliseconds of a monotonic clock; tests move it by hand.
    std::function<qint64()> Relogio;
    // The field's text changed; `programa` is true while the program writes it (a customer
    // taken from the list), which starts no search.
    void edtFoneChange(const QString &fone, bool programa);
    bool FonePendente() const { return foneAgendado_; }
    // The timer's tick: before the pause nothing; then the search runs once for more than 3
    // digits (the area code dropped above 9) and the list shows, else the list hides.
    enum class TPausaFone { Esperando, Mostrar, Esconder };
    TPausaFone AoTimerFone();

    // The customer card of the sale's customer: the default customer (or none) reads
    // "Cliente não identificado"; otherwise the trimmed name and the address line.
    struct TCartaoCliente {
        QString Nome, Endereco;
        bool Identificado = false;
    };
    static QString LinhaEndereco(const QString &endereco, const QString &numero, const QString &bairro, const QString &complemento);
    TCartaoCliente CartaoDoCliente(int cliente);
    // The card of the current sale's customer (ID_CLIENTE of its header).
    TCartaoCliente CartaoDaVenda();

    // Ctrl+C on the delivery page: with more than 8 digits typed the first customer found by
    // the phone (0: a new one) is the one to open in the quick register; with 8 or fewer
    // nothing opens (-1) and the operator is told to type the phone first.
    int ClienteParaCadastro(const QString &fone);

private:
    qint64 agora() const;
    TVendaVuk &venda_;
    TDados &dados_;
    QString foneTexto_;
    bool foneAgendado_ = false;
    qint64 prazoFone_ = 0;
};

// One table tile.
struct TMesaVuk {
    int Codigo = 0;
    QString Descricao, Situacao, Nome;
    int Venda = 0;
    db::Decimal Total;
    bool Ocupada() const { return Situacao == QLatin1String("O"); }
    // Painted as free (green, the free picture): "L"; an occupied or reserved table is amber.
    bool PintaLivre() const { return Situacao == QLatin1String("L") || Situacao.isEmpty(); }
    quint32 Cor() const { return PintaLivre() ? 0xD1E7DD : 0xFFF3CD; }
};

// The restaurant tables of the sale screen: the tiles, the table under the cursor, opening a
// free table and taking up an occupied one. The tiles refresh themselves while nobody uses the
// screen.
class TMesasVuk {
public:
    TMesasVuk(TVendaVuk &venda, TDados &dados);
    QVector<TMesaVuk> Mesas;
    int Cursor = -1;
    const TMesaVuk *Atual() const { return Cursor >= 0 && Cursor < Mesas.size() ? &Mesas[Cursor] : nullptr; }
    // Moves the cursor to a table by its code; false when there is none.
    bool Posicionar(int codigo);
    // Reads the tables again and keeps the cursor on the same table; then the panel's state.
    void AtualizarMesas();
    // The restaurant entry panel is enabled only while the table under the cursor is occupied.
    bool AjustarPainelMesa();
    // Double click on a free table: occupied, with its open sale stored in the table. The
    // table is taken only while no other terminal holds it (a guarded update, rows counted, in
    // the same transaction as its sale); when another terminal was first the tables are read
    // again and that table's sale is opened. True when this terminal occupied it.
    bool imgLivreDblClick();
    // True while a table is being occupied or taken up (the automatic refresh waits).
    bool Editando = false;
    // Click on a tile: the table's open sale becomes current (one is created for an occupied
    // table that has none).
    void ImgOcupadoClick();
    // The tiles' summary: "N livres · M ocupadas", counted in MESAS (a failure is logged and
    // counts 0 and 0).
    QString Resumo() const;
    // The state pill of the selected table and the hint beside it; no pill without tables.
    struct TPilulaMesa {
        bool Visivel = false;
        QString Texto, Dica;
    };
    TPilulaMesa Pilula() const;

    TVendaVuk &venda_;
    TDados &dados_;

    // The interval in seconds for SEGUNDOS_ATUALIZA_MESAS: 0 (off) for 0 or less, else at least 5.
    static int Intervalo(int segundos);
    // Reads this terminal's SEGUNDOS_ATUALIZA_MESAS (0 without a row; a failure is logged, 0).
    static int IntervaloDoTerminal(TDados &dados);
    // The tick refreshes only when no refresh runs, the tables' tab is active, no modal
    // window is open above the screen, the tables are not being edited and no key or mouse
    // event came in the last 2 seconds.
    static bool DeveAtualizar(bool atualizando, bool abaMesas, bool modalAberto, int segundosOcioso, bool editando = false);
};

// The quick customer register for a delivery number: the people register fills it; until
// then the command says it is not installed. Codigo 0 makes a new person with the number.
extern std::function<void(int codigo, const QString &celular)> CadastroRapidoCliente;

} // namespace vuk
