/*
 * Exchanges rows between the local database and the app's own database. Enviar pushes customers,
 * cities, products and sellers: a step loads the app's rows, reads the local ones, compares them
 * in memory and writes the differences in one app transaction. Baixar goes the other way under a
 * named lock, people first and then the waiting orders, since an order looks up the local code its
 * customer has just been given. The databases share no transaction, so the local commit comes
 * first and the app row is marked after it; CODIGO_WEB lets an interrupted run pick up where it
 * stopped.
 */
#include "registers/appsync/SincronizacaoApp.h"

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "platform/db/Decimal.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <stdexcept>

namespace appsync {

// Drops spaces, parentheses, commas, hyphens, dots and slashes and keeps all else, letters
// included: "12.345.678/0001-99" gives "12345678000199". Both sides of a document comparison in
// the push depend on this bare form.
QString SemPontuacao(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (const QChar c : texto)
        if (!QStringLiteral(" (),-./").contains(c))
            r += c;
    return r;
}

// True for an empty text, for punctuation alone and for zeros with or without punctuation, such as
// "000.000.000-00". The matching relies on it so that people without a document are not taken for
// one another.
bool DocumentoVazio(const QString &documento)
{
    const QString s = SemPontuacao(documento.trimmed());
    for (const QChar c : s)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

// Takes bare digits and returns the punctuated form kept in the local tables: "12345678901" gives
// "123.456.789-01" and "12345678000199" gives "12.345.678/0001-99". The cuts are made by position
// in the trimmed text, so punctuation already present would shift them. Any length other than 11
// takes the longer form.
QString FormatarDocumento(const QString &documento)
{
    const QString t = documento.trimmed();
    // Fourteen zeros stand for no document; DocumentoVazio recognises them later, which is how an
    // order without a customer document is told apart.
    if (t.isEmpty())
        return QStringLiteral("00000000000000");
    // Positions count from 1 here, while mid counts from 0.
    auto parte = [&](int de, int n) { return t.mid(de - 1, n); };
    if (SemPontuacao(t).size() == 11)
        return parte(1, 3) + QLatin1Char('.') + parte(4, 3) + QLatin1Char('.') + parte(7, 3) + QLatin1Char('-') + parte(10, 2);
    return parte(1, 2) + QLatin1Char('.') + parte(3, 3) + QLatin1Char('.') + parte(6, 3) + QLatin1Char('/') + parte(9, 4)
        + QLatin1Char('-') + parte(13, 2);
}

// Reads the app connection's settings from the first CONFIG row. The server is used as stored, and
// the other three values go through revelarSegredo after trimming. With no row the parameters come
// back with their defaults.
config::TParametrosApp ParametrosApp(TDados &d)
{
    config::TParametrosApp p;
    auto tx = d.Conexao.newTransaction(db::TxOptions::readOnlySnapshot());
    db::Query q(d.Conexao, tx.get());
    q.exec(QStringLiteral("SELECT FIRST 1 SERVIDOR_APP, DATABASE_APP, USUARIO_APP, SENHA_APP FROM CONFIG"));
    if (q.next()) {
        p.Servidor = q.field(QStringLiteral("SERVIDOR_APP")).asString().trimmed();
        p.Banco = cripto::revelarSegredo(q.field(QStringLiteral("DATABASE_APP")).asString().trimmed());
        p.Usuario = cripto::revelarSegredo(q.field(QStringLiteral("USUARIO_APP")).asString().trimmed());
        p.Senha = cripto::revelarSegredo(q.field(QStringLiteral("SENHA_APP")).asString().trimmed());
    }
    q.close();
    tx->commit();
    return p;
}

namespace {

// Turns the query's last error into an exception; being noreturn, it lets the callers go on as if
// the statement had worked.
[[noreturn]] void falhar(const QSqlQuery &q)
{
    throw std::runtime_error(q.lastError().text().toStdString());
}

// Prepares and runs one app statement with its values bound by position, so their order has to
// follow the question marks. A failed prepare or exec throws, so the query returned has always
// been run.
QSqlQuery executar(QSqlDatabase &db, const QString &sql, const QVariantList &valores = {})
{
    QSqlQuery q(db);
    // Has to be set before the query runs. Rows can then be read just once, from first to last,
    // which is how the callers loop.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        falhar(q);
    for (const QVariant &v : valores)
        q.addBindValue(v);
    if (!q.exec())
        falhar(q);
    return q;
}

// One app transaction: committed by Confirmar, rolled back when left without it.
class TransacaoApp {
public:
    explicit TransacaoApp(QSqlDatabase &db) : db_(db)
    {
        // A throw here means the object was never built, so the destructor runs no rollback for a
        // transaction that did not start.
        if (!db_.transaction())
            throw std::runtime_error(db_.lastError().text().toStdString());
    }
    ~TransacaoApp()
    {
        if (!feita_)
            db_.rollback();
    }
    void Confirmar()
    {
        // The flag is set after a successful commit, so a commit that fails throws with the flag
        // still false and the destructor rolls back.
        if (!db_.commit())
            throw std::runtime_error(db_.lastError().text().toStdString());
        feita_ = true;
    }

private:
    QSqlDatabase &db_;
    bool feita_ = false;
};

// Many rows in few statements: INSERT ... VALUES (...),(...) [ON DUPLICATE KEY UPDATE ...], every
// value bound.
int gravarEmLotes(QSqlDatabase &db, const QString &tabela, const QStringList &colunas, const QVector<QVariantList> &linhas,
                  bool atualizar, const std::function<void()> &aCadaLote = {})
{
    // Rows per statement: 1200 rows go as 500, 500 and 200. The widest table here has 17 columns,
    // which makes 8500 placeholders, under MySQL's limit of 65535 for a prepared statement.
    constexpr int kLote = 500;
    const QString uma = QLatin1Char('(') + QStringList(colunas.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    QString atualizacao;
    if (atualizar) {
        QStringList sets;
        // VALUES(c) is the value the row would have inserted, so a row whose key already exists
        // takes the new values in all the given columns.
        for (const QString &c : colunas)
            sets << QStringLiteral("%1=VALUES(%1)").arg(c);
        atualizacao = QStringLiteral(" ON DUPLICATE KEY UPDATE ") + sets.join(QLatin1Char(','));
    }
    // An empty list runs no statement and returns 0. Each row must hold its values in the order of
    // colunas, because they are joined into one flat list for binding. The batches share the
    // transaction the caller opened.
    for (qsizetype i = 0; i < linhas.size(); i += kLote) {
        const qsizetype n = std::min<qsizetype>(kLote, linhas.size() - i);
        QVariantList valores;
        valores.reserve(n * colunas.size());
        for (qsizetype k = i; k < i + n; ++k)
            valores += linhas[k];
        executar(db,
                 QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(tabela, colunas.join(QLatin1Char(',')))
                     + QStringList(n, uma).join(QLatin1Char(',')) + atualizacao,
                 valores);
        // Runs after the batch is written but before the caller commits, so an exception from it
        // undoes the earlier batches too.
        if (aCadaLote)
            aCadaLote();
    }
    // Counts the rows handed in, not MySQL's affected rows, which count an updated row as two.
    return int(linhas.size());
}

// NULL and empty text become the same here, so a difference between the two alone does not cause a
// write.
QString texto(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

// The app row as text, to tell whether a write would change it.
QStringList comoTexto(const QVariantList &l)
{
    QStringList r;
    r.reserve(l.size());
    for (const QVariant &v : l)
        r << texto(v);
    return r;
}

// Text with fixed decimals, so that comoTexto can compare it with what the app's column returns
// and no binary fraction gets in.
QString decimalApp(const db::Decimal &v, int casas) { return v.toString(casas); }

// Local rows are read in a read-only transaction of their own and the work goes on from memory.
template <typename F> void lerLocal(TDados &d, const QString &sql, F porLinha)
{
    // porLinha runs while this transaction and its cursor are open, so the callers just fill lists
    // in it and write to the app afterwards. A return inside porLinha skips that one row.
    auto tx = d.Conexao.newTransaction(db::TxOptions::readOnlySnapshot());
    db::Query q(d.Conexao, tx.get());
    q.exec(sql);
    while (q.next())
        porLinha(q);
    q.close();
    tx->commit();
}

} // namespace

// The connection has to come open, as nothing here opens it. QSqlDatabase is a handle, so the
// caller's copies still refer to the same connection.
TSincronizacaoApp::TSincronizacaoApp(TDados &dados, QSqlDatabase app) : d_(dados), app_(std::move(app)) {}

// Names a moment in the work for whoever set AoPonto; without a handler it does nothing. An
// exception thrown by the handler goes on through the calling step.
void TSincronizacaoApp::ponto(const QString &p)
{
    if (AoPonto)
        AoPonto(p);
}

// Runs the chosen steps in a fixed order and adds up their counts. Each step commits by itself, so
// when one throws, the steps before it stay in the app although no total is returned.
TLinhas TSincronizacaoApp::Enviar(const TEtapasEnvio &etapas)
{
    TLinhas total;
    auto somar = [&](const TLinhas &l) {
        total.App += l.App;
        total.Local += l.Local;
    };
    // The position in this array is the step number given to AoEtapa, so a change of order here
    // has to be matched by whoever shows the progress.
    const std::pair<bool, TLinhas (TSincronizacaoApp::*)()> passos[] = {
        {etapas.Clientes, &TSincronizacaoApp::enviarClientes},
        {etapas.Cidades, &TSincronizacaoApp::enviarCidades},
        {etapas.Produtos, &TSincronizacaoApp::enviarProdutos},
        {etapas.Vendedores, &TSincronizacaoApp::enviarVendedores},
    };
    for (int i = 0; i < 4; ++i) {
        // Reported for steps not chosen as well: 0, 25, 50 and 75 percent as each begins, then
        // step 4 with 100 at the end.
        if (AoEtapa)
            AoEtapa(i, i * 25);
        if (passos[i].first)
            somar((this->*passos[i].second)());
    }
    if (AoEtapa)
        AoEtapa(4, 100);
    return total;
}

// Pairs each active local customer with an app person, by local code and then by document, and
// writes the pairs that differ and the customers without a pair. App people who match no customer
// are left alone.
TLinhas TSincronizacaoApp::enviarClientes()
{
    // The order is relied on below: position 0 is the app's code, 2 the document and 16 the local
    // code, and the values built for each customer follow the same sequence.
    static const QStringList colunas = {
        QStringLiteral("codigo"), QStringLiteral("tipo"), QStringLiteral("cnpj"), QStringLiteral("ie"), QStringLiteral("fantasia"),
        QStringLiteral("razao"), QStringLiteral("endereco"), QStringLiteral("numero"), QStringLiteral("complemento"),
        QStringLiteral("codmun"), QStringLiteral("municipio"), QStringLiteral("bairro"), QStringLiteral("uf"), QStringLiteral("cep"),
        QStringLiteral("celular1"), QStringLiteral("isento"), QStringLiteral("codigolocal")};
    // The app's people: by local code and, for those not yet linked, by document.
    QVector<QStringList> app;
    QHash<qint64, int> porCodigoLocal;
    QHash<QString, int> porDocumento;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT ") + colunas.join(QLatin1Char(',')) + QStringLiteral(" FROM pessoa ORDER BY codigo"));
        while (q.next()) {
            QVariantList l;
            for (int i = 0; i < colunas.size(); ++i)
                l << q.value(i);
            const qint64 local = q.value(16).toLongLong();
            const QString doc = texto(q.value(2));
            const int idx = int(app.size());
            app << comoTexto(l);
            // A linked person goes by local code alone and never enters the document index, so a
            // customer cannot take over a row tied to another. Of unlinked people sharing a
            // document, the first by app code is kept.
            if (local > 0)
                porCodigoLocal.insert(local, idx);
            else if (!DocumentoVazio(doc) && !porDocumento.contains(doc))
                porDocumento.insert(doc, idx);
        }
    }
    // App rows already paired in this run. If customers 10 and 25 have the same document and one
    // unlinked app row has it too, 10 takes the row, as the select is ordered by code, and 25 goes
    // in as a new person.
    QSet<int> usados;
    QVector<QVariantList> escrever;
    lerLocal(d_,
             QStringLiteral("SELECT CODIGO, TIPO, CNPJ, IE, FANTASIA, RAZAO, ENDERECO, NUMERO, CODMUN, MUNICIPIO, BAIRRO, UF, CEP, CELULAR1 "
                            "FROM PESSOA WHERE EMPRESA = 1 AND CLI = 'S' AND ATIVO = 'S' ORDER BY CODIGO"),
             [&](db::Query &q) {
                 const qint64 codigo = q.field(QStringLiteral("CODIGO")).asInt();
                 const QString doc = SemPontuacao(q.field(QStringLiteral("CNPJ")).asString().trimmed());
                 int idx = porCodigoLocal.value(codigo, -1);
                 if (idx < 0 && !DocumentoVazio(doc))
                     idx = porDocumento.value(doc, -1);
                 if (idx >= 0 && usados.contains(idx))
                     idx = -1;
                 // This filler replaces NULL but not an empty text. baixarPessoas marks the app
                 // row with the same filler, so both have to change together.
                 const QString celular = q.field(QStringLiteral("CELULAR1")).isNull() ? QStringLiteral("0000000000")
                                                                                       : q.field(QStringLiteral("CELULAR1")).asString();
                 // Cutting to the width comes before the comparison: a 60-letter name compared
                 // uncut with the 50 letters stored would look changed on every push.
                 auto campo = [&](const char *c, int largura) { return q.field(QString::fromLatin1(c)).asString().left(largura); };
                 // The app's own code makes the statement update that row; a null code makes it
                 // insert a new one and leaves the number to the app's database.
                 QVariantList l{idx >= 0 ? QVariant(app[idx][0].toLongLong()) : QVariant(),
                                campo("TIPO", 10),
                                doc,
                                SemPontuacao(q.field(QStringLiteral("IE")).asString()),
                                campo("FANTASIA", 50),
                                campo("RAZAO", 100),
                                campo("ENDERECO", 50),
                                campo("NUMERO", 10),
                                QStringLiteral(""),   // empty text, not NULL
                                q.field(QStringLiteral("CODMUN")).asInt(),
                                campo("MUNICIPIO", 35),
                                campo("BAIRRO", 35),
                                campo("UF", 2),
                                campo("CEP", 8),
                                celular.left(14),
                                QStringLiteral("0"),
                                codigo};
                 if (idx >= 0) {
                     usados.insert(idx);
                     // A pair found by document never ends here, because its app row still lacks
                     // the local code; it is written, and that makes the link.
                     if (comoTexto(l) == app[idx])
                         return;
                 }
                 escrever << l;
             });
    TransacaoApp t(app_);
    const int n = gravarEmLotes(app_, QStringLiteral("pessoa"), colunas, escrever, true);
    t.Confirmar();
    return {n, 0};
}

// Adds the cities the app lacks, by code. A city already there is not compared or updated, even
// when its name has changed.
TLinhas TSincronizacaoApp::enviarCidades()
{
    QSet<qint64> existentes;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT codigo FROM cidade"));
        while (q.next())
            existentes.insert(q.value(0).toLongLong());
    }
    QVector<QVariantList> novas;
    lerLocal(d_, QStringLiteral("SELECT CODIGO, DESCRICAO, CODUF, UF FROM CIDADE ORDER BY DESCRICAO"), [&](db::Query &q) {
        const qint64 codigo = q.field(QStringLiteral("CODIGO")).asInt();
        if (existentes.contains(codigo))
            return;
        // Also guards against a code repeated in the local table: the first by description is
        // sent, and a second would break the plain insert, which has no update clause.
        existentes.insert(codigo);
        novas << QVariantList{codigo, q.field(QStringLiteral("DESCRICAO")).asString().left(35), q.field(QStringLiteral("CODUF")).asInt(),
                              q.field(QStringLiteral("UF")).asString().left(2)};
    });
    TransacaoApp t(app_);
    const int n = gravarEmLotes(app_, QStringLiteral("cidade"),
                                {QStringLiteral("codigo"), QStringLiteral("descricao"), QStringLiteral("coduf"), QStringLiteral("uf")}, novas,
                                false);
    t.Confirmar();
    return {n, 0};
}

// Sends the active products that are new or differ in one of the nine columns. A product made
// inactive is no longer read here, so its app row stays as last sent.
TLinhas TSincronizacaoApp::enviarProdutos()
{
    static const QStringList colunas = {QStringLiteral("codigo"),     QStringLiteral("tipo"),     QStringLiteral("descricao"),
                                        QStringLiteral("codbarra"),   QStringLiteral("referencia"), QStringLiteral("unidade"),
                                        QStringLiteral("pr_custo"),   QStringLiteral("pr_venda"), QStringLiteral("qtd_atual")};
    QHash<qint64, QStringList> app;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT ") + colunas.join(QLatin1Char(',')) + QStringLiteral(" FROM produto"));
        while (q.next()) {
            QVariantList l;
            for (int i = 0; i < colunas.size(); ++i)
                l << q.value(i);
            app.insert(q.value(0).toLongLong(), comoTexto(l));
        }
    }
    QVector<QVariantList> escrever;
    lerLocal(d_,
             QStringLiteral("SELECT P.CODIGO, (SELECT FIRST 1 G.DESCRICAO FROM GRUPO G WHERE G.CODIGO = P.GRUPO AND G.EMPRESA = P.EMPRESA) AS TIPO, "
                            "P.DESCRICAO, P.CODBARRA, P.REFERENCIA, P.UNIDADE, P.PR_CUSTO, P.PR_VENDA, P.QTD_ATUAL "
                            "FROM PRODUTO P WHERE P.EMPRESA = 1 AND P.ATIVO = 'S'"),
             [&](db::Query &q) {
                 const qint64 codigo = q.field(QStringLiteral("CODIGO")).asInt();
                 auto campo = [&](const char *c, int largura) { return q.field(QString::fromLatin1(c)).asString().left(largura); };
                 const QVariantList l{codigo,
                                      campo("TIPO", 30),
                                      campo("DESCRICAO", 50),
                                      campo("CODBARRA", 20),
                                      campo("REFERENCIA", 20),
                                      campo("UNIDADE", 3),
                                      decimalApp(q.field(QStringLiteral("PR_CUSTO")).asDecimal(), 2),
                                      decimalApp(q.field(QStringLiteral("PR_VENDA")).asDecimal(), 2),
                                      decimalApp(q.field(QStringLiteral("QTD_ATUAL")).asDecimal(), 2)};
                 // Prices and quantity are compared as text with two decimals. A product missing
                 // from the app is written without a comparison.
                 const auto it = app.constFind(codigo);
                 if (it != app.constEnd() && *it == comoTexto(l))
                     return;
                 escrever << l;
             });
    TransacaoApp t(app_);
    const int n = gravarEmLotes(app_, QStringLiteral("produto"), colunas, escrever, true, [this] { ponto(QStringLiteral("produtos-lote")); });
    t.Confirmar();
    return {n, 0};
}

// Same pattern as the products, with the name as the one value compared. It is cut to 30 before
// the comparison, so a longer name is not sent again each time.
TLinhas TSincronizacaoApp::enviarVendedores()
{
    QHash<qint64, QString> app;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT codigo, nome FROM vendedor"));
        while (q.next())
            app.insert(q.value(0).toLongLong(), texto(q.value(1)));
    }
    QVector<QVariantList> escrever;
    lerLocal(d_, QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES WHERE ATIVO = 'S'"), [&](db::Query &q) {
        const qint64 codigo = q.field(QStringLiteral("CODIGO")).asInt();
        const QString nome = q.field(QStringLiteral("NOME")).asString().left(30);
        const auto it = app.constFind(codigo);
        if (it != app.constEnd() && *it == nome)
            return;
        escrever << QVariantList{codigo, nome};
    });
    TransacaoApp t(app_);
    const int n = gravarEmLotes(app_, QStringLiteral("vendedor"), {QStringLiteral("codigo"), QStringLiteral("nome")}, escrever, true);
    t.Confirmar();
    return {n, 0};
}

// Lists the orders Baixar would fetch, by the same situation and in the same order, without taking
// the lock or changing anything. The left join keeps an order whose customer is missing, with an
// empty name.
QVector<TPedidoApp> TSincronizacaoApp::PedidosAguardando()
{
    QVector<TPedidoApp> r;
    QSqlQuery q = executar(app_, QStringLiteral("SELECT o.codigo, o.data, p.razao, o.total FROM orcamento o LEFT JOIN pessoa p ON p.codigo = o.fk_cliente "
                                                "WHERE o.situacao = 'A' ORDER BY o.data, o.codigo"));
    while (q.next())
        r.append({q.value(0).toLongLong(), q.value(1).toDate(), texto(q.value(2)), texto(q.value(3))});
    return r;
}

// Brings in the people not yet registered and then the waiting orders, and returns the sum of
// both. An error that gets out of either part ends the download, and what was committed before it
// stays.
TLinhas TSincronizacaoApp::Baixar()
{
    // One back office at a time: the other waits for the lock, then finds the orders marked.
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT GET_LOCK(?, ?)"), {QString::fromLatin1(kTravaBaixa), EsperaTravaS});
        // GET_LOCK gives 1 when the lock is taken, 0 when the wait runs out and NULL on an error;
        // NULL reads as 0, so both failures end here.
        if (!q.next() || q.value(0).toInt() != 1)
            throw std::runtime_error("Outro computador está baixando os pedidos do aplicativo; tente de novo em instantes.");
    }
    // Created after the lock is held, so a failed wait releases nothing. MySQL ties the lock to
    // the session, so the release has to go through the same connection.
    struct Liberar {
        QSqlDatabase &db;
        ~Liberar()
        {
            // Run without executar, which throws: an exception from a destructor during another
            // error would end the program.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT RELEASE_LOCK(?)"));
            q.addBindValue(QString::fromLatin1(kTravaBaixa));
            q.exec();
        }
    } liberar{app_};
    // People go first: baixarPedidos reads the local code of each order's customer, and this call
    // is what fills it for new ones.
    TLinhas l = baixarPessoas();
    const TLinhas p = baixarPedidos();
    l.App += p.App;
    l.Local += p.Local;
    return l;
}

namespace {

// The shared transaction rolled back when the unit of work is left by an error.
struct UnidadeLocal {
    TDados &d;
    bool feita = false;
    ~UnidadeLocal()
    {
        if (!feita)
            d.Conexao.rollback();
    }
    void confirmar()
    {
        // If the commit throws, feita is still false and the destructor rolls back.
        d.Conexao.commit();
        feita = true;
    }
};

} // namespace

// Registers locally the app people without a local code and writes that code back to the app. Each
// person has a local transaction of their own, so one refused does not undo the others.
TLinhas TSincronizacaoApp::baixarPessoas()
{
    TLinhas linhas;
    struct PessoaApp {
        qint64 codigo;
        QVariantHash valores;
        // Document, IE and phone, in the order of the first three placeholders of the UPDATE
        // further down.
        QVariantList marca;
    };
    QVector<PessoaApp> pessoas;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT codigo, tipo, cnpj, ie, razao, fantasia, endereco, municipio, bairro, uf, codmun, cep, celular1 "
                                                    "FROM pessoa WHERE codigolocal IS NULL OR codigolocal = 0 ORDER BY razao"));
        while (q.next()) {
            PessoaApp p{q.value(0).toLongLong(), {}, {}};
            auto v = [&](const char *nome, int i) { p.valores.insert(QString::fromLatin1(nome), q.value(i)); };
            v("TIPO", 1), v("IE", 3), v("RAZAO", 4), v("FANTASIA", 5), v("ENDERECO", 6), v("MUNICIPIO", 7), v("BAIRRO", 8), v("UF", 9),
                v("CODMUN", 10), v("CEP", 11), v("CELULAR1", 12);
            // The local table gets the punctuated document and the app row the bare one. It must
            // be stored before marca is built, since marca reads it back from valores.
            p.valores.insert(QStringLiteral("CNPJ"), FormatarDocumento(texto(q.value(2))));
            // The app row is marked in the form the next push writes, so that push finds it equal.
            p.marca = {SemPontuacao(p.valores.value(QStringLiteral("CNPJ")).toString()), SemPontuacao(texto(q.value(3))),
                       q.value(12).isNull() ? QStringLiteral("0000000000") : q.value(12).toString()};
            pessoas << p;
        }
    }
    for (const PessoaApp &p : pessoas) {
        qint64 local = 0;
        try {
            UnidadeLocal u{d_};
            // Finds a person saved by a run that stopped before marking the app row. That person
            // is not inserted again; the app row just gets the code found.
            local = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE CODIGO_WEB = :W AND EMPRESA = 1 ORDER BY CODIGO"),
                                      {{QStringLiteral("W"), p.codigo}})
                        .toLongLong();
            // Zero means that no local row carries this app code.
            if (local == 0) {
                local = d_.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"));
                QVariantHash v = p.valores;
                v.insert(QStringLiteral("CODIGO"), local);
                v.insert(QStringLiteral("W"), p.codigo);
                v.insert(QStringLiteral("HOJE"), QDate::currentDate());
                d_.Conexao.execute(
                    QStringLiteral("INSERT INTO PESSOA (CODIGO_WEB, EMPRESA, CODIGO, TIPO, CNPJ, IE, RAZAO, FANTASIA, ENDERECO, NUMERO, MUNICIPIO, "
                                   "BAIRRO, UF, CODMUN, CEP, DT_CADASTRO, CELULAR1, DIA_PGTO, LIMITE, SALARIO, FATURA, CHEQUE, CCF, SPC, ISENTO, "
                                   "FORN, FUN, CLI, FAB, TRAN, ADM, ATIVO, ATENDENTE, TECNICO) VALUES (:W, 1, :CODIGO, :TIPO, :CNPJ, :IE, :RAZAO, "
                                   ":FANTASIA, :ENDERECO, 'SN', :MUNICIPIO, :BAIRRO, :UF, :CODMUN, :CEP, :HOJE, :CELULAR1, 0, 0, 0, 'N', 'N', "
                                   "'N', 'N', '2', 'N', 'N', 'S', 'N', 'N', 'N', 'S', 'N', 'N')"),
                    v);
                ++linhas.Local;
            }
            u.confirmar();
        } catch (const db::Error &) {
            // A person the local register refuses (a required column the app left empty) is
            // skipped; the app row stays unregistered.
            continue;
        }
        // The local row is committed by now. A stop between here and the UPDATE leaves the app row
        // unregistered, and the next run finds the person by CODIGO_WEB.
        ponto(QStringLiteral("pessoa-gravada"));
        // Outside the try block, so a failure in the app ends the download instead of skipping the
        // person. The fixed values repeat what the local row holds or the push sends: 'SN' as
        // number, empty complement and '0' in isento.
        executar(app_,
                 QStringLiteral("UPDATE pessoa SET cnpj = ?, ie = ?, celular1 = ?, numero = 'SN', complemento = '', isento = '0', "
                                "codigolocal = ? WHERE codigo = ?"),
                 p.marca + QVariantList{local, p.codigo});
        ++linhas.App;
    }
    return linhas;
}

// Copies each waiting order with its items into the local tables, one local transaction per order,
// then marks it in the app. Unlike a refused person, an order that fails stops the run; the orders
// before it stay saved and marked.
TLinhas TSincronizacaoApp::baixarPedidos()
{
    TLinhas linhas;
    struct Item {
        QVariant produto, qtd, preco, total;
        QString descricao;
    };
    struct Pedido {
        qint64 codigo = 0, codigoLocal = 0, pessoaLocal = 0;
        QVariant data, vendedor, forma, subtotal, desconto, total;
        QString documento;
        QVector<Item> itens;
    };
    QVector<Pedido> pedidos;
    // App order code to position in pedidos, so that items from the second query find their order.
    QHash<qint64, int> indice;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT o.codigo, o.codigolocal, p.codigolocal, o.data, o.fk_vendedor, o.forma_pagamento, "
                                                    "o.subtotal, o.desconto, o.total, p.cnpj FROM orcamento o LEFT JOIN pessoa p ON p.codigo = o.fk_cliente "
                                                    "WHERE o.situacao = 'A' ORDER BY o.data, o.codigo"));
        while (q.next()) {
            Pedido p;
            p.codigo = q.value(0).toLongLong();
            p.codigoLocal = q.value(1).toLongLong();
            p.pessoaLocal = q.value(2).toLongLong();
            p.data = q.value(3);
            p.vendedor = q.value(4);
            p.forma = q.value(5);
            p.subtotal = q.value(6);
            p.desconto = q.value(7);
            p.total = q.value(8);
            p.documento = FormatarDocumento(texto(q.value(9)));
            indice.insert(p.codigo, int(pedidos.size()));
            pedidos << p;
        }
    }
    if (pedidos.isEmpty())
        return linhas;
    {
        QSqlQuery q = executar(app_, QStringLiteral("SELECT i.fk_orcamento, i.fk_produto, i.qtd, i.preco, i.total, pr.descricao FROM orcamento_item i "
                                                    "JOIN orcamento o ON o.codigo = i.fk_orcamento LEFT JOIN produto pr ON pr.codigo = i.fk_produto "
                                                    "WHERE o.situacao = 'A' ORDER BY i.fk_orcamento, i.codigo"));
        while (q.next()) {
            const int idx = indice.value(q.value(0).toLongLong(), -1);
            // An order that arrived between the two queries has items here but no head; its items
            // are dropped and it waits for the next download.
            if (idx >= 0)
                pedidos[idx].itens.append({q.value(1), q.value(2), q.value(3), q.value(4), texto(q.value(5))});
        }
    }
    // NULL counts as zero, and the value passes through text on its way to Decimal.
    auto decimal = [](const QVariant &v) { return QVariant::fromValue(db::Decimal::fromString(v.isNull() ? QStringLiteral("0") : v.toString())); };
    for (const Pedido &p : pedidos) {
        qint64 local = 0;
        {
            // Head and items are saved together or not at all, and the unit ends before the app
            // row is touched.
            UnidadeLocal u{d_};
            // The code noted in the app is trusted only if that order still exists locally.
            // Otherwise CODIGO_WEB is tried: if order 7 was saved as 120 but never marked, this
            // finds 120 and updates it rather than making a second copy.
            if (p.codigoLocal > 0)
                local = d_.Conexao.scalar(QStringLiteral("SELECT CODIGO FROM ORCAMENTO WHERE CODIGO = :C"), {{QStringLiteral("C"), p.codigoLocal}})
                            .toLongLong();
            if (local == 0)
                local = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM ORCAMENTO WHERE CODIGO_WEB = :W ORDER BY CODIGO"),
                                          {{QStringLiteral("W"), p.codigo}})
                            .toLongLong();
            const bool novo = local == 0;
            if (novo)
                local = d_.ProximoCodigoGerador(QStringLiteral("ORCAMENTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ORCAMENTO_ID"));

            // The customer fields start as null and stay so unless a branch below fills them.
            QVariantHash v{{QStringLiteral("CODIGO"), local},
                           {QStringLiteral("W"), p.codigo},
                           {QStringLiteral("CNPJ"), p.documento},
                           {QStringLiteral("CLIENTE"), QVariant()},
                           {QStringLiteral("FK_CLIENTE"), QVariant()},
                           {QStringLiteral("ENDERECO"), QVariant()},
                           {QStringLiteral("NUMERO"), QVariant()},
                           {QStringLiteral("CIDADE"), QVariant()},
                           {QStringLiteral("BAIRRO"), QVariant()},
                           {QStringLiteral("UF"), QVariant()},
                           {QStringLiteral("CEP"), QVariant()},
                           {QStringLiteral("FKVENDEDOR"), p.vendedor},
                           {QStringLiteral("FORMA"), p.forma},
                           {QStringLiteral("DATA"), p.data},
                           {QStringLiteral("SUBTOTAL"), decimal(p.subtotal)},
                           {QStringLiteral("DESCONTO"), decimal(p.desconto)},
                           {QStringLiteral("TOTAL"), decimal(p.total)}};
            // Also taken when the order's customer is missing in the app: the left join gives
            // NULL, FormatarDocumento turns it into zeros, and the order goes to code 1.
            if (DocumentoVazio(p.documento)) {
                v[QStringLiteral("CLIENTE")] = QStringLiteral("CONSUMIDOR FINAL");
                v[QStringLiteral("FK_CLIENTE")] = 1;
            } else {
                // The app company's person: the one the app person is linked to, else the first
                // with the document.
                db::Query q(d_.Conexao);
                // The linked person wins over a lower code with the same document: linked to 40,
                // with 12 sharing the document, the order gets 40. The document is compared in its
                // punctuated form, as baixarPessoas stores it.
                q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, RAZAO, ENDERECO, NUMERO, MUNICIPIO, BAIRRO, UF, CEP FROM PESSOA "
                                      "WHERE EMPRESA = 1 AND (CODIGO = :L OR CNPJ = :D) ORDER BY IIF(CODIGO = :L, 0, 1), CODIGO"),
                       {{QStringLiteral("L"), p.pessoaLocal}, {QStringLiteral("D"), p.documento}});
                // With nobody found the order is still saved, with its document but no customer
                // name, code or address.
                if (q.next()) {
                    v[QStringLiteral("CLIENTE")] = q.field(QStringLiteral("RAZAO")).asString().left(50);
                    v[QStringLiteral("FK_CLIENTE")] = q.field(QStringLiteral("CODIGO")).asInt();
                    for (const char *c : {"ENDERECO", "NUMERO", "BAIRRO", "UF", "CEP"})
                        v[QString::fromLatin1(c)] = q.field(QString::fromLatin1(c)).value();
                    v[QStringLiteral("CIDADE")] = q.field(QStringLiteral("MUNICIPIO")).value();
                }
                q.close();
            }
            // For an order already here, the whole head is written over with the app's values and
            // SITUACAO goes back to 'A'.
            const QString colunas = QStringLiteral("CODIGO_WEB = :W, FKEMPRESA = 1, CNPJ = :CNPJ, CLIENTE = :CLIENTE, FK_CLIENTE = :FK_CLIENTE, "
                                                   "ENDERECO = :ENDERECO, NUMERO = :NUMERO, CIDADE = :CIDADE, BAIRRO = :BAIRRO, UF = :UF, CEP = :CEP, "
                                                   "FKVENDEDOR = :FKVENDEDOR, FORMA_PAGAMENTO = :FORMA, SITUACAO = 'A', DATA = :DATA, "
                                                   "SUBTOTAL = :SUBTOTAL, DESCONTO = :DESCONTO, TOTAL = :TOTAL");
            if (novo)
                d_.Conexao.execute(QStringLiteral("INSERT INTO ORCAMENTO (CODIGO, CODIGO_WEB, FKEMPRESA, CNPJ, CLIENTE, FK_CLIENTE, ENDERECO, NUMERO, "
                                                  "CIDADE, BAIRRO, UF, CEP, FKVENDEDOR, FORMA_PAGAMENTO, SITUACAO, DATA, SUBTOTAL, DESCONTO, TOTAL) "
                                                  "VALUES (:CODIGO, :W, 1, :CNPJ, :CLIENTE, :FK_CLIENTE, :ENDERECO, :NUMERO, :CIDADE, :BAIRRO, :UF, "
                                                  ":CEP, :FKVENDEDOR, :FORMA, 'A', :DATA, :SUBTOTAL, :DESCONTO, :TOTAL)"),
                                   v);
            else
                d_.Conexao.execute(QStringLiteral("UPDATE ORCAMENTO SET ") + colunas + QStringLiteral(" WHERE CODIGO = :CODIGO"), v);
            ++linhas.Local;
            // Items are replaced, not merged; without this a repeated download would double them.
            // For a new order it removes nothing.
            d_.Conexao.execute(QStringLiteral("DELETE FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :ID"), {{QStringLiteral("ID"), local}});
            db::Query ins(d_.Conexao);
            // RDB$DATABASE is Firebird's one-row table, so the select yields exactly one item. The
            // description comes from the local product, and from the bound text when there is no
            // such product or its description is null.
            ins.prepare(QStringLiteral("INSERT INTO ORCAMENTO_ITEM (CODIGO, FK_PRODUTO, FK_ORCAMENTO, QTD, PRECO, TOTAL, ITEM, DESCRICAO) "
                                       "SELECT :CODIGO, :P, :O, :QTD, :PRECO, :TOTAL, :ITEM, "
                                       "COALESCE((SELECT FIRST 1 DESCRICAO FROM PRODUTO WHERE CODIGO = :P AND EMPRESA = 1), :DESCRICAO) "
                                       "FROM RDB$DATABASE"));
            // Numbers the items from 1 within the order, following their app codes.
            int numero = 0;
            for (const Item &i : p.itens) {
                ins.bind(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("ORCAMENTO_ITEM"), QStringLiteral("CODIGO"),
                                                                           QStringLiteral("GEN_ORCAMENTO_ITEM_ID")));
                ins.bind(QStringLiteral("P"), i.produto);
                ins.bind(QStringLiteral("O"), local);
                ins.bind(QStringLiteral("QTD"), decimal(i.qtd));
                ins.bind(QStringLiteral("PRECO"), decimal(i.preco));
                ins.bind(QStringLiteral("TOTAL"), decimal(i.total));
                ins.bind(QStringLiteral("ITEM"), ++numero);
                // With no description in the app, product 15 would get "PRODUTO 15".
                ins.bind(QStringLiteral("DESCRICAO"), i.descricao.isEmpty() ? QStringLiteral("PRODUTO ") + texto(i.produto) : i.descricao.left(100));
                ins.exec();
                // Items count as local rows as well: an order with three items adds 4 to Local and
                // 1 to App.
                ++linhas.Local;
            }
            u.confirmar();
        }
        // The order is committed locally but still waiting in the app. A stop here makes the next
        // run fetch it again and update the same local order.
        ponto(QStringLiteral("pedido-gravado"));
        TransacaoApp t(app_);
        // 'B' takes the order out of the selection by 'A', so neither a later download nor
        // PedidosAguardando sees it again.
        executar(app_, QStringLiteral("UPDATE orcamento SET codigolocal = ?, situacao = 'B' WHERE codigo = ?"), {local, p.codigo});
        t.Confirmar();
        ++linhas.App;
    }
    return linhas;
}

} // namespace appsync
