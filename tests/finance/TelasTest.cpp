// The finance screens: rights hide buttons and silence their keys, a sale's receivable has
// its amount and customer read-only, the status cards (placement, colours, counts), the
// settlement form's save and receipt question.
#include "Apoio.h"

#include "finance/ReciboReceber.h"
#include "finance/ui/FormsFinanceiro.h"
#include "finance/ui/TelasFinanceiro.h"
#include "ui/CartoesStatus.h"
#include "ui/Paineis.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QDateEdit>
#include <QTest>

#include <ctime>

using namespace fin_teste;

namespace {

// Drives the finance forms against a test database the way a user does, with keys, clicks and
// typed text, then checks the widgets and the stored rows. Rows and rights that a form needs are
// inserted and committed before the form is built. Answers to message boxes are queued in TDialogo
// ahead of the action that raises them, and the recorded requests give the message text back. The
// static print hooks catch the receipt codes in local variables, so each test that sets one sets
// it back to nullptr.
class Telas : public Base {
protected:
    // Grants user 7 rights on one screen by adding a TELAS row and the PEMISSOES row that points
    // to it. The code is the highest one plus 1, and COALESCE makes it 1 on an empty table, so a
    // test can call this several times. VISUALIZAR is fixed at "S"; the other three rights take
    // "S" or "N".
    void direitos(const char *menu, const char *tela, const char *incluir, const char *editar, const char *excluir)
    {
        const int codigo = 1 + conta(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) FROM TELAS"));
        inserir(c(), QStringLiteral("TELAS"), {{"CODIGO", codigo}, {"TELA", menu}, {"GRUPO", tela}});
        inserir(c(), QStringLiteral("PEMISSOES"), {{"FKUSUARIO", 7}, {"FKTELA", codigo}, {"VISUALIZAR", "S"},
                                                   {"INCLUIR", incluir}, {"EDITAR", editar}, {"EXCLUIR", excluir}});
        c().commit();
    }
};

} // namespace

TEST(CartoesStatus, PosicaoDaDireitaParaAEsquerdaECores)
{
    // Five cards 84 wide, step 90, in a strip 600 x 60.
    EXPECT_EQ(GeometriaDoCartao(4, 5, 600, 60, 84, 90), QRect(502, 11, 84, 42));
    // Cards are placed from the right: card 4 starts at 502 and ends 14 short of the strip's 600,
    // and card 0 is four steps further left, 502 - 4 x 90 = 142.
    EXPECT_EQ(GeometriaDoCartao(0, 5, 600, 60, 84, 90), QRect(142, 11, 84, 42));
    // Too narrow: sizes and order kept, the first ones go out to the left.
    EXPECT_LT(GeometriaDoCartao(0, 5, 200, 60, 84, 90).left(), 0);
    // The width stays 84 although five steps of 90 need far more than 200, so a narrow strip hides
    // cards instead of squeezing them.
    EXPECT_EQ(GeometriaDoCartao(0, 5, 200, 60, 84, 90).width(), 84);

    // With true the given colour is fill and border, and the text takes a contrasting colour. With
    // false the roles turn round: the colour goes to the text, and fill and border become shades
    // of it.
    const auto verde = CoresDoCartaoStatus(BS_SUCCESS, true);
    EXPECT_EQ(verde.fundo, BS_SUCCESS);
    EXPECT_EQ(verde.borda, BS_SUCCESS);
    EXPECT_EQ(verde.texto, CorDoTextoSobre(BS_SUCCESS));
    EXPECT_EQ(CoresDoCartaoStatus(0xFFF3CD, true).texto, TCor(0x212529)) << "a light colour gets dark text";
    EXPECT_EQ(CoresDoCartaoStatus(0x0D6EFD, true).texto, clWhite);
    const auto apagado = CoresDoCartaoStatus(BS_DANGER, false);
    EXPECT_EQ(apagado.fundo, Sombrear(BS_DANGER, -80));
    EXPECT_EQ(apagado.borda, Sombrear(BS_DANGER, -55));
    EXPECT_EQ(apagado.texto, BS_DANGER);

    // The strip is declared before the cards, so it outlives the object that was given its
    // pointer.
    QWidget faixa;
    faixa.resize(600, 60);
    TCartoesStatus cartoes(&faixa, {{"TODAS", BS_SECONDARY, "t"}, {"A VENCER", BS_PRIMARY, "a"}}, 84, 90);
    // Before any count arrives the card shows a dash, which keeps "not counted yet" apart from a
    // real zero.
    EXPECT_EQ(cartoes.TextoNumero(0), QStringLiteral("-"));
    EXPECT_EQ(cartoes.Cartao(1)->objectName(), QStringLiteral("cartaoSit1"));
    int clicado = -1;
    cartoes.OnClicado = [&](int i) { clicado = i; };
    // The click goes to the caption label and not to the card itself, so this also proves that a
    // child label does not swallow the mouse.
    QTest::mouseClick(cartoes.Rotulo(1), Qt::LeftButton);
    EXPECT_EQ(clicado, 1) << "a click on the caption selects the card";
    EXPECT_EQ(cartoes.Selecionado(), 1);
    // Counts go to the cards by position. A number gets the thousands point, 12345 becoming
    // "12.345", and nullopt puts the dash back.
    cartoes.PorContagens({12345, std::nullopt});
    EXPECT_EQ(cartoes.TextoNumero(0), QStringLiteral("12.345"));
    EXPECT_EQ(cartoes.TextoNumero(1), QStringLiteral("-"));
}

TEST_F(Telas, SemDireitoNaoHaBotaoNemTecla)
{
    direitos("MnContas", "TfrmContas", "N", "N", "N");
    TfrmContas f(*dados);
    // isVisibleTo is used because the form is never shown: isVisible would be false for every
    // button and would prove nothing about the rights.
    EXPECT_FALSE(f.btnNovo->isVisibleTo(&f));
    EXPECT_FALSE(f.btnAlterar->isVisibleTo(&f));
    EXPECT_FALSE(f.btnExcluir->isVisibleTo(&f));
    // F2 starts a new record. Page 0 is the list and page 1 the entry page, so staying on 0 means
    // the key was refused as well as the button hidden.
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    // A row is selected first so that F3 has a record to open; otherwise a missing selection could
    // explain why the page does not change.
    f.grade->selectRow(0);
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_EQ(f.paginas->currentIndex(), 0);

    // Here including and editing are granted and only excluding is refused, which shows that each
    // right acts on its own button.
    direitos("MnPlanoContas", "TfrmPlano", "S", "S", "N");
    TfrmPlano p(*dados);
    EXPECT_TRUE(p.btnNovo->isVisibleTo(&p));
    EXPECT_FALSE(p.btnExcluir->isVisibleTo(&p));
    QTest::keyClick(&p, Qt::Key_F2);
    EXPECT_EQ(p.paginas->currentIndex(), 1);
    p.edtNome->setText(QStringLiteral("aluguel recebido"));
    // Index 0 of the combo is the entry stored as DC = 'C', as the query below expects.
    p.cbDC->setCurrentIndex(0);
    // F5 saves and goes back to the list. The name typed in small letters is stored in capitals.
    QTest::keyClick(&p, Qt::Key_F5);
    EXPECT_EQ(p.paginas->currentIndex(), 0);
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM PLANO WHERE DESCRICAO = 'ALUGUEL RECEBIDO' AND DC = 'C'")), 1);

    // The print takes the list as filtered.
    dados->Sispath = QStringLiteral(VAREJO_FONTES);
    p.OrdenarPor(1);
    p.edtLocalizar->setText(QStringLiteral("aluguel"));
    // One of the two rows is the account saved above; the other comes with the fixture's base
    // data.
    EXPECT_EQ(p.grade->rowCount(), 2);
    const relatorio::TRelatorio rel = p.MontarRelatorio();
    // A fatal check, because the next line dereferences the same pointer.
    ASSERT_NE(rel.dados(QStringLiteral("frxDBPlano")), nullptr);
    EXPECT_EQ(rel.dados(QStringLiteral("frxDBPlano"))->linhas(), 2);
    EXPECT_GE(rel.paginas(), 1);
}

TEST_F(Telas, CaixaGeralNaoAbreParaAlterar)
{
    // All rights are granted, so the refusal below can only come from the rule about the general
    // cash account, which is code 1.
    direitos("MnContas", "TfrmContas", "S", "S", "S");
    TfrmContas f(*dados);
    ASSERT_GE(f.grade->rowCount(), 1);
    f.grade->selectRow(0);
    ASSERT_EQ(f.CodigoAtual(), 1);
    // The answer is queued before the key press because the message box opens inside the key's
    // handler. Clearing the recorded requests makes front() below the message of this key press.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    // Fatal, since calling front() on an empty list is undefined.
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().front().Texto, QStringLiteral("Não é permitido alterar o caixa geral!"));
}

TEST_F(Telas, ReceberDaVendaTemValorEClienteSoLeitura)
{
    // FK_VENDA is what ties this receivable to a sale; the form opened on it must lock the value
    // and the customer.
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 10}, {"FKCLIENTE", 50}, {"FK_VENDA", 7}, {"VALOR", D("30.00")},
                                              {"VL_RESTANTE", D("30.00")}, {"DOC", "7/1"}, {"DTVENCIMENTO", QDate(2027, 2, 1)}});
    c().commit();
    // A code opens an existing receivable, while 0, as in the second form below, starts a new one.
    TfrmCadReceber venda(*dados, 10);
    EXPECT_TRUE(venda.edtValor->isReadOnly());
    EXPECT_TRUE(venda.edtCliente->isReadOnly());
    EXPECT_FALSE(venda.spRepetir->isEnabled());
    EXPECT_EQ(venda.lblCliente->text(), QStringLiteral("MARIA DA SILVA"));
    TfrmCadReceber novo(*dados, 0);
    EXPECT_FALSE(novo.edtValor->isReadOnly());
    EXPECT_TRUE(novo.spRepetir->isEnabled());
    novo.edtCliente->setText(QStringLiteral("50"));
    novo.edtDoc->setText(QStringLiteral("X1"));
    // Customer and document are already filled in, so the zero value is the one thing left for
    // Salvar to refuse.
    novo.edtValor->setText(QStringLiteral("0"));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});
    TDialogo::LimparPedidos();
    EXPECT_FALSE(novo.Salvar());
    ASSERT_FALSE(TDialogo::Pedidos().isEmpty());
    EXPECT_EQ(TDialogo::Pedidos().front().Texto, QStringLiteral("Digite o Valor!"));
    // The same form is used again after the refusal, which must leave it ready for saving. The
    // value is typed with a decimal comma.
    novo.edtValor->setText(QStringLiteral("45,90"));
    novo.spRepetir->setValue(3);
    EXPECT_TRUE(novo.Salvar());
    // The repeat number is the total of receivables written: 3 gives three codes, not the first
    // one plus three more.
    EXPECT_EQ(novo.Gravados().size(), 3u);
}

TEST_F(Telas, ListaContaPorCartaoEBaixaPerguntaPeloComprovante)
{
    direitos("MnContasReceber", "TfrmConsReceber", "S", "S", "S");
    // Today's date is read once and shared by the three rows: one two days overdue, one due today
    // and one settled.
    const QDate hoje = QDate::currentDate();
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 1}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10.00")}, {"VL_RESTANTE", D("10.00")},
                                              {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje.addDays(-2)}, {"DOC", "V1"}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 2}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10.00")}, {"VL_RESTANTE", D("10.00")},
                                              {"SITUACAO", "A"}, {"DTVENCIMENTO", hoje}, {"DOC", "V2"}});
    inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", 3}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("10.00")}, {"VL_RESTANTE", D("0")},
                                              {"VRECEBIDO", D("10.00")}, {"SITUACAO", "T"}, {"DTVENCIMENTO", hoje}, {"DOC", "V3"}});
    c().commit();
    TfrmConsReceber lista(*dados);
    // Card 0 counts everything, and the other four add up to it: 0 + 1 + 1 + 1 = 3.
    const QStringList esperado{"3", "0", "1", "1", "1"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lista.Cartoes->TextoNumero(i), esperado[i]) << i;
    // Each card lists as many rows as it counts.
    for (int i = 0; i < 5; ++i) {
        // The card is chosen first and Listar called after it, so the row count is that of the
        // chosen filter.
        lista.Cartoes->Selecionar(i);
        lista.Listar();
        EXPECT_EQ(QString::number(lista.grade->rowCount()), esperado[i]) << i;
        EXPECT_EQ(lista.Cartoes->TextoNumero(0), QStringLiteral("3")) << "the counts ignore the selected card";
    }
    lista.Cartoes->Selecionar(3);
    lista.Listar();
    // Card 3 is the overdue one: its single row is receivable 1, due two days ago.
    EXPECT_EQ(lista.CodigoAtual(), 1);

    int impresso = 0;
    // The hook is a static member and captures a local by reference, so it has to be cleared
    // before this test returns.
    TfrmBaixaReceber::OnImprimirRecibo = [&](TDados &, int rec) { impresso = rec; };
    TfrmBaixaReceber baixa(*dados, 1);
    ASSERT_TRUE(baixa.Valido());
    EXPECT_EQ(baixa.lblDias->text(), QStringLiteral("2 dias de atraso"));
    EXPECT_EQ(baixa.edtJuros->text(), QStringLiteral("0,07"));
    // The account is found by its code, 155, and not by its place in the combo, which would move
    // with the list.
    baixa.cbPlano->setCurrentIndex(baixa.cbPlano->findData(155));
    // 10,00 plus the 0,07 of interest is the whole debt, which is why the receivable ends as 'T'.
    baixa.edtRecebido->setText(QStringLiteral("10,07"));
    // Button 1 is "yes" to the receipt question; it makes Salvar call the print hook with the
    // receipt's code.
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    EXPECT_TRUE(baixa.Salvar());
    EXPECT_EQ(impresso, baixa.Recebimento());
    EXPECT_EQ(um(QStringLiteral("SELECT SITUACAO FROM CRECEBER WHERE CODIGO = 1")).toString().trimmed(), QStringLiteral("T"));
    TfrmBaixaReceber::OnImprimirRecibo = nullptr;

    // The roll receipt names the customer and the amounts.
    const relatorio::TRelatorio recibo =
        financeiro::MontaReciboReceber(*dados, baixa.Recebimento(), QStringLiteral(VAREJO_FONTES "/Relatorio"));
    const QString texto = recibo.textoBobina(48);
    EXPECT_TRUE(texto.contains(QStringLiteral("MARIA DA SILVA"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("10,07"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("0,07"))) << texto.toStdString();
}

// The batch form: leaving "Total  Recebido:" applies the discount percentage again; after the
// save the question prints the batch's roll receipt.
TEST_F(Telas, LoteRecalculaDescontoAoSairDoRecebidoEImprimeOComprovante)
{
    // A due date in the future keeps interest for delay out of the totals, which leaves 200,00 for
    // the two receivables.
    const QDate venc = QDate::currentDate().addDays(10);
    for (int cod : {1, 2})
        inserir(c(), QStringLiteral("CRECEBER"), {{"CODIGO", cod}, {"FKCLIENTE", 50}, {"FKEMPRESA", 1}, {"VALOR", D("100.00")},
                                                  {"VL_RESTANTE", D("100.00")}, {"SITUACAO", "A"}, {"DTVENCIMENTO", venc}, {"DOC", "L"}});
    c().commit();
    // The form is given only the customer, so the receivables of the batch have to be marked for
    // this user before Preparar runs.
    financeiro::TMarcas(c(), financeiro::Lado::Receber, dados->idUsuario).Definir({1, 2}, true);
    int lote = 0, cliente = 0;
    TfrmBaixaLote::OnImprimirReciboLote = [&](TDados &, int l, int cl) {
        lote = l;
        cliente = cl;
    };
    TfrmBaixaReceberLote f(*dados, 50);
    ASSERT_TRUE(f.Preparar());
    f.edtDescontoPerc->setText(QStringLiteral("10"));  // typed, the field not left yet
    f.edtTotalPago->setText(QStringLiteral("180,00"));
    // In Qt setText does not emit editingFinished, so the signal is sent by hand to stand for
    // leaving the field.
    emit f.edtTotalPago->editingFinished();
    // 10 % of 200,00 is 20,00, and 200,00 - 20,00 gives the final 180,00.
    EXPECT_EQ(f.edtDesconto->text(), QStringLiteral("20,00"));
    EXPECT_EQ(f.edtTotalFinal->text(), QStringLiteral("180,00"));
    f.cbPlano->setCurrentIndex(f.cbPlano->findData(155));
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(1)});
    ASSERT_TRUE(f.Salvar());
    EXPECT_EQ(lote, f.Gravado());
    EXPECT_EQ(cliente, 50);
    // Both receivables are settled although 180,00 was paid for 200,00: the discount covers the
    // difference.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE SITUACAO = 'T'")), 2);
    TfrmBaixaLote::OnImprimirReciboLote = nullptr;

    const QString texto = financeiro::MontaReciboLote(*dados, lote, 50, QStringLiteral(VAREJO_FONTES "/Relatorio")).textoBobina(48);
    EXPECT_TRUE(texto.contains(QStringLiteral("MARIA DA SILVA"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("180,00"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("20,00"))) << texto.toStdString();
}

// A date typed in the receivable form is stored as typed, whatever the machine's time zone.
TEST_F(Telas, DataDigitadaGravadaComoDigitadaEmQualquerFuso)
{
    const QByteArray antes = qgetenv("TZ");
    // The zones lie behind, at and ahead of UTC, so a date that passes through a UTC conversion
    // would slip a day in one of them. On 4 November 2018 São Paulo's clocks skipped midnight for
    // summer time, so that day has no local 00:00.
    const struct {
        const char *fuso;
        QDate data;
    } casos[] = {{"America/Sao_Paulo", QDate(2027, 1, 20)}, {"UTC", QDate(2027, 1, 20)}, {"Asia/Tokyo", QDate(2027, 1, 20)},
                 {"America/Sao_Paulo", QDate(2018, 11, 4)}};
    // (the day typed differs from today's, which a refused day would leave)
    for (const auto &k : casos) {
        const char *fuso = k.fuso;
        if (k.data.day() == QDate::currentDate().day())
            continue;
        qputenv("TZ", fuso);
        // tzset makes the C library read TZ again; changing the variable alone may leave the old
        // zone in use.
        tzset();
        TfrmCadReceber f(*dados, 0);
        // The form is shown because focus, cursor and mouse position are tested on the real inner
        // line edit.
        f.show();
        f.edtCliente->setText(QStringLiteral("50"));
        f.edtDoc->setText(QStringLiteral("TZ"));
        f.edtValor->setText(QStringLiteral("10,00"));
        // as a user does: a click just after the day's digits, then the date typed
        const QString digitada = k.data.toString(QStringLiteral("dd/MM/yyyy"));
        auto *linha = f.dtVencimento->findChild<QLineEdit *>();
        ASSERT_TRUE(linha);
        QApplication::setActiveWindow(&f);
        f.dtVencimento->setFocus(Qt::MouseFocusReason);
        linha->deselect();
        linha->setCursorPosition(2);
        // The click point is the drawn width of the two day digits plus 3 pixels, just inside the
        // slash that follows them.
        const int x = linha->fontMetrics().horizontalAdvance(linha->text().left(2)) + 3;
        QTest::mouseClick(linha, Qt::LeftButton, {}, QPoint(x, linha->height() / 2));
        QApplication::processEvents();
        // typed with its slashes, or digits only
        QTest::keyClicks(f.dtVencimento, k.data.year() < 2027 ? QString(digitada).remove(u'/') : digitada);
        // For 2018 only the digits "04112018" were typed, and the field must still read
        // 04/11/2018. A wrong text stops here, before it can pass for a storage fault.
        ASSERT_EQ(f.dtVencimento->text(), digitada) << fuso;
        // The issue date is set by code and not typed, so storing is checked for both ways of
        // filling a date.
        f.dtEmissao->setDate(QDate(2027, 1, 5));
        ASSERT_TRUE(f.Salvar()) << fuso;
        const int codigo = f.Gravados().front();
        EXPECT_EQ(um(QStringLiteral("SELECT DTVENCIMENTO FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}).toDate(), k.data) << fuso;
        EXPECT_EQ(um(QStringLiteral("SELECT DATA FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo}}).toDate(), QDate(2027, 1, 5)) << fuso;
        // Opening the saved code in a new form checks the way back too: reading must not move the
        // day either.
        TfrmCadReceber lido(*dados, codigo);
        EXPECT_EQ(lido.dtVencimento->date(), k.data) << fuso;
    }
    if (antes.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", antes);
    // Needed again after TZ is put back, or the tests that follow would run in the last case's
    // zone.
    tzset();
}
