/*
 * Finishes and cancels sale and purchase returns, and issues the return invoice, at finishing or
 * later for a sale return. Each operation first checks its preconditions with plain reads, then
 * opens one transaction, locks the return's row, and applies stock, money, invoice and header
 * before a single commit. A failure rolls all of that back and reaches the caller as an exception
 * with a text for the user. The operations share one Impl, which holds the running transaction,
 * the company settings and the reserved invoice number; these are reset between operations, so one
 * controller runs one operation at a time.
 */
#include "sales/returns/DevolucaoController.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "registers/ChecagemCliente.h"
#include "platform/db/Database.h"
#include "platform/dfe/Chave.h"

#include <QHash>
#include <QSet>
#include <QTime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace devolucao {

namespace {

// Half a cent. Amounts are compared with this margin, so a rounding remainder is not taken for a
// debt, a payment or an excess.
const Decimal TOL_VALOR(5, 3);    // 0.005
const Decimal TOL_QTD(5, 4);      // 0.0005

QVariant dv(const Decimal &v) { return QVariant::fromValue(v); }
// Codes of 0 or less become NULL, so a missing link is stored as no link instead of pointing at a
// record number 0.
QVariant nulo(int v) { return v > 0 ? QVariant(v) : QVariant(); }
Decimal r2(const Decimal &v) { return v.rounded(2); }
QString nl() { return QStringLiteral("\r\n"); }

// The one way a rule says no: the text goes out as an exception. Thrown before the transaction it
// reaches the caller as it stands; thrown inside, it makes the operation roll back and gets the
// "nothing was saved" heading in front.
[[noreturn]] void recusa(const QString &texto) { throw std::runtime_error(texto.toStdString()); }

QString mensagemDe(const std::exception &e)
{
    // Database errors carry their own message, which can have several lines; other exceptions give
    // their what() text.
    if (auto *x = dynamic_cast<const db::Error *>(&e)) {
        // The database's exception text (EX_DEV_SALDO) without the engine's framing lines.
        const QStringList linhas = x->message().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &l : linhas)
            if (l.contains(QLatin1String("Quantidade devolvida maior")))
                return l.trimmed();
        // When no line has the balance guard's wording, the whole database message is shown, so an
        // unforeseen error keeps its detail.
        return x->message();
    }
    return QString::fromUtf8(e.what());
}

// Announces a finished step to whoever set OnPasso. The calls are made inside the open
// transaction, so a std::exception thrown by the hook undoes the operation like any other failure.
void passo(const QString &p)
{
    if (TDevolucaoController::OnPasso)
        TDevolucaoController::OnPasso(p);
}

// Compares only the end of the code, because a CST may come with a digit in front: both "20" and
// "020" end in "20".
bool terminaEm(const QString &cst, std::initializer_list<const char *> finais)
{
    for (const char *f : finais)
        if (cst.endsWith(QLatin1String(f)))
            return true;
    return false;
}

} // namespace

// Both hooks are static and so shared by all controllers of the program. They start empty; without
// OnExcluirNotaAberta the note is closed through TdmNFe, and without OnPasso the steps pass in
// silence.
TDevolucaoController::TExcluirNotaAberta TDevolucaoController::OnExcluirNotaAberta;
std::function<void(const QString &)> TDevolucaoController::OnPasso;

QString FormatarValorDevolucao(const Decimal &v) { return v.rounded(2).toBrazilian(2); }

// These words are stored in TIPO_DEVOLUCAO and read back when a return is cancelled, so changing
// one would break the cancelling of returns already saved. A destination not listed is written as
// an exchange of goods.
QString TextoDoDestino(TDestinoFinanceiroDevolucao d)
{
    switch (d) {
    case TDestinoFinanceiroDevolucao::dfDevolveDinheiro: return QStringLiteral("DEVOLVE DINHEIRO");
    case TDestinoFinanceiroDevolucao::dfEstornaParcela: return QStringLiteral("ESTORNA PARCELA");
    case TDestinoFinanceiroDevolucao::dfGeraCredito: return QStringLiteral("GERA CREDITO");
    case TDestinoFinanceiroDevolucao::dfReembolsoCPagar: return QStringLiteral("REEMBOLSO");
    default: return QStringLiteral("TROCA MERCADORIA");
    }
}

// The reverse of TextoDoDestino. Blanks around the text are ignored, but an empty or unknown text
// becomes an exchange of goods, the destination that moves no money.
TDestinoFinanceiroDevolucao DestinoDoTexto(const QString &tipo)
{
    const QString t = tipo.trimmed();
    if (t == QLatin1String("DEVOLVE DINHEIRO")) return TDestinoFinanceiroDevolucao::dfDevolveDinheiro;
    if (t == QLatin1String("ESTORNA PARCELA")) return TDestinoFinanceiroDevolucao::dfEstornaParcela;
    if (t == QLatin1String("GERA CREDITO")) return TDestinoFinanceiroDevolucao::dfGeraCredito;
    if (t == QLatin1String("REEMBOLSO")) return TDestinoFinanceiroDevolucao::dfReembolsoCPagar;
    return TDestinoFinanceiroDevolucao::dfTrocaMercadoria;
}

// True for the destinations that leave a credit, a refund title or an abatement in someone's name.
// Cash back and exchange of goods can be done for an unnamed customer.
bool DestinoExigeCliente(TDestinoFinanceiroDevolucao d)
{
    return d == TDestinoFinanceiroDevolucao::dfEstornaParcela || d == TDestinoFinanceiroDevolucao::dfGeraCredito
        || d == TDestinoFinanceiroDevolucao::dfReembolsoCPagar;
}

// ---------------------------------------------------------------------------------------------

struct TDevolucaoController::Impl {
    TDados &d;
    db::Transaction *tx = nullptr;   // the operation's transaction while it runs
    // Set by RegistrarSaidaCaixa when the cash leaves the general cash only; finishing copies it
    // into the result and adds a warning to the summary.
    bool FSaiuNoCaixaGeral = false;
    // The active company's settings the operations read once.
    struct Empresa {
        QString uf, serie;
        int crt = 3, nInicial = 0, planoDevolucao = 0, caixaGeral = 0, fpgDinheiro = 0;
    };
    // Filled at the first call of empresa() and cleared at the start of each operation, so a
    // changed setting takes effect at the next operation without a restart.
    std::optional<Empresa> empresa_;

    explicit Impl(TDados &dd) : d(dd) {}

    db::Connection &c() { return d.Conexao; }

    int exec(const QString &sql, const QVariantHash &p = {})
    {
        db::Query q(c(), tx);
        return q.exec(sql, p);
    }
    // First column of the first row, or an invalid QVariant when there is no row; toInt() and
    // toString() then give 0 and an empty text. Like the helpers around it, it runs in tx, so it
    // sees what the current operation has written so far.
    QVariant um(const QString &sql, const QVariantHash &p = {})
    {
        db::Query q(c(), tx);
        q.exec(sql, p);
        return q.next() ? q.field(0).value() : QVariant();
    }
    // As um, for amounts: no row counts as zero.
    Decimal umDec(const QString &sql, const QVariantHash &p = {})
    {
        db::Query q(c(), tx);
        q.exec(sql, p);
        return q.next() ? q.field(0).asDecimal() : Decimal();
    }

    const Empresa &empresa()
    {
        // Reads the company's row once and keeps it. The row is that of the active company,
        // d.idEmpresa, even where the note is issued for the company stored in the return.
        if (!empresa_) {
            Empresa e;
            db::Query q(c(), tx);
            q.exec(QStringLiteral("SELECT UF, NFE_SERIE, CRT, N_INICIAL_NFE, ID_PLANO_CONTA_DEVOLUCAO, ID_CAIXA_GERAL, "
                                  "COD_FPG_DINHEIRO FROM EMPRESA WHERE CODIGO = :E"),
                   {{"E", d.idEmpresa}});
            if (q.next()) {
                e.uf = q.field(0).asString().trimmed();
                e.serie = q.field(1).asString().trimmed();
                // A null CRT becomes 3, the value the purchase note treats as the regime that uses
                // CST and not CSOSN.
                e.crt = q.field(2).isNull() ? 3 : int(q.field(2).asInt());
                e.nInicial = int(q.field(3).asInt());
                e.planoDevolucao = int(q.field(4).asInt());
                e.caixaGeral = int(q.field(5).asInt());
                e.fpgDinheiro = int(q.field(6).asInt());
            }
            // The fiscal number is counted by series, so an empty setting needs a definite value
            // and becomes series 1.
            if (e.serie.isEmpty())
                e.serie = QStringLiteral("1");
            empresa_ = e;
        }
        return *empresa_;
    }

    // Refuses to start while the shared transaction holds uncommitted work; starts our own.
    std::unique_ptr<db::Transaction> iniciar(const QString &recusa_)
    {
        // Work waiting in the shared transaction would be outside this operation's commit and
        // could hold rows it needs, so the operation does not start until that work is closed.
        if (c().sharedHasWrites())
            recusa(recusa_);
        db::TxOptions o;
        o.wait = db::TxOptions::Wait::Timeout;
        // Another terminal's lock is waited for up to 15 seconds. After that the engine reports a
        // conflict, which the locking steps turn into a readable refusal.
        o.lockTimeoutSeconds = 15;
        auto t = c().newTransaction(o);
        t->start();
        // Only a borrowed pointer is kept here; the caller owns the transaction. That is why fim()
        // has to run before the caller's object goes away, on the success path and on the failure
        // path alike.
        tx = t.get();
        return t;
    }
    // From here on the helpers run without the operation's transaction, as they do in the checks
    // before iniciar().
    void fim() { tx = nullptr; }

    // First step of an operation's transaction: holds the return's row until the commit and
    // checks it is still as it was read (state, and no invoice when `semNFe`), by an UPDATE that
    // changes nothing, its row count checked. Another terminal that finished, cancelled or
    // invoiced it meanwhile (committed, or still at it) leaves this one refused in Portuguese.
    void travarComoLido(const QString &tabela, int codigo, const QString &situacao, bool semNFe = false)
    {
        int linhas = 0;
        try {
            // `tabela` is one of this file's fixed names.
            linhas = exec(QStringLiteral("UPDATE ") + tabela + QStringLiteral(" SET SITUACAO = SITUACAO WHERE CODIGO = :C AND SITUACAO = :S")
                              + (semNFe ? QStringLiteral(" AND COALESCE(FK_NFE, 0) = 0") : QString()),
                          {{"C", codigo}, {"S", situacao}});
        } catch (const db::Error &e) {
            // Only conflicts over the row are swallowed: linhas then stays 0 and the refusal below
            // is raised. A lost connection or a broken statement goes on as the error it is.
            if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
                throw;
            TLog::Aviso(QStringLiteral("Devolucao"), QStringLiteral("devolucao tomada por outro terminal"),
                        QStringLiteral("%1 %2 | %3").arg(tabela).arg(codigo).arg(e.message()));
        }
        // Zero rows means that the state, or the absence of an invoice, is no longer as it was
        // read. Example: two terminals read the return as A; the first finishes it, and the
        // second's UPDATE finds no row with state A and stops before touching stock.
        if (linhas != 1)
            recusa(QString::fromUtf8("Esta devolução já foi finalizada, cancelada ou alterada em outro terminal. Atualize a tela."));
    }

    // For a table without a generator in use here: the insert is passed as a callback and receives
    // the code it must use, inside the operation's transaction.
    int codigoMaior(const QString &tabela, const std::function<void(int)> &inserir)
    {
        return d.InserirComProximoCodigo(tabela, tx, inserir);
    }
    int codigoGerador(const QString &tabela, const QString &gerador)
    {
        return d.ProximoCodigoGerador(tabela, QStringLiteral("CODIGO"), gerador, tx);
    }

    // --- stock primitives (real balance only) ---
    bool EhComposicao(int produto)
    {
        return um(QStringLiteral("SELECT COMPOSICAO FROM PRODUTO WHERE CODIGO = :P"), {{"P", produto}}).toString().trimmed()
            == QLatin1String("S");
    }
    // The parts of a composed product with the quantity of each in one unit. They are read into a
    // list first, so the cursor is closed before the stock updates begin.
    std::vector<std::pair<int, Decimal>> Componentes(int produto)
    {
        std::vector<std::pair<int, Decimal>> r;
        db::Query q(c(), tx);
        q.exec(QStringLiteral("SELECT ID_PRODUTO, COALESCE(QUANTIDADE, 0) FROM PRODUTO_COMPOSICAO WHERE FK_PRODUTO = :P"),
               {{"P", produto}});
        while (q.next())
            r.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
        return r;
    }
    // Adds in the database, not from a value read earlier, so movements of other sales are not
    // overwritten. A null balance counts as 0, a negative q takes stock off, and a product marked
    // as a service matches no row and stays as it is.
    void SomarEstoque(int produto, const Decimal &q)
    {
        exec(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :Q WHERE CODIGO = :P "
                            "AND COALESCE(SERVICO, 'N') IN ('', 'N')"),
             {{"Q", dv(q)}, {"P", produto}});
    }
    void BaixarEstoque(int produto, const Decimal &q) { SomarEstoque(produto, -q); }
    void SomarAvariado(int produto, const Decimal &q)
    {
        exec(QStringLiteral("UPDATE PRODUTO SET ESTOQUE_AVARIADO = COALESCE(ESTOQUE_AVARIADO, 0) + :Q WHERE CODIGO = :P "
                            "AND COALESCE(SERVICO, 'N') IN ('', 'N')"),
             {{"Q", dv(q)}, {"P", produto}});
    }
    // A grade code below 1 means the row has no grade, so there is nothing to move. The lot below
    // follows the same rule.
    void MoverGrade(int grade, const Decimal &q)
    {
        if (grade < 1)
            return;
        exec(QStringLiteral("UPDATE PRODUTO_GRADE SET QTD = COALESCE(QTD, 0) + :Q WHERE CODIGO = :G"), {{"Q", dv(q)}, {"G", grade}});
    }
    void MoverLote(int lote, const Decimal &q)
    {
        if (lote < 1)
            return;
        exec(QStringLiteral("UPDATE ESTOQUE_LOTE SET QTD = COALESCE(QTD, 0) + :Q WHERE CODIGO = :L"), {{"Q", dv(q)}, {"L", lote}});
    }
    // Writes one line of the stock history; it moves no balance itself. The callers pass a
    // positive quantity and give the sense by direction, E for in and S for out. The texts are cut
    // to 40 and 255 characters.
    void LancarKardex(int produto, const QString &direcao, const QString &motivo, const QString &transacao, const Decimal &q)
    {
        const int cod = codigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("GEN_ACERTA_ESTOQUE_ID"));
        exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_F, QTD_A, TRANSACAO, MOTIVO) "
                            "VALUES (:C, :P, :D, :ES, 0, :Q, :T, :M)"),
             {{"C", cod}, {"P", produto}, {"D", QDate::currentDate()}, {"ES", direcao}, {"Q", dv(q)},
              {"T", transacao.left(40)}, {"M", motivo.left(255)}});
    }
    // Adds (or with a negative factor takes off) the product's stock, or its components'.
    void MoverProdutoOuComponentes(int produto, const Decimal &q, bool avariado)
    {
        if (EhComposicao(produto)) {
            // A composed product moves its parts and not itself: 2 kits with 3 screws each move 6
            // screws. It goes one level down; a part that is itself composed is moved as a plain
            // product.
            for (const auto &[comp, qtd] : Componentes(produto)) {
                if (avariado)
                    SomarAvariado(comp, q * qtd);
                else
                    SomarEstoque(comp, q * qtd);
            }
        } else if (avariado) {
            SomarAvariado(produto, q);
        } else {
            SomarEstoque(produto, q);
        }
    }

    // --- abatement over open titles ---
    Decimal Abater(bool receber, int origem, int devolucao, const Decimal &valor)
    {
        // One routine serves both sides. The flag picks the receivables of a sale or the payables
        // of a purchase, with the matching column for the amount paid, link column and history
        // mark. These names go into the SQL text, so they must stay fixed words.
        const QString tabela = receber ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR");
        const QString pago = receber ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO");
        const QString fk = receber ? QStringLiteral("FK_VENDA") : QStringLiteral("FK_COMPRA");
        const QString marca = receber ? QStringLiteral(" *DEV.") : QStringLiteral(" *DEV.C.");
        struct Titulo {
            int codigo;
            Decimal valor, juros, desconto, pago, restante;
            QString historico;
        };
        std::vector<Titulo> titulos;
        {
            db::Query q(c(), tx);
            // Takes the titles with something still open, the latest due date first, so the
            // instalments furthest away are reduced before the nearest ones.
            q.exec(QStringLiteral("SELECT CODIGO, COALESCE(VALOR, 0), COALESCE(JUROS, 0), COALESCE(DESCONTO, 0), COALESCE(%1, 0), "
                                  "COALESCE(VL_RESTANTE, 0), HISTORICO FROM %2 WHERE %3 = :O AND COALESCE(VL_RESTANTE, 0) > 0 "
                                  "ORDER BY DTVENCIMENTO DESC, CODIGO DESC")
                       .arg(pago, tabela, fk),
                   {{"O", origem}});
            while (q.next())
                titulos.push_back({int(q.field(0).asInt()), q.field(1).asDecimal(), q.field(2).asDecimal(), q.field(3).asDecimal(),
                                   q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asString()});
        }
        // resta is what is still to be placed and tirado what has been placed. At the end tirado
        // can be less than valor, and the caller decides what happens to the excess.
        Decimal resta = valor, tirado;
        for (const Titulo &t : titulos) {
            if (resta <= TOL_VALOR)
                break;
            // Takes the smaller of what is left and what the title still owes. With 100 to place
            // over titles of 60 and 80, the first gives 60 and is closed, the second gives 40 and
            // keeps 40 open; the trail gets one row for each.
            const Decimal parte = resta > t.restante ? t.restante : resta;
            const Decimal desconto = t.desconto + parte;
            // The balance is worked out again from value, interest, discount and payments, with
            // the abated part counted as discount. It is held at zero, so a title never ends up
            // owing a negative amount.
            Decimal restante = t.valor + t.juros - desconto - t.pago;
            if (restante.isNegative())
                restante = Decimal();
            // A title left with half a cent or less is settled and gets state T. The history takes
            // a mark with the return's number, and the whole text is cut to 50 characters.
            exec(QStringLiteral("UPDATE %1 SET DESCONTO = :DS, VL_RESTANTE = :R, "
                                "SITUACAO = CASE WHEN :FIM = 1 THEN 'T' ELSE SITUACAO END, HISTORICO = :H WHERE CODIGO = :C")
                     .arg(tabela),
                 {{"DS", dv(desconto)}, {"R", dv(restante)}, {"FIM", restante <= TOL_VALOR ? 1 : 0},
                  {"H", (t.historico + marca + QString::number(devolucao)).left(50)}, {"C", t.codigo}});
            // The trail records exactly how much this return took from each title.
            // ReverterAbatimento depends on it, since DESCONTO alone may also hold discounts given
            // for other reasons.
            codigoMaior(QStringLiteral("DEVOLUCAO_ABATIMENTO"), [&](int cod) {
                exec(QStringLiteral("INSERT INTO DEVOLUCAO_ABATIMENTO (CODIGO, ORIGEM, FK_DEVOLUCAO, FK_TITULO, VALOR) "
                                    "VALUES (:C, :O, :D, :T, :V)"),
                     {{"C", cod}, {"O", receber ? "V" : "C"}, {"D", devolucao}, {"T", t.codigo}, {"V", dv(parte)}});
            });
            resta -= parte;
            tirado += parte;
        }
        return tirado;
    }

    // Gives back what a return took off titles (its trail), then drops the trail. Returns the sum.
    Decimal ReverterAbatimento(bool receber, int devolucao)
    {
        // Must mirror Abater: same tables, same columns and the same V or C in ORIGEM, since sale
        // and purchase returns share the trail table and may have equal numbers.
        const QString tabela = receber ? QStringLiteral("CRECEBER") : QStringLiteral("CPAGAR");
        const QString pago = receber ? QStringLiteral("VRECEBIDO") : QStringLiteral("VLPAGO");
        const QString origem = receber ? QStringLiteral("V") : QStringLiteral("C");
        const QString marca = receber ? QStringLiteral(" *CANC.") : QStringLiteral(" *CANC.C.");
        struct Linha {
            int titulo;
            Decimal trilha, valor, juros, desconto, pago;
            QString situacao, historico;
        };
        std::vector<Linha> linhas;
        {
            db::Query q(c(), tx);
            // Starts from the trail and joins each title as it stands now, so payments made after
            // the return was finished enter the new balance.
            q.exec(QStringLiteral("SELECT T.CODIGO, COALESCE(A.VALOR, 0), COALESCE(T.VALOR, 0), COALESCE(T.JUROS, 0), "
                                  "COALESCE(T.DESCONTO, 0), COALESCE(T.%1, 0), T.SITUACAO, T.HISTORICO "
                                  "FROM DEVOLUCAO_ABATIMENTO A JOIN %2 T ON T.CODIGO = A.FK_TITULO "
                                  "WHERE A.ORIGEM = :O AND A.FK_DEVOLUCAO = :D ORDER BY A.CODIGO")
                       .arg(pago, tabela),
                   {{"O", origem}, {"D", devolucao}});
            while (q.next())
                linhas.push_back({int(q.field(0).asInt()), q.field(1).asDecimal(), q.field(2).asDecimal(), q.field(3).asDecimal(),
                                  q.field(4).asDecimal(), q.field(5).asDecimal(), q.field(6).asString().trimmed(),
                                  q.field(7).asString()});
        }
        Decimal soma;
        for (const Linha &l : linhas) {
            // Only this return's share leaves the discount. A title of 100 with 40 abated and 60
            // paid has nothing open; without the 40 it owes 100 - 0 - 60 = 40 again.
            Decimal desconto = l.desconto - l.trilha;
            if (desconto.isNegative())
                desconto = Decimal();
            Decimal restante = l.valor + l.juros - desconto - l.pago;
            if (restante.isNegative())
                restante = Decimal();
            // Only a title marked as settled that owes something again is reopened with state A;
            // any other state is left alone.
            const bool reabre = restante > TOL_VALOR && l.situacao == QLatin1String("T");
            exec(QStringLiteral("UPDATE %1 SET DESCONTO = :DS, VL_RESTANTE = :R, "
                                "SITUACAO = CASE WHEN :A = 1 THEN 'A' ELSE SITUACAO END, HISTORICO = :H WHERE CODIGO = :C")
                     .arg(tabela),
                 {{"DS", dv(desconto)}, {"R", dv(restante)}, {"A", reabre ? 1 : 0},
                  {"H", (l.historico + marca + QString::number(devolucao)).left(50)}, {"C", l.titulo}});
            soma += l.trilha;
        }
        // The trail goes in the same transaction as the titles' update, so the same abatement
        // cannot be given back twice.
        exec(QStringLiteral("DELETE FROM DEVOLUCAO_ABATIMENTO WHERE ORIGEM = :O AND FK_DEVOLUCAO = :D"),
             {{"O", origem}, {"D", devolucao}});
        return soma;
    }

    // VENDAS_DETALHE.QTD_DEVOLVIDA of the sale items the return points at: the sum over the
    // open and finished returns.
    void RecalcularQtdDevolvidaVenda(int devolucao)
    {
        // The items first, then each by its key: an IN over a sub-select would walk every sale item.
        std::vector<qint64> itens;
        {
            db::Query q(c(), tx);
            // Rows of every quantity count here, including 0, so an item whose quantity was
            // brought down to nothing is recounted too. The caller must therefore run this before
            // deleting the zero rows.
            q.exec(QStringLiteral("SELECT DISTINCT FK_DEVOLUCAO_ITEM FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D "
                                  "AND FK_DEVOLUCAO_ITEM IS NOT NULL"),
                   {{"D", devolucao}});
            while (q.next())
                itens.push_back(q.field(0).asInt());
        }
        // The query object is reused for all items. Each item receives the full sum over returns
        // in state A or F, so the outcome depends on the header's state at this moment: when
        // cancelling, the header must already be C.
        db::Query u(c(), tx);
        for (qint64 item : itens)
            u.exec(QStringLiteral("UPDATE VENDAS_DETALHE VD SET VD.QTD_DEVOLVIDA = (SELECT COALESCE(SUM(DD.QTD), 0) FROM DEVOLUCAO_DETALHE DD "
                                  "JOIN DEVOLUCAO_MASTER DM ON DM.CODIGO = DD.FK_DEVOLUCAO WHERE DD.FK_DEVOLUCAO_ITEM = VD.CODIGO "
                                  "AND DM.SITUACAO IN ('A', 'F')) WHERE VD.CODIGO = :I"),
                   {{"I", item}});
    }
    void RecalcularQtdDevolvidaCompra(int devolucao)
    {
        // The same recount for purchase items, over DEVOLUCAO_COMPRA_D. Its order with the
        // header's state and the deletion of zero rows matters in the same way.
        std::vector<qint64> itens;
        {
            db::Query q(c(), tx);
            q.exec(QStringLiteral("SELECT DISTINCT FK_COMPRA_ITEM FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D "
                                  "AND FK_COMPRA_ITEM IS NOT NULL"),
                   {{"D", devolucao}});
            while (q.next())
                itens.push_back(q.field(0).asInt());
        }
        db::Query u(c(), tx);
        for (qint64 item : itens)
            u.exec(QStringLiteral("UPDATE COMPRA_ITENS CI SET CI.QTD_DEVOLVIDA = (SELECT COALESCE(SUM(DD.QTD_DEVOLVIDA), 0) FROM DEVOLUCAO_COMPRA_D DD "
                                  "JOIN DEVOLUCA_COMPRA_M DM ON DM.CODIGO = DD.FK_DEVOLUCAO_COMPRA_M WHERE DD.FK_COMPRA_ITEM = CI.ID "
                                  "AND DM.SITUACAO IN ('A', 'F')) WHERE CI.ID = :I"),
                   {{"I", item}});
    }

    // --- invoice pieces ---
    QString UFDaPessoa(int pessoa)
    {
        return um(QStringLiteral("SELECT UF FROM PESSOA WHERE CODIGO = :P"), {{"P", pessoa}}).toString().trimmed();
    }
    bool MesmoEstado(int pessoa)
    {
        const QString uf = UFDaPessoa(pessoa);
        // A person without a state on file counts as being in the company's own state, which leads
        // to the CFOP prefixes 1 and 5.
        return uf.isEmpty() || uf.compare(empresa().uf, Qt::CaseInsensitive) == 0;
    }
    // The number taken by the operation under way, or 0. It is kept outside the transaction
    // because a rollback removes the note but not the reservation; it must go back to 0 once the
    // note is committed.
    int numeroReservado = 0;
    QString serieReservada;

    int CriarNFeDevolucao(int empresaNota, int pessoa, QString &serie, int &numero, const QString &chave, const QString &obs,
                          const QString &movimento, int vendedor)
    {
        serie = empresa().serie;
        // The number is taken without the operation's transaction, so it has to be remembered at
        // once: any later failure must be able to hand it back.
        numero = d.ProximoNumeroFiscal(QStringLiteral("55"), empresaNota, serie, empresa().nInicial, false);
        numeroReservado = numero;
        serieReservada = serie;
        const int codigo = codigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("GEN_NFE_MASTER_ID"));
        const QString k = chave.trimmed();
        // The header starts in state 1, open, with the totals and the CFOP at 0. The item rows
        // come next, and AjustarCFOPCabecalho and TotalizarNFe then fill these fields. A seller
        // below 1 becomes 1, the note text is cut to 2000 characters, and a referenced key that is
        // not 44 characters long is stored as NULL.
        exec(QStringLiteral(
                 "INSERT INTO NFE_MASTER (CODIGO, NUMERO, SERIE, MODELO, CNF, DATA_EMISSAO, DATA_SAIDA, HORA_EMISSAO, HORA_SAIDA, "
                 "ID_EMITENTE, ID_CLIENTE, FK_USUARIO, FK_VENDEDOR, FKEMPRESA, FINALIDADE, MOVIMENTO, CFOP, CONSUMIDOR_FINAL, "
                 "TIPO_FRETE, SITUACAO, GERA_ES, SUBTOTAL, DESCONTO, TOTAL, FRETE, SEGURO, DESPESAS, OUTROS, OBSCONTRIBUINTE, "
                 "CHAVE_NFE_REFERENCIADA) VALUES (:C, :N, :S, '55', :CNF, :D, :D, :H, :H, :EMIT, :CLI, :U, :V, :E, '3', :M, 0, "
                 "'N', '5', '1', 'N', 0, 0, 0, 0, 0, 0, 0, :OBS, :REF)"),
             {{"C", codigo}, {"N", numero}, {"S", serie}, {"CNF", dfe::sorteiaCNF(numero)}, {"D", QDate::currentDate()},
              {"H", QTime::currentTime()}, {"EMIT", empresaNota}, {"CLI", pessoa}, {"U", d.idUsuario},
              {"V", vendedor < 1 ? 1 : vendedor}, {"E", empresaNota}, {"M", movimento}, {"OBS", obs.left(2000)},
              {"REF", k.size() == 44 ? QVariant(k) : QVariant()}});
        // The number is the note's from now on: its reservation leaves with the operation's commit.
        d.ConsumirReservaFiscal(QStringLiteral("55"), empresaNota, serie, numero, tx);
        return codigo;
    }
    void ReferenciarChave(int nfe, const QString &chave)
    {
        const QString k = chave.trimmed();
        // A key of any other length is not an access key, so no reference row is written and the
        // note goes on without it.
        if (k.size() != 44)
            return;
        const int cod = codigoGerador(QStringLiteral("NFE_REFERENCIA"), QStringLiteral("GEN_NFE_REFERENCIA_ID"));
        exec(QStringLiteral("INSERT INTO NFE_REFERENCIA (CODIGO, FK_NFE, REFERENCIA) VALUES (:C, :N, :R)"),
             {{"C", cod}, {"N", nfe}, {"R", k}});
    }
    // False for a text that is not a number, without asking the database, and for a number missing
    // from the CFOP table.
    bool CFOPCadastrado(const QString &cfop)
    {
        bool ok = false;
        const int n = cfop.trimmed().toInt(&ok);
        return ok && um(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", n}}).toInt() > 0;
    }
    void AjustarCFOPCabecalho(int nfe)
    {
        // The note's header takes the CFOP of its lowest item number, so the items must already be
        // inserted. With no CFOP there the header keeps its 0.
        const QString cfop = um(QStringLiteral("SELECT FIRST 1 CFOP FROM NFE_DETALHE WHERE FKNFE = :N ORDER BY ITEM"), {{"N", nfe}})
                                 .toString()
                                 .trimmed();
        if (cfop.isEmpty())
            return;
        // This refusal comes after rows were written, but still inside the transaction, so the
        // whole operation is undone and the user can register the CFOP and try again.
        if (!CFOPCadastrado(cfop))
            recusa(QStringLiteral("CFOP %1 nao cadastrado na tabela de CFOP. Cadastre-o (menu Fiscal > CFOP) e finalize novamente.")
                       .arg(cfop));
        exec(QStringLiteral("UPDATE NFE_MASTER SET CFOP = :C WHERE CODIGO = :N"), {{"C", cfop.toInt()}, {"N", nfe}});
    }
    // Adds up the item rows as stored and writes the sums to the header, so the header agrees with
    // items that were already rounded one by one.
    void TotalizarNFe(int nfe)
    {
        const int crt = empresa().crt;
        // These regimes classify an item by CSOSN, the others by CST; the flag decides which of
        // the two codes is looked at below.
        const bool simples = crt == 1 || crt == 2 || crt == 4;
        Decimal st, sd, sbi, svi, sbst, svst, sbipi, sipi, sbpis, spis, sbcof, scof, sou, sfr, sseg;
        db::Query q(c(), tx);
        q.exec(QStringLiteral("SELECT TOTAL, DESCONTO, BASE_ICMS, VALOR_ICMS, BASE_ICMS_ST, VALOR_ICMS_ST, BASE_IPI, VALOR_IPI, "
                              "BASE_PIS_ICMS, VALOR_PIS_ICMS, BASE_COFINS_ICMS, VALOR_COFINS_ICMS, OUTROS, FRETE, SEGURO, CST, CSOSN "
                              "FROM NFE_DETALHE WHERE FKNFE = :N"),
               {{"N", nfe}});
        while (q.next()) {
            auto v = [&](int i) { return q.field(i).asDecimal(); };
            // The codes are compared without dots, so "0.00" and "000" are treated alike.
            const QString cst = q.field(15).asString().trimmed().remove(QLatin1Char('.'));
            const QString csosn = q.field(16).asString().trimmed().remove(QLatin1Char('.'));
            st += v(0);
            sd += v(1);
            // The item's own ICMS enters the header only for codes that carry it. An item with
            // CSOSN 500 or a CST ending in 60 may have values in its row, but they are left out of
            // the sums.
            const bool icmsProprio = simples ? csosn == QLatin1String("900")
                                             : terminaEm(cst, {"00", "10", "20", "51", "70", "90"});
            if (icmsProprio) {
                sbi += v(2);
                svi += v(3);
            }
            // For items whose tax was withheld earlier, CST ending in 60 or CSOSN 500, the ST
            // columns do not enter the note's sums.
            if (!cst.endsWith(QLatin1String("60")) && csosn != QLatin1String("500")) {
                sbst += v(4);
                svst += v(5);
            }
            sbipi += v(6);
            sipi += v(7);
            sbpis += v(8);
            spis += v(9);
            sbcof += v(10);
            scof += v(11);
            sou += v(12);
            sfr += v(13);
            sseg += v(14);
        }
        // The cursor over the items is closed before the header of the same note is updated.
        q.close();
        // Total = goods - discount + IPI + other expenses + freight + insurance. With goods
        // 100.00, discount 10.00, IPI 5.00 and freight 8.00 it comes to 103.00.
        exec(QStringLiteral("UPDATE NFE_MASTER SET SUBTOTAL = :ST, DESCONTO = :SD, BASEICMS = :SBI, TOTALICMS = :SVI, "
                            "BASE_ICMS_ST = :SBST, VALOR_ICMS_ST = :SVST, BASE_IPI = :SBIPI, TOTAL_IPI = :SIPI, BASEICMSPIS = :SBPIS, "
                            "TOTALICMSPIS = :SPIS, BASEICMSCOF = :SBCOF, TOTALICMSCOFINS = :SCOF, OUTROS = :SOU, FRETE = :SFR, "
                            "SEGURO = :SSEG, TOTAL = :TOT WHERE CODIGO = :N"),
             {{"ST", dv(st)}, {"SD", dv(sd)}, {"SBI", dv(sbi)}, {"SVI", dv(svi)}, {"SBST", dv(sbst)}, {"SVST", dv(svst)},
              {"SBIPI", dv(sbipi)}, {"SIPI", dv(sipi)}, {"SBPIS", dv(sbpis)}, {"SPIS", dv(spis)}, {"SBCOF", dv(sbcof)},
              {"SCOF", dv(scof)}, {"SOU", dv(sou)}, {"SFR", dv(sfr)}, {"SSEG", dv(sseg)},
              {"TOT", dv(r2(st - sd + sipi + sou + sfr + sseg))}, {"N", nfe}});
    }
    // After a failed operation: the reserved number goes back when it is still the top of its
    // series; otherwise the note tells the user to void it.
    QString DevolverNumeroAposFalha(int empresaNota)
    {
        const int numero = numeroReservado;
        const QString serie = serieReservada;
        // Cleared before the attempt, so the same number is not handed back a second time. Zero
        // means that the operation failed before reserving one.
        numeroReservado = 0;
        if (numero == 0)
            return QString();
        bool devolveu = false;
        // Runs after the rollback, when the note row is gone. A failure here is only logged: the
        // caller is already reporting the original error, and another exception would hide it.
        try {
            devolveu = d.DevolverNumeroFiscalSemNota(QStringLiteral("55"), empresaNota, serie, numero);
        } catch (const std::exception &e) {
            TLog::Erro(QStringLiteral("Devolucao"), QStringLiteral("devolver numero de NF-e"), QString::fromUtf8(e.what()));
        }
        if (devolveu) {
            TLog::Info(QStringLiteral("Devolucao"), QStringLiteral("numero de NF-e devolvido ao contador apos falha"),
                       QStringLiteral("numero %1 serie %2 (o rollback desfez a nota; a proxima emissao reusa o numero)")
                           .arg(numero)
                           .arg(serie));
            return QString();
        }
        TLog::Aviso(QStringLiteral("Devolucao"), QStringLiteral("numero de NF-e consumido sem nota apos falha"),
                    QStringLiteral("numero %1 serie %2 nao voltou ao contador (a serie andou ou o numero esta ocupado)").arg(numero).arg(serie));
        // The text is added to the error message, because a number used up without a note needs
        // action by the user. When the number did go back, the result is empty and the message
        // stays short.
        return nl() + nl()
            + QStringLiteral("ATENCAO: o numero %1 da serie %2 ficou consumido e sem nota. Inutilize-o na tela de NF-e Emitidas, aba Inutilizar.")
                  .arg(numero)
                  .arg(serie);
    }

    int GerarNFeDevolucaoVenda(int devolucao, int venda, QString &serie, int &numero, int vendedor, int empresaNota, int cliente);
    int GerarNFeDevolucaoCompra(int devolucao, int compra, QString &serie, int &numero, int empresaNota, int fornecedor);
    void RetornarEstoqueVenda(int devolucao);
    void RegistrarSaidaCaixa(int devolucao, int empresaNota, const Decimal &valor, int venda);
    QString EncerrarRascunhoNFe(int nfe, int empresaNota, const QDate &emissao, const QString &serie, int numero);
};

// ---------------------------------------------------------------------------------------------
// Class operations

bool TDevolucaoController::VendaTemDocFiscal(TDados &dados, int aVenda, QString &oModelo, QString &oChave)
{
    // The outputs are cleared first, so a false result never leaves an earlier call's values
    // behind. An authorised NF-e, state 2, is preferred; only without a usable one is the NFC-e
    // looked for.
    oModelo.clear();
    oChave.clear();
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT TRIM(N.CHAVE) FROM VENDAS_MASTER V JOIN NFE_MASTER N ON N.CODIGO = V.FK_NFE "
                          "WHERE V.CODIGO = :V AND N.SITUACAO = '2'"),
           {{"V", aVenda}});
    if (q.next()) {
        const QString k = q.field(0).asString().trimmed();
        if (k.size() == 44) {
            oModelo = QStringLiteral("NF-e 55");
            oChave = k;
            return true;
        }
    }
    // A sale may have more than one NFC-e row, so the newest one in state T with a full key is
    // taken.
    q.exec(QStringLiteral("SELECT TRIM(CHAVE) FROM NFCE_MASTER WHERE FK_VENDA = :V AND SITUACAO = 'T' "
                          "AND CHAR_LENGTH(TRIM(CHAVE)) = 44 ORDER BY CODIGO DESC ROWS 1"),
           {{"V", aVenda}});
    if (q.next()) {
        oModelo = QStringLiteral("NFC-e 65");
        oChave = q.field(0).asString().trimmed();
        return true;
    }
    return false;
}

// The key is handed out even when the answer is false, so the caller should use the result and not
// test the text for being empty.
bool TDevolucaoController::CompraTemChave(TDados &dados, int aCompra, QString &oChave)
{
    oChave = dados.Conexao.scalar(QStringLiteral("SELECT CHAVE FROM COMPRA WHERE ID = :C"), {{"C", aCompra}}).toString().trimmed();
    return oChave.size() == 44;
}

// The first digit tells where the goods come from: 1 for the same state, 2 for another. The CFOP
// set in the product wins when it has four characters; otherwise the last three digits of the
// sale's CFOP choose the return's code.
QString TDevolucaoController::CFOPDevolucaoVenda(const QString &aCfopVenda, bool aMesmoEstado, const QString &aCfopDevolucaoProduto)
{
    const QString prefixo = aMesmoEstado ? QStringLiteral("1") : QStringLiteral("2");
    const QString prod = aCfopDevolucaoProduto.trimmed();
    if (prod.size() == 4) {
        // A product code that does not begin with 1 or 2 is returned untouched. One that does has
        // its first digit set again by the state: "1202" for a customer in another state becomes
        // "2202".
        if (!prod.startsWith(QLatin1Char('1')) && !prod.startsWith(QLatin1Char('2')))
            return prod;
        return prefixo + prod.mid(1);
    }
    // Only the last three digits are compared, so 5102 and 6102 give the same result. 5102 in the
    // same state becomes 1202 through the default; 6405 from another state becomes 2411.
    const QString fim = aCfopVenda.trimmed().mid(1, 3);
    QString r = QStringLiteral("202");
    if (fim == QLatin1String("101"))
        r = QStringLiteral("201");
    else if (fim == QLatin1String("401") || fim == QLatin1String("402"))
        r = QStringLiteral("410");
    else if (fim == QLatin1String("403") || fim == QLatin1String("405"))
        r = QStringLiteral("411");
    else if (fim == QLatin1String("655") || fim == QLatin1String("656"))
        r = QStringLiteral("660");
    else if (fim == QLatin1String("910") || fim == QLatin1String("911") || fim == QLatin1String("933") || fim == QLatin1String("949"))
        r = QStringLiteral("949");
    return prefixo + r;
}

// Goes the other way, from an entry code to an exit code: prefix 5 within the state and 6 outside.
// An ending not in the table becomes 202, so entry 1102 gives 5202, while 2403 gives 6411.
QString TDevolucaoController::CFOPDevolucaoCompra(const QString &aCfopEntrada, bool aMesmoEstado)
{
    const QString prefixo = aMesmoEstado ? QStringLiteral("5") : QStringLiteral("6");
    const QString fim = aCfopEntrada.trimmed().mid(1, 3);
    static const QHash<QString, QString> mapa{{"101", "201"}, {"111", "201"}, {"116", "201"}, {"120", "201"},
                                              {"401", "410"}, {"403", "411"}, {"406", "411"}, {"651", "660"},
                                              {"652", "661"}, {"653", "662"}};
    return prefixo + mapa.value(fim, QStringLiteral("202"));
}

// ---------------------------------------------------------------------------------------------

TDevolucaoController::TDevolucaoController(TDados &dados) : d(std::make_unique<Impl>(dados)) {}
// Defined here, where Impl is complete, because the unique_ptr has to be able to destroy it.
TDevolucaoController::~TDevolucaoController() = default;

static const QString TEXTO_TRANSACAO_ATIVA =
    QStringLiteral("Ja existe transacao ativa na conexao; feche a operacao pendente antes de finalizar a devolucao.");

// Stock back for a finished sale return.
void TDevolucaoController::Impl::RetornarEstoqueVenda(int devolucao)
{
    struct Linha {
        int produto, grade, lote;
        Decimal q;
        QString status;
    };
    std::vector<Linha> linhas;
    {
        db::Query q(c(), tx);
        // The lot comes from the return's row or, failing that, from the sale's item; 0 means
        // none. The left join keeps a row even when its sale item cannot be found.
        q.exec(QStringLiteral("SELECT DD.FK_PRODUTO, DD.QTD, COALESCE(DD.FK_GRADE, 0), COALESCE(DD.FK_LOTE, VD.FK_LOTE, 0), "
                              "TRIM(DD.STATUS_RETORNO) FROM DEVOLUCAO_DETALHE DD "
                              "LEFT JOIN VENDAS_DETALHE VD ON VD.CODIGO = DD.FK_DEVOLUCAO_ITEM "
                              "WHERE DD.FK_DEVOLUCAO = :D AND COALESCE(DD.QTD, 0) > 0 ORDER BY DD.CODIGO"),
               {{"D", devolucao}});
        while (q.next()) {
            QString st = q.field(4).asString().trimmed();
            // A row without a status is goods fit for sale. The cancelling code makes the same
            // assumption; if the two differed, the cancel would take the goods from the wrong
            // balance.
            if (st.isEmpty())
                st = QStringLiteral("REVENDA");
            linhas.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()), q.field(1).asDecimal(), st});
        }
    }
    for (const Linha &l : linhas) {
        const bool revenda = l.status == QLatin1String("REVENDA");
        // Goods for resale go back to the normal balance. With any other status they enter the
        // damaged stock, and neither grade nor lot moves, since those hold what can be sold.
        MoverProdutoOuComponentes(l.produto, l.q, !revenda);
        if (revenda) {
            MoverGrade(l.grade, l.q);
            MoverLote(l.lote, l.q);
        }
        // Every row is recorded as an entry. Damaged goods then get an exit as well, so the
        // history shows them arriving and leaving the stock for sale with no net change: 5 in and
        // 5 out.
        LancarKardex(l.produto, QStringLiteral("E"), QStringLiteral("DEVOLUCAO DE VENDA - RETORNO: ") + l.status,
                     QStringLiteral("DEV.VENDA %1").arg(devolucao), l.q);
        if (!revenda)
            LancarKardex(l.produto, QStringLiteral("S"),
                         QStringLiteral("DEVOLUCAO DE VENDA - %1 P/ ESTOQUE AVARIADO").arg(l.status),
                         QStringLiteral("PERDAS DEV.VENDA %1").arg(devolucao), l.q);
    }
    // The return is still open at this point and counts in the sum just as it will when finished,
    // so it makes no difference that the header changes only later.
    RecalcularQtdDevolvidaVenda(devolucao);
}

void TDevolucaoController::Impl::RegistrarSaidaCaixa(int devolucao, int empresaNota, const Decimal &valor, int venda)
{
    // When the session knows of no open till, the user's oldest open one is looked up and kept in
    // the shared session data, where later operations find it. The batch is filled in only if the
    // session has none.
    if (d.idCaixa < 1) {
        db::Query q(c(), tx);
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, LOTE FROM CONTAS WHERE ID_USUARIO = :U AND SITUACAO = 'A' ORDER BY CODIGO"),
               {{"U", d.idUsuario}});
        if (q.next()) {
            d.idCaixa = int(q.field(0).asInt());
            if (d.Lote < 1)
                d.Lote = int(q.field(1).asInt());
        }
    }
    // The batch in vidLote takes precedence over the one in Lote; with neither, 0 goes on and is
    // stored as NULL.
    const int subcaixa = d.vidLote > 0 ? d.vidLote : d.Lote;
    const Empresa &e = empresa();
    const int cod = codigoGerador(QStringLiteral("CAIXA"), QStringLiteral("GEN_CAIXA"));
    // The exit from the general cash is always written. FK_DEVOLUCAO ties it to the return, and
    // this is how the cancel finds the row to delete. Settings with value 0 are stored as NULL.
    exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, EMPRESA, DOC, HISTORICO, ENTRADA, SAIDA, HORA_EMISSAO, ID_USUARIO, "
                        "FKPLANO, FKCONTA, FPG, FK_DEVOLUCAO, TRANSFERENCIA, TIPO_MOVIMENTO, ID_SUBCAIXA) VALUES (:C, :D, :E, :DOC, "
                        ":H, 0, :S, :HR, :U, :PL, :CT, :FPG, :DEV, 0, 'DE', :SUB)"),
         {{"C", cod}, {"D", QDate::currentDate()}, {"E", empresaNota}, {"DOC", QString::number(venda)},
          {"H", QStringLiteral("DEVOLUCAO DA VENDA No.%1").arg(venda).left(50)}, {"S", dv(valor)}, {"HR", QTime::currentTime()},
          {"U", d.idUsuario}, {"PL", nulo(e.planoDevolucao)}, {"CT", nulo(e.caixaGeral)}, {"FPG", nulo(e.fpgDinheiro)},
          {"DEV", devolucao}, {"SUB", nulo(subcaixa)}});
    passo(QStringLiteral("caixa"));
    // The operator's drawer gets its copy only when both till and batch are known. The count first
    // makes sure that a return which already has its copy is not taken out of the drawer twice.
    if (subcaixa > 0 && d.idCaixa > 0) {
        if (um(QStringLiteral("SELECT COUNT(*) FROM CONTAS_MOVIMENTO WHERE FK_DEVOLUCAO = :D"), {{"D", devolucao}}).toInt() > 0) {
            TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("Espelho de devolucao ja existia"),
                        QStringLiteral("devolucao %1: CONTAS_MOVIMENTO nao foi gravado duas vezes").arg(devolucao));
            return;
        }
        const int cm = codigoGerador(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("GEN_CONTAS_MOVIMENTO"));
        exec(QStringLiteral("INSERT INTO CONTAS_MOVIMENTO (CODIGO, ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, HORA, ENTRADA, SAIDA, "
                            "FKVENDA, LOTE, TROCA, TROCO, FK_DEVOLUCAO) VALUES (:C, :CX, :U, :H, :D, :HR, 0, :S, 0, :L, 0, 0, :DEV)"),
             {{"C", cm}, {"CX", d.idCaixa}, {"U", d.idUsuario}, {"H", QStringLiteral("DEVOLUCAO VENDA No.%1").arg(venda).left(50)},
              {"D", QDate::currentDate()}, {"HR", QTime::currentTime()}, {"S", dv(valor)}, {"L", subcaixa}, {"DEV", devolucao}});
        return;
    }
    // No open till: the money shows only in the general cash, so the operator's drawer will not
    // account for it. The operation goes on, but the result and the log say so.
    FSaiuNoCaixaGeral = true;
    TLog::Aviso(QStringLiteral("Fechamento"), QStringLiteral("Devolucao em dinheiro sem caixa aberto"),
                QStringLiteral("devolucao %1: a saida de R$%2 entrou no caixa geral e NAO na gaveta do operador")
                    .arg(devolucao)
                    .arg(FormatarValorDevolucao(valor)));
}

// ---------------------------------------------------------------------------------------------
// Finishing a sale return

TResultadoDevolucao TDevolucaoController::FinalizarDevolucaoVenda(int aDevolucao, TDestinoFinanceiroDevolucao aDestino,
                                                                  bool aEmitirNFe)
{
    TResultadoDevolucao r;
    Impl &m = *d;
    m.tx = nullptr;
    // Each operation reads the company settings afresh. With tx set to nullptr just above, the
    // checks that follow run outside any transaction of the operation.
    m.empresa_.reset();
    // 1-3
    int venda = 0, cliente = 0, empresaDev = 0, vendedor = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_VENDA, 0), COALESCE(FK_CLIENTE, 0), COALESCE(FKEMPRESA, 0), "
                              "COALESCE(FK_VENDEDOR, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"),
               {{"D", aDevolucao}});
        if (!q.next())
            recusa(QStringLiteral("Devolucao %1 nao encontrada.").arg(aDevolucao));
        if (q.field(0).asString().trimmed() != QLatin1String("A"))
            recusa(QStringLiteral("Somente devolucao ABERTA pode ser finalizada."));
        venda = int(q.field(1).asInt());
        cliente = int(q.field(2).asInt());
        empresaDev = int(q.field(3).asInt());
        vendedor = int(q.field(4).asInt());
    }
    // Without the sale there is no balance to check, no title to abate and no document to refer
    // to, so the return cannot be finished.
    if (venda < 1)
        recusa(QStringLiteral("Devolucao sem venda de origem vinculada (rastreabilidade obrigatoria). Use o botao Importar Venda."));
    // 4
    if (DestinoExigeCliente(aDestino)) {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{"E", empresaDev}});
        // Compares with the sale's default customer, the unnamed consumer. A company without a row
        // in VENDAS_PARAMETROS skips this test, and the checks further down still refuse a credit
        // or a refund with no customer at all.
        if (q.next() && int(q.field(0).asInt()) == cliente)
            recusa(QStringLiteral("O destino financeiro escolhido exige CLIENTE IDENTIFICADO: credito, reembolso ou estorno de parcela "
                                  "em nome do consumidor final nao tem titular. Use o botao F8 | Identificar na tela de devolucao."));
    }
    // 5
    Decimal dinheiroVenda;
    {
        db::Query q(m.c());
        // The cash that really stayed is the amount handed over less the change: 100.00 paid with
        // 20.00 of change leaves 80.00 as the ceiling for cash back.
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(DINHEIRO, 0) - COALESCE(TROCO, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"),
               {{"V", venda}});
        if (!q.next())
            recusa(QStringLiteral("Venda de origem %1 nao encontrada.").arg(venda));
        if (q.field(0).asString().trimmed() != QLatin1String("F"))
            recusa(QStringLiteral("Venda de origem nao esta FINALIZADA."));
        dinheiroVenda = q.field(1).asDecimal();
    }
    // 6-7
    Decimal total;
    {
        db::Query q(m.c());
        // Sums without grouping always give exactly one row, which is why the result of next() is
        // not looked at. The three values are the total, the number of rows with a quantity, and
        // how many of those have no sale item behind them.
        q.exec(QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0), COUNT(*), SUM(CASE WHEN FK_DEVOLUCAO_ITEM IS NULL THEN 1 ELSE 0 END) "
                              "FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D AND COALESCE(QTD, 0) > 0"),
               {{"D", aDevolucao}});
        q.next();
        total = q.field(0).asDecimal().rounded(2);
        if (q.field(1).asInt() == 0)
            recusa(QStringLiteral("Informe a quantidade a devolver em ao menos um item."));
        // A row typed by hand points at no sale item and would escape the balance check, which
        // only follows the links to the sale's items.
        if (q.field(2).asInt() > 0)
            recusa(QStringLiteral("Ha item digitado sem vinculo com a venda de origem (ID_ITEM_ORIGEM). Remova-o e use o Importar Venda."));
    }
    // 8: returnable balance over the open and finished returns of the sale. Read again, with the
    // cash cap of step 11, under the sale's lock once the transaction holds it (below).
    auto conferirSaldoDevolvivel = [&] {
        // The lambda reads m.tx when it is called: before iniciar() that is no transaction,
        // afterwards the operation's own. The return itself is open and already in the sum: with 3
        // sold, 2 in an earlier return and 2 in this one, 4 is above 3.0005 and the product is
        // refused.
        db::Query q(m.c(), m.tx);
        q.exec(QStringLiteral("SELECT VD.ID_PRODUTO FROM VENDAS_DETALHE VD WHERE VD.FKVENDA = :V AND "
                              "(SELECT COALESCE(SUM(DD.QTD), 0) FROM DEVOLUCAO_DETALHE DD JOIN DEVOLUCAO_MASTER DM ON DM.CODIGO = DD.FK_DEVOLUCAO "
                              "WHERE DD.FK_DEVOLUCAO_ITEM = VD.CODIGO AND DM.SITUACAO IN ('A', 'F')) > COALESCE(VD.QTD, 0) + 0.0005 "
                              "ORDER BY VD.CODIGO ROWS 1"),
               {{"V", venda}});
        if (q.next())
            recusa(QStringLiteral("Produto %1: quantidade a devolver excede o saldo devolvivel da venda.").arg(q.field(0).asInt()));
    };
    // 11: cash back is capped by the cash paid less earlier finished cash returns of the sale.
    auto conferirDinheiroDaVenda = [&] {
        // Worked example: 80.00 stayed in cash and an earlier return gave back 30.00, so 50.00 is
        // available. A return of 50.00 passes; 50.01 is above 50.005 and is refused. The current
        // return is left out of the earlier ones by its code.
        if (aDestino == TDestinoFinanceiroDevolucao::dfDevolveDinheiro && dinheiroVenda > Decimal()) {
            const Decimal jaDevolvido = m.umDec(
                QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0) FROM DEVOLUCAO_MASTER WHERE FK_VENDA = :V AND SITUACAO = 'F' "
                               "AND TRIM(TIPO_DEVOLUCAO) = 'DEVOLVE DINHEIRO' AND CODIGO <> :D"),
                {{"V", venda}, {"D", aDevolucao}});
            const Decimal disponivel = dinheiroVenda - jaDevolvido;
            if (total > disponivel + TOL_VALOR)
                recusa(QStringLiteral("Valor devolvido maior que o valor pago em dinheiro (R$%1).").arg(FormatarValorDevolucao(disponivel)));
        }
    };
    // This first run gives an early answer without holding any lock; the binding one is repeated
    // inside the transaction.
    conferirSaldoDevolvivel();
    // 9
    if (aEmitirNFe) {
        QString mod, chave;
        // The return note must refer to an authorised document of the sale. The test is made here
        // so that no fiscal number is taken for a note that could not be completed.
        if (!VendaTemDocFiscal(m.d, venda, mod, chave))
            recusa(QStringLiteral("Venda sem documento fiscal autorizado. Finalize sem emissao de NFe (estorno interno)."));
        if (cliente < 1)
            recusa(QStringLiteral("NFe de devolucao exige cliente identificado na devolucao."));
    }
    // 10
    if ((aDestino == TDestinoFinanceiroDevolucao::dfGeraCredito || aDestino == TDestinoFinanceiroDevolucao::dfReembolsoCPagar)
        && cliente < 1)
        recusa(QStringLiteral("Credito/Reembolso exige cliente identificado."));
    // 11
    if (aDestino == TDestinoFinanceiroDevolucao::dfDevolveDinheiro && dinheiroVenda <= Decimal())
        recusa(QStringLiteral("Venda nao foi recebida em dinheiro; use Gera Credito ou Reembolso."));
    // The sale without cash was refused just above, so the cap is checked only where there was
    // cash to give back.
    conferirDinheiroDaVenda();
    // 12
    m.FSaiuNoCaixaGeral = false;
    auto tx = m.iniciar(TEXTO_TRANSACAO_ATIVA);
    // The return's own company issues the note and owns the entries; the active company steps in
    // only when the return has none.
    const int empresaNota = empresaDev > 0 ? empresaDev : m.d.idEmpresa;
    int fkCredito = 0, fkCpagar = 0, codigoNFe = 0, numeroNFe = 0;
    QString serieNFe;
    try {
        // The return's row is taken before the sale's. Keeping this order in each operation that
        // needs both avoids two terminals each holding what the other waits for.
        m.travarComoLido(QStringLiteral("DEVOLUCAO_MASTER"), aDevolucao, QStringLiteral("A"));
        // Two returns of one sale finished on two terminals at once: the sale's row is held until
        // the commit, so the second waits for the first and reads its finished return.
        try {
            db::Query trava(m.c(), m.tx);
            trava.exec(QStringLiteral("SELECT CODIGO FROM VENDAS_MASTER WHERE CODIGO = :V WITH LOCK"), {{"V", venda}});
            trava.next();
        } catch (const db::Error &e) {
            // A conflict means that the other terminal kept the sale for longer than the wait. It
            // becomes a request to try again, and other database errors pass through.
            if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
                throw;
            TLog::Aviso(QStringLiteral("Devolucao"), QStringLiteral("venda em devolucao em outro terminal"),
                        QStringLiteral("venda %1 | %2").arg(venda).arg(e.message()));
            recusa(QString::fromUtf8("Outra devolução desta venda está sendo finalizada em outro terminal. Tente novamente."));
        }
        // Repeated now that the sale is held: since the first check, another terminal may have
        // finished a return of the same sale, and its quantities and cash must count.
        conferirSaldoDevolvivel();
        conferirDinheiroDaVenda();
        m.RetornarEstoqueVenda(aDevolucao);
        passo(QStringLiteral("estoque"));
        switch (aDestino) {
        case TDestinoFinanceiroDevolucao::dfDevolveDinheiro:
            // The whole total leaves in cash; the cap checked above guarantees that the sale
            // brought in that much.
            m.RegistrarSaidaCaixa(aDevolucao, empresaNota, total, venda);
            r.ValorCaixa = total;
            break;
        case TDestinoFinanceiroDevolucao::dfEstornaParcela: {
            // Open instalments are reduced first and only the excess becomes credit. A return of
            // 100.00 against 70.00 still open takes off 70.00 and gives a credit of 30.00.
            const Decimal tirado = m.Abater(true, venda, aDevolucao, total);
            r.ValorAbatidoParcelas = tirado;
            const Decimal excesso = total - tirado;
            if (excesso > TOL_VALOR) {
                // The instalments were already changed at this point. The refusal is still correct
                // because the rollback in the catch block restores them.
                if (cliente < 1)
                    recusa(QStringLiteral("Parcelas em aberto (R$%1) nao cobrem o valor devolvido; identifique o cliente na devolucao "
                                          "para gerar credito do excedente.")
                               .arg(FormatarValorDevolucao(tirado)));
                fkCredito = m.codigoGerador(QStringLiteral("CLIENTE_CREDITO"), QStringLiteral("GEN_CLIENTE_CREDITO_ID"));
                m.exec(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, FK_DEVOLUCAO, "
                                      "FK_USUARIO, HISTORICO) VALUES (:C, :CLI, :E, :D, :H, 'G', :V, :DEV, :U, :HIST)"),
                       {{"C", fkCredito}, {"CLI", cliente}, {"E", empresaNota}, {"D", QDate::currentDate()}, {"H", QTime::currentTime()},
                        {"V", dv(r2(excesso))}, {"DEV", aDevolucao}, {"U", m.d.idUsuario},
                        {"HIST", QStringLiteral("CREDITO GERADO PELA DEVOLUCAO No.%1").arg(aDevolucao)}});
                r.ValorCredito = r2(excesso);
            }
            break;
        }
        case TDestinoFinanceiroDevolucao::dfGeraCredito:
            // The full total becomes a credit entry of type G linked to the return. The cancel
            // looks for exactly this type and link, both to see whether the credit was used and to
            // delete it.
            fkCredito = m.codigoGerador(QStringLiteral("CLIENTE_CREDITO"), QStringLiteral("GEN_CLIENTE_CREDITO_ID"));
            m.exec(QStringLiteral("INSERT INTO CLIENTE_CREDITO (CODIGO, FK_CLIENTE, FKEMPRESA, DATA, HORA, TIPO, VALOR, FK_DEVOLUCAO, "
                                  "FK_USUARIO, HISTORICO) VALUES (:C, :CLI, :E, :D, :H, 'G', :V, :DEV, :U, :HIST)"),
                   {{"C", fkCredito}, {"CLI", cliente}, {"E", empresaNota}, {"D", QDate::currentDate()}, {"H", QTime::currentTime()},
                    {"V", dv(total)}, {"DEV", aDevolucao}, {"U", m.d.idUsuario},
                    {"HIST", QStringLiteral("CREDITO GERADO PELA DEVOLUCAO No.%1").arg(aDevolucao)}});
            r.ValorCredito = total;
            break;
        case TDestinoFinanceiroDevolucao::dfReembolsoCPagar:
            // A refund is a payable in the customer's name, due on the day itself, open and with
            // the full amount outstanding. Its code goes into the return's header so that the
            // cancel can find it again.
            fkCpagar = m.codigoGerador(QStringLiteral("CPAGAR"), QStringLiteral("GEN_CPAGAR_ID"));
            m.exec(QStringLiteral("INSERT INTO CPAGAR (CODIGO, DATA, FKFORNECE, DOC, VALOR, DTVENCIMENTO, HISTORICO, VLPAGO, VL_RESTANTE, "
                                  "SITUACAO, FKEMPRESA, FK_USUARIO) VALUES (:C, :D, :F, :DOC, :V, :D, :H, 0, :V, 'A', :E, :U)"),
                   {{"C", fkCpagar}, {"D", QDate::currentDate()}, {"F", cliente}, {"DOC", QStringLiteral("DEV.%1").arg(aDevolucao)},
                    {"V", dv(total)}, {"H", QStringLiteral("REEMBOLSO DEVOLUCAO No.%1").arg(aDevolucao).left(50)},
                    {"E", empresaNota}, {"U", m.d.idUsuario}});
            r.ValorReembolso = total;
            break;
        // An exchange of goods moves no money; only the stock, the optional note and the header
        // change.
        default:
            break;
        }
        passo(QStringLiteral("financeiro"));
        // The note comes after stock and money, so most failures happen before a fiscal number is
        // taken.
        if (aEmitirNFe)
            codigoNFe = m.GerarNFeDevolucaoVenda(aDevolucao, venda, serieNFe, numeroNFe, vendedor, empresaNota, cliente);
        passo(QStringLiteral("nfe"));
        // The cancel reads the destination back from TIPO_DEVOLUCAO: a return finished without
        // one keeps the destination it was finished with.
        m.exec(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET SITUACAO = 'F', TOTAL = :T, FK_NFE = :NFE, FK_CREDITO = :CR, FK_CPAGAR = :CP, "
                              "DATA_FINALIZACAO = :D, HORA_FINALIZACAO = :H, FK_USUARIO_FINALIZACAO = :U, "
                              "TIPO_DEVOLUCAO = CASE WHEN TRIM(COALESCE(TIPO_DEVOLUCAO, '')) = '' THEN :TIPO ELSE TIPO_DEVOLUCAO END "
                              "WHERE CODIGO = :DEV"),
               {{"TIPO", TextoDoDestino(aDestino)}, {"T", dv(total)}, {"NFE", nulo(codigoNFe)}, {"CR", nulo(fkCredito)}, {"CP", nulo(fkCpagar)}, {"D", QDate::currentDate()},
                {"H", QTime::currentTime()}, {"U", m.d.idUsuario}, {"DEV", aDevolucao}});
        // Rows left at 0 have no further use. They have to go after RetornarEstoqueVenda, whose
        // recount also covers the sale items these rows point at.
        m.exec(QStringLiteral("DELETE FROM DEVOLUCAO_DETALHE WHERE FK_DEVOLUCAO = :D AND COALESCE(QTD, 0) = 0"), {{"D", aDevolucao}});
        passo(QStringLiteral("cabecalho"));
        tx->commit();
        // From the commit on, the number belongs to a note that exists. If it stayed remembered, a
        // later failed operation would try to give it back.
        m.numeroReservado = 0;
        m.fim();
    } catch (const std::exception &e) {
        // The failure may come from the commit itself, after which the transaction may no longer
        // be active, so this is asked before rolling back.
        if (tx->isActive())
            tx->rollback();
        m.fim();
        // Only after the rollback: until then the note with this number still exists and the
        // number could not be free.
        const QString nota = m.DevolverNumeroAposFalha(empresaNota);
        throw std::runtime_error(
            (QStringLiteral("Devolucao NAO finalizada (nenhum dado foi gravado): ") + mensagemDe(e) + nota).toStdString());
    }
    r.ValorDevolucao = total;
    r.CodigoNFe = codigoNFe;
    r.NumeroNFe = numeroNFe;
    r.SerieNFe = serieNFe;
    r.SaiuNoCaixaGeral = m.FSaiuNoCaixaGeral;
    // The summary is built after the commit, from amounts that were really written. Each part
    // starts with a line break, so the screen can add it to its own heading.
    QString s = nl() + QStringLiteral("Valor devolvido: R$") + FormatarValorDevolucao(total);
    if (r.ValorAbatidoParcelas > Decimal())
        s += nl() + QStringLiteral("Abatido nas parcelas em aberto: R$") + FormatarValorDevolucao(r.ValorAbatidoParcelas);
    if (r.ValorCredito > Decimal())
        s += nl() + QStringLiteral("Credito gerado para o cliente: R$") + FormatarValorDevolucao(r.ValorCredito);
    if (r.ValorReembolso > Decimal())
        s += nl() + QStringLiteral("Titulo de reembolso no Contas a Pagar: R$") + FormatarValorDevolucao(r.ValorReembolso);
    if (r.ValorCaixa > Decimal())
        s += nl() + QStringLiteral("Saida de caixa (dinheiro): R$") + FormatarValorDevolucao(r.ValorCaixa);
    if (r.SaiuNoCaixaGeral)
        s += nl() + QStringLiteral("ATENCAO: sem caixa aberto, a saida entrou no caixa GERAL e nao na gaveta do operador.");
    if (codigoNFe > 0)
        s += nl() + QStringLiteral("NF-e de devolucao gerada: No.%1 serie %2 (ABERTA - transmita pela tela de NFe).").arg(numeroNFe).arg(serieNFe);
    r.Resumo = s;
    TLog::Info(QStringLiteral("Devolucao"), QStringLiteral("devolucao finalizada"),
               QStringLiteral("devolucao %1 venda %2 destino %3 total %4").arg(aDevolucao).arg(venda).arg(TextoDoDestino(aDestino), total.toString()));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Return invoice of a sale return

int TDevolucaoController::Impl::GerarNFeDevolucaoVenda(int devolucao, int venda, QString &serie, int &numero, int vendedor,
                                                       int empresaNota, int cliente)
{
    // 1. source document
    int fonte = 0;
    // Tells the two sources apart for the rest of the method: item table, link column and name of
    // the discount column all depend on it.
    bool fonteNFe = false;
    QString chave;
    {
        db::Query q(c(), tx);
        q.exec(QStringLiteral("SELECT N.CODIGO, TRIM(N.CHAVE) FROM VENDAS_MASTER V JOIN NFE_MASTER N ON N.CODIGO = V.FK_NFE "
                              "WHERE V.CODIGO = :V AND N.SITUACAO = '2'"),
               {{"V", venda}});
        if (q.next() && q.field(1).asString().trimmed().size() == 44) {
            fonte = int(q.field(0).asInt());
            chave = q.field(1).asString().trimmed();
            fonteNFe = true;
        }
        // The NFC-e is tried only when there is no authorised NF-e with a 44-character key, the
        // same preference as in VendaTemDocFiscal. It is looked up again here because the item
        // rows need the document's code as well as its key.
        if (!fonteNFe) {
            q.exec(QStringLiteral("SELECT CODIGO, TRIM(CHAVE) FROM NFCE_MASTER WHERE FK_VENDA = :V AND SITUACAO = 'T' "
                                  "AND CHAR_LENGTH(TRIM(CHAVE)) = 44 ORDER BY CODIGO DESC ROWS 1"),
                   {{"V", venda}});
            if (q.next()) {
                fonte = int(q.field(0).asInt());
                chave = q.field(1).asString().trimmed();
            }
        }
    }
    if (fonte == 0)
        recusa(QStringLiteral("Venda %1 sem documento fiscal autorizado; emissao de NFe de devolucao indisponivel (use o estorno interno).")
                   .arg(venda));
    // In the 44-digit access key the document model takes the 21st and 22nd digits. Only a key of
    // model 55 or 65 is used as a reference; otherwise the note is made without one, and the key
    // still appears in the note's text.
    const QString modeloChave = chave.mid(20, 2);
    const bool chaveUsavel = modeloChave == QLatin1String("55") || modeloChave == QLatin1String("65");
    const bool mesmoEstado = MesmoEstado(cliente);
    const QString obs = QStringLiteral("DEVOLUCAO DE VENDA - VENDA No.%1 - DEVOLUCAO No.%2 - DOC.ORIGINAL CHAVE %3")
                            .arg(venda)
                            .arg(devolucao)
                            .arg(chave);
    // serie and numero are filled in by the call and go back to the caller for the header and the
    // message.
    const int nfe = CriarNFeDevolucao(empresaNota, cliente, serie, numero, chaveUsavel ? chave : QString(), obs,
                                      QStringLiteral("E"), vendedor);
    if (chaveUsavel)
        ReferenciarChave(nfe, chave);

    struct Linha {
        int produto, grade, lote, itemVenda;
        Decimal q;
    };
    std::vector<Linha> linhas;
    {
        db::Query q(c(), tx);
        // The inner join with the sale's items gives the product and the item number as sold;
        // these two find the matching row in the fiscal document.
        q.exec(QStringLiteral("SELECT VD.ID_PRODUTO, DD.QTD, COALESCE(DD.FK_GRADE, 0), COALESCE(DD.FK_LOTE, VD.FK_LOTE, 0), "
                              "COALESCE(VD.ITEM, 0) FROM DEVOLUCAO_DETALHE DD JOIN VENDAS_DETALHE VD ON VD.CODIGO = DD.FK_DEVOLUCAO_ITEM "
                              "WHERE DD.FK_DEVOLUCAO = :D AND COALESCE(DD.QTD, 0) > 0 ORDER BY VD.ITEM"),
               {{"D", devolucao}});
        while (q.next())
            linhas.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()), int(q.field(4).asInt()),
                              q.field(1).asDecimal()});
    }
    // Both item tables are searched with the same two statements, changing only the table and link
    // column names, which are fixed texts. The value bound is the code of the source document.
    const QString tabelaFonte = fonteNFe ? QStringLiteral("NFE_DETALHE") : QStringLiteral("NFCE_DETALHE");
    const QString fkFonte = fonteNFe ? QStringLiteral("FKNFE") : QStringLiteral("FKVENDA");
    db::Query porItem(c(), tx), porProduto(c(), tx), pr(c(), tx), insere(c(), tx);
    // Points at the query that found the current item. The two lambdas below read through it, so
    // their values follow whichever search succeeded.
    db::Query *achado = &porItem;
    auto valor = [&](const char *col) -> Decimal {
        db::Query &fiscal = *achado;
        // The two item tables do not have all columns in common. A column the source does not have
        // counts as zero here, and as an empty text in the lambda below.
        const int i = fiscal.fieldIndex(QLatin1String(col));
        return i < 0 ? Decimal() : fiscal.field(i).asDecimal();
    };
    auto texto = [&](const char *col) -> QString {
        db::Query &fiscal = *achado;
        const int i = fiscal.fieldIndex(QLatin1String(col));
        return i < 0 ? QString() : fiscal.field(i).asString().trimmed();
    };
    int linha = 0;
    for (const Linha &l : linhas) {
        // b. the source item: same product and item number, else the product's first row
        bool achou = false;
        achado = &porItem;
        porItem.exec(QStringLiteral("SELECT * FROM %1 WHERE %2 = :F AND ID_PRODUTO = :P AND ITEM = :I ROWS 1").arg(tabelaFonte, fkFonte),
                     {{"F", fonte}, {"P", l.produto}, {"I", l.itemVenda}});
        achou = porItem.next();
        if (!achou) {
            achado = &porProduto;
            porProduto.exec(QStringLiteral("SELECT * FROM %1 WHERE %2 = :F AND ID_PRODUTO = :P ORDER BY ITEM ROWS 1").arg(tabelaFonte, fkFonte),
                            {{"F", fonte}, {"P", l.produto}});
            achou = porProduto.next();
        }
        if (!achou)
            recusa(QStringLiteral("Produto %1 nao consta no documento fiscal original da venda %2; NFe de devolucao bloqueada (blindagem).")
                       .arg(l.produto)
                       .arg(venda));
        // c. ratio
        Decimal qFonte = valor("QTD");
        // A source row without a quantity cannot give a ratio; with the returned quantity in its
        // place the ratio is 1 and the row's values are taken in full.
        if (qFonte <= Decimal())
            qFonte = l.q;
        // The part of the sold item that comes back, with 10 decimals: 4 of 10 gives 0.4, and an
        // ICMS base of 250.00 in the source becomes 100.00 in the return.
        Decimal razao = l.q.divided(qFonte, 10);
        // Half a percent over the document's quantity is tolerated for rounding and then cut to 1,
        // so the note cannot return more tax than the document charged. 10.04 of 10 passes as 1;
        // 10.06 of 10 is 1.006 and is refused.
        if (razao > Decimal(1005, 3))
            recusa(QStringLiteral("Produto %1: quantidade devolvida maior que a do documento fiscal original.").arg(l.produto));
        if (razao > Decimal::fromInt(1))
            razao = Decimal::fromInt(1);
        auto prop = [&](const char *col) { return r2(valor(col) * razao); };
        const Decimal preco = valor("PRECO");
        // The discount has a different column name in each source table, hence the choice before
        // it is shared out by the ratio.
        const Decimal desconto = r2((fonteNFe ? valor("DESCONTO") : valor("VDESCONTO")) * razao);
        QString ncm = texto("NCM"), unidade = texto("UNIDADE"), codBarra = texto("COD_BARRA"), descricao = texto("DESCRICAO");
        const QString cfopFonte = texto("CFOP");
        // The number of the item in the source document, taken as a whole number. It is read while
        // the source row is still open and used for the reference further down.
        const int itemFonte = int(valor("ITEM").rounded(0, db::Decimal::Rounding::TowardZero).mantissa());
        // The unit price and the rates are copied as they were; only amounts follow the quantity.
        // The codes are cut to the lengths given here.
        QVariantHash p{{"QTD", dv(l.q)},
                       {"PRECO", dv(preco)},
                       {"TOTAL", dv(r2(l.q * preco))},
                       {"DESCONTO", dv(desconto)},
                       {"ALIQ_ICMS", dv(valor("ALIQ_ICMS"))},
                       {"ALIQ_PIS_ICMS", dv(valor("ALIQ_PIS_ICMS"))},
                       {"ALIQ_COFINS_ICMS", dv(valor("ALIQ_COFINS_ICMS"))},
                       {"ALIQ_IPI", dv(valor("ALIQ_IPI"))},
                       {"CST_PIS", texto("CST_PIS").left(2)},
                       {"CST_COFINS", texto("CST_COFINS").left(2)},
                       {"CST_IPI", texto("CST_IPI").left(2)},
                       {"CST", texto("CST").left(3)},
                       {"CSOSN", texto("CSOSN").left(4)},
                       {"CEST", texto("CEST").left(8)}};
        // These amounts are each scaled by the ratio and rounded to cents. The parameter has the
        // same name as the source column, so a name added here also needs its place in the INSERT.
        for (const char *col : {"OUTROS", "FRETE", "SEGURO", "BASE_ICMS", "VALOR_ICMS", "BASE_ICMS_ST", "VALOR_ICMS_ST", "VBCSTRET",
                                "VICMSSTRET", "BASE_PIS_ICMS", "VALOR_PIS_ICMS", "BASE_COFINS_ICMS", "VALOR_COFINS_ICMS", "BASE_IPI",
                                "VALOR_IPI", "VFCP"})
            p.insert(QLatin1String(col), dv(prop(col)));
        // Everything needed from the source row has been copied by now; valor and texto read the
        // open row and must not be used after this.
        achado->close();
        QString cfopProduto;
        pr.exec(QStringLiteral("SELECT TRIM(NCM), TRIM(UNIDADE), TRIM(CODBARRA), CFOP_DEVOLUCAO, TRIM(DESCRICAO) FROM PRODUTO WHERE CODIGO = :P"),
                {{"P", l.produto}});
        if (pr.next()) {
            // The product's record only fills the gaps: what the sold document says comes first,
            // so the return describes the goods as they were invoiced. Only the return CFOP comes
            // from the product's record alone.
            if (ncm.isEmpty()) ncm = pr.field(0).asString();
            if (unidade.isEmpty()) unidade = pr.field(1).asString();
            if (codBarra.isEmpty()) codBarra = pr.field(2).asString();
            cfopProduto = pr.field(3).asString();
            if (descricao.isEmpty()) descricao = pr.field(4).asString();
        }
        pr.close();
        const QString cfop = TDevolucaoController::CFOPDevolucaoVenda(cfopFonte, mesmoEstado, cfopProduto);
        ++linha;
        // An item is referenced only together with a usable key and a known number; otherwise an
        // empty key and 0 are stored, never one without the other.
        const bool refItem = chaveUsavel && itemFonte > 0;
        p.insert(QStringLiteral("C"), codigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("GEN_NFE_DETALHE_ID")));
        p.insert(QStringLiteral("NFE"), nfe);
        p.insert(QStringLiteral("PROD"), l.produto);
        // The items are numbered again from 1 in the new note; the number in the original document
        // survives in ITEM_REF.
        p.insert(QStringLiteral("ITEM"), linha);
        p.insert(QStringLiteral("COD_BARRA"), codBarra.left(14));
        p.insert(QStringLiteral("NCM"), ncm.left(10));
        p.insert(QStringLiteral("CFOP"), cfop);
        p.insert(QStringLiteral("UNIDADE"), unidade.left(3));
        p.insert(QStringLiteral("GRADE"), l.grade);
        p.insert(QStringLiteral("LOTE"), nulo(l.lote));
        p.insert(QStringLiteral("INFO"), QStringLiteral("DEV.ITEM %1 DA VENDA %2").arg(l.itemVenda).arg(venda).left(100));
        p.insert(QStringLiteral("CHAVE_REF"), refItem ? chave : QString());
        p.insert(QStringLiteral("ITEM_REF"), refItem ? itemFonte : 0);
        // The item is named as the sold document named it. The return has already put the goods
        // back (or kept them out, as damaged), so the note records its stock as moved: saving it
        // in the editor moves nothing again.
        p.insert(QStringLiteral("DESCRICAO"), descricao.left(100));
        insere.exec(QStringLiteral(
                 "INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ID_PRODUTO, ITEM, COD_BARRA, NCM, CFOP, CST, CSOSN, UNIDADE, QTD, PRECO, TOTAL, "
                 "DESCONTO, OUTROS, FRETE, SEGURO, BASE_ICMS, ALIQ_ICMS, VALOR_ICMS, BASE_ICMS_ST, VALOR_ICMS_ST, VBCSTRET, VICMSSTRET, "
                 "CST_PIS, BASE_PIS_ICMS, ALIQ_PIS_ICMS, VALOR_PIS_ICMS, CST_COFINS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, VALOR_COFINS_ICMS, "
                 "BASE_IPI, ALIQ_IPI, VALOR_IPI, CST_IPI, VFCP, CEST, EVENDA, GERA_ES, FK_GRADE, FK_LOTE, INFO_ADICIONAIS, CHAVE_REF, "
                 "ITEM_REF, DESCRICAO, QTD_MOVIDA) VALUES (:C, :NFE, :PROD, :ITEM, :COD_BARRA, :NCM, :CFOP, :CST, :CSOSN, :UNIDADE, :QTD, :PRECO, :TOTAL, "
                 ":DESCONTO, :OUTROS, :FRETE, :SEGURO, :BASE_ICMS, :ALIQ_ICMS, :VALOR_ICMS, :BASE_ICMS_ST, :VALOR_ICMS_ST, :VBCSTRET, "
                 ":VICMSSTRET, :CST_PIS, :BASE_PIS_ICMS, :ALIQ_PIS_ICMS, :VALOR_PIS_ICMS, :CST_COFINS, :BASE_COFINS_ICMS, "
                 ":ALIQ_COFINS_ICMS, :VALOR_COFINS_ICMS, :BASE_IPI, :ALIQ_IPI, :VALOR_IPI, :CST_IPI, :VFCP, :CEST, 'S', 'N', :GRADE, "
                 ":LOTE, :INFO, :CHAVE_REF, :ITEM_REF, :DESCRICAO, :QTD)"),
             p);
    }
    // No row was written, for instance because no returned row is linked to a sale item. The
    // refusal also undoes the header created above.
    if (linha == 0)
        recusa(QStringLiteral("Nenhum item com quantidade a devolver."));
    // Both steps read the item rows back from the database, so they come after the last insert.
    AjustarCFOPCabecalho(nfe);
    TotalizarNFe(nfe);
    return nfe;
}

TResultadoDevolucao TDevolucaoController::EmitirNFeDevolucaoVenda(int aDevolucao)
{
    // For a return already finished without a note: stock and money were settled then and are not
    // touched now, only the note is created and linked.
    TResultadoDevolucao r;
    Impl &m = *d;
    m.tx = nullptr;
    m.empresa_.reset();
    int venda = 0, cliente = 0, empresaDev = 0, vendedor = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_NFE, 0), COALESCE(FK_VENDA, 0), COALESCE(FK_CLIENTE, 0), "
                              "COALESCE(FKEMPRESA, 0), COALESCE(FK_VENDEDOR, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"),
               {{"D", aDevolucao}});
        if (!q.next())
            recusa(QStringLiteral("Devolucao %1 nao encontrada.").arg(aDevolucao));
        // Only a finished return qualifies; an open one gets its note while it is being finished.
        if (q.field(0).asString().trimmed() != QLatin1String("F"))
            recusa(QStringLiteral("Somente devolucao FINALIZADA pode gerar a NF-e posteriormente."));
        if (q.field(1).asInt() > 0)
            recusa(QStringLiteral("Esta devolucao ja possui NF-e vinculada. Use a opcao \"Abrir NF-e\"."));
        venda = int(q.field(2).asInt());
        cliente = int(q.field(3).asInt());
        empresaDev = int(q.field(4).asInt());
        vendedor = int(q.field(5).asInt());
    }
    if (venda < 1)
        recusa(QStringLiteral("Devolucao sem venda de origem vinculada."));
    QString mod, chave;
    if (!VendaTemDocFiscal(m.d, venda, mod, chave))
        recusa(QStringLiteral("A venda de origem nao possui documento fiscal autorizado para referenciar (NF-e/NFC-e)."));
    // The same customer rule as finishing with an invoice: a named customer with a valid document.
    int padrao = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT COALESCE(CLIENTE_PADRAO, 0) FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{"E", empresaDev}});
        if (q.next())
            padrao = int(q.field(0).asInt());
    }
    // The document is reduced to its digits and then checked as CPF or CNPJ, so a punctuated
    // number is accepted and one that fails both checks is not.
    const QString doc = checagem::SomenteDigitos(
        m.d.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM PESSOA WHERE CODIGO = :C"), {{"C", cliente}}).toString());
    if (cliente < 1 || cliente == padrao || !(checagem::CPFValido(doc) || checagem::CNPJValido(doc)))
        recusa(QStringLiteral("NFe de devolucao exige cliente identificado na devolucao."));
    auto tx = m.iniciar(TEXTO_TRANSACAO_ATIVA);
    const int empresaNota = empresaDev > 0 ? empresaDev : m.d.idEmpresa;
    int codigo = 0, numero = 0;
    QString serie;
    try {
        // The true asks for a header that still has no invoice. When two terminals issue at the
        // same time, the second finds no such row and stops before taking a number.
        m.travarComoLido(QStringLiteral("DEVOLUCAO_MASTER"), aDevolucao, QStringLiteral("F"), true);
        codigo = m.GerarNFeDevolucaoVenda(aDevolucao, venda, serie, numero, vendedor, empresaNota, cliente);
        passo(QStringLiteral("nfe"));
        // The link is written in the same transaction as the note, so there is no moment with a
        // note that the return does not know of.
        m.exec(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET FK_NFE = :N WHERE CODIGO = :D"), {{"N", codigo}, {"D", aDevolucao}});
        tx->commit();
        m.numeroReservado = 0;
        m.fim();
    } catch (const std::exception &e) {
        if (tx->isActive())
            tx->rollback();
        m.fim();
        const QString nota = m.DevolverNumeroAposFalha(empresaNota);
        throw std::runtime_error(
            (QStringLiteral("NF-e de devolucao NAO gerada (nenhum dado foi gravado): ") + mensagemDe(e) + nota).toStdString());
    }
    r.CodigoNFe = codigo;
    r.NumeroNFe = numero;
    r.SerieNFe = serie;
    r.Resumo = nl() + QStringLiteral("NF-e de devolucao gerada: No.%1 serie %2 (ABERTA - transmita pela tela de NFe).").arg(numero).arg(serie);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Cancelling

QString TDevolucaoController::Impl::EncerrarRascunhoNFe(int nfe, int empresaNota, const QDate &emissao, const QString &serie, int numero)
{
    // Runs after the cancel has been committed and always answers with a text for the summary. A
    // note that cannot be closed therefore does not bring the return back; it stays open and the
    // user is told what to do.
    const int emp = empresaNota > 0 ? empresaNota : d.idEmpresa;
    const QString txt = QStringLiteral("numero %1 serie %2").arg(numero).arg(serie);
    TLog::Passo(QStringLiteral("Devolucao"), QStringLiteral("encerrar rascunho de NF-e pelo funil"),
                QStringLiteral("nota %1 numero %2 serie %3").arg(nfe).arg(numero).arg(serie));
    try {
        TExclusaoNotaAberta r;
        // The hook, when set, takes the place of the fiscal module, with the same arguments and
        // the same kind of result.
        if (TDevolucaoController::OnExcluirNotaAberta) {
            r = TDevolucaoController::OnExcluirNotaAberta(d, nfe, emp, serie, numero, emissao);
        } else {
            TdmNFe fiscal(d);
            r = fiscal.ExcluirNotaAberta(nfe, emp, serie, numero, emissao);
        }
        // Three outcomes: the draft deleted and its number returned, the number voided, or the
        // note left open. Any other value is reported as still open, the answer that asks the user
        // to look.
        switch (r) {
        case TExclusaoNotaAberta::enExcluida:
            TLog::Info(QStringLiteral("Devolucao"), QStringLiteral("rascunho de NF-e excluido no estorno"), txt + QStringLiteral(" devolvido ao contador"));
            return nl() + QStringLiteral("Rascunho da NF-e excluido e o numero %1 devolvido ao contador.").arg(numero);
        case TExclusaoNotaAberta::enInutilizada:
            TLog::Info(QStringLiteral("Devolucao"), QStringLiteral("numero de NF-e inutilizado no estorno"), txt);
            return nl() + QStringLiteral("Numero %1 inutilizado na Sefaz: a NF-e ficou registrada como INUTILIZADA.").arg(numero);
        default:
            TLog::Aviso(QStringLiteral("Devolucao"), QStringLiteral("rascunho de NF-e mantido aberto no estorno"), txt);
            return nl() + QStringLiteral("A NF-e No.%1 continua ABERTA: exclua ou inutilize o numero pela tela de NF-e Emitidas.").arg(numero);
        }
    } catch (const std::exception &e) {
        // The failure is logged and put into words instead of being passed on, because an
        // exception would make an applied cancel look like a failed one.
        const QString msg = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("Devolucao"), QStringLiteral("encerrar rascunho de NF-e"), msg);
        return nl()
            + QStringLiteral("ATENCAO: o estorno foi aplicado, mas a NF-e No.%1 continua ABERTA (%2). Exclua ou inutilize o numero pela tela de NF-e Emitidas.")
                  .arg(numero)
                  .arg(msg);
    }
}

QString TDevolucaoController::CancelarDevolucaoVenda(int aDevolucao)
{
    // An open return is cancelled by its state alone, since it has moved nothing yet. A finished
    // one is first checked for effects that can no longer be taken back, and then each effect is
    // undone in one transaction.
    Impl &m = *d;
    m.tx = nullptr;
    m.empresa_.reset();
    QString situacao, tipo;
    int venda = 0, cliente = 0, fkNfe = 0, fkCpagar = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_VENDA, 0), COALESCE(FK_CLIENTE, 0), TRIM(TIPO_DEVOLUCAO), "
                              "COALESCE(FK_NFE, 0), COALESCE(FK_CPAGAR, 0) FROM DEVOLUCAO_MASTER WHERE CODIGO = :D"),
               {{"D", aDevolucao}});
        if (!q.next())
            recusa(QStringLiteral("Devolucao %1 nao encontrada.").arg(aDevolucao));
        situacao = q.field(0).asString().trimmed();
        venda = int(q.field(1).asInt());
        cliente = int(q.field(2).asInt());
        tipo = q.field(3).asString().trimmed();
        fkNfe = int(q.field(4).asInt());
        fkCpagar = int(q.field(5).asInt());
    }
    if (situacao == QLatin1String("C"))
        recusa(QStringLiteral("Devolucao ja esta CANCELADA."));
    if (situacao == QLatin1String("A")) {
        auto tx = m.iniciar(QStringLiteral("Ja existe transacao ativa na conexao."));
        try {
            m.travarComoLido(QStringLiteral("DEVOLUCAO_MASTER"), aDevolucao, situacao);
            m.exec(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET SITUACAO = 'C', DATA_CANCELAMENTO = :D, HORA_CANCELAMENTO = :H, "
                                  "FK_USUARIO_CANCELAMENTO = :U WHERE CODIGO = :DEV"),
                   {{"D", QDate::currentDate()}, {"H", QTime::currentTime()}, {"U", m.d.idUsuario}, {"DEV", aDevolucao}});
            // The recount must follow the change to C: while the header was still A, this return's
            // quantities would count in the sum and stay blocked on the sale's items.
            if (venda > 0)
                m.RecalcularQtdDevolvidaVenda(aDevolucao);
            tx->commit();
            m.fim();
        } catch (...) {
            if (tx->isActive())
                tx->rollback();
            m.fim();
            // Passed on as it is, unlike the failure of a finished return further down, which gets
            // a heading in front.
            throw;
        }
        return nl() + QStringLiteral("Devolucao ABERTA cancelada (nenhum efeito havia sido aplicado).");
    }
    // A finished return: what can no longer be taken back.
    QString sitNfe, serieNfe;
    int numeroNfe = 0, empresaNfe = 0;
    QDate emissaoNfe;
    if (fkNfe > 0) {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, NUMERO, TRIM(SERIE), FKEMPRESA, DATA_EMISSAO FROM NFE_MASTER WHERE CODIGO = :N"),
               {{"N", fkNfe}});
        if (q.next()) {
            sitNfe = q.field(0).asString().trimmed();
            numeroNfe = int(q.field(1).asInt());
            serieNfe = q.field(2).asString().trimmed();
            empresaNfe = int(q.field(3).asInt());
            emissaoNfe = q.field(4).asDate();
        }
        // An authorised note is a fiscal fact of its own, so it has to be cancelled first. A
        // draft, state 1, is dealt with after the commit.
        if (sitNfe == QLatin1String("2"))
            recusa(QStringLiteral("A NF-e de devolucao No.%1 esta AUTORIZADA. Cancele a NF-e primeiro (tela de Consulta NFe) e estorne a "
                                  "devolucao em seguida.")
                       .arg(numeroNfe));
    }
    const Decimal credito = m.umDec(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM CLIENTE_CREDITO WHERE FK_DEVOLUCAO = :D AND TIPO = 'G'"),
                                    {{"D", aDevolucao}});
    // The credit is found by its link to the return. If it was 50.00 and the customer's balance is
    // now 30.00, at least 20.00 was spent, and removing the credit would leave the balance
    // negative, so the cancel is refused.
    if (credito > TOL_VALOR) {
        const Decimal saldo = SaldoCreditoCliente(m.c(), cliente);
        if (credito > saldo + TOL_VALOR)
            recusa(QStringLiteral("O credito gerado por esta devolucao (R$%1) ja foi utilizado pelo cliente (saldo atual R$%2). Estorno bloqueado.")
                       .arg(FormatarValorDevolucao(credito), FormatarValorDevolucao(saldo)));
    }
    // A refund payable counts as paid above the tolerance; below it, it goes with the cancel.
    if (fkCpagar > 0
        && m.umDec(QStringLiteral("SELECT COALESCE(VLPAGO, 0) FROM CPAGAR WHERE CODIGO = :C"), {{"C", fkCpagar}}) > TOL_VALOR)
        recusa(QStringLiteral("O titulo de reembolso desta devolucao ja foi PAGO ao cliente. Estorno bloqueado."));
    // The effects to undo are chosen by the text stored when the return was finished, compared
    // with the same words that TextoDoDestino writes.
    const bool estornaParcela = tipo == QLatin1String("ESTORNA PARCELA");
    const bool dinheiro = tipo == QLatin1String("DEVOLVE DINHEIRO");
    // Without trail rows there is no record of how much came off which instalment, so the amounts
    // cannot be given back automatically and the user is sent to do it by hand.
    if (estornaParcela
        && m.c().scalar(QStringLiteral("SELECT COUNT(*) FROM DEVOLUCAO_ABATIMENTO WHERE ORIGEM = 'V' AND FK_DEVOLUCAO = :D"), {{"D", aDevolucao}}).toInt()
            == 0)
        recusa(QStringLiteral("Devolucao finalizada antes do controle de rastro de abatimento: reverta manualmente o desconto nas parcelas "
                              "marcadas com *DEV.%1 no Contas a Receber e tente novamente.")
                   .arg(aDevolucao));
    auto tx = m.iniciar(QStringLiteral("Ja existe transacao ativa na conexao."));
    Decimal revertido;
    try {
        // Confirms under lock that the return is still in the state read at the top, so two
        // terminals cannot undo the same stock and money twice.
        m.travarComoLido(QStringLiteral("DEVOLUCAO_MASTER"), aDevolucao, situacao);
        struct Linha {
            int produto, grade, lote;
            Decimal q;
            QString status;
        };
        std::vector<Linha> linhas;
        {
            db::Query q(m.c(), m.tx);
            q.exec(QStringLiteral("SELECT DD.FK_PRODUTO, DD.QTD, COALESCE(DD.FK_GRADE, 0), COALESCE(DD.FK_LOTE, VD.FK_LOTE, 0), "
                                  "TRIM(DD.STATUS_RETORNO) FROM DEVOLUCAO_DETALHE DD LEFT JOIN VENDAS_DETALHE VD ON VD.CODIGO = DD.FK_DEVOLUCAO_ITEM "
                                  "WHERE DD.FK_DEVOLUCAO = :D AND COALESCE(DD.QTD, 0) > 0 ORDER BY DD.CODIGO"),
                   {{"D", aDevolucao}});
            while (q.next()) {
                QString st = q.field(4).asString().trimmed();
                // The same default as when the goods came in, so each row leaves the balance it
                // had entered.
                if (st.isEmpty())
                    st = QStringLiteral("REVENDA");
                linhas.push_back({int(q.field(0).asInt()), int(q.field(2).asInt()), int(q.field(3).asInt()), q.field(1).asDecimal(), st});
            }
        }
        const QString rotulo = QStringLiteral("CANC.DEV.VENDA %1").arg(aDevolucao);
        for (const Linha &l : linhas) {
            // The mirror of RetornarEstoqueVenda with the signs turned: product or parts, then
            // grade and lot, and an exit in the history. The sale's customer has the goods again
            // as far as stock is concerned.
            if (l.status == QLatin1String("REVENDA")) {
                m.MoverProdutoOuComponentes(l.produto, -l.q, false);
                m.MoverGrade(l.grade, -l.q);
                m.MoverLote(l.lote, -l.q);
                m.LancarKardex(l.produto, QStringLiteral("S"), QStringLiteral("ESTORNO DA DEVOLUCAO - RETORNO REVENDA REVERTIDO"), rotulo, l.q);
            } else {
                // Damaged goods leave the damaged balance. The history had an entry and an exit
                // for them and now gets one of each again, so it keeps a net change of zero.
                m.MoverProdutoOuComponentes(l.produto, -l.q, true);
                m.LancarKardex(l.produto, QStringLiteral("S"), QStringLiteral("ESTORNO DA DEVOLUCAO - AVARIADO REVERTIDO"), rotulo, l.q);
                m.LancarKardex(l.produto, QStringLiteral("E"), QStringLiteral("ESTORNO DA PERDA (avariado devolvido)"),
                               QStringLiteral("PERDAS CANC.DEV.VENDA %1").arg(aDevolucao), l.q);
            }
        }
        passo(QStringLiteral("estoque"));
        // Gives back instalment by instalment what the trail holds, and keeps the sum for the
        // summary.
        if (estornaParcela)
            revertido = m.ReverterAbatimento(true, aDevolucao);
        // Both rows written by RegistrarSaidaCaixa carry the return's code, so deleting by it
        // removes the general entry and the drawer's copy. If there was no drawer copy, the second
        // statement simply finds nothing.
        if (dinheiro) {
            m.exec(QStringLiteral("DELETE FROM CAIXA WHERE FK_DEVOLUCAO = :D"), {{"D", aDevolucao}});
            m.exec(QStringLiteral("DELETE FROM CONTAS_MOVIMENTO WHERE FK_DEVOLUCAO = :D"), {{"D", aDevolucao}});
        }
        // Does not depend on the destination: the excess of an instalment reversal also created a
        // credit of this type, and it has to go as well.
        if (credito > TOL_VALOR)
            m.exec(QStringLiteral("DELETE FROM CLIENTE_CREDITO WHERE FK_DEVOLUCAO = :D AND TIPO = 'G'"), {{"D", aDevolucao}});
        // The condition on the paid amount repeats in the statement what was checked before the
        // transaction, so a title paid in the meantime is not deleted.
        if (fkCpagar > 0)
            m.exec(QStringLiteral("DELETE FROM CPAGAR WHERE CODIGO = :C AND COALESCE(VLPAGO, 0) <= 0.005"), {{"C", fkCpagar}});
        passo(QStringLiteral("financeiro"));
        // The link is cleared when the note is still a draft, because the draft is to be closed
        // after the commit. A note in another state stays linked for the records.
        const bool limpaNfe = fkNfe <= 0 || sitNfe == QLatin1String("1");
        m.exec(QStringLiteral("UPDATE DEVOLUCAO_MASTER SET SITUACAO = 'C', DATA_CANCELAMENTO = :D, HORA_CANCELAMENTO = :H, "
                              "FK_USUARIO_CANCELAMENTO = :U, FK_NFE = CASE WHEN :LIMPA = 1 THEN NULL ELSE FK_NFE END, "
                              "FK_CREDITO = NULL, FK_CPAGAR = NULL WHERE CODIGO = :DEV"),
               {{"D", QDate::currentDate()}, {"H", QTime::currentTime()}, {"U", m.d.idUsuario}, {"LIMPA", limpaNfe ? 1 : 0},
                {"DEV", aDevolucao}});
        // After the header became C, for the same reason as with an open return: only now do these
        // quantities leave the sum.
        if (venda > 0)
            m.RecalcularQtdDevolvidaVenda(aDevolucao);
        passo(QStringLiteral("cabecalho"));
        tx->commit();
        m.fim();
    } catch (const std::exception &e) {
        if (tx->isActive())
            tx->rollback();
        m.fim();
        throw std::runtime_error((QStringLiteral("Estorno NAO aplicado (nenhum dado foi gravado): ") + mensagemDe(e)).toStdString());
    }
    QString s = nl() + QStringLiteral("Estoque revertido.");
    if (revertido > Decimal())
        s += nl() + QStringLiteral("Abatimento revertido nas parcelas: R$") + FormatarValorDevolucao(revertido);
    if (dinheiro)
        s += nl() + QStringLiteral("Saida de caixa/gaveta da devolucao removida.");
    if (credito > TOL_VALOR)
        s += nl() + QStringLiteral("Credito do cliente removido: R$") + FormatarValorDevolucao(credito);
    if (fkCpagar > 0)
        s += nl() + QStringLiteral("Titulo de reembolso excluido.");
    // Outside the transaction on purpose: closing the draft can involve the tax authority and may
    // fail, and by now the cancel is safely stored.
    if (fkNfe > 0) {
        if (sitNfe == QLatin1String("1"))
            s += m.EncerrarRascunhoNFe(fkNfe, empresaNfe, emissaoNfe, serieNfe, numeroNfe);
        else
            s += nl() + QStringLiteral("NF-e cancelada mantida para auditoria (No.%1).").arg(numeroNfe);
    }
    TLog::Info(QStringLiteral("Devolucao"), QStringLiteral("devolucao cancelada"), QStringLiteral("devolucao %1").arg(aDevolucao));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Purchase returns

int TDevolucaoController::Impl::GerarNFeDevolucaoCompra(int devolucao, int compra, QString &serie, int &numero, int empresaNota,
                                                        int fornecedor)
{
    // The supplier's key and note number come from the purchase. If it is not found both stay
    // empty, and the note is made without a reference.
    QString chave, nota;
    {
        db::Query q(c(), tx);
        q.exec(QStringLiteral("SELECT TRIM(CHAVE), TRIM(NR_NOTA) FROM COMPRA WHERE ID = :C"), {{"C", compra}});
        if (q.next()) {
            chave = q.field(0).asString().trimmed();
            nota = q.field(1).asString().trimmed();
        }
    }
    QString obs = QStringLiteral("DEVOLUCAO DE COMPRA No.%1 - COMPRA No.%2 - NF FORNECEDOR %3").arg(devolucao).arg(compra).arg(nota);
    if (chave.size() == 44)
        obs += QStringLiteral(" CHAVE ") + chave;
    const bool mesmoEstado = MesmoEstado(fornecedor);
    const int crt = empresa().crt;
    // Movement S, goods going out, where the sale return uses E. The seller is given as 0 and
    // stored as 1 by CriarNFeDevolucao.
    const int nfe = CriarNFeDevolucao(empresaNota, fornecedor, serie, numero, chave, obs, QStringLiteral("S"), 0);
    ReferenciarChave(nfe, chave);
    struct Linha {
        int produto, item;
        Decimal q, comprado, vlUnit, baseIcms, aliqIcms, vlIcms, baseSt, vlSt, vlIpi, basePis, aliqPis, vlPis, baseCof, aliqCof,
            vlCof, despesa, frete, seguro, preco, total;
        QString cfop, cst, descricaoCompra;
    };
    std::vector<Linha> linhas;
    {
        db::Query q(c(), tx);
        // The column order is a contract with the reading below, which goes by position. The left
        // join keeps a row without its purchase item; its tax values are then 0.
        q.exec(QStringLiteral("SELECT DD.ID_PRODUTO, COALESCE(CI.ITEM, 0), DD.QTD_DEVOLVIDA, COALESCE(CI.QTD, 0), COALESCE(CI.VL_UNITARIO, 0), "
                              "COALESCE(CI.BASE_ICMS, 0), COALESCE(CI.ALIQ_ICMS, 0), COALESCE(CI.VL_ICMS, 0), COALESCE(CI.BASE_ST, 0), "
                              "COALESCE(CI.VL_ST, 0), COALESCE(CI.VL_IPI, 0), COALESCE(CI.BASE_PIS, 0), COALESCE(CI.ALIQ_PIS, 0), "
                              "COALESCE(CI.VL_PIS, 0), COALESCE(CI.BASE_COF, 0), COALESCE(CI.ALIQ_COF, 0), COALESCE(CI.VL_COF, 0), "
                              "COALESCE(CI.DESPESA, 0), COALESCE(CI.FRETE1, 0), COALESCE(CI.SEGURO, 0), TRIM(CI.CFOP), TRIM(CI.CST_ICM), "
                              "COALESCE(DD.PRECO, 0), COALESCE(DD.TOTAL, 0), TRIM(CI.DESCRICAO) FROM DEVOLUCAO_COMPRA_D DD LEFT JOIN COMPRA_ITENS CI ON CI.ID = DD.FK_COMPRA_ITEM "
                              "WHERE DD.FK_DEVOLUCAO_COMPRA_M = :D AND DD.QTD_DEVOLVIDA > 0 ORDER BY DD.CODIGO"),
               {{"D", devolucao}});
        while (q.next()) {
            Linha l;
            l.produto = int(q.field(0).asInt());
            l.item = int(q.field(1).asInt());
            // The pointers stand in the order of columns 2 to 19 of the SELECT. A column added or
            // moved there must be moved here too, and the count of 18 adjusted.
            Decimal *v[] = {&l.q, &l.comprado, &l.vlUnit, &l.baseIcms, &l.aliqIcms, &l.vlIcms, &l.baseSt, &l.vlSt, &l.vlIpi, &l.basePis,
                            &l.aliqPis, &l.vlPis, &l.baseCof, &l.aliqCof, &l.vlCof, &l.despesa, &l.frete, &l.seguro};
            for (int i = 0; i < 18; ++i)
                *v[i] = q.field(2 + i).asDecimal();
            l.cfop = q.field(20).asString().trimmed();
            l.cst = q.field(21).asString().trimmed();
            l.preco = q.field(22).asDecimal();
            l.total = q.field(23).asDecimal();
            l.descricaoCompra = q.field(24).asString().trimmed();
            linhas.push_back(l);
        }
    }
    int linha = 0;
    for (const Linha &l : linhas) {
        // With no bought quantity to divide by, the returned one is used, which gives a ratio of
        // 1. Otherwise 3 returned of 12 bought gives 0.25, and an ICMS of 36.00 in the purchase
        // becomes 9.00. The ratio is never above 1.
        const Decimal comprado = l.comprado <= Decimal() ? l.q : l.comprado;
        Decimal razao = l.q.divided(comprado, 10);
        if (razao > Decimal::fromInt(1))
            razao = Decimal::fromInt(1);
        const QString cfop = TDevolucaoController::CFOPDevolucaoCompra(l.cfop, mesmoEstado);
        const QString fim = cfop.mid(1, 3);
        // The return CFOP decides whether the item is treated as tax already withheld: endings 410
        // and 411. For these the item's own ICMS is written as 0 and the purchase's ST base and
        // value go to the withheld columns instead.
        const bool itemSt = fim == QLatin1String("410") || fim == QLatin1String("411");
        QString ncm, unidade, codBarra, descricao;
        {
            db::Query pr(c(), tx);
            pr.exec(QStringLiteral("SELECT TRIM(NCM), TRIM(UNIDADE), TRIM(CODBARRA), TRIM(DESCRICAO) FROM PRODUTO WHERE CODIGO = :P"),
                    {{"P", l.produto}});
            if (pr.next()) {
                ncm = pr.field(0).asString();
                unidade = pr.field(1).asString();
                codBarra = pr.field(2).asString();
                descricao = pr.field(3).asString();
            }
        }
        // The product's record names the item first here; the text of the purchase is used only
        // when that is empty.
        if (descricao.isEmpty())
            descricao = l.descricaoCompra;   // the purchase's item as its note named it
        QString cst, csosn;
        if (crt == 3) {
            // Three-character codes lose the first one, so "000" becomes "00"; shorter ones are
            // kept. A withheld item is then forced to 60, and an item without a code gets 90.
            cst = l.cst.size() < 3 ? l.cst : l.cst.right(2);
            if (itemSt)
                cst = QStringLiteral("60");
            if (cst.isEmpty())
                cst = QStringLiteral("90");
        } else {
            // Under the other regimes the CST stays empty and the CSOSN takes its place, the same
            // codes TotalizarNFe looks at when it decides what to add.
            csosn = itemSt ? QStringLiteral("500") : QStringLiteral("900");
        }
        // The goods at the price and total of the return's line: the note adds up to the amount
        // returned (and taken off the payable), not to a price rounded another way.
        const Decimal preco = l.preco > Decimal() ? l.preco : l.vlUnit.rounded(3);
        // Without a stored price the purchase's unit price is used, with 3 decimals; without a
        // stored total, quantity times price, rounded to cents.
        const Decimal total = l.total > Decimal() ? r2(l.total) : r2(l.q * preco);
        const Decimal ipi = r2(l.vlIpi * razao);
        const Decimal despesas = r2(l.despesa * razao);
        // The IPI being returned is added to the other expenses and not written as IPI, so it
        // enters the note's total once. An IPI of 5.00 and expenses of 2.00 give OUTROS 7.00, and
        // the amount of IPI is named in the item's text.
        const Decimal outros = r2(ipi + despesas);
        QString info = QStringLiteral("DEV.COMPRA %1").arg(compra);
        if (ipi > Decimal())
            info += QStringLiteral(" - IPI DEVOLVIDO R$") + ipi.toBrazilian(2).remove(QLatin1Char('.'));
        // As in the sale's note, the item reference needs both a full key and an item number of
        // the purchase.
        const bool refItem = chave.size() == 44 && l.item > 0;
        ++linha;
        QVariantHash p{{"C", codigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("GEN_NFE_DETALHE_ID"))},
                       {"NFE", nfe},
                       {"PROD", l.produto},
                       {"ITEM", linha},
                       {"COD_BARRA", codBarra.left(14)},
                       {"NCM", ncm.left(10)},
                       {"CFOP", cfop},
                       {"CST", cst},
                       {"CSOSN", csosn},
                       {"UNIDADE", unidade.left(3)},
                       {"QTD", dv(l.q)},
                       {"PRECO", dv(preco)},
                       {"TOTAL", dv(total)},
                       {"OUTROS", dv(outros)},
                       {"FRETE", dv(r2(l.frete * razao))},
                       {"SEGURO", dv(r2(l.seguro * razao))},
                       {"BASE_ICMS", dv(itemSt ? Decimal() : r2(l.baseIcms * razao))},
                       {"ALIQ_ICMS", dv(itemSt ? Decimal() : l.aliqIcms)},
                       {"VALOR_ICMS", dv(itemSt ? Decimal() : r2(l.vlIcms * razao))},
                       {"VBCSTRET", dv(itemSt ? r2(l.baseSt * razao) : Decimal())},
                       {"VICMSSTRET", dv(itemSt ? r2(l.vlSt * razao) : Decimal())},
                       {"BASE_PIS_ICMS", dv(r2(l.basePis * razao))},
                       {"ALIQ_PIS_ICMS", dv(l.aliqPis)},
                       {"VALOR_PIS_ICMS", dv(r2(l.vlPis * razao))},
                       {"BASE_COFINS_ICMS", dv(r2(l.baseCof * razao))},
                       {"ALIQ_COFINS_ICMS", dv(l.aliqCof)},
                       {"VALOR_COFINS_ICMS", dv(r2(l.vlCof * razao))},
                       {"INFO", info.left(100)},
                       {"CHAVE_REF", refItem ? chave : QString()},
                       {"ITEM_REF", refItem ? l.item : 0},
                       // The return has taken the goods out already: the note's stock is moved.
                       {"DESCRICAO", descricao.left(100)}};
        exec(QStringLiteral(
                 "INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ID_PRODUTO, ITEM, COD_BARRA, NCM, CFOP, CST, CSOSN, UNIDADE, QTD, PRECO, TOTAL, "
                 "DESCONTO, OUTROS, FRETE, SEGURO, BASE_ICMS, ALIQ_ICMS, VALOR_ICMS, BASE_ICMS_ST, VALOR_ICMS_ST, VBCSTRET, VICMSSTRET, "
                 "CST_PIS, BASE_PIS_ICMS, ALIQ_PIS_ICMS, VALOR_PIS_ICMS, CST_COFINS, BASE_COFINS_ICMS, ALIQ_COFINS_ICMS, VALOR_COFINS_ICMS, "
                 "EVENDA, GERA_ES, INFO_ADICIONAIS, CHAVE_REF, ITEM_REF, DESCRICAO, QTD_MOVIDA) VALUES (:C, :NFE, :PROD, :ITEM, :COD_BARRA, :NCM, :CFOP, :CST, "
                 ":CSOSN, :UNIDADE, :QTD, :PRECO, :TOTAL, 0, :OUTROS, :FRETE, :SEGURO, :BASE_ICMS, :ALIQ_ICMS, :VALOR_ICMS, 0, 0, "
                 ":VBCSTRET, :VICMSSTRET, '49', :BASE_PIS_ICMS, :ALIQ_PIS_ICMS, :VALOR_PIS_ICMS, '49', :BASE_COFINS_ICMS, "
                 ":ALIQ_COFINS_ICMS, :VALOR_COFINS_ICMS, 'S', 'N', :INFO, :CHAVE_REF, :ITEM_REF, :DESCRICAO, :QTD)"),
             p);
    }
    if (linha == 0)
        recusa(QStringLiteral("Nenhum item com quantidade a devolver."));
    // The items are all in place, so the header can now take its CFOP and its sums from them.
    AjustarCFOPCabecalho(nfe);
    TotalizarNFe(nfe);
    return nfe;
}

TResultadoDevolucao TDevolucaoController::FinalizarDevolucaoCompra(int aDevolucao, bool aAbaterCPagar, bool aEmitirNFe)
{
    // The purchase's counterpart of finishing a sale: goods leave the stock, and the value comes
    // off what is owed to the supplier when aAbaterCPagar asks for it.
    TResultadoDevolucao r;
    Impl &m = *d;
    m.tx = nullptr;
    m.empresa_.reset();
    int compra = 0, fornecedor = 0, empresaDev = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(NUMERO_COMPRA, 0), COALESCE(FK_FORNECEDOR, 0), COALESCE(FK_EMPRESA, 0) "
                              "FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"),
               {{"D", aDevolucao}});
        if (!q.next())
            recusa(QStringLiteral("Devolucao de compra %1 nao encontrada.").arg(aDevolucao));
        if (q.field(0).asString().trimmed() != QLatin1String("A"))
            recusa(QStringLiteral("Somente devolucao ABERTA pode ser finalizada."));
        compra = int(q.field(1).asInt());
        fornecedor = int(q.field(2).asInt());
        empresaDev = int(q.field(3).asInt());
    }
    if (compra < 1)
        recusa(QStringLiteral("Devolucao sem compra de origem vinculada. Use o botao Importar Compra."));
    Decimal total;
    {
        db::Query q(m.c());
        // A single row with total, count of rows with a quantity, and count of those typed without
        // a purchase item. The total is rounded once here, and the title, the header and the
        // result use this same figure.
        q.exec(QStringLiteral("SELECT COALESCE(SUM(TOTAL), 0), COUNT(*), SUM(CASE WHEN FK_COMPRA_ITEM IS NULL THEN 1 ELSE 0 END) "
                              "FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D AND COALESCE(QTD_DEVOLVIDA, 0) > 0"),
               {{"D", aDevolucao}});
        q.next();
        total = q.field(0).asDecimal().rounded(2);
        if (q.field(1).asInt() == 0)
            recusa(QStringLiteral("Informe a quantidade a devolver em ao menos um item."));
        if (q.field(2).asInt() > 0)
            recusa(QStringLiteral("Ha item digitado sem vinculo com a compra de origem (ID_ITEM_ORIGEM). Remova-o e use o Importar Compra."));
    }
    {
        db::Query q(m.c());
        // Checks every item of the purchase over its returns in state A or F, this one included.
        // Bought 10, returned 6 before and 5 now makes 11, above 10.0005, and the product is named
        // in the refusal.
        q.exec(QStringLiteral("SELECT CI.FK_PRODUTO FROM COMPRA_ITENS CI WHERE CI.FK_COMPRA = :C AND "
                              "(SELECT COALESCE(SUM(DD.QTD_DEVOLVIDA), 0) FROM DEVOLUCAO_COMPRA_D DD JOIN DEVOLUCA_COMPRA_M DM "
                              "ON DM.CODIGO = DD.FK_DEVOLUCAO_COMPRA_M WHERE DD.FK_COMPRA_ITEM = CI.ID AND DM.SITUACAO IN ('A', 'F')) "
                              "> COALESCE(CI.QTD, 0) + 0.0005 ORDER BY CI.ID ROWS 1"),
               {{"C", compra}});
        if (q.next())
            recusa(QStringLiteral("Produto %1: quantidade a devolver excede o saldo devolvivel da compra.").arg(q.field(0).asInt()));
    }
    if (aEmitirNFe && fornecedor < 1)
        recusa(QStringLiteral("NFe de devolucao exige fornecedor identificado."));
    // An abatement whose excess would have no one to owe it is refused before anything is written.
    if (aAbaterCPagar && fornecedor < 1)
        recusa(QStringLiteral("Abatimento no Contas a Pagar exige fornecedor identificado na devolucao."));
    auto tx = m.iniciar(TEXTO_TRANSACAO_ATIVA);
    const int empresaNota = empresaDev > 0 ? empresaDev : m.d.idEmpresa;
    int fkCreceber = 0, codigoNFe = 0, numeroNFe = 0;
    QString serieNFe;
    try {
        // The first statement of the transaction; a return finished or cancelled elsewhere is
        // refused here, before any stock leaves.
        m.travarComoLido(QStringLiteral("DEVOLUCA_COMPRA_M"), aDevolucao, QStringLiteral("A"));
        // stock out
        {
            std::vector<std::pair<int, Decimal>> itens;
            db::Query q(m.c(), m.tx);
            q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D "
                                  "AND QTD_DEVOLVIDA > 0 ORDER BY CODIGO"),
                   {{"D", aDevolucao}});
            while (q.next())
                itens.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
            // The balance and the history line go together for each item: the goods leave and the
            // exit is recorded with the same quantity.
            for (const auto &[prod, qt] : itens) {
                m.BaixarEstoque(prod, qt);
                m.LancarKardex(prod, QStringLiteral("S"), QStringLiteral("DEVOLUCAO DE COMPRA"), QStringLiteral("DEV.COMPRA %1").arg(aDevolucao), qt);
            }
            std::vector<std::pair<int, Decimal>> grades;
            // The quantities by grade are kept in a table of their own and move the grade balances
            // in addition to the product's balance.
            q.exec(QStringLiteral("SELECT FK_GRADE, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_GRADE WHERE FK_DEVOLUCAO = :D AND QTD_DEVOLVIDA > 0"),
                   {{"D", aDevolucao}});
            while (q.next())
                grades.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
            for (const auto &[g, qt] : grades)
                m.MoverGrade(g, -qt);
            m.exec(QStringLiteral("DELETE FROM DEVOLUCAO_COMPRA_GRADE WHERE FK_DEVOLUCAO = :D AND COALESCE(QTD_DEVOLVIDA, 0) = 0"),
                   {{"D", aDevolucao}});
            // Comes before the zero rows are deleted at the end, because the items behind them
            // have to be recounted too.
            m.RecalcularQtdDevolvidaCompra(aDevolucao);
        }
        passo(QStringLiteral("estoque"));
        if (aAbaterCPagar) {
            // The open payables of the purchase are reduced first. Returning 100.00 with 70.00
            // still owed takes off 70.00 and leaves 30.00 for the supplier to pay back.
            const Decimal tirado = m.Abater(false, compra, aDevolucao, total);
            r.ValorAbatidoParcelas = tirado;
            const Decimal excesso = total - tirado;
            if (excesso > TOL_VALOR && fornecedor > 0) {
                // The excess becomes an open receivable in the supplier's name, due the same day.
                // Its code is stored in the return's header so that the cancel can check it and
                // remove it.
                fkCreceber = m.codigoGerador(QStringLiteral("CRECEBER"), QStringLiteral("GEN_CRECEBER"));
                m.exec(QStringLiteral("INSERT INTO CRECEBER (CODIGO, DATA, FKCLIENTE, DOC, VALOR, DTVENCIMENTO, HISTORICO, VRECEBIDO, "
                                      "VL_RESTANTE, SITUACAO, FKEMPRESA, FK_USUARIO) VALUES (:C, :D, :F, :DOC, :V, :D, :H, 0, :V, 'A', :E, :U)"),
                       {{"C", fkCreceber}, {"D", QDate::currentDate()}, {"F", fornecedor}, {"DOC", QStringLiteral("DEV.C.%1").arg(aDevolucao)},
                        {"V", dv(r2(excesso))}, {"H", QStringLiteral("RESSARCIMENTO DEVOLUCAO COMPRA No.%1").arg(aDevolucao).left(50)},
                        {"E", empresaNota}, {"U", m.d.idUsuario}});
                r.ValorReembolso = r2(excesso);
            }
        }
        passo(QStringLiteral("financeiro"));
        if (aEmitirNFe)
            codigoNFe = m.GerarNFeDevolucaoCompra(aDevolucao, compra, serieNFe, numeroNFe, empresaNota, fornecedor);
        passo(QStringLiteral("nfe"));
        m.exec(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET SITUACAO = 'F', TOTAL = :T, FK_NFE = :N, FK_CRECEBER = :CR, DATA_FINALIZACAO = :D, "
                              "HORA_FINALIZACAO = :H, FK_USUARIO_FINALIZACAO = :U WHERE CODIGO = :DEV"),
               {{"T", dv(total)}, {"N", nulo(codigoNFe)}, {"CR", nulo(fkCreceber)}, {"D", QDate::currentDate()}, {"H", QTime::currentTime()},
                {"U", m.d.idUsuario}, {"DEV", aDevolucao}});
        // Imported rows that were never given a quantity are dropped, so a finished return keeps
        // only what was really sent back.
        m.exec(QStringLiteral("DELETE FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D AND COALESCE(QTD_DEVOLVIDA, 0) = 0"),
               {{"D", aDevolucao}});
        tx->commit();
        // The note now exists for good, so its number must no longer count as one to hand back.
        m.numeroReservado = 0;
        m.fim();
    } catch (const std::exception &e) {
        if (tx->isActive())
            tx->rollback();
        m.fim();
        // The number goes back only once the rollback has removed the note that used it; the text
        // returned is added to the message.
        const QString nota = m.DevolverNumeroAposFalha(empresaNota);
        throw std::runtime_error(
            (QStringLiteral("Devolucao NAO finalizada (nenhum dado foi gravado): ") + mensagemDe(e) + nota).toStdString());
    }
    r.ValorDevolucao = total;
    r.CodigoNFe = codigoNFe;
    r.NumeroNFe = numeroNFe;
    r.SerieNFe = serieNFe;
    QString s = nl() + QStringLiteral("Valor devolvido: R$") + FormatarValorDevolucao(total);
    if (r.ValorAbatidoParcelas > Decimal())
        s += nl() + QStringLiteral("Abatido nas parcelas em aberto do Contas a Pagar: R$") + FormatarValorDevolucao(r.ValorAbatidoParcelas);
    if (r.ValorReembolso > Decimal())
        s += nl() + QStringLiteral("Titulo a receber do fornecedor: R$") + FormatarValorDevolucao(r.ValorReembolso);
    if (codigoNFe > 0)
        s += nl() + QStringLiteral("NF-e de devolucao gerada: No.%1 serie %2 (ABERTA - transmita pela tela de NFe).").arg(numeroNFe).arg(serieNFe);
    // The result carries the amounts one by one, for the receipt, and this text for the message on
    // the screen.
    r.Resumo = s;
    return r;
}

QString TDevolucaoController::CancelarDevolucaoCompra(int aDevolucao)
{
    // Follows the sale's cancel: an open return only changes state, while a finished one is
    // checked, undone in one transaction, and has its draft note closed afterwards.
    Impl &m = *d;
    m.tx = nullptr;
    m.empresa_.reset();
    QString situacao;
    int fkNfe = 0, fkCreceber = 0;
    {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_NFE, 0), COALESCE(FK_CRECEBER, 0) FROM DEVOLUCA_COMPRA_M WHERE CODIGO = :D"),
               {{"D", aDevolucao}});
        if (!q.next())
            recusa(QStringLiteral("Devolucao de compra %1 nao encontrada.").arg(aDevolucao));
        situacao = q.field(0).asString().trimmed();
        fkNfe = int(q.field(1).asInt());
        fkCreceber = int(q.field(2).asInt());
    }
    if (situacao == QLatin1String("C"))
        recusa(QStringLiteral("Devolucao ja esta CANCELADA."));
    // The statement runs in whatever transaction m.tx holds when the lambda is called, so it may
    // only be called between iniciar() and the commit. The link to the receivable is always
    // cleared; the link to the note only when limpaNfe says so.
    const auto cabecalhoCancelado = [&](bool limpaNfe) {
        m.exec(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET SITUACAO = 'C', DATA_CANCELAMENTO = :D, HORA_CANCELAMENTO = :H, "
                              "FK_USUARIO_CANCELAMENTO = :U, FK_NFE = CASE WHEN :LIMPA = 1 THEN NULL ELSE FK_NFE END, FK_CRECEBER = NULL "
                              "WHERE CODIGO = :DEV"),
               {{"D", QDate::currentDate()}, {"H", QTime::currentTime()}, {"U", m.d.idUsuario}, {"LIMPA", limpaNfe ? 1 : 0},
                {"DEV", aDevolucao}});
    };
    if (situacao == QLatin1String("A")) {
        auto tx = m.iniciar(QStringLiteral("Ja existe transacao ativa na conexao."));
        try {
            m.travarComoLido(QStringLiteral("DEVOLUCA_COMPRA_M"), aDevolucao, situacao);
            m.exec(QStringLiteral("UPDATE DEVOLUCA_COMPRA_M SET SITUACAO = 'C', DATA_CANCELAMENTO = :D, HORA_CANCELAMENTO = :H, "
                                  "FK_USUARIO_CANCELAMENTO = :U WHERE CODIGO = :DEV"),
                   {{"D", QDate::currentDate()}, {"H", QTime::currentTime()}, {"U", m.d.idUsuario}, {"DEV", aDevolucao}});
            // The state is already C here, so the quantities of this return leave the sums and the
            // purchase items become returnable again.
            m.RecalcularQtdDevolvidaCompra(aDevolucao);
            tx->commit();
            m.fim();
        } catch (...) {
            if (tx->isActive())
                tx->rollback();
            m.fim();
            throw;
        }
        return nl() + QStringLiteral("Devolucao ABERTA cancelada (nenhum efeito havia sido aplicado).");
    }
    QString sitNfe, serieNfe;
    int numeroNfe = 0, empresaNfe = 0;
    QDate emissaoNfe;
    if (fkNfe > 0) {
        db::Query q(m.c());
        q.exec(QStringLiteral("SELECT SITUACAO, NUMERO, TRIM(SERIE), FKEMPRESA, DATA_EMISSAO FROM NFE_MASTER WHERE CODIGO = :N"), {{"N", fkNfe}});
        if (q.next()) {
            sitNfe = q.field(0).asString().trimmed();
            numeroNfe = int(q.field(1).asInt());
            serieNfe = q.field(2).asString().trimmed();
            empresaNfe = int(q.field(3).asInt());
            emissaoNfe = q.field(4).asDate();
        }
        // State 2 blocks the cancel before anything is written, since the goods would otherwise be
        // back in stock with a valid note saying that they left.
        if (sitNfe == QLatin1String("2"))
            recusa(QStringLiteral("A NF-e de devolucao No.%1 esta AUTORIZADA. Cancele a NF-e primeiro (tela de Consulta NFe) e estorne a "
                                  "devolucao em seguida.")
                       .arg(numeroNfe));
    }
    // Money already received from the supplier cannot be undone by deleting the title, so above
    // half a cent the cancel stops here. If the title no longer exists, umDec gives 0 and the
    // cancel goes on.
    if (fkCreceber > 0
        && m.umDec(QStringLiteral("SELECT COALESCE(VRECEBIDO, 0) FROM CRECEBER WHERE CODIGO = :C"), {{"C", fkCreceber}}) > TOL_VALOR)
        recusa(QStringLiteral("O titulo a receber do fornecedor desta devolucao ja foi RECEBIDO. Estorno bloqueado."));
    auto tx = m.iniciar(QStringLiteral("Ja existe transacao ativa na conexao."));
    Decimal revertido;
    try {
        // Checked again under lock, because the reads above were made before this transaction
        // began.
        m.travarComoLido(QStringLiteral("DEVOLUCA_COMPRA_M"), aDevolucao, situacao);
        std::vector<std::pair<int, Decimal>> itens, grades;
        {
            db::Query q(m.c(), m.tx);
            q.exec(QStringLiteral("SELECT ID_PRODUTO, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_D WHERE FK_DEVOLUCAO_COMPRA_M = :D "
                                  "AND QTD_DEVOLVIDA > 0 ORDER BY CODIGO"),
                   {{"D", aDevolucao}});
            while (q.next())
                itens.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
            q.exec(QStringLiteral("SELECT FK_GRADE, QTD_DEVOLVIDA FROM DEVOLUCAO_COMPRA_GRADE WHERE FK_DEVOLUCAO = :D AND QTD_DEVOLVIDA > 0"),
                   {{"D", aDevolucao}});
            while (q.next())
                grades.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
        }
        // The opposite of the finishing step: the same quantities come back in, with an entry in
        // the history for each item.
        for (const auto &[prod, qt] : itens) {
            m.SomarEstoque(prod, qt);
            m.LancarKardex(prod, QStringLiteral("E"), QStringLiteral("ESTORNO DA DEVOLUCAO DE COMPRA"),
                           QStringLiteral("CANC.DEV.COMPRA %1").arg(aDevolucao), qt);
        }
        // The grades return with a positive sign, from the same rows that were used to take them
        // out.
        for (const auto &[g, qt] : grades)
            m.MoverGrade(g, qt);
        // Called without asking whether there was an abatement: with no trail the loop has nothing
        // to do and the sum is 0, which also keeps the line out of the summary.
        revertido = m.ReverterAbatimento(false, aDevolucao);
        // The supplier's receivable goes with the cancel while nothing beyond the tolerance was received.
        if (fkCreceber > 0)
            m.exec(QStringLiteral("DELETE FROM CRECEBER WHERE CODIGO = :C AND COALESCE(VRECEBIDO, 0) <= 0.005"), {{"C", fkCreceber}});
        // A return without a note, or with one still in draft, loses the link. This has to come
        // before the recount on the next line, which leaves out only headers already in state C.
        cabecalhoCancelado(fkNfe <= 0 || sitNfe == QLatin1String("1"));
        m.RecalcularQtdDevolvidaCompra(aDevolucao);
        passo(QStringLiteral("cabecalho"));
        tx->commit();
        m.fim();
    } catch (const std::exception &e) {
        if (tx->isActive())
            tx->rollback();
        m.fim();
        throw std::runtime_error((QStringLiteral("Estorno NAO aplicado (nenhum dado foi gravado): ") + mensagemDe(e)).toStdString());
    }
    QString s = nl() + QStringLiteral("Estoque revertido (mercadoria voltou ao vendavel).");
    if (revertido > Decimal())
        s += nl() + QStringLiteral("Abatimento revertido no Contas a Pagar: R$") + FormatarValorDevolucao(revertido);
    if (fkCreceber > 0)
        s += nl() + QStringLiteral("Titulo a receber do fornecedor excluido.");
    // After the commit, as with a sale return: what happens to the draft adds a sentence to the
    // summary and cannot undo the cancel.
    if (fkNfe > 0) {
        if (sitNfe == QLatin1String("1"))
            s += m.EncerrarRascunhoNFe(fkNfe, empresaNfe, emissaoNfe, serieNfe, numeroNfe);
        else
            s += nl() + QStringLiteral("NF-e cancelada mantida para auditoria (No.%1).").arg(numeroNfe);
    }
    return s;
}

} // namespace devolucao
