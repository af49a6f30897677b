/*
 * Carries out a manual stock movement of one product and supplies the texts and preview that go
 * with it. The save first checks the typed numbers, then may return a question, and only after
 * that opens one transaction. In it the product is locked and read again, its row updated, the
 * quantity moved and an adjustment row inserted, so one exception abandons the whole set. The
 * operation index passes through the same normalisation in the texts, the preview and the save,
 * which keeps them in agreement about an out-of-range index.
 */
#include "catalogue/MovimentoManual.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"

using db::Decimal;

namespace estoque {

namespace {

const QString Produtos = QStringLiteral("Produtos");
const QString Titulo = QStringLiteral("Movimentação de Mercadorias");

// The fixed point of the save: four decimals, ties to even.
Decimal fixo(const Decimal &v)
{
    return v.rounded(4, Decimal::Rounding::HalfEven);
}

QString f2(const Decimal &v)
{
    return Numero(v, 2, 2);
}

} // namespace

int OperacaoValida(int op)
{
    return op >= 0 && op <= 3 ? op : 0;
}

// The default branch is the entry caption, which is also where an invalid index lands. The save
// puts this caption in its log lines.
QString LegendaOperacao(int op)
{
    switch (OperacaoValida(op)) {
    case OpSaida: return QStringLiteral("Saída do estoque");
    case OpPerda: return QStringLiteral("Perda ou descarte");
    case OpCustoVenda: return QStringLiteral("Acerto de custo e venda");
    default: return QStringLiteral("Entrada no estoque");
    }
}

QString DicaOperacao(int op)
{
    switch (OperacaoValida(op)) {
    case OpSaida: return QStringLiteral("Retira a quantidade do saldo. Não mexe em preço nem em custo.");
    case OpPerda: return QStringLiteral("Retira a quantidade do saldo e registra o movimento como perda ou descarte.");
    case OpCustoVenda:
        return QStringLiteral("Grava o novo preço de custo e o novo preço de venda. Se informar quantidade, ela também "
                              "ENTRA no estoque (não substitui o saldo).");
    default:
        return QStringLiteral("Soma a quantidade ao saldo e recalcula o custo médio pelo que você pagar agora. Registra o "
                              "fornecedor no cadastro do produto.");
    }
}

// Cost and sale adjustments share the entry text through the default branch. The loss text is more
// than a suggestion: the save writes it to the product and to the adjustment row in place of the
// typed observation, so editing it changes stored data.
QString ObservacaoPadrao(int op)
{
    switch (OperacaoValida(op)) {
    case OpSaida: return QStringLiteral("SAIDA MANUAL CAD.PRODUTO");
    case OpPerda: return QStringLiteral("PERDAS/DISCARTES");
    default: return QStringLiteral("ENTRADA MANUAL CAD.PRODUTO");
    }
}

QString RotuloQuantidade(int op)
{
    switch (OperacaoValida(op)) {
    case OpSaida: return QStringLiteral("Qtd. a sair");
    case OpPerda: return QStringLiteral("Qtd. de perda");
    default: return QStringLiteral("Qtd. a entrar");
    }
}

// Works purely on its arguments, with no database access. Blank text leaves q at zero, while
// unreadable text returns early with "?" because no resulting balance can be worked out.
TPreviaMovimento PreviaMovimento(const Decimal &saldoHoje, int op, const QString &quantidade)
{
    op = OperacaoValida(op);
    TPreviaMovimento p;
    p.saldoHoje = Numero(saldoHoje, 2, 2, true);
    Decimal q;
    if (!quantidade.trimmed().isEmpty()) {
        const auto lida = LerNumero(quantidade);
        if (!lida) {
            p.titulo = QStringLiteral("A quantidade não é um número");
            p.ficaEm = QStringLiteral("?");
            p.cor = TPreviaMovimento::Cor::Vermelho;
            return p;
        }
        q = *lida;
    }
    // Exits and losses subtract, the other two add: with 10 in stock, an exit of 12 gives -2 and
    // an entry of 12 gives 22.
    const Decimal fica = op == OpSaida || op == OpPerda ? saldoHoje - q : saldoHoje + q;
    p.ficaEm = Numero(fica, 2, 2, true);
    // Order matters here: zero quantity is tested before a negative result, so a balance that is
    // already negative still asks for the quantity instead of warning about a movement not yet
    // typed.
    if (op == OpCustoVenda && q.isZero())
        p.titulo = QStringLiteral("O saldo não muda; só o preço");
    else if (q.isZero())
        p.titulo = QStringLiteral("Digite a quantidade");
    else if (fica.isNegative())
        p.titulo = QStringLiteral("Atenção: o saldo fica NEGATIVO");
    else
        p.titulo = QStringLiteral("Como fica o estoque");
    // The colour is chosen apart from the title and looks only at the result. A balance of -3 with
    // no quantity is therefore red under "Digite a quantidade"; an unchanged balance that is not
    // negative keeps the default Escuro.
    if (fica.isNegative())
        p.cor = TPreviaMovimento::Cor::Vermelho;
    else if (fica > saldoHoje)
        p.cor = TPreviaMovimento::Cor::Verde;
    else if (fica < saldoHoje)
        p.cor = TPreviaMovimento::Cor::Laranja;
    return p;
}

// Validation and the question come before any write, so those replies leave the database
// untouched. After the question, the caller repeats the call with the same input and `confirmado`
// true; all checks then run again.
TResposta TMovimentoManual::Gravar(const TEntradaManual &e, const Decimal &saldoMostrado, bool confirmado)
{
    const int op = OperacaoValida(e.operacao);
    const QString qtdTexto = e.quantidade.trimmed().isEmpty() ? QStringLiteral("0") : e.quantidade.trimmed();
    const auto lida = LerNumero(qtdTexto);
    if (!lida)
        return TResposta::Aviso(QStringLiteral("Quantidade"), QStringLiteral("Digite a quantidade em número. Exemplo: 12 ou 12,5."),
                                QStringLiteral("quantidade"));
    // Rounding precedes the sign tests, so a tiny 0.00004 counts as zero and is refused for an
    // entry, exit or loss.
    const Decimal q = fixo(*lida);
    if (op != OpCustoVenda && q <= Decimal())
        return TResposta::Aviso(QStringLiteral("Quantidade"),
                                QStringLiteral("Informe quanto entra, sai ou se perdeu. Com zero nada muda no estoque."),
                                QStringLiteral("quantidade"));
    // Zero is accepted for this operation, since it can change prices alone; only a negative
    // quantity is turned away.
    if (op == OpCustoVenda && q.isNegative())
        return TResposta::Aviso(QStringLiteral("Quantidade"), QStringLiteral("Digite a quantidade em número. Exemplo: 12 ou 12,5."),
                                QStringLiteral("quantidade"));
    // Stays zero for exits and losses, which neither read the cost field nor use p later.
    Decimal p;
    if (op == OpEntrada || op == OpCustoVenda) {
        const auto custo = LerNumero(e.custo);
        if (!custo)
            return TResposta::Aviso(QStringLiteral("Preço de custo"), QStringLiteral("Digite o preço de custo em número. Exemplo: 3,99."),
                                    QStringLiteral("custo"));
        p = fixo(*custo);
    }
    TLog::Passo(Produtos, QStringLiteral("gravando movimento de estoque"),
                QStringLiteral("%1 | produto %2 | qtd %3").arg(LegendaOperacao(op)).arg(e.produto).arg(qtdTexto));
    // Only a cost and sale adjustment that also brings quantity in needs confirming. The balances
    // in the question come from the screen and may differ from the one read later under the lock.
    if (op == OpCustoVenda && q > Decimal() && !confirmado) {
        const QString s = Numero(saldoMostrado, 2, 2);
        return TResposta::Pergunta(
            QStringLiteral("Confirmação"),
            QStringLiteral("Esta opção SOMA ao estoque, não substitui o saldo.\r\r") + QStringLiteral("Saldo atual .: ") + s
                + QStringLiteral("\rEntrada .....: ") + f2(q) + QStringLiteral("\rSaldo final .: ") + f2(saldoMostrado + q)
                + QStringLiteral("\r\rPara deixar o saldo em um número contado, use o menu\rEstoque > Lançar Ajuste de Estoque e marque\r"
                                 "\"Informar SALDO CONTADO\".\r\rConfirma a entrada?"));
    }
    TDados &dados = mov_.dados();
    // Pending writes on the shared connection stop the save before its own transaction begins, so
    // nothing has to be undone on this path.
    if (dados.Conexao.sharedHasWrites()) {
        TLog::Aviso(Produtos, QStringLiteral("transação já ativa na conexão"), QStringLiteral("o movimento não foi gravado"));
        return TResposta::Aviso(Titulo, QStringLiteral("Há outra gravação em andamento neste terminal. Termine ou feche a operação "
                                                       "pendente e tente de novo."));
    }

    // Declared outside the lambda so that the success log can read it after the transaction has
    // finished.
    Decimal saldoFinal;
    try {
        mov_.Executar([&](db::Transaction &tx) {
            // From here on the calculations use this locked row and not `saldoMostrado`, so a sale
            // made since the screen was loaded is taken into account.
            const TProdutoEstoque prod = mov_.Travar(tx, e.produto);
            // The check for a product without a balance of its own applies only when quantity
            // moves; a price-only adjustment goes through.
            if (!q.isZero())
                if (const auto recusa = TMovimentoPorMao::SemSaldoProprio(prod))
                    throw TRecusa(Titulo, *recusa);
            const Decimal s = fixo(prod.qtdAtual);
            const Decimal c0 = fixo(prod.prCusto);
            const QString es = op == OpSaida || op == OpPerda ? QStringLiteral("S") : QStringLiteral("E");
            QStringList sets;
            QVariantHash params{{QStringLiteral("C"), e.produto}};
            // Adds the assignment and its bound value together so the two cannot drift apart. The
            // column name doubles as the parameter name, so it must be a fixed literal, must not
            // repeat, and must not be "C", which holds the product code.
            auto definir = [&](const QString &coluna, const QVariant &valor) {
                sets << QStringLiteral("%1 = :%1").arg(coluna);
                params.insert(coluna, valor);
            };
            // Weighted average cost of an entry. With 10 units at 4.00 and 5 more at 7.00, vOld is
            // 40, vNew is 35, n is 15 and the average is 75 / 15 = 5.00.
            auto comoEntrada = [&]() {
                const Decimal vOld = fixo(s * c0);
                const Decimal vNew = fixo(p * q);
                const Decimal n = fixo(s + q);
                definir(QStringLiteral("ANTATU"), Numero(s, 2, 2) + QLatin1Char('/') + Numero(n, 2, 2));
                // A balance of -5 plus 5 gives n = 0, where division is impossible, so the price
                // paid now becomes the average.
                Decimal medio = n.isZero() ? p : (vOld + vNew).divided(n, 4, Decimal::Rounding::HalfEven);
                // A negative opening balance can push the average below zero: -2 at 10.00 plus 5
                // at 3.00 gives (-20 + 15) / 3 = -1.6667, and p = 3.00 is used instead.
                if (medio <= Decimal())
                    medio = p;
                definir(QStringLiteral("CUSTO_MEDIO"), QVariant::fromValue(medio.rounded(2)));
                definir(QStringLiteral("DT_ULT_COMP"), QDate::currentDate());
            };
            if (op == OpCustoVenda) {
                // Receives the sale price as it was read under the lock, before the UPDATE below.
                // A false result is turned into an exception so that the price change cannot go
                // ahead without its history.
                if (!dados.GravaUltimoPreco(e.produto, prod.prVenda, &tx))
                    throw std::runtime_error("não foi possível gravar o histórico de preços");
                definir(QStringLiteral("PR_CUSTO"), QVariant::fromValue(p));
                QString operacao, historico;
                Decimal venda;
                // A blank sale price leaves `venda` at zero, which below means the current price
                // is kept: PR_VENDA is then left out of the UPDATE and the history says so.
                if (!e.precoVenda.trimmed().isEmpty()) {
                    const auto v = LerNumero(e.precoVenda);
                    // Throwing here leaves the transaction and ends in the general failure reply,
                    // not in a field warning like those given for quantity and cost.
                    if (!v)
                        throw std::runtime_error(QStringLiteral("'%1' não é um preço de venda válido").arg(e.precoVenda.trimmed()).toStdString());
                    venda = *v;
                }
                if (venda > Decimal()) {
                    definir(QStringLiteral("PR_VENDA"), QVariant::fromValue(venda));
                    operacao = QStringLiteral("AJUSTE PRECO/VENDA/SALDO");
                    historico = QStringLiteral("ALTERACAO PRECO R$ ") + f2(venda) + QStringLiteral(" | CUSTO R$ ") + f2(p);
                } else {
                    operacao = QStringLiteral("AJUSTE CUSTO/SALDO");
                    historico = QStringLiteral("ALTERACAO CUSTO R$ ") + f2(p) + QStringLiteral(" | VENDA MANTIDA R$ ") + f2(prod.prVenda);
                }
                dados.GravarLog(tx, QStringLiteral("REAJUSTE"), operacao, prod.descricao, QString::number(e.produto), historico);
                if (q > Decimal())
                    comoEntrada();
            } else if (op == OpEntrada) {
                comoEntrada();
            }
            // Every operation sets COMPLEMENTO, so the SET list is never empty; for an exit or a
            // loss it is the only column. Typed text is cut to 100 characters.
            if (op != OpPerda)
                definir(QStringLiteral("COMPLEMENTO"), e.observacao.left(100));
            else
                definir(QStringLiteral("COMPLEMENTO"), ObservacaoPadrao(OpPerda));
            // c0 was read before the update, so this keeps the cost being replaced. A null
            // supplier leaves ULTFORN out of the statement, preserving the stored one.
            if (op == OpEntrada || op == OpCustoVenda) {
                definir(QStringLiteral("PR_CUSTO_ANTERIOR"), QVariant::fromValue(c0.rounded(2)));
                if (e.fornecedor.isValid() && !e.fornecedor.isNull())
                    definir(QStringLiteral("ULTFORN"), e.fornecedor);
            }
            const QString sql = QStringLiteral("UPDATE PRODUTO SET %1 WHERE CODIGO = :C").arg(sets.join(QStringLiteral(", ")));
            mov_.comando(tx, sql).exec(sql, params);
            // The balance is not among the columns of the UPDATE above; the quantity goes through
            // this call, which a price-only adjustment skips.
            if (q > Decimal())
                mov_.Mover(tx, e.produto, q, es, QStringLiteral("R"));

            // The adjustment row is inserted even when q is zero, so a price-only change leaves a
            // record too.
            TLinhaAcerto linha;
            linha.produto = e.produto;
            linha.es = es;
            linha.qtdA = q;
            linha.qtdFNula = true;
            if (op == OpCustoVenda)
                linha.transacao = QStringLiteral("PRECO |") + e.precoVenda;
            else if (op == OpPerda)
                linha.transacao = ObservacaoPadrao(OpPerda);
            else
                linha.transacao = e.observacao;
            mov_.InserirAcerto(tx, linha);
            saldoFinal = es == QLatin1String("S") ? prod.qtdAtual - q : prod.qtdAtual + q;
        });
    } catch (const TRecusa &r) {
        return TResposta::Aviso(r.titulo(), r.texto());
    } catch (const std::exception &ex) {
        TLog::Erro(Produtos, QStringLiteral("movimento de estoque NÃO gravado"), TMovimentoPorMao::TextoDoErro(ex));
        return {TResposta::Tipo::Erro, Titulo,
                QStringLiteral("Nada foi gravado: o estoque e os preços continuam como estavam. Tente de novo; persistindo, "
                               "mande a pasta de logs de hoje. ")
                    + TMovimentoPorMao::TextoDoErro(ex),
                {}};
    }
    TLog::Info(Produtos, QStringLiteral("movimento de estoque gravado"),
               QStringLiteral("%1 | produto %2 | qtd %3 | saldo %4")
                   .arg(LegendaOperacao(op))
                   .arg(e.produto)
                   .arg(qtdTexto, f2(saldoFinal)));
    if (op == OpCustoVenda)
        return TResposta::Pronto(QStringLiteral("Pronto"), QStringLiteral("Preço de custo e estoque atualizados com sucesso!\r\r"
                                                                          "Alterações salvas e registradas no sistema."));
    return TResposta::Pronto(QStringLiteral("Pronto"), QStringLiteral("Movimentação de estoque registrada com sucesso!"));
}

} // namespace estoque
