/*
 * Prepares the NFC-e data module with its own database, one company and a fake authority, so that
 * tests can issue receipts and check their effect on rows and stock. SetUp writes the company and
 * its parameters before creating the modules that work on them. A typical test signs a document
 * with assinada, sends it with autorizar, writes the matching rows with nota, produto and
 * itemNota, runs the operation, and reads the outcome through coluna and qtd.
 */
#pragma once
// A migrated database with one company and a fake tax authority, for the NFC-e screen's rules.

#include "fiscal/nfce/DmNFe.h"

#include "catalogue/DMEstoque.h"
#include "platform/crypt/Segredo.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/core/data/ApoioCodigos.h"
#include "base/dialogo/Dialogo.h"

#include <gtest/gtest.h>

namespace apoio {

// Used three times: sealed into the company parameters, registered in the fake and applied when
// assinada builds a document. All three must agree.
inline const dfe::Csc kCscTela{1, QStringLiteral("123456789012345678901234567890123456")};

class TelaNFCe : public ::testing::Test {
protected:
    void SetUp() override
    {
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        // The lower-case test name labels both the database and the program folder, which keeps
        // the tests of this fixture apart.
        const QString nome = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower();
        m = std::make_unique<Modulo>(nome);
        // Must match the EMPRESA row and the VENDAS_PARAMETROS row written below, both for company
        // 1.
        m->d().idEmpresa = 1;
        m->d().idUsuario = 1;
        inserirMinimo(*m, QStringLiteral("EMPRESA"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                       {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")},
                       {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("EXIBE_ESTOQUE_FISCAL"), QStringLiteral("S")},
                       {QStringLiteral("ID_CAIXA_GERAL"), 3}});
        pasta = teste::PastaPrograma(nome);
        // Updates the row if company 1 already has parameters and inserts it otherwise, so it
        // works with either starting state. The certificate password and the token are sealed
        // before they are stored.
        m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, "
                              "SENHACERTIFICADO, IDTOKEN, TOKEN, AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, VERSAOQRCODE, "
                              "PATHCAN, PATHEVENTO, PATHPDF, PATHINUTI, PATHSALVAR, PATHNFE) VALUES "
                              "(1, 'SP', 1, :CERT, :SENHA, '1', :TOKEN, 0, 1, 0, 5, 2, :CAN, :CAN, :PDF, :INU, :XML, :XML) MATCHING (EMPRESA)"),
               {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
                {QStringLiteral("TOKEN"), cripto::protegerSegredo(kCscTela.codigo)},
                {QStringLiteral("CAN"), pasta + QStringLiteral("/NFCe/Cancelamento")},
                {QStringLiteral("PDF"), pasta + QStringLiteral("/NFCe/PDF")},
                {QStringLiteral("INU"), pasta + QStringLiteral("/NFCe/Inutilizacao")},
                {QStringLiteral("XML"), pasta + QStringLiteral("/NFCe/XML")}});
        fake = std::make_unique<fakes::FakeSefaz>();
        fake->defineCsc(kCscTela.id, kCscTela.codigo);
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
        dm = std::make_unique<TdmNFe>(m->d());
        dm->CadeiaCertificados = t.caPem;
        dm->TempoLimiteMs = 5000;
        estoque = std::make_unique<TDMEstoque>(m->d());
        // The list of requested dialogs is static, so entries from an earlier test would otherwise
        // be counted in this one.
        TDialogo::LimparPedidos();
    }
    // Removes any responder a test installed, so its answers do not carry over to the next test.
    void TearDown() override { TDialogo::RemoverRespondedor(); }

    // A document of the active company, signed; `autorizar` sends it to the fake.
    dfe::NFeGerada assinada(qint64 numero, int itens = 1, const std::function<void(dfe::Documento &)> &mudar = {})
    {
        // Comes before Certificado() is read, so the signer works with the certificate of the
        // configured module.
        dm->ConfiguraNFe(QStringLiteral("NFCe"));
        dfe::Assinador a(dm->Certificado());
        dfe::Documento d = fakes::amostraNFCe(itens, numero);
        d.emitente.CNPJ = fakes::certificadosTeste().cnpj;
        // Runs after the defaults, so a test can override any of them, even the CNPJ, and before
        // signing, because a change made later would no longer match the signature.
        if (mudar)
            mudar(d);
        return dfe::geraNFe(d, a, kCscTela);
    }
    // Call assinada first, since it configures the module used here. A reply other than 100 marks
    // the test as failed, but the reply is still returned and the test goes on.
    dfe::RespostaSefaz autorizar(const dfe::NFeGerada &g)
    {
        const dfe::RespostaSefaz r = dm->Cliente().autoriza(g.xml, g.chave, 1);
        EXPECT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
        return r;
    }
    void nota(int codigo, const QVariantHash &valores)
    {
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1},
                       {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("MODELO"), QStringLiteral("65")},
                       {QStringLiteral("DATA_EMISSAO"), QDate(2026, 12, 10)}, {QStringLiteral("NUMERO"), codigo}};
        // Given values replace the defaults of the same name: passing SERIE 2 overrides the 1
        // above, while NUMERO stays equal to codigo unless it is given.
        for (auto it = valores.begin(); it != valores.end(); ++it)
            v.insert(it.key(), it.value());
        inserirMinimo(*m, QStringLiteral("NFCE_MASTER"), v);
    }
    // Both stock columns start at the same quantity, so a later difference shows which of the two
    // an operation moved.
    void produto(int codigo, int qtd)
    {
        inserirMinimo(*m, QStringLiteral("PRODUTO"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(codigo)},
                       {QStringLiteral("QTD_ATUAL"), qtd}, {QStringLiteral("QTD_FISCAL"), qtd},
                       {QStringLiteral("COMPOSICAO"), QStringLiteral("N")}, {QStringLiteral("SERVICO"), QStringLiteral("N")},
                       {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    }
    void itemNota(int codigo, int nota, int produto, int qtd)
    {
        inserirMinimo(*m, QStringLiteral("NFCE_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKVENDA"), nota}, {QStringLiteral("ID_PRODUTO"), produto},
                       {QStringLiteral("ITEM"), 1}, {QStringLiteral("QTD"), qtd}, {QStringLiteral("TOTAL"), 10}});
    }
    QString coluna(const QString &sql, const QVariantHash &p = {}) { return m->valor(sql, p).toString().trimmed(); }
    // The column name is pasted into the statement because names cannot be bound, so pass only
    // literal column names. A null value reads as 0, just like an empty stock.
    int qtd(const QString &col, int produto)
    {
        return m->valor(QStringLiteral("SELECT CAST(%1 AS INTEGER) FROM PRODUTO WHERE CODIGO = :P").arg(col),
                        {{QStringLiteral("P"), produto}}).toInt();
    }

    // Declared first and therefore destroyed last, after the two data modules that were built on
    // its data.
    std::unique_ptr<Modulo> m;
    std::unique_ptr<fakes::FakeSefaz> fake;
    std::unique_ptr<TdmNFe> dm;
    std::unique_ptr<TDMEstoque> estoque;
    QString pasta;
};

} // namespace apoio
