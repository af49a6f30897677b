/*
 * Builds the tickets of a table or delivery order as lines of tagged text and sends them to the
 * printers. A command checks that the sale has lines and asks the operator; LerPedido, LerEmpresa
 * and LerTerminal then load the data, a Ticket function lays it out without touching database or
 * printer, and imprime writes the result to a file and prints it. Table orders are also split
 * between bar and kitchen by the product's flags and the terminal's two ports. Tickets on the
 * empty port report a failure in a dialog, while the kitchen and bar ones throw TErroVuk.
 */
#include "checkout/TicketsVuk.h"

#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"
#include "platform/printing/DMImpressao.h"
#include "platform/printing/DecodificadorTags.h"
#include "platform/printing/ErroImpressora.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

// Text from data joins the tagged text escaped, so a "<" in a name is printed, not obeyed.
QString dado(const QString &s) { return impressao::escapaTexto(s); }
// Pads or cuts to exactly n characters first and escapes afterwards, so the width is counted on
// the characters that will be printed. Escaping first would count the escape marks as text and
// could cut one in half.
QString esq(const QString &s, int n) { return dado(s.leftJustified(n, QLatin1Char(' '), true)); }
QString dir(const QString &s, int n) { return dado(s.rightJustified(n, QLatin1Char(' '), true)); }
QString hora(const QDateTime &t) { return t.time().toString(QStringLiteral("HH:mm:ss")); }
QString data(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }
QString dataHora(const QDateTime &t) { return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }
// Four digits at least: 7 gives "0007", while 12345 keeps its five digits.
QString codigo4(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

QStringList cabecalhoPedido(const TEmpresaTicket &e, int colunas, int codigo)
{
    // The order number is centred before the tags are put around it, because the tags take no room
    // on the paper and must not count towards the width.
    return {QStringLiteral("<n>") + dado(e.Fantasia) + QStringLiteral("</n>"), QStringLiteral("</linha_simples>"),
            QStringLiteral("<n>") + CentralizaTicket(QStringLiteral("Pedido No. ") + codigo4(codigo), colunas) + QStringLiteral("</n>"),
            QStringLiteral("</linha_simples>")};
}

} // namespace

// Formats with a decimal comma and two places, working on the text so that no binary rounding
// enters. For example, -1234.50 with milhar gives "-1.234,50", and 5 with minInteiros 2 gives
// "05,00".
QString FormataValorTicket(const Decimal &v, int minInteiros, bool milhar)
{
    QString s = v.toString(2);  // "-1234.50"
    // The sign is taken off first, so that the zero padding and the grouping count digits only; it
    // goes back in front at the end.
    const bool negativo = s.startsWith(QLatin1Char('-'));
    if (negativo)
        s.remove(0, 1);
    const int ponto = int(s.indexOf(QLatin1Char('.')));
    QString inteiro = s.left(ponto).rightJustified(minInteiros, QLatin1Char('0'));
    if (milhar)
        for (int i = int(inteiro.size()) - 3; i > 0; i -= 3)
            inteiro.insert(i, QLatin1Char('.'));
    return (negativo ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + s.mid(ponto + 1);
}

QString FormataQtdTicket(const Decimal &q)
{
    QString s = q.toString();
    // Zeros are dropped only after a decimal point, otherwise "10" would shrink to "1". "2.500"
    // becomes "2,5", and "3.000" loses its point too and becomes "3".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString CentralizaTicket(const QString &texto, int largura, QChar c)
{
    // A text that fills the width or exceeds it comes back whole, not cut, which also keeps the
    // padding counts from going negative.
    if (texto.size() >= largura)
        return texto;
    const int livre = largura - int(texto.size());
    // An odd space goes to the right: "Pedido No. 0007" has 15 characters, so in 48 columns it
    // gets 16 before and 17 after.
    const int antes = livre / 2;
    return QString(antes, c) + texto + QString(livre - antes, c);
}

// The ticket of a single order line. Its table is fixed at 36 + 6 = 42 characters, so it needs no
// terminal data, and a longer description is cut at 36.
QStringList TicketItemCozinha(const TEmpresaTicket &e, const TPedidoTicket &p, const TLinhaTicket &l, const QDateTime &agora)
{
    QStringList r{QStringLiteral("<n>") + dado(e.Fantasia) + QStringLiteral("</n>"),
                  QStringLiteral("</linha_simples>"),
                  QStringLiteral("</ae>Mesa...: ") + QString::number(p.Mesa),
                  QStringLiteral("Data/Hora...:") + dataHora(agora),
                  QStringLiteral("</linha_simples>"),
                  esq(QStringLiteral("PRODUTO"), 36) + esq(QStringLiteral("QTD"), 6),
                  QStringLiteral("</linha_simples>"),
                  esq(l.Descricao, 36) + esq(FormataQtdTicket(l.Qtd), 6)};
    if (!l.Observacao.trimmed().isEmpty())
        r << dado(l.Observacao);
    r << QStringLiteral("</linha_dupla>") << QStringLiteral("</corte>");
    return r;
}

// The lines to print come in `linhas`, not from p.Linhas, so the same layout serves the whole
// order and the bar or kitchen part of it. From p only the order number and the table are used.
QStringList TicketCozinha(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p,
                          const std::vector<TLinhaTicket> &linhas, const QDateTime &agora)
{
    QStringList r = cabecalhoPedido(e, t.Colunas, p.Codigo);
    r << QStringLiteral("</ae>Mesa...: ") + QString::number(p.Mesa) << QStringLiteral("Data/Hora...:") + dataHora(agora)
      << QStringLiteral("</linha_simples>") << esq(QStringLiteral("PRODUTO"), 36) + esq(QStringLiteral("QTD"), 6)
      << QStringLiteral("</linha_simples>");
    // The note stands under its own item and before the rule that closes it, so the kitchen can
    // see which dish it belongs to.
    for (const auto &l : linhas) {
        r << esq(l.Descricao, 36) + esq(FormataQtdTicket(l.Qtd), 6);
        if (!l.Observacao.trimmed().isEmpty())
            r << dado(l.Observacao);
        r << QStringLiteral("</linha_simples>");
    }
    r << QStringLiteral("</corte>");
    return r;
}

// The bill the customer checks before paying; its text says that the sale is still open. The
// product columns add up to 5 + 26 + 6 + 8 + 10 = 55 characters and are wrapped in the <c> tag,
// independently of t.Colunas, which only serves to centre the title.
QStringList TicketConferencia(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p, const QDateTime &agora)
{
    QStringList r{QStringLiteral("</ce><n>") + dado(e.Fantasia) + QStringLiteral("</n>"),
                  dado(e.Endereco + QStringLiteral(",") + e.Numero),
                  dado(e.Bairro.trimmed() + QStringLiteral(" - ") + e.Cidade.trimmed() + QStringLiteral("-") + e.Uf.trimmed()),
                  QStringLiteral("Fone: ") + dado(e.Fone.trimmed()),
                  QStringLiteral("</linha_simples>"),
                  QStringLiteral("<n>") + CentralizaTicket(QStringLiteral(" CONFERÊNCIA MESA Nº. ") + QString::number(p.Mesa), t.Colunas)
                      + QStringLiteral("</n> "),
                  QStringLiteral("</linha_simples>"),
                  QStringLiteral("Emitido em:") + data(p.Emissao),
                  QStringLiteral("Hora......:") + hora(agora),
                  QStringLiteral("</linha_simples>"),
                  QStringLiteral("<c>") + esq(QStringLiteral("COD"), 5) + esq(QStringLiteral("PRODUTO"), 26) + esq(QStringLiteral("QTD"), 6)
                      + dir(QStringLiteral("VALOR"), 8) + dir(QStringLiteral("TOTAL"), 10) + QStringLiteral("</c>"),
                  QStringLiteral("</linha_simples>")};
    for (const auto &l : p.Linhas)
        r << QStringLiteral("<c>") + esq(QString::number(l.IdProduto), 5) + esq(l.Descricao, 26) + esq(FormataQtdTicket(l.Qtd), 6)
                 + dir(FormataValorTicket(l.Preco), 8) + dir(FormataValorTicket(l.ValorItem), 10) + QStringLiteral("</c>");
    r << QStringLiteral("</linha_simples>");
    // Only a terminal that is a till shows how the total was reached; the others print the total
    // alone.
    if (t.Caixa)
        r << QStringLiteral("</ae>SubtTotal..: ") + FormataValorTicket(p.Subtotal, 2, true)
          << QStringLiteral("Desconto...: ") + FormataValorTicket(p.Desconto, 2);
    r << QStringLiteral("Total......: ") + FormataValorTicket(p.Total, 2, true);
    if (!p.Observacoes.trimmed().isEmpty())
        r << QStringLiteral("</linha_simples>") << dado(p.Observacoes);
    r << QStringLiteral("</linha_simples>") << QStringLiteral("</ce>Impressão para conferência da Mesa.")
      << QStringLiteral("</linha_simples>") << QStringLiteral("</ce><n>A VENDA AINDA ESTA ABERTA</n></ce>")
      << QStringLiteral("</ce>**Dirija-se ao Caixa**</ce>") << QStringLiteral("</linha_dupla>") << QStringLiteral("</corte>");
    return r;
}

QStringList TicketDelivery(const TEmpresaTicket &e, const TTerminalTicket &t, const TPedidoTicket &p, const QDateTime &agora)
{
    QStringList r = cabecalhoPedido(e, t.Colunas, p.Codigo);
    r << QStringLiteral("Data:") + data(p.Emissao) << QStringLiteral("Hora......:") + hora(agora) << QStringLiteral("</linha_simples>")
      << QStringLiteral("Cliente..:") + dado(p.Cliente)
      << QStringLiteral("Endereco.: ") + dado(p.Endereco + QStringLiteral(",") + p.NumeroEndereco)
      << QStringLiteral("Comp.....:") + dado(p.Complemento) << QStringLiteral("Bairro...: ") + dado(p.Bairro)
      << QStringLiteral("Fone.....: ") + dado(p.Fone) << QStringLiteral("</linha_simples>")
      << QStringLiteral("<c>") + esq(QStringLiteral("COD"), 5) + esq(QStringLiteral("PRODUTO"), 26) + esq(QStringLiteral("QTD"), 6)
             + esq(QStringLiteral("VALOR"), 8) + dir(QStringLiteral("TOTAL"), 10) + QStringLiteral("</c>")
      << QStringLiteral("</linha_simples>");
    for (const auto &l : p.Linhas) {
        r << QStringLiteral("<c>") + esq(QString::number(l.IdProduto), 5) + esq(l.Descricao, 24) + dir(FormataQtdTicket(l.Qtd), 6)
                 + dir(FormataValorTicket(l.Preco), 8) + dir(FormataValorTicket(l.ValorItem), 10) + QStringLiteral("</c>");
        // Unlike the table bill, the delivery ticket carries the note of each item, since it also
        // has to tell what was asked for.
        if (!l.Observacao.trimmed().isEmpty())
            r << QStringLiteral("<c>") + dado(l.Observacao) + QStringLiteral("</c>");
        r << QStringLiteral("</linha_simples>");
    }
    if (!p.Observacoes.trimmed().isEmpty())
        r << QStringLiteral("Observações:") + dado(p.Observacoes);
    r << QStringLiteral("</linha_dupla>") << QStringLiteral("</corte>");
    return r;
}

// ---------------------------------------------------------------- printing

TTicketsVuk::TTicketsVuk(TDados &dados, impressao::TDMImpressao &impressora, const QString &pasta)
    : dados_(dados), impressora_(impressora), pasta_(pasta)
{
}

TEmpresaTicket TTicketsVuk::LerEmpresa()
{
    TEmpresaTicket e;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), dados_.idEmpresa}});
    if (q.next()) {
        e.Fantasia = q.field(0).asString();
        e.Endereco = q.field(1).asString();
        e.Numero = q.field(2).asString();
        e.Bairro = q.field(3).asString();
        e.Cidade = q.field(4).asString();
        e.Uf = q.field(5).asString();
        e.Fone = q.field(6).asString();
    }
    // The query is closed before the commit that ends the read. The commit runs on the shared
    // connection, so none of these three readers belongs in the middle of work there that may
    // still have to be rolled back.
    q.close();
    dados_.Conexao.commit();
    return e;
}

// A terminal without a row is no error: it keeps the default columns and two empty ports. Caixa
// comes from the session data, not from the row.
TTerminalTicket TTicketsVuk::LerTerminal()
{
    TTerminalTicket t;
    t.Caixa = dados_.TerminalCaixa;
    db::Query q(dados_.Conexao);
    // Both sides are put in upper case, so the computer's name matches however it was typed in the
    // table.
    q.exec(QStringLiteral("SELECT FIRST 1 COLUNAS, CAMINHO_COZINHA, CAMINHO_BAR FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
           {{QStringLiteral("N"), dados_.nometerminal.toUpper()}});
    if (q.next()) {
        // Zero or a negative number keeps the default of TTerminalTicket, because a width of 0
        // would leave nothing to centre in.
        const int col = int(q.field(0).asInt());
        if (col > 0)
            t.Colunas = col;
        t.CaminhoCozinha = q.field(1).asString().trimmed();
        t.CaminhoBar = q.field(2).asString().trimmed();
    }
    q.close();
    dados_.Conexao.commit();
    return t;
}

// Loads the sale, its customer and its lines. An unknown sale returns with Codigo 0 and no lines,
// which the commands recognise by the empty list.
TPedidoTicket TTicketsVuk::LerPedido(int venda)
{
    TPedidoTicket p;
    db::Query q(dados_.Conexao);
    // The LEFT JOIN keeps a sale that has no customer, as a table order may not have one; an inner
    // join would make it look as if it did not exist.
    q.exec(QStringLiteral("SELECT V.CODIGO, V.FK_MESA, V.DATA_EMISSAO, V.SUBTOTAL, V.DESCONTO, V.TOTAL, V.OBSERVACOES, "
                          "P.RAZAO, P.ENDERECO, P.NUMERO, P.COMPLEMENTO, P.BAIRRO, P.CELULAR1, P.FONE1 "
                          "FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), venda}});
    if (q.next()) {
        p.Codigo = int(q.field(0).asInt());
        p.Mesa = int(q.field(1).asInt());
        p.Emissao = q.field(2).asDate();
        p.Subtotal = q.field(3).asDecimal();
        p.Desconto = q.field(4).asDecimal();
        p.Total = q.field(5).asDecimal();
        p.Observacoes = q.field(6).asString();
        p.Cliente = q.field(7).asString();
        p.Endereco = q.field(8).asString();
        p.NumeroEndereco = q.field(9).asString();
        p.Complemento = q.field(10).asString();
        p.Bairro = q.field(11).asString();
        // The mobile number has priority, and FONE1 is used only when CELULAR1 is blank.
        p.Fone = q.field(12).asString().trimmed().isEmpty() ? q.field(13).asString() : q.field(12).asString();
    }
    q.close();
    if (p.Codigo != 0) {
        // A line whose product is no longer found still comes back, thanks to the LEFT JOIN.
        // CODIGO breaks ties between lines with the same ITEM, so the order on paper is stable.
        q.exec(QStringLiteral("SELECT D.CODIGO, D.ID_PRODUTO, PR.DESCRICAO, D.QTD, D.PRECO, D.VALOR_ITEM, D.OBSERVACAO, PR.IMPBAR, PR.IMPCOZ "
                              "FROM VENDAS_DETALHE D LEFT JOIN PRODUTO PR ON PR.CODIGO = D.ID_PRODUTO "
                              "WHERE D.FKVENDA = :V ORDER BY D.ITEM, D.CODIGO"),
               {{QStringLiteral("V"), venda}});
        while (q.next()) {
            TLinhaTicket l;
            // The key of the VENDAS_DETALHE row, not its ITEM number; ImprimirItemCozinha looks
            // for this value.
            l.Codigo = int(q.field(0).asInt());
            l.IdProduto = int(q.field(1).asInt());
            l.Descricao = q.field(2).asString();
            l.Qtd = q.field(3).asDecimal();
            l.Preco = q.field(4).asDecimal();
            l.ValorItem = q.field(5).asDecimal();
            l.Observacao = q.field(6).asString();
            l.ImpBar = q.field(7).asString().trimmed();
            l.ImpCoz = q.field(8).asString().trimmed();
            p.Linhas.push_back(l);
        }
        q.close();
    }
    dados_.Conexao.commit();
    return p;
}

// Returns true only when the printer was active, took the text and, for a named port, was also
// released. Printer errors are logged here and turned into false, so the caller decides how to
// tell the operator.
bool TTicketsVuk::imprime(const QString &porta, const QString &arquivo, const QStringList &linhas)
{
    try {
        impressora_.ConfiguraImpressora(porta);
    } catch (const impressao::EImpressora &e) {
        // No return here: the ticket is still written to its file below, and the Ativo test then
        // decides about the printing.
        TLog::Erro(VUK, QStringLiteral("impressora do pedido nao ativou"), porta + QStringLiteral(" | ") + e.mensagem());
    }
    QFile f(QDir(pasta_).filePath(arquivo));
    // Each ticket replaces the previous one of the same name, so after a split order
    // Restaurante.txt holds the last part sent. A failure to write is logged but does not prevent
    // the printing.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(linhas.join(QStringLiteral("\r\n")).toUtf8());
        f.write("\r\n");
        f.close();
    } else {
        TLog::Erro(VUK, QStringLiteral("arquivo do pedido nao gravou"), f.fileName() + QStringLiteral(" | ") + f.errorString());
    }
    if (!impressora_.Ativo())
        return false;
    bool ok = true;
    try {
        impressora_.ImprimeLogo();
        impressora_.ImprimeTexto(linhas.join(QLatin1Char('\n')));
    } catch (const impressao::EImpressora &e) {
        TLog::Erro(VUK, QStringLiteral("pedido nao imprimiu"), arquivo + QStringLiteral(" | ") + e.mensagem());
        ok = false;
    }
    // A kitchen or bar printer is shared by every terminal: its connection is not held open.
    if (!porta.isEmpty()) {
        try {
            impressora_.PosPrinter().Desativar();
        } catch (const impressao::EImpressora &e) {
            TLog::Erro(VUK, QStringLiteral("pedido nao imprimiu"), arquivo + QStringLiteral(" | ") + e.mensagem());
            ok = false;
        }
    }
    return ok;
}

bool TTicketsVuk::ImprimirItemCozinha(int venda, int item)
{
    const TPedidoTicket p = LerPedido(venda);
    for (const auto &l : p.Linhas) {
        // An item that is not in the sale ends in false without a dialog; the dialog is only for a
        // ticket that did not print.
        if (l.Codigo != item)
            continue;
        if (imprime(QString(), QStringLiteral("Restaurante.txt"), TicketItemCozinha(LerEmpresa(), p, l, Agora())))
            return true;
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao imprimir!"));
        return false;
    }
    return false;
}

bool TTicketsVuk::ImprimirConferenciaMesa(const TPedidoTicket &p)
{
    if (imprime(QString(), QStringLiteral("caixa.txt"), TicketConferencia(LerEmpresa(), LerTerminal(), p, Agora())))
        return true;
    TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao imprimir!"));
    return false;
}

bool TTicketsVuk::ImprimirPedidoDelivery(int venda)
{
    const TPedidoTicket p = LerPedido(venda);
    if (imprime(QString(), QStringLiteral("delivery.txt"), TicketDelivery(LerEmpresa(), LerTerminal(), p, Agora())))
        return true;
    TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao imprimir!"));
    return false;
}

void TTicketsVuk::imprimeNaPorta(const QString &porta, const TPedidoTicket &p, const std::vector<TLinhaTicket> &linhas)
{
    // Throws where the other tickets show a dialog. The exception passes through
    // ImprimirPedidoMesa and ComandoImprimirPedido, so whoever calls them must catch it.
    if (!imprime(porta, QStringLiteral("Restaurante.txt"), TicketCozinha(LerEmpresa(), LerTerminal(), p, linhas, Agora())))
        throw TErroVuk(QStringLiteral("Erro ao imprimir!"));
}

void TTicketsVuk::ImprimirPedidoCozinha(const TPedidoTicket &p)
{
    imprimeNaPorta(LerTerminal().CaminhoCozinha, p, p.Linhas);
}

void TTicketsVuk::ImprimirPedidoBar(const TPedidoTicket &p)
{
    std::vector<TLinhaTicket> bar;
    for (const auto &l : p.Linhas)
        if (l.ImpBar.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
            bar.push_back(l);
    if (!bar.empty())
        imprimeNaPorta(LerTerminal().CaminhoBar, p, bar);
}

void TTicketsVuk::ImprimirPedidoSoCozinha(const TPedidoTicket &p)
{
    std::vector<TLinhaTicket> coz;
    // The reverse default of the bar: everything but an explicit "N" goes to the kitchen, blank
    // included. A drink with IMPBAR "S" and IMPCOZ "N" prints at the bar only, and one with "S"
    // and a blank IMPCOZ prints at both.
    for (const auto &l : p.Linhas)
        if (l.ImpCoz.compare(QLatin1String("N"), Qt::CaseInsensitive) != 0)
            coz.push_back(l);
    // Without this test an order of drinks alone would send the kitchen a ticket with a heading
    // and no items.
    if (!coz.empty())
        imprimeNaPorta(LerTerminal().CaminhoCozinha, p, coz);
}

void TTicketsVuk::ImprimirPedidoMesa(int venda)
{
    const TPedidoTicket p = LerPedido(venda);
    TLog::Passo(VUK, QStringLiteral("imprimir pedido da mesa"), QStringLiteral("venda=%1 mesa=%2").arg(p.Codigo).arg(p.Mesa));
    // The result is not needed: a failure has already been shown in a dialog, and the bar and
    // kitchen still have to get their orders.
    ImprimirConferenciaMesa(p);
    const TTerminalTicket t = LerTerminal();
    // Two different ports mean two tickets, filtered by the product flags. When the ports are
    // equal, or both empty, one ticket with all lines goes out and the flags are not consulted;
    // splitting would print twice on the same printer a line meant for both.
    if (t.CaminhoBar != t.CaminhoCozinha) {
        ImprimirPedidoBar(p);
        ImprimirPedidoSoCozinha(p);
    } else {
        ImprimirPedidoCozinha(p);
    }
}

bool TTicketsVuk::ComandoImprimirItem(int venda, int item)
{
    // Tested before the question, so the operator is not asked about a sale that does not exist or
    // has no lines.
    if (venda == 0 || LerPedido(venda).Linhas.empty())
        return false;
    if (!TDialogo::Confirmar(QStringLiteral(" Confirmação "), QStringLiteral("Deseja Imprimir Item")))
        return false;
    return ImprimirItemCozinha(venda, item);
}

bool TTicketsVuk::ComandoImprimirPedido(int venda, const QString &modo)
{
    if (venda == 0 || LerPedido(venda).Linhas.empty())
        return false;
    if (!TDialogo::Confirmar(QStringLiteral(" Confirmação "), QStringLiteral("Deseja Imprimir Pedido?")))
        return false;
    // The mode is trimmed and put in upper case here, so " delivery " is accepted too. A mode that
    // is neither of the two prints nothing and returns false.
    const QString m = modo.trimmed().toUpper();
    if (m == QLatin1String("RESTAURANTE")) {
        // The true that follows means the command ran to its end: a kitchen or bar failure leaves
        // by exception, while a failed table bill has only shown its dialog.
        ImprimirPedidoMesa(venda);
        return true;
    }
    if (m == QLatin1String("DELIVERY"))
        return ImprimirPedidoDelivery(venda);
    return false;
}

} // namespace vuk
