// The IBPT file reader, the keep rule, the reload of table IBPT and the orvalen_ibpt command.
#include "fakes/CertificadosTeste.h"
#include "fakes/ServidorTls.h"
#include "products/ibpt/DownloadIBPT.h"
#include "products/ibpt/ImportacaoIBPT.h"
#include "tests/products/Apoio.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Builds small IBPT files in memory and follows them through the import: LerConteudoIBPT parses
// the bytes into items and refused lines, Revisar sorts out which items are kept, and
// RecarregarTabelaIBPT puts those in place of the table's contents. The same path is then run
// through the command-line program, and the download is tried against a local TLS server. Parsing,
// the keep rule and the download need no database; the tests that touch table IBPT use a fixture
// seeded with one old row. The header below opens the generated files and sets the 13 columns that
// a line must have.
const QByteArray kCabecalho =
    "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\n";

// Makes one valid line of 13 fields: five from the arguments and eight fixed ones, ending in a
// newline. Text goes in as given, so a caller that wants quotes or separators inside the
// description must write the CSV quoting itself.
QByteArray linha(const char *codigo, const char *ex, const char *tipo = "0", const char *descricao = "Item",
                 const char *nacional = "13.45")
{
    return QByteArray(codigo) + ';' + ex + ';' + tipo + ';' + descricao + ';' + nacional
        + ";15.45;18.00;0.00;01/01/2027;30/06/2027;A1B2C3;27.1.A;IBPT/empresometro.com.br\n";
}

TEST(LeitorIBPT, ReadsQuotedFieldsInEitherEncodingAndRefusesBadLines)
{
    // "Café; moído" in Windows-1252, with a quote inside quotes.
    const QByteArray cp1252 = kCabecalho + linha("09012100", "", "0", "\"Caf\xe9; mo\xed" "do \"\"torrado\"\"\"")
        + "01012100;;0;falta campo\n"                                      // line 3
        + linha("22021000", "", "0", "Bebida", "1x")                       // line 4
        + "22029900;;0;Outra;1.00;2.00;3.00;0;31/02/2027;30/06/2027;K;V;F\n" // line 5
        + linha("1.01", "", "2", "Servi\x80o");                           // line 6: the euro sign
    // In the bytes above, \xe9 and \xed do not form valid UTF-8, and \x80 is the euro sign in
    // Windows-1252 but a control character in Latin-1, so the text comes out right only with the
    // former. The literal is split after \xed because the escape would otherwise swallow the d
    // that follows as another hex digit.
    const ibpt::ArquivoIBPT a = ibpt::LerConteudoIBPT(cp1252);
    ASSERT_EQ(a.itens.size(), 2);
    EXPECT_EQ(a.itens[0].descricao, QStringLiteral("Café; moído \"torrado\""));
    EXPECT_EQ(a.itens[0].nacionalFederal, db::Decimal::fromString(QStringLiteral("13.45")));
    EXPECT_EQ(a.itens[0].vigenciaFim, QDate(2027, 6, 30));
    EXPECT_EQ(a.itens[1].descricao, QStringLiteral("Servi€o"));
    EXPECT_EQ(a.itens[1].tabela, 2);
    ASSERT_EQ(a.recusadas.size(), 3);
    EXPECT_EQ(a.recusadas[0].linha, 3);
    EXPECT_EQ(a.recusadas[0].motivo, QStringLiteral("4 campos, esperados 13"));
    EXPECT_EQ(a.recusadas[1].linha, 4);
    EXPECT_EQ(a.recusadas[1].motivo, QStringLiteral("alíquota nacionalfederal inválida: 1x"));
    EXPECT_EQ(a.recusadas[2].linha, 5);
    // 31/02/2027 has the right shape but is no calendar date, so checking the pattern alone would
    // let it through.
    EXPECT_EQ(a.recusadas[2].motivo, QStringLiteral("data vigenciainicio inválida: 31/02/2027"));
    EXPECT_EQ(a.versao, QStringLiteral("27.1.A"));
    EXPECT_EQ(a.chave, QStringLiteral("A1B2C3"));
    EXPECT_EQ(a.vigenciaInicio, QDate(2027, 1, 1));

    // The byte order mark stands before the first column name and must not become part of it, nor
    // cause the line below the header to be refused.
    const ibpt::ArquivoIBPT u = ibpt::LerConteudoIBPT("\xEF\xBB\xBF" + kCabecalho + linha("09012100", "", "0", "Caf\xc3\xa9"));
    ASSERT_EQ(u.itens.size(), 1);
    EXPECT_EQ(u.itens[0].descricao, QStringLiteral("Café"));
    EXPECT_TRUE(u.recusadas.isEmpty());
}

TEST(LeitorIBPT, KeepRuleAndReviewCounts)
{
    struct Caso {
        const char *codigo, *ex;
        bool mantido;
    } casos[] = {
        {"22021000", "01", false}, {"22021000", "0", true}, {"22021000", "", true}, {"22021000", "xx", true},
        {"123456789", "", true},   {"0107", "", true},      {"22", "", false},      {"2202100", "", false},
    };
    // A numeric exception other than zero, like 01, drops the line, while blank, 0 and the
    // non-numeric xx keep it. By length, codes of 8, 9 and 4 digits stay, and those of 2 and 7
    // digits are left out.
    for (const Caso &c : casos) {
        ibpt::ItemIBPT it;
        it.codigo = QString::fromLatin1(c.codigo);
        it.excecao = QString::fromLatin1(c.ex);
        EXPECT_EQ(ibpt::ManterItem(it), c.mantido) << c.codigo << " ex " << c.ex;
    }
    const ibpt::RevisaoIBPT r =
        ibpt::Revisar(ibpt::LerConteudoIBPT(kCabecalho + linha("22021000", "01") + linha("22", "") + "bad line\n"));
    EXPECT_FALSE(r.podeConfirmar()) << "only skipped or bad lines: nothing to confirm";
    EXPECT_EQ(r.ignoradas, 2);
    EXPECT_EQ(r.recusadas, 1);
    EXPECT_EQ(r.erros, QStringList{QStringLiteral("Linha 4: 1 campos, esperados 13")});
    EXPECT_EQ(ibpt::ResumoImportacao(0, r), QStringLiteral("importadas 0 recusadas 1 ignoradas 2"));

    // The state is accepted in lower case. Input that is no state yields an empty name instead of
    // a made-up one, so "../" does not end up in a path.
    EXPECT_EQ(ibpt::NomeArquivoIBPT(QStringLiteral("sp")), QStringLiteral("TabelaIBPTaxSP.csv"));
    EXPECT_EQ(ibpt::NomeArquivoIBPT(QStringLiteral("XX")), QString());
    EXPECT_EQ(ibpt::NomeArquivoIBPT(QStringLiteral("../")), QString());
}

// Starts each test with a single old row in IBPT. That row is the witness: it must be gone after a
// good reload and still be there after a failed one.
class TabelaIBPT : public BancoProdutos {
protected:
    void SetUp() override
    {
        BancoProdutos::SetUp();
        c->execute(QStringLiteral("DELETE FROM IBPT"));
        c->execute(QStringLiteral("INSERT INTO IBPT (CODIGO, EX, TIPO, DESCRICAO) VALUES ('99999999', '0', '0', 'ANTIGA')"));
        c->commit();
    }
    QString tabela()
    {
        // Ends the open transaction so that the query reads in a new one. It would also make
        // permanent whatever a failed reload had left pending, so the old row survives only if
        // RecarregarTabelaIBPT itself rolled back.
        c->commit();
        // Flattens the table into one string, rows parted by a bar and NULL shown as a dash, so a
        // single comparison covers content and row count.
        return c->scalar(QStringLiteral("SELECT LIST(L, '|') FROM (SELECT CODIGO || ',' || EX || ',' || TIPO || ',' || "
                                        "COALESCE(NACIONALFEDERAL, '-') || ',' || COALESCE(ESTADUAL, '-') || ',' || "
                                        "COALESCE(VIGENCIAFIM, '-') || ',' || COALESCE(VERSAO, '-') AS L "
                                        "FROM IBPT ORDER BY CODIGO)"))
            .toString();
    }
};

TEST_F(TabelaIBPT, ReloadReplacesTheWholeTableOrNothing)
{
    const ibpt::RevisaoIBPT r = ibpt::Revisar(
        ibpt::LerConteudoIBPT(kCabecalho + linha("22021000", "") + linha("123456789", "", "1") + linha("0107", "", "2")));
    ASSERT_EQ(r.mantidos.size(), 3);
    int vistas = 0;
    // The callback receives a row index counted from 0, so throwing at 2 stops at the last of the
    // three rows, when the old contents have been deleted and most of the new ones written.
    EXPECT_THROW(ibpt::RecarregarTabelaIBPT(*c, r.mantidos,
                                            [&](int i) {
                                                vistas = i;
                                                if (i == 2)
                                                    throw db::Error(db::ErrorKind::Other, QStringLiteral("falha"));
                                            }),
                 db::Error);
    EXPECT_EQ(vistas, 2);
    EXPECT_EQ(tabela(), QStringLiteral("99999999,0,0,-,-,-,-")) << "a failure at row 3 keeps the old table whole";

    // The same connection is used again after the failure, so the reload must also have left it
    // fit for another transaction.
    ibpt::RecarregarTabelaIBPT(*c, r.mantidos);
    // Rates as text with a point, dates as yyyy-mm-dd.
    EXPECT_EQ(tabela(), QStringLiteral("0107,0,2,13.45,18.00,2027-06-30,27.1.A|123456789,0,1,13.45,18.00,2027-06-30,27.1.A|"
                                       "22021000,0,0,13.45,18.00,2027-06-30,27.1.A"));
}

TEST_F(TabelaIBPT, CommandReloadsTheTableAndCountsWhatItLeft)
{
    const QString pasta = teste::PastaPrograma(QStringLiteral("orvalen_ibpt"));
    const QString csv = pasta + QStringLiteral("/TabelaIBPTaxSP.csv");
    QByteArray conteudo = kCabecalho;
    int bons = 0, ignorados = 0, ruins = 0;
    // Fifty eight-digit codes from 22000000 to 22000049, with the exception alternating between 0
    // and blank. Both forms are kept.
    for (int i = 0; i < 50; ++i, ++bons)
        conteudo += linha(QByteArray::number(22000000 + i).constData(), i % 2 ? "" : "0");
    // Both are skipped because of exception 02; the first would also fail on its two-digit code.
    for (const char *codigo : {"22", "84713012"}) {
        conteudo += linha(codigo, "02");
        ++ignorados;
    }
    // Two kinds of refusal: a line cut off after four fields, and a complete line whose rate is
    // not a number.
    conteudo += "22030000;;0;sem o resto\n";
    conteudo += linha("22040000", "", "0", "Vinho", "abc");
    ruins += 2;
    {
        // The block closes the file, which flushes it to disk before the other process reads it.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    c.reset(); // the embedded engine lets one process at a time use the file

    // Runs the command on the database file and a CSV, returns the last line of its output and
    // hands the exit code back through codigo. It uses EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    auto rodar = [&](const QString &arquivo, int &codigo) {
        QProcess p;
        p.start(QStringLiteral(VAREJO_ORVALEN_IBPT), {banco->arquivo(), arquivo});
        EXPECT_TRUE(p.waitForFinished(60000));
        codigo = p.exitCode();
        const QStringList linhas = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        return linhas.last();
    };
    int saida = -1;
    // With the lines built above this reads 50 imported, 2 refused and 2 skipped; refused lines do
    // not make the command fail.
    EXPECT_EQ(rodar(csv, saida), QStringLiteral("importadas %1 recusadas %2 ignoradas %3").arg(bons).arg(ruins).arg(ignorados));
    EXPECT_EQ(saida, 0);

    // A file with nothing to keep leaves the table as it is and fails.
    const QString vazio = pasta + QStringLiteral("/vazio.csv");
    {
        QFile f(vazio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kCabecalho + linha("22", ""));
    }
    EXPECT_EQ(rodar(vazio, saida), QStringLiteral("importadas 0 recusadas 0 ignoradas 1"));
    EXPECT_EQ(saida, 1);

    // Reconnects only after both runs have ended. The count is still 50, which shows that the old
    // row was replaced by the first run and that the second, failed one removed nothing.
    c = banco->conectar();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM IBPT")).toInt(), bons);
    // Half of the lines had a blank exception, yet all 50 rows match EX = '0', so blank is stored
    // as 0. The date was 01/01/2027 in the file and is stored with the year first.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM IBPT WHERE CODIGO STARTING WITH '22' AND CHAR_LENGTH(CODIGO) = 8 "
                                       "AND EX = '0' AND NACIONALFEDERAL = '13.45' AND VIGENCIAINICIO = '2027-01-01'")).toInt(),
              bons);
}

TEST(DownloadIBPT, FetchesTheStateFileFromTheTypedFolderAndSaysWhyItFailed)
{
    const fakes::CertificadosTeste &cert = fakes::certificadosTeste();
    // The server shows a certificate issued by the test authority, so a client accepts it only
    // when it is given cert.caPem.
    fakes::ServidorTls servidor(cert.servidorPem, cert.servidorChave, cert.caPem, false);
    const QByteArray arquivo = kCabecalho + linha("22021000", "");
    QStringList alvos;
    // Guards alvos, which the server's handler appends to and the test body reads.
    std::mutex m;
    servidor.inicia([&](fakes::Conexao &c) {
        if (!c.iniciaTls())
            return;
        // The request line has the form "GET /path HTTP/1.1"; its second word is the target.
        const QByteArray alvo = c.leLinha().trimmed().split(' ').value(1);
        // Reads the headers away up to the blank line. An empty read also ends the loop, so a
        // dropped connection does not keep it spinning.
        for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
        }
        {
            std::lock_guard l(m);
            alvos << QString::fromUtf8(alvo);
        }
        const bool achou = alvo == "/tabelas/ibpt/TabelaIBPTaxSP.csv";
        const QByteArray corpo = achou ? arquivo : QByteArray("nada");
        // The length is taken from the body, and the connection closes after one reply, so each
        // download arrives as a new call of the handler.
        c.escreve((achou ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n"))
                  + "Content-Length: " + QByteArray::number(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
        c.fecha();
    });
    const QString pasta = QStringLiteral("https://127.0.0.1:%1/tabelas/ibpt").arg(servidor.porta());
    const QString destino = teste::PastaPrograma(QStringLiteral("ibpt_download")) + QStringLiteral("/TabelaIBPTaxSP.csv");
    QString erro;
    ASSERT_TRUE(ibpt::BaixarArquivoIBPT(ibpt::UrlDoArquivoIBPT(pasta, ibpt::NomeArquivoIBPT(QStringLiteral("SP"))), destino, erro,
                                        cert.caPem))
        << erro.toStdString();
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), arquivo);
    f.close();

    // A missing file says its status and leaves the one already there.
    EXPECT_FALSE(ibpt::BaixarArquivoIBPT(ibpt::UrlDoArquivoIBPT(pasta + QStringLiteral("/velha/"), QStringLiteral("TabelaIBPTaxRJ.csv")),
                                         destino, erro, cert.caPem));
    // The folder was typed here with a trailing slash and in the first download without one. The
    // recorded targets show a single slash before the file name in both cases.
    EXPECT_TRUE(erro.startsWith(QStringLiteral("HTTP 404"))) << erro.toStdString();
    // The 404 reply has a body of 4 bytes; an unchanged size shows that it was not written over
    // the earlier download.
    EXPECT_EQ(QFileInfo(destino).size(), arquivo.size());
    {
        std::lock_guard l(m);
        EXPECT_EQ(alvos, (QStringList{"/tabelas/ibpt/TabelaIBPTaxSP.csv", "/tabelas/ibpt/velha/TabelaIBPTaxRJ.csv"}));
    }
    // A server the system does not trust, and an address that is not http(s).
    EXPECT_FALSE(ibpt::BaixarArquivoIBPT(ibpt::UrlDoArquivoIBPT(pasta, QStringLiteral("TabelaIBPTaxSP.csv")), destino, erro));
    // The address is the one that worked before, but no authority is passed, so the system's own
    // list decides and the test certificate is refused.
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_FALSE(ibpt::BaixarArquivoIBPT(QUrl(QStringLiteral("file:///etc/passwd")), destino, erro));
    EXPECT_EQ(erro, QStringLiteral("Endereço inválido: use http:// ou https://"));
    // The handler holds references to alvos and m, which are declared after the server and so
    // destroyed before it. Stopping the server here ends its use of them first.
    servidor.para();
}

} // namespace
