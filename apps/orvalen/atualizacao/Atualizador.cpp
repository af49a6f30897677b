#include "Atualizador.h"

#include "base/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace atualizacao {

namespace {

const QString CTX = QStringLiteral("Atualizacao");
const QString MARCADOR = QStringLiteral("_pacote.ok");
const QString PARCIAL = QStringLiteral("baixando.part");
const QString TEXTO_ASSINATURA = QStringLiteral("O pacote não tem assinatura válida. Nada foi alterado no sistema.");

QMutex g_ganchos;
TObterUrl g_obterUrl;
TGravarVersao g_gravarVersao;
QMutex g_certTrava;
QList<QSslCertificate> g_certificados;

TAtualizador *g_atualizador = nullptr;

QString LerUrlConfigurada()
{
    TObterUrl f;
    {
        QMutexLocker l(&g_ganchos);
        f = g_obterUrl;
    }
    if (!f)
        return QString();
    try {
        return f();
    } catch (const std::exception &e) {
        TLog::Aviso(CTX, QStringLiteral("url indisponivel"), QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Aviso(CTX, QStringLiteral("url indisponivel"), QStringLiteral("falha desconhecida"));
    }
    return QString();
}

QString LerTexto(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString NomeDoArquivo(const QString &url)
{
    const int p = std::max(url.lastIndexOf(QLatin1Char('\\')),
                           std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char(':'))));
    return url.mid(p + 1);
}

// The lock of an installation: a file held with an exclusive lock while files are swapped.
class TTravaArquivo {
public:
    explicit TTravaArquivo(const QString &caminho)
    {
        fd_ = ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        caminho_ = caminho;
    }
    ~TTravaArquivo()
    {
        if (fd_ >= 0) {
            QFile::remove(caminho_);
            ::close(fd_);
        }
    }
    bool Obtida() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    QString caminho_;
};

} // namespace

void DefinirObterUrl(TObterUrl aGancho)
{
    QMutexLocker l(&g_ganchos);
    g_obterUrl = std::move(aGancho);
}

void DefinirGravarVersao(TGravarVersao aGancho)
{
    QMutexLocker l(&g_ganchos);
    g_gravarVersao = std::move(aGancho);
}

TAtualizador &Atualizador()
{
    if (!g_atualizador)
        g_atualizador = new TAtualizador(QCoreApplication::instance());
    return *g_atualizador;
}

void LiberarAtualizador()
{
    delete g_atualizador;
    g_atualizador = nullptr;
}

TAtualizador::TAtualizador(QObject *parent)
    : QObject(parent)
    , FArquivos(std::make_unique<TArquivos>())
{
    LerVersaoLocal();
}

TAtualizador::~TAtualizador()
{
    FCancelar.store(true);
    {
        QMutexLocker l(&FTrava);
        FAoMudar = nullptr;
    }
    AguardarTarefa();
    if (g_atualizador == this)
        g_atualizador = nullptr;
}

void TAtualizador::AguardarTarefa()
{
    QThread *t = nullptr;
    {
        QMutexLocker l(&FTrava);
        t = FTarefa;
        FTarefa = nullptr;
    }
    if (t) {
        t->wait();
        delete t;
    }
}

void TAtualizador::LerVersaoLocal()
{
    const TVersao v = TVersao::DoPrograma();
    QMutexLocker l(&FTrava);
    FVersaoLocal = v;
}

TEstadoAtualizacao TAtualizador::Estado() const
{
    QMutexLocker l(&FTrava);
    return FEstado;
}

TManifesto TAtualizador::Manifesto() const
{
    QMutexLocker l(&FTrava);
    return FManifesto;
}

QString TAtualizador::Erro() const
{
    QMutexLocker l(&FTrava);
    return FErro;
}

TVersao TAtualizador::VersaoLocal() const
{
    QMutexLocker l(&FTrava);
    return FVersaoLocal;
}

bool TAtualizador::Ocupado() const
{
    QMutexLocker l(&FTrava);
    return FOcupado;
}

std::function<void()> TAtualizador::AoMudar() const
{
    QMutexLocker l(&FTrava);
    return FAoMudar;
}

void TAtualizador::DefinirAoMudar(std::function<void()> aAoMudar)
{
    QMutexLocker l(&FTrava);
    FAoMudar = std::move(aAoMudar);
}

void TAtualizador::DefinirArquivos(std::unique_ptr<TArquivos> aArquivos)
{
    FArquivos = aArquivos ? std::move(aArquivos) : std::make_unique<TArquivos>();
}

void TAtualizador::DefinirCertificados(const QList<QSslCertificate> &aCertificados)
{
    QMutexLocker l(&g_certTrava);
    g_certificados = aCertificados;
}

int TAtualizador::Percentual() const
{
    return PercentualDe(FBaixado.load(), FTotal.load());
}

int TAtualizador::PercentualDe(qint64 aBaixado, qint64 total)
{
    if (total <= 0)
        return 0;
    const qint64 num = aBaixado * 100;
    qint64 q = num / total;
    const qint64 r = num % total;
    if (2 * r > total || (2 * r == total && (q & 1)))
        ++q;
    return int(std::clamp<qint64>(q, 0, 100));
}

QString TAtualizador::DescricaoDoEstado(TEstadoAtualizacao aEstado, const TManifesto &m, const TVersao &aPronta,
                                        int aPercentual, const QString &aErro)
{
    switch (aEstado) {
    case eaOciosa: return QString();
    case eaVerificando: return QStringLiteral("Procurando atualização...");
    case eaSemNovidade: return QStringLiteral("O sistema está na versão mais recente.");
    case eaDisponivel: return QStringLiteral("Versão ") + m.Versao.Texto() + QStringLiteral(" disponível.");
    case eaBaixando:
        return QStringLiteral("Baixando a versão %1... %2%").arg(m.Versao.Texto()).arg(aPercentual);
    case eaConferindo: return QStringLiteral("Conferindo o pacote...");
    case eaPronta: return QStringLiteral("Versão ") + aPronta.Texto() + QStringLiteral(" pronta para instalar.");
    case eaErro: return aErro;
    }
    return QString();
}

QString TAtualizador::DescricaoEstado() const
{
    TEstadoAtualizacao e;
    TManifesto m;
    QString erro;
    {
        QMutexLocker l(&FTrava);
        e = FEstado;
        m = FManifesto;
        erro = FErro;
    }
    return DescricaoDoEstado(e, m, VersaoPronta(), Percentual(), erro);
}

bool TAtualizador::Configurado() const
{
    return !LerUrlConfigurada().trimmed().isEmpty();
}

QString TAtualizador::UrlManifesto() const
{
    return EnderecoDoManifesto(LerUrlConfigurada());
}

QString TAtualizador::PastaPrograma() const
{
    return QFileInfo(CaminhoDoPrograma()).absolutePath() + QLatin1Char('/');
}

QString TAtualizador::PastaTrabalho() const { return PastaPrograma() + QStringLiteral("atualizacao/"); }
QString TAtualizador::PastaPronta() const { return PastaTrabalho() + QStringLiteral("pronta/"); }
QString TAtualizador::PastaEntrada() const { return PastaTrabalho() + QStringLiteral("entrada/"); }

bool TAtualizador::TemPacotePronto() const
{
    return !LerTexto(PastaPronta() + MARCADOR).trimmed().isEmpty();
}

TVersao TAtualizador::VersaoPronta() const
{
    const QString t = LerTexto(PastaPronta() + MARCADOR).trimmed();
    return t.isEmpty() ? TVersao() : TVersao::DoTexto(t);
}

void TAtualizador::DefinirEstado(TEstadoAtualizacao aEstado, const QString &aErro)
{
    {
        QMutexLocker l(&FTrava);
        FEstado = aEstado;
        FErro = aErro;
    }
    if (!aErro.isEmpty())
        TLog::Erro(CTX, QStringLiteral("falhou"), aErro);
    Avisar();
}

void TAtualizador::Avisar()
{
    QMetaObject::invokeMethod(this, [this] {
        const std::function<void()> f = AoMudar();
        if (!f)
            return;
        try {
            f();
        } catch (...) {
        }
    }, Qt::QueuedConnection);
}

void TAtualizador::Verificar() { Iniciar(ttVerificar); }
void TAtualizador::Baixar() { Iniciar(ttBaixar); }
void TAtualizador::VerificarEBaixar() { Iniciar(ttVerificarEBaixar); }

void TAtualizador::Iniciar(TTarefa aTarefa)
{
    QThread *anterior = nullptr;
    {
        QMutexLocker l(&FTrava);
        if (FOcupado)
            return;
        FOcupado = true;
        anterior = FTarefa;
        FTarefa = nullptr;
    }
    if (anterior) {
        anterior->wait();
        delete anterior;
    }
    QThread *t = QThread::create([this, aTarefa] {
        try {
            if (aTarefa == ttBaixar) {
                ExecutarDownload();
            } else if (ExecutarVerificacao() && aTarefa == ttVerificarEBaixar && Estado() == eaDisponivel) {
                ExecutarDownload();
            }
        } catch (const std::exception &e) {
            DefinirEstado(eaErro, QString::fromUtf8(e.what()));
        } catch (...) {
            DefinirEstado(eaErro, QStringLiteral("Falha desconhecida na atualização."));
        }
        QMutexLocker l(&FTrava);
        FOcupado = false;
    });
    {
        QMutexLocker l(&FTrava);
        FTarefa = t;
    }
    t->start();
}

QString TAtualizador::TextoMinima(const TManifesto &m, const TVersao &local) const
{
    return QStringLiteral("A versão ") + m.Versao.Texto() + QStringLiteral(" exige que o sistema esteja ")
        + QStringLiteral("pelo menos na ") + m.Minima.Texto() + QStringLiteral(" (aqui está na ") + local.Texto()
        + QStringLiteral("). Atualize pelo instalador completo.");
}

bool TAtualizador::ExecutarVerificacao()
{
    LerVersaoLocal();
    if (ProcessarEntradaLocal())
        return false;
    const QString endereco = UrlManifesto();
    if (endereco.isEmpty()) {
        DefinirEstado(eaOciosa);
        TLog::Info(CTX, QStringLiteral("verificar"), QStringLiteral("sem URL configurada - nada a fazer"));
        return false;
    }
    DefinirEstado(eaVerificando);
    TLog::Passo(CTX, QStringLiteral("verificar"), endereco);
    QByteArray texto;
    try {
        Buscar(endereco, 20000, nullptr, &texto);
    } catch (const std::exception &e) {
        DefinirEstado(eaErro, QStringLiteral("Não consegui falar com o servidor de atualizações. ")
                                  + QString::fromUtf8(e.what()));
        return false;
    }
    TManifesto m;
    QString motivo;
    if (!LerManifesto(texto, endereco, m, motivo)) {
        DefinirEstado(eaErro, motivo);
        return false;
    }
    {
        QMutexLocker l(&FTrava);
        FManifesto = m;
    }
    const TVersao local = VersaoLocal();
    TLog::Info(CTX, QStringLiteral("manifesto"),
               QStringLiteral("servidor %1 | local %2 | minima %3 | obrigatoria %4")
                   .arg(m.Versao.Texto(), local.Texto(), m.Minima.Texto(),
                        m.Obrigatoria ? QStringLiteral("S") : QStringLiteral("N")));
    if (m.Versao.Compare(local) <= 0) {
        DefinirEstado(eaSemNovidade);
        return false;
    }
    if (!m.Minima.Vazia() && local.Compare(m.Minima) < 0) {
        DefinirEstado(eaErro, TextoMinima(m, local));
        return false;
    }
    if (!AssinaturaValida(m)) {
        DefinirEstado(eaErro, TEXTO_ASSINATURA);
        return false;
    }
    if (TemPacotePronto() && VersaoPronta().Compare(m.Versao) == 0) {
        DefinirEstado(eaPronta);
        return false;
    }
    DefinirEstado(eaDisponivel);
    return true;
}

bool TAtualizador::ProcessarEntradaLocal()
{
    const QString manifesto = PastaEntrada() + QStringLiteral("versao.json");
    QString pacote;
    auto descartar = [&](const QString &motivo) {
        TLog::Aviso(CTX, QStringLiteral("entrada descartada"), motivo);
        FArquivos->Apagar(manifesto);
        if (!pacote.isEmpty())
            FArquivos->Apagar(pacote);
    };
    try {
        if (!QFileInfo::exists(manifesto))
            return false;
        TLog::Passo(CTX, QStringLiteral("entrada local"), manifesto);
        QFile f(manifesto);
        if (!f.open(QIODevice::ReadOnly)) {
            descartar(QStringLiteral("nao consegui ler o manifesto: ") + f.errorString());
            return false;
        }
        const QByteArray texto = f.readAll();
        f.close();
        TManifesto m;
        QString motivo;
        bool valido = false;
        try {
            valido = LerManifesto(texto, QString(), m, motivo);
        } catch (const std::exception &e) {
            motivo = QString::fromUtf8(e.what());
        }
        if (!valido) {
            descartar(motivo);
            return false;
        }
        const QString nome = NomeDoArquivo(m.UrlPacote);
        if (nome.isEmpty() || nome == QLatin1String("versao.json")) {
            descartar(QStringLiteral("O manifesto não diz qual arquivo baixar."));
            return false;
        }
        pacote = PastaEntrada() + nome;
        if (!QFileInfo::exists(pacote)) {
            TLog::Aviso(CTX, QStringLiteral("entrada incompleta"), QStringLiteral("falta ") + nome);
            return false;
        }
        LerVersaoLocal();
        const TVersao local = VersaoLocal();
        if (m.Versao.Compare(local) <= 0) {
            descartar(QStringLiteral("pacote %1 nao e mais novo que o instalado %2").arg(m.Versao.Texto(), local.Texto()));
            return false;
        }
        if (!m.Minima.Vazia() && local.Compare(m.Minima) < 0) {
            DefinirEstado(eaErro, TextoMinima(m, local));
            return true;
        }
        {
            QMutexLocker l(&FTrava);
            FManifesto = m;
        }
        FTotal.store(m.Tamanho);
        FBaixado.store(m.Tamanho);
        QDir(PastaPronta()).removeRecursively();
        if (PrepararPacote(pacote)) {
            descartar(QStringLiteral("consumida - versao ") + m.Versao.Texto() + QStringLiteral(" foi para a fila"));
            TLog::Info(CTX, QStringLiteral("entrada local"),
                       QStringLiteral("versao ") + m.Versao.Texto() + QStringLiteral(" pronta para instalar"));
        } else {
            descartar(QStringLiteral("pacote recusado na conferencia"));
        }
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(CTX, QStringLiteral("entrada local"), QString::fromUtf8(e.what()));
        return false;
    }
}

void TAtualizador::AoReceberDados(qint64 aLidos, qint64 aTotal)
{
    FBaixado.store(aLidos);
    if (aTotal > 0)
        FTotal.store(aTotal);
    const int pct = Percentual();
    if (pct != FUltimoPct.load()) {
        FUltimoPct.store(pct);
        Avisar();
    }
}

void TAtualizador::Buscar(const QString &aUrl, int aPrazoMs, QIODevice *aDestino, QByteArray *aTexto)
{
    const QUrl url(aUrl);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw std::runtime_error(("Só aceito endereço https, com certificado válido: " + aUrl).toStdString());
    QNetworkAccessManager rede;
    QNetworkRequest pedido(url);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    pedido.setMaximumRedirectsAllowed(10);
    pedido.setHeader(QNetworkRequest::UserAgentHeader,
                     QStringLiteral("Orvalen/") + TVersao::DoPrograma().Completa() + QStringLiteral(" (")
                         + NomeDoPrograma() + QLatin1Char(')'));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    {
        QMutexLocker l(&g_certTrava);
        if (!g_certificados.isEmpty())
            ssl.setCaCertificates(g_certificados);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    pedido.setSslConfiguration(ssl);

    QNetworkReply *r = rede.get(pedido);
    QEventLoop laco;
    bool respondeu = false;
    QString motivoTempo;
    QTimer conexao, prazo, cancelar;
    conexao.setSingleShot(true);
    prazo.setSingleShot(true);
    QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    QObject::connect(r, &QNetworkReply::metaDataChanged, &laco, [&] { respondeu = true; });
    QObject::connect(&conexao, &QTimer::timeout, &laco, [&] {
        if (!respondeu) {
            motivoTempo = QStringLiteral("O servidor não respondeu em 15 segundos.");
            r->abort();
        }
    });
    QObject::connect(&prazo, &QTimer::timeout, &laco, [&] {
        motivoTempo = QStringLiteral("O servidor não terminou de responder em %1 segundos.").arg(aPrazoMs / 1000);
        r->abort();
    });
    QString erroGravacao;
    qint64 gravados = 0;
    QObject::connect(r, &QNetworkReply::readyRead, &laco, [&] {
        respondeu = true;
        const QByteArray bloco = r->readAll();
        if (aTexto) {
            aTexto->append(bloco);
            if (aTexto->size() > (1 << 20)) {
                erroGravacao = QStringLiteral("O manifesto passou de 1 MB.");
                r->abort();
            }
        } else if (aDestino && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            if (aDestino->write(bloco) != bloco.size()) {
                erroGravacao = aDestino->errorString();
                r->abort();
                return;
            }
            gravados += bloco.size();
            AoReceberDados(gravados, r->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        }
    });
    if (aDestino) {
        QObject::connect(&cancelar, &QTimer::timeout, &laco, [&] {
            if (FCancelar.load())
                r->abort();
        });
        cancelar.start(50);
    }
    conexao.start(15000);
    prazo.start(aPrazoMs);
    if (!r->isFinished())
        laco.exec();
    if (r->bytesAvailable() > 0 && aDestino && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
    {
        const QByteArray resto = r->readAll();
        aDestino->write(resto);
        gravados += resto.size();
        AoReceberDados(gravados, r->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    }
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString frase = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError erro = r->error();
    const QString textoErro = r->errorString();
    delete r;
    if (aDestino && FCancelar.load())
        return;
    if (!erroGravacao.isEmpty())
        throw std::runtime_error(erroGravacao.toStdString());
    if (!motivoTempo.isEmpty())
        throw std::runtime_error(motivoTempo.toStdString());
    if (status != 0 && status != 200)
        throw std::runtime_error(QStringLiteral("O servidor respondeu %1 (%2).").arg(status).arg(frase).toStdString());
    if (erro != QNetworkReply::NoError)
        throw std::runtime_error(textoErro.toStdString());
    if (status != 200)
        throw std::runtime_error(QStringLiteral("O servidor respondeu %1 (%2).").arg(status).arg(frase).toStdString());
}

bool TAtualizador::ExecutarDownload()
{
    const TManifesto m = Manifesto();
    if (!m.Lido)
        return false;
    const QString parcial = PastaTrabalho() + PARCIAL;
    FCancelar.store(false);
    FBaixado.store(0);
    FTotal.store(m.Tamanho);
    FUltimoPct.store(-1);
    const QString operacao = QStringLiteral("baixar ") + m.Versao.Texto();
    const QDateTime inicio = TLog::Inicio(CTX, operacao);
    try {
        QDir().mkpath(PastaTrabalho());
        QDir(PastaPronta()).removeRecursively();
        QFile::remove(parcial);
        if (!AssinaturaValida(m)) {
            DefinirEstado(eaErro, TEXTO_ASSINATURA);
            return false;
        }
        DefinirEstado(eaBaixando);
        {
            QFile destino(parcial);
            if (!destino.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(("não consegui criar " + parcial + ": " + destino.errorString()).toStdString());
            Buscar(m.UrlPacote, 600000, &destino, nullptr);
        }
        if (FCancelar.load()) {
            QFile::remove(parcial);
            DefinirEstado(eaDisponivel);
            TLog::Info(CTX, QStringLiteral("baixar"), QStringLiteral("cancelado pelo operador"));
            return false;
        }
        const bool ok = PrepararPacote(parcial);
        QFile::remove(parcial);
        if (ok)
            TLog::Fim(CTX, operacao, QStringLiteral("pacote conferido e extraido"), inicio);
        return ok;
    } catch (const std::exception &e) {
        QFile::remove(parcial);
        DefinirEstado(eaErro, QStringLiteral("Falhou ao baixar a atualização: ") + QString::fromUtf8(e.what()));
        QDir(PastaPronta()).removeRecursively();
        return false;
    }
}

bool TAtualizador::PrepararPacote(const QString &aArquivo)
{
    const TManifesto m = Manifesto();
    const QFileInfo info(aArquivo);
    if (!info.exists()) {
        DefinirEstado(eaErro, QStringLiteral("O pacote baixado sumiu antes de ser conferido."));
        return false;
    }
    if (m.Tamanho > 0 && info.size() != m.Tamanho) {
        DefinirEstado(eaErro, QStringLiteral("O pacote chegou incompleto (%1 de %2 bytes). Vou tentar de novo na "
                                             "próxima abertura.").arg(info.size()).arg(m.Tamanho));
        return false;
    }
    DefinirEstado(eaConferindo);
    if (!AssinaturaValida(m)) {
        DefinirEstado(eaErro, TEXTO_ASSINATURA);
        return false;
    }
    const QString obtido = Sha256DoArquivo(aArquivo);
    if (m.Sha256.isEmpty() || obtido != m.Sha256) {
        TLog::Erro(CTX, QStringLiteral("sha256 divergente"),
                   QStringLiteral("esperado ") + m.Sha256 + QStringLiteral(" | obtido ") + obtido);
        DefinirEstado(eaErro, QStringLiteral("O pacote baixado não confere com a assinatura publicada. Nada foi "
                                             "alterado no sistema."));
        return false;
    }
    QDir(PastaPronta()).removeRecursively();
    QString erro;
    if (!ExtrairPacote(aArquivo, PastaPronta(), erro)) {
        QDir(PastaPronta()).removeRecursively();
        DefinirEstado(eaErro, erro);
        return false;
    }
    QFile marcador(PastaPronta() + MARCADOR);
    if (!marcador.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || marcador.write(m.Versao.Completa().toUtf8()) < 0) {
        QDir(PastaPronta()).removeRecursively();
        DefinirEstado(eaErro, QStringLiteral("Não consegui marcar o pacote como pronto: ") + marcador.errorString());
        return false;
    }
    marcador.close();
    DefinirEstado(eaPronta);
    return true;
}

bool TAtualizador::Aplicar(QString &aErro)
{
    aErro.clear();
    if (Ocupado()) {
        aErro = QStringLiteral("Uma atualização está sendo baixada ou conferida agora. Tente de novo em instantes.");
        return false;
    }
    if (!TemPacotePronto()) {
        aErro = QStringLiteral("Não há pacote conferido para instalar.");
        return false;
    }
    const QString operacao = QStringLiteral("aplicar ") + VersaoPronta().Texto();
    const QDateTime inicio = TLog::Inicio(CTX, operacao);
    QDir().mkpath(PastaTrabalho());
    TTravaArquivo trava(PastaTrabalho() + QStringLiteral("aplicando.lock"));
    if (!trava.Obtida()) {
        aErro = QStringLiteral("Outro terminal deste micro está instalando a atualização agora.");
        TLog::Aviso(CTX, QStringLiteral("aplicar"), aErro);
        return false;
    }
    const QString pronta = PastaPronta();
    QStringList relativos;
    QDirIterator it(pronta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        relativos << QDir(pronta).relativeFilePath(it.next());
    std::sort(relativos.begin(), relativos.end());

    QStringList copias, instalados;
    auto desfazer = [&] {
        for (int i = instalados.size() - 1; i >= 0; --i)
            if (QFileInfo::exists(instalados[i]))
                FArquivos->Apagar(instalados[i]);
        for (int i = copias.size() - 1; i >= 0; --i)
            if (QFileInfo::exists(copias[i] + QStringLiteral(".old")))
                FArquivos->Renomear(copias[i] + QStringLiteral(".old"), copias[i]);
        TLog::Aviso(CTX, QStringLiteral("aplicar desfeito"),
                    QStringLiteral("%1 movido(s) e %2 renomeado(s) revertidos").arg(instalados.size()).arg(copias.size()));
        return false;
    };
    for (const QString &rel : relativos) {
        if (rel.compare(MARCADOR, Qt::CaseInsensitive) == 0)
            continue;
        const QString destino = PastaPrograma() + rel;
        const QString nome = QFileInfo(destino).fileName();
        QDir().mkpath(QFileInfo(destino).path());
        if (QFileInfo::exists(destino)) {
            const QString velho = destino + QStringLiteral(".old");
            if (QFileInfo::exists(velho) && !FArquivos->Apagar(velho)) {
                aErro = QStringLiteral("Não consegui limpar ") + nome + QStringLiteral(".old")
                    + QStringLiteral(". Feche o sistema em todos os terminais e ") + QStringLiteral("tente de novo.");
                return desfazer();
            }
            if (!FArquivos->Renomear(destino, velho)) {
                aErro = QStringLiteral("Não consegui liberar ") + nome
                    + QStringLiteral(". Verifique se ele está aberto em outro programa.");
                return desfazer();
            }
            copias << destino;
        }
        QString erro;
        if (!FArquivos->Copiar(pronta + rel, destino, erro)) {
            aErro = QStringLiteral("Falhou ao instalar ") + nome + QStringLiteral(": ") + erro;
            return desfazer();
        }
        instalados << destino;
    }
    QDir(pronta).removeRecursively();
    TLog::Fim(CTX, operacao, QStringLiteral("%1 arquivo(s) trocado(s)").arg(instalados.size()), inicio);
    DefinirEstado(eaOciosa);
    return true;
}

bool TAtualizador::Reiniciar()
{
    const QString programa = CaminhoDoPrograma();
    // Waits for this process to end (the single-instance lock would refuse the new copy
    // before that), then starts the program again. The path goes in as an argument, never
    // into the command text.
    const QString espera = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; exec \"$0\"");
    const bool ok = QProcess::startDetached(QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), espera, programa,
                                             QString::number(QCoreApplication::applicationPid())},
                                            QFileInfo(programa).absolutePath());
    if (ok)
        TLog::Info(CTX, QStringLiteral("reiniciar"), programa);
    else
        TLog::Erro(CTX, QStringLiteral("reiniciar"), QStringLiteral("não consegui iniciar a espera para ") + programa);
    return ok;
}

void TAtualizador::LimparRestos()
{
    try {
        QDir().mkpath(PastaEntrada());
        QDir pasta(PastaPrograma());
        const auto olds = pasta.entryList({QStringLiteral("*.old")}, QDir::Files | QDir::Hidden);
        for (const QString &n : olds)
            if (FArquivos->Apagar(pasta.filePath(n)))
                TLog::Info(CTX, QStringLiteral("faxina"), QStringLiteral("removido ") + n);
        QFile::remove(PastaTrabalho() + PARCIAL);
        const auto legados = pasta.entryList({QStringLiteral("*.exe(a)")}, QDir::Files | QDir::Hidden);
        for (const QString &n : legados)
            if (FArquivos->Apagar(pasta.filePath(n)))
                TLog::Info(CTX, QStringLiteral("faxina"), QStringLiteral("removido legado ") + n);
    } catch (const std::exception &e) {
        TLog::Aviso(CTX, QStringLiteral("faxina"), QString::fromUtf8(e.what()));
    }
}

void TAtualizador::RegistrarVersaoDoTerminal()
{
    TGravarVersao f;
    {
        QMutexLocker l(&g_ganchos);
        f = g_gravarVersao;
    }
    if (!f)
        return;
    try {
        f((NomeDoPrograma() + QLatin1Char(' ') + TVersao::DoPrograma().Completa()).left(40));
    } catch (const std::exception &e) {
        TLog::Aviso(CTX, QStringLiteral("registrar versao"), QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Aviso(CTX, QStringLiteral("registrar versao"), QStringLiteral("falha desconhecida"));
    }
}

} // namespace atualizacao
