/*
 * Emits, queries, cancels, deletes and prints the service notes kept in NFSE_MASTER, working
 * against the national environment through cliente_. ConfigurarEmpresa comes first: it reads the
 * company row and fills provedor_, municipio_, cnpj_ and cliente_, which the later calls share. A
 * row's SITUACAO ('1' pending, '2' authorised, '3' cancelled, '4' error) picks the path: pending
 * and error rows are looked up by the Id of their DPS, the others by their 50-character key.
 * Status changes are written with the status read earlier in the where clause, so a row that moved
 * during a network call is left alone. Answers are taken from the client's parsed reply, with text
 * searches over the raw XML as the second way.
 */
#include "DmNFSe.h"

#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "dfe/ClienteSefaz.h"
#include "fiscal/nfce/DmNFe.h"
#include "nfse/Compactacao.h"
#include "nfse/Leitor.h"
#include "services/orders/OSController.h"
#include "dfe/QrCode.h"
#include "platform/reports/Relatorio.h"

#include <QImage>
#include <QPainter>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringConverter>

using db::Decimal;

namespace {

// Ends the lines of messages; semQuebras looks for exactly this pair, so a line ended in another
// way stays broken in the log.
const QString CRLF = QStringLiteral("\r\n");
const QString kCategoria = QStringLiteral("NFSe");
// Told when a guarded update or delete does not hit exactly one row, which means that the status
// read before is no longer the stored one.
const QString kMudou = QStringLiteral("O registro mudou de situação durante a consulta. Atualize a lista e consulte de novo.");

// Keeps ASCII letters and digits, in upper case: "12.abc.345/0001-90" gives "12ABC345000190".
// Letters stay because a CNPJ may hold them, so a result of 14 characters is not proof of 14
// digits.
QString limparDocumento(const QString &s)
{
    QString r;
    for (QChar c : s)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            r += c.toUpper();
    return r;
}

// Takes capitals only. A caller with mixed-case text has to raise it first, as
// ExtrairChaveNacional does character by character.
bool alfanumerico(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
}

// Puts a message of several lines on one line for the log.
QString semQuebras(QString s)
{
    return s.replace(CRLF, QStringLiteral(" / "));
}

// "1.234,56": the amount for the user.
QString valorBr(const Decimal &v)
{
    QString t = v.toString(2);
    // The sign is taken off before grouping and put back at the end; left in, "-123.45" would be
    // counted as four characters and come out as "-.123,45".
    const bool negativo = t.startsWith(u'-');
    if (negativo)
        t.remove(0, 1);
    const qsizetype ponto = t.indexOf(u'.');
    QString inteiro = t.left(ponto), centavos = t.mid(ponto + 1);
    // Works from the right, so earlier insertions don't move the later positions: "1234567" gets a
    // dot at 4, then at 1, and becomes "1.234.567". Stopping above 0 keeps "123" without a leading
    // dot.
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, u'.');
    return (negativo ? QStringLiteral("-") : QString()) + inteiro + u',' + centavos;
}

} // namespace

TDmNFSe::TDmNFSe(TDados &dados) : d_(dados) {}

TDmNFSe::~TDmNFSe() = default;

// The first call dereferences Dados, so Dados must be set by then; later calls return the same
// object.
TDmNFSe &DmNFSe()
{
    // Kept to the end of the program; not destroyed after the application object (its network
    // access must not outlive it).
    static TDmNFSe *instancia = new TDmNFSe(*Dados);
    return *instancia;
}

// --- settings -------------------------------------------------------------------------------

QString TDmNFSe::CampoEmpresa(const QString &aColuna, const QString &aPadrao)
{
    // A column name can't be a bound parameter, so it goes into the SQL text itself. Pass only
    // column names written in the code, as the callers here do; the company code is bound.
    const QVariant v = d_.Conexao.scalar(QStringLiteral("select %1 CAMPO from EMPRESA where CODIGO = :E").arg(aColuna),
                                         {{QStringLiteral("E"), d_.idEmpresa}});
    // Null and blank both end in aPadrao, so a caller can't tell an unset column from one filled
    // with spaces.
    const QString t = v.isNull() ? QString() : v.toString().trimmed();
    return t.isEmpty() ? aPadrao : t;
}

// Same rule as CampoEmpresa, on the parameter table, whose row is found by EMPRESA and not by
// CODIGO.
QString TDmNFSe::CampoParametro(const QString &aColuna, const QString &aPadrao)
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("select %1 CAMPO from VENDAS_PARAMETROS where EMPRESA = :E").arg(aColuna),
                                         {{QStringLiteral("E"), d_.idEmpresa}});
    const QString t = v.isNull() ? QString() : v.toString().trimmed();
    return t.isEmpty() ? aPadrao : t;
}

// "PadraoNacional" must stay spelled as ProvedorEscolhidoValido and ConfigurarEmpresa compare it.
// The first entry is display text: those two know the automatic choice as a blank value and refuse
// this wording.
void TDmNFSe::ListarProvedores(QStringList &aLista)
{
    aLista.clear();
    aLista << QStringLiteral("AUTOMATICO (pelo municipio)") << QStringLiteral("PadraoNacional");
}

// Reflects the last ConfigurarEmpresa that got past the city lookup: 1 for a blank or national
// choice, 0 for an unknown name. A city that isn't found leaves the earlier value in place.
QString TDmNFSe::NomeProvedor() const
{
    return provedor_ == 1 ? QStringLiteral("PadraoNacional") : QStringLiteral("Nenhum");
}

bool TDmNFSe::ProvedorEhNacional() const { return provedor_ == 1; }
bool TDmNFSe::LayoutNacional() const { return provedor_ == 1; }
bool TDmNFSe::ProvedorUsaNBS() const { return LayoutNacional(); }
bool TDmNFSe::ProvedorExigeGrupoIBSCBS() const { return false; }

// Only a stored "0" means production; blank, null or any other text counts as the test
// environment, so a real note needs an explicit setting. The column is read again at each call,
// while cliente_ keeps the environment it was built with until ConfigurarEmpresa runs again.
bool TDmNFSe::AmbienteHomologacao()
{
    return CampoEmpresa(QStringLiteral("NFSE_AMBIENTE"), QStringLiteral("1")).trimmed() != u"0";
}

QString TDmNFSe::SerieRPS()
{
    return CampoEmpresa(QStringLiteral("NFSE_SERIE_RPS"), QStringLiteral("1"));
}

int TDmNFSe::ProximoNumeroRPS()
{
    return d_.ProximoNumeroFiscal(QStringLiteral("RPS"), d_.idEmpresa, SerieRPS(), 1, false);
}

QString TDmNFSe::RaizNFSePadrao() const
{
    return QDir(d_.PastaPrograma()).filePath(QStringLiteral("NFSe"));
}

QString TDmNFSe::RaizNFSe()
{
    QString r = CampoParametro(QStringLiteral("PATH_NFSE"), QString());
    // Trailing separators of both kinds go, since subfolders are appended with their own "/". A
    // setting made only of slashes ends up empty and falls back to the default folder.
    while (r.endsWith(u'/') || r.endsWith(u'\\'))
        r.chop(1);
    return r.isEmpty() ? RaizNFSePadrao() : r;
}

QString TDmNFSe::PastaSchemasPadrao() const
{
    return QDir(d_.PastaPrograma()).filePath(QStringLiteral("Schemas/NFSe"));
}

QString TDmNFSe::versaoAplicativo() const
{
    // The nfse:: prefix picks the free function; without it the name would find this method.
    return nfse::versaoAplicativo(TDados::GetBuildInfo(QCoreApplication::applicationFilePath()));
}

// Accepts what ConfigurarEmpresa accepts: blank for automatic, or the national name in any letter
// case. Keep the two tests equal, or a choice approved here would be refused when the company is
// configured.
bool TDmNFSe::ProvedorEscolhidoValido(const QString &aProvedor, QString &oMsg)
{
    oMsg.clear();
    const QString p = aProvedor.trimmed();
    if (p.isEmpty() || p.compare(QLatin1String("PadraoNacional"), Qt::CaseInsensitive) == 0)
        return true;
    oMsg = QStringLiteral("O provedor \"") + p + QStringLiteral("\" não existe nesta versão. Escolha outro na lista.");
    return false;
}

// Builds the state the network methods need, reading the settings afresh so that a change counts
// from the next operation. On failure oMsg tells the reason and a client from an earlier call
// stays in place, so callers must go by the result and not by cliente_ being set.
bool TDmNFSe::ConfigurarEmpresa(QString &oMsg)
{
    oMsg.clear();
    const QString cidade = CampoEmpresa(QStringLiteral("CIDADE"), QString());
    const QString uf = CampoEmpresa(QStringLiteral("UF"), QString());
    const int ibge = d_.BuscaCodigoIbge(cidade, uf);
    // Without the city's IBGE code no DPS Id can be built, since the code is its first part after
    // "DPS"; so this ends the configuration before anything else is changed.
    if (ibge <= 0) {
        oMsg = QStringLiteral("Municipio da empresa (\"") + cidade.trimmed() +
               QStringLiteral("\") nao encontrado na tabela IBGE. Confira o cadastro da empresa.");
        return false;
    }
    municipio_ = QString::number(ibge);
    const QString escolhido = CampoEmpresa(QStringLiteral("NFSE_PROVEDOR"), QString());
    if (!escolhido.isEmpty() && escolhido.compare(QLatin1String("PadraoNacional"), Qt::CaseInsensitive) != 0) {
        // Set to 0 because an older cliente_ may still exist: RecuperarNotaPelaDPS reads the
        // provider and refuses to go on with it.
        provedor_ = 0;
        oMsg = QStringLiteral("Provedor \"") + escolhido +
               QStringLiteral("\" configurado na empresa nao existe nesta versao. Reabra a Config. NFS-e e selecione de novo.");
        return false;
    }
    // Automatic is the national standard for every city.
    provedor_ = 1;
    cnpj_ = limparDocumento(CampoEmpresa(QStringLiteral("CNPJ"), QString()));

    nfse::TConfigNacional cfg;
    cfg.ambiente = AmbienteHomologacao() ? nfse::Ambiente::Homologacao : nfse::Ambiente::Producao;
    // The NF-e's certificate; one that does not open is told by the diagnosis and refused at signing.
    try {
        TdmNFe nfe(d_);
        nfe.ConfiguraNFe(QStringLiteral("NFe"));
        cfg.certificado = nfe.Certificado();
    } catch (const std::exception &e) {
        TLog::Aviso(kCategoria, QStringLiteral("certificado da NFS-e"), QString::fromUtf8(e.what()));
    }
    cfg.casConfiaveis = CasConfiaveis;
    cfg.tempoLimiteMs = TempoLimiteMs;
    cfg.pastaProgramas = d_.PastaPrograma();
    // A configured schema folder is taken as it is, without a look at the disk. The default folder
    // is used only when it exists; with neither, cfg.pastaSchemas keeps its initial value.
    const QString schemas = CampoParametro(QStringLiteral("PATH_SCHEMA_NFSE"), QString());
    if (!schemas.isEmpty())
        cfg.pastaSchemas = schemas;
    else if (QFileInfo::exists(PastaSchemasPadrao()))
        cfg.pastaSchemas = PastaSchemasPadrao();
    // Replaces the earlier client, so a reference to the old one must not be kept across this
    // call. Environment, certificate and time limit are those of this moment.
    cliente_ = std::make_unique<nfse::TClienteNacional>(cfg);

    const QString raiz = RaizNFSe();
    // Each subfolder hangs from the root unless its own parameter is filled. A folder that can't
    // be created does not fail the configuration; SalvarXmlNFSe creates its month folder itself
    // and reports its own failure.
    for (const QString &pasta : {raiz, CampoParametro(QStringLiteral("PATH_RPS_NFSE"), raiz + QStringLiteral("/RPS")),
                                 CampoParametro(QStringLiteral("PATH_ENVIADA_NFSE"), raiz + QStringLiteral("/Enviadas")),
                                 CampoParametro(QStringLiteral("PATH_CAN_NFSE"), raiz + QStringLiteral("/Canceladas"))})
        QDir().mkpath(pasta);
    return true;
}

// --- emission and queries ---------------------------------------------------------------------

QString TDmNFSe::textoErros(const nfse::TRespostaNFSe &r) const
{
    // One "code - description" line per error, each ended by CRLF. No errors gives an empty text,
    // which callers use as a test.
    QString t;
    for (const auto &e : r.erros)
        t += e.codigo + QStringLiteral(" - ") + e.descricao + CRLF;
    return t;
}

void TDmNFSe::Emitir(const nfse::TDps &aDps, const QString &aLote)
{
    // Cleared before anything can throw, so a failed emission does not leave the previous note's
    // reply to be read as this one's.
    resposta_ = {};
    // ConfigurarEmpresa has to have succeeded once before; this method does not call it.
    if (!cliente_)
        throw std::runtime_error("NFS-e não configurada.");
    resposta_ = cliente_->Emitir(aDps);
    // A reply marked as success, without errors but also without a number, still may carry the
    // note in its XML. The number is then read by text search; otherwise an issued note would look
    // numberless. aLote serves only the log entry.
    if (resposta_.sucesso && resposta_.erros.isEmpty() && resposta_.numeroNota.trimmed().isEmpty()) {
        QString numero, codVerif, xml;
        if (NotaNacionalDoRetorno(resposta_.xmlRetorno, numero, codVerif, xml)) {
            resposta_.numeroNota = numero;
            // The code found by the text search fills a gap only; one read by the client is kept.
            if (resposta_.codigoVerificacao.isEmpty())
                resposta_.codigoVerificacao = codVerif;
            TLog::Aviso(kCategoria, QStringLiteral("numero lido do XML de retorno (o leitor nao leu a nota)"),
                        QStringLiteral("lote ") + aLote + QStringLiteral(" | NFS-e ") + numero);
        }
    }
}

// Goes in two steps, because an RPS number leads to a DPS Id and not to a note: the Id gives the
// access key, and the key gives the note. Both outputs stay empty unless the result is true.
bool TDmNFSe::ConsultarPorRps(int aNumeroRps, const QString &aSerie, QString &oNumeroNFSe, QString &oCodVerif, QString &oMsg)
{
    oNumeroNFSe.clear();
    oCodVerif.clear();
    if (!ConfigurarEmpresa(oMsg))
        return false;
    try {
        // No XML is given, so the Id is built from series, number, city and CNPJ. A blank series
        // counts as "1", the default SerieRPS also uses.
        const QString id = IdDaDpsConstruido(QString(), aSerie.trimmed().isEmpty() ? QStringLiteral("1") : aSerie, aNumeroRps,
                                             municipio_, cnpj_);
        const nfse::TRespostaNFSe dps = cliente_->ConsultarDps(id);
        if (!dps.erros.isEmpty()) {
            oMsg = textoErros(dps);
            return false;
        }
        const nfse::TRespostaNFSe nota = cliente_->ConsultarNFSe(dps.chave);
        QString numero, codVerif, xml;
        // Tried before the errors are looked at: a note that stands in the returned XML is
        // accepted even when the client didn't read it and reported errors.
        if (nota.numeroNota.isEmpty() && NotaNacionalDoRetorno(nota.xmlRetorno, numero, codVerif, xml)) {
            oNumeroNFSe = numero;
            oCodVerif = codVerif;
            TLog::Aviso(kCategoria, QStringLiteral("nota lida do XML da consulta por RPS (o leitor nao a leu)"),
                        QStringLiteral("RPS %1 | NFS-e %2").arg(aNumeroRps).arg(numero));
            return true;
        }
        if (!nota.erros.isEmpty()) {
            oMsg = textoErros(nota);
            return false;
        }
        if (nota.sucesso && !nota.numeroNota.isEmpty()) {
            oNumeroNFSe = nota.numeroNota;
            oCodVerif = nota.codigoVerificacao;
            return true;
        }
        // Reached when the reply has no errors and yet no number, which would otherwise leave the
        // user without a reason.
        oMsg = QStringLiteral("Provedor nao retornou a nota para o RPS %1.").arg(aNumeroRps);
        return false;
    } catch (const std::exception &e) {
        oMsg = QString::fromUtf8(e.what());
        return false;
    }
}

// HidratarNotaNacional uses cliente_ without testing it, so the configuration must come first;
// call this method from outside, not the inner one.
bool TDmNFSe::HidratarNotaOficial(int aNfseMaster, QString &oMsg, bool aConsultarEventos)
{
    if (!ConfigurarEmpresa(oMsg))
        return false;
    return HidratarNotaNacional(aNfseMaster, oMsg, aConsultarEventos);
}

// The unnamed parameters are not used: the national event identifies the note by its key, and only
// the key and the reason go out.
bool TDmNFSe::CancelarNota(const QString &, const QString &, const QString &, int, double, const QDateTime &,
                           const QString &aChaveNacional, const QString &aMotivo, QString &oMsg)
{
    if (!ConfigurarEmpresa(oMsg))
        return false;
    return EnviarCancelamentoNacional(aChaveNacional, aMotivo, oMsg);
}

// Deletes a row only while it is pending or in error. The status is tested twice: once after the
// read, for a clear message, and again in the delete itself, for a change in between.
bool TDmNFSe::ExcluirRegistroNFSe(int aCodigo, QString &oMsg)
{
    oMsg.clear();
    db::Connection &c = d_.Conexao;
    try {
        db::Query q(c);
        q.exec(QStringLiteral("select SITUACAO, NUMERO_RPS from NFSE_MASTER where CODIGO = :C"), {{QStringLiteral("C"), aCodigo}});
        if (!q.next()) {
            c.commit();
            oMsg = QStringLiteral("Registro não encontrado.");
            return false;
        }
        const QString s = q.field(0).asString().trimmed();
        const int rps = int(q.field(1).asInt());
        // The query is closed and committed before the environment is asked, so it isn't held open
        // during a network call.
        q.close();
        c.commit();
        if (s != u"1" && s != u"4") {
            oMsg = QStringLiteral("Só registro PENDENTE ou com ERRO pode ser excluído. Nota autorizada se cancela; cancelada fica no histórico.");
            return false;
        }
        // In production a row whose DPS the environment may have turned into a note is asked first.
        QString msgConfig;
        if (rps > 0 && ConfigurarEmpresa(msgConfig) && !AmbienteHomologacao()) {
            QString numero, msg;
            switch (RecuperarNotaPelaDPS(aCodigo, numero, msg)) {
            case TRecuperacaoDPS::rdpsRecuperada:
                // The row has just become an authorised note, so the deletion stops and the
                // message tells the user about the note.
                oMsg = msg;
                return false;
            // No reliable answer also stops the deletion: a note may exist, and this row is the
            // record that leads to it.
            case TRecuperacaoDPS::rdpsFalha:
                oMsg = msg;
                return false;
            // Both answers say that no note belongs to this row. For rdpsOutraNota the row was set
            // to '4' meanwhile, which the delete below still accepts.
            case TRecuperacaoDPS::rdpsSemNota:
            case TRecuperacaoDPS::rdpsOutraNota:
                break;
            }
        }
        // Details go first, then the master under its status condition, all in one transaction.
        c.execute(QStringLiteral("delete from NFSE_DETALHE where FK_NFSE = :C"), {{QStringLiteral("C"), aCodigo}});
        const int n = c.execute(QStringLiteral("delete from NFSE_MASTER where CODIGO = :C and SITUACAO in ('1', '4')"),
                                {{QStringLiteral("C"), aCodigo}});
        // The master row was kept, so the rollback brings its already deleted details back.
        if (n != 1) {
            c.rollback();
            oMsg = kMudou;
            return false;
        }
        c.commit();
        return true;
    } catch (const std::exception &e) {
        c.rollback();
        oMsg = QStringLiteral("Erro ao excluir: ") + QString::fromUtf8(e.what());
        return false;
    }
}

// Collects the problems instead of stopping at the first, one "- " line each; true means that no
// line was written. It does not configure the company, so the environment is only tried when an
// earlier call has left a client.
bool TDmNFSe::DiagnosticarConfig(QString &oMsg)
{
    oMsg.clear();
    QString linhas;
    try {
        TdmNFe nfe(d_);
        const auto &cfg = nfe.ConfiguraNFe(QStringLiteral("NFe"));
        if (cfg.CaminhoCertificado.trimmed().isEmpty())
            linhas += QStringLiteral("- Certificado digital A1 não informado (Fiscal > Config. Fiscais).") + CRLF;
        else {
            // A try of its own separates a certificate that doesn't open from a failure to read
            // the fiscal settings, which the outer catch reports as not informed.
            try {
                const dfe::Certificado cert = nfe.Certificado();
                if (cert->vencido())
                    linhas += QStringLiteral("- O certificado digital venceu em ") +
                              cert->validade().toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) + u'.' + CRLF;
            } catch (const std::exception &) {
                linhas += QStringLiteral("- O certificado digital não abriu (arquivo ou senha): confira em Fiscal > Config. Fiscais.") +
                          CRLF;
            }
        }
    } catch (const std::exception &) {
        linhas += QStringLiteral("- Certificado digital A1 não informado (Fiscal > Config. Fiscais).") + CRLF;
    }
    // Counts letters as well as digits, so an alphanumeric CNPJ passes; an 11-digit CPF does not.
    if (limparDocumento(CampoEmpresa(QStringLiteral("CNPJ"), QString())).size() != 14)
        linhas += QStringLiteral("- O CNPJ da empresa não tem 14 dígitos.") + CRLF;
    if (cliente_) {
        // A DPS that cannot exist: its 404 is an answer.
        try {
            // "DPS" plus 42 zeros has the 45 characters of a DPS Id. What the reply says is
            // ignored; only an exception counts as the environment not answering.
            const nfse::TRespostaNFSe r = cliente_->ConsultarDps(QStringLiteral("DPS") + QString(42, u'0'));
            Q_UNUSED(r);
        } catch (const std::exception &e) {
            QString motivo = QString::fromUtf8(e.what()).trimmed();
            // The sentence adds its own full stop, so those of the exception text go.
            while (motivo.endsWith(u'.'))
                motivo.chop(1);
            linhas += QStringLiteral("- O ambiente nacional não respondeu: ") + motivo + u'.' + CRLF;
        }
    }
    oMsg = linhas;
    return linhas.isEmpty();
}

// Writes to base/CNPJ/yyyyMM/NFSe_name.xml, with "_canc" before the extension for a cancellation,
// and returns the path. Empty input and failures in the work below give an empty path instead of
// an exception, so a file problem doesn't undo a note already recorded.
QString TDmNFSe::SalvarXmlNFSe(const QString &aXml, bool aCancelamento, const QString &aNumero, int aRps)
{
    if (aXml.trimmed().isEmpty())
        return {};
    try {
        const QString raiz = RaizNFSe();
        const QString base = aCancelamento ? CampoParametro(QStringLiteral("PATH_CAN_NFSE"), raiz + QStringLiteral("/Canceladas"))
                                           : CampoParametro(QStringLiteral("PATH_ENVIADA_NFSE"), raiz + QStringLiteral("/Enviadas"));
        const QString cnpj = limparDocumento(CampoEmpresa(QStringLiteral("CNPJ"), QString()));
        // The month is that of saving, not of emission: a note of January fetched in March lands
        // in the March folder.
        const QString pasta = QDir(QDir(base).filePath(cnpj)).filePath(QDate::currentDate().toString(QStringLiteral("yyyyMM")));
        if (!QDir().mkpath(pasta))
            return {};
        // Without a note number the RPS names the file: RPS 15 gives NFSe_RPS_15.xml.
        QString nome = aNumero.trimmed().isEmpty() ? QStringLiteral("RPS_%1").arg(aRps) : aNumero.trimmed();
        // A slash, backslash or colon in the name would be taken as part of a path, so each
        // becomes a hyphen.
        nome.replace(u'/', u'-').replace(u'\\', u'-').replace(u':', u'-');
        const QString arquivo =
            QDir(pasta).filePath(QStringLiteral("NFSe_") + nome + (aCancelamento ? QStringLiteral("_canc") : QString()) + QStringLiteral(".xml"));
        QFile f(arquivo);
        // Truncates, so saving the same number again in the same month replaces the earlier file.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // Looks for the encoding's name in the first 120 characters, where an XML declaration
        // stands, and writes UTF-8 when it is there, Latin-1 otherwise.
        const bool utf8 = aXml.left(120).toUpper().contains(QLatin1String("UTF-8"));
        const QByteArray bytes = utf8 ? aXml.toUtf8() : aXml.toLatin1();
        // A short write, as on a full disk, counts as failure; the path is returned only for a
        // complete file.
        if (f.write(bytes) != bytes.size())
            return {};
        return arquivo;
    } catch (...) {
        return {};
    }
}

// Prints from the first source that can be read: the stored XML, the row after a synchronisation
// in production, or the note asked by its key. The report is filled after that, and oArquivo holds
// a path only when the result is true.
bool TDmNFSe::GerarPDF(int aNfseMaster, QString &oArquivo, QString &oMsg)
{
    oArquivo.clear();
    if (!ConfigurarEmpresa(oMsg))
        return false;
    db::Connection &c = d_.Conexao;
    // A lambda because the row may be read twice: the second time after the synchronisation has
    // rewritten it. When the row is missing, the four variables keep their values.
    auto ler = [&](QString &xml, QString &chave, QString &link, int &rps) {
        db::Query q(c);
        q.exec(QStringLiteral("select XML, NUMERO_RPS, CHAVE_NACIONAL, LINK from NFSE_MASTER where CODIGO = :C"),
               {{QStringLiteral("C"), aNfseMaster}});
        const bool achou = q.next();
        if (achou) {
            xml = q.field(0).asString();
            rps = int(q.field(1).asInt());
            chave = q.field(2).asString().trimmed();
            link = q.field(3).asString().trimmed();
        }
        q.close();
        c.commit();
        return achou;
    };
    QString xml, chave, link;
    int rps = 0;
    if (!ler(xml, chave, link, rps)) {
        oMsg = QStringLiteral("NFS-e nao encontrada.");
        return false;
    }
    // Looks for the key in the stored XML and the link as well, and saves it in the row when
    // found.
    if (chave.isEmpty())
        chave = GarantirChaveNacional(aNfseMaster);
    // Still no key: in production the synchronisation can find it through the DPS. Cancellation
    // events are not asked for (false), as printing needs only the note. Its message is dropped,
    // since the checks below give their own.
    if (chave.isEmpty() && !AmbienteHomologacao()) {
        QString m;
        if (HidratarNotaOficial(aNfseMaster, m, false))
            ler(xml, chave, link, rps);
    }
    nfse::TNotaNacional nota = nfse::LerNFSe(xml.toUtf8());
    if (!nota.lida) {
        // Not stored as a note: asked of the environment by its key.
        QString motivo;
        if (chave.size() == 50) {
            try {
                const nfse::TRespostaNFSe r = cliente_->ConsultarNFSe(chave);
                // The fetched text replaces the stored one in memory because the issuer's block is
                // read from xml further down; the row itself is not updated here.
                xml = r.xmlRetorno;
                nota = nfse::LerNFSe(xml.toUtf8());
                motivo = textoErros(r).trimmed();
            } catch (const std::exception &e) {
                motivo = QString::fromUtf8(e.what());
            }
        } else
            motivo = QStringLiteral("Registro sem a chave nacional.");
        if (!nota.lida) {
            oMsg = motivo.isEmpty() ? QStringLiteral("O ambiente nacional nao devolveu a nota para reimpressao.")
                                    : QStringLiteral("O XML gravado nao permitiu montar a DANFSE e a consulta na prefeitura falhou:") +
                                          CRLF + motivo;
            return false;
        }
    }
    // A well-formed key from the row takes the place of the one read from the XML; otherwise the
    // XML's key is printed.
    if (ChaveNacionalValida(chave.toUpper()))
        nota.chave = chave.toUpper();
    try {
        // Customer, service and rate are read from the DPS inside the note; the issuer comes from
        // the note itself.
        const QString dps = nota.xmlDps;
        auto tag = [](const QString &x, const char *t) { return ValorDaTag(x, QString::fromLatin1(t)); };
        auto bloco = [](const QString &x, const char *t) {
            // From the first opening tag to the nearest closing one, with or without a namespace
            // prefix. The blank or ">" demanded after the name keeps "emit" from matching a longer
            // name. An absent block gives an empty text, and the reads from it then give empty
            // values too.
            const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?%1[\\s>][\\s\\S]*?</(?:[\\w.-]+:)?%1>").arg(QLatin1String(t)));
            return re.match(x).captured(0);
        };
        const QString emitente = bloco(xml, "emit"), toma = bloco(dps, "toma");
        // "2025-03-10T14:05:00-03:00" becomes "10/03/2025 14:05", in the time zone the text
        // carries. Text that can't be read as a date is printed as received rather than lost.
        auto data = [](const QString &iso, bool hora) {
            const QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
            if (dt.isValid())
                return dt.toString(hora ? QStringLiteral("dd/MM/yyyy HH:mm") : QStringLiteral("dd/MM/yyyy"));
            const QDate d = QDate::fromString(iso, Qt::ISODate);
            return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
        };
        // The provider block: the note's, completed from the company.
        QString prestNome = tag(emitente, "xNome"), prestDoc = tag(emitente, "CNPJ"), prestIm = tag(emitente, "IM");
        QString prestEnd = tag(emitente, "xLgr");
        if (prestDoc.isEmpty())
            prestDoc = tag(emitente, "CPF");
        if (prestNome.isEmpty())
            prestNome = CampoEmpresa(QStringLiteral("RAZAO"), QString());
        if (prestIm.isEmpty())
            prestIm = CampoEmpresa(QStringLiteral("IM"), QString());
        QString prestMun;
        // The street decides the source of the whole address, city included, so a note's street is
        // never printed with the city of the company's registration.
        if (prestEnd.isEmpty()) {
            prestEnd = CampoEmpresa(QStringLiteral("ENDERECO"), QString()) + QStringLiteral(", ") +
                       CampoEmpresa(QStringLiteral("NUMERO"), QString()) + u' ' + CampoEmpresa(QStringLiteral("COMPLEMENTO"), QString()) +
                       QStringLiteral(" - ") + CampoEmpresa(QStringLiteral("BAIRRO"), QString()) + QStringLiteral(" - CEP ") +
                       CampoEmpresa(QStringLiteral("CEP"), QString());
            prestMun = CampoEmpresa(QStringLiteral("CIDADE"), QString()) + u'/' + CampoEmpresa(QStringLiteral("UF"), QString());
        } else {
            prestEnd += QStringLiteral(", ") + tag(emitente, "nro") + QStringLiteral(" - ") + tag(emitente, "xBairro") + QStringLiteral(" - CEP ") +
                        tag(emitente, "CEP");
            prestMun = tag(xml, "xLocEmi") + u'/' + tag(emitente, "UF");
        }
        QString tomaDoc = tag(toma, "CNPJ");
        if (tomaDoc.isEmpty())
            tomaDoc = tag(toma, "CPF");
        // Without a street the line stays empty; joined anyway, it would print only commas,
        // hyphens and "CEP".
        const QString tomaEnd = tag(toma, "xLgr").isEmpty()
                                    ? QString()
                                    : tag(toma, "xLgr") + QStringLiteral(", ") + tag(toma, "nro") + QStringLiteral(" - ") +
                                          tag(toma, "xBairro") + QStringLiteral(" - CEP ") + tag(toma, "CEP");

        relatorio::TRelatorio rel;
        rel.carregar(QDir(d_.PastaPrograma()).filePath(QStringLiteral("Relatorio/DanfseNFSe.xml")));
        rel.definirVariavel(QStringLiteral("CHAVE"), nota.chave);
        rel.definirVariavel(QStringLiteral("NUMERO"), nota.nNFSe);
        rel.definirVariavel(QStringLiteral("DHPROC"), data(nota.dhProc, true));
        rel.definirVariavel(QStringLiteral("EMISSAO"), data(nota.dhEmi, true));
        rel.definirVariavel(QStringLiteral("COMPETENCIA"), data(nota.dCompet, false));
        // tpAmb 2 marks a test note, the same value EnviarCancelamentoNacional sends for the test
        // environment.
        rel.definirVariavel(QStringLiteral("AMBIENTE"),
                            tag(dps, "tpAmb") == u"2" ? QStringLiteral("- TESTE, SEM VALOR FISCAL") : QString());
        rel.definirVariavel(QStringLiteral("PREST_NOME"), prestNome);
        rel.definirVariavel(QStringLiteral("PREST_DOC"), prestDoc);
        rel.definirVariavel(QStringLiteral("PREST_IM"), prestIm);
        rel.definirVariavel(QStringLiteral("PREST_END"), prestEnd);
        rel.definirVariavel(QStringLiteral("PREST_MUN"), prestMun);
        rel.definirVariavel(QStringLiteral("PREST_FONE"), tag(emitente, "fone").isEmpty() ? CampoEmpresa(QStringLiteral("FONE"), QString()) : tag(emitente, "fone"));
        rel.definirVariavel(QStringLiteral("PREST_EMAIL"),
                            tag(emitente, "email").isEmpty() ? CampoEmpresa(QStringLiteral("EMAIL"), QString()) : tag(emitente, "email"));
        rel.definirVariavel(QStringLiteral("TOMA_NOME"), tag(toma, "xNome"));
        rel.definirVariavel(QStringLiteral("TOMA_DOC"), tomaDoc);
        rel.definirVariavel(QStringLiteral("TOMA_END"), tomaEnd);
        rel.definirVariavel(QStringLiteral("SERV_COD"), tag(dps, "cTribNac"));
        rel.definirVariavel(QStringLiteral("SERV_DESC"), tag(dps, "xDescServ"));
        rel.definirVariavel(QStringLiteral("VALOR"), QVariant::fromValue(Decimal::fromString(nota.vServ.isEmpty() ? QStringLiteral("0") : nota.vServ)));
        rel.definirVariavel(QStringLiteral("ALIQUOTA"), tag(dps, "pAliq"));
        rel.definirVariavel(QStringLiteral("LINK"), link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? link : QString());
        QImage qr;
        // The link is tested because LINK can also hold the bare key, as RecuperarNotaPelaDPS
        // stores it there when the row had no link. In that case neither link nor QR code is
        // printed.
        if (link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            const dfe::MatrizQr m = dfe::matrizQrCode(link);
            // Four modules of margin on each side, which QR readers need to find the symbol. In
            // this one-bit format 1 is white and 0 is black, so the image is filled with 1 and the
            // dark modules are set to 0.
            qr = QImage(m.lado + 8, m.lado + 8, QImage::Format_Mono);
            qr.fill(1);
            for (int y = 0; y < m.lado; ++y)
                for (int x = 0; x < m.lado; ++x)
                    if (m.escuro(x, y))
                        qr.setPixel(x + 4, y + 4, 0);
            // A whole factor with the default, unsmoothed scaling keeps the modules square and
            // sharp: 25 modules plus 8 of margin give 33, and the image is 264 pixels wide.
            qr = qr.scaled(qr.width() * 8, qr.height() * 8);
        }
        rel.definirVariavel(QStringLiteral("QRCODE"), qr);
        const QString pasta = CampoParametro(QStringLiteral("PATH_PDF_NFSE"), RaizNFSe() + QStringLiteral("/PDF"));
        QDir().mkpath(pasta);
        // Named after the row's code, so printing a note again uses the same path.
        oArquivo = QDir(pasta).filePath(QStringLiteral("DANFSE_%1.pdf").arg(aNfseMaster));
        rel.gerarPdf(oArquivo);
        LogDanfse(QStringLiteral("DANFSE da NFSE_MASTER %1 em %2").arg(aNfseMaster).arg(oArquivo));
        return true;
    } catch (const std::exception &e) {
        oMsg = QStringLiteral("Falha ao gerar o PDF: ") + QString::fromUtf8(e.what());
        // The path was set before the PDF was generated, so it is withdrawn on failure.
        oArquivo.clear();
        return false;
    }
}

// Appends one line with date and time; when the file can't be opened the line is dropped, so
// logging does not stop the printing.
void TDmNFSe::LogDanfse(const QString &aTexto)
{
    const QString pasta = QDir(d_.PastaPrograma()).filePath(QStringLiteral("logs"));
    QDir().mkpath(pasta);
    QFile f(QDir(pasta).filePath(QStringLiteral("nfse_danfse.log")));
    if (f.open(QIODevice::Append))
        f.write((QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + u' ' + aTexto + CRLF).toUtf8());
}

void TDmNFSe::gravarEventoOS(int aOS, const QString &aTexto)
{
    // Notes without a service order have no history to write to.
    if (aOS <= 0)
        return;
    try {
        // Declared before GravarEvento and alive until after it, so the controller works with this
        // object's d_ during the call; keep both in the same scope.
        os::TOSController::TUsarDados usar(d_);
        os::TOSController::GravarEvento(aOS, QStringLiteral("FATURAMENTO"), aTexto);
    } catch (const std::exception &e) {
        // Only logged: callers commit the note's new status before coming here, and a missing
        // history entry must not turn that into a failure.
        TLog::Aviso(kCategoria, QStringLiteral("evento da O.S."), QString::fromUtf8(e.what()));
    }
}

// --- national keys --------------------------------------------------------------------------

bool TDmNFSe::ChaveNacionalValida(const QString &aChave)
{
    // Tests length and characters, not the check digit. Positions 9 to 22, counted from 0, are the
    // 14 places of the CNPJ and may hold capitals; the rest must be digits. Lower case is refused,
    // so raise the text first.
    if (aChave.size() != 50)
        return false;
    for (int i = 0; i < 50; ++i) {
        const QChar c = aChave[i];
        const bool digito = c >= u'0' && c <= u'9';
        if (i >= 9 && i <= 22) {
            if (!digito && !(c >= u'A' && c <= u'Z'))
                return false;
        } else if (!digito)
            return false;
    }
    return true;
}

// Goes from the surest place to the loosest: the note's Id attribute, the chNFSe element, then any
// run of characters in the text with the shape of a key. Empty when none fits.
QString TDmNFSe::ExtrairChaveNacional(const QString &aXml)
{
    if (aXml.trimmed().isEmpty())
        return {};
    // Compared as upper case, character by character (no upper-cased copy of a long answer).
    auto maiuscula = [](QChar c) { return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c; };
    // Reads to the end of the run instead of taking 50 characters, so a longer code fails the
    // length test and is not cut into something that looks like a key.
    auto corrida = [&](qsizetype de) {
        QString r;
        for (qsizetype k = de; k < aXml.size() && alfanumerico(maiuscula(aXml[k])); ++k)
            r += maiuscula(aXml[k]);
        return r;
    };
    qsizetype p = aXml.indexOf(QLatin1String("ID=\"NFS"), 0, Qt::CaseInsensitive);
    if (p < 0)
        p = aXml.indexOf(QLatin1String("ID='NFS"), 0, Qt::CaseInsensitive);
    if (p >= 0) {
        // 7 is the length of the text searched for, up to and including "NFS", so the run begins
        // at the key itself; the 8 used for the element below is worked out alike.
        const QString c = corrida(p + 7);
        if (ChaveNacionalValida(c))
            return c;
    }
    p = aXml.indexOf(QLatin1String("<CHNFSE>"), 0, Qt::CaseInsensitive);
    if (p >= 0) {
        const QString c = corrida(p + 8);
        if (ChaveNacionalValida(c))
            return c;
    }
    // Every maximal run of letters and digits.
    for (qsizetype k = 0; k < aXml.size();) {
        if (!alfanumerico(maiuscula(aXml[k]))) {
            ++k;
            continue;
        }
        const QString run = corrida(k);
        // Jumps past the whole run, so each character is visited a small number of times even in a
        // long reply.
        k += run.size();
        if (run.size() == 50 && ChaveNacionalValida(run))
            return run;
        if (run.size() < 50)
            continue;
        // A longer run may have the key glued to a prefix: "NFS" plus 50 digits is a run of 53,
        // and its digit block is the key. Only a block of exactly 50 digits counts, so a key with
        // letters is not recognised in this way.
        for (qsizetype a = 0; a < run.size();) {
            if (!run[a].isDigit()) {
                ++a;
                continue;
            }
            qsizetype b = a;
            while (b < run.size() && run[b].isDigit())
                ++b;
            if (b - a == 50)
                return run.mid(a, 50);
            a = b;
        }
    }
    return {};
}

// Cuts the note out of a reply by text search and wraps it again as an NFSe document of its own.
// It needs infNFSe with an Id starting with "NFS" and a number in nNFSe; names must have this
// letter case and no prefix. oXmlNFSe stays empty on false.
bool TDmNFSe::NotaNacionalDoRetorno(const QString &aXml, QString &oNumero, QString &oCodVerif, QString &oXmlNFSe)
{
    oNumero.clear();
    oCodVerif.clear();
    oXmlNFSe.clear();
    const qsizetype ini = aXml.indexOf(QLatin1String("<infNFSe"));
    if (ini < 0)
        return false;
    const qsizetype fim = aXml.indexOf(QLatin1String("</infNFSe>"), ini);
    if (fim < 0)
        return false;
    // 10 is the length of "</infNFSe>", so the block includes its closing tag.
    const QString bloco = aXml.mid(ini, fim + 10 - ini);
    if (!bloco.contains(QLatin1String("Id=\"NFS")))
        return false;
    // Finds the element only when it is written without attributes, and takes the first one in the
    // block.
    auto elemento = [&](const QString &nome) {
        const QString a = u'<' + nome + u'>', f = QStringLiteral("</") + nome + u'>';
        const qsizetype i = bloco.indexOf(a);
        if (i < 0)
            return QString();
        const qsizetype j = bloco.indexOf(f, i + a.size());
        if (j < 0)
            return QString();
        return bloco.mid(i + a.size(), j - i - a.size()).trimmed();
    };
    oNumero = elemento(QStringLiteral("nNFSe"));
    if (oNumero.isEmpty())
        return false;
    // nDFSe serves as verification code, with cVerif as second choice. Both may be missing; the
    // code then stays empty and the note is still accepted.
    oCodVerif = elemento(QStringLiteral("nDFSe"));
    if (oCodVerif.isEmpty())
        oCodVerif = elemento(QStringLiteral("cVerif"));
    // The signature stands beside infNFSe, not inside it, so blanks are skipped and it is looked
    // for right there. An unrelated signature further on is not taken, and one without its end tag
    // is left out.
    qsizetype k = fim + 10;
    while (k < aXml.size() && (aXml[k] == u'\t' || aXml[k] == u'\n' || aXml[k] == u'\r' || aXml[k] == u' '))
        ++k;
    QString assinatura;
    if (aXml.mid(k, 10) == QLatin1String("<Signature")) {
        const qsizetype f = aXml.indexOf(QLatin1String("</Signature>"), k);
        if (f >= 0)
            assinatura = aXml.mid(k, f + 12 - k);
    }
    QString versao = QStringLiteral("1.01");
    // Searched backwards from infNFSe, to get the attribute nearest before it. The quoted value
    // must open before infNFSe and have 1 to 5 characters; otherwise "1.01" stays.
    const qsizetype v = aXml.lastIndexOf(QLatin1String("versao="), ini);
    if (v >= 0) {
        const qsizetype a = aXml.indexOf(u'"', v);
        const qsizetype b = a >= 0 ? aXml.indexOf(u'"', a + 1) : -1;
        if (a >= 0 && b > a && a < ini && b - a - 1 >= 1 && b - a - 1 <= 5)
            versao = aXml.mid(a + 1, b - a - 1);
    }
    // The block and its signature are copied unchanged; only the outer element is new.
    oXmlNFSe = QStringLiteral("<NFSe versao=\"%1\" xmlns=\"%2\">").arg(versao, QLatin1String(nfse::kNamespace)) + bloco + assinatura +
               QStringLiteral("</NFSe>");
    return true;
}

// Returns the row's key, looking in CHAVE_NACIONAL, then the XML, then LINK, and stores one found
// in the last two. It commits on the shared connection, so don't call it in the middle of a
// transaction that may still have to be rolled back.
QString TDmNFSe::GarantirChaveNacional(int aNfseMaster)
{
    db::Connection &c = d_.Conexao;
    db::Query q(c);
    q.exec(QStringLiteral("select CHAVE_NACIONAL, LINK, XML from NFSE_MASTER where CODIGO = :C"), {{QStringLiteral("C"), aNfseMaster}});
    if (!q.next()) {
        c.commit();
        return {};
    }
    const QString guardada = limparDocumento(q.field(0).asString());
    const QString link = q.field(1).asString().trimmed();
    const QString xml = q.field(2).asString();
    q.close();
    c.commit();
    if (guardada.size() == 50)
        return guardada;
    QString chave = ExtrairChaveNacional(xml);
    // A link of exactly 50 capitals and digits is a bare key: a URL has ":" and "/" and fails the
    // test.
    if (chave.size() != 50 && link.size() == 50) {
        bool so = true;
        for (QChar ch : link)
            so = so && alfanumerico(ch);
        if (so)
            chave = link;
    }
    if (chave.size() != 50)
        return {};
    try {
        c.execute(QStringLiteral("update NFSE_MASTER set CHAVE_NACIONAL = :K where CODIGO = :C"),
                  {{QStringLiteral("K"), chave}, {QStringLiteral("C"), aNfseMaster}});
        c.commit();
    } catch (...) {
        // Saving is a convenience for the next call; the key found is returned even when the
        // update fails.
        c.rollback();
    }
    return chave;
}

// Gives the 45-character Id: "DPS", city (7), kind of document (1), document (14), series (5),
// number (15). An Id in the XML is preferred, since it is the one in the document itself; it is
// built only when none there fits this series and number.
QString TDmNFSe::IdDaDpsConstruido(const QString &aXml, const QString &aSerie, int aNumeroRps, const QString &aMunicipio,
                                   const QString &aCnpj)
{
    // Series "1" and RPS 123 give "00001" and "000000000000123". Zeros are only added: a longer
    // series is not cut and would make the Id too long.
    const QString cauda = aSerie.trimmed().rightJustified(5, u'0') + QString::number(aNumeroRps).rightJustified(15, u'0');
    // Tries each "DPS" in the text, as the same letters also stand in element names; those fail on
    // the characters that follow.
    for (qsizetype p = aXml.indexOf(QLatin1String("DPS")); p >= 0; p = aXml.indexOf(QLatin1String("DPS"), p + 1)) {
        if (p + 45 > aXml.size())
            break;
        const QString cand = aXml.mid(p, 45);
        bool ok = true;
        for (int i = 3; i < 45 && ok; ++i)
            ok = alfanumerico(cand[i]);
        // The last 20 characters must be this series and number, so the Id of another RPS in the
        // XML is not taken. Position 10 must be 1 or 2, the two kinds of document built below.
        if (!ok || cand.mid(25, 20) != cauda || (cand[10] != u'1' && cand[10] != u'2'))
            continue;
        // One more letter or digit means that the 45 characters are part of a longer code.
        if (p + 45 < aXml.size() && alfanumerico(aXml[p + 45]))
            continue;
        return cand;
    }
    const QString doc = limparDocumento(aCnpj);
    // City 1234567, CNPJ 12345678000190, series 1 and RPS 123 give DPS 1234567 2 12345678000190
    // 00001 000000000000123, without the blanks. An 11-character CPF takes kind 1 and is filled to
    // 14 with zeros: 00012345678901.
    return QStringLiteral("DPS") + aMunicipio + (doc.size() == 11 ? u'1' : u'2') + doc.rightJustified(14, u'0') + cauda;
}

// municipio_ and cnpj_ come from ConfigurarEmpresa; before it, an Id built here would lack both.
QString TDmNFSe::IdDaDps(const QString &aXml, const QString &aSerie, int aNumeroRps)
{
    return IdDaDpsConstruido(aXml, aSerie, aNumeroRps, municipio_, cnpj_);
}

// Repairs the Id of a DPS whose CNPJ has letters, when the Id was made from the digits alone. Run
// it before signing: the Id is part of the signed content, and a change made later breaks the
// signature.
QString TDmNFSe::CorrigirIdDaDps(const QString &aXml, const QString &aCnpj)
{
    const QString c = limparDocumento(aCnpj);
    QString d;
    for (QChar ch : c)
        if (ch.isDigit())
            d += ch;
    bool temLetra = false;
    for (QChar ch : c)
        temLetra = temLetra || !ch.isDigit();
    // A CNPJ of digits only gives a correct Id already, and a document of another length isn't a
    // CNPJ; both return the text untouched.
    if (!temLetra || c.size() != 14)
        return aXml;
    const qsizetype p = aXml.indexOf(QLatin1String("Id=\"DPS"));
    if (p < 0)
        return aXml;
    const qsizetype ini = p + 4;
    const QString velho = aXml.mid(ini, 45);
    // Keeps "DPS" and the city (10 characters), then puts kind 2, the full CNPJ and the old series
    // and number from position 25 on.
    const QString novo = velho.left(10) + u'2' + c + velho.mid(25);
    if (velho == novo)
        return aXml;
    // What dropping the letters leads to: 12ABC34501DE35 leaves 123450135, so "2" and
    // "00000123450135" are expected. With three letters, 11 digits remain and the number passes
    // for a CPF, kind 1; this is why the kind is replaced too.
    const QString esperado = (d.size() == 11 ? QStringLiteral("1") : QStringLiteral("2")) + d.rightJustified(14, u'0');
    // Changed only when the Id has its full length, ends at the quote and holds exactly that
    // faulty form. The replacement covers every occurrence, so a reference to the Id elsewhere in
    // the text stays in step.
    if (velho.size() == 45 && ini + 45 < aXml.size() && aXml[ini + 45] == u'"' && velho.mid(10, 15) == esperado) {
        QString r = aXml;
        r.replace(velho, novo);
        TLog::Info(kCategoria, QStringLiteral("Id da DPS corrigido para o CNPJ alfanumerico"), velho + QStringLiteral(" -> ") + novo);
        return r;
    }
    TLog::Aviso(kCategoria, QStringLiteral("Id da DPS de CNPJ alfanumerico fora do esperado - segue sem correcao"),
                velho + QStringLiteral(" | CNPJ ") + c);
    return aXml;
}

// --- DPS recovery ---------------------------------------------------------------------------

TRecuperacaoDPS TDmNFSe::RecuperarNotaPelaDPS(int aNfseMaster, QString &oNumero, QString &oMsg)
{
    // Asks whether the row's DPS already became a note, as happens when the reply to an emission
    // was lost: Id, then key, then note, then comparison with the row. rdpsRecuperada means the
    // row was updated, rdpsSemNota that the environment said there is none, rdpsOutraNota that the
    // number belongs to another note. rdpsFalha leaves the question open and must not be read as
    // "no note".
    oNumero.clear();
    oMsg.clear();
    db::Connection &c = d_.Conexao;
    try {
        if (!cliente_) {
            QString m;
            if (!ConfigurarEmpresa(m)) {
                oMsg = m;
                return TRecuperacaoDPS::rdpsFalha;
            }
        }
        // Needed although cliente_ exists: it may come from an earlier call, with the provider
        // refused since.
        if (!ProvedorEhNacional()) {
            oMsg = QStringLiteral("A busca da NFS-e pela DPS só existe no Padrão Nacional.");
            return TRecuperacaoDPS::rdpsFalha;
        }
        db::Query q(c);
        // A left join, so a row without a registered customer is still read; its customer document
        // is then empty.
        q.exec(QStringLiteral("select M.SITUACAO, M.FK_OS, M.NUMERO_RPS, M.SERIE_RPS, M.VALOR_SERVICOS, M.XML, P.CNPJ, M.LINK "
                              "from NFSE_MASTER M left join PESSOA P on P.CODIGO = M.FK_CLIENTE where M.CODIGO = :C"),
               {{QStringLiteral("C"), aNfseMaster}});
        if (!q.next()) {
            c.commit();
            oMsg = QStringLiteral("Registro não encontrado.");
            return TRecuperacaoDPS::rdpsFalha;
        }
        const QString s = q.field(0).asString().trimmed();
        const int ordem = int(q.field(1).asInt());
        const int rps = int(q.field(2).asInt());
        QString serie = q.field(3).asString().trimmed();
        if (serie.isEmpty())
            serie = QStringLiteral("1");
        const Decimal valor = q.field(4).asDecimal();
        const QString xmlGuardado = q.field(5).asString();
        const QString tomador = limparDocumento(q.field(6).asString());
        const QString linkGuardado = q.field(7).asString().trimmed();
        q.close();
        c.commit();
        const QString id = IdDaDps(xmlGuardado, serie, rps);
        // Cancelled rows are not looked up this way, and without an RPS number there is no Id to
        // ask for.
        if (rps < 1 || (s != u"1" && s != u"2" && s != u"4")) {
            oMsg = QStringLiteral("Este registro não tem DPS para consultar (situação ") + s + QStringLiteral(").");
            return TRecuperacaoDPS::rdpsFalha;
        }
        const QString prefixo = QStringLiteral("NFSE_MASTER %1 | RPS %2").arg(aNfseMaster).arg(rps);
        TLog::Passo(kCategoria, QStringLiteral("buscando a nota pela DPS"), prefixo + QStringLiteral(" | ") + id);
        QString erros, chave;
        bool naoAchada = false;
        try {
            const nfse::TRespostaNFSe r = cliente_->ConsultarDps(id);
            chave = limparDocumento(r.chave);
            for (const auto &e : r.erros) {
                // A 404 is an answer, "no such DPS"; other errors say nothing about the note and
                // are kept apart, since only the first may lead to rdpsSemNota.
                if (e.descricao.contains(QLatin1String("HTTP: 404")))
                    naoAchada = true;
                else
                    erros += e.codigo + QStringLiteral(" - ") + e.descricao + CRLF;
            }
            if (r.erros.isEmpty() && chave.isEmpty())
                naoAchada = true;
        } catch (const std::exception &e) {
            // Goes into the errors, so a network failure ends as rdpsFalha and not as a missing
            // note.
            erros += QString::fromUtf8(e.what()) + CRLF;
        }
        const QString rpsTxt = QString::number(rps);
        if (chave.size() == 50) {
            TLog::Passo(kCategoria, QStringLiteral("baixando a nota da DPS"), prefixo + QStringLiteral(" | chave ") + chave);
            QString erros2, xmlRetorno;
            // Handled apart from the first query: at this point the key proves that a note exists,
            // and the message must say so even if the download fails.
            try {
                const nfse::TRespostaNFSe n = cliente_->ConsultarNFSe(chave);
                xmlRetorno = n.xmlRetorno;
                erros2 = textoErros(n);
            } catch (const std::exception &e) {
                erros2 += QString::fromUtf8(e.what()) + CRLF;
            }
            const nfse::TNotaNacional nota = nfse::LerNFSe(xmlRetorno.toUtf8());
            if (xmlRetorno.contains(u'<') && nota.lida) {
                const QString numero = nota.nNFSe.trimmed();
                const QString tomadorNota = limparDocumento(nota.tomador);
                const Decimal valorNota = Decimal::fromString(nota.vServ.isEmpty() ? QStringLiteral("0") : nota.vServ);
                const QDateTime emissao = QDateTime::fromString(nota.dhEmi, Qt::ISODate);
                const QDate competencia = QDate::fromString(nota.dCompet, Qt::ISODate);
                // The Id holds only city, CNPJ, series and number, so a number used twice leads to
                // the note of another service. Customer and amount must match, the amount within a
                // small tolerance, before the row may take the note over.
                if (tomadorNota != tomador || (valorNota - valor).abs() > Decimal(5, 3)) {
                    oMsg = QStringLiteral("E0014 (outra nota): o RPS ") + rpsTxt + QStringLiteral(" já gerou a NFS-e ") + numero +
                           QStringLiteral(" (chave ") + chave + QStringLiteral("), para ") + tomadorNota + QStringLiteral(", de R$ ") +
                           valorBr(valorNota) + QStringLiteral(", e este registro é para ") + tomador + QStringLiteral(", de R$ ") +
                           valorBr(valor) + QStringLiteral(". O próximo faturamento usa outro RPS. Se a NFS-e ") + numero +
                           QStringLiteral(" for desta O.S., cancele-a no portal nacional antes de faturar de novo.");
                    TLog::Aviso(kCategoria, QStringLiteral("DPS ja usada por outra nota"),
                                prefixo + QStringLiteral(" | NFS-e ") + numero + QStringLiteral(" | tomador ") + tomadorNota +
                                    QStringLiteral(" x ") + tomador + QStringLiteral(" | valor ") + valorNota.toString(2) +
                                    QStringLiteral(" x ") + valor.toString(2));
                    // An authorised row keeps its status; a pending or failed one becomes an error
                    // with the explanation, cut to 800 characters.
                    if (s != u"2") {
                        c.execute(QStringLiteral("update NFSE_MASTER set SITUACAO = '4', MOTIVO = :M where CODIGO = :C and SITUACAO = :S"),
                                  {{QStringLiteral("M"), oMsg.left(800)}, {QStringLiteral("C"), aNfseMaster}, {QStringLiteral("S"), s}});
                        c.commit();
                    }
                    return TRecuperacaoDPS::rdpsOutraNota;
                }
                const bool homologacao = AmbienteHomologacao();
                int mudou;
                // A test note has no fiscal value, so the row becomes '4' and not authorised. The
                // XML is stored, but the number and key columns stay untouched.
                if (homologacao) {
                    const QString motivo = QStringLiteral("TESTE OK (homologação): a DPS do RPS ") + rpsTxt +
                                           QStringLiteral(" já tinha gerado a nota de teste ") + numero +
                                           QStringLiteral(" na produção restrita - nota sem valor fiscal. Mude o Ambiente para "
                                                          "Produção para emitir de verdade.");
                    mudou = c.execute(QStringLiteral("update NFSE_MASTER set SITUACAO = '4', MOTIVO = :M, XML = :X where CODIGO = :C and SITUACAO = :S"),
                                      {{QStringLiteral("M"), motivo.left(800)}, {QStringLiteral("X"), xmlRetorno},
                                       {QStringLiteral("C"), aNfseMaster}, {QStringLiteral("S"), s}});
                } else {
                    QString sql = QStringLiteral("update NFSE_MASTER set SITUACAO = '2', MOTIVO = null, XML = :X, NUMERO_NFSE = :N, "
                                                 "CHAVE_NACIONAL = :K, LINK = :L");
                    // Without a link the key is stored in LINK; GarantirChaveNacional recognises
                    // it there, and GerarPDF prints no QR code from it.
                    QVariantHash p{{QStringLiteral("X"), xmlRetorno}, {QStringLiteral("N"), numero.left(20)},
                                   {QStringLiteral("K"), chave}, {QStringLiteral("L"), linkGuardado.isEmpty() ? chave : linkGuardado},
                                   {QStringLiteral("C"), aNfseMaster}, {QStringLiteral("S"), s}};
                    // Dates that can't be read are left out of the update, so the row keeps those
                    // it has.
                    if (emissao.isValid()) {
                        sql += QStringLiteral(", DATA_EMISSAO = :DE, HORA_EMISSAO = :HE");
                        p.insert(QStringLiteral("DE"), emissao.date());
                        p.insert(QStringLiteral("HE"), emissao.time());
                    }
                    if (competencia.isValid()) {
                        sql += QStringLiteral(", COMPETENCIA = :CP");
                        p.insert(QStringLiteral("CP"), competencia);
                    }
                    mudou = c.execute(sql + QStringLiteral(" where CODIGO = :C and SITUACAO = :S"), p);
                }
                // No row matched: the status changed during the network calls, and what was
                // written meanwhile stays. The commit only ends the transaction.
                if (mudou != 1) {
                    c.commit();
                    oMsg = kMudou;
                    return TRecuperacaoDPS::rdpsFalha;
                }
                // Committed before the history entry is written, so a failure there can't take
                // back the recovered note.
                c.commit();
                gravarEventoOS(ordem, homologacao ? QStringLiteral("NFS-e de TESTE ") + numero + QStringLiteral(" achada pela DPS do RPS ") +
                                                         rpsTxt + QStringLiteral(" - nota nao emitida")
                                                   : QStringLiteral("NFS-e ") + numero + QStringLiteral(" autorizada - achada pela DPS do RPS ") +
                                                         rpsTxt + QStringLiteral(" (a resposta da prefeitura tinha se perdido)"));
                c.commit();
                if (!homologacao)
                    SalvarXmlNFSe(xmlRetorno, false, numero, rps);
                TLog::Info(kCategoria, QStringLiteral("nota achada pela DPS"),
                           prefixo + QStringLiteral(" | NFS-e ") + numero + QStringLiteral(" | chave ") + chave +
                               QStringLiteral(" | situacao anterior ") + s);
                oNumero = numero;
                oMsg = homologacao ? QStringLiteral("TESTE OK: a DPS do RPS ") + rpsTxt + QStringLiteral(" já tinha gerado a nota de teste ") +
                                         numero + QStringLiteral(" na produção restrita (sem valor fiscal).")
                                   : QStringLiteral("NFS-e ") + numero + QStringLiteral(" autorizada: a DPS do RPS ") + rpsTxt +
                                         QStringLiteral(" já tinha gerado a nota, e ela foi trazida do ambiente nacional.");
                return TRecuperacaoDPS::rdpsRecuperada;
            }
            oMsg = QStringLiteral("A DPS do RPS ") + rpsTxt + QStringLiteral(" gerou a NFS-e de chave ") + chave +
                   QStringLiteral(", mas o ambiente nacional não devolveu a nota:") + CRLF + erros2.trimmed();
            TLog::Aviso(kCategoria, QStringLiteral("nota da DPS sem XML"),
                        prefixo + QStringLiteral(" | chave ") + chave + QStringLiteral(" | ") + semQuebras(erros2));
            return TRecuperacaoDPS::rdpsFalha;
        }
        // Only a plain "not found" without other errors may pass as no note. A key of the wrong
        // length also ends here, as it leaves naoAchada false.
        if (!naoAchada || !erros.isEmpty()) {
            oMsg = QStringLiteral("A consulta da DPS do RPS ") + rpsTxt + QStringLiteral(" não trouxe a nota:") + CRLF + erros.trimmed();
            TLog::Aviso(kCategoria, QStringLiteral("consulta da DPS sem a chave"), prefixo + QStringLiteral(" | ") + semQuebras(erros));
            return TRecuperacaoDPS::rdpsFalha;
        }
        // True for this moment only; ExcluirRegistroNFSe deletes the row on this answer, so it
        // must not be given on a doubtful reply.
        oMsg = QStringLiteral("O ambiente nacional não tem, até agora, NFS-e gerada pela DPS do RPS ") + rpsTxt + u'.';
        TLog::Info(kCategoria, QStringLiteral("DPS sem nota no ambiente nacional"), prefixo);
        return TRecuperacaoDPS::rdpsSemNota;
    } catch (const std::exception &e) {
        c.rollback();
        oMsg = QStringLiteral("Falha ao buscar a NFS-e pela DPS: ") + QString::fromUtf8(e.what());
        TLog::Erro(kCategoria, QStringLiteral("busca da nota pela DPS"),
                   QStringLiteral("NFSE_MASTER %1 | ").arg(aNfseMaster) + QString::fromUtf8(e.what()));
        return TRecuperacaoDPS::rdpsFalha;
    }
}

// Returns true only when the row took over its note. When no DPS note exists, the advice for the
// row's status is added to the message; the other results already explain themselves.
bool TDmNFSe::RecuperarPendente(int aNfseMaster, const QString &aSituacao, QString &oMsg)
{
    QString numero;
    const TRecuperacaoDPS r = RecuperarNotaPelaDPS(aNfseMaster, numero, oMsg);
    if (r == TRecuperacaoDPS::rdpsRecuperada)
        return true;
    if (r == TRecuperacaoDPS::rdpsSemNota) {
        oMsg += CRLF;
        if (aSituacao == u"2")
            oMsg += QStringLiteral("O registro está AUTORIZADO, mas sem a chave: confira a nota no portal nacional.");
        else if (aSituacao == u"1")
            oMsg += QStringLiteral("Se a transmissão foi interrompida, exclua este registro pendente e fature o serviço de novo pela O.S.");
        else
            oMsg += QStringLiteral("Para emitir, corrija o que o motivo aponta e fature o serviço de novo pela O.S.");
    }
    return false;
}

// --- synchronisation and cancellation events --------------------------------------------------

QStringList TDmNFSe::EventosCancelamentoNacional()
{
    // Consulted in this order, so the plain cancellation is asked first. LerEventoCancelamento
    // looks for the same codes with an "e" before them; a new code also needs its wording in
    // DescricaoEventoCancelamento.
    return {QStringLiteral("101101"), QStringLiteral("105102"), QStringLiteral("105104"), QStringLiteral("305101")};
}

QString TDmNFSe::DescricaoEventoCancelamento(const QString &aCodigo)
{
    if (aCodigo == u"105102")
        return QStringLiteral("Cancelamento de NFS-e por Substituição");
    if (aCodigo == u"105104")
        return QStringLiteral("Cancelamento de NFS-e Deferido por Análise Fiscal");
    if (aCodigo == u"305101")
        return QStringLiteral("Cancelamento de NFS-e por Ofício");
    // Covers 101101 and also an empty code, since HidratarNotaNacional asks for the wording before
    // it knows whether there is an event.
    return QStringLiteral("Cancelamento de NFS-e");
}

QString TDmNFSe::DataHoraDoEvento(const QString &aTexto)
{
    const QString t = aTexto;
    // "2025-03-10T14:05:33-03:00" gives "10/03/2025 14:05", as written and without changing the
    // time zone. More than 15 characters are needed because the minutes end at position 15.
    // Another shape gives an empty text, and callers then leave the date out.
    if (t.size() > 15 && t[4] == u'-' && t[7] == u'-' && (t[10] == u' ' || t[10] == u'T' || t[10] == u't'))
        return t.mid(8, 2) + u'/' + t.mid(5, 2) + u'/' + t.left(4) + u' ' + t.mid(11, 5);
    return {};
}

QString TDmNFSe::ValorDaTag(const QString &aXml, const QString &aTag)
{
    // Takes the first element of this name that holds text alone, with any prefix or attributes.
    // One with child elements doesn't match, because the content may not contain "<".
    const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?>([^<]*)</(?:[\\w.-]+:)?%1>")
                                    .arg(QRegularExpression::escape(aTag)));
    QString v = re.match(aXml).captured(1).trimmed();
    // "&amp;" is replaced last: done first, "&amp;lt;" would become "&lt;" and then "<", though
    // the text meant is "&lt;".
    v.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return v;
}

QString TDmNFSe::DecodificarXmlDoEvento(const QString &aTexto)
{
    if (aTexto.trimmed().isEmpty())
        return {};
    QByteArray b = aTexto.trimmed().toLatin1();
    // Two rounds, because the content may be Base64 inside Base64. A round ends the loop once it
    // gives gzip data or text starting with "<"; if the second gives neither, the result is empty.
    for (int vez = 0; vez < 2; ++vez) {
        const auto d = QByteArray::fromBase64Encoding(b);
        if (!d)
            return {};
        b = d.decoded;
        // 1F 8B are the two bytes every gzip stream starts with.
        if (b.startsWith("\x1f\x8b")) {
            const auto g = nfse::gunzip(b);
            if (!g)
                return {};
            b = *g;
            break;
        }
        if (b.startsWith('<'))
            break;
        if (vez == 1)
            return {};
    }
    const QString r = QString::fromUtf8(b);
    return r.contains(u'<') ? r : QString();
}

// Accepts a text as the cancellation of this note only if it has infEvento, names the same key and
// holds an element for one of the known event codes. On false oEvento stays empty, as it is filled
// only after these tests.
bool TDmNFSe::LerEventoCancelamento(const QString &aXml, const QString &aChave, TEventoCancelamentoNacional &oEvento)
{
    oEvento = {};
    static const QRegularExpression inf(QStringLiteral("<(?:[\\w.-]+:)?infEvento[\\s>]"));
    if (!inf.match(aXml).hasMatch())
        return false;
    // Without this, an event of another note in the reply would cancel the wrong row.
    if (ValorDaTag(aXml, QStringLiteral("chNFSe")).compare(aChave.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    for (const QString &codigo : EventosCancelamentoNacional()) {
        // For 101101 the element is e101101; the blank, "/" or ">" after it keeps a longer name
        // from matching.
        const QRegularExpression e(QStringLiteral("<(?:[\\w.-]+:)?e") + codigo + QStringLiteral("[\\s/>]"));
        if (!e.match(aXml).hasMatch())
            continue;
        oEvento.Codigo = codigo;
        // The time of processing comes first, that of the event is the substitute; the reason
        // likewise falls back from xMotivo to xProcAdm.
        oEvento.DataHora = ValorDaTag(aXml, QStringLiteral("dhProc"));
        if (oEvento.DataHora.isEmpty())
            oEvento.DataHora = ValorDaTag(aXml, QStringLiteral("dhEvento"));
        oEvento.Motivo = ValorDaTag(aXml, QStringLiteral("xMotivo"));
        if (oEvento.Motivo.isEmpty())
            oEvento.Motivo = ValorDaTag(aXml, QStringLiteral("xProcAdm"));
        oEvento.ChaveSubstituta = ValorDaTag(aXml, QStringLiteral("chSubstituta"));
        oEvento.Xml = aXml;
        return true;
    }
    return false;
}

// Tells from the raw XML whether an event was registered: a return message means refusal, and
// infEvento needs a processing time beside it. Letter case doesn't matter for the first two tests,
// while dhProc must be written exactly so.
bool TDmNFSe::EventoNacionalProcessado(const QString &aXml)
{
    const QString t = aXml.toUpper();
    if (t.contains(QLatin1String("<MENSAGEMRETORNO")) || !t.contains(QLatin1String("<INFEVENTO")))
        return false;
    return !ValorDaTag(aXml, QStringLiteral("dhProc")).isEmpty();
}

// Returns 0 when a cancellation is found, 1 when there is none and 2 when it couldn't be
// established, with the errors in oMotivo. After one failed type the result can't go back to 1,
// since that type may be the one that cancelled the note; a later find still gives 0.
int TDmNFSe::ConsultarCancelamentoNacional(const QString &aChave, TEventoCancelamentoNacional &oEvento, QString &oMotivo)
{
    oEvento = {};
    oMotivo.clear();
    int resultado = 1;
    for (const QString &codigo : EventosCancelamentoNacional()) {
        TLog::Passo(kCategoria, QStringLiteral("consultando evento de cancelamento"),
                    QStringLiteral("chave ") + aChave + QStringLiteral(" | tipo ") + codigo);
        QString erros;
        QStringList candidatos;
        bool json = false;
        try {
            const nfse::TRespostaNFSe r = cliente_->ConsultarEvento(aChave, codigo, 1);
            erros = textoErros(r);
            json = r.respostaBruta.trimmed().startsWith(u'{');
            if (json) {
                const QJsonObject o = QJsonDocument::fromJson(r.respostaBruta.toUtf8()).object();
                // The event may come as one packed field, in a list of them, or as plain XML
                // below. Invalid JSON gives an empty object, hence empty candidates that are
                // skipped.
                candidatos << DecodificarXmlDoEvento(o.value(QLatin1String("eventoXmlGZipB64")).toString());
                for (const QJsonValue &v : o.value(QLatin1String("eventos")).toArray())
                    candidatos << DecodificarXmlDoEvento(v.toObject().value(QLatin1String("arquivoXml")).toString());
            }
            if (r.xmlRetorno.trimmed().startsWith(u'<'))
                candidatos << r.xmlRetorno;
        } catch (const std::exception &e) {
            erros += QString::fromUtf8(e.what()) + CRLF;
        }
        erros = erros.trimmed();
        // Checked before the errors, so an event that can be read counts even when the reply also
        // reports a problem.
        for (const QString &x : std::as_const(candidatos))
            if (!x.isEmpty() && LerEventoCancelamento(x, aChave, oEvento)) {
                TLog::Info(kCategoria, QStringLiteral("evento de cancelamento achado"),
                           QStringLiteral("chave ") + aChave + QStringLiteral(" | tipo ") + oEvento.Codigo + QStringLiteral(" | ") +
                               oEvento.DataHora);
                return 0;
            }
        // A 404, or a JSON reply whose error text contains "ENCONTRAD" as in "não encontrado",
        // means no event of this type; the next one is asked.
        if (erros.isEmpty() || erros.contains(QLatin1String("HTTP: 404")) || (json && erros.toUpper().contains(QLatin1String("ENCONTRAD"))))
            continue;
        // The types often fail alike, so a text already in the message isn't added again.
        if (!oMotivo.contains(erros))
            oMotivo += (oMotivo.isEmpty() ? QString() : CRLF) + erros;
        TLog::Aviso(kCategoria, QStringLiteral("consulta de cancelamento sem resposta"),
                    QStringLiteral("chave ") + aChave + QStringLiteral(" | tipo ") + codigo + QStringLiteral(" | ") + semQuebras(erros));
        resultado = 2;
        // An exception also leaves json false, so a dead connection is not waited for once per
        // type.
        if (!json)
            break;
    }
    return resultado;
}

// Brings a row into line with the environment. Pending and failed rows go through their DPS;
// authorised and cancelled ones are fetched by key, and an authorised one may turn into cancelled
// here. Nothing in the row changes unless the note itself was received.
bool TDmNFSe::HidratarNotaNacional(int aNfseMaster, QString &oMsg, bool aConsultarEventos)
{
    oMsg.clear();
    db::Connection &c = d_.Conexao;
    db::Query q(c);
    q.exec(QStringLiteral("select SITUACAO, FK_OS, NUMERO_NFSE from NFSE_MASTER where CODIGO = :C"), {{QStringLiteral("C"), aNfseMaster}});
    if (!q.next()) {
        c.commit();
        oMsg = QStringLiteral("Registro não encontrado.");
        return false;
    }
    const QString s = q.field(0).asString().trimmed();
    const int ordem = int(q.field(1).asInt());
    const QString numero = q.field(2).asString().trimmed();
    q.close();
    c.commit();
    if (s == u"1" || s == u"4")
        return RecuperarPendente(aNfseMaster, s, oMsg);
    const QString chave = GarantirChaveNacional(aNfseMaster);
    if (chave.isEmpty()) {
        // An authorised row without a key can still be reached through its DPS;
        // RecuperarNotaPelaDPS does not take cancelled ones.
        if (s == u"2")
            return RecuperarPendente(aNfseMaster, s, oMsg);
        oMsg = QStringLiteral("Registro sem a chave nacional (50 digitos) e o XML guardado nao tem o grupo infNFSe - reemita a nota ou "
                              "consulte a chave no portal nacional.");
        return false;
    }
    nfse::TRespostaNFSe r;
    try {
        // An exception leaves r as created, and its empty XML leads to the general message below.
        r = cliente_->ConsultarNFSe(chave);
    } catch (const std::exception &) {
    }
    const QString texto = r.xmlRetorno;
    if (texto.trimmed().isEmpty() || !r.erros.isEmpty()) {
        oMsg = r.erros.isEmpty() ? QStringLiteral("O ambiente nacional nao devolveu a nota.") : textoErros(r);
        return false;
    }
    QString novo = QStringLiteral("2");
    TEventoCancelamentoNacional ev;
    QString motivoBusca;
    int busca = 1;
    // A cancelled note is not asked about again and can't become authorised here; this branch only
    // refreshes its XML.
    if (s == u"3")
        novo = QStringLiteral("3");
    else if (aConsultarEventos) {
        busca = ConsultarCancelamentoNacional(chave, ev, motivoBusca);
        // An undecided search (2) also keeps the note authorised: only an event that was read may
        // cancel it. The closing message tells the user that the check is missing.
        novo = busca == 0 ? QStringLiteral("3") : QStringLiteral("2");
    }
    int mudou;
    const QString textoEvento = DescricaoEventoCancelamento(ev.Codigo);
    const QString quando = DataHoraDoEvento(ev.DataHora);
    // Leaves MOTIVO alone, so the recorded reason of the cancellation survives later
    // synchronisations.
    if (s == u"3")
        mudou = c.execute(QStringLiteral("update NFSE_MASTER set XML = :X where CODIGO = :C and SITUACAO = :S"),
                          {{QStringLiteral("X"), texto}, {QStringLiteral("C"), aNfseMaster}, {QStringLiteral("S"), s}});
    else if (novo == u"2")
        mudou = c.execute(QStringLiteral("update NFSE_MASTER set XML = :X, SITUACAO = '2', MOTIVO = null where CODIGO = :C and SITUACAO = :S"),
                          {{QStringLiteral("X"), texto}, {QStringLiteral("C"), aNfseMaster}, {QStringLiteral("S"), s}});
    else {
        // Parts the event lacks are left out with their separators, as in "CANCELADA no ambiente
        // nacional: Cancelamento de NFS-e em 10/03/2025 14:05 - " followed by the reason.
        const QString motivo = QStringLiteral("CANCELADA no ambiente nacional: ") + textoEvento +
                               (quando.isEmpty() ? QString() : QStringLiteral(" em ") + quando) +
                               (ev.Motivo.isEmpty() ? QString() : QStringLiteral(" - ") + ev.Motivo) +
                               (ev.ChaveSubstituta.isEmpty() ? QString() : QStringLiteral(". NFS-e substituta: chave ") + ev.ChaveSubstituta);
        mudou = c.execute(QStringLiteral("update NFSE_MASTER set XML = :X, SITUACAO = '3', MOTIVO = :M where CODIGO = :C and SITUACAO = :S"),
                          {{QStringLiteral("X"), texto}, {QStringLiteral("M"), motivo.left(800)}, {QStringLiteral("C"), aNfseMaster},
                           {QStringLiteral("S"), s}});
    }
    if (mudou != 1) {
        c.commit();
        oMsg = kMudou;
        return false;
    }
    if (s != u"3" && novo == u"3") {
        // The cancellation is fixed before the order's history is written, so trouble there can't
        // undo it.
        c.commit();
        gravarEventoOS(ordem, QStringLiteral("NFS-e ") + numero + QStringLiteral(" CANCELADA no ambiente nacional (") + textoEvento +
                                  (quando.isEmpty() ? QString() : QStringLiteral(", ") + quando) + u')' +
                                  (ev.Motivo.isEmpty() ? QString() : QStringLiteral(": ") + ev.Motivo));
        c.commit();
        // Saves the event and not the note, under the key with "_canc"; the RPS given as 0 isn't
        // used, since the key is not empty here.
        SalvarXmlNFSe(ev.Xml, true, chave, 0);
        TLog::Info(kCategoria, QStringLiteral("nota cancelada no ambiente nacional"),
                   QStringLiteral("NFSE_MASTER %1 | NFS-e ").arg(aNfseMaster) + numero + QStringLiteral(" | chave ") + chave +
                       QStringLiteral(" | evento ") + ev.Codigo);
        oMsg = QStringLiteral("A NFS-e ") + numero + QStringLiteral(" está CANCELADA no ambiente nacional: ") + textoEvento +
               (quando.isEmpty() ? QString() : QStringLiteral(", em ") + quando) + u'.' +
               (ev.Motivo.isEmpty() ? QString() : CRLF + QStringLiteral("Motivo: ") + ev.Motivo) +
               (ev.ChaveSubstituta.isEmpty() ? QString()
                                             : CRLF + QStringLiteral("Ela foi substituída pela NFS-e de chave ") + ev.ChaveSubstituta +
                                                   QStringLiteral(", emitida fora do sistema. Confira essa nota no portal nacional antes "
                                                                  "de faturar os serviços de novo.")) +
               CRLF + QStringLiteral("O registro passou para CANCELADA e os serviços da O.S. voltaram a ficar pendentes de NFS-e.");
        return true;
    }
    c.commit();
    if (s == u"3")
        oMsg = QStringLiteral("Nota sincronizada com o ambiente nacional. Ela continua CANCELADA.");
    else if (busca == 2)
        oMsg = QStringLiteral("Nota sincronizada com o ambiente nacional, mas não deu para conferir se ela foi cancelada:") + CRLF +
               motivoBusca + CRLF + QStringLiteral("A situação continua AUTORIZADA. Consulte de novo mais tarde.");
    else
        oMsg = QStringLiteral("Nota sincronizada com o ambiente nacional.");
    // Also true when the search was undecided: the note was synchronised, and the message carries
    // the warning.
    return true;
}

// Sends the cancellation and saves the returned event, but does not touch the row: recording the
// new status is left to the caller. cliente_ and cnpj_ must be set, which CancelarNota sees to.
bool TDmNFSe::EnviarCancelamentoNacional(const QString &aChave, const QString &aMotivo, QString &oMsg)
{
    oMsg.clear();
    if (aChave.trimmed().isEmpty()) {
        oMsg = QStringLiteral("Nota sem a CHAVE NACIONAL (50 digitos). Use F6 - Consultar para sincronizar a chave e tente de novo.");
        return false;
    }
    try {
        nfse::TPedidoEvento e;
        e.tpAmb = AmbienteHomologacao() ? 2 : 1;
        e.verAplic = versaoAplicativo();
        e.dhEvento = QDateTime::currentDateTime();
        e.cnpjAutor = cnpj_;
        // The key goes without separators and in upper case, whatever way it was stored.
        e.chNFSe = limparDocumento(aChave);
        e.nPedRegEvento = 1;
        // The reason code is fixed; the user's words travel in xMotivo.
        e.cMotivo = 1;
        e.xMotivo = aMotivo;
        const nfse::TRespostaNFSe r = cliente_->EnviarEvento(e);
        bool confirmado = r.sucesso;
        // A registered event can't be taken for a failure, or the user would try to cancel a note
        // already cancelled. So the raw XML is checked before the errors are considered.
        if (!confirmado && EventoNacionalProcessado(r.xmlRetorno)) {
            confirmado = true;
            TLog::Aviso(kCategoria, QStringLiteral("cancelamento confirmado pelo XML de retorno (o leitor nao leu o evento)"),
                        QStringLiteral("chave ") + aChave);
        }
        if (!confirmado && !r.erros.isEmpty()) {
            oMsg = textoErros(r);
            return false;
        }
        if (confirmado) {
            // The path returned isn't tested: the cancellation stands even when the file couldn't
            // be written.
            SalvarXmlNFSe(r.xmlRetorno, true, limparDocumento(aChave), 0);
            return true;
        }
        oMsg = QStringLiteral("O webservice da NFS-e não confirmou o evento de cancelamento.");
        return false;
    } catch (const std::exception &e) {
        oMsg = QString::fromUtf8(e.what());
        return false;
    }
}
