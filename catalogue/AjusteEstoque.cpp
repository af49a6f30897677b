/*
 * Records and removes manual stock adjustments on one of two balances, real or fiscal, picked by
 * eixo_. That choice decides the quantity column, the type letter passed to the stock move and
 * which balance is compared. Gravar checks the entry first, then repeats the balance-dependent
 * checks in a transaction with the product locked, writing the adjustment row and the balance move
 * together. Excluir applies the opposite move and deletes the row. Both can answer with a
 * question, in which case nothing has been written and the caller calls again with confirmado set.
 */
#include "catalogue/AjusteEstoque.h"

#include "catalogue/DMEstoque.h"
#include "core/access/DireitosTela.h"
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "base/log/Log.h"

using db::Decimal;

namespace estoque {

namespace {

const QString Falta = QStringLiteral("Falta preencher");
const QString Atencao = QStringLiteral("Atenção");
// A counted balance that differs by less than this is treated as equal, both before the question
// and under the lock. A difference of exactly 0.0001 is still adjusted.
const Decimal Minimo(1, 4); // 0.0001

QString q3(const Decimal &v)
{
    return Numero(v, 0, 3);
}

} // namespace

// The reasons a user can choose, as label, stored code and direction: 'S' fits exits, 'E' fits
// entries and 'A' fits both. A counted balance accepts just the 'A' reasons, because the direction
// is not known until the difference is worked out. The size is part of the return type, so a new
// reason means changing 14 in the declaration as well.
const std::array<TMotivoAjuste, 14> &MotivosAjuste()
{
    static const std::array<TMotivoAjuste, 14> m{{
        {"Perda / quebra de produção", "PERDAS PRODUCAO", 'S'},
        {"Produto vencido ou estragado", "PERDAS VALIDADE", 'S'},
        {"Avaria / quebra no manuseio", "PERDAS AVARIA", 'S'},
        {"Furto / extravio", "PERDAS FURTO", 'S'},
        {"Consumo interno / uso na loja", "CONSUMO INTERNO", 'S'},
        {"Amostra / degustação / brinde", "AMOSTRA BRINDE", 'S'},
        {"Saída para outra loja / filial", "TRANSFERENCIA SAIDA", 'S'},
        {"Produção própria / fabricação", "PRODUCAO PROPRIA", 'E'},
        {"Sobra ou bonificação do fornecedor", "BONIFICACAO FORNECEDOR", 'E'},
        {"Devolução de cliente sem documento", "DEVOLUCAO SEM DOCUMENTO", 'E'},
        {"Entrada de outra loja / filial", "TRANSFERENCIA ENTRADA", 'E'},
        {"Implantação de saldo inicial", "IMPLANTACAO SALDO", 'E'},
        {"Contagem / inventário", "AJUSTE INVENTARIO", 'A'},
        {"Erro de digitação ou lançamento", "AJUSTE ERRO LANCAMENTO", 'A'},
    }};
    return m;
}

// Finds a reason by its label, not its code, ignoring case and outer spaces. So " furto / extravio
// " gives 3, while "PERDAS FURTO" gives -1, as do an empty text and an unknown one.
int MotivoPorTexto(const QString &motivo)
{
    const QString t = motivo.trimmed();
    const auto &m = MotivosAjuste();
    for (int i = 0; i < int(m.size()); ++i)
        if (m[i].Rotulo().compare(t, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Looks the reason up by code, so its label can be reworded freely. Gravar indexes the table with
// this result without testing for -1, so a row with this code has to stay in the table.
int MotivoInventario()
{
    const auto &m = MotivosAjuste();
    for (int i = 0; i < int(m.size()); ++i)
        if (m[i].Codigo() == QLatin1String("AJUSTE INVENTARIO"))
            return i;
    return -1;
}

// The column name is put into the SQL text because an identifier cannot be a bound parameter. Both
// possible values are fixed here, so no user text reaches that position.
QString TAjusteEstoque::ColunaQtd() const
{
    return eixo_ == Eixo::Real ? QStringLiteral("QTD_A") : QStringLiteral("QTD_F");
}

QString TAjusteEstoque::Titulo() const
{
    return eixo_ == Eixo::Real
        ? QStringLiteral("Lista de Ajustes de Estoque - Para criar um novo ajuste clique no botão \"Novo\"")
        : QStringLiteral("Lista de Ajustes de Estoque Fiscal - Para criar um novo ajuste clique no botão \"Novo\"");
}

// Excluir refuses according to the excluir_ set here, so the rights have to be loaded before a
// delete is tried.
void TAjusteEstoque::CarregarDireitos(const QString &menu, const QString &form)
{
    const TDireitosTela direitos = LerDireitosTela(mov_.dados(), menu, form);
    incluir_ = direitos.incluir;
    excluir_ = direitos.excluir;
}

// Builds the list statement and adds the matching values to params; the two must be executed
// together. The search text goes in as a parameter, and blank text leaves just the period and axis
// conditions.
QString TAjusteEstoque::SqlLista(const TFiltroAjustes &f, QVariantHash &params) const
{
    const QString qtd = ColunaQtd();
    // The test for a quantity above 0 keeps the two axes apart: Gravar fills one quantity column
    // and puts zero in the other, so a fiscal adjustment does not show in the real list. The LEFT
    // JOIN keeps adjustments whose product row is gone.
    QString sql = QStringLiteral("SELECT A.*, P.DESCRICAO, P.DESCRICAO AS VIRTUAL_PRODUTO FROM ACERTA_ESTOQUE A "
                                 "LEFT JOIN PRODUTO P ON P.CODIGO = A.FKPRODUTO "
                                 "WHERE A.DATA BETWEEN :INICIO AND :FIM AND A.%1 > 0")
                      .arg(qtd);
    params.insert(QStringLiteral("INICIO"), f.inicio);
    params.insert(QStringLiteral("FIM"), f.fim);
    const QString t = f.texto.trimmed();
    if (!t.isEmpty()) {
        switch (f.coluna) {
        case 1:
            sql += QStringLiteral(" AND A.FKPRODUTO = :BUSCA");
            params.insert(QStringLiteral("BUSCA"), CodigoInteiroDoFiltro(t).toLongLong());
            break;
        case 2:
            sql += QStringLiteral(" AND P.DESCRICAO LIKE :BUSCA");
            // With porParte, "ABC" becomes "%ABC%" and matches anywhere; without it, "ABC%"
            // matches the start of the description.
            params.insert(QStringLiteral("BUSCA"), (f.porParte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
            break;
        case 3: {
            const QString v = ValorDecimalDoFiltro(t);
            // When the text yields no decimal value, no condition is added and the list stays
            // unfiltered instead of failing.
            if (!v.isEmpty()) {
                sql += QStringLiteral(" AND A.%1 >= :BUSCA").arg(qtd);
                params.insert(QStringLiteral("BUSCA"), QVariant::fromValue(Decimal::fromString(v)));
            }
            break;
        }
        case 4:
            sql += QStringLiteral(" AND A.MOTIVO CONTAINING :BUSCA");
            params.insert(QStringLiteral("BUSCA"), t);
            break;
        default:
            break;
        }
    }
    // The positions follow f.coluna. The null at 3 stands for the quantity, whose column depends
    // on the axis; it is replaced below before the array is read, so the null is not dereferenced.
    static const char *ordem[] = {"A.DATA", "A.FKPRODUTO", "P.DESCRICAO", nullptr, "A.MOTIVO"};
    const int c = f.coluna >= 0 && f.coluna <= 4 ? f.coluna : 0;
    const QString coluna = c == 3 ? QStringLiteral("A.") + qtd : QString::fromLatin1(ordem[c]);
    // The code as second key gives rows with equal values a stable order.
    sql += QStringLiteral(" ORDER BY %1 %2, A.CODIGO").arg(coluna, f.descendente ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    return sql;
}

// Validates and records one adjustment. saldoMostrado is the balance the user saw; it serves the
// early check and the question, while the amount recorded comes from the locked balance.
// confirmado matters for a counted balance only. *codigo is written on success and left untouched
// on any other answer.
TResposta TAjusteEstoque::Gravar(const TEntradaAjuste &e, const Decimal &saldoMostrado, bool confirmado, int *codigo)
{
    if (e.produto <= 0)
        return TResposta::Aviso(Falta, QStringLiteral("Informe o produto!"), QStringLiteral("produto"));
    const int m = MotivoPorTexto(e.motivo);
    if (m < 0)
        return TResposta::Aviso(Falta, QStringLiteral("Informe o motivo do ajuste!"), QStringLiteral("motivo"));
    const TMotivoAjuste &motivo = MotivosAjuste()[size_t(m)];
    // Variants are handled on the real axis only; on the fiscal axis the flag is ignored, so a
    // product with variants can be given a counted fiscal balance.
    const bool comGrade = eixo_ == Eixo::Real && e.comGrade;
    // Zero has to pass here, since a count of 0 is how a balance is brought down to nothing.
    if (e.quantidade.isNegative() || e.quantidade > Decimal::fromInt(9999999))
        return TResposta::Aviso(Atencao, QStringLiteral("Quantidade fora do limite (0 a 9999999)."), QStringLiteral("quantidade"));
    if (e.saldoContado) {
        if (motivo.direcao != 'A')
            return TResposta::Aviso(Falta,
                                    QStringLiteral("No modo SALDO CONTADO o sistema decide entrada ou saída pela diferença. Escolha "
                                                   "um motivo que sirva para as duas, como \"")
                                        + MotivosAjuste()[size_t(MotivoInventario())].Rotulo() + QStringLiteral("\"."),
                                    QStringLiteral("motivo"));
        if (comGrade)
            return TResposta::Aviso(Falta, QStringLiteral("Produto com grade: informe ENTRADA ou SAÍDA, pois o saldo é controlado "
                                                          "por variação."));
        // With 10 shown and 7.5 counted the difference is -2.5, so the question announces an exit
        // of 2.5.
        const Decimal dif = e.quantidade - saldoMostrado;
        if (dif.abs() < Minimo)
            return TResposta::Aviso(Atencao, QStringLiteral("O saldo já está em ") + q3(saldoMostrado)
                                                 + QStringLiteral(". Não há o que ajustar."));
        if (!confirmado)
            return TResposta::Pergunta(
                QStringLiteral("Confirmação"),
                QStringLiteral("Saldo atual no sistema: ") + q3(saldoMostrado) + QStringLiteral("\rSaldo contado .........: ")
                    + q3(e.quantidade) + QStringLiteral("\r\rSerá lançada uma ")
                    + (dif > Decimal() ? QStringLiteral("ENTRADA") : QStringLiteral("SAÍDA")) + QStringLiteral(" de ")
                    + q3(dif.abs()) + QStringLiteral(" para o estoque ficar em ") + q3(e.quantidade)
                    + QStringLiteral(".\r\rConfirma?"));
    } else {
        if (e.es != QLatin1String("E") && e.es != QLatin1String("S"))
            return TResposta::Aviso(Falta, QStringLiteral("Informe tipo de movimentação!"));
        if (motivo.direcao == 'E' && e.es == QLatin1String("S"))
            return TResposta::Aviso(Atencao, QStringLiteral("O motivo \"") + motivo.Rotulo() + QStringLiteral("\" só vale para ENTRADA."));
        if (motivo.direcao == 'S' && e.es == QLatin1String("E"))
            return TResposta::Aviso(Atencao, QStringLiteral("O motivo \"") + motivo.Rotulo() + QStringLiteral("\" só vale para SAÍDA."));
    }

    TDados &dados = mov_.dados();
    const QString tipo = eixo_ == Eixo::Real ? QStringLiteral("R") : QStringLiteral("F");
    // Kept outside the transaction body because the log entry after it reports the direction and
    // quantity finally used.
    QString es = e.es;
    Decimal qtd = e.quantidade;
    int novo = 0;
    try {
        mov_.Executar([&](db::Transaction &tx) {
            const TProdutoEstoque p = mov_.Travar(tx, e.produto);
            // This refusal and the other checks in this body come before its first write.
            if (const auto recusa = TMovimentoPorMao::SemSaldoProprio(p))
                throw TRecusa(Atencao, *recusa);
            const Decimal atual = eixo_ == Eixo::Real ? p.qtdAtual : p.qtdFiscal;
            // Taken from the entry again at the start of the body, so a repeated run would not
            // begin with values changed by an earlier one.
            es = e.es;
            qtd = e.quantidade;
            if (e.saldoContado) {
                // The count is what the shelf holds now: the move is worked out from the balance
                // read under the lock, so that a sale made since the entry opened is kept.
                const Decimal dif = e.quantidade - atual;
                // If 10 was shown, 7.5 counted and a sale has since left 9, the move is an exit of
                // 1.5, not the 2.5 announced; the balance still ends at 7.5.
                if (dif.abs() < Minimo)
                    throw TRecusa(Atencao, QStringLiteral("O saldo já está em ") + q3(atual) + QStringLiteral(". Não há o que ajustar."));
                es = dif > Decimal() ? QStringLiteral("E") : QStringLiteral("S");
                qtd = dif.abs();
            }
            // This can stop a typed exit only. An exit derived from a count is the balance minus a
            // count of zero or more, so it cannot exceed the balance.
            if (es == QLatin1String("S") && qtd > atual)
                throw TRecusa(Atencao, QStringLiteral("Quantidade de saída não pode ser maior que estoque atual!"));
            if (comGrade) {
                db::Query g(dados.Conexao, &tx);
                // Locks the variant rows as they are read, so the quantities compared below cannot
                // be changed by another transaction before the update.
                g.exec(QStringLiteral("SELECT CODIGO, COALESCE(QTD, 0) FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P ORDER BY CODIGO "
                                      "FOR UPDATE WITH LOCK"),
                       {{QStringLiteral("P"), e.produto}});
                Decimal total;
                std::vector<std::pair<int, Decimal>> diferencas;
                while (g.next()) {
                    const int cod = int(g.field(0).asInt());
                    const Decimal antes = g.field(1).asDecimal();
                    const auto it = e.grades.find(cod);
                    // e.grades holds the new quantity of a variant, not the change. A variant
                    // absent from it keeps its quantity but still counts in the total, and a code
                    // that is not a variant of this product has no effect.
                    const Decimal depois = it == e.grades.end() ? antes : it->second;
                    total += depois;
                    if (depois != antes)
                        diferencas.emplace_back(cod, depois - antes);
                }
                g.close();
                db::Query b(dados.Conexao, &tx);
                b.exec(QStringLiteral("SELECT BLOQUEAR_ESTOQUE_NEGATIVO FROM EMPRESA WHERE CODIGO = :E"),
                       {{QStringLiteral("E"), dados.idEmpresa}});
                const bool bloqueia = b.next() && b.field(0).asString().trimmed() == QLatin1String("S");
                b.close();
                // The variants must add up to the balance after the move. With variants of 3 and
                // 4, a balance of 7 and an entry of 5, the new quantities must total 12, for
                // example 8 and 4. The comparison blocks only when the company's setting is 'S';
                // otherwise a different total is let through.
                const Decimal esperado = es == QLatin1String("E") ? atual + qtd : atual - qtd;
                if (bloqueia && total != esperado)
                    throw std::runtime_error("Quantidade em Grade é Diferente de Estoque Atual!!");
                // Each change is passed as a size and a direction: a variant going from 4 to 1
                // becomes an exit of 3. Unchanged variants were left out above.
                for (const auto &[cod, d] : diferencas)
                    mov_.modulo().AtualizaGrade(e.produto, cod, d.abs(), d.isNegative() ? QStringLiteral("S") : QStringLiteral("E"),
                                                Decimal(), true, &tx);
            }
            TLinhaAcerto l;
            l.produto = e.produto;
            l.es = es;
            // Exactly one of the two quantities receives the value, which is what ties the row to
            // its axis in SqlLista and Excluir.
            l.qtdA = eixo_ == Eixo::Real ? qtd : Decimal();
            l.qtdF = eixo_ == Eixo::Fiscal ? qtd : Decimal();
            l.transacao = motivo.Codigo();
            l.motivo = motivo.Rotulo();
            novo = mov_.InserirAcerto(tx, l);
            // Uses the same transaction as the inserted row, so that the adjustment and the
            // balance change stand or fall together.
            mov_.Mover(tx, e.produto, qtd, es, tipo);
        });
    } catch (const TRecusa &r) {
        // A refusal is an expected answer and becomes a notice without a log entry. Other
        // exceptions, including the variant total mismatch, are logged and returned as an error.
        return TResposta::Aviso(r.titulo(), r.texto());
    } catch (const std::exception &ex) {
        TLog::Erro(QStringLiteral("Estoque"), QStringLiteral("ajuste NÃO gravado"), TMovimentoPorMao::TextoDoErro(ex));
        return {TResposta::Tipo::Erro, Atencao, TMovimentoPorMao::NadaFoiGravado(ex), {}};
    }
    if (codigo)
        *codigo = novo;
    TLog::Info(QStringLiteral("Estoque"), QStringLiteral("ajuste gravado"),
               QStringLiteral("eixo=%1 produto=%2 tipo=%3 qtd=%4 motivo=%5")
                   .arg(eixo_ == Eixo::Real ? QStringLiteral("REAL") : QStringLiteral("FISCAL"))
                   .arg(e.produto)
                   .arg(es, q3(qtd), motivo.Rotulo()));
    return TResposta::Pronto(QStringLiteral("Pronto"), QStringLiteral("Ajuste gravado."));
}

// Undoes an adjustment in two calls: the first reads the row and asks, the second does the work.
// The permission is tested on both.
TResposta TAjusteEstoque::Excluir(int codigo, bool confirmado)
{
    if (!excluir_)
        return TResposta::Aviso(Atencao, QStringLiteral("Você não tem permissão para excluir ajustes de estoque."));
    TDados &dados = mov_.dados();
    const QString coluna = ColunaQtd();
    if (!confirmado) {
        db::Connection::ReadingScope leitura(dados.Conexao);
        db::Query q(dados.Conexao);
        q.exec(QStringLiteral("SELECT A.FKPRODUTO, P.DESCRICAO, A.E_S, COALESCE(A.%1, 0) FROM ACERTA_ESTOQUE A "
                              "LEFT JOIN PRODUTO P ON P.CODIGO = A.FKPRODUTO WHERE A.CODIGO = :C")
                   .arg(coluna),
               {{QStringLiteral("C"), codigo}});
        if (!q.next())
            return TResposta::Aviso(Atencao, QStringLiteral("Ajuste %1 não encontrado.").arg(codigo));
        const bool entrada = q.field(2).asString().trimmed() == QLatin1String("E");
        // The text states the reverse effect: deleting an entry of 5 says that 5 leaves the
        // balance.
        return TResposta::Pergunta(QStringLiteral("Confirmação"),
                                   QStringLiteral("Excluir o ajuste %1 (%2 de %3 do produto %4 - %5)?\r\rO saldo volta: %6 %3.")
                                       .arg(codigo)
                                       .arg(entrada ? QStringLiteral("entrada") : QStringLiteral("saída"))
                                       .arg(q3(q.field(3).asDecimal()))
                                       .arg(q.field(0).asInt())
                                       .arg(q.field(1).asString().trimmed())
                                       .arg(entrada ? QStringLiteral("sai") : QStringLiteral("entra")));
    }
    const QString tipo = eixo_ == Eixo::Real ? QStringLiteral("R") : QStringLiteral("F");
    try {
        mov_.Executar([&](db::Transaction &tx) {
            db::Query q(dados.Conexao, &tx);
            // Reads the row again, now locked, instead of relying on what the question showed. If
            // someone deleted it in the meantime, the refusal below prevents the balance from
            // being reversed twice.
            q.exec(QStringLiteral("SELECT FKPRODUTO, E_S, COALESCE(%1, 0) FROM ACERTA_ESTOQUE WHERE CODIGO = :C FOR UPDATE WITH LOCK")
                       .arg(coluna),
                   {{QStringLiteral("C"), codigo}});
            if (!q.next())
                throw TRecusa(Atencao, QStringLiteral("Ajuste %1 não encontrado.").arg(codigo));
            const int produto = int(q.field(0).asInt());
            const QString es = q.field(1).asString().trimmed();
            const Decimal qtd = q.field(2).asDecimal();
            q.close();
            // Called for the lock alone; the product data it returns is not needed here.
            mov_.Travar(tx, produto);
            // The opposite letter cancels the original move: an 'E' of 5 is undone by an 'S' of 5
            // on the same axis. The row is deleted in the same transaction, so it cannot be
            // reversed again later.
            mov_.Mover(tx, produto, qtd, es == QLatin1String("E") ? QStringLiteral("S") : QStringLiteral("E"), tipo);
            q.exec(QStringLiteral("DELETE FROM ACERTA_ESTOQUE WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        });
    } catch (const TRecusa &r) {
        return TResposta::Aviso(r.titulo(), r.texto());
    } catch (const std::exception &ex) {
        return {TResposta::Tipo::Erro, Atencao, TMovimentoPorMao::NadaFoiGravado(ex), {}};
    }
    TLog::Info(QStringLiteral("Estoque"), QStringLiteral("ajuste excluido"), QStringLiteral("codigo=%1").arg(codigo));
    return TResposta::Pronto(QStringLiteral("Pronto"), QStringLiteral("Ajuste excluído."));
}

} // namespace estoque
