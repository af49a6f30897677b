/*
 * Produces the test certificates by running the openssl program in one folder and hands out the
 * paths. Each of the three public functions builds its set on first use and keeps it in a static
 * for the rest of the process. The forged and the supplier sets start by asking for the basic one,
 * since they need its folder and password, and the supplier also needs its CA.
 */
#include "CertificadosTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

namespace fakes {

// Runs one command and waits up to 60 s. The file names in the arguments are relative and resolve
// in pasta. A program that is missing, too slow or fails raises an exception with its error
// output, so no later step works on half-made files.
static void openssl(const QString &pasta, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error(("openssl " + args.join(u' ') + ": " + QString::fromUtf8(p.readAllStandardError()))
                                     .toStdString());
}

static CertificadosTeste cria()
{
    CertificadosTeste c;
    // The hand runner of the fakes keeps one folder, so the programs pointed at it keep trusting
    // the same CA and signing with the same certificate from one start of the runner to the next.
    const QString fixa = qEnvironmentVariable("VAREJO_CERTIFICADOS_TESTE");
    if (!fixa.isEmpty()) {
        c.pasta = QDir(fixa).absolutePath();
    } else {
        // Without a fixed folder each process gets a new one with a random name, so test programs
        // running side by side do not overwrite each other's keys.
        QString base = qEnvironmentVariable("VAREJO_TEST_TMP");
        if (base.isEmpty())
            base = QDir::tempPath();
        c.pasta = QDir(base).filePath(QStringLiteral("certs-") + QUuid::createUuid().toString(QUuid::Id128));
    }
    QDir().mkpath(c.pasta);
    const QString d = c.pasta;
    auto f = [&](const char *n) { return QDir(d).filePath(QString::fromLatin1(n)); };
    auto preenche = [&] {
        c.caPem = f("ca.pem");
        c.outroCaPem = f("outra.pem");
        c.servidorPem = f("srv.pem");
        c.servidorChave = f("srv.key");
        c.clientePfx = f("cli.pfx");
        c.clientePem = f("cli.pem");
        c.outroNomePem = f("nome.pem");
        c.outroNomeChave = f("nome.key");
        c.clienteVencidoPfx = f("vencido.pfx");
    };
    // The paths are set before the check below because the check tests these very files.
    preenche();
    // Only a fixed folder is reused, and only when all nine files are there. If one is missing
    // everything is made again, the CA included, and programs that trusted the old CA must load
    // the new one.
    if (!fixa.isEmpty() && QFile::exists(c.caPem) && QFile::exists(c.outroCaPem) && QFile::exists(c.servidorPem) &&
        QFile::exists(c.servidorChave) && QFile::exists(c.clientePfx) && QFile::exists(c.clientePem) &&
        QFile::exists(c.outroNomePem) && QFile::exists(c.outroNomeChave) && QFile::exists(c.clienteVencidoPfx))
        return c;
    QFile ext(f("ext.cnf"));
    ext.open(QIODevice::WriteOnly);
    ext.write("[srv]\nsubjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n[nome]\nsubjectAltName=DNS:outra.sefaz.invalid\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n[cli]\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,nonRepudiation,keyEncipherment\nextendedKeyUsage=clientAuth,emailProtection\n");
    ext.close();
    // The CA comes first, because the signing commands below read ca.pem and ca.key.
    openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
                "-subj", "/C=BR/O=Teste/CN=AC Teste"});
    // A second, unrelated CA: it signs none of the certificates here, so trusting it alone must
    // not make the server acceptable.
    openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "outra.key", "-out", "outra.pem", "-days",
                "3650", "-subj", "/C=BR/O=Outra/CN=AC Outra"});
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj",
                "/C=BR/O=Sefaz Teste/CN=127.0.0.1"});
    openssl(d, {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "srv.pem", "-days", "3650", "-extfile", "ext.cnf", "-extensions", "srv"});
    // The subject holds the company name and the CNPJ joined by a colon, the form used in
    // ICP-Brasil company certificates.
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "cli.key", "-out", "cli.csr", "-subj",
                "/C=BR/O=ICP-Brasil/CN=EMPRESA TESTE LTDA:" + c.cnpj});
    openssl(d, {"x509", "-req", "-in", "cli.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "cli.pem", "-days", "3650", "-extfile", "ext.cnf", "-extensions", "cli"});
    openssl(d, {"pkcs12", "-export", "-inkey", "cli.key", "-in", "cli.pem", "-out", "cli.pfx", "-passout",
                "pass:" + c.senhaPfx});
    // Signed by the same CA as the server but for a different host, so the name is what fails when
    // it is presented on 127.0.0.1.
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "nome.key", "-out", "nome.csr", "-subj",
                "/C=BR/O=Sefaz Teste/CN=outra.sefaz.invalid"});
    openssl(d, {"x509", "-req", "-in", "nome.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "nome.pem", "-days", "3650", "-extfile", "ext.cnf", "-extensions", "nome"});
    // the same company's key, its certificate ended a day ago
    openssl(d, {"x509", "-req", "-in", "cli.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "vencido.pem", "-days", "-1", "-extfile", "ext.cnf", "-extensions", "cli"});
    // Packed with cli.key, which fits because the expired certificate was issued from the same
    // request as the valid one.
    openssl(d, {"pkcs12", "-export", "-inkey", "cli.key", "-in", "vencido.pem", "-out", "vencido.pfx", "-passout",
                "pass:" + c.senhaPfx});
    return c;
}

const CertificadosTeste &certificadosTeste()
{
    // Initialised once, even with several threads calling. If creation throws, the static stays
    // unset and the next call tries again.
    static const CertificadosTeste c = cria();
    return c;
}

static CertificadosForjados criaForjados()
{
    const CertificadosTeste &t = certificadosTeste();
    CertificadosForjados c;
    const QString d = t.pasta;
    // Makes a self-signed certificate, which no CA vouches for. The PFX is written last, so
    // finding it is taken to mean that the set from an earlier run can be reused.
    auto autoassinado = [&](const QString &nome, const QString &titular) {
        const QString pfx = QDir(d).filePath(nome + QStringLiteral(".pfx"));
        if (QFile::exists(pfx))
            return pfx;
        openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", nome + ".key", "-out", nome + ".pem", "-days",
                    "3650", "-subj", "/C=BR/O=ICP-Brasil/CN=" + titular});
        openssl(d, {"pkcs12", "-export", "-inkey", nome + ".key", "-in", nome + ".pem", "-out", nome + ".pfx", "-passout",
                    "pass:" + t.senhaPfx});
        return pfx;
    };
    // Carries the same subject name and CNPJ as the genuine client certificate; the difference
    // lies in its key and in who signed it.
    c.mesmoCnpjPfx = autoassinado(QStringLiteral("forjado"), QStringLiteral("EMPRESA TESTE LTDA:") + t.cnpj);
    c.outroCnpjPfx = autoassinado(QStringLiteral("alheio"), QStringLiteral("OUTRA EMPRESA LTDA:") + c.outroCnpj);
    return c;
}

const CertificadosForjados &certificadosForjados()
{
    static const CertificadosForjados c = criaForjados();
    return c;
}

static CertificadoFornecedor criaFornecedor()
{
    // Has to come first: it ensures that the folder holds ca.pem and ca.key, which sign the
    // supplier's certificate below.
    const CertificadosTeste &t = certificadosTeste();
    CertificadoFornecedor c;
    const QString d = t.pasta;
    c.pfx = QDir(d).filePath(QStringLiteral("fornecedor.pfx"));
    c.pem = QDir(d).filePath(QStringLiteral("fornecedor.pem"));
    // Both files must exist. With only one left, the key and the certificate are made again
    // together, so the PFX and the PEM stay a pair.
    if (QFile::exists(c.pfx) && QFile::exists(c.pem))
        return c;
    // Holds the same cli extensions as the basic set, in a file of its own, so ext.cnf is left
    // alone.
    QFile ext(QDir(d).filePath(QStringLiteral("fornecedor.cnf")));
    ext.open(QIODevice::WriteOnly);
    ext.write("[cli]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n"
              "extendedKeyUsage=clientAuth,emailProtection\n");
    ext.close();
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "fornecedor.key", "-out", "fornecedor.csr", "-subj",
                "/C=BR/O=ICP-Brasil/CN=" + c.nome + ":" + c.cnpj});
    // Signed by the common test CA, so whoever trusts that CA accepts the supplier too, under its
    // own name and CNPJ.
    openssl(d, {"x509", "-req", "-in", "fornecedor.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "fornecedor.pem", "-days", "3650", "-extfile", "fornecedor.cnf", "-extensions", "cli"});
    openssl(d, {"pkcs12", "-export", "-inkey", "fornecedor.key", "-in", "fornecedor.pem", "-out", "fornecedor.pfx", "-passout",
                "pass:" + t.senhaPfx});
    return c;
}

const CertificadoFornecedor &certificadoFornecedor()
{
    static const CertificadoFornecedor c = criaFornecedor();
    return c;
}

} // namespace fakes
