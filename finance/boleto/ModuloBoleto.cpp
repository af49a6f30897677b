/*
 * Turns receivable rows into bank slips, registers or cancels them online, prints them to PDF and
 * mails them. ConfigurarBoleta loads the company's settings into cfg_, which the title builder,
 * the bank client and the printing read afterwards. EmitirBoletos is the main path: it keeps the
 * open titles, builds them, registers them when the online form is set, then writes PDFs and
 * manager rows. REGISTRO_STATUS in CRECEBER carries the progress between attempts: S sent, R
 * registered, E refused, P cancellation requested, B cancelled. S and P are committed before the
 * bank is called, so a lost answer leaves a trace.
 */
#include "finance/boleto/ModuloBoleto.h"

#include "base/dialogo/Espera.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "core/data/Dados.h"
#include "core/data/ServicosVizinhos.h"
#include "platform/boleto/ClienteApi.h"
#include "platform/db/Database.h"
#include "platform/mail/EnvioSMTP.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <exception>

namespace financeiro::boleto {

using ::boleto::Ocorrencia;
using ::boleto::RespostaBanco;
using ::boleto::Titulo;

namespace {

// The installed module, held as a plain pointer that nothing here deletes; null until
// InstalarModuloBoleto sets it and again after it is called with null.
TdtmCBR *g_modulo = nullptr;

// No answer carries an HTTP code: the bank was not reached (or every request timed out).
bool SemResposta(const QVector<RespostaBanco> &respostas)
{
    // An empty list gives true as well, so a call that brought back no answers counts as no
    // contact.
    return std::none_of(respostas.begin(), respostas.end(), [](const RespostaBanco &r) { return r.httpCode > 0; });
}

// Reads one column of a row as trimmed text. A missing key, a NULL and a blank all come back as an
// empty string, which is what the isEmpty tests below rely on. The key must match the column name
// exactly, including case.
QString TModuloBoleto(const QVariantHash &l, const char *c) { return l.value(QString::fromLatin1(c)).toString().trimmed(); }
// Reads one column of a row as a decimal. Text that does not parse, and so a blank or missing
// column, gives the default value, which the callers treat as "no charge".
db::Decimal Dec(const QVariantHash &l, const char *c)
{
    const QVariant v = l.value(QString::fromLatin1(c));
    // A value that is already a decimal is taken as it is, without a detour through text.
    if (v.canConvert<db::Decimal>() && v.userType() == qMetaTypeId<db::Decimal>())
        return v.value<db::Decimal>();
    return db::Decimal::parse(v.toString()).value_or(db::Decimal());
}

} // namespace

TdtmCBR::TdtmCBR(TDados &dados, QString pastaPrograma) : dados_(dados), pasta_(std::move(pastaPrograma)) {}

// Reads the company's settings from the database on each call and checks them. Everything is
// gathered in a local object, so an exception on the way leaves cfg_ and carregada_ as they were
// and an earlier good configuration stays in use.
const Configuracao &TdtmCBR::ConfigurarBoleta()
{
    auto linha = CarregaConfiguracao(dados_.Conexao, dados_.idEmpresa);
    if (!linha)
        throw ErroCobranca(QStringLiteral("Configuração da cobrança não foi efetuada, favor corrigir."));
    Configuracao c;
    c.linha = *linha;
    const QVariantHash &l = c.linha;
    c.cnab400 = l.value("CNAB").toString() == QLatin1String("CNAB 400");
    c.instituicao = ::boleto::InstituicaoPorId(TModuloBoleto(l, "TIPOCOBRANCA"));
    if (!c.instituicao)
        throw ErroCobranca(QStringLiteral("Instituição de cobrança \"%1\" inválida ou não suportada nesta versão.\r\n"
                                          "Acesse Boleto > Configuração e selecione novamente o banco.")
                               .arg(TModuloBoleto(l, "TIPOCOBRANCA")));
    // Filled by position: the order here must follow the fields of the account structure.
    c.conta = {TModuloBoleto(l, "AGENCIA"), TModuloBoleto(l, "AGENCIAD"), TModuloBoleto(l, "CONTA"), TModuloBoleto(l, "CONTADIG"), TModuloBoleto(l, "CONVENIO"),
               TModuloBoleto(l, "CODCEDENTE"), TModuloBoleto(l, "MODALIDADE"), TModuloBoleto(l, "CARTEIRA"), TModuloBoleto(l, "AGENCIAD")};
    c.online = TModuloBoleto(l, "FORMA_REGISTRO") == QLatin1String("A");
    if (c.online) {
        // The API settings are filled for the online form only. A blank version or scope falls
        // back on the default of the chosen bank.
        c.homologacao = l.value("WS_AMBIENTE").toInt() == 1;
        c.versaoApi = TModuloBoleto(l, "WS_VERSAO_DF").isEmpty() ? ::boleto::VersaoApiPadrao(c.instituicao->id) : TModuloBoleto(l, "WS_VERSAO_DF");
        c.scope = TModuloBoleto(l, "WS_SCOPE").isEmpty() ? ::boleto::ScopePadrao(c.instituicao->id) : TModuloBoleto(l, "WS_SCOPE");
    }
    const int layout = l.value("LAYOUT_IMPRESSAO").toInt();
    // Layouts outside 0 to 10 become 0: 10 is kept, while 11 and -1 print with layout 0.
    c.layout = layout >= 0 && layout <= 10 ? layout : 0;
    {
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados_.idEmpresa}});
        if (q.next()) {
            c.empresaRazao = q.field(0).asString().trimmed();
            c.empresaCnpj = LimparDocumento(q.field(1).asString());
        }
        while (q.next()) {}
    }
    // Made for both registration forms; the message of RegistrarBoletosOnline about a missing
    // answer sends the user to this folder.
    QDir().mkpath(QDir(pasta_).filePath(QStringLiteral("Boleto/Logs")));
    if (!c.online) {
        // The test for blank is needed beside exists(): a QDir made from an empty string stands
        // for the current directory, which exists, so an unset folder would pass.
        if (!QDir(TModuloBoleto(l, "DIRRECEBE")).exists() || TModuloBoleto(l, "DIRRECEBE").isEmpty())
            throw ErroCobranca(QStringLiteral("Diretório de Retorno não existe, favor verificar!\r\n\r\n") + TModuloBoleto(l, "DIRRECEBE"));
        if (!QDir(TModuloBoleto(l, "DIRENVIA")).exists() || TModuloBoleto(l, "DIRENVIA").isEmpty())
            throw ErroCobranca(QStringLiteral("Diretório de Remessa não existe, favor verificar!\r\n\r\n") + TModuloBoleto(l, "DIRENVIA"));
    }
    cfg_ = std::move(c);
    carregada_ = true;
    return cfg_;
}

// Answers from the loaded configuration when there is one, otherwise from a light read of the
// settings. It skips the checks of ConfigurarBoleta, so a company without billing settings gets
// false here instead of an exception.
bool TdtmCBR::RegistroOnlineAtivo()
{
    if (carregada_)
        return cfg_.online;
    const auto l = CarregaConfiguracao(dados_.Conexao, dados_.idEmpresa);
    return l && TModuloBoleto(*l, "FORMA_REGISTRO") == QLatin1String("A");
}

// Runs one query per code, so the rows come back in the order of `codigos`. A code that does not
// exist or belongs to another company adds no row, and the result can then be shorter than the
// list.
QVector<QVariantHash> TdtmCBR::LinhasReceber(const QList<int> &codigos)
{
    QVector<QVariantHash> r;
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    for (int codigo : codigos) {
        // The left join keeps a title whose customer is missing; its payer columns are then NULL
        // and end up as empty texts in the title.
        q.exec(QStringLiteral("SELECT R.CODIGO, R.NBOLETO, R.DOC, R.DATA, R.DTVENCIMENTO, R.VALOR, R.FKCLIENTE, P.RAZAO, P.CNPJ, "
                              "P.ENDERECO, P.NUMERO, P.BAIRRO, P.MUNICIPIO, P.UF, P.CEP, P.COMPLEMENTO, P.FONE1, P.CELULAR1, "
                              "P.EMAIL1 FROM CRECEBER R LEFT JOIN PESSOA P ON P.CODIGO = R.FKCLIENTE "
                              "WHERE R.CODIGO = :C AND R.FKEMPRESA = :E"),
               {{"C", codigo}, {"E", dados_.idEmpresa}});
        while (q.next()) {
            QVariantHash l;
            for (int i = 0; i < q.fieldCount(); ++i)
                l[q.fieldName(i)] = q.field(i).value();
            r << l;
        }
    }
    return r;
}

// Builds the title in memory from a row of LinhasReceber and the settings in cfg_; nothing is
// written to the database. Callers that register it online may later have its line and bar code
// replaced by those of the bank.
Titulo TdtmCBR::MontarTituloCREceber(const QVariantHash &r)
{
    if (!carregada_)
        ConfigurarBoleta();
    const QVariantHash &c = cfg_.linha;
    Titulo t;
    t.numeroDocumento = r.value("NBOLETO").toString();
    t.documentoImpresso = r.value("DOC").toString().trimmed();
    t.dataProcessamento = QDateTime::currentDateTime();
    t.dataDocumento = r.value("DATA").toDate();
    t.vencimento = r.value("DTVENCIMENTO").toDate();
    t.valor = Dec(r, "VALOR");
    t.especieDoc = TModuloBoleto(c, "ESPECIEDOC").isEmpty() ? QStringLiteral("DM") : TModuloBoleto(c, "ESPECIEDOC");
    t.especieMod = c.value("COBMOEDA").toString();
    t.carteira = TModuloBoleto(c, "CARTEIRA");
    // Only the first letter counts, in either case: "S", "s" and "Sim" all mean accepted, and a
    // blank means not accepted.
    t.aceite = TModuloBoleto(c, "COBACEITE").left(1).toUpper() == QLatin1String("S");
    // For the institution numbered 1 in file registration the wallet goes in front of the number:
    // wallet 17 and document 123 give 17123. Online, or with another institution, the number stays
    // 123.
    t.nossoNumero = cfg_.instituicao->numero == 1 && !cfg_.online ? t.carteira + t.numeroDocumento : t.numeroDocumento;
    if (cfg_.instituicao->id == QLatin1String("cobBancoInter")) {
        t.seuNumero = t.numeroDocumento.left(15);
        t.dataLimitePagto = t.vencimento;
    }
    t.sacado.nome = r.value("RAZAO").toString();
    t.sacado.cnpjCpf = LimparDocumento(r.value("CNPJ").toString());
    t.sacado.logradouro = r.value("ENDERECO").toString();
    t.sacado.numero = r.value("NUMERO").toString();
    t.sacado.complemento = r.value("COMPLEMENTO").toString();
    t.sacado.bairro = r.value("BAIRRO").toString();
    t.sacado.cidade = r.value("MUNICIPIO").toString();
    t.sacado.uf = r.value("UF").toString();
    t.sacado.cep = ::boleto::SoDigitos(r.value("CEP").toString());
    // the payer's phone is the mobile, or the phone when there is no mobile; the e-mail only
    // when it looks like an address
    const QString celular = TModuloBoleto(r, "CELULAR1");
    t.sacado.fone = celular.isEmpty() ? TModuloBoleto(r, "FONE1") : celular;
    if (TModuloBoleto(r, "EMAIL1").contains(u'@'))
        t.sacado.email = TModuloBoleto(r, "EMAIL1");
    t.localPagamento = c.value("LOCALPAGTO").toString();
    if (!TModuloBoleto(c, "INSTRUCAO1").isEmpty())
        t.mensagem = c.value("INSTRUCAO1").toString().split(u'\n');
    // The fine runs from the day after the due date: a slip due on the 10th gets the 11th. Without
    // a positive percentage both fields keep their defaults.
    if (Dec(c, "PERC_MULTA") > db::Decimal()) {
        t.percentualMulta = Dec(c, "PERC_MULTA");
        t.dataMulta = t.vencimento.addDays(1);
    }
    // Monthly interest follows the same rule as the fine, with its own percentage and date.
    if (Dec(c, "PERC_JUROS_MES") > db::Decimal()) {
        t.jurosMes = Dec(c, "PERC_JUROS_MES");
        t.dataJuros = t.vencimento.addDays(1);
    }
    // Counted in calendar days from the due date: due on the 10th with 5 days gives the 15th. With
    // zero or less no date is set, and InsereGerenciador stores NULL for it.
    if (const int dias = c.value("DIAS_PROTESTO").toInt(); dias > 0)
        t.dataProtesto = t.vencimento.addDays(dias);
    // Number, bar code and line are worked out locally when the bank has calculation rules and the
    // title has a number. Otherwise they stay empty here, and for online slips reimpressao or
    // confirmar can fill them from what the bank returned.
    if (cfg_.instituicao->regras && !t.numeroDocumento.isEmpty()) {
        // The order matters: the free field from this calculation goes into the bar code, and the
        // typed line is derived from that bar code, so the two agree.
        const ::boleto::Calculo k = ::boleto::CalculaBanco(cfg_.instituicao->numero, cfg_.conta, t.nossoNumero,
                                                           !t.valor.isZero());
        t.nossoNumeroImpresso = k.nossoNumero;
        t.codigoBarras = ::boleto::MontaCodigoBarras(cfg_.instituicao->numero, t.vencimento, t.valor, k.campoLivre);
        t.linhaDigitavel = ::boleto::LinhaDigitavel(t.codigoBarras);
    }
    return t;
}

namespace {

// Runs the work on a thread of its own while the GUI thread waits in a local loop (without user
// input) behind a wait window; off the GUI thread (or without an application) it runs here.
// The work's exception reaches the caller.
void ForaDaTela(const QString &texto, const std::function<void()> &trabalho)
{
    // An exception may not leave a thread's function, or the program ends. It is parked here and
    // thrown again on the calling thread once the thread is gone and the wait window is closed.
    std::exception_ptr erro;
    auto protegido = [&] {
        try {
            trabalho();
        } catch (...) {
            erro = std::current_exception();
        }
    };
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        protegido();
    } else {
        auto espera = NovaEspera();
        if (espera)
            espera->ShowStatus(texto);
        QThread *t = QThread::create(protegido);
        QEventLoop laco;
        // Connected before the start, so that the end of a very short job is not missed. The loop
        // belongs to this thread, so quit arrives as a queued event: a job that ends between the
        // isFinished test and exec still stops the loop.
        QObject::connect(t, &QThread::finished, &laco, &QEventLoop::quit);
        t->start();
        // With user input held back, a click cannot start a second operation while this one is
        // under way; timers and repaints still run.
        if (!t->isFinished())
            laco.exec(QEventLoop::ExcludeUserInputEvents);
        // The finished signal comes slightly before the thread has really ended, and deleting a
        // running QThread aborts the program. The wait also keeps the locals the job captured by
        // reference alive until it is done.
        t->wait();
        delete t;
        if (espera)
            espera->CloseStatus();
    }
    if (erro)
        std::rethrow_exception(erro);
}

} // namespace

// Makes the client for one exchange and hands its ownership to the caller. It works from the
// configuration passed in instead of cfg_, because trocar calls it on the worker thread.
std::unique_ptr<::boleto::ClienteBanco> TdtmCBR::cliente(const Configuracao &cfg)
{
    const QString semApi = QStringLiteral("Banco sem registro online nesta versão: utilize a forma CNAB (remessa/retorno).");
    // A factory, when set, replaces the whole construction below, including the checks for an
    // adapter and for addresses. A null result from it is reported like a bank without an API.
    if (fabrica_) {
        auto c = fabrica_(cfg);
        if (!c)
            throw ErroCobranca(semApi);
        return c;
    }
    if (!cfg.instituicao || !::boleto::TemAdaptadorApi(cfg.instituicao->id))
        throw ErroCobranca(semApi);
    // The addresses depend on both the bank and the environment, so a bank set up for one
    // environment may still have none for the other.
    const auto enderecos = ::boleto::LerEnderecosBoleto(pasta_, cfg.instituicao->id, cfg.homologacao);
    if (!enderecos)
        throw ErroCobranca(QStringLiteral("Endereços da API de cobrança não configurados (EnderecosBoleto.ini, seção %1).")
                               .arg(cfg.instituicao->id));
    const QVariantHash &l = cfg.linha;
    ::boleto::CredenciaisApi cred;
    cred.clientId = Credencial(l, QStringLiteral("WS_CLIENT_ID")).trimmed();
    cred.clientSecret = Credencial(l, QStringLiteral("WS_CLIENT_SECRET")).trimmed();
    cred.keyUser = Credencial(l, QStringLiteral("WS_KEY_USER")).trimmed();
    // Unlike the other credentials the PFX password is not trimmed, since spaces at its ends may
    // belong to it.
    cred.senhaPfx = Credencial(l, QStringLiteral("WS_SENHA_PFX"));
    cred.scope = cfg.scope;
    cred.versao = cfg.versaoApi;
    cred.arqPfx = TModuloBoleto(l, "WS_ARQ_PFX");
    cred.arqCertificado = TModuloBoleto(l, "WS_ARQ_CRT");
    cred.arqChave = TModuloBoleto(l, "WS_ARQ_KEY");
    // the exchanges go to the operation log; the client never hands it a credential or a token
    return ::boleto::CriarClienteApi(cfg.instituicao->id, *enderecos, cred, cfg.conta, TModuloBoleto(l, "PIX_INDICADOR") == QLatin1String("S"),
                                     [](const QString &linha) { TLog::Info(QStringLiteral("Boleto"), QStringLiteral("API"), linha); });
}

// The client is made and used off the GUI thread; each request is limited by its time-out.
QVector<RespostaBanco> TdtmCBR::trocar(const QVector<Titulo> &titulos, Ocorrencia o)
{
    // The worker reads this copy, so the exchange does not depend on cfg_ while it runs. `titulos`
    // and `respostas` can be captured by reference because ForaDaTela returns only after the work
    // has ended.
    const Configuracao cfg = cfg_;
    QVector<RespostaBanco> respostas;
    ForaDaTela(o == Ocorrencia::Registro   ? QStringLiteral("Registrando boleto(s) no banco...")
               : o == Ocorrencia::Consulta ? QStringLiteral("Consultando o registro no banco...")
                                           : QStringLiteral("Solicitando a baixa no banco..."),
               [&] { respostas = cliente(cfg)->Enviar(titulos, o); });
    return respostas;
}

namespace {

// One slip-manager row: the title, its payer, charges and instructions, with the registration's
// status and answer (empty for slips of file registration) and the PDF's path.
void InsereGerenciador(TDados &dados, db::Transaction &tx, const Titulo &t, int codigo, const QString &documento,
                       const QString &status, const QString &nosso, const QString &linha, const QString &json, const QString &pdf)
{
    // The new code is taken within the caller's transaction handle, which the insert below uses
    // too. Committing or rolling back is left to the caller.
    const int id = dados.ProximoCodigoGerador(QStringLiteral("BOLETO_GERENCIADOR"), QStringLiteral("CODIGO"),
                                              QStringLiteral("GEN_BOLETO_GERENCIADOR"), &tx);
    const ::boleto::Sacado &s = t.sacado;
    const QStringList instrucoes = ::boleto::InstrucoesDoTitulo(t);
    // Empty text is stored as NULL. The status filter of the manager list looks for NULL as well
    // as for an empty string, so slips of file registration are found there.
    auto nulo = [](const QString &x) { return x.isEmpty() ? QVariant() : QVariant(x); };
    db::Query q(dados.Conexao, &tx);
    // Long texts are cut before binding: a payer name of 120 characters keeps its first 100. Dates
    // that are not valid, a code of 0 and instructions beyond the end of the list become NULL.
    q.exec(QStringLiteral("INSERT INTO BOLETO_GERENCIADOR (CODIGO, NOSSO_NUMERO, LINHA_DIGITAVEL, VENCIMENTO, DATA_DOCUMENTO, "
                          "DATA_PROCESSAMENTO, NUMERO_DOCUMENTO, VALOR_DOCUMENTO, SACADO_NOME_SACADO, SACADO_CNPJCPF, "
                          "SACADO_LOGRADOURO, SACADO_NUMERO, SACADO_BAIRRO, SACADO_CIDADE, SACADO_UF, SACADO_CEP, "
                          "VALOR_MORA_JUROS, PERCENTUAL_MULTA, DATA_MORA_JUROS, DATA_PROTESTO, INSTRUCAO1, INSTRUCAO2, "
                          "PATH_PDF_BOLETO, FK_CRECEBER, STATUS, RETORNO_WEB_SERVICE) VALUES (:ID, :NN, :LD, :VENC, "
                          "CURRENT_DATE, CURRENT_DATE, :DOC, :VALOR, :NOME, :DOCSAC, :LOG, :NUM, :BAI, :CID, :UF, :CEP, "
                          ":JUROS, :MULTA, :DJUROS, :DPROT, :I1, :I2, :PDF, :FK, :ST, :JSON)"),
           {{"ID", id}, {"NN", nosso.left(50)}, {"LD", linha.left(80)}, {"VENC", t.vencimento}, {"DOC", documento.left(30)},
            {"VALOR", QVariant::fromValue(t.valor)}, {"NOME", s.nome.left(100)}, {"DOCSAC", s.cnpjCpf.left(20)},
            {"LOG", s.logradouro.left(250)}, {"NUM", s.numero.left(20)}, {"BAI", s.bairro.left(50)},
            {"CID", s.cidade.left(100)}, {"UF", s.uf.left(2)}, {"CEP", s.cep.left(20)},
            {"JUROS", QVariant::fromValue(t.jurosMes)}, {"MULTA", QVariant::fromValue(t.percentualMulta)},
            {"DJUROS", t.dataJuros.isValid() ? QVariant(t.dataJuros) : QVariant()},
            {"DPROT", t.dataProtesto.isValid() ? QVariant(t.dataProtesto) : QVariant()},
            {"I1", nulo(instrucoes.value(0).left(250))}, {"I2", nulo(instrucoes.value(1).left(250))}, {"PDF", nulo(pdf)},
            {"FK", codigo > 0 ? QVariant(codigo) : QVariant()}, {"ST", nulo(status)}, {"JSON", nulo(json)}});
}

} // namespace

// Writes the REGISTRADO row inside the transaction of confirmar. A failure is logged and
// swallowed, so that confirmar can still commit status R: the bank already has the title, and
// losing that fact would be worse than losing the row.
void TdtmCBR::gravaGerenciador(db::Transaction &tx, const Titulo &t, const RespostaBanco &r, const QString &documento,
                               int codigo)
{
    try {
        InsereGerenciador(dados_, tx, t, codigo, documento, QStringLiteral("REGISTRADO"), r.nossoNumero, r.linhaDigitavel,
                          r.json, QString());
    } catch (const std::exception &e) {
        // the registration stands; the missing manager row is left on record
        TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("gerenciador nao gravado"),
                   QStringLiteral("título %1 | nosso número %2 | %3").arg(documento, r.nossoNumero, QString::fromUtf8(e.what())));
    }
}

namespace {

bool Aceita(int http) { return http >= 200 && http <= 299; }

// An answer that says the bank has the title: 2xx without rejections that names the title (its
// number or its line). A 2xx that names nothing was not read, and says nothing.
bool RespostaDoTitulo(const RespostaBanco &r)
{
    // A number or line made only of spaces does not count as naming the title.
    return Aceita(r.httpCode) && r.rejeicoes.isEmpty()
        && (!r.nossoNumero.trimmed().isEmpty() || !r.linhaDigitavel.trimmed().isEmpty());
}

// No answer about the title: nothing came back, an answer that could not be read, or a failure
// of the bank's own (5xx) after which it may or may not have recorded the title.
bool SemRespostaDoTitulo(const RespostaBanco &r)
{
    // Codes 0 and 503 count as no answer, and so does a 200 with neither number, line nor
    // rejection. A 200 with rejections or a 400 is an answer, and the caller treats it as a
    // refusal.
    return r.httpCode == 0 || r.httpCode >= 500 || (Aceita(r.httpCode) && r.rejeicoes.isEmpty() && !RespostaDoTitulo(r));
}

} // namespace

// Sorts the titles by their stored state, asks the bank about those in doubt, then sends the rest.
// R is reprinted, S is queried, P and B are turned down, and other states are sent. It returns
// true only when no title failed, but each result is saved on its own: after false, some titles
// may be registered, and the next call reprints those.
bool TdtmCBR::RegistrarBoletosOnline(QVector<Titulo> &titulos, const QList<int> &codigos, QString &msg)
{
    msg.clear();
    if (titulos.isEmpty()) {
        msg = QStringLiteral("Nenhum título na lista para registrar.");
        return false;
    }
    if (!carregada_)
        ConfigurarBoleta();
    const int n = int(titulos.size());
    auto documento = [&](int i) { return titulos.at(i).numeroDocumento; };
    // The code list may be shorter than the title list. A title without a code gets 0, which means
    // no receivable row: it is sent without any state being recorded.
    auto codigo = [&](int i) { return i < codigos.size() ? codigos.at(i) : 0; };
    // the registration state of each title as read now
    QVector<QString> estado(n);
    {
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        for (int i = 0; i < n; ++i) {
            if (codigo(i) <= 0)
                continue;
            q.exec(QStringLiteral("SELECT REGISTRO_STATUS FROM CRECEBER WHERE CODIGO = :C"), {{"C", codigo(i)}});
            if (q.next())
                estado[i] = q.field(0).asString().trimmed();
            q.close();
        }
    }
    QStringList falhas;
    QVector<bool> pronto(n, false);
    QVector<int> consultar, registrar;
    for (int i = 0; i < n; ++i) {
        if (estado[i] == u"R") {
            // registered before: printed from what is stored, never sent again
            if (reimpressao(titulos[i], codigo(i)))
                pronto[i] = true;
            else
                falhas << QStringLiteral("Documento %1: registrado no banco, mas os dados do registro não estão gravados no "
                                         "gerenciador de boletos.").arg(documento(i));
        } else if (estado[i] == u"S") {
            consultar << i;
        } else if (estado[i] == u"P" || estado[i] == u"B") {
            falhas << QStringLiteral("Documento %1: a cobrança deste título foi baixada no banco.").arg(documento(i));
        } else {
            // Covers a blank state, a title not tied to a receivable, and E, so a refused title
            // can be sent again after its data is corrected.
            registrar << i;
        }
    }
    bool semResposta = false;
    // titles whose last sending had no answer: the bank is asked first
    if (!consultar.isEmpty()) {
        QVector<Titulo> ts;
        for (int i : consultar)
            ts << titulos.at(i);
        const QVector<RespostaBanco> rs = trocar(ts, Ocorrencia::Consulta);
        for (int k = 0; k < consultar.size(); ++k) {
            const int i = consultar.at(k);
            // value(k) gives a default answer when fewer answers than titles came back, where
            // at(k) would go out of range.
            const RespostaBanco r = rs.value(k);
            if (r.httpCode == 404) {
                registrar << i;   // the bank does not have it: sent now (still recorded as sent)
            } else if (RespostaDoTitulo(r)) {
                QString erro;
                if (confirmar(titulos[i], codigo(i), r, QStringLiteral("Registro confirmado pela consulta ao banco"), erro))
                    pronto[i] = true;
                else
                    falhas << QStringLiteral("Documento ") + documento(i) + QStringLiteral(": ") + erro;
            } else {
                // Any other answer, an error such as 400 included, leaves the title in state S.
                // Sending now could register it twice, so the question is simply asked again next
                // time.
                semResposta = true;
                falhas << QStringLiteral("Documento %1: o banco não respondeu à consulta do registro enviado antes; "
                                         "tente novamente (nada foi enviado de novo).").arg(documento(i));
            }
        }
        // Titles the bank did not know were added at the end: 0, 2 and then 1. Sorting brings back
        // the order of the list.
        std::sort(registrar.begin(), registrar.end());
    }
    if (!registrar.isEmpty()) {
        // recorded before the call, with the number the title carries: after a lost answer the
        // next attempt asks the bank about it instead of sending it again
        QVector<int> enviar;
        {
            // This transaction is committed before the bank is called. An exception inside it
            // undoes the marks and leaves the method, so nothing is sent that was not recorded
            // first.
            auto tx = dados_.Conexao.newTransaction();
            tx->start();
            try {
                db::Query q(dados_.Conexao, tx.get());
                for (int i : registrar) {
                    const int c = codigo(i);
                    if (c > 0) {
                        const QString como = estado[i];
                        // The update works only if the state is still the one read at the start,
                        // which stops two users from sending the same title. COALESCE lets a NULL
                        // state match the empty text held in `estado`.
                        const int linhas = q.exec(
                            QStringLiteral("UPDATE CRECEBER SET REGISTRO_STATUS = 'S', REGISTRO_DATA = CURRENT_TIMESTAMP, "
                                           "REGISTRO_HISTORICO = :H WHERE CODIGO = :C AND COALESCE(REGISTRO_STATUS, '') = :AS"),
                            {{"H", QStringLiteral("Enviado ao banco, aguardando resposta (nosso número %1)").arg(titulos.at(i).nossoNumero)},
                             {"C", c}, {"AS", como}});
                        // No row changed means somebody else moved the title on in the meantime;
                        // it is reported and left out of the sending, while the others go on.
                        if (linhas != 1) {
                            falhas << QStringLiteral("Documento %1: o registro deste título foi alterado por outro usuário. "
                                                     "Atualize a lista.").arg(documento(i));
                            continue;
                        }
                        // A title that came here from the query is still in state S and keeps the
                        // ENVIADO row of its first sending. For the others a leftover row is
                        // removed first, so that one such row remains per title.
                        if (como != u"S") {
                            q.exec(QStringLiteral("DELETE FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C AND STATUS = 'ENVIADO'"), {{"C", c}});
                            InsereGerenciador(dados_, *tx, titulos.at(i), c, documento(i), QStringLiteral("ENVIADO"),
                                              titulos.at(i).nossoNumero, QString(), QString(), QString());
                        }
                    }
                    // Reached by titles without a code too; `enviar` holds positions in `titulos`,
                    // in the same order as the answers read below.
                    enviar << i;
                }
                tx->commit();
            } catch (...) {
                tx->rollback();
                throw;
            }
        }
        QVector<Titulo> ts;
        for (int i : enviar)
            ts << titulos.at(i);
        // When no title passed the update above, the bank is not called at all.
        const QVector<RespostaBanco> rs = ts.isEmpty() ? QVector<RespostaBanco>() : trocar(ts, Ocorrencia::Registro);
        for (int k = 0; k < enviar.size(); ++k) {
            const int i = enviar.at(k);
            const RespostaBanco r = rs.value(k);
            // Tested before anything else: taking a 500 or an unreadable 200 for a refusal would
            // set E, and the next attempt would send the title again without asking.
            if (SemRespostaDoTitulo(r)) {
                // the title stays as sent; the next attempt asks the bank about it first
                semResposta = true;
                const QString causa = r.httpCode == 0 ? r.msgRetorno.trimmed() : QStringLiteral("HTTP %1").arg(r.httpCode);
                anotarSemResposta(codigo(i), causa);
                falhas << QStringLiteral("Documento %1: sem resposta do banco%2; o registro será consultado na próxima tentativa.")
                              .arg(documento(i), causa.isEmpty() ? QString() : QStringLiteral(" (") + causa + u')');
                continue;
            }
            QString erro;
            // confirmar can still say no, because the bank's line does not check or the state
            // changed; `erro` then holds its reason and the code below reports it.
            if (RespostaDoTitulo(r) && confirmar(titulos[i], codigo(i), r, QString(), erro)) {
                pronto[i] = true;
                continue;
            }
            // Without a reason from confirmar the bank turned the title down, so the text is put
            // together from its return code, its message and one line per rejection.
            if (erro.isEmpty()) {
                erro = (r.codRetorno.trimmed() + u' ' + r.msgRetorno).trimmed();
                for (const auto &j : r.rejeicoes)
                    erro += QStringLiteral("\r\n") + j.codigo + QStringLiteral(" - ") + j.mensagem + u' ' + j.ocorrencia;
                erro = erro.trimmed();
            }
            // After confirmar has already refused the title this finds no state S left to change,
            // so the second call does no harm.
            recusar(codigo(i), erro);
            falhas << QStringLiteral("Documento ") + documento(i) + QStringLiteral(": ") + erro;
        }
    }
    if (!falhas.isEmpty()) {
        // The hint about the log file is kept for the plain case of one failure, without an answer
        // and with no title ready. Otherwise the message gives the number of failures and lists
        // them.
        if (semResposta && std::none_of(pronto.begin(), pronto.end(), [](bool b) { return b; }) && falhas.size() == 1)
            msg = QStringLiteral("O banco não devolveu retorno do registro online. Verifique o arquivo de log em Boleto\\Logs.\r\n")
                + falhas.first();
        else
            msg = QStringLiteral("Falha no registro online de %1 boleto(s):\r\n").arg(falhas.size()) + falhas.join(QStringLiteral("\r\n"));
        return false;
    }
    return true;
}

// Restores what the bank registered into a title just built from the receivable. False means there
// is nothing valid to print from, and the caller reports the title instead of sending it again.
bool TdtmCBR::reimpressao(Titulo &t, int codigo)
{
    if (codigo <= 0)
        return false;
    db::Query q(dados_.Conexao, &dados_.Conexao.reading());
    // The row with the highest code wins when a title has several registered rows.
    q.exec(QStringLiteral("SELECT FIRST 1 NOSSO_NUMERO, LINHA_DIGITAVEL FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C "
                          "AND STATUS = 'REGISTRADO' ORDER BY CODIGO DESC"),
           {{"C", codigo}});
    if (!q.next())
        return false;
    const QString nosso = q.field(0).asString().trimmed(), linha = q.field(1).asString().trimmed();
    q.close();
    if (!linha.isEmpty()) {
        // The bar code is rebuilt from the stored line, so the reprint matches the registration
        // even if the value or due date of the receivable has changed since. With no stored line,
        // the locally calculated one stays.
        if (!::boleto::LinhaValida(linha))
            return false;
        t.codigoBarras = ::boleto::CodigoDaLinha(linha);
        t.linhaDigitavel = ::boleto::LinhaDigitavel(t.codigoBarras);
    }
    // A number calculated by MontarTituloCREceber has priority; the stored one only fills a gap.
    if (!nosso.isEmpty() && t.nossoNumeroImpresso.isEmpty())
        t.nossoNumeroImpresso = nosso;
    return true;
}

// The bank has the title: 'R' (only from the state 'S' recorded before the call) and its manager
// row with the bank's number, line and answer. False with the reason when the bank's line does
// not check, or the title's state changed meanwhile.
bool TdtmCBR::confirmar(Titulo &t, int codigo, const RespostaBanco &r, const QString &texto, QString &erro)
{
    erro.clear();
    // Checked before the title or the database is touched: a line that does not check would print
    // a slip that cannot be paid. An answer without a line passes, since a title can be confirmed
    // by its number alone.
    if (!r.linhaDigitavel.trimmed().isEmpty() && !::boleto::LinhaValida(r.linhaDigitavel)) {
        erro = (r.codRetorno.trimmed() + u' ' + r.msgRetorno).trimmed();
        erro = (erro + QStringLiteral("\r\nLinha digitável devolvida pelo banco é inválida: ") + r.linhaDigitavel).trimmed();
        recusar(codigo, erro);
        return false;
    }
    QString historico = texto.isEmpty() ? (r.codRetorno.trimmed() + u' ' + r.msgRetorno).trimmed() : texto;
    if (historico.isEmpty())
        historico = QStringLiteral("Registrado online com sucesso");
    // The bank's line replaces the one calculated locally, and the bar code is derived from it so
    // that both print the same data.
    if (!r.linhaDigitavel.trimmed().isEmpty()) {
        t.codigoBarras = ::boleto::CodigoDaLinha(r.linhaDigitavel);
        t.linhaDigitavel = ::boleto::LinhaDigitavel(t.codigoBarras);
    }
    if (!r.nossoNumero.trimmed().isEmpty() && t.nossoNumeroImpresso.isEmpty())
        t.nossoNumeroImpresso = r.nossoNumero.trimmed();
    t.pixCopiaECola = r.pixCopiaECola.trimmed();
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    try {
        db::Query q(dados_.Conexao, tx.get());
        if (codigo > 0) {
            // Requiring S makes the step from sent to registered happen once. If another station
            // has already moved the title on, no row matches and nothing is written.
            const int n = q.exec(QStringLiteral("UPDATE CRECEBER SET REGISTRO_STATUS = 'R', REGISTRO_DATA = CURRENT_TIMESTAMP, "
                                                "REGISTRO_HISTORICO = :H WHERE CODIGO = :C AND REGISTRO_STATUS = 'S'"),
                                 {{"H", historico.left(500)}, {"C", codigo}});
            if (n != 1) {
                tx->rollback();
                erro = QStringLiteral("o registro deste título foi alterado por outro usuário. Atualize a lista.");
                return false;
            }
            // The provisional row gives way to the REGISTRADO row written next, in the same
            // transaction as the status.
            q.exec(QStringLiteral("DELETE FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C AND STATUS = 'ENVIADO'"), {{"C", codigo}});
        }
        // Runs for titles without a receivable as well; their manager row is then stored with a
        // NULL link.
        gravaGerenciador(*tx, t, r, t.numeroDocumento, codigo);
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
    return true;
}

// Moves a title from S to E and drops its provisional manager row. E is not a final state: the
// next registration sends the title again. Titles without a code have nothing to update.
void TdtmCBR::recusar(int codigo, const QString &historico)
{
    if (codigo <= 0)
        return;
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    // The state test keeps a late refusal from overwriting an R, P or B set in the meantime.
    q.exec(QStringLiteral("UPDATE CRECEBER SET REGISTRO_STATUS = 'E', REGISTRO_DATA = CURRENT_TIMESTAMP, REGISTRO_HISTORICO = :H "
                          "WHERE CODIGO = :C AND REGISTRO_STATUS = 'S'"),
           {{"H", historico.left(500)}, {"C", codigo}});
    q.exec(QStringLiteral("DELETE FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C AND STATUS = 'ENVIADO'"), {{"C", codigo}});
    tx->commit();
}

// Changes the history text only. The state stays S on purpose, because that is what makes the next
// attempt ask the bank before sending.
void TdtmCBR::anotarSemResposta(int codigo, const QString &causa)
{
    if (codigo <= 0)
        return;
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    db::Query q(dados_.Conexao, tx.get());
    q.exec(QStringLiteral("UPDATE CRECEBER SET REGISTRO_HISTORICO = :H WHERE CODIGO = :C AND REGISTRO_STATUS = 'S'"),
           {{"H", (QStringLiteral("Enviado ao banco sem resposta; será consultado antes de novo envio. ") + causa).trimmed().left(500)},
            {"C", codigo}});
    tx->commit();
}

// Cancels at the bank the registered slips of a sale. True means that nothing stands in the way,
// which includes a sale without such slips and a company without online registration; false comes
// with a message to show.
bool TdtmCBR::BaixarBoletosOnlineDaVenda(int venda, QString &msg)
{
    msg.clear();
    if (venda <= 0 || !RegistroOnlineAtivo())
        return true;
    QList<int> codigos;
    {
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        // S is included because the bank may have the title although its answer was lost, and P
        // because an earlier cancellation was requested but not confirmed.
        q.exec(QStringLiteral("SELECT CODIGO FROM CRECEBER WHERE FK_VENDA = :V AND REGISTRO_STATUS IN ('R', 'P', 'S') ORDER BY CODIGO"),
               {{"V", venda}});
        while (q.next())
            codigos << int(q.field(0).asInt());
    }
    if (codigos.isEmpty())
        return true;
    const QString nVenda = QStringLiteral("venda %1").arg(venda);
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("Baixando boleto registrado no banco"), nVenda);
    // Loaded afresh here, since RegistroOnlineAtivo may have answered without filling cfg_. Its
    // exceptions go to the caller, and at this point no title has been marked yet.
    ConfigurarBoleta();
    QVector<Titulo> titulos;
    for (const QVariantHash &l : LinhasReceber(codigos)) {
        titulos << MontarTituloCREceber(l);
        titulos.last().ocorrencia = Ocorrencia::Baixa;
    }
    {
        // requested before the bank is asked: survives a failure, and the next attempt finds it
        auto tx = dados_.Conexao.newTransaction();
        tx->start();
        db::Query q(dados_.Conexao, tx.get());
        for (int c : codigos)
            q.exec(QStringLiteral("UPDATE CRECEBER SET REGISTRO_STATUS = 'P' WHERE CODIGO = :C"), {{"C", c}});
        tx->commit();
    }
    QVector<RespostaBanco> respostas;
    try {
        // A failure here leaves the titles in P, so the next call picks them up again and
        // RegistrarBoletosOnline refuses to send them meanwhile.
        respostas = trocar(titulos, Ocorrencia::Baixa);
    } catch (const std::exception &e) {
        const QString m = QString::fromUtf8(e.what());
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("A baixa do boleto falhou"), nVenda + QStringLiteral(": ") + m);
        msg = QStringLiteral("Não foi possível baixar a cobrança no banco: ") + m;
        return false;
    }
    if (SemResposta(respostas)) {
        msg = QStringLiteral("O banco não respondeu ao pedido de baixa da cobrança.");
        return false;
    }
    QString falhas;
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    for (int i = 0; i < respostas.size() && i < codigos.size(); ++i) {
        const RespostaBanco &r = respostas.at(i);
        QString texto = (r.codRetorno.trimmed() + u' ' + r.msgRetorno).trimmed();
        // Some titles may have been answered while this one was not; the text tells that apart
        // from a refusal by the bank.
        if (r.httpCode == 0)
            texto = (QStringLiteral("O banco nao respondeu a este titulo. ") + texto).trimmed();
        if (RetornoConfirmado(int(r.rejeicoes.size()), r.httpCode)) {
            db::Query q(dados_.Conexao, tx.get());
            q.exec(QStringLiteral("UPDATE CRECEBER SET REGISTRO_STATUS = 'B', REGISTRO_DATA = CURRENT_TIMESTAMP, "
                                  "REGISTRO_HISTORICO = :H WHERE CODIGO = :C"),
                   {{"H", (QStringLiteral("Baixa confirmada. ") + texto).trimmed().left(500)}, {"C", codigos.at(i)}});
        } else {
            falhas += QStringLiteral("título %1: ").arg(codigos.at(i)) + texto + QStringLiteral("\r\n");
        }
    }
    // Confirmed titles are saved as B even when others failed, so a new attempt asks only for
    // those still in P.
    tx->commit();
    if (!falhas.isEmpty()) {
        msg = QStringLiteral("O banco não confirmou a baixa da cobrança:\r\n") + falhas;
        return false;
    }
    TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("Cobrança baixada no banco"),
               nVenda + QStringLiteral(": %1 título(s)").arg(codigos.size()));
    return true;
}

// Makes the slips for the chosen receivables and returns them in `e`. False means that no slip was
// generated, with the reason in `msg`. True does not promise a file for each title: a failed PDF
// leaves an empty path in e.pdfs.
bool TdtmCBR::EmitirBoletos(const QList<int> &codigos, Emissao &e, QString &msg)
{
    msg.clear();
    e = {};
    // Read again for each emission, so changed settings take effect without a restart.
    ConfigurarBoleta();
    // only open titles with something left to pay get a slip (and go to the bank)
    QList<int> abertos;
    {
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        for (int c : codigos) {
            // A NULL situation counts as open (A); T is left out, and so is a title with nothing
            // left to pay.
            q.exec(QStringLiteral("SELECT CODIGO FROM CRECEBER WHERE CODIGO = :C AND FKEMPRESA = :E AND COALESCE(SITUACAO, 'A') <> 'T' "
                                  "AND VL_RESTANTE > 0"),
                   {{"C", c}, {"E", dados_.idEmpresa}});
            // Repeated codes are dropped: 5, 5, 7 gives 5, 7. Otherwise the same title would go to
            // the bank twice in one call.
            if (q.next() && !abertos.contains(c))
                abertos << c;
            q.close();
        }
    }
    if (abertos.isEmpty()) {
        msg = QStringLiteral("Nenhum título em aberto entre os escolhidos: boleto não gerado.");
        return false;
    }
    for (int c : abertos)
        dados_.UpdateTipoBoleto(c);
    dados_.Conexao.commit();
    for (const QVariantHash &l : LinhasReceber(abertos)) {
        e.titulos << MontarTituloCREceber(l);
        // The code comes from the row itself, not from `abertos`, so titles and codes stay in step
        // even if a code returned no row.
        e.codigos << l.value(QStringLiteral("CODIGO")).toInt();
    }
    const bool online = cfg_.online;
    // One failed title stops the printing of them all. Those the bank did accept are in state R,
    // and the next attempt takes them through reimpressao.
    if (online && !RegistrarBoletosOnline(e.titulos, e.codigos, msg))
        return false;
    // one PDF per slip; a registered slip already has its manager row, the others get one now
    QDir().mkpath(PastaPdf());
    const ::boleto::Beneficiario b = BeneficiarioImpressao();
    auto tx = dados_.Conexao.newTransaction();
    tx->start();
    for (int i = 0; i < e.titulos.size(); ++i) {
        const Titulo &t = e.titulos.at(i);
        // The time down to the millisecond goes into the name, so a reprint writes a new file
        // beside the earlier one instead of over it.
        const QString pdf = QDir(PastaPdf()).filePath(QStringLiteral("boleto-%1-%2.pdf")
                                                          .arg(t.numeroDocumento, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"))));
        try {
            ::boleto::GerarPdfBoletos(pasta_, cfg_.layout, b, {t}, pdf);
            e.pdfs << pdf;
        } catch (const std::exception &x) {
            TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("PDF do boleto nao gerado"),
                       QStringLiteral("título %1 | %2").arg(t.numeroDocumento, QString::fromUtf8(x.what())));
            // The empty entry keeps e.pdfs in step with e.titulos; the remaining slips are still
            // printed.
            e.pdfs << QString();
            continue;
        }
        try {
            db::Query q(dados_.Conexao, tx.get());
            QVariant registrado;
            if (online) {
                // the registration's row (a reprint points it at the new PDF)
                q.exec(QStringLiteral("SELECT MAX(CODIGO) FROM BOLETO_GERENCIADOR WHERE FK_CRECEBER = :C "
                                      "AND STATUS = 'REGISTRADO'"),
                       {{"C", e.codigos.value(i)}});
                // MAX returns a row even when nothing matches, with NULL in it, so the test below
                // looks at the value and not at whether a row came.
                if (q.next())
                    registrado = q.field(0).value();
                q.close();
            }
            if (!registrado.isNull())
                q.exec(QStringLiteral("UPDATE BOLETO_GERENCIADOR SET PATH_PDF_BOLETO = :P WHERE CODIGO = :G"),
                       {{"P", pdf}, {"G", registrado}});
            else
                InsereGerenciador(dados_, *tx, t, e.codigos.value(i), t.numeroDocumento, QString(),
                                  t.nossoNumeroImpresso, t.linhaDigitavel, QString(), pdf);
        } catch (const std::exception &x) {
            // The PDF is already in e.pdfs and stays usable, so a manager row that fails is logged
            // and the loop goes on.
            TLog::Erro(QStringLiteral("Boleto"), QStringLiteral("gerenciador nao gravado"),
                       QStringLiteral("título %1 | nosso número %2 | %3").arg(t.numeroDocumento, t.nossoNumeroImpresso, QString::fromUtf8(x.what())));
        }
    }
    tx->commit();
    return true;
}

::boleto::Beneficiario TdtmCBR::BeneficiarioImpressao() const
{
    ::boleto::Beneficiario b;
    // Bank 0 stands for a configuration that has not been loaded; the other fields are then empty
    // too.
    b.banco = cfg_.instituicao ? cfg_.instituicao->numero : 0;
    b.nome = cfg_.empresaRazao;
    b.documento = cfg_.empresaCnpj;
    b.agencia = cfg_.conta.agencia;
    b.agenciaDigito = cfg_.conta.agenciaDigito;
    b.conta = cfg_.conta.conta;
    b.contaDigito = cfg_.conta.contaDigito;
    b.codigoCedente = cfg_.conta.codigoCedente;
    return b;
}

// Being const it cannot load the settings itself: ConfigurarBoleta or EmitirBoletos must have run
// before, or the layout and beneficiary are those of an empty configuration.
relatorio::TRelatorio TdtmCBR::RelatorioBoletos(const QVector<Titulo> &titulos) const
{
    return ::boleto::RelatorioBoletos(pasta_, cfg_.layout, BeneficiarioImpressao(), titulos);
}

// Gives the path only; EmitirBoletos creates the folder before it writes there.
QString TdtmCBR::PastaPdf() const { return QDir(pasta_).filePath(QStringLiteral("Boleto/PDF")); }

// Generates fresh PDFs of the titles for the message, independent of those EmitirBoletos saved, so
// the configuration must be loaded first.
void TdtmCBR::EnviarEmal(const QString &email, const QString &cliente, const QVector<Titulo> &titulos)
{
    QString emailEmpresa, nomeEmpresa;
    {
        db::Query q(dados_.Conexao, &dados_.Conexao.reading());
        q.exec(QStringLiteral("SELECT EMAIL, RAZAO FROM EMPRESA WHERE CODIGO = :E"), {{"E", dados_.idEmpresa}});
        if (q.next()) {
            emailEmpresa = q.field(0).asString().trimmed().toLower();
            nomeEmpresa = q.field(1).asString().trimmed();
        }
        while (q.next()) {}
    }
    // Without an address for the company the method ends quietly; the caller gets no sign that
    // nothing was sent.
    if (emailEmpresa.isEmpty())
        return;
    TMensagemEmail m;
    // the slips come from the company: its name beside the sender, a copy to its own address
    m.NomeRemetente = nomeEmpresa;
    // With no recipient given, the message goes to the company itself. Both addresses are in lower
    // case, so the comparison below does not send a second copy because of capitals.
    const QString para = email.trimmed().isEmpty() ? emailEmpresa : email.trimmed().toLower();
    m.Para << para;
    if (para != emailEmpresa)
        m.Para << emailEmpresa;
    m.Assunto = QStringLiteral("Boleto -") + cliente;
    m.Corpo = QStringLiteral("SEGUE EM ANEXO BOLETO DE COBRANÇA");
    const ::boleto::Beneficiario b = BeneficiarioImpressao();
    // The folder and its files are deleted when the method ends, which is why the attachments are
    // read into memory.
    QTemporaryDir tmp;
    for (const Titulo &t : titulos) {
        const QString arq = tmp.filePath(QStringLiteral("boleto-%1.pdf").arg(t.numeroDocumento));
        ::boleto::GerarPdfBoletos(pasta_, cfg_.layout, b, {t}, arq);
        QFile f(arq);
        if (!f.open(QIODevice::ReadOnly))
            throw ErroCobranca(QStringLiteral("Não foi possível ler o PDF do boleto ") + t.numeroDocumento);
        m.Anexos.push_back({QFileInfo(arq).fileName(), f.readAll(), QStringLiteral("application/pdf")});
    }
    // The SMTP settings are read on the calling thread; the worker only sends, and its exception
    // reaches the caller through ForaDaTela.
    const TConfigSMTP smtp = TEmailSMTP::Ler(dados_.Conexao, dados_.idEmpresa);
    ForaDaTela(QStringLiteral("Enviando boleto(s) por e-mail..."), [&] { TEnvioSMTP::Enviar(smtp, m); });
}

// Null when no module is installed, so callers must test it.
TdtmCBR *dtmCBR() { return g_modulo; }

// Publishes the module and hooks it into the closing of sales. Since the pointer is not owned,
// call this with null before the module is destroyed.
void InstalarModuloBoleto(TdtmCBR *modulo)
{
    g_modulo = modulo;
    if (!modulo) {
        servicos::OnBaixarBoletosVenda = nullptr;
        return;
    }
    // The lambda captures nothing and reads g_modulo when it is called, so it follows a replaced
    // module. Without one it returns true, and the closing of the sale is not held up.
    servicos::OnBaixarBoletosVenda = [](int venda, QString &mensagem) {
        mensagem.clear();
        return g_modulo ? g_modulo->BaixarBoletosOnlineDaVenda(venda, mensagem) : true;
    };
}

} // namespace financeiro::boleto
