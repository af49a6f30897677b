// Slip settings: defaults of a new row, the checks of online registration, credentials sealed.
#include "finance/boleto/ConfigCobranca.h"
#include "platform/crypt/Segredo.h"
#include "tests/finance/Apoio.h"

#include <QTemporaryDir>

using namespace financeiro::boleto;

namespace {

// Checks the per-company slip settings row against a real database table. The tests build a row
// with NovaConfiguracao, change some keys, then either validate it alone or save it through
// GravaConfiguracao, which refuses what ValidaConfiguracao refuses. Rows come back through
// CarregaConfiguracao, while guardado reads a column raw so that the stored form can be compared
// with what Credencial opens. The secrets folder has to be set before a test saves credentials, so
// SetUp points it at a temporary folder.
class Cobranca : public fin_teste::Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        cripto::definirPastaSegredos(chaves.path());
    }
    // Reads the column with plain SQL, past CarregaConfiguracao, so a sealed value shows as
    // sealed. The column name is pasted into the text because SQL cannot bind an identifier; pass
    // literals only.
    QString guardado(const char *col)
    {
        return um(QStringLiteral("SELECT %1 FROM CBR_CONFIG WHERE ID_EMPRESA = 1").arg(QLatin1String(col))).toString();
    }
    // googletest builds a new fixture for each test, so both folders start empty and are removed
    // afterwards.
    QTemporaryDir chaves, programa;
};

TEST_F(Cobranca, LinhaNovaComPadroesEPastasSoQuandoExistem)
{
    QVariantHash l = NovaConfiguracao(1, programa.path());
    EXPECT_FALSE(l.contains("DIRENVIA"));
    CriaPastasBoleto(programa.path());
    // The row has to be built again: the first one was filled before the folders existed and has
    // no DIRENVIA key.
    l = NovaConfiguracao(1, programa.path());
    EXPECT_TRUE(l.value("DIRENVIA").toString().endsWith("Remessa"));
    EXPECT_TRUE(l.value("DIRRECEBEBKP").toString().endsWith("Backup"));
    EXPECT_EQ(l.value("CNAB").toString(), "CNAB 240");
    EXPECT_EQ(l.value("FORMA_REGISTRO").toString(), "C");
    EXPECT_EQ(l.value("LOCALPAGTO").toString(), "PAGAR EM QUALQUER BANCO OU NAS CASAS LOTERICAS");
    GravaConfiguracao(c(), l);
    const auto lido = CarregaConfiguracao(c(), 1);
    // ASSERT, not EXPECT, because the next lines dereference the result.
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->value("ID_EMPRESA").toInt(), 1);
    EXPECT_EQ(lido->value("PIX_INDICADOR").toString(), "N");
    EXPECT_EQ(lido->value("LAYOUT_IMPRESSAO").toInt(), 0);
    // A company without a row gives an empty result, not a row of defaults.
    EXPECT_FALSE(CarregaConfiguracao(c(), 2));
}

TEST_F(Cobranca, RegistroOnlineExigeBancoComApiECredenciais)
{
    // A null erro means the row must be accepted. Either a client id or a certificate path is
    // enough, and an id of two spaces counts as blank.
    struct Caso {
        const char *tipo, *clientId, *pfx, *erro;
    } casos[] = {
        {"cobBancoMercantil", "id", "", "não possui registro online nesta versão"},
        {"cobXpto", "id", "", "não possui registro online nesta versão"},
        {"cobItau", "", "", "Informe as credenciais da API"},
        {"cobItau", "  ", "", "Informe as credenciais da API"},
        {"cobItau", "", "/tmp/cert.pfx", nullptr},
        {"cobItau", "id", "", nullptr},
    };
    for (const Caso &k : casos) {
        QVariantHash l = NovaConfiguracao(1, programa.path());
        l["FORMA_REGISTRO"] = "A";
        l["TIPOCOBRANCA"] = k.tipo;
        l["WS_CLIENT_ID"] = k.clientId;
        l["WS_ARQ_PFX"] = k.pfx;
        if (k.erro) {
            try {
                ValidaConfiguracao(l);
                // Reached only when the validation did not throw; without it a missing refusal
                // would pass unnoticed.
                ADD_FAILURE() << k.tipo;
            } catch (const ErroCobranca &e) {
                EXPECT_TRUE(e.mensagem().contains(QString::fromUtf8(k.erro))) << e.what();
            }
        } else {
            EXPECT_NO_THROW(ValidaConfiguracao(l)) << k.tipo;
        }
    }
    // file registration asks nothing; a blank form becomes 'C'
    QVariantHash l = NovaConfiguracao(1, programa.path());
    l["FORMA_REGISTRO"] = "";
    // The same bank was refused above with form 'A', so the bank check depends on the form of
    // registration.
    l["TIPOCOBRANCA"] = "cobBancoMercantil";
    EXPECT_NO_THROW(ValidaConfiguracao(l));
    EXPECT_EQ(l.value("FORMA_REGISTRO").toString(), "C");
    // a refused row is not written
    l["FORMA_REGISTRO"] = "A";
    // Until here the test has only validated, so the count of 0 below proves that the refusal came
    // before any row was kept.
    EXPECT_THROW(GravaConfiguracao(c(), l), ErroCobranca);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CBR_CONFIG"), 0);
}

// File registration offers a bank only the layouts written for it; the remittance's instruction
// codes are two digits (the bank's list or typed), stored apart from the printed texts.
TEST_F(Cobranca, LayoutDoBancoEInstrucoesDaRemessa)
{
    // The pair decides, not the layout alone: CNAB 240 passes for cobSantander and fails for
    // cobBradesco. The form stays at its default 'C', since these limits belong to file
    // registration.
    struct Caso {
        const char *tipo, *cnab;
        bool aceito;
    } casos[] = {{"cobSantander", "CNAB 240", true}, {"cobBradesco", "CNAB 400", true}, {"cobBradesco", "CNAB 240", false},
                 {"cobItau", "CNAB 240", false},     {"cobCaixaEconomica", "CNAB 400", false}, {"cobBancoDoBrasil", "CNAB 240", true},
                 {"cobNenhum", "CNAB 240", true}};
    for (const Caso &k : casos) {
        QVariantHash l = NovaConfiguracao(1, programa.path());
        l["TIPOCOBRANCA"] = k.tipo;
        l["CNAB"] = k.cnab;
        if (k.aceito) {
            EXPECT_NO_THROW(ValidaConfiguracao(l)) << k.tipo << " " << k.cnab;
        } else {
            try {
                ValidaConfiguracao(l);
                ADD_FAILURE() << k.tipo << " " << k.cnab;
            } catch (const ErroCobranca &e) {
                EXPECT_TRUE(e.mensagem().contains(QStringLiteral("não está disponível para o banco"))) << e.what();
            }
        }
    }
    QVariantHash l = NovaConfiguracao(1, programa.path());
    l["TIPOCOBRANCA"] = "cobBradesco";
    // An accepted pair, so the refusal further down can only come from the instruction code.
    l["CNAB"] = "CNAB 400";
    l["CNAB_INSTRUCAO1"] = "06 - Protestar";
    l["CNAB_INSTRUCAO2"] = "5";
    GravaConfiguracao(c(), l);
    // Only the code in front of the text is kept: "06 - Protestar" is stored as "06". A single
    // digit gets a leading zero, "5" becoming "05".
    EXPECT_EQ(guardado("CNAB_INSTRUCAO1"), "06");
    EXPECT_EQ(guardado("CNAB_INSTRUCAO2"), "05");
    // Letters give no two-digit code, so the whole save is refused.
    l["CNAB_INSTRUCAO1"] = "AP";
    EXPECT_THROW(GravaConfiguracao(c(), l), ErroCobranca);
}

TEST_F(Cobranca, CredenciaisSeladasEAntigasLidasESeladasNaPartida)
{
    QVariantHash l = NovaConfiguracao(1, programa.path());
    l["FORMA_REGISTRO"] = "A";
    // The row keeps the default CNAB 240, which this bank is refused in file registration; with
    // form 'A' the save goes through.
    l["TIPOCOBRANCA"] = "cobItau";
    l["WS_CLIENT_ID"] = "cliente-123";
    l["WS_CLIENT_SECRET"] = "s3gredo";
    l["WS_KEY_USER"] = "chave-dev";
    l["WS_SENHA_PFX"] = "senha-pfx";
    GravaConfiguracao(c(), l);
    for (const char *col : {"WS_CLIENT_ID", "WS_CLIENT_SECRET", "WS_KEY_USER", "WS_SENHA_PFX"})
        EXPECT_TRUE(cripto::segredoProtegido(guardado(col))) << col;
    const auto lido = CarregaConfiguracao(c(), 1);
    EXPECT_EQ(Credencial(*lido, "WS_CLIENT_SECRET"), "s3gredo");
    // saved again unchanged: not sealed twice
    GravaConfiguracao(c(), *lido);
    // A second seal would make Credencial return sealed text here instead of the password.
    EXPECT_EQ(Credencial(*CarregaConfiguracao(c(), 1), "WS_SENHA_PFX"), "senha-pfx");

    // a row an older version wrote in plain text (also the copy from the old parameters table)
    c().execute("UPDATE CBR_CONFIG SET WS_CLIENT_ID = 'antigo-id', WS_CLIENT_SECRET = 'antigo', WS_KEY_USER = NULL");
    c().commit();
    // Plain text is returned as it stands, so old rows work even before they are sealed.
    EXPECT_EQ(Credencial(*CarregaConfiguracao(c(), 1), "WS_CLIENT_SECRET"), "antigo");
    // The result counts rows, not columns: two credentials were in plain text, yet it is 1.
    EXPECT_EQ(SelaCredenciaisCobranca(c()), 1);
    EXPECT_TRUE(cripto::segredoProtegido(guardado("WS_CLIENT_ID")));
    // A NULL credential stays empty; sealing it would make a missing value look filled in.
    EXPECT_TRUE(guardado("WS_KEY_USER").isEmpty());
    EXPECT_EQ(Credencial(*CarregaConfiguracao(c(), 1), "WS_CLIENT_ID"), "antigo-id");
    // Running it again finds nothing to do, so it can be repeated at each start.
    EXPECT_EQ(SelaCredenciaisCobranca(c()), 0);
}

TEST(CobrancaDicas, VersaoEScopePorInstituicao)
{
    EXPECT_EQ(DicaVersaoApi("cobSantander"),
              "API versão sugerida V1 (vazio = automático). Informe o Scope conforme o manual do banco.");
    EXPECT_EQ(DicaVersaoApi("cobBancoInter"), "API versão 1.2 | Scope automático: boleto-cobranca.read "
                                              "boleto-cobranca.write  (campos vazios = preenchidos automaticamente)");
    EXPECT_TRUE(DicaVersaoApi("cobBancoMercantil").startsWith("Banco sem registro online nesta versão"));
    // Layout numbers start at 0, so 11 captions cover 0 to 10; the module's test sees 11 fall back
    // to 0.
    EXPECT_EQ(LegendasLayout().size(), 11);
}

} // namespace
