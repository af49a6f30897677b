// The national NFS-e client: a one-service DPS against the one RSA signature inside it, and an
// emission to the fake environment on 127.0.0.1 over mutual TLS.
//   nfse_bench [folder]
// dps_razao: CPU time of a DPS with the IBS/CBS group built, signed and schema-checked, divided by
// that of one bare RSA-2048 SHA-1 signature with the same key (goal below 4). emitir_ms: the median
// of a DPS sent to the fake and its answer read (goal below 150). With a folder it writes there the
// last DPS (dps.xml), the signing certificate (cert.pem), a cancellation request of the note
// (evento.xml) and the note as the fake answered it (nfse.xml).

#include "bench/AssinaturaNua.h"
#include "bench/Grava.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeNfse.h"
#include "dfe/Assinador.h"
#include "nfse/ClienteNacional.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using carga::grava;

namespace {

qint64 cpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 relogioNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

nfse::TDps dps(int numero)
{
    nfse::TDps d;
    d.tpAmb = 2;
    d.dhEmi = QDateTime::currentDateTime();
    d.verAplic = nfse::versaoAplicativo(QStringLiteral("1.0.0.0"));
    d.nDPS = QString::number(numero);
    d.dCompet = QDate::currentDate();
    d.cLocEmi = QStringLiteral("3550308");
    d.prestDocumento = fakes::certificadosTeste().cnpj;
    d.prestIM = QStringLiteral("12345");
    d.opSimpNac = 3;
    d.regApTribSN = 1;
    d.tomaDocumento = QStringLiteral("52998224725");
    d.tomaNome = QStringLiteral("MARIA DA SILVA");
    d.tomaEndereco = nfse::TEndereco{QStringLiteral("3550308"), QStringLiteral("01310100"), QStringLiteral("AV PAULISTA"),
                                     QStringLiteral("1000"), QString(), QStringLiteral("BELA VISTA")};
    d.cLocPrestacao = QStringLiteral("3550308");
    d.cTribNac = QStringLiteral("140101");
    d.xDescServ = QStringLiteral("Manutenção de computador");
    d.cNBS = QStringLiteral("120012200");
    d.vServ = db::Decimal::fromString(QStringLiteral("150.00"));
    d.pAliq = db::Decimal::fromString(QStringLiteral("2.00"));
    d.formaTotTrib = nfse::FormaTotTrib::SimplesNacional;
    d.pTotTribSN = db::Decimal::fromString(QStringLiteral("6.50"));
    d.temIBSCBS = true;
    d.cIndOp = QStringLiteral("050101");
    d.CST = QStringLiteral("000");
    d.cClassTrib = QStringLiteral("000001");
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!pasta.isEmpty())
        QDir().mkpath(pasta);
    const auto &t = fakes::certificadosTeste();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
    dfe::Assinador assinador(cert);

    // Warm-up: the schema files are read once per process.
    QByteArray ultima = nfse::assinaEValida(nfse::XmlDps(dps(1)), assinador, "infDPS", QStringLiteral("DPS_v1.01.xsd"));

    // Rounds of DPS and of bare signatures, taking turns.
    qint64 cpuDps = 0, cpuRsa = 0;
    long nDps = 0, nRsa = 0;
    for (int volta = 0; volta < 20; ++volta) {
        qint64 c0 = cpuNs();
        for (int i = 0; i < 25; ++i, ++nDps)
            ultima = nfse::assinaEValida(nfse::XmlDps(dps(int(nDps) + 2)), assinador, "infDPS", QStringLiteral("DPS_v1.01.xsd"));
        cpuDps += cpuNs() - c0;
        c0 = cpuNs();
        for (int i = 0; i < 25; ++i, ++nRsa)
            carga::assinaturaNua(cert->chave());
        cpuRsa += cpuNs() - c0;
    }
    const double msDps = double(cpuDps) / double(nDps) / 1e6, msRsa = double(cpuRsa) / double(nRsa) / 1e6;
    std::printf("DPS de um servico com IBS/CBS (montar, assinar, validar): %.3f ms CPU (%ld)\n", msDps, nDps);
    std::printf("Assinatura RSA-2048 SHA-1 pura: %.3f ms CPU (%ld)\n", msRsa, nRsa);
    std::printf("dps_razao: %.2f (meta < 4)\n", msDps / msRsa);

    // Emissions to the fake over mutual TLS.
    fakes::FakeNfse fake;
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, fake.url());
    nfse::TConfigNacional cfg;
    cfg.certificado = cert;
    cfg.casConfiaveis << t.caPem;
    nfse::TClienteNacional cliente(cfg);
    std::vector<double> tempos;
    nfse::TRespostaNFSe ultimaResposta;
    for (int i = 0; i < 41; ++i) {
        const nfse::TDps d = dps(100000 + int(QDateTime::currentSecsSinceEpoch() % 100000) * 100 + i);
        const qint64 r0 = relogioNs();
        ultimaResposta = cliente.Emitir(d);
        const double ms = double(relogioNs() - r0) / 1e6;
        if (!ultimaResposta.sucesso) {
            std::fprintf(stderr, "emissão recusada: %s\n", qPrintable(nfse::textoErros(ultimaResposta.erros)));
            return 1;
        }
        if (i > 0)   // the first one opens the schemas and the TLS session
            tempos.push_back(ms);
    }
    std::sort(tempos.begin(), tempos.end());
    std::printf("emitir_ms: %.1f p50 (min %.1f, max %.1f, %zu envios; meta < 150)\n", tempos[tempos.size() / 2], tempos.front(),
                tempos.back(), tempos.size());

    if (!pasta.isEmpty()) {
        const QDir d(pasta);
        grava(d.filePath(QStringLiteral("dps.xml")), ultimaResposta.xmlEnviado.toUtf8());
        grava(d.filePath(QStringLiteral("nfse.xml")), ultimaResposta.xmlRetorno.toUtf8());
        grava(d.filePath(QStringLiteral("cert.pem")), cert->certificadoPem());
        nfse::TPedidoEvento e;
        e.verAplic = nfse::versaoAplicativo(QStringLiteral("1.0.0.0"));
        e.dhEvento = QDateTime::currentDateTime();
        e.cnpjAutor = t.cnpj;
        e.chNFSe = ultimaResposta.chave;
        e.xMotivo = QStringLiteral("Serviço faturado em duplicidade");
        const nfse::TRespostaNFSe ev = cliente.EnviarEvento(e);
        if (!ev.sucesso)
            std::fprintf(stderr, "cancelamento recusado: %s\n", qPrintable(nfse::textoErros(ev.erros)));
        grava(d.filePath(QStringLiteral("evento.xml")), ev.xmlEnviado.toUtf8());
        std::printf("arquivos em %s (chave %s)\n", qPrintable(d.absolutePath()), qPrintable(ultimaResposta.chave));
    }
    nfse::TClienteNacional::DefinirBase(nfse::Ambiente::Homologacao, {});
    return 0;
}
