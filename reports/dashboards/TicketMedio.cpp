#include "reports/dashboards/TicketMedio.h"

#include "platform/db/Database.h"
#include "platform/db/ListasDeCodigos.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

namespace paineis {

namespace {

QString Valor(const db::Field &f, char tipo)
{
    switch (tipo) {
    case 'i': return NumeroJson(f.asInt());
    case 'n': return NumeroJson(f.isNull() ? db::Decimal() : f.asDecimal(), 4);
    case 'd': return DataJson(f.asDate());
    default: return TextoJson(f.asString().trimmed());
    }
}

} // namespace

QString TTicketMedio::NomeCanal(const QString &Codigo)
{
    const QString c = Codigo.trimmed().toUpper();
    if (c.isEmpty() || c == QLatin1String("VUK"))
        return QStringLiteral("Vuk / Balcão");
    if (c == QLatin1String("TOLVEX"))
        return QStringLiteral("Tolvisa");
    if (c == QLatin1String("DELIVERY"))
        return QStringLiteral("Delivery");
    if (c == QLatin1String("RESTAURANTE"))
        return QStringLiteral("Mesas / Comanda");
    if (c == QLatin1String("ECF"))
        return QStringLiteral("ECF");
    if (c == QLatin1String("ONLINE"))
        return QStringLiteral("Loja online");
    return Codigo.trimmed();
}

std::unique_ptr<db::Query> TTicketMedio::AbrirConsulta(const QString &Sql)
{
    return Abrir(FConexao, Sql, FPeriodo);
}

void TTicketMedio::AcrescentarLista(QString &Saida, const QString &Chave, const QString &Sql,
                                    const std::vector<TCampoJson> &Campos)
{
    auto q = AbrirConsulta(Sql);
    Saida += QLatin1Char(',') + Chave + QLatin1String(":[");
    bool primeiro = true;
    while (q->next()) {
        if (!primeiro)
            Saida += QLatin1Char(',');
        primeiro = false;
        Saida += QLatin1Char('{');
        for (size_t i = 0; i < Campos.size(); ++i) {
            if (i)
                Saida += QLatin1Char(',');
            Saida += Campos[i].Nome + QLatin1Char(':') + Valor(q->field(Campos[i].Coluna), Campos[i].Tipo);
        }
        Saida += QLatin1Char('}');
    }
    Saida += QLatin1Char(']');
}

namespace {

// One group of a list: its count, its sum and, where the list counts sales, the sales seen.
struct TGrupo {
    qint64 Q = 0;
    db::Decimal V;
    db::Decimal Qtd; // products: the quantity sold
};

// A text group's key as the database groups it: trailing blanks do not count, and a missing
// text is a group of its own.
QString ChaveTexto(const db::Field &f)
{
    if (f.isNull())
        return QStringLiteral("\x01");
    QString t = f.asString();
    int n = t.size();
    while (n > 0 && t.at(n - 1) == QLatin1Char(' '))
        --n;
    t.truncate(n);
    return t;
}

// The text without the blanks around it, as the database's TRIM.
QString SemBrancos(const QString &t)
{
    int i = 0, n = t.size();
    while (i < n && t.at(i) == QLatin1Char(' '))
        ++i;
    while (n > i && t.at(n - 1) == QLatin1Char(' '))
        --n;
    return t.mid(i, n - i);
}

// The codes of the period's finished sales. Sales are numbered as they are made, so a period's
// codes usually lie close together: then its items and payment rows are read as one range of
// their sale index, and those of other sales in the range left out here, instead of walking the
// period's sales again with one index lookup per sale.
struct TCodigosDoPeriodo {
    qint64 Qtd = 0, Menor = 0, Maior = 0;
    std::vector<qint64> Codigos;
    std::vector<bool> Presente; // by code - Menor, once they are known to lie together
    void Acrescentar(qint64 c)
    {
        Menor = Qtd ? std::min(Menor, c) : c;
        Maior = Qtd ? std::max(Maior, c) : c;
        ++Qtd;
        Codigos.push_back(c);
    }
    // Whether a code in the range is one of them.
    bool Contem(qint64 c)
    {
        if (Presente.empty()) {
            Presente.assign(size_t(Maior - Menor + 1), false);
            for (const qint64 x : Codigos)
                Presente[size_t(x - Menor)] = true;
        }
        return c >= Menor && c <= Maior && Presente[size_t(c - Menor)];
    }
    // Few codes of other sales among them.
    bool Juntas() const { return Qtd > 0 && Maior - Menor < 2 * Qtd; }
    // The range condition on the sale column, when they lie together.
    QString Faixa(const QString &Coluna) const
    {
        return Juntas() ? QStringLiteral(" AND %1 BETWEEN %2 AND %3").arg(Coluna).arg(Menor).arg(Maior) : QString();
    }
};

// Product indexes by code: a table over the span of the codes when they lie close together,
// a hash otherwise.
class TIndicePorCodigo {
public:
    TIndicePorCodigo(qint64 Menor, qint64 Maior, size_t Qtd)
    {
        if (Maior >= Menor && Maior - Menor < 4 * qint64(Qtd) + 1024) {
            FMenor = Menor;
            FTabela.assign(size_t(Maior - Menor + 1), -1);
        }
    }
    // -1 when the code has none.
    int Achar(qint64 Codigo) const
    {
        if (!FTabela.empty())
            return Codigo >= FMenor && Codigo - FMenor < qint64(FTabela.size()) ? FTabela[size_t(Codigo - FMenor)] : -1;
        const auto it = FHash.constFind(Codigo);
        return it == FHash.constEnd() ? -1 : *it;
    }
    // A code of the span given.
    void Guardar(qint64 Codigo, int Indice)
    {
        if (!FTabela.empty())
            FTabela[size_t(Codigo - FMenor)] = Indice;
        else
            FHash.insert(Codigo, Indice);
    }

private:
    qint64 FMenor = 0;
    std::vector<int> FTabela;
    QHash<qint64, int> FHash;
};

// A group key with its hash, taken where the key is read.
struct TChave {
    QString Texto;
    size_t Hash = 0;
    TChave() = default;
    explicit TChave(QString t) : Texto(std::move(t)), Hash(qHash(Texto)) {}
};

QString NomeDaChave(const QString &Chave)
{
    return Chave == QLatin1String("\x01") ? QString() : Chave.trimmed();
}

// The groups of a text list ordered by their sum, largest first (equal sums by key), cut at
// Limite when it is above 0.
std::vector<std::pair<QString, const TGrupo *>> PorValor(std::vector<std::pair<QString, const TGrupo *>> v, int Limite)
{
    const auto antes = [](const auto &a, const auto &b) {
        if (a.second->V != b.second->V)
            return a.second->V > b.second->V;
        return a.first < b.first;
    };
    // The keys differ, so the first Limite of a partial sort are those of a whole one.
    if (Limite > 0 && int(v.size()) > Limite) {
        std::partial_sort(v.begin(), v.begin() + Limite, v.end(), antes);
        v.resize(Limite);
    } else {
        std::sort(v.begin(), v.end(), antes);
    }
    return v;
}

std::vector<std::pair<QString, const TGrupo *>> PorValor(const QHash<QString, TGrupo> &Grupos, int Limite)
{
    std::vector<std::pair<QString, const TGrupo *>> v;
    v.reserve(Grupos.size());
    for (auto it = Grupos.cbegin(); it != Grupos.cend(); ++it)
        v.emplace_back(it.key(), &it.value());
    return PorValor(std::move(v), Limite);
}

void Lista(QString &s, const char *Chave, const std::vector<std::pair<QString, const TGrupo *>> &Grupos)
{
    s += QLatin1Char(',') + QLatin1String(Chave) + QLatin1String(":[");
    for (size_t i = 0; i < Grupos.size(); ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QLatin1String("{n:") + TextoJson(NomeDaChave(Grupos[i].first)) + QLatin1String(",q:") +
             NumeroJson(Grupos[i].second->Q) + QLatin1String(",v:") + NumeroJson(Grupos[i].second->V, 4) + QLatin1Char('}');
    }
    s += QLatin1Char(']');
}

} // namespace

namespace {

// A finished or cancelled sale of the period as read.
struct TVendaLida {
    qint64 Codigo;
    QDate Data;
    int Hora; // -1 without a time
    bool Cancelada;
    bool TemDesconto;
    int Vendedor; // -1 without one
    db::Decimal Total, Desconto;
    QString Tela;
};

// An item or a payment row of a sale as read.
struct TLinhaLida {
    qint64 Venda;
    qint64 Codigo; // the product or the method; -1 for none
    bool TemA, TemB;
    db::Decimal A, B; // items: quantity, total; payments: value, change
};

QString Entre(const QString &Coluna, const std::pair<qint64, qint64> &f)
{
    return QStringLiteral(" AND %1 BETWEEN %2 AND %3").arg(Coluna).arg(f.first).arg(f.second);
}

void LerLinhas(db::Query &q, std::vector<TLinhaLida> &Saida)
{
    while (q.next()) {
        TLinhaLida l;
        l.Venda = q.field(0).asInt();
        const db::Field fc = q.field(1);
        l.Codigo = fc.isNull() ? -1 : fc.asInt();
        l.TemA = !q.field(2).isNull();
        if (l.TemA)
            l.A = q.field(2).asDecimal();
        l.TemB = !q.field(3).isNull();
        if (l.TemB)
            l.B = q.field(3).asDecimal();
        Saida.push_back(std::move(l));
    }
}

// How many parts the period's sales, its items and the comparison run are read in at once.
constexpr int PartesVendas = 3;
constexpr int PartesItens = 3;
constexpr int PartesPagamentos = 2;
constexpr int PartesAnterior = 6;
constexpr int PartesCadastro = 3;

} // namespace

std::unique_ptr<db::Query> TTicketMedio::Abrir(db::Connection &Conexao, const QString &Sql, const TPeriodoPainel &Periodo) const
{
    auto q = std::make_unique<db::Query>(Conexao, &Conexao.reading());
    q->prepare(Sql);
    const QStringList nomes = q->paramNames();
    auto ligar = [&](const char *nome, const QVariant &v) {
        if (nomes.contains(QLatin1String(nome)))
            q->bind(QLatin1String(nome), v);
    };
    ligar("EMP", FEmpresa);
    ligar("DI", Periodo.Ini);
    ligar("DF", Periodo.Fim);
    ligar("DIANT", Periodo.IniAnt);
    ligar("DFANT", Periodo.FimAnt);
    q->exec();
    return q;
}

QString TTicketMedio::MontarDados(const TPeriodoPainel &Periodo, const QDateTime &Agora)
{
    FPeriodo = Periodo;
    QString s;
    s.reserve(64 * 1024);
    s += QLatin1String("{empresa:") + TextoJson(FRazao.trimmed());
    s += QLatin1String(",ini:") + DataJson(Periodo.Ini) + QLatin1String(",fim:") + DataJson(Periodo.Fim);
    s += QLatin1String(",iniAnt:") + DataJson(Periodo.IniAnt) + QLatin1String(",fimAnt:") + DataJson(Periodo.FimAnt);
    s += QLatin1String(",preset:") + TextoJson(Periodo.Preset);
    s += QLatin1String(",geradoEm:") + TextoJson(Agora.toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    using db::Decimal;
    using TTarefa = std::function<void(db::Connection &)>;
    // One range of the product register's codes, with each product's key.
    auto lerCadastro = [this, &Periodo](db::Connection &c, const std::pair<qint64, qint64> &Faixa,
                                        std::vector<std::pair<qint64, TChave>> &Saida) {
        auto q = Abrir(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE 1 = 1") + Entre(QStringLiteral("CODIGO"), Faixa), Periodo);
        while (q->next())
            Saida.emplace_back(q->field(0).asInt(), TChave(ChaveTexto(q->field(1))));
    };
    // The summary counts the sales of the period from the comparison start on (the comparison
    // run precedes the period, so that is the whole period).
    const bool resumoTodo = Periodo.IniAnt.isValid() && Periodo.IniAnt <= Periodo.Ini;
    auto noResumo = [&](const QDate &d) { return resumoTodo || (Periodo.IniAnt.isValid() && d >= Periodo.IniAnt); };

    // The reads run at once, each as soon as what it needs is in: the period's sales in runs of
    // days beside the registers of sellers and methods, and once both are in, the payment rows
    // and items of the period's finished sales; the comparison run, first the span of its sale
    // codes and then that span in ranges of codes (its sales and their items, each sale's items
    // summed through the sale's index); the product register when the period has many sales;
    // the quantity of items from the comparison start on when the summary does not count the
    // whole period.
    QHash<int, QString> vendedores;
    QHash<qint64, QString> chaveDaForma;
    const auto partesVendas = FaixasDeDias(Periodo.Ini, Periodo.Fim, PartesVendas);
    std::vector<std::vector<TVendaLida>> vendasLidas(partesVendas.size());
    struct TAnterior {
        qint64 Qtd = 0;
        Decimal Vl, Itens;
    };
    // The comparison run ends at the period's end at the latest. Cut by days its sales would
    // each be on pages of their own when the sales of its days are spread over the table; cut by
    // their codes each range reads pages near one another.
    const QDate fimAnt = Periodo.FimAnt.isValid() && Periodo.Fim.isValid() ? std::min(Periodo.FimAnt, Periodo.Fim) : Periodo.FimAnt;
    TPeriodoPainel periodoAnt = Periodo;
    periodoAnt.FimAnt = fimAnt;
    const QString condicaoAnt = QStringLiteral(
        " FROM VENDAS_MASTER V"
        " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DIANT AND :DFANT AND V.DATA_SAIDA <= :DF");
    std::vector<std::pair<qint64, qint64>> partesAnt;
    std::vector<TAnterior> anteriores(PartesAnterior);
    // A period of many sales sells many products: the product register is then read too (when
    // the period holds more than 2000 finished sales), in ranges of its codes.
    std::vector<std::pair<qint64, qint64>> partesCadastro;
    std::vector<std::vector<std::pair<qint64, TChave>>> cadastroLido;
    bool cadastroLeu = false;

    // What the period's sales give (1. below).
    qint64 qtd = 0, semHora = 0, canc = 0;
    Decimal vl, desc;
    QSet<qint64> diasResumo;
    TGrupo horas[24], semana[7], mapa[7][24];
    std::map<QDate, TGrupo> dias;
    std::vector<Decimal> totais;
    QHash<QString, TGrupo> canais, porVendedor;
    TCodigosDoPeriodo codigos;

    // The payment rows and the items of the period's finished sales. When the period's sales lie
    // together they are read as ranges of sale codes (those of other sales in them left out
    // below); otherwise through the period's sales, the payment rows grouped by the database by
    // the method's group.
    const QString condicaoFpg = QStringLiteral(
        " AND P.SITUACAO = 'F' AND P.TIPO IS NOT NULL AND TRIM(P.TIPO) <> '' AND P.TIPO <> 'T'"
        " AND P.VALOR > COALESCE(P.TROCO, 0)");
    // Method groups: methods of one description are one, a missing method or one without a
    // description the group without one.
    std::vector<QString> chavesForma; // group -> its key
    QHash<QString, int> grupoDaChave;
    QHash<qint64, int> grupoDaForma; // method code -> group
    auto grupoForma = [&](const QString &chave) {
        auto it = grupoDaChave.constFind(chave);
        if (it == grupoDaChave.constEnd()) {
            it = grupoDaChave.insert(chave, int(chavesForma.size()));
            chavesForma.push_back(chave);
        }
        return *it;
    };
    const int nenhum = grupoForma(QStringLiteral("\x01"));
    std::vector<TGrupo> porGrupoForma;
    std::vector<std::pair<qint64, qint64>> partesFpg;
    std::vector<std::vector<TLinhaLida>> pagamentos;
    struct TFormaAgrupada {
        int Grupo; // -1: by its key
        QString Chave;
        qint64 Q;
        Decimal V;
    };
    std::vector<TFormaAgrupada> formasAgrupadas;
    std::vector<std::pair<qint64, qint64>> partesItens;
    std::vector<std::vector<TLinhaLida>> itensLidos;
    Decimal itensDoResumo;

    // 1. The period's sales give the summary and the lists by hour, weekday, day, ticket size,
    // channel and seller.
    auto agruparVendas = [&] {
        const QString semVendedor = QStringLiteral("Sem vendedor");
        for (const auto &parte : vendasLidas)
            for (const TVendaLida &v : parte) {
                if (v.Cancelada) {
                    ++canc;
                    continue;
                }
                const QDate d = v.Data;
                const Decimal &total = v.Total;
                const bool temHora = v.Hora >= 0;
                const int wd = d.dayOfWeek() % 7;
                if (noResumo(d)) {
                    ++qtd;
                    vl += total;
                    if (v.TemDesconto)
                        desc += v.Desconto;
                    diasResumo.insert(d.toJulianDay());
                    if (!temHora)
                        ++semHora;
                }
                if (temHora) {
                    const int h = v.Hora;
                    ++horas[h].Q;
                    horas[h].V += total;
                    ++mapa[wd][h].Q;
                    mapa[wd][h].V += total;
                }
                ++semana[wd].Q;
                semana[wd].V += total;
                TGrupo &dia = dias[d];
                ++dia.Q;
                dia.V += total;
                totais.push_back(total);
                // The channel: an empty TELA is the counter's, which the checkout writes as "VUK".
                const QString tela = SemBrancos(v.Tela);
                TGrupo &canal = canais[tela.isEmpty() || tela.toUpper() == QLatin1String("VUK") ? QStringLiteral("Vuk") : tela];
                ++canal.Q;
                canal.V += total;
                QString nome = semVendedor;
                if (v.Vendedor >= 0) {
                    const auto it = vendedores.constFind(v.Vendedor);
                    if (it != vendedores.constEnd())
                        nome = *it;
                }
                TGrupo &vend = porVendedor[nome];
                ++vend.Q;
                vend.V += total;
            }
        vendasLidas.clear();
    };

    // 2. The items of the period's finished sales, by product description. The rows are read
    // without the product (most of a month's items repeat products), the descriptions of the
    // products met are read once afterwards; a group counts each sale once. With the register read
    // beside them this runs as soon as both are in, while the other reads go on.
    Decimal itens;
    // The product groups (key, figures), the figures kept in grupos.
    std::vector<TGrupo> grupos;
    std::vector<std::pair<QString, const TGrupo *>> produtos;
    bool itensAgrupados = false;
    auto agruparItens = [&] {
        struct TLinhaItem {
            qint64 Venda;
            int Produto; // index in codigosProduto
            const TLinhaLida *Lida;
        };
        std::vector<TLinhaItem> linhas;
        linhas.reserve(4096);
        const bool faixa = codigos.Juntas();
        // The span of the products' codes met, for their index.
        qint64 menorProduto = 0, maiorProduto = -1;
        size_t comProduto = 0;
        for (const auto &parte : itensLidos)
            for (const TLinhaLida &lida : parte)
                if (lida.Codigo >= 0 && !(faixa && !codigos.Contem(lida.Venda))) {
                    menorProduto = comProduto ? std::min(menorProduto, lida.Codigo) : lida.Codigo;
                    maiorProduto = comProduto ? std::max(maiorProduto, lida.Codigo) : lida.Codigo;
                    ++comProduto;
                }
        std::vector<qint64> codigosProduto;       // product index -> code
        std::vector<TChave> chaveProduto;         // product index -> its group key
        TIndicePorCodigo indiceProduto(menorProduto, maiorProduto, comProduto); // code -> product index
        int semProduto = -1;                      // the index of the rows without a product code
        const TChave semDescricao(QStringLiteral("\x01"));
        for (const auto &parte : itensLidos)
            for (const TLinhaLida &lida : parte) {
                TLinhaItem l;
                l.Venda = lida.Venda;
                if (faixa && !codigos.Contem(l.Venda))
                    continue;
                l.Lida = &lida;
                if (lida.Codigo < 0) {
                    if (semProduto < 0) {
                        semProduto = int(codigosProduto.size());
                        codigosProduto.push_back(0);
                        chaveProduto.push_back(semDescricao);
                    }
                    l.Produto = semProduto;
                } else {
                    const qint64 codigo = lida.Codigo;
                    int i = indiceProduto.Achar(codigo);
                    if (i < 0) {
                        i = int(codigosProduto.size());
                        indiceProduto.Guardar(codigo, i);
                        codigosProduto.push_back(codigo);
                        chaveProduto.push_back(semDescricao);
                    }
                    l.Produto = i;
                }
                linhas.push_back(l);
            }
        const size_t produtosMet = codigosProduto.size() - (semProduto < 0 ? 0 : 1);
        // A product missing from the register has no description (its own group, as a null one).
        if (produtosMet > 0) {
            auto guardar = [&](db::Query &q) {
                while (q.next()) {
                    const int i = indiceProduto.Achar(q.field(0).asInt());
                    if (i >= 0)
                        chaveProduto[size_t(i)] = TChave(ChaveTexto(q.field(1)));
                }
            };
            if (cadastroLeu) {
                for (auto &parte : cadastroLido)
                    for (auto &[codigo, chave] : parte) {
                        const int i = indiceProduto.Achar(codigo);
                        if (i >= 0)
                            chaveProduto[size_t(i)] = std::move(chave);
                    }
            } else if (produtosMet > 2000) {
                // Many products: passes over the register's range of their codes cost less than
                // a lookup each; its parts read at once, each into its own list.
                const auto partes = FaixasDeCodigos(menorProduto, maiorProduto, PartesCadastro);
                std::vector<std::vector<std::pair<qint64, TChave>>> lidos(partes.size());
                std::vector<TTarefa> tarefas;
                for (size_t i = 0; i < partes.size(); ++i)
                    tarefas.push_back([&, i](db::Connection &c) { lerCadastro(c, partes[i], lidos[i]); });
                FLeitores.Executar(FConexao, tarefas);
                for (auto &parte : lidos)
                    for (auto &[codigo, chave] : parte) {
                        const int i = indiceProduto.Achar(codigo);
                        if (i >= 0)
                            chaveProduto[size_t(i)] = std::move(chave);
                    }
            } else {
                QList<qint64> lidos;
                lidos.reserve(qsizetype(produtosMet));
                for (size_t p = 0; p < codigosProduto.size(); ++p)
                    if (int(p) != semProduto)
                        lidos.push_back(codigosProduto[p]);
                std::sort(lidos.begin(), lidos.end());
                for (const QString &lista : db::ListasDeCodigos(lidos)) {
                    auto q = AbrirConsulta(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE CODIGO IN (") + lista +
                                           QLatin1Char(')'));
                    guardar(*q);
                }
            }
        }
        // Each product's group: products of one description are one. An open table of the
        // groups by their key's hash, the keys compared where the hashes are equal.
        std::vector<QString> chaves;
        std::vector<int> grupoDoProduto(codigosProduto.size());
        {
            size_t tamanho = 16;
            while (tamanho < 2 * chaveProduto.size())
                tamanho *= 2;
            std::vector<int> tabela(tamanho, -1);
            std::vector<size_t> hashDoGrupo;
            for (size_t p = 0; p < chaveProduto.size(); ++p) {
                const TChave &k = chaveProduto[p];
                size_t i = k.Hash & (tamanho - 1);
                while (tabela[i] >= 0 && !(hashDoGrupo[size_t(tabela[i])] == k.Hash && chaves[size_t(tabela[i])] == k.Texto))
                    i = (i + 1) & (tamanho - 1);
                if (tabela[i] < 0) {
                    tabela[i] = int(chaves.size());
                    chaves.push_back(k.Texto);
                    hashDoGrupo.push_back(k.Hash);
                }
                grupoDoProduto[p] = tabela[i];
            }
        }
        grupos.resize(chaves.size());
        // The sales of each group: pairs (group, sale), counted once each.
        std::vector<quint64> vendasDoGrupo;
        vendasDoGrupo.reserve(linhas.size());
        for (const TLinhaItem &l : linhas) {
            const int g = grupoDoProduto[size_t(l.Produto)];
            TGrupo &grupo = grupos[size_t(g)];
            vendasDoGrupo.push_back((quint64(quint32(g)) << 32) | quint32(l.Venda));
            if (l.Lida->TemA) {
                grupo.Qtd += l.Lida->A;
                itens += l.Lida->A;
            }
            if (l.Lida->TemB)
                grupo.V += l.Lida->B;
        }
        std::sort(vendasDoGrupo.begin(), vendasDoGrupo.end());
        for (size_t i = 0; i < vendasDoGrupo.size(); ++i)
            if (i == 0 || vendasDoGrupo[i] != vendasDoGrupo[i - 1])
                ++grupos[size_t(vendasDoGrupo[i] >> 32)].Q;
        produtos.reserve(grupos.size());
        for (size_t g = 0; g < grupos.size(); ++g)
            produtos.emplace_back(std::move(chaves[g]), &grupos[g]);
        itensAgrupados = true;
    };

    // The item reads and the register's parts still being read, once each side has handed them
    // in (each side counts as one until then); the items are grouped by the last of them.
    std::atomic<int> faltamItens{2};
    auto itemLido = [&] {
        if (--faltamItens == 0 && cadastroLeu)
            agruparItens();
    };
    // Once the period's sales and the registers are in: their payment rows and items handed in
    // to be read, then the sales grouped while those are read.
    auto lerLinhas = [&] {
        for (const auto &parte : vendasLidas)
            for (const TVendaLida &v : parte)
                if (!v.Cancelada)
                    codigos.Acrescentar(v.Codigo);
        for (auto it = chaveDaForma.cbegin(); it != chaveDaForma.cend(); ++it)
            grupoDaForma.insert(it.key(), grupoForma(it.value()));
        porGrupoForma.resize(chavesForma.size());
        if (codigos.Juntas()) {
            partesFpg = FaixasDeCodigos(codigos.Menor, codigos.Maior, PartesPagamentos);
            partesItens = FaixasDeCodigos(codigos.Menor, codigos.Maior, PartesItens);
        } else {
            partesItens.emplace_back(0, 0);
        }
        pagamentos.resize(partesFpg.size());
        itensLidos.resize(partesItens.size());
        faltamItens += int(itensLidos.size());
        if (codigos.Juntas()) {
            for (size_t i = 0; i < partesFpg.size(); ++i)
                FLeitores.Acrescentar([&, i](db::Connection &c) {
                    auto q = Abrir(c, QStringLiteral("SELECT P.VENDAS_MASTER, P.ID_FORMA, P.VALOR, P.TROCO FROM VENDAS_FPG P WHERE 1 = 1") +
                                          Entre(QStringLiteral("P.VENDAS_MASTER"), partesFpg[i]) + condicaoFpg,
                                   Periodo);
                    LerLinhas(*q, pagamentos[i]);
                }, true);
            for (size_t i = 0; i < partesItens.size(); ++i)
                FLeitores.Acrescentar([&, i](db::Connection &c) {
                    auto q = Abrir(c, QStringLiteral("SELECT D.FKVENDA, D.ID_PRODUTO, D.QTD, D.TOTAL FROM VENDAS_DETALHE D WHERE D.SITUACAO = 'F'") +
                                          Entre(QStringLiteral("D.FKVENDA"), partesItens[i]),
                                   Periodo);
                    LerLinhas(*q, itensLidos[i]);
                    itemLido();
                }, true);
        } else {
            FLeitores.Acrescentar([&](db::Connection &c) {
                // The methods' codes mapped to their groups in the statement itself (a long
                // register is joined instead).
                const bool mapear = grupoDaForma.size() <= 200;
                QString porForma;
                for (auto it = grupoDaForma.cbegin(); mapear && it != grupoDaForma.cend(); ++it)
                    if (*it != nenhum)
                        porForma += QStringLiteral(", %1, %2").arg(it.key()).arg(*it);
                const QString g = !mapear ? QStringLiteral("F.DESCRICAO")
                                  : porForma.isEmpty() ? QString::number(nenhum)
                                                       : QStringLiteral("COALESCE(DECODE(P.ID_FORMA") + porForma + QStringLiteral("), %1)").arg(nenhum);
                auto q = Abrir(c, QStringLiteral("SELECT ") + g +
                                      QStringLiteral(", COUNT(DISTINCT V.CODIGO), SUM(P.VALOR - COALESCE(P.TROCO, 0))"
                                                     " FROM VENDAS_MASTER V JOIN VENDAS_FPG P ON P.VENDAS_MASTER = V.CODIGO") +
                                      (mapear ? QString() : QStringLiteral(" LEFT JOIN FORMA_PAGAMENTO F ON F.CODIGO = P.ID_FORMA")) +
                                      QStringLiteral(" WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF") +
                                      condicaoFpg + QStringLiteral(" GROUP BY 1"),
                               Periodo);
                while (q->next()) {
                    TFormaAgrupada f;
                    f.Grupo = mapear ? int(q->field(0).asInt()) : -1;
                    if (!mapear)
                        f.Chave = ChaveTexto(q->field(0));
                    f.Q = q->field(1).asInt();
                    if (!q->field(2).isNull())
                        f.V = q->field(2).asDecimal();
                    formasAgrupadas.push_back(std::move(f));
                }
            }, true);
            FLeitores.Acrescentar([&](db::Connection &c) {
                auto q = Abrir(c, QStringLiteral("SELECT V.CODIGO, D.ID_PRODUTO, D.QTD, D.TOTAL FROM VENDAS_MASTER V"
                                                 " JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F'"
                                                 " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DI AND :DF"),
                               Periodo);
                LerLinhas(*q, itensLidos[0]);
                itemLido();
            }, true);
        }
        itemLido();
        agruparVendas();
    };
    // The sales' runs and the registers still being read.
    std::atomic<int> faltam{int(partesVendas.size()) + 1};
    auto lido = [&] {
        if (--faltam == 0)
            lerLinhas();
    };
    {
        std::vector<TTarefa> tarefas;
        // The span of the comparison run's sale codes, from the code's indexes, then its parts.
        tarefas.push_back([&](db::Connection &c) {
            qint64 menor = 0, maior = -1;
            {
                auto q = Abrir(c, QStringLiteral("SELECT FIRST 1 V.CODIGO") + condicaoAnt + QStringLiteral(" ORDER BY V.CODIGO"), periodoAnt);
                if (!q->next())
                    return;
                menor = q->field(0).asInt();
            }
            {
                auto q = Abrir(c, QStringLiteral("SELECT FIRST 1 V.CODIGO") + condicaoAnt + QStringLiteral(" ORDER BY V.CODIGO DESC"), periodoAnt);
                if (q->next())
                    maior = q->field(0).asInt();
            }
            partesAnt = FaixasDeCodigos(menor, maior, PartesAnterior);
            for (size_t i = 0; i < partesAnt.size(); ++i)
                FLeitores.Acrescentar([&, i](db::Connection &c) {
                    auto q = Abrir(c, QStringLiteral(
                        "SELECT COUNT(*), COALESCE(SUM(V.TOTAL), 0),"
                        " COALESCE(SUM((SELECT SUM(D.QTD) FROM VENDAS_DETALHE D WHERE D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F')), 0)") +
                        condicaoAnt + Entre(QStringLiteral("V.CODIGO"), partesAnt[i]),
                        periodoAnt);
                    q->next();
                    anteriores[i].Qtd = q->field(0).asInt();
                    anteriores[i].Vl = q->field(1).asDecimal();
                    anteriores[i].Itens = q->field(2).asDecimal();
                });
        });
        for (size_t i = 0; i < partesVendas.size(); ++i)
            tarefas.push_back([&, i](db::Connection &c) {
                TPeriodoPainel p = Periodo;
                p.Ini = partesVendas[i].first;
                p.Fim = partesVendas[i].second;
                auto q = Abrir(c, QStringLiteral("SELECT V.SITUACAO, V.DATA_SAIDA, V.HORA, V.TOTAL, V.DESCONTO, V.TELA, V.FK_VENDEDOR, V.CODIGO"
                                                 " FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.DATA_SAIDA BETWEEN :DI AND :DF"
                                                 " AND V.SITUACAO IN ('F', 'C')"),
                               p);
                std::vector<TVendaLida> &saida = vendasLidas[i];
                while (q->next()) {
                    TVendaLida v;
                    v.Cancelada = q->field(0).asString() == QLatin1String("C");
                    v.Data = q->field(1).asDate();
                    v.Hora = q->field(2).isNull() ? -1 : q->field(2).asTime().hour();
                    if (!q->field(3).isNull())
                        v.Total = q->field(3).asDecimal();
                    v.TemDesconto = !q->field(4).isNull();
                    if (v.TemDesconto)
                        v.Desconto = q->field(4).asDecimal();
                    v.Tela = q->field(5).asString();
                    v.Vendedor = q->field(6).isNull() ? -1 : int(q->field(6).asInt());
                    v.Codigo = q->field(7).asInt();
                    saida.push_back(std::move(v));
                }
                lido();
            });
        tarefas.push_back([&](db::Connection &c) {
            {
                auto q = Abrir(c, QStringLiteral("SELECT CODIGO, NOME FROM VENDEDORES"), Periodo);
                while (q->next())
                    if (!q->field(1).isNull()) // a seller without a name is counted as none
                        vendedores.insert(static_cast<int>(q->field(0).asInt()), ChaveTexto(q->field(1)));
            }
            auto q = Abrir(c, QStringLiteral("SELECT CODIGO, DESCRICAO FROM FORMA_PAGAMENTO"), Periodo);
            while (q->next())
                chaveDaForma.insert(q->field(0).asInt(), ChaveTexto(q->field(1)));
            lido();
        });
        // Whether the period holds more than 2000 finished sales; then the span of the register's
        // codes, from the code's indexes, and its parts.
        tarefas.push_back([&](db::Connection &c) {
            {
                auto q = Abrir(c, QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 2001 V.CODIGO") + QStringLiteral(
                    " FROM VENDAS_MASTER V WHERE V.FKEMPRESA = :EMP AND V.DATA_SAIDA BETWEEN :DI AND :DF AND V.SITUACAO = 'F') T"),
                               Periodo);
                if (!q->next() || q->field(0).asInt() <= 2000) {
                    itemLido();
                    return;
                }
            }
            qint64 menor = 0, maior = -1;
            {
                auto q = Abrir(c, QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO ORDER BY CODIGO"), Periodo);
                if (q->next())
                    menor = q->field(0).asInt();
            }
            {
                auto q = Abrir(c, QStringLiteral("SELECT FIRST 1 CODIGO FROM PRODUTO ORDER BY CODIGO DESC"), Periodo);
                if (q->next())
                    maior = q->field(0).asInt();
            }
            partesCadastro = FaixasDeCodigos(menor, maior, PartesCadastro);
            cadastroLido.resize(partesCadastro.size());
            cadastroLeu = true;
            faltamItens += int(partesCadastro.size());
            for (size_t i = 0; i < partesCadastro.size(); ++i)
                FLeitores.Acrescentar([&, i](db::Connection &c) {
                    lerCadastro(c, partesCadastro[i], cadastroLido[i]);
                    itemLido();
                });
            itemLido();
        });
        if (!resumoTodo && Periodo.IniAnt.isValid())
            tarefas.push_back([&](db::Connection &c) {
                auto q = Abrir(c, QStringLiteral(
                    "SELECT COALESCE(SUM(D.QTD), 0) FROM VENDAS_MASTER V JOIN VENDAS_DETALHE D ON D.FKVENDA = V.CODIGO AND D.SITUACAO = 'F'"
                    " WHERE V.FKEMPRESA = :EMP AND V.SITUACAO = 'F' AND V.DATA_SAIDA BETWEEN :DIANT AND :DF AND V.DATA_SAIDA >= :DI"),
                    Periodo);
                q->next();
                itensDoResumo = q->field(0).asDecimal();
            });
        FLeitores.Executar(FConexao, tarefas, size_t(PartesAnterior + PartesCadastro + std::max(PartesItens + PartesPagamentos, 2)));
    }

    // 9. Payment methods: the amount received (change excluded; an empty change is none), by the
    // method's description, largest first; a sale is counted once in its group.
    QString textoFormas;
    {
        if (codigos.Juntas()) {
            std::vector<quint64> vendasDoGrupo;
            vendasDoGrupo.reserve(size_t(codigos.Qtd) * 2);
            for (const auto &parte : pagamentos)
            for (const TLinhaLida &l : parte) {
                if (!codigos.Contem(l.Venda))
                    continue;
                int g = nenhum;
                if (l.Codigo >= 0) {
                    const auto it = grupoDaForma.constFind(l.Codigo);
                    if (it != grupoDaForma.constEnd())
                        g = *it;
                }
                vendasDoGrupo.push_back((quint64(quint32(g)) << 32) | quint32(l.Venda));
                TGrupo &t = porGrupoForma[size_t(g)];
                t.V += l.A;
                if (l.TemB)
                    t.V -= l.B;
            }
            std::sort(vendasDoGrupo.begin(), vendasDoGrupo.end());
            for (size_t i = 0; i < vendasDoGrupo.size(); ++i)
                if (i == 0 || vendasDoGrupo[i] != vendasDoGrupo[i - 1])
                    ++porGrupoForma[size_t(vendasDoGrupo[i] >> 32)].Q;
        } else {
            for (const TFormaAgrupada &f : formasAgrupadas) {
                const size_t g = size_t(f.Grupo >= 0 ? f.Grupo : grupoForma(f.Chave));
                if (g >= porGrupoForma.size())
                    porGrupoForma.resize(g + 1);
                porGrupoForma[g].Q += f.Q;
                porGrupoForma[g].V += f.V;
            }
        }
        pagamentos.clear();
        QHash<QString, TGrupo> formas;
        for (size_t g = 0; g < porGrupoForma.size(); ++g)
            if (porGrupoForma[g].Q)
                formas.insert(chavesForma[g], porGrupoForma[g]);
        Lista(textoFormas, "formas", PorValor(formas, 0));
    }

    if (!itensAgrupados)
        agruparItens();
    if (!resumoTodo)
        itens = itensDoResumo;

    // 3. The comparison run.
    qint64 qtdAnt = 0;
    Decimal vlAnt, itensAnt;
    for (const TAnterior &a : anteriores) {
        qtdAnt += a.Qtd;
        vlAnt += a.Vl;
        itensAnt += a.Itens;
    }
    s += QLatin1String(",resumo:{qtd:") + NumeroJson(qtd);
    s += QLatin1String(",vl:") + NumeroJson(vl, 4);
    s += QLatin1String(",desc:") + NumeroJson(desc, 4);
    s += QLatin1String(",dias:") + NumeroJson(qint64(diasResumo.size()));
    s += QLatin1String(",semHora:") + NumeroJson(semHora);
    s += QLatin1String(",qtdAnt:") + NumeroJson(qtdAnt);
    s += QLatin1String(",vlAnt:") + NumeroJson(vlAnt, 4);
    s += QLatin1String(",itens:") + NumeroJson(itens, 4);
    s += QLatin1String(",itensAnt:") + NumeroJson(itensAnt, 4);
    s += QLatin1String(",canc:") + NumeroJson(canc) + QLatin1Char('}');

    auto qv = [](const TGrupo &g) { return QLatin1String(",q:") + NumeroJson(g.Q) + QLatin1String(",v:") + NumeroJson(g.V, 4) + QLatin1Char('}'); };
    // 4-7. Hours, map, weekdays, days: only the slots with sales.
    auto abrir = [&](const char *chave) { s += QLatin1Char(',') + QLatin1String(chave) + QLatin1String(":["); };
    bool primeiro = true;
    auto item = [&](const QString &corpo) {
        if (!primeiro)
            s += QLatin1Char(',');
        primeiro = false;
        s += corpo;
    };
    abrir("horas");
    for (int h = 0; h < 24; ++h)
        if (horas[h].Q)
            item(QLatin1String("{h:") + NumeroJson(qint64(h)) + qv(horas[h]));
    s += QLatin1Char(']');
    abrir("mapa");
    primeiro = true;
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            if (mapa[d][h].Q)
                item(QLatin1String("{d:") + NumeroJson(qint64(d)) + QLatin1String(",h:") + NumeroJson(qint64(h)) + qv(mapa[d][h]));
    s += QLatin1Char(']');
    abrir("semana");
    primeiro = true;
    for (int d = 0; d < 7; ++d)
        if (semana[d].Q)
            item(QLatin1String("{d:") + NumeroJson(qint64(d)) + qv(semana[d]));
    s += QLatin1Char(']');
    abrir("dias");
    primeiro = true;
    for (const auto &[d, g] : dias)
        item(QLatin1String("{d:") + DataJson(d) + qv(g));
    s += QLatin1Char(']');

    // 8. Ticket sizes, every K-th by size.
    {
        const qint64 k = PassoTickets(qtd);
        std::sort(totais.begin(), totais.end());
        abrir("tickets");
        primeiro = true;
        for (size_t i = size_t(k) - 1; i < totais.size(); i += size_t(k))
            item(NumeroJson(totais[i], 4));
        s += QLatin1Char(']');
    }

    s += textoFormas;
    // 10. Channels.
    Lista(s, "canais", PorValor(canais, 0));
    // 11. Products.
    {
        const auto top = PorValor(std::move(produtos), 12);
        abrir("produtos");
        primeiro = true;
        for (const auto &[chave, g] : top)
            item(QLatin1String("{n:") + TextoJson(NomeDaChave(chave)) + QLatin1String(",q:") + NumeroJson(g->Qtd, 4) +
                 QLatin1String(",v:") + NumeroJson(g->V, 4) + QLatin1String(",nv:") + NumeroJson(g->Q) + QLatin1Char('}'));
        s += QLatin1Char(']');
    }
    // 12. Sellers.
    Lista(s, "vendedores", PorValor(porVendedor, 10));
    s += QLatin1Char('}');
    return s;
}

} // namespace paineis
