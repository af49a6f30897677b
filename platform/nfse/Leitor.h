#pragma once
// Readers of what the national environment answers: the note (NFSe) and an event. Both go by the
// elements' local names, so a prefix or another namespace declaration does not stop them.

#include <QByteArray>
#include <QString>

namespace nfse {

struct TNotaNacional {
    bool lida = false;
    QString chave;          // 50 characters, from infNFSe's Id "NFS" + key
    QString nNFSe;
    QString cVerif;         // nDFSe, or cVerif when there is none
    QString dhProc;
    QString xmlDps;         // the DPS inside, with its signature
    // From the DPS inside: what tells one note from another.
    QString idDps, tomador, vServ, dhEmi, dCompet, serie, nDPS;
};

// Reads a note (the whole NFSe, or any text that holds its infNFSe). `lida` false when no infNFSe
// with an "NFS" Id is there.
TNotaNacional LerNFSe(const QByteArray &xml);

struct TEventoNacional {
    bool lido = false;
    QString chNFSe;
    QString codigo;         // "101101", "105102"...: the e-code of the event
    QString dhProc, dhEvento, xMotivo, chSubstituta;
};

// Reads an event (evento with infEvento, or a bare pedRegEvento).
TEventoNacional LerEvento(const QByteArray &xml);

} // namespace nfse
