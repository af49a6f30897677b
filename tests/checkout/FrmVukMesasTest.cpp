// The tables and delivery pages of the sale screen as the operator meets them: the tables'
// idle refresh with a fake idle source, the tables card without tables, the phone search on a
// fake clock with a pick from the list, Ctrl+C on the counter and delivery pages, and the item
// note drawn under the description.
#include "tests/checkout/Apoio.h"

#include "checkout/ui/FrmVuk.h"
#include "checkout/ui/PaineisModoVuk.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace vuk_teste;

namespace {

class TelaMesas : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        produto(1, "2.50", "100", QStringLiteral("UN"), QStringLiteral("7890000000017"));
        sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'N'"));
        dados->qryEmpresa.Abrir();
        terminalCaixa01({{QStringLiteral("RESTAURANTE"), QStringLiteral("S")}, {QStringLiteral("DELIVERY"), QStringLiteral("S")},
                         {QStringLiteral("SEGUNDOS_ATUALIZA_MESAS"), 2}});
        tillAberto();
        sql(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE WHERE CODIGO = 1"));
        sql(QStringLiteral("DELETE FROM PESSOA"));
        pessoa(1, "CONSUMIDOR FINAL", {});
        pessoa(10, "ANA ENTREGA", {{"CELULAR1", "5519987654321"}, {"ENDERECO", "RUA DAS FLORES"}, {"NUMERO", "12"}, {"BAIRRO", "CENTRO"}});
        pessoa(11, "BETO", {{"CELULAR1", "(11)98765-4321"}});
        pessoa(12, "CAIO FIXO", {{"FONE1", "1932345678"}});
    }
    void pessoa(int codigo, const char *nome, const QList<std::pair<const char *, const char *>> &colunas)
    {
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("RAZAO"), QString::fromUtf8(nome)},
                       {QStringLiteral("FANTASIA"), QString::fromUtf8(nome)}, {QStringLiteral("CLI"), QStringLiteral("S")}};
        for (const char *vazia : {"ENDERECO", "NUMERO", "BAIRRO", "COMPLEMENTO"})
            v.insert(QString::fromLatin1(vazia), QString());
        for (const auto &[col, val] : colunas)
            v.insert(QString::fromLatin1(col), QString::fromUtf8(val));
        inserirMinimo(c(), QStringLiteral("PESSOA"), v);
        c().commit();
    }
    void mesas(int n)
    {
        for (int m = 1; m <= n; ++m)
            inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                                                        {QStringLiteral("SITUACAO"), QStringLiteral("L")}});
        c().commit();
    }
    std::unique_ptr<vuk::TFrmVuk> tela(const char *modo)
    {
        dados->FTIpoVuk = QString::fromLatin1(modo);
        auto t = std::make_unique<vuk::TFrmVuk>(*dados, *estoque);
        t->resize(1280, 800);
        t->show();
        t->Iniciar();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(t.get()));
        return t;
    }
};

} // namespace

TEST_F(TelaMesas, TheTablesRefreshOnlyWhileTheOperatorIsIdle)
{
    mesas(3);
    auto t = tela("RESTAURANTE");
    auto *p = t->pnRestaurante;
    EXPECT_EQ(p->FRotContaMesas->text(), QStringLiteral("3 livres · 0 ocupadas"));
    EXPECT_FALSE(t->PanelVuk->isEnabled()) << "table 1, free, is selected";

    // the interval of the terminal: at least 5 s, 0 or null off, no tables tab never started
    struct {
        QVariant segundos;
        bool abaMesas;
        int intervalo;
    } casos[] = {{2, true, 5000}, {30, true, 30000}, {0, true, 0}, {QVariant(), true, 0}, {10, false, 0}};
    for (const auto &k : casos) {
        sql(QStringLiteral("UPDATE VENDAS_TERMINAIS SET SEGUNDOS_ATUALIZA_MESAS = :S WHERE NOME = 'CAIXA01'"), {{QStringLiteral("S"), k.segundos}});
        p->ConfigurarTimerMesas(k.abaMesas);
        EXPECT_EQ(p->Timer_Mesas->isActive(), k.intervalo > 0) << k.segundos.toString().toStdString() << k.abaMesas;
        if (k.intervalo > 0)
            EXPECT_EQ(p->Timer_Mesas->interval(), k.intervalo);
    }

    // another terminal occupies table 1; the ticks wait for an idle operator
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    int ocioso = 1;
    bool modal = false;
    p->SegundosOcioso = [&] { return ocioso; };
    p->ModalAberto = [&] { return modal; };
    auto tique = [&](const char *porque) {
        p->Timer_MesasTimer();
        return p->FRotContaMesas->text() == QStringLiteral("3 livres · 0 ocupadas") ? std::string("parado") : std::string(porque);
    };
    EXPECT_EQ(tique("typed in the last 2 s"), "parado");
    ocioso = 30;
    modal = true;
    EXPECT_EQ(tique("a modal window is open"), "parado");
    modal = false;
    t->Mesas().Editando = true;
    EXPECT_EQ(tique("a table is being occupied"), "parado");
    t->Mesas().Editando = false;
    p->Timer_MesasTimer();
    EXPECT_EQ(p->FRotContaMesas->text(), QStringLiteral("2 livres · 1 ocupadas"));
    EXPECT_EQ(p->FPilulaMesa->text(), QStringLiteral("OCUPADA"));
    EXPECT_EQ(p->FDicaMesa->text(), QStringLiteral("Lançando nesta mesa  ·  F7 fecha a conta  ·  Ctrl+B transfere"));
    EXPECT_TRUE(t->PanelVuk->isEnabled()) << "the selected table is occupied now: its entry panel opens";

    // Ctrl+M refreshes at once, busy operator or not
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 2"));
    ocioso = 0;
    t->btnAtualizaMesaClick();
    EXPECT_EQ(p->FRotContaMesas->text(), QStringLiteral("1 livres · 2 ocupadas"));
}

// A free table shows the free picture on light green; an occupied or a reserved one the
// occupied picture on light amber.
TEST_F(TelaMesas, TilesShowTheFreeAndTheOccupiedPictures)
{
    mesas(3);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 2"));
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'R' WHERE CODIGO = 3"));
    auto t = tela("RESTAURANTE");
    const struct {
        int mesa;
        const char *imagem, *fundo;
    } casos[] = {{1, "imgLivre", "#d1e7dd"}, {2, "ImgOcupado", "#fff3cd"}, {3, "ImgOcupado", "#fff3cd"}};
    for (const auto &k : casos) {
        QWidget *tile = t->pnRestaurante->Tile(k.mesa);
        ASSERT_NE(tile, nullptr) << k.mesa;
        auto *img = tile->findChild<QLabel *>(QString::fromLatin1(k.imagem));
        ASSERT_NE(img, nullptr) << k.mesa;
        EXPECT_FALSE(img->pixmap().isNull());
        QLabel *numero = nullptr;
        for (QLabel *l : tile->findChildren<QLabel *>())
            if (l->text() == QString::number(k.mesa))
                numero = l;
        ASSERT_NE(numero, nullptr);
        EXPECT_TRUE(numero->styleSheet().contains(QString::fromLatin1(k.fundo))) << k.mesa << qPrintable(numero->styleSheet());
    }
    // the two pictures differ
    EXPECT_NE(t->pnRestaurante->Tile(1)->findChild<QLabel *>(QStringLiteral("imgLivre"))->pixmap().toImage(),
              t->pnRestaurante->Tile(2)->findChild<QLabel *>(QStringLiteral("ImgOcupado"))->pixmap().toImage());
}

TEST_F(TelaMesas, WithoutTablesThePillHidesAndTheHintSaysSo)
{
    auto t = tela("RESTAURANTE");
    EXPECT_FALSE(t->pnRestaurante->FPilulaMesa->isVisible());
    EXPECT_EQ(t->pnRestaurante->FDicaMesa->text(), QStringLiteral("Nenhuma mesa cadastrada neste sistema."));
    EXPECT_EQ(t->pnRestaurante->FRotContaMesas->text(), QStringLiteral("0 livres · 0 ocupadas"));
}

TEST_F(TelaMesas, ThePhoneSearchWaitsForThePauseAndAPickSearchesNoMore)
{
    auto t = tela("DELIVERY");
    auto *d = t->pnDelivery;
    qint64 agora = 10000;
    t->Delivery().Relogio = [&] { return agora; };
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("Cliente não identificado"));
    d->edtFone->setFocus();
    QTest::keyClicks(d->edtFone, QStringLiteral("98765"));
    EXPECT_TRUE(d->FTimerFone->isActive());
    EXPECT_EQ(d->FTimerFone->interval(), 300);
    agora += 299;
    d->AoTimerFone();
    EXPECT_FALSE(d->DBGridClie->isVisible()) << "the pause is not over";
    EXPECT_TRUE(t->Delivery().Clientes.isEmpty());
    agora += 1;
    d->AoTimerFone();
    ASSERT_TRUE(d->DBGridClie->isVisible());
    ASSERT_EQ(d->DBGridClie->rowCount(), 2);
    EXPECT_EQ(d->DBGridClie->item(0, 1)->text(), QStringLiteral("ANA ENTREGA"));

    // Up and Down move through the list, Esc hides it
    QTest::keyClick(d->edtFone, Qt::Key_Down);
    EXPECT_EQ(d->DBGridClie->currentRow(), 1);
    QTest::keyClick(d->edtFone, Qt::Key_Up);
    EXPECT_EQ(d->DBGridClie->currentRow(), 0);
    QTest::keyClick(d->edtFone, Qt::Key_Escape);
    EXPECT_FALSE(d->DBGridClie->isVisible());
    d->MostrarListaClientes(true);

    // Enter takes the customer under the list's cursor: the 13 digits of CELULAR1 come as 11
    QTest::keyClick(d->edtFone, Qt::Key_Return);
    EXPECT_EQ(d->edtFone->text(), QStringLiteral("19987654321"));
    EXPECT_FALSE(d->DBGridClie->isVisible());
    EXPECT_FALSE(d->FTimerFone->isActive()) << "writing the phone starts no search";
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("ANA ENTREGA"));
    EXPECT_EQ(d->pnEndereco->text(), QStringLiteral("RUA DAS FLORES, 12  ·  CENTRO"));
    EXPECT_TRUE(t->edtProdutoD->hasFocus()) << "on to the delivery page's own product field";
    EXPECT_EQ(t->Delivery().Clientes.size(), 1) << "leaving the phone field searched nothing";
    EXPECT_FALSE(t->Delivery().FClienteEscolhido);
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(t->Venda().Venda)).toInt(), 10);

    // a customer without CELULAR1 leaves the phone as typed
    d->LimparClienteDelivery();
    d->edtFone->setFocus();
    QTest::keyClicks(d->edtFone, QStringLiteral("32345678"));
    agora += 300;
    d->AoTimerFone();
    ASSERT_EQ(d->DBGridClie->rowCount(), 1);
    QTest::keyClick(d->edtFone, Qt::Key_Return);
    EXPECT_EQ(d->edtFone->text(), QStringLiteral("32345678"));
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("CAIO FIXO"));
    EXPECT_EQ(d->pnEndereco->text(), QStringLiteral("Sem endereço cadastrado — a entrega vai precisar dele"));
}

// The payment screen left with Esc keeps the order on the screen with its customer on the card
// (only the phone field is emptied) and the abandon is logged once; a concluded order gives
// way to the next one, which has no customer yet.
TEST_F(TelaMesas, LeavingThePaymentScreenKeepsTheOrdersCustomerOnTheCard)
{
    auto t = tela("DELIVERY");
    auto *d = t->pnDelivery;
    qint64 agora = 10000;
    t->Delivery().Relogio = [&] { return agora; };
    d->edtFone->setFocus();
    QTest::keyClicks(d->edtFone, QStringLiteral("19987654321"));
    agora += 300;
    d->AoTimerFone();
    QTest::keyClick(d->edtFone, Qt::Key_Return);
    const int pedido = t->Venda().Venda;
    ASSERT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(pedido)).toInt(), 10);
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), pedido}, {QStringLiteral("ITEM"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                   {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("2.50")}, {QStringLiteral("VALOR_ITEM"), V("2.50")},
                   {QStringLiteral("TOTAL"), V("2.50")}});
    c().commit();
    auto abandonos = [] {
        QFile f(TLog::Caminho(QStringLiteral("VUK")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(QStringLiteral("fechamento abandonado")) : 0;
    };
    const int antes = abandonos();
    bool concluir = false;
    t->FecharVenda = [&](int venda) {
        if (concluir)
            sql(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'F' WHERE CODIGO = %1").arg(venda));
        return concluir;
    };
    t->btnFinalizaClick(); // Esc on the payment screen
    EXPECT_EQ(t->Venda().Venda, pedido);
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("ANA ENTREGA"));
    EXPECT_EQ(d->pnEndereco->text(), QStringLiteral("RUA DAS FLORES, 12  ·  CENTRO"));
    EXPECT_TRUE(d->edtFone->text().isEmpty());
    EXPECT_TRUE(d->edtFone->hasFocus()) << "the entry of the delivery page is the phone";
    EXPECT_EQ(abandonos(), antes + 1);

    concluir = true;
    t->btnFinalizaClick();
    ASSERT_NE(t->Venda().Venda, pedido);
    EXPECT_NE(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(t->Venda().Venda)).toInt(), 10)
        << "the next order waits for its own customer";
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("Cliente não identificado"));
    EXPECT_TRUE(d->edtFone->hasFocus());
    EXPECT_EQ(abandonos(), antes + 1);
}

TEST_F(TelaMesas, TheOrdersNotesAreStoredInTheSaleAndFollowIt)
{
    auto t = tela("DELIVERY");
    auto *d = t->pnDelivery;
    const int primeira = t->Venda().Venda;
    ASSERT_GT(primeira, 0);
    d->DBMemo1->setFocus();
    QTest::keyClicks(d->DBMemo1, QStringLiteral("troco para 50"));
    t->EdtProdutoP->setFocus(); // leaving the notes stores them
    EXPECT_EQ(valor(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = %1").arg(primeira)).toString(), QStringLiteral("troco para 50"));
    // another customer's order shows its own notes, and the first one's stay where they were
    // (an order with an item: an empty one is dropped when another order opens)
    inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                  {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FKVENDA"), primeira}, {QStringLiteral("ITEM"), 1}, {QStringLiteral("ID_PRODUTO"), 1},
                   {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V("2.50")}, {QStringLiteral("VALOR_ITEM"), V("2.50")},
                   {QStringLiteral("TOTAL"), V("2.50")}});
    c().commit();
    d->edtFone->setFocus();
    QTest::keyClicks(d->edtFone, QStringLiteral("32345678"));
    QTest::keyClick(d->edtFone, Qt::Key_Tab); // the one customer with that phone: their order opens
    ASSERT_NE(t->Venda().Venda, primeira);
    EXPECT_TRUE(d->DBMemo1->toPlainText().isEmpty());
    EXPECT_EQ(valor(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = %1").arg(primeira)).toString(), QStringLiteral("troco para 50"));
}

TEST_F(TelaMesas, CtrlCOnTheCounterAsksForASupervisorAndOpensThePersonRegister)
{
    auto t = tela("VUK");
    QStringList pedidos;
    bool libera = false;
    t->Autorizar = [&](const QString &m) { return pedidos << m, libera; };
    QList<int> cadastros;
    struct {
        bool supervisor, libera, instalado;
        int pedidos, cadastros;
        const char *aviso;
    } casos[] = {
        {false, false, true, 1, 0, ""},  // refused: nothing else
        {false, true, false, 1, 0, "Atenção|O cadastro de pessoas não está instalado neste programa."},
        {false, true, true, 1, 1, ""},
        {true, false, true, 0, 1, ""},   // a supervisor is not asked
    };
    for (const auto &k : casos) {
        pedidos.clear();
        cadastros.clear();
        dialogos->textos.clear();
        dados->eSupervisor = k.supervisor;
        libera = k.libera;
        vuk::TFrmVuk::OnCadastroPessoa = nullptr;
        if (k.instalado)
            vuk::TFrmVuk::OnCadastroPessoa = [&](TDados &, int p) { cadastros << p; };
        t->CtrlCClienteClick();
        EXPECT_EQ(pedidos.size(), k.pedidos);
        if (!pedidos.isEmpty())
            EXPECT_EQ(pedidos.first(), QStringLiteral("Trocar o cliente da venda."));
        EXPECT_EQ(cadastros, QList<int>(k.cadastros, 0)) << "a new person";
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8(k.aviso));
    }
    vuk::TFrmVuk::OnCadastroPessoa = nullptr;
    dados->eSupervisor = false;
}

TEST_F(TelaMesas, CtrlCOnTheDeliveryPageNeedsThePhoneAndItsAreaCode)
{
    auto t = tela("DELIVERY");
    t->Autorizar = [](const QString &) { return true; };
    QStringList abertos;
    vuk::CadastroRapidoCliente = [&](int codigo, const QString &cel) {
        abertos << QStringLiteral("%1|%2").arg(codigo).arg(cel);
        sql(QStringLiteral("UPDATE VENDAS_MASTER SET ID_CLIENTE = :C WHERE CODIGO = :V"), {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), t->Venda().Venda}});
    };
    struct {
        const char *fone, *aviso, *aberto;
    } casos[] = {
        {"98765432", "Cliente do delivery|Digite o celular do cliente (nove dígitos, sem DDD) antes de abrir o cadastro.", nullptr},
        {"987654321", "Atenção|Informe o celular com DDD: 11 dígitos (ou 10, se for telefone fixo). Foram digitados 9.", nullptr},
        {"19987654321", "", "10|19987654321"},
    };
    for (const auto &k : casos) {
        abertos.clear();
        dialogos->textos.clear();
        t->EdtProdutoP->setFocus();
        t->pnDelivery->edtFone->setText(QString::fromUtf8(k.fone));
        t->CtrlCClienteClick();
        EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8(k.aviso)) << k.fone;
        EXPECT_EQ(abertos, k.aberto ? QStringList{QString::fromUtf8(k.aberto)} : QStringList()) << k.fone;
        EXPECT_TRUE(t->pnDelivery->edtFone->hasFocus()) << k.fone;
    }
    EXPECT_EQ(t->pnDelivery->edtCliente->text(), QStringLiteral("ANA ENTREGA")) << "the card reads the customer again";
    vuk::CadastroRapidoCliente = nullptr;
}

// An unknown mobile of 11 digits opens the quick register when the phone field is left; then
// the field has the focus again, and leaving it once more opens the new customer's order.
TEST_F(TelaMesas, AfterTheQuickRegisterThePhoneFindsTheNewCustomer)
{
    auto t = tela("DELIVERY");
    auto *d = t->pnDelivery;
    QStringList abertos;
    vuk::CadastroRapidoCliente = [&](int codigo, const QString &cel) {
        abertos << QStringLiteral("%1|%2").arg(codigo).arg(cel);
        pessoa(20, "PEDRO NOVO", {{"CELULAR1", "11912345678"}, {"ENDERECO", "RUA A"}});
    };
    d->edtFone->setFocus();
    QTest::keyClicks(d->edtFone, QStringLiteral("11912345678"));
    QTest::keyClick(d->edtFone, Qt::Key_Tab);
    EXPECT_EQ(abertos, QStringList{QStringLiteral("0|11912345678")});
    QApplication::processEvents();
    ASSERT_TRUE(d->edtFone->hasFocus());
    QTest::keyClick(d->edtFone, Qt::Key_Tab);
    EXPECT_EQ(d->edtCliente->text(), QStringLiteral("PEDRO NOVO"));
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(t->Venda().Venda)).toInt(), 20);
    vuk::CadastroRapidoCliente = nullptr;
}

TEST_F(TelaMesas, AnItemsNoteIsDrawnUnderItsDescription)
{
    mesas(1);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    auto t = tela("RESTAURANTE");
    const int v = t->Venda().Venda;
    ASSERT_GT(v, 0);
    auto item = [&](int n, const char *preco, const char *obs) {
        inserirMinimo(c(), QStringLiteral("VENDAS_DETALHE"),
                      {{QStringLiteral("CODIGO"), n}, {QStringLiteral("FKVENDA"), v}, {QStringLiteral("ITEM"), n}, {QStringLiteral("ID_PRODUTO"), 1},
                       {QStringLiteral("QTD"), V("1")}, {QStringLiteral("PRECO"), V(preco)}, {QStringLiteral("VALOR_ITEM"), V(preco)},
                       {QStringLiteral("TOTAL"), V(preco)}, {QStringLiteral("OBSERVACAO"), QString::fromUtf8(obs)}});
        c().commit();
    };
    item(1, "2.50", "sem cebola");
    item(2, "0", "");
    t->AtualizarTela();
    auto *grade = t->DBGridR;
    grade->clearSelection();
    grade->setCurrentItem(nullptr);
    QCoreApplication::processEvents();
    const QImage img = grade->viewport()->grab().toImage();
    // the darkest pixel of a rectangle (255 when nothing is drawn there)
    auto maisEscuro = [&](const QRect &r) {
        int m = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                m = std::min(m, qGray(img.pixel(x, y)));
        return m;
    };
    auto celula = [&](int linha, int coluna) { return grade->visualRect(grade->model()->index(linha, coluna)); };
    const QRect d1 = celula(0, 2), d2 = celula(1, 2);
    ASSERT_GE(d1.height(), 36) << "rows of two lines";
    auto baixo = [](const QRect &r) { return QRect(r.left() + 4, r.bottom() - 14, r.width() - 8, 13); };
    auto cima = [](const QRect &r) { return QRect(r.left() + 4, r.top() + 2, r.width() - 8, r.height() - 20); };
    EXPECT_LT(maisEscuro(baixo(d1)), 200) << "the note is drawn on the second line";
    EXPECT_GT(maisEscuro(baixo(d1)), 60) << "in grey, not black";
    EXPECT_EQ(maisEscuro(baixo(d2)), 255) << "no note, nothing under the description";
    EXPECT_EQ(maisEscuro(baixo(celula(0, 5))), 255) << "the price stays on one line in the upper part";
    EXPECT_LT(maisEscuro(cima(celula(0, 5))), 100) << "a price in the text colour";
    const int zero = maisEscuro(celula(1, 5).adjusted(2, 2, -2, -2));
    EXPECT_GE(zero, 0xA0) << "a zero price in #B4B4B4";
    EXPECT_LT(zero, 255);
}

// Each page has its own entry row and item grid: an item typed on the tables page goes into the
// selected table's sale and shows in the tables grid, one typed on the delivery page into the
// customer's order and the delivery grid; the counter's grid stays out of it.
TEST_F(TelaMesas, EachPageLaunchesItemsOnItsOwnRowAndGrid)
{
    mesas(2);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    sql(QStringLiteral("UPDATE PRODUTO SET LOCALIZACAO = 'PRATELEIRA 3' WHERE CODIGO = 1"));
    struct {
        const char *modo;
        const char *quadro, *linhaItem;
    } casos[] = {{"RESTAURANTE", "PnCabecalhoR", "pnlLinhaItemMesa"}, {"DELIVERY", "pnlLinhaProdutoDelivery", "pnlLinhaItemDelivery"}};
    for (const auto &k : casos) {
        SCOPED_TRACE(k.modo);
        auto t = tela(k.modo);
        const bool mesa = QByteArray(k.modo) == "RESTAURANTE";
        if (!mesa) {
            // the customer first: her order is the sale the items go into
            qint64 agora = 10000;
            t->Delivery().Relogio = [&] { return agora; };
            t->pnDelivery->edtFone->setFocus();
            QTest::keyClicks(t->pnDelivery->edtFone, QStringLiteral("19987654321"));
            agora += 300;
            t->pnDelivery->AoTimerFone();
            QTest::keyClick(t->pnDelivery->edtFone, Qt::Key_Return);
            EXPECT_TRUE(t->edtProdutoD->hasFocus());
        }
        QLineEdit *produto = mesa ? t->edtProdutoR : t->edtProdutoD;
        QLineEdit *qtd = mesa ? t->edtQtdR : t->EdtQtdD;
        QLineEdit *preco = mesa ? t->edtPrecoR : t->EdtPrecoD;
        QLineEdit *obs = mesa ? t->edtOBSR : t->edtObsD;
        QTableWidget *grade = mesa ? t->DBGridR : t->DBGridD;
        ASSERT_NE(produto, t->EdtProdutoP);
        EXPECT_TRUE(produto->isVisible());
        EXPECT_FALSE(t->EdtProdutoP->isVisible()) << "the counter's row is not on this page";
        EXPECT_FALSE(t->DBGridP->isVisible());
        EXPECT_TRUE(t->findChild<QWidget *>(QString::fromLatin1(k.quadro))->isAncestorOf(produto));
        EXPECT_TRUE(t->findChild<QWidget *>(QString::fromLatin1(k.linhaItem))->isAncestorOf(qtd));
        const int venda = t->Venda().Venda;
        ASSERT_GT(venda, 0);
        if (mesa)
            EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = 1")).toInt(), venda) << "the table's sale";
        else
            EXPECT_EQ(valor(QStringLiteral("SELECT ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = %1").arg(venda)).toInt(), 10);

        // the product list follows the typing on the page's own list
        produto->setFocus();
        QTest::keyClicks(produto, QStringLiteral("PROD"));
        QTableWidget *lista = mesa ? t->DBGridBuscaR : t->DBGridBuscaD;
        for (int i = 0; i < 100 && lista->rowCount() == 0; ++i)
            QTest::qWait(20);
        EXPECT_GT(lista->rowCount(), 0);
        EXPECT_TRUE(lista->isVisible());
        EXPECT_FALSE(t->DBGridBuscaP->isVisible());
        if (!mesa && lista->rowCount() > 0) {
            // the delivery list tells where the product is kept, before its fiscal stock
            ASSERT_EQ(lista->columnCount(), 7);
            EXPECT_EQ(lista->horizontalHeaderItem(5)->text(), QStringLiteral("Localização"));
            EXPECT_EQ(lista->item(0, 5)->text(), QStringLiteral("PRATELEIRA 3"));
            EXPECT_EQ(lista->horizontalHeaderItem(6)->text(), QStringLiteral("Estoque fiscal"));
        }
        produto->clear();

        // code, Enter; note, Enter; 2, Enter; Enter on the price: in the sale with its note
        QTest::keyClicks(produto, QStringLiteral("1"));
        QTest::keyClick(produto, Qt::Key_Return);
        ASSERT_TRUE(qtd->hasFocus());
        QTest::keyClick(qtd, Qt::Key_Backtab);
        ASSERT_TRUE(obs->hasFocus()) << "Shift+Tab goes back to the note";
        QTest::keyClicks(obs, QStringLiteral("sem gelo"));
        QTest::keyClick(obs, Qt::Key_Return);
        ASSERT_TRUE(qtd->hasFocus());
        qtd->selectAll();
        QTest::keyClicks(qtd, QStringLiteral("2x"));
        EXPECT_EQ(qtd->text(), QStringLiteral("2")) << "only digits and the comma";
        QTest::keyClick(qtd, Qt::Key_Return);
        ASSERT_TRUE(preco->hasFocus());
        QTest::keyClick(preco, Qt::Key_Return);
        EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM VENDAS_DETALHE WHERE FKVENDA = %1 AND ID_PRODUTO = 1 AND QTD = 2 AND OBSERVACAO = 'sem gelo'")
                            .arg(venda))
                      .toInt(),
                  1);
        ASSERT_EQ(grade->rowCount(), 1);
        EXPECT_EQ(grade->item(0, 6)->text(), QStringLiteral("5,00"));
        EXPECT_EQ(t->DBGridP->rowCount(), 0);
        EXPECT_TRUE(produto->hasFocus()) << "back to the page's product field";
        EXPECT_TRUE(obs->text().isEmpty()) << "the note goes with its item";

        // F12 from anywhere on the page comes back to the page's own product field
        qtd->setFocus();
        QTest::keyClick(qtd, Qt::Key_F12);
        EXPECT_TRUE(produto->hasFocus()) << "F12";
    }
}

// The list's timer may fire before the pause is over on the search's clock (timers may run a
// little early): the search then runs a moment later instead of being lost.
TEST_F(TelaMesas, AProductSearchIsNotLostWhenItsTimerFiresEarly)
{
    mesas(1);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    auto t = tela("RESTAURANTE");
    qint64 agora = 5000;
    t->Busca().Relogio = [&] { return agora; };
    t->edtProdutoR->setFocus();
    QTest::keyClicks(t->edtProdutoR, QStringLiteral("PROD"));
    QTest::qWait(400); // the timer fired; on the search's clock no time has passed
    EXPECT_EQ(t->DBGridBuscaR->rowCount(), 0);
    agora += 300;
    EXPECT_TRUE(QTest::qWaitFor([&] { return t->DBGridBuscaR->rowCount() > 0; }, 1000));
}

// The tables page fits the 1280-pixel screen beside the totals card: neither the long hint of
// the title bar nor the item row's captions make the window wider than the screen.
TEST_F(TelaMesas, TheTablesPageFitsTheScreensWidth)
{
    mesas(1);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    auto t = tela("RESTAURANTE");
    EXPECT_LE(t->pnRestaurante->minimumSizeHint().width(), 1280 - t->pnlCartaoTotais->width() - 20);
    // Nor do the footer's buttons, more of them on this page than on the counter: they wrap.
    t->resize(1280, 800);
    QApplication::processEvents();
    EXPECT_LE(t->minimumSizeHint().width(), 1280);
    auto *rodape = t->findChild<QWidget *>(QStringLiteral("pnlRodape"));
    ASSERT_TRUE(rodape);
    for (QWidget *b : t->Rodape)
        if (b->isVisible())
            EXPECT_TRUE(rodape->rect().contains(b->geometry())) << b->property("text").toString().toStdString();
}

// On the counter page of a 1280-pixel screen the footer's buttons stand on one row: "Vendedor"
// no longer wraps onto a row of its own; at 1024 pixels they wrap and all stay in the footer.
TEST_F(TelaMesas, CounterFooterOnOneRowAt1280)
{
    auto t = tela("VUK");
    QApplication::processEvents();
    auto *rodape = t->findChild<QWidget *>(QStringLiteral("pnlRodape"));
    ASSERT_TRUE(rodape);
    QSet<int> linhas;
    int visiveis = 0;
    for (QWidget *b : t->Rodape)
        if (b->isVisible()) {
            ++visiveis;
            linhas.insert(b->y());
            EXPECT_TRUE(rodape->rect().contains(b->geometry())) << b->property("text").toString().toStdString();
        }
    EXPECT_GE(visiveis, 12);
    EXPECT_EQ(linhas.size(), 1) << "rows: " << linhas.size();
    t->resize(1024, 768);
    QApplication::processEvents();
    for (QWidget *b : t->Rodape)
        if (b->isVisible())
            EXPECT_TRUE(rodape->rect().contains(b->geometry())) << b->property("text").toString().toStdString();
}

// Moving between the pages keeps the window in the 800-pixel screen: the page that goes hides
// before the one that comes shows (for a moment both asked for their height and the window grew
// past the screen for good, the footer out of sight).
TEST_F(TelaMesas, MovingBetweenPagesKeepsTheWindowInTheScreen)
{
    mesas(6);
    sql(QStringLiteral("UPDATE MESAS SET SITUACAO = 'O' WHERE CODIGO = 1"));
    auto t = tela("DELIVERY");
    t->resize(1280, 800);
    QApplication::processEvents();
    auto *rodape = t->findChild<QWidget *>(QStringLiteral("pnlRodape"));
    ASSERT_TRUE(rodape);
    ASSERT_EQ(t->PageControl2->count(), 3);
    for (int aba : {1, 0, 2, 1, 2, 0}) {
        t->PageControl2->setCurrentIndex(aba);
        QApplication::processEvents();
        EXPECT_EQ(t->height(), 800) << aba;
        EXPECT_LE(rodape->mapTo(t.get(), QPoint(0, rodape->height())).y(), 800) << aba;
    }
}
