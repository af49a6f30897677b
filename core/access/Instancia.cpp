/*
 * Takes and gives back an exclusive flock, with the open descriptor as the whole state: FDescritor
 * is -1 while nothing is held. Travar stores it only after success, and Liberar, also run by the
 * destructor, resets it.
 */
#include "core/access/Instancia.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TTravaInstancia::TTravaInstancia(const QString &Arquivo) : FArquivo(Arquivo) {}

TTravaInstancia::~TTravaInstancia() { Liberar(); }

bool TTravaInstancia::Travar()
{
    if (FDescritor >= 0)
        return true;
    const QByteArray caminho = QFile::encodeName(FArquivo);
    // Not inherited by the programs this one starts: they must not keep the lock alive.
    const int fd = ::open(caminho.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return false;
    }
    // The pid is written only once the lock is held, so a refused copy leaves the holder's number
    // intact.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    FDescritor = fd;
    return true;
}

void TTravaInstancia::Liberar()
{
    if (FDescritor < 0)
        return;
    (void)!::ftruncate(FDescritor, 0);
    ::flock(FDescritor, LOCK_UN);
    ::close(FDescritor);
    FDescritor = -1;
}
