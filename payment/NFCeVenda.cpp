/*
 * Takes a concluded sale to its consumer receipt (NFC-e) and to an outcome with the tax authority.
 * ImportarPedido writes the receipt's header and items from the sale, GerarNFCe builds the
 * document in FDoc from those rows, and EnviarGravarNFCe signs it into FGerada, stores its key and
 * sends it. The answer in FEnvio then leads to the authorised finish, an offline receipt, a
 * recorded refusal or a sale left open, while ResolverChaveGravada takes up a receipt whose key an
 * earlier run stored. FMaster, the code of the header row, ties the steps together and is 0 while
 * there is none. What happened is left for the caller in Desfecho, UltimaMensagem and
 * VendaFinalizada.
 */
#include "payment/NFCeVenda.h"
#include "payment/EstoqueFiscalVenda.h"

#include "catalogue/DMEstoque.h"
#include "core/cash/ImpressoraTerminal.h"
#include "base/log/Log.h"
#include "dfe/Chave.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/Serializador.h"
#include "fiscal/nfce/BandeirasCartao.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/LogNFCe.h"
#include "fiscal/nfce/MontadorItemFiscal.h"
#include "fiscal/nfce/RegrasCFOPNFCe.h"
#include "fiscal/nfce/TradutorRetornoSEFAZ.h"
#include "payment/Fechamento.h"
#include "finance/RegrasPagamento.h"
#include "platform/db/DataSet.h"
#include "platform/printing/DMImpressao.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fechamento {

// Both hooks are empty until someone assigns them, and their callers test for that first. They are
// static, so one assignment serves every sale of the process.
std::function<void(TDados &, int)> TNFCeVenda::OnEnviarECONF;
std::function<void(TDados &, int)> TNFCeVenda::OnVincularPagamentosCE;

namespace {

const QString kFiscal = QStringLiteral("Fiscal");
using R = Decimal::Rounding;
using namespace pagamento;

// The two roundings differ only on an exact half cent: 0.125 becomes 0.13 here and 0.12 in abnt2.
// Item taxes and totals use this one, payments and change in the document use abnt2, so swapping
// them can move a cent.
Decimal r2(const Decimal &v) { return v.rounded(2, R::HalfAwayFromZero); }
Decimal abnt2(const Decimal &v) { return v.rounded(2, R::HalfEven); }
Decimal cem() { return Decimal::fromInt(100); }
// a x b / 100 with room for the cents' rounding
Decimal pct(const Decimal &aliquota, const Decimal &base) { return (aliquota * base).divided(cem(), 10); }
// Letters are kept as well as digits, so 12.AB/01 becomes 12AB01. The company's and the consumer's
// document numbers go through it, while phones and postcodes go through SomenteDigitos.
QString digitos(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c.isLetterOrNumber())
            r += c;
    return r;
}
// Database errors carry their text in message(), which is preferred; any other exception is read
// as UTF-8 from what(). The log lines and messages below take their error text from here.
QString msg(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}
// Rates of the IBPT table are texts with a decimal point.
Decimal taxaTexto(const QString &t)
{
    // A decimal comma is accepted as well as a point. A text that is not a number counts as a rate
    // of zero instead of stopping the receipt.
    const auto v = Decimal::parse(t.trimmed().replace(QLatin1Char(','), QLatin1Char('.')));
    return v ? *v : Decimal();
}

// The first row of a statement. The statement stays prepared for the next row read through
// it: among the connection's recent statements, or in the caller's query (the items of one
// receipt).
struct Linha {
    // Must stay declared before q, because the first constructor binds q to the statement held
    // here. It is empty when the caller lends its own query, which must then outlive this object.
    std::shared_ptr<db::Query> propria;
    db::Query &q;
    bool achou;
    // Runs the statement at once and moves to its first row. When achou is false there is no row
    // to read, so callers test it before trusting a field.
    Linha(db::Connection &c, const QString &sql, const QVariantHash &p) : propria(c.statement(sql)), q(*propria)
    {
        q.exec(sql, p);
        achou = q.next();
    }
    Linha(db::Query &reusada, const QString &sql, const QVariantHash &p) : q(reusada)
    {
        q.exec(sql, p);
        achou = q.next();
    }
    // Closing here lets a lent query run again for the next item. Fields can be read only while
    // the Linha is alive, and copying is forbidden because both copies would hold the same cursor.
    ~Linha() { q.close(); }
    Linha(const Linha &) = delete;
    Linha &operator=(const Linha &) = delete;
    // Text is trimmed on reading, so one-letter flags can be compared directly even when the
    // column pads them with spaces.
    QString s(const char *n) const { return q.field(QLatin1String(n)).asString().trimmed(); }
    Decimal d(const char *n) const { return q.field(QLatin1String(n)).asDecimal(); }
    int i(const char *n) const { return int(q.field(QLatin1String(n)).asInt()); }
    bool nulo(const char *n) const { return q.field(QLatin1String(n)).isNull(); }
};

} // namespace

// Reads this till's settings by terminal name. When the name has no row, the result carries just
// the name and the defaults of its type, with Achou left unset, and it is not an error.
TTerminalVenda LerTerminal(TDados &dados)
{
    TTerminalVenda t;
    // A configured terminal name wins over the computer's own name.
    t.Nome = dados.nometerminal.isEmpty() ? TDados::Getcomputer() : dados.nometerminal;
    // The columns read, not the whole row: the table is wide and its statement is prepared on
    // every conclusion.
    Linha l(dados.Conexao,
            QStringLiteral("SELECT SERIE, NUMERACAO_INICIAL, USAR_NUMERO_INICIAL, IMPRIME, TIPOIMPRESSORA, USAGAVETA, FLAG, "
                           "EXIBE_F3, EXIBE_F4, EXIBE_F5, EXIBE_F6, EXIBE_F7, USA_TEF, USA_POS, NVIAS, COLUNAS "
                           "FROM VENDAS_TERMINAIS WHERE NOME = :N"),
            {{QStringLiteral("N"), t.Nome}});
    if (!l.achou)
        return t;
    t.Achou = true;
    t.Serie = l.s("SERIE");
    t.NumeracaoInicial = l.s("NUMERACAO_INICIAL");
    t.UsarNumeroInicial = l.s("USAR_NUMERO_INICIAL");
    t.Imprime = l.s("IMPRIME");
    t.TipoImpressora = l.s("TIPOIMPRESSORA");
    t.UsaGaveta = l.s("USAGAVETA");
    t.Flag = l.s("FLAG");
    t.ExibeF3 = l.s("EXIBE_F3");
    t.ExibeF4 = l.s("EXIBE_F4");
    t.ExibeF5 = l.s("EXIBE_F5");
    t.ExibeF6 = l.s("EXIBE_F6");
    t.ExibeF7 = l.s("EXIBE_F7");
    t.UsaTef = l.s("USA_TEF");
    t.UsaPos = l.s("USA_POS");
    // At least one copy is assumed, so an empty or zero NVIAS gives 1.
    t.NVias = std::max(1, l.i("NVIAS"));
    bool ok = false;
    // The paper width is read as text, and anything that is not a positive whole number falls back
    // to 48 columns.
    const int col = l.s("COLUNAS").toInt(&ok);
    t.Colunas = ok && col > 0 ? col : 48;
    return t;
}

QString JustificativaContingencia() { return QStringLiteral("Problema com conexão de Internet"); }

// The company's switch is required in every case. With it on, a non-zero ambiente applies the new
// taxes on any date, while ambiente 0 waits for the start date: 31 March 2026 gives false, 1 April
// gives true.
bool ReformaAtiva(bool ativarReforma, int ambiente, const QDate &hoje)
{
    return ativarReforma && (hoje >= QDate(2026, 4, 1) || ambiente != 0);
}

// Reads the terminal, the company and any receipt row the sale already has, so it needs a working
// connection. The component is kept by reference and must outlive this object.
TNFCeVenda::TNFCeVenda(TDados &dados, int venda, nfce::TComponenteNFCe &componente)
    : FDados(dados), FVenda(venda), FComp(componente)
{
    FTerminal = LerTerminal(dados);
    FEmpresa = dados.Conexao.scalar(QStringLiteral("SELECT FKEMPRESA FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), venda}})
                   .toInt();
    // The sale's own company comes first; the session's company is used only when the sale has
    // none or was not found.
    if (FEmpresa <= 0)
        FEmpresa = dados.idEmpresa;
    lerCabecalho();
}

// Gives 0 when the sale has no receipt yet, which ImportarPedido takes as the order to create one.
void TNFCeVenda::lerCabecalho()
{
    FMaster = FDados.Conexao.scalar(QStringLiteral("SELECT CODIGO FROM NFCE_MASTER WHERE FK_VENDA = :V"), {{QStringLiteral("V"), FVenda}})
                  .toInt();
}

const TNFCeVenda::Parametros &TNFCeVenda::parametros()
{
    // Read once and kept for the life of the object, so a parameter changed meanwhile is not seen
    // by it. A company without a row is remembered too, with achou false and the other fields at
    // their defaults.
    if (!FParametros) {
        Linha par(FDados.Conexao, QStringLiteral("SELECT TIPO_APLICATIVO, AMBIENTE, CLIENTE_PADRAO FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                  {{QStringLiteral("E"), FEmpresa}});
        Parametros p;
        p.achou = par.achou;
        if (par.achou) {
            p.tipoAplicativo = par.s("TIPO_APLICATIVO");
            p.ambiente = par.i("AMBIENTE");
            p.clientePadrao = par.i("CLIENTE_PADRAO");
        }
        FParametros = p;
    }
    return *FParametros;
}

void TNFCeVenda::porProgresso(const QString &t, int p)
{
    if (Progresso)
        Progresso(t, p);
}

// Read from the row each time and not held in memory, because ImportarPedido may give the row its
// number after this object was built.
QString TNFCeVenda::NumeroDaNota() const
{
    return FDados.Conexao.scalar(QStringLiteral("SELECT NUMERO FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}})
        .toString();
}

// ---------------------------------------------------------------------------------------------
// The receipt rows of the sale

int TNFCeVenda::ImportarPedido()
{
    // Writes the receipt of the sale from scratch or over an existing one, and returns its code.
    // The order matters: the row and its number come first because the items point to FMaster,
    // then the header, the items, the service fee, and last the totals summed from the stored
    // items. Running it again keeps a number already given.
    auto &c = FDados.Conexao;
    const QVariantHash pv{{QStringLiteral("V"), FVenda}};
    Linha v(c, QStringLiteral("SELECT * FROM VENDAS_MASTER WHERE CODIGO = :V"), pv);
    if (!v.achou)
        throw std::runtime_error(QStringLiteral("Venda %1 não encontrada.").arg(FVenda).toStdString());
    const Parametros &par = parametros();
    const QString tipoApp = par.tipoAplicativo;
    const int ambiente = par.ambiente;
    Linha emp(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FEmpresa}});
    // A company that was not found is treated as CRT 1. CRT 1 and 4 take the simples path, where
    // the items carry no ICMS rate, base or amount.
    const int crt = emp.achou ? emp.i("CRT") : 1;
    const bool simples = crt == 1 || crt == 4;
    const bool estoqueFiscal = emp.achou && emp.s("EXIBE_ESTOQUE_FISCAL") == u"S";
    const bool ativarReforma = emp.achou && !emp.nulo("ATIVAR_REFORMA") && emp.q.field(QStringLiteral("ATIVAR_REFORMA")).value().toBool();
    // The raw switch and this dated result are used apart: the item taxes follow reforma, while
    // the service fee looks at ativarReforma alone.
    const bool reforma = ReformaAtiva(ativarReforma, ambiente, Relogio().date());
    const QString ufEmpresa = emp.achou ? emp.s("UF") : QString();
    // Without a rate of its own the company gets 0.1 for IBS here and 0.9 for CBS below. A stored
    // rate of 0 is not null and stays 0.
    const Decimal aliqIbs = emp.achou && !emp.nulo("ALIQ_IBS") ? emp.d("ALIQ_IBS") : Decimal(1, 1);
    const Decimal aliqCbs = (emp.achou && !emp.nulo("ALIQ_CBS") ? emp.d("ALIQ_CBS") : Decimal(9, 1)).rounded(4, R::HalfEven);

    const QString serieTerminal = FTerminal.Serie.isEmpty() ? QStringLiteral("1") : FTerminal.Serie;
    bool okIni = false;
    // An unreadable starting number becomes 1.
    int inicial = FTerminal.NumeracaoInicial.toInt(&okIni);
    if (!okIni)
        inicial = 1;
    // Draws eight digits, zeros included on the left, and draws again when they equal the
    // receipt's number. For number 12 the draw 00000012 is thrown away, because it reads as 12.
    auto novoCNF = [](int numero) {
        QString cnf;
        do
            cnf = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(0, 100000000), 8, 10, QLatin1Char('0'));
        while (cnf.toInt() == numero);
        return cnf;
    };
    // The restart of the numbering is meant for a single receipt, so the flag is switched off in
    // the table and in memory. The commit here also closes whatever the connection had pending,
    // which is why it runs before the new row is inserted.
    auto usarInicialUmaVez = [&]() {
        c.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET USAR_NUMERO_INICIAL = 'N' WHERE NOME = :T"),
                  {{QStringLiteral("T"), FTerminal.Nome}});
        c.commit();
        FTerminal.UsarNumeroInicial = QStringLiteral("N");
    };

    // The number stays reserved for the sale until its receipt row is written.
    auto numeroDaVenda = [&](const QString &serieNota, int primeiro, bool forcar) {
        return FDados.NumeroFiscalDaVenda(QStringLiteral("65"), FEmpresa, serieNota, primeiro, forcar, FVenda, FTerminal.Nome);
    };
    // The reservation leaves with the row that holds the number. When it is gone (a start-up
    // settled it meanwhile), the number is no longer the sale's: the row's number is undone
    // before the failure goes up, whatever the caller commits.
    auto liberarReserva = [&](const QString &serieNota, int numero, const std::function<void()> &desfazer) {
        try {
            FDados.LiberarReservaFiscal(QStringLiteral("65"), FEmpresa, serieNota, numero);
        } catch (...) {
            desfazer();
            throw;
        }
    };

    // 2. The receipt row: a new one takes a number; an existing one keeps it.
    lerCabecalho();
    QString modelo = QStringLiteral("65");
    if (FMaster > 0) {
        Linha m(c, QStringLiteral("SELECT MODELO, SITUACAO, NUMERO, SERIE FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}});
        modelo = m.s("MODELO").isEmpty() ? modelo : m.s("MODELO");
        // An existing row gets a number only when it has none, is not yet authorised (T) and is
        // not model 59. A row that already has one falls through untouched, so a second run does
        // not use up another number.
        if (modelo != u"59" && m.s("SITUACAO") != u"T" && m.i("NUMERO") == 0) {
            const QString serie = m.s("SERIE").isEmpty() ? serieTerminal : m.s("SERIE");
            const int numero = numeroDaVenda(serie, inicial, false);
            c.execute(QStringLiteral("UPDATE NFCE_MASTER SET NUMERO = :N, CNF = :CNF WHERE CODIGO = :C"),
                      {{QStringLiteral("N"), numero}, {QStringLiteral("CNF"), novoCNF(numero)}, {QStringLiteral("C"), FMaster}});
            liberarReserva(serie, numero, [&] {
                c.execute(QStringLiteral("UPDATE NFCE_MASTER SET NUMERO = 0 WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}});
            });
        }
    } else {
        // The application type S gives model 59; any other value, or no parameters at all, gives
        // 65.
        modelo = tipoApp == u"S" ? QStringLiteral("59") : QStringLiteral("65");
        int numero = 0;
        const bool reinicio = FTerminal.UsarNumeroInicial == u"S";
        if (modelo == u"65") {
            numero = numeroDaVenda(serieTerminal, inicial, reinicio);
        } else if (!reinicio) {
            // Model 59 does not go through the reservation: it takes the number after the largest
            // one of the series and company. With 120 as the largest the next is 121, and with no
            // receipts yet it is the terminal's starting number.
            numero = c.scalar(QStringLiteral("SELECT COALESCE(MAX(NUMERO),0) FROM NFCE_MASTER WHERE SERIE = :S AND FKEMPRESA = :E"),
                              {{QStringLiteral("S"), serieTerminal}, {QStringLiteral("E"), FEmpresa}})
                         .toInt();
            numero = numero == 0 ? inicial : numero + 1;
        } else {
            numero = inicial;
        }
        if (reinicio)
            usarInicialUmaVez();
        // FMaster is set inside the callback, so it holds the code the row was really inserted
        // with. The new row starts with status O and only the columns needed to identify it; the
        // header update below fills in the rest.
        FDados.InserirComProximoCodigo(QStringLiteral("NFCE_MASTER"), nullptr, [&](int codigo) {
            c.execute(QStringLiteral("INSERT INTO NFCE_MASTER (CODIGO, FK_VENDA, MODELO, SITUACAO, SERIE, NUMERO, CNF, FKEMPRESA) "
                                     "VALUES (:C, :V, :M, 'O', :S, :N, :CNF, :E)"),
                      {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), FVenda}, {QStringLiteral("M"), modelo},
                       {QStringLiteral("S"), serieTerminal}, {QStringLiteral("N"), numero}, {QStringLiteral("CNF"), novoCNF(numero)},
                       {QStringLiteral("E"), FEmpresa}});
            FMaster = codigo;
        });
        if (modelo == u"65")
            liberarReserva(serieTerminal, numero, [&] {
                // The row goes away together with its number, and FMaster returns to 0 so that
                // nothing later points to a deleted receipt.
                c.execute(QStringLiteral("DELETE FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}});
                FMaster = 0;
            });
    }

    // 3. Service fee as an item of its own.
    const Decimal acrescimo = v.d("ACRESCIMO");
    bool taxaServico = false;
    QString cfopTaxa, cstTaxa, csosnTaxa;
    const int produtoTaxa = emp.achou ? emp.i("PRODUTO_TAXA_SERVICO") : 0;
    if (emp.achou && emp.s("ACRESCIMO_TAXA_SERVICO") == u"S" && acrescimo > Decimal()) {
        // The fee becomes an item only when all the conditions hold: model 65, a configured
        // product, the reform switch off, and a state with an exception that supplies the CFOP,
        // CST and CSOSN used in step 7. Since the tests stop at the first failure, those three
        // texts may stay empty when the result is false.
        taxaServico = modelo == u"65" && produtoTaxa >= 1 && !ativarReforma
            && ExcecaoCFOP5949NaUF(ufEmpresa, cfopTaxa, cstTaxa, csosnTaxa);
        // When a condition fails the sale is not stopped: the surcharge stays spread over the
        // items through their own ACRESCIMO.
        if (!taxaServico)
            TLog::Aviso(kFiscal, QStringLiteral("taxa de servico ligada mas nao aplicada"),
                        QStringLiteral("UF %1, modelo %2, produto %3, reforma %4 -- segue rateado")
                            .arg(ufEmpresa, modelo)
                            .arg(produtoTaxa)
                            .arg(ativarReforma ? QStringLiteral("True") : QStringLiteral("False")));
    }

    // 4. The header from the sale.
    const Decimal subtotal = v.d("SUBTOTAL"), desconto = v.d("DESCONTO");
    // A customer already on the receipt is kept. OUTROS is zero when the surcharge is about to
    // become an item, or it would count twice. SUBTOTAL, DESCONTO and TOTAL are provisional here,
    // since step 8 writes them again from the items; OUTROS is not rewritten there.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SERIE = :SERIE, FKEMPRESA = :E, DATA_EMISSAO = :HOJE, DATA_SAIDA = :HOJE, "
                             "DINHEIRO = :DIN, OBSERVACOES = :OBS, ID_CLIENTE = COALESCE(ID_CLIENTE, :CLI), FK_USUARIO = :U, "
                             "FK_CAIXA = :CX, FK_VENDEDOR = :VD, CPF_NOTA = :CPF, TIPO_DESCONTO = :TD, TROCO = :TROCO, "
                             "OUTROS = :OUTROS, SUBTOTAL = :SUB, DESCONTO = :DESC, TOTAL = :TOTAL WHERE CODIGO = :C"),
              {{QStringLiteral("SERIE"), serieTerminal}, {QStringLiteral("E"), FEmpresa}, {QStringLiteral("HOJE"), Relogio().date()},
               {QStringLiteral("DIN"), QVariant::fromValue(v.d("DINHEIRO"))}, {QStringLiteral("OBS"), v.q.field(QStringLiteral("OBSERVACOES")).value()},
               {QStringLiteral("CLI"), v.q.field(QStringLiteral("ID_CLIENTE")).value()}, {QStringLiteral("U"), v.q.field(QStringLiteral("FK_USUARIO")).value()},
               {QStringLiteral("CX"), v.q.field(QStringLiteral("FK_CAIXA")).value()}, {QStringLiteral("VD"), v.q.field(QStringLiteral("FK_VENDEDOR")).value()},
               {QStringLiteral("CPF"), v.q.field(QStringLiteral("CPF_NOTA")).value()}, {QStringLiteral("TD"), v.q.field(QStringLiteral("TIPO_DESCONTO")).value()},
               {QStringLiteral("TROCO"), QVariant::fromValue(v.d("TROCO"))},
               {QStringLiteral("OUTROS"), QVariant::fromValue(taxaServico ? Decimal() : acrescimo)},
               {QStringLiteral("SUB"), QVariant::fromValue(subtotal)}, {QStringLiteral("DESC"), QVariant::fromValue(desconto)},
               {QStringLiteral("TOTAL"), QVariant::fromValue(subtotal - desconto + acrescimo)}, {QStringLiteral("C"), FMaster}});

    // 5. Items are written again on every run (the header, the items and their totals are
    // committed together below).
    c.execute(QStringLiteral("DELETE FROM NFCE_DETALHE WHERE FKVENDA = :FK"), {{QStringLiteral("FK"), FMaster}});

    // 6. Items.
    struct Fonte {
        // One line to be written on the receipt, either a sale item as it stands or one component
        // of a kit. codigoItem is the sale item's own code, needed to break up the kit. Components
        // carry no lot or grid.
        int produto = 0, similar = 0, lote = 0, grade = 0, codigoItem = 0;
        Decimal qtd, preco, valor, desconto, acrescimo;
        QString descricao;
        bool componente = false;
        bool kit = false;
    };
    std::vector<Fonte> fontes;
    {
        // The sale's items are all read into memory first, and the query ends with this block,
        // before the loop below starts running its own statements.
        db::Query q(c);
        q.exec(QStringLiteral("SELECT D.CODIGO, D.ID_PRODUTO, D.ID_PRODUTO_SIMILAR, D.QTD, D.PRECO, D.VALOR_ITEM, D.VDESCONTO, "
                              "D.ACRESCIMO, D.FK_LOTE, D.FK_GRADE, P.DESCRICAO, P.EXPLODIR_NF, P.COMPOSICAO FROM VENDAS_DETALHE D LEFT JOIN PRODUTO P "
                              "ON P.CODIGO = D.ID_PRODUTO WHERE D.FKVENDA = :V ORDER BY D.ITEM"),
               pv);
        while (q.next()) {
            Fonte f;
            // Fields are read by position, so the order of the SELECT and the indexes 0 to 12 must
            // change together.
            f.codigoItem = int(q.field(0).asInt());
            f.produto = int(q.field(1).asInt());
            f.similar = int(q.field(2).asInt());
            f.qtd = q.field(3).asDecimal();
            f.preco = q.field(4).asDecimal();
            f.valor = q.field(5).asDecimal();
            f.desconto = q.field(6).asDecimal();
            f.acrescimo = q.field(7).asDecimal();
            f.lote = int(q.field(8).asInt());
            f.grade = int(q.field(9).asInt());
            f.descricao = q.field(10).asString().trimmed();
            // A kit whose receipt lists its components (what TDados::DeveExplodirKitFiscal tells),
            // read with the item instead of one look-up per item.
            f.kit = f.produto >= 1 && q.field(11).asString().trimmed() == QLatin1String("S")
                && q.field(12).asString().trimmed() == QLatin1String("S");
            fontes.push_back(f);
        }
    }
    // Counts the lines written, not the sale's items: a sale of one kit with three components and
    // one plain product gives items 1 to 4.
    int item = 1;
    // Item codes: the largest looked up once per run, the rows of the run following it.
    TCodigosEmSequencia codigosItem(FDados, QStringLiteral("NFCE_DETALHE"));
    // Prepared once for all the items (and kept among the connection's recent statements for
    // the next receipt).
    const QString sqlProduto = QStringLiteral("SELECT P.*, I.NACIONALFEDERAL, I.IMPORTADOSFEDERAL, I.ESTADUAL, I.MUNICIPAL, "
                                              "I.CODIGO AS IBPT_NCM FROM PRODUTO P LEFT JOIN IBPT I ON I.CODIGO = P.NCM WHERE P.CODIGO = :P");
    const QString sqlClasse = QStringLiteral("SELECT * FROM RESOLVE_CCLASSTRIB(1, :P, CURRENT_DATE, 'NFCe', 0)");
    const std::shared_ptr<db::Query> consultaProduto = c.statement(sqlProduto);
    // Stays empty until the first item that needs it, so receipts outside the reform never prepare
    // this statement.
    std::shared_ptr<db::Query> consultaClasse;
    for (const Fonte &fonte : fontes) {
        std::vector<Fonte> linhas;
        if (fonte.kit) {
            // The kit itself is not written; its components take its place. Its value, discount
            // and surcharge are handed over so that the components can carry them.
            for (const auto &k : FDados.ExplodirKitFiscal(fonte.codigoItem, fonte.produto, fonte.valor, fonte.desconto, fonte.acrescimo)) {
                Fonte f;
                f.produto = k.ID_PRODUTO;
                f.qtd = k.QTD;
                f.valor = k.VALOR_ITEM;
                f.desconto = k.VDESCONTO;
                f.acrescimo = k.ACRESCIMO;
                f.preco = k.PRECO;
                // Components keep the kit's description, so the error about an unregistered
                // product shows the name the operator sees on the sale.
                f.descricao = fonte.descricao;
                f.componente = true;
                linhas.push_back(f);
            }
        } else {
            linhas.push_back(fonte);
        }
        for (Fonte f : linhas) {
            // The surcharge goes whole into the fee item, so the lines must not carry their share
            // of it.
            if (taxaServico)
                f.acrescimo = Decimal();
            const Decimal liquido = f.valor - f.desconto + f.acrescimo;
            int fiscal = f.produto;
            Decimal qtd = f.qtd, preco = f.preco;
            // With fiscal stock on, a line with a similar product is issued under that product as
            // one unit priced at the whole line value: 3 units of 10.00 become 1 of 30.00. The
            // line value stays the same, so the totals do not move. Kit components are never
            // replaced.
            if (estoqueFiscal && !f.componente && f.similar >= 1) {
                fiscal = f.similar;
                qtd = Decimal::fromInt(1);
                preco = f.valor;
            }
            Linha p(*consultaProduto, sqlProduto, {{QStringLiteral("P"), fiscal}});
            if (!p.achou)
                throw std::runtime_error(QStringLiteral("Produto codigo %1 (\"%2\") nao esta mais cadastrado. Edite ou exclua o item antes "
                                                        "de emitir a NFC-e.")
                                             .arg(f.produto)
                                             .arg(f.descricao)
                                             .toStdString());
            // ICMS
            const Decimal aliqIcm = p.d("ALIQ_ICM"), reducao = p.d("REDUCAO_BASE");
            Decimal aliqIcms, baseIcms, valorIcms, redIcms;
            // Outside the simples path, 100.00 net at a rate of 18 with a base reduction of 20
            // gives a base of 80.00 and an ICMS of 14.40. With no reduction the base is the whole
            // net value, and with neither rate nor reduction it stays zero.
            if (!simples) {
                aliqIcms = aliqIcm;
                redIcms = reducao;
                if (aliqIcm > Decimal() && reducao.isZero())
                    baseIcms = liquido;
                if (reducao > Decimal())
                    baseIcms = (Decimal::fromInt(1) - reducao.divided(cem(), 10)) * liquido;
                // The amount is worked out from the unrounded base and rounded once; only then is
                // the base itself rounded for storage.
                valorIcms = r2(pct(aliqIcm, (Decimal::fromInt(1) - reducao.divided(cem(), 10)) * liquido));
                baseIcms = r2(baseIcms);
            }
            // PIS and COFINS over the net value less the product's ICMS rate
            const Decimal basePc = liquido - pct(aliqIcm, liquido);
            const Decimal aliqPis = p.d("ALIQ_PIS"), aliqCof = p.d("ALIQ_COF");
            // The base is written only when there is a rate, so an untaxed item shows zero for
            // both the base and the amount.
            const Decimal basePis = aliqPis > Decimal() ? r2(basePc) : Decimal(), valorPis = r2(pct(aliqPis, basePc));
            const Decimal baseCof = aliqCof > Decimal() ? r2(basePc) : Decimal(), valorCof = r2(pct(aliqCof, basePc));
            // IBPT
            Decimal mun, est, fed, imp;
            // A null here means the join found no row of the table for the product's NCM. The item
            // then goes out with approximate taxes of zero and a warning in the log, without
            // stopping the sale.
            if (!p.nulo("IBPT_NCM")) {
                mun = r2(pct(taxaTexto(p.s("MUNICIPAL")), liquido));
                est = r2(pct(taxaTexto(p.s("ESTADUAL")), liquido));
                QString cst = p.s("CSTICMS");
                // The origin is the first digit of a CST of three or more characters once dots and
                // spaces are gone: 1.60 becomes 160, with origin 1. A shorter CST has no origin
                // and is taken as national. Only one of fed and imp is filled for an item.
                cst.remove(QLatin1Char('.')).remove(QLatin1Char(' '));
                const QString origem = cst.size() >= 3 ? cst.left(1) : QString();
                if (origem == u"1" || origem == u"2" || origem == u"6" || origem == u"7")
                    imp = r2(pct(taxaTexto(p.s("IMPORTADOSFEDERAL")), liquido));
                else
                    fed = r2(pct(taxaTexto(p.s("NACIONALFEDERAL")), liquido));
            } else {
                TLog::Aviso(kFiscal, QStringLiteral("NCM fora da tabela IBPT: tributo aproximado do item saiu zero"),
                            QStringLiteral("produto %1 NCM %2 - %3").arg(fiscal).arg(p.s("NCM"), p.s("DESCRICAO").left(60)));
            }
            // IBS and CBS
            QVariant baseIbsCbs, cclass, cstIbs;
            Decimal vIbsUf, vCbs, pIbsUf, pCbs;
            if (reforma) {
                // The first list holds what enters the base (value and surcharge) and the second
                // what leaves it (discount, ICMS, PIS and COFINS already rounded to cents). Unused
                // places stay at zero. This block must come after those taxes are worked out.
                const Decimal soma[6] = {f.valor, f.acrescimo, {}, {}, {}, {}};
                const Decimal sub[9] = {f.desconto, valorIcms, valorPis, valorCof, {}, {}, {}, {}, {}};
                const Decimal base = fiscal::SomarValoresFiscais(soma, sub);
                baseIbsCbs = QVariant::fromValue(base);
                if (!consultaClasse)
                    consultaClasse = c.statement(sqlClasse);
                Linha rc(*consultaClasse, sqlClasse, {{QStringLiteral("P"), fiscal}});
                // When the product resolves to no class, the general class 000001 is written,
                // while the CST is left null instead of being assumed.
                cclass = rc.achou && !rc.nulo("R_CCLASSTRIB") ? QVariant(rc.s("R_CCLASSTRIB")) : QVariant(QStringLiteral("000001"));
                cstIbs = rc.achou && !rc.nulo("R_CST") ? QVariant(rc.s("R_CST")) : QVariant();
                pIbsUf = aliqIbs;
                pCbs = aliqCbs;
                vIbsUf = r2(pct(aliqIbs, base));
                vCbs = r2(pct(aliqCbs, base));
            }
            // A code of 0 means no lot or no grid, and it is stored as NULL because no such row
            // exists to point to.
            auto nz = [](int x) { return x > 0 ? QVariant(x) : QVariant(); };
            // Registration data comes from the product in fiscal, which may be the similar one,
            // while the money comes from the sale line. Outside the reform the IBS and CBS base,
            // class and CST go in as NULL and their rates and amounts as zero.
            QVariantHash h{
                {QStringLiteral("FK"), FMaster}, {QStringLiteral("ITEM"), item},
                {QStringLiteral("PROD"), fiscal}, {QStringLiteral("LOTE"), f.componente ? QVariant() : nz(f.lote)},
                {QStringLiteral("GRADE"), f.componente ? QVariant() : nz(f.grade)}, {QStringLiteral("BARRA"), p.s("CODBARRA")},
                {QStringLiteral("NCM"), p.s("NCM")}, {QStringLiteral("CFOP"), p.s("CFOP")}, {QStringLiteral("CEST"), p.s("CEST")},
                {QStringLiteral("TIPO"), p.s("TIPO")}, {QStringLiteral("UN"), p.s("UNIDADE")}, {QStringLiteral("CSOSN"), p.s("CSOSN")},
                {QStringLiteral("CST"), p.s("CSTICMS")}, {QStringLiteral("CSTS"), p.s("CSTS")},
                {QStringLiteral("VBCSTRET"), QVariant::fromValue(p.d("VBCSTRET"))}, {QStringLiteral("PSTRET"), QVariant::fromValue(p.d("PST_RET"))},
                {QStringLiteral("VICMSSTRET"), QVariant::fromValue(p.d("VICMSSTRET"))},
                {QStringLiteral("VBCFCP"), QVariant::fromValue(p.d("VBCFCPSTRET"))}, {QStringLiteral("PFCP"), QVariant::fromValue(p.d("P_FCP_ST_RET"))},
                {QStringLiteral("VFCP"), QVariant::fromValue(p.d("VFCPSTRET"))},
                {QStringLiteral("VSUBST"), QVariant::fromValue(r2(p.d("VICMS_SUBSTITUTO") * f.qtd))},
                {QStringLiteral("QTD"), QVariant::fromValue(qtd)}, {QStringLiteral("PRECO"), QVariant::fromValue(preco)},
                {QStringLiteral("VALOR"), QVariant::fromValue(f.valor)}, {QStringLiteral("DESC"), QVariant::fromValue(f.desconto)},
                {QStringLiteral("OUTROS"), QVariant::fromValue(f.acrescimo)},
                // The item's total: what the receipt's total sums besides OUTROS (the month close and
                // the reports compare and add them).
                {QStringLiteral("TOTAL"), QVariant::fromValue(f.valor - f.desconto)},
                {QStringLiteral("AICMS"), QVariant::fromValue(aliqIcms)}, {QStringLiteral("BICMS"), QVariant::fromValue(baseIcms)},
                {QStringLiteral("VICMS"), QVariant::fromValue(valorIcms)}, {QStringLiteral("RICMS"), QVariant::fromValue(redIcms)},
                {QStringLiteral("APIS"), QVariant::fromValue(aliqPis)}, {QStringLiteral("BPIS"), QVariant::fromValue(basePis)},
                {QStringLiteral("VPIS"), QVariant::fromValue(valorPis)}, {QStringLiteral("ACOF"), QVariant::fromValue(aliqCof)},
                {QStringLiteral("BCOF"), QVariant::fromValue(baseCof)}, {QStringLiteral("VCOF"), QVariant::fromValue(valorCof)},
                {QStringLiteral("MUN"), QVariant::fromValue(mun)}, {QStringLiteral("EST"), QVariant::fromValue(est)},
                {QStringLiteral("FED"), QVariant::fromValue(fed)}, {QStringLiteral("IMP"), QVariant::fromValue(imp)},
                {QStringLiteral("BIBS"), baseIbsCbs}, {QStringLiteral("CCLASS"), cclass}, {QStringLiteral("CSTIBS"), cstIbs},
                {QStringLiteral("PIBS"), QVariant::fromValue(pIbsUf)}, {QStringLiteral("VIBS"), QVariant::fromValue(vIbsUf)},
                {QStringLiteral("PCBS"), QVariant::fromValue(pCbs)}, {QStringLiteral("VCBS"), QVariant::fromValue(vCbs)}};
            codigosItem.Inserir([&](int codigo) {
                // The code is known only inside the callback. Inserting it under the same key
                // replaces an earlier one, so the rest of the values can be reused if the callback
                // is called again.
                h.insert(QStringLiteral("CODIGO"), codigo);
                // PIS and COFINS take the same CST, through the one parameter CSTS. The ISS
                // columns, the municipal part of IBS and VALOR_IS are written as fixed zeros.
                c.execute(QStringLiteral(
                              "INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ITEM, ID_PRODUTO, FK_LOTE, FK_GRADE, COD_BARRA, NCM, CFOP, CEST, TIPO, "
                              "UNIDADE, CSOSN, CST, CST_PIS, CST_COFINS, VBCSTRET, PST_RET, VICMSSTRET, VBCFCPSTRET, P_FCP_ST_RET, "
                              "VALOR_FCP_ST_RET, VICMS_SUBSTITUTO, QTD, PRECO, VALOR_ITEM, VDESCONTO, OUTROS, TOTAL, ALIQ_ICMS, BASE_ICMS, "
                              "VALOR_ICMS, P_REDUCAO_ICMS, ALIQ_PIS_ICMS, BASE_PIS_ICMS, VALOR_PIS_ICMS, ALIQ_COFINS_ICMS, "
                              "BASE_COFINS_ICMS, VALOR_COFINS_ICMS, BASE_ISS, ALIQ_ISS, VALOR_ISS, TRIB_MUN, TRIB_EST, TRIB_FED, TRIB_IMP, "
                              "BASE_IBS_CBS, CCLASS_TRIB, CST_IBS_CBS, ALIQ_IBS_UF, VALOR_IBS_UF, ALIQ_IBS_MUN, VALOR_IBS_MUN, ALIQ_CBS, "
                              "VALOR_CBS, VALOR_IS) VALUES (:CODIGO, :FK, :ITEM, :PROD, :LOTE, :GRADE, :BARRA, :NCM, :CFOP, :CEST, :TIPO, "
                              ":UN, :CSOSN, :CST, :CSTS, :CSTS, :VBCSTRET, :PSTRET, :VICMSSTRET, :VBCFCP, :PFCP, :VFCP, :VSUBST, :QTD, "
                              ":PRECO, :VALOR, :DESC, :OUTROS, :TOTAL, :AICMS, :BICMS, :VICMS, :RICMS, :APIS, :BPIS, :VPIS, :ACOF, :BCOF, :VCOF, "
                              "0, 0, 0, :MUN, :EST, :FED, :IMP, :BIBS, :CCLASS, :CSTIBS, :PIBS, :VIBS, 0, 0, :PCBS, :VCBS, 0)"),
                          h);
            });
            ++item;
        }
    }

    // 7. Service-fee item.
    if (taxaServico) {
        const Decimal taxa = r2(acrescimo);
        // A surcharge that rounds to 0.00 creates no item.
        if (taxa > Decimal()) {
            Linha p(c, QStringLiteral("SELECT CODIGO, NCM, UNIDADE, TIPO, CSTS, ALIQ_PIS, ALIQ_COF, CODBARRA FROM PRODUTO WHERE CODIGO = :COD"),
                    {{QStringLiteral("COD"), produtoTaxa}});
            if (!p.achou)
                throw std::runtime_error(QStringLiteral("O produto %1, configurado como Taxa de Servico no cadastro da empresa, nao existe mais. "
                                                        "Corrija em Configurações > Empresa ou desmarque \"Acrescimo e Taxa de Servico\".")
                                             .arg(produtoTaxa)
                                             .toStdString());
            // PIS and COFINS of the fee are taken over its full value, with no ICMS taken off
            // first, since this item carries no ICMS.
            const Decimal ap = p.d("ALIQ_PIS"), ac = p.d("ALIQ_COF");
            codigosItem.Inserir([&](int codigo) {
                // The fee is one unit whose price, value and total are the same amount, with
                // OUTROS at zero. It therefore enters the subtotal: products of 100.00 with a fee
                // of 10.00 give a subtotal and a total of 110.00. A product without an NCM is
                // written with 00.
                c.execute(QStringLiteral("INSERT INTO NFCE_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, ITEM, COD_BARRA, NCM, CFOP, CST, CSOSN, CST_PIS, "
                                         "CST_COFINS, TIPO, UNIDADE, QTD, PRECO, VALOR_ITEM, TOTAL, VDESCONTO, OUTROS, ALIQ_ICMS, BASE_ICMS, "
                                         "VALOR_ICMS, P_REDUCAO_ICMS, ALIQ_PIS_ICMS, BASE_PIS_ICMS, VALOR_PIS_ICMS, ALIQ_COFINS_ICMS, "
                                         "BASE_COFINS_ICMS, VALOR_COFINS_ICMS, BASE_ISS, ALIQ_ISS, VALOR_ISS, TRIB_MUN, TRIB_EST, TRIB_FED, "
                                         "TRIB_IMP, VALOR_IBS_UF, VALOR_CBS) VALUES (:C, :FK, :P, :ITEM, :BARRA, :NCM, :CFOP, :CST, :CSOSN, "
                                         ":CSTS, :CSTS, :TIPO, :UN, 1, :T, :T, :T, 0, 0, 0, 0, 0, 0, :AP, :BP, :VP, :AC, :BC, :VC, 0, 0, 0, "
                                         "0, 0, 0, 0, 0, 0)"),
                          {{QStringLiteral("C"), codigo}, {QStringLiteral("FK"), FMaster}, {QStringLiteral("P"), produtoTaxa},
                           {QStringLiteral("ITEM"), item}, {QStringLiteral("BARRA"), p.s("CODBARRA")},
                           {QStringLiteral("NCM"), p.s("NCM").isEmpty() ? QStringLiteral("00") : p.s("NCM")},
                           {QStringLiteral("CFOP"), cfopTaxa}, {QStringLiteral("CST"), cstTaxa}, {QStringLiteral("CSOSN"), csosnTaxa},
                           {QStringLiteral("CSTS"), p.s("CSTS")}, {QStringLiteral("TIPO"), p.s("TIPO")}, {QStringLiteral("UN"), p.s("UNIDADE")},
                           {QStringLiteral("T"), QVariant::fromValue(taxa)}, {QStringLiteral("AP"), QVariant::fromValue(ap)},
                           {QStringLiteral("BP"), QVariant::fromValue(ap > Decimal() ? taxa : Decimal())},
                           {QStringLiteral("VP"), QVariant::fromValue(r2(pct(ap, taxa)))}, {QStringLiteral("AC"), QVariant::fromValue(ac)},
                           {QStringLiteral("BC"), QVariant::fromValue(ac > Decimal() ? taxa : Decimal())},
                           {QStringLiteral("VC"), QVariant::fromValue(r2(pct(ac, taxa)))}});
            });
            TLog::Info(kFiscal, QStringLiteral("taxa de servico lancada na NFC-e"),
                       QStringLiteral("item %1, CFOP %2, CST %3 / CSOSN %4, valor %5").arg(item).arg(cfopTaxa, cstTaxa, csosnTaxa, taxa.toString(2)));
        }
    }

    // 8. Totals from the items.
    {
        // Summing the stored rows makes the header equal the sum of the rounded items, which a tax
        // worked out again over the sale's total could miss by a cent. The fee item is included
        // because it was written first.
        Linha t(c, QStringLiteral("SELECT COALESCE(SUM(VALOR_ITEM),0) VI, COALESCE(SUM(BASE_ICMS),0) BI, COALESCE(SUM(VALOR_ICMS),0) VIC, "
                                  "COALESCE(SUM(BASE_PIS_ICMS),0) BP, COALESCE(SUM(VALOR_PIS_ICMS),0) VP, "
                                  "COALESCE(SUM(BASE_COFINS_ICMS),0) BC, COALESCE(SUM(VALOR_COFINS_ICMS),0) VC, "
                                  "COALESCE(SUM(BASE_ISS),0) BISS, COALESCE(SUM(VALOR_ISS),0) VISS, COALESCE(SUM(TRIB_MUN),0) MUN, "
                                  "COALESCE(SUM(TRIB_FED),0) FED, COALESCE(SUM(TRIB_EST),0) EST, COALESCE(SUM(TRIB_IMP),0) IMP, "
                                  "COALESCE(SUM(VDESCONTO),0) VD, COALESCE(SUM(OUTROS),0) OU FROM NFCE_DETALHE WHERE FKVENDA = :FK"),
                {{QStringLiteral("FK"), FMaster}});
        auto dv = [&](const char *n) { return QVariant::fromValue(r2(t.d(n))); };
        // The total is items minus discounts plus OUTROS. For 100.00 of items, 5.00 of discount
        // and 2.00 of OUTROS the receipt ends at 97.00, the figure later compared with the sale's
        // total.
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET BASEICMS = :BI, TOTALICMS = :VIC, BASEISS = :BISS, TOTALISS = :VISS, "
                                 "BASEICMSPIS = :BP, TOTALICMSPIS = :VP, BASEICMSCOF = :BC, TOTALICMSCOFINS = :VC, TRIB_MUN = :MUN, "
                                 "TRIB_IMP = :IMP, TRIB_EST = :EST, TRIB_FED = :FED, SUBTOTAL = :VI, DESCONTO = :VD, TOTAL = :TOTAL "
                                 "WHERE CODIGO = :C"),
                  {{QStringLiteral("BI"), simples ? QVariant::fromValue(Decimal()) : dv("BI")},
                   {QStringLiteral("VIC"), simples ? QVariant::fromValue(Decimal()) : dv("VIC")}, {QStringLiteral("BISS"), dv("BISS")},
                   {QStringLiteral("VISS"), dv("VISS")}, {QStringLiteral("BP"), dv("BP")}, {QStringLiteral("VP"), dv("VP")},
                   {QStringLiteral("BC"), dv("BC")}, {QStringLiteral("VC"), dv("VC")}, {QStringLiteral("MUN"), dv("MUN")},
                   {QStringLiteral("IMP"), dv("IMP")}, {QStringLiteral("EST"), dv("EST")}, {QStringLiteral("FED"), dv("FED")},
                   {QStringLiteral("VI"), dv("VI")}, {QStringLiteral("VD"), dv("VD")},
                   {QStringLiteral("TOTAL"), QVariant::fromValue(r2(t.d("VI") - t.d("VD") + t.d("OU")))}, {QStringLiteral("C"), FMaster}});
        c.commit();
    }
    return FMaster;
}

// ---------------------------------------------------------------------------------------------
// The document

Decimal TNFCeVenda::BarrarValorNegativo(const QString &rotulo, const Decimal &valor, int venda)
{
    // Zero and positive amounts pass through unchanged, so the call can wrap a value in place. A
    // negative one is logged and stops the document, naming the field the operator has to look at.
    if (!valor.isNegative())
        return valor;
    TLog::Erro(kFiscal, QStringLiteral("valor negativo barrado antes do XML"),
               QStringLiteral("%1 = %2, venda %3").arg(rotulo, valor.toString(2)).arg(venda));
    throw std::runtime_error(QStringLiteral("O campo %1 ficou NEGATIVO (%2) e documento fiscal nao aceita valor negativo.\r\n\r\n"
                                            "Confira o desconto, o acrescimo e a tabela de preco desta venda antes de emitir.")
                                 .arg(rotulo, valor.toBrazilian(2))
                                 .toStdString());
}

// Builds the document in memory from the rows ImportarPedido committed, and neither signs nor
// sends it. It reads TipoEmissao, so an offline document needs OFF set, and the contingency time
// stored, before the call.
void TNFCeVenda::GerarNFCe(const QString &numero)
{
    // What an earlier call left is dropped first. If this build fails, nothing remains that
    // EnviarGravarNFCe could take for the current document, and the signature does not survive
    // from other contents.
    FTemDoc = false;
    FGerada.reset();
    try {
        auto &c = FDados.Conexao;
        Linha m(c, QStringLiteral("SELECT * FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}});
        if (!m.achou)
            throw std::runtime_error("NFC-e da venda não encontrada");
        const Parametros &par = parametros();
        const int ambiente = par.ambiente;
        const int clientePadrao = par.clientePadrao;
        Linha emp(c, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FEmpresa}});
        if (!emp.achou)
            throw std::runtime_error(QStringLiteral("empresa %1 não encontrada").arg(FEmpresa).toStdString());
        const bool ativarReforma = !emp.nulo("ATIVAR_REFORMA") && emp.q.field(QStringLiteral("ATIVAR_REFORMA")).value().toBool();
        const bool reforma = ReformaAtiva(ativarReforma, ambiente, Relogio().date());
        const QDateTime agora = Relogio();

        dfe::Documento d;
        d.ide.cNF = m.s("CNF");
        d.ide.natOp = QStringLiteral("VENDA");
        d.ide.mod = dfe::Modelo::NFCe;
        // The series of the row is used when it is a number of 1 or more, else the terminal's. A
        // text that is not a number counts as 0.
        d.ide.serie = m.s("SERIE").toInt() >= 1 ? m.s("SERIE").toInt() : FTerminal.Serie.toInt();
        d.ide.nNF = numero.toLongLong();
        // The first emission time stays, so that a rebuild of the same receipt gives the same data.
        d.ide.dhEmi = !m.nulo("DH_EMISSAO_ORIGINAL") ? m.q.field(QStringLiteral("DH_EMISSAO_ORIGINAL")).asDateTime() : agora;
        // The milliseconds are removed so that the time in memory equals the one the document
        // carries, which goes only to the second.
        d.ide.dhEmi = d.ide.dhEmi.addMSecs(-d.ide.dhEmi.time().msec());
        d.ide.tpNF = 1;
        d.ide.tpEmis = 1;
        // An offline document must carry its reason and the moment the contingency began. That
        // moment is read back from the row when stored there, so rebuilding gives the same data.
        if (TipoEmissao == u"OFF") {
            d.ide.tpEmis = 9;
            d.ide.xJust = JustificativaContingencia();
            d.ide.dhCont = !m.nulo("DH_CONTINGENCIA") ? m.q.field(QStringLiteral("DH_CONTINGENCIA")).asDateTime() : agora;
            d.ide.dhCont = d.ide.dhCont.addMSecs(-d.ide.dhCont.time().msec());
        }
        // Only ambiente 0 issues real receipts; any other value goes to the test environment.
        d.ide.tpAmb = ambiente != 0 ? dfe::Ambiente::Homologacao : dfe::Ambiente::Producao;
        d.ide.cUF = emp.i("ID_UF");
        d.ide.cMunFG = emp.s("ID_CIDADE");
        d.ide.tpImp = 4;
        d.ide.verProc = TdmNFe::VerProc();
        d.ide.indFinal = 1;
        d.ide.indPres = 1;

        d.emitente.CNPJ = digitos(emp.s("CNPJ"));
        d.emitente.IE = digitos(emp.s("IE"));
        d.emitente.xNome = emp.s("RAZAO");
        d.emitente.xFant = emp.s("FANTASIA");
        d.emitente.ender.fone = SomenteDigitos(emp.s("FONE"));
        d.emitente.ender.CEP = SomenteDigitos(emp.s("CEP"));
        d.emitente.ender.xLgr = emp.s("ENDERECO");
        d.emitente.ender.nro = emp.s("NUMERO");
        d.emitente.ender.xCpl = emp.s("COMPLEMENTO");
        d.emitente.ender.xBairro = emp.s("BAIRRO");
        d.emitente.ender.cMun = emp.s("ID_CIDADE");
        d.emitente.ender.xMun = emp.s("CIDADE");
        d.emitente.ender.UF = emp.s("UF");
        d.emitente.IM = emp.s("IM");
        // A CRT outside 1 to 4 is not copied, and the document keeps the default of its type.
        const int crt = emp.i("CRT");
        if (crt >= 1 && crt <= 4)
            d.emitente.CRT = crt;

        // Consumer
        const int cliente = m.i("ID_CLIENTE");
        // Fourteen characters are taken as a CNPJ, any other length as a CPF. The consumer group
        // is added only when this number is not empty, whichever branch below is taken.
        const QString doc = digitos(m.s("CPF_NOTA"));
        dfe::Destinatario dest;
        (doc.size() == 14 ? dest.CNPJ : dest.CPF) = doc;
        QString ufDestino = d.emitente.ender.UF;
        Linha pes(c, QStringLiteral("SELECT * FROM PESSOA WHERE CODIGO = :P"), {{QStringLiteral("P"), cliente}});
        // For the default customer, or none, only a name goes with the document number, never an
        // address. The name falls back to CONSUMIDOR FINAL when the registration has none.
        if (cliente == clientePadrao || cliente <= 0) {
            dest.xNome = pes.achou && !pes.s("RAZAO").isEmpty() ? pes.s("RAZAO") : QStringLiteral("CONSUMIDOR FINAL");
            if (!doc.isEmpty())
                d.dest = dest;
        } else {
            dest.xNome = pes.s("RAZAO");
            dfe::Endereco e;
            e.fone = SomenteDigitos(pes.s("FONE1"));
            e.CEP = SomenteDigitos(pes.s("CEP"));
            e.xLgr = pes.s("ENDERECO");
            e.nro = pes.s("NUMERO");
            e.xBairro = pes.s("BAIRRO");
            e.cMun = pes.s("CODMUN");
            e.xMun = pes.s("MUNICIPIO");
            e.UF = pes.s("UF");
            // The address goes in only with both a street and a city code; a partial one is left
            // out whole.
            if (!e.xLgr.isEmpty() && !e.cMun.isEmpty())
                dest.ender = e;
            // The customer's state sets the destination for the item taxes even when the address
            // or the consumer group is left out of the document.
            if (!e.UF.isEmpty())
                ufDestino = e.UF;
            if (!doc.isEmpty())
                d.dest = dest;
        }
        // Runs after both branches, because only then is it known whether the document has a
        // consumer group to receive the field.
        d.dest.has_value() ? void(d.dest->indIEDest = 9) : void();

        // Items
        fiscal::TContextoEmissao ctx;
        // One context serves all the items, so what is set here applies to the whole receipt. The
        // destination state must already be settled by the consumer block above.
        ctx.Modelo = fiscal::TModeloItem::miNFCe65;
        ctx.Dados = &FDados;
        ctx.CRT = d.emitente.CRT;
        ctx.InformarGTIN = emp.s("INFORMAR_GTIN") == u"S";
        ctx.UFEmitente = d.emitente.ender.UF;
        ctx.UFDestino = ufDestino;
        ctx.AtivarReforma = reforma;
        ctx.AliqIBSTexto = emp.s("ALIQ_IBS");
        ctx.AliqCBSTexto = emp.s("ALIQ_CBS");
        // Zeroed once and handed to each item, which adds its part; the totals block below depends
        // on the loop having ended.
        fiscal::TTotaisFiscais totais;
        fiscal::ZerarTotaisFiscais(totais);
        db::DataSet itens(c, QStringLiteral("NFCE_DETALHE"));
        itens.definirSQL(QStringLiteral("SELECT D.*, P.DESCRICAO FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                                        "WHERE D.FKVENDA = %1 ORDER BY D.ITEM")
                             .arg(FMaster));
        itens.abrir();
        // One query is lent to all the items so that the product look-up is not prepared for each
        // of them. It is released right after the loop.
        ctx.ConsultaProduto = std::make_shared<db::Query>(c);
        d.det.reserve(size_t(std::max(0, itens.quantidade())));
        QString msgCst20;
        for (itens.primeiro(); !itens.fim(); itens.proximo()) {
            fiscal::TItemFiscalEntrada e;
            fiscal::InicializarItemFiscal(e);
            fiscal::PreencherEntradaNFCe(itens, e);
            fiscal::TItemFiscalSaida saida;
            dfe::Item det;
            fiscal::MontarItemFiscal(det, e, ctx, saida, totais);
            // The receipt has one such note, so when several items bring a message the last one
            // stays.
            if (!saida.MsgCST20.isEmpty())
                msgCst20 = saida.MsgCST20;
            d.det.push_back(std::move(det));
        }
        ctx.ConsultaProduto.reset();
        itens.fechar();

        // Totals
        auto &t = d.total.icms;
        t.vTotTrib = m.d("TRIB_FED") + m.d("TRIB_IMP") + m.d("TRIB_EST") + m.d("TRIB_MUN");
        t.vBC = m.d("BASEICMS");
        t.vICMS = m.d("TOTALICMS");
        t.vICMSDeson = totais.VICMSDeson;
        t.vProd = m.d("SUBTOTAL");
        t.vDesc = BarrarValorNegativo(QStringLiteral("vDesc (Desconto) do total"), m.d("DESCONTO"), FVenda);
        t.vOutro = BarrarValorNegativo(QStringLiteral("vOutro (Outras despesas) do total"), m.d("OUTROS"), FVenda);
        t.vPIS = m.d("TOTALICMSPIS");
        t.vCOFINS = m.d("TOTALICMSCOFINS");
        t.vNF = m.d("TOTAL");
        fiscal::CopiarTotaisFiscais(totais, reforma, d.total);
        d.modFrete = 9;

        // The receipt and the sale agree on the total.
        const Decimal totalVenda =
            c.scalar(QStringLiteral("SELECT COALESCE(TOTAL, 0) FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}})
                .value<Decimal>();
        QString diferenca;
        // A true result means that the totals disagree, and diferenca then holds the text for the
        // operator. The document is given up rather than sent with a total other than the sale's.
        if (TFechamento::ConferirTotalDaNota(t.vNF, totalVenda, diferenca, FVenda))
            throw std::runtime_error(diferenca.toStdString());

        // Payments
        const bool vinculo = FDados.VinculacaoPagObrigatoriaCE();
        const Decimal dinheiro = m.d("DINHEIRO");
        Decimal soma;
        db::Query q(c);
        // Rows of zero are left out, and the order of the codes keeps the payments in the same
        // order on a rebuild.
        q.exec(QStringLiteral("SELECT F.*, COALESCE(P.USA_CREDITO_CLIENTE, 'N') USA_CREDITO_CLIENTE FROM VENDAS_FPG F "
                              "LEFT JOIN FORMA_PAGAMENTO P ON P.CODIGO = F.ID_FORMA WHERE F.VENDAS_MASTER = :V AND F.VALOR > 0 "
                              "ORDER BY F.CODIGO"),
               {{QStringLiteral("V"), FVenda}});
        auto fs = [&](const char *n) { return q.field(QLatin1String(n)).asString().trimmed(); };
        while (q.next()) {
            const bool fezTef = fs("FEZ_TEF") == u"S";
            const QString pix = fs("CODIGOPAGAMENTOPIX");
            // The payment's type, its TEF mode, the use of customer credit and the presence of a
            // PIX code together choose the rule. A rule may also refuse the payment, and then the
            // whole document stops with its text.
            const TRegraPagamento regra = RegraDoTipo(fs("TIPO"), fezTef, ModalidadeDaColuna(fs("TEF_MODALIDADE")),
                                                      fs("USA_CREDITO_CLIENTE") == u"S", !pix.isEmpty());
            if (!regra.Bloqueio.isEmpty())
                throw std::runtime_error(regra.Bloqueio.toStdString());
            dfe::Pagamento pg;
            pg.tPag = CodigoTPag(regra.TPag);
            pg.xPag = regra.XPag;
            // Cash takes the header's DINHEIRO instead of the row's value, which is how the change
            // appears. For a receipt of 47.30 with DINHEIRO at 50.00 the payment goes as 50.00 and
            // the change is worked out below.
            pg.vPag = abnt2(regra.Letra == QLatin1Char('D') ? dinheiro : q.field(QStringLiteral("VALOR")).asDecimal());
            soma += pg.vPag;
            if (regra.Cartao) {
                dfe::Cartao card;
                const QString bandeira = fs("BANDEIRA");
                if (!fezTef) {
                    // A card machine that is not integrated: no fictitious authorisation code.
                    card.tpIntegra = 2;
                    // Brand, acquirer and authorisation of a separate machine are filled only when
                    // the payment link is required; otherwise the group says only that the machine
                    // is not integrated.
                    if (vinculo) {
                        card.tBand = CodigoBandeira(BandeiraNFCeResolvida(c, int(q.field(QStringLiteral("ID_FORMA")).asInt()), bandeira));
                        card.CNPJ = SomenteDigitos(fs("CNPJ_ADQUIRENTE"));
                        if (card.CNPJ.isEmpty())
                            card.CNPJ = SomenteDigitos(fs("REDECNPJ"));
                        // The first code present wins, in this order: authorisation, NSU, then
                        // PGWEB_RECNUM. All three may be empty, and then the field stays empty.
                        card.cAut = !fs("CODIGOAUTORIZACAO").isEmpty() ? fs("CODIGOAUTORIZACAO")
                                                                        : (!fs("NSU").isEmpty() ? fs("NSU") : fs("PGWEB_RECNUM"));
                        card.cAut = card.cAut.left(128);
                    }
                } else {
                    card.tpIntegra = 1;
                    const TBandeiraCartao b = DeduzirBandeiraNFCe(bandeira);
                    card.tBand = CodigoBandeira(b);
                    card.CNPJ = SomenteDigitos(fs("REDECNPJ"));
                    // When the TEF answer brought no CNPJ, it is worked out from the brand, but
                    // only for a brand that was recognised.
                    if (card.CNPJ.isEmpty() && b != TBandeiraCartao::Outros)
                        card.CNPJ = DeduzirCNPJPorBandeiraNFCe(bandeira);
                    // For TEF the preference is the reverse of the separate machine's:
                    // PGWEB_RECNUM first, then the authorisation code.
                    card.cAut = !fs("PGWEB_RECNUM").isEmpty() ? fs("PGWEB_RECNUM") : fs("CODIGOAUTORIZACAO");
                }
                pg.card = card;
            } else if (regra.Pix) {
                dfe::Cartao card;
                // For PIX the group exists only to carry the transaction code, so without the link
                // or the code it is not attached at all.
                card.tpIntegra = 0;
                if (vinculo && !pix.isEmpty())
                    card.cAut = pix.left(128);
                if (!card.cAut.isEmpty())
                    pg.card = card;
            }
            d.pag.push_back(pg);
        }
        q.close();
        // Change: only above half a cent.
        Decimal troco;
        // Payments of 50.00 against a receipt of 47.30 give 2.70. A difference of 0.005 or less is
        // treated as rounding and gives no change.
        if (soma - t.vNF > Decimal(5, 3))
            troco = abnt2(soma - t.vNF);
        // A change that differs from the sale's is only logged, with the figures needed to trace
        // it; the document goes on with the change worked out here.
        if ((troco - m.d("TROCO")).abs() > Decimal(5, 3))
            TLog::Aviso(kFiscal, QStringLiteral("troco do XML difere do troco da venda"),
                        QStringLiteral("venda %1 | XML %2 | venda %3 | pagamentos %4 | nota %5")
                            .arg(FVenda)
                            .arg(troco.toString(2), m.d("TROCO").toString(2), soma.toString(2), t.vNF.toString(2)));
        if (troco > Decimal())
            d.vTroco = troco;
        d.infCpl = (m.s("OBSERVACOES") + QStringLiteral("\r\n") + emp.s("OBSNFCE")).trimmed();
        if (emp.s("RESPONSAVEL_TECNICO") == u"S") {
            // Only one row is used. When the table is empty the group is left out without an
            // error.
            Linha rt(c, QStringLiteral("SELECT FIRST 1 * FROM RESPONSAVEL_TECNICO"), {});
            if (rt.achou) {
                dfe::ResponsavelTecnico r;
                r.CNPJ = SomenteDigitos(rt.s("CNPJ"));
                r.xContato = rt.s("NOME");
                r.email = rt.s("EMAIL");
                r.fone = SomenteDigitos(rt.s("TELEFONE"));
                r.idCSRT = rt.s("IDCSRT").toInt();
                d.infRespTec = r;
            }
        }
        d.infAdFisco = msgCst20;
        // FDoc is replaced only after every step above has passed. The key is prepared next, and
        // FTemDoc is raised last, so it is true only for a complete document with its key.
        FDoc = std::move(d);
        dfe::preparaChave(FDoc);
        FTemDoc = true;
    } catch (const std::exception &e) {
        // Only the text survives, with a prefix: whatever failed, callers receive a plain
        // runtime_error and cannot tell the causes apart by type.
        throw std::runtime_error((QStringLiteral("Erro:") + msg(e)).toStdString());
    }
}

// Fills FGerada from FDoc, so GerarNFCe must have run. The other steps read a filled FGerada as
// proof that the document is signed; when this throws, FGerada stays as it was.
void TNFCeVenda::assinar()
{
    dfe::Assinador assinador(FComp.Config.certificado);
    FGerada = dfe::geraNFe(FDoc, assinador, FComp.Csc);
}

// ---------------------------------------------------------------------------------------------
// Sending

bool TNFCeVenda::EhFalhaDeConexao(const std::exception &e)
{
    // Only a communication error that reports no connection counts. Other failures, such as a
    // certificate or layout error, return false and so do not lead to an offline receipt.
    auto *com = dynamic_cast<const dfe::ErroComunicacao *>(&e);
    return com && com->semConexao();
}

QString TNFCeVenda::TextoVendaContinuaAberta(const QString &motivo)
{
    return motivo + QStringLiteral("\r\n\r\nNenhuma nota foi emitida e a venda continua aberta. Corrija o certificado digital ou "
                                   "as configurações fiscais e transmita de novo.");
}

bool TNFCeVenda::EhRecusaTls(const std::exception &e)
{
    return nfce::EhRecusaTls(e);
}

// Adds to the text what the authority answered, the send first and then the query. The query's
// line is left out when its status repeats the send's: 539 followed by 217 gives two lines, 100
// and 100 only one.
QString TNFCeVenda::MontarRetornoSefaz(const QString &texto) const
{
    QString r = texto.trimmed();
    if (FEnvio.cStat != 0)
        r += QStringLiteral("\r\n\r\nRetorno SEFAZ: %1 - %2").arg(FEnvio.cStat).arg(FEnvio.xMotivo.trimmed());
    if (FConsulta.cStat != 0 && FConsulta.cStat != FEnvio.cStat)
        r += QStringLiteral("\r\nRetorno Processamento: %1 - %2").arg(FConsulta.cStat).arg(FConsulta.xMotivo.trimmed());
    return r;
}

// Asks the authority whether the receipt just sent is there. It records the answer in FConsulta
// and returns whether it confirms this document; finishing the sale is left to the caller.
bool TNFCeVenda::ConsultarChaveAposFalha()
{
    if (!FGerada)
        return false;
    TLog::Passo(kFiscal, QStringLiteral("envio sem resposta - consultando a chave"), FGerada->chave);
    try {
        const dfe::RespostaSefaz q = FComp.Consultar(FGerada->chave, FGerada->xml);
        FConsulta = {q.cStat, q.xMotivo, q.nProt, q.processado};
        // Authorised status and protocol are not enough: the digest must match that of the signed
        // document, so a receipt authorised under the same key with other contents is not taken
        // for this one.
        const bool ok = CStatAutorizado(q.cStat) && !q.nProt.isEmpty()
            && dfe::textoElemento(q.protocolo, "digVal") == FGerada->digestValue;
        if (!ok)
            TLog::Info(kFiscal, QStringLiteral("consulta de recuperacao sem autorizacao"), QStringLiteral("cStat=%1 %2").arg(q.cStat).arg(q.xMotivo));
        return ok;
    } catch (const std::exception &e) {
        TLog::Aviso(kFiscal, QStringLiteral("consulta de recuperacao tambem falhou"), msg(e));
        // A failed query counts as not confirmed, so the caller goes on with its own path as if
        // the receipt had not arrived.
        return false;
    }
}

// Signs, stores, sends and then sorts the answer into one outcome, each branch leaving by its own
// return. It must follow GerarNFCe, and it sends nothing when the receipt already has a key
// stored. The branches run from the most specific status to the general rejection, so their order
// matters.
void TNFCeVenda::EnviarGravarNFCe()
{
    auto &c = FDados.Conexao;
    if (!FTemDoc)
        throw std::runtime_error("NFCe nao foi gerada (nenhuma nota na colecao).");
    // A stored key means an earlier run may already have sent this receipt. Sending again could
    // create a second one, so the caller is told and ResolverChaveGravada can ask about the key
    // first.
    if (!c.scalar(QStringLiteral("SELECT CHAVE FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}}).toString().trimmed().isEmpty()) {
        Desfecho = TDesfechoNFCe::ChaveGravada;
        return;
    }
    // Answers of an earlier attempt are cleared, since the tests below and the messages read a
    // status of 0 as no answer.
    FEnvio = {};
    FConsulta = {};
    ConfirmadaPelaConsulta = false;
    const QString chaveOnline = dfe::chaveDe(FDoc);
    // The document is signed and checked against the layout before it is stored: a refusal here
    // (certificate, signature, schema) is the local refusal of the receipt.
    bool assinou = false;
    QString erro;
    bool conexao = false, recusaTls = false;
    // A signing failure is kept in erro instead of thrown: the attempt must still be stored, with
    // the unsigned document, and then goes down the local refusal path because nothing is sent.
    try {
        assinar();
        assinou = true;
    } catch (const std::exception &e) {
        erro = msg(e);
    }
    // The first emission time is kept on this machine's clock (the document carries it in its
    // state's zone), so a rebuild reads back the same moment.
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET CHAVE = :K, XML = :X, DH_EMISSAO_ORIGINAL = COALESCE(DH_EMISSAO_ORIGINAL, :D) "
                             "WHERE CODIGO = :C"),
              {{QStringLiteral("K"), chaveOnline},
               {QStringLiteral("X"), assinou ? QVariant(QString::fromUtf8(FGerada->xml)) : QVariant(QString::fromUtf8(dfe::serializaNFe(FDoc)))},
               {QStringLiteral("D"), FDoc.ide.dhEmi.toLocalTime()}, {QStringLiteral("C"), FMaster}});
    // Committed before the send on purpose: if the program stops while waiting for the answer, the
    // next run finds the key and can ask what became of the receipt.
    c.commit();
    porProgresso(QStringLiteral("Gravando o retorno da Sefaz"), 80);
    TLog::Passo(kFiscal, QStringLiteral("enviando a NFC-e para a Sefaz"), QStringLiteral("chave ") + chaveOnline);

    bool autorizadaMarcada = false;
    if (assinou) {
        try {
            FComp.LimparNotas();
            FComp.CarregarXML(FGerada->xml);
            const dfe::RespostaSefaz r = FComp.Enviar(1, true, TempoLimiteEnvioMs);
            FEnvio = {r.cStat, r.xMotivo, r.nProt, r.processado};
            if (CStatAutorizado(r.cStat)) {
                // Raised before the finish runs, so the handler below can tell a failed send from
                // a failure to record an authorised receipt. The second must not end in
                // contingency or rejection.
                autorizadaMarcada = true;
                ConcluirNFCeAutorizada();
                return;
            }
            // An answer that does not authorise leaves its text here, and the status decides the
            // outcome further down.
            erro = r.xMotivo;
        } catch (const std::exception &e) {
            erro = msg(e);
            if (autorizadaMarcada) {
                TLog::Erro(kFiscal, QStringLiteral("NFC-e AUTORIZADA - falha ao gravar o resultado"), erro);
                UltimaMensagem = QStringLiteral("A NFC-e foi AUTORIZADA pela Sefaz, mas a gravação do resultado falhou:\r\n") + erro
                    + QStringLiteral("\r\n\r\nNão emita outra nota para esta venda. No Orvalen, transmita esta NFC-e de novo: a Sefaz "
                                     "responde que ela já existe e o sistema a recupera como transmitida.");
                TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
                // The sale is not marked as finished here, and the message tells the operator not
                // to issue another receipt.
                Desfecho = TDesfechoNFCe::AutorizadaSemGravar;
                return;
            }
            conexao = EhFalhaDeConexao(e);
            recusaTls = EhRecusaTls(e);
        }
    }
    const int cStat = FEnvio.cStat;
    // Turns a lost or refused send into an authorised receipt when the query confirms it. The
    // query's answer is copied over the send's because the finish and the printed receipt read the
    // protocol from FEnvio.
    auto consultaConcluiu = [&]() {
        ConfirmadaPelaConsulta = ConsultarChaveAposFalha();
        if (ConfirmadaPelaConsulta) {
            FEnvio.protocolo = FConsulta.protocolo;
            FEnvio.processado = FConsulta.processado;
            FEnvio.cStat = FConsulta.cStat;
            FEnvio.xMotivo = FConsulta.xMotivo;
            ConcluirNFCeAutorizada();
        }
        return ConfirmadaPelaConsulta;
    };
    if (recusaTls) {
        // The TLS layer refused the connection before any answer. The server may have ended it
        // after reading the document, so the key is asked for first; otherwise no contingency and
        // no closing: the sale waits for the settings to be mended, with its key stored, so the
        // next transmit asks for it before sending again.
        if (consultaConcluiu())
            return;
        TLog::Aviso(kFiscal, QStringLiteral("conexao segura com a Sefaz recusada no envio"), QStringLiteral("venda %1 | %2").arg(FVenda).arg(erro));
        UltimaMensagem = TextoVendaContinuaAberta(erro);
        TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
        Desfecho = TDesfechoNFCe::RecusaTls;
        return;
    }
    // From here to the numbering statuses, the answers are final for this receipt: the row gets
    // its status letter, the sale is finished with flag S and the operator is told. Only this one
    // also stores the key and protocol.
    if (cStat == 101) {
        registrarDesfecho(u'C', QStringLiteral("NFC-e CANCELADA pela Sefaz"), false, QStringLiteral("chave ") + chaveOnline,
                          QStringLiteral("NFC-e CANCELADA pelo SEFAZ.\r\nA nota foi registrada como cancelada e não gerará efeitos fiscais."), true);
        Desfecho = TDesfechoNFCe::Cancelada;
        return;
    }
    if (cStat == 110) {
        registrarDesfecho(u'X', QStringLiteral("uso DENEGADO pela Sefaz"), true, QStringLiteral("numero ") + NumeroDaNota(),
                          QStringLiteral("Uso DENEGADO pelo SEFAZ.\r\nO CNPJ/CPF do emitente ou destinatário pode estar com pendências "
                                         "fiscais.\r\nVerifique a situação cadastral antes de tentar nova emissão."), false);
        Desfecho = TDesfechoNFCe::Denegada;
        return;
    }
    // A duplicate may be this very receipt, accepted by a send whose answer was lost, so the key
    // is asked for first. Only when the authority holds something else under that number is it
    // recorded as D. The text is searched as well, for a duplicate reported without one of these
    // statuses.
    if (cStat == 204 || cStat == 539 || erro.toUpper().contains(QStringLiteral("DUPLICIDADE"))) {
        if (consultaConcluiu())
            return;
        registrarDesfecho(u'D', QStringLiteral("NFC-e em DUPLICIDADE na Sefaz"), true, QStringLiteral("numero ") + NumeroDaNota(),
                          QStringLiteral("NFC-e em DUPLICIDADE no SEFAZ.\r\nA numeração já foi utilizada e autorizada em outra emissão.\r\n"
                                         "Consulte a chave da nota no portal da SEFAZ antes de reemitir."), false);
        Desfecho = TDesfechoNFCe::Duplicidade;
        return;
    }
    if (cStat == 206 || cStat == 563) {
        registrarDesfecho(u'I', QStringLiteral("numeracao da NFC-e INUTILIZADA pela Sefaz"), true, QStringLiteral("numero ") + NumeroDaNota(),
                          QStringLiteral("Numeração da NFC-e INUTILIZADA pelo SEFAZ.\r\nA venda foi fechada e a numeração não poderá mais "
                                         "ser reaproveitada."), false);
        Desfecho = TDesfechoNFCe::Inutilizada;
        return;
    }
    // A send that got no answer may have arrived all the same: the key is queried before any
    // contingency, so that one sale never has two receipts.
    if (cStat == 0 && conexao) {
        if (consultaConcluiu()) {
            UltimaMensagem = QStringLiteral("O envio caiu no meio do caminho, mas a consulta confirmou: a NFC-e foi autorizada pela Sefaz.");
            TDialogo::Sucesso(QStringLiteral("Nota transmitida"), UltimaMensagem, {QStringLiteral("Protocolo gravado -- nada precisa ser reenviado.")});
            return;
        }
    }
    if (conexao) {
        UltimaMensagem = QStringLiteral("Falha na comunicação com o servidor SEFAZ.\r\n\r\nA NFC-e foi emitida em CONTINGÊNCIA e será "
                                        "retransmitida automaticamente quando a conexão voltar.\r\n\r\nAcompanhe na aba \"Contingência\" "
                                        "do Orvalen.");
    } else if (cStat != 0) {
        const TMensagemSEFAZ m = TraduzirCStat(cStat, FEnvio.xMotivo);
        UltimaMensagem = QStringLiteral("NFC-e REJEITADA pela SEFAZ\r\n\r\n") + m.Titulo + QStringLiteral("\r\n") + m.Descricao
            + QStringLiteral("\r\n") + m.AcaoSugerida + QStringLiteral("\r\n\r\ncStat ") + QString::number(cStat)
            + QStringLiteral("\r\n\r\nAcompanhe e corrija na aba \"Rejeitadas\" do Orvalen.");
    } else {
        // The checker's own text goes to the log; the operator reads it translated, whole.
        TLog::Aviso(kFiscal, QStringLiteral("NFC-e recusada na validacao local"), erro);
        const TMensagemSEFAZ m = TraduzirMensagemSEFAZ(erro);
        UltimaMensagem = QStringLiteral("NFC-e REJEITADA na validação local\r\n\r\n") + m.Titulo + QStringLiteral("\r\n") + m.Descricao
            + QStringLiteral("\r\n") + m.AcaoSugerida + QStringLiteral("\r\n\r\nAcompanhe e corrija na aba \"Rejeitadas\" do Orvalen.");
    }
    if (conexao) {
        // The attempt is recorded before the offline document is built, while chaveOnline is still
        // the key of what was sent. A lost connection leaves the row's status alone; only a
        // refusal changes it to R.
        registrarTentativa(erro, true, 0, QString(), chaveOnline);
        Desfecho = TDesfechoNFCe::Contingencia;
        // Copied because gravarContingencia may put another text in UltimaMensagem while it works.
        const QString aviso = UltimaMensagem;
        gravarContingencia(chaveOnline);
        // Said only once the offline receipt passed its checks and the sale is finished; a
        // refusal has shown its own errors and the sale stays open.
        if (VendaFinalizada)
            TDialogo::Erro(QStringLiteral("Falha"), aviso);
        return;
    }
    TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
    registrarTentativa(erro, false, cStat, FEnvio.xMotivo, chaveOnline);
    // A status of 0 at this point means that the authority gave none: the document failed on this
    // side, at signing or before an answer. Both cases then close the sale without a fiscal
    // document.
    Desfecho = cStat != 0 ? TDesfechoNFCe::Rejeitada : TDesfechoNFCe::RecusaLocal;
    fecharVendaSemDocumentoFiscal();
}

void TNFCeVenda::registrarTentativa(const QString &mensagemErro, bool conexao, int cStat, const QString &xMotivo,
                                    const QString &chaveOnline)
{
    auto &c = FDados.Conexao;
    // A failure in recording the attempt is only logged, so it cannot change the outcome that the
    // caller is already handling.
    try {
        TMensagemSEFAZ m;
        if (conexao) {
            m.Titulo = QStringLiteral("NFCe emitida em contingencia (sem conexao SEFAZ).");
            m.AcaoSugerida = QStringLiteral("Retransmissao automatica quando a conexao voltar.");
        } else {
            m = cStat != 0 ? TraduzirCStat(cStat, xMotivo) : TraduzirMensagemSEFAZ(mensagemErro);
        }
        QString resumo = (m.Titulo + QStringLiteral(" ") + m.AcaoSugerida).trimmed();
        // When the translation brings neither a title nor an action, the start of the raw error
        // stands in, so the row is not left without a reason.
        if (resumo.isEmpty())
            resumo = mensagemErro.left(200);
        if (FMaster > 0) {
            // The count goes up by one on each call, starting from 0 when the column is null. With
            // no connection the stored status is 0, whatever was passed in.
            c.execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_CSTAT = :C, ULTIMO_XMOTIVO = :M, ULTIMA_TENTATIVA = CURRENT_TIMESTAMP, "
                                     "TENTATIVAS_TRANSMISSAO = COALESCE(TENTATIVAS_TRANSMISSAO, 0) + 1 WHERE CODIGO = :CODIGO"),
                      {{QStringLiteral("C"), conexao ? 0 : cStat}, {QStringLiteral("M"), resumo.left(1024)}, {QStringLiteral("CODIGO"), FMaster}});
            if (!conexao)
                c.execute(QStringLiteral("UPDATE NFCE_MASTER SET SITUACAO = 'R' WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), FMaster}});
            // The counter and the status are committed before the log rows are written, so a
            // failure of the log does not undo them.
            c.commit();
        }
        nfce::TLinhaLogNFCe envio;
        envio.FkNfceMaster = FMaster;
        envio.FkVenda = FVenda;
        envio.Evento = QStringLiteral("ENVIO");
        envio.TipoEmissao = QStringLiteral("ON");
        envio.Mensagem = QStringLiteral("Tentativa de envio pelo Vuk");
        envio.Chave = chaveOnline;
        envio.IdTerminal = FTerminal.Nome.left(60);
        // The answer line starts as a copy of the send line, sharing receipt, sale, key and
        // terminal, so the two can be matched in the trail. Only the event, status and texts
        // change.
        nfce::TLinhaLogNFCe ret = envio;
        ret.TipoEmissao = QStringLiteral("ON");
        if (conexao) {
            ret.Evento = QStringLiteral("EXCECAO");
            ret.CStat = 0;
            ret.XMotivo = QStringLiteral("Sem conexao com SEFAZ - emissao em contingencia");
            ret.Mensagem = mensagemErro.left(4000);
        } else {
            ret.Evento = QStringLiteral("RETORNO");
            ret.CStat = cStat;
            ret.XMotivo = xMotivo.left(1024);
            ret.Mensagem = resumo.left(4000);
        }
        nfce::GravarLogNFCe(c, std::vector<nfce::TLinhaLogNFCe>{envio, ret});
        if (cStat != 0 && !conexao)
            c.execute(QStringLiteral("UPDATE NFCE_MASTER SET ULTIMO_XMOTIVO = :M WHERE CODIGO = :C"),
                      {{QStringLiteral("M"), resumo.left(1024)}, {QStringLiteral("C"), FMaster}});
        c.commit();
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("nao gravou a trilha LOG_NFCE da rejeicao"), msg(e));
    }
}

// Turns the receipt that could not be sent into an offline one and finishes the sale with it. If
// any step up to the signature fails, the sale stays open and is reported as a local refusal.
void TNFCeVenda::gravarContingencia(const QString &chaveOnline)
{
    // The receipt goes on paper as an offline one (emission type 9, its time and reason), with
    // the same number; the online key stays in the trail for the retransmission's duplicity path.
    auto &c = FDados.Conexao;
    bool assinado = false;
    try {
        const QDateTime agora = Relogio();
        // Must be stored before GerarNFCe, which reads the contingency time back from the row. A
        // time already there is kept, so a second attempt does not move the start of the
        // contingency.
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET FLAG_CONTINGENCIA = 'S', DH_CONTINGENCIA = COALESCE(DH_CONTINGENCIA, :D), "
                                 "X_JUST = :J, MOTIVO_CONTINGENCIA = :J WHERE CODIGO = :C"),
                  {{QStringLiteral("D"), agora}, {QStringLiteral("J"), JustificativaContingencia()}, {QStringLiteral("C"), FMaster}});
        c.commit();
        TipoEmissao = QStringLiteral("OFF");
        GerarNFCe(NumeroDaNota());
        assinar();
        // The presence of the signature is checked in the document itself, and only a signed one
        // replaces what is stored.
        assinado = FGerada && FGerada->xml.contains("<Signature");
        if (assinado) {
            // The key changes together with the document, because the emission type is part of the
            // key. Leaving the old one would give the row a key that does not belong to its XML.
            c.execute(QStringLiteral("UPDATE NFCE_MASTER SET XML = :X, CHAVE = :K WHERE CODIGO = :C"),
                      {{QStringLiteral("X"), QString::fromUtf8(FGerada->xml)}, {QStringLiteral("K"), FGerada->chave},
                       {QStringLiteral("C"), FMaster}});
            c.commit();
        }
    } catch (const std::exception &e) {
        // The error ends here with assinado still false, which the code below takes as the reason
        // to keep the sale open.
        TLog::Erro(kFiscal, QStringLiteral("nao gravou a trilha LOG_NFCE da contingencia"), msg(e));
    }
    nfce::TLinhaLogNFCe l;
    l.FkNfceMaster = FMaster;
    l.FkVenda = FVenda;
    l.Evento = QStringLiteral("CONTINGENCIA");
    l.TipoEmissao = QStringLiteral("CT");
    l.Chave = chaveOnline;
    l.IdTerminal = FTerminal.Nome.left(60);
    l.Mensagem = assinado ? QStringLiteral("NFCe emitida em contingencia (tpEmis=9). XML assinado localmente, aguardando retransmissao.")
                          : QStringLiteral("NFCe entrou em contingencia mas XML nao foi assinado. Use F5 manual no Orvalen.");
    nfce::GravarLogNFCe(c, l);
    if (assinado) {
        // Mode T tells the finish that the items, the document and its storage are done. The call
        // sets the outcome itself, including a refusal when the checks before printing fail.
        EmitirEmContingencia(u'T');
    } else {
        Desfecho = TDesfechoNFCe::RecusaLocal;
        UltimaMensagem = QStringLiteral("Sem conexão com a Sefaz, e a NFC-e em contingência não pôde ser montada e assinada neste "
                                        "caixa. A venda continua aberta: confira o certificado e transmita de novo.");
        TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
    }
}

// Common end of the cancelled, denied, duplicate and voided answers. The row is committed first,
// then the sale is finished, and the operator is told last, so the dialog does not hold back the
// records.
void TNFCeVenda::registrarDesfecho(QChar situacao, const QString &evento, bool erro, const QString &referencia,
                                   const QString &texto, bool gravarChave)
{
    auto &c = FDados.Conexao;
    const QDateTime agora = Relogio();
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET FLAG = 'N', ABERTO = 'N', SITUACAO = :S, DATA_EMISSAO = :D, DATA_SAIDA = :D, "
                             "HORA_EMISSAO = :H, HORA_SAIDA = :H, FK_VENDA = :V WHERE CODIGO = :C"),
              {{QStringLiteral("S"), QString(situacao)}, {QStringLiteral("D"), agora.date()}, {QStringLiteral("H"), agora.time()},
               {QStringLiteral("V"), FVenda}, {QStringLiteral("C"), FMaster}});
    // Needs a signed document as well as the request; otherwise the key stored before the send
    // stays as it is and no protocol is written.
    if (gravarChave && FGerada)
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET CHAVE = :K, PROTOCOLO = :P WHERE CODIGO = :C"),
                  {{QStringLiteral("K"), FGerada->chave}, {QStringLiteral("P"), FEnvio.protocolo}, {QStringLiteral("C"), FMaster}});
    c.commit();
    const QString ref = MontarRetornoSefaz(referencia);
    erro ? TLog::Erro(kFiscal, evento, ref) : TLog::Aviso(kFiscal, evento, ref);
    finalizarVenda(QStringLiteral("S"));
    UltimaMensagem = MontarRetornoSefaz(texto);
    TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
}

// Marks the sale finished with the receipt's number and removes its zero payments. Callers pass S
// when the receipt reached an outcome of its own and N when the sale closes without a fiscal
// document. VendaFinalizada is raised last, so an error in either step leaves it unset.
void TNFCeVenda::finalizarVenda(const QString &flag)
{
    TFechamento f(FDados, FVenda);
    f.MarcarVendaFinalizada(flag, NumeroDaNota());
    f.ApagarPagamentosZerados();
    VendaFinalizada = true;
}

// Acts only at a cash terminal; elsewhere the refused sale stays open. The drawer still opens
// because the payment was taken, and a drawer error is only logged.
void TNFCeVenda::fecharVendaSemDocumentoFiscal()
{
    if (!FDados.TerminalCaixa)
        return;
    TLog::Aviso(kFiscal, QStringLiteral("NFC-e recusada: venda fechada SEM documento fiscal"),
                QStringLiteral("venda %1 | reimporte o pedido para corrigir e reemitir").arg(FVenda));
    finalizarVenda(QStringLiteral("N"));
    if (FTerminal.UsaGaveta == u"S") {
        try {
            if (AbrirGaveta)
                AbrirGaveta();
        } catch (const std::exception &e) {
            TLog::Erro(kFiscal, QStringLiteral("nao abriu a gaveta apos a recusa"), msg(e));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Authorised and offline finishes

dfe::DadosDanfe TNFCeVenda::danfe() const
{
    // Gathers what the printed receipt needs from the state left by the earlier steps. The key
    // comes from the signed document when there is one, else it is worked out from FDoc.
    dfe::DadosDanfe d;
    d.documento = FDoc;
    d.chave = FGerada ? FGerada->chave : dfe::chaveDe(FDoc);
    // Only a normal emission has a protocol to print. An offline receipt leaves these fields
    // empty, since nobody has authorised it yet.
    if (FDoc.ide.tpEmis == 1) {
        d.protocolo = FEnvio.protocolo;
        d.dhAutorizacao = Relogio();
    }
    d.sistema = QStringLiteral("Kandrel");
    return d;
}

// Delivers the receipt by the chosen destination; any destination other than printing and WhatsApp
// does nothing. The hooks take the place of the real printer and PDF when assigned. Printing
// errors go up to the caller, which decides what to tell the operator.
void TNFCeVenda::imprimirOuEnviar(const QString &palavra)
{
    if (Destino == ddImprimir) {
        if (ImprimirDanfe) {
            ImprimirDanfe(danfe());
        } else {
            impressao::TDMImpressao modulo([this] { return LerImpressoraTerminal(FDados.Conexao, FTerminal.Nome, FEmpresa); });
            modulo.ConfiguraImpressora();
            dfe::imprimeDanfeNFCe(modulo.PosPrinter(), danfe());
            modulo.PosPrinter().Desativar();
        }
    } else if (Destino == ddWhatsApp) {
        QString pdf;
        try {
            if (GerarPdfNFCe)
                pdf = GerarPdfNFCe();
            else
                pdf = dfe::gravaDanfeNFCePdf(danfe(), QDir(FDados.Sispath.isEmpty() ? QDir::currentPath() : FDados.Sispath).filePath(QStringLiteral("PDF")));
        } catch (...) {
            // A PDF that could not be made does not stop the message: the path becomes empty and
            // the text goes without the file, as it does when the file is not found on disk.
            pdf.clear();
        }
        if (EnviarPorWhatsApp)
            EnviarPorWhatsApp(QFileInfo::exists(pdf) ? pdf : QString(), palavra);
    }
}

// Finishes an authorised receipt, whether the send or a later query confirmed it. The row is
// committed early, and the side steps after it only log their errors so that none of them undoes
// the authorisation. Marking the sale is the exception: its failure goes up, and EnviarGravarNFCe
// then reports a receipt authorised but not fully recorded.
void TNFCeVenda::ConcluirNFCeAutorizada()
{
    if (!CStatAutorizado(FEnvio.cStat) && !ConfirmadaPelaConsulta)
        return;
    auto &c = FDados.Conexao;
    const QString chave = FGerada ? FGerada->chave : dfe::chaveDe(FDoc);
    // The processed document, which the authority returns with its protocol, is preferred. The
    // signed one stands in when the answer brought none.
    const QString xml = !FEnvio.processado.isEmpty() ? QString::fromUtf8(FEnvio.processado)
                                                      : (FGerada ? QString::fromUtf8(FGerada->xml) : QString());
    const QDateTime agora = Relogio();
    // 1. The XML file beside the program.
    try {
        const QString pasta = QDir(FDados.Sispath.isEmpty() ? QDir::currentPath() : FDados.Sispath).filePath(QStringLiteral("NFCe"));
        QDir().mkpath(pasta);
        QFile f(QDir(pasta).filePath(chave + QStringLiteral("-nfe.xml")));
        // The file is a copy beside the one stored in the row just below, so a full disk or a
        // folder without permission is logged and the finish goes on.
        if (!f.open(QIODevice::WriteOnly) || f.write(xml.toUtf8()) < 0)
            throw std::runtime_error(f.errorString().toStdString());
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("NFC-e autorizada: nao gravou o XML em disco"), msg(e));
    }
    // 2. The row, with the attempt counted (one statement, one commit).
    c.execute(QStringLiteral("UPDATE NFCE_MASTER SET CHAVE = :K, PROTOCOLO = :P, XML = :X, FLAG = 'N', ABERTO = 'N', SITUACAO = 'T', "
                             "DATA_EMISSAO = :D, DATA_SAIDA = :D, HORA_EMISSAO = :H, HORA_SAIDA = :H, FK_VENDA = :V, ULTIMO_CSTAT = :CS, "
                             "ULTIMO_XMOTIVO = :XM, TENTATIVAS_TRANSMISSAO = COALESCE(TENTATIVAS_TRANSMISSAO, 0) + 1, "
                             "ULTIMA_TENTATIVA = CURRENT_TIMESTAMP WHERE CODIGO = :C"),
              {{QStringLiteral("K"), chave}, {QStringLiteral("P"), FEnvio.protocolo}, {QStringLiteral("X"), xml},
               {QStringLiteral("D"), agora.date()}, {QStringLiteral("H"), agora.time()}, {QStringLiteral("V"), FVenda},
               {QStringLiteral("CS"), FEnvio.cStat}, {QStringLiteral("XM"), FEnvio.xMotivo.left(1024)}, {QStringLiteral("C"), FMaster}});
    c.commit();
    // Set right after the commit, so a failure in a later step still leaves the receipt reported
    // as authorised unless the caller changes it.
    Desfecho = TDesfechoNFCe::Autorizada;
    TLog::Info(kFiscal, QStringLiteral("NFC-e AUTORIZADA"),
               QStringLiteral("cStat %1 | %2 | numero %3 | chave %4 | protocolo %5")
                   .arg(FEnvio.cStat)
                   .arg(FEnvio.xMotivo.trimmed(), NumeroDaNota(), chave, FEnvio.protocolo));
    // 4. Trail.
    try {
        if (FMaster > 0) {
            nfce::TLinhaLogNFCe envio;
            envio.FkNfceMaster = FMaster;
            envio.FkVenda = FVenda;
            envio.Evento = QStringLiteral("ENVIO");
            envio.TipoEmissao = QStringLiteral("ON");
            envio.Mensagem = QStringLiteral("Envio sincrono direto pelo Vuk (sucesso)");
            envio.Chave = chave;
            envio.IdTerminal = FTerminal.Nome.left(60);
            nfce::TLinhaLogNFCe ret = envio;
            ret.Evento = QStringLiteral("RETORNO");
            ret.Mensagem.clear();
            ret.CStat = FEnvio.cStat;
            ret.XMotivo = FEnvio.xMotivo.left(1024);
            // The log reports failure by its return value, which is turned into an exception here
            // so that both kinds of failure reach the same log line.
            if (!nfce::GravarLogNFCe(c, std::vector<nfce::TLinhaLogNFCe>{envio, ret}))
                throw std::runtime_error("LOG_NFCE");
        }
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("nao gravou a trilha LOG_NFCE da autorizacao"), msg(e));
    }
    // 5. ECONF
    try {
        // Runs only when the payment link is required and someone has assigned the hook. The
        // receipt is already stored, so a failure here leaves it authorised.
        if (FDados.VinculacaoPagObrigatoriaCE() && OnEnviarECONF)
            OnEnviarECONF(FDados, FVenda);
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("ECONF nao enviado (vinculacao de pagamento CE)"), msg(e));
    }
    // 6. Fiscal stock, once.
    try {
        QString fiscal;
        {
            db::Connection::ReadingScope leitura(c); // a read: no transaction started for it
            fiscal = c.scalar(QStringLiteral("SELECT EXIBE_ESTOQUE_FISCAL FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), FEmpresa}})
                         .toString()
                         .trimmed();
        }
        TDMEstoque(FDados).AtualizaEstoqueFiscal(QStringLiteral("NFCE"), FMaster, QStringLiteral("S"), fiscal);
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("NFC-e autorizada: estoque fiscal nao atualizado"), msg(e));
    }
    // 7.
    finalizarVenda(QStringLiteral("S"));
    // 8. Drawer
    if (FTerminal.UsaGaveta == u"S") {
        // The sale is already marked as finished, so a drawer that does not open is logged and the
        // receipt is still printed.
        try {
            if (AbrirGaveta)
                AbrirGaveta();
        } catch (const std::exception &e) {
            TLog::Erro(kFiscal, QStringLiteral("NFC-e autorizada: nao abriu a gaveta"), msg(e));
        }
    }
    // 9. Receipt
    try {
        imprimirOuEnviar(QStringLiteral("cupom fiscal"));
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("NFC-e autorizada: o cupom nao saiu"), msg(e));
        // The message says first that the receipt is valid, because an operator who sees only a
        // printing error could issue a second one for the same sale.
        UltimaMensagem = QStringLiteral("A NFC-e foi AUTORIZADA pela Sefaz e está gravada. Não emita outra nota para esta venda.\r\n\r\n"
                                        "O que falhou foi o cupom:\r\n")
            + msg(e);
        TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
    }
}

// Last check before an offline receipt is accepted: the CFOP rules, then the signature. It shows
// the errors itself, so callers only have to stop when it returns false.
bool TNFCeVenda::ValidarNFCeAntesDoEnvio()
{
    QElapsedTimer t;
    t.start();
    const std::vector<dfe::Documento> docs{FDoc};
    QString erros;
    bool ok = ValidarCFOPNFCe(&docs, erros);
    // After gravarContingencia the document is already signed and is not signed again. In mode C
    // it is signed here for the first time, and only if the CFOP rules passed.
    if (ok && !FGerada) {
        try {
            assinar();
        } catch (const std::exception &e) {
            erros = msg(e);
            // Some signing errors are tolerated by this rule. The result is then true while
            // FGerada is still empty, which is why later steps test it before using the XML.
            ok = ToleraRejeicao725(&docs, erros);
        }
    }
    if (!ok) {
        const QTime tempo = QTime(0, 0).addMSecs(int(t.elapsed()));
        UltimaMensagem = QStringLiteral("Erros encontrados\r") + erros + QStringLiteral("\r\r\n\rTempo: ") + tempo.toString(QStringLiteral("hh:mm:ss:zzz"));
        TDialogo::Erro(QStringLiteral("Falha"), UltimaMensagem);
    }
    return ok;
}

// Issues and finishes an offline receipt, only at a cash terminal. Mode C starts from the sale and
// does everything; mode T starts from a document gravarContingencia already built and stored, so
// it goes straight to the checks. Returns true only when the sale was finished.
bool TNFCeVenda::EmitirEmContingencia(QChar modo)
{
    if (!FDados.TerminalCaixa)
        return false;
    TLog::Aviso(kFiscal, QStringLiteral("NFC-e entrando em contingencia"), QStringLiteral("venda %1 | tela %2").arg(FVenda).arg(modo));
    auto &c = FDados.Conexao;
    if (modo == u'C') {
        porProgresso(QStringLiteral("Entrando em contingência"), 10);
        porProgresso(QStringLiteral("Configurando a impressora"), 30);
        // Set before the document is built, because GerarNFCe chooses the offline fields from it.
        TipoEmissao = QStringLiteral("OFF");
        if (!TEstoqueFiscalVenda::Conferir(FDados, FVenda, FEmpresa)) {
            // The commit ends the transaction the check was reading in, so the connection is not
            // left holding it while the sale waits.
            c.commit();
            return false;
        }
        ImportarPedido();
        // Counted from the rows just written, so a sale whose items produced no receipt line stops
        // here, before a document without items is built.
        const int itens = c.scalar(QStringLiteral("SELECT COUNT(*) FROM NFCE_DETALHE WHERE FKVENDA = :F"), {{QStringLiteral("F"), FMaster}}).toInt();
        if (itens == 0) {
            TDialogo::Informar(QStringLiteral("Nada encontrado"),
                               QStringLiteral("Não Existe Produto Cadastrado Para Venda!\rVá na tela cadastro de produtos\r e marque a opção Permitir Venda"));
            return false;
        }
        QString diferenca;
        const Decimal totalNota = c.scalar(QStringLiteral("SELECT TOTAL FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}}).value<Decimal>();
        const Decimal totalVenda = c.scalar(QStringLiteral("SELECT TOTAL FROM VENDAS_MASTER WHERE CODIGO = :V"), {{QStringLiteral("V"), FVenda}}).value<Decimal>();
        // As in GerarNFCe, true means the totals disagree. Testing it here shows the difference as
        // a message and returns, before the contingency is marked on the row.
        if (TFechamento::ConferirTotalDaNota(totalNota, totalVenda, diferenca, FVenda)) {
            TLog::Aviso(kFiscal, QStringLiteral("contingencia barrada"), QStringLiteral("total da nota x total da venda"));
            TDialogo::Avisar(QStringLiteral("Atenção"), diferenca);
            return false;
        }
        porProgresso(QStringLiteral("Montando a NFC-e off-line"), 50);
        // Comes before GerarNFCe, which reads the payment rows, so what the hook records about
        // them can reach the document.
        if (OnVincularPagamentosCE)
            OnVincularPagamentosCE(FDados, FVenda);
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET FLAG_CONTINGENCIA = 'S', DH_CONTINGENCIA = COALESCE(DH_CONTINGENCIA, :D), "
                                 "X_JUST = :J, MOTIVO_CONTINGENCIA = :J WHERE CODIGO = :C"),
                  {{QStringLiteral("D"), Relogio()}, {QStringLiteral("J"), JustificativaContingencia()}, {QStringLiteral("C"), FMaster}});
        c.commit();
        GerarNFCe(NumeroDaNota());
        porProgresso(QStringLiteral("Gerando o documento"), 75);
    }
    // Finishing steps
    if (!ValidarNFCeAntesDoEnvio()) {
        // The sale is not finished on a refusal; it stays open, and the errors have already been
        // shown.
        c.commit();
        Desfecho = TDesfechoNFCe::RecusaLocal;
        return false;
    }
    // Only mode C stores the document here, since gravarContingencia did it for mode T. Without a
    // signature there is nothing to store.
    if (modo == u'C' && FGerada) {
        // The offline receipt is kept signed for the back office's queue, with its emission time.
        c.execute(QStringLiteral("UPDATE NFCE_MASTER SET XML = :X, DH_EMISSAO_ORIGINAL = COALESCE(DH_EMISSAO_ORIGINAL, :D) WHERE CODIGO = :C"),
                  {{QStringLiteral("X"), QString::fromUtf8(FGerada->xml)}, {QStringLiteral("D"), FDoc.ide.dhEmi.toLocalTime()}, {QStringLiteral("C"), FMaster}});
        c.commit();
    }
    // The sale is finished before the drawer and the printer are used, so a device error cannot
    // leave it open after an offline receipt was issued for it.
    finalizarVenda(QStringLiteral("S"));
    Desfecho = TDesfechoNFCe::Contingencia;
    porProgresso(QStringLiteral("Venda finalizada"), 100);
    if (FTerminal.UsaGaveta == u"S") {
        try {
            if (AbrirGaveta)
                AbrirGaveta();
        } catch (const std::exception &e) {
            // The offline receipt must go on paper all the same.
            TLog::Erro(kFiscal, QStringLiteral("contingencia: nao abriu a gaveta"), msg(e));
        }
    }
    try {
        imprimirOuEnviar(QStringLiteral("cupom em contingencia"));
    } catch (const std::exception &e) {
        TLog::Erro(kFiscal, QStringLiteral("contingencia: o cupom nao saiu"), msg(e));
        // The message states that the sale is closed, so the operator asks for another copy
        // instead of issuing the receipt again.
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("A NFC-e foi emitida em CONTINGÊNCIA e a venda está fechada.\r\n\r\n"
                                                                  "O que falhou foi o cupom:\r\n") + msg(e));
    }
    c.commit();
    return true;
}

// Settles a sale whose receipt already has a key, the case EnviarGravarNFCe refuses to send. It
// asks the authority about the key, finishes the sale if it is authorised, and sends the stored
// document again only if the key is unknown there. Returns false with the reason in UltimaMensagem
// otherwise.
bool TNFCeVenda::ResolverChaveGravada()
{
    auto &c = FDados.Conexao;
    Linha m(c, QStringLiteral("SELECT CHAVE, XML FROM NFCE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), FMaster}});
    const QString chave = m.s("CHAVE");
    const QByteArray xml = m.q.field(QStringLiteral("XML")).asString().toUtf8();
    try {
        const dfe::RespostaSefaz q = FComp.Consultar(chave, xml);
        FConsulta = {q.cStat, q.xMotivo, q.nProt, q.processado};
        if (CStatAutorizado(q.cStat) && !q.nProt.isEmpty()) {
            // The query's answer takes the place of the send's, because the finish reads status,
            // protocol and processed document from FEnvio.
            FEnvio = FConsulta;
            ConfirmadaPelaConsulta = true;
            // No document was built in this run, so FDoc is read back from the stored XML for the
            // printed receipt. If it cannot be read, FDoc stays as it was.
            if (auto lida = leNFe(xml))
                FDoc = lida->documento;
            // Only the key and the XML are known for a stored receipt; the remaining fields stay
            // empty, and the finish needs just these two.
            FGerada = dfe::NFeGerada{chave, xml, {}, {}, {}};
            ConcluirNFCeAutorizada();
            return true;
        }
        if (q.cStat == 217 && !xml.isEmpty()) {
            // Unknown to the authority: the stored document goes again, unchanged.
            FComp.LimparNotas();
            FComp.CarregarXML(xml);
            const dfe::RespostaSefaz r = FComp.Enviar(1, true);
            FEnvio = {r.cStat, r.xMotivo, r.nProt, r.processado};
            // Rebuilt from the stored key and XML, not from a new signature, so the receipt
            // finished here is the same one that was sent before.
            FGerada = dfe::NFeGerada{chave, xml, {}, {}, {}};
            if (auto lida = leNFe(xml))
                FDoc = lida->documento;
            if (CStatAutorizado(r.cStat)) {
                ConcluirNFCeAutorizada();
                return true;
            }
            UltimaMensagem = MontarRetornoSefaz(QStringLiteral("A NFC-e gravada desta venda foi reenviada e não foi autorizada."));
        } else {
            UltimaMensagem = MontarRetornoSefaz(QStringLiteral("Esta venda já tem uma NFC-e com chave gravada, e a consulta da chave não a "
                                                               "confirmou como autorizada. Confira na aba \"Rejeitadas\" do Orvalen."));
        }
    } catch (const std::exception &e) {
        UltimaMensagem = QStringLiteral("Esta venda já tem uma NFC-e com chave gravada, e a consulta da chave falhou:\r\n") + msg(e);
    }
    // Reached when the key is not confirmed, the new send is refused or an error occurs. Nothing
    // is written to the receipt or the sale, so the operator can try again later with the same
    // key.
    TLog::Aviso(kFiscal, QStringLiteral("chave gravada sem autorizacao"), UltimaMensagem);
    TDialogo::Avisar(QStringLiteral("Atenção"), UltimaMensagem);
    return false;
}

} // namespace fechamento
