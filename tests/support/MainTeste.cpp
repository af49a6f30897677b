// main() for test executables that need a QApplication (widgets offscreen, event loop,
// application folder), with the dialog and wait windows installed as the programs install them.
#include "ui/Dialogo.h"
#include "ui/Espera.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TJanelaDialogo::Instalar();
    InstalarEspera();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
