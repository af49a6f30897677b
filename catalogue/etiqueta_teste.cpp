// etiqueta_teste <PPLA|PPLB|ZPL|EPL2> <file>
// Writes the test sheet of a sample layout (the code and the description as texts, the sample
// EAN-13, two copies) in that printer language into the file, as the settings' "Imprimir" sends
// it to a printer.
#include "catalogue/ModeloEtiqueta.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace etiquetas;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    QTextStream err(stderr);
    TLinguagemEtiqueta l;
    if (a.size() != 3 || !LinguagemDeNome(a[1], l) || l == TLinguagemEtiqueta::Nenhuma) {
        err << "uso: etiqueta_teste <PPLA|PPLB|ZPL|EPL2> <arquivo>\n";
        return 2;
    }
    TModeloEtiqueta m;
    m.Codigo = 1;
    m.Descricao = QStringLiteral("TESTE");
    m.Largura = db::Decimal::fromInt(40);
    m.Altura = db::Decimal::fromInt(25);
    m.Colunas = 1;
    m.BarraAltura = db::Decimal::fromInt(10);
    m.BarraLargura = db::Decimal::fromInt(3);
    m.BarraFina = db::Decimal::fromInt(2);
    m.Modelo = NomeLinguagem(l);
    m.Dpi = QStringLiteral("dpi203");
    m.BackFeed = QStringLiteral("bfNone");
    m.Campos = {{1, QStringLiteral("CÓDIGO"), QStringLiteral("FK_PRODUTO"), 3, 2, 2, 10},
                {2, QStringLiteral("DESCRIÇÃO"), QStringLiteral("DESCRICAO"), 3, 6, 2, 30},
                {3, QStringLiteral("CÓDIGO DE BARRA"), QStringLiteral("CODBARRA"), 3, 11, 0, 13}};
    QFile::remove(a[2]);
    try {
        TImpressoraEtiqueta p;
        p.Config = ConfigDoTeste(m);
        p.Porta = QStringLiteral("file:") + a[2];
        p.Ativar();
        DesenhaFolhaTeste(p, m, EtiquetasDaPrevia(m.Colunas));
        p.Imprimir(2);
        p.Desativar();
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return 0;
}
