#pragma once
// The self-updater: reads the update server's manifest, downloads the package in the
// background, checks its size, signature and SHA-256, extracts it into a waiting folder and,
// when asked, swaps the program files, keeping each replaced file as a ".old" copy and putting
// everything back on the first failure. A manifest and package dropped by hand into
// atualizacao/entrada are taken by the next check, with the same checks.

#include "Manifesto.h"
#include "Pacote.h"
#include "Versao.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class QThread;

namespace atualizacao {

enum TEstadoAtualizacao {
    eaOciosa, eaVerificando, eaSemNovidade, eaDisponivel, eaBaixando, eaConferindo, eaPronta, eaErro
};

// The two hooks the program fills at start (either may be unset): the configured update
// address, and the recording of this terminal's program version.
using TObterUrl = std::function<QString()>;
using TGravarVersao = std::function<void(const QString &)>;
void DefinirObterUrl(TObterUrl aGancho);
void DefinirGravarVersao(TGravarVersao aGancho);

class TAtualizador : public QObject {
    Q_OBJECT
public:
    explicit TAtualizador(QObject *parent = nullptr);
    ~TAtualizador() override;

    TEstadoAtualizacao Estado() const;
    TManifesto Manifesto() const;
    QString Erro() const;
    qint64 BytesBaixados() const { return FBaixado.load(); }
    qint64 BytesTotal() const { return FTotal.load(); }
    TVersao VersaoLocal() const;
    bool Ocupado() const;
    std::function<void()> AoMudar() const;
    void DefinirAoMudar(std::function<void()> aAoMudar);

    int Percentual() const;
    // aBaixado x 100 / aTotal to the nearest integer (halves to even), within 0..100; 0 without a total.
    static int PercentualDe(qint64 aBaixado, qint64 aTotal);
    QString DescricaoEstado() const;
    bool Configurado() const;
    QString UrlManifesto() const;

    void Verificar();
    void Baixar();
    void VerificarEBaixar();
    void Cancelar() { FCancelar.store(true); }

    bool TemPacotePronto() const;
    TVersao VersaoPronta() const;
    bool Aplicar(QString &aErro);
    bool Reiniciar();
    void LimparRestos();
    void RegistrarVersaoDoTerminal();

    // Waits for the running background task, if any (program end, tests).
    void AguardarTarefa();

    // Folders, with the trailing separator.
    QString PastaPrograma() const;
    QString PastaTrabalho() const;
    QString PastaPronta() const;
    QString PastaEntrada() const;

    // Tests: a file layer that fails, the certificate authorities trusted for HTTPS in place of
    // the system's (empty list: the system's again).
    void DefinirArquivos(std::unique_ptr<TArquivos> aArquivos);
    static void DefinirCertificados(const QList<QSslCertificate> &aCertificados);

    static QString DescricaoDoEstado(TEstadoAtualizacao aEstado, const TManifesto &aManifesto,
                                     const TVersao &aPronta, int aPercentual, const QString &aErro);

private:
    enum TTarefa { ttVerificar, ttBaixar, ttVerificarEBaixar };
    void Iniciar(TTarefa aTarefa);
    bool ExecutarVerificacao();
    bool ProcessarEntradaLocal();
    bool ExecutarDownload();
    bool PrepararPacote(const QString &aArquivo);
    void Buscar(const QString &aUrl, int aPrazoMs, QIODevice *aDestino, QByteArray *aTexto);
    void DefinirEstado(TEstadoAtualizacao aEstado, const QString &aErro = QString());
    void Avisar();
    void AoReceberDados(qint64 aLidos, qint64 aTotal);
    void LerVersaoLocal();
    QString TextoMinima(const TManifesto &m, const TVersao &local) const;

    mutable QMutex FTrava;
    TEstadoAtualizacao FEstado = eaOciosa;
    TManifesto FManifesto;
    QString FErro;
    bool FOcupado = false;
    TVersao FVersaoLocal;
    std::function<void()> FAoMudar;
    std::atomic<qint64> FBaixado{0};
    std::atomic<qint64> FTotal{0};
    std::atomic<int> FUltimoPct{-1};
    std::atomic<bool> FCancelar{false};
    QThread *FTarefa = nullptr;
    std::unique_ptr<TArquivos> FArquivos;
};

// The program's one updater, created on first use.
TAtualizador &Atualizador();
void LiberarAtualizador();

} // namespace atualizacao
