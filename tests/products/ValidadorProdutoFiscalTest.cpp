// The product fiscal validator as one table of cases: changes to a valid product row, the
// company's CRT and switches, and the exact lines expected.
#include "products/ValidadorProdutoFiscal.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using Mudancas = std::initializer_list<std::pair<const char *, QVariant>>;

// A goods product a normal-regime company can put in an NFC-e as it is.
QVariantHash produto(Mudancas mudancas)
{
    // The row that each case starts from. It raises no line for CRT 3 with both switches on, so
    // whatever a case reports comes from its own changes. Keys are column names; a column that is
    // not listed, such as CEST, MVA or PBIO, is absent from the row until a case adds it.
    QVariantHash p{{"DESCRICAO", "ARROZ 5KG"}, {"GRUPO", 1},       {"FK_MARCA", 1},        {"UNIDADE", "UN"},
                   {"SERVICO", "N"},           {"EFISCAL", "S"},   {"COMBUSTIVEL", "N"},   {"NCM", "10063021"},
                   {"CSTICMS", "000"},         {"CSOSN", ""},      {"CSTS", "01"},         {"PR_VENDA", "25.90"},
                   {"CFOP", "5102"},           {"ORIGEM", 0},      {"CCLASSTRIB", "000001"}, {"CST_IBS_CBS", "000"}};
    // insert replaces a value that is already there, so the last entry for a column wins: the case
    // that is not fiscal gives CSTS twice and ends up with 06. QVariant() stores a null under the
    // key, which is not the same as leaving the column out.
    for (const auto &[coluna, valor] : mudancas)
        p.insert(QString::fromLatin1(coluna), valor);
    return p;
}

// Expected by the cases that have tax substitution but no CEST: CST 60 under CRT 2 and CSOSN 201
// under CRT 1. The lines are compared whole, so a change of wording in the validator, even of one
// accent, must be repeated here.
const QString kCST060 = QStringLiteral(
    "Operação com Substituição Tributária detectada (CST/CSOSN). O CEST é obrigatório (Convênio 92/2015 e NT 2015/003 da Sefaz).");
// Covers length only. An NCM of 123 gets this line alone, while an empty one gets it together with
// "NCM não informado."
const QString kNCM8 = QStringLiteral("NCM deve conter exatamente 8 dígitos.");
// Belongs to ANP 320102001. PBIO values of 27 and 12,5 break the rule, and 12.555 does so after
// the line about its decimals. The case above 100 uses another ANP code, so that only the range
// line is expected.
const QString kPBIO32 = QStringLiteral("PBIO para este produto deve ser 32,00% conforme legislação.");
// Written without accents, unlike most of its neighbours, because it has to equal the validator's
// text character by character.
const QString kGLPFator = QStringLiteral(
    "GLP exige Fator de conversao da unidade tributavel (KG) maior que zero (ex.: botijao P13=13, P5=5, P45=45). qBCMono (base "
    "do ICMS monofasico) = quantidade x fator.");

// Filled by position: a case that expects lines must spell out the CRT and both switches first,
// even when they keep their defaults. Add new fields at the end, or the existing rows will shift.
struct Caso {
    // Printed when a check fails; inside the loop it is what tells one case from another.
    const char *nome;
    QVariantHash linha;
    // Decides which code is compulsory. CRT 1 demands the CSOSN and CRT 3 the CST, and CRT 2
    // passes with a CST and no CSOSN. Under CRT 4 a bad CSOSN and a bad CST are both reported.
    // Another number, such as 5, gives a single line about the company itself. Leading zeros don't
    // matter: 0102 is read as 102.
    int crt = 3;
    // Turns the IBS/CBS checks on. The case with false combines an empty class and CST, export
    // CFOP 7102, the monophasic mark and a return CST without its CFOP, and still expects nothing;
    // with the switch on, these draw lines in the cases that follow it.
    bool reforma = true;
    // Matters once a product carries an FCP rate. The one case with false has FCP 2 under CST 40
    // and gets the line about the company after those about the product.
    bool recolheFCP = true;
    // Order counts as well as text, so moving a check within the validator can break cases. Empty
    // means that the product is valid.
    QStringList esperado;
};

// Runs each row through a validator of its own and compares the full list of lines, so an extra
// line fails a case just as a missing one does.
TEST(ValidadorProdutoFiscal, TableOfCases)
{
    // No PBIO is set here, so each gasoline case brings its own. The list doesn't own its pairs:
    // they live as long as this local, which is enough for the lambda below because it is used
    // only in this function.
    const Mudancas gasolina{{"COMBUSTIVEL", "S"}, {"NCM", "27101259"}, {"ANP", "320102001"}, {"CSTICMS", "61"}};
    // Applies three layers in order: the valid product, the gasoline changes and then the case's
    // own. The last layer wins, so a case can override a gasoline value too.
    auto comb = [&](Mudancas extra) {
        QVariantHash p = produto(gasolina);
        for (const auto &[coluna, valor] : extra)
            p.insert(QString::fromLatin1(coluna), valor);
        return p;
    };
    // A valid LPG product: 60 + 40 + 0 = 100 and a factor above zero. Each failing case then
    // breaks one value: GNN 30 brings the sum to 90, and factor 0 triggers kGLPFator.
    const Mudancas glp{{"COMBUSTIVEL", "S"}, {"NCM", "27111910"}, {"ANP", "210203001"}, {"CSTICMS", "61"},
                       {"GLP", "60"},        {"GNN", "40"},       {"GNI", "0"},         {"FATOR_CONV_TRIBUTAVEL", "13"}};
    // Works like comb, on the LPG values.
    auto gas = [&](Mudancas extra) {
        QVariantHash p = produto(glp);
        for (const auto &[coluna, valor] : extra)
            p.insert(QString::fromLatin1(coluna), valor);
        return p;
    };

    // Some rows sit on the edge of a rule. CST 90 without MVA or pauta doesn't count as ST, so its
    // FCP_ST is reported. MODBCST 4 asks for the MVA and 0 for the pauta. Price 0 passes with cost
    // 10 and margin 20, but cost without margin doesn't. The conversion factor is checked when
    // ALIQ_IS is 1 and ignored when the column is absent; units compare without regard to case, so
    // "un" equals "UN" and the factor must be 1.
    const std::vector<Caso> casos = {
        {"valid product", produto({})},
        {"required fields", produto({{"DESCRICAO", "  "}, {"GRUPO", QVariant()}, {"FK_MARCA", 0}, {"UNIDADE", ""}}), 3, true, true,
         {"Descrição do produto é obrigatória.", "Grupo é obrigatório. Selecione (ou cadastre) um grupo para o produto.",
          "Marca é obrigatória. Selecione (ou cadastre) uma marca para o produto.", "Unidade de medida é obrigatória."}},
        {"service without NCM skips the NCM checks", produto({{"SERVICO", "S"}, {"NCM", ""}})},
        {"service with an NCM gets them", produto({{"SERVICO", "S"}, {"NCM", "123"}}), 3, true, true, {kNCM8}},
        {"empty NCM gives two lines", produto({{"NCM", ""}}), 3, true, true, {kNCM8, "NCM não informado."}},
        {"NCM with a letter", produto({{"NCM", "1006302A"}}), 3, true, true, {"NCM deve conter apenas números."}},
        {"NCM of zeros", produto({{"NCM", "00000000"}}), 3, true, true, {"NCM inválido (00000000)."}},
        {"unknown NCM", produto({{"NCM", "99999999"}}), 3, true, true,
         {"NCM \"99999999\" não existe ou está inativo (consultado em IBPT local e SISCOMEX). Confira o código; a tabela IBPT é "
          "importada em Fiscal > Tabelas Fiscais > IBPT."}},
        {"CRT 1 with CSOSN 0102", produto({{"CSTICMS", ""}, {"CSOSN", "0102"}}), 1},
        {"CRT 1 without CSOSN", produto({{"CSTICMS", ""}}), 1, true, true,
         {"Empresa no Simples Nacional/MEI (CRT=1). CSOSN é obrigatório para emissão de NFe/NFCe."}},
        {"CRT 4 with a bad CSOSN and CST", produto({{"CSTICMS", "99"}, {"CSOSN", "104"}}), 4, true, true,
         {"CSOSN inválido: \"104\". Valores aceitos: 101, 102, 103, 201, 202, 203, 300, 400, 500, 900.",
          "CST ICMS inválido: \"99\". Valores aceitos: 00, 02, 10, 15, 20, 30, 40, 41, 50, 51, 53, 60, 61, 70, 90 "
          "(02/15/53/61=combustivel monofasico)."}},
        {"CRT 3 with CST 060 and CEST", produto({{"CSTICMS", "060"}, {"CEST", "0300100"}}), 3},
        {"CRT 3 without CST", produto({{"CSTICMS", ""}}), 3, true, true,
         {"Empresa apura ICMS no Regime Normal (CRT=3). CST ICMS é obrigatório para emissão de NFe/NFCe."}},
        {"CRT 2 CST 60 without CEST", produto({{"CSTICMS", "60"}}), 2, true, true, {kCST060}},
        {"CRT 1 CSOSN 500 without CEST", produto({{"CSTICMS", ""}, {"CSOSN", "500"}}), 1},
        {"CRT 1 CSOSN 201 without CEST", produto({{"CSTICMS", ""}, {"CSOSN", "201"}, {"MVA", "40"}, {"MODBCST", 4}}), 1, true, true,
         {kCST060}},
        {"unknown CRT", produto({}), 5, true, true,
         {"CRT da empresa = 5 não reconhecido. Esperado 1, 2, 3 ou 4. Verifique cadastro da empresa."}},
        {"CST 90 without MVA or pauta is not ST", produto({{"CSTICMS", "90"}, {"FCP_ST", "2"}}), 3, true, true,
         {"Percentual de FCP-ST informado, mas o CST/CSOSN do produto não retém ICMS-ST nesta operação (só 10, 30, 70 e 90; 201, "
          "202, 203 e 900 no Simples)."}},
        {"ST by modality 4 without MVA", produto({{"CSTICMS", "10"}, {"CEST", "0300100"}, {"MODBCST", "4"}}), 3, true, true,
         {"Situação com ICMS-ST (CST/CSOSN) e MVA zerada: a base do ST sairia igual ao valor da operação. Informe a MVA prevista "
          "para o NCM/CEST na UF de destino."}},
        {"ST by pauta modality without pauta, bad modality", produto({{"CSTICMS", "10"}, {"CEST", "0300100"}, {"MODBCST", "0"}}), 3,
         true, true,
         {"A modalidade da base do ICMS-ST escolhida usa valor por unidade, e o campo Pauta R$/un está zerado: a base do ST sairia "
          "zerada."}},
        {"modality out of range", produto({{"MODBCST", "7"}}), 3, true, true,
         {"Modalidade da base do ICMS-ST inválida. Use 0 (preço tabelado), 1, 2 ou 3 (listas), 4 (margem de valor agregado), 5 "
          "(pauta) ou 6 (valor da operação)."}},
        {"FCP in the Simples", produto({{"CSTICMS", ""}, {"CSOSN", "102"}, {"FCP", "2"}}), 1, true, true,
         {"Percentual de FCP informado num produto de empresa do Simples Nacional: o leiaute da NF-e não tem FCP próprio em nenhum "
          "grupo do CSOSN (o adicional entra no DAS). Use o FCP-ST se o caso for substituição tributária."}},
        {"FCP with CST 40 and a company that does not pay it", produto({{"CSTICMS", "40"}, {"FCP", "2"}, {"VFCPSTRET", "1"}}), 3, true,
         false,
         {"Percentual de FCP informado, mas o CST 40 não comporta o Fundo de Combate à Pobreza próprio (só 00, 10, 20, 51, 70 e 90).",
          "FCP-ST retido anteriormente informado, mas o CST/CSOSN não é de mercadoria com ST já retida (CST 60 ou CSOSN 500).",
          "Este produto tem FCP cadastrado, mas a empresa está marcada como quem NÃO recolhe o Fundo de Combate à Pobreza: a NF-e "
          "sairá sem FCP. Ligue \"Recolhe FCP\" no cadastro da empresa ou zere o percentual aqui."}},
        {"percentages out of range", produto({{"RED_BC_ST", "101"}, {"FCP_ST", "-1"}}), 3, true, true,
         {"Percentual de redução da base do ICMS-ST fora da faixa de 0 a 100.", "Percentual de FCP fora da faixa de 0 a 100."}},
        {"origin 9", produto({{"ORIGEM", 9}}), 3, true, true,
         {"Origem da mercadoria inválida (9). Aceitos: 0..8 (0=Nacional, 1=Estrang. Importação Direta, 2=Estrang. Mercado Interno, "
          "3=Nacional com 40%-70% conteúdo estrangeiro, 4=Processo produtivo básico, 5=Nacional com até 40% conteúdo estrangeiro, "
          "6=Estrang. sem similar nacional, 7=Estrang. Mercado Interno sem similar nacional, 8=Nacional com mais de 70% conteúdo "
          "estrangeiro)."}},
        {"no output PIS/COFINS CST", produto({{"CSTS", " . "}}), 3, true, true,
         {"CST de SAÍDA de PIS/COFINS (campo CSTS) é obrigatório para emissão de NFe/NFCe. Use 49 (\"Outras Operações de Saída\") "
          "se não houver código mais específico."}},
        {"CST 06 without revenue nature", produto({{"CSTS", "06"}, {"NAT_REC_PIS", "101"}}), 3, true, true,
         {"CST PIS/COFINS de saída = \"06\" exige NAT_REC_PIS e NAT_REC_COFINS preenchidos para o SPED Contribuições "
          "(F550/M410/M810). Consulte o botão \"?\" ao lado dos campos NAT_REC (Tabelas 4.3.10 a 4.3.16 do Guia "
          "EFD-Contribuições)."}},
        {"CST 06 in the Simples needs no revenue nature", produto({{"CSTICMS", ""}, {"CSOSN", "102"}, {"CSTS", "06"}}), 1},
        {"CFOP empty", produto({{"CFOP", ""}}), 3, true, true, {"CFOP de saída é obrigatório (operação interna)."}},
        {"CFOP 510", produto({{"CFOP", "510"}}), 3, true, true, {"CFOP \"510\" inválido: deve ter 4 dígitos."}},
        {"CFOP with a letter", produto({{"CFOP", "51A2"}}), 3, true, true, {"CFOP \"51A2\" inválido: deve conter apenas números."}},
        {"CFOP 4102", produto({{"CFOP", "4102"}}), 3, true, true,
         {"CFOP \"4102\" inicia com dígito inválido. Entrada: 1/2/3. Saída interna: 5. Interestadual: 6. Exportação: 7."}},
        {"interstate CFOP without CST", produto({{"CFOP_EXTERNO", "6102"}}), 3, true, true,
         {"CFOP externo \"6102\" preenchido, mas CST ICMS externo está vazio. Como a empresa apura ICMS no Regime Normal (CRT=3), o "
          "CST da operação interestadual é obrigatório."}},
        {"interstate CFOP of 3 digits, Simples without CSOSN", produto({{"CSTICMS", ""}, {"CSOSN", "102"}, {"CFOP_EXTERNO", "610"}}), 1,
         true, true,
         {"CFOP externo \"610\" inválido: deve ter 4 dígitos.",
          "CFOP externo \"610\" preenchido, mas CSOSN externo está vazio. Como a empresa é Simples Nacional/MEI (CRT=1), o CSOSN da "
          "operação interestadual é obrigatório."}},
        {"price from cost and margin", produto({{"PR_VENDA", "0"}, {"PR_CUSTO", "10"}, {"MARGEM", "20"}})},
        {"no price", produto({{"PR_VENDA", QVariant()}, {"PR_CUSTO", "10"}}), 3, true, true,
         {"Preço de venda é obrigatório. Informe um valor > 0 ou preencha custo e margem para cálculo automático."}},
        {"not fiscal: only required fields, NCM and price",
         produto({{"EFISCAL", "N"}, {"CSTICMS", ""}, {"CFOP", ""}, {"CSTS", ""}, {"CCLASSTRIB", ""}, {"CSTS", "06"}}), 3},
        {"ANP on a product not marked as fuel", produto({{"ANP", "320102001"}}), 3, true, true,
         {"Produto com CST monofasico (\"00\") ou codigo ANP informado, mas o campo \"Combustivel\" NAO esta marcado. Marque "
          "\"Combustivel\" para o sistema gerar o grupo <comb> e o ICMS monofasico (sem isso a Sefaz rejeita 660: CFOP de "
          "combustivel e nao informado grupo de combustivel)."}},
        {"fuel without ANP and NCM outside 27", produto({{"COMBUSTIVEL", "S"}, {"CSTICMS", "61"}}), 3, true, true,
         {"Código ANP obrigatório para combustível.", "NCM incompatível com combustível. Deve iniciar com 27."}},
        {"PBIO 27 with ANP 320102001", comb({{"PBIO", "27"}}), 3, true, true, {kPBIO32}},
        {"PBIO 32 passes", comb({{"PBIO", "32"}})},
        {"PBIO 12,5 reads with a comma", comb({{"PBIO", "12,5"}}), 3, true, true, {kPBIO32}},
        {"PBIO 12.555 has three decimals", comb({{"PBIO", "12.555"}}), 3, true, true,
         {"PBIO deve ter no máximo 2 casas decimais.", kPBIO32}},
        {"PBIO not a number", comb({{"PBIO", "x"}}), 3, true, true, {"PBIO deve ser um valor numérico válido."}},
        {"PBIO above 100", comb({{"PBIO", "101"}, {"ANP", "999999999"}}), 3, true, true, {"PBIO deve estar entre 0 e 100."}},
        {"gasoline percentages of LPG", comb({{"PBIO", "32"}, {"GLP", "1"}}), 3, true, true,
         {"Percentuais GLP/GNn/GNi sao exclusivos do GLP (ANP 210203001). Para este produto deixe os tres zerados (a Sefaz rejeita "
          "461 se informados)."}},
        {"wrong taxable unit of a fuel", comb({{"PBIO", "32"}, {"UNIDADE_TRIBUTAVEL", "KG"}}), 3, true, true,
         {"Unidade tributável deste combustível (ANP 320102001) deve ser \"L\", pela tabela oficial de combustíveis monofásicos - ou "
          "fique em branco, que o sistema usa a oficial na nota."}},
        {"LPG 60+40+0 factor 13", gas({})},
        {"LPG factor 0", gas({{"FATOR_CONV_TRIBUTAVEL", "0"}}), 3, true, true, {kGLPFator}},
        {"LPG sum 90", gas({{"GNN", "30"}}), 3, true, true,
         {"Soma GLP+GNn+GNi deve ser 100,00 (atual: 90,00). A Sefaz rejeita (855) se diferente."}},
        {"reform off: no IBS/CBS line", produto({{"CCLASSTRIB", ""}, {"CST_IBS_CBS", ""}, {"CFOP", "7102"},
                                                  {"IND_MONOFASICO_IBSCBS", "S"}, {"CST_IBS_DEVOL", "000"}}),
         3, false},
        {"reform on without class and CST", produto({{"CCLASSTRIB", ""}, {"CST_IBS_CBS", " "}}), 3, true, true,
         {"Classificação Tributária (cClassTrib) está vazia. Selecione uma classificação da tabela oficial CCLASSTRIB_OFICIAL na "
          "aba Reforma.",
          "CST IBS/CBS está vazio. A NFe pós-Reforma exige um CST para o grupo gIBSCBS no XML (default \"000\" = Tributação "
          "Integral)."}},
        {"monophasic class not marked", produto({{"CCLASSTRIB", "620001"}}), 3, true, true,
         {"Classificacao Tributaria \"620001\" e monofasica (CST 620), mas o produto nao esta marcado como Monofasico IBS/CBS. "
          "Marque o indicador e preencha os dados ad-rem, ou troque o cClassTrib."}},
        {"marked monophasic without its data", produto({{"IND_MONOFASICO_IBSCBS", "S"}}), 3, true, true,
         {"Produto marcado como Monofasico IBS/CBS, porem a Classificacao Tributaria \"000001\" nao e do grupo 620 (monofasico). Na "
          "emissao o cClassTrib prevalece e o regime monofasico NAO sera aplicado.",
          "Produto marcado como Monofásico IBS/CBS exige CST_IBSCBS_MONO preenchido (códigos da Tabela NT 2025.002).",
          "Produto Monofásico IBS/CBS exige QTD_BC_MONO > 0 (quantidade da base de cálculo monofásica, em unidades tributáveis).",
          "Produto Monofásico IBS/CBS exige ao menos um ad-rem (R$/UN) maior que zero: IBS UF, IBS Municipal ou CBS."}},
        {"return CST without return CFOP", produto({{"CST_IBS_DEVOL", "000"}}), 3, true, true,
         {"CST IBS Devolução preenchido (\"000\"), porém CFOP de Devolução está vazio. Informe um CFOP para que a NFe de devolução "
          "possa ser emitida."}},
        {"return CFOP 7202", produto({{"CST_IBS_DEVOL", "000"}, {"CFOP_DEVOLUCAO", "7202"}}), 3, true, true,
         {"CFOP de Devolução \"7202\" tem 1º dígito inválido. CFOPs de devolução começam com 1/2/3 (entrada) ou 5/6 (saída)."}},
        {"export without exterior CST", produto({{"CFOP", "7102"}}), 3, true, true,
         {"CFOP de saída \"7102\" indica exportação, mas CST IBS Exterior está vazio. NFe de exportação pós-Reforma exige o grupo "
          "gIBSExt com CST específico."}},
        {"ALIQ_IS 0: factor not checked", produto({{"UNIDADE_TRIBUTAVEL", "UN"}, {"FATOR_CONV_TRIBUTAVEL", "5"}})},
        {"same units with factor 2.5", produto({{"ALIQ_IS", "1"}, {"UNIDADE_TRIBUTAVEL", "un"}, {"FATOR_CONV_TRIBUTAVEL", "2.50"}}), 3,
         true, true,
         {"Unidade comercial igual à tributável (\"UN\"), porém fator de conversão é 2,5. Deve ser 1 quando as unidades são iguais."}},
        {"other unit without factor", produto({{"ALIQ_IS", "1"}, {"UNIDADE_TRIBUTAVEL", "KG"}}), 3, true, true,
         {"Unidade tributável \"KG\" diferente da comercial \"UN\", mas fator de conversão é zero ou negativo. Informe um fator > 0."}},
    };

    // Takes the place of the NCM lookup: the rice, gasoline and LPG codes used by the valid rows
    // must be here. 99999999 is left out on purpose and gives the "não existe" line.
    const QSet<QString> conhecidos{QStringLiteral("10063021"), QStringLiteral("27101259"), QStringLiteral("27111910"),
                                   QStringLiteral("12345678")};
    for (const Caso &c : casos) {
        // The CRT and the switches are passed in directly, so no company record is needed. Codes
        // such as 123, 1006302A and 00000000 are not in the set either, yet get only their format
        // line: the unknown-code line is kept for well-formed NCMs.
        produtos::TValidadorProdutoFiscal v(
            c.linha, nullptr, [&](const QString &ncm) { return conhecidos.contains(ncm); }, c.crt, c.reforma, c.recolheFCP);
        QString mensagem;
        const bool ok = v.Validar(mensagem);
        // On failure the lines actually produced are printed one under the other, ready to compare
        // with the table.
        EXPECT_EQ(v.Erros(), c.esperado) << c.nome << "\n" << v.Erros().join(QLatin1Char('\n')).toStdString();
        // The result must agree with the list: true exactly when no line was produced.
        EXPECT_EQ(ok, c.esperado.isEmpty()) << c.nome;
        // A valid product must leave the message empty, so a caller can't show a heading with
        // nothing under it.
        EXPECT_EQ(mensagem.isEmpty(), c.esperado.isEmpty()) << c.nome;
    }
}

// Covers what the table doesn't: the exact layout of the message, a lookup that throws, and a
// second run on the same object.
TEST(ValidadorProdutoFiscal, MessageListsEveryLineAndAFailingNcmListCountsAsUnknown)
{
    // 12345678 has a valid form, so the check gets as far as the lookup. The exception must not
    // leave Validar; the code is then reported as unknown. The lambda states its return type
    // because a body that only throws would be deduced as void.
    produtos::TValidadorProdutoFiscal v(
        produto({{"NCM", "12345678"}, {"UNIDADE", ""}}), nullptr, [](const QString &) -> bool { throw std::runtime_error("off"); },
        3, true, true);
    QString mensagem;
    EXPECT_FALSE(v.Validar(mensagem));
    // Heading, blank line, then one bullet per error in the order found. Each ends in a carriage
    // return and line feed, the last one too.
    EXPECT_EQ(mensagem, QStringLiteral("Não foi possível salvar o produto. Corrija os itens abaixo:\r\n\r\n"
                                       "• Unidade de medida é obrigatória.\r\n"
                                       "• NCM \"12345678\" não existe ou está inativo (consultado em IBPT local e SISCOMEX). Confira o "
                                       "código; a tabela IBPT é importada em Fiscal > Tabelas Fiscais > IBPT.\r\n"));
    // A second run starts from an empty list.
    EXPECT_FALSE(v.Validar(mensagem));
    // Two and not four: Validar clears the lines of the previous run before it adds new ones.
    EXPECT_EQ(v.Erros().size(), 2);
}

} // namespace
