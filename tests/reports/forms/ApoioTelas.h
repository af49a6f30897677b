/*
 * Runs screen tests against one migrated database and program folder per suite, with a new data
 * module for each test. SetUp empties the listed tables, then replaces two static hooks: the
 * preview records the report's file, PARAMETRO and TITULO, and the dialog service answers by
 * itself. A test sends keys through tecla and then reads visto, parametro, titulo or
 * ultimoDialogo. The preview hook captures the fixture, so TearDown clears it before the object
 * goes away.
 */
#pragma once
// The fixture of the report forms' screen tests: a migrated database, the data module on it, a
// program folder with the report templates, the dialog service and the preview taken here.
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/reports/Relatorio.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace telas_relatorios {

inline QVariant V(const char *s) { return QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(s))); }

class BaseTelas : public ::testing::Test {
protected:
    static inline teste::Banco *banco = nullptr;
    static void SetUpTestSuite()
    {
        banco = new teste::Banco(teste::BancoMigrado(QStringLiteral("reltelas")));
        const QString pasta = teste::PastaPrograma(QStringLiteral("reltelas"));
        TLog::DefinirPastaPrograma(pasta);
        QDir().mkpath(QDir(pasta).filePath(QStringLiteral("Relatorio")));
        for (const QString &m : QDir(QStringLiteral(VAREJO_RELATORIOS)).entryList({QStringLiteral("*.xml")}))
            QFile::copy(QStringLiteral(VAREJO_RELATORIOS "/") + m, QDir(pasta).filePath(QStringLiteral("Relatorio/") + m));
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        dados = std::make_unique<TDados>();
        dados->Conexao.open(banco->params());
        dados->idEmpresa = 1;
        // The database outlives a test, so rows left by the previous one are removed here. Tables
        // outside this list, such as USUARIOS, keep their rows, and a test that fills them clears
        // its own.
        for (const char *t : {"VENDAS_DETALHE", "VENDAS_MASTER", "NFE_DETALHE", "NFE_MASTER", "NFCE_MASTER", "PRODUTO", "VENDEDORES", "PESSOA",
                              "NFSE_LCP", "CONTAS_MOVIMENTO", "EMPRESA"})
            dados->Conexao.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        dados->Conexao.commit();
        ins(QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}});
        relatorio::TRelatorio::Visualizar = [this](const relatorio::TRelatorio &r, QWidget *, const QString &) {
            visto = std::make_unique<QString>(r.arquivo());
            parametro = r.variavel(QStringLiteral("PARAMETRO")).toString();
            titulo = r.variavel(QStringLiteral("TITULO")).toString();
        };
        TDialogo::LimparPedidos();
        // Every dialog answered with its default button (a question asked must be answered by the test).
        TDialogo::DefinirRespondedor([](const TPedidoDialogo &p) { return TRespostaDialogo::Botao(p.Padrao); });
    }
    void TearDown() override
    {
        relatorio::TRelatorio::Visualizar = nullptr;
        TDialogo::RemoverRespondedor();
        TDialogo::LimparPedidos();
        dados.reset();
    }
    void ins(const QString &t, const QVariantHash &v)
    {
        teste::InserirMinimo(dados->Conexao, t, v, QStringLiteral("N"));
        dados->Conexao.commit();
    }
    static void tecla(QWidget *w, int key)
    {
        // sendEvent delivers synchronously, so the form has finished handling the key when tecla
        // returns and the event can live on the stack.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    QString ultimoDialogo() const
    {
        const auto p = TDialogo::Pedidos();
        return p.isEmpty() ? QString() : p.last().Titulo + QStringLiteral(" | ") + p.last().Texto;
    }
    std::unique_ptr<TDados> dados;
    // Null until a preview ran in this test, which tells "nothing printed" apart from an empty
    // file name.
    std::unique_ptr<QString> visto;
    QString parametro, titulo;
};

} // namespace telas_relatorios
