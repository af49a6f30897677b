// A hand tool to try the service-order business layer on a program folder's database (after the
// back office's first start made the company and the supervisor):
//   os_vitrine <program folder>                  a whole order's life, every row printed
//   os_vitrine <program folder> --concluir <os>  concludes an order (stock, warranty, commission)
//   os_vitrine <program folder> --faturar <os>   bills the parts of a concluded order as an NF-e draft
//   os_vitrine <program folder> --situacao <os>  the order's invoice state and pending billing
//   os_vitrine <program folder> --nfse <os>      bills the services of a concluded order as NFS-e
//   os_vitrine <program folder> --danfse-exemplo <os>  two notes of the order in the city-hall reply
//                                                layout (<tomador>, <lista>), one authorised, one cancelled
// The customer, technicians, products and the operator's open cash shift it needs are written
// first as plain rows (the registers' screens own them); the order's items are written as the
// editor writes them. Everything else goes through TOSController.
#include "platform/crypt/Segredo.h"
#include "core/data/BancoIni.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "services/orders/OSController.h"
#include "services/orders/OSNFSe.h"
#include "tests/support/BancoTeste.h"

#include <QCoreApplication>
#include <cstdio>

using os::TOSController;

namespace {

// Set by main once the connection is open. maiorMaisUm, inserir and mostrar dereference it without
// a check, so they may run after that point and not before; linha and passo do not need it.
db::Connection *g_c = nullptr;

void linha(const QString &s) { std::printf("%s\n", qPrintable(s)); }

// Gives the next code for a table as the highest one plus one; on an empty table MAX is null,
// COALESCE makes it 0 and the answer is 1. The number is not reserved: a second call gives the
// same one until a row is inserted. The table name is joined into the SQL as text, so it has to be
// a fixed name from the code.
int maiorMaisUm(const QString &tabela)
{
    return g_c->scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM ") + tabela).toInt();
}

// Writes a row from just the columns that matter to the caller. InserirMinimo reads the table's
// mandatory columns that have no default and fills the ones absent from v: text with "X", dates
// with today, numbers with 0. A key present in v is kept even when its value is null. Nothing is
// committed here; the caller does that.
void inserir(const QString &tabela, const QVariantHash &v)
{
    teste::InserirMinimo(*g_c, tabela, v, QStringLiteral("X"));
}

// Prints the rows of a query, one per line, columns joined by " | ".
void mostrar(const QString &titulo, const QString &sql, const QVariantHash &p = {})
{
    linha(QStringLiteral("-- ") + titulo);
    db::Query q(*g_c);
    q.exec(sql, p);
    QStringList nomes;
    // The names come from the executed statement and not from a row, so the heading is printed for
    // an empty result too.
    for (int i = 0; i < q.fieldCount(); ++i)
        nomes << q.fieldName(i);
    linha(QStringLiteral("   ") + nomes.join(QStringLiteral(" | ")));
    while (q.next()) {
        QStringList v;
        // A null shows as "-" and so can be told from an empty text. The trim drops the blanks
        // that pad fixed-width CHAR columns.
        for (int i = 0; i < q.fieldCount(); ++i)
            v << (q.field(i).isNull() ? QStringLiteral("-") : q.field(i).asString().trimmed());
        linha(QStringLiteral("   ") + v.join(QStringLiteral(" | ")));
    }
}

// Prints the outcome of one controller call, as in "== ReceberOS sinal 50,00: ok", with the
// message after a dash when there is one. It reports and does not stop: the script goes on after a
// refusal, and later steps then work on whatever state the order was left in.
void passo(const QString &o, bool ok, const QString &msg)
{
    // The three texts go in through a single arg call, which replaces all the markers at once, so
    // a percent sign followed by a digit inside the message is not taken for another marker.
    linha(QStringLiteral("== %1: %2%3").arg(o, ok ? QStringLiteral("ok") : QStringLiteral("RECUSADO"), msg.isEmpty() ? QString() : QStringLiteral(" - ") + msg));
}

// Prints the order, its items and its history, three queries sharing the one :OS parameter. For a
// code that does not exist just the headings come out.
void mostrarOS(int os)
{
    const QVariantHash p{{"OS", os}};
    mostrar(QStringLiteral("OS_MASTER"), QStringLiteral("SELECT CODIGO, SITUACAO, FK_STATUS, FK_OS_TIPO, FK_CLIENTE, TOTAL_GERAL, DATA_APROVACAO, GARANTIA_DIAS, GARANTIA_FIM, FK_NFE "
                                                         "FROM OS_MASTER WHERE CODIGO = :OS"), p);
    mostrar(QStringLiteral("OS_DETALHE"), QStringLiteral("SELECT CODIGO, TIPO, FK_PRODUTO, FK_GRADE, QTD, TOTAL, FK_FUNCIONARIO, ESTOQUE_BAIXADO, NCM, CFOP, CST_CSOSN, COD_SERVICO_LC116 "
                                                         "FROM OS_DETALHE WHERE FK_OS_MASTER = :OS ORDER BY CODIGO"), p);
    mostrar(QStringLiteral("OS_EVENTO"), QStringLiteral("SELECT CODIGO, TIPO, DESCRICAO, STATUS_DE, STATUS_PARA FROM OS_EVENTO WHERE FK_OS = :OS ORDER BY CODIGO"), p);
}

} // namespace

// Opens the folder's database, then either runs the one operation asked for and returns, or falls
// through to the scripted order that fills the rest of the function. It returns 2 for a missing
// folder argument, 1 when there is no database, company or user, and 1 when --concluir or --nfse
// is refused. The scripted run returns 0 even if steps were refused, so its result has to be read
// in the printed lines.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: os_vitrine <pasta do programa> [--concluir <os> | --faturar <os> | --situacao <os> | --nfse <os> | --danfse-exemplo <os>]\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    TDados dados;
    // The global points at a local of main and is valid until main returns. The controller calls
    // below are given no connection, company or user, so dados is filled in before the first of
    // them.
    Dados = &dados;
    try {
        dados.Conexao.open(LerBancoIni(pasta));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sem banco: %s\n", e.what());
        return 1;
    }
    g_c = &dados.Conexao;
    db::Connection &c = dados.Conexao;
    // MIN over an empty table is null, which toInt turns into 0; the test below on values up to 0
    // therefore covers a database that has no company or no user yet.
    dados.idEmpresa = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM EMPRESA")).toInt();
    dados.idUsuario = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM USUARIOS")).toInt();
    if (dados.idEmpresa <= 0 || dados.idUsuario <= 0) {
        std::fprintf(stderr, "a pasta ainda nao tem empresa e usuario: inicie o Orvalen uma vez\n");
        return 1;
    }
    // An option counts when something follows it, so argv[3] exists in each branch below. With the
    // option alone, or with a word that matches no branch, the run goes on to the scripted order,
    // which writes new rows.
    const QString op = argc > 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (op == QLatin1String("--concluir")) {
        const int os = QString::fromLocal8Bit(argv[3]).toInt();
        // Asks for the same change to F as the scripted run does, without the supervisor flag. The
        // order is printed afterwards whether the change was accepted or not, so a refusal can be
        // compared with the rows.
        const auto r = TOSController::MudarStatusPorEspelho(os, QStringLiteral("F"), false);
        passo(QStringLiteral("MudarStatusPorEspelho(%1, F)").arg(os), r.Sucesso, r.Mensagem + r.AvisoComissao);
        mostrarOS(os);
        return r.Sucesso ? 0 : 1;
    }
    if (op == QLatin1String("--nfse")) {
        const int os = QString::fromLocal8Bit(argv[3]).toInt();
        const auto r = TOSController::FaturarServicosOS(os);
        passo(QStringLiteral("FaturarServicosOS(%1)").arg(os), r.Sucesso,
              QStringLiteral("emitidas %1, com erro %2, pendentes %3").arg(r.Emitidas).arg(r.ComErro).arg(r.Pendentes));
        linha(r.Mensagem.trimmed());
        // The notes are listed even after a failure, because MOTIVO and SITUACAO are kept per note
        // and one order may have several. The items below carry no order code in this query, so
        // they are reached through their note.
        mostrar(QStringLiteral("NFSE_MASTER"), QStringLiteral("SELECT CODIGO, NUMERO_RPS, SERIE_RPS, SITUACAO, COD_SERVICO_LC116, VALOR_SERVICOS, ALIQ_ISS, VALOR_ISS, "
                                                              "CCLASSTRIB, CIND_OP, COD_NBS, NUMERO_NFSE, CHAVE_NACIONAL, MOTIVO FROM NFSE_MASTER WHERE FK_OS = :OS ORDER BY CODIGO"),
                {{"OS", os}});
        mostrar(QStringLiteral("NFSE_DETALHE"), QStringLiteral("SELECT D.CODIGO, D.FK_NFSE, D.FK_OS_DETALHE, D.QTD, D.PRECO, D.TOTAL, D.DESCRICAO FROM NFSE_DETALHE D "
                                                               "JOIN NFSE_MASTER M ON M.CODIGO = D.FK_NFSE WHERE M.FK_OS = :OS ORDER BY D.CODIGO"),
                {{"OS", os}});
        linha(QStringLiteral("ServicosPendentesNFSe = %1; FaturamentoPendente = %2")
                  .arg(TOSController::ServicosPendentesNFSe(os))
                  .arg(TOSController::FaturamentoPendente(os) ? QStringLiteral("true") : QStringLiteral("false")));
        return r.Sucesso ? 0 : 1;
    }
    if (op == QLatin1String("--danfse-exemplo")) {
        const int os = QString::fromLocal8Bit(argv[3]).toInt();
        // An order that is not found gives 0 here. The insert below turns a client or order code
        // of 0 into null, so the sample notes can be written without a real order behind them.
        const int cliente = c.scalar(QStringLiteral("SELECT FK_CLIENTE FROM OS_MASTER WHERE CODIGO = :OS"), {{"OS", os}}).toInt();
        const QString chave = QStringLiteral("42054072123456789000195000000000000012345678901234");
        // One pass per state. The XML has the same shape in both and says "Emitida" in both; what
        // marks the second note as cancelled is SITUACAO 3 in the row, together with the text in
        // MOTIVO.
        for (const char *sit : {"2", "3"}) {
            // The code comes from the table's own generator, not from the highest code plus one.
            // The visible numbers are derived from it: code 7 gives note number 9007 and RPS 8007,
            // so repeated runs do not repeat a number.
            const int codigo = dados.ProximoCodigoGerador(QStringLiteral("NFSE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("GEN_NFSE_MASTER_ID"));
            const QString numero = QString::number(9000 + codigo);
            // The ampersand is escaped because this text goes inside an XML element. The LINK
            // column holds a plain address, so the insert below turns it back into a bare
            // ampersand.
            const QString link = QStringLiteral("https://nfse.exemplo.gov.br/autenticidade?n=") + numero + QStringLiteral("&amp;c=AB12CD34");
            // The reply holds cases a reader of it must cope with: a name with escaped angle
            // brackets and ampersand, an empty email element, decimal commas, and a second <lista>
            // without the codigo_nbs that the first one has. The two items, 150,00 and 50,00, add
            // up to the valor_total of 200,00. The date marker %4 is used twice and both places
            // are filled by the single arg call.
            const QString xml =
                QStringLiteral("<retorno><numero_nfse>%1</numero_nfse><serie_nfse>1</serie_nfse><situacao_descricao_nfse>Emitida</situacao_descricao_nfse>"
                               "<link_nfse>%2</link_nfse><cod_verificador_autenticidade>AB12CD34EF56</cod_verificador_autenticidade>"
                               "<chave_acesso_nfse_nacional>%3</chave_acesso_nfse_nacional><data_fato>%4</data_fato><data_nfse>%4</data_nfse>"
                               "<hora_nfse>10:30:00</hora_nfse><tomador><nome_razao_social>CLIENTE &lt;EXEMPLO&gt; &amp; CIA</nome_razao_social>"
                               "<cpfcnpj>12345678901</cpfcnpj><logradouro>RUA DAS FLORES</logradouro><numero_residencia>100</numero_residencia>"
                               "<bairro>CENTRO</bairro><cep>88000000</cep><estado>SC</estado><pais>Brasil</pais><ddd_fone_comercial>48</ddd_fone_comercial>"
                               "<fone_comercial>999998888</fone_comercial><email></email></tomador>"
                               "<lista><codigo_item_lista_servico>1401</codigo_item_lista_servico><codigo_nbs>120011000</codigo_nbs>"
                               "<codigo_local_prestacao_servico>4205407</codigo_local_prestacao_servico><aliquota_item_lista_servico>2,00</aliquota_item_lista_servico>"
                               "<situacao_tributaria>0</situacao_tributaria><unidade_quantidade>1</unidade_quantidade><unidade_valor_unitario>150,00</unidade_valor_unitario>"
                               "<valor_tributavel>150,00</valor_tributavel><descritivo>Troca de tela</descritivo></lista>"
                               "<lista><codigo_item_lista_servico>1401</codigo_item_lista_servico><codigo_local_prestacao_servico>4205407</codigo_local_prestacao_servico>"
                               "<aliquota_item_lista_servico>2,00</aliquota_item_lista_servico><situacao_tributaria>0</situacao_tributaria>"
                               "<unidade_quantidade>1</unidade_quantidade><unidade_valor_unitario>50,00</unidade_valor_unitario>"
                               "<valor_tributavel>50,00</valor_tributavel><descritivo>Limpeza interna</descritivo></lista>"
                               "<valor_total>200,00</valor_total><pTotTribSN>6,5</pTotTribSN><tipo_pagamento>1</tipo_pagamento>"
                               "<cidade>4205407</cidade></retorno>")
                    .arg(numero, link, chave, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
            // The fixed amounts agree with the XML above and must change with it: services of 200
            // at a rate of 2 per cent give an ISS of 4.
            c.execute(QStringLiteral("INSERT INTO NFSE_MASTER (CODIGO, FKEMPRESA, FK_OS, FK_CLIENTE, FK_USUARIO, NUMERO_RPS, SERIE_RPS, DATA_EMISSAO, "
                                     "HORA_EMISSAO, COD_SERVICO_LC116, VALOR_SERVICOS, ALIQ_ISS, VALOR_ISS, SITUACAO, NUMERO_NFSE, CODIGO_VERIFICACAO, "
                                     "LINK, XML, MOTIVO, COD_NBS) VALUES (:C, :E, :OS, :CLI, :U, :RPS, '1', CURRENT_DATE, CURRENT_TIME, '14.01', 200, 2, 4, "
                                     ":S, :N, 'AB12CD34EF56', :L, :X, :M, '120011000')"),
                      {{"C", codigo}, {"E", dados.idEmpresa}, {"OS", os > 0 ? QVariant(os) : QVariant()}, {"CLI", cliente > 0 ? QVariant(cliente) : QVariant()},
                       {"U", dados.idUsuario}, {"RPS", 8000 + codigo}, {"S", QString::fromLatin1(sit)}, {"N", numero},
                       {"L", QString(link).replace(QStringLiteral("&amp;"), QStringLiteral("&"))}, {"X", xml},
                       {"M", QString::fromLatin1(sit) == u"3" ? QStringLiteral("CANCELADA: servico nao realizado pelo cliente") : QString()}});
            linha(QStringLiteral("== NFSE_MASTER %1: NFS-e %2 situacao %3").arg(codigo).arg(numero).arg(QString::fromLatin1(sit)));
        }
        // A single commit after the loop, so the two notes are stored together.
        c.commit();
        return 0;
    }
    // The two options share the closing lines: --faturar bills first and then prints the same
    // summary that --situacao prints alone, which shows the state the billing left behind.
    if (op == QLatin1String("--faturar") || op == QLatin1String("--situacao")) {
        const int os = QString::fromLocal8Bit(argv[3]).toInt();
        if (op == QLatin1String("--faturar")) {
            const auto r = TOSController::FaturarPecasOS(os);
            passo(QStringLiteral("FaturarPecasOS(%1)").arg(os), r.Sucesso, r.Mensagem);
            // The parts left out of the invoice are listed whether or not the billing went
            // through, since they may be what explains a refusal.
            if (!r.AvisoNaoFaturaveis.isEmpty())
                linha(QStringLiteral("   fora da NF-e:\n") + r.AvisoNaoFaturaveis.trimmed());
            if (r.Sucesso) {
                mostrar(QStringLiteral("NFE_MASTER"), QStringLiteral("SELECT CODIGO, NUMERO, SERIE, SITUACAO, CFOP, SUBTOTAL, DESCONTO, TOTAL, OBSCONTRIBUINTE FROM NFE_MASTER WHERE CODIGO = :N"),
                        {{"N", r.CodigoNFe}});
                mostrar(QStringLiteral("NFE_DETALHE"), QStringLiteral("SELECT ITEM, ID_PRODUTO, FK_GRADE, QTD, TOTAL, DESCONTO, CFOP, CST, CSOSN, QTD_MOVIDA, DESCRICAO FROM NFE_DETALHE "
                                                                      "WHERE FKNFE = :N ORDER BY ITEM"),
                        {{"N", r.CodigoNFe}});
            }
        }
        int nfe = 0, numero = 0;
        // The call fills nfe and numero by reference, so it stands in a statement of its own
        // before the line that prints them. Both start at 0, to have a defined value in the
        // printed line.
        const QString sit = TOSController::SituacaoNFeDaOS(os, nfe, numero);
        linha(QStringLiteral("SituacaoNFeDaOS = %1 (nota %2, numero %3); FaturamentoPendente = %4; FaturamentoCompleto = %5")
                  .arg(sit).arg(nfe).arg(numero)
                  .arg(TOSController::FaturamentoPendente(os) ? QStringLiteral("true") : QStringLiteral("false"),
                       TOSController::FaturamentoCompleto(os) ? QStringLiteral("true") : QStringLiteral("false")));
        return 0;
    }

    // --- what the registers would hold ---
    const QString uf = c.scalar(QStringLiteral("SELECT TRIM(COALESCE(UF, 'SC')) FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados.idEmpresa}}).toString();
    const int cliente = maiorMaisUm(QStringLiteral("PESSOA"));
    inserir(QStringLiteral("PESSOA"), {{"CODIGO", cliente}, {"RAZAO", QStringLiteral("MARIA DA SILVA")}, {"FANTASIA", QStringLiteral("MARIA")},
                                       {"CNPJ", QStringLiteral("529.982.247-25")}, {"UF", uf}, {"CELULAR1", QStringLiteral("(48)99999-8888")},
                                       {"MUNICIPIO", c.scalar(QStringLiteral("SELECT TRIM(CIDADE) FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados.idEmpresa}})},
                                       {"ISENTO", QStringLiteral("9")}, {"CLI", QStringLiteral("S")}, {"ATIVO", QStringLiteral("S")}});
    // The technicians take the two codes after the customer's: a customer 41 gives technicians 42
    // and 43. Their commission rates differ, 10 and 5, so the rows of one can be told from those
    // of the other.
    const int tecA = cliente + 1, tecB = cliente + 2;
    inserir(QStringLiteral("PESSOA"), {{"CODIGO", tecA}, {"RAZAO", QStringLiteral("JOAO TECNICO")}, {"FANTASIA", QStringLiteral("JOAO")},
                                       {"COMISSAO_PADRAO", QVariant::fromValue(db::Decimal::fromString(QStringLiteral("10")))}});
    inserir(QStringLiteral("PESSOA"), {{"CODIGO", tecB}, {"RAZAO", QStringLiteral("ANA TECNICA")}, {"FANTASIA", QStringLiteral("ANA")},
                                       {"COMISSAO_PADRAO", QVariant::fromValue(db::Decimal::fromString(QStringLiteral("5")))}});
    // First of six codes in a row. The rest of the run refers to the products by their distance
    // from it: +0 and +1 are the kit's components, +2 the kit, +3 the part with a grade, +4 and +5
    // the services.
    const int p0 = maiorMaisUm(QStringLiteral("PRODUTO"));
    // Inserts a product; comp and serv are the S or N flags for a kit and for a service.
    // Quantities and prices come in as text and become db::Decimal, so no amount passes through a
    // binary floating-point number. The fiscal columns are the same for each product, services
    // included, and the updates below adjust the services.
    const auto produto = [&](int codigo, const char *desc, const char *qtd, const char *comp, const char *serv, const char *preco) {
        inserir(QStringLiteral("PRODUTO"), {{"CODIGO", codigo}, {"DESCRICAO", QString::fromLatin1(desc)},
                                            {"QTD_ATUAL", QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(qtd)))},
                                            {"COMPOSICAO", QString::fromLatin1(comp)}, {"SERVICO", QString::fromLatin1(serv)}, {"ATIVO", QStringLiteral("S")},
                                            {"PR_VENDA", QVariant::fromValue(db::Decimal::fromString(QString::fromLatin1(preco)))},
                                            {"NCM", QStringLiteral("85177000")}, {"CFOP", QStringLiteral("5102")}, {"CFOP_EXTERNO", QStringLiteral("6102")},
                                            {"CSTICMS", QStringLiteral("00")}, {"CSOSN", QStringLiteral("102")}, {"CSTS", QStringLiteral("01")},
                                            {"UNIDADE", QStringLiteral("UN")}, {"COD_SERVICO_LC116", QStringLiteral("14.01")}, {"ALIQ_ISS", QVariant::fromValue(db::Decimal::fromString(QStringLiteral("2")))}});
    };
    produto(p0, "PELICULA", "50", "N", "N", "10");
    produto(p0 + 1, "COLA UV", "30", "N", "N", "5");
    // The kit has no stock of its own. Its price equals that of its components: two at 10 and one
    // at 5 make 25.
    produto(p0 + 2, "KIT TELA (2 PELICULAS + 1 COLA)", "0", "S", "N", "25");
    produto(p0 + 3, "CAPA SILICONE", "20", "N", "N", "30");
    produto(p0 + 4, "TROCA DE TELA", "0", "N", "S", "120");
    produto(p0 + 5, "LIMPEZA INTERNA", "0", "N", "S", "60");
    // The two services under two codes of the service list, each with its NBS.
    c.execute(QStringLiteral("UPDATE PRODUTO SET COD_SERVICO_LC116 = '14.02', NCM_NBS = '120012200' WHERE CODIGO = :P"), {{"P", p0 + 4}});
    // This one keeps the service code 14.01 that the lambda gave it; just its NBS is added.
    c.execute(QStringLiteral("UPDATE PRODUTO SET NCM_NBS = '120012200' WHERE CODIGO = :P"), {{"P", p0 + 5}});
    // FK_PRODUTO is the kit and ID_PRODUTO the component. With these two rows, an order for 2 kits
    // stands for 4 of p0 and 2 of p0 + 1.
    c.execute(QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:K, :A, 2)"), {{"K", p0 + 2}, {"A", p0}});
    c.execute(QStringLiteral("INSERT INTO PRODUTO_COMPOSICAO (FK_PRODUTO, ID_PRODUTO, QUANTIDADE) VALUES (:K, :B, 1)"), {{"K", p0 + 2}, {"B", p0 + 1}});
    // The grade has its own count of 8 beside the 20 in the product's QTD_ATUAL. The two are
    // separate columns, which is why the run prints PRODUTO_GRADE as well as the product stock
    // after the conclusion.
    const int grade = maiorMaisUm(QStringLiteral("PRODUTO_GRADE"));
    inserir(QStringLiteral("PRODUTO_GRADE"), {{"CODIGO", grade}, {"FK_PRODUTO", p0 + 3}, {"QTD", QVariant::fromValue(db::Decimal::fromString(QStringLiteral("8")))},
                                              {"COR", QStringLiteral("AZUL")}});
    // Unlike the other rows, this one has a fixed code, so it is inserted just when absent; a
    // second run on the same folder finds it there.
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM CFOP WHERE CODIGO = 5102")).toInt() == 0)
        inserir(QStringLiteral("CFOP"), {{"CODIGO", 5102}, {"DESCRICAO", QStringLiteral("VENDA DE MERCADORIA")}});
    // The operator's open shift.
    dados.idCaixa = maiorMaisUm(QStringLiteral("CONTAS"));
    // RDB$DATABASE has exactly one row, so the generator advances once. A generator is not undone
    // by a rollback, so a lot number drawn here is not handed out again.
    const int lote = c.scalar(QStringLiteral("SELECT GEN_ID(GEN_LOTE_CAIXA, 1) FROM RDB$DATABASE")).toInt();
    inserir(QStringLiteral("CONTAS"), {{"CODIGO", dados.idCaixa}, {"DESCRICAO", QStringLiteral("CAIXA OS")}, {"TIPO", QStringLiteral("S")}, {"ATIVO", QStringLiteral("S")},
                                       {"SITUACAO", QStringLiteral("A")}, {"LOTE", lote}, {"ID_USUARIO", dados.idUsuario}, {"EMPRESA", dados.idEmpresa},
                                       {"DATA_ABERTURA", QDate::currentDate()}});
    int forma = c.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM FORMA_PAGAMENTO")).toInt();
    // Ends the preparation before the first controller call; until a commit, the rows are visible
    // to their own transaction alone.
    c.commit();
    linha(QStringLiteral("== preparo: cliente %1, tecnicos %2 e %3, produtos %4..%5, grade %6, caixa %7 lote %8, forma %9")
              .arg(cliente).arg(tecA).arg(tecB).arg(p0).arg(p0 + 5).arg(grade).arg(dados.idCaixa).arg(lote).arg(forma));

    // --- the order ---
    const int tipo = c.scalar(QStringLiteral("SELECT CODIGO FROM OS_TIPO WHERE DESCRICAO = 'ASSISTENCIA DE CELULARES'")).toInt();
    const int os = TOSController::ProximoNumeroOS();
    // The starting state is asked of the order type and not written as a fixed letter, so the
    // order starts as its type says. If the type was not found by its description, tipo is 0 here.
    const QString inicial = TOSController::EspelhoInicialDoTipo(tipo);
    inserir(QStringLiteral("OS_MASTER"), {{"CODIGO", os}, {"SITUACAO", inicial}, {"FK_OS_TIPO", tipo}, {"FK_EMPRESA", dados.idEmpresa}, {"FK_CLIENTE", cliente},
                                          {"NOME", QStringLiteral("MARIA DA SILVA")}, {"FONE1", QStringLiteral("3333-4444")}, {"DESCRICAO", QStringLiteral("SMARTPHONE")},
                                          {"MARCA", QStringLiteral("MARCA X")}, {"PROBLEMA", QStringLiteral("Tela trincada")}, {"FK_USUARIO", dados.idUsuario},
                                          {"DATA_EMISSAO", QDate::currentDate()}, {"DATA_INICIO", QDate::currentDate()}, {"HORA_INICIO", QTime::currentTime()}});
    c.commit();
    linha(QStringLiteral("== orcamento %1 do tipo %2, situacao inicial %3").arg(os).arg(tipo).arg(inicial));
    linha(QStringLiteral("== checklist: %1 respostas").arg(TOSController::CarregarChecklistNaOS(os)));
    // Finds a field of this order type by name, because its code may differ from one database to
    // another. A name the type does not have gives 0.
    const auto campo = [&](const char *nome) {
        return c.scalar(QStringLiteral("SELECT CODIGO FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T AND NOME = :N"), {{"T", tipo}, {"N", QString::fromLatin1(nome)}}).toInt();
    };
    TOSController::SalvarValorEAV(os, campo("ESTADO_TELA"), QStringLiteral("L"), QStringLiteral("Trincada"));
    TOSController::SalvarValorEAV(os, campo("SENHA_ACESSO"), QStringLiteral("C"), QStringLiteral("1234"));
    c.commit();
    // Shows the column as stored; the line after it reads the same password field through
    // ValorEAV, so the stored and the readable forms can be compared.
    mostrar(QStringLiteral("OS_CAMPO_VALOR (a senha fica selada)"), QStringLiteral("SELECT FK_TIPO_OS_CAMPO, VALOR FROM OS_CAMPO_VALOR WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    linha(QStringLiteral("   senha lida: %1").arg(TOSController::ValorEAV(os, campo("SENHA_ACESSO"))));
    linha(QStringLiteral("   mensagem ORCAMENTO: %1").arg(TOSController::MontarMensagemOS(os, QStringLiteral("ORCAMENTO"))));
    linha(QStringLiteral("   telefone: %1").arg(TOSController::TelefoneClienteOS(os)));

    // Moves the order to the state of the given letter and prints the result, with the commission
    // notice set apart when there is one. Nothing is returned, so a refused move does not stop the
    // run.
    auto mover = [&](const char *letra, bool supervisor) {
        const auto r = TOSController::MudarStatusPorEspelho(os, QString::fromLatin1(letra), supervisor);
        passo(QStringLiteral("MudarStatusPorEspelho(%1, %2)").arg(os).arg(QString::fromLatin1(letra)), r.Sucesso,
              r.Mensagem + (r.AvisoComissao.isEmpty() ? QString() : QStringLiteral(" / comissao: ") + r.AvisoComissao));
    };
    mover("A", false);

    // The items, as the editor writes them.
    const auto item = [&](const char *tipoItem, int prod, int gradeItem, const char *qtd, const char *preco, int tecnico, int garantia) {
        const int cod = c.scalar(QStringLiteral("SELECT GEN_ID(GEN_OS_DETALHE_ID, 1) FROM RDB$DATABASE")).toInt();
        const db::Decimal q = db::Decimal::fromString(QString::fromLatin1(qtd)), p = db::Decimal::fromString(QString::fromLatin1(preco));
        // TOTAL is rounded to two places after the multiplication: 2 at 25 gives 50,00. The
        // description is cut to 50 characters.
        inserir(QStringLiteral("OS_DETALHE"),
                {{"CODIGO", cod}, {"FK_OS_MASTER", os}, {"TIPO", QString::fromLatin1(tipoItem)}, {"FK_PRODUTO", prod}, {"FK_GRADE", gradeItem > 0 ? QVariant(gradeItem) : QVariant()},
                 {"QTD", QVariant::fromValue(q)}, {"PRECO", QVariant::fromValue(p)}, {"TOTAL", QVariant::fromValue((q * p).rounded(2))},
                 {"FK_FUNCIONARIO", tecnico > 0 ? QVariant(tecnico) : QVariant()}, {"GARANTIA_DIAS", garantia}, {"ESTOQUE_BAIXADO", QStringLiteral("N")},
                 {"DISCRIMINACAO", c.scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :P"), {{"P", prod}}).toString().left(50)}});
        // SnapshotFiscalItem receives nothing but the item's code, so the row has to be stored
        // before the call. The second commit closes the transaction after the snapshot.
        c.commit();
        TOSController::SnapshotFiscalItem(cod);
        c.commit();
    };
    item("P", p0 + 2, 0, "2", "25", 0, 90);
    item("P", p0 + 3, grade, "1", "30", 0, 30);
    item("S", p0 + 4, 0, "1", "120", tecA, 90);
    item("S", p0 + 5, 0, "1", "60", tecB, 0);
    // The totals are written by hand and must follow the four items above: parts 2 x 25 + 30 = 80,
    // services 120 + 60 = 180, order 260. The receipts and instalments below are measured against
    // this total.
    c.execute(QStringLiteral("UPDATE OS_MASTER SET SUBTOTAL_PECAS = 80, TOTAL_PRODUTOS = 80, SUBTOTAL_SERVICOS = 180, TOTAL_SERVICOS = 180, "
                             "SUBTOTAL = 260, TOTAL_GERAL = 260 WHERE CODIGO = :OS"), {{"OS", os}});
    c.commit();
    QString msg;
    // passo takes msg by reference and reads it in its body, after ReceberOS has returned, so the
    // text is the one this call left, whatever order the arguments are evaluated in.
    passo(QStringLiteral("ReceberOS sinal 50,00"), TOSController::ReceberOS(os, db::Decimal::fromString(QStringLiteral("50")), forma, QStringLiteral("sinal"), 0, msg), msg);
    // The range stops at p0 + 3, which leaves the two services out. The same query is run again
    // after the conclusion and after the reopening, so the three lists can be compared line by
    // line.
    mostrar(QStringLiteral("estoque antes da conclusao"), QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL FROM PRODUTO WHERE CODIGO BETWEEN :A AND :B ORDER BY CODIGO"),
            {{"A", p0}, {"B", p0 + 3}});
    mover("F", false);
    mostrar(QStringLiteral("estoque depois da conclusao"), QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL FROM PRODUTO WHERE CODIGO BETWEEN :A AND :B ORDER BY CODIGO"),
            {{"A", p0}, {"B", p0 + 3}});
    mostrar(QStringLiteral("PRODUTO_GRADE"), QStringLiteral("SELECT CODIGO, FK_PRODUTO, QTD FROM PRODUTO_GRADE WHERE CODIGO = :G"), {{"G", grade}});
    mostrar(QStringLiteral("CPAGAR (comissao)"), QStringLiteral("SELECT CODIGO, FKFORNECE, DOC, VALOR, HISTORICO FROM CPAGAR WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    passo(QStringLiteral("ReceberOS pagamento 60,00"), TOSController::ReceberOS(os, db::Decimal::fromString(QStringLiteral("60")), forma, QString(), 0, msg), msg);
    // With the 50,00 and the 60,00 received, 150,00 of the 260,00 is left, an amount that divides
    // by three without odd cents. The first due date passed is 30 days from today.
    passo(QStringLiteral("GerarParcelasOS 3x"), TOSController::GerarParcelasOS(os, 3, QDate::currentDate().addDays(30), 30, msg), msg);
    mostrar(QStringLiteral("OS_PAGAMENTO"), QStringLiteral("SELECT CODIGO, TIPO, FK_FORMA, VALOR, FK_CAIXA, SITUACAO FROM OS_PAGAMENTO WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    mostrar(QStringLiteral("CRECEBER"), QStringLiteral("SELECT CODIGO, DOC, VALOR, DTVENCIMENTO, HISTORICO FROM CRECEBER WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    linha(QStringLiteral("   recebido %1, parcelado %2, saldo %3")
              .arg(TOSController::FormatarValor(TOSController::TotalRecebidoOS(os)), TOSController::FormatarValor(TOSController::TotalParceladoOS(os)),
                   TOSController::FormatarValor(TOSController::SaldoPendenteOS(os))));
    // The receipts are reversed while the order is still in F, before the moves back to A. The two
    // lists that follow show the entries and exits of the order in the cash tables.
    passo(QStringLiteral("EstornarRecebimentosOS"), TOSController::EstornarRecebimentosOS(os, msg), msg);
    mostrar(QStringLiteral("CAIXA"), QStringLiteral("SELECT CODIGO, HISTORICO, ENTRADA, SAIDA, FPG, ID_SUBCAIXA FROM CAIXA WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    mostrar(QStringLiteral("CONTAS_MOVIMENTO"), QStringLiteral("SELECT CODIGO, HISTORICO, ENTRADA, SAIDA, LOTE FROM CONTAS_MOVIMENTO WHERE FK_OS = :OS ORDER BY CODIGO"), {{"OS", os}});
    // The same move is asked for without the supervisor flag and then with it, so the two printed
    // results show what the flag changes.
    mover("A", false);
    mover("A", true);
    mostrar(QStringLiteral("estoque depois da reabertura"), QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL FROM PRODUTO WHERE CODIGO BETWEEN :A AND :B ORDER BY CODIGO"),
            {{"A", p0}, {"B", p0 + 3}});
    mostrar(QStringLiteral("CPAGAR depois da reabertura"), QStringLiteral("SELECT COUNT(*) FROM CPAGAR WHERE FK_OS = :OS"), {{"OS", os}});
    mostrarOS(os);
    // The call stands on its own line because its result is used twice in the next one. A code of
    // 0 or less counts as a refusal, and mostrarOS then prints headings without rows.
    const int copia = TOSController::ClonarOS(os, QStringLiteral("Copia feita pela vitrine"), msg);
    passo(QStringLiteral("ClonarOS(%1) -> %2").arg(os).arg(copia), copia > 0, msg);
    mostrarOS(copia);
    // A contract due today, as the contracts screen would write it.
    const int contrato = maiorMaisUm(QStringLiteral("OS_RECORRENCIA"));
    // The model of the contract is the copy and not the first order. With PROXIMA_DATA set to
    // today the contract is already due, and the commit after it lets another program see the row;
    // no order is generated from it here.
    inserir(QStringLiteral("OS_RECORRENCIA"), {{"CODIGO", contrato}, {"FK_OS_MODELO", copia}, {"PERIODICIDADE_DIAS", 30}, {"PROXIMA_DATA", QDate::currentDate()},
                                               {"ATIVO", QStringLiteral("S")}, {"DESCRICAO", QStringLiteral("MANUTENCAO MENSAL")}});
    c.commit();
    mostrar(QStringLiteral("OS_RECORRENCIA"), QStringLiteral("SELECT CODIGO, FK_OS_MODELO, PERIODICIDADE_DIAS, PROXIMA_DATA, ATIVO FROM OS_RECORRENCIA WHERE CODIGO = :C"),
            {{"C", contrato}});
    linha(QStringLiteral("== contrato %1 vence hoje: o sino do Orvalen gera a OS").arg(contrato));
    return 0;
}
