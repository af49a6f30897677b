/*
 * Holds one fiscal note in editing: a header dataset with items, references and instalments
 * hanging from it, and the numbering, tax calculation, totals and stock movements that go with a
 * save. Much of the work sits in rules registered on the tables by the constructor, so a post or
 * delete made on a dataset sets it off too. Steps that touch several rows run inside emTransacao,
 * whose depth counter lote_ tells the header and item rules to leave the commit and the totals to
 * the caller. Header totals are summed by SQL from the stored items, so an item has to be posted
 * before they are computed.
 */
#include "fiscal/nfe/NotaNFe.h"

#include "base/dialogo/Dialogo.h"
#include "base/dialogo/Espera.h"
#include "base/log/Log.h"
#include "catalogue/DMEstoque.h"
#include "core/data/Dados.h"
#include "platform/dfe/Chave.h"
#include "products/TabelasFiscais.h"

#include <algorithm>
#include <QDate>
#include <QTime>
#include <map>
#include <typeinfo>
#include <stdexcept>

namespace nfe {

namespace {

const Decimal ZERO;
const QString FISCAL = QStringLiteral("Fiscal");
const QString NFE = QStringLiteral("NFe");
// How many more numbers the first post may draw after finding one occupied. With 10, up to 11
// numbers are tried, which is why the messages print LIMITE_AVANCOS + 1.
constexpr int LIMITE_AVANCOS = 10;

// Wraps the Decimal itself, so a field receives the exact amount and no double comes in between.
QVariant dv(const Decimal &d) { return QVariant::fromValue(d); }

// "0.##": at most two decimals, no trailing zeros.
QString doisDecimaisNoMaximo(const Decimal &v)
{
    // Rounding comes before the trimming: 12.50 becomes "12.5", and 12.00 loses both zeros and
    // then the point, giving "12".
    QString t = v.rounded(2).toString(2);
    // Zeros are cut only behind a decimal point; without this test a text such as "100" would
    // shrink to "1".
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    return t;
}

// Amounts and rates that a new item starts with at zero instead of null. QTD and TOTAL are set
// separately by the same rule, because QTD starts at 1.
const char *const kImpostosZerados[] = {"PRECO", "FRETE", "DESCONTO", "OUTROS", "SEGURO", "VICMSDESON", "BASE_ICMS",
                                        "ALIQ_ICMS", "VALOR_ICMS", "BASE_ICMS_ST", "ALIQ_ICMS_ST", "VALOR_ICMS_ST",
                                        "BASE_PIS_ICMS", "ALIQ_PIS_ICMS", "VALOR_PIS_ICMS", "BASE_COFINS_ICMS",
                                        "ALIQ_COFINS_ICMS", "VALOR_COFINS_ICMS", "BASE_IPI", "ALIQ_IPI", "VALOR_IPI",
                                        "PICMSDEFERIDO", "VICMSDEFERIDO"};

} // namespace

// The rules are registered before the datasets, which are all built on regras_, and the three
// detail datasets then take the header as master. The configuration is read last; with no note
// open yet, it is that of the session's company.
TNotaNFe::TNotaNFe(TDados &dados) : d_(dados), estoque_(std::make_unique<TDMEstoque>(dados))
{
    registrarRegras();
    qryVenda = std::make_unique<db::DataSet>(d_.Conexao, QStringLiteral("NFE_MASTER"), regras_);
    qryVenda->definirSQL(QStringLiteral("SELECT * FROM NFE_MASTER WHERE CODIGO = :CODIGO"));
    qryItem = std::make_unique<db::DataSet>(d_.Conexao, QStringLiteral("NFE_DETALHE"), regras_);
    qryItem->definirSQL(QStringLiteral("SELECT * FROM NFE_DETALHE WHERE FKNFE = :CODIGO ORDER BY ITEM, CODIGO"));
    qryReferencia = std::make_unique<db::DataSet>(d_.Conexao, QStringLiteral("NFE_REFERENCIA"), regras_);
    qryReferencia->definirSQL(QStringLiteral("SELECT * FROM NFE_REFERENCIA WHERE FK_NFE = :CODIGO ORDER BY CODIGO"));
    QryFatura = std::make_unique<db::DataSet>(d_.Conexao, QStringLiteral("NFE_FATURA"), regras_);
    QryFatura->definirSQL(QStringLiteral("SELECT * FROM NFE_FATURA WHERE FKNFE = :CODIGO ORDER BY CODIGO"));
    for (db::DataSet *ds : {qryItem.get(), qryReferencia.get(), QryFatura.get()})
        ds->definirMestre(qryVenda.get());
    RecarregarConfiguracao();
}

TNotaNFe::~TNotaNFe() = default;

// Reads the company's settings into a fresh structure and replaces cfg_ in one assignment at the
// end, so nothing of a previous company survives and a failing query leaves the old settings in
// place. If the company has no row, the defaults of TConfigNFe stay, with series "1".
void TNotaNFe::RecarregarConfiguracao()
{
    TConfigNFe c;
    c.empresa = d_.idEmpresa;
    // An open note is computed with the settings of its own company, which may differ from the
    // company of the session. A header without a positive FKEMPRESA falls back to the session's.
    if (qryVenda && qryVenda->ativo() && !qryVenda->fim() && qryVenda->inteiro(QStringLiteral("FKEMPRESA")) > 0)
        c.empresa = int(qryVenda->inteiro(QStringLiteral("FKEMPRESA")));
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT E.UF, E.CRT, E.NFE_SERIE, E.N_INICIAL_NFE, E.PUXA_CFOP_PRODUTO, E.RECOLHE_FCP, "
                          "E.DIFAL_ORIGEM, E.DIFAL_DESTINO, E.BAIXAR_ESTOQUE_NFE, E.ENVIAR_EMAIL_NFE, E.CNPJ, "
                          "(SELECT FIRST 1 P.GERA_FI_ES FROM VENDAS_PARAMETROS P WHERE P.EMPRESA = E.CODIGO) AS GERA_FI_ES, "
                          "(SELECT FIRST 1 P.PATHENVIADA_NFE FROM VENDAS_PARAMETROS P WHERE P.EMPRESA = E.CODIGO) AS PATHENVIADA_NFE "
                          "FROM EMPRESA E WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), c.empresa}});
    if (q.next()) {
        c.uf = q.field(QStringLiteral("UF")).asString().trimmed().toUpper();
        // A null CRT counts as 3, so AtualizaTotais, which looks for 1 and 4, does not take such a
        // company as Simples.
        c.crt = q.field(QStringLiteral("CRT")).isNull() ? 3 : int(q.field(QStringLiteral("CRT")).asInt());
        c.serie = q.field(QStringLiteral("NFE_SERIE")).asString().trimmed();
        c.numeroInicial = int(q.field(QStringLiteral("N_INICIAL_NFE")).asInt());
        // For this flag and the ones below, "S" switches on and any other content, an empty field
        // included, means off.
        c.puxaCfopProduto = q.field(QStringLiteral("PUXA_CFOP_PRODUTO")).asString().trimmed() == QLatin1String("S");
        c.recolheFcp = q.field(QStringLiteral("RECOLHE_FCP")).asString().trimmed() == QLatin1String("S");
        c.difalOrigem = q.field(QStringLiteral("DIFAL_ORIGEM")).asDecimal();
        c.difalDestino = q.field(QStringLiteral("DIFAL_DESTINO")).asDecimal();
        c.geraFiEs = q.field(QStringLiteral("GERA_FI_ES")).asString().trimmed() == QLatin1String("S");
        c.baixarEstoqueNfe = q.field(QStringLiteral("BAIXAR_ESTOQUE_NFE")).asString().trimmed() == QLatin1String("S");
        c.enviarEmailNfe = q.field(QStringLiteral("ENVIAR_EMAIL_NFE")).asString().trimmed() == QLatin1String("S");
        c.cnpj = q.field(QStringLiteral("CNPJ")).asString().trimmed();
        c.pastaXml = q.field(QStringLiteral("PATHENVIADA_NFE")).asString().trimmed();
    }
    q.close();
    // Covers both a company without a series and a company row that was not found.
    if (c.serie.isEmpty())
        c.serie = QStringLiteral("1");
    cfg_ = c;
}

// Gives 0 when the header is closed or has no current row.
int TNotaNFe::codigoNota() const
{
    return qryVenda->ativo() && !qryVenda->fim() ? int(qryVenda->inteiro(QStringLiteral("CODIGO"))) : 0;
}

// Empty when no note is open, so callers that compare with "1" turn down a missing note just as
// they do one in another state.
QString TNotaNFe::situacao() const
{
    return qryVenda->ativo() && !qryVenda->fim() ? qryVenda->texto(QStringLiteral("SITUACAO")).trimmed() : QString();
}

// Gathers what the tax calculation of an item needs: company settings, header fields, the
// recipient's state and two ICMS rates. It runs again for each item posted, so the recipient and
// the rates are remembered between calls. The recipient is read again when ID_CLIENTE differs from
// the remembered code or after esquecerLeituras(true).
TContextoNota TNotaNFe::Contexto()
{
    TContextoNota n;
    n.ufEmpresa = cfg_.uf;
    n.crt = cfg_.crt;
    n.puxaCfopProduto = cfg_.puxaCfopProduto;
    n.recolheFcp = cfg_.recolheFcp;
    n.difalOrigem = cfg_.difalOrigem;
    n.difalDestino = cfg_.difalDestino;
    const db::DataSet &v = *qryVenda;
    n.consumidorFinal = v.texto(QStringLiteral("CONSUMIDOR_FINAL")).trimmed() == QLatin1String("S");
    n.finalidade = v.texto(QStringLiteral("FINALIDADE")).trimmed();
    // An empty FINALIDADE is treated as "0", the value a new note is given.
    if (n.finalidade.isEmpty())
        n.finalidade = QStringLiteral("0");
    n.cfopNota = v.nulo(QStringLiteral("CFOP")) ? QString() : v.texto(QStringLiteral("CFOP")).trimmed();
    const int cliente = int(v.inteiro(QStringLiteral("ID_CLIENTE")));
    if (cliente > 0) {
        if (destinatario_.codigo != cliente) {
            // The code is stored before the query, so a person that is not found is remembered
            // with an empty state and is not looked up again for the next item.
            destinatario_ = Destinatario{cliente, QString(), QString()};
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT UF, ISENTO FROM PESSOA WHERE CODIGO = :C"), {{QStringLiteral("C"), cliente}});
            if (q.next()) {
                destinatario_.uf = q.field(QStringLiteral("UF")).asString().trimmed().toUpper();
                destinatario_.isento = q.field(QStringLiteral("ISENTO")).asString().trimmed();
            }
            q.close();
        }
        n.ufDestino = destinatario_.uf;
        n.isentoDestino = destinatario_.isento;
    }
    // Rates are kept by the two states joined, for example "SP" and "RJ" under "SPRJ"; state codes
    // have two letters, so two pairs cannot share a key. An empty state gives zero without a
    // lookup.
    const auto aliquota = [&](const QString &origem, const QString &destino) {
        if (origem.isEmpty() || destino.isEmpty())
            return ZERO;
        const QString chave = origem + destino;
        auto it = aliquotas_.constFind(chave);
        if (it != aliquotas_.constEnd())
            return *it;
        Decimal a;
        try {
            a = d_.BuscaIcms(QString(), origem, destino);
        } catch (const std::invalid_argument &) {
            a = ZERO; // a state the table does not know has no rate
        }
        // The zero of an unknown state is stored as well, so the failing lookup is not repeated
        // for the following items.
        aliquotas_.insert(chave, a);
        return a;
    };
    // Without a recipient state the operation counts as internal: both rates become the company
    // state's rate to itself.
    const QString destino = n.ufDestino.isEmpty() ? n.ufEmpresa : n.ufDestino;
    n.aliqInterestadual = aliquota(n.ufEmpresa, destino);
    n.aliqInternaDestino = aliquota(destino, destino);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Rules of the four tables.

void TNotaNFe::registrarRegras()
{
    // Header.
    db::RegrasTabela &m = regras_.tabela(QStringLiteral("NFE_MASTER"));
    // Settings and caches are renewed first, because the defaults below come from cfg_. CODIGO is
    // drawn here and not at the post, since NovaNota opens the detail datasets by that code right
    // after the insert.
    m.novo([this](db::DataSet &v) {
        RecarregarConfiguracao();
        cfopsAtivos_.clear();
        esquecerLeituras(true);
        v.definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("NFE_MASTER"), QStringLiteral("CODIGO"),
                                                                   QStringLiteral("GEN_NFE_MASTER_ID")));
        v.definir(QStringLiteral("FKEMPRESA"), cfg_.empresa);
        v.definir(QStringLiteral("ID_EMITENTE"), cfg_.empresa);
        v.definir(QStringLiteral("MODELO"), QStringLiteral("55"));
        v.definir(QStringLiteral("SERIE"), cfg_.serie);
        // "1" is the open state, the one in which items can be deleted and kits exploded.
        v.definir(QStringLiteral("SITUACAO"), QStringLiteral("1"));
        v.definir(QStringLiteral("FINALIDADE"), QStringLiteral("0"));
        v.definir(QStringLiteral("MOVIMENTO"), QStringLiteral("S"));
        v.definir(QStringLiteral("CONSUMIDOR_FINAL"), QStringLiteral("N"));
        v.definir(QStringLiteral("DATA_EMISSAO"), QDate::currentDate());
        v.definir(QStringLiteral("DATA_SAIDA"), QDate::currentDate());
        v.definir(QStringLiteral("HORA_EMISSAO"), QTime::currentTime());
        v.definir(QStringLiteral("HORA_SAIDA"), QTime::currentTime());
        for (const char *c : {"SUBTOTAL", "DESCONTO", "FRETE", "SEGURO", "OUTROS", "TOTAL", "BASE_ST", "TOTAL_ST"})
            v.definir(QLatin1String(c), dv(ZERO));
        // The number is only previewed here; the first post takes it from the counter.
        const QString usar = d_.Conexao.scalar(QStringLiteral("SELECT USAR_NUMERO_INICIAL FROM EMPRESA WHERE CODIGO = :E"),
                                               {{QStringLiteral("E"), cfg_.empresa}})
                                 .toString()
                                 .trimmed();
        int numero = cfg_.numeroInicial;
        // With the flag at "S" the preview is the configured initial number. Otherwise it is the
        // highest number of this company and series plus one: 41 gives 42, and an empty series
        // gives 1.
        if (usar != QLatin1String("S"))
            numero = d_.Conexao
                         .scalar(QStringLiteral("SELECT COALESCE(MAX(NUMERO), 0) + 1 FROM NFE_MASTER WHERE SERIE = :S AND FKEMPRESA = :E"),
                                 {{QStringLiteral("S"), cfg_.serie}, {QStringLiteral("E"), cfg_.empresa}})
                         .toInt();
        v.definir(QStringLiteral("NUMERO"), numero);
        // The CNF is drawn with the number as input, so numerar draws it again whenever it puts
        // another number in the row.
        v.definir(QStringLiteral("CNF"), dfe::sorteiaCNF(numero));
        AlteracoesPendentes = true;
    });
    // The definitive number is taken just before the row is written, not while the user is still
    // typing.
    m.antesGravar([this](db::DataSet &v) { numerar(v); });
    // Once the row is written the number belongs to a note and no longer counts as lost, so
    // FNumeroAlocado goes back to zero. Outside a unit of work the commit comes first: if it
    // fails, the number is still remembered for the warnings. Inside one, emTransacao commits.
    m.aposGravarH([this](db::DataSet &) {
        if (lote_ == 0)
            d_.Conexao.commit();
        FNumeroAlocado = 0;
    });
    m.aposEditar.push_back([this](db::DataSet &) { AlteracoesPendentes = true; });
    m.aposExcluir.push_back([this](db::DataSet &) {
        if (lote_ == 0)
            d_.Conexao.commit();
    });
    m.calcular.push_back([](db::DataSet &v) {
        static const QStringList rotulos{QStringLiteral("ABERTA"),      QStringLiteral("TRANSMITIDA"), QStringLiteral("CANCELADA"),
                                         QStringLiteral("DUPLICIDADE"), QStringLiteral("INUTILIZADA"), QStringLiteral("USO DENEGADO"),
                                         QStringLiteral("CONTINGÊNCIA")};
        // Codes start at 1 and the list at 0, so "3" takes position 2, CANCELADA. Empty or
        // non-numeric text converts to 0 and gives an empty label, as does a code above 7.
        const int s = v.texto(QStringLiteral("SITUACAO")).trimmed().toInt();
        v.definir(QStringLiteral("VIRTUAL_SITUACAO"), s >= 1 && s <= 7 ? rotulos.at(s - 1) : QString());
    });
    // Works from the header's own fields so that the total answers at once to a typed discount. It
    // leaves out VALOR_ICMS_ST, VALOR_ICMS_MONO_RETEN, VALOR_FCP_ST and TOTAL_DESONERACAO, which
    // AtualizaTotais counts, so the two results can differ.
    m.mudar({QStringLiteral("DESCONTO")}, [](db::DataSet &v, const QString &) {
        // Provisional until AtualizaTotais.
        v.definir(QStringLiteral("TOTAL"),
                  dv(v.decimal(QStringLiteral("SUBTOTAL")) + v.decimal(QStringLiteral("TOTAL_IPI")) +
                     v.decimal(QStringLiteral("FRETE")) + v.decimal(QStringLiteral("OUTROS")) +
                     v.decimal(QStringLiteral("SEGURO")) - v.decimal(QStringLiteral("DESCONTO"))));
    });

    // Items.
    db::RegrasTabela &i = regras_.tabela(QStringLiteral("NFE_DETALHE"));
    // An item needs a header with an active CFOP and a client. A header still in edit is posted
    // first, since the item will refer to it by FKNFE; if that post is abandoned, the insert is
    // abandoned with it. QuantidadeAnterior is zero because a new item has moved no stock yet.
    i.antesDeInserir.push_back([this](db::DataSet &) {
        if (!cfopAtivo(qryVenda->texto(QStringLiteral("CFOP"))))
            throw std::runtime_error("CFOP não encontrado!");
        if (qryVenda->inteiro(QStringLiteral("ID_CLIENTE")) <= 0)
            throw std::runtime_error("Cliente não encontrado!");
        QuantidadeAnterior = ZERO;
        if (qryVenda->emEdicao() && !GravarNota())
            throw db::Abortar{};
    });
    // Outside a unit of work the product cache is emptied, so the new item sees the product as it
    // is now. Inside one the cache is kept, which is what lets a recompute load the products once.
    i.novo([this](db::DataSet &it) {
        if (lote_ == 0)
            esquecerLeituras();
        const int nota = codigoNota();
        it.definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("NFE_DETALHE"), QStringLiteral("CODIGO"),
                                                                    QStringLiteral("GEN_NFE_DETALHE_ID")));
        // The largest ITEM of this note plus one, from the note's rows held here (all of them: the
        // dataset is opened by the note and every item of the editor goes through it).
        int maior = 0;
        for (int r = 0; r < it.quantidade(); ++r)
            maior = std::max(maior, it.valorNaLinha(r, QStringLiteral("ITEM")).toInt());
        // Gaps are not filled: with items 1, 2 and 5 the new one gets 6. RenumeraItens closes the
        // gaps after a deletion.
        it.definir(QStringLiteral("ITEM"), maior + 1);
        it.definir(QStringLiteral("FKNFE"), nota);
        it.definir(QStringLiteral("QTD"), dv(Decimal::fromInt(1)));
        for (const char *c : kImpostosZerados)
            it.definir(QLatin1String(c), dv(ZERO));
        it.definir(QStringLiteral("TOTAL"), dv(ZERO));
        AlteracoesPendentes = true;
    });
    // Keeps the quantity from before the edit, from which antesDeGravarItem works out the stock
    // difference: 5 changed to 8 moves 3. A header or instalment still in edit is posted before
    // the item is opened for editing.
    i.antesDeEditar.push_back([this](db::DataSet &it) {
        if (lote_ == 0)
            esquecerLeituras();
        QuantidadeAnterior = it.decimal(QStringLiteral("QTD"));
        if (qryVenda->emEdicao())
            GravarNota();
        if (QryFatura->ativo() && QryFatura->emEdicao())
            QryFatura->gravar();
    });
    i.aposEditar.push_back([this](db::DataSet &) { AlteracoesPendentes = true; });
    // The product is rounded to cents: 3 units at 1.333 make 3.999, stored as 4.00.
    i.mudar({QStringLiteral("QTD"), QStringLiteral("PRECO")}, [](db::DataSet &it, const QString &) {
        it.definir(QStringLiteral("TOTAL"), dv(Centavos(it.decimal(QStringLiteral("QTD")) * it.decimal(QStringLiteral("PRECO")))));
    });
    // An empty CFOP is let through, so the field can be cleared; a filled one has to be active.
    i.mudar({QStringLiteral("CFOP")}, [this](db::DataSet &it, const QString &) {
        const QString cfop = it.texto(QStringLiteral("CFOP")).trimmed();
        if (!cfop.isEmpty() && !cfopAtivo(cfop))
            throw std::runtime_error("CFOP não encontrado!");
    });
    // Decimal(1, 2) is 0.01 and turns the percentage into a factor: a TOTAL of 200.00 at 18 gives
    // 36.00.
    i.mudar({QStringLiteral("ALIQ_ICMS")}, [](db::DataSet &it, const QString &) {
        it.definir(QStringLiteral("VALOR_ICMS"),
                   dv(Centavos(it.decimal(QStringLiteral("TOTAL")) * it.decimal(QStringLiteral("ALIQ_ICMS")) * Decimal(1, 2))));
    });
    // Choosing a product fills the item's tax fields from it. A description already typed is kept,
    // while CEST is replaced. A code of zero or less, or a product that does not exist, leaves the
    // item as it was.
    i.mudar({QStringLiteral("ID_PRODUTO")}, [this](db::DataSet &it, const QString &) {
        const int codigo = int(it.inteiro(QStringLiteral("ID_PRODUTO")));
        if (codigo <= 0)
            return;
        // This is a reference into produtos_, so nothing between here and its last use may empty
        // that cache. Contexto does not touch it.
        const TProdutoNFe &p = produto(codigo);
        if (!p.existe)
            return;
        const TContextoNota n = Contexto();
        TImpostosItemNFe(it, p, n).PreencheDoProduto();
        if (it.texto(QStringLiteral("DESCRICAO")).trimmed().isEmpty())
            it.definir(QStringLiteral("DESCRICAO"), p.descricao.left(100));
        it.definir(QStringLiteral("CEST"), p.cest);
    });
    i.antesGravar([this](db::DataSet &it) { antesDeGravarItem(it); });
    // A post made straight on the dataset updates the totals here. In a unit of work or a kit
    // explosion the caller does that once at its end, so the sums are not repeated for each row.
    i.aposGravarH([this](db::DataSet &) {
        QuantidadeAnterior = ZERO;
        if (lote_ == 0 && !FExplodindoKit)
            aposGravarItem();
    });
    // Items leave only an open note, and their stock is given back before the row goes, while its
    // values can still be read. The two calls serve two ways of moving stock that exclude each
    // other: moverEstoque needs geraFiEs on, AtualizarEstoque needs it off.
    i.antesDeExcluir.push_back([this](db::DataSet &it) {
        if (situacao() != QLatin1String("1"))
            throw db::Abortar{};
        moverEstoque(it, it.decimal(QStringLiteral("QTD")), true);
        if (AtualizarEstoque())
            devolverMovido(int(it.inteiro(QStringLiteral("CODIGO"))), int(it.inteiro(QStringLiteral("ID_PRODUTO"))),
                           int(it.inteiro(QStringLiteral("FK_GRADE"))));
    });
    i.aposExcluir.push_back([this](db::DataSet &) {
        if (lote_ == 0 && !FExplodindoKit)
            aposExcluirItem();
    });

    // References and instalments: codes from their generators, each post committed.
    db::RegrasTabela &r = regras_.tabela(QStringLiteral("NFE_REFERENCIA"));
    r.novo([this](db::DataSet &ref) {
        ref.definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("NFE_REFERENCIA"), QStringLiteral("CODIGO"),
                                                                     QStringLiteral("GEN_NFE_REFERENCIA_ID")));
        ref.definir(QStringLiteral("FK_NFE"), codigoNota());
        AlteracoesPendentes = true;
    });
    r.comitarAoGravar(true);
    db::RegrasTabela &f = regras_.tabela(QStringLiteral("NFE_FATURA"));
    f.novo([this](db::DataSet &fat) {
        fat.definir(QStringLiteral("CODIGO"), d_.ProximoCodigoGerador(QStringLiteral("NFE_FATURA"), QStringLiteral("CODIGO"),
                                                                     QStringLiteral("GEN_NFE_FATURA_ID")));
        // The instalment takes the company of the note, which may not be that of the session.
        fat.definir(QStringLiteral("FKEMPRESA"), qryVenda->valor(QStringLiteral("FKEMPRESA")));
        fat.definir(QStringLiteral("FKNFE"), codigoNota());
        AlteracoesPendentes = true;
    });
    // The counterpart of the item rule that posts a pending instalment: moving from one grid to
    // the other saves what was left in edit.
    f.antesDeEditar.push_back([this](db::DataSet &) {
        if (qryItem->ativo() && qryItem->emEdicao())
            GravarItem();
    });
    f.aposEditar.push_back([this](db::DataSet &) { AlteracoesPendentes = true; });
    // BOLETO_GERADO is derived from the PDF path: a filled path reads "SIM", an empty one "NÃO".
    f.calcular.push_back([](db::DataSet &fat) {
        fat.definir(QStringLiteral("BOLETO_GERADO"),
                    fat.texto(QStringLiteral("PATH_PDF_BOLETO")).trimmed().isEmpty() ? QStringLiteral("NÃO") : QStringLiteral("SIM"));
    });
    f.comitarAoGravar(true);
}

// ---------------------------------------------------------------------------------------------
// Header: opening, numbering, saving.

void TNotaNFe::Abrir(int codigo)
{
    // The header is opened before the settings are read, because they depend on its FKEMPRESA. The
    // caches are then emptied, so that no CFOP, recipient or product remembered from the previous
    // note is used for this one.
    qryVenda->Parametros.insert(QStringLiteral("CODIGO"), codigo);
    qryVenda->abrir();
    RecarregarConfiguracao();
    cfopsAtivos_.clear();
    esquecerLeituras(true);
    for (db::DataSet *ds : {qryItem.get(), qryReferencia.get(), QryFatura.get()}) {
        ds->Parametros.insert(QStringLiteral("CODIGO"), codigo);
        ds->abrir();
    }
    AlteracoesPendentes = false;
}

// Reads the same note again, mainly after a rollback, so that the rows on screen match the
// database. The code comes from the query parameter, as the current row may be gone. Abrir clears
// AlteracoesPendentes, so the flag is saved and put back: what the user had pending is still
// pending.
void TNotaNFe::reabrir()
{
    const int codigo = int(qryVenda->Parametros.value(QStringLiteral("CODIGO")).toInt());
    const bool pendentes = AlteracoesPendentes;
    Abrir(codigo);
    AlteracoesPendentes = pendentes;
}

// Starts a note in memory: the insert runs the header's defaults, and the header row is written
// only at its first post. Returns false if the insert was refused.
bool TNotaNFe::NovaNota()
{
    qryVenda->abrirVazio();
    if (!qryVenda->inserir())
        return false;
    // The detail datasets are opened by the new code straight away, so items, references and
    // instalments have their master before the header exists in the table.
    const int codigo = codigoNota();
    qryVenda->Parametros.insert(QStringLiteral("CODIGO"), codigo);
    for (db::DataSet *ds : {qryItem.get(), qryReferencia.get(), QryFatura.get()}) {
        ds->Parametros.insert(QStringLiteral("CODIGO"), codigo);
        ds->abrir();
    }
    return true;
}

// Asks whether another note of the same company and series has the number now in the header; its
// own CODIGO is left out so that a saved note does not collide with itself. It reads the dataset,
// so NUMERO must be set before the call.
bool TNotaNFe::NumeroJaUsado()
{
    return d_.Conexao
               .scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N "
                                      "AND CODIGO <> :C"),
                       {{QStringLiteral("E"), qryVenda->valor(QStringLiteral("FKEMPRESA"))},
                        {QStringLiteral("S"), qryVenda->texto(QStringLiteral("SERIE")).trimmed()},
                        {QStringLiteral("N"), qryVenda->valor(QStringLiteral("NUMERO"))},
                        {QStringLiteral("C"), qryVenda->valor(QStringLiteral("CODIGO"))}})
               .toInt() > 0;
}

// Gives a new header its definitive number; a header being edited keeps the one it has. The
// counter does not take a number back, so FNumeroAlocado holds a number that was drawn but is not
// yet in a written row, and the failure paths use it to report a number that has to be invalidated
// at Sefaz.
void TNotaNFe::numerar(db::DataSet &v)
{
    if (v.inserindo()) {
        const QString serie = v.texto(QStringLiteral("SERIE")).trimmed();
        const int empresa = int(v.inteiro(QStringLiteral("FKEMPRESA")));
        const QString sEmpresa = QString::number(empresa);
        // A number left over from a save that failed after this rule had run. It is logged and
        // dropped, and a new one is drawn below; it is not used again.
        if (FNumeroAlocado > 0) {
            TLog::Aviso(FISCAL, QStringLiteral("numero de NF-e consumido sem virar nota"),
                        QStringLiteral("numero %1 serie %2 empresa %3 - a gravacao anterior falhou depois de o contador andar; "
                                       "pendente de inutilizacao na Sefaz")
                            .arg(FNumeroAlocado)
                            .arg(serie, sEmpresa));
            FNumeroAlocado = 0;
        }
        try {
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT USAR_NUMERO_INICIAL, N_INICIAL_NFE FROM EMPRESA WHERE CODIGO = :E"),
                   {{QStringLiteral("E"), empresa}});
            QString usar;
            int inicial = 0;
            if (q.next()) {
                usar = q.field(QStringLiteral("USAR_NUMERO_INICIAL")).asString().trimmed();
                inicial = int(q.field(QStringLiteral("N_INICIAL_NFE")).asInt());
            }
            q.close();
            if (usar != QLatin1String("S")) {
                FNumeroAlocado = d_.ProximoNumeroFiscal(QStringLiteral("55"), empresa, serie, inicial, false);
            } else {
                // The series is about to restart at the configured number, so that number must be
                // free. The test comes before the counter is touched: aborting here uses up no
                // number.
                const bool existe =
                    d_.Conexao
                        .scalar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE SERIE = :S AND FKEMPRESA = :E AND NUMERO = :N"),
                                {{QStringLiteral("S"), serie}, {QStringLiteral("E"), empresa}, {QStringLiteral("N"), inicial}})
                        .toInt() > 0;
                if (existe) {
                    TDialogo::Avisar(QStringLiteral("Atenção"),
                                     QStringLiteral("O Numero Inicial da NFe (%1) ja existe na serie %2. Ajuste o Numero Inicial "
                                                    "antes de reiniciar.")
                                         .arg(inicial)
                                         .arg(serie));
                    throw db::Abortar{};
                }
                FNumeroAlocado = d_.ProximoNumeroFiscal(QStringLiteral("55"), empresa, serie, inicial, true);
                // The flag goes back to "N" so that the restart happens once and the next notes
                // take the following numbers.
                d_.Conexao.execute(QStringLiteral("UPDATE EMPRESA SET USAR_NUMERO_INICIAL = 'N' WHERE CODIGO = :E"),
                                   {{QStringLiteral("E"), empresa}});
            }
            // Both fields are set before the loop because NumeroJaUsado reads the number from the
            // row. They are set as a pair again after each new draw.
            v.definir(QStringLiteral("NUMERO"), FNumeroAlocado);
            v.definir(QStringLiteral("CNF"), dfe::sorteiaCNF(FNumeroAlocado));
            QStringList tentados;
            int avancos = 0;
            // The counter can lag behind the series. If it gives 101 while 101 to 103 are taken,
            // three advances end at 104. The limit keeps a badly delayed counter from running
            // through the series inside one save.
            while (NumeroJaUsado()) {
                // tentados holds the numbers already passed over and not the current one, so the
                // messages add it at the end. Starting at 101, the list holds 101 to 110 and
                // ultimo is 111.
                if (avancos >= LIMITE_AVANCOS) {
                    const int ultimo = FNumeroAlocado;
                    const QString lista = tentados.join(QStringLiteral(", "));
                    TLog::Erro(FISCAL, QStringLiteral("NF-e sem numero livre na serie"),
                               QStringLiteral("serie %1 empresa %2 - %3 numeros seguidos ja ocupados (%4, %5); gravacao abortada")
                                   .arg(serie, sEmpresa)
                                   .arg(LIMITE_AVANCOS + 1)
                                   .arg(lista)
                                   .arg(ultimo));
                    // These numbers belong to other notes, so none of them is waiting to be
                    // invalidated; zero keeps the next save and FecharEditor from reporting one.
                    FNumeroAlocado = 0;
                    TDialogo::Avisar(QStringLiteral("Numeração da série atrasada"),
                                     QStringLiteral("A NF-e não foi gravada: os %1 números seguintes da série %2 (%3, %4) já "
                                                    "pertencem a outras notas.\r\n\r\nAjuste o Número Inicial da NFe no cadastro "
                                                    "da empresa e grave de novo.")
                                         .arg(LIMITE_AVANCOS + 1)
                                         .arg(serie, lista)
                                         .arg(ultimo));
                    throw db::Abortar{};
                }
                ++avancos;
                tentados << QString::number(FNumeroAlocado);
                TLog::Aviso(FISCAL, QStringLiteral("numero de NF-e ja ocupado na serie"),
                            QStringLiteral("numero %1 serie %2 empresa %3 - contador atras da serie, avancando (%4/%5)")
                                .arg(FNumeroAlocado)
                                .arg(serie, sEmpresa)
                                .arg(avancos)
                                .arg(LIMITE_AVANCOS));
                FNumeroAlocado = d_.ProximoNumeroFiscal(QStringLiteral("55"), empresa, serie, inicial, false);
                v.definir(QStringLiteral("NUMERO"), FNumeroAlocado);
                v.definir(QStringLiteral("CNF"), dfe::sorteiaCNF(FNumeroAlocado));
            }
            // On the header's own transaction: the number's reservation leaves with the row that
            // holds it (a failed post keeps it, for the next start to settle).
            d_.ConsumirReservaFiscal(QStringLiteral("55"), empresa, serie, FNumeroAlocado);
        } catch (const db::Abortar &) {
            // The aborts above have already told the user what is wrong, so they pass by the
            // lost-number message below.
            throw;
        } catch (const std::exception &e) {
            // The number left the counter but no row will hold it. It is logged, shown to the user
            // and then forgotten, so that it is not reported twice. A failure later on, in the
            // write itself, does not come through here: the next save or FecharEditor reports that
            // number.
            if (FNumeroAlocado > 0) {
                const int numero = FNumeroAlocado;
                TLog::Aviso(FISCAL, QStringLiteral("numero de NF-e queimado na gravacao"),
                            QStringLiteral("numero %1 serie %2 empresa %3 - %4: %5; pendente de inutilizacao na Sefaz")
                                .arg(numero)
                                .arg(serie, sEmpresa, QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())));
                FNumeroAlocado = 0;
                TDialogo::Avisar(QStringLiteral("Número de NF-e pendente"),
                                 QStringLiteral("A NF-e não foi gravada, mas o número %1 da série %2 já saiu do contador e não "
                                                "pode ser reaproveitado.\r\n\r\nInutilize esse número na Sefaz para não deixar "
                                                "buraco na faixa.")
                                     .arg(numero)
                                     .arg(serie));
            }
            throw;
        }
    }
    // Concerns a header being edited that has no CNF yet; a new one received it above.
    if (v.texto(QStringLiteral("CNF")).trimmed().isEmpty())
        v.definir(QStringLiteral("CNF"), dfe::sorteiaCNF(v.inteiro(QStringLiteral("NUMERO"))));
    // Without a logged user the reference is stored as null, not as zero.
    v.definir(QStringLiteral("FK_USUARIO"), d_.idUsuario > 0 ? QVariant(d_.idUsuario) : QVariant());
    v.definir(QStringLiteral("ID_EMITENTE"), v.valor(QStringLiteral("FKEMPRESA")));
}

// Posts the header if it is in edit. True means that nothing is left to save, which includes a
// header that was not being edited; false means that a rule abandoned the post and the header is
// still in edit. An error rolls back the connection's transaction and is passed on, so callers
// have to handle both outcomes.
bool TNotaNFe::GravarNota()
{
    if (!qryVenda->emEdicao())
        return true;
    try {
        qryVenda->gravar();
    } catch (...) {
        d_.Conexao.rollback();
        throw;
    }
    if (qryVenda->emEdicao())
        return false; // abandoned by a rule
    const int codigo = codigoNota();
    // reabrir takes the note's code from this parameter, so it has to name the note just saved.
    if (qryVenda->Parametros.value(QStringLiteral("CODIGO")).toInt() != codigo)
        qryVenda->Parametros.insert(QStringLiteral("CODIGO"), codigo);
    return true;
}

// The last chance to leave a trace of a number drawn by a failed save: after the editor closes, no
// later save would report it.
void TNotaNFe::FecharEditor()
{
    if (FNumeroAlocado > 0)
        TLog::Aviso(FISCAL, QStringLiteral("numero de NF-e queimado ao fechar o editor"),
                    QStringLiteral("numero %1 - a nota nao foi gravada; pendente de inutilizacao na Sefaz").arg(FNumeroAlocado));
    FNumeroAlocado = 0;
}

// ---------------------------------------------------------------------------------------------
// Items.

const TProdutoNFe &TNotaNFe::produto(int codigo)
{
    // A cached product counts only during a unit of work or an item edit; at other times it is
    // read again. The reference returned points into produtos_ and must not be used after the
    // cache is emptied.
    auto it = produtos_.constFind(codigo);
    if (it != produtos_.constEnd() && leiturasValem())
        return *it;
    // A product remembered beforehand replaces one query, and only for its own code. It is used
    // once and then dropped; a request for another product drops it as well.
    if (produtoLembrado_ && produtoLembrado_->codigo == codigo) {
        produtos_.insert(codigo, *produtoLembrado_);
        produtoLembrado_.reset();
        return *produtos_.constFind(codigo);
    }
    produtoLembrado_.reset();
    produtos_.insert(codigo, BuscaProdutoNFe(d_.Conexao, codigo));
    return *produtos_.constFind(codigo);
}

void TNotaNFe::carregarProdutosDaNota()
{
    // Loads the products of the whole note in one query, so that posting the items one after
    // another needs no query per item. It has to be called inside emTransacao, because produto
    // trusts the cache there.
    produtos_.clear();
    db::Query q(d_.Conexao);
    // From the note's items to their products by key (never a pass over every product); a
    // product of several items comes once per item and is read once.
    q.exec(SelectProdutoNFe(QStringLiteral("NFE_DETALHE D JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO")) +
               QStringLiteral(" WHERE D.FKNFE = :NOTA"),
           {{QStringLiteral("NOTA"), codigoNota()}});
    while (q.next()) {
        const int codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
        if (!produtos_.contains(codigo))
            produtos_.insert(codigo, LerProdutoNFe(q));
    }
}

// cfopsAtivos_ is emptied when a note is opened or created, so within one note a CFOP found active
// stays accepted.
bool TNotaNFe::cfopAtivo(const QString &codigo)
{
    const QString cfop = codigo.trimmed();
    if (cfop.isEmpty())
        return false;
    if (cfopsAtivos_.contains(cfop))
        return true;
    // Only an active answer is kept: a CFOP switched on meanwhile is accepted at the next try.
    const bool ativo = d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = :C AND ATIVO = 'S'"),
                                         {{QStringLiteral("C"), cfop}})
                           .toInt() > 0;
    if (ativo)
        cfopsAtivos_.insert(cfop);
    return ativo;
}

// Product data may be reused while a unit of work runs or an item is being edited, so that one
// calculation sees the same product from start to end.
bool TNotaNFe::leiturasValem() const
{
    return lote_ > 0 || (qryItem && qryItem->emEdicao());
}

// The plain call drops the products and keeps the recipient and the remembered product, which the
// item about to start can still use. With tudo those two go as well, as when the note changes or a
// unit of work fails.
void TNotaNFe::esquecerLeituras(bool tudo)
{
    produtos_.clear();
    if (tudo) {
        destinatario_ = Destinatario{};
        produtoLembrado_.reset();
    }
}

// This warns and does not block: the item is saved all the same. The item's own description is
// shown, or the product's when the item has none.
void TNotaNFe::avisarNcmForaIbpt(const db::DataSet &i, const TProdutoNFe &p)
{
    if (p.temIbpt)
        return;
    const QString ncm = i.texto(QStringLiteral("NCM")).trimmed();
    const QString descricao = i.texto(QStringLiteral("DESCRICAO")).trimmed().isEmpty() ? p.descricao
                                                                                        : i.texto(QStringLiteral("DESCRICAO")).trimmed();
    TLog::Erro(NFE, QStringLiteral("NCM do item fora da tabela IBPT"),
               QStringLiteral("produto %1 \"%2\" NCM \"%3\"").arg(p.codigo).arg(descricao, ncm));
    TDialogo::Avisar(QStringLiteral("Atenção"),
                     QStringLiteral("O NCM \"%1\" do produto %2 - \"%3\" não está na tabela IBPT. Confira o NCM no cadastro do "
                                    "produto ou importe a tabela IBPT.")
                         .arg(ncm)
                         .arg(p.codigo)
                         .arg(descricao));
}

// Moves stock as items are posted, which happens only with geraFiEs on. Items with EVENDA at "S"
// and zero quantities move nothing.
void TNotaNFe::moverEstoque(const db::DataSet &i, const Decimal &quantidade, bool devolver)
{
    if (!cfg_.geraFiEs || i.texto(QStringLiteral("EVENDA")).trimmed() == QLatin1String("S") || quantidade.isZero())
        return;
    // An exit note takes stock out; an entry note puts it in; giving back does the opposite.
    const bool saida = qryVenda->texto(QStringLiteral("MOVIMENTO")).trimmed() != QLatin1String("E");
    // On an exit note, posting 3 units moves -3 and deleting them moves +3; an entry note does the
    // reverse. A negative quantity turns the direction round: lowering an exit item from 5 to 3
    // passes -2, and 2 units return to stock.
    const bool tira = saida != devolver;
    d_.AtualizaEstoque(tira ? -quantidade : quantidade, int(i.inteiro(QStringLiteral("ID_PRODUTO"))));
}

// Runs before each item is written: it computes the taxes, gives back stock held under an old
// product or variant, and moves the new quantity. An error at any of these steps stops the post.
void TNotaNFe::antesDeGravarItem(db::DataSet &it)
{
    const int codigo = int(it.inteiro(QStringLiteral("ID_PRODUTO")));
    const TProdutoNFe &p = produto(codigo);
    // The NCM warning appears when the product is new to the item. Editing another field does not
    // repeat it, and a recompute, which posts the items one after another, stays silent.
    if (!recalculando_ && (it.inserindo() || it.valor(QStringLiteral("ID_PRODUTO")) != it.original(QStringLiteral("ID_PRODUTO"))))
        avisarNcmForaIbpt(it, p);
    const TContextoNota n = Contexto();
    TImpostosItemNFe calculo(it, p, n);
    // A single post starts with an empty list. In a recompute RecalculaItens clears it once at the
    // start, so the warnings of its items add up.
    if (!recalculando_)
        avisosFcp_.clear();
    calculo.CalculaItem(avisosFcp_);
    // In the recompute the interstate difference comes after the own ICMS of this same
    // computation, so that its base carries the item's new shares of the header amounts.
    if (recalculando_) {
        calculo.CalculaTributosAproximados();
        calculo.CalculaDifal();
    }
    // An item that changed product or variant after a save moved it gives that back first.
    if (it.editando() && AtualizarEstoque() &&
        (it.valor(QStringLiteral("ID_PRODUTO")) != it.original(QStringLiteral("ID_PRODUTO")) ||
         it.valor(QStringLiteral("FK_GRADE")) != it.original(QStringLiteral("FK_GRADE"))))
        devolverMovido(int(it.inteiro(QStringLiteral("CODIGO"))), int(it.original(QStringLiteral("ID_PRODUTO")).toInt()),
                       it.original(QStringLiteral("FK_GRADE")).toInt());
    // Stock of an item, when the company moves stock as items are posted.
    const bool move = cfg_.geraFiEs && it.texto(QStringLiteral("EVENDA")).trimmed() != QLatin1String("S");
    // Records on the item whether it moves stock at its post.
    it.definir(QStringLiteral("GERA_ES"), move ? QStringLiteral("S") : QStringLiteral("N"));
    if (move) {
        const Decimal qtd = it.decimal(QStringLiteral("QTD"));
        // A new item moves its whole quantity, an edited one the difference from
        // QuantidadeAnterior. With the quantity unchanged that is zero and moverEstoque does
        // nothing, so recomputing a note does not move its stock again.
        moverEstoque(it, it.inserindo() ? qtd : qtd - QuantidadeAnterior, false);
    }
}

// Makes the header's CFOP follow its items: the one used by most items wins, and a tie goes to the
// one with the lowest ITEM. With 5102 on two items and 5405 on one, the header gets 5102. Nothing
// changes when puxaCfopProduto is off, when FINALIDADE is "3" or when no item has a CFOP.
void TNotaNFe::AtualizaNaturezaPelosItens()
{
    if (!cfg_.puxaCfopProduto || qryVenda->texto(QStringLiteral("FINALIDADE")).trimmed() == QLatin1String("3"))
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CFOP, COUNT(*) AS N, MIN(ITEM) AS PRIMEIRO FROM NFE_DETALHE WHERE FKNFE = :N "
                          "AND COALESCE(CFOP, '') <> '' GROUP BY CFOP ORDER BY 2 DESC, 3"),
           {{QStringLiteral("N"), codigoNota()}});
    if (!q.next())
        return;
    const QString cfop = q.field(QStringLiteral("CFOP")).asString().trimmed();
    q.close();
    // When the header already has this CFOP, it is spared another edit and post.
    if (qryVenda->texto(QStringLiteral("CFOP")).trimmed() == cfop)
        return;
    qryVenda->editar();
    qryVenda->definir(QStringLiteral("CFOP"), cfop.toInt());
    qryVenda->gravar();
}

// Opens the instalments again for the current note and copies them into plain values, with the
// boleto text worked out as in the calculated field. The walk moves the cursor, so the dataset is
// put back on its first row.
std::vector<TParcelaNota> TNotaNFe::Parcelas()
{
    std::vector<TParcelaNota> r;
    db::DataSet &f = *QryFatura;
    f.Parametros.insert(QStringLiteral("CODIGO"), codigoNota());
    f.abrir();
    for (int i = 0; i < f.quantidade(); ++i) {
        f.irPara(i);
        r.push_back({f.texto(QStringLiteral("NUMERO")).trimmed(), f.valor(QStringLiteral("DATA_VENCIMENTO")).toDate(),
                     f.decimal(QStringLiteral("VALOR")),
                     f.texto(QStringLiteral("PATH_PDF_BOLETO")).trimmed().isEmpty() ? QStringLiteral("NÃO") : QStringLiteral("SIM")});
    }
    if (f.quantidade() > 0)
        f.primeiro();
    return r;
}

// ---------------------------------------------------------------------------------------------
// Stock of a saved note.

bool TNotaNFe::AtualizarEstoque() const
{
    // Tells whether stock is moved when the note is saved instead of item by item:
    // baixarEstoqueNfe on, geraFiEs off, a current note, and no sale linked through FKVENDA. The
    // service order query runs only when these cheaper tests pass.
    if (!(cfg_.baixarEstoqueNfe && !cfg_.geraFiEs && qryVenda->ativo() && !qryVenda->fim() &&
          qryVenda->inteiro(QStringLiteral("FKVENDA")) <= 0))
        return false;
    // The parts of a service order left stock when the order was concluded: the order's note
    // moves none, as a sale's note moves none.
    return d_.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE FK_NFE = :N"), {{QStringLiteral("N"), codigoNota()}})
               .toInt() == 0;
}

// A positive difference moves in the note's direction, a negative one the other way.
void TNotaNFe::moverSalvo(int produto, int grade, const Decimal &diferenca)
{
    // A MOVIMENTO starting with "E" is an entry; anything else, empty included, counts as an exit.
    const QString direcao = qryVenda->texto(QStringLiteral("MOVIMENTO")).trimmed().left(1).toUpper() == QLatin1String("E")
                                ? QStringLiteral("E")
                                : QStringLiteral("S");
    const QString oposta = direcao == QLatin1String("S") ? QStringLiteral("E") : QStringLiteral("S");
    // The sign picks the direction and the quantity goes on as an absolute value. On an exit note
    // a difference of 3 is sent as "S" with 3, and -2 as "E" with 2.
    const QString m = diferenca > ZERO ? direcao : oposta;
    const Decimal q = diferenca.abs();
    // The three calls take the same quantity and direction, so that product, variant and
    // composition stay in step.
    estoque_->AtualizaEstoque(produto, q, ZERO, m, QStringLiteral("R"), true);
    estoque_->AtualizaGrade(produto, grade, q, m, ZERO, true);
    estoque_->AtualizaComposicao(produto, q, ZERO, m, QStringLiteral("R"), true);
}

// Gives back what a stored item has moved so far and records zero, so that the same quantity is
// not given back twice. A null QTD_MOVIDA counts as the full QTD. A missing row or an amount below
// 0.000001 moves nothing.
void TNotaNFe::devolverMovido(int codigoItem, int produto, int grade)
{
    const QVariant movido = d_.Conexao.scalar(QStringLiteral("SELECT COALESCE(QTD_MOVIDA, QTD) FROM NFE_DETALHE WHERE CODIGO = :C"),
                                              {{QStringLiteral("C"), codigoItem}});
    const Decimal q = Decimal::parse(movido.toString()).value_or(ZERO);
    if (q.abs() < Decimal(1, 6))
        return;
    moverSalvo(produto, grade, -q);
    d_.Conexao.execute(QStringLiteral("UPDATE NFE_DETALHE SET QTD_MOVIDA = 0 WHERE CODIGO = :C"), {{QStringLiteral("C"), codigoItem}});
}

// Brings stock in line with the stored items by moving what QTD differs from QTD_MOVIDA and then
// recording the new figure. With QTD 8 and QTD_MOVIDA 5 it moves 3 and stores 8; saving again
// without changes moves nothing.
void TNotaNFe::AtualizaSaldosEstoque()
{
    if (!AtualizarEstoque())
        return;
    std::unique_ptr<TEsperaTela> espera = NovaEspera();
    espera->ShowStatus(QStringLiteral("Atualizando saldos do estoque..."));
    emTransacao(
        [&] {
            struct Linha {
                int codigo, produto, grade;
                Decimal diferenca, qtd;
            };
            // The rows are collected and the query closed before anything is moved, so no read of
            // NFE_DETALHE is open while its rows are updated.
            std::vector<Linha> linhas;
            db::Query q(d_.Conexao);
            q.exec(QStringLiteral("SELECT CODIGO, ID_PRODUTO, FK_GRADE, QTD, COALESCE(QTD_MOVIDA, QTD) AS MOVIDA "
                                  "FROM NFE_DETALHE WHERE FKNFE = :N"),
                   {{QStringLiteral("N"), codigoNota()}});
            while (q.next()) {
                const Decimal qtd = q.field(QStringLiteral("QTD")).asDecimal();
                const Decimal diferenca = qtd - q.field(QStringLiteral("MOVIDA")).asDecimal();
                // Differences below 0.000001 are taken as no difference.
                if (diferenca.abs() >= Decimal(1, 6))
                    linhas.push_back({int(q.field(QStringLiteral("CODIGO")).asInt()), int(q.field(QStringLiteral("ID_PRODUTO")).asInt()),
                                      int(q.field(QStringLiteral("FK_GRADE")).asInt()), diferenca, qtd});
            }
            q.close();
            for (const Linha &l : linhas) {
                moverSalvo(l.produto, l.grade, l.diferenca);
                d_.Conexao.execute(QStringLiteral("UPDATE NFE_DETALHE SET QTD_MOVIDA = :Q WHERE CODIGO = :C"),
                                   {{QStringLiteral("Q"), dv(l.qtd)}, {QStringLiteral("C"), l.codigo}});
            }
        },
        true);
}

// Saves the note in a fixed order: pending instalment, item and header, then the recompute, then
// stock. The recompute reads the posted header and items, and stock compares the stored
// quantities, so neither can come earlier. Returns false when a rule abandoned a post; other
// errors reach the caller.
bool TNotaNFe::Gravar()
{
    EsquecerDestinatario(); // the save computes with the recipient as it is now
    try {
    emTransacao(
        [&] {
            if (QryFatura->ativo() && QryFatura->emEdicao())
                QryFatura->gravar();
            if (qryItem->emEdicao()) {
                qryItem->gravar();
                // Still in edit after a post means that a rule abandoned it. Throwing makes
                // emTransacao roll back instead of going on with an item that was not saved.
                if (qryItem->emEdicao())
                    throw db::Abortar{};
            }
            if (qryVenda->emEdicao()) {
                qryVenda->gravar();
                if (qryVenda->emEdicao())
                    throw db::Abortar{};
            }
            RecalculaItens();
            AtualizaSaldosEstoque();
        },
        true);
    } catch (const db::Abortar &) {
        return false; // a rule abandoned a post: nothing was saved
    }
    // Reached only when the whole save went through; on a failure the changes remain marked as
    // pending.
    AlteracoesPendentes = false;
    return true;
}

// An item posted or deleted outside a unit of work of this class (straight on the dataset): the
// header follows it in the same transaction.
bool TNotaNFe::GravarItemComMontantes()
{
    if (!qryItem->emEdicao())
        return true;
    // The header follows a change made to these amounts on the item: raising the item's FRETE from
    // 10.00 to 15.00 adds 5.00 to the header's. This matters for FRETE, SEGURO and OUTROS in
    // particular, because RecalculaItens spreads the header's values over the items and would
    // otherwise replace what was typed.
    const char *const montantes[] = {"FRETE", "SEGURO", "OUTROS", "DESPESAS"};
    Decimal diferenca[4];
    bool alguma = false;
    for (int k = 0; k < 4; ++k) {
        const QString c = QLatin1String(montantes[k]);
        // A new item has no earlier value, so its whole amount counts as the difference. An
        // original that cannot be parsed counts as zero.
        const Decimal antes = qryItem->inserindo() ? ZERO : Decimal::parse(qryItem->original(c).toString()).value_or(ZERO);
        diferenca[k] = Centavos(qryItem->decimal(c) - antes);
        alguma = alguma || !diferenca[k].isZero();
    }
    // The header's amounts are adjusted only while the note is open.
    const bool moveu = alguma && situacao() == QLatin1String("1");
    if (moveu) {
        // The header stays in edit on purpose: AtualizaTotais, called by GravarItem, adds its sums
        // to the same edit and posts everything together.
        if (!qryVenda->emEdicao())
            qryVenda->editar();
        for (int k = 0; k < 4; ++k)
            if (!diferenca[k].isZero()) {
                const QString c = QLatin1String(montantes[k]);
                qryVenda->definir(c, dv(qryVenda->decimal(c) + diferenca[k]));
            }
    }
    try {
        const bool gravou = GravarItem();
        // If the item was refused or failed, the header's edit is cancelled, so it does not keep
        // an amount that no stored item carries.
        if (!gravou && moveu && qryVenda->emEdicao())
            qryVenda->cancelar();
        return gravou;
    } catch (...) {
        if (moveu && qryVenda->emEdicao())
            qryVenda->cancelar();
        throw;
    }
}

void TNotaNFe::aposGravarItem()
{
    emTransacao(
        [&] {
            AtualizaTotais();
            AtualizaNaturezaPelosItens();
        },
        true);
}

void TNotaNFe::aposExcluirItem()
{
    emTransacao(
        [&] {
            RenumeraItens();
            AtualizaTotais();
        },
        true);
}

// Runs a step as a unit of work that can be nested: lote_ counts the depth and only the outermost
// level commits. A failure at any depth rolls back the whole transaction, the outer steps' writes
// included, and is thrown on. A step must therefore not swallow the error of a nested call, or it
// would go on without its earlier writes.
void TNotaNFe::emTransacao(const std::function<void()> &passo, bool reabrirAoFalhar)
{
    ++lote_;
    try {
        passo();
    } catch (...) {
        --lote_;
        // Without this a failed recompute would leave later single posts in recompute mode.
        recalculando_ = false;
        esquecerLeituras(true);
        d_.Conexao.rollback();
        if (reabrirAoFalhar)
            reabrir();
        throw;
    }
    --lote_;
    // This is cleared when a nested level ends too, so a nested call inside the item loop of
    // RecalculaItens would end recompute mode for the items still to come.
    recalculando_ = false;
    if (lote_ == 0) {
        // The next item or unit of work reads products and recipient afresh.
        esquecerLeituras();
        d_.Conexao.commit();
    }
}

// False means that the insert was refused, for instance because the header could not be saved.
bool TNotaNFe::NovoItem()
{
    if (!qryItem->ativo())
        qryItem->abrir();
    return qryItem->inserir();
}

// Posts the item and brings the header's totals and CFOP up to date in the same transaction.
// Returns true when there was nothing to post and false when a rule abandoned the post; in that
// case the totals are left alone.
bool TNotaNFe::GravarItem()
{
    if (!qryItem->emEdicao())
        return true;
    bool gravou = false;
    // Tells a failure before the write from one after it. Before it, the item stays in edit so
    // that the user can correct it; after it, the rows have to be read again. For this reason
    // emTransacao is told not to reopen by itself.
    bool escrito = false;
    try {
        emTransacao(
            [&] {
                qryItem->gravar();
                if (qryItem->emEdicao())
                    return; // a rule abandoned the post
                escrito = true;
                gravou = true;
                AtualizaTotais();
                AtualizaNaturezaPelosItens();
            },
            false);
    } catch (...) {
        // Written and then failed: the rows on screen go back to what the database holds.
        if (escrito)
            reabrir();
        throw;
    }
    return gravou;
}

void TNotaNFe::ExcluirItem()
{
    if (!qryItem->ativo() || qryItem->fim())
        return;
    emTransacao(
        [&] {
            // A refused deletion shows only in the row count, so the count is compared before
            // numbering and totals are touched. When the row did go, they are updated here,
            // because the dataset's own rule stays out of a unit of work.
            const int antes = qryItem->quantidade();
            qryItem->excluir();
            if (qryItem->quantidade() == antes)
                return; // refused
            RenumeraItens();
            AtualizaTotais();
        },
        true);
}

// Numbers the items from 1 in their present order, so 1, 3, 4 becomes 1, 2, 3. It writes by SQL
// and not through the dataset, so no item rule runs and no tax is computed again. An item still in
// edit is cancelled.
void TNotaNFe::RenumeraItens()
{
    const int nota = codigoNota();
    if (qryItem->emEdicao())
        qryItem->cancelar();
    db::Query q(d_.Conexao);
    // IS DISTINCT FROM skips the rows that already have the right number and, unlike <>, also
    // catches a null ITEM.
    q.prepare(QStringLiteral("UPDATE NFE_DETALHE SET ITEM = :ITEM WHERE CODIGO = :CODIGO AND ITEM IS DISTINCT FROM :ITEM"));
    // The loop and the reopening both move the cursor, so the position is kept and restored at the
    // end if that many rows are left.
    const int linha = qryItem->linha();
    int n = 0;
    for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
        ++n;
        q.bind(QStringLiteral("ITEM"), n);
        q.bind(QStringLiteral("CODIGO"), qryItem->valor(QStringLiteral("CODIGO")));
        q.exec();
    }
    if (lote_ == 0)
        d_.Conexao.commit();
    qryItem->Parametros.insert(QStringLiteral("CODIGO"), nota);
    qryItem->abrir();
    if (linha < qryItem->quantidade())
        qryItem->irPara(linha);
}

// ---------------------------------------------------------------------------------------------
// Totals.

void TNotaNFe::AtualizaTotais()
{
    // CRT 1 and 4 select own ICMS by CSOSN; other companies go by CST.
    const bool simples = cfg_.crt == 1 || cfg_.crt == 4;
    // Strips the dots and keeps the last two digits, so "060" is compared as "60".
    const QString cst = QStringLiteral("RIGHT(TRIM(REPLACE(COALESCE(CST, ''), '.', '')), 2)");
    const QString csosn = QStringLiteral("TRIM(REPLACE(COALESCE(CSOSN, ''), '.', ''))");
    // Decides which items enter BASEICMS and TOTALICMS; the remaining ones still count in SUBTOTAL
    // and in the sums that have no CASE.
    const QString proprio = simples ? csosn + QStringLiteral(" = '900'")
                                    : cst + QStringLiteral(" IN ('00', '10', '20', '51', '70', '90')");
    // Leaves items with CST 60 or CSOSN 500 out of the ST sums, and so out of the note's total.
    const QString st = cst + QStringLiteral(" <> '60' AND ") + csosn + QStringLiteral(" <> '500'");
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT COUNT(*) AS ITENS, SUM(TOTAL) AS SUBTOTAL, SUM(BASE_IPI) AS BASE_IPI, SUM(VALOR_IPI) AS TOTAL_IPI, "
                          "SUM(BASE_PIS_ICMS) AS BASEICMSPIS, SUM(VALOR_PIS_ICMS) AS TOTALICMSPIS, "
                          "SUM(BASE_COFINS_ICMS) AS BASEICMSCOF, SUM(VALOR_COFINS_ICMS) AS TOTALICMSCOFINS, "
                          "SUM(VICMSDESON) AS TOTAL_DESONERACAO, SUM(COALESCE(VALOR_ICMS_MONO_RETEN, 0)) AS VALOR_ICMS_MONO_RETEN, "
                          "SUM(COALESCE(VALOR_FCP, 0)) AS VALOR_FCP, SUM(COALESCE(VALOR_FCP_ST, 0)) AS VALOR_FCP_ST, "
                          "SUM(COALESCE(VALOR_FCP_ST_RET, 0)) AS VALOR_FCP_ST_RET, SUM(VFCPUFDEST) AS VFCPUFDEST, "
                          "SUM(VICMSUFDEST) AS VICMSUFDEST, SUM(VICMSUFREMET) AS VICMSUFREMET, SUM(TRIB_MUN) AS TRIB_MUN, "
                          "SUM(TRIB_EST) AS TRIB_EST, SUM(TRIB_FED) AS TRIB_FED, SUM(TRIB_IMP) AS TRIB_IMP, "
                          "SUM(CASE WHEN %1 THEN BASE_ICMS ELSE 0 END) AS BASEICMS, "
                          "SUM(CASE WHEN %1 THEN VALOR_ICMS ELSE 0 END) AS TOTALICMS, "
                          "SUM(CASE WHEN %2 THEN BASE_ICMS_ST ELSE 0 END) AS BASE_ICMS_ST, "
                          "SUM(CASE WHEN %2 THEN VALOR_ICMS_ST ELSE 0 END) AS VALOR_ICMS_ST "
                          "FROM NFE_DETALHE WHERE FKNFE = :NOTA")
               .arg(proprio, st),
           {{QStringLiteral("NOTA"), codigoNota()}});
    // An aggregate without GROUP BY returns one row even for a note without items, so the result
    // is not tested; the sums are null in that case.
    q.next();
    std::map<QString, Decimal> s;
    // The aliases of the query are also the header's field names, which lets the loop below write
    // the sums back by name. A new sum has to be added in both places.
    const QStringList somas{QStringLiteral("SUBTOTAL"),       QStringLiteral("BASE_IPI"),        QStringLiteral("TOTAL_IPI"),
                            QStringLiteral("BASEICMSPIS"),    QStringLiteral("TOTALICMSPIS"),    QStringLiteral("BASEICMSCOF"),
                            QStringLiteral("TOTALICMSCOFINS"), QStringLiteral("TOTAL_DESONERACAO"),
                            QStringLiteral("VALOR_ICMS_MONO_RETEN"), QStringLiteral("VALOR_FCP"), QStringLiteral("VALOR_FCP_ST"),
                            QStringLiteral("VALOR_FCP_ST_RET"), QStringLiteral("VFCPUFDEST"), QStringLiteral("VICMSUFDEST"),
                            QStringLiteral("VICMSUFREMET"), QStringLiteral("TRIB_MUN"), QStringLiteral("TRIB_EST"),
                            QStringLiteral("TRIB_FED"), QStringLiteral("TRIB_IMP"), QStringLiteral("BASEICMS"),
                            QStringLiteral("TOTALICMS"), QStringLiteral("BASE_ICMS_ST"), QStringLiteral("VALOR_ICMS_ST")};
    for (const QString &c : somas)
        s[c] = q.field(c).asDecimal().rounded(2);
    const qint64 itens = q.field(QStringLiteral("ITENS")).asInt();
    q.close();

    db::DataSet &v = *qryVenda;
    if (!v.emEdicao())
        v.editar();
    for (const auto &[c, valor] : s)
        v.definir(c, dv(valor));
    // With no items left there is nothing to discount, and keeping the value would make the total
    // negative.
    if (itens == 0)
        v.definir(QStringLiteral("DESCONTO"), dv(ZERO));
    // Goods, IPI and the ST amounts come from the items; freight, other costs, insurance and
    // discount come from the header, where they are entered. A subtotal of 100.00 with IPI 5.00,
    // freight 10.00 and discount 3.00 gives 112.00.
    const Decimal total = s[QStringLiteral("SUBTOTAL")] + s[QStringLiteral("TOTAL_IPI")] + v.decimal(QStringLiteral("FRETE")) +
                          v.decimal(QStringLiteral("OUTROS")) + v.decimal(QStringLiteral("SEGURO")) +
                          s[QStringLiteral("VALOR_ICMS_ST")] + s[QStringLiteral("VALOR_ICMS_MONO_RETEN")] +
                          s[QStringLiteral("VALOR_FCP_ST")] - v.decimal(QStringLiteral("DESCONTO")) -
                          s[QStringLiteral("TOTAL_DESONERACAO")];
    v.definir(QStringLiteral("TOTAL"), dv(total));
    // On its own the post goes through GravarNota, which rolls back on an error. In a unit of work
    // the plain post is enough, since emTransacao handles the failure.
    if (lote_ == 0)
        GravarNota();
    else
        v.gravar();
}

QString TNotaNFe::PercentualDoDesconto() const
{
    const Decimal desconto = qryVenda->decimal(QStringLiteral("DESCONTO"));
    const Decimal subtotal = qryVenda->decimal(QStringLiteral("SUBTOTAL"));
    // Returning here also avoids a division by zero on a note without goods.
    if (desconto.isZero() || subtotal.isZero())
        return QStringLiteral("0");
    // The quotient keeps six decimals before it is rounded for display: 25.00 on a subtotal of
    // 200.00 gives "12.5".
    return doisDecimaisNoMaximo((desconto * Decimal::fromInt(100)).divided(subtotal, 6));
}

QString TNotaNFe::AplicaDescontoPercentual(const QString &texto)
{
    QString t = texto.trimmed();
    // Reads Brazilian notation: dots separate thousands and the comma marks the decimals, so
    // "12,5" becomes 12.5 and "1.234,5" becomes 1234.5. Text that is not a number counts as zero.
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    Decimal p = Decimal::parse(t).value_or(ZERO);
    QString mostrado;
    // The percentage is held between 0 and 100, and the text returned shows the value actually
    // applied.
    if (p > Decimal::fromInt(100)) {
        p = Decimal::fromInt(100);
        mostrado = QStringLiteral("100");
    } else if (p < ZERO) {
        p = ZERO;
        mostrado = QStringLiteral("0");
    } else {
        mostrado = doisDecimaisNoMaximo(p);
    }
    const Decimal subtotal = qryVenda->decimal(QStringLiteral("SUBTOTAL"));
    if (!qryVenda->emEdicao())
        qryVenda->editar();
    // 12.5 percent of 200.00 is 200 * 12.5 * 0.01 = 25.00. The amount is what gets stored;
    // PercentualDoDesconto works the percentage out again from it.
    qryVenda->definir(QStringLiteral("DESCONTO"), dv(subtotal.isZero() ? ZERO : Centavos(subtotal * p * Decimal(1, 2))));
    // Posts the header with the new discount and total. The items keep their present shares of the
    // discount until RecalculaItens runs.
    emTransacao([&] { AtualizaTotais(); }, true);
    return mostrado;
}

// ---------------------------------------------------------------------------------------------
// Recompute, spreading and kits: each one unit of work.

void TNotaNFe::RecalculaItens()
{
    // For this FINALIDADE the amounts already on the items are kept and only what is missing is
    // spread.
    if (qryVenda->texto(QStringLiteral("FINALIDADE")).trimmed() == QLatin1String("3")) {
        RateiaDiferencas();
        return;
    }
    // Pending edits are posted first, because the loop below puts the items in edit one by one and
    // reads the header's amounts. If the header's post is abandoned, nothing is recomputed.
    if (qryVenda->emEdicao() && !GravarNota())
        return;
    if (qryItem->emEdicao())
        GravarItem();
    // Number of the item being worked on, used to name it in an error message; zero while no item
    // is involved.
    int itemAtual = 0;
    try {
    emTransacao(
        [&] {
            carregarProdutosDaNota();
            // Tells antesDeGravarItem to skip the NCM warning and to add the approximate taxes and
            // the interstate difference. emTransacao switches it off again.
            recalculando_ = true;
            avisosFcp_.clear();
            const char *const montantes[] = {"DESCONTO", "SEGURO", "OUTROS", "FRETE"};
            Decimal cabecalho[4], soma[4];
            for (int k = 0; k < 4; ++k)
                cabecalho[k] = qryVenda->decimal(QLatin1String(montantes[k]));
            const Decimal subtotal = qryVenda->decimal(QStringLiteral("SUBTOTAL"));
            int linhaMaiorCodigo = -1;
            qint64 maiorCodigo = -1;
            for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
                db::DataSet &it = *qryItem;
                itemAtual = int(it.inteiro(QStringLiteral("ITEM")));
                it.editar();
                // Cleared before the calculation, so that a value from an earlier one does not
                // stay where the new one leaves the field alone.
                for (const char *c : {"VFCP", "VFCPUFDEST", "VICMSUFDEST", "VICMSUFREMET"})
                    it.definir(QLatin1String(c), dv(ZERO));
                const Decimal total = it.decimal(QStringLiteral("TOTAL"));
                for (int k = 0; k < 4; ++k) {
                    // Each item takes the header's amount in proportion to its TOTAL. Freight of
                    // 10.00 over three items of 50.00 gives 10 * 50 / 150 = 3.33 for each.
                    // Multiplying before dividing keeps the precision. With a zero subtotal the
                    // shares are zero.
                    const Decimal parte = subtotal.isZero() ? ZERO : Centavos((cabecalho[k] * total).divided(subtotal, 6));
                    it.definir(QLatin1String(montantes[k]), dv(parte));
                    soma[k] += parte;
                }
                it.gravar();
                // Remembers where the item with the highest CODIGO is; it takes the rounding
                // remainder below.
                if (it.inteiro(QStringLiteral("CODIGO")) > maiorCodigo) {
                    maiorCodigo = it.inteiro(QStringLiteral("CODIGO"));
                    linhaMaiorCodigo = it.linha();
                }
            }
            bool sobra = false;
            for (int k = 0; k < 4; ++k)
                sobra = sobra || cabecalho[k] != soma[k];
            // In the example above the shares add up to 9.99, so this item gets the missing 0.01
            // and ends with 3.34. The remainder can also be negative. With a zero subtotal the
            // whole amount lands here. The item is posted again so that its taxes follow the
            // corrected shares.
            if (sobra && linhaMaiorCodigo >= 0) {
                qryItem->irPara(linhaMaiorCodigo);
                itemAtual = int(qryItem->inteiro(QStringLiteral("ITEM")));
                qryItem->editar();
                for (int k = 0; k < 4; ++k)
                    qryItem->definir(QLatin1String(montantes[k]),
                                     dv(qryItem->decimal(QLatin1String(montantes[k])) + cabecalho[k] - soma[k]));
                qryItem->gravar();
            }
            // From here on a failure concerns the totals and no single item, so the message names
            // none.
            itemAtual = 0;
            AtualizaTotais();
        },
        true);
    } catch (const std::exception &e) {
        // The note is as it was; the message names the item that stopped the recompute.
        if (itemAtual > 0)
            throw std::runtime_error(
                QStringLiteral("Item %1: %2").arg(itemAtual).arg(QString::fromUtf8(e.what())).toStdString());
        throw;
    }
}

// Adds to the items the part of the header's amounts that they do not carry yet. Unlike
// RecalculaItens it does not replace an item's own share. A first pass adds up what the items
// hold, and a second one spreads the differences.
void TNotaNFe::RateiaDiferencas()
{
    if (qryVenda->emEdicao() && !GravarNota())
        return;
    if (qryItem->emEdicao())
        GravarItem();
    const char *const montantes[] = {"DESCONTO", "FRETE", "SEGURO", "OUTROS"};
    Decimal soma[4], somaTotal;
    int ultima = -1;
    for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
        for (int k = 0; k < 4; ++k)
            soma[k] += qryItem->decimal(QLatin1String(montantes[k]));
        somaTotal += qryItem->decimal(QStringLiteral("TOTAL"));
        ultima = qryItem->linha();
    }
    Decimal diferenca[4];
    bool alguma = false;
    for (int k = 0; k < 4; ++k) {
        diferenca[k] = Centavos(qryVenda->decimal(QLatin1String(montantes[k])) - soma[k]);
        alguma = alguma || !diferenca[k].isZero();
    }
    // With header and items in agreement, or no items at all, the note is left untouched and no
    // item is posted.
    if (!alguma || ultima < 0)
        return;
    TLog::Aviso(NFE, QStringLiteral("conciliar cabecalho x itens"),
                QStringLiteral("NF-e %1 finalidade %2 | rateado entre os itens: desconto %3 frete %4 seguro %5 outros %6")
                    .arg(qryVenda->texto(QStringLiteral("NUMERO")), qryVenda->texto(QStringLiteral("FINALIDADE")),
                         diferenca[0].toString(2), diferenca[1].toString(2), diferenca[2].toString(2), diferenca[3].toString(2)));
    emTransacao(
        [&] {
            carregarProdutosDaNota();
            Decimal dado[4];
            for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
                const Decimal total = qryItem->decimal(QStringLiteral("TOTAL"));
                qryItem->editar();
                for (int k = 0; k < 4; ++k) {
                    // Only the difference is spread, by each item's part of the summed TOTAL. If
                    // the header has 12.00 of freight and three equal items hold 2.00 together,
                    // the missing 10.00 is added as 3.33 to each.
                    const Decimal parte = somaTotal.isZero() ? ZERO : Centavos((diferenca[k] * total).divided(somaTotal, 6));
                    dado[k] += parte;
                    qryItem->definir(QLatin1String(montantes[k]), dv(qryItem->decimal(QLatin1String(montantes[k])) + parte));
                }
                qryItem->gravar();
            }
            // What rounding left over goes to the last row in item order, 0.01 in the example
            // above. When the totals add up to zero, the shares are zero and this row takes the
            // whole difference.
            qryItem->irPara(ultima);
            qryItem->editar();
            for (int k = 0; k < 4; ++k)
                qryItem->definir(QLatin1String(montantes[k]),
                                 dv(qryItem->decimal(QLatin1String(montantes[k])) + diferenca[k] - dado[k]));
            qryItem->gravar();
            AtualizaTotais();
        },
        true);
}

// Replaces the kit items of an open note by their components in one unit of work: either the kits
// are all replaced or the note stays as it was.
void TNotaNFe::ExplodeKitsFiscais()
{
    if (situacao() != QLatin1String("1"))
        return;
    struct Kit {
        int linhaCodigo, produto;
        Decimal qtd, valor, desconto, outros;
    };
    // The kits are listed before anything changes, because inserting and deleting rows moves the
    // cursor and would upset the walk.
    std::vector<Kit> kits;
    for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo()) {
        const int p = int(qryItem->inteiro(QStringLiteral("ID_PRODUTO")));
        if (d_.DeveExplodirKitFiscal(p))
            kits.push_back({int(qryItem->inteiro(QStringLiteral("CODIGO"))), p, qryItem->decimal(QStringLiteral("QTD")),
                            qryItem->decimal(QStringLiteral("QTD")) * qryItem->decimal(QStringLiteral("PRECO")),
                            qryItem->decimal(QStringLiteral("DESCONTO")), qryItem->decimal(QStringLiteral("OUTROS"))});
    }
    if (kits.empty())
        return;
    // Keeps the item rules from updating totals and numbering after each component or deleted kit
    // row. It is cleared on both ways out, since a flag left on would silence later direct posts
    // too.
    FExplodindoKit = true;
    try {
        emTransacao(
            [&] {
                for (const Kit &k : kits) {
                    const auto componentes = d_.ExplodirKitFiscalPorReceita(k.produto, k.qtd, k.valor, k.desconto, k.outros);
                    for (const auto &c : componentes) {
                        if (!qryItem->inserir())
                            throw std::runtime_error("Item do kit recusado");
                        // The order counts: the product comes first because its change rule fills
                        // the item from the product, and TOTAL comes after QTD and PRECO, whose
                        // rule computes it, so that the value handed out by the explosion is the
                        // one that stays.
                        qryItem->definir(QStringLiteral("ID_PRODUTO"), c.ID_PRODUTO);
                        qryItem->definir(QStringLiteral("QTD"), dv(c.QTD));
                        qryItem->definir(QStringLiteral("PRECO"), dv(c.PRECO));
                        qryItem->definir(QStringLiteral("TOTAL"), dv(c.VALOR_ITEM));
                        qryItem->definir(QStringLiteral("DESCONTO"), dv(c.VDESCONTO));
                        qryItem->definir(QStringLiteral("OUTROS"), dv(c.ACRESCIMO));
                        qryItem->gravar();
                        // An abandoned component becomes an error, so the transaction is undone
                        // and no kit remains half replaced.
                        if (qryItem->emEdicao())
                            throw std::runtime_error("Item do kit recusado");
                    }
                    // The kit's row is looked up by CODIGO, as the inserts may have changed its
                    // position. It goes after its components are in place.
                    for (qryItem->primeiro(); !qryItem->fim(); qryItem->proximo())
                        if (qryItem->inteiro(QStringLiteral("CODIGO")) == k.linhaCodigo) {
                            qryItem->excluir();
                            break;
                        }
                }
                // Numbering and totals are done once for the note, after the last kit has been
                // replaced.
                RenumeraItens();
                AtualizaTotais();
            },
            true);
    } catch (...) {
        FExplodindoKit = false;
        throw;
    }
    FExplodindoKit = false;
}

} // namespace nfe
