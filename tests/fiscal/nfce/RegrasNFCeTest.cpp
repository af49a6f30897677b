/*
 * Checks which NFC-e sales need an identified buyer and which CFOP codes an item may carry in each
 * state. The first two tests call the rules directly with plain values. The last two go through
 * the fixture, which builds whole receipts from a sample and points the program log at a temporary
 * folder, so both the returned text and the logged lines can be checked. Document-level validation
 * collects one line per refused item, while the tolerance check reads a rejection text back and
 * decides whether it can be dropped.
 */
#include "fiscal/nfce/RegrasCFOPNFCe.h"
#include "fiscal/nfce/RegrasConsumidorNFCe.h"

#include "base/log/Log.h"
#include "dfe/Documento.h"
#include "fakes/AmostraNFCe.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using db::Decimal;

TEST(RegrasConsumidorNFCe, LimitByState)
{
    // The state code is trimmed and compared without case, so " pe " finds the 5000.00 limit of
    // PE.
    EXPECT_EQ(LimiteIdentificacaoConsumidor(QStringLiteral(" pe ")), Decimal::fromString(QStringLiteral("5000.00")));
    EXPECT_EQ(LimiteIdentificacaoConsumidor(QStringLiteral("SP")), Decimal::fromString(QStringLiteral("10000.00")));
    // The limit itself still passes without identification; only a value above it asks for the
    // buyer. In PE 5000.00 gives false and 5000.01 gives true, while the same 5000.01 in SP stays
    // under 10000.00.
    EXPECT_FALSE(ExigeIdentificacaoConsumidor(QStringLiteral("PE"), Decimal::fromString(QStringLiteral("5000.00"))));
    EXPECT_TRUE(ExigeIdentificacaoConsumidor(QStringLiteral("PE"), Decimal::fromString(QStringLiteral("5000.01"))));
    EXPECT_FALSE(ExigeIdentificacaoConsumidor(QStringLiteral("SP"), Decimal::fromString(QStringLiteral("5000.01"))));
    // The value is compared with its four decimals. Rounded to cents, 10000.0001 would equal the
    // limit and the answer would turn to false.
    EXPECT_TRUE(ExigeIdentificacaoConsumidor(QStringLiteral("SP"), Decimal::fromString(QStringLiteral("10000.0001"))));
}

// Ending shared by the refusals that say the CFOP is not accepted. A wrong CST or CSOSN message
// does not carry it, and the leading space joins it to the sentence before.
const QString kFimRecusa = QStringLiteral(" Troque o CFOP do produto ou emita esta operacao como NF-e modelo 55, onde a "
                                          "regra nao se aplica.");

TEST(RegrasCFOPNFCe, ItemByStateAndCFOP)
{
    struct Caso {
        // An empty mensagem means the item is accepted. The row fills cst or csosn according to
        // the tax regime and leaves the other empty, which the messages print as "-".
        const char *uf, *cfop, *cst, *csosn, *mensagem;
    };
    // The same 5949 depends on the state: RS takes it with CST 90 or CSOSN 900, SP takes it with
    // CST 40, and MG refuses it whatever the 90 says. An item with no CFOP gets no message from
    // this check.
    const Caso casos[] = {
        {"SP", "5102", "00", "", ""},
        {"MG", "5405", "", "102", ""},
        {"RS", "5949", "90", "", ""},
        {"RS", "5949", "", "900", ""},
        {"SP", "5949", "40", "", ""},
        {"ES", "5949", "", "900", ""},
        {"CE", "5403", "", "900", ""},
        {"SP", "", "00", "", ""},
        {"RS", "5949", "00", "",
         "Item 3 (AGUA): em RS o CFOP 5949 (integracao de meios de pagamento eletronico) so vale com CST 90 (regime "
         "normal) ou CSOSN 900 (Simples). O item esta com CST 00 / CSOSN -."},
        {"MG", "5949", "90", "",
         "Item 3 (AGUA): CFOP 5949 nao e aceito em NFC-e no estado MG. A NT 2023.003 so libera esse CFOP em NFC-e para: "
         "RS, SP, ES."},
        {"SP", "6102", "00", "",
         "Item 3 (AGUA): CFOP 6102 nao e aceito em NFC-e. Aceitos: 5101, 5102, 5103, 5104, 5115, 5405, 5656, 5667 e "
         "5933."},
    };
    for (const Caso &c : casos) {
        // Starts with stale text so that the accepted rows also prove that the check empties the
        // message.
        QString msg = QStringLiteral("velha");
        ValidarItemCFOP(QLatin1String(c.uf), QLatin1String(c.cfop), QLatin1String(c.cst), msg, 3,
                        QStringLiteral("AGUA"), QLatin1String(c.csosn));
        const QString esperado = QLatin1String(c.mensagem);
        // Tells a refusal by CFOP from a refusal by CST, because only the first gets the common
        // ending.
        const bool recusaDeLista = esperado.contains(QLatin1String("nao e aceito"));
        EXPECT_EQ(msg, recusaDeLista ? esperado + kFimRecusa : esperado) << c.uf << " " << c.cfop;
    }
    EXPECT_EQ(UFsComExcecaoCFOP(QStringLiteral("5403")), QStringLiteral("CE"));
    EXPECT_EQ(UFsComExcecaoCFOP(QStringLiteral("6102")), QString());
    // An empty code is not on the accepted list, although ValidarItemCFOP gives no message for it.
    EXPECT_FALSE(CFOPAceitoNFCe(QString()));
    // The position is zero-based: the refusal text above lists RS, SP, ES for 5949, so SP is 1.
    EXPECT_EQ(IndiceExcecaoCFOP(QStringLiteral("sp"), QStringLiteral("5949")), 1);

    QString cfop, cst, csosn;
    EXPECT_TRUE(ExcecaoCFOP5949NaUF(QStringLiteral(" sp "), cfop, cst, csosn));
    // The three outputs joined: 5949, then CST 40, then CSOSN 900.
    EXPECT_EQ(cfop + cst + csosn, QStringLiteral("594940900"));
    // CE has an exception for 5403 but none for 5949. On false the outputs must come back empty,
    // or the SP values of the call before would be taken for CE.
    EXPECT_FALSE(ExcecaoCFOP5949NaUF(QStringLiteral("CE"), cfop, cst, csosn));
    EXPECT_TRUE(cfop.isEmpty() && cst.isEmpty() && csosn.isEmpty());
}

// Gives each test its own log folder, so a count of log lines sees only what that test wrote.
class RegrasCFOPDocumento : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasta_.isValid());
        TLog::DefinirPastaPrograma(pasta_.path() + u'/');
    }
    static QString log()
    {
        // A log that was not created reads as empty text, so a missing entry shows up as a failed
        // count or search.
        QFile f(TLog::Caminho(QStringLiteral("Fiscal")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Builds a receipt with one item per CFOP, in the order given, so the position in the list
    // plus one is the item number in the messages.
    static dfe::Documento nota(const char *uf, std::initializer_list<const char *> cfops)
    {
        dfe::Documento d = fakes::amostraNFCe(int(cfops.size()));
        d.emitente.ender.UF = QLatin1String(uf);
        int i = 0;
        for (const char *c : cfops) {
            d.det[i].prod.CFOP = QLatin1String(c);
            // Each item is set to CST 00 with no CSOSN. That is why 5949 in SP is refused by the
            // validation: the exception there wants CST 40.
            d.det[i].imposto.icms.CSOSN.clear();
            d.det[i].imposto.icms.CST = QStringLiteral("00");
            ++i;
        }
        return d;
    }
    QTemporaryDir pasta_;
};

TEST_F(RegrasCFOPDocumento, ValidatesEveryItemOfTheReceiptsAndLogsOnce)
{
    // "5.102" is written with its dot and must pass as 5102, so the first line of the message is
    // about item 2.
    std::vector<dfe::Documento> docs{nota("SP", {"5.102", "6102", "5949", "5929"})};
    dfe::Documento nfe = nota("SP", {"6102"});
    // The second document carries 6102, which an NFC-e may not have, but as model NF-e it must add
    // no line.
    nfe.ide.mod = dfe::Modelo::NFe;
    docs.push_back(nfe);
    QString msg;
    EXPECT_FALSE(ValidarCFOPNFCe(&docs, msg));
    const QStringList linhas = msg.split(QStringLiteral("\r\n"));
    ASSERT_EQ(linhas.size(), 4); // items 2, 3 and 4 of the receipt, and the last line break
    EXPECT_TRUE(linhas[0].startsWith(QLatin1String("Item 2 (PRODUTO 2): CFOP 6102 nao e aceito em NFC-e.")));
    EXPECT_TRUE(linhas[1].startsWith(QLatin1String("Item 3 (PRODUTO 3): em SP o CFOP 5949 (gorjeta / taxa de servico)")));
    EXPECT_TRUE(linhas[1].endsWith(QLatin1String("O item esta com CST 00 / CSOSN -.")));
    EXPECT_TRUE(linhas[2].startsWith(QLatin1String("Item 4 (PRODUTO 4): CFOP 5929")));
    // Three items are refused, yet the log gets a single entry for the call.
    EXPECT_EQ(log().count(QLatin1String("CFOP recusado antes de transmitir a NFC-e")), 1);

    std::vector<dfe::Documento> boas{nota("CE", {"5102", "5405"})};
    // msg still holds the refusals of the call before, so this also shows that a good list clears
    // it.
    EXPECT_TRUE(ValidarCFOPNFCe(&boas, msg));
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_TRUE(ValidarCFOPNFCe(nullptr, msg));
}

TEST_F(RegrasCFOPDocumento, Rejection725ToleratedOnlyForAllowedLines)
{
    // Item 2 is the one with an exception row: 5949 in SP. Its CST is 00, which the tolerance does
    // not object to.
    std::vector<dfe::Documento> docs{nota("SP", {"5102", "5949"})};
    QString erro = QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido [nItem:2]\r\n\r\n");
    EXPECT_TRUE(ToleraRejeicao725(&docs, erro));
    // A tolerated rejection is removed whole, trailing line breaks included, so the caller sees no
    // error left.
    EXPECT_TRUE(erro.isEmpty());
    EXPECT_TRUE(log().contains(QLatin1String("UF SP, item 2, CFOP 5949 -- gorjeta / taxa de servico (NT 2023.003)")));

    // One line alone could be tolerated, but the 778 beside it is a real rejection, so the whole
    // text has to stay.
    const QString misto = QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido [nItem:2]\r\n"
                                         "778-Rejeicao: NCM inexistente [nItem:1]");
    // Texts that must be kept: another rejection in the mix, an item without exception, an item
    // number past the end, no item number at all, and only blanks.
    const QString casos[] = {
        misto,
        QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido [nItem:1]"), // 5102 has no exception row
        QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido [nItem:9]"), // no such item
        QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido"),
        QStringLiteral("   \r\n"),
    };
    for (const QString &c : casos) {
        erro = c;
        EXPECT_FALSE(ToleraRejeicao725(&docs, erro)) << c.toStdString();
        // When nothing is tolerated the text comes back exactly as it went in.
        EXPECT_EQ(erro, c);
    }

    // With two receipts, [nItem:2] does not say which one it means, so the line that passed for a
    // single receipt is refused here.
    std::vector<dfe::Documento> duas{docs.front(), docs.front()};
    erro = QStringLiteral("725-Rejeicao: NFC-e com CFOP invalido [nItem:2]");
    EXPECT_FALSE(ToleraRejeicao725(&duas, erro));
    EXPECT_FALSE(erro.isEmpty());
}

} // namespace
