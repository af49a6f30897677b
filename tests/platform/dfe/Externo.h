/*
 * Lets a test hand a result to a separate command-line program and read back its verdict. The two
 * tool wrappers write the XML to a temporary folder, run the program through executa and return
 * its exit code with its output. The folder lives only as long as the wrapper call, which works
 * because executa blocks until the program ends or the wait gives up.
 */
#pragma once
// Runs the command-line tools the results must satisfy outside our code (xmllint, xmlsec1, zbarimg).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

struct SaidaExterna {
    // Stays -1 until a program has finished, so a default value cannot pass for the exit code 0 of
    // success.
    int codigo = -1;
    QString texto;
};

inline SaidaExterna executa(const QString &programa, const QStringList &args, bool soSaidaPadrao = false)
{
    QProcess p;
    // Merged output puts the tool's error text into texto for the failure message; with
    // soSaidaPadrao, errors go to the test's own error stream and texto holds standard output
    // alone.
    p.setProcessChannelMode(soSaidaPadrao ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
    p.start(programa, args);
    // Also false when the program cannot be started, so a tool that is not installed gives -1 as a
    // timeout of 60 seconds does.
    if (!p.waitForFinished(60000))
        return {-1, QStringLiteral("não terminou")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// The returned path is valid only while dir exists, since QTemporaryDir deletes its folder when
// destroyed.
inline QString gravaTemporario(const QTemporaryDir &dir, const QString &nome, const QByteArray &conteudo)
{
    const QString caminho = dir.filePath(nome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(conteudo);
    return caminho;
}

// xmllint --schema <folder>/<xsd>
inline SaidaExterna xmllint(const QByteArray &xml, const QString &xsd)
{
    QTemporaryDir dir;
    const QString arq = gravaTemporario(dir, QStringLiteral("doc.xml"), xml);
    return executa(QStringLiteral("xmllint"),
                   {QStringLiteral("--noout"), QStringLiteral("--schema"),
                    QDir(QStringLiteral(VAREJO_SCHEMAS_NFE)).filePath(xsd), arq});
}

// xmlsec1 --verify with the signer's certificate as the only key.
inline SaidaExterna xmlsec1Verifica(const QByteArray &xml, const QString &certPem, const QString &elementoId)
{
    QTemporaryDir dir;
    const QString arq = gravaTemporario(dir, QStringLiteral("doc.xml"), xml);
    return executa(QStringLiteral("xmlsec1"),
                   {QStringLiteral("--verify"), QStringLiteral("--pubkey-cert-pem"), certPem,
                    QStringLiteral("--id-attr:Id"), elementoId, arq});
}
