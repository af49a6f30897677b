/*
 * Loads a company's CT-e settings, numbers and prepares CTE_MASTER rows, and turns a stored row
 * into an unsigned dfe::CTe document. ConfiguraCTe gathers settings and folders into one
 * TConfigCTe, which callers hand to the other steps. PreparaNovoCTe takes its series and starting
 * number from there, while MontarCTe takes the environment, taxpayer type and PIS/COFINS rates.
 * MontarCTe reads the saved row and its related tables, so the row must exist before it is called,
 * and it works out the key and QR code last. The numbering queries, new rows and voided numbers
 * all share CTE_MASTER.
 */
#include "fiscal/transport/cte/CTeRodoviario.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/transport/cte/CamposCTe.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFileInfo>

namespace cte {

// Null until the data module is created and assigned, so code using this pointer depends on that
// having happened first.
TdmCTe *dmCTe = nullptr;

namespace {
const QString FISCAL = QStringLiteral("Fiscal");




} // namespace

// ---------------------------------------------------------------- data module

TdmCTe::TdmCTe(TDados &dados) : d_(dados) {}

// Everything is collected in a local TConfigCTe and copied to cfg_ on the last line, so an
// exception on the way leaves the previous configuration in force. With no VENDAS_PARAMETROS row
// for the company, the fields keep the defaults of TConfigCTe and only the folders are filled in.
void TdmCTe::ConfiguraCTe(int modelo)
{
    TLog::Passo(FISCAL, QStringLiteral("Configurando o CT-e"), QStringLiteral("modelo ") + QString::number(modelo));
    TConfigCTe c;
    c.modelo = modelo;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :ID"), {{QStringLiteral("ID"), d_.idEmpresa}});
    if (q.next()) {
        // Only a stored 1 selects the test environment. NULL, 0, 2 or another value means
        // production, so a company without this setting issues real documents.
        c.ambiente = q.field(QStringLiteral("AMBIENTE")).isNull() || q.field(QStringLiteral("AMBIENTE")).asInt() != 1 ? dfe::Ambiente::Producao
                                                                                                                       : dfe::Ambiente::Homologacao;
        // NULL counts as 2, the one value that raises no warning below. Another value is only
        // logged and does not stop the configuration.
        c.versaoConfigurada = q.field(QStringLiteral("VERSAO_CTE")).isNull() ? 2 : int(q.field(QStringLiteral("VERSAO_CTE")).asInt());
        c.serie = TextoCTe(q, "CTE_SERIE");
        c.numeroInicial = TextoCTe(q, "CTE_NUMERO");
        c.tipoContribuinte = int(q.field(QStringLiteral("TIPO_CONTRIBUINTE_CTE")).asInt());
        c.pis = DecimalCTe(q, "CTE_PIS");
        c.cofins = DecimalCTe(q, "CTE_COFINS");
        c.uf = TextoCTe(q, "UF");
        c.pastaEventos = TextoCTe(q, "PATH_EVENTO_CTE");
        c.pastaSalvar = TextoCTe(q, "PATH_SALVAR_CTE");
        c.pastaEnviadas = TextoCTe(q, "PATH_ENVIADAS_CTE");
        c.pastaSchemas = TextoCTe(q, "PATH_SCHEMA_CTE");
        c.pastaInutilizacao = TextoCTe(q, "PATH_INU_CTE");
        c.pastaPdf = TextoCTe(q, "PATH_PDF_CTE");
        c.visualizar = TextoCTe(q, "VISUALIZAR").toUpper() == u"S";
        c.logomarca = TextoCTe(q, "LOGOMARCA");
    }
    q.close();
    if (c.versaoConfigurada != 2)
        TLog::Aviso(FISCAL, QStringLiteral("Versao do CT-e fora de vigencia"),
                    QStringLiteral("configurada: ") + QString::number(c.versaoConfigurada) + QStringLiteral(" - a emissao vai usar a 4.00"));
    // Empty folders go beside the program, under CTe.
    const QString base = QDir(d_.PastaPrograma()).filePath(QStringLiteral("CTe"));
    // Fills an empty path with its default below base and creates the folder in either case, so a
    // configured path that does not exist yet is created too. The result of mkpath is not looked
    // at here, so a failure shows up only when a file is written.
    auto pasta = [&base](QString &p, const char *padrao) {
        if (p.isEmpty())
            p = QDir(base).filePath(QLatin1String(padrao));
        QDir().mkpath(p);
    };
    pasta(c.pastaEnviadas, "Enviadas");
    pasta(c.pastaPdf, "PDF");
    pasta(c.pastaEventos, "Eventos");
    pasta(c.pastaInutilizacao, "Inutilizacao");
    // With both paths empty, pastaSalvar and pastaEnviadas end up as the same Enviadas folder.
    pasta(c.pastaSalvar, "Enviadas");
    // The schema folder gets no default and is not created: the configured text is passed on as it
    // stands, even when empty.
    dfe::defineDiretorioSchemasCTe(c.pastaSchemas);
    // The footer data is optional. A failure reading CONFIG is logged and the configuration goes
    // on, because a missing footer must not prevent issuing.
    try {
        q.exec(QStringLiteral("SELECT FIRST 1 EMPRESA, FONE1, FONE2, SITE FROM CONFIG"));
        if (q.next()) {
            c.sistema = TextoCTe(q, "EMPRESA") + QStringLiteral(" | ") + TextoCTe(q, "FONE1") + u' ' + TextoCTe(q, "FONE2");
            c.site = TextoCTe(q, "SITE");
        }
        q.close();
    } catch (const std::exception &e) {
        TLog::Erro(FISCAL, QStringLiteral("Rodapé do DACTE"), QString::fromUtf8(e.what()));
    }
    c.respTec = ResponsavelTecnicoDaEmpresa(d_.Conexao, d_.idEmpresa);
    // Ends the transaction the reads above ran in, so configuring leaves none open on the shared
    // connection. It also commits whatever the caller had pending there.
    d_.Conexao.commit();
    cfg_ = c;
}

QString TdmCTe::TextoStatus(const QString &etapa)
{
    // Built once on first use. A step name that is not in the table gives an empty string, through
    // the default of QHash::value.
    static const QHash<QString, QString> textos{
        {QStringLiteral("status"), QStringLiteral("Verificando Status do servico...")},
        {QStringLiteral("envio"), QStringLiteral("Enviando dados do CTe...")},
        {QStringLiteral("retorno"), QStringLiteral("Recebendo dados do CTe...")},
        {QStringLiteral("consulta"), QStringLiteral("Consultando CTe...")},
        {QStringLiteral("cancelamento"), QStringLiteral("Enviando cancelamento de CTe...")},
        {QStringLiteral("inutilizacao"), QStringLiteral("Enviando pedido de Inutilização...")},
        {QStringLiteral("recibo"), QStringLiteral("Consultando Recibo de Lote...")},
        {QStringLiteral("cadastro"), QStringLiteral("Consultando Cadastro...")},
        {QStringLiteral("email"), QStringLiteral("Enviando Email...")},
    };
    return textos.value(etapa);
}

QString SituacaoCTe(const QString &s, bool feminino)
{
    // Case and surrounding blanks are ignored, so " t " reads as T. The feminine flag does not
    // change DUPLICIDADE, and an unknown letter gives an empty text.
    const QString k = s.trimmed().toUpper();
    if (k == u"A")
        return feminino ? QStringLiteral("ABERTA") : QStringLiteral("ABERTO");
    if (k == u"T")
        return feminino ? QStringLiteral("TRANSMITIDA") : QStringLiteral("TRANSMITIDO");
    if (k == u"C")
        return feminino ? QStringLiteral("CANCELADA") : QStringLiteral("CANCELADO");
    if (k == u"D")
        return QStringLiteral("DUPLICIDADE");
    if (k == u"I")
        return feminino ? QStringLiteral("INUTILIZADA") : QStringLiteral("INUTILIZADO");
    return QString();
}

QString SituacaoCTeOS(const QString &s)
{
    // The position is the stored state minus one, so "3" reads r[2], CANCELADA. The order of this
    // array is therefore part of the stored data's meaning; a new state goes at the end, together
    // with the upper limit below.
    static const char *const r[] = {"ABERTA", "TRANSMITIDA", "CANCELADA", "DUPLICIDADE", "INUTILIZADA", "DENEGADA"};
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 6 ? QLatin1String(r[n - 1]) : QString();
}

// ---------------------------------------------------------------- numbering

int ProximoNumero(db::Connection &c, int empresa, const QString &serie, const QString &numeroInicial)
{
    // The largest number by the descending (FKEMPRESA, SERIE, NUMERO) index (NULLs sort last).
    const QVariant maior = c.scalar(QStringLiteral("SELECT FIRST 1 NUMERO FROM CTE_MASTER WHERE SERIE = :SERIE AND FKEMPRESA = :EMPRESA "
                                                   "ORDER BY FKEMPRESA DESC, SERIE DESC, NUMERO DESC"),
                                    {{QStringLiteral("SERIE"), serie.trimmed().toInt()}, {QStringLiteral("EMPRESA"), empresa}});
    // Rows of every model and state count, since the query filters only on company and series: a
    // voided number or a CT-e OS in the same series also moves the sequence on. With 57 as the
    // largest the result is 58. No row, NULL or 0 falls through to the configured starting number.
    if (!maior.isNull() && maior.toLongLong() != 0)
        return int(maior.toLongLong() + 1);
    // The starting number is used as it is, not incremented: "500" gives 500. Empty, non-numeric,
    // zero or negative text gives 1.
    bool ok = false;
    const int n = numeroInicial.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 1;
}

bool NumeroEmUso(db::Connection &c, int empresa, const QString &serie, int numero, int codigoProprio)
{
    // Leaves out the row being edited, so saving a CT-e again under its own number is not reported
    // as a duplicate. As in ProximoNumero, the model is not compared, so road and OS documents of
    // one series cannot share a number.
    return !c.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_MASTER WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N AND CODIGO <> :C"),
                     {{QStringLiteral("E"), empresa}, {QStringLiteral("S"), serie.trimmed().toInt()}, {QStringLiteral("N"), numero},
                      {QStringLiteral("C"), codigoProprio}})
                .isNull();
}

namespace {
// Amount columns written as zero instead of being left NULL. New rows and voided numbers both use
// this list, so a column added here reaches both and must exist in CTE_MASTER.
const char *const kDecimaisNovoCTe[] = {"TOTAL", "RECEBIDO", "VALOR_CARGA", "VALOR_SERVICO", "VPIS", "VCOFINS", "VINSS", "VIR",
                                        "VCLSS", "VTOTTIRB", "BASE_ICMS", "ALIQUOTA_ICMS", "VALOR_ICMS", "OUTROS_TRIBUTOS"};
}

void PreparaNovoCTe(TDados &dados, db::DataSet &r, const TConfigCTe &cfg)
{
    // Accepts a closed, browsing or already editing dataset: it is opened empty if needed and put
    // into insert unless it is already being edited. The row is left unposted, so the caller must
    // post it or cancel it.
    if (!r.ativo())
        r.abrirVazio();
    if (!r.emEdicao())
        r.inserir();
    r.definir(QStringLiteral("CODIGO"), dados.Numerador(QStringLiteral("CTE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    r.definir(QStringLiteral("FKEMPRESA"), dados.idEmpresa);
    r.definir(QStringLiteral("SITUACAO"), QStringLiteral("A"));
    r.definir(QStringLiteral("TIPO"), QStringLiteral("CTE"));
    r.definir(QStringLiteral("DATA"), QDate::currentDate());
    r.definir(QStringLiteral("TOMADOR"), QStringLiteral("0"));
    r.definir(QStringLiteral("DOCUMENTO"), QStringLiteral("N"));
    r.definir(QStringLiteral("FINALIDADE"), 0);
    r.definir(QStringLiteral("MODELO"), kModeloCTe);
    r.definir(QStringLiteral("METRAGEM"), QStringLiteral("0"));
    r.definir(QStringLiteral("SERIE"), cfg.serie.toInt());
    r.definir(QStringLiteral("QTD"), QVariant::fromValue(db::Decimal::fromInt(1)));
    for (const char *c : kDecimaisNovoCTe)
        r.definir(QLatin1String(c), QVariant::fromValue(db::Decimal()));
    // The number is worked out from the rows on file at this moment and nothing reserves it. It
    // stays a proposal until the row is posted, which is what NumeroEmUso is there to check.
    r.definir(QStringLiteral("NUMERO"), ProximoNumero(dados.Conexao, dados.idEmpresa, cfg.serie, cfg.numeroInicial));
}

void InsereNumeroInutilizado(TDados &dados, int numero, const QString &serie)
{
    dados.InserirComProximoCodigo(QStringLiteral("CTE_MASTER"), nullptr, [&](int codigo) {
        // The column list and the value map below must name the same columns, because each
        // placeholder is made from the column name. A column added to one goes into the other as
        // well.
        QStringList cols{QStringLiteral("CODIGO"), QStringLiteral("NUMERO"), QStringLiteral("CHAVE"), QStringLiteral("SERIE"), QStringLiteral("DATA"),
                         QStringLiteral("FKEMPRESA"), QStringLiteral("FKTOMADOR"), QStringLiteral("SITUACAO"), QStringLiteral("DOCUMENTO"),
                         QStringLiteral("TIPO"), QStringLiteral("TOMADOR"), QStringLiteral("QTD"), QStringLiteral("MODELO"), QStringLiteral("METRAGEM")};
        QVariantHash p{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("CHAVE"), QStringLiteral("CHAVE NÃO GERADA")},
                       {QStringLiteral("SERIE"), serie.trimmed().toInt()}, {QStringLiteral("DATA"), QDate::currentDate()},
                       {QStringLiteral("FKEMPRESA"), dados.idEmpresa}, {QStringLiteral("FKTOMADOR"), 0}, {QStringLiteral("SITUACAO"), QStringLiteral("I")},
                       {QStringLiteral("DOCUMENTO"), QStringLiteral("0")}, {QStringLiteral("TIPO"), QStringLiteral("CTE")},
                       {QStringLiteral("TOMADOR"), QStringLiteral("0")}, {QStringLiteral("QTD"), QVariant::fromValue(db::Decimal::fromInt(1))},
                       {QStringLiteral("MODELO"), kModeloCTe}, {QStringLiteral("METRAGEM"), QStringLiteral("0")}};
        for (const char *c : kDecimaisNovoCTe) {
            cols << QLatin1String(c);
            p.insert(QLatin1String(c), QVariant::fromValue(db::Decimal()));
        }
        QStringList ps;
        // Turns each column into its placeholder, NUMERO into :NUMERO, in the same order as the
        // column list.
        for (const QString &c : cols)
            ps << u':' + c;
        dados.Conexao.execute(QStringLiteral("INSERT INTO CTE_MASTER (%1) VALUES (%2)").arg(cols.join(u','), ps.join(u',')), p);
    });
    dados.Conexao.commit();
}

// ---------------------------------------------------------------- builder rules

QString CepOitoDigitos(const QString &cep)
{
    // A CEP that does not come out with exactly eight digits is dropped entirely, neither padded
    // nor cut, so the document carries an empty field instead of an invalid one.
    const QString d = SoDigitosCTe(cep);
    return d.size() == 8 ? d : QString();
}

QString FoneDoLayout(const QString &fone)
{
    // The layout takes phones of 6 to 14 digits. A shorter or longer one becomes empty, since a
    // badly formed optional field would get the whole document refused.
    const QString d = SoDigitosCTe(fone);
    return d.size() >= 6 && d.size() <= 14 ? d : QString();
}

std::optional<db::Decimal> ReducaoBaseCST20(const db::Decimal &base, const db::Decimal &servico)
{
    // Without a positive service value there is nothing to divide by, and a base equal to or above
    // it means no reduction.
    if (servico <= db::Decimal() || base >= servico)
        return std::nullopt;
    const db::Decimal cem = db::Decimal::fromInt(100);
    // The percentage taken off the service value: base 800 on a service of 1000 gives 100 - 80 =
    // 20.00. The quotient keeps ten places so that only the final rounding to two decides the
    // result.
    const db::Decimal p = (cem - (base * cem).divided(servico, 10, db::Decimal::Rounding::HalfEven)).rounded(2, db::Decimal::Rounding::HalfEven);
    // A tiny reduction can round to zero: base 99.999 on 100 gives 0.001, then 0.00. That also
    // counts as no reduction.
    if (p <= db::Decimal())
        return std::nullopt;
    return p;
}

std::pair<QString, QString> UnidadeDaMetragem(const QString &m)
{
    // Stored values 1 and 2 share the label PESO BRUTO and differ only in the unit code. An
    // unknown or empty value gives an empty pair, which MontarCTe tests through the unit.
    const QString k = m.trimmed();
    if (k == u"0")
        return {QStringLiteral("00"), QStringLiteral("PESO CUBADO")};
    if (k == u"1")
        return {QStringLiteral("01"), QStringLiteral("PESO BRUTO")};
    if (k == u"2")
        return {QStringLiteral("02"), QStringLiteral("PESO BRUTO")};
    if (k == u"3")
        return {QStringLiteral("03"), QStringLiteral("UNIDADES")};
    if (k == u"4")
        return {QStringLiteral("04"), QStringLiteral("LITRAGEM")};
    return {};
}

// ---------------------------------------------------------------- builder

dfe::CTe MontarCTe(TDados &dados, int codigo, const TConfigCTe &cfg, const QDateTime &agora)
{
    // Throws ErroMontagemCTe when the CT-e or its company is not found, the CRT is outside 1 to 4,
    // or CST 20 comes without a reduced base. The row itself is only read; nothing is written back
    // to it.
    db::Connection &c = dados.Conexao;
    dfe::CTe d;
    db::Query m(c);
    // The left joins keep the CT-e row even when its CFOP or a municipality is not in the lookup
    // tables; the joined names then come back empty and the fallbacks below apply.
    m.exec(QStringLiteral("SELECT M.*, F.DESCRICAO AS CFOP_DESCRICAO, CI.DESCRICAO AS NOME_INI, CF.DESCRICAO AS NOME_FIM FROM CTE_MASTER M "
                          "LEFT JOIN CFOP F ON F.CODIGO = M.CFOP "
                          "LEFT JOIN CIDADE CI ON CI.CODIGO = M.CODMUNINI LEFT JOIN CIDADE CF ON CF.CODIGO = M.CODMUNFIM WHERE M.CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!m.next())
        throw ErroMontagemCTe("CT-e não encontrado.");
    db::Query e(c);
    e.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), int(m.field(QStringLiteral("FKEMPRESA")).asInt())}});
    if (!e.next())
        throw ErroMontagemCTe("Empresa do CT-e não encontrada.");

    const int crt = int(e.field(QStringLiteral("CRT")).asInt());
    if (crt < 1 || crt > 4)
        throw ErroMontagemCTe("CRT da empresa inválido: informe 1, 2, 3 ou 4 no cadastro da empresa.");
    const QString tomador = TextoCTe(m, "TOMADOR");

    // ide
    d.cUF = int(e.field(QStringLiteral("ID_UF")).asInt());
    d.CFOP = TextoCTe(m, "CFOP");
    d.natOp = TextoCTe(m, "CFOP_DESCRICAO").left(50);
    // Any amount received marks the service as paid (0); with nothing received it is 1.
    d.forPag = DecimalCTe(m, "RECEBIDO") > db::Decimal() ? 0 : 1;
    d.serie = int(m.field(QStringLiteral("SERIE")).asInt());
    d.nCT = m.field(QStringLiteral("NUMERO")).asInt();
    // The emission time is the moment of the build, not the row's DATA column. The key contains
    // the year and month of emission, so building the same row again in another month gives a
    // different key.
    d.dhEmi = agora;
    d.tpAmb = cfg.ambiente;
    d.tpCTe = m.field(QStringLiteral("FINALIDADE")).asInt() == 1 ? 1 : 0;
    // A starting value from the company's settings. The parte calls below replace it when the
    // sender or recipient who takes the service is found, so this assignment must stay ahead of
    // them.
    d.indIEToma = cfg.tipoContribuinte == 1 ? 2 : cfg.tipoContribuinte == 2 ? 9 : 1;
    d.cMunEnv = TextoCTe(e, "ID_CIDADE");
    d.xMunEnv = TextoCTe(e, "CIDADE");
    d.UFEnv = TextoCTe(e, "UF");
    d.cMunIni = TextoCTe(m, "CODMUNINI");
    // The name from CIDADE wins over the text saved in the row, which serves only when the code
    // has no match. The same goes for the destination, whose column really is spelled
    // MINICIPIOFIM.
    d.xMunIni = TextoCTe(m, "NOME_INI").isEmpty() ? TextoCTe(m, "MUNICIPIOINI") : TextoCTe(m, "NOME_INI");
    d.UFIni = TextoCTe(m, "UFINI");
    d.cMunFim = TextoCTe(m, "CODMUNFIM");
    d.xMunFim = TextoCTe(m, "NOME_FIM").isEmpty() ? TextoCTe(m, "MINICIPIOFIM") : TextoCTe(m, "NOME_FIM");
    d.UFFim = TextoCTe(m, "UFFIM");
    // TOMADOR "1" is the recipient, written as 3; everything else is written as 0, the sender.
    d.toma = tomador == u"1" ? 3 : 0;

    // compl
    d.obsFisco = TextoCTe(m, "OBS_FISCO");
    d.xObs = TextoCTe(m, "OBS_CONTRIBUINTE");
    // The flow names are cut to 15 characters from the names resolved above, so those must be set
    // first.
    d.fluxoOrig = d.xMunIni.left(15);
    d.fluxoDest = d.xMunFim.left(15);

    // emit
    d.emitCNPJ = LetrasEDigitosCTe(TextoCTe(e, "CNPJ"));
    d.emitIE = SoDigitosCTe(TextoCTe(e, "IE"));
    d.emitNome = TextoCTe(e, "RAZAO");
    d.emitFant = TextoCTe(e, "FANTASIA");
    d.enderEmit = {TextoCTe(e, "ENDERECO"), TextoCTe(e, "NUMERO"), TextoCTe(e, "COMPLEMENTO"), TextoCTe(e, "BAIRRO"), TextoCTe(e, "ID_CIDADE"), TextoCTe(e, "CIDADE"),
                   CepOitoDigitos(TextoCTe(e, "CEP")), TextoCTe(e, "UF"), FoneDoLayout(TextoCTe(e, "FONE")), false};
    d.CRT = crt;

    // Reads the sender or recipient and, as a side effect, settles d.indIEToma when that party is
    // the one taking the service. A null id or an id without a row gives no party and leaves
    // indIEToma alone. The table name goes into the SQL text because it cannot be bound, so pass
    // only fixed names.
    auto parte = [&](const QString &tabela, const QVariant &id, bool remetente) -> std::optional<dfe::ParteCTe> {
        if (id.isNull())
            return std::nullopt;
        db::Query p(c);
        p.exec(QStringLiteral("SELECT * FROM %1 WHERE CODIGO = :C").arg(tabela), {{QStringLiteral("C"), id}});
        if (!p.next())
            return std::nullopt;
        dfe::ParteCTe r;
        r.CNPJCPF = LetrasEDigitosCTe(TextoCTe(p, "CNPJ"));
        r.xNome = TextoCTe(p, "NOME");
        if (remetente)
            r.xFant = r.xNome;
        r.fone = FoneDoLayout(TextoCTe(p, "FONE"));
        r.ender = {TextoCTe(p, "ENDERECO"), TextoCTe(p, "NUMERO"), QString(), TextoCTe(p, "BAIRRO"), TextoCTe(p, "ID_CIDADE"), TextoCTe(p, "CIDADE"),
                   CepOitoDigitos(TextoCTe(p, "CEP")), TextoCTe(p, "UF"), QString(), true};
        // The sender counts as a taxpayer by the CONTRIBUINTE flag, whatever its IE holds. The
        // recipient has no such test here: a filled IE other than ISENTO makes it one. In both
        // cases 1 means taxpayer and 9 not.
        if (remetente) {
            if (TextoCTe(p, "CONTRIBUINTE").toUpper() == u"S") {
                r.IE = SoDigitosCTe(TextoCTe(p, "IE"));
                if (tomador == u"0")
                    d.indIEToma = 1;
            } else if (tomador == u"0") {
                d.indIEToma = 9;
            }
        } else {
            const QString ie = TextoCTe(p, "IE");
            if (ie.toUpper() != u"ISENTO" && !ie.isEmpty()) {
                r.IE = SoDigitosCTe(ie);
                if (tomador == u"1")
                    d.indIEToma = 1;
            } else if (tomador == u"1") {
                d.indIEToma = 9;
            }
        }
        return r;
    };
    d.rem = parte(QStringLiteral("CTE_REMETENTE"), m.field(QStringLiteral("FK_REMETENTE")).value(), true);
    d.dest = parte(QStringLiteral("CTE_DESTINATARIO"), m.field(QStringLiteral("FK_DESTINATARIO")).value(), false);

    // vPrest
    const db::Decimal servico = DecimalCTe(m, "VALOR_SERVICO");
    d.vTPrest = servico;
    d.vRec = DecimalCTe(m, "RECEBIDO");
    // The component name is cut to the layout's 15 characters and goes out as "VALOR LIQUIDO P".
    // It is the only component and carries the full service value, so the components add up to
    // vTPrest.
    d.comp.push_back({QStringLiteral("VALOR LIQUIDO PRESTAÇÃO DE SERVIÇO").left(15), servico});

    // imp
    const QString cst = TextoCTe(m, "CST_ICMS");
    // Rounds ties to the even digit: 10.125 becomes 10.12 and 10.135 becomes 10.14.
    const auto abnt = [](const db::Decimal &v) { return v.rounded(2, db::Decimal::Rounding::HalfEven); };
    // CST 00, 20 and 90 carry base, rate and amount; 40, 41, 51 and 60 carry the code alone. With
    // another value d.icms stays as constructed.
    if (cst == u"00" || cst == u"20" || cst == u"90") {
        d.icms.CST = cst;
        d.icms.vBC = abnt(DecimalCTe(m, "BASE_ICMS"));
        d.icms.pICMS = abnt(DecimalCTe(m, "ALIQUOTA_ICMS"));
        d.icms.vICMS = abnt(DecimalCTe(m, "VALOR_ICMS"));
        if (cst == u"20") {
            // The reduction is derived from the unrounded base and the service value instead of
            // being read from the row. Without a valid percentage the build stops here, before a
            // document that lacks it can be sent.
            d.icms.pRedBC = ReducaoBaseCST20(DecimalCTe(m, "BASE_ICMS"), servico);
            if (!d.icms.pRedBC)
                throw ErroMontagemCTe("CST 20 exige base reduzida: a base de cálculo deve ser menor que o valor do serviço.");
        }
        if (cst == u"90")
            d.icms.vCred = db::Decimal();
    } else if (cst == u"40" || cst == u"41" || cst == u"51" || cst == u"60") {
        d.icms.CST = cst;
    }
    d.vTotTrib = DecimalCTe(m, "OUTROS_TRIBUTOS");
    // The configured percentage applied to the service value: a rate of 0.65 on 1000 is 0.65 x 10
    // = 6.50. No rounding to cents happens here.
    d.vPIS = cfg.pis * servico.divided(db::Decimal::fromInt(100), 6);
    d.vCOFINS = cfg.cofins * servico.divided(db::Decimal::fromInt(100), 6);

    // infCTeNorm / infCteComp
    d.chCTeComplementado = TextoCTe(m, "CHAVE_REFERENCIADA");
    d.vCarga = DecimalCTe(m, "VALOR_CARGA");
    const auto [unid, med] = UnidadeDaMetragem(TextoCTe(m, "METRAGEM"));
    // The document gets exactly one quantity whatever METRAGEM holds: an unknown unit falls back
    // to "00" with an empty label.
    if (!unid.isEmpty())
        d.infQ.push_back({unid, med, m.field(QStringLiteral("QTD")).isNull() ? db::Decimal() : DecimalCTe(m, "QTD")});
    else
        d.infQ.push_back({QStringLiteral("00"), QString(), DecimalCTe(m, "QTD")});
    // The flag decides for the whole CT-e: with S every detail row becomes another document with
    // description, number and value; otherwise only its NF-e key is used.
    const bool outros = TextoCTe(m, "DOCUMENTO").toUpper() == u"S";
    db::Query det(c);
    det.exec(QStringLiteral("SELECT * FROM CTE_DETALHE WHERE FK_CTE_MASTER = :C ORDER BY CODIGO"), {{QStringLiteral("C"), codigo}});
    bool primeiro = true;
    while (det.next()) {
        // The predominant product is the description of the first detail row by CODIGO, even if
        // that is empty; later rows do not replace it.
        if (primeiro)
            d.proPred = TextoCTe(det, "DESCRICAO");
        primeiro = false;
        if (outros) {
            dfe::OutroDocumento o;
            o.descOutros = TextoCTe(det, "DESCRICAO");
            o.nDoc = TextoCTe(det, "NUMERO");
            o.vDocFisc = DecimalCTe(det, "TOTAL").rounded(2, db::Decimal::Rounding::HalfEven);
            d.outros.push_back(o);
        } else {
            d.chavesNFe.push_back(TextoCTe(det, "CHAVE"));
        }
    }
    det.close();

    // Kept for the DACTE: insurance, vehicles, driver.
    db::Query seg(c);
    seg.exec(QStringLiteral("SELECT * FROM CTE_SEGURADORA WHERE FK_CTE = :C ORDER BY CODIGO"), {{QStringLiteral("C"), codigo}});
    int resp = 0;
    while (seg.next()) {
        const QString r = TextoCTe(seg, "RESPONSAVEL");
        resp = r == u"Emitente do CT-e" ? 4 : r == QStringLiteral("Tomador de Serviço") ? 5 : resp;
        d.seguros.push_back({resp, TextoCTe(seg, "NOME"), TextoCTe(seg, "APOLICE"), TextoCTe(seg, "AVERBACAO"), DecimalCTe(seg, "VALOR_SEGURADO")});
    }
    seg.close();
    const QString placa = TextoCTe(m, "FK_VEICULO");
    if (!placa.isEmpty()) {
        db::Query v(c);
        v.exec(QStringLiteral("SELECT * FROM VEICULOS_CAVALO WHERE PLACA = :P"), {{QStringLiteral("P"), placa}});
        if (v.next()) {
            // A TIPO outside 0 to 6 is passed on as -1, the same value the trailers below always
            // carry.
            const int tipo = int(v.field(QStringLiteral("TIPO")).asInt());
            d.veiculos.push_back({QStringLiteral("001"), TextoCTe(v, "PLACA"), TextoCTe(v, "RENAVAM"), TextoCTe(v, "UF"), DecimalCTe(v, "TARA").rounded(0).toString().toLongLong(),
                                  DecimalCTe(v, "PESO").rounded(0).toString().toLongLong(), 0, tipo >= 0 && tipo <= 6 ? tipo : -1,
                                  int(v.field(QStringLiteral("CARROCERIA")).asInt()), false});
        }
        v.close();
        // Trailers are found through the tractor's plate, so a CT-e without FK_VEICULO has none.
        // They are still read when the tractor itself is not in VEICULOS_CAVALO.
        v.exec(QStringLiteral("SELECT * FROM VEICULOS_REBOQUE WHERE PLACA_CAVALO = :P ORDER BY CODIGO"), {{QStringLiteral("P"), placa}});
        while (v.next())
            if (TextoCTe(v, "PLACA").size() == 7)
                d.veiculos.push_back({QStringLiteral("001"), TextoCTe(v, "PLACA"), TextoCTe(v, "RENAVAM"), TextoCTe(v, "UF"),
                                      DecimalCTe(v, "TARA").rounded(0).toString().toLongLong(), DecimalCTe(v, "PESO").rounded(0).toString().toLongLong(), 0, -1,
                                      int(v.field(QStringLiteral("CARROCERIA")).asInt()), true});
        v.close();
    }
    if (!m.field(QStringLiteral("FKTRANSPORTADOR")).isNull()) {
        db::Query t(c);
        t.exec(QStringLiteral("SELECT NOME, CNPJ FROM TRANSPORTADORA WHERE CODIGO = :C"), {{QStringLiteral("C"), m.field(QStringLiteral("FKTRANSPORTADOR")).value()}});
        if (t.next())
            d.motoristas.push_back({TextoCTe(t, "NOME"), TextoCTe(t, "CNPJ")});
        t.close();
    }
    if (!m.field(QStringLiteral("DATA_ENTREGA")).isNull())
        d.dPrev = m.field(QStringLiteral("DATA_ENTREGA")).value().toDate();

    // Uses the company of the CT-e row, whereas ConfiguraCTe uses the company in session, so the
    // document follows its own issuer.
    d.infRespTec = ResponsavelTecnicoDaEmpresa(c, int(m.field(QStringLiteral("FKEMPRESA")).asInt()));
    e.close();
    m.close();
    // Ends the read transaction once the queries are closed. Work the caller left pending on this
    // connection is committed with it.
    c.commit();

    // Must come after all the fields above, since the key is made from issuer, series, number and
    // emission date, and the QR code from the key. Changing one of them later would leave both out
    // of step with the document.
    const QString chave = dfe::preparaChaveCTe(d);
    d.qrCodCTe = dfe::qrCodeCTe(chave, d.tpAmb);
    return d;
}

} // namespace cte
