#include "ConfigVisual.h"
#include "ContextoShell.h"

#include "base/log/Log.h"
#include "platform/db/Database.h"

static QString P(const char *s) { return QString::fromLatin1(s); }

std::vector<TCardPainel> TConfigCards::Catalogo() {
    return {
        {P("OS"), P("pnl_os"), P("MnServicos"), QStringLiteral("Ordem de Serviços")},
        {P("VENDAS"), P("pnl_vendas"), P("MnListadeVendas"), QStringLiteral("Vendas")},
        {P("TICKET"), P("pnl_ticket"), P("NovoDashboard1"), QStringLiteral("Ticket Médio")},
        {P("PESSOAS"), P("pnl_contatos"), P("MnContatos"), QStringLiteral("Pessoas")},
        {P("PRODUTOS"), P("pnl_produtos"), P("MnProdutos"), QStringLiteral("Produtos")},
        {P("VUK"), P("pnl_vuk"), P("MnVuk"), QStringLiteral("Vuk")},
        {P("ORCAMENTO"), P("pnl_orcamento"), P("MnOrcamento"), QStringLiteral("Orçamentos")},
        {P("CPAGAR"), P("pnl_contas_pagar"), P("MnContasPagar"), QStringLiteral("Contas a Pagar")},
        {P("CRECEBER"), P("pnl_contas_receber"), P("MnContasReceber"), QStringLiteral("Contas a Receber")},
        {P("NFSE"), P("pnl_nfse"), P("MnNFSeEmitidas"), QStringLiteral("NFS-e")},
        {P("NFE"), P("pnl_nfe"), P("MnNFe"), QStringLiteral("NF-e")},
        {P("NFCE"), P("pnl_nfce"), P("MnNFCe"), QStringLiteral("NFC-e")},
    };
}

TConfigCards &ConfigCards() {
    static TConfigCards c;
    return c;
}

void TConfigCards::Carregar() {
    FDesligados.clear();
    FCarregada = true;
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("sem conexão com o banco"));
        db::Query q(*cn);
        q.exec(QStringLiteral("select ID, ATIVO from PAINEL_CARD_CONFIG where FK_EMPRESA = :EMP"),
               {{QStringLiteral("EMP"), EmpresaAtual()}});
        while (q.next())
            if (q.field(QStringLiteral("ATIVO")).asString().trimmed().compare(QStringLiteral("N"), Qt::CaseInsensitive) == 0)
                FDesligados.insert(q.field(QStringLiteral("ID")).asString().trimmed().toUpper(), true);
    } catch (const db::Error &e) {
        FDesligados.clear();
        TLog::Aviso(QStringLiteral("Principal"), QStringLiteral("config dos cards indisponivel"), e.message());
    }
}

bool TConfigCards::Habilitado(const QString &aId) {
    if (!FCarregada) Carregar();
    return !FDesligados.contains(aId.toUpper());
}

void TConfigCards::Definir(const QString &aId, bool aValor) {
    const QString id = aId.toUpper();
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("sem conexão com o banco"));
        cn->execute(QStringLiteral("update or insert into PAINEL_CARD_CONFIG (FK_EMPRESA, ID, ATIVO) "
                                   "values (:EMP, :ID, :ATV) matching (FK_EMPRESA, ID)"),
                    {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("ID"), id},
                     {QStringLiteral("ATV"), aValor ? QStringLiteral("S") : QStringLiteral("N")}});
        cn->commit();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("gravar config do card ") + id, e.message());
        throw;
    }
    if (aValor) FDesligados.remove(id);
    else FDesligados.insert(id, true);
}

void TConfigCards::Recarregar() {
    FCarregada = false;
    Carregar();
}

// ---------------------------------------------------------------- side-menu flags

namespace {
// Column names come only from this list.
enum TFlag { fLigado, fRecolhido, fAuto, fAtalhos, fPastilhas };
const char *COLUNA[] = {"MENU_LATERAL", "MENU_LATERAL_RECOLHIDO", "MENU_LATERAL_AUTO", "MENU_LATERAL_ATALHOS",
                        "MENU_LATERAL_PASTILHAS"};
const bool PADRAO[] = {false, false, false, true, true};

bool Ler(TFlag f) {
    const int emp = EmpresaAtual();
    if (emp == 0) return PADRAO[f];
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) return PADRAO[f];
        const QVariant v = cn->scalar(QStringLiteral("select %1 from EMPRESA where CODIGO = :EMP").arg(P(COLUNA[f])),
                                      {{QStringLiteral("EMP"), emp}});
        if (v.isNull()) return PADRAO[f];
        return v.toString().trimmed().toUpper() == QLatin1String("S");
    } catch (...) {
        return PADRAO[f];
    }
}

void Gravar(TFlag f, bool v) {
    const int emp = EmpresaAtual();
    if (emp == 0) return;
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) throw db::Error(db::ErrorKind::ConnectionLost, QStringLiteral("sem conexão com o banco"));
        cn->execute(QStringLiteral("update EMPRESA set %1 = :VAL where CODIGO = :EMP").arg(P(COLUNA[f])),
                    {{QStringLiteral("VAL"), v ? QStringLiteral("S") : QStringLiteral("N")}, {QStringLiteral("EMP"), emp}});
        cn->commit();
    } catch (const db::Error &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("gravar ") + P(COLUNA[f]), e.message());
    }
}
} // namespace

bool TConfigMenuLateral::Ligado() { return Ler(fLigado); }
bool TConfigMenuLateral::Recolhido() { return Ler(fRecolhido); }
bool TConfigMenuLateral::AutoRecolher() { return Ler(fAuto); }
bool TConfigMenuLateral::Atalhos() { return Ler(fAtalhos); }
bool TConfigMenuLateral::Pastilhas() { return Ler(fPastilhas); }
void TConfigMenuLateral::DefinirLigado(bool v) { Gravar(fLigado, v); }
void TConfigMenuLateral::DefinirRecolhido(bool v) { Gravar(fRecolhido, v); }
void TConfigMenuLateral::DefinirAutoRecolher(bool v) { Gravar(fAuto, v); }
void TConfigMenuLateral::DefinirAtalhos(bool v) { Gravar(fAtalhos, v); }
void TConfigMenuLateral::DefinirPastilhas(bool v) { Gravar(fPastilhas, v); }

// ---------------------------------------------------------------- favourites

QStringList TMenuFavorito::Lista() {
    QStringList r;
    const int emp = EmpresaAtual(), usu = UsuarioAtual();
    if (emp == 0 || usu == 0) return r;
    try {
        db::Connection *cn = ConexaoDoShell();
        if (!cn) return r;
        db::Query q(*cn);
        q.exec(QStringLiteral("select MENU from MENU_FAVORITO where FK_EMPRESA = :EMP and FK_USUARIO = :USU "
                              "order by ORDEM, MENU"),
               {{QStringLiteral("EMP"), emp}, {QStringLiteral("USU"), usu}});
        while (q.next()) r << q.field(QStringLiteral("MENU")).asString().trimmed();
    } catch (...) {
        r.clear();
    }
    return r;
}

void TMenuFavorito::Definir(const QString &aMenu, bool aLigar) {
    const QString nome = aMenu.trimmed();
    const int emp = EmpresaAtual(), usu = UsuarioAtual();
    if (nome.isEmpty() || emp == 0 || usu == 0) return;
    db::Connection *cn = ConexaoDoShell();
    if (!cn) return;
    std::unique_ptr<db::Transaction> tx;
    try {
        tx = cn->newTransaction();
        tx->start();
        db::Query q(*cn, tx.get());
        const QVariantHash chave{{QStringLiteral("EMP"), emp}, {QStringLiteral("USU"), usu}, {QStringLiteral("MENU"), nome}};
        q.exec(QStringLiteral("delete from MENU_FAVORITO where FK_EMPRESA = :EMP and FK_USUARIO = :USU and MENU = :MENU"),
               chave);
        if (aLigar) {
            db::Query m(*cn, tx.get());
            m.exec(QStringLiteral("select coalesce(max(ORDEM), 0) + 1 from MENU_FAVORITO "
                                  "where FK_EMPRESA = :EMP and FK_USUARIO = :USU"),
                   {{QStringLiteral("EMP"), emp}, {QStringLiteral("USU"), usu}});
            const qint64 ordem = m.next() ? m.field(0).asInt() : 1;
            m.close();
            QVariantHash ins = chave;
            ins.insert(QStringLiteral("ORD"), ordem);
            q.exec(QStringLiteral("insert into MENU_FAVORITO (FK_EMPRESA, FK_USUARIO, MENU, ORDEM) "
                                  "values (:EMP, :USU, :MENU, :ORD)"),
                   ins);
        }
        tx->commit();
        TLog::Info(QStringLiteral("Principal"), aLigar ? QStringLiteral("favorito fixado") : QStringLiteral("favorito solto"),
                   nome);
    } catch (const std::exception &e) {
        if (tx) {
            try { tx->rollback(); } catch (...) {}
        }
        const auto *de = dynamic_cast<const db::Error *>(&e);
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("favorito ") + nome,
                   de ? de->message() : QString::fromUtf8(e.what()));
    }
}
