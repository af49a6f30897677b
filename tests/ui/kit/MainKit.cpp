// main() of the kit's tests: the application object is the programs' own, so
// that exceptions escaping event handlers reach the hook as in production.
#include "ui/Aplicacao.h"
#include "ui/Dialogo.h"
#include "ui/Espera.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    TAplicacao app(argc, argv);
    TJanelaDialogo::Instalar();
    InstalarEspera();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
