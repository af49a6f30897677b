// The sales app's database on a real MariaDB server: the document forms, a push and a download
// and both again writing nothing, a line lost mid-step or before the app is marked, and two
// downloads at once.
#include "registers/appsync/SincronizacaoApp.h"
#include "registers/config/ConexaoApp.h"

#include "fakes/ReleCorte.h"
#include "tests/registers/appsync/BaseApp.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

#include <thread>

using namespace appsync;

TEST(SincronizacaoApp, FormaDoDocumento)
{
    // Eleven digits take the CPF mask and fourteen the CNPJ mask, after outer spaces are dropped.
    // Blank input becomes fourteen zeros, the form that stands for no document.
    const std::pair<const char *, const char *> casos[] = {
        {"", "00000000000000"},
        {"   ", "00000000000000"},
        {"12345678901", "123.456.789-01"},
        {"12345678000195", "12.345.678/0001-95"},
        {"1234567890", "12.345.678/90-"},   // another count: the CNPJ form over what there is
        {" 98765432100 ", "987.654.321-00"},
    };
    for (const auto &[entrada, saida] : casos)
        EXPECT_EQ(FormatarDocumento(QString::fromUtf8(entrada)), QString::fromUtf8(saida)) << entrada;
    EXPECT_EQ(SemPontuacao(QStringLiteral("123.456.789-01")), QStringLiteral("12345678901"));
    // Only zeros counts as no document, whatever the punctuation; in the last case a single other
    // digit makes it a real one.
    EXPECT_TRUE(DocumentoVazio(QStringLiteral("000.000.000-00")));
    EXPECT_TRUE(DocumentoVazio(QString()));
    EXPECT_FALSE(DocumentoVazio(QStringLiteral("000.000.000-01")));
}

namespace {

using apoio::servidor;

config::TParametrosApp parametros() { return fakes::ParametrosApp(servidor()); }

// Adds an open connection to the app database to the local module of BaseApp. pessoa() fills the
// local side, app1() reads the app side and appSql() writes to it through the server object, so a
// test can prepare and inspect both ends around a push or a download.
class Sincronizacao : public apoio::BaseApp {
protected:
    Sincronizacao() : BaseApp("appsync") {}
    void SetUp() override
    {
        BaseApp::SetUp();
        // A skip or a failed assertion in the base SetUp returns only from that function and
        // execution continues here. The module is created after those checks, so a null m means
        // there is nothing to connect to.
        if (m)
            ASSERT_TRUE(app.Abrir(parametros())) << app.Erro().toStdString();
    }
    // Creates an active customer in the local database. By default it belongs to company 1, the
    // one the module works for, and has a null mobile number.
    void pessoa(int codigo, const QString &cnpj, int empresa = 1, const QVariant &celular = QVariant())
    {
        apoio::inserirMinimo(*m, QStringLiteral("PESSOA"),
                             {{QStringLiteral("CODIGO"), codigo},
                              {QStringLiteral("EMPRESA"), empresa},
                              {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE %1").arg(codigo)},
                              {QStringLiteral("CNPJ"), cnpj},
                              {QStringLiteral("MUNICIPIO"), QStringLiteral("CAMPINAS")},
                              {QStringLiteral("CELULAR1"), celular},
                              {QStringLiteral("CLI"), QStringLiteral("S")},
                              {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    }
    // Returns the first column of the first row as text. No row and a NULL both come back as an
    // empty string, so a test that must tell them apart has to count rows.
    QString app1(const QString &sql)
    {
        QSqlQuery q(app.Banco());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toString() : QString();
    }
    // The assertion leaves only this helper: after a failed statement the test is marked as failed
    // but carries on.
    void appSql(const QString &sql)
    {
        QString e;
        ASSERT_TRUE(servidor().Executar(sql, &e)) << e.toStdString();
    }
    config::TConexaoApp app;
};

} // namespace

// One story in order: a push, a push that finds nothing to do, orders made on the app side, a
// download, then both once more. Later steps rely on the rows and codes left by earlier ones.
TEST_F(Sincronizacao, EnvioEBaixaDuasVezesSemEscreverNada)
{
    pessoa(10, QStringLiteral("123.456.789-01"));
    pessoa(11, QString());                       // two customers without a document stay two app people
    pessoa(12, QStringLiteral("000.000.000-00"), 1, QStringLiteral("11999998888"));
    pessoa(13, QStringLiteral("99.888.777/0001-66"), 2);   // another company: never pushed
    apoio::inserirMinimo(*m, QStringLiteral("PRODUTO"),
                         {{QStringLiteral("CODIGO"), 500},
                          {QStringLiteral("EMPRESA"), 1},
                          {QStringLiteral("DESCRICAO"), QStringLiteral("CAFE")},
                          {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                          {QStringLiteral("ATIVO"), QStringLiteral("S")},
                          {QStringLiteral("PR_VENDA"), QVariant::fromValue(db::Decimal::fromString(QStringLiteral("19.99")))},
                          {QStringLiteral("PR_CUSTO"), QVariant::fromValue(db::Decimal::fromString(QStringLiteral("0.10")))},
                          {QStringLiteral("QTD_ATUAL"), QVariant::fromValue(db::Decimal::fromString(QStringLiteral("1234567.125")))}});
    m->sql(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (7, 'ANA', 'S', 1)"));
    const qint64 umaCidade = m->valor(QStringLiteral("SELECT FIRST 1 CODIGO FROM CIDADE ORDER BY CODIGO")).toLongLong();
    if (umaCidade == 0)
        m->sql(QStringLiteral("INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3509502, 'CAMPINAS', 'SP', 35)"));
    const qint64 cidade = m->valor(QStringLiteral("SELECT FIRST 1 CODIGO FROM CIDADE ORDER BY CODIGO")).toLongLong();
    // The city is already in the app under another name. The push must leave that row alone, which
    // the NOME ANTIGO check below confirms.
    appSql(QStringLiteral("INSERT INTO cidade VALUES (%1, 'NOME ANTIGO', 35, 'SP')").arg(cidade));

    TSincronizacaoApp s(m->d(), app.Banco());
    const TLinhas primeiro = s.Enviar({});
    EXPECT_GT(primeiro.App, 0);
    // Customers 10, 11 and 12. The last two have no real document, one empty and one all zeros,
    // and must not be merged into one person because of that.
    EXPECT_EQ(app1(QStringLiteral("SELECT COUNT(*) FROM pessoa")), QStringLiteral("3"));
    // The app keeps the document without punctuation, while the local side keeps it formatted.
    EXPECT_EQ(app1(QStringLiteral("SELECT cnpj FROM pessoa WHERE codigolocal = 10")), QStringLiteral("12345678901"));
    // A null mobile number is sent as ten zeros.
    EXPECT_EQ(app1(QStringLiteral("SELECT celular1 FROM pessoa WHERE codigolocal = 11")), QStringLiteral("0000000000"));
    EXPECT_EQ(app1(QStringLiteral("SELECT COUNT(*) FROM pessoa WHERE complemento = '' AND isento = '0'")), QStringLiteral("3"));
    EXPECT_EQ(app1(QStringLiteral("SELECT celular1 FROM pessoa WHERE codigolocal = 12")), QStringLiteral("11999998888"));
    // The amounts arrive exact to the cent. The quantity has three decimals locally and two in the
    // app, so 1234567.125 becomes 1234567.13.
    EXPECT_EQ(app1(QStringLiteral("SELECT CONCAT(pr_custo, '|', pr_venda, '|', qtd_atual) FROM produto WHERE codigo = 500")),
              QStringLiteral("0.10|19.99|1234567.13"));
    EXPECT_EQ(app1(QStringLiteral("SELECT descricao FROM cidade WHERE codigo = %1").arg(cidade)), QStringLiteral("NOME ANTIGO"));
    EXPECT_EQ(app1(QStringLiteral("SELECT nome FROM vendedor WHERE codigo = 7")), QStringLiteral("ANA"));
    EXPECT_EQ(s.Enviar({}).App, 0);

    // Orders made in the app: one of the CPF customer, one of a customer the app registered
    // without a document, one already linked to a local quotation.
    const QString cpf = app1(QStringLiteral("SELECT codigo FROM pessoa WHERE codigolocal = 10"));
    appSql(QStringLiteral("INSERT INTO pessoa (codigo, tipo, cnpj, ie, fantasia, razao, endereco, municipio, bairro, uf, codmun, cep, celular1) "
                          "VALUES (900, 'F', '', 'ISENTO', 'NOVO', 'NOVO DO APP', 'RUA A', 'CAMPINAS', 'CENTRO', 'SP', 3509502, '13000000', '1')"));
    // Quotation 77 is already tied to app order 3 through CODIGO_WEB. Its old item 9001 is there
    // to be replaced by the download.
    m->sql(QStringLiteral("INSERT INTO ORCAMENTO (CODIGO, CODIGO_WEB, SITUACAO, FKEMPRESA) VALUES (77, 3, 'A', 1)"));
    m->sql(QStringLiteral("INSERT INTO ORCAMENTO_ITEM (CODIGO, FK_ORCAMENTO, ITEM, DESCRICAO) VALUES (9001, 77, 1, 'VELHO')"));
    // Order 1 adds up as 2.000 x 19.99 = 39.98, less 0.01 = 39.97, so a binary rounding error
    // would show. Order 3 carries local code 77 but is still in situation A, which keeps it
    // waiting for download.
    appSql(QStringLiteral("INSERT INTO orcamento (codigo, data, fk_cliente, forma_pagamento, situacao, total, subtotal, desconto, codigolocal, fk_vendedor) "
                          "VALUES (1, '2026-12-01', %1, 'PIX', 'A', 39.97, 39.98, 0.01, NULL, 7), "
                          "(2, '2026-12-02', 900, 'DINHEIRO', 'A', 10.00, 10.00, 0, NULL, 7), "
                          "(3, '2026-12-03', %1, 'PIX', 'A', 5.00, 5.00, 0, 77, 7)")
               .arg(cpf));
    appSql(QStringLiteral("INSERT INTO orcamento_item (fk_orcamento, fk_produto, qtd, preco, total) VALUES "
                          "(1, 500, 2.000, 19.99, 39.98), (2, 500, 0.500, 20.00, 10.00), (3, 500, 1, 5.00, 5.00), (3, 501, 1, 0.00, 0.00)"));

    const TLinhas baixa = s.Baixar();
    EXPECT_GT(baixa.Local, 0);
    // The new person, linked both ways.
    const qint64 novoLocal = m->valor(QStringLiteral("SELECT CODIGO FROM PESSOA WHERE CODIGO_WEB = 900")).toLongLong();
    ASSERT_GT(novoLocal, 0);
    // The link has to exist on both sides: CODIGO_WEB in the local person and codigolocal in the
    // app's.
    EXPECT_EQ(app1(QStringLiteral("SELECT codigolocal FROM pessoa WHERE codigo = 900")).toLongLong(), novoLocal);
    // The app's empty document is stored locally as fourteen zeros.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT CNPJ FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), novoLocal}}).toString(),
              QStringLiteral("00000000000000"));

    db::Query q(m->c());
    // Sorting by CODIGO_WEB returns app orders 1, 2 and 3 in that sequence, which the three reads
    // below depend on.
    q.exec(QStringLiteral("SELECT CODIGO, CODIGO_WEB, CNPJ, CLIENTE, FK_CLIENTE, CIDADE, TOTAL, SUBTOTAL, DESCONTO, FORMA_PAGAMENTO, FKVENDEDOR, "
                          "(SELECT COUNT(*) FROM ORCAMENTO_ITEM I WHERE I.FK_ORCAMENTO = O.CODIGO) AS ITENS FROM ORCAMENTO O ORDER BY CODIGO_WEB"));
    ASSERT_TRUE(q.next());
    // The quotation shows the punctuated form, although the app holds the bare digits.
    EXPECT_EQ(q.field(QStringLiteral("CNPJ")).asString(), QStringLiteral("123.456.789-01"));
    EXPECT_EQ(q.field(QStringLiteral("FK_CLIENTE")).asInt(), 10);
    EXPECT_EQ(q.field(QStringLiteral("CIDADE")).asString(), QStringLiteral("CAMPINAS"));
    EXPECT_EQ(q.field(QStringLiteral("TOTAL")).asDecimal().toString(2), QStringLiteral("39.97"));
    EXPECT_EQ(q.field(QStringLiteral("SUBTOTAL")).asDecimal().toString(2), QStringLiteral("39.98"));
    EXPECT_EQ(q.field(QStringLiteral("DESCONTO")).asDecimal().toString(2), QStringLiteral("0.01"));
    EXPECT_EQ(q.field(QStringLiteral("FKVENDEDOR")).asInt(), 7);
    const qint64 primeiroLocal = q.field(QStringLiteral("CODIGO")).asInt();
    ASSERT_TRUE(q.next());
    // Order 2 belongs to person 900, who has no document. The person was imported, yet the
    // quotation goes to customer 1, with no city.
    EXPECT_EQ(q.field(QStringLiteral("CLIENTE")).asString(), QStringLiteral("CONSUMIDOR FINAL"));
    EXPECT_EQ(q.field(QStringLiteral("FK_CLIENTE")).asInt(), 1);
    EXPECT_TRUE(q.field(QStringLiteral("CIDADE")).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(QStringLiteral("CODIGO")).asInt(), 77);   // already linked: same code, items replaced
    EXPECT_EQ(q.field(QStringLiteral("ITENS")).asInt(), 2);
    EXPECT_FALSE(q.next());
    q.close();
    // Checked by code because the count of two alone would not show that the old item is gone.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM WHERE CODIGO = 9001")).toInt(), 0);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT QTD FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :O"), {{QStringLiteral("O"), primeiroLocal}})
                  .value<db::Decimal>()
                  .toString(3),
              QStringLiteral("2.000"));
    // Situation B together with a local code marks an order as downloaded; all three must have
    // both, which leaves PedidosAguardando empty.
    EXPECT_EQ(app1(QStringLiteral("SELECT COUNT(*) FROM orcamento WHERE situacao = 'B' AND codigolocal IS NOT NULL")), QStringLiteral("3"));
    EXPECT_EQ(app1(QStringLiteral("SELECT codigolocal FROM orcamento WHERE codigo = 1")).toLongLong(), primeiroLocal);
    EXPECT_TRUE(s.PedidosAguardando().isEmpty());

    // Both again: nothing written on either side.
    const TLinhas reenvio = s.Enviar({}), rebaixa = s.Baixar();
    // Enviar runs before Baixar, as the declarations above are evaluated in order. The sum covers
    // what each call wrote on each side.
    EXPECT_EQ(reenvio.App + reenvio.Local + rebaixa.App + rebaixa.Local, 0);
}

// The line cut by the relay in the middle of the product push, then between the local commit of
// an order and its marking in the app: both sides stay consistent and the next run completes
// without a second quotation.
TEST_F(Sincronizacao, LinhaCortadaNoMeioDoPassoEAntesDeMarcar)
{
    for (int i = 1; i <= 1200; ++i)   // more than one statement's worth of products
        apoio::inserirMinimo(*m, QStringLiteral("PRODUTO"),
                             {{QStringLiteral("CODIGO"), i},
                              {QStringLiteral("EMPRESA"), 1},
                              {QStringLiteral("DESCRICAO"), QStringLiteral("P%1").arg(i)},
                              {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    // The relay sits between the synchronization and the server. The fixture's own connection goes
    // direct, so the app side can still be inspected after a cut.
    fakes::ReleCorte rele(servidor().Host(), servidor().Porta());
    config::TParametrosApp viaRele = parametros();
    viaRele.Servidor = QStringLiteral("127.0.0.1:%1").arg(rele.Porta());
    // Only the product step is switched on, so the byte limit below falls within the product rows.
    const TEtapasEnvio produtos{false, false, true, false};
    {
        // The block closes the broken connection before the next stage opens a new one.
        config::TConexaoApp linha;
        ASSERT_TRUE(linha.Abrir(viaRele)) << linha.Erro().toStdString();
        TSincronizacaoApp s(m->d(), linha.Banco());
        rele.CortarApos(40000);   // the first statement of rows goes, the second is cut
        EXPECT_THROW(s.Enviar(produtos), std::runtime_error);
        // Shows that the relay did cut the line; otherwise the exception could have had another
        // cause.
        EXPECT_GE(rele.Cortes(), 1);
    }
    // Lifts the byte limit, so the connections that follow can pass through the same relay.
    rele.CortarApos(-1);
    EXPECT_EQ(app1(QStringLiteral("SELECT COUNT(*) FROM produto")), QStringLiteral("0"));   // the step is whole or nothing

    appSql(QStringLiteral("INSERT INTO orcamento (codigo, data, situacao, total, subtotal, desconto) VALUES (5, '2026-12-01', 'A', 1, 1, 0)"));
    appSql(QStringLiteral("INSERT INTO orcamento_item (fk_orcamento, fk_produto, qtd, preco, total) VALUES (5, 1, 1, 1, 1)"));
    {
        config::TConexaoApp linha;
        ASSERT_TRUE(linha.Abrir(viaRele)) << linha.Erro().toStdString();
        TSincronizacaoApp s(m->d(), linha.Banco());
        // AoPonto is called at named points of the run. At "pedido-gravado" the local commit is
        // done and the app has not been told yet, which is the gap this stage has to hit.
        s.AoPonto = [&](const QString &p) {
            if (p == QLatin1String("pedido-gravado"))
                rele.Cortar();
        };
        EXPECT_THROW(s.Baixar(), std::runtime_error);
    }
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO_WEB = 5")).toInt(), 1);
    // The order is saved locally but still open in the app, so the next download will meet it
    // again. CODIGO_WEB = 5 on the local row is what ties the two together.
    EXPECT_EQ(app1(QStringLiteral("SELECT situacao FROM orcamento WHERE codigo = 5")), QStringLiteral("A"));

    // The next run, through the same relay, completes.
    config::TConexaoApp linha;
    ASSERT_TRUE(linha.Abrir(viaRele)) << linha.Erro().toStdString();
    TSincronizacaoApp s(m->d(), linha.Banco());
    // All 1200 go now, since the interrupted push left none of them in the app.
    EXPECT_EQ(s.Enviar(produtos).App, 1200);
    s.Baixar();
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO_WEB = 5")).toInt(), 1);
    // The repeated download must not double the items either.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM I JOIN ORCAMENTO O ON O.CODIGO = I.FK_ORCAMENTO WHERE O.CODIGO_WEB = 5"))
                  .toInt(),
              1);
    // The mark that was lost is now made, and it carries the code of the quotation saved in the
    // interrupted run, not of a new one.
    EXPECT_EQ(app1(QStringLiteral("SELECT CONCAT(situacao, codigolocal) FROM orcamento WHERE codigo = 5")),
              QStringLiteral("B") + m->valor(QStringLiteral("SELECT CODIGO FROM ORCAMENTO WHERE CODIGO_WEB = 5")).toString());
}

// Two downloads race over the same forty waiting orders. Whichever of them takes an order, it must
// end up as one quotation with one item.
TEST_F(Sincronizacao, DuasBaixasAoMesmoTempoImportamUmaVez)
{
    QString valores;
    // Builds one multi-row VALUES list; the comma goes before every row but the first.
    for (int i = 1; i <= 40; ++i)
        valores += QStringLiteral("%1(%2, '2026-12-01', 'A', 1, 1, 0)").arg(i > 1 ? QStringLiteral(",") : QString()).arg(i);
    appSql(QStringLiteral("INSERT INTO orcamento (codigo, data, situacao, total, subtotal, desconto) VALUES ") + valores);
    appSql(QStringLiteral("INSERT INTO orcamento_item (fk_orcamento, fk_produto, qtd, preco, total) SELECT codigo, 1, 1, 1, 1 FROM orcamento"));
    // Each thread opens its own data module and its own app connection, because a Qt SQL
    // connection may only be used in the thread that created it.
    auto baixar = [&] {
        TDados dados;
        dados.Conexao.open(m->banco.params());
        config::TConexaoApp c;
        if (!c.Abrir(parametros()))
            return;
        TSincronizacaoApp s(dados, c.Banco());
        s.Baixar();
    };
    std::thread a(baixar), b(baixar);
    a.join();
    b.join();
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO WHERE CODIGO_WEB IS NOT NULL")).toInt(), 40);
    // Together with the count above this rules out duplicates: forty linked quotations carrying
    // forty different app codes means exactly one per order.
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(DISTINCT CODIGO_WEB) FROM ORCAMENTO")).toInt(), 40);
    EXPECT_EQ(m->valor(QStringLiteral("SELECT COUNT(*) FROM ORCAMENTO_ITEM")).toInt(), 40);
}
