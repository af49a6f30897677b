#pragma once
// Shared by the panels' tests: rows inserted with stand-ins for what a test does not care
// about, and a page loaded in the embedded browser offscreen with scripts evaluated in it.
#include "platform/reporting/NavegadorWeb.h"
#include "tests/support/BancoTeste.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace apoio_paineis {

struct Valor {
    QVariant v;
    template <class T>
    Valor(const T &x) : v(x) {}
    Valor(const db::Decimal &d) : v(QVariant::fromValue(d)) {}
    Valor(const char *s) : v(s ? QVariant(QString::fromUtf8(s)) : QVariant()) {}
};

inline void inserir(db::Connection &c, const QString &tabela, std::initializer_list<std::pair<const char *, Valor>> valores)
{
    QVariantHash v;
    for (const auto &[nome, valor] : valores)
        v.insert(QString::fromLatin1(nome).toUpper(), valor.v);
    teste::InserirMinimo(c, tabela, v, QStringLiteral("X"));
}

inline db::Decimal D(const char *t) { return db::Decimal::fromString(QString::fromLatin1(t)); }

// A page file shown in the browser; Avaliar runs an expression and waits for its value.
class PaginaCarregada {
public:
    explicit PaginaCarregada(const QString &arquivo)
    {
        nav.resize(1200, 900);
        nav.show();
        QSignalSpy navegou(&nav, &reporting::TNavegadorWeb::Navegou);
        nav.Navegar(reporting::TNavegadorWeb::EnderecoDoArquivo(arquivo));
        ok = navegou.wait(30000) && navegou.at(0).at(0).toBool();
    }
    QVariant Avaliar(const QString &expressao)
    {
        QVariant r;
        bool veio = false;
        nav.ExecutarScript(expressao, [&](const QVariant &v) { r = v; veio = true; });
        for (int i = 0; i < 400 && !veio; ++i)
            QTest::qWait(25);
        return r;
    }
    reporting::TNavegadorWeb nav;
    bool ok = false;
};

} // namespace apoio_paineis
