#pragma once
// The sale screen's keyboard as one table: every key with the condition under which it acts
// and the command it runs, the Ctrl shortcuts of the screen's action list with their captions,
// and the entries of the options menu (F1) in their order. The screen's key handler, its
// action list and its options menu all read this table; the rules below answer, without a
// screen, what a key does in a given state of the screen.

#include "checkout/ComandosVuk.h"
#include "checkout/TelaVuk.h"

#include <QKeySequence>
#include <QString>
#include <QVector>
#include <set>

namespace vuk {

struct TComandosVuk;

// Key-bar and header buttons whose enabled state switches a key on or off.
enum class TBotaoTeclaVuk { Caixa, Avancada, Importar, CancVenda, Finaliza, Resumo, Sangria, Suprimento };

// The key captions of the bottom bar; some shortcuts act only while their caption shows.
enum class TRotuloTeclaVuk {
    Receber, BuscaPreco, DelItem, Gaveta, Clientes, Reimprimir, Tef, AtualizaMesa, TransferirMesa, ImprimirPedidos,
    ImprimeItem, AbrirMesa
};
struct TDefRotuloTeclaVuk {
    TRotuloTeclaVuk Rotulo;
    QString Nome, Texto;   // object name ("btnReceber") and caption ("Ctrl+R - Receber")
};
const QVector<TDefRotuloTeclaVuk> &RotulosDaBarraVuk();
// Which captions show: receive, price check and delete with the sale fields; the card
// terminal's with a card terminal or the card-payment service; the table keys by mode.
std::set<TRotuloTeclaVuk> RotulosVisiveisVuk(const TComandosVuk &comandos, bool tef);

// Where the keyboard focus is, as the Del key needs it.
enum class TFocoTeclaVuk { Outro, GradeItens, EntradaVazia, EntradaComTexto };

// The state of the screen the keys depend on.
struct TEstadoTeclasVuk {
    TPaginaVuk Pagina = TPaginaVuk::Balcao;
    bool AcoesDoCaixaLiberadas = true;
    bool ListaProdutosVisivel = false;   // the counter product list
    TFocoTeclaVuk Foco = TFocoTeclaVuk::Outro;
    std::set<TBotaoTeclaVuk> BotoesAtivos;
    std::set<TRotuloTeclaVuk> RotulosVisiveis;
};

// Who handles a row: the screen's key handler, the action list (Ctrl shortcuts, before the
// key handler) or only the options menu.
enum class TViaTeclaVuk { Tela, Acao, Menu };

enum class TCondicaoTeclaVuk {
    Nenhuma,
    ListaOculta,      // the counter product list is not showing
    PaginaBalcao, PaginaMesas, PaginaDelivery,
    BotaoAtivo,       // the row's button is enabled
    AcoesLiberadas,   // FAcoesDoCaixaLiberadas
    DelNoItem,        // FAcoesDoCaixaLiberadas and the focus on an item grid or an empty entry field
    RotuloVisivel     // the row's bottom-bar caption shows (checked by the action itself)
};

// When a menu entry is enabled: always, with the operator's cash open, on the tables page, never.
enum class TMenuLigadoVuk { Sempre, Caixa, Mesas, Nunca };

struct TTeclaVuk {
    QString Tecla;                 // "F2", "Ctrl+Shift+D", "Del"; empty for a menu entry only
    TViaTeclaVuk Via = TViaTeclaVuk::Tela;
    TCondicaoTeclaVuk Condicao = TCondicaoTeclaVuk::Nenhuma;
    int Alvo = -1;                 // the TBotaoTeclaVuk or TRotuloTeclaVuk of the condition
    TComandoVuk Comando = TComandoVuk::Nenhum;
    QString Legenda;               // the action's caption in the action list
    int OrdemMenu = 0;             // place in the options menu (1 first), 0 when not in it
    QString Menu;                  // the menu entry's text
    TMenuLigadoVuk Ligado = TMenuLigadoVuk::Sempre;
    bool SeparadorAntes = false;
    // The key stops here once its command ran; Esc goes on to the focused control (a list it
    // drops down still closes when the operator stays on the screen).
    bool Consome = true;
};

// The table, the key handler's rows in the order they are checked.
const QVector<TTeclaVuk> &MapaTeclasVuk();

// The rows of the options menu in its order.
QVector<const TTeclaVuk *> MenuOpcoesVuk();
bool ItemMenuLigado(const TTeclaVuk &t, bool caixaAberto, bool paginaMesas);

// Whether the condition of a row holds in the state.
bool CondicaoAtende(const TTeclaVuk &t, const TEstadoTeclasVuk &e);

// What a key does: an action-list shortcut runs its command (its caption condition is the
// action's own, checked when it runs); otherwise the key handler's rows are tried in order and
// the first whose key matches and whose condition holds runs. A key no row takes goes on to
// the focused control (`Linha` null), as does a key whose row does not consume it.
struct TResultadoTeclaVuk {
    const TTeclaVuk *Linha = nullptr;
    bool Consumida() const { return Linha && Linha->Consome; }
};
TResultadoTeclaVuk ResolverTeclaVuk(const QKeySequence &tecla, const TEstadoTeclasVuk &e);

// The key of a key press as the table writes it (the keypad's mark dropped).
QKeySequence SequenciaDaTecla(int tecla, Qt::KeyboardModifiers modificadores);
bool TeclaDoMapa(const QKeySequence &tecla);

} // namespace vuk
