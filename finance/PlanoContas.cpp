/*
 * Keeps the registers of chart items (PLANO) and accounts (CONTAS): it builds their list queries,
 * checks the input, stores rows and deletes them. Searches only produce SQL text with its
 * parameters, and the caller runs them. Writes check first and throw the refusal's message, then
 * do one insert or update and commit, with a rollback when the database fails. Deletes first look
 * through a fixed table of references, so a new table that stores one of these codes has to be
 * added there. The methods share the TDados connection, and the reads that find their row end with
 * a commit.
 */
#include "finance/PlanoContas.h"

#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "base/log/Log.h"

#include <stdexcept>

namespace financeiro {

// Each pair is the stored code and its caption. DOP is the one group that GravarPlano treats
// differently, since it alone may carry a subgroup; the empty code is stored as NULL.
const std::vector<Opcao> kGruposDre = {
    {"REC", "Receita operacional"},       {"DED", "Dedução da receita bruta"}, {"CMV", "Custo da mercadoria vendida"},
    {"DOP", "Despesa operacional"},       {"DFI", "Despesa financeira"},       {"RFI", "Receita financeira"},
    {"IRP", "Provisão para IRPJ / CSLL"}, {"NAO", "Não entra na DRE"},         {"", "(não se aplica)"}};
// These go only with the DOP group: GravarPlano stores NULL as the subgroup of an item in any
// other group.
const std::vector<Opcao> kSubgruposDre = {
    {"", "(não se aplica)"}, {"VENDAS", "Despesas com vendas"}, {"ADMINISTRATIVAS", "Administrativas"}, {"GERAIS", "Gerais"}};
const std::vector<Opcao> kTiposConta = {{"B", "BANCO"}, {"X", "CAIXA"}, {"S", "SUBCAIXA"}, {"C", "COFRE"}};

namespace {

// The condition and order of a register's search over `codigo`, `nome` and `tipo` columns.
ConsultaLista consulta(const QString &base, const QString &colunaTipo, ColunaBusca coluna, bool crescente,
                       const QString &texto, bool porParte)
{
    ConsultaLista c;
    // Blank text leaves `where` empty in all three cases, so the search lists the whole register
    // and `coluna` decides only the order.
    const QString t = texto.trimmed();
    QString where, ordem;
    switch (coluna) {
    case ColunaBusca::Codigo:
        ordem = QStringLiteral("CODIGO");
        if (!t.isEmpty()) {
            where = QStringLiteral(" WHERE CODIGO = :CODIGO");
            c.params.insert(QStringLiteral("CODIGO"), CodigoInteiroDoFiltro(t).toLongLong());
        }
        break;
    case ColunaBusca::Descricao:
        ordem = QStringLiteral("DESCRICAO");
        // The column goes through UPPER because PadraoDeBusca returns upper case. The ESCAPE
        // clause must name the same backslash that function puts before % and _.
        if (!t.isEmpty()) {
            where = QStringLiteral(" WHERE UPPER(DESCRICAO) LIKE :TEXTO") + QLatin1String(kEscapeLike);
            c.params.insert(QStringLiteral("TEXTO"), PadraoDeBusca(t, porParte));
        }
        break;
    case ColunaBusca::Tipo:
        // The column name is pasted into the SQL as an identifier, which cannot be a parameter. It
        // must stay a constant from the callers: DC for the chart, TIPO for the accounts.
        ordem = colunaTipo;
        if (!t.isEmpty()) {
            where = QStringLiteral(" WHERE %1 = :TIPO").arg(colunaTipo);
            c.params.insert(QStringLiteral("TIPO"), t.toUpper());
        }
        break;
    }
    // Searching the chart by description for "luz", descending, adds WHERE UPPER(DESCRICAO) LIKE
    // :TEXTO with its ESCAPE clause and ORDER BY DESCRICAO DESC, with TEXTO bound to LUZ%.
    c.sql = base + where + QStringLiteral(" ORDER BY ") + ordem + (crescente ? QString() : QStringLiteral(" DESC"));
    return c;
}

// Shared by both registers, so a description made only of spaces is refused for items and accounts
// alike.
std::optional<Recusa> semDescricao(const QString &descricao)
{
    if (descricao.trimmed().isEmpty())
        return Recusa{QStringLiteral("Falta preencher"), QStringLiteral("Digite o Descrição!"), QStringLiteral("Nome")};
    return std::nullopt;
}

// Both strings are pasted into the query of usoEm, so they must be constants. The condition names
// the code as :C, as many times as it has columns to compare.
struct Referencia {
    const char *tabela;
    const char *condicao;
};

// Who points at a chart item and at an account.
const Referencia kUsosPlano[] = {
    {"CAIXA", "FKPLANO = :C"},
    {"CRRECEBIMENTO", "FKPLANO = :C"},
    {"CPPAGAMENTO", "FKPLANO = :C"},
    {"EMPRESA", "ID_PLANO_VENDA = :C OR ID_PLANO_COMPRA = :C OR ID_PLANO_TRANSFERENCIA_C = :C OR ID_PLANO_TRANSFERENCIA_D = :C "
                "OR ID_PLANO_ABERTURA = :C OR ID_PLANO_CONTA_RETIRADA = :C OR ID_PLANO_CONTA_DEVOLUCAO = :C "
                "OR ID_PLANO_TAXA_CARTAO = :C OR ID_PLANO_BOLETO = :C OR ID_PLA_CONTA_FICHA_CLI = :C"},
};
// The order matters for the message: usoEm stops at the first table with a match. An account used
// in both CAIXA and EMPRESA is reported as used in CAIXA.
const Referencia kUsosConta[] = {
    {"CAIXA", "FKCONTA = :C OR FK_CONTA1 = :C"},
    {"CRRECEBIMENTO", "FKCONTA = :C"},
    {"CPPAGAMENTO", "FKCONTA = :C"},
    {"FORMA_PAGAMENTO", "FKCONTADESTINO = :C"},
    {"EMPRESA", "ID_CAIXA_GERAL = :C"},
};

// N is deduced from the array, so adding a row to a reference table needs no other change. It does
// not commit; UsoDoPlano and UsoDaConta do that once after the whole loop.
template <std::size_t N>
QString usoEm(TDados &d, const Referencia (&refs)[N], int codigo)
{
    for (const Referencia &r : refs) {
        // FIRST 1 stops at the first matching row, because only existence matters and not how many
        // rows there are. A null result means that this table has no reference, and the loop goes
        // on to the next.
        const QVariant achou = d.Conexao.scalar(
            QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2").arg(QLatin1String(r.tabela), QLatin1String(r.condicao)),
            {{QStringLiteral("C"), codigo}});
        if (!achou.isNull())
            return QLatin1String(r.tabela);
    }
    return QString();
}

Recusa emUso(const QString &oque, int codigo, const QString &tabela)
{
    return Recusa{QStringLiteral("Atenção"),
                  QStringLiteral("Não é permitido excluir %1 %2: está em uso na tabela %3.").arg(oque).arg(codigo).arg(tabela),
                  QString()};
}

} // namespace

QString PadraoDeBusca(const QString &texto, bool porParte)
{
    QString t = texto.trimmed().toUpper();
    // The backslash must be doubled before the other two replacements, or the backslashes they add
    // would be doubled as well. Typing 50%_a gives 50\%\_A% as the pattern, with one more % in
    // front when `porParte` is set.
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return (porParte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%");
}

ConsultaLista ConsultaPlano(ColunaBusca coluna, bool crescente, const QString &texto)
{
    // The chart's "type" is its credit/debit letter.
    return consulta(QStringLiteral("SELECT CODIGO, DESCRICAO, DC AS TIPO, CONTA_COMPLETA, GRUPO_DRE, SUBGRUPO_DRE FROM PLANO"),
                    QStringLiteral("DC"), coluna, crescente, texto, false);
}

ConsultaLista ConsultaContas(ColunaBusca coluna, bool crescente, const QString &texto, bool porParte)
{
    // The login comes from a subquery and not a join, so an account without a matching user still
    // appears in the list, with a null LOGIN.
    return consulta(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, SITUACAO, ATIVO, "
                                   "(SELECT LOGIN FROM USUARIOS U WHERE U.CODIGO = CONTAS.ID_USUARIO) AS LOGIN FROM CONTAS"),
                    QStringLiteral("TIPO"), coluna, crescente, texto, porParte);
}

bool PesquisaPorParte(TDados &dados)
{
    // A missing company row or a null column turns into an empty string here, so the answer is
    // then false and searches match from the start of the name.
    const QString v = dados.Conexao
                          .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                  {{QStringLiteral("E"), dados.idEmpresa}})
                          .toString()
                          .trimmed()
                          .toUpper();
    dados.Conexao.commit();
    return v == QLatin1String("S");
}

TCadastroFinanceiro::TCadastroFinanceiro(TDados &dados) : d_(dados) {}

// Returns the first refusal only, with the description checked before the letter. The letter is
// trimmed and put in upper case just as GravarPlano does, so " c" passes and is stored as C.
std::optional<Recusa> TCadastroFinanceiro::ValidarPlano(const ItemPlano &i)
{
    if (auto r = semDescricao(i.descricao))
        return r;
    const QString dc = i.dc.trimmed().toUpper();
    if (dc != QLatin1String("C") && dc != QLatin1String("D"))
        return Recusa{QStringLiteral("Falta preencher"), QStringLiteral("Escolha CRÉDITO ou DÉBITO!"), QStringLiteral("DC")};
    return std::nullopt;
}

std::optional<Recusa> TCadastroFinanceiro::ValidarConta(const Conta &c) { return semDescricao(c.descricao); }

std::optional<Recusa> TCadastroFinanceiro::PodeAlterarConta(int codigo)
{
    if (codigo == 1)
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Não é permitido alterar o caixa geral!"), QString()};
    return std::nullopt;
}

std::optional<ItemPlano> TCadastroFinanceiro::LerPlano(int codigo)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DC, CONTA_COMPLETA, DESCRICAO, GRUPO_DRE, SUBGRUPO_DRE FROM PLANO WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    // Fields are read by position, so this block must follow the column order of the SELECT above.
    // Text is trimmed, which also removes the padding of fixed-width columns.
    ItemPlano i;
    i.codigo = int(q.field(0).asInt());
    i.dc = q.field(1).asString().trimmed();
    i.contaCompleta = q.field(2).asString().trimmed();
    i.descricao = q.field(3).asString().trimmed();
    i.grupoDre = q.field(4).asString().trimmed();
    i.subgrupoDre = q.field(5).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    return i;
}

std::optional<Conta> TCadastroFinanceiro::LerConta(int codigo)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, TIPO, ATIVO, EMPRESA FROM CONTAS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    // As in LerPlano, the field numbers follow the SELECT list. The empresa read here is only for
    // the caller, since GravarConta does not change it on an existing account.
    Conta c;
    c.codigo = int(q.field(0).asInt());
    c.descricao = q.field(1).asString().trimmed();
    c.tipo = q.field(2).asString().trimmed();
    c.ativo = q.field(3).asString().trimmed();
    c.empresa = int(q.field(4).asInt());
    q.close();
    d_.Conexao.commit();
    return c;
}

int TCadastroFinanceiro::GravarPlano(const ItemPlano &i)
{
    // The check is repeated at the write, so a caller that skipped ValidarPlano gets an exception
    // with the same text before anything reaches the database.
    if (auto r = ValidarPlano(i))
        throw std::runtime_error(r->mensagem.toStdString());
    const QString grupo = i.grupoDre.trimmed().toUpper();
    // Text is trimmed and cut to 30 and 100 characters before binding. The subgroup survives only
    // under DOP: "dop" with "vendas" stores DOP and VENDAS, while CMV with VENDAS stores CMV and
    // NULL. Changing an item's group away from DOP therefore clears its old subgroup.
    QVariantHash p{{QStringLiteral("DC"), i.dc.trimmed().toUpper()},
                   {QStringLiteral("CC"), i.contaCompleta.trimmed().left(30)},
                   {QStringLiteral("DESC"), i.descricao.trimmed().toUpper().left(100)},
                   {QStringLiteral("G"), grupo.isEmpty() ? QVariant() : QVariant(grupo)},
                   {QStringLiteral("SG"), grupo == QLatin1String("DOP") && !i.subgrupoDre.trimmed().isEmpty()
                                              ? QVariant(i.subgrupoDre.trimmed().toUpper())
                                              : QVariant()}};
    int codigo = i.codigo;
    try {
        // Zero or less means a new item. Its code is taken inside the try, so a failure there is
        // also rolled back.
        if (codigo <= 0) {
            codigo = d_.ProximoCodigoGerador(QStringLiteral("PLANO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PLANO"));
            p.insert(QStringLiteral("COD"), codigo);
            d_.Conexao.execute(QStringLiteral("INSERT INTO PLANO (CODIGO, DC, CONTA_COMPLETA, DESCRICAO, GRUPO_DRE, SUBGRUPO_DRE) "
                                              "VALUES (:COD, :DC, :CC, :DESC, :G, :SG)"),
                               p);
        } else {
            p.insert(QStringLiteral("COD"), codigo);
            d_.Conexao.execute(QStringLiteral("UPDATE PLANO SET DC = :DC, CONTA_COMPLETA = :CC, DESCRICAO = :DESC, GRUPO_DRE = :G, "
                                              "SUBGRUPO_DRE = :SG WHERE CODIGO = :COD"),
                               p);
        }
        d_.Conexao.commit();
    } catch (...) {
        // The connection is shared with the other methods, so the failed transaction is ended
        // before the error goes on to the caller.
        d_.Conexao.rollback();
        throw;
    }
    return codigo;
}

int TCadastroFinanceiro::GravarConta(const Conta &c)
{
    if (auto r = ValidarConta(c))
        throw std::runtime_error(r->mensagem.toStdString());
    // The general cash rule applies only to an existing code; a new account has no code yet to
    // compare.
    if (c.codigo > 0)
        if (auto r = PodeAlterarConta(c.codigo))
            throw std::runtime_error(r->mensagem.toStdString());
    // The type keeps only its first letter, so "banco" becomes B. Anything other than N in ativo,
    // blank included, is stored as S.
    QVariantHash p{{QStringLiteral("DESC"), c.descricao.trimmed().toUpper().left(40)},
                   {QStringLiteral("TIPO"), c.tipo.trimmed().toUpper().left(1)},
                   {QStringLiteral("ATIVO"), c.ativo.trimmed().toUpper() == QLatin1String("N") ? QStringLiteral("N") : QStringLiteral("S")}};
    int codigo = c.codigo;
    try {
        if (codigo <= 0) {
            codigo = d_.ProximoCodigoGerador(QStringLiteral("CONTAS"), QStringLiteral("CODIGO"), QStringLiteral("GEN_CONTAS"));
            p.insert(QStringLiteral("COD"), codigo);
            // The company is set only at the insert, falling back to the current one when none was
            // given. The UPDATE below leaves EMPRESA as it is stored.
            p.insert(QStringLiteral("EMP"), c.empresa > 0 ? c.empresa : d_.idEmpresa);
            d_.Conexao.execute(QStringLiteral("INSERT INTO CONTAS (CODIGO, DESCRICAO, TIPO, ATIVO, EMPRESA) VALUES (:COD, :DESC, :TIPO, "
                                              ":ATIVO, :EMP)"),
                               p);
        } else {
            p.insert(QStringLiteral("COD"), codigo);
            d_.Conexao.execute(QStringLiteral("UPDATE CONTAS SET DESCRICAO = :DESC, TIPO = :TIPO, ATIVO = :ATIVO WHERE CODIGO = :COD"), p);
        }
        d_.Conexao.commit();
    } catch (...) {
        d_.Conexao.rollback();
        throw;
    }
    return codigo;
}

QString TCadastroFinanceiro::UsoDoPlano(int codigo)
{
    const QString r = usoEm(d_, kUsosPlano, codigo);
    d_.Conexao.commit();
    return r;
}

QString TCadastroFinanceiro::UsoDaConta(int codigo)
{
    const QString r = usoEm(d_, kUsosConta, codigo);
    d_.Conexao.commit();
    return r;
}

std::optional<Recusa> TCadastroFinanceiro::PodeExcluirPlano(int codigo)
{
    const QString uso = UsoDoPlano(codigo);
    if (!uso.isEmpty())
        return emUso(QStringLiteral("o item do plano de contas"), codigo, uso);
    return std::nullopt;
}

std::optional<Recusa> TCadastroFinanceiro::PodeExcluirConta(int codigo)
{
    // Account 1 is refused before the reference lookup, so it stays even when no table points at
    // it.
    if (codigo == 1)
        return Recusa{QStringLiteral("Atenção"), QStringLiteral("Não é permitido excluir o caixa geral!"), QString()};
    const QString uso = UsoDaConta(codigo);
    if (!uso.isEmpty())
        return emUso(QStringLiteral("a conta"), codigo, uso);
    return std::nullopt;
}

void TCadastroFinanceiro::ExcluirPlano(int codigo)
{
    // The reference check runs again at the moment of deleting, so callers may use
    // PodeExcluirPlano just to show the refusal early.
    if (auto r = PodeExcluirPlano(codigo))
        throw std::runtime_error(r->mensagem.toStdString());
    d_.Conexao.execute(QStringLiteral("DELETE FROM PLANO WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    // Logged after the commit, so the entry stands for a deletion that took effect.
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("item do plano excluido"), QString::number(codigo));
}

void TCadastroFinanceiro::ExcluirConta(int codigo)
{
    // This covers both reasons for refusal: account 1, and an account found in one of the
    // kUsosConta tables.
    if (auto r = PodeExcluirConta(codigo))
        throw std::runtime_error(r->mensagem.toStdString());
    d_.Conexao.execute(QStringLiteral("DELETE FROM CONTAS WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("conta excluida"), QString::number(codigo));
}

} // namespace financeiro
