/*
 * Turns a filter (company, period, status tab, search column) into the SQL of the CT-e list, reads
 * its rows, and carries out the events fired from that list: cancelling, correction letter,
 * voiding of a number range and recovery. An event loads the CT-e configuration, reads what it
 * needs and commits, calls the authority, and then stores the returned XML and changes the
 * database. A refusal leaves the rows as they were, because the database is written after the
 * authority's answer is checked. The one-letter SITUACAO ties it together: a tab selects one
 * letter, and a successful event can move a row to another tab. The report builders at the end use
 * the same list query or the XML of a processed event.
 */
#include "fiscal/transport/cte/ListaCTe.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTeEventos.h"
#include "fiscal/transport/cte/CamposCTe.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace cte {

namespace {
const QString FISCAL_LISTA = QStringLiteral("Fiscal");


// Values are matched to the columns by position, so each row must list them in the order of
// `colunas`.
relatorio::TTabela tabelaRelatorio(const QStringList &colunas, const std::vector<QVariantList> &linhas)
{
    relatorio::TTabela t(colunas);
    for (const QVariantList &l : linhas)
        t.adicionar(l);
    return t;
}

// Indexed by the sort column, in the same order as TitulosColunasCTe: index 4, "Total", sorts by
// valor_servico. The trailing space lets MontarListaCTe append ASC or DESC directly.
const char *const kOrdemLista[] = {" order by cte.numero ", " order by cte.data ", " order by cte.chave ", " order by cte.protocolo ",
                              " order by cte.valor_servico "};
} // namespace

// The position of a title is the column index that CliqueNoTitulo puts in the filter, so
// reordering the titles means reordering kOrdemLista too.
const std::array<QString, 5> &TitulosColunasCTe()
{
    static const std::array<QString, 5> t{QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Chave"), QStringLiteral("Protocolo"),
                                          QStringLiteral("Total")};
    return t;
}

// The position of a tab is the index SituacaoDaAba translates to a status letter and AjustarBotoes
// tests, so the three must change together.
const std::array<QString, 5> &AbasCTe()
{
    static const std::array<QString, 5> t{QStringLiteral("Transmitido"), QStringLiteral("Aberto"), QStringLiteral("Cancelado"),
                                          QStringLiteral("Duplicidade"), QStringLiteral("Inutilizado")};
    return t;
}

// Tab 1 gives "A" and tab 4 gives "I"; an index outside 0 to 4 falls back to "T", the first tab.
QString SituacaoDaAba(int aba)
{
    static const char *const s[] = {"T", "A", "C", "D", "I"};
    return aba >= 0 && aba < 5 ? QLatin1String(s[aba]) : QStringLiteral("T");
}

// Builds the text and its parameters without touching the database. Company and period apply
// whatever the search column is; the search adds at most one more condition. What the user types
// travels as a parameter, while the status letter and the ordering come from fixed tables and are
// joined into the text.
TConsultaCTe MontarListaCTe(const TFiltroListaCTe &f)
{
    TConsultaCTe r;
    const QString base = QStringLiteral(" select CTE.CODIGO, CTE.NUMERO, CTE.SERIE, CTE.DATA, CTE.CHAVE, CTE.PROTOCOLO, CTE.SITUACAO, CTE.FKEMPRESA, "
                                        "CTE.VALOR_SERVICO from CTE_MASTER CTE  where codigo>0 /*where*/");
    // A leading "%" makes the key and protocol searches match anywhere in the text; without it
    // they match from the start. The number search ignores this setting and matches from the
    // start.
    const QString prefixo = f.PorParte ? QStringLiteral("%") : QString();
    QString w = QStringLiteral(" and cte.fkempresa=:EMPRESA and CTE.Data>=:DE and CTE.Data<=:ATE");
    r.Parametros = {{QStringLiteral("EMPRESA"), f.Empresa}, {QStringLiteral("DE"), f.De}, {QStringLiteral("ATE"), f.Ate}};
    const QString texto = f.Pesquisa.trimmed();
    switch (f.Idx) {
    case ccNumero:
        if (!texto.isEmpty()) {
            // The number is cast to text so that LIKE works on its digits: "12" finds 12, 120 and
            // 1234. The 11 given to the filter plus the closing "%" add up to the 12 characters of
            // the cast.
            w += QStringLiteral(" and CAST(CTE.numero AS VARCHAR(12)) like :PESQUISA");
            r.Parametros.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(texto, 11) + u'%');
        }
        break;
    case ccChave:
        // Added even for a blank search, when the pattern comes down to wildcards. LIKE does not
        // match NULL, so rows with a NULL key are left out while this column is selected.
        w += QStringLiteral(" and CTE.CHAVE like :PESQUISA");
        r.Parametros.insert(QStringLiteral("PESQUISA"), prefixo + TextoDoFiltro(f.Pesquisa.trimmed(), 48) + u'%');
        break;
    case ccProtocolo:
        if (!texto.isEmpty()) {
            w += QStringLiteral(" and CTE.protocolo like :PESQUISA");
            r.Parametros.insert(QStringLiteral("PESQUISA"), prefixo + TextoDoFiltro(texto, 18) + u'%');
        }
        break;
    case ccTotal:
        if (!texto.isEmpty()) {
            // An amount reported as out of range is treated like text that is no amount: both
            // leave `v` empty. The user then gets an empty list instead of a database error or an
            // unfiltered list.
            const QString v = ValorDoFiltroForaDaFaixa(texto) ? QString() : ValorDecimalDoFiltro(texto);
            if (v.isEmpty()) {
                w += QStringLiteral(" and 1=0");   // not an amount: nothing matches
            } else {
                // The typed amount is a lower bound, not an exact match: 100 lists services of 100
                // and above.
                w += QStringLiteral(" and CTE.VALOR_SERVICO>=:VALOR");
                r.Parametros.insert(QStringLiteral("VALOR"), QVariant::fromValue(db::Decimal::fromString(v)));
            }
        }
        break;
    // The date column has no search text of its own; the period above already restricts it.
    default: break;
    }
    w += QStringLiteral(" and cte.situacao='%1'").arg(SituacaoDaAba(f.Aba));
    // An index outside 0 to 4 sorts by number, and an order other than exactly " DESC", leading
    // space included, sorts ascending.
    w += QLatin1String(kOrdemLista[f.Idx >= 0 && f.Idx < 5 ? f.Idx : 0]) + (f.Ordem == u" DESC" ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    // The marker is the last thing in the base text, so the replacement can carry the ORDER BY as
    // well as the conditions.
    r.Sql = QString(base).replace(QStringLiteral("/*where*/"), w);
    return r;
}

// Clicking the current column flips its direction; another column starts ascending. With column 2
// current and " ASC", a click on 2 gives " DESC" and a further one " ASC".
void CliqueNoTitulo(TFiltroListaCTe &f, int coluna)
{
    // The direction must be worked out before Idx is overwritten, otherwise the comparison would
    // always find the same column.
    f.Ordem = coluna == f.Idx && f.Ordem == u" ASC" ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    f.Idx = coluna;
}

// Runs the query of MontarListaCTe and copies the rows out, so the result stays usable after the
// query is closed and the transaction committed.
std::vector<TLinhaCTe> LerListaCTe(db::Connection &c, const TFiltroListaCTe &f)
{
    const TConsultaCTe k = MontarListaCTe(f);
    std::vector<TLinhaCTe> r;
    db::Query q(c);
    q.exec(k.Sql, k.Parametros);
    while (q.next()) {
        TLinhaCTe l;
        // Fields are read by position and must follow the column order of the SELECT in
        // MontarListaCTe.
        l.Codigo = int(q.field(0).asInt());
        l.Numero = int(q.field(1).asInt());
        l.Serie = int(q.field(2).asInt());
        l.Data = q.field(3).asDate();
        l.Chave = q.field(4).asString().trimmed();
        l.Protocolo = q.field(5).asString().trimmed();
        l.Situacao = q.field(6).asString().trimmed();
        l.Empresa = int(q.field(7).asInt());
        l.Total = q.field(8).isNull() ? db::Decimal() : q.field(8).asDecimal();
        r.push_back(l);
    }
    q.close();
    c.commit();
    return r;
}

// True only for "S", whatever its case or surrounding blanks; a NULL or a missing company row
// turns into empty text and gives false.
bool PesquisaPorParte(db::Connection &c, int empresa)
{
    const QVariant v = c.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    c.commit();
    return v.toString().trimmed().toUpper() == u"S";
}

// The tab decides printing (transmitted and cancelled) and e-mail (transmitted); the user's
// permissions decide the buttons that change something. Those do not look at the tab, so the
// status of the row is tested when the action runs, as PodeAlterarCTe and TEventosCTe::Cancelar
// do.
TBotoesCTe AjustarBotoes(int aba, bool incluir, bool editar)
{
    TBotoesCTe b;
    b.Imprimir = aba == 0 || aba == 2;
    b.Email = aba == 0;
    b.Novo = incluir;
    b.Alterar = b.Cancelar = b.Inutilizar = b.Recuperar = b.CCe = editar;
    b.Relatorio = b.Whats = true;
    return b;
}

// Reads the configuration as it was passed in, so the caller must have loaded it first.
bool PodeNovoCTe(const TConfigCTe &cfg)
{
    if (cfg.serie.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Cadastre o número de série do CTe"));
        return false;
    }
    return true;
}

// Only an open CT-e may be edited; any other status, blank included, warns and gives false.
bool PodeAlterarCTe(const QString &situacao)
{
    if (situacao.trimmed().toUpper() != u"A") {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possível alterar CTe!"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- events

TEventosCTe::TEventosCTe(TDados &dados, TdmCTe &dm) : d_(dados), dm_(dm) {}

QString TEventosCTe::cnpjEmpresa()
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    return SoDigitosCTe(v.toString());
}

// A failed write is logged and not thrown: the authority has already accepted the event by then,
// and the caller must still go on to update the database.
void TEventosCTe::guardar(const QString &pasta, const QString &nome, const QByteArray &xml)
{
    QDir().mkpath(pasta);
    // Set before the file is opened, so after a failed write it still holds the intended path.
    UltimoArquivo = QDir(pasta).filePath(nome);
    QFile f(UltimoArquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        TLog::Erro(FISCAL_LISTA, QStringLiteral("XML do evento não gravado"), UltimoArquivo);
}

// False means nothing was sent: the user declined, the row is gone, its status is not "T" or the
// reason is too short. A missing XML or a refusal by the authority throws. True comes only after
// the row has been set to "C".
bool TEventosCTe::Cancelar(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dm_.ConfiguraCTe(kModeloCTe);
    if (!TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Cancelar CTe?")))
        return false;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT NUMERO, SERIE, CHAVE, PROTOCOLO, SITUACAO, XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        q.close();
        d_.Conexao.commit();
        return false;
    }
    const QString numero = q.field(0).asString().trimmed(), serie = q.field(1).asString().trimmed();
    const QString chave = q.field(2).asString().trimmed(), protocolo = q.field(3).asString().trimmed();
    const QString situacao = q.field(4).asString().trimmed();
    const QByteArray xml = q.field(5).asString().toUtf8();
    q.close();
    // Commits before the reason is asked for, so no transaction stays open while the dialog waits
    // for the user.
    d_.Conexao.commit();
    if (situacao != u"T")
        return false;
    // The XML is only required to exist; the event itself is built from the key and protocol
    // columns.
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("CT-e sem XML gravado");
    QString just;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar CT-e ") + numero, QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que o conhecimento está sendo cancelado. A Sefaz exige no mínimo 15 caracteres, e o texto vai "
                                             "no evento de cancelamento."),
                              just, 255, QStringLiteral("Série ") + serie + QStringLiteral(" - o cancelamento fica registrado na Sefaz."), false,
                              EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return false;
    // Checked again on the trimmed text, which is what gets sent, so blanks do not count towards
    // the 15 characters.
    if (just.trimmed().size() < 15)
        return false;
    dfe::EventoCTe e;
    e.tipo = dfe::TipoEventoCTe::Cancelamento;
    e.tpAmb = dm_.Config().ambiente;
    e.CNPJ = cnpjEmpresa();
    e.chave = chave;
    e.dhEvento = QDateTime::currentDateTime();
    e.nSeq = 1;
    e.nProt = protocolo;
    e.xJust = just.trimmed();
    TLog::Passo(FISCAL_LISTA, QStringLiteral("Enviando cancelamento de CT-e"), chave);
    const dfe::RespostaSefaz r = dfe::enviaEventoCTe(cliente, e, assinador, &UltimoEvento);
    // An empty processed document is the sign of refusal for the events here. Throwing now keeps
    // the row at "T" and writes no file.
    if (r.processado.isEmpty())
        throw std::runtime_error(QStringLiteral("Cancelamento não realizado.\nStatus: %1-%2").arg(r.cStat).arg(r.xMotivo).toStdString());
    // The name is event type, key and a two-digit sequence, here "01", the same pattern
    // EnviarCarta uses.
    guardar(dm_.Config().pastaEventos, QStringLiteral("%1%2%3-procEventoCTe.xml").arg(int(e.tipo)).arg(chave).arg(1, 2, 10, QChar(u'0')), r.processado);
    d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = 'C' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    TLog::Info(FISCAL_LISTA, QStringLiteral("CT-e cancelado"), chave + QStringLiteral(" protocolo ") + r.nProt);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Cancelamento realizado com sucesso!"));
    return true;
}

// The descending order is part of the contract: EnviarCarta takes the first item as the one with
// the highest sequence.
std::vector<TItemCarta> TEventosCTe::ItensCarta(int codigo)
{
    std::vector<TItemCarta> r;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, SEQUENCIA, GRUPO, CAMPO, VALOR FROM CTE_CARTA WHERE FK_CTE = :C ORDER BY SEQUENCIA DESC"),
           {{QStringLiteral("C"), codigo}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), int(q.field(1).asInt()), q.field(2).asString().trimmed(), q.field(3).asString().trimmed(),
                     q.field(4).asString().trimmed()});
    q.close();
    d_.Conexao.commit();
    return r;
}

// Returns the code of the new row, or 0 if the insertion callback did not run to its end. Texts
// longer than 50 characters (group, field) or 100 (value) are cut without notice.
int TEventosCTe::NovoItemCarta(int codigo, const QString &grupo, const QString &campo, const QString &valor)
{
    const QVariant empresa = d_.Conexao.scalar(QStringLiteral("SELECT FKEMPRESA FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    int item = 0;
    d_.InserirComProximoCodigo(QStringLiteral("CTE_CARTA"), nullptr, [&](int c) {
        // Sequences are counted per CT-e: the first item gets 1, and after items 1 and 2 the next
        // gets 3.
        const int seq = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIA), 0) + 1 FROM CTE_CARTA WHERE FK_CTE = :C"),
                                          {{QStringLiteral("C"), codigo}})
                            .toInt();
        d_.Conexao.execute(QStringLiteral("INSERT INTO CTE_CARTA (CODIGO, FK_CTE, SEQUENCIA, FK_EMPRESA, FK_USUARIO, DATA, GRUPO, CAMPO, VALOR) "
                                          "VALUES (:C, :F, :S, :E, :U, :D, :G, :K, :V)"),
                           {{QStringLiteral("C"), c}, {QStringLiteral("F"), codigo}, {QStringLiteral("S"), seq}, {QStringLiteral("E"), empresa},
                            {QStringLiteral("U"), d_.idUsuario}, {QStringLiteral("D"), QDate::currentDate()}, {QStringLiteral("G"), grupo.left(50)},
                            {QStringLiteral("K"), campo.left(50)}, {QStringLiteral("V"), valor.left(100)}});
        item = c;
    });
    d_.Conexao.commit();
    return item;
}

// Keeps the item's sequence and applies the same length cuts as NovoItemCarta.
void TEventosCTe::AlterarItemCarta(int item, const QString &grupo, const QString &campo, const QString &valor)
{
    d_.Conexao.execute(QStringLiteral("UPDATE CTE_CARTA SET GRUPO = :G, CAMPO = :K, VALOR = :V WHERE CODIGO = :C"),
                       {{QStringLiteral("G"), grupo.left(50)}, {QStringLiteral("K"), campo.left(50)}, {QStringLiteral("V"), valor.left(100)},
                        {QStringLiteral("C"), item}});
    d_.Conexao.commit();
}

// Sends all stored items of the CT-e as one letter and returns false if there are none. With items
// 1 to 3 the event has sequence 3, carries the three corrections, and its file name has "03" after
// the key. The items stay stored and SITUACAO does not change, so a later letter with a new item 4
// carries the earlier ones again.
bool TEventosCTe::EnviarCarta(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dm_.ConfiguraCTe(kModeloCTe);
    const std::vector<TItemCarta> itens = ItensCarta(codigo);
    if (itens.empty())
        return false;
    // One incomplete item stops the whole letter before anything is sent.
    for (const TItemCarta &i : itens)
        if (i.Grupo.isEmpty() || i.Campo.isEmpty() || i.Valor.isEmpty())
            throw std::runtime_error("Preencha o grupo, o campo e o valor de cada item da carta de correção.");
    const QString chave = d_.Conexao.scalar(QStringLiteral("SELECT CHAVE FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                              .toString()
                              .trimmed();
    d_.Conexao.commit();
    dfe::EventoCTe e;
    e.tipo = dfe::TipoEventoCTe::CartaCorrecao;
    e.tpAmb = dm_.Config().ambiente;
    e.CNPJ = cnpjEmpresa();
    e.chave = chave;
    e.dhEvento = QDateTime::currentDateTime();
    // The letter carries every correction: its sequence is the largest one, whatever row is current.
    e.nSeq = itens.front().Sequencia;
    for (const TItemCarta &i : itens)
        e.correcoes.push_back({i.Grupo, i.Campo, i.Valor, i.Sequencia});
    TLog::Passo(FISCAL_LISTA, QStringLiteral("Enviando carta de correção de CT-e"), chave);
    const dfe::RespostaSefaz r = dfe::enviaEventoCTe(cliente, e, assinador, &UltimoEvento);
    if (r.processado.isEmpty())
        throw std::runtime_error(QStringLiteral("Carta de correção não registrada.\nStatus: %1-%2").arg(r.cStat).arg(r.xMotivo).toStdString());
    guardar(dm_.Config().pastaEventos, QStringLiteral("%1%2%3-procEventoCTe.xml").arg(int(e.tipo)).arg(chave).arg(e.nSeq, 2, 10, QChar(u'0')),
            r.processado);
    TLog::Info(FISCAL_LISTA, QStringLiteral("Carta de correção de CT-e registrada"), chave + QStringLiteral(" protocolo ") + r.nProt);
    return true;
}

// Starting values for the voiding form; the first and last numbers are left for the user. The
// configuration must be loaded before the series is read from it. The preset reason has 32
// characters and so passes the minimum of 15.
TEventosCTe::TFaixa TEventosCTe::PresetsInutilizacao()
{
    dm_.ConfiguraCTe(kModeloCTe);
    TFaixa f;
    f.Ano = QString::number(QDate::currentDate().year());
    f.Modelo = QStringLiteral("57");
    f.Serie = dm_.Config().serie;
    f.Justificativa = QStringLiteral("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO");
    return f;
}

// Validates and fills the request, sends it, stores the answer and only then marks the numbers. A
// refusal throws inside EnviaInutilizacaoCTe, so no number is marked unless the authority accepted
// the range.
bool TEventosCTe::Inutilizar(const TFaixa &faixa, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dfe::InutilizacaoCTe i;
    if (!MontaInutilizacaoCTe(d_, dm_, faixa, kModeloCTe, [this] { return cnpjEmpresa(); }, i))
        return false;
    const int serie = i.serie, inicial = int(i.inicial), final = int(i.final);
    TLog::Passo(FISCAL_LISTA, QStringLiteral("Enviando inutilização de CT-e"), QStringLiteral("série %1, %2 a %3").arg(serie).arg(inicial).arg(final));
    const dfe::RespostaSefaz r = EnviaInutilizacaoCTe(cliente, i, assinador, &UltimoEvento);
    // The file is named after the request's id without its first two characters.
    guardar(dm_.Config().pastaInutilizacao, dfe::idInutilizacaoCTe(i).mid(2) + QStringLiteral("-procInutCTe.xml"), r.processado);
    GravaInutilizacao(serie, inicial, final);
    TLog::Info(FISCAL_LISTA, QStringLiteral("Inutilização de CT-e homologada"), QStringLiteral("protocolo ") + r.nProt);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Inutilização realizada com sucesso!"));
    return true;
}

// Fills `i` for the given model and sends nothing. A short reason warns and returns false, while a
// year, series or number that is blank or not an integer throws; in both cases `i` is untouched.
// The CNPJ comes as a function so that it is fetched only once these checks have passed.
bool MontaInutilizacaoCTe(TDados &dados, TdmCTe &dm, const TEventosCTe::TFaixa &faixa, int modelo,
                          const std::function<QString()> &cnpj, dfe::InutilizacaoCTe &i)
{
    const QString just = faixa.Justificativa.trimmed();
    if (just.size() < 15) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Justificativa de Inutilização deve ter mais de 15 caracteres!"));
        return false;
    }
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    const int ano = faixa.Ano.trimmed().toInt(&ok1), serie = faixa.Serie.trimmed().toInt(&ok2);
    const int inicial = faixa.Inicial.trimmed().toInt(&ok3), final = faixa.Final.trimmed().toInt(&ok4);
    if (!ok1 || !ok2 || !ok3 || !ok4)
        throw std::runtime_error("Ano, série e numeração devem ser números");
    // Must come before the environment is read, since the configuration is loaded for the model
    // asked for.
    dm.ConfiguraCTe(modelo);
    i.tpAmb = dm.Config().ambiente;
    i.CNPJ = cnpj();
    i.cUF = dados.Conexao.scalar(QStringLiteral("SELECT ID_UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), dados.idEmpresa}}).toInt();
    dados.Conexao.commit();
    i.ano = ano;
    i.modelo = modelo;
    i.serie = serie;
    i.inicial = inicial;
    i.final = final;
    i.xJust = just;
    return true;
}

// Turns a refusal into an exception, so a caller that gets an answer back can rely on `processado`
// having content.
dfe::RespostaSefaz EnviaInutilizacaoCTe(dfe::ClienteSefaz &cliente, const dfe::InutilizacaoCTe &i, const dfe::Assinador &assinador,
                                        QByteArray *assinado)
{
    const dfe::RespostaSefaz r = dfe::inutilizaCTe(cliente, i, assinador, assinado);
    if (r.processado.isEmpty())
        throw std::runtime_error(QStringLiteral("Inutilização não realizada.\nStatus: %1-%2").arg(r.cStat).arg(r.xMotivo).toStdString());
    return r;
}

// Makes the table reflect a range already voided, both ends included. For 10 to 12, with no row
// for 10, an open 11 and a transmitted 12: 10 gets a row through InsereNumeroInutilizado, 11
// becomes "I" and 12 stays as it is. Each number is committed on its own, so an error midway keeps
// those already done.
void TEventosCTe::GravaInutilizacao(int serie, int inicial, int final)
{
    for (int n = inicial; n <= final; ++n) {
        const QVariantHash p{{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("S"), serie}, {QStringLiteral("N"), n}};
        // Rows of the series only; a CT-e OS row holds its number of the shared sequence and stays.
        const bool temLinha = !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_MASTER WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N"), p)
                                   .isNull();
        if (temLinha) {
            // COALESCE matters here: with a NULL status, NOT IN would yield unknown and the row
            // would be skipped. Transmitted, cancelled and duplicate rows keep their status.
            d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = 'I' WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N "
                                              "AND MODELO = 57 AND COALESCE(SITUACAO, '') NOT IN ('T', 'C', 'D')"),
                               p);
            d_.Conexao.commit();
        } else {
            d_.Conexao.commit();
            InsereNumeroInutilizado(d_, n, QString::number(serie));
        }
    }
}

// Brings a row back in line with the authority. A duplicate without a key simply reopens as "A",
// with no query. Otherwise the stored XML is required, the authority is asked about its key, and
// only an authorised answer rewrites the row as "T"; any other answer returns false and changes
// nothing.
bool TEventosCTe::Recuperar(int codigo, dfe::ClienteSefaz &cliente)
{
    dm_.ConfiguraCTe(kModeloCTe);
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT SITUACAO, CHAVE, XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        q.close();
        d_.Conexao.commit();
        return false;
    }
    const QString situacao = q.field(0).asString().trimmed(), chave = q.field(1).asString().trimmed();
    const QByteArray xml = q.field(2).asString().toUtf8();
    q.close();
    d_.Conexao.commit();
    if (situacao == u"D" && chave.isEmpty()) {
        d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = 'A' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        d_.Conexao.commit();
        return true;
    }
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("CT-e sem XML gravado");
    const dfe::CTeLido lido = dfe::leCTe(xml);
    // Takes just the CTe element out of the stored XML, which may be wrapped in a larger document;
    // if none is found the stored text is used whole.
    QByteArray assinado = dfe::elementoXml(xml, "CTe");
    if (assinado.isEmpty())
        assinado = xml;
    // The key inside the XML takes precedence over the column, which serves only when the XML
    // yields none. The update below follows the same rule.
    const dfe::RespostaSefaz r = dfe::consultaCTe(cliente, lido.chave.isEmpty() ? chave : lido.chave, assinado);
    // Status 100 is the authority's code for an authorised use.
    if (r.cStat != 100)
        return false;
    const QDateTime emissao = lido.dhEmi;
    // Without a processed document in the answer the XML already stored is kept. The date becomes
    // the issue date from the XML, or today if that cannot be read.
    d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET PROTOCOLO = :P, CHAVE = :K, XML = :X, DATA = :D, SITUACAO = 'T' WHERE CODIGO = :C"),
                       {{QStringLiteral("P"), r.nProt}, {QStringLiteral("K"), lido.chave.isEmpty() ? chave : lido.chave},
                        {QStringLiteral("X"), QString::fromUtf8(r.processado.isEmpty() ? xml : r.processado)},
                        {QStringLiteral("D"), emissao.isValid() ? emissao.date() : QDate::currentDate()}, {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    TLog::Info(FISCAL_LISTA, QStringLiteral("CT-e recuperado"), chave + QStringLiteral(" protocolo ") + r.nProt);
    return true;
}

// ---------------------------------------------------------------- reports

relatorio::TRelatorio RelatorioEvento(const QByteArray &proc, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("EventoCTe.xml")));
    // 110111 is a cancellation and 110110 a correction letter; a type other than 110111 gets the
    // letter's title, but only 110110 gets the conditions of use.
    const int tipo = dfe::textoElemento(proc, "tpEvento").toInt();
    rel.definirVariavel(QStringLiteral("TITULO"), tipo == 110111 ? QStringLiteral("CANCELAMENTO DE CT-e") : QStringLiteral("CARTA DE CORREÇÃO ELETRÔNICA"));
    rel.definirVariavel(QStringLiteral("CHAVE"), dfe::textoElemento(proc, "chCTe"));
    rel.definirVariavel(QStringLiteral("TPEVENTO"), QString::number(tipo));
    rel.definirVariavel(QStringLiteral("SEQUENCIA"), dfe::textoElemento(proc, "nSeqEvento"));
    rel.definirVariavel(QStringLiteral("DHEVENTO"), dfe::textoElemento(proc, "dhEvento"));
    // The protocol is read from the authority's return alone, because a cancellation request also
    // carries an nProt, that of the CT-e being cancelled.
    const QByteArray ret = dfe::elementoXml(proc, "retEventoCTe");
    rel.definirVariavel(QStringLiteral("PROTOCOLO"), dfe::textoElemento(ret, "nProt"));
    rel.definirVariavel(QStringLiteral("DHREGISTRO"), dfe::textoElemento(ret, "dhRegEvento"));
    rel.definirVariavel(QStringLiteral("STATUS"), dfe::textoElemento(ret, "cStat") + QStringLiteral(" - ") + dfe::textoElemento(ret, "xMotivo"));
    rel.definirVariavel(QStringLiteral("JUSTIFICATIVA"), dfe::textoElemento(proc, "xJust"));
    rel.definirVariavel(QStringLiteral("CONDICAO"), tipo == 110110 ? QString::fromLatin1(dfe::kCondicaoUsoCCeCTe) : QString());
    qsizetype de = 0;
    std::vector<QVariantList> linhas;
    // Walks the correction blocks one by one, so each lookup sees only its own block and not the
    // first match of the document. A cancellation has no blocks and leaves the table empty.
    for (;;) {
        const qsizetype i = proc.indexOf("<infCorrecao>", de);
        if (i < 0)
            break;
        const qsizetype f = proc.indexOf("</infCorrecao>", i);
        // 14 is the length of "</infCorrecao>", so the block includes its closing tag.
        const QByteArray bloco = proc.mid(i, f - i + 14);
        linhas.push_back({dfe::textoElemento(bloco, "nroItemAlterado"), dfe::textoElemento(bloco, "grupoAlterado"), dfe::textoElemento(bloco, "campoAlterado"),
                          dfe::textoElemento(bloco, "valorAlterado")});
        de = f;
    }
    rel.definirDados(QStringLiteral("correcoes"), tabelaRelatorio({QStringLiteral("ITEM"), QStringLiteral("GRUPO"), QStringLiteral("CAMPO"),
                                                                                  QStringLiteral("VALOR")},
                                                                                 linhas));
    return rel;
}

// Reads through LerListaCTe with the filter it is given, so the printed rows follow the same
// search, tab and order as the list.
relatorio::TRelatorio RelatorioListaCTe(db::Connection &c, const TFiltroListaCTe &f, const QString &pastaRelatorios)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pastaRelatorios).filePath(QStringLiteral("ListadeCTE.xml")));
    const std::vector<TLinhaCTe> linhas = LerListaCTe(c, f);
    std::vector<QVariantList> l;
    // The eight values must keep the order of the column names below; the status goes in twice, as
    // the letter and as the text from SituacaoCTe.
    for (const TLinhaCTe &x : linhas)
        l.push_back({x.Numero, x.Serie, x.Data, x.Chave, x.Protocolo, x.Situacao, SituacaoCTe(x.Situacao, true), QVariant::fromValue(x.Total)});
    rel.definirDados(QStringLiteral("frxDBDataset1"),
                     tabelaRelatorio({QStringLiteral("NUMERO"), QStringLiteral("SERIE"), QStringLiteral("DATA"), QStringLiteral("CHAVE"),
                                                     QStringLiteral("PROTOCOLO"), QStringLiteral("SITUACAO"), QStringLiteral("VIRTUAL_SITUACAO"),
                                                     QStringLiteral("VALOR_SERVICO")},
                                                    l));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), relatorio::TTabela::daConsulta(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                                                    {{QStringLiteral("E"), f.Empresa}}));
    c.commit();
    rel.definirVariavel(QStringLiteral("PERIODO"), f.De.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + f.Ate.toString(QStringLiteral("dd/MM/yyyy")));
    // An invalid tab index prints the first tab's name, matching the "T" that SituacaoDaAba falls
    // back to in the query.
    rel.definirVariavel(QStringLiteral("ABA"), AbasCTe()[f.Aba >= 0 && f.Aba < 5 ? f.Aba : 0]);
    return rel;
}

} // namespace cte
