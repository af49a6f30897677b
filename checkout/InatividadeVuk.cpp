/*
 * Watches the idle time of the till and locks it. LerConfiguracao must run first, because Tick
 * decides from the Minutos and Bloqueio it loads. Each Tick refreshes Rotulo, and once the limit
 * is reached it runs the warning and Login before returning. The price-field key filter at the end
 * is independent of the lock.
 */
#include "checkout/InatividadeVuk.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <Qt>

namespace vuk {

TInatividadeVuk::TInatividadeVuk(TDados &dados) : dados_(dados) {}

void TInatividadeVuk::LerConfiguracao()
{
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT COALESCE(MINUTOS_INATIVIDADE_VUK, 0), BLOQUEIO_INATIVIDADE FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), dados_.idEmpresa}});
    if (q.next()) {
        Minutos = int(q.field(0).asInt());
        // Only "S", with surrounding blanks ignored, turns the lock on.
        Bloqueio = q.field(1).asString().trimmed() == QLatin1String("S");
    } else {
        Minutos = 0;
        Bloqueio = false;
    }
    q.close();
    dados_.Conexao.commit();
}

bool TInatividadeVuk::Tick()
{
    // Also stops a nested tick: Ativo is false while the warning and login run, so a timer firing
    // then cannot open a second lock.
    if (!Ativo)
        return false;
    const int segundos = SegundosOcioso ? SegundosOcioso() : 0;
    Rotulo = QStringLiteral("Tempo inativo :  %1 segundos").arg(segundos);
    const int limite = Minutos * 60;
    bool bloqueou = false;
    // With Minutos 5 the limit is 300: 299 idle seconds pass, 300 lock. A limit of zero or less
    // counts as reached on any tick.
    if ((limite <= 0 || segundos >= limite) && Bloqueio) {
        Ativo = false;
        BloquearPorInatividade(segundos);
        bloqueou = true;
    }
    Ativo = true;
    return bloqueou;
}

void TInatividadeVuk::BloquearPorInatividade(int segundos)
{
    TLog::Aviso(QStringLiteral("VUK"), QStringLiteral("caixa bloqueado por inatividade"),
                QStringLiteral("%1 segundos sem uso | limite %2 minutos").arg(segundos).arg(Minutos));
    TDialogo::Avisar(QStringLiteral("Falta preencher"),
                     QStringLiteral("VUK bloqueado por inatividade. Informe login e senha do operador para liberar"));
    if (Login)
        Login();
}

bool TSaidaPrecoVuk::TeclaAceita(int tecla, const QString &texto)
{
    switch (tecla) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    if (texto.size() != 1)
        return texto.isEmpty(); // keys without text (arrows, Delete) move the cursor only
    const QChar ch = texto.at(0);
    return ch.isDigit() || ch == QLatin1Char(',') || ch == QLatin1Char('.');
}

} // namespace vuk
