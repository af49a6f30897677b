/*
 * Takes a supplier's electronic note from its XML file to a purchase, through staging tables that
 * hold one note per user. Reading checks the file, recipient, authorisation and signature before
 * it replaces the staged rows; the user's changes then work on those rows, and finishing copies
 * them into the purchase and moves the stock in one transaction. Pricing depends on member state:
 * the bundle analysis must fill the lot costs before a line is priced, which opening and reading
 * both do. Methods that write a row and then reprice it commit in between, because the line and
 * header readers use the connection's separate reading transaction.
 */
#include "purchases/EntradaXml.h"
#include "products/ClassificacaoTributaria.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/FuncoesDiversas.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/MovimentoEstoque.h"
#include "core/data/Dados.h"
#include "platform/dfe/Assinador.h"
#include "platform/dfe/ClienteSefaz.h"
#include "platform/dfe/LeitorNFe.h"
#include "products/CadastroProduto.h"
#include "purchases/Compra.h"
#include "purchases/ParcelasCompra.h"
#include "purchases/TextosCompras.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>

using db::Decimal;

namespace entrada_xml {

namespace {

const QString kCategoria = QStringLiteral("Compras");

QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }
// An optional value absent from the XML counts as zero, so sums and comparisons need no test of
// their own. The price is that an absent tax value and a declared zero look the same from here on.
Decimal val(const dfe::Valor &v) { return v.value_or(Decimal()); }
// Keeps the digits and drops the rest, so documents typed with different punctuation compare
// equal: "12.345-6" gives "123456". A text without digits gives an empty string, which callers
// must test before they compare.
QString so(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}
// NULL reads as zero, here as in the text and integer readers beside it, so the row structures
// carry no notion of NULL. Code that must tell NULL from zero has to ask the field itself.
Decimal num(db::Query &q, const char *c)
{
    const db::Field f = q.field(QString::fromLatin1(c));
    return f.isNull() ? Decimal() : f.asDecimal();
}
QString txt(db::Query &q, const char *c)
{
    const db::Field f = q.field(QString::fromLatin1(c));
    return f.isNull() ? QString() : f.asString();
}
int inteiro(db::Query &q, const char *c)
{
    const db::Field f = q.field(QString::fromLatin1(c));
    return f.isNull() ? 0 : int(f.asInt());
}
// A plain runtime error, kept distinct from ErroEntrada: Finalizar lets ErroEntrada through
// unchanged, while it wraps other standard exceptions in a text that says nothing was recorded.
std::runtime_error erro(const QString &t) { return std::runtime_error(t.toStdString()); }
QString textoDe(const std::exception &e) { return estoque::TMovimentoPorMao::TextoDoErro(e); }

// Inserts a row filling the required columns the caller does not give (0, '' or today).
void inserirCompleto(db::Transaction &tx, const QString &tabela, QVariantHash v)
{
    db::Query m(tx.connection(), &tx);
    // The catalogue gives the columns that refuse NULL, whether by their own flag or by their
    // domain's, and that have neither a default nor a computed value. The table name is compared
    // as the catalogue stores it, so it must be passed in upper case.
    m.exec(QStringLiteral("SELECT TRIM(R.RDB$FIELD_NAME), F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS R "
                          "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                          "WHERE R.RDB$RELATION_NAME = :T AND COALESCE(R.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0) = 1 "
                          "AND R.RDB$DEFAULT_SOURCE IS NULL AND F.RDB$DEFAULT_SOURCE IS NULL AND F.RDB$COMPUTED_BLR IS NULL"),
           {{QStringLiteral("T"), tabela}});
    while (m.next()) {
        const QString col = m.field(0).asString();
        // A value given by the caller wins, even a NULL one; the filler goes only into columns
        // that have no key in the hash. Keys must therefore be written exactly as the catalogue
        // spells the column.
        if (v.contains(col))
            continue;
        const int tipo = int(m.field(1).asInt());
        // Types without a branch of their own receive the integer 0, which suits the numeric ones.
        // A required column of a type that cannot take a number would make the insert fail, and
        // needs a branch here.
        if (tipo == 12)
            v.insert(col, QDate::currentDate());
        else if (tipo == 13)
            v.insert(col, QTime(0, 0));
        else if (tipo == 35)
            v.insert(col, QDateTime::currentDateTime());
        else if (tipo == 14 || tipo == 37 || tipo == 261)
            v.insert(col, QString());
        else
            v.insert(col, 0);
    }
    m.close();
    QStringList cols, pars;
    // Names and markers come from the same pass over the hash, so each column meets its own
    // parameter although the order of a hash is arbitrary. The names become part of the
    // statement's text, while the values are bound.
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        cols << it.key();
        pars << QLatin1Char(':') + it.key();
    }
    db::Query q(tx.connection(), &tx);
    q.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(QStringLiteral(", ")), pars.join(QStringLiteral(", "))),
           v);
}

// Expects the columns of kSelectLinhas, including the aliases NOME_GRUPO, DESC_PRODUTO and
// BARRAS_PRODUTO. NULLs become 0 or an empty text, so Produto 0 means a line without a linked
// product, and the rest of the code tests for that.
TLinhaXml lerLinha(db::Query &q)
{
    TLinhaXml l;
    l.Codigo = inteiro(q, "CODIGO");
    l.Produto = inteiro(q, "ID_PRODUTO_LOC");
    l.Grupo = inteiro(q, "FK_GRUPO");
    l.Grade = inteiro(q, "FK_GRADE_PRODUTO");
    l.CodFornecedor = txt(q, "ID_PRODUTO_FOR");
    l.Referencia = txt(q, "REFERENCIA");
    l.DescricaoFornecedor = txt(q, "DESCRICAO_FORNECEDOR");
    l.DescricaoLocal = txt(q, "DESCRICAO_LOCAL");
    l.CodBarra = txt(q, "CODBARRA");
    l.Ncm = txt(q, "NCM");
    l.Cest = txt(q, "CEST");
    l.CfopE = txt(q, "CFOP_E");
    l.Cfop = txt(q, "CFOP");
    l.CstE = txt(q, "CST_E");
    l.CstIcms = txt(q, "CST_ICMS");
    l.Csosn = txt(q, "CSOSN");
    l.UndE = txt(q, "UND_E");
    l.UndS = txt(q, "UND_S");
    l.Flag = txt(q, "FLAG");
    l.Checar = txt(q, "CHECAR");
    l.NomeGrupo = txt(q, "NOME_GRUPO");
    l.DescricaoProduto = txt(q, "DESC_PRODUTO");
    l.BarrasProduto = txt(q, "BARRAS_PRODUTO");
    l.QuantE = num(q, "QUANT_E");
    l.Embalagem = num(q, "EMBALAGEM");
    l.QuantS = num(q, "QUANT_S");
    l.QtdTotal = num(q, "QTD_TOTAL");
    l.PrecoE = num(q, "PRECO_E");
    l.PrecoS = num(q, "PRECO_S");
    l.VlItem = num(q, "VL_ITEM");
    l.Frete = num(q, "FRETE");
    l.Seguro = num(q, "SEGURO");
    l.Despesas = num(q, "DESPESAS");
    l.Desconto = num(q, "DESCONTO");
    l.VlIcms = num(q, "VL_ICMS");
    l.VlSt = num(q, "VL_ST");
    l.VlIpi = num(q, "VL_IPI");
    l.VlPis = num(q, "VL_PIS");
    l.VlCofins = num(q, "VL_COFINS");
    l.PrVenda = num(q, "PR_VENDA");
    l.PrVendaAnterior = num(q, "PR_VENDA_ANTERIOR");
    l.PrAnterior = num(q, "PR_ANTERIOR");
    l.PrMargem = num(q, "PR_MARGEM");
    l.PrSugestao = num(q, "PR_SUGESTAO");
    l.PrecoCusto = num(q, "PRECO_CUSTO");
    return l;
}

// Left joins keep the lines that have no group or product yet, which is the usual state just after
// reading. The text ends in a blank because callers append their WHERE clause straight to it.
const char *kSelectLinhas =
    "SELECT D.*, G.DESCRICAO AS NOME_GRUPO, P.DESCRICAO AS DESC_PRODUTO, P.CODBARRA AS BARRAS_PRODUTO FROM XML_DETAIL D "
    "LEFT JOIN GRUPO G ON G.CODIGO = D.FK_GRUPO LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO_LOC ";

// `n` consecutive codes of a table written from a generator: the generator is first pulled past
// the table's largest code, then the block is taken in one step (another terminal's codes never
// fall inside it). Returns the first.
int blocoDeCodigos(TDados &d, db::Transaction &tx, const QString &tabela, const QString &campo, const QString &gerador, int n)
{
    // The single call is what lifts the generator past the table's largest code; taking the block
    // without it could hand out codes already in use. For one row, or none, its result is the
    // answer and no block is taken.
    const int primeiro = d.ProximoCodigoGerador(tabela, campo, gerador, &tx);
    if (n <= 1)
        return primeiro;
    db::Query q(d.Conexao, &tx);
    q.exec(QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE").arg(gerador).arg(n));
    q.next();
    // GEN_ID returns the generator after the step, which is the last code of the block. With the
    // generator at 101 and n = 5 it returns 106, so the block is 102 to 106 and the first is 106 -
    // 5 + 1 = 102; code 101 stays unused.
    const qint64 ultimo = q.field(0).asInt();
    q.close();
    return int(ultimo - n + 1);
}

// How many values a look-up of many values asks at once: a few fixed sizes, the last value
// repeated to fill the set, so that the same few statements serve every note.
int tamanhoDoLote(qsizetype restantes)
{
    // Five values left give a set of 8, with the last one repeated three times; 200 give 128 first
    // and then another 128 for the remaining 72. A repeated value in an IN or OR list adds no
    // rows, so the padding does not change the result.
    for (int t : {8, 32, 128})
        if (restantes <= t)
            return t;
    return 128;
}

// A note counted by its start tags, with or without a namespace prefix ("<NFe " or "<x:NFe>").
int contarNotas(const QByteArray &xml)
{
    int n = 0;
    const char *p = xml.constData();
    const qsizetype tam = xml.size();
    // The character after the name must end it, which leaves out an Id such as "NFe35..." and
    // longer names. The one before must be "<", directly or ahead of a prefix, so "</NFe>" and
    // "<infNFe " are not counted. The scan works on bytes, before the parser sees the file.
    for (qsizetype i = xml.indexOf("NFe"); i >= 0; i = xml.indexOf("NFe", i + 3)) {
        if (i < 1 || i + 3 >= tam)
            continue;
        const char depois = p[i + 3];
        if (depois != ' ' && depois != '>' && depois != '/' && depois != '\t' && depois != '\r' && depois != '\n')
            continue;
        // Steps back over a namespace prefix: in "<x:NFe>" it starts at the colon, passes the x
        // and stops at "<". The test of j against zero protects a text that begins with the prefix
        // itself.
        qsizetype j = i - 1;
        if (p[j] == ':') {
            --j;
            while (j >= 0 && (std::isalnum(static_cast<unsigned char>(p[j])) || p[j] == '_' || p[j] == '-' || p[j] == '.'))
                --j;
        }
        if (j >= 0 && p[j] == '<')
            ++n;
    }
    return n;
}

} // namespace

QString CfopDeEntrada(const QString &cfopFornecedor)
{
    // Maps the supplier's outgoing CFOP to the buyer's entry CFOP: "5405" gives "1403", "6101"
    // gives "2102". A code outside the table gives an empty text, so the line is staged without an
    // entry CFOP; CopiarCfopDaNota can fill it, and Finalizar otherwise uses the header's.
    static const QList<QPair<QStringList, QString>> tabela = {
        {{"5102", "5105", "5106", "5104", "5101", "5929"}, "1102"},
        {{"5401", "5405", "5403"}, "1403"},
        {{"5910"}, "1910"},
        {{"5949"}, "1949"},
        {{"5655"}, "1652"},
        {{"5658"}, "1659"},
        {{"5661"}, "1661"},
        {{"5920"}, "1920"},
        {{"5921"}, "1921"},
        {{"5904"}, "1904"},
        {{"5906"}, "1906"},
        {{"6102", "6100", "6101", "6120"}, "2102"},
        {{"6403", "6404", "6401"}, "2403"},
        {{"6910"}, "2910"},
        {{"6949"}, "2949"},
    };
    const QString c = cfopFornecedor.trimmed();
    for (const auto &[de, para] : tabela)
        if (de.contains(c))
            return para;
    return {};
}

// Accepts any punctuation, since it reduces the text to digits first. Fourteen digits get the CNPJ
// mask and eleven the CPF mask; any other length comes back as bare digits, without an error. The
// same form is stored for a new supplier and shown in messages.
QString FormatarDocumento(const QString &digitos)
{
    const QString d = so(digitos);
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return d;
}

QString TextoListaCfop(const QString &codigo, const QString &descricao)
{
    QString d = descricao.trimmed();
    // A description of up to 42 characters is shown whole. A longer one keeps its first 41
    // characters, followed by three dots.
    if (d.size() > 42)
        d = d.left(41) + QStringLiteral("...");
    return codigo.trimmed() + QStringLiteral("  ·  ") + d;
}

// Identifies the lines of a note that belong to the same goods, so that a paid line and a free one
// share a cost. The prefixes keep a supplier code from matching an equal barcode. With both blank
// the key is just "B:", two characters long, and analisarBonificacao skips keys that short.
QString TLinhaXml::ChaveLote() const
{
    const QString c = CodFornecedor.trimmed();
    return c.isEmpty() ? QStringLiteral("B:") + CodBarra.trimmed() : QStringLiteral("C:") + c;
}

TEntradaXml::TEntradaXml(TDados &dados, TDMEstoque &estoque) : d_(dados), estoque_(estoque) {}
TEntradaXml::~TEntradaXml() = default;

int TEntradaXml::usuario() const { return d_.idUsuario; }

void TEntradaXml::Abrir()
{
    // The word lists come first because the packaging rules used by later steps consult them. The
    // orphan links are released next, in the connection's own transaction, and the commit makes
    // that visible to the bundle analysis that reads the rows at the end.
    TLog::Passo(kCategoria, QStringLiteral("carregando o vocabulario de embalagem"));
    CarregarVocabularioEmbalagem(d_.Conexao);
    SoltarVinculosOrfaos();
    d_.Conexao.commit();
    ProdutosCriados.clear();
    DescricaoAceita = DescricaoRecusada = false;
    // A negative median means "not worked out yet". A real one cannot be negative, since it is
    // taken from positive prices, and zero means that the note has no priced line.
    mediana_ = Decimal(-1, 0);
    // The bundles of a note staged earlier come back from its rows.
    AnalisarBonificacao();
}

void TEntradaXml::LimparStaging()
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    const QVariantHash u{{QStringLiteral("U"), usuario()}};
    // The lines and instalments point to the header through FK_XML_MASTER, so they go before it.
    // The header's code is the user's own number, which is why a user has a single staged note and
    // a new one has to replace it.
    q.exec(QStringLiteral("DELETE FROM XML_DETAIL WHERE FK_XML_MASTER = :U"), u);
    q.exec(QStringLiteral("DELETE FROM XML_DUPLICATA WHERE FK_XML_MASTER = :U"), u);
    q.exec(QStringLiteral("DELETE FROM XML_MASTER WHERE CODIGO = :U"), u);
    tx->commit();
    // The lot costs, gift lots and median describe the rows just deleted. Left in place, they
    // would price the next note's lines wherever a supplier code happened to be the same.
    custoLote_.clear();
    loteSoBrinde_.clear();
    mediana_ = Decimal(-1, 0);
}

QByteArray TEntradaXml::LerArquivo(const QString &caminho)
{
    constexpr qint64 kMaximo = 20 * 1024 * 1024;
    const QString titulo = textos_compras::TituloXmlIlegivel();
    const QFileInfo info(caminho);
    // A first refusal by the size the file system reports, before anything is loaded. A missing
    // file passes this test with size zero and is refused by the failed opening below, with the
    // system's own message.
    if (info.size() > kMaximo)
        throw ErroEntrada(titulo, QStringLiteral("Arquivo com mais de 20 MB: não é um XML de NF-e."));
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroEntrada(titulo, QStringLiteral("Não foi possível ler o arquivo: %1").arg(f.errorString()));
    // Reads at most one byte beyond the limit. Memory use stays bounded even if the file grew
    // after the size test, and that extra byte is what shows it: exactly 20 MB is accepted, one
    // byte more is refused.
    const QByteArray xml = f.read(kMaximo + 1);
    if (xml.size() > kMaximo)
        throw ErroEntrada(titulo, QStringLiteral("Arquivo com mais de 20 MB: não é um XML de NF-e."));
    return xml;
}

namespace {

// The supplier's note parsed once: the one document the note's reader, the protocol's check and
// the signature's check all read.
struct TNotaDoArquivo {
    // Owns the parsed document and frees it through the library's own routine. Nodes taken from
    // it, such as the protocol element, are valid only while this object lives. It starts null and
    // stays so when the text does not parse.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> Xml{nullptr, dfe::liberaDocumento};
    dfe::NFeLida Lida;
};

// Reading: a file of one NF-e of model 55 that parses.
TNotaDoArquivo LerNotaDoArquivo(const QByteArray &xml)
{
    const QString titulo = textos_compras::TituloXmlIlegivel();
    // A note never declares a document type; one that does may point the reader at outside
    // files or blow up in entities.
    if (xml.contains("<!DOCTYPE") || xml.contains("<!doctype") || xml.contains("<!ENTITY"))
        throw ErroEntrada(titulo, QStringLiteral("O arquivo declara um tipo de documento (DTD): não é um XML de NF-e."));
    // One note a file.
    const int notas = contarNotas(xml);
    if (notas == 0)
        throw ErroEntrada(titulo, textos_compras::TextoXmlIlegivel());
    if (notas > 1)
        throw ErroEntrada(titulo, QStringLiteral("O arquivo traz %1 notas; leia uma de cada vez.").arg(notas));
    TNotaDoArquivo n;
    // A parser failure is swallowed here, so the user gets the same message for any illegible file
    // instead of the parser's own text. Xml then stays null, and the refusal rests on leNFe
    // reporting no note.
    if (!xml.trimmed().isEmpty()) {
        try {
            n.Xml.reset(dfe::leDocumento(xml));
        } catch (const std::exception &) {
        }
    }
    auto lida = dfe::leNFe(n.Xml.get());
    if (!lida)
        throw ErroEntrada(titulo, textos_compras::TextoXmlIlegivel());
    n.Lida = std::move(*lida);
    if (n.Lida.documento.ide.mod != dfe::Modelo::NFe)
        throw ErroEntrada(titulo, QStringLiteral("O arquivo não é uma NF-e modelo 55."));
    return n;
}

// The recipient is the active company, and the tax authority authorised this very key; gives
// the company's state.
QString ConferirDestinatarioEProtocolo(db::Connection &c, int empresa, const TNotaDoArquivo &n)
{
    const QString titulo = textos_compras::TituloXmlIlegivel();
    const dfe::Documento &doc = n.Lida.documento;
    // Both sides are reduced to digits, because the company's CNPJ may be stored with its mask. An
    // empty result for the company cannot match, since an empty recipient is refused separately
    // below.
    const QString cnpjEmpresa = so(c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                            {{QStringLiteral("E"), empresa}})
                                       .toString());
    const QString ufEmpresa = c.scalar(QStringLiteral("SELECT UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}})
                                  .toString()
                                  .trimmed();
    c.commit();
    // The recipient's CNPJ is used when present and the CPF otherwise; a note without a recipient
    // gives an empty text. A CPF has eleven digits, so it never equals a company's fourteen and
    // ends in the same refusal.
    const QString dest = doc.dest ? so(doc.dest->CNPJ.isEmpty() ? doc.dest->CPF : doc.dest->CNPJ) : QString();
    if (dest.isEmpty() || dest != cnpjEmpresa)
        throw ErroEntrada(titulo, QStringLiteral("A nota é destinada a outro CNPJ (%1), não à empresa ativa.")
                                      .arg(dest.isEmpty() ? QStringLiteral("sem destinatário") : FormatarDocumento(dest)));
    // The protocol is part of the nfeProc wrapper, not of the note itself. A file holding the bare
    // signed note therefore stops here, even if that note was in fact authorised.
    xmlNode *prot = dfe::elementoDoDocumento(n.Xml.get(), "infProt");
    if (!prot)
        throw ErroEntrada(titulo, QStringLiteral("O arquivo não traz o protocolo de autorização da nota (nfeProc)."));
    const QString cStat = dfe::textoDentroDe(prot, "cStat");
    // Two status codes are taken as authorised. Any other one, or none at all, refuses the file,
    // and the message shows the code found so that the user can look it up.
    if (cStat != QLatin1String("100") && cStat != QLatin1String("150"))
        throw ErroEntrada(titulo, QStringLiteral("A nota não está autorizada (cStat %1).").arg(cStat.isEmpty() ? QStringLiteral("ausente") : cStat));
    // Ties the protocol to this document. Without the comparison of keys, an authorisation copied
    // from a different note into the wrapper would be accepted for this one.
    if (dfe::textoDentroDe(prot, "chNFe") != n.Lida.chave)
        throw ErroEntrada(titulo, QStringLiteral("O protocolo de autorização é de outra nota."));
    return ufEmpresa;
}

// The signature holds and its certificate is the issuer's; gives the issuer's document.
QString ConferirAssinaturaDoEmitente(const TNotaDoArquivo &n)
{
    const QString titulo = textos_compras::TituloXmlIlegivel();
    const dfe::Documento &doc = n.Lida.documento;
    dfe::AssinaturaConferida conferida;
    // The result is the reason for refusal, and an empty text means that the signature holds. The
    // certificate's data come back through the third argument, so they are to be read only after
    // this test has passed.
    const QString assinatura = dfe::verificaAssinatura(n.Xml.get(), "infNFe", conferida);
    if (!assinatura.isEmpty())
        throw ErroEntrada(titulo, QStringLiteral("A assinatura da nota não confere: %1.").arg(assinatura));
    const QString emitente = so(doc.emitente.CNPJ.isEmpty() ? doc.emitente.CPF : doc.emitente.CNPJ);
    // Only the first eight digits are compared, since they identify the company and the next four
    // its branch: a certificate of 12345678/0001 may sign for branch 12345678/0002. The comparison
    // applies to an issuer with a 14-digit document; a certificate without such a number is then
    // refused.
    if (emitente.size() == 14 && (conferida.cnpj.size() != 14 || conferida.cnpj.left(8) != emitente.left(8)))
        throw ErroEntrada(titulo, QStringLiteral("O certificado que assinou a nota não é do emitente (%1).").arg(FormatarDocumento(emitente)));
    return emitente;
}

} // namespace

// The three checks write nothing and raise ErroEntrada on the first failure. The previous note's
// rows are deleted only in the last step, so a refused file leaves the user's staged note as it
// was.
TResultadoLeitura TEntradaXml::LerXml(const QByteArray &xml)
{
    const TNotaDoArquivo nota = LerNotaDoArquivo(xml);
    const QString ufEmpresa = ConferirDestinatarioEProtocolo(d_.Conexao, d_.idEmpresa, nota);
    const QString emitente = ConferirAssinaturaDoEmitente(nota);
    return PrepararLinhasDaNota(xml, nota.Lida, emitente, ufEmpresa);
}

// Replaces the staged note in one transaction: supplier, header, lines, units and instalments are
// all kept or all undone. The lines are completed in memory in a fixed order, remembered links
// first, then barcode and description matches, packaging factor, bundle costs, product data and
// price, because each step uses what the former ones settled. SalvarXmlEntrada is called before
// the transaction opens and is not part of it.
TResultadoLeitura TEntradaXml::PrepararLinhasDaNota(const QByteArray &xml, const dfe::NFeLida &nota, const QString &emitente,
                                                    const QString &ufEmpresa)
{
    const dfe::NFeLida *lida = &nota;
    const dfe::Documento &doc = nota.documento;
    db::Connection &c = d_.Conexao;
    SalvarXmlEntrada(QString::fromUtf8(xml), lida->chave, QString());
    // The CFOP answers and the company's default margin are remembered between calls. They are
    // dropped for each note, so that a setting changed since the last reading takes effect.
    cfopNaoOneroso_.clear();
    lucroPadrao_.reset();

    TResultadoLeitura res;
    res.Nota = QString::number(doc.ide.nNF);
    const int u = usuario();
    const QDate hoje = QDate::currentDate();
    auto tx = c.newTransaction();
    tx->start();
    try {
        db::Query q(c, tx.get());
        const QVariantHash pu{{QStringLiteral("U"), u}};
        q.exec(QStringLiteral("DELETE FROM XML_DETAIL WHERE FK_XML_MASTER = :U"), pu);
        q.exec(QStringLiteral("DELETE FROM XML_DUPLICATA WHERE FK_XML_MASTER = :U"), pu);
        q.exec(QStringLiteral("DELETE FROM XML_MASTER WHERE CODIGO = :U"), pu);

        // The supplier, compared on digits whatever the stored form.
        const QString docFormatado = FormatarDocumento(emitente);
        int fornecedor = 0;
        // The stored CNPJ is stripped of its punctuation inside the query, as the register may
        // hold either form. When several people share the document, one already marked as a
        // supplier is preferred and then the lowest code, so the choice is the same at every
        // reading.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO FROM PESSOA WHERE REPLACE(REPLACE(REPLACE(REPLACE(CNPJ, '.', ''), '/', ''), '-', ''), ' ', '') = :D "
                              "ORDER BY CASE WHEN FORN = 'S' THEN 0 ELSE 1 END, CODIGO"),
               {{QStringLiteral("D"), emitente}});
        if (q.next())
            fornecedor = int(q.field(0).asInt());
        q.close();
        const bool novoFornecedor = fornecedor == 0;
        if (novoFornecedor) {
            // The supplier is registered in the same transaction as the staging, so a note that
            // fails later leaves no half-used register entry. The new code is also what lets the
            // search for remembered links be skipped further down.
            fornecedor = d_.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"), tx.get());
            const dfe::Endereco &e = doc.emitente.ender;
            QString cep = so(e.CEP);
            // Restores zeros lost at the left, as when a sender treats the postal code as a
            // number: "1234567" becomes "01234567". An empty one stays empty rather than becoming
            // eight zeros.
            if (!cep.isEmpty())
                cep = cep.rightJustified(8, u'0');
            QVariantHash p{{QStringLiteral("CODIGO"), fornecedor},
                           {QStringLiteral("EMPRESA"), d_.idEmpresa},
                           {QStringLiteral("RAZAO"), doc.emitente.xNome.left(60)},
                           {QStringLiteral("FANTASIA"), (doc.emitente.xFant.isEmpty() ? doc.emitente.xNome : doc.emitente.xFant).left(50)},
                           {QStringLiteral("ENDERECO"), e.xLgr.left(50)},
                           {QStringLiteral("NUMERO"), e.nro.left(10)},
                           {QStringLiteral("BAIRRO"), e.xBairro.left(35)},
                           {QStringLiteral("MUNICIPIO"), e.xMun.left(35)},
                           {QStringLiteral("CODMUN"), e.cMun.toInt()},
                           {QStringLiteral("UF"), e.UF.left(2)},
                           {QStringLiteral("CEP"), cep},
                           {QStringLiteral("FONE1"), e.fone.left(15)},
                           {QStringLiteral("CNPJ"), docFormatado},
                           {QStringLiteral("TIPO"), emitente.size() == 14 ? QStringLiteral("JURÍDICA") : QStringLiteral("FÍSICA")},
                           {QStringLiteral("IE"), doc.emitente.IE.left(20)},
                           {QStringLiteral("ATIVO"), QStringLiteral("S")},
                           {QStringLiteral("LIMITE"), dec(Decimal())},
                           {QStringLiteral("FORN"), QStringLiteral("S")},
                           {QStringLiteral("DT_CADASTRO"), hoje}};
            // These flags get an explicit 'N'. inserirCompleto would give a required text column
            // an empty value, which is not the same as 'N' to code that compares the flag.
            for (const char *f : {"FATURA", "CHEQUE", "CCF", "SPC", "ISENTO", "ADM", "TRAN", "CLI", "FAB", "FUN"})
                p.insert(QString::fromLatin1(f), QStringLiteral("N"));
            inserirCompleto(*tx, QStringLiteral("PESSOA"), p);
            TLog::Info(kCategoria, QStringLiteral("Fornecedor cadastrado pela nota"), QStringLiteral("%1 %2").arg(fornecedor).arg(doc.emitente.xNome));
        }
        const QString ufFornecedor = doc.emitente.ender.UF.trimmed();
        // Decides the entry CST of the whole note: when the issuer's CRT is 1, each line is staged
        // with 041, whatever its own tax group says. The supplier's original code is still kept in
        // CstE.
        const bool simples = doc.emitente.CRT == 1;

        const dfe::TotaisICMS &t = doc.total.icms;
        // The header's CFOP starts as 1102 when the supplier is in the company's state and 2102
        // otherwise; DefinirCfop can change it. The PIS, COFINS and IPI bases go in as zero here
        // and are updated after the items have been summed.
        q.exec(QStringLiteral(
                   "INSERT INTO XML_MASTER (CODIGO, FK_USUARIO, EMPRESA, ID_FORNECEDOR, DATA_ENTRADA, DATA_EMISSAO_NF, NOTA_FISCAL, "
                   "MODELO, SERIE, CHAVE, CFOP, XML, SUB_TOTAL, FRETE, SEGURO, OUTRAS_DESPESAS, DESCONTO, TOTAL, BASE_ICMS, TOTAL_ICMS, "
                   "BASE_ST, TOTAL_ST, TOTAL_IPI, TOTAL_PIS, TOTAL_COFINS, BASE_PIS, BASE_COFINS, BASE_IPI) VALUES (:U, :U, :E, :F, :HOJE, "
                   ":EMI, :NOTA, '55', :SERIE, :CHAVE, :CFOP, :XML, :SUB, :FRETE, :SEG, :OUTRO, :DESC, :TOTAL, :BC, :ICMS, :BCST, :ST, "
                   ":IPI, :PIS, :COF, 0, 0, 0)"),
               {{QStringLiteral("U"), u},
                {QStringLiteral("E"), d_.idEmpresa},
                {QStringLiteral("F"), fornecedor},
                {QStringLiteral("HOJE"), hoje},
                {QStringLiteral("EMI"), doc.ide.dhEmi.isValid() ? doc.ide.dhEmi.date() : hoje},
                {QStringLiteral("NOTA"), QString::number(doc.ide.nNF)},
                {QStringLiteral("SERIE"), QString::number(doc.ide.serie)},
                {QStringLiteral("CHAVE"), lida->chave.left(44)},
                {QStringLiteral("CFOP"), ufFornecedor == ufEmpresa ? QStringLiteral("1102") : QStringLiteral("2102")},
                {QStringLiteral("XML"), QString::fromUtf8(xml)},
                {QStringLiteral("SUB"), dec(t.vProd)},
                {QStringLiteral("FRETE"), dec(t.vFrete)},
                {QStringLiteral("SEG"), dec(t.vSeg)},
                {QStringLiteral("OUTRO"), dec(t.vOutro)},
                {QStringLiteral("DESC"), dec(t.vDesc)},
                {QStringLiteral("TOTAL"), dec(t.vNF)},
                {QStringLiteral("BC"), dec(t.vBC)},
                {QStringLiteral("ICMS"), dec(t.vICMS)},
                {QStringLiteral("BCST"), dec(t.vBCST)},
                {QStringLiteral("ST"), dec(t.vST)},
                {QStringLiteral("IPI"), dec(t.vIPI)},
                {QStringLiteral("PIS"), dec(t.vPIS)},
                {QStringLiteral("COF"), dec(t.vCOFINS)}});

        // Units already registered, and the median unit price of the note.
        QSet<QString> unidades;
        // Collected in upper case, as the lines' units are, and consulted after the rows are
        // written. A unit already registered is not touched, so a description edited by the shop
        // survives the reading.
        q.exec(QStringLiteral("SELECT TRIM(CODIGO) FROM UNIDADE"));
        while (q.next())
            unidades.insert(q.field(0).asString().toUpper());
        q.close();
        std::vector<Decimal> precos;
        for (const dfe::Item &it : doc.det)
            if (it.prod.vUnCom > Decimal())
                precos.push_back(it.prod.vUnCom);
        std::sort(precos.begin(), precos.end());
        // Zero prices are left out so that they do not drag the middle down. With an even count
        // the upper of the two middle prices is taken: for 2, 3, 10 and 50 the index is 4 / 2 = 2,
        // which gives 10.
        mediana_ = precos.empty() ? Decimal() : precos[precos.size() / 2];

        // The items as they will be staged, worked out in memory first: the remembered links,
        // barcodes and descriptions of the whole note are read in a few set queries, and each
        // row is written once, in blocks, with its costs and prices already proposed.
        struct TItemLido {
            TLinhaXml l;
            // Points into the note passed by the caller, and is used again when the rows are
            // written. The items must not be copied or reordered while these entries are alive.
            const dfe::Item *it = nullptr;
            QString undCadastro;   // the sale unit before the linked product's own unit
        };
        std::vector<TItemLido> novas;
        novas.reserve(doc.det.size());
        Decimal basePis, baseCof, baseIpi;
        for (const dfe::Item &it : doc.det) {
            const dfe::Produto &pr = it.prod;
            const dfe::ICMS &icms = it.imposto.icms;
            TLinhaXml l;
            l.CodFornecedor = pr.cProd.left(60);
            l.Referencia = pr.cProd.left(20).toUpper();
            l.DescricaoFornecedor = pr.xProd.toUpper().left(100);
            l.DescricaoLocal = l.DescricaoFornecedor;
            l.CodBarra = pr.cEAN.trimmed().left(20);
            l.Ncm = pr.NCM.left(10);
            l.Cest = pr.CEST.left(8);
            l.CfopE = pr.CFOP.left(4);
            l.Cfop = CfopDeEntrada(pr.CFOP);
            // Normalised to two digits, so "0" becomes "00". It stays empty when the item carries
            // a CSOSN instead, and the two lines below rely on that to choose between the codes.
            const QString cst = icms.CST.isEmpty() ? QString() : icms.CST.right(2).rightJustified(2, u'0');
            // The origin digit goes in front of whichever code the item has: origin 0 with CST 60
            // gives "060", with CSOSN 102 gives "0102". That is why this field takes four
            // characters while the entry CST takes three.
            l.CstE = (icms.orig.left(1) + (cst.isEmpty() ? icms.CSOSN : cst)).left(4);
            l.Csosn = icms.CSOSN.left(3);
            l.CstIcms = cst.isEmpty() ? QString() : (icms.orig.left(1) + cst).left(3);
            // A CST of 00 without any ICMS value is staged as 041, so that the entry does not
            // claim a taxed item with no tax. An absent value counts as zero here.
            if (cst == QLatin1String("00") && val(icms.vICMS).isZero())
                l.CstIcms = QStringLiteral("041");
            if (simples)
                l.CstIcms = QStringLiteral("041");
            l.UndE = pr.uCom.trimmed().toUpper().left(6);
            // The sale side keeps 3 characters: a longer note unit proposes "UN" (the linked
            // product's own unit replaces it when its data are loaded).
            l.UndS = l.UndE.size() > 3 ? QStringLiteral("UN") : l.UndE;
            // Several packages are assumed to be sold loose: 3 CX propose UN at once. A single CX
            // keeps its unit for now, and the packaging factor worked out below can still change
            // it.
            if (EhUnidadeEmbalagem(l.UndE) && pr.qCom > Decimal(1, 0))
                l.UndS = QStringLiteral("UN");
            // The values as the staging columns keep them.
            l.QuantE = pr.qCom.rounded(4);
            // Despite the name, this holds the number of purchased units on the note, while QuantS
            // holds the sale units inside one of them. Three boxes of twelve are Embalagem 3,
            // QuantS 12 and QtdTotal 36.
            l.Embalagem = l.QuantE;
            l.QuantS = Decimal(1, 0);
            l.PrecoE = pr.vUnCom.rounded(6);
            l.VlItem = pr.vProd.rounded(2);
            l.Frete = val(pr.vFrete).rounded(2);
            l.Seguro = val(pr.vSeg).rounded(2);
            l.Despesas = val(pr.vOutro).rounded(2);
            l.Desconto = val(pr.vDesc).rounded(2);
            l.VlIcms = val(icms.vICMS).rounded(2);
            l.VlSt = val(icms.vICMSST).rounded(2);
            l.VlIpi = it.imposto.ipi ? val(it.imposto.ipi->vIPI).rounded(2) : Decimal();
            l.VlPis = val(it.imposto.pis.valor).rounded(2);
            l.VlCofins = val(it.imposto.cofins.valor).rounded(2);
            l.Checar = QStringLiteral("N");
            novas.push_back({l, &it, {}});
        }

        // Remembered links of this supplier, for the note's codes at once.
        struct TLembrado {
            int produto = 0;
            // False when the remembered link leads to a product no longer registered: the left
            // join then brings no product code. Such a line is logged and goes on as unlinked, so
            // the barcode and description searches still get their turn.
            bool existe = false;
            Decimal venda, qtdS;
            QString unS;
            int grupo = 0;
        };
        QHash<QString, TLembrado> lembrados;
        if (!novoFornecedor) {
            QStringList codigos;
            for (const TItemLido &n : novas)
                if (!codigos.contains(n.l.CodFornecedor))
                    codigos << n.l.CodFornecedor;
            for (qsizetype i = 0; i < codigos.size();) {
                const int tamanho = tamanhoDoLote(codigos.size() - i);
                QStringList bloco = codigos.mid(i, tamanho);
                // Advances by the real number of codes taken, before the block is padded. Counting
                // the repeats as well would skip codes of the note that were never asked.
                i += bloco.size();
                while (bloco.size() < tamanho)
                    bloco << bloco.last();
                // Each code a pair of its own, so that every one goes through the (supplier, code)
                // index instead of reading all the supplier's links.
                QStringList pares;
                QVariantHash p{{QStringLiteral("F"), fornecedor}, {QStringLiteral("E"), d_.idEmpresa}};
                for (qsizetype k = 0; k < bloco.size(); ++k) {
                    pares << QStringLiteral("(X.ID_FORNECEDOR = :F AND X.ID_PRODUTO_FORN = :C%1)").arg(k);
                    p.insert(QStringLiteral("C%1").arg(k), bloco[k]);
                }
                // A link without a company counts for the active one, through the COALESCE. The
                // left join to the product tells a live link from a dead one and brings its sale
                // price in the same query.
                q.exec(QStringLiteral("SELECT X.ID_PRODUTO_FORN, X.ID_PRODUTO_LOCAL, X.UN_S, X.FK_GRUPO, X.QTD_S, P.CODIGO, P.PR_VENDA FROM "
                                      "XMLPRODUTO X LEFT JOIN PRODUTO P ON P.CODIGO = X.ID_PRODUTO_LOCAL WHERE (%1) AND "
                                      "COALESCE(X.FKEMPRESA, :E) = :E")
                           .arg(pares.join(QStringLiteral(" OR "))),
                       p);
                while (q.next()) {
                    const QString cod = q.field(0).asString();
                    if (lembrados.contains(cod))
                        continue;   // the first one found, as a single look-up would
                    TLembrado m;
                    m.produto = int(q.field(1).asInt());
                    m.unS = q.field(2).asString().trimmed();
                    m.grupo = int(q.field(3).asInt());
                    m.qtdS = q.field(4).isNull() ? Decimal() : q.field(4).asDecimal();
                    m.existe = !q.field(5).isNull();
                    m.venda = q.field(6).isNull() ? Decimal() : q.field(6).asDecimal();
                    lembrados.insert(cod, m);
                }
            }
        }
        // Positions of the lines whose remembered factor is greater than 1; the deduction below
        // leaves them alone. A remembered factor of 1 does not count as known, so the note gets
        // another chance to show that the line is a package.
        QSet<int> fatorConhecido;
        for (size_t i = 0; i < novas.size(); ++i) {
            TLinhaXml &l = novas[i].l;
            auto m = lembrados.constFind(l.CodFornecedor);
            if (m == lembrados.constEnd())
                continue;
            if (!m->existe) {
                TLog::Aviso(kCategoria, QStringLiteral("de-para aponta para produto excluido"),
                            QStringLiteral("cProd=%1 | %2 | produto %3 - o item entra como NOVO")
                                .arg(l.CodFornecedor, l.DescricaoFornecedor)
                                .arg(m->produto));
                continue;
            }
            // The product's current price, and the unit and group remembered with the link,
            // replace what the note proposed. Having a price here matters later: the pricing keeps
            // it and works out the margin, instead of proposing a new price.
            l.Produto = m->produto;
            l.PrVenda = m->venda;
            if (!m->unS.isEmpty())
                l.UndS = m->unS.left(3);
            l.Grupo = m->grupo;
            if (m->qtdS > Decimal()) {
                l.QuantS = m->qtdS;
                if (m->qtdS > Decimal(1, 0))
                    fatorConhecido.insert(int(i));
            }
        }

        // Automatic match of the rest: barcodes (never "SEM GTIN") first, then descriptions;
        // among several products, the lowest code. Each value goes through its own index (the
        // company's index would read the whole register, and grouping would walk an index in
        // order), so the products found come back as they are and the lowest is kept here.
        auto barraDe = [](const TLinhaXml &l) {
            const QString b = l.CodBarra.trimmed().toUpper().left(20);
            return b == QLatin1String("SEM GTIN") ? QString() : b;
        };
        auto descricaoDe = [](const TLinhaXml &l) { return l.DescricaoLocal.trimmed().toUpper().left(100); };
        // Looks up many values in blocks and returns the lowest product code for each one found.
        // The query must give the value first and the code second, with %1 where the list of
        // markers goes. An empty list runs no query, and a value not found is simply absent from
        // the result.
        auto menores = [&](const QString &sql, const QStringList &valores) {
            QHash<QString, int> r;
            for (qsizetype i = 0; i < valores.size();) {
                const int tamanho = tamanhoDoLote(valores.size() - i);
                QStringList bloco = valores.mid(i, tamanho);
                i += bloco.size();
                while (bloco.size() < tamanho)
                    bloco << bloco.last();
                QStringList marcas;
                QVariantHash p{{QStringLiteral("E"), d_.idEmpresa}};
                for (qsizetype k = 0; k < bloco.size(); ++k) {
                    marcas << QStringLiteral(":V%1").arg(k);
                    p.insert(QStringLiteral("V%1").arg(k), bloco[k]);
                }
                q.exec(sql.arg(marcas.join(QStringLiteral(", "))), p);
                while (q.next()) {
                    QString chave = q.field(0).asString();
                    // A fixed-width column comes back padded with blanks, while the keys looked up
                    // later are trimmed. Without this the match made by the server would be lost
                    // on the way back.
                    while (chave.endsWith(u' '))
                        chave.chop(1);
                    const int codigo = int(q.field(1).asInt());
                    auto at = r.find(chave);
                    if (at == r.end() || codigo < *at)
                        r.insert(chave, codigo);
                }
            }
            return r;
        };
        QStringList barras, descricoes;
        // Lines already linked by memory are left out, so a link the user once chose is not
        // overruled by a barcode or a name. Repeated values are asked once.
        for (const TItemLido &n : novas) {
            if (n.l.Produto > 0)
                continue;
            const QString b = barraDe(n.l), d = descricaoDe(n.l);
            if (!b.isEmpty() && !barras.contains(b))
                barras << b;
            if (!d.isEmpty() && !descricoes.contains(d))
                descricoes << d;
        }
        // Adding 0 to the company column keeps the server from using that column's index, so the
        // search goes through the barcode, or through the description in the query that follows.
        const QHash<QString, int> porBarra =
            menores(QStringLiteral("SELECT UPPER(TRIM(CODBARRA)), CODIGO FROM PRODUTO WHERE UPPER(TRIM(CODBARRA)) IN (%1) AND EMPRESA + 0 = :E"),
                    barras);
        const QHash<QString, int> porDescricao =
            menores(QStringLiteral("SELECT DESCRICAO, CODIGO FROM PRODUTO WHERE DESCRICAO IN (%1) AND EMPRESA + 0 = :E"), descricoes);
        // The codes are consecutive and given out in the order of the note's items. The later
        // queries order by code, so that is how the lines keep the note's order on screen and in
        // the finished purchase.
        int proximoCodigo = blocoDeCodigos(d_, *tx, QStringLiteral("XML_DETAIL"), QStringLiteral("CODIGO"), QStringLiteral("GEN_XML_DETAIL_ID"),
                                           int(doc.det.size()));
        for (size_t i = 0; i < novas.size(); ++i) {
            TLinhaXml &l = novas[i].l;
            const dfe::Produto &pr = novas[i].it->prod;
            l.Codigo = proximoCodigo++;
            if (l.Produto == 0) {
                const QString b = barraDe(l);
                // A barcode match links the line at once. A match by description does not: it goes
                // to the result as a pair of line and product, for the caller to confirm and pass
                // to VincularPorDescricao, since equal names are weaker evidence.
                if (const int p = b.isEmpty() ? 0 : porBarra.value(b); p > 0) {
                    l.Produto = p;
                    ++res.PorBarras;
                    res.LinhasVinculo << QStringLiteral("%1  produto %2").arg(l.DescricaoFornecedor.left(44), -44).arg(p);
                    TLog::Info(kCategoria, QStringLiteral("Item vinculado pelo codigo de barras"),
                               QStringLiteral("%1 | GTIN %2 | produto %3").arg(l.DescricaoFornecedor.trimmed().left(40), l.CodBarra).arg(p));
                } else if (const int pd = porDescricao.value(descricaoDe(l)); pd > 0) {
                    res.DescricoesSoPorDescricao << l.DescricaoLocal.trimmed();
                    res.SoPorDescricao.push_back({l.Codigo, pd});
                }
            }
            // Packaging factor.
            if (!fatorConhecido.contains(int(i))) {
                // Works on the item's original unit, name and quantities, not on the staged
                // fields, which are already cut or replaced. The base text is only for the log.
                const TFatorEmbalagem f = DeduzirFatorEmbalagem(pr.uCom, pr.uTrib, pr.xProd, pr.qCom, pr.qTrib);
                const QString base = QStringLiteral("%1 | %2 x %3 | %4").arg(l.DescricaoFornecedor.trimmed().left(40), pr.uCom).arg(f.Fator).arg(f.Explicacao);
                // A factor of 0 or 1 means that there is nothing to unpack. Above 1, the line is
                // sold in UN and the factor becomes the number of sale units per package,
                // replacing the 1 set when the line was built.
                if (f.Fator > 1) {
                    l.QuantS = Decimal::fromInt(f.Fator);
                    l.UndS = QStringLiteral("UN");
                    if (f.Exato) {
                        ++res.Exatos;
                        TLog::Info(kCategoria, QStringLiteral("Fator de embalagem (exato)"), base);
                    } else {
                        ++res.Sugeridos;
                        // Marks a factor inferred rather than stated by the note, so that it can
                        // be shown for checking. Typing a factor through AlterarValor clears the
                        // mark.
                        l.Flag = QStringLiteral("F");
                        TLog::Aviso(kCategoria, QStringLiteral("Fator de embalagem SUGERIDO - conferir"), base);
                    }
                    res.LinhasEmbalagem << QStringLiteral("%1  %2").arg(l.DescricaoFornecedor.left(44), -44).arg(f.Explicacao);
                } else if (EhUnidadeEmbalagem(pr.uCom)) {
                    // The unit says package but no factor was found. The line keeps the quantity
                    // and price of the note, and only a count and a warning tell the user, who can
                    // type the factor afterwards.
                    ++res.SemFator;
                    TLog::Aviso(kCategoria, QStringLiteral("Embalagem sem fator - entra na unidade da nota"),
                                QStringLiteral("%1 | unidade=%2").arg(l.DescricaoFornecedor.trimmed().left(40), pr.uCom));
                }
            }
            l.QuantS = l.QuantS.rounded(4);
            // The total is used with four decimals for the unit price and cut to two only
            // afterwards, as its column keeps it. For 3 boxes of 12 worth 90.00 the total is 36
            // and the sale unit costs 2.50. With a total of zero the price of the note stands in,
            // which avoids a division by zero.
            l.QtdTotal = (l.Embalagem * l.QuantS).rounded(4);
            l.PrecoS = l.QtdTotal > Decimal() ? l.VlItem.divided(l.QtdTotal, 6) : l.PrecoE;
            l.QtdTotal = l.QtdTotal.rounded(2);
            l.PrVenda = l.PrVenda.rounded(2);
            novas[i].undCadastro = l.UndS;
            const dfe::IPI ipi = novas[i].it->imposto.ipi.value_or(dfe::IPI());
            basePis += val(novas[i].it->imposto.pis.vBC);
            baseCof += val(novas[i].it->imposto.cofins.vBC);
            baseIpi += val(ipi.vBC);
            ++res.Itens;
        }

        // Bundles, the linked products' data and the price proposal of every row.
        impCusto_ = impCusto();
        cfopNaoOneroso_.clear();
        lucroPadrao_.reset();
        // A header in memory with just the fields that the cost sharing reads, rounded as the
        // table stores them. The costs proposed now then agree with those worked out later from
        // the saved header.
        TCabecalhoXml cab;
        cab.Existe = true;
        cab.Fornecedor = fornecedor;
        cab.SubTotal = t.vProd.rounded(2);
        cab.Frete = t.vFrete.rounded(2);
        cab.Seguro = t.vSeg.rounded(2);
        cab.Despesas = t.vOutro.rounded(2);
        cab.Desconto = t.vDesc.rounded(2);
        std::vector<TLinhaXml> linhas;
        linhas.reserve(novas.size());
        for (const TItemLido &n : novas)
            linhas.push_back(n.l);
        // Has to come before the pricing loop, because recalcular takes the cost of a bundled
        // line, and the fact that a lot is all gifts, from what this call leaves in the members.
        analisarBonificacao(linhas, cab);
        // Summed once for the whole note. The overload of recalcular that takes the list would sum
        // all lines again for each line.
        const TSomasNota somas = SomasDaNota(linhas, cab);
        QList<int> produtos;
        for (const TLinhaXml &l : linhas)
            if (l.Produto > 0)
                produtos << l.Produto;
        lerProdutos(*tx, produtos);
        // From here on atualizarLinha only collects its changes. The rows do not exist in the
        // table yet, so an UPDATE would find nothing; the new values reach the table because the
        // calls below also store them in l, which the inserts then write.
        adiados_.emplace();
        // Ends the collecting mode and drops the product cache on every way out, an exception
        // included. Otherwise the user's next change would be collected and never written, and
        // stale product data would be taken as current.
        auto semAdiados = qScopeGuard([this] {
            adiados_.reset();
            produtosLidos_.clear();
        });
        for (TLinhaXml &l : linhas) {
            // The product's data go first: they bring the current price and margin that the
            // pricing starts from. Mode 2 keeps an existing price and proposes one only where
            // there is none.
            if (l.Produto > 0)
                carregarDadosDoProduto(*tx, l);
            recalcular(*tx, l, somas, cab, 2);
        }

        // The rows, written in blocks of a statement each.
        struct TColuna {
            // The column's name and the SQL type of its parameter. The order of the list must
            // follow that of the values built for each row further down; the static_assert there
            // compares the counts, so two entries exchanged would not be noticed by the compiler.
            const char *nome, *tipo;
        };
        static const TColuna colunas[] = {
            {"CODIGO", "INTEGER"}, {"ID_PRODUTO_LOC", "INTEGER"}, {"ID_PRODUTO_FOR", "VARCHAR(60)"}, {"REFERENCIA", "VARCHAR(20)"},
            {"DESCRICAO_FORNECEDOR", "VARCHAR(100)"}, {"DESCRICAO_LOCAL", "VARCHAR(100)"}, {"CODBARRA", "VARCHAR(20)"},
            {"NCM", "VARCHAR(10)"}, {"CEST", "VARCHAR(8)"}, {"CFOP_E", "VARCHAR(4)"}, {"CFOP", "VARCHAR(4)"}, {"CST_E", "VARCHAR(4)"},
            {"CST_ICMS", "VARCHAR(3)"}, {"CST_IPI", "VARCHAR(3)"}, {"CST_PIS", "VARCHAR(3)"}, {"CST_COFINS", "VARCHAR(3)"},
            {"CSOSN", "VARCHAR(3)"}, {"UND_E", "VARCHAR(6)"}, {"UND_S", "VARCHAR(3)"}, {"QUANT_E", "NUMERIC(18,4)"},
            {"EMBALAGEM", "NUMERIC(18,4)"}, {"QUANT_S", "NUMERIC(18,4)"}, {"QTD_TOTAL", "NUMERIC(18,2)"}, {"PRECO_E", "NUMERIC(18,6)"},
            {"PRECO_S", "NUMERIC(18,6)"}, {"VL_ITEM", "NUMERIC(18,2)"}, {"FRETE", "NUMERIC(18,2)"}, {"SEGURO", "NUMERIC(18,2)"},
            {"DESPESAS", "NUMERIC(18,2)"}, {"DESCONTO", "NUMERIC(18,2)"}, {"BASE_ICMS", "NUMERIC(18,2)"}, {"ALIQ_ICMS", "NUMERIC(18,2)"},
            {"VL_ICMS", "NUMERIC(18,2)"}, {"REDBC", "NUMERIC(18,2)"}, {"BASE_ST", "NUMERIC(18,2)"}, {"ALIQ_ST", "NUMERIC(18,2)"},
            {"VL_ST", "NUMERIC(18,2)"}, {"BASE_IPI", "NUMERIC(18,2)"}, {"ALIQ_IPI", "NUMERIC(18,2)"}, {"VL_IPI", "NUMERIC(18,2)"},
            {"BASE_PIS", "NUMERIC(18,2)"}, {"ALIQ_PIS", "NUMERIC(18,2)"}, {"VL_PIS", "NUMERIC(18,2)"}, {"BASE_COFINS", "NUMERIC(18,2)"},
            {"ALIQ_COFINS", "NUMERIC(18,2)"}, {"VL_COFINS", "NUMERIC(18,2)"}, {"FK_GRUPO", "INTEGER"}, {"FLAG", "CHAR(1)"},
            {"CHECAR", "CHAR(1)"}, {"PR_VENDA", "NUMERIC(18,2)"}, {"PR_VENDA_ANTERIOR", "NUMERIC(18,2)"}, {"PR_ANTERIOR", "NUMERIC(18,2)"},
            {"PR_MARGEM", "NUMERIC(18,2)"}, {"PR_SUGESTAO", "NUMERIC(18,2)"}, {"PRECO_CUSTO", "NUMERIC(18,4)"},
        };
        // Builds one statement with n inserts, whose parameters carry the row's position:
        // CODIGO_0, CODIGO_1 and so on. User and company are shared by all rows. The types must be
        // declared because the parameters of an EXECUTE BLOCK have none of their own.
        auto textoDoBloco = [&](int n) {
            QStringList entrada{QStringLiteral("U INTEGER = :U"), QStringLiteral("E INTEGER = :E")}, corpo;
            QStringList nomes;
            for (const TColuna &k : colunas)
                nomes << QString::fromLatin1(k.nome);
            for (int i = 0; i < n; ++i) {
                QStringList valores;
                for (const TColuna &k : colunas) {
                    const QString par = QStringLiteral("%1_%2").arg(QLatin1String(k.nome)).arg(i);
                    entrada << QStringLiteral("%1 %2 = :%1").arg(par, QLatin1String(k.tipo));
                    valores << QLatin1Char(':') + par;
                }
                corpo << QStringLiteral("INSERT INTO XML_DETAIL (FK_XML_MASTER, FKEMPRESA, %1) VALUES (:U, :E, %2);")
                             .arg(nomes.join(QStringLiteral(", ")), valores.join(QStringLiteral(", ")));
            }
            return QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END").arg(entrada.join(QStringLiteral(", ")), corpo.join(u' '));
        };
        constexpr int kLinhasPorBloco = 16;
        db::Query bloco(c, tx.get());
        QString textoCheio;
        QString textoDeUma;
        // Full blocks, then the rest a row at a time through a block of one: two statements,
        // prepared once, whatever the size of the note.
        for (size_t inicio = 0; inicio < linhas.size();) {
            // A note of 20 lines goes as one block of 16 and four blocks of one. The text for each
            // of the two sizes is built on its first use and then repeated unchanged.
            const int n = linhas.size() - inicio >= size_t(kLinhasPorBloco) ? kLinhasPorBloco : 1;
            QString &texto = n == kLinhasPorBloco ? textoCheio : textoDeUma;
            if (texto.isEmpty())
                texto = textoDoBloco(n);
            QVariantHash p{{QStringLiteral("U"), u}, {QStringLiteral("E"), d_.idEmpresa}};
            for (int i = 0; i < n; ++i) {
                const TLinhaXml &l = linhas[inicio + size_t(i)];
                const dfe::Item &it = *novas[inicio + size_t(i)].it;
                const dfe::ICMS &icms = it.imposto.icms;
                const dfe::IPI ipi = it.imposto.ipi.value_or(dfe::IPI());
                // One row in the order of colunas. A line without a product is written with NULL
                // rather than 0, and the fields taken from the item itself, such as tax bases and
                // rates, are those the staging line does not carry.
                const QVariant valores[] = {
                    l.Codigo, l.Produto > 0 ? QVariant(l.Produto) : QVariant(), l.CodFornecedor, l.Referencia, l.DescricaoFornecedor,
                    l.DescricaoLocal, l.CodBarra, l.Ncm, l.Cest, l.CfopE, l.Cfop, l.CstE, l.CstIcms, ipi.CST.left(3),
                    it.imposto.pis.CST.left(3), it.imposto.cofins.CST.left(3), l.Csosn, l.UndE, l.UndS, dec(l.QuantE), dec(l.Embalagem),
                    dec(l.QuantS), dec(l.QtdTotal), dec(l.PrecoE), dec(l.PrecoS), dec(l.VlItem), dec(l.Frete), dec(l.Seguro),
                    dec(l.Despesas), dec(l.Desconto), dec(val(icms.vBC)), dec(val(icms.pICMS).rounded(2)), dec(l.VlIcms),
                    dec(val(icms.pRedBC).rounded(2)), dec(val(icms.vBCST)), dec(val(icms.pICMSST).rounded(2)), dec(l.VlSt),
                    dec(val(ipi.vBC)), dec(val(ipi.pIPI).rounded(2)), dec(l.VlIpi), dec(val(it.imposto.pis.vBC)),
                    dec(val(it.imposto.pis.aliquota).rounded(2)), dec(l.VlPis), dec(val(it.imposto.cofins.vBC)),
                    dec(val(it.imposto.cofins.aliquota).rounded(2)), dec(l.VlCofins), l.Grupo, l.Flag, l.Checar.isEmpty() ? QStringLiteral("N") : l.Checar,
                    dec(l.PrVenda), dec(l.PrVendaAnterior.rounded(2)), dec(l.PrAnterior.rounded(4)), dec(l.PrMargem), dec(l.PrSugestao),
                    dec(l.PrecoCusto),
                };
                static_assert(std::size(valores) == std::size(colunas));
                for (size_t k = 0; k < std::size(colunas); ++k)
                    p.insert(QStringLiteral("%1_%2").arg(QLatin1String(colunas[k].nome)).arg(i), valores[k]);
            }
            bloco.exec(texto, p);
            inicio += size_t(n);
        }
        // Units the note brings that are not registered yet.
        for (const TItemLido &n : novas) {
            // Two units are considered per line: the sale unit as it was before the linked
            // product's own replaced it, and the note's unit when it fits in three characters. A
            // longer note unit has no register entry and is skipped.
            for (const QString &un : {n.undCadastro, n.l.UndE.size() <= 3 ? n.l.UndE : QString()}) {
                // Also avoids repeated writes within the note, as each unit is added to the set
                // once registered.
                if (un.isEmpty() || unidades.contains(un))
                    continue;
                const QString descricao = un == QLatin1String("UN") ? QStringLiteral("UNIDADE") : n.it->prod.uCom.trimmed().toUpper();
                garantirUnidade(*tx, un, descricao.isEmpty() ? un : descricao);
                unidades.insert(un);
            }
        }
        for (const TLinhaXml &l : linhas)
            if (LinhaEhBonificacao(l)) {
                ++res.BonifItens;
                // Net of discount, unless the discount is greater than the value, when the gross
                // value is used. analisarBonificacao follows the same rule, and the two must agree
                // for the log and the result to show the same total.
                res.BonifValor += (l.VlItem - l.Desconto) < Decimal() ? l.VlItem : l.VlItem - l.Desconto;
            }
        // The bases come from adding up the items, with absent ones as zero, and so could not be
        // given when the header was inserted.
        q.exec(QStringLiteral("UPDATE XML_MASTER SET BASE_PIS = :P, BASE_COFINS = :C, BASE_IPI = :I WHERE CODIGO = :U"),
               {{QStringLiteral("P"), dec(basePis)}, {QStringLiteral("C"), dec(baseCof)}, {QStringLiteral("I"), dec(baseIpi)},
                {QStringLiteral("U"), u}});
        // The note's instalments.
        if (doc.cobr) {
            for (const dfe::Duplicata &dp : doc.cobr->dup) {
                // An instalment without a valid due date is staged as due today, so the row is
                // kept and the user can see it.
                const int codigo = d_.ProximoCodigoGerador(QStringLiteral("XML_DUPLICATA"), QStringLiteral("CODIGO"),
                                                           QStringLiteral("GEN_XML_DUPLICATA_ID"), tx.get());
                q.exec(QStringLiteral("INSERT INTO XML_DUPLICATA (CODIGO, FK_XML_MASTER, DATA_VENCIMENTO, DOCUMENTO, VALOR) "
                                      "VALUES (:C, :U, :V, :D, :VAL)"),
                       {{QStringLiteral("C"), codigo}, {QStringLiteral("U"), u},
                        {QStringLiteral("V"), dp.dVenc.isValid() ? dp.dVenc : hoje},
                        {QStringLiteral("D"), dp.nDup.trimmed().left(20)}, {QStringLiteral("VAL"), dec(dp.vDup)}});
            }
        }
        tx->commit();
    } catch (...) {
        // Undoing the transaction brings back the note staged before. The lot costs were worked
        // out from lines that no longer exist, so they are dropped as well, and the original
        // exception goes on to the caller.
        tx->rollback();
        custoLote_.clear();
        loteSoBrinde_.clear();
        throw;
    }
    ProdutosCriados.clear();
    DescricaoAceita = DescricaoRecusada = false;
    TLog::Info(kCategoria, QStringLiteral("XML lido"),
               QStringLiteral("nota=%1 itens=%2 fator: exatos=%3 sugeridos=%4 embalagem sem fator=%5 | vinculo automatico: barras=%6 "
                              "descricao=%7 | bonificacao: itens=%8 valor=%9")
                   .arg(res.Nota)
                   .arg(res.Itens)
                   .arg(res.Exatos)
                   .arg(res.Sugeridos)
                   .arg(res.SemFator)
                   .arg(res.PorBarras)
                   .arg(res.SoPorDescricao.size())
                   .arg(res.BonifItens)
                   .arg(res.BonifValor.toString(2)));
    return res;
}

// Writes the unit whether or not it exists: an existing one gets this description and user.
// Reading therefore consults its set of registered units before calling.
void TEntradaXml::garantirUnidade(db::Transaction &tx, const QString &codigo, const QString &descricao)
{
    db::Query q(d_.Conexao, &tx);
    q.exec(QStringLiteral("UPDATE OR INSERT INTO UNIDADE (CODIGO, DESCRICAO, FK_USUARIO) VALUES (:C, :D, :U) MATCHING (CODIGO)"),
           {{QStringLiteral("C"), codigo}, {QStringLiteral("D"), descricao.left(30)}, {QStringLiteral("U"), usuario()}});
}

// Searches by barcode and, failing that, by exact description, and returns 0 when neither finds a
// product. The texts are trimmed, put in upper case and cut as the staging does. Without a
// transaction it uses the reading one; porBarras, when given, is reset first, so it is true only
// for a barcode match.
int TEntradaXml::LocalizarPorDados(db::Transaction *tx, const QString &barra, const QString &descricao, bool *porBarras)
{
    const QString b = barra.trimmed().toUpper().left(20);
    const QString d = descricao.trimmed().toUpper().left(100);
    if (porBarras)
        *porBarras = false;
    db::Connection &c = d_.Conexao;
    if (!b.isEmpty() && b != QLatin1String("SEM GTIN")) {
        db::Query q(c, tx ? tx : &c.reading());
        // The lowest code through the barcode's index (a FIRST 1 ... ORDER BY CODIGO walks the
        // whole register by its key when no product has the barcode).
        q.exec(QStringLiteral("SELECT MIN(CODIGO) FROM PRODUTO WHERE UPPER(TRIM(CODBARRA)) = :B AND EMPRESA = :E"),
               {{QStringLiteral("B"), b}, {QStringLiteral("E"), d_.idEmpresa}});
        // MIN always returns a row, with NULL when nothing matched. The test for NULL is therefore
        // what separates "not found" from a real code.
        if (q.next() && !q.field(0).isNull()) {
            if (porBarras)
                *porBarras = true;
            return int(q.field(0).asInt());
        }
    }
    if (!d.isEmpty()) {
        db::Query q(c, tx ? tx : &c.reading());
        q.exec(QStringLiteral("SELECT MIN(CODIGO) FROM PRODUTO WHERE EMPRESA = :E AND DESCRICAO = :D"),
               {{QStringLiteral("D"), d}, {QStringLiteral("E"), d_.idEmpresa}});
        if (q.next() && !q.field(0).isNull())
            return int(q.field(0).asInt());
    }
    return 0;
}

int TEntradaXml::LocalizarProdutoExistente(int linha, bool *porBarras)
{
    const TLinhaXml l = Linha(linha);
    return LocalizarPorDados(nullptr, l.CodBarra, l.DescricaoLocal, porBarras);
}

// Gives the header staged by this user for the active company. When there is none, Existe stays
// false and the other fields keep their defaults; a note staged under another company is not seen.
// The supplier's name, document and state come from the register, not from the XML.
TCabecalhoXml TEntradaXml::Cabecalho()
{
    TCabecalhoXml h;
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT M.*, P.RAZAO, P.CNPJ AS CNPJ_FORN, P.UF AS UF_FORN FROM XML_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = "
                          "M.ID_FORNECEDOR WHERE M.CODIGO = :U AND M.EMPRESA = :E"),
           {{QStringLiteral("U"), usuario()}, {QStringLiteral("E"), d_.idEmpresa}});
    if (!q.next())
        return h;
    h.Existe = true;
    h.Fornecedor = inteiro(q, "ID_FORNECEDOR");
    h.NomeFornecedor = txt(q, "RAZAO");
    h.CnpjFornecedor = txt(q, "CNPJ_FORN");
    h.UfFornecedor = txt(q, "UF_FORN");
    h.Nota = txt(q, "NOTA_FISCAL");
    h.Serie = txt(q, "SERIE");
    h.Modelo = txt(q, "MODELO");
    h.Chave = txt(q, "CHAVE");
    h.Cfop = txt(q, "CFOP");
    h.Emissao = q.field(QStringLiteral("DATA_EMISSAO_NF")).asDate();
    h.Entrada = q.field(QStringLiteral("DATA_ENTRADA")).asDate();
    h.SubTotal = num(q, "SUB_TOTAL");
    h.Frete = num(q, "FRETE");
    h.Seguro = num(q, "SEGURO");
    h.Despesas = num(q, "OUTRAS_DESPESAS");
    h.Desconto = num(q, "DESCONTO");
    h.Total = num(q, "TOTAL");
    h.BaseIcms = num(q, "BASE_ICMS");
    h.TotalIcms = num(q, "TOTAL_ICMS");
    h.BaseSt = num(q, "BASE_ST");
    h.TotalSt = num(q, "TOTAL_ST");
    h.BaseIpi = num(q, "BASE_IPI");
    h.TotalIpi = num(q, "TOTAL_IPI");
    h.BasePis = num(q, "BASE_PIS");
    h.TotalPis = num(q, "TOTAL_PIS");
    h.BaseCofins = num(q, "BASE_COFINS");
    h.TotalCofins = num(q, "TOTAL_COFINS");
    return h;
}

// The order by code is the order of the note. Finalizar numbers the stock movements by the
// position in this list and the purchase items by the same order in SQL, so both must keep sorting
// by the same column.
std::vector<TLinhaXml> TEntradaXml::Linhas()
{
    std::vector<TLinhaXml> r;
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QString::fromLatin1(kSelectLinhas) + QStringLiteral("WHERE D.FK_XML_MASTER = :U AND D.FKEMPRESA = :E ORDER BY D.CODIGO"),
           {{QStringLiteral("U"), usuario()}, {QStringLiteral("E"), d_.idEmpresa}});
    while (q.next())
        r.push_back(lerLinha(q));
    return r;
}

// Reads the row afresh through the reading transaction, so it does not show changes still
// uncommitted in another one. A code that does not exist raises an error instead of giving an
// empty line.
TLinhaXml TEntradaXml::Linha(int codigo)
{
    db::Connection &c = d_.Conexao;
    db::Query q(c, &c.reading());
    q.exec(QString::fromLatin1(kSelectLinhas) + QStringLiteral("WHERE D.CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        throw erro(QStringLiteral("Item da nota nao encontrado."));
    return lerLinha(q);
}

int TEntradaXml::Itens()
{
    return d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM XML_DETAIL WHERE FK_XML_MASTER = :U AND FKEMPRESA = :E"),
                             {{QStringLiteral("U"), usuario()}, {QStringLiteral("E"), d_.idEmpresa}})
        .toInt();
}

// Counts a NULL link and a 0 alike, since both mean that no product was chosen. It follows the
// same rule as the test by which Finalizar refuses a note with unlinked lines.
int TEntradaXml::SemVinculo()
{
    return d_.Conexao
        .scalar(QStringLiteral("SELECT COUNT(*) FROM XML_DETAIL WHERE FK_XML_MASTER = :U AND FKEMPRESA = :E AND COALESCE(ID_PRODUTO_LOC, 0) < 1"),
                {{QStringLiteral("U"), usuario()}, {QStringLiteral("E"), d_.idEmpresa}})
        .toInt();
}

void TEntradaXml::DefinirDataEntrada(const QDate &dt)
{
    d_.Conexao.execute(QStringLiteral("UPDATE XML_MASTER SET DATA_ENTRADA = :D WHERE CODIGO = :U"), {{QStringLiteral("D"), dt}, {QStringLiteral("U"), usuario()}});
    d_.Conexao.commit();
}

// Changes the header's CFOP and not the lines'. It still matters to them: a line with a blank CFOP
// takes this one when the purchase items are written, or earlier through CopiarCfopDaNota.
void TEntradaXml::DefinirCfop(const QString &cfop)
{
    d_.Conexao.execute(QStringLiteral("UPDATE XML_MASTER SET CFOP = :C WHERE CODIGO = :U"), {{QStringLiteral("C"), cfop.left(4)}, {QStringLiteral("U"), usuario()}});
    d_.Conexao.commit();
}

// Fills the cache that carregarDadosDoProduto and MargemPadrao look at first. The list must cover
// all linked products of the run, because a product missing from a filled cache is taken as
// deleted. Repeated codes do no harm.
void TEntradaXml::lerProdutos(db::Transaction &tx, const QList<int> &codigos)
{
    produtosLidos_.clear();
    db::Query q(d_.Conexao, &tx);
    // Blocks of 200 keep the IN list and its parameters to a moderate size: 450 products take
    // three queries, of 200, 200 and 50.
    for (qsizetype i = 0; i < codigos.size(); i += 200) {
        const QList<int> bloco = codigos.mid(i, 200);
        QStringList marcas;
        QVariantHash p;
        for (qsizetype k = 0; k < bloco.size(); ++k) {
            marcas << QStringLiteral(":P%1").arg(k);
            p.insert(QStringLiteral("P%1").arg(k), bloco[k]);
        }
        q.exec(QStringLiteral("SELECT CODIGO, PR_CUSTO, PR_CUSTO2, PR_VENDA, UNIDADE, GRUPO, DESCRICAO, MARGEM, CODBARRA FROM PRODUTO "
                              "WHERE CODIGO IN (%1)")
                   .arg(marcas.join(QStringLiteral(", "))),
               p);
        while (q.next()) {
            TProdutoLido r;
            r.Custo = num(q, "PR_CUSTO");
            r.Custo2 = num(q, "PR_CUSTO2");
            r.Venda = num(q, "PR_VENDA");
            r.Unidade = txt(q, "UNIDADE");
            r.Grupo = inteiro(q, "GRUPO");
            r.Descricao = txt(q, "DESCRICAO");
            r.Margem = num(q, "MARGEM");
            r.Barras = txt(q, "CODBARRA");
            produtosLidos_.insert(inteiro(q, "CODIGO"), r);
        }
    }
}

void TEntradaXml::gravarAdiados(db::Transaction &tx)
{
    if (!adiados_)
        return;
    std::map<int, QVariantHash> linhas = std::move(*adiados_);
    adiados_.reset();
    // Blocks of rows, each row one UPDATE of the columns it changed, the values bound.
    db::Query q(d_.Conexao, &tx);
    auto it = linhas.cbegin();
    while (it != linhas.cend()) {
        QStringList entradas, corpo;
        QVariantHash p;
        int n = 0, parametros = 0;
        for (; it != linhas.cend() && n < 25 && parametros < 300; ++it, ++n) {
            QStringList sets;
            QStringList nomes = it->second.keys();
            nomes.sort();
            for (const QString &campo : nomes) {
                const QVariant &v = it->second.value(campo);
                const QString par = QStringLiteral("L%1_%2").arg(n).arg(campo);
                QString tipo;
                if (v.metaType() == QMetaType::fromType<Decimal>())
                    tipo = QStringLiteral("NUMERIC(18,6)");
                else if (v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::LongLong)
                    tipo = QStringLiteral("BIGINT");
                else
                    tipo = QStringLiteral("VARCHAR(200)");
                entradas << QStringLiteral("%1 %2 = :%1").arg(par, tipo);
                p.insert(par, v);
                sets << QStringLiteral("%1 = :%2").arg(campo, par);
                ++parametros;
            }
            const QString cod = QStringLiteral("L%1_CODIGO_LINHA").arg(n);
            entradas << QStringLiteral("%1 INTEGER = :%1").arg(cod);
            p.insert(cod, it->first);
            corpo << QStringLiteral("UPDATE XML_DETAIL SET %1 WHERE CODIGO = :%2;").arg(sets.join(QStringLiteral(", ")), cod);
        }
        q.exec(QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END").arg(entradas.join(QStringLiteral(", ")), corpo.join(u' ')), p);
    }
}

// Writes the given columns of one row, or only records them while reading has the collecting mode
// on; there a later value for the same column replaces the earlier one. With a null transaction
// the connection's own is used, and the caller has to commit it.
void TEntradaXml::atualizarLinha(db::Transaction *tx, int linha, const QVariantHash &campos)
{
    if (adiados_) {
        QVariantHash &h = (*adiados_)[linha];
        for (auto i = campos.cbegin(); i != campos.cend(); ++i)
            h.insert(i.key(), i.value());
        return;
    }
    QStringList sets;
    QVariantHash p = campos;
    // The keys of the hash become column names in the statement, so they must come from the code
    // or from a checked list, never directly from the user.
    for (auto it = campos.cbegin(); it != campos.cend(); ++it)
        sets << it.key() + QStringLiteral(" = :") + it.key();
    // The row's code has a parameter name that differs from the column CODIGO, so it cannot
    // collide with the names taken from the hash.
    p.insert(QStringLiteral("CODIGO_LINHA"), linha);
    db::Query q(d_.Conexao, tx);
    q.exec(QStringLiteral("UPDATE XML_DETAIL SET %1 WHERE CODIGO = :CODIGO_LINHA").arg(sets.join(QStringLiteral(", "))), p);
}

// Links a line to a product and reprices it. Grade, grupo and precoVenda are optional: zero leaves
// the column as it is. A price given here survives, because the product's own price is used only
// where the line has none.
void TEntradaXml::Vincular(int linha, int produto, int grade, int grupo, const Decimal &precoVenda)
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    QVariantHash campos{{QStringLiteral("ID_PRODUTO_LOC"), produto}};
    if (grade > 0)
        campos.insert(QStringLiteral("FK_GRADE_PRODUTO"), grade);
    if (grupo > 0)
        campos.insert(QStringLiteral("FK_GRUPO"), grupo);
    if (precoVenda > Decimal())
        campos.insert(QStringLiteral("PR_VENDA"), dec(precoVenda.rounded(2)));
    atualizarLinha(tx.get(), linha, campos);
    tx->commit();
    // The link is committed before this second transaction starts. Linha reads through another
    // transaction, so without the commit it would still bring the line without its product and
    // nothing would be loaded.
    auto t2 = d_.Conexao.newTransaction();
    t2->start();
    TLinhaXml l = Linha(linha);
    carregarDadosDoProduto(*t2, l);
    const std::vector<TLinhaXml> todas = Linhas();
    // The line goes on in memory with the product's data already applied. The list is used just
    // for the note's sums, which do not depend on those data, so it does not matter that it was
    // read before they were committed.
    recalcular(*t2, l, todas, Cabecalho(), 2);
    t2->commit();
}

// Applies the description matches the user accepted, as pairs of line and product. Each line is
// read again first, because one linked in the meantime must keep its product; the result counts
// only the links made here.
int TEntradaXml::VincularPorDescricao(const std::vector<std::pair<int, int>> &pares)
{
    int n = 0;
    for (const auto &[linha, produto] : pares) {
        if (Linha(linha).Produto > 0)
            continue;
        Vincular(linha, produto);
        ++n;
    }
    return n;
}

// Removes the remembered link as well as the one on the line; if it stayed, the next note of this
// supplier would bring the same product back. All of the supplier's codes that lead to that
// product are forgotten. Price, unit and group stay on the line.
void TEntradaXml::Desvincular(int linha)
{
    const TLinhaXml l = Linha(linha);
    const TCabecalhoXml h = Cabecalho();
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    if (l.Produto > 0)
        q.exec(QStringLiteral("DELETE FROM XMLPRODUTO WHERE ID_FORNECEDOR = :F AND ID_PRODUTO_LOCAL = :P"),
               {{QStringLiteral("F"), h.Fornecedor}, {QStringLiteral("P"), l.Produto}});
    q.exec(QStringLiteral("UPDATE XML_DETAIL SET ID_PRODUTO_LOC = NULL, FK_GRADE_PRODUTO = NULL, CHECAR = 'N' WHERE CODIGO = :C"),
           {{QStringLiteral("C"), linha}});
    tx->commit();
}

void TEntradaXml::DesvincularTodos()
{
    for (const TLinhaXml &l : Linhas())
        if (l.Produto > 0)
            Desvincular(l.Codigo);
}

// Covers the staged rows of all users, not just the current one's, and leaves the commit to the
// caller. A failure is logged and reported as zero, so that it does not prevent the screen from
// opening.
int TEntradaXml::SoltarVinculosOrfaos()
{
    try {
        const int n = d_.Conexao.execute(QStringLiteral(
            "UPDATE XML_DETAIL D SET D.ID_PRODUTO_LOC = NULL WHERE D.ID_PRODUTO_LOC > 0 AND NOT EXISTS (SELECT 1 FROM PRODUTO P WHERE "
            "P.CODIGO = D.ID_PRODUTO_LOC)"));
        if (n > 0)
            TLog::Aviso(kCategoria, QStringLiteral("vinculo orfao solto no staging"), QStringLiteral("%1 item(ns) apontavam para produto excluido").arg(n));
        return n;
    } catch (const std::exception &e) {
        TLog::Erro(kCategoria, QStringLiteral("limpar vinculo orfao"), textoDe(e));
        return 0;
    }
}

// Fills only the lines whose entry CFOP is blank, typically those whose supplier code is not in
// the conversion table. A CFOP already set is kept, and the result is the number of lines filled.
int TEntradaXml::CopiarCfopDaNota()
{
    const int n = d_.Conexao.execute(
        QStringLiteral("UPDATE XML_DETAIL SET CFOP = (SELECT CFOP FROM XML_MASTER WHERE CODIGO = :U) WHERE FK_XML_MASTER = :U AND "
                       "TRIM(COALESCE(CFOP, '')) = ''"),
        {{QStringLiteral("U"), usuario()}});
    d_.Conexao.commit();
    return n;
}

// --- costs and prices -------------------------------------------------------------------------

TEntradaXml::TSomasNota TEntradaXml::SomasDaNota(const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab)
{
    TSomasNota s;
    for (const TLinhaXml &o : todas) {
        s.Frete += o.Frete;
        s.Seguro += o.Seguro;
        s.Despesas += o.Despesas;
        s.Desconto += o.Desconto;
        // Base adds up the lines that state no freight, insurance or expenses of their own, for
        // these are the ones expected to take a share of what the header has beyond the lines.
        if (o.Frete.isZero() && o.Seguro.isZero() && o.Despesas.isZero())
            s.Base += o.VlItem;
    }
    // When every line states some charge of its own, or the remaining ones are worth nothing, the
    // header's subtotal is used instead. If that is not positive either, ItemDeCustoDaLinha shares
    // nothing.
    if (s.Base <= Decimal())
        s.Base = cab.SubTotal;
    return s;
}

TItemEntrada TEntradaXml::ItemDeCustoDaLinha(const TLinhaXml &l, const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab)
{
    return ItemDeCustoDaLinha(l, SomasDaNota(todas, cab), cab);
}

// Collects what the cost routines need from a line. Values the line states are used as they are;
// where freight, insurance, expenses or discount is zero, the line gets a share of the amount the
// header has beyond the sum of the lines. The line itself is not changed.
TItemEntrada TEntradaXml::ItemDeCustoDaLinha(const TLinhaXml &l, const TSomasNota &s, const TCabecalhoXml &cab)
{
    TItemEntrada e;
    e.ValorProdutos = l.VlItem;
    e.ValorDesconto = l.Desconto;
    e.ValorIPI = l.VlIpi;
    e.ValorST = l.VlSt;
    e.ValorFrete = l.Frete;
    e.ValorSeguro = l.Seguro;
    e.ValorDespesas = l.Despesas;
    e.ValorICMS = l.VlIcms;
    e.ValorPIS = l.VlPis;
    e.ValorCOFINS = l.VlCofins;
    // Cost is per sale unit, so the total after the packaging factor is used: 36 for 3 boxes of
    // 12. Only without such a total does the quantity of the note stand in.
    e.QuantidadeVenda = l.QtdTotal > Decimal() ? l.QtdTotal : l.QuantE;
    if (s.Base > Decimal()) {
        // The part of a header amount that the lines do not account for. A freight of 30.00 with
        // 10.00 on the lines leaves 20.00 to share. Less than a cent counts as nothing, which
        // covers rounding residues as well as lines that add up to more than the header.
        auto sobra = [](const Decimal &cabecalho, const Decimal &linhas) {
            const Decimal r = cabecalho - linhas;
            return r < Decimal(1, 2) ? Decimal() : r;
        };
        if (l.Frete.isZero())
            e.ValorFrete = TCustoEntrada::RatearPorValor(l.VlItem, s.Base, sobra(cab.Frete, s.Frete));
        if (l.Seguro.isZero())
            e.ValorSeguro = TCustoEntrada::RatearPorValor(l.VlItem, s.Base, sobra(cab.Seguro, s.Seguro));
        if (l.Despesas.isZero())
            e.ValorDespesas = TCustoEntrada::RatearPorValor(l.VlItem, s.Base, sobra(cab.Despesas, s.Despesas));
        if (l.Desconto.isZero())
            e.ValorDesconto = TCustoEntrada::RatearPorValor(l.VlItem, s.Base, sobra(cab.Desconto, s.Desconto));
    }
    return e;
}

// Each CFOP is asked of the database once and the answer kept, as a note repeats a few codes over
// many lines. A blank CFOP is not a bonus. The bundle analysis clears the answers, so a changed
// setting is seen from then on.
bool TEntradaXml::cfopBonus(const QString &cfop)
{
    const QString k = cfop.trimmed();
    if (k.isEmpty())
        return false;
    auto it = cfopNaoOneroso_.constFind(k);
    if (it != cfopNaoOneroso_.constEnd())
        return *it;
    const bool r = EhCFOPNaoOnerosa(&d_.Conexao, k);
    cfopNaoOneroso_.insert(k, r);
    return r;
}

// Either code is enough. Looking at the supplier's CFOP too keeps a free line recognised when its
// entry CFOP is blank or was changed by the user.
bool TEntradaXml::LinhaEhBonificacao(const TLinhaXml &l) { return cfopBonus(l.Cfop) || cfopBonus(l.CfopE); }

void TEntradaXml::AnalisarBonificacao() { analisarBonificacao(Linhas(), Cabecalho()); }

// Groups the lines by lot key and leaves, for recalcular, the unit cost of each lot that has one
// of its own and the set of lots made only of gifts. Both are emptied first, so the result always
// belongs to the lines passed in.
void TEntradaXml::analisarBonificacao(const std::vector<TLinhaXml> &linhas, const TCabecalhoXml &cab)
{
    custoLote_.clear();
    loteSoBrinde_.clear();
    modo_ = ModoCusteioBonificacao(&d_.Conexao, d_.idEmpresa);
    std::map<QString, TLoteBonificado> lotes;
    int itens = 0;
    Decimal valor;
    cfopNaoOneroso_.clear();
    const TSomasNota somas = SomasDaNota(linhas, cab);
    auto bonus = [&](const QString &cfop) { return cfopBonus(cfop); };
    for (const TLinhaXml &l : linhas) {
        const QString chave = l.ChaveLote();
        // A key of two characters is a bare prefix: the line has neither supplier code nor
        // barcode. Grouping such lines would mix unrelated goods into one cost.
        if (chave.size() <= 2)
            continue;
        const TItemEntrada e = ItemDeCustoDaLinha(l, somas, cab);
        const Decimal q = e.QuantidadeVenda;
        // The value net of discount, or the gross one if the discount exceeds it. A free line
        // discounted in full is worth exactly zero, which is not negative and so stays zero.
        Decimal v = e.ValorProdutos - e.ValorDesconto;
        if (v < Decimal())
            v = e.ValorProdutos;
        const Decimal x = e.ValorST + e.ValorIPI + e.ValorFrete + e.ValorSeguro + e.ValorDespesas;
        // All lines count in what was received, and only those not marked as bonus in what was
        // paid. Ten units bought for 100.00 plus two free give 12 received, 10 paid and 100.00
        // paid, from which CustoDoLote derives the cost under the company's mode.
        TLoteBonificado &lote = lotes[chave];
        lote.QtdRecebida += q;
        lote.ExtrasTotais += x;
        if (bonus(l.Cfop) || bonus(l.CfopE)) {
            lote.TemBonificacao = true;
            ++itens;
            valor += v;
        } else {
            lote.QtdPaga += q;
            lote.ValorPago += v;
            lote.ExtrasPagos += x;
        }
    }
    for (const auto &[chave, lote] : lotes) {
        // A negative result means that the lot has no cost of its own, and its lines keep the one
        // worked out from the line. Zero is a valid cost and is kept.
        const Decimal custo = CustoDoLote(lote, modo_);
        if (custo >= Decimal())
            custoLote_.insert(chave, custo);
        if (LoteSoDeBrinde(lote))
            loteSoBrinde_.insert(chave);
    }
    if (itens > 0)
        TLog::Info(kCategoria, QStringLiteral("Bonificacao na nota"),
                   QStringLiteral("%1 item(ns), R$ %2 | custeio=%3 | lotes recalculados=%4")
                       .arg(itens)
                       .arg(valor.toString(2), DescricaoModoCusteio(modo_))
                       .arg(custoLote_.size()));
}

Decimal TEntradaXml::MargemPadrao(int produto)
{
    db::Connection &c = d_.Conexao;
    // The product's margin wins when it is positive. During reading it comes from the cache, and a
    // cached product without a margin goes on to the company's default without another query.
    // Product 0 stands for one not yet registered and goes straight to the default.
    if (auto i = produtosLidos_.constFind(produto); produto > 0 && i != produtosLidos_.constEnd()) {
        if (i->Margem > Decimal())
            return i->Margem;
    } else if (produto > 0) {
        const Decimal m = Decimal::parse(c.scalar(QStringLiteral("SELECT MARGEM FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}})
                                             .toString())
                              .value_or(Decimal());
        if (m > Decimal())
            return m;
    }
    // Read once and kept until the next note is read. A missing or illegible value becomes zero,
    // which callers take as "no margin to propose".
    if (!lucroPadrao_)
        lucroPadrao_ = Decimal::parse(c.scalar(QStringLiteral("SELECT LUCRO_PADRAO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                                          .toString())
                           .value_or(Decimal());
    return *lucroPadrao_;
}

bool TEntradaXml::impCusto()
{
    return d_.Conexao.scalar(QStringLiteral("SELECT NT_COMPRA_IMP_CUSTO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
               .toString()
               .trimmed()
               .toUpper() == QLatin1String("S");
}

void TEntradaXml::recalcular(db::Transaction &tx, TLinhaXml &l, const std::vector<TLinhaXml> &todas, const TCabecalhoXml &cab, int modo)
{
    recalcular(tx, l, SomasDaNota(todas, cab), cab, modo);
}

// Works out cost, charges, margin and price of a line and saves them. The mode says what the user
// fixed: 0 the price, so the margin follows; 1 the margin or the charges, so the price follows; 2
// keeps a price if there is one and proposes it otherwise; 3 is a new packaging factor, priced as
// 1 after adjusting the sale unit. It needs impCusto_ and the lot costs filled beforehand.
void TEntradaXml::recalcular(db::Transaction &tx, TLinhaXml &l, const TSomasNota &somas, const TCabecalhoXml &cab, int modo)
{
    const TItemEntrada e = ItemDeCustoDaLinha(l, somas, cab);
    Decimal c = TCustoEntrada::CustoUnitario(e);
    // A line without a usable cost, for instance one with no value, falls back to its sale unit
    // price, so that the margin still has something to stand on.
    if (c <= Decimal())
        c = l.PrecoS.rounded(4);
    Decimal encargos, comEncargos;
    // Only in mode 1 is the line's charges percentage taken as given and applied to the cost. In
    // the other modes it is worked out again from the note's own charges, replacing whatever the
    // column held, or is nil when the company does not add them to the cost.
    if (l.PrMargem > Decimal() && modo == 1) {
        encargos = l.PrMargem;
        comEncargos = TCustoEntrada::PrecoVenda(c, encargos).rounded(4);
    } else {
        comEncargos = impCusto_ ? TCustoEntrada::CustoAquisicao(e, TCustoEntrada::SemCreditos()) : c;
        encargos = c > Decimal() ? TCustoEntrada::PercentualEncargos(c, comEncargos) : Decimal();
    }
    Decimal final = comEncargos > Decimal() ? comEncargos : c;
    const QString chave = l.ChaveLote();
    // The lot's cost replaces the line's, so the paid and the free lines of the same goods end
    // with one cost. The charges percentage is then derived again, to keep cost, percentage and
    // final cost consistent.
    if (custoLote_.contains(chave)) {
        final = custoLote_.value(chave);
        encargos = c > Decimal() ? TCustoEntrada::PercentualEncargos(c, final) : Decimal();
    }
    Decimal p = l.PrVenda, m = l.PrSugestao;
    QString undS = l.UndS;
    // Goods that came only as gifts get no price and no margin in any mode, even if one was typed:
    // with no paid cost there is nothing to derive them from.
    if (loteSoBrinde_.contains(chave)) {
        p = Decimal();
        m = Decimal();
    } else if (modo == 0 && p > Decimal()) {
        m = final > Decimal() ? TCustoEntrada::MargemPercentual(final, p) : Decimal();
    } else if (modo == 2) {
        // A price that exists, typed or brought from the product, is kept, and the margin shown is
        // what it yields over the new cost. Without one, the line's margin is used, then the
        // product's and then the company's; if none is positive, the line stays without a price.
        if (p > Decimal()) {
            m = final > Decimal() ? TCustoEntrada::MargemPercentual(final, p) : Decimal();
        } else {
            if (m <= Decimal())
                m = MargemPadrao(l.Produto);
            if (m > Decimal())
                p = TCustoEntrada::PrecoVenda(final, m);
        }
    } else {
        // A factor above 1 means that the goods are sold loose, so a line bought as CX and still
        // sold as CX changes to UN. If the unit cannot be registered the failure is only logged,
        // and the repricing goes on.
        if (modo == 3 && l.QuantS > Decimal(1, 0) && undS != QLatin1String("UN")) {
            undS = QStringLiteral("UN");
            try {
                garantirUnidade(tx, undS, QStringLiteral("UNIDADE"));
            } catch (const std::exception &ex) {
                TLog::Aviso(kCategoria, QStringLiteral("Unidade UN nao pode ser cadastrada"), textoDe(ex));
            }
        }
        // Also reached by mode 0 when the price was cleared to zero: the price is then proposed
        // again from the margin. Without any margin a positive price is left as it was.
        if (m <= Decimal())
            m = MargemPadrao(l.Produto);
        if (m > Decimal())
            p = TCustoEntrada::PrecoVenda(final, m);
        else if (p <= Decimal())
            p = Decimal();
    }
    // The rounded values go back into the line as well as into the row, so a caller that keeps
    // using l sees what the table holds. Costs keep four decimals, prices and percentages two.
    l.PrMargem = encargos.rounded(2);
    l.PrecoCusto = final.rounded(4);
    l.PrSugestao = m.rounded(2);
    l.PrVenda = p.rounded(2);
    l.UndS = undS;
    atualizarLinha(&tx, l.Codigo,
                   {{QStringLiteral("PR_MARGEM"), dec(l.PrMargem)},
                    {QStringLiteral("PRECO_CUSTO"), dec(l.PrecoCusto)},
                    {QStringLiteral("PR_SUGESTAO"), dec(l.PrSugestao)},
                    {QStringLiteral("PR_VENDA"), dec(l.PrVenda)},
                    {QStringLiteral("UND_S"), l.UndS}});
}

// Reprices one staged line in the given mode. The company's setting is read again here, but the
// lot costs are used as Abrir or the last reading left them.
void TEntradaXml::RecalcularLinha(int linha, int modo)
{
    impCusto_ = impCusto();
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    TLinhaXml l = Linha(linha);
    recalcular(*tx, l, Linhas(), Cabecalho(), modo);
    tx->commit();
}

// Brings the linked product's price, cost, unit, group, name and margin into the line, and records
// them in the row. It does not reprice: callers that need the new cost run recalcular afterwards
// on the same l. A product that cannot be found leaves line and row untouched.
void TEntradaXml::carregarDadosDoProduto(db::Transaction &tx, TLinhaXml &l)
{
    TProdutoLido r;
    if (auto i = produtosLidos_.constFind(l.Produto); i != produtosLidos_.constEnd()) {
        r = *i;
    } else {
        if (!produtosLidos_.isEmpty())
            return;   // read at once beforehand: the product is gone
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("SELECT PR_CUSTO, PR_CUSTO2, PR_VENDA, UNIDADE, GRUPO, DESCRICAO, MARGEM, CODBARRA FROM PRODUTO WHERE CODIGO = :P"),
               {{QStringLiteral("P"), l.Produto}});
        if (!q.next())
            return;
        r.Custo = num(q, "PR_CUSTO");
        r.Custo2 = num(q, "PR_CUSTO2");
        r.Venda = num(q, "PR_VENDA");
        r.Unidade = txt(q, "UNIDADE");
        r.Grupo = inteiro(q, "GRUPO");
        r.Descricao = txt(q, "DESCRICAO");
        r.Margem = num(q, "MARGEM");
        r.Barras = txt(q, "CODBARRA");
    }
    const Decimal custo2 = r.Custo2;
    // The previous cost shown to the user is the one with charges, the field RegistroProdutoNovo
    // fills with the final cost. The plain cost is used only when that one is zero.
    l.PrAnterior = custo2.isZero() ? r.Custo : custo2;
    l.PrVendaAnterior = r.Venda;
    const QString unidade = r.Unidade.trimmed();
    // The product's unit is taken only while the sale unit is still the note's own. CX sold as CX
    // becomes the product's UN; a line already changed to UN by its packaging factor keeps it,
    // since its quantity is counted in that unit.
    if (!unidade.isEmpty() && l.UndS.trimmed() == l.UndE.trimmed().left(3))
        l.UndS = unidade.left(3);
    // A group remembered from the supplier or chosen by the user is kept; the product's group only
    // fills a gap.
    if (r.Grupo > 0 && l.Grupo <= 0)
        l.Grupo = r.Grupo;
    const QString descricao = r.Descricao.trimmed();
    const QString barras = r.Barras.trimmed();
    if (!descricao.isEmpty())
        l.DescricaoLocal = descricao.left(100);
    // Checked as the row is posted: its local description (the product's, just taken) or its
    // barcode against the linked product's.
    const bool confere = descricao.compare(l.DescricaoLocal.trimmed(), Qt::CaseInsensitive) == 0 ||
                         (!l.CodBarra.trimmed().isEmpty() && l.CodBarra.trimmed() == barras);
    if (r.Margem > Decimal())
        l.PrSugestao = r.Margem;
    // A price already on the line, typed or given with the link, has precedence. Otherwise the
    // product's present price is carried over, and the pricing will keep it.
    if (l.PrVenda.isZero() && l.PrVendaAnterior > Decimal())
        l.PrVenda = l.PrVendaAnterior;
    atualizarLinha(&tx, l.Codigo,
                   {{QStringLiteral("PR_ANTERIOR"), dec(l.PrAnterior.rounded(4))},
                    {QStringLiteral("PR_VENDA_ANTERIOR"), dec(l.PrVendaAnterior.rounded(2))},
                    {QStringLiteral("UND_S"), l.UndS},
                    {QStringLiteral("FK_GRUPO"), l.Grupo},
                    {QStringLiteral("DESCRICAO_LOCAL"), l.DescricaoLocal},
                    {QStringLiteral("PR_SUGESTAO"), dec(l.PrSugestao.rounded(2))},
                    {QStringLiteral("PR_VENDA"), dec(l.PrVenda.rounded(2))},
                    {QStringLiteral("CHECAR"), confere ? QStringLiteral("N") : QStringLiteral("S")}});
}

// Refreshes the line from the product register without working out cost or price again;
// RecalcularLinha does that in a separate call.
void TEntradaXml::CarregarDadosDoProduto(int linha)
{
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    TLinhaXml l = Linha(linha);
    carregarDadosDoProduto(*tx, l);
    tx->commit();
}

// Changes one of five numeric columns, adjusts those that depend on it and reprices the line. It
// returns false, with nothing written, for any other column or when the value did not really
// change.
bool TEntradaXml::AlterarValor(int linha, const QString &campo, const Decimal &valor)
{
    TLinhaXml l = Linha(linha);
    const QString c = campo.toUpper();
    Decimal antes;
    if (c == QLatin1String("PR_VENDA"))
        antes = l.PrVenda;
    else if (c == QLatin1String("PR_SUGESTAO"))
        antes = l.PrSugestao;
    else if (c == QLatin1String("PR_MARGEM"))
        antes = l.PrMargem;
    else if (c == QLatin1String("PRECO_S"))
        antes = l.PrecoS;
    else if (c == QLatin1String("QUANT_S"))
        antes = l.QuantS;
    else
        return false;
    // A difference of up to 0.0001 is treated as no change. Leaving a cell without editing it thus
    // does not trigger a repricing that could replace the margin or the price.
    if ((valor - antes).abs() <= Decimal(1, 4))
        return false;
    impCusto_ = impCusto();
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    int modo = 2;
    if (c == QLatin1String("PR_VENDA")) {
        l.PrVenda = valor;
        atualizarLinha(tx.get(), linha, {{QStringLiteral("PR_VENDA"), dec(valor.rounded(2))}});
        modo = 0;
    } else if (c == QLatin1String("PR_SUGESTAO") || c == QLatin1String("PR_MARGEM")) {
        (c == QLatin1String("PR_SUGESTAO") ? l.PrSugestao : l.PrMargem) = valor;
        atualizarLinha(tx.get(), linha, {{c, dec(valor.rounded(2))}});
        modo = 1;
    } else if (c == QLatin1String("PRECO_S")) {
        l.PrecoS = valor;
        QVariantHash h{{QStringLiteral("PRECO_S"), dec(valor.rounded(6))}};
        // The cost is derived from the line's value, not from this price, so the value must
        // follow: 36 units at 2.50 make 90.00. Without a positive price or quantity the value is
        // left as it was.
        if (valor > Decimal() && l.QtdTotal > Decimal()) {
            l.VlItem = (l.QtdTotal * valor).rounded(2);
            h.insert(QStringLiteral("VL_ITEM"), dec(l.VlItem));
        }
        atualizarLinha(tx.get(), linha, h);
        modo = 2;
    } else {
        // The factor changes the quantity and not what was paid. Typing 12 for 3 boxes worth 90.00
        // gives 36 units at 2.50. The mark of a suggested factor is cleared, as the user has now
        // decided it.
        l.QuantS = valor;
        l.QtdTotal = (l.Embalagem * valor).rounded(2);
        QVariantHash h{{QStringLiteral("QUANT_S"), dec(valor.rounded(4))}, {QStringLiteral("QTD_TOTAL"), dec(l.QtdTotal)}, {QStringLiteral("FLAG"), QString()}};
        if (l.QtdTotal > Decimal()) {
            l.PrecoS = l.VlItem.divided(l.QtdTotal, 6);
            h.insert(QStringLiteral("PRECO_S"), dec(l.PrecoS));
        }
        atualizarLinha(tx.get(), linha, h);
        modo = 3;
    }
    // Committed before the repricing because Linhas reads through another transaction, and the
    // sums of the note must already include a changed line value. The price then goes through a
    // second transaction, so a failure there leaves the typed value saved.
    tx->commit();
    auto t2 = d_.Conexao.newTransaction();
    t2->start();
    recalcular(*t2, l, Linhas(), Cabecalho(), modo);
    t2->commit();
    return true;
}

void TEntradaXml::AlterarTexto(int linha, const QString &campo, const QString &valor)
{
    const QString c = campo.toUpper();
    static const QStringList permitidos{QStringLiteral("DESCRICAO_LOCAL"), QStringLiteral("CFOP"), QStringLiteral("UND_S")};
    // The column name becomes part of the statement, so only these three are accepted, and any
    // other is ignored without a message. The text is stored trimmed, in upper case and cut to the
    // column's length; nothing is repriced.
    if (!permitidos.contains(c))
        return;
    const int tamanho = c == QLatin1String("DESCRICAO_LOCAL") ? 100 : c == QLatin1String("CFOP") ? 4 : 3;
    atualizarLinha(nullptr, linha, {{c, valor.trimmed().toUpper().left(tamanho)}});
    d_.Conexao.commit();
}

// Sets the same margin or charges percentage on all lines of the note and then reprices them in
// mode 1, where the typed percentage rules. A line that already had a price gets a new one
// whenever a margin is available.
void TEntradaXml::AplicarATodos(const QString &campo, const Decimal &valor)
{
    const QString c = campo.toUpper();
    if (c != QLatin1String("PR_SUGESTAO") && c != QLatin1String("PR_MARGEM"))
        return;
    impCusto_ = impCusto();
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    q.exec(QStringLiteral("UPDATE XML_DETAIL SET %1 = :V WHERE FK_XML_MASTER = :U").arg(c),
           {{QStringLiteral("V"), dec(valor.rounded(2))}, {QStringLiteral("U"), usuario()}});
    tx->commit();
    // The lines are read after the first commit, so they come with the new percentage. The sums of
    // the note do not change while pricing, and are worked out once for the whole loop.
    auto t2 = d_.Conexao.newTransaction();
    t2->start();
    std::vector<TLinhaXml> todas = Linhas();
    const TCabecalhoXml cab = Cabecalho();
    const TSomasNota somas = SomasDaNota(todas, cab);
    for (TLinhaXml &l : todas)
        recalcular(*t2, l, somas, cab, 1);
    t2->commit();
}

Decimal TEntradaXml::MedianaDaNota()
{
    // Reading leaves the median ready; for a note staged earlier it is worked out on first use, by
    // the same rule over the saved prices. It remains until Abrir, LimparStaging or a new reading
    // resets it.
    if (mediana_ >= Decimal())
        return mediana_;
    std::vector<Decimal> precos;
    for (const TLinhaXml &l : Linhas())
        if (l.PrecoE > Decimal())
            precos.push_back(l.PrecoE);
    std::sort(precos.begin(), precos.end());
    mediana_ = precos.empty() ? Decimal() : precos[precos.size() / 2];
    return mediana_;
}

bool TEntradaXml::EntraComoEmbalagem(const TLinhaXml &l)
{
    TLinhaEntrada e;
    e.UnidadeEntrada = l.UndE;
    e.UnidadeVenda = l.UndS;
    e.QtdEntrada = l.QuantE;
    e.QtdVenda = l.QuantS;
    e.ValorUnitario = l.PrecoE;
    e.MedianaDaNota = MedianaDaNota();
    return e.EntraComoEmbalagem();
}

// --- descriptions -----------------------------------------------------------------------------

std::vector<TEntradaXml::TPropostaDescricao> TEntradaXml::PropostasDescricao()
{
    std::vector<TPropostaDescricao> r;
    // Once the user has refused the clean-up, it is not offered again until the screen is opened
    // or another note is read.
    if (DescricaoRecusada)
        return r;
    for (const TLinhaXml &l : Linhas()) {
        // A line still sold as a package keeps the marker in its name, because there the marker
        // describes what is sold.
        if (EhUnidadeEmbalagem(l.UndS))
            continue;
        TLinhaEntrada e;
        e.DescricaoLocal = l.DescricaoLocal;
        e.DescricaoFornecedor = l.DescricaoFornecedor;
        const bool criado = ProdutosCriados.contains(l.Produto);
        // A name is proposed for lines without a product, for products created in this session and
        // for those that still carry the supplier's raw name. A product whose name the shop has
        // already worked on is left alone.
        if (!(l.Produto <= 0 || criado || e.TemNomeCruDoFornecedor()))
            continue;
        const QString proposta = LimparDescricaoEmbalagem(l.DescricaoLocal.trimmed(), l.UndS);
        if (proposta.isEmpty() || proposta == l.DescricaoLocal.trimmed())
            continue;
        // The last field is true for a product that existed before this session, since accepting
        // the proposal also renames it in the register; AplicarDescricoes counts those apart.
        r.push_back({l.Codigo, l.DescricaoLocal.trimmed(), proposta, l.Produto > 0 && !criado});
    }
    return r;
}

// Writes the accepted names to the lines and, where a line is linked, to the product register, in
// one transaction. An earlier acceptance only changes the wording of the log: a second round is
// expected after a packaging factor turns more lines into loose units.
void TEntradaXml::AplicarDescricoes(const std::vector<TPropostaDescricao> &ps)
{
    const bool segunda = DescricaoAceita;
    auto tx = d_.Conexao.newTransaction();
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    int existentes = 0;
    for (const TPropostaDescricao &p : ps) {
        atualizarLinha(tx.get(), p.Linha, {{QStringLiteral("DESCRICAO_LOCAL"), p.Proposta.left(100)}});
        // Read just for the linked product's code. It does not see the description written a
        // moment ago in the open transaction, which is why the new name is taken from the proposal
        // and not from this line.
        const TLinhaXml l = Linha(p.Linha);
        if (l.Produto > 0)
            q.exec(QStringLiteral("UPDATE PRODUTO SET DESCRICAO = :D WHERE CODIGO = :P AND DESCRICAO <> :D"),
                   {{QStringLiteral("D"), p.Proposta.left(100)}, {QStringLiteral("P"), l.Produto}});
        if (p.Existente)
            ++existentes;
    }
    tx->commit();
    DescricaoAceita = true;
    TLog::Info(kCategoria, QStringLiteral("Descricao: marcador de embalagem removido"),
               QStringLiteral("%1 item(ns), %2 ja cadastrado(s)%3").arg(ps.size()).arg(existentes).arg(segunda ? QStringLiteral(" - 2a rodada, apos o fator") : QString()));
}

// --- new products -----------------------------------------------------------------------------

int TEntradaXml::ResolverGruposFaltantes(int &aRestantes)
{
    const TCabecalhoXml h = Cabecalho();
    int n = 0;
    aRestantes = 0;
    db::Connection &c = d_.Conexao;
    for (const TLinhaXml &l : Linhas()) {
        if (l.Produto > 0 || l.Grupo > 0)
            continue;
        // The group last remembered for this supplier's code is tried first, as the more precise
        // clue. Failing that, the newest product of the company with the same NCM lends its group.
        int grupo = c.scalar(QStringLiteral("SELECT FIRST 1 FK_GRUPO FROM XMLPRODUTO WHERE ID_FORNECEDOR = :F AND ID_PRODUTO_FORN = :C AND "
                                            "COALESCE(FKEMPRESA, :E) = :E AND FK_GRUPO > 0"),
                             {{QStringLiteral("F"), h.Fornecedor}, {QStringLiteral("C"), l.CodFornecedor}, {QStringLiteral("E"), d_.idEmpresa}})
                        .toInt();
        if (grupo <= 0 && !l.Ncm.trimmed().isEmpty())
            grupo = c.scalar(QStringLiteral("SELECT FIRST 1 GRUPO FROM PRODUTO WHERE EMPRESA = :E AND TRIM(NCM) = :N AND GRUPO > 0 ORDER BY CODIGO DESC"),
                             {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("N"), l.Ncm.trimmed()}})
                        .toInt();
        if (grupo > 0) {
            atualizarLinha(nullptr, l.Codigo, {{QStringLiteral("FK_GRUPO"), grupo}});
            ++n;
        } else {
            // Lines for which neither clue gives a group are only counted, so the caller can ask
            // for one and apply it through AplicarGrupoEmTodosSemGrupo.
            ++aRestantes;
        }
    }
    c.commit();
    return n;
}

// Touches only lines with neither product nor group. A linked line takes its group from the
// product, and one already chosen or found must not be overwritten.
int TEntradaXml::AplicarGrupoEmTodosSemGrupo(int aGrupo)
{
    const int n = d_.Conexao.execute(QStringLiteral("UPDATE XML_DETAIL SET FK_GRUPO = :G WHERE FK_XML_MASTER = :U AND COALESCE(ID_PRODUTO_LOC, 0) < 1 "
                                                    "AND COALESCE(FK_GRUPO, 0) = 0"),
                                     {{QStringLiteral("G"), aGrupo}, {QStringLiteral("U"), usuario()}});
    d_.Conexao.commit();
    return n;
}

// Builds the register fields of a new product from a staged line and writes nothing, so it can
// also be called just to see the price, as CadastrarTodos does. Cost and price follow the same
// steps as recalcular; a change to one of them should be carried to the other.
QVariantHash TEntradaXml::RegistroProdutoNovo(int linha)
{
    impCusto_ = impCusto();
    const TLinhaXml l = Linha(linha);
    const TCabecalhoXml h = Cabecalho();
    const std::vector<TLinhaXml> todas = Linhas();
    const TItemEntrada e = ItemDeCustoDaLinha(l, todas, h);
    Decimal c = TCustoEntrada::CustoUnitario(e);
    if (c <= Decimal())
        c = l.PrecoS.rounded(4);
    Decimal f = impCusto_ ? TCustoEntrada::CustoAquisicao(e, TCustoEntrada::SemCreditos()) : c;
    if (f <= Decimal())
        f = c;
    if (custoLote_.contains(l.ChaveLote()))
        f = custoLote_.value(l.ChaveLote());
    Decimal p, m;
    if (!loteSoBrinde_.contains(l.ChaveLote())) {
        p = l.PrVenda;
        // The line's margin is used if positive, and then the company's default: product 0 is
        // passed because there is no product yet to ask. A price already on the line wins over
        // both, and the margin is derived from it.
        m = l.PrSugestao > Decimal() ? l.PrSugestao : MargemPadrao(0);
        if (p > Decimal())
            m = f > Decimal() ? TCustoEntrada::MargemPercentual(f, p) : Decimal();
        else if (m > Decimal())
            p = TCustoEntrada::PrecoVenda(f, m);
        else
            p = Decimal();
    }
    QVariantHash r{{QStringLiteral("ATIVO"), QStringLiteral("S")},
                   {QStringLiteral("DESCRICAO"), l.DescricaoLocal.trimmed()},
                   {QStringLiteral("CODBARRA"), l.CodBarra.trimmed() == QLatin1String("SEM GTIN") ? QString() : l.CodBarra.trimmed()},
                   {QStringLiteral("REFERENCIA"), l.Referencia.left(20)},
                   {QStringLiteral("ULTFORN"), h.Fornecedor},
                   {QStringLiteral("EMPRESA"), d_.idEmpresa},
                   {QStringLiteral("GRUPO"), l.Grupo},
                   {QStringLiteral("UNIDADE"), l.UndS.left(3)},
                   {QStringLiteral("NCM"), l.Ncm.trimmed().isEmpty() ? QStringLiteral("00000000") : l.Ncm.trimmed()},
                   {QStringLiteral("CEST"), l.Cest.trimmed()},
                   {QStringLiteral("TIPO"), QStringLiteral("00-MERCADORIA PARA REVENDA")},
                   {QStringLiteral("PAGA_COMISSAO"), QStringLiteral("S")},
                   {QStringLiteral("EFISCAL"), QStringLiteral("S")},
                   {QStringLiteral("PRECO_VARIAVEL"), QStringLiteral("N")},
                   {QStringLiteral("GRADE"), QStringLiteral("N")},
                   {QStringLiteral("PR_CUSTO"), dec(c.rounded(4))},
                   {QStringLiteral("PERC_CUSTO"), dec(c > Decimal() ? TCustoEntrada::PercentualEncargos(c, f) : Decimal())},
                   {QStringLiteral("PR_CUSTO2"), dec(f.rounded(4))},
                   {QStringLiteral("MARGEM"), dec(m.rounded(2))},
                   {QStringLiteral("PR_VENDA"), dec(p.rounded(2))},
                   {QStringLiteral("QTD_MIN"), dec(Decimal(2, 0))},
                   {QStringLiteral("APLICACAO"), QString()}};
    for (const char *z : {"PR_CUSTO_ANTERIOR", "PR_VENDA_ANTERIOR", "QTD_ATUAL", "E_MEDIO", "COMISSAO", "PRECO_ATACADO", "QTD_ATACADO"})
        r.insert(QString::fromLatin1(z), dec(Decimal()));
    r.insert(QStringLiteral("ULT_COMPRA"), 0);
    r.insert(QStringLiteral("ULT_COMPRA_ANTERIOR"), 0);
    // The register asks for a brand: the newest product of the same NCM gives its own, else the
    // shop's first brand ("DIVERSOS" on a new installation).
    int marca = 0;
    if (!l.Ncm.trimmed().isEmpty())
        marca = d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 FK_MARCA FROM PRODUTO WHERE EMPRESA = :E AND TRIM(NCM) = :N AND FK_MARCA > 0 "
                                                 "ORDER BY CODIGO DESC"),
                                  {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("N"), l.Ncm.trimmed()}})
                    .toInt();
    if (marca <= 0)
        marca = d_.Conexao.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM MARCA WHERE COALESCE(ATIVO, 'S') = 'S'")).toInt();
    if (marca > 0)
        r.insert(QStringLiteral("FK_MARCA"), marca);
    TContextoFiscalEntrada ctx;
    ctx.NCM = l.Ncm.trimmed();
    ctx.CEST = l.Cest.trimmed();
    ctx.CFOPFornecedor = l.CfopE.trimmed();
    // The supplier's full code is preferred, as it starts with the origin digit; the entry CST
    // serves when that is blank.
    ctx.CSTFornecedor = l.CstE.trimmed().isEmpty() ? l.CstIcms.trimmed() : l.CstE.trimmed();
    ctx.CSOSNFornecedor = l.Csosn.trimmed();
    ctx.UFFornecedor = h.UfFornecedor.trimmed();
    // The origin is the first digit of a code with three or more characters: "160" gives 1. A
    // shorter code has no origin digit and counts as 0.
    ctx.Origem = ctx.CSTFornecedor.size() >= 3 ? ctx.CSTFornecedor.left(1).toInt() : 0;
    AplicarTributacaoPadrao(&d_.Conexao, r, LerEmpresaFiscal(d_.Conexao, d_.idEmpresa), ctx);
    return r;
}

// Registers the line's product through the same register the screen uses, so its rules apply, and
// then links the line to it. A refusal raises an error carrying the register's own message;
// returning normally gives the new product's code.
int TEntradaXml::CadastrarProduto(int linha)
{
    const QVariantHash r = RegistroProdutoNovo(linha);
    produtos::TCadastroProduto cad(d_, estoque_);
    cad.Novo();
    for (auto it = r.cbegin(); it != r.cend(); ++it)
        cad.Definir(it.key(), it.value());
    // Empties the list of dialog requests, so that the last one found after a refusal comes from
    // this product and not from an earlier one.
    TDialogo::LimparPedidos();
    if (cad.Gravar() != produtos::TResultadoGravacao::Gravado) {
        QString motivo = QStringLiteral("O cadastro recusou o produto.");
        const auto pedidos = TDialogo::Pedidos();
        if (!pedidos.isEmpty() && !pedidos.last().Texto.isEmpty()) {
            motivo = pedidos.last().Texto.trimmed();
            if (!pedidos.last().Detalhes.isEmpty())
                motivo += QLatin1Char(' ') + pedidos.last().Detalhes.join(QStringLiteral("; "));
        }
        throw erro(motivo);
    }
    const int codigo = cad.Codigo();
    // Remembered before the link is made. The later steps that rename products and align their
    // units without treating them as old ones depend on this set.
    ProdutosCriados.insert(codigo);
    Vincular(linha, codigo);
    return codigo;
}

// Goes through the unlinked lines and links or registers each, collecting the outcome in a
// summary. Each product is saved on its own, so an interruption keeps those already done, and a
// new run takes up only the lines still without a product.
TResumoCadastro TEntradaXml::CadastrarTodos(const std::function<int()> &escolha, const std::function<bool(const QString &)> &perguntarItem)
{
    TResumoCadastro s;
    // Said once before the run: without the company's class of the reform no new product is registered.
    if (const QString falta = produtos::PadraoReformaEmpresa(d_.Conexao, d_.idEmpresa).falta; !falta.isEmpty()) {
        d_.Conexao.commit();
        throw erro(falta);
    }
    int decisao = -1;   // -1 ask, 0 register new, 2 link
    // The register speaks through the dialog service when it refuses a product: in a run over
    // the whole note each refusal goes to the summary instead of stopping the run with a message
    // (what the register asks meanwhile gets its default answer, as Enter would give).
    const bool respondedorProprio = !TDialogo::TemRespondedor();
    if (respondedorProprio)
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Opcoes.isEmpty() ? 0 : p.Padrao); });
    // Removes the automatic responder on any way out, but only if it was installed here; one set
    // by the caller stays in place.
    const auto semRespondedor = qScopeGuard([respondedorProprio] {
        if (respondedorProprio)
            TDialogo::RemoverRespondedor();
    });
    for (const TLinhaXml &l : Linhas()) {
        if (l.Produto > 0)
            continue;
        // Searched again at each line, not once for the note. A product registered a moment ago
        // for an earlier line with the same barcode or name is thus found, and can be linked
        // instead of registered twice.
        const int existente = LocalizarPorDados(nullptr, l.CodBarra, l.DescricaoLocal, nullptr);
        if (existente > 0 && decisao != 0) {
            int d = decisao;
            if (d < 0) {
                // An answer of 0 or 2 holds for the rest of the run. Any other answer decides only
                // this line, through perguntarItem, and the question returns at the next match.
                // Without callbacks the product is registered as new.
                d = escolha ? escolha() : 0;
                if (d == 0 || d == 2)
                    decisao = d;
            }
            bool vincular = d == 2;
            if (d != 0 && d != 2)
                vincular = perguntarItem && perguntarItem(l.DescricaoLocal);
            if (vincular) {
                Vincular(l.Codigo, existente);
                ++s.Vinculados;
                continue;
            }
        }
        if (l.Grupo <= 0) {
            ++s.SemGrupo;
            s.Detalhes << QStringLiteral("sem grupo: ") + l.DescricaoLocal.trimmed();
            continue;
        }
        // A missing price does not stop the registration: the line is only counted and listed, so
        // the user can set the price later.
        if (RegistroProdutoNovo(l.Codigo).value(QStringLiteral("PR_VENDA")).value<Decimal>() <= Decimal()) {
            ++s.SemPreco;
            s.Detalhes << QStringLiteral("cadastrado SEM preco de venda: ") + l.DescricaoLocal.trimmed();
        }
        // One refused product does not end the run. Its reason goes to the summary, and the line
        // stays without a product, which Finalizar will not accept until it is settled.
        try {
            CadastrarProduto(l.Codigo);
            ++s.Cadastrados;
        } catch (const std::exception &e) {
            ++s.Recusados;
            s.Detalhes << QStringLiteral("recusado pelo cadastro: %1 - %2").arg(l.DescricaoLocal.trimmed(), textoDe(e));
        }
    }
    return s;
}

// --- finishing ----------------------------------------------------------------------------------

QStringList TEntradaXml::ItensComoEmbalagem()
{
    QStringList r;
    for (const TLinhaXml &l : Linhas())
        if (EntraComoEmbalagem(l))
            r << QStringLiteral("%1 %2  venda %3")
                     .arg(l.DescricaoLocal.trimmed().left(38), -38)
                     .arg(l.UndS, -4)
                     .arg(estoque::Numero(l.PrVenda, 2, 2, true), 10);
    return r;
}

int TEntradaXml::AcertarFatorInformado()
{
    int n = 0;
    // Finds lines with a factor above 1 whose sale unit is still the note's package, such as CX
    // and CX with 12. Mode 3 changes them to UN and reprices them; after that they no longer
    // match, so calling this again changes nothing more.
    for (const TLinhaXml &l : Linhas())
        if (l.QuantS > Decimal(1, 0) && l.UndS.trimmed() == l.UndE.trimmed().left(3) && EhUnidadeEmbalagem(l.UndE)) {
            RecalcularLinha(l.Codigo, 3);
            ++n;
        }
    if (n > 0)
        TLog::Info(kCategoria, QStringLiteral("Fator informado a mao: preco e unidade acertados"), QStringLiteral("%1 item(ns)").arg(n));
    return n;
}

int TEntradaXml::AlinharUnidadeDosCriados()
{
    int n = 0;
    for (const TLinhaXml &l : Linhas()) {
        // Limited to products created in this session, whose unit came from this note. The unit of
        // a product that was already in the register is not changed to suit a purchase.
        if (!ProdutosCriados.contains(l.Produto) || l.UndS.trimmed().isEmpty())
            continue;
        try {
            n += d_.Conexao.execute(QStringLiteral("UPDATE PRODUTO SET UNIDADE = :U WHERE CODIGO = :P AND COALESCE(UNIDADE, '') <> :U"),
                                    {{QStringLiteral("U"), l.UndS.trimmed()}, {QStringLiteral("P"), l.Produto}});
            // One commit per product, so a refusal undoes and logs only that one and the rest
            // still go through. The statement skips equal units, which keeps the count to real
            // changes.
            d_.Conexao.commit();
        } catch (const std::exception &e) {
            d_.Conexao.rollback();
            TLog::Erro(kCategoria, QStringLiteral("Nao foi possivel alinhar a unidade do produto"), QStringLiteral("produto=%1 %2").arg(l.Produto).arg(textoDe(e)));
        }
    }
    if (n > 0)
        TLog::Info(kCategoria, QStringLiteral("Unidade de venda alinhada no produto"), QStringLiteral("%1 produto(s)").arg(n));
    return n;
}

// Stock and ledger of many items in blocks of a statement each: the product's balance (a
// service or a kit assembled at the sale does not move), the variant row and the ledger line,
// as the purchase controller moves one item. A block refused is undone by the server as a
// whole, and its items are then moved one by one, so that the failure names its item.
void TEntradaXml::moverEmBlocos(db::Transaction &tx, TCompraController &ctl, const std::vector<TMovimentoItem> &itens,
                                const QString &transacao, const QString &motivo, int &itemAtual, QString &descricaoAtual)
{
    constexpr int kPorBloco = 16;
    auto textoDoBloco = [](int n) {
        QStringList entrada{QStringLiteral("DT DATE = :DT"), QStringLiteral("TR VARCHAR(40) = :TR"), QStringLiteral("MO VARCHAR(255) = :MO")},
            corpo;
        for (int i = 0; i < n; ++i) {
            entrada << QStringLiteral("P%1 INTEGER = :P%1, G%1 INTEGER = :G%1, Q%1 NUMERIC(18,6) = :Q%1, A%1 NUMERIC(18,3) = :A%1, "
                                      "S%1 CHAR(1) = :S%1, K%1 INTEGER = :K%1")
                           .arg(i);
            corpo << QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :Q%1 WHERE CODIGO = :P%1 "
                                    "AND ((SERVICO IS NULL) OR (SERVICO = 'N')) "
                                    "AND NOT (COALESCE(COMPOSICAO, 'N') = 'S' AND FABRICADO IS DISTINCT FROM 'S'); "
                                    "IF (G%1 > 0) THEN UPDATE PRODUTO_GRADE SET QTD = COALESCE(QTD, 0) + :Q%1 WHERE CODIGO = :G%1; "
                                    "INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, E_S, QTD_A, QTD_F, TRANSACAO, MOTIVO) "
                                    "VALUES (:K%1, :P%1, :DT, :S%1, :A%1, 0, :TR, :MO);")
                         .arg(i);
        }
        return QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END").arg(entrada.join(QStringLiteral(", ")), corpo.join(u' '));
    };
    size_t movidos = 0;
    // Only items that really move need a ledger code. The condition must stay equal to the one
    // that queues items further down, or the codes handed out would run past the block reserved
    // for them.
    for (const TMovimentoItem &m : itens)
        if (m.Produto > 0 && !m.Delta.isZero())
            ++movidos;
    int codigo = movidos == 0 ? 0
                              : blocoDeCodigos(d_, tx, QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"),
                                               QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), int(movidos));
    db::Query q(d_.Conexao, &tx);
    // Full blocks, and the rest an item at a time through a block of one: two statements,
    // prepared once.
    QString textoCheio, textoDeUm;
    const QDate hoje = QDate::currentDate();
    std::vector<const TMovimentoItem *> bloco;
    // Called with exactly 16 items or with one, never with another size: the text is chosen by
    // comparing with 16 and kept, so a block of 5 would be cached as the text for one.
    auto executar = [&](const std::vector<const TMovimentoItem *> &lote) {
        const int n = int(lote.size());
        QString &texto = n == kPorBloco ? textoCheio : textoDeUm;
        if (texto.isEmpty())
            texto = textoDoBloco(n);
        QVariantHash p{{QStringLiteral("DT"), hoje}, {QStringLiteral("TR"), transacao.left(40)}, {QStringLiteral("MO"), motivo.left(255)}};
        for (int i = 0; i < n; ++i) {
            const TMovimentoItem &m = *lote[size_t(i)];
            p.insert(QStringLiteral("P%1").arg(i), m.Produto);
            p.insert(QStringLiteral("G%1").arg(i), m.Grade);
            p.insert(QStringLiteral("Q%1").arg(i), dec(m.Delta));
            // The balance takes the signed quantity, while the ledger keeps the absolute one with
            // a letter for its direction: a delta of -5 lowers the stock by 5 and is recorded as 5
            // with 'S'; an entry gets 'E'.
            p.insert(QStringLiteral("A%1").arg(i), dec(m.Delta.abs()));
            p.insert(QStringLiteral("S%1").arg(i), m.Delta.isNegative() ? QStringLiteral("S") : QStringLiteral("E"));
            p.insert(QStringLiteral("K%1").arg(i), codigo++);
        }
        try {
            q.exec(texto, p);
        } catch (const std::exception &) {
            // The block left nothing behind: its items one by one find the one refused.
            for (const TMovimentoItem *m : lote) {
                // Set before each single move, so that when one raises, these two already name the
                // item at fault and Finalizar can put it in the message.
                itemAtual = m->Item;
                descricaoAtual = m->Descricao;
                ctl.moverItem(tx, m->Produto, m->Grade, m->Delta, transacao, motivo);
            }
            // Reached when all items went through one by one although the block had failed. The
            // first error is still raised, so the caller undoes the transaction instead of going
            // on after an unexplained failure.
            throw;
        }
    };
    auto gravar = [&] {
        // A full queue goes as one statement. What is left at the end goes item by item, which
        // keeps to the two sizes executar knows.
        if (bloco.size() == size_t(kPorBloco))
            executar(bloco);
        else
            for (const TMovimentoItem *m : bloco)
                executar({m});
        bloco.clear();
    };
    for (const TMovimentoItem &m : itens) {
        itemAtual = m.Item;
        descricaoAtual = m.Descricao;
        // An optional hook, called as each numbered item is taken up. Items with number 0, those
        // Finalizar uses to take old stock out, do not trigger it.
        if (m.Item > 0 && antesDoItem)
            antesDoItem(m.Item);
        if (m.Produto > 0 && !m.Delta.isZero())
            bloco.push_back(&m);
        if (int(bloco.size()) == kPorBloco)
            gravar();
    }
    gravar();
    // Cleared after the last block, so an error raised later in the purchase is not blamed on the
    // last item moved.
    itemAtual = 0;
}

// Records that the note's key belongs to this purchase, through a table where a supplier and key
// can appear once. It must run inside the transaction of the purchase, so that the claim
// disappears if the rest fails. A key that does not have 44 characters, or a missing supplier,
// leaves nothing to claim.
void TEntradaXml::ReivindicarChave(db::Transaction &tx, int fornecedor, const QString &chave, int compra)
{
    if (chave.size() != 44 || fornecedor < 1)
        return;
    db::Connection &c = d_.Conexao;
    db::Query q(c, &tx);
    const QVariantHash p{{QStringLiteral("F"), fornecedor}, {QStringLiteral("K"), chave}, {QStringLiteral("C"), compra}};
    auto recusa = [&](int outra) {
        TLog::Aviso(kCategoria, QStringLiteral("nota ja lancada"), QStringLiteral("chave %1 | compra %2").arg(chave).arg(outra));
        return ErroEntrada(QStringLiteral("Atenção"), QStringLiteral("Esta nota já foi lançada na compra %1.").arg(outra));
    };
    try {
        q.exec(QStringLiteral("INSERT INTO COMPRA_CHAVE (FORNECEDOR, CHAVE, FK_COMPRA) VALUES (:F, :K, :C)"), p);
        return;
    } catch (const db::Error &e) {
        // These three kinds mean that someone else holds, or is just writing, the same key, and
        // the code below finds out who. Any other database error is a real failure and goes on to
        // the caller.
        if (e.kind() != db::ErrorKind::UniqueViolation && e.kind() != db::ErrorKind::UpdateConflict
            && e.kind() != db::ErrorKind::LockConflict)
            throw;
    }
    // Claimed already: by this same open purchase (finished again), or by one cancelled or gone
    // since (the claim passes to this one); any other purchase keeps the note.
    q.exec(QStringLiteral("SELECT K.FK_COMPRA, C.STATUS, C.ID FROM COMPRA_CHAVE K LEFT JOIN COMPRA C ON C.ID = K.FK_COMPRA "
                          "WHERE K.FORNECEDOR = :F AND K.CHAVE = :K"),
           {{QStringLiteral("F"), fornecedor}, {QStringLiteral("K"), chave}});
    // The insert was refused but no claim is visible to this transaction, so the owner cannot be
    // named. The note is refused with purchase 0 instead of taking the key over.
    if (!q.next())
        throw recusa(0);
    const int dona = int(q.field(0).asInt());
    // The claim can be taken over when its purchase no longer exists, in which case the left join
    // brings no ID, or when its status is 'C'.
    const bool livre = q.field(2).isNull() || q.field(1).asString().trimmed() == QLatin1String("C");
    q.close();
    if (dona == compra)
        return;
    if (!livre)
        throw recusa(dona);
    int linhas = 0;
    try {
        // The old owner is part of the condition, so if two terminals try to take over the same
        // claim, the second no longer finds it and changes no row. A conflict with the other one's
        // open change is treated the same way.
        linhas = q.exec(QStringLiteral("UPDATE COMPRA_CHAVE SET FK_COMPRA = :C WHERE FORNECEDOR = :F AND CHAVE = :K AND FK_COMPRA = :D"),
                        {{QStringLiteral("C"), compra}, {QStringLiteral("F"), fornecedor}, {QStringLiteral("K"), chave},
                         {QStringLiteral("D"), dona}});
    } catch (const db::Error &e) {
        if (e.kind() != db::ErrorKind::UpdateConflict && e.kind() != db::ErrorKind::LockConflict)
            throw;
    }
    // Someone else won the claim. The present owner is read outside this transaction, which may
    // not see the other's change, so that the refusal can name the right purchase.
    if (linhas != 1) {
        const QVariant atual = c.scalar(QStringLiteral("SELECT FK_COMPRA FROM COMPRA_CHAVE WHERE FORNECEDOR = :F AND CHAVE = :K"),
                                        {{QStringLiteral("F"), fornecedor}, {QStringLiteral("K"), chave}});
        c.commit();
        throw recusa(atual.toInt());
    }
}

// Turns the staged note into a purchase and returns its number. All refusals that need no writing
// come first; then header, links, items, stock and retained tax values are written in one
// transaction, so that a failure leaves none of them. The staged rows are not deleted here, and a
// new purchase is left with status 'A'.
int TEntradaXml::Finalizar()
{
    const QString atencao = QStringLiteral("Atenção");
    const TCabecalhoXml h = Cabecalho();
    if (!h.Existe)
        throw ErroEntrada(atencao, QStringLiteral("Não há nota lida para finalizar."));
    if (h.Cfop.trimmed().isEmpty())
        throw ErroEntrada(atencao, QStringLiteral("Informe o CFOP de entrada antes de finalizar."));
    db::Connection &c = d_.Conexao;
    // A quick answer before the work; the rule itself is checked again inside the transaction.
    const auto jaFinalizada = [&](db::Transaction *t) {
        db::Query f(c, t);
        f.exec(QStringLiteral("SELECT COUNT(*) FROM COMPRA WHERE STATUS = 'F' AND NR_NOTA = :N AND FORNECEDOR = :F"),
               {{QStringLiteral("N"), h.Nota}, {QStringLiteral("F"), h.Fornecedor}});
        return f.next() && f.field(0).asInt() > 0;
    };
    if (jaFinalizada(nullptr)) {
        c.commit();
        throw ErroEntrada(atencao, QStringLiteral("Já existe uma compra lançada com este número de nota para este fornecedor."));
    }
    const std::vector<TLinhaXml> linhas = Linhas();
    // Each item must have a product, since both the purchase items and the stock movements are
    // written by product code. The note is refused as a whole rather than finished in part.
    if (std::any_of(linhas.begin(), linhas.end(), [](const TLinhaXml &l) { return l.Produto < 1; }))
        throw ErroEntrada(atencao, QStringLiteral("Ainda há itens sem produto vinculado. Vincule ou cadastre todos antes de finalizar a nota."));
    // Writes pending in the connection's shared transaction would be outside this one, and the
    // commit a little further down would save them unasked. The user has to close that operation
    // first.
    if (c.sharedHasWrites())
        throw erro(QStringLiteral("Ja existe transacao ativa na conexao. Feche a operacao pendente antes de finalizar a nota."));

    const QVariantHash emp = LerEmpresaFiscal(c, d_.idEmpresa);
    const bool impCustoEmp = emp.value(QStringLiteral("NT_COMPRA_IMP_CUSTO")).toString().trimmed().toUpper() != QLatin1String("N");
    const bool atualizaPV = emp.value(QStringLiteral("ATUALIZA_PR_VENDA")).toString().trimmed().toUpper() != QLatin1String("N");
    // The note is read again only for the ST values its items retained (the staging keeps
    // the barcode and the CST, not the retained values); the purchase takes the XML on the
    // server.
    static const QStringList cstComSt{QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("70"), QStringLiteral("60")};
    // Decides whether the XML needs to be parsed again. It takes a line with a barcode and a CST
    // ending in one of the listed codes: "060" ends in "60" and counts. Without such a line there
    // would be nothing to record on the products.
    const bool temSt = d_.idEmpresa > 0 && std::any_of(linhas.begin(), linhas.end(), [](const TLinhaXml &l) {
        const QString b = l.CodBarra.trimmed();
        return !b.isEmpty() && b != QLatin1String("SEM GTIN") && cstComSt.contains(l.CstE.trimmed().right(2));
    });
    std::optional<dfe::NFeLida> lida;
    if (temSt) {
        const QString xml = c.scalar(QStringLiteral("SELECT XML FROM XML_MASTER WHERE CODIGO = :U"), {{QStringLiteral("U"), usuario()}}).toString();
        lida = dfe::leNFe(xml.toUtf8());
    }
    c.commit();

    TCompraController ctl(d_, estoque_);
    auto tx = c.newTransaction();
    tx->start();
    int itemAtual = 0;
    QString descricaoAtual;
    try {
        db::Query q(c, tx.get());
        // The header: an open purchase of the same note and supplier is reused; a cancelled one
        // is left as history.
        int compra = 0;
        q.exec(QStringLiteral("SELECT FIRST 1 ID FROM COMPRA WHERE NR_NOTA = :N AND FORNECEDOR = :F AND COALESCE(STATUS, '') NOT IN ('F', 'C') "
                              "ORDER BY ID DESC"),
               {{QStringLiteral("N"), h.Nota}, {QStringLiteral("F"), h.Fornecedor}});
        if (q.next())
            compra = int(q.field(0).asInt());
        q.close();
        const bool nova = compra == 0;
        if (nova)
            compra = d_.ProximoCodigoGerador(QStringLiteral("COMPRA"), QStringLiteral("ID"), QStringLiteral("GEN_COMPRA_ID"), tx.get());
        // The supplier's key is this purchase's before anything else is written: another back
        // office finishing the same note waits here and is then refused.
        ReivindicarChave(*tx, h.Fornecedor, h.Chave.trimmed().left(44), compra);
        // Asked again inside the transaction and after the claim, because another terminal may
        // have finished the same note between the first check and this point.
        if (jaFinalizada(tx.get()))
            throw ErroEntrada(atencao, QStringLiteral("Já existe uma compra lançada com este número de nota para este fornecedor."));
        // Remembered links, in one statement: an existing link keeps its product.
        q.exec(QStringLiteral(
                   "MERGE INTO XMLPRODUTO X USING (SELECT TRIM(D.ID_PRODUTO_FOR) AS COD, MIN(D.ID_PRODUTO_LOC) AS PROD, MAX(D.UND_E) AS UE, "
                   "MAX(D.UND_S) AS US, MAX(D.FK_GRUPO) AS GRUPO, MAX(D.QUANT_S) AS QS FROM XML_DETAIL D WHERE D.FK_XML_MASTER = :U AND "
                   "D.ID_PRODUTO_LOC > 0 AND TRIM(COALESCE(D.ID_PRODUTO_FOR, '')) <> '' GROUP BY TRIM(D.ID_PRODUTO_FOR)) S "
                   "ON (X.ID_FORNECEDOR = :F AND X.ID_PRODUTO_FORN = S.COD AND X.FKEMPRESA = :E) "
                   "WHEN MATCHED THEN UPDATE SET X.UN_E = S.UE, X.UN_S = S.US, X.FK_GRUPO = S.GRUPO, X.QTD_E = 1, X.QTD_S = S.QS "
                   "WHEN NOT MATCHED THEN INSERT (ID_FORNECEDOR, ID_PRODUTO_FORN, FKEMPRESA, ID_PRODUTO_LOCAL, UN_E, UN_S, FK_GRUPO, QTD_E, QTD_S) "
                   "VALUES (:F, S.COD, :E, S.PROD, S.UE, S.US, S.GRUPO, 1, S.QS)"),
               {{QStringLiteral("U"), usuario()}, {QStringLiteral("F"), h.Fornecedor}, {QStringLiteral("E"), d_.idEmpresa}});
        const QString transacaoCompra = QStringLiteral("COMPRA %1");
        if (!nova) {
            // Stock of the items it already has goes out first.
            struct Antigo {
                int produto, grade;
                Decimal qtd;
            };
            std::vector<Antigo> antigos;
            // Takes the items that had moved stock when this purchase was written before. A blank
            // GERA_ES counts as 'S', and only 'N' leaves the item out; taking out one that never
            // came in would leave the balance short.
            q.exec(QStringLiteral("SELECT FK_PRODUTO, COALESCE(FK_GRADE_PRODUTO, 0), COALESCE(QTD, 0) FROM COMPRA_ITENS WHERE FK_COMPRA = :C "
                                  "AND FK_PRODUTO > 0 AND COALESCE(NULLIF(TRIM(GERA_ES), ''), 'S') <> 'N'"),
                   {{QStringLiteral("C"), compra}});
            while (q.next())
                antigos.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asDecimal()});
            q.close();
            std::vector<TMovimentoItem> volta;
            // The quantity is negated to undo the earlier entry. Number 0 keeps these movements
            // from being reported as an item of the note if one of them fails.
            for (const Antigo &a : antigos)
                volta.push_back({0, a.produto, a.grade, -a.qtd, QString()});
            moverEmBlocos(*tx, ctl, volta, QStringLiteral("REPROC.COMPRA %1").arg(compra),
                          QStringLiteral("Refinalizacao da nota ") + h.Nota.trimmed(), itemAtual, descricaoAtual);
            // Deleted only after the stock was taken out, as the quantities to undo came from
            // these rows. The items are then inserted anew from the staging, with new codes.
            q.exec(QStringLiteral("DELETE FROM COMPRA_ITENS WHERE FK_COMPRA = :C"), {{QStringLiteral("C"), compra}});
        } else {
            // A minimal row with zeros; the UPDATE that follows fills in the values for new and
            // reused purchases alike, so the header's columns are listed with their values in one
            // place.
            q.exec(QStringLiteral("INSERT INTO COMPRA (ID, EMPRESA, DTENTRADA, DTEMISSAO, FORNECEDOR, STATUS, GERA_CP, GERA_ES, AJUSTA_PC, "
                                  "AJUSTA_PV, LEUXML, EHFISCAL, SUBTOTAL, FRETE, SEGURO, DESPESAS, DESCONTO, BASE_IPI, TOTAL_IPI, BASE_ICM, TOTAL_ICM, "
                                  "BASE_ST, TOTAL_ST, BASE_PIS, TOTAL_PIS, BASE_COF, TOTAL_COF, TOTAL) VALUES (:ID, :E, :HOJE, "
                                  ":HOJE, :F, 'A', 'S', 'S', 'S', 'N', 'N', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
                   {{QStringLiteral("ID"), compra}, {QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("HOJE"), QDate::currentDate()},
                    {QStringLiteral("F"), h.Fornecedor}});
        }
        // The note's XML is copied from the staging on the server and does not travel through the
        // program. The sale prices are marked for adjustment when a margin was set for the note or
        // when the company's setting is anything but 'N'.
        q.exec(QStringLiteral(
                   "UPDATE COMPRA SET EMPRESA = :E, DTENTRADA = :ENT, DTEMISSAO = :EMI, FORNECEDOR = :F, MODELO = :MOD, SERIE = :SERIE, "
                   "CHAVE = :CHAVE, NR_NOTA = :NOTA, XML = (SELECT M.XML FROM XML_MASTER M WHERE M.CODIGO = :U), SUBTOTAL = :SUB, FRETE = :FRETE, DESPESAS = :DESP, SEGURO = :SEG, "
                   "DESCONTO = :DESC, BASE_IPI = :BIPI, BASE_ICM = :BICM, BASE_ST = :BST, BASE_PIS = :BPIS, BASE_COF = :BCOF, "
                   "TOTAL_IPI = :TIPI, TOTAL_ICM = :TICM, TOTAL_ST = :TST, TOTAL_PIS = :TPIS, TOTAL_COF = :TCOF, TOTAL = :TOTAL, "
                   "LEUXML = 'S', AJUSTA_PC = :APC, AJUSTA_PV = :APV WHERE ID = :ID"),
               {{QStringLiteral("E"), d_.idEmpresa},
                {QStringLiteral("ENT"), h.Entrada.isValid() ? h.Entrada : QDate::currentDate()},
                {QStringLiteral("EMI"), h.Emissao.isValid() ? h.Emissao : QDate::currentDate()},
                {QStringLiteral("F"), h.Fornecedor},
                {QStringLiteral("MOD"), h.Modelo.left(5)},
                {QStringLiteral("SERIE"), h.Serie.left(5)},
                {QStringLiteral("CHAVE"), h.Chave.left(44)},
                {QStringLiteral("NOTA"), h.Nota.left(15)},
                {QStringLiteral("U"), usuario()},
                {QStringLiteral("SUB"), dec(h.SubTotal)},
                {QStringLiteral("FRETE"), dec(h.Frete)},
                {QStringLiteral("DESP"), dec(h.Despesas)},
                {QStringLiteral("SEG"), dec(h.Seguro)},
                {QStringLiteral("DESC"), dec(h.Desconto)},
                {QStringLiteral("BIPI"), dec(h.BaseIpi)},
                {QStringLiteral("BICM"), dec(h.BaseIcms)},
                {QStringLiteral("BST"), dec(h.BaseSt)},
                {QStringLiteral("BPIS"), dec(h.BasePis)},
                {QStringLiteral("BCOF"), dec(h.BaseCofins)},
                {QStringLiteral("TIPI"), dec(h.TotalIpi)},
                {QStringLiteral("TICM"), dec(h.TotalIcms)},
                {QStringLiteral("TST"), dec(h.TotalSt)},
                {QStringLiteral("TPIS"), dec(h.TotalPis)},
                {QStringLiteral("TCOF"), dec(h.TotalCofins)},
                {QStringLiteral("TOTAL"), dec(h.Total)},
                {QStringLiteral("APC"), impCustoEmp ? QStringLiteral("S") : QStringLiteral("N")},
                {QStringLiteral("APV"), MargemDaNota > Decimal() || atualizaPV ? QStringLiteral("S") : QStringLiteral("N")},
                {QStringLiteral("ID"), compra}});

        // Items, each with its stock and ledger row.
        const QString transacao = transacaoCompra.arg(compra);
        const QString motivo = QStringLiteral("Entrada da nota ") + h.Nota.trimmed();
        const int primeiroItem = blocoDeCodigos(d_, *tx, QStringLiteral("COMPRA_ITENS"), QStringLiteral("ID"), QStringLiteral("GEN_COMPRA_ITENS_ID"),
                                                int(linhas.size()));
        // Row numbers by staging code give both the item number and the record code: with a first
        // code of 501, the third line gets item 3 and code 503. A blank CFOP takes the header's.
        // The unit value is divided with extra decimals before it is cut to six, so 10.00 over 3
        // gives 3.333333.
        q.exec(QStringLiteral(
                   "INSERT INTO COMPRA_ITENS (ID, FK_COMPRA, EMPRESA, ITEM, FK_PRODUTO, FK_PRODUTO_FORN, FK_GRADE_PRODUTO, CFOP, CST_ICM, "
                   "CST_PIS, CST_COF, CST_IPI, QTD, E_MEDIO, VL_ITEM, VL_UNITARIO, BASE_ICMS, ALIQ_ICMS, VL_ICMS, BASE_ST, ALIQ_ST, VL_ST, "
                   "BASE_IPI, ALIQ_IPI, VL_IPI, BASE_PIS, ALIQ_PIS, VL_PIS, BASE_COF, ALIQ_COF, VL_COF, FRETE1, DESPESA, SEGURO, DESCONTO, "
                   "PR_VENDA, PRECO_CUSTO, PR_MARGEM, PR_SUGESTAO, PR_ANTERIOR, PR_VENDA_ANTERIOR, GERA_CP, GERA_ES, SITUACAO, FK_USUARIO) "
                   "SELECT :PRIMEIRO + ROW_NUMBER() OVER (ORDER BY D.CODIGO) - 1, C.ID, :E, ROW_NUMBER() OVER (ORDER BY D.CODIGO), "
                   "D.ID_PRODUTO_LOC, LEFT(D.ID_PRODUTO_FOR, 30), NULLIF(D.FK_GRADE_PRODUTO, 0), "
                   "LEFT(COALESCE(NULLIF(TRIM(D.CFOP), ''), :CFOP), 4), COALESCE(D.CST_ICMS, ''), D.CST_PIS, D.CST_COFINS, D.CST_IPI, "
                   "COALESCE(D.QTD_TOTAL, 0), COALESCE(D.QTD_TOTAL, 0), COALESCE(D.VL_ITEM, 0), "
                   "IIF(D.QTD_TOTAL > 0, CAST(CAST(D.VL_ITEM AS NUMERIC(18,8)) / D.QTD_TOTAL AS NUMERIC(18,6)), COALESCE(D.PRECO_S, 0)), "
                   "D.BASE_ICMS, D.ALIQ_ICMS, D.VL_ICMS, D.BASE_ST, D.ALIQ_ST, D.VL_ST, D.BASE_IPI, D.ALIQ_IPI, "
                   "D.VL_IPI, D.BASE_PIS, D.ALIQ_PIS, D.VL_PIS, D.BASE_COFINS, D.ALIQ_COFINS, D.VL_COFINS, COALESCE(D.FRETE, 0), "
                   "COALESCE(D.DESPESAS, 0), COALESCE(D.SEGURO, 0), COALESCE(D.DESCONTO, 0), D.PR_VENDA, D.PRECO_CUSTO, D.PR_MARGEM, "
                   "D.PR_SUGESTAO, D.PR_ANTERIOR, D.PR_VENDA_ANTERIOR, C.GERA_CP, C.GERA_ES, C.STATUS, :USU FROM XML_DETAIL D "
                   "JOIN COMPRA C ON C.ID = :C WHERE D.FK_XML_MASTER = :U AND D.FKEMPRESA = :E"),
               {{QStringLiteral("PRIMEIRO"), primeiroItem},
                {QStringLiteral("C"), compra},
                {QStringLiteral("E"), d_.idEmpresa},
                {QStringLiteral("CFOP"), h.Cfop.trimmed()},
                {QStringLiteral("USU"), usuario()},
                {QStringLiteral("U"), usuario()}});
        // Stock in, item by item, each with its ledger row.
        std::vector<TMovimentoItem> entrada;
        entrada.reserve(linhas.size());
        int numero = 0;
        // Numbered from 1 in the same order as the items just inserted, so the number in an error
        // message is the item's number in the purchase. The quantity is the one in sale units,
        // after the packaging factor.
        for (const TLinhaXml &l : linhas)
            entrada.push_back({++numero, l.Produto, l.Grade, l.QtdTotal, l.DescricaoLocal.trimmed()});
        moverEmBlocos(*tx, ctl, entrada, transacao, motivo, itemAtual, descricaoAtual);
        itemAtual = 0;
        // ST values retained by the supplier, per unit, on the products with the item's barcode.
        if (lida) {
            for (const dfe::Item &it : lida->documento.det) {
                const QString barra = it.prod.cEAN.trimmed();
                if (barra.isEmpty() || barra == QLatin1String("SEM GTIN") || d_.idEmpresa <= 0)
                    continue;
                const dfe::ICMS &i = it.imposto.icms;
                const QString cst = i.CST.right(2);
                Decimal aliq, vSub, vBc, vSt;
                // With the first three codes the substitution tax is charged in this note, and its
                // values come from the item's own ST fields. With 60 it was retained earlier, and
                // the retained fields are used. An item without a positive rate is skipped, which
                // leaves the product's present values alone.
                if ((cst == QLatin1String("10") || cst == QLatin1String("30") || cst == QLatin1String("70")) && val(i.pICMSST) > Decimal()) {
                    aliq = val(i.pICMSST);
                    vSub = val(i.vICMS);
                    vBc = val(i.vBCST);
                    vSt = val(i.vICMSST);
                } else if (cst == QLatin1String("60") && val(i.pST) > Decimal()) {
                    aliq = val(i.pST);
                    vSub = val(i.vICMSSubstituto);
                    vBc = val(i.vBCSTRet);
                    vSt = val(i.vICMSSTRet);
                } else {
                    continue;
                }
                const Decimal qc = it.prod.qCom;
                // Divided by the quantity of the note in its commercial unit: 24.00 over 12 gives
                // 2.0000. A quantity of zero leaves the value whole, which avoids the division.
                auto unidade = [&](const Decimal &v) { return qc > Decimal() ? v.divided(qc, 4) : v; };
                q.exec(QStringLiteral("UPDATE PRODUTO SET PST_RET = :A, VICMS_SUBSTITUTO = :S, VBCSTRET = :B, VICMSSTRET = :T WHERE "
                                      "EMPRESA = :E AND CODBARRA = :BARRA"),
                       {{QStringLiteral("A"), dec(aliq.rounded(2))}, {QStringLiteral("S"), dec(unidade(vSub))},
                        {QStringLiteral("B"), dec(unidade(vBc))}, {QStringLiteral("T"), dec(unidade(vSt))},
                        {QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("BARRA"), barra}});
            }
        }
        tx->commit();        return compra;
    } catch (const ErroEntrada &) {
        // These refusals already carry a title and a text meant for the user, so they are passed
        // on as they are once the transaction is undone.
        tx->rollback();
        throw;
    } catch (const std::exception &e) {
        // Undone before anything else, so the text that says nothing was recorded is true when it
        // is shown. Other failures are logged and raised again with the database's message, and
        // with the item's number and name when a stock movement was under way.
        tx->rollback();
        TLog::Erro(kCategoria, QStringLiteral("Finalizacao da nota revertida"), textoDe(e));
        if (itemAtual > 0)
            throw erro(QStringLiteral("Não foi possível finalizar a nota (item %1: %2). Nada foi gravado.\r\n%3")
                           .arg(itemAtual)
                           .arg(descricaoAtual, textoDe(e)));
        throw erro(QStringLiteral("Não foi possível finalizar a nota. Nada foi gravado.\r\n") + textoDe(e));
    }
}

} // namespace entrada_xml
