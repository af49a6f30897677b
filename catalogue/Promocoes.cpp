/*
 * Keeps the promotions of the company in use and copies their effect into the product rows, where
 * the sale price rules read it. Reads run directly on the connection; Salvar and Excluir each open
 * one transaction, roll it back on any exception and rethrow. Salvar must write the promotion row
 * first, since links need its code, then the links, then the prices, which are computed for
 * whatever is linked at that moment. Once committed, both call TPrecoVenda::Invalidar so that
 * later sales do not price from cached data.
 */
#include "catalogue/Promocoes.h"

#include "base/log/Log.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"

namespace promocoes {

using db::Decimal;

namespace {

// Keeps a null column as an empty QVariant, so a product without a promotion price can be told
// from one priced at zero.
QVariant dec(const db::Field &f)
{
    return f.isNull() ? QVariant() : QVariant::fromValue(f.asDecimal());
}

// Reads by column name because its callers use SELECT *, so the order of the table's columns does
// not matter here.
TPromocao ler(const db::Query &q)
{
    TPromocao p;
    p.Codigo = q.field(QStringLiteral("CODIGO")).asInt();
    p.Empresa = q.field(QStringLiteral("ID_EMPRESA")).asInt();
    p.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
    p.Ativa = q.field(QStringLiteral("STATUS")).value().toBool();
    p.PercVarejo = q.field(QStringLiteral("PERCENTUAL_DESCONTO")).asDecimal();
    p.PercAtacado = q.field(QStringLiteral("PERCENTUAL_DESCONTO_ATACADO")).asDecimal();
    p.Inicio = q.field(QStringLiteral("DATA_INICIO")).asDate();
    p.Fim = q.field(QStringLiteral("DATA_FIM")).asDate();
    // A null wholesale quantity must stay null: Salvar takes it as "leave the product's own
    // quantity alone", which a zero would not say as clearly.
    const db::Field qtd = q.field(QStringLiteral("QTD_ATACADO"));
    p.QtdAtacado = qtd.isNull() ? QVariant() : QVariant(qtd.asInt());
    return p;
}

} // namespace

// Rounds once, at the end. For 15 % on 2.50 the discount is 0.375 and the price 2.125, which goes
// to 2.13; rounding the discount first would give 2.50 - 0.38 = 2.12.
Decimal PrecoPromocional(const Decimal &preco, const Decimal &percentual)
{
    return (preco - (preco * percentual).divided(Decimal::fromInt(100), 8)).rounded(2);
}

TPromocoes::TPromocoes(TDados &dados) : d_(dados) {}

std::vector<TPromocao> TPromocoes::Listar(const QString &filtro) const
{
    std::vector<TPromocao> r;
    db::Query q(d_.Conexao);
    QString sql = QStringLiteral("SELECT * FROM PROMOCOES WHERE ID_EMPRESA = :E");
    QVariantHash p{{QStringLiteral("E"), d_.idEmpresa}};
    // A blank filter lists all the company's promotions; otherwise the trimmed text travels as a
    // parameter, not as part of the SQL.
    if (!filtro.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND UPPER(DESCRICAO) CONTAINING UPPER(:F)");
        p.insert(QStringLiteral("F"), filtro.trimmed());
    }
    q.exec(sql + QStringLiteral(" ORDER BY DESCRICAO, CODIGO"), p);
    while (q.next())
        r.push_back(ler(q));
    return r;
}

// Gives nullopt both for a code that does not exist and for one that belongs to another company.
std::optional<TPromocao> TPromocoes::Ler(int codigo) const
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM PROMOCOES WHERE CODIGO = :C AND ID_EMPRESA = :E"),
           {{QStringLiteral("C"), codigo}, {QStringLiteral("E"), d_.idEmpresa}});
    if (!q.next())
        return std::nullopt;
    return ler(q);
}

// Nothing is written here. Codigo stays 0, which is what makes Salvar insert instead of update,
// and the description and retail percentage are still to be filled in before Validar accepts it.
TPromocao TPromocoes::Nova() const
{
    TPromocao p;
    p.Empresa = d_.idEmpresa;
    p.Ativa = true;
    p.QtdAtacado = 1;
    p.Inicio = p.Fim = QDate::currentDate();
    return p;
}

std::vector<std::pair<int, QString>> TPromocoes::Grupos() const
{
    // Code 0 stands for no choice: Produtos adds its group or brand condition for codes above 0
    // only. Groups with a null EMPRESA are offered to every company.
    std::vector<std::pair<int, QString>> r{{0, QStringLiteral("<todos os grupos>")}};
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM GRUPO WHERE EMPRESA = :E OR EMPRESA IS NULL ORDER BY DESCRICAO"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    while (q.next())
        r.emplace_back(q.field(0).asInt(), q.field(1).asString().trimmed());
    return r;
}

std::vector<std::pair<int, QString>> TPromocoes::Marcas() const
{
    std::vector<std::pair<int, QString>> r{{0, QStringLiteral("<todas as marcas>")}};
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM MARCA ORDER BY DESCRICAO"));
    while (q.next())
        r.emplace_back(q.field(0).asInt(), q.field(1).asString().trimmed());
    return r;
}

// The promotion is matched in the ON clause of the LEFT JOIN, not in WHERE, so products without a
// link stay in the result and come back unmarked. Fields are read by position below, so the SELECT
// list and the indexes 0 to 8 must change together.
std::vector<TProdutoPromocao> TPromocoes::Produtos(int promocao, int grupo, int marca, const QString &descricao) const
{
    QString sql = QStringLiteral(
        "SELECT P.CODIGO, P.CODBARRA, P.DESCRICAO, P.UNIDADE, P.QTD_ATUAL, P.PR_VENDA, P.PRECO_PROMO_VAREJO, P.PRECO_PROMO_ATACADO, "
        "CASE WHEN PP.ID_PRODUTO IS NOT NULL THEN 1 ELSE 0 END AS CHECKBOX FROM PRODUTO P "
        "LEFT JOIN PROMOCAO_PRODUTOS PP ON PP.ID_PRODUTO = P.CODIGO AND PP.ID_PROMOCAO = :ID_PROMOCAO AND PP.ID_EMPRESA = :ID_EMPRESA "
        "WHERE P.EMPRESA = :ID_EMPRESA");
    QVariantHash p{{QStringLiteral("ID_PROMOCAO"), promocao}, {QStringLiteral("ID_EMPRESA"), d_.idEmpresa}};
    if (grupo > 0) {
        sql += QStringLiteral(" AND P.GRUPO = :GRUPO");
        p.insert(QStringLiteral("GRUPO"), grupo);
    }
    if (marca > 0) {
        sql += QStringLiteral(" AND P.FK_MARCA = :MARCA");
        p.insert(QStringLiteral("MARCA"), marca);
    }
    if (!descricao.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND P.DESCRICAO CONTAINING :DESCRICAO");
        p.insert(QStringLiteral("DESCRICAO"), descricao.trimmed());
    }
    std::vector<TProdutoPromocao> r;
    db::Query q(d_.Conexao);
    q.exec(sql + QStringLiteral(" ORDER BY P.DESCRICAO, P.CODIGO"), p);
    while (q.next()) {
        TProdutoPromocao x;
        x.Codigo = q.field(0).asInt();
        x.CodBarra = q.field(1).asString().trimmed();
        x.Descricao = q.field(2).asString().trimmed();
        x.Unidade = q.field(3).asString().trimmed();
        x.Estoque = q.field(4).asDecimal();
        x.PrVenda = q.field(5).asDecimal();
        x.PromoVarejo = dec(q.field(6));
        x.PromoAtacado = dec(q.field(7));
        x.Marcado = q.field(8).asInt() == 1;
        r.push_back(std::move(x));
    }
    return r;
}

// Checks in a fixed order and returns the first message. Missing dates share the message of
// reversed ones, and an equal start and end is accepted as a one-day promotion.
QString TPromocoes::Validar(const TPromocao &p)
{
    if (p.Descricao.trimmed().isEmpty())
        return QStringLiteral("A descrição da promoção é obrigatória.");
    if (p.PercVarejo <= Decimal())
        return QStringLiteral("O percentual de desconto deve ser maior que zero.");
    if (!p.Inicio.isValid() || !p.Fim.isValid() || p.Fim < p.Inicio)
        return QStringLiteral("A data de início não pode ser maior que a data de fim.");
    return {};
}

// Validates again whatever the screen did, and throws before a transaction is opened. The count
// returned is of product rows updated, not of links changed.
int TPromocoes::Salvar(TPromocao &p, const std::vector<TProdutoPromocao> *lista)
{
    const QString erro = Validar(p);
    if (!erro.isEmpty())
        throw std::runtime_error(erro.toStdString());
    p.Empresa = d_.idEmpresa;
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    int alterados = 0;
    // Decides between insert and update, and gives the caller's object its old code back if the
    // transaction fails after a new one was assigned.
    const int codigoAntes = p.Codigo;
    try {
        db::Query q(d_.Conexao, tx.get());
        const QVariantHash valores{{QStringLiteral("E"), p.Empresa},
                                   {QStringLiteral("D"), p.Descricao.trimmed()},
                                   {QStringLiteral("S"), p.Ativa},
                                   {QStringLiteral("PV"), QVariant::fromValue(p.PercVarejo.rounded(2))},
                                   {QStringLiteral("PA"), QVariant::fromValue(p.PercAtacado.rounded(2))},
                                   {QStringLiteral("I"), p.Inicio},
                                   {QStringLiteral("F"), p.Fim},
                                   {QStringLiteral("Q"), p.QtdAtacado}};
        // The choice looks at codigoAntes rather than at the argument, because a new promotion
        // also arrives here with a positive code, the one InserirComProximoCodigo hands over.
        auto gravar = [&](int codigo) {
            QVariantHash v = valores;
            v.insert(QStringLiteral("C"), codigo);
            if (codigoAntes > 0) {
                // A count other than 1 means the promotion no longer exists in this company; the
                // exception undoes the transaction instead of linking products to a missing row.
                if (q.exec(QStringLiteral("UPDATE PROMOCOES SET DESCRICAO = :D, STATUS = :S, PERCENTUAL_DESCONTO = :PV, "
                                          "PERCENTUAL_DESCONTO_ATACADO = :PA, DATA_INICIO = :I, DATA_FIM = :F, QTD_ATACADO = :Q "
                                          "WHERE CODIGO = :C AND ID_EMPRESA = :E"),
                           v) != 1)
                    throw std::runtime_error("Selecione uma promoção primeiro.");
            } else {
                q.exec(QStringLiteral("INSERT INTO PROMOCOES (CODIGO, ID_EMPRESA, DESCRICAO, STATUS, PERCENTUAL_DESCONTO, "
                                      "PERCENTUAL_DESCONTO_ATACADO, DATA_INICIO, DATA_FIM, QTD_ATACADO) VALUES (:C, :E, :D, :S, :PV, :PA, :I, :F, :Q)"),
                       v);
            }
            // The links and the price query below read the code from p, so it has to be set before
            // they run.
            p.Codigo = codigo;
        };
        if (codigoAntes > 0)
            gravar(codigoAntes);
        else
            d_.InserirComProximoCodigo(QStringLiteral("PROMOCOES"), tx.get(), gravar);

        // Links of the products listed; the others keep theirs.
        if (lista) {
            db::Query ins(d_.Conexao, tx.get()), del(d_.Conexao, tx.get());
            // RDB$DATABASE is Firebird's one-row table, so this inserts one link or, when the
            // product is already linked, none. Saving the same list twice therefore creates no
            // duplicates.
            ins.prepare(QStringLiteral("INSERT INTO PROMOCAO_PRODUTOS (ID_PROMOCAO, ID_PRODUTO, ID_EMPRESA) SELECT :ID_PROMOCAO, :ID_PRODUTO, :ID_EMPRESA "
                                       "FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM PROMOCAO_PRODUTOS WHERE ID_PROMOCAO = :ID_PROMOCAO "
                                       "AND ID_PRODUTO = :ID_PRODUTO AND ID_EMPRESA = :ID_EMPRESA)"));
            del.prepare(QStringLiteral("DELETE FROM PROMOCAO_PRODUTOS WHERE ID_PROMOCAO = :ID_PROMOCAO AND ID_PRODUTO = :ID_PRODUTO "
                                       "AND ID_EMPRESA = :ID_EMPRESA"));
            for (const TProdutoPromocao &x : *lista) {
                db::Query &s = x.Marcado ? ins : del;
                s.bind(QStringLiteral("ID_PROMOCAO"), p.Codigo).bind(QStringLiteral("ID_PRODUTO"), x.Codigo).bind(QStringLiteral("ID_EMPRESA"), p.Empresa);
                s.exec();
            }
        }
        // The row and the links are already written but not committed, so an exception from the
        // hook undoes them too.
        if (AntesDosPrecos)
            AntesDosPrecos();

        // Prices of every linked product, computed here to the cent.
        std::vector<std::pair<int, Decimal>> linhas;
        // Runs in the same transaction and so sees the links just written. Linked products that
        // are not in lista, for instance hidden by a filter, are priced again as well.
        q.exec(QStringLiteral("SELECT P.CODIGO, P.PR_VENDA FROM PRODUTO P WHERE P.CODIGO IN "
                              "(SELECT ID_PRODUTO FROM PROMOCAO_PRODUTOS WHERE ID_PROMOCAO = :C AND ID_EMPRESA = :E)"),
               {{QStringLiteral("C"), p.Codigo}, {QStringLiteral("E"), p.Empresa}});
        while (q.next())
            linhas.emplace_back(int(q.field(0).asInt()), q.field(1).asDecimal());
        db::Query u(d_.Conexao, tx.get());
        if (p.Ativa) {
            const QVariant qtd = p.QtdAtacado.isNull() || !p.QtdAtacado.isValid() ? QVariant() : QVariant::fromValue(Decimal::fromInt(p.QtdAtacado.toInt()));
            // The product's own wholesale quantity wins: with 12 on the product and 3 on the
            // promotion it stays 12, while null or 0 becomes 3. If the promotion has none either,
            // the column keeps its value. The CAST gives the parameter a type inside COALESCE.
            u.prepare(QStringLiteral("UPDATE PRODUTO SET INICIO_PROMOCAO = :I, FIM_PROMOCAO = :F, PRECO_PROMO_VAREJO = :V, PRECO_PROMO_ATACADO = :A, "
                                     "QTD_ATACADO = CASE WHEN COALESCE(QTD_ATACADO, 0) = 0 THEN COALESCE(CAST(:Q AS NUMERIC(18,3)), QTD_ATACADO) "
                                     "ELSE QTD_ATACADO END WHERE CODIGO = :C"));
            for (const auto &[codigo, preco] : linhas) {
                u.bind(QStringLiteral("I"), p.Inicio).bind(QStringLiteral("F"), p.Fim).bind(QStringLiteral("C"), codigo);
                // Both prices start from PR_VENDA, not from the previous promotion price, so
                // saving again does not pile one discount on another.
                u.bind(QStringLiteral("V"), QVariant::fromValue(PrecoPromocional(preco, p.PercVarejo)));
                u.bind(QStringLiteral("A"), QVariant::fromValue(PrecoPromocional(preco, p.PercAtacado)));
                u.bind(QStringLiteral("Q"), qtd);
                alterados += u.exec();
            }
        } else {
            // Saving an inactive promotion withdraws it from its linked products but keeps the
            // links, so activating it later can price them again. QTD_ATACADO is left as it is.
            alterados = u.exec(QStringLiteral("UPDATE PRODUTO P SET P.INICIO_PROMOCAO = NULL, P.FIM_PROMOCAO = NULL, P.PRECO_PROMO_VAREJO = NULL, "
                                              "P.PRECO_PROMO_ATACADO = NULL WHERE P.CODIGO IN (SELECT ID_PRODUTO FROM PROMOCAO_PRODUTOS "
                                              "WHERE ID_PROMOCAO = :C AND ID_EMPRESA = :E)"),
                               {{QStringLiteral("C"), p.Codigo}, {QStringLiteral("E"), p.Empresa}});
        }
        tx->commit();
    } catch (...) {
        // A transaction that has already ended must not be rolled back again; that call could hide
        // the error being rethrown.
        if (tx->isActive())
            tx->rollback();
        p.Codigo = codigoAntes;
        throw;
    }
    TPrecoVenda::Invalidar();
    TLog::Info(QStringLiteral("Promocoes"), QStringLiteral("promocao gravada"),
               QStringLiteral("codigo=%1 ativa=%2 produtos=%3").arg(p.Codigo).arg(p.Ativa ? 1 : 0).arg(alterados));
    return alterados;
}

// The order matters: the product update finds its rows through the links, so it must come before
// they are deleted, and the promotion row goes last.
void TPromocoes::Excluir(int codigo)
{
    if (codigo < 1)
        throw std::runtime_error("Selecione uma promoção primeiro.");
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(d_.Conexao, tx.get());
        const QVariantHash p{{QStringLiteral("C"), codigo}, {QStringLiteral("E"), d_.idEmpresa}};
        // Clearing the dates is enough to end the promotion: without an end date the product falls
        // outside the period, so the promotion prices left in the row are not used.
        q.exec(QStringLiteral("UPDATE PRODUTO SET INICIO_PROMOCAO = NULL, FIM_PROMOCAO = NULL WHERE CODIGO IN "
                              "(SELECT ID_PRODUTO FROM PROMOCAO_PRODUTOS WHERE ID_PROMOCAO = :C AND ID_EMPRESA = :E)"),
               p);
        try {
            q.exec(QStringLiteral("DELETE FROM PROMOCAO_PRODUTOS WHERE ID_PROMOCAO = :C AND ID_EMPRESA = :E"), p);
        } catch (const std::exception &e) {
            // Puts the failing step into the message. The new exception is still caught by the
            // outer handler, which rolls back.
            throw std::runtime_error(QStringLiteral("Erro ao excluir os itens da promoção! %1").arg(QString::fromUtf8(e.what())).toStdString());
        }
        // No row deleted means the code is not a promotion of this company, and the product and
        // link changes are undone with it.
        if (q.exec(QStringLiteral("DELETE FROM PROMOCOES WHERE CODIGO = :C AND ID_EMPRESA = :E"), p) == 0)
            throw std::runtime_error("Selecione uma promoção primeiro.");
        tx->commit();
    } catch (...) {
        if (tx->isActive())
            tx->rollback();
        throw;
    }
    TPrecoVenda::Invalidar();
    TLog::Info(QStringLiteral("Promocoes"), QStringLiteral("promocao excluida"), QString::number(codigo));
}

} // namespace promocoes
