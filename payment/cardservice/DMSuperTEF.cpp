/*
 * Connects a sale to the SuperTEF card service: it reads the company's address, token and client
 * key, loads the client and its terminals, creates, polls and cancels payments, and copies their
 * data into VENDAS_FPG. LoadClientTEF has to succeed before AddPagamento, which sends the client
 * key found in the loaded record. A created payment is then polled by its id through
 * GetPaymentStatus, and SalvarDadosTEF ties that id to a payment row, which the period
 * synchronisation later uses to find the row again. One shared instance keeps the configuration,
 * the client and the last polling failure.
 */
#include "payment/cardservice/DMSuperTEF.h"

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QThread>

namespace cardservice {

static const QString kCat = QStringLiteral("Fechamento");

// Returns a plain date-time in the given zone's wall clock, or an invalid one for text that does
// not fit. In a UTC-3 zone, 12:30:00.5Z becomes 09:30:00.500, while a time without a zone is taken
// as already local.
QDateTime ParseSuperTEFDateTime(const QString &texto, const QTimeZone &local)
{
    QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    t.replace(u' ', u'T');
    // fractions beyond milliseconds are dropped; the zone is kept
    static const QRegularExpression re(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return {};
    // The fraction is brought to exactly three digits: 123456 is cut to 123 and 5 is padded to
    // 500.
    const QString fracao = m.captured(2).left(3);
    const QString zona = m.captured(3);
    const QString base = m.captured(1) + (fracao.isEmpty() ? QString() : u'.' + fracao.leftJustified(3, u'0'));
    if (zona.isEmpty()) {
        QDateTime d = QDateTime::fromString(base, fracao.isEmpty() ? Qt::ISODate : Qt::ISODateWithMs);
        return d.isValid() ? QDateTime(d.date(), d.time()) : QDateTime();
    }
    const QDateTime comZona = QDateTime::fromString(base + zona, fracao.isEmpty() ? Qt::ISODate : Qt::ISODateWithMs);
    if (!comZona.isValid())
        return {};
    // After the conversion the zone is dropped, so this branch returns the same kind of value as
    // the one without a zone.
    const QDateTime l = comZona.toTimeZone(local);
    return QDateTime(l.date(), l.time());
}

// Reduces an answer to 1 (requested), 4 (paid), 5 (cancelled or failed) or 999 (payment not
// found). Whatever is not recognised counts as 1, so an unclear answer is never taken for paid or
// refused.
int StatusDoPagamento(const QJsonObject &o)
{
    if (o.contains("payment_status") && !o.value("payment_status").isNull()) {
        const int s = GetJSONIntValue(o, "payment_status");
        if (s == 1 || s == 4 || s == 5)
            return s;
        // For a number other than 1, 4 or 5 the message text decides, compared whole and without
        // regard to case.
        const QString m = GetJSONStringValue(o, "payment_message").trimmed();
        if (m.compare(QStringLiteral("Pago"), Qt::CaseInsensitive) == 0)
            return 4;
        for (const char *x : {"Cancelado/erro", "Cancelado", "Recusado"})
            if (m.compare(QString::fromLatin1(x), Qt::CaseInsensitive) == 0)
                return 5;
        return 1;
    }
    const QJsonArray erros = o.value("errors").toArray();
    if (!erros.isEmpty()) {
        // The first error may be a plain string or an array whose first element is the text; both
        // forms are accepted.
        const QJsonValue primeiro = erros.at(0);
        const QString msg = primeiro.isArray() ? primeiro.toArray().at(0).toString() : primeiro.toString();
        return msg.contains(QStringLiteral("Pagamento nao encontrado")) ? 999 : 1;
    }
    return 1;
}

QString TextoStatus(int status)
{
    switch (status) {
    case 1: return QStringLiteral("Solicitado");
    case 4: return QStringLiteral("Pago");
    case 5: return QStringLiteral("Cancelado ou com Erro");
    // The not-found code 999 from StatusDoPagamento also ends here.
    default: return QStringLiteral("Status Desconhecido");
    }
}

// Replaces tokens stored in clear with their protected form and returns how many were found. It
// can run at each start, because protected tokens are skipped.
int SelarTokensSuperTEF(db::Connection &c)
{
    std::vector<std::pair<int, QString>> claros;
    {
        // The rows are collected first and the query goes out of scope before the updates touch
        // the same table.
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, SUPER_TEF_TOKEN FROM EMPRESA WHERE SUPER_TEF_TOKEN IS NOT NULL"));
        while (q.next()) {
            const QString t = q.field(1).asString().trimmed();
            if (!t.isEmpty() && !cripto::segredoProtegido(t))
                claros.emplace_back(q.field(0).asInt(), t);
        }
    }
    for (const auto &[codigo, t] : claros)
        c.execute(QStringLiteral("UPDATE EMPRESA SET SUPER_TEF_TOKEN = :T WHERE CODIGO = :C"),
                  {{QStringLiteral("T"), cripto::protegerSegredo(cripto::revelarSegredo(t))}, {QStringLiteral("C"), codigo}});
    // With nothing to seal no commit is issued, so a transaction already open on this connection
    // is left alone.
    if (!claros.empty())
        c.commit();
    return int(claros.size());
}

// Gives the path of an extra trusted certificate named in the ini file beside the program, or an
// empty string when the folder, the file or the entry is absent.
QString CAConfiavelSuperTEF(const QString &pastaPrograma)
{
    if (pastaPrograma.isEmpty())
        return {};
    const QString ini = QDir(pastaPrograma).filePath(QStringLiteral("EnderecosSuperTEF.ini"));
    if (!QFileInfo::exists(ini))
        return {};
    const QString ca = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("SuperTEF/CAConfiavel")).toString().trimmed();
    if (ca.isEmpty())
        return {};
    // A relative entry is resolved against the program folder, not the current directory; an
    // absolute one is kept.
    const QString caminho = QDir(pastaPrograma).absoluteFilePath(ca);
    // An unreadable certificate only causes a warning, and the path is still returned.
    if (QSslCertificate::fromPath(caminho).isEmpty())
        TLog::Aviso(kCat, QStringLiteral("EnderecosSuperTEF.ini"),
                    QStringLiteral("nenhum certificado lido de %1: so as autoridades do sistema valem").arg(caminho));
    return caminho;
}

TDMSuperTEF::TDMSuperTEF(TDados &dados) : FDados(dados)
{
    // A private or test service chained to its own CA: read once, the address must still be https.
    DTUniSuperTEF.CadeiaCertificados = CAConfiavelSuperTEF(FDados.PastaPrograma());
    // A failure to seal is logged and does not stop the start: the configuration is read
    // afterwards in either case.
    try {
        SelarTokensSuperTEF(FDados.Conexao);
    } catch (const std::exception &e) {
        TLog::Erro(kCat, QStringLiteral("SuperTEF token"), QString::fromUtf8(e.what()));
    }
    RecarregarConfig();
}

// Reads the settings again so that changes made in the company form apply without a restart. With
// a closed connection or no company row, the values already held stay in force.
void TDMSuperTEF::RecarregarConfig()
{
    if (!FDados.Conexao.isOpen())
        return;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT SUPER_TEF_BASEURL, SUPER_TEF_TOKEN, SUPER_TEF_CLIENTKEY FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), FDados.idEmpresa}});
    if (!q.next())
        return;
    FBaseURL = q.field(0).asString().trimmed();
    try {
        FToken = cripto::revelarSegredo(q.field(1).asString().trimmed()).trimmed();
    } catch (const std::exception &e) {
        // A token that cannot be revealed is emptied, not left at its old value, so the checks for
        // an empty token stop later requests.
        FToken.clear();
        TLog::Erro(kCat, QStringLiteral("SuperTEF token"), QString::fromUtf8(e.what()));
    }
    FKeyClient = q.field(2).asString().trimmed();
    DTUniSuperTEF.BaseURL = FBaseURL;
    DTUniSuperTEF.SetToken(FToken);
}

// Reloads before judging, so the message reflects what is stored now. When all three settings are
// filled, the cause is put down to the service not answering.
QString TDMSuperTEF::MotivoFalhaConfig()
{
    RecarregarConfig();
    QStringList falta;
    if (FBaseURL.isEmpty())
        falta << QStringLiteral("URL API TEF");
    if (FToken.isEmpty())
        falta << QStringLiteral("Token da API");
    if (FKeyClient.isEmpty())
        falta << QStringLiteral("Chave do Cliente");
    if (!falta.isEmpty())
        return QStringLiteral("Configuracao do SuperTEF incompleta.\r\nFalta preencher: ") + falta.join(QStringLiteral(", "))
               + QStringLiteral(".\r\n\r\nConfiguracoes > Empresa > aba Parametros > aba TEF.");
    return QStringLiteral("O SuperTEF nao respondeu com os dados do cliente.\r\nConfira a URL, o token e a chave em "
                          "Configuracoes > Empresa > aba Parametros > aba TEF, e a conexao com a internet.");
}

// Accepts a JSON number or a string holding one, so 12 and "12" both give 12. A missing key, a
// null or other text throws, which makes the caller discard the record.
static int inteiroObrigatorio(const QJsonObject &o, const char *chave)
{
    const QJsonValue v = o.value(QLatin1String(chave));
    if (v.isUndefined())
        throw ErroSuperTEF(QStringLiteral("Resposta do SuperTEF sem \"%1\"").arg(QLatin1String(chave)).toStdString());
    bool ok = v.isDouble();
    int n = v.toInt();
    if (v.isString())
        n = v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw ErroSuperTEF(QStringLiteral("\"%1\" do SuperTEF nao e um numero").arg(QLatin1String(chave)).toStdString());
    return n;
}

// Only the key's presence is required; an empty text passes.
static QString textoObrigatorio(const QJsonObject &o, const char *chave)
{
    if (!o.contains(QLatin1String(chave)))
        throw ErroSuperTEF(QStringLiteral("Resposta do SuperTEF sem \"%1\"").arg(QLatin1String(chave)).toStdString());
    return GetJSONStringValue(o, QLatin1String(chave));
}

// Returns a default client on failure. The fields are gathered in a local object, so a bad answer
// leaves the previously loaded ClienteTEF untouched.
TClienteTEF TDMSuperTEF::LoadClientTEF()
{
    RecarregarConfig();
    if (FBaseURL.isEmpty() || FToken.isEmpty() || FKeyClient.isEmpty())
        return {};
    TClienteTEF c;
    try {
        const auto o = DTUniSuperTEF.DetalharClienteJSON(FKeyClient);
        if (!o)
            return {};
        c.Id = inteiroObrigatorio(*o, "id");
        c.Ativo = inteiroObrigatorio(*o, "ativo");
        c.LimitePOS = inteiroObrigatorio(*o, "limite_pos");
        // Checked explicitly because toBool would quietly turn a value of another type into false.
        if (!o->value("status").isBool())
            throw ErroSuperTEF("\"status\" do SuperTEF nao e booleano");
        c.Status = o->value("status").toBool();
        c.Chave = textoObrigatorio(*o, "chave");
        c.CNPJ_CPF = textoObrigatorio(*o, "cnpj_cpf");
        c.NomeEmpresa = textoObrigatorio(*o, "nome_empresa");
        c.Contato = textoObrigatorio(*o, "contato");
        c.CreatedAt = QDateTime(QDate::fromString(textoObrigatorio(*o, "created_at"), QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        // These three are read without the presence check, so a client that lacks them still
        // loads.
        c.SitefEmpresa = GetJSONStringValue(*o, "sitef_empresa");
        c.SitefCnpjCpf = GetJSONStringValue(*o, "sitef_cnpj_cpf");
        c.SitefBanco = GetJSONStringValue(*o, "sitef_banco");
    } catch (const std::exception &e) {
        TLog::Erro(kCat, QStringLiteral("SuperTEF cliente"), QString::fromUtf8(e.what()));
        return {};
    }
    // Stored before the terminals are read, because LoadClientPOS fills the POS list of this same
    // object.
    ClienteTEF = c;
    // Spaces out the two consecutive requests to the service; a value of 0 turns the pause off.
    if (PausaEntreConsultasMs > 0)
        QThread::msleep(PausaEntreConsultasMs);
    // A failed terminal list is only logged: the client stays loaded, with whatever terminals were
    // read before the error.
    try {
        LoadClientPOS();
    } catch (const std::exception &e) {
        TLog::Erro(kCat, QStringLiteral("SuperTEF terminais"), QString::fromUtf8(e.what()));
    }
    return ClienteTEF;
}

int TDMSuperTEF::LoadClientPOS()
{
    // Emptied before the request, so a failure cannot leave terminals from an earlier load on
    // offer.
    ClienteTEF.POS.clear();
    const auto o = DTUniSuperTEF.ListarPOSJSON(FKeyClient);
    if (!o)
        return 0;
    if (!o->value("data").isArray())
        throw ErroSuperTEF("Resposta do SuperTEF sem \"data\"");
    // A terminal lacking a required field throws and ends the loop; those already added remain in
    // the list.
    for (const QJsonValue &v : o->value("data").toArray()) {
        const QJsonObject p = v.toObject();
        TPosDispositivo d;
        d.Id = inteiroObrigatorio(p, "id");
        d.Status = inteiroObrigatorio(p, "status");
        d.ClienteId = inteiroObrigatorio(p, "cliente_id");
        d.Chave = textoObrigatorio(p, "chave");
        d.Nome = textoObrigatorio(p, "nome");
        d.Banco = GetJSONStringValue(p, "banco");
        d.CreatedAt = ParseSuperTEFDateTime(GetJSONStringValue(p, "created_at"), FusoLocal);
        d.UpdatedAt = ParseSuperTEFDateTime(GetJSONStringValue(p, "updated_at"), FusoLocal);
        d.DataAtivacao = ParseSuperTEFDateTime(GetJSONStringValue(p, "date_ativacao"), FusoLocal);
        ClienteTEF.POS.push_back(d);
    }
    return 0;
}

// Trailing slashes are removed because the request paths are given without a leading one.
QString TDMSuperTEF::base() const
{
    QString b = FBaseURL;
    while (b.endsWith(u'/'))
        b.chop(1);
    return b;
}

QList<std::pair<QByteArray, QByteArray>> TDMSuperTEF::cabecalhos(bool json) const
{
    QList<std::pair<QByteArray, QByteArray>> h{{"Accept", "application/json"}};
    if (json)
        h.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return h;
}

// Returns the service's answer, or nothing when the configuration or client is absent, the service
// refuses, or the request throws. The caller cannot tell these apart; refusals and exceptions are
// written to the log.
std::optional<QJsonObject> TDMSuperTEF::AddPagamento(int posId, int tipoTransacao, int tipoParcelamento, int parcelas,
                                                     const db::Decimal &valor, const QString &orderId,
                                                     const QString &descricao, bool imprimirComprovante)
{
    if (FBaseURL.isEmpty() || FToken.isEmpty() || ClienteTEF.Chave.isEmpty())
        return std::nullopt;
    try {
        TCorpoJson c;
        // The transaction type is sent as text, while the instalment count and type are sent as
        // integers.
        c.add("cliente_chave", ClienteTEF.Chave).add("pos_id", posId).add("transaction_type", QString::number(tipoTransacao))
            .add("installment_count", parcelas).add("installment_type", tipoParcelamento).numero("amount", valor)
            .add("order_id", orderId).add("description", descricao).add("print_receipt", imprimirComprovante);
        // RecarregarConfig stores the address as typed, so the form without trailing slashes is
        // set again before sending.
        DTUniSuperTEF.BaseURL = base();
        const TRespostaHttp r = DTUniSuperTEF.Enviar("POST", QStringLiteral("pagamentos"), c.texto(), cabecalhos(true));
        if (r.Sucesso())
            return r.Objeto();
        // Only the first 300 bytes of the answer's body go into the log.
        TLog::Erro(kCat, QStringLiteral("SuperTEF recusou o pagamento"),
                   QStringLiteral("HTTP %1 | %2").arg(r.Status).arg(QString::fromUtf8(r.Corpo.left(300))));
    } catch (const std::exception &e) {
        TLog::Erro(kCat, QStringLiteral("SuperTEF falha ao criar pagamento"), QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

int TDMSuperTEF::AddPagamento_RetornaID(int posId, int tipoTransacao, int tipoParcelamento, int parcelas,
                                        const db::Decimal &valor, const QString &orderId, const QString &descricao,
                                        bool imprimirComprovante)
{
    // A new payment starts with no remembered failure, so its first polling error is logged even
    // if the text matches an earlier one.
    FUltimaFalhaConsulta.clear();
    const auto o = AddPagamento(posId, tipoTransacao, tipoParcelamento, parcelas, valor, orderId, descricao, imprimirComprovante);
    if (!o || !o->contains("payment_uniqueid"))
        return -1;
    const int id = GetJSONIntValue(*o, "payment_uniqueid");
    // Ids start at 1; a zero or negative one counts as a failed creation, so callers need to test
    // only for -1.
    return id > 0 ? id : -1;
}

std::optional<QJsonObject> TDMSuperTEF::GetPaymentDetail(int id)
{
    return DTUniSuperTEF.DetalharPagamentoJSON(id);
}

// Polling repeats often, so a failure is logged only when its text differs from the last one
// logged.
void TDMSuperTEF::RegistrarFalhaConsulta(int id, const QString &mensagem)
{
    if (mensagem == FUltimaFalhaConsulta)
        return;
    FUltimaFalhaConsulta = mensagem;
    TLog::Erro(kCat, QStringLiteral("SuperTEF consulta falhou"), QStringLiteral("pagamento %1 | %2").arg(id).arg(mensagem));
}

// Exceptions and missing answers both count as 1, still requested: a network drop during polling
// says nothing about whether the customer paid.
int TDMSuperTEF::GetPaymentStatus(int id)
{
    std::optional<QJsonObject> o;
    try {
        o = GetPaymentDetail(id);
    } catch (const std::exception &e) {
        RegistrarFalhaConsulta(id, QString::fromUtf8(e.what()));
        return 1;
    }
    if (!o) {
        RegistrarFalhaConsulta(id, QStringLiteral("o servidor nao devolveu resposta"));
        return 1;
    }
    // The return of the service is logged once. Clearing the text also lets the same failure be
    // logged again if it comes back.
    if (!FUltimaFalhaConsulta.isEmpty()) {
        TLog::Info(kCat, QStringLiteral("SuperTEF consulta voltou"), QStringLiteral("pagamento %1").arg(id));
        FUltimaFalhaConsulta.clear();
    }
    return StatusDoPagamento(*o);
}

// Builds a line such as "NSU 123 Visa AUT 456 3x", or an empty one when the answer lacks the
// payment or order object. Unlike GetPaymentStatus it catches nothing, so errors from the query
// reach the caller.
QString TDMSuperTEF::ResumoPagamentoTEF(int id)
{
    const auto o = GetPaymentDetail(id);
    if (!o || !o->value("payment_data").isObject() || !o->value("payment_order").isObject())
        return {};
    const QJsonObject d = o->value("payment_data").toObject(), p = o->value("payment_order").toObject();
    QString r = (QStringLiteral("NSU ") + GetJSONStringValue(d, "nsu") + u' ' + GetJSONStringValue(d, "brand")
                 + QStringLiteral(" AUT ") + GetJSONStringValue(d, "authorization_code"))
                    .trimmed();
    // A single instalment adds no suffix.
    const int n = GetJSONIntValue(p, "installment_count");
    if (n > 1)
        r += QStringLiteral(" %1x").arg(n);
    return r;
}

// True only when the service accepts the cancellation. False covers an invalid id, absent
// configuration, a refusal and an exception, and only the exception is logged here.
bool TDMSuperTEF::CancelarPagamentoSolicitado(int id)
{
    if (id < 1 || FBaseURL.isEmpty() || FToken.isEmpty())
        return false;
    try {
        DTUniSuperTEF.BaseURL = base();
        return DTUniSuperTEF.Enviar("PUT", QStringLiteral("pagamentos/cancelar/") + QString::number(id), QByteArray(),
                                    cabecalhos(false)).Sucesso();
    } catch (const std::exception &e) {
        TLog::Erro(kCat, QStringLiteral("SuperTEF falha ao cancelar"), QString::fromUtf8(e.what()));
        return false;
    }
}

// Fetches one page of the period's payments. Nothing is returned when the configuration is
// incomplete, but an HTTP failure throws, so a caller does not mistake it for an empty period.
std::optional<QJsonObject> TDMSuperTEF::ListarPagamentosPeriodoJSON(const QDate &ini, const QDate &fim, int pagina,
                                                                    const QString &orderId, int posId)
{
    if (FBaseURL.isEmpty() || FToken.isEmpty() || FKeyClient.isEmpty())
        return std::nullopt;
    QString q = QStringLiteral("pagamentos?cliente_chave=") + URLEncode(FKeyClient) + QStringLiteral("&page=")
                + QString::number(pagina) + QStringLiteral("&data_inicial=") + ini.toString(QStringLiteral("yyyy-MM-dd"))
                + QStringLiteral("&data_final=") + fim.toString(QStringLiteral("yyyy-MM-dd"));
    // Order and terminal narrow the search only when given; a blank order or a terminal of 0 or
    // less is left out of the query.
    if (!orderId.trimmed().isEmpty())
        q += QStringLiteral("&order_id=") + URLEncode(orderId);
    if (posId > 0)
        q += QStringLiteral("&pos_id=") + QString::number(posId);
    DTUniSuperTEF.BaseURL = base();
    const TRespostaHttp r = DTUniSuperTEF.Enviar("GET", q, QByteArray(), cabecalhos(false));
    if (!r.Sucesso())
        throw ErroSuperTEF(QStringLiteral("Falha ao consultar pagamentos SuperTEF. HTTP %1 - %2").arg(r.Status).arg(r.TextoStatus).toStdString());
    return r.Objeto();
}

// Copies one payment's data to the rows chosen by the caller and tells whether any row changed.
// The caller's text follows directly after the SET list, so it may add a further column before its
// WHERE. It must contain a WHERE, and its values must arrive as parameters in extra.
bool TDMSuperTEF::atualizarLinha(const QJsonObject &o, const QString &where, const QVariantHash &extra)
{
    const QJsonObject d = o.value("payment_data").toObject(), p = o.value("payment_order").toObject();
    // A date that is missing or unreadable is written as NULL.
    auto dt = [this](const QString &t) {
        const QDateTime x = ParseSuperTEFDateTime(t, FusoLocal);
        return x.isValid() ? QVariant(x) : QVariant();
    };
    QVariantHash params = extra;
    // These names are inserted over the caller's parameters, so extra must not reuse any of them.
    params.insert(QStringLiteral("NSU"), GetJSONStringValue(d, "nsu"));
    params.insert(QStringLiteral("REDE"), GetJSONStringValue(d, "acquirer_banco"));
    params.insert(QStringLiteral("REDECNPJ"), GetJSONStringValue(d, "acquirer_cnpj"));
    params.insert(QStringLiteral("BANDEIRA"), GetJSONStringValue(d, "brand"));
    params.insert(QStringLiteral("CODAUT"), GetJSONStringValue(d, "authorization_code"));
    params.insert(QStringLiteral("DONO"), GetJSONStringValue(d, "cardholder_name"));
    params.insert(QStringLiteral("DTAUT"), dt(GetJSONStringValue(d, "authorization_date_time")));
    params.insert(QStringLiteral("PARCELAS"), GetJSONStringValue(p, "installment_count"));
    params.insert(QStringLiteral("TIPO_TEF"), GetJSONStringValue(p, "transaction_type"));
    params.insert(QStringLiteral("VALOR"), QVariant::fromValue(GetJSONDecimalValue(p, "amount")));
    params.insert(QStringLiteral("STATUS"), GetJSONStringValue(o, "payment_message"));
    params.insert(QStringLiteral("DT_TEF"), dt(GetJSONStringValue(o, "created_at")));
    const int n = FDados.Conexao.execute(
        QStringLiteral("UPDATE VENDAS_FPG SET NSU = :NSU, REDE = :REDE, REDECNPJ = :REDECNPJ, BANDEIRA = :BANDEIRA, "
                       "CODIGOAUTORIZACAO = :CODAUT, DONOCARTAO = :DONO, DT_TEF_AUTORIZADO = :DTAUT, PARCELAS = :PARCELAS, "
                       "TIPO_TEF = :TIPO_TEF, VALORPAGAMENTO = :VALOR, TEF_STATUS = :STATUS, DT_TEF = :DT_TEF, "
                       "FEZ_TEF = 'S', TP_INTEGRA = '1'")
            + where,
        params);
    return n > 0;
}

// Refreshes the rows already linked to payments of the period and returns how many payments
// matched a row. Payments without a linked row are passed over; no row is created.
int TDMSuperTEF::SincronizarPagamentosPeriodo(const QDate &ini, const QDate &fim)
{
    if (FBaseURL.isEmpty() || FToken.isEmpty() || FKeyClient.isEmpty())
        return 0;
    int contados = 0;
    // The last page starts at 1 so the first request is made, then follows the answer: with
    // last_page 3, pages 1, 2 and 3 are read.
    for (int pagina = 1, ultima = 1; pagina <= ultima; ++pagina) {
        const auto o = ListarPagamentosPeriodoJSON(ini, fim, pagina);
        if (!o)
            break;
        ultima = qMax(1, GetJSONIntValue(*o, "last_page"));
        for (const QJsonValue &v : o->value("data").toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject p = v.toObject();
            if (atualizarLinha(p, QStringLiteral(" WHERE CODIGOPAGAMENTO = :UID"),
                               {{QStringLiteral("UID"), GetJSONIntValue(p, "payment_uniqueid")}}))
                ++contados;
        }
    }
    // One commit covers all pages. An exception on a later page leaves before it, so the updates
    // made until then are not committed here.
    FDados.Conexao.commit();
    return contados;
}

// Links a payment to one row of the sale and copies its data there. The stored id is what
// SincronizarPagamentosPeriodo searches by. There is no commit here, so the caller decides when
// the change becomes permanent.
bool TDMSuperTEF::SalvarDadosTEF(int uniqueId, int venda, int codigoFpg)
{
    const auto o = GetPaymentDetail(uniqueId);
    // Without both objects the row would be overwritten with blanks, so nothing is written.
    if (!o || !o->value("payment_data").isObject() || !o->value("payment_order").isObject())
        return false;
    return atualizarLinha(*o, QStringLiteral(", CODIGOPAGAMENTO = :UID WHERE VENDAS_MASTER = :VM AND CODIGO = :COD"),
                          {{QStringLiteral("UID"), uniqueId}, {QStringLiteral("VM"), venda}, {QStringLiteral("COD"), codigoFpg}});
}

namespace {
std::unique_ptr<TDMSuperTEF> g_dm;
}

// The instance is created on first use with the TDados given then; later calls return it and
// ignore their argument until LiberarDMSuperTEF runs. Creation has no lock, so first use must not
// happen on two threads at once.
TDMSuperTEF &DMSuperTEF(TDados &dados)
{
    if (!g_dm)
        g_dm = std::make_unique<TDMSuperTEF>(dados);
    return *g_dm;
}

// Drops the instance, so references obtained earlier become invalid; the next DMSuperTEF call
// builds a new one and reads the configuration again.
void LiberarDMSuperTEF()
{
    g_dm.reset();
}

} // namespace cardservice
