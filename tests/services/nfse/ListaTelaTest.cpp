// "NFS-e Emitidas" as a person uses it, over a migrated database and a stand-in for the NFS-e
// service object: the tabs, cards and totals, the period check, cancelling and deleting with the
// right and a supervisor, the link, the XML copy, the DANFSE (page or PDF), the thermal DANFSE
// without a printer and the DANFSE by WhatsApp.
#include "../orders/Apoio.h"

#include "base/dialogo/Autorizacao.h"
#include "services/nfse/ui/FrmConsNFSe.h"
#include "ui/Abas.h"
#include "ui/Botoes.h"
#include "ui/CampoData.h"
#include "ui/shell/GradeBS.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace apoio_os;

namespace {

// Fake service that logs each operation as "name:arguments" and answers from its fields. It never
// touches the database, so any change a test finds in NFSE_MASTER or OS_EVENTO after a click was
// written by the screen itself.
struct TOperacoesFalsas : TOperacoesNFSe {
    QStringList chamadas;
    // Decides the result of Hidratar, Cancelar and Excluir. GerarPDF doesn't look at it.
    bool aceitar = true;
    QString msg = QStringLiteral("ok");
    QString raiz, pdf;
    bool homologacao = false;
    bool Hidratar(int c, QString &m) override
    {
        chamadas << QStringLiteral("hidratar:%1").arg(c);
        m = msg;
        return aceitar;
    }
    QString GarantirChaveNacional(int c) override
    {
        // Logged so that a test can check it runs before the cancellation. The empty key returned
        // here doesn't stop the screen from going on.
        chamadas << QStringLiteral("chave:%1").arg(c);
        return QString();
    }
    bool Cancelar(const QString &n, const QString &, const QString &, int r, double, const QDateTime &, const QString &, const QString &mot,
                  QString &m) override
    {
        // Only the note number, the RPS number and the reason are logged; the remaining arguments
        // are accepted unchecked.
        chamadas << QStringLiteral("cancelar:%1:%2:%3").arg(n).arg(r).arg(mot);
        m = msg;
        return aceitar;
    }
    bool Excluir(int c, QString &m) override
    {
        chamadas << QStringLiteral("excluir:%1").arg(c);
        m = msg;
        return aceitar;
    }
    bool GerarPDF(int c, QString &a, QString &m) override
    {
        chamadas << QStringLiteral("pdf:%1").arg(c);
        a = pdf;
        m = msg;
        // Success depends on pdf alone: a test sets a path to make this work and clears it to make
        // it fail with msg.
        return !pdf.isEmpty();
    }
    QString RaizNFSe() override { return raiz; }
    bool Homologacao() override { return homologacao; }
};

// A reply in the layout from which the screen builds its own DANFSE page. Its number, 77, differs
// from the 12 stored in NUMERO_NFSE of note 2, so a test can tell whether a title was taken from
// the XML or from the row.
const QString REPLY = QStringLiteral(
    "<retorno><numero_nfse>77</numero_nfse><serie_nfse>1</serie_nfse><link_nfse>https://nfse.example/v?c=1</link_nfse>"
    "<tomador><nome_razao_social>MARIA DA SILVA</nome_razao_social><cpfcnpj>12345678901</cpfcnpj></tomador>"
    "<lista><codigo_item_lista_servico>1401</codigo_item_lista_servico><descritivo>Conserto</descritivo>"
    "<valor_tributavel>100,00</valor_tributavel><aliquota_item_lista_servico>2,00</aliquota_item_lista_servico></lista>"
    "<valor_total>100,00</valor_total></retorno>");

// Fixture for the screen tests: it seeds the notes, and replaces dialogs, supervisor, browser and
// page viewer with lambdas that record what they were asked. Tests then compare those records with
// the database.
class TelaNFSe : public FixtureOS {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the inserts below already need its connection.
        FixtureOS::SetUp();
        // The screen is registered under code 1, which direitos() refers to through FKTELA.
        teste::InserirMinimo(c(), QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnNFSeEmitidas")}},
                             QStringLiteral("X"));
        // Customer 60 has a phone only in FONE1, which the WhatsApp test uses to check the
        // fallback number.
        inserir(c(), QStringLiteral("PESSOA"), {{"CODIGO", 60}, {"RAZAO", "JOSE PEREIRA"}, {"UF", "SC"}, {"FONE1", "4833334444"}});
        c().commit();
        direitos("S");
        // nota() ties its notes to order 900, and the event of a cancellation is later read from
        // that order.
        ordem(900, "F", "350");
        const QDate hoje = QDate::currentDate();
        // Notes 1 to 5 are dated today: one in state 1, two in state 2 worth 200 + 300 = 500, one
        // in state 3 worth 50 and one in state 4. The counters and totals of the tests follow from
        // these.
        nota(1, "1", 50, "150", hoje);
        nota(2, "2", 50, "200", hoje, "12", "https://nfse.example/v?c=2");
        // This link has a scheme other than http or https, so the screen must treat the note as
        // having no link.
        nota(3, "2", 60, "300", hoje, "13", "file:///etc/passwd");
        nota(4, "3", 60, "50", hoje, "14");
        nota(5, "4", 50, "80", hoje);
        // Two months back lies outside the period the screen opens with. Together with note 7 of
        // company 2 it shows that both limits are applied.
        nota(6, "2", 50, "999", hoje.addMonths(-2), "15");
        inserir(c(), QStringLiteral("NFSE_MASTER"),
                {{"CODIGO", 7}, {"FKEMPRESA", 2}, {"SITUACAO", "2"}, {"DATA_EMISSAO", hoje}, {"VALOR_SERVICOS", D("1")}, {"FK_CLIENTE", 50}});
        c().commit();
        // The default reason is longer than the 15 characters required, so a cancellation succeeds
        // unless a test changes it.
        respostaTexto = QStringLiteral("Cliente desistiu do serviço contratado");
        // Records each dialog and answers at once, so no modal window blocks the test. A text
        // request gets respostaTexto, or button 0 if that is empty; a question gets button 1 while
        // sim is true; other dialogs get button 0.
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p;
            if (p.Especie == TPedidoDialogo::peTexto)
                return respostaTexto.isEmpty() ? TRespostaDialogo::Botao(0) : TRespostaDialogo::Digitar(respostaTexto);
            return TRespostaDialogo::Botao(p.Tipo == tdPergunta && sim ? 1 : 0);
        });
        // The request is recorded before the answer, so a test can see that the supervisor was
        // asked even when liberar refuses.
        TAutorizacaoSupervisor::Instalar([this](const QString &m) {
            supervisor << m;
            return liberar;
        });
        // Keeps the address instead of starting a browser. Returning true tells the screen that it
        // was opened.
        TfrmConsNFSe::OnAbrirUrl = [this](const QUrl &u) {
            abertos << u.toString();
            return true;
        };
        TfrmConsNFSe::OnExibirHtml = [this](const QString &a, const QString &t, std::function<void()>, const QString &fone, const QString &) {
            // Stored as title, phone and path in that order, so the path is whatever follows the
            // second bar.
            paginas << t + QStringLiteral("|") + fone + QStringLiteral("|") + a;
        };
    }
    // The hooks are static and their lambdas capture this fixture, or locals of one test. Left in
    // place, they would outlive what they capture and a later test could call into destroyed
    // objects.
    void TearDown() override
    {
        TfrmConsNFSe::OnAbrirUrl = nullptr;
        TfrmConsNFSe::OnExibirHtml = nullptr;
        TfrmConsNFSe::OnGerarPdfHtml = nullptr;
        TfrmConsNFSe::OnEnviarZap = nullptr;
        TAutorizacaoSupervisor::Instalar(nullptr);
        FixtureOS::TearDown();
    }
    // Inserts and commits one note of company 1. The RPS number is 100 plus the code, so note 2
    // has RPS 102, which keeps the two numbers apart in the logged calls.
    void nota(int codigo, const char *sit, int cliente, const char *valor, const QDate &data, const char *numero = "", const char *link = "")
    {
        inserir(c(), QStringLiteral("NFSE_MASTER"),
                {{"CODIGO", codigo}, {"FKEMPRESA", 1}, {"FK_OS", 900}, {"NUMERO_RPS", 100 + codigo}, {"SERIE_RPS", "1"}, {"SITUACAO", sit},
                 {"FK_CLIENTE", cliente}, {"VALOR_SERVICOS", D(valor)}, {"VALOR_ISS", D("2")}, {"DATA_EMISSAO", data},
                 {"NUMERO_NFSE", numero}, {"LINK", link}});
        c().commit();
    }
    void direitos(const char *excluir)
    {
        // Old rights are removed first, so a second call replaces them instead of leaving two rows
        // for the same user and screen.
        c().execute(QStringLiteral("DELETE FROM PEMISSOES"));
        teste::InserirMinimo(c(), QStringLiteral("PEMISSOES"),
                             {{QStringLiteral("FKUSUARIO"), 7}, {QStringLiteral("FKTELA"), 1}, {QStringLiteral("VISUALIZAR"), QStringLiteral("S")},
                              {QStringLiteral("INCLUIR"), QStringLiteral("S")}, {QStringLiteral("EDITAR"), QStringLiteral("S")},
                              {QStringLiteral("EXCLUIR"), QString::fromLatin1(excluir)}},
                             QStringLiteral("X"));
        c().commit();
    }
    // Opens the screen with a new fake service, so changes to falso made before this call don't
    // carry over: a test has to set aceitar, msg or pdf after it.
    std::unique_ptr<TfrmConsNFSe> abrir()
    {
        auto op = std::make_unique<TOperacoesFalsas>();
        // The raw pointer is taken before ownership moves to the form. It is valid only while that
        // form lives.
        falso = op.get();
        falso->raiz = pasta + QStringLiteral("/NFSe");
        auto f = std::make_unique<TfrmConsNFSe>(*dados, std::move(op));
        // The unique_ptr owns the form. If closing also deleted it, it would be freed twice.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->resize(1280, 720);
        f->show();
        QApplication::setActiveWindow(f.get());
        // Lets the events queued by showing the window run before the test looks at it.
        QApplication::processEvents();
        // Dialogs from the opening are dropped, so the tests can count just those of their own
        // action. The supervisor list isn't cleared here.
        pedidos.clear();
        return f;
    }
    // Flattens the recorded dialogs to "title|text", so a comparison with a one-item list also
    // proves that no second dialog appeared.
    QStringList textos() const
    {
        QStringList r;
        for (const TPedidoDialogo &p : pedidos)
            r << p.Titulo + QStringLiteral("|") + p.Texto;
        return r;
    }
    // Reads the state from the database and not from the grid, so it shows what was really saved.
    QString situacao(int codigo) { return texto(QStringLiteral("SELECT SITUACAO FROM NFSE_MASTER WHERE CODIGO = :C"), {{"C", codigo}}); }

    TOperacoesFalsas *falso = nullptr;
    QList<TPedidoDialogo> pedidos;
    QStringList supervisor, abertos, paginas;
    QString respostaTexto;
    bool liberar = true, sim = true;
};

TEST_F(TelaNFSe, TabsCardsTotalsAndSearch)
{
    auto f = abrir();
    EXPECT_EQ(f->Linhas(), 5);   // the month of the active company, newest first
    EXPECT_EQ(f->lblResumo->text(), QStringLiteral("5 NFS-e no período"));
    EXPECT_EQ(f->Numeros[1]->text(), QStringLiteral("1"));
    EXPECT_EQ(f->Numeros[2]->text(), QStringLiteral("2"));
    EXPECT_EQ(f->Numeros[3]->text(), QStringLiteral("1"));
    EXPECT_EQ(f->Numeros[4]->text(), QStringLiteral("1"));
    // Notes 2 and 3: 200 + 300. Note 6 with its 999 is left out.
    EXPECT_EQ(f->lblTotAut->text(), QStringLiteral("R$ 500,00"));
    EXPECT_FALSE(f->lblTotCanc->isHidden());
    EXPECT_EQ(f->lblTotCanc->text(), QStringLiteral("R$ 50,00"));

    // The card of the authorised notes selects their tab: only "2", counted, cancelled hidden.
    f->CartaoClick(2);
    EXPECT_EQ(f->tabs->Indice(), 2);
    EXPECT_EQ(f->Linhas(), 2);
    for (int i = 0; i < f->Linhas(); ++i)
        EXPECT_EQ(f->gridNFSe->model()->index(i, 0).isValid(), true);
    EXPECT_EQ(f->lblResumo->text(), QStringLiteral("2 NFS-e no período"));
    EXPECT_TRUE(f->lblTotCanc->isHidden());
    EXPECT_EQ(f->lblTotAut->text(), QStringLiteral("R$ 500,00"));

    // On the tab of state 4 the authorised total drops to zero: the totals on screen follow the
    // selected tab, while the counters don't.
    f->CartaoClick(4);
    EXPECT_EQ(f->lblResumo->text(), QStringLiteral("1 NFS-e no período"));
    EXPECT_EQ(f->lblTotAut->text(), QStringLiteral("R$ 0,00"));

    // A lower-case search finds the upper-case name; Enter in the box reloads.
    f->tabs->SetIndice(0);
    f->edtBusca->setText(QStringLiteral("jose"));
    QTest::keyClick(f->edtBusca, Qt::Key_Return);
    // Customer 60 has notes 3 and 4. Only note 3 is authorised, so its card falls from 2 to 1: the
    // counters follow the search.
    EXPECT_EQ(f->Linhas(), 2);
    EXPECT_EQ(f->Numeros[2]->text(), QStringLiteral("1"));
    // Esc with text clears the search and keeps the screen open.
    QTest::keyClick(f->edtBusca, Qt::Key_Escape);
    EXPECT_TRUE(f->edtBusca->text().isEmpty());
    EXPECT_EQ(f->Linhas(), 5);
    EXPECT_TRUE(f->isVisible());
}

TEST_F(TelaNFSe, StartAfterEndIsRefused)
{
    auto f = abrir();
    // Start is tomorrow and end is today, the smallest reversed period.
    f->edtDataIni->SetData(QDate::currentDate().addDays(1));
    f->edtDataFim->SetData(QDate::currentDate());
    f->CarregarLista();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(textos().first(), QStringLiteral("Período inválido|A data inicial está depois da final. Corrija o período e filtre de novo."));
    // The refusal comes before the reload, so the rows already shown stay.
    EXPECT_EQ(f->Linhas(), 5);
}

TEST_F(TelaNFSe, CancelAsksSupervisorAndReasonThenRecordsIt)
{
    auto f = abrir();
    ASSERT_TRUE(f->Localizar(2));
    // F4 is sent to the grid, so this covers the shortcut as well as the action behind it.
    QTest::keyClick(f->gridNFSe, Qt::Key_F4);
    EXPECT_EQ(supervisor, QStringList{QStringLiteral("Cancelar uma NFS-e autorizada.")});
    // The reason dialog: 255 at most, live check holds its button below 15 characters.
    const TPedidoDialogo *pedido = nullptr;
    for (const TPedidoDialogo &p : pedidos)
        if (p.Especie == TPedidoDialogo::peTexto)
            pedido = &p;
    ASSERT_NE(pedido, nullptr);
    EXPECT_EQ(pedido->Titulo, QStringLiteral("Cancelar NFS-e 12"));
    EXPECT_EQ(pedido->Tamanho, 255);
    // Checked with an ASSERT because the next two lines call it.
    ASSERT_TRUE(pedido->Validar);
    // 14 characters are held back and 15 pass, which fixes the limit on both sides.
    EXPECT_FALSE(pedido->Validar(QStringLiteral("12345678901234")).Libera);
    EXPECT_TRUE(pedido->Validar(QStringLiteral("123456789012345")).Libera);
    // The order matters: the national key is asked for first, by the record's code, and then the
    // cancellation goes out with note number 12 and RPS 102.
    EXPECT_EQ(falso->chamadas,
              (QStringList{QStringLiteral("chave:2"), QStringLiteral("cancelar:12:102:Cliente desistiu do serviço contratado")}));
    // The fake service only accepted the request, so the new state, the reason and the order's
    // event are all written by the screen after that acceptance.
    EXPECT_EQ(situacao(2), QStringLiteral("3"));
    EXPECT_EQ(texto(QStringLiteral("SELECT MOTIVO FROM NFSE_MASTER WHERE CODIGO = 2")),
              QStringLiteral("CANCELADA: Cliente desistiu do serviço contratado"));
    EXPECT_EQ(texto(QStringLiteral("SELECT DESCRICAO FROM OS_EVENTO WHERE FK_OS = 900 AND TIPO = 'FATURAMENTO'")),
              QStringLiteral("NFS-e 12 CANCELADA: Cliente desistiu do serviço contratado"));
    EXPECT_TRUE(textos().contains(QStringLiteral("Pronto|NFS-e cancelada com sucesso.")));
}

// Each block opens its own form and stops the cancellation at a different point. Note 2 must come
// out of every block still authorised, because the next ones use it again.
TEST_F(TelaNFSe, CancelRefusedShortReasonOrWithoutRightOrSupervisorChangesNothing)
{
    {   // refused at the environment
        auto f = abrir();
        // Set after abrir(), which has just created the fake service with acceptance switched on.
        falso->aceitar = false;
        falso->msg = QStringLiteral("E999 nota inexistente");
        ASSERT_TRUE(f->Localizar(2));
        f->cxCancelarClick();
        EXPECT_EQ(situacao(2), QStringLiteral("2"));
        EXPECT_TRUE(textos().contains(QStringLiteral("Atenção|Cancelamento NAO aceito:\r\nE999 nota inexistente")));
    }
    {   // a 14-character answer is not taken even when a stand-in confirms it
        // The responder returns this text without running the dialog's live check, so the screen
        // has to test the length again before calling the service.
        respostaTexto = QStringLiteral("12345678901234");
        auto f = abrir();
        ASSERT_TRUE(f->Localizar(2));
        f->cxCancelarClick();
        EXPECT_TRUE(falso->chamadas.isEmpty());
        respostaTexto = QStringLiteral("Cliente desistiu do serviço contratado");
    }
    {   // a state other than "2"
        auto f = abrir();
        ASSERT_TRUE(f->Localizar(1));
        f->cxCancelarClick();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|Somente NFS-e AUTORIZADA pode ser cancelada.")});
        EXPECT_TRUE(falso->chamadas.isEmpty());
    }
    {   // no supervisor
        // The supervisor is asked before the reason: with the release refused, no dialog appears
        // at all.
        liberar = false;
        auto f = abrir();
        ASSERT_TRUE(f->Localizar(2));
        f->cxCancelarClick();
        EXPECT_TRUE(pedidos.isEmpty());
        EXPECT_TRUE(falso->chamadas.isEmpty());
        liberar = true;
    }
    {   // no right: nothing asked, the buttons hidden
        // The right is removed before the form opens, since the buttons' visibility is checked on
        // this new form.
        direitos("N");
        // Earlier blocks left their requests in this list, and abrir() doesn't empty it.
        supervisor.clear();
        auto f = abrir();
        ASSERT_TRUE(f->Localizar(2));
        // Hiding the button doesn't disable the key, so the action itself must check the right.
        QTest::keyClick(f->gridNFSe, Qt::Key_F4);
        ASSERT_TRUE(f->Localizar(5));
        f->cxExcluirClick();
        EXPECT_TRUE(pedidos.isEmpty());
        EXPECT_TRUE(supervisor.isEmpty());
        EXPECT_TRUE(falso->chamadas.isEmpty());
        EXPECT_TRUE(f->Botao(QStringLiteral("btCancelar"))->isHidden());
        EXPECT_TRUE(f->Botao(QStringLiteral("btExcluirNfse"))->isHidden());
    }
    EXPECT_EQ(situacao(2), QStringLiteral("2"));
}

TEST_F(TelaNFSe, DeleteOnlyPendingOrErrorAfterSupervisorAndQuestion)
{
    auto f = abrir();
    ASSERT_TRUE(f->Localizar(2));
    f->cxExcluirClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Excluir registro|Só registro PENDENTE ou com ERRO pode ser excluído.\r\nNota autorizada: use "
                                                   "F4 · Cancelar. Cancelada fica no histórico.")});
    // The state is checked before the supervisor is called, so nobody is asked to release a
    // deletion that can't happen.
    EXPECT_TRUE(supervisor.isEmpty());
    pedidos.clear();
    ASSERT_TRUE(f->Localizar(5));
    f->cxExcluirClick();
    EXPECT_EQ(supervisor, QStringList{QStringLiteral("Excluir um registro de NFS-e.")});
    // One dialog means the question alone: a successful deletion shows no further message.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Tipo, tdPergunta);
    EXPECT_TRUE(pedidos[0].Texto.contains(QStringLiteral("O número do RPS não volta")));
    EXPECT_EQ(falso->chamadas, QStringList{QStringLiteral("excluir:5")});
    // The stand-in refuses: its message in a warning.
    falso->aceitar = false;
    falso->msg = QStringLiteral("registro em uso");
    // The fake service removed nothing, so note 5 is still listed and the same click can be
    // repeated on it.
    f->cxExcluirClick();
    EXPECT_TRUE(textos().contains(QStringLiteral("Excluir registro|registro em uso")));
}

TEST_F(TelaNFSe, LinkOnlyHttpAndXmlCopyByItsFirstCharacter)
{
    auto f = abrir();
    ASSERT_TRUE(f->Localizar(2));
    f->cxLinkClick();
    EXPECT_EQ(abertos, QStringList{QStringLiteral("https://nfse.example/v?c=2")});
    // The link is also copied to the clipboard when it is opened.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://nfse.example/v?c=2"));
    for (int codigo : {3, 1}) {   // a local file, no link at all
        abertos.clear();
        pedidos.clear();
        ASSERT_TRUE(f->Localizar(codigo));
        f->cxLinkClick();
        EXPECT_TRUE(abertos.isEmpty());
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|Esta nota nao tem link de verificacao gravado.")});
    }

    // The leading blanks test two things: the brace after them still gives a .json file, and the
    // copy keeps them unchanged.
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET XML = :X WHERE CODIGO = 4"), {{"X", QStringLiteral("  {\"nota\": \"serviço – ok\"}")}});
    c().commit();
    // The row was changed behind the screen's back, so the list is reloaded before the XML is
    // used.
    f->cxAtualizarClick();
    abertos.clear();
    ASSERT_TRUE(f->Localizar(4));
    f->cxXmlClick();
    ASSERT_EQ(abertos.size(), 1);
    // The copy is opened through the same hook as a link, as a local file URL, which is turned
    // back into a path here to read the file.
    const QString arquivo = QUrl(abertos[0]).toLocalFile();
    EXPECT_TRUE(arquivo.endsWith(QStringLiteral("/Consulta/nfse_4.json")));
    QFile a(arquivo);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(a.readAll()), QStringLiteral("  {\"nota\": \"serviço – ok\"}"));
    pedidos.clear();
    // Note 5 has no stored XML, so a failure dialog appears instead of an empty file.
    ASSERT_TRUE(f->Localizar(5));
    f->cxXmlClick();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].Titulo, QStringLiteral("Falha"));
}

TEST_F(TelaNFSe, DanfsePageForTheReplyLayoutPdfOtherwise)
{
    // Both layouts are stored before the screen opens, so its first load already finds them.
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET XML = :X WHERE CODIGO = 2"), {{"X", REPLY}});
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET XML = '<NFSe><infNFSe/></NFSe>' WHERE CODIGO = 3"));
    c().commit();
    auto f = abrir();
    ASSERT_TRUE(f->Localizar(2));
    QTest::keyClick(f->gridNFSe, Qt::Key_F9);
    ASSERT_EQ(paginas.size(), 1);
    // The title has 77, the number in the XML, and not the row's 12.
    EXPECT_TRUE(paginas[0].startsWith(QStringLiteral("DANFSE 77|(48)99999-8888|")));
    const QString html = paginas[0].section(QLatin1Char('|'), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("/Relatorio/html/DANFSE_77_")));
    QFile h(html);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(h.readAll()).contains(QStringLiteral("MARIA DA SILVA")));
    // For this layout the screen builds the page itself, without asking the service for a PDF.
    EXPECT_TRUE(falso->chamadas.isEmpty());

    // National layout: the system's PDF, opened; its failure in an error dialog.
    falso->pdf = pasta + QStringLiteral("/n.pdf");
    ASSERT_TRUE(f->Localizar(3));
    f->cxPdfClick();
    EXPECT_EQ(falso->chamadas, QStringList{QStringLiteral("pdf:3")});
    EXPECT_EQ(abertos, QStringList{QUrl::fromLocalFile(falso->pdf).toString()});
    // An empty path makes GerarPDF return false, and its message is then shown in the dialog.
    falso->pdf.clear();
    falso->msg = QStringLiteral("sem XML");
    f->cxPdfClick();
    EXPECT_TRUE(textos().contains(QStringLiteral("Falha|Nao foi possivel gerar a DANFSE:\r\nsem XML")));

    pedidos.clear();
    // Note 1 is pending, so the state check refuses it before any page or PDF is tried.
    ASSERT_TRUE(f->Localizar(1));
    f->cxPdfClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Atenção|DANFSE disponível somente para NFS-e autorizada ou cancelada.")});
}

TEST_F(TelaNFSe, WhatsAppSendsThePagePdfOrTheSystemsAndThermalNeedsAPrinter)
{
    c().execute(QStringLiteral("UPDATE NFSE_MASTER SET XML = :X WHERE CODIGO = 2"), {{"X", REPLY}});
    c().commit();
    QStringList enviados;
    // Joins the arguments in the order title, phone, message, attachment, origin, name and
    // company, which the section and contains checks below rely on.
    TfrmConsNFSe::OnEnviarZap = [&](const QString &t, const QString &fone, const QString &m, const QString &anexo, const QString &origem,
                                    const QString &nome, const QString &empresa) {
        enviados << QStringList{t, fone, m, anexo, origem, nome, empresa}.join(QLatin1Char('|'));
        return true;
    };
    // Captured by reference, so the test can switch the page's PDF from working to failing while
    // the same form stays open.
    bool pdfDaTela = true;
    TfrmConsNFSe::OnGerarPdfHtml = [&](const QString &html, const QString &t, QString &pdf, QString &motivo) {
        // Here the title uses the row's number, 12, although the XML says 77.
        EXPECT_EQ(t, QStringLiteral("DANFSE 12"));
        if (!pdfDaTela) {
            motivo = QStringLiteral("sem navegador");
            return false;
        }
        // Adding .pdf to the page's path lets the test recognise the attachment by ".html.pdf",
        // which proves that it came from this hook and not from the service.
        pdf = html + QStringLiteral(".pdf");
        return true;
    };
    auto f = abrir();
    ASSERT_TRUE(f->Localizar(2));
    QTest::keyClick(f->gridNFSe, Qt::Key_F10);
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_TRUE(enviados[0].startsWith(QStringLiteral("Enviar NFS-e por WhatsApp|(48)99999-8888|Conforme solicitado, segue a nota fiscal de serviço "
                                                      "número 12.|")));
    EXPECT_TRUE(enviados[0].contains(QStringLiteral(".html.pdf|NFSE|MARIA DA SILVA|")));
    EXPECT_TRUE(falso->chamadas.isEmpty());
    EXPECT_TRUE(paginas.isEmpty());   // built, not shown

    // The page's PDF fails: the system's PDF goes; the phone falls back to FONE1.
    pdfDaTela = false;
    falso->pdf = pasta + QStringLiteral("/s.pdf");
    enviados.clear();
    f->cxWhatsNfseClick();
    // The service is called just for the fallback; the first sending left this list empty.
    EXPECT_EQ(falso->chamadas, QStringList{QStringLiteral("pdf:2")});
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_TRUE(enviados[0].contains(QStringLiteral("|") + falso->pdf + QStringLiteral("|NFSE|")));
    enviados.clear();
    ASSERT_TRUE(f->Localizar(3));
    // Note 3 has no XML in this test, so it goes straight to the system's PDF. Had the page hook
    // run, its title check for note 12 would have failed.
    f->cxWhatsNfseClick();
    ASSERT_EQ(enviados.size(), 1);
    // Field 1 is the phone, and it arrives as stored in FONE1, without formatting.
    EXPECT_EQ(enviados[0].section(QLatin1Char('|'), 1, 1), QStringLiteral("4833334444"));

    // The thermal DANFSE on a terminal without a receipt printer only warns.
    pedidos.clear();
    // Note 2 is authorised and has its XML, so the missing printer is the reason left for the
    // warning.
    ASSERT_TRUE(f->Localizar(2));
    f->ImprimirDanfse80mm();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("DANFSE 80mm|Terminal sem impressora térmica ESC/POS configurada.\r\nConfira em "
                                                   "Configurações > Terminais (tipo de impressora e modelo).")});
}

} // namespace
