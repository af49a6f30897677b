/*
 * Turns the fields of one document e-mail into up to three separate messages and sends them in a
 * fixed order: listed files, fiscal note, CT-e. Enviar has Montar build the whole list first, so
 * an unreadable attachment or a CT-e without XML raises before anything goes out. Montar pushes
 * one description beside each message, and Enviar relies on that pairing to tell which messages
 * had gone when a later one fails. Both PDF hooks are static and therefore shared by all sender
 * objects.
 */
#include "fiscal/nfce/EmailDocumento.h"

#include "dfe/CTe.h"
#include "dfe/Dacte.h"
#include "dfe/DanfeNFCe.h"
#include "dfe/LeitorNFe.h"

#include <QFile>
#include <QFileInfo>

std::function<QByteArray(const QString &)> TEnvioEmailDocumento::OnDanfeNFe;
std::function<QByteArray(int, const QString &)> TEnvioEmailDocumento::OnDacteCTe;

namespace {
// Goes by the extension alone, in either case, so "NOTA.PDF" counts as a PDF. The content is not
// looked at, and an unlisted extension goes as plain bytes.
QString tipoDoArquivo(const QString &a)
{
    if (a.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return QStringLiteral("application/pdf");
    if (a.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return QStringLiteral("application/xml");
    if (a.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return QStringLiteral("application/zip");
    return QStringLiteral("application/octet-stream");
}

// Reads the whole file into memory and names the attachment by the last part of its path, leaving
// the folder out. A file that cannot be opened raises with its path in the text.
TAnexoEmail anexoDoArquivo(const QString &a)
{
    QFile f(a);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível ler o anexo %1.").arg(a).toStdString());
    return {QFileInfo(a).fileName(), f.readAll(), tipoDoArquivo(a)};
}
} // namespace

// The order of the tests decides the answer: with both subject and message blank it is 1. Blanks
// alone count as empty.
int TEnvioEmailDocumento::CampoEmFalta() const
{
    if (Para.trimmed().isEmpty())
        return 0;
    if (Assunto.trimmed().isEmpty())
        return 1;
    if (Mensagem.trimmed().isEmpty())
        return 2;
    return -1;
}

QString TEnvioEmailDocumento::CorpoHtml(const QString &linhaInicial, const QString &mensagem)
{
    QString corpo = QStringLiteral("<html><body>");
    if (!linhaInicial.isEmpty())
        corpo += QStringLiteral("<p>") + linhaInicial.toHtmlEscaped() + QStringLiteral("</p>");
    // One line: the line breaks typed become blanks.
    QString m = mensagem;
    // The pair is replaced first; taking the lone line feed first would leave the carriage return
    // of each pair in the text.
    m.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    corpo += QStringLiteral("<p>") + m.trimmed().toHtmlEscaped() + QStringLiteral("</p></body></html>");
    return corpo;
}

std::vector<TMensagemEmail> TEnvioEmailDocumento::Montar(QStringList *descricoes) const
{
    std::vector<TMensagemEmail> r;
    // Mutable, so that this const method can reset it: the flag tells of the latest build only.
    DanfeIndisponivel = false;
    TMensagemEmail base;
    base.NomeRemetente = vNome;
    base.Para = {Para.trimmed().toLower()};
    base.Assunto = Assunto.trimmed();
    base.Html = true;
    if (AnexaArquivo) {
        TMensagemEmail m = base;
        m.Corpo = CorpoHtml(QStringLiteral("Enviado P/ ") + RazaoEmpresa.trimmed(), Mensagem);
        // Blank entries are passed over, but a path that cannot be read raises. The note branch
        // below differs: it skips entries that are not files.
        for (const QString &a : Anexos)
            if (!a.trimmed().isEmpty())
                m.Anexos.push_back(anexoDoArquivo(a.trimmed()));
        r.push_back(std::move(m));
        if (descricoes)
            *descricoes << (Anexos.isEmpty() ? QStringLiteral("a mensagem") : QStringLiteral("a mensagem com os anexos da lista"));
    }
    if (eNotaFiscal) {
        TMensagemEmail m = base;
        m.Corpo = CorpoHtml(QString(), Mensagem);
        // Blank XML and XML the reader gives nothing for both end in the branch that attaches the
        // listed files.
        const auto lida = XmlNotaFiscal.trimmed().isEmpty() ? std::nullopt : dfe::leNFe(XmlNotaFiscal.toUtf8());
        if (lida) {
            const QString chave = lida->chave;
            m.Anexos.push_back({chave + QStringLiteral("-nfe.xml"), XmlNotaFiscal.toUtf8(), QStringLiteral("application/xml")});
            QByteArray pdf;
            if (vTipo.trimmed().toUpper() == QLatin1String("NFE")) {
                if (OnDanfeNFe)
                    pdf = OnDanfeNFe(XmlNotaFiscal);
                else
                    DanfeIndisponivel = true;
            } else {
                dfe::DadosDanfe dados;
                dados.documento = lida->documento;
                dados.chave = chave;
                dados.protocolo = lida->protocolo;
                dados.dhAutorizacao = lida->dhRecbto;
                pdf = dfe::danfeNFCePdf(dados);
            }
            if (!pdf.isEmpty())
                m.Anexos.push_back({dfe::nomeArquivoPdf(chave), pdf, QStringLiteral("application/pdf")});
        } else {
            // Callers that prepared the XML and the PDF as files list them.
            for (const QString &a : Anexos)
                if (QFileInfo(a.trimmed()).isFile())
                    m.Anexos.push_back(anexoDoArquivo(a.trimmed()));
        }
        r.push_back(std::move(m));
        if (descricoes)
            *descricoes << QStringLiteral("o documento fiscal com XML e DANFE");
    }
    if (eCTe) {
        TMensagemEmail m = base;
        m.Corpo = CorpoHtml(QString(), Mensagem);
        const dfe::CTeLido lido = dfe::leCTe(XmlNotaFiscal.toUtf8());
        // An empty key is taken as no stored XML. Raising here drops the whole list, so messages
        // already built above are not sent either.
        if (lido.chave.isEmpty())
            throw std::runtime_error("O CT-e não tem XML gravado");
        m.Anexos.push_back({lido.chave + QStringLiteral("-cte.xml"), XmlNotaFiscal.toUtf8(), QStringLiteral("application/xml")});
        const QByteArray pdf = OnDacteCTe ? OnDacteCTe(CodigoDocumento, XmlNotaFiscal) : QByteArray();
        if (!pdf.isEmpty())
            m.Anexos.push_back({dfe::nomeArquivoDacte(lido.chave), pdf, QStringLiteral("application/pdf")});
        else
            DanfeIndisponivel = true;
        r.push_back(std::move(m));
        if (descricoes)
            *descricoes << QStringLiteral("o CT-e com XML e DACTE");
    }
    return r;
}

int TEnvioEmailDocumento::Enviar(const TConfigSMTP &cfg, const TProgressoEmail &progresso)
{
    QStringList descricoes;
    const std::vector<TMensagemEmail> mensagens = Montar(&descricoes);
    QStringList enviados;
    for (size_t i = 0; i < mensagens.size(); ++i) {
        try {
            if (Transporte)
                Transporte(cfg, mensagens[i], progresso);
            else
                TEnvioSMTP::Enviar(cfg, mensagens[i], progresso);
        } catch (const std::exception &e) {
            // With three messages and a failure in the second, Enviados holds one description and
            // the third is not tried.
            throw ErroEnvioDocumento(QString::fromUtf8(e.what()), enviados);
        }
        enviados << descricoes.value(int(i));
    }
    return int(mensagens.size());
}
