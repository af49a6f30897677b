#include "core/data/FotoCadastro.h"

#include "base/log/Log.h"
#include "platform/db/DataSet.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

bool TFotoCadastro::Normalizar(QByteArray &foto)
{
    try {
        if (foto.isEmpty())
            return false;
        const bool jpeg = foto.size() >= 2 && uchar(foto[0]) == 0xFF && uchar(foto[1]) == 0xD8;
        if (jpeg && foto.size() <= TAMANHO_MAXIMO_JPEG)
            return false;
        QImage origem;
        if (!origem.loadFromData(foto))
            return false;
        QImage branco(origem.size(), QImage::Format_RGB888);
        branco.fill(Qt::white);
        {
            QPainter p(&branco);
            p.drawImage(0, 0, origem);
        }
        QByteArray saida;
        QBuffer buf(&saida);
        buf.open(QIODevice::WriteOnly);
        if (!branco.save(&buf, "JPEG"))
            return false;
        TLog::Info(QStringLiteral("Foto"), QStringLiteral("foto normalizada"),
                   QStringLiteral("%1x%2, de %3 para %4 bytes").arg(origem.width()).arg(origem.height()).arg(foto.size()).arg(saida.size()));
        foto = saida;
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("normalizar foto"), QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFotoCadastro::Normalizar(db::DataSet &ds, const QString &campo)
{
    try {
        if (!ds.temCampo(campo))
            return false;
        QVariant v = ds.valor(campo);
        if (v.isNull())
            return false;
        QByteArray foto = v.toByteArray();
        if (!Normalizar(foto))
            return false;
        ds.definir(campo, foto);
        return true;
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Foto"), QStringLiteral("normalizar foto"), QString::fromUtf8(e.what()));
        return false;
    }
}
