// The tax table windows driven offscreen, the dialogs answered by the test.
#include "core/data/Dados.h"
#include "products/ui/ConsultasFiscaisUI.h"
#include "products/ui/FrmCFOP.h"
#include "products/ui/FrmIBPT.h"
#include "products/ui/Frmibs.h"
#include "tests/products/Apoio.h"
#include "ui/Dialogo.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTest>

namespace {

// Drives the fiscal table windows with key presses and checks what they show, ask and store. A
// responder takes the place of the user: it records each dialog in pedidos and presses the button
// whose caption is in resposta, so a test sets resposta before the key or call that raises the
// question. The windows work through dados, while the tests prepare and inspect rows through c.
// Rows written through c are committed before a window is built on them, and a test that adds rows
// deletes them at its end.
class Telas : public BancoProdutos {
protected:
    void SetUp() override
    {
        BancoProdutos::SetUp();
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->idEmpresa = 1;
        TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
            pedidos << p.Titulo + QStringLiteral(" / ") + p.Texto;
            // indexOf gives -1 when the dialog has no button with that caption, so a plain notice
            // without "Sim" is answered with button -1.
            return TRespostaDialogo::Botao(int(p.Opcoes.indexOf(resposta)));
        });
    }
    // The responder captures this; left in place, it would point at a destroyed fixture when a
    // later dialog opened.
    void TearDown() override { TDialogo::DefinirRespondedor(nullptr); }
    std::unique_ptr<TDados> dados;
    QStringList pedidos;
    QString resposta = QStringLiteral("Sim");
};

TEST_F(Telas, NewCfopThatExistsStaysOpenWithItsWarning)
{
    // A user with the screen's rights to add and edit.
    teste::InserirMinimo(*c, QStringLiteral("USUARIOS"), {{QStringLiteral("CODIGO"), 77}, {QStringLiteral("LOGIN"), QStringLiteral("ANA")}},
                         QStringLiteral("X"));
    c->execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NOME, FLAG) VALUES (977, 'MnCFOP', 'CFOP', 'S')"));
    c->execute(QStringLiteral("INSERT INTO PEMISSOES (FKUSUARIO, FKTELA, VISUALIZAR, EXCLUIR, EDITAR, INCLUIR, VISIVEL) "
                              "VALUES (77, 977, 'S', 'S', 'S', 'S', 'S')"));
    c->commit();
    dados->idUsuario = 77;
    TfrmCFOP f(*dados);
    f.show();
    QTest::keyClick(&f, Qt::Key_F2);
    ASSERT_TRUE(f.Cadastrando());
    f.edtCodigo->setText(QStringLiteral("5102"));
    f.edtNome->setText(QStringLiteral("Outra"));
    QTest::keyClick(&f, Qt::Key_F5);
    // Comparing the whole list also proves that F2 raised no dialog and that F5 raised exactly
    // one.
    EXPECT_EQ(pedidos, QStringList{QStringLiteral("Já existe / O CFOP 5102 já está cadastrado. Use o F3 para alterá-lo.")});
    EXPECT_TRUE(f.Cadastrando());
    f.edtCodigo->setText(QStringLiteral("510"));
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_TRUE(pedidos.last().startsWith(QStringLiteral("Código inválido")));
    resposta = QStringLiteral("Não");
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.Cadastrando()) << "\"Não\" keeps the record";
    resposta = QStringLiteral("Sim");
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.Cadastrando());
    // setText alone refreshes the grid. One row for 5102 shows that the refused save left no
    // second one behind.
    f.edtLocalizar->setText(QStringLiteral("5102"));
    EXPECT_EQ(f.grade->rowCount(), 1);

    // Without the rights the buttons are hidden and F2 does nothing.
    dados->idUsuario = 78;
    TfrmCFOP sem(*dados);
    // A child of a window that isn't shown reports isVisible() as false, so without show() both
    // button checks would pass whatever the rights.
    sem.show();
    EXPECT_FALSE(sem.btnNovo->isVisible());
    EXPECT_FALSE(sem.btnAlterar->isVisible());
    // The key bypasses the hidden buttons, so the shortcut has to respect the rights by itself.
    QTest::keyClick(&sem, Qt::Key_F2);
    EXPECT_FALSE(sem.Cadastrando());
    for (const char *sql : {"DELETE FROM PEMISSOES WHERE FKUSUARIO = 77", "DELETE FROM TELAS WHERE CODIGO = 977",
                            "DELETE FROM USUARIOS WHERE CODIGO = 77"})
        c->execute(QString::fromLatin1(sql));
    c->commit();
}

TEST_F(Telas, IbptReviewAndConfirmation)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("telas_ibpt"));
    auto arquivo = [&](const QString &nome, const QByteArray &corpo) {
        QFile f(pasta + QLatin1Char('/') + nome);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;"
                "chave;versao;fonte\n"
                + corpo);
        // The file is closed, and so flushed, when f goes out of scope, before the window reads
        // the returned path.
        return f.fileName();
    };
    // Starts with the semicolon that ends the description and fills the nine columns after it, so
    // a test row spells out just code, ex, type and description.
    const QByteArray resto = ";13.45;15.45;18.00;0.00;01/01/2027;30/06/2027;K;V;F\n";
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    c->execute(QStringLiteral("INSERT INTO IBPT (CODIGO) VALUES ('99999999')"));
    c->commit();
    auto tabela = [&] {
        const int n = c->scalar(QStringLiteral("SELECT COUNT(*) FROM IBPT WHERE CODIGO <> '99999999'")).toInt();
        // Ends the read transaction, so the next count sees what the window has committed since.
        c->commit();
        return n;
    };

    TfrmIBPT f(*dados);
    // The row with ex 01 and the two-digit code 22 are passed over silently; the line without
    // fields is the one counted as refused. Hence 0 items and 1 refusal.
    f.edtCaminho->setText(arquivo(QStringLiteral("so_ignoradas.csv"), "22021000;01;0;Ex" + resto + "22;;0;Cap" + resto + "quebrada\n"));
    f.Atualizar();
    EXPECT_FALSE(f.btnConfirma->isEnabled());
    EXPECT_EQ(f.lblQuantidade->text(), QStringLiteral("Quantidade de itens: 0"));
    EXPECT_EQ(f.lblRecusadas->text(), QStringLiteral("1 linhas recusadas"));

    f.edtCaminho->setText(arquivo(QStringLiteral("boa.csv"), "22021000;;0;Agua" + resto + "0107;;2;Servico" + resto));
    f.Atualizar();
    EXPECT_TRUE(f.btnConfirma->isEnabled());
    resposta = QStringLiteral("Não");
    EXPECT_FALSE(f.Confirma());
    EXPECT_EQ(tabela(), 0) << "\"Não\" writes nothing";
    resposta = QStringLiteral("Sim");
    EXPECT_TRUE(f.Confirma());
    EXPECT_EQ(tabela(), 2);
    EXPECT_EQ(pedidos.last(), QStringLiteral("Pronto / NCMS inseridos com sucesso! "));
    c->execute(QStringLiteral("DELETE FROM IBPT"));
    c->commit();
}

TEST_F(Telas, ClassificationWindowSavesARowWhoseCodeChangedAndLeavesOnlyWithYes)
{
    c->execute(QStringLiteral("INSERT INTO CCLASSTRIB_OFICIAL (CCLASSTRIB, DINIVIG, NOME_CCLASSTRIB) VALUES ('000001', '2026-01-01', 'A')"));
    c->commit();
    Tfrmibs f(*dados);
    f.show();
    ASSERT_EQ(f.grade->rowCount(), 1);
    f.grade->setCurrentCell(0, 3);
    f.grade->item(0, 0)->setText(QStringLiteral("000002"));
    f.grade->item(0, 3)->setText(QStringLiteral("B"));
    // Code and start date both change, so the values now in the grid no longer identify the stored
    // row. The date is typed day first: 01/02/2026 is stored as 2026-02-01.
    f.grade->item(0, 19)->setText(QStringLiteral("01/02/2026"));
    resposta = QStringLiteral("Não");
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    resposta = QStringLiteral("Sim");
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    // One question per Escape; the three edits raised none.
    EXPECT_EQ(pedidos.size(), 2);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT CCLASSTRIB || NOME_CCLASSTRIB || DINIVIG FROM CCLASSTRIB_OFICIAL")).toString(),
              QStringLiteral("000002B2026-02-01"));
    c->execute(QStringLiteral("DELETE FROM CCLASSTRIB_OFICIAL"));
    c->commit();
}

TEST_F(Telas, CfopPickerSearchesTypedCodesAmongAllActive)
{
    TfrmConsultaCFOP f(*dados, QStringLiteral("ES"), QStringLiteral("I"));
    EXPECT_GT(f.grade->rowCount(), 50);
    // Keys arrive one at a time, so the list is filtered at 6, 61, 610 and 6102.
    QTest::keyClicks(f.edtBusca, QStringLiteral("6102"));
    ASSERT_EQ(f.grade->rowCount(), 1);
    EXPECT_EQ(f.Codigo(), QStringLiteral("6102"));
    TfrmConsultaCST cst(*dados, QStringLiteral("CST"));
    EXPECT_EQ(cst.windowTitle(), QStringLiteral("Consulta CST De ICMS"));
    EXPECT_EQ(cst.grade->rowCount(), 15);
}

} // namespace
