// This computer's row of VENDAS_TERMINAIS, the checkout kind and the start of the
// card-payment layer.
#include "core/data/Dados.h"

#include "core/data/ServicosVizinhos.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"
#include "base/dialogo/Espera.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace {

const QString kSqlTerminal = QStringLiteral("SELECT * FROM VENDAS_TERMINAIS WHERE NOME = :NOME");
const QString kSqlConfig = QStringLiteral("SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :EMPRESA");

// Whole number in a setting read as trimmed text; the default when null or not a number.
int inteiroDe(const QVariant &v, int padrao)
{
    // The ok flag tells a stored 0 from text that is no number: "0" gives 0, while an empty text
    // gives the default.
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : padrao;
}

// Only a capital S counts, with spaces around it ignored; null, empty and lower case are all no.
bool ehS(const QVariant &v)
{
    return v.toString().trimmed() == QLatin1String("S");
}

// Positions the dataset on the row of that computer name; false when there is none.
bool posicionar(db::DataSet &ds, const QString &nome)
{
    if (!ds.ativo())
        return false;
    // Walks the rows already loaded, without a new query. The stored name is trimmed but the one
    // searched for is not. When nothing matches, the dataset is left at its end.
    for (ds.primeiro(); !ds.fim(); ds.proximo())
        if (ds.texto(QStringLiteral("NOME")).trimmed() == nome)
            return true;
    return false;
}

QString mensagemDeTerminal(const std::exception &e)
{
    // Database errors carry their text in message(); the what() of other exceptions is read as
    // UTF-8.
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

} // namespace

QString TDados::GetLocalIP()
{
    // This lookup blocks the calling thread until the system's resolver answers.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString().trimmed();
    // the host name did not resolve: the first IPv4 address of an interface that is up
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString().trimmed();
    // An empty text means that no IPv4 address was found; CriaTerminal stores it as it is.
    return QString();
}

// Makes sure the company has a settings row and this computer a terminal row, then leaves
// qryTerminal on that row. An existing row only has its address, program name and system date
// refreshed. No exception leaves this method: start-up continues after a failure, so callers
// cannot take the row for granted.
void TDados::CriaTerminal()
{
    try {
        FDataSistema = QDateTime(QDate::currentDate(), QTime(0, 0));
        const QDate hoje = QDate::currentDate();

        // The company shown first gets its settings row from the first start.
        if (qryEmpresa.Ativa() && !qryEmpresa.Fim()) {
            const qint64 empresa = qryEmpresa.Inteiro(QStringLiteral("CODIGO"));
            qryConfig->definirSQL(kSqlConfig);
            qryConfig->Parametros = {{QStringLiteral("EMPRESA"), empresa}};
            qryConfig->fechar();
            qryConfig->abrir();
            // Only a company without settings gets a row; existing settings are not touched.
            if (qryConfig->vazio() && qryConfig->inserir()) {
                qryConfig->definir(QStringLiteral("EMPRESA"), empresa);
                qryConfig->gravar();
            }
        }

        // A configured terminal name wins over the computer's name, and the same name is used for
        // the query, the search and a new row.
        const QString nome = nometerminal.isEmpty() ? Getcomputer() : nometerminal;
        qryTerminal->definirSQL(kSqlTerminal);
        qryTerminal->Parametros = {{QStringLiteral("NOME"), nome}};
        qryTerminal->fechar();
        qryTerminal->abrir();
        const QString ip = GetLocalIP();
        if (posicionar(*qryTerminal, nome)) {
            qryTerminal->editar();
            qryTerminal->definir(QStringLiteral("IP"), ip);
            // Filled in only while null, with the program's file name up to the first dot:
            // "Loja.exe" is stored as "Loja". The path is asked for only when an application
            // object exists, as Qt needs one to answer.
            if (qryTerminal->nulo(QStringLiteral("ORVALEN"))) {
                const QString exe = QCoreApplication::instance()
                    ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
                qryTerminal->definir(QStringLiteral("ORVALEN"), exe.section(QLatin1Char('.'), 0, 0));
            }
            const QDate gravada = qryTerminal->valor(QStringLiteral("DATA_SISTEMA")).toDate();
            // The stored date only moves forward. With the 10th stored and the clock showing the
            // 9th, the 10th stays; a missing date takes today's.
            if (!gravada.isValid() || gravada < hoje)
                qryTerminal->definir(QStringLiteral("DATA_SISTEMA"), hoje);
            qryTerminal->gravar();
        } else if (qryTerminal->inserir()) {
            // Starting values of a terminal seen for the first time. Later starts take the branch
            // above and do not reset them.
            const std::vector<std::pair<const char *, QVariant>> valores = {
                {"NOME", nome}, {"IP", ip}, {"FLAG", QStringLiteral("P")}, {"IMPRIME", QStringLiteral("S")},
                {"USAGAVETA", QStringLiteral("N")}, {"SERIE", QStringLiteral("1")}, {"NVIAS", 1}, {"VERSAO", 1},
                {"COLUNAS", 42}, {"L1", 32}, {"L2", 32}, {"L3", 1}, {"L4", 1}, {"NUMERACAO_INICIAL", 1},
                {"TIPOIMPRESSORA", QStringLiteral("1")}, {"MODELO", QStringLiteral("ELGIN")},
                {"PORTA", QStringLiteral("COM2")}, {"VELOCIDADE", 115200}, {"EH_CAIXA", QStringLiteral("S")},
                {"DATA_VERSAO", QDateTime::currentDateTime()}, {"DATA_SISTEMA", hoje}};
            for (const auto &[campo, v] : valores)
                qryTerminal->definir(QString::fromLatin1(campo), v);
            qryTerminal->gravar();
        }
        Conexao.commit();
        qryTerminal->abrir();
        // InicializaTef reads the current row of this dataset, so the position matters after this
        // method ends.
        posicionar(*qryTerminal, nome);
    } catch (const std::exception &e) {
        // the main window goes on without a row; the screens that need it find none
        try {
            // An edit or insert cut short by the failure is dropped, so the dataset does not stay
            // in edit mode. Cancelling has a try of its own because it may fail too, and the
            // warning below must still be logged.
            if (qryTerminal && qryTerminal->emEdicao())
                qryTerminal->cancelar();
        } catch (...) {
        }
        TLog::Aviso(QStringLiteral("Sistema"), QStringLiteral("terminal nao registrado"), mensagemDeTerminal(e));
    } catch (...) {
    }
}

void TDados::AtualizaTerminal()
{
    const QString nome = nometerminal.isEmpty() ? Getcomputer() : nometerminal;
    // Updates by name, so it changes nothing when the terminal has no row yet.
    Conexao.execute(QStringLiteral("UPDATE VENDAS_TERMINAIS SET EMPRESA_ATIVA = :EMPRESA WHERE NOME = :NOME"),
                    {{QStringLiteral("EMPRESA"), idEmpresa}, {QStringLiteral("NOME"), nome}});
    Conexao.commit();
}

void TDados::AbreTerminal()
{
    // Moves only within the rows already loaded; the result is not checked, so a caller cannot
    // tell whether the row was found.
    if (qryTerminal)
        posicionar(*qryTerminal, Getcomputer());
}

void TDados::ChecaVuk()
{
    const QString nome = Getcomputer();
    qryTerminal->definirSQL(kSqlTerminal);
    qryTerminal->Parametros = {{QStringLiteral("NOME"), nome}};
    qryTerminal->fechar();
    qryTerminal->abrir();
    posicionar(*qryTerminal, nome);
    // DELIVERY is tested first: a terminal with both flags set to S is DELIVERY, and one with
    // neither is VUK.
    if (ehS(qryTerminal->valor(QStringLiteral("DELIVERY"))))
        FTIpoVuk = QStringLiteral("DELIVERY");
    else if (ehS(qryTerminal->valor(QStringLiteral("RESTAURANTE"))))
        FTIpoVuk = QStringLiteral("RESTAURANTE");
    else
        FTIpoVuk = QStringLiteral("VUK");
}

bool TDados::InicializaTef()
{
    // A service already started is kept, so repeated calls do not configure it again.
    if (TServicoTef *t = servicos::Tef(); t && t->GetIniciado())
        return true;
    return InicializaTefCom([this](const char *campo) -> QVariant {
        // Without a current row each setting reads as null, so flags become false, texts empty and
        // numbers take their defaults in InicializaTefCom.
        if (!qryTerminal || !qryTerminal->ativo() || qryTerminal->fim())
            return QVariant();
        return qryTerminal->valor(QString::fromLatin1(campo));
    });
}

// Takes the settings through a reader function, so they need not come from qryTerminal. It fills
// the configuration, applies it, undoes pending transactions and then activates the service. A
// standard exception at any of these steps is shown to the user and answered with false.
bool TDados::InicializaTefCom(const std::function<QVariant(const char *)> &terminal)
{
    // Declared outside the try so that the handler can still remove the waiting window.
    std::unique_ptr<TEsperaTela> espera;
    try {
        TServicoTef &tef = servicos::CriarTef();
        TConfigTef c;
        c.Log = terminal("TEF_LOG").toString();
        c.AutoAtendimento = ehS(terminal("TEF_TERMINAL_AUTOATENDIMENTO"));
        c.ImprimirViaReduzida = ehS(terminal("TEF_VIA_REDUZIDA"));
        c.ConfirmarAutomaticamente = ehS(terminal("TEF_CONFIRMA_TRANS_AUTO"));
        c.SuportaDesconto = ehS(terminal("TEF_SUPORTA_DESCONTO"));
        c.SuportaSaque = ehS(terminal("TEF_SUPORTA_SAQUE"));
        db::Query q(Conexao);
        q.exec(QStringLiteral("SELECT FIRST 1 EMPRESA, CNPJ FROM CONFIG"));
        if (q.next()) {
            c.SwhRazaoSocial = q.field(0).asString();
            c.SwhCNPJ = q.field(1).asString();
        }
        q.close();
        c.AplicacaoNome = terminal("TEF_APLICACAO").toString();
        c.AplicacaoVersao = terminal("TEF_VERSAO").toString();
        q.exec(QStringLiteral("SELECT RAZAO, CNPJ, CODIGO FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), idEmpresa}});
        if (q.next()) {
            c.EstRazaoSocial = q.field(0).asString();
            c.EstCNPJ = q.field(1).asString();
        }
        q.close();
        c.TermCodEmpresa = QString::number(idEmpresa);
        c.TermCodFilial = QString::number(idEmpresa);
        c.TermCodTerminal = terminal("TEF_REGISTRO").toString();
        c.TermPortaPinPad = QStringLiteral("AUTO");
        c.TermServidor = terminal("TEF_SERVIDOR_PROD").toString();
        // The fallbacks differ from one setting to another: a null TEF_QRCODE gives 1, while a
        // null TEF_VIA_CLIENTE gives 0.
        c.QRCodeItemIndex = inteiroDe(terminal("TEF_QRCODE"), 1);
        c.ImprimeViaItemIndex = inteiroDe(terminal("TEF_VIA_CLIENTE"), 0);
        c.TratamentoPendenteItemIndex = inteiroDe(terminal("TEF_TRANSACAO_PENDENTE"), 0);
        c.TratamentoInicializacaoItemIndex = inteiroDe(terminal("TEF_PENDENCIA_INICIALIZACAO"), 1);
        tef.ConfigurarTEF(c);

        espera = NovaEspera();
        espera->ShowStatus(QStringLiteral("Aguarde, Iniciando o TEF... "));
        // Transactions left pending by a power failure are undone after the configuration is
        // applied and before the service is activated; keep this order.
        tef.DesfazerPendentesPorQuedaDeEnergia(tef.DiretorioPGWeb());
        tef.AtivarTEF(inteiroDe(terminal("TEF_GERENCIADOR"), 0));
        espera->CloseStatus();
        espera.reset();
        return true;
    } catch (const std::exception &e) {
        // The waiting window goes away before the error dialog opens.
        espera.reset();
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha ao inicializar o TEF Digital: ") + mensagemDeTerminal(e));
        return false;
    }
}

void TDados::LimpaTEF(const QString &NSU)
{
    // Clears the card data of every payment row with this NSU but keeps the rows themselves, so
    // the sale's payments remain.
    Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET NSU = NULL, INDICE = NULL, REDE = NULL, REDECNPJ = NULL, "
                                   "FEZ_TEF = 'N' WHERE NSU = :ID"),
                    {{QStringLiteral("ID"), NSU}});
    Conexao.commit();
}

bool TDados::checanfce(int Codigo)
{
    try {
        db::Query q(Conexao);
        // COALESCE matters: a null SITUACAO would make NOT IN yield null and drop the row, whereas
        // as an empty text it is included.
        q.exec(QStringLiteral("SELECT NUMERO FROM NFCE_MASTER WHERE FK_VENDA = :C "
                              "AND COALESCE(SITUACAO, '') NOT IN ('G', 'O')"),
               {{QStringLiteral("C"), Codigo}});
        if (!q.next())
            return false;
        // Only the first row fetched decides, and a null or zero number does not count as an
        // issued one.
        return q.field(0).asInt() > 0;
    } catch (const db::Error &e) {
        // Rethrown as a standard exception with the database's message in UTF-8, so a handler that
        // knows only what() still gets the text.
        throw std::runtime_error(e.message().toStdString());
    }
}
