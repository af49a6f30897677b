// The message queue (row, seal, attachment, bridge) and the terminal's receipt printer.
#include "Apoio.h"

#include "core/cash/ImpressoraTerminal.h"
#include "core/reports/MensagemZap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

using namespace apoio;

namespace {

// Gives the tests of this group a known seal key on top of the common fixture, so a test can
// recompute a seal with the same 64 'k' bytes and compare it with the one stored in the row.
class Mensagens : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The key is kept outside the fixture object, through a static call. Setting it before
        // each test means the test that empties it does not leave the following ones unable to
        // queue.
        TFalciraSelo::DefinirChave(QByteArray(64, 'k'));
    }
    // Creates a file of exactly `tamanho` bytes, replacing one that exists. The assertion inside
    // returns from this helper alone: a failed open is recorded as a failure, but the calling test
    // carries on.
    void escrever(const QString &arquivo, qint64 tamanho)
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(int(tamanho), 'a'));
    }
};

} // namespace

TEST(Fone, Normalizacao)
{
    // Punctuation is dropped first: (48) 99999-8888 leaves the 11 digits 48999998888, which then
    // receive 55 in front and @c.us behind. The next case does the same with a ten-digit number.
    EXPECT_EQ(QStringLiteral("5548999998888@c.us"), TWhatsApp::NormalizarFone(QStringLiteral("(48) 99999-8888")));
    EXPECT_EQ(QStringLiteral("554833334444@c.us"), TWhatsApp::NormalizarFone(QStringLiteral("48 3333-4444")));
    // Nine digits carry no area code, and none is assumed: the result is an empty string.
    EXPECT_EQ(QString(), TWhatsApp::NormalizarFone(QStringLiteral("999998888")));
    // Thirteen digits that already begin with 55 are not prefixed twice. The same length beginning
    // with 44 is refused in the next case, so length alone does not decide.
    EXPECT_EQ(QStringLiteral("5548999998888@c.us"), TWhatsApp::NormalizarFone(QStringLiteral("5548999998888")));
    EXPECT_EQ(QString(), TWhatsApp::NormalizarFone(QStringLiteral("4448999998888")));
    EXPECT_FALSE(TWhatsApp::JulgarNumero(QString()).Libera);
    EXPECT_FALSE(TWhatsApp::JulgarNumero(QStringLiteral("4899")).Libera);
    EXPECT_TRUE(TWhatsApp::JulgarNumero(QStringLiteral("48999998888")).Libera);
    // The link carries the bare digits, without @c.us. The text is percent-encoded from UTF-8: á
    // becomes %C3%A1 and the ampersand %26, since a plain ampersand would end the text parameter
    // and cut the message.
    EXPECT_EQ(QStringLiteral("https://api.whatsapp.com/send?phone=5548999998888&text=Ol%C3%A1%20%26%20tchau"),
              TWhatsApp::EnderecoDoOperador(QStringLiteral("48999998888"), QStringLiteral("Olá & tchau")));
    EXPECT_EQ(17, TWhatsApp::AssinaturaMembro().size());
}

TEST_F(Mensagens, LinhaNaFilaComSeloQueConfere)
{
    // The number goes in as typed and is normalised on the way to the row, so the seal below has
    // to be computed over the stored form and not over this argument.
    dados->InsereMensagemZap(QString(), QStringLiteral("(48) 99999-8888"), QStringLiteral("Seu cupom"), QStringLiteral("padrao"),
                             QStringLiteral("JOAO"), QStringLiteral("MERCADO"), QStringLiteral("VENDA"));
    db::Query q(c());
    q.exec(QStringLiteral("SELECT FONE, MENSAGEM, DATA, HORA, SELO, STATUS, ORIGEM, NOME, EMPRESA FROM MENSAGEM_ZAP"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(QStringLiteral("5548999998888@c.us"), q.field(0).asString());
    EXPECT_EQ(QStringLiteral("PENDENTES"), q.field(5).asString());
    EXPECT_EQ(QStringLiteral("VENDA"), q.field(6).asString());
    const QString selo = q.field(4).asString();
    EXPECT_EQ(64, selo.size());
    // a reader with the same key recomputes the seal from the row
    EXPECT_EQ(selo, TFalciraSelo::Calcular(QByteArray(64, 'k'), TFalciraSelo::BuildId(), q.field(0).asString(), q.field(1).asString(),
                                           q.field(2).asDate(), q.field(3).asTime()));
    // Two counter-checks: one changed letter in the message (cupon for cupom), then one different
    // key, must each give another seal. Without them a constant seal would pass the comparison
    // above.
    EXPECT_NE(selo, TFalciraSelo::Calcular(QByteArray(64, 'k'), TFalciraSelo::BuildId(), q.field(0).asString(), QStringLiteral("Seu cupon"),
                                           q.field(2).asDate(), q.field(3).asTime()));
    EXPECT_NE(selo, TFalciraSelo::Calcular(QByteArray(64, 'j'), TFalciraSelo::BuildId(), q.field(0).asString(), q.field(1).asString(),
                                           q.field(2).asDate(), q.field(3).asTime()));
}

TEST_F(Mensagens, SemChaveDoSeloNadaEntraNaFila)
{
    // An empty key counts as no key. It replaces the one set in SetUp for the rest of this test.
    TFalciraSelo::DefinirChave(QByteArray());
    try {
        dados->InsereMensagemZap(QString(), QStringLiteral("48999998888"), QStringLiteral("x"), QString(), QString(), QString(),
                                 QStringLiteral("OS"));
        // Reached when no exception came. The failure is recorded without leaving the test, so the
        // checks further down still run.
        ADD_FAILURE() << "queued without a seal";
    } catch (const std::exception &e) {
        const QString msg = QString::fromUtf8(e.what());
        // The text has to name the ini file, section and key, because that is what tells the user
        // where to put the missing value.
        EXPECT_TRUE(msg.contains(QLatin1String("Padroes.ini [Falcira] CHAVE_SELO"))) << e.what();
    }
    // Enviar meets the same missing key but reports it as a result code instead of letting the
    // exception through; DescreverResultado then gives the text that still names the key.
    EXPECT_EQ(wrErro, TWhatsApp::Enviar(QStringLiteral("48999998888"), QStringLiteral("x"), QString(), QStringLiteral("OS"),
                                        QString(), QString()));
    EXPECT_TRUE(TWhatsApp::DescreverResultado(wrErro).contains(QLatin1String("CHAVE_SELO")));
    // Covers both attempts above: neither the direct insert nor Enviar may leave an unsealed row
    // behind.
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP")));
}

TEST_F(Mensagens, CodigoTomadoPorOutroTerminalGanhaCodigoNovo)
{
    // The insert runs as a callback while another terminal takes code 1 of the same table. The
    // message must come out with code 2 instead of being lost to a duplicate key.
    outroTerminalTomaCodigo(banco, QStringLiteral("MENSAGEM_ZAP"), 1, [&]() {
        dados->InsereMensagemZap(QString(), QStringLiteral("48999998888"), QStringLiteral("minha"), QString(), QString(),
                                 QString(), QStringLiteral("OS"));
    });
    EXPECT_EQ(2, um(QStringLiteral("SELECT CODIGO FROM MENSAGEM_ZAP WHERE MENSAGEM = 'minha'")).toInt());
}

TEST_F(Mensagens, ChaveDoSeloVemDoPadroesIni)
{
    QFile f(pasta + QStringLiteral("/Padroes.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Falcira]\nCHAVE_SELO=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n");
    // Closing flushes the buffered text to disk; LerChave opens the file by itself and could
    // otherwise read it empty.
    f.close();
    // The key comes back as the 64 characters written in the file, not decoded into 32 bytes.
    EXPECT_EQ(QByteArray("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"), TFalciraSelo::LerChave(pasta));
    // A folder without the ini file gives an empty key and no exception. The refusal comes later,
    // when a message is about to be queued.
    EXPECT_TRUE(TFalciraSelo::LerChave(pasta + QStringLiteral("/nada")).isEmpty());
}

TEST_F(Mensagens, AnexoAteDezMiB)
{
    const QString limite = pasta + QStringLiteral("/limite.pdf");
    const QString grande = pasta + QStringLiteral("/grande.pdf");
    // The limit is 10 x 1024 x 1024 = 10485760 bytes and is itself allowed; the second file is one
    // byte over it.
    escrever(limite, 10485760);
    escrever(grande, 10485761);
    dados->InsereMensagemZap(limite, QStringLiteral("48999998888"), QStringLiteral("a"), QString(), QString(), QString(), QStringLiteral("NFCE"));
    dados->InsereMensagemZap(grande, QStringLiteral("48999998888"), QStringLiteral("b"), QString(), QString(), QString(), QStringLiteral("NFCE"));
    dados->InsereMensagemZap(pasta + QStringLiteral("/nao_existe.pdf"), QStringLiteral("48999998888"), QStringLiteral("c"), QString(),
                             QString(), QString(), QStringLiteral("NFCE"));
    EXPECT_EQ(10485760, um(QStringLiteral("SELECT OCTET_LENGTH(ANEXO_ARQUIVO) FROM MENSAGEM_ZAP WHERE MENSAGEM = 'a'")).toInt());
    // Over the limit the content is left out but the path stays in ANEXO, so the row still tells
    // which file was meant.
    EXPECT_TRUE(um(QStringLiteral("SELECT ANEXO_ARQUIVO FROM MENSAGEM_ZAP WHERE MENSAGEM = 'b'")).isNull());
    EXPECT_EQ(grande, um(QStringLiteral("SELECT ANEXO FROM MENSAGEM_ZAP WHERE MENSAGEM = 'b'")).toString());
    // All three messages are queued: neither an oversized nor a missing attachment holds back the
    // text.
    EXPECT_EQ(3, conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP")));
}

TEST_F(Mensagens, PontesDeEnvio)
{
    EXPECT_EQ(wrNumeroInvalido, TWhatsApp::Enviar(QStringLiteral("123"), QStringLiteral("x"), QString(), QStringLiteral("OS"), QString(), QString()));
    EXPECT_EQ(0, conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP")));
    const TWhatsResultado r = TWhatsApp::Enviar(QStringLiteral("5548999998888"), QStringLiteral("ola"), QString(), QStringLiteral("OS"),
                                                QStringLiteral("ANA"), QStringLiteral("MERCADO"));
    // Whether a server is running on the machine is not controlled at this point, so both outcomes
    // that mean "queued" are accepted.
    EXPECT_TRUE(r == wrEnfileirada || r == wrEnfileiradaSemServidor);
    EXPECT_EQ(QStringLiteral("5548999998888@c.us"), um(QStringLiteral("SELECT FONE FROM MENSAGEM_ZAP")).toString());

    // the user types the number; the queue takes it
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("48988887777"))});
    EXPECT_TRUE(TWhatsApp::PerguntarEEnviar(QStringLiteral("Cupom"), QString(), QStringLiteral("segue"), QString(), QStringLiteral("VENDA"),
                                            QStringLiteral(" ANA "), QStringLiteral("MERCADO")));
    EXPECT_EQ(1, conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP WHERE FONE = '5548988887777@c.us'")));
    // the user gives up: nothing queued
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair()});
    EXPECT_FALSE(TWhatsApp::PerguntarEEnviar(QStringLiteral("Cupom"), QString(), QStringLiteral("segue"), QString(), QStringLiteral("VENDA"),
                                             QString(), QString()));
    // One row from the direct send and one from the typed number; the abandoned dialog adds none.
    EXPECT_EQ(2, conta(QStringLiteral("SELECT COUNT(*) FROM MENSAGEM_ZAP")));

    // Falcira running (it holds its lock file): the message goes out at once
    {
        QLockFile falcira(QDir::tempPath() + QStringLiteral("/Falcira.lock"));
        // A wait of zero makes the attempt fail at once if another process holds the lock, instead
        // of blocking the test run.
        ASSERT_TRUE(falcira.tryLock(0));
        // The lock is held by this very process, so the check must count a lock held here as a
        // running server too.
        EXPECT_TRUE(TWhatsApp::ServidorAtivo());
        EXPECT_EQ(wrEnfileirada, TWhatsApp::Enviar(QStringLiteral("48999998888"), QStringLiteral("x"), QString(), QStringLiteral("OS"),
                                                  QString(), QString()));
    }
    // Leaving the block destroyed the QLockFile, which releases the lock.
    EXPECT_FALSE(TWhatsApp::ServidorAtivo());

    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_EQ(ddWhatsApp, TWhatsApp::PerguntarDestino(QStringLiteral("Cupom"), QStringLiteral("Como enviar?")));
    // Closing the dialog without choosing has to come back as a cancel, not as one of the
    // destinations.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Sair()});
    EXPECT_EQ(ddCancelar, TWhatsApp::PerguntarDestino(QStringLiteral("Cupom"), QStringLiteral("Como enviar?")));
}

TEST_F(Mensagens, TextoDeContato)
{
    EXPECT_EQ(QString(), dados->TextoContato());
    // An UPDATE on an empty table changes nothing and raises nothing, so a row is added first when
    // there is none.
    if (conta(QStringLiteral("SELECT COUNT(*) FROM CONFIG")) == 0)
        inserir(c(), QStringLiteral("CONFIG"), {{"EMPRESA", "SISTEMA"}});
    c().execute(QStringLiteral("UPDATE CONFIG SET SITE = 'www.exemplo.com.br', EMAIL_SUPORTE = NULL, FONE1 = '4833334444', "
                               "FONE2 = '48999998888'"));
    c().commit();
    // The null e-mail leaves no empty line. Ten digits are shown as (48) 3333-4444 and eleven as
    // (48) 99999-8888, both on one line; the lines are joined with CR LF.
    EXPECT_EQ(QStringLiteral("Fale conosco\r\nSite: www.exemplo.com.br\r\nFone: (48) 3333-4444  /  (48) 99999-8888"), dados->TextoContato());
}

// --- receipt printer ---

TEST_F(Mensagens, ImpressoraDoTerminalETesteQueFalhaAvisa)
{
    // the port column is short: the printer file goes to the temp folder
    const QString saida = QDir::tempPath() + QStringLiteral("/cx%1.bin").arg(QCoreApplication::applicationPid());
    // The process id keeps parallel runs apart; a leftover from an earlier run with the same id is
    // removed, or its text could satisfy the check below.
    QFile::remove(saida);
    // The "x" in LINHAS_ENTRE_CUPOM is deliberate: it is no number, and the configuration below
    // must fall back to 5.
    inserir(c(), QStringLiteral("VENDAS_TERMINAIS"), {{"NOME", "CAIXA01"}, {"TIPOIMPRESSORA", "2"}, {"MODELO", "EPSON"},
                                                      {"PORTA", QStringLiteral("file:") + saida}, {"COLUNAS", 48}, {"LINHAS_ENTRE_CUPOM", "x"}});
    inserir(c(), QStringLiteral("VENDAS_PARAMETROS"), {{"EMPRESA", 1}, {"LOGOMARCA", pasta + QStringLiteral("/nao_existe.png")}});
    c().commit();
    const impressao::TDadosImpressoraTerminal d = LerImpressoraTerminal(c(), QStringLiteral("CAIXA01"), 1);
    EXPECT_EQ(QStringLiteral("2"), d.tipoImpressora.trimmed());
    EXPECT_EQ(QStringLiteral("48"), d.colunas);

    // The module receives a function and not the data, so it can read the terminal row again. The
    // change of port near the end depends on this.
    impressao::TDMImpressao modulo([&] { return LerImpressoraTerminal(c(), QStringLiteral("CAIXA01"), 1); });
    modulo.ConfiguraImpressora();
    EXPECT_EQ(48, modulo.PosPrinter().ColunasFonteNormal());
    EXPECT_EQ(5, modulo.PosPrinter().config().decodificador.linhasEntreCupom);
    modulo.ImprimeLogo(); // a missing logo file prints nothing and raises nothing
    EXPECT_TRUE(TestarImpressora(modulo));
    QFile f(saida);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("FONTE NORMAL: 48 Colunas"));
    // A successful test page is silent; a dialog here would make the count after the failure
    // wrong.
    EXPECT_TRUE(TDialogo::Pedidos().isEmpty());

    // a printer that cannot be opened: the test page says so
    c().execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET PORTA = '/dev/nao_existe/lp9'"));
    c().commit();
    // ConfiguraImpressora is not called again here: TestarImpressora must pick up the new port by
    // itself, and must turn the failure into a dialog and a false result.
    EXPECT_FALSE(TestarImpressora(modulo));
    const auto pedidos = TDialogo::Pedidos();
    // Has to stop the test when it fails, because the next lines index the first dialog.
    ASSERT_EQ(1, pedidos.size());
    EXPECT_EQ(QStringLiteral("Falha na impressora"), pedidos[0].Titulo);
    EXPECT_FALSE(pedidos[0].Texto.isEmpty());
    QFile::remove(saida);
}
