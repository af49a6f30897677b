/*
 * Fills a benchmark database with one month of fiscal data, scaled by a fraction. The fixed rows
 * come first, then products and persons, then the documents and their items, generated inside the
 * engine from a running number :I. Codes, dates, units and amounts are all arithmetic on :I, so a
 * load is repeatable and items find their document without a lookup. Documents with an access key
 * go through ComChave() and lacoK(), the other rows through laco(). The counts returned are those
 * the loops used, and the expected totals in TMesSped rest on them.
 */
#include "bench/CargaSped.h"

#include "bench/Carga.h"

#include <algorithm>

namespace carga {

namespace {
// Rounds to the nearest whole number but never below 1, so a small fraction still leaves each kind
// of document present: 500 at 0.01 gives 5, while 20 at 0.01 gives 0.2 and becomes 1.
int Vezes(int n, double f) { return std::max(1, int(n * f + 0.5)); }

// A 44-digit access key of the company: state 35, 2611, the CNPJ, model, series and number, a
// code and its mod-11 check digit.
QString Chave(const char *modelo, const QString &serie, const QString &numero)
{
    // The pieces add up to 43 digits: 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8. Series and number are SQL
    // expressions, not values, and the number is used twice. A number above eight digits would be
    // cut by the last LPAD.
    return QStringLiteral("'35' || '2611' || '11222333000181' || '%1' || LPAD(%2, 3, '0') || LPAD(%3, 9, '0') || '1' || LPAD(%3, 8, '0')")
        .arg(QLatin1String(modelo), serie, numero);
}
// The PSQL that appends the check digit to the 43 digits in the variable K.
const char *const kDigito =
    "S = 0; P = 2; J = 43; WHILE (J > 0) DO BEGIN S = S + CAST(SUBSTRING(K FROM J FOR 1) AS INTEGER) * P; "
    "P = IIF(P = 9, 2, P + 1); J = J - 1; END D = 11 - MOD(S, 11); IF (D >= 10) THEN D = 0; K = K || D;";

QString ComChave(const QString &expressaoChave, const QString &insert)
{
    // The key is worked out before the insert, which reads :K.
    return QStringLiteral("K = %1; %2 %3").arg(expressaoChave, QLatin1String(kDigito), insert);
}

// laco with the variables of the key.
void lacoK(db::Connection &c, int de, int ate, const QString &corpo)
{
    // K, S, P, J and D are declared only in this block, so a body made by ComChave() cannot run
    // through laco(). Blocks are smaller here, 20000 rows: 50000 receipts take three, the last
    // from 40001 to 50000.
    const int bloco = 20000;
    for (int inicio = de; inicio <= ate; inicio += bloco) {
        const int fim = std::min(ate, inicio + bloco - 1);
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; DECLARE K VARCHAR(44); DECLARE S INTEGER; DECLARE P INTEGER; "
                                 "DECLARE J INTEGER; DECLARE D INTEGER; BEGIN I = %1; WHILE (I <= %2) DO BEGIN %3; I = I + 1; END END")
                      .arg(inicio)
                      .arg(fim)
                      .arg(corpo));
        c.commit();
    }
}
} // namespace

TMesSped CarregarMesSped(db::Connection &c, double f)
{
    TMesSped m;
    // The cancelled counts are part of the totals, not added to them: at fraction 1, 49500 of the
    // 50000 receipts are authorised.
    m.nfce = Vezes(50000, f);
    m.nfceCanceladas = Vezes(500, f);
    m.nfeSaida = Vezes(2000, f);
    m.nfeSaidaCanceladas = Vezes(20, f);
    m.compras = Vezes(1000, f);
    m.comprasCanceladas = Vezes(10, f);
    m.nfeEntrada = Vezes(100, f);
    m.produtos = Vezes(20000, f);
    // Person 1 and the three administrators are kept apart from the rest, and the modulus pessoas
    // - 4 used below has to stay above zero. With 10 persons it is 6, which gives customers 2 to 7
    // and administrators 8 to 10.
    m.pessoas = std::max(10, Vezes(5000, f));

    // The digits of this CNPJ are the ones Chave() writes into the keys of the company's own
    // documents, so the two change together.
    c.execute(insercao(c, QStringLiteral("EMPRESA"),
                       {v("CODIGO", "1"), v("RAZAO", "'MERCADO SÃO JOÃO LTDA'"), v("FANTASIA", "'MERCADO SÃO JOÃO'"),
                        v("CNPJ", "'11.222.333/0001-81'"), v("IE", "'110042490114'"), v("ENDERECO", "'AVENIDA SÃO JOÃO'"),
                        v("NUMERO", "'100'"), v("BAIRRO", "'CENTRO'"), v("UF", "'SP'"), v("CIDADE", "'SÃO PAULO'"),
                        v("ID_CIDADE", "3550308"), v("CRT", "3"), v("ID_CAIXA_GERAL", "1")}));
    c.execute(QStringLiteral("INSERT INTO SPED_CONFIG (FK_EMPRESA, IND_PERFIL, IND_ATIV, COD_REGIME_TRIBUTARIO, COD_INC_TRIB, IND_APRO_CRED, "
                             "COD_TIPO_CONT, IND_REG_CUM, COD_REC_DEB_ICMS, IND_EXP, IND_CCRF, IND_USINA, IND_COMB, IND_CART, IND_EE, IND_VA, "
                             "IND_FORM, IND_AER, CONFIG_1601) VALUES (1, 'A', 'C', 'R', '1', '1', '1', '9', '046-2', 'N', 'N', 'N', 'N', 'S', "
                             "'N', 'N', 'N', 'N', 'A')"));
    c.execute(insercao(c, QStringLiteral("CONTADOR"),
                       {v("CODIGO", "1"), v("NOME", "'ANA CONTADORA'"), v("CNPJ", "'52998224725'"), v("CPF", "'52998224725'"),
                        v("UF", "'SP'")}));
    // Code 1 and these dates repeat codSped, inicio and fim in TMesSped; the document dates below
    // also stay within this month.
    c.execute(QStringLiteral("INSERT INTO SPED (CODIGO, DATA_INI, DATA_FIM, DTEMISSAO, REMESSA, SEMMOVIMENTO, FK_CONTADOR, FK_EMPRESA, FK_USUARIO) "
                             "VALUES (1, '2026-11-01', '2026-11-30', '2026-12-05', 'O', 'T', 1, 1, 1)"));
    // These codes may already be in the database, so an existing row is updated instead of
    // inserted twice. They are the three units the products and items choose from.
    for (const char *u : {"('UN', 'UNIDADE')", "('KG', 'QUILOGRAMA')", "('CX', 'CAIXA')"})
        c.execute(QStringLiteral("UPDATE OR INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES %1 MATCHING (CODIGO)").arg(QLatin1String(u)));
    // The four codes used below: 1102 for purchases, 1202 for the company's own entries, 5102 and
    // 5405 for what goes out.
    for (const char *cf : {"('1102', 'E')", "('1202', 'E')", "('5102', 'S')", "('5405', 'S')"})
        c.execute(QStringLiteral("UPDATE OR INSERT INTO CFOP (CODIGO, TIPO) VALUES %1 MATCHING (CODIGO)").arg(QLatin1String(cf)));
    c.commit();

    // The unit follows from the code: product 4 leaves 1 when divided by 3 and gets KG. The item
    // loops repeat this DECODE on the product they pick, so a change here must be made there too.
    laco(c, 1, m.produtos,
         insercao(c, QStringLiteral("PRODUTO"),
                  {v("CODIGO", ":I"), v("EMPRESA", "1"), v("DESCRICAO", "'PRODUTO ' || :I"), v("ATIVO", "'S'"),
                   v("UNIDADE", "DECODE(MOD(:I, 3), 0, 'UN', 1, 'KG', 'CX')"), v("CODBARRA", "'789' || LPAD(:I, 10, '0')"),
                   v("TIPO", "'00-MERCADORIA PARA REVENDA'"), v("NCM", "'22021000'"), v("CSTICMS", "'000'"),
                   v("SERVICO", "'N'"), v("COMPOSICAO", "'N'"), v("GRADE", "'N'")}));
    // Persons: the last three are the card administrators; person 1 supplies the purchases
    // with a name holding a TAB and a "|".
    laco(c, 1, m.pessoas,
         insercao(c, QStringLiteral("PESSOA"),
                  {v("CODIGO", ":I"), v("EMPRESA", "1"),
                   v("RAZAO", QStringLiteral("IIF(:I = 1, 'JOSÉ' || ASCII_CHAR(9) || 'DA SILVA | ME', 'PESSOA ' || :I)")),
                   v("FANTASIA", "'PESSOA ' || :I"), v("CNPJ", "'11' || LPAD(:I, 6, '0') || '000100'"), v("IE", "'ISENTO'"),
                   v("ENDERECO", "'RUA ' || :I"), v("NUMERO", "'1'"), v("BAIRRO", "'CENTRO'"), v("UF", "'SP'"),
                   v("CODMUN", "3550308"), v("ATIVO", "'S'"), v("CLI", "'S'"), v("FORN", "'S'"),
                   v("ADM", QStringLiteral("IIF(:I > %1, 'S', 'N')").arg(m.pessoas - 3))}));
    // The first administrator: of 5000 persons, 4998, matching the ADM condition above, which
    // marks codes over 4997.
    const QString adm1 = QString::number(m.pessoas - 2);

    // Receipts of three items, each from a finished sale with one payment; the first ones
    // cancelled; a third paid by card through the terminal, the administrators in turn.
    const QString rede = QStringLiteral("(SELECT SUBSTRING(CNPJ FROM 1 FOR 14) FROM PESSOA WHERE CODIGO = %1 + MOD(:I / 3, 3))").arg(adm1);
    // The day offset runs from 0 to 29, so sale 29 falls on 30 November and sale 30 is back on the
    // 1st. The receipt with the same number uses the same expression and so has the date of its
    // sale.
    laco(c, 1, m.nfce,
         insercao(c, QStringLiteral("VENDAS_MASTER"),
                  {v("CODIGO", ":I"), v("FKEMPRESA", "1"), v("SITUACAO", "'F'"), v("DATA_EMISSAO", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"),
                   v("TOTAL", "18.00")}));
    // Sale 3 is paid through administrator 4999, sale 6 through 5000 and sale 9 through 4998, as
    // :I / 3 is a whole-number division. The CNPJ is read from PESSOA, so the persons must be
    // loaded before this step.
    laco(c, 1, m.nfce,
         insercao(c, QStringLiteral("VENDAS_FPG"),
                  {v("CODIGO", ":I"), v("VENDAS_MASTER", ":I"), v("VALOR", "18.00"), v("FEZ_TEF", "IIF(MOD(:I, 3) = 0, 'S', 'N')"),
                   v("REDECNPJ", QStringLiteral("IIF(MOD(:I, 3) = 0, %1, NULL)").arg(rede)), v("TIPO", "IIF(MOD(:I, 3) = 0, 'C', 'D')")}));
    // The receipt shares its code with its sale. The amounts are the sums of the three items
    // below: 10 + 5 + 3 = 18.00 in total, 10 + 5 = 15.00 as the base, and 18 % of that is 2.70.
    // Changing an item price means changing these too.
    const QString nfce = insercao(c, QStringLiteral("NFCE_MASTER"),
                                  {v("CODIGO", ":I"), v("FK_VENDA", ":I"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("FKEMPRESA", "1"),
                                   v("MODELO", "'65'"), v("SITUACAO", QStringLiteral("IIF(:I <= %1, 'C', 'T')").arg(m.nfceCanceladas)),
                                   v("CHAVE", ":K"), v("DATA_EMISSAO", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"),
                                   v("TOTAL", "18.00"), v("SUBTOTAL", "18.00"), v("DESCONTO", "0"), v("BASEICMS", "15.00"),
                                   v("TOTALICMS", "2.70"), v("TOTALICMSPIS", "0"), v("TOTALICMSCOFINS", "0")});
    lacoK(c, 1, m.nfce, ComChave(Chave("65", QStringLiteral("'1'"), QStringLiteral(":I")), nfce));
    // Items: 1 and 2 at 18 % (10.00 and 5.00), 3 under ST (3.00); in 60 authorised receipts item 3 has CST 065.
    const int com065 = m.nfceCanceladas + 60;
    // Row 5 is item 2 of receipt 2: (5 - 1) / 3 + 1 = 2 and MOD(4, 3) + 1 = 2. CST 065 goes to
    // receipts up to com065, cancelled ones included, which leaves the 60 after them as the
    // authorised ones; a load with fewer receipts than com065 has it in all of them.
    laco(c, 1, m.nfce * 3,
         insercao(c, QStringLiteral("NFCE_DETALHE"),
                  {v("CODIGO", ":I"), v("FKVENDA", "(:I - 1) / 3 + 1"), v("ITEM", "MOD(:I - 1, 3) + 1"),
                   v("ID_PRODUTO", QStringLiteral("MOD(:I, %1) + 1").arg(m.produtos)),
                   v("UNIDADE", QStringLiteral("DECODE(MOD(MOD(:I, %1) + 1, 3), 0, 'UN', 1, 'KG', 'CX')").arg(m.produtos)),
                   v("QTD", "1"), v("PRECO", "DECODE(MOD(:I - 1, 3), 0, 10, 1, 5, 3)"), v("TOTAL", "DECODE(MOD(:I - 1, 3), 0, 10, 1, 5, 3)"),
                   v("VALOR_ITEM", "DECODE(MOD(:I - 1, 3), 0, 10, 1, 5, 3)"), v("VDESCONTO", "0"),
                   v("CFOP", "IIF(MOD(:I - 1, 3) = 2, '5405', '5102')"),
                   v("CST", QStringLiteral("IIF(MOD(:I - 1, 3) = 2, IIF((:I - 1) / 3 + 1 <= %1, '065', '060'), '000')").arg(com065)),
                   v("ALIQ_ICMS", "IIF(MOD(:I - 1, 3) = 2, 0, 18)"), v("BASE_ICMS", "DECODE(MOD(:I - 1, 3), 0, 10, 1, 5, 0)"),
                   v("VALOR_ICMS", "DECODE(MOD(:I - 1, 3), 0, 1.80, 1, 0.90, 0)"),
                   v("CST_PIS", "IIF(MOD(:I - 1, 3) = 2, '04', '01')"), v("CST_COFINS", "IIF(MOD(:I - 1, 3) = 2, '04', '01')"),
                   v("ALIQ_PIS_ICMS", "0"), v("BASE_PIS_ICMS", "0"), v("VALOR_PIS_ICMS", "0"),
                   v("ALIQ_COFINS_ICMS", "0"), v("BASE_COFINS_ICMS", "0"), v("VALOR_COFINS_ICMS", "0")}));

    // Exit NF-e of five items of 20.00 (100.00), to the persons in turn; the first cancelled.
    const int nfe0 = 0, ent0 = m.nfeSaida;
    // With 5000 persons the customer is MOD(:I, 4996) + 2, so 2 to 4997: neither person 1 nor an
    // administrator. The totals are five times the item values passed to itensNFe below: 3.60
    // gives 18.00, 0.33 gives 1.65 and 1.52 gives 7.60.
    const QString nfeSaida = insercao(
        c, QStringLiteral("NFE_MASTER"),
        {v("CODIGO", ":I"), v("NUMERO", ":I"), v("SERIE", "'1'"), v("MODELO", "'55'"), v("FKEMPRESA", "1"), v("ID_EMITENTE", "1"),
         v("ID_CLIENTE", QStringLiteral("MOD(:I, %1) + 2").arg(m.pessoas - 4)),
         v("SITUACAO", QStringLiteral("IIF(:I <= %1, '3', '2')").arg(m.nfeSaidaCanceladas)), v("CFOP", "5102"), v("TIPO_FRETE", "'9'"),
         v("CHAVE", ":K"), v("DATA_EMISSAO", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"), v("TOTAL", "100.00"), v("SUBTOTAL", "100.00"),
         v("DESCONTO", "0"), v("FRETE", "0"), v("SEGURO", "0"), v("DESPESAS", "0"), v("BASEICMS", "100.00"), v("TOTALICMS", "18.00"),
         v("BASE_ST", "0"), v("TOTAL_ST", "0"), v("TOTAL_IPI", "0"), v("TOTALICMSPIS", "1.65"), v("TOTALICMSCOFINS", "7.60")});
    lacoK(c, 1, m.nfeSaida, ComChave(Chave("55", QStringLiteral("'1'"), QStringLiteral(":I")), nfeSaida));
    auto itensNFe = [&](int primeiraNota, int notas, int porNota, const char *cfop, const char *valor, const char *icms,
                        const char *pis, const char *cofins, const char *aliqPis, const char *aliqCofins, const char *cstIpi,
                        int codigo0) {
        laco(c, 1, notas * porNota,
             insercao(c, QStringLiteral("NFE_DETALHE"),
                      {v("CODIGO", QStringLiteral("%1 + :I").arg(codigo0)),
                       v("FKNFE", QStringLiteral("%1 + (:I - 1) / %2 + 1").arg(primeiraNota).arg(porNota)),
                       v("ITEM", QStringLiteral("MOD(:I - 1, %1) + 1").arg(porNota)),
                       v("ID_PRODUTO", QStringLiteral("MOD(:I * 7, %1) + 1").arg(m.produtos)),
                       v("UNIDADE", QStringLiteral("DECODE(MOD(MOD(:I * 7, %1) + 1, 3), 0, 'UN', 1, 'KG', 'CX')").arg(m.produtos)),
                       v("QTD", "1"), v("PRECO", valor), v("TOTAL", valor), v("DESCONTO", "0"), v("FRETE", "0"), v("SEGURO", "0"),
                       v("DESPESAS", "0"), v("CFOP", QStringLiteral("'%1'").arg(QLatin1String(cfop))), v("CST", "'000'"),
                       v("ALIQ_ICMS", "18"), v("BASE_ICMS", valor), v("VALOR_ICMS", icms), v("BASE_ICMS_ST", "0"), v("ALIQ_ICMS_ST", "0"),
                       v("VALOR_ICMS_ST", "0"), v("CST_IPI", QStringLiteral("'%1'").arg(QLatin1String(cstIpi))), v("BASE_IPI", "0"),
                       v("ALIQ_IPI", "0"), v("VALOR_IPI", "0"), v("CST_PIS", "'01'"), v("CST_COFINS", "'01'"),
                       v("BASE_PIS_ICMS", valor), v("ALIQ_PIS_ICMS", aliqPis), v("VALOR_PIS_ICMS", pis),
                       v("BASE_COFINS_ICMS", valor), v("ALIQ_COFINS_ICMS", aliqCofins), v("VALOR_COFINS_ICMS", cofins)}));
    };
    itensNFe(nfe0, m.nfeSaida, 5, "5102", "20.00", "3.60", "0.33", "1.52", "1.65", "7.60", "99", 0);

    // The company's own NF-e for an entry: two items of 50.00 from the suppliers.
    const QString nfeEntrada = insercao(
        c, QStringLiteral("NFE_MASTER"),
        {v("CODIGO", QStringLiteral("%1 + :I").arg(ent0)), v("NUMERO", QStringLiteral("%1 + :I").arg(ent0)), v("SERIE", "'1'"),
         v("MODELO", "'55'"), v("FKEMPRESA", "1"), v("ID_EMITENTE", "1"), v("ID_CLIENTE", QStringLiteral("MOD(:I, %1) + 2").arg(m.pessoas - 4)),
         v("SITUACAO", "'2'"), v("CFOP", "1202"), v("TIPO_FRETE", "'9'"), v("CHAVE", ":K"),
         v("DATA_EMISSAO", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"), v("TOTAL", "100.00"), v("SUBTOTAL", "100.00"),
         v("DESCONTO", "0"), v("FRETE", "0"), v("SEGURO", "0"), v("DESPESAS", "0"), v("BASEICMS", "100.00"), v("TOTALICMS", "18.00"),
         v("BASE_ST", "0"), v("TOTAL_ST", "0"), v("TOTAL_IPI", "0"), v("TOTALICMSPIS", "1.65"), v("TOTALICMSCOFINS", "7.60")});
    // Codes and numbers carry on after the exit notes, 2001 to 2100 at fraction 1. Both kinds
    // share model 55 and series 1, so starting again from 1 would repeat their keys.
    lacoK(c, 1, m.nfeEntrada,
         ComChave(Chave("55", QStringLiteral("'1'"), QStringLiteral("%1 + :I").arg(ent0)), nfeEntrada));
    // The exit notes used item codes up to nfeSaida * 5, 10000 at fraction 1, so these begin at
    // 10001. Two items give 18.00 of ICMS and 7.60 of COFINS as in the note; PIS is rounded per
    // item, 0.825 to 0.83.
    itensNFe(ent0, m.nfeEntrada, 2, "1202", "50.00", "9.00", "0.83", "3.80", "1.65", "7.60", "49", m.nfeSaida * 5);

    // Purchases of ten items of 10.00 (100.00), model 55, the first ones cancelled; person 1
    // ("JOSÉ", TAB, "DA SILVA | ME") supplies every tenth.
    lacoK(c, 1, m.compras,
         ComChave(QStringLiteral("'35' || '2611' || LPAD(MOD(:I, %1) + 1, 14, '0') || '55' || '001' || LPAD(:I, 9, '0') || '1' || LPAD(:I, 8, '0')")
                      .arg(m.pessoas - 4),
                  insercao(c, QStringLiteral("COMPRA"),
                           {v("ID", ":I"), v("EMPRESA", "1"), v("FORNECEDOR", QStringLiteral("IIF(MOD(:I, 10) = 0, 1, MOD(:I, %1) + 2)").arg(m.pessoas - 4)),
                            v("STATUS", QStringLiteral("IIF(:I <= %1, 'C', 'F')").arg(m.comprasCanceladas)), v("EHFISCAL", "'S'"),
                            v("DTEMISSAO", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"), v("DTENTRADA", "DATEADD(MOD(:I, 30) DAY TO DATE '2026-11-01')"),
                            v("NR_NOTA", "CAST(:I AS VARCHAR(15))"), v("MODELO", "'55'"), v("SERIE", "'1'"), v("CHAVE", ":K"),
                            v("SUBTOTAL", "100"), v("FRETE", "0"), v("SEGURO", "0"), v("DESPESAS", "0"), v("DESCONTO", "0"),
                            v("BASE_IPI", "0"), v("TOTAL_IPI", "0"), v("BASE_ICM", "100"), v("TOTAL_ICM", "18"), v("BASE_ST", "0"),
                            v("TOTAL_ST", "0"), v("BASE_PIS", "100"), v("TOTAL_PIS", "1.65"), v("BASE_COF", "100"), v("TOTAL_COF", "7.60"),
                            v("TOTAL", "100")})
                     ));
    // Row 25 is item 5 of purchase 3. Ten items make up the purchase's 100 of total, 18 of ICMS
    // and 7.60 of COFINS, while PIS is rounded per item from 0.165 to 0.17, so the items add up to
    // 1.70 beside the 1.65 of the purchase.
    laco(c, 1, m.compras * 10,
         insercao(c, QStringLiteral("COMPRA_ITENS"),
                  {v("ID", ":I"), v("FK_COMPRA", "(:I - 1) / 10 + 1"), v("ITEM", "MOD(:I - 1, 10) + 1"), v("EMPRESA", "1"),
                   v("FK_PRODUTO", QStringLiteral("MOD(:I * 13, %1) + 1").arg(m.produtos)), v("QTD", "1"), v("VL_UNITARIO", "10"),
                   v("VL_ITEM", "10"), v("CFOP", "'1102'"), v("CST_ICM", "'000'"), v("BASE_ICMS", "10"), v("ALIQ_ICMS", "18"),
                   v("VL_ICMS", "1.80"), v("BASE_ST", "0"), v("ALIQ_ST", "0"), v("VL_ST", "0"), v("CST_IPI", "'49'"), v("BASE_IPI", "0"),
                   v("ALIQ_IPI", "0"), v("VL_IPI", "0"), v("CST_PIS", "'01'"), v("CST_COF", "'01'"), v("BASE_PIS", "10"), v("ALIQ_PIS", "1.65"),
                   v("VL_PIS", "0.17"), v("BASE_COF", "10"), v("ALIQ_COF", "7.60"), v("VL_COF", "0.76"), v("FRETE1", "0"), v("SEGURO", "0"),
                   v("DESPESA", "0"), v("DESCONTO", "0")}));
    c.commit();
    // Comes last because the statistics describe the rows present when they are computed. The
    // names are matched against the catalogue as text, so they must be in upper case.
    estatisticas(c, {QStringLiteral("PRODUTO"), QStringLiteral("PESSOA"), QStringLiteral("NFCE_MASTER"), QStringLiteral("NFCE_DETALHE"),
                     QStringLiteral("NFE_MASTER"), QStringLiteral("NFE_DETALHE"), QStringLiteral("COMPRA"), QStringLiteral("COMPRA_ITENS"),
                     QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_FPG")});
    // The items per document in the loops above, 3, 5, 10 and 2, are repeated in TMesSped::c170().
    // At fraction 1 that gives 148500 + 9900 + 9900 + 200 = 168500 rows, and c100() gives 53100.
    return m;
}

} // namespace carga
