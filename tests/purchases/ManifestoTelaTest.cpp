// "Notas recebidas da SEFAZ" as the user drives it: the buttons by the row's situation, F6 on a
// note that already became a purchase, the goods entry of a full note, and the key dialog.
#include "purchases/ui/FrmManifesto.h"

#include "catalogue/DMEstoque.h"
#include "dfe/Chave.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/core/cash/Apoio.h"
#include "ui/CartoesStatus.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using apoio::inserir;

const QString kCnpj = QStringLiteral("12345678000190");

// Builds a full key with its check digit from the number alone, so a test can name a note by its
// number. cNF is the number plus 10, padded to 8 digits: note 2 gives 00000012.
QString chaveDe(int numero)
{
    dfe::PartesChave p;
    p.cUF = 35;
    p.ano = 26;
    p.mes = 12;
    p.cnpj = QStringLiteral("11222333000181");
    p.modelo = 55;
    p.serie = 1;
    p.numero = numero;
    p.cNF = QStringLiteral("%1").arg(numero + 10, 8, 10, QChar(u'0'));
    return dfe::montaChave(p);
}

// Drives the real screen over a test database with six notes, one per letter, while a fake server
// answers for the authority and a hook records the XML meant for the goods entry.
class TelaManifesto : public apoio::Fixture {
protected:
    void SetUp() override
    {
        apoio::Fixture::SetUp();
        c().execute(QStringLiteral("UPDATE EMPRESA SET ID_UF = 35, CNPJ = :C WHERE CODIGO = 1"), {{QStringLiteral("C"), kCnpj}});
        inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", 1}, {"TELA", "MnNotasFornecedorLerXML"}, {"GRUPO", "TFrmManifesto"}});
        inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", 1}, {"VISUALIZAR", "S"}, {"INCLUIR", "S"},
                                                   {"EDITAR", "S"}, {"EXCLUIR", "S"}});
        // Rows ordered by entry, newest first: the letter of row i is letras[i].
        const QDate hoje = QDate::currentDate();
        int n = 0;
        for (const char *sit : {"P", "A", "M", "D", "N", "C"}) {
            ++n;
            // CODIGO and the note number are the same n, so A is 2 and C is 6. NUMERO is cut from
            // the key: 2+4+14+2+3 digits come before it, hence position 25.
            inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", n}, {"CHAVE", chaveDe(n)}, {"NUMERO", chaveDe(n).mid(25, 9)},
                                                           {"NOME", "ATACADO"}, {"FK_EMPRESA", 1}, {"SITUACAO", sit},
                                                           {"DT_ENTRADA", hoje.addDays(-n)}, {"CNPJ", "11222333000181"}});
        }
        c().commit();
        fake_ = std::make_unique<fakes::FakeSefaz>();
        fake_->atendeNacional(dfe::Ambiente::Homologacao);
        // The client presents the test certificate and accepts the test CA, so the screen can talk
        // to the fake. The hook is static and outlives the fixture, so TearDown has to clear it.
        TFrmManifesto::OnCriarServico = [](TDados &) {
            const auto &t = fakes::certificadosTeste();
            dfe::ConfigSefaz cfg;
            cfg.uf = QStringLiteral("SP");
            cfg.modelo = dfe::Modelo::NFe;
            cfg.certificado = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
            cfg.caBundle = t.caPem;
            cfg.tempoLimiteMs = 5000;
            return std::make_unique<manifesto::TServicoNacional>(cfg);
        };
        // The lambda holds this, so it must not stay set once the fixture is gone.
        TFrmManifesto::OnGerarEntrada = [this](TDados &, TDMEstoque &, const QByteArray &xml, QWidget *) { entregues << xml; };
        estoque = std::make_unique<TDMEstoque>(*dados);
        tela = std::make_unique<TFrmManifesto>(*dados, *estoque);
        tela->show();
        tela->SelecionarCard(4);   // TODAS
        // Drops any dialog raised while the screen opened, so a test sees the ones from its own
        // keys.
        TDialogo::LimparPedidos();
    }
    void TearDown() override
    {
        // The screen was built on estoque and dados, so it goes before either of them.
        tela.reset();
        TFrmManifesto::OnCriarServico = {};
        TFrmManifesto::OnGerarEntrada = {};
        TfrmChaveAcesso::OnPedir = {};
        estoque.reset();
        apoio::Fixture::TearDown();
    }
    // Leaves the first row with that letter selected, which is the row the buttons act on. FAIL
    // returns from this helper alone, so the test body carries on after a missing letter.
    void linha(const QString &letra)
    {
        for (int i = 0; i < tela->Linhas(); ++i) {
            tela->grade->selectRow(i);
            if (tela->SituacaoAtual() == letra)
                return;
        }
        FAIL() << "sem linha " << letra.toStdString();
    }

    std::unique_ptr<fakes::FakeSefaz> fake_;
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<TFrmManifesto> tela;
    QList<QByteArray> entregues;
};

} // namespace

TEST_F(TelaManifesto, BotoesPelaSituacaoDaLinha)
{
    ASSERT_EQ(tela->Linhas(), 6);
    // Accept and refuse are on together, for P and A. Generating the entry is off just for P, so A
    // is the one letter with all three buttons on.
    struct Caso {
        const char *letra;
        bool aceitar, gerar;
    } casos[] = {{"P", true, false}, {"A", true, true}, {"M", false, true}, {"D", false, true}, {"N", false, true}, {"C", false, true}};
    for (const Caso &k : casos) {
        linha(QString::fromLatin1(k.letra));
        EXPECT_EQ(tela->btnAceitar->isEnabled(), k.aceitar) << k.letra;
        EXPECT_EQ(tela->btnRecusar->isEnabled(), k.aceitar) << k.letra;
        EXPECT_EQ(tela->btnGerar->isEnabled(), k.gerar) << k.letra;
    }
    // The cards follow a moment later, counted on their own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tela->Cartoes->TextoNumero(4) == QLatin1String("6"); }, 5000))
        << tela->Cartoes->TextoNumero(4).toStdString();
    EXPECT_EQ(tela->Cartoes->TextoNumero(0), QStringLiteral("3"));   // P, A and N
    EXPECT_TRUE(tela->lblRodape->text().startsWith(QStringLiteral("6 notas")));
    // An empty card leaves F6 on and F4/F5 off.
    tela->SelecionarCard(1);
    EXPECT_EQ(tela->Linhas(), 1);
    inserir(c(), QStringLiteral("NFE_MANIFESTO"), {{"CODIGO", 50}, {"CHAVE", chaveDe(50)}, {"FK_EMPRESA", 2}, {"SITUACAO", "M"}});
    c().commit();
    tela->SelecionarCard(2);
    EXPECT_EQ(tela->Linhas(), 1);   // another company's row is not listed
    tela->edtBusca->setEnabled(true);
    tela->OrdenarPor(manifesto::CNumero);
    // None of the notes 1 to 6 matches 9, so the list goes empty and the buttons are checked with
    // no row behind them.
    QTest::keyClicks(tela->edtBusca, "9");
    EXPECT_EQ(tela->Linhas(), 0);
    EXPECT_FALSE(tela->btnAceitar->isEnabled());
    EXPECT_TRUE(tela->btnGerar->isEnabled());
}

TEST_F(TelaManifesto, GerarNotaQueJaVirouCompraPerguntaAntes)
{
    // A row in A whose key has become a purchase: F6 finds it first and asks.
    inserir(c(), QStringLiteral("COMPRA"), {{"ID", 1}, {"EMPRESA", 1}, {"CHAVE", chaveDe(2)}});
    c().commit();
    linha(QStringLiteral("A"));
    // The answer is queued before the key, because F6 raises the question while keyClick is still
    // running.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Não"
    QTest::keyClick(tela.get(), Qt::Key_F6);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().first().Texto, QStringLiteral("Compra já foi gerada, deseja continuar?"));
    EXPECT_TRUE(entregues.isEmpty());
    // Answering no stops the goods entry, but the row still moves from A to C, since its purchase
    // exists.
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM NFE_MANIFESTO WHERE CODIGO = 2")).toString(), QStringLiteral("C"));

    // A row in C with its full note stored: "Sim" opens the goods entry on that XML.
    const QByteArray proc = "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
                            chaveDe(6).toLatin1() + "\"/></NFe></nfeProc>";
    inserir(c(), QStringLiteral("COMPRA"), {{"ID", 2}, {"EMPRESA", 1}, {"CHAVE", chaveDe(6)}});
    c().execute(QStringLiteral("UPDATE NFE_MANIFESTO SET XML = :X WHERE CODIGO = 6"), {{QStringLiteral("X"), QString::fromLatin1(proc)}});
    c().commit();
    // The row was changed by SQL behind the screen, so the list is read again before a row is
    // picked.
    tela->Filtrar();
    // Picks by code and not with linha: note 2 is now in C too and, having the newer entry date,
    // comes before note 6, so a search by letter would stop there.
    for (int i = 0; i < tela->Linhas(); ++i) {
        tela->grade->selectRow(i);
        if (tela->CodigoAtual() == 6)
            break;
    }
    // A loop that finds nothing leaves the last row selected, so this check ties F6 to note 6.
    ASSERT_EQ(tela->CodigoAtual(), 6);
    EXPECT_FALSE(tela->btnAceitar->isEnabled());
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});   // "Sim"
    QTest::keyClick(tela.get(), Qt::Key_F6);
    ASSERT_EQ(entregues.size(), 1);
    EXPECT_EQ(entregues.first(), proc);
    EXPECT_EQ(fake_->nacionalChamadas(), 0);   // stored: nothing downloaded
}

TEST_F(TelaManifesto, DialogoDaChaveSoDigitosEFechaNos44)
{
    TfrmChaveAcesso d;
    d.show();
    // Separators are dropped as they are typed: groups of 4, 4, 4 and 2 digits leave 14.
    QTest::keyClicks(d.edtChave, "3526-1211.2223 33");
    EXPECT_EQ(d.edtChave->text(), QStringLiteral("35261211222333"));
    EXPECT_EQ(d.lblContador->text(), QStringLiteral("14 de 44"));
    // With 43 digits the button is off, and a click on it leaves the dialog open with its result
    // still 0.
    d.edtChave->setText(chaveDe(1).left(43));
    EXPECT_FALSE(d.btnConsultar->isEnabled());
    QTest::mouseClick(d.btnConsultar, Qt::LeftButton);
    EXPECT_EQ(d.result(), 0);
    QTest::keyClicks(d.edtChave, chaveDe(1).right(1));
    EXPECT_EQ(d.result(), int(QDialog::Accepted));   // the 44th digit closes it
    // F2 with a 43-digit key typed: refused with its length and no call.
    TfrmChaveAcesso::OnPedir = [](QString &k) {
        // The hook hands back a short key as if it had been confirmed, which the dialog would not
        // let through, so the screen's own length check is what refuses it.
        k = chaveDe(1).left(43);
        return true;
    };
    QTest::keyClick(tela.get(), Qt::Key_F2);
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.endsWith(QStringLiteral("A chave digitada tem 43.")));
    EXPECT_EQ(fake_->nacionalChamadas(), 0);
}
