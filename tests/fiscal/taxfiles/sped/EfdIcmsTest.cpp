// The EFD ICMS/IPI blocks from a staged month: block 0 (the company, the accountant, the staged
// participants, units and products with their unit conversions, the text clean-ups, a month
// without movement) and blocks H and 1.

#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"
#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <gtest/gtest.h>

using namespace sped;

namespace {

class Bloco0 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("efd_icms")));
        TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("efd_icms")));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        con = banco->conectar();
        for (const char *t : {"SPED_PRODUTOS", "SPED_PARTICIPANTES", "SPED_UNIDADE", "SPED_C170", "SPED_C100", "SPED_H010", "SPED_H005", "SPED_1601", "SPED_C190", "SPED_AJUSTES",
                              "SPED_CONFIG", "CONTADOR", "EMPRESA"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        teste::InserirMinimo(*con, QStringLiteral("EMPRESA"),
                             {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("RAZAO"), QStringLiteral("MERCADO SÃO JOÃO LTDA")},
                              {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO SÃO JOÃO")}, {QStringLiteral("CNPJ"), QStringLiteral("11.222.333/0001-81")},
                              {QStringLiteral("IE"), QStringLiteral("110.042.490.114")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                              {QStringLiteral("ID_CIDADE"), 3550308}, {QStringLiteral("CEP"), QStringLiteral("01310100")},
                              {QStringLiteral("FONE"), QStringLiteral("(11) 3333-4444")}, {QStringLiteral("ENDERECO"), QStringLiteral("AVENIDA SÃO JOÃO")},
                              {QStringLiteral("NUMERO"), QStringLiteral("100")}, {QStringLiteral("BAIRRO"), QStringLiteral("CENTRO")}},
                             QStringLiteral("N"));
        con->commit();
        sql(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_PERFIL, IND_ATIV) VALUES (1, 'B', 'I')"));
        sql(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, CNPJ, CRC, CEP, COD_MUN, FK_EMPRESA) "
                           "VALUES (1, 'ANA CONTADORA', '52998224725', '529.982.247-25', '1SP123', '01310100', 3550308, 1)"));
        arquivo = std::make_unique<efd::TArquivoEfd>(efd::TArquivoEfd::BlocosIcmsIpi());
        arquivo->DT_INI = QDate(2026, 11, 1);
        arquivo->DT_FIN = QDate(2026, 11, 30);
    }
    void sql(const QString &s, const QVariantHash &p = {})
    {
        con->execute(s, p);
        con->commit();
    }
    // The lines of block 0 as written.
    QStringList bloco0()
    {
        QStringList r;
        for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
            if (l.startsWith(QStringLiteral("|0")))
                r << l;
        return r;
    }
    static teste::Banco *banco;
    std::unique_ptr<db::Connection> con;
    std::unique_ptr<efd::TArquivoEfd> arquivo;
};
teste::Banco *Bloco0::banco = nullptr;

TEST_F(Bloco0, SemMovimentoEmpresaEContador)
{
    GeraBloco0(*arquivo, *con, {7, 1, 1, false});
    EXPECT_EQ(bloco0(), (QStringList{
                            QStringLiteral("|0000|020|0|01112026|30112026|MERCADO SÃO JOÃO LTDA|11222333000181||SP|110042490114|3550308|||B|0|"),
                            QStringLiteral("|0001|0|"),
                            QStringLiteral("|0005|MERCADO SÃO JOÃO|01310100|AVENIDA SÃO JOÃO|100||CENTRO|1133334444|||"),
                            // The CPF held in the CNPJ field is no CNPJ: left empty.
                            QStringLiteral("|0100|ANA CONTADORA|52998224725|1SP123||01310100||||||||3550308|"),
                            QStringLiteral("|0990|5|"),
                        }));
    // Field counts, REG counted: 0000 15, 0005 10, 0100 14.
    const QStringList l = bloco0();
    EXPECT_EQ(l[0].count(QLatin1Char('|')) - 1, 15);
    EXPECT_EQ(l[2].count(QLatin1Char('|')) - 1, 10);
    EXPECT_EQ(l[3].count(QLatin1Char('|')) - 1, 14);
}

TEST_F(Bloco0, ParticipantesUnidadesProdutosEConversoes)
{
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_PERFIL = 'X', IND_ATIV = 'C'"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, CNPJ, IE, COD_MUN, ENDERECO, NUMERO, BAIRRO) "
                       "VALUES (2, 7, 110, 'JOSÉ\tAÇÃO | CIA', '12345678000195', 'ISENTO', 3304557, ' RUA A ', '5', 'CENTRO')"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME, CPF, COD_MUN) VALUES (1, 7, 220, 'MARIA', '12345678909', 3550308)"));
    sql(QStringLiteral("INSERT INTO SPED_PARTICIPANTES (CODIGO, FK_SPED, COD_PART, NOME) VALUES (3, 8, 330, 'DE OUTRO SPED')"));
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (1, 7, 'UN', 'UNIDADE')"));
    sql(QStringLiteral("INSERT INTO SPED_UNIDADE (CODIGO, FK_SPED, UNIDADE, DESCRICAO) VALUES (2, 7, 'CX', 'CAIXA')"));
    sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE) "
                       "VALUES (1, 7, 5, 'AÇÚCAR', 'SEM GTIN', '00', '17019900', 1)"));
    sql(QStringLiteral("INSERT INTO SPED_PRODUTOS (CODIGO, FK_SPED, FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE) "
                       "VALUES (2, 7, 6, 'CAFE', ' 7891234567895 ', '11', '09012100', 99)"));
    sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, NUM_DOC) VALUES (1, 7, 1)"));
    for (auto [cod, un] : std::initializer_list<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}})
        sql(QStringLiteral("INSERT INTO SPED_C170 (CODIGO, FK_C100, FK_PRODUTO, FK_UNIDADE) VALUES (:C, 1, 5, :U)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("U"), un}});
    GeraBloco0(*arquivo, *con, {7, 1, 0, true});
    const QStringList l = bloco0();
    ASSERT_EQ(l.size(), 11) << qPrintable(l.join(QLatin1Char('\n')));
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("|0000|020|1|")));
    EXPECT_TRUE(l[0].endsWith(QStringLiteral("|A|1|")));   // an unknown profile: A; not industrial: 1
    EXPECT_TRUE(l[2].startsWith(QStringLiteral("|0005|")));   // no accountant chosen: no 0100
    EXPECT_EQ(l[3], QStringLiteral("|0150|220|MARIA|1058||12345678909||3550308||||||"));
    EXPECT_EQ(l[4], QStringLiteral("|0150|110|JOSE ACAO   CIA|1058|12345678000195||ISENTO|3304557||RUA A|5||CENTRO|"));
    EXPECT_EQ(l[4].count(QLatin1Char('|')) - 1, 13);
    EXPECT_EQ(l[5], QStringLiteral("|0190|CX|CAIXA|"));
    EXPECT_EQ(l[6], QStringLiteral("|0190|UN|UNIDADE|"));
    EXPECT_EQ(l[7], QStringLiteral("|0200|5|ACUCAR|||UN|00|17019900||||||"));
    EXPECT_EQ(l[7].count(QLatin1Char('|')) - 1, 13);
    EXPECT_EQ(l[8], QStringLiteral("|0220|CX|1,000000||"));
    // A unit that is not staged: UNID_INV empty and no conversions; "11" is type 99.
    EXPECT_EQ(l[9], QStringLiteral("|0200|6|CAFE|7891234567895|||99|09012100||||||"));
    EXPECT_EQ(l[10], QStringLiteral("|0990|11|"));
}

// Blocks H and 1: the inventory or its absence, the reasons, the company's answers of 1010 and
// the run's own 1601 rows.
TEST_F(Bloco0, BlocosHE1)
{
    auto linhasDe = [&](QChar bloco) {
        QStringList r;
        for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
            if (l.startsWith(QLatin1Char('|') + bloco) && !l.contains(QStringLiteral("001|")) && !l.contains(QStringLiteral("990|")))
                r << l;
        arquivo->Limpar();
        return r;
    };
    // February without inventory: 31/12 of the year before; March asked but nothing staged: its last day.
    arquivo->DT_INI = QDate(2026, 2, 1);
    arquivo->DT_FIN = QDate(2026, 2, 28);
    GeraBlocoH(*arquivo, *con, 7, {});
    EXPECT_EQ(linhasDe(u'H'), QStringList{QStringLiteral("|H005|31122025|0,00|01|")});
    arquivo->DT_INI = QDate(2026, 3, 1);
    arquivo->DT_FIN = QDate(2026, 3, 31);
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 2});
    EXPECT_EQ(linhasDe(u'H'), QStringList{QStringLiteral("|H005|31032026|0,00|01|")});

    sql(QStringLiteral("DELETE FROM SPED_H010"));
    sql(QStringLiteral("DELETE FROM SPED_H005"));
    sql(QStringLiteral("INSERT INTO SPED_H005 (CODIGO, FK_SPED, DT_INV, VL_INV) VALUES (4, 7, '2026-03-31', 150.5)"));
    sql(QStringLiteral("INSERT INTO SPED_H005 (CODIGO, FK_SPED, DT_INV, VL_INV) VALUES (5, 8, '2026-03-31', 999)"));
    sql(QStringLiteral("INSERT INTO SPED_H010 (CODIGO, FK_H005, FK_PRODUTO, FK_UNIDADE, QTD, VL_UNIT, VL_ITEM, CST_ICMS, BC_ICMS, VL_ICMS) "
                       "VALUES (1, 4, 5, 'UN', 10.5, 14.33, 150.5, '60', 150.5, 27.09)"));
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 2});
    EXPECT_EQ(linhasDe(u'H'), (QStringList{QStringLiteral("|H005|31032026|150,50|02|"),
                                          QStringLiteral("|H010|5|UN|10,500|14,330000|150,50|0|||||"),
                                          QStringLiteral("|H020|060|150,50|27,09|")}));
    GeraBlocoH(*arquivo, *con, 7, {true, QDate(2026, 3, 31), 1});
    EXPECT_EQ(linhasDe(u'H').size(), 2);   // reason 01: no H020

    // IND_CART "S" without rows of the run: "N" and no 1601; the run's rows, codes as whole numbers.
    sql(QStringLiteral("DELETE FROM SPED_1601"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_CART = 'S', IND_EXP = 'S'"));
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, FK_SPED, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (1, 8, '31', 5, 0, 0, 2)"));
    EXPECT_FALSE(Tem1601(*con, 1, 7));
    GeraBlocoB1(*arquivo, *con, 1, 7);
    const QStringList b1 = linhasDe(u'1');
    EXPECT_EQ(b1, QStringList{QStringLiteral("|1010|S|N|N|N|N|N|N|N|N|N|N|N|N|")});
    EXPECT_EQ(b1[0].count(QLatin1Char('|')) - 1, 14);
    sql(QStringLiteral("INSERT INTO SPED_1601 (CODIGO, FK_SPED, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS, FK_EMPRESA) VALUES (2, 7, ' 0003005', 1234.5, 0, 10, 1)"));
    ASSERT_TRUE(Tem1601(*con, 1, 7));
    GeraBlocoB1(*arquivo, *con, 1, 7);
    Gera1601(*arquivo, *con, 7);
    EXPECT_EQ(linhasDe(u'1'), (QStringList{QStringLiteral("|1010|S|N|N|N|N|N|S|N|N|N|N|N|N|"), QStringLiteral("|1601|3005||1234,50|0,00|10,00|")}));
    sql(QStringLiteral("UPDATE SPED_1601 SET COD_PART_IP = '3 - REDE' WHERE CODIGO = 2"));
    EXPECT_THROW(Gera1601(*arquivo, *con, 7), efd::EArquivoEfd);
}

// Block E: the ICMS due with its E116 (due date, month, the missing revenue code), the Simples
// company's own ICMS kept out, an adjustment without a document, the ST carry and the IPI block of
// an industrial company.
TEST_F(Bloco0, BlocoE)
{
    auto doc = [&](int cod, const char *oper, const char *cfop, const char *icms, const char *st) {
        sql(QStringLiteral("INSERT INTO SPED_C100 (CODIGO, FK_SPED, COD_SIT, IND_OPER) VALUES (:C, 7, '00', :O)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("O"), QString::fromLatin1(oper)}});
        sql(QStringLiteral("INSERT INTO SPED_C190 (CODIGO, FK_C100, CFOP, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST) VALUES (:C, :C, :F, :I, :B, :T)"),
            {{QStringLiteral("C"), cod}, {QStringLiteral("F"), QString::fromLatin1(cfop)}, {QStringLiteral("I"), QString::fromLatin1(icms)},
             {QStringLiteral("B"), QString::fromLatin1(st)}, {QStringLiteral("T"), QString::fromLatin1(st)}});
    };
    sql(QStringLiteral("DELETE FROM SPED_C190"));
    sql(QStringLiteral("DELETE FROM SPED_AJUSTES"));
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 3"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_ATIV = 'C', COD_REC_DEB_ICMS = NULL"));
    doc(1, "1", "5102", "1800", "0");
    doc(2, "0", "1102", "300", "80");   // an entry: 300 of credit and 80 of ST credit
    doc(3, "1", "5405", "0", "30");     // 30 of ST retained
    sql(QStringLiteral("INSERT INTO SPED_AJUSTES (CODIGO, FK_SPED, REG, COD_AJ_APUR, DESCR_COMPL_AJ, VL_AJ) VALUES (1, 7, 'E111', 'SP020000', 'ESTORNO', 0)"));
    arquivo->DT_INI = QDate(2024, 3, 1);
    arquivo->DT_FIN = QDate(2024, 3, 31);
    TResultadoBlocoE r = GeraBlocoE(*arquivo, *con, {7, 1});
    QStringList e;
    for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (l.startsWith(QStringLiteral("|E")))
            e << l;
    arquivo->Limpar();
    ASSERT_EQ(e.size(), 8) << qPrintable(e.join(QLatin1Char('\n')));
    EXPECT_EQ(e[0], QStringLiteral("|E001|0|"));
    EXPECT_EQ(e[1], QStringLiteral("|E100|01032024|31032024|"));
    EXPECT_EQ(e[2], QStringLiteral("|E110|1800,00|0,00|0,00|0,00|300,00|0,00|0,00|0,00|0,00|1500,00|0,00|1500,00|0,00|0,00|"));
    EXPECT_EQ(e[3], QStringLiteral("|E111|SP020000|ESTORNO|0,00|"));   // no document: no E113
    EXPECT_EQ(e[4], QString::fromUtf8("|E116|000|1500,00|30042024|||||Apuração mensal - saldo devedor de ICMS|032024|"));
    EXPECT_EQ(e[4].count(QLatin1Char('|')) - 1, 10);
    EXPECT_EQ(e[5], QStringLiteral("|E200|SP|01032024|31032024|"));
    EXPECT_EQ(e[6], QStringLiteral("|E210|1|0,00|0,00|0,00|80,00|0,00|30,00|0,00|0,00|0,00|0,00|0,00|50,00|0,00|"));
    EXPECT_EQ(e[7], QStringLiteral("|E990|8|"));
    EXPECT_TRUE(r.AvisoImportante.startsWith(QStringLiteral("AVISO IMPORTANTE: SPED tem saldo devedor de ICMS R$ 1.500,00 mas")));
    EXPECT_TRUE(r.AvisoImportante.endsWith(QStringLiteral("WHERE FK_EMPRESA=1. Confirme o codigo correto com seu contador.")));
    EXPECT_EQ(r.E110.VlIcmsRecolher.rounded(2).toString(2), QStringLiteral("1500.00"));

    // Simples Nacional: own ICMS out of E110 with the notice, ST kept; industrial: E500 and E520.
    sql(QStringLiteral("UPDATE EMPRESA SET CRT = 1"));
    sql(QStringLiteral("UPDATE SPED_CONFIG SET IND_ATIV = 'i', COD_REC_DEB_ICMS = '046-2'"));
    r = GeraBlocoE(*arquivo, *con, {7, 1});
    e.clear();
    for (const QString &l : QString::fromLatin1(arquivo->Conteudo()).split(QStringLiteral("\r\n")))
        if (l.startsWith(QStringLiteral("|E")))
            e << l;
    arquivo->Limpar();
    ASSERT_EQ(r.Avisos.size(), 1);
    EXPECT_TRUE(r.Avisos[0].startsWith(QStringLiteral("AVISO: empresa Simples Nacional (CRT=1) com ICMS proprio destacado nos C190 (deb R$ 1.800,00 / cred R$ 300,00).")));
    EXPECT_TRUE(r.AvisoImportante.isEmpty());
    EXPECT_EQ(e[2], QStringLiteral("|E110|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|"));
    EXPECT_TRUE(e.contains(QStringLiteral("|E500|0|01032024|31032024|")));
    EXPECT_TRUE(e.contains(QStringLiteral("|E520|0,00|0,00|0,00|0,00|0,00|0,00|0,00|")));
    EXPECT_FALSE(e.join(QString()).contains(QStringLiteral("|E116|")));
}

TEST(TextosDoBloco0, LimpoESimples)
{
    EXPECT_EQ(TextoLimpo(QStringLiteral(" (11) 3333-4444 ")), QStringLiteral("1133334444"));
    EXPECT_EQ(TextoLimpo(QStringLiteral("11.222.333/0001-81")), QStringLiteral("11222333000181"));
    EXPECT_EQ(TextoSimples(QStringLiteral("Ação Çá ñ\tü€")), QStringLiteral("Acao Ca n u "));
    EXPECT_EQ(CstIcms3(QStringLiteral("60")), QStringLiteral("060"));
    EXPECT_EQ(CstIcms3(QStringLiteral(" 160")), QStringLiteral("160"));
}

} // namespace
