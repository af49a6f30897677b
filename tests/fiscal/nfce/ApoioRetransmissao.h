/*
 * Puts a receipt into a chosen state, lets a test run retransmission against a fake authority, and
 * reads back what became of the row and its log. Ambiente must be built first: its constructor
 * sets the schema folder, loads the certificate and prepares the fake, and configura then passes
 * that same certificate to the component. The database helpers each open and commit a transaction
 * of their own, so they neither join nor hold open the one used by the code under test.
 */
#pragma once
// Shared fixture of the retransmission tests: a migrated database, the fake tax authority, the test
// certificate and receipts (NFCE_MASTER rows) in any state.

#include "fiscal/nfce/ServiceNFCe.h"

#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/support/BancoTeste.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace apoio {

// One pair serves both sides: the fake is told it in the constructor, and gera builds documents
// with it. Change it here, not in one of the two places.
inline const dfe::Csc kCsc{1, QStringLiteral("123456789012345678901234567890123456")};

struct Ambiente {
    dfe::Certificado cert;
    std::unique_ptr<dfe::Assinador> assinador;
    std::unique_ptr<fakes::FakeSefaz> fake;

    Ambiente()
    {
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        cert = dfe::CertificadoA1::carregaPfx(t.clientePfx, t.senhaPfx);
        assinador = std::make_unique<dfe::Assinador>(cert);
        fake = std::make_unique<fakes::FakeSefaz>();
        fake->defineCsc(kCsc.id, kCsc.codigo);
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    }

    dfe::ConfigSefaz config() const
    {
        dfe::ConfigSefaz c;
        c.uf = QStringLiteral("SP");
        c.certificado = cert;
        // The authority that issued the test certificates, needed for the connection to the fake
        // to be verified.
        c.caBundle = fakes::certificadosTeste().caPem;
        c.tempoLimiteMs = 5000;
        return c;
    }

    void configura(nfce::TComponenteNFCe &comp) const
    {
        comp.Config = config();
        comp.Configurado = true;
    }

    // The cNF is part of the access key, so two calls with the same numero but different cNF give
    // two receipts with different keys.
    dfe::NFeGerada gera(qint64 numero, const QString &cNF = QStringLiteral("12345678")) const
    {
        dfe::Documento d = fakes::amostraNFCe(1, numero);
        d.ide.cNF = cNF;
        return dfe::geraNFe(d, *assinador, kCsc);
    }
};

struct Nota {
    QString situacao, flag, aberto, protocolo, chave, xml;
    int tentativas = 0;
    QVariant ultimoCStat;
};

// Fills NUMERO with codigo and FK_VENDA with 1000 plus codigo, so code 7 belongs to sale 1007. An
// empty xml is stored as null, not as an empty text.
inline void insere(db::Connection &c, int codigo, const QString &situacao, const QString &chave, const QString &xml,
                   int tentativas = 0, const QVariant &ultima = {}, int empresa = 1)
{
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    q.exec(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, NUMERO, SERIE, FKEMPRESA, SITUACAO, CHAVE, XML, "
                          "DATA_EMISSAO, ABERTO, FLAG, TENTATIVAS_TRANSMISSAO, ULTIMA_TENTATIVA) VALUES (:C, :V, :C, '1', "
                          ":E, :S, :CHAVE, :XML, CURRENT_DATE, 'S', 'S', :T, :U)"),
           {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), 1000 + codigo}, {QStringLiteral("E"), empresa},
            {QStringLiteral("S"), situacao}, {QStringLiteral("CHAVE"), chave},
            {QStringLiteral("XML"), xml.isEmpty() ? QVariant() : QVariant(xml)}, {QStringLiteral("T"), tentativas},
            {QStringLiteral("U"), ultima}});
    tx->commit();
}

// A code that is not found gives a default Nota with empty texts and zero attempts, not an error.
// A null attempt counter also reads as 0.
inline Nota le(db::Connection &c, int codigo)
{
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    q.exec(QStringLiteral("SELECT SITUACAO, FLAG, ABERTO, PROTOCOLO, CHAVE, XML, COALESCE(TENTATIVAS_TRANSMISSAO, 0), "
                          "ULTIMO_CSTAT FROM NFCE_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    Nota n;
    if (q.next()) {
        n.situacao = q.field(0).asString().trimmed();
        n.flag = q.field(1).asString().trimmed();
        n.aberto = q.field(2).asString().trimmed();
        n.protocolo = q.field(3).asString();
        n.chave = q.field(4).asString();
        n.xml = q.field(5).asString();
        n.tentativas = int(q.field(6).asInt());
        n.ultimoCStat = q.field(7).value();
    }
    q.close();
    tx->commit();
    return n;
}

// Number of LOG_NFCE rows matching a condition (committed rows only).
inline int contaLog(db::Connection &c, const QString &onde, const QVariantHash &p = {})
{
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    // The condition is appended as SQL text, so values belong in p under named placeholders. A
    // result of -1 means the query returned no row, which keeps it apart from a count of zero.
    q.exec(QStringLiteral("SELECT COUNT(*) FROM LOG_NFCE WHERE ") + onde, p);
    const int n = q.next() ? int(q.field(0).asInt()) : -1;
    q.close();
    tx->commit();
    return n;
}

inline QDateTime segundosAtras(int s) { return QDateTime::currentDateTime().addSecs(-s); }

} // namespace apoio
