// The keyboard warning of the checkout's header.
#include "ui/AvisoTeclado.h"

#include <gtest/gtest.h>

using ui::TEstadoTeclado;

TEST(AvisoTeclado, TextByLockState)
{
    // Caps lock warns when on and num lock when off, so only caps off with num on gives an empty
    // text.
    struct Caso {
        bool caps, num;
        const char *texto;
    } casos[] = {
        {true, false, "CAPS LIGADO   ·   NUM DESLIGADO"},
        {true, true, "CAPS LIGADO"},
        {false, false, "NUM DESLIGADO"},
        {false, true, ""},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(ui::TextoAvisoTeclado(TEstadoTeclado{c.caps, c.num}), QString::fromUtf8(c.texto)) << c.caps << c.num;
}

// An empty optional means the lock state is unknown, which is not the same as both locks off.
TEST(AvisoTeclado, OffscreenHasNoAnswerSoTheWarningStaysHidden)
{
    EXPECT_FALSE(ui::LerEstadoTeclado().has_value());
}
