/*
 * Puts outgoing WhatsApp messages in the MENSAGEM_ZAP table, each with a keyed seal, for Falcira
 * to send. A screen normally enters through PerguntarEEnviar, which asks for the number, tries to
 * have Falcira running and calls Enviar; Enviar normalises the phone and hands it to
 * TDados::InsereMensagemZap, which seals, inserts and commits the row and then stores the
 * attachment. Queuing does not depend on Falcira being open, which changes only the result
 * reported. The key override and the last error are process-wide variables without a lock, and
 * each Enviar replaces the error of the one before.
 */
#include "core/reports/MensagemZap.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

QByteArray g_chaveDefinida;
// Kept apart from the key itself, so that any key given to DefinirChave counts, whatever it
// contains, and the setting is no longer read.
bool g_chaveFoiDefinida = false;
// Cleared at the start of Enviar and filled when queuing throws; DescreverResultado adds it to the
// wrErro text, so it must be read before the next Enviar.
QString g_ultimoErro;

const qint64 kMaxAnexo = 10485760; // 10 MiB

// db::Error is asked for its own QString message; for other exceptions what() is read as UTF-8,
// which matches the toStdString() used where this file throws accented texts.
QString mensagemDeMensagemZap(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

QString classeDe(const std::exception &e)
{
    if (dynamic_cast<const db::Error *>(&e))
        return QStringLiteral("db::Error");
    return QStringLiteral("std::exception");
}

} // namespace

// --- seal ---

QByteArray TFalciraSelo::LerChave(const QString &pastaPrograma)
{
    // The folder may come with or without its final slash; an empty one stays empty, so the ini
    // name is then relative to the current directory.
    QString pasta = pastaPrograma;
    if (!pasta.isEmpty() && !pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    QSettings ini(pasta + QStringLiteral("Padroes.ini"), QSettings::IniFormat);
    return ini.value(QStringLiteral("Falcira/CHAVE_SELO")).toString().trimmed().toUtf8();
}

void TFalciraSelo::DefinirChave(const QByteArray &chave)
{
    g_chaveDefinida = chave;
    g_chaveFoiDefinida = true;
}

// Without an override the ini file is read on each call, so a key changed in the settings is
// picked up by the next message.
QByteArray TFalciraSelo::Chave()
{
    if (g_chaveFoiDefinida)
        return g_chaveDefinida;
    return LerChave(TLog::PastaPrograma());
}

QString TFalciraSelo::BuildId()
{
    QFile f(QStringLiteral(":/FALCIRA_BUILD"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Accepts 1 to 4,096 bytes; outside that range the build id is empty, and the seal is then
    // calculated with an empty first line.
    if (f.size() <= 0 || f.size() > 4096)
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString TFalciraSelo::Calcular(const QByteArray &chave, const QString &buildId, const QString &fone, const QString &mensagem,
                               const QDate &data, const QTime &hora)
{
    // The order, the trimming, the single LF between fields and the two fixed formats are all part
    // of the seal: changing one of them gives another value for the same row. There is no LF after
    // the time.
    const QString texto = buildId.trimmed() + QLatin1Char('\n') + fone.trimmed() + QLatin1Char('\n') + mensagem.trimmed()
        + QLatin1Char('\n') + data.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\n')
        + hora.toString(QStringLiteral("HH:mm:ss"));
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(texto.toUtf8(), chave, QCryptographicHash::Sha256).toHex());
}

// Seals with the key and build id in use at the moment of the call; the longer overload takes both
// from the caller.
QString TFalciraSelo::Calcular(const QString &fone, const QString &mensagem, const QDate &data, const QTime &hora)
{
    return Calcular(Chave(), BuildId(), fone, mensagem, data, hora);
}

// --- data module ---

void TDados::InsereMensagemZap(const QString &anexo, const QString &fone, const QString &Mensagem,
                               const QString &MensagemPadrao, const QString &Pessoa, const QString &Empresa,
                               const QString &Origem)
{
    // Punctuation is removed here even though Enviar already passes bare digits, because this
    // method can also be called directly with a typed number such as (48) 99999-8888.
    QString limpo = fone;
    for (const QChar c : {QChar(' '), QChar('('), QChar(')'), QChar(','), QChar('-'), QChar('.'), QChar('/')})
        limpo.remove(c);
    const QString numero = QStringLiteral("55") + limpo.left(2) + limpo.mid(2, 10).trimmed() + QStringLiteral("@c.us");
    const QDateTime agora = QDateTime::currentDateTime();
    const QDate data = agora.date();
    // Milliseconds are dropped so that the stored HORA and the sealed time, written as HH:mm:ss,
    // are the same value.
    const QTime hora = QTime(agora.time().hour(), agora.time().minute(), agora.time().second());
    // Cut before sealing, so that the seal covers the 300 characters that are stored and not the
    // longer text received.
    const QString mensagem = Mensagem.left(300);

    // Falcira sends only sealed rows: without the key nothing is queued.
    const QByteArray chave = TFalciraSelo::Chave();
    if (chave.isEmpty()) {
        TLog::Aviso(QStringLiteral("Sistema"), QStringLiteral("InsereMensagemZap"),
                    QStringLiteral("chave do selo nao configurada (Padroes.ini [Falcira] CHAVE_SELO); mensagem recusada"));
        // Thrown before any insert, so a refused message leaves no row behind; Enviar turns it
        // into wrErro and keeps this text as the reason.
        throw std::runtime_error(QStringLiteral("A chave do selo das mensagens não está configurada (Padroes.ini [Falcira] "
                                                "CHAVE_SELO, a mesma do Falcira): a mensagem não foi para a fila.")
                                     .toStdString());
    }
    // Sealed over the whole numero although the insert cuts it to 20 characters: 2 + 2 + 10 + 5
    // gives at most 19, so the cut never separates the stored FONE from the sealed one. Widening
    // the number part would break that.
    const QString selo = TFalciraSelo::Calcular(chave, TFalciraSelo::BuildId(), numero, mensagem, data, hora);

    // A code another terminal stored first is taken afresh.
    const int codigo = InserirComProximoCodigo(QStringLiteral("MENSAGEM_ZAP"), nullptr, [&](int codigo) {
        // Uses the lambda's own codigo, which hides the outer constant; that one has no value
        // until the insert has succeeded. The seal does not include the code, so it stays valid
        // when the insert is repeated with another code.
        Conexao.execute(QStringLiteral("INSERT INTO MENSAGEM_ZAP (CODIGO, DATA, HORA, ANEXO, MENSAGEM, STATUS, FONE, "
                                       "MENSAGEM_PADRAO, NOME, EMPRESA, ORIGEM, SELO) VALUES (:CODIGO, :DATA, :HORA, :ANEXO, "
                                       ":MENSAGEM, 'PENDENTES', :FONE, :PADRAO, :NOME, :EMPRESA, :ORIGEM, :SELO)"),
                        {{QStringLiteral("CODIGO"), codigo},
                         {QStringLiteral("DATA"), data},
                         {QStringLiteral("HORA"), hora},
                         {QStringLiteral("ANEXO"), anexo.left(300)},
                         {QStringLiteral("MENSAGEM"), mensagem},
                         {QStringLiteral("FONE"), numero.left(20)},
                         {QStringLiteral("PADRAO"), MensagemPadrao},
                         {QStringLiteral("NOME"), Pessoa.left(50)},
                         {QStringLiteral("EMPRESA"), Empresa.left(50)},
                         {QStringLiteral("ORIGEM"), Origem.left(20)},
                         {QStringLiteral("SELO"), selo}});
    });
    // Committed before the attachment is handled, so a failure there cannot take the queued
    // message with it.
    Conexao.commit();
    if (!anexo.trimmed().isEmpty())
        GravarAnexoMensagemZap(codigo, anexo);
}

// Copies the file's bytes into the row already committed by InsereMensagemZap. It is a best
// effort: a path that is not a file is skipped, and a failure is logged and not passed on, so the
// message stays queued with its ANEXO path.
void TDados::GravarAnexoMensagemZap(int aCodigo, const QString &aArquivo)
{
    if (!QFileInfo(aArquivo).isFile())
        return;
    try {
        QFile f(aArquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(f.errorString().toStdString());
        const qint64 tamanho = f.size();
        // An empty file is skipped as well; one of exactly 10,485,760 bytes is still stored.
        if (tamanho <= 0 || tamanho > kMaxAnexo)
            return; // the row keeps only the path
        const QByteArray bytes = f.readAll();
        Conexao.execute(QStringLiteral("UPDATE MENSAGEM_ZAP SET ANEXO_ARQUIVO = :AR WHERE CODIGO = :CO"),
                        {{QStringLiteral("AR"), bytes}, {QStringLiteral("CO"), aCodigo}});
        Conexao.commit();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("InsereMensagemZap"), QStringLiteral("erro"),
                   QStringLiteral("anexo nao foi para o banco: ") + mensagemDeMensagemZap(e));
    }
}

// Builds the contact block from the first CONFIG row, leaving out blank fields. A database error
// is swallowed, and the result is then empty, so that ChamaContato can still show its own message.
QString TDados::TextoContato()
{
    QStringList linhas;
    try {
        db::Query q(Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 SITE, EMAIL_SUPORTE, FONE1, FONE2 FROM CONFIG"));
        if (q.next()) {
            const QString site = q.field(0).asString().trimmed();
            const QString email = q.field(1).asString().trimmed();
            const QString fone1 = q.field(2).asString().trimmed();
            const QString fone2 = q.field(3).asString().trimmed();
            if (!site.isEmpty())
                linhas << QStringLiteral("Site: ") + site;
            if (!email.isEmpty())
                linhas << QStringLiteral("E-mail: ") + email;
            QString f = formatacao::FormataFoneContato(fone1);
            if (!fone2.isEmpty())
                f += QStringLiteral("  /  ") + formatacao::FormataFoneContato(fone2);
            // Tested after both phones are joined, so the line appears when either of them yields
            // text.
            if (!f.trimmed().isEmpty())
                linhas << QStringLiteral("Fone: ") + f;
        }
    } catch (...) {
    }
    if (linhas.isEmpty())
        return QString();
    return QStringLiteral("Fale conosco\r\n") + linhas.join(QStringLiteral("\r\n"));
}

void TDados::ChamaContato(const QString &Msg)
{
    const QString contato = TextoContato();
    TDialogo::Avisar(QStringLiteral("Atenção"), contato.isEmpty() ? Msg : Msg + QStringLiteral("\r\n\r\n") + contato);
}

void TDados::AbrirWhatsweb(const QString &, const QString &, const QString &URL)
{
    // Opens the address in the browser. No key press is sent afterwards: a synthetic Enter
    // goes to whatever window has the focus at that moment.
    QDesktopServices::openUrl(QUrl(URL));
}

void TDados::FecharNavegador()
{
    // Asks the window manager to close the window titled "WhatsApp", when the tool is there.
    const QString wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
    if (!wmctrl.isEmpty())
        QProcess::startDetached(wmctrl, {QStringLiteral("-c"), QStringLiteral("WhatsApp")});
}

// --- bridge ---

bool TWhatsApp::ServidorAtivo()
{
    // Tests by trying to take the lock: success means nobody holds it, so it is released at once
    // to leave it free for Falcira to take.
    QLockFile trava(QDir::tempPath() + QStringLiteral("/Falcira.lock"));
    // Zero turns off expiry by age; otherwise a Falcira open for longer than the default time
    // could be taken for a leftover lock.
    trava.setStaleLockTime(0);
    if (trava.tryLock(0)) {
        trava.unlock();
        return false;
    }
    // Only a lock held by another counts as running; failing to create the file, for lack of
    // permission for example, answers false.
    return trava.error() == QLockFile::LockFailedError;
}

QString TWhatsApp::CaminhoServidor()
{
#ifdef Q_OS_WIN
    return TLog::PastaPrograma() + QStringLiteral("Falcira/Falcira.exe");
#else
    return TLog::PastaPrograma() + QStringLiteral("Falcira/Falcira");
#endif
}

// True means that the program file was found and a start was requested, not that Falcira already
// holds its lock; ServidorAtivo may still answer false right afterwards.
bool TWhatsApp::IniciarServidor()
{
    const QString caminho = CaminhoServidor();
    if (!QFileInfo::exists(caminho))
        return false;
    // started directly, with no arguments and in its own folder; no shell is involved
    QProcess::startDetached(caminho, {}, QFileInfo(caminho).absolutePath());
    return true;
}

// Warns the user only when the program file does not exist. PerguntarEEnviar ignores the answer,
// since the message can wait in the queue.
bool TWhatsApp::GarantirServidor()
{
    if (ServidorAtivo())
        return true;
    if (IniciarServidor())
        return true;
    TDialogo::Avisar(QStringLiteral("WhatsApp"),
                     QStringLiteral("O Falcira não foi encontrado nesta instalação.\r\n\r\nEsperado em:\r\n") + CaminhoServidor()
                         + QStringLiteral("\r\n\r\nAs mensagens ficam na fila até ele ser instalado."));
    return false;
}

QString TWhatsApp::NormalizarFone(const QString &aFone)
{
    QString d = formatacao::SoNumero(aFone);
    // Length decides, not the prefix: 55 can also be an area code, so 55999998888, with 11 digits,
    // still receives the country code.
    if (d.size() == 10 || d.size() == 11)
        d = QStringLiteral("55") + d;
    if ((d.size() == 12 || d.size() == 13) && d.startsWith(QLatin1String("55")))
        return d + QStringLiteral("@c.us");
    return QString();
}

bool TWhatsApp::FoneValido(const QString &aFone)
{
    return !NormalizarFone(aFone).isEmpty();
}

TWhatsResultado TWhatsApp::Enviar(const QString &aFone, const QString &aMensagem, const QString &aAnexo,
                                  const QString &aOrigem, const QString &aNomeCliente, const QString &aEmpresa)
{
    g_ultimoErro.clear();
    const QString normal = NormalizarFone(aFone);
    if (normal.isEmpty())
        return wrNumeroInvalido;
    QString digitos = normal;
    digitos.chop(5);          // "@c.us"
    digitos = digitos.mid(2); // "55"
    try {
        if (!Dados)
            throw std::logic_error("modulo de dados nao criado");
        Dados->InsereMensagemZap(aAnexo, digitos, aMensagem, QString(), aNomeCliente, aEmpresa, aOrigem);
    } catch (const std::exception &e) {
        g_ultimoErro = classeDe(e) + QStringLiteral(": ") + mensagemDeMensagemZap(e);
        return wrErro;
    }
    // Both answers mean the row was stored; they differ only in whether Falcira was running when
    // checked.
    return ServidorAtivo() ? wrEnfileirada : wrEnfileiradaSemServidor;
}

QString TWhatsApp::DescreverResultado(TWhatsResultado aResultado)
{
    switch (aResultado) {
    case wrEnfileirada:
        return QStringLiteral("Mensagem na fila do Falcira - deve sair em instantes.");
    case wrEnfileiradaSemServidor:
        return QStringLiteral("Mensagem gravada na fila, mas o Falcira não está aberto.\r\nEla será enviada assim que ele for iniciado.");
    case wrNumeroInvalido:
        return QStringLiteral("Número inválido. Informe DDD + número (ex.: 48999998888).");
    case wrErro:
    // Any value outside the enum is also described as a failure, with the reason kept by the last
    // Enviar when there is one.
    default: {
        QString t = QStringLiteral("Não foi possível gravar a mensagem na fila.");
        if (!g_ultimoErro.isEmpty())
            t += QStringLiteral("\r\n\r\nMotivo: ") + g_ultimoErro;
        return t;
    }
    }
}

// Judges the text for the dialog of PedirNumero. The last value is true only for a number
// FoneValido accepts; Falcira being closed changes the text and the tone but does not refuse the
// number.
TEstadoCampo TWhatsApp::JulgarNumero(const QString &texto)
{
    if (formatacao::SoNumero(texto).isEmpty())
        return {QStringLiteral("Informe o DDD e o número, somente números."), tdInfo, false};
    if (FoneValido(texto)) {
        if (ServidorAtivo())
            return {QStringLiteral("Falcira conectado - a mensagem sai em instantes."), tdSucesso, true};
        return {QStringLiteral("Falcira fechado - entra na fila e sai quando abrir."), tdAviso, true};
    }
    return {QStringLiteral("Número incompleto - ex.: 48999998888"), tdAviso, false};
}

QString TWhatsApp::PedirNumero(const QString &aTitulo, const QString &aSugestao, const QString &aContexto)
{
    QString sugestao = formatacao::SoNumero(aSugestao);
    // The country code is dropped only above 11 digits: 5548999998888 is offered as 48999998888,
    // while 55999998888 keeps its 55 as the area code.
    if (sugestao.startsWith(QLatin1String("55")) && sugestao.size() > 11)
        sugestao = sugestao.mid(2);
    QString resposta = sugestao;
    // An empty string means the user gave up, and PerguntarEEnviar then stops without a message.
    if (!TDialogo::PedirTexto(aTitulo, aContexto, QStringLiteral("WhatsApp do cliente"), resposta, 13, QString(), true,
                              &TWhatsApp::JulgarNumero, QStringLiteral("Enviar")))
        return QString();
    return formatacao::SoNumero(resposta);
}

bool TWhatsApp::PerguntarEEnviar(const QString &aTitulo, const QString &aSugestaoFone, const QString &aMensagem,
                                 const QString &aAnexo, const QString &aOrigem, const QString &aNomeCliente,
                                 const QString &aEmpresa)
{
    const QString numero = PedirNumero(aTitulo, aSugestaoFone, aNomeCliente.trimmed());
    if (numero.isEmpty())
        return false;
    GarantirServidor();
    const TWhatsResultado r = Enviar(numero, aMensagem, aAnexo, aOrigem, aNomeCliente, aEmpresa);
    if (r == wrEnfileirada || r == wrEnfileiradaSemServidor)
        return true;
    TDialogo::Avisar(aTitulo, DescreverResultado(r));
    return false;
}

TDestinoDocumento TWhatsApp::PerguntarDestino(const QString &aTitulo, const QString &aPergunta)
{
    const int r = TDialogo::Escolher(
        aTitulo, aPergunta, {QStringLiteral("Imprimir"), QStringLiteral("Enviar pelo Falcira"), QStringLiteral("Cancelar")}, {},
        QStringLiteral("Imprimir sai na impressora do caixa, como de costume; o Falcira manda o documento em PDF para o "
                       "WhatsApp do cliente."),
        0);
    if (r == 0)
        return ddImprimir;
    if (r == 1)
        return ddWhatsApp;
    // Any answer other than the first two buttons counts as cancelling, so nothing is printed or
    // sent by default.
    return ddCancelar;
}

QString TWhatsApp::EnderecoDoOperador(const QString &aFone, const QString &aMensagem)
{
    QString normal = NormalizarFone(aFone);
    if (normal.isEmpty())
        return QString();
    // Removes the five characters of @c.us; the country code stays, as the address needs it.
    normal.chop(5);
    // The message is percent-encoded so that its own & or # does not end the text parameter: "A &
    // B" travels as A%20%26%20B.
    const QByteArray endereco = QByteArrayLiteral("https://api.whatsapp.com/send?phone=") + normal.toLatin1()
        + QByteArrayLiteral("&text=") + QUrl::toPercentEncoding(aMensagem);
    return QString::fromLatin1(endereco);
}

bool TWhatsApp::AbrirNoWhatsAppDoOperador(const QString &aFone, const QString &aMensagem)
{
    const QString endereco = EnderecoDoOperador(aFone, aMensagem);
    if (endereco.isEmpty())
        return false;
    // The address is already encoded, so it is parsed as such and the message keeps its escapes.
    QDesktopServices::openUrl(QUrl::fromEncoded(endereco.toLatin1()));
    return true;
}

QString TWhatsApp::AssinaturaMembro()
{
    return QStringLiteral("FalciraBridge-001");
}

QString TWhatsApp::UltimoErro()
{
    return g_ultimoErro;
}
