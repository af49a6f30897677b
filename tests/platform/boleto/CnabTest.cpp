// CNAB files: remittances of every bank and layout built here (record sizes, line ends, counts
// and sums of the trailers, the fields that carry value, dates and payer), the payer document
// check, and returns read back (number, occurrence in our list, values, dates).
#include "fakes/AmostraCnab.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Cnab.h"
#include "platform/boleto/CodigoBarras.h"

#include <gtest/gtest.h>

using namespace boleto;

namespace {

// Account data that satisfies each bank's own checks. Only the fields a bank needs are named and
// the rest keep their defaults. Designated initializers must follow the order in which Conta
// declares its members, so reordering that struct breaks these lines. The literals come back,
// zero-padded, in the position tables below.
Conta contaDe(int banco)
{
    switch (banco) {
    case 1: return {.convenio = "1234567", .carteira = "17"};
    case 33: return {.agencia = "3412", .agenciaDigito = "5", .conta = "13000456", .contaDigito = "7", .convenio = "341200013000456",
                     .codigoCedente = "1234567", .carteira = "101"};
    case 41: return {.agencia = "1102", .codigoCedente = "9000150"};
    case 104: return {.codigoCedente = "005507"};
    case 237: return {.agencia = "1234", .conta = "12345", .contaDigito = "6", .carteira = "09"};
    case 341: return {.agencia = "0057", .conta = "12345", .contaDigito = "7", .carteira = "109"};
    case 748: return {.agencia = "100", .codigoCedente = "12345", .posto = "5"};
    // Also the account of bank 756, which the tests use without a case of its own.
    default: return {.agencia = "1", .codigoCedente = "19"};
    }
}

// Builds a title whose document number and "nosso número" are both n, so one small number can be
// followed through the file. valor must be text that Decimal::parse accepts, because the result is
// dereferenced unchecked.
TituloRemessa titulo(int banco, int n, const char *valor, const QString &doc)
{
    TituloRemessa r;
    Titulo &t = r.titulo;
    t.numeroDocumento = QString::number(n);
    t.nossoNumero = QString::number(n);
    t.vencimento = QDate(2025, 2, 22);
    t.dataDocumento = QDate(2025, 1, 10);
    t.valor = *db::Decimal::parse(valor);
    t.especieDoc = "DM";
    t.carteira = contaDe(banco).carteira;
    // The accents are deliberate: the records are expected to carry "JOSE DA SILVA" and
    // "FLORIANOPOLIS", one byte per character.
    t.sacado = {"JOSÉ DA SILVA", doc, "RUA A", "10", {}, "CENTRO", "FLORIANÓPOLIS", "SC", "88010-000", {}, {}};
    // Needs t.nossoNumero already set. The Bradesco check takes the last character of this printed
    // form as the expected check digit.
    t.nossoNumeroImpresso = CalculaBanco(banco, contaDe(banco), t.nossoNumero).nossoNumero;
    // The two codes sit side by side in a CNAB 400 detail, hence the "0700" expected at position
    // 157.
    r.instrucao1 = "07";
    r.instrucao2 = "00";
    return r;
}

} // namespace

// Runs each bank with each layout it offers through one pair of titles and checks the fields the
// banks share. Pairs that CnabDisponivel refuses are skipped silently, so the assertions after the
// loop pin down which pairs must be offered.
TEST(Cnab, RemessasDeTodosOsBancosELayouts)
{
    const QDateTime quando(QDate(2025, 3, 1), QTime(10, 20, 30));
    for (int banco : {1, 33, 41, 104, 237, 341, 748, 756})
        for (auto layout : {LayoutCnab::C240, LayoutCnab::C400}) {
            if (!CnabDisponivel(banco, layout))
                continue;
            SCOPED_TRACE(QString("%1 %2").arg(banco).arg(layout == LayoutCnab::C240 ? 240 : 400).toStdString());
            const Empresa e{"LOJA TESTE LTDA", "12345678000190", contaDe(banco)};
            // One cent and 99,999.99 test the zero padding and the cents at both ends. The payers
            // are a punctuated CPF of 11 digits and a bare CNPJ of 14, so both document types and
            // the removal of punctuation are covered.
            QVector<TituloRemessa> ts{titulo(banco, 1, "0.01", "123.456.789-09"), titulo(banco, 2, "99999.99", "11222333000181")};
            // Makes the second title a write-off: its movement code must be "02" where the first
            // has "01".
            ts[1].baixa = true;
            const QByteArray arq = GerarRemessa(banco, layout, e, 17, quando, ts);
            EXPECT_TRUE(arq.endsWith("\r\n"));
            // Dropping the final CR LF first keeps split from adding an empty last record. The
            // other records still end in CR, which the loop below removes before measuring.
            const QList<QByteArray> linhas = arq.chopped(2).split('\n');
            const int tam = layout == LayoutCnab::C240 ? 240 : 400;
            for (QByteArray l : linhas) {
                if (l.endsWith('\r'))
                    l.chop(1);
                // Counts bytes, so an accented letter written as two UTF-8 bytes would make the
                // record too long.
                EXPECT_EQ(l.size(), tam);
            }
            // Positions count from 1 as in the banks' manuals, while linha counts from 0.
            // linhas.at() needs an existing index, which is why the record count is asserted
            // before the first call.
            auto c = [&](int linha, int pos, int n) { return QString::fromLatin1(linhas.at(linha).mid(pos - 1, n)); };
            if (layout == LayoutCnab::C240) {
                // File header, batch header, segments P, Q and R for each of two titles, batch
                // trailer, file trailer: 10 records. The first title therefore fills indexes 2 to
                // 4 and the second 5 to 7. A failure here ends the whole test, not just this bank.
                ASSERT_EQ(linhas.size(), 2 + 3 * 2 + 2);
                EXPECT_EQ(c(0, 1, 3).toInt(), banco);
                EXPECT_EQ(c(0, 158, 6), "000017");             // the remittance number
                EXPECT_EQ(c(2, 14, 1), "P");
                EXPECT_EQ(c(2, 16, 2), "01");
                EXPECT_EQ(c(2, 78, 8), "22022025");
                // Amounts are written in cents without a separator: 0.01 becomes 1, padded to 15
                // digits.
                EXPECT_EQ(c(2, 86, 15), "000000000000001");
                EXPECT_EQ(c(5, 16, 2), "02");                   // paid at the shop: write-off
                EXPECT_EQ(c(6, 19, 15), "011222333000181");  // payer document in Q (15 positions)
                EXPECT_EQ(c(3, 34, 13), "JOSE DA SILVA");
                EXPECT_EQ(c(8, 18, 6), "000008");               // batch: header, 6 details, trailer
                if (banco != 33) {                              // Santander's batch trailer has no sums
                    EXPECT_EQ(c(8, 24, 6), "000002");
                    EXPECT_EQ(c(8, 30, 17), "00000000010000000");   // 0.01 + 99,999.99
                }
                // The file trailer counts all the records, itself included: the batch's 8 plus the
                // file header and this trailer.
                EXPECT_EQ(c(9, 24, 6), "000010");
            } else {
                // Header, one detail per title and the trailer. No fine is set on these titles, so
                // no extra record for it is expected.
                ASSERT_EQ(linhas.size(), 4);
                EXPECT_EQ(c(0, 1, 9), "01REMESSA");
                EXPECT_EQ(c(1, 109, 2), "01");
                EXPECT_EQ(c(2, 109, 2), "02");
                EXPECT_EQ(c(1, 121, 6), "220225");
                EXPECT_EQ(c(1, 127, 13), "0000000000001");
                EXPECT_EQ(c(2, 127, 13), "0000009999999");
                EXPECT_EQ(c(1, 157, 4), "0700");
                // Document type "01" followed by the CPF padded to 14 digits: 123.456.789-09 gives
                // 00012345678909.
                EXPECT_EQ(c(1, 219, 16), "0100012345678909");
                EXPECT_EQ(c(3, 395, 6), "000004");
                if (banco == 237) {
                    EXPECT_EQ(c(0, 111, 7), "0000017");
                    // Bradesco has 11 digits of number and then the check digit, taken from the
                    // printed number so that the file and the slip must agree.
                    EXPECT_EQ(c(1, 71, 12), "00000000001" + ts[0].titulo.nossoNumeroImpresso.right(1));
                } else {
                    EXPECT_EQ(c(1, 63, 8), "00000001");
                }
            }
        }
    // The name is built from day 01, month 03 and remittance number 17.
    EXPECT_EQ(NomeArquivoRemessa(237, LayoutCnab::C400, 17, QDate(2025, 3, 1)), "CB010317.REM");
    EXPECT_FALSE(CnabDisponivel(1, LayoutCnab::C400));
    // only the layouts written here are offered
    for (int banco : {41, 104, 237, 341, 748})
        EXPECT_FALSE(CnabDisponivel(banco, LayoutCnab::C240)) << banco;
    for (int banco : {1, 33, 756})
        EXPECT_TRUE(CnabDisponivel(banco, LayoutCnab::C240)) << banco;
    EXPECT_TRUE(CnabDisponivel(237, LayoutCnab::C400));
    EXPECT_THROW(GerarRemessa(237, LayoutCnab::C240, {"LOJA", "12345678000190", contaDe(237)}, 1, quando, {}), ErroBoleto);
}

namespace {

// A field the bank's manual defines: record (0 = file header), first position, size, content.
struct Campo {
    // registro counts from 0 but pos counts from 1. esperado must be exactly tam characters long,
    // padding included, or the comparison fails.
    int registro, pos, tam;
    QString esperado;
};

// Splits a file into records, checks the size of each one and compares the listed fields. It
// returns void because the ASSERT inside needs that. A fatal failure leaves only this function,
// and the calling test goes on.
void conferir(const QByteArray &arquivo, int tamanho, const QVector<Campo> &campos)
{
    QList<QByteArray> l = arquivo.split('\n');
    // The line end after the last record leaves an empty piece, which would fail the size check.
    if (l.last().isEmpty())
        l.removeLast();
    for (QByteArray &x : l) {
        if (x.endsWith('\r'))
            x.chop(1);
        EXPECT_EQ(x.size(), tamanho);
    }
    for (const Campo &c : campos) {
        // Stops before l.at() is given an index past the end when the file has fewer records than
        // the table expects.
        ASSERT_LT(c.registro, l.size());
        EXPECT_EQ(QString::fromLatin1(l.at(c.registro).mid(c.pos - 1, c.tam)), c.esperado)
            << "registro " << c.registro << " posição " << c.pos;
    }
}

QString brancos(int n) { return QString(n, u' '); }

// A title of 1.234,56 due 22/02/2025 with 2 % fine, 3 % a month interest and protest after 5 days.
TituloRemessa comEncargos(int banco)
{
    // Number 25 and 1,234.56 appear in the tables as "25" and "123456". Protest on 27/02 against a
    // due date of 22/02 gives the "05" days, and fine and interest both start on 23/02, the day
    // after it falls due.
    TituloRemessa r = titulo(banco, 25, "1234.56", "123.456.789-09");
    r.titulo.percentualMulta = *db::Decimal::parse("2");
    r.titulo.dataMulta = QDate(2025, 2, 23);
    r.titulo.jurosMes = *db::Decimal::parse("3");
    r.titulo.dataJuros = QDate(2025, 2, 23);
    r.titulo.dataProtesto = QDate(2025, 2, 27);
    return r;
}

} // namespace

// Santander's CNAB 240, field by field as the bank's layout manual gives them (agency 4 + digit,
// account 9 + digit twice, transmission code 15, "nosso número" 13 at 45).
TEST(Cnab, Santander240NasPosicoesDoManual)
{
    const QDateTime quando(QDate(2025, 3, 1), QTime(10, 20, 30));
    const QByteArray arq = GerarRemessa(33, LayoutCnab::C240, {"LOJA TESTE LTDA", "12345678000190", contaDe(33)}, 17, quando,
                                        {comEncargos(33)});
    const QString nome = QString("LOJA TESTE LTDA").leftJustified(30);
    // Rates carry two decimals: 3 % is 300 and 2 % is 200. The "nosso número" field ends in 256,
    // which is 25 followed by its check digit 6. With one title the batch has 5 records (header,
    // P, Q, R, trailer) and the file 7.
    conferir(arq, 240,
             {// file header
              {0, 1, 3, "033"}, {0, 4, 4, "0000"}, {0, 8, 1, "0"}, {0, 9, 8, brancos(8)}, {0, 17, 1, "2"},
              {0, 18, 15, "012345678000190"}, {0, 33, 15, "341200013000456"}, {0, 48, 25, brancos(25)}, {0, 73, 30, nome},
              {0, 133, 10, brancos(10)}, {0, 143, 1, "1"}, {0, 144, 8, "01032025"}, {0, 152, 6, brancos(6)},
              {0, 158, 6, "000017"}, {0, 164, 3, "040"}, {0, 167, 74, brancos(74)},
              // batch header
              {1, 1, 3, "033"}, {1, 4, 4, "0001"}, {1, 8, 1, "1"}, {1, 9, 1, "R"}, {1, 10, 2, "01"}, {1, 12, 2, brancos(2)},
              {1, 14, 3, "030"}, {1, 17, 1, " "}, {1, 18, 1, "2"}, {1, 19, 15, "012345678000190"}, {1, 34, 20, brancos(20)},
              {1, 54, 15, "341200013000456"}, {1, 69, 5, brancos(5)}, {1, 74, 30, nome}, {1, 184, 8, "00000017"},
              {1, 192, 8, "01032025"}, {1, 200, 41, brancos(41)},
              // segment P
              {2, 1, 3, "033"}, {2, 4, 4, "0001"}, {2, 8, 1, "3"}, {2, 9, 5, "00001"}, {2, 14, 1, "P"}, {2, 15, 1, " "},
              {2, 16, 2, "01"}, {2, 18, 4, "3412"}, {2, 22, 1, "5"}, {2, 23, 9, "013000456"}, {2, 32, 1, "7"},
              {2, 33, 9, "013000456"}, {2, 42, 1, "7"}, {2, 43, 2, brancos(2)}, {2, 45, 13, "0000000000256"}, {2, 58, 1, "5"},
              {2, 59, 1, "1"}, {2, 60, 1, "1"}, {2, 61, 2, brancos(2)}, {2, 63, 15, QString("25").leftJustified(15)},
              {2, 78, 8, "22022025"}, {2, 86, 15, "000000000123456"}, {2, 101, 4, "0000"}, {2, 105, 1, "0"},
              {2, 106, 1, " "}, {2, 107, 2, "02"}, {2, 109, 1, "N"}, {2, 110, 8, "10012025"}, {2, 118, 1, "2"},
              {2, 119, 8, "23022025"}, {2, 127, 15, "000000000000300"}, {2, 142, 1, "0"}, {2, 196, 25, QString("25").leftJustified(25)},
              {2, 221, 1, "1"}, {2, 222, 2, "05"}, {2, 224, 1, "2"}, {2, 225, 1, " "}, {2, 228, 2, "00"}, {2, 230, 11, brancos(11)},
              // segment Q
              {3, 8, 1, "3"}, {3, 9, 5, "00002"}, {3, 14, 1, "Q"}, {3, 16, 2, "01"}, {3, 18, 1, "1"}, {3, 19, 15, "000012345678909"},
              {3, 34, 40, QString("JOSE DA SILVA").leftJustified(40)}, {3, 74, 40, QString("RUA A, 10").leftJustified(40)},
              {3, 114, 15, QString("CENTRO").leftJustified(15)}, {3, 129, 5, "88010"}, {3, 134, 3, "000"},
              {3, 137, 15, QString("FLORIANOPOLIS").leftJustified(15)}, {3, 152, 2, "SC"}, {3, 210, 12, "000000000000"},
              {3, 222, 19, brancos(19)},
              // segment R: the fine
              {4, 14, 1, "R"}, {4, 66, 1, "2"}, {4, 67, 8, "23022025"}, {4, 75, 15, "000000000000200"},
              // trailers
              {5, 1, 3, "033"}, {5, 4, 4, "0001"}, {5, 8, 1, "5"}, {5, 9, 9, brancos(9)}, {5, 18, 6, "000005"},
              {5, 24, 217, brancos(217)}, {6, 4, 4, "9999"}, {6, 8, 1, "9"}, {6, 9, 9, brancos(9)}, {6, 18, 6, "000001"},
              {6, 24, 6, "000007"}, {6, 30, 211, brancos(211)}});
    // without the transmission code the file is not written
    Conta sem = contaDe(33);
    // convenio holds the transmission code expected at position 33 of the file header and 54 of
    // the batch header. The rest of the account stays filled in, so the refusal comes from this
    // field alone.
    sem.convenio.clear();
    EXPECT_THROW(GerarRemessa(33, LayoutCnab::C240, {"LOJA", "12345678000190", sem}, 1, quando, {comEncargos(33)}), ErroBoleto);
}

// Banco do Brasil's and Sicoob's CNAB 240 detail at the positions of their manuals (FEBRABAN's
// segment P with each bank's agreement and "nosso número" fields).
TEST(Cnab, BancoDoBrasilESicoob240NasPosicoesDoManual)
{
    const QDateTime quando(QDate(2025, 3, 1), QTime(10, 20, 30));
    const QByteArray bb = GerarRemessa(1, LayoutCnab::C240, {"LOJA TESTE LTDA", "12345678000190", contaDe(1)}, 17, quando,
                                       {comEncargos(1)});
    // The number at position 38 joins the 7-digit agreement 1234567 and the title number padded to
    // 10 digits, 0000000025. That makes 17 digits, left-aligned in a field of 20.
    conferir(bb, 240,
             {{0, 1, 3, "001"}, {0, 33, 9, "001234567"}, {0, 42, 4, "0014"}, {0, 46, 2, "17"}, {0, 48, 3, "000"},
              {0, 143, 1, "1"}, {0, 158, 6, "000017"}, {1, 34, 9, "001234567"}, {1, 43, 4, "0014"},
              {2, 14, 1, "P"}, {2, 38, 20, QString("12345670000000025").leftJustified(20)}, {2, 78, 8, "22022025"},
              {2, 86, 15, "000000000123456"}, {2, 118, 1, "2"}, {2, 127, 15, "000000000000300"}, {2, 228, 2, "09"},
              {4, 14, 1, "R"}, {4, 66, 1, "2"}, {4, 75, 15, "000000000000200"}});
    Conta sicoob = contaDe(756);
    const QByteArray s = GerarRemessa(756, LayoutCnab::C240, {"LOJA TESTE LTDA", "12345678000190", sicoob}, 17, quando,
                                      {comEncargos(756)});
    // Repeats the printed number of the title under test. The amount "1" plays no part in it, but
    // bank and number 25 must match comEncargos. Punctuation is stripped below before the last 10
    // digits are compared.
    const QString nn = titulo(756, 25, "1", "123.456.789-09").titulo.nossoNumeroImpresso;
    conferir(s, 240,
             {{0, 1, 3, "756"}, {0, 33, 20, brancos(20)}, {2, 14, 1, "P"},
              {2, 38, 10, SoDigitos(nn).right(10).rightJustified(10, u'0')}, {2, 48, 2, "01"}, {2, 50, 2, "01"},
              {2, 52, 1, "4"}, {2, 53, 5, brancos(5)}, {2, 78, 8, "22022025"}, {2, 86, 15, "000000000123456"}});
}

// Bradesco's and Itaú's CNAB 400 with the settings' instruction codes, the fine and the interest
// of a day as the slip prints them, at the positions of the banks' manuals.
TEST(Cnab, Cnab400InstrucoesMultaEJurosNasPosicoesDoManual)
{
    const QDateTime quando(QDate(2025, 3, 1), QTime(10, 20, 30));
    TituloRemessa b = comEncargos(237);
    b.instrucao1 = "06";   // protest: the second instruction carries the days
    // Left empty so that the protest days can take its place: positions 157 and 159 must read "06"
    // and "05".
    b.instrucao2 = "";
    const QByteArray bradesco = GerarRemessa(237, LayoutCnab::C400, {"LOJA TESTE LTDA", "12345678000190", contaDe(237)}, 17,
                                             quando, {b});
    // Interest per day is 3 % of 1,234.56 over 30 days: 37.0368 / 30 = 1.23456, written as 123
    // cents. The account block at 21 is a zero, wallet 009, agency 01234, account 0012345 and
    // digit 6. The fine stays in the detail as "0200", so the file has three records.
    conferir(bradesco, 400,
             {{0, 1, 1, "0"}, {0, 2, 1, "1"}, {0, 3, 7, "REMESSA"}, {0, 10, 2, "01"}, {0, 12, 15, QString("COBRANCA").leftJustified(15)},
              {0, 27, 20, QString(20, u'0')}, {0, 47, 30, QString("LOJA TESTE LTDA").leftJustified(30)}, {0, 77, 3, "237"},
              {0, 80, 15, QString("BRADESCO").leftJustified(15)}, {0, 95, 6, "010325"}, {0, 101, 8, brancos(8)}, {0, 109, 2, "MX"},
              {0, 111, 7, "0000017"}, {0, 395, 6, "000001"},
              {1, 1, 1, "1"}, {1, 2, 19, "0000000000000000000"}, {1, 21, 17, "00090123400123456"},
              {1, 38, 25, QString("25").leftJustified(25)}, {1, 63, 3, "000"}, {1, 66, 1, "2"}, {1, 67, 4, "0200"},
              {1, 71, 11, "00000000025"}, {1, 82, 1, DvNossoNumeroBradesco("0900000000025")}, {1, 83, 10, QString(10, u'0')},
              {1, 93, 1, "2"}, {1, 94, 1, "N"}, {1, 109, 2, "01"}, {1, 111, 10, QString("25").leftJustified(10)},
              {1, 121, 6, "220225"}, {1, 127, 13, "0000000123456"}, {1, 140, 3, "000"}, {1, 143, 5, "00000"}, {1, 148, 2, "01"},
              {1, 150, 1, "N"}, {1, 151, 6, "100125"}, {1, 157, 2, "06"}, {1, 159, 2, "05"}, {1, 161, 13, "0000000000123"},
              {1, 174, 6, "000000"}, {1, 219, 2, "01"}, {1, 221, 14, "00012345678909"},
              {1, 235, 40, QString("JOSE DA SILVA").leftJustified(40)}, {1, 275, 40, QString("RUA A, 10").leftJustified(40)},
              {1, 327, 8, "88010000"}, {1, 395, 6, "000002"}, {2, 1, 1, "9"}, {2, 395, 6, "000003"}});

    TituloRemessa i = comEncargos(341);
    i.instrucao1 = "09";
    // Here the empty second instruction stays "00": Itaú's protest days go to position 392
    // instead.
    i.instrucao2 = "";
    const QByteArray itau = GerarRemessa(341, LayoutCnab::C400, {"LOJA TESTE LTDA", "12345678000190", contaDe(341)}, 17, quando, {i});
    // The fine's own record comes between the detail and the trailer, so one title gives four
    // records and the trailer has index 3 and sequence number 4. Interest per day is the same 1.23
    // as in the Bradesco file.
    conferir(itau, 400,
             {{0, 27, 4, "0057"}, {0, 31, 2, "00"}, {0, 33, 5, "12345"}, {0, 38, 1, "7"}, {0, 77, 3, "341"},
              {1, 1, 1, "1"}, {1, 2, 2, "02"}, {1, 4, 14, "12345678000190"}, {1, 18, 4, "0057"}, {1, 24, 5, "12345"},
              {1, 29, 1, "7"}, {1, 63, 8, "00000025"}, {1, 84, 3, "109"}, {1, 108, 1, "I"}, {1, 109, 2, "01"},
              {1, 157, 2, "09"}, {1, 159, 2, "00"}, {1, 161, 13, "0000000000123"}, {1, 386, 6, "230225"}, {1, 392, 2, "05"},
              {1, 395, 6, "000002"},
              // the fine in its own record (type 2)
              {2, 1, 1, "2"}, {2, 2, 1, "2"}, {2, 3, 8, "23022025"}, {2, 11, 13, "0000000000200"}, {2, 24, 371, brancos(371)},
              {2, 395, 6, "000003"}, {3, 1, 1, "9"}, {3, 395, 6, "000004"}});
}

// One bad payer document stops the whole remittance: GerarRemessa throws instead of leaving the
// title out.
TEST(Cnab, DocumentoDoPagadorInvalidoParaTudo)
{
    // Ten digits fit neither a CPF (11) nor a CNPJ (14).
    QVector<TituloRemessa> ts{titulo(237, 1, "10.00", "1234567890")};
    try {
        GerarRemessa(237, LayoutCnab::C400, {"LOJA", "12345678000190", contaDe(237)}, 1, QDateTime::currentDateTime(), ts);
        FAIL();
    } catch (const ErroBoleto &e) {
        // The message is compared whole, line break included. It shows the document as typed and
        // the name with its accents, not the form written to the records.
        EXPECT_EQ(QString::fromStdString(e.what()), "Erro com CPF/CNPJ Cliente: \r\n1234567890 | JOSÉ DA SILVA");
    }
}

// Reads sample returns for two banks in each layout and checks that they give the same title data,
// except where the bank or layout really differs.
TEST(Cnab, RetornosLidos)
{
    // Only the first title is checked field by field, and its paid amount is the value plus
    // interest: 150.75 + 1.50 = 152.25. The others are there for their occurrence codes.
    const QVector<fakes::TituloAmostra> ts{{"000000000028", "2", "06", "150.75", "152.25", "1.50", "0"},
                                           {"000000000039", "3", "02", "10.00", {}},
                                           {"000000000040", "4", "10", "10.00", {}},
                                           {"000000000051", "5", "99", "10.00", {}}};
    // tipos holds the expected type for each title in order. Code "10" gives 118 in the CNAB 400
    // cases and 0 in the CNAB 240 ones; "99" gives 0 in all four.
    struct Caso {
        int banco;
        LayoutCnab layout;
        QVector<int> tipos;
        // The number once NossoNumeroSemDigito has run on 000000000028: three banks lose the last
        // digit and give "2", while Itaú's case keeps it and gives "28".
        QString nn;
    } casos[] = {{237, LayoutCnab::C400, {205, 246, 118, 0}, "2"},
                 {341, LayoutCnab::C400, {205, 246, 118, 0}, "28"},
                 {1, LayoutCnab::C240, {205, 246, 0, 0}, "2"},
                 {756, LayoutCnab::C240, {205, 246, 0, 0}, "2"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.banco);
        const QByteArray arq = c.layout == LayoutCnab::C400 ? fakes::RetornoCnab400(c.banco, 33, QDate(2025, 3, 13), ts)
                                                            : fakes::RetornoCnab240(c.banco, 33, QDate(2025, 3, 13), ts);
        const ArquivoRetorno r = LerRetorno(c.banco, c.layout, arq);
        EXPECT_EQ(r.dataArquivo, QDate(2025, 3, 13));
        EXPECT_EQ(r.numeroArquivo, 33);
        // An occurrence without a type of ours still counts as a title, so all four must come
        // back. The fatal check also protects the indexing below.
        ASSERT_EQ(r.titulos.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.titulos[i].tipoOcorrencia, c.tipos[i]) << i;
        const TituloRetorno &t = r.titulos[0];
        EXPECT_EQ(NossoNumeroSemDigito(c.banco, c.layout, t.nossoNumero), c.nn);
        EXPECT_EQ(t.numeroDocumento, "2");
        EXPECT_EQ(t.codigoOcorrencia, "06");
        EXPECT_EQ(t.valorDocumento.toString(2), "150.75");
        EXPECT_EQ(t.valorPago.toString(2), "152.25");
        EXPECT_EQ(t.juros.toString(2), "1.50");
        EXPECT_EQ(t.despesa.toString(2), "1.50");
        // One day before the file and credit dates, so a reader that took the wrong date field
        // would be noticed.
        EXPECT_EQ(t.dataOcorrencia, QDate(2025, 3, 12));
        EXPECT_EQ(t.dataCredito, QDate(2025, 3, 13));
        // another bank's file is refused
        EXPECT_THROW(LerRetorno(c.banco == 237 ? 341 : 237, c.layout, arq), ErroBoleto);
    }
}
