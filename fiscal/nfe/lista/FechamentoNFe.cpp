// The NF-e list's month close.
#include "fiscal/nfe/lista/FechamentoNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Chave.h"
#include "dfe/DanfeNFe.h"
#include "dfe/LeitorNFe.h"
#include "fiscal/nfce/FechamentoNFCe.h"
#include "fiscal/nfe/ImpressaoNFe.h"
#include "fiscal/nfe/lista/ListaNFe.h"
#include "platform/reports/Relatorio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <mutex>

namespace nfe {

namespace {

// Keeps the digits in their order, so a CNPJ stored with dots, slash and hyphen names the same
// folder as one stored bare. Text without digits gives an empty string, which
// ArquivosDoFechamentoNFe takes as "no CNPJ folder".
QString digitosFechamentoNFe(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// A blank folder stays blank: adding the slash there would turn it into the root of the drive.
// Otherwise the result ends in a slash, so callers can append a name directly.
QString comBarra(const QString &pasta)
{
    QString p = QDir::fromNativeSeparators(pasta.trimmed());
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// Binds :E, :DE and :ATE for the NFE_MASTER queries of the close, so the refusal check, the packed
// notes and the PDF list look at the same company and the same dates, both ends included.
QVariantHash periodo(int empresa, const QDate &de, const QDate &ate)
{
    return {{QStringLiteral("E"), empresa}, {QStringLiteral("DE"), de}, {QStringLiteral("ATE"), ate}};
}

// The key an event names (chNFe), for a cancelled note whose own XML is missing.
QString chaveDoEvento(const QString &xml)
{
    // The tags around the digits make the match exactly 44 digits long; a shorter or longer run
    // finds nothing and the key stays empty.
    static const QRegularExpression re(QStringLiteral("<chNFe>\\s*(\\d{44})\\s*</chNFe>"));
    const QRegularExpressionMatch m = re.match(xml);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Guards FDanfeFalhas and FDanfeErro, which GeraArquivosDaNota updates while it runs for several
// notes at once.
std::mutex guardaDanfe;

} // namespace

// Folder "D:/NFe", CNPJ "11.222.333/0001-81" and a first date in March 2024 give the month folder
// "D:/NFe/11222333000181/202403/" and, beside it rather than inside,
// "D:/NFe/11222333000181/202403.zip". The second date plays no part, which is why the period must
// stay within one month.
TArquivosFechamentoNFe ArquivosDoFechamentoNFe(const QString &pathNFe, const QString &cnpj, const QDate &de)
{
    TArquivosFechamentoNFe a;
    const QString mes = de.toString(QStringLiteral("yyyyMM"));
    // A company without a CNPJ yet writes straight into the folder, as the authorised XML does.
    const QString cnpjDigitos = digitosFechamentoNFe(cnpj);
    const QString base = comBarra(pathNFe) + (cnpjDigitos.isEmpty() ? QString() : cnpjDigitos + QLatin1Char('/'));
    a.PastaMes = base + mes + QLatin1Char('/');
    a.Zip = base + mes + QStringLiteral(".zip");
    a.PdfLista = a.PastaMes + QStringLiteral("Lista NF-e Ref.") + mes + QStringLiteral(".pdf");
    return a;
}

// Validity is tested first because two null dates both answer 0 for year and month and would
// otherwise pass as the same month.
bool PeriodoDoFechamentoNFe(const QDate &de, const QDate &ate)
{
    return de.isValid() && ate.isValid() && de.year() == ate.year() && de.month() == ate.month();
}

// One such note is enough to stop the close, since its final situation is still undecided and the
// month's package would miss it.
bool TemNotasQueBarramFechamento(db::Connection &c, int empresa, const QDate &de, const QDate &ate)
{
    const int n = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE FKEMPRESA = :E AND DATA_EMISSAO BETWEEN :DE AND :ATE "
                                          "AND SITUACAO IN ('1', '4', '7')"),
                           periodo(empresa, de, ate))
                      .toInt();
    c.commit();
    return n > 0;
}

// Keeps a reference, so the TDados object must outlive the close.
TFechamentoMesNFe::TFechamentoMesNFe(TDados &dados) : d_(dados) {}

// Fills the company, its CNPJ and both folders from the active company; run it before Gerar unless
// the caller sets those members itself. The folders come from scalar subqueries, so a company
// without a parameters row still returns its CNPJ, with both paths blank.
void TFechamentoMesNFe::LerConfiguracao()
{
    Empresa = d_.idEmpresa;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT E.CNPJ, (SELECT FIRST 1 P.PATHENVIADA_NFE FROM VENDAS_PARAMETROS P WHERE P.EMPRESA = E.CODIGO), "
                          "(SELECT FIRST 1 P.PATHPDF FROM VENDAS_PARAMETROS P WHERE P.EMPRESA = E.CODIGO) FROM EMPRESA E WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), Empresa}});
    if (q.next()) {
        Cnpj = q.field(0).asString().trimmed();
        PathNFe = q.field(1).asString().trimmed();
        PathPdf = q.field(2).asString().trimmed();
    }
    q.close();
    d_.Conexao.commit();
    // Relative folders are the program's, as the fiscal settings mean them.
    const QString programa = QCoreApplication::applicationDirPath();
    // A blank path falls back to "NFe" beside the program and a relative one is resolved there
    // too, so the result doesn't depend on the process's current directory. An absolute path is
    // kept as configured. PathPdf below follows the same rule with "PDF".
    if (PathNFe.isEmpty())
        PathNFe = QDir(programa).filePath(QStringLiteral("NFe"));
    else if (QDir::isRelativePath(QDir::fromNativeSeparators(PathNFe)))
        PathNFe = QDir(programa).filePath(QDir::fromNativeSeparators(PathNFe));
    if (PathPdf.isEmpty())
        PathPdf = QDir(programa).filePath(QStringLiteral("PDF"));
    else if (QDir::isRelativePath(QDir::fromNativeSeparators(PathPdf)))
        PathPdf = QDir(programa).filePath(QDir::fromNativeSeparators(PathPdf));
}

// The period is checked before the database is asked, so an invalid date never reaches the query.
// Both refusals are raised before Gerar writes or removes a file.
void TFechamentoMesNFe::Conferir()
{
    if (!PeriodoDoFechamentoNFe(De, Ate))
        throw ERecusaFechamentoNFe(QStringLiteral("Atenção"), QStringLiteral("Período Inválido"));
    if (TemNotasQueBarramFechamento(d_.Conexao, Empresa, De, Ate))
        throw ERecusaFechamentoNFe(QStringLiteral("Atenção"),
                                   QStringLiteral("Existem Notas em ABERTO, CONTINGÊNCIA ou com DUPLICIDADE!\r\nNão é Possivel Continuar!"));
}

// Works in three steps: find the access key, try the DANFE, write the XML. Errors in the first and
// last step are thrown and stop the close, while a DANFE error is only counted. It reads the note
// passed in and never the connection, which is what lets several notes run together.
QString TFechamentoMesNFe::GeraArquivosDaNota(const TNotaFechamentoNFe &n)
{
    const bool cancelada = n.Situacao.trimmed() == QLatin1String("3");
    // A cancelled note is packed with its cancellation event, not with its own XML; the file name
    // has the same form in both cases.
    const QString conteudo = cancelada ? n.XmlCancelamento : n.Xml;
    if (conteudo.trimmed().isEmpty())
        throw std::runtime_error(QStringLiteral("A NF-e %1 não tem o XML %2 gravado.")
                                     .arg(n.Numero)
                                     .arg(cancelada ? QStringLiteral("do cancelamento") : QStringLiteral("autorizado"))
                                     .toStdString());
    // The note's own XML is parsed even when the note is cancelled, because the DANFE and, in the
    // first place, the key come from it.
    const auto lida = n.Xml.trimmed().isEmpty() ? std::nullopt : dfe::leNFe(n.Xml.toUtf8());
    // The key may carry the "NFe" prefix; it is cut so that the 44 digits are left for the check
    // and the file name.
    QString chave = lida ? lida->chave : QString();
    if (chave.startsWith(QLatin1String("NFe"), Qt::CaseInsensitive))
        chave = chave.mid(3);
    if (chave.isEmpty() && cancelada)
        chave = chaveDoEvento(n.XmlCancelamento);
    // An authorised note must be readable. A cancelled one may go on without its own XML, as long
    // as the event gave the key.
    if (!lida && !cancelada)
        throw std::runtime_error(QStringLiteral("O XML da NF-e %1 não pôde ser lido.").arg(n.Numero).toStdString());
    // Only a valid access key names a file.
    if (!dfe::chaveValida(chave))
        throw std::runtime_error(QStringLiteral("A NF-e %1 não tem uma chave de acesso válida no XML.").arg(n.Numero).toStdString());

    // The DANFE: a failure is counted and the close goes on.
    try {
        // Thrown into this block's own catch, so a cancelled note without readable XML counts as a
        // DANFE failure and its event file is still written.
        if (!lida)
            throw std::runtime_error("sem o XML da nota para o DANFE");
        dfe::DadosDanfe d;
        d.documento = lida->documento;
        d.chave = chave;
        d.protocolo = lida->protocolo;
        d.dhAutorizacao = lida->dhRecbto;
        d.sistema = QStringLiteral("Emitido por Orvalen");
        d.cancelada = cancelada;
        dfe::OpcoesDanfeNFe o;
        o.pastaRelatorios = PastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : PastaRelatorios;
        o.vTribFed = n.TribFed;
        o.vTribEst = n.TribEst;
        o.vTribMun = n.TribMun;
        dfe::gravaDanfeNFePdf(d, o, PathPdf);
    } catch (const std::exception &e) {
        // The lock covers the counter and the text together. The post-increment makes the text
        // that of the first failure to get here, which need not be the lowest note number.
        std::lock_guard<std::mutex> l(guardaDanfe);
        if (FDanfeFalhas++ == 0)
            FDanfeErro = QString::fromUtf8(e.what());
    }

    const QString pasta = Arquivos().PastaMes;
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta).toStdString());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half XML under the final name. Running the close again replaces the file.
    QSaveFile f(pasta + chave + QStringLiteral("-nfe.xml"));
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(f.fileName(), f.errorString()).toStdString());
    return f.fileName();
}

// Lists situations '5' and '6' besides the packed '2' and '3', so the list can hold more notes
// than there are XML files.
QString TFechamentoMesNFe::GeraRelatorioPdf()
{
    const TArquivosFechamentoNFe a = Arquivos();
    if (!QDir().mkpath(a.PastaMes))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1.").arg(a.PastaMes).toStdString());
    const QString pastaModelos = PastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : PastaRelatorios;
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaModelos).filePath(QStringLiteral("RelNFE.xml")));
    relatorio::TTabela notas({QStringLiteral("NUMERO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("CHAVE"), QStringLiteral("SITUACAO"),
                              QStringLiteral("PROTOCOLO"), QStringLiteral("TOTAL"), QStringLiteral("VIRTUAL_SITUACAO")});
    {
        // The block ends the query before the commit further down. The situation's name is worked
        // out here, by NomeDaSituacao, as the table has only the digit.
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT NUMERO, DATA_EMISSAO, CHAVE, SITUACAO, PROTOCOLO, TOTAL FROM NFE_MASTER WHERE FKEMPRESA = :E AND "
                              "DATA_EMISSAO BETWEEN :DE AND :ATE AND SITUACAO IN ('2', '3', '5', '6') ORDER BY SITUACAO, DATA_EMISSAO, NUMERO"),
               periodo(Empresa, De, Ate));
        while (q.next())
            notas.adicionar({q.field(0).value(), q.field(1).value(), q.field(2).value(), q.field(3).value(), q.field(4).value(),
                             q.field(5).value(), NomeDaSituacao(q.field(3).asString().trimmed())});
    }
    rel.definirDados(QStringLiteral("frxDBRelatorio"), notas);
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     relatorio::TTabela::daConsulta(d_.Conexao,
                                                    QStringLiteral("SELECT FANTASIA, RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), Empresa}}));
    d_.Conexao.commit();
    rel.definirVariavel(QStringLiteral("PERIODO"),
                        De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + Ate.toString(QStringLiteral("dd/MM/yyyy")));
    // Taking away the list of an earlier run lets the check below tell whether this run produced a
    // file.
    QFile::remove(a.PdfLista);
    rel.gerarPdf(a.PdfLista);
    // The writer has closed the file when it returns: it is there, whole, or the export failed.
    const QFileInfo pdf(a.PdfLista);
    if (!pdf.exists() || pdf.size() == 0)
        throw std::runtime_error(QStringLiteral("O PDF da lista não foi gravado em %1.").arg(a.PdfLista).toStdString());
    return a.PdfLista;
}

// Failures come back as false with the reason in erro instead of an exception, so Gerar can still
// return its result.
bool TFechamentoMesNFe::GeraZip(const QStringList &arquivos, QString &erro)
{
    const QString zip = Arquivos().Zip;
    erro.clear();
    try {
        // An older package of the month never stands in for one that failed.
        if (QFileInfo::exists(zip) && !QFile::remove(zip))
            throw std::runtime_error(QStringLiteral("Não foi possível substituir %1.").arg(zip).toStdString());
        if (arquivos.isEmpty()) {
            // An archive without entries is its end record alone.
            QDir().mkpath(QFileInfo(zip).absolutePath());
            QSaveFile f(zip);
            // Four bytes plus 18 zeros make the 22 that write must report; any other count is a
            // failure.
            if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) != 22 || !f.commit())
                throw std::runtime_error(QStringLiteral("Não foi possível gravar %1.").arg(zip).toStdString());
        } else {
            nfce::TFechamentoMesNFCe::CompactarArquivos(zip, arquivos);
        }
    } catch (const std::exception &e) {
        erro = QString::fromUtf8(e.what());
        // A package cut short by the error is removed, so a zip found on disk is a finished one.
        if (QFileInfo(zip).isFile())
            QFile::remove(zip);
        return false;
    }
    return QFileInfo(zip).isFile();
}

// Checks, loads the notes, writes their files, then the list, and zips last because the zip takes
// in what the earlier steps left. Only the refusals, the database and the notes' XML can stop it;
// the other failures travel in the result.
TResultadoFechamentoNFe TFechamentoMesNFe::Gerar()
{
    Conferir();
    TResultadoFechamentoNFe r;
    // The counters are members and outlive a run, so a second close on the same object must start
    // from zero.
    FDanfeFalhas = 0;
    FDanfeErro.clear();
    TLog::Passo(QStringLiteral("NFe"), QStringLiteral("fechar o mes"),
                QStringLiteral("gerar os XML do periodo ") + De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") +
                    Ate.toString(QStringLiteral("dd/MM/yyyy")));
    // Every note is loaded with its XML before the writing starts, so the workers need no database
    // access; memory grows with the size of the month.
    std::vector<TNotaFechamentoNFe> notas;
    {
        db::Query q(d_.Conexao, &d_.Conexao.reading());
        q.exec(QStringLiteral("SELECT NUMERO, DATA_EMISSAO, CHAVE, TRIB_FED, TRIB_EST, TRIB_MUN, SITUACAO, SERIE, XML, XML_CANCELAMENTO "
                              "FROM NFE_MASTER WHERE FKEMPRESA = :E AND DATA_EMISSAO BETWEEN :DE AND :ATE AND SITUACAO IN ('2', '3') "
                              "ORDER BY NUMERO"),
               periodo(Empresa, De, Ate));
        while (q.next()) {
            TNotaFechamentoNFe n;
            n.Numero = int(q.field(0).asInt());
            n.Emissao = q.field(1).asDate();
            n.Chave = q.field(2).asString().trimmed();
            n.TribFed = q.field(3).asDecimal();
            n.TribEst = q.field(4).asDecimal();
            n.TribMun = q.field(5).asDecimal();
            n.Situacao = q.field(6).asString().trimmed();
            n.Serie = q.field(7).asString().trimmed();
            n.Xml = q.field(8).asString();
            n.XmlCancelamento = q.field(9).asString();
            notas.push_back(std::move(n));
        }
    }
    r.Notas = int(notas.size());

    // Each note's DANFE and XML are independent: written on the cores the machine gives this
    // program (at most 4) while this thread reports the progress. The first XML failure stops it.
    std::vector<QString> arquivos(notas.size());
    // Each call writes just its own slot of the pre-sized vector, so no lock is needed and the
    // files keep the order by number whichever worker ends first.
    nfce::GerarEmParalelo(
        notas.size(), [&](std::size_t i) { arquivos[i] = GeraArquivosDaNota(notas[i]); }, Progresso, int(notas.size()));
    if (Progresso)
        Progresso(int(notas.size()), int(notas.size()));
    if (FDanfeFalhas > 0)
        TLog::Aviso(QStringLiteral("NFe"), QStringLiteral("fechar o mes: DANFE em PDF nao gerado"),
                    QStringLiteral("%1 nota(s); a primeira: %2").arg(FDanfeFalhas).arg(FDanfeErro));
    // Two notes with the same key share one path and are packed once, so Xml can be lower than
    // Notas.
    for (const QString &a : arquivos)
        if (!a.isEmpty() && QFileInfo::exists(a) && !r.Arquivos.contains(a))
            r.Arquivos << a;
    r.Xml = int(r.Arquivos.size());

    // Without the list the close still delivers the XML files: the error is kept in the result and
    // the zip is made from what there is.
    try {
        const QString pdf = GeraRelatorioPdf();
        r.Arquivos << pdf;
        r.PdfLista = true;
    } catch (const std::exception &e) {
        r.ErroPdfLista = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("NFe"), QStringLiteral("fechar o mes: lista em PDF nao gerada"), r.ErroPdfLista);
    }
    r.Compactado = GeraZip(r.Arquivos, r.ErroZip);
    if (!r.Compactado)
        TLog::Erro(QStringLiteral("NFe"), QStringLiteral("fechar o mes: zip nao gerado"), r.ErroZip);
    r.DanfeFalhas = FDanfeFalhas;
    r.DanfeErro = FDanfeErro;
    TLog::Info(QStringLiteral("NFe"), QStringLiteral("fechar o mes"),
               QStringLiteral("%1 arquivo(s) no zip | DANFE nao gerados: %2").arg(r.Compactado ? r.Arquivos.size() : 0).arg(r.DanfeFalhas));
    return r;
}

QString AssuntoEmailContadorNFe(const QDate &ate) { return QStringLiteral("XML E DANFE NF-e REF.") + ate.toString(QStringLiteral("yyyyMM")); }

// For 1 to 31 March 2024 the text ends in "01032024 A 31032024".
QString MensagemEmailContadorNFe(const QDate &de, const QDate &ate)
{
    return QStringLiteral("SEGUE EM ANEXO XML REF. ") + de.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(" A ") +
           ate.toString(QStringLiteral("ddMMyyyy"));
}

QString MensagemWhatsContadorNFe(const QDate &de)
{
    return QStringLiteral("Segue em anexo o arquivo com os XML das notas fiscais emitidas no período ") + de.toString(QStringLiteral("MM/yyyy")) +
           QStringLiteral(".");
}

} // namespace nfe
