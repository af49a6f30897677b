// main() for the rules' test executables: no widgets. VAREJO_TESTE_GUI gives a QGuiApplication
// (tests that draw text into a PDF or an image), otherwise a QCoreApplication. No dialog window
// is installed: a question the test does not answer fails with its text.
#ifdef VAREJO_TESTE_GUI
#include <QGuiApplication>
using TAplicacaoTeste = QGuiApplication;
#else
#include <QCoreApplication>
using TAplicacaoTeste = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    TAplicacaoTeste app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
