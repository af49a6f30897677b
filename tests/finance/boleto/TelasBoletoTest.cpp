// The slip settings form on its base forms: a company without settings opens on the defaults,
// choosing a bank sets its number and the API hint, a refused row keeps the form open, cancel
// changes nothing of its own or of other screens.
#include "tests/finance/Apoio.h"

#include "platform/crypt/Segredo.h"
#include "finance/boleto/ui/FormsBoleto.h"
#include "finance/boleto/ui/TelasCnab.h"

#include <QDir>
#include <QFile>
#include <QDateEdit>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

using namespace fin_teste;
using namespace financeiro::boleto;

namespace {

// The fixture is built anew for each test, so every test gets its own secrets folder, and the
// override must call Base::SetUp itself because gtest runs only the most derived version.
class TelasBoleto : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        cripto::definirPastaSegredos(chaves.path());
    }
    // Picks an entry by its stored data, not its caption. A code the list lacks gives findData -1,
    // and setCurrentIndex(-1) clears the choice instead of failing, so a mistyped code shows up
    // only in later checks.
    static void escolhe(QComboBox *c, const QString &dado) { c->setCurrentIndex(c->findData(dado)); }
    // Deleted with its contents when the fixture is destroyed. It is a member so that the folder
    // outlives each form opened in the test body.
    QTemporaryDir chaves;
};

TEST_F(TelasBoleto, ConfiguracaoNovaBancoEGravacao)
{
    TfrmCBRconfig f(*dados);
    EXPECT_EQ(f.btnConfirmar->text(), "F5 | Gravar");
    EXPECT_EQ(f.btnCancelar->text(), "F11 | Cancelar");
    EXPECT_TRUE(f.campo("DIRENVIA")->text().endsWith("Remessa"));
    EXPECT_EQ(f.campo("LOCALPAGTO")->text(), "PAGAR EM QUALQUER BANCO OU NAS CASAS LOTERICAS");
    EXPECT_EQ(f.cbTipoCobranca->itemText(0), "(não definido)");

    escolhe(f.cbTipoCobranca, "cobSantander");
    EXPECT_EQ(f.edtCodBanco->text(), "33");
    EXPECT_EQ(f.lblDicaApi->text(), "API versão sugerida V1 (vazio = automático). Informe o Scope conforme o manual do banco.");

    // API with a bank without it: refused, shown, form open, nothing written
    escolhe(f.cbTipoCobranca, "cobBancoMercantil");
    escolhe(f.cbForma, "A");
    // The answer is queued before the key press because keyClick delivers F5 synchronously: the
    // refusal dialog is raised and answered inside that call.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F5);
    // Must be an ASSERT, since front() on the next line needs a non-empty list. The size of 1
    // counts from LimparPedidos, so dialogs of earlier steps do not disturb it.
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_TRUE(TDialogo::Pedidos().front().Texto.startsWith("Ocorreu o erro abaixo no processo, favor contactar suporte!"));
    EXPECT_FALSE(f.FAlterado);
    EXPECT_EQ(conta("SELECT COUNT(*) FROM CBR_CONFIG"), 0);

    // Bradesco, CNAB 400, file registration: CNAB 240 is not offered for it; the instruction
    // codes come from the bank's list
    escolhe(f.cbTipoCobranca, "cobBradesco");
    escolhe(f.cbForma, "C");
    EXPECT_EQ(f.cbCnab->currentData().toString(), "CNAB 400");
    // Item 0 is the CNAB 240 entry. An unsupported layout stays in the list but disabled, so
    // positions do not shift between banks. The cast is needed because a combo box exposes only
    // the abstract model, which has no items to ask.
    EXPECT_FALSE(qobject_cast<QStandardItemModel *>(f.cbCnab->model())->item(0)->isEnabled());
    EXPECT_GE(f.cbInstrucao1->findData("06"), 0);
    EXPECT_EQ(f.cbInstrucao1->itemText(0), "00 - Sem instrução");
    escolhe(f.cbInstrucao1, "06");
    // Typed freely instead of picked from the list. The lone digit 7 must be stored as the
    // two-digit code 07, which is why the joined columns below read 06/07.
    f.cbInstrucao2->setEditText("7");
    f.campo("AGENCIA")->setText("1234");
    // Entered with a decimal comma: the text 2,5 has to reach the database as the decimal 2.50,
    // not as 25 or 2.
    f.campo("PERC_MULTA")->setText("2,5");
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_TRUE(f.FAlterado);
    EXPECT_EQ(um("SELECT TIPOCOBRANCA FROM CBR_CONFIG WHERE ID_EMPRESA = 1").toString().trimmed(), "cobBradesco");
    EXPECT_EQ(um("SELECT CODBANCO FROM CBR_CONFIG WHERE ID_EMPRESA = 1").toInt(), 237);
    EXPECT_EQ(um("SELECT CNAB FROM CBR_CONFIG WHERE ID_EMPRESA = 1").toString().trimmed(), "CNAB 400");
    EXPECT_EQ(dec("SELECT PERC_MULTA FROM CBR_CONFIG WHERE ID_EMPRESA = 1"), D("2.50"));
    EXPECT_EQ(um("SELECT CNAB_INSTRUCAO1 || '/' || CNAB_INSTRUCAO2 FROM CBR_CONFIG WHERE ID_EMPRESA = 1").toString(), "06/07");
    // Santander: CNAB 240 only
    escolhe(f.cbTipoCobranca, "cobSantander");
    // Changing the bank must move the selection as well as the enabled entries: CNAB 400 was still
    // chosen from the Bradesco step, and here its entry becomes the disabled one.
    EXPECT_EQ(f.cbCnab->currentData().toString(), "CNAB 240");
    EXPECT_FALSE(qobject_cast<QStandardItemModel *>(f.cbCnab->model())->item(1)->isEnabled());
}

TEST_F(TelasBoleto, ItauPorApiSelaSegredosECancelarNaoDesfazOutraTela)
{
    {
        // The inner scope destroys this form before the table is read, so the second form further
        // down can get its values only from what was saved.
        TfrmCBRconfig f(*dados);
        escolhe(f.cbTipoCobranca, "cobItau");
        escolhe(f.cbForma, "A");
        escolhe(f.cbAmbiente, "1");
        f.campo("WS_CLIENT_ID")->setText("cliente");
        f.campo("WS_CLIENT_SECRET")->setText("segredo");
        EXPECT_EQ(f.campo("WS_CLIENT_SECRET")->echoMode(), QLineEdit::Password);
        QTest::keyClick(&f, Qt::Key_F5);
        ASSERT_TRUE(f.FAlterado);
    }
    // The column holds the sealed form, while the reopened form shows the plain word segredo
    // again. The two checks together cover sealing on save and unsealing on load.
    EXPECT_TRUE(cripto::segredoProtegido(um("SELECT WS_CLIENT_SECRET FROM CBR_CONFIG").toString()));
    EXPECT_EQ(um("SELECT WS_AMBIENTE FROM CBR_CONFIG").toInt(), 1);

    // another screen's uncommitted work on the shared transaction
    c().execute("UPDATE PESSOA SET RAZAO = 'OUTRA TELA' WHERE CODIGO = 50");
    {
        TfrmCBRconfig f(*dados);
        EXPECT_EQ(f.campo("WS_CLIENT_SECRET")->text(), "segredo");
        f.campo("CARTEIRA")->setText("999");
        // Cancel has to drop the typed 999 without rolling back the shared transaction. A rollback
        // here would also discard the RAZAO update made just before.
        QTest::keyClick(&f, Qt::Key_F11);
        EXPECT_FALSE(f.FAlterado);
    }
    // Read through the same connection while its transaction is still open, so the uncommitted
    // name is visible. This has to come before the rollback, which throws the name away.
    EXPECT_EQ(c().scalar("SELECT RAZAO FROM PESSOA WHERE CODIGO = 50").toString(), "OUTRA TELA");
    c().rollback();
    EXPECT_TRUE(um("SELECT CARTEIRA FROM CBR_CONFIG").toString().trimmed().isEmpty());
}

TEST(FormsBoleto, EnterMoveOFocoMasNaoComCtrl)
{
    TfrmDefault f;
    auto *a = new QLineEdit(&f);
    auto *b = new QLineEdit(&f);
    f.show();
    a->setFocus();
    // Lets the window appear and the focus request take effect before keys are sent. Otherwise the
    // focus checks could run against a window that is not ready.
    QApplication::processEvents();
    // The Ctrl case goes first because it must leave the focus on the first field, and the plain
    // Return that follows starts from there.
    QTest::keyClick(a, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(b->hasFocus());
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(b->hasFocus() || QApplication::focusWidget() == b);
}

} // namespace

namespace {

// A list of people over the base list form: the typed text becomes a bound condition.
class ListaPessoas : public TfrmDefaultConsulta {
public:
    using TfrmDefaultConsulta::TfrmDefaultConsulta;
    // Records the operation and key of each request to open the entry form, in call order, so the
    // test can check what F2 and F3 asked for without a real form.
    QList<QPair<TOperacao, QVariant>> abertos;
    void PrepararTela() override
    {
        // The constant condition gives the statement a WHERE clause that further conditions can
        // extend. With an empty search the order text is joined straight on, so FSQLOrdem needs
        // its leading space.
        FSQLPadrao = "SELECT CODIGO, RAZAO FROM PESSOA WHERE 1 = 1";
        FSQLOrdem = " ORDER BY CODIGO";
        FTabelaCpChave = "CODIGO";
    }
    // Adds the TEXTO condition under the same test that Pesquisar uses to bind its value. Keep the
    // two tests alike, or the statement gets a placeholder without a value, or a value without a
    // placeholder.
    QString GetCondicaoSQL(const QString &texto = QString()) const override
    {
        TParametrosSelecao p;
        if (!edtTextoPesquisa->text().trimmed().isEmpty())
            p.Add("UPPER(RAZAO) LIKE :TEXTO");
        return p.GetCondicaoSQL(texto);
    }
    void Pesquisar() override
    {
        // Cleared on every search, so that emptying the box does not leave the previous TEXTO
        // bound to a statement that no longer mentions it.
        FParametros.clear();
        // The trailing percent sign makes this a prefix search: JOSE O' becomes JOSE O'%. The
        // value is bound, not pasted into the SQL, so the apostrophe cannot end a string literal.
        if (!edtTextoPesquisa->text().trimmed().isEmpty())
            FParametros["TEXTO"] = edtTextoPesquisa->text().trimmed() + "%";
        TfrmDefaultConsulta::Pesquisar();
    }

protected:
    bool AbrirCadastro(TOperacao op, const QVariant &chave) override
    {
        abertos.append({op, chave});
        return true;
    }
};

TEST_F(TelasBoleto, ListaBaseCondicoesEBotoes)
{
    inserir(c(), "PESSOA", {{"CODIGO", 51}, {"RAZAO", "JOSE O'BRIEN"}, {"CLI", "S"}});
    c().commit();
    ListaPessoas l(c());
    l.show();
    QApplication::processEvents();
    EXPECT_EQ(l.SQLAtual(), "SELECT CODIGO, RAZAO FROM PESSOA WHERE 1 = 1 ORDER BY CODIGO");
    EXPECT_EQ(l.DBGrid->rowCount(), 2);
    // The box turns the typed letters into capitals, which the comparison with UPPER(RAZAO) relies
    // on. No search is requested here: the grid is expected to follow the typing and keep only
    // person 51.
    QTest::keyClicks(l.edtTextoPesquisa, "jose o'");
    EXPECT_EQ(l.edtTextoPesquisa->text(), "JOSE O'");
    EXPECT_EQ(l.DBGrid->rowCount(), 1);
    EXPECT_EQ(l.ChaveAtual().toString(), "51");
    QTest::keyClick(&l, Qt::Key_F3);
    ASSERT_EQ(l.abertos.size(), 1);
    EXPECT_EQ(l.abertos.front().first, TOperacao::TEditar);
    EXPECT_EQ(l.abertos.front().second.toString(), "51");
    // The text is now JOSE O'X, which matches nobody. Without a row the edit button is disabled
    // and F3 adds no record, so the count of 2 below is the earlier edit plus the F2 insert.
    QTest::keyClicks(l.edtTextoPesquisa, "X");
    EXPECT_EQ(l.DBGrid->rowCount(), 0);
    EXPECT_FALSE(l.btnAlterar->isEnabled());
    QTest::keyClick(&l, Qt::Key_F3);   // no row: nothing opens
    QTest::keyClick(&l, Qt::Key_F2);
    EXPECT_EQ(l.abertos.size(), 2);
    EXPECT_EQ(l.abertos.back().first, TOperacao::TIncluir);
}

// The slip manager: the default period lists today's slips, the status choice filters, the answer
// panel follows the row, a PDF outside the slip folder is refused with a warning and nothing is
// opened, an empty result hides the row buttons.
TEST_F(TelasBoleto, GerenciadorFiltraEMostraSoPdfDaPasta)
{
    // The file has to exist on disk, because canonicalFilePath gives an empty string for a missing
    // one and the path comparison further down would then prove nothing.
    const QString pdf = QDir(dados->PastaPrograma()).filePath("Boleto/PDF/t.pdf");
    QDir().mkpath(QFileInfo(pdf).path());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    inserir(c(), "BOLETO_GERENCIADOR", {{"CODIGO", 1}, {"DATA_PROCESSAMENTO", QDate::currentDate()}, {"FK_CRECEBER", 5},
                                        {"STATUS", "REGISTRADO"}, {"SACADO_CNPJCPF", "12345678909"}, {"VALOR_DOCUMENTO", D("1234.5")},
                                        {"RETORNO_WEB_SERVICE", "{\"ok\":1}"}, {"PATH_PDF_BOLETO", pdf}});
    inserir(c(), "BOLETO_GERENCIADOR", {{"CODIGO", 2}, {"DATA_PROCESSAMENTO", QDate::currentDate()}, {"FK_NFE_FATURA", 3},
                                        {"PATH_PDF_BOLETO", "/etc/passwd"}});
    c().commit();
    QStringList abertos;
    // The hook is static, so it is shared by all instances of the form. It replaces the real
    // opening with a list entry, and it is emptied at the end because it refers to the local list.
    TfrmGERENCIADORconsulta::AbrirArquivo = [&](const QString &a) { abertos << a; };
    TfrmGERENCIADORconsulta g(*dados);
    g.show();
    QApplication::processEvents();
    ASSERT_EQ(g.DBGrid->rowCount(), 2);
    EXPECT_EQ(g.DBGrid->item(0, 2)->text(), "Fatura NFe");     // newest first
    EXPECT_EQ(g.DBGrid->item(1, 2)->text(), "Contas a Receber");
    EXPECT_EQ(g.DBGrid->item(1, 7)->text(), "1.234,50");
    // No row was selected by hand, so this acts on the first one, code 2, whose path lies outside
    // the slip folder.
    g.AbrirPDF();
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_TRUE(TDialogo::Pedidos().last().Texto.startsWith("O arquivo não é um PDF da pasta de boletos"));
    // Leaves only code 1, the row with STATUS filled. The answer panel must move to that row's
    // reply without any click in the grid.
    g.cbStatus->setCurrentIndex(1);
    ASSERT_EQ(g.DBGrid->rowCount(), 1);
    EXPECT_EQ(g.memRetorno->toPlainText(), "{\"ok\":1}");
    g.AbrirPDF();
    ASSERT_EQ(abertos.size(), 1);
    EXPECT_EQ(abertos[0], QFileInfo(pdf).canonicalFilePath());
    // Both slips were processed today, so a period from tomorrow to the day after excludes them.
    // Changing the dates alone must refresh the list.
    g.dtpDataIni->setDate(QDate::currentDate().addDays(1));
    g.dtpDataFim->setDate(QDate::currentDate().addDays(2));
    EXPECT_EQ(g.DBGrid->rowCount(), 0);
    EXPECT_FALSE(g.btnAbrirPDF->isVisible());
    EXPECT_FALSE(g.btnCopiarLinha->isVisible());
    TfrmGERENCIADORconsulta::AbrirArquivo = nullptr;
}

// The remittance entry form: confirm hidden while the list is empty, "Incluir Títulos" attaches the
// open slip receivables, closing the window without confirming releases them.
TEST_F(TelasBoleto, RemessaSemTitulosNaoConfirmaEFecharLibera)
{
    // Starts from the default settings and overrides just the bank, its number and the layout, so
    // the remittance form finds a saved configuration for company 1.
    QVariantHash cfg = NovaConfiguracao(1, dados->PastaPrograma());
    cfg["TIPOCOBRANCA"] = "cobBradesco";
    cfg["CODBANCO"] = 237;
    cfg["CNAB"] = "CNAB 400";
    GravaConfiguracao(c(), cfg);
    {
        TfrmREMESSAcadastro f(*dados, 0);
        f.show();
        QApplication::processEvents();
        EXPECT_FALSE(f.btnConfirmar->isVisible());
        f.IncluirTitulos();
        EXPECT_EQ(TDialogo::Pedidos().last().Texto, "Não foram encontrados Titulos em condição para envio para remessa!");
    }
    inserir(c(), "CRECEBER", {{"CODIGO", 7}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10")}, {"SITUACAO", "A"}, {"TIPO", "B"},
                              {"NBOLETO", 7}, {"REMESSA", "N"}, {"DTVENCIMENTO", QDate(2025, 3, 10)}});
    // a slip receivable still without its slip number stays out, and the user is told why
    inserir(c(), "CRECEBER", {{"CODIGO", 8}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10")}, {"SITUACAO", "A"}, {"TIPO", "B"},
                              {"REMESSA", "N"}, {"DTVENCIMENTO", QDate(2025, 3, 10)}});
    c().commit();
    TfrmREMESSAcadastro f(*dados, 0);
    f.show();
    f.IncluirTitulos();
    // Of the two receivables, code 7 has NBOLETO and enters the grid, while code 8 lacks it and is
    // counted in the message. Hence one row and one title left out.
    EXPECT_EQ(TDialogo::Pedidos().last().Texto,
              "1 título(s) sem nosso número não foram incluídos: emita o boleto antes de enviá-lo para remessa.");
    EXPECT_EQ(f.grdTitulos->rowCount(), 1);
    EXPECT_TRUE(f.btnConfirmar->isVisible());
    f.close();
    EXPECT_FALSE(f.FGravouRemessa);
    EXPECT_TRUE(um("SELECT ID_CBR_REMESSA_UUID FROM CRECEBER WHERE CODIGO = 7").isNull());
    EXPECT_EQ(um("SELECT COUNT(*) FROM CBR_REMESSA").toInt(), 0);
}

// The return list: Portuguese column titles, dates dd/mm/yyyy, amounts 1.234,56; the buttons
// still read the return's state from the row.
TEST_F(TelasBoleto, ListaDeRetornosComTitulosEFormatos)
{
    inserir(c(), "CBR_RETORNO", {{"ID_EMPRESA", 1}, {"ID_CBR_RETORNO", 4}, {"DTHORA_CADASTRO", QDateTime(QDate(2025, 3, 13), QTime(9, 5, 7))},
                                 {"ARQUIVO_NOME", "CB130301.RET"}, {"ARQUIVO_DATA", QDateTime(QDate(2025, 3, 13), QTime(0, 0))},
                                 {"ARQUIVO_LOCAL", "/tmp/"}, {"SITUACAO", 0}});
    inserir(c(), "CBR_RETORNO_TITULOS", {{"ID_EMPRESA", 1}, {"ID_CBR_RETORNO", 4}, {"ID_CBR_RETORNO_TITULOS", 1}, {"TITULO", 7},
                                         {"NOSSO_NUMERO", "000000000071"}, {"VALOR_DOCUMENTO", D("1234.56")}, {"VALOR_PAGO", D("1234.56")},
                                         {"TIPO_OCORRENCIA", 205}, {"HISTORICO", "Título Liquidado."}});
    c().commit();
    TfrmRETORNOmanutencao f(*dados);
    f.show();
    QApplication::processEvents();
    f.Pesquisar();
    ASSERT_EQ(f.DBGrid->rowCount(), 1);
    // The titles grid follows the selected return, so a row is selected and events are processed
    // before grdTitulos is read.
    f.DBGrid->selectRow(0);
    QApplication::processEvents();
    QStringList titulos;
    for (int i = 0; i < f.DBGrid->columnCount(); ++i)
        titulos << f.DBGrid->horizontalHeaderItem(i)->text();
    EXPECT_TRUE(titulos.contains("Arquivo")) << titulos.join(',').toStdString();
    EXPECT_TRUE(titulos.contains("Importado em"));
    EXPECT_FALSE(titulos.contains("ARQUIVO_NOME"));
    // Finds a cell of row 0 by its visible title, so the checks survive a change of column order.
    // An unknown title gives an empty string, but the grid must have a row, which the row count
    // ASSERTs ensure.
    auto texto = [](QTableWidget *g, const QString &titulo) {
        for (int i = 0; i < g->columnCount(); ++i)
            if (g->horizontalHeaderItem(i)->text() == titulo)
                return g->item(0, i)->text();
        return QString();
    };
    EXPECT_EQ(texto(f.DBGrid, "Importado em"), "13/03/2025 09:05:07");
    EXPECT_EQ(texto(f.DBGrid, "Data do Arquivo"), "13/03/2025");
    EXPECT_TRUE(f.btnAlterar->isEnabled());   // open: may be processed
    ASSERT_EQ(f.grdTitulos->rowCount(), 1);
    EXPECT_EQ(texto(f.grdTitulos, "Valor do Documento"), "1.234,56");
    EXPECT_EQ(texto(f.grdTitulos, "Nosso Número"), "000000000071");
}

} // namespace
