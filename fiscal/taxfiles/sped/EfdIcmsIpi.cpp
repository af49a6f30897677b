/*
 * Turns the staged month of one SPED code into the EFD ICMS/IPI text file. GerarEfdIcms reads a
 * digest of the items once, then lets the functions for blocks 0, C, E, 1 and H append their
 * records to one shared TArquivoEfd, and saves it when they have all succeeded. The block
 * functions only read the database; the single write is the credit balance from block E, stored in
 * SPED after the file is saved. The staging tables, the C190 summaries included, must be filled
 * for the run beforehand. Within a block, records are added parent first, since a child record
 * belongs to the one written before it.
 */
#include "fiscal/taxfiles/sped/EfdIcmsIpi.h"

#include "fiscal/taxfiles/sped/SpedApuracao.h"
#include "fiscal/taxfiles/sped/SpedConfig.h"
#include "fiscal/taxfiles/sped/SpedPreValidator.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace sped {

using efd::TArquivoEfd;

namespace {

// A column the result does not have gives an empty text instead of an error, so the SELECT * reads
// of EMPRESA and CONTADOR can name columns that a database lacks. The name is looked up at each
// call; the large reads of block C go through TColunasEfd instead.
QString s(const db::Query &q, const char *campo)
{
    const int i = q.fieldIndex(QLatin1String(campo));
    return i < 0 ? QString() : q.field(i).asString().trimmed();
}

// Keeps the digits and drops everything else, letters too: "74.000-000" gives "74000000".
// TextoLimpo is the one to use where letters must survive.
QString digitos(const QString &t)
{
    QString r;
    for (const QChar ch : t)
        if (ch.isDigit())
            r += ch;
    return r;
}

// The layout's item types: "00" to "10" as they are, "11" is 99 (others); anything else 00.
QString tipoItem(const QString &staged)
{
    // Just the first two characters count, and both are needed: "07" is kept, while "7" alone
    // gives "00". "11" gives "99" and "12" gives "00".
    const QString t = staged.trimmed().left(2);
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || t.size() != 2)
        return QStringLiteral("00");
    if (n >= 0 && n <= 10)
        return t;
    return n == 11 ? QStringLiteral("99") : QStringLiteral("00");
}

// What blocks 0 and C need of the run's items, summed and sifted by the engine: the sum of each
// document's VL_ITEM where it passes the document's VL_MERC + VL_DESC (the only sums C100 uses)
// and, per product, the units (codes of SPED_UNIDADE) of its items other than the product's own
// staged one (an item in the product's unit adds nothing to block 0).
struct TItensDoMes {
    // A document is missing here when its items do not pass its header. GeraBlocoC then reads a
    // zero sum and keeps VL_MERC + VL_DESC, so absence is a normal answer and not an error.
    QHash<int, db::Decimal> Soma;
    QSet<QPair<int, int>> Unidades;   // (FK_PRODUTO, FK_UNIDADE), the unit given
};

// Runs two grouped reads over the whole item table. GerarEfdIcms therefore calls it once and hands
// the result to blocks 0 and C.
TItensDoMes LerItensDoMes(db::Connection &c, int codSped)
{
    TItensDoMes r;
    db::Query q(c);
    // The sums grouped in the order of the items' index of documents (no sort), compared with
    // their documents by the engine: only the few that pass them come over. Those of a document
    // outside the run are never asked for.
    q.exec(QStringLiteral("SELECT S.FK_C100, S.SOMA FROM (SELECT I.FK_C100, SUM(I.VL_ITEM) SOMA FROM SPED_C170 I GROUP BY I.FK_C100) S "
                          "JOIN SPED_C100 D ON D.CODIGO = S.FK_C100 WHERE S.SOMA > COALESCE(D.VL_MERC, 0) + COALESCE(D.VL_DESC, 0)"));
    while (q.next())
        if (!q.field(0).isNull() && !q.field(1).isNull())
            r.Soma.insert(int(q.field(0).asInt()), q.field(1).asDecimal());
    q.close();
    // The + 0 turns the join columns into expressions, so their indexes cannot serve the join and
    // the engine has to match the sets another way. A null unit on either side makes the <> test
    // unknown, which drops the row: an item or product without a unit yields no pair.
    q.exec(QStringLiteral("SELECT I.FK_PRODUTO, I.FK_UNIDADE FROM SPED_C170 I JOIN SPED_C100 D ON D.CODIGO + 0 = I.FK_C100 + 0 "
                          "JOIN SPED_PRODUTOS P ON P.FK_PRODUTO + 0 = I.FK_PRODUTO + 0 "
                          "WHERE D.FK_SPED = :S AND P.FK_SPED = :S AND I.FK_UNIDADE <> P.FK_UNIDADE GROUP BY I.FK_PRODUTO, I.FK_UNIDADE"),
           {{QStringLiteral("S"), codSped}});
    while (q.next())
        r.Unidades.insert({int(q.field(0).asInt()), int(q.field(1).asInt())});
    return r;
}

// Declared ahead because the public overloads call them before their bodies appear.
void GeraBloco0(TArquivoEfd &a, db::Connection &c, const TParametrosBloco0 &p, const TItensDoMes &itens);
void GeraBlocoC(TArquivoEfd &a, db::Connection &c, int codSped, const TItensDoMes &itens);

} // namespace

// Removes the separators listed and leaves letters alone: "12.345.678/0001-90" becomes
// "12345678000190", and a registration written as "ISENTO" stays as it is.
QString TextoLimpo(const QString &t)
{
    QString r = t;
    for (const char *c : {" ", "(", ")", ",", "-", ".", "/"})
        r.remove(QLatin1String(c));
    return r;
}

QString TextoSimples(const QString &t)
{
    // Decomposition splits an accented letter into its base letter and a combining mark; the loop
    // drops the mark, so "AÇÃO" comes out as "ACAO". Without this step the whole letter would fail
    // the ASCII test below and turn into a space.
    const QString d = t.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar ch : d) {
        if (ch.category() == QChar::Mark_NonSpacing)
            continue;
        const ushort u = ch.unicode();
        // What is still outside the accepted range becomes a space instead of vanishing, so words
        // do not run together. The ordinal sign has no canonical decomposition, so "Nº5" gives "N
        // 5".
        r += (u >= 0x20 && u < 0x7F) || u == 0x08 || u == 0x0A || u == 0x0D ? ch : QLatin1Char(' ');
    }
    return r;
}

// For a caller that wants block 0 alone: it reads the digest itself. GerarEfdIcms uses the
// overload with the digest so that the items are not read again for block C.
void GeraBloco0(TArquivoEfd &a, db::Connection &c, const TParametrosBloco0 &p) { GeraBloco0(a, c, p, LerItensDoMes(c, p.CodSped)); }

namespace {

// Writes the company, the accountant and then the staged participants, units and products. A
// missing company throws, since no file can open without its 0000; a missing accountant merely
// leaves out the 0100. The empty strings in the record lists hold the places of fields not
// reported, and removing one would shift every field after it.
void GeraBloco0(TArquivoEfd &a, db::Connection &c, const TParametrosBloco0 &p, const TItensDoMes &itens)
{
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, p.Empresa);
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), p.Empresa}});
        if (!q.next())
            throw efd::EArquivoEfd(QStringLiteral("Empresa %1 não encontrada.").arg(p.Empresa));
        // The comparison is exact, so a blank setting, or a lower-case letter, is reported as
        // profile "A".
        const QString perfil = cfg.Texto(QStringLiteral("IND_PERFIL")).trimmed();
        a.Adicionar(QStringLiteral("0000"),
                    {TArquivoEfd::CodVer(a.DT_INI), p.Substituto ? QStringLiteral("1") : QStringLiteral("0"), TArquivoEfd::Data(a.DT_INI),
                     TArquivoEfd::Data(a.DT_FIN), s(q, "RAZAO"), TextoLimpo(s(q, "CNPJ")), QString(), s(q, "UF"), TextoLimpo(s(q, "IE")),
                     s(q, "ID_CIDADE"), s(q, "IM"), QString(),
                     perfil == u"A" || perfil == u"B" || perfil == u"C" ? perfil : QStringLiteral("A"),
                     cfg.Texto(QStringLiteral("IND_ATIV")).trimmed() == u"I" ? QStringLiteral("0") : QStringLiteral("1")});
        a.Adicionar(QStringLiteral("0005"), {s(q, "FANTASIA"), digitos(s(q, "CEP")).left(8), s(q, "ENDERECO"), s(q, "NUMERO"),
                                             s(q, "COMPLEMENTO"), s(q, "BAIRRO"), TextoLimpo(s(q, "FONE")), TextoLimpo(s(q, "FAX")),
                                             s(q, "EMAIL")});
    }
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT * FROM CONTADOR WHERE CODIGO = :C"), {{QStringLiteral("C"), p.Contador}});
        if (q.next()) {
            // The accountant's CNPJ is reported just when 14 characters remain after cleaning; a
            // partial one leaves its field empty, with the CPF still written beside it.
            const QString cnpj = TextoLimpo(s(q, "CNPJ"));
            a.Adicionar(QStringLiteral("0100"), {s(q, "NOME"), TextoLimpo(s(q, "CPF")), s(q, "CRC"), cnpj.size() == 14 ? cnpj : QString(),
                                                 digitos(s(q, "CEP")).left(8), s(q, "ENDERECO"), s(q, "NUMERO"), s(q, "COMPLEMENTO"),
                                                 s(q, "BAIRRO"), TextoLimpo(s(q, "FONE")), TextoLimpo(s(q, "FAX")), s(q, "EMAIL"),
                                                 s(q, "COD_MUN")});
        }
    }
    const QVariantHash sped{{QStringLiteral("S"), p.CodSped}};
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COD_PART, NOME, CNPJ, CPF, IE, COD_MUN, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO FROM SPED_PARTICIPANTES "
                              "WHERE FK_SPED = :S ORDER BY CODIGO"),
               sped);
        while (q.next())
            a.Adicionar(QStringLiteral("0150"), {s(q, "COD_PART"), TextoSimples(s(q, "NOME")), QStringLiteral("1058"), TextoLimpo(s(q, "CNPJ")),
                                                 TextoLimpo(s(q, "CPF")), TextoLimpo(s(q, "IE")), s(q, "COD_MUN"), QString(), s(q, "ENDERECO"),
                                                 s(q, "NUMERO"), s(q, "COMPLEMENTO"), s(q, "BAIRRO")});
    }
    // Holds the units of this run alone, that is, those that get a 0190. The products below test
    // against it, so that a 0200 names no unit without a 0190.
    QHash<int, QString> unidades;   // SPED_UNIDADE.CODIGO -> UNIDADE
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, UNIDADE, DESCRICAO FROM SPED_UNIDADE WHERE FK_SPED = :S ORDER BY UNIDADE"), sped);
        while (q.next()) {
            unidades.insert(int(q.field(0).asInt()), s(q, "UNIDADE"));
            a.Adicionar(QStringLiteral("0190"), {s(q, "UNIDADE"), s(q, "DESCRICAO")});
        }
    }
    // The units the run's items use per product besides its own: the pairs of codes, their unit
    // texts from the staged units, each product's in text order.
    QHash<int, QStringList> usadas;
    {
        QHash<int, QString> textos;   // every staged unit, of whatever run
        db::Query u(c);
        u.exec(QStringLiteral("SELECT CODIGO, UNIDADE FROM SPED_UNIDADE"));
        while (u.next())
            textos.insert(int(u.field(0).asInt()), u.field(1).asString().trimmed());
        for (const QPair<int, int> &par : itens.Unidades) {
            // A pair whose unit code is not staged has no text to report and is passed over.
            const auto t = textos.constFind(par.second);
            if (t == textos.constEnd())
                continue;
            QStringList &l = usadas[par.first];
            // Different unit codes can carry the same text; each text is kept once per product,
            // otherwise the product would get the same 0220 twice.
            if (!l.contains(t.value()))
                l << t.value();
        }
        // The pairs come from a QSet, whose order can change from one execution to the next.
        // Sorting the texts makes the same data give the same file.
        for (QStringList &l : usadas)
            std::sort(l.begin(), l.end());
    }
    // A period starting on 2023-01-01 or later gets a third field in 0220, written empty; one
    // starting on 2022-12-01 gets two fields.
    const bool comBarras0220 = a.DT_INI >= QDate(2023, 1, 1);
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FK_PRODUTO, DESCRICAO, COD_BARRA, TIPO_ITEM, COD_NCM, FK_UNIDADE FROM SPED_PRODUTOS WHERE FK_SPED = :S "
                          "ORDER BY FK_PRODUTO"),
           sped);
    while (q.next()) {
        const int produto = int(q.field(0).asInt());
        QString barras = s(q, "COD_BARRA");
        // These texts are how a product without a barcode is registered. They are cleared, in any
        // letter case, so that they do not go out as if they were a code.
        if (barras.toUpper() == u"SEM GTIN" || barras.toUpper() == u"SEMGTIN")
            barras.clear();
        // False for a null unit and also for a unit that is not one of the run's. Such a product
        // goes out with an empty unit and without 0220, because a conversion needs the product's
        // own unit as its base.
        const bool temUnidade = !q.field(QStringLiteral("FK_UNIDADE")).isNull() && unidades.contains(int(q.field(QStringLiteral("FK_UNIDADE")).asInt()));
        const QString unid = temUnidade ? unidades.value(int(q.field(QStringLiteral("FK_UNIDADE")).asInt())) : QString();
        a.Adicionar(QStringLiteral("0200"), {QString::number(produto), TextoSimples(s(q, "DESCRICAO")), barras, QString(), unid,
                                             tipoItem(s(q, "TIPO_ITEM")), s(q, "COD_NCM"), QString(), QString(), QString(), QString(),
                                             QString()});
        if (!temUnidade)
            continue;
        // The query compared unit codes; this compares texts. If a product is kept in "UN" and its
        // items use "CX" and a second code also written "UN", just "CX" gets a 0220, and no unit
        // is converted to itself.
        for (const QString &u : usadas.value(produto))
            if (!u.isEmpty() && u != unid) {
                QStringList campos{u, TArquivoEfd::Valor(db::Decimal::fromInt(1), 6)};
                if (comBarras0220)
                    campos << QString();
                a.Adicionar(QStringLiteral("0220"), campos);
            }
    }
}

} // namespace

// True needs both the IND_CART "S" of the settings and at least one staged row. GeraBlocoB1 and
// GerarEfdIcms both ask here, so the indicator in 1010 and the presence of 1601 records agree.
// Change the condition in this one place.
bool Tem1601(db::Connection &c, int empresa, int codSped)
{
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, empresa);
    if (cfg.Texto(QStringLiteral("IND_CART")).trimmed() != u"S")
        return false;
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM SPED_1601 WHERE FK_SPED = :S"), {{QStringLiteral("S"), codSped}}).toInt() > 0;
}

void GeraBlocoB1(TArquivoEfd &a, db::Connection &c, int empresa, int codSped)
{
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, empresa);
    // A blank setting is reported as "N"; any other text goes out as stored, trimmed.
    auto sn = [&](const char *coluna) {
        const QString v = cfg.Texto(QLatin1String(coluna)).trimmed();
        return v.isEmpty() ? QStringLiteral("N") : v;
    };
    QString cart = sn("IND_CART");
    // A company set to report card sales but with no staged row for the run is reported as "N", so
    // that 1010 does not announce a 1601 that will not follow.
    if (cart == u"S" && !Tem1601(c, empresa, codSped))
        cart = QStringLiteral("N");
    const QString n = QStringLiteral("N");
    a.Adicionar(QStringLiteral("1010"), {sn("IND_EXP"), sn("IND_CCRF"), sn("IND_COMB"), sn("IND_USINA"), sn("IND_VA"), sn("IND_EE"), cart,
                                         sn("IND_FORM"), sn("IND_AER"), n, n, n, n});
}

// Writes one 1601 per staged row, in staging order, without looking at the settings: the caller
// asks Tem1601 first.
void Gera1601(TArquivoEfd &a, db::Connection &c, int codSped)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, COD_PART_IP, TOT_VS, TOT_ISS, TOT_OUTROS FROM SPED_1601 WHERE FK_SPED = :S ORDER BY CODIGO"),
           {{QStringLiteral("S"), codSped}});
    while (q.next()) {
        bool ok = false;
        // Reading the code as a number and printing it again normalises it: "0012" goes out as
        // "12". A blank or non-numeric code throws, which in GerarEfdIcms stops the generation
        // before any file is saved.
        const qint64 part = s(q, "COD_PART_IP").toLongLong(&ok);
        if (!ok)
            throw efd::EArquivoEfd(QStringLiteral("Registro 1601 #%1: a administradora \"%2\" não é um código de participante.")
                                       .arg(QString::number(q.field(0).asInt()), s(q, "COD_PART_IP")));
        a.Adicionar(QStringLiteral("1601"), {QString::number(part), QString(), TArquivoEfd::Valor(q.field(2).asDecimal()),
                                             TArquivoEfd::Valor(q.field(3).asDecimal()), TArquivoEfd::Valor(q.field(4).asDecimal())});
    }
}

// Pads to three digits: "0" gives "000", "60" gives "060", and "102" is unchanged. An empty CST
// stays empty instead of becoming "000", which would be a real code. C170, C190 and H020 all pass
// through here, so items and summaries show a CST the same way.
QString CstIcms3(const QString &cst)
{
    const QString t = cst.trimmed();
    return t.size() < 3 && !t.isEmpty() ? t.rightJustified(3, QLatin1Char('0')) : t;
}

// Has two outcomes: the staged inventory with its products, or a single H005 of value zero when no
// inventory was asked for or none was staged. Block H thus has an H005 either way.
void GeraBlocoH(TArquivoEfd &a, db::Connection &c, int codSped, const TInventarioH &inv)
{
    int h005 = 0;
    db::Decimal valor;
    if (inv.Gerar) {
        db::Query q(c);
        // If the run has several H005 rows, the one with the lowest code is used, and h005 stays 0
        // when there is none.
        q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, VL_INV FROM SPED_H005 WHERE FK_SPED = :S ORDER BY CODIGO"), {{QStringLiteral("S"), codSped}});
        if (q.next()) {
            h005 = int(q.field(0).asInt());
            valor = q.field(1).asDecimal();
        }
    }
    if (h005 == 0) {
        // A file for February dates its zero inventory at the end of the previous year: a period
        // starting on 2024-02-01 gives 2023-12-31. Every other month uses the last day of the
        // period.
        const QDate data = a.DT_INI.month() == 2 ? QDate(a.DT_INI.year() - 1, 12, 31) : a.DT_FIN;
        a.Adicionar(QStringLiteral("H005"), {TArquivoEfd::Data(data), TArquivoEfd::Valor(db::Decimal()), QStringLiteral("01")});
        return;
    }
    // The reason is forced into 1 to 5 (0 becomes 1, 9 becomes 5), which also keeps it to one
    // digit, so that the "0" put before it below always gives a two-digit code.
    const int motivo = qBound(1, inv.Motivo, 5);
    // The date comes from the caller's inventory settings, not from the staged row, which supplies
    // just the total.
    a.Adicionar(QStringLiteral("H005"), {TArquivoEfd::Data(inv.Data), TArquivoEfd::Valor(valor), QStringLiteral("0%1").arg(motivo)});
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FK_PRODUTO, FK_UNIDADE, QTD, VL_UNIT, VL_ITEM, COD_CTA, CST_ICMS, BC_ICMS, VL_ICMS FROM SPED_H010 "
                          "WHERE FK_H005 = :H ORDER BY CODIGO"),
           {{QStringLiteral("H"), h005}});
    while (q.next()) {
        a.Adicionar(QStringLiteral("H010"), {s(q, "FK_PRODUTO"), s(q, "FK_UNIDADE"), TArquivoEfd::Valor(q.field(2).asDecimal(), 3),
                                             TArquivoEfd::Valor(q.field(3).asDecimal(), 6), TArquivoEfd::Valor(q.field(4).asDecimal()),
                                             QStringLiteral("0"), QString(), QString(), s(q, "COD_CTA"), QString()});
        // H020 details the H010 just written, so it must be added inside the loop, right after it.
        // Reason 1 goes out without the tax detail.
        if (motivo != 1)
            a.Adicionar(QStringLiteral("H020"), {CstIcms3(s(q, "CST_ICMS")), TArquivoEfd::Valor(q.field(7).asDecimal()),
                                                 TArquivoEfd::Valor(q.field(8).asDecimal())});
    }
}

// Nets the run's ICMS into E110 and its adjustments, then gives each state its ST records. The
// balances are also returned, because GerarEfdIcms stores the credit to carry forward from them,
// and the warnings go back as texts for the caller to show. A company that is not found leaves CRT
// at 0 and takes the ordinary path.
TResultadoBlocoE GeraBlocoE(TArquivoEfd &a, db::Connection &c, const TParametrosBlocoE &p)
{
    TResultadoBlocoE r;
    const TLinhaConfigSped cfg = TLinhaConfigSped::DaEmpresa(c, p.Empresa);
    const bool industrial = cfg.Texto(QStringLiteral("IND_ATIV")).trimmed().toUpper() == u"I";
    int crt = 0;
    QString uf;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CRT, UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), p.Empresa}});
        if (q.next()) {
            crt = int(q.field(0).asInt());
            uf = q.field(1).asString().trimmed();
        }
    }
    TE110Totais t = TSpedApuracao::ObterTotaisICMS(c, p.CodSped);
    // The earlier credit is not part of the run's documents, so it is read apart. It has to be in
    // place before CalcularE110 and before the CRT test, which may clear it.
    t.SaldoCredorAnt = TSpedApuracao::ObterSaldoCredorAnterior(c, p.Empresa, a.DT_INI);
    const db::Decimal zero;
    // Under CRT 1 the company's own ICMS is left out of the assessment. With debits of 500 and
    // credits of 200 the user is warned and both go to zero. An earlier credit alone is cleared
    // without a warning. The ST totals are read separately below and are not touched.
    if (crt == 1) {
        if (t.Debitos > zero || t.Creditos > zero)
            r.Avisos << QStringLiteral("AVISO: empresa Simples Nacional (CRT=1) com ICMS proprio destacado nos C190 (deb R$ ")
                            + TSpedPreValidator::FormatarMoeda(t.Debitos) + QStringLiteral(" / cred R$ ") + TSpedPreValidator::FormatarMoeda(t.Creditos)
                            + QStringLiteral("). No Simples o ICMS proprio e recolhido via DAS e NAO compoe o E110 - esses valores foram ZERADOS "
                                             "na apuracao. A ST (E200/E210) foi mantida. Revise com seu contador se algum lancamento desses "
                                             "deveria ser ICMS-ST.");
        t.Debitos = t.Creditos = t.SaldoCredorAnt = db::Decimal(0, 4);
    }
    const TE110Saldos e = TSpedApuracao::CalcularE110(t);
    r.E110 = e;
    const TE210TotaisUFs estados = TSpedApuracao::ObterTotaisIcmsST_PorUF(c, p.CodSped, uf);
    auto v = [](const db::Decimal &d) { return TArquivoEfd::Valor(d); };

    a.Adicionar(QStringLiteral("E100"), {TArquivoEfd::Data(a.DT_INI), TArquivoEfd::Data(a.DT_FIN)});
    a.Adicionar(QStringLiteral("E110"), {v(e.VlTotDebitos), v(e.VlAjDebitos), v(e.VlTotAjDebitos), v(e.VlEstornosCred), v(e.VlTotCreditos),
                                         v(e.VlAjCreditos), v(e.VlTotAjCreditos), v(e.VlEstornosDeb), v(e.VlSldCredorAnt), v(e.VlSldApurado),
                                         v(e.VlTotDed), v(e.VlIcmsRecolher), v(e.VlSldCredorTransportar), v(e.DebEsp)});
    const bool chaveE113 = a.DT_INI >= QDate(2019, 1, 1);   // CHV_DOCe, a field of the recent layouts
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COD_AJ_APUR, DESCR_COMPL_AJ, VL_AJ, COD_PART, COD_MOD, SER, SUB, NUM_DOC, DT_DOC, COD_ITEM FROM SPED_AJUSTES "
                              "WHERE FK_SPED = :S AND REG = 'E111' ORDER BY CODIGO"),
               {{QStringLiteral("S"), p.CodSped}});
        while (q.next()) {
            a.Adicionar(QStringLiteral("E111"), {s(q, "COD_AJ_APUR"), s(q, "DESCR_COMPL_AJ"), v(q.field(2).asDecimal())});
            // An adjustment that names a document, by model or by number, gets an E113 under its
            // E111. The document's amount is the full VL_AJ of the adjustment, and a null date
            // leaves its field empty.
            if (!s(q, "COD_MOD").isEmpty() || !s(q, "NUM_DOC").isEmpty()) {
                QStringList campos{s(q, "COD_PART"), s(q, "COD_MOD"), s(q, "SER"), s(q, "SUB"), s(q, "NUM_DOC"),
                                   q.field(8).isNull() ? QString() : TArquivoEfd::Data(q.field(8).asDate()), s(q, "COD_ITEM"),
                                   v(q.field(2).asDecimal())};
                if (chaveE113)
                    campos << QString();
                a.Adicionar(QStringLiteral("E113"), campos);
            }
        }
    } catch (const db::Error &) {
        // No adjustments on a database without them.
    }
    // Same treatment as for E111: a database error here means no E115 records, and the block
    // carries on.
    try {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT COD_AJ_APUR, VL_AJ, DESCR_COMPL_AJ FROM SPED_AJUSTES WHERE FK_SPED = :S AND REG = 'E115' ORDER BY CODIGO"),
               {{QStringLiteral("S"), p.CodSped}});
        while (q.next())
            a.Adicionar(QStringLiteral("E115"), {s(q, "COD_AJ_APUR"), v(q.field(1).asDecimal()), s(q, "DESCR_COMPL_AJ")});
    } catch (const db::Error &) {
    }
    if (e.VlIcmsRecolher > zero) {
        const QString codRec = TSpedConfig::ObterCodRecICMS(cfg, uf);
        // Without a collection code the E116 below is still written, with that field empty. The
        // message goes into AvisoImportante for a caller that wants to single it out, and into
        // Avisos, so that it also appears among the progress texts.
        if (codRec.isEmpty()) {
            r.AvisoImportante = QStringLiteral("AVISO IMPORTANTE: SPED tem saldo devedor de ICMS R$ ") + TSpedPreValidator::FormatarMoeda(e.VlIcmsRecolher)
                + QStringLiteral(" mas SPED_CONFIG.COD_REC_DEB_ICMS NAO esta cadastrado. O E116 sera gerado SEM COD_REC e o PVA REJEITA. "
                                 "Solucao: cadastre o codigo da Tabela 5.4 da SEFAZ do estado (ex.: GO=1023, BA=7026 etc.) via SQL: "
                                 "UPDATE SPED_CONFIG SET COD_REC_DEB_ICMS='xxxx' WHERE FK_EMPRESA=")
                + QString::number(p.Empresa) + QStringLiteral(". Confirme o codigo correto com seu contador.");
            r.Avisos << r.AvisoImportante;
        }
        const QDate mesSeguinte = a.DT_FIN.addMonths(1);
        // The due date is the last day of the month after the period. From 2024-01-31, addMonths
        // gives 2024-02-29; the first of that month plus one month is 2024-03-01, and the day
        // before is 2024-02-29. Starting from the first of the month avoids fixing a day number
        // that shorter months lack.
        const QDate vencimento = QDate(mesSeguinte.year(), mesSeguinte.month(), 1).addMonths(1).addDays(-1);
        a.Adicionar(QStringLiteral("E116"), {QStringLiteral("000"), v(e.VlIcmsRecolher), TArquivoEfd::Data(vencimento), codRec, QString(), QString(),
                                             QString(), QStringLiteral("Apuração mensal - saldo devedor de ICMS"),
                                             a.DT_INI.toString(QStringLiteral("MMyyyy"))});
    }
    for (const TE210TotaisUF &u : estados) {
        const TE210Totais &st = u.Totais;
        const db::Decimal credAnt;
        // Retention less credits is either owed or carried, never both. Retention 100 with credits
        // 30 gives 70 owed and 0 carried; retention 30 with credits 100 gives 0 owed and 70
        // carried. A negative result must be cut to zero before it is written as an amount due.
        db::Decimal devedor = st.VlRetencaoST - st.VlOutCredST - credAnt;
        if (devedor < zero)
            devedor = zero;
        const db::Decimal transportar = st.VlRetencaoST < st.VlOutCredST + credAnt ? st.VlOutCredST + credAnt - st.VlRetencaoST : zero;
        // A state on the list without base, retention or credit still gets its E200 and E210,
        // marked "0" for no ST movement.
        const bool comST = st.VlBcIcmsSt > zero || st.VlRetencaoST > zero || st.VlOutCredST > zero;
        a.Adicionar(QStringLiteral("E200"), {u.UF, TArquivoEfd::Data(a.DT_INI), TArquivoEfd::Data(a.DT_FIN)});
        a.Adicionar(QStringLiteral("E210"), {comST ? QStringLiteral("1") : QStringLiteral("0"), v(credAnt), v(zero), v(zero), v(st.VlOutCredST),
                                             v(zero), v(st.VlRetencaoST), v(zero), v(zero), v(devedor), v(zero), v(devedor), v(transportar),
                                             v(zero)});
    }
    // The IPI period is written just for a company whose IND_ATIV is "I"; for the others the block
    // ends here.
    if (industrial) {
        a.Adicionar(QStringLiteral("E500"), {QStringLiteral("0"), TArquivoEfd::Data(a.DT_INI), TArquivoEfd::Data(a.DT_FIN)});
        a.Adicionar(QStringLiteral("E520"), {v(zero), v(zero), v(zero), v(zero), v(zero), v(zero), v(zero)});
    }
    return r;
}

namespace {

// The columns a query's rows are read by: texts (trimmed), amounts and dates, each position
// resolved once per query.
struct TColunasEfd {
    QStringList textos, valores, datas;
    // Positions in the query's result, parallel to the three lists. They stay empty until resolver
    // runs, so it must be called after exec and before the first lerLinha; it clears them first,
    // so a column set can be resolved again for another query.
    QVector<int> it, iv, id;
    void resolver(const db::Query &q)
    {
        it.clear(), iv.clear(), id.clear();
        for (const QString &c : textos)
            it << q.fieldIndex(c);
        for (const QString &c : valores)
            iv << q.fieldIndex(c);
        for (const QString &c : datas)
            id << q.fieldIndex(c);
    }
    // A column's place in its list, looked up once per name (the names are literals, so their
    // address identifies them) instead of comparing names at every field of every row.
    mutable QHash<const void *, int> pt, pv, pd;
    // The answer is cached under the address of the name, so pass string literals, not buffers
    // that are reused. A name absent from the list is cached as -1, which the readers of TLinha
    // turn into an empty value. Each list needs its own cache because the same name could stand at
    // different places in two lists.
    int posicao(const char *n, const QStringList &l, QHash<const void *, int> &cache) const
    {
        const auto it = cache.constFind(n);
        if (it != cache.constEnd())
            return it.value();
        const int i = int(l.indexOf(QLatin1String(n)));
        cache.insert(n, i);
        return i;
    }
    // Builds the SELECT list from the same names that resolver looks up later, so query and reader
    // cannot drift apart. With the alias "D." the result begins "D.CODIGO, D.IND_OPER".
    QString lista(const QString &alias) const
    {
        QStringList r;
        for (const QStringList *l : {&textos, &valores, &datas})
            for (const QString &c : *l)
                r << alias + c;
        return r.join(QStringLiteral(", "));
    }
};

struct TLinha {
    // Points to the column set without owning it, so the set must outlive the rows. GeraBlocoC
    // declares it before the containers that hold them.
    const TColunasEfd *c = nullptr;
    QStringList t;
    QVector<db::Decimal> v;
    QVector<QDate> d;
    QString T(const char *n) const { return t.value(c->posicao(n, c->textos, c->pt)); }
    db::Decimal V(const char *n) const
    {
        // The index is tested here because v[i] does not accept -1, whereas the value() used by T
        // and D returns a default for it.
        const int i = c->posicao(n, c->valores, c->pv);
        return i < 0 ? db::Decimal() : v[i];
    }
    QDate D(const char *n) const { return d.value(c->posicao(n, c->datas, c->pd)); }
};

// Copies the values out, so a row stays usable after the query moves on. GeraBlocoC depends on
// that to hold all the items while it walks the documents.
TLinha lerLinha(const db::Query &q, const TColunasEfd &c)
{
    TLinha l;
    l.c = &c;
    for (int i : c.it)
        l.t << q.field(i).asString().trimmed();
    for (int i : c.iv)
        l.v << q.field(i).asDecimal();
    for (int i : c.id)
        l.d << (q.field(i).isNull() ? QDate() : q.field(i).asDate());
    return l;
}

// The rows of a query taken document by document (the first column is the document's code),
// each document's few rows put in the order of the sort key read with them: sorting them here,
// a handful at a time, spares the engine a sort of every row of the run.
template <typename Chave, typename Valor>
struct TPorDoc {
    struct TItem {
        Chave chave;
        Valor valor;
    };
    // Documents may arrive in any order, and a document's rows need not come together; each row
    // joins its document's list.
    void Inserir(int documento, Chave chave, Valor valor) { linhas_[documento].push_back({std::move(chave), std::move(valor)}); }
    // The document's rows in order (taken out); rows read already in order are left as they are.
    QVector<TItem> Do(int documento)
    {
        // Taking removes the rows, so memory is released as the documents go by. A second call for
        // the same document returns nothing.
        QVector<TItem> l = linhas_.take(documento);
        auto menor = [](const TItem &a, const TItem &b) { return a.chave < b.chave; };
        // Rows with equal keys keep their arrival order, which is why the sort must be stable. The
        // C170 items all carry key 0 and so keep the order of their query.
        if (!std::is_sorted(l.cbegin(), l.cend(), menor))
            std::stable_sort(l.begin(), l.end(), menor);
        return l;
    }

private:
    QHash<int, QVector<TItem>> linhas_;
};

// Repeated spaces are ignored, so a long list can be broken over several literals without counting
// the blanks between them.
QStringList colunas(const char *lista) { return QString::fromLatin1(lista).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// The CST_IPI as reported: the entry codes kept ("00" to "05" and "49"), any other "49".
QString cstIpi(const QString &cst)
{
    static const QStringList validos{QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                                     QStringLiteral("04"), QStringLiteral("05"), QStringLiteral("49")};
    return validos.contains(cst) ? cst : QStringLiteral("49");
}

} // namespace

void GeraBlocoC(TArquivoEfd &a, db::Connection &c, int codSped) { GeraBlocoC(a, c, codSped, LerItensDoMes(c, codSped)); }

namespace {

// Reads items and summaries in one query each and groups them in memory, then walks the documents
// and lets each take its own rows, which avoids a query per document. A document gives a C100,
// then its C170 items where they are due, then its C190 summaries.
void GeraBlocoC(TArquivoEfd &a, db::Connection &c, int codSped, const TItensDoMes &itens)
{
    const QVariantHash par{{QStringLiteral("S"), codSped}};
    QHash<int, QString> unidades;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, UNIDADE FROM SPED_UNIDADE WHERE FK_SPED = :S"), par);
        while (q.next())
            unidades.insert(int(q.field(0).asInt()), q.field(1).asString().trimmed());
    }
    TColunasEfd colC170{colunas("FK_C100 FK_PRODUTO FK_UNIDADE DESCRICAO CFOP CST_ICMS CST_IPI CST_PIS CST_COFINS"),
                     colunas("QTD VL_ITEM VL_DESC VL_BC_ICMS ALIQ_ICM VL_ICMS VL_BC_ICMS_ST ALIQ_ST VL_ICMS_ST VL_BC_IPI ALIQ_IPI "
                             "VL_IPI VL_BC_PIS ALIQ_PIS_PERC VL_PIS VL_BC_COFINS ALIQ_COFINS_PERC VL_COFINS"),
                     {}, {}, {}, {}};
    // The items and summaries are read first, each document's in their order, and taken by
    // each document as the documents come in theirs (IND_OPER, NUM_DOC, CODIGO). The items are
    // those written as C170: not those of NFC-e (the bulk of a shop's month), whose sum alone
    // the C100 needs.
    db::Query qi(c);
    // COALESCE keeps items of a document with a null model, since a plain comparison with null
    // would drop them unseen; ModeloDocumentoValido decides on such documents later. The + 0 keeps
    // the index of D.CODIGO out of the join, while the one on I.FK_C100 can still be used.
    qi.exec(QStringLiteral("SELECT D.CODIGO AS DOC_C100, %1 FROM SPED_C100 D JOIN SPED_C170 I ON I.FK_C100 = D.CODIGO + 0 "
                           "WHERE D.FK_SPED = :S AND COALESCE(TRIM(D.COD_MOD), '') <> '65' "
                           "ORDER BY I.FK_C100, I.FK_PRODUTO, I.CODIGO")
                .arg(colC170.lista(QStringLiteral("I."))),
            par);
    colC170.resolver(qi);
    // The order of these names matters. The amounts are appended to the C190 in this order, so it
    // is the order of the record's fields; ALIQ_ICMS must stay first because it is read back as
    // iv[0] for the sort key, just as CST_ICMS and CFOP are read as it[1] and it[2].
    TColunasEfd colC190{colunas("FK_C100 CST_ICMS CFOP"), colunas("ALIQ_ICMS VL_OPR VL_BC_ICMS VL_ICMS VL_BC_ICMS_ST VL_ICMS_ST VL_RED_BC VL_IPI"),
                     {}, {}, {}, {}};
    db::Query qr(c);
    // The summaries read as they are stored, without their documents: the staging tables hold the
    // one run being generated (the clearing empties them), and a summary of a document not in the
    // run is simply never taken.
    qr.exec(QStringLiteral("SELECT G.FK_C100 AS DOC_C100, %1, G.CODIGO AS COD_C190 FROM SPED_C190 G").arg(colC190.lista(QStringLiteral("G."))));
    colC190.resolver(qr);
    auto v = [](const db::Decimal &d, int casas = 2) { return TArquivoEfd::Valor(d, casas); };
    // Each document's items in the query's order.
    TPorDoc<int, TLinha> fluxoItens;
    while (qi.next())
        fluxoItens.Inserir(int(qi.field(0).asInt()), 0, lerLinha(qi, colC170));
    // The summaries go out as they are read: each document's C190 fields, ready, in the order of
    // CST_ICMS, CFOP, ALIQ_ICMS and code.
    struct TChaveC190 {
        QString cst, cfop;
        // Null is kept apart from an empty text or a zero rate, because nulls sort ahead of every
        // value.
        bool cstNulo = false, cfopNulo = false, aliqNula = false;
        db::Decimal aliq;
        qint64 codigo = 0;
        bool operator<(const TChaveC190 &o) const
        {
            if (int c = comparar(cstNulo, cst, o.cstNulo, o.cst))
                return c < 0;
            if (int c = comparar(cfopNulo, cfop, o.cfopNulo, o.cfop))
                return c < 0;
            // With just one rate null, the row that has the null comes first; with both null the
            // flags are equal and the code decides.
            if (aliqNula != o.aliqNula)
                return aliqNula;
            if (!(aliq == o.aliq))
                return aliq < o.aliq;
            return codigo < o.codigo;
        }
        static int comparar(bool na, const QString &a, bool nb, const QString &b)
        {
            // Null against a text gives 0 - 1 = -1, so the null sorts first. Two nulls give 0 and
            // leave the decision to the next key.
            if (na || nb)
                return int(nb) - int(na);
            return QString::compare(a, b);
        }
    };
    TPorDoc<TChaveC190, QStringList> resumos;
    {
        const QVector<int> &it = colC190.it, &iv = colC190.iv;   // FK_C100 CST_ICMS CFOP; the amounts in their order
        const int iCodigo = qr.fieldIndex(QStringLiteral("COD_C190"));
        // Trailing blanks must not affect the order: "5102 " and "5102" have to count as the same
        // CFOP, so that the rate and the code decide between the two rows.
        auto semBrancosFinais = [](QString t) {
            while (t.endsWith(QLatin1Char(' ')))
                t.chop(1);
            return t;
        };
        while (qr.next()) {
            if (qr.field(0).isNull())
                continue;   // a summary of no document belongs to none
            const db::Field cst = qr.field(it[1]), cfop = qr.field(it[2]), aliq = qr.field(iv[0]);
            TChaveC190 k;
            k.cstNulo = cst.isNull();
            k.cfopNulo = cfop.isNull();
            k.aliqNula = aliq.isNull();
            const QString cstTexto = cst.asString(), cfopTexto = cfop.asString();
            if (!k.cstNulo)
                k.cst = semBrancosFinais(cstTexto);
            if (!k.cfopNulo)
                k.cfop = semBrancosFinais(cfopTexto);
            if (!k.aliqNula)
                k.aliq = aliq.asDecimal();
            k.codigo = qr.field(iCodigo).asInt();
            // The key holds the stored text, the record the padded one. A CST stored as "60" is
            // written "060" but sorts as "60", after "102". Two texts, eight amounts and a final
            // empty field make the 11 fields reserved below.
            QStringList campos{CstIcms3(cstTexto.trimmed()), cfopTexto.trimmed()};
            campos.reserve(11);
            for (int i : iv)
                campos << v(qr.field(i).asDecimal());
            campos << QString();
            resumos.Inserir(int(qr.field(0).asInt()), std::move(k), std::move(campos));
        }
    }
    TColunasEfd colC100{colunas("CODIGO IND_OPER IND_EMIT COD_MOD COD_SIT SER NUM_DOC CHV_NFE FK_PARTICIPANTES IND_FRT"),
                     colunas("VL_DOC VL_DESC VL_ABAT_NT VL_MERC VL_SEGURO VL_OUT_DA VL_FRETE VL_BC_ICMS VL_ICMS VL_BC_ICMS_ST "
                             "VL_ICMS_ST VL_IPI VL_PIS VL_COFINS VL_PIS_ST VL_COFINS_ST"),
                     colunas("DT_DOC DT_E_S"), {}, {}, {}};
    db::Query q(c);
    q.exec(QStringLiteral("SELECT %1 FROM SPED_C100 D WHERE D.FK_SPED = :S ORDER BY D.IND_OPER, D.NUM_DOC, D.CODIGO")
               .arg(colC100.lista(QStringLiteral("D."))),
           par);
    colC100.resolver(q);
    while (q.next()) {
        const TLinha d = lerLinha(q, colC100);
        const int codigo = d.T("CODIGO").toInt();
        // Every document takes its rows from the streams, the ones not written too.
        const auto doDoc = fluxoItens.Do(codigo);
        const auto soma = resumos.Do(codigo);
        const QString mod = d.T("COD_MOD");
        // A document of a model not accepted here leaves no record at all; its rows were already
        // taken above and are dropped with it.
        if (!ModeloDocumentoValido(mod))
            continue;
        const QString sit = d.T("COD_SIT");
        const bool nfce = mod == u"65";
        // An NFC-e always counts as an exit. For other models just "1" is an exit, and any other
        // content, blank included, is written as an entry.
        const QString indOper = d.T("IND_OPER") == u"1" || nfce ? QStringLiteral("1") : QStringLiteral("0");
        const QString indEmit = d.T("IND_EMIT") == u"1" ? QStringLiteral("1") : QStringLiteral("0");
        // The series from the key when they differ (texts that are no number never match).
        QString ser = d.T("SER");
        const QString chave = d.T("CHV_NFE");
        // Characters 23 to 25 of the 44-digit access key hold the series. A staged "1" against
        // "001" in the key is the same number and stays "1"; a staged "2" against "001" becomes
        // "1". If those characters are not a number the series becomes "0". An empty series is
        // left empty.
        if (chave.size() == 44 && !ser.isEmpty()) {
            bool okK = false, okS = false;
            const int serChave = chave.mid(22, 3).toInt(&okK);
            const int serDoc = ser.toInt(&okS);
            if (!(okK && okS && serChave == serDoc))
                ser = QString::number(okK ? serChave : 0);
        }
        // 123 is written "00000123". A number longer than eight digits keeps all of them, and a
        // text that is no number becomes "00000000".
        const QString num = QStringLiteral("%1").arg(d.T("NUM_DOC").toLongLong(), 8, 10, QLatin1Char('0'));
        const bool semValores = sit == u"02" || sit == u"03" || sit == u"04" || sit == u"05";
        if (semValores) {
            // The layout's cancelled, denied and voided documents: their identification only.
            QStringList campos{indOper, indEmit, QString(), mod, sit, ser, num, sit == u"05" ? QString() : chave};
            // Filled up to the 28 fields of the full C100 below, since an empty field must still
            // be present. Such a document ends here, without C170 or C190. The key is also left
            // out for situation "05".
            while (campos.size() < 28)
                campos << QString();
            a.Adicionar(QStringLiteral("C100"), campos);
            continue;
        }
        const db::Decimal somaItens = itens.Soma.value(codigo);
        // The goods total is the larger of the header's and the items'. With VL_MERC 90 and
        // VL_DESC 10, items adding up to 120 give 120; items adding up to 95 are not in Soma, so
        // the header's 100 stands.
        db::Decimal merc = d.V("VL_MERC") + d.V("VL_DESC");
        if (somaItens > merc)
            merc = somaItens;
        // On an NFC-e these fields are left empty, not written as zero.
        auto st = [&](const char *campo) { return nfce ? QString() : v(d.V(campo)); };
        // The participant is likewise empty on an NFC-e. IND_FRT may be staged with decimals, so
        // it is read as a number and printed without them: "1.00" gives "1", and a blank gives
        // "0".
        a.Adicionar(QStringLiteral("C100"),
                    {indOper, indEmit, nfce ? QString() : d.T("FK_PARTICIPANTES"), mod, sit, ser, num, chave,
                     TArquivoEfd::Data(d.D("DT_DOC")), TArquivoEfd::Data(d.D("DT_E_S")),
                     v(d.V("VL_DOC")), QStringLiteral("2"), v(d.V("VL_DESC")), v(d.V("VL_ABAT_NT")), v(merc),
                     d.T("IND_FRT").isEmpty() ? QStringLiteral("0") : QString::number(d.T("IND_FRT").toDouble(), 'f', 0), v(d.V("VL_FRETE")),
                     v(d.V("VL_SEGURO")), v(d.V("VL_OUT_DA")), v(d.V("VL_BC_ICMS")), v(d.V("VL_ICMS")), st("VL_BC_ICMS_ST"), st("VL_ICMS_ST"),
                     st("VL_IPI"), st("VL_PIS"), st("VL_COFINS"), st("VL_PIS_ST"), st("VL_COFINS_ST")});
        // A model 55 exit issued by the company itself is reported by its C190 summaries alone, as
        // is an NFC-e. The remaining documents list their items as C170.
        const bool vendaPropria = mod == u"55" && d.T("IND_OPER") == u"1" && d.T("IND_EMIT") == u"0";
        if (!nfce && !vendaPropria) {
            int n = 0;
            const db::Decimal zero;
            for (const auto &linhaItem : doDoc) {
                const TLinha &i = linhaItem.valor;
                // PIS and COFINS are judged separately. Without a positive rate, the base, rate
                // and amount of that tax all go out as zero, so that no base stands without a
                // rate; the item's CST is still reported.
                const bool pis = i.V("ALIQ_PIS_PERC") > zero, cofins = i.V("ALIQ_COFINS_PERC") > zero;
                a.Adicionar(QStringLiteral("C170"),
                            {QString::number(++n), i.T("FK_PRODUTO"), i.T("DESCRICAO"), v(i.V("QTD"), 5),
                             unidades.value(i.T("FK_UNIDADE").toInt()), v(i.V("VL_ITEM")), v(i.V("VL_DESC")), QStringLiteral("1"),
                             CstIcms3(i.T("CST_ICMS")), i.T("CFOP"), QString(), v(i.V("VL_BC_ICMS")), v(i.V("ALIQ_ICM")), v(i.V("VL_ICMS")),
                             v(i.V("VL_BC_ICMS_ST")), v(i.V("ALIQ_ST")), v(i.V("VL_ICMS_ST")), QString(), cstIpi(i.T("CST_IPI")), QString(),
                             v(i.V("VL_BC_IPI")), v(i.V("ALIQ_IPI")), v(i.V("VL_IPI")), i.T("CST_PIS"), v(pis ? i.V("VL_BC_PIS") : zero),
                             v(pis ? i.V("ALIQ_PIS_PERC") : zero, 4), QString(), QString(), v(pis ? i.V("VL_PIS") : zero), i.T("CST_COFINS"),
                             v(cofins ? i.V("VL_BC_COFINS") : zero), v(cofins ? i.V("ALIQ_COFINS_PERC") : zero, 4), QString(), QString(),
                             v(cofins ? i.V("VL_COFINS") : zero), QString(), v(zero)});
            }
        }
        for (const auto &g : soma)
            a.Adicionar(QStringLiteral("C190"), g.valor);
        // A document that reaches this point without a summary gets one of zeros with CST 090, so
        // that every C100 written with amounts has at least one C190. The field count must match
        // that of the ordinary C190 above.
        if (soma.isEmpty()) {
            const db::Decimal zero;
            // The CFOP of the direction written (an NFC-e is an exit whatever was staged).
            a.Adicionar(QStringLiteral("C190"), {QStringLiteral("090"), indOper == u"0" ? QStringLiteral("1949") : QStringLiteral("5949"),
                                                 v(zero), v(zero), v(zero), v(zero), v(zero), v(zero), v(zero), v(zero), QString()});
        }
    }
}

} // namespace

// The month has no leading zero: January 2024 gives a name ending in "_SPF_12024.txt", December
// 2024 one ending in "_SPF_122024.txt". Anything that looks for the file must build the name the
// same way.
QString NomeArquivoSpedFiscal(const QString &cnpj, const QDate &inicio)
{
    return digitos(cnpj) + QStringLiteral("_SPF_") + QString::number(inicio.month()) + QString::number(inicio.year()) + QStringLiteral(".txt");
}

// Runs in two phases on the caller's connection, each ended by its own commit: reading and
// building the records, then storing the balance once the file exists. Errors are thrown on to the
// caller after a rollback, so a normal return means that both the file and the balance were
// written.
TResultadoEfdIcms GerarEfdIcms(db::Connection &c, const QDate &inicio, const QDate &fim, const TGeracaoEfdIcms &g)
{
    TArquivoEfd a(TArquivoEfd::BlocosIcmsIpi());
    a.DT_INI = inicio;
    a.DT_FIN = fim;
    a.Pasta = g.Pasta;
    a.Arquivo = NomeArquivoSpedFiscal(c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), g.Empresa}}).toString(),
                                      inicio);
    TResultadoEfdIcms r;
    // The progress callback is optional. The texts are UTF-8 literals with accents, hence
    // fromUtf8.
    auto passo = [&](const char *texto) {
        if (g.Passo)
            g.Passo(QString::fromUtf8(texto));
    };
    try {
        passo("Gerando Bloco 0 (cadastros)...");
        const TItensDoMes itens = LerItensDoMes(c, g.CodSped);
        GeraBloco0(a, c, {g.CodSped, g.Empresa, g.Contador, g.Substituto}, itens);
        passo("Gerando Bloco C (documentos fiscais)...");
        GeraBlocoC(a, c, g.CodSped, itens);
        passo("Gerando Bloco E (apuração ICMS/IPI)...");
        r.BlocoE = GeraBlocoE(a, c, {g.CodSped, g.Empresa});
        // The warnings of block E go out through the progress callback as well, and they remain in
        // the result for a caller that gave none.
        if (g.Passo)
            for (const QString &aviso : r.BlocoE.Avisos)
                g.Passo(aviso);
        passo("Gerando Bloco 1 (complementares)...");
        GeraBlocoB1(a, c, g.Empresa, g.CodSped);
        if (Tem1601(c, g.Empresa, g.CodSped)) {
            passo("Gerando registro 1601 (cartões)...");
            Gera1601(a, c, g.CodSped);
        }
        passo("Gerando Bloco H (inventário)...");
        GeraBlocoH(a, c, g.CodSped, g.Inventario);
        // Nothing was changed so far; the commit ends the reading transaction before the file is
        // written to disk.
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    passo("Salvando arquivo TXT...");
    // If saving throws, the update below is not reached, so no balance is stored for a file that
    // was not written.
    a.SaveFileTXT();
    r.Caminho = QDir(g.Pasta).filePath(a.Arquivo);
    try {
        // The balance is rounded to two decimals, the precision the file shows for it. A failure
        // here reaches the caller although the file is already on disk.
        c.execute(QStringLiteral("UPDATE SPED SET VL_SLD_CREDOR_TRANSPORTAR = :V WHERE CODIGO = :S"),
                  {{QStringLiteral("V"), QVariant::fromValue(r.BlocoE.E110.VlSldCredorTransportar.rounded(2))}, {QStringLiteral("S"), g.CodSped}});
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    return r;
}

} // namespace sped
