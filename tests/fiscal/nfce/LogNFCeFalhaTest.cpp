/*
 * Drives the NFC-e log writer against an empty database and checks that failed writes raise
 * nothing, report false where there is a result, and leave one warning in the Fiscal text log.
 */
#include "fiscal/nfce/LogNFCe.h"

#include "base/log/Log.h"
#include "tests/support/BancoTeste.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace nfce;

// A database without the log table: the writes fail quietly and the failure is reported once.
TEST(LogNFCeFalha, FalhaAvisadaUmaVezSemLevantar)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(QStringLiteral("log_nfce_falha")));
    teste::Banco banco = teste::BancoVazio(QStringLiteral("log_nfce_falha"));
    auto con = banco.conectar();
    TLogNFCe log(*con);
    EXPECT_NO_THROW(log.RegistrarAlerta(1, QStringLiteral("um")));
    EXPECT_NO_THROW(log.RegistrarExcecao(1, 2, QStringLiteral("dois")));
    TLinhaLogNFCe l;
    l.Evento = QStringLiteral("X");
    EXPECT_FALSE(GravarLogNFCe(*con, l));
    QFile f(TLog::Caminho(QStringLiteral("Fiscal")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    // Three writes have failed by now, two through the object and one through the free function.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).count(QStringLiteral("avisado uma vez")), 1);
}
