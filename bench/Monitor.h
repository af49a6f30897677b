#pragma once
// Counts of a benchmark's work that do not depend on the machine's load, read from the server's
// monitoring tables for one attachment: records read (through an index and in natural order) and
// page fetches (logical page reads, cache hits included) and of those the pages read from the file
// (not in the database's page cache).

#include "platform/db/Database.h"

namespace carga {

struct Contagens {
    qint64 indexados = 0, naturais = 0, paginas = 0, lidasDoArquivo = 0;
    qint64 registros() const { return indexados + naturais; }
    Contagens operator-(const Contagens &o) const { return {indexados - o.indexados, naturais - o.naturais, paginas - o.paginas, lidasDoArquivo - o.lidasDoArquivo}; }
};

// Watches the attachment `anexo` from a connection of its own (so its reads count nothing there).
class Monitor {
public:
    Monitor(const db::ConnectionParams &p, qint64 anexo);
    Contagens ler();

private:
    db::Connection c_;
    qint64 anexo_;
};

} // namespace carga
