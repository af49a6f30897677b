#pragma once
// A fake national NFS-e environment for the tests: HTTPS on 127.0.0.1 with the test CA, demanding
// the company's client certificate. It checks each DPS and event against the 1.01 schemas and
// their signatures, keeps the notes by DPS identifier and by key (whatever tpAmb says), answers
// signed notes (NFSe_v1.01.xsd) with 50-digit keys and events in JSON, and plays scripted faults.

#include "ServidorTls.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace fakes {

class FakeNfse {
public:
    // What the next emissions get, in order (after the list, every valid DPS is authorised).
    //  Autoriza: the note; Recusa: a refusal (E0312 and E0160) in `erros`; E0014: "DPS already used";
    //  Perde: records the note and never answers; DemoraAntes: never answers, records nothing;
    //  Http500; Lixo: an answer that is not JSON.
    enum class Emissao { Autoriza, Recusa, E0014, Perde, DemoraAntes, Http500, Lixo };

    FakeNfse();
    ~FakeNfse();

    quint16 porta() const { return servidor_.porta(); }
    QString url() const;   // the base, "https://127.0.0.1:P/SefinNacional"

    void roteiro(const QList<Emissao> &proximas);
    void defineDemoraMs(int ms);              // how long a stall lasts (default 40 s, or until stopped)
    // The schema folder (default: Schemas/NFSe beside the programs).
    void definePastaSchemas(const QString &pasta);

    // Every DPS query answers 404 (as a DPS the environment has not processed yet).
    void dps404(bool sim);
    // DPS queries answering 404 carry this error besides the "not found" one (empty: none).
    void dps404ComErro(const QString &codigo, const QString &descricao);
    // An event registered is answered with the event and also an error in `erros`.
    void eventoComErro(bool sim);
    // Every event query answers 404.
    void eventos404(bool sim);
    // Event queries answer 405 (not offered).
    void semConsultaEventos(bool sim);
    // Event queries answer a listing `eventos[].arquivoXml` instead of `eventoXmlGZipB64`.
    void eventosEmLista(bool sim);

    // A note already made from this DPS (unsigned or signed; its own taker and value), as if
    // another billing had sent it: returns its key.
    QString gravaNota(const QByteArray &dpsXml);
    // The note is cancelled by an event of the environment: 101101, or 105102 with the substitute.
    void cancela(const QString &chave, const QString &codigo, const QString &motivo, const QString &chSubstituta = {});

    // Called (on the server's thread) at each DPS query, before it is answered: a second station
    // changing the row meanwhile.
    void aoConsultarDps(std::function<void()> f);

    // What it holds.
    bool temNota(const QString &chave) const;
    QString chaveDaDps(const QString &idDps) const;
    QByteArray nota(const QString &chave) const;
    QByteArray evento(const QString &chave, const QString &codigo) const;
    int emissoes() const;                     // POST /nfse received
    QByteArray ultimaDps() const;             // the last DPS received, as sent

private:
    struct Nota {
        QString chave, idDps;
        QByteArray xml;
        QMap<QString, QByteArray> eventos;    // by code
    };
    void atende(Conexao &c);
    void responde(Conexao &c, int status, const QByteArray &corpo);
    void espera();
    QByteArray fazNota(const QByteArray &dps, QString &chave);
    QByteArray fazEvento(const QString &chave, const QByteArray &pedido, const QString &codigo);
    QByteArray assina(const QByteArray &xml, const char *elemento) const;

    ServidorTls servidor_;
    mutable std::mutex mutex_;
    std::condition_variable parado_;
    bool parando_ = false;
    std::deque<Emissao> roteiro_;
    int demoraMs_ = 40000;
    QString pastaSchemas_;
    bool dps404_ = false, eventos404_ = false, semConsultaEventos_ = false, eventosEmLista_ = false, eventoComErro_ = false;
    std::pair<QString, QString> erroExtraDps_;
    QHash<QString, Nota> notas_;              // by key
    QHash<QString, QString> porDps_;          // DPS identifier -> key
    qint64 numero_ = 0;
    int emissoes_ = 0;
    QByteArray ultimaDps_;
    std::function<void()> aoConsultarDps_;
    struct Assinatura;
    std::shared_ptr<Assinatura> assinatura_;
};

// The text of a script ("autoriza,recusa,e0014,perde,500,lixo,demora"); throws std::invalid_argument
// on an unknown word.
QList<FakeNfse::Emissao> roteiroNfse(const QString &texto);

} // namespace fakes
