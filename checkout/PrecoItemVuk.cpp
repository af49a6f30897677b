/*
 * Changes the price of a line already in a sale, recalculates the sale's header, does the discount
 * dialog's arithmetic and puts the counter's sale on hold. Both price routines follow one order
 * inside one transaction: write the line, refresh the header with AtualizarTotaisNa, run
 * AntesDeGravar, commit, then log. They differ in how they fail: AplicarPrecoItem throws to its
 * caller, while AlterarPrecoItem shows a dialog and answers false. They share the data module's
 * idSupervisorAutorizou, cleared before authorisation is asked and read again by the final log
 * entry.
 */
#include "checkout/PrecoItemVuk.h"

#include "checkout/Arredondamento.h"
#include "checkout/EmpresaVuk.h"
#include "checkout/VendaVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

const Decimal CEM = Decimal::fromInt(100);

// ",0.##": up to two decimals, none when whole.
QString formatarLimite(const Decimal &v)
{
    QString t = v.rounded(2).toBrazilian(2);
    // The ",00" test has to come first: 10 gives "10,00" and then "10", whereas dropping a single
    // zero would leave "10,0". 12.50 becomes "12,5" and 12.25 stays "12,25".
    if (t.endsWith(QLatin1String(",00")))
        t.chop(3);
    else if (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t;
}

} // namespace

void AtualizarTotaisNa(db::Connection &c, db::Transaction &tx, int venda)
{
    db::Query q(c, &tx);
    // The line totals already have their discounts taken off, so the header's TOTAL adds only its
    // own surcharge and does not subtract DESCONTO again. A single line of 20.00 with 2.00 off and
    // a header surcharge of 1.00 gives SUBTOTAL 20.00, DESCONTO 2.00 and TOTAL 19.00. COALESCE
    // turns the sums of a sale without lines into 0 instead of null.
    q.exec(QStringLiteral(
        "UPDATE VENDAS_MASTER M SET SUBTOTAL = (SELECT COALESCE(SUM(VALOR_ITEM), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO), "
        "DESCONTO = (SELECT COALESCE(SUM(VDESCONTO), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO), "
        "TOTAL = COALESCE(M.ACRESCIMO, 0) + (SELECT COALESCE(SUM(TOTAL), 0) FROM VENDAS_DETALHE WHERE FKVENDA = M.CODIGO) "
        "WHERE CODIGO = :C"),
           {{QStringLiteral("C"), venda}});
    // A second statement, because it must read the SUBTOTAL and DESCONTO the first one has just
    // stored. With 2.00 off 20.00 the percentage is 10.00, and a zero subtotal gives 0 instead of
    // a division by zero.
    q.exec(QStringLiteral("UPDATE VENDAS_MASTER SET PERCENTUAL = IIF(SUBTOTAL > 0, "
                          "CAST(DESCONTO * 100 / SUBTOTAL AS NUMERIC(18,2)), 0) WHERE CODIGO = :C"),
           {{QStringLiteral("C"), venda}});
}

Decimal TDescontoItem::Ler(const QString &texto)
{
    const auto v = Decimal::parse(texto.trimmed());
    return v ? *v : Decimal();
}

QString TDescontoItem::Formatar(const Decimal &v)
{
    return v.rounded(2).toBrazilian(2);
}

Decimal TDescontoItem::Desconto() const
{
    return Ler(Valor);
}

// Derives the value from the typed percentage, counting anything above 100 as 100. At a price of
// 50.00, "10" sets Valor to "5,00". The Percentual text itself stays as typed.
void TDescontoItem::DoPercentual()
{
    Decimal p = Ler(Percentual);
    if (p > CEM)
        p = CEM;
    const Decimal v = (PrecoAtual * p).divided(CEM, 2);
    Valor = Formatar(v);
    finais(p, v);
}

// The reverse of DoPercentual: a value of 5 on a price of 50.00 sets Percentual to "10,00". A
// value above the price is cut down to the price.
void TDescontoItem::DoValor()
{
    Decimal v = Ler(Valor);
    if (v > PrecoAtual)
        v = PrecoAtual;
    Decimal p;
    // A zero price would divide by zero, so the percentage stays 0 in that case.
    if (PrecoAtual > Decimal())
        p = (v * CEM).divided(PrecoAtual, 2);
    Percentual = Formatar(p);
    // The field being typed in is rewritten only when the cap changed its amount, so "5" is not
    // turned into "5,00" under the operator's cursor.
    if (Ler(Valor) != v)
        Valor = Formatar(v);
    finais(p, v);
}

// Refreshes the texts both fields share. The warning blocks nothing here: AplicarPrecoItem works
// out its own percentage and enforces the limit. With a limit of 10, 10.00 gives no warning and
// 10.01 does.
void TDescontoItem::finais(const Decimal &p, const Decimal &v)
{
    Decimal final = PrecoAtual - v;
    if (final.isNegative())
        final = Decimal();
    ValorFinal = QStringLiteral("R$ ") + Formatar(final);
    RotAtual = S("Preço atual  R$ ") + Formatar(PrecoAtual);
    if (LimitePercentual > Decimal() && p > LimitePercentual)
        Aviso = S("Acima do máximo da empresa (") + formatarLimite(LimitePercentual) + S("%)  ·  vai pedir supervisor");
    else
        Aviso.clear();
}

Decimal LerNovoPreco(const QString &texto)
{
    QString t = texto.trimmed();
    // The dot counts purely as a thousands separator: "1.234,50" reads as 1234.50, and "12.50"
    // reads as 1250.
    t.remove(QLatin1Char('.'));
    const auto v = Decimal::parse(t);
    return v ? *v : Decimal();
}

TPrecoItemVuk::TPrecoItemVuk(TDados &dados, TVendaVuk &venda) : dados_(dados), venda_(venda) {}

// Reads the line and its product, splits the wanted price into table price and discount, checks
// the limits and then writes. Both limit checks come before the UPDATE, so a refusal is thrown
// with nothing written.
TPrecoItemVuk::TResultado TPrecoItemVuk::AplicarPrecoItem(int item, const Decimal &novo)
{
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    // The inner join means that a line whose product no longer exists counts as not found. The
    // line's own surcharge is read because it is kept and added back into the total.
    q.exec(QStringLiteral("SELECT D.FKVENDA, D.ID_PRODUTO, D.QTD, COALESCE(D.ACRESCIMO, 0), COALESCE(P.PR_VENDA, 0), "
                          "COALESCE(P.PRECO_ATACADO, 0), COALESCE(P.QTD_ATACADO, 0), COALESCE(P.DESCONTO, 0) "
                          "FROM VENDAS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO WHERE D.CODIGO = :I"),
           {{QStringLiteral("I"), item}});
    if (!q.next())
        throw TErroVuk(S("Item da venda não encontrado."));
    const int vendaCod = int(q.field(0).asInt());
    const QString produto = q.field(1).asString();
    const Decimal qtd = q.field(2).asDecimal(), acrescimo = q.field(3).asDecimal();
    const Decimal prVenda = q.field(4).asDecimal(), atacado = q.field(5).asDecimal(), qtdAtacado = q.field(6).asDecimal();
    const Decimal descProduto = q.field(7).asDecimal();
    q.close();

    TResultado r;
    r.TabelaPreco = PrecoDeTabela(prVenda, atacado, qtdAtacado, qtd);
    const Decimal tabela = r.TabelaPreco;
    // The percentage is kept exact for the limits; the item stores it rounded.
    Decimal percentual;
    r.VDesconto = Decimal(0, 2);
    // With a table price of 10.00, a new price of 9.00 and a quantity of 3, the unit difference is
    // 1.00, the percentage 10 and VDesconto 3.00. At or above the table price both the percentage
    // and the discount stay 0.
    if (novo < tabela) {
        const Decimal porUnidade = tabela - novo;
        if (tabela > Decimal())
            percentual = (porUnidade * CEM).divided(tabela, 10);
        r.VDesconto = RoundABNT(qtd * porUnidade, 2);
    }
    r.PDesconto = RoundABNT(percentual, 2);
    if (r.VDesconto > Decimal() && descProduto > Decimal()) {
        // The product's largest discount becomes a lowest price: 15% on 10.00 gives 8.50, so 8.50
        // passes and 8.49 is refused. A supervisor is not asked here, so this limit cannot be
        // lifted. A product percentage of 0 means no limit.
        const Decimal minimo = RoundABNT(tabela - (descProduto * tabela).divided(CEM, 10), 2);
        if (minimo > novo) {
            TLog::Aviso(VUK, QStringLiteral("desconto recusado"),
                        QStringLiteral("produto %1 | pedido %2 | minimo do cadastro %3").arg(produto, novo.toString(4), minimo.toString(4)));
            throw TErroVuk(S("Desconto maior que o permitido para este PRODUTO!"));
        }
    }
    // Cleared first so that the log below does not credit this change to someone who authorised an
    // earlier one.
    dados_.idSupervisorAutorizou = 0;
    const Decimal maximo = TDescontoItem::Ler(ColunaEmpresa(dados_, QStringLiteral("DESCONTO_MAXIMO")));
    // A discount equal to the maximum passes. The comparison uses ten decimals: 899.99 on a table
    // price of 1000.00 is 10.001%, which exceeds a maximum of 10 although the line would store
    // 10.00. A blank or unreadable setting reads as 0 and sets no limit.
    if (maximo > Decimal() && maximo < percentual && !dados_.eSupervisor) {
        // The discount dialog warned that a supervisor would be asked: one may still authorise it.
        const bool ok = Autorizar && Autorizar(S("Desconto acima do máximo da empresa (") + formatarLimite(maximo) + QStringLiteral("%)."));
        if (!ok) {
            TLog::Aviso(VUK, QStringLiteral("desconto recusado"),
                        QStringLiteral("produto %1 | %2% pedidos | maximo da empresa %3%")
                            .arg(produto, percentual.toString(2), maximo.toString(2)));
            throw TErroVuk(S("Desconto excede o máximo da empresa."));
        }
    }
    // In the example of 9.00 against 10.00 for 3 units, the line keeps Preco 10.00 and ValorItem
    // 30.00, and Total is 27.00 plus the surcharge. If the discount rounds to 0.00, the new price
    // itself is charged, so the line still reflects it.
    r.Preco = r.VDesconto > Decimal() ? tabela : novo;
    r.ValorItem = RoundABNT(r.Preco * qtd, 2);
    r.Total = r.ValorItem - r.VDesconto + acrescimo;
    // A direct write of the item's price: no stock moves.
    db::Query u(dados_.Conexao, tx.get());
    u.exec(QStringLiteral("UPDATE VENDAS_DETALHE SET PRECO = :P, VDESCONTO = :VD, PDESCONTO = :PD, VALOR_ITEM = :VI, TOTAL = :T "
                          "WHERE CODIGO = :I"),
           {{QStringLiteral("P"), QVariant::fromValue(r.Preco)}, {QStringLiteral("VD"), QVariant::fromValue(r.VDesconto)}, {QStringLiteral("PD"), QVariant::fromValue(r.PDesconto)},
            {QStringLiteral("VI"), QVariant::fromValue(r.ValorItem)}, {QStringLiteral("T"), QVariant::fromValue(r.Total)}, {QStringLiteral("I"), item}});
    // Must follow the line's UPDATE in the same transaction, since the sums read the lines back
    // from the table.
    AtualizarTotaisNa(dados_.Conexao, *tx, vendaCod);
    if (AntesDeGravar)
        AntesDeGravar(*tx);
    tx->commit();
    TLog::Aviso(VUK, QStringLiteral("preco do item alterado"),
                QStringLiteral("produto %1 | tabela %2 | cobrado %3 | desconto %4% (%5) | supervisor %6")
                    .arg(produto, tabela.toString(4), novo.toString(4), r.PDesconto.toString(2), r.VDesconto.toString(2))
                    .arg(dados_.idSupervisorAutorizou));
    return r;
}

// The wholesale price needs a quantity strictly above the threshold: with a threshold of 10, 10
// units pay PR_VENDA and 11 pay PRECO_ATACADO. A threshold of 0 turns it off.
Decimal TPrecoItemVuk::PrecoDeTabela(const Decimal &prVenda, const Decimal &precoAtacado, const Decimal &qtdAtacado, const Decimal &qtd)
{
    return (qtdAtacado > Decimal() && qtd > qtdAtacado) ? precoAtacado : prVenda;
}

bool TPrecoItemVuk::AlterarPrecoItem(int item, const QString &descricao,
                                     const std::function<Decimal(const QString &, const Decimal &)> &pedir)
{
    if (ColunaEmpresa(dados_, QStringLiteral("ALTERA_PRECO_ITEM_VUK")) != QLatin1String("S") || venda_.TelaAtual == QLatin1String("FPG")
        || dados_.tela == QLatin1String("FPG") || item < 1)
        return false;
    // Declared outside the try so the handlers can roll it back; it stays null until the writing
    // starts, hence their null test.
    std::unique_ptr<db::Transaction> tx;
    try {
        int vendaCod = 0;
        Decimal qtd, tabela;
        QString produto;
        {
            db::Query q(dados_.Conexao);
            q.exec(QStringLiteral("SELECT D.FKVENDA, D.ID_PRODUTO, D.QTD, COALESCE(P.PR_VENDA, 0), COALESCE(P.PRECO_ATACADO, 0), "
                                  "COALESCE(P.QTD_ATACADO, 0) FROM VENDAS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                                  "WHERE D.CODIGO = :I"),
                   {{QStringLiteral("I"), item}});
            if (!q.next()) {
                q.close();
                // The read is committed on each path out of this block, so no reading transaction
                // stays open while a dialog waits for the operator.
                dados_.Conexao.commit();
                return false;
            }
            vendaCod = int(q.field(0).asInt());
            produto = q.field(1).asString();
            qtd = q.field(2).asDecimal();
            tabela = PrecoDeTabela(q.field(3).asDecimal(), q.field(4).asDecimal(), q.field(5).asDecimal(), qtd);
            // An NFC-e pending or issued offline may still be redone; any other one fixes the prices.
            q.exec(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFCE_MASTER WHERE FK_VENDA = :V AND COALESCE(SITUACAO, '') NOT IN ('G', 'O') "
                                  "ORDER BY CODIGO DESC"),
                   {{QStringLiteral("V"), vendaCod}});
            if (q.next()) {
                const QString numero = q.field(0).asString();
                q.close();
                dados_.Conexao.commit();
                TDialogo::Avisar(S("Atenção"), S("Operação não permitida, já existe NFC-e gerada para esta venda!\r\nNFC-e número ") + numero);
                return false;
            }
            // The user authorises himself when his register says he is a supervisor.
            q.exec(QStringLiteral("SELECT SUPERVISOR FROM USUARIOS WHERE CODIGO = :U"), {{QStringLiteral("U"), dados_.idUsuario}});
            // Read from the user's row at this moment, not from the eSupervisor flag
            // AplicarPrecoItem relies on. A user without a row counts as not being a supervisor.
            const bool supervisor = q.next() && q.field(0).asString().trimmed() == QLatin1String("S");
            q.close();
            dados_.Conexao.commit();
            dados_.idSupervisorAutorizou = 0;
            dados_.vAutorizar = true;
            // Without an Autorizar callback a user who is not a supervisor is refused. A
            // supervisor authorising himself leaves idSupervisorAutorizou at 0, and the log shows
            // that 0.
            if (!supervisor)
                dados_.vAutorizar = Autorizar && Autorizar(S("Alterar o preço do produto nesta venda."));
            if (!dados_.vAutorizar)
                return false;
        }
        const Decimal novo = pedir ? pedir(descricao, tabela) : Decimal();
        // Cancelling, a missing callback, zero and a negative price all end here. Neither the
        // product's nor the company's discount limit is checked for this price; the authorisation
        // above is the control.
        if (!(novo > Decimal()))
            return false;
        // The new price replaces the item's price outright: no discount, no surcharge, no stock.
        Ultimo = TResultado{};
        // Filled before the write, so Ultimo describes the stored line only when the method
        // answers true. For 3 units at 9.50, ValorItem and Total are both 28.50.
        Ultimo.TabelaPreco = tabela;
        Ultimo.Preco = novo;
        Ultimo.VDesconto = Decimal(0, 2);
        Ultimo.PDesconto = Decimal(0, 2);
        Ultimo.ValorItem = RoundABNT(qtd * novo, 2);
        Ultimo.Total = Ultimo.ValorItem;
        tx = dados_.Conexao.newTransaction();
        tx->start();
        db::Query u(dados_.Conexao, tx.get());
        u.exec(QStringLiteral("UPDATE VENDAS_DETALHE SET PRECO = :P, VDESCONTO = 0, PDESCONTO = 0, ACRESCIMO = 0, VALOR_ITEM = :VI, "
                              "TOTAL = :VI WHERE CODIGO = :I"),
               {{QStringLiteral("P"), QVariant::fromValue(novo)}, {QStringLiteral("VI"), QVariant::fromValue(Ultimo.ValorItem)},
                {QStringLiteral("I"), item}});
        AtualizarTotaisNa(dados_.Conexao, *tx, vendaCod);
        if (AntesDeGravar)
            AntesDeGravar(*tx);
        tx->commit();
        TLog::Aviso(VUK, QStringLiteral("preco do item alterado"),
                    QStringLiteral("produto %1 | tabela %2 | novo %3 | supervisor %4")
                        .arg(produto, tabela.toString(4), novo.toString(4))
                        .arg(dados_.idSupervisorAutorizou));
        return true;
    } catch (const TErroVuk &e) {
        if (tx && tx->isActive())
            tx->rollback();
        TDialogo::Erro(QStringLiteral("Falha"), S("Erro ao alterar preço: ") + e.Texto);
    } catch (const db::Error &e) {
        if (tx && tx->isActive())
            tx->rollback();
        TDialogo::Erro(QStringLiteral("Falha"), S("Erro ao alterar preço: ") + e.message());
    } catch (const std::exception &e) {
        if (tx && tx->isActive())
            tx->rollback();
        TDialogo::Erro(QStringLiteral("Falha"), S("Erro ao alterar preço: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

QString SugestaoEspera(const QString &observacoes, const QString &nome)
{
    QString s = TVendaVuk::IdentificacaoEspera(observacoes);
    if (s.isEmpty())
        s = nome.trimmed();
    if (s.isEmpty())
        s = QStringLiteral("CLIENTE BALCAO");
    return s;
}

bool ColocarVendaEmEspera(TDados &dados, TVendaVuk &venda, const std::function<bool(QString &)> &pedir)
{
    if (venda.Modo != TModoVuk::Balcao || !dados.TerminalCaixa)
        return false;
    QString obs, nome;
    int linhas = 0;
    // Without an open sale the line count stays 0, so it ends in the same warning as a sale with
    // no items.
    if (venda.Venda > 0) {
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT M.OBSERVACOES, M.NOME, (SELECT COUNT(*) FROM VENDAS_DETALHE D WHERE D.FKVENDA = M.CODIGO) "
                              "FROM VENDAS_MASTER M WHERE M.CODIGO = :C"),
               {{QStringLiteral("C"), venda.Venda}});
        if (q.next()) {
            obs = q.field(0).asString();
            nome = q.field(1).asString();
            linhas = int(q.field(2).asInt());
        }
        q.close();
        dados.Conexao.commit();
    }
    if (linhas < 1) {
        TDialogo::Avisar(S("Atenção"), S("Não há itens na venda atual para colocar em espera."));
        return false;
    }
    QString id = SugestaoEspera(obs, nome);
    // The callback receives the suggestion by reference and overwrites it with the operator's
    // text, which is trimmed and tested for blank afterwards.
    if (!pedir || !pedir(id))
        return false;
    id = id.trimmed();
    if (id.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), S("Informe uma identificação para a venda em espera."));
        return false;
    }
    try {
        // The hold itself is done by the sale object; its failures are shown here and answered
        // with false, so the caller has no exception of these kinds to handle.
        venda.ColocarEmEspera(id);
    } catch (const TErroVuk &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.Texto);
        return false;
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Falha"), e.message());
        return false;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QString::fromUtf8(e.what()));
        return false;
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Venda colocada em espera com sucesso!"));
    return true;
}

} // namespace vuk
