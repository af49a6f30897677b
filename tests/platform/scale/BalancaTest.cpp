// The serial scale layer against the scale simulator on a pseudo-terminal.
#include "platform/scale/Balanca.h"
#include "tests/fakes/scale/SimuladorBalanca.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using balanca::TBalanca;
using balanca::TLeituraPeso;
using fakes::SimuladorBalanca;

TEST(Balanca, ReadsWeightsAndTheCodesOfTheEntryLine)
{
    // Declared before b and so destroyed after it: the port stays there as long as the scale
    // object uses it.
    SimuladorBalanca sim;
    TBalanca b;
    balanca::TConfigBalanca cfg;
    cfg.Porta = sim.Porta();
    cfg.Modelo = 1;
    cfg.Velocidade = 9600;
    cfg.DataBits = 8;
    cfg.Paridade = 0;
    cfg.StopBits = 0;
    b.Configurar(cfg);
    b.Ativar();
    ASSERT_TRUE(b.Ativo());
    // Valor() puts weight and state into one number. 1250 g reads 1.25 and 5 g reads 0.005;
    // unstable is -1, negative -2, overload -10, and silence 0.
    struct {
        SimuladorBalanca::TModo modo;
        int gramas;
        const char *valor;
    } casos[] = {
        {SimuladorBalanca::Peso, 1250, "1.25"},
        {SimuladorBalanca::Peso, 5, "0.005"},
        {SimuladorBalanca::Instavel, 0, "-1"},
        {SimuladorBalanca::Negativo, 0, "-2"},
        {SimuladorBalanca::Sobrepeso, 0, "-10"},
        {SimuladorBalanca::Silencio, 0, "0"},
    };
    for (const auto &c : casos) {
        sim.Definir(c.modo, c.gramas);
        QElapsedTimer t;
        t.start();
        const TLeituraPeso l = b.LePeso(300);
        EXPECT_EQ(l.Valor(), db::Decimal::fromString(QString::fromLatin1(c.valor))) << c.valor;
        // The margin of 10 ms below the 300 asked for allows for timer rounding.
        if (c.modo == SimuladorBalanca::Silencio)
            EXPECT_GE(t.elapsed(), 290) << "silence waits the whole time-out";
    }
    // One request per reading, the silent one included, so a time-out is not retried.
    EXPECT_EQ(sim.Pedidos(), 6);
    b.Desativar();
    EXPECT_FALSE(b.Ativo());
    EXPECT_THROW(b.LePeso(10), balanca::EBalanca);
}

TEST(Balanca, APortThatCannotOpenNamesTheReason)
{
    TBalanca b;
    balanca::TConfigBalanca cfg;
    // The test counts on this device not existing.
    cfg.Porta = QStringLiteral("/dev/ttyUSB97");
    b.Configurar(cfg);
    try {
        b.Ativar();
        FAIL();
    } catch (const balanca::EBalanca &e) {
        // Only the beginning is fixed; the reason after it may differ between systems.
        EXPECT_TRUE(e.Texto.startsWith(QStringLiteral("porta /dev/ttyUSB97: "))) << e.Texto.toStdString();
    }
    // COM ports count from 1 and ttyS from 0, so COM10 becomes ttyS9. Case is ignored, and a
    // device path passes unchanged.
    EXPECT_EQ(balanca::NomeDoDispositivo(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(balanca::NomeDoDispositivo(QStringLiteral("com10")), QStringLiteral("/dev/ttyS9"));
    EXPECT_EQ(balanca::NomeDoDispositivo(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    // Five digits are read as grams, 01500 being 1.500. An unreadable answer counts as a time-out.
    EXPECT_EQ(balanca::DecodificarResposta("01500").Valor(), db::Decimal(1500, 3));
    EXPECT_EQ(balanca::DecodificarResposta("xx").Codigo, TLeituraPeso::TempoEsgotado);
}
