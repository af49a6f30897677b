/*
 * Builds and keeps a list of notices about the state of the business. Avaliar empties it, reloads
 * the company's settings and runs its checks against the database, the program's folder and the
 * news menu; Acrescentar adds what they find unless the settings turn that kind off or silence it.
 * The list is then sorted by level and time, and Mudou tells the AoMudar handler. Between
 * evaluations, Publicar puts in a single notice and RecontarNFCe redoes the receipt counts alone.
 * Settings are written to the database first and to the maps in memory after that. A check that
 * throws is logged and the next one still runs.
 */
#include "Notificacoes.h"

#include "Novidades.h"
#include "apps/orvalen/atualizacao/Atualizador.h"
#include "core/data/Dados.h"
#include "platform/crypt/Segredo.h"
#include "base/log/Log.h"
#include "dfe/Certificado.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace notificacoes {

namespace {

const QString CTX = QStringLiteral("Notificacoes");
// Set through DefinirGeradorDeRecorrencia. While it is empty, ChecarRecorrencia returns before it
// touches the database.
TGerarOSRecorrentes g_gerador;
std::unique_ptr<TCentralNotificacoes> g_central;

QString Moeda(const db::Decimal &v)
{
    return QStringLiteral("R$ ") + v.toBrazilian(2);
}

// Writes the day-first form that LerDataDoCertificado reads back, so a certificate's expiry
// survives the trip through text. A change of format here needs the same change there.
QString Data(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The lambdas look up the connection, the company and the folder at each call and store none of
// them, so a centre may be built before Dados exists and follows a later change of company.
TFonteNotificacoes FontePadrao()
{
    TFonteNotificacoes f;
    f.Conexao = []() -> db::Connection * { return Dados ? &Dados->Conexao : nullptr; };
    // Without an open company record, or when reading it throws, the answer is 0. Queries filtered
    // by company then run with company 0 instead of failing.
    f.Empresa = []() -> int {
        try {
            if (Dados && Dados->qryEmpresa.Ativa() && !Dados->qryEmpresa.Vazia())
                return int(Dados->qryEmpresa.Inteiro(QStringLiteral("CODIGO")));
        } catch (...) {
        }
        return 0;
    };
    f.PastaPrograma = [] { return atualizacao::Atualizador().PastaPrograma(); };
    f.Hoje = [] { return QDate::currentDate(); };
    return f;
}

} // namespace

void DefinirGeradorDeRecorrencia(TGerarOSRecorrentes aGerador)
{
    g_gerador = std::move(aGerador);
}

// Returns the expiry as dd/MM/yyyy text, or an empty string when the company has no settings row
// or no certificate path. Errors from opening the certificate are not caught here: under
// ChecarCertificado they end in the log through Checar.
QString ValidadeDoCertificadoA1(db::Connection &aConexao, int aEmpresa)
{
    db::Query q(aConexao);
    q.exec(QStringLiteral("select CAMINHO_CERTIFICADO, SENHACERTIFICADO from VENDAS_PARAMETROS where EMPRESA = :EMP"),
           {{QStringLiteral("EMP"), aEmpresa}});
    if (!q.next())
        return QString();
    const QString caminho = q.field(0).asString().trimmed();
    const QString senha = cripto::revelarSegredo(q.field(1).asString().trimmed());
    q.close();
    if (caminho.isEmpty())
        return QString();
    const dfe::Certificado cert = dfe::CertificadoA1::carregaPfx(caminho, senha);
    // The local date is taken, not the UTC one. In a UTC-3 zone an expiry at 02:00 UTC on the 10th
    // is 23:00 on the 9th, so the 9th is the day shown and counted.
    return Data(cert->validade().toLocalTime().date());
}

// Accepts dd/MM/yyyy and yyyy-MM-dd around optional blanks; anything else gives an invalid date,
// and callers have to test isValid. The patterns check the shape and fromString the calendar:
// 31/02/2024 matches the first pattern but still comes out invalid. ChecarIbpt uses it as well.
QDate LerDataDoCertificado(const QString &aTexto)
{
    const QString t = aTexto.trimmed();
    static const QRegularExpression br(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (br.match(t).hasMatch())
        return QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (iso.match(t).hasMatch())
        return QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return QDate();
}

// Quando is stamped with the moment of construction, and Ordenar uses it to put the newer of two
// notices of equal level first.
TNotificacao::TNotificacao(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo,
                           const QString &aDetalhe, const QString &aTextoAcao, const QString &aAcaoMenu, bool aFixa)
    : Id(aId), Nivel(aNivel), Titulo(aTitulo), Detalhe(aDetalhe), TextoAcao(aTextoAcao), AcaoMenu(aAcaoMenu),
      Quando(QDateTime::currentDateTime()), Fixa(aFixa)
{
}

// Created at the first call. After LiberarNotificacoes the next call builds a new, empty centre,
// so a reference kept from before the release must not be used again.
TCentralNotificacoes &Notificacoes()
{
    if (!g_central)
        g_central = std::make_unique<TCentralNotificacoes>();
    return *g_central;
}

void LiberarNotificacoes()
{
    g_central.reset();
}

TCentralNotificacoes::TCentralNotificacoes()
    : TCentralNotificacoes(TFonteNotificacoes())
{
}

// Fills in the callbacks the caller left empty and keeps the given ones, so one source, such as
// the clock, can be replaced alone.
TCentralNotificacoes::TCentralNotificacoes(TFonteNotificacoes aFonte)
    : FFonte(std::move(aFonte))
{
    const TFonteNotificacoes p = FontePadrao();
    if (!FFonte.Conexao) FFonte.Conexao = p.Conexao;
    if (!FFonte.Empresa) FFonte.Empresa = p.Empresa;
    if (!FFonte.PastaPrograma) FFonte.PastaPrograma = p.PastaPrograma;
    if (!FFonte.Hoje) FFonte.Hoje = p.Hoje;
    if (!FFonte.ValidadeCertificado) {
        // The lambda holds this object's address, so the centre has to stay where it was built: a
        // copy or a moved instance would still ask the old one. It goes through Conexao() and
        // EmpresaAtual() to use whichever sources are set, given or default.
        FFonte.ValidadeCertificado = [this]() -> QString {
            db::Connection *c = Conexao();
            return c ? ValidadeDoCertificadoA1(*c, EmpresaAtual()) : QString();
        };
    }
}

// The ids are the keys stored in NOTIFICACAO_CONFIG and the ones the checks pass to Acrescentar.
// Renaming one here alone would leave its saved setting and its notices under the old id.
QList<TItemCatalogo> TCentralNotificacoes::Catalogo()
{
    return {
        {QStringLiteral("CERT_VENCIDO"), QStringLiteral("Certificado digital vencido ou vencendo")},
        {QStringLiteral("NFCE_CONTINGENCIA"), QStringLiteral("NFC-e em contingência aguardando transmissão")},
        {QStringLiteral("DOC_REJEITADO"), QStringLiteral("NFC-e rejeitada sem tratamento")},
        {QStringLiteral("NFE_ABERTA"), QStringLiteral("NF-e digitada e nunca transmitida")},
        {QStringLiteral("MDFE_ABERTO"), QStringLiteral("MDF-e transmitido sem encerramento")},
        {QStringLiteral("MIGRACAO"), QStringLiteral("Migração de banco pendente ou com erro")},
        {QStringLiteral("ATUALIZACAO"), QStringLiteral("Nova versão do sistema disponível")},
        {QStringLiteral("IBPT"), QStringLiteral("Tabela IBPT ausente ou vencida (Lei 12.741)")},
        {QStringLiteral("ZAP_FALHA"), QStringLiteral("Mensagem do Falcira que não foi entregue")},
        {QStringLiteral("CRECEBER"), QStringLiteral("Contas a receber vencidas")},
        {QStringLiteral("CPAGAR"), QStringLiteral("Contas a pagar vencidas ou vencendo hoje")},
        {QStringLiteral("ORCAMENTO"), QStringLiteral("Orçamentos prestes a expirar")},
        {QStringLiteral("OS_ATRASADA"), QStringLiteral("O.S. com prazo de entrega estourado")},
        {QStringLiteral("OS_RECORRENCIA"), QStringLiteral("O.S. geradas por contrato de recorrência")},
        {QStringLiteral("PRODUTO_SEM_NCM"), QStringLiteral("Produto ativo sem NCM (bloqueia emissão)")},
        {QStringLiteral("ESTOQUE"), QStringLiteral("Estoque negativo ou abaixo do mínimo")},
        {QStringLiteral("BACKUP"), QStringLiteral("Backup do banco atrasado")},
        {QStringLiteral("NOVIDADES"), QStringLiteral("Recursos que estrearam na versão instalada")},
    };
}

// A connection that exists but is closed counts as none, so callers have a single case to test:
// nullptr.
db::Connection *TCentralNotificacoes::Conexao() const
{
    db::Connection *c = FFonte.Conexao ? FFonte.Conexao() : nullptr;
    return c && c->isOpen() ? c : nullptr;
}

int TCentralNotificacoes::EmpresaAtual() const
{
    try {
        return FFonte.Empresa ? FFonte.Empresa() : 0;
    } catch (...) {
        return 0;
    }
}

QDate TCentralNotificacoes::Hoje() const
{
    return FFonte.Hoje ? FFonte.Hoje() : QDate::currentDate();
}

// Reads the company's rows into two maps keyed by upper-case id: FDesligadas for the kinds turned
// off, where presence alone counts, and FSilencio for the date a silence ends. A kind without a
// row is on.
void TCentralNotificacoes::CarregarConfig()
{
    FDesligadas.clear();
    FSilencio.clear();
    // Set before the attempt, so a failed load counts as loaded too. Otherwise each Habilitada
    // call would query again and log again while the database is out of reach; the next Avaliar
    // tries afresh.
    FConfigCarregada = true;
    try {
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        db::Query q(*c);
        q.exec(QStringLiteral("select ID, ATIVO, SILENCIAR_ATE from NOTIFICACAO_CONFIG where FK_EMPRESA = :EMP"),
               {{QStringLiteral("EMP"), EmpresaAtual()}});
        while (q.next()) {
            const QString id = q.field(0).asString().trimmed().toUpper();
            // Just an N turns a kind off; null, blank or another value leaves it on.
            if (q.field(1).asString().trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
                FDesligadas.insert(id, true);
            if (!q.field(2).isNull())
                FSilencio.insert(id, q.field(2).asDate());
        }
        c->commit();
    } catch (const std::exception &e) {
        // Rows read before the failure are dropped, so a broken load means every kind is on, not
        // that a random part of the settings applies.
        FDesligadas.clear();
        FSilencio.clear();
        TLog::Aviso(CTX, QStringLiteral("config indisponivel"), QString::fromUtf8(e.what()));
    }
}

bool TCentralNotificacoes::LigadaNaEmpresa(const QString &aId)
{
    if (!FConfigCarregada)
        CarregarConfig();
    return !FDesligadas.contains(aId.toUpper());
}

// oAte receives the stored date even when it has passed and the answer is false; it is null when
// no date is stored. The end date itself is no longer silent: with the 13th stored, the 12th is
// silent and the 13th shows the notice again.
bool TCentralNotificacoes::SilenciadaAte(const QString &aId, QDate &oAte)
{
    if (!FConfigCarregada)
        CarregarConfig();
    oAte = QDate();
    const auto it = FSilencio.constFind(aId.toUpper());
    if (it == FSilencio.constEnd())
        return false;
    oAte = *it;
    return Hoje() < oAte;
}

bool TCentralNotificacoes::Habilitada(const QString &aId)
{
    QDate ate;
    return LigadaNaEmpresa(aId) && !SilenciadaAte(aId, ate);
}

// Turning a kind on or off also ends its silence, in the row and in memory. A notice of that kind
// already in the list stays there, and no change is announced.
void TCentralNotificacoes::DefinirHabilitada(const QString &aId, bool aValor)
{
    const QString id = aId.toUpper();
    try {
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        c->execute(QStringLiteral("update or insert into NOTIFICACAO_CONFIG (FK_EMPRESA, ID, ATIVO, SILENCIAR_ATE) "
                                  "values (:EMP, :ID, :AT, null) matching (FK_EMPRESA, ID)"),
                   {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("ID"), id},
                    {QStringLiteral("AT"), aValor ? QStringLiteral("S") : QStringLiteral("N")}});
        c->commit();
    } catch (const std::exception &e) {
        // The maps are left as they were when the write fails, so memory does not claim a setting
        // the database lacks.
        TLog::Erro(CTX, QStringLiteral("gravar config ") + aId, QString::fromUtf8(e.what()));
        return;
    }
    // The row is committed by now, so a first load here already contains it; the edits below then
    // repeat the same state without harm.
    if (!FConfigCarregada)
        CarregarConfig();
    FSilencio.remove(id);
    if (aValor)
        FDesligadas.remove(id);
    else
        FDesligadas.insert(id, true);
}

// Silences a kind and takes its notices off the list at once. The row is written with ATIVO 'S',
// so silencing a kind that was off turns it back on once the date arrives.
void TCentralNotificacoes::SilenciarAte(const QString &aId, int aDias)
{
    const QString id = aId.toUpper();
    // At least one day: 0 or -5 gives tomorrow, which keeps the notice away for today. With 3 days
    // on the 10th the date is the 13th, so the 10th, 11th and 12th are silent.
    const QDate ate = Hoje().addDays(std::max(1, aDias));
    try {
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        c->execute(QStringLiteral("update or insert into NOTIFICACAO_CONFIG (FK_EMPRESA, ID, ATIVO, SILENCIAR_ATE) "
                                  "values (:EMP, :ID, 'S', :ATE) matching (FK_EMPRESA, ID)"),
                   {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("ID"), id}, {QStringLiteral("ATE"), ate}});
        c->commit();
    } catch (const std::exception &e) {
        TLog::Erro(CTX, QStringLiteral("silenciar ") + aId, QString::fromUtf8(e.what()));
        return;
    }
    if (!FConfigCarregada)
        CarregarConfig();
    FDesligadas.remove(id);
    FSilencio.insert(id, ate);
    Remover(aId);
}

// Clears the silence date and leaves ATIVO alone, so a kind that is off stays off. It runs no
// check: the notice comes back with the next evaluation or publication. With no row for the kind,
// the update touches nothing.
void TCentralNotificacoes::ReativarAgora(const QString &aId)
{
    const QString id = aId.toUpper();
    try {
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        c->execute(QStringLiteral("update NOTIFICACAO_CONFIG set SILENCIAR_ATE = null where FK_EMPRESA = :EMP and ID = :ID"),
                   {{QStringLiteral("EMP"), EmpresaAtual()}, {QStringLiteral("ID"), id}});
        c->commit();
    } catch (const std::exception &e) {
        TLog::Erro(CTX, QStringLiteral("reativar ") + aId, QString::fromUtf8(e.what()));
        return;
    }
    FSilencio.remove(id);
}

// Exceptions from the handler stop here. The list has already changed by then, and Avaliar relies
// on this call returning to clear FAvaliando; an escaping exception would block later evaluations.
void TCentralNotificacoes::Mudou()
{
    if (!AoMudar)
        return;
    try {
        AoMudar(this);
    } catch (const std::exception &e) {
        TLog::Erro(CTX, QStringLiteral("aviso de mudanca"), QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Erro(CTX, QStringLiteral("aviso de mudanca"), QStringLiteral("falha desconhecida"));
    }
}

void TCentralNotificacoes::Remover(const QString &aId)
{
    // Walks backwards because removeAt shifts the later items down; going forwards would skip the
    // neighbour of a removed one. One id can have several notices, so the loop does not stop at
    // the first hit.
    for (int i = int(FLista.size()) - 1; i >= 0; --i)
        if (FLista[i].Id.compare(aId, Qt::CaseInsensitive) == 0)
            FLista.removeAt(i);
    // Announced even when no notice matched.
    Mudou();
}

// Replaces any notices of the same id with a new one at the head of the list, whatever its level.
// It stays until it is removed or the next Avaliar empties the list, since no check recreates it
// as such. Returns false, changing nothing, when the kind is off or silenced.
bool TCentralNotificacoes::Publicar(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo,
                                    const QString &aDetalhe, const QString &aTextoAcao, const QString &aAcaoMenu,
                                    bool aFixa)
{
    if (!Habilitada(aId))
        return false;
    // Remover announces a change too, so the handler runs twice for one publication, the first
    // time with the old notice gone and the new one not yet in.
    Remover(aId);
    FLista.insert(0, TNotificacao(aId, aNivel, aTitulo, aDetalhe, aTextoAcao, aAcaoMenu, aFixa));
    Mudou();
    return true;
}

int TCentralNotificacoes::TotalNaoLidas() const
{
    return int(std::count_if(FLista.begin(), FLista.end(), [](const TNotificacao &n) { return !n.Lida; }));
}

// The most serious level in the list, read notices included. It relies on the enum's values rising
// with severity, as Ordenar does. An empty list gives nvSucesso.
TNivelNotificacao TCentralNotificacoes::NivelMaximo() const
{
    TNivelNotificacao m = nvSucesso;
    for (const TNotificacao &n : FLista)
        m = std::max(m, n.Nivel);
    return m;
}

// Announces no change, so whoever calls it has to refresh the counter and the cards.
void TCentralNotificacoes::MarcarTodasLidas()
{
    for (TNotificacao &n : FLista)
        n.Lida = true;
}

// The way a check adds a notice during an evaluation: appended unsorted and unannounced, because
// Avaliar sorts and announces once at the end. Unlike Publicar it keeps earlier notices of the
// same id, so bills due today and bills overdue can stand side by side under CPAGAR. Critical
// notices are made fixed.
void TCentralNotificacoes::Acrescentar(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo,
                                       const QString &aDetalhe, const QString &aTextoAcao, const QString &aAcaoMenu)
{
    if (!Habilitada(aId))
        return;
    FLista.append(TNotificacao(aId, aNivel, aTitulo, aDetalhe, aTextoAcao, aAcaoMenu, aNivel == nvCritico));
}

// Runs a count and returns it with the optional second column, a sum. Without a connection, or
// when the query fails, it throws, so callers run it inside Checar. Without a row the count is -1,
// which the callers' tests treat like zero.
QPair<qint64, db::Decimal> TCentralNotificacoes::Contar(const QString &aSql)
{
    db::Connection *c = Conexao();
    if (!c)
        throw std::runtime_error("sem conexão com o banco");
    db::Query q(*c);
    q.prepare(aSql);
    // Queries over the whole database, such as the one on SCHEMA_MIGRACAO, have no EMP parameter,
    // so it is bound just where the SQL names it.
    if (q.paramNames().contains(QStringLiteral("EMP")))
        q.bind(QStringLiteral("EMP"), EmpresaAtual());
    q.exec();
    QPair<qint64, db::Decimal> r{-1, db::Decimal()};
    if (q.next()) {
        r.first = q.field(0).asInt();
        if (q.fieldCount() > 1)
            r.second = q.field(1).asDecimal();
        q.close();
    }
    c->commit();
    return r;
}

namespace {
// Runs one check; its failure is logged at its own level and leaves the other checks alone.
template <class F>
void Checar(TNivelLog nivel, const QString &operacao, F &&f)
{
    // An exception let through here would abandon the rest of Avaliar and leave FAvaliando set,
    // after which neither Avaliar nor RecontarNFCe would do anything.
    try {
        f();
    } catch (const std::exception &e) {
        TLog::Escrever(nivel, CTX, operacao, QString::fromUtf8(e.what()));
    } catch (...) {
        TLog::Escrever(nivel, CTX, operacao, QStringLiteral("falha desconhecida"));
    }
}
} // namespace

void TCentralNotificacoes::ChecarCertificado()
{
    Checar(TNivelLog::nlErro, QStringLiteral("certificado"), [this] {
        // No certificate gives empty text, hence an invalid date and no notice: a company without
        // one is not warned.
        const QDate venc = LerDataDoCertificado(FFonte.ValidadeCertificado ? FFonte.ValidadeCertificado() : QString());
        if (!venc.isValid())
            return;
        const QDate hoje = Hoje();
        const QString acao = QStringLiteral("Configurações fiscais"), menu = QStringLiteral("MnConfigFiscais");
        const QString data = Data(venc);
        if (venc < hoje) {
            Acrescentar(QStringLiteral("CERT_VENCIDO"), nvCritico, QStringLiteral("Certificado digital VENCIDO"),
                        QStringLiteral("Venceu em ") + data + QStringLiteral(". Nenhum documento fiscal será autorizado até a renovação."),
                        acao, menu);
            return;
        }
        // Zero or more here, since past dates have returned. 0 to 3 days is critical, 4 to 7 a
        // warning, 8 to 15 information, and beyond that nothing. On the 10th, an expiry on the
        // 16th gives 6 and a warning. One that expires today gives 0 and is critical, but not yet
        // called expired.
        const qint64 d = hoje.daysTo(venc);
        if (d <= 3)
            Acrescentar(QStringLiteral("CERT_VENCIDO"), nvCritico, QStringLiteral("Certificado vence em %1 dia(s)").arg(d),
                        QStringLiteral("Vencimento em ") + data + QStringLiteral(". Renove agora para não parar a emissão."),
                        acao, menu);
        else if (d <= 15)
            Acrescentar(QStringLiteral("CERT_VENCIDO"), d <= 7 ? nvAviso : nvInfo,
                        QStringLiteral("Certificado vence em %1 dias").arg(d),
                        QStringLiteral("Vencimento em ") + data + QStringLiteral("."), acao, menu);
    });
}

namespace {

// Checks 2 to 6: one count each.
struct Contagem {
    // The key in NOTIFICACAO_CONFIG, and what EhDaNFCe picks the receipt checks by.
    const char *id;
    TNivelLog nivelLog;
    const char *operacao;
    QString sql;
    TNivelNotificacao nivel;
    // The title holds the count, and RecontarNFCe compares titles to find out whether it changed,
    // so a title without %1 would hide a new count.
    QString titulo; // %1 = count
    QString detalhe;
    const char *acao;
    const char *menu;
};

// Each query returns one number, and a number above zero becomes a notice. The day limits are
// filled into the SQL here, while the %1 of the titles stays open until the count is known. In the
// MDF-e query, coalesce matters: with a null XML the negated test would be null and the row would
// drop out of the count.
QList<Contagem> Contagens()
{
    return {
        {"NFCE_CONTINGENCIA", TNivelLog::nlErro, "contingencia",
         QStringLiteral("select count(*) from NFCE_MASTER where SITUACAO = 'O' and FKEMPRESA = :EMP and MODELO = '65' "
                        "and coalesce(NUMERO, 0) > 0"),
         nvCritico, QStringLiteral("%1 NFC-e em contingência"),
         QStringLiteral("Transmita em até 24 horas da emissão para não perder a autorização."), "Abrir NFC-e", "MnNFCe"},
        {"DOC_REJEITADO", TNivelLog::nlErro, "rejeitadas",
         QStringLiteral("select count(*) from NFCE_MASTER where SITUACAO = 'R' and FKEMPRESA = :EMP and MODELO = '65' "
                        "and coalesce(NUMERO, 0) > 0 and DATA_EMISSAO >= dateadd(-%1 day to current_date)").arg(60),
         nvAviso, QStringLiteral("%1 NFC-e rejeitada(s) nos últimos 60 dias"),
         QStringLiteral("O número foi consumido e a nota não foi autorizada. Corrija e retransmita."), "Abrir NFC-e", "MnNFCe"},
        {"NFE_ABERTA", TNivelLog::nlErro, "nfe aberta",
         QStringLiteral("select count(*) from NFE_MASTER where SITUACAO = '1' and FKEMPRESA = :EMP and coalesce(NUMERO, 0) > 0 "
                        "and DATA_EMISSAO between dateadd(-%1 day to current_date)\nand dateadd(-2 day to current_date)").arg(60),
         nvAviso, QStringLiteral("%1 NF-e em aberto há mais de 2 dias"),
         QStringLiteral("Digitada(s) nos últimos %1 dias e ainda não transmitida(s).").arg(60), "Abrir NF-e", "MnNFe"},
        {"MDFE_ABERTO", TNivelLog::nlErro, "mdfe",
         QStringLiteral("select count(*) from MDFE_MASTER where SITUACAO = 'T' and FK_EMPRESA = :EMP and DATA_EMISSAO is not null "
                        "and (current_date - DATA_EMISSAO) > 30 and not (coalesce(XML, '') containing '<tpAmb>2</tpAmb>')"),
         nvCritico, QStringLiteral("%1 MDF-e sem encerramento"),
         QStringLiteral("Transmitido há mais de 30 dias. Encerre para evitar multa em fiscalização."), "Abrir MDF-e", "MnMDFe"},
        {"MIGRACAO", TNivelLog::nlAviso, "migracoes indisponivel",
         QStringLiteral("select count(*) from SCHEMA_MIGRACAO where SITUACAO = 'E'"),
         nvCritico, QStringLiteral("%1 migração(ões) de banco com erro"),
         QStringLiteral("O banco pode estar sem coluna que o sistema espera. Veja o detalhe e a mensagem."),
         "Estado do banco", "MnEstadoBanco"},
    };
}

// Selects the rows that RecontarNFCe counts again. A new receipt check has to be added here too,
// or it is refreshed by full evaluations alone.
bool EhDaNFCe(const char *id)
{
    return qstrcmp(id, "NFCE_CONTINGENCIA") == 0 || qstrcmp(id, "DOC_REJEITADO") == 0;
}

// Higher level first, then newer first. The sort is stable, so notices with the same level and
// time stay in the order the checks added them.
void Ordenar(QList<TNotificacao> &lista)
{
    std::stable_sort(lista.begin(), lista.end(), [](const TNotificacao &a, const TNotificacao &b) {
        if (a.Nivel != b.Nivel)
            return a.Nivel > b.Nivel;
        return a.Quando > b.Quando;
    });
}

} // namespace

// Each count has its own Checar, so a missing table costs one notice and not the rest of the row
// of counts.
void TCentralNotificacoes::ChecarContagens()
{
    for (const Contagem &c : Contagens()) {
        Checar(c.nivelLog, QString::fromUtf8(c.operacao), [&] {
            const qint64 n = Contar(c.sql).first;
            if (n > 0)
                Acrescentar(QString::fromUtf8(c.id), c.nivel, c.titulo.arg(n), c.detalhe, QString::fromUtf8(c.acao),
                            QString::fromUtf8(c.menu));
        });
    }
}

// Updates the receipt notices in place, without the other checks and without losing the read marks
// of the rest of the list. During an evaluation it returns at once, because that run is rebuilding
// the same list and its handler may call back here.
void TCentralNotificacoes::RecontarNFCe()
{
    if (FAvaliando)
        return;
    bool mudou = false;
    for (const Contagem &c : Contagens()) {
        if (!EhDaNFCe(c.id))
            continue;
        const QString id = QString::fromUtf8(c.id);
        // A failed count leaves the notice as it stood.
        Checar(c.nivelLog, QString::fromUtf8(c.operacao), [&] {
            const qint64 n = Contar(c.sql).first;
            int pos = -1;
            for (int i = 0; i < FLista.size() && pos < 0; ++i)
                if (FLista[i].Id.compare(id, Qt::CaseInsensitive) == 0)
                    pos = i;
            // Nothing left to report: the notice goes. When there was none, nothing changed and no
            // announcement follows.
            if (n <= 0) {
                if (pos >= 0) {
                    FLista.removeAt(pos);
                    mudou = true;
                }
                return;
            }
            const QString titulo = c.titulo.arg(n);
            if (pos >= 0) {
                // A different title means a different count, up or down: going from 3 to 4 makes
                // the notice unread again, while a count that stays at 3 keeps its read mark. Its
                // time and place in the list stay as they were.
                if (FLista[pos].Titulo != titulo) {
                    FLista[pos].Titulo = titulo;
                    FLista[pos].Lida = false;
                    mudou = true;
                }
                return;
            }
            // Asked just for a notice about to enter; one already in the list is updated or
            // removed whatever the settings say.
            if (!Habilitada(id))
                return;
            FLista.append(TNotificacao(id, c.nivel, titulo, c.detalhe, QString::fromUtf8(c.acao), QString::fromUtf8(c.menu),
                                       c.nivel == nvCritico));
            // A new notice is appended at the end, so the list is sorted again to bring it to the
            // place its level calls for.
            Ordenar(FLista);
            mudou = true;
        });
    }
    // One announcement for both counts, and none when neither changed anything.
    if (mudou)
        Mudou();
}

void TCentralNotificacoes::ChecarAtualizacao()
{
    Checar(TNivelLog::nlAviso, QStringLiteral("atualizacao"), [this] {
        // The folder and the relative path are joined as they are, so PastaPrograma has to end
        // with a separator; ChecarBackup depends on that too. A missing marker file is the normal
        // case of no update waiting, so it returns without logging.
        QFile f(FFonte.PastaPrograma() + QStringLiteral("atualizacao/pronta/_pacote.ok"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        // The marker's content is the version shown in the title. An empty file gives no notice.
        const QString versao = QString::fromUtf8(f.readAll()).trimmed();
        if (versao.isEmpty())
            return;
        Acrescentar(QStringLiteral("ATUALIZACAO"), nvInfo, QStringLiteral("Versão ") + versao + QStringLiteral(" pronta para instalar"),
                    QStringLiteral("Já está baixada e conferida. A troca leva alguns segundos e acontece ao fechar o sistema."),
                    QStringLiteral("Instalar agora"), QStringLiteral("MnAtualiza"));
    });
}

void TCentralNotificacoes::ChecarIbpt()
{
    Checar(TNivelLog::nlAviso, QStringLiteral("ibpt indisponivel"), [this] {
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        db::Query q(*c);
        // One row stands for the whole table: its end date is taken as the validity of all of it,
        // and no row means the table was not imported.
        q.exec(QStringLiteral("select first 1 VIGENCIAFIM from IBPT where CODIGO <> '00000000'"));
        const bool temLinha = q.next();
        // Copied before the query is closed and the transaction committed, since the checks below
        // need it after both.
        const QString vigencia = temLinha ? q.field(0).asString() : QString();
        if (temLinha)
            q.close();
        c->commit();
        const QString acao = QStringLiteral("Importar IBPT"), menu = QStringLiteral("MnIBPT");
        if (!temLinha) {
            Acrescentar(QStringLiteral("IBPT"), nvAviso, QStringLiteral("Tabela IBPT não importada"),
                        QStringLiteral("O valor aproximado dos tributos (Lei 12.741) sairá zerado nos documentos."), acao, menu);
            return;
        }
        const QDate fim = LerDataDoCertificado(vigencia);
        // The last day still counts as valid: a table ending on the 30th is reported from the 31st
        // or the 1st on. A date in neither known form gives no notice.
        if (fim.isValid() && fim < Hoje())
            Acrescentar(QStringLiteral("IBPT"), nvAviso, QStringLiteral("Tabela IBPT vencida"),
                        QStringLiteral("Vigência terminou em ") + Data(fim) + QStringLiteral(". Baixe a versão nova no site do IBPT e importe."),
                        acao, menu);
    });
}

void TCentralNotificacoes::ChecarRecorrencia()
{
    // Generating orders is a write: only when the notice is on, and under a row lock of the
    // company's setting so that two back offices never generate the same contracts twice.
    Checar(TNivelLog::nlAviso, QStringLiteral("recorrencia indisponivel"), [this] {
        // Acrescentar asks the same question, but too late: the orders would exist by then. A kind
        // that is off or silenced therefore generates nothing at all, instead of generating
        // unseen.
        if (!Habilitada(QStringLiteral("OS_RECORRENCIA")) || !g_gerador)
            return;
        db::Connection *c = Conexao();
        if (!c)
            throw std::runtime_error("sem conexão com o banco");
        // No wait: when another terminal holds the row, the statement fails at once with a
        // conflict instead of blocking this evaluation until the other one is done.
        auto tx = c->newTransaction(db::TxOptions::readCommittedNoWait());
        tx->start();
        try {
            db::Query q(*c, tx.get());
            // Names the key columns alone, so a saved ATIVO or silence date is kept; the write is
            // there for the lock. It also creates the row for a company that has none, as there
            // would otherwise be nothing to lock.
            q.exec(QStringLiteral("update or insert into NOTIFICACAO_CONFIG (FK_EMPRESA, ID) values (:EMP, 'OS_RECORRENCIA') "
                                  "matching (FK_EMPRESA, ID)"),
                   {{QStringLiteral("EMP"), EmpresaAtual()}});
        } catch (const db::Error &e) {
            // A conflict means another terminal is at work, which is normal: it is logged as
            // information and no notice appears. Other errors go on to Checar.
            if (e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict) {
                TLog::Info(CTX, QStringLiteral("recorrencia"), QStringLiteral("outro terminal esta gerando agora"));
                return;
            }
            throw;
        }
        int geradas = 0;
        QString msg;
        const bool ok = g_gerador(geradas, msg);
        // Committed after the generator has returned, since the commit releases the row. Done
        // earlier, a second terminal could start generating while this one is still at it.
        tx->commit();
        // Three outcomes: a failure shows the start of the generator's message, at most 220
        // characters; success with new orders shows their number; success with none shows nothing.
        if (!ok)
            Acrescentar(QStringLiteral("OS_RECORRENCIA"), nvAviso, QStringLiteral("Recorrência de O.S. falhou"), msg.left(220),
                        QStringLiteral("Ordens de serviço"), QStringLiteral("MnServicos"));
        else if (geradas > 0)
            Acrescentar(QStringLiteral("OS_RECORRENCIA"), nvSucesso, QStringLiteral("%1 O.S. gerada(s) por recorrência").arg(geradas),
                        QStringLiteral("Contratos vencidos hoje já viraram ordem de serviço."),
                        QStringLiteral("Ordens de serviço"), QStringLiteral("MnServicos"));
    });
}

void TCentralNotificacoes::ChecarBackup()
{
    Checar(TNivelLog::nlAviso, QStringLiteral("backup"), [this] {
        const QString acao = QStringLiteral("Fazer backup"), menu = QStringLiteral("MnBackup");
        const QString titulo = QStringLiteral("Nenhum backup foi feito ainda");
        QDir pasta(FFonte.PastaPrograma() + QStringLiteral("backup"));
        if (!pasta.exists()) {
            Acrescentar(QStringLiteral("BACKUP"), nvAviso, titulo,
                        QStringLiteral("A pasta de backup nem existe. Um disco que falhar leva a loja junto."), acao, menu);
            return;
        }
        // QDir::Time puts the newest file first, and the age below is taken from that one.
        // Subfolders are not searched.
        const QFileInfoList arquivos = pasta.entryInfoList({QStringLiteral("*.fbk")}, QDir::Files, QDir::Time);
        if (arquivos.isEmpty()) {
            Acrescentar(QStringLiteral("BACKUP"), nvAviso, titulo,
                        QStringLiteral("A pasta de backup está vazia. Um disco que falhar leva a loja junto."), acao, menu);
            return;
        }
        const QDate ultimo = arquivos.first().lastModified().date();
        // Whole calendar days, whatever the hour: a last backup on the 1st gives 7 on the 8th and
        // a notice, but 6 on the 7th and none.
        const qint64 dias = ultimo.daysTo(Hoje());
        if (dias >= 7)
            Acrescentar(QStringLiteral("BACKUP"), nvAviso, QStringLiteral("Backup atrasado há %1 dias").arg(dias),
                        QStringLiteral("O último foi em ") + Data(ultimo) + QStringLiteral("."), acao, menu);
    });
}

void TCentralNotificacoes::ChecarNovidades()
{
    Checar(TNivelLog::nlAviso, QStringLiteral("novidades"), [this] {
        const int n = TMenuNovidades::TotalNovas();
        const QString versao = TMenuNovidades::VersaoInstalada();
        // Singular and plural have their own texts, since the wording differs beyond the number.
        // Zero gives no notice.
        if (n == 1)
            Acrescentar(QStringLiteral("NOVIDADES"), nvSucesso, QStringLiteral("1 novidade na versão ") + versao,
                        QStringLiteral("Está marcada com NOVO no menu. Veja o que ela faz e abra daqui mesmo."),
                        QStringLiteral("Ver a novidade"), QStringLiteral("MnNovidadesVersao"));
        else if (n > 1)
            Acrescentar(QStringLiteral("NOVIDADES"), nvSucesso, QString::number(n) + QStringLiteral(" novidades na versão ") + versao,
                        QStringLiteral("Estão marcadas com NOVO no menu, cada uma na categoria dela. Veja o que fazem e abra daqui mesmo."),
                        QStringLiteral("Ver as novidades"), QStringLiteral("MnNovidadesVersao"));
    });
}

// Rebuilds the list from nothing, so read marks and notices put in by Publicar do not survive it.
// Each check has its own error barrier, and their order matters just for ties in the final sort.
void TCentralNotificacoes::Avaliar()
{
    if (FAvaliando)
        return;
    FAvaliando = true;
    const QDateTime inicio = TLog::Inicio(CTX, QStringLiteral("avaliar"));
    FLista.clear();
    // Forces a fresh read, so settings changed from another terminal, or missed in a failed load,
    // take effect in this run.
    FConfigCarregada = false;
    CarregarConfig();

    ChecarCertificado();
    ChecarContagens();
    ChecarAtualizacao();
    ChecarIbpt();
    Checar(TNivelLog::nlAviso, QStringLiteral("falcira indisponivel"), [this] {
        const qint64 falhas = Contar(QStringLiteral("select count(*) from MENSAGEM_ZAP where STATUS = 'FALHA' and "
                                                    "DATA >= dateadd(-7 day to current_date)")).first;
        if (falhas > 0)
            Acrescentar(QStringLiteral("ZAP_FALHA"), nvAviso, QStringLiteral("%1 mensagem(ns) não entregue(s) no WhatsApp").arg(falhas),
                        QStringLiteral("A fila do Falcira não retenta. Reenvie pelo sistema."), QStringLiteral("Falcira"),
                        QStringLiteral("MnWhatsApp"));
        // Looks at messages from yesterday back to 60 days ago; today's may still be on their way.
        // It shares one Checar with the failures above, so if that count throws, this one is
        // skipped too.
        const qint64 paradas = Contar(QStringLiteral("select count(*) from MENSAGEM_ZAP where STATUS = 'PENDENTES' and DATA "
                                                     "between dateadd(-%1 day to current_date)\nand (current_date - 1)").arg(60)).first;
        if (paradas > 0)
            Acrescentar(QStringLiteral("ZAP_FALHA"), nvAviso, QStringLiteral("%1 mensagem(ns) parada(s) na fila").arg(paradas),
                        QStringLiteral("Aguardando desde ontem. O Falcira pode estar fechado ou desconectado."),
                        QStringLiteral("Falcira"), QStringLiteral("MnWhatsApp"));
    });
    Checar(TNivelLog::nlErro, QStringLiteral("creceber"), [this] {
        // The inner coalesce is for rows without a balance, the outer one for the sum, which is
        // null over no rows.
        const auto r = Contar(QStringLiteral("select count(*), coalesce(sum(VL_RESTANTE), 0) from CRECEBER where FKEMPRESA = :EMP "
                                             "and not (SITUACAO = 'T') and DTVENCIMENTO < current_date and coalesce(VL_RESTANTE, 0) > 0"));
        if (r.first > 0)
            Acrescentar(QStringLiteral("CRECEBER"), nvAviso, QStringLiteral("%1 título(s) vencido(s) a receber").arg(r.first),
                        QStringLiteral("Saldo devedor em atraso: ") + Moeda(r.second)
                            + QStringLiteral(" (o card do painel usa outra janela e soma o valor cheio)."),
                        QStringLiteral("Contas a receber"), QStringLiteral("MnContasReceber"));
    });
    Checar(TNivelLog::nlErro, QStringLiteral("cpagar"), [this] {
        // One query for both cases: %1 becomes = for bills due today and < for overdue ones, so a
        // bill is never in both. A bill without a remaining balance recorded counts with its full
        // value.
        const QString base = QStringLiteral("select count(*), coalesce(sum(coalesce(VL_RESTANTE, VALOR)), 0) from CPAGAR where "
                                            "FKEMPRESA = :EMP and SITUACAO = 'A' and DTVENCIMENTO %1 current_date");
        const auto hoje = Contar(base.arg(QStringLiteral("=")));
        if (hoje.first > 0)
            Acrescentar(QStringLiteral("CPAGAR"), nvAviso, QStringLiteral("%1 conta(s) a pagar vence(m) hoje").arg(hoje.first),
                        QStringLiteral("Total do dia: ") + Moeda(hoje.second) + QStringLiteral("."),
                        QStringLiteral("Contas a pagar"), QStringLiteral("MnContasPagar"));
        const auto atraso = Contar(base.arg(QStringLiteral("<")));
        if (atraso.first > 0)
            Acrescentar(QStringLiteral("CPAGAR"), nvAviso, QStringLiteral("%1 conta(s) a pagar em atraso").arg(atraso.first),
                        QStringLiteral("Saldo devedor vencido: ") + Moeda(atraso.second) + QStringLiteral("."),
                        QStringLiteral("Contas a pagar"), QStringLiteral("MnContasPagar"));
    });
    Checar(TNivelLog::nlErro, QStringLiteral("orcamentos"), [this] {
        // A quote dated the 1st and valid for 10 days expires on the 11th: it is counted from the
        // 8th to the 11th and drops out on the 12th.
        const qint64 n = Contar(QStringLiteral("select count(*) from ORCAMENTO where FKEMPRESA = :EMP and SITUACAO = 'A' and "
                                               "(DATA + VALIDADE) between current_date and dateadd(3 day to current_date)")).first;
        if (n > 0)
            Acrescentar(QStringLiteral("ORCAMENTO"), nvInfo, QStringLiteral("%1 orçamento(s) expira(m) em até 3 dias").arg(n),
                        QStringLiteral("Boa hora para retomar o contato com o cliente."), QStringLiteral("Lista de orçamentos"),
                        QStringLiteral("MnListadeOrcamento"));
    });
    Checar(TNivelLog::nlAviso, QStringLiteral("os indisponivel"), [this] {
        const qint64 n = Contar(QStringLiteral("select count(*) from OS_MASTER where FK_EMPRESA = :EMP and SITUACAO in ('A', 'O') "
                                               "and PREVISAO_ENTREGA is not null and PREVISAO_ENTREGA < current_date")).first;
        if (n > 0)
            Acrescentar(QStringLiteral("OS_ATRASADA"), nvAviso, QStringLiteral("%1 O.S. com prazo estourado").arg(n),
                        QStringLiteral("A previsão de entrega já passou e a O.S. continua aberta."),
                        QStringLiteral("Ordens de serviço"), QStringLiteral("MnServicos"));
    });
    ChecarRecorrencia();
    Checar(TNivelLog::nlErro, QStringLiteral("produto sem ncm"), [this] {
        const qint64 n = Contar(QStringLiteral("select count(*) from PRODUTO where EMPRESA = :EMP and ATIVO = 'S' and "
                                               "coalesce(SERVICO, 'N') <> 'S' and (NCM is null or trim(NCM) = '')")).first;
        if (n > 0)
            Acrescentar(QStringLiteral("PRODUTO_SEM_NCM"), nvAviso, QStringLiteral("%1 produto(s) ativo(s) sem NCM").arg(n),
                        QStringLiteral("A SEFAZ rejeita o documento que levar esses itens."), QStringLiteral("Produtos"),
                        QStringLiteral("MnProdutos"));
    });
    Checar(TNivelLog::nlErro, QStringLiteral("estoque"), [this] {
        // %1 takes the stock condition, so both counts cover the same active products that are not
        // services.
        const QString base = QStringLiteral("select count(*) from PRODUTO where EMPRESA = :EMP and ATIVO = 'S' and "
                                            "coalesce(SERVICO, 'N') <> 'S' and %1");
        const qint64 negativos = Contar(base.arg(QStringLiteral("coalesce(QTD_ATUAL, 0) < 0"))).first;
        if (negativos > 0)
            Acrescentar(QStringLiteral("ESTOQUE"), nvAviso, QStringLiteral("%1 produto(s) com estoque negativo").arg(negativos),
                        QStringLiteral("Saiu mais do que entrou: entrada não lançada ou baixa duplicada."),
                        QStringLiteral("Estoque negativo"), QStringLiteral("MnEstoqueNegativo"));
        // A missing minimum counts as 0, so a product with -2 in stock and no minimum is in this
        // count and in the negative one. That overlap is why the detail tells how many of the
        // total are negative.
        const qint64 abaixo = Contar(base.arg(QStringLiteral("coalesce(QTD_ATUAL, 0) < coalesce(QTD_MIN, 0)"))).first;
        if (abaixo > 0)
            Acrescentar(QStringLiteral("ESTOQUE"), nvInfo, QStringLiteral("%1 produto(s) abaixo do estoque mínimo").arg(abaixo),
                        QStringLiteral("Hora de repor antes de faltar na gôndola.")
                            + (negativos >= 1 ? QStringLiteral(" %1 deste total está com saldo negativo.").arg(negativos) : QString()),
                        QStringLiteral("Estoque mínimo"), QStringLiteral("MnEstoqueMinimo"));
    });
    ChecarBackup();
    ChecarNovidades();

    Ordenar(FLista);
    TLog::Fim(CTX, QStringLiteral("avaliar"), QStringLiteral("%1 notificacao(oes)").arg(FLista.size()), inicio);
    // The change notice goes out while the evaluation still counts as running, so that a
    // handler that evaluates again returns at once instead of recursing without end.
    Mudou();
    FAvaliando = false;
}

} // namespace notificacoes
