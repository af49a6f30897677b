/*
 * Copies a company's purchases, invoices, receipts, products, units and participants of a period
 * from the program's tables into the SPED_* staging tables, and sums the C190 groups, the 1601
 * totals and the inventory there. ApagaRegistro takes the run lock, held on rows 0 and -1 of SPED,
 * and empties the staging; ImportaMovimento then calls the imports in the order their look-ups
 * need, and REGC190 groups the items they staged. Entries are read row by row and written through
 * TGravadorDocs, while exits are copied inside the engine by generated EXECUTE BLOCK statements,
 * so several code rules exist twice: in C++ and as SQL text. The methods share CodSped, the run's
 * code stamped on the rows, the company held in qryConfig_Sped and the two lock transactions. Each
 * import works in one transaction of its own, committed at its end.
 */
#include "fiscal/taxfiles/sped/DadosSped.h"

#include "core/data/Dados.h"
#include "fiscal/nfe/CodigosNFe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTime>
#include <QSet>
#include <QVector>

#include <limits>
#include <optional>

namespace sped {

namespace {

// Spliced as text into the IN test of both the participant import and the purchase import, so
// suppliers and purchase headers pass the same model filter.
const QString kModelosCompra = QStringLiteral("('01', '1B', '04', '55', '65')");

db::Decimal Zero(int escala = 2) { return db::Decimal(0, escala); }

// A number read from a row: empty counts as 0.
db::Decimal Dec(const db::Query &q, const char *campo)
{
    const db::Field f = q.field(QString::fromLatin1(campo));
    return f.isNull() ? Zero() : f.asDecimal();
}
QString Txt(const db::Query &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asString(); }

// Amounts are staged with two decimals; A4 serves quantities and the PIS and COFINS rates, which
// would lose digits at two (a rate of 0.6525 would become 0.65).
QVariant A2(const db::Decimal &v) { return QVariant::fromValue(v.rescaled(2)); }
QVariant A4(const db::Decimal &v) { return QVariant::fromValue(v.rescaled(4)); }

// Blanks, parentheses, commas, hyphens, points and slashes out.
QString SemPontuacao(const QString &s)
{
    // "12.345.678/0001-90" becomes "12345678000190". ImportaParticipante tells a CNPJ by the
    // length of this result, 14, so letting another separator through would turn a company into a
    // CPF holder. Characters outside the list, letters included, stay.
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace() && c != QLatin1Char('(') && c != QLatin1Char(')') && c != QLatin1Char(',') && c != QLatin1Char('-')
            && c != QLatin1Char('.') && c != QLatin1Char('/'))
            r += c;
    return r;
}

// Glues the type digit in front of the person's code as decimal text: type '1' and person 25 give
// 125. ImportaParticipante builds COD_PART in the same way, and CodPartSql and CodPartSqlDe do it
// in SQL; all four must agree, or documents point to participants that are not in the list.
QVariant CodPart(char tipo, const db::Query &q, const char *campoPessoa)
{
    const db::Field f = q.field(QString::fromLatin1(campoPessoa));
    if (f.isNull())
        return QVariant(); // no person: no participant
    return QVariant(qint64((QString(QLatin1Char(tipo)) + QString::number(f.asInt())).toLongLong()));
}

// The run's unit list of one company: look-up by short code, the first row as the fallback.
struct TListaUnidades {
    // Unit text, trimmed and upper-cased, to the CODIGO of its SPED_UNIDADE row. Code that adds a
    // unit during an import must insert it here in the same form, or the next product with that
    // unit stages it again.
    QHash<QString, int> porCodigo;
    // The lowest code of the list, since the rows are read in CODIGO order; empty while the run
    // has no units for the company.
    std::optional<int> primeira;
    void ler(db::Transaction &tx, int sped, int empresa)
    {
        db::Query q(tx.connection(), &tx);
        q.exec(QStringLiteral("SELECT CODIGO, UNIDADE FROM SPED_UNIDADE WHERE FK_SPED = :S AND FK_EMPRESA = :E ORDER BY CODIGO"),
               {{QStringLiteral("S"), sped}, {QStringLiteral("E"), empresa}});
        while (q.next()) {
            const int c = int(q.field(0).asInt());
            if (!primeira)
                primeira = c;
            // QHash::insert replaces an existing entry, so if two rows carry the same unit text
            // the higher code is the one kept.
            porCodigo.insert(q.field(1).asString().trimmed().toUpper(), c);
        }
    }
    QVariant achar(const QString &unidade) const
    {
        // The text gets the same trim and upper-casing as the stored keys, so " kg" finds "KG". An
        // unknown or empty unit falls back to the first row, and with an empty list the result is
        // a null QVariant, which callers must allow for.
        const auto it = porCodigo.constFind(unidade.trimmed().toUpper());
        if (it != porCodigo.constEnd())
            return *it;
        return primeira ? QVariant(*primeira) : QVariant();
    }
};

// The columns of a C100 row, bound by name.
const QString kInsC100 = QStringLiteral(
    "INSERT INTO SPED_C100 (CODIGO, IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC, CHV_NFE, DT_DOC, DT_E_S, VL_DOC, IND_PGTO, "
    "VL_DESC, VL_MERC, IND_FRT, VL_SEGURO, VL_OUT_DA, VL_FRETE, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_IPI, VL_PIS, "
    "VL_COFINS, FK_PARTICIPANTES, FK_SPED, TABELA, TABELA_CODIGO) VALUES (:CODIGO, :IND_OPER, :IND_EMIT, :COD_MOD, :COD_SIT, :SER, "
    ":NUM_DOC, :CHV_NFE, :DT_DOC, :DT_E_S, :VL_DOC, '9', :VL_DESC, :VL_MERC, :IND_FRT, :VL_SEGURO, :VL_OUT_DA, :VL_FRETE, "
    ":VL_BC_ICMS, :VL_ICMS, :VL_BC_ICMS_ST, :VL_ICMS_ST, :VL_IPI, :VL_PIS, :VL_COFINS, :FK_PARTICIPANTES, :FK_SPED, :TABELA, "
    ":TABELA_CODIGO)");
// One bound value, :CST_PIS, fills both CST_PIS and CST_COFINS, so callers give a single code for
// the two. IND_MOV is the constant '0' and has no parameter.
const QString kInsC170 = QStringLiteral(
    "INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_PRODUTO, FK_UNIDADE, DESCRICAO, QTD, VL_ITEM, VL_DESC, IND_MOV, CFOP, CST_ICMS, "
    "VL_BC_ICMS, ALIQ_ICM, VL_ICMS, VL_BC_ICMS_ST, ALIQ_ST, VL_ICMS_ST, CST_IPI, VL_BC_IPI, ALIQ_IPI, VL_IPI, CST_PIS, CST_COFINS, "
    "VL_BC_PIS, ALIQ_PIS_PERC, VL_PIS, VL_BC_COFINS, ALIQ_COFINS_PERC, VL_COFINS, VL_OPR) VALUES (:CODIGO, :FK_C100, :FK_PRODUTO, "
    ":FK_UNIDADE, :DESCRICAO, :QTD, :VL_ITEM, :VL_DESC, '0', :CFOP, :CST_ICMS, :VL_BC_ICMS, :ALIQ_ICM, :VL_ICMS, :VL_BC_ICMS_ST, "
    ":ALIQ_ST, :VL_ICMS_ST, :CST_IPI, :VL_BC_IPI, :ALIQ_IPI, :VL_IPI, :CST_PIS, :CST_PIS, :VL_BC_PIS, :ALIQ_PIS_PERC, :VL_PIS, "
    ":VL_BC_COFINS, :ALIQ_COFINS_PERC, :VL_COFINS, :VL_OPR)");

// Walks a header cursor and an item cursor in the same order, handing each header its items.
// Both queries carry the document's key in the column DOC.
struct TPercurso {
    // Borrowed, not owned: both cursors must outlive the walk, and nobody else may advance the
    // item cursor while it lasts.
    db::Query &cab, &itens;
    // True while the item cursor stands on a row that has not been handed out yet.
    bool temItem = false;
    // Must be called once before the first header. Without it temItem stays false and itensDe
    // hands out nothing, without any error.
    void comecar() { temItem = itens.next(); }
    // Hands over the rows whose DOC equals the header's key and leaves the first different row
    // current for a later header. With headers 10, 11, 12 and item rows 10, 10, 12, header 11 gets
    // none and 12 gets one. Keys are compared for equality because the documents come in
    // note-number order, not in code order. An item whose document is not among the headers would
    // stop the walk for all that follow, so the item query's filter must stay within the header
    // query's and both must sort documents alike.
    template <class F> void itensDe(qint64 doc, F &&f)
    {
        while (temItem) {
            const qint64 k = itens.field(QStringLiteral("DOC")).asInt();
            if (k != doc)
                break;
            f(itens);
            temItem = itens.next();
        }
    }
};

// The first object constructed, as long as it lives. It is not owned here; the constructor and
// destructor of TDadosSped maintain it.
TDadosSped *instancia_ = nullptr;

// "12-A" becomes "12", and a text without digits becomes empty, which the purchase import turns
// into number 0.
QString NumeroPuro(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

} // namespace

// One text for both uses: callers can show it directly, and TSpedOcupado carries it as its what().
QString MensagemSpedOcupado()
{
    return QStringLiteral("Outro computador está gerando um SPED neste momento. Tente novamente quando ele terminar.");
}

// toStdString gives UTF-8, so what() must be read back as UTF-8 for the accents to survive.
TSpedOcupado::TSpedOcupado() : std::runtime_error(MensagemSpedOcupado().toStdString()) {}

// qryConfig_Sped is created without a value for :ID. DefinirEmpresa sets it, or configRow puts in
// the program's active company the first time it is needed.
TDadosSped::TDadosSped(TDados &dados)
    : qryConfig_Sped(dados.Conexao, QStringLiteral("SELECT * FROM SPED_CONFIG WHERE FK_EMPRESA = :ID")),
      qryEmpresa(dados.Conexao, QStringLiteral("SELECT CODIGO, FANTASIA FROM EMPRESA ORDER BY RAZAO")),
      qryContador(dados.Conexao, QStringLiteral("SELECT * FROM CONTADOR ORDER BY NOME")),
      d_(dados)
{
    // A second object does not replace the first. Once the first is destroyed Instancia() returns
    // null, even if the second is still alive.
    if (!instancia_)
        instancia_ = this;
}

TDadosSped::~TDadosSped()
{
    // LiberarTrava swallows a failed rollback, so a lost connection does not make the destructor
    // throw.
    LiberarTrava();
    if (instancia_ == this)
        instancia_ = nullptr;
}

TDadosSped *TDadosSped::Instancia() { return instancia_; }

void TDadosSped::log(const QString &linha)
{
    if (AoLog)
        AoLog(linha);
}

void TDadosSped::progresso(const QString &etapa, int n, bool fim)
{
    // Calls back at multiples of 500 and at the end: 499 is silent, 500 is reported, and 0 is
    // reported only with fim. The exit imports advance by whole blocks and so round their count
    // down to a multiple of 500 before calling.
    if (AoProgresso && (fim || (n > 0 && n % 500 == 0)))
        AoProgresso(etapa, n);
}

int TDadosSped::EmpresaDaConfig() const
{
    // Reads the query's parameter, not a row, so it works for a company without a SPED_CONFIG row.
    // It gives 0 until DefinirEmpresa or configRow has set the parameter.
    return qryConfig_Sped.Parametros.value(QStringLiteral("ID")).toInt();
}

// Chooses the company whose configuration, tax regime and 1601 rows the other methods use. The
// choice persists, because configRow fills in a company only when none is set.
void TDadosSped::DefinirEmpresa(int empresa)
{
    qryConfig_Sped.Fechar();
    qryConfig_Sped.Parametros = {{QStringLiteral("ID"), empresa}};
    qryConfig_Sped.Abrir();
}

// Closes and reopens the query on each call, so settings saved since the last call are seen. It
// also has a side effect others build on: afterwards the ID parameter is set, so EmpresaDaConfig
// has a company to return.
TLinhaConfigSped TDadosSped::configRow()
{
    qryConfig_Sped.Fechar();
    // The active company is only a default; a company given to DefinirEmpresa must not be
    // overwritten here.
    if (!qryConfig_Sped.Parametros.contains(QStringLiteral("ID")))
        qryConfig_Sped.Parametros = {{QStringLiteral("ID"), d_.idEmpresa}};
    qryConfig_Sped.Abrir();
    qryConfig_Sped.Primeiro();
    return TLinhaConfigSped::DaConsulta(qryConfig_Sped);
}

// ---- run lock ----

bool TDadosSped::TemTrava() const { return trava_ && trava_->isActive() && trava2_ && trava2_->isActive(); }

// Returns a started transaction that owns the lock on one row of SPED; the lock lasts until that
// transaction ends, so the caller must keep it alive. Null means somebody else holds the row,
// while other database errors are thrown on. A code with no row yields a transaction that locks
// nothing, which is why TomarTrava makes sure the rows exist first.
std::unique_ptr<db::Transaction> TDadosSped::travarLinha(int linha, const db::TxOptions &o)
{
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction(o);
    tx->start();
    try {
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("SELECT CODIGO FROM SPED WHERE CODIGO = :L WITH LOCK"), {{QStringLiteral("L"), linha}});
        // The empty loop does the work: WITH LOCK locks a row when it is fetched, so without
        // fetching there would be no lock.
        while (q.next()) {
        }
    } catch (const db::Error &e) {
        tx->rollback();
        // Both kinds mean that another transaction holds or has just changed the row, which is the
        // normal "busy" answer and not an error.
        if (e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict)
            return nullptr;
        throw;
    }
    return tx;
}

// Returns true when both rows are locked, false when another run has one of them. Rows are taken
// in the order 0, then -1; RenovarTrava relies on that order and on row 0 being given back when -1
// is refused. Calling it again while the lock is held changes nothing.
bool TDadosSped::TomarTrava()
{
    if (TemTrava())
        return true;
    // Reached when neither or only one of the two transactions is still active. Any remainder is
    // dropped first, since a lock of our own old transaction would refuse the new one.
    LiberarTrava();
    db::Connection &c = d_.Conexao;
    // A database whose row 0 or -1 went missing gets it back first (another computer may do the same).
    for (const int linha : {0, -1}) {
        bool existe = false;
        {
            // The check runs in a short read-only transaction of its own, ended before anything is
            // written or locked.
            auto leitura = c.newTransaction(db::TxOptions::readOnlyCommitted());
            leitura->start();
            db::Query q(c, leitura.get());
            q.exec(QStringLiteral("SELECT 1 FROM SPED WHERE CODIGO = :L"), {{QStringLiteral("L"), linha}});
            existe = q.next();
            q.close();
            leitura->commit();
        }
        if (!existe) {
            auto tx = c.newTransaction(db::TxOptions::readCommittedNoWait());
            tx->start();
            db::Query q(c, tx.get());
            try {
                // Committed at once, because the lock below is taken in a different transaction,
                // which can see the row only after the commit.
                q.exec(QStringLiteral("INSERT INTO SPED (CODIGO) VALUES (:L)"), {{QStringLiteral("L"), linha}});
                tx->commit();
            } catch (const db::Error &) {
                tx->rollback(); // another computer wrote it first
            }
        }
    }
    // No-wait: if another run holds the row the answer comes immediately, instead of blocking the
    // caller for the length of that run.
    auto linha0 = travarLinha(0, db::TxOptions::readCommittedNoWait());
    if (!linha0)
        return false;
    auto linha1 = travarLinha(-1, db::TxOptions::readCommittedNoWait());
    if (!linha1) {
        // Giving row 0 back here lets the other run get it again within the wait of its
        // RenovarTrava.
        linha0->rollback();
        return false;
    }
    // The members are set only after both locks are held, so a refused attempt leaves them empty
    // and TemTrava false.
    trava_ = std::move(linha0);
    trava2_ = std::move(linha1);
    return true;
}

// Swaps both lock transactions for new ones, one row at a time, so that at least one of the two
// rows stays locked throughout. Throws TSpedOcupado, with nothing held any more, if a row cannot
// be taken back in time.
void TDadosSped::RenovarTrava()
{
    // Another run takes row 0 before row -1: while this one holds row 0 nobody else holds row -1,
    // and while it holds row -1 a run that got row 0 in between gives it back at once. The wait
    // (a few seconds) covers that moment.
    db::TxOptions espera;
    espera.wait = db::TxOptions::Wait::Timeout;
    espera.lockTimeoutSeconds = 5;
    // Row -1 is renewed first, under the protection of row 0, and then row 0 under that of the new
    // lock on -1. Renewing both at once would leave a moment in which another run could take the
    // pair.
    for (std::unique_ptr<db::Transaction> *t : {&trava2_, &trava_}) {
        const int linha = t == &trava_ ? 0 : -1;
        // The old transaction must end before the new one asks: it still holds the row, and the
        // new one would wait out its five seconds against it.
        if (*t)
            (*t)->rollback();
        t->reset();
        *t = travarLinha(linha, espera);
        if (!*t) {
            // Half a lock protects nothing, so the other row is released too before the error goes
            // up.
            LiberarTrava();
            throw TSpedOcupado();
        }
    }
}

// May be called at any time, also with nothing held. The pointers are cleared even when a rollback
// fails, so a later TomarTrava starts anew.
void TDadosSped::LiberarTrava()
{
    for (std::unique_ptr<db::Transaction> *t : {&trava_, &trava2_}) {
        if (*t) {
            try {
                (*t)->rollback();
            } catch (const std::exception &) {
                // the attachment is gone: the engine released the lock with it
            }
            t->reset();
        }
    }
}

// ---- clearing and shared rules ----

bool TDadosSped::Apaga1601()
{
    // True when IND_CART is "S" and CONFIG_1601 is anything but "M", an empty setting included.
    // Under "M" the rows must survive the clearing, because Importa1601 then stamps the existing
    // rows with the run's code instead of building new ones.
    const TLinhaConfigSped cfg = configRow();
    return cfg.Texto(QStringLiteral("IND_CART")).trimmed().toUpper() == QLatin1String("S")
        && cfg.Texto(QStringLiteral("CONFIG_1601")).trimmed().toUpper() != QLatin1String("M");
}

// Empties the staging before a new run is filled. The tables are deleted whole, without a filter
// by run or company, so this must not happen while another computer is filling them: hence the
// lock is taken first, and TSpedOcupado is thrown if it is busy.
void TDadosSped::ApagaRegistro()
{
    if (!TomarTrava())
        throw TSpedOcupado();
    // Decided before the transaction starts. The call goes through configRow, which also
    // guarantees that EmpresaDaConfig below names a company.
    const bool com1601 = Apaga1601();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_H005", "SPED_H010", "SPED_C190", "SPED_C170", "SPED_C100"})
        q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    // Only the run's company's card-sale rows: another company's typed rows stay.
    if (com1601)
        q.exec(QStringLiteral("DELETE FROM SPED_1601 WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), EmpresaDaConfig()}});
    // All the tables are emptied in one commit: if one DELETE fails, none of them takes effect.
    tx->commit();
    // After the deletions both row locks are moved to new transactions. This can still throw
    // TSpedOcupado, at a point where the staging is already empty.
    RenovarTrava();
}

// The regime is that of the company set in qryConfig_Sped, not of the Empresa argument the imports
// receive, so both must name the same company. The company's CRT and its configuration row are
// weighed together by ObterRegimeComCRT.
bool TDadosSped::EhSimplesNacional()
{
    // Before EmpresaDaConfig on purpose: configRow fills in the active company if none was chosen.
    const TLinhaConfigSped cfg = configRow();
    const int empresa = EmpresaDaConfig();
    const int crt = d_.Conexao.scalar(QStringLiteral("SELECT CRT FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}}).toInt();
    return TSpedConfig::ObterRegimeComCRT(cfg, crt) == TSpedRegime::srSimplesNacional;
}

// Under Simples Nacional the result has three characters: "" gives "900", "41" gives "041", "0102"
// gives "102". Otherwise "" gives "90", "5" gives "05", "060" gives "60", "160" stays, and "102"
// or "199" gives "90". ExpressaoCstIcmsDoTexto states the same rules in SQL for the exits; change
// both together, or entries and exits of one file follow different codes.
QString TDadosSped::NormalizarCstIcms(const QString &CSTRaw, bool EhSN)
{
    QString s = CSTRaw.trimmed();
    if (s.isEmpty())
        return EhSN ? QStringLiteral("900") : QStringLiteral("90");
    if (EhSN) {
        while (s.size() < 3)
            s.prepend(QLatin1Char('0'));
        return s.size() > 3 ? s.right(3) : s;
    }
    if (s.size() == 3) {
        // The two-digit ICMS situations accepted after an origin digit from 1 to 8.
        static const QStringList situacoes{QStringLiteral("00"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                           QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("50"), QStringLiteral("51"),
                                           QStringLiteral("60"), QStringLiteral("70"), QStringLiteral("90")};
        // The order of the tests below matters. "300", "400" and "500" would also pass as origin
        // 3, 4 or 5 with situation "00", so the CSOSN list has to be tried before the origin rule.
        const QChar origem = s[0];
        if (origem == QLatin1Char('0'))
            s = s.right(2);
        // A CSOSN from a Simples supplier reads as "others".
        else if (QStringList{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("201"),
                             QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("400"),
                             QStringLiteral("500"), QStringLiteral("900")}
                     .contains(s))
            s = QStringLiteral("90");
        // Origin 1 to 8 and an ICMS situation: the layout's CST_ICMS as it stands.
        else if (origem >= QLatin1Char('1') && origem <= QLatin1Char('8') && situacoes.contains(s.right(2)))
            return s;
        else
            s = QStringLiteral("90");
    }
    // Pads a single digit. A text of two characters, or of more than three, leaves unchanged.
    while (s.size() < 2)
        s.prepend(QLatin1Char('0'));
    return s;
}

// Turns the PIS code of a sale into the one an entry carries: 01 to 06 become 50, 07 becomes 71,
// 08 becomes 74, 09 becomes 72 and 49 becomes 99. Other codes, among them those already valid for
// entries, pass through.
QString TDadosSped::CstPisEntrada(const QString &cst)
{
    const QString c = cst.trimmed();
    static const QStringList tributados{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                                        QStringLiteral("04"), QStringLiteral("05"), QStringLiteral("06")};
    if (tributados.contains(c))
        return QStringLiteral("50");
    if (c == QLatin1String("07"))
        return QStringLiteral("71");
    if (c == QLatin1String("08"))
        return QStringLiteral("74");
    if (c == QLatin1String("09"))
        return QStringLiteral("72");
    if (c == QLatin1String("49"))
        return QStringLiteral("99");
    // Returned as received, spaces included; both callers trim the result before staging it.
    return cst;
}

// Callers ask once per import and then count on by themselves, so the codes are right only while
// nobody else inserts into the same table.
int TDadosSped::proximo(db::Transaction &tx, const QString &tabela)
{
    // The largest code plus one (1 for an empty table). The engine reads every row for a MAX
    // over its ascending key, so the largest is found through the key instead: each probe asks
    // for the lowest code from a value on, the value stepping forward by doubling strides while
    // codes are found and halving them once past the last.
    db::Query q(tx.connection(), &tx);
    const QString sql = QStringLiteral("SELECT FIRST 1 CODIGO FROM %1 WHERE CODIGO >= :X ORDER BY CODIGO").arg(tabela);
    // The lowest existing code from x on, or nothing. A value beyond 32 bits is answered without a
    // query, so the growing stride cannot reach the database with a number its integer key does
    // not hold.
    auto aPartirDe = [&](qint64 x) -> std::optional<qint64> {
        if (x > std::numeric_limits<qint32>::max())
            return std::nullopt;
        q.exec(sql, {{QStringLiteral("X"), x}});
        std::optional<qint64> r;
        if (q.next())
            r = q.field(0).asInt();
        q.close();
        return r;
    };
    // Starts at the lowest 32-bit value, so negative codes in the table are met as well.
    const std::optional<qint64> menor = aPartirDe(std::numeric_limits<qint32>::min());
    if (!menor)
        return 1;
    // atual is at all times a code that exists. With codes 1, 2, 3, 4, 5 and 9: probes at 2 and 4
    // find those codes, 8 finds 9, and 17, 13, 11 and 10 find nothing while the stride falls from
    // 8 to 1, so the answer is 10. Gaps do no harm, because a probe returns the next code above
    // the value and not just an exact match.
    qint64 atual = *menor, passo = 1;
    for (;;) {
        if (const std::optional<qint64> c = aPartirDe(atual + passo)) {
            atual = *c;
            passo *= 2;
        } else if (passo == 1) {
            // Nothing was found from atual + 1 on, so atual is the largest code.
            return int(atual + 1);
        } else {
            passo /= 2;
        }
    }
}

// ---- participants, units, items ----

void TDadosSped::ImportaParticipante(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    // Stages suppliers (type 1), NF-e customers (type 2) and the persons marked ADM (type 3, taken
    // whatever the period). The type is part of the participant's code, so a person who both sells
    // and buys gets two rows, one for each kind of document that refers to it.
    db::Connection &c = d_.Conexao;
    // The city of the company active in the program, for persons without their own.
    qint64 cidadeEmpresa = 0;
    auto tx = c.newTransaction();
    tx->start();
    {
        db::Query e(c, tx.get());
        e.exec(QStringLiteral("SELECT ID_CIDADE FROM EMPRESA WHERE CODIGO = :E"),
               {{QStringLiteral("E"), d_.idEmpresa > 0 ? d_.idEmpresa : Empresa}});
        if (e.next())
            cidadeEmpresa = e.field(0).asInt();
        e.close();
    }
    const QString campos = QStringLiteral("P.CODIGO PESSOA, P.CNPJ, P.IE, P.RAZAO, P.FANTASIA, P.ENDERECO, P.NUMERO, P.BAIRRO, P.CODMUN");
    // The last branch gives type 1 to the counterpart of the company's own entry NF-e, because
    // ImportaEntradaNFe refers to it with CodPart('1', ...). Without it those documents would name
    // a participant that was not staged. Each branch must select the same columns, which is what
    // the shared %1 secures.
    const QString sql =
        QStringLiteral("SELECT '1' TIPO, %1 FROM COMPRA C JOIN PESSOA P ON P.CODIGO = C.FORNECEDOR "
                       "WHERE C.DTENTRADA BETWEEN :I AND :F AND C.STATUS = 'F' AND C.MODELO IN %2 AND C.EMPRESA = :E "
                       "UNION SELECT '2' TIPO, %1 FROM NFE_MASTER N JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "
                       "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.FKEMPRESA = :E AND N.SITUACAO = '2' "
                       "UNION SELECT '3' TIPO, %1 FROM PESSOA P WHERE P.ADM = 'S' "
                       "UNION SELECT '1' TIPO, %1 FROM NFE_MASTER N JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "
                       "JOIN CFOP F ON F.CODIGO = CAST(N.CFOP AS VARCHAR(4)) "
                       "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.SITUACAO = '2' AND N.ID_EMITENTE = :E AND F.TIPO = 'E'")
            .arg(campos, kModelosCompra);
    db::Query src(c, tx.get());
    src.exec(sql, {{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}});
    db::Query ins(c, tx.get());
    ins.prepare(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, COD_PART, NOME, COD_PAIS, CNPJ, CPF, IE, COD_MUN, ENDERECO, "
                               "NUMERO, COMPLEMENTO, BAIRRO, FK_SPED, FK_EMPRESA, FK_USUARIO) VALUES (:CODIGO, :COD_PART, :NOME, "
                               "'1058', :CNPJ, :CPF, :IE, :COD_MUN, :ENDERECO, :NUMERO, NULL, :BAIRRO, :FK_SPED, :FK_EMPRESA, :FK_USUARIO)"));
    int codigo = proximo(*tx, QStringLiteral("SPED_PARTICIPANTES"));
    // Keeps COD_PART unique within the run, even if two branches of the UNION return rows for the
    // same person that differ in some column.
    QSet<qint64> vistos;
    while (src.next()) {
        // The same composition as in CodPart: "1" and person 25 give 125.
        const qint64 cod = (Txt(src, "TIPO") + QString::number(src.field(QStringLiteral("PESSOA")).asInt())).toLongLong();
        if (vistos.contains(cod))
            continue;
        vistos.insert(cod);
        const QString doc = SemPontuacao(Txt(src, "CNPJ"));
        // Fourteen characters after cleaning mean a CNPJ. Anything else, an empty text included,
        // goes to the CPF column cut to 11, and then no IE is written.
        const bool cnpj = doc.size() == 14;
        const qint64 mun = src.field(QStringLiteral("CODMUN")).asInt();
        // A blank address is replaced by a fixed text, so ENDERECO is not staged empty.
        QString endereco = Txt(src, "ENDERECO").trimmed();
        if (endereco.isEmpty())
            endereco = QStringLiteral("SEM ENDEREÇO");
        // A person without a municipality code takes the company's city. Texts are cut to fixed
        // lengths before binding, so a long name is shortened and the insert goes on.
        ins.bind(QStringLiteral("CODIGO"), codigo++)
            .bind(QStringLiteral("COD_PART"), cod)
            .bind(QStringLiteral("NOME"), Txt(src, "RAZAO").left(50))
            .bind(QStringLiteral("CNPJ"), cnpj ? QVariant(doc) : QVariant())
            .bind(QStringLiteral("CPF"), cnpj ? QVariant() : QVariant(doc.left(11)))
            .bind(QStringLiteral("IE"), cnpj ? QVariant(SemPontuacao(Txt(src, "IE")).left(20)) : QVariant())
            .bind(QStringLiteral("COD_MUN"), mun > 0 ? mun : cidadeEmpresa)
            .bind(QStringLiteral("ENDERECO"), endereco.left(50))
            .bind(QStringLiteral("NUMERO"), Txt(src, "NUMERO").left(10))
            .bind(QStringLiteral("BAIRRO"), Txt(src, "BAIRRO").left(40))
            .bind(QStringLiteral("FK_SPED"), CodSped)
            .bind(QStringLiteral("FK_EMPRESA"), Empresa)
            .bind(QStringLiteral("FK_USUARIO"), d_.idUsuario);
        ins.exec();
    }
    tx->commit();
}

namespace {
// `ins` must have been prepared with kInsUnidade. The unit is cut to three characters and the
// description is built with it in front: "KG" and "QUILOGRAMA" give "KG-QUILOGRAMA", cut to 20.
// Callers that look units up afterwards must therefore use the three-character form.
void InserirUnidade(db::Query &ins, int codigo, const QString &unidade, const QString &descricao, int sped, int empresa, int usuario)
{
    ins.bind(QStringLiteral("CODIGO"), codigo)
        .bind(QStringLiteral("UNIDADE"), unidade.left(3))
        .bind(QStringLiteral("DESCRICAO"), (unidade + QLatin1Char('-') + descricao).left(20))
        .bind(QStringLiteral("FK_SPED"), sped)
        .bind(QStringLiteral("FK_EMPRESA"), empresa)
        .bind(QStringLiteral("FK_USUARIO"), usuario);
    ins.exec();
}
const QString kInsUnidade = QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, UNIDADE, DESCRICAO, FK_SPED, FK_EMPRESA, FK_USUARIO) "
                                           "VALUES (:CODIGO, :UNIDADE, :DESCRICAO, :FK_SPED, :FK_EMPRESA, :FK_USUARIO)");
} // namespace

// Covers the units of products on the period's closed purchases. Units that occur on other
// products are added later by ImportaProduto and ImportaInventario, which extend the list this
// method starts.
void TDadosSped::ImportaUNidade(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    db::Query src(c, tx.get());
    src.exec(QStringLiteral("SELECT DISTINCT U.CODIGO, U.DESCRICAO FROM COMPRA C JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID "
                            "JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO JOIN UNIDADE U ON U.CODIGO = P.UNIDADE "
                            "WHERE C.DTENTRADA BETWEEN :I AND :F AND C.STATUS = 'F' AND C.EMPRESA = :E ORDER BY U.CODIGO"),
             {{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}});
    db::Query ins(c, tx.get());
    ins.prepare(kInsUnidade);
    int codigo = proximo(*tx, QStringLiteral("SPED_UNIDADE"));
    QSet<QString> vistos;
    while (src.next()) {
        const QString u = src.field(0).asString().trimmed();
        // Units are told apart by what will be stored, their first three letters in upper case:
        // "CAIXA" and "cai" are one unit, and the first in U.CODIGO order supplies the
        // description.
        if (u.isEmpty() || vistos.contains(u.left(3).toUpper()))
            continue;
        vistos.insert(u.left(3).toUpper());
        InserirUnidade(ins, codigo++, u, src.field(1).asString().trimmed(), CodSped, Empresa, d_.idUsuario);
    }
    tx->commit();
}

// Stages the products that the period's documents use. Needs the unit list of ImportaUNidade,
// which it reads and extends. Tela decides the extra sources: "P" adds the products of authorised
// NF-e and NFC-e, any other value just those of the company's own entry NF-e.
void TDadosSped::ImportaProduto(const QDate &dtini, const QDate &dtfim, int Empresa, const QString &Tela)
{
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    const QString campos = QStringLiteral("P.CODIGO, P.DESCRICAO, P.CODBARRA, P.UNIDADE, P.TIPO, P.NCM");
    QString sql = QStringLiteral("SELECT %1 FROM COMPRA C JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                                 "WHERE C.DTENTRADA BETWEEN :I AND :F AND C.STATUS = 'F' AND C.EMPRESA = :E")
                      .arg(campos);
    // This branch has no test on F.TIPO, so the NF-e part covers entry and exit notes alike.
    if (Tela == QLatin1String("P")) {
        sql += QStringLiteral(" UNION SELECT %1 FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                              "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.SITUACAO = '2' AND N.ID_EMITENTE = :E "
                              "UNION SELECT %1 FROM NFCE_MASTER N JOIN NFCE_DETALHE D ON D.FKVENDA = N.CODIGO JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                              "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.SITUACAO = 'T' AND N.FKEMPRESA = :E")
                   .arg(campos);
    } else {
        // The company's own entry NF-e get their items in the file too: their products as well.
        sql += QStringLiteral(" UNION SELECT %1 FROM NFE_MASTER N JOIN CFOP F ON F.CODIGO = CAST(N.CFOP AS VARCHAR(4)) "
                              "JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                              "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.SITUACAO = '2' AND N.ID_EMITENTE = :E AND F.TIPO = 'E'")
                   .arg(campos);
    }
    db::Query src(c, tx.get());
    src.exec(sql, {{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}});

    // Products this run has already staged. Seeding it from the table makes a second call, or a
    // later inventory, add only what is missing.
    QSet<qint64> jaNoRun;
    {
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("SELECT FK_PRODUTO FROM SPED_PRODUTOS WHERE FK_SPED = :S"), {{QStringLiteral("S"), CodSped}});
        while (q.next())
            jaNoRun.insert(q.field(0).asInt());
    }
    // Read inside this transaction and kept in step by hand below, since rows inserted later do
    // not appear in it by themselves.
    TListaUnidades unidades;
    unidades.ler(*tx, CodSped, Empresa);
    // Keyed like the unit list, trimmed and upper-cased. A unit missing from UNIDADE yields an
    // empty description.
    QHash<QString, QString> descricaoUnidade;
    {
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM UNIDADE"));
        while (q.next())
            descricaoUnidade.insert(q.field(0).asString().trimmed().toUpper(), q.field(1).asString().trimmed());
    }
    db::Query ins(c, tx.get());
    ins.prepare(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, ALIQ_ICMS, FK_UNIDADE, "
                               "FK_SPED, FK_EMPRESA, FK_USUARIO) VALUES (:CODIGO, :FK_PRODUTO, :DESCRICAO, :COD_BARRA, :TIPO_ITEM, "
                               ":COD_NCM, 0, :FK_UNIDADE, :FK_SPED, :FK_EMPRESA, :FK_USUARIO)"));
    db::Query insUn(c, tx.get());
    insUn.prepare(kInsUnidade);
    int codigo = proximo(*tx, QStringLiteral("SPED_PRODUTOS"));
    // Both counters run on side by side in the same transaction, since a product row may be
    // preceded by a new unit row.
    int codigoUn = proximo(*tx, QStringLiteral("SPED_UNIDADE"));
    while (src.next()) {
        const qint64 produto = src.field(QStringLiteral("CODIGO")).asInt();
        if (jaNoRun.contains(produto))
            continue;
        jaNoRun.insert(produto);
        // Cut to three because that is the form InserirUnidade stores; the whole text would not
        // match a longer unit that is already listed.
        const QString un = Txt(src, "UNIDADE").trimmed().toUpper().left(3);
        // A product's unit the run does not list yet joins the list, so that 0190 names it.
        if (!un.isEmpty() && !unidades.porCodigo.contains(un)) {
            InserirUnidade(insUn, codigoUn, un, descricaoUnidade.value(un), CodSped, Empresa, d_.idUsuario);
            unidades.porCodigo.insert(un, codigoUn);
            if (!unidades.primeira)
                unidades.primeira = codigoUn;
            ++codigoUn;
        }
        // The unit was added to the list just above if it was new, so this finds the product's own
        // unit. The fallback remains for products without a unit, and with an empty list as well
        // FK_UNIDADE is written as 0.
        const QVariant fkUn = unidades.achar(un);
        ins.bind(QStringLiteral("CODIGO"), codigo++)
            .bind(QStringLiteral("FK_PRODUTO"), produto)
            .bind(QStringLiteral("DESCRICAO"), Txt(src, "DESCRICAO").left(120))
            .bind(QStringLiteral("COD_BARRA"), Txt(src, "CODBARRA").left(20))
            .bind(QStringLiteral("TIPO_ITEM"), Txt(src, "TIPO").left(2))
            .bind(QStringLiteral("COD_NCM"), Txt(src, "NCM").left(10))
            .bind(QStringLiteral("FK_UNIDADE"), fkUn.isNull() ? QVariant(0) : fkUn)
            .bind(QStringLiteral("FK_SPED"), CodSped)
            .bind(QStringLiteral("FK_EMPRESA"), Empresa)
            .bind(QStringLiteral("FK_USUARIO"), d_.idUsuario);
        ins.exec();
    }
    tx->commit();
}

// ---- documents ----

namespace {

// Writes the C100 and C170 rows of one import in its transaction, codes counted up from the
// largest once.
struct TGravadorDocs {
    // Prepared once in the constructor and executed for each row; both work in the transaction
    // given there, which must outlive this object.
    db::Query c100, c170;
    // proxC100 and proxC170 start at 0 and must be set from proximo before the first doc() or
    // item(), otherwise the codes run from 0. documentos counts the headers written, for the
    // progress report.
    int proxC100 = 0, proxC170 = 0, documentos = 0;
    TGravadorDocs(db::Transaction &tx) : c100(tx.connection(), &tx), c170(tx.connection(), &tx)
    {
        c100.prepare(kInsC100);
        c170.prepare(kInsC170);
    }
    // Writes one header and returns the code it got, which the caller passes to item() to tie the
    // items to it. The keys of v must be parameter names of kInsC100.
    int doc(const QVariantHash &v)
    {
        const int codigo = proxC100++;
        // Clears what the previous document bound, so a value missing from v cannot be inherited
        // from it.
        c100.clearBindings();
        c100.bind(QStringLiteral("CODIGO"), codigo);
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            c100.bind(it.key(), it.value());
        c100.exec();
        ++documentos;
        return codigo;
    }
    // fkC100 must come from an earlier doc() of the same import; the item numbering goes on across
    // documents.
    void item(int fkC100, const QVariantHash &v)
    {
        c170.clearBindings();
        c170.bind(QStringLiteral("CODIGO"), proxC170++).bind(QStringLiteral("FK_C100"), fkC100);
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            c170.bind(it.key(), it.value());
        c170.exec();
    }
};


// The C100 values of an NF-e header (entry or exit): every amount but the document kind.
QVariantHash ValoresNFe(const db::Query &h)
{
    // Leaves out IND_OPER, IND_EMIT, COD_MOD, COD_SIT, FK_PARTICIPANTES and FK_SPED, which the
    // caller has to add before the insert. The issue date serves as the date of entry or exit too.
    return {{QStringLiteral("SER"), Txt(h, "SERIE").trimmed().left(3)},
            {QStringLiteral("NUM_DOC"), h.field(QStringLiteral("NUMERO")).asInt()},
            {QStringLiteral("CHV_NFE"), Txt(h, "CHAVE").left(50)},
            {QStringLiteral("DT_DOC"), h.field(QStringLiteral("DATA_EMISSAO")).value()},
            {QStringLiteral("DT_E_S"), h.field(QStringLiteral("DATA_EMISSAO")).value()},
            {QStringLiteral("VL_DOC"), A2(Dec(h, "TOTAL"))},
            {QStringLiteral("VL_DESC"), A2(Dec(h, "DESCONTO"))},
            {QStringLiteral("VL_MERC"), A2(Dec(h, "SUBTOTAL"))},
            // The layout's freight codes are those of the NF-e's own mode.
            {QStringLiteral("IND_FRT"), A2(db::Decimal::fromInt(nfe::ModFreteDoTipoFrete(Txt(h, "TIPO_FRETE").trimmed())))},
            {QStringLiteral("VL_SEGURO"), A2(Dec(h, "SEGURO"))},
            {QStringLiteral("VL_OUT_DA"), A2(Dec(h, "DESPESAS"))},
            {QStringLiteral("VL_FRETE"), A2(Dec(h, "FRETE"))},
            {QStringLiteral("VL_BC_ICMS"), A2(Dec(h, "BASEICMS"))},
            {QStringLiteral("VL_ICMS"), A2(Dec(h, "TOTALICMS"))},
            {QStringLiteral("VL_BC_ICMS_ST"), A2(Dec(h, "BASE_ST"))},
            {QStringLiteral("VL_ICMS_ST"), A2(Dec(h, "TOTAL_ST"))},
            {QStringLiteral("VL_IPI"), A2(Dec(h, "TOTAL_IPI"))},
            {QStringLiteral("VL_PIS"), A2(Dec(h, "TOTALICMSPIS"))},
            {QStringLiteral("VL_COFINS"), A2(Dec(h, "TOTALICMSCOFINS"))},
            {QStringLiteral("TABELA"), QStringLiteral("NFE")},
            {QStringLiteral("TABELA_CODIGO"), h.field(QStringLiteral("CODIGO")).asInt()}};
}

// The C170 values of an NF-e item (entry or exit); the PIS code is given by the caller.
QVariantHash ItemNFe(const db::Query &i, const QString &cstIcms, const QString &cstPis, const QVariant &fkUnidade)
{
    // Item total plus IPI, insurance, expenses, freight and ST, less the discount: 100 + 10 + 0 +
    // 0 + 5 + 8 - 3 = 120. The sum is taken on the values as read and rounded once, when it is
    // bound. ImportaSaidaNFe has the same formula in SQL.
    const db::Decimal opr = Dec(i, "TOTAL") + Dec(i, "VALOR_IPI") + Dec(i, "SEGURO") + Dec(i, "DESPESAS") + Dec(i, "FRETE")
        + Dec(i, "VALOR_ICMS_ST") - Dec(i, "DESCONTO");
    return {{QStringLiteral("FK_PRODUTO"), i.field(QStringLiteral("ID_PRODUTO")).value()},
            {QStringLiteral("FK_UNIDADE"), fkUnidade},
            {QStringLiteral("DESCRICAO"), Txt(i, "PDESCRICAO").left(120)},
            {QStringLiteral("QTD"), A4(Dec(i, "QTD"))},
            {QStringLiteral("VL_ITEM"), A2(Dec(i, "TOTAL"))},
            {QStringLiteral("VL_DESC"), A2(Dec(i, "DESCONTO"))},
            {QStringLiteral("CFOP"), Txt(i, "CFOP").trimmed().left(4)},
            {QStringLiteral("CST_ICMS"), cstIcms},
            {QStringLiteral("VL_BC_ICMS"), A2(Dec(i, "BASE_ICMS"))},
            {QStringLiteral("ALIQ_ICM"), A2(Dec(i, "ALIQ_ICMS"))},
            {QStringLiteral("VL_ICMS"), A2(Dec(i, "VALOR_ICMS"))},
            {QStringLiteral("VL_BC_ICMS_ST"), A2(Dec(i, "BASE_ICMS_ST"))},
            {QStringLiteral("ALIQ_ST"), A2(Dec(i, "ALIQ_ICMS_ST"))},
            {QStringLiteral("VL_ICMS_ST"), A2(Dec(i, "VALOR_ICMS_ST"))},
            {QStringLiteral("CST_IPI"), Txt(i, "CST_IPI").trimmed().left(3)},
            {QStringLiteral("VL_BC_IPI"), A2(Dec(i, "BASE_IPI"))},
            {QStringLiteral("ALIQ_IPI"), A2(Dec(i, "ALIQ_IPI"))},
            {QStringLiteral("VL_IPI"), A2(Dec(i, "VALOR_IPI"))},
            {QStringLiteral("CST_PIS"), cstPis.left(3)},
            {QStringLiteral("VL_BC_PIS"), A2(Dec(i, "BASE_PIS_ICMS"))},
            {QStringLiteral("ALIQ_PIS_PERC"), A4(Dec(i, "ALIQ_PIS_ICMS"))},
            {QStringLiteral("VL_PIS"), A2(Dec(i, "VALOR_PIS_ICMS"))},
            {QStringLiteral("VL_BC_COFINS"), A2(Dec(i, "BASE_COFINS_ICMS"))},
            {QStringLiteral("ALIQ_COFINS_PERC"), A4(Dec(i, "ALIQ_COFINS_ICMS"))},
            {QStringLiteral("VL_COFINS"), A2(Dec(i, "VALOR_COFINS_ICMS"))},
            {QStringLiteral("VL_OPR"), A2(opr)}};
}

// The DOC alias is what TPercurso compares with the header's key. The query that uses this list
// must name the item table D and the product table P.
const QString kCamposItemNFe = QStringLiteral(
    "D.FKNFE DOC, D.ID_PRODUTO, P.DESCRICAO PDESCRICAO, P.UNIDADE PUNIDADE, D.UNIDADE, D.QTD, D.TOTAL, D.DESCONTO, D.CST, D.CSOSN, D.CFOP, "
    "D.BASE_ICMS, D.ALIQ_ICMS, D.VALOR_ICMS, D.BASE_ICMS_ST, D.ALIQ_ICMS_ST, D.VALOR_ICMS_ST, D.CST_IPI, D.BASE_IPI, D.ALIQ_IPI, "
    "D.VALOR_IPI, D.BASE_PIS_ICMS, D.ALIQ_PIS_ICMS, D.VALOR_PIS_ICMS, D.CST_PIS, D.BASE_COFINS_ICMS, D.ALIQ_COFINS_ICMS, "
    "D.VALOR_COFINS_ICMS, D.SEGURO, D.DESPESAS, D.FRETE");

// The item's ICMS code: its CST, or, under Simples Nacional, its CSOSN when the CST is empty.
QString CstDoItem(const db::Query &i, bool ehSN)
{
    // The CSOSN stands in only for an empty CST under Simples Nacional, and only when the query
    // has that column. The exits express the same choice with COALESCE(NULLIF(...)).
    QString cst = Txt(i, "CST").trimmed();
    if (cst.isEmpty() && ehSN && i.fieldIndex(QStringLiteral("CSOSN")) >= 0)
        cst = Txt(i, "CSOSN").trimmed();
    return TDadosSped::NormalizarCstIcms(cst, ehSN);
}

} // namespace

// Stages the purchases with status F or C. Cancelled ones get a header alone, with COD_SIT 02,
// because the item query is limited to status F. ImportaProduto must have run before, so that the
// unit list is complete.
void TDadosSped::ImportaEntradaCompra(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    const bool ehSN = EhSimplesNacional();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    TListaUnidades unidades;
    unidades.ler(*tx, CodSped, Empresa);
    const QVariantHash periodo{{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}};
    const QString filtro = QStringLiteral("C.DTENTRADA BETWEEN :I AND :F AND C.MODELO IN %1 AND C.EMPRESA = :E").arg(kModelosCompra);
    db::Query h(c, tx.get());
    // Sorted by note number and then by ID, exactly as the item query below; TPercurso loses items
    // if one of the two orders is changed alone.
    h.exec(QStringLiteral("SELECT C.*, P.CODIGO PESSOA FROM COMPRA C LEFT JOIN PESSOA P ON P.CODIGO = C.FORNECEDOR "
                          "WHERE %1 AND C.STATUS IN ('F', 'C') ORDER BY C.NR_NOTA, C.ID")
               .arg(filtro),
           periodo);
    db::Query it(c, tx.get());
    // I.FK_COMPRA is repeated under the name DOC for TPercurso. The LEFT JOIN keeps an item whose
    // product is gone, which an inner join would drop from the note.
    it.exec(QStringLiteral("SELECT I.*, I.FK_COMPRA DOC, P.DESCRICAO PDESCRICAO, P.UNIDADE PUNIDADE FROM COMPRA C "
                           "JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID LEFT JOIN PRODUTO P ON P.CODIGO = I.FK_PRODUTO "
                           "WHERE %1 AND C.STATUS = 'F' ORDER BY C.NR_NOTA, C.ID, I.ITEM")
                .arg(filtro),
            periodo);
    TGravadorDocs g(*tx);
    g.proxC100 = proximo(*tx, QStringLiteral("SPED_C100"));
    g.proxC170 = proximo(*tx, QStringLiteral("SPED_C170"));
    TPercurso p{h, it};
    p.comecar();
    while (h.next()) {
        const QString status = Txt(h, "STATUS").trimmed();
        const db::Decimal total = Dec(h, "TOTAL");
        const db::Decimal soma = Dec(h, "SUBTOTAL") + Dec(h, "FRETE") + Dec(h, "SEGURO") + Dec(h, "DESPESAS") - Dec(h, "DESCONTO")
            + Dec(h, "TOTAL_IPI") + Dec(h, "TOTAL_ST");
        // What the note's total holds beyond its known parts. With a total of 118 and parts 100 +
        // 10 freight + 5 IPI - 2 discount = 113, 5.00 is left over and is added to VL_OUT_DA. A
        // total below the parts gives 0, not a negative amount.
        const db::Decimal outras = total >= soma ? (total - soma).rescaled(2) : Zero();
        // The header bases are rounded to two decimals before they serve as divisors for the
        // items' shares; captured by the item callback below.
        const db::Decimal baseIcm = Dec(h, "BASE_ICM").rescaled(2);
        const db::Decimal baseSt = Dec(h, "BASE_ST").rescaled(2);
        const db::Decimal totalSt = Dec(h, "TOTAL_ST").rescaled(2);
        const QString nrNota = Txt(h, "NR_NOTA").trimmed();
        const QString digitos = NumeroPuro(nrNota);
        // Keeps the last nine digits, at most 999999999, which fits a 32-bit integer: "1234567890"
        // becomes 234567890. Without any digit the number is 0.
        const qint64 numero = digitos.isEmpty() ? 0 : digitos.right(9).toLongLong();
        // Logged when the text held something besides digits, since the number in the file then
        // differs from the one on the purchase.
        if (digitos != nrNota)
            log(QStringLiteral("Compra %1: número da nota \"%2\" não é um número inteiro; gravado como %3.")
                    .arg(h.field(QStringLiteral("ID")).asInt())
                    .arg(nrNota)
                    .arg(numero));
        // Purchases are entries issued by the other party, hence IND_OPER 0 and IND_EMIT 1. No
        // freight mode is read from the purchase: IND_FRT is the fixed value 2.
        const int doc = g.doc({{QStringLiteral("IND_OPER"), QStringLiteral("0")},
                               {QStringLiteral("IND_EMIT"), QStringLiteral("1")},
                               {QStringLiteral("COD_MOD"), Txt(h, "MODELO").trimmed().left(2)},
                               {QStringLiteral("COD_SIT"), status == QLatin1String("C") ? QStringLiteral("02") : QStringLiteral("00")},
                               {QStringLiteral("SER"), Txt(h, "SERIE").trimmed().left(3)},
                               {QStringLiteral("NUM_DOC"), numero},
                               {QStringLiteral("CHV_NFE"), Txt(h, "CHAVE").left(50)},
                               {QStringLiteral("DT_DOC"), h.field(QStringLiteral("DTEMISSAO")).value()},
                               {QStringLiteral("DT_E_S"), h.field(QStringLiteral("DTENTRADA")).value()},
                               {QStringLiteral("VL_DOC"), A2(total)},
                               {QStringLiteral("VL_DESC"), A2(Dec(h, "DESCONTO"))},
                               {QStringLiteral("VL_MERC"), A2(Dec(h, "SUBTOTAL"))},
                               {QStringLiteral("IND_FRT"), A2(db::Decimal::fromInt(2))},
                               {QStringLiteral("VL_SEGURO"), A2(Dec(h, "SEGURO"))},
                               {QStringLiteral("VL_OUT_DA"), A2(Dec(h, "DESPESAS") + outras)},
                               {QStringLiteral("VL_FRETE"), A2(Dec(h, "FRETE"))},
                               {QStringLiteral("VL_BC_ICMS"), A2(Dec(h, "BASE_ICM"))},
                               {QStringLiteral("VL_ICMS"), A2(Dec(h, "TOTAL_ICM"))},
                               {QStringLiteral("VL_BC_ICMS_ST"), A2(Dec(h, "BASE_ST"))},
                               {QStringLiteral("VL_ICMS_ST"), A2(Dec(h, "TOTAL_ST"))},
                               {QStringLiteral("VL_IPI"), A2(Dec(h, "TOTAL_IPI"))},
                               {QStringLiteral("VL_PIS"), A2(Dec(h, "TOTAL_PIS"))},
                               {QStringLiteral("VL_COFINS"), A2(Dec(h, "TOTAL_COF"))},
                               {QStringLiteral("FK_PARTICIPANTES"), CodPart('1', h, "PESSOA")},
                               {QStringLiteral("FK_SPED"), CodSped},
                               {QStringLiteral("TABELA"), QStringLiteral("COMPRA")},
                               {QStringLiteral("TABELA_CODIGO"), h.field(QStringLiteral("ID")).asInt()}});
        // The callback runs for the items of this header, after the header's row exists, so its
        // code is known as FK_C100. A cancelled purchase finds no items here.
        p.itensDe(h.field(QStringLiteral("ID")).asInt(), [&](const db::Query &i) {
            const db::Decimal bcIcms = Dec(i, "BASE_ICMS").rescaled(2);
            const db::Decimal bcSt = Dec(i, "BASE_ST").rescaled(2);
            const db::Decimal vlSt = Dec(i, "VL_ST");
            // The item's own ST value is used if positive. Otherwise the header's ST is shared out
            // by base: an item base of 50 out of 200, with 18.00 of ST in the header, gets 4.50. A
            // header base of zero gives 0 and avoids the division.
            db::Decimal icmsSt = vlSt;
            if (!(vlSt > Zero()))
                icmsSt = baseSt > Zero() ? (bcSt * totalSt).divided(baseSt, 2) : Zero();
            // The item's share of the amounts the header holds beyond its parts (ST items only).
            const db::Decimal parte = (bcSt > Zero() && baseIcm > Zero()) ? (bcIcms * outras).divided(baseIcm, 2) : Zero();
            // The operation's value: the item plus its charges, less its discount, plus its part
            // of the surplus. The part follows the ICMS base: 100 out of a header base of 400 with
            // a surplus of 5.00 brings 1.25. The ST added here is the value read from the item,
            // not the shared-out one.
            const db::Decimal opr = Dec(i, "VL_ITEM") + Dec(i, "VL_IPI") + Dec(i, "SEGURO") + Dec(i, "DESPESA") + Dec(i, "FRETE1") + vlSt
                - Dec(i, "DESCONTO") + parte;
            const QString cstPis = CstPisEntrada(Txt(i, "CST_PIS"));
            g.item(doc, {{QStringLiteral("FK_PRODUTO"), i.field(QStringLiteral("FK_PRODUTO")).value()},
                         {QStringLiteral("FK_UNIDADE"), unidades.achar(Txt(i, "PUNIDADE"))},
                         {QStringLiteral("DESCRICAO"), Txt(i, "PDESCRICAO").left(120)},
                         {QStringLiteral("QTD"), A4(Dec(i, "QTD"))},
                         {QStringLiteral("VL_ITEM"), A2(Dec(i, "VL_ITEM"))},
                         {QStringLiteral("VL_DESC"), A2(Dec(i, "DESCONTO"))},
                         {QStringLiteral("CFOP"), Txt(i, "CFOP").trimmed().left(4)},
                         {QStringLiteral("CST_ICMS"), NormalizarCstIcms(Txt(i, "CST_ICM"), ehSN)},
                         {QStringLiteral("VL_BC_ICMS"), A2(bcIcms)},
                         {QStringLiteral("ALIQ_ICM"), A2(Dec(i, "ALIQ_ICMS"))},
                         {QStringLiteral("VL_ICMS"), A2(Dec(i, "VL_ICMS"))},
                         {QStringLiteral("VL_BC_ICMS_ST"), A2(bcSt)},
                         {QStringLiteral("ALIQ_ST"), A2(Dec(i, "ALIQ_ST"))},
                         {QStringLiteral("VL_ICMS_ST"), A2(icmsSt)},
                         {QStringLiteral("CST_IPI"), Txt(i, "CST_IPI").trimmed().left(3)},
                         {QStringLiteral("VL_BC_IPI"), A2(Dec(i, "BASE_IPI"))},
                         {QStringLiteral("ALIQ_IPI"), A2(Dec(i, "ALIQ_IPI"))},
                         {QStringLiteral("VL_IPI"), A2(Dec(i, "VL_IPI"))},
                         {QStringLiteral("CST_PIS"), cstPis.trimmed().left(3)},
                         {QStringLiteral("VL_BC_PIS"), A2(Dec(i, "BASE_PIS"))},
                         {QStringLiteral("ALIQ_PIS_PERC"), A4(Dec(i, "ALIQ_PIS"))},
                         {QStringLiteral("VL_PIS"), A2(Dec(i, "VL_PIS"))},
                         {QStringLiteral("VL_BC_COFINS"), A2(Dec(i, "BASE_COF"))},
                         {QStringLiteral("ALIQ_COFINS_PERC"), A4(Dec(i, "ALIQ_COF"))},
                         {QStringLiteral("VL_COFINS"), A2(Dec(i, "VL_COF"))},
                         {QStringLiteral("VL_OPR"), A2(opr)}});
        });
        // Called after each document; progresso itself decides which counts are reported.
        progresso(QStringLiteral("Compras"), g.documentos);
    }
    tx->commit();
    progresso(QStringLiteral("Compras"), g.documentos, true);
}

// Stages the company's own NF-e whose CFOP is of type E. They are entries (IND_OPER 0) that the
// company issued itself (IND_EMIT 0), unlike purchases. The join with CFOP is an inner one, so a
// note with an unknown CFOP is left out.
void TDadosSped::ImportaEntradaNFe(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    const bool ehSN = EhSimplesNacional();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    TListaUnidades unidades;
    unidades.ler(*tx, CodSped, Empresa);
    const QVariantHash periodo{{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}};
    // The common part of the header and item queries; keeping it in one text makes both see the
    // same documents. Each query then puts its own joins in by replacing the opening words "FROM
    // NFE_MASTER N ". If that opening changes here, the replacements no longer match and the joins
    // vanish from the SQL.
    const QString de = QStringLiteral("FROM NFE_MASTER N JOIN CFOP F ON F.CODIGO = CAST(N.CFOP AS VARCHAR(4)) "
                                      "WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.SITUACAO IN ('2', '3', '6') AND N.ID_EMITENTE = :E "
                                      "AND F.TIPO = 'E'");
    db::Query h(c, tx.get());
    h.exec(QStringLiteral("SELECT N.*, P.CODIGO PESSOA %1 ORDER BY N.NUMERO, N.CODIGO")
               .arg(QString(de).replace(QStringLiteral("FROM NFE_MASTER N "),
                                        QStringLiteral("FROM NFE_MASTER N LEFT JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "))),
           periodo);
    db::Query it(c, tx.get());
    // Sorted by NUMERO and CODIGO like the headers, then by item. The situation filter is the
    // headers' own, so notes of situation 3 and 6 bring their items as well.
    it.exec(QStringLiteral("SELECT %1 %2 ORDER BY N.NUMERO, N.CODIGO, D.ITEM, D.CODIGO")
                .arg(kCamposItemNFe,
                     QString(de).replace(QStringLiteral("FROM NFE_MASTER N "),
                                         QStringLiteral("FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO "
                                                        "LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "))),
            periodo);
    TGravadorDocs g(*tx);
    g.proxC100 = proximo(*tx, QStringLiteral("SPED_C100"));
    g.proxC170 = proximo(*tx, QStringLiteral("SPED_C170"));
    TPercurso p{h, it};
    p.comecar();
    while (h.next()) {
        const QString sit = Txt(h, "SITUACAO").trimmed();
        // ValoresNFe leaves the six values that depend on the kind of document; they are added
        // before g.doc writes the row.
        QVariantHash v = ValoresNFe(h);
        v.insert(QStringLiteral("IND_OPER"), QStringLiteral("0"));
        v.insert(QStringLiteral("IND_EMIT"), QStringLiteral("0"));
        v.insert(QStringLiteral("COD_MOD"), QStringLiteral("55"));
        // Situation 3 is staged as 02, situation 6 as 04, and the remaining one the query admits,
        // 2, as 00.
        v.insert(QStringLiteral("COD_SIT"), sit == QLatin1String("3") ? QStringLiteral("02")
                                                : sit == QLatin1String("6") ? QStringLiteral("04") : QStringLiteral("00"));
        v.insert(QStringLiteral("FK_PARTICIPANTES"), CodPart('1', h, "PESSOA"));
        v.insert(QStringLiteral("FK_SPED"), CodSped);
        const int doc = g.doc(v);
        p.itensDe(h.field(QStringLiteral("CODIGO")).asInt(), [&](const db::Query &i) {
            // The unit is looked up by the product's unit, PUNIDADE, not by the unit typed on the
            // item.
            g.item(doc, ItemNFe(i, CstDoItem(i, ehSN), CstPisEntrada(Txt(i, "CST_PIS")).trimmed(), unidades.achar(Txt(i, "PUNIDADE"))));
        });
        progresso(QStringLiteral("NF-e de entrada"), g.documentos);
    }
    tx->commit();
    progresso(QStringLiteral("NF-e de entrada"), g.documentos, true);
}

// The exits are copied by blocks of 500 documents (in code order), the codes counted on from the
// largest, read once: one statement per block walks the documents and their items and writes
// each row with the next codes (a row numbering in an INSERT ... SELECT sorts every column of
// the source and product rows, and costs more than the copy itself).

QString TDadosSped::ExpressaoCstIcms(const QString &coluna, bool EhSN) { return ExpressaoCstIcmsDoTexto(QStringLiteral("TRIM(COALESCE(%1, ''))").arg(coluna), EhSN); }

// The SQL form of NormalizarCstIcms; keep the two in step. `t` must be an expression that is
// already trimmed and not null, since a NULL passes all the tests and comes out as NULL. It is
// repeated many times in the result, so a variable such as CSTT is much cheaper than a column
// expression.
QString TDadosSped::ExpressaoCstIcmsDoTexto(const QString &t, bool EhSN)
{
    if (EhSN)
        return QStringLiteral("CASE WHEN %1 = '' THEN '900' WHEN CHAR_LENGTH(%1) < 3 THEN LPAD(%1, 3, '0') "
                              "WHEN CHAR_LENGTH(%1) > 3 THEN RIGHT(%1, 3) ELSE %1 END")
            .arg(t);
    // The first WHEN that matches decides, so the CSOSN list has to stand before the origin rule,
    // or '300' would be kept as origin 3 with situation '00'. Examples: '060' gives '60', '160'
    // stays, '199' gives '90', '5' gives '05'.
    return QStringLiteral("CASE WHEN %1 = '' THEN '90' "
                          "WHEN CHAR_LENGTH(%1) = 3 AND LEFT(%1, 1) = '0' THEN RIGHT(%1, 2) "
                          "WHEN CHAR_LENGTH(%1) = 3 AND %1 IN ('101', '102', '103', '201', '202', '203', '300', '400', '500', '900') THEN '90' "
                          "WHEN CHAR_LENGTH(%1) = 3 AND LEFT(%1, 1) BETWEEN '1' AND '8' "
                          "AND RIGHT(%1, 2) IN ('00', '10', '20', '30', '40', '41', '50', '51', '60', '70', '90') THEN %1 "
                          "WHEN CHAR_LENGTH(%1) = 3 THEN '90' "
                          "WHEN CHAR_LENGTH(%1) = 1 THEN '0' || %1 ELSE %1 END")
        .arg(t);
}

namespace {

// The codes of the documents of a header filter, in order, in blocks of 500: the first and last
// code of each block, numbered by the engine, which hands over only those (not every code).
QVector<QPair<qint64, qint64>> Blocos(db::Transaction &tx, const QString &deOnde, const QVariantHash &p)
{
    // `deOnde` must start with FROM and name the header table N. The ranges are inclusive, but
    // codes between their ends may belong to documents outside the filter, so the block statement
    // has to repeat the filter.
    db::Query q(tx.connection(), &tx);
    // Keeps the rows numbered 1 or 0 modulo 500, and the last one. For 1200 documents those are
    // rows 1, 500, 501, 1000, 1001 and 1200, which make three blocks of 500, 500 and 200.
    q.exec(QStringLiteral("SELECT X.CODIGO, X.RN, X.N FROM (SELECT N.CODIGO, ROW_NUMBER() OVER (ORDER BY N.CODIGO) RN, COUNT(*) OVER () N %1) X "
                          "WHERE MOD(X.RN, 500) IN (0, 1) OR X.RN = X.N ORDER BY X.RN")
               .arg(deOnde),
           p);
    QVector<QPair<qint64, qint64>> r;
    qint64 inicio = 0;
    while (q.next()) {
        const qint64 codigo = q.field(0).asInt(), n = q.field(1).asInt(), total = q.field(2).asInt();
        if (n % 500 == 1)
            inicio = codigo;
        // Tested apart from the start, not as an else: with 1001 documents the last row both opens
        // and closes a block of one. Without documents the list stays empty and the caller's loop
        // does not run.
        if (n % 500 == 0 || n == total)
            r.append({inicio, codigo});
    }
    return r;
}

// The item's unit among the run's units (the lowest code of those whose UNIDADE equals the item's
// upper-cased and trimmed unit), the first of them when it is not there. The run's short list is
// written into the statement as a CASE, read once, rather than looked up for every item.
QString ExpressaoUnidade(db::Transaction &tx, const QString &coluna, int sped, int empresa)
{
    db::Query q(tx.connection(), &tx);
    q.exec(QStringLiteral("SELECT CODIGO, UNIDADE FROM SPED_UNIDADE WHERE FK_SPED = :S AND FK_EMPRESA = :E ORDER BY CODIGO"),
           {{QStringLiteral("S"), sped}, {QStringLiteral("E"), empresa}});
    QString casos;
    // The fallback is the literal NULL when the run has no units, so the generated SQL stays
    // valid.
    QString primeira = QStringLiteral("NULL");
    bool temPrimeira = false;
    while (q.next()) {
        const QString codigo = QString::number(q.field(0).asInt());
        if (!temPrimeira) {
            primeira = codigo;
            temPrimeira = true;
        }
        // A row without unit text may still serve as the fallback, but a WHEN made from it could
        // match nothing useful.
        if (q.field(1).isNull())
            continue;
        // In code order: the first WHEN that matches is the lowest code.
        casos += QStringLiteral(" WHEN '%1' THEN %2").arg(q.field(1).asString().replace(QLatin1Char('\''), QStringLiteral("''")), codigo);
    }
    // A CASE without any WHEN is not valid SQL, so just the constant is returned.
    if (casos.isEmpty())
        return primeira;
    // With units UN = 1 and KG = 2 this gives CASE UPPER(TRIM(D.UNIDADE)) WHEN 'UN' THEN 1 WHEN
    // 'KG' THEN 2 ELSE 1 END. The list is frozen into the text, so units staged after this call
    // are not known to the statement.
    return QStringLiteral("CASE UPPER(TRIM(%1))%2 ELSE %3 END").arg(coluna, casos, primeira);
}

// The SQL form of CodPart: type '2' and person 25 give 225, and no person gives NULL. The query
// must have PESSOA joined as P, with a LEFT JOIN so that documents without a person are kept.
QString CodPartSql(char tipo) { return QStringLiteral("IIF(P.CODIGO IS NULL, NULL, CAST('%1' || P.CODIGO AS INTEGER))").arg(QLatin1Char(tipo)); }
// The same code for a header whose person is looked up only when it names one (a receipt mostly
// names none, and a join would still search the persons' index for every receipt).
QString CodPartSqlDe(char tipo, const QString &coluna)
{
    // Needs no join. A code that has no PESSOA row also gives NULL, because the subquery then
    // returns nothing.
    return QStringLiteral("IIF(%2 IS NULL, NULL, (SELECT CAST('%1' || P.CODIGO AS INTEGER) FROM PESSOA P WHERE P.CODIGO = %2))")
        .arg(QLatin1Char(tipo))
        .arg(coluna);
}

} // namespace

namespace {

using TColunas = QVector<QPair<QString, QString>>; // column of the staging table, SQL expression

// One block of documents copied in one statement: the headers of `cabecalho` (a FROM ... WHERE
// over `tabela` with the block's :A and :Z, read in code order) each written into SPED_C100 with the next code,
// and, when `comItens` holds for the header, its items into SPED_C170 with the next codes. The
// items of the whole block come from one cursor (`itens`: FROM ... WHERE over the documents'
// codes :A to :Z, ordered by `chaveItem`, the item's document, then the item's own order) walked
// beside the headers, so the engine sorts one block's items once instead of each document's few
// in a sort of their own; the items of a code that is no header of the block are passed over.
// Each value is taken into a variable of its staging column's own type, as the insert itself
// would convert it. Input: I, F, E, A, Z, K0 and J0 (the first codes); output: NDOC and NITEM.
QString BlocoDocumentos(const QString &tabela, const QString &cabecalho, const QString &comItens, const TColunas &doc, const QString &chaveItem,
                        const QString &itens, const TColunas &item, const QString &ajusteItem = QString())
{
    QString declara, selDoc, intoDoc, colDoc, selItem, intoItem, colItem;
    // Entry number n gets the variable Hn, typed like its C100 column. The select, the INTO list
    // and the column list are built in one loop, and intoDoc serves as the VALUES list too, so
    // their positions cannot drift apart.
    for (int i = 0; i < doc.size(); ++i) {
        declara += QStringLiteral("DECLARE H%1 TYPE OF COLUMN SPED_C100.%2; ").arg(i).arg(doc[i].first);
        selDoc += QStringLiteral(", ") + doc[i].second;
        intoDoc += QStringLiteral(", :H%1").arg(i);
        colDoc += QStringLiteral(", ") + doc[i].first;
    }
    // An item entry named ":X" is a work variable X read with the item and written nowhere; an
    // expression after "PSQL " is worked out from those variables once the item is read (a text
    // the expression tests many times is then read and trimmed once, not at every test).
    QString depois, valores;
    for (int i = 0; i < item.size(); ++i) {
        const QString &coluna = item[i].first, &expr = item[i].second;
        // Such a variable is declared as VARCHAR(100) and filled by the cursor, but added neither
        // to the columns nor to the values. `continue` skips both, while i still counts it, so the
        // numbers of the V variables follow the position in the list.
        if (coluna.startsWith(QLatin1Char(':'))) {
            declara += QStringLiteral("DECLARE %1 VARCHAR(100); ").arg(coluna.mid(1));
            selItem += (selItem.isEmpty() ? QString() : QStringLiteral(", ")) + expr + QStringLiteral(" AS X%1").arg(i);
            intoItem += (intoItem.isEmpty() ? QString() : QStringLiteral(", ")) + coluna;
            continue;
        }
        declara += QStringLiteral("DECLARE V%1 TYPE OF COLUMN SPED_C170.%2; ").arg(i).arg(coluna);
        // A computed column has its variable declared and inserted like the others, but is missing
        // from the cursor's select. Its assignment goes into `depois`, which runs after the fetch,
        // when the work variables hold the item's texts.
        if (expr.startsWith(QLatin1String("PSQL ")))
            depois += QStringLiteral("V%1 = %2; ").arg(i).arg(expr.mid(5));
        else {
            selItem += (selItem.isEmpty() ? QString() : QStringLiteral(", ")) + expr + QStringLiteral(" AS X%1").arg(i);
            intoItem += (intoItem.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral(":V%1").arg(i);
        }
        // Added for read and computed columns alike and in the same order as colItem, as the
        // INSERT needs.
        valores += (valores.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral(":V%1").arg(i);
        colItem += QStringLiteral(", ") + coluna;
    }
    // The next item of the cursor into DI (its document) and the variables; DI NULL at the end.
    const QString proximoItem = QStringLiteral("FETCH ITS INTO :DI, %1; IF (ROW_COUNT = 0) THEN DI = NULL; ").arg(intoItem);
    // Both cursors ascend by document code. For each header the block inserts the C100 row, skips
    // items of smaller codes, then consumes the items of its own code; with ITENS = 0 they are
    // fetched but not written, so the cursor still moves on. The item query must therefore sort by
    // `chaveItem` first. The final SUSPEND returns a single row with the counts, from which the
    // caller advances its codes.
    return QStringLiteral(
               "EXECUTE BLOCK (I TYPE OF COLUMN %10.DATA_EMISSAO = :I, F TYPE OF COLUMN %10.DATA_EMISSAO = :F, "
               "E INTEGER = :E, A INTEGER = :A, Z INTEGER = :Z, K0 INTEGER = :K0, J0 INTEGER = :J0) RETURNS (NDOC INTEGER, NITEM INTEGER) AS "
               "DECLARE K INTEGER; DECLARE J INTEGER; DECLARE DOC INTEGER; DECLARE DI BIGINT; DECLARE ITENS SMALLINT; %1"
               "DECLARE ITS CURSOR FOR (SELECT @CHAVE@ AS XDOC, %7 %8); "
               "BEGIN K = K0; J = J0; NDOC = 0; NITEM = 0; OPEN ITS; @PROXIMO@"
               "FOR SELECT N.CODIGO, IIF(%2, 1, 0)%3 %4 ORDER BY N.CODIGO INTO :DOC, :ITENS%5 DO BEGIN "
               "INSERT INTO SPED_C100 (CODIGO%6) VALUES (:K%5); "
               "WHILE (DI < DOC) DO BEGIN @PROXIMO@END "
               "WHILE (DI = DOC) DO BEGIN IF (ITENS = 1) THEN BEGIN %11"
               "INSERT INTO SPED_C170 (CODIGO, FK_C100%9) VALUES (:J, :K, %12); J = J + 1; NITEM = NITEM + 1; END @PROXIMO@END "
               "K = K + 1; NDOC = NDOC + 1; END CLOSE ITS; SUSPEND; END")
        .arg(declara, comItens, selDoc, cabecalho, intoDoc, colDoc, selItem, itens, colItem, tabela, depois + ajusteItem, valores)
        .replace(QStringLiteral("@CHAVE@"), chaveItem)
        .replace(QStringLiteral("@PROXIMO@"), proximoItem);
}

// The EFD Contribuições values of an exit document and its items written with them (see
// TDadosSped::PisCofinsSaidas): the establishment, the product's natures as extra columns, and the
// statements that complete the item from its own values as taken into the staging columns' types
// (the recomputation's rule: the rates on VL_OPR for CST 01, 02 or 05 without a rate, rounded half
// away from zero; the natures of the situation, else "999"). The item select joins the product as PR.
QString AjustePisCofins(TColunas &doc, TColunas &item, int empresa, const TDadosSped::TPisCofinsSaidas &a)
{
    // The lists are extended in place, so this has to be called before BlocoDocumentos builds the
    // statement from them.
    doc.append({QStringLiteral("FK_EMPRESA"), QString::number(empresa)});
    item.append({QStringLiteral("FK_EMPRESA"), QString::number(empresa)});
    item.append({QStringLiteral("NAT_REC_PIS"), QStringLiteral("PR.NAT_REC_PIS")});
    item.append({QStringLiteral("NAT_REC_COFINS"), QStringLiteral("PR.NAT_REC_COFINS")});
    // Finds the variable name BlocoDocumentos will give a column: V and its position in `item`.
    // The list must not be reordered, nor anything inserted before its end, once these names are
    // taken. A column that is not listed throws and so does not produce a statement with a wrong
    // name.
    auto var = [&item](const char *coluna) {
        for (int i = 0; i < item.size(); ++i)
            if (item[i].first == QLatin1String(coluna))
                return QStringLiteral("V%1").arg(i);
        throw std::logic_error(coluna);
    };
    const QString cst = var("CST_PIS"), cstCofins = var("CST_COFINS"), opr = var("VL_OPR");
    // An item that has a rate of its own is left alone. Otherwise rate, base and value are set for
    // both taxes: with VL_OPR 200.00 and a PIS factor of 0.0165 the value is 3.30. The nature
    // comes from the product, else from the default of the situation, else '999'; for COFINS a
    // missing CST falls back to that of PIS. The colons mark variables inside the subqueries.
    return QStringLiteral("IF (TRIM(%1) IN ('01', '02', '05') AND COALESCE(%2, 0) = 0) THEN BEGIN "
                          "%2 = CAST(%3 AS NUMERIC(18,4)); %4 = %5; %6 = ROUND(%5 * CAST(%7 AS NUMERIC(18,4)), 2); "
                          "%8 = CAST(%9 AS NUMERIC(18,4)); %10 = %5; %11 = ROUND(%5 * CAST(%12 AS NUMERIC(18,4)), 2); END ")
               .arg(cst, var("ALIQ_PIS_PERC"), a.aliqPis, var("VL_BC_PIS"), opr, var("VL_PIS"), a.fatorPis, var("ALIQ_COFINS_PERC"), a.aliqCofins,
                    var("VL_BC_COFINS"), var("VL_COFINS"), a.fatorCofins)
        + QStringLiteral("%1 = COALESCE(%1, (SELECT NP.NAT_REC_PIS FROM SPED_NAT_REC_PADRAO NP WHERE NP.CST = TRIM(:%2)), '999'); "
                         "%3 = COALESCE(%3, (SELECT NC.NAT_REC_COFINS FROM SPED_NAT_REC_PADRAO NC WHERE NC.CST = TRIM(COALESCE(:%4, :%2))), '999'); ")
              .arg(var("NAT_REC_PIS"), cst, var("NAT_REC_COFINS"), cstCofins);
}

} // namespace

// Copies the receipts of situation T and C into C100, and the items of those in T into C170, one
// generated statement per block of up to 500 documents. The unit list is written into the
// statement, so ImportaProduto must have staged its units before.
void TDadosSped::ImportaSaidaNCFe(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    const bool ehSN = EhSimplesNacional();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    const QVariantHash periodo{{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}};
    // Selects the documents for Blocos. The header query in `bloco` repeats these conditions; a
    // difference between the two would make blocks that do not match what is copied.
    const QString deOnde = QStringLiteral("FROM NFCE_MASTER N WHERE N.DATA_EMISSAO BETWEEN :I AND :F AND N.FKEMPRESA = :E AND N.SITUACAO IN ('T', 'C')");
    int c100 = proximo(*tx, QStringLiteral("SPED_C100"));
    int c170 = proximo(*tx, QStringLiteral("SPED_C170"));
    // The item's CST read and trimmed once into CSTT, its code worked out from there.
    const QString cstTexto = QStringLiteral("TRIM(COALESCE(%1, ''))")
                                 .arg(ehSN ? QStringLiteral("COALESCE(NULLIF(TRIM(D.CST), ''), D.CSOSN)") : QStringLiteral("D.CST"));
    // Marked "PSQL " so that it is computed from the variable CSTT after the fetch, not selected
    // by the cursor.
    const QString cst = QStringLiteral("PSQL ") + ExpressaoCstIcmsDoTexto(QStringLiteral("CSTT"), ehSN);
    const QString un = ExpressaoUnidade(*tx, QStringLiteral("D.UNIDADE"), CodSped, Empresa);
    // A SAT coupon keeps its own model; every other receipt is an NFC-e. Only authorised receipts
    // bring their items.
    const TColunas doc{{QStringLiteral("IND_OPER"), QStringLiteral("'1'")},
                       {QStringLiteral("IND_EMIT"), QStringLiteral("'0'")},
                       {QStringLiteral("COD_MOD"), QStringLiteral("IIF(TRIM(N.MODELO) = '59', '59', '65')")},
                       {QStringLiteral("COD_SIT"), QStringLiteral("IIF(N.SITUACAO = 'C', '02', '00')")},
                       {QStringLiteral("SER"), QStringLiteral("LEFT(TRIM(N.SERIE), 3)")},
                       {QStringLiteral("NUM_DOC"), QStringLiteral("N.NUMERO")},
                       {QStringLiteral("CHV_NFE"), QStringLiteral("LEFT(N.CHAVE, 50)")},
                       {QStringLiteral("DT_DOC"), QStringLiteral("N.DATA_EMISSAO")},
                       {QStringLiteral("DT_E_S"), QStringLiteral("N.DATA_EMISSAO")},
                       {QStringLiteral("VL_DOC"), QStringLiteral("COALESCE(N.TOTAL, 0)")},
                       {QStringLiteral("IND_PGTO"), QStringLiteral("'9'")},
                       {QStringLiteral("VL_DESC"), QStringLiteral("COALESCE(N.DESCONTO, 0)")},
                       {QStringLiteral("VL_MERC"), QStringLiteral("COALESCE(N.SUBTOTAL, 0)")},
                       {QStringLiteral("IND_FRT"), QStringLiteral("9")},
                       {QStringLiteral("VL_SEGURO"), QStringLiteral("0")},
                       {QStringLiteral("VL_OUT_DA"), QStringLiteral("0")},
                       {QStringLiteral("VL_FRETE"), QStringLiteral("0")},
                       {QStringLiteral("VL_BC_ICMS"), QStringLiteral("COALESCE(N.BASEICMS, 0)")},
                       {QStringLiteral("VL_ICMS"), QStringLiteral("COALESCE(N.TOTALICMS, 0)")},
                       {QStringLiteral("VL_BC_ICMS_ST"), QStringLiteral("0")},
                       {QStringLiteral("VL_ICMS_ST"), QStringLiteral("0")},
                       {QStringLiteral("VL_IPI"), QStringLiteral("0")},
                       {QStringLiteral("VL_PIS"), QStringLiteral("COALESCE(N.TOTALICMSPIS, 0)")},
                       {QStringLiteral("VL_COFINS"), QStringLiteral("COALESCE(N.TOTALICMSCOFINS, 0)")},
                       {QStringLiteral("FK_PARTICIPANTES"), CodPartSqlDe('2', QStringLiteral("N.ID_CLIENTE"))},
                       {QStringLiteral("FK_SPED"), QString::number(CodSped)},
                       {QStringLiteral("TABELA"), QStringLiteral("'NFCE'")},
                       {QStringLiteral("TABELA_CODIGO"), QStringLiteral("N.CODIGO")}};
    // CSTT comes first and is a work variable, not a column. The COFINS code is taken from
    // D.CST_PIS, as for entries, and VL_OPR is the item's total less its discount, since ST, IPI
    // and freight are 0 on these documents.
    const TColunas item{{QStringLiteral(":CSTT"), cstTexto},
                        {QStringLiteral("FK_PRODUTO"), QStringLiteral("D.ID_PRODUTO")},
                        {QStringLiteral("FK_UNIDADE"), un},
                        {QStringLiteral("DESCRICAO"), QStringLiteral("LEFT(PR.DESCRICAO, 120)")},
                        {QStringLiteral("QTD"), QStringLiteral("COALESCE(D.QTD, 0)")},
                        {QStringLiteral("VL_ITEM"), QStringLiteral("COALESCE(D.TOTAL, 0)")},
                        {QStringLiteral("VL_DESC"), QStringLiteral("COALESCE(D.VDESCONTO, 0)")},
                        {QStringLiteral("IND_MOV"), QStringLiteral("'0'")},
                        {QStringLiteral("CFOP"), QStringLiteral("LEFT(TRIM(D.CFOP), 4)")},
                        {QStringLiteral("CST_ICMS"), cst},
                        {QStringLiteral("VL_BC_ICMS"), QStringLiteral("COALESCE(D.BASE_ICMS, 0)")},
                        {QStringLiteral("ALIQ_ICM"), QStringLiteral("COALESCE(D.ALIQ_ICMS, 0)")},
                        {QStringLiteral("VL_ICMS"), QStringLiteral("COALESCE(D.VALOR_ICMS, 0)")},
                        {QStringLiteral("VL_BC_ICMS_ST"), QStringLiteral("0")},
                        {QStringLiteral("ALIQ_ST"), QStringLiteral("0")},
                        {QStringLiteral("VL_ICMS_ST"), QStringLiteral("0")},
                        {QStringLiteral("CST_IPI"), QStringLiteral("'99'")},
                        {QStringLiteral("VL_BC_IPI"), QStringLiteral("0")},
                        {QStringLiteral("ALIQ_IPI"), QStringLiteral("0")},
                        {QStringLiteral("VL_IPI"), QStringLiteral("0")},
                        {QStringLiteral("CST_PIS"), QStringLiteral("LEFT(TRIM(D.CST_PIS), 3)")},
                        {QStringLiteral("CST_COFINS"), QStringLiteral("LEFT(TRIM(D.CST_PIS), 3)")},
                        {QStringLiteral("VL_BC_PIS"), QStringLiteral("COALESCE(D.BASE_PIS_ICMS, 0)")},
                        {QStringLiteral("ALIQ_PIS_PERC"), QStringLiteral("COALESCE(D.ALIQ_PIS_ICMS, 0)")},
                        {QStringLiteral("VL_PIS"), QStringLiteral("COALESCE(D.VALOR_PIS_ICMS, 0)")},
                        {QStringLiteral("VL_BC_COFINS"), QStringLiteral("COALESCE(D.BASE_COFINS_ICMS, 0)")},
                        {QStringLiteral("ALIQ_COFINS_PERC"), QStringLiteral("COALESCE(D.ALIQ_COFINS_ICMS, 0)")},
                        {QStringLiteral("VL_COFINS"), QStringLiteral("COALESCE(D.VALOR_COFINS_ICMS, 0)")},
                        {QStringLiteral("VL_OPR"), QStringLiteral("COALESCE(D.TOTAL, 0) - COALESCE(D.VDESCONTO, 0)")}};
    // Copies, because AjustePisCofins appends to them; without PisCofinsSaidas they stay equal to
    // the lists above and the adjustment text is empty.
    TColunas docGravado = doc, itemGravado = item;
    const QString ajuste = PisCofinsSaidas ? AjustePisCofins(docGravado, itemGravado, Empresa, *PisCofinsSaidas) : QString();
    // The "+ 0" and "|| ''" turn the columns into expressions that the engine cannot look up
    // through an index, which leaves the code range :A to :Z to drive the search. Dropping them
    // keeps the result but may change how each block is read.
    const QString bloco = BlocoDocumentos(
        QStringLiteral("NFCE_MASTER"), QStringLiteral("FROM NFCE_MASTER N WHERE N.DATA_EMISSAO + 0 BETWEEN :I AND :F "
                       "AND N.FKEMPRESA + 0 = :E AND N.SITUACAO || '' IN ('T', 'C') AND N.CODIGO BETWEEN :A AND :Z"),
        QStringLiteral("N.SITUACAO = 'T'"), docGravado, QStringLiteral("D.FKVENDA"),
        QStringLiteral("FROM NFCE_DETALHE D LEFT JOIN PRODUTO PR ON PR.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA BETWEEN :A AND :Z "
                       "ORDER BY D.FKVENDA, D.ITEM, D.CODIGO"),
        itemGravado, ajuste);
    db::Query q(c, tx.get());
    int documentos = 0;
    for (const auto &[a, z] : Blocos(*tx, deOnde, periodo)) {
        QVariantHash p = periodo;
        p.insert(QStringLiteral("A"), a);
        p.insert(QStringLiteral("Z"), z);
        // K0 and J0 are the first codes this block may use. They have to be passed anew for each
        // block, because the statement keeps nothing between calls.
        p.insert(QStringLiteral("K0"), c100);
        p.insert(QStringLiteral("J0"), c170);
        q.exec(bloco, p);
        // The block returns one row with the numbers of headers and items written; both must be
        // read before the query is closed and run again.
        q.next();
        const int n = int(q.field(0).asInt());
        // The item counter moves on by the items actually written, which the caller could not work
        // out itself.
        c170 += int(q.field(1).asInt());
        q.close();
        c100 += n;
        documentos += n;
        // Rounded down so that progresso sees a multiple of 500: after 1037 documents it gets
        // 1000, and the call after the loop reports the exact count.
        progresso(QStringLiteral("NFC-e"), documentos - documentos % 500);
    }
    tx->commit();
    progresso(QStringLiteral("NFC-e"), documentos, true);
}

// Works like ImportaSaidaNCFe, for NF-e whose CFOP is of type S. Headers of situations 2, 3, 5 and
// 6 are staged, items only for situation 2. Here ST, IPI, freight, insurance and expenses are real
// amounts and enter VL_OPR.
void TDadosSped::ImportaSaidaNFe(const QDate &dtini, const QDate &dtfim, int Empresa)
{
    const bool ehSN = EhSimplesNacional();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    const QVariantHash periodo{{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), Empresa}};
    // Gives Blocos the document codes. It needs the join with CFOP for the type test, but not the
    // one with PESSOA, which only the block statement uses.
    const QString filtro = QStringLiteral("FROM NFE_MASTER N JOIN CFOP F ON F.CODIGO = CAST(N.CFOP AS VARCHAR(4)) WHERE N.DATA_EMISSAO BETWEEN :I AND :F "
                                          "AND N.FKEMPRESA = :E AND N.SITUACAO IN ('2', '3', '5', '6') AND F.TIPO = 'S'");
    int c100 = proximo(*tx, QStringLiteral("SPED_C100"));
    int c170 = proximo(*tx, QStringLiteral("SPED_C170"));
    // The item's CST read and trimmed once into CSTT, its code worked out from there.
    const QString cstTexto = QStringLiteral("TRIM(COALESCE(%1, ''))")
                                 .arg(ehSN ? QStringLiteral("COALESCE(NULLIF(TRIM(D.CST), ''), D.CSOSN)") : QStringLiteral("D.CST"));
    // Computed after the fetch from CSTT, so the long CASE tests a short variable instead of
    // trimming the column at each test.
    const QString cst = QStringLiteral("PSQL ") + ExpressaoCstIcmsDoTexto(QStringLiteral("CSTT"), ehSN);
    const QString un = ExpressaoUnidade(*tx, QStringLiteral("D.UNIDADE"), CodSped, Empresa);
    // The layout's freight codes are those of the NF-e's own mode: 0 to 4 as they are, else 9.
    const QString frete = QStringLiteral("IIF(TRIM(N.TIPO_FRETE) IN ('0', '1', '2', '3', '4'), CAST(TRIM(N.TIPO_FRETE) AS INTEGER), 9)");
    // Code 02 is staged as 01, and the same expression fills CST_PIS and CST_COFINS. The rule
    // applies to NF-e; the NFC-e import stages 02 as it is.
    const QString cstPis = QStringLiteral("IIF(TRIM(D.CST_PIS) = '02', '01', LEFT(TRIM(D.CST_PIS), 3))");
    // Situation 3 becomes 02, 5 becomes 05, 6 becomes 04, and 2 becomes 00. CodPartSql relies on
    // the LEFT JOIN with PESSOA as P that the block's header query contains.
    const TColunas doc{{QStringLiteral("IND_OPER"), QStringLiteral("'1'")},
                       {QStringLiteral("IND_EMIT"), QStringLiteral("'0'")},
                       {QStringLiteral("COD_MOD"), QStringLiteral("'55'")},
                       {QStringLiteral("COD_SIT"), QStringLiteral("DECODE(N.SITUACAO, '3', '02', '5', '05', '6', '04', '00')")},
                       {QStringLiteral("SER"), QStringLiteral("LEFT(TRIM(N.SERIE), 3)")},
                       {QStringLiteral("NUM_DOC"), QStringLiteral("N.NUMERO")},
                       {QStringLiteral("CHV_NFE"), QStringLiteral("LEFT(N.CHAVE, 50)")},
                       {QStringLiteral("DT_DOC"), QStringLiteral("N.DATA_EMISSAO")},
                       {QStringLiteral("DT_E_S"), QStringLiteral("N.DATA_EMISSAO")},
                       {QStringLiteral("VL_DOC"), QStringLiteral("COALESCE(N.TOTAL, 0)")},
                       {QStringLiteral("IND_PGTO"), QStringLiteral("'9'")},
                       {QStringLiteral("VL_DESC"), QStringLiteral("COALESCE(N.DESCONTO, 0)")},
                       {QStringLiteral("VL_MERC"), QStringLiteral("COALESCE(N.SUBTOTAL, 0)")},
                       {QStringLiteral("IND_FRT"), frete},
                       {QStringLiteral("VL_SEGURO"), QStringLiteral("COALESCE(N.SEGURO, 0)")},
                       {QStringLiteral("VL_OUT_DA"), QStringLiteral("COALESCE(N.DESPESAS, 0)")},
                       {QStringLiteral("VL_FRETE"), QStringLiteral("COALESCE(N.FRETE, 0)")},
                       {QStringLiteral("VL_BC_ICMS"), QStringLiteral("COALESCE(N.BASEICMS, 0)")},
                       {QStringLiteral("VL_ICMS"), QStringLiteral("COALESCE(N.TOTALICMS, 0)")},
                       {QStringLiteral("VL_BC_ICMS_ST"), QStringLiteral("COALESCE(N.BASE_ST, 0)")},
                       {QStringLiteral("VL_ICMS_ST"), QStringLiteral("COALESCE(N.TOTAL_ST, 0)")},
                       {QStringLiteral("VL_IPI"), QStringLiteral("COALESCE(N.TOTAL_IPI, 0)")},
                       {QStringLiteral("VL_PIS"), QStringLiteral("COALESCE(N.TOTALICMSPIS, 0)")},
                       {QStringLiteral("VL_COFINS"), QStringLiteral("COALESCE(N.TOTALICMSCOFINS, 0)")},
                       {QStringLiteral("FK_PARTICIPANTES"), CodPartSql('2')},
                       {QStringLiteral("FK_SPED"), QString::number(CodSped)},
                       {QStringLiteral("TABELA"), QStringLiteral("'NFE'")},
                       {QStringLiteral("TABELA_CODIGO"), QStringLiteral("N.CODIGO")}};
    // VL_OPR repeats the sum of ItemNFe in SQL; COALESCE on each term is needed because one NULL
    // would make the whole sum NULL.
    const TColunas item{{QStringLiteral(":CSTT"), cstTexto},
                        {QStringLiteral("FK_PRODUTO"), QStringLiteral("D.ID_PRODUTO")},
                        {QStringLiteral("FK_UNIDADE"), un},
                        {QStringLiteral("DESCRICAO"), QStringLiteral("LEFT(PR.DESCRICAO, 120)")},
                        {QStringLiteral("QTD"), QStringLiteral("COALESCE(D.QTD, 0)")},
                        {QStringLiteral("VL_ITEM"), QStringLiteral("COALESCE(D.TOTAL, 0)")},
                        {QStringLiteral("VL_DESC"), QStringLiteral("COALESCE(D.DESCONTO, 0)")},
                        {QStringLiteral("IND_MOV"), QStringLiteral("'0'")},
                        {QStringLiteral("CFOP"), QStringLiteral("LEFT(TRIM(D.CFOP), 4)")},
                        {QStringLiteral("CST_ICMS"), cst},
                        {QStringLiteral("VL_BC_ICMS"), QStringLiteral("COALESCE(D.BASE_ICMS, 0)")},
                        {QStringLiteral("ALIQ_ICM"), QStringLiteral("COALESCE(D.ALIQ_ICMS, 0)")},
                        {QStringLiteral("VL_ICMS"), QStringLiteral("COALESCE(D.VALOR_ICMS, 0)")},
                        {QStringLiteral("VL_BC_ICMS_ST"), QStringLiteral("COALESCE(D.BASE_ICMS_ST, 0)")},
                        {QStringLiteral("ALIQ_ST"), QStringLiteral("COALESCE(D.ALIQ_ICMS_ST, 0)")},
                        {QStringLiteral("VL_ICMS_ST"), QStringLiteral("COALESCE(D.VALOR_ICMS_ST, 0)")},
                        {QStringLiteral("CST_IPI"), QStringLiteral("LEFT(TRIM(D.CST_IPI), 3)")},
                        {QStringLiteral("VL_BC_IPI"), QStringLiteral("COALESCE(D.BASE_IPI, 0)")},
                        {QStringLiteral("ALIQ_IPI"), QStringLiteral("COALESCE(D.ALIQ_IPI, 0)")},
                        {QStringLiteral("VL_IPI"), QStringLiteral("COALESCE(D.VALOR_IPI, 0)")},
                        {QStringLiteral("CST_PIS"), cstPis},
                        {QStringLiteral("CST_COFINS"), cstPis},
                        {QStringLiteral("VL_BC_PIS"), QStringLiteral("COALESCE(D.BASE_PIS_ICMS, 0)")},
                        {QStringLiteral("ALIQ_PIS_PERC"), QStringLiteral("COALESCE(D.ALIQ_PIS_ICMS, 0)")},
                        {QStringLiteral("VL_PIS"), QStringLiteral("COALESCE(D.VALOR_PIS_ICMS, 0)")},
                        {QStringLiteral("VL_BC_COFINS"), QStringLiteral("COALESCE(D.BASE_COFINS_ICMS, 0)")},
                        {QStringLiteral("ALIQ_COFINS_PERC"), QStringLiteral("COALESCE(D.ALIQ_COFINS_ICMS, 0)")},
                        {QStringLiteral("VL_COFINS"), QStringLiteral("COALESCE(D.VALOR_COFINS_ICMS, 0)")},
                        {QStringLiteral("VL_OPR"), QStringLiteral("COALESCE(D.TOTAL, 0) + COALESCE(D.VALOR_IPI, 0) + COALESCE(D.SEGURO, 0) "
                                                                  "+ COALESCE(D.DESPESAS, 0) + COALESCE(D.FRETE, 0) + COALESCE(D.VALOR_ICMS_ST, 0) "
                                                                  "- COALESCE(D.DESCONTO, 0)")}};
    TColunas docGravado = doc, itemGravado = item;
    // Called before the statement is put together, since it may add columns to both lists and
    // refers to items by position.
    const QString ajuste = PisCofinsSaidas ? AjustePisCofins(docGravado, itemGravado, Empresa, *PisCofinsSaidas) : QString();
    // Only authorised NF-e bring their items.
    const QString bloco = BlocoDocumentos(
        QStringLiteral("NFE_MASTER"),
        QStringLiteral("FROM NFE_MASTER N JOIN CFOP F ON F.CODIGO = CAST(N.CFOP AS VARCHAR(4)) LEFT JOIN PESSOA P ON P.CODIGO = N.ID_CLIENTE "
                       "WHERE N.DATA_EMISSAO + 0 BETWEEN :I AND :F AND N.FKEMPRESA + 0 = :E AND N.SITUACAO || '' IN ('2', '3', '5', '6') "
                       "AND F.TIPO = 'S' AND N.CODIGO BETWEEN :A AND :Z"),
        QStringLiteral("N.SITUACAO = '2'"), docGravado, QStringLiteral("D.FKNFE"),
        QStringLiteral("FROM NFE_DETALHE D LEFT JOIN PRODUTO PR ON PR.CODIGO = D.ID_PRODUTO WHERE D.FKNFE BETWEEN :A AND :Z "
                       "ORDER BY D.FKNFE, D.ITEM, D.CODIGO"),
        itemGravado, ajuste);
    db::Query q(c, tx.get());
    int documentos = 0;
    // Each block continues the codes where the last one stopped; all blocks share the transaction,
    // so either the whole period is staged or nothing of it.
    for (const auto &[a, z] : Blocos(*tx, filtro, periodo)) {
        QVariantHash p = periodo;
        p.insert(QStringLiteral("A"), a);
        p.insert(QStringLiteral("Z"), z);
        p.insert(QStringLiteral("K0"), c100);
        p.insert(QStringLiteral("J0"), c170);
        q.exec(bloco, p);
        q.next();
        const int n = int(q.field(0).asInt());
        c170 += int(q.field(1).asInt());
        q.close();
        c100 += n;
        documentos += n;
        progresso(QStringLiteral("NF-e de saída"), documentos - documentos % 500);
    }
    tx->commit();
    progresso(QStringLiteral("NF-e de saída"), documentos, true);
}

// ---- C190 ----

void TDadosSped::GravarDiagnostico(const QString &texto)
{
    // Without a path in ArquivoDiagnostico the file goes to Sped/sped_diag.log under the program's
    // folder; missing folders are created.
    const QString arquivo =
        ArquivoDiagnostico.isEmpty() ? QDir(d_.PastaPrograma()).filePath(QStringLiteral("Sped/sped_diag.log")) : ArquivoDiagnostico;
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QFile f(arquivo);
    // A log that cannot be opened is passed over in silence: the staged data is already committed
    // by then and does not depend on it.
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    f.write((QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  [REGC190] ") + texto + QLatin1Char('\n')).toUtf8());
}

// The dates and the company are ignored; the run is identified by CodSped. It works from what is
// staged, so it has to come after the document imports, and a second call would add the same
// groups again.
void TDadosSped::REGC190(const QDate &, const QDate &, int)
{
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    const int base = proximo(*tx, QStringLiteral("SPED_C190"));
    // One pass over the staged items grouped by document, CST_ICMS, CFOP and rate in that order,
    // merged with the run's regular documents of models 55 and 65 (an empty situation counts as
    // none) read in code order beside it: the groups of those documents written with the next
    // code and their negative sums as 0, the items with a negative VL_OPR counted with their
    // documents on the way. The documents are met by walking both orders together, not joined
    // item by item.
    db::Query q(c, tx.get());
    // SPED_C170 is not filtered by run; items whose document is not in NOTAS_RUN are passed over
    // by the merge, which needs both sides in document order. Two items of 100 and -20 in one
    // group give 80 and count as one negative item; a group of -20 alone is written as 0. ULT
    // remembers the last document counted, so a note with negative items in several groups counts
    // once in NOTAS.
    q.exec(QStringLiteral(
               "EXECUTE BLOCK (S INTEGER = :S) RETURNS (ITENS INTEGER, NOTAS INTEGER) AS "
               "DECLARE K INTEGER; DECLARE ULT INTEGER; DECLARE NEG INTEGER; DECLARE DOC TYPE OF COLUMN SPED_C190.FK_C100; "
               "DECLARE NOTA TYPE OF COLUMN SPED_C100.CODIGO; "
               "DECLARE CST TYPE OF COLUMN SPED_C190.CST_ICMS; DECLARE CFOP TYPE OF COLUMN SPED_C190.CFOP; "
               "DECLARE ALIQ TYPE OF COLUMN SPED_C190.ALIQ_ICMS; DECLARE OPR TYPE OF COLUMN SPED_C190.VL_OPR; "
               "DECLARE BC TYPE OF COLUMN SPED_C190.VL_BC_ICMS; DECLARE ICMS TYPE OF COLUMN SPED_C190.VL_ICMS; "
               "DECLARE BCST TYPE OF COLUMN SPED_C190.VL_BC_ICMS_ST; DECLARE ST TYPE OF COLUMN SPED_C190.VL_ICMS_ST; "
               "DECLARE IPI TYPE OF COLUMN SPED_C190.VL_IPI; "
               "DECLARE NOTAS_RUN CURSOR FOR (SELECT C.CODIGO FROM SPED_C100 C WHERE C.FK_SPED = :S AND TRIM(C.COD_SIT) <> '' "
               "AND C.COD_SIT NOT IN ('02', '03', '04', '05') AND C.COD_MOD IN ('55', '65') ORDER BY C.CODIGO); "
               "BEGIN K = %1; ITENS = 0; NOTAS = 0; ULT = NULL; "
               "OPEN NOTAS_RUN; FETCH NOTAS_RUN INTO :NOTA; IF (ROW_COUNT = 0) THEN NOTA = NULL; "
               "FOR SELECT I.FK_C100, I.CST_ICMS, I.CFOP, I.ALIQ_ICM, COALESCE(SUM(I.VL_OPR), 0), COALESCE(SUM(I.VL_BC_ICMS), 0), "
               "COALESCE(SUM(I.VL_ICMS), 0), COALESCE(SUM(I.VL_BC_ICMS_ST), 0), COALESCE(SUM(I.VL_ICMS_ST), 0), COALESCE(SUM(I.VL_IPI), 0), "
               "SUM(IIF(I.VL_OPR < 0, 1, 0)) FROM SPED_C170 I "
               "GROUP BY I.FK_C100, I.CST_ICMS, I.CFOP, I.ALIQ_ICM ORDER BY I.FK_C100, I.CST_ICMS, I.CFOP, I.ALIQ_ICM "
               "INTO :DOC, :CST, :CFOP, :ALIQ, :OPR, :BC, :ICMS, :BCST, :ST, :IPI, :NEG DO BEGIN "
               "IF (DOC IS NOT NULL) THEN BEGIN "
               "WHILE (NOTA IS NOT NULL AND NOTA < DOC) DO BEGIN FETCH NOTAS_RUN INTO :NOTA; IF (ROW_COUNT = 0) THEN NOTA = NULL; END "
               "IF (NOTA = DOC) THEN BEGIN "
               "INSERT INTO SPED_C190 (CODIGO, FK_C100, CST_ICMS, CFOP, ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_IPI) "
               "VALUES (:K, :DOC, :CST, :CFOP, :ALIQ, IIF(:OPR > 0, :OPR, 0), IIF(:BC > 0, :BC, 0), IIF(:ICMS > 0, :ICMS, 0), "
               "IIF(:BCST > 0, :BCST, 0), IIF(:ST > 0, :ST, 0), IIF(:IPI > 0, :IPI, 0)); "
               "K = K + 1; "
               "IF (NEG > 0) THEN BEGIN ITENS = ITENS + NEG; IF (ULT IS DISTINCT FROM DOC) THEN NOTAS = NOTAS + 1; ULT = DOC; END "
               "END END END CLOSE NOTAS_RUN; SUSPEND; END")
               .arg(base),
           {{QStringLiteral("S"), CodSped}});
    q.next();
    const qint64 itens = q.field(0).asInt(), notas = q.field(1).asInt();
    q.close();
    tx->commit();
    // The rows are written in any case; the log only tells that negative values were met and gives
    // the SQL to find the notes.
    if (itens > 0)
        GravarDiagnostico(QStringLiteral("AVISO: %1 itens com VL_OPR negativo em %2 notas. C190 zera estes valores no agregado para passar no PVA. "
                                         "Investigue notas via SQL: SELECT * FROM SPED_C170 WHERE FK_C100 IN (SELECT codigo FROM SPED_C100 "
                                         "WHERE fk_sped=%3) AND vl_opr < 0")
                              .arg(itens)
                              .arg(notas)
                              .arg(CodSped));
}

// ---- register 1601 ----

void TDadosSped::Importa1601(const QDate &dtini, const QDate &dtfim, const QString &Tipo)
{
    // Three modes: M gives the run's code to the rows already there, A totals card payments by the
    // network's CNPJ, and C totals by payment type with the participants set in the configuration.
    // Other values change nothing.
    const QString tipo = Tipo.trimmed().toUpper();
    // Needs the company set by DefinirEmpresa or an earlier configRow; otherwise it is 0 and no
    // rows match.
    const int empresa = EmpresaDaConfig();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    const QVariantHash p{{QStringLiteral("I"), dtini}, {QStringLiteral("F"), dtfim}, {QStringLiteral("E"), empresa}};
    if (tipo == QLatin1String("M")) {
        // The counterpart of Apaga1601, which keeps these rows when the staging is cleared. They
        // still carry an earlier run's code, so without this they would not belong to the current
        // one.
        q.exec(QStringLiteral("UPDATE SPED_1601 SET FK_SPED = :S WHERE FK_EMPRESA = :E"), {{QStringLiteral("S"), CodSped}, {QStringLiteral("E"), empresa}});
        tx->commit();
        return;
    }
    if (tipo != QLatin1String("A") && tipo != QLatin1String("C")) {
        tx->rollback();
        return;
    }
    // Participant code (3 + the administrator) -> total, in the order first met.
    QVector<QPair<qint64, db::Decimal>> totais;
    // Adds a payment sum to its participant. Administrator 0, meaning unknown or not configured,
    // is dropped. Sources that lead to the same person are merged: debit and credit both set to
    // person 7 give a single row for 37.
    auto somar = [&](qint64 adm, const db::Decimal &v) {
        if (adm <= 0)
            return;
        const qint64 cod = (QStringLiteral("3") + QString::number(adm)).toLongLong();
        for (auto &t : totais)
            if (t.first == cod) {
                t.second += v;
                return;
            }
        totais.append({cod, v});
    };
    // Shared by both modes, which append their own conditions and grouping; it limits the payments
    // to sales in situation F of the company and period.
    const QString vendas = QStringLiteral("FROM VENDAS_FPG F JOIN VENDAS_MASTER V ON V.CODIGO = F.VENDAS_MASTER WHERE V.SITUACAO = 'F' "
                                          "AND V.DATA_EMISSAO BETWEEN :I AND :F AND V.FKEMPRESA = :E");
    if (tipo == QLatin1String("A")) {
        // The card networks' administrators: persons with ADM 'S' by their cleaned CNPJ, the
        // lowest code when a network is registered twice.
        QHash<QString, qint64> adms;
        q.exec(QStringLiteral("SELECT CODIGO, CNPJ FROM PESSOA WHERE ADM = 'S' ORDER BY CODIGO"));
        while (q.next()) {
            const QString cnpj = SemPontuacao(q.field(1).asString());
            // The rows come in code order, so the first entry of a CNPJ has the lowest code and
            // later ones must not replace it. Empty CNPJs are left out, or they would all share
            // one key.
            if (!cnpj.isEmpty() && !adms.contains(cnpj))
                adms.insert(cnpj, q.field(0).asInt());
        }
        // Grouped by the CNPJ as typed, so one network written with and without punctuation makes
        // two rows here; they meet again in somar, after SemPontuacao.
        q.exec(QStringLiteral("SELECT F.REDECNPJ, SUM(F.VALOR) %1 AND F.FEZ_TEF = 'S' AND TRIM(COALESCE(F.REDECNPJ, '')) <> '' "
                              "GROUP BY F.REDECNPJ ORDER BY F.REDECNPJ")
                   .arg(vendas),
               p);
        // For a network that is not registered value() gives 0, and somar drops the amount.
        while (q.next())
            somar(adms.value(SemPontuacao(q.field(0).asString())), q.field(1).isNull() ? Zero() : q.field(1).asDecimal());
    } else {
        const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, empresa, tx.get());
        // Payment type to the default administrator: E debit card, C credit card, I Pix, R food
        // voucher. An empty setting converts to 0, and payments of that type are left out.
        const QHash<QString, qint64> padrao{{QStringLiteral("E"), cfg.Texto(QStringLiteral("ADM_PADRAO_CARTAO_DEB")).toLongLong()},
                                            {QStringLiteral("C"), cfg.Texto(QStringLiteral("ADM_PADRAO_CARTAO_CRE")).toLongLong()},
                                            {QStringLiteral("I"), cfg.Texto(QStringLiteral("ADM_PADRAO_PIX")).toLongLong()},
                                            {QStringLiteral("R"), cfg.Texto(QStringLiteral("ADM_PADRAO_VALE_ALI")).toLongLong()}};
        q.exec(QStringLiteral("SELECT F.TIPO, SUM(F.VALOR) %1 AND F.TIPO IN ('E', 'C', 'I', 'R') GROUP BY F.TIPO ORDER BY F.TIPO").arg(vendas), p);
        while (q.next())
            somar(padrao.value(q.field(0).asString().trimmed()), q.field(1).isNull() ? Zero() : q.field(1).asDecimal());
    }
    int codigo = proximo(*tx, QStringLiteral("SPED_1601"));
    q.prepare(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_SPED, FK_EMPRESA) "
                             "VALUES (:C, :P, :V, 0, 0, :S, :E)"));
    // The totals are rounded to two decimals only here, after all the parts have been added.
    for (const auto &[cod, v] : totais) {
        q.bind(QStringLiteral("C"), codigo++)
            .bind(QStringLiteral("P"), QString::number(cod))
            .bind(QStringLiteral("V"), A2(v))
            .bind(QStringLiteral("S"), CodSped)
            .bind(QStringLiteral("E"), empresa);
        q.exec();
    }
    tx->commit();
}

// ---- inventory (block H) ----

void TDadosSped::ImportaInventario(const QDate &dtInventario, int Empresa)
{
    // Stages the stock as H005 (one header) and H010 (one row per product), at cost. Runs on top
    // of the product and unit lists of the run and extends both, so products in stock that had no
    // movement in the period are named as well.
    const bool ehSN = EhSimplesNacional();
    db::Connection &c = d_.Conexao;
    auto tx = c.newTransaction();
    tx->start();
    db::Query src(c, tx.get());
    // The fiscal stock of the company's movements before the date (the date itself excluded).
    src.exec(QStringLiteral(
                 "SELECT P.CODIGO, P.DESCRICAO, P.PR_CUSTO, P.UNIDADE, P.CODBARRA, P.TIPO, P.NCM, P.CSTICMS, P.CSOSN, P.ALIQ_ICM, M.SALDO "
                 "FROM (SELECT X.PROD, SUM(X.QE) - SUM(X.QS) SALDO FROM ("
                 "SELECT I.FK_PRODUTO PROD, I.QTD QE, 0 QS FROM COMPRA C JOIN COMPRA_ITENS I ON I.FK_COMPRA = C.ID "
                 "WHERE C.DTENTRADA < :D AND C.STATUS = 'F' AND C.EHFISCAL = 'S' AND C.EMPRESA = :E "
                 "UNION ALL SELECT D.ID_PRODUTO, 0, D.QTD FROM NFCE_MASTER N JOIN NFCE_DETALHE D ON D.FKVENDA = N.CODIGO "
                 "WHERE N.DATA_EMISSAO < :D AND N.SITUACAO = 'T' AND N.FKEMPRESA = :E "
                 "UNION ALL SELECT D.ID_PRODUTO, 0, D.QTD FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO "
                 "WHERE N.DATA_EMISSAO < :D AND N.SITUACAO = '2' AND N.MOVIMENTO = 'S' AND N.FKEMPRESA = :E "
                 "UNION ALL SELECT D.ID_PRODUTO, D.QTD, 0 FROM NFE_MASTER N JOIN NFE_DETALHE D ON D.FKNFE = N.CODIGO "
                 "WHERE N.DATA_EMISSAO < :D AND N.SITUACAO = '2' AND N.MOVIMENTO = 'E' AND N.FKEMPRESA = :E) X "
                 "GROUP BY X.PROD) M JOIN PRODUTO P ON P.CODIGO = M.PROD WHERE M.SALDO > 0 ORDER BY P.DESCRICAO, P.CODIGO"),
             {{QStringLiteral("D"), dtInventario}, {QStringLiteral("E"), Empresa}});
    // No product with a positive balance: the transaction is rolled back and no empty H005 header
    // remains.
    if (!src.next()) {
        tx->rollback();
        return;
    }
    const int h005 = proximo(*tx, QStringLiteral("SPED_H005"));
    db::Query q(c, tx.get());
    // The header goes in first with a value of 0, because the H010 rows refer to its code; the
    // real total is known only after the loop.
    q.exec(QStringLiteral("INSERT INTO SPED_H005 (CODIGO, DT_INVE, VL_INV, FK_SPED, FK_EMPRESA, FK_USUARIO) VALUES (:C, :D, 0, :S, :E, :U)"),
           {{QStringLiteral("C"), h005}, {QStringLiteral("D"), dtInventario}, {QStringLiteral("S"), CodSped}, {QStringLiteral("E"), Empresa},
            {QStringLiteral("U"), d_.idUsuario}});
    // Products already staged by ImportaProduto, so that none is inserted twice.
    QSet<qint64> noRun;
    q.exec(QStringLiteral("SELECT FK_PRODUTO FROM SPED_PRODUTOS WHERE FK_SPED = :S"), {{QStringLiteral("S"), CodSped}});
    while (q.next())
        noRun.insert(q.field(0).asInt());
    TListaUnidades unidades;
    unidades.ler(*tx, CodSped, Empresa);
    QHash<QString, QString> descricaoUnidade;
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM UNIDADE"));
    while (q.next())
        descricaoUnidade.insert(q.field(0).asString().trimmed().toUpper(), q.field(1).asString().trimmed());
    db::Query insProd(c, tx.get());
    insProd.prepare(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, ALIQ_ICMS, FK_UNIDADE, "
                                   "FK_SPED, FK_EMPRESA, FK_USUARIO) VALUES (:C, :P, :D, :B, :T, :N, :A, :UN, :S, :E, :U)"));
    db::Query insUn(c, tx.get());
    insUn.prepare(kInsUnidade);
    db::Query insH(c, tx.get());
    insH.prepare(QStringLiteral("INSERT INTO SPED_H010 (CODIGO, FK_H005, FK_PRODUTO, FK_UNIDADE, QTD, VL_UNIT, VL_ITEM, IND_PROP, COD_CTA, CST_ICMS, "
                                "BC_ICMS, VL_ICMS, FK_EMPRESA, FK_USUARIO) VALUES (:C, :H, :P, :UN, :Q, :VU, :VI, '0', '1', :CST, :BC, :VICMS, :E, :U)"));
    int codProd = proximo(*tx, QStringLiteral("SPED_PRODUTOS"));
    int codUn = proximo(*tx, QStringLiteral("SPED_UNIDADE"));
    int codH = proximo(*tx, QStringLiteral("SPED_H010"));
    db::Decimal total = Zero();
    // A do-while, because the test for an empty result has already moved the cursor to the first
    // row; a plain while would skip that product.
    do {
        const qint64 produto = src.field(0).asInt();
        const QString un = src.field(3).asString().trimmed().toUpper().left(3);
        // A unit the run does not list yet joins it, so that 0190 names what H010 uses.
        if (!un.isEmpty() && !unidades.porCodigo.contains(un)) {
            InserirUnidade(insUn, codUn, un, descricaoUnidade.value(un), CodSped, Empresa, d_.idUsuario);
            unidades.porCodigo.insert(un, codUn);
            if (!unidades.primeira)
                unidades.primeira = codUn;
            ++codUn;
        }
        // An empty rate counts as 0, and so leads to an ICMS value of 0 below.
        const db::Decimal aliq = src.field(9).isNull() ? Zero() : src.field(9).asDecimal().rescaled(2);
        // Only a product new to the run gets a SPED_PRODUTOS row; its H010 row is written either
        // way.
        if (!noRun.contains(produto)) {
            noRun.insert(produto);
            const QVariant fkUn = unidades.achar(un);
            insProd.bind(QStringLiteral("C"), codProd++)
                .bind(QStringLiteral("P"), produto)
                .bind(QStringLiteral("D"), src.field(1).asString().left(120))
                .bind(QStringLiteral("B"), src.field(4).asString().left(20))
                .bind(QStringLiteral("T"), src.field(5).asString().left(2))
                .bind(QStringLiteral("N"), src.field(6).asString().left(10))
                .bind(QStringLiteral("A"), A2(aliq))
                .bind(QStringLiteral("UN"), fkUn.isNull() ? QVariant(0) : fkUn)
                .bind(QStringLiteral("S"), CodSped)
                .bind(QStringLiteral("E"), Empresa)
                .bind(QStringLiteral("U"), d_.idUsuario);
            insProd.exec();
        }
        // Quantity and cost are rounded before they are multiplied, so the line can be recomputed
        // from what is written: 3.5000 x 12.34 = 43.19.
        const db::Decimal saldo = src.field(10).asDecimal().rescaled(4);
        const db::Decimal custo = src.field(2).isNull() ? Zero() : src.field(2).asDecimal().rescaled(2);
        const db::Decimal item = (saldo * custo).rescaled(2);
        // H020: the tax of the unit cost at the product's rate.
        const db::Decimal icms = (custo * aliq).divided(db::Decimal(100, 0), 2);
        // The regime decides which of the product's two codes counts: CSOSN under Simples
        // Nacional, CSTICMS otherwise.
        const QString cst = ehSN ? NormalizarCstIcms(src.field(8).asString(), true) : NormalizarCstIcms(src.field(7).asString(), false);
        // FK_UNIDADE receives the unit's short text here, while SPED_PRODUTOS receives the code of
        // the staged unit. BC_ICMS and VL_ICMS refer to one unit of the product, not to the whole
        // balance.
        insH.bind(QStringLiteral("C"), codH++)
            .bind(QStringLiteral("H"), h005)
            .bind(QStringLiteral("P"), produto)
            .bind(QStringLiteral("UN"), un)
            .bind(QStringLiteral("Q"), A4(saldo))
            .bind(QStringLiteral("VU"), A2(custo))
            .bind(QStringLiteral("VI"), A2(item))
            .bind(QStringLiteral("CST"), cst.left(3))
            .bind(QStringLiteral("BC"), A2(custo))
            .bind(QStringLiteral("VICMS"), A2(icms))
            .bind(QStringLiteral("E"), Empresa)
            .bind(QStringLiteral("U"), d_.idUsuario);
        insH.exec();
        // Sums the rounded line values, so VL_INV equals the sum of the H010 rows to the cent.
        total += item;
    } while (src.next());
    q.exec(QStringLiteral("UPDATE SPED_H005 SET VL_INV = :V WHERE CODIGO = :C"), {{QStringLiteral("V"), A2(total)}, {QStringLiteral("C"), h005}});
    tx->commit();
}

// The order is needed: participants, units and products come before the documents, which refer to
// them, and the unit lists are read at the start of each document import. Each step commits by
// itself, so a failure leaves the earlier steps in the staging. Passo is called without a test and
// must hold a function. Clearing, C190, 1601 and the inventory are separate calls.
void TDadosSped::ImportaMovimento(const QDate &dtini, const QDate &dtfim, int Empresa, const QString &Tela,
                                  const std::function<void(const QString &)> &Passo)
{
    Passo(QStringLiteral("Importando participantes..."));
    ImportaParticipante(dtini, dtfim, Empresa);
    Passo(QStringLiteral("Importando unidades..."));
    ImportaUNidade(dtini, dtfim, Empresa);
    Passo(QStringLiteral("Importando produtos..."));
    ImportaProduto(dtini, dtfim, Empresa, Tela);
    Passo(QStringLiteral("Importando notas de entrada (compras)..."));
    ImportaEntradaCompra(dtini, dtfim, Empresa);
    Passo(QStringLiteral("Importando notas de entrada (NFe)..."));
    ImportaEntradaNFe(dtini, dtfim, Empresa);
    Passo(QStringLiteral("Importando notas de saída (NFCe)..."));
    ImportaSaidaNCFe(dtini, dtfim, Empresa);
    Passo(QStringLiteral("Importando notas de saída (NFe)..."));
    ImportaSaidaNFe(dtini, dtfim, Empresa);
}

} // namespace sped

