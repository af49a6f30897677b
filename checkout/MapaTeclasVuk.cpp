/*
 * Holds the keyboard map of the till as one static table and answers questions from it. A key
 * press becomes a QKeySequence through SequenciaDaTecla, and ResolverTeclaVuk looks for its row,
 * testing screen rows with CondicaoAtende against the current state. The same rows feed the
 * options menu, ordered by MenuOpcoesVuk and enabled by ItemMenuLigado, so changing a row can
 * alter both the shortcut and the menu. The button-bar captions and their visibility are kept
 * separately, tied to the table by the TRotuloTeclaVuk values.
 */
#include "checkout/MapaTeclasVuk.h"

#include "checkout/VendaVuk.h"

#include <algorithm>
#include "checkout/TextosVuk.h"

namespace vuk {

namespace {

} // namespace

const QVector<TDefRotuloTeclaVuk> &RotulosDaBarraVuk()
{
    using R = TRotuloTeclaVuk;
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid. These captions are separate from the menu texts in MapaTeclasVuk; changing a
    // shortcut means editing both.
    static const QVector<TDefRotuloTeclaVuk> t{
        {R::Receber, QStringLiteral("btnReceber"), QStringLiteral("Ctrl+R - Receber")},
        {R::BuscaPreco, QStringLiteral("btnBuscaPreco"), S("Ctrl+L - Busca Preço")},
        {R::DelItem, QStringLiteral("btnDelItem"), QStringLiteral("Del - Deleta Item")},
        {R::Gaveta, QStringLiteral("btnGaveta"), QStringLiteral("Ctrl+A - Abrir Gaveta")},
        {R::Clientes, QStringLiteral("btnClientes"), QStringLiteral("Ctrl + C  Clientes")},
        {R::Reimprimir, QStringLiteral("btnReimprimir"), QStringLiteral("Ctrl+I - Reimprimir NFCe")},
        {R::Tef, QStringLiteral("btnTef"), QStringLiteral("Ctrl + T Administrativo TEF")},
        {R::AtualizaMesa, QStringLiteral("btnAtualizaMesa"), QStringLiteral("Ctrl+M - Atual. Mesas")},
        {R::TransferirMesa, QStringLiteral("btnTransferirMesa"), QStringLiteral("Ctrl + B Transferir Mesa")},
        {R::ImprimirPedidos, QStringLiteral("btnImprimirPedidos"), QStringLiteral("Ctrl+S - Imp. Pedido")},
        {R::ImprimeItem, QStringLiteral("btnImprimeItem"), QStringLiteral("Ctrl+E - Imp. Item")},
        {R::AbrirMesa, QStringLiteral("btnAbrirMesa"), QStringLiteral("Ctrl+N - Abrir Mesa")},
    };
    return t;
}

std::set<TRotuloTeclaVuk> RotulosVisiveisVuk(const TComandosVuk &c, bool tef)
{
    using R = TRotuloTeclaVuk;
    // These three labels are shown whatever the settings; the rest depend on the flags in c or on
    // tef. Rows with the RotuloVisivel condition are tested against this same enum, so a new label
    // tied to such a row needs a case here too.
    std::set<R> v{R::Gaveta, R::Clientes, R::Reimprimir};
    if (c.Comandos)
        v.insert({R::Receber, R::BuscaPreco, R::DelItem});
    if (tef)
        v.insert(R::Tef);
    if (c.TicketItem)
        v.insert(R::ImprimeItem);
    if (c.TicketPedido)
        v.insert(R::ImprimirPedidos);
    if (c.TransferirMesa)
        v.insert(R::TransferirMesa);
    if (c.AtualizarMesas)
        v.insert(R::AtualizaMesa);
    if (c.AbrirMesa)
        v.insert(R::AbrirMesa);
    return v;
}

const QVector<TTeclaVuk> &MapaTeclasVuk()
{
    using C = TComandoVuk;
    using K = TCondicaoTeclaVuk;
    using V = TViaTeclaVuk;
    using M = TMenuLigadoVuk;
    using B = TBotaoTeclaVuk;
    using R = TRotuloTeclaVuk;
    // The target column is a plain int shared by two enums, so the condition decides how it is
    // read: a button for BotaoAtivo, a label for RotuloVisivel. Rows with other conditions carry
    // -1, which is not looked at.
    const auto b = [](B x) { return int(x); };
    const auto r = [](R x) { return int(x); };
    // Within one route the first matching row wins, so order matters when a key repeats. F12
    // appears three times, but its page conditions exclude each other: on the Balcao page it gives
    // Espera, on Mesas or Delivery InserirItem. The number after the command's text is the menu
    // position; zero, or leaving it out, keeps the row off the menu.
    static const QVector<TTeclaVuk> t{
        // The key handler, in the order its checks run.
        {QStringLiteral("Ctrl+Shift+D"), V::Tela, K::Nenhuma, -1, C::DevolucaoRapida, {}, 14, S("Ctrl+Shift+D - Devolução Rápida")},
        {QStringLiteral("Esc"), V::Tela, K::ListaOculta, -1, C::Fechar, {}, 0, {}, M::Sempre, false, false},
        {QStringLiteral("F12"), V::Tela, K::PaginaBalcao, -1, C::Espera},
        {QStringLiteral("F12"), V::Tela, K::PaginaMesas, -1, C::InserirItem},
        {QStringLiteral("F12"), V::Tela, K::PaginaDelivery, -1, C::InserirItem},
        {QStringLiteral("F1"), V::Tela, K::Nenhuma, -1, C::Opcoes},
        {QStringLiteral("F2"), V::Tela, K::BotaoAtivo, b(B::Caixa), C::Caixa, {}, 1, QStringLiteral("F2 - Abrir/Fechar Caixa")},
        {QStringLiteral("F3"), V::Tela, K::AcoesLiberadas, -1, C::Vendedor, {}, 2, QStringLiteral("F3 - Vendedor"), M::Caixa},
        {QStringLiteral("F4"), V::Tela, K::BotaoAtivo, b(B::Avancada), C::BuscaAvancada, {}, 3, S("F4 - Busca Avançada"), M::Caixa},
        {QStringLiteral("F5"), V::Tela, K::BotaoAtivo, b(B::Importar), C::Importar},
        {QStringLiteral("F6"), V::Tela, K::BotaoAtivo, b(B::CancVenda), C::CancelarVenda},
        {QStringLiteral("F7"), V::Tela, K::BotaoAtivo, b(B::Finaliza), C::Finalizar},
        {QStringLiteral("F8"), V::Tela, K::BotaoAtivo, b(B::Resumo), C::Resumo},
        {QStringLiteral("F9"), V::Tela, K::BotaoAtivo, b(B::Sangria), C::Sangria},
        {QStringLiteral("F10"), V::Tela, K::BotaoAtivo, b(B::Suprimento), C::Suprimento},
        {QStringLiteral("F11"), V::Tela, K::AcoesLiberadas, -1, C::RemoverItens, {}, 4, QStringLiteral("F11 - Remover Itens"), M::Caixa},
        {QStringLiteral("Del"), V::Tela, K::DelNoItem, -1, C::DeletarItem, {}, 5, QStringLiteral("DEL - Deleta Item"), M::Caixa},
        {QStringLiteral("Ctrl+P"), V::Tela, K::Nenhuma, -1, C::ReimprimirPedido, {}, 13, QStringLiteral("Ctrl+P - Reimprimir Pedido")},
        {QStringLiteral("Ctrl+U"), V::Tela, K::Nenhuma, -1, C::AlterarPreco},
        // The action list: Ctrl shortcuts, handled before the key handler.
        {QStringLiteral("Ctrl+A"), V::Acao, K::RotuloVisivel, r(R::Gaveta), C::AbrirGaveta, QStringLiteral("Ctrl + A | Abrir Gaveta"), 7,
         QStringLiteral("Ctrl+A - Abrir Gaveta")},
        {QStringLiteral("Ctrl+R"), V::Acao, K::RotuloVisivel, r(R::Receber), C::Receber, QStringLiteral("Ctrl + R | Receber"), 8,
         QStringLiteral("Ctrl + R | Receber")},
        {QStringLiteral("Ctrl+L"), V::Acao, K::RotuloVisivel, r(R::BuscaPreco), C::BuscaPreco, S("Ctrl+L | Busca Preço"), 9,
         S("Ctrl+L - Busca Preço")},
        {QStringLiteral("Ctrl+C"), V::Acao, K::Nenhuma, -1, C::Cliente, QStringLiteral("CTRL + C | Clientes"), 16, QStringLiteral("Cadastrar cliente")},
        {QStringLiteral("Ctrl+I"), V::Acao, K::RotuloVisivel, r(R::Reimprimir), C::ReimprimirNFCe, QStringLiteral("Ctrl+I | Imprimir NFCe"), 11,
         QStringLiteral("Ctrl+I - Reimprimir NFCe")},
        {QStringLiteral("Ctrl+T"), V::Acao, K::Nenhuma, -1, C::Tef, QStringLiteral("Ctrl + T TEF"), 10, QStringLiteral("Ctrl+T - Administrativo TEF")},
        {QStringLiteral("Ctrl+D"), V::Acao, K::Nenhuma, -1, C::Desconto, QStringLiteral("Cltr+D  Desconto Item"), 6,
         QStringLiteral("Ctrl+D - Desconto Item"), M::Caixa},
        {QStringLiteral("Ctrl+S"), V::Acao, K::Nenhuma, -1, C::ImprimirPedido, QStringLiteral("Imprimir Pedido"), 18,
         QStringLiteral("Ctrl+S - Imprimir Pedido"), M::Mesas},
        {QStringLiteral("Ctrl+E"), V::Acao, K::Nenhuma, -1, C::ImprimirItem, QStringLiteral("Imprime Item"), 20, QStringLiteral("Ctrl+E - Imprimir Item"),
         M::Mesas},
        {QStringLiteral("Ctrl+B"), V::Acao, K::Nenhuma, -1, C::TransferirMesa, QStringLiteral("Trnasferir Mesas"), 21,
         QStringLiteral("Ctrl+B - Transferir Mesa"), M::Mesas},
        {QStringLiteral("Ctrl+M"), V::Acao, K::Nenhuma, -1, C::AtualizarMesas, QStringLiteral("Atualiza Mesa"), 22,
         QStringLiteral("Ctrl+M - Atualiza Mesas"), M::Mesas},
        {QStringLiteral("Ctrl+N"), V::Acao, K::Nenhuma, -1, C::AbrirMesa, QStringLiteral("Abrir Mesa"), 19, QStringLiteral("Ctrl+N - Abrir Mesa"), M::Mesas},
        // Entries of the options menu alone.
        {{}, V::Menu, K::Nenhuma, -1, C::IdentificarCliente, {}, 12, QStringLiteral("Ctrl+C - Selecionar Cliente ")},
        {{}, V::Menu, K::Nenhuma, -1, C::CadastrarProduto, {}, 15, QStringLiteral("Cadastrar produto")},
        {{}, V::Menu, K::Nenhuma, -1, C::Nenhum, {}, 17, S("Atalhos p/ Módulo Mesas"), M::Nunca, true},
    };
    return t;
}

QVector<const TTeclaVuk *> MenuOpcoesVuk()
{
    // The pointers refer to rows of the static table, so they stay valid after this returns and
    // must not be deleted.
    QVector<const TTeclaVuk *> m;
    for (const TTeclaVuk &t : MapaTeclasVuk())
        if (t.OrdemMenu > 0)
            m << &t;
    // std::sort does not keep the order of equal elements, so menu positions must stay unique. The
    // table now uses 1 to 22 once each; a new entry in the middle means renumbering those after
    // it.
    std::sort(m.begin(), m.end(), [](const TTeclaVuk *a, const TTeclaVuk *b) { return a->OrdemMenu < b->OrdemMenu; });
    return m;
}

// Decides from the row's own setting alone; it does not test the key's condition. F3, for example,
// is enabled in the menu by an open till, while its key asks for AcoesLiberadas.
bool ItemMenuLigado(const TTeclaVuk &t, bool caixaAberto, bool paginaMesas)
{
    switch (t.Ligado) {
    case TMenuLigadoVuk::Sempre: return true;
    case TMenuLigadoVuk::Caixa: return caixaAberto;
    case TMenuLigadoVuk::Mesas: return paginaMesas;
    case TMenuLigadoVuk::Nunca: return false;
    }
    // Reached only if Ligado holds a value outside the enum; the entry then stays disabled.
    return false;
}

// Tests one row against a snapshot of the screen and changes nothing, so the caller must fill the
// state afresh for each key.
bool CondicaoAtende(const TTeclaVuk &t, const TEstadoTeclasVuk &e)
{
    switch (t.Condicao) {
    case TCondicaoTeclaVuk::Nenhuma: return true;
    case TCondicaoTeclaVuk::ListaOculta: return !e.ListaProdutosVisivel;
    case TCondicaoTeclaVuk::PaginaBalcao: return e.Pagina == TPaginaVuk::Balcao;
    case TCondicaoTeclaVuk::PaginaMesas: return e.Pagina == TPaginaVuk::Mesas;
    case TCondicaoTeclaVuk::PaginaDelivery: return e.Pagina == TPaginaVuk::Delivery;
    // Alvo is turned back into the button enum here, reversing the cast made in the table. F7 is
    // accepted only while Finaliza is in BotoesAtivos.
    case TCondicaoTeclaVuk::BotaoAtivo: return e.BotoesAtivos.count(TBotaoTeclaVuk(t.Alvo)) > 0;
    case TCondicaoTeclaVuk::AcoesLiberadas: return e.AcoesDoCaixaLiberadas;
    // Del must keep its editing role in a text field, so it deletes an item only with the focus on
    // the item grid or on an empty entry line, and only while the till's actions are released.
    case TCondicaoTeclaVuk::DelNoItem:
        return e.AcoesDoCaixaLiberadas && (e.Foco == TFocoTeclaVuk::GradeItens || e.Foco == TFocoTeclaVuk::EntradaVazia);
    case TCondicaoTeclaVuk::RotuloVisivel: return e.RotulosVisiveis.count(TRotuloTeclaVuk(t.Alvo)) > 0;
    }
    return false;
}

// Builds the sequence in the form that mesmaTecla compares with the table.
QKeySequence SequenciaDaTecla(int tecla, Qt::KeyboardModifiers modificadores)
{
    // Drops modifiers such as KeypadModifier, which Qt adds for keys of the numeric pad. If it
    // stayed, Del from the pad would not equal the table's "Del".
    modificadores &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modificadores, Qt::Key(tecla)));
}

namespace {

// Rows without a key exist only for the menu. The empty check keeps them from matching an empty
// sequence. PortableText reads names such as "Ctrl+Shift+D" the same way in any interface
// language.
bool mesmaTecla(const TTeclaVuk &t, const QKeySequence &tecla)
{
    return !t.Tecla.isEmpty() && QKeySequence(t.Tecla, QKeySequence::PortableText) == tecla;
}

} // namespace

// Tells whether the key belongs to the map at all, ignoring route and conditions. F12 gives true
// on any page, even where ResolverTeclaVuk finds no row for it.
bool TeclaDoMapa(const QKeySequence &tecla)
{
    return std::any_of(MapaTeclasVuk().begin(), MapaTeclasVuk().end(), [&](const TTeclaVuk &t) { return mesmaTecla(t, tecla); });
}

// Searches action rows first, then screen rows. An action row is returned without testing its
// condition, so Ctrl+R yields its row even while the Receber label is hidden; a caller that needs
// the condition must ask CondicaoAtende. The result points into the static table.
TResultadoTeclaVuk ResolverTeclaVuk(const QKeySequence &tecla, const TEstadoTeclasVuk &e)
{
    for (const TTeclaVuk &t : MapaTeclasVuk())
        if (t.Via == TViaTeclaVuk::Acao && mesmaTecla(t, tecla))
            return {&t};
    // A screen row whose condition fails is skipped and the search goes on, which lets the
    // repeated F12 rows be tried in turn.
    for (const TTeclaVuk &t : MapaTeclasVuk())
        if (t.Via == TViaTeclaVuk::Tela && mesmaTecla(t, tecla) && CondicaoAtende(t, e))
            return {&t};
    // Covers both an unknown key and a known one with no condition met, such as Del while the
    // entry line has text. TeclaDoMapa tells the two apart.
    return {};
}

} // namespace vuk
