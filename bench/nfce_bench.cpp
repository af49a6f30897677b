// Cost of a consumer receipt against the one RSA signature inside it.
//   nfce_bench [seconds] [folder]
// Each round builds, signs and schema-checks a 20-item NFC-e (with its QR code); the same key also makes
// bare RSA-2048 SHA-1 signatures of the same size as the document's SignedInfo, in slices taking turns
// with the receipts'. Prints both times per
// operation and, last, their ratio (the goal is at most 2). With a folder it also writes there the last
// receipt (nfce.xml), its QR-code address (qrcode.txt), the signing certificate (cert.pem) and the
// printed receipt as PDF (danfe.pdf).

#include "bench/AssinaturaNua.h"
#include "bench/Grava.h"
#include "dfe/GeradorNFe.h"
#include "dfe/ValidadorCompilado.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"

#include "dfe/Assinador.h"
#include "dfe/DanfeNFCe.h"
#include "dfe/FusoHorario.h"
#include "dfe/QrCode.h"
#include "dfe/Serializador.h"
#include "dfe/ValidadorSchema.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>
#include <openssl/evp.h>

using carga::grava;

namespace {

// Bare signatures for about `segundos`; adds the time spent and the count.
void assinaturaPura(EVP_PKEY *chave, double segundos, qint64 &ns, long &n)
{
    QElapsedTimer t;
    t.start();
    do {
        carga::assinaturaNua(chave);
        ++n;
    } while (t.nsecsElapsed() < qint64(segundos * 1e9));
    ns += t.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    double segundos = 3.0;
    QString pasta;
    for (int i = 1; i < argc; ++i) {
        bool numero = false;
        const double v = QString::fromLocal8Bit(argv[i]).toDouble(&numero);
        if (numero)
            segundos = std::max(0.1, v);
        else
            pasta = QString::fromLocal8Bit(argv[i]);
    }
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    const auto &c = fakes::certificadosTeste();
    auto cert = dfe::CertificadoA1::carregaPfx(c.clientePfx, c.senhaPfx);
    dfe::Assinador assinador(cert);
    const dfe::Csc csc{1, QStringLiteral("123456789012345678901234567890123456")};
    dfe::defineEnderecosConsulta(QStringLiteral("SP"), dfe::Ambiente::Homologacao,
                                 dfe::enderecosConsulta(QStringLiteral("SP"), dfe::Ambiente::Homologacao));

    // warm-up: schema parsed once per process, as in the programs
    dfe::Documento doc = fakes::amostraNFCe(20, 1);
    dfe::NFeGerada ultima = dfe::geraNFe(doc, assinador, csc);
    {
        qint64 ns = 0;
        long m = 0;
        assinaturaPura(cert->chave(), 0.05, ns, m);
    }

    // Receipts and bare signatures in alternate slices of a twentieth of a second, so that a
    // machine whose load changes during the run weighs on both alike.
    long n = 0, nPura = 0;
    qint64 nsNfce = 0, nsPura = 0;
    QElapsedTimer total, t;
    total.start();
    do {
        t.start();
        do {
            dfe::Documento d = fakes::amostraNFCe(20, 1 + n);
            d.ide.cNF.clear();
            ultima = dfe::geraNFe(d, assinador, csc);
            doc = std::move(d);
            ++n;
        } while (t.nsecsElapsed() < 50000000);
        nsNfce += t.nsecsElapsed();
        assinaturaPura(cert->chave(), 0.05, nsPura, nPura);
    } while (total.nsecsElapsed() < qint64(2 * segundos * 1e9));
    const double nfce = double(nsNfce) / 1e6 / double(n);
    const double pura = double(nsPura) / 1e6 / double(nPura);

    std::printf("NFC-e de 20 itens (montar, assinar, validar): %.3f ms (%ld notas)\n", nfce, n);
    std::printf("Assinatura RSA-2048 pura: %.3f ms\n", pura);
    // Where a receipt's time goes, step by step (the steps geraNFe runs), in CPU time of the thread
    // so that a busy machine does not blur it; the bare signature alike for comparison. The writing
    // runs twice: with the schema check by events, as geraNFe writes, and without it (its cost is
    // the difference).
    {
        auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
        };
        double tEscreve = 0, tSoEscreve = 0, tAssina = 0, rsa = 0;
        long m = 0;
        const std::shared_ptr<dfe::SchemaCompilado> modelo = dfe::modeloCompilado(QStringLiteral("nfe_v4.00.xsd"));
        QElapsedTimer total;
        total.start();
        do {
            dfe::Documento d = fakes::amostraNFCe(20, 1 + m);
            dfe::HorasNaUFDoEmitente(d);
            dfe::preparaChave(d);
            double p = cpu();
            auto marca = [&](double &acumulado) {
                const double agora = cpu();
                acumulado += agora - p;
                p = agora;
            };
            {
                // the text alone
                dfe::VerificacaoEmFluxo nenhum(nullptr);
                dfe::EscritorXml w(nenhum, 32 * 1024);
                dfe::corpoInfNFe(w, d, dfe::abreNFe(w, d));
                w.fecha("NFe");
                marca(tSoEscreve);
            }
            // the text checked as it is written, the digest over the written infNFe, the rest of
            // the note, the RSA value
            dfe::VerificacaoEmFluxo fluxo(modelo);
            dfe::EscritorXml w(fluxo, 32 * 1024);
            const QString chave = dfe::abreNFe(w, d);
            const qsizetype corpo = w.escrito().size();
            dfe::corpoInfNFe(w, d, chave);
            marca(tEscreve);
            const QByteArray id = "NFe" + chave.toLatin1();
            const QByteArray inicio = QByteArray("<infNFe xmlns=\"") + dfe::kNamespaceNFe + "\" Id=\"" + id + "\" versao=\"4.00\">";
            const dfe::AssinaturaPendente a = assinador.resumoCanonico({inicio, w.escrito().sliced(corpo)}, id);
            marca(tAssina);
            const QString qr = dfe::textoQrCode(d, chave, a.digestValue, csc);
            w.abre("infNFeSupl");
            w.texto("qrCode", qr);
            w.texto("urlChave", dfe::enderecosConsulta(dfe::siglaUF(d.ide.cUF), d.ide.tpAmb).urlChave);
            w.fecha("infNFeSupl");
            assinador.escreveAssinatura(w, id, a);
            w.fecha("NFe");
            if (fluxo.resultado() != dfe::ResultadoCompilado::Passa)
                std::printf("  (a nota nao passou no modelo: geraNFe iria pela arvore)\n");
            w.tomaXml();
            marca(tEscreve);
            assinador.valorAssinatura(a.resumoInfo);
            marca(tAssina);
            // one bare signature after each receipt, under the same load
            p = cpu();
            carga::assinaturaNua(cert->chave());
            marca(rsa);
            ++m;
        } while (total.nsecsElapsed() < qint64(segundos * 1e9 / 2));
        auto ms = [m](double ns) { return ns / 1e6 / double(m); };
        const double soma = tEscreve + tAssina;
        std::printf("  CPU: escrever e validar %.3f (so escrever %.3f)  assinar %.3f = %.3f ms; RSA %.3f ms (razao %.2f)\n",
                    ms(tEscreve), ms(tSoEscreve), ms(tAssina), ms(soma), ms(rsa), soma / rsa);
    }
    std::printf("Razao: %.2f\n", nfce / pura);

    if (!pasta.isEmpty()) {
        QDir().mkpath(pasta);
        const QDir dir(pasta);
        grava(dir.filePath(QStringLiteral("nfce.xml")), ultima.xml);
        grava(dir.filePath(QStringLiteral("qrcode.txt")), ultima.qrCode.toUtf8() + '\n');
        grava(dir.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        dfe::DadosDanfe dados;
        dados.documento = doc;
        dados.chave = ultima.chave;
        grava(dir.filePath(QStringLiteral("danfe.pdf")), dfe::danfeNFCePdf(dados));
    }
    return 0;
}
