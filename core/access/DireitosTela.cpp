/*
 * Turns the permission row left in qryPermissoesBotao by TDados::Habilitacoes into four flags; a
 * missing row, or any value other than S in either case, denies the right.
 */
#include "core/access/DireitosTela.h"

#include "core/data/Dados.h"

TDireitosTela LerDireitosTela(TDados &dados, const QString &aMenu, const QString &aForm)
{
    TDireitosTela r;
    dados.Habilitacoes(aMenu, aForm);
    const auto &q = dados.qryPermissoesBotao;
    auto sim = [&q](const char *campo) { return !q.Vazia() && q.Texto(QLatin1String(campo)).trimmed().toUpper() == QLatin1String("S"); };
    r.visualizar = sim("VISUALIZAR");
    r.incluir = sim("INCLUIR");
    r.editar = sim("EDITAR");
    r.excluir = sim("EXCLUIR");
    return r;
}
