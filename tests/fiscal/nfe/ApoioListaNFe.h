/*
 * Provides the fixture behind the NF-e list tests: a database per test, a fake authority for model
 * 55 and the modules that talk to both. SetUp builds them in order of dependence, and the helpers
 * then add notes, products, items and receivables or read the results back. Dialogs are answered
 * by a static responder and waits are only recorded, so no test stops for a person or a timer.
 */
#pragma once
// A migrated database with one company set up for the NF-e, a fake tax authority answering the
// model 55 services, the fiscal module and the stock module: what the NF-e list's rules need.

#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfe/lista/EventosNFe.h"
#include "fiscal/nfe/lista/FaturaNFe.h"
#include "fiscal/nfe/lista/ListaNFe.h"

#include "base/dialogo/Dialogo.h"
#include "catalogue/DMEstoque.h"
#include "platform/crypt/Segredo.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "tests/core/data/ApoioCodigos.h"

#include <gtest/gtest.h>

namespace apoio {

namespace d = db;
// Builds the decimal from text, so a value such as "10.00" does not pass through a binary double
// and lose exactness.
inline db::Decimal D(const char *s) { return db::Decimal::fromString(QString::fromLatin1(s)); }

// Tests derive from this class and call its helpers. The inserting helpers fill in sensible
// defaults, so a test states just the values it is about.
class ListaNFe : public ::testing::Test {
protected:
    void SetUp() override
    {
        dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
        const auto &t = fakes::certificadosTeste();
        // The lower-case test name goes into the database and folder names, which keeps one test's
        // data away from another's.
        const QString nome = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower();
        m = std::make_unique<Modulo>(QStringLiteral("nfel_") + nome);
        m->d().idEmpresa = 1;
        m->d().idUsuario = 7;
        m->d().nometerminal = QStringLiteral("CAIXA-NFE");
        inserirMinimo(*m, QStringLiteral("EMPRESA"),
                      {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj}, {QStringLiteral("RAZAO"), QStringLiteral("EMPRESA TESTE LTDA")},
                       {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                       {QStringLiteral("NFE_SERIE"), 1}, {QStringLiteral("TIPO"), QStringLiteral("JURÍDICA")},
                       {QStringLiteral("OBSFISCO"), QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP")}});
        pasta = teste::PastaPrograma(QStringLiteral("nfel_") + nome);
        // :EVE is bound once and used twice, so general events and correction letters are saved in
        // the same folder.
        m->sql(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, "
                              "AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, PATHCAN_NFE, PATHEVENTO_NFE, PATHCCE_NFE, PATHINUTI_NFE, "
                              "GERA_FI_ES, TRANSPORTADOR_PADRAO) VALUES (1, 'SP', 1, :CERT, :SENHA, 0, 1, 0, 5, :CAN, :EVE, :EVE, :INU, 'S', 4) "
                              "MATCHING (EMPRESA)"),
               {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
                {QStringLiteral("CAN"), pasta + QStringLiteral("/NFe/Cancelamento")},
                {QStringLiteral("EVE"), pasta + QStringLiteral("/NFe/Eventos")},
                {QStringLiteral("INU"), pasta + QStringLiteral("/NFe/Inutilizacao")}});
        // Customer 10 has an e-mail and a CNPJ while customer 11 has neither, giving the tests one
        // complete and one sparse record.
        inserirMinimo(*m, QStringLiteral("PESSOA"),
                      {{QStringLiteral("CODIGO"), 10}, {QStringLiteral("RAZAO"), QStringLiteral("ALFA COMERCIO")}, {QStringLiteral("CLI"), QStringLiteral("S")},
                       {QStringLiteral("EMAIL1"), QStringLiteral("Compras@Alfa.com.br")}, {QStringLiteral("CNPJ"), QStringLiteral("11222333000181")}});
        inserirMinimo(*m, QStringLiteral("PESSOA"),
                      {{QStringLiteral("CODIGO"), 11}, {QStringLiteral("RAZAO"), QStringLiteral("BETA LTDA")}, {QStringLiteral("CLI"), QStringLiteral("S")}});
        // The fake has to be answering for SP and model 55 before a test makes the fiscal module
        // send anything.
        fake = std::make_unique<fakes::FakeSefaz>();
        fake->atende(QStringLiteral("SP"), dfe::Modelo::NFe, dfe::Ambiente::Homologacao);
        dm = std::make_unique<TdmNFe>(m->d());
        dm->CadeiaCertificados = t.caPem;
        dm->TempoLimiteMs = 5000;
        estoque = std::make_unique<TDMEstoque>(m->d());
        eventos = std::make_unique<nfe::TEventosNFe>(m->d(), *dm, *estoque);
        // Replaces the real pause between attempts: the requested milliseconds are stored and the
        // call returns at once, so tests can check the waits without living through them.
        eventos->Esperar = [this](int ms) { esperas << ms; };
        // The dialog log is static and may still hold requests from an earlier test.
        TDialogo::LimparPedidos();
    }
    // The responder is static too; left in place, it would answer the dialogs of the next test.
    void TearDown() override { TDialogo::RemoverRespondedor(); }

    // An open or stored note row of the company.
    void nota(int codigo, const QVariantHash &valores)
    {
        // Defaults for an open model 55 note issued today, numbered after its code. The loop below
        // overwrites any of them that the caller passes, for example SITUACAO, and adds the rest.
        QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKEMPRESA"), 1}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                       {QStringLiteral("MODELO"), QStringLiteral("55")}, {QStringLiteral("DATA_EMISSAO"), QDate::currentDate()},
                       {QStringLiteral("DATA_SAIDA"), QDate::currentDate()}, {QStringLiteral("NUMERO"), codigo},
                       {QStringLiteral("SITUACAO"), QStringLiteral("1")}, {QStringLiteral("MOVIMENTO"), QStringLiteral("S")},
                       {QStringLiteral("TOTAL"), QVariant::fromValue(D("10.00"))}};
        for (auto it = valores.begin(); it != valores.end(); ++it)
            v.insert(it.key(), it.value());
        inserirMinimo(*m, QStringLiteral("NFE_MASTER"), v);
    }
    // A note authorised by the fake and stored as '2' with its nfeProc.
    void notaAutorizada(int codigo, const QVariantHash &valores = {})
    {
        // The NF-e settings must be loaded before the certificate is asked for.
        dm->ConfiguraNFe(QStringLiteral("NFe"));
        dfe::Assinador a(dm->Certificado());
        // Starts from the NFC-e sample and turns it into an NF-e: the model becomes 55, with the
        // print layout and presence indicator set to 1. The empty CSC fits, since that code
        // belongs to the consumer receipt's QR code.
        dfe::Documento doc = fakes::amostraNFCe(1, codigo);
        doc.ide.mod = dfe::Modelo::NFe;
        doc.ide.tpImp = 1;
        doc.ide.indPres = 1;
        doc.emitente.CNPJ = fakes::certificadosTeste().cnpj;
        const dfe::NFeGerada g = dfe::geraNFe(doc, a, dfe::Csc{});
        const dfe::RespostaSefaz r = dm->Cliente().autoriza(g.xml, g.chave, 1);
        // A failed ASSERT leaves only this helper, not the test: the note is then not inserted,
        // and later steps of the test will fail as well.
        ASSERT_EQ(r.cStat, 100) << r.xMotivo.toStdString();
        QVariantHash v{{QStringLiteral("SITUACAO"), QStringLiteral("2")}, {QStringLiteral("CHAVE"), g.chave},
                       {QStringLiteral("PROTOCOLO"), r.nProt}, {QStringLiteral("XML"), QString::fromUtf8(r.processado)}};
        // The caller's values go in last, so they can replace even the key, protocol or XML of the
        // authorised note.
        for (auto it = valores.begin(); it != valores.end(); ++it)
            v.insert(it.key(), it.value());
        nota(codigo, v);
    }
    nfe::TLinhaNFe linha(int codigo)
    {
        nfe::TLinhaNFe l;
        EXPECT_TRUE(nfe::LerLinhaNFe(m->c(), codigo, l));
        // Ends the transaction opened by the read, so later reads on this connection can see what
        // other code has committed.
        m->c().commit();
        return l;
    }
    // Current and fiscal stock start at the same quantity, so a movement that touches just one of
    // them shows as a difference.
    void produto(int codigo, int qtd)
    {
        inserirMinimo(*m, QStringLiteral("PRODUTO"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("DESCRICAO"), QStringLiteral("PRODUTO %1").arg(codigo)},
                       {QStringLiteral("QTD_ATUAL"), qtd}, {QStringLiteral("QTD_FISCAL"), qtd}, {QStringLiteral("COMPOSICAO"), QStringLiteral("N")},
                       {QStringLiteral("SERVICO"), QStringLiteral("N")}, {QStringLiteral("ATIVO"), QStringLiteral("S")}});
    }
    void item(int codigo, int notaCodigo, int produto, int qtd, const QString &evenda = QStringLiteral("N"))
    {
        // The item number is fixed at 1 and the total at 10 whatever the quantity; tests that
        // depend on either need their own row.
        inserirMinimo(*m, QStringLiteral("NFE_DETALHE"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FKNFE"), notaCodigo}, {QStringLiteral("ID_PRODUTO"), produto},
                       {QStringLiteral("ITEM"), 1}, {QStringLiteral("QTD"), qtd}, {QStringLiteral("EVENDA"), evenda},
                       {QStringLiteral("TOTAL"), 10}});
    }
    void receber(int codigo, int notaCodigo, const QString &situacao)
    {
        // A receivable of 10 tied to the note through FK_NFE; its situation is the part a test
        // varies.
        inserirMinimo(*m, QStringLiteral("CRECEBER"),
                      {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("FK_NFE"), notaCodigo}, {QStringLiteral("VALOR"), 10},
                       {QStringLiteral("SITUACAO"), situacao}, {QStringLiteral("FKEMPRESA"), 1}});
    }
    int qtdAtual(int produto)
    {
        // The cast drops decimals, so this suits whole quantities only. A product that does not
        // exist reads as 0.
        return m->valor(QStringLiteral("SELECT CAST(QTD_ATUAL AS INTEGER) FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}}).toInt();
    }
    QString col(const QString &sql, const QVariantHash &p = {}) { return m->valor(sql, p).toString().trimmed(); }
    int contar(const QString &sql, const QVariantHash &p = {}) { return m->valor(sql, p).toInt(); }
    // Answers every dialog: prompts with `texto`, questions with option `botao`.
    void responder(const QString &texto, int botao = 0)
    {
        // A null text closes a text prompt as if the person gave up, while an empty but non-null
        // one is typed as an empty answer. Other dialogs get the chosen button, the first by
        // default.
        TDialogo::DefinirRespondedor([texto, botao](const TPedidoDialogo &p) {
            if (p.Especie == TPedidoDialogo::peTexto)
                return texto.isNull() ? TRespostaDialogo::Sair() : TRespostaDialogo::Digitar(texto);
            return TRespostaDialogo::Botao(botao);
        });
    }
    // Titles of the dialogs asked so far, in order, for checking which questions came up.
    QStringList titulos()
    {
        QStringList r;
        for (const TPedidoDialogo &p : TDialogo::Pedidos())
            r << p.Titulo;
        return r;
    }

    // Members are destroyed from last to first, so the events object goes before the stock and
    // fiscal modules it refers to, and the database module goes last of these. Keep this order
    // when adding members.
    std::unique_ptr<Modulo> m;
    std::unique_ptr<fakes::FakeSefaz> fake;
    std::unique_ptr<TdmNFe> dm;
    std::unique_ptr<TDMEstoque> estoque;
    std::unique_ptr<nfe::TEventosNFe> eventos;
    // Milliseconds of each wait asked for through Esperar, in order.
    QList<int> esperas;
    QString pasta;
};

} // namespace apoio
