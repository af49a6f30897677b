/*
 * Assembles a manifest from the database into the structure the dfe library sends, and drives the
 * events sent later for an existing manifest. MontarMDFe reads one MDFE_MASTER row with its child
 * tables and either returns a filled Manifesto or throws ErroMontagem with a message for the user.
 * In TDmMDFe, the event methods load settings into cfg_, build an event and pass it to Enviar,
 * which signs it, sends it and stores the outcome in MDFE_EVENTOS. The answer stays in ultima_,
 * and cancellation or closing also changes the manifest's SITUACAO once accepted. Settings must be
 * loaded before an event or client is created, because both take the environment from cfg_.
 */
#include "DmMDFe.h"

#include "base/dialogo/Espera.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Chave.h"
#include "fiscal/nfce/DmNFe.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>

using dfe::mdfe::ErroMontagem;
using dfe::mdfe::soAlfanumericos;
using dfe::mdfe::soDigitos;

namespace {
const QString kLog = QStringLiteral("MDFe");

// A read through the connection's kept statements (the build runs the same texts at every call).
class Leitura {
public:
    explicit Leitura(db::Connection &c) : c_(c) {}
    // Must run before next, field or close: q_ is null until a statement has been obtained here.
    void exec(const QString &sql, const QVariantHash &p = {})
    {
        q_ = c_.statement(sql);
        q_->exec(sql, p);
    }
    bool next() { return q_->next(); }
    db::Field field(int i) const { return q_->field(i); }
    db::Field field(const QString &n) const { return q_->field(n); }
    void close() { q_->close(); }

private:
    db::Connection &c_;
    // Shared ownership keeps the statement alive while this reader uses it, whatever else holds
    // it.
    std::shared_ptr<db::Query> q_;
};

// Both helpers are templates so that they accept Leitura as well as a plain db::Query; they need
// only a field(QString) method. Text comes back trimmed, so callers can compare flags and test for
// blanks directly.
template <class Q> QString texto(const Q &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asString().trimmed(); }
template <class Q> qint64 inteiro(const Q &q, const char *campo) { return q.field(QString::fromLatin1(campo)).asInt(); }

// Being noreturn, it lets the build treat the code after a failed check as unreachable: after "if
// (!m.next()) recusa(...)" the row is known to exist.
[[noreturn]] void recusa(const QString &t) { throw ErroMontagem(t.toStdString()); }
} // namespace

// ---------------------------------------------------------------- states and numbering

QString RotuloSituacaoMDFe(const QString &letra)
{
    // Spaces and case are ignored, so " t " gives TRANSMITIDO. A letter outside the five yields an
    // empty string and no error.
    const QString l = letra.trimmed().toUpper();
    if (l == u"A") return QStringLiteral("ABERTO");
    if (l == u"T") return QStringLiteral("TRANSMITIDO");
    if (l == u"D") return QStringLiteral("DUPLICIDADE");
    if (l == u"C") return QStringLiteral("CANCELADO");
    if (l == u"E") return QStringLiteral("ENCERRADO");
    return {};
}

// The table of allowed moves between situation letters. An open manifest (A) can't go straight to
// E: it must pass through T or D first. T and D accept the same targets, including T again, and
// nothing leaves C or E, which fall to the final false along with unknown letters.
bool TransicaoMDFePermitida(const QString &de, const QString &para)
{
    const QString a = de.trimmed().toUpper(), b = para.trimmed().toUpper();
    if (a == u"A")
        return b == u"T" || b == u"D" || b == u"C";
    if (a == u"T")
        return b == u"T" || b == u"C" || b == u"E";
    if (a == u"D")
        return b == u"T" || b == u"C" || b == u"E";
    return false;
}

// The highest number stored for the company and series wins over the configured one: with 41 as
// the maximum the result is 42, even if numeroAtual says 500. The configured number counts only
// while the series has no numbered manifest, and text that is not a positive integer then gives 1.
int ProximoNumeroMDFe(db::Connection &c, int empresa, int serie, const QString &numeroAtual)
{
    // With no matching rows MAX gives NULL, which converts to 0 and so leads to the fallback
    // below.
    const qint64 maximo = c.scalar(QStringLiteral("SELECT MAX(NUMERO_MDFE) FROM MDFE_MASTER WHERE SERIE = :SERIE AND FK_EMPRESA = :EMPRESA"),
                                   {{QStringLiteral("SERIE"), serie}, {QStringLiteral("EMPRESA"), empresa}})
                             .toLongLong();
    if (maximo != 0)
        return int(maximo + 1);
    bool ok = false;
    const int n = numeroAtual.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 1;
}

// The manifest's own CODIGO is excluded, so saving a record again under its present number is not
// reported as a clash with itself.
bool NumeroMDFeEmUso(db::Connection &c, int empresa, int serie, int numero, int codigo)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM MDFE_MASTER WHERE FK_EMPRESA = :EMPRESA AND SERIE = :SERIE "
                                   "AND NUMERO_MDFE = :NUMERO AND CODIGO <> :CODIGO"),
                    {{QStringLiteral("EMPRESA"), empresa}, {QStringLiteral("SERIE"), serie},
                     {QStringLiteral("NUMERO"), numero}, {QStringLiteral("CODIGO"), codigo}})
               .toLongLong() > 0;
}

// ---------------------------------------------------------------- formats

QString IEEmitenteMDFe(const QString &ie)
{
    // A registration is dropped unless it has 2 to 14 digits; a word such as "ISENTO" contains
    // none and becomes empty.
    const QString d = soDigitos(ie);
    return d.size() >= 2 && d.size() <= 14 ? d : QString();
}

// Restores leading zeros lost when a postcode was kept as a number: "1310100" has 7 digits and
// becomes "01310100". More than 8 digits are cut to the first 8, and an empty or all-zero value
// gives an empty string.
QString CepMDFe(const QString &cep)
{
    const QString d = soDigitos(cep);
    if (d.isEmpty() || d.toLongLong() == 0)
        return {};
    return d.size() <= 8 ? d.rightJustified(8, u'0') : d.left(8);
}

// A number outside 7 to 12 digits is left out whole, not cut, since a shortened phone would be a
// different one.
QString FoneMDFe(const QString &fone)
{
    const QString d = soDigitos(fone);
    return d.size() >= 7 && d.size() <= 12 ? d : QString();
}

// Accepts only pure digits of length 8, 12, 13 or 14. Any other input, such as a 7-digit internal
// code or one with letters, becomes the literal "SEM GTIN", so the result is never empty. The
// check digit plays no part in the decision.
QString GtinMDFe(const QString &codigo)
{
    const QString c = codigo.trimmed();
    const bool digitos = !c.isEmpty() && soDigitos(c) == c;
    if (digitos && (c.size() == 8 || c.size() == 12 || c.size() == 13 || c.size() == 14))
        return c;
    return QStringLiteral("SEM GTIN");
}

// Keeps the first ten distinct documents in input order. Length is judged after punctuation is
// removed, 11 or 14 characters, and letters are kept so that an alphanumeric CNPJ survives.
// Duplicates and rejected entries don't use up the limit, because the count is taken on the
// result.
QStringList AutXMLMDFe(const QStringList &documentos)
{
    QStringList r;
    QSet<QString> vistos;
    for (const QString &d : documentos) {
        const QString s = soAlfanumericos(d);
        if ((s.size() != 11 && s.size() != 14) || vistos.contains(s))
            continue;
        vistos.insert(s);
        r << s;
        if (r.size() == 10)
            break;
    }
    return r;
}

// ---------------------------------------------------------------- the build

dfe::mdfe::Manifesto MontarMDFe(db::Connection &c, int codigo, int empresa, const TConfigMDFe &cfg,
                                const std::optional<dfe::ResponsavelTecnico> &respTec)
{
    using namespace dfe::mdfe;
    const QVariantHash id{{QStringLiteral("ID"), codigo}};
    // This row stays current until the last step, which still reads totals and notes from it, so m
    // must not be reused for another query. Each child table gets a reader of its own.
    Leitura m(c);
    m.exec(QStringLiteral("SELECT * FROM MDFE_MASTER WHERE CODIGO = :ID"), id);
    if (!m.next())
        recusa(QStringLiteral("MDF-e não encontrado."));
    Leitura e(c);
    e.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}});
    if (!e.next())
        recusa(QStringLiteral("Empresa não encontrada."));

    Manifesto r;
    // The type is compared in upper case. The cte flag decides three later things: which list
    // receives the document keys, whether insurers are read, and which total receives the count.
    const QString tipoMDFe = texto(m, "TIPO_MDFE").toUpper();
    const bool cte = tipoMDFe == u"CTE";
    // 1. identification
    r.cUF = int(inteiro(e, "ID_UF"));
    r.tpAmb = cfg.Ambiente;
    r.tpEmit = tipoMDFe == u"NFE" ? 2 : 1;
    r.serie = int(inteiro(m, "SERIE"));
    r.nMDF = texto(m, "NUMERO_MDFE").toLongLong();
    // Values 2, 3 and 4 are refused before any further reading. Whatever else is stored, including
    // 0, is treated as road, so the modal written below is fixed at 1.
    const int modal = int(inteiro(m, "MODAL"));
    if (modal == 2 || modal == 3 || modal == 4)
        recusa(QStringLiteral("Modal não rodoviário ainda não implementado - solicite ao suporte"));
    r.modal = 1;
    // Taken at the moment of the build and not from the table: building the same manifest twice
    // gives two different emission times.
    r.dhEmi = QDateTime::currentDateTime();
    // A null start of trip leaves the field at its default instead of writing a made-up date.
    if (!m.field(QStringLiteral("DH_INI_VIAGEM")).isNull())
        r.dhIniViagem = m.field(QStringLiteral("DH_INI_VIAGEM")).asDateTime();
    r.indCanalVerde = texto(m, "IND_CANAL_VERDE").toUpper() == u"S";
    r.indCarregaPosterior = texto(m, "IND_CARREGA_POSTERIOR").toUpper() == u"S";
    const QString tipo = texto(m, "TIPO").toUpper();
    // Any text other than the three known ones, blank included, gives 0.
    r.tpTransp = tipo == u"ETC" ? 1 : tipo == u"TAC" ? 2 : tipo == u"CTC" ? 3 : 0;
    r.UFIni = texto(m, "UF_INICIO").toUpper();
    r.UFFim = texto(m, "UF_FIM").toUpper();
    {
        Leitura p(c);
        // Sorted by CODIGO because the states form a route and their sequence matters; blank rows
        // are skipped.
        p.exec(QStringLiteral("SELECT UF FROM MDFE_PERCURSO WHERE FK_MDFE_MASTER = :ID ORDER BY CODIGO"), id);
        while (p.next())
            if (!p.field(0).asString().trimmed().isEmpty())
                r.percurso << p.field(0).asString().trimmed().toUpper();
    }
    {
        // The municipality code travels as text in the manifest but is converted to a number for
        // the lookup in CIDADE. A single loading place is added, taken from the master row.
        const QString origem = texto(m, "ID_ORIGEM");
        const QString nome = c.scalar(QStringLiteral("SELECT DESCRICAO FROM CIDADE WHERE CODIGO = :C"),
                                      {{QStringLiteral("C"), origem.toInt()}})
                                 .toString();
        r.carrega.push_back({origem, nome});
    }
    // 2. issuer
    r.emitCNPJCPF = soAlfanumericos(texto(e, "CNPJ"));
    r.emitIE = IEEmitenteMDFe(texto(e, "IE"));
    r.emitNome = texto(e, "RAZAO");
    r.emitFantasia = texto(e, "FANTASIA");
    r.enderEmit.xLgr = texto(e, "ENDERECO");
    r.enderEmit.nro = texto(e, "NUMERO");
    r.enderEmit.xCpl = texto(e, "COMPLEMENTO");
    r.enderEmit.xBairro = texto(e, "BAIRRO");
    r.enderEmit.cMun = texto(e, "ID_CIDADE");
    r.enderEmit.xMun = texto(e, "CIDADE");
    r.enderEmit.CEP = CepMDFe(texto(e, "CEP"));
    r.enderEmit.UF = texto(e, "UF").toUpper();
    r.enderEmit.fone = FoneMDFe(texto(e, "FONE"));

    // 3. road modal
    Rodoviario &rodo = r.rodo;
    Leitura v(c);
    // The vehicle is found by the plate stored in the manifest, so a plate changed later in the
    // vehicle table no longer matches and the build is refused.
    v.exec(QStringLiteral("SELECT * FROM VEICULOS_CAVALO WHERE PLACA = :P"), {{QStringLiteral("P"), texto(m, "PLACA")}});
    if (!v.next())
        recusa(QStringLiteral("Veículo não foi encontrado!"));
    {
        Leitura q(c);
        q.exec(QStringLiteral("SELECT CIOT, CNPJCPF FROM MDFE_CIOT WHERE FK_MDFE_MASTER = :ID ORDER BY CODIGO"), id);
        while (q.next())
            rodo.ciot.push_back({q.field(0).asString().trimmed(), soAlfanumericos(q.field(1).asString())});
    }
    // A null category means nothing was chosen and the field stays unset. Categories 11 and 12
    // only leave a warning in the log; they do not stop the build.
    if (!m.field(QStringLiteral("CATEG_COMB_VEIC")).isNull()) {
        const int cat = int(inteiro(m, "CATEG_COMB_VEIC"));
        rodo.categCombVeic = codigoCategCombVeic(cat);
        if (cat == 11 || cat == 12)
            TLog::Aviso(kLog, QStringLiteral("MontarMDFe"),
                        QStringLiteral("categoria do veiculo %1 sem codigo no MDF-e 3.00: nao enviada").arg(cat));
    }
    rodo.codAgPorto = texto(m, "COD_AG_PG");
    const int tipoVeiculo = int(inteiro(v, "TIPO"));
    Veiculo &t = rodo.tracao;
    // The tractor takes internal code 001, which is why the trailers below start counting at 002.
    t.cInt = QStringLiteral("001");
    t.placa = texto(v, "PLACA");
    t.UF = texto(v, "UF").toUpper();
    t.RENAVAM = texto(v, "RENAVAM");
    // Keeps the integer part by cutting the decimal's text at the point, so 7850.90 becomes 7850:
    // the weight is truncated, not rounded. The capacity and the trailers' weights go through the
    // same conversion.
    t.tara = v.field(QStringLiteral("TARA")).asDecimal().toString().split(u'.').first().toLongLong();
    t.capKG = v.field(QStringLiteral("PESO")).asDecimal().toString().split(u'.').first().toLongLong();
    // An empty code means the vehicle's TIPO has no counterpart in the layout. It is refused here,
    // with a message that tells the user which register to correct.
    t.tpRod = codigoTpRod(tipoVeiculo);
    if (t.tpRod.isEmpty())
        recusa(QStringLiteral("Veículo com Tipo NÃO APLICÁVEL não é aceito no MDF-e: escolha o Tipo no cadastro de veículos."));
    t.tpCar = codigoTpCar(int(inteiro(v, "CARROCERIA")));
    Leitura mot(c);
    // The driver must belong to the manifest's carrier: a driver code that exists under another
    // carrier finds no row and is refused.
    mot.exec(QStringLiteral("SELECT NOME, CPF FROM TRANSPORTADORA_MOTORISTA WHERE CODIGO = :M AND FK_TRANSPORTADORA = :T"),
             {{QStringLiteral("M"), inteiro(m, "FK_MOTORISTA")}, {QStringLiteral("T"), inteiro(m, "FK_TRANSPORTADOR")}});
    if (!mot.next())
        recusa(QStringLiteral("Motorista não foi encontrado!"));
    rodo.condutores.push_back({mot.field(0).asString().trimmed(), soDigitos(mot.field(1).asString())});
    Leitura tr(c);
    tr.exec(QStringLiteral("SELECT NOME, CNPJ, IE, UF FROM TRANSPORTADORA WHERE CODIGO = :T"),
            {{QStringLiteral("T"), inteiro(m, "FK_TRANSPORTADOR")}});
    // The carrier is read once and serves as the template owner for the tractor and the trailers.
    // If its row is missing, the fields stay empty and the build goes on.
    Proprietario dono;
    if (tr.next()) {
        dono.xNome = tr.field(0).asString().trimmed();
        dono.CNPJCPF = soAlfanumericos(tr.field(1).asString());
        dono.IE = soAlfanumericos(tr.field(2).asString());
        dono.UF = tr.field(3).asString().trimmed().toUpper();
    }
    // With CARGA_PROPRIA set to S the tractor goes without an owner group. Otherwise it gets a
    // copy of the carrier, completed with the RNTC of the vehicle itself; the copy keeps that
    // number from leaking into the trailers.
    if (texto(m, "CARGA_PROPRIA").toUpper() != u"S") {
        Proprietario p = dono;
        p.RNTRC = texto(v, "RNTC");
        t.prop = p;
    }
    {
        Leitura q(c);
        // Trailers hang on the tractor's plate, not on the manifest, so the ones linked at build
        // time are used.
        q.exec(QStringLiteral("SELECT * FROM VEICULOS_REBOQUE WHERE PLACA_CAVALO = :P ORDER BY CODIGO"),
               {{QStringLiteral("P"), t.placa}});
        // At most three trailers are taken, the lowest CODIGO first; further rows are ignored
        // without a message.
        while (q.next() && rodo.reboques.size() < 3) {
            Veiculo rb;
            // Number of trailers already added plus 2, padded to three digits: the first gets 0 +
            // 2 = "002", the third 2 + 2 = "004".
            rb.cInt = QStringLiteral("%1").arg(int(rodo.reboques.size()) + 2, 3, 10, QChar(u'0'));
            rb.placa = texto(q, "PLACA");
            rb.RENAVAM = texto(q, "RENAVAM");
            rb.UF = texto(q, "UF").toUpper();
            rb.tara = q.field(QStringLiteral("TARA")).asDecimal().toString().split(u'.').first().toLongLong();
            rb.capKG = q.field(QStringLiteral("PESO")).asDecimal().toString().split(u'.').first().toLongLong();
            rb.tpCar = codigoTpCar(int(inteiro(q, "CARROCERIA")));
            // Unlike the tractor, a trailer receives the owner group even when CARGA_PROPRIA is S.
            Proprietario p = dono;
            p.RNTRC = texto(q, "RNTC");
            rb.prop = p;
            rodo.reboques.push_back(rb);
        }
    }
    {
        Leitura q(c);
        q.exec(QStringLiteral("SELECT * FROM MDFE_VALE_PEDAGIO WHERE FK_MDFE_MASTER = :ID ORDER BY CODIGO"), id);
        while (q.next()) {
            ValePedagio vp;
            vp.CNPJForn = soAlfanumericos(texto(q, "CNPJ_FORN"));
            vp.CNPJPg = soAlfanumericos(texto(q, "CNPJ_PG"));
            vp.nCompra = texto(q, "N_COMPRA");
            vp.vValePed = q.field(QStringLiteral("V_VALE_PED")).asDecimal();
            vp.tpValePed = codigoTpValePed(int(inteiro(q, "TP_VALE_PED")));
            rodo.valesPedagio.push_back(vp);
        }
    }
    {
        Leitura q(c);
        // Only rows with TIPO 0 are read; seals of another type do not enter the manifest.
        q.exec(QStringLiteral("SELECT N_LACRE FROM MDFE_LACRES WHERE FK_MDFE_MASTER = :ID AND TIPO = 0 ORDER BY CODIGO"), id);
        while (q.next())
            rodo.lacres << q.field(0).asString().trimmed();
    }

    // 4. documents by the recipients' municipalities (in the municipalities' order), and the
    // recipients' documents for the authorised readers (step 8)
    QStringList leitores;
    {
        // the recipients first (few), then the documents in their order
        struct Destino {
            QString cMun, xMun, cnpj;
            // Records whether ID_CIDADE was non-null, which the trimmed text alone could not tell
            // apart from a blank value.
            bool temCidade = false;
        };
        // Keyed by the recipient's CODIGO, so each document finds its municipality in memory
        // instead of costing one query per document.
        QHash<qint64, Destino> destinos;
        Leitura d(c);
        d.exec(QStringLiteral("SELECT DISTINCT DE.CODIGO, DE.ID_CIDADE, DE.CIDADE, DE.CNPJ FROM CTE_DESTINATARIO DE "
                              "WHERE DE.CODIGO IN (SELECT MD.FK_DESTINATARIO FROM MDFE_DETALHE MD WHERE MD.FK_MDFE_MASTER = :ID)"),
               id);
        while (d.next())
            destinos.insert(d.field(0).asInt(), {d.field(1).asString().trimmed(), d.field(2).asString().trimmed(),
                                                 d.field(3).asString(), !d.field(1).isNull()});
        struct Linha {
            QString cMun, xMun, chave;
        };
        std::vector<Linha> linhas;
        Leitura q(c);
        q.exec(QStringLiteral("SELECT MD.CHAVE, MD.FK_DESTINATARIO FROM MDFE_DETALHE MD WHERE MD.FK_MDFE_MASTER = :ID ORDER BY MD.CODIGO"),
               id);
        while (q.next()) {
            // One document without a recipient, or whose recipient has no municipality, refuses
            // the whole manifest: it could not be placed in any unloading group.
            const auto it = destinos.constFind(q.field(1).asInt());
            if (it == destinos.constEnd() || !it->temCidade)
                recusa(QStringLiteral("Documento do MDF-e sem destinatário ou sem município."));
            linhas.push_back({it->cMun, it->xMun, soDigitos(q.field(0).asString())});
            // Added once per document, so a recipient with several documents appears several
            // times; the repeats are removed in step 8.
            leitores << it->cnpj;
        }
        // grouped by municipality in the municipalities' order, the documents in theirs
        std::stable_sort(linhas.begin(), linhas.end(), [](const Linha &a, const Linha &b) {
            // Codes are compared as numbers, since as text "1000" would come before "900"; equal
            // codes are ordered by name. The sort must be stable, because documents with the same
            // municipality have to stay in the CODIGO order of the query.
            const qint64 x = a.cMun.toLongLong(), y = b.cMun.toLongLong();
            return x != y ? x < y : a.xMun < b.xMun;
        });
        // Sorting put equal municipalities side by side, so comparing with the last group is
        // enough. Documents k1 in 200, k2 in 100 and k3 in 200 arrive here as k2, k1, k3 and give
        // two groups: 100 with k2, then 200 with k1 and k3.
        for (const Linha &l : linhas) {
            if (r.descargas.empty() || r.descargas.back().cMun != l.cMun || r.descargas.back().xMun != l.xMun)
                r.descargas.push_back({l.cMun, l.xMun, {}, {}});
            (cte ? r.descargas.back().chCTe : r.descargas.back().chNFe) << l.chave;
        }
    }

    // 5. insurance and contracting party
    if (cte) {
        Leitura s(c);
        s.exec(QStringLiteral("SELECT * FROM MDFE_SEGURADORA WHERE FK_MDFE = :ID ORDER BY CODIGO"), id);
        // Declared outside the loop: a row whose RESPONSAVEL is neither of the two texts keeps the
        // value of the row before it, and the first row starts from 1. The comparison is
        // case-sensitive.
        int resp = 1;
        const QString responsavel = soAlfanumericos(texto(m, "CNPJ_RESPONSAVEL"));
        while (s.next()) {
            const QString quem = texto(s, "RESPONSAVEL");
            if (quem == u"Emitente")
                resp = 1;
            else if (quem == u"Tomador")
                resp = 2;
            Seguro g;
            g.respSeg = resp;
            // The document must agree with respSeg: 1 uses the issuer's own, filled in step 2, and
            // 2 uses CNPJ_RESPONSAVEL from the master row.
            g.CNPJCPFResp = resp == 1 ? r.emitCNPJCPF : responsavel;
            g.xSeg = texto(s, "NOME");
            g.CNPJSeg = soAlfanumericos(texto(s, "CNPJ"));
            g.nApol = texto(s, "APOLICE");
            Leitura a(c);
            // Endorsement numbers belong to the insurer, hence the query by its CODIGO and not by
            // the manifest's; blank ones are dropped.
            a.exec(QStringLiteral("SELECT AVERBACAO FROM MDFE_AVERBACAO WHERE FK_MDFE_SEGURADORA = :S ORDER BY CODIGO"),
                   {{QStringLiteral("S"), inteiro(s, "CODIGO")}});
            while (a.next())
                if (!a.field(0).asString().trimmed().isEmpty())
                    g.nAver << a.field(0).asString().trimmed();
            r.seguros.push_back(g);
        }
        // The same responsible document also identifies the contracting party. This depends on the
        // master row only, so it is added even when no insurer is registered.
        if (!responsavel.isEmpty())
            rodo.contratantes.push_back({responsavel});
    }

    // 6. predominant product
    {
        ProdutoPredominante p;
        p.tpCarga = codigoTpCarga(int(inteiro(m, "TIPO_CARGA")));
        p.xProd = texto(m, "PRODUTO_PREDOMINANTE");
        p.cEAN = GtinMDFe(texto(m, "COD_BARRA"));
        p.NCM = soDigitos(texto(m, "NCM"));
        // Only a 2 or 8 digit code is kept. "8471.30.12" is reduced to 84713012 and stays, while
        // "8471" is cleared so that it doesn't go out incomplete.
        if (p.NCM.size() != 2 && p.NCM.size() != 8)
            p.NCM.clear();
        Leitura l(c);
        l.exec(QStringLiteral("SELECT ORIG_CEP, DEST_CEP FROM MDFE_LOTACAO WHERE FK_MDFE_MASTER = :ID"), id);
        // Both postcodes must be positive, otherwise neither is filled: an origin without a
        // destination is of no use.
        if (l.next() && l.field(0).asInt() > 0 && l.field(1).asInt() > 0) {
            p.cepCarrega = CepMDFe(l.field(0).asString());
            p.cepDescarrega = CepMDFe(l.field(1).asString());
        }
        // The group is attached only with both a cargo type and a product name. Without one of
        // them the barcode, NCM and postcodes gathered above are discarded too.
        if (!p.tpCarga.isEmpty() && !p.xProd.isEmpty())
            r.prodPred = p;
    }

    // 7. payments
    {
        Leitura p(c);
        p.exec(QStringLiteral("SELECT * FROM MDFE_PAGTO WHERE FK_MDFE_MASTER = :ID ORDER BY CODIGO"), id);
        while (p.next()) {
            Pagamento g;
            g.xNome = texto(p, "X_NOME");
            g.CNPJCPF = soAlfanumericos(texto(p, "CPF_CNPJ"));
            g.idEstrangeiro = texto(p, "ID_E_ESTRANGEIRO");
            g.vContrato = p.field(QStringLiteral("V_CONTRATO")).asDecimal();
            g.indAltoDesemp = texto(p, "IND_ALTO_DESEMP").toUpper() == u"S";
            g.indPag = int(inteiro(p, "IND_PAG"));
            g.indAntecipaAdiant = texto(p, "IND_ANTECIPA_ADIANT").toUpper() == u"S";
            // Components and bank data are linked to the payment's CODIGO, so this parameter
            // replaces the manifest's id in the two queries below.
            const QVariantHash pid{{QStringLiteral("ID"), inteiro(p, "CODIGO")}};
            Leitura k(c);
            k.exec(QStringLiteral("SELECT TP_COMP, V_COMP, X_COMP FROM MDFE_PAGTO_COMP WHERE FK_MDFE_PAGTO = :ID ORDER BY CODIGO"), pid);
            while (k.next()) {
                // An unknown component type refuses the whole manifest instead of dropping the
                // line, which would leave the components out of step with the payment.
                const QString cod = codigoTpComp(int(k.field(0).asInt()));
                if (cod.isEmpty())
                    recusa(QStringLiteral("Informe 01, 02, 03, 04 ou 99."));
                g.comp.push_back({cod, k.field(1).asDecimal(), k.field(2).asString()});
            }
            Leitura b(c);
            // A payment carries one set of bank data; if several were registered, the lowest
            // CODIGO is used.
            b.exec(QStringLiteral("SELECT FIRST 1 COD_BANCO, COD_AGENCIA, CNPJ_IPEF, PIX FROM MDFE_PAGTO_BANCO "
                                  "WHERE FK_MDFE_PAGTO = :ID ORDER BY CODIGO"),
                   pid);
            // The choice between bank, IPEF and PIX is left to escolheBanco, even with nothing
            // registered, so that the empty case is decided in the same place.
            if (b.next())
                g.banco = escolheBanco(b.field(0).asString(), b.field(1).asString(), b.field(2).asString(), b.field(3).asString());
            else
                g.banco = escolheBanco({}, {}, {}, {});
            rodo.pagamentos.push_back(g);
        }
    }

    // 8. authorised readers
    leitores.removeDuplicates();
    // Sorted before AutXMLMDFe applies its limit, so which ten readers are kept depends on their
    // text and not on the order of the documents. That function also removes repeats that differ
    // only in punctuation and were still distinct here.
    leitores.sort();
    r.autXML = AutXMLMDFe(leitores);

    // 9. totals
    const int qtd = int(inteiro(m, "QTD_CTE"));
    // QTD_CTE holds the count for either type despite its name. It is taken as stored and not
    // recounted from the keys collected in step 4.
    if (cte)
        r.qCTe = qtd;
    else
        r.qNFe = qtd;
    r.vCarga = m.field(QStringLiteral("VALOR_CARGA")).asDecimal();
    r.cUnid = codigoUnidadeCarga(texto(m, "UNIDADE_CARGA"));
    r.qCarga = m.field(QStringLiteral("QTD_CARGA")).asDecimal();
    // 10. technical responsible; 11. additional information
    r.respTec = respTec;
    r.infCpl = texto(m, "INFCPL");
    r.infAdFisco = texto(m, "INFADFISCO");
    return r;
}

// ---------------------------------------------------------------- the data module

namespace {
// Points to the most recently constructed module without owning it; null when there is none.
TDmMDFe *atual = nullptr;
}

TDmMDFe *TDmMDFe::Atual() { return atual; }

// Clears the pointer only if it still refers to this object. If A is created and then B,
// destroying A must leave B as the current one.
TDmMDFe::~TDmMDFe()
{
    if (atual == this)
        atual = nullptr;
}

// Transporte is stored as a callable and runs each time a client or signer is needed, so it picks
// up the NF-e settings of that moment. A null dmNFe is accepted here and raises the error only on
// first use. The lambda captures this, so it must not be kept beyond the module's life.
TDmMDFe::TDmMDFe(TDados &dados, TdmNFe *dmNFe) : d_(dados), nfe_(dmNFe)
{
    atual = this;
    Transporte = [this]() {
        if (!nfe_)
            throw std::runtime_error("Configure os parâmetros para emissão do MDFe!");
        // The NF-e module is configured before its client's settings are read. They are then held
        // in a local copy, so the changes made to s below do not alter the NF-e client.
        nfe_->ConfiguraNFe(QStringLiteral("NFe"));
        dfe::ConfigSefaz s = nfe_->Cliente().config();
        TdmNFe::AplicarEnderecosHomologacao(d_.PastaPrograma(), s.uf, dfe::Modelo::NFe, s.ambiente);
        return s;
    };
}

// Fills a local structure and copies it to cfg_ only at the end, so an exception on the way leaves
// the previous settings whole. The returned reference is to cfg_ itself and shows new values after
// the next call.
const TConfigMDFe &TDmMDFe::ConfiguraMDFe()
{
    TConfigMDFe c;
    db::Query p(d_.Conexao);
    p.exec(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    if (!p.next())
        throw std::runtime_error("Configure os parâmetros para emissão do MDFe!");
    c.PastaMDFe = texto(p, "MDFE_PATH_MDFE");
    c.PastaEvento = texto(p, "MDFE_PATH_EVENTO");
    c.PastaSalvar = p.field(QStringLiteral("MDFE_PATH_SALVAR")).asString();
    c.PastaPdf = texto(p, "MDFE_PATH_PDF");
    c.PastaSchemas = texto(p, "MDFE_PATH_SCHEMA");
    c.Logo = texto(p, "LOGOMARCA");
    const int versao = int(inteiro(p, "MDFE_VERSAO"));
    // A different configured version is logged but not used: the value is fixed at 1 just below,
    // so emission goes on without stopping the user.
    if (versao != 1)
        TLog::Aviso(kLog, QStringLiteral("Versao do MDF-e fora de vigencia"),
                    QStringLiteral("configurada: %1 - a emissao vai usar a 3.00").arg(versao));
    c.Versao = 1;
    // Exactly 1 selects Homologacao; any other stored number selects Producao.
    c.Ambiente = inteiro(p, "AMBIENTE") == 1 ? dfe::Ambiente::Homologacao : dfe::Ambiente::Producao;
    c.UF = texto(p, "UF").toUpper();
    c.Visualizar = texto(p, "VISUALIZAR").toUpper() == u"S";
    // Null means the series was never configured and becomes 1, while a stored 0 is kept as series
    // 0.
    c.Serie = p.field(QStringLiteral("MDFE_SERIE")).isNull() ? 1 : int(inteiro(p, "MDFE_SERIE"));
    p.close();
    db::Query e(d_.Conexao);
    e.exec(QStringLiteral("SELECT RAZAO, FONE, SITE, RESPONSAVEL_TECNICO FROM EMPRESA WHERE CODIGO = :E"),
           {{QStringLiteral("E"), d_.idEmpresa}});
    if (e.next()) {
        // Joins the company name and phone as "RAZAO | FONE"; the separator remains even if one of
        // them is blank.
        c.Sistema = e.field(0).asString().trimmed() + QStringLiteral(" | ") + e.field(1).asString().trimmed();
        c.Site = e.field(2).asString().trimmed();
        c.TemRespTecnico = e.field(3).asString().trimmed().toUpper() == u"S";
    }
    e.close();
    // The identifier is looked up only when the company uses a technical responsible. The first
    // record by CODIGO is taken, and text that is not a number gives 0.
    if (c.TemRespTecnico) {
        db::Query r(d_.Conexao);
        r.exec(QStringLiteral("SELECT FIRST 1 IDCSRT FROM RESPONSAVEL_TECNICO ORDER BY CODIGO"));
        if (r.next()) {
            bool ok = false;
            c.IdCSRT = r.field(0).asString().trimmed().toInt(&ok);
            if (!ok)
                c.IdCSRT = 0;
        }
    }
    // Ends the transaction opened by the reads above, so that none stays open while the user
    // works.
    d_.Conexao.commit();
    // The configured folder is handed over only if it passes the schema check; otherwise an empty
    // path replaces it, which also discards a folder set by an earlier call.
    dfe::mdfe::defineDiretorioSchemasMDFe(dfe::mdfe::pastaTemSchemasMDFe(c.PastaSchemas) ? c.PastaSchemas : QString());
    cfg_ = c;
    return cfg_;
}

// Combines the NF-e connection settings with the environment from cfg_, so ConfiguraMDFe must have
// run before. Settings are gathered anew at each call and the client is returned by value.
dfe::mdfe::ClienteMDFe TDmMDFe::Cliente()
{
    dfe::ConfigSefaz s = Transporte();
    // The NF-e may be configured for another environment. The MDF-e's own is set first because the
    // address call below takes s.ambiente, and Transporte made that call with the NF-e's value.
    s.ambiente = cfg_.Ambiente;
    s.tempoLimiteMs = TempoLimiteMs;
    if (cfg_.Ambiente == dfe::Ambiente::Homologacao)
        TdmNFe::AplicarEnderecosHomologacao(d_.PastaPrograma(), s.uf, dfe::Modelo::NFe, s.ambiente);
    return dfe::mdfe::ClienteMDFe(s);
}

// Keeps one signer and rebuilds it only when the certificate changes. The returned reference is
// valid until a later call rebuilds the signer or the module is destroyed, so callers should not
// store it.
dfe::Assinador &TDmMDFe::Assinador()
{
    dfe::ConfigSefaz s = Transporte();
    if (!s.certificado)
        throw std::runtime_error("Certificado digital não configurado");
    // The last 64 characters of the encoded certificate serve as a short mark to recognise it,
    // without keeping a full copy for comparison.
    const QString marca = QString::fromLatin1(s.certificado->certificadoPem().toBase64().right(64));
    if (!assinador_ || marca != marcaCertificado_) {
        assinador_.reset();
        assinador_.emplace(s.certificado);
        // Stored only after the signer was built. If construction throws, assinador_ is left empty
        // and the next call tries again.
        marcaCertificado_ = marca;
    }
    return *assinador_;
}

// Ocioso and Outro have no text. There is no default branch, so the compiler can warn when a new
// state is added without a case here.
QString TDmMDFe::TextoStatus(EstadoMDFe estado)
{
    switch (estado) {
    case EstadoMDFe::StatusServico: return QStringLiteral("Verificando Status do servico...");
    case EstadoMDFe::Enviando: return QStringLiteral("Enviando dados do MDFe...");
    case EstadoMDFe::Recebendo: return QStringLiteral("Recebendo dados do MDFe...");
    case EstadoMDFe::Consultando: return QStringLiteral("Consultando MDFe...");
    case EstadoMDFe::ConsultandoRecibo: return QStringLiteral("Consultando Recibo de Lote...");
    case EstadoMDFe::EnviandoEvento: return QStringLiteral("Enviando Evento de MDFe...");
    case EstadoMDFe::Ocioso:
    case EstadoMDFe::Outro: break;
    }
    return {};
}

// Ocioso closes the wait message, while a state without text leaves the present message on screen.
void TDmMDFe::MostrarEstadoNaEspera(EstadoMDFe estado)
{
    if (estado == EstadoMDFe::Ocioso) {
        StatusEspera().CloseStatus();
        return;
    }
    const QString t = TextoStatus(estado);
    if (!t.isEmpty())
        StatusEspera().ShowStatus(t);
}

// Goes before NovoEvento, which copies the environment from cfg_. Clearing ultima_ prevents the
// answer to an earlier event from being taken for this one's if something fails before sending.
void TDmMDFe::PrepararEvento()
{
    ConfiguraMDFe();
    ultima_ = {};
}

dfe::mdfe::EventoMDFe TDmMDFe::NovoEvento(dfe::mdfe::TipoEvento tipo, const QString &chave, const QString &cnpj, int seq)
{
    dfe::mdfe::EventoMDFe ev;
    ev.tipo = tipo;
    ev.chave = soDigitos(chave);
    // The access key starts with the issuer's two-digit state code, so a key beginning with 35
    // gives 35. It is cut from the cleaned key, hence after ev.chave is set.
    ev.cOrgao = ev.chave.left(2).toInt();
    ev.tpAmb = cfg_.Ambiente;
    ev.CNPJCPF = soAlfanumericos(cnpj);
    ev.dhEvento = QDateTime::currentDateTime();
    ev.nSeq = seq;
    return ev;
}

// Supplies the protocol and municipalities that some events need and their callers don't pass. The
// key is compared as given, so callers reduce it to digits first. The LEFT JOINs still return the
// manifest when a city isn't registered, with the name missing.
TDmMDFe::DadosManifesto TDmMDFe::LerManifesto(const QString &chave)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT M.PROTOCOLO, M.ID_ORIGEM, O.DESCRICAO, M.ID_DESTINO, D.DESCRICAO FROM MDFE_MASTER M "
                          "LEFT JOIN CIDADE O ON O.CODIGO = M.ID_ORIGEM LEFT JOIN CIDADE D ON D.CODIGO = M.ID_DESTINO "
                          "WHERE M.CHAVE = :CHAVE"),
           {{QStringLiteral("CHAVE"), chave}});
    if (!q.next()) {
        // The transaction is ended on this path too, before the exception leaves the method.
        d_.Conexao.commit();
        throw std::runtime_error(kMDFeNaoEncontrado);
    }
    // Filled by position: protocol, loading code and name, unloading code and name. The order must
    // follow both the SELECT and the declaration of DadosManifesto.
    DadosManifesto r{q.field(0).asString().trimmed(), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(),
                     q.field(3).asString().trimmed(), q.field(4).asString().trimmed()};
    q.close();
    d_.Conexao.commit();
    return r;
}

// Returns true when an answer arrived, even a refusal, which callers tell apart by the status in
// ultima_; false means the time limit ran out. Other communication errors are thrown again and
// leave no event row. A null novaSituacao marks an event that doesn't change the manifest's
// situation.
bool TDmMDFe::Enviar(dfe::mdfe::EventoMDFe ev, const char *novaSituacao)
{
    // Built and signed before anything goes: a value the layout refuses stops here, unsent and unwritten.
    dfe::Assinador &assinador = Assinador();
    // Kept aside because after a timeout there is no reply to take the signed text from, and the
    // event row still needs it.
    const QByteArray assinado = assinador.assina(dfe::mdfe::serializaEventoMDFe(ev), "infEvento");
    dfe::mdfe::ClienteMDFe cliente = Cliente();
    MostrarEstadoNaEspera(EstadoMDFe::EnviandoEvento);
    bool enviado = false;
    try {
        ultima_ = cliente.evento(ev, assinador);
        enviado = true;
    } catch (const dfe::ErroComunicacao &e) {
        // The wait message is closed before the rethrow, or it would stay on screen behind the
        // error.
        MostrarEstadoNaEspera(EstadoMDFe::Ocioso);
        if (!e.tempoEsgotado())
            throw;
        // No answer within the time limit: recorded with no status.
        TLog::Aviso(kLog, QStringLiteral("Evento %1 sem resposta").arg(int(ev.tipo)), QString::fromStdString(e.detalhe()));
        // On a timeout the event may still have reached the service, so the attempt is recorded
        // with the signed XML and an otherwise empty result.
        ultima_ = {};
        ultima_.enviado = assinado;
    }
    MostrarEstadoNaEspera(EstadoMDFe::Ocioso);
    // Recorded before the situation changes, and each step commits by itself: if the update below
    // fails, the event and its protocol are already stored.
    RegistrarEventoMDFe(ev.chave, int(ev.tipo), ultima_.xMotivo, ultima_.cStat, QString::fromUtf8(ultima_.enviado),
                        ultima_.nProt, ev.nSeq);
    // Only replies 135 and 136 move the manifest; with any other status the event row remains but
    // SITUACAO keeps its value.
    if (enviado && novaSituacao && (ultima_.cStat == 135 || ultima_.cStat == 136))
        AtualizarSituacao(ev.chave, QString::fromLatin1(novaSituacao));
    return enviado;
}

// The protocol comes from the caller here and in the closing, whereas the document and payment
// events read it from the table. The sequence is fixed at 1.
bool TDmMDFe::EnviarCancelamento(const QString &AChave, const QString &AProtocolo, const QString &AJustificativa,
                                 const QString &ACNPJEmit)
{
    PrepararEvento();
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::Cancelamento, AChave, ACNPJEmit, 1);
    ev.nProt = AProtocolo.trimmed();
    ev.xJust = AJustificativa;
    return Enviar(ev, "C");
}

bool TDmMDFe::EnviarEncerramento(const QString &AChave, const QString &AProtocolo, const QString &ACNPJEmit, int ACodUF,
                                 int ACodMun)
{
    PrepararEvento();
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::Encerramento, AChave, ACNPJEmit, 1);
    ev.nProt = AProtocolo.trimmed();
    // The closing date is always today; only the place, given by state and municipality codes, is
    // chosen by the caller.
    ev.dtEnc = QDate::currentDate();
    ev.cUFEnc = ACodUF;
    ev.cMunEnc = QString::number(ACodMun);
    return Enviar(ev, "E");
}

void TDmMDFe::EnviarCancelEncerramento(const QString &, const QString &, const QString &, const QString &)
{
    throw std::runtime_error("Cancelamento de Encerramento (110113) ainda não disponível nesta versão. Aguardando NT 2024.002.");
}

// A manifest can receive several drivers, each as a separate event, so the caller provides the
// sequence number. The situation stays as it is.
bool TDmMDFe::EnviarInclusaoCondutor(const QString &AChave, const QString &ACNPJEmit, const QString &AxNome, const QString &ACPF,
                                     int ANSeq)
{
    PrepararEvento();
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::InclusaoCondutor, AChave, ACNPJEmit, ANSeq);
    ev.xNomeCondutor = AxNome;
    ev.CPFCondutor = ACPF;
    return Enviar(ev, nullptr);
}

bool TDmMDFe::EnviarInclusaoDFe(const QString &AChave, const QString &ACNPJEmit, const QStringList &AChavesNFe, int,
                                int ANSeq)
{
    // Checked before PrepararEvento, so an empty list reads no settings and leaves the last answer
    // untouched.
    if (AChavesNFe.isEmpty())
        throw std::runtime_error("Informe ao menos uma chave NFe para inclusao");
    PrepararEvento();
    const DadosManifesto m = LerManifesto(soDigitos(AChave));
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::InclusaoDFe, AChave, ACNPJEmit, ANSeq);
    ev.nProt = m.protocolo;
    ev.cMunCarrega = m.cMunCarrega;
    ev.xMunCarrega = m.xMunCarrega;
    // Each added document is given the unloading municipality stored in the manifest; the keys are
    // reduced to digits, and the protocol also comes from that row.
    for (const QString &k : AChavesNFe)
        ev.documentos.push_back({m.cMunDescarga, m.xMunDescarga, soDigitos(k)});
    return Enviar(ev, nullptr);
}

// The counterpart of step 7 of the build, fed from the caller's data instead of the tables. Both
// use codigoTpComp and escolheBanco, so a change to one conversion usually has to be made in the
// other.
dfe::mdfe::Pagamento TDmMDFe::PagamentoDoEvento(const TMDFePagtoEvento &p)
{
    dfe::mdfe::Pagamento g;
    g.xNome = p.xNome;
    g.CNPJCPF = soAlfanumericos(p.CPFCNPJ);
    g.idEstrangeiro = p.idEstrangeiro.trimmed();
    g.vContrato = p.vContrato;
    g.indPag = p.indPag;
    g.indAltoDesemp = p.indAltoDesemp;
    g.indAntecipaAdiant = p.indAntecipa;
    for (const TMDFePagtoCompItem &c : p.comp) {
        const QString cod = dfe::mdfe::codigoTpComp(c.tpComp);
        if (cod.isEmpty())
            throw ErroMontagem("Informe 01, 02, 03, 04 ou 99.");
        g.comp.push_back({cod, c.vComp, c.xComp});
    }
    g.banco = dfe::mdfe::escolheBanco(p.codBanco, p.codAgencia, p.CNPJIPEF, p.PIX);
    return g;
}

bool TDmMDFe::EnviarPagtoOperacao(const QString &AChave, const QString &ACNPJEmit, const TMDFePagtoEvento &APagto, int ANSeq)
{
    // Converted first: an invalid component type throws here, before settings are reloaded,
    // ultima_ is cleared or the database is read.
    const dfe::mdfe::Pagamento pagamento = PagamentoDoEvento(APagto);
    PrepararEvento();
    const DadosManifesto m = LerManifesto(soDigitos(AChave));
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::PagamentoOperacao, AChave, ACNPJEmit, ANSeq);
    ev.nProt = m.protocolo;
    ev.pagamentos.push_back(pagamento);
    return Enviar(ev, nullptr);
}

// Follows the same steps as EnviarPagtoOperacao and differs only in the event type, so the full
// payment is sent again and not just what changed.
bool TDmMDFe::EnviarAlteracaoPagto(const QString &AChave, const QString &ACNPJEmit, const TMDFePagtoEvento &APagto, int ANSeq)
{
    const dfe::mdfe::Pagamento pagamento = PagamentoDoEvento(APagto);
    PrepararEvento();
    const DadosManifesto m = LerManifesto(soDigitos(AChave));
    auto ev = NovoEvento(dfe::mdfe::TipoEvento::AlteracaoPagamento, AChave, ACNPJEmit, ANSeq);
    ev.nProt = m.protocolo;
    ev.pagamentos.push_back(pagamento);
    return Enviar(ev, nullptr);
}

void TDmMDFe::RegistrarEventoMDFe(const QString &AChave, int ATipo, const QString &AMotivo, int ACStat, const QString &AXml,
                                  const QString &AProtocolo, int ANSeq)
{
    // The event row refers to the manifest by CODIGO, while events carry only the key, hence this
    // lookup by the exact stored text.
    const int manifesto = int(d_.Conexao.scalar(QStringLiteral("SELECT CODIGO FROM MDFE_MASTER WHERE CHAVE = :CHAVE"),
                                                {{QStringLiteral("CHAVE"), AChave}})
                                  .toLongLong());
    // The code is obtained before the INSERT and passed explicitly among its values.
    const int codigo = d_.ProximoCodigoGerador(QStringLiteral("MDFE_EVENTOS"), QStringLiteral("CODIGO"),
                                               QStringLiteral("GEN_MDFE_EVENTOS"));
    // Protocol and reason are cut to 20 and 255 characters, so a long reply text is shortened
    // before it reaches the table; the XML goes in whole. DH_EVENTO is the time of recording,
    // slightly later than the dhEvento inside the XML.
    d_.Conexao.execute(QStringLiteral("INSERT INTO MDFE_EVENTOS (CODIGO, FK_MDFE_MASTER, TIPO_EVENTO, N_SEQ_EVENTO, DH_EVENTO, "
                                      "N_PROT, XML_EVENTO, CSTAT, X_MOTIVO, USUARIO) "
                                      "VALUES (:CODIGO, :FK, :TP, :SEQ, :DH, :PROT, :XML, :CSTAT, :MOT, :USR)"),
                       {{QStringLiteral("CODIGO"), codigo},
                        {QStringLiteral("FK"), manifesto},
                        {QStringLiteral("TP"), ATipo},
                        {QStringLiteral("SEQ"), ANSeq},
                        {QStringLiteral("DH"), QDateTime::currentDateTime()},
                        {QStringLiteral("PROT"), AProtocolo.left(20)},
                        {QStringLiteral("XML"), AXml},
                        {QStringLiteral("CSTAT"), ACStat},
                        {QStringLiteral("MOT"), AMotivo.left(255)},
                        {QStringLiteral("USR"), d_.idUsuario}});
    d_.Conexao.commit();
}

// Writes the letter without consulting TransicaoMDFePermitida and commits at once. The key must
// match the stored text exactly; one that matches no row changes nothing.
void TDmMDFe::AtualizarSituacao(const QString &AChave, const QString &ASituacao)
{
    d_.Conexao.execute(QStringLiteral("UPDATE MDFE_MASTER SET SITUACAO = :SIT WHERE CHAVE = :CH"),
                       {{QStringLiteral("SIT"), ASituacao}, {QStringLiteral("CH"), AChave}});
    d_.Conexao.commit();
}
