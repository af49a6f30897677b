// The sale screen's small commands: keys, open a table by number, the customer, seller and
// courier of the sale.
#include "checkout/ComandosVuk.h"
#include "checkout/DeliveryVuk.h"
#include "checkout/EntradaTelaVuk.h"
#include "checkout/MapaTeclasVuk.h"
#include "core/data/Dados.h"
#include "tests/checkout/Apoio.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace vuk_teste;

namespace {

// Exercises the sale screen's small commands, partly as plain functions (key table, repricing
// notice, closing of a person list) and partly against a test database. The database tests go
// through a fixture that empties the people tables, so each test inserts its own rows under fixed
// codes. A command object works on the fixture's dados and venda, and its effect is read back with
// SQL instead of being taken from the object. Writing to a sale needs an open till first and then
// a call to VendaExiste, while opening a table starts the sale by itself.
TEST(ComandosDaTela, CadaBotaoMostraATeclaQueRodaOMesmoComando)
{
    // Every key-bar button's key runs, through the key map, the command of its button (with
    // the screen in a state where every key acts).
    vuk::TEstadoTeclasVuk tudo;
    for (auto b : {vuk::TBotaoTeclaVuk::Caixa, vuk::TBotaoTeclaVuk::Avancada, vuk::TBotaoTeclaVuk::Importar, vuk::TBotaoTeclaVuk::CancVenda,
                   vuk::TBotaoTeclaVuk::Finaliza, vuk::TBotaoTeclaVuk::Resumo, vuk::TBotaoTeclaVuk::Sangria, vuk::TBotaoTeclaVuk::Suprimento})
        tudo.BotoesAtivos.insert(b);
    QSet<QString> teclas;
    for (const auto &c : vuk::ComandosDaTela()) {
        // Upper-casing makes two spellings of one key count as the same key, so a key given to two
        // commands is caught however it is written.
        EXPECT_FALSE(teclas.contains(c.Tecla.toUpper())) << c.Tecla.toStdString();
        teclas.insert(c.Tecla.toUpper());
        const auto r = vuk::ResolverTeclaVuk(QKeySequence(c.Tecla), tudo);
        // This has to be an ASSERT, because the next line dereferences Linha and a null would end
        // the whole run.
        ASSERT_NE(r.Linha, nullptr) << c.Tecla.toStdString();
        EXPECT_EQ(r.Linha->Comando, c.Comando) << c.Tecla.toStdString();
    }
    // The loop above only compares the table with the key map and would still pass if both moved a
    // command to another key. These literal captions pin a few keys to their buttons.
    const struct {
        const char *tecla, *botao;
    } casos[] = {{"F1", "Opções"}, {"F2", "Abrir caixa"}, {"F4", "Buscar"}, {"F10", "Suprimento"}, {"F12", "Espera"}};
    for (const auto &k : casos) {
        // begin() and end() come from separate calls, so ComandosDaTela has to hand back the same
        // container each time for the range to be valid.
        const auto it = std::find_if(vuk::ComandosDaTela().begin(), vuk::ComandosDaTela().end(),
                                     [&](const vuk::TDefComandoVuk &c) { return c.Tecla == QString::fromUtf8(k.tecla); });
        ASSERT_NE(it, vuk::ComandosDaTela().end()) << k.tecla;
        EXPECT_EQ(it->Botao, QString::fromUtf8(k.botao));
    }
}

TEST(AvisoReprecificacao, SingularEPlural)
{
    // With no repriced item the text is empty; from one item on, noun, verb and participle all
    // change with the number.
    EXPECT_TRUE(vuk::AvisoReprecificacao(0).isEmpty());
    EXPECT_EQ(vuk::AvisoReprecificacao(1), QStringLiteral("1 item foi reprecificado pela tabela de preco do cliente."));
    EXPECT_EQ(vuk::AvisoReprecificacao(3), QStringLiteral("3 itens foram reprecificados pela tabela de preco do cliente."));
}

TEST(EscolhaLista, EscMantemOPresetEDuploCliqueDoEntregadorSoOCodigo)
{
    const vuk::TEscolhaLista preset{4, QStringLiteral("ANA")};
    const vuk::TPessoaLista cursor{9, QStringLiteral("BRUNO")};
    using E = vuk::TEscolhaLista;
    // Esc and Enter must not depend on soCodigo: Esc returns the preset 4/ANA and Enter the
    // cursor's 9/BRUNO for both values.
    for (bool soCodigo : {false, true}) {
        const E esc = E::Fechar(E::Esc, preset, &cursor, soCodigo);
        EXPECT_EQ(esc.Codigo, 4);
        EXPECT_EQ(esc.Nome, QStringLiteral("ANA"));
        const E enter = E::Fechar(E::Enter, preset, &cursor, soCodigo);
        EXPECT_EQ(enter.Codigo, 9);
        EXPECT_EQ(enter.Nome, QStringLiteral("BRUNO"));
    }
    // Only the double click looks at the flag: with true the name stays ANA although the cursor is
    // on BRUNO, with false the cursor's name is taken.
    EXPECT_EQ(E::Fechar(E::DuploClique, preset, &cursor, true).Nome, QStringLiteral("ANA"));
    EXPECT_EQ(E::Fechar(E::DuploClique, preset, &cursor, false).Nome, QStringLiteral("BRUNO"));
    // With an empty list there is no cursor row, so even Enter falls back to the preset instead of
    // reading through the null pointer.
    EXPECT_EQ(E::Fechar(E::Enter, preset, nullptr, false).Codigo, 4);
}

class ComandosVuk : public BaseVuk {
protected:
    void SetUp() override
    {
        BaseVuk::SetUp();
        // The filter test expects exact name lists and the tests insert codes from 1 upward, so a
        // leftover row here would change a result or clash on a code.
        for (const char *t : {"VENDEDORES", "ENTREGADOR", "PESSOA"})
            c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        c().commit();
    }
};

TEST_F(ComandosVuk, AbrirMesaPeloNumero)
{
    // Table 7 is stored as occupied ('O') and table 5 as free ('L'); any number outside these two
    // does not exist.
    for (int m : {5, 7})
        inserirMinimo(c(), QStringLiteral("MESAS"), {{QStringLiteral("CODIGO"), m}, {QStringLiteral("DESCRICAO"), QStringLiteral("MESA %1").arg(m)},
                                                      {QStringLiteral("SITUACAO"), QString::fromLatin1(m == 7 ? "O" : "L")}, {QStringLiteral("FK_VENDA"), 0}});
    c().commit();
    tillAberto();
    venda->Modo = vuk::TModoVuk::Restaurante;
    vuk::TMesasVuk mesas(*venda, *dados);
    vuk::TComandosTelaVuk cmd(*dados, *venda);
    EXPECT_FALSE(cmd.AbrirMesaPorNumero(mesas, QStringLiteral("7")));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Abrir mesa|A mesa 7 já está ocupada. Clique nela na lista para continuar o pedido."));
    EXPECT_FALSE(cmd.AbrirMesaPorNumero(mesas, QStringLiteral("12")));
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Abrir mesa|Não existe mesa com o número 12."));
    // Emptying the recorded dialogs lets the check below prove that 0 and an empty entry are
    // refused without any message, unlike 7 and 12.
    dialogos->textos.clear();
    EXPECT_FALSE(cmd.AbrirMesaPorNumero(mesas, QStringLiteral("0")));
    EXPECT_FALSE(cmd.AbrirMesaPorNumero(mesas, QString()));
    EXPECT_TRUE(dialogos->textos.isEmpty());
    // None of the four refusals may leave a sale header behind.
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER")), 0);

    // Opening links both sides: the table row turns to 'O' and holds the sale's code in FK_VENDA,
    // and the new header, still in status 'X', holds the table in FK_MESA.
    EXPECT_TRUE(cmd.AbrirMesaPorNumero(mesas, QStringLiteral("5")));
    EXPECT_EQ(valor(QStringLiteral("SELECT SITUACAO FROM MESAS WHERE CODIGO = 5")).toString(), QStringLiteral("O"));
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDA FROM MESAS WHERE CODIGO = 5")).toInt(), venda->Venda);
    EXPECT_EQ(contar(QStringLiteral("VENDAS_MASTER"), QStringLiteral("FK_MESA = 5 AND SITUACAO = 'X'")), 1);
}

TEST_F(ComandosVuk, IdentificarClienteGravaONome)
{
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("CLIENTE PADRAO")}});
    inserirMinimo(c(), QStringLiteral("PESSOA"), {{QStringLiteral("CODIGO"), 8}, {QStringLiteral("RAZAO"), QStringLiteral("D'AVILA LTDA")}});
    c().commit();
    vuk::TComandosTelaVuk cmd(*dados, *venda);
    // No open sale: warned, nothing written.
    EXPECT_EQ(cmd.IdentificarCliente(8), -1);
    EXPECT_TRUE(dialogos->ultimo().startsWith(QStringLiteral("Identificar o cliente|")));
    tillAberto();
    venda->VendaExiste();
    // Code and name are joined in SQL, so one comparison checks both; a NULL in either column
    // would make the whole text NULL and fail it.
    auto nome = [&] {
        return valor(QStringLiteral("SELECT ID_CLIENTE || '|' || NOME FROM VENDAS_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), venda->Venda}}).toString();
    };
    // Customer 1 is stored as "Consumidor Final" although its PESSOA row says CLIENTE PADRAO. The
    // 0 returned here is a success, distinct from the -1 of the refusal above.
    EXPECT_EQ(cmd.IdentificarCliente(1), 0);
    EXPECT_EQ(nome(), QStringLiteral("1|Consumidor Final"));
    cmd.IdentificarCliente(8);
    EXPECT_EQ(nome(), QStringLiteral("8|D'AVILA LTDA"));
}

TEST_F(ComandosVuk, ListasFiltramPeloInicioDoNome)
{
    int cod = 0;
    for (const char *n : {"JOANA", "JOAO", "D'ARC", "MARIA"}) {
        ++cod;
        inserirMinimo(c(), QStringLiteral("VENDEDORES"), {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NOME"), QString::fromUtf8(n)}});
        inserirMinimo(c(), QStringLiteral("ENTREGADOR"), {{QStringLiteral("CODIGO"), cod}, {QStringLiteral("NOME"), QString::fromUtf8(n)}});
    }
    c().commit();
    auto nomes = [](const QVector<vuk::TPessoaLista> &l) {
        QStringList r;
        for (const auto &p : l)
            r << p.Nome;
        return r.join(QLatin1Char(','));
    };
    EXPECT_EQ(nomes(vuk::FiltrarVendedores(*dados, QStringLiteral("JO"))), QStringLiteral("JOANA,JOAO"));
    // D'ARC was inserted third but comes first, which shows that the list is ordered by name and
    // not by code; an empty filter returns everybody.
    EXPECT_EQ(nomes(vuk::FiltrarVendedores(*dados, QString())), QStringLiteral("D'ARC,JOANA,JOAO,MARIA"));
    // An apostrophe is searched as text.
    EXPECT_EQ(nomes(vuk::FiltrarEntregadores(*dados, QStringLiteral("D'"))), QStringLiteral("D'ARC"));
    // Taken as the start of a name this matches nobody; were it pasted into the statement, the
    // condition would let rows through.
    EXPECT_EQ(nomes(vuk::FiltrarEntregadores(*dados, QStringLiteral("' OR 1=1 --"))), QString());

    tillAberto();
    venda->VendaExiste();
    vuk::TComandosTelaVuk cmd(*dados, *venda);
    // Seller and courier get different codes so that swapped columns would show up as 3/2.
    cmd.GravarVendedor(2);
    cmd.GravarEntregador(3);
    EXPECT_EQ(valor(QStringLiteral("SELECT FK_VENDEDOR || '/' || FK_ENTREGADOR FROM VENDAS_MASTER WHERE CODIGO = :C"),
                    {{QStringLiteral("C"), venda->Venda}}).toString(),
              QStringLiteral("2/3"));
}

TEST_F(ComandosVuk, ProdutoComSerialSoEntraComUmSerialDele)
{
    sql(QStringLiteral("DELETE FROM PRODUTO_SERIAL"));
    // In fast mode a found product is inserted by Enter itself, so each call below ends in an
    // insertion or a refusal. The company row has to be opened again for the change to be seen.
    sql(QStringLiteral("UPDATE EMPRESA SET CAIXA_RAPIDO = 'S'"));
    dados->qryEmpresa.Abrir();
    produto(30, "900.00", "5", QStringLiteral("UN"), QString(), QString(), {{QStringLiteral("SERIAL"), QStringLiteral("S")}});
    inserirMinimo(c(), QStringLiteral("PRODUTO_SERIAL"), {{QStringLiteral("CODIGO"), 7}, {QStringLiteral("ID_PRODUTO"), 30}, {QStringLiteral("NUMERO_SERIE"), QStringLiteral("SN-1")}});
    c().commit();
    tillAberto();
    venda->VendaExiste();
    vuk::TEntradaTelaVuk entrada(*venda);
    // One answer per attempt: nothing because the operator leaves, a number that is not
    // registered, and the right number with blanks around it, which must still be accepted.
    QStringList respostas{QString(), QStringLiteral("SN-9"), QStringLiteral(" SN-1 ")};
    int pedidos = 0;
    entrada.PedirSerial = [&](QString &s) {
        // The counter goes up before the return below tests it: it is 1 on the first request,
        // which gives false, and 2 or 3 afterwards. QStringList::value returns an empty text past
        // the end, so an extra request would not crash.
        s = respostas.value(pedidos++);
        return pedidos > 1;   // the first time the operator leaves with Esc
    };
    EXPECT_EQ(entrada.Enter(QStringLiteral("30")), vuk::TEntradaTelaVuk::TResultado::Recusado);
    EXPECT_EQ(entrada.Enter(QStringLiteral("30")), vuk::TEntradaTelaVuk::TResultado::Recusado);
    EXPECT_EQ(dialogos->ultimo(), QString::fromUtf8("Atenção|Serial não foi encontrado!"));
    EXPECT_EQ(contar(QStringLiteral("VENDAS_DETALHE")), 0);
    EXPECT_EQ(entrada.Enter(QStringLiteral("30")), vuk::TEntradaTelaVuk::TResultado::Inserido);
    // The item keeps the code of the serial's row (7), not the number that was typed.
    EXPECT_EQ(valor(QStringLiteral("SELECT ID_SERIAL FROM VENDAS_DETALHE")).toInt(), 7);
    // The serial must be cleared after the insertion, or it would still be there for the next
    // item.
    EXPECT_TRUE(venda->vSerie.isEmpty());
}

} // namespace
