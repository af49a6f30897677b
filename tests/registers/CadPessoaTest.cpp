// The person register's rules: the save's checks in their order and texts, the contributor type
// that follows the registration, a contact refused on an incomplete person, the credit limit
// typed with the Brazilian format, and the company data from the CNPJ (fake service).
#include "tests/registers/Apoio.h"

#include "registers/CadPessoa.h"
#include "registers/ConsultaCNPJ.h"
#include "tests/fakes/FakeCnpj.h"


using namespace pessoas_teste;
using pessoas::TCadPessoa;

namespace {

// Adds nothing to the base; it gives these tests their own suite name, and the suite setup and
// teardown run once around them.
class CadPessoa : public BasePessoas {};

// The first refusal of the save, by its dialog (title|text) or the raised text.
QString recusa(TCadPessoa &cad, Dialogos &d, QString *foco = nullptr)
{
    // Without this, ultimo() could return a dialog from an earlier attempt when the current save
    // is refused silently.
    d.textos.clear();
    try {
        // Gravar refuses in two ways: it returns false after a dialog, or it throws. Dialogs shown
        // before a throw are not in the returned text, but they stay in textos for the caller to
        // inspect.
        if (cad.Gravar(foco))
            return QStringLiteral("gravou");
    } catch (const std::exception &e) {
        return QStringLiteral("erro|") + QString::fromUtf8(e.what());
    }
    return d.ultimo();
}

} // namespace

// One pending record is saved again and again. Each block spoils one thing, checks the refusal and
// repairs it, so that the next save gets as far as the following check. A step left unrepaired
// would hide the ones after it.
TEST_F(CadPessoa, SaveChecksRunInOrderWithTheirTexts)
{
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    QString foco;

    p.definir(QStringLiteral("TIPO"), QString());
    EXPECT_EQ(QStringLiteral("Falta preencher|Escolha se o cadastro é de pessoa física ou jurídica."), recusa(cad, *dialogos, &foco));
    EXPECT_EQ(QStringLiteral("TIPO"), foco);
    p.definir(QStringLiteral("TIPO"), QStringLiteral("FÍSICA"));

    // registration against the contributor type, both ways
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("0"));
    EXPECT_EQ(QStringLiteral("erro|Para cadastro marcado como CONTRIBUINTE, a Inscrição Estadual é obrigatória."), recusa(cad, *dialogos));
    // ISENTO "2" with a registration is the opposite contradiction to "0" without one. Clearing IE
    // afterwards leaves a consistent pair for the rest of the test.
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("2"));
    p.definir(QStringLiteral("IE"), QStringLiteral("12345"));
    EXPECT_TRUE(recusa(cad, *dialogos).startsWith(QStringLiteral("erro|Para cadastro ISENTO ou NÃO CONTRIBUINTE")));
    p.definir(QStringLiteral("IE"), QString());

    // same name: "Não" ends the save silently
    pessoa(500, QStringLiteral("MARIA DA SILVA"));
    // A single "no" is queued, so the save stops at the name question and that question is the
    // last dialog recorded.
    dialogos->respostas = {false};
    EXPECT_EQ(QStringLiteral("Confirmação|Já existe pessoa cadastrada com este NOME!\r\nDeseja Continuar?"), recusa(cad, *dialogos));

    // same document, with BLOQUEAR_CPF naming the holder
    pessoa(501, QStringLiteral("JOAO"), {{QStringLiteral("CNPJ"), QStringLiteral("529.982.247-25")}});
    // Person 500 still shares the name, so each queue from here starts with true to get past that
    // question. With 'S' the shared document raises an error naming JOAO; with 'N' it becomes a
    // second question, which the queued false declines. The flag is changed straight in the table
    // after qryEmpresa was opened, so the save has to see the current value.
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_CPF = 'S'"));
    dialogos->respostas = {true};
    EXPECT_EQ(QStringLiteral("erro|Já existe pessoa cadastrada com este CPF/CNPJ: \r\nJOAO"), recusa(cad, *dialogos));
    sql(QStringLiteral("UPDATE EMPRESA SET BLOQUEAR_CPF = 'N'"));
    dialogos->respostas = {true, false};
    EXPECT_EQ(QStringLiteral("Confirmação|Já existe pessoa cadastrada com este CPF/CNPJ!\r\nDeseja Continuar?"), recusa(cad, *dialogos));
    // Both duplicates are removed so the later saves meet neither question.
    sql(QStringLiteral("DELETE FROM PESSOA WHERE CODIGO IN (500, 501)"));

    // an invalid CPF raises the validator's message
    p.definir(QStringLiteral("CNPJ"), QStringLiteral("529.982.247-24"));
    // The last check digit is off by one: the weighted sum for it is 347, 347 mod 11 is 6, and 11
    // - 6 gives 5, not 4.
    EXPECT_TRUE(recusa(cad, *dialogos).startsWith(QStringLiteral("erro|CPF inválido: 529.982.247-24")));
    p.definir(QStringLiteral("CNPJ"), QStringLiteral("529.982.247-25"));

    // required fields in order, each with its focus
    struct Campo {
        // coluna is the field to blank, while foco is the name the save reports for the cursor.
        // They can differ: a missing CODMUN points to CIDADE, a missing MUNICIPIO points to
        // CODMUN, and UF reports no focus.
        const char *coluna, *texto, *foco;
    };
    const Campo campos[] = {{"RAZAO", "Informe o nome ou a razão social.", "RAZAO"},
                            {"CODMUN", "Informe uma cidade válida.", "CIDADE"},
                            {"ENDERECO", "Informe o endereço.", "ENDERECO"},
                            {"NUMERO", "Informe o número do endereço.", "NUMERO"},
                            {"BAIRRO", "Informe o bairro.", "BAIRRO"},
                            {"MUNICIPIO", "Informe o município.", "CODMUN"},
                            {"CEP", "Informe o CEP.", "CEP"},
                            {"UF", "Informe o estado (UF).", ""}};
    QVariantHash guardados;
    // The values must be read before the next loop blanks them, since they are put back one at a
    // time later.
    for (const auto &c : campos)
        guardados.insert(QLatin1String(c.coluna), p.valor(QLatin1String(c.coluna)));
    // All eight fields are blanked together, which is what proves the order. With RAZAO restored,
    // seven are still missing and the save must name CODMUN; if the checks ran in another order, a
    // different message would come first. The rows of campos therefore have to follow the order of
    // the checks.
    for (const auto &c : campos)
        p.definir(QLatin1String(c.coluna), QVariant());
    for (const auto &c : campos) {
        // foco still holds the previous field's name when passed in, so the empty value expected
        // for UF also shows that the save clears it.
        EXPECT_EQ(QStringLiteral("Falta preencher|") + QString::fromUtf8(c.texto), recusa(cad, *dialogos, &foco)) << c.coluna;
        EXPECT_EQ(QLatin1String(c.foco), foco) << c.coluna;
        p.definir(QLatin1String(c.coluna), guardados.value(QLatin1String(c.coluna)));
    }

    // no e-mail only warns; the regime is required after it
    p.definir(QStringLiteral("EMAIL1"), QString());
    // Both fields are blank in one save. The e-mail warning does not stop it, so the regime
    // refusal is the last dialog and the warning has to be looked for in the whole list.
    p.definir(QStringLiteral("REGIME_TRIBUTARIO"), QString());
    EXPECT_EQ(QStringLiteral("Falta preencher|Informe o regime tributário."), recusa(cad, *dialogos));
    EXPECT_TRUE(dialogos->textos.contains(QStringLiteral("Sem e-mail cadastrado|O XML da NF-e é enviado por e-mail. Sem o endereço aqui, o envio terá de ser feito à mão a cada nota.")));
    p.definir(QStringLiteral("REGIME_TRIBUTARIO"), QStringLiteral("SIMPLES"));
    EXPECT_EQ(QStringLiteral("gravou"), recusa(cad, *dialogos));
    // novaPessoa sets neither FANTASIA nor REFERENCIA, so this also checks that the stored row has
    // the name copied into the first and its own code in the second.
    EXPECT_EQ(1, valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE RAZAO = 'MARIA DA SILVA' AND FANTASIA = 'MARIA DA SILVA' AND REFERENCIA = CODIGO")).toInt());
}

TEST_F(CadPessoa, ZeroPlaceholdersSkipValidationAndCompanyIsChecked)
{
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    // Another person already holds the same zero document. Many records may share it, so it must
    // not count as a duplicate.
    pessoa(600, QStringLiteral("OUTRA"), {{QStringLiteral("CNPJ"), QStringLiteral("00.000.000/0000-00")}});
    p.definir(QStringLiteral("TIPO"), QStringLiteral("JURÍDICA"));
    p.definir(QStringLiteral("CNPJ"), QStringLiteral("00.000.000/0000-00"));
    // A registration of "0" is enough for ISENTO "0" here: it is neither reported as missing nor
    // checked against the state's rule.
    p.definir(QStringLiteral("IE"), QStringLiteral("0"));
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("0"));
    EXPECT_EQ(QStringLiteral("gravou"), recusa(cad, *dialogos));
    // Unqueued questions are answered yes through confirmar, so a wrongly asked duplicate question
    // would still end in "gravou". Looking for its wording in every dialog of the save is what
    // catches it.
    EXPECT_FALSE(dialogos->textos.join(QLatin1Char('\n')).contains(QStringLiteral("CPF/CNPJ!")));

    // q is the same data set as p, reopened on a new insert after the first person was saved.
    db::DataSet &q = novaPessoa();
    TCadPessoa outra(*dados, q);
    // A different name from the person saved above, so the same-name question does not come up.
    q.definir(QStringLiteral("RAZAO"), QStringLiteral("EMPRESA X"));
    q.definir(QStringLiteral("TIPO"), QStringLiteral("JURÍDICA"));
    q.definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81"));
    // Only the final check digit is wrong. For São Paulo the first eleven digits give a weighted
    // sum of 125, and 125 mod 11 is 4, so the number ending in 114 passes and 115 does not.
    q.definir(QStringLiteral("IE"), QStringLiteral("110.042.490.115"));
    q.definir(QStringLiteral("ISENTO"), QStringLiteral("0"));
    EXPECT_EQ(QStringLiteral("erro|Inscrição Estadual inválida para SP: 110.042.490.115."), recusa(outra, *dialogos));
    q.definir(QStringLiteral("IE"), QStringLiteral("110.042.490.114"));
    EXPECT_EQ(QStringLiteral("gravou"), recusa(outra, *dialogos));
}

// Walks ISENTO through the combinations that CorrigeIE settles: a registration forces "0", and
// without one "0" becomes "2" while "1" is kept.
TEST_F(CadPessoa, CorrigeIEFollowsTheRegistration)
{
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    EXPECT_EQ(QStringLiteral("2"), p.texto(QStringLiteral("ISENTO")));
    p.definir(QStringLiteral("IE"), QStringLiteral("110.042.490.114"));
    cad.CorrigeIE();
    EXPECT_EQ(QStringLiteral("0"), p.texto(QStringLiteral("ISENTO")));
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("1"));  // ISENTO with a registration snaps back
    cad.CorrigeIE();
    EXPECT_EQ(QStringLiteral("0"), p.texto(QStringLiteral("ISENTO")));
    // Spaces and punctuation alone count as no registration, so the "0" left by the previous step
    // falls back to "2".
    p.definir(QStringLiteral("IE"), QStringLiteral(" .-/ "));
    cad.CorrigeIE();
    EXPECT_EQ(QStringLiteral("2"), p.texto(QStringLiteral("ISENTO")));
    // An explicit "1" is a valid choice when there is no registration, so it must survive the
    // call.
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("1"));
    cad.CorrigeIE();
    EXPECT_EQ(QStringLiteral("1"), p.texto(QStringLiteral("ISENTO")));
}

TEST_F(CadPessoa, HelpButtonsShowTheStoredAnswerOrTheBuiltInText)
{
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    // SetUp does not empty this table, so the test clears it here and again at the end; a stored
    // answer left behind would replace the built-in text.
    sql(QStringLiteral("DELETE FROM TAVILO_GPT"));
    cad.Ajuda(QStringLiteral("REGIME TRIBUTARIO"));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Regime Tributário|É o regime DESTA pessoa")));
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("2"));
    cad.Ajuda(QStringLiteral("TIPO DE CONTRIBUINTE"));
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Tipo de Contribuinte|Diz se esta pessoa é inscrita no ICMS.")));
    EXPECT_TRUE(dialogos->ultimo().endsWith(QStringLiteral("\r\n\r\nSelecionado agora: NÃO CONTRIBUINTE.")));
    // With no type chosen the closing "Selecionado agora" sentence is left out, so the text ends
    // with the general explanation.
    p.definir(QStringLiteral("ISENTO"), QString());
    cad.Ajuda(QStringLiteral("TIPO DE CONTRIBUINTE"));
    EXPECT_TRUE(dialogos->ultimo().endsWith(QStringLiteral("errar aqui faz a Sefaz recusar a nota.")));

    // a stored answer wins, titled with the question; a placeholder or blank one does not
    struct Caso {
        const char *resposta;
        const char *esperado;
    };
    // The title shows which source was used: the built-in text has the accented "Regime
    // Tributário", while a stored answer carries the question as it was asked. The first two rows
    // fall back to the built-in text because one is a placeholder reply and the other only spaces.
    const Caso casos[] = {{"Ainda Não sei.", "Regime Tributário|É o regime DESTA pessoa"},
                          {"   ", "Regime Tributário|É o regime DESTA pessoa"},
                          {"Simples ou normal, conforme a Receita.", "REGIME TRIBUTARIO|Simples ou normal, conforme a Receita."}};
    for (const Caso &k : casos) {
        sql(QStringLiteral("DELETE FROM TAVILO_GPT"));
        // The lookup key is the question with "AJUDA " in front, so it must match the argument
        // given to Ajuda below.
        sql(QStringLiteral("INSERT INTO TAVILO_GPT (REFERENCIA, RESPOSTA) VALUES ('AJUDA REGIME TRIBUTARIO', :R)"),
            {{QStringLiteral("R"), QString::fromUtf8(k.resposta)}});
        cad.Ajuda(QStringLiteral("REGIME TRIBUTARIO"));
        EXPECT_TRUE(dialogos->ultimo().startsWith(QString::fromUtf8(k.esperado))) << k.resposta << " -> " << dialogos->ultimo().toStdString();
    }
    sql(QStringLiteral("DELETE FROM TAVILO_GPT"));
}

// Contacts and sizes hang on a saved person, so GravarAntesDeDetalhe has to save the person first
// or refuse. Both outcomes are tried on the same pending record.
TEST_F(CadPessoa, ContactOnAnIncompletePersonIsRefusedAndNothingIsPosted)
{
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    // a wrong registration would have slipped in when the person was posted unchecked
    p.definir(QStringLiteral("TIPO"), QStringLiteral("JURÍDICA"));
    p.definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81"));
    // The registration is filled in but invalid, so the refusal comes from the full save checks
    // and not from an empty field.
    p.definir(QStringLiteral("IE"), QStringLiteral("999"));
    p.definir(QStringLiteral("ISENTO"), QStringLiteral("0"));
    EXPECT_FALSE(cad.GravarAntesDeDetalhe(QStringLiteral("um contato")));
    // The caller's "um contato" is placed inside the message, so the argument must read well in
    // the middle of that sentence.
    EXPECT_EQ(QStringLiteral("Falta preencher|Complete o cadastro da pessoa e grave (F5) antes de lançar um contato. "
                             "O que você lança aqui fica preso ao cadastro, então o cadastro precisa existir primeiro."),
              dialogos->ultimo());
    // Still inserting with no row in the table: the refusal neither posted the record nor dropped
    // what was typed.
    EXPECT_TRUE(p.inserindo());
    EXPECT_EQ(0, valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA")).toInt());

    p.definir(QStringLiteral("IE"), QStringLiteral("110.042.490.114"));
    EXPECT_TRUE(cad.GravarAntesDeDetalhe(QStringLiteral("um tamanho")));
    // After a successful save the record is left in edit, not closed for changes, so the user can
    // go on typing while the stored row receives its details.
    EXPECT_TRUE(p.editando());
    EXPECT_EQ(1, valor(QStringLiteral("SELECT COUNT(*) FROM PESSOA")).toInt());
}

TEST_F(CadPessoa, CreditLimitIsReadExactlyAndRefusedWhenNegativeOrPastTheCent)
{
    struct Caso {
        const char *texto, *valor;
    };
    // A comma marks the decimals and makes dots thousands separators: "1.234,56" gives 1234.56.
    // Without a comma, the digits after the dot decide: two in "1234.56" make it decimal, three in
    // "R$ 2.000" make it thousands. Empty text means a limit of zero.
    const Caso aceitos[] = {{"1.234,56", "1234.56"}, {"1234,5", "1234.5"}, {"1234.56", "1234.56"}, {"R$ 2.000", "2000"}, {"", "0"},
                            {"0,01", "0.01"}};
    for (const auto &c : aceitos) {
        QString v, erro;
        EXPECT_TRUE(pessoas::LerLimite(QString::fromUtf8(c.texto), v, &erro)) << c.texto << erro.toStdString();
        EXPECT_EQ(QString::fromLatin1(c.valor), v) << c.texto;
    }
    // "1,234" and "12,345" have three digits after the comma, which is past the cent, so they are
    // refused and not rounded or taken as thousands. "1.23.4" fits neither reading of the dot.
    for (const char *t : {"-10,00", "1,234", "12,345", "abc", "1.23.4"}) {
        QString v, erro;
        EXPECT_FALSE(pessoas::LerLimite(QString::fromLatin1(t), v, &erro)) << t;
        EXPECT_FALSE(erro.isEmpty());
    }
    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    EXPECT_TRUE(cad.DefinirLimite(QStringLiteral("1.234,56")));
    EXPECT_EQ(QStringLiteral("1234.56"), p.decimal(QStringLiteral("LIMITE")).toString());
    // Three decimals again: the refused text must leave the limit accepted before it in the
    // record.
    EXPECT_FALSE(cad.DefinirLimite(QStringLiteral("10,005")));
    EXPECT_EQ(QStringLiteral("1234.56"), p.decimal(QStringLiteral("LIMITE")).toString());
}

// A plain TEST, since reading a reply into a TPessoa needs neither the database nor the dialogs.
TEST(ConsultaCNPJ, KeyMappingJoinsPartnersAndReadsNullsAndNumbers)
{
    fakes::FakeCnpj fake;
    fake.Exemplos();
    TPessoa p;
    // The reply mixes the shapes the reader must take: null for e-mail and complement, bare
    // numbers for numero, cnae_fiscal and the city code, and a qsa list whose last element is 5
    // and not an object. Nulls become empty text, numbers become their digits, and the stray
    // element is skipped when the partners are joined.
    ASSERT_TRUE(LerRespostaCNPJ(QByteArrayLiteral(R"({"razao_social":"A","nome_fantasia":"","descricao_tipo_de_logradouro":"RUA",)"
                                                  R"("logradouro":"X","numero":12,"bairro":"B","municipio":"M","uf":"SP","cep":"01001000",)"
                                                  R"("email":null,"complemento":null,"descricao_situacao_cadastral":"ATIVA",)"
                                                  R"("descricao_identificador_matriz_filial":"MATRIZ","porte":"ME","ddd_telefone_1":"11",)"
                                                  R"("cnae_fiscal":4711302,"codigo_municipio_ibge":3550308,)"
                                                  R"("qsa":[{"nome_socio":"ANA"},{"nome_socio":"BIA"},{"nome_socio":"CAU"},5]})"),
                                p));
    EXPECT_EQ(QStringLiteral("A"), p.razao);
    EXPECT_EQ(QString(), p.fantasia);
    EXPECT_EQ(QString(), p.email);
    // Built from two keys, the street type "RUA" and the name "X", with a space between them.
    EXPECT_EQ(QStringLiteral("RUA X"), p.logradouro);
    EXPECT_EQ(QStringLiteral("12"), p.numero);
    EXPECT_EQ(QStringLiteral("4711302"), p.cnae);
    EXPECT_EQ(QStringLiteral("3550308"), p.ibge);
    EXPECT_EQ(QStringLiteral("ANA, BIA, CAU"), p.socioAdministrador);

    // empty body, an array and a missing key leave the record as it was
    TPessoa antes = p;
    QString aviso;
    EXPECT_FALSE(LerRespostaCNPJ(QByteArray(), p, &aviso));
    EXPECT_EQ(QStringLiteral("A resposta da API está vazia."), aviso);
    EXPECT_FALSE(LerRespostaCNPJ(QByteArrayLiteral("[1]"), p, &aviso));
    EXPECT_EQ(QStringLiteral("Não foi possível parsear o JSON de resposta ou o objeto raiz é nulo."), aviso);
    // A reply without razao_social throws, unlike the two above, which return false with a
    // warning. Callers have to handle both kinds of failure.
    EXPECT_THROW(LerRespostaCNPJ(QByteArrayLiteral(R"({"nome_fantasia":"X"})"), p), FalhaConsultaCNPJ);
    EXPECT_EQ(antes.razao, p.razao);
    EXPECT_EQ(antes.socioAdministrador, p.socioAdministrador);
}

// One good reply fills the person, then five bad ones are tried on the same record. The values
// from the good reply are the baseline that shows nothing was overwritten.
TEST_F(CadPessoa, CompanyFromTheCnpjFillsAllFieldsOrNone)
{
    fakes::FakeCnpj fake;
    fake.Exemplos();
    ConfigConsultaCNPJ cfg;
    // Requests go to the local fake, whose own certificate has to be accepted for the connection
    // to work. The time limit is short because the stalled case waits until it runs out.
    cfg.base = fake.base();
    cfg.caConfiavel = fake.caPem();
    cfg.tempoLimiteMs = 1500;
    TDMRotinas rotinas(cfg);

    db::DataSet &p = novaPessoa();
    TCadPessoa cad(*dados, p);
    int consultas = 0;
    // Takes the place of the contributor lookup and writes IE straight into the data set it is
    // given. The document must arrive as bare digits, 11222333000181 for the typed
    // 11.222.333/0001-81.
    cad.ConsultarContribuinte = [&](const QString &doc, const QString &uf, db::DataSet &ds) {
        ++consultas;
        EXPECT_EQ(QStringLiteral("11222333000181"), doc);
        EXPECT_EQ(QStringLiteral("SP"), uf);
        ds.definir(QStringLiteral("IE"), QStringLiteral("110042490114"));
    };
    // A natural person is turned away with a message; the count of 1 checked further down shows
    // that the contributor lookup did not run here either.
    p.definir(QStringLiteral("TIPO"), QStringLiteral("FÍSICA"));
    cad.BuscarCNPJ(rotinas, nullptr);
    EXPECT_EQ(QStringLiteral("Atenção|Não é possivel buscar informações de pessoas físicas!"), dialogos->ultimo());

    p.definir(QStringLiteral("TIPO"), QStringLiteral("JURÍDICA"));
    p.definir(QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81"));
    cad.BuscarCNPJ(rotinas, nullptr);
    EXPECT_EQ(QStringLiteral("PADARIA PÃO QUENTE LTDA"), p.texto(QStringLiteral("RAZAO")));
    EXPECT_EQ(QStringLiteral("PÃO QUENTE"), p.texto(QStringLiteral("FANTASIA")));
    EXPECT_EQ(QStringLiteral("RUA DAS FLORES"), p.texto(QStringLiteral("ENDERECO")));
    EXPECT_EQ(QStringLiteral("01001000"), p.texto(QStringLiteral("CEP")));
    EXPECT_EQ(3550308, p.inteiro(QStringLiteral("CODMUN")));
    EXPECT_EQ(QStringLiteral("110042490114"), p.texto(QStringLiteral("IE")));
    EXPECT_EQ(1, consultas);

    // empty body, array, missing key, server error body, a stall: the person stays as it was
    struct Caso {
        const char *cnpj;
        // Whether BuscarCNPJ is expected to throw for this reply. An empty body and an array end
        // without an exception, while the missing name, the server error and the stall let one
        // out.
        bool lanca;
    };
    const Caso casos[] = {{fakes::FakeCnpj::kVazia, false}, {fakes::FakeCnpj::kArray, false}, {fakes::FakeCnpj::kSemRazao, true},
                          {fakes::FakeCnpj::kErro500, true}, {fakes::FakeCnpj::kTrava, true}};
    for (const auto &c : casos) {
        // Each document makes the fake give a different bad reply. Only CNPJ is changed between
        // rounds, so RAZAO and ENDERECO must still hold the bakery's data.
        p.definir(QStringLiteral("CNPJ"), QString::fromLatin1(c.cnpj));
        bool lancou = false;
        try {
            cad.BuscarCNPJ(rotinas, nullptr);
        } catch (const std::exception &) {
            lancou = true;
        }
        EXPECT_EQ(c.lanca, lancou) << c.cnpj;
        EXPECT_EQ(QStringLiteral("PADARIA PÃO QUENTE LTDA"), p.texto(QStringLiteral("RAZAO"))) << c.cnpj;
        EXPECT_EQ(QStringLiteral("RUA DAS FLORES"), p.texto(QStringLiteral("ENDERECO"))) << c.cnpj;
    }
    // Still 1 from the good reply, so the contributor lookup is reached only after the company
    // data was read successfully.
    EXPECT_EQ(1, consultas);
}
