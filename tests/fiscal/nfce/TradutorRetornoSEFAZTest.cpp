/*
 * Pins the wording and classification of the SEFAZ return translator: a status code or a free text
 * goes in, and a title, description, suggested action, severity and retry flag come out. The first
 * tests walk the code table and its computed fallbacks. The later ones feed plain text, from short
 * refusals to multi-line schema faults, through TraduzirMensagemSEFAZ and TraduzirErroSchema. Two
 * tests produce real faults by damaging a sample note and validating it, so a change in the
 * validator's wording shows here too. Those tests set the schema directory before they validate.
 */
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"

#include "dfe/Serializador.h"
#include "dfe/ValidadorSchema.h"
#include "fakes/AmostraNFCe.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using S = TSeveridadeSEFAZ;

// Walks the whole table and sorts each code into exactly one severity and retry group. The sets
// list the exceptions, and a code found in none of them must be an error without retry. A new row
// therefore needs the totals below updated, and its set too if it is not a plain error.
TEST(TradutorRetornoSEFAZ, EveryCodeOfTheTableHasItsTextsSeverityAndRetry)
{
    const std::vector<int> codigos = CodigosTabelaCStat();
    ASSERT_EQ(codigos.size(), 314u);
    EXPECT_EQ(codigos.front(), 100);
    EXPECT_EQ(codigos.back(), 1198);
    EXPECT_TRUE(std::is_sorted(codigos.begin(), codigos.end()));

    // 105 has no set because it is the single code expected to be informative and still allow a
    // retry; the chain below tests it directly.
    const std::set<int> sucesso{100, 101, 102, 104, 107, 135}, info{103, 218}, alertaSemRetry{120, 150, 151, 155, 204, 539},
        alertaComRetry{108, 109, 217, 613, 656},
        erroComRetry{215, 236, 243, 461, 502, 528, 532, 533, 534, 568, 597, 605, 614, 627, 628, 692, 705, 806, 850, 859,
                     861, 862, 999};
    int regras = 0, errosSemRetry = 0;
    for (int c : codigos) {
        const TMensagemSEFAZ m = TraduzirCStat(c, QStringLiteral("motivo"));
        // Adds the code to the output of a failure inside this pass, which would otherwise not say
        // which row broke.
        SCOPED_TRACE(c);
        EXPECT_EQ(m.cStat, c);
        EXPECT_FALSE(m.Titulo.isEmpty());
        EXPECT_FALSE(m.Descricao.isEmpty());
        EXPECT_FALSE(m.AcaoSugerida.isEmpty());
        EXPECT_FALSE(m.Titulo.startsWith(QLatin1String("Rejeicao "))); // a real row, not the computed one
        for (const QString &t : {m.Titulo, m.Descricao, m.AcaoSugerida})
            for (QChar ch : t)
                EXPECT_LT(ch.unicode(), 128) << t.toStdString(); // plain characters only
        // The fixed rows must ignore the reason they are given. 225 is exempt because its
        // description ends with the authority's own text, which names the faulty field.
        if (c != 225)
            EXPECT_FALSE(m.Descricao.contains(QLatin1String("motivo")));
        if (m.Descricao.startsWith(QLatin1String("Regra ")))
            ++regras;
        if (sucesso.count(c))
            EXPECT_TRUE(m.Severidade == S::svSucesso && !m.PermiteRetry);
        else if (info.count(c))
            EXPECT_TRUE(m.Severidade == S::svInfo && !m.PermiteRetry);
        else if (c == 105)
            EXPECT_TRUE(m.Severidade == S::svInfo && m.PermiteRetry);
        else if (alertaSemRetry.count(c))
            EXPECT_TRUE(m.Severidade == S::svAlerta && !m.PermiteRetry);
        else if (alertaComRetry.count(c))
            EXPECT_TRUE(m.Severidade == S::svAlerta && m.PermiteRetry);
        else if (erroComRetry.count(c))
            EXPECT_TRUE(m.Severidade == S::svErro && m.PermiteRetry);
        else {
            // The sets hold 6, 2, 6, 5 and 23 codes, and 105 makes 43 in all; 314 - 43 = 271 codes
            // should land here. A listed code that vanished from the table would upset this sum
            // even though no row of its own could fail.
            EXPECT_TRUE(m.Severidade == S::svErro && !m.PermiteRetry);
            ++errosSemRetry;
        }
    }
    EXPECT_EQ(regras, 208);
    EXPECT_EQ(errosSemRetry, 271);
    // An empty reason is enough here, since the rule's text comes from the table.
    EXPECT_TRUE(TraduzirCStat(156, {}).Descricao.startsWith(QLatin1String("Regra C17-42 da NT 2026.007 (modelo 65): ")));
    // rows sharing a title
    EXPECT_EQ(TraduzirCStat(151, {}).Titulo, TraduzirCStat(155, {}).Titulo);
    EXPECT_EQ(TraduzirCStat(327, {}).Titulo, TraduzirCStat(1179, {}).Titulo);
}

// Covers the two answers built at run time, code 0 and a code outside the table, then the helper
// predicates, then rows whose full text matters.
TEST(TradutorRetornoSEFAZ, ComputedRowsAndRowsGivenInFull)
{
    // Code 0 stands for no answer at all. The reason passes through as the description, and a
    // retry is allowed because nothing was refused.
    TMensagemSEFAZ m = TraduzirCStat(0, QStringLiteral("timeout"));
    EXPECT_EQ(m.Titulo, QStringLiteral("Sem retorno da SEFAZ"));
    EXPECT_EQ(m.Descricao, QStringLiteral("timeout"));
    EXPECT_TRUE(m.Severidade == S::svErro && m.PermiteRetry);

    // An unknown code keeps its number in the title and the given reason as its description. It
    // allows a retry, unlike the 271 plain errors of the table.
    m = TraduzirCStat(4242, QStringLiteral("algo novo"));
    EXPECT_EQ(m.cStat, 4242);
    EXPECT_EQ(m.Titulo, QStringLiteral("Rejeicao 4242"));
    EXPECT_EQ(m.Descricao, QStringLiteral("algo novo"));
    EXPECT_TRUE(m.Severidade == S::svErro && m.PermiteRetry);

    m = TraduzirCStat(120, {});
    EXPECT_TRUE(m.Severidade == S::svAlerta && !m.PermiteRetry);
    // 120 is a warning by severity and yet counts as authorised, so callers must ask
    // CStatAutorizado and not deduce it from the severity. 204 is a warning too, but not an
    // authorisation.
    EXPECT_TRUE(CStatAutorizado(120) && CStatAutorizado(100) && CStatAutorizado(150) && !CStatAutorizado(204));
    EXPECT_TRUE(CStatDuplicidade(204) && CStatDuplicidade(539) && CStatDuplicidade(613) && !CStatDuplicidade(100));
    // 303 and 304 are neighbours on either side of the limit: the first is a denial, the second is
    // not.
    EXPECT_TRUE(CStatDenegado(110) && CStatDenegado(303) && !CStatDenegado(304));

    m = TraduzirCStat(204, QStringLiteral("ignorado"));
    EXPECT_EQ(m.Descricao, QStringLiteral("Ja existe uma NFCe autorizada com esta chave."));
    EXPECT_EQ(m.AcaoSugerida, QStringLiteral("O sistema vai consultar a chave automaticamente e marcar como Transmitida."));
    // The same kind of reason that 204 drops is appended by 225, after the words "Texto da SEFAZ:
    // ".
    m = TraduzirCStat(225, QStringLiteral("(/NFe/infNFe/det/prod/xProd)"));
    EXPECT_TRUE(m.Descricao.endsWith(QLatin1String("Texto da SEFAZ: (/NFe/infNFe/det/prod/xProd)")));
    EXPECT_FALSE(m.PermiteRetry);
}

TEST(TradutorRetornoSEFAZ, FreeTexts)
{
    // Starts at -1 so that the 0 expected next can only have been written by the call.
    int c = -1;
    // The text is recognised as coming from SEFAZ but carries no code, which the function reports
    // as true with 0.
    EXPECT_TRUE(ClassificarTextoSEFAZ(QStringLiteral("Rejeicao: Duplicidade de NF-e"), c));
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(ClassificarTextoSEFAZ(QStringLiteral("Falha no Schema XML do lote de NFe"), c));
    EXPECT_EQ(c, 225);
    // The batch wording above gives 225 and this shorter one gives 215, so the longer phrase must
    // not be swallowed by the shorter. Outer spaces and a lower-case "schema" do not prevent the
    // match.
    EXPECT_TRUE(ClassificarTextoSEFAZ(QStringLiteral(" Falha no schema XML "), c));
    EXPECT_EQ(c, 215);
    // The colon must follow "Rejeicao" directly; one further along the sentence does not make the
    // text a refusal.
    EXPECT_FALSE(ClassificarTextoSEFAZ(QStringLiteral("Rejeicao sem dois pontos ate aqui: x"), c));

    // With no code to look up, the message gets a generic title and keeps the original text whole.
    TMensagemSEFAZ m = TraduzirMensagemSEFAZ(QStringLiteral("Rejeicao: Duplicidade de NF-e"));
    EXPECT_EQ(m.Titulo, QStringLiteral("A SEFAZ recusou a nota"));
    EXPECT_EQ(m.Descricao, QStringLiteral("Rejeicao: Duplicidade de NF-e"));
    EXPECT_EQ(m.cStat, 0);

    // The digits before the hyphen are read as the code, so the table row for 539 wins over the
    // generic refusal seen above.
    m = TraduzirMensagemSEFAZ(QStringLiteral("539-Rejeicao: Duplicidade de NF-e, com diferenca na Chave de Acesso"));
    EXPECT_EQ(m.cStat, 539);
    EXPECT_EQ(m.Titulo, QStringLiteral("Duplicidade com chave divergente"));

    m = TraduzirMensagemSEFAZ(QStringLiteral("Falha no Schema XML do lote de NFe"));
    EXPECT_EQ(m.cStat, 225);

    // These phrases have no number and no "Rejeicao:" prefix; they are recognised by their
    // wording. An interstate CFOP with idDest = 1 and an internal one with idDest = 2 are opposite
    // mistakes, so each needs its own advice.
    m = TraduzirMensagemSEFAZ(QStringLiteral("CFOP de operacao interestadual e idDest = 1"));
    EXPECT_EQ(m.Titulo, QStringLiteral("CFOP nao combina com o destino"));
    EXPECT_TRUE(m.Descricao.contains(QLatin1String("INTERESTADUAL (6.xxx)")));
    m = TraduzirMensagemSEFAZ(QStringLiteral("CFOP de operacao interna com idDest = 2"));
    EXPECT_TRUE(m.AcaoSugerida.startsWith(QLatin1String("Troque o CFOP dos itens para 6.xxx")));
    m = TraduzirMensagemSEFAZ(QStringLiteral("Nao contribuinte deve ser consumidor final"));
    EXPECT_EQ(m.Titulo, QStringLiteral("Falta marcar Consumidor Final"));
}

TEST(TradutorRetornoSEFAZ, SchemaTextsOfThePackAndFieldAdvice)
{
    // In this format the field is the last step of the path, before the bracketed label, and the
    // fault follows the hyphen: "cProd(...) - TAMANHO MENOR QUE O MINIMO" becomes "cProd com
    // tamanho abaixo do minimo."
    const QString texto = QStringLiteral("ID:NFe35261211222333000181650010000000011123456780/det/prod/cProd(Codigo do "
                                         "produto) - TAMANHO MENOR QUE O MINIMO");
    TMensagemSEFAZ m = TraduzirErroSchema(texto);
    EXPECT_EQ(m.Titulo, TituloFalhaLocal());
    EXPECT_EQ(m.Descricao, QStringLiteral("cProd com tamanho abaixo do minimo."));
    EXPECT_EQ(m.AcaoSugerida, OrientacaoPorCampo(QStringLiteral("CPROD")));
    // The general entry point must recognise this format by itself, since its callers do not know
    // which kind of text they hold.
    EXPECT_EQ(TraduzirMensagemSEFAZ(texto).Titulo, m.Titulo);

    // With no field to name, the trimmed text itself becomes the description.
    m = TraduzirErroSchema(QStringLiteral("  algo sem elemento  "));
    EXPECT_EQ(m.Titulo, TituloFalhaLocal());
    EXPECT_EQ(m.Descricao, QStringLiteral("algo sem elemento"));
    // Even a null text gets the local failure title, so the user is not shown a blank heading.
    m = TraduzirErroSchema(QString());
    EXPECT_EQ(m.Titulo, TituloFalhaLocal());

    // The lookup ignores case and outer spaces; "xyz" at the end shows the general advice given
    // for a field without its own.
    EXPECT_EQ(OrientacaoPorCampo(QStringLiteral(" vprod ")),
              QStringLiteral("Valor unitario ou total do produto invalido. Verifique preco no cadastro."));
    EXPECT_EQ(OrientacaoPorCampo(QStringLiteral("vNF")),
              QStringLiteral("Total da NFCe divergente. Verifique pagamentos, descontos e o cadastro do produto."));
    EXPECT_TRUE(OrientacaoPorCampo(QStringLiteral("NCM")).startsWith(QLatin1String("Confira o NCM (8 digitos)")));
    EXPECT_TRUE(OrientacaoPorCampo(QStringLiteral("vIBSUF")).startsWith(QLatin1String("Campo de IBS/CBS")));
    EXPECT_EQ(OrientacaoPorCampo(QStringLiteral("xyz")),
              QStringLiteral("Corrija no cadastro do produto ou da empresa e retransmita pelo Painel."));
}

// Texts produced by the schema check of the documents layer (libxml2's wording).
TEST(TradutorRetornoSEFAZ, SchemaTextsOfTheDocumentsLayer)
{
    // The directory comes from a macro set by the build, and validaXml needs it to find
    // nfe_v4.00.xsd.
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    dfe::Documento d = fakes::amostraNFCe(4);
    // One fault per item, so each path below leads to a different product: empty code, name of 130
    // characters against a limit of 120, letters in the NCM, empty unit.
    d.det[0].prod.cProd.clear();
    d.det[1].prod.xProd = QString(130, u'X');
    d.det[2].prod.NCM = QStringLiteral("ABC");
    d.det[3].prod.uCom.clear();
    const auto falhas = dfe::validaXml(dfe::serializaNFe(d), QStringLiteral("nfe_v4.00.xsd"));
    // Translates the first fault found at a path. If there is none, it records a failure and
    // returns a blank message, so the remaining items are still checked.
    auto traduz = [&](const char *caminho) {
        for (const auto &f : falhas)
            if (f.caminho == QLatin1String(caminho))
                return TraduzirMensagemSEFAZ(f.texto());
        ADD_FAILURE() << "no fault at " << caminho;
        return TMensagemSEFAZ{};
    };
    // XPath counts from 1 and the vector from 0: det[0] was damaged above, and both the path and
    // the message call it item 1.
    TMensagemSEFAZ m = traduz("/NFe/infNFe/det[1]/prod/cProd");
    EXPECT_EQ(m.Titulo, TituloFalhaLocal());
    EXPECT_EQ(m.Descricao, QStringLiteral("Item 1 (cadastro do produto): cProd com tamanho abaixo do minimo."));
    m = traduz("/NFe/infNFe/det[2]/prod/xProd");
    EXPECT_EQ(m.Descricao, QStringLiteral("Item 2 (cadastro do produto): xProd com tamanho acima do maximo."));
    EXPECT_EQ(m.AcaoSugerida, OrientacaoPorCampo(QStringLiteral("XPROD")));
    m = traduz("/NFe/infNFe/det[3]/prod/NCM");
    // A bad NCM can be reported as a broken pattern or as an invalid value of its type. Either
    // wording is accepted, because the lambda takes whichever comes first.
    EXPECT_TRUE(m.Descricao == QStringLiteral("Item 3 (cadastro do produto): NCM com formato (mascara) invalido.") ||
                m.Descricao == QStringLiteral("Item 3 (cadastro do produto): NCM com valor invalido para o formato esperado."))
        << m.Descricao.toStdString();
    m = traduz("/NFe/infNFe/det[4]/prod/uCom");
    EXPECT_TRUE(m.Descricao.startsWith(QStringLiteral("Item 4 (cadastro do produto): uCom com "))) << m.Descricao.toStdString();
}

// The whole refusal of the schema check, as the sale's transmission meets it: named as local,
// every fault translated with its place and register, no English of the checker, nothing cut.
TEST(TradutorRetornoSEFAZ, LocalSchemaFailureIsToldWholeAndTranslated)
{
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    dfe::Documento d = fakes::amostraNFCe(2);
    d.emitente.ender.xLgr.clear();
    d.det[1].prod.xProd = QString(130, u'X');
    const auto falhas = dfe::validaXml(dfe::serializaNFe(d), QStringLiteral("nfe_v4.00.xsd"));
    // Stops here if the two damaged fields did not give at least two faults, since the checks
    // below need a text of several lines.
    ASSERT_GE(falhas.size(), 2u);
    QStringList linhas;
    for (const auto &f : falhas)
        linhas << f.texto();
    const QString erro = linhas.join(u'\n');
    ASSERT_GT(erro.size(), 300) << "long enough to have been cut before";
    const TMensagemSEFAZ m = TraduzirMensagemSEFAZ(erro);
    // The title is spelled out instead of taken from TituloFalhaLocal(), so that a change in the
    // words the user reads is noticed. Unlike the table's texts, it has accents.
    EXPECT_EQ(m.Titulo, QString::fromUtf8("A nota não passou na validação antes do envio"));
    EXPECT_TRUE(m.Descricao.contains(QStringLiteral("Emitente (cadastro da empresa): xLgr com tamanho abaixo do minimo.")))
        << m.Descricao.toStdString();
    EXPECT_TRUE(m.Descricao.contains(QStringLiteral("Item 2 (cadastro do produto): xProd com tamanho acima do maximo.")))
        << m.Descricao.toStdString();
    // One output line per fault: none may be merged, dropped or split. The input is joined by a
    // line feed and the output by CR LF.
    EXPECT_EQ(m.Descricao.split(QStringLiteral("\r\n")).size(), int(falhas.size()));
    // Fragments of libxml2's messages and of its namespace prefix; finding one in any of the three
    // texts means a fault went through untranslated.
    for (const char *ingles : {"Element", "facet", "{http", "length of"})
        EXPECT_FALSE((m.Titulo + m.Descricao + m.AcaoSugerida).contains(QLatin1String(ingles))) << ingles;
    EXPECT_TRUE(m.AcaoSugerida.contains(OrientacaoPorCampo(QStringLiteral("XPROD"))));
}

// Fixed samples of each wording, so the translation is checked without running the validator. With
// no path in the text, the description starts at the field name, stripped of its namespace.
TEST(TradutorRetornoSEFAZ, LibxmlWordingsOfFaults)
{
    const std::pair<const char *, const char *> casos[] = {
        {"Element '{http://www.portalfiscal.inf.br/nfe}cProd': [facet 'minLength'] The value '' has a length of '0'; "
         "this underruns the allowed minimum length of '1'.",
         "cProd com tamanho abaixo do minimo."},
        {"Element '{http://www.portalfiscal.inf.br/nfe}xProd': [facet 'maxLength'] The value 'X' has a length of "
         "'130'; this exceeds the allowed maximum length of '120'.",
         "xProd com tamanho acima do maximo."},
        {"Element '{http://www.portalfiscal.inf.br/nfe}CFOP': 'A' is not a valid value of the atomic type 'TCfop'.",
         "CFOP com valor invalido para o formato esperado."},
        {"Element '{http://www.portalfiscal.inf.br/nfe}prod': Missing child element(s). Expected is ( "
         "{http://www.portalfiscal.inf.br/nfe}xProd ).",
         "prod com campo obrigatorio nao informado."},
        {"Element '{http://www.portalfiscal.inf.br/nfe}NCM': [facet 'pattern'] The value 'ABC' is not accepted by the "
         "pattern '[0-9]{2}|[0-9]{8}'.",
         "NCM com formato (mascara) invalido."},
    };
    // The source text is printed on failure, because the description alone would not tell which
    // sample it came from.
    for (const auto &[texto, descricao] : casos)
        EXPECT_EQ(TraduzirErroSchema(QString::fromUtf8(texto)).Descricao, QString::fromUtf8(descricao)) << texto;
}

} // namespace
