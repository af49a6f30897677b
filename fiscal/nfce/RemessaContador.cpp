/*
 * Builds the month's zip of purchase XML files, checks a package before it leaves and queues it
 * for the accountant, whose e-mail and phone are read from and written to the current company's
 * row. GerarPacoteCompras goes from query to files on disk to zip, and writes a bare end record
 * when the period has no XML. PacoteVazio recognises that record, and MandarPeloWhatsApp asks the
 * user through ConfirmarSeVazio before sending such a package. The class holds no state of its
 * own: the connection and company come in with TDados, and the folder and zip names are derived
 * from the period's start date.
 */
#include "fiscal/nfce/RemessaContador.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/reports/MensagemZap.h"
#include "fiscal/nfce/FechamentoNFCe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <stdexcept>
#include <zip.h>

namespace {

// The column name is pasted into the SQL because a name cannot be a bound parameter, so pass only
// literals, as the callers here do; the company code is bound.
QString empresaTexto(TDados &d, const char *coluna)
{
    return d.Conexao.scalar(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(QLatin1String(coluna)),
                            {{QStringLiteral("E"), d.idEmpresa}})
        .toString();
}

} // namespace

QString TRemessaContador::Email(TDados &d) { return empresaTexto(d, "EMAIL_CONTADOR").trimmed(); }

// A failed read is logged and gives an empty phone, so the caller carries on without one. Email
// has no such guard and lets the exception through.
QString TRemessaContador::Fone(TDados &d)
{
    try {
        return empresaTexto(d, "FONE_CONTADOR").trimmed();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Contador"), QStringLiteral("telefone do contador nao pode ser lido"), QString::fromUtf8(e.what()));
        return {};
    }
}

// Each value is committed on its own: when the e-mail update fails it is rolled back and logged,
// and the phone is still tried.
void TRemessaContador::GuardarContato(TDados &d, const QString &email, const QString &fone, const QString &modulo)
{
    GuardarEmail(d, email, modulo);
    GuardarFone(d, fone, modulo);
}

// An empty address never clears the stored one. The comparison reads the database outside the try,
// so a failure there reaches the caller, while a failed update is only logged.
void TRemessaContador::GuardarEmail(TDados &d, const QString &email, const QString &modulo)
{
    const QString e = email.trimmed();
    if (e.isEmpty() || e == empresaTexto(d, "EMAIL_CONTADOR"))
        return;   // an unchanged address is not written again
    try {
        d.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET EMAIL_CONTADOR = :V WHERE CODIGO = :E"),
                          {{QStringLiteral("V"), e.left(100)}, {QStringLiteral("E"), d.idEmpresa}});
        d.Conexao.commit();
    } catch (const std::exception &x) {
        d.Conexao.rollback();
        TLog::Aviso(modulo, QStringLiteral("e-mail do contador nao pode ser guardado"), QString::fromUtf8(x.what()));
    }
}

// An empty phone leaves the stored one as it is. Unlike the e-mail, the value is written without
// first comparing it to the row.
void TRemessaContador::GuardarFone(TDados &d, const QString &fone, const QString &modulo)
{
    if (fone.trimmed().isEmpty())
        return;
    try {
        d.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET FONE_CONTADOR = :V WHERE CODIGO = :E"),
                          {{QStringLiteral("V"), fone.left(20)}, {QStringLiteral("E"), d.idEmpresa}});
        d.Conexao.commit();
    } catch (const std::exception &x) {
        d.Conexao.rollback();
        TLog::Aviso(modulo, QStringLiteral("telefone do contador nao pode ser guardado"), QString::fromUtf8(x.what()));
    }
}

// A missing file counts as 0 bytes, so a caller that must tell missing from empty has to test
// existence itself, as MandarPeloWhatsApp does.
qint64 TRemessaContador::TamanhoDe(const QString &arquivo)
{
    const QFileInfo f(arquivo);
    return f.exists() ? f.size() : 0;
}

// False also covers a package that could not be opened and is larger than 22 bytes, or is missing:
// the failure is logged and ConfirmarSeVazio then goes on without asking. The 22 bytes are the
// size of a zip's end record alone, as GerarPacoteCompras writes it.
bool TRemessaContador::PacoteVazio(const QString &zip)
{
    int erro = 0;
    zip_t *z = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &erro);
    if (!z) {
        // libzip reads a zip without entries as "not a zip" on some versions: an empty file is empty.
        if (QFileInfo(zip).exists() && QFileInfo(zip).size() <= 22)
            return true;
        TLog::Aviso(QStringLiteral("Remessa"), QStringLiteral("nao consegui conferir o conteudo do pacote"),
                    QStringLiteral("erro %1 ao abrir %2").arg(erro).arg(zip));
        return false;
    }
    // A package is for its XML: one that carries only the list of the period (the NF-e month
    // close always packs its PDF list) has no note to give the accountant.
    bool vazio = true;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    // The first XML name ends the loop. A zip with one PDF stays empty in this sense; adding a
    // single .xml entry makes it not empty.
    for (zip_int64_t i = 0; i < n && vazio; ++i) {
        const char *nome = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (nome && QString::fromUtf8(nome).endsWith(QStringLiteral("xml"), Qt::CaseInsensitive))
            vazio = false;
    }
    // The archive was only read, so it is discarded, which frees the handle without writing to the
    // file.
    zip_discard(z);
    return vazio;
}

// True means go on: either the package has XML or the user accepted sending it without.
bool TRemessaContador::ConfirmarSeVazio(const QString &zip)
{
    if (!PacoteVazio(zip))
        return true;
    return TDialogo::Confirmar(QStringLiteral("Arquivo vazio"),
                               QStringLiteral("Não há nota com XML no período: o arquivo saiu VAZIO.\rEnviar assim mesmo ao contador?"));
}

// The checks run from cheapest to most intrusive, and each one that stops returns ecCancelado
// before anything is sent. fone goes in as the number to propose and is replaced only once the
// message is queued, so a cancelled or failed send leaves the caller's value alone.
TEnvioContador TRemessaContador::MandarPeloWhatsApp(TDados &d, const QString &titulo, const QString &pacote, const QString &mensagem,
                                                    const QString &origem, const QString &modulo, QString &fone)
{
    if (!QFileInfo::exists(pacote)) {
        TDialogo::Avisar(QStringLiteral("Falta gerar o arquivo"), QStringLiteral("Clique em Gerar arquivo antes de mandar pelo WhatsApp."));
        return TEnvioContador::ecCancelado;
    }
    const qint64 tamanho = TamanhoDe(pacote);
    // Exactly 10485760 bytes still passes. A file of 12582912 bytes is refused and shown as 12,0
    // MB, with the Brazilian decimal comma.
    if (tamanho > kLimiteWhatsApp) {
        TDialogo::Avisar(QStringLiteral("Arquivo grande demais para o WhatsApp"),
                         QStringLiteral("O arquivo tem ") +
                             QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(tamanho) / 1024 / 1024, 'f', 1) +
                             QStringLiteral(" MB e o limite do envio é de 10 MB.") + QStringLiteral("\n") +
                             QStringLiteral("Mande por e-mail, ou feche o mês em dois períodos menores."));
        return TEnvioContador::ecCancelado;
    }
    if (!ConfirmarSeVazio(pacote))
        return TEnvioContador::ecCancelado;
    const QString numero = TWhatsApp::PedirNumero(titulo, fone, QStringLiteral("Contador"));
    if (numero.isEmpty())
        return TEnvioContador::ecCancelado;
    TWhatsApp::GarantirServidor();
    TLog::Passo(modulo, QStringLiteral("enviando o fechamento do mes pelo Falcira"), pacote);
    const TWhatsResultado r =
        TWhatsApp::Enviar(numero, mensagem, pacote, origem, QStringLiteral("Contador"), empresaTexto(d, "RAZAO"));
    // Any result other than these two counts as queued, so a new failure code must be added here
    // or it would be reported as ecEnfileirado.
    if (r == wrNumeroInvalido || r == wrErro) {
        const QString t = TWhatsApp::DescreverResultado(r);
        TDialogo::Avisar(titulo, t);
        TLog::Erro(modulo, QStringLiteral("fechamento do mes pelo Falcira"), t);
        return TEnvioContador::ecFalhou;
    }
    fone = numero;
    TLog::Info(modulo, QStringLiteral("fechamento do mes na fila do Falcira"), numero);
    return TEnvioContador::ecEnfileirado;
}

// The package is named from the start date alone, so a period crossing into another month would be
// filed under the first. GerarPacoteCompras does not check this itself; call this before it.
bool TRemessaContador::PeriodoValido(const QDate &inicio, const QDate &fim)
{
    return inicio.isValid() && fim.isValid() && inicio.year() == fim.year() && inicio.month() == fim.month();
}

QString TRemessaContador::NomePacote(const QDate &inicio) { return QStringLiteral("%1_%2").arg(inicio.month()).arg(inicio.year()); }

// The trailing slash is part of the result: callers append the package name directly to it.
QString TRemessaContador::PastaRemessa(const QString &pastaPrograma)
{
    return QDir(pastaPrograma).filePath(QStringLiteral("Xml_Compra/Remessa/"));
}

// GerarPacoteCompras puts the same path together on its own, so a change to the naming must be
// made in both places.
QString TRemessaContador::CaminhoPacote(const QString &pastaPrograma, const QDate &inicio)
{
    return PastaRemessa(pastaPrograma) + NomePacote(inicio) + QStringLiteral(".zip");
}

// The month folder and the zip sit side by side, for example 9_2026 and 9_2026.zip. The result
// counts distinct files, not rows: purchases with a blank key or blank XML are skipped, and 0
// means the empty package was written.
int TRemessaContador::GerarPacoteCompras(TDados &d, const QDate &inicio, const QDate &fim, const QString &pastaPrograma)
{
    const QString pasta = PastaRemessa(pastaPrograma) + NomePacote(inicio);
    // Built from an empty folder each time: files of an earlier generation never ride along.
    QDir(pasta).removeRecursively();
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta).toStdString());
    db::Query q(d.Conexao, &d.Conexao.reading());
    q.exec(QStringLiteral("SELECT CHAVE, XML FROM COMPRA WHERE EMPRESA = :E AND STATUS = 'F' AND DTENTRADA BETWEEN :I AND :F "
                          "AND XML IS NOT NULL AND CHAVE IS NOT NULL ORDER BY DTENTRADA, NR_NOTA"),
           {{QStringLiteral("E"), d.idEmpresa}, {QStringLiteral("I"), inicio}, {QStringLiteral("F"), fim}});
    QStringList arquivos;
    while (q.next()) {
        const QString chave = q.field(0).asString().trimmed();
        const QByteArray xml = q.field(1).asBytes();
        if (chave.isEmpty() || xml.trimmed().isEmpty())
            continue;
        // Written and closed before the zip reads it: no waiting on a clock.
        const QString arquivo = QDir(pasta).filePath(chave + QStringLiteral("-nfe.xml"));
        QFile f(arquivo);
        // The flush pushes buffered bytes out while an error can still be seen; close returns
        // nothing, so a full disk could otherwise go unnoticed.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml) != xml.size() || !f.flush())
            throw std::runtime_error(QStringLiteral("Não foi possível gravar %1.").arg(arquivo).toStdString());
        f.close();
        // Two rows with the same key write the same file, the later one replacing the earlier, and
        // the path must enter the zip list only once.
        if (!arquivos.contains(arquivo))
            arquivos << arquivo;
    }
    const QString zip = PastaRemessa(pastaPrograma) + NomePacote(inicio) + QStringLiteral(".zip");
    if (arquivos.isEmpty()) {
        // The zip writer leaves no file for an archive without entries: an empty package is
        // still a package (its end record alone), which the sends then ask about.
        QFile f(zip);
        // Four signature bytes plus 18 zeros make the 22 that PacoteVazio accepts as empty; change
        // one and the other must follow.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) != 22)
            throw std::runtime_error(QStringLiteral("Não foi possível gravar %1.").arg(zip).toStdString());
        return 0;
    }
    nfce::TFechamentoMesNFCe::CompactarArquivos(zip, arquivos);
    return int(arquivos.size());
}
