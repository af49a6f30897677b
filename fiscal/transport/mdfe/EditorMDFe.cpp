/*
 * Fills in, checks and saves a manifest header, its complements, its imported documents and its
 * route and insurance rows. Work starts with PadroesNovoMDFe and InserirMDFe, because the other
 * parts address rows by the saved manifest code. The complements object must be loaded before
 * editing: it holds field edits in memory and writes them before the next add or delete, or on
 * closing. Both import routes end in one step that updates the header, adds the document and
 * recomputes the totals together. State letter A is what keeps complements, route and insurance
 * rows editable.
 */
#include "EditorMDFe.h"

#include "DmMDFe.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/LeitorNFe.h"
#include "dfe/MDFe.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Window titles passed with the messages: this one marks a missing value, the next one a refused
// operation. TesteComplementosMDFe returns them beside its text and TAvisoMDFe carries them in the
// exceptions.
const QString kFalta = QStringLiteral("Falta preencher");
const QString kAtencao = QStringLiteral("Atenção");

// Wraps the decimal in a QVariant as its own type, so amounts reach the database parameters
// without passing through a floating point number.
QVariant dec(const db::Decimal &d) { return QVariant::fromValue(d); }

// Reads a single value as trimmed text. A null result becomes an empty string, so a caller
// comparing it with a state letter simply finds no match.
QString texto(db::Connection &c, const QString &sql, const QVariantHash &p)
{
    return c.scalar(sql, p).toString().trimmed();
}

// The header's columns as the tests read them.
QVariantHash cabecalho(db::Connection &c, int codigo)
{
    // A manifest that does not exist gives an empty hash. Looking up a column in it then yields
    // empty text, so the tests below report a missing value, and TesteComplementosMDFe uses the
    // empty hash itself to tell that nothing was saved yet.
    db::Query q(c);
    q.exec(QStringLiteral("SELECT PLACA, UNIDADE_CARGA, UF_INICIO, UF_FIM, PRODUTO_PREDOMINANTE, SITUACAO FROM MDFE_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    QVariantHash h;
    // Values are trimmed here, so a column holding nothing but blanks counts as not filled in the
    // tests, and a padded unit or state still compares equal to its letter.
    if (q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
            h.insert(q.fieldName(i), q.field(i).asString().trimmed());
    return h;
}

// Counts the manifest's document rows. It leaves the transaction open; the two tests that call it
// commit after their last read.
int documentos(db::Connection &c, int codigo)
{
    return int(c.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_DETALHE WHERE FK_MDFE_MASTER = :C"), {{QStringLiteral("C"), codigo}})
                   .toLongLong());
}
} // namespace

// ---------------------------------------------------------------- the editor

QVariantHash PadroesNovoMDFe(TDados &dados)
{
    // Builds the values a new manifest screen starts with; nothing is written to the tables. The
    // number is a proposal at this point, since InserirMDFe works it out again when the manifest
    // is saved.
    db::Connection &c = dados.Conexao;
    const QVariant serie = c.scalar(QStringLiteral("SELECT MDFE_SERIE FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                    {{QStringLiteral("E"), dados.idEmpresa}});
    // A company with no series configured uses series 1. The same series goes into the row and
    // into the numbering below, as numbers run separately for each company and series.
    const int s = serie.isNull() ? 1 : serie.toInt();
    // Cargo type, insurance responsible and the other codes are starting values for the operator
    // to change. QTD_CTE, VALOR_CARGA and UNIDADE_CARGA are overwritten by RecalcularTotaisMDFe as
    // soon as a document is imported.
    QVariantHash v{{QStringLiteral("FK_EMPRESA"), dados.idEmpresa},
                   {QStringLiteral("SITUACAO"), QStringLiteral("A")},
                   {QStringLiteral("DATA"), QDate::currentDate()},
                   {QStringLiteral("VALOR_CARGA"), dec(db::Decimal())},
                   {QStringLiteral("ID_MUNICIPIO"), QStringLiteral("0")},
                   {QStringLiteral("QTD_CTE"), 1},
                   {QStringLiteral("TIPO_CARGA"), 4},
                   {QStringLiteral("SERIE"), s},
                   {QStringLiteral("RESP_SEGURO"), 1},
                   {QStringLiteral("UNIDADE_CARGA"), QStringLiteral("1")},
                   {QStringLiteral("TIPO_MDFE"), QStringLiteral("NFE")},
                   {QStringLiteral("TIPO"), QStringLiteral("NENHUM")},
                   {QStringLiteral("MODAL"), 1},
                   {QStringLiteral("IND_CANAL_VERDE"), QStringLiteral("N")},
                   {QStringLiteral("IND_CARREGA_POSTERIOR"), QStringLiteral("N")},
                   {QStringLiteral("IND_ALTO_DESEMP"), QStringLiteral("N")},
                   {QStringLiteral("IND_PAG"), 0},
                   {QStringLiteral("DH_INI_VIAGEM"), QDateTime::currentDateTime()},
                   {QStringLiteral("RESP_VP"), 0}};
    v.insert(QStringLiteral("NUMERO_MDFE"), ProximoNumeroMDFe(c, dados.idEmpresa, s));
    // Nothing was changed, so this merely ends the transaction opened by the reads and does not
    // keep it open while the operator fills in the screen.
    c.commit();
    return v;
}

int InserirMDFe(TDados &dados, QVariantHash v)
{
    // Saves a new header and returns its code. The hash's keys become column names in the
    // statement, so callers must pass real MDFE_MASTER columns and no screen-only values.
    db::Connection &c = dados.Conexao;
    const int empresa = v.value(QStringLiteral("FK_EMPRESA"), dados.idEmpresa).toInt();
    const int serie = v.value(QStringLiteral("SERIE")).toInt();
    const QString recusa = QString::fromUtf8(kNumeroMDFeEmUso);
    // The number the operator sees is tested first, so a number already taken is refused with a
    // message and not silently replaced. No code is given for the manifest to skip, because this
    // one has no row yet.
    if (NumeroMDFeEmUso(c, empresa, serie, v.value(QStringLiteral("NUMERO_MDFE")).toInt())) {
        c.commit();
        throw TAvisoMDFe(kAtencao, recusa);
    }
    // The number is computed again just before the insert. With 41 as the largest saved, a
    // proposed 42 stays 42, and a typed 50 also becomes 42; the typed number is kept when the
    // series has no manifest to count from.
    v.insert(QStringLiteral("NUMERO_MDFE"), ProximoNumeroMDFe(c, empresa, serie, v.value(QStringLiteral("NUMERO_MDFE")).toString()));
    // Columns the screen may not have supplied still go into the insert: carrier 0 stands for none
    // chosen, which ImportarDoXml also relies on when it decides whether to touch the carrier.
    if (!v.contains(QStringLiteral("FK_TRANSPORTADOR")))
        v.insert(QStringLiteral("FK_TRANSPORTADOR"), 0);
    if (!v.contains(QStringLiteral("UF_FIM")))
        v.insert(QStringLiteral("UF_FIM"), QString());
    try {
        // The function receives a candidate code and may run again with another if that code was
        // taken meanwhile. It therefore starts from a fresh copy of the values on each run and
        // commits inside, so the code is secured together with the row.
        return dados.InserirComProximoCodigo(QStringLiteral("MDFE_MASTER"), nullptr, [&](int codigo) {
            QVariantHash p = v;
            p.insert(QStringLiteral("CODIGO"), codigo);
            QStringList colunas = p.keys();
            // A QHash has no fixed order. Sorting the names gives the same statement text for the
            // same set of columns and keeps the column list and the parameter list in step:
            // SERIE,TIPO pairs with :SERIE,:TIPO.
            colunas.sort();
            QStringList marcas;
            for (const QString &k : colunas)
                marcas << u':' + k;
            c.execute(QStringLiteral("INSERT INTO MDFE_MASTER (%1) VALUES (%2)").arg(colunas.join(u','), marcas.join(u',')), p);
            c.commit();
        });
    } catch (const db::Error &e) {
        // The failed insert is undone before any message is raised, so the connection is usable
        // again while the operator reads it.
        c.shared().rollback();
        // the unique number of the company and series: another user saved it first
        if (QString::fromUtf8(e.what()).contains(u"IDX_UNQ_MDFE_MASTER"))
            throw TAvisoMDFe(kAtencao, recusa);
        // Other database errors go on unchanged to the caller.
        throw;
    }
}

// Returns the first missing item as a message, or an empty string when the manifest can go on. The
// order of the tests is the order in which the operator is sent to the fields, beginning with the
// documents.
QString TesteGravacaoMDFe(db::Connection &c, int codigo)
{
    const QVariantHash h = cabecalho(c, codigo);
    const int docs = documentos(c, codigo);
    // The transaction ends before the tests, so none of the early returns below leaves it open.
    c.commit();
    if (docs == 0)
        return QStringLiteral("Informe os itens da NF-e");
    if (h.value(QStringLiteral("PLACA")).toString().isEmpty())
        return QStringLiteral("Informe a Placa");
    const QString unidade = h.value(QStringLiteral("UNIDADE_CARGA")).toString();
    // The value must be one of the two codes offered by UnidadesCargaMDFe, 1 for KG or 2 for TON.
    // An empty unit or any other text is refused with the same message.
    if (unidade != u"1" && unidade != u"2")
        return QStringLiteral("Informe a Unidade de Carga");
    if (h.value(QStringLiteral("UF_INICIO")).toString().isEmpty())
        return QStringLiteral("Informe a UF de Origem!");
    if (h.value(QStringLiteral("UF_FIM")).toString().isEmpty())
        return QStringLiteral("Informe a UF de Destino!");
    if (h.value(QStringLiteral("PRODUTO_PREDOMINANTE")).toString().isEmpty())
        return QStringLiteral("Informe o Produto Predominante");
    return {};
}

// Gate for opening the complements screen. It returns a window title and a text; a pair of empty
// strings means the screen may open. Unlike TesteGravacaoMDFe, it first makes sure the manifest is
// saved and accepts any unit that is not empty.
std::pair<QString, QString> TesteComplementosMDFe(db::Connection &c, int codigo)
{
    const QVariantHash h = cabecalho(c, codigo);
    if (codigo <= 0 || h.isEmpty())
        return {kAtencao, QStringLiteral("Grave o MDFe antes de cadastrar complementos.")};
    const int docs = documentos(c, codigo);
    c.commit();
    if (docs == 0)
        return {kFalta, QStringLiteral("Informe os itens da NF-e/CT-e antes de abrir os complementos.")};
    // Columns in the order they are tested, each with its message. The names must be among those
    // cabecalho selects: a column missing from that query would read as empty and block the screen
    // for good.
    const std::pair<const char *, const char *> testes[] = {
        {"PLACA", "Informe a Placa Principal antes de abrir os complementos."},
        {"UNIDADE_CARGA", "Informe a Unidade de Carga antes de abrir os complementos."},
        {"UF_INICIO", "Informe a UF de Origem antes de abrir os complementos."},
        {"UF_FIM", "Informe a UF de Destino antes de abrir os complementos."},
        {"PRODUTO_PREDOMINANTE", "Informe o Produto Predominante antes de abrir os complementos."}};
    for (const auto &[coluna, mensagem] : testes)
        if (h.value(QString::fromLatin1(coluna)).toString().isEmpty())
            return {kFalta, QString::fromUtf8(mensagem)};
    return {};
}

// Turns the state letter into what the screen allows. A gives saving and editing without printing;
// T gives printing alone. Case and blanks are ignored, so " t" acts as T.
TEstadoTelaMDFe AjustarTelaMDFe(const QString &situacao)
{
    const QString s = situacao.trimmed().toUpper();
    TEstadoTelaMDFe e;
    e.Gravar = s != u"T";
    e.Imprimir = s == u"T";
    e.Editar = s == u"A";
    return e;
}

// Label and stored code of the cargo units, label first for display. The codes are those
// TesteGravacaoMDFe accepts, and code 1 is what RecalcularTotaisMDFe writes, so the three have to
// change together.
const QList<QPair<QString, QString>> &UnidadesCargaMDFe()
{
    static const QList<QPair<QString, QString>> u{{QStringLiteral("KG"), QStringLiteral("1")}, {QStringLiteral("TON"), QStringLiteral("2")}};
    return u;
}

// ---------------------------------------------------------------- the complements

TComplementosMDFe::TComplementosMDFe(TDados &dados, int codigoMDFe) : d_(dados), codigo_(codigoMDFe) {}

// Label and stored code of the toll voucher types. The codes are not consecutive, so a list
// position must not be saved in place of the code. AdicionarValePedagio starts new rows with 1,
// the TAG entry.
const QList<QPair<QString, int>> &TComplementosMDFe::TiposValePedagio()
{
    static const QList<QPair<QString, int>> t{{QStringLiteral("Nenhum"), 0}, {QStringLiteral("TAG"), 1}, {QStringLiteral("Leitura Placa"), 4}};
    return t;
}

// Must run before any edit: it decides whether the complements are read-only and loads the cargo
// lot row into memory. A database error here reaches the operator as a warning that points to the
// database update.
void TComplementosMDFe::CarregarComplementos()
{
    if (codigo_ <= 0)
        throw TAvisoMDFe(kAtencao, QStringLiteral("Grave o MDFe antes de cadastrar complementos."));
    db::Connection &c = d_.Conexao;
    try {
        const QString sit = texto(c, QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo_}});
        // Only state A permits changes. A manifest that is not found gives empty text and so is
        // read-only as well.
        somenteLeitura_ = sit != u"A";
        db::Query l(c);
        l.exec(QStringLiteral("SELECT * FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = :ID"), {{QStringLiteral("ID"), codigo_}});
        // Cleared first, so loading again cannot mix values of an earlier load with those now in
        // the table.
        lotacao_.clear();
        if (l.next()) {
            for (int i = 0; i < l.fieldCount(); ++i)
                lotacao_.insert(l.fieldName(i), l.field(i).value());
            lotacaoNova_ = false;
        } else {
            // With no row yet, the hash starts with just the manifest's code. SalvarLotacao fills
            // the missing columns with null when it writes the row.
            lotacao_.insert(QStringLiteral("FK_MDFE_MASTER"), codigo_);
            lotacaoNova_ = true;
        }
        l.close();
        // the lists themselves are read by the screen; reading one of each proves the tables are there
        for (const char *sql : {"SELECT COUNT(*) FROM MDFE_CIOT WHERE FK_MDFE_MASTER = :ID",
                                "SELECT COUNT(*) FROM MDFE_VALE_PEDAGIO WHERE FK_MDFE_MASTER = :ID",
                                "SELECT COUNT(*) FROM MDFE_LACRES WHERE FK_MDFE_MASTER = :ID",
                                "SELECT COUNT(*) FROM MDFE_PAGTO WHERE FK_MDFE_MASTER = :ID"})
            c.scalar(QString::fromLatin1(sql), {{QStringLiteral("ID"), codigo_}});
        c.commit();
    } catch (const db::Error &e) {
        // The error may mean the connection itself is gone, and then the rollback fails too. That
        // second failure is swallowed so the operator gets the first error, the one that explains
        // what happened.
        try {
            c.shared().rollback();
        } catch (const db::Error &) {
            // nothing to undo on a connection that is not there
        }
        throw TAvisoMDFe(QStringLiteral("Falha"), QStringLiteral("Falha ao carregar os complementos do MDFe.\n"
                                                                 "Verifique se a atualização do banco (frmExecute) foi aplicada.\n\n"
                                                                 "Detalhe: ") + QString::fromUtf8(e.what()));
    }
}

// Called first by the methods that add, change or delete. GravarPendentes, SalvarLotacao and
// Fechar skip their work quietly instead, so a read-only screen can still be closed without a
// message.
void TComplementosMDFe::exigeEdicao()
{
    if (somenteLeitura_)
        throw TAvisoMDFe(kAtencao, QStringLiteral("MDFe já transmitido: os complementos não podem mais ser alterados."));
}

// Writes the edits queued by Alterar, in the order they were made: if V_CONTRATO was set to 10 and
// then to 12, both updates run and 12 remains. The commit also stores rows added earlier and still
// uncommitted.
void TComplementosMDFe::GravarPendentes()
{
    if (somenteLeitura_) {
        pendentes_.clear();
        return;
    }
    db::Connection &c = d_.Conexao;
    // Table and column names cannot be bound as parameters, so they are placed in the text.
    // Alterar has already checked both before queueing them, and the value itself is bound. If an
    // update fails, the queue is still intact, because it is cleared after the loop.
    for (const auto &[tabela, codigo, coluna, valor] : std::as_const(pendentes_))
        c.execute(QStringLiteral("UPDATE %1 SET %2 = :V WHERE CODIGO = :C").arg(tabela, coluna),
                  {{QStringLiteral("V"), valor}, {QStringLiteral("C"), codigo}});
    pendentes_.clear();
    c.commit();
}

// Complement codes come from a named database generator, unlike the header and document rows,
// which go through InserirComProximoCodigo with no generator.
int TComplementosMDFe::novoCodigo(const char *tabela, const char *gerador)
{
    return d_.ProximoCodigoGerador(QString::fromLatin1(tabela), QStringLiteral("CODIGO"), QString::fromLatin1(gerador));
}

// Adds a row and returns its code. Queued edits are written first, so they are stored before the
// new row exists. The insert itself is not committed here: the next write of pending edits, or
// Fechar, does it. The other add methods follow the same order.
int TComplementosMDFe::AdicionarCIOT(const QString &ciot, const QString &cnpjCpf)
{
    exigeEdicao();
    GravarPendentes();
    const int cod = novoCodigo("MDFE_CIOT", "GEN_MDFE_CIOT");
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_CIOT (CODIGO, FK_MDFE_MASTER, CIOT, CNPJCPF) VALUES (:C, :M, :CIOT, :D)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("M"), codigo_}, {QStringLiteral("CIOT"), ciot}, {QStringLiteral("D"), cnpjCpf}});
    return cod;
}

int TComplementosMDFe::AdicionarValePedagio()
{
    exigeEdicao();
    GravarPendentes();
    const int cod = novoCodigo("MDFE_VALE_PEDAGIO", "GEN_MDFE_VALE_PEDAGIO");
    // Starts as type 1 with value 0; the screen then fills in the rest through Alterar, using the
    // returned code.
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_VALE_PEDAGIO (CODIGO, FK_MDFE_MASTER, TP_VALE_PED, V_VALE_PED) VALUES (:C, :M, 1, 0)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("M"), codigo_}});
    return cod;
}

int TComplementosMDFe::AdicionarLacre(int tipo, const QString &numero)
{
    exigeEdicao();
    GravarPendentes();
    const int cod = novoCodigo("MDFE_LACRES", "GEN_MDFE_LACRES");
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_LACRES (CODIGO, FK_MDFE_MASTER, TIPO, N_LACRE) VALUES (:C, :M, :T, :N)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("M"), codigo_}, {QStringLiteral("T"), tipo}, {QStringLiteral("N"), numero}});
    return cod;
}

int TComplementosMDFe::AdicionarPagamento()
{
    exigeEdicao();
    GravarPendentes();
    const int cod = novoCodigo("MDFE_PAGTO", "GEN_MDFE_PAGTO");
    // A new payment starts at sight, with both indicators set to N and a contract value of 0. Its
    // components and bank row are added afterwards and refer to the code returned here.
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_PAGTO (CODIGO, FK_MDFE_MASTER, IND_PAG, IND_ALTO_DESEMP, IND_ANTECIPA_ADIANT, V_CONTRATO) "
                                      "VALUES (:C, :M, 0, 'N', 'N', 0)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("M"), codigo_}});
    return cod;
}

int TComplementosMDFe::AdicionarComponente(int pagamento)
{
    exigeEdicao();
    GravarPendentes();
    // Components belong to a payment and not directly to the manifest, so one must be chosen. The
    // test comes after the pending edits are written, so they are kept even when the operator gets
    // this message.
    if (pagamento <= 0)
        throw TAvisoMDFe(kFalta, QStringLiteral("Selecione um pagamento primeiro."));
    const int cod = novoCodigo("MDFE_PAGTO_COMP", "GEN_MDFE_PAGTO_COMP");
    // Component type 0 is the toll voucher; type and value are meant to be changed through
    // Alterar.
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_PAGTO_COMP (CODIGO, FK_MDFE_PAGTO, TP_COMP, V_COMP) VALUES (:C, :P, 0, 0)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("P"), pagamento}});
    return cod;
}

int TComplementosMDFe::AdicionarBanco(int pagamento)
{
    exigeEdicao();
    GravarPendentes();
    if (pagamento <= 0)
        throw TAvisoMDFe(kFalta, QStringLiteral("Selecione um pagamento primeiro."));
    // A payment has at most one bank row. The count sees rows this same transaction added but has
    // not committed, so a second click right after the first is refused too.
    if (d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_PAGTO_BANCO WHERE FK_MDFE_PAGTO = :P"), {{QStringLiteral("P"), pagamento}})
            .toLongLong() > 0)
        throw TAvisoMDFe(kAtencao, QStringLiteral("Já existe registro bancário para este pagamento."));
    const int cod = novoCodigo("MDFE_PAGTO_BANCO", "GEN_MDFE_PAGTO_BANCO");
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_PAGTO_BANCO (CODIGO, FK_MDFE_PAGTO) VALUES (:C, :P)"),
                       {{QStringLiteral("C"), cod}, {QStringLiteral("P"), pagamento}});
    return cod;
}

// Deletes one complement row and commits at once. An unknown table is a programming error, not
// something the operator can correct, hence a standard exception and no TAvisoMDFe.
void TComplementosMDFe::Excluir(const QString &tabela, int codigo)
{
    exigeEdicao();
    GravarPendentes();
    // MDFE_PAGTO is left out on purpose of this list: a payment has dependent rows, so it must go
    // through ExcluirPagamento, which removes those as well.
    static const QStringList tabelas{QStringLiteral("MDFE_CIOT"), QStringLiteral("MDFE_VALE_PEDAGIO"), QStringLiteral("MDFE_LACRES"),
                                     QStringLiteral("MDFE_PAGTO_COMP"), QStringLiteral("MDFE_PAGTO_BANCO")};
    if (!tabelas.contains(tabela.toUpper()))
        throw std::invalid_argument("tabela de complemento desconhecida");
    d_.Conexao.execute(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C").arg(tabela.toUpper()), {{QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
}

void TComplementosMDFe::ExcluirPagamento(int pagamento)
{
    exigeEdicao();
    GravarPendentes();
    db::Connection &c = d_.Conexao;
    const QVariantHash p{{QStringLiteral("ID"), pagamento}};
    // Components and bank row go before the payment they refer to. The three deletes share one
    // commit, so a payment is never stored as deleted with its dependents left behind.
    c.execute(QStringLiteral("DELETE FROM MDFE_PAGTO_COMP WHERE FK_MDFE_PAGTO = :ID"), p);
    c.execute(QStringLiteral("DELETE FROM MDFE_PAGTO_BANCO WHERE FK_MDFE_PAGTO = :ID"), p);
    c.execute(QStringLiteral("DELETE FROM MDFE_PAGTO WHERE CODIGO = :ID"), p);
    c.commit();
}

// Queues a field edit; the database is not touched until GravarPendentes runs. Rows are found by
// their own code, so the row must already have been added.
void TComplementosMDFe::Alterar(const QString &tabela, int codigo, const QString &coluna, const QVariant &valor)
{
    exigeEdicao();
    static const QRegularExpression nome(QStringLiteral("^[A-Z_]+$"));
    static const QStringList tabelas{QStringLiteral("MDFE_CIOT"), QStringLiteral("MDFE_VALE_PEDAGIO"), QStringLiteral("MDFE_LACRES"),
                                     QStringLiteral("MDFE_PAGTO"), QStringLiteral("MDFE_PAGTO_COMP"), QStringLiteral("MDFE_PAGTO_BANCO")};
    // Both names end up inside an UPDATE statement, so the table must be in the list and the
    // column may hold nothing but letters and underscores. "v_comp" passes as V_COMP, while a name
    // with a space, comma or digit is refused.
    if (!tabelas.contains(tabela.toUpper()) || !nome.match(coluna.toUpper()).hasMatch())
        throw std::invalid_argument("coluna de complemento desconhecida");
    pendentes_.append({tabela.toUpper(), codigo, coluna.toUpper(), valor});
}

// The cargo lot is one row per manifest, so its edits go into the loaded hash and not into the
// queue. Nothing is written until SalvarLotacao.
void TComplementosMDFe::AlterarLotacao(const QString &coluna, const QVariant &valor)
{
    exigeEdicao();
    const QString c = coluna.toUpper();
    static const QStringList colunas{QStringLiteral("ORIG_CNPJ_CPF"), QStringLiteral("ORIG_CEP"), QStringLiteral("ORIG_UF"),
                                     QStringLiteral("DEST_CNPJ_CPF"), QStringLiteral("DEST_CEP"), QStringLiteral("DEST_UF")};
    if (!colunas.contains(c))
        throw std::invalid_argument("coluna da lotação desconhecida");
    // State abbreviations are put in upper case and cut to two characters: "sp" is kept as "SP".
    // The other columns go in as given.
    lotacao_.insert(c, c.endsWith(u"_UF") ? QVariant(valor.toString().toUpper().left(2)) : valor);
}

void TComplementosMDFe::SalvarLotacao()
{
    if (somenteLeitura_)
        return;
    db::Connection &c = d_.Conexao;
    // Works on a copy so the null placeholders added below do not enter the loaded values. Writing
    // the manifest code again guarantees that the row is matched to this manifest.
    QVariantHash p = lotacao_;
    p.insert(QStringLiteral("FK_MDFE_MASTER"), codigo_);
    // The statement names six columns as parameters, and a new lot may hold none of them. Each
    // absent one gets an explicit null, so no parameter is left without a value.
    for (const char *k : {"ORIG_CNPJ_CPF", "ORIG_CEP", "ORIG_UF", "DEST_CNPJ_CPF", "DEST_CEP", "DEST_UF"})
        if (!p.contains(QString::fromLatin1(k)))
            p.insert(QString::fromLatin1(k), QVariant());
    // Firebird's UPDATE OR INSERT finds the row by the manifest's code and creates it when there
    // is none, so the same statement serves a new and an existing lot and repeated saves do not
    // add a second row.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO MDFE_LOTACAO (FK_MDFE_MASTER, ORIG_CNPJ_CPF, ORIG_CEP, ORIG_UF, DEST_CNPJ_CPF, DEST_CEP, DEST_UF) "
                             "VALUES (:FK_MDFE_MASTER, :ORIG_CNPJ_CPF, :ORIG_CEP, :ORIG_UF, :DEST_CNPJ_CPF, :DEST_CEP, :DEST_UF) "
                             "MATCHING (FK_MDFE_MASTER)"),
              p);
    c.commit();
    lotacaoNova_ = false;
}

// Saves what is still in memory when the screen closes: first the queued edits, then the cargo
// lot. A manifest that may not change has its queue dropped and the tables stay as they are.
void TComplementosMDFe::Fechar()
{
    if (somenteLeitura_) {
        pendentes_.clear();
        return;
    }
    GravarPendentes();
    SalvarLotacao();
    d_.Conexao.commit();
}

// ---------------------------------------------------------------- the import

void RecalcularTotaisMDFe(db::Connection &c, int codigo, bool gravar)
{
    // Recomputes the header from its documents. Two documents worth 100.00 and 250.50 and weighing
    // 10 and 5 give QTD_CTE 2, VALOR_CARGA 350.50 and QTD_CARGA 15. With no documents the sums
    // become 0, not null. The unit is set to KG, replacing any TON chosen before.
    c.execute(QStringLiteral("UPDATE MDFE_MASTER M SET "
                             "QTD_CTE = (SELECT COUNT(*) FROM MDFE_DETALHE D WHERE D.FK_MDFE_MASTER = M.CODIGO), "
                             "VALOR_CARGA = COALESCE((SELECT SUM(D.VALOR) FROM MDFE_DETALHE D WHERE D.FK_MDFE_MASTER = M.CODIGO), 0), "
                             "QTD_CARGA = COALESCE((SELECT SUM(D.PESO) FROM MDFE_DETALHE D WHERE D.FK_MDFE_MASTER = M.CODIGO), 0), "
                             "UNIDADE_CARGA = '1' WHERE M.CODIGO = :M"),
              {{QStringLiteral("M"), codigo}});
    // With gravar false the change stays in the caller's transaction, which lets the import commit
    // the totals together with the document that caused them.
    if (gravar)
        c.commit();
}

TImportacaoMDFe::TImportacaoMDFe(TDados &dados, int codigoMDFe) : d_(dados), codigo_(codigoMDFe) {}

// Punctuates a document by its digit count: 12345678901 becomes 123.456.789-01 and 12345678000100
// becomes 12.345.678/0001-00. Existing punctuation is dropped first, so formatted input gives the
// same result. Any other length gives an empty string.
QString TImportacaoMDFe::FormataDocumento(const QString &digitos)
{
    const QString d = dfe::mdfe::soDigitos(digitos);
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    return {};
}

int TImportacaoMDFe::LocalizarDestinatario(const QString &, const QString &cnpj, int codMun, const QString &uf, const QString &cep,
                                           const QString &municipio, const QString &bairro, const QString &numero,
                                           const QString &endereco, const QString &ie, const QString &nome, int empresa)
{
    db::Connection &c = d_.Conexao;
    // The document is compared as text, punctuation included, so it must arrive in the same form
    // as the stored rows. When several rows share it, the lowest code is taken. A recipient found
    // here is used as it stands; the other arguments do not update it.
    const QVariant achado = c.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_DESTINATARIO WHERE CNPJ = :CNPJ ORDER BY CODIGO"),
                                     {{QStringLiteral("CNPJ"), cnpj}});
    if (!achado.isNull()) {
        c.commit();
        return achado.toInt();
    }
    return d_.InserirComProximoCodigo(QStringLiteral("CTE_DESTINATARIO"), nullptr, [&](int codigo) {
        // Texts are cut to fixed lengths, so a long name or address from a file is shortened and
        // does not stop the import. The postal code is reduced to its digits first, so "01001-000"
        // is stored as 01001000.
        c.execute(QStringLiteral("INSERT INTO CTE_DESTINATARIO (CODIGO, NOME, CNPJ, IE, ENDERECO, NUMERO, BAIRRO, ID_CIDADE, CIDADE, CEP, UF, "
                                 "FK_USUARIO, FK_EMPRESA) VALUES (:C, :NOME, :CNPJ, :IE, :END, :NUM, :BAIRRO, :CID, :CIDADE, :CEP, :UF, :USU, :EMP)"),
                  {{QStringLiteral("C"), codigo},
                   {QStringLiteral("NOME"), nome.left(50)},
                   {QStringLiteral("CNPJ"), cnpj},
                   {QStringLiteral("IE"), ie.left(20)},
                   {QStringLiteral("END"), endereco.left(50)},
                   {QStringLiteral("NUM"), numero.left(10)},
                   {QStringLiteral("BAIRRO"), bairro.left(35)},
                   {QStringLiteral("CID"), codMun},
                   {QStringLiteral("CIDADE"), municipio.left(35)},
                   {QStringLiteral("CEP"), dfe::mdfe::soDigitos(cep).left(8)},
                   {QStringLiteral("UF"), uf.left(2)},
                   {QStringLiteral("USU"), d_.idUsuario},
                   {QStringLiteral("EMP"), empresa}});
        c.commit();
    });
}

// Common end of both import routes. The hash holds the header columns to overwrite, so whatever a
// caller leaves out of it keeps its present value in the manifest.
void TImportacaoMDFe::incluir(const QVariantHash &cab, const QString &chave, qint64 numero, int destinatario, const QVariant &valor,
                              const QVariant &peso)
{
    db::Connection &c = d_.Conexao;
    // The access key identifies a document, so the same key cannot enter one manifest twice, even
    // if it comes once from the database and once from a file. A different manifest may still hold
    // it.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_DETALHE WHERE FK_MDFE_MASTER = :M AND CHAVE = :K"),
                 {{QStringLiteral("M"), codigo_}, {QStringLiteral("K"), chave}})
            .toLongLong() > 0) {
        c.commit();
        throw TAvisoMDFe(kAtencao, QStringLiteral("Documento já incluído neste MDF-e!"));
    }
    QStringList sets;
    QVariantHash p = cab;
    // Builds one assignment per header value, with the parameter named after its column: UF_FIM
    // gives "UF_FIM = :UF_FIM". The manifest's code goes in under CODIGO_MDFE, a name that none of
    // the header columns passed by the callers uses.
    for (auto it = cab.cbegin(); it != cab.cend(); ++it)
        sets << it.key() + QStringLiteral(" = :") + it.key();
    p.insert(QStringLiteral("CODIGO_MDFE"), codigo_);
    // the header's values, the document row and the totals of all the documents in one commit (a
    // code another user took meanwhile repeats the three)
    d_.InserirComProximoCodigo(QStringLiteral("MDFE_DETALHE"), nullptr, [&](int codigo) {
        if (!sets.isEmpty())
            c.execute(QStringLiteral("UPDATE MDFE_MASTER SET %1 WHERE CODIGO = :CODIGO_MDFE").arg(sets.join(QStringLiteral(", "))), p);
        // Selecting from the header gives the document the manifest's own company, not the one
        // active in the session. If the manifest no longer exists, the select returns nothing and
        // no document row is created.
        c.execute(QStringLiteral("INSERT INTO MDFE_DETALHE (CODIGO, FK_MDFE_MASTER, CHAVE, NUMERO, FK_DESTINATARIO, VALOR, PESO, FK_USUARIO, FK_EMPRESA) "
                                 "SELECT :C, M.CODIGO, :K, :N, :D, :V, :P, :U, M.FK_EMPRESA FROM MDFE_MASTER M WHERE M.CODIGO = :M"),
                  {{QStringLiteral("C"), codigo},
                   {QStringLiteral("M"), codigo_},
                   {QStringLiteral("K"), chave},
                   {QStringLiteral("N"), numero},
                   {QStringLiteral("D"), destinatario},
                   {QStringLiteral("V"), valor},
                   {QStringLiteral("P"), peso},
                   {QStringLiteral("U"), d_.idUsuario}});
        RecalcularTotaisMDFe(c, codigo_, false);
        c.commit();
    });
}

// Imports by number from the program's own tables. CTE takes the first branch; any other type is
// treated as an NF-e. When several rows match, the one with the highest code is used.
void TImportacaoMDFe::ImportarDoBanco(const QString &tipo, int empresa, int numero)
{
    db::Connection &c = d_.Conexao;
    if (tipo.toUpper() == u"CTE") {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT FIRST 1 * FROM CTE_MASTER WHERE NUMERO = :N AND FKEMPRESA = :E AND MODELO = 57 AND SITUACAO = 'T' "
                              "ORDER BY CODIGO DESC"),
               {{QStringLiteral("N"), numero}, {QStringLiteral("E"), empresa}});
        if (!q.next()) {
            c.commit();
            throw TAvisoMDFe(QStringLiteral("Nada encontrado"), QStringLiteral("CTe não foi encontrada ou não foi transmitido!"));
        }
        // A CT-e already carries its route and carrier, so these replace the manifest's.
        // CARGA_PROPRIA is set in this branch alone; the other import paths leave that column
        // untouched.
        const QVariantHash cab{{QStringLiteral("FK_TRANSPORTADOR"), q.field(QStringLiteral("FKTRANSPORTADOR")).asInt()},
                               {QStringLiteral("UF_INICIO"), q.field(QStringLiteral("UFINI")).asString()},
                               {QStringLiteral("ID_ORIGEM"), q.field(QStringLiteral("CODMUNINI")).value()},
                               {QStringLiteral("UF_FIM"), q.field(QStringLiteral("UFFIM")).asString()},
                               {QStringLiteral("ID_DESTINO"), q.field(QStringLiteral("CODMUNFIM")).value()},
                               {QStringLiteral("TIPO_MDFE"), QStringLiteral("CTE")},
                               {QStringLiteral("CARGA_PROPRIA"), QStringLiteral("S")}};
        // The remaining values are copied out before the query is closed, because incluir runs its
        // own statements and commits on the same connection.
        const QString chave = q.field(QStringLiteral("CHAVE")).asString().trimmed();
        const qint64 n = q.field(QStringLiteral("NUMERO")).asInt();
        const int dest = int(q.field(QStringLiteral("FK_DESTINATARIO")).asInt());
        const QVariant valor = q.field(QStringLiteral("VALOR_CARGA")).value(), peso = q.field(QStringLiteral("QTD")).value();
        q.close();
        incluir(cab, chave, n, dest, valor, peso);
        return;
    }
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FIRST 1 NM.* FROM NFE_MASTER NM WHERE NM.NUMERO = :N AND NM.FKEMPRESA = :E AND NM.SITUACAO = '2' "
                          "ORDER BY NM.CODIGO DESC"),
           {{QStringLiteral("N"), numero}, {QStringLiteral("E"), empresa}});
    if (!q.next()) {
        c.commit();
        throw TAvisoMDFe(QStringLiteral("Nada encontrado"), QStringLiteral("Nota não foi encontrada!"));
    }
    const int cliente = int(q.field(QStringLiteral("ID_CLIENTE")).asInt());
    const int transp = int(q.field(QStringLiteral("ID_TRANSPORTADOR")).asInt());
    const QString chave = q.field(QStringLiteral("CHAVE")).asString().trimmed();
    const qint64 n = q.field(QStringLiteral("NUMERO")).asInt();
    const QVariant valor = q.field(QStringLiteral("TOTAL")).value(), peso = q.field(QStringLiteral("PESOL")).value();
    q.close();
    // The note holds just the customer's code, so name, document and address come from the PESSOA
    // row. A note whose customer is missing is reported like a note that was not found, since no
    // recipient can be made from it.
    db::Query p(c);
    p.exec(QStringLiteral("SELECT * FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
    if (!p.next()) {
        c.commit();
        throw TAvisoMDFe(QStringLiteral("Nada encontrado"), QStringLiteral("Nota não foi encontrada!"));
    }
    auto f = [&](const char *n) { return p.field(QString::fromLatin1(n)).asString().trimmed(); };
    const int dest = LocalizarDestinatario(f("TIPO"), f("CNPJ"), f("CODMUN").toInt(), f("UF"), f("CEP"), f("MUNICIPIO"), f("BAIRRO"),
                                           f("NUMERO"), f("ENDERECO"), f("IE"), f("RAZAO"), empresa);
    p.close();
    db::Query e(c);
    // For a note the route is derived: it starts in the active company's state and city and ends
    // in the recipient's. The note itself was searched by the company passed in, which may be
    // another one.
    e.exec(QStringLiteral("SELECT UF, ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    const bool temEmpresa = e.next();
    const QString ufEmp = temEmpresa ? e.field(0).asString() : QString();
    const QVariant cidEmp = temEmpresa ? e.field(1).value() : QVariant();
    e.close();
    db::Query r(c);
    // The destination is read back from the recipient row, not taken from the customer. If an
    // existing recipient was reused, its stored state and city decide where the route ends.
    r.exec(QStringLiteral("SELECT UF, ID_CIDADE FROM CTE_DESTINATARIO WHERE CODIGO = :C"), {{QStringLiteral("C"), dest}});
    const bool temDest = r.next();
    const QVariantHash cab{{QStringLiteral("FK_TRANSPORTADOR"), transp},
                           {QStringLiteral("UF_INICIO"), ufEmp},
                           {QStringLiteral("ID_ORIGEM"), cidEmp},
                           {QStringLiteral("UF_FIM"), temDest ? r.field(0).asString() : QString()},
                           {QStringLiteral("ID_DESTINO"), temDest ? r.field(1).value() : QVariant()},
                           {QStringLiteral("TIPO_MDFE"), QStringLiteral("NFE")}};
    r.close();
    incluir(cab, chave, n, dest, valor, peso);
}

// Imports from a file: the document is read into plain values, the recipient is found or created,
// and incluir does the rest. The manifest is not touched until the file has been accepted.
void TImportacaoMDFe::ImportarDoXml(const QString &tipo, const QString &arquivo, int empresa)
{
    const bool cte = tipo.toUpper() == u"CTE";
    if (!QFileInfo::exists(arquivo))
        throw cte ? TAvisoMDFe(QStringLiteral("Nada encontrado"), QStringLiteral("Arquivo não encontrado!"))
                  : TAvisoMDFe(kAtencao, QStringLiteral("Arquivo Inválido!"));
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw TAvisoMDFe(kAtencao, QStringLiteral("Arquivo Inválido!"));
    const QByteArray xml = f.readAll();
    QString doc, nome, ie, lgr, nro, bairro, mun, cep, uf, chave;
    int cMun = 0;
    qint64 numero = 0;
    QVariant valor = QVariant::fromValue(db::Decimal()), peso = QVariant::fromValue(db::Decimal());
    if (cte) {
        // Names such as CNPJ, UF and xNome also occur in other parties' blocks of a CT-e. Reading
        // them from the recipient's block alone keeps the issuer's data from being taken for the
        // recipient's.
        const QByteArray dest = dfe::elementoXml(xml, "dest");
        // The key comes from the Id attribute and must have exactly 44 digits after "CTe". This
        // also serves as the test that the file is a CT-e, so an NF-e picked by mistake ends in
        // the invalid file message.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<infCte[^>]*Id=\"CTe([0-9]{44})\"")).match(QString::fromUtf8(xml));
        if (!m.hasMatch())
            throw TAvisoMDFe(kAtencao, QStringLiteral("Arquivo Inválido!"));
        chave = m.captured(1);
        numero = dfe::textoElemento(xml, "nCT").toLongLong();
        // A recipient has either a CNPJ or a CPF; the second is tried when the first is empty. The
        // NF-e branch applies the same preference.
        doc = dfe::textoElemento(dest, "CNPJ");
        if (doc.isEmpty())
            doc = dfe::textoElemento(dest, "CPF");
        nome = dfe::textoElemento(dest, "xNome");
        ie = dfe::textoElemento(dest, "IE");
        lgr = dfe::textoElemento(dest, "xLgr");
        nro = dfe::textoElemento(dest, "nro");
        bairro = dfe::textoElemento(dest, "xBairro");
        mun = dfe::textoElemento(dest, "xMun");
        cep = dfe::textoElemento(dest, "CEP");
        uf = dfe::textoElemento(dest, "UF");
        cMun = dfe::textoElemento(dest, "cMun").toInt();
    } else {
        const auto lida = dfe::leNFe(xml);
        if (!lida)
            throw TAvisoMDFe(kAtencao, QStringLiteral("Arquivo Inválido!"));
        const dfe::Documento &d = lida->documento;
        chave = lida->chave;
        numero = d.ide.nNF;
        // Recipient and address are both optional in the parsed note. When one is absent its texts
        // stay empty and the city code stays 0, and the import goes on with those values.
        if (d.dest) {
            doc = d.dest->CNPJ.isEmpty() ? d.dest->CPF : d.dest->CNPJ;
            nome = d.dest->xNome;
            ie = d.dest->IE;
            if (d.dest->ender) {
                lgr = d.dest->ender->xLgr;
                nro = d.dest->ender->nro;
                bairro = d.dest->ender->xBairro;
                mun = d.dest->ender->xMun;
                cep = d.dest->ender->CEP;
                uf = d.dest->ender->UF;
                cMun = d.dest->ender->cMun.toInt();
            }
        }
        // The note's total comes from its totals block, while the weight is the net weight of the
        // first volume alone. A note with volumes of 10 and 20 is therefore imported with 10.
        valor = QVariant::fromValue(d.total.icms.vNF);
        // a note without a volume weighs nothing here
        if (!d.vol.empty() && d.vol.front().pesoL)
            peso = QVariant::fromValue(*d.vol.front().pesoL);
    }
    // The file has bare digits, so the document is punctuated before the lookup. Recipients
    // created from files are stored in this form, and a later import finds them again only with
    // the same punctuation.
    const QString numeroDoc = FormataDocumento(doc);
    const QString pessoa = numeroDoc.size() == 14 ? QStringLiteral("JURÍDICA") : numeroDoc.isEmpty() ? QString() : QStringLiteral("FÍSICA");
    const int dest = LocalizarDestinatario(pessoa, numeroDoc, cMun, uf, cep, mun, bairro, nro, lgr, ie, nome, empresa);
    db::Connection &c = d_.Conexao;
    db::Query e(c);
    e.exec(QStringLiteral("SELECT UF, ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    const bool temEmpresa = e.next();
    // The route runs from the active company to the recipient's address as written in the file,
    // without reading back the stored recipient as the database import does.
    QVariantHash cab{{QStringLiteral("TIPO_MDFE"), cte ? QStringLiteral("CTE") : QStringLiteral("NFE")},
                     {QStringLiteral("UF_INICIO"), temEmpresa ? e.field(0).asString() : QString()},
                     {QStringLiteral("ID_ORIGEM"), temEmpresa ? e.field(1).value() : QVariant()},
                     {QStringLiteral("UF_FIM"), uf},
                     {QStringLiteral("ID_DESTINO"), cMun}};
    e.close();
    // the file names no carrier: the one already chosen for the manifest (and its driver) stays
    const int transportador =
        c.scalar(QStringLiteral("SELECT COALESCE(FK_TRANSPORTADOR, 0) FROM MDFE_MASTER WHERE CODIGO = :M"), {{QStringLiteral("M"), codigo_}}).toInt();
    // Leaving the column out of the hash is what preserves a chosen carrier, because incluir
    // updates just the columns it is given. With none chosen, or a null, the column is set to 0.
    if (transportador <= 0)
        cab.insert(QStringLiteral("FK_TRANSPORTADOR"), 0);
    incluir(cab, chave, numero, dest, valor, peso);
}

// ---------------------------------------------------------------- route, insurers, endorsements

namespace {
// Guard shared by the route, insurer and endorsement functions. A code of 0 or less skips the
// query and is treated as an unsaved manifest, which is also how a row with no owner ends up here.
void exigeManifestoAberto(db::Connection &c, int mdfe)
{
    const QVariant sit = mdfe > 0 ? c.scalar(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), mdfe}})
                                  : QVariant();
    // Ends the read before either exception can leave, so a refusal does not keep a transaction
    // open.
    c.commit();
    if (sit.isNull())
        throw TAvisoMDFe(kAtencao, QStringLiteral("Grave o MDFe antes de incluir."));
    if (sit.toString().trimmed() != u"A")
        throw TAvisoMDFe(kAtencao, QStringLiteral("MDFe transmitido não pode ser alterado."));
}

// Describes one detail table: its name, the query that leads from a row's code to its manifest,
// the columns that may be edited and the length their text is cut to.
struct TDetalheMDFe {
    const char *tabela, *dono;
    QStringList colunas;
    int tamanho;
};
const TDetalheMDFe *detalheMDFe(const QString &tabela)
{
    // Names from this table go into statement text, so it doubles as the list of what may be
    // changed or deleted. An endorsement knows its insurer but not its manifest, so its owner
    // query has to join through the insurer. Table names are compared exactly, upper case
    // included.
    static const TDetalheMDFe d[] = {
        {"MDFE_PERCURSO", "SELECT FK_MDFE_MASTER FROM MDFE_PERCURSO WHERE CODIGO = :C", {QStringLiteral("UF")}, 2},
        {"MDFE_SEGURADORA", "SELECT FK_MDFE FROM MDFE_SEGURADORA WHERE CODIGO = :C",
         {QStringLiteral("RESPONSAVEL"), QStringLiteral("CNPJ"), QStringLiteral("NOME"), QStringLiteral("APOLICE")}, 100},
        {"MDFE_AVERBACAO", "SELECT S.FK_MDFE FROM MDFE_AVERBACAO A JOIN MDFE_SEGURADORA S ON S.CODIGO = A.FK_MDFE_SEGURADORA WHERE A.CODIGO = :C",
         {QStringLiteral("AVERBACAO")}, 100}};
    for (const TDetalheMDFe &x : d)
        if (tabela == QLatin1String(x.tabela))
            return &x;
    return nullptr;
}
// A row that does not exist gives a null, which becomes 0, and exigeManifestoAberto then refuses
// the operation. Callers need no separate test for a missing row.
int donoDoDetalhe(db::Connection &c, const TDetalheMDFe &d, int codigo)
{
    const int m = int(c.scalar(QString::fromLatin1(d.dono), {{QStringLiteral("C"), codigo}}).toLongLong());
    c.commit();
    return m;
}
} // namespace

// Adds one state of the route. The text is trimmed, put in upper case and cut to two characters,
// so " mg" is stored as MG.
int IncluirPercursoMDFe(TDados &dados, int mdfe, const QString &uf)
{
    exigeManifestoAberto(dados.Conexao, mdfe);
    return dados.InserirComProximoCodigo(QStringLiteral("MDFE_PERCURSO"), nullptr, [&](int codigo) {
        dados.Conexao.execute(QStringLiteral("INSERT INTO MDFE_PERCURSO (CODIGO, FK_MDFE_MASTER, UF) VALUES (:C, :M, :UF)"),
                              {{QStringLiteral("C"), codigo}, {QStringLiteral("M"), mdfe}, {QStringLiteral("UF"), uf.trimmed().toUpper().left(2)}});
        dados.Conexao.commit();
    });
}

// A new insurer starts with the issuer as the responsible party and its other fields unfilled;
// they are completed one at a time through AlterarDetalheMDFe.
int IncluirSeguradoraMDFe(TDados &dados, int mdfe)
{
    exigeManifestoAberto(dados.Conexao, mdfe);
    return dados.InserirComProximoCodigo(QStringLiteral("MDFE_SEGURADORA"), nullptr, [&](int codigo) {
        dados.Conexao.execute(QStringLiteral("INSERT INTO MDFE_SEGURADORA (CODIGO, FK_MDFE, RESPONSAVEL) VALUES (:C, :M, 'Emitente')"),
                              {{QStringLiteral("C"), codigo}, {QStringLiteral("M"), mdfe}});
        dados.Conexao.commit();
    });
}

int IncluirAverbacaoMDFe(TDados &dados, int seguradora, const QString &averbacao)
{
    // The manifest is looked up through the insurer, since its state decides whether an
    // endorsement may be added. An unknown insurer gives 0 and is refused by the next call, before
    // any insert.
    const int mdfe = int(dados.Conexao.scalar(QStringLiteral("SELECT FK_MDFE FROM MDFE_SEGURADORA WHERE CODIGO = :C"),
                                              {{QStringLiteral("C"), seguradora}})
                             .toLongLong());
    exigeManifestoAberto(dados.Conexao, mdfe);
    return dados.InserirComProximoCodigo(QStringLiteral("MDFE_AVERBACAO"), nullptr, [&](int codigo) {
        dados.Conexao.execute(QStringLiteral("INSERT INTO MDFE_AVERBACAO (CODIGO, FK_MDFE_SEGURADORA, AVERBACAO) VALUES (:C, :S, :A)"),
                              {{QStringLiteral("C"), codigo}, {QStringLiteral("S"), seguradora}, {QStringLiteral("A"), averbacao.trimmed().left(100)}});
        dados.Conexao.commit();
    });
}

// Changes one field of a detail row and commits at once, unlike the complements, whose edits wait
// in a queue. Table and column are checked before the database is used.
void AlterarDetalheMDFe(TDados &dados, const QString &tabela, int codigo, const QString &coluna, const QString &valor)
{
    const TDetalheMDFe *d = detalheMDFe(tabela);
    if (!d || !d->colunas.contains(coluna))
        throw std::invalid_argument("coluna de detalhe do MDF-e desconhecida");
    // The state is read again for each change, so a manifest transmitted from another screen in
    // the meantime is refused even if this screen still shows it as open.
    exigeManifestoAberto(dados.Conexao, donoDoDetalhe(dados.Conexao, *d, codigo));
    QString v = valor.trimmed();
    if (coluna == u"UF")
        v = v.toUpper();
    // The value is cut to what its column takes: 2 characters for UF, 20 for CNPJ and 100 for the
    // other texts. Longer input is shortened without a message.
    dados.Conexao.execute(QStringLiteral("UPDATE %1 SET %2 = :V WHERE CODIGO = :C").arg(tabela, coluna),
                          {{QStringLiteral("V"), v.left(coluna == u"CNPJ" ? 20 : d->tamanho)}, {QStringLiteral("C"), codigo}});
    dados.Conexao.commit();
}

void ExcluirDetalheMDFe(TDados &dados, const QString &tabela, int codigo)
{
    const TDetalheMDFe *d = detalheMDFe(tabela);
    if (!d)
        throw std::invalid_argument("detalhe do MDF-e desconhecido");
    exigeManifestoAberto(dados.Conexao, donoDoDetalhe(dados.Conexao, *d, codigo));
    const QVariantHash p{{QStringLiteral("C"), codigo}};
    // Endorsements refer to their insurer, so they are removed first. One commit covers both
    // deletes; without this step the endorsements would be left pointing to an insurer that is
    // gone.
    if (tabela == u"MDFE_SEGURADORA")
        dados.Conexao.execute(QStringLiteral("DELETE FROM MDFE_AVERBACAO WHERE FK_MDFE_SEGURADORA = :C"), p);
    dados.Conexao.execute(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C").arg(tabela), p);
    dados.Conexao.commit();
}
