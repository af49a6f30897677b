/*
 * Loads a company's SPED settings row as a map from upper-cased column names to texts, and works
 * out from it the tax regime and the tests on incidence and on cash or accrual. A caller loads the
 * row once and passes it to the functions that take one, which do not touch the database;
 * ObterRegime is the base for ObterRegimeComCRT and the regime tests. The PIS/COFINS rates and the
 * group's establishments are read from their own tables in short read-only transactions, and a
 * failed read falls back to the default rates or to the company alone.
 */
#include "fiscal/taxfiles/sped/SpedConfig.h"

#include "core/data/Consulta.h"

#include <QRegularExpression>

namespace sped {

// A query that is not active or is past its end gives an empty row instead of an error. Names are
// upper-cased on the way in because Texto and Tem upper-case the name they look up.
TLinhaConfigSped TLinhaConfigSped::DaConsulta(const TConsulta &q)
{
    QHash<QString, QString> campos;
    if (q.Ativa() && !q.Fim())
        for (const QString &nome : q.Campos())
            campos.insert(nome.toUpper(), q.Texto(nome));
    return TLinhaConfigSped(std::move(campos));
}

TLinhaConfigSped TLinhaConfigSped::DaEmpresa(db::Connection &c, int empresa, db::Transaction *tx)
{
    db::Query q(c, tx);
    q.exec(QStringLiteral("SELECT * FROM SPED_CONFIG WHERE FK_EMPRESA = :E"), {{QStringLiteral("E"), empresa}});
    QHash<QString, QString> campos;
    // Only the first row fetched is kept, and the query sets no order, so the result is definite
    // only while a company has a single row.
    if (q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
            campos.insert(q.fieldName(i).toUpper(), q.field(i).asString());
    q.close();
    return TLinhaConfigSped(std::move(campos));
}

// Creates the table of rates on first use. The system catalogue is asked first, since creating a
// table that exists fails, and the commit is needed before ObterAliquotas can see the table from
// its own transaction.
void TSpedConfig::GarantirTabelaAliquotas(db::Connection &Conexao)
{
    if (!Conexao.scalar(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SPED_CONFIG_ALIQ'")).isNull())
        return;
    Conexao.execute(QStringLiteral("CREATE TABLE SPED_CONFIG_ALIQ (CODIGO INTEGER NOT NULL PRIMARY KEY, FK_EMPRESA INTEGER NOT NULL, "
                                   "ALIQ_PIS_NC NUMERIC(7,4) DEFAULT 1.65, ALIQ_COFINS_NC NUMERIC(7,4) DEFAULT 7.60, "
                                   "ALIQ_PIS_CUM NUMERIC(7,4) DEFAULT 0.65, ALIQ_COFINS_CUM NUMERIC(7,4) DEFAULT 3.00, "
                                   "VIGENCIA_INI DATE, VIGENCIA_FIM DATE)"));
    Conexao.commit();
}

// Among the rows in force on Data, the one that started last wins and a row without a start date
// comes last: for March 2021, a row from January 2020 is taken before an undated one. No row at
// all leaves the default rates.
TSpedAliquotas TSpedConfig::ObterAliquotas(db::Connection &Conexao, int EmpresaID, const QDate &Data)
{
    TSpedAliquotas r = TSpedAliquotas::Padrao();
    try {
        auto tx = Conexao.newTransaction(db::TxOptions::readOnlyCommitted());
        tx->start();
        db::Query q(Conexao, tx.get());
        q.exec(QStringLiteral("SELECT ALIQ_PIS_NC, ALIQ_COFINS_NC, ALIQ_PIS_CUM, ALIQ_COFINS_CUM FROM SPED_CONFIG_ALIQ "
                              "WHERE FK_EMPRESA = :E AND (VIGENCIA_INI IS NULL OR VIGENCIA_INI <= :D) "
                              "AND (VIGENCIA_FIM IS NULL OR VIGENCIA_FIM >= :D) ORDER BY VIGENCIA_INI DESC NULLS LAST"),
               {{QStringLiteral("E"), EmpresaID}, {QStringLiteral("D"), Data}});
        if (q.next()) {
            // A rate left NULL in the row keeps its default, so a row may set just some of the
            // four.
            auto v = [&](int i, const db::Decimal &antes) {
                return q.field(i).isNull() ? antes : q.field(i).asDecimal().rescaled(4);
            };
            r.AliqPisNaoCumulativo = v(0, r.AliqPisNaoCumulativo);
            r.AliqCofinsNaoCumulativo = v(1, r.AliqCofinsNaoCumulativo);
            r.AliqPisCumulativo = v(2, r.AliqPisCumulativo);
            r.AliqCofinsCumulativo = v(3, r.AliqCofinsCumulativo);
        }
        q.close();
        tx->commit();
    } catch (const std::exception &) {
        // A fresh default set is returned, not r, which may already hold rates of the row when the
        // commit throws.
        return TSpedAliquotas::Padrao();
    }
    return r;
}

// The regime code decides first, by letter or by a digit from 1 to 5; the incidence alone decides
// only when the code is empty or not recognised. An empty code with COD_INC_TRIB "2" thus gives
// srLucroPresumidoCompetencia.
TSpedRegime TSpedConfig::ObterRegime(const TLinhaConfigSped &q)
{
    const QString codigo = q.Texto(QStringLiteral("COD_REGIME_TRIBUTARIO")).trimmed().toUpper();
    const QString incidencia = q.Texto(QStringLiteral("COD_INC_TRIB")).trimmed();
    const QString regCum = q.Texto(QStringLiteral("IND_REG_CUM")).trimmed();
    if (codigo == QLatin1String("S"))
        return TSpedRegime::srSimplesNacional;
    if (codigo == QLatin1String("M"))
        return TSpedRegime::srMEI;
    if (codigo == QLatin1String("A"))
        return TSpedRegime::srLucroArbitrado;
    if (codigo == QLatin1String("X"))
        return TSpedRegime::srProdutorRural;
    if (codigo == QLatin1String("R"))
        return TSpedRegime::srLucroReal;
    // Anything but "1" in IND_REG_CUM, an empty text included, counts as accrual.
    if (codigo == QLatin1String("P"))
        return regCum == QLatin1String("1") ? TSpedRegime::srLucroPresumidoCaixa : TSpedRegime::srLucroPresumidoCompetencia;
    if (codigo.size() == 1 && codigo[0] >= QLatin1Char('1') && codigo[0] <= QLatin1Char('5'))
        return RegimePorCodigo(codigo, incidencia);
    if (incidencia == QLatin1String("1"))
        return TSpedRegime::srLucroReal;
    if (incidencia == QLatin1String("2"))
        return TSpedRegime::srLucroPresumidoCompetencia;
    if (incidencia == QLatin1String("3"))
        return TSpedRegime::srRegimeMisto;
    return TSpedRegime::srDesconhecido;
}

// The CRT of the company's register prevails over the settings row where the two disagree. With
// CRT 3, a row that says "S" and has IND_REG_CUM "1" gives srLucroPresumidoCaixa, while a row that
// says "R" stays srLucroReal. A CRT outside 1 to 4 leaves the row's own answer.
TSpedRegime TSpedConfig::ObterRegimeComCRT(const TLinhaConfigSped &q, int CRT)
{
    if (CRT == 1 || CRT == 2)
        return TSpedRegime::srSimplesNacional;
    if (CRT == 4)
        return TSpedRegime::srMEI;
    const TSpedRegime r = ObterRegime(q);
    if (CRT == 3 && (r == TSpedRegime::srSimplesNacional || r == TSpedRegime::srMEI || r == TSpedRegime::srDesconhecido))
        return q.Texto(QStringLiteral("IND_REG_CUM")).trimmed() == QLatin1String("1") ? TSpedRegime::srLucroPresumidoCaixa
                                                                                     : TSpedRegime::srLucroPresumidoCompetencia;
    return r;
}

QString TSpedConfig::DescricaoRegime(TSpedRegime Regime)
{
    switch (Regime) {
    case TSpedRegime::srSimplesNacional: return QStringLiteral("Simples Nacional");
    case TSpedRegime::srLucroPresumidoCaixa: return QStringLiteral("Lucro Presumido (Caixa)");
    case TSpedRegime::srLucroPresumidoCompetencia: return QStringLiteral("Lucro Presumido (Competencia)");
    case TSpedRegime::srLucroReal: return QStringLiteral("Lucro Real");
    case TSpedRegime::srLucroArbitrado: return QStringLiteral("Lucro Arbitrado");
    case TSpedRegime::srProdutorRural: return QStringLiteral("Produtor Rural");
    case TSpedRegime::srMEI: return QStringLiteral("MEI");
    case TSpedRegime::srRegimeMisto: return QStringLiteral("Regime Misto (Cumulativo + Nao-cumulativo)");
    case TSpedRegime::srDesconhecido: break;
    }
    return QStringLiteral("Regime Desconhecido");
}

bool TSpedConfig::EhLucroPresumido(const TLinhaConfigSped &q)
{
    const TSpedRegime r = ObterRegime(q);
    return r == TSpedRegime::srLucroPresumidoCaixa || r == TSpedRegime::srLucroPresumidoCompetencia;
}

bool TSpedConfig::DispensaContribuicoes(const TLinhaConfigSped &q)
{
    const TSpedRegime r = ObterRegime(q);
    return r == TSpedRegime::srSimplesNacional || r == TSpedRegime::srMEI;
}

bool TSpedConfig::EhComercio(const TLinhaConfigSped &q)
{
    // Everything except "I" counts as trade, an empty column too.
    return q.Texto(QStringLiteral("IND_ATIV")).trimmed() != QLatin1String("I");
}

// This test and the three after it read the raw column, not the regime, and are not opposites in
// pairs: an incidence of "3" or an empty one is neither non-cumulative nor cumulative.
bool TSpedConfig::EhRegimeNaoCumulativo(const TLinhaConfigSped &q)
{
    return q.Texto(QStringLiteral("COD_INC_TRIB")).trimmed() == QLatin1String("1");
}
bool TSpedConfig::EhRegimeCumulativo(const TLinhaConfigSped &q)
{
    return q.Texto(QStringLiteral("COD_INC_TRIB")).trimmed() == QLatin1String("2");
}
bool TSpedConfig::EhRegimeCaixa(const TLinhaConfigSped &q)
{
    return q.Texto(QStringLiteral("IND_REG_CUM")).trimmed() == QLatin1String("1");
}
bool TSpedConfig::EhRegimeCompetencia(const TLinhaConfigSped &q)
{
    return q.Texto(QStringLiteral("IND_REG_CUM")).trimmed() == QLatin1String("2");
}

namespace {
// Takes out dots, hyphens, slashes and blanks, so that "12.345.678/0001-90" and "12345678000190"
// compare alike and share the root "12345678".
QString CnpjLimpo(QString s)
{
    static const QRegularExpression fora(QStringLiteral("[.\\-/\\s]"));
    return s.remove(fora);
}
} // namespace

QVector<int> TSpedConfig::ListaEstabelecimentos(db::Connection &Conexao, int EmpresaPrincipal)
{
    QVector<int> r;
    try {
        auto tx = Conexao.newTransaction(db::TxOptions::readOnlyCommitted());
        tx->start();
        db::Query q(Conexao, tx.get());
        q.exec(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), EmpresaPrincipal}});
        const QString raiz = q.next() ? CnpjLimpo(q.field(0).asString()).left(8) : QString();
        q.close();
        // Without 8 digits there is no group root to share: the company stands alone.
        if (raiz.size() == 8) {
            // The roots are compared here and not in the SQL because the stored CNPJ may carry
            // punctuation. The main company's own row matches as well, so it takes its place in
            // the order by code.
            q.exec(QStringLiteral("SELECT CODIGO, CNPJ FROM EMPRESA ORDER BY CODIGO"));
            while (q.next())
                if (CnpjLimpo(q.field(1).asString()).left(8) == raiz)
                    r << int(q.field(0).asInt());
        }
        tx->commit();
    } catch (const std::exception &) {
        // A list cut short by an error is dropped whole, so that the fallback below gives the main
        // company and not part of the group.
        r.clear();
    }
    if (r.isEmpty())
        r << EmpresaPrincipal;
    return r;
}

QString TSpedConfig::ObterCodRecICMS(const TLinhaConfigSped &q, const QString &)
{
    return q.Texto(QStringLiteral("COD_REC_DEB_ICMS")).trimmed();
}

QString TSpedConfig::AvisoObrigatoriedadeFiscalSimples(const QString &UF, const db::Decimal &ReceitaBrutaAnoAnterior)
{
    const QString uf = UF.trimmed().toUpper();
    if (uf.isEmpty())
        return {};
    QString t = QStringLiteral("O Simples Nacional NAO tem dispensa federal da EFD ICMS/IPI (SPED Fiscal): cada UF define (Ajuste SINIEF 02/2009). ");
    if (uf == QLatin1String("DF") || uf == QLatin1String("PB"))
        t += QStringLiteral("A sua UF (") + uf + QStringLiteral(") e conhecida por OBRIGAR o Simples a ")
            + QStringLiteral("entregar (ex.: DF Dec. 39.789/2019; PB Dec. 38.889/2018 acima de ")
            + QStringLiteral("R$ 120 mil), salvo casos de dispensa (MEI, receita <= R$ 81 mil no ")
            + QStringLiteral("ano anterior, empresa recem-aberta no ano, ou exclusivamente ISS). ");
    else if (uf == QLatin1String("SP"))
        t += QStringLiteral("Em SP o Simples costuma ser obrigado ao ultrapassar o ") + QStringLiteral("sublimite (LC 123/2006, art. 19). ");
    else
        t += QStringLiteral("A regra geral nacional dispensa o Simples, mas varias UFs ") + QStringLiteral("obrigam - confirme na SEFAZ de ") + uf
            + QStringLiteral(". ");
    // The limit itself is included: 81000 adds the remark and 81000.01 does not. A revenue of zero
    // or less adds none.
    if (ReceitaBrutaAnoAnterior > db::Decimal(0, 0) && ReceitaBrutaAnoAnterior <= db::Decimal(81000, 0)) {
        // "#,##0.00" in the program's Brazilian format: 81.000,00.
        const QString valor = ReceitaBrutaAnoAnterior.rounded(2).toBrazilian(2);
        t += QStringLiteral("Obs.: a receita do ano anterior informada (R$ ") + valor + QStringLiteral(") esta dentro ")
            + QStringLiteral("do teto do MEI - em algumas UFs isso configura dispensa. ");
    }
    t += QStringLiteral("Verifique com seu contador. O sistema NAO bloqueia: o arquivo ") + QStringLiteral("sera gerado normalmente e o validador estadual confirma a aceitacao.");
    return t;
}

} // namespace sped
