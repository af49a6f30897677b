#include "reports/forms/RelatoriosVendas.h"
#include "reports/dashboards/PainelDados.h"

#include "reports/ClasseABC.h"
#include "reports/forms/OrdemConsulta.h"
#include "platform/db/ListasDeCodigos.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <limits>
#include <tuple>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace relatorios {

using db::Decimal;

namespace {

QVariant dec(const Decimal &d) { return QVariant::fromValue(d); }



QVariantHash periodo(const QDate &de, const QDate &ate, const QString &n1 = QStringLiteral("data1"),
                     const QString &n2 = QStringLiteral("data2"))
{
    return {{n1, de}, {n2, ate}};
}

// Only finished sales count as sold.
const char *const kVendaFinalizada = "vm.situacao = 'F'";

// Outgoing authorised invoices that are no return and were not issued from a sale (a sale's
// invoice is counted by the sale itself).
const char *const kNFeDeSaida = "nm.situacao = '2' AND nm.movimento = 'S' AND COALESCE(NULLIF(TRIM(nm.finalidade), ''), '0') <> '3' "
                                "AND COALESCE(nm.fkvenda, 0) = 0";

// A read run on a side connection of its own, in a thread, while the print's connection goes on
// with its own reads; its results are the caller's, which it fills. Used only while the print's
// connection holds no work of its own not committed yet (which a side connection would not see).
class TLeituraAoLado {
public:
    TLeituraAoLado() = default;
    ~TLeituraAoLado() { esperar(); }
    TLeituraAoLado(const TLeituraAoLado &) = delete;
    TLeituraAoLado &operator=(const TLeituraAoLado &) = delete;

    // False when no thread could be started: the read is then the caller's to make.
    bool iniciar(const db::ConnectionParams &params, std::function<void(db::Connection &)> ler)
    {
        try {
            fio_ = std::thread([this, params, ler = std::move(ler)] {
                try {
                    db::Connection lateral;
                    lateral.open(params);
                    ler(lateral);
                    concluida_ = true;
                } catch (...) {
                }
            });
        } catch (...) {
            return false;
        }
        iniciada_ = true;
        return true;
    }
    bool iniciada() const { return iniciada_; }
    // Waits for the read; false when it was not started, its connection did not open or the
    // read failed (what it filled is then to be thrown away).
    bool concluida()
    {
        esperar();
        return concluida_;
    }

private:
    void esperar()
    {
        if (fio_.joinable())
            fio_.join();
    }
    std::thread fio_;
    bool iniciada_ = false, concluida_ = false;
};

// A product's sums in the ranking: SUM leaves out nulls, and is null when all are.
struct TSomaRanking {
    QVariant id;   // id_produto as the statement gives it
    bool semProduto = false;
    qint64 codigo = 0;
    std::optional<Decimal> qtd, total;
};

// The ranking's sums per product of the finished sales from `de` to `ate` into `r`.
void lerSomasPorProduto(db::Connection &c, const QDate &de, const QDate &ate, std::vector<TSomaRanking> &r)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("select vd.id_produto, sum(vd.qtd) qtd, sum(vd.total) total from vendas_master vm join vendas_detalhe vd on vd.fkvenda=vm.codigo "
                          "where %1 and vm.data_emissao between :data1 and :data2 group by 1")
               .arg(QLatin1String(kVendaFinalizada)),
           periodo(de, ate));
    auto soma = [](const db::Field &f) { return f.isNull() ? std::optional<Decimal>() : std::optional<Decimal>(f.asDecimal()); };
    while (q.next()) {
        const db::Field id = q.field(0);
        r.push_back(TSomaRanking{id.value(), id.isNull(), id.isNull() ? 0 : id.asInt(), soma(q.field(1)), soma(q.field(2))});
    }
}

// The period of the ranking (Tags 1 and 2) read in this many stretches of days at once, on the
// print's connection and side connections (the panels' reader: no more than the cores, all on
// the print's connection while it holds uncommitted work).
constexpr int kTrechosRanking = 4;

// The ranking of SqlRanking (Tags 1 and 2) with the sums per product of each stretch of days read
// at the same time and added here: the products ranked as its ORDER BY ranks them (the figure,
// nulls last when descending and first when ascending, then the code, nulls first), the first
// ones kept and only their descriptions read.
relatorio::TTabela RankingPorTrechos(db::Connection &c, const TParProduto &p)
{
    paineis::TLeiturasParalelas leitores(kTrechosRanking, QStringLiteral("Relatorios"));
    const std::vector<std::pair<QDate, QDate>> trechos =
        paineis::FaixasDeDias(p.periodo.de(), p.periodo.ate(), leitores.Leitores(c) > 1 ? kTrechosRanking : 1);
    std::vector<std::vector<TSomaRanking>> partes(trechos.size());
    std::vector<paineis::TLeiturasParalelas::TTarefa> tarefas;
    for (size_t i = 0; i < trechos.size(); ++i)
        tarefas.push_back([&, i](db::Connection &l) { lerSomasPorProduto(l, trechos[i].first, trechos[i].second, partes[i]); });
    leitores.Executar(c, tarefas);
    // The stretches' sums added per product.
    std::vector<TSomaRanking> somas;
    {
        std::unordered_map<qint64, size_t> posicao;
        std::optional<size_t> semProduto;
        for (std::vector<TSomaRanking> &parte : partes) {
            for (TSomaRanking &s : parte) {
                std::optional<size_t> pos;
                if (s.semProduto) {
                    pos = semProduto;
                    if (!pos)
                        semProduto = somas.size();
                } else {
                    const auto [it, inserida] = posicao.try_emplace(s.codigo, somas.size());
                    if (!inserida)
                        pos = it->second;
                }
                if (!pos) {
                    somas.push_back(std::move(s));
                    continue;
                }
                TSomaRanking &t = somas[*pos];
                if (s.qtd)
                    t.qtd = t.qtd ? *t.qtd + *s.qtd : *s.qtd;
                if (s.total)
                    t.total = t.total ? *t.total + *s.total : *s.total;
            }
            parte = {};
        }
    }
    const bool desc = p.tag == 1;
    const auto figura = [&p](const TSomaRanking &s) -> const std::optional<Decimal> & { return p.porValor ? s.total : s.qtd; };
    const auto antes = [&](const TSomaRanking &a, const TSomaRanking &b) {
        const std::optional<Decimal> &x = figura(a), &y = figura(b);
        if (x.has_value() != y.has_value())
            return desc ? x.has_value() : !x.has_value();   // nulls last descending, first ascending
        if (x && *x != *y)
            return desc ? *y < *x : *x < *y;
        if (a.semProduto != b.semProduto)
            return a.semProduto;
        return a.codigo < b.codigo;
    };
    const size_t primeiros = std::min(somas.size(), size_t(std::max(p.quantidade, 0)));
    std::partial_sort(somas.begin(), somas.begin() + std::ptrdiff_t(primeiros), somas.end(), antes);
    somas.resize(primeiros);
    std::unordered_set<qint64> codigos;
    for (const TSomaRanking &s : somas)
        if (!s.semProduto)
            codigos.insert(s.codigo);
    std::unordered_map<qint64, QVariant> descricoes;
    for (const QString &lista : db::ListasDeCodigos(codigos)) {
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("select codigo, descricao from produto where codigo in (%1)").arg(lista));
        while (q.next())
            descricoes.emplace(q.field(0).asInt(), q.field(1).value());
    }
    relatorio::TTabela t({QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("QTD"), QStringLiteral("TOTAL")});
    auto valor = [](const std::optional<Decimal> &d) { return d ? dec(*d) : QVariant(); };
    for (TSomaRanking &s : somas) {
        QVariant descricao;
        if (!s.semProduto) {
            const auto d = descricoes.find(s.codigo);
            if (d != descricoes.end())
                descricao = d->second;
        }
        t.adicionar({std::move(s.id), descricao, valor(s.qtd), valor(s.total)});
    }
    return t;
}

} // namespace

// --- Quotation history ---

QString SqlOrcamento(const TParOrcamento &p)
{
    const QString base = QStringLiteral(" select orc.*, ve.nome vendedor from orcamento orc  left join vendedores ve on ve.codigo=orc.fkvendedor  "
                                        "where (orc.data between :data1 and :data2)  /*where*/  order by orc.data, orc.codigo");
    return Encaixar(base, QStringLiteral("/*where*/"),
                    Condicao(QStringLiteral("ORC.FKEMPRESA"), p.empresa.codigo, true) + Condicao(QStringLiteral("ORC.FK_CLIENTE"), p.cliente.codigo, true)
                        + Condicao(QStringLiteral("ORC.FKVENDEDOR"), p.vendedor.codigo, true));
}

QString ParametroOrcamento(const TParOrcamento &p)
{
    QString s = QStringLiteral(" EMPRESA:") + p.empresa.texto + QStringLiteral(" CLIENTE:") + p.cliente.texto + QStringLiteral(" VENDEDOR:")
                + p.vendedor.texto;
    if (p.periodo.informado)
        s += QStringLiteral(" | PERÍODO DE:") + Data(p.periodo.inicio) + QStringLiteral(" ATÉ ") + Data(p.periodo.fim);
    return s;
}

relatorio::TRelatorio ImprimirOrcamento(const TContexto &c, const TParOrcamento &p)
{
    TPeriodo per = p.periodo;
    per.inicioPadrao = QDate(100, 1, 1);
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelHistOrcamento.xml"));
    rel.definirDados(QStringLiteral("frxDBOrcamento"), Consultar(c.conexao, SqlOrcamento(p), periodo(per.de(), per.ate())));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroOrcamento(p));
    return rel;
}

// --- Product ranking ---

QString SqlRanking(const TParProduto &p)
{
    const QString primeiros = QString::number(std::max(p.quantidade, 0));
    const QString periodoVenda = QStringLiteral(" and vm.data_emissao between :data1 and :data2 ");
    if (p.tag == 1 || p.tag == 2) {
        // Summed per product and ranked first; the product's row is read for the listed ones only.
        QString sql = QStringLiteral(" select r.id_produto, pro.descricao, r.qtd, r.total from (select first %1 vd.id_produto, sum(vd.qtd) qtd, "
                                     "sum(vd.total) total from vendas_master vm join vendas_detalhe vd on vd.fkvenda=vm.codigo "
                                     "where %2 /*where*/ group by 1 %3) r left join produto pro on pro.codigo=r.id_produto /*order*/")
                          .arg(primeiros, QLatin1String(kVendaFinalizada),
                               p.tag == 1 ? (p.porValor ? QStringLiteral("order by 3 desc, 1") : QStringLiteral("order by 2 desc, 1"))
                                          : (p.porValor ? QStringLiteral("order by 3, 1") : QStringLiteral("order by 2, 1")));
        const QString ordem = p.tag == 1 ? (p.porValor ? QStringLiteral(" order by 4 desc, 1") : QStringLiteral(" order by 3 desc, 1"))
                                         : (p.porValor ? QStringLiteral(" order by 4, 1") : QStringLiteral(" order by 3, 1"));
        sql = Encaixar(sql, QStringLiteral("/*where*/"), periodoVenda);
        return Encaixar(sql, QStringLiteral("/*order*/"), ordem);
    }
    if (p.tag >= 3 && p.tag <= 5) {
        QString sql =
            // Every product sold in the period: ImprimirProduto ranks them (OrdemRanking), lists
            // the first ones and sums the totals over all of them (the products in the register:
            // EXISTE). Ranked here, not by the engine, which would sort the rows with their
            // descriptions.
            QStringLiteral("select id_produto, descricao, qtd, custo, vendas, (vendas-custo) lucro, "
                           "coalesce(((vendas / nullif(custo, 0)) - 1) * 100, 0) margem, "
                           "case when coalesce(((vendas / nullif(custo, 0)) - 1) * 100, 0) >= :mag then '+' else '-' end lv, existe "
                           "from ( "
                           "select r.id_produto, pro.descricao, r.qtd, (coalesce(pro.pr_custo, 0) * r.qtd) custo, r.vendas, pro.codigo existe from ( "
                           "select vd.id_produto, sum(vd.qtd) qtd, sum(vd.total) vendas from vendas_master vm join vendas_detalhe vd on vd.fkvenda=vm.codigo "
                           "where %1 /*where*/ group BY 1) r left join produto pro on pro.codigo=r.id_produto)")
                .arg(QLatin1String(kVendaFinalizada));
        return Encaixar(sql, QStringLiteral("/*where*/"), periodoVenda);
    }
    return {};
}

std::vector<TChaveOrdem> OrdemRanking(const TParProduto &p)
{
    // Positions in the list's columns: 0 ID_PRODUTO, 5 LUCRO, 6 MARGEM.
    switch (p.tag) {
    case 3: return {{5, true}, {0}};
    case 4: return {{5}, {0}};
    case 5: return {{6, true}, {0}};
    default: return {};
    }
}

QString SqlTotaisLucro()
{
    // Summed per product first, so each product's cost is read once.
    return QStringLiteral("select sum(r.qtd) qtd, sum(r.vlv) vlv, sum(coalesce(pd.pr_custo, 0)*r.qtd) vlc, "
                          "(((sum(r.vlv)/nullif(sum(coalesce(pd.pr_custo, 0)*r.qtd), 0))-1)*100) mg "
                          "from (select vd.id_produto, sum(vd.qtd) qtd, sum(vd.total) vlv from vendas_master vm join vendas_detalhe vd on vd.fkvenda=vm.codigo "
                          "where vm.data_emissao between :dti and :dtf and vm.situacao = 'F' group by 1) r join produto pd on pd.codigo=r.id_produto");
}

QString TituloRanking(const TParProduto &p)
{
    const QString q = QString::number(p.quantidade);
    switch (p.tag) {
    case 1: return q + QStringLiteral(" PRODUTOS MAIS VENDIDOS");
    case 2: return q + QStringLiteral(" PRODUTOS MENOS VENDIDOS");
    case 3: return q + QStringLiteral(" PRODUTOS MAIS LUCRATIVOS");
    case 4: return q + QStringLiteral(" PRODUTOS MENOS LUCRATIVOS");
    case 5: return QStringLiteral(" LUCRATIVIDADE DE PRODUTOS ");
    default: return {};
    }
}

QString ParametroRanking(const TParProduto &p)
{
    return p.periodo.informado ? TextoPeriodo(p.periodo.inicio, p.periodo.fim) : QStringLiteral("TODOS");
}

std::optional<relatorio::TRelatorio> ImprimirProduto(const TContexto &c, const TParProduto &p)
{
    if (p.tag < 1 || p.tag > 5)
        return std::nullopt;
    const QVariantHash datas = periodo(p.periodo.de(), p.periodo.ate());
    relatorio::TRelatorio rel = ComEmpresa(c, p.tag <= 2 ? QStringLiteral("RelProdutoVenda.xml") : QStringLiteral("RelVendasLucro.xml"));
    if (p.tag <= 2) {
        rel.definirDados(QStringLiteral("frxDBVendas"), RankingPorTrechos(c.conexao, p));
    } else {
        QVariantHash par = datas;
        par.insert(QStringLiteral("mag"), p.margem);
        // One pass over the ranked products: the first ones listed, the totals SqlTotaisLucro()
        // gives summed over all of those in the register; the columns read by position.
        const QStringList colunas{QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("QTD"), QStringLiteral("CUSTO"),
                                  QStringLiteral("VENDAS"), QStringLiteral("LUCRO"), QStringLiteral("MARGEM"), QStringLiteral("LV")};
        relatorio::TTabela lista(colunas);
        relatorio::TTabela totais({QStringLiteral("QTD"), QStringLiteral("VLV"), QStringLiteral("VLC"), QStringLiteral("MG")});
        bool algum = false;
        std::optional<Decimal> qtd, vlv, vlc;
        auto somar = [](std::optional<Decimal> &total, const QVariant &v) {
            if (!v.isNull())
                total = total ? *total + LerDecimal(v) : LerDecimal(v);
        };
        {
            std::vector<QVariantList> linhas;
            db::Connection::ReadingScope leitura(c.conexao);
            db::Query q(c.conexao, &c.conexao.reading());
            q.exec(SqlRanking(p), par);
            const int n = int(colunas.size());
            while (q.next()) {
                algum = true;
                QVariantList linha;
                linha.reserve(n);
                for (int i = 0; i < n; ++i)
                    linha << q.field(i).value();
                if (!q.field(n).isNull()) {
                    somar(qtd, linha[2]);
                    somar(vlc, linha[3]);
                    somar(vlv, linha[4]);
                }
                linhas.push_back(std::move(linha));
            }
            OrdenarLinhas(linhas, OrdemRanking(p));
            const size_t primeiros = size_t(std::max(p.quantidade, 0));
            if (linhas.size() > primeiros)
                linhas.resize(primeiros);
            for (QVariantList &l : linhas)
                lista.adicionar(std::move(l));
        }
        if (algum) {
            auto valor = [](const std::optional<Decimal> &d) { return d ? dec(*d) : QVariant(); };
            // The margin as the engine computes it from the two sums (its scales and truncation).
            const relatorio::TTabela mg = Consultar(
                c.conexao,
                QStringLiteral("select ((cast(:VLV as numeric(18,%1)) / nullif(cast(:VLC as numeric(18,%2)), 0)) - 1) * 100 MG from rdb$database")
                    .arg(vlv ? vlv->scale() : 0)
                    .arg(vlc ? vlc->scale() : 0),
                {{QStringLiteral("VLV"), valor(vlv)}, {QStringLiteral("VLC"), valor(vlc)}});
            totais.adicionar({valor(qtd), valor(vlv), valor(vlc), mg.valor(0, QStringLiteral("MG"))});
        }
        if (totais.linhas() == 0)   // no sale: the totals on their own
            totais = Consultar(c.conexao, SqlTotaisLucro(), periodo(p.periodo.de(), p.periodo.ate(), QStringLiteral("dti"), QStringLiteral("dtf")));
        rel.definirDados(QStringLiteral("frxDBLucro"), std::move(lista));
        rel.definirDados(QStringLiteral("frxqrysomalucro"), std::move(totais));
        if (p.tag == 5)
            rel.definirVariavel(QStringLiteral("MEMo25"), 0);
    }
    rel.definirVariavel(QStringLiteral("TITULO"), TituloRanking(p));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroRanking(p));
    return rel;
}

// --- Commission ---

QString SqlComissao(const TParComissao &p)
{
    const QString taxa = QStringLiteral("coalesce(nullif(ve.cma,0), ve.cmp, 0)");
    const QString comissionavel = QStringLiteral("coalesce(nullif(trim(pro.paga_comissao), ''), 'S') = 'S'");
    const QString valorVenda = QStringLiteral("(coalesce(vd.valor_item,0) - coalesce(vd.vdesconto,0))");
    const QString valorNFe = QStringLiteral("(coalesce(nd.total,0) - coalesce(nd.desconto,0))");
    // value x rate / 100, kept exact (six decimals): only the printed figures are rounded.
    const QString resumo =
        QStringLiteral("select ve.codigo, ve.nome, (%1 * %3 * 0.01) valor_comissao "
                       "from vendas_master vm join vendas_detalhe vd on vd.fkvenda = vm.codigo join vendedores ve on ve.codigo = vm.fk_vendedor "
                       "left join produto pro on pro.codigo = vd.id_produto "
                       "where vm.situacao = 'F' and vm.data_emissao between :data1 and :data2 and %4 /*where*/ "
                       "union all "
                       "select ve.codigo, ve.nome, (%2 * %3 * 0.01) "
                       "from nfe_master nm join nfe_detalhe nd on nd.fknfe = nm.codigo join vendedores ve on ve.codigo = nm.fk_vendedor "
                       "left join produto pro on pro.codigo = nd.id_produto "
                       "where %5 and nm.data_emissao between :data1 and :data2 and %4 /*where1*/")
            .arg(valorVenda, valorNFe, taxa, comissionavel, QLatin1String(kNFeDeSaida));
    // The detailed rows carry the item's product and salesperson codes: ItensComissao reads each
    // product's description and commission flag and each salesperson's name and rate once (each is
    // on many items), leaves out the items of products that pay none and orders the rows by tipo,
    // nome, numero, data_emissao.
    const QString itens =
        QStringLiteral("select 'VENDA' tipo, vm.fk_vendedor, vm.codigo numero, vm.data_emissao, vd.id_produto, "
                       "vd.qtd, vd.preco, %1 total "
                       "from vendas_master vm join vendas_detalhe vd on vd.fkvenda = vm.codigo "
                       "where vm.situacao = 'F' and vm.data_emissao between :data1 and :data2 /*where*/ "
                       "union all "
                       "select 'NFE' tipo, nm.fk_vendedor, nm.numero, nm.data_emissao, nd.id_produto, "
                       "nd.qtd, nd.preco, %2 "
                       "from nfe_master nm join nfe_detalhe nd on nd.fknfe = nm.codigo "
                       "where %3 and nm.data_emissao between :data1 and :data2 /*where1*/")
            .arg(valorVenda, valorNFe, QLatin1String(kNFeDeSaida));
    QString sql = p.detalhado ? itens
                              : QStringLiteral("select codigo, nome, sum(valor_comissao) comissao from (%1) group by codigo, nome order by nome, codigo")
                                    .arg(resumo);
    sql = Encaixar(sql, QStringLiteral("/*where*/"),
                   Condicao(QStringLiteral("VM.FKEMPRESA"), p.empresa.codigo) + Condicao(QStringLiteral("vm.fk_vendedor"), p.vendedor.codigo));
    return Encaixar(sql, QStringLiteral("/*where1*/"),
                    Condicao(QStringLiteral("NM.ID_EMITENTE"), p.empresa.codigo) + Condicao(QStringLiteral("nm.fk_vendedor"), p.vendedor.codigo));
}

namespace {

// A product's description and whether it pays commission (an empty or 'S' flag pays).
struct TProdutoComissao {
    QVariant descricao;
    bool paga = true;
};

using TProdutosComissao = std::unordered_map<qint64, TProdutoComissao>;

// Past this many products asked for, the whole register is read once instead of by their codes.
constexpr size_t kCadastroInteiro = 2000;

const QString kSqlProdutosComissao = QStringLiteral("select codigo, descricao, paga_comissao from produto");

// The products of the statement (codigo, descricao, paga_comissao) into `r`; with `filtro`, only
// those it holds.
void lerProdutosComissao(db::Connection &c, const QString &sql, const std::unordered_set<qint64> *filtro, TProdutosComissao &r)
{
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(sql);
    while (q.next()) {
        const qint64 codigo = q.field(0).asInt();
        if (filtro && !filtro->count(codigo))
            continue;
        const QString paga = AparadoComoTrim(q.field(2).asString());
        r.emplace(codigo, TProdutoComissao{q.field(1).value(), paga.isEmpty() || paga == QLatin1String("S")});
    }
}

// Description and commission flag of each product asked for: by their codes, in lists of
// db::ListasDeCodigos, or the whole register when most of it is asked for.
TProdutosComissao produtosDaComissao(db::Connection &c, const std::unordered_set<qint64> &codigos)
{
    TProdutosComissao r;
    r.reserve(codigos.size());
    if (codigos.size() > kCadastroInteiro) {
        lerProdutosComissao(c, kSqlProdutosComissao, &codigos, r);
        return r;
    }
    for (const QString &lista : db::ListasDeCodigos(codigos))
        lerProdutosComissao(c, kSqlProdutosComissao + QStringLiteral(" where codigo in (%1)").arg(lista), nullptr, r);
    return r;
}

// Each salesperson's name and rate, coalesce(nullif(cma,0), cmp, 0) with the scale the two columns
// give it.
struct TVendedorComissao {
    QVariant nome;
    Decimal taxa;
};
using TVendedoresComissao = std::unordered_map<qint64, TVendedorComissao>;

// A set of product codes: a bit for each code from 0 to kDensos - 1 (the register's codes are
// small and close together), a hash set for the others.
class TCodigosProduto {
public:
    // True when the code was not in the set yet.
    bool inserir(qint64 codigo)
    {
        if (codigo < 0 || codigo >= kDensos) {
            if (!outros_.insert(codigo).second)
                return false;
            ++n_;
            return true;
        }
        const size_t palavra = size_t(codigo) >> 6;
        if (palavra >= bits_.size())
            bits_.resize(std::max(palavra + 1, bits_.size() * 2));
        const quint64 bit = quint64(1) << (codigo & 63);
        if (bits_[palavra] & bit)
            return false;
        bits_[palavra] |= bit;
        ++n_;
        return true;
    }
    size_t size() const { return n_; }
    void juntar(const TCodigosProduto &o)
    {
        for (size_t w = 0; w < o.bits_.size(); ++w)
            for (quint64 b = o.bits_[w]; b; b &= b - 1)
                inserir(qint64(w * 64 + size_t(std::countr_zero(b))));
        for (qint64 codigo : o.outros_)
            inserir(codigo);
    }
    std::unordered_set<qint64> conjunto() const
    {
        std::unordered_set<qint64> r(outros_);
        r.reserve(n_);
        for (size_t w = 0; w < bits_.size(); ++w)
            for (quint64 b = bits_[w]; b; b &= b - 1)
                r.insert(qint64(w * 64 + size_t(std::countr_zero(b))));
        return r;
    }

private:
    static constexpr qint64 kDensos = qint64(1) << 24;
    std::vector<quint64> bits_;
    std::unordered_set<qint64> outros_;
    size_t n_ = 0;
};

// The items of a stretch of days as printed rows (tipo, nome, numero, data_emissao, codigo,
// descricao, qtd, preco, total, perc_comissao, valor_comissao): the item's columns read straight
// into the row, its salesperson's name and rate filled in; the product's description still empty.
struct TItensComissao {
    std::vector<QVariantList> linhas;
    std::vector<qint64> vendedorDaLinha;
    std::vector<qint64> produtoDaLinha;   // the row's product code, when it has one
    std::vector<int> tipoDaLinha;         // the position of the row's tipo among `tipos`
    QVariantList tipos;
    TCodigosProduto codigos;   // the products the rows name, when they are not counted with others'
};

// The items of the detailed statement `sql` from `de` to `ate` into `r`, the products they name
// into `codigos`; `aCadaLinha` is called after each row kept. value x rate / 100 is exact: only
// the printed figures are rounded.
void lerItensComissao(db::Connection &c, const QString &sql, const QDate &de, const QDate &ate, const TVendedoresComissao &vendedores,
                      TItensComissao &r, TCodigosProduto &codigos, const std::function<void()> &aCadaLinha = {})
{
    const Decimal centesimo(1, 2);
    db::Connection::ReadingScope leitura(c);
    db::Query q(c, &c.reading());
    q.exec(sql, periodo(de, ate));
    while (q.next()) {
        const db::Field vendedor = q.field(1);
        if (vendedor.isNull())
            continue;
        const qint64 codigoVendedor = vendedor.asInt();
        const auto ve = vendedores.find(codigoVendedor);
        if (ve == vendedores.end())
            continue;
        const Decimal total = q.field(7).asDecimal();
        QVariant tipo = q.field(0).value();
        int t = 0;
        while (t < int(r.tipos.size()) && r.tipos[t] != tipo)
            ++t;
        if (t == int(r.tipos.size()))
            r.tipos << tipo;
        else
            tipo = r.tipos[t];
        const db::Field produto = q.field(4);
        const qint64 codigoProduto = produto.isNull() ? 0 : produto.asInt();
        QVariantList l;
        l.reserve(11);
        l << tipo << ve->second.nome << q.field(2).value() << q.field(3).value() << produto.value() << QVariant() << q.field(5).value()
          << q.field(6).value() << dec(total) << dec(ve->second.taxa) << dec(total * ve->second.taxa * centesimo);
        if (!produto.isNull())
            codigos.inserir(codigoProduto);
        r.linhas.push_back(std::move(l));
        r.vendedorDaLinha.push_back(codigoVendedor);
        r.produtoDaLinha.push_back(codigoProduto);
        r.tipoDaLinha.push_back(t);
        if (aCadaLinha)
            aCadaLinha();
    }
}

// The rows of a stretch given their product's description; those of products that pay none left
// out. An item whose product is gone has neither code nor description, and pays.
void completarItensComissao(TItensComissao &r, const TProdutosComissao &produtos)
{
    size_t n = 0;
    for (size_t i = 0; i < r.linhas.size(); ++i) {
        QVariantList &l = r.linhas[i];
        if (!l[4].isNull()) {
            const auto it = produtos.find(r.produtoDaLinha[i]);
            if (it == produtos.end()) {
                l[4] = QVariant();
            } else {
                if (!it->second.paga)
                    continue;
                l[5] = it->second.descricao;
            }
        }
        if (n != i) {
            r.linhas[n] = std::move(l);
            r.vendedorDaLinha[n] = r.vendedorDaLinha[i];
            r.tipoDaLinha[n] = r.tipoDaLinha[i];
        }
        ++n;
    }
    r.linhas.resize(n);
    r.vendedorDaLinha.resize(n);
    r.tipoDaLinha.resize(n);
    r.produtoDaLinha = {};
}

// f(0) here and f(1) ... f(n - 1) each on a thread of its own (here too when no thread starts);
// returns once all have ended, raising the first failure.
void EmParalelo(size_t n, const std::function<void(size_t)> &f)
{
    std::vector<std::exception_ptr> falhas(n);
    auto rodar = [&](size_t i) {
        try {
            f(i);
        } catch (...) {
            falhas[i] = std::current_exception();
        }
    };
    std::vector<std::thread> fios;
    std::vector<size_t> aqui{0};
    for (size_t i = 1; i < n; ++i) {
        try {
            fios.emplace_back(rodar, i);
        } catch (...) {
            aqui.push_back(i);
        }
    }
    for (size_t i : aqui)
        rodar(i);
    for (std::thread &t : fios)
        t.join();
    for (const std::exception_ptr &e : falhas)
        if (e)
            std::rethrow_exception(e);
}

// The detailed commission's period is read in this many stretches of days: the print's connection
// reads them in order and, once it has read kLinhasAntesDoLado rows, gives the stretches it has
// not begun to side connections of their own, each read at the same time as the others.
constexpr int kTrechosComissao = 4;
constexpr size_t kLinhasAntesDoLado = 2000;

} // namespace

relatorio::TTabela ItensComissao(db::Connection &c, const TParComissao &p)
{
    TParComissao detalhado = p;
    detalhado.detalhado = true;
    TVendedoresComissao vendedores;
    {
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(QStringLiteral("select codigo, nome, cma, cmp from vendedores"));
        const int escala = std::max(q.fieldScale(2), q.fieldScale(3));
        while (q.next()) {
            const db::Field cma = q.field(2), cmp = q.field(3);
            const Decimal taxa = !cma.isNull() && !cma.asDecimal().isZero() ? cma.asDecimal() : !cmp.isNull() ? cmp.asDecimal() : Decimal();
            vendedores.emplace(q.field(0).asInt(), TVendedorComissao{q.field(1).value(), taxa.rescaled(escala)});
        }
    }
    // The items, by stretches of days. The product register, once the items read here have named
    // more products than kCadastroInteiro (when it would be read whole anyway), is read whole on
    // side connections too, in two halves at once. A stretch whose side read failed is read here
    // after the others; the products, when the register was not read whole aside, after the items.
    const QString sql = SqlComissao(detalhado);
    const bool aoLado = c.isOpen() && !c.sharedHasWrites();
    const db::ConnectionParams params = aoLado ? c.params() : db::ConnectionParams();
    const std::vector<std::pair<QDate, QDate>> trechos = paineis::FaixasDeDias(p.inicio, p.fim, aoLado ? kTrechosComissao : 1);
    std::vector<TItensComissao> partes(trechos.size());
    std::vector<std::unique_ptr<TLeituraAoLado>> leituras(trechos.size());
    // The register in two halves, the even codes and the odd ones, each on a side connection.
    TProdutosComissao cadastroLido[2];   // before their readers, which fill them until destroyed
    TLeituraAoLado cadastro[2];
    TCodigosProduto codigosAqui;      // the products named by the items read here
    size_t lidasAqui = 0;
    bool divididos = !aoLado;
    for (size_t i = 0; i < trechos.size(); ++i) {
        if (leituras[i])
            continue;
        TItensComissao &parte = partes[i];
        lerItensComissao(c, sql, trechos[i].first, trechos[i].second, vendedores, parte, codigosAqui, [&] {
            if (!aoLado)
                return;
            if (!divididos && ++lidasAqui > kLinhasAntesDoLado) {
                divididos = true;
                for (size_t j = i + 1; j < trechos.size(); ++j) {
                    auto leitura = std::make_unique<TLeituraAoLado>();
                    TItensComissao &outra = partes[j];
                    const auto [de, ate] = trechos[j];
                    if (leitura->iniciar(params, [&sql, &vendedores, &outra, de, ate](db::Connection &lateral) {
                            lerItensComissao(lateral, sql, de, ate, vendedores, outra, outra.codigos);
                        }))
                        leituras[j] = std::move(leitura);
                }
            }
            if (!cadastro[0].iniciada() && codigosAqui.size() > kCadastroInteiro)
                for (int metade : {0, 1})
                    cadastro[metade].iniciar(params, [&lido = cadastroLido[metade], metade](db::Connection &lateral) {
                        lerProdutosComissao(lateral, kSqlProdutosComissao + (metade == 0 ? QStringLiteral(" where mod(codigo, 2) = 0") : QStringLiteral(" where mod(codigo, 2) <> 0")), nullptr, lido);
                    });
        });
    }
    for (size_t i = 0; i < trechos.size(); ++i)
        if (leituras[i] && !leituras[i]->concluida()) {
            partes[i] = TItensComissao();
            lerItensComissao(c, sql, trechos[i].first, trechos[i].second, vendedores, partes[i], partes[i].codigos);
        }
    // Each product's description and commission flag read once (each is on many items), given to
    // the rows of every stretch at once; then the stretches' rows one after the other, in the
    // order of their days.
    TProdutosComissao produtos;
    const bool cadastroPar = cadastro[0].concluida();
    if (cadastro[1].concluida() && cadastroPar) {
        produtos = std::move(cadastroLido[0]);
        produtos.merge(cadastroLido[1]);
    } else {
        for (const TItensComissao &parte : partes)
            codigosAqui.juntar(parte.codigos);
        produtos = produtosDaComissao(c, codigosAqui.conjunto());
    }
    EmParalelo(partes.size(), [&](size_t i) { completarItensComissao(partes[i], produtos); });
    std::vector<QVariantList> linhas;
    std::vector<qint64> vendedorDaLinha;
    std::vector<int> tipoDaLinha;   // the position of the row's tipo among `tipos`
    QVariantList tipos;
    {
        size_t total = 0;
        for (const TItensComissao &parte : partes)
            total += parte.linhas.size();
        linhas.reserve(total);
        vendedorDaLinha.reserve(total);
        tipoDaLinha.reserve(total);
        for (TItensComissao &parte : partes) {
            std::vector<int> tipo(parte.tipos.size());
            for (size_t t = 0; t < tipo.size(); ++t) {
                const int k = int(tipos.indexOf(parte.tipos[t]));
                tipo[t] = k >= 0 ? k : int(tipos.size());
                if (k < 0)
                    tipos << parte.tipos[t];
            }
            for (size_t i = 0; i < parte.linhas.size(); ++i) {
                linhas.push_back(std::move(parte.linhas[i]));
                vendedorDaLinha.push_back(parte.vendedorDaLinha[i]);
                tipoDaLinha.push_back(tipo[size_t(parte.tipoDaLinha[i])]);
            }
            parte = TItensComissao();
        }
    }
    // Ordered by tipo, nome, numero, data_emissao as ORDER BY gives it. The texts of the first two
    // keys are few (the kinds of row, a name per salesperson): each is placed once by its rank
    // among them, and the rows are sorted on integers.
    auto ranks = [](const QVariantList &textos) {
        std::vector<int> posicoes(textos.size()), rank(textos.size());
        for (size_t i = 0; i < posicoes.size(); ++i)
            posicoes[i] = int(i);
        std::stable_sort(posicoes.begin(), posicoes.end(), [&](int a, int b) { return CompararComoBanco(textos[a], textos[b]) < 0; });
        for (size_t i = 0; i < posicoes.size(); ++i)
            rank[size_t(posicoes[i])] = i > 0 && CompararComoBanco(textos[posicoes[i - 1]], textos[posicoes[i]]) == 0
                                            ? rank[size_t(posicoes[i - 1])]
                                            : int(i);
        return rank;
    };
    const std::vector<int> rankTipo = ranks(tipos);
    QVariantList nomes;
    std::vector<qint64> codigosVendedores;
    for (const auto &[codigo, ve] : vendedores) {
        codigosVendedores.push_back(codigo);
        nomes << ve.nome;
    }
    const std::vector<int> rankNomes = ranks(nomes);
    std::unordered_map<qint64, int> rankVendedor;
    for (size_t i = 0; i < codigosVendedores.size(); ++i)
        rankVendedor.emplace(codigosVendedores[i], rankNomes[i]);
    struct TChave {
        int tipo, nome;
        qint64 numero, data;
        size_t posicao;
    };
    constexpr qint64 nulo = std::numeric_limits<qint64>::min();   // nulls first
    std::vector<TChave> chaves;
    chaves.reserve(linhas.size());
    bool inteiros = true;
    for (size_t i = 0; i < linhas.size() && inteiros; ++i) {
        const QVariant &numero = linhas[i][2], &data = linhas[i][3];
        const int tn = numero.userType();
        TChave k{rankTipo[size_t(tipoDaLinha[i])], rankVendedor.at(vendedorDaLinha[i]), nulo, nulo, i};
        if (!numero.isNull()) {
            inteiros = tn == QMetaType::Int || tn == QMetaType::LongLong || tn == QMetaType::Short;
            k.numero = numero.toLongLong();
        }
        if (!data.isNull()) {
            inteiros = inteiros && data.userType() == QMetaType::QDate;
            k.data = data.toDate().toJulianDay();
        }
        chaves.push_back(k);
    }
    if (inteiros) {
        std::sort(chaves.begin(), chaves.end(), [](const TChave &a, const TChave &b) {
            return std::tie(a.tipo, a.nome, a.numero, a.data, a.posicao) < std::tie(b.tipo, b.nome, b.numero, b.data, b.posicao);
        });
        std::vector<QVariantList> ordenadas;
        ordenadas.reserve(linhas.size());
        for (const TChave &k : chaves)
            ordenadas.push_back(std::move(linhas[k.posicao]));
        linhas = std::move(ordenadas);
    } else {
        OrdenarLinhas(linhas, {{0}, {1}, {2}, {3}});
    }
    relatorio::TTabela t({QStringLiteral("TIPO"), QStringLiteral("NOME"), QStringLiteral("NUMERO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("CODIGO"),
                          QStringLiteral("DESCRICAO"), QStringLiteral("QTD"), QStringLiteral("PRECO"), QStringLiteral("TOTAL"), QStringLiteral("PERC_COMISSAO"),
                          QStringLiteral("VALOR_COMISSAO")});
    for (QVariantList &l : linhas)
        t.adicionar(std::move(l));
    return t;
}

QString ParametroComissao(const TParComissao &p)
{
    return TextoPeriodo(p.inicio, p.fim) + QStringLiteral(" | EMPRESA: ") + p.empresa.texto + QStringLiteral(" | VENDEDORES:") + p.vendedor.texto;
}

relatorio::TRelatorio ImprimirComissao(const TContexto &c, const TParComissao &p)
{
    relatorio::TTabela t = p.detalhado ? ItensComissao(c.conexao, p) : Consultar(c.conexao, SqlComissao(p), periodo(p.inicio, p.fim));
    if (t.linhas() == 0)
        throw ENadaEncontrado(QStringLiteral("Nada encontrado"), QStringLiteral("Registros não encontrados."));
    relatorio::TRelatorio rel = ComEmpresa(c, p.detalhado ? QStringLiteral("RelComissaoDetalhado.xml") : QStringLiteral("RelComissaoResumido.xml"));
    rel.definirDados(p.detalhado ? QStringLiteral("frxDBDetalhado") : QStringLiteral("frxDBResumido"), std::move(t));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroComissao(p));
    return rel;
}

// --- Payment methods ---

QString SqlFPG(const TParFPG &p)
{
    const QString sql =
        p.detalhado
            ? QStringLiteral("select fpg.descricao, vm.codigo, vm.data_emissao, co.descricao caixa, usu.login, vf.total valor from vendas_fpg vf "
                             "left join forma_pagamento fpg on fpg.codigo=vf.id_forma join vendas_master vm on vm.codigo=vf.vendas_master "
                             "left join contas co on co.codigo=vm.fk_caixa left join usuarios usu on usu.codigo=vm.fk_usuario "
                             "where vf.situacao='F' and vm.data_emissao between :data1 and :data2 and coalesce(vf.tipo, '')<>'T' and vf.total>0 "
                             "/*where*/ order by 1, 2")
            : QStringLiteral("select fpg.descricao, sum(vf.TOTAL) valor from vendas_fpg vf left join forma_pagamento fpg on fpg.codigo=vf.id_forma "
                             "join vendas_master vm on vm.codigo=vf.vendas_master "
                             "where vf.situacao='F' and vm.data_emissao between :data1 and :data2 and coalesce(vf.tipo, '')<>'T' and vf.total>0 "
                             "/*where*/ group by 1 order by 1");
    return Encaixar(sql, QStringLiteral("/*where*/"), Condicao(QStringLiteral("vm.fkempresa"), p.empresa.codigo));
}

QString ParametroFPG(const TParFPG &p)
{
    return QStringLiteral("Empresa:") + p.empresa.texto + QStringLiteral(" | Período de :") + Data(p.periodo.inicio) + QStringLiteral(" até ")
           + Data(p.periodo.fim);
}

relatorio::TRelatorio ImprimirFPG(const TContexto &c, const TParFPG &p)
{
    TPeriodo per = p.periodo;
    per.fimPadrao = QDate(9999, 12, 1);
    relatorio::TRelatorio rel = ComEmpresa(c, p.detalhado ? QStringLiteral("RelVendasFPGD.xml") : QStringLiteral("RelVendasFpg.xml"));
    rel.definirDados(p.detalhado ? QStringLiteral("frxDBFPGD") : QStringLiteral("frxDBFPG"),
                     Consultar(c.conexao, SqlFPG(p), periodo(per.de(), per.ate())));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroFPG(p));
    return rel;
}

// --- Cash diary ---

QString SqlDiario(const TParDiario &p)
{
    const QString sql = QStringLiteral(" select cm.fkvenda as numero, cm.historico, usu.login, co.descricao, cm.data, cm.hora, cm.entrada, cm.saida,  "
                                       "cm.troca, cm.saldo from contas_movimento cm left join usuarios usu on usu.codigo=cm.id_usuario "
                                       "left join contas co on co.codigo=cm.id_conta_caixa WHERE DATA=:DATA /*where*/ order by cm.data, cm.hora,cm.fkvenda");
    return Encaixar(sql, QStringLiteral("/*where*/"),
                    Condicao(QStringLiteral("CM.ID_CONTA_CAIXA"), p.caixa.codigo) + Condicao(QStringLiteral("CM.ID_USUARIO"), p.usuario.codigo));
}

relatorio::TRelatorio ImprimirDiario(const TContexto &c, const TParDiario &p)
{
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelDiario.xml"));
    rel.definirDados(QStringLiteral("frxDBDiario"), Consultar(c.conexao, SqlDiario(p), {{QStringLiteral("DATA"), p.data}}));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QStringLiteral("DATA:") + Data(p.data));
    return rel;
}

// --- Changed prices ---

QString SqlPrecoAlterado()
{
    return QStringLiteral("select codigo, descricao, localizacao, pr_venda from produto where data_preco between :data1 and :data2 and "
                          "empresa=:empresa order by localizacao, descricao");
}

relatorio::TRelatorio ImprimirPrecoAlterado(const TContexto &c, const TPeriodo &periodoDado)
{
    TPeriodo per = periodoDado;
    per.inicioPadrao = QDate(1900, 1, 1);
    QVariantHash par = periodo(per.de(), per.ate());
    par.insert(QStringLiteral("empresa"), c.empresa);
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelProdutoPreco.xml"));
    rel.definirDados(QStringLiteral("frxDBProduto"), Consultar(c.conexao, SqlPrecoAlterado(), par));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), per.informado ? TextoPeriodo(per.inicio, per.fim) : QString());
    return rel;
}

// --- Product sales history ---

QString SqlHistorico(const TParHistorico &p, QVariantHash &par)
{
    QString cond;
    par.clear();
    par.insert(QStringLiteral("DATA1"), p.periodo.informado ? p.periodo.inicio : QDate(1000, 1, 1));
    par.insert(QStringLiteral("DATA2"), p.periodo.informado ? p.periodo.fim : QDate(9999, 12, 31));
    auto add = [&](const TItemPick &pick, const QString &coluna, const QString &nome) {
        if (pick.codigo == 0)
            return;
        cond += QStringLiteral(" AND %1 = :%2").arg(coluna, nome);
        par.insert(nome, pick.codigo);
    };
    add(p.produto, QStringLiteral("vd.id_produto"), QStringLiteral("PRODUTO"));
    add(p.grupo, QStringLiteral("pro.grupo"), QStringLiteral("GRUPO"));
    add(p.cliente, QStringLiteral("vm.id_cliente"), QStringLiteral("CLIENTE"));
    if (p.forma != THistorico::Cliente)
        add(p.vendedor, QStringLiteral("vm.fk_vendedor"), QStringLiteral("VENDEDOR"));
    const QString de = QStringLiteral(
        " from vendas_master vm join vendas_detalhe vd on vd.fkvenda = vm.codigo left join produto pro on pro.codigo = vd.id_produto "
        "left join grupo gr on gr.codigo = pro.grupo and gr.empresa = pro.empresa left join pessoa pes on pes.codigo = vm.id_cliente "
        "left join vendedores ve on ve.codigo = vm.fk_vendedor "
        "where vm.situacao = 'F' and vm.data_emissao between :DATA1 and :DATA2");
    QString sql;
    switch (p.forma) {
    case THistorico::Geral:
        sql = p.detalhado ? QStringLiteral("select vm.data_emissao data, vm.codigo numero, pro.codigo, pro.referencia, pro.descricao, "
                                           "coalesce(vd.qtd, 0) qtd, vd.total %1%2 order by 1, 3, 2")
                          // One row per product sold; ImprimirHistorico joins the rows of the products
                          // no longer registered into one and orders them by description and code.
                          : QStringLiteral("select pro.codigo, pro.referencia, pro.descricao, r.qtd, r.total from ("
                                           "select vd.id_produto, sum(coalesce(vd.qtd, 0)) qtd, sum(vd.total) total%1%2 group by 1) r "
                                           "left join produto pro on pro.codigo = r.id_produto");
        break;
    case THistorico::Cliente:
        sql = p.detalhado ? QStringLiteral("select vm.id_cliente idpessoa, pes.razao, vm.data_emissao data, vm.codigo numero, pro.codigo, "
                                           "pro.referencia, pro.descricao, gr.descricao grupo, coalesce(vd.qtd, 0) qtd, vd.total %1%2 "
                                           "order by 2, 1, 3, 5, 4")
                          : QStringLiteral("select vm.id_cliente idpessoa, pes.razao, pro.codigo, pro.descricao, gr.descricao grupo, "
                                           "sum(coalesce(vd.qtd, 0)) qtd, sum(vd.total) total %1%2 group by 1, 2, 3, 4, 5 order by 4, 3, 2, 1");
        break;
    case THistorico::Vendedor:
        sql = p.detalhado ? QStringLiteral("select vm.id_cliente idpessoa, pes.razao, ve.nome, vm.data_emissao data, vm.codigo numero, "
                                           "pro.codigo, pro.referencia, pro.descricao, gr.descricao grupo, coalesce(vd.qtd, 0) qtd, vd.total "
                                           "%1%2 order by 3, 4, 6, 5")
                          : QStringLiteral("select ve.nome, vm.id_cliente idpessoa, pes.razao, pro.codigo, pro.descricao, gr.descricao grupo, "
                                           "sum(coalesce(vd.qtd, 0)) qtd, sum(vd.total) total %1%2 group by 1, 2, 3, 4, 5, 6 "
                                           "order by 1, 5, 4, 3, 2");
        break;
    }
    // The general summary sums per product first and reads each product's row once; it joins
    // the product inside only for a group condition.
    const QString deItens = QStringLiteral(" from vendas_master vm join vendas_detalhe vd on vd.fkvenda = vm.codigo ")
                            + (p.grupo.codigo != 0 ? QStringLiteral("left join produto pro on pro.codigo = vd.id_produto ") : QString())
                            + QStringLiteral("where vm.situacao = 'F' and vm.data_emissao between :DATA1 and :DATA2");
    return p.forma == THistorico::Geral && !p.detalhado ? sql.arg(deItens, cond) : sql.arg(de, cond);
}

QString ParametroHistorico(const TParHistorico &p)
{
    QString s;
    if (p.cliente.codigo != 0)
        s += QStringLiteral("CLIENTE:") + p.cliente.texto;
    if (p.forma == THistorico::Geral && p.vendedor.codigo != 0)
        s += QStringLiteral(" VENDEDOR:") + p.vendedor.texto;
    if (p.forma != THistorico::Vendedor && p.grupo.codigo != 0)
        s += QStringLiteral(" GRUPO:") + p.grupo.texto;
    if (p.periodo.informado)
        s += QStringLiteral(" PERÍODO DE:") + Data(p.periodo.inicio) + QStringLiteral(" ATÉ ") + Data(p.periodo.fim);
    return s.isEmpty() ? QStringLiteral("<Todos>") : s;
}

QString ModeloHistorico(const TParHistorico &p)
{
    switch (p.forma) {
    case THistorico::Geral: return p.detalhado ? QStringLiteral("RelHistoricoVendaProduto.xml") : QStringLiteral("RelProdutoVendaR.xml");
    case THistorico::Cliente:
        return p.detalhado ? QStringLiteral("RelHistoricoVendaProdutoCliente.xml") : QStringLiteral("RelHistoricoVendaProdutoClienteR.xml");
    case THistorico::Vendedor:
        return p.detalhado ? QStringLiteral("RelHistoricoVendaProdutoVdd.xml") : QStringLiteral("RelHistoricoVendaProdutoVddR.xml");
    }
    return {};
}

namespace {

// The general summary: a row per registered product; the products no longer registered (no
// code, reference or description) summed into one row; ordered by description, then code.
relatorio::TTabela ResumoGeralHistorico(db::Connection &c, const QString &sql, const QVariantHash &par)
{
    std::vector<QVariantList> linhas;
    QStringList colunas;
    {
        db::Connection::ReadingScope leitura(c);
        db::Query q(c, &c.reading());
        q.exec(sql, par);
        for (int i = 0; i < q.fieldCount(); ++i)
            colunas << q.fieldName(i);
        int semCadastro = -1;
        while (q.next()) {
            QVariantList l{q.field(0).value(), q.field(1).value(), q.field(2).value(), q.field(3).value(), q.field(4).value()};
            if (!l[0].isNull() || !l[1].isNull() || !l[2].isNull()) {
                linhas.push_back(std::move(l));
                continue;
            }
            if (semCadastro < 0) {
                semCadastro = int(linhas.size());
                linhas.push_back(std::move(l));
                continue;
            }
            QVariantList &s = linhas[size_t(semCadastro)];
            for (int i : {3, 4})
                if (!l[i].isNull())
                    s[i] = s[i].isNull() ? l[i] : dec(LerDecimal(s[i]) + LerDecimal(l[i]));
        }
    }
    OrdenarLinhas(linhas, {{2}, {0}});
    relatorio::TTabela t(colunas);
    for (QVariantList &l : linhas)
        t.adicionar(std::move(l));
    return t;
}

} // namespace

relatorio::TRelatorio ImprimirHistorico(const TContexto &c, const TParHistorico &p)
{
    QVariantHash par;
    const QString sql = SqlHistorico(p, par);
    relatorio::TRelatorio rel = ComEmpresa(c, ModeloHistorico(p));
    rel.definirDados(p.detalhado ? QStringLiteral("frxDBHistorico") : QStringLiteral("frxDBHistoricoR"),
                     p.forma == THistorico::Geral && !p.detalhado ? ResumoGeralHistorico(c.conexao, sql, par) : Consultar(c.conexao, sql, par));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), ParametroHistorico(p));
    return rel;
}

// --- ABC curve ---

relatorio::TTabela CurvaABC(const TContexto &c, const TParCurvaABC &p)
{
    // One row per product sold, ranked here by value (descending, nulls last) and code, as
    // "order by 4 desc, 1" ranks them: the engine would sort the rows with their descriptions.
    QString sql = QStringLiteral("select r.id_produto, pro.descricao, r.qtd, r.total from (select vd.id_produto, sum(vd.qtd) qtd, sum(vd.total) total "
                                 "from vendas_master vm join vendas_detalhe vd on vd.fkvenda=vm.codigo "
                                 "where vm.situacao = 'F' and vm.data_emissao between :data1 and :data2 /*where*/ "
                                 "group by 1) r left join produto pro on pro.codigo=r.id_produto");
    sql = Encaixar(sql, QStringLiteral("/*where*/"), Condicao(QStringLiteral("vm.fkempresa"), p.empresa.codigo));
    TPeriodo per = p.periodo;
    per.inicioPadrao = QDate(1000, 1, 1);
    struct Linha {
        QVariant id, descricao;
        Decimal qtd, total, percentual;
        QChar curva;
        qint64 codigo = 0;
        bool semTotal = false;
    };
    std::vector<Linha> linhas;
    {
        db::Connection::ReadingScope leitura(c.conexao);
        db::Query q(c.conexao, &c.conexao.reading());
        q.exec(sql, periodo(per.de(), per.ate()));
        auto decimal = [](const db::Field &f) { return f.isNull() ? Decimal() : f.asDecimal(); };
        while (q.next()) {
            Linha l{q.field(0).value(), q.field(1).value(), decimal(q.field(2)), decimal(q.field(3)), Decimal(0, 4), {}, 0, q.field(3).isNull()};
            l.codigo = l.id.toLongLong();
            linhas.push_back(std::move(l));
        }
    }
    std::sort(linhas.begin(), linhas.end(), [](const Linha &a, const Linha &b) {
        if (a.semTotal != b.semTotal)
            return b.semTotal;
        if (a.total != b.total)
            return b.total < a.total;
        return a.codigo < b.codigo;
    });
    Decimal total;
    for (const Linha &l : linhas)
        total += l.total;
    Decimal acumulado;
    for (size_t i = 0; i < linhas.size(); ++i) {
        Linha &l = linhas[i];
        acumulado += l.total;
        if (total > Decimal())
            l.percentual = (acumulado * Decimal::fromInt(100)).divided(total, 4);
        l.curva = ClasseABC(l.percentual, i == 0);
    }
    std::stable_sort(linhas.begin(), linhas.end(), [](const Linha &a, const Linha &b) {
        if (a.curva != b.curva)
            return a.curva < b.curva;
        return a.total > b.total;
    });
    relatorio::TTabela t({QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"), QStringLiteral("QTD"), QStringLiteral("TOTAL"),
                          QStringLiteral("PERCENTUAL"), QStringLiteral("CURVA"), QStringLiteral("FKEMPRESA")});
    const QVariant empresa = p.empresa.codigo == 0 ? QVariant() : QVariant(p.empresa.codigo);
    for (Linha &l : linhas)
        t.adicionar({std::move(l.id), std::move(l.descricao), dec(l.qtd), dec(l.total), dec(l.percentual), QString(l.curva), empresa});
    return t;
}

relatorio::TRelatorio ImprimirCurvaABC(const TContexto &c, const TParCurvaABC &p)
{
    relatorio::TTabela t = CurvaABC(c, p);
    if (t.linhas() == 0)
        throw ENadaEncontrado(QStringLiteral("Nada encontrado"), QStringLiteral("Não existe nenhum registro para ser visualizado!"));
    relatorio::TRelatorio rel = ComEmpresa(c, QStringLiteral("RelCurvaABC.xml"));
    rel.definirDados(QStringLiteral("frxDBVendas"), std::move(t));
    rel.definirVariavel(QStringLiteral("PARAMETRO"), p.periodo.informado ? TextoPeriodo(p.periodo.inicio, p.periodo.fim) : QStringLiteral("TODOS"));
    return rel;
}

// --- Birthdays ---

bool LerDiaMes(const QString &texto, int &dia, int &mes)
{
    bool ok1 = false, ok2 = false;
    dia = texto.mid(0, 2).toInt(&ok1);
    mes = texto.mid(3, 2).toInt(&ok2);
    return ok1 && ok2 && dia >= 1 && dia <= 31 && mes >= 1 && mes <= 12;
}

QString SqlAniversariantes(const TParAniversario &p)
{
    // The window is a span of (month, day): from the first to the second, wrapping at the year end.
    const QString chave = QStringLiteral("(EXTRACT(MONTH FROM p.dt_nasc) * 100 + EXTRACT(DAY FROM p.dt_nasc))");
    const bool vira = p.mes1 * 100 + p.dia1 > p.mes2 * 100 + p.dia2;
    static const char *ordens[] = {" ORDER BY RAZAO", " ORDER BY CODIGO", " ORDER BY DT_NASC"};
    return QStringLiteral("SELECT p.codigo, p.razao, p.fantasia, p.celular1, p.celular2, p.endereco, p.municipio, p.dt_nasc FROM pessoa p "
                          "WHERE p.dt_nasc IS NOT NULL AND ")
           + (vira ? QStringLiteral("(%1 >= :INICIO OR %1 <= :FIM)").arg(chave) : QStringLiteral("%1 BETWEEN :INICIO AND :FIM").arg(chave))
           + QLatin1String(ordens[std::clamp(p.ordem, 0, 2)]);
}

QVariantHash ParametrosAniversariantes(const TParAniversario &p)
{
    return {{QStringLiteral("INICIO"), p.mes1 * 100 + p.dia1}, {QStringLiteral("FIM"), p.mes2 * 100 + p.dia2}};
}

relatorio::TTabela Aniversariantes(const TContexto &c, const TParAniversario &p)
{
    return Consultar(c.conexao, SqlAniversariantes(p), ParametrosAniversariantes(p));
}

relatorio::TRelatorio ImprimirAniversariantes(const TContexto &c, const relatorio::TTabela &lista)
{
    relatorio::TRelatorio rel = CarregarModelo(c.pastaRelatorios, QStringLiteral("RelAniversariante.xml"));
    rel.definirDados(QStringLiteral("frxDbEmpresa"), TabelaEmpresa(c.conexao, c.empresa));
    rel.definirDados(QStringLiteral("frxDBEmpresa"), TabelaEmpresa(c.conexao, c.empresa));
    rel.definirDados(QStringLiteral("frxDbAniversariante"), lista);
    rel.definirVariavel(QStringLiteral("PARAMETRO"), QString());
    rel.definirVariavel(QStringLiteral("EMITIDO"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    return rel;
}

} // namespace relatorios
