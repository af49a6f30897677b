/*
 * Prepares a sale-closing test so that the PIX code talks to a fake provider. SetUp writes the
 * company and provider rows, then an ini file in the test folder with the provider's addresses,
 * which come from the running fake. The PIX hooks and Dados are shared by the whole process, not
 * owned by the fixture, so what a test sets in them has to be undone by TearDown.
 */
#pragma once
// Fixture of the PIX tests: the closing fixture (database, data module, scripted dialogs), a
// provider on 127.0.0.1 (FakePsp) set up as the company's provider 1 through EnderecosPix.ini,
// and the receipts kept instead of printed.
#include "platform/crypt/Segredo.h"
#include "payment/pix/CobrancaPixVenda.h"
#include "payment/pix/ConciliacaoPix.h"
#include "tests/fakes/CertificadosTeste.h"
#include "tests/fakes/FakePsp.h"
#include "tests/payment/Apoio.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace apoio_pix {

using apoio_fpg::D;
using apoio_fpg::inserir;

class FixturePix : public apoio_fpg::FixtureFechamento {
protected:
    void SetUp() override
    {
        FixtureFechamento::SetUp();
        // Comes before the calls to protegerSegredo below, so that the secrets are protected with
        // what is kept in this test's own folder.
        cripto::definirPastaSegredos(pasta);
        Dados = dados.get();
        c().execute(QStringLiteral("UPDATE EMPRESA SET FANTASIA = 'BOA VISTA', CIDADE = 'Curitiba', CEP = '80000000', "
                                   "API_PIX_BANCO = 1, API_PIX_AMBIENTE = 1 WHERE CODIGO = 1"));
        c().execute(QStringLiteral("UPDATE PIX_PSP_CONFIG SET CLIENT_ID = :I, CLIENT_SECRET = :S, ARQ_PFX = :P, SENHA_PFX = :SP, "
                                   "CHAVE_PIX = 'loja@exemplo.com.br', EXPIRACAO_SEG = 600 WHERE CODIGO = 1"),
                    {{QStringLiteral("I"), fakes::FakePsp::clientId()},
                     {QStringLiteral("S"), cripto::protegerSegredo(fakes::FakePsp::clientSecret())},
                     {QStringLiteral("P"), fakes::certificadosTeste().clientePfx},
                     {QStringLiteral("SP"), cripto::protegerSegredo(fakes::certificadosTeste().senhaPfx)}});
        // Committed so that the settings are visible to other transactions and survive a rollback
        // in the code under test.
        c().commit();
        QSettings s(QDir(pasta).filePath(QStringLiteral("EnderecosPix.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("PSP1/Teste/Base"), psp.base());
        s.setValue(QStringLiteral("PSP1/Teste/Token"), psp.urlToken());
        s.setValue(QStringLiteral("PSP1/Teste/Escopo"), QStringLiteral("cob.write cob.read pix.read pix.write"));
        s.setValue(QStringLiteral("PSP1/CAConfiavel"), fakes::certificadosTeste().caPem);
        s.sync();
        pix::TCobrancaPixDinamica::OnImprimirComprovante = [this](const QString &t) { comprovantes << t; };
    }
    void TearDown() override
    {
        // The hooks hold lambdas that refer to this fixture or to locals of the test. Left in
        // place, they would be called by a later test after those objects are gone.
        pix::TCobrancaPixDinamica::OnImprimirComprovante = nullptr;
        pix::OnMostrarPixDinamico = nullptr;
        pix::TCobrancaPixDinamica::OnPontoDeGeracao = nullptr;
        pix::OnMostrarPixEstatico = nullptr;
        FixtureFechamento::TearDown();
        Dados = nullptr;
    }
    // A log that does not exist yet reads as empty text, so a check for a message fails normally
    // instead of needing its own file handling.
    QString logPix() const
    {
        QFile f(QDir(pasta).filePath(QStringLiteral("LogPIX.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    // A concluded PIX row of a sale.
    void pixConcluido(int codigo, int venda, const char *valor, const char *e2eid, const char *psp = "GERENCIANET/EFI",
                      const char *status = "CONCLUIDA")
    {
        inserir(c(), QStringLiteral("PIX"), {{"CODIGO", codigo}, {"FK_VENDA", venda}, {"TXID", "TX"}, {"E2EID", e2eid},
                                             {"STATUS", status}, {"PSP", psp}, {"VALOR", D(valor)},
                                             {"DATAHORA", QDateTime::currentDateTime()}});
        c().commit();
    }
    QString statusPix(int codigo) { return c().scalar(QStringLiteral("SELECT STATUS FROM PIX WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}).toString(); }

    fakes::FakePsp psp;
    QStringList comprovantes;
};

} // namespace apoio_pix
