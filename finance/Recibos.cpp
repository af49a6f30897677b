/*
 * Lists, reads, checks, stores and prints the simple receipts of table RECIBO. The list function
 * only builds SQL text and parameters for the caller to run. Storing goes through ValidarRecibo
 * first and then runs in a transaction of its own, while both prints start from LerRecibo, which
 * reads the row again by its code. The A4 print fills a report template; the roll print turns the
 * same receipt and the company row into tagged text lines.
 */
#include "finance/Recibos.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "core/util/Extenso.h"
#include "platform/db/Database.h"
#include "platform/printing/DecodificadorTags.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace financeiro {

namespace {

// Brings an amount to two places before it is bound, so storing and the list's value search use
// the same scale.
QVariant decRecibos(const Decimal &v) { return QVariant::fromValue(v.rescaled(2)); }

QString br(const Decimal &v) { return v.rescaled(2).toBrazilian(2); }

} // namespace

QStringList TitulosRecibo()
{
    return {QStringLiteral("Código"), QStringLiteral("Data"), QStringLiteral("Nominal"), QStringLiteral("Valor")};
}

ConsultaLista ConsultaRecibos(const FiltroRecibo &f)
{
    // Indexed by ColunaRecibo, so its order must follow the enum. The ORDER BY name comes from
    // here and not from typed text, because a column name cannot be a query parameter.
    static const char *const ordem[crColunasRecibo] = {"CODIGO", "DATA_EMISSAO", "NOMINAL", "VALOR"};
    ConsultaLista c;
    c.params.insert(QStringLiteral("EMP"), f.empresa);
    QString where = QStringLiteral(" WHERE FKEMPRESA = :EMP");
    const QString t = f.texto.trimmed();
    // Keeps the index inside ordem: -1 becomes 0 and sorts by CODIGO, 9 becomes 3 and sorts by
    // VALOR. The search mode below follows the same clamped column.
    const int coluna = std::clamp(f.coluna, 0, crColunasRecibo - 1);
    // The date search goes by the period alone, both ends included, and ignores the typed text. In
    // the other modes an empty text adds no condition, so the company's whole list comes back.
    if (coluna == crData) {
        c.params.insert(QStringLiteral("DE"), f.inicio);
        c.params.insert(QStringLiteral("ATE"), f.fim);
        where += QStringLiteral(" AND DATA_EMISSAO BETWEEN :DE AND :ATE");
    } else if (!t.isEmpty()) {
        if (coluna == crNumero) {
            bool ok = false;
            const qint64 n = t.toLongLong(&ok);
            // Text that is not a whole number, such as "abc", is searched as code -1 rather than
            // dropping the condition, which would list everything.
            c.params.insert(QStringLiteral("COD"), ok ? n : qint64(-1));
            where += QStringLiteral(" AND CODIGO = :COD");
        } else if (coluna == crNominal) {
            c.params.insert(QStringLiteral("TXT"), PadraoDeBusca(t, false));
            where += QStringLiteral(" AND NOMINAL LIKE :TXT") + QLatin1String(kEscapeLike);
        } else {
            // Dots are taken out as thousands separators, so "1.234" searches for 1234. The match
            // is a lower bound: receipts of that value or more are listed.
            QString s = t;
            s.remove(QLatin1Char('.'));
            const auto v = Decimal::parse(s);
            if (v) {
                c.params.insert(QStringLiteral("VAL"), decRecibos(*v));
                where += QStringLiteral(" AND VALOR >= :VAL");
            } else {
                where += QStringLiteral(" AND 1 = 0");
            }
        }
    }
    c.sql = QStringLiteral("SELECT CODIGO, DATA_EMISSAO, NOMINAL, VALOR, REFERENTE1, REFERENTE2, SITUACAO FROM RECIBO") + where
            + QStringLiteral(" ORDER BY ") + QLatin1String(ordem[coluna]) + (f.crescente ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    return c;
}

// Runs on the connection's reading transaction and returns nothing for an unknown code. It does
// not commit; MontarA4 does so once its own queries are done.
std::optional<Recibo> LerRecibo(db::Connection &c, int codigo)
{
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT CODIGO, FKEMPRESA, DATA_EMISSAO, NOMINAL, REFERENTE1, REFERENTE2, VALOR, SITUACAO FROM RECIBO WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next())
        return std::nullopt;
    Recibo r;
    r.codigo = int(q.field(0).asInt());
    r.empresa = int(q.field(1).asInt());
    r.emissao = q.field(2).asDate();
    r.nominal = q.field(3).asString().trimmed();
    r.referente1 = q.field(4).asString().trimmed();
    r.referente2 = q.field(5).asString().trimmed();
    // A null VALOR leaves the optional empty, which ValidarRecibo refuses and both prints show as
    // zero.
    if (!q.field(6).isNull())
        r.valor = q.field(6).asDecimal();
    r.situacao = q.field(7).asString().trimmed();
    q.close();
    return r;
}

// Returns the first failure only, in the order name, reference, value; the last text of each
// refusal names the field concerned. Only the first reference line is required, so referente2 may
// stay empty.
std::optional<Recusa> ValidarRecibo(const Recibo &r)
{
    if (r.nominal.trimmed().isEmpty())
        return Recusa{QStringLiteral("Falta preencher"), QStringLiteral("Informe o campo Recebido de!"), QStringLiteral("nominal")};
    if (r.referente1.trimmed().isEmpty())
        return Recusa{QStringLiteral("Falta preencher"), QStringLiteral("Informe o campo Referente a!"), QStringLiteral("referente")};
    if (!r.valor || *r.valor <= Decimal())
        return Recusa{QStringLiteral("Valor inválido"), QStringLiteral("O valor do recibo deve ser maior que zero."), QStringLiteral("valor")};
    return std::nullopt;
}

bool ReciboFechado(const Recibo &r)
{
    // Trimmed and upper-cased first, so "f " counts as closed too.
    const QString s = r.situacao.trimmed().toUpper();
    return s == u"F" || s == u"C";
}

QString ExtensoRecibo(const Decimal &valor) { return ValorPorExtenso(valor).toUpper(); }

TRecibos::TRecibos(TDados &dados) : d_(dados) {}

int TRecibos::Gravar(const Recibo &r)
{
    // Checked before the transaction starts, so a refused receipt opens none. It also guarantees
    // that r.valor holds an amount when it is dereferenced below.
    if (const auto recusa = ValidarRecibo(r))
        throw std::runtime_error(recusa->mensagem.toStdString());
    db::TxOptions op;
    // Waits up to 15 seconds for a row held by another transaction instead of waiting without
    // limit.
    op.wait = db::TxOptions::Wait::Timeout;
    op.lockTimeoutSeconds = 15;
    auto tx = d_.Conexao.newTransaction(op);
    tx->start();
    db::Query q(d_.Conexao, tx.get());
    // Fills the gaps of the receipt: no company means the active one, an invalid date means today.
    // Texts are trimmed, upper-cased and cut to 200 or 150 characters, so what is read back can
    // differ from what was typed.
    QVariantHash p{{QStringLiteral("EMP"), r.empresa > 0 ? r.empresa : d_.idEmpresa},
                   {QStringLiteral("EMI"), r.emissao.isValid() ? r.emissao : QDate::currentDate()},
                   {QStringLiteral("NOM"), r.nominal.trimmed().toUpper().left(200)},
                   {QStringLiteral("R1"), r.referente1.trimmed().toUpper().left(150)},
                   {QStringLiteral("R2"), r.referente2.trimmed().toUpper().left(150)},
                   {QStringLiteral("VAL"), decRecibos(*r.valor)}};
    int codigo = r.codigo;
    if (codigo > 0) {
        p.insert(QStringLiteral("C"), codigo);
        // No row updated means the receipt is gone. The exception leaves before the commit, so
        // nothing is stored and the receipt is not recreated under its old code.
        if (q.exec(QStringLiteral("UPDATE RECIBO SET FKEMPRESA = :EMP, DATA_EMISSAO = :EMI, NOMINAL = :NOM, REFERENTE1 = :R1, "
                                  "REFERENTE2 = :R2, VALOR = :VAL, SITUACAO = 'A' WHERE CODIGO = :C"),
                   p)
            == 0)
            throw std::runtime_error("Recibo não encontrado: ele foi excluído em outro terminal.");
    } else {
        // The number is requested on the same transaction that inserts the row.
        codigo = d_.ProximoCodigoGerador(QStringLiteral("RECIBO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_RECIBO"), tx.get());
        p.insert(QStringLiteral("C"), codigo);
        q.exec(QStringLiteral("INSERT INTO RECIBO (CODIGO, FKEMPRESA, DATA_EMISSAO, NOMINAL, REFERENTE1, REFERENTE2, VALOR, SITUACAO) "
                              "VALUES (:C, :EMP, :EMI, :NOM, :R1, :R2, :VAL, 'A')"),
               p);
    }
    tx->commit();
    // Logged after the commit, so a failed save never appears as stored.
    TLog::Info(QStringLiteral("Financeiro"), QStringLiteral("recibo"), QStringLiteral("recibo %1 gravado").arg(codigo));
    return codigo;
}

// A file in the folder wins over the built-in resource, which lets an installation replace a
// layout. When neither exists, ERelatorio carries the path of the file that was looked for.
relatorio::TRelatorio CarregarModelo(const QString &pasta, const QString &nome)
{
    relatorio::TRelatorio rel;
    const QString arquivo = QDir(pasta).filePath(nome + QStringLiteral(".xml"));
    if (QFile::exists(arquivo)) {
        rel.carregar(arquivo);
        return rel;
    }
    QFile padrao(QStringLiteral(":/modelos_financeiro/") + nome + QStringLiteral(".xml"));
    if (!padrao.open(QIODevice::ReadOnly))
        throw relatorio::ERelatorio(QStringLiteral("Relatório não encontrado: ") + arquivo);
    // The folder is passed along even though the layout comes from the resource.
    rel.carregarXml(QString::fromUtf8(padrao.readAll()), pasta);
    return rel;
}

relatorio::TRelatorio TRecibos::MontarA4(int codigo, const QString &pasta)
{
    relatorio::TRelatorio rel = CarregarModelo(pasta, QStringLiteral("RelRecibo"));
    const auto r = LerRecibo(d_.Conexao, codigo);
    relatorio::TTabela recibo(QStringList{QStringLiteral("CODIGO"), QStringLiteral("DATA_EMISSAO"), QStringLiteral("NOMINAL"),
                                          QStringLiteral("REFERENTE1"), QStringLiteral("REFERENTE2"), QStringLiteral("VALOR"),
                                          QStringLiteral("SITUACAO"), QStringLiteral("EXTENSO")});
    // An unknown code adds no row: the report is still returned, with an empty VALOR and today's
    // date in words. LinhasBobina throws in that case.
    if (r)
        recibo.adicionar({r->codigo, r->emissao, r->nominal, r->referente1, r->referente2, QVariant::fromValue(r->valor.value_or(Decimal())),
                          r->situacao, ExtensoRecibo(r->valor.value_or(Decimal()))});
    rel.definirDados(QStringLiteral("frxDBRecibo"), recibo);
    rel.definirDados(QStringLiteral("frxDBEmpresa"),
                     relatorio::TTabela::daConsulta(d_.Conexao, QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"),
                                                    {{QStringLiteral("E"), d_.idEmpresa}}));
    d_.Conexao.commit();
    rel.definirVariavel(QStringLiteral("VALOR"), r ? r->valor.value_or(Decimal()).rescaled(2).toBrazilian(2) : QString());
    // The locale is fixed so that the month is in Portuguese whatever the system language: 5 March
    // 2024 gives "5 de março de 2024".
    rel.definirVariavel(QStringLiteral("DATA_EXTENSO"), QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                            .toString(r ? r->emissao : QDate::currentDate(), QStringLiteral("d 'de' MMMM 'de' yyyy")));
    return rel;
}

// Works only on its arguments and does no database access. Stored texts pass through escapaTexto
// so that their characters are not taken for tags, while the literal tags around them stay active.
QStringList LinhasBobinaRecibo(const Recibo &r, const QVariantHash &e, const QDate &hoje)
{
    using impressao::escapaTexto;
    // A field absent from the row gives empty text, so its line is still printed, with only the
    // fixed characters.
    auto campo = [&e](const char *n) { return e.value(QLatin1String(n)).toString().trimmed(); };
    const Decimal valor = r.valor.value_or(Decimal());
    QStringList l;
    // The name is cut to 44 characters before escaping, so the cut cannot split an escaped
    // character.
    l << QStringLiteral("<N>") + escapaTexto(campo("FANTASIA").left(44)) + QStringLiteral("</n>");
    l << escapaTexto(campo("ENDERECO") + QLatin1Char(',') + campo("NUMERO"));
    l << escapaTexto(campo("BAIRRO") + QStringLiteral(" - ") + campo("CIDADE") + QLatin1Char('-') + campo("UF"));
    l << QStringLiteral("Fone: ") + escapaTexto(campo("FONE"));
    l << QStringLiteral("</linha_simples>");
    // The number is padded to four digits: 7 prints as 0007, while 12345 keeps its five.
    l << QStringLiteral("<N><ce>*** RECIBO No. ") + QStringLiteral("%1").arg(r.codigo, 4, 10, QLatin1Char('0')) + QStringLiteral(" ***</CE></n>");
    l << QString();
    l << QStringLiteral("<N><ad>VALOR R$") + br(valor) + QStringLiteral(" ***</AD></n>");
    l << QString();
    l << QStringLiteral("Recebi de ") + escapaTexto(r.nominal);
    l << QStringLiteral("A quantia de ") + escapaTexto(ExtensoRecibo(valor));
    l << QStringLiteral("Referente a ") + escapaTexto(r.referente1 + r.referente2);
    l << QString();
    l << escapaTexto(campo("CIDADE") + QLatin1Char('-') + campo("UF")) + QLatin1Char(',') + hoje.toString(QStringLiteral("dd/MM/yyyy"));
    l << QString();
    l << QStringLiteral("Assinatura:");
    l << QString();
    l << QStringLiteral("<ce><lt><lt>Obrigado Pela Preferencia>></CE>");
    l << QStringLiteral("</corte>");
    return l;
}

QStringList TRecibos::LinhasBobina(int codigo, const QDate &hoje)
{
    const auto r = LerRecibo(d_.Conexao, codigo);
    if (!r)
        throw std::runtime_error("Recibo não encontrado.");
    QVariantHash e;
    db::Query q(d_.Conexao, &d_.Conexao.reading());
    q.exec(QStringLiteral("SELECT FANTASIA, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    // Fields are keyed by the column names the query returns, which must match those
    // LinhasBobinaRecibo asks for. Without a company row the hash stays empty and the heading
    // prints blank fields.
    if (q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
            e.insert(q.fieldName(i), q.field(i).asString());
    q.close();
    return LinhasBobinaRecibo(*r, e, hoje);
}

} // namespace financeiro
