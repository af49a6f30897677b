#include "Pacote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <zip.h>

#include <memory>
#include <vector>

namespace atualizacao {

namespace {

struct FechaZip { void operator()(zip_t *z) const { zip_discard(z); } };
struct FechaArq { void operator()(zip_file_t *f) const { zip_fclose(f); } };

bool CaminhoSeguro(const QString &nome)
{
    if (nome.startsWith(QLatin1Char('/')) || nome.startsWith(QLatin1Char('\\')))
        return false;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(nome).hasMatch())
        return false;
    const QStringList partes = nome.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &p : partes)
        if (p == QLatin1String(".."))
            return false;
    return true;
}

QFileDevice::Permissions Permissoes(quint32 modo)
{
    QFileDevice::Permissions p;
    if (modo & 0400) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (modo & 0200) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (modo & 0100) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (modo & 0040) p |= QFileDevice::ReadGroup;
    if (modo & 0020) p |= QFileDevice::WriteGroup;
    if (modo & 0010) p |= QFileDevice::ExeGroup;
    if (modo & 0004) p |= QFileDevice::ReadOther;
    if (modo & 0002) p |= QFileDevice::WriteOther;
    if (modo & 0001) p |= QFileDevice::ExeOther;
    return p;
}

struct Entrada {
    zip_uint64_t indice;
    QString nome;
    bool pasta;
    quint32 modo; // 0 when the archive keeps no Unix mode
};

} // namespace

bool ExtrairPacote(const QString &aZip, const QString &aPasta, QString &aErro)
{
    const QString invalido = QStringLiteral("O arquivo baixado não é um pacote válido.");
    int codigo = 0;
    std::unique_ptr<zip_t, FechaZip> z(zip_open(QFile::encodeName(aZip).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
    if (!z) {
        aErro = invalido;
        return false;
    }
    const zip_int64_t total = zip_get_num_entries(z.get(), 0);
    if (total <= 0) {
        aErro = invalido;
        return false;
    }
    std::vector<Entrada> entradas;
    for (zip_int64_t i = 0; i < total; ++i) {
        const char *n = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!n) {
            aErro = invalido;
            return false;
        }
        const QString nome = QString::fromUtf8(n);
        zip_uint8_t so = 0;
        zip_uint32_t atributos = 0;
        zip_file_get_external_attributes(z.get(), zip_uint64_t(i), 0, &so, &atributos);
        const quint32 modo = so == ZIP_OPSYS_UNIX ? (atributos >> 16) : 0;
        if (nome.isEmpty() || !CaminhoSeguro(nome) || (modo & 0170000) == 0120000) {
            aErro = invalido;
            return false;
        }
        const bool pasta = nome.endsWith(QLatin1Char('/')) || nome.endsWith(QLatin1Char('\\'));
        entradas.push_back({zip_uint64_t(i), QString(nome).replace(QLatin1Char('\\'), QLatin1Char('/')), pasta, modo});
    }

    QDir raiz(aPasta);
    if (!raiz.mkpath(QStringLiteral("."))) {
        aErro = QStringLiteral("Não consegui criar a pasta ") + aPasta + QStringLiteral(".");
        return false;
    }
    QByteArray bloco(1 << 16, Qt::Uninitialized);
    for (const Entrada &e : entradas) {
        const QString destino = raiz.filePath(e.nome);
        if (e.pasta) {
            raiz.mkpath(e.nome);
            continue;
        }
        raiz.mkpath(QFileInfo(destino).path());
        std::unique_ptr<zip_file_t, FechaArq> arq(zip_fopen_index(z.get(), e.indice, 0));
        QFile saida(destino);
        if (!arq || !saida.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            aErro = invalido;
            return false;
        }
        for (;;) {
            const zip_int64_t n = zip_fread(arq.get(), bloco.data(), zip_uint64_t(bloco.size()));
            if (n < 0) {
                aErro = invalido;
                return false;
            }
            if (n == 0)
                break;
            if (saida.write(bloco.constData(), n) != n) {
                aErro = QStringLiteral("Não consegui gravar ") + destino + QStringLiteral(": ") + saida.errorString();
                return false;
            }
        }
        saida.close();
        if (e.modo & 0777)
            QFile::setPermissions(destino, Permissoes(e.modo));
    }
    return true;
}

bool TArquivos::Copiar(const QString &aOrigem, const QString &aDestino, QString &aErro)
{
    QFile f(aOrigem);
    if (!f.copy(aDestino)) {
        aErro = f.errorString();
        return false;
    }
    QFile::setPermissions(aDestino, QFile::permissions(aOrigem));
    return true;
}

bool TArquivos::Renomear(const QString &aDe, const QString &aPara)
{
    return QFile::rename(aDe, aPara);
}

bool TArquivos::Apagar(const QString &aArquivo)
{
    return QFile::remove(aArquivo);
}

} // namespace atualizacao
