// The quick customer register: defaults of a new row, the required fields in order, the
// duplicate-name question, the nickname copy, and the address from the fake postal-code service
// (upper case, "nothing found", malformed body, silence; the key only in its header).
#include "tests/checkout/Apoio.h"

#include "checkout/CadPessoaRapidoVuk.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "tests/fakes/FakeCep.h"

#include <QDate>
#include <QSettings>

using namespace vuk_teste;
using vuk::TCadPessoaRapido;

namespace {

// Exercises the quick customer form without a screen. A test opens TCadPessoaRapido with code 0
// for a new customer or with an existing code, changes columns through Definir(), then calls
// Gravar(), Sair() or BuscarCep() and checks both the row held in Linha and the PESSOA table.
// Messages go to dialogos, which records them as "title|text" and answers questions with its
// confirmar flag, so that flag has to be set before the call that asks. Address searches talk to a
// local fake service through a real client.
const QString kMarias = QStringLiteral("RAZAO IN ('MARIA DA SILVA', 'X')");
const QString kChave = QStringLiteral("0123456789abcdefghijABCDEFGHIJ1"); // 31 characters

// Brings the customer and city tables to a known state and offers helpers for a stored customer, a
// filled form and a client of the fake service.
class CadRapido : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // Clears the codes from 5000 up, so that the next code can be predicted, and the names
        // counted by kMarias, so that those counts start at 0.
        sql(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO >= 5000 OR RAZAO IN ('MARIA DA SILVA', 'X')"));
        // The company's city supplies the defaults of a new customer: the first test expects
        // CAMPINAS, SP and this same code in CODMUN.
        sql(QStringLiteral("UPDATE EMPRESA SET ID_CIDADE = 3509502"));
        // Inserted only when absent, since the database may already hold this city. The address
        // test needs it to turn the name São Paulo into its code.
        if (contar(QStringLiteral("CIDADE"), QStringLiteral("CODIGO = 3550308")) == 0)
            inserirMinimo(c(), QStringLiteral("CIDADE"), {{QStringLiteral("CODIGO"), 3550308}, {QStringLiteral("DESCRICAO"), QStringLiteral("SAO PAULO")}, {QStringLiteral("UF"), QStringLiteral("SP")}});
        c().commit();
    }
    // Commits at once, so the row counts as stored by someone else by the time the form under test
    // reads or writes.
    void pessoa(int codigo, const QString &nome)
    {
        inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("RAZAO"), nome}, {QStringLiteral("EMPRESA"), 1}});
        c().commit();
    }
    // Fills the seven columns Gravar() insists on. The tests then change single columns, so a
    // refusal can be traced to the column they touched.
    void preencher(TCadPessoaRapido &f)
    {
        f.Definir(QStringLiteral("RAZAO"), QStringLiteral("MARIA DA SILVA"));
        f.Definir(QStringLiteral("ENDERECO"), QStringLiteral("RUA A"));
        f.Definir(QStringLiteral("NUMERO"), QStringLiteral("10"));
        f.Definir(QStringLiteral("BAIRRO"), QStringLiteral("CENTRO"));
        f.Definir(QStringLiteral("MUNICIPIO"), QStringLiteral("CAMPINAS"));
        f.Definir(QStringLiteral("CEP"), QStringLiteral("13010000"));
        f.Definir(QStringLiteral("UF"), QStringLiteral("SP"));
    }
    // The client trusts the fake's own CA. The time limit can be lowered so that a silent service
    // does not hold the test for the full 10 seconds.
    cep::ClienteCep cliente(const fakes::FakeCep &f, int tempoMs = 10000)
    {
        return cep::ClienteCep({f.url(), kChave, f.caPem(), tempoMs});
    }
};

} // namespace

TEST_F(CadRapido, NewCustomerTakesTheDefaultsAndTheTypedPhoneDigits)
{
    pessoa(5000, QStringLiteral("JOAO"));
    TCadPessoaRapido f(*dados);
    f.Abrir(0, QStringLiteral("(19) 99876-5432"));
    ASSERT_TRUE(f.Inserindo());
    const auto &l = f.Linha;
    // The highest stored code is 5000, so the form proposes 5001.
    EXPECT_EQ(l.value(QStringLiteral("CODIGO")).toInt(), 5001);
    // The phone typed with brackets, space and dash is kept as its 11 digits.
    EXPECT_EQ(l.value(QStringLiteral("CELULAR1")).toString(), QStringLiteral("19998765432"));
    EXPECT_EQ(l.value(QStringLiteral("TIPO")).toString(), QStringLiteral("FÍSICA"));
    EXPECT_EQ(l.value(QStringLiteral("CNPJ")).toString(), QStringLiteral("000.000.000-00"));
    EXPECT_EQ(l.value(QStringLiteral("ISENTO")).toString(), QStringLiteral("2"));
    EXPECT_EQ(l.value(QStringLiteral("CLI")).toString(), QStringLiteral("S"));
    EXPECT_EQ(l.value(QStringLiteral("FORN")).toString(), QStringLiteral("N"));
    EXPECT_EQ(l.value(QStringLiteral("UF")).toString(), QStringLiteral("SP"));
    EXPECT_EQ(l.value(QStringLiteral("MUNICIPIO")).toString(), QStringLiteral("CAMPINAS"));
    EXPECT_EQ(l.value(QStringLiteral("CODMUN")).toInt(), 3509502);
    EXPECT_EQ(l.value(QStringLiteral("DT_CADASTRO")).toDate(), QDate::currentDate());

    preencher(f);
    // The nickname is emptied first: leaving the field while it is blank copies the name into it.
    f.Definir(QStringLiteral("FANTASIA"), QString());
    f.SaiuDoApelido();
    EXPECT_EQ(f.Linha.value(QStringLiteral("FANTASIA")).toString(), QStringLiteral("MARIA DA SILVA"));

    // Another terminal took 5001 meanwhile: the row takes the next code when it is written.
    pessoa(5001, QStringLiteral("OUTRO"));
    ASSERT_TRUE(f.Gravar());
    EXPECT_EQ(f.Linha.value(QStringLiteral("CODIGO")).toInt(), 5002);
    // A second connection sees committed data alone, so finding the row there proves that Gravar()
    // ended its transaction.
    auto d2 = outroTerminal(banco->params(), 1);
    db::Query q(d2->Conexao);
    q.exec(QStringLiteral("SELECT RAZAO, FANTASIA, CELULAR1, CLI, EMPRESA FROM PESSOA WHERE CODIGO = 5002"));
    ASSERT_TRUE(q.next()) << "committed";
    EXPECT_EQ(q.field(QStringLiteral("FANTASIA")).asString().trimmed(), QStringLiteral("MARIA DA SILVA"));
    EXPECT_EQ(q.field(QStringLiteral("CELULAR1")).asString().trimmed(), QStringLiteral("19998765432"));
    EXPECT_EQ(q.field(QStringLiteral("EMPRESA")).asInt(), 1);
}

TEST_F(CadRapido, RequiredFieldsAreCheckedInOrderAndKeepTheFormOpen)
{
    // The array order is the order in which Gravar() must check the fields; each entry pairs a
    // column with its warning.
    const std::pair<const char *, const char *> ordem[] = {
        {"RAZAO", "Digite o NOME!"},    {"ENDERECO", "Digite o ENDEREÇO!"},   {"NUMERO", "Digite o NÚMERO!"},
        {"BAIRRO", "Digite o BAIRRO!"}, {"MUNICIPIO", "Digite o MUNICIPIO!"}, {"CEP", "Digite o CEP!"},
        {"UF", "Digite o UF!"}};
    TCadPessoaRapido f(*dados);
    // Two spaces, not an empty text, are written below: a field of blanks must count as missing.
    f.Abrir(0, QStringLiteral("19998765432"));
    preencher(f);
    // Blank every field, then fill them back one by one: each warning names the first still blank.
    for (const auto &[col, _] : ordem)
        f.Definir(QLatin1String(col), QStringLiteral("  "));
    for (const auto &[col, texto] : ordem) {
        dialogos->textos.clear();
        // In round one all seven are blank and the name is reported; by round three name and
        // address are filled, so the number is reported. Each round shows that the earlier fields
        // no longer stop the save.
        EXPECT_FALSE(f.Gravar());
        EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Falta preencher|") + QString::fromUtf8(texto));
        EXPECT_TRUE(f.Editando());
        // A single X is enough for any of these columns, postal code and state included, because
        // the check is for presence alone. The row is therefore saved under the name X, which is
        // why kMarias also counts that name.
        f.Definir(QLatin1String(col), QStringLiteral("X"));
    }
    // Seven refused saves must have written no row.
    EXPECT_EQ(contar(QStringLiteral("PESSOA"), kMarias), 0);
    EXPECT_TRUE(f.Gravar());
    EXPECT_EQ(contar(QStringLiteral("PESSOA"), kMarias), 1);
}

TEST_F(CadRapido, DuplicateNameAsksOnlyForAnotherRow)
{
    pessoa(5000, QStringLiteral("MARIA DA SILVA"));
    const QString pergunta = QStringLiteral("Confirmação|Já existe pessoa cadastrada com este NOME!\r\nDeseja Continuar?");

    TCadPessoaRapido nova(*dados);
    nova.Abrir(0, QString());
    preencher(nova);
    // With the answer set to no, the save stops, the form stays in edit and the count remains at
    // the one row stored above.
    dialogos->confirmar = false;
    EXPECT_FALSE(nova.Gravar()) << "\"Não\" stops";
    EXPECT_EQ(dialogos->ultimo(), pergunta);
    EXPECT_TRUE(nova.Editando());
    EXPECT_EQ(contar(QStringLiteral("PESSOA"), kMarias), 1);
    // The same form is saved again without refilling it, so the refused attempt must have kept the
    // typed values.
    dialogos->confirmar = true;
    EXPECT_TRUE(nova.Gravar());
    EXPECT_EQ(contar(QStringLiteral("PESSOA"), kMarias), 2);

    // Correcting the existing customer under its own name does not ask.
    pessoa(5005, QStringLiteral("CARLOS UNICO"));
    dialogos->textos.clear();
    TCadPessoaRapido mesma(*dados);
    mesma.Abrir(5005, QString());
    EXPECT_FALSE(mesma.Inserindo());
    preencher(mesma);
    // preencher() has just put MARIA DA SILVA in the name, which two rows now carry. Restoring the
    // customer's own name leaves its own row as the only match, and that one must not raise the
    // question.
    mesma.Definir(QStringLiteral("RAZAO"), QStringLiteral("CARLOS UNICO"));
    mesma.Definir(QStringLiteral("NUMERO"), QStringLiteral("99"));
    EXPECT_TRUE(mesma.Gravar());
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->textos.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT NUMERO FROM PESSOA WHERE CODIGO = 5005")).toString().trimmed(), QStringLiteral("99"));
}

TEST_F(CadRapido, LeavingAsksAndDropsTheEdit)
{
    TCadPessoaRapido f(*dados);
    f.Abrir(0, QString());
    preencher(f);
    // A refusal keeps the edit open, so the second Sair() still has something to drop.
    dialogos->confirmar = false;
    EXPECT_FALSE(f.Sair());
    EXPECT_TRUE(f.Editando());
    dialogos->confirmar = true;
    EXPECT_TRUE(f.Sair());
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Confirmação|Tem Certeza de que deseja sair da tela?"));
    // After the edit was dropped, Gravar() reports success without writing; the count of 0 below
    // confirms it.
    EXPECT_TRUE(f.Gravar()) << "nothing being edited: just closes";
    EXPECT_EQ(contar(QStringLiteral("PESSOA"), kMarias), 0);
}

TEST_F(CadRapido, AddressFromThePostalCodeService)
{
    fakes::FakeCep servico(kChave);
    // The values are street type, street, district, complement, city, city code and state. The
    // first two are joined into ENDERECO. The "x" is no number and "sp" is in lower case, to force
    // the lookup by name and the upper-casing.
    servico.conhece(QStringLiteral("01310100"), {QStringLiteral("Avenida"), QStringLiteral("Paulista"), QStringLiteral("Bela Vista"),
                                                 QStringLiteral("lado ímpar"), QStringLiteral("São Paulo"), QStringLiteral("x"), QStringLiteral("sp")});
    servico.conhece(QStringLiteral("13010000"), {QStringLiteral("Rua"), QStringLiteral("Barão de Jaguara"), QStringLiteral("Centro"),
                                                 QString(), QStringLiteral("Sao Paulo"), QStringLiteral("3550308"), QStringLiteral("SP")});
    TCadPessoaRapido f(*dados);
    f.Abrir(0, QString());
    // Typed with its dash; the request must carry the eight digits alone, as the check on
    // cep=01310100 shows.
    f.Definir(QStringLiteral("CEP"), QStringLiteral("01310-100"));
    f.BuscarCep(cliente(servico));
    EXPECT_EQ(f.Linha.value(QStringLiteral("ENDERECO")).toString(), QStringLiteral("AVENIDA PAULISTA"));
    EXPECT_EQ(f.Linha.value(QStringLiteral("BAIRRO")).toString(), QStringLiteral("BELA VISTA"));
    EXPECT_EQ(f.Linha.value(QStringLiteral("COMPLEMENTO")).toString(), QStringLiteral("LADO ÍMPAR"));
    EXPECT_EQ(f.Linha.value(QStringLiteral("MUNICIPIO")).toString(), QStringLiteral("SÃO PAULO"));
    EXPECT_EQ(f.Linha.value(QStringLiteral("UF")).toString(), QStringLiteral("SP"));
    // The new row started with Campinas in CODMUN, so this value can only come from the search.
    // The city table has SAO PAULO without the accent and must still match SÃO PAULO.
    EXPECT_EQ(f.Linha.value(QStringLiteral("CODMUN")).toInt(), 3550308) << "an IBGE code that is not a number: the city list's";
    // The city known to the database gives its IBGE code.
    f.Definir(QStringLiteral("CEP"), QStringLiteral("13010000"));
    f.BuscarCep(cliente(servico));
    EXPECT_EQ(f.Linha.value(QStringLiteral("CODMUN")).toInt(), 3550308);
    EXPECT_TRUE(dialogos->textos.isEmpty());
    // The key travels in its header only.
    ASSERT_EQ(servico.chaves().size(), 2);
    EXPECT_EQ(servico.chaves().first(), kChave);
    EXPECT_FALSE(servico.alvos().first().contains(kChave));
    EXPECT_TRUE(servico.alvos().first().contains(QStringLiteral("cep=01310100")));

    // A copy of the good address. Each failing case starts from it and must leave the address
    // columns as they were.
    const QVariantHash antes = f.Linha;
    struct Caso {
        const char *nome;
        fakes::FakeCep::Modo modo;
        QString cep;
        QString titulo;
        int tempoMs;
    };
    // The title separates an answer with no address ("Nada encontrado") from a search that could
    // not be done ("Falha"). The silent service gets 400 ms, so the time limit is reached quickly.
    const Caso casos[] = {
        {"nothing found", fakes::FakeCep::Modo::Normal, QStringLiteral("99999999"), QStringLiteral("Nada encontrado"), 10000},
        {"malformed body", fakes::FakeCep::Modo::Malformado, QStringLiteral("01310100"), QStringLiteral("Falha"), 10000},
        {"wrong key", fakes::FakeCep::Modo::Recusa401, QStringLiteral("01310100"), QStringLiteral("Falha"), 10000},
        {"silence", fakes::FakeCep::Modo::Silencio, QStringLiteral("01310100"), QStringLiteral("Falha"), 400},
        {"short code", fakes::FakeCep::Modo::Normal, QStringLiteral("0131"), QStringLiteral("Falha"), 10000},
    };
    for (const auto &k : casos) {
        servico.modo(k.modo);
        dialogos->textos.clear();
        // Restored before each case, so a column changed by one failure cannot hide or cause a
        // difference in the next.
        f.Linha = antes;
        f.Definir(QStringLiteral("CEP"), k.cep);
        f.BuscarCep(cliente(servico, k.tempoMs));
        // Exactly one message per failure; stopping here also keeps ultimo() from being read on an
        // empty list.
        ASSERT_EQ(dialogos->textos.size(), 1) << k.nome;
        EXPECT_TRUE(dialogos->ultimo().startsWith(k.titulo + QLatin1Char('|'))) << k.nome << ": " << dialogos->ultimo().toStdString();
        // CEP is left out of the comparison because the case itself has just changed it.
        for (const char *col : {"ENDERECO", "BAIRRO", "COMPLEMENTO", "MUNICIPIO", "CODMUN", "UF"})
            EXPECT_EQ(f.Linha.value(QLatin1String(col)), antes.value(QLatin1String(col))) << k.nome << " " << col;
    }
    EXPECT_EQ(dialogos->textos.size(), 1);
    servico.modo(fakes::FakeCep::Modo::Normal);
    dialogos->textos.clear();
    f.Definir(QStringLiteral("CEP"), QStringLiteral("99999999"));
    f.BuscarCep(cliente(servico));
    EXPECT_EQ(dialogos->ultimo(), QStringLiteral("Nada encontrado|Nenhum Endereço encontrado"));
}

TEST_F(CadRapido, ServiceSettingsKeepTheKeyEncrypted)
{
    // Gives this test a folder of its own for the secrets, set before the key is encrypted so that
    // encryption and the later reading use the same one.
    cripto::definirPastaSegredos(teste::PastaPrograma(QStringLiteral("cep_segredo")));
    const QString cifrada = cripto::protegerSegredo(kChave);
    ASSERT_NE(cifrada, kChave);
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CEP_URL = 'https://cep.exemplo/ws', CEP_CHAVE = :K"), {{QStringLiteral("K"), cifrada}});
    // The table holds the encrypted text, and the configuration must come back with the plain key,
    // ready for the client. The time limit is not stored by this test; 10000 ms is what the
    // function supplies.
    const auto cfg = vuk::ConfigCepDoSistema(*dados);
    EXPECT_EQ(cfg.endereco, QStringLiteral("https://cep.exemplo/ws"));
    EXPECT_EQ(cfg.chave, kChave);
    EXPECT_EQ(cfg.tempoLimiteMs, 10000);
}

// A service signed by a private CA (the fake one here) is reached when EnderecosCep.ini beside
// the program names the CA; without the file the same service is refused as untrusted.
TEST_F(CadRapido, PrivateServiceTrustedByTheCaNamedBesideTheProgram)
{
    fakes::FakeCep servico(kChave);
    servico.conhece(QStringLiteral("01310100"), {QStringLiteral("Avenida"), QStringLiteral("Paulista"), QStringLiteral("Bela Vista"),
                                                 QString(), QStringLiteral("Sao Paulo"), QStringLiteral("3550308"), QStringLiteral("SP")});
    // Here the key goes into the table as plain text, and the second search below must still work
    // with it.
    sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CEP_URL = :U, CEP_CHAVE = :K"), {{QStringLiteral("U"), servico.url()}, {QStringLiteral("K"), kChave}});
    const QString antes = TLog::PastaPrograma();
    const QString pasta = teste::PastaPrograma(QStringLiteral("cep_ca"));
    TLog::DefinirPastaPrograma(pasta);
    // Puts the program folder back when the test ends, including when an ASSERT leaves the
    // function early; otherwise later tests would look for their files in this folder.
    struct Volta { QString p; ~Volta() { TLog::DefinirPastaPrograma(p); } } volta{antes};

    TCadPessoaRapido f(*dados);
    f.Abrir(0, QString());
    f.Definir(QStringLiteral("CEP"), QStringLiteral("01310100"));
    // No caPem() is handed over here, unlike in cliente(): the configuration comes from the
    // database and the program folder, which has no ini file yet.
    f.BuscarCep(cep::ClienteCep(vuk::ConfigCepDoSistema(*dados)));
    ASSERT_EQ(dialogos->textos.size(), 1);
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Falha|"))) << dialogos->ultimo().toStdString();
    EXPECT_TRUE(f.Linha.value(QStringLiteral("ENDERECO")).toString().isEmpty());

    QSettings ini(pasta + QStringLiteral("/EnderecosCep.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Cep/CAConfiavel"), servico.caPem());
    // Writes the file to disk now; the configuration is read again right after and would otherwise
    // miss the setting.
    ini.sync();
    dialogos->textos.clear();
    // The configuration is built anew because the earlier one was made without the CA. The form
    // and its postal code are unchanged, so the ini file accounts for the different outcome.
    f.BuscarCep(cep::ClienteCep(vuk::ConfigCepDoSistema(*dados)));
    EXPECT_TRUE(dialogos->textos.isEmpty()) << dialogos->ultimo().toStdString();
    EXPECT_EQ(f.Linha.value(QStringLiteral("ENDERECO")).toString(), QStringLiteral("AVENIDA PAULISTA"));
    EXPECT_EQ(f.Linha.value(QStringLiteral("CODMUN")).toInt(), 3550308);
}
