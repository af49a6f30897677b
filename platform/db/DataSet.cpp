/*
 * Keeps the rows of one table in memory, lets a program edit them and writes them back one at a
 * time, running the rules registered for the table on the way. abrir() fills linhas_ and a
 * parallel copy, originais_; inserir() or editar() opens a row, definir() changes it, and gravar()
 * sends an INSERT, or an UPDATE of the columns that differ from the original. Rows, originals and
 * field names share one index order. The rules are held per Connection and found by upper-case
 * table name. Nothing is committed unless a rule or the caller does so.
 */
#include "DataSet.h"

#include <QMutex>
#include <QRegularExpression>

#include <stdexcept>
#include <unordered_map>

namespace db {

// ---------------------------------------------------------------------------------------------
// Rules

RegrasTabela &RegrasTabela::mudar(const QStringList &campos, GanchoCampo g)
{
    QStringList maiusculos;
    for (const QString &c : campos)
        maiusculos << c.trimmed().toUpper();
    aoMudar.emplace_back(maiusculos, std::move(g));
    return *this;
}

// The commit is one more hook at the end of the list, so hooks registered before it run inside the
// transaction and those registered later run after the commit.
RegrasTabela &RegrasTabela::comitarAoGravar(bool tambemAoExcluir)
{
    aposGravar.push_back([](DataSet &ds) { ds.comitar(); });
    if (tambemAoExcluir)
        aposExcluir.push_back([](DataSet &ds) { ds.comitar(); });
    return *this;
}

RegrasTabela &RegrasTabela::padroes(const std::vector<std::pair<QString, QVariant>> &valores)
{
    aoNovo.push_back([valores](DataSet &ds) {
        for (const auto &[campo, v] : valores)
            ds.definir(campo, v);
    });
    return *this;
}

namespace {
QMutex &mutexRegras()
{
    static QMutex m;
    return m;
}
std::unordered_map<const Connection *, std::unique_ptr<Regras>> &mapaRegras()
{
    static std::unordered_map<const Connection *, std::unique_ptr<Regras>> m;
    return m;
}

// Table and column names are pasted into the SQL, where parameters cannot stand, so only plain
// upper-case names of up to 63 characters pass.
bool identificadorValido(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_$]{0,62}$"));
    return re.match(s).hasMatch();
}
} // namespace

// Rules are keyed by the address of the Connection and made empty at the first request. A DataSet
// keeps a plain pointer to them, so esquecer() belongs after the last DataSet of the connection
// and before another Connection can take the same address.
Regras &Regras::daConexao(const Connection &c)
{
    QMutexLocker l(&mutexRegras());
    auto &p = mapaRegras()[&c];
    if (!p)
        p = std::make_unique<Regras>();
    return *p;
}

void Regras::esquecer(const Connection &c)
{
    QMutexLocker l(&mutexRegras());
    mapaRegras().erase(&c);
}

// Creates the entry when it is missing, for registering rules; achar() only looks, and returns
// null for a table without an entry.
RegrasTabela &Regras::tabela(const QString &nome)
{
    auto &p = t_[nome.trimmed().toUpper()];
    if (!p)
        p = std::make_shared<RegrasTabela>();
    return *p;
}

const RegrasTabela *Regras::achar(const QString &nome) const
{
    auto it = t_.constFind(nome.trimmed().toUpper());
    return it == t_.constEnd() ? nullptr : it.value().get();
}

QStringList Regras::tabelas() const { return t_.keys(); }
void Regras::limpar() { t_.clear(); }

// ---------------------------------------------------------------------------------------------
// DataSet

DataSet::DataSet(Connection &c, const QString &tabela, Transaction *tx)
    : DataSet(c, tabela, Regras::daConexao(c), tx)
{
}

DataSet::DataSet(Connection &c, const QString &tabela, Regras &regras, Transaction *tx)
    : c_(c)
    , tabela_(tabela.trimmed().toUpper())
    , regras_(&regras)
    , tx_(tx)
{
    if (!identificadorValido(tabela_))
        throw std::invalid_argument("DataSet: nome de tabela invalido");
    sql_ = QStringLiteral("SELECT * FROM ") + tabela_;
}

DataSet::~DataSet() = default;

// Looked up at each use, so rules registered after the DataSet was made still apply.
const RegrasTabela *DataSet::minhasRegras() const { return regras_->achar(tabela_); }

// Reads the writable columns and the primary key at the first need. Computed columns are skipped
// because the engine accepts no values for them. colunas_ is set only after the whole list was
// read, so after a failure the next call reads it again.
void DataSet::lerCatalogo() const
{
    if (catalogoLido_)
        return;
    Query q(c_, tx_);
    q.exec(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) AS NOME, F.RDB$FIELD_TYPE AS TIPO, "
                          "IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1) AS CALCULADO "
                          "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                          "WHERE RF.RDB$RELATION_NAME = :T ORDER BY RF.RDB$FIELD_POSITION"),
           {{QStringLiteral("T"), tabela_}});
    QStringList cols;
    while (q.next()) {
        if (q.field(QStringLiteral("CALCULADO")).asInt() != 0)
            continue;
        const QString n = q.field(QStringLiteral("NOME")).asString();
        if (!identificadorValido(n))
            continue; // quoted names are not used by this system
        cols << n;
        ehBlob_.insert(n, q.field(QStringLiteral("TIPO")).asInt() == 261);
    }
    if (cols.isEmpty())
        throw Error(ErrorKind::Other, QStringLiteral("Tabela %1 nao existe").arg(tabela_));
    colunas_ = cols;
    catalogoLido_ = true;
    if (!chaveLida_) {
        q.exec(QStringLiteral("SELECT TRIM(S.RDB$FIELD_NAME) AS NOME FROM RDB$RELATION_CONSTRAINTS RC "
                              "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                              "WHERE RC.RDB$RELATION_NAME = :T AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                              "ORDER BY S.RDB$FIELD_POSITION"),
               {{QStringLiteral("T"), tabela_}});
        QStringList k;
        while (q.next())
            k << q.field(QStringLiteral("NOME")).asString();
        chave_ = k;
        chaveLida_ = true;
    }
}

const QStringList &DataSet::colunasDaTabela() const
{
    lerCatalogo();
    return colunas_;
}

const QStringList &DataSet::chave() const
{
    lerCatalogo();
    return chave_;
}

int DataSet::indice(const QString &nome) const
{
    // The names are kept upper case and trimmed: a name given so is found as it stands, without
    // making a copy of it on every field read.
    const qsizetype exato = nomes_.indexOf(nome);
    if (exato >= 0)
        return int(exato);
    const QString n = nome.trimmed().toUpper();
    return int(nomes_.indexOf(n));
}

// A new field goes into the rows, the originals and the saved copy together, since all are read by
// the same index; without the last, cancelar() would restore a row that is too short. With five
// names, the new index is 5.
int DataSet::garantirCampo(const QString &nome)
{
    int i = indice(nome);
    if (i >= 0)
        return i;
    nomes_ << nome.trimmed().toUpper();
    for (auto &l : linhas_)
        l.emplace_back();
    for (auto &l : originais_)
        l.emplace_back();
    if (!salvo_.empty())
        salvo_.emplace_back();
    return int(nomes_.size()) - 1;
}

// Runs the query again and replaces all rows; an edit not yet posted is dropped by fechar().
// Parameters take their values from Parametros, ignoring case, and one without an entry is bound
// as null.
void DataSet::abrir()
{
    fechar();
    lerCatalogo();
    Query q(c_, tx_);
    q.prepare(sql_);
    const QStringList params = q.paramNames();
    for (const QString &p : params) {
        QVariant v;
        for (auto it = Parametros.constBegin(); it != Parametros.constEnd(); ++it)
            if (it.key().compare(p, Qt::CaseInsensitive) == 0)
                v = it.value();
        q.bind(p, v);
    }
    q.exec();
    nomes_.clear();
    std::vector<int> origem; // select column -> dataset field (-1: repeated name)
    for (int i = 0; i < q.fieldCount(); ++i) {
        const QString n = q.fieldName(i).toUpper();
        // A name selected twice keeps its first column: A, B, A gives origem 0, 1, -1 and two
        // fields.
        if (nomes_.contains(n)) {
            origem.push_back(-1);
            continue;
        }
        origem.push_back(int(nomes_.size()));
        nomes_ << n;
    }
    // The table's columns are always there, so that a new row can fill any of them.
    for (const QString &c : colunas_)
        if (!nomes_.contains(c))
            nomes_ << c;
    while (q.next()) {
        Linha l(nomes_.size());
        for (int i = 0; i < q.fieldCount(); ++i)
            if (origem[i] >= 0)
                l[origem[i]] = q.field(i).value();
        linhas_.push_back(l);
    }
    // Copied before calcular() runs, so the originals hold the values as they were read.
    originais_ = linhas_;
    estado_ = Estado::Navegando;
    atual_ = 0;
    for (int i = 0; i < int(linhas_.size()); ++i)
        calcular(i);
    reabrirDetalhes();
    avisar(Aviso::Moveu);
}

// Ties each detail set to the current row. The detail is prepared here only to learn its parameter
// names; each is filled from the field of the same name, or with null, replacing any earlier
// value. Its abrir() then reopens its own details in turn.
void DataSet::reabrirDetalhes()
{
    for (DataSet *d : detalhes_) {
        d->fechar();
        Query q(d->c_, d->tx_);
        q.prepare(d->sql_);
        for (const QString &p : q.paramNames())
            d->Parametros.insert(p, temCampo(p) ? valor(p) : QVariant());
        d->abrir();
    }
}

void DataSet::abrirVazio()
{
    const QString guardado = sql_;
    // The condition gives the columns without any row. The line break before the parenthesis keeps
    // a trailing -- comment in the query from swallowing it.
    sql_ = QStringLiteral("SELECT * FROM (") + guardado + QStringLiteral("\n) DS_VAZIO WHERE 1 = 0");
    try {
        abrir();
    } catch (...) {
        sql_ = guardado;
        throw;
    }
    sql_ = guardado;
}

void DataSet::fechar()
{
    linhas_.clear();
    originais_.clear();
    salvo_.clear();
    atual_ = 0;
    estado_ = Estado::Fechado;
    avisar(Aviso::Moveu);
}

void DataSet::primeiro()
{
    atual_ = 0;
    avisar(Aviso::Moveu);
}
// The position may go one past the last row: with three rows it runs from 0 to 3, and at 3 there
// is no current row and valor() returns null.
void DataSet::proximo()
{
    if (atual_ < int(linhas_.size()))
        ++atual_;
    avisar(Aviso::Moveu);
}
void DataSet::irPara(int linha)
{
    atual_ = qBound(0, linha, int(linhas_.size()));
    avisar(Aviso::Moveu);
}

int DataSet::observar(Observador o)
{
    observadores_.emplace_back(++proximoObservador_, std::move(o));
    return proximoObservador_;
}

void DataSet::deixarDeObservar(int id)
{
    std::erase_if(observadores_, [id](const auto &p) { return p.first == id; });
}

void DataSet::avisar(Aviso a, const QString &campo)
{
    if (observadores_.empty())
        return;
    const auto copia = observadores_; // an observer may leave while being told
    for (const auto &[id, o] : copia)
        o(a, campo);
}

// Runs one hook list, chosen by pointer to member. An exception, Abortar included, stops the rest
// and goes to the calling method, which decides whether it is a quiet refusal.
void DataSet::rodar(const std::vector<Gancho> RegrasTabela::*lista)
{
    const RegrasTabela *r = minhasRegras();
    if (!r)
        return;
    // Copy: a hook may register more rules while it runs.
    const std::vector<Gancho> ganchos = r->*lista;
    for (const Gancho &g : ganchos)
        g(*this);
}

// The hooks work on the current row, so the position is moved to the given row and put back
// afterwards, also when a hook throws.
void DataSet::calcular(int linha)
{
    const RegrasTabela *r = minhasRegras();
    if (!r || r->calcular.empty())
        return;
    const int guardado = atual_;
    atual_ = linha;
    try {
        rodar(&RegrasTabela::calcular);
    } catch (...) {
        atual_ = guardado;
        throw;
    }
    atual_ = guardado;
}

// Returns false, with no new row left behind, when a hook throws Abortar: antesDeInserir refuses
// before the row exists, and after a refusal by aoNovo cancelar() takes it out again.
bool DataSet::inserir()
{
    if (!ativo())
        throw std::logic_error("DataSet: conjunto fechado");
    if (emEdicao())
        gravar();
    try {
        rodar(&RegrasTabela::antesDeInserir);
    } catch (const Abortar &) {
        return false;
    }
    linhas_.emplace_back(nomes_.size());
    originais_.emplace_back(nomes_.size());
    atual_ = int(linhas_.size()) - 1;
    salvo_.clear();
    estado_ = Estado::Inserindo;
    try {
        rodar(&RegrasTabela::aoNovo);
    } catch (const Abortar &) {
        cancelar();
        return false;
    }
    avisar(Aviso::Moveu);
    return true;
}

// On a row already in edit this does nothing, so salvo_ keeps the values from before the first
// change. Abortar thrown by a hook is not caught here and reaches the caller.
void DataSet::editar()
{
    if (!ativo())
        throw std::logic_error("DataSet: conjunto fechado");
    if (emEdicao())
        return;
    if (fim())
        throw std::logic_error("DataSet: nenhuma linha para editar");
    rodar(&RegrasTabela::antesDeEditar);
    salvo_ = linhas_[atual_];
    estado_ = Estado::Editando;
    rodar(&RegrasTabela::aposEditar);
}

void DataSet::cancelar()
{
    if (estado_ == Estado::Inserindo) {
        linhas_.erase(linhas_.begin() + atual_);
        originais_.erase(originais_.begin() + atual_);
        // Removing the last row would leave the position outside: with two rows left and atual_ at
        // 2, it becomes 1.
        if (atual_ > 0 && atual_ >= int(linhas_.size()))
            atual_ = int(linhas_.size()) - 1;
        estado_ = Estado::Navegando;
    } else if (estado_ == Estado::Editando) {
        linhas_[atual_] = salvo_;
        estado_ = Estado::Navegando;
    }
    salvo_.clear();
    avisar(Aviso::Moveu);
}

// Posts the row in edit. Observers are told before the row is copied, so values they still set are
// included. The originals and the state change only after the write succeeded, so a database error
// leaves the row in edit. The aposGravar hooks run last, with the row already written.
void DataSet::gravar()
{
    if (!emEdicao())
        return;
    avisar(Aviso::AntesDeGravar);
    const RegrasTabela *r = minhasRegras();
    const Linha antes = linhas_[atual_];
    // Only an insert under a code of the rules is tried again with a fresh code.
    const int tentativas =
        (estado_ == Estado::Inserindo && r && !r->campoCodigo.isEmpty()) ? qMax(1, r->tentativasCodigo) : 1;
    int tentativa = 0;
    try {
        repetirSeChaveDuplicada(
            [&] {
                if (tentativa++ > 0) {
                    linhas_[atual_] = antes; // back as it was; the hooks take a fresh code
                    if (r->codigoNovo)
                        linhas_[atual_][garantirCampo(r->campoCodigo)] = r->codigoNovo(*this);
                }
                rodar(&RegrasTabela::antesDeGravar);
                if (estado_ == Estado::Inserindo)
                    escreverInsercao();
                else
                    escreverAlteracao();
            },
            tentativas);
    } catch (const Abortar &) {
        linhas_[atual_] = antes; // a hook stopped the post: the row stays in edit
        return;
    }
    originais_[atual_] = linhas_[atual_];
    estado_ = Estado::Navegando;
    salvo_.clear();
    calcular(atual_);
    rodar(&RegrasTabela::aposGravar);
    avisar(Aviso::Moveu);
}

// Null fields are left out of the statement, so the table's defaults apply to them; a row with
// nothing filled in is an error.
void DataSet::escreverInsercao()
{
    lerCatalogo();
    const Linha &l = linhas_[atual_];
    QStringList cols, params;
    QVariantHash valores;
    for (const QString &c : colunas_) {
        const int i = indice(c);
        if (i < 0 || l[i].isNull())
            continue;
        cols << c;
        params << QStringLiteral(":") + c;
        valores.insert(c, l[i]);
    }
    if (cols.isEmpty())
        throw Error(ErrorKind::Other, QStringLiteral("Nenhum campo preenchido para gravar em %1").arg(tabela_));
    Query q(c_, tx_);
    q.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela_, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))),
           valores);
}

// The K_ prefix keeps the old key apart from a new value: changing CODIGO from 5 to 7 gives SET
// CODIGO = :CODIGO WHERE CODIGO = :K_CODIGO, with 7 and 5. The callers therefore pass the original
// row, not the edited one.
QVariantHash DataSet::chaveDaLinha(const Linha &l, QString *where) const
{
    const QStringList &k = chave();
    if (k.isEmpty())
        throw Error(ErrorKind::Other, QStringLiteral("Tabela %1 sem chave primaria: a linha nao pode ser alterada").arg(tabela_));
    QVariantHash valores;
    QStringList partes;
    for (const QString &c : k) {
        const int i = indice(c);
        if (i < 0)
            throw Error(ErrorKind::Other, QStringLiteral("Campo chave %1 ausente em %2").arg(c, tabela_));
        partes << QStringLiteral("%1 = :K_%1").arg(c);
        valores.insert(QStringLiteral("K_") + c, l[i]);
    }
    *where = partes.join(QStringLiteral(" AND "));
    return valores;
}

void DataSet::escreverAlteracao()
{
    lerCatalogo();
    const Linha &l = linhas_[atual_];
    const Linha &o = originais_[atual_];
    QStringList sets;
    QVariantHash valores;
    for (const QString &c : colunas_) {
        const int i = indice(c);
        if (i < 0)
            continue;
        // Two nulls count as equal, and a null on one side only counts as a change.
        if (l[i].isNull() == o[i].isNull() && (l[i].isNull() || l[i] == o[i]))
            continue;
        sets << QStringLiteral("%1 = :%1").arg(c);
        valores.insert(c, l[i]);
    }
    if (sets.isEmpty())
        return;
    QString where;
    const QVariantHash k = chaveDaLinha(o, &where);
    for (auto it = k.constBegin(); it != k.constEnd(); ++it)
        valores.insert(it.key(), it.value());
    Query q(c_, tx_);
    q.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(tabela_, sets.join(QStringLiteral(", ")), where), valores);
}

// A row still being inserted is not in the table yet, so it is only cancelled. Otherwise an edit
// is undone first, the DELETE goes by the original key, and the row leaves memory only after the
// statement succeeded.
void DataSet::excluir()
{
    if (!ativo() || fim())
        throw std::logic_error("DataSet: nenhuma linha para excluir");
    if (estado_ == Estado::Inserindo) {
        cancelar();
        return;
    }
    if (estado_ == Estado::Editando)
        cancelar();
    try {
        rodar(&RegrasTabela::antesDeExcluir);
    } catch (const Abortar &) {
        return;
    }
    QString where;
    const QVariantHash k = chaveDaLinha(originais_[atual_], &where);
    Query q(c_, tx_);
    q.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(tabela_, where), k);
    linhas_.erase(linhas_.begin() + atual_);
    originais_.erase(originais_.begin() + atual_);
    if (atual_ > 0 && atual_ >= int(linhas_.size()))
        atual_ = int(linhas_.size()) - 1;
    rodar(&RegrasTabela::aposExcluir);
    avisar(Aviso::Moveu);
}

QVariant DataSet::valor(const QString &nome) const
{
    const int i = indice(nome);
    if (i < 0)
        throw std::out_of_range(("DataSet: campo desconhecido " + nome.toStdString()).c_str());
    if (atual_ < 0 || atual_ >= int(linhas_.size()))
        return QVariant();
    return linhas_[atual_][i];
}

QVariant DataSet::valorNaLinha(int linha, const QString &nome) const
{
    const int i = indice(nome);
    if (i < 0)
        throw std::out_of_range(("DataSet: campo desconhecido " + nome.toStdString()).c_str());
    if (linha < 0 || linha >= int(linhas_.size()))
        return QVariant();
    return linhas_[linha][i];
}

QVariant DataSet::original(const QString &nome) const
{
    const int i = indice(nome);
    if (i < 0)
        throw std::out_of_range(("DataSet: campo desconhecido " + nome.toStdString()).c_str());
    if (atual_ < 0 || atual_ >= int(originais_.size()))
        return QVariant();
    return originais_[atual_][i];
}

QVariant DataSet::valorEm(int posicao) const { return campoEm(posicao); }

void DataSet::foraDasColunas() { throw std::out_of_range("DataSet: posição de campo fora das colunas"); }

// A stored Decimal is read in place, without a trip through text. Null and text that does not
// parse both give a default Decimal, so the caller cannot tell them apart.
Decimal DataSet::decimalDe(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return *static_cast<const Decimal *>(v.constData());
    if (v.isNull())
        return Decimal();
    if (auto d = Decimal::parse(v.toString()))
        return *d;
    return Decimal();
}

Decimal DataSet::decimal(const QString &nome) const { return decimalDe(valor(nome)); }


qint64 DataSet::inteiroEm(int posicao) const
{
    // The integer and text columns as read, without the conversion of the variant.
    const QVariant &v = campoEm(posicao);
    const QMetaType tipo = v.data_ptr().type();   // metaType(), without the call
    if (tipo == QMetaType::fromType<int>())
        return *static_cast<const int *>(v.constData());
    if (tipo == QMetaType::fromType<qlonglong>())
        return *static_cast<const qlonglong *>(v.constData());
    return v.toLongLong();
}

QString DataSet::textoEm(int posicao) const
{
    const QVariant &v = campoEm(posicao);
    if (v.data_ptr().type() == QMetaType::fromType<QString>())   // metaType(), without the call
        return *static_cast<const QString *>(v.constData());
    return v.toString();
}

// Observers hear only of real changes. The aoMudar hooks run only while the row is in edit, so the
// calcular hooks, which run while browsing, can set fields without starting them.
void DataSet::definir(const QString &nome, const QVariant &v)
{
    if (!ativo())
        throw std::logic_error("DataSet: conjunto fechado");
    if (atual_ < 0 || atual_ >= int(linhas_.size()))
        throw std::logic_error("DataSet: nenhuma linha corrente");
    const int i = garantirCampo(nome);
    QVariant &atual = linhas_[atual_][i];
    const bool igual = atual.isNull() == v.isNull() && (v.isNull() || atual == v);
    atual = v;
    if (!igual)
        avisar(Aviso::CampoMudou, nomes_[i]);
    if (igual || !emEdicao())
        return;
    const RegrasTabela *r = minhasRegras();
    // A hook may call definir() again. Once nine changes are nested, values are still stored but
    // no more hooks run, which stops two fields that keep changing each other.
    if (!r || r->aoMudar.empty() || profundidadeMudanca_ > 8)
        return;
    const QString campo = nomes_[i];
    const auto ganchos = r->aoMudar;
    ++profundidadeMudanca_;
    try {
        for (const auto &[campos, g] : ganchos)
            if (campos.contains(campo))
                g(*this, campo);
    } catch (...) {
        --profundidadeMudanca_;
        throw;
    }
    --profundidadeMudanca_;
}

void DataSet::comitar()
{
    if (tx_)
        tx_->commit();
    else
        c_.commit();
}

} // namespace db
