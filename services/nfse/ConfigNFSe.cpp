/*
 * Loads, checks and saves the company's NFS-e settings, and words the texts the settings form
 * shows. Carregar reads the company row and the folder row through the shared connection in d_,
 * unseals the credentials and fills in defaults. Gravar runs its checks in a fixed order and stops
 * at the first refusal, so nothing reaches the database until all of them pass; then both updates
 * go into one transaction. Testar works on the service object and is meant to run after a save.
 * The static helpers touch no database and can be called without an instance.
 */
#include "ConfigNFSe.h"

#include "DmNFSe.h"
#include "RegistrosNFSe.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "nfse/Dps.h"
#include "platform/db/Decimal.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kQuebra = QStringLiteral("\r\n");


// Turns blank text into a null QVariant, so a cleared folder field is stored as NULL and not as an
// empty string. Other text is stored trimmed.
QVariant nuloSeVazioConfig(const QString &s)
{
    return s.trimmed().isEmpty() ? QVariant() : QVariant(s.trimmed());
}

} // namespace

TConfigNFSe::TConfigNFSe(TDados &dados) : d_(dados) {}

// Keeps the order of the table. ItemCIndOp depends on the first six characters of each label being
// the code.
QStringList TConfigNFSe::ItensCIndOp()
{
    QStringList r;
    for (const QString &e : nfse::TabelaCIndOp())
        r << nfse::RotuloCIndOp(e);
    return r;
}

// Finds the list item for a stored code by comparing it with the first six characters of each
// label. A blank code is looked up as 050101. The optional flag is written on both outcomes, so
// the caller need not initialise it.
QString TConfigNFSe::ItemCIndOp(const QString &codigo, bool *foraDaTabela)
{
    const QString c = codigo.trimmed().isEmpty() ? QStringLiteral("050101") : codigo.trimmed();
    for (const QString &item : ItensCIndOp())
        if (item.left(6) == c) {
            if (foraDaTabela)
                *foraDaTabela = false;
            return item;
        }
    if (foraDaTabela)
        *foraDaTabela = true;
    return c + QStringLiteral(" - (codigo fora da tabela local)");
}

// Only the comma is swapped for a dot before parsing: "6,5" is read as 6.5. Empty or unreadable
// text gives "0", which Gravar then treats as no rate.
QString TConfigNFSe::AliquotaNormalizada(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(u',', u'.');
    const auto v = db::Decimal::parse(t);
    return v ? v->toString() : QStringLiteral("0");
}

// Picks the status line under the rate. A missing rate is judged first, then a missing revision
// date, then the age of that date. The current day is a parameter, so the result depends on
// nothing but the arguments.
TInfoAliquota TConfigNFSe::InfoAliquota(const QString &aliquota, const QDate &revisao, const QString &crt, const QDate &hoje)
{
    // Without a rate the warning is raised only for CRT 1; for another CRT the same empty field is
    // normal and gets a plain note.
    if (aliquota.trimmed().isEmpty()) {
        if (crt.trimmed() != u"1")
            return {QStringLiteral("Só vale para empresa do Simples Nacional."), false};
        return {QStringLiteral("Não informada: a nota sai declarando R$ 0,00 de tributos. Peça o percentual ao contador."), true};
    }
    if (!revisao.isValid())
        return {QStringLiteral("Sem data de revisão."), false};
    // The limit is 91 days: a rate revised 90 days ago is shown plainly, while one revised 91 days
    // ago shows the day count and raises the alert. A date in the future gives a negative count
    // and counts as recent.
    const qint64 dias = revisao.daysTo(hoje);
    const QString data = revisao.toString(QStringLiteral("dd/MM/yyyy"));
    if (dias < 91)
        return {QStringLiteral("Revisada em ") + data + u'.', false};
    return {QStringLiteral("Revisada em ") + data + QStringLiteral(" (há %1 dias) - confirme com o contador.").arg(dias), true};
}

QString TConfigNFSe::Crt()
{
    return d_.Conexao.scalar(QStringLiteral("select CRT from EMPRESA where CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
        .toString()
        .trimmed();
}

// Returns an empty string when the company row is not found.
QString TConfigNFSe::Cabecalho()
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("select RAZAO, CIDADE, UF from EMPRESA where CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    QString r;
    if (q.next())
        r = QStringLiteral("Empresa: ") + q.field(0).asString().trimmed() + QStringLiteral("  -  Municipio: ") +
            q.field(1).asString().trimmed() + u'/' + q.field(2).asString().trimmed();
    q.close();
    // The query is closed before the commit that ends the read transaction.
    d_.Conexao.commit();
    return r;
}

// Fills the form's data from two tables. When a row is missing, the fields keep the defaults of
// TDadosConfigNFSe, so the form can still open.
TDadosConfigNFSe TConfigNFSe::Carregar()
{
    TDadosConfigNFSe c;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("select NFSE_WS_USER, NFSE_WS_SENHA, NFSE_WS_CHAVE, NFSE_WS_FRASE, NFSE_WS_CHAVE_AUT, NFSE_SERIE_RPS, "
                          "NFSE_AMBIENTE, NFSE_PROVEDOR, NFSE_CIND_OP, ALIQUOTA_SIMPLES, ALIQUOTA_SIMPLES_DATA from EMPRESA where CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (q.next()) {
        // The five credentials are stored sealed and have to be opened here; Gravar seals them
        // again with the matching function.
        c.Usuario = nfse::LerCredencialNFSe(q.field(0).asString()).trimmed();
        c.Senha = nfse::LerCredencialNFSe(q.field(1).asString()).trimmed();
        c.Chave = nfse::LerCredencialNFSe(q.field(2).asString()).trimmed();
        c.Frase = nfse::LerCredencialNFSe(q.field(3).asString()).trimmed();
        c.ChaveAut = nfse::LerCredencialNFSe(q.field(4).asString()).trimmed();
        c.Serie = q.field(5).asString().trimmed();
        if (c.Serie.isEmpty())
            c.Serie = QStringLiteral("1");
        // NULL falls back to 1, and a value other than 0 is brought to 1, so the form sees just 0
        // or 1.
        c.Ambiente = q.field(6).isNull() ? 1 : (q.field(6).asInt() != 0 ? 1 : 0);
        c.Provedor = q.field(7).asString().trimmed();
        QStringList provedores;
        TDmNFSe::ListarProvedores(provedores);
        // The first entry of the provider list is skipped in the comparison, so its text is not
        // accepted as a stored provider name.
        if (!provedores.mid(1).contains(c.Provedor))
            c.Provedor.clear();   // a name no longer in the list: automatic
        c.CIndOp = q.field(8).asString().trimmed();
        if (c.CIndOp.isEmpty())
            c.CIndOp = QStringLiteral("050101");
        // A zero, negative or NULL-as-zero rate is shown as an empty field instead of "0.00".
        const db::Decimal aliquota = q.field(9).asDecimal();
        c.Aliquota = aliquota > db::Decimal() ? aliquota.toString(2) : QString();
        c.AliquotaData = q.field(10).asDate();
    }
    q.close();
    db::Query p(d_.Conexao);
    p.exec(QStringLiteral("select PATH_NFSE, PATH_PDF_NFSE, PATH_SCHEMA_NFSE from VENDAS_PARAMETROS where EMPRESA = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (p.next()) {
        c.PastaNFSe = p.field(0).asString().trimmed();
        c.PastaPDF = p.field(1).asString().trimmed();
        c.PastaSchemas = p.field(2).asString().trimmed();
    }
    p.close();
    d_.Conexao.commit();
    return c;
}

// Validates in the order provider, series, schema folder, output folders, then writes. The three
// outputs are reset first, so values from an earlier attempt cannot survive. A refusal sets oCampo
// and leaves oErro false; a database failure does the reverse.
bool TConfigNFSe::Gravar(const TDadosConfigNFSe &c, TDmNFSe &dm, QString &oMsg, TCampoConfigNFSe &oCampo, bool &oErro)
{
    oMsg.clear();
    oCampo = TCampoConfigNFSe::Nenhum;
    oErro = false;
    if (!c.Provedor.trimmed().isEmpty() && !dm.ProvedorEscolhidoValido(c.Provedor, oMsg)) {
        TLog::Aviso(QStringLiteral("NFSe"), QStringLiteral("provedor recusado na Config. NFS-e"), c.Provedor);
        oCampo = TCampoConfigNFSe::Provedor;
        return false;
    }
    // The default is applied before validation, so an empty series passes as "1".
    const QString serie = c.Serie.trimmed().isEmpty() ? QStringLiteral("1") : c.Serie.trimmed();
    if (!nfse::serieDpsValida(serie)) {
        oMsg = QStringLiteral("A série do RPS deve ter de 1 a 5 dígitos e não pode ser só zeros.");
        oCampo = TCampoConfigNFSe::Serie;
        return false;
    }
    const QString schemas = c.PastaSchemas.trimmed();
    // The schema folder must already exist, because it has to hold files. It is not created here,
    // unlike the two output folders below.
    if (!schemas.isEmpty() && !QFileInfo(schemas).isDir()) {
        TLog::Aviso(QStringLiteral("NFSe"), QStringLiteral("pasta de schemas inexistente na Config. NFS-e"), schemas);
        oMsg = QStringLiteral("A pasta dos schemas não existe:") + kQuebra + schemas + kQuebra + kQuebra +
               QStringLiteral("Informe a pasta que tem os schemas da NFS-e (a pasta Schemas/NFSe dentro da pasta do sistema) ou deixe o "
                              "campo em branco.");
        oCampo = TCampoConfigNFSe::PastaSchemas;
        return false;
    }
    // Both output folders go through the same check. mkpath creates missing parent folders and
    // also succeeds for a folder that exists, so passing this step may leave new folders on disk
    // even if the save fails later.
    for (const auto &[pasta, rotulo, campo] : {std::tuple{c.PastaNFSe.trimmed(), QStringLiteral("da NFS-e"), TCampoConfigNFSe::PastaNFSe},
                                              std::tuple{c.PastaPDF.trimmed(), QStringLiteral("do PDF"), TCampoConfigNFSe::PastaPDF}}) {
        if (pasta.isEmpty() || QDir().mkpath(pasta))
            continue;
        TLog::Aviso(QStringLiteral("NFSe"), QStringLiteral("pasta recusada na Config. NFS-e"), rotulo + QStringLiteral(": ") + pasta);
        oMsg = QStringLiteral("Não foi possível usar a pasta ") + rotulo + u':' + kQuebra + pasta + kQuebra + kQuebra +
               QStringLiteral("Confira se o caminho existe e se o sistema pode gravar nele, ou deixe o campo em branco para usar o "
                              "caminho padrão.");
        oCampo = campo;
        return false;
    }
    const auto aliquota = db::Decimal::parse(AliquotaNormalizada(c.Aliquota));
    // Rate and revision date are written together or are both NULL. With a positive rate the date
    // becomes today on each save, which restarts the day count in InfoAliquota; c.AliquotaData is
    // not used.
    const bool temAliquota = aliquota && *aliquota > db::Decimal();
    // The form may hand over the whole list item, "050101 - description"; only the six-character
    // code is stored.
    const QString cindop = c.CIndOp.trimmed().isEmpty() ? QStringLiteral("050101") : c.CIndOp.trimmed().left(6);
    const auto selado = nfse::SelarCredencialNFSe;
    // Both updates share one transaction, so company settings and folders cannot end up half
    // saved.
    try {
        d_.Conexao.execute(
            QStringLiteral("update EMPRESA set NFSE_WS_USER = :U, NFSE_WS_SENHA = :S, NFSE_WS_CHAVE = :CH, NFSE_WS_FRASE = :FR, "
                           "NFSE_WS_CHAVE_AUT = :CA, NFSE_SERIE_RPS = :SR, NFSE_AMBIENTE = :A, NFSE_PROVEDOR = :PROV, NFSE_CIND_OP = :CIOP, "
                           "ALIQUOTA_SIMPLES = :ASN, ALIQUOTA_SIMPLES_DATA = :ASD where CODIGO = :E"),
            {{QStringLiteral("U"), selado(c.Usuario)}, {QStringLiteral("S"), selado(c.Senha)}, {QStringLiteral("CH"), selado(c.Chave)},
             {QStringLiteral("FR"), selado(c.Frase)}, {QStringLiteral("CA"), selado(c.ChaveAut)}, {QStringLiteral("SR"), serie},
             {QStringLiteral("A"), c.Ambiente == 0 ? 0 : 1}, {QStringLiteral("PROV"), c.Provedor.trimmed()},
             {QStringLiteral("CIOP"), cindop},
             {QStringLiteral("ASN"), temAliquota ? QVariant::fromValue(*aliquota) : QVariant()},
             {QStringLiteral("ASD"), temAliquota ? QVariant(QDate::currentDate()) : QVariant()},
             {QStringLiteral("E"), d_.idEmpresa}});
        d_.Conexao.execute(QStringLiteral("update VENDAS_PARAMETROS set PATH_NFSE = :PN, PATH_PDF_NFSE = :PP, PATH_SCHEMA_NFSE = :PS "
                                          "where EMPRESA = :E"),
                           {{QStringLiteral("PN"), nuloSeVazioConfig(c.PastaNFSe)}, {QStringLiteral("PP"), nuloSeVazioConfig(c.PastaPDF)},
                            {QStringLiteral("PS"), nuloSeVazioConfig(c.PastaSchemas)}, {QStringLiteral("E"), d_.idEmpresa}});
        d_.Conexao.commit();
    } catch (const std::exception &e) {
        // Undoes the first update too when the second one or the commit fails.
        d_.Conexao.rollback();
        TLog::Erro(QStringLiteral("NFSe"), QStringLiteral("Config. NFS-e nao gravada"), QString::fromUtf8(e.what()));
        oMsg = QStringLiteral("A configuração não foi gravada.") + kQuebra + QString::fromUtf8(e.what());
        oErro = true;
        return false;
    }
    TLog::Info(QStringLiteral("NFSe"), QStringLiteral("Config. NFS-e gravada"),
               QStringLiteral("pasta=") + c.PastaNFSe.trimmed() + QStringLiteral(" | pdf=") + c.PastaPDF.trimmed() +
                   QStringLiteral(" | schemas=") + schemas + QStringLiteral(" (vazio = padrao)"));
    return true;
}

// ConfigurarEmpresa has to run first: the diagnosis and the provider name and series read from dm
// afterwards rely on it. If it fails, its own message is the answer and no diagnosis is made.
QString TConfigNFSe::Testar(TDmNFSe &dm, const QString &textoAmbiente)
{
    QString msg;
    if (!dm.ConfigurarEmpresa(msg))
        return QStringLiteral("Configuracao INCOMPLETA:") + kQuebra + msg;
    QString pendencias;
    // True means nothing is pending. Otherwise the list of pending points is shown together with
    // the provider in effect.
    if (dm.DiagnosticarConfig(pendencias))
        return QStringLiteral("Configuracao OK.") + kQuebra + kQuebra + QStringLiteral("Provedor efetivo: ") + dm.NomeProvedor() + kQuebra +
               QStringLiteral("Serie RPS: ") + dm.SerieRPS() + kQuebra + QStringLiteral("Ambiente: ") + textoAmbiente + kQuebra +
               QStringLiteral("Certificado: o mesmo da NF-e.");
    return QStringLiteral("Configuracao gravada, mas com PENDENCIAS:") + kQuebra + kQuebra + pendencias + kQuebra +
           QStringLiteral("Provedor efetivo: ") + dm.NomeProvedor();
}
