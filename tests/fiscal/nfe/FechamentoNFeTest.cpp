// The NF-e list's month close and its actions on a note, without the screen: the refusals of the
// period and of the notes, the package of authorised and cancelled notes with their DANFE and the
// list, a packing failure, the duplicate's columns, the printed DANFE and the save-XML name.
#include "tests/fiscal/nfe/ApoioListaNFe.h"

#include "core/data/Dados.h"
#include "core/reports/RelatorioHtml.h"
#include "fiscal/nfe/lista/AcoesNFe.h"
#include "fiscal/nfe/lista/FechamentoNFe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <zip.h>

using namespace apoio;

namespace {

// Lists the names inside a zip. A file that cannot be opened gives an empty list, so the caller's
// comparison fails with a readable difference.
QStringList entradasDoZip(const QString &arquivo)
{
    QStringList r;
    int erro = 0;
    zip_t *z = zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY, &erro);
    if (!z)
        return r;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        r << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    // The archive was opened only for reading, so it is released without writing. The names were
    // copied into QString before this, since libzip owns the originals.
    zip_discard(z);
    // Sorting makes the comparison independent of the order in which files were packed; the
    // expected lists have to be written in sorted order.
    r.sort();
    return r;
}

// Runs the external pdftotext with "-" so that the text comes back on standard output, waiting up
// to 20 seconds. If the tool cannot start, the result is empty, so a check that some text is
// absent needs another check that the result is not empty.
QString textoDoPdf(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns an empty string when the file cannot be opened, so a missing file fails the comparison
// with its expected content.
QString lerArquivo(const QString &arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Prepares the list's fixture for the month close: the folders point inside the fixture's own
// folder, fechamento() builds the object for a period, and procEvento() supplies the XML of a
// cancellation.
class FechamentoNFe : public ListaNFe {
protected:
    void SetUp() override
    {
        ListaNFe::SetUp();
        // Must run before fechamento(), which reads the configuration. The sent notes and the PDFs
        // get separate folders under the fixture's folder, and the tests look for their results
        // there.
        m->sql(QStringLiteral("UPDATE VENDAS_PARAMETROS SET PATHENVIADA_NFE = :X, PATHPDF = :P WHERE EMPRESA = 1"),
               {{QStringLiteral("X"), pasta + QStringLiteral("/NFe/Enviadas")}, {QStringLiteral("P"), pasta + QStringLiteral("/PDF")}});
        responder(QString(), 0);
    }
    std::unique_ptr<nfe::TFechamentoMesNFe> fechamento(const QDate &de, const QDate &ate)
    {
        auto f = std::make_unique<nfe::TFechamentoMesNFe>(m->d());
        f->LerConfiguracao();
        // Set after LerConfiguracao so that this folder stands whatever the configuration holds;
        // the DANFE and the list then use the report files named by the build.
        f->PastaRelatorios = QStringLiteral(VAREJO_RELATORIOS);
        f->De = de;
        f->Ate = ate;
        return f;
    }
    // The registered cancellation of an authorised note, as the event stores it.
    QString procEvento(const QString &chave)
    {
        // The key is the only part that varies, so a second call with the same key gives the exact
        // text expected in the exported file.
        return QStringLiteral("<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento><chNFe>") + chave +
               QStringLiteral("</chNFe><tpEvento>110111</tpEvento></infEvento></evento><retEvento><infEvento><cStat>135</cStat>"
                              "</infEvento></retEvento></procEventoNFe>");
    }
    const QDate marco{2026, 3, 10};
};

} // namespace

// Checks the file names first, then the two reasons Conferir has to refuse a close: a period that
// is not within one month, and notes in a situation that is still unresolved.
TEST_F(FechamentoNFe, PeriodoDeUmMesENotasQueBarram)
{
    // The package's names come from the first date's month and the CNPJ's digits.
    const nfe::TArquivosFechamentoNFe a = nfe::ArquivosDoFechamentoNFe(QStringLiteral("/x/NFe"), QStringLiteral("11.222.333/0001-81"), QDate(2026, 3, 5));
    EXPECT_EQ(a.Zip, QStringLiteral("/x/NFe/11222333000181/202603.zip"));
    EXPECT_EQ(a.PdfLista, QStringLiteral("/x/NFe/11222333000181/202603/Lista NF-e Ref.202603.pdf"));
    // Two edge cases together: a folder ending in a slash does not get a second one, and without a
    // CNPJ that level of the path is left out.
    EXPECT_EQ(nfe::ArquivosDoFechamentoNFe(QStringLiteral("/x/NFe/"), QString(), QDate(2026, 3, 5)).Zip, QStringLiteral("/x/NFe/202603.zip"));

    // The first period lasts two days but crosses a month. The second starts and ends in March of
    // different years, so comparing the month numbers alone would accept it.
    struct Periodo {
        QDate de, ate;
        bool aceito;
    } periodos[] = {{QDate(2026, 2, 28), QDate(2026, 3, 1), false},
                    {QDate(2025, 3, 1), QDate(2026, 3, 31), false},
                    {QDate(2026, 3, 1), QDate(2026, 3, 31), true}};
    for (const Periodo &p : periodos) {
        auto f = fechamento(p.de, p.ate);
        if (p.aceito) {
            EXPECT_NO_THROW(f->Conferir());
            continue;
        }
        // The exception is caught by hand because its title and text are checked. Reaching
        // ADD_FAILURE means that Conferir accepted a period it had to refuse.
        try {
            f->Conferir();
            ADD_FAILURE() << p.de.toString().toStdString();
        } catch (const nfe::ERecusaFechamentoNFe &r) {
            EXPECT_EQ(r.Titulo, QStringLiteral("Atenção"));
            EXPECT_EQ(r.Texto, QStringLiteral("Período Inválido"));
        }
    }
    // Situations 1, 4 and 7 stop the close; 6, 5 and 3 do not. The loop sets up one situation at a
    // time, so a refusal can be traced to its digit.
    struct Situacao {
        const char *digito;
        bool barra;
    } situacoes[] = {{"1", true}, {"4", true}, {"7", true}, {"6", false}, {"5", false}, {"3", false}};
    for (const Situacao &s : situacoes) {
        // Each round reuses note codes 1 and 2, so the rows of the previous round have to go
        // first; a blocking note left in March would also spoil the next case.
        m->sql(QStringLiteral("DELETE FROM NFE_MASTER"));
        nota(1, {{QStringLiteral("SITUACAO"), QString::fromLatin1(s.digito)}, {QStringLiteral("DATA_EMISSAO"), marco}});
        // The same situation in another month never blocks this one.
        nota(2, {{QStringLiteral("SITUACAO"), QStringLiteral("1")}, {QStringLiteral("DATA_EMISSAO"), QDate(2026, 4, 1)}});
        auto f = fechamento(QDate(2026, 3, 1), QDate(2026, 3, 31));
        if (!s.barra) {
            EXPECT_NO_THROW(f->Conferir()) << s.digito;
            continue;
        }
        try {
            f->Conferir();
            ADD_FAILURE() << s.digito;
        } catch (const nfe::ERecusaFechamentoNFe &r) {
            EXPECT_EQ(r.Texto, QStringLiteral("Existem Notas em ABERTO, CONTINGÊNCIA ou com DUPLICIDADE!\r\nNão é Possivel Continuar!"));
        }
    }
}

// Closes March with one authorised, one cancelled and one voided note, plus an authorised note of
// April. It then follows them through the result's counters, the zip, the exported XML, the DANFE
// and the list.
TEST_F(FechamentoNFe, AutorizadaECanceladaNoZipComALista)
{
    notaAutorizada(1, {{QStringLiteral("DATA_EMISSAO"), marco}, {QStringLiteral("NUMERO"), 101}});
    notaAutorizada(2, {{QStringLiteral("DATA_EMISSAO"), marco}, {QStringLiteral("NUMERO"), 102}});
    const QString chaveCancelada = col(QStringLiteral("SELECT CHAVE FROM NFE_MASTER WHERE CODIGO = 2"));
    // The note is authorised first and turned into a cancelled one afterwards, because the event's
    // XML needs the key that the authorisation gave it.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3', XML_CANCELAMENTO = :X WHERE CODIGO = 2"),
           {{QStringLiteral("X"), procEvento(chaveCancelada)}});
    // The voided note has no XML to pack. It must appear in the printed list but count neither as
    // a note nor as an XML in the result.
    nota(3, {{QStringLiteral("SITUACAO"), QStringLiteral("5")}, {QStringLiteral("DATA_EMISSAO"), marco}, {QStringLiteral("NUMERO"), 103}});
    notaAutorizada(4, {{QStringLiteral("DATA_EMISSAO"), QDate(2026, 4, 2)}, {QStringLiteral("NUMERO"), 104}});
    const QString chaveAutorizada = col(QStringLiteral("SELECT CHAVE FROM NFE_MASTER WHERE CODIGO = 1"));
    auto f = fechamento(QDate(2026, 3, 1), QDate(2026, 3, 31));
    // An older package of the month is replaced.
    QDir().mkpath(QFileInfo(f->Arquivos().Zip).absolutePath());
    QFile velho(f->Arquivos().Zip);
    ASSERT_TRUE(velho.open(QIODevice::WriteOnly));
    // This content is not a zip. If the old file were kept, entradasDoZip could not open it and
    // would return an empty list.
    velho.write("velho");
    velho.close();

    const nfe::TResultadoFechamentoNFe r = f->Gerar();
    // Two out of four: 101 and 102 go into the package, 103 is voided and 104 belongs to April.
    EXPECT_EQ(r.Notas, 2);
    EXPECT_EQ(r.Xml, 2);
    EXPECT_TRUE(r.PdfLista) << r.ErroPdfLista.toStdString();
    ASSERT_TRUE(r.Compactado) << r.ErroZip.toStdString();
    EXPECT_EQ(r.DanfeFalhas, 0) << r.DanfeErro.toStdString();
    // The path joins the configured folder, the digits of the test certificate's CNPJ and the
    // month of the first date.
    EXPECT_TRUE(f->Arquivos().Zip.endsWith(QStringLiteral("/NFe/Enviadas/") + fakes::certificadosTeste().cnpj + QStringLiteral("/202603.zip")));
    // The DANFE files are not among the entries: the package holds the two XML files and the list,
    // while the PDFs stay in their own folder.
    EXPECT_EQ(entradasDoZip(f->Arquivos().Zip),
              (QStringList{chaveAutorizada + QStringLiteral("-nfe.xml"), chaveCancelada + QStringLiteral("-nfe.xml"),
                           QStringLiteral("Lista NF-e Ref.202603.pdf")}));
    // The cancelled note goes as its registered event; the authorised one as its nfeProc.
    EXPECT_EQ(lerArquivo(f->Arquivos().PastaMes + chaveCancelada + QStringLiteral("-nfe.xml")), procEvento(chaveCancelada));
    EXPECT_TRUE(lerArquivo(f->Arquivos().PastaMes + chaveAutorizada + QStringLiteral("-nfe.xml")).contains(QStringLiteral("<nfeProc")));
    // Both DANFE PDFs, the cancelled one marked so.
    const QString danfeCancelada = textoDoPdf(pasta + QStringLiteral("/PDF/") + chaveCancelada + QStringLiteral("-nfe.pdf"));
    const QString danfeAutorizada = textoDoPdf(pasta + QStringLiteral("/PDF/") + chaveAutorizada + QStringLiteral("-nfe.pdf"));
    EXPECT_TRUE(danfeCancelada.contains(QStringLiteral("CANCELADA"))) << danfeCancelada.left(300).toStdString();
    // An unreadable PDF would also give text without CANCELADA, so the text must be shown to exist
    // before the next check means anything.
    EXPECT_FALSE(danfeAutorizada.isEmpty());
    EXPECT_FALSE(danfeAutorizada.contains(QStringLiteral("CANCELADA")));
    // The list by situation: authorised, cancelled and voided of the month, nothing of April.
    const QString lista = textoDoPdf(f->Arquivos().PdfLista);
    for (const char *t : {"TRANSMITIDA", "CANCELADA", "INUTILIZADA", "101", "102", "103"})
        EXPECT_TRUE(lista.contains(QString::fromLatin1(t))) << t << "\n" << lista.toStdString();
    EXPECT_FALSE(lista.contains(QStringLiteral("104")));
}

// Three closes of the same month: one without notes, one stopped by a cancelled note that lacks
// its XML, and one whose zip cannot be written. The note of the second step is repaired and reused
// in the third.
TEST_F(FechamentoNFe, MesVazioEFalhaAoCompactar)
{
    auto f = fechamento(QDate(2026, 3, 1), QDate(2026, 3, 31));
    nfe::TResultadoFechamentoNFe r = f->Gerar();
    ASSERT_TRUE(r.Compactado) << r.ErroZip.toStdString();
    EXPECT_EQ(r.Xml, 0);
    // A month without notes still gives a package, holding just the list.
    EXPECT_EQ(entradasDoZip(f->Arquivos().Zip), QStringList{QStringLiteral("Lista NF-e Ref.202603.pdf")});

    // A note without its cancellation XML stops the close with its number.
    notaAutorizada(5, {{QStringLiteral("DATA_EMISSAO"), marco}, {QStringLiteral("NUMERO"), 105}, {QStringLiteral("SITUACAO"), QStringLiteral("3")}});
    // Caught by hand to read the message: it has to contain 105, so that the user knows which note
    // stops the close.
    try {
        f->Gerar();
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("105"))) << e.what();
    }
    // Makes the note an authorised one again, so that the next run gets past its XML and reaches
    // the packing step.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '2' WHERE CODIGO = 5"));

    // The zip cannot be written where a folder of that name stands: the failure is told and no
    // package is left to send.
    QFile::remove(f->Arquivos().Zip);
    // The zip left by the first run has to be removed first, since a folder cannot be created over
    // a file. The inner folder keeps the obstacle from being empty, so a plain folder removal
    // cannot clear the way either.
    ASSERT_TRUE(QDir().mkpath(f->Arquivos().Zip + QStringLiteral("/bloqueio")));
    r = f->Gerar();
    EXPECT_FALSE(r.Compactado);
    EXPECT_FALSE(r.ErroZip.isEmpty());
    // isFile is used because the path does exist, as a folder; checking for existence alone would
    // give the wrong answer.
    EXPECT_FALSE(QFileInfo(f->Arquivos().Zip).isFile());
    // The XML of note 105 was exported before the packing failed, so the result still counts it.
    EXPECT_EQ(r.Xml, 1);
}

// Copies a cancelled note that has its links filled in, then checks which columns are kept,
// cleared or reset. The copy must be an open note of its own that moves stock once, and the source
// must keep its state.
TEST_F(FechamentoNFe, DuplicataTiraOsVinculosEMoveOProprioEstoque)
{
    produto(50, 100);
    // The links and sending columns get distinct values so that a column carried over by mistake
    // shows up in the copy. SERIE is not given here; the 1 expected later comes from the helper.
    notaAutorizada(30, {{QStringLiteral("NUMERO"), 30}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("CFOP"), 5102},
                        {QStringLiteral("TOTAL"), QVariant::fromValue(D("39.80"))}, {QStringLiteral("OBSCONTRIBUINTE"), QStringLiteral("ENTREGAR NA DOCA 2")},
                        {QStringLiteral("FKVENDA"), 901}, {QStringLiteral("FKORCAMENTO"), 902}, {QStringLiteral("FKNOTA"), 903},
                        {QStringLiteral("FK_CAIXA"), 904}, {QStringLiteral("FLAG"), QStringLiteral("S")}, {QStringLiteral("FK_OS"), 905},
                        {QStringLiteral("FK_PEDIDO_WEB"), 906}, {QStringLiteral("PATH_XML_WHATS"), QStringLiteral("/tmp/a.xml")},
                        {QStringLiteral("PATH_PDF_WHATS"), QStringLiteral("/tmp/a.pdf")}, {QStringLiteral("ENVIO_WHATS_STATUS"), 1},
                        {QStringLiteral("NUMERO_WHATSAPP"), QStringLiteral("11987654321")},
                        {QStringLiteral("DATA_EMISSAO"), QDate(2026, 3, 2)}});
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3', XML_CANCELAMENTO = '<procEventoNFe/>' WHERE CODIGO = 30"));
    // The source item is marked as coming from a sale (EVENDA S) and as not moving stock (GERA_ES
    // N). The copy has to turn both round, because no sale stands behind it to move the stock.
    inserirMinimo(*m, QStringLiteral("NFE_DETALHE"),
                  {{QStringLiteral("CODIGO"), 300}, {QStringLiteral("FKNFE"), 30}, {QStringLiteral("ID_PRODUTO"), 50}, {QStringLiteral("ITEM"), 1},
                   {QStringLiteral("QTD"), 2}, {QStringLiteral("PRECO"), QVariant::fromValue(D("19.90"))}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("39.80"))},
                   {QStringLiteral("EVENDA"), QStringLiteral("S")}, {QStringLiteral("GERA_ES"), QStringLiteral("N")},
                   {QStringLiteral("QTD_MOVIDA"), 2}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")}, {QStringLiteral("CFOP"), QStringLiteral("5102")}});
    m->c().commit();
    const int nova = nfe::DuplicarNFe(m->d(), 30);
    ASSERT_GT(nova, 0);
    ASSERT_NE(nova, 30);
    // Reads one column of the copy. The column name goes into the text and the code is bound; a
    // null reads as an empty string, which is how the cleared columns are listed below.
    auto valor = [&](const char *coluna) {
        return col(QStringLiteral("SELECT %1 FROM NFE_MASTER WHERE CODIGO = :C").arg(QLatin1String(coluna)), {{QStringLiteral("C"), nova}});
    };
    // Adding a column to NFE_MASTER calls for a decision about which group it belongs to. The
    // WhatsApp number is kept, for instance, while the sending status and file paths are cleared,
    // since those describe the source's own sending.
    struct Coluna {
        const char *nome;
        QString esperado;
    } colunas[] = {
        // kept
        {"ID_CLIENTE", QStringLiteral("10")}, {"CFOP", QStringLiteral("5102")}, {"TOTAL", QStringLiteral("39.80")},
        {"OBSCONTRIBUINTE", QStringLiteral("ENTREGAR NA DOCA 2")}, {"SERIE", QStringLiteral("1")}, {"NUMERO_WHATSAPP", QStringLiteral("11987654321")},
        // cleared: what the authority gave and where the source came from
        {"CHAVE", QString()}, {"PROTOCOLO", QString()}, {"XML", QString()}, {"XML_CANCELAMENTO", QString()},
        {"FKVENDA", QString()}, {"FKORCAMENTO", QString()}, {"FKNOTA", QString()}, {"FK_CAIXA", QString()}, {"FLAG", QString()},
        {"FK_OS", QString()}, {"FK_PEDIDO_WEB", QString()}, {"PATH_XML_WHATS", QString()}, {"PATH_PDF_WHATS", QString()},
        {"ENVIO_WHATS_STATUS", QString()},
        // reset
        {"SITUACAO", QStringLiteral("1")}, {"DATA_EMISSAO", QDate::currentDate().toString(Qt::ISODate)},
        {"DATA_SAIDA", QDate::currentDate().toString(Qt::ISODate)}, {"FKEMPRESA", QStringLiteral("1")}};
    for (const Coluna &c : colunas)
        EXPECT_EQ(valor(c.nome), c.esperado) << c.nome;
    // Numbered from the counter when first posted, not the source's number.
    EXPECT_GT(valor("NUMERO").toInt(), 0);
    EXPECT_NE(valor("NUMERO"), QStringLiteral("30"));
    // The items: the same product and quantity, not from a sale, and the copy moved its own stock.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_DETALHE WHERE FKNFE = :C"), {{QStringLiteral("C"), nova}}), 1);
    // The fields are joined into one string, and in SQL a null in one of them makes the whole
    // result null, so a missing value fails the comparison too. QTD is cast to an integer to drop
    // its decimals, while PRECO shows the three of its column.
    EXPECT_EQ(col(QStringLiteral("SELECT ID_PRODUTO || '|' || CAST(QTD AS INTEGER) || '|' || PRECO || '|' || EVENDA || '|' || GERA_ES FROM NFE_DETALHE "
                                 "WHERE FKNFE = :C"),
                  {{QStringLiteral("C"), nova}}),
              QStringLiteral("50|2|19.900|N|S"));
    // 100 - 2 = 98: inserting the source item directly moved nothing, so the difference is the
    // copy's own movement, made once.
    EXPECT_EQ(qtdAtual(50), 98);
    // The source is untouched.
    EXPECT_EQ(col(QStringLiteral("SELECT M.SITUACAO || '|' || M.FKVENDA || '|' || D.EVENDA FROM NFE_MASTER M JOIN NFE_DETALHE D ON D.FKNFE = M.CODIGO "
                                 "WHERE M.CODIGO = 30")),
              QStringLiteral("3|901|S"));
}

// Makes a good copy, a refused one and another good one. Consecutive numbers on the two good
// copies show that the refused one gave its number back.
TEST_F(FechamentoNFe, DuplicataRecusadaDevolveONumero)
{
    produto(50, 100);
    // Hides the fixture's nota() within this test. The item's code is ten times the note's, 600
    // and 610, so the two items do not clash.
    auto nota = [&](int codigo, const QVariant &cfop) {
        notaAutorizada(codigo, {{QStringLiteral("NUMERO"), codigo}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("CFOP"), cfop}});
        inserirMinimo(*m, QStringLiteral("NFE_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo * 10}, {QStringLiteral("FKNFE"), codigo}, {QStringLiteral("ID_PRODUTO"), 50},
                       {QStringLiteral("ITEM"), 1}, {QStringLiteral("QTD"), 1}, {QStringLiteral("PRECO"), QVariant::fromValue(D("5"))},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(D("5"))}, {QStringLiteral("UNIDADE"), QStringLiteral("UN")},
                       {QStringLiteral("CFOP"), QStringLiteral("5102")}});
    };
    nota(60, 5102);
    nota(61, QVariant()); // a header without its operation: the editor refuses its items
    m->c().commit();
    auto numero = [&](int codigo) {
        return col(QStringLiteral("SELECT NUMERO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toInt();
    };
    const int primeira = nfe::DuplicarNFe(m->d(), 60);
    // Counted after the first copy, so the base already includes it and a header left behind by
    // the refused copy would show up as one more.
    const int notas = contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER"));
    EXPECT_THROW(nfe::DuplicarNFe(m->d(), 61), std::exception);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER")), notas);
    // The number the refused copy took went back: the next copy follows the first with no hole.
    const int segunda = nfe::DuplicarNFe(m->d(), 60);
    // Had the refused copy kept its number, the difference would be 2.
    EXPECT_EQ(numero(segunda), numero(primeira) + 1);
}

// Covers the actions on a single note: printing its DANFE, proposing a file name, adding the
// extension and saving the XML.
TEST_F(FechamentoNFe, DanfeDaListaENomeDoXml)
{
    notaAutorizada(40, {{QStringLiteral("NUMERO"), 40}});
    notaAutorizada(41, {{QStringLiteral("NUMERO"), 41}});
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '3' WHERE CODIGO = 41"));
    struct Caso {
        int codigo;
        bool cancelada;
    } casos[] = {{40, false}, {41, true}};
    for (const Caso &k : casos) {
        const nfe::TLinhaNFe l = linha(k.codigo);
        QString marca;
        int copias = 0;
        // The callback stands in for the printer: it receives the finished report and the number
        // of copies and records them. copias starts at 0, so the 1 expected below also proves that
        // the callback was reached.
        const QString pdf = nfe::ImprimirDanfeDaLista(m->d(), l, false,
                                                      [&](const relatorio::TRelatorio &rel, int n, const QString &) {
                                                          marca = rel.variavel(QStringLiteral("CANCELADA")).toString();
                                                          copias = n;
                                                      },
                                                      QStringLiteral(VAREJO_RELATORIOS));
        EXPECT_EQ(copias, 1);
        EXPECT_EQ(marca, k.cancelada ? QStringLiteral("NF-e CANCELADA") : QString()) << k.codigo;
        // Only the authorised note leaves its PDF in the PDF folder.
        EXPECT_EQ(pdf.isEmpty(), k.cancelada);
        // The returned path and the disk are both checked, because an empty path alone would not
        // show that the cancelled note left no file behind.
        EXPECT_EQ(QFile::exists(pasta + QStringLiteral("/PDF/") + l.Chave + QStringLiteral("-nfe.pdf")), !k.cancelada) << k.codigo;
    }

    // The key is used when it has 44 digits after trimming. The third case is one digit short and
    // the fourth has no key, so both fall back to the number and series.
    struct Nome {
        QString chave;
        int numero;
        QString serie, proposto;
    } nomes[] = {
        {QStringLiteral("35260311222333000181550010000000401000000402"), 40, QStringLiteral("1"),
         QStringLiteral("35260311222333000181550010000000401000000402-nfe.xml")},
        {QStringLiteral(" 35260311222333000181550010000000401000000402 "), 40, QStringLiteral("1"),
         QStringLiteral("35260311222333000181550010000000401000000402-nfe.xml")},
        {QStringLiteral("3526031122233300018155001000000040100000040"), 40, QStringLiteral("1"), QStringLiteral("NFe-40-serie-1.xml")},
        {QString(), 7, QStringLiteral("2"), QStringLiteral("NFe-7-serie-2.xml")}};
    for (const Nome &n : nomes)
        EXPECT_EQ(nfe::NomeProposto(n.chave, n.numero, n.serie), n.proposto) << n.chave.toStdString();
    // The extension is recognised in either case and kept as typed. A different extension is not
    // replaced: a.txt becomes a.txt.xml.
    for (const auto &[dado, esperado] : {std::pair{"a.xml", "a.xml"}, {"a.XML", "a.XML"}, {"a.txt", "a.txt.xml"}, {"nota", "nota.xml"}})
        EXPECT_EQ(nfe::ComExtensaoXml(QString::fromLatin1(dado)), QString::fromLatin1(esperado));

    const QString xml = nfe::XmlDaNFe(m->c(), 40);
    m->c().commit();
    QString titulo;
    // The text is well-formed XML but not a note, so being parseable is not enough. The title is
    // returned through the optional pointer, which the later calls leave out.
    EXPECT_EQ(nfe::SalvarXmlNFe(QStringLiteral("<nada/>"), pasta + QStringLiteral("/x.xml"), &titulo),
              QStringLiteral("Não foi possível interpretar o XML desta nota."));
    EXPECT_EQ(titulo, QStringLiteral("Falha"));
    // The missing folder is not created; the save fails instead. Only the start of the message is
    // compared, since the rest depends on the error reported.
    EXPECT_TRUE(nfe::SalvarXmlNFe(xml, pasta + QStringLiteral("/sem/pasta/x.xml")).startsWith(QStringLiteral("Não foi possível salvar o XML: ")));
    // An empty string means success here; other returns are messages for the user.
    EXPECT_EQ(nfe::SalvarXmlNFe(xml, pasta + QStringLiteral("/nota.xml")), QString());
    EXPECT_EQ(lerArquivo(pasta + QStringLiteral("/nota.xml")), xml);
}

// The report has to use the same filter as the list. Of the three notes, 501 matches, 502 differs
// in the client and 503 in the situation, so dropping either condition would let one of them in.
TEST_F(FechamentoNFe, RelatorioDaListaSegueOFiltro)
{
    nota(50, {{QStringLiteral("SITUACAO"), QStringLiteral("2")}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("NUMERO"), 501}});
    nota(51, {{QStringLiteral("SITUACAO"), QStringLiteral("2")}, {QStringLiteral("ID_CLIENTE"), 11}, {QStringLiteral("NUMERO"), 502}});
    nota(52, {{QStringLiteral("SITUACAO"), QStringLiteral("1")}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("NUMERO"), 503}});
    m->c().commit();
    nfe::TFiltroListaNFe f;
    f.Empresa = 1;
    f.De = QDate::currentDate().addDays(-1);
    f.Ate = QDate::currentDate();
    // This is the filter's own option number, not the stored digit: option 1 selects notes whose
    // SITUACAO is 2, and the subtitle below names it TRANSMITIDA.
    f.Situacao = 1;
    f.Cliente = 10;
    TRelatorioHtml rel(QStringLiteral("Lista de NF-e"), nfe::SubtituloRelatorioNFe(f.Situacao, f.De, f.Ate, QStringLiteral("ALFA COMERCIO | 1")));
    // Returns the number of notes written to the report; the HTML is searched afterwards to make
    // sure it was the right one.
    EXPECT_EQ(nfe::MontarRelatorioListaNFe(m->c(), f, rel), 1);
    const QString html = rel.MontaHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("ALFA COMERCIO"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("501")));
    EXPECT_FALSE(html.contains(QStringLiteral("502")));
    EXPECT_FALSE(html.contains(QStringLiteral("503")));
    // With no company text the subtitle ends at the period, without a trailing separator.
    EXPECT_EQ(nfe::SubtituloRelatorioNFe(1, QDate(2026, 3, 1), QDate(2026, 3, 31), QString()),
              QStringLiteral("TRANSMITIDA - 01/03/2026 a 31/03/2026"));
}
