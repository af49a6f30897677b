/*
 * Asks an online product catalogue about a barcode over HTTPS and turns its JSON answer into
 * fields of the open product record. ConfigCatalogoDoSistema gathers the settings, ConsultarGTIN
 * checks the code and makes the request, and AplicarDadosGTIN takes the JSON object of a
 * successful answer. That last step looks up or inserts the brand and group in the database and
 * gets the photo through BaixarFoto, which tries a local cache, then the given address, then an
 * image proxy. The record itself is changed only in memory, but a brand or group inserted on the
 * way is committed at once.
 */
#include "products/CatalogoProdutos.h"

#include "base/dialogo/Espera.h"
#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "products/CadastroProduto.h"
#include "products/PedidoHttp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QUrlQuery>

namespace produtos {

namespace {
const QString kCtx = QStringLiteral("Produtos");

// Compares with '0' to '9' instead of using QChar::isDigit, which also accepts digits of other
// scripts. An empty string answers false, so callers need no separate check for it.
bool soDigitos(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

// Joins three sources: the first row of VENDAS_PARAMETROS, the token of the given company and an
// optional INI file in the program folder. A source that has no row or no file leaves the defaults
// of ConfigCatalogo in place.
ConfigCatalogo ConfigCatalogoDoSistema(db::Connection &c, int empresa, const QString &pastaPrograma)
{
    ConfigCatalogo cfg;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT FIRST 1 CATALOGO_URL, CATALOGO_NOME, CATALOGO_CABECALHO, CATALOGO_PROXY_URL FROM VENDAS_PARAMETROS"));
        if (q.next()) {
            cfg.endereco = q.field(0).asString().trimmed();
            // A blank name or header column keeps the default, since the name is spliced into the
            // messages and the token needs a header name to travel under. The address and the
            // proxy have no default, so blank there means not configured.
            if (!q.field(1).asString().trimmed().isEmpty())
                cfg.nome = q.field(1).asString().trimmed();
            if (!q.field(2).asString().trimmed().isEmpty())
                cfg.cabecalhoToken = q.field(2).asString().trimmed();
            cfg.proxy = q.field(3).asString().trimmed();
        }
        q.exec(QStringLiteral("SELECT TOKEN_COSMOS FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
        if (q.next())
            cfg.token = cripto::revelarSegredo(q.field(0).asString().trimmed());
    }
    // The inner block ends before this, so the query object is already destroyed when the
    // transaction that served the reads is closed.
    c.commit();
    const QString ini = QDir(pastaPrograma).filePath(QStringLiteral("EnderecosCatalogo.ini"));
    if (QFileInfo::exists(ini))
        cfg.caConfiavel = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Catalogo/CAConfiavel")).toString().trimmed();
    return cfg;
}

// Judges only the text of the address and resolves no name. Scheme and host are compared in lower
// case, and an address with no host is refused.
bool TCatalogoProdutos::EnderecoPublicoHttps(const QUrl &u)
{
    if (!u.isValid() || u.scheme().toLower() != QLatin1String("https") || u.host().isEmpty())
        return false;
    const QString host = u.host().toLower();
    // A host without a dot is a machine name of the local network, such as "servidor", or an IPv6
    // literal in its plain colon form; both are refused here, before the numeric checks.
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) || host.endsWith(QLatin1String(".local"))
        || !host.contains(QLatin1Char('.')))
        return false;
    QHostAddress ip;
    // setAddress succeeds only for a numeric literal, so an ordinary host name skips this block
    // and is accepted.
    if (ip.setAddress(host)) {
        if (ip.isLoopback() || ip.isLinkLocal() || ip.isSiteLocal() || ip.isUniqueLocalUnicast() || ip.isMulticast() || ip.isNull()
            || ip.isBroadcast())
            return false;
        const quint32 v4 = ip.toIPv4Address();
        const bool ehV4 = ip.protocol() == QAbstractSocket::IPv4Protocol;
        if (ehV4 && ((v4 >> 24) == 10 || (v4 >> 20) == (172u << 4 | 1) || (v4 >> 16) == (192u << 8 | 168) || (v4 >> 24) == 0
                     || (v4 >> 24) == 127 || (v4 >> 16) == (169u << 8 | 254) || (v4 >> 22) == (100u << 2 | 1)))
            return false;
    }
    return true;
}

// Never throws a refusal of its own: r.ok starts false, so every early return is a failure
// carrying a title and a text for the user. The local checks run first, so a code or a
// configuration that cannot work costs no request.
RespostaCatalogo TCatalogoProdutos::ConsultarGTIN(const QString &gtinTexto)
{
    RespostaCatalogo r;
    const QString gtin = gtinTexto.trimmed();
    if (!soDigitos(gtin)) {
        r.titulo = QStringLiteral("Código de barras");
        r.erro = QStringLiteral("Digite um código de barras válido (somente números).");
        return r;
    }
    // Must stay before the request, because the catalogue limits the number of queries. The last
    // test refuses every code that begins with 2, for example 2001234005990.
    if (gtin.startsWith(QLatin1String("777")) || gtin.startsWith(QLatin1String("7898888")) || gtin.startsWith(QLatin1Char('2'))) {
        r.titulo = QStringLiteral("Código interno");
        r.erro = QStringLiteral("Este código de barras foi gerado pelo próprio sistema, ou é etiqueta de balança, e não existe na ") + c_.nome
            + QStringLiteral(". A consulta não foi feita para não gastar a cota do dia.");
        return r;
    }
    if (c_.token.trimmed().isEmpty()) {
        r.titulo = QStringLiteral("Consulta indisponível");
        r.erro = QStringLiteral("O token da ") + c_.nome
            + QStringLiteral(" não está configurado. Sem ele o sistema não consegue buscar os dados do produto pelo código de barras.\n"
                             "Cadastre o token em Configurações > Empresa, aba Parâmetros.");
        return r;
    }
    QString base = c_.endereco.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QUrl url(base + QStringLiteral("gtins/") + gtin + QStringLiteral(".json"));
    // Set once for all the failures from here on; the success path clears it.
    r.titulo = QStringLiteral("Consulta não concluída");
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) {
        r.erro = QStringLiteral("O endereço da ") + c_.nome + QStringLiteral(" não está configurado (https).");
        return r;
    }
    // Created only after the local checks, so a refusal shows no wait window. The pointer keeps it
    // alive until the method returns, through the blocking request.
    std::unique_ptr<TEsperaTela> espera = NovaEspera();
    espera->ShowStatus(QStringLiteral("Procurando ") + gtin + QStringLiteral(" na ") + c_.nome, 0, true);
    PedidoHttp p;
    p.url = url;
    p.caConfiavel = c_.caConfiavel;
    p.conexaoMs = c_.conexaoMs;
    p.respostaMs = c_.respostaMs;
    p.cabecalhos = {{c_.cabecalhoToken.toUtf8(), c_.token.trimmed().toUtf8()},
                    {"User-Agent", "Varejo"},
                    {"Content-Type", "application/json;charset=UTF-8"},
                    {"Accept", "application/json"}};
    const RespostaHttp h = PedirHttp(p);
    // Status 0 means that no HTTP answer arrived. The user gets a general text about the
    // connection, and the technical reason goes only to the log.
    if (h.status == 0) {
        r.erro = QStringLiteral("Não foi possível falar com a ") + c_.nome
            + QStringLiteral(". Verifique a conexão com a internet e tente de novo.");
        TLog::Erro(kCtx, QStringLiteral("Consulta de GTIN"), h.erroRede);
        return r;
    }
    // Anything but 200 is a failure, other 2xx codes included, and the body is not read. Each
    // status has its own text because the remedy differs: fix the token, check the plan, type the
    // data by hand or wait.
    if (h.status != 200) {
        const int s = h.status;
        if (s == 401)
            r.erro = QStringLiteral("A ") + c_.nome + QStringLiteral(" recusou o token desta empresa. Confira o token em Configurações > Empresa, aba Parâmetros.");
        else if (s == 403)
            r.erro = QStringLiteral("O token desta empresa não tem permissão para esta consulta. Confira o plano contratado na ") + c_.nome
                + QLatin1Char('.');
        else if (s == 404)
            r.erro = QStringLiteral("Este código de barras não existe na ") + c_.nome + QStringLiteral(". Preencha os dados do produto à mão.");
        else if (s == 429)
            r.erro = QStringLiteral("A cota de consultas da ") + c_.nome
                + QStringLiteral(" acabou por enquanto. Ela volta sozinha depois de algumas horas.\nPreencha os dados do produto à mão, ou use a busca "
                                 "de NCM pela descrição, que não tem limite.");
        else if (s >= 500 && s <= 599)
            r.erro = QStringLiteral("A ") + c_.nome + QStringLiteral(" está fora do ar neste momento. Tente de novo mais tarde (erro %1).").arg(s);
        else
            r.erro = QStringLiteral("A consulta não foi respondida pela ") + c_.nome + QStringLiteral(" (erro %1). Preencha os dados à mão.").arg(s);
        TLog::Aviso(kCtx, QStringLiteral("Consulta de GTIN"), QStringLiteral("HTTP %1 - GTIN %2").arg(s).arg(gtin));
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(h.corpo);
    // A body that is not valid JSON yields a null document, so this one test covers both broken
    // text and a top-level array.
    if (!doc.isObject()) {
        r.erro = QStringLiteral("A ") + c_.nome + QStringLiteral(" respondeu em um formato que o sistema não lê.");
        return r;
    }
    r.ok = true;
    r.titulo.clear();
    r.dados = doc.object();
    return r;
}

// Finds the row by name or inserts it, and returns its code; 0 means a blank name, with nothing
// read or written. The table name goes into the SQL as text, so callers must pass only the fixed
// names MARCA or GRUPO. Both the found and the created path commit d.Conexao, so do not call this
// while that connection holds work that may still have to be rolled back.
static int porNome(TDados &d, const QString &tabela, const QString &gerador, const QString &nomeBruto, bool *criado, int empresa)
{
    if (criado)
        *criado = false;
    // Trimmed before the cut, so leading blanks do not use up the 35 characters. The same
    // shortened text is searched and inserted, which lets a longer name find its own row the next
    // time.
    const QString n = nomeBruto.trimmed().left(35);
    if (n.isEmpty())
        return 0;
    // Groups belong to a company and brands do not, so only GRUPO is filtered by, and inserted
    // with, EMPRESA. The same group name may therefore exist once in each company.
    const bool grupo = tabela == QLatin1String("GRUPO");
    QVariantHash p{{QStringLiteral("NOME"), n.toUpper()}};
    if (grupo)
        p.insert(QStringLiteral("EMP"), empresa);
    const QVariant achou = d.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM %1 WHERE %2 UPPER(TRIM(DESCRICAO)) = :NOME")
                                                .arg(tabela, grupo ? QStringLiteral("EMPRESA = :EMP AND") : QString()),
                                            p);
    // An invalid variant means that no row matched; a valid one is the existing code, and `criado`
    // stays false.
    if (achou.isValid()) {
        d.Conexao.commit();
        return achou.toInt();
    }
    const int codigo = d.ProximoCodigoGerador(tabela, QStringLiteral("CODIGO"), gerador);
    // Inserted with the letter case received; upper case serves only the comparison.
    QVariantHash ins{{QStringLiteral("COD"), codigo}, {QStringLiteral("DES"), n}};
    if (grupo) {
        ins.insert(QStringLiteral("EMP"), empresa);
        d.Conexao.execute(QStringLiteral("INSERT INTO GRUPO (EMPRESA, CODIGO, DESCRICAO, ATIVO) VALUES (:EMP, :COD, :DES, 'S')"), ins);
    } else
        d.Conexao.execute(QStringLiteral("INSERT INTO MARCA (CODIGO, DESCRICAO, ATIVO) VALUES (:COD, :DES, 'S')"), ins);
    d.Conexao.commit();
    if (criado)
        *criado = true;
    TLog::Info(kCtx, grupo ? QStringLiteral("Grupo criado pela consulta") : QStringLiteral("Marca criada pela consulta"),
               QStringLiteral("%1 - %2").arg(codigo).arg(n) + (grupo ? QStringLiteral(" (empresa %1)").arg(empresa) : QString()));
    return codigo;
}

int TCatalogoProdutos::MarcaPorNome(TDados &d, const QString &nome, bool *criada)
{
    // The 0 fills the company parameter, which is not used for MARCA.
    return porNome(d, QStringLiteral("MARCA"), QStringLiteral("GEN_MARCA_ID"), nome, criada, 0);
}

int TCatalogoProdutos::GrupoPorNome(TDados &d, const QString &nome, bool *criado)
{
    return porNome(d, QStringLiteral("GRUPO"), QStringLiteral("GEN_GRUPO_ID"), nome, criado, d.idEmpresa);
}

// Writes only what the answer brings, so a missing key leaves the typed value of that field
// untouched. The returned lines cover NCM, CEST, brand, group and packaging; description, weights,
// price and photo change the record without a line.
QStringList TCatalogoProdutos::AplicarDadosGTIN(TDados &d, TCadastroProduto &cad, const QJsonObject &o, const QString &gtin)
{
    QStringList linhas;
    // Cut to 100 characters before it enters the record.
    if (o.contains(QStringLiteral("description")))
        cad.Definir(QStringLiteral("DESCRICAO"), o.value(QStringLiteral("description")).toString().left(100));
    const QJsonObject ncm = o.value(QStringLiteral("ncm")).toObject();
    if (ncm.contains(QStringLiteral("code"))) {
        const QString code = ncm.value(QStringLiteral("code")).toString();
        cad.Definir(QStringLiteral("NCM"), code);
        const QString desc = ncm.value(QStringLiteral("full_description")).toString();
        // The code is already in the record at this point; without a description only the line for
        // the user is left out.
        if (!desc.trimmed().isEmpty())
            linhas << QStringLiteral("NCM ") + code + QStringLiteral(": ") + desc.left(150);
    }
    const QJsonObject cest = o.value(QStringLiteral("cest")).toObject();
    if (cest.contains(QStringLiteral("code"))) {
        const QString code = cest.value(QStringLiteral("code")).toString();
        cad.Definir(QStringLiteral("CEST"), code);
        const QString desc = cest.value(QStringLiteral("description")).toString();
        if (!desc.trimmed().isEmpty())
            linhas << QStringLiteral("CEST ") + code + QStringLiteral(": ") + desc.left(150);
    }
    // Weights in grams, kept in kilograms; numbers read through their text so no binary rounding stays.
    auto decimal = [](const QJsonValue &v) {
        // Six fixed decimals keep the text out of exponent notation, and text that does not parse
        // becomes the default decimal instead of an error.
        return db::Decimal::parse(QString::number(v.toDouble(), 'f', 6)).value_or(db::Decimal());
    };
    const db::Decimal mil = db::Decimal::fromInt(1000);
    // 1500 g is stored as 1.50. A net weight of 0 is written too, unlike the gross weight below,
    // which must be positive and keeps four places, so 1525 g stays 1.525.
    if (o.value(QStringLiteral("net_weight")).isDouble())
        cad.DefinirNumero(QStringLiteral("PESO"), decimal(o.value(QStringLiteral("net_weight"))).divided(mil, 2));
    if (o.value(QStringLiteral("gross_weight")).isDouble() && o.value(QStringLiteral("gross_weight")).toDouble() > 0)
        cad.DefinirNumero(QStringLiteral("PESO_B"), decimal(o.value(QStringLiteral("gross_weight"))).divided(mil, 4));
    // The order is the preference, and the first positive number wins: with avg_price 0, price
    // 4.99 and max_price 6.50, PR_VENDA becomes 4.99. When none is positive, the price in the
    // record stays.
    for (const char *k : {"avg_price", "price", "max_price"}) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (v.isDouble() && v.toDouble() > 0) {
            cad.DefinirNumero(QStringLiteral("PR_VENDA"), decimal(v).rounded(2));
            break;
        }
    }
    const QString marca = o.value(QStringLiteral("brand")).toObject().value(QStringLiteral("name")).toString();
    if (!marca.trimmed().isEmpty()) {
        bool criada = false;
        // The brand row is committed here, so it remains even if the user later gives up the
        // product. The group below behaves the same way.
        cad.Definir(QStringLiteral("FK_MARCA"), MarcaPorNome(d, marca, &criada));
        linhas << QStringLiteral("Marca: ") + marca.trimmed() + (criada ? QStringLiteral("   (cadastrada agora)") : QString());
    }
    const QString grupo = o.value(QStringLiteral("category")).toObject().value(QStringLiteral("description")).toString();
    if (!grupo.trimmed().isEmpty()) {
        bool criado = false;
        cad.Definir(QStringLiteral("GRUPO"), GrupoPorNome(d, grupo, &criado));
        linhas << QStringLiteral("Grupo: ") + grupo.trimmed() + (criado ? QStringLiteral("   (cadastrado agora)") : QString());
    }
    const QJsonArray gtins = o.value(QStringLiteral("gtins")).toArray();
    // Only the first entry is looked at. Type "Caixa" with quantity 12 shows "Embalagem: Caixa com
    // 12 unidades"; with quantity 1 it shows just "Embalagem: Caixa". Nothing of this goes into
    // the record.
    if (!gtins.isEmpty() && gtins.at(0).isObject()) {
        const QJsonObject un = gtins.at(0).toObject().value(QStringLiteral("commercial_unit")).toObject();
        const QString tipo = un.value(QStringLiteral("type_packaging")).toString();
        const int qtd = un.value(QStringLiteral("quantity_packaging")).toInt();
        if (!tipo.trimmed().isEmpty() || qtd > 1)
            linhas << QStringLiteral("Embalagem: ") + tipo + (qtd >= 2 ? QStringLiteral(" com %1 unidades").arg(qtd) : QString());
    }
    QString foto = o.value(QStringLiteral("gtin_picture")).toString();
    if (foto.trimmed().isEmpty())
        foto = o.value(QStringLiteral("thumbnail")).toString();
    if (!foto.trimmed().isEmpty()) {
        // An address such as "//host/foto.jpg" has no scheme and would be refused by the https
        // test of BaixarFoto, so https is put in front.
        if (!foto.contains(QLatin1String("http")) && foto.startsWith(QLatin1String("//")))
            foto = QStringLiteral("https:") + foto;
        const QByteArray jpeg = BaixarFoto(foto, gtin);
        // A failed download keeps the photo the record already has.
        if (!jpeg.isEmpty())
            cad.Definir(QStringLiteral("FOTO"), jpeg);
    }
    return linhas;
}

// An empty result stands for every kind of failure, from a refused address to a body that is not
// an image; none is shown to the user from here. The cache is looked up by barcode alone, so a hit
// ignores `endereco` and makes no request.
QByteArray TCatalogoProdutos::BaixarFoto(const QString &endereco, const QString &gtin)
{
    const QString cache = TCadastroProduto::ArquivoFotoEmCache(gtin);
    if (!cache.isEmpty()) {
        QFile f(cache);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.readAll();
            // The cached file is decoded as a test, so a damaged one falls through to a new
            // download, which then overwrites it. On success the bytes of the file are returned as
            // they are.
            if (!TCadastroProduto::FotoParaGravar(b, false).isEmpty())
                return b;
        }
    }
    const QUrl url(endereco.trimmed());
    // Only an https address of a public host is fetched (the answer is outside input).
    if (!EnderecoPermitido || !EnderecoPermitido(url)) {
        TLog::Aviso(kCtx, QStringLiteral("Foto do produto recusada"), endereco.left(200));
        return QByteArray();
    }
    std::unique_ptr<TEsperaTela> espera = NovaEspera();
    espera->ShowStatus(QStringLiteral("Baixando a foto do produto"), 0, true);
    PedidoHttp p;
    p.url = url;
    p.caConfiavel = c_.caConfiavel;
    p.conexaoMs = c_.conexaoMs;
    p.respostaMs = c_.respostaMs;
    QString base = c_.endereco.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    p.cabecalhos = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"},
                    {"Referer", (base + QStringLiteral("produtos/") + gtin).toUtf8()},
                    {"Accept", "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8"},
                    {"Sec-Fetch-Dest", "image"},
                    {"Sec-Fetch-Mode", "no-cors"},
                    {"Sec-Fetch-Site", "cross-site"}};
    RespostaHttp r = PedirHttp(p);
    // The proxy is a second try for no answer, 403 or an empty body. A 404 or 500 that carries a
    // body does not get one and ends at the status test below.
    if ((r.status == 0 || r.status == 403 || r.corpo.isEmpty()) && !c_.proxy.trimmed().isEmpty()) {
        QString semEsquema = endereco.trimmed();
        for (const char *e : {"https://", "http://"})
            if (semEsquema.startsWith(QLatin1String(e), Qt::CaseInsensitive))
                semEsquema = semEsquema.mid(int(qstrlen(e)));
        QUrl proxy(c_.proxy.trimmed());
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("url"), semEsquema);
        for (const auto &[k, v] : {std::pair{"w", "500"}, {"output", "jpg"}, {"bg", "white"}, {"q", "95"}, {"we", "1"}})
            q.addQueryItem(QLatin1String(k), QLatin1String(v));
        proxy.setQuery(q);
        p.url = proxy;
        // Replaces the whole header list, so the Referer and the image headers of the first try do
        // not reach the proxy.
        p.cabecalhos = {{"User-Agent", "Mozilla/5.0"}};
        // A proxy that is not https is not called; the blank answer has no body and ends in an
        // empty result.
        r = proxy.scheme().toLower() == QLatin1String("https") ? PedirHttp(p) : RespostaHttp{};
    }
    if (r.status != 200 || r.corpo.isEmpty())
        return QByteArray();
    // Decoding and re-encoding rejects an error page delivered with status 200 and keeps the image
    // at its own size. Only the result of this step reaches the cache and the caller.
    const QByteArray jpeg = TCadastroProduto::FotoParaGravar(r.corpo, false);
    // The cache is optional: `cache` is empty when the barcode is not made of digits, and a file
    // that cannot be opened for writing does not stop the photo from being returned.
    if (!jpeg.isEmpty() && !cache.isEmpty()) {
        QDir().mkpath(QFileInfo(cache).absolutePath());
        QFile f(cache);
        if (f.open(QIODevice::WriteOnly))
            f.write(jpeg);
    }
    return jpeg;
}

} // namespace produtos
