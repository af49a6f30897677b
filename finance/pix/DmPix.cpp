/*
 * Creates, queries, removes and refunds Pix charges through one payment provider (PSP) at a time,
 * and records the outcome in the PIX table. ConfigurarPSP must succeed first: it joins the company
 * row, the provider row and the addresses of an ini file, and leaves client, key and bank code in
 * members that the later calls read. Failures of those calls come back as false or a result code,
 * with a text in AErro. The free functions near the end write to the database and commit by
 * themselves, and SelarSegredosPix moves older credentials to the provider rows and protects those
 * still in clear.
 */
#include "finance/pix/DmPix.h"

#include <QUuid>

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/pix/BrCode.h"
#include "base/dialogo/Dialogo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <array>

namespace pix {

using db::Decimal;

namespace {

// The receiver and the older keys are the active company's (the first row only when no company
// is active yet).
QString filtroEmpresaAtiva(const TDados &d)
{
    // Goes at the end of a SELECT FIRST 1 on EMPRESA. It names :EMPRESA_ATIVA only when
    // parametrosEmpresaAtiva binds a value for it.
    return d.idEmpresa > 0 ? QStringLiteral("WHERE CODIGO = :EMPRESA_ATIVA") : QStringLiteral("ORDER BY CODIGO");
}
QVariantHash parametrosEmpresaAtiva(const TDados &d)
{
    // Uses the same test as filtroEmpresaAtiva, so that placeholder and value come and go
    // together; change both at once.
    return d.idEmpresa > 0 ? QVariantHash{{QStringLiteral("EMPRESA_ATIVA"), d.idEmpresa}} : QVariantHash{};
}

// The index is the bank code, so the order is fixed: 3 is SICOOB and 15 is SHIPAY.
// CodigoPSPPorNome also compares these texts with the names stored in PIX.PSP, so a renamed entry
// would no longer match older rows.
const std::array<const char *, 16> kNomes = {
    "BANCO DO BRASIL", "GERENCIANET/EFI", "SANTANDER", "SICOOB", "BRADESCO", "PIX ESTATICO", "MERCADO PAGO", "ITAU",
    "SICREDI", "BANCO INTER", "C6 BANK", "BANRISUL", "AILOS", "PAGSEGURO", "CIELO", "SHIPAY"};

// One row of PIX_PSP_CONFIG with its secrets already revealed. The flag existe tells a missing row
// from a row whose columns are empty.
struct LinhaPsp {
    bool existe = false;
    QString chave, clientId, clientSecret, accessToken, developerKey, arqCert, arqChave, arqPfx, senhaPfx;
    int expiracao = 3600;
};

QString texto(const db::Query &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asString().trimmed(); }

// An empty column stays empty without going through revelarSegredo. The trim comes after
// revealing, because blanks can sit inside the protected text.
QString aberto(const QString &armazenado)
{
    return armazenado.isEmpty() ? QString() : cripto::revelarSegredo(armazenado).trimmed();
}

// A missing row is no error: the caller gets empty texts, 3600 seconds and existe still false.
LinhaPsp lerLinha(db::Connection &c, int banco)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT * FROM PIX_PSP_CONFIG WHERE CODIGO = :C"), {{QStringLiteral("C"), banco}});
    LinhaPsp l;
    if (!q.next())
        return l;
    l.existe = true;
    l.chave = texto(q, "CHAVE_PIX");
    l.clientId = texto(q, "CLIENT_ID");
    l.clientSecret = aberto(texto(q, "CLIENT_SECRET"));
    l.accessToken = aberto(texto(q, "ACCESS_TOKEN"));
    l.developerKey = aberto(texto(q, "DEVELOPER_KEY"));
    l.arqCert = texto(q, "ARQ_CERTIFICADO");
    l.arqChave = texto(q, "ARQ_CHAVE_PRIVADA");
    l.arqPfx = texto(q, "ARQ_PFX");
    l.senhaPfx = aberto(texto(q, "SENHA_PFX"));
    // NULL, zero and negative lifetimes become one hour: NULL gives 3600, 0 gives 3600, 900 stays
    // 900.
    const qint64 e = q.field(QStringLiteral("EXPIRACAO_SEG")).isNull() ? 3600 : q.field(QStringLiteral("EXPIRACAO_SEG")).asInt();
    l.expiracao = e < 1 ? 3600 : int(e);
    return l;
}

QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }

} // namespace

// True for 0 to 4 and 7 to 14. ConfigurarPSP accepts 6 and 15 as well, but charges, queries,
// refunds and the list of received Pix are refused for them through this test.
bool PspFalaApiPadrao(int ABanco) { return ABanco >= 0 && ABanco <= 15 && ABanco != 5 && ABanco != 6 && ABanco != 15; }

TDmPix::TDmPix(TDados &dados) : FDados(dados) {}
TDmPix::~TDmPix() = default;

// One module serves all callers. When it is made again the former one is destroyed, so ask for it
// at each use instead of keeping the reference. Dados must already point to an object, because it
// is dereferenced here.
TDmPix &TDmPix::DmPix()
{
    // Made again when the data module changed (a test's own).
    static std::unique_ptr<TDmPix> modulo;
    if (!modulo || &modulo->FDados != Dados)
        modulo = std::make_unique<TDmPix>(*Dados);
    return *modulo;
}

QString TDmPix::NomePSP(int ABanco)
{
    // The range is tested before the cast to size_t, since a negative code would turn into a huge
    // index. Code 16 gives "PSP 16".
    if (ABanco >= 0 && ABanco < int(kNomes.size()))
        return QString::fromLatin1(kNomes[size_t(ABanco)]);
    return QStringLiteral("PSP ") + QString::number(ABanco);
}

// Outer blanks and case do not matter: " sicoob " gives 3. An empty or unknown name falls back to
// the company's API_PIX_BANCO, and to 0 when that is not a number.
int TDmPix::CodigoPSPPorNome(const QString &ANome)
{
    const QString n = ANome.trimmed().toUpper();
    for (size_t i = 0; i < kNomes.size(); ++i)
        if (!n.isEmpty() && n == QLatin1String(kNomes[i]))
            return int(i);
    bool ok = false;
    const int codigo = LerCampoEmpresa(QStringLiteral("API_PIX_BANCO")).toInt(&ok);
    return ok ? codigo : 0;
}

QString TDmPix::LerCampoEmpresa(const QString &campo)
{
    // A column name cannot be bound as a parameter, so campo is placed in the SQL text itself;
    // this list limits what can get there. Any other name returns empty without a query, so a new
    // column has to be added here before it can be read.
    static const QStringList permitidos = {QStringLiteral("API_PIX_BANCO"), QStringLiteral("CLIENTID_BB"),
                                           QStringLiteral("CLIENTSECRET_BB"), QStringLiteral("APPKEY_BB"),
                                           QStringLiteral("CHAVE_PIX_BB"), QStringLiteral("ACCESSTOKEN_MERCADOPAGO"),
                                           QStringLiteral("CHAVE_PIX")};
    if (!permitidos.contains(campo))
        return QString();
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 %1 FROM EMPRESA %2").arg(campo, filtroEmpresaAtiva(FDados)), parametrosEmpresaAtiva(FDados));
    return q.next() ? q.field(0).asString().trimmed() : QString();
}

// The key in provider row 5 wins over the CHAVE_PIX of the company. It is read straight from the
// database, so no provider has to be configured and the current one is not disturbed.
QString TDmPix::ChavePixEstatica()
{
    const LinhaPsp l = lerLinha(FDados.Conexao, 5);
    return l.chave.isEmpty() ? LerCampoEmpresa(QStringLiteral("CHAVE_PIX")) : l.chave;
}

// Reads everything again at each call, so changed credentials count from the next call on.
// FCliente, FChave and FBancoAtual are set only at the end: after an exception they still belong
// to the provider configured before, and the caller must not go on as if ABanco were active.
void TDmPix::ConfigurarPSP(int ABanco)
{
    FExpiracaoSeg = 3600;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 RAZAO, CIDADE, UF, CEP, API_PIX_AMBIENTE FROM EMPRESA ") + filtroEmpresaAtiva(FDados),
           parametrosEmpresaAtiva(FDados));
    if (!q.next())
        throw std::runtime_error("Cadastro da EMPRESA nao encontrado.");
    // Zero is production; other values mean the test environment, which changes the addresses read
    // below and the token of code 3.
    const bool producao = q.field(QStringLiteral("API_PIX_AMBIENTE")).asInt() == 0;
    const LinhaPsp l = lerLinha(FDados.Conexao, ABanco);
    if (l.existe)
        FExpiracaoSeg = l.expiracao;

    if (ABanco == 6 && !producao)
        throw std::runtime_error(
            "O Mercado Pago so gera PIX em PRODUCAO - nao funciona em homologacao/teste.\r\n\r\nNa aba \"API PIX\" do "
            "cadastro da Empresa, defina o Ambiente como \"Producao\" e use as credenciais de producao do Mercado Pago.");
    // Code 5 is the static key, which needs no client. Codes 6 and 15 pass here although they
    // cannot create charges, so that ConfiguracaoValida can check their credentials.
    if (ABanco == 5 || ABanco < 0 || ABanco > 15)
        throw std::runtime_error(QStringLiteral("API PIX %1 não suportada pela cobrança PIX dinâmica.").arg(ABanco).toStdString());

    CredenciaisPSP cred;
    cred.clientId = l.clientId;
    cred.clientSecret = l.clientSecret;
    QString chave = l.chave;
    switch (ABanco) {
    // Each value missing from the provider row is taken from the older company column, one by one,
    // so a partly filled row is completed and not replaced.
    case 0:
        if (cred.clientId.isEmpty())
            cred.clientId = LerCampoEmpresa(QStringLiteral("CLIENTID_BB"));
        if (cred.clientSecret.isEmpty())
            cred.clientSecret = aberto(LerCampoEmpresa(QStringLiteral("CLIENTSECRET_BB")));
        cred.developerKey = l.developerKey.isEmpty() ? LerCampoEmpresa(QStringLiteral("APPKEY_BB")) : l.developerKey;
        if (chave.isEmpty())
            chave = LerCampoEmpresa(QStringLiteral("CHAVE_PIX_BB"));
        break;
    // The client secret is not passed on for this provider, and ACCESS_TOKEN serves as a fixed
    // token in the test environment only; in production tokenFixo stays empty.
    case 3:
        cred.clientSecret.clear();
        cred.tokenFixo = producao ? QString() : l.accessToken;
        break;
    // Works with the access token alone, so id and secret are cleared even when the row has them.
    // The token of the row comes before the one in the company column.
    case 6:
        cred.clientId.clear();
        cred.clientSecret.clear();
        cred.tokenFixo = l.accessToken.isEmpty() ? aberto(LerCampoEmpresa(QStringLiteral("ACCESSTOKEN_MERCADOPAGO")))
                                                 : l.accessToken;
        break;
    // Keeps id and secret from the row and adds the fixed token. The Pix key is dropped, and
    // ConfiguracaoValida asks for none here.
    case 15:
        cred.tokenFixo = l.accessToken;
        chave.clear();
        break;
    default:
        break;
    }
    if (ABanco != 15) {
        cred.arqPfx = l.arqPfx;
        cred.senhaPfx = l.senhaPfx;
        cred.arqCertificado = l.arqCert;
        cred.arqChavePrivada = l.arqChave;
    }

    // Bank 3 in test reads Base, Token and Escopo under Teste in the group PSP3, while CAConfiavel
    // is shared by both environments. An absent entry comes back empty; an empty Base is reported
    // only when a charge or refund is attempted.
    const QString ini = QDir(FDados.PastaPrograma()).filePath(QStringLiteral("EnderecosPix.ini"));
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("PSP%1").arg(ABanco));
    const QString amb = producao ? QStringLiteral("Producao") : QStringLiteral("Teste");
    EnderecosPSP e{s.value(amb + QStringLiteral("/Base")).toString(), s.value(amb + QStringLiteral("/Token")).toString(),
                   s.value(amb + QStringLiteral("/Escopo")).toString()};
    cred.caConfiavel = s.value(QStringLiteral("CAConfiavel")).toString();
    s.endGroup();

    // The same settings keep their client, and with it the token until it expires.
    const QByteArray assinatura = QCryptographicHash::hash(
        QStringList{e.base, e.token, e.escopo, cred.clientId, cred.clientSecret, cred.developerKey, cred.tokenFixo, cred.arqPfx,
                    cred.senhaPfx, cred.arqCertificado, cred.arqChavePrivada, cred.caConfiavel}
            .join(QChar(0x1F)).toUtf8(),
        QCryptographicHash::Sha256);
    // There is one client per bank code, and the reference writes straight into the map. The
    // signature covers the addresses and every credential field set above, so a change in one of
    // them makes a new client; a field added to CredenciaisPSP has to join that list, or the old
    // client would stay in use. Key and expiry are left out because they travel with each charge.
    auto &guardado = FClientes[ABanco];
    if (!guardado.second || guardado.first != assinatura)
        guardado = {assinatura, std::make_shared<ClientePSP>(e, cred)};
    FCliente = guardado.second;
    FChave = chave;
    FBancoAtual = ABanco;
    // Kept for the checks of ConfiguracaoValida.
    FCredClientId = cred.clientId;
    FCredSecret = cred.clientSecret;
    FCredDevKey = cred.developerKey;
    // Can differ from what the client received: for code 3 in production the client has no fixed
    // token, yet the ACCESS_TOKEN of the row is kept here.
    FCredToken = cred.tokenFixo.isEmpty() ? l.accessToken : cred.tokenFixo;
    // Tells only that a certificate file is named, not that it exists or can be opened.
    FCredCertificado = !cred.arqPfx.isEmpty() || !cred.arqCertificado.isEmpty();
    FBase = e.base;
}

// For codes other than 5 this also switches the module to ABanco, since it checks what
// ConfigurarPSP has loaded. A caller busy with another provider must configure that one again
// afterwards. Nothing is sent to the provider, so good-looking credentials may still be refused
// later.
bool TDmPix::ConfiguracaoValida(int ABanco, QString &AMsg)
{
    AMsg.clear();
    if (ABanco == 5) {
        if (ChavePixEstatica().isEmpty())
            AMsg = QStringLiteral("Informe a Chave PIX estatica em \"Configurar credenciais\".");
        return AMsg.isEmpty();
    }
    try {
        ConfigurarPSP(ABanco);
    } catch (const std::exception &e) {
        AMsg = QString::fromUtf8(e.what());
        return false;
    }
    const bool id = !FCredClientId.isEmpty(), sec = !FCredSecret.isEmpty(), chave = !FChave.isEmpty();
    const QString nome = NomePSP(ABanco);
    // Keeps the first message only, so the order of the calls in each case is the order of
    // priority. With both CLIENT_ID and key missing, code 3 reports just the CLIENT_ID.
    auto falta = [&](bool ok, const QString &msg) {
        if (AMsg.isEmpty() && !ok)
            AMsg = msg;
    };
    switch (ABanco) {
    case 0:
        falta(id && sec, QStringLiteral("Informe Client ID e Client Secret do Banco do Brasil (aba PIX do cadastro da Empresa)."));
        falta(!FCredDevKey.isEmpty(), QStringLiteral("Informe a Application Key (APPKEY) do Banco do Brasil."));
        falta(chave, QStringLiteral("Informe a Chave PIX do Banco do Brasil."));
        break;
    case 1:
        falta(id && sec, QStringLiteral("Preencha CLIENT_ID e CLIENT_SECRET na tabela PIX_PSP_CONFIG (codigo 1 - GerenciaNet/Efi)."));
        falta(FCredCertificado, QStringLiteral("GerenciaNet/Efi exige certificado: preencha ARQ_PFX (e SENHA_PFX) na tabela PIX_PSP_CONFIG (codigo 1)."));
        falta(chave, QStringLiteral("Preencha CHAVE_PIX na PIX_PSP_CONFIG (codigo 1)."));
        break;
    case 2:
        falta(id && sec, QStringLiteral("Preencha CLIENT_ID e CLIENT_SECRET na tabela PIX_PSP_CONFIG (codigo 2 - Santander)."));
        falta(FCredCertificado, QStringLiteral("Santander exige certificado: preencha ARQ_PFX ou ARQ_CERTIFICADO/ARQ_CHAVE_PRIVADA na PIX_PSP_CONFIG (codigo 2)."));
        falta(chave, QStringLiteral("Preencha CHAVE_PIX na PIX_PSP_CONFIG (codigo 2)."));
        break;
    // No secret is asked for, because ConfigurarPSP has cleared it for this code.
    case 3:
        falta(id, QStringLiteral("Preencha CLIENT_ID na tabela PIX_PSP_CONFIG (codigo 3 - Sicoob)."));
        falta(chave, QStringLiteral("Preencha CHAVE_PIX na PIX_PSP_CONFIG (codigo 3)."));
        break;
    case 4:
        falta(id && sec, QStringLiteral("Preencha CLIENT_ID e CLIENT_SECRET na tabela PIX_PSP_CONFIG (codigo 4 - Bradesco)."));
        falta(chave, QStringLiteral("Preencha CHAVE_PIX na PIX_PSP_CONFIG (codigo 4)."));
        break;
    case 6:
        falta(!FCredToken.isEmpty(), QStringLiteral("Informe o Access Token do Mercado Pago (botao Configurar credenciais)."));
        break;
    case 15:
        falta(id && sec && !FCredToken.isEmpty(),
              QStringLiteral("Preencha Client ID, Secret Key e Access Key do Shipay (botao Configurar credenciais)."));
        break;
    // Codes outside 0 to 15 cannot get here: ConfigurarPSP has thrown for them and its text was
    // returned.
    default:   // 7 to 14
        falta(id && sec, QStringLiteral("Preencha Client ID e Client Secret de ") + nome + QStringLiteral(" (botao Configurar credenciais)."));
        falta(chave, QStringLiteral("Preencha a Chave PIX de ") + nome + QStringLiteral("."));
        break;
    }
    return AMsg.isEmpty();
}

static QString semEndereco(int banco)
{
    return QStringLiteral("Enderecos da API PIX de ") + TDmPix::NomePSP(banco)
        + QStringLiteral(" nao configurados (EnderecosPix.ini, secao PSP%1).").arg(banco);
}

static QString indisponivel(int banco)
{
    return QStringLiteral("O PSP ") + TDmPix::NomePSP(banco)
        + QStringLiteral(" ainda nao esta disponivel nesta versao do sistema para cobranca PIX dinamica.");
}

bool TDmPix::CriarCobranca(const Decimal &AValor, const QString &ADescricao, const QString &ANomeDevedor,
                           const QString &ADocDevedor, QString &ATxId, QString &ABRCode, QString &AErro,
                           const QString &ATxIdPedido)
{
    // Copied before the outputs are cleared: a caller may pass the same variable as ATxId and
    // ATxIdPedido, and the clear below would empty the requested id.
    const QString txidPedido = ATxIdPedido.trimmed();
    ATxId.clear();
    ABRCode.clear();
    AErro.clear();
    // Zero means that no answer was recorded, as when a check below refuses the charge or the
    // client call throws.
    FUltimoHttp = 0;
    if (FBancoAtual < 0) {
        AErro = QStringLiteral("PSP nao configurado (chame ConfigurarPSP antes).");
        return false;
    }
    if (AValor <= Decimal()) {
        AErro = QStringLiteral("Valor da cobranca deve ser maior que zero.");
        return false;
    }
    if (!PspFalaApiPadrao(FBancoAtual)) {
        AErro = indisponivel(FBancoAtual);
        return false;
    }
    if (FBase.isEmpty()) {
        AErro = semEndereco(FBancoAtual);
        return false;
    }
    try {
        PedidoCobranca p;
        p.txid = txidPedido;
        p.chave = FChave;
        p.expiracaoSeg = FExpiracaoSeg;
        p.valor = AValor.rounded(2);
        // Cut to the 140 characters that the Pix API accepts in this field; the debtor's name
        // below is cut to 200 for the same reason.
        p.solicitacao = ADescricao.left(140);
        const QString doc = ADocDevedor.trimmed();
        // The length alone decides: 11 characters go as cpf, 14 as cnpj. Punctuation counts too,
        // so the document must come as bare digits. The name is sent only along with a document.
        if (!doc.isEmpty()) {
            (doc.size() <= 11 ? p.cpf : p.cnpj) = doc;
            p.nome = ANomeDevedor.trimmed().left(200);
        }
        Cobranca c;
        Problema prob;
        const bool criada = FCliente->criarCobranca(p, c, prob);
        // The client returns just true or false, so 201 stands for any success; on failure it is
        // the status the client reported.
        FUltimoHttp = criada ? 201 : prob.status;
        if (!criada) {
            AErro = prob.texto();
            if (AErro.isEmpty())
                AErro = QStringLiteral("Falha ao criar a cobranca PIX (sem detalhe do PSP).");
            return false;
        }
        // When the answer carries no txid, the requested one is used.
        ATxId = c.txid.isEmpty() ? txidPedido : c.txid;
        ABRCode = c.pixCopiaECola;
        // An answer may bring only the location of the charge. The copy-and-paste text is then
        // built here from that location and the name and city of the company.
        if (ABRCode.isEmpty() && !c.location.isEmpty()) {
            db::Query q(FDados.Conexao);
            q.exec(QStringLiteral("SELECT FIRST 1 RAZAO, CIDADE FROM EMPRESA ") + filtroEmpresaAtiva(FDados), parametrosEmpresaAtiva(FDados));
            q.next();
            ABRCode = brCodeDinamico({c.location, q.field(0).asString(), q.field(1).asString(), std::nullopt});
        }
        // At this point the charge already exists at the provider. A result of false with
        // FUltimoHttp at 201 therefore does not mean that nothing was created.
        if (ATxId.isEmpty() || ABRCode.isEmpty()) {
            AErro = QStringLiteral("PSP nao retornou txid/BRCode da cobranca.");
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        AErro = QString::fromUtf8(e.what());
        return false;
    }
}

// The Id128 form has 32 hexadecimal digits with no braces or hyphens, which fits the 26 to 35
// letters and digits Pix demands of such a txid.
QString TDmPix::NovoTxId() { return QUuid::createUuid().toString(QUuid::Id128); }

// Common body of ConsultarCobranca and RemoverCobranca, whose client methods have the same
// signature and come in as a member pointer. AFalha is the text used when the provider gives no
// detail.
bool TDmPix::PedirCobranca(const QString &ATxId, bool (ClientePSP::*AOperacao)(const QString &, Cobranca &, Problema &),
                          const QString &AFalha, Cobranca &ACobranca, QString &AErro)
{
    AErro.clear();
    FUltimoHttp = 0;
    if (ATxId.trimmed().isEmpty()) {
        AErro = QStringLiteral("TxId vazio.");
        return false;
    }
    // A null client means that ConfigurarPSP has not succeeded yet; with a client present, it is
    // the provider that does not support the operation. The two cases get different texts.
    if (!FCliente || !PspFalaApiPadrao(FBancoAtual)) {
        AErro = FCliente ? indisponivel(FBancoAtual) : QStringLiteral("PSP nao configurado (chame ConfigurarPSP antes).");
        return false;
    }
    try {
        Problema prob;
        // The inner parentheses are required, because a function call binds tighter than the
        // member pointer operator.
        const bool ok = ((*FCliente).*AOperacao)(ATxId.trimmed(), ACobranca, prob);
        FUltimoHttp = ok ? 200 : prob.status;
        if (!ok) {
            AErro = prob.texto();
            if (AErro.isEmpty())
                AErro = AFalha;
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        AErro = QString::fromUtf8(e.what());
        return false;
    }
}

bool TDmPix::ConsultarCobranca(const QString &ATxId, QString &AStatus, QString &AE2EId, QString &AErro)
{
    Cobranca c;
    const bool ok = PedirCobranca(ATxId, &ClientePSP::consultarCobranca, QStringLiteral("Falha ao consultar a cobranca PIX."), c, AErro);
    // Both outputs are overwritten on failure too, so test the result before using them.
    AStatus = c.status;
    AE2EId = c.e2eid;
    return ok;
}

bool TDmPix::RemoverCobranca(const QString &ATxId, QString &AStatus, QString &AErro)
{
    Cobranca c;
    const bool ok = PedirCobranca(ATxId, &ClientePSP::removerCobranca, QStringLiteral("Falha ao remover a cobranca PIX."), c, AErro);
    // A removal that succeeds without a status in the answer is reported with the name the Pix API
    // gives to a charge removed by its receiver. On failure the status is empty.
    AStatus = !ok ? QString() : c.status.isEmpty() ? QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR") : c.status;
    return ok;
}

// Needs the end-to-end id of a payment already made, not the txid of the charge. AIdDevolucao is
// chosen by the caller and identifies the refund at the provider. The PIX table is not touched
// here: marking the row is left to the caller.
TResultadoDevolucao TDmPix::EstornarPix(const QString &AE2EId, const Decimal &AValor, const QString &AIdDevolucao,
                                        QString &AErro)
{
    AErro.clear();
    if (FBancoAtual < 0) {
        AErro = QStringLiteral("PSP nao configurado (chame ConfigurarPSP antes).");
        return TResultadoDevolucao::Falha;
    }
    if (AE2EId.trimmed().isEmpty()) {
        AErro = QStringLiteral("endToEndId (e2eid) vazio - somente PIX dinamico confirmado pode ser devolvido.");
        return TResultadoDevolucao::Falha;
    }
    if (AValor <= Decimal()) {
        AErro = QStringLiteral("Valor da devolucao deve ser maior que zero.");
        return TResultadoDevolucao::Falha;
    }
    if (!PspFalaApiPadrao(FBancoAtual)) {
        AErro = indisponivel(FBancoAtual);
        return TResultadoDevolucao::Falha;
    }
    if (FBase.isEmpty()) {
        AErro = semEndereco(FBancoAtual);
        return TResultadoDevolucao::Falha;
    }
    try {
        QString status;
        Problema prob;
        // True means only that the request was answered; whether the money went back is told by
        // status, which is examined below.
        if (!FCliente->devolver(AE2EId.trimmed(), AIdDevolucao.trimmed(), AValor.rounded(2), status, prob)) {
            AErro = prob.texto();
            if (AErro.isEmpty())
                AErro = QStringLiteral("Falha ao solicitar a devolucao do PIX.");
            return TResultadoDevolucao::Falha;
        }
        // Logged before the status is judged, so a refund the provider did not carry out leaves a
        // line as well.
        GravarLogPix(QStringLiteral("Devolucao solicitada e2eid=%1 id=%2 valor=%3 status=%4")
                         .arg(AE2EId.trimmed(), AIdDevolucao.trimmed(), AValor.toString(2), status));
        if (status == QLatin1String("DEVOLVIDO"))
            return TResultadoDevolucao::Devolvido;
        if (status == QLatin1String("EM_PROCESSAMENTO")) {
            // AErro is filled here although this is no failure, so callers must decide by the
            // result and not by an empty AErro.
            AErro = QStringLiteral("Devolucao em processamento no PSP; consulte novamente mais tarde.");
            return TResultadoDevolucao::EmProcessamento;
        }
        AErro = QStringLiteral("Devolucao nao realizada pelo PSP (status %1).")
                    .arg(status.isEmpty() ? QStringLiteral("nao informado") : status);
        return TResultadoDevolucao::Falha;
    } catch (const std::exception &e) {
        AErro = QString::fromUtf8(e.what());
        return TResultadoDevolucao::Falha;
    }
}

// Returns one page; ALista is emptied first, so pages do not add up. Unlike the calls above it
// catches nothing and leaves FUltimoHttp alone, so an exception from the client would reach the
// caller.
bool TDmPix::PixRecebidos(const QDateTime &AInicio, const QDateTime &AFim, int APagina, int AItens,
                          std::vector<PixRecebido> &ALista, QString &AErro)
{
    AErro.clear();
    ALista.clear();
    if (!FCliente || !PspFalaApiPadrao(FBancoAtual)) {
        AErro = FCliente ? indisponivel(FBancoAtual) : QStringLiteral("PSP nao configurado (chame ConfigurarPSP antes).");
        return false;
    }
    Problema prob;
    if (!FCliente->pixRecebidos(AInicio, AFim, APagina, AItens, ALista, prob)) {
        AErro = prob.texto();
        return false;
    }
    return true;
}

// Called once the provider has returned the money, so a database error is only logged: if it
// escaped, the loop in OferecerDevolucaoVenda would count a completed refund as failed.
void TDmPix::MarcarPixDevolvido(int ACodigoPix)
{
    try {
        GravarStatusPix(FDados.Conexao, ACodigoPix, QStringLiteral("DEVOLVIDA"));
    } catch (const std::exception &e) {
        GravarLogPix(QStringLiteral("MarcarPixDevolvido: ") + QString::fromUtf8(e.what()));
    }
}

// Reads the paid Pix of the sale, asks the user once for all of them, refunds them one by one and
// shows a summary. Errors outside the single refunds go to the log and not to the caller.
void TDmPix::OferecerDevolucaoVenda(int AVenda)
{
    try {
        struct Linha { int codigo; QString e2eid; Decimal valor; QString psp; };
        std::vector<Linha> linhas;
        Decimal total;
        {
            // The rows are copied to memory and the query ends with this block, before the
            // question waits for the user and before the updates commit on the same connection.
            db::Query q(FDados.Conexao);
            // Refunded rows have status DEVOLVIDA and are not offered again. Those still in
            // processing keep CONCLUIDA, so a later call finds them once more.
            q.exec(QStringLiteral("SELECT CODIGO, COALESCE(E2EID, '') AS E2EID, VALOR, COALESCE(PSP, '') AS PSP FROM PIX "
                                  "WHERE FK_VENDA = :V AND STATUS = 'CONCLUIDA' AND COALESCE(TRIM(E2EID), '') <> '' "
                                  "ORDER BY CODIGO"),
                   {{QStringLiteral("V"), AVenda}});
            while (q.next()) {
                linhas.push_back({int(q.field(0).asInt()), q.field(1).asString(), q.field(2).asDecimal(), q.field(3).asString()});
                total += linhas.back().valor;
            }
        }
        if (linhas.empty())
            return;
        const QString pergunta = QStringLiteral("A venda ") + QString::number(AVenda) + QStringLiteral(" possui ") + moeda(total)
            + QStringLiteral(" recebido(s) via PIX.") + QStringLiteral("\r\n") + QStringLiteral("Deseja DEVOLVER o(s) PIX ao pagador agora?")
            + QStringLiteral("\r\n") + QStringLiteral("(Tambem pode ser feito depois em Financeiro > ")
            + QStringLiteral("PIX - Conciliacao e Devolucao)");
        if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), pergunta))
            return;
        int devolvidas = 0, processando = 0, falhas = 0;
        // Each row has its own try, so one failed refund does not stop the others.
        for (const Linha &l : linhas) {
            try {
                // The refund goes through the provider recorded in the row, which may differ from
                // the one the company uses now. The module stays on the provider of the last row
                // configured.
                ConfigurarPSP(CodigoPSPPorNome(l.psp));
                QString erro;
                // The refund id comes from the row code, so repeated attempts on one row carry the
                // same id: row 42 always gives DEV42.
                switch (EstornarPix(l.e2eid, l.valor, QStringLiteral("DEV") + QString::number(l.codigo), erro)) {
                case TResultadoDevolucao::Devolvido:
                    MarcarPixDevolvido(l.codigo);
                    ++devolvidas;
                    break;
                case TResultadoDevolucao::EmProcessamento:
                    ++processando;
                    GravarLogPix(QStringLiteral("Devolucao em processamento pix codigo=%1").arg(l.codigo));
                    break;
                case TResultadoDevolucao::Falha:
                    ++falhas;
                    GravarLogPix(QStringLiteral("Falha devolucao pix codigo=%1: %2").arg(l.codigo).arg(erro));
                    break;
                }
            } catch (const std::exception &e) {
                ++falhas;
                GravarLogPix(QStringLiteral("Falha devolucao: ") + QString::fromUtf8(e.what()));
            }
        }
        // With 2 refunded, 1 in processing and 1 failed, the text starts "3 devolucao(oes)
        // solicitada(s), 1 em processamento no PSP, 1 falha(s). " and then points to the screen
        // and the log. When all were refunded it ends after "solicitada(s)".
        QString msg = QString::number(devolvidas + processando) + QStringLiteral(" devolucao(oes) solicitada(s)");
        if (processando > 0)
            msg += QStringLiteral(", ") + QString::number(processando) + QStringLiteral(" em processamento no PSP");
        if (falhas > 0)
            msg += QStringLiteral(", ") + QString::number(falhas) + QStringLiteral(" falha(s). ");
        else if (processando > 0)
            msg += QStringLiteral(". ");
        if (processando > 0 || falhas > 0)
            msg += QStringLiteral("Acompanhe em Financeiro > PIX - Conciliacao e Devolucao ") + QStringLiteral("(detalhes no LogPIX.txt).");
        TDialogo::Avisar(QStringLiteral("Atenção"), msg);
    } catch (const std::exception &e) {
        GravarLogPix(QStringLiteral("OferecerDevolucaoVenda: ") + QString::fromUtf8(e.what()));
    }
}

// Lets no exception out, because it is called from catch blocks; a log that cannot be opened is
// skipped silently. The text is written as Latin-1, so characters outside that set are lost.
void TDmPix::GravarLogPix(const QString &texto)
{
    try {
        QFile f(QDir(TLog::PastaPrograma()).filePath(QStringLiteral("LogPIX.txt")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray linha = (QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" - ")
                                  + texto + QStringLiteral("\r\n")).toLatin1();
        f.write(linha);   // one write of an append-mode file: lines of two programs do not mix
    } catch (...) {
    }
}

namespace {
// Runs f and commits, or rolls back and passes the first exception on; an error in the rollback
// itself is swallowed so that it does not hide the cause. The commit is made on c, so do not call
// this with other unfinished writes pending there.
template <class F> void gravarPix(db::Connection &c, F &&f)
{
    try {
        f();
        c.commit();
    } catch (...) {
        try {
            c.rollback();
        } catch (...) {
        }
        throw;
    }
}
} // namespace

// Marks the Pix as paid and links it to the sale in one transaction, so neither is saved without
// the other.
void GravarPixConcluido(db::Connection &c, int codigoPix, int venda, const QString &txid, const QString &e2eid)
{
    gravarPix(c, [&] {
        // The id is cut to 40 characters, which loses nothing of a real end-to-end id, as those
        // have 32.
        const int n = c.execute(QStringLiteral("UPDATE PIX SET STATUS = 'CONCLUIDA', E2EID = :E, DATAHORA_PAGO = CURRENT_TIMESTAMP "
                                               "WHERE CODIGO = :C"),
                                {{QStringLiteral("E"), e2eid.left(40)}, {QStringLiteral("C"), codigoPix}});
        // Throwing inside the lambda makes gravarPix roll back and hand the error to the caller.
        if (n != 1)
            throw std::runtime_error(QStringLiteral("linha %1 da tabela PIX nao encontrada").arg(codigoPix).toStdString());
        if (venda > 0)
            c.execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOPAGAMENTOPIX = :R WHERE VENDAS_MASTER = :V AND TIPO = 'I' "
                                     "AND COALESCE(CODIGOPAGAMENTOPIX, '') = ''"),
                      {{QStringLiteral("R"), e2eid.isEmpty() ? txid : e2eid}, {QStringLiteral("V"), venda}});
    });
}

// Does not count the rows changed, unlike GravarPixConcluido: an unknown code alters nothing and
// raises no error.
void GravarStatusPix(db::Connection &c, int codigoPix, const QString &status)
{
    gravarPix(c, [&] {
        c.execute(QStringLiteral("UPDATE PIX SET STATUS = :S WHERE CODIGO = :C"),
                  {{QStringLiteral("S"), status.left(40)}, {QStringLiteral("C"), codigoPix}});
    });
}

// The method already logs its own errors; the try here also covers DmPix(), which can throw while
// the module is being made.
void OferecerDevolucaoVenda(int venda)
{
    try {
        TDmPix::DmPix().OferecerDevolucaoVenda(venda);
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("OferecerDevolucaoVenda: ") + QString::fromUtf8(e.what()));
    }
}

// Returns how many secrets were moved or protected. It can run repeatedly: once the older columns
// are empty and the secrets protected, another run has nothing to seal. The single commit comes at
// the end, so an exception leaves before it.
int SelarSegredosPix(db::Connection &c)
{
    int selados = 0;
    // Older company columns into the provider rows still empty.
    db::Query e(c);
    e.exec(QStringLiteral("SELECT FIRST 1 CODIGO, CLIENTID_BB, CLIENTSECRET_BB, APPKEY_BB, CHAVE_PIX_BB, ACCESSTOKEN_MERCADOPAGO, "
                          "CHAVE_PIX FROM EMPRESA ORDER BY CODIGO"));
    if (e.next()) {
        auto v = [&](const char *n) { return e.field(QString::fromLatin1(n)).asString().trimmed(); };
        const QString clientId = v("CLIENTID_BB"), secret = v("CLIENTSECRET_BB"), appKey = v("APPKEY_BB"),
                      chaveBB = v("CHAVE_PIX_BB"), tokenMP = v("ACCESSTOKEN_MERCADOPAGO"), chave = v("CHAVE_PIX");
        // All values are in strings by now. The lambda v reads from this query, so it must not be
        // used after the close.
        e.close();
        // Fills a column only while it is blank, so a value already entered in the provider row
        // wins over the older one. The column name goes into the SQL text in both places where %1
        // stands, and comes from the literals below.
        auto preencher = [&](int linha, const char *coluna, const QString &valor) {
            if (valor.isEmpty())
                return;
            // Only protected values enter the count; ids and Pix keys are copied without being
            // counted.
            const bool segredo = cripto::segredoProtegido(valor);
            if (c.execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET %1 = :V WHERE CODIGO = :C AND COALESCE(TRIM(%1), '') = ''")
                          .arg(QString::fromLatin1(coluna)),
                      {{QStringLiteral("V"), valor}, {QStringLiteral("C"), linha}}) > 0 && segredo)
                ++selados;
        };
        preencher(0, "CLIENT_ID", clientId);
        // Revealing before protecting lets the older column hold either form, and avoids
        // protecting a value twice. This relies on revelarSegredo giving back clear text
        // unchanged.
        preencher(0, "CLIENT_SECRET", secret.isEmpty() ? QString() : cripto::protegerSegredo(cripto::revelarSegredo(secret)));
        preencher(0, "DEVELOPER_KEY", appKey.isEmpty() ? QString() : cripto::protegerSegredo(cripto::revelarSegredo(appKey)));
        preencher(0, "CHAVE_PIX", chaveBB);
        preencher(5, "CHAVE_PIX", chave);
        preencher(6, "ACCESS_TOKEN", tokenMP.isEmpty() ? QString() : cripto::protegerSegredo(cripto::revelarSegredo(tokenMP)));
        // The older secret columns are emptied (the application key is the developer key, a
        // secret too); the ids and PIX keys are no secrets and stay.
        c.execute(QStringLiteral("UPDATE EMPRESA SET CLIENTSECRET_BB = NULL, ACCESSTOKEN_MERCADOPAGO = NULL, APPKEY_BB = NULL "
                                 "WHERE CLIENTSECRET_BB IS NOT NULL OR ACCESSTOKEN_MERCADOPAGO IS NOT NULL OR APPKEY_BB IS NOT NULL"));
    }
    // Every secret still in clear is sealed.
    struct Valor { int codigo; QString coluna, texto; };
    // Gathered first and updated afterwards, so the table is not changed while the loop is still
    // reading it.
    std::vector<Valor> abertos;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, CLIENT_SECRET, ACCESS_TOKEN, SENHA_PFX, DEVELOPER_KEY FROM PIX_PSP_CONFIG"));
    while (q.next())
        for (const char *col : {"CLIENT_SECRET", "ACCESS_TOKEN", "SENHA_PFX", "DEVELOPER_KEY"}) {
            const QString t = q.field(QString::fromLatin1(col)).asString();
            // Blank columns stay as they are, and values already protected are skipped so that
            // they are not wrapped again.
            if (!t.trimmed().isEmpty() && !cripto::segredoProtegido(t))
                abertos.push_back({int(q.field(0).asInt()), QString::fromLatin1(col), t});
        }
    for (const Valor &v : abertos) {
        // Trimmed before it is protected, which gives the same value that aberto returns when
        // reading. The column name comes from the fixed list in the loop above.
        c.execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET %1 = :V WHERE CODIGO = :C").arg(v.coluna),
                  {{QStringLiteral("V"), cripto::protegerSegredo(cripto::revelarSegredo(v.texto).trimmed())},
                   {QStringLiteral("C"), v.codigo}});
        ++selados;
    }
    c.commit();
    return selados;
}

} // namespace pix
