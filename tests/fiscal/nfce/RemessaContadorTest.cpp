// The accountant's package: contact kept in the company row, the checks before a send and the
// purchase package of a period.
#include "fiscal/nfce/RemessaContador.h"

#include "tests/core/cash/Apoio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

using apoio::inserir;

// Adds to the database fixture a temporary folder for the packages and helpers to read a zip,
// insert a purchase and look at the last dialog.
class Remessa : public apoio::Fixture {
protected:
    QStringList entradas(const QString &zip)
    {
        int erro = 0;
        zip_t *z = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &erro);
        // An unreadable zip gives one marker name instead of an empty list, so it cannot be
        // mistaken for an empty package.
        if (!z)
            return {QStringLiteral("(ilegivel)")};
        QStringList r;
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            r << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
        // Closes the archive without writing anything. The names were already copied into r,
        // because the pointers from zip_get_name belong to the open archive.
        zip_discard(z);
        return r;
    }
    // Inserts a purchase of company 1 without committing. DTENTRADA is the only date set, so it is
    // what places the purchase in a period; a null xml stands for a purchase with no document.
    void compra(int id, const char *status, const QDate &entrada, const char *chave, const char *xml)
    {
        inserir(c(), QStringLiteral("COMPRA"), {{"ID", id}, {"EMPRESA", 1}, {"STATUS", status}, {"DTENTRADA", entrada},
                                                {"CHAVE", chave}, {"XML", xml}, {"NR_NOTA", QString::number(id)}});
    }
    QString ultimoTitulo()
    {
        const auto p = TDialogo::Pedidos();
        return p.isEmpty() ? QString() : p.last().Titulo;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Remessa, LimiteDoWhatsAppEPacoteVazio)
{
    // 10485760 is 10 x 1024 x 1024 bytes, the largest size let through; the second case is one
    // byte more.
    struct Caso {
        qint64 tamanho;
        const char *titulo;
    } casos[] = {{10485760, "Contador"}, {10485761, "Arquivo grande demais para o WhatsApp"}};
    for (const Caso &k : casos) {
        const QString arq = dir.filePath(QStringLiteral("p%1.zip").arg(k.tamanho));
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the exact length without building the content in memory; only the size matters
        // here.
        f.resize(k.tamanho);
        f.close();
        // Forgets the dialogs of the round before, so that the first title below belongs to this
        // size.
        TDialogo::LimparPedidos();
        // Leaves whichever dialog comes up, so both sizes end as cancelled and only the title of
        // the first dialog tells them apart.
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &) { return TRespostaDialogo::Sair(); });
        QString fone;
        EXPECT_EQ(TRemessaContador::MandarPeloWhatsApp(*dados, QStringLiteral("Fechar o mês pelo WhatsApp"), arq, QStringLiteral("m"),
                                                       QStringLiteral("COMPRAS"), QStringLiteral("Compras"), fone),
                  TEnvioContador::ecCancelado);
        const auto p = TDialogo::Pedidos();
        ASSERT_FALSE(p.isEmpty()) << k.tamanho;
        // The allowed size goes on to the number prompt; one byte more stops at the warning.
        EXPECT_EQ(p.first().Titulo == QLatin1String("Arquivo grande demais para o WhatsApp"), k.tamanho > TRemessaContador::kLimiteWhatsApp);
    }
    // A month without finished XML purchases: an empty package, and the send asks.
    const int n = TRemessaContador::GerarPacoteCompras(*dados, QDate(2026, 9, 1), QDate(2026, 9, 30), dir.path());
    EXPECT_EQ(n, 0);
    const QString zip = TRemessaContador::CaminhoPacote(dir.path(), QDate(2026, 9, 1));
    // The zip is created even with zero purchases, which is why the caller has to ask before
    // sending it.
    ASSERT_TRUE(QFile::exists(zip));
    EXPECT_TRUE(TRemessaContador::PacoteVazio(zip));
    TDialogo::LimparPedidos();
    TDialogo::ResponderEmOrdem({TRespostaDialogo::Botao(0)});   // "Não"
    EXPECT_FALSE(TRemessaContador::ConfirmarSeVazio(zip));
    EXPECT_EQ(ultimoTitulo(), QStringLiteral("Arquivo vazio"));
    // A period must stay within one month: one day into October is already too long.
    EXPECT_FALSE(TRemessaContador::PeriodoValido(QDate(2026, 9, 1), QDate(2026, 10, 1)));
    // Same month number but another year, so comparing months alone would let it pass.
    EXPECT_FALSE(TRemessaContador::PeriodoValido(QDate(2025, 9, 1), QDate(2026, 9, 30)));
    EXPECT_TRUE(TRemessaContador::PeriodoValido(QDate(2026, 9, 1), QDate(2026, 9, 30)));
}

// Builds the September package twice over a folder with an old file in it. Of the five purchases
// only 1 and 2 qualify: finished, received within the period and with XML.
TEST_F(Remessa, PacoteDoPeriodoRefeitoDoZero)
{
    compra(1, "F", QDate(2026, 9, 3), "35260911222333000181550010000000011000000010", "<nfeProc>1</nfeProc>");
    // Received on the last day of the period, which counts as inside.
    compra(2, "F", QDate(2026, 9, 30), "35260911222333000181550010000000021000000026", "<nfeProc>2</nfeProc>");
    compra(3, "A", QDate(2026, 9, 5), "35260911222333000181550010000000031000000031", "<nfeProc>3</nfeProc>");   // not finished
    compra(4, "F", QDate(2026, 10, 1), "35261011222333000181550010000000041000000047", "<nfeProc>4</nfeProc>");  // next month
    compra(5, "F", QDate(2026, 9, 6), nullptr, nullptr);                                                           // typed by hand
    c().commit();
    // The work folder is named by month without a leading zero and year, 9_2026, the same name as
    // the zip.
    const QString pasta = TRemessaContador::PastaRemessa(dir.path()) + QStringLiteral("9_2026");
    QDir().mkpath(pasta);
    // A leftover from an earlier run. It must not reach the zip, so the folder content cannot
    // simply be added to.
    QFile antigo(pasta + QStringLiteral("/antigo-nfe.xml"));
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("<x/>");
    antigo.close();
    // The second round finds the folder and the zip of the first one and must still give two
    // entries, neither doubled nor missing.
    for (int vez = 0; vez < 2; ++vez) {
        EXPECT_EQ(TRemessaContador::GerarPacoteCompras(*dados, QDate(2026, 9, 1), QDate(2026, 9, 30), dir.path()), 2);
        const QString zip = TRemessaContador::CaminhoPacote(dir.path(), QDate(2026, 9, 1));
        EXPECT_TRUE(zip.endsWith(QStringLiteral("Xml_Compra/Remessa/9_2026.zip")));
        QStringList e = entradas(zip);
        // The order inside the archive is not part of the rule, so the names are sorted before
        // comparing. Each is the access key plus "-nfe.xml".
        e.sort();
        EXPECT_EQ(e, (QStringList{QStringLiteral("35260911222333000181550010000000011000000010-nfe.xml"),
                                  QStringLiteral("35260911222333000181550010000000021000000026-nfe.xml")}));
    }
}

TEST_F(Remessa, ContatoDoContador)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET EMAIL_CONTADOR = 'contador@escritorio.com.br' WHERE CODIGO = 1"));
    c().commit();
    // RDB$RECORD_VERSION is Firebird's number of the transaction that wrote the current row
    // version, so it shows an UPDATE even when the values stay the same.
    auto versao = [this] { return um(QStringLiteral("SELECT RDB$RECORD_VERSION FROM EMPRESA WHERE CODIGO = 1")).toLongLong(); };
    const qint64 antes = versao();
    // Differs from the stored address only by the spaces around it, which are trimmed before the
    // comparison.
    TRemessaContador::GuardarEmail(*dados, QStringLiteral("  contador@escritorio.com.br "), QStringLiteral("Compras"));
    EXPECT_EQ(versao(), antes);   // unchanged: not written
    TRemessaContador::GuardarContato(*dados, QStringLiteral("novo@escritorio.com.br"), QStringLiteral("(11) 98888-7777 ramal 12345"),
                                     QStringLiteral("Compras"));
    EXPECT_EQ(TRemessaContador::Email(*dados), QStringLiteral("novo@escritorio.com.br"));
    // The phone is cut to 20 characters: 15 for "(11) 98888-7777", one space and "rama".
    EXPECT_EQ(TRemessaContador::Fone(*dados), QStringLiteral("(11) 98888-7777 rama"));
    // A blank phone does not erase the stored one.
    TRemessaContador::GuardarFone(*dados, QStringLiteral("   "), QStringLiteral("Compras"));
    EXPECT_EQ(TRemessaContador::Fone(*dados), QStringLiteral("(11) 98888-7777 rama"));
}
