/*
 * Loads, checks and saves the settings of the active company. Abrir leaves three shared datasets
 * in insert or edit state with gaps filled by defaults; the screen edits them, and Gravar runs its
 * checks, then posts the rows and commits. Secrets take a separate path: the screen shows a marker
 * in place of a stored value, and the marker coming back means "unchanged". The free functions
 * hold the rules and mostly return a problem text, empty when there is none. ValidarCertificado
 * and StatusServico work on the values being edited, before they are saved.
 */
#include "registers/config/Configuracoes.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "dfe/Certificado.h"
#include "dfe/ClienteSefaz.h"
#include "registers/ChecagemCliente.h"
#include "registers/config/EnderecosSefazIni.h"
#include "platform/db/DataSet.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

using db::DataSet;

namespace config {

namespace {

QString aspas(const QString &s) { return QStringLiteral("\"") + s + QStringLiteral("\""); }

// True for an empty text, so callers test for emptiness themselves where it matters.
bool soDigitos(const QString &s)
{
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

QString tagXml(const QByteArray &xml, const char *tag)
{
    // Takes the first element of that name, with or without a namespace prefix:
    // "<ns:tpAmb>2</ns:tpAmb>" gives "2". A tag with attributes does not match, and a missing one
    // gives an empty text.
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?%1>([^<]*)</").arg(QString::fromLatin1(tag)));
    const auto m = re.match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

// Compared by equality throughout the class, so this exact text stands for "keep the stored value"
// and cannot itself be saved as a secret.
QString MarcadorSegredo() { return QStringLiteral("********"); }

// ---- CSC ---------------------------------------------------------------------------------------

TFalhaCSC VerificarCSC(const QString &idToken, const QString &token)
{
    // Both fields empty means no CSC is used, which is accepted. An id without a token also
    // passes, and Gravar relies on that when the stored token was not retyped.
    const QString id = idToken.trimmed(), tk = token.trimmed();
    if (id.isEmpty() && tk.isEmpty())
        return TFalhaCSC::fcNenhuma;
    // Tested before the length, so a long key pasted into the id field is reported as not numeric
    // when it has letters, and as too long when it is all digits.
    if (!soDigitos(id))
        return TFalhaCSC::fcIdNaoNumerico;
    if (id.size() > 6)
        return TFalhaCSC::fcIdLongo;
    // 15 characters are short, 16 pass.
    if (!tk.isEmpty() && tk.size() <= 15)
        return TFalhaCSC::fcTokenCurto;
    return TFalhaCSC::fcNenhuma;
}

// Turns VerificarCSC's result into a dialog. A bad id refuses the save outright, while a short
// token is left to the user's decision. When the answer is false, `campo` gets the column to
// return to; on true it is left untouched.
bool ConferirCSC(const QString &idToken, const QString &token, QString *campo)
{
    const QString rotuloId = QStringLiteral("IdToken/IdCSC"), rotuloToken = QStringLiteral("Token/CSC");
    switch (VerificarCSC(idToken, token)) {
    case TFalhaCSC::fcNenhuma:
        return true;
    case TFalhaCSC::fcIdNaoNumerico:
        TDialogo::Avisar(QStringLiteral("IdToken/IdCSC invalido"),
                         QStringLiteral("O campo ") + aspas(rotuloId)
                             + QStringLiteral(" leva SO o numero do CSC (1, 2, ...), como aparece no portal da SEFAZ.\n\n"
                                              "A chave de 32 ou 36 caracteres vai no campo de baixo, ")
                             + aspas(rotuloToken)
                             + QStringLiteral(".\n\nGravando deste jeito, a NFC-e volta com a rejeicao 462 - identificador do CSC "
                                              "nao cadastrado na SEFAZ."));
        if (campo)
            *campo = QStringLiteral("IDTOKEN");
        return false;
    case TFalhaCSC::fcIdLongo:
        TDialogo::Avisar(QStringLiteral("IdToken/IdCSC invalido"),
                         QStringLiteral("O ") + aspas(rotuloId) + QStringLiteral(" tem no maximo 6 digitos."));
        if (campo)
            *campo = QStringLiteral("IDTOKEN");
        return false;
    case TFalhaCSC::fcTokenCurto: {
        // The trimmed size is shown, the same one VerificarCSC measured.
        const bool sim = TDialogo::Confirmar(
            QStringLiteral("Confirme o CSC"),
            QStringLiteral("O ") + aspas(rotuloToken) + QStringLiteral(" tem apenas %1 caracteres. A chave gerada pela SEFAZ costuma ter 32 ou 36.")
                    .arg(token.trimmed().size())
                + QStringLiteral("\n\nConfira se ela nao foi cortada na hora de colar. Deseja gravar assim mesmo?"),
            {}, QString(), QStringLiteral("Sim"), QStringLiteral("Não"));
        if (!sim && campo)
            *campo = QStringLiteral("TOKEN");
        return sim;
    }
    }
    return false;
}

// Filters one key at a time. Control characters pass so that editing keys keep working, and a
// seventh digit is accepted just when a selection is there for it to replace. VerificarCSC still
// judges the whole text on saving.
bool AceitaTeclaIdToken(QChar c, const QString &atual, bool haSelecao)
{
    if (c.category() == QChar::Other_Control)
        return true;
    if (!c.isDigit())
        return false;
    return !(atual.size() >= 6 && !haSelecao);
}

// ---- Schema folder ------------------------------------------------------------------------------

QString ProblemaPastaSchemas(const QString &pasta)
{
    // An empty result means the folder can be used. The presence of the main schema is the whole
    // test; the schemas it refers to are not looked for.
    const QString p = pasta.trimmed();
    if (p.isEmpty())
        return QStringLiteral("Informe a pasta dos schemas da NF-e/NFC-e (a que tem o arquivo nfe_v4.00.xsd).");
    // isFile also refuses a directory that happens to bear this name.
    if (!QFileInfo(QDir(p).filePath(QStringLiteral("nfe_v4.00.xsd"))).isFile())
        return QStringLiteral("A pasta de schemas \"%1\" não tem o arquivo nfe_v4.00.xsd. Informe a pasta do pacote de "
                              "schemas da NF-e 4.00 (a que vem com o sistema é \"Schemas/NFe\", na pasta do programa).")
            .arg(QDir::toNativeSeparators(p));
    return QString();
}

// ---- Certificate --------------------------------------------------------------------------------

TCertificadoLido ConferirCertificado(const QString &arquivo, const QString &senha, const QString &cnpjEmpresa)
{
    // Failures leave as exceptions whose text is meant for the user, so a returned value means
    // that the file opened with the password and its CNPJ is the company's. The expiry date is
    // handed back without being judged here.
    if (arquivo.trimmed().isEmpty())
        throw std::runtime_error("Informe o arquivo PFX do certificado A1 em \"Caminho do Certificado\".");
    if (!QFileInfo(arquivo.trimmed()).isFile())
        throw std::runtime_error(QStringLiteral("O arquivo do certificado não foi encontrado: %1").arg(arquivo.trimmed()).toStdString());
    dfe::Certificado cert;
    try {
        // ErroCertificado alone is reworded; other exceptions go to the caller as they are.
        cert = dfe::CertificadoA1::carregaPfx(arquivo.trimmed(), senha);
    } catch (const dfe::ErroCertificado &e) {
        throw std::runtime_error(QStringLiteral("Não foi possível abrir o certificado (arquivo ou senha incorretos): %1")
                                     .arg(QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    TCertificadoLido r;
    r.Validade = cert->validade();
    // The certificate's CNPJ and the company's go through the same SomenteDigitos, so both are
    // compared in one form.
    r.Cnpj = checagem::SomenteDigitos(cert->cnpj());
    r.Titular = cert->titular();
    const QString empresa = checagem::SomenteDigitos(cnpjEmpresa);
    // Has to come before the comparison: a certificate without a CNPJ and a company without one
    // would otherwise be two empty texts and match.
    if (empresa.isEmpty())
        throw std::runtime_error("A empresa não tem CNPJ cadastrado: informe-o no cadastro da empresa antes do certificado.");
    if (r.Cnpj != empresa)
        throw std::runtime_error(QStringLiteral("O certificado é de outro CNPJ (%1, %2), não do CNPJ da empresa (%3).")
                                     .arg(r.Cnpj.isEmpty() ? QStringLiteral("sem CNPJ") : r.Cnpj, r.Titular, empresa)
                                     .toStdString());
    return r;
}

// ---- E-mail -------------------------------------------------------------------------------------

QStringList ItensSegurancaEmail()
{
    // The position in this list is the item number that ItemSegurancaEmail, ParSegurancaEmail,
    // DicaSegurancaEmail and SmtpDaTela work with: 0 none, 1 SSL/TLS, 2 STARTTLS. A change of
    // order has to be made in all of them.
    return {QStringLiteral("Nenhuma (sem criptografia)"), QStringLiteral("SSL/TLS na conexão (porta 465)"),
            QStringLiteral("STARTTLS (porta 587)")};
}

// Turns the two stored flags into one list item. A row with both set to "S" is ambiguous, so the
// port decides between SSL and STARTTLS; anything other than "S" counts as off.
int ItemSegurancaEmail(const QString &ssl, const QString &tls, const QString &porta)
{
    const bool s = ssl.trimmed().toUpper() == u"S", t = tls.trimmed().toUpper() == u"S";
    if (s && !t)
        return 1;
    if (t && !s)
        return 2;
    if (s && t)
        return TEmailSMTP::ModoDaPorta(porta.trimmed()) == TModoSMTP::msSSL ? 1 : 2;
    return 0;
}

// The way back from ItemSegurancaEmail. It does not give "S" twice, so a row with both flags set
// becomes unambiguous at the next save; an unknown item, such as -1 for no selection, means no
// encryption.
QPair<QString, QString> ParSegurancaEmail(int item)
{
    switch (item) {
    case 1:
        return {QStringLiteral("S"), QStringLiteral("N")};
    case 2:
        return {QStringLiteral("N"), QStringLiteral("S")};
    default:
        return {QStringLiteral("N"), QStringLiteral("N")};
    }
}

// The flag in the result is true for a warning and false for a plain example. Port 465 is the one
// port compared: item 1 with 587 warns, item 2 with 465 warns, item 2 with 25 just shows the
// example.
TDicaEmail DicaSegurancaEmail(int item, const QString &porta)
{
    const bool p465 = porta.trimmed() == u"465";
    if (item == 1)
        return p465 ? TDicaEmail{QStringLiteral("Exemplo: smtp.gmail.com, porta 465."), false}
                    : TDicaEmail{QStringLiteral("Atenção: SSL/TLS na conexão costuma ser a porta 465."), true};
    if (item == 2)
        return p465 ? TDicaEmail{QStringLiteral("Atenção: a porta 465 não usa STARTTLS. Use 587."), true}
                    : TDicaEmail{QStringLiteral("Exemplo: smtp.office365.com, porta 587."), false};
    return {QStringLiteral("Sem criptografia: apenas servidor interno."), false};
}

QString ExemplosEmail()
{
    // The columns are lined up with spaces, so they need a fixed-width font.
    return QStringLiteral("Provedor            Servidor SMTP               Porta / Seguranca\n"
                          "Gmail               smtp.gmail.com              587 STARTTLS ou 465 SSL/TLS\n"
                          "Outlook / Hotmail   smtp-mail.outlook.com       587 STARTTLS\n"
                          "Office 365          smtp.office365.com          587 STARTTLS\n"
                          "Hostinger           smtp.hostinger.com          465 SSL/TLS\n"
                          "Locaweb             email-ssl.com.br            465 SSL/TLS\n"
                          "Domínio próprio     mail.seudominio.com.br      465 SSL/TLS\n"
                          "\n"
                          "- O usuário é o endereço de e-mail completo.\n"
                          "- O Gmail exige a verificação em duas etapas e uma senha de app de 16 letras (a senha da conta não "
                          "funciona).\n"
                          "- Confira no painel do seu provedor e use \"Testar envio\".");
}

// ---- App credentials and update address -------------------------------------------------------------

QString ProblemaTamanhoCredenciais(const QString &usuario, const QString &senha, const QString &banco)
{
    // Collects all the fields that are too long, so the user sees them in one message. Sizes are
    // taken without trimming, and a value of exactly kMaxCredencialApp characters passes.
    QString linhas;
    const std::pair<const char *, const QString *> campos[] = {
        {"Usuário do aplicativo", &usuario}, {"Senha do aplicativo", &senha}, {"Banco do aplicativo", &banco}};
    for (const auto &[rotulo, valor] : campos)
        if (valor->size() > kMaxCredencialApp)
            linhas += QStringLiteral("- ") + QString::fromUtf8(rotulo) + QStringLiteral(": %1 caracteres\n").arg(valor->size());
    if (linhas.isEmpty())
        return QString();
    return QStringLiteral("Estes campos passam de %1 caracteres, que é o máximo que o sistema guarda:\n").arg(kMaxCredencialApp) + linhas
        + QStringLiteral("\nEncurte o valor e grave de novo. Nada foi alterado.");
}

QString ProblemaEnderecoAtualizacao(const QString &endereco)
{
    const QString e = endereco.trimmed();
    // No address at all is a valid setting.
    if (e.isEmpty())
        return QString();
    const QUrl url(e, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        return QStringLiteral("O endereço de atualização deve ser um endereço https:// completo (ex.: "
                              "https://atualizacao.exemplo.com.br/versao.json).");
    return QString();
}

// ---- Defaults -------------------------------------------------------------------------------------------

QString ProblemaPadroes(db::Connection &c, int empresa, const QVariant &cliente, const QVariant &vendedor)
{
    // NULL and text that is not a number both become 0, and codes of 0 or below are not looked up.
    // Gravar uses this to skip a code by passing an empty QVariant.
    auto codigo = [](const QVariant &v) { return v.isNull() ? 0 : v.toLongLong(); };
    const qint64 cli = codigo(cliente), ven = codigo(vendedor);
    if (cli > 0
        && c.scalar(QStringLiteral("SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :C AND EMPRESA = :E"),
                    {{QStringLiteral("C"), cli}, {QStringLiteral("E"), empresa}})
                   .toInt()
               == 0)
        return QStringLiteral("O cliente padrão %1 não é um cliente desta empresa. Informe o código de um cliente cadastrado nela.")
            .arg(cli);
    // Gravar looks for the word "vendedor" in the returned text to choose the field to focus, so
    // this message has to contain it and the customer's message must not.
    if (ven > 0
        && c.scalar(QStringLiteral("SELECT COUNT(*) FROM VENDEDORES WHERE CODIGO = :C AND EMPRESA = :E"),
                    {{QStringLiteral("C"), ven}, {QStringLiteral("E"), empresa}})
                   .toInt()
               == 0)
        return QStringLiteral("O vendedor padrão %1 não é um vendedor desta empresa. Informe o código de um vendedor cadastrado nela.")
            .arg(ven);
    return QString();
}

// ---- Tax files ----------------------------------------------------------------------------------------------

QVector<TCodigoReceita> CodigosReceitaDaUF(const QString &uf)
{
    // Other states get an empty list, which means no ready-made codes and not an error.
    if (uf.trimmed().toUpper() != u"GO")
        return {};
    // Codes are text, so the leading zero of "041" is kept. The descriptions stay without accents
    // because they are read as Latin-1 below, and a UTF-8 accent would come out as two characters.
    static const std::pair<const char *, const char *> go[] = {
        {"041", "Contribuicao PROTEGE, relativo a fruicao"},
        {"045", "Adicional ICMS 2% Normal - Fundo de Combate a Pobreza"},
        {"046", "Adicional ICMS 2% Substituicao Tributaria"},
        {"049", "Adicional ICMS 2% Substituicao Tributaria"},
        {"050", "Adicional ICMS 2% referente ao Diferencial"},
        {"051", "Adicional ICMS 2% referente ao Diferencial"},
        {"061", "PROTEGE - FOMENTAR/PRODUZIR"},
        {"062", "PROTEGE - Credito outorgado do alcool"},
        {"065", "Contribuicao ao PROTEGE"},
        {"067", "Contribuicao ao PROTEGE"},
        {"108", "ICMS normal"},
        {"116", "ICMS Substituicao pela Operacao Anterior"},
        {"119", "FUNDEINFRA - ST_anterior na saida"},
        {"120", "FUNDEINFRA - ST_Anterior na apuracao"},
        {"121", "FUNDEINFRA - Fruicao de beneficio"},
        {"122", "FUNDEINFRA - Regime especial"},
        {"124", "ICMS Substituicao pela Operacao Posterior"},
        {"132", "ICMS Substituicao pelo Servico de Transporte"},
        {"167", "ICMS Importacao"},
        {"175", "Fomentar parte incentivada (leilao)"},
        {"201", "Pagamento antecipado do ICMS"},
        {"202", "ICMS a pagar antes da saida do Estabelecimento"},
        {"224", "ICMS ST sobre estoque"},
        {"301", "Produzir ICMS Media"},
        {"302", "Produzir ICMS Nao Industrial"},
        {"303", "Produzir ICMS Industrial - 1"},
        {"307", "Fomentar ICMS Media"},
        {"308", "Fomentar ICMS Nao Industrial"},
        {"309", "Fomentar ICMS Industrial - 30%"},
        {"311", "ICMS Energia Eletrica Contratacao Livre"},
        {"400", "ICMS Complementar"},
        {"4351", "ICMS Credito Especial para Investimento"},
        {"4402", "CONTRIBUICAO 4% DO FOMENTAR/PRODUZIR"},
        {"4405", "ICMS Diferencial de aliquotas nao contribuinte"},
        {"5071", "ICMS Diferencial de Aliquotas nao contribuinte"},
        {"5079", "Complemento de meta de arrecadacao"},
    };
    QVector<TCodigoReceita> r;
    for (const auto &[c, d] : go)
        r.push_back({QString::fromLatin1(c), QString::fromLatin1(d)});
    return r;
}

QString DescricaoCodigoReceita(const QString &codigo, const QString &descricao)
{
    // "108" and "ICMS normal" give "108 - ICMS normal". A description without a code gives
    // nothing, since it names no code to use.
    const QString c = codigo.trimmed(), d = descricao.trimmed();
    if (c.isEmpty())
        return QString();
    return d.isEmpty() ? c : c + QStringLiteral(" - ") + d;
}

void AplicarRegimeSped(DataSet &sped, const QString &regime)
{
    // Outside insert or edit state the row cannot take values, so the call does nothing.
    if (!sped.emEdicao())
        return;
    // The regime itself first: the tab reloads every control from the row right after.
    if (regime == u"R" || regime == u"P")
        sped.definir(QStringLiteral("COD_REGIME_TRIBUTARIO"), regime);
    // Both regimes write the same four columns, so switching from one to the other leaves nothing
    // of the former behind. Any other regime leaves the row as it was.
    if (regime == u"R") {
        sped.definir(QStringLiteral("COD_INC_TRIB"), QStringLiteral("1"));
        sped.definir(QStringLiteral("IND_APRO_CRED"), QStringLiteral("1"));
        sped.definir(QStringLiteral("COD_TIPO_CONT"), QStringLiteral("1"));
        sped.definir(QStringLiteral("IND_REG_CUM"), QStringLiteral("9"));
    } else if (regime == u"P") {
        sped.definir(QStringLiteral("COD_INC_TRIB"), QStringLiteral("2"));
        // Overwrites the "1" that the other regime puts here.
        sped.definir(QStringLiteral("IND_APRO_CRED"), QString());
        sped.definir(QStringLiteral("COD_TIPO_CONT"), QStringLiteral("1"));
        sped.definir(QStringLiteral("IND_REG_CUM"), QStringLiteral("2"));
    }
}

// ---- Scale label ------------------------------------------------------------------------------------------------

TLayoutEtiqueta LerLayoutEtiqueta(db::Connection &c)
{
    // Starts from the struct's defaults and replaces each half on its own: a NULL, zero or
    // negative position keeps the default position even when the size is good.
    TLayoutEtiqueta l;
    try {
        db::Query q(c);
        // No company is asked for, because GravarLayoutEtiqueta writes the same pair into all the
        // rows.
        q.exec(QStringLiteral("SELECT FIRST 1 BAL_POS_VALOR, BAL_TAM_VALOR FROM VENDAS_PARAMETROS"));
        if (q.next()) {
            if (!q.field(0).isNull() && q.field(0).asInt() > 0)
                l.Posicao = int(q.field(0).asInt());
            if (!q.field(1).isNull() && q.field(1).asInt() > 0)
                l.Tamanho = int(q.field(1).asInt());
        }
    } catch (const std::exception &) {
        // an older database: the usual layout
    }
    return l;
}

// Falls back just when the text is not a number: "" or "abc" gives `padrao`, while "0" or "-3" is
// returned as typed and left for LayoutCabe to refuse.
int NumeroDoLayout(const QString &texto, int padrao)
{
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    return ok ? n : padrao;
}

// Positions count from 1. Position 8 with size 5 ends at 8 + 5 - 1 = 12 and fits; position 10 with
// size 5 ends at 14 and does not. The sum is reached when both numbers are already within 1 to 13,
// so it cannot overflow.
bool LayoutCabe(int p, int t) { return !(p < 1 || p > 13 || t < 1 || t > 13 || p + t - 1 > 13); }

QString AvisoLayoutInvalido(int p, int t)
{
    return QStringLiteral("Layout da etiqueta de balanca invalido: posicao (%1) e tamanho (%2) do valor nao cabem no EAN-13 de 13 "
                          "digitos. Layout NAO alterado (o restante da configuracao foi gravado).")
        .arg(p)
        .arg(t);
}

// Model 3 stands for the total-price mode. When that mode is switched off, a stored 3 becomes 1,
// because the model used before it is not kept; 1, 2 and 4 stay as they are.
int ModeloBalancaAoGravar(bool precoTotal, int modeloAtual)
{
    if (precoTotal)
        return 3;
    return modeloAtual == 1 || modeloAtual == 2 || modeloAtual == 4 ? modeloAtual : 1;
}

// ---- The settings ----------------------------------------------------------------------------------------------------

QStringList ColunasSegredoConfig()
{
    // SelarSegredosAntigos works from this list too, so a column added here also has its existing
    // values sealed.
    return {QStringLiteral("SENHACERTIFICADO"), QStringLiteral("TOKEN"),           QStringLiteral("PROXY_SENHA"),
            QStringLiteral("EMAILSENHA"),       QStringLiteral("CODIGO_ATIVACAO"), QStringLiteral("CODIGO_VINCULACAO"),
            QStringLiteral("CHAVE_ACESSO_MFE")};
}

// Decides where a secret lives: armazenado and aplicarSegredos send these columns to the parameter
// dataset and any other column to the settings dataset.
QStringList ColunasSegredoApp() { return {QStringLiteral("USUARIO_APP"), QStringLiteral("SENHA_APP"), QStringLiteral("DATABASE_APP")}; }

// Keeps a reference, so the TDados must outlive this object.
TConfiguracoes::TConfiguracoes(TDados &dados) : d_(dados) {}
TConfiguracoes::~TConfiguracoes() = default;

// These are the datasets of the shared TDados, not copies: what is edited through them is seen by
// the rest of the program.
DataSet &TConfiguracoes::Config() { return *d_.qryConfig; }
DataSet &TConfiguracoes::Sped() { return *d_.qrySped_Config; }
DataSet &TConfiguracoes::Parametro() { return *d_.qryCadParametro; }

// Has to run before the screen reads or edits anything, because it points the shared datasets at
// the active company and opens them for editing. It writes defaults into the rows in memory; they
// reach the database when Gravar posts them.
void TConfiguracoes::Abrir()
{
    // Other screens give these datasets their own select; here they are the active company's rows.
    Config().fechar();
    Config().definirSQL(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :ID"));
    Sped().fechar();
    Sped().definirSQL(QStringLiteral("SELECT * FROM SPED_CONFIG WHERE FK_EMPRESA = :ID"));
    for (DataSet *ds : {&Config(), &Sped()}) {
        // Set after the new SQL and before abrir, which needs the value of :ID.
        ds->Parametros = {{QStringLiteral("ID"), d_.idEmpresa}};
        ds->abrir();
    }
    Parametro().fechar();
    Parametro().abrir();
    // A company without a row gets a new one, so the screen and Gravar can treat both cases alike.
    for (DataSet *ds : {&Parametro(), &Config(), &Sped()}) {
        if (ds->vazio())
            ds->inserir();
        else
            ds->editar();
    }
    // CT-e: a NULL column gets its default; one that holds a value, even an empty text, keeps it.
    const QString pasta = d_.PastaPrograma();
    // The folder is joined without a separator, so PastaPrograma has to end in one.
    const std::pair<const char *, QVariant> cte[] = {
        {"CTE_SERIE", QStringLiteral("1")},
        {"VERSAO_CTE", 2},
        {"MODELO_CTE", QStringLiteral("0")},
        {"PATH_ENVIADAS_CTE", pasta + QStringLiteral("CTe/Enviadas")},
        {"PATH_CCE_CTE", pasta + QStringLiteral("CTe/CCe")},
        {"PATH_EVENTO_CTE", pasta + QStringLiteral("CTe/Eventos")},
        {"PATH_INU_CTE", pasta + QStringLiteral("CTe/Inutilizacao")},
        {"PATH_PDF_CTE", pasta + QStringLiteral("CTe/PDF")},
        {"PATH_SCHEMA_CTE", pasta + QStringLiteral("Schemas/CTe")},
    };
    for (const auto &[coluna, valor] : cte) {
        const QString c = QString::fromLatin1(coluna);
        // The temCampo test lets a database that lacks the column open as well.
        if (Config().temCampo(c) && Config().nulo(c))
            Config().definir(c, valor);
    }
    // The schema folders: a row made outside the window (without its defaults) gets the package
    // beside the program, so that an installation never depends on a folder outside its own.
    for (const char *coluna : {"PATHSCHEMAS", "PATHSCHEMAS_NFE"}) {
        // Unlike the CT-e columns, a blank text is filled here too, not just NULL.
        const QString c = QString::fromLatin1(coluna);
        if (Config().temCampo(c) && Config().texto(c).trimmed().isEmpty())
            Config().definir(c, pasta + QStringLiteral("Schemas/NFe"));
    }
    // E-mail: a company never configured starts on STARTTLS.
    if (Config().texto(QStringLiteral("EMAILTLS")).trimmed().isEmpty())
        Config().definir(QStringLiteral("EMAILTLS"), QStringLiteral("S"));
    // The blank test is what lets the "no encryption" choice survive: it is saved as "N" in both
    // columns, which is not blank and is not replaced at the next opening.
    if (Config().texto(QStringLiteral("EMAILSSL")).trimmed().isEmpty())
        Config().definir(QStringLiteral("EMAILSSL"), QStringLiteral("N"));
    try {
        // A folder that cannot be created is logged and the settings still open, so that the path
        // can be corrected there.
        d_.CriaPastas();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Configuracao"), QStringLiteral("pastas de trabalho"), QString::fromUtf8(e.what()));
    }
}

// Reads the value as loaded and not the one being edited, still in its stored form. A closed
// dataset or an absent column gives an empty text, the same as no secret.
QString TConfiguracoes::armazenado(const QString &coluna) const
{
    const DataSet &ds = ColunasSegredoApp().contains(coluna) ? *d_.qryCadParametro : *d_.qryConfig;
    return ds.ativo() && ds.temCampo(coluna) ? ds.original(coluna).toString() : QString();
}

// The screen learns just whether a secret exists; its text is not sent there.
QString TConfiguracoes::TextoInicialSegredo(const QString &coluna) const
{
    return armazenado(coluna).trimmed().isEmpty() ? QString() : MarcadorSegredo();
}

// For actions that need the real value before saving. The marker fetches and reveals the stored
// secret; any other text, an empty one included, is taken as typed.
QString TConfiguracoes::SegredoParaUso(const QString &coluna, const QString &textoDaEdicao) const
{
    if (textoDaEdicao == MarcadorSegredo())
        return cripto::revelarSegredo(armazenado(coluna).trimmed());
    return textoDaEdicao;
}

// An emptied field is not the marker, so it overwrites the stored secret with an empty text; that
// is how a secret is removed.
void TConfiguracoes::aplicarSegredos(const TTelaConfig &tela)
{
    for (auto it = tela.Segredos.begin(); it != tela.Segredos.end(); ++it) {
        if (it.value() == MarcadorSegredo())
            continue;   // stored and untouched
        DataSet &ds = ColunasSegredoApp().contains(it.key()) ? Parametro() : Config();
        if (ds.temCampo(it.key()))
            ds.definir(it.key(), it.value());   // sealed by the row's rule before the post
    }
}

QString TConfiguracoes::cnpjEmpresa() const
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    return v.toString();
}

// Checks come first and stop at the first failure, so a false result means nothing was posted.
// `campo` is filled for the failures that have one field to return to. After the checks the rows
// and the scale layout are written and committed together; an exception while posting rows is
// passed on after a rollback.
bool TConfiguracoes::Gravar(const TTelaConfig &tela, QString *campo)
{
    auto texto = [&tela, this](const QString &coluna) {
        // A column the screen did not send reads as an empty text, that is, nothing typed.
        return tela.Segredos.contains(coluna) ? tela.Segredos.value(coluna) : QString();
    };
    // 1. CSC: the id as edited, the token only when typed (a stored one was checked when typed).
    const QString token = texto(QStringLiteral("TOKEN"));
    if (!ConferirCSC(Config().texto(QStringLiteral("IDTOKEN")), token == MarcadorSegredo() ? QString() : token, campo))
        return false;
    // 2. App credentials: typed values only (stored ones passed when they were typed).
    auto digitado = [&](const char *c) {
        const QString t = texto(QString::fromLatin1(c));
        // The marker is not a credential, and its length says nothing about the stored value, so
        // it is measured as empty.
        return t == MarcadorSegredo() ? QString() : t;
    };
    const QString tamanho = ProblemaTamanhoCredenciais(digitado("USUARIO_APP"), digitado("SENHA_APP"), digitado("DATABASE_APP"));
    if (!tamanho.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Credenciais do aplicativo"), tamanho);
        return false;
    }
    // The update address: https only, changed only by a supervisor.
    const QString endereco = tela.EnderecoAtualizacao.trimmed();
    const QString problema = ProblemaEnderecoAtualizacao(endereco);
    if (!problema.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Endereço de atualização"), problema);
        return false;
    }
    // Compared with the stored address, so an ordinary save asks for no authorisation. A user who
    // is already a supervisor skips the request, because the conditions are evaluated left to
    // right.
    if (endereco != Parametro().original(QStringLiteral("FTP_SERVIDOR")).toString().trimmed() && !d_.eSupervisor
        && !TAutorizacaoSupervisor::Autorizar(QStringLiteral("Alterar o endereço de atualização do sistema"))) {
        TDialogo::Avisar(QStringLiteral("Endereço de atualização"),
                         QStringLiteral("Só um supervisor pode alterar o endereço de atualização. Nada foi gravado."));
        return false;
    }
    // Defaults of the company.
    // Only a code typed here is checked: the stored one, or the new row's default, stands.
    auto digitadoPadrao = [this](const char *coluna) -> QVariant {
        const QString c = QString::fromLatin1(coluna);
        const QVariant v = Config().valor(c);
        // Returning an empty QVariant makes ProblemaPadroes skip the code. In a new row, 1 is
        // taken for the default and not for something typed, so a company without that customer or
        // seller can still save its first settings.
        if (v.toString() == Config().original(c).toString() || (Config().inserindo() && v.toLongLong() == 1))
            return QVariant();
        return v;
    };
    const QString padroes = ProblemaPadroes(d_.Conexao, d_.idEmpresa, digitadoPadrao("CLIENTE_PADRAO"), digitadoPadrao("VENDEDOR_PADRAO"));
    if (!padroes.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Padrões"), padroes);
        // The field is recognised by a word in the message, so the wording in ProblemaPadroes
        // matters here.
        if (campo)
            *campo = padroes.contains(QStringLiteral("vendedor")) ? QStringLiteral("VENDEDOR_PADRAO") : QStringLiteral("CLIENTE_PADRAO");
        return false;
    }
    // The schema folder of the documents.
    const QString schemas = ProblemaPastaSchemas(Config().texto(QStringLiteral("PATHSCHEMAS")));
    if (!schemas.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Schemas"), schemas);
        if (campo)
            *campo = QStringLiteral("PATHSCHEMAS");
        return false;
    }

    // 3. The scale mode, 4. the e-mail security.
    if (Config().emEdicao()) {
        // The current model is read from the row being edited, since ModeloBalancaAoGravar keeps
        // 1, 2 or 4 when the total-price mode is off.
        Config().definir(QStringLiteral("MODELO_BALANCA"),
                         ModeloBalancaAoGravar(tela.PrecoTotal, int(Config().inteiro(QStringLiteral("MODELO_BALANCA")))));
        const auto par = ParSegurancaEmail(tela.SegurancaEmail);
        Config().definir(QStringLiteral("EMAILSSL"), par.first);
        Config().definir(QStringLiteral("EMAILTLS"), par.second);
    }
    // 5. The rows, the app credentials among CONFIG's columns (sealed by the rows' rules).
    aplicarSegredos(tela);
    if (Parametro().emEdicao()) {
        Parametro().definir(QStringLiteral("SERVIDOR_APP"), tela.ServidorApp.trimmed());
        Parametro().definir(QStringLiteral("FTP_SERVIDOR"), endereco);
    }
    try {
        for (DataSet *ds : {&Config(), &Parametro(), &Sped()})
            if (ds->emEdicao())
                ds->gravar();
    } catch (...) {
        // Discards the rows posted before the one that failed, so the settings are not saved in
        // part; the same exception then goes to the caller.
        d_.Conexao.rollback();
        throw;
    }
    // 8. The scale layout: reports its own refusal, never stops the save.
    try {
        // Runs after the posts, so a row just inserted for a new company is reached by the UPDATE
        // too. Boxes that hold no number fall back to position 8 and size 5.
        GravarLayoutEtiqueta(NumeroDoLayout(tela.PosicaoEtiqueta, 8), NumeroDoLayout(tela.TamanhoEtiqueta, 5));
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Nao foi possivel gravar o layout da etiqueta (a atualizacao do banco rodou?): ")
                                                    + QString::fromUtf8(e.what()));
    }
    d_.Conexao.commit();
    return true;
}

// Does not commit; Gravar does that together with the rows. An impossible layout is shown to the
// user and leaves the stored one alone.
bool TConfiguracoes::GravarLayoutEtiqueta(int p, int t)
{
    if (!LayoutCabe(p, t)) {
        TDialogo::Avisar(QStringLiteral("Atenção"), AvisoLayoutInvalido(p, t));
        return false;
    }
    // Without a company filter the pair goes to all the rows, which is why LerLayoutEtiqueta can
    // read the first one it finds.
    d_.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET BAL_POS_VALOR = :P, BAL_TAM_VALOR = :T"),
                       {{QStringLiteral("P"), p}, {QStringLiteral("T"), t}});
    return true;
}

// Throws through ConferirCertificado before anything is written when the certificate cannot be
// used. The path and password are those on the screen, so it works before the settings are saved.
QDateTime TConfiguracoes::ValidarCertificado(const TTelaConfig &tela)
{
    const TCertificadoLido c = ConferirCertificado(Config().texto(QStringLiteral("CAMINHO_CERTIFICADO")),
                                                   SegredoParaUso(QStringLiteral("SENHACERTIFICADO"), tela.Segredos.value(QStringLiteral("SENHACERTIFICADO"))),
                                                   cnpjEmpresa());
    const QString data = c.Validade.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    // The edited row gets the date as well, otherwise a later Gravar could post the older one over
    // the value stored below. VERSAO_BROWSER holds the certificate's expiry date as text.
    if (Config().emEdicao())
        Config().definir(QStringLiteral("VERSAO_BROWSER"), data);
    // Only the date goes to the stored row now; the rest waits for "Gravar".
    d_.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VERSAO_BROWSER = :V WHERE EMPRESA = :E"),
                       {{QStringLiteral("V"), data}, {QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    return c.Validade;
}

// Asks the tax service for its status with the settings on the screen. Unusable settings leave as
// exceptions before any request is sent.
TConfiguracoes::TStatus TConfiguracoes::StatusServico(const TTelaConfig &tela)
{
    // Called for its checks alone: a wrong file, password or CNPJ throws here with a clear text.
    const TCertificadoLido lido = ConferirCertificado(Config().texto(QStringLiteral("CAMINHO_CERTIFICADO")),
                                                      SegredoParaUso(QStringLiteral("SENHACERTIFICADO"), tela.Segredos.value(QStringLiteral("SENHACERTIFICADO"))),
                                                      cnpjEmpresa());
    Q_UNUSED(lido);
    const QString schemas = ProblemaPastaSchemas(Config().texto(QStringLiteral("PATHSCHEMAS")));
    if (!schemas.isEmpty())
        throw std::runtime_error(schemas.toStdString());
    dfe::ConfigSefaz s;
    s.uf = Config().texto(QStringLiteral("UF")).trimmed().toUpper();
    s.modelo = dfe::Modelo::NFe;
    // The column counts differently from the service: 0 is production here, while the answer's
    // tpAmb uses 1 for production and 2 for homologation.
    s.ambiente = Config().inteiro(QStringLiteral("AMBIENTE")) == 0 ? dfe::Ambiente::Producao : dfe::Ambiente::Homologacao;
    // Loaded again because TCertificadoLido carries the date, CNPJ and holder but not the
    // certificate that the client needs.
    s.certificado = dfe::CertificadoA1::carregaPfx(Config().texto(QStringLiteral("CAMINHO_CERTIFICADO")).trimmed(),
                                                   SegredoParaUso(QStringLiteral("SENHACERTIFICADO"),
                                                                  tela.Segredos.value(QStringLiteral("SENHACERTIFICADO"))));
    enderecos_sefaz::AplicarEnderecosHomologacao(d_.PastaPrograma(), s.uf, s.modelo, s.ambiente);
    s.caBundle = enderecos_sefaz::kCadeiaCertificados;
    s.caAdicionais = enderecos_sefaz::CAsConfiaveis(d_.PastaPrograma(), s.ambiente);
    s.tempoLimiteMs = 15000;
    const dfe::RespostaSefaz r = dfe::ClienteSefaz(s).status();
    TStatus st;
    const QString amb = tagXml(r.retorno, "tpAmb");
    // An unexpected code is shown as it came.
    st.Ambiente = amb == u"1" ? QStringLiteral("Produção") : amb == u"2" ? QStringLiteral("Homologação") : amb;
    st.VerAplic = tagXml(r.retorno, "verAplic");
    // The lot's status wins when it is not zero, and its reason when it is not empty; otherwise
    // the general ones are used.
    st.CStat = QString::number(r.cStatLote ? r.cStatLote : r.cStat);
    st.Motivo = r.xMotivoLote.isEmpty() ? r.xMotivo : r.xMotivoLote;
    st.CUF = tagXml(r.retorno, "cUF");
    const QDateTime quando = QDateTime::fromString(tagXml(r.retorno, "dhRecbto"), Qt::ISODate);
    // Shown in this computer's time: 14:05:09-03:00 appears as 13:05:09 at UTC-4. A text that is
    // not an ISO date is shown untouched.
    st.DataConsulta = quando.isValid() ? quando.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : tagXml(r.retorno, "dhRecbto");
    st.Obs = tagXml(r.retorno, "xObs");
    return st;
}

// Builds the mail settings from the screen alone, so a test needs no save first. The password is
// the one value not trimmed when typed, and the marker stands for the stored one.
TConfigSMTP TConfiguracoes::SmtpDaTela(const QString &host, const QString &porta, const QString &usuario, const QString &senhaEdicao,
                                       int seguranca) const
{
    TConfigSMTP c;
    c.Host = host.trimmed();
    c.Porta = porta.trimmed();
    c.Usuario = usuario.trimmed().toLower();
    c.Senha = SegredoParaUso(QStringLiteral("EMAILSENHA"), senhaEdicao);
    c.Modo = seguranca == 1 ? TModoSMTP::msSSL : seguranca == 2 ? TModoSMTP::msSTARTTLS : TModoSMTP::msNenhum;
    return c;
}

// Gives the credentials in readable form for connecting. With the dataset closed, all fields come
// back empty.
TConfiguracoes::TCredenciaisApp TConfiguracoes::CredenciaisApp() const
{
    TCredenciaisApp c;
    const DataSet &p = *d_.qryCadParametro;
    if (!p.ativo())
        return c;
    c.Servidor = p.texto(QStringLiteral("SERVIDOR_APP"));
    c.EnderecoAtualizacao = p.texto(QStringLiteral("FTP_SERVIDOR"));
    const std::pair<const char *, QString *> campos[] = {
        {"USUARIO_APP", &c.Usuario}, {"SENHA_APP", &c.Senha}, {"DATABASE_APP", &c.Banco}};
    // Each credential is revealed on its own, so an unreadable one is emptied and logged by column
    // name while the others still arrive.
    for (const auto &[coluna, destino] : campos) {
        try {
            *destino = cripto::revelarSegredo(p.texto(QString::fromLatin1(coluna)).trimmed());
        } catch (const std::exception &e) {
            destino->clear();
            TLog::Erro(QStringLiteral("Configuracao"), QStringLiteral("credencial ilegivel: ") + QString::fromLatin1(coluna),
                       QString::fromUtf8(e.what()));
        }
    }
    return c;
}

// Seals the secrets that are still stored unprotected, and can be run again: values already sealed
// are skipped, so a second run finds nothing to do. The result counts distinct values per column
// and not rows, so two rows sharing one value add 1.
int SelarSegredosAntigos(db::Connection &c)
{
    const std::pair<const char *, QStringList> tabelas[] = {
        {"VENDAS_PARAMETROS", ColunasSegredoConfig() << QStringLiteral("CEP_CHAVE")},
        {"CONFIG", ColunasSegredoApp()},
        {"RESPONSAVEL_TECNICO", {QStringLiteral("CSRT")}},
        {"EMPRESA", {QStringLiteral("TOKEN_COSMOS"), QStringLiteral("SUPER_TEF_TOKEN"), QStringLiteral("NFSE_WS_SENHA"), QStringLiteral("NFSE_WS_CHAVE"),
                     QStringLiteral("NFSE_WS_FRASE"), QStringLiteral("NFSE_WS_CHAVE_AUT")}},
    };
    int reescritos = 0;
    for (const auto &[tabela, colunas] : tabelas) {
        for (const QString &coluna : colunas) {
            // Each value still stored the old way is replaced where it stands (CONFIG has no key).
            QStringList antigos;
            db::Query q(c);
            // Table and column names cannot be query parameters; they come from the fixed list
            // above, while the values below do go as parameters.
            q.exec(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL").arg(coluna, QString::fromLatin1(tabela)));
            while (q.next()) {
                const QString v = q.field(0).asString();
                if (!v.trimmed().isEmpty() && !cripto::segredoProtegido(v.trimmed()))
                    antigos << v;
            }
            // The values are gathered and the query closed first, so the updates do not change a
            // column that is still being read.
            q.close();
            for (const QString &v : antigos) {
                // The search uses the value exactly as read, blanks included, or the row would not
                // be found; the trimmed text is what gets sealed.
                c.execute(QStringLiteral("UPDATE %1 SET %2 = :N WHERE %2 = :V").arg(QString::fromLatin1(tabela), coluna),
                          {{QStringLiteral("N"), cripto::protegerSegredo(cripto::revelarSegredo(v.trimmed()))}, {QStringLiteral("V"), v}});
                ++reescritos;
            }
        }
    }
    // A single commit at the end: an exception midway leaves before it, with no part of the
    // conversion committed here.
    c.commit();
    return reescritos;
}

} // namespace config
