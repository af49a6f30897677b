/*
 * Registers, looks up and writes off titles at the banks by turning each title into an HTTPS call
 * with a JSON answer. An adapter per institution supplies the path, verb and body and reads the
 * answer into a RespostaBanco, while the client does what the banks share: TLS set-up, token,
 * sending, a single retry after a 401 and sorting the result by HTTP status. For each title
 * enviarUm builds the request, calls obterToken, then enviar, and hands the parsed object to
 * lerResposta or lerRejeicoes. The token and the TLS configuration stay in the client and serve
 * all the titles sent through it.
 */
#include "platform/boleto/ClienteApi.h"

#include "platform/boleto/CodigoBarras.h"
#include "platform/https/ClienteHttps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <algorithm>

namespace boleto {

namespace {

// The bytes are read as Latin-1, so the literal has to be plain ASCII; messages with accents use
// QStringLiteral instead.
QString S(const char *t) { return QString::fromLatin1(t); }
// Amounts enter the JSON as text with two decimals, so they do not pass through a double on the
// way.
QString valor2(const db::Decimal &d) { return d.toString(2); }

// What differs from bank to bank: the resources, the request's JSON and where the answer keeps
// the title's number, line and PIX code, and how it lists its rejections.
struct Adaptador {
    // The client owns its adapter through a pointer to this base, so the destructor must be
    // virtual.
    virtual ~Adaptador() = default;
    // POST for registering and PATCH for writing off are the defaults; an adapter overrides a verb
    // where its bank differs, as Banco do Brasil and Inter do for the write-off.
    virtual QByteArray metodoRegistro() const { return "POST"; }
    // Resource paths start with a slash, because enviarUm strips the slashes at the end of the
    // base address before joining the two.
    virtual QString recursoRegistro() const = 0;
    virtual QJsonObject corpoRegistro(const Titulo &t, const Conta &c, bool pix) const = 0;
    virtual QByteArray metodoBaixa() const { return "PATCH"; }
    virtual QString recursoBaixa(const Titulo &t, const Conta &c) const = 0;
    // An adapter that does not override this sends an empty JSON object, "{}", with its write-off,
    // as Itaú and Sicredi do here.
    virtual QJsonObject corpoBaixa(const Titulo &, const Conta &) const { return {}; }
    // The title looked up by the "nosso número" it was sent with (GET; the answer reads as the
    // registration's).
    virtual QString recursoConsulta(const Titulo &t, const Conta &c) const = 0;
    // Called for 2xx answers. A key that is absent reads as an empty string, so a partial answer
    // leaves empty fields instead of failing.
    virtual void lerResposta(const QJsonObject &o, RespostaBanco &r) const = 0;
    // Called for answers outside 2xx. It appends to r.rejeicoes; when it adds nothing, enviarUm
    // falls back on a general message.
    virtual void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const = 0;
};

// The payer block shared by Itaú and Inter. Texts are cut to fixed lengths here, so a change of
// limit for one bank also reaches the other.
QJsonObject pagadorGenerico(const Sacado &s)
{
    const QString doc = SoDigitos(s.cnpjCpf);
    // A CPF has 11 digits and a CNPJ 14, so more than 11 digits means a company. An empty document
    // therefore goes out as a person.
    return QJsonObject{{S("tipoPessoa"), doc.size() > 11 ? S("JURIDICA") : S("FISICA")},
                       {S("documento"), doc},
                       {S("nome"), s.nome.left(60)},
                       {S("endereco"), (s.logradouro + u' ' + s.numero).trimmed().left(60)},
                       {S("bairro"), s.bairro.left(30)},
                       {S("cidade"), s.cidade.left(30)},
                       {S("uf"), s.uf},
                       {S("cep"), SoDigitos(s.cep)},
                       {S("email"), s.email}};
}

// Banco do Brasil, API de cobrança v2.
struct AdaptadorBB : Adaptador {
    // The title's key at this bank: "000", the agreement in 7 digits and the number in 10.
    // Agreement 1234567 with number 0000000042 gives 00012345670000000042. Registration, write-off
    // and look-up must use the same key, so all three take it from here.
    QString numeroTitulo(const Titulo &t, const Conta &c) const
    {
        return QStringLiteral("000") + Zeros(SoDigitos(c.convenio), 7) + Zeros(SoDigitos(t.nossoNumero), 10);
    }
    QString recursoRegistro() const override { return S("/boletos"); }
    QJsonObject corpoRegistro(const Titulo &t, const Conta &c, bool pix) const override
    {
        // The document and the postal code travel as JSON numbers below, so leading zeros
        // disappear: 01234567890 goes out as 1234567890. The digit count that tells a person from
        // a company is therefore taken from the text.
        const QString doc = SoDigitos(t.sacado.cnpjCpf);
        // Fields without digits become 0 in the conversions. The dates use dots and day first
        // (05.03.2024), unlike the other adapters, which send ISO dates.
        QJsonObject o{{S("numeroConvenio"), SoDigitos(c.convenio).toLongLong()},
                      {S("numeroCarteira"), SoDigitos(c.carteira).toInt()},
                      {S("numeroVariacaoCarteira"), SoDigitos(c.modalidade).toInt()},
                      {S("dataEmissao"), t.dataDocumento.toString(S("dd.MM.yyyy"))},
                      {S("dataVencimento"), t.vencimento.toString(S("dd.MM.yyyy"))},
                      {S("valorOriginal"), valor2(t.valor)},
                      {S("codigoAceite"), t.aceite ? S("A") : S("N")},
                      {S("numeroTituloBeneficiario"), t.numeroDocumento.left(15)},
                      {S("numeroTituloCliente"), numeroTitulo(t, c)},
                      {S("pagador"), QJsonObject{{S("tipoInscricao"), doc.size() > 11 ? 2 : 1},
                                                 {S("numeroInscricao"), doc.toLongLong()},
                                                 {S("nome"), t.sacado.nome.left(60)},
                                                 {S("endereco"), (t.sacado.logradouro + u' ' + t.sacado.numero).trimmed().left(60)},
                                                 {S("cep"), SoDigitos(t.sacado.cep).toInt()},
                                                 {S("cidade"), t.sacado.cidade.left(20)},
                                                 {S("bairro"), t.sacado.bairro.left(20)},
                                                 {S("uf"), t.sacado.uf}}}};
        // The key is left out altogether when no PIX code is wanted, rather than sent with a
        // negative value.
        if (pix)
            o.insert(S("indicadorPix"), S("S"));
        return o;
    }
    QByteArray metodoBaixa() const override { return "POST"; }
    QString recursoBaixa(const Titulo &t, const Conta &c) const override { return S("/boletos/") + numeroTitulo(t, c) + S("/baixar"); }
    // A look-up is a GET without a body, so the agreement number that the write-off carries in its
    // JSON goes in the query here.
    QString recursoConsulta(const Titulo &t, const Conta &c) const override
    {
        return S("/boletos/") + numeroTitulo(t, c) + S("?numeroConvenio=") + QString::number(SoDigitos(c.convenio).toLongLong());
    }
    QJsonObject corpoBaixa(const Titulo &, const Conta &c) const override
    {
        return {{S("numeroConvenio"), SoDigitos(c.convenio).toLongLong()}};
    }
    // The PIX text sits one level down, in qrCode.emv. Without a qrCode object the chain of
    // lookups ends in an empty string.
    void lerResposta(const QJsonObject &o, RespostaBanco &r) const override
    {
        r.nossoNumero = o.value(S("numero")).toString();
        r.linhaDigitavel = o.value(S("linhaDigitavel")).toString();
        r.codigoBarras = o.value(S("codigoBarraNumerico")).toString();
        r.pixCopiaECola = o.value(S("qrCode")).toObject().value(S("emv")).toString();
    }
    void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const override
    {
        for (const auto &v : o.value(S("erros")).toArray()) {
            const QJsonObject e = v.toObject();
            // Going through a variant accepts a code sent either as a number or as text; toString
            // on a JSON number would give an empty string.
            r.rejeicoes << Rejeicao{e.value(S("codigo")).toVariant().toString(), e.value(S("mensagem")).toString(),
                                    e.value(S("ocorrencia")).toString()};
        }
    }
};

// Itaú, cash management / boletos.
struct AdaptadorItau : Adaptador {
    QString recursoRegistro() const override { return S("/boletos"); }
    QJsonObject corpoRegistro(const Titulo &t, const Conta &c, bool pix) const override
    {
        // The request carries one title, so the same amount appears as the total and again in the
        // single entry of dados_individuais_boleto. A PIX code is asked for through the instrument
        // type, not through a separate flag.
        QJsonObject dado{{S("descricao_instrumento_cobranca"), pix ? S("boleto_pix") : S("boleto")},
                         {S("tipo_boleto"), S("a vista")},
                         {S("codigo_carteira"), c.carteira},
                         {S("valor_total_titulo"), valor2(t.valor)},
                         {S("codigo_especie"), S("01")},
                         {S("data_emissao"), t.dataDocumento.toString(Qt::ISODate)},
                         {S("pagador"), pagadorGenerico(t.sacado)},
                         {S("dados_individuais_boleto"),
                          QJsonArray{QJsonObject{{S("numero_nosso_numero"), Zeros(SoDigitos(t.nossoNumero), 8)},
                                                 {S("data_vencimento"), t.vencimento.toString(Qt::ISODate)},
                                                 {S("valor_titulo"), valor2(t.valor)},
                                                 {S("texto_seu_numero"), t.numeroDocumento.left(10)}}}}};
        // The beneficiary id is agency (4), account (7) and the first check digit: 1234, 0056789
        // and 0 give 123400567890. The write-off and the look-up build the same id, so the three
        // must change together.
        return {{S("etapa_processo_boleto"), S("efetivacao")},
                {S("beneficiario"), QJsonObject{{S("id_beneficiario"), Zeros(SoDigitos(c.agencia), 4) + Zeros(SoDigitos(c.conta), 7)
                                                                          + SoDigitos(c.contaDigito).left(1)}}},
                {S("dado_boleto"), dado}};
    }
    QString recursoBaixa(const Titulo &t, const Conta &c) const override
    {
        // The path joins beneficiary id, wallet and number without separators: 123400567890, 109
        // and 00000042 give /boletos/12340056789010900000042/baixa. The wallet goes in as it is
        // stored, so it must hold just what the bank expects there.
        return S("/boletos/") + Zeros(SoDigitos(c.agencia), 4) + Zeros(SoDigitos(c.conta), 7) + SoDigitos(c.contaDigito).left(1)
            + c.carteira + Zeros(SoDigitos(t.nossoNumero), 8) + S("/baixa");
    }
    QString recursoConsulta(const Titulo &t, const Conta &c) const override
    {
        return S("/boletos?id_beneficiario=") + Zeros(SoDigitos(c.agencia), 4) + Zeros(SoDigitos(c.conta), 7)
            + SoDigitos(c.contaDigito).left(1) + S("&nosso_numero=") + Zeros(SoDigitos(t.nossoNumero), 8);
    }
    void lerResposta(const QJsonObject &o, RespostaBanco &r) const override
    {
        const QJsonObject d = o.value(S("data")).toObject().value(S("dado_boleto")).toObject();
        const QJsonArray individuais = d.value(S("dados_individuais_boleto")).toArray();
        // Calling first() on an empty array is not allowed, so an answer without entries is read
        // as an empty object and leaves the title's fields blank.
        const QJsonObject i = individuais.isEmpty() ? QJsonObject() : individuais.first().toObject();
        r.nossoNumero = i.value(S("numero_nosso_numero")).toString();
        r.linhaDigitavel = i.value(S("numero_linha_digitavel")).toString();
        r.codigoBarras = i.value(S("codigo_barras")).toString();
        // The PIX data is a sibling of dado_boleto under data, which is why it is read from the
        // outer object again.
        r.pixCopiaECola = o.value(S("data")).toObject().value(S("dados_qrcode")).toObject().value(S("emv")).toString();
    }
    void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const override
    {
        for (const auto &v : o.value(S("campos")).toArray()) {
            const QJsonObject e = v.toObject();
            // The code belongs to the whole answer and is repeated in each rejection; the message
            // and the field name come from the entry itself.
            r.rejeicoes << Rejeicao{o.value(S("codigo")).toString(), e.value(S("mensagem")).toString(), e.value(S("campo")).toString()};
        }
        // The general message serves when no single field was blamed, so that the reason is not
        // lost; with field entries present it is left out.
        if (r.rejeicoes.isEmpty() && o.contains(S("mensagem")))
            r.rejeicoes << Rejeicao{o.value(S("codigo")).toString(), o.value(S("mensagem")).toString(), {}};
    }
};

// Sicoob (and Bancoob), cobrança bancária v3.
struct AdaptadorSicoob : Adaptador {
    QString recursoRegistro() const override { return S("/boletos"); }
    QJsonObject corpoRegistro(const Titulo &t, const Conta &c, bool pix) const override
    {
        const Sacado &s = t.sacado;
        // Numbers are sent as JSON numbers: account 12345 with digit 6 becomes 123456, and
        // nossoNumero loses its leading zeros. A modality without digits counts as 1 and a blank
        // document type as "DM".
        return {{S("numeroCliente"), SoDigitos(c.codigoCedente).toLongLong()},
                {S("codigoModalidade"), SoDigitos(c.modalidade).isEmpty() ? 1 : SoDigitos(c.modalidade).toInt()},
                {S("numeroContaCorrente"), (SoDigitos(c.conta) + SoDigitos(c.contaDigito)).toLongLong()},
                {S("codigoEspecieDocumento"), t.especieDoc.isEmpty() ? S("DM") : t.especieDoc},
                {S("dataEmissao"), t.dataDocumento.toString(Qt::ISODate)},
                {S("nossoNumero"), SoDigitos(t.nossoNumero).toLongLong()},
                {S("seuNumero"), t.numeroDocumento.left(18)},
                {S("identificacaoEmissaoBoleto"), 2},
                {S("identificacaoDistribuicaoBoleto"), 2},
                {S("valor"), valor2(t.valor)},
                {S("dataVencimento"), t.vencimento.toString(Qt::ISODate)},
                {S("tipoDesconto"), 0},
                {S("numeroParcela"), 1},
                {S("pagador"), QJsonObject{{S("numeroCpfCnpj"), SoDigitos(s.cnpjCpf)}, {S("nome"), s.nome.left(50)},
                                           {S("endereco"), (s.logradouro + u' ' + s.numero).trimmed().left(40)},
                                           {S("bairro"), s.bairro.left(30)}, {S("cidade"), s.cidade.left(40)},
                                           {S("cep"), SoDigitos(s.cep)}, {S("uf"), s.uf}}},
                {S("gerarPdf"), false},
                {S("codigoCadastrarPIX"), pix ? 1 : 0}};
    }
    QString recursoBaixa(const Titulo &t, const Conta &) const override
    {
        // The trip through a number drops leading zeros, so the path shows the value as it was
        // registered: "0000042" gives /boletos/42/baixar.
        return S("/boletos/") + QString::number(SoDigitos(t.nossoNumero).toLongLong()) + S("/baixar");
    }
    QString recursoConsulta(const Titulo &t, const Conta &c) const override
    {
        // An empty modality converts to 0 and is raised to 1, the same default the registration
        // uses, so the look-up asks for the modality under which the title was sent.
        return S("/boletos?numeroCliente=") + QString::number(SoDigitos(c.codigoCedente).toLongLong()) + S("&codigoModalidade=")
            + QString::number(std::max(1, SoDigitos(c.modalidade).toInt())) + S("&nossoNumero=")
            + QString::number(SoDigitos(t.nossoNumero).toLongLong());
    }
    QJsonObject corpoBaixa(const Titulo &, const Conta &c) const override
    {
        // Client and modality are worked out as in the registration; the title itself is
        // identified by the path.
        return {{S("numeroCliente"), SoDigitos(c.codigoCedente).toLongLong()},
                {S("codigoModalidade"), SoDigitos(c.modalidade).isEmpty() ? 1 : SoDigitos(c.modalidade).toInt()}};
    }
    void lerResposta(const QJsonObject &o, RespostaBanco &r) const override
    {
        const QJsonObject d = o.value(S("resultado")).toObject();
        // The number was sent as a JSON number and may come back as one, so it is read through a
        // variant, which handles both forms.
        r.nossoNumero = d.value(S("nossoNumero")).toVariant().toString();
        r.linhaDigitavel = d.value(S("linhaDigitavel")).toString();
        r.codigoBarras = d.value(S("codigoBarras")).toString();
        r.pixCopiaECola = d.value(S("qrCode")).toString();
    }
    void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const override
    {
        for (const auto &v : o.value(S("mensagens")).toArray()) {
            const QJsonObject e = v.toObject();
            // No field name is read for this bank, so the third member of the rejection stays
            // empty.
            r.rejeicoes << Rejeicao{e.value(S("codigo")).toVariant().toString(), e.value(S("mensagem")).toString(), {}};
        }
    }
};

// Sicredi, API de cobrança.
struct AdaptadorSicredi : Adaptador {
    QString recursoRegistro() const override { return S("/boletos"); }
    QJsonObject corpoRegistro(const Titulo &t, const Conta &c, bool pix) const override
    {
        const Sacado &s = t.sacado;
        const QString doc = SoDigitos(s.cnpjCpf);
        // The choice between HIBRIDO and NORMAL is what asks for a PIX code. Beneficiary, number
        // and document go as digit strings here, so their leading zeros survive.
        return {{S("tipoCobranca"), pix ? S("HIBRIDO") : S("NORMAL")},
                {S("codigoBeneficiario"), SoDigitos(c.codigoCedente)},
                {S("nossoNumero"), SoDigitos(t.nossoNumero)},
                {S("especieDocumento"), S("DUPLICATA_MERCANTIL_INDICACAO")},
                {S("seuNumero"), t.numeroDocumento.left(10)},
                {S("dataVencimento"), t.vencimento.toString(Qt::ISODate)},
                {S("valor"), valor2(t.valor)},
                {S("pagador"), QJsonObject{{S("tipoPessoa"), doc.size() > 11 ? S("PESSOA_JURIDICA") : S("PESSOA_FISICA")},
                                           {S("documento"), doc}, {S("nome"), s.nome.left(40)},
                                           {S("endereco"), (s.logradouro + u' ' + s.numero).trimmed().left(40)},
                                           {S("cidade"), s.cidade.left(25)}, {S("uf"), s.uf}, {S("cep"), SoDigitos(s.cep)}}}};
    }
    // The number is used as digits with its zeros in place, matching the text sent at
    // registration.
    QString recursoBaixa(const Titulo &t, const Conta &) const override { return S("/boletos/") + SoDigitos(t.nossoNumero) + S("/baixa"); }
    QString recursoConsulta(const Titulo &t, const Conta &c) const override
    {
        return S("/boletos?codigoBeneficiario=") + SoDigitos(c.codigoCedente) + S("&nossoNumero=") + SoDigitos(t.nossoNumero);
    }
    void lerResposta(const QJsonObject &o, RespostaBanco &r) const override
    {
        r.nossoNumero = o.value(S("nossoNumero")).toVariant().toString();
        r.linhaDigitavel = o.value(S("linhaDigitavel")).toString();
        r.codigoBarras = o.value(S("codigoBarras")).toString();
        r.pixCopiaECola = o.value(S("qrCode")).toString();
    }
    void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const override
    {
        // This answer is one flat object, so it yields at most one rejection. Either key is
        // enough, and the missing one reads as empty text.
        if (o.contains(S("message")) || o.contains(S("code")))
            r.rejeicoes << Rejeicao{o.value(S("code")).toVariant().toString(), o.value(S("message")).toString(), {}};
    }
};

// Inter, API de cobrança (v2).
struct AdaptadorInter : Adaptador {
    QString recursoRegistro() const override { return S("/boletos"); }
    // The pix argument is ignored: the body is the same either way. It does not send nossoNumero;
    // the title is labelled by seuNumero or, when that is empty, by the document number, cut to 15
    // characters.
    QJsonObject corpoRegistro(const Titulo &t, const Conta &, bool) const override
    {
        return {{S("seuNumero"), (t.seuNumero.isEmpty() ? t.numeroDocumento : t.seuNumero).left(15)},
                {S("valorNominal"), valor2(t.valor)},
                {S("dataVencimento"), t.vencimento.toString(Qt::ISODate)},
                {S("numDiasAgenda"), 0},
                {S("pagador"), pagadorGenerico(t.sacado)}};
    }
    QByteArray metodoBaixa() const override { return "POST"; }
    // The write-off goes by nossoNumero, so the title must already carry the number that the bank
    // returned on registration or look-up.
    QString recursoBaixa(const Titulo &t, const Conta &) const override
    {
        return S("/boletos/") + SoDigitos(t.nossoNumero) + S("/cancelar");
    }
    QJsonObject corpoBaixa(const Titulo &, const Conta &) const override { return {{S("motivoCancelamento"), S("APEDIDODOCLIENTE")}}; }
    // the bank gives the number; the title is found by ours
    QString recursoConsulta(const Titulo &t, const Conta &) const override
    {
        // The text is chosen and cut exactly as in corpoRegistro, or the title would not be found.
        // The cut comes before the encoding, so the 15 characters count the real text and no
        // escape is split: "12/34" becomes "12%2F34".
        return S("/boletos?seuNumero=") + QString::fromLatin1(QUrl::toPercentEncoding((t.seuNumero.isEmpty() ? t.numeroDocumento : t.seuNumero).left(15)));
    }
    void lerResposta(const QJsonObject &o, RespostaBanco &r) const override
    {
        r.nossoNumero = o.value(S("nossoNumero")).toVariant().toString();
        r.linhaDigitavel = o.value(S("linhaDigitavel")).toString();
        r.codigoBarras = o.value(S("codigoBarras")).toString();
        r.pixCopiaECola = o.value(S("pixCopiaECola")).toString();
    }
    void lerRejeicoes(const QJsonObject &o, RespostaBanco &r) const override
    {
        for (const auto &v : o.value(S("violacoes")).toArray()) {
            const QJsonObject e = v.toObject();
            // The title of the whole answer serves as the code of each violation, and propriedade
            // names the offending field.
            r.rejeicoes << Rejeicao{o.value(S("title")).toString(), e.value(S("razao")).toString(), e.value(S("propriedade")).toString()};
        }
        // Without violations, the title and detail of the answer form a single rejection.
        if (r.rejeicoes.isEmpty() && (o.contains(S("title")) || o.contains(S("detail"))))
            r.rejeicoes << Rejeicao{o.value(S("title")).toString(), o.value(S("detail")).toString(), {}};
    }
};

// The comparison is exact, including upper and lower case, so callers trim the id first. An
// unknown id gives nullptr, on which both TemAdaptadorApi and CriarClienteApi rely.
std::unique_ptr<Adaptador> adaptadorDe(const QString &id)
{
    if (id == u"cobBancoDoBrasilAPI")
        return std::make_unique<AdaptadorBB>();
    if (id == u"cobItau")
        return std::make_unique<AdaptadorItau>();
    if (id == u"cobBancoob" || id == u"cobBancoSicoob")
        return std::make_unique<AdaptadorSicoob>();
    if (id == u"cobSicred")
        return std::make_unique<AdaptadorSicredi>();
    if (id == u"cobBancoInter")
        return std::make_unique<AdaptadorInter>();
    return nullptr;
}

// Sends titles for one institution and one account. It keeps the token, the TLS configuration and
// a QNetworkAccessManager between calls, so it has to be used from the thread in which it was
// created.
class ClienteApi final : public ClienteBanco {
public:
    // Nothing is read or sent at construction; certificates and token are fetched at the first
    // request.
    ClienteApi(std::unique_ptr<Adaptador> a, EnderecosApi e, CredenciaisApi c, Conta conta, bool pix, RegistroApi reg)
        : a_(std::move(a)), e_(std::move(e)), c_(std::move(c)), conta_(std::move(conta)), pix_(pix), reg_(std::move(reg))
    {
    }

    // Titles go one after another and the answers keep their order, one per title. A refusal is
    // recorded in its own answer and does not stop the titles that follow.
    QVector<RespostaBanco> Enviar(const QVector<Titulo> &titulos, Ocorrencia ocorrencia) override
    {
        QVector<RespostaBanco> r;
        for (const Titulo &t : titulos)
            r << enviarUm(t, ocorrencia);
        return r;
    }

private:
    using Retorno = https::Resposta;

    void registrar(const QString &l) const
    {
        // Calling an empty std::function throws, and the log is optional, hence the test.
        if (reg_)
            reg_(l);
    }

    void prepararTls()
    {
        // The configuration is built once and reused. The flag is set after the assignment, so if
        // building it throws, the next request tries again.
        if (tlsPronto_)
            return;
        tls_ = https::ConfiguracaoTls({c_.arqPfx, c_.senhaPfx, c_.arqCertificado, c_.arqChave, e_.caConfiavel});
        tlsPronto_ = true;
    }

    QUrl url(const QString &endereco) const
    {
        QUrl u(endereco);
        // Banco do Brasil takes the developer key in the query; the other banks get it as a header
        // in enviar. Starting from the existing query keeps the numeroConvenio that the look-up
        // has already put there.
        if (!c_.keyUser.isEmpty() && dynamic_cast<const AdaptadorBB *>(a_.get())) {
            QUrlQuery q(u);
            q.addQueryItem(S("gw-dev-app-key"), c_.keyUser);
            u.setQuery(q);
        }
        return u;
    }

    // The single way out to the network, for tokens and titles alike, so that TLS set-up, timing
    // and logging apply to both. Pass registrarCorpo as false when a body holds credentials or a
    // token.
    Retorno enviar(const QByteArray &metodo, const QUrl &u, const QByteArray &corpo, const QByteArray &tipo,
                   const QByteArray &autorizacao, bool registrarCorpo)
    {
        prepararTls();
        QList<QPair<QByteArray, QByteArray>> cabecalhos{{"Authorization", autorizacao}};
        // The key must not go both ways, so the test mirrors the one in url(). This header also
        // accompanies the token request.
        if (!c_.keyUser.isEmpty() && !dynamic_cast<const AdaptadorBB *>(a_.get()))
            cabecalhos.append({"x-api-key", c_.keyUser.toUtf8()});
        QElapsedTimer relogio;
        relogio.start();
        const Retorno ret = https::Enviar(rede_, tls_, metodo, u, corpo, tipo, cabecalhos, c_.timeoutMs);
        // the address without its query (a developer key travels there)
        registrar(QStringLiteral("%1 %2 -> %3 (%4 ms)%5")
                      .arg(QString::fromLatin1(metodo), u.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                      .arg(ret.status)
                      .arg(relogio.elapsed())
                      .arg(ret.status == 0 ? QStringLiteral(" ") + ret.erroRede : QString()));
        // The sent and received texts are logged just for title requests, and an empty body, such
        // as that of a GET, adds no line.
        if (registrarCorpo) {
            if (!corpo.isEmpty())
                registrar(QStringLiteral("  enviado: ") + QString::fromUtf8(corpo));
            if (!ret.corpo.isEmpty())
                registrar(QStringLiteral("  recebido: ") + QString::fromUtf8(ret.corpo));
        }
        return ret;
    }

    // True with a valid token; otherwise the answer that refused it (status 0 when unanswered).
    bool obterToken(Retorno &falha)
    {
        // A token serves successive titles until validade_. An empty token_ means there is none,
        // which is how enviarUm forces a renewal.
        if (!token_.isEmpty() && QDateTime::currentDateTimeUtc() < validade_)
            return true;
        QUrlQuery form;
        form.addQueryItem(S("grant_type"), S("client_credentials"));
        if (!c_.scope.isEmpty())
            form.addQueryItem(S("scope"), c_.scope);
        QByteArray aut;
        // Without a secret the client id goes in the form; with one, both travel in the Basic
        // header and the form leaves the id out. For id "a" and secret "b" the header is "Basic
        // YTpi".
        if (c_.clientSecret.isEmpty())
            form.addQueryItem(S("client_id"), c_.clientId);
        else
            aut = "Basic " + (c_.clientId.toUtf8() + ':' + c_.clientSecret.toUtf8()).toBase64();
        // the token's answer carries the token: its body is never logged
        const Retorno r = enviar("POST", QUrl(e_.token), form.toString(QUrl::FullyEncoded).toUtf8(),
                                 "application/x-www-form-urlencoded", aut, false);
        // The refusal is handed back as it came, so the title's answer ends up with the HTTP code
        // and body of the token endpoint.
        if (r.status != 200) {
            falha = r;
            return false;
        }
        const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
        token_ = o.value(S("access_token")).toString();
        // Thirty seconds are taken off so that a token does not expire on its way to the bank: 300
        // gives 270 seconds. A missing or non-numeric expires_in counts as 3600, and a value under
        // 30 gives 0, so the next request asks for a new token. UTC keeps daylight-saving changes
        // out of the comparison.
        validade_ = QDateTime::currentDateTimeUtc().addSecs(std::max(0, o.value(S("expires_in")).toInt(3600) - 30));
        // The status here is 200. It must be changed to 0, or enviarUm would take the token's
        // answer for a successful answer about the title.
        if (token_.isEmpty()) {
            falha = r;
            falha.status = 0;
            falha.erroRede = QStringLiteral("O banco não devolveu o token de acesso.");
            return false;
        }
        return true;
    }

    // Carries one title through request, token, sending and reading. Refusals and missing answers
    // come back inside the RespostaBanco, so the caller has to look at httpCode, msgRetorno and
    // rejeicoes.
    RespostaBanco enviarUm(const Titulo &t, Ocorrencia oc)
    {
        RespostaBanco resp;
        QString base = e_.base;
        // The resources bring their own leading slash, so a base ending in "api//" still gives
        // "api/boletos".
        while (base.endsWith(u'/'))
            base.chop(1);
        // Any operation other than registration and look-up is treated as a write-off from here
        // on.
        const bool registro = oc == Ocorrencia::Registro, consulta = oc == Ocorrencia::Consulta;
        // The body is built once, before the loop, so a second attempt sends exactly the same
        // content.
        const QJsonObject corpo = registro ? a_->corpoRegistro(t, conta_, pix_) : consulta ? QJsonObject() : a_->corpoBaixa(t, conta_);
        const QByteArray metodo = registro ? a_->metodoRegistro() : consulta ? QByteArray("GET") : a_->metodoBaixa();
        const QUrl u = url(base + (registro ? a_->recursoRegistro() : consulta ? a_->recursoConsulta(t, conta_) : a_->recursoBaixa(t, conta_)));
        Retorno r;
        // At most two attempts: the second exists just to replace a token that the bank refused.
        for (int tentativa = 0; tentativa < 2; ++tentativa) {
            // On failure r already holds the refusal, or status 0, and the code after the loop
            // reports it like an answer to the title.
            if (!obterToken(r))
                break;
            r = enviar(metodo, u, consulta ? QByteArray() : QJsonDocument(corpo).toJson(QJsonDocument::Compact), "application/json",
                       "Bearer " + token_.toUtf8(), true);
            // A token may be refused before its stated expiry. Clearing it makes obterToken fetch
            // another; a second 401 falls through and is reported as a refusal.
            if (r.status == 401 && tentativa == 0) {
                token_.clear();
                continue;
            }
            break;
        }
        // Code and raw text are kept before any reading, so the caller has them even when the body
        // turns out not to be JSON.
        resp.httpCode = r.status;
        resp.json = QString::fromUtf8(r.corpo);
        // Nothing was answered, so codRetorno stays unset and the network error becomes the
        // message.
        if (r.status == 0) {
            resp.msgRetorno = r.erroRede;
            return resp;
        }
        resp.codRetorno = QString::number(r.status);
        // A body that is not JSON, such as a proxy's HTML page, gives an empty object. In the
        // error branch that leads to the plain "HTTP 502" kind of message.
        QJsonParseError erro;
        const QJsonDocument doc = QJsonDocument::fromJson(r.corpo, &erro);
        const QJsonObject o = doc.object();
        if (r.status >= 200 && r.status <= 299) {
            // a title's answer that cannot be read says nothing of the title: no answer
            if ((registro || consulta) && (erro.error != QJsonParseError::NoError || !doc.isObject())) {
                // Code 0 marks the outcome as unknown, while codRetorno keeps the real status, for
                // example "200". A write-off is exempt from this check, so a 204 with an empty
                // body still counts as requested.
                resp.httpCode = 0;
                resp.msgRetorno = QStringLiteral("Resposta ilegível do banco (HTTP %1).").arg(r.status);
                return resp;
            }
            resp.msgRetorno = registro ? QStringLiteral("Título registrado") : consulta ? QStringLiteral("Título encontrado")
                                                                                        : QStringLiteral("Baixa solicitada");
            a_->lerResposta(o, resp);
        } else {
            a_->lerRejeicoes(o, resp);
            // When rejections were read, they carry the reasons and msgRetorno is left as it was.
            // Otherwise the OAuth key error_description is tried, which also explains a refused
            // token, and last the bare status.
            if (resp.rejeicoes.isEmpty()) {
                resp.msgRetorno = o.value(S("error_description")).toString();
                if (resp.msgRetorno.isEmpty())
                    resp.msgRetorno = QStringLiteral("HTTP %1").arg(r.status);
            }
        }
        return resp;
    }

    std::unique_ptr<Adaptador> a_;
    EnderecosApi e_;
    CredenciaisApi c_;
    Conta conta_;
    // Affects registration alone; write-off and look-up do not consult it.
    bool pix_;
    RegistroApi reg_;
    // One manager for all requests lets Qt keep connections open and reuse them between titles.
    QNetworkAccessManager rede_;
    // Holds Qt's defaults until prepararTls replaces it at the first request.
    QSslConfiguration tls_ = QSslConfiguration::defaultConfiguration();
    bool tlsPronto_ = false;
    QString token_;
    // Belongs to token_ and is kept in UTC; the two are set together in obterToken.
    QDateTime validade_;
};

} // namespace

// Reads the addresses from the institution's group: "cobItau" in the test environment gives
// cobItau/Homologacao/Base and its Token. CAConfiavel has no environment prefix, so both
// environments share it.
std::optional<EnderecosApi> LerEnderecosBoleto(const QString &pasta, const QString &instituicao, bool homologacao)
{
    QSettings s(QDir(pasta).filePath(QStringLiteral("EnderecosBoleto.ini")), QSettings::IniFormat);
    s.beginGroup(instituicao.trimmed());
    const QString amb = homologacao ? QStringLiteral("Homologacao") : QStringLiteral("Producao");
    EnderecosApi e{s.value(amb + QStringLiteral("/Base")).toString().trimmed(), s.value(amb + QStringLiteral("/Token")).toString().trimmed(),
                   s.value(QStringLiteral("CAConfiavel")).toString().trimmed()};
    // Both addresses are needed, the token one before any title can be sent. A missing file reads
    // as empty values and so ends here too.
    if (e.base.isEmpty() || e.token.isEmpty())
        return std::nullopt;
    return e;
}

// Asks the same factory that CriarClienteApi uses, so the two cannot disagree about which
// institutions are covered.
bool TemAdaptadorApi(const QString &instituicao) { return adaptadorDe(instituicao.trimmed()) != nullptr; }

std::unique_ptr<ClienteBanco> CriarClienteApi(const QString &instituicao, const EnderecosApi &enderecos,
                                              const CredenciaisApi &credenciais, const Conta &beneficiario, bool pix,
                                              RegistroApi registro)
{
    auto a = adaptadorDe(instituicao.trimmed());
    // An institution without an adapter gives no client, so the caller must test the pointer
    // before use.
    if (!a)
        return nullptr;
    return std::make_unique<ClienteApi>(std::move(a), enderecos, credenciais, beneficiario, pix, std::move(registro));
}

} // namespace boleto
