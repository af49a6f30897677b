// The MDF-e editor and its complements as a person uses them: the buttons by state, a save that
// writes back what it showed, the keys, and the complements read-only outside A.
#define VAREJO_BANCO_MDFE "transport_mdfe_editor_ui"
#include "tests/fiscal/transport/mdfe/ApoioMDFe.h"

#include "base/dialogo/Dialogo.h"
#include "fiscal/transport/mdfe/ui/FrmCadMDFe.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

QPushButton *botao(QWidget &w, const QString &texto)
{
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text() == texto)
            return b;
    ADD_FAILURE() << "sem o botão " << texto.toStdString();
    static QPushButton nenhum;
    return &nenhum;
}

QString ligados(QWidget &w, const QStringList &textos)
{
    QStringList r;
    for (const QString &t : textos)
        r << t.left(2) + (botao(w, t)->isEnabled() ? u'+' : u'-');
    return r.join(u' ');
}

const QStringList kBotoes{QStringLiteral("F2 | Gravar"), QStringLiteral("F3 | Transmitir"), QStringLiteral("F4 | Imprimir"),
                          QStringLiteral("F5 | Importar")};

// Every message answered with its button, questions with "Sim"; what was shown in dialogos().
void responder()
{
    TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Tipo == tdPergunta ? 1 : 0); });
    TDialogo::LimparPedidos();
}

QString dialogos()
{
    QStringList t;
    for (const TPedidoDialogo &p : TDialogo::Pedidos())
        t << p.Titulo + u'|' + p.Texto;
    return t.join(u'\n');
}

TEST_F(MDFe, EditorBotoesGravacaoFielETransmissao)
{
    manifesto(40);
    const QString colunas = QStringLiteral(
        "FK_TRANSPORTADOR || '|' || FK_MOTORISTA || '|' || PLACA || '|' || UF_INICIO || '|' || ID_ORIGEM || '|' || UF_FIM || '|' || ID_DESTINO "
        "|| '|' || TIPO || '|' || TIPO_MDFE || '|' || CARGA_PROPRIA || '|' || UNIDADE_CARGA || '|' || QTD_CARGA || '|' || VALOR_CARGA || '|' || "
        "TIPO_CARGA || '|' || PRODUTO_PREDOMINANTE || '|' || NCM || '|' || COALESCE(CATEG_COMB_VEIC, -1) || '|' || IND_CARREGA_POSTERIOR || '|' "
        "|| COALESCE(CAST(DH_INI_VIAGEM AS VARCHAR(30)), 'vazio') || '|' || COALESCE(RESP_VP, -1)");
    const QString antes = valor(QStringLiteral("SELECT %1 FROM MDFE_MASTER WHERE CODIGO = 40").arg(colunas)).toString();
    responder();
    TfrmCadMDFe f(*dados, *dm, 40);
    f.show();
    QApplication::setActiveWindow(&f);
    EXPECT_EQ(ligados(f, kBotoes), u"F2+ F3- F4- F5+");
    // F2 writes back what the screen showed, unchanged
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(dialogos(), u"Pronto|MDFe gravado com sucesso!");
    EXPECT_EQ(valor(QStringLiteral("SELECT %1 FROM MDFE_MASTER WHERE CODIGO = 40").arg(colunas)).toString(), antes);
    EXPECT_EQ(ligados(f, kBotoes), u"F2- F3+ F4- F5+");
    // Ctrl+Delete on a document asks first (answered "Sim": removed, totals of the two left)
    QTableWidget *grade = nullptr;
    for (QTableWidget *g : f.findChildren<QTableWidget *>())
        if (g->columnCount() == 5 && g->horizontalHeaderItem(1)->text() == u"Chave")
            grade = g;
    ASSERT_TRUE(grade);
    ASSERT_EQ(grade->rowCount(), 3);
    grade->setFocus();
    grade->setCurrentCell(0, 0);
    TDialogo::LimparPedidos();
    QTest::keyClick(grade, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogos(), u"Confirmação|Excluir este item do MDFe?");
    EXPECT_EQ(grade->rowCount(), 2);
    EXPECT_EQ(valor(QStringLiteral("SELECT QTD_CTE FROM MDFE_MASTER WHERE CODIGO = 40")).toInt(), 2);
    EXPECT_EQ(ligados(f, kBotoes), u"F2+ F3- F4- F5+");
    // saved again, transmitted: only print is left
    QTest::keyClick(&f, Qt::Key_F2);
    TDialogo::LimparPedidos();
    QTest::keyClick(&f, Qt::Key_F3);
    EXPECT_EQ(dialogos(), u"Pronto| MDFe transmitido com sucesso!");
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MDFE_MASTER WHERE CODIGO = 40")).toString(), u"T");
    EXPECT_EQ(ligados(f, kBotoes), u"F2- F3- F4+ F5-");

    // the complements of a transmitted manifest are only shown
    TfrmCadMDFeComplementos comp(*dados, 40, nullptr);
    comp.CarregarComplementos();
    int botoes = 0;
    for (QPushButton *b : comp.findChildren<QPushButton *>())
        if (b->text().startsWith(u'+') || b->text().startsWith(u'-') || b->text() == u"Salvar Lotação") {
            ++botoes;
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        }
    EXPECT_EQ(botoes, 13);
    TDialogo::RemoverRespondedor();
}

TEST_F(MDFe, ComplementosTrocamDePagamento)
{
    manifesto(41);
    ins(QStringLiteral("MDFE_PAGTO"), {{"CODIGO", 42}, {"FK_MDFE_MASTER", 41}, {"X_NOME", QStringLiteral("OUTRO")}, {"IND_PAG", 1},
                                       {"V_CONTRATO", DV("10")}});
    c().commit();
    TfrmCadMDFeComplementos comp(*dados, 41, nullptr);
    comp.CarregarComplementos();
    QTableWidget *pagto = nullptr, *componentes = nullptr, *banco = nullptr, *vale = nullptr;
    for (QTableWidget *g : comp.findChildren<QTableWidget *>()) {
        if (g->objectName() == u"MDFE_PAGTO")
            pagto = g;
        else if (g->objectName() == u"MDFE_PAGTO_COMP")
            componentes = g;
        else if (g->objectName() == u"MDFE_PAGTO_BANCO")
            banco = g;
        else if (g->objectName() == u"MDFE_VALE_PEDAGIO")
            vale = g;
    }
    ASSERT_TRUE(pagto && componentes && banco && vale);
    // the toll voucher's type and the payment's indicator shown by their labels
    EXPECT_EQ(vale->item(0, 4)->text(), u"TAG");
    EXPECT_EQ(pagto->item(1, 3)->text(), u"A Prazo");
    pagto->setCurrentCell(0, 0);
    EXPECT_EQ(componentes->rowCount(), 2);
    EXPECT_EQ(banco->rowCount(), 1);
    pagto->setCurrentCell(1, 0);
    EXPECT_EQ(componentes->rowCount(), 0);
    EXPECT_EQ(banco->rowCount(), 0);
    // a typed value goes to the row on closing
    pagto->item(1, 0)->setText(QStringLiteral("OUTRO NOME"));
    comp.accept();
    EXPECT_EQ(valor(QStringLiteral("SELECT X_NOME FROM MDFE_PAGTO WHERE CODIGO = 42")).toString(), u"OUTRO NOME");
}

// The carrier's and driver's code fields: they show the loaded rows; a typed code picks its row,
// an unknown one leaves nothing picked and the field empty.
TEST_F(MDFe, CodigosDaTransportadoraEDoMotorista)
{
    manifesto(41);
    const int transp = valor(QStringLiteral("SELECT FK_TRANSPORTADOR FROM MDFE_MASTER WHERE CODIGO = 41")).toInt();
    const int motorista = valor(QStringLiteral("SELECT FK_MOTORISTA FROM MDFE_MASTER WHERE CODIGO = 41")).toInt();
    responder();
    TfrmCadMDFe f(*dados, *dm, 41);
    f.show();
    QApplication::setActiveWindow(&f);
    auto *codT = f.findChild<QLineEdit *>(QStringLiteral("edCodTransportadora"));
    auto *codM = f.findChild<QLineEdit *>(QStringLiteral("edCodMotorista"));
    ASSERT_TRUE(codT && codM);
    EXPECT_EQ(codT->text(), QString::number(transp));
    EXPECT_EQ(codM->text(), QString::number(motorista));
    auto digitar = [](QLineEdit *e, const QString &t) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, t);
        QTest::keyClick(e, Qt::Key_Tab);
    };
    digitar(codT, QStringLiteral("999999"));
    EXPECT_EQ(codT->text(), QString());
    EXPECT_EQ(codM->text(), QString());   // no carrier, so no driver list
    digitar(codT, QString::number(transp));
    EXPECT_EQ(codT->text(), QString::number(transp));
    digitar(codM, QString::number(motorista));
    EXPECT_EQ(codM->text(), QString::number(motorista));
    TDialogo::RemoverRespondedor();
}

} // namespace
