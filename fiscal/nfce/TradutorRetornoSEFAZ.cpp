/*
 * Turns a status code, an authority text or a local schema text into one TMensagemSEFAZ.
 * TraduzirCStat looks codes up in the status table. TraduzirMensagemSEFAZ classifies free text and
 * passes it to the table, to TraduzirErroSchema or to a few fixed wordings. TraduzirErroSchema
 * works line by line: the helpers find the place, the element and the kind of fault, and
 * OrientacaoPorCampo supplies the advice. These two routines call each other, and the answer of
 * ClassificarTextoSEFAZ keeps them from looping. Most matching is done on upper-cased text against
 * fragments without accents.
 */
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"
#include "fiscal/nfce/TabelaCStat.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using retornosefaz::kQuantidadeCStat;
using retornosefaz::kTabelaCStat;
using retornosefaz::LinhaCStat;

namespace {

// Binary search, so kTabelaCStat must stay in ascending order of cStat; a row out of place could
// be missed without any error. Returns null when the code has no row.
const LinhaCStat *LinhaDe(int cStat)
{
    const LinhaCStat *fim = kTabelaCStat + kQuantidadeCStat;
    const LinhaCStat *l = std::lower_bound(kTabelaCStat, fim, cStat,
                                           [](const LinhaCStat &a, int c) { return a.cStat < c; });
    // lower_bound stops at the first row not below the code. With rows 225 and 228, a search for
    // 226 lands on 228, so the equality test is what rejects it; the test against fim comes first
    // because a code above the last row yields the end pointer, which must not be read.
    return (l != fim && l->cStat == cStat) ? l : nullptr;
}

// The comparison is case-sensitive and the fragments are in capitals, so callers must pass text
// that is already upper-cased. The fragments are read as Latin-1, which is why they stop short of
// accented letters ("OBRIGAT").
bool ContemAlgum(const QString &texto, std::initializer_list<const char *> trechos)
{
    for (const char *t : trechos)
        if (texto.contains(QLatin1String(t)))
            return true;
    return false;
}

const QString kEnderecoNCM = QStringLiteral(
    "https://www.gov.br/receitafederal/pt-br/assuntos/aduana-e-comercio-exterior/classificacao-fiscal-de-mercadorias/ncm");

// The element named by a schema text: the fiscal pack's "ID:<key>/<element>(<caption>)" or
// libxml2's "Element '{namespace}name'".
QString ElementoDoTexto(const QString &texto)
{
    QString nome;
    const qsizetype id = texto.toUpper().indexOf(QLatin1String("ID:"));
    if (id >= 0) {
        const qsizetype barra = texto.indexOf(u'/', id);
        if (barra >= 0) {
            // Takes a short window after the first slash that follows "ID:", enough for the
            // element and its caption without dragging in the rest of the message.
            QString pedaco = texto.mid(barra + 1, 60);
            // The cuts are tried in this order and the first one present ends the loop, so a
            // caption in parentheses wins over a space. "NCM(Codigo NCM)" becomes "NCM"; cutting
            // at the space first would leave "NCM(Codigo".
            for (QChar corte : {QChar(u'('), QChar(u' '), QChar(u'\'')}) {
                const qsizetype p = pedaco.indexOf(corte);
                if (p >= 0) {
                    pedaco = pedaco.left(p);
                    break;
                }
            }
            // a path of several levels names its last element
            nome = pedaco.mid(pedaco.lastIndexOf(u'/') + 1).trimmed();
        }
    }
    // The libxml2 form is tried only when the first one gave no name. In "Element '{ns}NCM': ..."
    // the text after the brace is "NCM': ...", and the cut at the quote leaves "NCM". Without a
    // closing quote inside the window the name stays empty, and the caller then shows the raw
    // line.
    if (nome.isEmpty()) {
        const qsizetype chave = texto.indexOf(u'}');
        if (chave >= 0) {
            const QString pedaco = texto.mid(chave + 1, 60);
            const qsizetype aspa = pedaco.indexOf(u'\'');
            if (aspa >= 0)
                nome = pedaco.left(aspa).trimmed();
        }
    }
    return nome;
}

// Expects upper-cased text and gives the kind of fault as a phrase that fits after "<element>
// com". The first matching group wins, so the order of the tests is part of the result: "'1,5' IS
// NOT A VALID VALUE OF THE ATOMIC TYPE 'XS:DECIMAL'" is reported as an invalid value, not as a
// decimal places problem, because that group is tested earlier.
QString FalhaDoTexto(const QString &u)
{
    if (ContemAlgum(u, {"TAMANHO MENOR", "UNDERRUNS THE ALLOWED MINIMUM LENGTH"}))
        return QStringLiteral("tamanho abaixo do minimo");
    if (ContemAlgum(u, {"TAMANHO MAIOR", "LONGER THAN", "EXCEEDS THE ALLOWED MAXIMUM LENGTH"}))
        return QStringLiteral("tamanho acima do maximo");
    if (ContemAlgum(u, {"NOT A VALID", "NOT VALID"}))
        return QStringLiteral("valor invalido para o formato esperado");
    if (ContemAlgum(u, {"OBRIGAT", " MUST APPEAR", "REQUIRED", "MISSING CHILD ELEMENT"}))
        return QStringLiteral("campo obrigatorio nao informado");
    if (ContemAlgum(u, {"DECIMAL", "FRACTION DIGITS"}))
        return QStringLiteral("valor com casas decimais incompativeis");
    if (ContemAlgum(u, {"PATTERN"}))
        return QStringLiteral("formato (mascara) invalido");
    if (ContemAlgum(u, {"MIN INCLUSIVE", "MAX INCLUSIVE"}))
        return QStringLiteral("valor fora do intervalo permitido");
    // An empty result means the kind is unknown; TraduzirErroSchema then says only that the layout
    // refused the value.
    return {};
}

} // namespace

TMensagemSEFAZ MontarMensagem(int cStat, const QString &titulo, const QString &descricao, const QString &acao,
                              TSeveridadeSEFAZ severidade, bool retry)
{
    TMensagemSEFAZ m;
    m.cStat = cStat;
    m.Titulo = titulo;
    m.Descricao = descricao;
    m.AcaoSugerida = acao;
    m.Severidade = severidade;
    m.PermiteRetry = retry;
    return m;
}

// The transmitter's send and query both take Sucesso from this list and suggest situation 'T' on
// it, so a code added here also changes what they report as authorised.
bool CStatAutorizado(int cStat) { return cStat == 100 || cStat == 120 || cStat == 150; }
bool CStatDuplicidade(int cStat) { return cStat == 204 || cStat == 539 || cStat == 613; }
bool CStatDenegado(int cStat) { return cStat == 110 || (cStat >= 301 && cStat <= 303); }

// The codes come out ascending because they are copied in table order, the same order LinhaDe
// depends on.
std::vector<int> CodigosTabelaCStat()
{
    std::vector<int> r;
    r.reserve(kQuantidadeCStat);
    for (int i = 0; i < kQuantidadeCStat; ++i)
        r.push_back(kTabelaCStat[i].cStat);
    return r;
}

// Handles three cases: no answer (0), a code without a row, and a code in the table. The first two
// carry xMotivo as the description and allow a retry; a table row brings its own texts, severity
// and retry flag.
TMensagemSEFAZ TraduzirCStat(int cStat, const QString &xMotivo)
{
    // Tested before the lookup, so a table row for 0 would not be used. The transmitter relies on
    // this when a call fails before an answer: it passes 0 with the exception's text, which
    // becomes the description.
    if (cStat == 0)
        return MontarMensagem(0, QStringLiteral("Sem retorno da SEFAZ"), xMotivo,
                              QStringLiteral("A comunicacao falhou antes de a SEFAZ responder. Verifique a conexao e "
                                             "tente retransmitir."),
                              TSeveridadeSEFAZ::svErro, true);
    const LinhaCStat *l = LinhaDe(cStat);
    if (!l)
        return MontarMensagem(cStat, QStringLiteral("Rejeicao %1").arg(cStat), xMotivo,
                              QStringLiteral("Codigo nao traduzido. Consulte o Manual de Integracao do Contribuinte "
                                             "(Tabela de cStat) ou o portal SEFAZ da UF."),
                              TSeveridadeSEFAZ::svErro, true);
    // The table texts are read as Latin-1, one byte per character, so they have to stay plain
    // ASCII to come out right whatever the encoding of the source file.
    QString descricao = QString::fromLatin1(l->descricao);
    // Only 225 shows the authority's words together with the table text; for the other codes in
    // the table xMotivo does not reach the message.
    if (cStat == 225)
        descricao += xMotivo;
    return MontarMensagem(cStat, QString::fromLatin1(l->titulo), descricao, QString::fromLatin1(l->acao), l->severidade,
                          l->retry);
}

// The return value says whether the text was recognised, cStat which code it stands for. True with
// cStat 0 is a valid result: a rejection whose text gives no code, which callers must tell apart
// from false.
bool ClassificarTextoSEFAZ(const QString &texto, int &cStat)
{
    cStat = 0;
    const QString u = texto.trimmed().toUpper();
    // The prefix stops before the accented letters, so "Rejeicao" and its accented spelling both
    // match. The colon must be among the first 12 characters: "REJEICAO: ..." has it at index 8
    // and passes, while "REJEICAO 539: ..." has it at index 12 and does not.
    if (u.startsWith(QLatin1String("REJEI")) && u.left(12).contains(u':'))
        return true;
    if (!u.contains(QLatin1String("FALHA NO SCHEMA XML")))
        return false;
    // The words may stand anywhere in the text: "Falha no Schema XML da NFe" gives 225, a bare
    // "Falha no Schema XML" gives 215.
    cStat = (u.contains(QLatin1String("NFE")) || u.contains(QLatin1String("LOTE"))) ? 225 : 215;
    return true;
}

// Tries the most specific reading first: schema failure with a code, local schema text, leading
// status code, known wordings, and at last the text as it came. Moving a step changes which
// message a text that fits two of them receives.
TMensagemSEFAZ TraduzirMensagemSEFAZ(const QString &texto)
{
    int cStat = 0;
    const bool classificado = ClassificarTextoSEFAZ(texto, cStat);
    // A rejection text classified with code 0 must go on to the wordings below; passed to
    // TraduzirCStat it would be announced as "Sem retorno da SEFAZ".
    if (classificado && cStat != 0)
        return TraduzirCStat(cStat, texto);
    const QString u = texto.toUpper();
    // The !classificado test prevents endless recursion, since TraduzirErroSchema sends classified
    // texts back here. "TAMANHO M" covers both MENOR and MAIOR, and a leading slash marks a line
    // that starts with a document path.
    if (!classificado && (ContemAlgum(u, {"ID:", "ELEMENT", "TAMANHO M"}) || texto.trimmed().startsWith(u'/')))
        return TraduzirErroSchema(texto);

    const QString t = texto.trimmed();
    // Accepts a three-digit code directly followed by a dash, as in "539-Duplicidade", which gives
    // 539. A text shorter than that, or empty, has no dash at index 3 and falls through.
    if (t.indexOf(u'-') == 3) {
        bool ok = false;
        const int codigo = t.left(3).toInt(&ok);
        // toInt also accepts a sign, so "+12-" would read as 12; requiring a digit in the first
        // position rules that out.
        if (ok && t.at(0).isDigit())
            return TraduzirCStat(codigo, texto);
    }

    // "CFOP DE OPERA" ends before the accented letters of the word, so the spelling with and
    // without accents both match.
    if (u.contains(QLatin1String("CFOP DE OPERA")) && u.contains(QLatin1String("IDDEST"))) {
        if (u.contains(QLatin1String("INTERESTADUAL")))
            return MontarMensagem(0, QStringLiteral("CFOP nao combina com o destino"),
                                  QStringLiteral("Os itens estao com CFOP de operacao INTERESTADUAL (6.xxx), mas o "
                                                 "cliente e da mesma UF da empresa."),
                                  QStringLiteral("Troque o CFOP dos itens para 5.xxx, ou corrija a UF do cliente no "
                                                 "cadastro."),
                                  TSeveridadeSEFAZ::svErro, true);
        return MontarMensagem(0, QStringLiteral("CFOP nao combina com o destino"),
                              QStringLiteral("Os itens estao com CFOP de operacao INTERNA (5.xxx), mas o cliente e de "
                                             "outra UF."),
                              QStringLiteral("Troque o CFOP dos itens para 6.xxx, ou corrija a UF do cliente no cadastro."),
                              TSeveridadeSEFAZ::svErro, true);
    }
    // Both terms are required, as either one alone also fits rejections that have nothing to do
    // with the final consumer mark.
    if (u.contains(QLatin1String("CONTRIBUINTE")) && u.contains(QLatin1String("CONSUMIDOR FINAL")))
        return MontarMensagem(0, QStringLiteral("Falta marcar Consumidor Final"),
                              QStringLiteral("O cliente esta cadastrado como NAO contribuinte de ICMS, e nesse caso a "
                                             "nota tem de sair como venda a consumidor final."),
                              QStringLiteral("Marque Consumidor Final na nota, ou informe a IE do cliente no cadastro se "
                                             "ele for contribuinte."),
                              TSeveridadeSEFAZ::svErro, true);
    // Last resort: the original text is shown whole, with its own capitals and not the upper-cased
    // copy. An empty text also ends here, with an empty description.
    return MontarMensagem(0, QStringLiteral("A SEFAZ recusou a nota"), texto,
                          QStringLiteral("Confira o cadastro do cliente e os dados da nota conforme o texto acima."),
                          TSeveridadeSEFAZ::svErro, true);
}

namespace {

// Where in the document a schema path points, and so which register holds the value:
// "/NFe/infNFe/det[2]/prod/xProd" is item 2 (the product register).
QString LocalDoCaminho(const QString &caminho)
{
    // The slash after the optional index keeps "/detPag/" from being taken for an item. The path
    // must also go on below det: "/det[2]/prod/NCM" matches, "/det[2]" alone does not.
    static const QRegularExpression item(QStringLiteral("/det(?:\\[(\\d+)\\])?/"));
    const auto m = item.match(caminho);
    // An item without an index is reported as item 1.
    if (m.hasMatch())
        return QStringLiteral("Item %1 (cadastro do produto)").arg(m.captured(1).isEmpty() ? QStringLiteral("1") : m.captured(1));
    struct Grupo {
        const char *trecho, *nome;
    };
    // Unlike the other tables, these fragments are compared with the path as written, so capitals
    // matter ("/infRespTec/"). The slashes on both sides make each one match a whole path step.
    static const Grupo grupos[] = {
        {"/emit/", "Emitente (cadastro da empresa)"},
        {"/dest/", "Destinatario (cadastro do cliente ou CPF/CNPJ da nota)"},
        {"/pag/", "Pagamento (formas de pagamento da venda)"},
        {"/total/", "Totais da nota"},
        {"/ide/", "Identificacao da nota (configuracoes fiscais)"},
        {"/infRespTec/", "Responsavel tecnico (configuracoes fiscais)"},
    };
    for (const Grupo &g : grupos)
        if (caminho.contains(QLatin1String(g.trecho)))
            return QString::fromLatin1(g.nome);
    return QString();
}

} // namespace

TMensagemSEFAZ TraduzirErroSchema(const QString &texto)
{
    int cStat = 0;
    // An answer from the authority is not a local check result and goes to the general routine.
    // The test looks at the whole text, before it is split into lines.
    if (ClassificarTextoSEFAZ(texto, cStat))
        return TraduzirMensagemSEFAZ(texto);

    // One fault a line: the documents layer's "<path>: <libxml2 text>", or the fiscal pack's
    // own wording. Every fault is told, translated, with where to correct it.
    QStringList descricoes, acoes;
    for (const QString &linha : texto.split(u'\n', Qt::SkipEmptyParts)) {
        QString limpo = linha.trimmed();
        if (limpo.isEmpty())
            continue;
        QString local;
        if (limpo.startsWith(u'/')) {
            // Splits at the first ": ", so "/NFe/infNFe/det[2]/prod/NCM: Element '{ns}NCM': ..."
            // gives the place "Item 2 (cadastro do produto)" and leaves the libxml2 text for
            // ElementoDoTexto. The path has to be removed first, or it would appear in the
            // description when no element is found.
            const qsizetype fim = limpo.indexOf(QLatin1String(": "));
            if (fim > 0) {
                local = LocalDoCaminho(limpo.left(fim));
                limpo = limpo.mid(fim + 2).trimmed();
            }
        }
        const QString nome = ElementoDoTexto(limpo);
        const QString falha = FalhaDoTexto(limpo.toUpper());
        QString descricao;
        // Without an element name the line is shown as it came, so a wording the helpers cannot
        // read still reaches the user.
        if (nome.isEmpty())
            descricao = limpo;
        else if (falha.isEmpty())
            descricao = QStringLiteral("%1 com valor recusado pelo leiaute da nota.").arg(nome);
        else
            descricao = QStringLiteral("%1 com %2.").arg(nome, falha);
        descricoes << (local.isEmpty() ? descricao : local + QStringLiteral(": ") + descricao);
        const QString acao = nome.isEmpty() ? QStringLiteral("Corrija o cadastro apontado na mensagem e repita a operacao.")
                                            : OrientacaoPorCampo(nome);
        // Advice is listed once, descriptions are not reduced: three items with a bad NCM give
        // three descriptions and one advice. The two lists therefore cannot be paired by position.
        if (!acoes.contains(acao))
            acoes << acao;
    }
    // Reached when the text is empty or has only blank lines; the message then has advice but an
    // empty description.
    if (acoes.isEmpty())
        acoes << QStringLiteral("Corrija o cadastro apontado na mensagem e repita a operacao.");
    return MontarMensagem(0, TituloFalhaLocal(), descricoes.join(QStringLiteral("\r\n")), acoes.join(QStringLiteral("\r\n")),
                          TSeveridadeSEFAZ::svErro, true);
}

QString TituloFalhaLocal()
{
    // This title has accents, unlike the other texts here, so it needs fromUtf8; read as Latin-1
    // each accented letter would turn into two wrong characters.
    return QString::fromUtf8("A nota não passou na validação antes do envio");
}

// Compares the whole element name, regardless of case, with the table, then looks for IBS/CBS
// inside the name, and ends with general advice, so the result is not empty.
QString OrientacaoPorCampo(const QString &elemento)
{
    struct Linha {
        // Names must be written in capitals, because the element is upper-cased before the
        // comparison; a row with "vProd" would not match.
        std::initializer_list<const char *> nomes;
        const char *texto;
    };
    static const Linha tabela[] = {
        {{"CEST"}, "Corrija o CEST no cadastro do produto (Estoque > Produtos > aba Tributario)."},
        {{"NCM"}, nullptr},
        {{"CFOP"}, "Verifique o CFOP no cadastro de operacao ou no proprio produto (CFOP de saida interna/interestadual)."},
        {{"XPROD"}, "Descricao do produto invalida ou com caracteres especiais. Edite em Estoque > Produtos."},
        {{"CPROD", "CEAN", "CEANTRIB"},
         "Codigo ou GTIN/EAN do produto invalido. Use \"SEM GTIN\" se nao tem codigo de barras valido."},
        {{"UCOM", "UTRIB"}, "Unidade de medida invalida. Use UN, KG, PC, M, M2, L, etc. no cadastro."},
        {{"QCOM", "QTRIB"}, "Quantidade invalida (zero ou negativa). Verifique a digitacao na venda."},
        {{"VUNCOM", "VUNTRIB", "VPROD"}, "Valor unitario ou total do produto invalido. Verifique preco no cadastro."},
        {{"CST"},
         "CST do ICMS invalido ou vazio. No regime Normal o CST tem 3 digitos, origem + tributacao (ex.: 000 = origem 0, "
         "CST 00); no Simples Nacional use CSOSN no lugar do CST. Em Estoque > Produtos > aba Tributario."},
        {{"CSOSN"}, "CSOSN invalido. Confira no cadastro tributario do produto (geralmente 101, 102, 500, 900)."},
        {{"ORIG"},
         "Origem da mercadoria invalida (0=nacional, 1=estrangeira import. direta, etc.). Verifique no produto."},
        {{"VBC", "PICMS", "VICMS"},
         "Base/aliquota/valor de ICMS divergente. Confira a aliquota no cadastro tributario e recalcule no Painel."},
        {{"MODBC", "MODBCST"}, "Modalidade da base de calculo ICMS invalida. Verifique em Fiscal > Tabelas Fiscais > Tributacao por NCM."},
        {{"PIS", "COFINS", "VPIS", "VCOFINS", "PPIS", "PCOFINS"},
         "Valor/aliquota de PIS ou COFINS invalido. Confira no cadastro tributario do produto."},
        {{"VNF"}, "Total da NFCe divergente. Verifique pagamentos, descontos e o cadastro do produto."},
        {{"VDESC"}, "Total do desconto divergente. Confira descontos aplicados na venda."},
        {{"VFRETE", "VSEG", "VOUTRO"}, "Valor de frete/seguro/outras despesas com formato invalido."},
        {{"NNF", "CNF"}, "Numero ou codigo numerico da NFCe invalido. Verifique a sequencia em Configuracoes > Empresa."},
        {{"SERIE"}, "Serie da NFCe invalida. Verifique em Configuracoes > Empresa."},
        {{"DHEMI", "DHSAIENT"}, "Data/hora de emissao invalida. Verifique data e hora do servidor."},
        {{"DHCONT", "XJUST"},
         "Dados de contingencia (dhCont/xJust) faltando ou invalidos. Use F5 manual para regenerar."},
        {{"TPEMIS", "TPNF", "TPAMB"}, "Tipo de emissao/operacao/ambiente invalido. Verifique configuracao da empresa."},
        {{"CNPJ"}, "CNPJ informado invalido. Verifique digitos no cadastro."},
        {{"CPF"}, "CPF informado invalido. Confira digitos no cadastro do cliente."},
        {{"IE"},
         "Inscricao Estadual invalida ou nao vinculada ao CNPJ. Verifique em Configuracoes > Empresa ou no cliente."},
        {{"XNOME", "XFANT"}, "Razao social ou nome fantasia invalido. Edite em Configuracoes > Empresa ou cliente."},
        {{"CEP"}, "CEP invalido. Use formato 8 digitos sem traco."},
        {{"CMUN", "CMUNFG"}, "Codigo IBGE do municipio invalido. Verifique cadastro de cidades."},
        {{"TPAG", "VPAG"}, "Tipo ou valor do pagamento invalido. Verifique o cadastro de formas de pagamento."},
    };
    const QString nome = elemento.trimmed().toUpper();
    for (const Linha &l : tabela) {
        for (const char *n : l.nomes) {
            if (nome == QLatin1String(n)) {
                // A null text marks the NCM row, whose advice has to be put together at run time
                // with the address of the official table.
                if (!l.texto)
                    return QStringLiteral("Confira o NCM (8 digitos) no cadastro do produto. Consulte a tabela oficial "
                                          "em ") +
                           kEnderecoNCM;
                return QString::fromLatin1(l.texto);
            }
        }
    }
    // A containment test, so that one rule serves a family of names such as "vIBS" or "gIBSCBS".
    // It comes after the table, which lets an exact row take precedence.
    if (nome.contains(QLatin1String("IBS")) || nome.contains(QLatin1String("CBS")))
        return QStringLiteral("Campo de IBS/CBS (reforma tributaria) invalido. Verifique cadastro tributario do produto.");
    return QStringLiteral("Corrija no cadastro do produto ou da empresa e retransmita pelo Painel.");
}
