/*
 * Builds the SQL of the people list and of the customer or supplier look-up, counts the list and
 * deletes a person. MontarSelecao turns the filter into separate pieces, which SqlLista joins for
 * the rows. Contar uses the same pieces without the situation, so one count serves active,
 * inactive and total. Excluir passes through confirmation, authorization and the link check before
 * its DELETE, and any refusal ends it. Search texts and codes travel as parameters, so the
 * selection's parameters must go along with its SQL.
 */
#include "registers/ListaPessoas.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QLocale>

namespace pessoas {

// FiltroLista's coluna is an index into this table, so the order matters. The first text goes into
// the SQL as a column name, and the last value chooses how the search compares.
const ColunaLista kColunasLista[9] = {
    {"CODIGO", "Código", ColunaLista::Codigo},           {"RAZAO", "Nome/Razão", ColunaLista::ComecaOuContem},
    {"FANTASIA", "Apelido/Fantasia", ColunaLista::ComecaOuContem}, {"CNPJ", "CPF/CNPJ", ColunaLista::Comeca},
    {"IE", "RG/IE", ColunaLista::Comeca},                 {"ENDERECO", "Endereço", ColunaLista::ComecaOuContem},
    {"MUNICIPIO", "Cidade", ColunaLista::ComecaOuContem}, {"UF", "UF", ColunaLista::Comeca},
    {"TIPO_RECEBIMENTO", "Recebimento", ColunaLista::Comeca},
};
const char *const kAbas[6] = {"Clientes", "Funcionários", "Fornecedores", "Administradoras", "Parceiros", "Todos"};
// The positions match MontarSelecao: 0 filters active, 1 inactive, and any other value adds no
// condition.
const char *const kSituacoes[3] = {"ATIVOS", "INATIVOS", "TOTAL"};
const char *const kColunasConsulta[8][2] = {{"CODIGO", "Código"},       {"RAZAO", "Razão/Nome"}, {"FANTASIA", "Fantasia/Apelido"},
                                            {"CNPJ", "CPF/CNPJ"},       {"IE", "IE"},            {"ENDERECO", "Endereço"},
                                            {"MUNICIPIO", "Município"}, {"UF", "UF"}};

namespace {
const char *const kCondicaoAba[6] = {"CLI = 'S'", "FUN = 'S'", "FORN = 'S'", "ADM = 'S'", "PARC = 'S'", nullptr};

struct Vinculo {
    const char *tabela, *coluna, *nome;
};
// Tables asked before a deletion, with the column holding the person's code and the name shown to
// the user. An entry whose table or column the database lacks makes its check fail, which Vinculos
// reports as a link for every person.
const Vinculo kVinculos[] = {
    {"VENDAS_MASTER", "ID_CLIENTE", "venda"},      {"ORCAMENTO", "FK_CLIENTE", "orçamento"},
    {"TOLVISA_MASTER", "ID_CLIENTE", "tolvisa"},   {"OS_MASTER", "FK_CLIENTE", "ordem de serviço"},
    {"NFE_MASTER", "ID_CLIENTE", "NF-e"},          {"NFCE_MASTER", "ID_CLIENTE", "NFC-e"},
    {"NFSE_MASTER", "FK_CLIENTE", "NFS-e"},        {"CRECEBER", "FKCLIENTE", "contas a receber"},
    {"CPAGAR", "FKFORNECE", "contas a pagar"},     {"COMPRA", "FORNECEDOR", "compra"},
    {"DEVOLUCAO_MASTER", "FK_CLIENTE", "devolução"}, {"PESSOA_CONTA", "FKPESSOA", "ficha do cliente"},
};
} // namespace

SelecaoSql MontarSelecao(const FiltroLista &f)
{
    SelecaoSql s;
    // Gives the later pieces a WHERE to append their AND to, and keeps codes of zero and below out
    // of the list.
    s.where = QStringLiteral(" WHERE CODIGO > 0");
    // An index out of range falls back to RAZAO, for the search and the order alike.
    const int col = (f.coluna >= 0 && f.coluna < 9) ? f.coluna : 1;
    const ColunaLista &c = kColunasLista[col];
    const QString texto = f.pesquisa.trimmed();
    s.comPesquisa = !texto.isEmpty();
    if (!texto.isEmpty()) {
        const QString campo = QString::fromLatin1(c.campo);
        if (c.busca == ColunaLista::Codigo) {
            bool ok = false;
            const qlonglong n = texto.toLongLong(&ok);
            // a code text that is not a valid integer matches nothing
            s.where += QStringLiteral(" AND CODIGO = :PESQ");
            // Text such as "12a", or a number above the 32-bit limit, becomes -1, which can never
            // meet CODIGO > 0.
            s.parametros.insert(QStringLiteral("PESQ"), ok && n <= 2147483647 ? n : -1);
        } else {
            // Starts-with is a STARTING WITH (it uses the column's index); "contains" a LIKE.
            const bool contem = c.busca == ColunaLista::ComecaOuContem && f.porParte;
            // Searching inside the text needs both a column that allows it and the porParte
            // option; "silva" then becomes "%SILVA%".
            if (contem) {
                s.where += QStringLiteral(" AND UPPER(%1) LIKE :PESQ").arg(campo);
                s.parametros.insert(QStringLiteral("PESQ"), QLatin1Char('%') + texto.toUpper() + QLatin1Char('%'));
            } else {
                // The column stays bare, since wrapping it in UPPER would keep its plain index
                // from being used; only the typed text is put in upper case.
                s.where += QStringLiteral(" AND %1 STARTING WITH :PESQ").arg(campo);
                s.parametros.insert(QStringLiteral("PESQ"), texto.toUpper());
            }
        }
    }
    if (f.aba >= 0 && f.aba < 6 && kCondicaoAba[f.aba]) {
        s.where += QStringLiteral(" AND ") + QLatin1String(kCondicaoAba[f.aba]);
        // "CLI = 'S'" leaves "CLI", which Contar reads to choose its way of counting.
        s.marca = QString::fromLatin1(kCondicaoAba[f.aba]).section(QLatin1Char(' '), 0, 0);
    }
    // Kept apart from where, so that Contar can leave it out and get all three totals from one
    // selection.
    if (f.situacao == 0)
        s.situacao = QStringLiteral(" AND ATIVO = 'S'");
    else if (f.situacao == 1)
        s.situacao = QStringLiteral(" AND ATIVO = 'N'");
    s.ordem = QStringLiteral(" ORDER BY %1 %2").arg(QLatin1String(c.campo), f.crescente ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    return s;
}

QString SqlLista(const SelecaoSql &s, const QString &colunas)
{
    // Each piece brings its own leading blank, so they join without separators, but the order must
    // stay as SQL requires.
    return QStringLiteral("SELECT ") + colunas + QStringLiteral(" FROM PESSOA") + s.where + s.situacao + s.ordem;
}

namespace {

// Reading a person's row costs far more than counting it (the row is wide). Active customers
// are most of the table: the rows are counted without being read, and only those outside the
// selection or not active are read, through the code, kind and situation indexes.
Contagens ContarPeloResto(TDados &d, const QString &marca)
{
    const bool cliente = marca == QLatin1String("CLI");
    const QString dentro = cliente ? QStringLiteral("X.CODIGO > 0 AND X.CLI = 'S'") : QStringLiteral("X.CODIGO > 0");
    // Not equal to 'S' is spelled as null, less or greater because Firebird does not use an index
    // for <>. The PLAN names one index for each OR term, so a condition added or removed must
    // change both lists.
    const QString sql = QStringLiteral("SELECT COUNT(*), SUM(IIF(%1, 1, 0)), SUM(IIF(%1 AND X.ATIVO = 'N', 1, 0)) FROM PESSOA X "
                                       "WHERE X.CODIGO <= 0%2 OR X.ATIVO IS NULL OR X.ATIVO < 'S' OR X.ATIVO > 'S' "
                                       "PLAN (X INDEX (PK_PESSOA%3, IDX_PESSOA_ATIVO, IDX_PESSOA_ATIVO, IDX_PESSOA_ATIVO))")
                            .arg(dentro,
                                 cliente ? QStringLiteral(" OR X.CLI IS NULL OR X.CLI < 'S' OR X.CLI > 'S'") : QString(),
                                 cliente ? QStringLiteral(", IDX_PESSOA_CLI, IDX_PESSOA_CLI, IDX_PESSOA_CLI") : QString());
    // Both counts must see the same rows: under one snapshot, a person saved between them cannot
    // upset the subtraction.
    auto tx = d.Conexao.newTransaction(db::TxOptions::readOnlySnapshot());
    tx->start();
    db::Query q(d.Conexao, tx.get());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM PESSOA T PLAN (T NATURAL)"));
    const qint64 todas = q.next() ? q.field(0).asInt() : 0;
    q.close();
    q.exec(sql);
    Contagens c;
    if (q.next()) {
        const qint64 lidas = q.field(0).asInt(), dentroLidas = q.field(1).asInt();
        // Rows not read are all active and inside the selection. With 1000 rows, 120 read and 30
        // of those inside, the total is 1000 - 90 = 910 and the active ones 910 - 30 = 880.
        c.total = int(todas - (lidas - dentroLidas));
        // every row of the selection that is not active was read
        c.ativos = int(c.total - dentroLidas);
        // Counts only 'N'. A row with ATIVO null or another letter is in the total but in neither
        // of the other two.
        c.inativos = int(q.field(2).asInt());
        c.ok = true;
    }
    q.close();
    tx->commit();
    return c;
}

} // namespace

Contagens Contar(TDados &d, const SelecaoSql &s)
{
    // ok stays false when the counting fails, which lets the caller tell a failure from an empty
    // list.
    Contagens c;
    try {
        // The short way has plans only for the whole table and for customers; a search or another
        // kind goes straight to the ordinary count below.
        if (!s.comPesquisa && (s.marca.isEmpty() || s.marca == QLatin1String("CLI"))) {
            try {
                return ContarPeloResto(d, s.marca);
            } catch (const std::exception &e) {
                // a database whose indexes are named otherwise: the rows are read instead
                TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("contagem pelos indices"), QString::fromUtf8(e.what()));
            }
        }
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN ATIVO = 'S' THEN 1 ELSE 0 END), "
                              "SUM(CASE WHEN ATIVO = 'N' THEN 1 ELSE 0 END) FROM PESSOA") + s.where,
               s.parametros);
        if (q.next()) {
            c.total = int(q.field(0).asInt());
            c.ativos = int(q.field(1).asInt());
            c.inativos = int(q.field(2).asInt());
            c.ok = true;
        }
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("contagem da lista"), QString::fromUtf8(e.what()));
    }
    return c;
}

QString FormatarContagem(int n) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n); }

QString TextoQuantidade(int n)
{
    // Only 1 takes the singular, so an empty list reads "0 pessoas na lista"; 1234 is written
    // "1.234".
    return n == 1 ? QStringLiteral("1 pessoa na lista") : FormatarContagem(n) + QStringLiteral(" pessoas na lista");
}

bool PesquisaPorParte(TDados &d)
{
    try {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}});
        // A company without a row, a value other than "S" or a failed read all count as no.
        return q.next() && q.field(0).asString().trimmed() == QLatin1String("S");
    } catch (const std::exception &) {
        return false;
    }
}

QStringList Vinculos(TDados &d, int codigo)
{
    QStringList nomes;
    for (const Vinculo &v : kVinculos) {
        // The try is inside the loop so that one failed table does not stop the others from being
        // checked. An empty result therefore means every check ran and found nothing.
        try {
            db::Query q(d.Conexao);
            // FIRST 1 stops at the first matching row, as only its existence matters.
            q.exec(QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 = :C").arg(QLatin1String(v.tabela), QLatin1String(v.coluna)),
                   {{QStringLiteral("C"), codigo}});
            if (q.next())
                nomes << QString::fromUtf8(v.nome);
        } catch (const std::exception &e) {
            // A check that could not be made counts as a link: deleting on a guess could orphan
            // the company's history.
            TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("conferencia de vinculo falhou"),
                        QStringLiteral("%1.%2 | %3").arg(QLatin1String(v.tabela), QLatin1String(v.coluna), QString::fromUtf8(e.what())));
            nomes << QString::fromUtf8(v.nome);
        }
    }
    return nomes;
}

bool Excluir(TDados &d, int codigo)
{
    if (!TDialogo::Confirmar(QStringLiteral("Excluir registro"), QStringLiteral("Esta exclusão não tem volta."), {}, QString(),
                             QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
        return false;
    // The answer is kept in the shared TDados flag: true at once for a supervisor, otherwise
    // whatever the authorization dialog returns.
    d.vAutorizar = true;
    if (!d.eSupervisor)
        d.vAutorizar = TAutorizacaoSupervisor::Autorizar(QStringLiteral("Excluir um cadastro de pessoa."));
    if (!d.vAutorizar)
        return false;
    if (codigo == 1) {
        TDialogo::Avisar(QStringLiteral("Cliente do sistema"),
                         QStringLiteral("O cliente \"Consumidor Final\" não pode ser excluído: é ele que recebe toda venda de balcão sem cliente identificado."));
        return false;
    }
    TLog::Passo(QStringLiteral("Pessoas"), QStringLiteral("conferindo vinculos para excluir"), QStringLiteral("codigo %1").arg(codigo));
    // Asked before the DELETE so that the message can name where the person appears, which a
    // foreign key error would not say in the user's words.
    const QStringList nomes = Vinculos(d, codigo);
    if (!nomes.isEmpty()) {
        const QString lista = nomes.join(QStringLiteral(", "));
        TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("exclusao barrada por vinculo"), QStringLiteral("codigo %1 | %2").arg(codigo).arg(lista));
        TDialogo::Avisar(QStringLiteral("Cadastro com movimentação"),
                         QStringLiteral("Este cadastro não pode ser excluído: ele aparece em ") + lista
                             + QStringLiteral(". O histórico da empresa depende dele, inclusive o que ainda está em aberto.\r\n\r\n"
                                              "Para tirá-lo de uso, abra o cadastro e desmarque Ativo."));
        return false;
    }
    try {
        // The DELETE runs in a transaction of its own; when it throws, the commit is never
        // reached.
        auto tx = d.Conexao.newTransaction();
        tx->start();
        db::Query q(d.Conexao, tx.get());
        q.exec(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        tx->commit();
    } catch (const db::Error &e) {
        // Catches a reference that kVinculos does not list, or one written after the check, when
        // the database guards it with a foreign key. The user gets an explanation instead of the
        // raw error.
        if (e.kind() == db::ErrorKind::ForeignKeyViolation) {
            TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("exclusao barrada por movimento"),
                        QStringLiteral("codigo %1 | %2").arg(codigo).arg(QString::fromUtf8(e.what())));
            TDialogo::Avisar(QStringLiteral("Cadastro com movimentação"),
                             QStringLiteral("Este cadastro tem movimentação vinculada (pedido, orçamento, nota, conta ou outro lançamento) "
                                            "e não pode ser excluído: o histórico da empresa depende dele.\r\n\r\n"
                                            "Para tirá-lo de uso, abra o cadastro e desmarque Ativo."));
            return false;
        }
        TLog::Erro(QStringLiteral("Pessoas"), QStringLiteral("falha ao excluir"), QString::fromUtf8(e.what()));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro ao tentar excluir o cliente: ") + QString::fromUtf8(e.what()));
        return false;
    }
    TLog::Info(QStringLiteral("Pessoas"), QStringLiteral("pessoa excluida"), QStringLiteral("codigo %1").arg(codigo));
    return true;
}

QString SqlConsultaCliente(int coluna, const QString &pesquisa, QVariantHash &p, int empresa, TipoPessoa tipo)
{
    // Unlike the list, the look-up is limited to one company and to active people; tipo decides
    // whether the customer or the supplier mark is required.
    QString sql = QStringLiteral("SELECT CODIGO, RAZAO, FANTASIA, CNPJ, IE, ENDERECO, MUNICIPIO, UF FROM PESSOA "
                                 "WHERE EMPRESA = :EMP AND %1 = 'S' AND ATIVO = 'S'")
                      .arg(tipo == TipoPessoa::Fornecedor ? QStringLiteral("FORN") : QStringLiteral("CLI"));
    // The caller's hash is filled here and must be passed to the query with the returned SQL; PESQ
    // is added only when there is a search text.
    p.insert(QStringLiteral("EMP"), empresa);
    const QString t = pesquisa.trimmed();
    if (!t.isEmpty()) {
        if (coluna <= 0) {
            bool ok = false;
            const qlonglong n = t.toLongLong(&ok);
            sql += QStringLiteral(" AND CODIGO = :PESQ");
            p.insert(QStringLiteral("PESQ"), ok && n <= 2147483647 ? n : -1);
        } else {
            // An index past the end is taken as the last column, UF, while zero or less searched
            // by code above.
            const int c = coluna < 8 ? coluna : 7;
            // This search always looks inside the text, whatever the company's option for the
            // list.
            sql += QStringLiteral(" AND UPPER(%1) LIKE :PESQ").arg(QLatin1String(kColunasConsulta[c][0]));
            p.insert(QStringLiteral("PESQ"), QLatin1Char('%') + t.toUpper() + QLatin1Char('%'));
        }
    }
    // The first rows come in the name index's order, so the look-up shows them at once.
    return sql + QStringLiteral(" ORDER BY RAZAO");
}

} // namespace pessoas
