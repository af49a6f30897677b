/*
 * Opens a till and records cash put into it or taken out of it. TAberturaCaixa lists the free
 * tills, and its Abrir marks one as open under a new batch number and posts the opening float.
 * TSuprimentoSangria starts with Preparar, receives the screen's values in Mov and ends with
 * Gravar, which posts the till movement and its CAIXA row in one transaction before offering a
 * receipt. The two classes meet in dados_: Abrir sets Lote and idCaixa, and the later movements
 * and the balance check rely on them. Refusals the operator can correct are shown in a dialog and
 * returned, while setup and database failures are thrown as TErroVuk.
 */
#include "checkout/Caixa.h"

#include "checkout/VendaVuk.h"
#include "core/cash/AuditoriaVuk.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/CadastrosIniciais.h"
#include "core/data/Dados.h"
#include "core/data/Formatacao.h"
#include "base/log/Log.h"
#include "platform/printing/DMImpressao.h"
#include "platform/printing/DecodificadorTags.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include "checkout/TextosVuk.h"

using db::Decimal;

namespace vuk {

namespace {

// Decimal is not a built-in QVariant type, so it has to be wrapped before it can be a query
// parameter.
QVariant D(const Decimal &d)
{
    return QVariant::fromValue(d);
}

// Both kinds mean that another transaction reached the row first. Abrir turns them into a refusal;
// other database errors remain failures.
bool conflito(const db::Error &e)
{
    return e.kind() == db::ErrorKind::LockConflict || e.kind() == db::ErrorKind::UpdateConflict;
}

// `coluna` goes into the SQL text, so it must be a column name from the code. A null or missing
// value gives an empty string, which toInt() in the callers turns into 0.
QString empresaTexto(TDados &d, const QString &coluna)
{
    const QVariant v = d.Conexao.scalar(QStringLiteral("SELECT %1 FROM EMPRESA WHERE CODIGO = :E").arg(coluna),
                                        {{QStringLiteral("E"), d.idEmpresa}});
    return v.isNull() ? QString() : v.toString().trimmed();
}

int codigoNovo(TDados &d, const char *tabela, const char *gerador)
{
    return d.ProximoCodigoGerador(QString::fromLatin1(tabela), QStringLiteral("CODIGO"), QString::fromLatin1(gerador));
}

// Pads with asterisks, the odd one going to the right: "SANGRIA" (7 characters) in 42 columns
// leaves 35, so 17 go before it and 18 after. Text wider than the line comes back whole, since the
// free space is held at 0.
QString centralizado(const QString &texto, int colunas)
{
    const int livre = std::max(0, colunas - int(texto.size()));
    const int esq = livre / 2;
    return QString(esq, QLatin1Char('*')) + texto + QString(livre - esq, QLatin1Char('*'));
}

} // namespace

// ---------------------------------------------------------------- opening

TAberturaCaixa::TAberturaCaixa(TDados &dados) : dados_(dados)
{
    LerLista();
}

void TAberturaCaixa::LerLista()
{
    Lista.clear();
    db::Query q(dados_.Conexao);
    // A till with no SITUACAO yet counts as closed. Abrir repeats this condition in its UPDATE, so
    // the two must change together.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO FROM CONTAS WHERE TIPO = 'S' AND (SITUACAO IS NULL OR SITUACAO = 'F') "
                          "AND ATIVO = 'S' ORDER BY DESCRICAO"));
    while (q.next())
        Lista.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
    // Ends the read here, so that no transaction stays open while the operator chooses.
    dados_.Conexao.commit();
}

// Till 2 is preferred when it is free, then the first by description. 0 means an empty list, and
// Abrir refuses that code.
int TAberturaCaixa::Preselecao() const
{
    for (const TCaixaLivre &c : Lista)
        if (c.Codigo == 2)
            return 2;
    return Lista.empty() ? 0 : Lista.front().Codigo;
}

bool TAberturaCaixa::Mostrar()
{
    // The list is read again because tills may have been opened elsewhere since the constructor
    // ran.
    LerLista();
    if (Lista.empty()) {
        TDialogo::Avisar(S("Atenção"), S("Nenhum caixa disponivel para abertura!\r\nTodos os caixas (Contas tipo Subcaixa) "
                                         "estao abertos ou inativos."));
        return false;
    }
    return true;
}

// Checks the screen, the till and the typed amount before touching the database, then the
// accounts, then takes a batch number, and last writes in one transaction. The order matters: a
// batch number once drawn is not given back.
TAberturaCaixa::TResultado TAberturaCaixa::Abrir(int caixa, const QString &fundoTexto)
{
    const QString tela = dados_.tela;
    if (tela != QLatin1String("VUK") && tela != QLatin1String("OS") && tela != QLatin1String("TOLVEX"))
        return TResultado::Nada;
    // Points into Lista, which LerLista clears. The description is therefore copied to `nome`, and
    // the pointer is not used after that.
    const TCaixaLivre *escolhido = nullptr;
    for (const TCaixaLivre &c : Lista)
        if (c.Codigo == caixa)
            escolhido = &c;
    if (caixa < 1 || !escolhido) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione um caixa valido!"));
        return TResultado::Invalido;
    }
    const formatacao::TValorDigitado lido = formatacao::LerValorDigitado(fundoTexto);
    if (!lido.valido) {
        TDialogo::Avisar(QStringLiteral("Valor inválido"), lido.mensagem);
        return TResultado::ValorInvalido;
    }
    const QString nome = escolhido->Descricao;
    const bool vuk = tela == QLatin1String("VUK");
    const Decimal fundo = lido.valor;
    // Builds the exception and returns it; the caller must write `throw falha(...)`. The log entry
    // is made for the VUK screen alone.
    auto falha = [&](const QString &msg) {
        if (vuk)
            TLog::Erro(VUK, QStringLiteral("falha ao abrir o caixa"), QStringLiteral("caixa %1 | %2").arg(caixa).arg(msg));
        return TErroVuk(QStringLiteral("Erro ao abrir caixa!\r") + msg);
    };
    // The account is demanded just for a fund above zero, because an opening with no money writes
    // no CAIXA row.
    const QString plano = empresaTexto(dados_, QStringLiteral("ID_PLANO_ABERTURA"));
    if (fundo > Decimal() && plano.isEmpty())
        throw falha((vuk ? S("Plano de contas não foi encontrado!") : QStringLiteral("Plano de contas nao foi encontrado!"))
                    + QStringLiteral("\r") + cadastros_iniciais::TextoPonteiroAusente(QStringLiteral("ID_PLANO_ABERTURA"), QVariant()));
    // The fund leaves the general cash towards the opening's chart item: both must exist, or the
    // operator is told which company setting to fill.
    if (fundo > Decimal())
        for (const char *ponteiro : {"ID_PLANO_ABERTURA", "ID_CAIXA_GERAL"})
            if (const QString falta = cadastros_iniciais::ConferirPonteiro(dados_, QString::fromLatin1(ponteiro)); !falta.isEmpty())
                throw falha(falta);

    // The batch: a refused opening leaves its number unused.
    int lote = 0;
    try {
        // GEN_ID advances the generator outside transaction control, so two terminals cannot draw
        // the same batch. RDB$DATABASE serves as the one-row table to select from.
        lote = int(dados_.Conexao.scalar(QStringLiteral("SELECT GEN_ID(GEN_LOTE_CAIXA, 1) FROM RDB$DATABASE")).toLongLong());
        dados_.Conexao.commit();
    } catch (const db::Error &e) {
        throw falha(e.message());
    }
    dados_.Lote = lote;

    // If another terminal holds the till's row, the UPDATE waits up to 5 seconds and then fails
    // with a lock conflict, which is treated as a refusal below.
    db::TxOptions opcoes;
    opcoes.wait = db::TxOptions::Wait::Timeout;
    opcoes.lockTimeoutSeconds = 5;
    std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction(opcoes);
    // The rollback comes first, so no lock is held while the dialog waits. The list is then read
    // again, so that the screen can offer what is still free.
    auto recusar = [&] {
        if (tx->isActive())
            tx->rollback();
        LerLista();
        if (vuk)
            TLog::Aviso(VUK, QStringLiteral("abertura de caixa recusada"),
                        QStringLiteral("o caixa foi aberto em outro terminal entre a lista e o clique"));
        TDialogo::Avisar(QStringLiteral("Falta preencher"),
                         QStringLiteral("Este caixa NAO esta mais disponivel (acabou de ser aberto em outro terminal).\r\n"
                                        "Escolha outro caixa."));
        return TResultado::Recusado;
    };
    try {
        tx->start();
        int alterados = 0;
        try {
            db::Query up(dados_.Conexao, tx.get());
            // The free-till condition in the WHERE clause is the real guard, since Lista may be
            // out of date. If two terminals choose the same till, one changes the row and the
            // other gets a conflict or zero rows.
            alterados = up.exec(QStringLiteral("UPDATE CONTAS SET DATA_ABERTURA = CURRENT_DATE, SITUACAO = 'A', LOTE = :LOTE, "
                                               "ID_USUARIO = :U WHERE CODIGO = :C AND (SITUACAO IS NULL OR SITUACAO = 'F')"),
                                {{QStringLiteral("LOTE"), lote}, {QStringLiteral("U"), dados_.idUsuario}, {QStringLiteral("C"), caixa}});
        } catch (const db::Error &e) {
            // Another terminal updated the till first: the same refusal as a till already open.
            if (!conflito(e))
                throw;
            return recusar();
        }
        if (alterados == 0)
            return recusar();
        const QDate hoje = QDate::currentDate();
        const QTime agora = QTime::currentTime();
        db::Query mov(dados_.Conexao, tx.get());
        // Written even when the fund is zero. FKVENDA 0 marks it as no sale, so SaldoCaixa counts
        // the fund in its first sum.
        mov.exec(QStringLiteral("INSERT INTO CONTAS_MOVIMENTO (CODIGO, ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, HORA, ENTRADA, "
                                "SAIDA, FKVENDA, LOTE) VALUES (:CODIGO, :CAIXA, :U, 'ABERTURA DE CAIXA ', :DATA, :HORA, :FUNDO, 0, 0, :LOTE)"),
                 {{QStringLiteral("CODIGO"), codigoNovo(dados_, "CONTAS_MOVIMENTO", "GEN_CONTAS_MOVIMENTO")},
                  {QStringLiteral("CAIXA"), caixa},
                  {QStringLiteral("U"), dados_.idUsuario},
                  {QStringLiteral("DATA"), hoje},
                  {QStringLiteral("HORA"), agora},
                  {QStringLiteral("FUNDO"), D(fundo)},
                  {QStringLiteral("LOTE"), lote}});
        // The other side of the fund: with 50.00, the till movement above has ENTRADA 50.00 and
        // this row has SAIDA 50.00 on the general cash account. The history prefix takes 19 of the
        // 50 characters, leaving 31 for the till's description.
        if (fundo > Decimal()) {
            db::Query cx(dados_.Conexao, tx.get());
            cx.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, EMPRESA, DOC, HISTORICO, ENTRADA, SAIDA, HORA_EMISSAO, "
                                   "ID_USUARIO, FKPLANO, FKCONTA, TIPO_MOVIMENTO, FKVENDA, TRANSFERENCIA, FPG, DT_CADASTRO) VALUES "
                                   "(:CODIGO, :HOJE, :EMPRESA, 'ABRE', :HIST, 0, :FUNDO, :HORA, :U, :PLANO, :CONTA, 'VA', 0, 0, :FPG, :CAD)"),
                    {{QStringLiteral("CODIGO"), codigoNovo(dados_, "CAIXA", "GEN_CAIXA")},
                     {QStringLiteral("HOJE"), hoje},
                     {QStringLiteral("EMPRESA"), dados_.idEmpresa},
                     {QStringLiteral("HIST"), (QStringLiteral("ABERTURA DE CAIXA -") + nome).left(50)},
                     {QStringLiteral("FUNDO"), D(fundo)},
                     {QStringLiteral("HORA"), agora},
                     {QStringLiteral("U"), dados_.idUsuario},
                     {QStringLiteral("PLANO"), plano.toInt()},
                     {QStringLiteral("CONTA"), empresaTexto(dados_, QStringLiteral("ID_CAIXA_GERAL")).toInt()},
                     {QStringLiteral("FPG"), dados_.buscafpg(QStringLiteral("D"))},
                     {QStringLiteral("CAD"), vuk ? QVariant(hoje) : QVariant()}});
        }
        // Runs after the writes and before the commit, so a database error raised in it undoes the
        // opening.
        if (AntesDeConfirmar)
            AntesDeConfirmar(*tx);
        tx->commit();
    } catch (const TErroVuk &) {
        // Passed on with its own text, without the heading that falha adds.
        throw;
    } catch (const db::Error &e) {
        // The failure may have come from start() itself, with no transaction to roll back.
        if (tx->isActive())
            tx->rollback();
        throw falha(e.message());
    } catch (const std::exception &e) {
        if (tx->isActive())
            tx->rollback();
        throw falha(QString::fromUtf8(e.what()));
    }
    // Set after the commit, so a failed or refused opening does not change the current till.
    dados_.idCaixa = caixa;
    if (vuk)
        TLog::Info(VUK, QStringLiteral("caixa aberto"),
                   QStringLiteral("caixa %1 | lote %2 | fundo de troco %3 | usuario %4")
                       .arg(caixa)
                       .arg(lote)
                       .arg(fundo.toString(2))
                       .arg(dados_.idUsuario));
    return TResultado::Aberto;
}

// ---------------------------------------------------------------- supply and withdrawal

TSuprimentoSangria::TSuprimentoSangria(TDados &dados, TTipoMovCaixa tipo) : dados_(dados)
{
    Mov.Tipo = tipo;
    // The default grants nothing: it returns 0, and Gravar then stops a withdrawal by an operator
    // who is not a supervisor. The screen has to put its own authorization here.
    Autorizar = [this]() -> int {
        dados_.vAutorizar = false;
        dados_.idSupervisorAutorizou = 0;
        return 0;
    };
    PerguntarImpressao = [] {
        return TDialogo::Confirmar(S("Confirmação"), QStringLiteral("Deseja imprimir comprovante?"));
    };
    // This function and Autorizar hold `this`, so a copy of the object would still work on the
    // first one.
    Imprimir = [this](const QStringList &linhas) {
        ImprimeComprovante(DMImpressao(), dados_.PastaPrograma(), linhas);
    };
}

// Clears the previous movement but keeps its type. A withdrawal starts with a blank history, so
// Gravar will insist on a reason; a supply gets a ready text.
void TSuprimentoSangria::Preparar(const QDateTime &agora)
{
    const TTipoMovCaixa tipo = Mov.Tipo;
    Mov = TMovimentoCaixa();
    Mov.Tipo = tipo;
    Mov.Data = agora.date();
    Mov.Hora = agora.time();
    if (tipo == TTipoMovCaixa::Suprimento)
        Mov.Historico = QStringLiteral("SUPRIMENTO DE CAIXA");
}

// Adds three sums for the user and batch: movements tied to no sale, receivables received in cash,
// and the cash part of sales. Sales are left out of the first sum because the third counts them.
// With a fund of 100, a supply of 50 and a withdrawal of 30 the first gives 120; a receipt of 40
// and a sale paid with 100 and 20 of change add 40 and 80, for a balance of 240.
Decimal TSuprimentoSangria::SaldoCaixa(db::Connection &c, int usuario, int lote)
{
    // Receipts of receivables count only when paid in cash: card and PIX money is not in the
    // drawer. A sale's cash row counts with its TOTAL, or, as the closing stores it (TOTAL left
    // empty), with the amount handed over less the change.
    const QVariant v = c.scalar(
        QStringLiteral(
            "SELECT "
            "(SELECT COALESCE(SUM(ENTRADA), 0) - COALESCE(SUM(SAIDA), 0) FROM CONTAS_MOVIMENTO WHERE ID_USUARIO = :U AND LOTE = :L "
            "  AND COALESCE(FKVENDA, 0) = 0) + "
            "(SELECT COALESCE(SUM(R.VALOR_RECEBIDO), 0) FROM CRRECEBIMENTO R JOIN FORMA_PAGAMENTO F ON F.CODIGO = R.FK_FORMA_PGTO "
            "  WHERE R.FKUSUARIO = :U AND R.ID_SUBCAIXA = :L AND F.TIPO = 'D') + "
            "(SELECT COALESCE(SUM(COALESCE(P.TOTAL, P.VALOR - COALESCE(P.TROCO, 0))), 0) FROM VENDAS_FPG P "
            "  JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA "
            "  WHERE COALESCE(P.TOTAL, P.VALOR - COALESCE(P.TROCO, 0)) > 0 AND F.TIPO = 'D' "
            "  AND P.VENDAS_MASTER IN (SELECT M.FKVENDA FROM CONTAS_MOVIMENTO M "
            "  WHERE M.ID_USUARIO = :U AND M.LOTE = :L AND M.FKVENDA > 0)) FROM RDB$DATABASE"),
        {{QStringLiteral("U"), usuario}, {QStringLiteral("L"), lote}});
    // Commits the connection's own transaction, so call this with no unfinished work pending on
    // it.
    c.commit();
    return v.isNull() ? Decimal() : v.value<Decimal>();
}

// False means nothing was saved and the operator must correct something or was not authorized.
// True means the movement is committed, whether or not a receipt was printed.
bool TSuprimentoSangria::Gravar()
{
    const bool sangria = Mov.Tipo == TTipoMovCaixa::Sangria;
    // Trimmed before the test, so a history of spaces counts as missing.
    const QString historico = Mov.Historico.trimmed().toUpper();
    if (historico.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), S("Informe o HISTÓRICO!"));
        return false;
    }
    if (Mov.Plano < 1) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Selecione Tipo de Conta!"));
        return false;
    }
    // The amount is read from the side that fits the type; a value left on the other side is
    // ignored.
    const Decimal valor = sangria ? Mov.Saida : Mov.Entrada;
    if (valor <= Decimal()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe o VALOR!"));
        return false;
    }
    if (sangria) {
        const Decimal saldo = SaldoCaixa(dados_.Conexao, dados_.idUsuario, dados_.Lote);
        // Emptying the drawer is allowed: with a balance of 200.00, a withdrawal of 200.00 passes
        // and one of 200.01 is refused.
        if (saldo < valor) {
            TDialogo::Avisar(S("Atenção"), QStringLiteral("Saldo do caixa insuficiente!\rSaldo:") + saldo.toString(2));
            return false;
        }
        // Cleared first, so that an earlier authorization is not credited to this withdrawal.
        dados_.idSupervisorAutorizou = 0;
        if (!dados_.eSupervisor) {
            // A missing handler and an answer below 1 both cancel, without a further message.
            const int supervisor = Autorizar ? Autorizar() : 0;
            if (supervisor < 1)
                return false;
            dados_.idSupervisorAutorizou = supervisor;
        }
    }
    // The counterpart's account is checked before anything is written.
    if (!dados_.BuscaPlanoConta(Mov.Plano))
        throw TErroVuk(S("Plano de contas não foi encontrado!"));
    if (const QString falta = cadastros_iniciais::ConferirPonteiro(dados_, QStringLiteral("ID_CAIXA_GERAL")); !falta.isEmpty())
        throw TErroVuk(falta);

    // Both rows share this transaction, so the till movement cannot be stored without its CAIXA
    // row.
    std::unique_ptr<db::Transaction> tx = dados_.Conexao.newTransaction();
    try {
        tx->start();
        // Kept in Mov because the CAIXA row refers to it in DOC: movement 37 gives "RET.37" for a
        // withdrawal and "SUP.37" for a supply.
        Mov.Codigo = codigoNovo(dados_, "CONTAS_MOVIMENTO", "GEN_CONTAS_MOVIMENTO");
        db::Query mov(dados_.Conexao, tx.get());
        // One side receives the amount and the other is zero. FKVENDA 0 makes SaldoCaixa count the
        // row among movements without a sale.
        mov.exec(QStringLiteral("INSERT INTO CONTAS_MOVIMENTO (CODIGO, ID_CONTA_CAIXA, ID_USUARIO, HISTORICO, DATA, HORA, ENTRADA, "
                                "SAIDA, FKVENDA, LOTE) VALUES (:CODIGO, :CAIXA, :U, :HIST, :DATA, :HORA, :ENTRADA, :SAIDA, 0, :LOTE)"),
                 {{QStringLiteral("CODIGO"), Mov.Codigo},
                  {QStringLiteral("CAIXA"), dados_.idCaixa},
                  {QStringLiteral("U"), dados_.idUsuario},
                  {QStringLiteral("HIST"), historico.left(50)},
                  {QStringLiteral("DATA"), Mov.Data},
                  {QStringLiteral("HORA"), Mov.Hora},
                  {QStringLiteral("ENTRADA"), D(sangria ? Decimal() : valor)},
                  {QStringLiteral("SAIDA"), D(sangria ? valor : Decimal())},
                  {QStringLiteral("LOTE"), dados_.Lote}});
        // Just a withdrawal sent to the general cash enters it. For 80.00, that case writes
        // ENTRADA 80.00 and SAIDA 0; a supply, or a withdrawal with another destination, writes
        // ENTRADA 0 and SAIDA 80.00.
        const bool paraCaixaGeral = sangria && Mov.Destino == TDestinoSangria::CaixaGeral;
        const QDate hoje = QDate::currentDate();
        db::Query cx(dados_.Conexao, tx.get());
        cx.exec(QStringLiteral("INSERT INTO CAIXA (CODIGO, EMISSAO, EMPRESA, DOC, HISTORICO, ENTRADA, SAIDA, HORA_EMISSAO, "
                               "ID_USUARIO, FKPLANO, FKCONTA, TIPO_MOVIMENTO, FKVENDA, TRANSFERENCIA, FPG, DT_CADASTRO) VALUES "
                               "(:CODIGO, :HOJE, :EMPRESA, :DOC, :HIST, :ENTRADA, :SAIDA, :HORA, :U, :PLANO, :CONTA, 'VA', 0, 0, :FPG, :HOJE)"),
                {{QStringLiteral("CODIGO"), codigoNovo(dados_, "CAIXA", "GEN_CAIXA")},
                 {QStringLiteral("HOJE"), hoje},
                 {QStringLiteral("EMPRESA"), dados_.idEmpresa},
                 {QStringLiteral("DOC"), (sangria ? QStringLiteral("RET.") : QStringLiteral("SUP.")) + QString::number(Mov.Codigo)},
                 {QStringLiteral("HIST"), historico.left(50)},
                 {QStringLiteral("ENTRADA"), D(paraCaixaGeral ? valor : Decimal())},
                 {QStringLiteral("SAIDA"), D(paraCaixaGeral ? Decimal() : valor)},
                 {QStringLiteral("HORA"), QTime::currentTime()},
                 {QStringLiteral("U"), dados_.idUsuario},
                 {QStringLiteral("PLANO"), Mov.Plano},
                 {QStringLiteral("CONTA"), empresaTexto(dados_, QStringLiteral("ID_CAIXA_GERAL")).toInt()},
                 {QStringLiteral("FPG"), dados_.buscafpg(QStringLiteral("D"))}});
        // Last step inside the transaction; a database error here rolls back both rows.
        if (AntesDeConfirmar)
            AntesDeConfirmar(*tx);
        tx->commit();
    } catch (const db::Error &e) {
        if (tx->isActive())
            tx->rollback();
        throw TErroVuk(e.message());
    }
    // Comprovante reads the history from Mov, so the receipt shows the trimmed, upper-case text.
    Mov.Historico = historico;
    if (sangria) {
        TLog::Aviso(VUK, QStringLiteral("sangria confirmada"),
                    QStringLiteral("%1 | historico: %2 | supervisor %3").arg(valor.toString(2), historico).arg(dados_.idSupervisorAutorizou));
        // Recorded after the commit, so refused withdrawals leave no entry. The fourth argument
        // differs by case: a supervisor is named as their own authorizer, otherwise it is whoever
        // approved.
        TAuditoriaVuk(dados_.Conexao).RegistrarSangria(dados_.idUsuario, dados_.eSupervisor ? dados_.idUsuario : dados_.idSupervisorAutorizou,
                                        dados_.Lote, valor, historico);
    } else {
        TLog::Info(VUK, QStringLiteral("suprimento confirmado"), QStringLiteral("%1 | historico: %2").arg(valor.toString(2), historico));
    }
    // The money is already recorded by now. A printing error is therefore logged and not passed
    // on; reporting a failure could lead the operator to enter the same movement twice.
    try {
        if (PerguntarImpressao && PerguntarImpressao() && Imprimir)
            Imprimir(Comprovante(DadosDoComprovante(), QTime::currentTime(), QDateTime::currentDateTime()));
    } catch (const std::exception &e) {
        TLog::Erro(VUK, QStringLiteral("comprovante de sangria/suprimento nao imprimiu"), QString::fromUtf8(e.what()));
    }
    return true;
}

TDadosComprovante TSuprimentoSangria::DadosDoComprovante() const
{
    TDadosComprovante d;
    db::Query q(dados_.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), dados_.idEmpresa}});
    // Without a company row the heading fields stay empty and the receipt is still built.
    if (q.next()) {
        d.Fantasia = q.field(0).asString();
        d.Endereco = q.field(1).asString();
        d.Numero = q.field(2).asString();
        d.Bairro = q.field(3).asString();
        d.Cidade = q.field(4).asString();
        d.Uf = q.field(5).asString();
        d.Fone = q.field(6).asString();
    }
    q.close();
    const QVariant col = dados_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 COLUNAS FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
                                               {{QStringLiteral("N"), dados_.nometerminal.toUpper()}});
    // A missing terminal, a null, or a value that is not a positive number falls back to 42
    // columns.
    d.Colunas = col.isNull() || col.toInt() < 1 ? 42 : col.toInt();
    d.Conta = dados_.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM CONTAS WHERE CODIGO = :C"),
                                    {{QStringLiteral("C"), dados_.idCaixa}}).toString().trimmed();
    dados_.Conexao.commit();
    d.Usuario = dados_.vUsuario;
    return d;
}

// Builds the lines in print order from Mov and its arguments, without database or printer. The
// time and issue moment are passed in, so the same input gives the same text.
QStringList TSuprimentoSangria::Comprovante(const TDadosComprovante &d, const QTime &agora, const QDateTime &emissao) const
{
    const bool sangria = Mov.Tipo == TTipoMovCaixa::Sangria;
    QStringList l;
    // text from data joins the tags escaped: a "<" in a name or reason is printed, not obeyed
    using impressao::escapaTexto;
    l << QStringLiteral("<n>") + escapaTexto(d.Fantasia) + QStringLiteral("</n>");
    l << escapaTexto(d.Endereco + QStringLiteral(",") + d.Numero);
    l << escapaTexto(d.Bairro.trimmed() + QStringLiteral(" - ") + d.Cidade.trimmed() + QStringLiteral("-") + d.Uf.trimmed());
    l << QStringLiteral("Fone: ") + escapaTexto(d.Fone.trimmed());
    l << QStringLiteral("</linha_simples>");
    // Centered before the tags are added, so the tags do not count towards the line width.
    l << QStringLiteral("<n>") + centralizado(sangria ? QStringLiteral("SANGRIA") : QStringLiteral("SUPRIMENTO"), d.Colunas)
            + QStringLiteral("</n>");
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("Data....:") + Mov.Data.toString(QStringLiteral("dd/MM/yyyy")).left(33);
    l << QStringLiteral("Hora....:") + agora.toString(QStringLiteral("HH:mm:ss"));
    l << QStringLiteral("Usuario.:") + escapaTexto(d.Usuario);
    l << QStringLiteral("Caixa...:") + escapaTexto(d.Conta);
    l << QStringLiteral("</linha_simples>");
    // The sections follow the amounts, not the type: a movement with just Entrada filled prints
    // the supply block and no reason line.
    if (Mov.Entrada > Decimal()) {
        l << QStringLiteral("<n>SUPRIMENTO DE DINHEIRO NO CAIXA</n>");
        l << QStringLiteral("Valor R$:") + Mov.Entrada.toBrazilian(2);
    }
    if (Mov.Saida > Decimal()) {
        // Cut to 36 characters before escaping, so the cut cannot split an escaped character.
        l << QStringLiteral("<n>Ref.....:") + escapaTexto(Mov.Historico.left(36)) + QStringLiteral("</n>");
        l << QStringLiteral("Valor R$:") + Mov.Saida.toBrazilian(2);
    }
    l << QStringLiteral("</linha_simples>");
    l << QStringLiteral("Declaro ter recebido o valor acima, ");
    l << QStringLiteral("<ce> Assinatura </CE>");
    l << QStringLiteral("</linha_dupla>");
    l << S("Relatório emitido em ") + emissao.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    l << QStringLiteral("</corte>");
    return l;
}

void TSuprimentoSangria::ImprimeComprovante(impressao::TDMImpressao &modulo, const QString &pasta, const QStringList &linhas) const
{
    // Truncate keeps just the latest receipt in the file. If the file cannot be opened, the copy
    // is skipped and printing goes on.
    QFile f(QDir(pasta).filePath(QStringLiteral("Suprimento.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(linhas.join(QStringLiteral("\r\n")).toUtf8());
        f.write("\r\n");
        f.close();
    }
    // The printer is configured before the logo and the text are sent. The text uses plain line
    // feeds here, while the file has CR and LF.
    modulo.ConfiguraImpressora();
    modulo.ImprimeLogo();
    modulo.ImprimeTexto(linhas.join(QLatin1Char('\n')));
}

// True means the sale can go on, either because the terminal does not use TEF or because
// InicializaTef succeeded.
bool IniciarTefDoTerminal(TDados &dados)
{
    // An unset terminal name falls back to the computer's name. It is compared in upper case, as
    // the query does with NOME.
    const QString nome = dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal;
    const QVariant usaTef = dados.Conexao.scalar(QStringLiteral("SELECT FIRST 1 USA_TEF FROM VENDAS_TERMINAIS WHERE UPPER(NOME) = :N"),
                                                 {{QStringLiteral("N"), nome.toUpper()}});
    dados.Conexao.commit();
    // An unregistered terminal or a null USA_TEF gives empty text, which counts as not using it,
    // so nothing is initialized.
    if (usaTef.toString().trimmed() != QLatin1String("S"))
        return true;
    return dados.InicializaTef();
}

} // namespace vuk
