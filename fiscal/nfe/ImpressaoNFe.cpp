/*
 * Turns an NF-e into its printed DANFE, PDF files and e-mail attachments. Issued notes are rebuilt
 * from the XML stored in NFE_MASTER, while a note not yet issued is assembled from its current
 * data for the preview. Both routes end in a dfe::DadosDanfe, which is paired with layout options
 * and handed to the report or PDF writer. The class works on the current row of nota_.qryVenda, so
 * that dataset must be positioned on the note first. SITUACAO decides what is printed and what is
 * also saved to disk.
 */
#include "fiscal/nfe/ImpressaoNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/LeitorNFe.h"
#include "dfe/Serializador.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfe/NotaNFe.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>

namespace nfe {

namespace {
const QString NFEImpressaoNFe = QStringLiteral("NFe");

// A blank setting gives NFE/PDF beside the executable. A relative one is resolved against the
// executable's folder and not the working directory, so "PDF/Notas" lands in the same place
// however the program was started.
QString pastaAbsoluta(const QString &pasta)
{
    const QString p = QDir::fromNativeSeparators(pasta.trimmed());
    if (p.isEmpty())
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("NFE/PDF"));
    return QDir::isAbsolutePath(p) ? p : QDir(QCoreApplication::applicationDirPath()).filePath(p);
}
} // namespace

QString PastaRelatoriosDoPrograma()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Relatorio"));
}

// Without a row for the company the result keeps the struct's defaults and existe stays false,
// which is how Espelho tells unconfigured from configured with blank paths.
TConfigImpressaoNFe LerConfigImpressaoNFe(TDados &dados, int empresa)
{
    TConfigImpressaoNFe c;
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 PATHPDF, PATHPDF_NFE, NCOPIAS, FORMAEMISSAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
           {{QStringLiteral("E"), empresa}});
    if (q.next()) {
        c.existe = true;
        c.pathPdf = q.field(0).asString().trimmed();
        c.pathPdfNfe = q.field(1).asString().trimmed();
        // A stored 0 or negative count becomes 1, while 3 stays 3, so a print is never asked for
        // with no copies.
        c.copias = std::max(1, int(q.field(2).asInt()));
        c.formaEmissao = int(q.field(3).asInt());
    }
    q.close();
    return c;
}

namespace {
// The DANFE data read from a note's XML (nfeProc or NFe).
dfe::DadosDanfe dadosDoXml(const QByteArray &xml)
{
    // An unreadable XML ends in an exception, so callers never receive half-filled data. The
    // cancelled flag isn't set here because it comes from the database row.
    const auto lida = dfe::leNFe(xml);
    if (!lida)
        throw std::runtime_error("O XML gravado desta NF-e não pôde ser lido.");
    dfe::DadosDanfe d;
    d.documento = lida->documento;
    d.chave = lida->chave;
    d.protocolo = lida->protocolo;
    d.dhAutorizacao = lida->dhRecbto;
    d.sistema = QStringLiteral("Emitido por Orvalen");
    return d;
}
} // namespace

// Reads the saved row by its code, not the caller's dataset, so unposted edits don't reach the
// DANFE. A missing note or a blank XML throws.
dfe::DadosDanfe DadosDanfeDaNota(TDados &dados, int codigoNota)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT XML, SITUACAO, PROTOCOLO FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigoNota}});
    if (!q.next())
        throw std::runtime_error(QStringLiteral("NF-e %1 não encontrada.").arg(codigoNota).toStdString());
    const QByteArray xml = q.field(0).asString().toUtf8();
    const QString situacao = q.field(1).asString().trimmed();
    const QString protocolo = q.field(2).asString().trimmed();
    q.close();
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("Esta NF-e não tem o XML gravado para mostrar o DANFE.");
    dfe::DadosDanfe d = dadosDoXml(xml);
    // The XML's own protocol wins. The column fills the gap only for SITUACAO 2: a stored XML
    // holding just the NFe, without its protocol, still prints the number in that state, but in
    // state 7 the field stays empty.
    if (d.protocolo.isEmpty() && situacao == QLatin1String("2"))
        d.protocolo = protocolo;
    d.cancelada = situacao == QLatin1String("3");
    return d;
}

// Needs no database, so neither the PROTOCOLO column nor the cancelled state can complete what the
// XML says.
QByteArray DanfeNFePdfDoXml(const QString &xml, const QString &pastaRelatorios)
{
    dfe::OpcoesDanfeNFe o;
    o.layout = dfe::LayoutDanfeNFe::Retrato;
    o.pastaRelatorios = pastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : pastaRelatorios;
    return dfe::danfeNFePdf(dadosDoXml(xml.toUtf8()), o);
}

// The folder is passed on as given; a configured path has to go through pastaAbsoluta first, as
// PreparaEmailNFe does.
QString GerarDanfeNFe(TDados &dados, int codigoNota, const QString &pasta, bool simplificado, const QString &pastaRelatorios)
{
    dfe::OpcoesDanfeNFe o;
    o.layout = simplificado ? dfe::LayoutDanfeNFe::Simplificado : dfe::LayoutDanfeNFe::Retrato;
    o.pastaRelatorios = pastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : pastaRelatorios;
    return dfe::gravaDanfeNFePdf(DadosDanfeDaNota(dados, codigoNota), o, pasta);
}

QByteArray GerarDanfeNFePdf(TDados &dados, int codigoNota, bool simplificado, const QString &pastaRelatorios)
{
    dfe::OpcoesDanfeNFe o;
    o.layout = simplificado ? dfe::LayoutDanfeNFe::Simplificado : dfe::LayoutDanfeNFe::Retrato;
    o.pastaRelatorios = pastaRelatorios.isEmpty() ? PastaRelatoriosDoPrograma() : pastaRelatorios;
    return dfe::danfeNFePdf(DadosDanfeDaNota(dados, codigoNota), o);
}

// ---------------------------------------------------------------------------------------------

TImpressaoNFe::TImpressaoNFe(TDados &dados, TNotaNFe &nota) : d_(dados), nota_(nota) {}

// Queried again at each call, so changed parameters apply from the next print without reopening
// anything.
TConfigImpressaoNFe TImpressaoNFe::config()
{
    return LerConfigImpressaoNFe(d_, nota_.Config().empresa);
}

// When the Imprimir callback is set it takes over the whole output; otherwise the report prints
// itself.
void TImpressaoNFe::mostrar(const relatorio::TRelatorio &rel, int copias, const QString &titulo)
{
    if (Imprimir)
        Imprimir(rel, copias, titulo);
    else
        rel.imprimir({}, copias);
}

QString TImpressaoNFe::ImprimirNormal()
{
    const QString s = nota_.qryVenda->texto(QStringLiteral("SITUACAO")).trimmed();
    // Other states leave before any query. The empty result therefore means either nothing
    // printed, or printed without a file as happens below for state 7.
    if (s != QLatin1String("2") && s != QLatin1String("7"))
        return {};
    const TConfigImpressaoNFe c = config();
    const int codigo = int(nota_.qryVenda->inteiro(QStringLiteral("CODIGO")));
    dfe::OpcoesDanfeNFe o;
    o.pastaRelatorios = PastaRelatorios;
    const dfe::DadosDanfe dados = DadosDanfeDaNota(d_, codigo);
    mostrar(dfe::relatorioDanfeNFe(dados, o), c.copias, QStringLiteral("DANFE da NF-e"));
    if (s != QLatin1String("2"))
        return {};
    // This is the one path that uses PATHPDF_NFE; the simplified, mirror and e-mail PDFs go to
    // PATHPDF.
    const QString pdf = dfe::gravaDanfeNFePdf(dados, o, pastaAbsoluta(c.pathPdfNfe));
    TLog::Info(NFEImpressaoNFe, QStringLiteral("danfe gravado"), pdf);
    const QString arquivo = TdmNFe::GravaXmlAutorizado(nota_.Config().pastaXml, nota_.Config().cnpj,
                                                      nota_.qryVenda->valor(QStringLiteral("DATA_EMISSAO")).toDate(), dados.chave,
                                                      nota_.qryVenda->texto(QStringLiteral("XML")).toUtf8());
    // An empty name only skips the log line: the PDF is already written and its path is still
    // returned.
    if (!arquivo.isEmpty())
        TLog::Info(NFEImpressaoNFe, QStringLiteral("xml da nota salvo"), arquivo);
    return pdf;
}

// Has no check of SITUACAO before printing, so any note with a readable stored XML prints; only
// state 2 also leaves a PDF.
QString TImpressaoNFe::ImprimirSimplificado()
{
    const QString s = nota_.qryVenda->texto(QStringLiteral("SITUACAO")).trimmed();
    const TConfigImpressaoNFe c = config();
    const int codigo = int(nota_.qryVenda->inteiro(QStringLiteral("CODIGO")));
    dfe::OpcoesDanfeNFe o;
    o.layout = dfe::LayoutDanfeNFe::Simplificado;
    o.pastaRelatorios = PastaRelatorios;
    // The approximate tax totals come from the dataset row, separately from the XML that supplies
    // the rest.
    o.vTribFed = nota_.qryVenda->decimal(QStringLiteral("TRIB_FED"));
    o.vTribEst = nota_.qryVenda->decimal(QStringLiteral("TRIB_EST"));
    o.vTribMun = nota_.qryVenda->decimal(QStringLiteral("TRIB_MUN"));
    dfe::DadosDanfe dados = DadosDanfeDaNota(d_, codigo);
    // Must follow DadosDanfeDaNota, which sets the flag for SITUACAO 3; the simplified print
    // leaves without it.
    dados.cancelada = false;
    mostrar(dfe::relatorioDanfeNFe(dados, o), c.copias, QStringLiteral("DANFE simplificado"));
    if (s != QLatin1String("2"))
        return {};
    return dfe::gravaDanfeNFePdf(dados, o, pastaAbsoluta(c.pathPdf));
}

QString TImpressaoNFe::EspelhoDaNotaEmitida()
{
    // Checked ahead of DadosDanfeDaNota, which would throw for the same blank XML; here the user
    // gets a warning and an empty path.
    if (nota_.qryVenda->texto(QStringLiteral("XML")).trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Sem XML"), QStringLiteral("Esta NF-e não tem o XML gravado para mostrar o espelho."));
        return {};
    }
    const QString s = nota_.qryVenda->texto(QStringLiteral("SITUACAO")).trimmed();
    TLog::Passo(NFEImpressaoNFe, QStringLiteral("espelho da nota emitida"),
                QStringLiteral("NF-e %1 situacao %2").arg(nota_.qryVenda->texto(QStringLiteral("NUMERO")).trimmed(), s));
    const TConfigImpressaoNFe c = config();
    dfe::OpcoesDanfeNFe o;
    o.pastaRelatorios = PastaRelatorios;
    o.espelho = true;
    o.vTribFed = nota_.qryVenda->decimal(QStringLiteral("TRIB_FED"));
    o.vTribEst = nota_.qryVenda->decimal(QStringLiteral("TRIB_EST"));
    o.vTribMun = nota_.qryVenda->decimal(QStringLiteral("TRIB_MUN"));
    const dfe::DadosDanfe dados = DadosDanfeDaNota(d_, int(nota_.qryVenda->inteiro(QStringLiteral("CODIGO"))));
    // One copy regardless of NCOPIAS, since this is a view of the note.
    mostrar(dfe::relatorioDanfeNFe(dados, o), 1, QStringLiteral("Espelho da NF-e"));
    return dfe::gravaDanfeNFePdf(dados, o, pastaAbsoluta(c.pathPdf));
}

QString TImpressaoNFe::Espelho()
{
    const QString s = nota_.qryVenda->texto(QStringLiteral("SITUACAO")).trimmed();
    // Issued notes are shown from their stored XML, so the rebuild and key storing below never
    // touch them.
    if (s == QLatin1String("2") || s == QLatin1String("7"))
        return EspelhoDaNotaEmitida();
    const bool padrao = TDialogo::Confirmar(QStringLiteral("NFe"), QStringLiteral("Visualizar Danfe Padrão (clique SIM), Simplificado (clique Não)"));
    const TConfigImpressaoNFe c = config();
    if (!c.existe) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Configure os parâmetros para emissão da NF-e!"));
        return {};
    }
    const QString numero = nota_.qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    dfe::Documento doc = nota_.MontaNFe(numero);
    dfe::DadosDanfe dados;
    // Runs before doc is copied into dados and serialized, so anything it changes in doc reaches
    // both the print and the stored XML.
    dados.chave = dfe::preparaChave(doc);
    dados.documento = doc;
    dados.sistema = QStringLiteral("Espelho - sem valor fiscal");
    // Key and XML are handed over for storing only while CHAVE is blank. A row that already has a
    // key is left alone, though the print carries the key just computed.
    if (nota_.qryVenda->texto(QStringLiteral("CHAVE")).trimmed().isEmpty())
        nota_.GravaChaveDoEspelho(dados.chave, dfe::serializaNFe(doc));
    dfe::OpcoesDanfeNFe o;
    o.layout = padrao ? dfe::LayoutDanfeNFe::Retrato : dfe::LayoutDanfeNFe::Simplificado;
    o.pastaRelatorios = PastaRelatorios;
    o.espelho = true;
    // Answering yes gives the full layout in one copy; no gives the simplified layout in the
    // configured number, so NCOPIAS 2 prints two.
    mostrar(dfe::relatorioDanfeNFe(dados, o), padrao ? 1 : c.copias, QStringLiteral("Espelho da NF-e"));
    return dfe::gravaDanfeNFePdf(dados, o, pastaAbsoluta(c.pathPdf));
}

// Returns false only when the company has no e-mail, leaving the argument untouched. A note
// without usable XML throws from the PDF step instead, after the text fields were filled.
bool TImpressaoNFe::PreparaEmailNFe(TEmailNFe &email)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT E.EMAIL, E.FANTASIA FROM EMPRESA E WHERE E.CODIGO = :E"), {{QStringLiteral("E"), nota_.Config().empresa}});
    QString remetente, fantasia;
    if (q.next()) {
        remetente = q.field(0).asString().trimmed();
        fantasia = q.field(1).asString().trimmed();
    }
    // Closed here because the same query object runs the recipient's select further down.
    q.close();
    if (remetente.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("E-mail não cadastrado"),
                         QStringLiteral("Falta o e-mail da empresa, que é o remetente da mensagem. Preencha em Configurações > Empresa antes de enviar."));
        return false;
    }
    const int codigo = int(nota_.qryVenda->inteiro(QStringLiteral("CODIGO")));
    // The left join keeps the note's row even when its client has no PESSOA record.
    q.exec(QStringLiteral("SELECT P.EMAIL1, P.RAZAO, P.CNPJ FROM NFE_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE WHERE M.CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (q.next()) {
        email.para = q.field(0).asString().trimmed().left(100).toLower();
        // The 60-character limit covers name, separator and CNPJ but not the fixed text before
        // them. With a 5-character separator and 14 digits, a name of up to 41 characters fits
        // whole; beyond that the cut falls on the end of the number.
        email.mensagem = QStringLiteral("SEGUE EM ANEXO XML CLIENTE ") +
                         (q.field(1).asString().trimmed() + QStringLiteral("  |  ") + q.field(2).asString().trimmed()).left(60);
    }
    q.close();
    email.numero = nota_.qryVenda->texto(QStringLiteral("NUMERO")).trimmed();
    email.nome = fantasia;
    email.chave = nota_.qryVenda->texto(QStringLiteral("CHAVE")).trimmed();
    email.assunto = QStringLiteral("NFE nº") + email.numero;
    const QString xml = TdmNFe::GravaXmlAutorizado(nota_.Config().pastaXml, nota_.Config().cnpj,
                                                  nota_.qryVenda->valor(QStringLiteral("DATA_EMISSAO")).toDate(), email.chave,
                                                  nota_.qryVenda->texto(QStringLiteral("XML")).toUtf8());
    // When no XML file was produced, the message is prepared with the PDF alone.
    if (!xml.isEmpty())
        email.anexos << xml;
    const TConfigImpressaoNFe c = config();
    // Generates the full-layout PDF afresh for each message, so no earlier print is required.
    email.anexos << GerarDanfeNFe(d_, codigo, pastaAbsoluta(c.pathPdf), false, PastaRelatorios);
    return true;
}

} // namespace nfe
