// Billing the parts and materials of a concluded order as an NF-e draft (model 55) that the
// invoice editor validates and transmits, and the queries that tell whether an order still has
// something to bill.
#include "services/orders/OSController.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "platform/dfe/Chave.h"

#include <QRegularExpression>
#include <optional>
#include <vector>

namespace os {

namespace {

// The SQL written out here runs on the connection owned by DadosOS(). A commit or rollback through
// it therefore applies to whatever is pending on that connection, not only to the statement just
// before it.
db::Connection &fcon() { return DadosOS().Conexao; }
// Binds the Decimal itself, so quantities and money reach the database without passing through a
// double.
QVariant fdv(const Decimal &v) { return QVariant::fromValue(v); }

// First column of the first row. When the query returns no row the result is an invalid QVariant,
// so a caller can still convert it without checking.
QVariant fum(const QString &sql, const QVariantHash &p = {})
{
    db::Query q(fcon());
    q.exec(sql, p);
    return q.next() ? q.field(0).value() : QVariant();
}
// No row counts as 0, because an invalid QVariant converts to 0. Callers rely on this for COUNT
// queries as well as for optional rows, such as the sales parameters of a company that has none.
int finteiro(const QString &sql, const QVariantHash &p = {}) { return int(fum(sql, p).toLongLong()); }

// db::Error is tested first because it carries its text as a QString. Any other exception is read
// as UTF-8, which matches the toStdString() used where FaturarPecasOS throws its own error.
QString ftextoErro(const std::exception &e)
{
    if (auto *x = dynamic_cast<const db::Error *>(&e))
        return x->message();
    return QString::fromUtf8(e.what());
}

// The billable parts and materials: a product that exists and a quantity above 0.
const char *SQL_FATURAVEIS = "SELECT COUNT(*) FROM OS_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.FK_PRODUTO "
                             "WHERE D.FK_OS_MASTER = :OS AND D.TIPO IN ('P', 'M') AND COALESCE(D.QTD, 0) > 0";

// Service items with a quantity that are on no pending or authorised service invoice.
int servicosPendentes(int aOS)
{
    // The check is made item by item through FK_OS_DETALHE, so one invoice in status 1 or 2 is
    // enough to cover an item even if other invoices for it have another status. Two items with
    // only one of them covered give 1.
    return finteiro(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE D WHERE D.FK_OS_MASTER = :OS AND D.TIPO = 'S' AND COALESCE(D.QTD, 0) > 0 "
                                  "AND NOT EXISTS(SELECT 1 FROM NFSE_DETALHE X JOIN NFSE_MASTER N ON N.CODIGO = X.FK_NFSE "
                                  "WHERE X.FK_OS_DETALHE = D.CODIGO AND TRIM(N.SITUACAO) IN ('1', '2'))"),
                   {{"OS", aOS}});
}

} // namespace

// Both flags start as true and only an explicit N turns one off. A blank flag, an order that is
// not found or a type without a row thus leaves billing enabled. An order with no type takes the
// flags of type 1.
void TOSController::FlagsFaturamentoTipo(int aOS, bool &oNFe, bool &oNFSe)
{
    oNFe = true;
    oNFSe = true;
    db::Query q(fcon());
    q.exec(QStringLiteral("SELECT T.FATURA_NFE, T.FATURA_NFSE FROM OS_MASTER M JOIN OS_TIPO T ON T.CODIGO = COALESCE(M.FK_OS_TIPO, 1) "
                          "WHERE M.CODIGO = :OS"),
           {{"OS", aOS}});
    if (q.next()) {
        oNFe = q.field(0).asString().trimmed() != QLatin1String("N");
        oNFSe = q.field(1).asString().trimmed() != QLatin1String("N");
    }
}

// Counts with the same conditions that FaturarPecasOS applies line by line (existing product,
// quantity above 0). The two must change together, or an order could be reported as billable and
// then yield no items.
bool TOSController::OSTemItensNFe(int aOS) { return finteiro(QString::fromLatin1(SQL_FATURAVEIS), {{"OS", aOS}}) > 0; }

// Returns the status of the linked note plus two codes of its own: X when the order has no note,
// and 0 when the link exists but the note row is missing or its status is blank. With 0, oNFe
// still holds the linked code while oNumero stays 0.
QString TOSController::SituacaoNFeDaOS(int aOS, int &oNFe, int &oNumero)
{
    oNFe = 0;
    oNumero = 0;
    oNFe = finteiro(QStringLiteral("SELECT COALESCE(FK_NFE, 0) FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", aOS}});
    // A zero or negative link is treated as no link, and oNFe is normalised to 0 so that callers
    // can test it directly.
    if (oNFe <= 0) {
        oNFe = 0;
        return QStringLiteral("X");
    }
    db::Query q(fcon());
    q.exec(QStringLiteral("SELECT TRIM(SITUACAO), NUMERO FROM NFE_MASTER WHERE CODIGO = :N"), {{"N", oNFe}});
    if (!q.next() || q.field(0).asString().isEmpty())
        return QStringLiteral("0");
    oNumero = int(q.field(1).asInt());
    return q.field(0).asString();
}

// Clears the link that makes FaturarPecasOS refuse the order, so it can be billed again. The
// note's status is not checked here and the note row is not touched; the caller decides when
// releasing is right, and passes the status text for the event.
void TOSController::LiberarNFeDaOS(int aOS, const QString &aDescSituacao)
{
    int nfe = 0, numero = 0;
    // Read before the link is cleared: afterwards the note can no longer be reached from the
    // order, and the event would show number 0.
    SituacaoNFeDaOS(aOS, nfe, numero);
    fcon().execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = NULL WHERE CODIGO = :OS"), {{"OS", aOS}});
    // The release is committed on its own, so a failure while recording the event does not bring
    // the link back.
    fcon().commit();
    GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                 QStringLiteral("NF-e ") + QString::number(numero) + QStringLiteral(" (") + aDescSituacao
                     + QStringLiteral(") desvinculada - OS liberada para refaturamento"));
    fcon().commit();
}

// True when either side still has work: billable parts without a finished note, or services
// outside an active service invoice. A side that the order type does not bill is ignored.
bool TOSController::FaturamentoPendente(int aOS)
{
    bool nfe = true, nfse = true;
    FlagsFaturamentoTipo(aOS, nfe, nfse);
    if (nfe && OSTemItensNFe(aOS)) {
        int codigo = 0, numero = 0;
        // Statuses in which the parts still count as unbilled. X and 0 come from SituacaoNFeDaOS
        // itself, and 1 is what FaturarPecasOS writes, so an order with a fresh draft remains
        // pending until the note's status changes.
        static const QStringList pendentes{QStringLiteral("X"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3"),
                                           QStringLiteral("5"), QStringLiteral("6")};
        if (pendentes.contains(SituacaoNFeDaOS(aOS, codigo, numero)))
            return true;
    }
    return nfse && servicosPendentes(aOS) > 0;
}

// Both sides must be finished, and a side the type does not bill counts as finished. This is not
// the plain negation of FaturamentoPendente, since each method has its own list of statuses and
// status 4 is in neither.
bool TOSController::FaturamentoCompleto(int aOS)
{
    bool nfe = true, nfse = true;
    FlagsFaturamentoTipo(aOS, nfe, nfse);
    bool nfeFeita = !nfe;
    if (!nfeFeita) {
        int codigo = 0, numero = 0;
        const QString s = SituacaoNFeDaOS(aOS, codigo, numero);
        // Without a note the parts are finished only if there is nothing to bill. Once a note is
        // linked, its status alone decides: 2 or 7 finishes the side even if the items have
        // changed since.
        nfeFeita = (s == QLatin1String("X") && !OSTemItensNFe(aOS)) || s == QLatin1String("2") || s == QLatin1String("7");
    }
    const bool nfseFeita = !nfse || servicosPendentes(aOS) == 0;
    return nfeFeita && nfseFeita;
}

// Checks the order, customer and items first and writes nothing until they pass. It then creates
// the note, its items and the order link in one transaction. A refusal or failure comes back in
// Mensagem with Sucesso not set; on success the result carries the note's code, number and series.
TResultadoFaturamentoOS TOSController::FaturarPecasOS(int aOS)
{
    TResultadoFaturamentoOS r;
    TDados &d = DadosOS();
    bool fNFe = true, fNFSe = true;
    FlagsFaturamentoTipo(aOS, fNFe, fNFSe);
    if (!fNFe) {
        r.Mensagem = QStringLiteral("O Tipo desta OS nao fatura NF-e (veja o cadastro de Tipos de OS).");
        return r;
    }
    int empresaOS = 0, cliente = 0, atendente = 0, nfeLigada = 0;
    QString letra;
    Decimal descPecas, descMateriais;
    {
        db::Query q(fcon());
        q.exec(QStringLiteral("SELECT SITUACAO, COALESCE(FK_NFE, 0), COALESCE(FK_EMPRESA, 0), COALESCE(FK_CLIENTE, 0), COALESCE(FK_ATENDENDE, 0), "
                              "COALESCE(VL_DESC_PECAS, 0), COALESCE(VL_DESC_MATERIAIS, 0) FROM OS_MASTER WHERE CODIGO = :OS"),
               {{"OS", aOS}});
        if (!q.next()) {
            r.Mensagem = QStringLiteral("OS nao encontrada.");
            return r;
        }
        letra = q.field(0).asString().trimmed().toUpper();
        nfeLigada = int(q.field(1).asInt());
        empresaOS = int(q.field(2).asInt());
        cliente = int(q.field(3).asInt());
        atendente = int(q.field(4).asInt());
        descPecas = q.field(5).asDecimal();
        descMateriais = q.field(6).asDecimal();
    }
    // The letter was trimmed and upper-cased on reading, so padding or a lower-case f in the
    // column does not block a concluded order.
    if (letra != QLatin1String("F")) {
        r.Mensagem = QStringLiteral("Somente OS CONCLUIDA pode ser faturada.");
        return r;
    }
    // Guards against billing the same parts twice. The link has to be cleared, as LiberarNFeDaOS
    // does, before another note can be made.
    if (nfeLigada > 0) {
        r.Mensagem = QStringLiteral("Esta OS ja possui NF-e gerada (codigo ") + QString::number(nfeLigada) + QStringLiteral("). Consulte a tela de NF-e.");
        return r;
    }
    // The note is issued for empresaOS, while the state, tax regime and default customer are read
    // for d.idEmpresa. This check makes the two equal, so the later queries may use either.
    if (empresaOS != d.idEmpresa) {
        r.Mensagem = QStringLiteral("A OS pertence a outra empresa. Selecione a empresa da OS antes de faturar.");
        return r;
    }
    // Gives 0 when the company has no parameters or no default customer. The padrao > 0 test below
    // then leaves only the check for a missing customer.
    const int padrao = finteiro(QStringLiteral("SELECT FIRST 1 CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{"E", d.idEmpresa}});
    if (cliente <= 0 || (padrao > 0 && cliente == padrao)) {
        r.Mensagem = QStringLiteral("A NF-e exige cliente identificado. Vincule um cliente (diferente do consumidor padrao) a OS antes de faturar.");
        return r;
    }
    QString ufCliente, isento;
    {
        db::Query q(fcon());
        q.exec(QStringLiteral("SELECT CNPJ, UF, ISENTO FROM PESSOA WHERE CODIGO = :C"), {{"C", cliente}});
        QString doc;
        if (q.next()) {
            doc = q.field(0).asString();
            ufCliente = q.field(1).asString().trimmed();
            isento = q.field(2).asString().trimmed();
        }
        static const QRegularExpression fora(QStringLiteral("[^A-Za-z0-9]"));
        // Only the length is tested, after punctuation is removed: 000.000.000-00 becomes 11
        // characters and passes. Letters are kept and count towards the length. A customer row
        // that is not found leaves doc empty and is refused by the same test.
        doc.remove(fora);
        if (doc.size() != 11 && doc.size() != 14) {
            r.Mensagem = QStringLiteral("Cliente sem CPF/CNPJ valido no cadastro. Complete o cadastro antes de faturar.");
            return r;
        }
    }
    // The items, in code order, with their products.
    struct Linha {
        // The first three rows of fields come from the order item, the ones below from its
        // product. Where both sides have a value, as with NCM, CEST, CFOP and the description, the
        // item's own value wins and the product's fills a blank.
        QString tipo;
        int produto = 0, grade = 0;
        Decimal qtd, preco, total, desconto;
        QString descricao, cfopCongelado, cstCongelado, ncm, cest;
        // product
        QString cfop, cfopExterno, cst, csosn, ncmP, cestP, codBarra, csts, cstIpi, tipoP, unidade, descP;
        Decimal aliqIcm, aliqPis, aliqCof, aliqIpi, pstRet, vicmsSub;
    };
    std::vector<Linha> linhas;
    Decimal todasPecas, todosMateriais, fatPecas, fatMateriais;
    {
        // LEFT JOIN keeps items whose product is missing, so they can be named in the warning and
        // counted in the group total instead of silently disappearing.
        db::Query q(fcon());
        q.exec(QStringLiteral("SELECT D.TIPO, D.FK_PRODUTO, COALESCE(D.FK_GRADE, 0), COALESCE(D.QTD, 0), COALESCE(D.PRECO, 0), D.TOTAL, "
                              "TRIM(COALESCE(D.DISCRIMINACAO, '')), TRIM(COALESCE(D.CFOP, '')), TRIM(COALESCE(D.CST_CSOSN, '')), "
                              "TRIM(COALESCE(D.NCM, '')), TRIM(COALESCE(D.CEST, '')), P.CODIGO, TRIM(COALESCE(P.CFOP, '')), "
                              "TRIM(COALESCE(P.CFOP_EXTERNO, '')), TRIM(COALESCE(P.CSTICMS, '')), TRIM(COALESCE(P.CSOSN, '')), "
                              "TRIM(COALESCE(P.NCM, '')), TRIM(COALESCE(P.CEST, '')), TRIM(COALESCE(P.CODBARRA, '')), P.CSTS, P.CSTIPI, "
                              "TRIM(COALESCE(P.TIPO, '')), TRIM(COALESCE(P.UNIDADE, '')), TRIM(COALESCE(P.DESCRICAO, '')), "
                              "COALESCE(P.ALIQ_ICM, 0), COALESCE(P.ALIQ_PIS, 0), COALESCE(P.ALIQ_COF, 0), COALESCE(P.ALIQ_IPI, 0), "
                              "COALESCE(P.PST_RET, 0), COALESCE(P.VICMS_SUBSTITUTO, 0) "
                              "FROM OS_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.FK_PRODUTO "
                              "WHERE D.FK_OS_MASTER = :OS AND D.TIPO IN ('P', 'M') ORDER BY D.CODIGO"),
               {{"OS", aOS}});
        while (q.next()) {
            Linha l;
            l.tipo = q.field(0).asString().trimmed().toUpper();
            l.qtd = q.field(3).asDecimal();
            l.preco = q.field(4).asDecimal();
            // A stored total is used as it is, even if it differs from quantity times price. Only
            // a NULL total is computed, so 3 at 1.335 gives 4.005 before rounding to cents.
            l.total = q.field(5).isNull() ? (l.qtd * l.preco).rounded(2) : q.field(5).asDecimal();
            l.descricao = q.field(6).asString();
            (l.tipo == QLatin1String("P") ? todasPecas : todosMateriais) += l.total;
            const bool temProduto = !q.field(11).isNull();
            // Free-text items and items without a quantity are listed for the user and skipped.
            // Their value is already in the group total above, so the discount that belongs to
            // them is not moved onto the billed lines.
            if (!temProduto || !(l.qtd > Decimal())) {
                r.AvisoNaoFaturaveis += QStringLiteral("- ") + l.descricao + QStringLiteral("\r\n");
                continue;
            }
            l.produto = int(q.field(11).asInt());
            l.grade = int(q.field(2).asInt());
            l.cfopCongelado = q.field(7).asString();
            l.cstCongelado = q.field(8).asString();
            l.ncm = q.field(9).asString();
            l.cest = q.field(10).asString();
            l.cfop = q.field(12).asString();
            l.cfopExterno = q.field(13).asString();
            l.cst = q.field(14).asString();
            l.csosn = q.field(15).asString();
            l.ncmP = q.field(16).asString();
            l.cestP = q.field(17).asString();
            l.codBarra = q.field(18).asString();
            l.csts = q.field(19).asString().trimmed();
            l.cstIpi = q.field(20).asString().trimmed();
            l.tipoP = q.field(21).asString();
            l.unidade = q.field(22).asString();
            l.descP = q.field(23).asString();
            l.aliqIcm = q.field(24).asDecimal();
            l.aliqPis = q.field(25).asDecimal();
            l.aliqCof = q.field(26).asDecimal();
            l.aliqIpi = q.field(27).asDecimal();
            l.pstRet = q.field(28).asDecimal();
            l.vicmsSub = q.field(29).asDecimal();
            (l.tipo == QLatin1String("P") ? fatPecas : fatMateriais) += l.total;
            linhas.push_back(l);
        }
    }
    // AvisoNaoFaturaveis is already filled at this point, so the caller can show which items were
    // left out even though nothing was billed.
    if (linhas.empty()) {
        r.Mensagem = QStringLiteral("Nenhuma peca/material com produto vinculado para faturar. Itens de texto livre nao entram na NF-e.");
        return r;
    }
    r.TemServicos = finteiro(QStringLiteral("SELECT COUNT(*) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS AND TIPO = 'S'"), {{"OS", aOS}}) > 0;
    // The discount of each group carried in proportion to what is billed of it.
    const auto levado = [](const Decimal &desc, const Decimal &fat, const Decimal &todos) {
        return desc > Decimal() && fat > Decimal() && todos > Decimal() ? (desc * fat).divided(todos, 2) : Decimal();
    };
    const Decimal levPecas = levado(descPecas, fatPecas, todasPecas);
    const Decimal levMateriais = levado(descMateriais, fatMateriais, todosMateriais);
    {
        // Position of the last line of each group, which will absorb the rounding difference. It
        // stays -1 for a group without lines, whose carried discount is zero and is skipped below.
        int ultimaP = -1, ultimaM = -1;
        for (int i = 0; i < int(linhas.size()); ++i)
            (linhas[i].tipo == QLatin1String("P") ? ultimaP : ultimaM) = i;
        Decimal dadoP, dadoM;
        for (int i = 0; i < int(linhas.size()); ++i) {
            Linha &l = linhas[i];
            const bool peca = l.tipo == QLatin1String("P");
            const Decimal lev = peca ? levPecas : levMateriais;
            if (!(lev > Decimal()))
                continue;
            Decimal &dado = peca ? dadoP : dadoM;
            // The last line takes what is left instead of its own share, so the lines add up
            // exactly to the carried discount. For 10.00 over three lines of 100.00 the shares are
            // 3.33, 3.33 and 3.34.
            if (i == (peca ? ultimaP : ultimaM))
                l.desconto = (lev - dado).rounded(2);
            else
                l.desconto = (l.total * lev).divided(peca ? fatPecas : fatMateriais, 2);
            dado += l.desconto;
        }
    }
    QString ufEmpresa, serie;
    // 3 is the regime assumed when the company row is missing or its CRT is NULL. Only 1 changes
    // anything below, where it selects CSOSN instead of CST.
    int crt = 3, nInicial = 0;
    {
        db::Query q(fcon());
        q.exec(QStringLiteral("SELECT TRIM(COALESCE(UF, '')), TRIM(COALESCE(NFE_SERIE, '')), CRT, COALESCE(N_INICIAL_NFE, 0) FROM EMPRESA WHERE CODIGO = :E"),
               {{"E", d.idEmpresa}});
        if (q.next()) {
            ufEmpresa = q.field(0).asString();
            serie = q.field(1).asString();
            crt = q.field(2).isNull() ? 3 : int(q.field(2).asInt());
            nInicial = int(q.field(3).asInt());
        }
    }
    if (serie.isEmpty())
        serie = QStringLiteral("1");
    // A customer without a state is treated as being in the company's own state.
    const bool foraDoEstado = !ufCliente.isEmpty() && ufCliente != ufEmpresa;

    int numero = 0, codigoNota = 0;
    try {
        // Taken before the transaction starts, so the rollback below is not what gives it back;
        // the catch block returns it explicitly. If this call itself throws, numero is still 0 and
        // there is nothing to return.
        numero = d.ProximoNumeroFiscal(QStringLiteral("55"), empresaOS, serie, nInicial, false);
        // From here to the commit, the note, its items, its totals and the order link succeed or
        // fail together.
        fcon().shared().start();
        codigoNota = d.ProximoCodigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_MASTER_ID"));
        const QDate hoje = QDate::currentDate();
        const QTime agora = QTime::currentTime();
        // CFOP and the amounts go in as 0 because they depend on the items, and are filled by the
        // UPDATE after the loop. Only a customer whose ISENTO is exactly 0 is marked N as final
        // consumer; a blank gives S. An order without an attendant is recorded under seller 1.
        fcon().execute(
            QStringLiteral("INSERT INTO NFE_MASTER (CODIGO, NUMERO, SERIE, MODELO, CNF, DATA_EMISSAO, DATA_SAIDA, HORA_EMISSAO, HORA_SAIDA, "
                           "ID_EMITENTE, FKEMPRESA, ID_CLIENTE, FK_USUARIO, FK_VENDEDOR, FINALIDADE, MOVIMENTO, CFOP, CONSUMIDOR_FINAL, "
                           "TIPO_FRETE, SITUACAO, GERA_ES, INDPAG, TPPAG, SUBTOTAL, DESCONTO, TOTAL, FRETE, SEGURO, DESPESAS, OUTROS, TROCO, "
                           "FLAG, TIPO_EMISSAO, OBSCONTRIBUINTE, FK_OS) VALUES (:C, :N, :S, '55', :CNF, :D, :D, :H, :H, :E, :E, :CLI, :U, :V, "
                           "'0', 'S', 0, :CF, '5', '1', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', '0', :OBS, :OS)"),
            {{"C", codigoNota}, {"N", numero}, {"S", serie}, {"CNF", dfe::sorteiaCNF(numero)}, {"D", hoje}, {"H", agora}, {"E", empresaOS},
             {"CLI", cliente}, {"U", d.idUsuario}, {"V", atendente > 0 ? atendente : 1},
             {"CF", isento == QLatin1String("0") ? QStringLiteral("N") : QStringLiteral("S")},
             {"OBS", QStringLiteral("FATURAMENTO DA ORDEM DE SERVICO N. ") + QString::number(aOS)}, {"OS", aOS}});
        // Runs after the note holding this number is inserted and inside the same transaction, so
        // a rollback covers both.
        d.ConsumirReservaFiscal(QStringLiteral("55"), empresaOS, serie, numero);
        Decimal subtotal, desconto;
        QString cfopPrimeira;
        int n = 0;
        for (const Linha &l : linhas) {
            // The first value found wins: the CFOP saved on the item, the product's CFOP for the
            // destination, the product's in-state CFOP, then 5102. An out-of-state sale of a
            // product with CFOP 5405 and no external CFOP therefore uses 5405.
            QString cfop = l.cfopCongelado;
            if (cfop.isEmpty())
                cfop = foraDoEstado ? l.cfopExterno : l.cfop;
            if (cfop.isEmpty())
                cfop = l.cfop;
            if (cfop.isEmpty())
                cfop = QStringLiteral("5102");
            // The code saved on the item replaces just the one that applies to the regime; the
            // other keeps the product's value, and both are stored.
            QString cst = l.cst, csosn = l.csosn;
            if (!l.cstCongelado.isEmpty())
                (crt == 1 ? csosn : cst) = l.cstCongelado;
            // The note header has a single CFOP, taken from the first item in code order.
            if (++n == 1)
                cfopPrimeira = cfop;
            // This is the type of the product, not the P or M of the order item. Only its first
            // letter is kept, and a blank becomes P.
            const QString tipo = l.tipoP.isEmpty() ? QStringLiteral("P") : l.tipoP.left(1).toUpper();
            // Texts are cut to fixed lengths before binding, a missing grade is stored as NULL
            // rather than 0, and the substitute ICMS, held per unit on the product, is multiplied
            // by the quantity. CST_PIS and CST_COFINS both receive the product's single CSTS
            // value.
            fcon().execute(
                QStringLiteral("INSERT INTO NFE_DETALHE (CODIGO, FKNFE, ITEM, ID_PRODUTO, FK_GRADE, QTD, PRECO, TOTAL, DESCONTO, CFOP, CST, CSOSN, "
                               "NCM, CEST, COD_BARRA, CST_PIS, CST_COFINS, CST_IPI, TIPO, UNIDADE, ALIQ_ICMS, ALIQ_PIS_ICMS, ALIQ_COFINS_ICMS, "
                               "ALIQ_IPI, PST_RET, VICMS_SUBSTITUTO, DESCRICAO, SITUACAO, FLAG, EVENDA, GERA_ES, QTD_MOVIDA) VALUES (:C, :NF, :I, "
                               ":P, :G, :Q, :PR, :T, :DS, :CFOP, :CST, :CSOSN, :NCM, :CEST, :CB, :CSTS, :CSTS, :IPI, :TP, :UN, :AI, :AP, :AC, "
                               ":AIPI, :PST, :VSUB, :DESC, '1', 'S', 'S', 'N', 0)"),
                {{"C", d.ProximoCodigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFE_DETALHE_ID"))},
                 {"NF", codigoNota}, {"I", n}, {"P", l.produto}, {"G", l.grade > 0 ? QVariant(l.grade) : QVariant()}, {"Q", fdv(l.qtd)},
                 {"PR", fdv(l.preco)}, {"T", fdv(l.total)}, {"DS", fdv(l.desconto.rounded(2))}, {"CFOP", cfop}, {"CST", cst}, {"CSOSN", csosn},
                 {"NCM", (l.ncm.isEmpty() ? l.ncmP : l.ncm).left(10)}, {"CEST", (l.cest.isEmpty() ? l.cestP : l.cest).left(9)},
                 {"CB", l.codBarra.left(14)}, {"CSTS", l.csts}, {"IPI", l.cstIpi}, {"TP", tipo}, {"UN", l.unidade.left(3)},
                 {"AI", fdv(l.aliqIcm)}, {"AP", fdv(l.aliqPis)}, {"AC", fdv(l.aliqCof)}, {"AIPI", fdv(l.aliqIpi)}, {"PST", fdv(l.pstRet)},
                 {"VSUB", fdv((l.qtd * l.vicmsSub).rounded(2))}, {"DESC", (l.descricao.isEmpty() ? l.descP : l.descricao).left(120)}});
            subtotal += l.total;
            desconto += l.desconto;
        }
        bool ok = false;
        const int cfopNum = cfopPrimeira.toInt(&ok);
        // Rejects a header CFOP that is not a whole number, such as 5.102 with a dot, or is absent
        // from the CFOP table. Throwing here sends the inserts already made through the rollback
        // and the number through its return.
        if (!ok || finteiro(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C"), {{"C", cfopNum}}) == 0)
            throw std::runtime_error((QStringLiteral("CFOP ") + cfopPrimeira + QStringLiteral(" nao cadastrado na ")
                                      + QStringLiteral("tabela de CFOP (menu Fiscal > Tabelas Fiscais > CFOP). Cadastre-o e fature ")
                                      + QStringLiteral("novamente."))
                                         .toStdString());
        // The amounts are summed from the very values written to the items, so header and lines
        // agree. TOTAL is the subtotal less the carried discounts.
        fcon().execute(QStringLiteral("UPDATE NFE_MASTER SET CFOP = :CF, SUBTOTAL = :S, DESCONTO = :D, TOTAL = :T WHERE CODIGO = :C"),
                      {{"CF", cfopNum}, {"S", fdv(subtotal)}, {"D", fdv(desconto)}, {"T", fdv(subtotal - desconto)}, {"C", codigoNota}});
        // Written in the same transaction as the note, so the order never points to a note that
        // was rolled back.
        fcon().execute(QStringLiteral("UPDATE OS_MASTER SET FK_NFE = :N WHERE CODIGO = :OS"), {{"N", codigoNota}, {"OS", aOS}});
        fcon().commit();
        r.ItensFaturados = n;
    } catch (const std::exception &e) {
        // A failing rollback is swallowed so that the number is still handed back and the user
        // sees the original error.
        try {
            fcon().rollback();
        } catch (...) {
        }
        // The number goes back to its series while it is the top one and no note holds it;
        // otherwise the gap is left to be voided.
        if (numero > 0 && !d.DevolverNumeroFiscalSemNota(QStringLiteral("55"), empresaOS, serie, numero))
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("numero da NF-e da OS nao devolvido"),
                        QStringLiteral("OS %1 numero %2 serie %3: a inutilizar").arg(aOS).arg(numero).arg(serie));
        r.Mensagem = QStringLiteral("Falha ao gerar a NF-e da OS: ") + ftextoErro(e);
        return r;
    }
    // Recorded after the note is committed, with its own commit; an error here no longer undoes
    // the note.
    GravarEvento(aOS, QStringLiteral("FATURAMENTO"),
                 QStringLiteral("NF-e n. %1 serie %2 gerada (aguardando transmissao)").arg(numero).arg(serie));
    fcon().commit();
    r.Sucesso = true;
    r.CodigoNFe = codigoNota;
    r.NumeroNFe = numero;
    r.SerieNFe = serie;
    r.Mensagem = QStringLiteral("NF-e n. %1 serie %2 gerada com %3 item(ns).").arg(numero).arg(serie).arg(r.ItensFaturados);
    return r;
}

} // namespace os
