#pragma once
// Rules of the sale screen's life that tests drive without a window: which pages a terminal's
// mode shows, what the operator's cash state enables, the pre-sale mode of a computer that is
// not a till, the updater's start-up and closing calls, the training link, the background
// picture and the closing question.

#include <QDate>
#include <QString>
#include <QUrl>
#include <functional>

class TDados;

namespace vuk {

// ---------------------------------------------------------------- pages by mode

enum class TPaginaVuk { Balcao, Mesas, Delivery };

struct TPaginasVuk {
    TPaginaVuk Ativa = TPaginaVuk::Balcao;
    bool AbaBalcao = false, AbaMesas = false, AbaDelivery = false;
    bool operator==(const TPaginasVuk &) const = default;
};

// The terminal's mode ("VUK", "DELIVERY", "RESTAURANTE") and its page flags (VUK, RESTAURANTE,
// DELIVERY of its terminal row). An unknown mode is the counter.
TPaginasVuk PaginasDoModo(const QString &modo, bool vuk, bool restaurante, bool delivery);

// ---------------------------------------------------------------- cash state

enum class TEstadoCaixaVuk { Aberto, Fechado, Indisponivel, PreVenda };

struct TSituacaoCaixaVuk {
    TEstadoCaixaVuk Estado = TEstadoCaixaVuk::Fechado;
    QString Status;          // the status pill: "CAIXA ABERTO", "CAIXA FECHADO", "CAIXA INDISPONÍVEL", "TOLVISA"
    QString BotaoCaixa;      // "Abrir caixa" / "Fechar caixa" (empty and disabled in pre-sale mode)
    int TagCaixa = 0;        // 1 opens, 2 closes
    bool BotaoCaixaAtivo = true;
    bool CamposVenda = false;    // the entry panels and the sale buttons
    bool AcoesCaixa = true;      // supply, withdrawal, import, finish, cancel... (off when blocked)
    bool Espera = true;          // the hold button may show
    QString Titulo;              // window caption in pre-sale mode
    QString Informacao;          // information dialog to show, empty for none
    bool TimerOcioso = false;
};

// The state of the screen: on a till with or without the operator's open session (opened on
// `abertura`), or in pre-sale mode on a computer that is not a till.
TSituacaoCaixaVuk SituacaoDoCaixa(bool ehCaixa, bool sessaoAberta, const QDate &abertura, const QDate &hoje,
                                  bool travarCaixaDeOntem);

// The operator's open cash session (CONTAS with SITUACAO 'A'); false when none.
struct TSessaoCaixa {
    int Codigo = 0, Lote = 0;
    QDate Abertura;
};
bool ConsultarCaixaAberto(TDados &dados, TSessaoCaixa &sessao);

// ---------------------------------------------------------------- enabling by mode

struct TBotoesModoVuk {
    bool ImprimeItem = false, ImprimirPedidos = false, TransferirMesa = false, AtualizaMesa = false, AbrirMesa = false;
    bool Importar = false, Avancada = false, RemoveProduto = false;
    bool operator==(const TBotoesModoVuk &) const = default;
};
TBotoesModoVuk BotoesDoModo(const QString &modo);

// ---------------------------------------------------------------- updater

// The updater's five calls the screen makes. The default does nothing.
class IAtualizadorVuk {
public:
    virtual ~IAtualizadorVuk() = default;
    virtual void LimparRestos() {}
    virtual void RegistrarVersaoDoTerminal() {}
    virtual void VerificarEBaixar() {}
    virtual bool TemPacotePronto() { return false; }
    virtual void Aplicar() {}
};

// At creation, outside the back office: clean, register and (online only) check and download.
void IniciarAtualizador(IAtualizadorVuk &a, bool dentroDoOrvalen, bool offline);
// At closing, outside the back office: apply a package already verified. A failure is logged and
// the program closes on its current version.
void AplicarAtualizacaoAoFechar(IAtualizadorVuk &a, bool dentroDoOrvalen);

// ---------------------------------------------------------------- training link and background

// Opens the training address when it is an http or https address; anything else (a file, a
// program, a blank) is refused with a log warning. `abrir` opens the address (the desktop's
// browser on the screen). True when it was opened.
bool AbrirLinkTreinamento(const QString &link, const std::function<bool(const QUrl &)> &abrir);

// Stores a new background picture for every terminal (CONFIG.TELA_FUNDO) when the operator has
// the settings right or a supervisor authorises it; otherwise nothing is stored. True when stored.
bool TrocarImagemFundo(TDados &dados, const QString &arquivo, bool direitoConfiguracao,
                       const std::function<bool(const QString &motivo)> &autorizarSupervisor);

// ---------------------------------------------------------------- layout

// The cash-state pill's dot colour from its text.
QString CorDoStatusCaixa(const QString &texto);

// Vertical places of the totals card: rows shown, where the caption, "R$" and the total go,
// the separator (0 none) and the card's height (116 with neither discount nor surcharge,
// 198 with both).
struct TCartaoTotais {
    bool Subtotal = false, Desconto = false, Acrescimo = false;
    int TopoSubtotal = 8, TopoDesconto = 34, TopoAcrescimo = 0;
    int TopoLegenda = 0, TopoRS = 0, TopoTotal = 0, Separador = 0, Altura = 0;
};
TCartaoTotais LayoutCartaoTotais(bool vendaAberta, bool temDesconto, bool temAcrescimo);
// "" for none, "1 ITEM", "n ITENS".
QString TextoItens(int n);

// The status texts the screen keeps: 0 the account ("Conta: " and its name), 1 the user
// ("Usuário: " and the login), 2 the seller ("Vendedor: " and the name), 3 date and time.
// Only the seller is shown, on the sale card.
struct TStatusTextosVuk {
    QString Texto[4];
    // Stores a text; an index outside 0..3 is ignored. True when the seller line changed.
    bool Definir(int indice, const QString &texto);
    // The seller line of the sale card: "Vendedor " and the name after the first ":" of text
    // 2, empty when there is no name.
    QString LinhaVendedor() const;
};
// The header's subtitle: "Terminal " and the computer, then "  ·  Operador " and the user and
// "  ·  Conta " and the account, each only when not blank.
QString SubtituloCaixa(const QString &terminal, const QString &usuario, const QString &conta);

// ---------------------------------------------------------------- closing

// The closing question: true when the operator leaves ("Sair do VUK"), false when they stay
// ("Continuar no VUK") and nothing may change.
bool ConfirmarSaida();

} // namespace vuk
