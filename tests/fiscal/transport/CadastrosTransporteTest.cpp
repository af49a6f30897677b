// The transport registers: list statements (bound values), presets, the save checks in their
// order, the look-ups against the fakes, trailers, rights and the deletion check.

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/transport/cadastros/CadastrosTransporte.h"
#include "fiscal/transport/cadastros/ui/FrmCadastrosTransporte.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "tests/fakes/FakeCep.h"
#include "tests/fakes/FakeCnpj.h"
#include "tests/support/BancoTeste.h"
#include "ui/Botoes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace transporte;

namespace {

// Runs the transport register tests against one migrated database made once for the suite, with a
// new TDados and connection for each test. SetUp empties the tables the tests fill, then seeds two
// companies, the sales parameters, a city and full rights on four menus. From there a test either
// runs a built list statement through coluna, or drives a screen by its own methods and then reads
// the table with valor and the last message with ultimo. A responder answers the dialogs, so no
// test waits for a user. Rights and look-up settings are written before the screen that depends on
// them is built.
class Cadastros : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Migrating is done once and the result shared, so rows outlive a test unless SetUp
        // deletes them. The suite owns the object and TearDownTestSuite deletes it.
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("transport_cadastros")));
        pasta = teste::PastaPrograma(QStringLiteral("transport_cadastros"));
        // The same folder later holds the ini files that the look-up test writes, so it has to be
        // set before a screen is built.
        TLog::DefinirPastaPrograma(pasta);
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        // The global Dados has to point to this object before any screen or helper runs, and the
        // connection must be open before c() is first used in the deletes below.
        dados = std::make_unique<TDados>();
        Dados = dados.get();
        dados->Conexao.open(banco->params());
        // Detail tables come before their masters and trailers before vehicles, so no row is
        // deleted while another still points to it. Table names cannot be bound as values, hence
        // the arg() on this fixed list.
        for (const char *t : {"CTE_DETALHE", "CTE_MASTER", "MDFE_DETALHE", "MDFE_MASTER", "TOMADOR", "CTE_REMETENTE", "CTE_DESTINATARIO",
                              "VEICULOS_REBOQUE", "VEICULOS_CAVALO", "VENDAS_PARAMETROS", "EMPRESA", "PEMISSOES"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // Company 1 is the one logged in; company 2 exists so that tests can place rows that a
        // company filter must leave out. The city code and CEP given here are what a new service
        // taker is expected to start with.
        for (int e : {1, 2})
            teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                                 {{QStringLiteral("CODIGO"), e}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE")},
                                  {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                                  {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308},
                                  {QStringLiteral("CEP"), QStringLiteral("01310100")}, {QStringLiteral("PESQUISA_POR_PARTE"), QStringLiteral("S")}},
                                 QStringLiteral("N"));
        teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}}, QStringLiteral("N"));
        // CIDADE is not among the emptied tables, so the row may be there already from an earlier
        // test or from the migration. Inserting it without this check could give a duplicate.
        if (valor(QStringLiteral("SELECT COUNT(*) FROM CIDADE WHERE CODIGO = 3550308")).toInt() == 0)
            c().execute(QStringLiteral("INSERT INTO CIDADE (CODIGO, DESCRICAO, UF) VALUES (3550308, 'SAO PAULO', 'SP')"));
        c().commit();
        // Company and user 1 must match the rows seeded above and the FKUSUARIO = 1 that direitos
        // writes; otherwise the screens would look for rights that nobody granted.
        dados->idEmpresa = 1;
        dados->idUsuario = 1;
        dados->aMenu.clear();
        direitos("MnTomador", "S", "S", "S");
        direitos("MnVeiculos", "S", "S", "S");
        direitos("MnRemetente", "S", "S", "S");
        direitos("MnDestinatario", "S", "S", "S");
        // The dialog log is static and keeps the messages of the test before, which ultimo would
        // otherwise report as this test's own.
        TDialogo::LimparPedidos();
        // Button 1 is the reply to every dialog. The deletion test relies on it as the "yes" to
        // the confirmation.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Botao(1); });
    }
    void TearDown() override
    {
        // The responder is static and has to be taken off by hand, or it would stay for whatever
        // runs next. The global is cleared so that it does not keep the address of a destroyed
        // TDados.
        TDialogo::RemoverRespondedor();
        dados.reset();
        Dados = nullptr;
    }
    db::Connection &c() { return dados->Conexao; }
    // Commits at once, so the row is already stored when a screen or a later statement looks for
    // it.
    void sql(const QString &s, const QVariantHash &p = {})
    {
        c().execute(s, p);
        c().commit();
    }
    // The commit ends the transaction the read used, and with it stores any insert still pending
    // on this connection.
    QVariant valor(const QString &s, const QVariantHash &p = {})
    {
        const QVariant v = c().scalar(s, p);
        c().commit();
        return v;
    }
    // Grants the three rights to user 1 on one menu, replacing what was there, so a test can call
    // it again to withdraw them. VISUALIZAR stays 'S' in each case: the screen can still be opened
    // when all three are "N".
    void direitos(const char *menu, const char *incluir, const char *editar, const char *excluir)
    {
        const QString m = QLatin1String(menu);
        int tela = valor(QStringLiteral("SELECT CODIGO FROM TELAS WHERE TELA = :T"), {{QStringLiteral("T"), m}}).toInt();
        // A missing row gives a null value, which toInt turns into 0, so 0 means the menu is not
        // registered yet. The new code is the highest plus one, or 1 on an empty table.
        if (tela == 0) {
            tela = valor(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM TELAS")).toInt();
            sql(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (:C, :T, :T, 'S')"), {{QStringLiteral("C"), tela}, {QStringLiteral("T"), m}});
        }
        // Deleting first leaves one rights row per screen for the user; a second row could leave
        // the old rights in force.
        sql(QStringLiteral("DELETE FROM PEMISSOES WHERE FKTELA = :T AND FKUSUARIO = 1"), {{QStringLiteral("T"), tela}});
        teste::InserirMinimo(c(), QStringLiteral("PEMISSOES"),
                             {{QStringLiteral("FKTELA"), tela}, {QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("VISUALIZAR"), QStringLiteral("S")},
                              {QStringLiteral("INCLUIR"), QLatin1String(incluir)}, {QStringLiteral("EDITAR"), QLatin1String(editar)},
                              {QStringLiteral("EXCLUIR"), QLatin1String(excluir)}},
                             QStringLiteral("N"));
        c().commit();
    }
    // Runs a built statement with its own bound values and gathers one column in the order the
    // rows arrive, so comparing the list checks the sorting as well as the content.
    QList<QVariant> coluna(const TConsultaCadastro &q, const char *campo)
    {
        QList<QVariant> r;
        db::Query x(c());
        x.exec(q.sql, q.parametros);
        while (x.next())
            r << x.field(QLatin1String(campo)).value();
        x.close();
        c().commit();
        return r;
    }
    // Inserts an active sender or recipient; the type only chooses the table, so the same code can
    // exist in both.
    void parte(TTipoParte t, int codigo, int empresa, const char *nome)
    {
        sql(QStringLiteral("INSERT INTO %1 (CODIGO, NOME, FK_EMPRESA, ATIVO) VALUES (:C, :N, :E, 1)").arg(TabelaDaParte(t)),
            {{QStringLiteral("C"), codigo}, {QStringLiteral("N"), QString::fromUtf8(nome)}, {QStringLiteral("E"), empresa}});
    }
    // Joins title and text with a bar, so a test can compare both at once or, with
    // startsWith("Falha|"), the title alone. Gives an empty string when no dialog was shown.
    static QString ultimo()
    {
        const auto &p = TDialogo::Pedidos();
        return p.isEmpty() ? QString() : p.back().Titulo + u'|' + p.back().Texto;
    }
    // The cast gives null when the field is not a line edit, and the callers use the result
    // directly, so the name must be that of a text field.
    static QLineEdit *edit(TfrmCadastroTransporte &f, const char *campo) { return qobject_cast<QLineEdit *>(f.Campo(QLatin1String(campo))); }
    // The text must match an entry exactly: findText gives -1 for an unknown one, and setting
    // index -1 leaves the box with nothing chosen.
    static void escolhe(TfrmCadastroTransporte &f, const char *campo, const QString &texto)
    {
        auto *b = qobject_cast<QComboBox *>(f.Campo(QLatin1String(campo)));
        b->setCurrentIndex(b->findText(texto));
    }

    static teste::Banco *banco;
    static QString pasta;
    std::unique_ptr<TDados> dados;
};
teste::Banco *Cadastros::banco = nullptr;
QString Cadastros::pasta;

QList<QVariant> ints(std::initializer_list<int> v)
{
    QList<QVariant> r;
    for (int i : v)
        r << QVariant(i);
    return r;
}
// Turns the variants into plain ints, so the expected lists do not depend on the numeric type the
// driver returns. A null would appear as 0.
QList<int> comoInts(const QList<QVariant> &v)
{
    QList<int> r;
    for (const auto &x : v)
        r << x.toInt();
    return r;
}

} // namespace

// ------------------------------------------------------------------ service takers

TEST_F(Cadastros, TakerCodeSearchIsAPrefixOfTheCodeAcrossCompanies)
{
    // 212 contains "12" without starting with it, so it tells a prefix search from one that
    // matches anywhere. Codes 12 and 212 belong to company 2 and are still expected, as this list
    // does not filter by company.
    for (auto [codigo, empresa] : std::vector<std::pair<int, int>>{{1234, 1}, {12, 2}, {120, 1}, {5, 1}, {212, 2}})
        sql(QStringLiteral("INSERT INTO TOMADOR (CODIGO, RAZAO, FKEMPRESA) VALUES (:C, :R, :E)"),
            {{QStringLiteral("C"), codigo}, {QStringLiteral("R"), QStringLiteral("T%1").arg(codigo)}, {QStringLiteral("E"), empresa}});
    // Index 0 searches the code and 1 the name. The empty search expects 5, 12, 120, 212, 1234,
    // which is numeric order; sorted as text, 5 would come last. In the last three cases the quote
    // and the percent sign count as ordinary characters, so nothing matches.
    struct Caso {
        int idx;
        QString texto, ordem;
        QList<int> esperado;
    } casos[] = {
        {0, QStringLiteral("12"), QStringLiteral("ASC"), {12, 120, 1234}},
        {0, QStringLiteral("12"), QStringLiteral("DESC"), {1234, 120, 12}},
        {0, QString(), QStringLiteral("ASC"), {5, 12, 120, 212, 1234}},
        {1, QStringLiteral("T12"), QStringLiteral("ASC"), {12, 120, 1234}},
        {0, QStringLiteral("1'2"), QStringLiteral("ASC"), {}},
        {1, QStringLiteral("T' OR 1=1 --"), QStringLiteral("ASC"), {}},
        {1, QStringLiteral("%"), QStringLiteral("ASC"), {}},
    };
    for (const auto &k : casos)
        EXPECT_EQ(comoInts(coluna(MontaListaTomador(k.idx, k.texto, k.ordem), "CODIGO")), k.esperado) << k.texto.toStdString();
}

TEST_F(Cadastros, TakerScreenTitleClicksToggleTheOrderAndBlankTradeNameIsRefused)
{
    TfrmTomador f(*dados);
    f.show();
    EXPECT_EQ(f.idx, 0);
    EXPECT_EQ(f.vOrdem, QStringLiteral("ASC"));
    // Clicking the column already in use turns the order round, while clicking another one makes
    // it the search column and starts again at ASC.
    f.ClicarTitulo(0);
    EXPECT_EQ(f.vOrdem, QStringLiteral("DESC"));
    f.ClicarTitulo(1);
    EXPECT_EQ(f.idx, 1);
    EXPECT_EQ(f.vOrdem, QStringLiteral("ASC"));
    EXPECT_EQ(f.lblLocalizar->text(), QStringLiteral("F6 | Localizar <<Tomador>>"));

    // A new record starts with the city code and CEP that SetUp gave company 1.
    f.Novo();
    ASSERT_FALSE(f.NaLista());
    EXPECT_EQ(f.Registro().texto(QStringLiteral("TIPO")), QStringLiteral("JURÍDICA"));
    EXPECT_EQ(f.Registro().inteiro(QStringLiteral("CODMUN")), 3550308);
    EXPECT_EQ(f.Registro().texto(QStringLiteral("CEP")), QStringLiteral("01310100"));
    edit(f, "RAZAO")->setText(QStringLiteral("TRANSPORTES ALFA"));
    // Spaces alone count as blank, so the save is refused and the focus moves to the field at
    // fault.
    edit(f, "FANTASIA")->setText(QStringLiteral("   "));
    EXPECT_FALSE(f.Gravar());
    EXPECT_EQ(ultimo(), QStringLiteral("Falta preencher|Informe a Fantasia do Tomador !"));
    EXPECT_EQ(f.focusWidget(), f.Campo(QStringLiteral("FANTASIA")));
    // Both names are blank now and the message is about RAZAO, which shows that it is checked
    // before FANTASIA.
    edit(f, "RAZAO")->setText(QString());
    EXPECT_FALSE(f.Gravar());
    EXPECT_EQ(ultimo(), QStringLiteral("Falta preencher|Informe a Razão Social do Tomador !"));
    edit(f, "RAZAO")->setText(QStringLiteral("TRANSPORTES ALFA"));
    edit(f, "FANTASIA")->setText(QStringLiteral("ALFA"));
    // A successful save goes back to the list; the value is then read from the table, not from the
    // screen.
    EXPECT_TRUE(f.Gravar());
    EXPECT_TRUE(f.NaLista());
    EXPECT_EQ(valor(QStringLiteral("SELECT FANTASIA FROM TOMADOR WHERE RAZAO = 'TRANSPORTES ALFA'")).toString(), QStringLiteral("ALFA"));
}

TEST_F(Cadastros, LookUpsFillInUpperCaseAndTheirFailuresWriteNothing)
{
    const QString chave = QStringLiteral("chave-de-teste-com-31-caracteres");
    // The fake reports city code 9999999 while the local table has 3550308 for the same city, so
    // the check further down can tell which of the two ends up in the record.
    fakes::FakeCep cep(chave);
    cep.conhece(QStringLiteral("01310100"), {QStringLiteral("Avenida"), QStringLiteral("Paulista"), QStringLiteral("Bela Vista"), QString(),
                                             QStringLiteral("Sao Paulo"), QStringLiteral("9999999"), QStringLiteral("SP")});
    fakes::FakeCnpj cnpj;
    cnpj.Exemplos();
    // Address and key of the services come from the sales parameters, so they are stored before
    // the screen is built. SetUp left a single row there, which is why no WHERE is needed.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CEP_URL = :U, CEP_CHAVE = :K, CNPJ_URL = :C"),
        {{QStringLiteral("U"), cep.url()}, {QStringLiteral("K"), chave}, {QStringLiteral("C"), cnpj.base()}});
    // The fakes use their own certificate authority, which the clients have to be told to accept.
    // Each QSettings is a temporary, and its destruction at the end of the statement writes the
    // file.
    QSettings(pasta + QStringLiteral("/EnderecosCep.ini"), QSettings::IniFormat).setValue(QStringLiteral("Cep/CAConfiavel"), cep.caPem());
    QSettings(pasta + QStringLiteral("/EnderecosCnpj.ini"), QSettings::IniFormat).setValue(QStringLiteral("Cnpj/CAConfiavel"), cnpj.caPem());

    TfrmTomador f(*dados);
    f.show();
    f.Novo();
    edit(f, "CEP")->setText(QStringLiteral("01310100"));
    // The street type and name arrive as two values and are joined in capitals: "Avenida" and
    // "Paulista" become "AVENIDA PAULISTA". Both the record and the visible field must show it.
    f.PesquisarCep();
    EXPECT_EQ(f.Registro().texto(QStringLiteral("ENDERECO")), QStringLiteral("AVENIDA PAULISTA"));
    EXPECT_EQ(f.Registro().texto(QStringLiteral("BAIRRO")), QStringLiteral("BELA VISTA"));
    EXPECT_EQ(f.Registro().texto(QStringLiteral("MUNICIPIO")), QStringLiteral("SAO PAULO"));
    EXPECT_EQ(f.Registro().inteiro(QStringLiteral("CODMUN")), 3550308) << "the local city table's code wins";
    EXPECT_EQ(edit(f, "ENDERECO")->text(), QStringLiteral("AVENIDA PAULISTA"));

    struct Caso {
        fakes::FakeCep::Modo modo;
        const char *cep;
        QString esperado;
    } casos[] = {
        {fakes::FakeCep::Modo::Normal, "99999999", QStringLiteral("Nada encontrado|Nenhum Endereço encontrado")},
        {fakes::FakeCep::Modo::Erro500, "01310100", QStringLiteral("Falha|")},
        {fakes::FakeCep::Modo::Malformado, "01310100", QStringLiteral("Falha|")},
    };
    // This address differs from what the look-up gave before, so a failed look-up that still wrote
    // something would show. An unknown CEP has its own message, while HTTP 500 and a malformed
    // answer both end in "Falha".
    edit(f, "ENDERECO")->setText(QStringLiteral("RUA ANTIGA"));
    for (const auto &k : casos) {
        cep.modo(k.modo);
        // Clearing in each round makes sure the message examined comes from this look-up and not
        // from the one before.
        TDialogo::LimparPedidos();
        edit(f, "CEP")->setText(QLatin1String(k.cep));
        f.PesquisarCep();
        EXPECT_TRUE(ultimo().startsWith(k.esperado)) << ultimo().toStdString();
        EXPECT_EQ(f.Registro().texto(QStringLiteral("ENDERECO")), QStringLiteral("RUA ANTIGA"));
    }

    // The company look-up: a person is refused; the service's HTTP 500 ends in "Falha".
    escolhe(f, "TIPO", QStringLiteral("FÍSICA"));
    TDialogo::LimparPedidos();
    f.PesquisarPessoaJuridica();
    EXPECT_EQ(ultimo(), QStringLiteral("Atenção|Não é possivel buscar informações de pessoas físicas!"));
    EXPECT_EQ(f.Registro().texto(QStringLiteral("RAZAO")), QString());
    // The fake has received no request at all, so the refusal comes before anything is sent.
    EXPECT_TRUE(cnpj.alvos().isEmpty());
    escolhe(f, "TIPO", QStringLiteral("JURÍDICA"));
    // The fake picks its answer by the CNPJ: this one brings the HTTP 500, and kCompleta below
    // brings a full company.
    edit(f, "CNPJ")->setText(QLatin1String(fakes::FakeCnpj::kErro500));
    TDialogo::LimparPedidos();
    f.PesquisarPessoaJuridica();
    EXPECT_TRUE(ultimo().startsWith(QStringLiteral("Falha|"))) << ultimo().toStdString();
    EXPECT_EQ(f.Registro().texto(QStringLiteral("RAZAO")), QString());
    edit(f, "CNPJ")->setText(QLatin1String(fakes::FakeCnpj::kCompleta));
    TDialogo::LimparPedidos();
    f.PesquisarPessoaJuridica();
    // The name must be filled before the next comparison means anything, since an empty text
    // equals its own upper case.
    EXPECT_FALSE(f.Registro().texto(QStringLiteral("RAZAO")).isEmpty()) << ultimo().toStdString();
    EXPECT_EQ(f.Registro().texto(QStringLiteral("RAZAO")), f.Registro().texto(QStringLiteral("RAZAO")).toUpper());
}

// ------------------------------------------------------------------ vehicles

TEST_F(Cadastros, PlatesAreStoredAsLettersAndDigitsAndSearchedByPrefix)
{
    // Everything but letters and digits is dropped, the rest is put in capitals and cut at seven
    // characters. "AB-C1D234" becomes ABC1D234, eight characters, and so ABC1D23.
    struct {
        const char *tipado, *guardado;
    } placas[] = {{"abc-1234", "ABC1234"}, {"ABC1D23", "ABC1D23"}, {" xyz 9a99 ", "XYZ9A99"}, {"AB-C1D234", "ABC1D23"}};
    for (const auto &p : placas)
        EXPECT_EQ(NormalizaPlaca(QLatin1String(p.tipado)), QLatin1String(p.guardado));
    // XABC123 has ABC in the middle and must stay out of a search for "abc".
    for (const char *p : {"ABC1234", "ABC1D23", "XABC123", "BCD2E34"})
        sql(QStringLiteral("INSERT INTO VEICULOS_CAVALO (PLACA, DESCRICAO, ATIVO) VALUES (:P, :D, 'S')"),
            {{QStringLiteral("P"), QLatin1String(p)}, {QStringLiteral("D"), QStringLiteral("CAVALO ") + QLatin1String(p)}});
    auto placasDe = [this](const TConsultaCadastro &q) {
        QStringList r;
        for (const auto &v : coluna(q, "PLACA"))
            r << v.toString();
        return r;
    };
    // The typed text goes through the same clean-up as the stored plate: "ABC-1D" is searched as
    // ABC1D, which finds ABC1D23 and leaves out ABC1234.
    EXPECT_EQ(placasDe(MontaListaVeiculos(0, QStringLiteral("abc"), QStringLiteral("ASC"))), (QStringList{QStringLiteral("ABC1234"), QStringLiteral("ABC1D23")}));
    EXPECT_EQ(placasDe(MontaListaVeiculos(0, QStringLiteral("ABC-1D"), QStringLiteral("ASC"))), QStringList{QStringLiteral("ABC1D23")});
    EXPECT_EQ(placasDe(MontaListaVeiculos(1, QStringLiteral("CAVALO B"), QStringLiteral("DESC"))), QStringList{QStringLiteral("BCD2E34")});
    EXPECT_TRUE(placasDe(MontaListaVeiculos(1, QStringLiteral("'"), QStringLiteral("ASC"))).isEmpty());
    EXPECT_TRUE(placasDe(MontaListaVeiculos(2, QStringLiteral("x' or '1'='1"), QStringLiteral("ASC"))).isEmpty());
}

TEST_F(Cadastros, VehicleChecksTrailersOfTheVehicleAndNoDdlOnSave)
{
    TfrmVeiculos f(*dados);
    f.show();
    f.Novo();
    ASSERT_FALSE(f.NaLista());
    EXPECT_EQ(f.Registro().texto(QStringLiteral("ATIVO")), QStringLiteral("S"));
    // Nothing has been typed yet and the plate is the first thing asked for; once it is given, the
    // description is next.
    EXPECT_FALSE(f.Gravar());
    EXPECT_EQ(ultimo(), QStringLiteral("Falta preencher|Digite a Placa!"));
    EXPECT_EQ(f.focusWidget(), f.Campo(QStringLiteral("PLACA")));
    edit(f, "PLACA")->setText(QStringLiteral("abc-1d23"));
    EXPECT_FALSE(f.Gravar());
    EXPECT_EQ(ultimo(), QStringLiteral("Falta preencher|Digite a Descrição!"));
    edit(f, "DESCRICAO")->setText(QStringLiteral("SCANIA R450"));
    EXPECT_TRUE(f.Gravar());
    // The plate was typed as "abc-1d23" and is found here in its normalised form, so saving
    // applies the clean-up too.
    EXPECT_EQ(valor(QStringLiteral("SELECT DESCRICAO FROM VEICULOS_CAVALO WHERE PLACA = 'ABC1D23'")).toString(), QStringLiteral("SCANIA R450"));

    // Editing it: trailers typed in the grid belong to it.
    TDialogo::LimparPedidos();
    // The vehicle just saved is the only one in the table, so it is the row that gets opened, and
    // it opens without any question.
    f.Alterar();
    ASSERT_FALSE(f.NaLista());
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty()) << ultimo().toStdString();
    EXPECT_EQ(edit(f, "DESCRICAO")->text(), QStringLiteral("SCANIA R450"));
    // Each saved trailer leaves a blank row beneath it, so the second one goes to row 1. That
    // second one gives only its plate: the other columns may be left out. Trailer plates are
    // normalised like the vehicle's, "rbq-1a23" to RBQ1A23.
    EXPECT_TRUE(f.GravarReboque(0, {QStringLiteral("rbq-1a23"), QStringLiteral("CAMPINAS"), QStringLiteral("SP")}, -1));
    EXPECT_TRUE(f.GravarReboque(1, {QStringLiteral("RBQ2B34")}, -1));
    EXPECT_EQ(f.grdReboques->rowCount(), 3) << "two trailers and the row for a new one";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM VEICULOS_REBOQUE WHERE PLACA_CAVALO = 'ABC1D23'")).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT PLACA FROM VEICULOS_REBOQUE WHERE MUNICIPIO = 'CAMPINAS'")).toString(), QStringLiteral("RBQ1A23"));
    EXPECT_TRUE(f.Gravar());
}

TEST_F(Cadastros, VehicleOpenedFromAnEditorShowsItsListAndRightsHideNew)
{
    sql(QStringLiteral("INSERT INTO VEICULOS_CAVALO (PLACA, DESCRICAO, ATIVO) VALUES ('AAA1111', 'TRUCK', 'S')"));
    {
        // With localiza called first, the later Novo and show must still end on the list with no
        // record in edit. The inner block destroys this screen before the rights change.
        TfrmVeiculos f(*dados);
        f.localiza();
        f.Novo();
        f.show();
        EXPECT_TRUE(f.NaLista());
        EXPECT_EQ(f.Linhas(), 1);
        EXPECT_FALSE(f.Registro().emEdicao());
    }
    // The rights are withdrawn before the four screens are built, so each one starts without them.
    for (const char *menu : {"MnTomador", "MnVeiculos", "MnRemetente", "MnDestinatario"})
        direitos(menu, "N", "N", "N");
    std::vector<std::unique_ptr<TfrmCadastroTransporte>> telas;
    telas.push_back(std::make_unique<TfrmTomador>(*dados));
    telas.push_back(std::make_unique<TfrmVeiculos>(*dados));
    telas.push_back(std::make_unique<TfrmRemetente>(*dados));
    telas.push_back(std::make_unique<TfrmDestinatario>(*dados));
    for (auto &t : telas) {
        // In Qt a widget counts as visible only once its window is shown; without show() the two
        // checks on the buttons would pass whatever the rights were.
        t->show();
        EXPECT_FALSE(t->bbNovo->isVisible()) << t->objectName().toStdString();
        EXPECT_FALSE(t->bbAlterar->isVisible()) << t->objectName().toStdString();
        // The methods are called directly, past the hidden buttons, and must refuse on their own
        // by staying on the list.
        t->Novo();
        t->Alterar();
        EXPECT_TRUE(t->NaLista()) << t->objectName().toStdString();
    }
}

// ------------------------------------------------------------------ senders and recipients

TEST_F(Cadastros, PartySaveChecksRunInOrder)
{
    // The record lives only in the data set: it is inserted, checked and finally cancelled, so the
    // table itself is never written.
    db::DataSet p(c(), QStringLiteral("CTE_DESTINATARIO"));
    p.abrirVazio();
    p.inserir();
    struct Passo {
        const char *campo, *valor;
        const char *falha;   // the refusal before the value is given
    } passos[] = {
        {"PESSOA", "JURÍDICA", "Digite o Tipo de Pessoa!"},
        {"CNPJ", "11.222.333/0001-81", "Digite CNPJ!"},
        {"NOME", "DESTINO LTDA", "Digite NOME!"},
        {"ENDERECO", "RUA A", "Digite ENDEREÇO!"},
        {"BAIRRO", "CENTRO", "Digite BAIRRO!"},
        {"CIDADE", "SAO PAULO", "Digite MUNICIPIO!"},
        {"UF", "SP", "Digite UF!"},
    };
    // Checks first and fills in afterwards: each round expects the complaint about the one field
    // still missing, then supplies it. With nothing set the type of person is asked for; once
    // PESSOA is given, the CNPJ is next. Inserting a check between two others means adding a row
    // here.
    for (const auto &k : passos) {
        const auto f = ConfereParte(p, TTipoParte::Destinatario);
        ASSERT_TRUE(f.has_value()) << k.falha;
        EXPECT_EQ(f->texto, QString::fromUtf8(k.falha));
        EXPECT_EQ(f->titulo, QStringLiteral("Falta preencher"));
        p.definir(QLatin1String(k.campo), QString::fromUtf8(k.valor));
    }
    EXPECT_FALSE(ConfereParte(p, TTipoParte::Destinatario).has_value());

    // Documents (steps 4 to 6) before the address; each refusal is the validator's text.
    struct Doc {
        const char *pessoa, *cnpj, *ie;
        bool aceito;
    } docs[] = {
        {"FÍSICA", "000.000.000-00", "", true},
        {"FÍSICA", "123.456.789-00", "", false},
        {"FÍSICA", "529.982.247-25", "ABC", true},   // a person's RG is not checked
        {"JURÍDICA", "00.000.000/0000-00", "", true},
        {"JURÍDICA", "11.222.333/0001-00", "", false},
        {"JURÍDICA", "11.222.333/0001-81", "0", true},
        {"JURÍDICA", "11.222.333/0001-81", "isento", true},
        {"JURÍDICA", "11.222.333/0001-81", "ISENTO", true},
        {"JURÍDICA", "11.222.333/0001-81", "   ", true},
        {"JURÍDICA", "11.222.333/0001-81", "123", false},
    };
    // With the address blank again there is a refusal in every case. An accepted document
    // therefore shows as "Digite ENDEREÇO!", the next check in line, and a rejected one as some
    // other text with the erro flag set.
    p.definir(QStringLiteral("ENDERECO"), QString());
    for (auto tipo : {TTipoParte::Remetente, TTipoParte::Destinatario})
        for (const auto &d : docs) {
            p.definir(QStringLiteral("PESSOA"), QString::fromUtf8(d.pessoa));
            p.definir(QStringLiteral("CNPJ"), QLatin1String(d.cnpj));
            p.definir(QStringLiteral("IE"), QLatin1String(d.ie));
            const auto f = ConfereParte(p, tipo);
            ASSERT_TRUE(f.has_value());
            if (d.aceito) {
                EXPECT_EQ(f->texto, QStringLiteral("Digite ENDEREÇO!")) << d.cnpj << " " << d.ie;
            } else {
                EXPECT_TRUE(f->erro) << d.cnpj << " " << d.ie;
                EXPECT_NE(f->texto, QStringLiteral("Digite ENDEREÇO!"));
            }
        }
    p.cancelar();
}

// Recipients honour the search-by-part flag: "SILVA" finds 7 and 70 with it, but only 70, SILVANA
// ROCHA, without it. Senders match from the start even with the flag on, so JOAO DA SILVA is left
// out. A code must match whole: "7" does not bring 70. Recipient 8 belongs to company 2 and does
// not appear for company 1.
TEST_F(Cadastros, PartyListsFilterTheCompanyAndSearchNamesAndCodes)
{
    parte(TTipoParte::Destinatario, 7, 1, "JOAO DA SILVA");
    parte(TTipoParte::Destinatario, 70, 1, "SILVANA ROCHA");
    parte(TTipoParte::Destinatario, 8, 2, "MARIA SILVA");
    parte(TTipoParte::Remetente, 7, 1, "JOAO DA SILVA");
    parte(TTipoParte::Remetente, 9, 1, "SILVA E FILHOS");
    struct Caso {
        TTipoParte tipo;
        int idx;
        QString texto;
        bool porParte;
        QList<int> esperado;
    } casos[] = {
        {TTipoParte::Destinatario, 1, QStringLiteral("SILVA"), true, {7, 70}},
        {TTipoParte::Destinatario, 1, QStringLiteral("silva"), false, {70}},
        {TTipoParte::Remetente, 1, QStringLiteral("SILVA"), true, {9}},
        {TTipoParte::Destinatario, 0, QStringLiteral("7"), true, {7}},
        {TTipoParte::Destinatario, 0, QString(), true, {7, 70}},
        {TTipoParte::Destinatario, 0, QStringLiteral("8"), true, {}},
        {TTipoParte::Destinatario, 0, QStringLiteral("7'"), true, {}},
        {TTipoParte::Remetente, 1, QStringLiteral("'"), true, {}},
        {TTipoParte::Destinatario, 1, QStringLiteral("SILVA' OR ''='"), true, {}},
    };
    for (const auto &k : casos)
        EXPECT_EQ(comoInts(coluna(MontaListaParte(k.tipo, k.idx, k.texto, QStringLiteral("ASC"), 1, k.porParte), "CODIGO")), k.esperado)
            << k.texto.toStdString();
}

// Covers the three ways a party can be in use (recipient of a CT-e, recipient in an MDF-e detail,
// sender of a CT-e), then the missing right, and last a deletion that goes through on the screen.
TEST_F(Cadastros, PartyDeletionNeedsTheRightAndNoDocumentPointingToIt)
{
    parte(TTipoParte::Destinatario, 1, 1, "USADO NO CTE");
    parte(TTipoParte::Destinatario, 2, 1, "USADO NO MDFE");
    parte(TTipoParte::Destinatario, 3, 1, "LIVRE");
    parte(TTipoParte::Remetente, 4, 1, "REMETENTE USADO");
    teste::InserirMinimo(c(), QStringLiteral("CTE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("FK_DESTINATARIO"), 1}, {QStringLiteral("FK_REMETENTE"), 4}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("MDFE_MASTER"), {{QStringLiteral("CODIGO"), 1}}, QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("MDFE_DETALHE"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FK_MDFE_MASTER"), 1}, {QStringLiteral("CHAVE"), QStringLiteral("X")},
                          {QStringLiteral("FK_DESTINATARIO"), 2}},
                         QStringLiteral("N"));
    // The documents are inserted without the sql helper, so they are committed here before
    // ExcluiParte looks for them.
    c().commit();
    const QString usado = QStringLiteral("Registro usado em CT-e ou MDF-e: não pode ser excluído.");
    // ExcluiParte returns the reason for a refusal and nothing when it deletes; value_or turns the
    // latter into an empty text, which would fail the comparison.
    EXPECT_EQ(ExcluiParte(*dados, TTipoParte::Destinatario, 1, true).value_or(QString()), usado);
    EXPECT_EQ(ExcluiParte(*dados, TTipoParte::Destinatario, 2, true).value_or(QString()), usado);
    EXPECT_EQ(ExcluiParte(*dados, TTipoParte::Remetente, 4, true).value_or(QString()), usado);
    // Recipient 3 is used nowhere, so the false passed as the right is the only reason left to
    // refuse. The count of 3 confirms that none of the calls deleted a row.
    EXPECT_TRUE(ExcluiParte(*dados, TTipoParte::Destinatario, 3, false).has_value());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO")).toInt(), 3);

    // Ctrl+Delete on the screen without EXCLUIR does nothing; with it, it asks and deletes.
    direitos("MnDestinatario", "S", "S", "N");
    {
        TfrmDestinatario f(*dados);
        f.show();
        // Switches the search to the name, so that typing "LIVRE" leaves only recipient 3 in the
        // list for Excluir to act on.
        f.ClicarTitulo(1);
        f.edtLocalizar->setText(QStringLiteral("LIVRE"));
        f.Excluir();
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO WHERE CODIGO = 3")).toInt(), 1);
    }
    direitos("MnDestinatario", "S", "S", "S");
    TfrmDestinatario f(*dados);
    f.show();
    f.ClicarTitulo(1);
    f.edtLocalizar->setText(QStringLiteral("LIVRE"));
    // Stops here unless exactly one row is listed, because the deletion acts on the current row.
    ASSERT_EQ(f.Linhas(), 1);
    TDialogo::LimparPedidos();
    // The responder's button 1 accepts the confirmation. The row must then be gone from the table
    // and from the list, which shows that the screen reloads after deleting.
    f.Excluir();
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().front().Titulo, QStringLiteral("Confirmação"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM CTE_DESTINATARIO WHERE CODIGO = 3")).toInt(), 0);
    EXPECT_EQ(f.Linhas(), 0);
}

TEST_F(Cadastros, SenderSavedThroughTheScreenWithItsPresets)
{
    TfrmRemetente f(*dados);
    f.show();
    f.Novo();
    ASSERT_FALSE(f.NaLista());
    EXPECT_EQ(f.Registro().texto(QStringLiteral("CONTRIBUINTE")), QStringLiteral("N"));
    EXPECT_EQ(f.Registro().inteiro(QStringLiteral("FK_EMPRESA")), 1);
    // 123.456.789-00 has wrong check digits and is refused as a document, although the address
    // fields are blank as well: the document is checked before them.
    escolhe(f, "PESSOA", QStringLiteral("FÍSICA"));
    edit(f, "CNPJ")->setText(QStringLiteral("123.456.789-00"));
    edit(f, "NOME")->setText(QStringLiteral("JOSE"));
    TDialogo::LimparPedidos();
    EXPECT_FALSE(f.Gravar());
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().back().Titulo, QStringLiteral("Documento inválido"));
    // A CPF of only zeros is accepted, as in the table of documents above, so the save can go on
    // to the address.
    edit(f, "CNPJ")->setText(QStringLiteral("000.000.000-00"));
    edit(f, "ENDERECO")->setText(QStringLiteral("RUA B"));
    edit(f, "BAIRRO")->setText(QStringLiteral("CENTRO"));
    edit(f, "ID_CIDADE")->setText(QStringLiteral("3550308"));
    // setText does not raise editingFinished, which Qt sends only when the user leaves the field
    // or presses Enter. It is emitted by hand so that the city name is filled in from the code.
    emit edit(f, "ID_CIDADE")->editingFinished();
    escolhe(f, "UF", QStringLiteral("SP"));
    qobject_cast<QCheckBox *>(f.Campo(QStringLiteral("CONTRIBUINTE")))->setChecked(true);
    EXPECT_TRUE(f.Gravar()) << ultimo().toStdString();
    // Joining the three fields checks them at once: if any of them were null, the whole text would
    // be null and the comparison would fail. The final 1 is the user set in SetUp.
    EXPECT_EQ(valor(QStringLiteral("SELECT CIDADE || '/' || CONTRIBUINTE || '/' || FK_USUARIO FROM CTE_REMETENTE WHERE NOME = 'JOSE'")).toString(),
              valor(QStringLiteral("SELECT TRIM(DESCRICAO) FROM CIDADE WHERE CODIGO = 3550308")).toString() + QStringLiteral("/S/1"))
        << "the city chosen by its code gives CIDADE its name";
}
