#include "checkout/BuscaProdutoVuk.h"
#include "catalogue/IndiceDescricoesVuk.h"
#include "checkout/RelogioVuk.h"

#include "catalogue/PrecoVenda.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/FuncoesDiversas.h"

#include "checkout/Arredondamento.h"

#include <QRegularExpression>

namespace vuk {

namespace {

QString empresa(TDados &d, const QString &coluna, bool &existe)
{
    const TConsulta &e = d.qryEmpresa;
    existe = e.Ativa() && !e.Vazia() && e.TemCampo(coluna);
    return existe ? e.Texto(coluna).trimmed() : QString();
}

// Products read by code at a time when the search walks the descriptions in memory.
constexpr int kPorCodigos = 50;

bool soDigitosBuscaProdutoVuk(const QString &s)
{
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return !s.isEmpty();
}


} // namespace

QString MontarSqlProduto(bool mostrarFoto, bool somenteComEstoque)
{
    QString sql = QStringLiteral(
        "SELECT PRO.CODIGO, PRO.DESCRICAO, PRO.CFOP, PRO.CODBARRA, PRO.NCM, PRO.REFERENCIA, PRO.PR_VENDA, PRO.PRECO_ATACADO, "
        "PRO.QTD_ATACADO, PRO.QTD_ATUAL, PRO.QTD_FISCAL, PRO.PR_CUSTO, PRO.UNIDADE, PRO.EFISCAL, PRO.E_MEDIO, PRO.LOCALIZACAO, "
        "PRO.PRODUTO_PESADO, PRO.PRECO_PROMO_VAREJO, PRO.PRECO_PROMO_ATACADO, PRO.PRECO_VARIAVEL, PRO.DESCONTO, "
        "PRO.INICIO_PROMOCAO, PRO.FIM_PROMOCAO, PRO.SERVICO, PRO.REMEDIO, PRO.GRADE, PRO.SERIAL, PRO.PREFIXO_BALANCA");
    sql += mostrarFoto ? QStringLiteral(", PRO.FOTO ") : QStringLiteral(", CAST(NULL AS BLOB) AS FOTO ");
    sql += QStringLiteral(" FROM PRODUTO PRO");
    sql += somenteComEstoque ? QStringLiteral(" WHERE (PRO.EMPRESA=:EMP) and (PRO.QTD_ATUAL>0) AND (PRO.ATIVO='S') /*where*/")
                             : QStringLiteral(" WHERE (PRO.EMPRESA=:EMP) AND (PRO.ATIVO='S') /*where*/");
    return sql;
}

QString SqlBuscaDescricao(const QString &base, bool inicio)
{
    QString sql = base;
    // A plain start of a description walks only its range of the description index. A pattern
    // (by part, or with wildcards typed) has to test the descriptions one by one in order until it
    // has its first page: it walks the narrow copy of the descriptions (PRODUTO's rows are wide)
    // by the company's range of its (EMPRESA, DESCRICAO) index and reads PRODUTO only for the
    // rows that matched. The outer join keeps that copy as the outer stream, so the walk stops at
    // the 50th row instead of sorting every match; PRODUTO's conditions still drop the rows whose
    // product does not qualify, as an inner join would.
    // Case and accents aside: "agua" finds "ÁGUA".
    if (inicio) {
        sql.replace(QStringLiteral("/*where*/"), QStringLiteral(" AND (PRO.DESCRICAO COLLATE UNICODE_CI_AI STARTING WITH :DESCRICAO) "
                                                                "ORDER BY DESCRICAO"));
    } else {
        sql.replace(QStringLiteral(" FROM PRODUTO PRO "),
                    QStringLiteral(" FROM PRODUTO_DESCRICAO_BUSCA BUSCA LEFT JOIN PRODUTO PRO ON PRO.CODIGO = BUSCA.CODIGO "));
        sql.replace(QStringLiteral("/*where*/"), QStringLiteral(" AND (BUSCA.EMPRESA = :EMP) AND (BUSCA.DESCRICAO COLLATE UNICODE_CI_AI LIKE :DESCRICAO) "
                                                                "ORDER BY BUSCA.EMPRESA, BUSCA.DESCRICAO"));
    }
    static const QRegularExpression select(QStringLiteral("SELECT\\s+PRO\\.CODIGO"), QRegularExpression::CaseInsensitiveOption);
    const auto m = select.match(sql);
    if (m.hasMatch())
        sql.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("SELECT FIRST 50 PRO.CODIGO"));
    return sql;
}

db::Decimal CalcularPrecoVirtual(const TCandidatoVuk &p, const QString &entrada, const QString &quantidade, int cliente)
{
    const QString t = entrada.trimmed();
    const int ast = t.indexOf(QLatin1Char('*'));
    const db::Decimal um(1, 0);
    const db::Decimal qtd = ast >= 1 ? LerDecimal(t.left(ast), um) : LerDecimal(quantidade, um);
    db::Decimal preco;
    if (TPrecoVenda::PrecoParaCliente(cliente, p.Codigo, p.PrVenda, preco))
        return preco;
    const bool etiqueta = !p.PrefixoBalanca.trimmed().isEmpty();
    return TPrecoVenda::PrecoPorFaixa(qtd, p.FimPromocao, p.InicioPromocao, etiqueta ? db::Decimal() : p.PromoAtacado,
                                      p.PromoVarejo, etiqueta ? db::Decimal() : p.QtdAtacado,
                                      etiqueta ? db::Decimal() : p.PrecoAtacado, p.PrVenda);
}

TBuscaProdutoVuk::TBuscaProdutoVuk(TDados &dados) : dados_(dados)
{
    bool existe = false;
    const QString foto = empresa(dados_, QStringLiteral("EXIBIR_FOTO_PRODUTO"), existe);
    const bool mostrarFoto = !existe || foto == QLatin1String("S");
    const bool estoque = empresa(dados_, QStringLiteral("CHECA_ESTOQUE_FISCAL"), existe) == QLatin1String("N");
    base_ = MontarSqlProduto(mostrarFoto, estoque);
}

TBuscaProdutoVuk::~TBuscaProdutoVuk() = default;

bool TBuscaProdutoVuk::porParte() const
{
    bool existe = false;
    return empresa(dados_, QStringLiteral("PESQUISA_POR_PARTE"), existe) == QLatin1String("S");
}

void TBuscaProdutoVuk::Preparar()
{
    if (!indice_)
        indice_ = TIndiceDescricoesVuk::Da(dados_.Conexao);
    // The descriptions and the statement the searches read the products with, both ready before
    // the first search: none of them pays their load.
    if (indice_->Atualizar())
        prepararPorCodigos();
}

void TBuscaProdutoVuk::prepararPorCodigos()
{
    if (porCodigos_)
        return;
    QStringList codigos;
    for (int i = 0; i < kPorCodigos; ++i)
        codigos << QStringLiteral(":C%1").arg(i);
    QString sql = base_;
    sql.replace(QStringLiteral("/*where*/"), QStringLiteral(" AND (PRO.CODIGO IN (%1))").arg(codigos.join(QStringLiteral(", "))));
    porCodigos_ = std::make_unique<db::Query>(dados_.Conexao);
    porCodigos_->prepare(sql);
}

qint64 TBuscaProdutoVuk::agora() const
{
    return MilissegundosAgora(Relogio);
}

bool TBuscaProdutoVuk::TextoAlterado(const QString &texto, int pagina, bool programa)
{
    EntradaAtual = texto;
    if (programa)
        return false;
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        agendado_ = false;
        return false;
    }
    previa_ = texto;
    busca_.clear();
    bool mostrar = false;
    if (!soDigitosBuscaProdutoVuk(t)) {
        const int ast = t.indexOf(QLatin1Char('*'));
        const QString parte = (ast >= 0 ? t.mid(ast + 1) : t).trimmed();
        if (!parte.isEmpty()) {
            busca_ = parte;
            mostrar = true;
        }
    }
    pagina_ = pagina;
    prazo_ = agora() + PausaMs;
    agendado_ = true;
    return mostrar;
}

bool TBuscaProdutoVuk::Tick(int paginaAtual)
{
    if (!agendado_ || agora() < prazo_)
        return false;
    agendado_ = false;
    if (pagina_ >= 0 && paginaAtual != pagina_)
        return false; // typed on another page: dropped
    if (!previa_.isEmpty() && Previa)
        Previa(previa_);
    if (!busca_.trimmed().isEmpty()) {
        Lista = PesquisarPorDescricao(busca_, Empresa);
        if (Listou)
            Listou(Lista);
    }
    return true;
}

void TBuscaProdutoVuk::ExecutarBuscaPendente()
{
    if (!agendado_)
        return;
    agendado_ = false;
    if (!busca_.trimmed().isEmpty()) {
        Lista = PesquisarPorDescricao(busca_, Empresa);
        if (Listou)
            Listou(Lista);
    }
}

TCandidatoVuk TBuscaProdutoVuk::candidato(const db::Query &q) const
{
    auto dec = [&](const char *c) {
        const db::Field f = q.field(QString::fromLatin1(c));
        return f.isNull() ? db::Decimal() : f.asDecimal();
    };
    TCandidatoVuk p;
    p.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    p.Descricao = q.field(QStringLiteral("DESCRICAO")).asString().trimmed();
    p.CodBarra = q.field(QStringLiteral("CODBARRA")).asString().trimmed();
    p.Unidade = q.field(QStringLiteral("UNIDADE")).asString().trimmed();
    p.PrefixoBalanca = q.field(QStringLiteral("PREFIXO_BALANCA")).asString().trimmed();
    p.Localizacao = q.field(QStringLiteral("LOCALIZACAO")).asString().trimmed();
    p.PrVenda = dec("PR_VENDA");
    p.PrecoAtacado = dec("PRECO_ATACADO");
    p.QtdAtacado = dec("QTD_ATACADO");
    p.QtdAtual = dec("QTD_ATUAL");
    p.QtdFiscal = dec("QTD_FISCAL");
    p.PromoVarejo = dec("PRECO_PROMO_VAREJO");
    p.PromoAtacado = dec("PRECO_PROMO_ATACADO");
    p.InicioPromocao = q.field(QStringLiteral("INICIO_PROMOCAO")).asDate();
    p.FimPromocao = q.field(QStringLiteral("FIM_PROMOCAO")).asDate();
    p.TemFoto = !q.field(QStringLiteral("FOTO")).isNull();
    p.VirtualPreco = CalcularPrecoVirtual(p, EntradaAtual, Quantidade, Cliente);
    return p;
}

// The description search over the descriptions in memory (by part, or from the start when
// `inicio`), case and accents aside: their matches in the
// index's order, whose PRODUTO rows are read by code, blocks at a time, with the query's own
// conditions and the description tested again. `feita` is false when the
// text has wildcards of its own or the descriptions could not be read: the caller uses SQL.
QVector<TCandidatoVuk> TBuscaProdutoVuk::porIndice(const QString &texto, int empresaBusca, bool inicio, bool &feita)
{
    feita = false;
    QVector<TCandidatoVuk> r;
    if (texto.contains(QLatin1Char('%')) || texto.contains(QLatin1Char('_')))
        return r;
    if (!indice_)
        indice_ = TIndiceDescricoesVuk::Da(dados_.Conexao);
    if (!indice_->Atualizar())
        return r;
    feita = true;
    prepararPorCodigos();
    const QByteArray trecho = texto.toUtf8();
    const QString dobrado = TextoDeBusca(texto);
    std::vector<int> bloco;
    auto ler = [&] {
        if (bloco.empty())
            return;
        db::Query &q = *porCodigos_;
        // Committed rows (and this program's own work while its transaction is open), without
        // starting the shared transaction.
        q.setTransaction(&dados_.Conexao.reading());
        q.bind(QStringLiteral("EMP"), empresaBusca);
        for (int i = 0; i < kPorCodigos; ++i)
            q.bind(QStringLiteral("C%1").arg(i), bloco[std::min(size_t(i), bloco.size() - 1)]);
        q.exec();
        QHash<int, TCandidatoVuk> achados;
        while (q.next()) {
            // The description as the row has it now: one renamed since the descriptions were
            // read is not shown.
            const QString agora = TextoDeBusca(q.field(QStringLiteral("DESCRICAO")).asString());
            if (inicio ? !agora.startsWith(dobrado) : !agora.contains(dobrado))
                continue;
            TCandidatoVuk p = candidato(q);
            achados.insert(p.Codigo, p);
        }
        for (int c : bloco) {
            const auto it = achados.constFind(c);
            if (it != achados.constEnd() && r.size() < 50)
                r.push_back(*it);
        }
        bloco.clear();
    };
    indice_->Percorrer(empresaBusca, trecho, [&](int codigo) {
        bloco.push_back(codigo);
        if (int(bloco.size()) == kPorCodigos)
            ler();
        return r.size() < 50;
    }, inicio);
    if (r.size() < 50)
        ler();
    return r;
}

QVector<TCandidatoVuk> TBuscaProdutoVuk::PesquisarPorDescricao(const QString &texto, int empresaVenda)
{
    const bool parte = porParte();
    const int emp = empresaVenda > 0 ? empresaVenda : dados_.idEmpresa;
    // "texto%" without wildcards of its own is the same as starting with the text.
    const bool inicio = !parte && !texto.contains(QLatin1Char('%')) && !texto.contains(QLatin1Char('_'));
    bool feita = false;
    QVector<TCandidatoVuk> r = porIndice(texto, emp, inicio, feita);
    if (feita)
        return r;
    const QString padrao = parte ? QLatin1Char('%') + texto + QLatin1Char('%') : inicio ? texto : texto + QLatin1Char('%');
    db::Query q(dados_.Conexao);
    q.exec(SqlBuscaDescricao(base_, inicio), {{QStringLiteral("EMP"), emp}, {QStringLiteral("DESCRICAO"), padrao}});
    while (q.next())
        r.push_back(candidato(q));
    return r;
}

} // namespace vuk
