#pragma once
// The entry line of the sale screen: the key filter, Enter (code, barcode, packaging, scale
// label or the description list's current row), the scale reading of weighed products, fast
// and normal mode, and Enter on an empty line finishing the sale. The screen binds its fields
// and dialogs to it; tests drive it without a window.

#include "checkout/VendaVuk.h"

#include <QString>
#include <functional>

namespace balanca {
class TBalanca;
}

namespace vuk {

class TEntradaTelaVuk {
public:
    explicit TEntradaTelaVuk(TVendaVuk &venda);

    enum class TResultado {
        Nada,            // a line starting with "*": Enter does nothing
        Inserido,        // the item went into the sale
        Recusado,        // a check or the scale refused it; the text stays for a correction
        NaoEncontrado,   // "PRODUTO NÃO ENCONTRADO"; the line is cleared
        IrParaQuantidade,// normal mode: the item goes in from the quantity/price fields
        Finalizado       // Enter on an empty line: the closing form ran
    };

    // The search part of an entry ("3*789..." -> "789...") and the quantity typed before "*".
    static QString ParteBusca(const QString &texto);
    // Whether a key typed into the entry line is taken: after a leading "*" only Backspace, Tab,
    // Enter, Esc and 1-9 are ("0" included in the refusals).
    static bool AceitaTecla(const QString &textoAtual, int tecla, const QString &caractere);

    // Enter on the entry line as the operator typed it.
    TResultado Enter(const QString &texto);
    // Normal mode: Enter on the quantity or price field inserts the resolved item.
    TResultado InserirDaLinha();

    // The text the line shows after Enter (the description in normal mode, blank after an insert).
    QString TextoDaLinha;

    // Hooks the screen fills.
    std::function<void()> ExecutarBuscaPendente;   // a description search still waiting runs now
    std::function<int()> ProdutoDaLista;           // code of the description list's current row, 0 empty
    std::function<void()> Finalizar;               // opens the closing form of the sale
    std::function<int(int produto)> SeletorGrade;  // the variant picker
    // The serial number prompt of a product sold by serial number (false: the operator left).
    std::function<bool(QString &serial)> PedirSerial;
    balanca::TBalanca *Balanca = nullptr;          // the terminal's scale, when it has one
    bool TerminalLePeso = false;                   // VENDAS_TERMINAIS.LER_PESO

    // Reads the weight of a weighed product into the quantity field. TErroVuk with the scale's
    // code text ("Sobrepeso !"...); a dead port or a scale not connected is shown and the entry
    // carries on with the quantity it has.
    void LerPesoBalanca();
    static QString TextoCodigoBalanca(int codigo);

private:
    TResultado inserir(const QString &textoItem);
    // The variant picker, which inserts the item in fast mode (and for a packaging); an item
    // inserted leaves the line at its start, as any other insertion does.
    TResultado escolherGrade();
    void limparLinha();
    TResultado naoEncontrado(const QString &busca);
    TVendaVuk &venda_;
    QString textoItem_;
};

} // namespace vuk
