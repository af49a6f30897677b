// The NF-e list on a migrated database: search columns, counters, order and the new open note.
#include "ApoioListaNFe.h"

#include "core/data/Dados.h"

using namespace apoio;
using nfe::TFiltroListaNFe;

namespace {
std::vector<int> codigos(db::Connection &c, const TFiltroListaNFe &f)
{
    nfe::TCursorListaNFe cursor;
    cursor.Abrir(c, f);
    std::vector<nfe::TLinhaNFe> linhas;
    cursor.Buscar(linhas, -1);
    std::vector<int> r;
    for (const auto &l : linhas)
        r.push_back(l.Codigo);
    return r;
}
} // namespace

class ListaNFeConsulta : public ListaNFe {
protected:
    void SetUp() override
    {
        ListaNFe::SetUp();
        const QDate hoje = QDate::currentDate();
        const QDate inicio(hoje.year(), hoje.month(), 1);
        // 1..4 in the period, 5 out of it, 6 another company; 7 an authorised note.
        nota(1, {{QStringLiteral("NUMERO"), 1234}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("1234.50"))},
                 {QStringLiteral("CHAVE"), QStringLiteral("35261211222333000181550010000012341000000011")},
                 {QStringLiteral("PROTOCOLO"), QStringLiteral("135260000000001")}, {QStringLiteral("DATA_EMISSAO"), inicio}});
        nota(2, {{QStringLiteral("NUMERO"), 1240}, {QStringLiteral("ID_CLIENTE"), 11}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("99.90"))},
                 {QStringLiteral("SERIE"), QStringLiteral("2")}, {QStringLiteral("DATA_EMISSAO"), inicio}, {QStringLiteral("DATA_SAIDA"), inicio.addMonths(-1)}});
        nota(3, {{QStringLiteral("NUMERO"), 99}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("TOTAL"), QVariant::fromValue(D("5000.00"))},
                 {QStringLiteral("DATA_EMISSAO"), inicio}});
        nota(4, {{QStringLiteral("NUMERO"), 300}, {QStringLiteral("ID_CLIENTE"), 11}, {QStringLiteral("SITUACAO"), QStringLiteral("3")}});
        nota(5, {{QStringLiteral("NUMERO"), 1235}, {QStringLiteral("ID_CLIENTE"), 10}, {QStringLiteral("DATA_EMISSAO"), inicio.addDays(-1)}});
        nota(6, {{QStringLiteral("NUMERO"), 1236}, {QStringLiteral("FKEMPRESA"), 2}, {QStringLiteral("ID_CLIENTE"), 10}});
        nota(7, {{QStringLiteral("NUMERO"), 1237}, {QStringLiteral("SITUACAO"), QStringLiteral("2")}});
        f.Empresa = 1;
        f.De = inicio;
        f.Ate = hoje;
        f.Situacao = 0;
    }
    TFiltroListaNFe f;
};

TEST_F(ListaNFeConsulta, CadaColunaDePesquisaComoPrefixoEComValoresLigados)
{
    struct Caso {
        int idx;
        const char *texto;
        std::vector<int> esperado;
    };
    const std::vector<Caso> casos = {
        {nfe::cnNumero, "123", {1}},
        {nfe::cnNumero, "12", {1, 2}},
        {nfe::cnNumero, "9", {3}},                          // 99: a prefix of two digits
        {nfe::cnNumero, "012", {}},                         // no number is written with a leading zero
        {nfe::cnNumero, "1234567890", {}},                  // longer than any number
        {nfe::cnSerie, "2", {2}},
        {nfe::cnCliente, "ALF", {1, 3}},
        {nfe::cnCliente, "LFA", {}},                         // a prefix, not a part
        {nfe::cnCliente, "%", {}},                           // typed wildcards are plain text
        {nfe::cnCliente, "' OR 1=1 --", {}},                 // bound: finds nothing, breaks nothing
        {nfe::cnChave, "3526121122", {1}},
        {nfe::cnProtocolo, "1352600", {1}},
        {nfe::cnTotal, "1234,5", {1, 3}},                    // at least 1234.50
        {nfe::cnTotal, "1.234,5", {1, 2, 3}},                // a thousands point: no condition
        {nfe::cnTotal, "ABC", {1, 2, 3}},                    // letters: no condition
        {nfe::cnEmissao, "QUALQUER", {1, 2, 3}},
        {nfe::cnPedido, "X", {1, 2, 3}},
        {nfe::cnSaida, "QUALQUER", {1, 3}},                  // exit date inside the period too
        // Longer than the column: cut to its size, never the engine's truncation error.
        {nfe::cnSerie, "22222222222222222222", {}},
        {nfe::cnChave, "3526121122233300018155001000001234100000001100000000000", {}},
        {nfe::cnProtocolo, "13526000000000100000000000", {}},
        {nfe::cnCliente, "ALFAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", {}},
        // An amount out of range: the box refuses it; the statement finds nothing instead of failing.
        {nfe::cnTotal, "123456789012345678901", {}},
        {nfe::cnTotal, "1234567890123456", {}},
        {nfe::cnTotal, "000000000000000000001234,5", {1, 3}},
    };
    for (const Caso &c : casos) {
        f.Idx = c.idx;
        f.Pesquisa = QString::fromUtf8(c.texto);
        f.OrdemRecente = false;
        f.Ordem = QStringLiteral(" ASC");
        f.Idx = c.idx;
        std::vector<int> r = codigos(m->c(), f);
        std::sort(r.begin(), r.end());
        EXPECT_EQ(r, c.esperado) << "coluna " << c.idx << " texto " << c.texto;
        m->c().commit();
    }
    // Every typed value is bound: the statement text never carries it.
    f.Idx = nfe::cnCliente;
    f.Pesquisa = QStringLiteral("O'BRIEN");
    const nfe::TConsultaListaNFe q = nfe::MontarConsultaLista(f);
    EXPECT_FALSE(q.Sql.contains(QStringLiteral("BRIEN")));
    EXPECT_FALSE(q.Sql.contains(f.De.toString(QStringLiteral("MM/dd/yyyy"))));
}

TEST_F(ListaNFeConsulta, ContadoresIgnoramTextoECartaoETotalDaLista)
{
    f.Pesquisa = QStringLiteral("ZZZ");
    f.Situacao = 2;
    const std::array<int, 7> q = nfe::ContarSituacoesNFe(m->c(), f);
    EXPECT_EQ(q[0], 3);   // 1, 2, 3 (5 is out of the period, 6 another company)
    EXPECT_EQ(q[1], 1);
    EXPECT_EQ(q[2], 1);
    EXPECT_EQ(q[3] + q[4] + q[5] + q[6], 0);
    f.Cliente = 10;
    EXPECT_EQ(nfe::ContarSituacoesNFe(m->c(), f)[0], 2);
    f.Cliente = 0;
    f.Pesquisa.clear();
    f.Situacao = 0;
    int n = 0;
    db::Decimal total;
    nfe::TotalizarListaNFe(m->c(), f, n, total);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(total, D("6334.40"));
    // The one-pass count the screen uses agrees, with the card and a search on the name.
    f.Idx = nfe::cnCliente;
    f.Pesquisa = QStringLiteral("ALF");
    const nfe::TContagemListaNFe c = nfe::ContarListaNFe(m->c(), f);
    nfe::TotalizarListaNFe(m->c(), f, n, total);
    EXPECT_EQ(c.Situacoes, nfe::ContarSituacoesNFe(m->c(), f));
    EXPECT_EQ(c.Quantidade, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(c.Total, D("6234.50"));
    EXPECT_EQ(c.Total, total);
}

TEST_F(ListaNFeConsulta, OrdemPeloCliqueNoTitulo)
{
    // Newest first at the start: emission descending, then number descending.
    EXPECT_EQ(codigos(m->c(), f), (std::vector<int>{2, 1, 3}));
    nfe::CliqueNoTitulo(f, nfe::cnNumero);
    EXPECT_FALSE(f.OrdemRecente);
    EXPECT_EQ(f.Ordem, QStringLiteral(" ASC"));
    EXPECT_EQ(codigos(m->c(), f), (std::vector<int>{3, 1, 2}));
    nfe::CliqueNoTitulo(f, nfe::cnNumero);
    EXPECT_EQ(f.Ordem, QStringLiteral(" DESC"));
    EXPECT_EQ(codigos(m->c(), f), (std::vector<int>{2, 1, 3}));
    nfe::CliqueNoTitulo(f, nfe::cnTotal);
    EXPECT_EQ(f.Ordem, QStringLiteral(" ASC"));
    EXPECT_EQ(codigos(m->c(), f), (std::vector<int>{2, 1, 3}));
    // An order without an index of its own (the protocol: empty ones first, then by code) is
    // read page by page, keeps the title's order and ends once.
    nfe::CliqueNoTitulo(f, nfe::cnProtocolo);
    nfe::TCursorListaNFe cursor;
    cursor.Abrir(m->c(), f);
    std::vector<nfe::TLinhaNFe> linhas;
    EXPECT_EQ(cursor.Buscar(linhas, 2), 2);
    EXPECT_FALSE(cursor.Fim());
    EXPECT_EQ(cursor.Buscar(linhas, 2), 1);
    EXPECT_TRUE(cursor.Fim());
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[0].Codigo, 2);
    EXPECT_EQ(linhas[1].Codigo, 3);
    EXPECT_EQ(linhas[2].Codigo, 1);
    EXPECT_EQ(linhas[1].Razao, QStringLiteral("ALFA COMERCIO"));
    // Every title's order is accepted by the database, both ways (each has its index or a sort).
    for (int coluna = 0; coluna < 9; ++coluna)
        for (int vez = 0; vez < 2; ++vez) {
            nfe::CliqueNoTitulo(f, coluna);
            EXPECT_EQ(codigos(m->c(), f).size(), coluna == nfe::cnSaida ? 2u : 3u) << "coluna " << coluna << f.Ordem.toStdString();
        }
    // Total descending through its index.
    nfe::CliqueNoTitulo(f, nfe::cnTotal);
    nfe::CliqueNoTitulo(f, nfe::cnTotal);
    EXPECT_EQ(codigos(m->c(), f), (std::vector<int>{3, 1, 2}));
}

TEST_F(ListaNFe, NotaNovaGravadaNaHoraComOsPadroes)
{
    const int codigo = nfe::CriarNotaAberta(m->d());
    m->c().rollback();   // stored and committed at once: nothing left to roll back
    nfe::TLinhaNFe l = linha(codigo);
    EXPECT_EQ(l.Situacao, QStringLiteral("1"));
    EXPECT_EQ(l.Movimento, QStringLiteral("S"));
    EXPECT_EQ(l.Serie, QStringLiteral("1"));
    EXPECT_GT(l.Numero, 0);
    EXPECT_EQ(l.DataEmissao, QDate::currentDate());
    db::Query q(m->c());
    q.exec(QStringLiteral("SELECT CFOP, QVOL, MARCA, ESPECIE, ID_TRANSPORTADOR, FINALIDADE, TIPO_FRETE, MODELO, CONSUMIDOR_FINAL, "
                          "OBSFISCO, TOTAL FROM NFE_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asInt(), 5102);
    EXPECT_EQ(q.field(1).asInt(), 1);
    EXPECT_TRUE(q.field(2).asString().trimmed().isEmpty()) << "no placeholder brand";
    EXPECT_TRUE(q.field(3).asString().trimmed().isEmpty()) << "no placeholder species";
    EXPECT_EQ(q.field(4).asInt(), 4);
    EXPECT_EQ(q.field(5).asString().trimmed(), QStringLiteral("0"));
    EXPECT_EQ(q.field(6).asString().trimmed(), QStringLiteral("5"));
    EXPECT_EQ(q.field(7).asString().trimmed(), QStringLiteral("55"));
    EXPECT_EQ(q.field(8).asString().trimmed(), QStringLiteral("N"));
    EXPECT_EQ(q.field(9).asString(), QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP"));
    EXPECT_EQ(q.field(10).asDecimal(), D("0"));
    q.close();
    // Numbered by the note's own rules; the next one takes the next code and number.
    const int outra = nfe::CriarNotaAberta(m->d());
    EXPECT_GT(outra, codigo);
    EXPECT_GT(linha(outra).Numero, l.Numero);
}

TEST(PeriodoDaLista, Predefinidos)
{
    const QDate hoje(2026, 12, 17);   // a Thursday
    EXPECT_EQ(nfe::PeriodoPredefinido(0, hoje), std::make_pair(hoje, hoje));
    EXPECT_EQ(nfe::PeriodoPredefinido(1, hoje), std::make_pair(QDate(2021, 12, 17), QDate(2031, 12, 17)));
    EXPECT_EQ(nfe::PeriodoPredefinido(3, hoje), std::make_pair(QDate(2026, 11, 17), hoje));
    EXPECT_EQ(nfe::PeriodoPredefinido(4, hoje), std::make_pair(QDate(2026, 12, 14), hoje));
    EXPECT_EQ(nfe::PeriodoPredefinido(5, hoje), std::make_pair(QDate(2026, 12, 1), hoje));
    EXPECT_EQ(nfe::PeriodoPredefinido(6, hoje), std::make_pair(QDate(2026, 1, 1), hoje));
    EXPECT_EQ(nfe::NomeDaSituacao(QStringLiteral("7")), QStringLiteral("CONTINGÊNCIA"));
    EXPECT_TRUE(nfe::NomeDaSituacao(QStringLiteral("8")).isEmpty());
}
