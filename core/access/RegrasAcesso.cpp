/*
 * Holds the logic behind a login window: the lists it offers, the login check, the timing of the
 * four loading steps, and the state and text of a database update. Entrar fills the session fields
 * of Dados as it advances and answers with the outcome and its message. IniciarCarregamento must
 * come before the other loading calls, which do nothing while FCarregando is false. During an
 * update the Mig methods gather progress and messages into the FMig fields, and LinhasAtualizacao
 * and Atalhos build their text from that state at each call.
 */
#include "core/access/RegrasAcesso.h"

#include "core/access/SenhaUsuario.h"
#include "core/data/Consulta.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "core/maintenance/ManutencaoBanco.h"
#include "base/util/ERPUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

QString mensagemDeRegrasAcesso(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

qint64 agoraMs() { return QDateTime::currentMSecsSinceEpoch(); }

constexpr TCor COR_TITULO = 0x1F3864;
constexpr TCor COR_TEXTO = 0x5A6472;
constexpr TCor COR_CINZA = 0xAAB3BD;
constexpr TCor COR_VERMELHO = 0xE5484D;
constexpr TCor COR_AMBAR = 0xF5A524;
constexpr TCor COR_ROTULO = 0x6C757D;

} // namespace

const QStringList TRegrasAcesso::ETAPA_TEXTO = {QStringLiteral("Conexão com o servidor"),
                                                QStringLiteral("Permissões e menus do usuário"),
                                                QStringLiteral("Empresa, terminal e avisos"),
                                                QStringLiteral("Painel e indicadores")};
// The loading steps read the time through this replaceable function, so another clock can drive
// their durations. MigPasso calls agoraMs directly and does not follow a replacement.
std::function<qint64()> TRegrasAcesso::Relogio = agoraMs;

// ---------------------------------------------------------------------------------------------
// Pure helpers

QString TRegrasAcesso::Mascarar(const QString &Fone)
{
    const QString t = Fone.trimmed();
    static const QRegularExpression digitos(QStringLiteral("^\\d+$"));
    // Text with anything but digits, such as a number already masked, comes back trimmed and
    // otherwise untouched. Empty text also fails the match and leaves here.
    if (!digitos.match(t).hasMatch())
        return t;
    // Eleven digits split 2-5-4, so 12345678901 becomes (12) 34567-8901. Ten split 2-4-4, so
    // 1234567890 becomes (12) 3456-7890. Other lengths come back without a mask.
    if (t.size() == 11)
        return QStringLiteral("(%1) %2-%3").arg(t.left(2), t.mid(2, 5), t.mid(7));
    if (t.size() == 10)
        return QStringLiteral("(%1) %2-%3").arg(t.left(2), t.mid(2, 4), t.mid(6));
    return t;
}

QString TRegrasAcesso::TextoUmaLinha(const QString &Texto)
{
    QString t = Texto;
    // A CR LF pair turns into two spaces here, which the next replacement joins into one: "a", CR,
    // LF, "b" ends as "a b".
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    static const QRegularExpression brancos(QStringLiteral(" {2,}"));
    t.replace(brancos, QStringLiteral(" "));
    return t.trimmed();
}

QString TRegrasAcesso::TextoDuracao(int Ms)
{
    // Rounds to the nearest tenth with integers: 1250 ms gives 13 tenths, shown as "1,3 s", while
    // 1249 ms gives 12. Negative durations count as zero.
    const int decimos = (std::max(0, Ms) + 50) / 100;
    return QStringLiteral("%1,%2 s").arg(decimos / 10).arg(decimos % 10);
}

int TRegrasAcesso::LerAberturaAnterior()
{
    QSettings ini(TLog::PastaPrograma() + QStringLiteral("Acesso.ini"), QSettings::IniFormat);
    bool ok = false;
    const int v = ini.value(QStringLiteral("ABERTURA/") + TDados::Getcomputer()).toInt(&ok);
    // A missing or non-numeric entry gives 0, which EncerrarCarregamento takes as having no
    // earlier time to compare with.
    return ok ? v : 0;
}

void TRegrasAcesso::GravarAberturaAnterior(int Ms)
{
    QSettings ini(TLog::PastaPrograma() + QStringLiteral("Acesso.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("ABERTURA/") + TDados::Getcomputer(), Ms);
    ini.sync();
}

QString TRegrasAcesso::LerServidor()
{
    try {
        if (!Dados)
            return QString();
        const db::ConnectionParams &p = Dados->Conexao.params();
        // An empty host is shown as "local", and only the file name of the database path is kept:
        // host "srv" with "/dados/loja.fdb" gives "srv · loja.fdb".
        const QString servidor = p.host.trimmed().isEmpty() ? QStringLiteral("local") : p.host.trimmed();
        return servidor + QStringLiteral(" · ") + QFileInfo(p.database).fileName();
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// What the login face shows

TRegrasAcesso::TListas TRegrasAcesso::LerListas()
{
    TListas r;
    if (!Dados)
        return r;
    try {
        TConsulta emp(Dados->Conexao, QStringLiteral("SELECT CODIGO, FANTASIA FROM EMPRESA ORDER BY FANTASIA"));
        emp.Abrir();
        // Names and codes are appended in pairs, so the same position in both lists means the same
        // company. Sorting or filtering one list alone would select the wrong code. The user lists
        // below follow the same rule.
        for (emp.Primeiro(); !emp.Fim(); emp.Proximo()) {
            r.Empresas << emp.Texto(QStringLiteral("FANTASIA")).trimmed();
            r.CodEmpresas << int(emp.Inteiro(QStringLiteral("CODIGO")));
        }
        TConsulta sup(Dados->Conexao, QStringLiteral("SELECT * FROM USUARIOS WHERE ATIVO = 'S'"));
        sup.Abrir();
        for (sup.Primeiro(); !sup.Fim(); sup.Proximo()) {
            r.Usuarios << sup.Texto(QStringLiteral("LOGIN")).trimmed();
            r.CodUsuarios << int(sup.Inteiro(QStringLiteral("CODIGO")));
        }
    } catch (const std::exception &e) {
        // The rows read before the failure are kept, so the result can hold companies and no
        // users. Only the log tells this apart from an empty table.
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("listas do login"), mensagemDeRegrasAcesso(e));
    }
    return r;
}

TRegrasAcesso::TFrases TRegrasAcesso::LerFrasesDaMarca()
{
    TFrases r;
    // Set before the read so that a failure, or a missing data module, still leaves a system name
    // to show. It is replaced only once the parameters have been read.
    r.Sistema = NomePadraoDoSistema();
    try {
        if (!Dados)
            throw std::runtime_error("modulo de dados nao criado");
        if (!Dados->qryParametro.Ativa())
            Dados->qryParametro.Abrir();
        Dados->qryParametro.Primeiro();
        QString frase = Dados->qryParametro.Texto(QStringLiteral("SUB_TITULO_SISTEMA")).trimmed();
        if (frase.isEmpty())
            frase = Dados->qryParametro.Texto(QStringLiteral("TITULO_SISTEMA")).trimmed();
        r.Frase = frase;
        r.Sistema = Dados->qryParametro.Texto(QStringLiteral("TITULO_SISTEMA")).trimmed();
        r.Autor = Dados->qryParametro.Texto(QStringLiteral("CONTATO")).trimmed();
        r.Fone = Mascarar(Dados->qryParametro.Texto(QStringLiteral("FONE1"))).trimmed();
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("frases da marca"), mensagemDeRegrasAcesso(e));
    }
    return r;
}

QString TRegrasAcesso::ArquivoDoLogo()
{
    if (!Dados)
        return QString();
    try {
        return Dados->LogoDaTela(QStringLiteral("TELA_FUNDO_LOGIN"), QStringLiteral("login"));
    } catch (const std::exception &e) {
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("logo do login"), mensagemDeRegrasAcesso(e));
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// The login check

TRegrasAcesso::TLogin TRegrasAcesso::Entrar(int CodigoUsuario, const QString &Login, const QString &Senha, int CodigoEmpresa, int Tag)
{
    // The checks run in order and the first that fails returns its own result. The session's user
    // and company are set as soon as the password matches, so a refusal for the checkout right or
    // the terminal returns with them already in Dados. Apart from the company reload, nothing here
    // catches exceptions: a failed query reaches the caller.
    TLogin r;
    // 1. a user must be chosen
    if (CodigoUsuario <= 0) {
        r.Resultado = rlFaltaUsuario;
        r.Titulo = QStringLiteral("Falta preencher");
        r.Texto = QStringLiteral("Informe o usuário");
        return r;
    }
    // 2. the user's row (active users only: the list shows no other)
    TConsulta qryUsuarios(Dados->Conexao,
                          QStringLiteral("SELECT CODIGO, LOGIN, SENHA, ATIVO, SUPERVISOR FROM USUARIOS "
                                         "WHERE LOGIN = :USU AND ATIVO = 'S'"));
    // The row is found by the login text; CodigoUsuario only shows that a choice was made. From
    // here on the user's code is the one read from the row.
    qryUsuarios.Parametros = {{QStringLiteral("USU"), Login.left(50)}};
    qryUsuarios.Abrir();
    if (qryUsuarios.Vazia()) {
        r.Resultado = rlNaoEncontrado;
        r.Titulo = QStringLiteral("Nada encontrado");
        r.Texto = QStringLiteral("Usuário não encontrado!");
        r.Informar = true;
        return r;
    }
    const int codigo = int(qryUsuarios.Inteiro(QStringLiteral("CODIGO")));
    const QString login = qryUsuarios.Texto(QStringLiteral("LOGIN")).trimmed();
    // 3. the password
    if (!TSenhaUsuario::Confere(Dados->Conexao, codigo, qryUsuarios.Texto(QStringLiteral("SENHA")), Senha)) {
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("senha incorreta"), QStringLiteral("usuario ") + login);
        r.Resultado = rlSenhaIncorreta;
        r.Titulo = QStringLiteral("Atenção");
        r.Texto = QStringLiteral("Senha incorreta!");
        return r;
    }
    // 4. the session's user
    Dados->idUsuario = codigo;
    Dados->vUsuario = login;

    // The chosen company is located before the log context is set, so that every line of the
    // session carries it.
    try {
        // Reopened so that the chosen company is looked for in freshly read rows. A failure here
        // is logged and does not stop the login.
        Dados->qryEmpresa.Fechar();
        Dados->qryEmpresa.Abrir();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("empresa do login"), mensagemDeRegrasAcesso(e));
    }
    // Takes the chosen code whether or not the loop finds it. The loop only positions qryEmpresa:
    // on the matching row, or at the end when there is none.
    Dados->idEmpresa = CodigoEmpresa;
    for (Dados->qryEmpresa.Primeiro(); !Dados->qryEmpresa.Fim(); Dados->qryEmpresa.Proximo())
        if (Dados->qryEmpresa.Inteiro(QStringLiteral("CODIGO")) == Dados->idEmpresa)
            break;

    // 5. log context and session line
    TLog::DefinirContexto(Dados->idUsuario, Dados->idEmpresa, TDados::Getcomputer());
    TLog::Info(QStringLiteral("Acesso"), QStringLiteral("Login"), QStringLiteral("usuario ") + login);
    TLog::Sessao(GetExeVersao(QCoreApplication::applicationFilePath(), true, false));
    TLog::Arrumar(60);
    // 7. outside the back office the user needs the right to the checkout screen
    if (!Dados->vOrvalen) {
        TConsulta qryPermissao(Dados->Conexao,
                               QStringLiteral("SELECT P.VISUALIZAR FROM PEMISSOES P LEFT JOIN TELAS T ON T.CODIGO = P.FKTELA "
                                              "WHERE P.FKUSUARIO = :ID AND T.TELA = 'MnVuk'"));
        qryPermissao.Parametros = {{QStringLiteral("ID"), codigo}};
        qryPermissao.Abrir();
        // A user with no permission row for the screen is refused just like one whose row holds
        // something other than "S".
        if (qryPermissao.Vazia() || qryPermissao.Texto(QStringLiteral("VISUALIZAR")) != QLatin1String("S")) {
            r.Resultado = rlNaoECaixa;
            r.Titulo = QStringLiteral("Atenção");
            r.Texto = QStringLiteral("Usuário não é caixa!");
            r.Encerra = true;
            return r;
        }
    }
    // 9.
    Dados->eSupervisor = qryUsuarios.Texto(QStringLiteral("SUPERVISOR")) == QLatin1String("S");
    // 10. this computer must be a registered terminal
    if (Tag != 2) {
        // A Tag of 2 skips this lookup. The computer's name is set as the parameter before the
        // query is closed and opened again, so the new result belongs to this machine.
        Dados->qryTerminal->Parametros = {{QStringLiteral("NOME"), TDados::Getcomputer()}};
        Dados->qryTerminal->fechar();
        Dados->qryTerminal->abrir();
        if (Dados->qryTerminal->vazio()) {
            r.Resultado = rlTerminalNaoCadastrado;
            r.Titulo = QStringLiteral("Atenção");
            r.Texto = QStringLiteral("Terminal não cadastrado!\r\nAcesse o orvalen para realizar o cadastro do terminal");
            r.Encerra = true;
            return r;
        }
    }
    r.Resultado = rlEntrou;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Loading steps

void TRegrasAcesso::IniciarCarregamento()
{
    // Steps are numbered from 1 while the arrays start at 0. Loading begins with step 1 already
    // done and step 2 running, so the first time measured belongs to step 2.
    FCarregando = true;
    for (int i = 0; i < 4; ++i) {
        FEtapas[i] = eePendente;
        FDuracao[i] = 0;
    }
    // FInicio stays put and times the whole loading; FMarca moves forward each time a step is
    // closed.
    FInicio = FMarca = Relogio();
    FEtapaAtual = 2;
    FDetalhe.clear();
    // Read at the start because EncerrarCarregamento later overwrites the stored value with this
    // loading's total.
    FAnteriorMs = LerAberturaAnterior();
    FServidor = LerServidor();
    FEtapas[0] = eeConcluida;
    FEtapas[1] = eeAndamento;
}

void TRegrasAcesso::FecharEtapa()
{
    // One reading both ends this step and starts the next, so no time is lost between them. Step 2
    // begun at 1000 and closed at 1800 stores 800 in FDuracao[1]. A step number outside 1 to 4
    // records nothing, yet the mark still moves.
    const qint64 agora = Relogio();
    if (FEtapaAtual >= 1 && FEtapaAtual <= 4) {
        FDuracao[FEtapaAtual - 1] = int(agora - FMarca);
        TLog::Info(QStringLiteral("Acesso"), QStringLiteral("carregamento"),
                   QStringLiteral("etapa %1 %2 | %3 ms").arg(FEtapaAtual).arg(ETAPA_TEXTO[FEtapaAtual - 1]).arg(FDuracao[FEtapaAtual - 1]));
    }
    FMarca = agora;
}

bool TRegrasAcesso::EtapaCarregamento(int Etapa)
{
    if (!FCarregando)
        return false;
    // Must run before FEtapaAtual changes, or the time of the step just finished would be stored
    // under the new one.
    FecharEtapa();
    FEtapaAtual = Etapa;
    FDetalhe.clear();
    // The states follow from the number alone: with Etapa 3, steps 1 and 2 are done, 3 is running
    // and 4 is pending. A step that was jumped over therefore also shows as done.
    for (int i = 1; i <= 4; ++i)
        FEtapas[i - 1] = i < Etapa ? eeConcluida : (i == Etapa ? eeAndamento : eePendente);
    return true;
}

bool TRegrasAcesso::DetalheCarregamento(const QString &Texto)
{
    if (!FCarregando)
        return false;
    FDetalhe = Texto;
    return true;
}

bool TRegrasAcesso::EncerrarCarregamento()
{
    if (!FCarregando)
        return false;
    FecharEtapa();
    if (FEtapaAtual >= 1 && FEtapaAtual <= 4)
        FEtapas[FEtapaAtual - 1] = eeConcluida;
    const int total = int(Relogio() - FInicio);
    TLog::Info(QStringLiteral("Acesso"), QStringLiteral("carregamento"), QStringLiteral("abertura completa | %1 ms").arg(total));
    // A positive difference means this loading was slower: 5200 ms after an earlier 4000 ms logs
    // 1200.
    if (FAnteriorMs > 0)
        TLog::Info(QStringLiteral("Acesso"), QStringLiteral("carregamento"),
                   QStringLiteral("abertura anterior | %1 ms | diferenca %2 ms").arg(FAnteriorMs).arg(total - FAnteriorMs));
    GravarAberturaAnterior(total);
    // The loop goes through all four steps instead of stopping at the first slow one, so each slow
    // step gets its own warning in the log.
    bool lenta = false;
    for (int i = 0; i < 4; ++i)
        if (EtapaLenta(FDuracao[i])) {
            lenta = true;
            TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("abertura lenta"),
                        QStringLiteral("%1 | %2 ms").arg(ETAPA_TEXTO[i]).arg(FDuracao[i]));
        }
    return lenta;
}

// ---------------------------------------------------------------------------------------------
// Update face

void TRegrasAcesso::IniciarAtualizacao()
{
    FServidor = LerServidor();
    FModo = mpAtualizacao;
    FMigTotal = FMigAtual = FMigSegundos = FMigErros = FMigAvisos = 0;
    FMigNome = QStringLiteral("Lendo o que falta neste banco");
    FMigFalhas.clear();
    FMigCompactar = false;
    FMigTabelaCheia.clear();
    FPastaLog = QDir::toNativeSeparators(QDir(TLog::PastaDoDia()).absolutePath());
    // An empty path made absolute would name the current folder, so it is cleared, and
    // LinhasAtualizacao then leaves out the line about the folder for support.
    if (TLog::PastaDoDia().isEmpty())
        FPastaLog.clear();
}

void TRegrasAcesso::MigIniciar(int Total)
{
    FMigTotal = Total;
    FMigAtual = 0;
    TLog::Info(QStringLiteral("Acesso"), QStringLiteral("atualizacao"), QStringLiteral("%1 migracao(oes) a aplicar").arg(Total));
}

bool TRegrasAcesso::MigPasso(int Indice, int Total, const QString &Nome)
{
    // Without a positive Total only the name changes, and the progress reached so far stays as it
    // was.
    if (Total > 0) {
        FMigTotal = Total;
        FMigAtual = Indice;
    }
    FMigNome = Nome;
    const qint64 agora = agoraMs();
    // The answer tells whether to repaint. Calls closer together than INTERVALO_PINTA_MS are held
    // back, but the name and counters are already stored, so the next repaint shows the latest
    // ones. The last step, with Indice equal to Total, and calls without a total always pass.
    if (Total > 0 && Indice < Total && agora - FUltimoPinta < INTERVALO_PINTA_MS)
        return false;
    FUltimoPinta = agora;
    return true;
}

bool TRegrasAcesso::MigMensagem(const QString &Tipo, const QString &Texto)
{
    if (Tipo != QLatin1String("ERRO") && Tipo != QLatin1String("AVISO"))
        return false;
    // A running count of warnings; MigConcluir replaces it with the final figure it is given.
    if (Tipo == QLatin1String("AVISO"))
        ++FMigAvisos;
    // Each entry is a letter, a bar and the text on one line: "ERRO" gives "E|..." and "AVISO"
    // gives "A|...". LinhasAtualizacao sorts and colours by this prefix and cuts its two
    // characters off, so both sides must change together.
    FMigFalhas << Tipo.left(1) + QLatin1Char('|') + TextoUmaLinha(Texto);
    if (Tipo == QLatin1String("ERRO") && TManutencaoBanco::EhLimiteDeFormatos(Texto)) {
        // Only the first error of this kind names the table; later ones leave that name alone.
        if (!FMigCompactar)
            FMigTabelaCheia = TManutencaoBanco::TabelaDoErro(Texto);
        FMigCompactar = true;
    }
    return true;
}

void TRegrasAcesso::MigTempo(int Segundos, const QString &Operacao)
{
    FMigSegundos = Segundos;
    // An empty operation lets the elapsed time advance while the current name stays.
    if (!Operacao.isEmpty() && Operacao != FMigNome)
        FMigNome = Operacao;
}

bool TRegrasAcesso::MigConcluir(int Erros, int Avisos)
{
    FMigErros = Erros;
    FMigAvisos = Avisos;
    // The count is brought to its total even when there were errors, since no further step will
    // move it.
    FMigAtual = FMigTotal;
    if (Erros > 0) {
        FModo = mpFalhou;
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("atualizacao"),
                   QStringLiteral("%1 erro(s) e %2 aviso(s) na atualizacao do banco").arg(Erros).arg(Avisos));
        // Together with mpFalhou this makes Atalhos offer the keys for continuing and for the
        // report. Warnings alone leave the mode unchanged and answer false.
        FEsperaConfirmar = true;
        return true;
    }
    if (Avisos > 0)
        TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("atualizacao"),
                    QStringLiteral("%1 aviso(s) na atualizacao do banco - nenhum erro").arg(Avisos));
    return false;
}

QVector<TRegrasAcesso::TLinha> TRegrasAcesso::LinhasAtualizacao() const
{
    QVector<TLinha> r;
    r.append({FMigTotal < 1 ? QStringLiteral("Preparando a atualização")
                            : QStringLiteral("Atualização %1 de %2").arg(FMigAtual).arg(FMigTotal),
              COR_TITULO, true});
    r.append({TextoUmaLinha(FMigNome), COR_TEXTO, false});
    // Minutes and seconds are padded to two digits, so 125 seconds show as 02:05. Minutes do not
    // roll over into hours: 3700 seconds show as 61:40. At zero the line is left out.
    if (FMigSegundos > 0)
        r.append({QStringLiteral("Tempo decorrido: %1:%2")
                      .arg(FMigSegundos / 60, 2, 10, QLatin1Char('0'))
                      .arg(FMigSegundos % 60, 2, 10, QLatin1Char('0')),
                  COR_TEXTO, false});
    if (!FMigFalhas.isEmpty()) {
        // The failures the heading counts come first, the warnings after them: the lines on
        // screen are the ones the heading speaks of.
        QStringList falhas;
        for (const QString &l : FMigFalhas)
            if (l.startsWith(QLatin1String("E|")))
                falhas << l;
        // Counted before the warnings are appended, so the heading speaks of errors alone: with 2
        // errors and 3 warnings it says 2, although the list then holds 5 entries.
        const int erros = int(falhas.size());
        for (const QString &l : FMigFalhas)
            if (!l.startsWith(QLatin1String("E|")))
                falhas << l;
        if (erros > 0)
            r.append({QStringLiteral("%1 falha(s) nesta atualização:").arg(erros), COR_VERMELHO, true});
        else
            r.append({QStringLiteral("%1 aviso(s) - nada deixou de ser aplicado:").arg(falhas.size()), COR_AMBAR, true});
        // The limit covers errors and warnings together. As errors come first, warnings are the
        // first to be cut, and the line after the loop tells how many entries did not fit.
        const int n = std::min<int>(MAX_FALHAS_TELA, falhas.size());
        for (int i = 0; i < n; ++i)
            r.append({falhas[i].mid(2), falhas[i].startsWith(QLatin1String("E|")) ? COR_VERMELHO : COR_AMBAR, false});
        if (falhas.size() > n)
            r.append({QStringLiteral("e mais %1 - veja o relatório (F9)").arg(falhas.size() - n), COR_CINZA, false});
    }
    if (FModo == mpFalhou) {
        // FMigCompactar was set by MigMensagem on a structure-limit error. The advice has to
        // differ there, because another login would meet the same limit; Atalhos adds the F10 key
        // under the same flag.
        r.append({FMigCompactar ? QStringLiteral("Esta base atingiu o limite de alterações de estrutura do Firebird, e tentar de novo "
                                                 "não resolve.\r\nF10 compacta o banco e conserta (com a loja fechada).  F9 abre o "
                                                 "relatório.")
                                : QStringLiteral("O sistema continua abrindo. O que falhou será tentado de novo no próximo "
                                                 "login.\r\nF9 abre o relatório completo, migração por migração."),
                  COR_TEXTO, false});
        if (!FPastaLog.isEmpty())
            r.append({QStringLiteral("Para o suporte, compacte a pasta:\r\n") + FPastaLog, COR_ROTULO, false});
    }
    return r;
}

QStringList TRegrasAcesso::Atalhos() const
{
    // Tested before the mode, so a failure waiting for confirmation shows its own keys. Each entry
    // is the key, a bar and its label; the notice shown during an update has no key.
    if (FEsperaConfirmar) {
        QStringList r{QStringLiteral("Enter|continuar")};
        if (FMigCompactar)
            r << QStringLiteral("F10|compactar");
        r << QStringLiteral("F9|relatório");
        return r;
    }
    if (FModo == mpAtualizacao)
        return {QStringLiteral("Não feche o sistema até terminar")};
    return {QStringLiteral("Esc|sair")};
}
