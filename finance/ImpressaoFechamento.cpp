/*
 * LerDadosVenda gathers one sale into a TDadosVenda, and the text builders work from the values
 * handed to them without touching the database; the date and time are passed in too, so equal
 * input gives equal text. ImprimirDAV, ImprimirTickets and EnviarPorWhatsApp each read the sale
 * afresh, build their text and pass it to the print callback or to TWhatsApp. Amounts go through
 * FormatarNumero, which fixes the comma and thousands point. Text meant for the receipt printer
 * has to be cut and padded first and escaped last, or its columns shift.
 */
#include "finance/ImpressaoFechamento.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/printing/DecodificadorTags.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace fechamento {

namespace {
using R = Decimal::Rounding;

// Pads but does not cut: a longer text keeps its full length and pushes the columns after it to
// the right. Callers that need a fixed width call left() first.
QString esquerda(const QString &t, int w) { return t.leftJustified(w, QLatin1Char(' ')); }
// Text from data joins the tagged text escaped (after it was measured), so a "<" in a name is
// printed, not obeyed.
QString dado(const QString &t) { return impressao::escapaTexto(t); }
// Like esquerda, it lets a value wider than the column through whole, so no digit of an amount is
// lost.
QString direita(const QString &t, int w) { return t.rightJustified(w, QLatin1Char(' ')); }
// Left text, blanks up to 40 columns (at least one), right text.
QString duasColunas(const QString &e, const QString &d)
{
    // "SUBTOTAL" and "1.234,50" take 8 characters each, so 24 blanks go between them. When both
    // texts together pass 39 characters one blank remains, and the line grows beyond 40 instead of
    // losing text.
    const int brancos = std::max(1, 40 - int(e.size()) - int(d.size()));
    return e + QString(brancos, QLatin1Char(' ')) + d;
}
QString v2(const Decimal &v) { return FormatarNumero(v, 2, 2, true); }   // "#,##0.00"
QString s2(const Decimal &v) { return FormatarNumero(v, 2, 2, false); }  // "0.00"
// A quantity as plain text: "3", "1,5".
QString qtdTexto(const Decimal &v) { return FormatarNumero(v, 0, 3, false); }
} // namespace

// Rounds to casasMax, splits the digits at the point, drops trailing zeros down to casasMin, fills
// the whole part and groups it, in that order. With 1234.5, casasMin 2, casasMax 2 and milhar the
// parts are "1234" and "50", giving "1.234,50"; with casasMin 0 and no milhar the result is
// "1234,5".
QString FormatarNumero(const Decimal &v, int casasMin, int casasMax, bool milhar, int inteirosMin)
{
    // Halves go away from zero, so 2.345 at two places becomes 2,35 and -2.345 becomes -2,35. The
    // sign is added at the end from this rounded value, which is why the digits are taken from its
    // absolute value.
    const Decimal r = v.rounded(casasMax, R::HalfAwayFromZero);
    QString t = r.abs().toString(casasMax);
    QString inteiros = t, frac;
    const qsizetype p = t.indexOf(QLatin1Char('.'));
    if (p >= 0) {
        inteiros = t.left(p);
        frac = t.mid(p + 1);
    }
    // Only zeros beyond casasMin go, and the loop stops at the first other digit: with casasMin 0,
    // "500" becomes "5" and "050" becomes "05". If nothing is left, the comma is left out as well.
    while (frac.size() > casasMin && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // Zero filling comes before the grouping so that the added zeros are counted in the groups of
    // three.
    while (inteiros.size() < inteirosMin)
        inteiros.prepend(QLatin1Char('0'));
    // The points go in from right to left, so an insertion does not move the positions still to
    // come: "1234567" gets one at 4, then one at 1, giving "1.234.567". Three digits or fewer get
    // none.
    if (milhar)
        for (qsizetype i = inteiros.size() - 3; i > 0; i -= 3)
            inteiros.insert(i, QLatin1Char('.'));
    QString s = inteiros;
    if (!frac.isEmpty())
        s += QLatin1Char(',') + frac;
    return (r.isNegative() ? QStringLiteral("-") : QString()) + s;
}

QString Numero4(qint64 n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

// The result always has exactly largura characters: longer text is cut on the right, and an odd
// gap puts the extra filler on the right. "ABC" in 8 columns of "*" gives "**ABC***".
QString PadCenter(const QString &texto, int largura, QChar c)
{
    if (texto.size() >= largura)
        return texto.left(largura);
    const int antes = (largura - int(texto.size())) / 2;
    return (QString(antes, c) + texto).leftJustified(largura, c);
}

// The last argument makes leftJustified cut as well as pad, unlike esquerda, so the width is
// exact.
QString PadRight(const QString &texto, int largura, QChar c) { return texto.leftJustified(largura, c, true); }

// Zero and negative change both read as no change.
QString TituloTroco(const Decimal &troco) { return troco > Decimal() ? QStringLiteral("TROCO A DEVOLVER") : QStringLiteral("SEM TROCO"); }

// Breaks the change down greedily, taking as many as possible of each value before going to the
// next smaller one. For 37,40 it lists 1 x 20, 1 x 10, 1 x 5, 1 x 2 and 1 x 0,25; the 0,15 left
// would need two more kinds, so the sixth line is "+ R$ 0,15 em valores menores". Zero or negative
// change gives an empty list.
QStringList LinhasGaveta(const Decimal &troco)
{
    // Values in cents, and they must stay in descending order: both the main loop and the
    // look-ahead rely on it. The final 1 lets any positive remainder come out to zero.
    static const int valores[] = {20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 25, 10, 5, 1};
    // Whole cents from here on, so division and remainder are exact: 37.40 becomes 3740.
    qint64 c = (troco * Decimal::fromInt(100)).rounded(0).mantissa();
    QStringList linhas;
    for (int d : valores) {
        if (linhas.size() == 5) {
            // Six lines at most: what more kinds would take is one last line of its own, so the
            // lines always add up to the change.
            qint64 kinds = 0, resto = c;
            // A trial run over the remaining values on a copy of the rest, counting how many
            // further kinds would each take a line.
            for (int e : valores)
                if (e <= d && resto >= e) {
                    ++kinds;
                    resto %= e;
                }
            // A single remaining kind still fits as an ordinary sixth line: with 4,00 left the
            // count is 1, and the loop goes on to write "2 x  R$ 2".
            if (kinds > 1) {
                linhas << QStringLiteral("+ R$ %1 em valores menores").arg(FormatarNumero(Decimal(c, 2), 2, 2, true));
                break;
            }
        }
        if (linhas.size() >= 6)
            break;
        if (c >= d) {
            const Decimal unidade = Decimal(d, 2);
            // Below 200 cents the value is written with two decimals ("0,50", "1,00"), from there
            // on as a whole number ("2", "50").
            const QString texto = d < 200 ? FormatarNumero(unidade, 2, 2, true) : FormatarNumero(unidade, 0, 0, true);
            linhas << QStringLiteral("%1 x  R$ %2").arg(c / d).arg(texto);
            c %= d;
        }
    }
    return linhas;
}

// Plain text without printer tags, so names go in unescaped. Discount, surcharge and change get a
// line only when above zero, and so does each payment.
QString CupomSimulacao(const TDadosVenda &v, const QDateTime &agora)
{
    const QString traco(40, QLatin1Char('-'));
    QStringList l;
    l << v.Empresa.Razao.trimmed().left(40);
    l << QStringLiteral("CNPJ ") + v.Empresa.Cnpj.trimmed();
    l << traco;
    l << QStringLiteral("CUPOM NAO FISCAL - SIMULACAO");
    l << duasColunas(QStringLiteral("Venda %1").arg(v.Codigo), agora.toString(QStringLiteral("dd/MM/yyyy hh:mm")));
    // The label takes 9 characters, so a name cut at 31 fills the 40 columns exactly.
    l << QStringLiteral("Cliente: ") + v.Cliente.trimmed().left(31);
    l << traco;
    l << QStringLiteral("ITEM DESCRICAO            QTD    VALOR");
    l << traco;
    int n = 0;
    for (const TItemCupom &i : v.Itens)
        l << QStringLiteral("%1 %2 %3 %4")
                 .arg(++n, 3)
                 .arg(esquerda(i.Descricao.trimmed().left(20), 20))
                 .arg(direita(FormatarNumero(i.Qtd, 0, 2, true), 5))
                 .arg(direita(v2(i.Total), 8));
    l << traco;
    l << duasColunas(QStringLiteral("SUBTOTAL"), v2(v.Subtotal));
    if (v.Desconto > Decimal())
        l << duasColunas(QStringLiteral("DESCONTO"), QStringLiteral("-") + v2(v.Desconto));
    if (v.Acrescimo > Decimal())
        l << duasColunas(QStringLiteral("ACRESCIMO"), v2(v.Acrescimo));
    l << duasColunas(QStringLiteral("TOTAL"), v2(v.Total));
    l << QString();
    for (const TPagamentoCupom &p : v.Pagamentos)
        if (p.Valor > Decimal())
            l << duasColunas(p.Forma.trimmed().left(24), v2(p.Valor));
    if (v.Troco > Decimal())
        l << duasColunas(QStringLiteral("TROCO"), v2(v.Troco));
    l << traco;
    l << QStringLiteral("    Obrigado pela preferencia!");
    return l.join(QLatin1Char('\n'));
}

// Only an open terminal whose setting is something other than "S", blank included, announces
// direct printing; all other cases announce the question.
QString DestinoDoCupom(bool terminalAberto, const QString &imprime)
{
    if (terminalAberto && imprime.trimmed() != u"S")
        return QStringLiteral("Ao fechar a venda, o cupom sai na impressora deste caixa.");
    return QStringLiteral("Ao fechar a venda, o caixa pergunta: imprimir, mandar por WhatsApp ou nenhum dos dois.");
}

QString VariavelFPG(const Decimal &total) { return QStringLiteral(" TOTAL:") + s2(total); }

// Appends to the text already in atual, so calling it again with its own result repeats the
// payments. Payments of 10 and 5.5 add " DINHEIRO:10,00 CARTAO:5,50"; the installment text follows
// only when the sale has installments.
QString VariavelFFPG(const QString &atual, const TDadosVenda &v, const QString &textoParcelas)
{
    QString r = atual;
    for (const TPagamentoCupom &p : v.Pagamentos)
        if (p.Valor > Decimal())
            r += QLatin1Char(' ') + p.Forma + QLatin1Char(':') + s2(p.Valor);
    if (!v.Parcelas.empty())
        r += QStringLiteral(" Parc:") + textoParcelas;
    return r;
}

QString MensagemAgradecimento(const TDadosVenda &v)
{
    QString t = QStringLiteral("Sua compra foi registrada com o número ") + Numero4(v.Codigo) + QStringLiteral(".\r\n\r\nTotal: R$ ")
        + v2(v.Total);
    if (v.Desconto > Decimal())
        t += QStringLiteral("\r\nDesconto: R$ ") + v2(v.Desconto);
    return t + QStringLiteral("\r\n\r\nObrigado pela preferência!");
}

// An empty anexo means there is no file to send, and the closing sentence then says so instead of
// announcing an attachment.
QString MensagemWhatsApp(const TDadosVenda &v, const QString &anexo, const QString &palavra)
{
    return MensagemAgradecimento(v)
        + (anexo.isEmpty() ? QStringLiteral("\r\n\r\n(nao foi possivel anexar o ") + palavra + QLatin1Char(')')
                           : QStringLiteral("\r\n\r\nSegue o ") + palavra + QStringLiteral(" em anexo."));
}

// The bars enclose every entry, as in "|DINHEIRO:10,00|PIX:5,50|"; with no payment above zero a
// single "|" remains.
QString ResumoFormasPagamento(const TDadosVenda &v)
{
    QString r = QStringLiteral("|");
    for (const TPagamentoCupom &p : v.Pagamentos)
        if (p.Valor > Decimal())
            r += p.Forma + QLatin1Char(':') + s2(p.Valor) + QLatin1Char('|');
    return r;
}

// Builds the ticket as one list entry per line, with tags mixed into the text. caixa adds the
// subtotal, discount, amount paid, change and payment methods; entrega adds the customer's
// document and address. Both may be on at once, and installments and notes depend only on the
// sale's data. colunas affects only the starred headings: the item rows have fixed widths.
QStringList LinhasDAV(const TDadosVenda &v, int colunas, bool caixa, bool entrega, const QTime &agora)
{
    const TEmpresaCupom &e = v.Empresa;
    const TPessoaCupom &p = v.Pessoa;
    QStringList l;
    l << QStringLiteral("</ce><n>") + dado(e.Fantasia) + QStringLiteral("</n>");
    l << dado(e.Endereco + QLatin1Char(',') + e.Numero);
    l << dado(e.Bairro.trimmed() + QStringLiteral(" - ") + e.Cidade.trimmed() + QLatin1Char('-') + e.UF.trimmed());
    l << QStringLiteral("Fone: ") + dado(e.Fone.trimmed());
    l << QStringLiteral("</linha_simples>");
    // PadCenter works on the bare text and the tags go around it afterwards, so they do not count
    // towards the width.
    l << QStringLiteral("<n>") + PadCenter(QStringLiteral("DAV No. ") + Numero4(v.Codigo), colunas, QLatin1Char('*')) + QStringLiteral("</n>");
    l << QStringLiteral("</linha_dupla>");
    l << QStringLiteral("</ae>Cliente...: ") + Numero4(p.Codigo) + QStringLiteral("=>") + dado(p.Razao);
    if (entrega) {
        l << QStringLiteral("CNPJ/CPF..:") + dado(p.Cnpj);
        l << QStringLiteral("Endereco..: ") + dado(p.Endereco + QLatin1Char(',') + p.Numero);
        l << QStringLiteral("Comp......:") + dado(p.Complemento);
        l << QStringLiteral("Bairro....: ") + dado(p.Bairro);
        l << QStringLiteral("Cidade....: ") + dado(p.Municipio + QLatin1Char('-') + p.UF);
        l << QStringLiteral("CEP.......: ") + dado(p.Cep);
    }
    l << QStringLiteral("Telefone..: ") + dado(p.Fone1 + QLatin1Char(' ') + p.Celular1);
    l << QStringLiteral("Emitido em:") + v.Emissao.toString(QStringLiteral("dd/MM/yyyy"));
    l << QStringLiteral("Hora......:") + agora.toString(QStringLiteral("hh:mm:ss"));
    l << QStringLiteral("Vendedor..:") + dado(v.Vendedor);
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<c><n>|COD|  |DESCRICAO| QTD|   |UND| |VL.UN|  |DESC|     |TOTAL|</c></n>");
    l << QStringLiteral("</linha_simples>");
    // Summed while the items are written, because the subtotal line takes these discounts off and
    // the discount line shows them when the sale has no discount of its own.
    Decimal descItens;
    for (const TItemCupom &i : v.Itens) {
        descItens += i.Desconto;
        // The name is cut and padded to 45 before dado escapes it. Escaping first could lengthen
        // the text, and the cut might then split an escape sequence.
        l << QStringLiteral("<c>") + esquerda(QString::number(i.IdProduto), 6) + QLatin1Char(' ') + dado(esquerda(i.Descricao.left(45), 45))
                + QStringLiteral("</c>");
        // Second row of the item: 21 blanks, then quantity 6, unit 6, price 8, discount 6 and
        // total 12 columns, 59 in all while each value fits.
        l << QStringLiteral("<c>") + QString(21, QLatin1Char(' ')) + esquerda(qtdTexto(i.Qtd), 6) + dado(esquerda(i.Unidade, 6))
                + esquerda(s2(i.Preco), 8) + direita(s2(i.Desconto), 6) + direita(s2(i.Total), 12) + QStringLiteral("</c>");
        if (!i.Observacao.trimmed().isEmpty())
            l << QStringLiteral("<c>       obs: ") + dado(i.Observacao.trimmed().left(44)) + QStringLiteral("</c>");
    }
    l << QStringLiteral("</linha_simples>");
    if (caixa) {
        l << QStringLiteral("<ae><n>SubtTotal..: ") + FormatarNumero(v.Subtotal - descItens, 2, 2, true, 2);
        if (v.Desconto > Decimal())
            l << QStringLiteral("Desconto...: ") + FormatarNumero(v.Desconto, 2, 2, false, 2);
        else if (descItens > Decimal() && v.Desconto.isZero())
            l << QStringLiteral("Desconto...: ") + FormatarNumero(descItens, 2, 2, false, 2);
    }
    l << QStringLiteral("Total......: ") + s2(v.Total);
    if (caixa) {
        l << QStringLiteral("Valor Pago.: ") + s2(v.Dinheiro);
        l << QStringLiteral("Troco......: ") + s2(v.Troco);
    }
    l << QStringLiteral("<mp_espaco>");
    if (caixa) {
        l << QStringLiteral("<n>") + PadCenter(QStringLiteral("Forma de pagamento"), colunas, QLatin1Char('*')) + QStringLiteral("</n>");
        // The name is cut or filled with dots to 20 characters and then escaped: "PIX" gets 17
        // dots before the ": ".
        for (const TPagamentoCupom &pg : v.Pagamentos)
            if (pg.Valor > Decimal())
                l << dado(PadRight(pg.Forma, 20, QLatin1Char('.'))) + QStringLiteral(": ") + s2(pg.Valor);
    }
    if (!v.Parcelas.empty()) {
        l << QStringLiteral("<n>") + PadCenter(QStringLiteral("Parcelas"), colunas, QLatin1Char('*')) + QStringLiteral("</n>");
        // Two installments share a line. With an odd count the last one stands alone, hence the
        // check before i + 1 is read: three installments give two lines.
        for (size_t i = 0; i < v.Parcelas.size(); i += 2) {
            QString linha = v.Parcelas[i].Vencimento.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + s2(v.Parcelas[i].Valor);
            if (i + 1 < v.Parcelas.size())
                linha += QLatin1Char(' ') + v.Parcelas[i + 1].Vencimento.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
                    + s2(v.Parcelas[i + 1].Valor);
            l << linha;
        }
    }
    if (!v.Observacoes.trimmed().isEmpty())
        l << QStringLiteral("</linha_simples>") << dado(v.Observacoes);
    l << QStringLiteral("</linha_simples>") << QStringLiteral("</linha_simples>");
    l << QStringLiteral("<ce><n>DOCUMENTO NAO FISCAL</n></ce>");
    l << QStringLiteral("<ce>!!DAV DEVE SER FINALIZADO!!</ce>");
    l << QStringLiteral("<ce>**Obrigado Pela Preferência**</ce>");
    l << QStringLiteral("</linha_dupla>");
    l << QStringLiteral("</corte>");
    return l;
}

// codigoItem is the code of the sale's item row, not of the product, so all the tickets
// ImprimirTickets makes for one item carry the same number.
QStringList LinhasTicket(const QString &fantasia, int codigoItem, const QDate &emissao, const QString &vendedor,
                         const QString &descricao, int colunas, const QTime &agora)
{
    return {QStringLiteral("<n>") + dado(fantasia) + QStringLiteral("</n>"),
            QStringLiteral("</linha_simples>"),
            QStringLiteral("<n>") + PadCenter(QStringLiteral("TICKET No. ") + Numero4(codigoItem), colunas, QLatin1Char('*')) + QStringLiteral("</n>"),
            QStringLiteral("DATA:") + emissao.toString(QStringLiteral("dd/MM/yyyy")).left(33),
            QStringLiteral("Hora:") + agora.toString(QStringLiteral("hh:mm:ss")),
            QStringLiteral("Vendedor:") + dado(vendedor),
            QStringLiteral("</linha_simples>"),
            QStringLiteral("<n>") + dado(descricao) + QStringLiteral("</n>"),
            QStringLiteral("</linha_simples>"),
            QStringLiteral("</corte>")};
}

// Runs its queries one after another on a single Query, closing it before each reuse. A sale that
// is not found does not raise an error here: the record comes back with its code, the current
// company and no customer data.
TDadosVenda LerDadosVenda(TDados &dados, int venda)
{
    auto &c = dados.Conexao;
    TDadosVenda v;
    v.Codigo = venda;
    const QVariantHash pv{{QStringLiteral("V"), venda}};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT V.ID_CLIENTE, COALESCE(P.RAZAO, V.NOME), VD.NOME, V.DATA_EMISSAO, COALESCE(V.SUBTOTAL, 0), "
                          "COALESCE(V.DESCONTO, 0), COALESCE(V.ACRESCIMO, 0), COALESCE(V.TOTAL, 0), COALESCE(V.DINHEIRO, 0), "
                          "COALESCE(V.TROCO, 0), V.OBSERVACOES, V.FKEMPRESA FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "LEFT JOIN VENDEDORES VD ON VD.CODIGO = V.FK_VENDEDOR WHERE V.CODIGO = :V"),
           pv);
    // The current company is the fallback; the sale's own FKEMPRESA replaces it below when it is
    // above zero, so the heading shows the company that made the sale.
    int cliente = 0, empresa = dados.idEmpresa;
    if (q.next()) {
        cliente = int(q.field(0).asInt());
        v.Cliente = q.field(1).asString().trimmed();
        v.Vendedor = q.field(2).asString().trimmed();
        v.Emissao = q.field(3).asDate();
        v.Subtotal = q.field(4).asDecimal();
        v.Desconto = q.field(5).asDecimal();
        v.Acrescimo = q.field(6).asDecimal();
        v.Total = q.field(7).asDecimal();
        v.Dinheiro = q.field(8).asDecimal();
        v.Troco = q.field(9).asDecimal();
        v.Observacoes = q.field(10).asString();
        if (q.field(11).asInt() > 0)
            empresa = int(q.field(11).asInt());
    }
    q.close();
    q.exec(QStringLiteral("SELECT RAZAO, CNPJ, FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    if (q.next())
        v.Empresa = {q.field(0).asString(), q.field(1).asString(), q.field(2).asString(), q.field(3).asString(), q.field(4).asString(),
                     q.field(5).asString(), q.field(6).asString(), q.field(7).asString(), q.field(8).asString()};
    q.close();
    q.exec(QStringLiteral("SELECT CODIGO, RAZAO, CNPJ, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, MUNICIPIO, UF, CEP, FONE1, CELULAR1 FROM PESSOA "
                          "WHERE CODIGO = :P"),
           {{QStringLiteral("P"), cliente}});
    // Achou stays false when the sale has no registered customer; v.Cliente may still hold the
    // name typed on the sale, which comes from V.NOME.
    if (q.next()) {
        TPessoaCupom &p = v.Pessoa;
        p.Achou = true;
        p.Codigo = int(q.field(0).asInt());
        p.Razao = q.field(1).asString();
        p.Cnpj = q.field(2).asString();
        p.Endereco = q.field(3).asString();
        p.Numero = q.field(4).asString();
        p.Complemento = q.field(5).asString();
        p.Bairro = q.field(6).asString();
        p.Municipio = q.field(7).asString();
        p.UF = q.field(8).asString();
        p.Cep = q.field(9).asString();
        p.Fone1 = q.field(10).asString();
        p.Celular1 = q.field(11).asString();
    }
    q.close();
    // The LEFT JOIN keeps an item whose product row is gone, so the printed items still match the
    // total; its description is then empty apart from any suffix.
    q.exec(QStringLiteral("SELECT D.ID_PRODUTO, P.DESCRICAO, D.QTD, D.PRECO, COALESCE(D.VDESCONTO, 0), D.TOTAL, D.UNIDADE, D.OBSERVACAO, "
                          "COALESCE(D.FK_GRADE, 0) FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
           pv);
    // Runs parallel to v.Itens, one pair of product and grade per row, pushed in the same loop. A
    // row skipped for one and not for the other would give items the wrong suffix.
    std::vector<std::pair<int, int>> grades;
    while (q.next()) {
        TItemCupom i;
        i.IdProduto = int(q.field(0).asInt());
        i.Descricao = q.field(1).asString().trimmed();
        i.Qtd = q.field(2).asDecimal();
        i.Preco = q.field(3).asDecimal();
        i.Desconto = q.field(4).asDecimal();
        i.Total = q.field(5).asDecimal();
        i.Unidade = q.field(6).asString().trimmed();
        i.Observacao = q.field(7).asString();
        grades.emplace_back(i.IdProduto, int(q.field(8).asInt()));
        v.Itens.push_back(i);
    }
    q.close();
    for (size_t i = 0; i < v.Itens.size(); ++i) {
        // the suffix comes with its own " - "
        v.Itens[i].Descricao += dados.SufixoGrade(grades[i].first, grades[i].second);
    }
    q.exec(QStringLiteral("SELECT F.DESCRICAO, COALESCE(P.VALOR, 0) FROM VENDAS_FPG P LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA "
                          "WHERE P.VENDAS_MASTER = :V ORDER BY P.CODIGO"),
           pv);
    while (q.next())
        v.Pagamentos.push_back({q.field(0).asString().trimmed(), q.field(1).asDecimal()});
    q.close();
    q.exec(QStringLiteral("SELECT DTVENCIMENTO, VALOR FROM CRECEBER WHERE FK_VENDA = :V"), pv);
    while (q.next())
        v.Parcelas.push_back({q.field(0).asDate(), q.field(1).asDecimal()});
    q.close();
    return v;
}

namespace {
// Replaces the previous contents. If the file cannot be opened nothing is written and no error is
// reported, and the callers go on to print.
void salvar(const QString &pasta, const QString &nome, const QString &texto)
{
    QFile f(QDir(pasta).filePath(nome));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(texto.toUtf8());
        f.close();
    }
}
} // namespace

// The text is built once, so all copies carry the same time. imprimir must hold a callable, since
// it runs at least once.
void ImprimirDAV(TDados &dados, int venda, const QString &pasta, bool entrega, const std::function<void(const QString &)> &imprimir)
{
    const TDadosVenda v = LerDadosVenda(dados, venda);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT COLUNAS, NVIAS FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal}});
    // These defaults hold when the terminal has no row. A COLUNAS that is not a positive number
    // also gives 48, and an NVIAS below 1 gives one copy.
    int colunas = 48, vias = 1;
    if (q.next()) {
        bool ok = false;
        const int c = q.field(0).asString().trimmed().toInt(&ok);
        colunas = ok && c > 0 ? c : 48;
        vias = std::max<int>(1, int(q.field(1).asInt()));
    }
    q.close();
    const QString texto = LinhasDAV(v, colunas, dados.TerminalCaixa, entrega, QTime::currentTime()).join(QLatin1Char('\n'));
    salvar(pasta, QStringLiteral("caixa.txt"), texto);
    for (int i = 0; i < vias; ++i)
        imprimir(texto);
}

int ImprimirTickets(TDados &dados, int venda, const QString &pasta, const std::function<void(const QString &)> &imprimir)
{
    const TDadosVenda v = LerDadosVenda(dados, venda);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT COLUNAS FROM VENDAS_TERMINAIS WHERE NOME = :N"),
           {{QStringLiteral("N"), dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal}});
    // next() has to run first, and && keeps the field from being read when the terminal has no
    // row.
    const int colunas = q.next() && q.field(0).asString().trimmed().toInt() > 0 ? q.field(0).asString().trimmed().toInt() : 48;
    q.close();
    q.exec(QStringLiteral("SELECT D.CODIGO, P.DESCRICAO, D.QTD FROM VENDAS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                          "WHERE D.FKVENDA = :V AND P.IMPRIME_TICKET = 'S' ORDER BY D.ITEM"),
           {{QStringLiteral("V"), venda}});
    int n = 0;
    while (q.next()) {
        // Rounding towards zero counts whole units only: 2.9 gives two tickets, 0.5 none, and a
        // negative quantity none.
        const int unidades = int(q.field(2).asDecimal().rounded(0, Decimal::Rounding::TowardZero).mantissa());
        // The item query is still open while imprimir runs. Each ticket overwrites the file, so
        // the last one remains there, and n counts the tickets handed over.
        for (int i = 0; i < unidades; ++i) {
            const QString texto = LinhasTicket(v.Empresa.Fantasia, int(q.field(0).asInt()), v.Emissao, v.Vendedor,
                                               q.field(1).asString().trimmed(), colunas, QTime::currentTime())
                                      .join(QLatin1Char('\n'));
            salvar(pasta, QStringLiteral("ticket.txt"), texto);
            imprimir(texto);
            ++n;
        }
    }
    return n;
}

void EnviarPorWhatsApp(TDados &dados, int venda, const QString &anexo, const QString &palavra)
{
    const TDadosVenda v = LerDadosVenda(dados, venda);
    QString nome, fone;
    // The mobile number is preferred and Fone1 steps in when it is blank. Without a registered
    // customer, name and number go on empty.
    if (v.Pessoa.Achou) {
        nome = v.Pessoa.Razao;
        fone = v.Pessoa.Celular1.trimmed().isEmpty() ? v.Pessoa.Fone1 : v.Pessoa.Celular1;
    }
    TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar ") + palavra + QStringLiteral(" por WhatsApp"), fone, MensagemWhatsApp(v, anexo, palavra),
                                anexo, QStringLiteral("VENDA"), nome, v.Empresa.Fantasia);
}

} // namespace fechamento
