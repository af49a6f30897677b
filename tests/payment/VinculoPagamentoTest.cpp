// Card-machine link of a card row.
#include "Apoio.h"

#include "payment/VinculoPagamento.h"

using namespace apoio_fpg;
using fechamento::TRespostaVinculo;
using fechamento::TVinculoPagamento;

class VinculoPagamento : public FixtureFechamento {};

TEST_F(VinculoPagamento, UmaMaquinaEUmaBandeiraVemEscolhidas)
{
    // The trailing and leading spaces are deliberate: Confirmar must return both identifiers
    // trimmed.
    inserir(c(), QStringLiteral("CARTAO_MAQUINA"), {{"CODIGO", 1}, {"NOME", "STONE BALCAO"}, {"ATIVO", "S"},
                                                   {"CNPJ_ADQUIRENTE", "16501555000157 "}, {"ID_TERMINAL", " T001"}});
    // An inactive machine is left out of the list, so one remains and is preselected, as is its
    // single brand.
    inserir(c(), QStringLiteral("CARTAO_MAQUINA"), {{"CODIGO", 2}, {"NOME", "ANTIGA"}, {"ATIVO", "N"}});
    inserir(c(), QStringLiteral("CARTAO_MAQUINA_BANDEIRA"), {{"FK_MAQUINA", 1}, {"COD_BANDEIRA", "08"}});
    c().commit();
    TVinculoPagamento v(*dados);
    ASSERT_EQ(v.Maquinas().size(), 1);
    EXPECT_EQ(v.MaquinaSelecionada(), 0);
    EXPECT_EQ(v.BandeiraSelecionada(), 0);

    TRespostaVinculo r;
    // Spaces count as no authorization. The refusal asks for focus on that field and leaves the
    // answer unfilled.
    EXPECT_FALSE(v.Confirmar(QStringLiteral("   "), r));
    EXPECT_TRUE(v.FocarAutorizacao());
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Informe o numero de autorizacao do comprovante."));
    EXPECT_TRUE(r.cAut.isEmpty());

    ASSERT_TRUE(v.Confirmar(QStringLiteral(" 123456 "), r));
    EXPECT_EQ(r.cnpj, "16501555000157");
    EXPECT_EQ(r.idTerminal, "T001");
    EXPECT_EQ(r.bandeira, "08") << "a code without a name is its own name";
    EXPECT_EQ(r.cAut, "123456");
}

TEST_F(VinculoPagamento, SemEscolhaAvisa)
{
    // With two active machines nothing is preselected, and the machine is asked for before the
    // brand.
    inserir(c(), QStringLiteral("CARTAO_MAQUINA"), {{"CODIGO", 1}, {"NOME", "A"}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("CARTAO_MAQUINA"), {{"CODIGO", 2}, {"NOME", "B"}, {"ATIVO", "S"}});
    inserir(c(), QStringLiteral("CARTAO_MAQUINA_BANDEIRA"), {{"FK_MAQUINA", 2}, {"COD_BANDEIRA", "01"}});
    inserir(c(), QStringLiteral("CARTAO_MAQUINA_BANDEIRA"), {{"FK_MAQUINA", 2}, {"COD_BANDEIRA", "06"}});
    c().commit();
    TVinculoPagamento v(*dados);
    TRespostaVinculo r;
    EXPECT_FALSE(v.Confirmar(QStringLiteral("1"), r));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Selecione a maquina de cartao."));
    // Index 1 is machine B. Choosing it loads its two brands, and two brands again mean that
    // neither is preselected.
    v.SelecionarMaquina(1);
    EXPECT_EQ(v.Bandeiras(), (QVector<QString>{"01", "06"}));
    EXPECT_FALSE(v.Confirmar(QStringLiteral("1"), r));
    EXPECT_EQ(TDialogo::Pedidos().last().Texto, QStringLiteral("Selecione a bandeira do cartao."));
    // Index 1 is code "06", which has a known name, so the answer carries the name instead of the
    // code.
    v.SelecionarBandeira(1);
    ASSERT_TRUE(v.Confirmar(QStringLiteral("1"), r));
    EXPECT_EQ(r.bandeira, "Elo");
}
