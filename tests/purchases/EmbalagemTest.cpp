// Packaging factor and the supplier's packaging marker in product names; default taxation of a
// product registered from a note, and the bonus goods rules.
#include "purchases/Embalagem.h"
#include "purchases/TributacaoPadrao.h"
#include "purchases/ParcelasCompra.h"
#include "purchases/TextosCompras.h"

#include "tests/core/cash/Apoio.h"

#include <gtest/gtest.h>

namespace {

using apoio::D;
using apoio::inserir;
using db::Decimal;

// One cleaning case: the name as the supplier writes it, the unit passed beside it and the name
// expected back.
struct Limpeza {
    const char *descricao, *unidade, *resultado;
};

TEST(Embalagem, DescricoesTrabalhadas)
{
    // The packaging words are shared by the whole process, so the test sets them before using
    // them. Two empty lists leave the built-in words in force: CX, CAIXA and FD are still
    // recognised below.
    DefinirVocabularioEmbalagem({}, {});
    // The unit takes part in the decision: FEIJAO CARIOCA FD 10KG loses its tail when the unit is
    // KG and keeps it when the unit is FD. In 20X40G just the count goes, since 40G belongs to the
    // product. A marker cut short (CX/0006/U) is left alone, and so is CAIXA 12, where cutting
    // would leave no name.
    const Limpeza casos[] = {
        {"PEPSI PET 2L CAIXA C/6", "UN", "PEPSI PET 2L"},
        {"AGUA MINERAL 500ML CX/0020/UN", "CX", "AGUA MINERAL 500ML"},
        {"BISCOITO RECHEADO 20X40G", "CX", "BISCOITO RECHEADO 40G"},
        {"AGUA MINERAL 500ML 12X1", "FD", "AGUA MINERAL 500ML"},
        {"OLEO SOJA 900ML CX C/20", "CX", "OLEO SOJA 900ML"},
        {"FEIJAO CARIOCA FD 10KG", "KG", "FEIJAO CARIOCA"},
        {"FEIJAO CARIOCA FD 10KG", "FD", "FEIJAO CARIOCA FD 10KG"},
        {"COCA COLA 2L PET CX/0006/U", "CX", "COCA COLA 2L PET CX/0006/U"},
        {"CAIXA 12", "CX", "CAIXA 12"},
        {"TERM CARTAO", "UN", "TERM CARTAO"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(LimparDescricaoEmbalagem(QString::fromUtf8(c.descricao), QString::fromUtf8(c.unidade)),
                  QString::fromUtf8(c.resultado))
            << c.descricao << " / " << c.unidade;
}

// A fator of 0 goes with ffNenhuma and means that no factor could be deduced, which is not the
// same as a factor of one.
struct Fator {
    const char *un, *ut, *descricao, *qCom, *qTrib;
    int fator;
    TFonteFator fonte;
};

TEST(Embalagem, FatorDeduzido)
{
    DefinirVocabularioEmbalagem({}, {});
    // The note's quantities give 24 ÷ 2 = 12, while 25 ÷ 2 = 12.5 is no whole number and gives 0.
    // A small rounding difference passes (12.0005), a larger one does not (12.002). The unit's own
    // word wins over the description: DUZIAS gives 12 in spite of C/30. A plain UN gets no factor,
    // though its quantities and its description both suggest 12.
    const Fator casos[] = {
        {"CX", "UN", "", "2", "24", 12, TFonteFator::ffXmlTributavel},
        {"CX", "UN", "", "2", "25", 0, TFonteFator::ffNenhuma},
        {"CX", "UN", "", "1", "12.0005", 12, TFonteFator::ffXmlTributavel},
        {"CX", "UN", "", "1", "12.002", 0, TFonteFator::ffNenhuma},
        {"CX12", "", "", "1", "1", 12, TFonteFator::ffUnidade},
        {"CX 12", "", "", "1", "1", 12, TFonteFator::ffUnidade},
        {"CX12UN", "", "COCA CX C/12", "1", "1", 12, TFonteFator::ffDescricao},
        {"FD", "", "SUCO FD/06/UN", "1", "1", 6, TFonteFator::ffDescricao},
        {"PCT", "", "BISCOITO 20X40G", "1", "1", 20, TFonteFator::ffDescricao},
        {"DUZIAS", "", "OVOS C/30", "1", "1", 12, TFonteFator::ffUnidade},
        // pattern 3 finds 600 (out of range), pattern 4 then gives 24
        {"CX", "", "COPO CX 600 24X200ML", "1", "1", 24, TFonteFator::ffDescricao},
        {"UN", "CX", "AGUA CX C/12", "2", "24", 0, TFonteFator::ffNenhuma},
    };
    for (const auto &c : casos) {
        const TFatorEmbalagem f = DeduzirFatorEmbalagem(QString::fromUtf8(c.un), QString::fromUtf8(c.ut),
                                                        QString::fromUtf8(c.descricao), D(c.qCom), D(c.qTrib));
        EXPECT_EQ(f.Fator, c.fator) << c.un << " " << c.descricao << " " << c.qTrib;
        EXPECT_EQ(int(f.Fonte), int(c.fonte)) << c.un << " " << c.descricao;
        // Exato marks a factor computed from the note's own quantities; one read from the unit or
        // the description is an inference and stays unmarked.
        EXPECT_EQ(f.Exato, c.fonte == TFonteFator::ffXmlTributavel);
    }
    EXPECT_EQ(DeduzirFatorEmbalagem("CX", "UN", "", D("2"), D("24")).Explicacao, QStringLiteral("CX com 12 UN (informado na nota)"));
    EXPECT_EQ(DeduzirFatorEmbalagem("DZ", "", "", D("1"), D("1")).Explicacao, QStringLiteral("DZ = 12 unidades (pela unidade)"));
}

TEST(Embalagem, CaraDemaisPelaMediana)
{
    TLinhaEntrada l;
    l.UnidadeEntrada = QStringLiteral("CX");
    l.QtdVenda = D("1");
    l.QtdEntrada = D("10");
    l.MedianaDaNota = D("5.00");
    // 20.00 is four times the note's median, so a CX row still converted one to one is taken as a
    // whole package. At 5.00, the median itself, ten of them pass as loose units.
    l.ValorUnitario = D("20.00");
    EXPECT_TRUE(l.EntraComoEmbalagem());
    l.ValorUnitario = D("5.00");
    EXPECT_FALSE(l.EntraComoEmbalagem());
    // A single CX counts as a package even at the median price, so the quantity bought matters as
    // well as the price.
    l.QtdEntrada = D("1");
    EXPECT_TRUE(l.EntraComoEmbalagem());
    // A sale quantity of 12 means that the package is already converted, and the row is no longer
    // suspect.
    l.QtdVenda = D("12");
    EXPECT_FALSE(l.EntraComoEmbalagem());
    l.DescricaoLocal = QStringLiteral("AGUA 500ML");
    l.DescricaoFornecedor = QStringLiteral("AGUA MINERAL 500ML CX/12");
    EXPECT_TRUE(l.TemNomeCruDoFornecedor());
    l.DescricaoLocal = QStringLiteral("AGUA COM GAS");
    EXPECT_FALSE(l.TemNomeCruDoFornecedor());
}

class Tributacao : public apoio::Fixture {};

TEST_F(Tributacao, PalavraDesligadaNoCadastro)
{
    // A row with ATIVO = 'N' switches off a built-in word and a new active row adds one. The
    // commit comes before the load, which replaces the words held by the process.
    c().execute(QStringLiteral("UPDATE EMBALAGEM_TERMO SET ATIVO = 'N' WHERE TERMO = 'CAIXA'"));
    inserir(c(), QStringLiteral("EMBALAGEM_TERMO"), {{"TERMO", "ENGRAD"}, {"TIPO", "T"}, {"ATIVO", "S"}});
    c().commit();
    CarregarVocabularioEmbalagem(c());
    EXPECT_FALSE(EhTermoDeTransporte(QStringLiteral("CAIXA")));
    EXPECT_TRUE(EhTermoDeTransporte(QStringLiteral("engrad")));
    EXPECT_TRUE(LimparDescricaoEmbalagem(QStringLiteral("PEPSI PET 2L CAIXA C/6"), QStringLiteral("UN")).contains(QStringLiteral("CAIXA")));
    EXPECT_EQ(LimparDescricaoEmbalagem(QStringLiteral("REFRIGERANTE 2L ENGRAD/06/UN"), QStringLiteral("CX")), QStringLiteral("REFRIGERANTE 2L"));
    // Puts the built-in words back, because the ones loaded here would otherwise stay for the
    // tests that run later in the same process.
    DefinirVocabularioEmbalagem({}, {});
}

TEST_F(Tributacao, CamadasDaTributacaoPadrao)
{
    c().execute(QStringLiteral("UPDATE EMPRESA SET CFOP = '5102', CST_ICMS = '000', ALIQ_ICMS = 17 WHERE CODIGO = 1"));
    // EMPRESA 0 is the row shared by the companies and EMPRESA 1 the company's own. Both hold the
    // same NCM, so the CFOP tells which one answered: 5102 for the shared row, 5101 for the own
    // one.
    inserir(c(), QStringLiteral("TB_TRIBNCM"), {{"EMPRESA", 0}, {"NCM", "22021000"}, {"ORIGEM", ""}, {"DESTINO", ""}, {"CFOP", 5102},
                                                {"CSTICMS", "20"}, {"ALIQ_ICMS", D("12")}, {"REDUCAO_BASE", D("10")}});
    inserir(c(), QStringLiteral("TB_TRIBNCM"), {{"EMPRESA", 1}, {"NCM", "22021000"}, {"ORIGEM", ""}, {"DESTINO", ""}, {"CFOP", 5101},
                                                {"CSTICMS", "60"}, {"ALIQ_ICMS", D("0")}, {"REDUCAO_BASE", D("0")}});
    c().commit();
    const QVariantHash emp = LerEmpresaFiscal(c(), 1);
    // An NCM of seven digits finds no row and falls to the company. Either code of the supplier is
    // enough to reveal ST: 010/5102 does it by the CST and 041/5405 by the CFOP, whereas 041/5102
    // has neither sign.
    struct Caso {
        const char *ncm, *cst, *csosn, *cfop, *cfopEsperado, *cstEsperado, *fonte;
    } casos[] = {
        {"00000000", "000", "", "5102", "5102", "000", "Empresa"},
        {"2202100", "000", "", "5102", "5102", "000", "Empresa"},
        {"22021000", "000", "", "5102", "5101", "060", "NCM 22021000"},      // the company's row over the shared one
        {"", "500", "500", "5102", "5405", "060", "ST da nota (500/5102)"},
        {"", "041", "", "5405", "5405", "060", "ST da nota (041/5405)"},
        {"", "010", "", "5102", "5405", "060", "ST da nota (010/5102)"},
        {"", "041", "", "5102", "5102", "000", "Empresa"},
    };
    for (const auto &k : casos) {
        TContextoFiscalEntrada ctx;
        ctx.NCM = QString::fromUtf8(k.ncm);
        ctx.CSTFornecedor = QString::fromUtf8(k.cst);
        ctx.CSOSNFornecedor = QString::fromUtf8(k.csosn);
        ctx.CFOPFornecedor = QString::fromUtf8(k.cfop);
        ctx.Origem = 0;
        const TTributacaoResolvida t = ResolverTributacao(&c(), emp, ctx);
        EXPECT_EQ(t.CFOP, QString::fromUtf8(k.cfopEsperado)) << k.ncm << " " << k.cst;
        EXPECT_EQ(t.CSTICMS, QString::fromUtf8(k.cstEsperado)) << k.ncm << " " << k.cst;
        EXPECT_EQ(t.Fonte, QString::fromUtf8(k.fonte)) << k.ncm << " " << k.cst;
        if (t.Fonte.startsWith(QStringLiteral("ST"))) {
            EXPECT_EQ(t.CFOPExterno, QStringLiteral("6404"));
            EXPECT_EQ(t.CSOSN, QStringLiteral("500"));
        }
    }
    // A context left at its defaults has no NCM and no supplier codes, so the company's values
    // fill the product. The rate goes in under ALIQ_ICM, the product's spelling, and MVA is left
    // out rather than written as zero.
    QVariantHash prod;
    TContextoFiscalEntrada ctx;
    AplicarTributacaoPadrao(&c(), prod, emp, ctx);
    EXPECT_EQ(prod.value("CFOP").toString(), QStringLiteral("5102"));
    EXPECT_EQ(prod.value("ALIQ_ICM").value<Decimal>(), D("17"));
    EXPECT_FALSE(prod.contains("MVA"));
}

TEST_F(Tributacao, BonificacaoPorCfopEModoDeCusteio)
{
    // the CFOP register answers over the built-in list; a point is ignored, three digits never count
    c().execute(QStringLiteral("UPDATE CFOP SET NAO_ONEROSA = 'N' WHERE TRIM(CODIGO) = '5910'"));
    c().commit();
    EXPECT_FALSE(EhCFOPNaoOnerosa(&c(), QStringLiteral("5.910")));
    // Without a connection the register cannot be asked and the built-in list decides, so the same
    // code gets the opposite answer.
    EXPECT_TRUE(EhCFOPNaoOnerosa(nullptr, QStringLiteral("5.910")));
    EXPECT_FALSE(EhCFOPNaoOnerosa(nullptr, QStringLiteral("591")));

    TLoteBonificado l;
    l.QtdPaga = D("15");
    l.ValorPago = D("35.89");
    l.QtdRecebida = D("45");
    l.TemBonificacao = true;
    // Spreading divides what was paid by everything received: 35.89 ÷ 45 = 0.7976. Ignoring the
    // bonus divides by the paid units: 35.89 ÷ 15 = 2.3927. The document mode has no cost per lot
    // and answers -1.
    EXPECT_EQ(CustoDoLote(l, TModoCusteioBonificacao::mcRateio), D("0.7976"));
    EXPECT_EQ(CustoDoLote(l, TModoCusteioBonificacao::mcIgnora), D("2.3927"));
    EXPECT_EQ(CustoDoLote(l, TModoCusteioBonificacao::mcDocumento), D("-1"));
    EXPECT_FALSE(LoteSoDeBrinde(l));
    // With nothing paid the lot is a pure gift; ignoring the bonus would divide by zero, so -1
    // comes back here too.
    l.QtdPaga = D("0");
    EXPECT_TRUE(LoteSoDeBrinde(l));
    EXPECT_EQ(CustoDoLote(l, TModoCusteioBonificacao::mcIgnora), D("-1"));
    c().execute(QStringLiteral("UPDATE EMPRESA SET CUSTEIO_BONIFICACAO = 'R' WHERE CODIGO = 1"));
    c().commit();
    EXPECT_EQ(int(ModoCusteioBonificacao(&c(), 1)), int(TModoCusteioBonificacao::mcRateio));
}

TEST(TextosCompras, ContagensZeroEPlurais)
{
    using namespace textos_compras;
    EXPECT_TRUE(TextoConversaoEmbalagem(0, 0, 0).isEmpty());
    // Counts of zero drop their lines, so the single deduced item comes first, in the singular,
    // followed directly by the closing advice.
    const QString so = TextoConversaoEmbalagem(0, 1, 0);
    EXPECT_TRUE(so.startsWith(QStringLiteral("• 1 item com fator deduzido da unidade ou da descrição. Confira a coluna Qtd.Unid.\r\n\r\nVale conferir")));
    EXPECT_TRUE(NotaCadastroProdutosDaNota(0).isEmpty());
    EXPECT_FALSE(TextoAjusteDescricao(2, 0, false).contains(QStringLiteral("★")));
    EXPECT_TRUE(TextoAjusteDescricao(2, 1, false).contains(QStringLiteral("1 item marcado com ★ já existe")));
    EXPECT_FALSE(TextoAjusteDescricao(2, 3, true).contains(QStringLiteral("★")));
    EXPECT_TRUE(NotaAjusteDescricao(1).endsWith(QStringLiteral(" O ★ marca produto que já existe no cadastro.")));
    // The third argument counts the whole note, including the row being edited: 3 items leave 2
    // others.
    EXPECT_EQ(TextoAplicarATodos(QStringLiteral("margem de lucro"), D("35.5"), 3),
              QStringLiteral("Aplicar margem de lucro de 35,5% aos outros 2 itens da nota?"));
    EXPECT_EQ(TextoCadastroProdutosDaNota(3, 1, 0, 0), QStringLiteral("Produtos cadastrados:\t\t3\r\nVinculados a produto existente:\t1"));
}

} // namespace
