/*
 * Keeps one product in memory as a hash of PRODUTO columns (Registro) with lists of variants, lots
 * and kit components, and writes them together. Abrir or Novo fills the record, Definir and
 * SaiuDoCampo change it, and Gravar checks it and saves it in one transaction; GravarNovoEm writes
 * a new product inside a caller's transaction. An update leaves the balances alone, since stock
 * enters through the stock module and adjustment rows. The members inserindo_, original_ and
 * ultimoPreco_ describe the last loaded or saved state and steer the next save, so they move on
 * after the rows are written.
 */
#include "products/CadastroProduto.h"
#include "products/ncm/ServicosNCM.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "catalogue/CodigosBarras.h"
#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "catalogue/PrecificadorProduto.h"
#include "products/ValidadorProdutoFiscal.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <stdexcept>

namespace produtos {

using db::Decimal;

namespace {

// Stands in CODBARRA for a product without a barcode. CodigoBarrasEmOutraLinha skips it; otherwise
// the second product without a barcode would clash with the first.
const QString kSemGtin = QStringLiteral("SEM GTIN");

// Reads a number from whatever the hash holds. A Decimal comes back as it is, and other types go
// through text with the comma taken as the decimal point, so "12,50" gives 12.50. Null, missing or
// unreadable values give 0 instead of an error.
Decimal paraDecimal(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Decimal();
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    const auto d = Decimal::parse(v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')));
    return d ? *d : Decimal();
}

// Keeps the Decimal type inside the QVariant, so paraDecimal and Texto recognise it and read it
// back without a detour through other types.
QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }

// Numeric columns that go in as 0 and text columns that go in as "" when null.
const char *const kZeros[] = {
    "ALIQ_ICM", "ALIQ_PIS", "ALIQ_COF", "ALIQ_IPI", "ALIQ_ICMS_EXTERNO", "REDUCAO_BASE", "MVA", "MVA_NORMAL", "FCP", "ORIGEM",
    "ALIQ_DESON", "ICMS_DIFERIDO", "PERC_CUSTO", "PR_CUSTO", "PR_CUSTO2", "PR_CUSTO_ANTERIOR", "PR_VENDA_ANTERIOR",
    "PR_VENDA_PRAZO", "PRECO_ATACADO", "QTD_ATACADO", "PRECO_PROMO_VAREJO", "PRECO_PROMO_ATACADO", "QTD_MIN", "QTD_ATUAL",
    "ESTOQUE_INICIAL", "E_MEDIO", "COMISSAO", "DESCONTO", "PESO", "PESO_LIQ", "PESO_L", "PESO_B", "ULT_COMPRA",
    "ULT_COMPRA_ANTERIOR", "MARGEM", "ALIQ_IBS_UF", "ALIQ_IBS_MUN", "ALIQ_CBS", "ALIQ_IS", "RED_IBS_PERC", "DIF_IBS_PERC",
    "CRED_PRES_CBS_PERC", "CRED_PRES_IBS_PERC", "ALIQ_MONOFASICA_IBS_UF", "ALIQ_MONOFASICA_IBS_MUN", "ALIQ_MONOFASICA_CBS",
    "PERC_RED_ALIQ_IBS", "PERC_RED_ALIQ_CBS", "FATOR_CONV_TRIBUTAVEL", "AD_REM_IBS_UF", "AD_REM_IBS_MUN", "AD_REM_CBS",
    "QTD_BC_MONO"};
// A column belongs in one of the two lists, not both: preencherNulos goes through the zeros first,
// so the empty text would no longer find a null to replace.
const char *const kVazios[] = {
    "CSTICMS", "CSOSN", "CSTE", "CSTS", "CSTIPI", "CST_EXTERNO", "CSOSN_EXTERNO", "CFOP", "CEST", "CST_IBS_CBS", "CST_IS",
    "CCLASSTRIB", "NCM", "NCM_NBS", "COD_BENEFICIO", "COD_ENQ_IPI", "NAT_REC_PIS", "NAT_REC_COFINS", "TIPO_TRIBUTACAO",
    "SITUACAO_TRIBUTARIA", "IND_MONOFASICO_IBSCBS", "CST_IBSCBS_MONO", "IND_BEM_CAPITAL", "CST_IBS_DEVOL", "CFOP_DEVOLUCAO",
    "CST_IBS_EXTERIOR", "UNIDADE_TRIBUTAVEL", "IND_FUNDO_ESTABILIZACAO"};

// Must stay in step with the UPPER(TRIM(...)) in the queries of CodigoBarrasEmOutraLinha; if one
// side changed alone, equal codes would no longer match.
QString normalizarCodigo(const QString &c) { return c.trimmed().toUpper(); }

// The columns a written product never leaves null: numbers as 0, codes as "".
void preencherNulos(QVariantHash &r)
{
    // A column missing from the record counts as null and is added. A name the table lacks does no
    // harm, because the writers go by colunasProduto. ORIGEM and the ULT_COMPRA columns get a
    // whole-number 0, the others a Decimal 0.
    for (const char *c : kZeros) {
        const QString k = QLatin1String(c);
        const QVariant v = r.value(k);
        if (!v.isValid() || v.isNull())
            r.insert(k, k == QLatin1String("ORIGEM") || k.startsWith(QLatin1String("ULT_COMPRA")) ? QVariant(0) : dec(Decimal()));
    }
    for (const char *c : kVazios) {
        const QString k = QLatin1String(c);
        const QVariant v = r.value(k);
        if (!v.isValid() || v.isNull())
            r.insert(k, QString());
    }
}

} // namespace

// Turns the bytes of an image Qt can decode into JPEG bytes of quality 85; an empty result means
// they could not be decoded. With escalar the picture is stretched to exactly 300 by 300 without
// keeping its proportions, so one of 600 by 300 is squeezed to half its width.
QByteArray TCadastroProduto::FotoParaGravar(const QByteArray &imagem, bool escalar)
{
    QImage img;
    if (!img.loadFromData(imagem) || img.isNull())
        return QByteArray();
    if (escalar)
        img = img.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no transparency, so see-through pixels are blended onto white first. Without this
    // step they would come out in whatever colour lies hidden under the transparency, often black.
    if (img.hasAlphaChannel()) {
        QImage fundo(img.size(), QImage::Format_RGB32);
        fundo.fill(Qt::white);
        fundo = fundo.convertToFormat(QImage::Format_ARGB32);
        QImage sobre = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < sobre.height(); ++y)
            for (int x = 0; x < sobre.width(); ++x) {
                // Each channel becomes colour * alpha + (1 - alpha). A black pixel with alpha 0.25
                // gives 0 * 0.25 + 0.75 = 0.75, a light grey, and a fully transparent one gives 1,
                // which is white.
                const QColor c = sobre.pixelColor(x, y);
                const double a = c.alphaF();
                fundo.setPixelColor(x, y, QColor::fromRgbF(c.redF() * a + (1 - a), c.greenF() * a + (1 - a), c.blueF() * a + (1 - a)));
            }
        img = fundo;
    }
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_RGB32).save(&b, "JPEG", 85);
    return jpeg;
}

// Builds the path of the photo file for a barcode, without checking that the file exists. Just 1
// to 20 ASCII digits are accepted, so "SEM GTIN" or a code with letters gives an empty path. The
// folder hangs from the current directory of the process and moves with it.
QString TCadastroProduto::ArquivoFotoEmCache(const QString &codigoBarras)
{
    const QString c = codigoBarras.trimmed();
    if (c.isEmpty() || c.size() > 20)
        return QString();
    for (QChar ch : c)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return QString();
    return QDir::current().absoluteFilePath(QStringLiteral("imgProdutos/") + c + QStringLiteral(".jpg"));
}

// The full text is what TIPO holds, and its first two characters act as the code: DefinirServico
// and antesDeGravar look for "09". The first entry is the default that Novo uses, so the order
// matters.
const QStringList &TCadastroProduto::Tipos()
{
    static const QStringList t{QStringLiteral("00-MERCADORIA PARA REVENDA"), QStringLiteral("01-MATÉRIA PRIMA "),
                               QStringLiteral("02-EMBALAGEM"), QStringLiteral("03-PRODUTO EM PROCESSO"),
                               QStringLiteral("04-PRODUTO ACABADO"), QStringLiteral("05-SUBPRODUTO"),
                               QStringLiteral("06-PRODUTO INTERMEDIÁRIO"), QStringLiteral("07-MATERIAL DE USO/CONSUMO"),
                               QStringLiteral("08-ATIVO IMOBILIZADO"), QStringLiteral("09-SERVIÇOS"),
                               QStringLiteral("10-OUTROS INSUMOS"), QStringLiteral("99-OUTROS")};
    return t;
}

// The function set here is handed to TValidadorProdutoFiscal on each ValidarTributacao. It answers
// false while the nomenclature is not loaded, so Validar is not asked before then.
TCadastroProduto::TCadastroProduto(TDados &dados, TDMEstoque &estoque) : d_(dados), estoque_(estoque)
{
    // An NCM missing from the IBPT table is looked up in the official nomenclature the program
    // loaded, for every writer of products (the form, the goods entry, the imports of notes).
    ValidadorNCM = [](const QString &n) { return ncm::Nomenclatura().Carregado() && ncm::Nomenclatura().Validar(n); };
}

// Reads the column names of PRODUTO from the Firebird system tables and keeps them for the life of
// the process, shared by all objects; a column added meanwhile is seen after a restart. The INSERT
// and UPDATE builders go by this list, which lets the program work with a table that lacks some of
// the columns it knows.
QStringList TCadastroProduto::colunasProduto()
{
    static QStringList colunas;
    if (colunas.isEmpty()) {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'PRODUTO' "
                              "AND RDB$VIEW_CONTEXT IS NULL ORDER BY RDB$FIELD_POSITION"));
        while (q.next())
            colunas << q.field(0).asString();
    }
    return colunas;
}

// A missing or null column reads as empty text, so callers test for emptiness and not for
// presence.
QString TCadastroProduto::Texto(const QString &coluna) const
{
    const QVariant v = Registro.value(coluna);
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    return v.toString();
}

Decimal TCadastroProduto::Numero(const QString &coluna) const { return paraDecimal(Registro.value(coluna)); }

void TCadastroProduto::Definir(const QString &coluna, const QVariant &valor) { Registro.insert(coluna, valor); }

void TCadastroProduto::DefinirNumero(const QString &coluna, const Decimal &valor) { Registro.insert(coluna, dec(valor)); }

// Loads the product with its group and brand names, then its details. The record and the lists are
// emptied before the query, so when the code does not exist and the result is false, the product
// that was open before is gone too.
bool TCadastroProduto::Abrir(int codigo)
{
    Registro.clear();
    Grade.clear();
    Lotes.clear();
    Composicao.clear();
    inserindo_ = false;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT P.*, G.DESCRICAO AS GRUPO_SL, M.DESCRICAO AS DESC_MARCA FROM PRODUTO P "
                          "LEFT JOIN GRUPO G ON G.CODIGO = P.GRUPO LEFT JOIN MARCA M ON M.CODIGO = P.FK_MARCA WHERE P.CODIGO = :ID"),
           {{QStringLiteral("ID"), codigo}});
    if (!q.next()) {
        // Committing after a plain read ends the connection's transaction, so it does not stay
        // open while the user works on the record.
        d_.Conexao.commit();
        return false;
    }
    // GRUPO_SL and DESC_MARCA from the joins land in the same hash as the product's columns. The
    // writers go by colunasProduto, so a key that is not a column of PRODUTO never reaches the
    // SQL.
    for (int i = 0; i < q.fieldCount(); ++i)
        Registro.insert(q.fieldName(i), q.field(i).value());
    q.close();
    lerDetalhes();
    d_.Conexao.commit();
    // The state to compare with at the next save: antesDeGravar looks here to see whether TIPO has
    // changed.
    original_ = Registro;
    const Decimal preco = Numero(QStringLiteral("PR_VENDA"));
    // The price escreverProduto compares with PR_VENDA and hands to the price history when they
    // differ. A negative price counts as 0.
    ultimoPreco_ = preco > Decimal() ? preco : Decimal();
    return true;
}

// Appends to Grade, Lotes and Composicao without clearing them, so the caller has to empty them
// first, as Abrir does; otherwise the rows would double.
void TCadastroProduto::lerDetalhes()
{
    const int codigo = Codigo();
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COR, MEDIDAS, TAMANHO, QTD, PRECO, PRECO_ATACADO, CODBARRAS FROM PRODUTO_GRADE "
                          "WHERE FK_PRODUTO = :P ORDER BY DESCRICAO, COR, TAMANHO"),
           {{QStringLiteral("P"), codigo}});
    // The values follow the member order of the variant type, not that of the SELECT: the barcode
    // is field 8 but comes before the quantity and the prices, fields 5 to 7.
    while (q.next())
        Grade.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asString(), q.field(3).asString(),
                         q.field(4).asString(), q.field(8).asString(), q.field(5).asDecimal(), q.field(6).asDecimal(),
                         q.field(7).asDecimal()});
    // Lots with ATIVO null count as active. Those that escreverDetalhes has switched to 'N' do not
    // come back here.
    q.exec(QStringLiteral("SELECT CODIGO, NUMERO_LOTE, DT_FABRICACAO, DT_VALIDADE, QTD FROM ESTOQUE_LOTE WHERE FK_PRODUTO = :P "
                          "AND (ATIVO IS NULL OR ATIVO = 'S') ORDER BY DT_VALIDADE"),
           {{QStringLiteral("P"), codigo}});
    while (q.next())
        Lotes.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asDate(), q.field(3).asDate(), q.field(4).asDecimal()});
    // Price and cost are the copies stored with the kit row, not the component's present ones. The
    // outer join keeps a component whose product no longer exists, with an empty description.
    q.exec(QStringLiteral("SELECT C.ID_PRODUTO, P.DESCRICAO, C.QUANTIDADE, C.PRECO, C.CUSTO FROM PRODUTO_COMPOSICAO C "
                          "LEFT JOIN PRODUTO P ON P.CODIGO = C.ID_PRODUTO WHERE C.FK_PRODUTO = :P"),
           {{QStringLiteral("P"), codigo}});
    while (q.next())
        Composicao.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asDecimal(), q.field(3).asDecimal(),
                              q.field(4).asDecimal()});
}

// Starts a new product in memory with fixed defaults, the company's tax defaults and a few
// switches that depend on its business segment. Nothing is written to the database before a save.
void TCadastroProduto::Novo()
{
    Registro.clear();
    Grade.clear();
    Lotes.clear();
    Composicao.clear();
    inserindo_ = true;
    // With 0 as the starting point, the first save of a product that has a price also makes an
    // entry in the price history.
    ultimoPreco_ = Decimal();
    // The code is taken when the product is written (two back offices typing at once both save).
    Definir(QStringLiteral("CODIGO"), 0);
    for (const char *c : {"ATIVO", "PAGA_COMISSAO", "EFISCAL", "RESTAUTANTE", "IMPCOZ"})
        Definir(QLatin1String(c), QStringLiteral("S"));
    for (const char *c : {"REMEDIO", "COMPOSICAO", "GRADE", "CONTROLA_ESTOQUE_GRADE", "USA_TAB_PRECO", "COMBUSTIVEL", "SERVICO",
                          "PRECO_VARIAVEL", "USA_IMEI", "IMPBAR", "CONTROLA_LOTE"})
        Definir(QLatin1String(c), QStringLiteral("N"));
    for (const char *c : {"PR_VENDA", "PR_CUSTO", "E_MEDIO", "MARGEM", "QTD_ATUAL", "QTD_ATACADO", "PR_CUSTO_ANTERIOR",
                          "PR_VENDA_ANTERIOR", "PRECO_ATACADO", "COMISSAO", "DESCONTO", "PERC_CUSTO", "PR_CUSTO2", "ESTOQUE_INICIAL"})
        DefinirNumero(QLatin1String(c), Decimal());
    Definir(QStringLiteral("TEMPO_ESPERA"), 0);
    Definir(QStringLiteral("ULT_COMPRA"), 0);
    Definir(QStringLiteral("ULT_COMPRA_ANTERIOR"), 0);
    Definir(QStringLiteral("ORIGEM"), 0);
    Definir(QStringLiteral("GRUPO"), 0);
    DefinirNumero(QStringLiteral("QTD_MIN"), Decimal::fromInt(1));
    Definir(QStringLiteral("NCM"), QStringLiteral("00000000"));
    Definir(QStringLiteral("EMPRESA"), d_.idEmpresa);
    Definir(QStringLiteral("CEST"), QString());
    Definir(QStringLiteral("MEDIDAS"), QString());
    Definir(QStringLiteral("COR"), QStringLiteral("DIVERSAS"));
    Definir(QStringLiteral("DT_CADASTRO"), QDate::currentDate());
    Definir(QStringLiteral("TIPO"), Tipos().first());
    Definir(QStringLiteral("DESCRICAO"), QString());
    Definir(QStringLiteral("REFERENCIA"), QString());
    // Each pair is the PRODUTO column, then the EMPRESA column it is filled from; the names differ
    // in places, as with ALIQ_ICM and ALIQ_ICMS. AUTOPECAS is the exception: its text is not
    // copied to the product but kept in ramo to choose the segment defaults.
    static const std::pair<const char *, const char *> daEmpresa[] = {
        {"CFOP", "CFOP"},           {"ALIQ_ICM", "ALIQ_ICMS"},         {"ALIQ_PIS", "ALIQ_PIS"},         {"ALIQ_COF", "ALIQ_COF"},
        {"ALIQ_IPI", "ALIQ_IPI"},   {"CSTICMS", "CST_ICMS"},           {"CSTE", "CST_ENTRADA"},          {"CSTS", "CST_SAIDA"},
        {"CSTIPI", "CST_IPI"},      {"CSOSN", "CSOSN"},                {"CFOP_EXTERNO", "CFOP_EXTERNO"}, {"CST_EXTERNO", "CST_EXTERNO"},
        {"CSOSN_EXTERNO", "CSOSN_EXTERNO"}, {"ALIQ_ICMS_EXTERNO", "ALIQ_ICMS_EXTERNO"}, {"AUTOPECAS", "AUTOPECAS"}};
    QStringList cols;
    for (const auto &[p, e] : daEmpresa)
        cols << QLatin1String(e);
    QString ramo;
    {
        db::Query q(d_.Conexao);
        q.exec(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(cols.join(QLatin1Char(','))),
               {{QStringLiteral("E"), d_.idEmpresa}});
        if (q.next())
            for (const auto &[p, e] : daEmpresa) {
                // A null in the company's row stays null in the record, and preencherNulos turns
                // it into 0 or empty text when the product is saved.
                const db::Field f = q.field(QLatin1String(e));
                if (QLatin1String(p) == QLatin1String("AUTOPECAS"))
                    ramo = f.asString().trimmed();
                else
                    Definir(QLatin1String(p), f.isNull() ? QVariant() : f.value());
            }
    }
    d_.Conexao.commit();
    // Defaults by the company's business segment.
    if (ramo == QLatin1String("Calcados e Confeccao") || ramo == QLatin1String("Bazar/Armarinhos") || ramo == QLatin1String("Caca e Pesca"))
        Definir(QStringLiteral("GRADE"), QStringLiteral("S"));
    if (ramo == QLatin1String("Mercado/Mercearia") || ramo == QLatin1String("Sitios e Fazendas") || ramo == QLatin1String("veterinaria"))
        Definir(QStringLiteral("CONTROLA_LOTE"), QStringLiteral("S"));
    if (ramo == QLatin1String("Restaurante/Lanchonete")) {
        Definir(QStringLiteral("CONTROLA_LOTE"), QStringLiteral("S"));
        Definir(QStringLiteral("COMPOSICAO"), QStringLiteral("S"));
    }
    original_ = Registro;
}

// Recomputes what depends on the field just left. Cost, cost percentage, final cost and margin
// lead to a new selling price, while leaving the selling price leads to a new margin. Each call
// follows one direction and sets the other fields directly, so a change cannot run in circles.
void TCadastroProduto::SaiuDoCampo(const QString &coluna)
{
    const Decimal custo = Numero(QStringLiteral("PR_CUSTO"));
    if (coluna == QLatin1String("PR_CUSTO") || coluna == QLatin1String("PERC_CUSTO")) {
        // Without a cost there is nothing to calculate from, so the final cost and a price typed
        // by hand stay as they are.
        if (custo > Decimal()) {
            const Decimal final = CalcularCustoFinal(custo, Numero(QStringLiteral("PERC_CUSTO")));
            DefinirNumero(QStringLiteral("PR_CUSTO2"), final);
            DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(final, Numero(QStringLiteral("MARGEM"))));
        }
        if (coluna == QLatin1String("PR_CUSTO"))
            DefinirNumero(QStringLiteral("PR_CUSTO_ANTERIOR"), custo);
    } else if (coluna == QLatin1String("PR_CUSTO2")) {
        // The reverse way: a final cost typed by hand gives the percentage over PR_CUSTO, and the
        // price follows from the typed figure.
        if (custo > Decimal()) {
            const Decimal final = Numero(QStringLiteral("PR_CUSTO2"));
            DefinirNumero(QStringLiteral("PERC_CUSTO"), CalcularPercentualCusto(custo, final));
            DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(final, Numero(QStringLiteral("MARGEM"))));
        }
    } else if (coluna == QLatin1String("MARGEM")) {
        const Decimal final = Numero(QStringLiteral("PR_CUSTO2"));
        if (final > Decimal())
            DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(final, Numero(QStringLiteral("MARGEM"))));
    } else if (coluna == QLatin1String("PR_VENDA") || coluna == QLatin1String("QTD_ATACADO") || coluna == QLatin1String("PRECO_ATACADO")) {
        // PR_VENDA is kept as typed and the margin is fitted to it. With a final cost of 0 or less
        // the old margin stays, as there is no base to measure it against.
        const Decimal final = Numero(QStringLiteral("PR_CUSTO2"));
        if (final > Decimal())
            DefinirNumero(QStringLiteral("MARGEM"), CalcularMargem(final, Numero(QStringLiteral("PR_VENDA"))));
    } else if (coluna == QLatin1String("ESTOQUE_INICIAL")) {
        // Copied just for a new product. On an existing one the balance belongs to the stock
        // movements, and changing the initial stock must not touch it.
        if (inserindo_)
            DefinirNumero(QStringLiteral("QTD_ATUAL"), Numero(QStringLiteral("ESTOQUE_INICIAL")));
    } else if (coluna == QLatin1String("CODBARRA")) {
        // A new product has code 0 until it is saved, so no internal barcode can be made yet. Here
        // an empty code is filled just for weighed products (PRODUTO_PESADO), while the wholesale
        // barcode below is filled for any product that has a code.
        if (Texto(QStringLiteral("PRODUTO_PESADO")) == QLatin1String("S") && Texto(coluna).trimmed().isEmpty() && Codigo() > 0)
            Definir(coluna, catalogo::CodigoBarrasInterno(Codigo()));
    } else if (coluna == QLatin1String("COD_BARRA_ATACADO")) {
        if (Texto(coluna).trimmed().isEmpty() && Codigo() > 0)
            Definir(coluna, catalogo::CodigoBarrasInterno(Codigo()));
        // The wholesale code, whether typed or just generated, also serves as the main barcode
        // when that one is empty.
        if (Texto(QStringLiteral("CODBARRA")).trimmed().isEmpty())
            Definir(QStringLiteral("CODBARRA"), Texto(coluna));
    } else if (coluna == QLatin1String("REFERENCIA")) {
        if (Texto(coluna).trimmed().isEmpty() && Codigo() > 0)
            Definir(coluna, QString::number(Codigo()));
    }
}

// Keeps SERVICO and TIPO in agreement. Switching the service on forces type 09; switching it off
// puts the first type back just when the type was 09, so a type such as "04-PRODUTO ACABADO" is
// not lost.
void TCadastroProduto::DefinirServico(bool servico)
{
    Definir(QStringLiteral("SERVICO"), servico ? QStringLiteral("S") : QStringLiteral("N"));
    const QString tipo = Texto(QStringLiteral("TIPO")).trimmed();
    if (servico && !tipo.startsWith(QLatin1String("09")))
        Definir(QStringLiteral("TIPO"), QStringLiteral("09-SERVIÇOS"));
    else if (!servico && tipo.startsWith(QLatin1String("09")))
        Definir(QStringLiteral("TIPO"), Tipos().first());
}

// Adds a component to the open kit and recalculates its cost and price in memory. Refusals are
// thrown as std::invalid_argument with the text to show, and all the checks come before the first
// change, so a refused component leaves the record as it was.
void TCadastroProduto::AdicionarComponente(int produto, const Decimal &quantidade)
{
    // A kit not yet saved has code 0, so 0 is left out of the self-reference test; the look-up
    // below turns it away unless a product 0 exists.
    if (produto == Codigo() && produto != 0)
        throw std::invalid_argument("O componente nao pode ser o proprio produto (auto-referencia).");
    if (quantidade <= Decimal())
        throw std::invalid_argument("Informe uma quantidade maior que zero para o componente.");
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, PR_VENDA, PR_CUSTO, COMPOSICAO FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), produto}});
    if (!q.next()) {
        d_.Conexao.commit();
        throw std::invalid_argument("Produto do componente não encontrado.");
    }
    // Price and cost are copied at this moment. A later change in the component's product does not
    // reach this kit by itself.
    TComponenteKit k{produto, q.field(0).asString(), quantidade, q.field(1).asDecimal(), q.field(2).asDecimal()};
    const bool kit = q.field(3).asString().trimmed() == QLatin1String("S");
    q.close();
    d_.Conexao.commit();
    if (kit)
        throw std::invalid_argument("O componente tambem e uma composicao (kit). Nao e permitido kit dentro de kit.");
    Composicao.push_back(k);
    // Roll-up in the open record: the cost is the components' total, the price follows the margin.
    Decimal soma;
    for (const auto &c : Composicao)
        soma += c.Total();
    DefinirNumero(QStringLiteral("PR_CUSTO"), soma > Decimal() ? soma : Decimal());
    DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(Numero(QStringLiteral("PR_CUSTO")), Numero(QStringLiteral("MARGEM"))));
}

// Takes a component out and recalculates cost and price as AdicionarComponente does. An index
// outside the list is ignored. When the last component goes, the sum is 0 and PR_CUSTO becomes 0.
void TCadastroProduto::RemoverComponente(int indice)
{
    if (indice < 0 || indice >= Composicao.size())
        return;
    Composicao.removeAt(indice);
    Decimal soma;
    for (const auto &c : Composicao)
        soma += c.Total();
    DefinirNumero(QStringLiteral("PR_CUSTO"), soma > Decimal() ? soma : Decimal());
    DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(Numero(QStringLiteral("PR_CUSTO")), Numero(QStringLiteral("MARGEM"))));
}

// Rounds each line before adding, so the total agrees with the lines as shown to two decimals. Two
// components with cost 0.333 and quantity 1 give 0.33 + 0.33 = 0.66, where rounding the sum would
// give 0.67.
Decimal TCadastroProduto::TotalCustoComposicao() const
{
    Decimal s;
    for (const auto &c : Composicao)
        s += (c.Custo * c.Quantidade).rounded(2);
    return s;
}

// Copies another product's taxation into the open record, which still has to be saved. Returns the
// number of columns copied, or -1 when that product does not exist, in which case the record is
// unchanged.
int TCadastroProduto::ReplicarTributacaoDe(int produto)
{
    // The taxation columns, in this order; those the table has are copied (nulls too).
    static const char *const kTributacao[] = {
        "NCM", "NCM_NBS", "CEST", "COD_ENQ_IPI", "EFISCAL", "CFOP", "CFOP_EXTERNO", "CFOP_DEVOLUCAO", "CSTICMS", "CSOSN",
        "CST_EXTERNO", "CSOSN_EXTERNO", "SITUACAO_TRIBUTARIA", "TIPO_TRIBUTACAO", "CSTE", "CSTS", "NAT_REC_PIS",
        "NAT_REC_COFINS", "CSTIPI", "ALIQ_ICM", "ALIQ_PIS", "ALIQ_COF", "ALIQ_IPI", "ALIQ_ICMS_EXTERNO", "REDUCAO_BASE", "MVA",
        "MVA_NORMAL", "FCP", "PST_RET", "ORIGEM", "COD_BENEFICIO", "MOTIVO_DESONERACAO", "ALIQ_DESON", "ICMS_DIFERIDO",
        "TRIBUTACAO_MONOFASICA", "ISSQN", "FK_LCP", "COMBUSTIVEL", "ANP", "PBIO", "GLP", "GNN", "GNI", "CST_IBS_CBS", "CST_IS",
        "CST_IBS_DEVOL", "CST_IBS_EXTERIOR", "CST_IBSCBS_MONO", "CCLASSTRIB", "REGRA_RTC", "SUJEITO_IS", "ALIQ_CBS",
        "ALIQ_IBS_UF", "ALIQ_IBS_MUN", "ALIQ_IS", "RED_IBS_PERC", "DIF_IBS_PERC", "CRED_PRES_CBS_PERC", "CRED_PRES_IBS_PERC",
        "PERC_RED_ALIQ_IBS", "PERC_RED_ALIQ_CBS", "IND_MONOFASICO_IBSCBS", "ALIQ_MONOFASICA_IBS_UF", "ALIQ_MONOFASICA_IBS_MUN",
        "ALIQ_MONOFASICA_CBS", "AD_REM_IBS_UF", "AD_REM_IBS_MUN", "AD_REM_CBS", "IND_BEM_CAPITAL", "IND_FUNDO_ESTABILIZACAO",
        "UNIDADE_TRIBUTAVEL", "FATOR_CONV_TRIBUTAVEL", "VIGENCIA_INI", "VIGENCIA_FIM", "OBS_TRIBUT_REFORMA"};
    // Names the table does not have are dropped first, because a single unknown column would make
    // the whole SELECT fail.
    const QStringList existentes = colunasProduto();
    QStringList colunas;
    for (const char *c : kTributacao)
        if (existentes.contains(QLatin1String(c)))
            colunas << QLatin1String(c);
    db::Query q(d_.Conexao);
    // The SELECT is built from colunas, so field i of the row belongs to colunas[i]. Nulls are
    // copied as well, so that no value of the former taxation stays behind among the new ones.
    q.exec(QStringLiteral("SELECT %1 FROM PRODUTO WHERE CODIGO = :P").arg(colunas.join(QLatin1Char(','))), {{QStringLiteral("P"), produto}});
    const bool achou = q.next();
    if (achou)
        for (int i = 0; i < colunas.size(); ++i)
            Definir(colunas[i], q.field(i).isNull() ? QVariant() : q.field(i).value());
    q.close();
    d_.Conexao.commit();
    return achou ? int(colunas.size()) : -1;
}

// Makes the code a scale uses for the product: one prefix digit, the product code padded on the
// left with zeros, then zeros on the right up to l - 1 characters. With no prefix, ZERO_BALANCA
// "5", code 42 and l = 8 it gives "2" + "00042" = "200042", and one more zero makes "2000420". An
// empty result means no product code yet, no scale model or no room.
QString TCadastroProduto::GerarPrefixoBalanca() const
{
    if (Codigo() <= 0)
        return QString();
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 MODELO_BALANCA, ZERO_BALANCA, PREFIXO_BALANCA FROM CONFIG"));
    if (!q.next() || q.field(0).asString().trimmed().toInt() == 0) {
        d_.Conexao.commit();
        return QString();
    }
    const QString zeros = q.field(1).asString().trimmed(), prefixo = q.field(2).asString().trimmed();
    q.close();
    // The length used when VENDAS_PARAMETROS has no positive value. A database error in the query
    // is swallowed on purpose of this fallback, so an installation without that column still gets
    // a code.
    int l = 8;
    try {
        q.exec(QStringLiteral("SELECT FIRST 1 BAL_POS_VALOR FROM VENDAS_PARAMETROS"));
        if (q.next() && q.field(0).asInt() > 0)
            l = int(q.field(0).asInt());
    } catch (const db::Error &) {
    }
    // Ends the connection's own transaction, the one these queries ran in. Gravar calls this
    // method while its separate transaction is open, and that one goes on.
    d_.Conexao.commit();
    // Fewer than two characters cannot hold the prefix and at least one digit of the code; l = 3
    // is the smallest value that passes.
    if (l - 1 < 2)
        return QString();
    bool ok = false;
    int d = zeros.toInt(&ok);
    if (!ok || d <= 0)
        d = 4;
    // Just the first character of the prefix is used. The padding never cuts, so a product code
    // longer than d digits keeps all of them and can make the result longer than l - 1.
    QString codigo = (prefixo.isEmpty() ? QStringLiteral("2") : prefixo.left(1)) + QString::number(Codigo()).rightJustified(d, QLatin1Char('0'));
    while (codigo.size() < l - 1)
        codigo += QLatin1Char('0');
    return codigo;
}

// Tells whether a new record still has nothing entered in the fields that count here. A reference
// equal to the product's own code counts as untouched, because SaiuDoCampo puts it there without
// the user typing it.
bool TCadastroProduto::Intocado() const
{
    return inserindo_ && Texto(QStringLiteral("DESCRICAO")).trimmed().isEmpty()
        && (Texto(QStringLiteral("REFERENCIA")).trimmed().isEmpty() || Texto(QStringLiteral("REFERENCIA")).trimmed() == QString::number(Codigo()))
        && Texto(QStringLiteral("NCM")) == QLatin1String("00000000") && Registro.value(QStringLiteral("GRUPO")).toInt() == 0
        && Grade.isEmpty() && Lotes.isEmpty() && Composicao.isEmpty();
}

// Runs the fiscal checks on the open record under the company's regime and settings; on refusal
// mensagem holds the reason. If the company's row is missing, the checks run with CRT 1 and
// without the reform and FCP rules.
bool TCadastroProduto::ValidarTributacao(QString &mensagem) const
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CRT, ATIVAR_REFORMA, RECOLHE_FCP FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    int crt = 1;
    bool reforma = false, fcp = false;
    if (q.next()) {
        crt = q.field(0).asString().trimmed().toInt();
        reforma = q.field(1).asBool();
        fcp = q.field(2).asString().trimmed() == QLatin1String("S");
    }
    q.close();
    TValidadorProdutoFiscal v(Registro, &d_.Conexao, ValidadorNCM, crt, reforma, fcp);
    const bool ok = v.Validar(mensagem);
    // Comes after Validar because the validator is handed the same connection and can query
    // through it.
    d_.Conexao.commit();
    return ok;
}

// Looks for a barcode in products (main and wholesale code), variants and packages, and returns a
// text naming the first holder found, or an empty text when it is free. The product is left out
// just of the first search, so one of its own variants holding the code is reported unless
// gradePropria names it. Passing tx makes rows written in that transaction but not yet committed
// count as well.
QString TCadastroProduto::CodigoBarrasEmOutraLinha(db::Connection &c, const QString &codigo, int produto, int gradePropria,
                                                   int embalagemPropria, db::Transaction *tx)
{
    const QString b = normalizarCodigo(codigo);
    if (b.isEmpty() || b == kSemGtin)
        return QString();
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DESCRICAO FROM PRODUTO WHERE (UPPER(TRIM(CODBARRA)) = :B OR "
                          "UPPER(TRIM(COD_BARRA_ATACADO)) = :B) AND CODIGO <> :P"),
           {{QStringLiteral("B"), b}, {QStringLiteral("P"), produto}});
    if (q.next())
        return QStringLiteral("%1 - %2").arg(q.field(0).asInt()).arg(q.field(1).asString().trimmed());
    q.exec(QStringLiteral("SELECT FIRST 1 G.CODIGO, G.FK_PRODUTO, P.DESCRICAO FROM PRODUTO_GRADE G LEFT JOIN PRODUTO P ON P.CODIGO = "
                          "G.FK_PRODUTO WHERE UPPER(TRIM(G.CODBARRAS)) = :B AND G.CODIGO <> :G"),
           {{QStringLiteral("B"), b}, {QStringLiteral("G"), gradePropria}});
    if (q.next())
        return QStringLiteral("%1 - %2 (grade %3)").arg(q.field(1).asInt()).arg(q.field(2).asString().trimmed()).arg(q.field(0).asInt());
    q.exec(QStringLiteral("SELECT FIRST 1 E.CODIGO, E.FK_CODPRO, P.DESCRICAO FROM EMBALAGEM E LEFT JOIN PRODUTO P ON P.CODIGO = "
                          "E.FK_CODPRO WHERE UPPER(TRIM(E.AUXILIAR)) = :B AND E.CODIGO <> :E"),
           {{QStringLiteral("B"), b}, {QStringLiteral("E"), embalagemPropria}});
    if (q.next())
        return QStringLiteral("%1 - %2 (embalagem %3)").arg(q.field(1).asInt()).arg(q.field(2).asString().trimmed()).arg(q.field(0).asInt());
    return QString();
}

// Completes the record just before writing, after the checks and once the code is known. Both ways
// of saving call it, so a rule that must hold for each saved product belongs here.
void TCadastroProduto::antesDeGravar()
{
    const QString tipo = Texto(QStringLiteral("TIPO")).trimmed();
    // The type decides SERVICO for a new product or when the type has changed; otherwise the
    // stored flag stays as it is.
    if (tipo != original_.value(QStringLiteral("TIPO")).toString().trimmed() || inserindo_)
        Definir(QStringLiteral("SERVICO"), tipo.left(2) == QLatin1String("09") ? QStringLiteral("S") : QStringLiteral("N"));
    if (Texto(QStringLiteral("CODBARRA")).trimmed().isEmpty())
        Definir(QStringLiteral("CODBARRA"), kSemGtin);
    preencherNulos(Registro);
    if (Numero(QStringLiteral("PR_CUSTO")) > Decimal()) {
        // The final cost is calculated again from cost and percentage, so the two always agree in
        // the table, even if no field was left. The price is filled in just when it is 0 and there
        // is a margin; a price already present is kept.
        const Decimal final = CalcularCustoFinal(Numero(QStringLiteral("PR_CUSTO")), Numero(QStringLiteral("PERC_CUSTO")));
        DefinirNumero(QStringLiteral("PR_CUSTO2"), final);
        if (Numero(QStringLiteral("PR_VENDA")).isZero() && Numero(QStringLiteral("MARGEM")) > Decimal())
            DefinirNumero(QStringLiteral("PR_VENDA"), CalcularPrecoVenda(final, Numero(QStringLiteral("MARGEM"))));
    }
}

// Asks and checks everything first, while nothing has been written, so a refusal leaves record and
// database as they were. The writing then runs in a transaction of its own, which holds the
// product, its details and its stock together: all of it is saved or none. A failure there is not
// reported as Recusado but thrown on to the caller.
TResultadoGravacao TCadastroProduto::Gravar()
{
    QString mensagem;
    if (!ValidarTributacao(mensagem)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), mensagem);
        return TResultadoGravacao::Recusado;
    }
    // The last day of the promotion still counts as valid. One promotion price above 0, retail or
    // wholesale, is enough to skip the question.
    const QDate fimPromo = Registro.value(QStringLiteral("FIM_PROMOCAO")).toDate();
    if (fimPromo.isValid() && QDate::currentDate() <= fimPromo && Numero(QStringLiteral("PRECO_PROMO_VAREJO")) <= Decimal()
        && Numero(QStringLiteral("PRECO_PROMO_ATACADO")) <= Decimal()) {
        // The answer is the position of the button, so 1 is "Gravar assim mesmo"; any other result
        // goes back to the form.
        if (TDialogo::Escolher(QStringLiteral("Promoção sem preço"),
                               QStringLiteral("Este produto tem promoção com data ainda válida, mas os dois preços de promoção estão "
                                              "zerados. Ele vai continuar saindo pelo preço normal."),
                               {QStringLiteral("Voltar e corrigir"), QStringLiteral("Gravar assim mesmo")})
            != 1)
            return TResultadoGravacao::Recusado;
    }
    // A code held by another row is refused on every save, new or not.
    const int proprio = Codigo();
    for (const char *col : {"CODBARRA", "COD_BARRA_ATACADO"}) {
        const QString dono = CodigoBarrasEmOutraLinha(d_.Conexao, Texto(QLatin1String(col)), proprio);
        if (!dono.isEmpty()) {
            // Committed before the message appears, so the connection's transaction does not stay
            // open until the user closes the window.
            d_.Conexao.commit();
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Já existe produto cadastrado com este CÓDIGO DE BARRAS!\n") + dono);
            return TResultadoGravacao::Recusado;
        }
    }
    // A variant's barcode is compared with three things: the rows in the database, the product's
    // own two codes and the other variants. The last two are taken from memory because what is
    // typed there may not be saved yet, and the database search leaves out the product's own row.
    for (const TVarianteProduto &g : Grade) {
        const QString b = normalizarCodigo(g.CodBarras);
        if (b.isEmpty())
            continue;
        QString dono = CodigoBarrasEmOutraLinha(d_.Conexao, b, proprio, g.Codigo);
        if (dono.isEmpty() && (b == normalizarCodigo(Texto(QStringLiteral("CODBARRA"))) || b == normalizarCodigo(Texto(QStringLiteral("COD_BARRA_ATACADO")))))
            dono = QStringLiteral("%1 - %2").arg(proprio).arg(Texto(QStringLiteral("DESCRICAO")).trimmed());
        // The variant finds itself too, so a count of 1 is normal and 2 or more means a repeated
        // code in the grid.
        int iguais = 0;
        for (const TVarianteProduto &o : Grade)
            iguais += normalizarCodigo(o.CodBarras) == b;
        if (dono.isEmpty() && iguais > 1)
            dono = QStringLiteral("outra linha da grade deste produto");
        if (!dono.isEmpty()) {
            d_.Conexao.commit();
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Já existe produto cadastrado com este CÓDIGO DE BARRAS!\n") + dono);
            return TResultadoGravacao::Recusado;
        }
    }
    if (inserindo_ && proprio > 0
        && d_.Conexao.scalar(QStringLiteral("SELECT 1 FROM PRODUTO WHERE CODIGO = :C"), {{QStringLiteral("C"), proprio}}).isValid()) {
        // A code typed at the checkout must be free.
        d_.Conexao.commit();
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Já existe produto cadastrado com o código %1.").arg(proprio));
        return TResultadoGravacao::Recusado;
    }
    if (inserindo_) {
        // An equal description is allowed after a confirmation, unlike an equal barcode. Position
        // 1 is "Sim"; any other answer refuses the save.
        const TProdutoConflito desc = DescricaoEmUso(d_.Conexao, Texto(QStringLiteral("DESCRICAO")), QString::number(proprio));
        d_.Conexao.commit();
        if (desc.Existe && TDialogo::Escolher(QStringLiteral("Confirmação"),
                                              QStringLiteral("Já existe produto cadastrado com esta DESCRIÇÃO!\nDeseja Continuar ?"),
                                              {QStringLiteral("Não"), QStringLiteral("Sim")})
                               != 1)
            return TResultadoGravacao::Recusado;
    }
    d_.Conexao.commit();

    // Writing changes these three in memory: new codes, upper-case texts, filled nulls, a cleared
    // grid. The copies bring them back after a failure; Composicao needs none because the save
    // just reads it.
    const QVariantHash antes = Registro;
    const auto gradeAntes = Grade;
    const auto lotesAntes = Lotes;
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction();
    try {
        tx->start();
        // The code has to come first: the reference, the scale code and the keys of the detail
        // rows are all made from it. A code above 0 given beforehand is kept.
        if (inserindo_ && Codigo() <= 0)
            Definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"),
                                                                       QStringLiteral("GEN_PRODUTO_ID"), tx.get()));
        if (Texto(QStringLiteral("REFERENCIA")).trimmed().isEmpty())
            Definir(QStringLiteral("REFERENCIA"), QString::number(Codigo()));
        if (Texto(QStringLiteral("PREFIXO_BALANCA")).trimmed().isEmpty() && Texto(QStringLiteral("PRODUTO_PESADO")) == QLatin1String("S")) {
            const QString p = GerarPrefixoBalanca();
            if (!p.isEmpty())
                Definir(QStringLiteral("PREFIXO_BALANCA"), p);
        }
        antesDeGravar();
        escreverProduto(*tx);
        escreverDetalhes(*tx);
        tx->commit();
    } catch (...) {
        // After the rollback the record must not keep codes of rows that do not exist. With the
        // copies back and inserindo_ still true, a new product can be saved again and takes a
        // fresh code.
        tx->rollback();
        Registro = antes;
        Grade = gradeAntes;
        Lotes = lotesAntes;
        if (inserindo_)
            Definir(QStringLiteral("CODIGO"), antes.value(QStringLiteral("CODIGO")));
        throw;
    }
    // Moves on just after the commit has succeeded. From here the product exists, so the next
    // Gravar updates it instead of inserting it again, and compares with the price just saved.
    inserindo_ = false;
    original_ = Registro;
    ultimoPreco_ = Numero(QStringLiteral("PR_VENDA"));
    TPrecoVenda::Invalidar();
    return TResultadoGravacao::Gravado;
}

// Writes a new product inside a transaction the caller owns and has to commit or roll back. No
// windows are opened by the checks here: a refusal comes back as text, and an empty text means
// written. Database errors are thrown. The object already counts the product as saved on return,
// so after a rollback it must be filled anew before it is used again.
QString TCadastroProduto::GravarNovoEm(db::Transaction &tx)
{
    QString mensagem;
    if (!ValidarTributacao(mensagem))
        return mensagem.trimmed();
    for (const char *col : {"CODBARRA", "COD_BARRA_ATACADO"}) {
        // The search runs in the caller's transaction, so it also finds barcodes of products
        // written earlier in the same batch and not yet committed.
        const QString dono = CodigoBarrasEmOutraLinha(d_.Conexao, Texto(QLatin1String(col)), Codigo(), 0, 0, &tx);
        if (!dono.isEmpty())
            return QStringLiteral("Já existe produto cadastrado com este CÓDIGO DE BARRAS!\n") + dono;
    }
    // Has to be set before the writing: it makes escreverProduto insert and lets escreverDetalhes
    // post the initial stock.
    inserindo_ = true;
    if (Codigo() <= 0)
        Definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"),
                                                               QStringLiteral("GEN_PRODUTO_ID"), &tx));
    if (Texto(QStringLiteral("REFERENCIA")).trimmed().isEmpty())
        Definir(QStringLiteral("REFERENCIA"), QString::number(Codigo()));
    antesDeGravar();
    escreverProduto(tx);
    escreverDetalhes(tx);
    inserindo_ = false;
    original_ = Registro;
    ultimoPreco_ = Numero(QStringLiteral("PR_VENDA"));
    TPrecoVenda::Invalidar();
    return QString();
}

// Builds the INSERT from the columns that both the table and the record have, with each column's
// name as the name of its parameter. A column absent from the record is not mentioned, so the
// database applies its own default.
void TCadastroProduto::inserirProduto(db::Transaction &tx, const QVariantHash &r)
{
    QStringList cols, marcas;
    QVariantHash params;
    for (const QString &c : colunasProduto())
        if (r.contains(c)) {
            cols << c;
            marcas << QLatin1Char(':') + c;
            params.insert(c, r.value(c));
        }
    db::Query q(d_.Conexao, &tx);
    q.exec(QStringLiteral("INSERT INTO PRODUTO (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), marcas.join(QLatin1Char(','))), params);
}

void TCadastroProduto::escreverProduto(db::Transaction &tx)
{
    if (inserindo_) {
        // A new product starts at 0: its initial stock enters through the stock module below.
        QVariantHash r = Registro;
        // Changed in the copy alone; Registro keeps its figure until escreverDetalhes has posted
        // the initial stock.
        r.insert(QStringLiteral("QTD_ATUAL"), dec(Decimal()));
        inserirProduto(tx, r);
    } else {
        QStringList sets;
        QVariantHash params;
        for (const QString &c : colunasProduto()) {
            // The balances move only through stock movements.
            if (!Registro.contains(c) || c == QLatin1String("QTD_ATUAL") || c == QLatin1String("QTD_FISCAL"))
                continue;
            // CODIGO is bound for the WHERE but kept out of the SET, since the key of an existing
            // product must not change.
            params.insert(c, Registro.value(c));
            if (c != QLatin1String("CODIGO"))
                sets << c + QStringLiteral(" = :") + c;
        }
        db::Query q(d_.Conexao, &tx);
        q.exec(QStringLiteral("UPDATE PRODUTO SET %1 WHERE CODIGO = :CODIGO").arg(sets.join(QLatin1Char(','))), params);
    }
    // An optional hook, told the name of each step as it finishes. It runs inside the open
    // transaction, so an exception thrown from it makes Gravar roll everything back.
    if (AposEtapa)
        AposEtapa(QStringLiteral("produto"));
    // The history gets the former price, and just when the price has changed. If GravaUltimoPreco
    // returns false a message is shown, but the save goes on.
    const Decimal preco = Numero(QStringLiteral("PR_VENDA"));
    if (ultimoPreco_ != preco && !d_.GravaUltimoPreco(Codigo(), ultimoPreco_, &tx))
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao gravar último preço"));
    if (AposEtapa)
        AposEtapa(QStringLiteral("historico"));
}

// Writes variants, lots, kit components and opening balances, in that order. It needs the
// product's row and final code, so it comes after escreverProduto. Grade and Lotes are changed on
// the way: new rows receive their codes, and the variants' texts become upper case.
void TCadastroProduto::escreverDetalhes(db::Transaction &tx)
{
    const int produto = Codigo();
    db::Query q(d_.Conexao, &tx);
    // Variants: kept only while "Usa grade" is on.
    if (Texto(QStringLiteral("GRADE")) != QLatin1String("S"))
        Grade.clear();
    // The leading 0 keeps the list from being empty, since NOT IN () is not valid SQL. With
    // variants 7 and 9 the DELETE keeps (0,7,9); with none it removes all the variants of the
    // product.
    QStringList mantidas{QStringLiteral("0")};
    for (TVarianteProduto &g : Grade) {
        // A new variant needs its code at once: the barcode is made from it, and the DELETE
        // further down has to keep the row.
        const bool nova = g.Codigo <= 0;
        if (nova)
            g.Codigo = d_.ProximoCodigoGerador(QStringLiteral("PRODUTO_GRADE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_GRADE_ID"), &tx);
        g.Descricao = g.Descricao.toUpper();
        g.Cor = g.Cor.toUpper();
        g.Tamanho = g.Tamanho.toUpper();
        if (g.CodBarras.trimmed().isEmpty())
            g.CodBarras = catalogo::CodigoBarrasGrade(g.Codigo);
        // The texts are cut for the row alone; Grade keeps them at full length.
        QVariantHash p{{QStringLiteral("C"), g.Codigo},
                             {QStringLiteral("P"), produto},
                             {QStringLiteral("D"), g.Descricao.left(40)},
                             {QStringLiteral("COR"), g.Cor.left(70)},
                             {QStringLiteral("M"), g.Medidas.left(70)},
                             {QStringLiteral("T"), g.Tamanho.left(15)},
                             {QStringLiteral("Q"), dec(g.Qtd)},
                             {QStringLiteral("PR"), dec(g.Preco)},
                             {QStringLiteral("PA"), dec(g.PrecoAtacado)},
                             {QStringLiteral("B"), g.CodBarras.trimmed().isEmpty() ? QVariant() : QVariant(g.CodBarras.trimmed())}};
        if (nova)
            q.exec(QStringLiteral("INSERT INTO PRODUTO_GRADE (CODIGO, FK_PRODUTO, DESCRICAO, COR, MEDIDAS, TAMANHO, QTD, PRECO, PRECO_ATACADO, "
                                  "CODBARRAS) VALUES (:C, :P, :D, :COR, :M, :T, :Q, :PR, :PA, :B)"),
                   p);
        else { // the balance of a variant moves through stock movements
            p.remove(QStringLiteral("Q"));
            q.exec(QStringLiteral("UPDATE PRODUTO_GRADE SET DESCRICAO = :D, COR = :COR, MEDIDAS = :M, TAMANHO = :T, PRECO = :PR, "
                                  "PRECO_ATACADO = :PA, CODBARRAS = :B WHERE CODIGO = :C AND FK_PRODUTO = :P"),
                   p);
        }
        mantidas << QString::number(g.Codigo);
    }
    q.exec(QStringLiteral("DELETE FROM PRODUTO_GRADE WHERE FK_PRODUTO = :P AND CODIGO NOT IN (%1)").arg(mantidas.join(QLatin1Char(','))),
           {{QStringLiteral("P"), produto}});
    if (AposEtapa)
        AposEtapa(QStringLiteral("grade"));

    // Lots: a lot taken off the list is deactivated, never deleted (movements point at it).
    QStringList lotes{QStringLiteral("0")};
    for (TLoteProduto &l : Lotes) {
        const bool novo = l.Codigo <= 0;
        if (novo)
            l.Codigo = d_.ProximoCodigoGerador(QStringLiteral("ESTOQUE_LOTE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ESTOQUE_LOTE_ID"), &tx);
        // Dates that were not filled in are invalid QDate values and are stored as null.
        QVariantHash p{{QStringLiteral("C"), l.Codigo},
                             {QStringLiteral("P"), produto},
                             {QStringLiteral("N"), l.Numero.trimmed().left(60)},
                             {QStringLiteral("F"), l.Fabricacao.isValid() ? QVariant(l.Fabricacao) : QVariant()},
                             {QStringLiteral("V"), l.Validade.isValid() ? QVariant(l.Validade) : QVariant()},
                             {QStringLiteral("Q"), dec(l.Qtd)}};
        if (novo)
            q.exec(QStringLiteral("INSERT INTO ESTOQUE_LOTE (CODIGO, FK_PRODUTO, NUMERO_LOTE, DT_FABRICACAO, DT_VALIDADE, QTD, DATA_CADASTRO, "
                                  "ATIVO) VALUES (:C, :P, :N, :F, :V, :Q, CURRENT_DATE, 'S')"),
                   p);
        else {
            // As with the variants, this UPDATE leaves the balance of an existing lot alone. The
            // parameter goes because the statement has no :Q.
            p.remove(QStringLiteral("Q"));
            q.exec(QStringLiteral("UPDATE ESTOQUE_LOTE SET NUMERO_LOTE = :N, DT_FABRICACAO = :F, DT_VALIDADE = :V WHERE CODIGO = :C "
                                  "AND FK_PRODUTO = :P"),
                   p);
        }
        lotes << QString::number(l.Codigo);
    }
    // Null counts as active here just as in lerDetalhes, so each lot the user could see and took
    // off the list is reached. The leading 0 serves as it does for the variants.
    q.exec(QStringLiteral("UPDATE ESTOQUE_LOTE SET ATIVO = 'N' WHERE FK_PRODUTO = :P AND (ATIVO IS NULL OR ATIVO = 'S') AND CODIGO NOT IN (%1)")
               .arg(lotes.join(QLatin1Char(','))),
           {{QStringLiteral("P"), produto}});
    if (AposEtapa)
        AposEtapa(QStringLiteral("lotes"));

    // Kit components: the list as it stands.
    q.exec(QStringLiteral("DELETE FROM PRODUTO_COMPOSICAO WHERE FK_PRODUTO = :P"), {{QStringLiteral("P"), produto}});
    // The old rows are gone by now, so switching COMPOSICAO off and saving empties the kit in the
    // database, while the list in memory stays.
    if (Texto(QStringLiteral("COMPOSICAO")) == QLatin1String("S"))
        for (const TComponenteKit &k : Composicao)
            q.exec(QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE, PRECO, CUSTO, TOTAL) "
                                  "VALUES (:P, :C, :Q, :PR, :CU, :T)"),
                   {{QStringLiteral("P"), produto},
                    {QStringLiteral("C"), k.Produto},
                    {QStringLiteral("Q"), dec(k.Quantidade)},
                    {QStringLiteral("PR"), dec(k.Preco)},
                    {QStringLiteral("CU"), dec(k.Custo)},
                    {QStringLiteral("T"), dec(k.Total())}});
    if (AposEtapa)
        AposEtapa(QStringLiteral("composicao"));

    // The initial stock of a new product: its balance through the stock module and the adjustment row.
    const Decimal inicial = Numero(QStringLiteral("ESTOQUE_INICIAL"));
    // inserindo_ is still true at this point because both callers clear it after this method
    // returns. With an initial stock of 10, the row was inserted with 0, the stock module receives
    // 10, an adjustment row records 10 and the record then shows 10 as well.
    if (inserindo_ && inicial > Decimal()) {
        estoque_.AtualizaEstoque(produto, inicial, Decimal(), QStringLiteral("E"), QStringLiteral("R"), true, &tx);
        const int codigo = d_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), &tx);
        q.exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, QTD_A, QTD_F, E_S, TRANSACAO, MOTIVO) "
                              "VALUES (:C, :P, CURRENT_DATE, :Q, 0, 'E', 'IMPLANTAÇÃO DE SALDO', 'IMPLANTAÇÃO DE SALDO')"),
               {{QStringLiteral("C"), codigo}, {QStringLiteral("P"), produto}, {QStringLiteral("Q"), dec(inicial)}});
        DefinirNumero(QStringLiteral("QTD_ATUAL"), inicial);
        if (AposEtapa)
            AposEtapa(QStringLiteral("estoque"));
    }
    // Sizes made by the automatic grid: their balance as entries of the product.
    for (TVarianteProduto &g : Grade) {
        if (!g.Implantar)
            continue;
        entradaDeSaldo(tx, produto, g.Qtd, QStringLiteral("IMPLANTAÇÃO DE SALDO GRADE"));
        g.Implantar = false;
    }
    // The product's balance is set from the sum of all its variants, older ones included: three
    // sizes with 5 each give 15. The flag is cleared so that this happens once per request.
    if (saldoDoPai_) {
        Decimal total;
        for (const TVarianteProduto &g : Grade)
            total = total + g.Qtd;
        // Read inside the same transaction and not from the record, so it includes the initial
        // stock that may just have been posted above.
        q.exec(QStringLiteral("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}});
        const Decimal atual = q.next() ? q.field(0).asDecimal() : Decimal();
        q.close();
        entradaDeSaldo(tx, produto, total, QStringLiteral("IMPLANTAÇÃO DE SALDO"));
        estoque_.AtualizaEstoque(produto, total, atual, QStringLiteral("E"), QStringLiteral("R"), true, &tx);
        DefinirNumero(QStringLiteral("QTD_ATUAL"), total);
        saldoDoPai_ = false;
    }
}

// Records an opening balance in ACERTA_ESTOQUE and nothing else. The balance itself does not
// change here; the caller has to see to that.
void TCadastroProduto::entradaDeSaldo(db::Transaction &tx, int produto, const Decimal &qtd, const QString &transacao)
{
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("ACERTA_ESTOQUE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_ACERTA_ESTOQUE_ID"), &tx);
    db::Query q(d_.Conexao, &tx);
    q.exec(QStringLiteral("INSERT INTO ACERTA_ESTOQUE (CODIGO, FKPRODUTO, DATA, QTD_A, E_S, TRANSACAO) VALUES (:C, :P, CURRENT_DATE, :Q, 'E', :T)"),
           {{QStringLiteral("C"), codigo}, {QStringLiteral("P"), produto}, {QStringLiteral("Q"), dec(qtd)}, {QStringLiteral("T"), transacao}});
}

// Creates a separate product for each size, with the open record as the model, and returns their
// codes in the order of the sizes. All are written in one transaction, so an error at the last
// size leaves none behind. The open record stays unchanged; the list is empty when the taxation is
// refused or no sizes are given.
QVector<int> TCadastroProduto::GerarProdutosPorTamanho(const QStringList &tamanhos, const Decimal &saldo)
{
    QString mensagem;
    if (!ValidarTributacao(mensagem)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), mensagem);
        return {};
    }
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("gerando grade automatica"),
               QStringLiteral("modo=Individual tamanhos=%1 saldo=%2").arg(tamanhos.size()).arg(saldo.toString()));
    // The copy: every column of the open record but the product's identity, its balances and photo.
    static const char *const kProprios[] = {"CODIGO", "MEDIDAS", "CODBARRA", "COD_BARRA_ATACADO", "CODIGO_AUX", "GRADE",
                                            "QTD_ATUAL", "QTD_FISCAL", "DT_CADASTRO", "FOTO", "EXCLUIR"};
    QVariantHash modelo = Registro;
    for (const char *c : kProprios)
        modelo.remove(QLatin1String(c));
    // QTD_ATUAL was taken out just above and comes back here as 0; the loop then gives it the
    // balance of each size.
    preencherNulos(modelo);
    if (!Texto(QStringLiteral("TIPO")).trimmed().isEmpty())
        modelo.insert(QStringLiteral("SERVICO"), Texto(QStringLiteral("TIPO")).trimmed().startsWith(QLatin1String("09")) ? QStringLiteral("S") : QStringLiteral("N"));
    QVector<int> codigos;
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        for (const QString &tamanho : tamanhos) {
            QVariantHash r = modelo;
            const int codigo = d_.ProximoCodigoGerador(QStringLiteral("PRODUTO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PRODUTO_ID"), tx.get());
            // The product's own code (never a variant's: those are another product's rows).
            const QString barras = catalogo::CodigoBarrasInterno(codigo);
            // Searching in the same transaction lets each size see the products inserted before
            // it. An empty barcode counts as free and is stored as "SEM GTIN".
            const QString dono = CodigoBarrasEmOutraLinha(d_.Conexao, barras, codigo, 0, 0, tx.get());
            if (!dono.isEmpty())
                throw std::runtime_error(QStringLiteral("O código de barras %1 já é usado: %2").arg(barras, dono).toStdString());
            r.insert(QStringLiteral("CODIGO"), codigo);
            r.insert(QStringLiteral("MEDIDAS"), tamanho.left(70));
            r.insert(QStringLiteral("CODBARRA"), barras.isEmpty() ? kSemGtin : barras);
            r.insert(QStringLiteral("GRADE"), QStringLiteral("N"));
            // Unlike escreverProduto, the row carries its balance from the start, and the entry
            // below records the same amount. Three sizes with a balance of 5 give three products
            // with 5 each.
            r.insert(QStringLiteral("QTD_ATUAL"), dec(saldo));
            r.insert(QStringLiteral("DT_CADASTRO"), QDate::currentDate());
            // A reference in the model is shared by all the sizes, which lets FotoNaReferencia
            // reach them together; without one, each product gets its own code.
            if (r.value(QStringLiteral("REFERENCIA")).toString().trimmed().isEmpty())
                r.insert(QStringLiteral("REFERENCIA"), QString::number(codigo));
            inserirProduto(*tx, r);
            entradaDeSaldo(*tx, codigo, saldo, QStringLiteral("IMPLANTAÇÃO DE SALDO GRADE"));
            codigos << codigo;
            if (AposEtapa)
                AposEtapa(QStringLiteral("individual"));
        }
        tx->commit();
    } catch (const std::exception &e) {
        tx->rollback();
        TLog::Erro(QStringLiteral("Produtos"), QStringLiteral("grade automatica NAO gerada"), QString::fromUtf8(e.what()));
        throw;
    }
    TPrecoVenda::Invalidar();
    TLog::Info(QStringLiteral("Produtos"), QStringLiteral("grade automatica gerada"), QStringLiteral("modo=Individual tamanhos=%1").arg(tamanhos.size()));
    return codigos;
}

// Gives the photo of the open record, saved or not, to the other active products with the same
// reference, and returns the result of the UPDATE. It is committed at once, independently of
// Gravar. Without a photo in the record, theirs are cleared; without a reference nothing happens
// and the result is 0.
int TCadastroProduto::FotoNaReferencia()
{
    const QString ref = Texto(QStringLiteral("REFERENCIA")).trimmed();
    const QByteArray foto = Registro.value(QStringLiteral("FOTO")).toByteArray();
    if (ref.isEmpty())
        return 0;
    std::unique_ptr<db::Transaction> tx = d_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(d_.Conexao, tx.get());
        const int n = q.exec(QStringLiteral("UPDATE PRODUTO SET FOTO = :F WHERE REFERENCIA = :R AND CODIGO <> :C AND (ATIVO IS NULL OR ATIVO = 'S')"),
                             {{QStringLiteral("F"), foto.isEmpty() ? QVariant() : QVariant(foto)}, {QStringLiteral("R"), ref}, {QStringLiteral("C"), Codigo()}});
        tx->commit();
        return n;
    } catch (...) {
        tx->rollback();
        throw;
    }
}

// Adds one variant per size to the grid in memory, each with the same colour and balance and with
// the product's present prices. Rows and balances reach the database at the next save.
void TCadastroProduto::AdicionarTamanhos(const QStringList &tamanhos, const QString &cor, const Decimal &saldo, bool saldoDoPai)
{
    // Once asked for, the product's balance stays due until a save posts it; a later call with
    // false does not cancel it.
    saldoDoPai_ = saldoDoPai_ || saldoDoPai;
    for (const QString &t : tamanhos) {
        TVarianteProduto g;
        g.Descricao = Texto(QStringLiteral("DESCRICAO")).trimmed().toUpper().left(40);
        g.Cor = cor.trimmed().toUpper();
        g.Tamanho = t.toUpper().left(15);
        g.Qtd = saldo;
        g.Preco = Numero(QStringLiteral("PR_VENDA"));
        g.PrecoAtacado = Numero(QStringLiteral("PRECO_ATACADO"));
        g.Implantar = true;
        Grade.push_back(g);
    }
    // Without this switch escreverDetalhes would clear the grid and the new sizes would be lost.
    Definir(QStringLiteral("GRADE"), QStringLiteral("S"));
}

// Makes the list of sizes from a typed list or from a range of numbers. Either the list has
// entries and mensagem is empty, or the list is empty and mensagem says why. With dupla, 34 to 36
// gives 34/35, 35/36 and 36/37, so the last pair goes one above the final size.
QStringList TamanhosDaGrade(bool numeros, const QString &de, const QString &ate, bool dupla, const QString &lista, QString &mensagem)
{
    QStringList r;
    mensagem.clear();
    if (!numeros) {
        // Blank entries are dropped and spaces trimmed: "PP, P,,M" gives PP, P and M. Repeated
        // sizes are kept.
        for (const QString &p : lista.split(QLatin1Char(',')))
            if (!p.trimmed().isEmpty())
                r << p.trimmed();
        if (r.isEmpty())
            mensagem = QStringLiteral("Escreva os tamanhos separados por vírgula. Exemplo: PP,P,M,G");
        return r;
    }
    // toInt gives 0 for an empty or non-numeric text, so both end in the first message below. The
    // limit counts both ends: 1 to 500 differs by 499 and passes with 500 sizes, while 1 to 501 is
    // refused.
    const int i = de.trimmed().toInt(), f = ate.trimmed().toInt();
    if (i < 1 || f < 1)
        mensagem = QStringLiteral("Informe o tamanho inicial e o final.");
    else if (f < i)
        mensagem = QStringLiteral("O tamanho final é menor que o inicial.");
    else if (f - i >= 500) // a range typed by mistake would fill the grid with thousands of rows
        mensagem = QStringLiteral("São tamanhos demais de uma vez: no máximo 500.");
    else
        for (int n = i; n <= f; ++n)
            r << (dupla ? QStringLiteral("%1/%2").arg(n).arg(n + 1) : QString::number(n));
    return r;
}

} // namespace produtos
