/*
 * Looks up a company by CNPJ over HTTP and turns the JSON answer into a TPessoa record. The
 * settings are read first, from the database and an optional ini file, and handed to TDMRotinas.
 * Its BuscaCNPJ sends the request, waits in a local event loop and passes the body to
 * LerRespostaCNPJ, which fills the member Pessoa. Unusable bodies end in a dialog and false, while
 * transport failures and missing keys are thrown, so a caller has to handle both.
 */
#include "registers/ConsultaCNPJ.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace {

// Tells an absent key from a null one: absent throws, null becomes an empty string. An array or
// object value also comes out empty, because QJsonValue::toString converts only strings.
QString lerChave(const QJsonObject &o, const char *chave)
{
    const QString k = QString::fromLatin1(chave);
    if (!o.contains(k))
        throw FalhaConsultaCNPJ(QStringLiteral("A resposta da consulta do CNPJ não traz o campo \"%1\".").arg(k).toStdString());
    const QJsonValue v = o.value(k);
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are printed through qint64 so that codes sent as JSON numbers keep plain
        // digits: 4711302 becomes "4711302", with no exponent or decimals. Fractions keep 17
        // significant digits.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 17);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

} // namespace

bool LerRespostaCNPJ(const QByteArray &corpo, TPessoa &saida, QString *aviso, bool *erro)
{
    if (corpo.trimmed().isEmpty()) {
        if (aviso)
            *aviso = QStringLiteral("A resposta da API está vazia.");
        // `erro` picks the dialog in BuscaCNPJ: false leads to a warning, true to an error. On
        // success neither `erro` nor `aviso` is written.
        if (erro)
            *erro = false;
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(corpo);
    if (!doc.isObject()) {
        if (aviso)
            *aviso = QStringLiteral("Não foi possível parsear o JSON de resposta ou o objeto raiz é nulo.");
        if (erro)
            *erro = true;
        return false;
    }
    const QJsonObject o = doc.object();
    TPessoa p;  // filled whole, then copied: a missing key leaves the caller's record as it was
    p.razao = lerChave(o, "razao_social");
    p.fantasia = lerChave(o, "nome_fantasia");
    // Trimming removes the joining space when the street type or the street name is empty.
    p.logradouro = (lerChave(o, "descricao_tipo_de_logradouro") + QLatin1Char(' ') + lerChave(o, "logradouro")).trimmed();
    p.numero = lerChave(o, "numero");
    p.bairro = lerChave(o, "bairro");
    p.municipio = lerChave(o, "municipio");
    p.uf = lerChave(o, "uf");
    p.cep = lerChave(o, "cep");
    p.email = lerChave(o, "email");
    p.complemento = lerChave(o, "complemento");
    p.situacao = lerChave(o, "descricao_situacao_cadastral");
    p.tipo = lerChave(o, "descricao_identificador_matriz_filial");
    p.porte = lerChave(o, "porte");
    p.telefone = lerChave(o, "ddd_telefone_1");
    p.cnae = lerChave(o, "cnae_fiscal");
    p.ibge = lerChave(o, "codigo_municipio_ibge");
    QStringList socios;
    // The partner list is optional, unlike the keys above: it is read without lerChave, so an
    // answer lacking it gives an empty socioAdministrador instead of an exception.
    const QJsonValue qsa = o.value(QStringLiteral("qsa"));
    if (qsa.isArray())
        for (const QJsonValue &s : qsa.toArray())
            if (s.isObject())
                socios << s.toObject().value(QStringLiteral("nome_socio")).toString();
    p.socioAdministrador = socios.join(QStringLiteral(", "));
    saida = p;
    return true;
}

ConfigConsultaCNPJ ConfigConsultaCNPJDoSistema(TDados &d)
{
    ConfigConsultaCNPJ c;
    // A failed query is only logged, and the look-up goes on with the default base address. The
    // same default stays when no row holds a non-blank CNPJ_URL.
    try {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 CNPJ_URL FROM VENDAS_PARAMETROS WHERE COALESCE(TRIM(CNPJ_URL), '') <> ''"));
        if (q.next())
            c.base = q.field(0).asString().trimmed();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Pessoas"), QStringLiteral("endereco da consulta de CNPJ"), QString::fromUtf8(e.what()));
    }
    const QString ini = QDir(d.PastaPrograma()).filePath(QStringLiteral("EnderecosCnpj.ini"));
    if (QFileInfo::exists(ini))
        c.caConfiavel = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Cnpj/CAConfiavel")).toString().trimmed();
    return c;
}

bool TDMRotinas::BuscaCNPJ(const QString &cnpj)
{
    QString base = config_.base.trimmed();
    // Trailing slashes go so that the path appended below does not begin with a double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The CNPJ goes into the path as letters and digits only.
    QString doc;
    // Upper-casing comes first because the filter accepts only A-Z: "12.abc.345/01de-35" becomes
    // "12ABC34501DE35". Length and check digits are not tested here.
    for (QChar c : cnpj.toUpper())
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            doc += c;
    QNetworkRequest req(QUrl(base + QStringLiteral("/api/cnpj/v1/") + doc));
    req.setRawHeader("Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,");
    req.setRawHeader("Accept-Charset", "utf-8, *;q=0.8");
    if (!config_.caConfiavel.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The extra certificates are added to the default ones, so public services still validate
        // when a private CA is configured.
        auto cas = ssl.caCertificates();
        cas += QSslCertificate::fromPath(config_.caConfiavel);
        ssl.setCaCertificates(cas);
        req.setSslConfiguration(ssl);
    }
    QNetworkAccessManager rede;
    QNetworkReply *r = rede.get(req);
    QEventLoop laco;
    QTimer tempo;
    tempo.setSingleShot(true);
    bool esgotou = false;
    // Aborting makes the reply emit finished, which ends the loop. The flag records that the time
    // limit caused it.
    QObject::connect(&tempo, &QTimer::timeout, &laco, [&]() {
        esgotou = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    tempo.start(config_.tempoLimiteMs);
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would wait for the timer. Other events of the application are still processed while the loop
    // runs.
    if (!r->isFinished())
        laco.exec();
    const QByteArray corpo = r->readAll();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto falhaRede = r->error();
    const QString textoFalha = r->errorString();
    r->deleteLater();
    // Tested before the network error because an aborted reply carries an error too, and the user
    // would otherwise read the generic failure text.
    if (esgotou)
        throw FalhaConsultaCNPJ("A consulta do CNPJ não respondeu a tempo.");
    // A server-error status is not a failure of its own: its body is read like any other.
    if (falhaRede != QNetworkReply::NoError && status == 0)
        throw FalhaConsultaCNPJ(QStringLiteral("Não foi possível consultar o CNPJ: %1").arg(textoFalha).toStdString());
    TLog::Passo(QStringLiteral("Pessoas"), QStringLiteral("consulta de CNPJ"), QStringLiteral("status %1, %2 bytes").arg(status).arg(corpo.size()));
    QString aviso;
    bool erro = false;
    // On false or an exception Pessoa still holds the previous look-up's data, so callers must go
    // by the return value before using it.
    if (!LerRespostaCNPJ(corpo, Pessoa, &aviso, &erro)) {
        if (erro)
            TDialogo::Erro(QStringLiteral("Falha"), aviso);
        else
            TDialogo::Avisar(QStringLiteral("Atenção"), aviso);
        return false;
    }
    return true;
}
