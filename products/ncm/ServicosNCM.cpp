#include "products/ncm/ServicosNCM.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ncm {

TNomenclaturaNCM &Nomenclatura()
{
    static TNomenclaturaNCM n;
    return n;
}

void PrepararNCM(db::Connection &c, const QString &pastaPrograma, bool atualizarArquivo)
{
    ConfigNCM cfg = NCMResolver().Config();
    QString urlNomenclatura;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT FIRST 1 NCM_SUGESTAO_URL, NCM_NOMENCLATURA_URL FROM VENDAS_PARAMETROS"));
        if (q.next()) {
            cfg.endereco = q.field(QStringLiteral("NCM_SUGESTAO_URL")).asString().trimmed();
            urlNomenclatura = q.field(QStringLiteral("NCM_NOMENCLATURA_URL")).asString().trimmed();
        }
    }
    c.commit();
    const QString ini = QDir(pastaPrograma).filePath(QStringLiteral("EnderecosNCM.ini"));
    if (QFileInfo::exists(ini))
        cfg.caConfiavel = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("NCM/CAConfiavel")).toString().trimmed();
    NCMResolver().Configurar(cfg);

    const QString arquivo = TNomenclaturaNCM::CaminhoPadrao();
    QString erro;
    if (atualizarArquivo && !TNomenclaturaNCM::AtualizarSeVelho(urlNomenclatura, arquivo, &erro, 30, cfg.caConfiavel))
        TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Atualização da nomenclatura NCM falhou"), erro);
    if (QFileInfo::exists(arquivo) && !Nomenclatura().Carregar(arquivo, &erro))
        TLog::Aviso(QStringLiteral("Produtos"), QStringLiteral("Nomenclatura NCM ilegível"), erro);
    if (Nomenclatura().Carregado())
        NCMResolver().FValidadorVigencia = [](const QString &n) { return Nomenclatura().EmVigor(n); };
    else
        NCMResolver().FValidadorVigencia = nullptr;
}

} // namespace ncm
