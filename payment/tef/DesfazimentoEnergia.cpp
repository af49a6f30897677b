#include "payment/tef/DesfazimentoEnergia.h"

#include "base/log/Log.h"
#include "platform/payment/TefApi.h"

#include <QCoreApplication>
#include <QDir>

namespace tef {

static const QString kCat = QStringLiteral("TEF");
static const QString kEvt = QStringLiteral("desfazimento por queda de energia");

QString DiretorioPGWebPadrao()
{
    QString base = TLog::PastaPrograma();
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return QDir(base).filePath(QStringLiteral("tef/PGWeb")) + u'/';
}

int DesfazerPendentesPorQuedaDeEnergia(const QString &pasta, const std::function<void(const QString &)> &limpar,
                                       int tempoLimiteMs)
{
    int desfeitas = 0;
    try {
        QString dir = pasta.trimmed().isEmpty() ? DiretorioPGWebPadrao() : pasta.trimmed();
        if (!dir.endsWith(u'/'))
            dir += u'/';
        if (!QDir(dir).exists())
            return 0;
        pagamento::TDiarioTef diario(dir);
        const auto respostas = diario.respostas();
        int pendentes = 0;
        for (const auto &r : respostas)
            pendentes += pagamento::TDiarioTef::PendenteDeTerceiraPerna(r) ? 1 : 0;
        if (pendentes == 0)
            return 0;
        TLog::Passo(kCat, kEvt, QStringLiteral("%1 venda(s) sem terceira perna em %2").arg(pendentes).arg(dir));
        for (auto it = respostas.rbegin(); it != respostas.rend(); ++it) {
            const auto &r = *it;
            if (!pagamento::TDiarioTef::PendenteDeTerceiraPerna(r))
                continue;
            QString msg;
            bool ok = false;
            try {
                ok = pagamento::ResolverTransacao(r.Servidor, r, pagamento::TStatusTransacao::ErroEnergia, tempoLimiteMs, &msg);
            } catch (const std::exception &e) {
                msg = QString::fromUtf8(e.what());
            }
            if (ok) {
                diario.remover(r.NSU);
                ++desfeitas;
                if (limpar)
                    limpar(r.NSU);
                TLog::Info(kCat, kEvt, QStringLiteral("PWCNF_REV_PWR_AUT enviado -- rede %1 NSU %2 req %3")
                                           .arg(r.Rede, r.NSU).arg(r.NumeroLote));
            } else {
                TLog::Aviso(kCat, kEvt, QStringLiteral("Desfazimento recusado (%1) -- rede %2 NSU %3").arg(msg, r.Rede, r.NSU));
            }
        }
    } catch (const std::exception &e) {
        TLog::Erro(kCat, kEvt, QString::fromUtf8(e.what()));
    }
    return desfeitas;
}

} // namespace tef
