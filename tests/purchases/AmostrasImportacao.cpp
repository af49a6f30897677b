// Sample folders to try the folder imports by hand:
//   importacao_amostras <folder> [company CNPJ]
// writes <folder>/emitidas (notes the company issued, signed by the test certificate, whose CNPJ
// the company must have: three good ones, a tampered one and an NFC-e) and <folder>/compras
// (supplier notes to the company, signed by their issuer's certificate: three good ones, one
// to another company and one without its protocol; and fornecedor.xml, a supplier of another
// CNPJ whose certificate comes from the same test CA, with that certificate as fornecedor.pem).
// Items use NCM 22011000 (in the sample data).

#include "fakes/AmostraNotaFornecedor.h"
#include "fakes/CertificadosTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cstdio>

namespace {

fakes::ItemNotaFornecedor item(const char *xProd, const char *qCom, const char *vUn, const char *ean = "SEM GTIN")
{
    // Each product keeps one supplier code in every note, as a supplier's register would: the
    // goods entry links its items to the shop's products by that code.
    static QHash<QString, QString> codigos;
    fakes::ItemNotaFornecedor i;
    i.xProd = QString::fromUtf8(xProd);
    const QString chave = i.xProd.toUpper();
    if (!codigos.contains(chave))
        codigos.insert(chave, QStringLiteral("A%1").arg(codigos.size() + 1));
    i.cProd = codigos.value(chave);
    i.NCM = QStringLiteral("22011000");
    i.qCom = db::Decimal::fromString(QString::fromLatin1(qCom));
    i.vUnCom = db::Decimal::fromString(QString::fromLatin1(vUn));
    i.cEAN = QString::fromLatin1(ean);
    i.pICMS = db::Decimal::fromInt(18);
    return i;
}

void escrever(const QString &arquivo, const QByteArray &xml)
{
    QFile f(arquivo);
    if (f.open(QIODevice::WriteOnly))
        f.write(xml);
    std::printf("%s\n", qPrintable(arquivo));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: importacao_amostras <pasta> [cnpj da empresa]\n");
        return 2;
    }
    const QDir pasta(QString::fromLocal8Bit(argv[1]));
    const QString empresa = argc > 2 ? QString::fromLocal8Bit(argv[2]) : fakes::certificadosTeste().cnpj;
    QDir().mkpath(pasta.filePath(QStringLiteral("emitidas")));
    QDir().mkpath(pasta.filePath(QStringLiteral("compras")));

    // Issued by the company (the test certificate's CNPJ).
    auto emitida = [](qint64 numero) {
        fakes::NotaFornecedor n;
        n.nome = QStringLiteral("EMPRESA TESTE LTDA");
        n.numero = numero;
        n.itens = {item("Pão de Açúcar", "2", "5.00"), item("AGUA MINERAL 500ML", "6", "2.50", "7891000300305")};
        return n;
    };
    auto a = emitida(7001);
    a.cpfDestinatario = QStringLiteral("52998224725");
    escrever(pasta.filePath(QStringLiteral("emitidas/nfe7001.xml")), fakes::notaFornecedor(a));
    auto b = emitida(7002);
    b.cnpjDestinatario = QStringLiteral("11444777000161");
    escrever(pasta.filePath(QStringLiteral("emitidas/nfe7002.xml")), fakes::notaFornecedor(b));
    auto e = emitida(7003);
    e.estrangeiro = true;
    e.idEstrangeiro = QStringLiteral("P1234567");
    escrever(pasta.filePath(QStringLiteral("emitidas/nfe7003.xml")), fakes::notaFornecedor(e));
    auto d = emitida(7004);
    d.cpfDestinatario = a.cpfDestinatario;
    // Changed after it was signed.
    QByteArray adulterada = fakes::notaFornecedor(d);
    adulterada.replace("AGUA MINERAL 500ML", "AGUA MINERAL 5OOML");
    escrever(pasta.filePath(QStringLiteral("emitidas/adulterada.xml")), adulterada);
    QByteArray nfce = fakes::notaFornecedor(a);
    nfce.replace("<mod>55</mod>", "<mod>65</mod>");
    escrever(pasta.filePath(QStringLiteral("emitidas/nfce.xml")), nfce);

    // Supplier notes to the company, signed by their issuer's certificate (the test certificate's
    // company again: the one valid CNPJ the test certificates have).
    auto compra = [&](qint64 numero) {
        fakes::NotaFornecedor n;
        n.nome = QStringLiteral("DISTRIBUIDORA TESTE LTDA");
        n.cnpjDestinatario = empresa;
        n.numero = numero;
        n.itens = {item("Pão de Açúcar", "10", "3.20"), item("AGUA MINERAL 500ML", "24", "1.10", "7891000300305"),
                   item("SUCO DE UVA 1L", "6", "7.40")};
        return n;
    };
    for (int i = 1; i <= 3; ++i)
        escrever(pasta.filePath(QStringLiteral("compras/compra%1.xml").arg(i)), fakes::notaFornecedor(compra(8000 + i)));
    auto outra = compra(8004);
    outra.cnpjDestinatario = QStringLiteral("11444777000161");
    escrever(pasta.filePath(QStringLiteral("compras/outra_empresa.xml")), fakes::notaFornecedor(outra));
    auto semProtocolo = compra(8005);
    semProtocolo.protocolo = false;
    escrever(pasta.filePath(QStringLiteral("compras/sem_protocolo.xml")), fakes::notaFornecedor(semProtocolo));

    // A supplier that is not the company: its own CNPJ and certificate (same test CA).
    const fakes::CertificadoFornecedor &f = fakes::certificadoFornecedor();
    auto deFornecedor = compra(8101);
    deFornecedor.cnpjEmitente = f.cnpj;
    deFornecedor.nome = f.nome;
    escrever(pasta.filePath(QStringLiteral("compras/fornecedor.xml")),
             fakes::notaFornecedor(deFornecedor, f.pfx, fakes::certificadosTeste().senhaPfx));
    QFile::remove(pasta.filePath(QStringLiteral("compras/fornecedor.pem")));
    QFile::copy(f.pem, pasta.filePath(QStringLiteral("compras/fornecedor.pem")));
    return 0;
}
