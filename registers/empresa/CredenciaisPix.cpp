/*
 * Decides which credential fields and help text each PIX provider code gets, and loads, stores and
 * tests the PIX_PSP_CONFIG row of that code. One column table drives both load and save, so the
 * two handle the same fields. Secrets go out as a marker and come back either as that marker,
 * which keeps the stored value, or as typed text, which is sealed before it is written. Testing
 * saves first and then lets the PIX module validate with the requested company made active for the
 * duration of the call.
 */
#include "registers/empresa/CredenciaisPix.h"

#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "finance/pix/DmPix.h"
#include "platform/db/Database.h"
#include "registers/config/Configuracoes.h"

#include <QStringList>

namespace pixcred {

// Fields start from general rules with exceptions, so a code without a case of its own still gets
// a usable form: 20 yields key, client ID, certificates and expiry. Code 5 is left with the key
// alone among these flags, and code 6 with key, token and expiry. Labels not set in the switch
// keep the defaults of TCamposPSP.
TCamposPSP CamposPSP(int codigo)
{
    TCamposPSP c;
    c.Chave = codigo != 15;
    c.ClientId = codigo != 5 && codigo != 6;
    c.Token = codigo == 3 || codigo == 6 || codigo == 13 || codigo == 15;
    c.DeveloperKey = codigo == 0;
    c.Certificados = codigo != 5 && codigo != 6 && codigo != 15;
    c.Expiracao = codigo != 5;
    switch (codigo) {
    case 2:
        c.RotuloClientId = QStringLiteral("Client ID (Consumer Key):");
        c.RotuloSecret = QStringLiteral("Client Secret (Consumer Secret):");
        break;
    case 3: c.RotuloToken = QStringLiteral("Access Token (somente sandbox):"); break;
    case 13: c.RotuloToken = QStringLiteral("Token Pay (opcional):"); break;
    case 15:
        c.RotuloSecret = QStringLiteral("Secret Key:");
        c.RotuloToken = QStringLiteral("Access Key:");
        break;
    default: break;
    }
    return c;
}

QString DicaPSP(int codigo)
{
    // The position in this array is the provider code, so the order must not change. A new entry
    // goes at the end and needs the upper bound 15 below raised with it, otherwise its code falls
    // to the generic text.
    static const char *const dicas[] = {
        "Banco do Brasil: informe Client ID, Client Secret e Application Key (developer_application_key) gerados no "
        "Portal Developers BB. Com certificado (PFX ou PEM) usa a API Pix v2 do banco (mTLS).",
        "GerenciaNet/Efi: informe Client ID, Client Secret e o certificado .p12/.pfx gerado no painel da Efi (API Pix). "
        "Senha do PFX somente se o arquivo tiver senha.",
        "Santander: informe Client ID (Consumer Key), Client Secret (Consumer Secret) e o certificado emitido no portal do "
        "Santander (PFX ou PEM + chave privada).",
        "Sicoob: informe Client ID e o certificado digital (PFX ou PEM + chave privada). Em homologacao pode ser usado o "
        "Access Token (token sandbox).",
        "Bradesco: informe Client ID, Client Secret e o certificado digital (PFX ou PEM + chave privada).",
        "PIX Estatico: informe apenas a Chave PIX da conta recebedora. O QR Code e fixo e a confirmacao do recebimento e "
        "feita manualmente pelo operador no caixa.",
        "Mercado Pago: informe o Access Token de PRODUCAO da conta (Suas integracoes > Credenciais). A Chave PIX e opcional. "
        "ATENCAO: o Mercado Pago so gera PIX em Producao - em homologacao/teste a cobranca nao e criada. Mantenha o Ambiente "
        "como \"Producao\".",
        "Itau: Client ID, Client Secret e certificado digital (PFX ou PEM + chave privada) do portal do desenvolvedor Itau.",
        "Sicredi: Client ID, Client Secret e certificado digital emitidos no portal de APIs do Sicredi.",
        "Banco Inter: Client ID, Client Secret e certificado (.crt/.key) gerados no Internet Banking (Aplicacoes).",
        "C6 Bank: Client ID, Client Secret e certificado digital (mTLS obrigatorio).",
        "Banrisul: Client ID, Client Secret e certificado digital conforme portal de APIs do Banrisul.",
        "Ailos: Client ID, Client Secret e certificado digital do portal de desenvolvedores Ailos.",
        "PagSeguro (PagBank): Client ID e Client Secret (OAuth2). Token Pay e opcional. Certificado se exigido.",
        "Cielo: Client ID e Client Secret da API Pix Cielo. Certificado se exigido pelo ambiente.",
        "Shipay: Client ID, Secret Key e Access Key do painel Shipay. Nao utiliza chave PIX nem certificado.",
    };
    QString t = codigo >= 0 && codigo <= 15
                    ? QString::fromUtf8(dicas[codigo])
                    : QStringLiteral("Preencha as credenciais fornecidas pelo PSP. Campos nao utilizados pelo PSP podem ficar em branco.");
    // Left out for 6, whose hint already calls the key optional, and for 15, which uses no key.
    // Codes outside the array get this line too.
    if (codigo != 6 && codigo != 15)
        t += QStringLiteral("\nA Chave PIX e a chave cadastrada na conta recebedora.");
    return t;
}

namespace {

// Names must match those in kColunas exactly. A secret column absent from this list would be
// stored as typed, shown back on load and written with its value into the audit text.
const char *const kSegredos[] = {"CLIENT_SECRET", "ACCESS_TOKEN", "DEVELOPER_KEY", "SENHA_PFX"};

// Ties a database column to the TCredenciais member that holds it, through a pointer to member, so
// loops can read and write the fields without naming them.
struct Coluna {
    const char *nome;
    QString TCredenciais::*campo;
};
// A new column here also needs its name and parameter in the UPDATE OR INSERT of gravar.
// EXPIRACAO_SEG is handled apart because it is numeric and has a default.
const Coluna kColunas[] = {
    {"CHAVE_PIX", &TCredenciais::Chave},
    {"CLIENT_ID", &TCredenciais::ClientId},
    {"CLIENT_SECRET", &TCredenciais::ClientSecret},
    {"ACCESS_TOKEN", &TCredenciais::AccessToken},
    {"DEVELOPER_KEY", &TCredenciais::DeveloperKey},
    {"ARQ_CERTIFICADO", &TCredenciais::ArqCertificado},
    {"ARQ_CHAVE_PRIVADA", &TCredenciais::ArqChavePrivada},
    {"ARQ_PFX", &TCredenciais::ArqPfx},
    {"SENHA_PFX", &TCredenciais::SenhaPfx},
};

bool ehSegredo(const char *c)
{
    for (const char *s : kSegredos)
        if (qstrcmp(s, c) == 0)
            return true;
    return false;
}

// Compares the typed values with the stored row, then writes the row, the audit entry and, for
// code 5, the companies' key before a single commit. A failure rolls back and reaches the caller
// as an exception.
void gravar(TDados &d, int codigo, const TCredenciais &novo)
{
    // The stored row, to keep the secrets left at the marker and to tell what changed.
    QHash<QString, QString> guardado;
    {
        db::Query q(d.Conexao);
        q.exec(QStringLiteral("SELECT * FROM PIX_PSP_CONFIG WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        // Without a row the map stays empty and each lookup gives an empty string, so a first save
        // lists its filled fields as changes from nothing.
        if (q.next()) {
            for (const Coluna &c : kColunas)
                guardado.insert(QString::fromLatin1(c.nome), q.field(QString::fromLatin1(c.nome)).asString().trimmed());
            guardado.insert(QStringLiteral("EXPIRACAO_SEG"), q.field(QStringLiteral("EXPIRACAO_SEG")).asString().trimmed());
        }
    }
    QVariantHash p{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), pix::TDmPix::NomePSP(codigo).left(40)}};
    QStringList mudancas;
    for (const Coluna &c : kColunas) {
        const QString nome = QString::fromLatin1(c.nome);
        const QString digitado = (novo.*(c.campo)).trimmed();
        QString valor;
        if (ehSegredo(c.nome)) {
            // The untouched marker puts the stored text back as it was read, already sealed;
            // sealing it again would wrap it twice. The statement below writes every column, so
            // the kept value has to be passed as well.
            if (novo.*(c.campo) == config::MarcadorSegredo()) {
                valor = guardado.value(nome);
            } else {
                valor = digitado.isEmpty() ? QString() : cripto::protegerSegredo(digitado);
                // Typing over a secret or clearing a filled one is recorded, without the value;
                // empty over empty is not. The same secret typed again also counts as changed,
                // since the two are not compared.
                if (!(digitado.isEmpty() && guardado.value(nome).isEmpty()))
                    mudancas << nome + QStringLiteral(": alterado");
            }
        } else {
            valor = digitado;
            if (valor != guardado.value(nome))
                mudancas << nome + QStringLiteral(": ") + guardado.value(nome) + QStringLiteral(" -> ") + valor;
        }
        // Empty text is stored as a typed NULL, which reads back as empty and so does not appear
        // as a change on the next save.
        p.insert(nome, valor.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(valor));
    }
    bool ok = false;
    // Blank, non-numeric or overflowing text falls back to 3600: "900" gives 900, "abc" gives
    // 3600. On a first save the stored side is empty, so the expiry is listed as a change even at
    // the default.
    const int exp = novo.Expiracao.trimmed().toInt(&ok);
    const int expiracao = ok ? exp : 3600;
    if (QString::number(expiracao) != guardado.value(QStringLiteral("EXPIRACAO_SEG")))
        mudancas << QStringLiteral("EXPIRACAO_SEG: ") + guardado.value(QStringLiteral("EXPIRACAO_SEG")) + QStringLiteral(" -> ")
                        + QString::number(expiracao);
    p.insert(QStringLiteral("EXPIRACAO_SEG"), expiracao);
    try {
        d.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO PIX_PSP_CONFIG (CODIGO, DESCRICAO, CHAVE_PIX, CLIENT_ID, CLIENT_SECRET, "
                                         "ACCESS_TOKEN, DEVELOPER_KEY, ARQ_CERTIFICADO, ARQ_CHAVE_PRIVADA, ARQ_PFX, SENHA_PFX, EXPIRACAO_SEG) "
                                         "VALUES (:CODIGO, :DESCRICAO, :CHAVE_PIX, :CLIENT_ID, :CLIENT_SECRET, :ACCESS_TOKEN, :DEVELOPER_KEY, "
                                         ":ARQ_CERTIFICADO, :ARQ_CHAVE_PRIVADA, :ARQ_PFX, :SENHA_PFX, :EXPIRACAO_SEG) MATCHING (CODIGO)"),
                          p);
        // The static PIX key is the shop's: every company takes it.
        if (codigo == 5)
            d.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET CHAVE_PIX = :CHAVE"), {{QStringLiteral("CHAVE"), novo.Chave.trimmed()}});
        // Called before the commit, so an exception raised here also leads to the rollback below.
        d.GravarLog(d.Conexao.shared(), QStringLiteral("Credenciais PIX"), QStringLiteral("CREDENCIAIS PIX"),
                    pix::TDmPix::NomePSP(codigo), QString::number(codigo),
                    mudancas.isEmpty() ? QStringLiteral("sem alterações") : mudancas.join(QStringLiteral("\n")));
        d.Conexao.commit();
    } catch (...) {
        d.Conexao.rollback();
        throw;
    }
    // Logs the number of changed columns and no values, after the commit has succeeded.
    TLog::Info(QStringLiteral("PIX"), QStringLiteral("credenciais salvas"),
               QStringLiteral("psp %1 | %2 coluna(s)").arg(codigo).arg(mudancas.size()));
}

} // namespace

TCredenciais Carregar(TDados &d, int codigo)
{
    TCredenciais r;
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT * FROM PIX_PSP_CONFIG WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (q.next()) {
        for (const Coluna &c : kColunas) {
            const QString v = q.field(QString::fromLatin1(c.nome)).asString().trimmed();
            // An empty secret stays empty instead of becoming the marker, so the form can tell
            // "not set" from "set".
            r.*(c.campo) = ehSegredo(c.nome) && !v.isEmpty() ? config::MarcadorSegredo() : v;
        }
        const auto e = q.field(QStringLiteral("EXPIRACAO_SEG"));
        r.Expiracao = e.isNull() ? QStringLiteral("3600") : e.asString().trimmed();
    }
    // The query is closed before the commit that ends the read. The commit acts on the shared
    // connection, so a caller should not have unfinished writes pending there.
    q.close();
    d.Conexao.commit();
    return r;
}

void Gravar(TDados &d, int codigo, const TCredenciais &c)
{
    gravar(d, codigo, c);
}

// Zero or a negative company keeps the active one. The result is the module's own answer; an
// exception derived from std::exception becomes false with its text in msg.
bool ValidarParaEmpresa(TDados &d, int codigo, int empresa, QString &msg)
{
    // The PIX module reads the active company: pointed at the company asked about meanwhile.
    const int ativa = d.idEmpresa;
    // The destructor puts the active company back on both returns and also when an exception of
    // another type passes through. It is set up before the switch, and the module, local to the
    // try block, is gone by the time it runs.
    struct Volta {
        TDados &d;
        int e;
        ~Volta() { d.idEmpresa = e; }
    } volta{d, ativa};
    if (empresa > 0)
        d.idEmpresa = empresa;
    try {
        pix::TDmPix modulo(d);
        return modulo.ConfiguracaoValida(codigo, msg);
    } catch (const std::exception &e) {
        msg = QString::fromUtf8(e.what());
        return false;
    }
}

// The validation receives just the code, not the typed credentials, so they must be saved first.
// They therefore remain stored even when the answer is false. An error while saving is thrown to
// the caller and does not arrive in msg.
bool Testar(TDados &d, int codigo, const TCredenciais &c, int empresa, QString &msg)
{
    gravar(d, codigo, c);
    return ValidarParaEmpresa(d, codigo, empresa, msg);
}

} // namespace pixcred
