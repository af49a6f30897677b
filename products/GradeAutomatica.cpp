/*
 * Turns a choice of sizes into a preview and, for one saved product, into grid rows. PreviaGrade
 * builds and checks the size list, and GerarAgrupado runs it again on the same choice, so the rows
 * written match what the preview described. The rows go through a transaction opened on the
 * program's shared connection, so Recusa is there to be asked beforehand. The product's own stock
 * is touched once, at the end, with the sum of the sizes.
 */
#include "products/GradeAutomatica.h"

#include "base/log/Log.h"
#include "catalogue/CodigosBarras.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "products/CadastroProduto.h"

namespace produtos {

using db::Decimal;

// Anything but a positive whole number counts as no balance: "12" gives 12, while "", "-3" and
// "12,5" give 0.
int SaldoDaGrade(const QString &saldo)
{
    bool ok = false;
    const int n = saldo.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString ModoDaGrade(const TEscolhaGrade &e) { return e.Individual ? QStringLiteral("Individual") : QStringLiteral("Agrupado"); }

// A result is valid only with no message and at least one size, so a caller can test Valida alone;
// an invalid one carries its reason in both Mensagem and Principal.
TPreviaGrade PreviaGrade(const TEscolhaGrade &e)
{
    TPreviaGrade p;
    p.Tamanhos = TamanhosDaGrade(e.Numeros, e.De, e.Ate, e.Dupla, e.Lista, p.Mensagem);
    // Over the limit the whole list is dropped, not cut, so a run cannot make just part of the
    // sizes asked for.
    if (p.Mensagem.isEmpty() && p.Tamanhos.size() > kMaximoTamanhos) {
        p.Mensagem = QStringLiteral("São tamanhos demais de uma vez: no máximo %1.").arg(kMaximoTamanhos);
        p.Tamanhos.clear();
    }
    p.Valida = p.Mensagem.isEmpty() && !p.Tamanhos.isEmpty();
    if (!p.Valida) {
        p.Titulo = QStringLiteral("Ainda não dá para gerar");
        p.Principal = p.Mensagem;
        return p;
    }
    p.Titulo = QStringLiteral("O que vai ser gerado");
    p.Principal = QString::number(p.Tamanhos.size())
                  + (e.Individual ? QStringLiteral(" produtos, um para cada tamanho") : QStringLiteral(" tamanhos na grade deste produto"));
    QString lista;
    for (int i = 0; i < p.Tamanhos.size(); ++i) {
        if (i > 0) {
            lista += QStringLiteral(", ");
            // The length is tested after the separator is added. Two-letter sizes take 4
            // characters each, so 21 are shown: 20 separators make 80, the 21st makes 84 and the
            // dots end the text.
            if (lista.size() > 80) {
                lista += QStringLiteral("...");
                break;
            }
        }
        lista += p.Tamanhos[i];
    }
    p.Detalhe = lista;
    const int saldo = SaldoDaGrade(e.Saldo);
    if (saldo > 0)
        p.Detalhe += QStringLiteral("   ·   saldo %1 em cada").arg(saldo);
    return p;
}

// Only references are kept, so both objects must outlive this one.
TGradeAutomatica::TGradeAutomatica(TDados &dados, TDMEstoque &estoque) : dados_(dados), estoque_(estoque) {}

// GerarAgrupado does not ask this itself; the caller does so before starting it.
QString TGradeAutomatica::Recusa() const
{
    if (dados_.Conexao.sharedHasWrites())
        return QStringLiteral("Há outra gravação em andamento neste terminal. Termine ou feche a operação pendente e tente de novo.");
    return QString();
}

// An invalid choice throws before the transaction opens. After that, each size takes a code, gets
// a bar code, is checked and inserted, and an exception at any step reaches the catch below.
QVector<TGradeAutomatica::TLinha> TGradeAutomatica::GerarAgrupado(int produto, const TEscolhaGrade &e, bool atualizarPai)
{
    const TPreviaGrade previa = PreviaGrade(e);
    if (!previa.Valida)
        throw std::invalid_argument(previa.Mensagem.toStdString());
    const Decimal saldo = Decimal::fromInt(SaldoDaGrade(e.Saldo));
    QVector<TLinha> linhas;
    std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(dados_.Conexao, tx.get());
        q.exec(QStringLiteral("SELECT DESCRICAO, PR_VENDA, PRECO_ATACADO, GRADE FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}});
        if (!q.next())
            throw std::runtime_error(QStringLiteral("O produto %1 não existe.").arg(produto).toStdString());
        const QString descricao = q.field(0).asString().trimmed().toUpper().left(40);
        const Decimal preco = q.field(1).asDecimal(), atacado = q.field(2).asDecimal();
        const bool comGrade = q.field(3).asString() == QLatin1String("S");
        // The row's values are copied out and the cursor closed first, because q runs the inserts
        // below.
        q.close();
        const QString cor = e.Cor.trimmed().toUpper().left(70);
        Decimal total;
        int n = 0;
        for (const QString &tamanho : previa.Tamanhos) {
            TLinha l;
            l.Codigo = dados_.ProximoCodigoGerador(QStringLiteral("PRODUTO_GRADE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_GRADE_ID"), tx.get());
            l.Descricao = descricao;
            l.Cor = cor;
            l.Tamanho = tamanho.toUpper().left(15);
            l.Qtd = saldo;
            l.Preco = preco;
            l.PrecoAtacado = atacado;
            l.CodBarras = catalogo::CodigoBarrasGrade(l.Codigo);
            if (!l.CodBarras.isEmpty()) {
                // The check runs in tx, so it also sees the codes given to earlier sizes of this
                // run.
                const QString dono = TCadastroProduto::CodigoBarrasEmOutraLinha(dados_.Conexao, l.CodBarras, 0, l.Codigo, 0, tx.get());
                if (!dono.isEmpty())
                    throw std::runtime_error(QStringLiteral("O código de barras %1 já é usado: %2").arg(l.CodBarras, dono).toStdString());
            }
            q.exec(QStringLiteral("INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, COR, TAMANHO, QTD, PRECO, PRECO_ATACADO, CODBARRAS) "
                                  "VALUES (:C, :P, :D, :COR, :T, :Q, :PR, :PA, :B)"),
                   {{QStringLiteral("C"), l.Codigo},
                    {QStringLiteral("P"), produto},
                    {QStringLiteral("D"), l.Descricao},
                    {QStringLiteral("COR"), l.Cor},
                    {QStringLiteral("T"), l.Tamanho},
                    {QStringLiteral("Q"), QVariant::fromValue(l.Qtd)},
                    {QStringLiteral("PR"), QVariant::fromValue(l.Preco)},
                    {QStringLiteral("PA"), QVariant::fromValue(l.PrecoAtacado)},
                    {QStringLiteral("B"), l.CodBarras.isEmpty() ? QVariant() : QVariant(l.CodBarras)}});
            // Each size leaves its own entry row here, while the product's balance waits for the
            // total after the loop.
            if (atualizarPai) {
                const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"),
                                                               QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), tx.get());
                q.exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, QTD_A, E_S, TRANSACAO) "
                                      "VALUES (:C, :P, CURRENT_DATE, :Q, 'E', 'IMPLANTAÇÃO DE SALDO GRADE')"),
                       {{QStringLiteral("C"), codigo}, {QStringLiteral("P"), produto}, {QStringLiteral("Q"), QVariant::fromValue(saldo)}});
                total += saldo;
            }
            linhas.push_back(l);
            if (AposTamanho)
                AposTamanho(++n);
        }
        if (!comGrade)
            q.exec(QStringLiteral("UPDATE PRODUTO SET GRADE = 'S' WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}});
        // Six sizes of 12 raise the product by 72 in one call. With a balance of 0 the total stays
        // 0 and the stock module is not called.
        if (atualizarPai && total > Decimal())
            estoque_.AtualizaEstoque(produto, total, Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, tx.get());
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
    // Reached only after the commit, so a run that was rolled back does not get here.
    TPrecoVenda::Invalidar();
    return linhas;
}

} // namespace produtos
