#include "bench/Carga.h"

#include "base/log/Log.h"

#include <QStringList>

#include <algorithm>

namespace carga {

QString insercao(db::Connection &c, const QString &tabela, const QList<QPair<QString, QString>> &valores)
{
    QStringList cols, exprs;
    for (const auto &v : valores) {
        cols << v.first;
        exprs << v.second;
    }
    const QHash<QString, int> req = teste::ColunasObrigatorias(c, tabela);
    for (auto it = req.constBegin(); it != req.constEnd(); ++it) {
        if (cols.contains(it.key()))
            continue;
        cols << it.key();
        switch (it.value()) {
        case 12: exprs << QStringLiteral("CURRENT_DATE"); break;
        case 13: exprs << QStringLiteral("CURRENT_TIME"); break;
        case 35: exprs << QStringLiteral("CURRENT_TIMESTAMP"); break;
        case 23: exprs << QStringLiteral("FALSE"); break;
        case 14: case 37: exprs << QStringLiteral("'N'"); break;
        default: exprs << QStringLiteral("0"); break;
        }
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabela, cols.join(u','), exprs.join(u','));
}

void laco(db::Connection &c, int de, int ate, const QString &corpo)
{
    const int bloco = 50000;
    for (int inicio = de; inicio <= ate; inicio += bloco) {
        const int fim = std::min(ate, inicio + bloco - 1);
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = %1; WHILE (I <= %2) DO BEGIN %3; I = I + 1; END END")
                      .arg(inicio)
                      .arg(fim)
                      .arg(corpo));
        c.commit();
    }
}

double percentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

teste::Banco bancoDoBench(const QString &nome)
{
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
    return teste::ServidorDisponivel() ? teste::BancoServidor(nome, true) : teste::BancoMigrado(nome);
}

} // namespace carga
