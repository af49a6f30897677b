// The closing of a sale without a screen.
#include "payment/Fechamento.h"

#include "core/cash/TravaFormaPagamento.h"
#include "core/data/Formatacao.h"
#include "base/log/Log.h"
#include "finance/RegrasPagamento.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "base/dialogo/Dialogo.h"

#include <QSet>

#include <algorithm>

namespace fechamento {

// Both hooks start empty and are filled from outside. DesfazerAoSair tests them before calling,
// because calling an empty std::function throws.
std::function<bool()> OnVendaTefIniciada;
std::function<void()> OnCancelarVendaTef;

namespace {

const Decimal kMeioCentavo(5, 3); // 0.005: totals are compared with this tolerance

QString dec2(const Decimal &v) { return v.toString(2); }

// Turns an exception into text for the log. The pointer form of dynamic_cast gives null for an
// exception that is not a db::Error, and what() is then read as UTF-8.
QString textoDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

Decimal maximo(const Decimal &a, const Decimal &b) { return a < b ? b : a; }

} // namespace

// Gives a payment row its letter from its 1-based position. Positions 1 to 21 run from A to U, V
// is skipped, and 22 to 25 run from W to Z, so 21 gives U and 22 gives W. Positions outside 1 to
// 25 get A, which means the letter is not unique on a sale with more than 25 rows.
QString FlagDaLinha(int posicao)
{
    if (posicao >= 1 && posicao <= 21)
        return QString(QChar('A' + posicao - 1));
    if (posicao >= 22 && posicao <= 25)
        return QString(QChar('W' + posicao - 22));
    return QStringLiteral("A");
}

// Text that can't be read becomes 0.00 without a message. LancarValor calls the parser itself
// because it has to tell an unreadable text from a typed zero.
Decimal LerValor(const QString &texto)
{
    const formatacao::TValorDigitado v = formatacao::LerValorDigitado(texto);
    return v.valido ? v.valor : Decimal(0, 2);
}

QString FormatarValor(const Decimal &v) { return v.toBrazilian(2); }

// Suggests up to five whole-real amounts a customer may hand over, each strictly above the amount
// due, in ascending order. For 47.30 the result is 48, 50, 60, 100 and 200. A zero or negative
// amount gives an empty list.
std::vector<Decimal> SugerirCedulas(const Decimal &a)
{
    std::vector<Decimal> r;
    if (a <= Decimal(0, 0))
        return r;
    const std::int64_t centavos = a.rescaled(2).mantissa();
    // The extra cent makes each rounding up land strictly above the amount. For 50.00 and f = 50,
    // n is 5001 and teto gives 2, so the candidate is 100 and not the exact 50.
    const std::int64_t n = centavos + 1;
    auto teto = [](std::int64_t x, std::int64_t y) { return (x + y - 1) / y; };
    std::vector<std::int64_t> candidatos; // in reais
    for (std::int64_t f : {1, 5, 10, 20, 50, 100}) {
        // A remainder of 1 means the amount due has no cents. For 47.00, n is 4701 and the next
        // real, 48, is left out; 50, 60, 100 and 200 remain.
        if (f == 1 && n % 100 == 1)
            continue;
        candidatos.push_back(f * teto(n, 100 * f));
    }
    // Single notes come after the rounded amounts, so they only fill places still free. For 47.30
    // this is where 200 enters the list.
    for (std::int64_t f : {2, 5, 10, 20, 50, 100, 200})
        candidatos.push_back(f);
    // Above 200 no single note covers the amount, so the next multiple of 200 is offered too:
    // 250.00 gives n = 25001, teto 2 and the candidate 400.
    candidatos.push_back(200 * teto(n, 20000));
    for (std::int64_t c : candidatos) {
        const Decimal v = Decimal::fromInt(c);
        // The limit of five follows the order in which candidates were added, not their size, so
        // sorting must wait until the loop ends. For 3.00 the list fills with 5, 10, 20, 50 and
        // 100, and 200 never gets in.
        if (r.size() >= 5)
            break;
        if (v > a && std::find(r.begin(), r.end(), v) == r.end())
            r.push_back(v);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// Splits the total into equal shares of two decimals. Fewer than one person is taken as one, which
// also keeps the division away from zero. The shares need not add up to the total: 100.00 for 3
// people gives 33.33 each, 99.99 together.
QString ValorPorPessoa(const Decimal &total, int pessoas)
{
    if (pessoas < 1)
        pessoas = 1;
    return total.divided(Decimal::fromInt(pessoas), 2).toString(2);
}

// Maps a method's type letter to a character for its card's icon. Case and outer blanks are
// ignored, and letters of one group share an icon. An empty or unlisted type falls through to the
// last return, so a new type still gets a card icon.
QString GlifoDoTipo(const QString &tipo)
{
    const QString t = tipo.trimmed().toUpper();
    if (t == QLatin1String("D"))
        return QString(QChar(0xE1D7));
    if (t == QLatin1String("I"))
        return QString(QChar(0xED14));
    if (t == QLatin1String("A") || t == QLatin1String("C") || t == QLatin1String("E"))
        return QString(QChar(0xE8C7));
    if (t == QLatin1String("O") || t == QLatin1String("P") || t == QLatin1String("R"))
        return QString(QChar(0xE8EC));
    if (t == QLatin1String("B") || t == QLatin1String("Q") || t == QLatin1String("X"))
        return QString(QChar(0xE825));
    if (t == QLatin1String("F") || t == QLatin1String("V"))
        return QString(QChar(0xE77B));
    if (t == QLatin1String("T"))
        return QString(QChar(0xE13C));
    return QString(QChar(0xE719));
}

// Two cards fit on a grid row and an odd last card takes a row of its own: 5 cards need 3 rows,
// and 0 cards need none.
int LinhasDaGrade(int cartoes) { return (cartoes + 1) / 2; }

// Builds one card per payment row, in the order of the rows. That order matters beyond the looks:
// it decides which card keeps a disputed shortcut letter and which cash card is the first one
// found by the page.
std::vector<TCartao> MontarCartoes(const std::vector<TLinhaPagamento> &linhas)
{
    std::vector<TCartao> r;
    QSet<QChar> tomadas;
    for (const auto &l : linhas) {
        TCartao c;
        c.IdForma = l.IdForma;
        c.Tipo = l.Tipo.trimmed();
        // A row whose method has no description, or is no longer in the register, still gets a
        // readable caption such as "FORMA 7".
        c.Legenda = l.Descricao.trimmed().isEmpty() ? QStringLiteral("FORMA ") + QString::number(l.IdForma) : l.Descricao.trimmed();
        c.Glifo = GlifoDoTipo(c.Tipo);
        c.Valor = l.Valor;
        // Both conditions count: a row marked as paid at the terminal but holding zero is not
        // locked.
        c.Aprovado = l.FezTef && l.Valor > Decimal();
        if (!l.Atalho.isEmpty()) {
            const QChar k = l.Atalho.at(0).toUpper();
            // A letter belongs to the first card that asks for it. If two methods both have C, the
            // second keeps an empty Tecla and can still be chosen by index, but not by letter.
            // Characters outside A to Z are dropped too.
            if (k >= QLatin1Char('A') && k <= QLatin1Char('Z') && !tomadas.contains(k)) {
                tomadas.insert(k);
                c.Tecla = QString(k);
            }
        }
        r.push_back(c);
    }
    return r;
}

// Chooses the caption, colour, read-only mark and amount of the value field from the two totals.
// For a total of 100.00, nothing received gives A RECEBER 100.00, 30.00 received gives AINDA FALTA
// 70.00, and 120.00 gives TROCO 20.00, read-only. An exact 100.00 gives A RECEBER 0.00 in a colour
// of its own.
TVestido VestirValor(const Decimal &total, const Decimal &recebido)
{
    const Decimal zero(0, 2);
    // Clamping both differences at zero means at most one of them is positive, so the order of the
    // tests below can't hide a change behind a shortage.
    const Decimal falta = maximo(zero, total - recebido);
    const Decimal troco = maximo(zero, recebido - total);
    if (falta > zero && recebido > zero)
        return {QStringLiteral("AINDA FALTA"), 0xDC3545, false, falta};
    if (falta > zero)
        return {QStringLiteral("A RECEBER"), 0x0D6EFD, false, falta};
    if (troco > zero)
        return {QStringLiteral("TROCO"), 0x0D6EFD, true, troco};
    return {QStringLiteral("A RECEBER"), 0x198754, false, zero};
}

// --- payment page ---

void TPaginaPagamento::Montar(const std::vector<TLinhaPagamento> &linhas, const Decimal &total)
{
    FCartoes = MontarCartoes(linhas);
    FTotal = total;
    // Starts on the first cash card, or on card 0 when there is no cash method. With no cards at
    // all FCorrente stays 0, which is why the methods that use it compare it with the size first.
    FCorrente = 0;
    for (int i = 0; i < int(FCartoes.size()); ++i)
        if (FCartoes[i].Tipo.toUpper() == QLatin1String("D")) {
            FCorrente = i;
            break;
        }
    AtualizarValores(linhas);
    QStringList teclas;
    for (const auto &c : FCartoes)
        if (!c.Tecla.isEmpty())
            teclas << c.Tecla;
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("grade de formas montada"),
               QStringLiteral("%1 formas | teclas %2").arg(FCartoes.size()).arg(teclas.join(QString())));
}

// Reloads the amounts into the cards already built, keeping the selection, the captions and the
// letters. The cards are cleared first so that one whose row has disappeared doesn't keep its old
// amount.
void TPaginaPagamento::AtualizarValores(const std::vector<TLinhaPagamento> &linhas)
{
    for (auto &c : FCartoes) {
        c.Valor = Decimal(0, 2);
        c.Aprovado = false;
    }
    FRecebido = Decimal(0, 2);
    for (const auto &l : linhas) {
        for (auto &c : FCartoes)
            if (c.IdForma == l.IdForma) {
                c.Valor = l.Valor;
                c.Aprovado = l.FezTef && l.Valor > Decimal();
                break;
            }
        // Added outside the card search: a row without a matching card still counts as received,
        // so the shortage shown agrees with the rows given.
        FRecebido += l.Valor;
    }
    vestir();
}

// Takes a new sale total without touching what was received. Falta, Troco and the dressed field
// follow it; for instance, raising 100.00 to 110.00 with 100.00 received turns a covered sale into
// one lacking 10.00.
void TPaginaPagamento::PorTotal(const Decimal &total)
{
    FTotal = total;
    vestir();
}

// FVestido is derived from FTotal and FRecebido and is not refreshed by itself, so code that
// changes either of them has to call this afterwards. Enter and LancarValor compare the typed text
// with it.
void TPaginaPagamento::vestir() { FVestido = VestirValor(FTotal, FRecebido); }

// Returns true when the change must stop, after logging it and telling the operator. LancarValor
// and Desfazer ask this before they call Gravar, so a refused change reaches neither the database
// nor the totals in memory.
bool TPaginaPagamento::recusarAprovado(const TCartao &c)
{
    if (!c.Aprovado)
        return false;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("mudanca de cartao aprovado barrada"),
                QStringLiteral("venda %1 | forma %2 %3 | %4").arg(Venda).arg(c.IdForma).arg(c.Legenda, dec2(c.Valor)));
    if (Avisar)
        Avisar(QStringLiteral("Cartão já aprovado"),
               QStringLiteral("O pagamento de R$ %1 em %2 já foi APROVADO e fica nesta venda: o valor não pode mudar nem ser "
                              "desfeito aqui.")
                   .arg(FormatarValor(c.Valor), c.Legenda));
    return true;
}

void TPaginaPagamento::Selecionar(int indice)
{
    const int n = int(FCartoes.size());
    if (n == 0)
        return;
    // Wraps at both ends so arrow keys can run in a circle. With 4 cards, 4 becomes 0, and -1
    // becomes 3; the added n is needed because % keeps the sign of a negative number in C++.
    FCorrente = ((indice % n) + n) % n;
}

void TPaginaPagamento::PrimeiroDinheiro()
{
    for (int i = 0; i < int(FCartoes.size()); ++i)
        if (FCartoes[i].Tipo.toUpper() == QLatin1String("D")) {
            FCorrente = i;
            return;
        }
    FCorrente = 0;
}

// Finds a card by its letter in either case, or returns -1. A card without a letter is never
// matched, since its empty Tecla can't equal a one-character string.
int TPaginaPagamento::CartaoDaTecla(const QChar &letra) const
{
    const QString k(letra.toUpper());
    for (int i = 0; i < int(FCartoes.size()); ++i)
        if (FCartoes[i].Tecla == k)
            return i;
    return -1;
}

Decimal TPaginaPagamento::Falta() const { return maximo(Decimal(0, 2), FTotal - FRecebido); }
Decimal TPaginaPagamento::Troco() const { return maximo(Decimal(0, 2), FRecebido - FTotal); }

// Share of the total already received, from 0 to 1. A total of zero or less returns 0 before the
// division, and an overpayment stops at 1: 120.00 received for 100.00 still gives 1.
double TPaginaPagamento::Progresso() const
{
    if (FTotal <= Decimal(0, 0))
        return 0;
    return std::min(1.0, FRecebido.toDouble() / FTotal.toDouble());
}

// Decides between finishing the sale and entering a payment. Once the sale is covered, Enter on
// the untouched field finishes it; a different amount is taken as a new entry for the selected
// card. Before that point the text goes straight to LancarValor.
TPaginaPagamento::TResultado TPaginaPagamento::Enter(const QString &texto)
{
    const Decimal zero(0, 2);
    if (Falta() == zero && FRecebido > zero) {
        const Decimal digitado = LerValor(texto);
        // The untouched field is recognised by its value. With 120.00 received for 100.00 it shows
        // 20.00, so reading back 20.00 concludes, while typing 50.00 goes on to LancarValor.
        if (PodeConcluir && (digitado - FVestido.Valor).abs() <= kMeioCentavo) {
            if (Concluir)
                Concluir();
            return TResultado::Concluir;
        }
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("valor digitado com a venda ja coberta"),
                   QStringLiteral("venda %1 | vestido %2 | digitado %3").arg(Venda).arg(dec2(FVestido.Valor), dec2(digitado)));
    }
    return LancarValor(texto);
}

// Sets the selected card's amount to the typed value; it replaces the old amount and doesn't add
// to it. The checks run from the cheapest to those that warn the operator, and nothing is saved or
// changed in memory until they have passed.
TPaginaPagamento::TResultado TPaginaPagamento::LancarValor(const QString &texto)
{
    // Cleared on entry so that a suggestion left by an earlier refusal can't be put in the field
    // after this attempt.
    FValorParaCampo.reset();
    if (!Editavel || FCorrente < 0 || FCorrente >= int(FCartoes.size()))
        return TResultado::Nada;
    const formatacao::TValorDigitado lido = formatacao::LerValorDigitado(texto);
    if (!lido.valido) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("valor digitado recusado"),
                    QStringLiteral("venda %1 | texto %2").arg(Venda).arg(texto.trimmed().left(40)));
        if (Avisar)
            Avisar(QStringLiteral("Valor inválido"), lido.mensagem);
        return TResultado::Recusado;
    }
    const Decimal v = lido.valor;
    if (v <= Decimal(0, 0))
        return TResultado::Nada;
    // The field showing the change is no amount typed: a card clicked or its letter pressed
    // then only selects the card (the change never becomes a payment).
    if (FVestido.SomenteLeitura && (v - FVestido.Valor).abs() <= kMeioCentavo)
        return TResultado::Nada;
    // This is a reference into FCartoes. Gravar must therefore not lead to Montar, which replaces
    // the vector and would leave the reference dangling for the lines after it.
    TCartao &c = FCartoes[FCorrente];
    if (recusarAprovado(c))
        return TResultado::Recusado;
    // The card's own amount is given back first, because the new value replaces it. With a total
    // of 100.00 and 60.00 on this card, Falta is 40.00 and the card may go up to 100.00.
    const Decimal cabe = Falta() + c.Valor;
    // Cash may exceed the balance because it can give change; the other types may not. The
    // half-cent tolerance keeps a rounding remainder from causing a refusal.
    if (c.Tipo.toUpper() != QLatin1String("D") && v - cabe > kMeioCentavo) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("lancamento acima do saldo barrado"),
                    QStringLiteral("venda %1 | forma %2 %3 | pedido %4 | cabe %5")
                        .arg(Venda)
                        .arg(c.IdForma)
                        .arg(c.Legenda, dec2(v), dec2(cabe)));
        if (Avisar)
            Avisar(QStringLiteral("Valor acima do que falta"),
                   QStringLiteral("Em %1 o valor nao pode passar de R$ %2, que e o que falta receber. Acima disso so em "
                                  "dinheiro, que tem troco.")
                       .arg(c.Legenda, FormatarValor(cabe)));
        // Keeps the largest amount this card accepts, so the field can be filled with it after the
        // refusal.
        FValorParaCampo = cabe;
        return TResultado::Recusado;
    }
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("forma de pagamento lancada"),
               QStringLiteral("venda %1 | forma %2 %3 | %4").arg(Venda).arg(c.IdForma).arg(c.Legenda, dec2(v)));
    // Saved before the page's own totals change: if Gravar throws, FRecebido and the card still
    // hold the previous amount.
    if (Gravar)
        Gravar(c.IdForma, v.rescaled(2));
    // Takes the old amount out before adding the new one. Changing a card from 60.00 to 80.00 with
    // 90.00 received gives 110.00. Both places use the value rescaled to two decimals, the same
    // one passed to Gravar.
    FRecebido = FRecebido - c.Valor + v.rescaled(2);
    c.Valor = v.rescaled(2);
    vestir();
    return TResultado::Lancado;
}

// Selects the card first and then tries the amount, so the card stays selected even when
// LancarValor refuses or has nothing to enter. An unknown letter leaves the selection as it was.
TPaginaPagamento::TResultado TPaginaPagamento::Letra(const QChar &letra, const QString &texto)
{
    const int i = CartaoDaTecla(letra);
    if (i < 0)
        return TResultado::Nada;
    FCorrente = i;
    return LancarValor(texto);
}

// Sets one card back to zero through the same Gravar hook as an entry, so the row stays in the
// sale with no amount. An empty card gives Nada and an approved one gives Recusado.
TPaginaPagamento::TResultado TPaginaPagamento::Desfazer(int indice)
{
    if (!Editavel || indice < 0 || indice >= int(FCartoes.size()))
        return TResultado::Nada;
    TCartao &c = FCartoes[indice];
    if (c.Valor <= Decimal(0, 0))
        return TResultado::Nada;
    if (recusarAprovado(c))
        return TResultado::Recusado;
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("lancamento desfeito"),
               QStringLiteral("venda %1 | forma %2 %3 | valor %4").arg(Venda).arg(c.IdForma).arg(c.Legenda, dec2(c.Valor)));
    if (Gravar)
        Gravar(c.IdForma, Decimal(0, 2));
    FRecebido -= c.Valor;
    c.Valor = Decimal(0, 2);
    // The undone card becomes the current one, so the next amount typed goes to the method just
    // cleared.
    FCorrente = indice;
    vestir();
    return TResultado::Desfeito;
}

// Each press undoes one payment, and Cancelar comes back when none is left to undo or the page is
// not editable. The selected card goes first, then the others from last to first. With amounts on
// cards 0 and 2 and card 1 selected, the presses undo 2, then 0, then cancel.
TPaginaPagamento::TResultado TPaginaPagamento::Esc()
{
    if (Editavel) {
        int alvo = -1;
        // Approved cards are passed over here rather than tried and refused; otherwise Esc would
        // stop at the same warning each time and never reach Cancelar.
        const auto desfazivel = [this](int i) { return FCartoes[size_t(i)].Valor > Decimal(0, 0) && !FCartoes[size_t(i)].Aprovado; };
        if (FCorrente >= 0 && FCorrente < int(FCartoes.size()) && desfazivel(FCorrente))
            alvo = FCorrente;
        else
            for (int i = int(FCartoes.size()) - 1; i >= 0; --i)
                if (desfazivel(i)) {
                    alvo = i;
                    break;
                }
        if (alvo >= 0)
            return Desfazer(alvo);
    }
    return TResultado::Cancelar;
}

// Suggests notes only while a cash card is selected, and not for a method listed in SemCedulas.
std::vector<Decimal> TPaginaPagamento::Cedulas() const
{
    if (!Editavel || FCorrente < 0 || FCorrente >= int(FCartoes.size()))
        return {};
    const TCartao &c = FCartoes[FCorrente];
    if (c.Tipo.toUpper() != QLatin1String("D"))
        return {};
    // Both the list and the searched code carry commas on each side, so method 1 is not found
    // inside ",12,". FormasSemCedulas builds text in this form.
    if (SemCedulas.contains(QLatin1Char(',') + QString::number(c.IdForma) + QLatin1Char(',')))
        return {};
    const Decimal zero(0, 2);
    Decimal a = Falta();
    // With the sale already covered there is no shortage to round up, so the suggestions start
    // from the whole total: a note clicked then replaces the cash amount. With nothing received
    // and nothing due, the zero yields no suggestions.
    if (a == zero && FRecebido > zero)
        a = FTotal;
    return SugerirCedulas(a);
}

// Puts a clicked note on the first cash card, whichever card was selected, and selects it. The
// note replaces that card's amount: clicking 50 and then 100 leaves 100.00 there, not 150.00.
// Without a cash card nothing happens.
TPaginaPagamento::TResultado TPaginaPagamento::Cedula(const Decimal &valor)
{
    if (!Editavel || valor <= Decimal(0, 0))
        return TResultado::Nada;
    for (int i = 0; i < int(FCartoes.size()); ++i)
        if (FCartoes[i].Tipo.toUpper() == QLatin1String("D")) {
            FCorrente = i;
            if (Gravar)
                Gravar(FCartoes[i].IdForma, valor.rescaled(2));
            FRecebido = FRecebido - FCartoes[i].Valor + valor.rescaled(2);
            FCartoes[i].Valor = valor.rescaled(2);
            vestir();
            return TResultado::Lancado;
        }
    return TResultado::Nada;
}

// --- database rules ---

TFechamento::TFechamento(TDados &dados, int venda) : FDados(dados), FVenda(venda) {}

// Zeroes the amounts of the rows not paid at the terminal and commits. The rows themselves stay,
// so the grid keeps its methods.
void TFechamento::ZerarPagamentosNaoAprovados()
{
    FDados.Conexao.execute(QStringLiteral("update vendas_fpg set valor=0 where vendas_master=:codigo and FEZ_TEF='N'"),
                           {{QStringLiteral("CODIGO"), FVenda}});
    FDados.Conexao.commit();
}

// Reads the total stored in the header, not the sum of the items. A sale that isn't found gives
// 0.00.
Decimal TFechamento::TotalDaVenda()
{
    const QVariant v = FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(TOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
                                             {{QStringLiteral("V"), FVenda}});
    return v.isValid() ? v.value<Decimal>() : Decimal(0, 2);
}

// Makes sure the sale has a row for each active method allowed at the checkout, and returns how
// many were added. Methods that already have a row are skipped, so calling it again adds no
// duplicates. New rows start at zero, except the cash amount the company may ask to prefill and
// the split of a service order.
int TFechamento::CriarLinhasDePagamento()
{
    auto &c = FDados.Conexao;
    // A method corrected in its register while the sale was open: the rows not yet paid at the
    // terminal take its current type, so the closing pays them as the register now says.
    c.execute(QStringLiteral("UPDATE VENDAS_FPG V SET V.TIPO = (SELECT LEFT(TRIM(F.TIPO), 1) FROM FORMA_PAGAMENTO F "
                             "WHERE F.CODIGO = V.ID_FORMA) WHERE V.VENDAS_MASTER = :V AND COALESCE(V.FEZ_TEF, 'N') <> 'S' "
                             "AND EXISTS (SELECT 1 FROM FORMA_PAGAMENTO F WHERE F.CODIGO = V.ID_FORMA "
                             "AND COALESCE(TRIM(F.TIPO), '') <> '' AND LEFT(TRIM(F.TIPO), 1) IS DISTINCT FROM TRIM(V.TIPO))"),
              {{QStringLiteral("V"), FVenda}});
    c.commit();
    db::Query q(c);
    q.exec(QStringLiteral("SELECT COALESCE(PAGAMENTO_DINHEIRO, 'N'), COALESCE(LOJA_ROUPA, 'N') FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), FDados.idEmpresa}});
    // Both stay false when the company row isn't found, and the new rows then start at zero.
    bool dinheiro = false, lojaRoupa = false;
    if (q.next()) {
        dinheiro = q.field(0).asString().trimmed().toUpper() == QLatin1String("S");
        lojaRoupa = q.field(1).asString().trimmed().toUpper() == QLatin1String("S");
    }
    q.close();
    Decimal totalVenda(0, 2), osGeral(0, 2), osProdutos(0, 2);
    q.exec(QStringLiteral("SELECT COALESCE(TOTAL, 0), COALESCE(FK_OS, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
           {{QStringLiteral("V"), FVenda}});
    int os = 0;
    if (q.next()) {
        totalVenda = q.field(0).asDecimal();
        os = int(q.field(1).asInt());
    }
    q.close();
    // The service order's two totals feed the split below. If the order isn't found both stay
    // 0.00, and so do the amounts taken from them.
    if (lojaRoupa) {
        q.exec(QStringLiteral("SELECT COALESCE(TOTAL_GERAL, 0), COALESCE(TOTAL_PRODUTOS, 0) FROM OS_MASTER WHERE CODIGO = :OS"),
               {{QStringLiteral("OS"), os}});
        if (q.next()) {
            osGeral = q.field(0).asDecimal();
            osProdutos = q.field(1).asDecimal();
        }
        q.close();
    }
    struct Forma {
        int codigo;
        QString tipo;
    };
    // The methods are gathered first so that the query can be closed before the commits and
    // inserts that follow.
    std::vector<Forma> formas;
    q.exec(QStringLiteral("SELECT F.CODIGO, F.TIPO FROM FORMA_PAGAMENTO F WHERE F.ATIVO = 'S' "
                          "AND COALESCE(UPPER(TRIM(F.USAVD)), '') <> 'N' "
                          "AND NOT EXISTS (SELECT 1 FROM VENDAS_FPG V WHERE V.VENDAS_MASTER = :V AND V.ID_FORMA = F.CODIGO) "
                          "ORDER BY F.CODIGO"),
           {{QStringLiteral("V"), FVenda}});
    while (q.next())
        formas.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
    q.close();
    c.commit();

    // The amount goes to one cash method only, the first, and to none when a row of the sale
    // already holds cash: with two cash methods each took the whole amount, and the form showed
    // the sale's total again as change.
    bool dinheiroPosto = dinheiro
        && c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND UPPER(TRIM(TIPO)) = 'D' "
                                   "AND COALESCE(VALOR, 0) > 0"),
                    {{QStringLiteral("V"), FVenda}})
                   .toInt()
            > 0;
    c.commit();
    for (const auto &f : formas) {
        const QString tipo = f.tipo.toUpper();
        Decimal valor(0, 2);
        // At most one new row takes this amount. With the split on, an order of 300.00 with 180.00
        // in products puts 180.00 here and the remaining 120.00 on the type F method.
        if (dinheiro && !dinheiroPosto && tipo == QLatin1String("D")) {
            valor = lojaRoupa ? osProdutos : totalVenda;
            dinheiroPosto = true;
        }
        // Does not depend on the cash option. The floor at zero covers an order whose products add
        // up to more than its general total.
        if (lojaRoupa && tipo == QLatin1String("F"))
            valor = maximo(Decimal(0, 2), osGeral - osProdutos);
        TravarFormaPagamento(c, nullptr, f.codigo);
        FDados.InserirComProximoCodigo(QStringLiteral("VENDAS_FPG"), nullptr, [&](int codigo) {
            c.execute(QStringLiteral("INSERT INTO VENDAS_FPG (CODIGO, VENDAS_MASTER, ID_FORMA, VALOR, TROCO, FK_USUARIO, SITUACAO, "
                                     "FEZ_TEF, TIPO) VALUES (:CODIGO, :VENDAS_MASTER, :ID_FORMA, :VALOR, :TROCO, :FK_USUARIO, "
                                     ":SITUACAO, :FEZ_TEF, :TIPO)"),
                      {{QStringLiteral("CODIGO"), codigo},
                       {QStringLiteral("VENDAS_MASTER"), FVenda},
                       {QStringLiteral("ID_FORMA"), f.codigo},
                       {QStringLiteral("VALOR"), QVariant::fromValue(valor.rescaled(2))},
                       {QStringLiteral("TROCO"), QVariant::fromValue(Decimal(0, 2))},
                       {QStringLiteral("FK_USUARIO"), FDados.idUsuario},
                       {QStringLiteral("SITUACAO"), QString()},
                       {QStringLiteral("FEZ_TEF"), QStringLiteral("N")},
                       {QStringLiteral("TIPO"), f.tipo.left(1)}});
        });
        // Commits method by method. If a later insert fails, the rows already added remain, and
        // the next call adds just the ones lacking.
        c.commit();
    }
    return int(formas.size());
}

// Loads the sale's payment rows in code order, with the register's description and shortcut. The
// left join keeps a row whose method is gone from the register; its description is empty and
// MontarCartoes writes a caption for it.
std::vector<TLinhaPagamento> TFechamento::Linhas()
{
    std::vector<TLinhaPagamento> r;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT V.CODIGO, V.ID_FORMA, V.TIPO, COALESCE(V.VALOR, 0), V.FEZ_TEF, F.DESCRICAO, F.ATALHO "
                          "FROM VENDAS_FPG V LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = V.ID_FORMA "
                          "WHERE V.VENDAS_MASTER = :V ORDER BY V.CODIGO"),
           {{QStringLiteral("V"), FVenda}});
    int pos = 0;
    while (q.next()) {
        TLinhaPagamento l;
        l.Codigo = int(q.field(0).asInt());
        l.IdForma = int(q.field(1).asInt());
        l.Tipo = q.field(2).asString().trimmed();
        l.Valor = q.field(3).asDecimal().rescaled(2);
        l.FezTef = q.field(4).asString().trimmed().toUpper() == QLatin1String("S");
        l.Descricao = q.field(5).asString().trimmed();
        l.Atalho = q.field(6).asString().trimmed();
        // The letter comes from the row's place in this result and isn't read from the table, so
        // deleting an earlier row shifts the letters of those after it.
        l.Flag = FlagDaLinha(++pos);
        r.push_back(l);
    }
    return r;
}

// Lists the methods that shouldn't suggest notes, as ",3,12,", the form Cedulas searches. A null
// SUGERE_CEDULAS counts as 'S'. When none is found or the read fails the result is a lone comma,
// which matches no method, so the suggestions stay on and the closing isn't stopped.
QString TFechamento::FormasSemCedulas()
{
    QString r = QStringLiteral(",");
    try {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT CODIGO FROM FORMA_PAGAMENTO WHERE COALESCE(SUGERE_CEDULAS, 'S') <> 'S'"));
        while (q.next())
            r += QString::number(q.field(0).asInt()) + QLatin1Char(',');
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("nao li a flag das cedulas"), textoDe(e));
        return QStringLiteral(",");
    }
    return r;
}

// Stores a method's amount in its row for this sale. The condition on FEZ_TEF protects an amount
// paid at the terminal in the database itself, apart from the page's own check. False means that
// no row was changed, either because the method has none here or because its row is already paid
// at the terminal.
bool TFechamento::GravarValorDaForma(int idForma, const Decimal &valor)
{
    const int n = FDados.Conexao.execute(
        QStringLiteral("UPDATE VENDAS_FPG SET VALOR = :VALOR WHERE VENDAS_MASTER = :V AND ID_FORMA = :F "
                       "AND COALESCE(FEZ_TEF, 'N') <> 'S'"),
        {{QStringLiteral("VALOR"), QVariant::fromValue(valor.rescaled(2))}, {QStringLiteral("V"), FVenda}, {QStringLiteral("F"), idForma}});
    FDados.Conexao.commit();
    if (n == 0) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("forma sem linha na venda"),
                    QStringLiteral("venda %1 | forma %2").arg(FVenda).arg(idForma));
        return false;
    }
    return true;
}

void TFechamento::MarcarVendaFinalizada(const QString &flag, const QString &numeroFiscal)
{
    auto &c = FDados.Conexao;
    // Ends what the connection had pending, because the unit below works in its own transaction.
    c.commit();
    // The finished header, the stock its checkout lines left for the conclusion and its
    // cash-account movement go together or not at all: a sale finished without its movement
    // would be missing from the cash summary. Another till or the back office that changed one
    // of the sale's products and committed while this waited for its row makes the whole unit
    // run again on a fresh transaction: by now the sale's NFC-e may be authorised, so a lost row
    // must not leave it unfinished.
    db::TxOptions op;
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    const QString numero = numeroFiscal.trimmed();
    // A till movement's code comes from its generator, which no rollback takes back: taken once,
    // it serves every run of the unit.
    int codigoMovimento = 0;
    TDMEstoque::RepetirNoConflito(c, op, QStringLiteral("Fechamento"), QStringLiteral("venda %1 finalizada").arg(FVenda),
                                  [&](db::Transaction &tx) {
        // The lambda may run more than once, so the figures are read again inside it and each
        // query goes through tx. A value kept from an earlier run could be out of date, and work
        // outside tx wouldn't be rolled back with the rest.
        db::Query q(c, &tx);
        q.exec(QStringLiteral("SELECT COALESCE(SUM(VALOR_ITEM), 0), COALESCE(SUM(VDESCONTO), 0), COALESCE(SUM(TOTAL), 0) "
                              "FROM VENDAS_DETALHE WHERE FKVENDA = :V"),
               venda);
        Decimal subtotal(0, 2), desconto(0, 2), itens(0, 2);
        if (q.next()) {
            subtotal = q.field(0).asDecimal();
            desconto = q.field(1).asDecimal();
            itens = q.field(2).asDecimal();
        }
        q.close();
        // The stock of the lines the checkout left for the conclusion moves with the finished header.
        TDMEstoque(FDados).BaixarEstoquePendente(FVenda, &tx);
        // The discount as a percentage of the subtotal, with two decimals: 15.00 on 120.00 gives
        // 12.50. A sale with no item value gets 0.00 instead of a division by zero.
        const Decimal percentual =
            subtotal > Decimal(0, 0) ? (desconto * Decimal::fromInt(100)).divided(subtotal, 2) : Decimal(0, 2);
        // The header figures are rewritten from the item lines, so whatever the header held before
        // is replaced; only ACRESCIMO is kept and added to the total. Without a fiscal number NECF
        // is stored as null, not 0.
        q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F', FLAG_NFCE = :FLAG, TIPO = 'V', LOTE = :LOTE, NECF = :NECF, "
                              "SUBTOTAL = :SUBTOTAL, DESCONTO = :DESCONTO, TOTAL = :ITENS + COALESCE(ACRESCIMO, 0), "
                              "PERCENTUAL = :PERCENTUAL WHERE CODIGO = :V"),
               {{QStringLiteral("FLAG"), flag},
                {QStringLiteral("LOTE"), FDados.Lote},
                {QStringLiteral("NECF"), numero.isEmpty() ? QVariant() : QVariant(numero.toInt())},
                {QStringLiteral("SUBTOTAL"), QVariant::fromValue(subtotal)},
                {QStringLiteral("DESCONTO"), QVariant::fromValue(desconto)},
                {QStringLiteral("ITENS"), QVariant::fromValue(itens)},
                {QStringLiteral("PERCENTUAL"), QVariant::fromValue(percentual)},
                {QStringLiteral("V"), FVenda}});
        // Each payment row's own amount (what it paid less its change), as the documents print it.
        q.exec(QStringLiteral("UPDATE VENDAS_FPG SET TOTAL = COALESCE(VALOR, 0) - COALESCE(TROCO, 0) WHERE VENDAS_MASTER = :V"), venda);

        // Read back because TOTAL was computed inside the UPDATE. The cash movement below has to
        // carry the stored figure.
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(TOTAL, 0), COALESCE(TOTAL_TROCA, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), venda);
        QString situacao;
        Decimal total(0, 2), troca(0, 2);
        if (q.next()) {
            situacao = q.field(0).asString().trimmed();
            total = q.field(1).asDecimal();
            troca = q.field(2).asDecimal();
        }
        q.close();
        // A header that wasn't found leaves this text empty, and no cash movement is then written
        // for it.
        if (situacao != QLatin1String("F"))
            return;
        // A sale that already has a movement gets that one updated. Finishing it again therefore
        // doesn't enter its money in the cash account twice.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM CONTAS_MOVIMENTO WHERE FKVENDA = :V ORDER BY CODIGO"), venda);
        const int existente = q.next() ? int(q.field(0).asInt()) : 0;
        q.close();
        QVariantHash p{{QStringLiteral("CAIXA"), FDados.idCaixa},
                       {QStringLiteral("USUARIO"), FDados.idUsuario},
                       {QStringLiteral("HISTORICO"), (QStringLiteral("REF.VENDA Nº") + QString::number(FVenda)).left(50)},
                       {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("HORA"), QTime::currentTime()},
                       {QStringLiteral("ENTRADA"), QVariant::fromValue(total)},
                       {QStringLiteral("TROCA"), QVariant::fromValue(troca)},
                       {QStringLiteral("V"), FVenda},
                       {QStringLiteral("LOTE"), FDados.Lote}};
        if (existente > 0) {
            p.insert(QStringLiteral("CODIGO"), existente);
            q.exec(QStringLiteral("UPDATE CONTAS_MOVIMENTO SET ID_CONTA_CAIXA = :CAIXA, ID_USUARIO = :USUARIO, HISTORICO = :HISTORICO, "
                                  "DATA = :DATA, HORA = :HORA, ENTRADA = :ENTRADA, SAIDA = 0, TROCA = :TROCA, FKVENDA = :V, "
                                  "LOTE = :LOTE WHERE CODIGO = :CODIGO"),
                   p);
        } else {
            // Till movement codes come from their generator, as the till's other writers take them.
            if (codigoMovimento < 1)
                codigoMovimento = FDados.ProximoCodigoGerador(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("CODIGO"),
                                                              QStringLiteral("GEN_CONTAS_MOVIMENTO"), &tx);
            p.insert(QStringLiteral("CODIGO"), codigoMovimento);
            q.exec(QStringLiteral("INSERT INTO CONTAS_MOVIMENTO (CODIGO, ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, HORA, "
                                  "ENTRADA, SAIDA, TROCA, FKVENDA, LOTE) VALUES (:CODIGO, :CAIXA, :USUARIO, :HISTORICO, :DATA, "
                                  ":HORA, :ENTRADA, 0, :TROCA, :V, :LOTE)"),
                   p);
        }
    });
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("venda fechada"),
               QStringLiteral("venda %1 | situacao F | flag_nfce %2 | numero fiscal %3").arg(FVenda).arg(flag, numero));
}

// Removes the methods that received nothing. Rows paid at the terminal are kept even at zero, and
// a positive codigoEmEdicao spares the row with that code.
void TFechamento::ApagarPagamentosZerados(int codigoEmEdicao)
{
    QString onde = QStringLiteral("where vendas_master=:codigo and valor=0 and fez_tef='N'");
    QVariantHash p{{QStringLiteral("CODIGO"), FVenda}};
    if (codigoEmEdicao > 0) {
        onde += QStringLiteral(" and codigo <> :atual");
        p.insert(QStringLiteral("ATUAL"), codigoEmEdicao);
    }
    auto &c = FDados.Conexao;
    // Usually there is none: looked for without starting a transaction (each one started and
    // committed writes two pages of the database to disk).
    bool ha = false;
    {
        db::Connection::ReadingScope leitura(c);
        ha = !c.scalar(QStringLiteral("select first 1 1 from vendas_fpg ") + onde, p).isNull();
    }
    // The delete repeats the whole condition instead of using codes found by the search, so a row
    // that gained an amount in between is not removed.
    if (ha)
        c.execute(QStringLiteral("delete from vendas_fpg ") + onde, p);
    c.commit();
}

// Sets the total from the header's own figures: 200.00 less 10.00 of discount plus 5.00 of
// surcharge gives 195.00. It also copies the customer's document to the receipt. It doesn't
// commit; PrepararCabecalho and ConferirSubtotalDosItens do so after calling it.
void TFechamento::RecalcularTotal()
{
    auto &c = FDados.Conexao;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT V.ID_CLIENTE, P.CNPJ, (SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = V.FKEMPRESA) "
                          "FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE WHERE V.CODIGO = :V"),
           venda);
    QString cpf;
    if (q.next()) {
        const int cliente = int(q.field(0).asInt());
        const QString doc = TDados::SoNumero(q.field(1).asString());
        // The default customer stands for an unidentified buyer, so its document isn't used. When
        // no document qualifies, a CPF_NOTA already in the header is left alone.
        if (cliente > 0 && cliente != int(q.field(2).asInt()) && !doc.trimmed().isEmpty())
            cpf = doc.left(14);
    }
    q.close();
    if (!cpf.isEmpty())
        c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET CPF_NOTA = :CPF WHERE CODIGO = :V"), {{QStringLiteral("CPF"), cpf}, {QStringLiteral("V"), FVenda}});
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET TOTAL = COALESCE(SUBTOTAL, 0) - COALESCE(DESCONTO, 0) + "
                             "COALESCE(ACRESCIMO, 0) WHERE CODIGO = :V"),
              venda);
}

// Puts the header in order before payment, in steps that depend on each other: nulls become zeros,
// the subtotal is matched to the items, and only then is the discount percentage worked out on
// that subtotal. The customer's price table comes last.
void TFechamento::PrepararCabecalho()
{
    auto &c = FDados.Conexao;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    // The WHERE skips a header that has these columns filled, so it isn't rewritten each time.
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET PERCENTUAL_ACRESCIMO = COALESCE(PERCENTUAL_ACRESCIMO, 0), "
                             "ACRESCIMO = COALESCE(ACRESCIMO, 0), PERCENTUAL = COALESCE(PERCENTUAL, 0), DESCONTO = COALESCE(DESCONTO, 0) "
                             "WHERE CODIGO = :V AND (PERCENTUAL_ACRESCIMO IS NULL OR ACRESCIMO IS NULL OR PERCENTUAL IS NULL OR "
                             "DESCONTO IS NULL)"),
              venda);
    c.commit();
    ConferirSubtotalDosItens();
    db::Query q(c);
    q.exec(QStringLiteral("SELECT COALESCE(DESCONTO, 0), COALESCE(SUBTOTAL, 0), COALESCE(ID_CLIENTE, 0), COALESCE(FK_TABELA, 0) "
                          "FROM VENDAS_MASTER WHERE CODIGO = :V"),
           venda);
    if (!q.next())
        return;
    const Decimal desconto = q.field(0).asDecimal();
    const Decimal subtotal = q.field(1).asDecimal();
    const int cliente = int(q.field(2).asInt());
    const int tabelaAtual = int(q.field(3).asInt());
    q.close();
    // Only a header without a discount takes the sum from the items; one already set there is
    // kept.
    if (desconto.isZero()) {
        const Decimal soma =
            c.scalar(QStringLiteral("SELECT COALESCE(SUM(VDESCONTO), 0) FROM VENDAS_DETALHE WHERE FKVENDA = :V"), venda).value<Decimal>().rescaled(2);
        if (soma > Decimal(0, 0)) {
            // Item discounts of 12.00 on a subtotal of 240.00 give 5.00. With a zero subtotal the
            // UPDATE keeps the old percentage.
            const Decimal percentual = subtotal > Decimal(0, 0) ? (soma * Decimal::fromInt(100)).divided(subtotal, 2) : Decimal(0, 2);
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DESCONTO = :D, PERCENTUAL = CASE WHEN COALESCE(SUBTOTAL, 0) > 0 THEN :P "
                                     "ELSE PERCENTUAL END WHERE CODIGO = :V"),
                      {{QStringLiteral("D"), QVariant::fromValue(soma)}, {QStringLiteral("P"), QVariant::fromValue(percentual)}, {QStringLiteral("V"), FVenda}});
            // The discount has just changed, so the stored total must be worked out again before
            // the commit.
            RecalcularTotal();
            c.commit();
        }
    }
    if (TPrecoVenda::Habilitado()) {
        const int tabela = TPrecoVenda::TabelaDoCliente(cliente);
        if (tabela != tabelaAtual) {
            // A table code below 1 means none and is stored as null; the read above turns that
            // null into 0 for the comparison.
            c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET FK_TABELA = :T WHERE CODIGO = :V"),
                      {{QStringLiteral("T"), tabela < 1 ? QVariant() : QVariant(tabela)}, {QStringLiteral("V"), FVenda}});
            c.commit();
        }
    }
}

// Compares the header's subtotal with the sum of the items and corrects it when they differ by
// half a cent or more. Returns true if the header was changed, in which case a total read earlier
// by the caller is out of date.
bool TFechamento::ConferirSubtotalDosItens()
{
    auto &c = FDados.Conexao;
    const QVariantHash venda{{QStringLiteral("V"), FVenda}};
    const Decimal soma =
        c.scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR_ITEM), 0) SOMA FROM VENDAS_DETALHE WHERE FKVENDA = :V"), venda).value<Decimal>();
    const Decimal cabecalho =
        c.scalar(QStringLiteral("SELECT COALESCE(SUBTOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), venda).value<Decimal>();
    if ((soma - cabecalho).abs() < kMeioCentavo)
        return false;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("subtotal da venda estava atrasado"),
                QStringLiteral("venda %1 | cabecalho %2 | itens %3 | o pagamento passa a valer o dos itens")
                    .arg(FVenda)
                    .arg(dec2(cabecalho), dec2(soma)));
    c.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SUBTOTAL = :S WHERE CODIGO = :V"),
              {{QStringLiteral("S"), QVariant::fromValue(soma.rescaled(2))}, {QStringLiteral("V"), FVenda}});
    RecalcularTotal();
    c.commit();
    return true;
}

bool TFechamento::ConferirTotalDaNota(const Decimal &totalNota, const Decimal &totalVenda, QString &mensagem, int venda)
{
    mensagem.clear();
    if ((totalNota - totalVenda).abs() < kMeioCentavo)
        return false;
    mensagem = QStringLiteral("Os itens desta venda mudaram depois que a tela de pagamento abriu.\r\n\r\nTotal dos itens da nota: R$ %1\r\n"
                              "Total usado no pagamento: R$ %2\r\n\r\nA nota NÃO foi enviada e o número NÃO foi gasto. Feche esta "
                              "tela, confira os itens da venda no caixa e refaça o pagamento.")
                   .arg(dec2(totalNota), dec2(totalVenda));
    TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("total da nota diferente do total da venda"),
                QStringLiteral("venda %1 | itens %2 | tela %3 | diferenca %4")
                    .arg(venda)
                    .arg(dec2(totalNota), dec2(totalVenda), dec2(totalNota - totalVenda)));
    return true;
}

// A card captured at the terminal fixes its amount, so changing the sale's total afterwards would
// no longer match it. Rows marked as paid but holding zero don't count. On a refusal the operator
// is told here, and the caller only has to stop.
bool TFechamento::PodeMudarTotal()
{
    int n = 0;
    try {
        n = FDados.Conexao
                .scalar(QStringLiteral("SELECT COUNT(*) FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND FEZ_TEF = 'S' AND VALOR > 0"),
                        {{QStringLiteral("V"), FVenda}})
                .toInt();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("nao li o TEF da venda"), textoDe(e));
        n = 0;
    }
    if (n <= 0)
        return true;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("mudanca de total barrada"),
                QStringLiteral("venda %1 | ha cartao capturado no TEF").arg(FVenda));
    TDialogo::Avisar(QStringLiteral("Cartão já capturado"),
                     QStringLiteral("Esta venda tem cartão aprovado no TEF, então o total não pode mais mudar.\r\n\r\nPara dar "
                                    "desconto ou acréscimo, cancele antes a transação no TEF."));
    return false;
}

// Finishes a sale without a fiscal receipt, with flag 'N' and no number. The empty payment rows
// are removed after the sale is marked, so they are still there if marking it throws. For a pedido
// the progress calls are skipped, but the work done is the same.
void TFechamento::EncerrarVendaSemNota(const std::function<void(const QString &, int)> &progresso, bool pedido)
{
    auto passo = [&](const QString &t, int p) {
        if (!pedido && progresso)
            progresso(t, p);
    };
    passo(QStringLiteral("Gravando a venda"), 35);
    MarcarVendaFinalizada(QStringLiteral("N"));
    passo(QStringLiteral("Conferindo as formas de pagamento"), 75);
    ApagarPagamentosZerados();
    passo(QStringLiteral("Venda finalizada"), 100);
}

// The check answers with the reason for refusal, and an empty text means the payments may go. The
// same reason is logged and shown to the operator before false is returned.
bool TFechamento::PagamentosPodemIrParaNota()
{
    const QString recusa = pagamento::ConferirPagamentosDaVenda(FDados.Conexao, FVenda);
    if (recusa.isEmpty())
        return true;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("transmissao barrada"), QStringLiteral("venda %1 | %2").arg(FVenda).arg(recusa));
    TDialogo::Avisar(QStringLiteral("Falta preencher"), recusa);
    return false;
}

// Reverses the sale's financial entries first and then cancels the terminal sale, if one was
// started. The tests run from left to right: an empty first hook is never called, and a program
// that installs neither hook just gets the reversal.
void TFechamento::DesfazerAoSair()
{
    FDados.EstornaFinanceiro(FVenda);
    if (OnVendaTefIniciada && OnVendaTefIniciada() && OnCancelarVendaTef) {
        TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("venda no TEF cancelada ao sair"), QStringLiteral("venda %1").arg(FVenda));
        OnCancelarVendaTef();
    }
}

} // namespace fechamento
