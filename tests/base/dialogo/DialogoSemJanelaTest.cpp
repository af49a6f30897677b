// The dialog service without its window, as the rules' tests and the command-line tools run it.
#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/dialogo/Espera.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

class DialogoSemJanela : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(TDialogo::TemJanela()); }
    void TearDown() override {
        TDialogo::RemoverRespondedor();
        TDialogo::LimparPedidos();
    }
};

// With no window and no responder a question fails at once, naming what it asked, instead of
// waiting for nobody; the same for every kind of request and for the supervisor's authorisation.
TEST_F(DialogoSemJanela, PerguntaSemRespostaFalhaComOTexto) {
    const std::function<void()> casos[] = {
        [] { TDialogo::Confirmar(QStringLiteral("Excluir"), QStringLiteral("Excluir o item 3?")); },
        [] { TDialogo::Avisar(QStringLiteral("Excluir"), QStringLiteral("Excluir o item 3?")); },
        [] { QString r; TDialogo::PedirTexto(QStringLiteral("Excluir"), QString(), QStringLiteral("Excluir o item 3?"), r); },
        [] { db::Decimal v; TDialogo::PedirValor(QStringLiteral("Excluir"), QString(), QStringLiteral("Excluir o item 3?"), v); },
    };
    for (const auto &caso : casos) {
        try {
            caso();
            ADD_FAILURE() << "the question did not fail";
        } catch (const EDialogoSemResposta &e) {
            const QString texto = QString::fromUtf8(e.what());
            EXPECT_TRUE(texto.contains(QStringLiteral("Excluir"))) << texto.toStdString();
            EXPECT_TRUE(texto.contains(QStringLiteral("Excluir o item 3?"))) << texto.toStdString();
        }
    }
    EXPECT_THROW(TAutorizacaoSupervisor::Autorizar(QStringLiteral("Desconto acima do máximo")), std::runtime_error);
}

// A responder types as a person would: the input's limit cuts the text, the validator keeps the
// prompt open until it allows the text, and a value prompt insists on a number.
TEST_F(DialogoSemJanela, RespondedorPassaPelasRegrasDoCampo) {
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("12")), TRespostaDialogo::Digitar(QStringLiteral("123456789"))});
    QString r;
    const auto cincoDigitos = [](const QString &t) {
        TEstadoCampo e;
        e.Libera = t.size() == 5;
        e.Texto = e.Libera ? QString() : QStringLiteral("Cinco dígitos.");
        return e;
    };
    EXPECT_TRUE(TDialogo::PedirTexto(QStringLiteral("CEP"), QString(), QStringLiteral("Início do CEP"), r, 5, QString(), true,
                                     cincoDigitos));
    EXPECT_EQ(r, QStringLiteral("12345"));
    const QList<TPedidoDialogo> p = TDialogo::Pedidos();
    ASSERT_EQ(p.size(), 2);
    EXPECT_FALSE(p[0].PodeConfirmar);
    EXPECT_EQ(p[1].Estado, QStringLiteral("Cinco dígitos."));
    EXPECT_EQ(p[1].Atual, QStringLiteral("12"));
    EXPECT_EQ(p[1].Tentativa, 1);

    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Digitar(QStringLiteral("doze")), TRespostaDialogo::Digitar(QStringLiteral("12,5"))});
    db::Decimal v;
    EXPECT_TRUE(TDialogo::PedirValor(QStringLiteral("Desconto"), QString(), QStringLiteral("Valor"), v, QStringLiteral("R$")));
    EXPECT_EQ(v, *db::Decimal::parse(QStringLiteral("12.5")));
    ASSERT_EQ(TDialogo::Pedidos().size(), 2);
    EXPECT_EQ(TDialogo::Pedidos()[1].Estado, TDialogo::ValorInvalido());
}

// Without the windows, waiting shows nothing and the work goes on.
TEST_F(DialogoSemJanela, EsperaSemJanelaNaoFazNada) {
    StatusEspera().ShowStatus(QStringLiteral("Gerando a cópia de segurança"), 3);
    StatusEspera().UpdateProgress(2);
    StatusEspera().CloseStatus();
    auto espera = NovaEspera();
    ASSERT_TRUE(espera);
    espera->ShowStatus(QStringLiteral("Aguarde"));
    espera->CloseStatus();
}
