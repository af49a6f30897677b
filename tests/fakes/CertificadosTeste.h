#pragma once
// A test CA with a server certificate for 127.0.0.1 and an A1 client certificate (PFX with password,
// CNPJ in the subject), made by the openssl program in a folder of the test run.

#include <QString>

namespace fakes {

struct CertificadosTeste {
    QString pasta;
    QString caPem;           // the CA the client trusts
    QString servidorPem, servidorChave;
    QString clientePfx;      // A1 of the company
    QString clientePem;      // its certificate alone
    QString senhaPfx = QStringLiteral("s3nh@A1");
    QString cnpj = QStringLiteral("11222333000181");
    QString outroCaPem;      // a CA that signed nothing we use (a server "not trusted")
    QString outroNomePem, outroNomeChave;   // a server certificate of the test CA for another host name
    QString clienteVencidoPfx;              // the company's A1, expired yesterday (same password)
};

// Made once per process under VAREJO_TEST_TMP (or the system temp folder); throws on failure.
const CertificadosTeste &certificadosTeste();

// Self-made A1 certificates (self-signed, from no CA the tests trust), as a forger would make
// them: one claiming the company's CNPJ, one another company's. Same password as the company's.
struct CertificadosForjados {
    QString mesmoCnpjPfx;    // CN "EMPRESA TESTE LTDA:<the company's CNPJ>"
    QString outroCnpjPfx;    // CN "OUTRA EMPRESA LTDA:<outroCnpj>"
    QString outroCnpj = QStringLiteral("99888777000166");
};
// Made once per process, on first use, in the folder of certificadosTeste().
const CertificadosForjados &certificadosForjados();

// A supplier's A1 from the same test CA as the company's, for another CNPJ: what signs a note a
// supplier sends to the shop. Same password as the company's. Made on first use in the folder of
// certificadosTeste() (kept there from one start of the hand runner to the next).
struct CertificadoFornecedor {
    QString pfx, pem;
    QString cnpj = QStringLiteral("33000167000101");
    QString nome = QStringLiteral("DISTRIBUIDORA ALIMENTOS SUL LTDA");
};
const CertificadoFornecedor &certificadoFornecedor();

} // namespace fakes
