/*
 * Runs the current sale of the checkout: opens or resumes its header, finds the typed or scanned
 * product, and stores lines with their stock and totals. Entrada is the main path: it holds one
 * transaction while the product is located into Produto, priced into Linha and handed to
 * InsereItem, which adds to an equal line or inserts a new one. Those steps communicate through
 * Produto, Linha, Venda and the packaging, variant and label fields, so their order matters.
 * Header totals come from remembered sums while nobody else has written the header, and from the
 * lines otherwise.
 */
#include "checkout/VendaVuk.h"

#include "catalogue/DMEstoque.h"
#include "catalogue/PrecoVenda.h"
#include "checkout/Arredondamento.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/scale/Balanca.h"
#include "base/dialogo/Dialogo.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTime>
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

// "0.00" / "0.000" as the entry line shows them (decimal comma).
QString fmt(const Decimal &v, int casas)
{
    return v.toString(casas).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Log form with the decimal point kept; fmt gives the comma form shown on the entry line.
QString f3(const Decimal &v)
{
    return v.toString(3);
}

QString f4(const Decimal &v)
{
    return v.toString(4);
}

QString bTexto(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

Decimal campoDec(const db::Query &q, const char *nome)
{
    return q.field(QString::fromLatin1(nome)).asDecimal();
}

} // namespace

// The counter has no case of its own and takes the default, "VUK". habilitacampos compares against
// the same three texts, so a change here has to be made there too.
QString TelaDoModo(TModoVuk m)
{
    switch (m) {
    case TModoVuk::Restaurante: return QStringLiteral("RESTAURANTE");
    case TModoVuk::Delivery: return QStringLiteral("DELIVERY");
    default: return QStringLiteral("VUK");
    }
}

// The quantity goes back to "1" and not to blank, because PreencherLinhaItem reads it from here
// when the entry carries no "*". PrecoSomenteLeitura is left as it was; AjustarEdicaoPreco decides
// it for the next product.
void TLinhaEntrada::Limpar()
{
    Produto.clear();
    Quantidade = QStringLiteral("1");
    Preco = QStringLiteral("0,00");
    Total = QStringLiteral("0,00");
    Observacao.clear();
}

// `habilitar` governs just the general commands and the entry panels. The commands below depend on
// the checkout kind alone, and a kind that is not listed leaves them at their defaults.
TComandosVuk habilitacampos(bool habilitar, const QString &tipoVuk)
{
    TComandosVuk c;
    c.Comandos = habilitar;
    c.PaineisEntrada = habilitar;
    if (tipoVuk == QLatin1String("VUK")) {
        c.Importar = c.BuscaAvancada = c.RemoverProduto = true;
    } else if (tipoVuk == QLatin1String("DELIVERY")) {
        c.TicketItem = c.TicketPedido = true;
    } else if (tipoVuk == QLatin1String("RESTAURANTE")) {
        c.TransferirMesa = c.TicketPedido = c.TicketItem = c.AtualizarMesas = c.AbrirMesa = true;
    }
    return c;
}

TVendaVuk::TVendaVuk(TDados &dados, TDMEstoque &estoque) : dados_(dados), estoque_(estoque)
{
    // The look-up text depends on the company setting CHECA_ESTOQUE_FISCAL as it stands at this
    // call. After a change of that setting the text has to be built again.
    MontarSqlBusca();
    fimEspera_.setSingleShot(true);
    // The callback is tied to contextoEspera_: Qt drops the connection when that object is
    // destroyed, so the captured `this` is not used afterwards.
    QObject::connect(&fimEspera_, &QTimer::timeout, &contextoEspera_, [this] { EncerrarEspera(); });
}

TVendaVuk::~TVendaVuk() = default;

int TVendaVuk::Empresa() const
{
    return dados_.idEmpresa;
}

// Reads a column of the company row already loaded. An inactive or empty query, or a column it
// does not have, gives an empty string, so a setting compared with "S" then counts as off.
QString TVendaVuk::empresa(const QString &coluna) const
{
    const TConsulta &e = dados_.qryEmpresa;
    if (!e.Ativa() || e.Vazia() || !e.TemCampo(coluna))
        return QString();
    return e.Texto(coluna).trimmed();
}

// Each setting is read from the database once and then kept by column name. An empty result is
// kept as well, whether the row, the column or the value was missing, so a setting changed in the
// database goes unseen while its cached entry stays.
QString TVendaVuk::parametro(const QString &coluna)
{
    auto it = parametros_.find(coluna);
    if (it != parametros_.end())
        return it->second;
    QString v;
    db::Query &q = cmd(QStringLiteral("SELECT FIRST 1 * FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"));
    q.bind(QStringLiteral("E"), Empresa());
    q.exec();
    if (q.next() && q.fieldIndex(coluna) >= 0)
        v = q.field(coluna).asString().trimmed();
    q.close();
    parametros_[coluna] = v;
    return v;
}

// The transaction object is created once and handed out again on later calls, started or not;
// starting it is left to AssumirTxItem and IniciarEspera. Keeping the same object also keeps the
// statements that cmd prepared for it, since its address is part of their cache key.
db::Transaction &TVendaVuk::txItem()
{
    if (!txItem_) {
        db::TxOptions opcoes;
        opcoes.wait = db::TxOptions::Wait::Timeout;
        opcoes.lockTimeoutSeconds = estoque_.EsperaTrava();
        txItem_ = dados_.Conexao.newTransaction(opcoes);
    }
    return *txItem_;
}

// True means the caller now owns the transaction: either the one started ahead was taken over and
// its timer stopped, or a new one was started. False means it was already running for an outer
// caller, who is expected to end it, as when SomarNoItem is called in the middle of an entry.
bool TVendaVuk::AssumirTxItem()
{
    db::Transaction &tx = txItem();
    if (txEspera_) {
        txEspera_ = false;
        fimEspera_.stop();
        return true;
    }
    if (tx.isActive())
        return false;
    tx.start();
    return true;
}

void TVendaVuk::PrepararProximaEntrada()
{
    // Once the event loop has had its turn (the screen shows the stored line first).
    QTimer::singleShot(0, &contextoEspera_, [this] { IniciarEspera(); });
}

// Starts the next entry's transaction ahead of time, so that the entry finds it open. Nothing is
// done during an entry, while one is already waiting, when MsEsperaEntrada is zero or less, or
// with the connection closed. The timer started at the end limits the wait and leads to
// EncerrarEspera.
void TVendaVuk::IniciarEspera()
{
    if (atual_ || txEspera_ || MsEsperaEntrada <= 0 || !dados_.Conexao.isOpen())
        return;
    try {
        db::Transaction &tx = txItem();
        // An active transaction that is not marked as waiting belongs to work in progress. Marking
        // it as waiting would let the next caller of AssumirTxItem take it over as its own.
        if (tx.isActive())
            return;
        tx.start();
        // A used-up block of item codes is renewed here, while the counter waits, in a commit of
        // its own: the entry that needs it neither runs the step nor writes the generator's page.
        if (proximoCodigoItem_ > ultimoCodigoItem_ && Venda > 0) {
            reservarCodigosItem(&tx, false);
            tx.commit();
            tx.start();
        }
        // Set after the start has succeeded, because AssumirTxItem relies on this flag and does
        // not start the transaction again.
        txEspera_ = true;
        fimEspera_.start(MsEsperaEntrada);
    } catch (const std::exception &e) {
        // The next entry starts its own (and renews the block itself).
        TLog::Aviso(VUK, QStringLiteral("transacao da proxima entrada nao iniciada"), QString::fromUtf8(e.what()));
        // A transaction left active here without the waiting flag would look to AssumirTxItem like
        // one an outer caller is running, and would not be committed by a caller that ends only
        // what it started.
        try {
            if (txItem_ && txItem_->isActive())
                txItem_->rollback();
        } catch (const std::exception &) {
        }
    }
}

// Ends a waiting transaction that no entry took up in time, so that it does not stay open while
// the counter is idle. Once an entry has taken it over the flag is off and this does nothing.
void TVendaVuk::EncerrarEspera()
{
    if (!txEspera_)
        return;
    // Cleared before the commit: if the commit fails, the flag must not go on announcing a
    // transaction ready for use.
    txEspera_ = false;
    fimEspera_.stop();
    try {
        txItem_->commit();
    } catch (const std::exception &e) {
        TLog::Aviso(VUK, QStringLiteral("transacao da proxima entrada nao encerrada"), QString::fromUtf8(e.what()));
    }
}

// Gives a prepared statement from the cache, closed and without bindings, ready for bind and exec.
// The key joins the SQL text and the transaction, because a query is tied to the transaction it
// was created with. When none is asked for, the transaction of the entry in progress is used.
// Asking again for the same text and transaction gives the same object, so finish reading one
// result, or copy it, before making the same request.
db::Query &TVendaVuk::cmd(const QString &sql, db::Transaction *txPedida)
{
    db::Transaction *tx = txPedida ? txPedida : atual_;
    auto chave = std::make_pair(sql, tx);
    auto it = cache_.find(chave);
    if (it == cache_.end()) {
        auto q = std::make_unique<db::Query>(dados_.Conexao, tx);
        q->prepare(sql);
        it = cache_.emplace(chave, std::move(q)).first;
    }
    it->second->close();
    it->second->clearBindings();
    return *it->second;
}

void TVendaVuk::avisar(const QString &titulo, const QString &texto)
{
    TDialogo::Avisar(titulo, texto);
}

void TVendaVuk::logPasso(const QString &texto)
{
    TLog::Passo(VUK, texto);
}

// ---------------------------------------------------------------- sale header

bool TVendaVuk::VerificaCaixaAberto()
{
    // Looks for an open account of the current user. When one is found its code and batch are
    // copied to idCaixa and Lote, which the sale headers written later use; when none is, both
    // keep their earlier values.
    db::Query &q = cmd(QStringLiteral("SELECT CODIGO, DATA_ABERTURA, LOTE, SITUACAO FROM CONTAS "
                                      "WHERE ID_USUARIO = :U AND SITUACAO = 'A'"));
    q.bind(QStringLiteral("U"), dados_.idUsuario);
    q.exec();
    if (!q.next())
        return false;
    const bool aberto = q.field(3).asString() == QLatin1String("A");
    if (aberto) {
        dados_.idCaixa = int(q.field(0).asInt());
        dados_.Lote = int(q.field(2).asInt());
    }
    q.close();
    return aberto;
}

// Opens a header in state 'X' with zero amounts, commits it and makes it the current sale through
// AbrirVenda. It does not look for a sale already open; VendaExiste does that before coming here.
// In restaurant mode the selected table is pointed at the new sale in the same commit.
int TVendaVuk::inserevenda()
{
    Linha.Quantidade = QStringLiteral("1");
    Linha.Preco = Linha.Total = QStringLiteral("0,00");
    // Two terminals opening a sale at the same moment take different codes from the generator.
    const int codigo = dados_.ProximoCodigoGerador(QStringLiteral("VENDAS_MASTER"), QStringLiteral("CODIGO"),
                                                   QStringLiteral("GEN_VENDAS_MASTER"));
    QString tipo;
    switch (Modo) {
    // A counter sale is typed 'V' when opened on a till terminal and 'P' on another one.
    case TModoVuk::Balcao: tipo = dados_.TerminalCaixa ? QStringLiteral("V") : QStringLiteral("P"); break;
    case TModoVuk::Restaurante: tipo = QStringLiteral("R"); break;
    case TModoVuk::Delivery: tipo = QStringLiteral("D"); break;
    }
    // An empty or non-numeric setting gives customer 0. In delivery mode a chosen customer takes
    // the place of the default one.
    int cliente = parametro(QStringLiteral("CLIENTE_PADRAO")).toInt();
    if (Modo == TModoVuk::Delivery && ClienteDelivery > 0)
        cliente = ClienteDelivery;
    // Stays null when neither source names a seller. The seller tied to the user is read second
    // and therefore wins over the default of the settings.
    QVariant vendedor;
    const QString vendPadrao = parametro(QStringLiteral("VENDEDOR_PADRAO"));
    if (!vendPadrao.isEmpty())
        vendedor = vendPadrao.toInt();
    {
        db::Query &q = cmd(QStringLiteral("SELECT FK_VENDEDOR FROM USUARIOS WHERE CODIGO = :U"));
        q.bind(QStringLiteral("U"), dados_.idUsuario);
        q.exec();
        if (q.next() && !q.field(0).isNull())
            vendedor = int(q.field(0).asInt());
        q.close();
    }
    const QDate hoje = QDate::currentDate();
    db::Query &q = cmd(QStringLiteral(
        "INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, DATA_SAIDA, ID_CLIENTE, FK_USUARIO, FK_CAIXA, FK_VENDEDOR, "
        "CPF_NOTA, SUBTOTAL, TIPO_DESCONTO, DESCONTO, TROCO, DINHEIRO, TOTAL, SITUACAO, FKEMPRESA, PERCENTUAL, TIPO, "
        "FK_MESA, LOTE, PERCENTUAL_ACRESCIMO, ACRESCIMO, TELA, HORA) VALUES (:CODIGO, :HOJE, :HOJE, :CLIENTE, :USUARIO, "
        ":CAIXA, :VENDEDOR, '', 0, 'D', 0, 0, 0, 0, 'X', :EMPRESA, 0, :TIPO, :MESA, :LOTE, 0, 0, :TELA, :HORA)"));
    // HOJE fills both date columns. MESA is null unless a restaurant table is selected, so a
    // header written by another mode is not matched by a search on FK_MESA.
    q.bind(QStringLiteral("CODIGO"), codigo)
        .bind(QStringLiteral("HOJE"), hoje)
        .bind(QStringLiteral("CLIENTE"), cliente)
        .bind(QStringLiteral("USUARIO"), dados_.idUsuario)
        .bind(QStringLiteral("CAIXA"), dados_.idCaixa)
        .bind(QStringLiteral("VENDEDOR"), vendedor)
        .bind(QStringLiteral("EMPRESA"), Empresa())
        .bind(QStringLiteral("TIPO"), tipo)
        .bind(QStringLiteral("MESA"), Modo == TModoVuk::Restaurante && MesaAtual > 0 ? QVariant(MesaAtual) : QVariant())
        .bind(QStringLiteral("LOTE"), dados_.Lote)
        .bind(QStringLiteral("TELA"), Tela())
        .bind(QStringLiteral("HORA"), QTime::currentTime());
    q.exec();
    if (Modo == TModoVuk::Restaurante && MesaAtual > 0)
        dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET FK_VENDA = :V WHERE CODIGO = :M"),
                               {{QStringLiteral("V"), codigo}, {QStringLiteral("M"), MesaAtual}});
    dados_.Conexao.commit();
    AbrirVenda(codigo);
    TLog::Info(VUK, QStringLiteral("venda aberta"),
               QStringLiteral("caixa %1 | lote %2 | tela %3").arg(dados_.idCaixa).arg(dados_.Lote).arg(Tela()));
    return codigo;
}

// Finds the highest open sale of this company and screen, by table in restaurant mode and by till
// in the other modes. Callers take a result above 0 as a sale found; with no table selected the
// result stays 0.
int TVendaVuk::VendaAbertaAtual()
{
    int codigo = 0;
    if (Modo == TModoVuk::Restaurante) {
        // No table under the cursor means no sale: never another table's.
        if (MesaAtual > 0) {
            db::Query &q = cmd(QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_MASTER WHERE SITUACAO = 'X' AND FKEMPRESA = :EMP "
                                              "AND TELA = :TELA AND FK_MESA = :MESA"));
            q.bind(QStringLiteral("EMP"), Empresa()).bind(QStringLiteral("TELA"), Tela()).bind(QStringLiteral("MESA"), MesaAtual);
            q.exec();
            if (q.next())
                codigo = int(q.field(0).asInt());
            q.close();
        }
    } else {
        db::Query &q = cmd(QStringLiteral("SELECT MAX(CODIGO) FROM VENDAS_MASTER WHERE SITUACAO = 'X' AND FKEMPRESA = :EMP "
                                          "AND TELA = :TELA AND FK_CAIXA = :ACAIXA"));
        q.bind(QStringLiteral("EMP"), Empresa()).bind(QStringLiteral("TELA"), Tela()).bind(QStringLiteral("ACAIXA"), dados_.idCaixa);
        q.exec();
        if (q.next())
            codigo = int(q.field(0).asInt());
        q.close();
    }
    return codigo;
}

// Takes up the open sale when there is one and opens a new one otherwise. A sale taken up gets
// today's dates and the current batch. Its till becomes this one, except in restaurant mode, where
// the IIF keeps the till already on the header. Outside restaurant mode no sale is looked for or
// opened without a till.
void TVendaVuk::VendaExiste()
{
    dados_.LimpaReservadasVazias(dados_.idCaixa, 0);
    if (Modo != TModoVuk::Restaurante && dados_.idCaixa < 1)
        return;
    const int aberta = VendaAbertaAtual();
    if (aberta > 0) {
        AbrirVenda(aberta);
        dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET DATA_EMISSAO = CURRENT_DATE, DATA_SAIDA = CURRENT_DATE, "
                                              "LOTE = :LOTE, FK_CAIXA = IIF(:RESTAURANTE = 1, FK_CAIXA, :CAIXA) WHERE CODIGO = :C"),
                               {{QStringLiteral("LOTE"), dados_.Lote},
                                {QStringLiteral("RESTAURANTE"), Modo == TModoVuk::Restaurante ? 1 : 0},
                                {QStringLiteral("CAIXA"), dados_.idCaixa},
                                {QStringLiteral("C"), aberta}});
        dados_.Conexao.commit();
        return;
    }
    inserevenda();
}

// Makes a sale current only after finding it under this screen's name; outside restaurant mode it
// must also be open and belong to this till. A sale not found sets Venda to 0. A code below 1
// clears Venda in restaurant mode, while the other modes keep the sale they had. The log context
// is changed in either case.
void TVendaVuk::AbrirVenda(int codigo)
{
    TLog::DefinirRegistro(codigo > 0 ? QStringLiteral("venda %1").arg(codigo) : QString());
    if (codigo < 1) {
        if (Modo == TModoVuk::Restaurante)
            Venda = 0;
        return;
    }
    QString sql = QStringLiteral("SELECT CODIGO, ID_CLIENTE FROM VENDAS_MASTER WHERE CODIGO = :COD AND TELA = :TELA");
    if (Modo != TModoVuk::Restaurante)
        sql += QStringLiteral(" AND FK_CAIXA = :CAIXA AND SITUACAO = 'X'");
    db::Query &q = cmd(sql);
    q.bind(QStringLiteral("COD"), codigo).bind(QStringLiteral("TELA"), Tela());
    if (Modo != TModoVuk::Restaurante)
        q.bind(QStringLiteral("CAIXA"), dados_.idCaixa);
    q.exec();
    if (q.next()) {
        Venda = codigo;
        // Kept for pricing: abrirProduto and the ReconferirFaixa calls in InsereItem use this
        // customer.
        clienteVenda_ = int(q.field(1).asInt());
    } else {
        Venda = 0;
    }
    q.close();
}

void TVendaVuk::AtualizarTotais(int venda, db::Transaction *tx)
{
    // The lines are summed once and the header written once (the percentage from the same sums,
    // which have the header columns' own type).
    db::Query &q = cmd(QStringLiteral(
        "MERGE INTO VENDAS_MASTER M USING (SELECT COALESCE(SUM(VALOR_ITEM), 0) SUBTOTAL, COALESCE(SUM(VDESCONTO), 0) DESCONTO, "
        "COALESCE(SUM(TOTAL), 0) TOTAL FROM VENDAS_DETALHE WHERE FKVENDA = :C) S ON M.CODIGO = :C "
        "WHEN MATCHED THEN UPDATE SET SUBTOTAL = S.SUBTOTAL, DESCONTO = S.DESCONTO, TOTAL = COALESCE(M.ACRESCIMO, 0) + S.TOTAL, "
        "PERCENTUAL = IIF(S.SUBTOTAL > 0, CAST(S.DESCONTO * 100 / S.SUBTOTAL AS NUMERIC(18,2)), 0)"), tx);
    q.bind(QStringLiteral("C"), venda);
    q.exec();
    if (!tx)
        dados_.Conexao.commit();
    // Written from the lines by whoever called it: the sums this counter knew may be old.
    if (somas_.Venda == venda)
        somas_ = {};
}

bool TVendaVuk::SomarNosTotaisConhecidos(int venda, const Decimal &valor, const Decimal &desconto, db::Transaction &tx,
                                         int *proximoItem)
{
    somasPendentes_ = {};
    if (venda < 1 || somas_.Venda != venda)
        return false;
    // The header is still the version this counter's last entry wrote (no other writer of the
    // sale, of its lines or of its header, came in between: each of them writes the header): the
    // new sums are the old ones and the line's change. The percentage is the one AtualizarTotais
    // gives for the same sums.
    TSomasVenda n{venda, somas_.Subtotal + valor, somas_.Desconto + desconto, somas_.Total + valor - desconto, 0,
                  somas_.ProximoItem};
    // In Firebird RDB$RECORD_VERSION holds the number of the transaction that last wrote the
    // record. CURRENT_TRANSACTION, returned by this update, is therefore the version the next
    // entry has to find.
    db::Query &q = cmd(QStringLiteral(
        "UPDATE VENDAS_MASTER SET SUBTOTAL = CAST(:S AS NUMERIC(18,2)), DESCONTO = CAST(:D AS NUMERIC(18,2)), "
        "TOTAL = COALESCE(ACRESCIMO, 0) + CAST(:T AS NUMERIC(18,2)), "
        "PERCENTUAL = IIF(CAST(:S AS NUMERIC(18,2)) > 0, "
        "CAST(CAST(:D AS NUMERIC(18,2)) * 100 / CAST(:S AS NUMERIC(18,2)) AS NUMERIC(18,2)), 0) "
        "WHERE CODIGO = :C AND RDB$RECORD_VERSION = CAST(:VERSAO AS BIGINT) RETURNING CODIGO, CURRENT_TRANSACTION"),
                       &tx);
    q.bind(QStringLiteral("S"), QVariant::fromValue(n.Subtotal))
        .bind(QStringLiteral("D"), QVariant::fromValue(n.Desconto))
        .bind(QStringLiteral("T"), QVariant::fromValue(n.Total))
        .bind(QStringLiteral("VERSAO"), somas_.Versao)
        .bind(QStringLiteral("C"), venda);
    q.exec();
    // When the version no longer matches, the update touches no row and the returned code is null,
    // which sends the caller to the slower way.
    const bool escrito = !q.field(0).isNull() && q.field(0).asInt() == venda;
    n.Versao = escrito ? q.field(1).asInt() : 0;
    q.close();
    if (!escrito)
        return false;
    // `proximoItem` is null when the quantity goes into an existing line. A remembered number
    // below 1 means it is not known yet and has to be read from the lines. If the sale's largest
    // item is 4, the new line gets 5 and 6 is kept for the one after.
    if (proximoItem) {
        // A new line: its number follows the sale's largest, known while nobody else wrote.
        if (n.ProximoItem < 1)
            n.ProximoItem = ProximoItemDaVenda(venda, &tx);
        *proximoItem = n.ProximoItem++;
    }
    somasPendentes_ = n;
    return true;
}

// Slower way to update the header: sums the lines in the caller's transaction, then reads the
// result back to start a new set of remembered sums. It has to run after the line is written, or
// that line would be missing from the sums. `proximoItem` is the number for the next new line, 0
// when the caller does not know it.
void TVendaVuk::SomarNosTotaisDasLinhas(int venda, db::Transaction &tx, int proximoItem)
{
    somasPendentes_ = {};
    if (venda < 1)
        return;
    // Another writer came in (a discount of the closing form, another till), or the sale is new
    // to this counter: the sums are taken from the lines.
    AtualizarTotais(venda, &tx);
    // The surcharge is taken off the stored total because SomarNosTotaisConhecidos adds it again
    // when it writes the header.
    db::Query &l = cmd(QStringLiteral("SELECT SUBTOTAL, DESCONTO, TOTAL - COALESCE(ACRESCIMO, 0), CURRENT_TRANSACTION "
                                      "FROM VENDAS_MASTER WHERE CODIGO = :C"),
                       &tx);
    l.bind(QStringLiteral("C"), venda);
    l.exec();
    // With a missing header or a null amount the pending sums stay empty, so the next entry sums
    // the lines again.
    if (l.next() && !l.field(0).isNull() && !l.field(1).isNull() && !l.field(2).isNull())
        somasPendentes_ = {venda, l.field(0).asDecimal(), l.field(1).asDecimal(), l.field(2).asDecimal(), l.field(3).asInt(),
                           proximoItem};
    l.close();
}

// To be called after the commit: until then the pending sums describe a header that a rollback
// could still undo.
void TVendaVuk::TotaisGravados()
{
    somas_ = somasPendentes_;
    somasPendentes_ = {};
}

// Forgets both sets of sums. The next entry then gets false from SomarNosTotaisConhecidos and
// takes its totals from the lines.
void TVendaVuk::TotaisIncertos()
{
    somas_ = somasPendentes_ = {};
}

// Sets up the scale from this terminal's row, found by its name in capitals. A missing row or a
// LER_PESO other than 'S' gives false without a message. A failure reported by the scale as
// EBalanca is logged, shown to the operator and also gives false.
bool TVendaVuk::LigarBalanca(balanca::TBalanca &b)
{
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 * FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
           {{QStringLiteral("N"), dados_.nometerminal.toUpper()}});
    if (!q.next() || q.field(QStringLiteral("LER_PESO")).asString().trimmed() != QLatin1String("S"))
        return false;
    auto texto = [&](const char *c) { return q.field(QString::fromLatin1(c)).asString().trimmed(); };
    // A column that is empty or not a number takes the given default, so an unset speed becomes
    // 9600.
    auto inteiro = [&](const char *c, int padrao) {
        bool ok = false;
        const int v = texto(c).toInt(&ok);
        return ok ? v : padrao;
    };
    const QString porta = texto("BALANCA_PORTA");
    const QString modelo = texto("BALANCA_MARCA");
    const QString velocidade = QString::number(inteiro("BALANCA_VELOCIDADE", 9600));
    try {
        // An active scale is stopped before it receives the new settings.
        if (b.Ativo())
            b.Desativar();
        if (porta.isEmpty())
            throw balanca::EBalanca(S("A porta da balança não foi configurada."));
        // Tested on the raw field, because `inteiro` would quietly turn a null model into model 0.
        if (q.field(QStringLiteral("BALANCA_MARCA")).isNull())
            throw balanca::EBalanca(S("Modelo da balança não configurado."));
        balanca::TConfigBalanca c;
        c.Modelo = inteiro("BALANCA_MARCA", 0);
        c.Handshake = inteiro("BALANCA_HANDSHAKING", 0);
        c.Paridade = inteiro("BALANCA_PARIDADE", 0);
        c.StopBits = inteiro("BALANCA_STOPBITS", 0);
        c.DataBits = inteiro("BALANCA_DATABITS", 5);
        c.Velocidade = velocidade.toInt();
        c.Porta = porta;
        b.Configurar(c);
        b.Ativar();
        q.close();
        dados_.Conexao.commit();
        TLog::Info(VUK, QStringLiteral("balanca ligada"), QStringLiteral("porta %1 | modelo %2 | %3 bps").arg(porta, modelo, velocidade));
        return true;
    } catch (const balanca::EBalanca &e) {
        TLog::Erro(VUK, QStringLiteral("balanca nao ligou"), QStringLiteral("porta %1 | modelo %2 | %3").arg(porta, modelo, e.Texto));
        TDialogo::Erro(QStringLiteral("Erro"), S("Erro ao configurar a balança:\r\n") + e.Texto);
    }
    return false;
}

// Gives the current sale state 'G' with today's dates, this till and this batch, and commits.
// VendaAbertaAtual, which looks for state 'X', no longer finds the sale after this.
void TVendaVuk::FecharTolvisa()
{
    const QVariant total = dados_.Conexao.scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                                 {{QStringLiteral("C"), Venda}});
    TLog::Info(VUK, QStringLiteral("tolvisa gravada"),
               QStringLiteral("total %1 | situacao G (nao passou pelo caixa)").arg((total.isNull() ? Decimal() : total.value<Decimal>()).toString(2)));
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET SITUACAO = 'G', DATA_EMISSAO = CURRENT_DATE, DATA_SAIDA = CURRENT_DATE, "
                                          "FK_CAIXA = :CAIXA, LOTE = :LOTE WHERE CODIGO = :C"),
                           {{QStringLiteral("CAIXA"), dados_.idCaixa}, {QStringLiteral("LOTE"), dados_.Lote}, {QStringLiteral("C"), Venda}});
    dados_.Conexao.commit();
}

// Takes the hold mark out of the notes line by line: the text from "ESPERA VUK" to the end of its
// line is dropped and what stood before it is kept. "sem gelo ESPERA VUK: balcao 2" becomes "sem
// gelo", and a line holding just the mark disappears. The mark is found in capitals or small
// letters.
QString TVendaVuk::RemoverMarcaEspera(const QString &observacoes)
{
    if (observacoes.trimmed().isEmpty())
        return QString();
    QStringList saida;
    // Both kinds of line ending are reduced to one before the split; the result is joined with
    // "\r\n" again.
    const QStringList linhas = QString(observacoes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    for (const QString &l : linhas) {
        const int pos = l.toUpper().indexOf(QStringLiteral("ESPERA VUK"));
        if (pos < 0) {
            saida << l;
            continue;
        }
        const QString antes = l.left(pos).trimmed();
        if (!antes.isEmpty())
            saida << antes;
    }
    return saida.join(QStringLiteral("\r\n")).trimmed();
}

// Gives the text after the last hold mark, up to the end of that line: "ESPERA VUK: balcao 2"
// followed by other lines gives "balcao 2". Notes without a mark give an empty string.
QString TVendaVuk::IdentificacaoEspera(const QString &observacoes)
{
    const QString marca = QStringLiteral("ESPERA VUK:");
    const int pos = observacoes.toUpper().lastIndexOf(marca);
    if (pos < 0)
        return QString();
    QString resto = observacoes.mid(pos + marca.size());
    const int fim = resto.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (fim >= 0)
        resto = resto.left(fim);
    return resto.trimmed();
}

// Puts the current sale on hold under the given name and opens a fresh one. The hold is committed
// before the new sale is tried, so a failure there leaves the held sale stored and is reported
// with a message of its own. An empty name is refused before anything is written.
void TVendaVuk::ColocarEmEspera(const QString &identificacao)
{
    const QString id = identificacao.trimmed();
    if (id.isEmpty())
        throw TErroVuk(S("Informe uma identificação para colocar a venda em espera."));
    const QString obs = dados_.Conexao.scalar(QStringLiteral("SELECT OBSERVACOES FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                              {{QStringLiteral("C"), Venda}}).toString();
    // The earlier mark goes first, so a sale put on hold twice carries one identification.
    QString novas = RemoverMarcaEspera(obs);
    if (!novas.isEmpty())
        novas += QStringLiteral("\r\n");
    novas += QStringLiteral("ESPERA VUK: ") + id;
    dados_.Conexao.execute(QStringLiteral("UPDATE VENDAS_MASTER SET OBSERVACOES = :O WHERE CODIGO = :C"),
                           {{QStringLiteral("O"), novas}, {QStringLiteral("C"), Venda}});
    dados_.Conexao.commit();
    const QVariant total = dados_.Conexao.scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                                 {{QStringLiteral("C"), Venda}});
    TLog::Info(VUK, QStringLiteral("venda colocada em espera"),
               QStringLiteral("identificacao \"%1\" | total %2").arg(id, (total.isNull() ? Decimal() : total.value<Decimal>()).toString(2)));
    FecharTolvisa();
    try {
        dados_.LimpaReservadasVazias(dados_.idCaixa, 0);
        inserevenda();
    } catch (const std::exception &e) {
        const db::Error *de = dynamic_cast<const db::Error *>(&e);
        throw TErroVuk(S("Erro ao abrir nova venda após espera: ") + (de ? de->message() : QString::fromUtf8(e.what())));
    }
    Linha.Limpar();
}

// Closes the round of the current sale and opens the next one. In restaurant mode the table is
// freed; in the other modes a sale still open at this till first has its waiting stock moved and
// its header finished. A failure is shown to the operator and not passed on, and the entry line is
// cleared either way.
void TVendaVuk::VendaConcluida()
{
    const QVariant total = dados_.Conexao.scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :C"),
                                                 {{QStringLiteral("C"), Venda}});
    TLog::Info(VUK, QStringLiteral("venda concluida no caixa"),
               QStringLiteral("total %1 | a proxima venda comeca aqui").arg((total.isNull() ? Decimal() : total.value<Decimal>()).toString(2)));
    try {
        if (Modo == TModoVuk::Restaurante) {
            if (MesaAtual > 0)
                dados_.Conexao.execute(QStringLiteral("UPDATE MESAS SET FK_VENDA = 0, SITUACAO = 'L' WHERE CODIGO = :M"),
                                       {{QStringLiteral("M"), MesaAtual}});
            dados_.Conexao.commit();
            inserevenda();
        } else {
            // Looked up again instead of taken from Venda: a sale that has already left state 'X'
            // has nothing more to be finished here.
            const int aberta = VendaAbertaAtual();
            if (aberta > 0) {
                // DELIVERY makes the update below keep the sale's own customer; a counter sale
                // gets the default customer of the settings.
                const QVariantHash p{{QStringLiteral("DELIVERY"), Modo == TModoVuk::Delivery ? 1 : 0},
                                     {QStringLiteral("CLIENTE"), parametro(QStringLiteral("CLIENTE_PADRAO")).toInt()},
                                     {QStringLiteral("CAIXA"), dados_.idCaixa},
                                     {QStringLiteral("LOTE"), dados_.Lote},
                                     {QStringLiteral("C"), aberta}};
                // The open sale finished here (a sale taken up again after a killed counter
                // too) moves the stock its lines left for the conclusion, with its header, in a
                // transaction of its own: run again whole when another till changed one of its
                // products and committed while this waited for the row, so a lost row neither
                // leaves the sale open nor moves a product twice. This program's work before it
                // is committed first, so nothing of it is undone with a run.
                dados_.Conexao.commit();
                db::TxOptions op;
                op.wait = db::TxOptions::Wait::Timeout;
                op.lockTimeoutSeconds = 15;
                TDMEstoque::RepetirNoConflito(dados_.Conexao, op, VUK, QStringLiteral("venda %1 concluida no caixa").arg(aberta),
                                              [&](db::Transaction &tx) {
                                                  // Stock and header are written in the transaction
                                                  // handed to this callback, which can be run more
                                                  // than once. Anything added here must go through
                                                  // `tx` and must bear being repeated. The IIF moves
                                                  // just state 'X' to 'F' and keeps another state as
                                                  // found.
                                                  estoque_.BaixarEstoquePendente(aberta, &tx);
                                                  db::Query q(dados_.Conexao, &tx);
                                                  q.exec(QStringLiteral(
                                                             "UPDATE VENDAS_MASTER SET DATA_EMISSAO = CURRENT_DATE, DATA_SAIDA = CURRENT_DATE, "
                                                             "HORA = CURRENT_TIME, ID_CLIENTE = IIF(:DELIVERY = 1, ID_CLIENTE, :CLIENTE), "
                                                             "SITUACAO = IIF(SITUACAO = 'X', 'F', SITUACAO), FK_CAIXA = :CAIXA, LOTE = :LOTE "
                                                             "WHERE CODIGO = :C"),
                                                         p);
                                              });
            }
            inserevenda();
        }
    } catch (const std::exception &e) {
        const db::Error *de = dynamic_cast<const db::Error *>(&e);
        TDialogo::Erro(QStringLiteral("Falha"), S("Erro ao iniciar nova venda: ") + (de ? de->message() : QString::fromUtf8(e.what())));
    }
    Linha.Limpar();
}

// Gives the warning to show before an operation on a sale with an NFC-e, or an empty string when
// there is none to give. A document in state 'C' raises no warning. State 'O' raises one for
// "CANCELA VENDA" but not for "EXCLUIR ITEM". Other operation names give no text.
QString TVendaVuk::AvisoNFCeDaVenda(const QString &operacao)
{
    if (Venda < 1)
        return QString();
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 NUMERO, SITUACAO FROM NFCE_MASTER WHERE FK_VENDA = :V"), {{QStringLiteral("V"), Venda}});
    if (!q.next())
        return QString();
    const QString numero = q.field(0).asString();
    const QString situacao = q.field(1).asString().trimmed();
    q.close();
    dados_.Conexao.commit();
    if (situacao.isEmpty())
        return QString();
    const bool avisa = (operacao == QLatin1String("CANCELA VENDA") && situacao != QLatin1String("C"))
        || (operacao == QLatin1String("EXCLUIR ITEM") && situacao != QLatin1String("C") && situacao != QLatin1String("O"));
    return avisa ? S("Existe NFC-e emitida para esta venda!\r\nNúmero NFCe...:") + numero : QString();
}

QString TVendaVuk::MostrarNumeroVenda(int codigo)
{
    return codigo < 1 ? QStringLiteral("Sem venda aberta") : S("Venda nº ") + QString::number(codigo);
}

// Without an open account for the user the title is blank and the number is asked for code 0,
// which reads "Sem venda aberta" whatever Venda holds.
TVendaVuk::TCabecalhoCaixa TVendaVuk::MostraCaixa()
{
    TCabecalhoCaixa c;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE ID_USUARIO = :U AND SITUACAO = 'A'"), {{QStringLiteral("U"), dados_.idUsuario}});
    if (q.next()) {
        c.Titulo = S(" VUK - Venda de Balcão");
        c.Conta = QStringLiteral("Conta: ") + q.field(0).asString().trimmed();
        c.Usuario = S("Usuário: ") + dados_.vUsuario;
        c.NumeroVenda = MostrarNumeroVenda(Venda);
    } else {
        c.Titulo = QStringLiteral(" ");
        c.NumeroVenda = MostrarNumeroVenda(0);
    }
    q.close();
    dados_.Conexao.commit();
    return c;
}

// ---------------------------------------------------------------- product look-up

void TVendaVuk::MontarSqlBusca()
{
    // Every look-up through this text finds one product by its code, barcode or label prefix.
    // The company is tested on that row only ("+ 0"): through the (EMPRESA, ATIVO) index the
    // engine would first mark every product of the company, a cost growing with the catalogue.
    QString sql = QStringLiteral(
        "SELECT PRO.CODIGO, PRO.DESCRICAO, PRO.CFOP, PRO.CODBARRA, PRO.NCM, PRO.REFERENCIA, PRO.PR_VENDA, PRO.PR_CUSTO, "
        "PRO.PRECO_ATACADO, PRO.QTD_ATACADO, PRO.QTD_ATUAL, PRO.QTD_FISCAL, PRO.UNIDADE, PRO.EFISCAL, PRO.E_MEDIO, "
        "PRO.LOCALIZACAO, PRO.PRODUTO_PESADO, PRO.PRECO_PROMO_VAREJO, PRO.PRECO_PROMO_ATACADO, PRO.PRECO_VARIAVEL, "
        "PRO.DESCONTO, PRO.INICIO_PROMOCAO, PRO.FIM_PROMOCAO, PRO.SERVICO, PRO.REMEDIO, PRO.GRADE, PRO.SERIAL, "
        "PRO.PREFIXO_BALANCA, PRO.TIPO_ALIMENTO, PRO.COMPOSICAO, PRO.FABRICADO, PRO.CONTROLA_LOTE, "
        // The open sale's NFC-e already issued, read with the product: the entry's insertion
        // refuses the line on it without a statement of its own.
        "(SELECT FIRST 1 NF.NUMERO FROM NFCE_MASTER NF WHERE NF.FK_VENDA = :VENDA_NF "
        "AND COALESCE(NF.SITUACAO, '') NOT IN ('G', 'O') AND NF.NUMERO > 0) "
        "FROM PRODUTO PRO WHERE PRO.EMPRESA + 0 = :EMP AND PRO.ATIVO = 'S'");
    // What the open sale holds on lines whose stock moves at its conclusion is out of the balance
    // already, as when every line moved it on entry.
    if (empresa(QStringLiteral("CHECA_ESTOQUE_FISCAL")) == QLatin1String("N"))
        sql += QStringLiteral(" AND PRO.QTD_ATUAL > COALESCE((SELECT SUM(D.QTD) FROM VENDAS_DETALHE D WHERE D.FKVENDA = :VENDA_ABERTA "
                              "AND D.ID_PRODUTO = PRO.CODIGO AND D.ESTOQUE_PENDENTE = 'S'), 0)");
    // abrirProduto replaces this marker with the condition and ordering of each look-up, so the
    // text before it has to end inside the WHERE clause and a condition has to begin with AND.
    vSql = sql + QStringLiteral(" /*where*/");
}

// Runs the product look-up with the given condition and loads the first row into Produto,
// including the price to charge in VirtualPreco. The earlier product is dropped even when nothing
// is found; the answer is then false and Produto is empty.
bool TVendaVuk::abrirProduto(const QString &condicao, const QVariantHash &params)
{
    // One text per condition (the look-ups use a handful): the statement is found in the cache
    // without building it again.
    auto texto = sqlProduto_.find(condicao);
    // The base text is kept beside the finished one, so a new MontarSqlBusca makes the stored
    // statement text be built again.
    if (texto == sqlProduto_.end() || texto->second.first != vSql) {
        QString sql = vSql;
        sql.replace(QStringLiteral("/*where*/"), condicao);
        texto = sqlProduto_.insert_or_assign(condicao, std::make_pair(vSql, sql)).first;
    }
    const QString &sql = texto->second.second;
    db::Query &q = cmd(sql);
    q.bind(QStringLiteral("EMP"), Empresa());
    q.bind(QStringLiteral("VENDA_NF"), Venda);
    // The parameter exists only when MontarSqlBusca added the balance condition.
    if (sql.contains(QLatin1String(":VENDA_ABERTA")))
        q.bind(QStringLiteral("VENDA_ABERTA"), Venda);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        q.bind(it.key(), it.value());
    q.exec();
    Produto = TProdutoVuk();
    if (!q.next())
        return false;
    // The columns by their place in the select list of MontarSqlBusca.
    auto texto_ = [&](int i) { return q.field(i).asString().trimmed(); };
    auto dec = [&](int i) { return q.field(i).asDecimal(); };
    TProdutoVuk &p = Produto;
    p.Valido = true;
    p.Codigo = int(q.field(0).asInt());
    p.Descricao = q.field(1).asString();
    p.CodBarra = texto_(3);
    p.Unidade = texto_(12);
    p.PrefixoBalanca = texto_(27);
    p.Grade = texto_(25);
    p.Servico = texto_(23);
    p.Composicao = texto_(29);
    p.Fabricado = texto_(30);
    p.PrecoVariavel = texto_(19);
    p.Pesado = texto_(16);
    p.Serial = texto_(26);
    p.ControlaLote = texto_(31);
    p.PrVenda = dec(6);
    p.PrCusto = dec(7);
    p.EMedio = dec(14);
    p.PrecoAtacado = dec(8);
    p.QtdAtacado = dec(9);
    p.QtdAtual = dec(10);
    p.PromoVarejo = dec(17);
    p.PromoAtacado = dec(18);
    p.Desconto = dec(20);
    p.InicioPromocao = q.field(21).asDate();
    p.FimPromocao = q.field(22).asDate();
    // The NFC-e number is kept together with the sale it was read for, so InsereItem can tell
    // whether it still applies.
    p.NfceVenda = Venda;
    p.NfceNumero = q.field(32).isNull() ? QString() : q.field(32).asString();
    // 0 marks a product read outside an entry, as in a preview; InsereItem then queries the NFC-e
    // itself.
    p.Entrada = atual_ ? serieEntrada_ : 0;
    q.close();
    // The current sale price: the customer's price table first, then the quantity bands.
    Decimal preco;
    // The band is asked for a quantity of 1, since the sale's quantity is not considered at this
    // point. For products with a wholesale band InsereItem calls ReconferirFaixa once the line is
    // stored.
    if (TPrecoVenda::PrecoParaCliente(clienteVenda_, p.Codigo, p.PrVenda, preco))
        p.VirtualPreco = preco;
    else
        p.VirtualPreco = TPrecoVenda::PrecoPorFaixa(Decimal(1, 0), p.FimPromocao, p.InicioPromocao, p.PromoAtacado,
                                                    p.PromoVarejo, p.QtdAtacado, p.PrecoAtacado, p.PrVenda);
    return true;
}

// Looks for an active packaging alias, compared without outer blanks and in capitals; a null ATIVO
// counts as active. The outputs are reset first, so a miss leaves no values of an earlier search.
// A row counts as found only with a product code and a quantity above zero, so use the outputs
// only when the answer is true.
bool TVendaVuk::BuscarEmbalagemPorAuxiliar(const QString &texto, Decimal &preco, bool &eanTrib, QString &auxiliar,
                                           Decimal &quantidade, int &produto)
{
    preco = Decimal();
    eanTrib = false;
    auxiliar.clear();
    quantidade = Decimal();
    produto = 0;
    const QString t = texto.trimmed();
    // An empty text, or one longer than 16 characters, is answered without a query.
    if (t.isEmpty() || t.size() > 16)
        return false;
    db::Query &q = cmd(QStringLiteral("SELECT FIRST 1 FK_CODPRO, QUANTIDADE, AUXILIAR, EAN_TRIBUTAVEL, PRECO FROM EMBALAGEM "
                                      "WHERE UPPER(TRIM(AUXILIAR)) = :AUX AND COALESCE(ATIVO, 'S') = 'S'"));
    q.bind(QStringLiteral("AUX"), t.toUpper());
    q.exec();
    bool achou = false;
    if (q.next()) {
        produto = int(q.field(0).asInt());
        quantidade = q.field(1).asDecimal();
        auxiliar = q.field(2).asString().trimmed();
        eanTrib = q.field(3).asString().trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
        preco = q.field(4).asDecimal();
        achou = produto > 0 && quantidade > Decimal();
    }
    q.close();
    logPasso(QStringLiteral("BuscarEmbalagemPorAuxiliar entrada=%1 resultado=%2 produto=%3 quantidade=%4 auxiliar=%5 "
                            "eantrib=%6 preco=%7")
                 .arg(t, bTexto(achou))
                 .arg(produto)
                 .arg(f3(quantidade), auxiliar, bTexto(eanTrib), f3(preco)));
    return achou;
}

// The range is tested first because the code is bound as an int. A 13-digit number such as
// 7890000000000 is above INT_MAX and counts as not found, instead of being cut down to some other
// product's code.
bool TVendaVuk::CarregarProdutoPorCodigo(qint64 codigo)
{
    const bool achou = codigo > 0 && codigo <= INT_MAX
        && abrirProduto(QStringLiteral(" AND (PRO.CODIGO = :CODIGO) ORDER BY PRO.CODIGO"), {{QStringLiteral("CODIGO"), int(codigo)}});
    if (!achou)
        Produto = TProdutoVuk();
    logPasso(QStringLiteral("CarregarProdutoPorCodigo codigo=%1 resultado=%2").arg(codigo).arg(bTexto(achou)));
    return achou;
}

bool TVendaVuk::CarregarProdutoPorCodigoBarras(const QString &barra)
{
    const QString b = barra.trimmed();
    bool achou = false;
    // Texts of 1 to 20 characters are searched; others count as not found without a query.
    if (!b.isEmpty() && b.size() < 21)
        achou = abrirProduto(QStringLiteral(" AND (PRO.CODBARRA = :BARRA) ORDER BY PRO.CODBARRA"), {{QStringLiteral("BARRA"), b}});
    if (!achou)
        Produto = TProdutoVuk();
    logPasso(QStringLiteral("CarregarProdutoPorCodigoBarras barra=%1 resultado=%2").arg(b, bTexto(achou)));
    return achou;
}

// Builds the "quantity*code" form that the entry line accepts. 1.500 of product 57 gives "1.5*57",
// with a decimal point, and a quantity of zero or less gives the code alone.
QString TVendaVuk::FormatarEntradaQuantidade(int codigo, const Decimal &quantidade)
{
    if (quantidade <= Decimal())
        return QString::number(codigo);
    return quantidade.rounded(3).normalized().toString() + QStringLiteral("*") + QString::number(codigo);
}

// Ten decimals keep the cents when the price is multiplied back. A pack of 3 at 10.00 gives
// 3.3333333333, and three of those round to 10.00, where 3.33 would give 9.99. A price or quantity
// that is not above zero gives 0, which also avoids dividing by zero.
Decimal TVendaVuk::PrecoUnitarioEmbalagem(const Decimal &preco, const Decimal &quantidade)
{
    if (preco > Decimal() && quantidade > Decimal())
        return preco.divided(quantidade, 10);
    return Decimal();
}

// Position and width of the value inside a scale label, read once and then kept. A zero setting
// leaves the default in place. The flag is set before the query, so a failed read settles for the
// defaults and is not tried again.
TLayoutValor TVendaVuk::LayoutEtiquetaBalanca()
{
    if (!layoutLido_) {
        layoutLido_ = true;
        try {
            db::Query q(dados_.Conexao);
            q.exec(QStringLiteral("SELECT FIRST 1 BAL_POS_VALOR, BAL_TAM_VALOR FROM VENDAS_PARAMETROS"));
            if (q.next()) {
                if (q.field(0).asInt() > 0)
                    layout_.Posicao = int(q.field(0).asInt());
                if (q.field(1).asInt() >= 1)
                    layout_.Tamanho = int(q.field(1).asInt());
            }
        } catch (const db::Error &) {
            layout_ = TLayoutValor();
        }
    }
    return layout_;
}

// Starts from the terminal's model and prefix, then puts the configured value position and width
// over what ConfigBalancaLegado gave. BuscarProdutoPorEtiqueta and the classifier in entrada both
// decode with this layout.
TConfigLayoutBalanca TVendaVuk::LayoutDoTerminal()
{
    TConfigLayoutBalanca l = ConfigBalancaLegado(parametro(QStringLiteral("MODELO_BALANCA")).toInt(),
                                                 parametro(QStringLiteral("PREFIXO_BALANCA")));
    const TLayoutValor v = LayoutEtiquetaBalanca();
    l.PosicaoValor = v.Posicao;
    l.TamanhoValor = v.Tamanho;
    // The label's check digit is checked when the company's sale settings say so.
    l.ValidarDV = ValidarDVEtiqueta || parametro(QStringLiteral("BAL_VALIDAR_DV")) == QLatin1String("S");
    return l;
}

// Chooses between label and code search. A label has at least 13 characters, no "*" and the first
// character of the configured prefix. Just that character is compared: with a prefix of "20", an
// entry beginning with "2" qualifies.
void TVendaVuk::DespacharEntradaBalanca(const QString &busca, const QString &linha)
{
    const QString prefixo = parametro(QStringLiteral("PREFIXO_BALANCA"));
    if (!prefixo.isEmpty() && linha.startsWith(prefixo.at(0)) && busca.size() >= 13 && !linha.contains(QLatin1Char('*')))
        BuscarProdutoPorEtiqueta(busca);
    else
        BuscarProdutoPorCodigo(busca);
}

// Tries a packaging alias first, then barcode or product code in one query. For an alias, the
// quantity typed before "*" is multiplied by the pack's content: "2*" of a pack of 12 rewrites the
// line as "24*" and the product's code. The pack's data stay in the FEmbalagem fields for pricing.
void TVendaVuk::BuscarProdutoPorCodigo(const QString &codigo)
{
    Decimal preco, qtd;
    bool ean = false;
    QString aux;
    int prod = 0;
    if (BuscarEmbalagemPorAuxiliar(codigo, preco, ean, aux, qtd, prod) && CarregarProdutoPorCodigo(prod)) {
        FEmbalagemAuxiliarAtual = aux;
        FEmbalagemEANTribAtual = ean;
        FEmbalagemPrecoAtual = preco;
        FEmbalagemQuantidadeAtual = qtd;
        const int ast = Linha.Produto.indexOf(QLatin1Char('*'));
        const Decimal mult = ast > 0 ? LerDecimal(Linha.Produto.left(ast), Decimal(1, 0)) : Decimal(1, 0);
        Linha.Produto = FormatarEntradaQuantidade(prod, mult * qtd);
    } else {
        const QString t = codigo.trimmed();
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        // Text that is not a positive int is bound as -1, so the match is left to the barcode,
        // which is cut to 14 characters.
        const bool achou = abrirProduto(QStringLiteral(" AND ((PRO.CODBARRA = :BARRA) OR (PRO.CODIGO = :CODIGO)) ORDER BY PRO.CODBARRA"),
                                        {{QStringLiteral("BARRA"), t.left(14)},
                                         {QStringLiteral("CODIGO"), ok && n > 0 && n <= INT_MAX ? int(n) : -1}});
        if (!achou)
            Produto = TProdutoVuk();
    }
    // Runs for both ways of finding the product; in the alias case Linha.Produto already holds the
    // rewritten quantity.
    if (Produto.Valido)
        PreencherLinhaItem(Linha.Produto);
}

void TVendaVuk::BuscarProdutoPorEtiqueta(const QString &etiqueta)
{
    Produto = TProdutoVuk();
    // The label is decoded with the terminal's layout first: a label that is not all digits, of
    // another length or with a wrong check digit (when checked) is refused with its reason.
    const TResultadoEtiqueta lida = LerEtiquetaBalanca(etiqueta, LayoutDoTerminal());
    logPasso(QStringLiteral("BuscarProdutoPorEtiqueta etiqueta=%1 %2").arg(etiqueta, lida.Resumo()));
    // entrada catches this exception, shows the reason and clears the line.
    if (!lida.Reconhecida)
        throw TErroVuk(S("Etiqueta de balança não reconhecida: ") + lida.Motivo);
    // The part before the value is the product's prefix, so a value starting at position 8 means a
    // prefix of 7 characters. A length outside 2 to 12 is replaced by 6.
    int n = LayoutEtiquetaBalanca().Posicao - 1;
    if (n < 2 || n > 12)
        n = 6;
    const QString e = etiqueta.trimmed();
    // Three prefix lengths are tried in one query: 6, 7 and the configured one. The longest prefix
    // found wins, and the lowest product code settles a tie.
    if (!abrirProduto(QStringLiteral(" AND (PRO.PREFIXO_BALANCA IN (:PB6, :PB7, :PBC)) "
                                     "ORDER BY CHAR_LENGTH(PRO.PREFIXO_BALANCA) DESC, PRO.CODIGO ROWS 1"),
                      {{QStringLiteral("PB6"), e.left(6)}, {QStringLiteral("PB7"), e.left(7)}, {QStringLiteral("PBC"), e.left(n)}}))
        Produto = TProdutoVuk();
    if (Produto.Valido)
        PreencherLinhaItem(Linha.Produto);
}

// The same test as in DespacharEntradaBalanca, with "more than 12" for "at least 13". The two have
// to change together, or an entry accepted here as a label would be searched there as a code.
bool TVendaVuk::EhEntradaDeEtiqueta(const QString &busca, const QString &entrada)
{
    const QString prefixo = parametro(QStringLiteral("PREFIXO_BALANCA"));
    return !entrada.contains(QLatin1Char('*')) && !prefixo.isEmpty() && entrada.startsWith(prefixo.at(0))
        && busca.trimmed().size() > 12;
}

// Searches in a fixed order and stops at the first match: scale label, barcode that no alias
// shares, packaging alias, barcode, product code. The product lands in Produto, and `mostrar`
// returns the entry as typed or, for a pack, as "quantity*code". The pack data of the previous
// entry are cleared first, because PreencherLinhaItem and InsereItem would price the new product
// with them.
bool TVendaVuk::LocalizarProdutoPorEntrada(const QString &buscaBruta, const QString &entrada, bool &embalagem, QString &mostrar)
{
    mostrar = entrada;
    embalagem = false;
    const QString busca = buscaBruta.trimmed();
    FEmbalagemAuxiliarAtual.clear();
    FEmbalagemEANTribAtual = false;
    FEmbalagemPrecoAtual = FEmbalagemQuantidadeAtual = Decimal();
    logPasso(QStringLiteral("LocalizarProdutoPorEntrada entrada=%1 descricao=%2").arg(busca, entrada));
    Produto = TProdutoVuk();
    if (busca.isEmpty())
        return false;
    // The search ends here for a label: one whose prefix belongs to no product is not tried again
    // as a barcode. An undecodable label leaves as an exception.
    if (EhEntradaDeEtiqueta(busca, entrada)) {
        DespacharEntradaBalanca(busca, entrada);
        return Produto.Valido;
    }
    // A scanned barcode (8, 12, 13 or 14 digits) is looked up first as a product's barcode that no
    // active packaging alias shares, in one statement: the answer is the one of the alias first,
    // then the barcode. Any other outcome goes the whole way below.
    const int tamanho = int(busca.size());
    if ((tamanho == 8 || tamanho == 12 || tamanho == 13 || tamanho == 14) && ApenasDigitos(busca)) {
        const bool achou = abrirProduto(QStringLiteral(" AND (PRO.CODBARRA = :BARRA) AND NOT EXISTS (SELECT 1 FROM EMBALAGEM E "
                                                       "WHERE UPPER(TRIM(E.AUXILIAR)) = :AUX AND COALESCE(E.ATIVO, 'S') = 'S') "
                                                       "ORDER BY PRO.CODBARRA"),
                                        {{QStringLiteral("BARRA"), busca}, {QStringLiteral("AUX"), busca}});
        if (achou) {
            logPasso(QStringLiteral("CarregarProdutoPorCodigoBarras barra=%1 resultado=True embalagem=nenhuma").arg(busca));
            return true;
        }
        Produto = TProdutoVuk();
    }
    Decimal preco, qtd;
    bool ean = false;
    QString aux;
    int prod = 0;
    if (BuscarEmbalagemPorAuxiliar(busca, preco, ean, aux, qtd, prod) && CarregarProdutoPorCodigo(prod)) {
        const int ast = entrada.indexOf(QLatin1Char('*'));
        const Decimal mult = ast > 0 ? LerDecimal(entrada.left(ast), Decimal(1, 0)) : Decimal(1, 0);
        // Three packs of 6 become 18 units of the product, which is the quantity sold and shown.
        const Decimal total = mult * qtd;
        mostrar = FormatarEntradaQuantidade(prod, total);
        embalagem = true;
        FEmbalagemAuxiliarAtual = aux;
        FEmbalagemEANTribAtual = ean;
        FEmbalagemPrecoAtual = preco;
        FEmbalagemQuantidadeAtual = qtd;
        logPasso(QStringLiteral("LocalizarProdutoPorEntrada via=embalagem produto=%1 qtd=%2 descricao=%3 auxiliar=%4 "
                                "eantrib=%5 preco=%6")
                     .arg(prod)
                     .arg(f3(total), mostrar, aux, bTexto(ean), f3(preco)));
        return true;
    }
    // Found by its barcode: the look-up's own line of the log says so.
    if (CarregarProdutoPorCodigoBarras(busca))
        return true;
    // The product code comes last, so a number that is one product's barcode and another's code
    // selects the first. A number too long for 64 bits is passed as 0, which
    // CarregarProdutoPorCodigo refuses.
    if (TDados::EhNumero(busca)) {
        bool ok = false;
        const qint64 n = busca.toLongLong(&ok);
        const bool achou = CarregarProdutoPorCodigo(ok ? n : 0);
        logPasso(QStringLiteral("LocalizarProdutoPorEntrada via=produto_codigo resultado=%1").arg(bTexto(achou)));
        return achou;
    }
    return false;
}

// Works out price, quantity and total of the product found and writes them to Linha as text. The
// quantity comes from the part before "*", from the quantity already on the line, or from a scale
// label. A pack's own price, when there is one, is applied at the end over the result.
void TVendaVuk::PreencherLinhaItem(const QString &entrada)
{
    FTotalEtiquetaPreco = Decimal();
    if (!Produto.Valido)
        return;
    const QString prefixo = parametro(QStringLiteral("PREFIXO_BALANCA"));
    // The entry is read as a label only if the product itself has a scale prefix. Otherwise a code
    // that happens to begin with the same digit would be cut up as one.
    const bool etiqueta = !Produto.PrefixoBalanca.isEmpty() && !prefixo.isEmpty() && entrada.startsWith(prefixo.at(0));
    const int ast = entrada.indexOf(QLatin1Char('*'));
    const bool balcao = Modo == TModoVuk::Balcao;
    Decimal preco = Produto.VirtualPreco;
    Decimal qtd(1, 0);
    auto mostrar = [&](const Decimal &p, const Decimal &q, const Decimal &t) {
        Linha.Preco = fmt(p, 2);
        Linha.Quantidade = q.rounded(3).normalized().toString().replace(QLatin1Char('.'), QLatin1Char(','));
        Linha.Total = fmt(t, 2);
    };
    // A "*" takes precedence over the label reading, so a typed quantity also works for products
    // sold by weight.
    if (!etiqueta || ast > 0) {
        if (ast > 0) {
            // Text before "*" that is not a number is refused with an exception, whereas an
            // unreadable quantity on the line itself falls back to 1.
            const auto q = Decimal::parse(entrada.left(ast).trimmed());
            if (!q)
                throw TErroVuk(S("Não foi possível Selecionar Produto!"));
            qtd = *q;
        } else {
            qtd = LerDecimal(Linha.Quantidade, Decimal(1, 0));
        }
        Decimal total = preco * qtd;
        // This total is for the screen and the log; InsereItem computes the stored value again.
        total = balcao ? RoundABNT(total) : total.rounded(2);
        mostrar(preco, qtd, total);
    } else {
        TLayoutValor l = LayoutEtiquetaBalanca();
        const int tam = int(Produto.PrefixoBalanca.size());
        // With a product prefix of 5 to 11 characters the value starts right after it and runs to
        // position 12, leaving the 13th for the check digit. A prefix of 7 gives position 8 and
        // width 5. Other lengths use the configured layout.
        if (tam >= 5 && tam <= 11) {
            l.Posicao = tam + 1;
            l.Tamanho = 12 - tam;
        }
        // From "2001234015008" with a prefix of 7 this takes "01500", so `valor` is 1500.
        const QString digitos = entrada.trimmed().mid(l.Posicao - 1, l.Tamanho);
        const qint64 valor = digitos.toLongLong();
        const int modelo = parametro(QStringLiteral("MODELO_BALANCA")).toInt();
        // Here the label carries the amount to pay: 1500 is 15.00, and at a price of 30.00 the
        // quantity becomes 0.500. The amount is kept in FTotalEtiquetaPreco so that InsereItem
        // stores it as printed, free of the rounding of the quantity. A zero price gives quantity
        // 1 instead of a division by zero.
        if (modelo == 3) {
            const Decimal total = RoundABNT(Decimal(valor, 2));
            FTotalEtiquetaPreco = total;
            qtd = preco > Decimal() ? total.divided(preco, 3) : Decimal(1, 0);
            mostrar(preco, qtd, total);
        } else if (modelo == 1 || modelo == 2 || modelo == 4) {
            // Here the label carries a quantity: 1500 is 1.500 of a product sold by measure, while
            // 3 is three pieces when the unit is UN or PC.
            const QString un = Produto.Unidade.toUpper();
            qtd = (un == QLatin1String("UN") || un == QLatin1String("PC")) ? Decimal(valor, 0) : Decimal(valor, 3);
            qtd = qtd.rounded(3, Decimal::Rounding::TowardZero);
            mostrar(preco, qtd, RoundABNT(preco * qtd));
        }
    }
    // The pack's price replaces the product's. For 24 units from a pack of 12 at 60.00, the unit
    // price is 5.00 and the total 120.00. The quantity is read back from the line because
    // `mostrar` has just written it there.
    if (FEmbalagemPrecoAtual > Decimal() && FEmbalagemQuantidadeAtual > Decimal() && !FEmbalagemAuxiliarAtual.isEmpty()) {
        const Decimal unit = PrecoUnitarioEmbalagem(FEmbalagemPrecoAtual, FEmbalagemQuantidadeAtual);
        const Decimal q = LerDecimal(Linha.Quantidade, Decimal(1, 0));
        Linha.Preco = fmt(unit, 2);
        Linha.Total = fmt(RoundABNT(unit * q), 2);
    }
}

// Loads into Produto the product that the text typed so far would find, without filling the entry
// line or inserting anything. The text after "*" is what is searched. The returned list names the
// searches that led to the result, in order; "EMBALAGEM" appears only when an alias was found.
QStringList TVendaVuk::MostrarPreviaProduto(const QString &textoBruto)
{
    QStringList feitas;
    const int ast = textoBruto.indexOf(QLatin1Char('*'));
    const QString texto = (ast >= 0 ? textoBruto.mid(ast + 1) : textoBruto).trimmed();
    Produto = TProdutoVuk();
    if (texto.isEmpty() || texto.size() > 19)
        return feitas;
    Decimal preco, qtd;
    bool ean = false;
    QString aux;
    int prod = 0;
    if (BuscarEmbalagemPorAuxiliar(texto, preco, ean, aux, qtd, prod)) {
        feitas << QStringLiteral("EMBALAGEM");
        CarregarProdutoPorCodigo(prod);
        return feitas;
    }
    const bool digitos = ApenasDigitos(texto);
    if (digitos && texto.size() < 9) {
        feitas << QStringLiteral("CODIGO");
        if (abrirProduto(QStringLiteral(" AND (PRO.CODIGO = :CODIGO) ORDER BY CODIGO"), {{QStringLiteral("CODIGO"), texto.toInt()}}))
            return feitas;
        // Up to three digits are tried as a product code alone. Four to eight digits not found as
        // a code go on to the barcode search.
        if (texto.size() < 4)
            return feitas;
    }
    feitas << QStringLiteral("CODBARRA");
    if (!abrirProduto(QStringLiteral(" AND (PRO.CODBARRA = :CODBARRA) ORDER BY CODBARRA"), {{QStringLiteral("CODBARRA"), texto}}))
        Produto = TProdutoVuk();
    return feitas;
}

// Chooses what the picture area shows: the product's photo, else the background file, else the
// default image. Photo bytes or a background file that Qt cannot decode are passed over, so the
// next choice takes their place. The default image is returned by name without such a test.
TVendaVuk::TFotoVuk TVendaVuk::MostrarFotoProduto(bool mostrarFundo)
{
    TFotoVuk r;
    const TConsulta &e = dados_.qryEmpresa;
    // A missing company row or column counts as permission to show the photo; a column that is
    // present turns it off with a value other than 'S'.
    const bool exibe = !e.Ativa() || e.Vazia() || !e.TemCampo(QStringLiteral("EXIBIR_FOTO_PRODUTO"))
        || empresa(QStringLiteral("EXIBIR_FOTO_PRODUTO")) == QLatin1String("S");
    if (!mostrarFundo && exibe && !Linha.Produto.trimmed().isEmpty() && Produto.Valido) {
        db::Query &q = cmd(QStringLiteral("SELECT FOTO FROM PRODUTO WHERE CODIGO = :C"));
        q.bind(QStringLiteral("C"), Produto.Codigo);
        q.exec();
        QByteArray foto;
        if (q.next() && !q.field(0).isNull())
            foto = q.field(0).asBytes();
        q.close();
        if (!foto.isEmpty() && !QImage::fromData(foto).isNull()) {
            r.Origem = TFotoVuk::Foto;
            r.Bytes = foto;
            return r;
        }
    }
    if (!FCaminhoFundo.isEmpty() && QFileInfo(FCaminhoFundo).isFile() && !QImage(FCaminhoFundo).isNull()) {
        r.Origem = TFotoVuk::Fundo;
        r.Arquivo = FCaminhoFundo;
    } else if (!FImagemPadrao.isEmpty()) {
        r.Origem = TFotoVuk::Padrao;
        r.Arquivo = FImagemPadrao;
    }
    return r;
}

// Finds the row of a serial number within the given product; the same number under another product
// does not match. A serial not found is an exception, so callers need not test the result.
int TVendaVuk::BuscarSerial(int produto, const QString &serie)
{
    db::Query &q = cmd(QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO_SERIAL WHERE ID_PRODUTO = :P AND NUMERO_SERIE = :S"));
    q.bind(QStringLiteral("P"), produto).bind(QStringLiteral("S"), serie);
    q.exec();
    if (!q.next())
        throw TErroVuk(S("Serial não foi encontrado!"));
    const int codigo = int(q.field(0).asInt());
    q.close();
    return codigo;
}

// Stores the chosen variant in FGrade, -1 without a selector, and applies its price to the line.
// True means that a line was inserted. At the counter with the quick till off it answers false and
// leaves the insertion for later, with the choice still in FGrade.
bool TVendaVuk::EscolherGrade(const std::function<int(int produto)> &seletor)
{
    if (!Produto.Valido || Produto.Grade != QLatin1String("S"))
        return false;
    FGrade = -1;
    FGrade = seletor ? seletor(Produto.Codigo) : -1;
    PrecoDaGrade(LerDecimal(Linha.Quantidade, Decimal(1, 0)));
    if (Modo == TModoVuk::Balcao && ehCaixaRapido != QLatin1String("S"))
        return false;
    return InsereItem(Linha.Produto, Modo == TModoVuk::Balcao ? QString() : Linha.Observacao, LerDecimal(Linha.Preco, Decimal()),
                      LerDecimal(Linha.Quantidade, Decimal(1, 0)), LerDecimal(Linha.Total, Decimal()));
}

// A variant with a price of its own replaces the line's price and total: 3 at 19.90 give 59.70.
// One without a price leaves the product's values on the line, and with no variant chosen nothing
// is read.
void TVendaVuk::PrecoDaGrade(const Decimal &quantidade)
{
    if (FGrade < 1)
        return;
    db::Query &q = cmd(QStringLiteral("SELECT CODIGO, FK_PRODUTO, DESCRICAO, QTD, PRECO FROM PRODUTO_GRADE WHERE CODIGO = :C"));
    q.bind(QStringLiteral("C"), FGrade);
    q.exec();
    if (q.next()) {
        const Decimal preco = q.field(4).asDecimal();
        if (preco > Decimal()) {
            Linha.Preco = fmt(preco, 2);
            Linha.Total = fmt((preco * quantidade).rounded(2), 2);
        }
    }
    q.close();
}

// An empty setting counts as "N".
void TVendaVuk::LerCaixaRapido()
{
    const QString rapido = empresa(QStringLiteral("CAIXA_RAPIDO"));
    ehCaixaRapido = rapido.isEmpty() ? QStringLiteral("N") : rapido;
}

void TVendaVuk::AjustarEdicaoPreco()
{
    // The company's setting, then "N" for a product of variable price.
    LerCaixaRapido();
    // Saved before the next step can turn ehCaixaRapido into "N". With the company's quick till
    // on, the price becomes read-only, except for a product of variable price.
    const bool rapido = ehCaixaRapido == QLatin1String("S");
    if (Produto.PrecoVariavel == QLatin1String("S"))
        ehCaixaRapido = QStringLiteral("N");
    if (rapido)
        Linha.PrecoSomenteLeitura = ehCaixaRapido != QLatin1String("N");
    // With a product on the line this rule decides last, over the one above: a variable price is
    // open for editing, and otherwise BLOQUEAR_PRECO settles it.
    if (Produto.Valido && !Linha.Produto.trimmed().isEmpty()) {
        if (Produto.PrecoVariavel == QLatin1String("S"))
            Linha.PrecoSomenteLeitura = false;
        else
            Linha.PrecoSomenteLeitura = empresa(QStringLiteral("BLOQUEAR_PRECO")) == QLatin1String("S");
    }
}

// Opens the scope of one entry. Inside another entry it does nothing and leaves tx_ unset, so the
// outer scope stays in charge. Setting atual_ makes cmd use this transaction by default, and the
// new series number marks the products read from now on as belonging to this entry.
TVendaVuk::TTransacaoDaEntrada::TTransacaoDaEntrada(TVendaVuk &v) : v_(v)
{
    if (v_.atual_)
        return;
    tx_ = &v_.txItem();
    v_.AssumirTxItem();
    v_.atual_ = tx_;
    ++v_.serieEntrada_;
}

// Closes the scope that opened the entry. InsereItem has usually ended the transaction by now; one
// still active, as after a refused entry, is committed here. atual_ is cleared first, so that
// later statements do not fall into this transaction. After a failed commit no transaction is
// prepared for the next entry.
TVendaVuk::TTransacaoDaEntrada::~TTransacaoDaEntrada()
{
    if (!tx_)
        return;
    v_.atual_ = nullptr;
    try {
        if (tx_->isActive())
            tx_->commit();
    } catch (...) {
        tx_->rollback();
        return;
    }
    v_.PrepararProximaEntrada();
}

bool TVendaVuk::Entrada(const QString &linhaBruta)
{
    // One transaction for the whole entry: look-up, checks, line, stock and totals.
    TTransacaoDaEntrada tx(*this);
    return entrada(linhaBruta);
}

// Takes one typed or scanned line, "product" or "quantity*product", through search, pricing and
// insertion. An empty line, a refused label, an unknown product or a refusal by InsereItem gives
// false; exceptions of the later steps pass through to the caller.
bool TVendaVuk::entrada(const QString &linhaBruta)
{
    const QString linha = linhaBruta.trimmed();
    Linha.Produto = linha;
    if (linha.isEmpty())
        return false;
    const int ast = linha.indexOf(QLatin1Char('*'));
    // For "3*789" the search gets "789", while the whole line goes along so that the quantity can
    // still be read from it.
    const QString busca = ast >= 0 ? linha.mid(ast + 1).trimmed() : linha;
    // The classifier runs beside the parser and only writes what it thought of the line, on the
    // entry's own line of the log.
    QString sombra;
    try {
        sombra = QStringLiteral("PARSER_SOMBRA ") + InterpretarEntradaVuk(linha, LayoutDoTerminal()).Resumo();
    } catch (const std::exception &ex) {
        sombra = QStringLiteral("PARSER_SOMBRA erro: ") + QString::fromUtf8(ex.what());
    }
    logPasso(QStringLiteral("entrada no caixa texto=\"%1\" | busca=\"%2\" | qtd=%3 | ")
                 .arg(linha, busca, ast > 0 ? linha.left(ast) : Linha.Quantidade)
             + sombra);
    bool embalagem = false;
    QString mostrar;
    bool achou = false;
    try {
        achou = LocalizarProdutoPorEntrada(busca, linha, embalagem, mostrar);
    } catch (const TErroVuk &e) {
        TLog::Aviso(VUK, QStringLiteral("etiqueta recusada"), e.Texto);
        avisar(S("Atenção"), e.Texto);
        Linha.Limpar();
        return false;
    }
    if (!achou) {
        TLog::Aviso(VUK, QStringLiteral("produto nao encontrado"), busca);
        TDialogo::Avisar(QStringLiteral("Aviso Importante"), S("PRODUTO NÃO ENCONTRADO"),
                         {S("O código do produto informado não está cadastrado no sistema.")},
                         QStringLiteral("Pressione ESC para fechar esta mensagem."));
        Linha.Limpar();
        return false;
    }
    Linha.Produto = mostrar;
    // Needs the text returned by the search and not the typed one: "2*" with a pack's alias has
    // become "24*" with the product's code, and the quantity is taken from there.
    // AjustarEdicaoPreco then sets just whether the price can be edited.
    PreencherLinhaItem(mostrar);
    AjustarEdicaoPreco();
    return InsereItem(mostrar, Linha.Observacao, LerDecimal(Linha.Preco, Decimal()), LerDecimal(Linha.Quantidade, Decimal(1, 0)),
                      LerDecimal(Linha.Total, Decimal()));
}

// ---------------------------------------------------------------- item insertion

bool TVendaVuk::EhKitNaoFabricado(int produto)
{
    // A kit in this sense has COMPOSICAO 'S' and FABRICADO other than 'S'. Its components' stock
    // moves with the sale, and InsereItem gives it a line of its own instead of adding to an equal
    // one.
    if (produto < 1)
        return false;
    // The product of the entry was read in this entry's transaction: no second look-up.
    if (atual_ && Produto.Valido && Produto.Codigo == produto)
        return Produto.Composicao == QLatin1String("S") && Produto.Fabricado != QLatin1String("S");
    db::Query &q = cmd(QStringLiteral("SELECT COMPOSICAO, FABRICADO FROM PRODUTO WHERE CODIGO = :C"));
    q.bind(QStringLiteral("C"), produto);
    q.exec();
    bool kit = false;
    if (q.next())
        kit = q.field(0).asString().trimmed() == QLatin1String("S") && q.field(1).asString().trimmed() != QLatin1String("S");
    q.close();
    return kit;
}

// Hands out the next code of the reserved block and reserves another block when it is used up. A
// code handed out is not taken back if its insert fails.
int TVendaVuk::codigoDoItem(db::Transaction *tx)
{
    if (proximoCodigoItem_ > ultimoCodigoItem_)
        reservarCodigosItem(tx, false);
    return proximoCodigoItem_++;
}

// Advances the generator by a whole block and keeps its last 20 codes: a result of 120 means codes
// 101 to 120. Firebird generators work outside transaction control, so a rollback does not return
// the block and two tills reserving at once get different ones.
void TVendaVuk::reservarCodigosItem(db::Transaction *tx, bool depoisDoMaior)
{
    // A block is reserved at once and never given back: codes left unused when the program
    // closes are a gap, as a rolled-back insert leaves with one code.
    const int bloco = 20;
    qint64 passo = bloco;
    if (depoisDoMaior) {
        // The codes from the generator's value up, on the ascending primary key (the range is
        // short: only what was written past the generator).
        db::Query &m = cmd(QStringLiteral("SELECT G.ATUAL, (SELECT MAX(D.CODIGO) FROM VENDAS_DETALHE D WHERE D.CODIGO >= G.ATUAL) "
                                          "FROM (SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, 0) AS ATUAL FROM RDB$DATABASE) G"),
                           tx);
        m.exec();
        m.next();
        const qint64 atual = m.field(0).asInt();
        const qint64 maior = m.field(1).asInt();
        m.close();
        // With the generator at 100 and the largest code at 130, the step is 20 + 30 = 50. The
        // generator goes to 150 and the block becomes 131 to 150, beyond the codes in use.
        if (maior >= atual)
            passo += maior - atual;
    }
    db::Query &q = cmd(QStringLiteral("SELECT GEN_ID(GEN_VENDAS_DETALHE_ID, %1) FROM RDB$DATABASE").arg(passo), tx);
    q.exec();
    q.next();
    ultimoCodigoItem_ = int(q.field(0).asInt());
    q.close();
    proximoCodigoItem_ = ultimoCodigoItem_ - bloco + 1;
}

// A sale without lines gives 1. It reads in the caller's transaction, so lines written there but
// not yet committed are counted.
int TVendaVuk::ProximoItemDaVenda(int venda, db::Transaction *tx)
{
    db::Query &q = cmd(QStringLiteral("SELECT COALESCE(MAX(ITEM), 0) + 1 FROM VENDAS_DETALHE WHERE FKVENDA = :V"), tx);
    q.bind(QStringLiteral("V"), venda);
    q.exec();
    q.next();
    const int n = int(q.field(0).asInt());
    q.close();
    return n;
}

// Answers the code of the line it added to, or 0 when none qualifies and the caller has to insert
// one. Search and addition are a single UPDATE, so the line cannot change between the two. Prices
// match when they differ by less than half a cent: 10.00 equals 10.004 but not 10.005. The stock
// of the added quantity is handled here; the header's totals are left to the caller.
int TVendaVuk::SomarNaLinhaIgual(int venda, int produto, const QString &obs, const Decimal &preco, const Decimal &valor,
                                 const Decimal &qtd, db::Transaction &tx)
{
    if (venda < 1 || produto < 1)
        return 0;
    // The latest open line of the product with the same price and note and no discount,
    // surcharge, grade, lot, serial or scale label, updated as SomarNoItem updates it (no
    // discount added).
    db::Query &q = cmd(QStringLiteral(
        "UPDATE VENDAS_DETALHE SET QTD = QTD + :QTD, VALOR_ITEM = VALOR_ITEM + :VALOR, "
        "VDESCONTO = COALESCE(VDESCONTO, 0), TOTAL = TOTAL + :VALOR "
        "WHERE CODIGO = (SELECT FIRST 1 D.CODIGO FROM VENDAS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
        "WHERE D.FKVENDA = :V AND D.ID_PRODUTO = :P AND COALESCE(TRIM(P.PREFIXO_BALANCA), '') = '' AND D.SITUACAO = 'X' "
        "AND COALESCE(D.FK_GRADE, 0) = 0 AND COALESCE(D.FK_LOTE, 0) = 0 AND COALESCE(D.ID_SERIAL, 0) = 0 "
        "AND COALESCE(D.VDESCONTO, 0) = 0 AND COALESCE(D.ACRESCIMO, 0) = 0 AND COALESCE(D.OBSERVACAO, '') = :OBS "
        "AND ABS(D.PRECO - :PRECO) < 0.005 ORDER BY D.CODIGO DESC) "
        "RETURNING CODIGO, ESTOQUE_PENDENTE"),
                       &tx);
    // The note is trimmed and cut to 150 characters exactly as InsereItem stores it; otherwise a
    // long note would not match its own line.
    q.bind(QStringLiteral("QTD"), QVariant::fromValue(qtd))
        .bind(QStringLiteral("VALOR"), QVariant::fromValue(valor))
        .bind(QStringLiteral("V"), venda)
        .bind(QStringLiteral("P"), produto)
        .bind(QStringLiteral("OBS"), obs.trimmed().left(150))
        .bind(QStringLiteral("PRECO"), QVariant::fromValue(preco));
    q.exec();
    const int item = q.field(0).isNull() ? 0 : int(q.field(0).asInt());
    // A line whose stock waits for the conclusion takes the added quantity with it.
    const bool pendente = q.field(1).asString().trimmed() == QLatin1String("S");
    q.close();
    if (item > 0)
        MoverEstoqueDoAcrescimo(produto, qtd, pendente, tx);
    return item;
}

// Moves the stock of a quantity added to an existing line. A waiting line is skipped because its
// whole quantity, this one included, is moved at the sale's conclusion, and moving it here would
// count it twice. Nothing moves either while TelaAtual is "FPG".
void TVendaVuk::MoverEstoqueDoAcrescimo(int produto, const Decimal &qtd, bool pendente, db::Transaction &tx)
{
    if (TelaAtual == QLatin1String("FPG") || pendente)
        return;
    estoque_.AtualizaEstoque(produto, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"), true, &tx);
    if (EhKitNaoFabricado(produto))
        estoque_.AtualizaComposicao(produto, qtd, Decimal(), QStringLiteral("S"), QStringLiteral("R"), true, &tx);
}

// Adds quantity, value and discount to a given line and moves the stock that goes with it. A value
// of 20.00 with a discount of 2.00 raises VALOR_ITEM by 20.00 and TOTAL by 18.00. The header is
// not touched, so its totals remain for the caller to update.
bool TVendaVuk::SomarNoItem(int item, int produto, const Decimal &desconto, const Decimal &valor, const Decimal &qtd)
{
    // In the caller's transaction when it has one, else in one of its own.
    db::Transaction &tx = txItem();
    const bool propria = AssumirTxItem();
    try {
        db::Query &q = cmd(QStringLiteral("UPDATE VENDAS_DETALHE SET QTD = QTD + :QTD, VALOR_ITEM = VALOR_ITEM + :VALOR, "
                                          "VDESCONTO = COALESCE(VDESCONTO, 0) + :DESC, TOTAL = TOTAL + :VALOR - :DESC "
                                          "WHERE CODIGO = :C RETURNING ESTOQUE_PENDENTE"),
                           &tx);
        q.bind(QStringLiteral("QTD"), QVariant::fromValue(qtd))
            .bind(QStringLiteral("VALOR"), QVariant::fromValue(valor))
            .bind(QStringLiteral("DESC"), QVariant::fromValue(desconto))
            .bind(QStringLiteral("C"), item);
        q.exec();
        // A line whose stock waits for the conclusion takes the added quantity with it.
        const bool pendente = q.field(0).asString().trimmed() == QLatin1String("S");
        q.close();
        MoverEstoqueDoAcrescimo(produto, qtd, pendente, tx);
        // Committed, and rolled back below, only when it was started here. In an outer caller's
        // transaction both are that caller's decision, and the exception tells it of the failure.
        if (propria)
            tx.commit();
    } catch (...) {
        if (propria && tx.isActive())
            tx.rollback();
        throw;
    }
    return true;
}

// Checks the product against the sale's rules, in order, stopping at the first that fails. Most
// refusals show a message and answer false, but the stock checks throw TErroVuk, so callers have
// to expect both. It relies on Produto and FGrade being set for the item, and it writes nothing to
// the database.
bool TVendaVuk::ValidarItem(const Decimal &qtd, const Decimal &preco)
{
    const TProdutoVuk &p = Produto;
    const QString codigo = QString::number(p.Codigo);
    // A refusal shown to the operator and logged (with its own log line when it has one).
    auto recusar = [&](const QString &titulo, const QString &texto, const QString &registro = QString()) {
        TLog::Aviso(VUK, QStringLiteral("item recusado"), registro.isEmpty() ? texto : registro);
        avisar(titulo, texto);
        return false;
    };
    // The closing form (or another screen) holds the sale: nothing goes in meanwhile.
    if (!dados_.tela.isEmpty() && dados_.tela != QLatin1String("VUK"))
        return false;
    // The variant is chosen on the counter page only (its picker); the tables and delivery
    // pages launch the product as it is.
    if (Modo == TModoVuk::Balcao && p.Grade == QLatin1String("S") && FGrade < 1)
        return recusar(QStringLiteral("Falta preencher"),
                       S("Atenção!\r\nO produto \"%1\" é vendido por grade (tamanho/cor).\r\nSelecione a grade desejada para continuar."
                         "\r\n\r\nUse Enter ou duplo-clique na grade. Esc cancela o item.")
                           .arg(p.Descricao.trimmed()),
                       QStringLiteral("produto %1 e vendido por grade e nenhuma foi escolhida").arg(codigo));
    if (empresa(QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO")) == QLatin1String("S")) {
        // Logs and throws. The entry line is cleared when the product's own balance is short and
        // kept when the variant's is.
        auto falhar = [&](const QString &texto, const QString &registro, bool limpar) {
            TLog::Aviso(VUK, QStringLiteral("item recusado"), registro);
            if (limpar)
                Linha.Limpar();
            throw TErroVuk(texto);
        };
        // Services and kits keep out of this check; the components of a kit are tested by
        // ValidarEstoqueKit.
        if (p.Servico != QLatin1String("S") && !EhKitNaoFabricado(p.Codigo)) {
            // The balance less what this sale already holds on lines whose stock has not moved.
            const Decimal saldo = p.QtdAtual - estoque_.QuantidadePendente(Venda, p.Codigo, atual_);
            // With a balance of 10 and 4 already on waiting lines of this sale, 6 remain: asking
            // for 7 is refused below. A negative remainder gets its own message first.
            if (saldo < Decimal())
                falhar(S("Estoque Negativo!"),
                       QStringLiteral("produto %1 com saldo negativo (%2) e a empresa bloqueia estoque negativo").arg(codigo, f3(saldo)),
                       true);
            if (saldo < qtd)
                falhar(S("Estoque insuficiente!"),
                       QStringLiteral("produto %1 tem %2 em estoque e foram pedidos %3").arg(codigo, f3(saldo), f3(qtd)), true);
        }
        if (p.Grade == QLatin1String("S") && FGrade > 0) {
            const QVariant g = dados_.Conexao.scalar(QStringLiteral("SELECT QTD FROM PRODUTO_GRADE WHERE CODIGO = :G"),
                                                     {{QStringLiteral("G"), FGrade}});
            // A variant whose row or quantity is missing counts as having no stock.
            const Decimal naGrade = g.isNull() ? Decimal() : g.value<Decimal>();
            if (naGrade < qtd)
                falhar(S("Quantidade Grade Insuficiente"),
                       QStringLiteral("grade %1 tem %2 e foram pedidos %3").arg(FGrade).arg(f3(naGrade), f3(qtd)), false);
        }
    }
    // A batch product goes in without a batch while it has no batch stock at all; it is refused
    // only when its batches with stock are all past their validity.
    if (p.ControlaLote == QLatin1String("S") && estoque_.LoteFEFO(p.Codigo, false) > 0 && estoque_.LoteFEFO(p.Codigo, true) == 0)
        return recusar(S("Atenção"),
                       S("Atenção!\r\nO produto \"%1\" controla lote, mas não há\r\nnenhum lote dentro da validade e com estoque "
                         "disponível.\r\n\r\nConfira o cadastro de lotes do produto (validade e quantidade).")
                           .arg(p.Descricao.trimmed()),
                       QStringLiteral("produto %1 controla lote e nao ha lote dentro da validade com saldo").arg(codigo));
    const bool promocao = PromocaoVigente(p.InicioPromocao, p.FimPromocao);
    // During a promotion a price below the product's current one counts as a discount and needs
    // DESCONTO_PROD_PROMO set to 'S'.
    if (promocao && preco < p.VirtualPreco && empresa(QStringLiteral("DESCONTO_PROD_PROMO")) != QLatin1String("S"))
        return recusar(S("Atenção"), S("Não é permitido descontos para produtos em promoção!"));
    if (p.Desconto > Decimal() && p.VirtualPreco > Decimal() && preco < p.VirtualPreco) {
        // A price of 50.00 sold at 45.00 gives 5 / 50 * 100 = 10%, which is refused when the
        // product's maximum is lower. A maximum of zero means that this check is not made.
        const Decimal perc = (p.VirtualPreco - preco).divided(p.VirtualPreco, 6) * Decimal(100, 0);
        if (perc > p.Desconto)
            return recusar(S("Atenção"), S("Desconto máximo para este produto é de %1%").arg(p.Desconto.normalized().toString()));
    }
    return true;
}

// Tests whether the components in stock are enough for the kits asked: 3 kits with 2 of a
// component need 6. It applies only to unmanufactured kits, with negative stock blocked and
// outside "FPG". The first component that falls short refuses the item, and so does a database
// error, since the stock could not be confirmed.
bool TVendaVuk::ValidarEstoqueKit(int produto, const Decimal &qtd)
{
    if (TelaAtual == QLatin1String("FPG") || empresa(QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO")) != QLatin1String("S"))
        return true;
    if (!EhKitNaoFabricado(produto))
        return true;
    try {
        db::Query q(dados_.Conexao);
        // Each component's balance less what this sale holds of it on lines not moved yet.
        q.exec(QStringLiteral("SELECT P.DESCRICAO, COALESCE(P.QTD_ATUAL, 0) - COALESCE((SELECT SUM(D.QTD) FROM VENDAS_DETALHE D "
                              "WHERE D.FKVENDA = :V AND D.ID_PRODUTO = P.CODIGO AND D.ESTOQUE_PENDENTE = 'S'), 0), "
                              "C.QUANTIDADE, P.SERVICO, P.COMPOSICAO FROM PRODUTO_COMPOSICAO C "
                              "JOIN PRODUTO P ON P.CODIGO = C.ID_PRODUTO WHERE C.FK_PRODUTO = :P"),
               {{QStringLiteral("P"), produto}, {QStringLiteral("V"), Venda}});
        while (q.next()) {
            // Components that are services, or are themselves composed, are not tested.
            if (q.field(3).asString().trimmed() == QLatin1String("S") || q.field(4).asString().trimmed() == QLatin1String("S"))
                continue;
            if (q.field(1).asDecimal() < qtd * q.field(2).asDecimal()) {
                const QString texto = S("Estoque insuficiente do componente \"%1\" para montar o kit.").arg(q.field(0).asString().trimmed());
                q.close();
                avisar(S("Atenção"), texto);
                return false;
            }
        }
    } catch (const db::Error &e) {
        TDialogo::Erro(QStringLiteral("Falha"), S("Erro ao validar composição: ") + e.message());
        return false;
    }
    return true;
}

// Records which components a sold kit line used, multiplying the line's quantity by that of each
// component: 2 kits with 0.250 of one give 0.500. Products that are not such kits are left alone,
// as is the "FPG" screen.
void TVendaVuk::GravarComposicaoDoItem(int produto, int item, const Decimal &qtdLinha, db::Transaction *tx)
{
    if (TelaAtual == QLatin1String("FPG") || !EhKitNaoFabricado(produto))
        return;
    db::Query comp(dados_.Conexao, tx);
    comp.exec(QStringLiteral("SELECT ID_PRODUTO, QUANTIDADE FROM PRODUTO_COMPOSICAO WHERE FK_PRODUTO = :P"),
              {{QStringLiteral("P"), produto}});
    // The components are collected before the deletion and the inserts, so the reading is over
    // when the writing in the same transaction starts.
    std::vector<std::pair<int, Decimal>> linhas;
    while (comp.next())
        linhas.emplace_back(int(comp.field(0).asInt()), comp.field(1).asDecimal());
    // The item's components are written again from its current quantity: rows of an earlier
    // post of the same item go first, so a kit posted twice keeps one set.
    db::Query del(dados_.Conexao, tx);
    del.exec(QStringLiteral("DELETE FROM VENDAS_COMPOSICAO WHERE FK_VENDA_DETALHE = :ITEM"), {{QStringLiteral("ITEM"), item}});
    for (const auto &[componente, quantidade] : linhas)
        dados_.InserirComProximoCodigo(QStringLiteral("VENDAS_COMPOSICAO"), tx, [&](int codigo) {
            db::Query ins(dados_.Conexao, tx);
            ins.exec(QStringLiteral("INSERT INTO VENDAS_COMPOSICAO (CODIGO, FK_VENDA_DETALHE, ID_PRODUTO, QTD, QTD_DEVOLVIDA) "
                                    "VALUES (:CODIGO, :ITEM, :PROD, :QTD, 0)"),
                     {{QStringLiteral("CODIGO"), codigo},
                      {QStringLiteral("ITEM"), item},
                      {QStringLiteral("PROD"), componente},
                      {QStringLiteral("QTD"), QVariant::fromValue((qtdLinha * quantidade).rounded(6))}});
        });
}

// Stores Produto as a line of the current sale. The refusals come first, then the addition to an
// equal line where that is allowed, and last a new line written with its components, stock and
// totals in one transaction. False means refused. TErroVuk reports an NFC-e already issued, a
// stock refusal or a failed insertion. `aTotal` goes just to the log, because the stored value is
// computed here. ItemTocado receives the code of the line written.
bool TVendaVuk::InsereItem(const QString &aDescricao, const QString &aObs, const Decimal &aPreco, const Decimal &aQtd,
                           const Decimal &aTotal)
{
    // Taken and cleared at once, so a label's amount serves this item alone, even if a check below
    // refuses it.
    const Decimal totalEtiqueta = FTotalEtiquetaPreco;
    FTotalEtiquetaPreco = Decimal();
    logPasso(QStringLiteral("InsereItem inicio descricao=%1 preco=%2 qtd=%3 total=%4 produto=%5")
                 .arg(aDescricao, f3(aPreco), f3(aQtd), f3(aTotal))
                 .arg(Produto.Codigo));
    try {
        // This commits the connection's shared transaction; the item's own, from txItem, is a
        // separate one.
        dados_.Conexao.commit();
        if (aDescricao.startsWith(QLatin1Char('*'))) {
            logPasso(QStringLiteral("InsereItem abortado descricao_iniciada_com_asterisco"));
            return false;
        }
        if (aDescricao.trimmed().isEmpty()) {
            logPasso(QStringLiteral("InsereItem abortado descricao_vazia"));
            return false;
        }
        if (!Produto.Valido) {
            logPasso(QStringLiteral("InsereItem abortado qryPesqProd_vazio"));
            return false;
        }
        // The sale's NFC-e already issued (neither pending nor offline, with a number): read with
        // the product when this entry read it for this sale, else here.
        bool temNfce = false;
        QString numero;
        // The number read with the product is used only if an entry is running and the product was
        // read in it, for this same sale. A product left from a preview or from an earlier entry
        // gets a fresh query.
        if (atual_ && serieEntrada_ > 0 && Produto.Entrada == serieEntrada_ && Produto.NfceVenda == Venda) {
            temNfce = !Produto.NfceNumero.isEmpty();
            numero = Produto.NfceNumero;
        } else {
            db::Query &nf = cmd(QStringLiteral("SELECT FIRST 1 NUMERO FROM NFCE_MASTER WHERE FK_VENDA = :V "
                                               "AND COALESCE(SITUACAO, '') NOT IN ('G', 'O') AND NUMERO > 0"));
            nf.bind(QStringLiteral("V"), Venda);
            nf.exec();
            temNfce = nf.next();
            numero = temNfce ? nf.field(0).asString() : QString();
            nf.close();
        }
        if (temNfce) {
            Linha.Limpar();
            throw TErroVuk(S("Operação não permitida! Já existe uma NFC-e gerada para esta venda.\r\nVenda Nº: %1\r\nNFC-e Número: %2")
                               .arg(Venda)
                               .arg(numero));
        }
    } catch (const TErroVuk &e) {
        throw TErroVuk(QStringLiteral("Erro ao inserir item no VUK: %1").arg(e.Texto));
    } catch (const db::Error &e) {
        throw TErroVuk(QStringLiteral("Erro ao inserir item no VUK: %1").arg(e.message()));
    }
    if (aPreco <= Decimal()) {
        logPasso(QStringLiteral("InsereItem abortado preco_invalido"));
        avisar(S("Atenção"), S("Produto está com o preço inválido"));
        return false;
    }
    if (aQtd <= Decimal()) {
        logPasso(QStringLiteral("InsereItem abortado quantidade_invalida"));
        avisar(S("Atenção"), S("Produto está com a quantidade inválida"));
        return false;
    }
    // Quantities up to 9999 are accepted. Above that the product and the quantity are also reset
    // on the entry line, and in restaurant mode the note as well.
    if (aQtd > Decimal(9999, 0)) {
        avisar(S("Atenção"), S("Produto está com a quantidade inválida"));
        Linha.Produto.clear();
        Linha.Quantidade = QStringLiteral("1");
        if (Modo == TModoVuk::Restaurante)
            Linha.Observacao.clear();
        return false;
    }
    if (!ValidarItem(LerDecimal(Linha.Quantidade, Decimal(1, 0)), LerDecimal(Linha.Preco, Decimal())))
        return false;
    if (!ValidarEstoqueKit(Produto.Codigo, aQtd))
        return false;

    const int produto = Produto.Codigo;
    // Only a product with a wholesale quantity and price can change band as its quantity grows, so
    // the others skip the ReconferirFaixa calls below.
    const bool atacado = Produto.QtdAtacado > Decimal() && Produto.PrecoAtacado > Decimal();
    const bool serie = vSerie.trimmed().toInt() != 0;
    // Adding to an equal line is ruled out when this item carries something of its own: a label
    // amount, a pack, a serial, a variant or a kit. A note rules it out except in restaurant mode,
    // where SomarNaLinhaIgual compares the notes.
    const bool podeSomar = (Modo == TModoVuk::Restaurante || aObs.trimmed().isEmpty()) && TelaAtual != QLatin1String("FPG")
        && totalEtiqueta.isZero() && FEmbalagemAuxiliarAtual.isEmpty() && !serie && FGrade < 1 && !EhKitNaoFabricado(produto);
    if (podeSomar) {
        // The line found and added to in one statement: the merge is the line's update, the
        // header's update and the commit.
        // With no line to add to, the new line below goes in the same transaction.
        db::Transaction &tx = txItem();
        // The answer is not needed: this method ends the transaction itself even when Entrada
        // opened it, and the scope's destructor then finds it inactive.
        AssumirTxItem();
        int item = 0;
        try {
            const Decimal valor = RoundABNT(aPreco * aQtd);
            item = SomarNaLinhaIgual(Venda, produto, aObs, aPreco, valor, aQtd, tx);
            if (item > 0) {
                // The lines are summed only when the remembered sums cannot be used. The 0 says
                // that the next item number is not known, so it will be read when a new line needs
                // it.
                if (!SomarNosTotaisConhecidos(Venda, valor, Decimal(), tx, nullptr))
                    SomarNosTotaisDasLinhas(Venda, tx, 0);
                tx.commit();
                TotaisGravados();
            }
        } catch (...) {
            // After a failure the remembered sums can no longer be matched with the header, so
            // they are dropped before the error goes on.
            TotaisIncertos();
            if (tx.isActive())
                tx.rollback();
            throw;
        }
        if (item > 0) {
            // ReconferirFaixa is not given the item's transaction, so it is called after the
            // commit, when the added quantity is already stored.
            if (atacado && TPrecoVenda::ReconferirFaixa(Venda, produto, clienteVenda_, VUK) > 0)
                TotaisIncertos(); // lines repriced without their header: the next entry sums them
            Linha.Limpar();
            TLog::Info(VUK, QStringLiteral("item somado ao que ja estava na venda"),
                       QStringLiteral("produto %1 | %2 | +%3 | unit %4 | item %5")
                           .arg(produto)
                           .arg(aDescricao.trimmed().left(60), f3(aQtd), f4(aPreco))
                           .arg(item));
            logPasso(QStringLiteral("InsereItem somado_no_item_%1").arg(item));
            ItemTocado = item;
            return true;
        }
    }

    // The label's amount comes first, then the pack's price by the number of packs, then price
    // times quantity. For 24 units of a pack of 12 at 50.00 the pack gives 24 / 12 * 50.00 =
    // 100.00, whereas the displayed unit price of 4.17 would give 100.08.
    Decimal valor;
    if (totalEtiqueta > Decimal() && !Produto.PrefixoBalanca.isEmpty())
        valor = RoundABNT(totalEtiqueta);
    else if (FEmbalagemQuantidadeAtual > Decimal() && FEmbalagemPrecoAtual > Decimal() && !FEmbalagemAuxiliarAtual.isEmpty())
        valor = RoundABNT(aQtd.divided(FEmbalagemQuantidadeAtual, 10) * FEmbalagemPrecoAtual);
    else
        valor = RoundABNT(aPreco * aQtd);

    const bool emPromo = PromocaoVigente(Produto.InicioPromocao, Produto.FimPromocao);
    // The pack's alias goes on the line as barcode only when its EAN_TRIBUTAVEL is 'S'; otherwise
    // the line has the product's barcode.
    const QString codBarra = FEmbalagemEANTribAtual && !FEmbalagemAuxiliarAtual.trimmed().isEmpty() ? FEmbalagemAuxiliarAtual.trimmed()
                                                                                                     : Produto.CodBarra.trimmed();
    bool ok = false;
    const int idSerial = vSerie.trimmed().toInt(&ok);
    // The line, its kit components, its stock moves (when it has them now) and the sale's totals
    // stand or fall together.
    db::Transaction *tx = &txItem();
    try {
        AssumirTxItem();
        // The lot is chosen inside the transaction that will reduce it. 0 stands for a product
        // without lot control or with no lot found, and leaves the lot out of the stock moves.
        FLoteProd = Produto.ControlaLote == QLatin1String("S") ? estoque_.LoteFEFO(produto, true, tx) : 0;
        const bool kit = EhKitNaoFabricado(produto);
        const bool moveEstoque = TelaAtual != QLatin1String("FPG");
        // A plain line leaves its product's balance to the sale's conclusion (one write less per
        // entry, none at all for a sale cancelled or never concluded); a variant, a batch, a
        // serial number or a kit moves its rows as it goes in.
        const bool pendente = moveEstoque && FGrade < 1 && FLoteProd < 1 && !kit && !(ok && idSerial != 0);
        db::Query &ins = cmd(QStringLiteral(
                                 // The line takes the header's state and user as it goes in: the header's update
                                 // trigger (the totals below) would otherwise write the new line a second time.
                                 "INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, FK_MESA, ID_PRODUTO, ITEM, COD_BARRA, QTD, E_MEDIO, PRECO, "
                                 "PR_CUSTO, VALOR_ITEM, VDESCONTO, TOTAL, SITUACAO, FK_USUARIO, UNIDADE, QTD_DEVOLVIDA, ACRESCIMO, OBSERVACAO, "
                                 "FK_GRADE, FK_LOTE, ID_SERIAL, EMPROMO, ESTOQUE_PENDENTE) VALUES (:CODIGO, :VENDA, :MESA, :PRODUTO, :ITEM, :BARRA, :QTD, :EMEDIO, "
                                 ":PRECO, :CUSTO, :VALOR, 0, :VALOR, COALESCE((SELECT M.SITUACAO FROM VENDAS_MASTER M WHERE M.CODIGO = :VENDA), 'X'), "
                                 "(SELECT M.FK_USUARIO FROM VENDAS_MASTER M WHERE M.CODIGO = :VENDA), :UN, 0, 0, :OBS, :GRADE, :LOTE, :SERIAL, "
                                 ":PROMO, :PENDENTE) RETURNING CODIGO"),
                             tx);
        // The totals first when the header is as this counter left it (with the line's number),
        // else from the lines once the line is in.
        int proximoItem = 0;
        // On success the header row is already updated, and therefore locked by this transaction,
        // before the line goes in. Another till writing the same header has to wait for this
        // commit.
        const bool totaisConhecidos = SomarNosTotaisConhecidos(Venda, valor, Decimal(), *tx, &proximoItem);
        if (!totaisConhecidos)
            proximoItem = ProximoItemDaVenda(Venda, tx);
        // VALOR serves both VALOR_ITEM and TOTAL, since a new line has no discount. Barcode, unit
        // and note are cut to 14, 3 and 150 characters. PENDENTE is 'S' or null, and the queries
        // on waiting lines test for 'S'.
        ins.bind(QStringLiteral("VENDA"), Venda)
            .bind(QStringLiteral("MESA"), Modo == TModoVuk::Restaurante && MesaAtual > 0 ? QVariant(MesaAtual) : QVariant())
            .bind(QStringLiteral("PRODUTO"), produto)
            .bind(QStringLiteral("ITEM"), proximoItem)
            .bind(QStringLiteral("BARRA"), codBarra.left(14))
            .bind(QStringLiteral("QTD"), QVariant::fromValue(aQtd.rounded(3)))
            .bind(QStringLiteral("EMEDIO"), QVariant::fromValue(Produto.EMedio))
            .bind(QStringLiteral("PRECO"), QVariant::fromValue(aPreco))
            .bind(QStringLiteral("CUSTO"), QVariant::fromValue(Produto.PrCusto))
            .bind(QStringLiteral("VALOR"), QVariant::fromValue(valor))
            .bind(QStringLiteral("UN"), Produto.Unidade.left(3))
            .bind(QStringLiteral("OBS"), aObs.trimmed().left(150))
            .bind(QStringLiteral("GRADE"), FGrade)
            .bind(QStringLiteral("LOTE"), FLoteProd)
            .bind(QStringLiteral("SERIAL"), ok ? idSerial : 0)
            .bind(QStringLiteral("PROMO"), emPromo)
            .bind(QStringLiteral("PENDENTE"), pendente ? QVariant(QStringLiteral("S")) : QVariant());
        // Bound apart from the other values because the retry below replaces this one alone and
        // keeps the rest.
        ins.bind(QStringLiteral("CODIGO"), codigoDoItem(tx));
        try {
            ins.exec();
        } catch (const db::Error &e) {
            // A code of the block was taken meanwhile (the generator set back by hand): a new
            // block past the table's largest code, once.
            if (e.kind() != db::ErrorKind::UniqueViolation)
                throw;
            // Other database errors are not retried. A second failure of the insert goes to the
            // handler at the end, which rolls the whole item back.
            reservarCodigosItem(tx, true);
            ins.bind(QStringLiteral("CODIGO"), codigoDoItem(tx));
            ins.exec();
        }
        const int codigoItem = int(ins.field(0).asInt());
        ItemTocado = codigoItem;
        if (kit)
            GravarComposicaoDoItem(produto, codigoItem, aQtd, tx);
        // Runs with the line written and its stock not yet moved; an exception from the hook rolls
        // the line back too.
        if (AntesDeMoverEstoque)
            AntesDeMoverEstoque(*tx);
        if (moveEstoque && !pendente) {
            const QString S_ = QStringLiteral("S"), R_ = QStringLiteral("R");
            // The product's balance moves together with that of its variant, lot or components.
            // They share `tx`, so a failure in one undoes the others and the line.
            estoque_.AtualizaEstoque(produto, aQtd, Decimal(), S_, R_, true, tx);
            if (FGrade > 0)
                estoque_.AtualizaGrade(produto, FGrade, aQtd, S_, Decimal(), true, tx);
            if (FLoteProd > 0)
                estoque_.AtualizaLote(produto, FLoteProd, aQtd, S_, true, tx);
            if (kit)
                estoque_.AtualizaComposicao(produto, aQtd, Decimal(), S_, R_, true, tx);
        }
        // Has to follow the insertion, because the sums are read from the lines. The new line took
        // proximoItem, so the next one gets the number after it.
        if (!totaisConhecidos)
            SomarNosTotaisDasLinhas(Venda, *tx, proximoItem + 1);
        tx->commit();
        TotaisGravados();
        if (atacado && TPrecoVenda::ReconferirFaixa(Venda, produto, clienteVenda_, VUK) > 0)
            TotaisIncertos(); // lines repriced without their header: the next entry sums them
        Linha.Limpar();
        TLog::Info(VUK, QStringLiteral("item lancado"),
                   QStringLiteral("produto %1 | %2 | qtd %3 | unit %4 | total %5")
                       .arg(produto)
                       .arg(aDescricao.trimmed().left(60), f3(aQtd), f4(aPreco), aTotal.toString(2)));
        // Clearing the alias is enough to retire the pack's price and quantity, since the
        // calculations that use them also require an alias.
        FEmbalagemAuxiliarAtual.clear();
        FEmbalagemEANTribAtual = false;
        return true;
    } catch (const std::exception &e) {
        TotaisIncertos();
        if (tx->isActive())
            tx->rollback();
        // The message is taken from the database error or the TErroVuk when it is one of these,
        // and from what() otherwise. The caller receives a TErroVuk in each case.
        const db::Error *de = dynamic_cast<const db::Error *>(&e);
        const TErroVuk *ve = dynamic_cast<const TErroVuk *>(&e);
        const QString msg = de ? de->message() : ve ? ve->Texto : QString::fromUtf8(e.what());
        TLog::Erro(VUK, QStringLiteral("falha ao lancar o item"),
                   QStringLiteral("produto %1 | %2 | qtd %3 | %4").arg(produto).arg(aDescricao.left(60), f3(aQtd), msg));
        throw TErroVuk(msg + QStringLiteral("\r\nEntre em contato com o suporte!"));
    }
}

} // namespace vuk
