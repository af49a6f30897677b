#include "core/access/ui/LigaShell.h"
#include "core/data/Dados.h"

#include "ui/shell/ContextoShell.h"

#include <QPointer>

void LigarShellAoDados(TDados &dados) {
    // The data module may go before the shell's last question: then there is no connection,
    // company or user.
    const QPointer<TDados> d(&dados);
    ContextoShell.Conexao = [d]() -> db::Connection * { return d && d->Conexao.isOpen() ? &d->Conexao : nullptr; };
    ContextoShell.Empresa = [d]() -> int {
        if (!d || !d->qryEmpresa.Ativa()) return 0;
        try {
            bool ok = false;
            const int codigo = d->qryEmpresa.Campo(QStringLiteral("CODIGO")).toInt(&ok);
            return ok ? codigo : 0;
        } catch (...) {
            return 0;
        }
    };
    ContextoShell.Usuario = [d]() -> int { return d ? d->idUsuario : 0; };
}
