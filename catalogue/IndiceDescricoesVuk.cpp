/*
 * Keeps product descriptions in memory, one sorted block per company, and walks a block to find
 * those containing or starting with a text. Callers get the index of a connection from Da, call
 * Atualizar before searching, and then Percorrer. Atualizar runs carregar for a full read or, when
 * the index is already loaded, reads the recent rows and lets aplicar rebuild the blocks they
 * touch. Both build blocks through anexar, which expects its rows in the order set by menor. The
 * parallel vectors of a block share one position per description.
 */
#include "catalogue/IndiceDescricoesVuk.h"

#include "base/log/Log.h"
#include "base/util/FuncoesDiversas.h"

#include <QByteArrayView>
#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <unordered_map>
#include <unordered_set>

namespace vuk {

namespace {

// The log context of the sale screen, whose search the index serves.
const QString ContextoVuk = QStringLiteral("VUK");

// A description as the walk orders it.
struct Ref {
    const char *p = nullptr;
    quint32 n = 0;
    qint32 codigo = 0;
    quint64 registro = 0;
};

// The index key of a description: its bytes without the trailing spaces.
quint32 tamanhoChave(const char *p, quint32 n)
{
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return n;
}

// Compares the bytes of the keys, then their lengths, then the record numbers. "CAFE" comes before
// "CAFE EM PO" because it is a prefix of it; "CAFE" and "CAFE  " have the same key and are ordered
// by registro.
bool menor(const Ref &a, const Ref &b)
{
    const quint32 na = tamanhoChave(a.p, a.n), nb = tamanhoChave(b.p, b.n);
    const int c = std::memcmp(a.p, b.p, std::min(na, nb));
    if (c != 0)
        return c < 0;
    if (na != nb)
        return na < nb;
    return a.registro < b.registro;
}

// The record number inside RDB$DB_KEY: two bytes of relation, the number's upper byte, a
// reserved byte, then its lower four bytes (the engine's own byte order, little-endian here).
quint64 numeroRegistro(const QByteArray &k)
{
    // A key shorter than 8 bytes gives 0, so the reads below stay inside the array.
    if (k.size() < 8)
        return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(k.constData());
    // With b[4] = 0x2A, b[5] = 0x01 and the other bytes 0 the number is 42 + 256 = 298; a 1 in
    // b[2] would add 2 to the power of 32.
    return (quint64(b[2]) << 32) | quint64(b[4]) | (quint64(b[5]) << 8) | (quint64(b[6]) << 16) | (quint64(b[7]) << 24);
}

// The map holds weak pointers, so it does not keep an index alive: the index goes when the last
// search object lets go of it.
std::map<const db::Connection *, std::weak_ptr<TIndiceDescricoesVuk>> &indices()
{
    static std::map<const db::Connection *, std::weak_ptr<TIndiceDescricoesVuk>> m;
    return m;
}

// The order of the columns matters: ler reads them by position, 0 to 3. The text ends without a
// WHERE so that carregar can append one for the query of changed rows.
const char *const kColunas = "SELECT CODIGO, EMPRESA, DESCRICAO, RDB$DB_KEY FROM PRODUTO_DESCRICAO_BUSCA";

} // namespace

std::shared_ptr<TIndiceDescricoesVuk> TIndiceDescricoesVuk::Da(db::Connection &conexao)
{
    auto &m = indices();
    // Entries whose index is gone are dropped first, so the map does not grow with connections no
    // longer in use.
    for (auto it = m.begin(); it != m.end();)
        it = it->second.expired() ? m.erase(it) : std::next(it);
    auto it = m.find(&conexao);
    if (it != m.end())
        if (auto p = it->second.lock())
            return p;
    auto p = std::make_shared<TIndiceDescricoesVuk>(conexao);
    m[&conexao] = p;
    return p;
}

TIndiceDescricoesVuk::TIndiceDescricoesVuk(db::Connection &conexao) : c_(conexao) {}

TIndiceDescricoesVuk::~TIndiceDescricoesVuk()
{
    // The statement goes before the transaction it runs on.
    alteradas_.reset();
}

// A null company or description sets nula. Such a row is still returned, because aplicar needs its
// code to remove the description held before.
TIndiceDescricoesVuk::Linha TIndiceDescricoesVuk::ler(const db::Query &q)
{
    Linha l;
    l.codigo = int(q.field(0).asInt());
    l.nula = q.field(1).isNull() || q.field(2).isNull();
    l.empresa = int(q.field(1).asInt());
    l.descricao = q.field(2).asBytes();
    l.registro = numeroRegistro(q.field(3).asBytes());
    return l;
}

// Errors are left to Atualizar, which catches them. carregado_ becomes true at the end alone, so a
// load that stops halfway does not count as loaded.
void TIndiceDescricoesVuk::carregar()
{
    QElapsedTimer t;
    t.start();
    carregado_ = false;
    blocos_.clear();
    // The old statement goes before the assignment below replaces the transaction it runs on.
    alteradas_.reset();
    leitura_ = c_.newTransaction(db::TxOptions::readOnlyCommitted());
    alteradas_ = std::make_unique<db::Query>(c_, leitura_.get());
    alteradas_->prepare(QLatin1String(kColunas) + QStringLiteral(" WHERE VERSAO >= :V"));
    // Taken before reading: rows written by older transactions are all in what is read now.
    const qint64 antigas = c_.oldestActiveTransaction();

    // Each company's rows: their bytes in one buffer, then sorted by reference.
    struct Carga {
        QByteArray bytes;
        std::vector<Ref> refs; // p holds the offset into bytes until sorted
    };
    std::unordered_map<int, Carga> cargas;
    db::Query q(c_, leitura_.get());
    q.exec(QLatin1String(kColunas));
    while (q.next()) {
        const Linha l = ler(q);
        if (l.nula)
            continue;
        Carga &cg = cargas[l.empresa];
        Ref r;
        // The buffer may move as it grows, so a pointer taken now could go stale; the offset is
        // turned into a pointer once the company's bytes are complete.
        r.p = reinterpret_cast<const char *>(quintptr(cg.bytes.size()));
        r.n = quint32(l.descricao.size());
        r.codigo = l.codigo;
        r.registro = l.registro;
        cg.bytes.append(l.descricao);
        cg.refs.push_back(r);
    }
    for (auto &[empresa, cg] : cargas) {
        for (Ref &r : cg.refs)
            r.p = cg.bytes.constData() + quintptr(r.p);
        std::sort(cg.refs.begin(), cg.refs.end(), menor);
        Bloco b;
        // One byte more per description, for the separator that anexar adds.
        b.texto.reserve(cg.bytes.size() + qsizetype(cg.refs.size()));
        b.inicio.reserve(cg.refs.size());
        b.codigo.reserve(cg.refs.size());
        b.registro.reserve(cg.refs.size());
        b.dobrado.reserve(b.texto.capacity());
        b.inicioDobrado.reserve(cg.refs.size());
        for (const Ref &r : cg.refs)
            anexar(b, r.p, r.n, r.codigo, r.registro);
        blocos_.emplace(empresa, std::move(b));
        // Frees this company's loading buffers before the next block is built, which lowers the
        // peak memory.
        cg = Carga();
    }
    desde_ = antigas;
    conexao_ = c_.attachmentId();
    carregado_ = true;
    msCarga_ = t.elapsed();
    TLog::Info(ContextoVuk, QStringLiteral("descricoes em memoria"),
               QStringLiteral("%1 produtos | %2 KB | %3 ms").arg(Linhas()).arg(Bytes() / 1024).arg(msCarga_));
}

bool TIndiceDescricoesVuk::Atualizar()
{
    try {
        // A different attachment id means the connection was reopened, so the transaction and the
        // statement held here belong to the old one and everything is loaded anew.
        if (!carregado_ || c_.attachmentId() != conexao_) {
            carregar();
            return true;
        }
        // Rows written by a transaction still running when the last look began (or since) are
        // read again: it may have committed meanwhile, after that look passed them.
        const qint64 antigas = c_.oldestActiveTransaction();
        // Suppose 100 was the oldest active transaction at the last look: a row written by 100 and
        // committed afterwards has VERSAO 100 and is found now. desde_ moves on after aplicar has
        // finished, so a failure before that skips no rows.
        alteradas_->bind(QStringLiteral("V"), desde_);
        alteradas_->exec();
        std::vector<Linha> linhas;
        while (alteradas_->next())
            linhas.push_back(ler(*alteradas_));
        if (!linhas.empty())
            aplicar(linhas);
        desde_ = antigas;
        return true;
    } catch (const db::Error &e) {
        TLog::Aviso(ContextoVuk, QStringLiteral("descricoes em memoria indisponiveis"), e.message());
        // Dropping the blocks along with the flag keeps Percorrer from answering out of old data;
        // it finds no company and visits nothing.
        carregado_ = false;
        blocos_.clear();
        return false;
    }
}

// First sets aside the rows that are the same as those held, then rebuilds each company that loses
// or gains a description. A product moved from company 1 to 2 is dropped from block 1 and merged
// into block 2. The new Refs point into linhas, which must stay untouched until the end.
void TIndiceDescricoesVuk::aplicar(std::vector<Linha> &linhas)
{
    // Rows read again as they are held (a transaction that was running at the last look keeps
    // them in the range) change nothing: no company is rebuilt for them.
    std::unordered_map<int, const Linha *> lidas;
    for (const Linha &l : linhas)
        lidas.emplace(l.codigo, &l);
    std::unordered_set<int> iguais;
    for (const auto &[empresa, b] : blocos_)
        for (size_t i = 0; i < b.codigo.size(); ++i) {
            const auto it = lidas.find(b.codigo[i]);
            if (it == lidas.end())
                continue;
            const Linha &l = *it->second;
            // A description ends one byte before the next start. With "ABC" and "DE" held, the
            // starts are 0 and 4 and the text has 7 bytes, which gives lengths 4 - 0 - 1 = 3 and 7
            // - 4 - 1 = 2.
            const quint32 fim = i + 1 < b.inicio.size() ? b.inicio[i + 1] : quint32(b.texto.size());
            // The record number has to match too: it decides the order among equal keys, so the
            // same text under a new number may belong elsewhere.
            if (!l.nula && l.empresa == empresa && l.registro == b.registro[i]
                && QByteArrayView(b.texto.constData() + b.inicio[i], fim - b.inicio[i] - 1) == QByteArrayView(l.descricao))
                iguais.insert(l.codigo);
        }
    std::unordered_set<int> alteradas;
    std::unordered_map<int, std::vector<Ref>> novas;
    for (const Linha &l : linhas) {
        if (iguais.count(l.codigo))
            continue;
        alteradas.insert(l.codigo);
        if (!l.nula)
            novas[l.empresa].push_back(Ref{l.descricao.constData(), quint32(l.descricao.size()), l.codigo, l.registro});
    }
    if (alteradas.empty())
        return;
    std::vector<int> empresas;
    for (const auto &[empresa, b] : blocos_)
        if (novas.count(empresa) || std::any_of(b.codigo.begin(), b.codigo.end(), [&](int c) { return alteradas.count(c) > 0; }))
            empresas.push_back(empresa);
    // Companies without a block so far are added here; the loop above sees existing blocks alone.
    for (const auto &[empresa, v] : novas)
        if (!blocos_.count(empresa))
            empresas.push_back(empresa);
    for (int empresa : empresas) {
        const Bloco vazio;
        const auto it = blocos_.find(empresa);
        const Bloco &velho = it != blocos_.end() ? it->second : vazio;
        std::vector<Ref> refs;
        refs.reserve(velho.codigo.size() + (novas.count(empresa) ? novas[empresa].size() : 0));
        for (size_t i = 0; i < velho.codigo.size(); ++i) {
            if (alteradas.count(velho.codigo[i]))
                continue;
            const quint32 fim = i + 1 < velho.inicio.size() ? velho.inicio[i + 1] : quint32(velho.texto.size());
            // These references point into the old block's text, so the new block is built apart
            // and replaces the old one after the last copy.
            refs.push_back(Ref{velho.texto.constData() + velho.inicio[i], fim - velho.inicio[i] - 1, velho.codigo[i], velho.registro[i]});
        }
        const auto meio = refs.size();
        if (novas.count(empresa)) {
            auto &n = novas[empresa];
            std::sort(n.begin(), n.end(), menor);
            refs.insert(refs.end(), n.begin(), n.end());
            // Both halves are sorted already, the old one because blocks are kept in order, so a
            // merge is enough and the whole company is not sorted again.
            std::inplace_merge(refs.begin(), refs.begin() + qsizetype(meio), refs.end(), menor);
        }
        Bloco b;
        b.texto.reserve(velho.texto.size() + 64);
        b.inicio.reserve(refs.size());
        b.codigo.reserve(refs.size());
        b.registro.reserve(refs.size());
        b.dobrado.reserve(velho.dobrado.size() + 64);
        b.inicioDobrado.reserve(refs.size());
        for (const Ref &r : refs)
            anexar(b, r.p, r.n, r.codigo, r.registro);
        if (b.codigo.empty())
            blocos_.erase(empresa);
        else
            blocos_[empresa] = std::move(b);
    }
}

// The two texts need separate starts, since folding can change the number of bytes of a
// description. Callers add rows in menor's order; nothing is sorted here.
void TIndiceDescricoesVuk::anexar(Bloco &b, const char *p, quint32 n, qint32 codigo, quint64 registro)
{
    b.inicio.push_back(quint32(b.texto.size()));
    b.texto.append(p, qsizetype(n));
    b.texto.append('\xFF');
    b.inicioDobrado.push_back(quint32(b.dobrado.size()));
    b.dobrado.append(TextoDeBusca(QByteArray::fromRawData(p, qsizetype(n))));
    b.dobrado.append('\xFF');
    b.codigo.push_back(codigo);
    b.registro.push_back(registro);
}

void TIndiceDescricoesVuk::Percorrer(int empresa, const QByteArray &trecho, const std::function<bool(int)> &visitar,
                                     bool inicio) const
{
    const auto it = blocos_.find(empresa);
    if (it == blocos_.end())
        return;
    const Bloco &b = it->second;
    const QByteArray t = TextoDeBusca(trecho);
    const char *h = b.dobrado.constData();
    const size_t n = size_t(b.dobrado.size());
    if (inicio) {
        // The block is ordered by the original bytes while the comparison uses the folded text, so
        // matches such as "Cafe" and "CAFE" may lie apart. That is why each description is tested
        // and the walk does not stop after a run of matches.
        for (size_t i = 0; i < b.inicioDobrado.size(); ++i) {
            const size_t fim = i + 1 < b.inicioDobrado.size() ? b.inicioDobrado[i + 1] : n;
            const size_t tam = fim - b.inicioDobrado[i] - 1;
            if (tam >= size_t(t.size()) && std::memcmp(h + b.inicioDobrado[i], t.constData(), size_t(t.size())) == 0
                && !visitar(b.codigo[i]))
                return;
        }
        return;
    }
    size_t pos = 0;
    while (pos < n) {
        const void *m = memmem(h + pos, n - pos, t.constData(), size_t(t.size()));
        if (!m)
            return;
        const auto off = quint32(static_cast<const char *>(m) - h);
        // Finds the description that holds the match: with starts 0, 5 and 9, a match at 6 gives
        // upper_bound position 2, less 1 is description 1.
        const size_t i =
            size_t(std::upper_bound(b.inicioDobrado.begin(), b.inicioDobrado.end(), off) - b.inicioDobrado.begin()) - 1;
        if (!visitar(b.codigo[i]))
            return;
        // Goes on at the next description, so one that contains the text twice is visited once.
        pos = i + 1 < b.inicioDobrado.size() ? b.inicioDobrado[i + 1] : n;
    }
}

int TIndiceDescricoesVuk::Linhas() const
{
    size_t n = 0;
    for (const auto &[empresa, b] : blocos_)
        n += b.codigo.size();
    return int(n);
}

// Counts reserved capacity, not just the bytes in use, and leaves out the overhead of the
// containers themselves.
qint64 TIndiceDescricoesVuk::Bytes() const
{
    qint64 n = 0;
    for (const auto &[empresa, b] : blocos_)
        n += b.texto.capacity() + b.dobrado.capacity()
             + qint64((b.inicio.capacity() + b.inicioDobrado.capacity()) * sizeof(quint32) + b.codigo.capacity() * sizeof(qint32)
                                         + b.registro.capacity() * sizeof(quint64));
    return n;
}

} // namespace vuk
