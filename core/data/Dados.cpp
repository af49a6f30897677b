/*
 * Starts the data module and keeps what the screens share: the connection, the company and
 * parameter queries, the terminal's identity, the system name and the e-mail settings.
 * DataModuleCreate has to run before anything that reads the database, because it loads the
 * settings, opens the connection and then fills the rest. A failed connection is logged, shown and
 * turned into a request to close the program. Other routines carry the system name from CONFIG to
 * the application and the print components, or find the logo of a screen, and keep their failures
 * from reaching the caller.
 */
#include "core/data/Dados.h"

#include "core/data/BancoIni.h"
#include "platform/crypt/Crypt.h"
#include "platform/crypt/Segredo.h"
#include "base/log/Log.h"
#include "platform/mail/EmailSMTP.h"
#include "base/dialogo/Dialogo.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

TDados *Dados = nullptr;

void TEmail::GetEmail(db::Connection &conexao, int idEmpresa)
{
    const TConfigSMTP c = TEmailSMTP::Ler(conexao, idEmpresa);
    servidor = c.Host;
    porta = c.Porta;
    usuario = c.Usuario;
    Senha = c.Senha;
    // At most one of the two flags is set; any other mode leaves both false.
    SSL = c.Modo == TModoSMTP::msSSL;
    TLS = c.Modo == TModoSMTP::msSTARTTLS;
}

TDados::TDados(QObject *parent)
    : QObject(parent)
    , qryEmpresa(Conexao, QStringLiteral("SELECT E.*, C.CODUF AS VIRTUAL_ID_UF, C.UF AS VIRTUAL_UF FROM EMPRESA E "
                                         "LEFT JOIN CIDADE C ON C.CODIGO = E.ID_CIDADE /*where*/ ORDER BY E.CODIGO /*ordem*/"))
    , qryParametro(Conexao, QStringLiteral("SELECT * FROM CONFIG"))
    , qryConsulta(Conexao)
{
    // The first instance becomes the global one and later ones do not replace it; the destructor
    // clears the pointer only if it still points to itself.
    if (!Dados)
        Dados = this;
    // The connection stays for the program's life: after a server restart or a dropped
    // attachment the next statement connects again, and the after-connect routine runs again.
    Conexao.setAutoReconnect(true);
    Conexao.setAfterReconnect([this] { ConexaoAfterConnect(); });
}

TDados::~TDados()
{
    if (Dados == this)
        Dados = nullptr;
}

QString TDados::PastaPrograma() const
{
    return TLog::PastaPrograma();
}

QString TDados::TextoFalhaConexao(const db::ConnectionParams &p, const QString &mensagem)
{
    // The engine's own text (English) comes after a plain sentence of what it means.
    const QString u = mensagem.toLower();
    // The cause is recognised by words in the lower-cased message. This case is tested before the
    // missing file, so a message that matches both is explained as a database held by another
    // engine.
    const bool outroMotor = u.contains(QLatin1String("incompatible with current")) || u.contains(QLatin1String("engine instance"));
    // The Portuguese phrase is the one DataModuleCreate puts in its own error, so changing it
    // there means changing it here.
    const bool semArquivo = u.contains(QLatin1String("no such file")) || u.contains(QLatin1String("error while trying to open file"))
                            || u.contains(QStringLiteral("arquivo não encontrado"));
    QString explicacao;
    if (outroMotor)
        explicacao = QStringLiteral("O banco de dados já está aberto por outro programa deste computador com outra configuração do "
                                    "banco embutido. Abra todos os programas da mesma pasta (eles usam a pasta \"firebird\" ao lado "
                                    "deles) ou feche o outro programa e tente de novo. O banco não foi danificado.");
    else if (semArquivo)
        explicacao = QStringLiteral("O arquivo do banco de dados não foi encontrado ou não pôde ser aberto.");
    else
        explicacao = QStringLiteral("O banco de dados recusou a conexão.");
    return QStringLiteral("Não foi possivel conectar na base de dados!\r\n\r\n") + explicacao
        + QStringLiteral("\r\n\r\nO servidor respondeu:\r\n") + mensagem + QStringLiteral("\r\n\r\nBanco    : ") + p.database
        + QStringLiteral("\r\nServidor : ") + p.host + QStringLiteral("\r\nPorta    : ") + p.port
        + (outroMotor ? QStringLiteral("\r\n\r\nSe persistir, contate o suporte do sistema !")
                      : QStringLiteral("\r\n\r\n Se não encontrar esse arquivo restaure um backup. \r\nOu contate o suporte do sistema !"));
}

// Returns false only when the database cannot be opened, with vFechaPrograma set. Once connected
// it returns true even if the steps after that fail.
bool TDados::DataModuleCreate()
{
    fIsDebug = false;
    Conexao.close();
    const QString pasta = PastaPrograma();
    db::ConnectionParams p = LerBancoIni(pasta);
    // An empty host means the embedded engine, the only case in which the page cache is set from
    // here; 0 in PaginasCacheEmbutido leaves the engine's own value.
    if (p.host.isEmpty() && PaginasCacheEmbutido > 0)
        p.embeddedConfig += QStringLiteral("\nDefaultDbCachePages = %1").arg(PaginasCacheEmbutido);

    // The scrambling key of the stored secrets is an installation setting.
    cripto::definirChave(cripto::lerChave(pasta));
    cripto::definirPastaSegredos(pasta);

    // Lack of a network only brings a warning; the start goes on, since the database may be on
    // this computer.
    if (!IsConnectedToInternet())
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Verifique sua conexão com a Internet !"));

    try {
        // These two checks throw inside the try so that they take the same path as a refusal by
        // the server: log, dialog and closing.
        if (p.database.trimmed().isEmpty())
            throw db::Error(db::ErrorKind::Other, QStringLiteral("caminho do banco de dados não informado (Banco.ini, chave Path)"));
        // The file can be checked only when the host is empty; with a server, the path belongs to
        // the server's own disk.
        if (p.host.isEmpty() && !QFileInfo::exists(p.database))
            throw db::Error(db::ErrorKind::Other, QStringLiteral("arquivo não encontrado: ") + p.database);
        Conexao.open(p);
    } catch (const std::exception &e) {
        const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
        const QString msg = dbe ? dbe->message() : QString::fromUtf8(e.what());
        const QString classe = dbe ? QStringLiteral("db::Error") : QStringLiteral("std::exception");
        TLog::Erro(QStringLiteral("Banco"), QStringLiteral("falha ao conectar"),
                   QStringLiteral("servidor=%1 porta=%2 banco=%3 | %4: %5").arg(p.host, p.port, p.database, classe, msg));
        TDialogo::Erro(QStringLiteral("Falha"), TextoFalhaConexao(p, msg));
        vFechaPrograma = true;
        return false;
    }
    ConexaoAfterConnect();

    try {
        nometerminal = Getcomputer();
        MAC = GetMacAddress();
        qryEmpresa.Fechar();
        qryEmpresa.Abrir();
        qryParametro.Fechar();
        qryParametro.Abrir();
        // Needs qryParametro open, because it takes the title from that query and returns without
        // effect when it is closed.
        AplicaNomeDoSistema();
        Email.GetEmail(Conexao, idEmpresa);
    } catch (...) {
        // a failure here only leaves the later steps for the screens that need them
    }
    return true;
}

void TDados::ConexaoAfterConnect()
{
    ProtegeSenhasAposConectar();
}

QString TDados::Getcomputer()
{
    // Keeps the part before the first dot, in capitals and at most 15 characters:
    // "caixa01.loja.local" becomes "CAIXA01".
    QString nome = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper();
    return nome.left(15);
}

// Takes the first interface that is up, is not loopback and has a non-zero address, written as
// AA-BB-CC-DD-EE-FF. With several adapters the system's listing order decides, and with none it
// throws.
QString TDados::GetMacAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        const QString mac = i.hardwareAddress();
        if (mac.isEmpty() || mac == QLatin1String("00:00:00:00:00:00"))
            continue;
        return mac.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
    }
    throw std::runtime_error("Nenhuma conexão ativa encontrada!");
}

// Nothing is sent over the network: one running interface with an ordinary address is enough, so a
// local network without an outside link also gives true.
bool TDados::IsConnectedToInternet()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (!(i.flags() & QNetworkInterface::IsUp) || !(i.flags() & QNetworkInterface::IsRunning)
            || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            // Link-local addresses, such as the 169.254 range a computer gives itself when no DHCP
            // server answers, do not count as a connection.
            if (!a.isLoopback() && !a.isLinkLocal() && !a.isNull())
                return true;
        }
    }
    return false;
}

QString TDados::GetBuildInfo(const QString &Prog)
{
    // Our programs carry their version in the binary; any other file has no version block.
    if (QCoreApplication::instance() && QFileInfo(Prog) == QFileInfo(QCoreApplication::applicationFilePath())) {
        const QStringList partes = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
        if (partes.size() >= 3) {
            QStringList quatro = partes.mid(0, 4);
            while (quatro.size() < 4)
                quatro << QStringLiteral("0");
            return quatro.join(QLatin1Char('.'));
        }
    }
    return QStringLiteral("1.0.0");
}

void TDados::CriaPastas()
{
    // Parents must stand before their subfolders, as CTe does before CTe/PDF, because mkdir
    // creates a single level. NFe is not listed, so NFe/Inutilizacao is created only where NFe
    // already exists.
    static const char *const pastas[] = {
        "Temp", "Sped", "CTe", "CTe/Enviadas", "CTe/PDF", "CTe/Eventos", "CTe/Inutilizacao", "NFe/Inutilizacao",
        "MDFe", "MDFe/MDFe", "MDFe/Evento", "MDFe/Salvar", "MDFe/PDF", "CFe", "CFe/PDF", "CFe/Venda",
        "CFe/Cancelamento", "CFe/Envio", "CFe/Schemas", "CFe/Remessa", "MFe", "MFe/Entrada", "MFe/Saida"};
    const QString base = PastaPrograma();
    for (const char *p : pastas) {
        const QString caminho = base + QString::fromLatin1(p);
        const QFileInfo fi(caminho);
        // one level at a time: a folder whose parent is missing is not created here
        if (!fi.exists() && QFileInfo(fi.absolutePath()).isDir())
            QDir().mkdir(caminho);
    }
}

void TDados::AplicaNomeDoSistema()
{
    try {
        if (!qryParametro.Ativa() || qryParametro.Vazia())
            return;
        qryParametro.Primeiro();
        const QString titulo = qryParametro.Texto(QStringLiteral("TITULO_SISTEMA")).trimmed();
        // A blank title leaves the current name in place everywhere.
        if (titulo.isEmpty())
            return;
        nomeSistema_ = titulo;
        if (QCoreApplication::instance())
            QCoreApplication::setApplicationName(titulo);
        // The display name belongs to QGuiApplication, so it is set only when the running
        // application is of that kind; a console program skips it.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setApplicationDisplayName(titulo);
        TDialogo::DefinirNomeDoSistema(titulo);
    } catch (...) {
    }
}

void TDados::AplicaNomeDoSistemaNoDFe(QObject *Component)
{
    try {
        if (!Component || !Dados)
            return;
        // A query of its own reads the current values of CONFIG and leaves the row and contents of
        // qryParametro untouched. The name falls back from the title to EMPRESA, and with both
        // blank the components keep what they have.
        TConsulta q(Conexao, QStringLiteral("SELECT TITULO_SISTEMA, EMPRESA, SITE FROM CONFIG"));
        q.Abrir();
        if (q.Vazia())
            return;
        QString nome = q.Texto(QStringLiteral("TITULO_SISTEMA")).trimmed();
        if (nome.isEmpty())
            nome = q.Texto(QStringLiteral("EMPRESA")).trimmed();
        if (nome.isEmpty())
            return;
        const QString site = q.Texto(QStringLiteral("SITE")).trimmed();
        // Fiscal-document print components mark themselves with the property "impressaoDFe".
        const auto filhos = Component->findChildren<QObject *>();
        // findChildren goes through all levels below Component but does not include Component
        // itself.
        for (QObject *o : filhos) {
            if (o->property("impressaoDFe").toBool()) {
                o->setProperty("sistema", nome);
                o->setProperty("site", site);
            }
        }
    } catch (...) {
    }
}

void TDados::AplicaNomeDoSistemaEmTudo(const QList<QObject *> &Janelas)
{
    try {
        AplicaNomeDoSistemaNoDFe(this);
        // A null window in the list does no harm, since the called method returns at once for it.
        for (QObject *j : Janelas)
            AplicaNomeDoSistemaNoDFe(j);
    } catch (...) {
    }
}

bool TDados::colunaDeImagemValida(const QString &coluna)
{
    // Only the CONFIG columns that hold screen images may be named here.
    return coluna == QLatin1String("TELA_FUNDO_LOGIN") || coluna == QLatin1String("TELA_FUNDO")
        || coluna == QLatin1String("TELA_ABERTURA");
}

// Looks first at the path stored in CONFIG, then for Img/logo-<aTela> in the program folder, and
// returns an empty text when neither file exists.
QString TDados::LogoDaTela(const QString &aColuna, const QString &aTela)
{
    const QString coluna = aColuna.trimmed().toUpper();
    const QString evento = QStringLiteral("logo ") + aTela;
    QString gravado;
    try {
        // A column name cannot be a bound parameter and is joined into the SQL, so it has to pass
        // the fixed list first.
        if (!colunaDeImagemValida(coluna))
            throw std::invalid_argument("coluna de imagem desconhecida");
        TConsulta q(Conexao, QStringLiteral("SELECT FIRST 1 ") + coluna + QStringLiteral(" FROM CONFIG"));
        q.Abrir();
        gravado = q.Texto(coluna).trimmed();
    } catch (const std::exception &e) {
        const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
        TLog::Aviso(QStringLiteral("Marca"), evento,
                    QStringLiteral("nao li CONFIG.%1: %2").arg(aColuna, dbe ? dbe->message() : QString::fromUtf8(e.what())));
        gravado.clear();
    }
    if (!gravado.isEmpty() && QFileInfo::exists(gravado))
        return gravado;

    QString achado;
    // The order is a preference: with both logo-login.png and logo-login.jpg present, the .png is
    // used.
    for (const char *ext : {".png", ".jpg", ".jpeg", ".bmp"}) {
        const QString f = PastaPrograma() + QStringLiteral("Img/logo-") + aTela + QString::fromLatin1(ext);
        if (QFileInfo::exists(f)) {
            achado = f;
            break;
        }
    }
    // A stored path whose file is gone is only reported; it stays in CONFIG, and the file found
    // above serves for this call.
    if (!gravado.isEmpty()) {
        TLog::Aviso(QStringLiteral("Marca"), evento,
                    QStringLiteral("o arquivo gravado nao existe: ") + gravado
                        + (achado.isEmpty() ? QString() : QStringLiteral(" -- usando ") + achado));
    } else if (!achado.isEmpty() && colunaDeImagemValida(coluna)) {
        // Reached with a blank stored value, also after a failed read or a refused column, which
        // is why the column is checked again before the UPDATE. Storing the path makes the next
        // call find it directly; if that fails, the file found is still returned.
        try {
            db::Query u(Conexao);
            u.exec(QStringLiteral("UPDATE CONFIG SET ") + coluna + QStringLiteral(" = :P"), {{QStringLiteral("P"), achado}});
            Conexao.commit();
            TLog::Info(QStringLiteral("Marca"), evento, QStringLiteral("CONFIG.%1 estava vazio; gravado %2").arg(aColuna, achado));
        } catch (const std::exception &e) {
            const db::Error *dbe = dynamic_cast<const db::Error *>(&e);
            TLog::Aviso(QStringLiteral("Marca"), evento,
                        QStringLiteral("nao gravei CONFIG.%1: %2").arg(aColuna, dbe ? dbe->message() : QString::fromUtf8(e.what())));
        }
    }
    return achado;
}

void TDados::FecharFormulario(QObject *Formulario)
{
    // deleteLater destroys the form once control is back in the event loop, so a form may ask for
    // its own closing from one of its handlers.
    if (Formulario)
        Formulario->deleteLater();
}
