/*
 * Keeps both sides of a transfer between accounts in step in the cash book. RegistrarRegras hooks
 * the posting of CAIXA rows: before an insert the row gets its code and, for a transfer, its link;
 * after the write GravarContrapartida mirrors it into the other account, and only then is the
 * transaction committed. A failure in that last stage rolls back the row together with its
 * counterpart.
 */
#include "core/cash/LivroCaixa.h"

#include "core/data/Dados.h"

#include <QDate>
#include <QTime>

namespace livrocaixa {

namespace {

// A missing or null column reads as 0, which the callers treat as not filled in.
int inteiro(const QVariantHash &l, const char *campo)
{
    return l.value(QString::fromLatin1(campo)).toInt();
}

db::Decimal valor(const QVariantHash &l, const char *campo)
{
    const QVariant v = l.value(QString::fromLatin1(campo));
    if (v.isNull())
        return {};
    // A value already held as Decimal is taken as it is; anything else goes through its text, and
    // text that does not parse counts as zero.
    if (v.canConvert<db::Decimal>() && v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>();
    return db::Decimal::parse(v.toString()).value_or(db::Decimal());
}

} // namespace

// Mirrors the posted row. For example, row 120 with FKCONTA 1, FK_CONTA1 2 and SAIDA 50 gives a
// counterpart with FKCONTA 2, FK_CONTA1 1, ENTRADA 50, type TE and DOC TRF.120. It is written with
// plain SQL and not through a dataset, so the CAIXA rules do not run again for it.
int GravarContrapartida(TDados &dados, db::Transaction *tx, const QVariantHash &linha)
{
    const int codigo = inteiro(linha, "CODIGO");
    const int vinculo = inteiro(linha, "TRANSFERENCIA");
    const int destino = inteiro(linha, "FK_CONTA1");
    // All three are needed: a stored row, a link and another account. A plain cash entry leaves
    // here without touching the database.
    if (codigo <= 0 || vinculo == 0 || destino <= 0)
        return 0;

    const int origem = inteiro(linha, "FKCONTA");
    const db::Decimal entrada = valor(linha, "SAIDA");   // the amounts change sides
    const db::Decimal saida = valor(linha, "ENTRADA");
    const int empresa = inteiro(linha, "EMPRESA") > 0 ? inteiro(linha, "EMPRESA") : dados.idEmpresa;

    db::Query q(dados.Conexao, tx);
    int plano = 0;
    q.exec(QStringLiteral("SELECT ID_PLANO_TRANSFERENCIA_D, ID_PLANO_TRANSFERENCIA_C FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), empresa}});
    if (q.next()) {
        // The sides here are the counterpart's, already swapped. If both amounts were above zero
        // the second test would win, in line with the type TE chosen below. With no EMPRESA row
        // the plan stays 0.
        if (saida > db::Decimal())
            plano = int(q.field(0).asInt());
        if (entrada > db::Decimal())
            plano = int(q.field(1).asInt());
    }
    q.close();
    const QString tipo = entrada > db::Decimal() ? QStringLiteral("TE") : QStringLiteral("TS");

    // Both rows share the link, so the one that is not the posted row is its pair, whichever of
    // the two was edited. A transfer just inserted is linked by its own new code and finds none.
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM CAIXA WHERE TRANSFERENCIA = :T AND CODIGO <> :C ORDER BY CODIGO"),
           {{QStringLiteral("T"), vinculo}, {QStringLiteral("C"), codigo}});
    const int existente = q.next() ? int(q.field(0).asInt()) : 0;
    q.close();

    // Only accounts, amounts, plan, type and sale follow an edit; the counterpart keeps its own
    // code, dates, document and history text.
    if (existente > 0) {
        // the transfer was edited: its counterpart follows
        q.exec(QStringLiteral("UPDATE CAIXA SET FKCONTA = :CONTA, FK_CONTA1 = :ORIGEM, ENTRADA = :ENTRADA, SAIDA = :SAIDA, "
                              "FKPLANO = :PLANO, TIPO_MOVIMENTO = :TIPO, FKVENDA = :VENDA WHERE CODIGO = :C"),
               {{QStringLiteral("CONTA"), destino},
                {QStringLiteral("ORIGEM"), origem},
                {QStringLiteral("ENTRADA"), QVariant::fromValue(entrada)},
                {QStringLiteral("SAIDA"), QVariant::fromValue(saida)},
                {QStringLiteral("PLANO"), plano},
                {QStringLiteral("TIPO"), tipo},
                {QStringLiteral("VENDA"), linha.value(QStringLiteral("FKVENDA"))},
                {QStringLiteral("C"), existente}});
        return existente;
    }

    const QString historico = (QStringLiteral("TRANSFERENCIA P/ CAIXA Nº") + QString::number(origem)).left(50);
    // Cash-book codes come from their generator (read in the posting transaction).
    const int novo = dados.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"), tx);
    // The new row takes the same TRANSFERENCIA value as the posted one; without it the search
    // above would miss the pair at the next edit and insert another row.
    q.exec(QStringLiteral(
               "INSERT INTO CAIXA (CODIGO, EMISSAO, HORA_EMISSAO, DT_CADASTRO, EMPRESA, DOC, FKPLANO, FKCONTA, FK_CONTA1, "
               "FK_PAI, HISTORICO, ENTRADA, SAIDA, SALDO, BLOQUEADO, FKVENDA, TRANSFERENCIA, TIPO_MOVIMENTO, ID_USUARIO) "
               "VALUES (:CODIGO, :EMISSAO, :HORA, :EMISSAO, :EMPRESA, :DOC, :PLANO, :CONTA, :ORIGEM, :ORIGEM, :HISTORICO, "
               ":ENTRADA, :SAIDA, 0, 'S', :VENDA, :VINCULO, :TIPO, :USUARIO)"),
           {{QStringLiteral("CODIGO"), novo},
            {QStringLiteral("EMISSAO"), QDate::currentDate()},
            {QStringLiteral("HORA"), QTime::currentTime()},
            {QStringLiteral("EMPRESA"), empresa},
            {QStringLiteral("DOC"), QStringLiteral("TRF.") + QString::number(codigo)},
            {QStringLiteral("PLANO"), plano},
            {QStringLiteral("CONTA"), destino},
            {QStringLiteral("ORIGEM"), origem},
            {QStringLiteral("HISTORICO"), historico},
            {QStringLiteral("ENTRADA"), QVariant::fromValue(entrada)},
            {QStringLiteral("SAIDA"), QVariant::fromValue(saida)},
            {QStringLiteral("VENDA"), linha.value(QStringLiteral("FKVENDA"))},
            {QStringLiteral("VINCULO"), vinculo},
            {QStringLiteral("TIPO"), tipo},
            {QStringLiteral("USUARIO"), linha.value(QStringLiteral("ID_USUARIO"))}});
    return novo;
}

// The handlers keep a reference to dados, so it must outlive the rules registered here.
void RegistrarRegras(db::Regras &regras, TDados &dados)
{
    // Customer account rows get their code when they are stored.
    db::RegrasTabela &cc = regras.tabela(QStringLiteral("PESSOA_CONTA"));
    cc.campoCodigo = QStringLiteral("CODIGO");
    cc.antesGravar([&dados](db::DataSet &ds) {
        if (ds.inserindo())
            ds.definir(QStringLiteral("CODIGO"), dados.ProximoCodigoGerador(QStringLiteral("PESSOA_CONTA"), QStringLiteral("CODIGO"),
                                                                            QStringLiteral("GEN_PESSOA_CONTA"), ds.transacao()));
    });

    db::RegrasTabela &t = regras.tabela(QStringLiteral("CAIXA"));
    t.campoCodigo = QStringLiteral("CODIGO");
    t.novo([](db::DataSet &ds) { ds.definir(QStringLiteral("DT_CADASTRO"), QDate::currentDate()); });
    t.antesGravar([&dados](db::DataSet &ds) {
        if (!ds.inserindo())
            return;
        // The code is drawn inside the dataset's own transaction, and only for inserts; an edited
        // row has returned above and keeps its code and link.
        const int codigo = dados.ProximoCodigoGerador(QStringLiteral("CAIXA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CAIXA"),
                                                      ds.transacao());
        ds.definir(QStringLiteral("CODIGO"), codigo);
        // a new transfer is linked by its own code
        if (ds.inteiro(QStringLiteral("TRANSFERENCIA")) != 0 && ds.inteiro(QStringLiteral("FK_CONTA1")) > 0) {
            // Whatever nonzero value marked the row as a transfer is replaced: a mark of 1 on a
            // row that gets code 120 becomes 120.
            ds.definir(QStringLiteral("TRANSFERENCIA"), codigo);
            if (ds.texto(QStringLiteral("TIPO_MOVIMENTO")).trimmed().isEmpty())
                ds.definir(QStringLiteral("TIPO_MOVIMENTO"), QStringLiteral("TS"));
        }
    });
    t.aposGravarH([&dados](db::DataSet &ds) {
        QVariantHash linha;
        // Names are put in upper case because the hash lookups in GravarContrapartida are
        // case-sensitive.
        for (const QString &campo : ds.campos())
            linha.insert(campo.toUpper(), ds.valor(campo));
        try {
            // Runs after inserts and edits alike; for a row that is not a transfer it returns 0
            // and the row is simply committed.
            GravarContrapartida(dados, ds.transacao(), linha);
            ds.comitar();
        } catch (...) {
            // the row and its counterpart stand or fall together
            if (ds.transacao())
                ds.transacao()->rollback();
            else
                ds.conexao().rollback();
            // Passed on so that whoever posted the row learns that it was not kept.
            throw;
        }
    });
}

} // namespace livrocaixa
