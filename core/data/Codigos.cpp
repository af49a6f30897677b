// Record codes: the largest code plus one (Numerador), generators pulled forward when they have
// fallen behind their table, and the plain generator of a table.

#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace {

// The tables and code columns Numerador serves, with the parent column an item number may be
// filtered by (nullptr: no filter). Table, column and filter names of a call must be here:
// they become part of the statement text, so nothing from outside reaches it. A new table of
// the largest-plus-one kind is added to this list. A table whose codes come from a generator
// (ProximoCodigoGerador) is never here: a largest-plus-one code would collide with the
// generator's next one.
struct CodigoPermitido {
    const char *tabela;
    const char *campo;
    const char *filtro;
};

constexpr CodigoPermitido kCodigos[] = {
    {"CBR_REMESSA", "ID_CBR_REMESSA", nullptr},
    {"CBR_RETORNO", "ID_CBR_RETORNO", nullptr},
    {"CBR_RETORNO_TITULOS", "ID_CBR_RETORNO_TITULOS", nullptr},
    {"CBR_TITULOS", "ID_CBR_TITULOS", nullptr},
    {"COMPRA_ITENS", "ITEM", "FK_COMPRA"},
    {"CONTADOR", "CODIGO", nullptr},
    {"CTE_CARTA", "CODIGO", nullptr},
    {"CTE_CARTA", "SEQUENCIA", "FK_CTE"},
    {"CTE_DESTINATARIO", "CODIGO", nullptr},
    {"CTE_DETALHE", "CODIGO", nullptr},
    {"CTE_MASTER", "CODIGO", nullptr},
    {"CTE_REMETENTE", "CODIGO", nullptr},
    {"CARTAO_MAQUINA", "CODIGO", nullptr},
    {"CTE_SEGURADORA", "CODIGO", nullptr},
    {"DEVOLUCAO_ABATIMENTO", "CODIGO", nullptr},
    {"DEVOLUCAO_DETALHE", "CODIGO", nullptr},
    {"DEVOLUCAO_MASTER", "CODIGO", nullptr},
    {"ENTREGADOR", "CODIGO", nullptr},
    {"ETIQUETAS", "CODIGO", nullptr},
    {"ETIQUETA_CAMPOS", "CODIGO", nullptr},
    {"IDIOMAS", "CODIGO", nullptr},
    {"MDFE_AVERBACAO", "CODIGO", nullptr},
    {"MDFE_DETALHE", "CODIGO", nullptr},
    {"MDFE_MASTER", "CODIGO", nullptr},
    {"MDFE_PERCURSO", "CODIGO", nullptr},
    {"MDFE_SEGURADORA", "CODIGO", nullptr},
    {"MENSAGEM_ZAP", "CODIGO", nullptr},
    {"MESAS", "CODIGO", nullptr},
    {"NFCE_DETALHE", "CODIGO", nullptr},
    {"NFCE_MASTER", "CODIGO", nullptr},
    {"NFE_DETALHE", "ITEM", "FKNFE"},
    {"ORCAMENTO_ITEM", "ITEM", "FK_ORCAMENTO"},
    {"PRINCIPIO_ATIVO", "CODIGO", nullptr},
    {"PROMOCOES", "CODIGO", nullptr},
    {"RESUMO_CAIXA", "CODIGO", nullptr},
    {"SPED", "CODIGO", nullptr},
    {"SPED_1601", "CODIGO", nullptr},
    {"TABELA_PRECO", "CODIGO", nullptr},
    {"TABELA_PRECO_PROD_DETALHE", "CODIGO", nullptr},
    {"TELAS", "CODIGO", nullptr},
    {"TOMADOR", "CODIGO", nullptr},
    {"TRANSPORTADORA", "CODIGO", nullptr},
    {"TRANSPORTADORA_MOTORISTA", "CODIGO", nullptr},
    {"USUARIOS", "CODIGO", nullptr},
    {"VEICULOS_REBOQUE", "CODIGO", nullptr},
    {"VENDAS_COMPOSICAO", "CODIGO", nullptr},
    {"VENDAS_FPG", "CODIGO", nullptr},
    {"VENDEDORES", "CODIGO", nullptr},
};

const CodigoPermitido *acharCodigo(const QString &tabela, const QString &campo)
{
    for (const CodigoPermitido &c : kCodigos)
        if (tabela == QLatin1String(c.tabela) && campo == QLatin1String(c.campo))
            return &c;
    return nullptr;
}

bool identificador(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_$]{0,62}$"));
    return re.match(s).hasMatch();
}

} // namespace

int TDados::Numerador(const QString &Tabela, const QString &Campo, const QString &filtra, const QString &where,
                      const QString &Valor, db::Transaction *tx)
{
    const QString tabela = Tabela.trimmed().toUpper();
    const QString campo = Campo.trimmed().toUpper();
    const CodigoPermitido *c = acharCodigo(tabela, campo);
    if (!c)
        throw std::invalid_argument(QStringLiteral("Numerador: %1.%2 nao esta na lista de codigos").arg(tabela, campo).toStdString());
    QString sql = QStringLiteral("SELECT MAX(%1) AS MAIOR FROM %2").arg(QLatin1String(c->campo), QLatin1String(c->tabela));
    QVariantHash params;
    if (filtra.trimmed().toUpper() == QLatin1String("S")) {
        const QString filtro = where.trimmed().toUpper();
        if (!c->filtro || filtro != QLatin1String(c->filtro))
            throw std::invalid_argument(
                QStringLiteral("Numerador: filtro %1 nao permitido para %2.%3").arg(filtro, tabela, campo).toStdString());
        sql += QStringLiteral(" WHERE %1 = :VALOR").arg(QLatin1String(c->filtro));
        params.insert(QStringLiteral("VALOR"), Valor.trimmed());
    }
    db::Query q(Conexao, tx);
    q.exec(sql, params);
    qint64 maior = 0;
    if (q.next())
        maior = q.field(0).asInt();
    q.close();
    return int(maior + 1);
}

int TDados::ProximoCodigoGerador(const QString &aTabela, const QString &aCampo, const QString &aGerador,
                                 db::Transaction *tx)
{
    const QString tabela = aTabela.trimmed().toUpper();
    const QString campo = aCampo.trimmed().toUpper();
    const QString gerador = aGerador.trimmed().toUpper();
    if (!identificador(tabela) || !identificador(campo) || !identificador(gerador))
        throw std::invalid_argument("ProximoCodigoGerador: nome invalido");
    // The names must be a column of a table and a generator of this database.
    const db::ConnectionParams &banco = Conexao.params();
    const QString chave = banco.host + u'|' + banco.database + u'|' + tabela + u'.' + campo + u'|' + gerador;
    if (!geradoresConferidos_.contains(chave)) {
        db::Query cat(Conexao, tx);
        cat.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :C) AS COLUNA, "
                                "(SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :G) AS GERADOR FROM RDB$DATABASE"),
                 {{QStringLiteral("T"), tabela}, {QStringLiteral("C"), campo}, {QStringLiteral("G"), gerador}});
        cat.next();
        if (cat.field(QStringLiteral("GERADOR")).asInt() == 0)
            throw db::Error(db::ErrorKind::Other, QStringLiteral("Gerador %1 nao existe").arg(gerador));
        if (cat.field(QStringLiteral("COLUNA")).asInt() == 0)
            throw db::Error(db::ErrorKind::Other, QStringLiteral("Coluna %1.%2 nao existe").arg(tabela, campo));
        geradoresConferidos_.append(chave);
    }
    db::Query q(Conexao, tx);
    q.exec(QStringLiteral("SELECT GEN_ID(%1, 1) AS NOVO FROM RDB$DATABASE").arg(gerador));
    q.next();
    const qint64 novo = q.field(QStringLiteral("NOVO")).asInt();
    q.close();
    // Only codes from the new one up matter: the range is read on the column's ascending key
    // (normally it holds no row), so neither the whole table nor a descending index is needed.
    q.exec(QStringLiteral("SELECT MAX(%1) AS MAIOR FROM %2 WHERE %1 >= :NOVO").arg(campo, tabela), {{QStringLiteral("NOVO"), novo}});
    q.next();
    const qint64 maior = q.field(QStringLiteral("MAIOR")).asInt(); // null reads as 0
    q.close();
    if (maior < novo)
        return int(novo);
    q.exec(QStringLiteral("SELECT GEN_ID(%1, %2) AS NOVO FROM RDB$DATABASE").arg(gerador).arg(maior - novo + 1));
    q.next();
    const qint64 resultado = q.field(QStringLiteral("NOVO")).asInt();
    q.close();
    TLog::Aviso(QStringLiteral("Banco"), QStringLiteral("gerador ressincronizado"),
                QStringLiteral("%1 estava atras de MAX(%2.%3) = %4; proximo codigo %5").arg(gerador, tabela, campo).arg(maior).arg(resultado));
    return int(resultado);
}

int TDados::GetCodigoGenerator(const QString &pTabela)
{
    const QString tabela = pTabela.trimmed().toUpper();
    if (!identificador(tabela))
        throw std::invalid_argument("GetCodigoGenerator: nome invalido");
    db::Query q(Conexao);
    q.exec(QStringLiteral("Select gen_id(GEN_%1_ID,1) as id from rdb$database").arg(tabela));
    q.next();
    const qint64 id = q.field(QStringLiteral("ID")).asInt();
    q.close();
    return int(id);
}

int TDados::InserirComCodigoNovo(const std::function<int()> &codigo, const std::function<void(int)> &inserir, int tentativas)
{
    int ultimo = 0;
    return db::repetirSeChaveDuplicada(
        [&]() {
            // A code another terminal holds uncommitted is not seen by a largest-plus-one read:
            // the next try goes past the one that failed.
            const int c = std::max(codigo(), ultimo + 1);
            if (ultimo > 0)
                TLog::Aviso(QStringLiteral("Banco"), QStringLiteral("codigo tomado por outro terminal"),
                            QStringLiteral("codigo %1 tomado; tentando %2").arg(ultimo).arg(c));
            ultimo = c;
            inserir(c);
            return c;
        },
        tentativas);
}

int TDados::InserirComProximoCodigo(const QString &Tabela, db::Transaction *tx, const std::function<void(int)> &inserir)
{
    return InserirComCodigoNovo(
        [&]() { return Numerador(Tabela, QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString(), tx); }, inserir);
}

int TCodigosEmSequencia::Inserir(const std::function<void(int)> &inserir)
{
    bool reler = proximo_ == 0;
    const int usado = dados_.InserirComCodigoNovo(
        [&]() {
            const int c = reler ? std::max(proximo_, dados_.Numerador(tabela_, QStringLiteral("CODIGO"), QStringLiteral("N"),
                                                                      QString(), QString(), tx_))
                                : proximo_;
            reler = true;
            return c;
        },
        inserir);
    proximo_ = usado + 1;
    return usado;
}
