#include "Versao.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <algorithm>

#ifndef VAREJO_VERSAO
#define VAREJO_VERSAO "0.0.0.0"
#endif

namespace atualizacao {

namespace {
QMutex g_trava;
QString g_versao;
QString g_caminho;
} // namespace

TVersao TVersao::DoTexto(const QString &aTexto)
{
    TVersao v;
    QString t = aTexto.trimmed();
    if (t.isEmpty())
        return v;
    if (t.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        t.remove(0, 1);
    const QStringList partes = t.split(QLatin1Char('.'));
    quint16 *campos[4] = {&v.Maior, &v.Menor, &v.Correcao, &v.Build};
    for (int i = 0; i < partes.size() && i < 4; ++i) {
        bool ok = false;
        const qlonglong n = partes[i].trimmed().toLongLong(&ok, 10);
        *campos[i] = ok ? quint16(std::clamp<qlonglong>(n, 0, 65535)) : 0;
    }
    return v;
}

TVersao TVersao::DoPrograma()
{
    QMutexLocker l(&g_trava);
    return DoTexto(g_versao.isEmpty() ? QStringLiteral(VAREJO_VERSAO) : g_versao);
}

QString TVersao::Texto() const
{
    return QStringLiteral("%1.%2.%3").arg(Maior).arg(Menor).arg(Correcao);
}

QString TVersao::Completa() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(Maior).arg(Menor).arg(Correcao).arg(Build);
}

bool TVersao::Vazia() const
{
    return Maior == 0 && Menor == 0 && Correcao == 0;
}

int TVersao::Compare(const TVersao &aOutra) const
{
    if (Maior != aOutra.Maior)
        return int(Maior) - int(aOutra.Maior);
    if (Menor != aOutra.Menor)
        return int(Menor) - int(aOutra.Menor);
    return int(Correcao) - int(aOutra.Correcao);
}

void DefinirVersaoPrograma(const QString &aVersao)
{
    QMutexLocker l(&g_trava);
    g_versao = aVersao;
}

QString CaminhoDoPrograma()
{
    {
        QMutexLocker l(&g_trava);
        if (!g_caminho.isEmpty())
            return g_caminho;
    }
    return QCoreApplication::applicationFilePath();
}

QString NomeDoPrograma()
{
    return QFileInfo(CaminhoDoPrograma()).fileName();
}

void DefinirCaminhoDoPrograma(const QString &aCaminho)
{
    QMutexLocker l(&g_trava);
    g_caminho = aCaminho;
}

} // namespace atualizacao
