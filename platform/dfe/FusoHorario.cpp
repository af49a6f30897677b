/*
 * Turns a moment into the local time of a Brazilian state. Codes become letters through
 * siglaDoCodigo, letters become a zone through FusoDaUF, and HoraNaUF does the conversion that the
 * other time functions end in. Two caches are shared between calls: the loaded zones, one set per
 * process behind a mutex, and the last conversion, one per thread and so without a lock. A state
 * that is not in the table falls back to the machine's zone instead of failing.
 */
#include "FusoHorario.h"

#include <QHash>
#include <mutex>

namespace dfe {

namespace {

struct Fuso {
    const char *nome;
    int horas; // offset from UTC
};

// Built on first use and never changed afterwards; FusoDaUF relies on that, since it uses the
// addresses of these entries as cache keys.
const QHash<QString, Fuso> &fusos()
{
    static const QHash<QString, Fuso> f = {
        {QStringLiteral("AC"), {"America/Rio_Branco", -5}}, {QStringLiteral("AL"), {"America/Maceio", -3}},
        {QStringLiteral("AP"), {"America/Belem", -3}},      {QStringLiteral("AM"), {"America/Manaus", -4}},
        {QStringLiteral("BA"), {"America/Bahia", -3}},      {QStringLiteral("CE"), {"America/Fortaleza", -3}},
        {QStringLiteral("DF"), {"America/Sao_Paulo", -3}},  {QStringLiteral("ES"), {"America/Sao_Paulo", -3}},
        {QStringLiteral("GO"), {"America/Sao_Paulo", -3}},  {QStringLiteral("MA"), {"America/Fortaleza", -3}},
        {QStringLiteral("MT"), {"America/Cuiaba", -4}},     {QStringLiteral("MS"), {"America/Campo_Grande", -4}},
        {QStringLiteral("MG"), {"America/Sao_Paulo", -3}},  {QStringLiteral("PA"), {"America/Belem", -3}},
        {QStringLiteral("PB"), {"America/Fortaleza", -3}},  {QStringLiteral("PR"), {"America/Sao_Paulo", -3}},
        {QStringLiteral("PE"), {"America/Recife", -3}},     {QStringLiteral("PI"), {"America/Fortaleza", -3}},
        {QStringLiteral("RJ"), {"America/Sao_Paulo", -3}},  {QStringLiteral("RN"), {"America/Fortaleza", -3}},
        {QStringLiteral("RS"), {"America/Sao_Paulo", -3}},  {QStringLiteral("RO"), {"America/Porto_Velho", -4}},
        {QStringLiteral("RR"), {"America/Boa_Vista", -4}},  {QStringLiteral("SC"), {"America/Sao_Paulo", -3}},
        {QStringLiteral("SP"), {"America/Sao_Paulo", -3}},  {QStringLiteral("SE"), {"America/Maceio", -3}},
        {QStringLiteral("TO"), {"America/Araguaina", -3}},
    };
    return f;
}

// An unknown code gives an empty string, which matches no entry of fusos and so leads to the
// machine's zone.
QString siglaDoCodigo(int cUF)
{
    switch (cUF) {
    case 11: return QStringLiteral("RO");
    case 12: return QStringLiteral("AC");
    case 13: return QStringLiteral("AM");
    case 14: return QStringLiteral("RR");
    case 15: return QStringLiteral("PA");
    case 16: return QStringLiteral("AP");
    case 17: return QStringLiteral("TO");
    case 21: return QStringLiteral("MA");
    case 22: return QStringLiteral("PI");
    case 23: return QStringLiteral("CE");
    case 24: return QStringLiteral("RN");
    case 25: return QStringLiteral("PB");
    case 26: return QStringLiteral("PE");
    case 27: return QStringLiteral("AL");
    case 28: return QStringLiteral("SE");
    case 29: return QStringLiteral("BA");
    case 31: return QStringLiteral("MG");
    case 32: return QStringLiteral("ES");
    case 33: return QStringLiteral("RJ");
    case 35: return QStringLiteral("SP");
    case 41: return QStringLiteral("PR");
    case 42: return QStringLiteral("SC");
    case 43: return QStringLiteral("RS");
    case 50: return QStringLiteral("MS");
    case 51: return QStringLiteral("MT");
    case 52: return QStringLiteral("GO");
    case 53: return QStringLiteral("DF");
    default: return QString();
    }
}

} // namespace

QString NomeFusoDaUF(const QString &uf)
{
    // Spaces and case are forgiven: " sp " finds SP.
    const auto it = fusos().constFind(uf.trimmed().toUpper());
    return it == fusos().constEnd() ? QString() : QString::fromLatin1(it->nome);
}

QTimeZone FusoDaUF(const QString &uf)
{
    const auto it = fusos().constFind(uf.trimmed().toUpper());
    if (it == fusos().constEnd())
        return QTimeZone::systemTimeZone();
    // Each zone read once per process (the zone's data is shared by its copies).
    static std::mutex guarda;
    // Keyed by the address of the table entry, so states that share a zone name, such as SP and
    // RJ, each get their own entry.
    static QHash<const Fuso *, QTimeZone> lidos;
    // Held until the return value has been copied, because an insert by another thread may move
    // the entries z points to.
    std::lock_guard<std::mutex> trava(guarda);
    auto z = lidos.constFind(&*it);
    if (z == lidos.constEnd()) {
        const QTimeZone lido(QByteArray(it->nome));
        // A zone the machine cannot load is replaced by its fixed offset in seconds: -3 hours
        // gives -10800.
        z = lidos.insert(&*it, lido.isValid() ? lido : QTimeZone(it->horas * 3600));
    }
    return *z;
}

QTimeZone FusoDoCodigoUF(int cUF)
{
    return FusoDaUF(siglaDoCodigo(cUF));
}

static QDateTime semMilissegundos(QDateTime d)
{
    // Subtracts the milliseconds, so 10:15:30.750 becomes 10:15:30.000; it cuts and never rounds
    // up.
    return d.addMSecs(-d.time().msec());
}

QDateTime HoraNaUF(const QDateTime &instante, const QString &uf)
{
    // An unset time stays unset, so optional times can pass through here.
    if (!instante.isValid())
        return instante;
    const QTimeZone zona = FusoDaUF(uf);
    // A time already in the zone and without milliseconds (a note's times once set, then
    // written, keyed and printed) is what the conversion would give back.
    if (instante.timeSpec() == Qt::TimeZone && instante.timeZone() == zona && instante.toMSecsSinceEpoch() % 1000 == 0)
        return instante;
    // The last conversion on this thread is kept: a document's times are converted again as it
    // is keyed, written and printed.
    struct Convertido {
        qint64 ms = 0;
        QTimeZone zona;
        QDateTime hora;
    };
    static thread_local Convertido ultimo;
    const qint64 ms = instante.toMSecsSinceEpoch();
    // The validity test covers a thread's first call, when ms is still 0 and no conversion has
    // been kept. The zone is compared too, since the same moment may be wanted for another state.
    if (ultimo.hora.isValid() && ultimo.ms == ms && ultimo.zona == zona)
        return ultimo.hora;
    QDateTime r = semMilissegundos(instante.toTimeZone(zona));
    // Keyed by the moment before its milliseconds were cut, which is what the next call compares
    // with.
    ultimo = {ms, zona, r};
    return r;
}

QDateTime HoraNoCodigoUF(const QDateTime &instante, int cUF)
{
    return HoraNaUF(instante, siglaDoCodigo(cUF));
}

QDateTime AgoraNaUF(const QString &uf)
{
    return HoraNaUF(QDateTime::currentDateTime(), uf);
}

void HorasNaUFDoEmitente(Documento &doc)
{
    // Replaces the times in place; the moment stays the same but for the milliseconds, and a
    // second call changes nothing.
    doc.ide.dhEmi = HoraNoCodigoUF(doc.ide.dhEmi, doc.ide.cUF);
    if (doc.ide.dhSaiEnt.isValid())
        doc.ide.dhSaiEnt = HoraNoCodigoUF(doc.ide.dhSaiEnt, doc.ide.cUF);
    if (doc.ide.dhCont.isValid())
        doc.ide.dhCont = HoraNoCodigoUF(doc.ide.dhCont, doc.ide.cUF);
}

} // namespace dfe
