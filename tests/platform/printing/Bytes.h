#pragma once
// Helpers of the printing tests: bytes written as hex ("1B 45 01") and the golden files.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

inline QByteArray hx(const char *hex)
{
    QByteArray h(hex);
    h.replace(' ', "");
    return QByteArray::fromHex(h);
}

inline std::string legivel(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

// Compares with golden/<nome>. VAREJO_ATUALIZA_GOLDEN=1 writes the file instead (review
// the bytes by hand before committing it).
inline void confereGolden(const QString &nome, const QByteArray &obtido)
{
    const QString caminho = QStringLiteral(PRINTING_GOLDEN_DIR) + QLatin1Char('/') + nome;
    if (qEnvironmentVariableIntValue("VAREJO_ATUALIZA_GOLDEN") == 1) {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(obtido);
        return;
    }
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "golden file missing: " << caminho.toStdString();
    const QByteArray esperado = f.readAll();
    EXPECT_EQ(legivel(esperado), legivel(obtido)) << "golden " << nome.toStdString();
}
