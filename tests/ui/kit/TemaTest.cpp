#include "ui/Tema.h"

#include <gtest/gtest.h>

TEST(Tema, SombrearEMisturar) {
    // lightening by 68 % of the distance to white, truncating
    EXPECT_EQ(Sombrear(0x0D6EFD, -68), TCor(((13 + 68 * 242 / 100) << 16) | ((110 + 68 * 145 / 100) << 8) | (253 + 68 * 2 / 100)));
    EXPECT_EQ(Sombrear(0x123456, 0), TCor(0x123456));
    EXPECT_EQ(Sombrear(0xFFFFFF, 100), TCor(0));
    EXPECT_EQ(Misturar(0xFF0000, 0x0000FF, 65), TCor((165 << 16) | 89));
}

TEST(Tema, TextoLegivel) {
    EXPECT_EQ(CorDoTextoSobre(0xFFC107), BS_BODY);
    EXPECT_EQ(CorDoTextoSobre(0x0D6EFD), clWhite);
    EXPECT_EQ(TextoPorContraste(0x0DCAF0), BS_BODY);
    EXPECT_EQ(TextoPorContraste(0xDC3545), clWhite);
}

TEST(Tema, MatizECadeia) {
    EXPECT_EQ(MatizDe(0x808080), 0);
    EXPECT_EQ(MatizDe(0xFF0000), 0);
    EXPECT_EQ(MatizDe(0x00FF00), 120);
    EXPECT_EQ(DistanciaDeMatiz(0xFF0000, 0xFF00FF), 60);  // 300 degrees apart the short way
    EXPECT_EQ(PassoDaCadeia(0xFFC107, 0), TCor(0xC84E10));
    EXPECT_EQ(PassoDaCadeia(0xC84E10, 0), TCor(0xFFC107));
    EXPECT_EQ(PassoDaCadeia(0x0D6EFD, 9), Sombrear(0x0D6EFD, 60));
    EXPECT_EQ(PassoDaCadeia(0x123456, 0), Sombrear(0x123456, 60));
}

TEST(Tema, CorDoBotaoDeBarra) {
    struct Caso {
        QString legenda;
        TEstiloBotao estilo;
        TTomBotao tom;
        bool achou;
    } casos[] = {
        {QStringLiteral("ESC · Fechar"), ebNeutro, tmCheio, true},
        {QStringLiteral("Enter · Aplicar"), ebSucesso, tmCheio, true},
        {QStringLiteral("gravar"), ebSucesso, tmCheio, true},
        {QStringLiteral("Gravar tudo"), ebNeutro, tmCheio, false},
        {QStringLiteral("   "), ebNeutro, tmClaro, true},
        {QStringLiteral("F8 · Cancelar"), ebLaranja, tmCheio, true},
        // a separator at position 14 or later is no key prefix: the whole caption is the verb
        {QStringLiteral("Excluir muito · Aplicar"), ebNeutro, tmCheio, false},
    };
    for (const auto &c : casos) {
        TEstiloBotao e;
        TTomBotao t;
        EXPECT_EQ(CorDoBotaoDeBarra(c.legenda, QString(), e, t), c.achou) << c.legenda.toStdString();
        EXPECT_EQ(e, c.estilo) << c.legenda.toStdString();
        EXPECT_EQ(t, c.tom) << c.legenda.toStdString();
    }
    EXPECT_EQ(VerboDoBotao(QString(), QStringLiteral("Excluir -- apaga o registro")), QStringLiteral("Excluir"));
    EXPECT_EQ(VerboDoBotao(QString(), QString()), QStringLiteral("sem rotulo"));
}

TEST(Tema, Funcoes) {
    EXPECT_EQ(EstiloDaFuncao(fnSair), ebPerigo);
    EXPECT_EQ(TomDaFuncao(fnSair, true), tmContorno);
    EXPECT_EQ(TomDaFuncao(fnSair, false), tmCheio);
    EXPECT_EQ(TomDaFuncao(fnImprimir, true), tmClaro);
    EXPECT_EQ(CorDoCatalogo(cbMidnight), TCor(0x1E1D2D));
}

TEST(Tema, GanchosEngolemFalhas) {
    auto antes = TemaAoRegistrar;
    TemaAoRegistrar = [](TNivelDoTema, const QString &, const QString &, const QString &) { throw std::runtime_error("x"); };
    EXPECT_NO_THROW(RegistrarNoTema(ntErro, "a", "b", "c"));
    TemaAoRegistrar = antes;
    auto antesF = TemaAoFalhar;
    TemaAoFalhar = [](const QString &, const std::exception &) { throw 1; };
    EXPECT_NO_THROW(FalhaNoTema("a", std::runtime_error("x")));
    TemaAoFalhar = antesF;
}

TEST(Tema, GlifosUsamAFonteInstalada) {
    // every glyph constant is translated to a code point of the icon font
    for (const QString &g : {GL_SALVAR, GL_IMPRIMIR, GL_SAIR, GL_CHEVRON, GL_CALEND, GL_MAIS_ACOES})
        EXPECT_NE(GlifoNaFonte(g), g);
    EXPECT_EQ(GlifoNaFonte(GL_FECHAR), GlifoNaFonte(GL_INUTILIZAR));
    EXPECT_TRUE(TemFonteIcone());
}
