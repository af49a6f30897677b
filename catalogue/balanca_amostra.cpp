// balanca_amostra <folder>
// Writes itensmgv.txt and Nutricionaismgv.txt for a few built-in sample products (an accented
// description, a long one, a product priced 10.000,00 that is left out) and prints
// "itens N nutricao M fora K".
#include "catalogue/CargaBalanca.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace balanca;

// Runs the scale export end to end on products built in memory, with no database. PreparaPasta
// vets the folder first, then GerarArquivosToledo gets the list and its result supplies both the
// counts and the left-out products. The exit code is 2 for wrong arguments, 1 for a refused folder
// or an exception, and 0 otherwise, even when products were left out.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    if (app.arguments().size() != 2) {
        err << "uso: balanca_amostra <pasta>\n";
        return 2;
    }
    QString pasta = app.arguments()[1];
    bool erro = false;
    const QString aviso = PreparaPasta(pasta, erro);
    if (!aviso.isEmpty()) {
        err << aviso << '\n';
        return 1;
    }
    // Prices and nutrition values are parsed from text, so 15.90 enters as an exact decimal and
    // never passes through a double.
    const auto d = [](const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); };
    QList<TProdutoBalanca> ps;
    TProdutoBalanca p;
    p.Codigo = 1;
    p.Descricao = QStringLiteral("PÃO FRANCÊS");
    p.Unidade = QStringLiteral("kg ");
    p.CodBalanca = QStringLiteral("2000001");
    p.PrVenda = d("15.90");
    p.Validade = QStringLiteral("2");
    p.Nutricao[0] = d("135");
    p.Nutricao[1] = d("28.5");
    p.Nutricao[2] = d("4.5");
    p.Nutricao[7] = d("324.6");
    p.Nutricao[8] = d("50");
    p.MedidaCaseira = QStringLiteral("1 UNIDADE");
    ps.append(p);
    TProdutoBalanca q;
    q.Codigo = 2;
    q.Descricao = QStringLiteral("QUEIJO MINAS FRESCAL ARTESANAL DA SERRA DA CANASTRA PEÇA INTEIRA");
    q.Unidade = QStringLiteral("KG");
    q.CodBalanca = QStringLiteral("2012300");
    q.PrVenda = d("59.90");
    q.PrecoPromo = d("49.90");
    // The promotion runs from three days ago to today, and today is also the reference date given
    // to the generator, so the sample sits on the last day of its period whenever it is run.
    q.InicioPromocao = QDate::currentDate().addDays(-3);
    q.FimPromocao = QDate::currentDate();
    q.Validade = QStringLiteral("15");
    q.Nutricao[0] = d("70");
    q.Nutricao[8] = d("30");
    q.MedidaCaseira = QStringLiteral("1 FATIA MÉDIA");
    ps.append(q);
    TProdutoBalanca r;
    r.Codigo = 3;
    r.Descricao = QStringLiteral("PRESUNTO IBÉRICO PATA NEGRA");
    r.Unidade = QStringLiteral("UN");
    r.CodBarra = QStringLiteral("123456");
    r.CodBalanca = QStringLiteral("2000003");
    r.PrVenda = d("10000.00");
    ps.append(r);
    try {
        const TResultadoCarga res = GerarArquivosToledo(ps, QStringLiteral("2"), pasta, true, QDate::currentDate());
        // Left-out products go to stderr with their reason, which keeps stdout down to the single
        // line of counts.
        for (const TForaDaCarga &f : res.Fora)
            err << f.Codigo << ' ' << f.Descricao << ": " << f.Motivo << '\n';
        out << "itens " << res.Incluidos << " nutricao " << res.Nutricao << " fora " << res.Fora.size() << '\n';
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return 0;
}
