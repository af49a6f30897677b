// The NFS-e service object: synchronising an authorised row with the national environment (the
// note and the four cancellation-event queries at the fake on 127.0.0.1), and reading keys and
// notes out of 10,000 stored answers.
//   nfse_servico_bench [folder]
// sincronizar_ms: median of HidratarNotaNacional of an authorised row, events looked up (goal
// below 400). chaves_10k_ms: ExtrairChaveNacional and NotaNacionalDoRetorno over 10,000 answers
// (goal below 300). pdf_ms: median of GerarPDF of that note (goal below 200). With a folder it
// writes there the note's DANFSE (danfse.pdf) and its key (chave.txt).

#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "services/nfse/DmNFSe.h"
#include "tests/core/data/ApoioCodigos.h"

#include <QGuiApplication>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

// Each stage feeds the next: the key that gravaNota returns is stored in NFSE_MASTER row 1,
// HidratarNotaNacional synchronises that row, and the note read back from the fake supplies both
// the 10,000 answers and the PDF. A failed call prints its message and ends the run with 1, so
// figures already printed stay valid.
int main(int argc, char **argv)
{
    // Qt picks its platform while the application object is constructed, so this has to come
    // first. A value already in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto &t = fakes::certificadosTeste();
    apoio::Modulo m(QStringLiteral("nfse_servico_bench"));
    m.d().idEmpresa = 1;
    m.sql(QStringLiteral("UPDATE OR INSERT INTO CIDADE (CODIGO, DESCRICAO, UF, CODUF) VALUES (3550308, 'SAO PAULO', 'SP', 35) MATCHING (CODIGO)"));
    apoio::inserirMinimo(m, QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")},
                          {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("CIDADE"), QStringLiteral("SAO PAULO")},
                          {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("NFSE_AMBIENTE"), 0}});
    // The password column takes the output of protegerSegredo, not the plain text. The certificate
    // and the EMPRESA row share the same CNPJ.
    m.sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, PATH_NFSE) "
                         "VALUES (1, 'SP', 2, :CERT, :SENHA, :RAIZ) MATCHING (EMPRESA)"),
          {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
           {QStringLiteral("RAIZ"), TLog::PastaPrograma() + QStringLiteral("/NFSe")}});
    fakes::FakeNfse fake;
    fake.eventos404(true);   // every code is asked
    // Calls for this environment now go to the fake instead of the real address. The setting
    // belongs to the class, not to `dm`.
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, fake.url());
    TDmNFSe dm(m.d());
    dm.CasConfiaveis << t.caPem;
    QString msg;
    if (!dm.ConfigurarEmpresa(msg)) {
        std::fprintf(stderr, "%s\n", qPrintable(msg));
        return 1;
    }
    // The note has to agree with the rows above: the provider is the company's CNPJ and both
    // places are 3550308, the CIDADE row.
    nfse::TDps d;
    d.dhEmi = QDateTime::currentDateTime();
    d.verAplic = nfse::versaoAplicativo(QStringLiteral("1.0"));
    d.nDPS = QStringLiteral("1");
    d.dCompet = QDate::currentDate();
    d.cLocEmi = QStringLiteral("3550308");
    d.prestDocumento = t.cnpj;
    d.cLocPrestacao = QStringLiteral("3550308");
    d.cTribNac = QStringLiteral("140101");
    d.xDescServ = QStringLiteral("Manutenção");
    d.cNBS = QStringLiteral("120012200");
    d.vServ = db::Decimal::fromString(QStringLiteral("150.00"));
    const QString chave = fake.gravaNota(nfse::XmlDps(d));
    apoio::inserirMinimo(m, QStringLiteral("NFSE_MASTER"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("NUMERO_RPS"), 1}, {QStringLiteral("FKEMPRESA"), 1},
                          {QStringLiteral("SITUACAO"), QStringLiteral("2")}, {QStringLiteral("CHAVE_NACIONAL"), chave},
                          {QStringLiteral("NUMERO_NFSE"), QStringLiteral("1")}});
    std::vector<double> tempos;
    // 21 rounds, with the first left out of the samples because it carries one-off costs such as
    // first connections. That leaves 20 values.
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer c;
        c.start();
        if (!dm.HidratarNotaNacional(1, msg, true)) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            return 1;
        }
        if (i > 0)
            tempos.push_back(double(c.nsecsElapsed()) / 1e6);
    }
    std::sort(tempos.begin(), tempos.end());
    // With 20 sorted values the index is 20 / 2 = 10, the eleventh value, so the p50 is the upper
    // of the two middle ones and not their mean.
    std::printf("sincronizar_ms: %.1f p50 (min %.1f, max %.1f; meta < 400)\n", tempos[tempos.size() / 2], tempos.front(), tempos.back());

    // 10,000 stored answers: the note as the environment answers it, each with its own number.
    const QString nota = QString::fromUtf8(fake.nota(chave));
    QStringList respostas;
    // `replace` changes the string in place, hence the copy of `nota`. The counter goes in front
    // of the digits already there: a note numbered 1 would read 11 in the first answer and 21 in
    // the second.
    for (int i = 0; i < 10000; ++i)
        respostas << QString(nota).replace(QStringLiteral("<nNFSe>"), QStringLiteral("<nNFSe>%1").arg(i + 1));
    QElapsedTimer c;
    c.start();
    int lidas = 0;
    for (const QString &r : std::as_const(respostas)) {
        QString numero, cod, xml;
        // An answer counts only when its key has 50 characters and its note can be read; with a
        // wrong key the second call is skipped. A count under 10,000 therefore means the time
        // covers less work.
        if (TDmNFSe::ExtrairChaveNacional(r).size() == 50 && TDmNFSe::NotaNacionalDoRetorno(r, numero, cod, xml))
            ++lidas;
    }
    std::printf("chaves_10k_ms: %.1f (%d respostas lidas; meta < 300)\n", double(c.nsecsElapsed()) / 1e6, lidas);
    // The DANFSE of that note (the template beside this program, as in the programs' folder).
    QDir(TLog::PastaPrograma()).mkpath(QStringLiteral("Relatorio"));
    // QFile::copy does not overwrite, so a template already in the program folder stays as it is.
    QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio/DanfseNFSe.xml")),
                QDir(TLog::PastaPrograma()).filePath(QStringLiteral("Relatorio/DanfseNFSe.xml")));
    // The row gets the note as the fake gave it, not one of the renumbered copies, before GerarPDF
    // is asked for row 1.
    m.sql(QStringLiteral("UPDATE NFSE_MASTER SET XML = :X WHERE CODIGO = 1"), {{QStringLiteral("X"), nota}});
    QString arquivo;
    std::vector<double> pdfs;
    // As above, the first round is dropped: 10 samples remain and index 5, the sixth, is printed.
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer p;
        p.start();
        if (!dm.GerarPDF(1, arquivo, msg)) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            return 1;
        }
        if (i > 0)
            pdfs.push_back(double(p.nsecsElapsed()) / 1e6);
    }
    std::sort(pdfs.begin(), pdfs.end());
    std::printf("pdf_ms: %.1f p50 (meta < 200)\n", pdfs[pdfs.size() / 2]);
    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        // The old PDF has to go first, because QFile::copy fails when the target exists. `arquivo`
        // holds the path from the last GerarPDF round.
        QFile::remove(QDir(pasta).filePath(QStringLiteral("danfse.pdf")));
        QFile::copy(arquivo, QDir(pasta).filePath(QStringLiteral("danfse.pdf")));
        QFile f(QDir(pasta).filePath(QStringLiteral("chave.txt")));
        if (f.open(QIODevice::WriteOnly))
            f.write(chave.toLatin1() + '\n');
    }
    // The base address is static and would outlast `fake`, so the fake's address is withdrawn
    // while the server still exists.
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Producao, {});
    return 0;
}
