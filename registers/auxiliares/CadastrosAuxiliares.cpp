/*
 * Lists and saves salespeople, card machines and delivery people, deletes salespeople, and lists
 * and generates restaurant tables. The list functions get their condition and order from filtro(),
 * read every row into a vector, then close the query and commit. Saving checks the name first,
 * trims and cuts the texts, and gives a new row its code at the moment of the insert. Salespeople
 * and delivery people are written in the connection's shared transaction, with a rollback before
 * the error goes on; machines and generated tables use a transaction of their own. Salespeople are
 * bound to the company in d.idEmpresa.
 */
#include "registers/auxiliares/CadastrosAuxiliares.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

using db::Decimal;

namespace cadastros {

namespace {

// The statement's WHERE / ORDER BY of a list: code equal to the typed number, or name LIKE.
struct Filtro {
    // `where` comes without the WHERE keyword and is empty when nothing is searched, so callers
    // add the keyword themselves; `ordem` is a column with its direction, without ORDER BY.
    QString where, ordem;
    QVariantHash params;
};

// With colunaNome "NOME", the text "ana" gives NOME LIKE "ana%", or "%ana%" when PorParte is set.
// Only the typed text is a bound parameter: both column names go into the SQL as they are, so they
// must come from fixed names in the code, never from input.
Filtro filtro(const TBusca &b, const QString &colunaNome, const QString &colunaOrdem = QString())
{
    Filtro f;
    const QString texto = b.Texto.trimmed();
    if (!texto.isEmpty()) {
        if (b.PorCodigo) {
            // Text that is not a number becomes -1 here, so the search looks for code -1 instead
            // of dropping the filter and listing everything.
            f.where = QStringLiteral("CODIGO = :BUSCA");
            f.params.insert(QStringLiteral("BUSCA"), CodigoDaBusca(texto));
        } else if (!colunaNome.isEmpty()) {
            f.where = colunaNome + QStringLiteral(" LIKE :BUSCA");
            f.params.insert(QStringLiteral("BUSCA"), (b.PorParte ? QStringLiteral("%") : QString()) + texto + QStringLiteral("%"));
        }
    }
    // An explicit order column wins; without one the list is sorted by the column being searched.
    // A caller that passes an empty colunaNome must give colunaOrdem, or a search by name would
    // leave the order without a column.
    const QString coluna = !colunaOrdem.isEmpty() ? colunaOrdem : b.PorCodigo ? QStringLiteral("CODIGO") : colunaNome;
    f.ordem = coluna + (b.Decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return f;
}

// Joins two conditions, either of which may be empty. No parentheses are added, so a condition
// containing OR must bring its own.
QString e(const QString &where, const QString &mais)
{
    if (where.isEmpty())
        return mais;
    return mais.isEmpty() ? where : where + QStringLiteral(" AND ") + mais;
}

// The company's own setting for name searches: "S", in either case and with blanks around it,
// searches inside the name; another value, or an empty one, searches from its beginning.
bool pesquisaPorParte(TDados &d)
{
    return d.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d.idEmpresa}})
               .toString()
               .trimmed()
               .toUpper()
        == u"S";
}

} // namespace

// " 15 " gives 15; "abc", "-3", an empty text and a number too large for qint64 all give -1.
qint64 CodigoDaBusca(const QString &texto)
{
    bool ok = false;
    const qint64 n = texto.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// ---- Salespeople ---------------------------------------------------------------------------------

QVector<TVendedor> ListarVendedores(TDados &d, const TBusca &b)
{
    // PorParte is used as the caller set it, whereas the lists of machines and delivery people
    // replace it with the company's setting. The company condition is always present, so `where`
    // needs no keyword test here.
    Filtro f = filtro(b, QStringLiteral("NOME"));
    f.params.insert(QStringLiteral("EMPRESA"), d.idEmpresa);
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME, ATIVO, CMA, CMP, EMPRESA FROM VENDEDORES WHERE %1 ORDER BY %2")
               .arg(e(QStringLiteral("EMPRESA = :EMPRESA"), f.where), f.ordem),
           f.params);
    QVector<TVendedor> r;
    // Fields are read by position, so the SELECT's columns, these indexes and the member order of
    // TVendedor must change together. An ATIVO other than "N", blank included, counts as active.
    while (q.next())
        r.push_back({q.field(0).asInt(), q.field(1).asString(), q.field(2).asString().trimmed() != u"N", q.field(3).asDecimal(),
                     q.field(4).asDecimal(), q.field(5).asInt()});
    // The query is closed before the commit that ends the read. That commit acts on the
    // connection's shared transaction, so a caller should have no unfinished work pending there.
    q.close();
    d.Conexao.commit();
    return r;
}

TVendedor NovoVendedor(TDados &d)
{
    TVendedor v;
    // A code to show in the form; when the new record is saved, GravarVendedor replaces it with
    // the one the insert really got.
    v.Codigo = d.Numerador(QStringLiteral("VENDEDORES"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
    v.Empresa = d.idEmpresa;
    return v;
}

// Returns false only when the name is missing, after warning the user. Database errors are rolled
// back and thrown on to the caller, which has to show them.
bool GravarVendedor(TDados &d, TVendedor &v, bool novo)
{
    if (v.Nome.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o Nome!"));
        return false;
    }
    // Shared by the insert and the update. The company is the current one, not v.Empresa, and the
    // name keeps its case, unlike those of machines and delivery people.
    const QVariantHash p = {{QStringLiteral("NOME"), v.Nome.trimmed().left(40)},
                            {QStringLiteral("ATIVO"), v.Ativo ? QStringLiteral("S") : QStringLiteral("N")},
                            {QStringLiteral("CMA"), QVariant::fromValue(v.CMA)},
                            {QStringLiteral("CMP"), QVariant::fromValue(v.CMP)},
                            {QStringLiteral("EMPRESA"), d.idEmpresa}};
    try {
        if (novo) {
            // Codes over every company; another terminal's code taken first gives the next one.
            v.Codigo = d.InserirComProximoCodigo(QStringLiteral("VENDEDORES"), nullptr, [&](int codigo) {
                // Copied on each call, because the insert may be tried again with another code.
                QVariantHash q = p;
                q.insert(QStringLiteral("CODIGO"), codigo);
                d.Conexao.execute(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, CMA, CMP, EMPRESA) "
                                                 "VALUES (:CODIGO, :NOME, :ATIVO, :CMA, :CMP, :EMPRESA)"),
                                  q);
            });
        } else {
            QVariantHash q = p;
            q.insert(QStringLiteral("CODIGO"), v.Codigo);
            // The company stands in the WHERE and not in the SET, so a salesperson cannot be
            // changed from, or moved to, another company. No row updated means the code does not
            // exist in this one; the throw then goes through the rollback below.
            if (d.Conexao.execute(QStringLiteral("UPDATE VENDEDORES SET NOME = :NOME, ATIVO = :ATIVO, CMA = :CMA, CMP = :CMP "
                                                 "WHERE CODIGO = :CODIGO AND EMPRESA = :EMPRESA"),
                                  q)
                == 0)
                throw std::runtime_error("O vendedor não é desta empresa.");
        }
        v.Empresa = d.idEmpresa;
        d.Conexao.commit();
    } catch (...) {
        d.Conexao.rollback();
        throw;
    }
    return true;
}

// Unlike GravarVendedor, it shows its errors itself. The caller gets false alike for a refused
// confirmation, a refused authorisation and a failed delete, and need not tell the user again.
bool ExcluirVendedor(TDados &d, qint64 codigo)
{
    if (!TDialogo::Confirmar(QStringLiteral("Excluir registro"), QStringLiteral("Esta exclusão não tem volta."), {}, QString(),
                             QStringLiteral("Excluir"), QStringLiteral("Cancelar"), true))
        return false;
    // Asked only after the confirmation, so a supervisor is not called for a deletion the user
    // then gives up.
    if (!d.eSupervisor && !TAutorizacaoSupervisor::Autorizar(QStringLiteral("Excluir um cadastro de vendedor.")))
        return false;
    try {
        const int n = d.Conexao.execute(QStringLiteral("DELETE FROM VENDEDORES WHERE CODIGO = :C AND EMPRESA = :E"),
                                        {{QStringLiteral("C"), codigo}, {QStringLiteral("E"), d.idEmpresa}});
        d.Conexao.commit();
        // Thrown inside the try so that it reaches the user through the same dialog as a database
        // error. Nothing was deleted in this case, so the commit above changed nothing.
        if (n == 0)
            throw std::runtime_error("o vendedor não é desta empresa");
        TLog::Info(QStringLiteral("Vendedores"), QStringLiteral("excluido"), QString::number(codigo));
        return true;
    } catch (const std::exception &ex) {
        d.Conexao.rollback();
        // A db::Error brings its own message(), which is preferred; other exceptions are read from
        // what() as UTF-8.
        const auto *erro = dynamic_cast<const db::Error *>(&ex);
        TDialogo::Erro(QStringLiteral("Erro"), QStringLiteral("Não foi possível excluir o vendedor!\n")
                                                   + (erro ? erro->message() : QString::fromUtf8(ex.what())));
        return false;
    }
}

// ---- Restaurant tables -------------------------------------------------------------------------------

QVector<TMesa> ListarMesas(TDados &d, const TBusca &b)
{
    TBusca busca = b;
    if (!b.PorCodigo)
        busca.Texto.clear();   // the name column searches nothing
    // No name column is given, so only a code can filter; CODIGO is passed as the order column to
    // keep `ordem` complete.
    const Filtro f = filtro(busca, QString(), QStringLiteral("CODIGO"));
    db::Query q(d.Conexao);
    // The order is sent only for a search by code. Otherwise the rows come in the database's order
    // and Decrescente has no effect.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, SITUACAO FROM MESAS %1 %2")
               .arg(f.where.isEmpty() ? QString() : QStringLiteral("WHERE ") + f.where,
                    b.PorCodigo ? QStringLiteral("ORDER BY ") + f.ordem : QString()),
           f.params);
    QVector<TMesa> r;
    while (q.next()) {
        TMesa m{q.field(0).asInt(), q.field(1).asString(), q.field(2).asString(), QString()};
        const QString desc = m.Descricao.trimmed().toUpper();
        // At least three digits: 7 gives "007", while 1234 stays "1234".
        const QString numero = QStringLiteral("%1").arg(m.Codigo, 3, 10, QLatin1Char('0'));
        // The name shown is derived from the description, and COMANDA is tested first. For code 7,
        // "Comanda azul" gives "COMANDA 007"; an empty description or one containing "mesa" gives
        // "MESA 007"; "Varanda" gives "VARANDA", cut at 30 characters.
        m.Nome = desc.contains(QStringLiteral("COMANDA")) ? QStringLiteral("COMANDA ") + numero
            : desc.isEmpty() || desc.contains(QStringLiteral("MESA")) ? QStringLiteral("MESA ") + numero
                                                                      : desc.left(30);
        r.push_back(m);
    }
    q.close();
    d.Conexao.commit();
    return r;
}

// Returns how many tables were created: zero or a negative quantity creates none, and one above
// kMaxMesasPorVez throws before the transaction is opened.
int GerarMesas(TDados &d, int quantidade)
{
    if (quantidade <= 0)
        return 0;
    if (quantidade > kMaxMesasPorVez)
        throw std::invalid_argument(QStringLiteral("Gere no máximo %1 mesas de cada vez.").arg(kMaxMesasPorVez).toStdString());
    // One transaction: a failure in the middle leaves no table of the batch.
    auto tx = d.Conexao.newTransaction();
    // Gets the same transaction as the inserts below, so the codes and the rows that use them
    // belong together.
    TCodigosEmSequencia codigos(d, QStringLiteral("MESAS"), tx.get());
    for (int i = 0; i < quantidade; ++i)
        codigos.Inserir([&](int codigo) {
            db::Query q(d.Conexao, tx.get());
            // The number in the description is not padded: code 12 is stored as "MESA 12", which
            // ListarMesas then shows as "MESA 012".
            q.exec(QStringLiteral("INSERT INTO MESAS (CODIGO, SITUACAO, TOTAL, FK_EMPRESA, DESCRICAO) VALUES (:C, 'L', 0, :E, :D)"),
                   {{QStringLiteral("C"), codigo}, {QStringLiteral("E"), d.idEmpresa}, {QStringLiteral("D"), QStringLiteral("MESA %1").arg(codigo)}});
        });
    tx->commit();
    return quantidade;
}

// Asks the user for the quantity and passes it on. A refusal, a cancelled question and an answer
// that is not a positive number all return 0 without a message.
int GerarMesas(TDados &d)
{
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Tem Certeza de que Deseja Gerar Mesas?")))
        return 0;
    QString resposta;
    if (!TDialogo::PedirTexto(QStringLiteral("Informe a Quantidade de Mesas"), QStringLiteral("Quantidade:"), QString(), resposta, 6, QString(), true))
        return 0;
    bool ok = false;
    const int n = resposta.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return 0;
    // Tested here as well, so that the user gets a warning instead of the exception the other
    // overload throws.
    if (n > kMaxMesasPorVez) {
        TDialogo::Avisar(QStringLiteral("Mesas"), QStringLiteral("Gere no máximo %1 mesas de cada vez.").arg(kMaxMesasPorVez));
        return 0;
    }
    return GerarMesas(d, n);
}

// ---- Card machines -----------------------------------------------------------------------------------

const QVector<TBandeira> &Bandeiras()
{
    // These codes are what CARTAO_MAQUINA_BANDEIRA stores, and GravarMaquina writes only codes
    // found here. Changing one would leave the rows already saved without a match. The list is
    // built once and returned by reference.
    static const QVector<TBandeira> b = {{"Visa", "01"},       {"Mastercard", "02"}, {"Elo", "06"},   {"American Express", "03"},
                                         {"Hipercard", "07"},  {"Diners Club", "05"}, {"Sorocred", "04"}, {"Cabal", "09"},
                                         {"Alelo", "10"},      {"Banescard", "11"},  {"Outros", "99"}};
    return b;
}

QVector<TMaquinaCartao> ListarMaquinas(TDados &d, const TBusca &b, const QString &colunaOrdem)
{
    // The order column ends up in the SQL text, so only these names are let through; another one
    // falls back to CODIGO.
    static const QStringList colunas = {QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("INSTITUICAO"), QStringLiteral("ATIVO")};
    const QString ordem = colunas.contains(colunaOrdem) ? colunaOrdem : QStringLiteral("CODIGO");
    TBusca busca = b;
    // Replaces whatever the caller set with the company's setting. A copy is changed because `b`
    // is const.
    busca.PorParte = pesquisaPorParte(d);
    if (!b.PorCodigo && ordem != u"NOME")
        busca.Texto.clear();   // institution and status search nothing
    const Filtro f = filtro(busca, QStringLiteral("NOME"), ordem);
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME, CNPJ_ADQUIRENTE, INSTITUICAO, MODELO, NRO_SERIE, ID_TERMINAL, OBS, TAXA, ATIVO "
                          "FROM CARTAO_MAQUINA %1 ORDER BY %2")
               .arg(f.where.isEmpty() ? QString() : QStringLiteral("WHERE ") + f.where, f.ordem),
           f.params);
    QVector<TMaquinaCartao> r;
    while (q.next()) {
        TMaquinaCartao m;
        m.Codigo = q.field(0).asInt();
        m.Nome = q.field(1).asString();
        m.CnpjAdquirente = q.field(2).asString();
        m.Instituicao = q.field(3).asString();
        m.Modelo = q.field(4).asString();
        m.NroSerie = q.field(5).asString();
        m.IdTerminal = q.field(6).asString();
        m.Obs = q.field(7).asString();
        m.Taxa = q.field(8).asDecimal();
        m.Ativo = q.field(9).asString().trimmed() != u"N";
        r.push_back(m);
    }
    q.close();
    d.Conexao.commit();
    return r;
}

TMaquinaCartao NovaMaquina(TDados &d)
{
    TMaquinaCartao m;
    m.Codigo = d.Numerador(QStringLiteral("CARTAO_MAQUINA"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
    return m;
}

// Gives the codes in the form GravarMaquina takes them back in its last parameter.
QStringList BandeirasDaMaquina(TDados &d, qint64 codigo)
{
    QStringList r;
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT COD_BANDEIRA FROM CARTAO_MAQUINA_BANDEIRA WHERE FK_MAQUINA = :M ORDER BY COD_BANDEIRA"),
           {{QStringLiteral("M"), codigo}});
    // Trimmed because the codes are compared whole: a padded "01 " would not equal "01".
    while (q.next())
        r << q.field(0).asString().trimmed();
    q.close();
    d.Conexao.commit();
    return r;
}

// The machine and its brands are saved together or not at all. There is no catch here: an error
// goes to the caller before the commit is reached. False means only that the name is missing.
bool GravarMaquina(TDados &d, TMaquinaCartao &m, bool nova, const QStringList &codigosBandeiras)
{
    if (m.Nome.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o Nome da maquina!"));
        return false;
    }
    auto tx = d.Conexao.newTransaction();
    // Texts are trimmed before being cut, so blanks at the ends do not use up the length. All are
    // put in capitals except the CNPJ.
    QVariantHash p = {{QStringLiteral("NOME"), m.Nome.trimmed().toUpper().left(60)},
                      {QStringLiteral("CNPJ"), m.CnpjAdquirente.trimmed().left(14)},
                      {QStringLiteral("INST"), m.Instituicao.trimmed().toUpper().left(60)},
                      {QStringLiteral("MODELO"), m.Modelo.trimmed().toUpper().left(40)},
                      {QStringLiteral("SERIE"), m.NroSerie.trimmed().toUpper().left(40)},
                      {QStringLiteral("TERMINAL"), m.IdTerminal.trimmed().toUpper().left(20)},
                      {QStringLiteral("OBS"), m.Obs.trimmed().toUpper().left(255)},
                      {QStringLiteral("TAXA"), QVariant::fromValue(m.Taxa.rounded(2))},
                      {QStringLiteral("ATIVO"), m.Ativo ? QStringLiteral("S") : QStringLiteral("N")}};
    // Serves the update only; the insert names its columns itself. A new column has to be added to
    // `p`, to this list and to the insert.
    const QString campos = QStringLiteral("NOME = :NOME, CNPJ_ADQUIRENTE = :CNPJ, INSTITUICAO = :INST, MODELO = :MODELO, NRO_SERIE = :SERIE, "
                                          "ID_TERMINAL = :TERMINAL, OBS = :OBS, TAXA = :TAXA, ATIVO = :ATIVO");
    if (nova) {
        // The code is read and used in the same transaction, and a further attempt asks for it
        // again. m.Codigo must be set before the brands are written, since their rows refer to it.
        m.Codigo = d.InserirComCodigoNovo(
            [&] { return d.Numerador(QStringLiteral("CARTAO_MAQUINA"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString(), tx.get()); },
            [&](int codigo) {
                QVariantHash q = p;
                q.insert(QStringLiteral("C"), codigo);
                db::Query ins(d.Conexao, tx.get());
                ins.exec(QStringLiteral("INSERT INTO CARTAO_MAQUINA (CODIGO, NOME, CNPJ_ADQUIRENTE, INSTITUICAO, MODELO, NRO_SERIE, ID_TERMINAL, "
                                        "OBS, TAXA, ATIVO) VALUES (:C, :NOME, :CNPJ, :INST, :MODELO, :SERIE, :TERMINAL, :OBS, :TAXA, :ATIVO)"),
                         q);
            });
    } else {
        p.insert(QStringLiteral("C"), m.Codigo);
        db::Query up(d.Conexao, tx.get());
        up.exec(QStringLiteral("UPDATE CARTAO_MAQUINA SET %1 WHERE CODIGO = :C").arg(campos), p);
    }
    // The brands: replaced in the same transaction as the machine.
    db::Query q(d.Conexao, tx.get());
    q.exec(QStringLiteral("DELETE FROM CARTAO_MAQUINA_BANDEIRA WHERE FK_MAQUINA = :M"), {{QStringLiteral("M"), m.Codigo}});
    // Goes through the known brands instead of the caller's list, so unknown codes are dropped and
    // repeated ones are written once: {"01", "01", "55"} stores a single row, "01".
    for (const TBandeira &b : Bandeiras()) {
        const QString codigo = QString::fromLatin1(b.Codigo);
        if (codigosBandeiras.contains(codigo))
            q.exec(QStringLiteral("INSERT INTO CARTAO_MAQUINA_BANDEIRA (FK_MAQUINA, COD_BANDEIRA) VALUES (:M, :B)"),
                   {{QStringLiteral("M"), m.Codigo}, {QStringLiteral("B"), codigo}});
    }
    tx->commit();
    return true;
}

// ---- Delivery people --------------------------------------------------------------------------------------

QVector<TEntregador> ListarEntregadores(TDados &d, const TBusca &b)
{
    // Delivery people are listed without a company condition; the company only decides, through
    // its setting, whether a name is searched from its beginning or inside it.
    TBusca busca = b;
    busca.PorParte = pesquisaPorParte(d);
    const Filtro f = filtro(busca, QStringLiteral("NOME"));
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME FROM ENTREGADOR %1 ORDER BY %2")
               .arg(f.where.isEmpty() ? QString() : QStringLiteral("WHERE ") + f.where, f.ordem),
           f.params);
    QVector<TEntregador> r;
    while (q.next())
        r.push_back({q.field(0).asInt(), q.field(1).asString()});
    q.close();
    d.Conexao.commit();
    return r;
}

bool GravarEntregador(TDados &d, TEntregador &e, bool novo)
{
    if (e.Nome.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o Nome!"));
        return false;
    }
    // Capitals and at most 50 characters; prepared before the write so that the row and the
    // caller's record end up with the same text.
    const QString nome = e.Nome.trimmed().toUpper().left(50);
    try {
        if (novo)
            e.Codigo = d.InserirComProximoCodigo(QStringLiteral("ENTREGADOR"), nullptr, [&](int codigo) {
                d.Conexao.execute(QStringLiteral("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (:C, :N)"),
                                  {{QStringLiteral("C"), codigo}, {QStringLiteral("N"), nome}});
            });
        else
            d.Conexao.execute(QStringLiteral("UPDATE ENTREGADOR SET NOME = :N WHERE CODIGO = :C"),
                              {{QStringLiteral("C"), e.Codigo}, {QStringLiteral("N"), nome}});
        d.Conexao.commit();
    } catch (...) {
        // Clears the failed work from the shared transaction, which a later commit on this
        // connection would otherwise include.
        d.Conexao.rollback();
        throw;
    }
    // Done only after the commit, so a failed save leaves the name as the user typed it.
    e.Nome = nome;
    return true;
}

} // namespace cadastros
