#pragma once
// The NF-e (model 55) of a sale, made on a till from the closing form: the checks of the
// customer and of the sale, the copy of the sale into a note (header and items, with kits
// exploded on fiscal documents) and the hand-over of the draft to the NF-e editor. Header and
// items go in one transaction, committed before the editor opens; a failure leaves no note and
// gives the fiscal number back. The sale is marked only when the editor leaves the note issued.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TDados;
namespace db { class Transaction; }

namespace fechamento {

// The fiscal pack's ordinals stored in NFE_MASTER.TPPAG and TPBANDEIRA, from the layout's codes.
int TPPAGDoCodigo(int codigoTPag);
int TPBANDEIRADoCodigo(int codigoBandeira);

class TNFeVenda {
public:
    TNFeVenda(TDados &dados, int venda);

    // What stops the note before anything is written.
    enum class TRecusa { Nenhuma, ClienteNaoIdentificado, CadastroIncompleto, JaTemNFCe, JaTemNFe };
    struct TConferencia {
        TRecusa Recusa = TRecusa::Nenhuma;
        QString Titulo, Texto;
        int Cliente = 0;
    };
    TConferencia Conferir();

    // The header, written in `tx`; the note's code. The fiscal number taken is kept in Numero().
    int CriarCabecalhoNFe(db::Transaction &tx);
    // The items of the sale into the note, in `tx`.
    void CriarItensNFe(int nota, db::Transaction &tx);
    // Header and items in one transaction, committed; the note's code. On a failure nothing
    // stays and the number goes back to the counter; the failure is raised.
    int PrepararNFe();
    // Shows the draft in the editor (OnAbrirEditor); true when it left the note issued
    // (transmitted '2' or in contingency '7').
    bool AbrirNFeParaRevisao(int nota, QWidget *pai = nullptr);
    // FLAG_NFE 'S' and FK_NFE on the sale, committed.
    void MarcarVendaComNFe(int nota);

    int Numero() const { return FNumero; }
    QString Serie() const { return FSerie; }

    // The program's NF-e editor on a note (review mode); unset: the screen is not in this build.
    static std::function<void(TDados &, int nota, QWidget *pai)> OnAbrirEditor;
    // Runs before each item row is written (tests make it fail).
    std::function<void(int item)> AntesDoItem;

private:
    TDados &FDados;
    int FVenda;
    int FNumero = 0;
    QString FSerie;
};

} // namespace fechamento
