/*
 * Takes a CT-e OS from a row of CTE_MASTER (model 67) to an authorized document and through what
 * can follow it. MontarCTeOS turns the row and its company, taker and carrier into the dfe
 * document, which transmission signs and sends and which the DACTE prints. TEditorCTeOS creates
 * and saves the row, and the list functions build and read the browsing query. TAcoesCTeOS moves
 * SITUACAO along: '1' open, '2' authorized, '3' cancelled, '4' already at the authority, '5'
 * voided. Everything shares the connection in TDados, so a commit or rollback in one function ends
 * the transaction for its caller too. Code that reads dm.Config() relies on
 * ConfiguraCTe(kModeloCTeOS) having run first.
 */
#include "fiscal/transport/cte/CTeOS.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/data/FiltroLista.h"
#include "core/reports/MensagemZap.h"
#include "dfe/Assinador.h"
#include "dfe/ClienteSefaz.h"
#include "dfe/CTeEventos.h"
#include "dfe/Dacte.h"
#include "dfe/QrCode.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/transport/cte/CamposCTe.h"
#include "platform/db/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace cte {

namespace {
const QString FISCAL_OS = QStringLiteral("Fiscal");
const QString ATENCAO = QStringLiteral("Atenção");





// Compares the length before and after SoDigitosCTe, so punctuation cannot make up the count:
// "12.345" has six characters but five digits and fails for n = 6.
bool digitosExatos(const QString &s, int n) { return s.size() == n && SoDigitosCTe(s).size() == n; }

// Amount columns that PreparaNovoCTeOS gives a default Decimal, so that a new row does not start
// with nulls in them.
const char *const kDecimaisNovoOS[] = {"TOTAL", "RECEBIDO", "VPIS", "VCOFINS", "VINSS", "VIR", "VCLSS", "VTOTTIRB"};
} // namespace

// The static local is built on the first call and lives until the program ends. Callers get a
// reference to that one object, so a change made through it is seen by the others.
TConexaoSefazCTe &ConexaoSefazCTeOS()
{
    static TConexaoSefazCTe c;
    return c;
}

// ---------------------------------------------------------------- builder

const std::array<QString, 3> &TiposServicoCTeOS()
{
    static const std::array<QString, 3> t{QStringLiteral("TranspPessoas"), QStringLiteral("TranspValores"), QStringLiteral("ExcessoBagagem ")};
    return t;
}

// Maps the stored service type to the tpServ of the document by adding one: " 5 " gives 6 and "7"
// gives 8. Text that is not a number, or a number outside 5 to 7, gives 0, which Transmitir treats
// as a missing type.
int TpServDoTipoServico(const QString &tipoServico)
{
    bool ok = false;
    const int n = tipoServico.trimmed().toInt(&ok);
    return ok && n >= 5 && n <= 7 ? n + 1 : 0;
}

QString InfAdFiscoCTeOS(const db::Decimal &vTotTrib)
{
    return QStringLiteral("Lei da Transparencia: O valor aproximado de tributos incidentes sobre o preço deste servico é de R$") +
           vTotTrib.toBrazilian(2) + QStringLiteral(" Fonte: IBPT");
}

// At most one side of the pair is filled. A TAF of exactly 12 digits wins even when the
// registration is valid too; otherwise a registration of exactly 25 digits is taken. If neither
// fits, both sides come back empty, and Transmitir refuses to send.
std::pair<QString, QString> TafOuRegistro(const QString &taf, const QString &registro)
{
    const QString t = taf.trimmed(), r = registro.trimmed();
    if (digitosExatos(t, 12))
        return {t, QString()};
    if (digitosExatos(r, 25))
        return {QString(), r};
    return {};
}

// Throws ErroMontagemCTe when the row or its company is missing or when the CRT is outside 1 to 4.
// The emission time comes from the caller, so the DACTE can be rebuilt with the time of the XML
// already sent. It commits the shared connection before it returns, so a caller must not hold
// writes that it may still want to roll back.
dfe::CTeOS MontarCTeOS(TDados &dados, int codigo, const TConfigCTe &cfg, const QDateTime &agora)
{
    db::Connection &c = dados.Conexao;
    dfe::CTeOS d;
    db::Query m(c);
    m.exec(QStringLiteral("SELECT * FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!m.next())
        throw ErroMontagemCTe("CT-e OS não encontrado.");
    db::Query e(c);
    e.exec(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), int(m.field(QStringLiteral("FKEMPRESA")).asInt())}});
    if (!e.next())
        throw ErroMontagemCTe("Empresa do CT-e não encontrada.");
    const int crt = int(e.field(QStringLiteral("CRT")).asInt());
    if (crt < 1 || crt > 4)
        throw ErroMontagemCTe("CRT da empresa inválido: informe 1, 2, 3 ou 4 no cadastro da empresa.");

    // ide
    const QString ufEmpresa = TextoCTe(e, "UF");
    d.cUF = dfe::codigoUF(ufEmpresa);
    // A state that codigoUF does not know yields 0; the code stored in the company's ID_UF then
    // takes its place.
    if (d.cUF == 0)
        d.cUF = int(e.field(QStringLiteral("ID_UF")).asInt());
    d.CFOP = TextoCTe(m, "CFOP");
    d.serie = int(m.field(QStringLiteral("SERIE")).asInt());
    d.nCT = m.field(QStringLiteral("NUMERO")).asInt();
    d.dhEmi = agora;
    d.tpAmb = cfg.ambiente;
    d.tpServ = TpServDoTipoServico(TextoCTe(m, "TIPOSERVICO"));
    // The indicator comes from the settings and not from the taker's record: 1 becomes 2 (exempt),
    // 2 becomes 9 (not a contributor), and other values become 1 (contributor).
    d.indIEToma = cfg.tipoContribuinte == 1 ? 2 : cfg.tipoContribuinte == 2 ? 9 : 1;
    d.cMunEnv = TextoCTe(e, "ID_CIDADE");
    d.xMunEnv = TextoCTe(e, "CIDADE");
    d.UFEnv = ufEmpresa;
    d.cMunIni = TextoCTe(m, "CODMUNINI");
    d.xMunIni = TextoCTe(m, "MUNICIPIOINI");
    d.UFIni = TextoCTe(m, "UFINI");
    d.cMunFim = TextoCTe(m, "CODMUNFIM");
    // The column name is spelled this way in the table, and MunicipioDestino writes to the same
    // spelling. Changing it in one place would part the two.
    d.xMunFim = TextoCTe(m, "MINICIPIOFIM");
    d.UFFim = TextoCTe(m, "UFFIM");

    // emit
    d.emitCNPJ = LetrasEDigitosCTe(TextoCTe(e, "CNPJ"));
    d.emitIE = SoDigitosCTe(TextoCTe(e, "IE"));
    d.emitNome = TextoCTe(e, "RAZAO");
    d.emitFant = TextoCTe(e, "FANTASIA");
    // The address is filled by position, so the values must stay in the order of the struct's
    // fields. The empty third text holds the place of a field that the company row does not supply
    // here.
    d.enderEmit = {TextoCTe(e, "ENDERECO"), TextoCTe(e, "NUMERO"), QString(), TextoCTe(e, "BAIRRO"), TextoCTe(e, "ID_CIDADE"), TextoCTe(e, "CIDADE"),
                   CepOitoDigitos(TextoCTe(e, "CEP")), ufEmpresa, FoneDoLayout(TextoCTe(e, "FONE")), false};
    d.CRT = crt;

    // toma
    if (!m.field(QStringLiteral("FKTOMADOR")).isNull()) {
        db::Query t(c);
        t.exec(QStringLiteral("SELECT * FROM TOMADOR WHERE CODIGO = :codigo"), {{QStringLiteral("codigo"), m.field(QStringLiteral("FKTOMADOR")).value()}});
        // When the code has no row in TOMADOR, d.toma is left as it was created and the build goes
        // on without an error.
        if (t.next()) {
            dfe::ParteCTe p;
            p.CNPJCPF = LetrasEDigitosCTe(TextoCTe(t, "CNPJ"));
            const QString ie = TextoCTe(t, "IE");
            // An empty registration leaves p.IE untouched. The word ISENTO is kept as a word,
            // because reducing it to digits would leave nothing; other values lose their
            // punctuation, so "12.345-6" becomes "123456".
            if (!ie.isEmpty())
                p.IE = LetrasEDigitosCTe(ie) == u"ISENTO" ? QStringLiteral("ISENTO") : SoDigitosCTe(ie);
            p.xNome = TextoCTe(t, "RAZAO");
            p.xFant = TextoCTe(t, "FANTASIA");
            p.ender = {TextoCTe(t, "ENDERECO"), TextoCTe(t, "NUMERO"), QString(), TextoCTe(t, "BAIRRO"), TextoCTe(t, "CODMUN"), TextoCTe(t, "MUNICIPIO"),
                       CepOitoDigitos(TextoCTe(t, "CEP")), TextoCTe(t, "UF"), QString(), true};
            d.toma = p;
        }
        t.close();
    }

    // vPrest
    d.vTPrest = DecimalCTe(m, "TOTAL");
    d.vRec = DecimalCTe(m, "RECEBIDO");

    // imp: ICMS of another state when the service starts outside the emitter's state
    const QString ufIni = d.UFIni.trimmed();
    // The comparison ignores case and outer spaces of UFINI, so "sp" against "SP" is the same
    // state. A company in SP with a service that starts in RJ gives true; a blank starting state
    // gives false.
    d.icmsOutraUF = !ufIni.isEmpty() && ufIni.toUpper() != ufEmpresa.toUpper();
    const db::Decimal vTotTrib = DecimalCTe(m, "VTOTTIRB");
    d.vTotTrib = vTotTrib;
    // The text for the tax authority is made from the same amount as vTotTrib, so the figure and
    // the sentence cannot disagree.
    d.infAdFisco = InfAdFiscoCTeOS(vTotTrib);
    d.vPIS = DecimalCTe(m, "VPIS");
    d.vCOFINS = DecimalCTe(m, "VCOFINS");
    d.vIR = DecimalCTe(m, "VIR");
    d.vINSS = DecimalCTe(m, "VINSS");
    // The column is VCLSS while the field of the document is vCSLL; the list of amounts for a new
    // row uses the column's spelling.
    d.vCSLL = DecimalCTe(m, "VCLSS");

    // infCTeNorm
    d.xDescServ = TextoCTe(m, "DESCRICAOSERVICO");
    // A null quantity leaves qCarga unset, which is different from a stored zero: the zero is
    // copied into the document.
    if (!m.field(QStringLiteral("QTD")).isNull())
        d.qCarga = DecimalCTe(m, "QTD");
    d.respSeg = 5;
    d.xSeg = TextoCTe(m, "XSEG");
    d.nApol = TextoCTe(m, "NAPOLICE");
    const auto [taf, registro] = TafOuRegistro(TextoCTe(m, "TAF"), TextoCTe(m, "NROREGESTADUAL"));
    d.TAF = taf;
    d.NroRegEstadual = registro;
    d.tpFretamento = 1;
    // The trip takes the same moment as the emission, since no column of the row supplies a time
    // for it.
    d.dhViagem = agora;
    if (!m.field(QStringLiteral("FKTRANSPORTADOR")).isNull()) {
        db::Query t(c);
        t.exec(QStringLiteral("SELECT PLACA, RENAVAM, UFPLACA FROM TRANSPORTADORA WHERE CODIGO = :codigo"),
               {{QStringLiteral("codigo"), m.field(QStringLiteral("FKTRANSPORTADOR")).value()}});
        if (t.next()) {
            d.placa = TextoCTe(t, "PLACA");
            d.RENAVAM = TextoCTe(t, "RENAVAM");
            d.UFVeic = TextoCTe(t, "UFPLACA");
        }
        t.close();
    }
    d.infRespTec = ResponsavelTecnicoDaEmpresa(c, int(m.field(QStringLiteral("FKEMPRESA")).asInt()));
    e.close();
    m.close();
    c.commit();

    // The key is composed from the state, emission month, CNPJ, series and number, so this must
    // come after those fields are set. The QR code contains the key and the environment and
    // therefore comes last.
    const QString chave = dfe::preparaChaveCTeOS(d);
    d.qrCodCTe = dfe::qrCodeCTe(chave, d.tpAmb);
    return d;
}

// Brings the dataset into the insert state from wherever it is: a closed one is opened empty
// first, and one already in edit keeps its record and has these columns overwritten. It does not
// post; TEditorCTeOS::Gravar does that.
void PreparaNovoCTeOS(TDados &dados, db::DataSet &r, const TConfigCTe &cfg)
{
    if (!r.ativo())
        r.abrirVazio();
    if (!r.emEdicao())
        r.inserir();
    r.definir(QStringLiteral("CODIGO"), dados.Numerador(QStringLiteral("CTE_MASTER"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    r.definir(QStringLiteral("FKEMPRESA"), dados.idEmpresa);
    // This number is a proposal. Another terminal may save the same one while the form is open,
    // which is why Gravar checks it again.
    r.definir(QStringLiteral("NUMERO"), ProximoNumero(dados.Conexao, dados.idEmpresa, cfg.serie, cfg.numeroInicial));
    r.definir(QStringLiteral("SITUACAO"), QStringLiteral("1"));
    r.definir(QStringLiteral("DATA"), QDate::currentDate());
    r.definir(QStringLiteral("HORA"), QTime::currentTime());
    r.definir(QStringLiteral("NROREGESTADUAL"), QString());
    r.definir(QStringLiteral("TAF"), QString());
    for (const char *c : kDecimaisNovoOS)
        r.definir(QLatin1String(c), QVariant::fromValue(db::Decimal()));
    r.definir(QStringLiteral("FINALIDADE"), 0);
    r.definir(QStringLiteral("MODELO"), kModeloCTeOS);
    // Type "5" is the lowest that TpServDoTipoServico accepts and gives tpServ 6, so a new row
    // passes that test of Transmitir without being touched.
    r.definir(QStringLiteral("TIPOSERVICO"), QStringLiteral("5"));
    r.definir(QStringLiteral("RESPSEG"), QStringLiteral("0"));
    r.definir(QStringLiteral("DOCUMENTO"), QStringLiteral("N"));
    // The series is stored as a number, so "001" becomes 1. Text that is not a number becomes 0.
    r.definir(QStringLiteral("SERIE"), cfg.serie.trimmed().toInt());
}

// Records a voided number that has no row yet, with SITUACAO '5' and model 67. The text stored as
// CHAVE has 16 characters, so the tests for a 44-character key do not take it for a real one. It
// commits at the end, together with anything else pending on the connection.
void InsereNumeroInutilizadoOS(TDados &dados, int numero, int serie)
{
    dados.InserirComProximoCodigo(QStringLiteral("CTE_MASTER"), nullptr, [&](int codigo) {
        dados.Conexao.execute(
            QStringLiteral("INSERT INTO CTE_MASTER (CODIGO, NUMERO, CHAVE, SERIE, DATA, FKEMPRESA, FKTOMADOR, SITUACAO, DOCUMENTO, TIPO, TOMADOR, QTD, "
                           "MODELO, METRAGEM, TOTAL, RECEBIDO, VALOR_CARGA, VALOR_SERVICO, VPIS, VCOFINS, VINSS, VIR, VCLSS, VTOTTIRB, BASE_ICMS, "
                           "ALIQUOTA_ICMS, VALOR_ICMS, OUTROS_TRIBUTOS) VALUES (:CODIGO, :NUMERO, :CHAVE, :SERIE, :DATA, :EMPRESA, 0, '5', '0', 'CTE', "
                           "'0', 1, 67, '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
            {{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("NUMERO"), numero}, {QStringLiteral("CHAVE"), QStringLiteral("CHAVE NÃO GERADA")},
             {QStringLiteral("SERIE"), serie}, {QStringLiteral("DATA"), QDate::currentDate()}, {QStringLiteral("EMPRESA"), dados.idEmpresa}});
    });
    dados.Conexao.commit();
}

// ---------------------------------------------------------------- editor

TEditorCTeOS::TEditorCTeOS(TDados &dados, TdmCTe &dm) : Cte(dados.Conexao, QStringLiteral("CTE_MASTER")), d_(dados), dm_(dm)
{
    // The statement is set once; AbrirNovo and Abrir choose the record by changing the cod
    // parameter while the dataset is closed.
    Cte.definirSQL(QStringLiteral("select * from CTE_MASTER where codigo=:cod"));
}

// The settings are loaded first because PreparaNovoCTeOS takes the series and the starting number
// from them. Opening with code -1 gives a set with the table's columns and no existing document,
// and the new record is then inserted into it.
void TEditorCTeOS::AbrirNovo()
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    Cte.fechar();
    Cte.Parametros = {{QStringLiteral("cod"), -1}};
    Cte.abrir();
    PreparaNovoCTeOS(d_, Cte, dm_.Config());
    d_.Conexao.commit();
}

// Opens the record and puts it in edit at once. A code without a row leaves the set empty and out
// of edit. The status is not tested here: PodeAlterarCTeOS holds that rule, so it has to be asked
// before.
void TEditorCTeOS::Abrir(int codigo)
{
    Cte.fechar();
    Cte.Parametros = {{QStringLiteral("cod"), codigo}};
    Cte.abrir();
    d_.Conexao.commit();
    if (!Cte.vazio())
        Cte.editar();
}

namespace {
// Copies the state and the name of a city into the two columns named by the caller. A null, blank
// or unknown city leaves both columns as they are. The commit closes the lookup's transaction; the
// values set in the dataset wait for Gravar.
void copiaCidade(TDados &d, db::DataSet &cte, const QVariant &cidade, const char *uf, const char *nome)
{
    if (cidade.isNull() || !cidade.isValid() || cidade.toString().trimmed().isEmpty())
        return;
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, UF FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), cidade}});
    if (q.next()) {
        cte.definir(QLatin1String(uf), q.field(1).asString().trimmed());
        cte.definir(QLatin1String(nome), q.field(0).asString().trimmed());
    }
    q.close();
    d.Conexao.commit();
}
} // namespace

// The row keeps the code, state and name of the city, and MontarCTeOS reads the three from the row
// without looking at CIDADE. Changing the city through this method keeps them in step, and the
// state also decides whether the ICMS belongs to another state.
void TEditorCTeOS::MunicipioOrigem(const QVariant &cidade)
{
    Cte.definir(QStringLiteral("CODMUNINI"), cidade);
    copiaCidade(d_, Cte, cidade, "UFINI", "MUNICIPIOINI");
}

void TEditorCTeOS::MunicipioDestino(const QVariant &cidade)
{
    Cte.definir(QStringLiteral("CODMUNFIM"), cidade);
    copiaCidade(d_, Cte, cidade, "UFFIM", "MINICIPIOFIM");
}

// Returns the field that should receive the focus, or Nenhum when the record was saved or there
// was nothing to save. The user has already been told about the problem when another value comes
// back. Database errors other than a taken key are thrown to the caller.
TCampoCTeOS TEditorCTeOS::Gravar()
{
    const QString falta = QStringLiteral("Falta preencher");
    // A column of spaces counts as empty, just like a null.
    auto vazio = [&](const char *campo) { return Cte.nulo(QLatin1String(campo)) || Cte.texto(QLatin1String(campo)).trimmed().isEmpty(); };
    const struct {
        const char *campo;
        const char *texto;
        TCampoCTeOS foco;
    } checagens[] = {{"FKTOMADOR", "Informe o Tomador do Serviço", TCampoCTeOS::Tomador},
                     {"FKTRANSPORTADOR", "Informe o Transportador", TCampoCTeOS::Transportador},
                     {"CFOP", "Informe o CFOP", TCampoCTeOS::Cfop},
                     {"CODMUNINI", "Informe o Município de Origem", TCampoCTeOS::MunicipioOrigem},
                     {"CODMUNFIM", "Informe o Município de Destino", TCampoCTeOS::MunicipioDestino}};
    // The first empty field ends the save, so the order of the table decides which message appears
    // when several are missing.
    for (const auto &k : checagens)
        if (vazio(k.campo)) {
            TDialogo::Avisar(falta, QString::fromUtf8(k.texto));
            return k.foco;
        }
    // Reached with the required fields filled but no edit in progress: there is nothing to post,
    // and this counts as success.
    if (!Cte.emEdicao())
        return TCampoCTeOS::Nenhum;
    bool ok = false;
    const int numero = Cte.texto(QStringLiteral("NUMERO")).trimmed().toInt(&ok);
    const QString serie = Cte.texto(QStringLiteral("SERIE"));
    const int codigo = int(Cte.inteiro(QStringLiteral("CODIGO")));
    // A record without a company is checked against the numbers of the company in use.
    const int empresa = Cte.nulo(QStringLiteral("FKEMPRESA")) ? d_.idEmpresa : int(Cte.inteiro(QStringLiteral("FKEMPRESA")));
    // The record's own code goes along so that saving an existing document again does not collide
    // with itself. The check is skipped when the number is not numeric, and the test below refuses
    // that case with the same message.
    const bool emUso = ok && NumeroEmUso(d_.Conexao, empresa, serie, numero, codigo);
    d_.Conexao.commit();
    if (!ok || emUso) {
        TDialogo::Avisar(ATENCAO, QString::fromUtf8(kTextoNumeroEmUso));
        return TCampoCTeOS::Numero;
    }
    try {
        Cte.gravar();
        d_.Conexao.commit();
    } catch (const db::Error &e) {
        // The rollback comes before the error is sorted out, so the connection is free of the
        // failed transaction both when the error is rethrown and when the user is asked for
        // another number.
        d_.Conexao.rollback();
        // Another terminal took the number meanwhile (the unique index of company, series and number).
        if (!db::chaveTomada(e))
            throw;
        TDialogo::Avisar(ATENCAO, QString::fromUtf8(kTextoNumeroEmUso));
        return TCampoCTeOS::Numero;
    }
    TLog::Info(FISCAL_OS, QStringLiteral("CT-e OS gravado"), QStringLiteral("número ") + QString::number(numero));
    return TCampoCTeOS::Nenhum;
}

// Leaves without saving: the edit is dropped first, then whatever is still uncommitted on the
// shared connection is rolled back.
void TEditorCTeOS::Sair()
{
    if (Cte.emEdicao())
        Cte.cancelar();
    d_.Conexao.rollback();
}

// ---------------------------------------------------------------- list

const std::array<QString, 6> &TitulosColunasCTeOS()
{
    static const std::array<QString, 6> t{QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Chave"), QStringLiteral("Protocolo"),
                                          QStringLiteral("Total"), QStringLiteral("Situação")};
    return t;
}

// Builds the statement and its parameters without running them. The typed text travels as a
// parameter, and the sort column comes from a fixed table, so nothing the user types becomes part
// of the SQL text. Company, both dates inclusive, and model 67 apply to every list.
TConsultaCTe MontarListaCTeOS(const TFiltroListaCTeOS &f)
{
    TConsultaCTe r;
    const QString base = QStringLiteral(" select CTe.CODIGO, CTe.NUMERO, CTe.SERIE, CTe.DATA, CTe.CHAVE, CTe.PROTOCOLO, CTe.SITUACAO, CTe.TOTAL, CTe.MODELO "
                                        "from CTE_MASTER CTe   where  situacao in ('1','2','3','4','5')  /*where*/ ");
    QString w = QStringLiteral(" and CTE.MODELO = 67 and CTE.fkempresa=:EMPRESA and CTE.Data>=:DE and CTE.Data<=:ATE");
    r.Parametros = {{QStringLiteral("EMPRESA"), f.Empresa}, {QStringLiteral("DE"), f.De}, {QStringLiteral("ATE"), f.Ate}};
    // Decides between "contains" and "starts with" for the key and the protocol: with PorParte the
    // text 35 becomes %35%, without it 35%.
    const QString prefixo = f.PorParte ? QStringLiteral("%") : QString();
    const QString texto = f.Pesquisa.trimmed();
    if (!texto.isEmpty()) {
        switch (f.Idx) {
        case coNumero:
            // The number is compared as text and from its start, whatever PorParte says: 12 finds
            // 12, 120 and 1234. The limit of 11 characters plus the % adds up to the 12 of the
            // cast.
            w += QStringLiteral(" and CAST(CTE.numero AS VARCHAR(12)) like :PESQUISA");
            r.Parametros.insert(QStringLiteral("PESQUISA"), TextoDoFiltro(texto, 11) + u'%');
            break;
        case coChave:
            w += QStringLiteral(" and cte.chave like :PESQUISA");
            r.Parametros.insert(QStringLiteral("PESQUISA"), prefixo + TextoDoFiltro(texto, 48) + u'%');
            break;
        case coProtocolo:
            w += QStringLiteral(" and cte.protocolo like :PESQUISA");
            r.Parametros.insert(QStringLiteral("PESQUISA"), prefixo + TextoDoFiltro(texto, 18) + u'%');
            break;
        case coTotal: {
            // Text that is out of range or gives no decimal value turns into a condition that is
            // false for every row, so the list comes back empty instead of unfiltered. A valid
            // value finds totals equal to it or higher.
            const QString v = ValorDoFiltroForaDaFaixa(texto) ? QString() : ValorDecimalDoFiltro(texto);
            if (v.isEmpty()) {
                w += QStringLiteral(" and 1=0");
            } else {
                w += QStringLiteral(" and CTE.TOTAL>=:VALOR");
                r.Parametros.insert(QStringLiteral("VALOR"), QVariant::fromValue(db::Decimal::fromString(v)));
            }
            break;
        }
        // With the date or the status as the driving column, the search text has no effect and the
        // period alone limits the list.
        default: break;
        }
    }
    // The positions match TitulosColunasCTeOS, so a new column must be added to both in the same
    // place. An index outside 0 to 5 sorts by number. Ordem is compared with its leading space:
    // anything but " DESC" sorts ascending.
    static const char *const ordem[] = {" order by numero ", " order by data ", " order by chave ", " order by protocolo ", " order by total ",
                                        " order by situacao "};
    w += QLatin1String(ordem[f.Idx >= 0 && f.Idx < 6 ? f.Idx : 0]) + (f.Ordem == u" DESC" ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    // The marker is the last thing in the base text, so the filters and the ORDER BY can be put in
    // together. The copy is needed because replace changes the string it is called on and base is
    // const.
    r.Sql = QString(base).replace(QStringLiteral("/*where*/"), w);
    return r;
}

// A click on the current column flips the direction; a click on another column starts it
// descending. Idx is stored last because the comparison needs the previous column.
void CliqueNoTituloOS(TFiltroListaCTeOS &f, int coluna)
{
    if (coluna == f.Idx)
        f.Ordem = f.Ordem == u" ASC" ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    else
        f.Ordem = QStringLiteral(" DESC");
    f.Idx = coluna;
}

std::vector<TLinhaCTeOS> LerListaCTeOS(db::Connection &c, const TFiltroListaCTeOS &f)
{
    const TConsultaCTe k = MontarListaCTeOS(f);
    std::vector<TLinhaCTeOS> r;
    db::Query q(c);
    q.exec(k.Sql, k.Parametros);
    while (q.next()) {
        // Fields are read by position, so they depend on the order of the select list in
        // MontarListaCTeOS. A null total is shown as a default Decimal.
        TLinhaCTeOS l;
        l.Codigo = int(q.field(0).asInt());
        l.Numero = int(q.field(1).asInt());
        l.Serie = int(q.field(2).asInt());
        l.Data = q.field(3).asDate();
        l.Chave = q.field(4).asString().trimmed();
        l.Protocolo = q.field(5).asString().trimmed();
        l.Situacao = q.field(6).asString().trimmed();
        l.Total = q.field(7).isNull() ? db::Decimal() : q.field(7).asDecimal();
        l.Modelo = int(q.field(8).asInt());
        r.push_back(l);
    }
    q.close();
    c.commit();
    return r;
}

// Keeps two questions apart: the plain flags say what the user's rights allow, and the Liberado
// flags say what the status of the row allows. Status '1' releases editing and sending, '2'
// releases PDF, cancelling and printing, and '3', '4' and '5' release none of these. The caller
// has to combine both.
TBotoesCTeOS BotoesCTeOS(const QString &situacao, bool incluir, bool editar)
{
    TBotoesCTeOS b;
    b.Novo = incluir;
    b.Alterar = b.Transmitir = b.Inutilizar = b.Cancelar = b.Recuperar = b.CCe = editar;
    const QString s = situacao.trimmed();
    b.AlterarLiberado = b.TransmitirLiberado = s == u"1";
    b.PdfLiberado = b.CancelarLiberado = b.ImprimirLiberado = s == u"2";
    return b;
}

bool PodeAlterarCTeOS(const QString &situacao)
{
    if (situacao.trimmed() != u"1") {
        TDialogo::Avisar(ATENCAO, QStringLiteral("CTe não pode ser alterado!"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- actions

TAcoesCTeOS::TAcoesCTeOS(TDados &dados, TdmCTe &dm) : d_(dados), dm_(dm) {}

// Keeps letters as well as digits, so a CNPJ that contains letters is not cut short. The company
// is the one in use, not the one stored in a document's row.
QString TAcoesCTeOS::cnpjEmpresa()
{
    const QVariant v = d_.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    d_.Conexao.commit();
    return LetrasEDigitosCTe(v.toString());
}

// A failed write is logged and not thrown, because the callers have the XML in the database
// already and the file is a copy of it. The folder is created first, since opening a file does not
// create directories. An invalid date is replaced by today's.
void TAcoesCTeOS::gravaXmlNaPasta(const QString &chave, const QByteArray &xml, const QDate &emissao)
{
    const QString arquivo = ArquivoXmlAutorizado(dm_.Config(), cnpjEmpresa(), emissao.isValid() ? emissao : QDate::currentDate(), chave);
    QDir().mkpath(QFileInfo(arquivo).path());
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        TLog::Erro(FISCAL_OS, QStringLiteral("XML do CT-e OS não gravado"), arquivo);
}

// Sends one open document. It checks status and settings, asks the authority about a key left by
// an earlier try, builds, signs and validates the XML, stores it, sends it and records the answer.
// Falta means a condition was not met and nothing was sent; Recusado leaves the row open for
// another try; technical failures are thrown.
TResultadoTransmissao TAcoesCTeOS::Transmitir(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    db::Connection &c = d_.Conexao;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT SITUACAO, CHAVE, XML, NUMERO, SERIE, TIPOSERVICO, TAF, NROREGESTADUAL FROM CTE_MASTER WHERE CODIGO = :C"),
           {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        q.close();
        c.commit();
        return TResultadoTransmissao::Falta;
    }
    const QString situacao = q.field(0).asString().trimmed(), chaveGuardada = q.field(1).asString().trimmed();
    const QByteArray xmlGuardado = q.field(2).asString().toUtf8();
    const QString numero = q.field(3).asString().trimmed(), serie = q.field(4).asString().trimmed();
    const QString tipoServico = q.field(5).asString().trimmed(), taf = q.field(6).asString(), registro = q.field(7).asString();
    q.close();
    const bool temParametros = !c.scalar(QStringLiteral("SELECT FIRST 1 EMPRESA FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"),
                                         {{QStringLiteral("E"), d_.idEmpresa}})
                                    .isNull();
    // Closes the read transaction before the dialogs and the calls to the authority, which may
    // take long.
    c.commit();
    if (situacao != u"1") {
        TDialogo::Avisar(ATENCAO, QStringLiteral("Cte não está Aberto!"));
        return TResultadoTransmissao::Falta;
    }
    if (!temParametros) {
        TDialogo::Avisar(ATENCAO, QStringLiteral("Configure os parâmetros para emissão do CT-e!"));
        return TResultadoTransmissao::Falta;
    }
    try {
        // A key stored by an earlier try: the authority may have recorded it.
        if (chaveGuardada.size() == 44) {
            // Status 100 means that the document is authorized under this key, so sending again
            // would duplicate it. The row goes to '4', and Recuperar can later fetch the protocol
            // and bring it to '2'. With any other status the flow goes on and builds the document
            // anew.
            const dfe::RespostaSefaz r = dfe::consultaCTeOS(cliente, chaveGuardada);
            if (r.cStat == 100) {
                c.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = '4' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
                c.commit();
                TLog::Aviso(FISCAL_OS, QStringLiteral("CT-e OS em duplicidade"), chaveGuardada);
                TDialogo::Avisar(ATENCAO, QStringLiteral("CT-e Já Transmitida!"));
                return TResultadoTransmissao::Duplicidade;
            }
        }
        if (TpServDoTipoServico(tipoServico) == 0) {
            TDialogo::Avisar(ATENCAO, QString::fromUtf8(kTextoTipoServicoOS));
            return TResultadoTransmissao::Falta;
        }
        if (TafOuRegistro(taf, registro).first.isEmpty() && TafOuRegistro(taf, registro).second.isEmpty()) {
            TDialogo::Avisar(ATENCAO, QString::fromUtf8(kTextoTafOuRegistro));
            return TResultadoTransmissao::Falta;
        }
        const dfe::CTeOS doc = MontarCTeOS(d_, codigo, dm_.Config());
        const QString chave = dfe::chaveDoCTeOS(doc);
        TLog::Passo(FISCAL_OS, QStringLiteral("CT-e OS: transmitindo"), QStringLiteral("numero ") + numero + QStringLiteral(" serie ") + serie);
        const QByteArray assinado = dfe::assinaCTeOS(assinador, dfe::serializaCTeOS(doc));
        // The signed XML is what gets validated. A schema error throws here, before the key and
        // the XML are stored and before anything goes to the authority.
        if (const QStringList falhas = dfe::validaCTeOS(assinado); !falhas.isEmpty())
            throw std::runtime_error((QStringLiteral("CT-e OS fora do schema: ") + falhas.join(u'\n')).toStdString());
        // Stored before the call: an answer lost after the authority recorded it is found by the
        // key's query of the next try.
        c.execute(QStringLiteral("UPDATE CTE_MASTER SET CHAVE = :K, XML = :X WHERE CODIGO = :C"),
                  {{QStringLiteral("K"), chave}, {QStringLiteral("X"), QString::fromUtf8(assinado)}, {QStringLiteral("C"), codigo}});
        c.commit();
        const dfe::RespostaSefaz r = dfe::autorizaCTeOS(cliente, assinado);
        // An authorization that arrives without the processed document is handled as a refusal
        // too. The row stays at '1' with the key stored above, so the next try begins by asking
        // about that key.
        if (!r.autorizada() || r.processado.isEmpty()) {
            TLog::Aviso(FISCAL_OS, QStringLiteral("CT-e OS recusado"), QString::number(r.cStat) + u' ' + r.xMotivo);
            TDialogo::Avisar(ATENCAO, QStringLiteral("Status:") + u'\n' + QString::number(r.cStat) + u'-' + r.xMotivo);
            return TResultadoTransmissao::Recusado;
        }
        // The processed XML, which carries the protocol, replaces the signed one stored before the
        // call. Date and time come from the document that was sent, so the row agrees with its
        // XML.
        c.execute(QStringLiteral("UPDATE CTE_MASTER SET CHAVE = :K, XML = :X, PROTOCOLO = :P, SITUACAO = '2', DATA = :D, HORA = :H WHERE CODIGO = :C"),
                  {{QStringLiteral("K"), r.chave.isEmpty() ? chave : r.chave}, {QStringLiteral("X"), QString::fromUtf8(r.processado)},
                   {QStringLiteral("P"), r.nProt}, {QStringLiteral("D"), doc.dhEmi.date()}, {QStringLiteral("H"), doc.dhEmi.time()},
                   {QStringLiteral("C"), codigo}});
        c.commit();
        gravaXmlNaPasta(chave, r.processado, doc.dhEmi.date());
        TLog::Info(FISCAL_OS, QStringLiteral("CT-e OS: autorizado"), QStringLiteral("chave ") + chave + QStringLiteral(" protocolo ") + r.nProt);
        return TResultadoTransmissao::Autorizado;
    } catch (const std::exception &e) {
        // Undoes only what was not yet committed: the key and XML stored before the call stay in
        // the row, and the next try needs them for its query.
        c.rollback();
        int st = 0;
        // Turns the compiler's type name into a readable one for the log. The function allocates
        // the text with malloc, hence the free below, which also accepts null; if the conversion
        // fails, the raw name is logged.
        char *nome = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &st);
        const QString classe = QString::fromLatin1(st == 0 && nome ? nome : typeid(e).name());
        std::free(nome);
        TLog::Erro(FISCAL_OS, QStringLiteral("CT-e OS: falha na transmissao"), classe + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        // Callers receive a runtime_error with the same message whatever the original type was, so
        // they cannot tell failures apart by type; the log keeps the class.
        throw std::runtime_error(e.what());
    }
}

// Asks for the reason, sends the cancellation event and then asks the authority for the state of
// the document. The row changes to '3' when that state is cancelled. False covers a missing row, a
// dialog given up, a short reason and a cancellation that was not carried out.
bool TAcoesCTeOS::Cancelar(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT NUMERO, SERIE, CHAVE, PROTOCOLO FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        q.close();
        d_.Conexao.commit();
        return false;
    }
    const QString numero = q.field(0).asString().trimmed(), serie = q.field(1).asString().trimmed();
    const QString chave = LetrasEDigitosCTe(q.field(2).asString()).trimmed(), protocolo = q.field(3).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    QString just;
    if (!TDialogo::PedirTexto(QStringLiteral("Cancelar CT-e ") + numero, QStringLiteral("Justificativa do cancelamento"),
                              QStringLiteral("Diga por que o conhecimento está sendo cancelado. A Sefaz exige no mínimo 15 caracteres, e o texto vai "
                                             "no evento de cancelamento."),
                              just, 255, QStringLiteral("Série ") + serie + QStringLiteral(" - o cancelamento fica registrado na Sefaz."), false,
                              EstadoDaJustificativaFiscal, QStringLiteral("Enviar cancelamento")))
        return false;
    just = just.trimmed();
    // The length is measured again after trimming, so 14 characters with spaces around them do not
    // pass as 15.
    if (just.size() < 15)
        return false;
    dfe::EventoCTe e;
    e.tipo = dfe::TipoEventoCTe::Cancelamento;
    e.tpAmb = dm_.Config().ambiente;
    // The key starts with 2 digits of the state and 4 of year and month, followed by the 14 of the
    // CNPJ. Taking it from there names the issuer of this document.
    e.CNPJ = chave.mid(6, 14);
    e.chave = chave;
    e.dhEvento = QDateTime::currentDateTime();
    e.nSeq = 1;
    e.nProt = protocolo;
    e.xJust = just;
    TLog::Passo(FISCAL_OS, QStringLiteral("CT-e OS: cancelamento"), chave);
    const dfe::RespostaSefaz ev = dfe::enviaEventoCTe(cliente, e, assinador, &UltimoEvento);
    if (!ev.processado.isEmpty()) {
        QDir().mkpath(dm_.Config().pastaEventos);
        UltimoArquivo = QDir(dm_.Config().pastaEventos).filePath(QStringLiteral("110111%101-procEventoCTe.xml").arg(chave));
        QFile f(UltimoArquivo);
        if (f.open(QIODevice::WriteOnly))
            f.write(ev.processado);
    }
    const dfe::RespostaSefaz st = dfe::consultaCTeOS(cliente, chave);
    // The document's own status decides, not the answer to the event: 101 means cancelled. A try
    // repeated after a lost answer can therefore still bring the row to '3', even if the repeated
    // event itself is rejected.
    if (st.cStat == 101) {
        d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = '3' WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
        d_.Conexao.commit();
        TLog::Info(FISCAL_OS, QStringLiteral("CT-e OS cancelado"), chave + QStringLiteral(" protocolo ") + ev.nProt);
        TDialogo::Avisar(ATENCAO, QStringLiteral("Status:") + u'\n' + QString::number(ev.cStat) + u'-' + ev.xMotivo);
        return true;
    }
    TDialogo::Avisar(ATENCAO, QStringLiteral("Cancelamento não foi realizado!"));
    return false;
}

std::vector<TItemCarta> TAcoesCTeOS::Cartas(int codigo) { return TEventosCTe(d_, dm_).ItensCarta(codigo); }

// Relies on Cartas returning the highest sequence first: if the first item has 3, the next is 4. A
// document without letters starts at 1.
int TAcoesCTeOS::ProximaSequencia(int codigo)
{
    const std::vector<TItemCarta> c = Cartas(codigo);
    return c.empty() ? 1 : c.front().Sequencia + 1;
}

// Stores the new correction as an item and sends a letter with the items read back. Blank input, a
// document without a usable key in its XML and a letter that was not registered all throw, so the
// function returns true or does not return.
bool TAcoesCTeOS::EnviarCarta(int codigo, const QString &grupo, const QString &campo, const QString &valor, dfe::ClienteSefaz &cliente,
                              const dfe::Assinador &assinador)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    if (grupo.trimmed().isEmpty() || campo.trimmed().isEmpty() || valor.trimmed().isEmpty())
        throw std::runtime_error("Preencha o grupo, o campo e o valor da carta de correção.");
    TEventosCTe(d_, dm_).NovoItemCarta(codigo, grupo.trimmed(), campo.trimmed(), valor.trimmed());
    // Read after the insert so that the new item is among them; its sequence, the first in the
    // list, becomes that of the event.
    const std::vector<TItemCarta> cartas = Cartas(codigo);
    const QByteArray xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                               .toString()
                               .toUtf8();
    d_.Conexao.commit();
    // The key is taken from the stored XML, not from the CHAVE column, so a row whose XML gives no
    // 44-character key cannot have a letter.
    const QString chave = dfe::leCTe(xml).chave;
    if (chave.size() != 44)
        throw std::runtime_error("CT-e OS sem XML gravado");
    dfe::EventoCTe e;
    e.tipo = dfe::TipoEventoCTe::CartaCorrecao;
    e.tpAmb = dm_.Config().ambiente;
    e.CNPJ = cnpjEmpresa();
    e.chave = chave;
    e.dhEvento = QDateTime::currentDateTime();
    // Each letter replaces the earlier ones at the authority: it carries them all.
    e.nSeq = cartas.front().Sequencia;
    for (const TItemCarta &i : cartas)
        e.correcoes.push_back({i.Grupo, i.Campo, i.Valor, 1});
    TLog::Passo(FISCAL_OS, QStringLiteral("CT-e OS: carta de correção"), chave);
    const dfe::RespostaSefaz r = dfe::enviaEventoCTe(cliente, e, assinador, &UltimoEvento);
    // Without a processed event the authority did not register the letter; its status and reason
    // go into the message.
    if (r.processado.isEmpty())
        throw std::runtime_error(QStringLiteral("Carta de correção não registrada.\nStatus: %1-%2").arg(r.cStat).arg(r.xMotivo).toStdString());
    QDir().mkpath(dm_.Config().pastaEventos);
    // The sequence is padded to two digits, so letter 3 ends in 03 after the key and the files of
    // successive letters do not overwrite one another.
    UltimoArquivo = QDir(dm_.Config().pastaEventos).filePath(QStringLiteral("110110%1%2-procEventoCTe.xml").arg(chave).arg(e.nSeq, 2, 10, QChar(u'0')));
    QFile f(UltimoArquivo);
    if (f.open(QIODevice::WriteOnly))
        f.write(r.processado);
    TLog::Info(FISCAL_OS, QStringLiteral("Carta de correção de CT-e OS registrada"), chave + QStringLiteral(" protocolo ") + r.nProt);
    return true;
}

// Suggested values for the voiding form: the current year, the configured series and a standard
// reason. A row without a model, passed as 0, falls back to model 67.
TEventosCTe::TFaixa TAcoesCTeOS::PresetsInutilizacao(int modeloDaLinha)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    TEventosCTe::TFaixa f;
    f.Ano = QString::number(QDate::currentDate().year());
    f.Modelo = QString::number(modeloDaLinha > 0 ? modeloDaLinha : kModeloCTeOS);
    f.Serie = dm_.Config().serie;
    f.Justificativa = QStringLiteral("QUEBRA DE SEQUÊNCIA DE NUMERAÇÃO");
    return f;
}

// MontaInutilizacaoCTe fills the request from the form's range, and when it returns false nothing
// is sent or written. After the call the answer is saved as a file and the numbers of the range,
// both ends included, are settled in the table.
bool TAcoesCTeOS::Inutilizar(const TEventosCTe::TFaixa &faixa, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador)
{
    dfe::InutilizacaoCTe i;
    if (!MontaInutilizacaoCTe(d_, dm_, faixa, kModeloCTeOS, [this] { return cnpjEmpresa(); }, i))
        return false;
    const int serie = i.serie, inicial = int(i.inicial), final = int(i.final);
    TLog::Passo(FISCAL_OS, QStringLiteral("CT-e OS: inutilização"), QStringLiteral("série %1, %2 a %3").arg(serie).arg(inicial).arg(final));
    const dfe::RespostaSefaz r = EnviaInutilizacaoCTe(cliente, i, assinador, &UltimoEvento);
    QDir().mkpath(dm_.Config().pastaInutilizacao);
    // The identifier begins with the two letters ID, which are left out of the file name.
    UltimoArquivo = QDir(dm_.Config().pastaInutilizacao).filePath(dfe::idInutilizacaoCTe(i).mid(2) + QStringLiteral("-procInutCTe.xml"));
    QFile f(UltimoArquivo);
    if (f.open(QIODevice::WriteOnly))
        f.write(r.processado);
    f.close();
    // The voided numbers leave the shared sequence: a row of model 67 for each number of the series
    // without one; an open CT-e OS of the series is voided with it.
    for (int n = inicial; n <= final; ++n) {
        const QVariantHash p{{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("S"), serie}, {QStringLiteral("N"), n}};
        // The search does not look at the model because the numbering is shared, while the update
        // touches open rows of model 67 alone. For 10 to 12: an open CT-e OS 10 becomes '5', an
        // authorized 11 stays as it is, and 12 without a row gets one. The commits are made number
        // by number, so a failure midway keeps the earlier ones.
        const bool temLinha =
            !d_.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM CTE_MASTER WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N"), p).isNull();
        if (temLinha) {
            d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET SITUACAO = '5' WHERE FKEMPRESA = :E AND SERIE = :S AND NUMERO = :N "
                                              "AND MODELO = 67 AND SITUACAO = '1'"),
                               p);
            d_.Conexao.commit();
        } else {
            d_.Conexao.commit();
            InsereNumeroInutilizadoOS(d_, n, serie);
        }
    }
    TLog::Info(FISCAL_OS, QStringLiteral("Inutilização de CT-e OS homologada"), QStringLiteral("protocolo ") + r.nProt);
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("Inutilização realizada com sucesso!"));
    return true;
}

// Brings a row in line with the authority when the document was authorized but the answer did not
// reach the database. It needs the XML stored by Transmitir, queries by the key inside it and, on
// status 100, writes protocol, date and status '2'. The current status of the row is not tested.
bool TAcoesCTeOS::Recuperar(int codigo, dfe::ClienteSefaz &cliente, const QString &pastaRelatorios)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    const QByteArray xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                               .toString()
                               .toUtf8();
    d_.Conexao.commit();
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("CT-e OS sem XML gravado");
    const dfe::CTeLido lido = dfe::leCTe(xml);
    // The stored XML may be the signed document itself or one wrapped with its protocol. The inner
    // CTeOS element goes to the query; if it is not found, the whole text is used.
    QByteArray assinado = dfe::elementoXml(xml, "CTeOS");
    if (assinado.isEmpty())
        assinado = xml;
    const dfe::RespostaSefaz r = dfe::consultaCTeOS(cliente, lido.chave, assinado);
    if (r.cStat != 100) {
        TDialogo::Avisar(ATENCAO, QStringLiteral("Status:") + u'\n' + QString::number(r.cStat) + u'-' + r.xMotivo);
        return false;
    }
    // The row stores local date and time, so the emission read from the XML is converted. The
    // present time stands in when the XML has no valid date.
    const QDateTime emissao = lido.dhEmi.isValid() ? lido.dhEmi.toLocalTime() : QDateTime::currentDateTime();
    d_.Conexao.execute(QStringLiteral("UPDATE CTE_MASTER SET CHAVE = :K, XML = :X, PROTOCOLO = :P, SITUACAO = '2', DATA = :D, HORA = :H WHERE CODIGO = :C"),
                       {{QStringLiteral("K"), lido.chave}, {QStringLiteral("X"), QString::fromUtf8(r.processado.isEmpty() ? xml : r.processado)},
                        {QStringLiteral("P"), r.nProt}, {QStringLiteral("D"), emissao.date()}, {QStringLiteral("H"), emissao.time()},
                        {QStringLiteral("C"), codigo}});
    d_.Conexao.commit();
    gravaXmlNaPasta(lido.chave, r.processado.isEmpty() ? xml : r.processado, emissao.date());
    TLog::Info(FISCAL_OS, QStringLiteral("CT-e OS recuperado"), lido.chave + QStringLiteral(" protocolo ") + r.nProt);
    // The recovery is already committed at this point, so a failure of the PDF is logged and does
    // not turn the result into an error.
    try {
        GerarPdf(codigo, pastaRelatorios);
    } catch (const std::exception &e) {
        TLog::Erro(FISCAL_OS, QStringLiteral("DACTE OS não gravado"), QString::fromUtf8(e.what()));
    }
    TDialogo::Sucesso(QStringLiteral("Pronto"), QStringLiteral("CTe Recuperado com sucesso!"));
    return true;
}

namespace {
// Gathers what the DACTE needs. The fields come from the row and its related tables through
// MontarCTeOS, while the protocol and its time come from the XML. It throws when the row or its
// XML is missing. The caller must have loaded the model's settings already.
dfe::DadosDacteOS dacteDaLinha(TDados &d, TdmCTe &dm, int codigo)
{
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CHAVE, XML, SITUACAO FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next())
        throw std::runtime_error("CT-e OS não encontrado");
    const QString chave = q.field(0).asString().trimmed();
    const QByteArray xml = q.field(1).asString().toUtf8();
    const bool cancelado = q.field(2).asString().trimmed() == u"3";
    q.close();
    d.Conexao.commit();
    if (xml.trimmed().isEmpty())
        throw std::runtime_error("CT-e OS sem XML gravado");
    const dfe::CTeLido lido = dfe::leCTe(xml);
    // The document as it was sent: its cCT and emission time come from the key and the XML.
    dfe::CTeOS doc = MontarCTeOS(d, codigo, dm.Config(), lido.dhEmi.isValid() ? lido.dhEmi : QDateTime::currentDateTime());
    // The key in the XML has priority, then the one in the column. If neither has 44 characters,
    // the key is computed from the rebuilt document.
    const QString k = lido.chave.size() == 44 ? lido.chave : chave;
    if (k.size() == 44) {
        // The eight digits of cCT follow 35 others: 2 of state, 4 of year and month, 14 of CNPJ, 2
        // of model, 3 of series, 9 of number and 1 of emission type. The QR code is made again
        // because MontarCTeOS had based it on its own key.
        doc.cCT = k.mid(35, 8);
        doc.qrCodCTe = dfe::qrCodeCTe(k, doc.tpAmb);
    }
    return {doc, k.size() == 44 ? k : dfe::chaveDoCTeOS(doc), lido.nProt, lido.dhRecbto, cancelado, dm.Config().logomarca, dm.Config().sistema,
            dm.Config().site};
}
} // namespace

// Besides the PDF, this writes the stored XML to its folder again, so a lost file comes back when
// the PDF is generated. An error in that copy is logged and does not stop the PDF.
QString TAcoesCTeOS::GerarPdf(int codigo, const QString &pastaRelatorios)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    const dfe::DadosDacteOS dados = dacteDaLinha(d_, dm_, codigo);
    const QByteArray xml = d_.Conexao.scalar(QStringLiteral("SELECT XML FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}})
                               .toString()
                               .toUtf8();
    d_.Conexao.commit();
    gravaXmlNaPasta(dados.chave, xml, dados.cte.dhEmi.date());
    return dfe::gravaDacteOSPdf(dados, pastaRelatorios, dm_.Config().pastaPdf);
}

// Uses the same data as GerarPdf but hands back the report object and writes neither the PDF nor
// the XML.
relatorio::TRelatorio TAcoesCTeOS::Dacte(int codigo, const QString &pastaRelatorios)
{
    dm_.ConfiguraCTe(kModeloCTeOS);
    return dfe::relatorioDacteOS(dacteDaLinha(d_, dm_, codigo), pastaRelatorios);
}

// Returns false without opening the dialog when the row, its XML or the PDF is missing; otherwise
// the result is that of the WhatsApp dialog.
bool TAcoesCTeOS::Whats(int codigo, const QString &pastaRelatorios)
{
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT XML, CHAVE, NUMERO FROM CTE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}});
    if (!q.next()) {
        q.close();
        d_.Conexao.commit();
        return false;
    }
    const QString xml = q.field(0).asString(), chave = q.field(1).asString().trimmed(), numero = q.field(2).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    if (xml.trimmed().isEmpty())
        return false;
    dm_.ConfiguraCTe(kModeloCTeOS);
    QString pdf = QDir(dm_.Config().pastaPdf).filePath(dfe::nomeArquivoDacte(chave));
    // A PDF already in the folder under this key's name is reused as it is; it is generated when
    // there is none. The second test catches a generation that left no file.
    if (!QFileInfo::exists(pdf))
        pdf = dfe::gravaDacteOSPdf(dacteDaLinha(d_, dm_, codigo), pastaRelatorios, dm_.Config().pastaPdf);
    if (!QFileInfo::exists(pdf))
        return false;
    const QString razao = d_.Conexao.scalar(QStringLiteral("SELECT RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                              .toString()
                              .trimmed();
    d_.Conexao.commit();
    return TWhatsApp::PerguntarEEnviar(QStringLiteral("Enviar CT-e por WhatsApp"), QString(),
                                       QStringLiteral("Conforme solicitado, segue o DACTE do CT-e número ") + numero + u'.', pdf, QStringLiteral("CTE"),
                                       QString(), razao);
}

} // namespace cte
