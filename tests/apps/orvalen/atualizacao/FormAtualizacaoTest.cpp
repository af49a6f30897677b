// The update window on the updater and the fake server.
#include "ApoioAtualizacao.h"

#include "apps/orvalen/atualizacao/FormAtualizacao.h"
#include "ui/Dialogo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace atualizacao;

namespace {

// Runs the update window against the real updater and the local server, with key presses and
// clicks standing in for the user. The window shows the updater's state as lines, colours and
// enabled buttons, and its keys start the check, the download and the installation. Dialogs are
// answered by a responder set in SetUp, so no test stops at a question, and the requests they
// record are compared afterwards. TearDown removes the responder before the base fixture is taken
// down.
class JanelaAtualizacao : public apoio::BaseAtualizacao {
protected:
    void SetUp() override
    {
        BaseAtualizacao::SetUp();
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Dialog requests are kept outside the fixture, so those of an earlier test would spoil
        // the exact count that the installation test expects.
        TDialogo::LimparPedidos();
        // Confirms with the button of the given caption.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
            // indexOf gives -1 for a dialog without that button, such as the failure notice. The
            // max turns it into 0, so such a dialog is closed with its first button.
            return TRespostaDialogo::Botao(std::max(0, int(p.Opcoes.indexOf(QStringLiteral("Instalar e reiniciar")))));
        });
    }
    void TearDown() override
    {
        TDialogo::RemoverRespondedor();
        BaseAtualizacao::TearDown();
    }
    void Pronto()
    {
        Publicar(QStringLiteral("7.4.7"), apoio::MontarZip(PacotePadrao()));
        A().VerificarEBaixar();
        Aguardar();
        ASSERT_EQ(A().Estado(), eaPronta) << A().Erro().toStdString();
    }
};

// During the installation, tries to close the window at every copy.
class ArquivosQueFecham : public TArquivos {
public:
    // Must point to the open window before the installation starts, because Copiar uses it without
    // a check.
    TFormAtualizacao *form = nullptr;
    bool falhar = false;
    int tentativas = 0;
    bool sempreAberta = true;
    bool Copiar(const QString &o, const QString &d, QString &erro) override
    {
        ++tentativas;
        form->close();
        form->reject();
        QTest::keyClick(form, Qt::Key_Escape);
        // Once false it stays false, so a single copy during which the window closed, left its
        // installing state or enabled the exit button is enough to fail the test.
        sempreAberta = sempreAberta && form->isVisible() && form->Instalando() && !form->BtnSair()->isEnabled();
        if (falhar) {
            erro = QStringLiteral("sem espaco");
            return false;
        }
        return TArquivos::Copiar(o, d, erro);
    }
};

} // namespace

TEST_F(JanelaAtualizacao, SemEnderecoConfigurado)
{
    TFormAtualizacao f(A());
    f.show();
    EXPECT_EQ(f.Linhas(), (QStringList{QStringLiteral("Versão instalada: 7.4.6.120"),
                                       QStringLiteral("Servidor: não configurado")}));
    // The colours follow the order of the lines, so index 1 is the server line, highlighted
    // because no address is set.
    EXPECT_EQ(f.CoresDosValores().value(1), QStringLiteral("#E87C1A"));
    EXPECT_EQ(f.EstadoLabel()->text(),
              QStringLiteral("Informe o endereço de atualização em Configurações > Config. Fiscais > Atualização."));
    EXPECT_FALSE(f.BtnVerificar()->isEnabled());
    EXPECT_FALSE(f.BtnBaixar()->isEnabled());
    EXPECT_FALSE(f.BtnInstalar()->isEnabled());
    // The key has to respect the disabled button: pressing F5 without an address must not start a
    // check.
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_FALSE(A().Ocupado());
    EXPECT_EQ(f.Notas()->toPlainText(),
              QStringLiteral("A lista de mudanças aparece aqui depois que o sistema consultar o servidor."));
}

TEST_F(JanelaAtualizacao, VersaoDisponivelSemNotasEBaixarPelaTecla)
{
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    Publicar(QStringLiteral("7.4.7"), pacote, [](QJsonObject &o) { o.insert(QStringLiteral("obrigatoria"), true); });
    TFormAtualizacao f(A());
    f.show();
    QTest::keyClick(&f, Qt::Key_F2); // Baixar is disabled: nothing happens
    EXPECT_FALSE(A().Ocupado());
    EXPECT_TRUE(Servidor().Pedidos().isEmpty());
    QTest::keyClick(&f, Qt::Key_F5);
    Aguardar();
    ASSERT_EQ(A().Estado(), eaDisponivel) << A().Erro().toStdString();
    const QStringList linhas = f.Linhas();
    EXPECT_EQ(linhas.value(1), QStringLiteral("Procura em: ") + url + QStringLiteral("versao.json"));
    EXPECT_EQ(linhas.value(2), QStringLiteral("Versão disponível: 7.4.7"));
    // The expected size goes through the same formatter as the window, so the test does not depend
    // on how large the generated zip turns out.
    EXPECT_EQ(linhas.value(3), QStringLiteral("Tamanho do pacote: ") + TextoTamanho(pacote.size()));
    EXPECT_EQ(linhas.value(4), QStringLiteral("Tipo: atualização obrigatória"));
    EXPECT_EQ(f.EstadoLabel()->text(), QStringLiteral("Versão 7.4.7 disponível."));
    EXPECT_EQ(f.EstadoLabel()->property("cor").toString(), QStringLiteral("#E87C1A"));
    EXPECT_EQ(f.Notas()->toPlainText(), QStringLiteral("O servidor não publicou a lista de mudanças desta versão."));
    EXPECT_TRUE(f.BtnBaixar()->isEnabled());
    QTest::keyClick(&f, Qt::Key_F2);
    Aguardar();
    EXPECT_EQ(A().Estado(), eaPronta);
    EXPECT_TRUE(f.BtnInstalar()->isEnabled());
    EXPECT_TRUE(f.Linhas().contains(QStringLiteral("Pacote baixado: versão 7.4.7, conferido e pronto")));
}

TEST_F(JanelaAtualizacao, InstalarTravaAJanelaEAvisaAFalha)
{
    Pronto();
    const auto antes = apoio::Fotografar(pasta);
    TFormAtualizacao f(A());
    bool reiniciou = false;
    f.AoReiniciar = [&] { reiniciou = true; };
    f.show();
    EXPECT_TRUE(f.BtnInstalar()->isEnabled());
    auto *arquivos = new ArquivosQueFecham;
    arquivos->form = &f;
    arquivos->falhar = true;
    // The updater owns the object from here on. The raw pointer stays usable because the updater
    // is not given another one before the test ends.
    A().DefinirArquivos(std::unique_ptr<TArquivos>(arquivos));

    // The responder answers both the confirmation and the failure notice, so the whole attempt is
    // over when this call returns and can be examined at once.
    QTest::keyClick(&f, Qt::Key_F8);
    EXPECT_GT(arquivos->tentativas, 0);
    EXPECT_TRUE(arquivos->sempreAberta);
    EXPECT_FALSE(reiniciou);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.Instalando());
    EXPECT_TRUE(f.BtnSair()->isEnabled());
    EXPECT_EQ(apoio::Fotografar(pasta), antes);
    const auto pedidos = TDialogo::Pedidos();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Instalar a versão 7.4.7?"));
    EXPECT_EQ(pedidos[1].Titulo, QStringLiteral("Não foi possível instalar"));
    EXPECT_TRUE(pedidos[1].Texto.startsWith(QStringLiteral("Falhou ao instalar ")));

    // The failed attempt left the package ready, so the same window can install it now without
    // another download. This time it asks for the restart and closes as accepted.
    arquivos->falhar = false;
    QTest::keyClick(&f, Qt::Key_F8);
    EXPECT_TRUE(reiniciou);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("orvalen")), QByteArray("programa novo"));
}

TEST_F(JanelaAtualizacao, RecusarAConfirmacaoNaoInstala)
{
    Pronto();
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) {
        return TRespostaDialogo::Botao(int(p.Opcoes.indexOf(QStringLiteral("Agora não"))));
    });
    TFormAtualizacao f(A());
    f.show();
    f.BtnInstalar()->click();
    EXPECT_TRUE(A().TemPacotePronto());
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("orvalen")), QByteArray("programa velho"));
}

TEST_F(JanelaAtualizacao, AJanelaDevolveOAvisoDeMudancaAoFechar)
{
    int chamadas = 0;
    A().DefinirAoMudar([&] { ++chamadas; });
    {
        // The window takes over the change notification while it lives. The inner scope destroys
        // it, and the earlier callback must then be back, as the single counted call shows.
        TFormAtualizacao f(A());
        EXPECT_EQ(AtualizacaoAberta(), &f);
    }
    EXPECT_EQ(AtualizacaoAberta(), nullptr);
    ASSERT_TRUE(A().AoMudar());
    A().AoMudar()();
    EXPECT_EQ(chamadas, 1);
}

TEST_F(JanelaAtualizacao, AbrirProcuraSoQuandoNaoHaPacotePronto)
{
    Publicar(QStringLiteral("7.4.7"), apoio::MontarZip(PacotePadrao()));
    auto abrirEFechar = [] {
        // The timer is queued first because AbrirAtualizacao does not return until the window is
        // closed. It fires inside the window's event loop and closes it from there.
        QTimer::singleShot(0, [] {
            if (TFormAtualizacao *f = AtualizacaoAberta()) {
                EXPECT_TRUE(f->isVisible());
                f->reject();
            }
        });
        AbrirAtualizacao(nullptr);
        // Closing the window does not wait for the check it started, so the task is awaited before
        // the caller reads the request list.
        Atualizador().AguardarTarefa();
    };
    abrirEFechar();
    EXPECT_EQ(Servidor().Pedidos(), QStringList{QStringLiteral("GET /upd/versao.json")});
    EXPECT_EQ(AtualizacaoAberta(), nullptr);
    Atualizador().VerificarEBaixar();
    Atualizador().AguardarTarefa();
    ASSERT_TRUE(Atualizador().TemPacotePronto());
    Servidor().Limpar();
    abrirEFechar();
    // With a package ready, opening the window leaves the server alone; without one, the first
    // opening asked for the manifest once.
    EXPECT_TRUE(Servidor().Pedidos().isEmpty());
    LiberarAtualizador();
}
