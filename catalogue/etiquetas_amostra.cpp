// etiquetas_amostra <folder>: writes every product label model (the fifteen of the Relatorio
// folder and the five standard layouts) to a PDF named after the model, over three sample
// products; prints "modelos N" last.
#include "catalogue/EtiquetasProdutos.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

using namespace etiquetas_produtos;

// Renders label models to PDF without a database or a visible window, feeding the same three
// in-memory rows to each one. The models listed by Modelos() come first, prepared from their
// files, then the standard layouts, prepared from a size and a column count. The first exception
// ends the run with code 1, so the final count is printed only when every PDF was generated.
int main(int argc, char **argv)
{
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable has to
    // be set before it. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: etiquetas_amostra <pasta>\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pasta);
    // Builds one row keyed by field name. The price travels as a db::Decimal inside the QVariant,
    // not as text or a double.
    auto produto = [](const char *desc, const char *preco, const char *codigo, int cod) {
        TLinhaEtiqueta l;
        l.insert(QStringLiteral("CODIGO"), cod);
        l.insert(QStringLiteral("DESCRICAO"), QString::fromUtf8(desc));
        l.insert(QStringLiteral("PR_VENDA"), QVariant::fromValue(db::Decimal::fromString(QLatin1String(preco))));
        l.insert(QStringLiteral("CODBARRA"), QString::fromLatin1(codigo));
        l.insert(QStringLiteral("UNIDADE"), QStringLiteral("UN"));
        l.insert(QStringLiteral("REFERENCIA"), QStringLiteral("REF%1").arg(cod));
        return l;
    };
    // The three codes differ in form: 13 digits, 12 characters with letters, and 14 digits.
    const std::vector<TLinhaEtiqueta> lista{produto("AMOSTRA UM", "12.34", "7891000100103", 1), produto("AMOSTRA DOIS", "5.60", "ABC123456789", 2),
                                            produto("AMOSTRA TRES", "1234.50", "78988880001290", 3)};
    const QString programa = QCoreApplication::applicationDirPath();
    int n = 0;
    try {
        for (int i = 0; i < int(Modelos().size()); ++i) {
            relatorio::TRelatorio rel;
            PrepararModelo(rel, ArquivoModelo(programa, i), lista, QStringLiteral("LOJA AMOSTRA"));
            rel.gerarPdf(QDir(pasta).filePath(Modelos()[i] + QStringLiteral(".pdf")));
            ++n;
        }
        // 25x40 appears with two columns and with one. The column count is part of the file name,
        // so the second PDF does not overwrite the first.
        const std::pair<const char *, int> padroes[] = {{"25x45", 2}, {"25x40", 2}, {"25x45 Lote", 2}, {"25x40 Gondola", 1}, {"25x40", 1}};
        for (const auto &[tamanho, colunas] : padroes) {
            relatorio::TRelatorio rel;
            PrepararPadrao(rel, QLatin1String(tamanho), colunas, lista, QStringLiteral("LOJA AMOSTRA"));
            rel.gerarPdf(QDir(pasta).filePath(QStringLiteral("Padrao %1 %2 coluna(s).pdf").arg(QLatin1String(tamanho)).arg(colunas)));
            ++n;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("modelos %d\n", n);
    return 0;
}
