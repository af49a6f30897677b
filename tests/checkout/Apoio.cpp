/*
 * Prepares the ground of the checkout tests: one migrated database serves a whole suite, and each
 * test starts by emptying the main tables and writing the same small company, users, payment
 * methods and tills. SetUp then builds the objects in the order they depend on each other,
 * dialogs, data module, stock module and sale, and TearDown takes them down in reverse. Tests add
 * products and open a till through the helpers, which all work on the connection of the data
 * module. Some helpers commit and others leave the row pending, which matters once a second
 * connection has to see it.
 */
#include "tests/checkout/Apoio.h"

#include "catalogue/PrecoVenda.h"
#include "base/log/Log.h"

using db::Decimal;
using catalogo_teste::inserirMinimo;

namespace vuk_teste {

// Shared by the tests of a suite and null outside one, or when the server version finds no server.
teste::Banco *BaseVuk::banco = nullptr;

Dialogos::Dialogos()
{
    // The responder keeps a pointer to this object, so the object must stay where it was built for
    // as long as it answers.
    TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
        textos << p.Titulo + QLatin1Char('|') + p.Texto;
        detalhes = p.Detalhes;
        // A choice registered for the title comes first, even over dialogs with a single option.
        if (escolhas.contains(p.Titulo))
            return TRespostaDialogo::Botao(escolhas.value(p.Titulo));
        // With several options, button 1 stands for going ahead and button 0 for holding back, so
        // a test that sets nothing declines each question.
        if (p.Opcoes.size() > 1)
            return TRespostaDialogo::Botao(confirmar ? 1 : 0);
        return TRespostaDialogo::Botao(0);
    });
}

Dialogos::~Dialogos()
{
    // Without this, the next dialog would call into a destroyed object.
    TDialogo::RemoverRespondedor();
}

void BaseVuk::SetUpTestSuite()
{
    const QString nome = QStringLiteral("checkout");
    // Migrated once per suite; the tests are kept apart by the cleaning in SetUp, not by a new
    // database.
    banco = new teste::Banco(teste::BancoMigrado(nome));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
}

void BaseVuk::SetUpTestSuiteNoServidor(const QString &nome)
{
    if (!teste::ServidorDisponivel())
        return;
    banco = new teste::Banco(teste::BancoServidor(nome, true));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
}

void BaseVuk::TearDownTestSuite()
{
    // Harmless when no server was found, as deleting null does nothing. Set to null so that the
    // next suite does not start with a dangling pointer.
    delete banco;
    banco = nullptr;
}

// Needs banco: a suite that may run without a server has to skip before calling this, because the
// parameters are read straight from the pointer.
void BaseVuk::SetUp()
{
    // First of all, so that a dialog raised while the rest is being built is already answered.
    dialogos = std::make_unique<Dialogos>();
    dados = std::make_unique<TDados>();
    Dados = dados.get();
    dados->Conexao.open(banco->params());
    // Detail tables go before the tables they refer to, such as VENDAS_DETALHE before
    // VENDAS_MASTER. A table that is not listed keeps its rows between tests unless someone else
    // clears it, as terminalCaixa01 does with its own row.
    for (const char *t : {"VENDAS_COMPOSICAO", "VENDAS_DETALHE", "VENDAS_FPG", "NFCE_MASTER", "VENDAS_MASTER", "PRODUTO_GRADE",
                          "PRODUTO_COMPOSICAO", "ESTOQUE_LOTE", "EMBALAGEM", "PRODUTO", "CONTAS_MOVIMENTO", "CAIXA",
                          "CRRECEBIMENTO", "AUDITORIA_VUK", "CONTAS", "VENDAS_PARAMETROS", "EMPRESA", "USUARIOS", "PLANO",
                          "FORMA_PAGAMENTO", "MESAS"})
        c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c().commit();
    inserirMinimo(c(), QStringLiteral("EMPRESA"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM PRECO")},
                   {QStringLiteral("ENDERECO"), QStringLiteral("RUA DAS FLORES")}, {QStringLiteral("NUMERO"), QStringLiteral("120")},
                   {QStringLiteral("BAIRRO"), QStringLiteral(" CENTRO ")}, {QStringLiteral("CIDADE"), QStringLiteral("CAMPINAS")},
                   {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("FONE"), QStringLiteral("1932345678")},
                   {QStringLiteral("ID_PLANO_ABERTURA"), 1}, {QStringLiteral("ID_CAIXA_GERAL"), 100}});
    inserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"),
                  {{QStringLiteral("EMPRESA"), 1}, {QStringLiteral("CLIENTE_PADRAO"), 1}, {QStringLiteral("PREFIXO_BALANCA"), QStringLiteral("2")},
                   {QStringLiteral("MODELO_BALANCA"), 1}, {QStringLiteral("BAL_POS_VALOR"), 8}, {QStringLiteral("BAL_TAM_VALOR"), 5}});
    inserirMinimo(c(), QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("LOGIN"), QStringLiteral("ANA")}});
    inserirMinimo(c(), QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("LOGIN"), QStringLiteral("BETO")}});
    inserirMinimo(c(), QStringLiteral("PLANO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("ABERTURA")}});
    inserirMinimo(c(), QStringLiteral("PLANO"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("SANGRIA")}});
    inserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("DESCRICAO"), QStringLiteral("DINHEIRO")}, {QStringLiteral("TIPO"), QStringLiteral("D")}});
    inserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), 2}, {QStringLiteral("DESCRICAO"), QStringLiteral("CARTAO")}, {QStringLiteral("TIPO"), QStringLiteral("C")}});
    inserirMinimo(c(), QStringLiteral("FORMA_PAGAMENTO"), {{QStringLiteral("CODIGO"), 3}, {QStringLiteral("DESCRICAO"), QStringLiteral("PIX")}, {QStringLiteral("TIPO"), QStringLiteral("I")}});
    // Three closed tills named against the order of their codes: 'D' - i gives CAIXA C for 1,
    // CAIXA B for 2 and CAIXA A for 3. Sorting by name and sorting by code therefore give
    // different lists.
    for (int i : {1, 2, 3})
        inserirMinimo(c(), QStringLiteral("CONTAS"),
                      {{QStringLiteral("CODIGO"), i}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAIXA %1").arg(QChar(char16_t('D' - i)))},
                       {QStringLiteral("TIPO"), QStringLiteral("S")}, {QStringLiteral("ATIVO"), QStringLiteral("S")},
                       {QStringLiteral("SITUACAO"), QStringLiteral("F")}, {QStringLiteral("LOTE"), 0}});
    // The account that ID_CAIXA_GERAL of the company above points to; its type C sets it apart
    // from the tills, which have S.
    inserirMinimo(c(), QStringLiteral("CONTAS"),
                  {{QStringLiteral("CODIGO"), 100}, {QStringLiteral("DESCRICAO"), QStringLiteral("CAIXA GERAL")},
                   {QStringLiteral("TIPO"), QStringLiteral("C")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    dados->idEmpresa = 1;
    dados->idUsuario = 1;
    dados->vUsuario = QStringLiteral("ANA");
    dados->TerminalCaixa = true;
    // Comes after the company row and idEmpresa, which it depends on.
    dados->qryEmpresa.Abrir();
    // Tests reuse the same product codes with other prices, so nothing kept from the previous test
    // may survive.
    TPrecoVenda::Invalidar();
    estoque = std::make_unique<TDMEstoque>(*dados);
    venda = std::make_unique<vuk::TVendaVuk>(*dados, *estoque);
}

// Reverse order of SetUp: the sale refers to the stock module and both refer to the data module.
// The global pointer is cleared before its object is freed, and the dialogs go last so they can
// still answer.
void BaseVuk::TearDown()
{
    venda.reset();
    estoque.reset();
    Dados = nullptr;
    dados.reset();
    dialogos.reset();
}

void BaseVuk::sql(const QString &s, const QVariantHash &p)
{
    c().execute(s, p);
    c().commit();
}

// The commit ends the transaction the read ran in, and with it commits whatever was pending on
// this connection, such as a row just written by produto().
QVariant BaseVuk::valor(const QString &s, const QVariantHash &p)
{
    const QVariant v = c().scalar(s, p);
    c().commit();
    return v;
}

// Both texts go into the statement as they are. They are replaced in one pass, so a percent sign
// inside the condition is left alone.
int BaseVuk::contar(const QString &tabela, const QString &onde)
{
    return valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, onde)).toInt();
}

void BaseVuk::produto(int codigo, const char *preco, const char *qtd, const QString &unidade, const QString &barra,
                      const QString &prefixo, const QVariantHash &extra)
{
    QVariantHash v{{QStringLiteral("CODIGO"), codigo},
                   {QStringLiteral("EMPRESA"), 1},
                   {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(codigo)},
                   {QStringLiteral("ATIVO"), QStringLiteral("S")},
                   {QStringLiteral("QTD_ATUAL"), V(qtd)},
                   {QStringLiteral("QTD_FISCAL"), V(qtd)},
                   {QStringLiteral("PR_VENDA"), V(preco)},
                   {QStringLiteral("PR_CUSTO"), V("1.00")},
                   {QStringLiteral("UNIDADE"), unidade},
                   {QStringLiteral("SERVICO"), QStringLiteral("N")},
                   {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                   {QStringLiteral("FABRICADO"), QStringLiteral("N")},
                   {QStringLiteral("CONTROLA_LOTE"), QStringLiteral("N")},
                   {QStringLiteral("GRADE"), QStringLiteral("N")}};
    // Barcode and scale prefix are left out of the insert when empty, instead of being written as
    // empty text.
    if (!barra.isEmpty())
        v.insert(QStringLiteral("CODBARRA"), barra);
    if (!prefixo.isEmpty())
        v.insert(QStringLiteral("PREFIXO_BALANCA"), prefixo);
    // Applied last, so a value given here wins over the default of the same column, for instance
    // GRADE as S instead of N. The row is not committed here.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        v.insert(it.key(), it.value());
    inserirMinimo(c(), QStringLiteral("PRODUTO"), v);
}

Decimal BaseVuk::saldo(int produto)
{
    // As the sales will leave it: a plain line entered at the checkout moves its stock at the
    // sale's conclusion, so what it holds until then is taken from the balance here.
    return valor(QStringLiteral("SELECT P.QTD_ATUAL - COALESCE((SELECT SUM(D.QTD) FROM VENDAS_DETALHE D WHERE D.ID_PRODUTO = P.CODIGO "
                                "AND D.ESTOQUE_PENDENTE = 'S' AND D.SITUACAO IS DISTINCT FROM 'C'), 0) FROM PRODUTO P WHERE P.CODIGO = :C"),
                 {{QStringLiteral("C"), produto}})
        .value<Decimal>()
        .normalized();
}

// The row and the data module have to agree on the batch, so both are set here.
void BaseVuk::tillAberto(int lote)
{
    sql(QStringLiteral("UPDATE CONTAS SET SITUACAO = 'A', LOTE = :L, ID_USUARIO = 1 WHERE CODIGO = 1"), {{QStringLiteral("L"), lote}});
    dados->idCaixa = 1;
    dados->Lote = lote;
}

void BaseVuk::terminalCaixa01(const QVariantHash &extra)
{
    dados->nometerminal = QStringLiteral("CAIXA01");
    // SetUp does not clear this table, so the row of an earlier test is removed first. This delete
    // is committed; the insert below is not.
    sql(QStringLiteral("DELETE FROM VENDAS_TERMINAIS WHERE NOME = 'CAIXA01'"));
    QVariantHash v{{QStringLiteral("NOME"), QStringLiteral("CAIXA01")},
                   {QStringLiteral("EH_CAIXA"), QStringLiteral("S")},
                   {QStringLiteral("VUK"), QStringLiteral("S")},
                   {QStringLiteral("LER_PESO"), QStringLiteral("N")}};
    // Merges the given columns over the defaults, replacing those already there.
    v.insert(extra);
    inserirMinimo(c(), QStringLiteral("VENDAS_TERMINAIS"), v);
}

// Leaves the global Dados on the first terminal. Being another connection, it finds the company
// only if the first one has committed it, and its till and batch are still to be set by the
// caller.
std::unique_ptr<TDados> outroTerminal(const db::ConnectionParams &p, int usuario)
{
    auto d = std::make_unique<TDados>();
    d->Conexao.open(p);
    d->idEmpresa = 1;
    d->idUsuario = usuario;
    d->TerminalCaixa = true;
    d->qryEmpresa.Abrir();
    return d;
}

} // namespace vuk_teste
