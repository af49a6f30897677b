// The transport registers on a loaded database.
//   transporte_cadastros_bench [fraction]
// 100,000 recipients and 100,000 senders over two companies, 20,000 service takers, 5,000 tractors
// with 15,000 trailers (the fraction scales them). It prints, in milliseconds of wall time:
// destinatario_prefixo_p95_ms (first screen of the name search "SIL", goal 50),
// destinatario_contem_p95_ms ("SILVA" inside names with PESQUISA_POR_PARTE "S", goal 100),
// tomador_codigo_p95_ms (code prefix "12", goal 50), reboques_p95_ms (a tractor put in edit with its
// trailers read, goal 20) and gravar_destinatario_p50_ms (the ten-step save of a JURÍDICA recipient
// with CNPJ and IE checks, goal 30).

#include "base/log/Log.h"
#include "bench/Carga.h"
#include "core/data/Dados.h"
#include "fiscal/transport/cadastros/CadastrosTransporte.h"
#include "platform/db/DataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using carga::laco;
using carga::percentil;

namespace {

// The first screen of a list: the statement and its first 30 rows.
double primeiraTela(db::Connection &c, const transporte::TConsultaCadastro &q)
{
    // The clock starts before the query object is built, so creating it, running the statement,
    // fetching, closing and committing all count in the figure.
    QElapsedTimer t;
    t.start();
    db::Query x(c);
    x.exec(q.sql, q.parametros);
    // Each value is read and thrown away so that column access is part of the time. A list with
    // fewer than 30 rows ends the loop early through next().
    for (int i = 0; i < 30 && x.next(); ++i)
        x.field(0).value();
    x.close();
    c.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

// Loads the tables once, then runs the five operations one after the other in each round, so every
// figure comes from the same mix of work. The exit code is 1 when the recipient is refused; a
// missed goal does not change it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double fracao = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
    // The floor of 10 keeps every table filled at tiny fractions: 0.5 gives 2,500 tractors and
    // 7,500 trailers, while 0 gives 10 rows of each.
    auto n = [fracao](int total) { return std::max(10, int(total * fracao)); };
    teste::Banco banco = carga::bancoDoBench(QStringLiteral("transporte_cadastros_bench"));
    TDados dados;
    db::Connection &c = dados.Conexao;
    c.open(banco.params());
    for (int e : {1, 2})
        c.execute(carga::insercao(c, QStringLiteral("EMPRESA"), {carga::v("CODIGO", QString::number(e)), carga::v("RAZAO", "'EMPRESA'"),
                                                                 carga::v("UF", "'SP'"), carga::v("PESQUISA_POR_PARTE", "'S'")}));
    c.commit();
    // Two names in seven start with "SIL" (SILVANA, SILVEIRA) and three in seven contain "SILVA"
    // (JOAO DA SILVA, SILVANA, PEDRO SILVA). Changing this list changes how many rows both name
    // searches match.
    const QString nomes = QStringLiteral("CASE MOD(:I, 7) WHEN 0 THEN 'JOAO DA SILVA ' WHEN 1 THEN 'SILVANA ' WHEN 2 THEN 'MARIA SOUZA ' "
                                         "WHEN 3 THEN 'PEDRO SILVA ' WHEN 4 THEN 'ANA LIMA ' WHEN 5 THEN 'SILVEIRA ' ELSE 'CARLOS ' END || :I");
    // Even codes go to company 1 and odd ones to company 2, so the searches for company 1 concern
    // half of each table.
    for (const char *t : {"CTE_DESTINATARIO", "CTE_REMETENTE"})
        laco(c, 1, n(100000),
             QStringLiteral("INSERT INTO %1 (CODIGO, NOME, FK_EMPRESA, ATIVO, UF, PESSOA) VALUES (:I, %2, MOD(:I, 2) + 1, 1, 'SP', 'JURÍDICA')")
                 .arg(QLatin1String(t), nomes));
    laco(c, 1, n(20000), QStringLiteral("INSERT INTO TOMADOR (CODIGO, RAZAO, FKEMPRESA) VALUES (:I, 'TOMADOR ' || :I, 1)"));
    laco(c, 1, n(5000), QStringLiteral("INSERT INTO VEICULOS_CAVALO (PLACA, DESCRICAO, ATIVO) VALUES ('CAV' || LPAD(:I, 4, '0'), 'CAVALO ' || :I, 'S')"));
    // The modulus must equal the number of tractors loaded above, otherwise trailers would point
    // at plates that do not exist. At full size trailer 1 hangs on CAV0002 and trailer 5000 on
    // CAV0001, three to each tractor.
    laco(c, 1, n(15000),
         QStringLiteral("INSERT INTO VEICULOS_REBOQUE (CODIGO, PLACA_CAVALO, PLACA) VALUES (:I, 'CAV' || LPAD(MOD(:I, %1) + 1, 4, '0'), 'RBQ' || LPAD(:I, 4, '0'))")
             .arg(n(5000)));
    carga::estatisticas(c, {QStringLiteral("CTE_DESTINATARIO"), QStringLiteral("CTE_REMETENTE"), QStringLiteral("TOMADOR"),
                            QStringLiteral("VEICULOS_CAVALO"), QStringLiteral("VEICULOS_REBOQUE")});
    dados.idEmpresa = 1;
    dados.idUsuario = 1;

    const int rodadas = 40;
    std::vector<double> prefixo, contem, tomador, reboques, gravar;
    // The three data sets are built once and reused, so their construction stays out of the
    // figures.
    db::DataSet cavalo(c, QStringLiteral("VEICULOS_CAVALO"));
    db::DataSet rb(c, QStringLiteral("VEICULOS_REBOQUE"));
    db::DataSet dest(c, QStringLiteral("CTE_DESTINATARIO"));
    for (int k = 0; k < rodadas; ++k) {
        // The statement is built as an argument, before primeiraTela starts its clock, so the time
        // covers the database work and not the text building.
        prefixo.push_back(primeiraTela(c, transporte::MontaListaParte(transporte::TTipoParte::Destinatario, 1, QStringLiteral("SIL"),
                                                                        QStringLiteral("ASC"), 1, false)));
        contem.push_back(primeiraTela(c, transporte::MontaListaParte(transporte::TTipoParte::Destinatario, 1, QStringLiteral("SILVA"),
                                                                       QStringLiteral("ASC"), 1, true)));
        tomador.push_back(primeiraTela(c, transporte::MontaListaTomador(0, QStringLiteral("12"), QStringLiteral("ASC"))));
        {
            QElapsedTimer t;
            t.start();
            cavalo.definirSQL(QStringLiteral("SELECT * FROM VEICULOS_CAVALO WHERE PLACA = :P"));
            // The plate follows the same four-digit padding as the load: round 0 asks for CAV0001
            // and round 39 for CAV0040. With only 10 tractors, round 10 comes back to CAV0001.
            cavalo.Parametros.insert(QStringLiteral("P"), QStringLiteral("CAV%1").arg(k % n(5000) + 1, 4, 10, QChar(u'0')));
            cavalo.abrir();
            cavalo.editar();
            transporte::LerReboques(rb, cavalo.texto(QStringLiteral("PLACA")));
            // The edit is dropped, so the tractor's row is the same for a later round that picks
            // it again.
            cavalo.cancelar();
            c.commit();
            reboques.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        {
            QElapsedTimer t;
            t.start();
            // No loaded row has a null CODIGO, so this opens the table's columns without any row,
            // ready for a new recipient.
            dest.definirSQL(QStringLiteral("SELECT * FROM CTE_DESTINATARIO WHERE CODIGO IS NULL"));
            dest.abrir();
            transporte::PreparaNovaParte(dados, dest, transporte::TTipoParte::Destinatario);
            const std::pair<const char *, const char *> campos[] = {
                {"PESSOA", "JURÍDICA"}, {"CNPJ", "11.222.333/0001-81"}, {"IE", "110.042.490.114"}, {"NOME", "DESTINO NOVO LTDA"},
                {"ENDERECO", "RUA A"}, {"NUMERO", "1"}, {"BAIRRO", "CENTRO"}, {"ID_CIDADE", "3550308"}, {"CIDADE", "SAO PAULO"}, {"UF", "SP"}};
            for (const auto &[campo, valor] : campos)
                dest.definir(QLatin1String(campo), QString::fromUtf8(valor));
            // A true result means the recipient was refused. The run stops there, because a time
            // without the save would be no measure of it.
            if (transporte::ConfereParte(dest, transporte::TTipoParte::Destinatario)) {
                std::fprintf(stderr, "o destinatário foi recusado\n");
                return 1;
            }
            // Every round leaves one more recipient in the table. Its name has neither "SIL" nor
            // "SILVA" in it, so the searches of later rounds match the same rows.
            dest.gravar();
            c.commit();
            gravar.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("destinatario_prefixo_p95_ms %.2f\n", percentil(prefixo, 0.95));
    std::printf("destinatario_contem_p95_ms %.2f\n", percentil(contem, 0.95));
    std::printf("tomador_codigo_p95_ms %.2f\n", percentil(tomador, 0.95));
    std::printf("reboques_p95_ms %.2f\n", percentil(reboques, 0.95));
    std::printf("gravar_destinatario_p50_ms %.2f\n", percentil(gravar, 0.5));
    return 0;
}
