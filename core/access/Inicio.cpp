/*
 * Takes a program from launch to a database that someone can log in to. IniciarPrograma comes
 * first: it holds the instance lock, sets up signal handling and connects the TDados that the
 * database routines here work on. For the back office, VerificarEmpresa creates a missing first
 * company, with its default customer, and CriarPrimeiroSupervisor fills an empty user table. The
 * checkout side creates no user: ExigeUsuarioCadastrado refuses to go on without one. Writes made
 * here are committed on the shared connection and rolled back on failure, and vFechaPrograma marks
 * a program that must close.
 */
#include "core/access/Inicio.h"
#include "core/access/Usuarios.h"

#include "core/data/Consulta.h"
#include "core/data/CadastrosIniciais.h"
#include "core/data/Dados.h"
#include "core/data/PadroesEmpresa.h"
#include "core/maintenance/Migracoes.h"
#include "core/access/SenhaProtegida.h"
#include "core/access/SenhaUsuario.h"
#include "core/access/Sinais.h"
#include "base/log/Log.h"
#include "base/dialogo/Dialogo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Built from the executable's file name, so two programs in the same folder do not block each
// other, while a renamed copy gets a lock of its own.
QString NomeInstanciaUnica()
{
    return QStringLiteral("Mutex_") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Gives the lock's full path and creates its folder, since a file cannot be made in a folder that
// does not exist. Qt may have no runtime folder to offer, in which case the temporary one is used.
QString ArquivoInstanciaUnica(const QString &Nome)
{
    QString pasta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (pasta.isEmpty())
        pasta = QDir::tempPath();
    QDir().mkpath(pasta);
    return pasta + QLatin1Char('/') + Nome + QStringLiteral(".lock");
}

std::unique_ptr<TTravaInstancia> ObterInstanciaUnica()
{
    auto trava = std::make_unique<TTravaInstancia>(ArquivoInstanciaUnica(NomeInstanciaUnica()));
    if (!trava->Travar())
        return nullptr;
    return trava;
}

// Optional hook, called when the module exists but has not connected yet, so it can still change
// what DataModuleCreate works with. Left empty, it is skipped.
std::function<void(TDados &)> AoCriarDados;

TInicio IniciarPrograma(QObject *Dono, const QString &Versao, int PaginasCache)
{
    QCoreApplication::setApplicationVersion(Versao);
    TInicio r;
    r.Instancia = ObterInstanciaUnica();
    if (!r.Instancia) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("O sistema já está em execução."));
        r.CodigoSaida = 0;
        return r;
    }
    // The signal handler keeps this bare pointer, so the lock must outlive it. Moving the TInicio
    // passes on ownership without changing the address.
    TTravaInstancia *trava = r.Instancia.get();
    // The handler is installed before the module is built, so it captures a shared slot and not
    // the module. A signal that arrives before the slot is filled passes a null TDados to
    // EncerrarPorSinal.
    auto dados = std::make_shared<TDados *>(nullptr);
    TEncerramentoPorSinal::Instalar([trava, dados](int sinal) { EncerrarPorSinal(sinal, *dados, trava); });
    r.Dados = new TDados(Dono);
    *dados = r.Dados;
    if (AoCriarDados)
        AoCriarDados(*r.Dados);
    // Must be set before DataModuleCreate opens the database. Coming after the hook, it also
    // replaces any value the hook gave this field.
    r.Dados->PaginasCacheEmbutido = PaginasCache;
    // The result is kept for later, so that the signal handlers are put back after a failed
    // connection too.
    const bool conectou = r.Dados->DataModuleCreate();
    // The client library has put its own handlers in place by now.
    TEncerramentoPorSinal::Reinstalar();
    TLog::Passo(QStringLiteral("Sistema"), QStringLiteral("sinais"), QStringLiteral("SIGTERM e SIGINT encerram o programa"));
    if (!conectou)
        r.CodigoSaida = 1;
    return r;
}

// Settles the fiscal numbers this terminal had reserved and logs the four totals. A failure is
// logged and goes no further, so it does not stop the caller.
void AcertarNumerosFiscaisDoTerminal(TDados &Dados)
{
    try {
        // With no terminal name loaded, the computer's own name identifies the reservations.
        const TDados::TAcertoReservas r = Dados.AcertarReservasFiscais(Dados.nometerminal.isEmpty() ? TDados::Getcomputer() : Dados.nometerminal);
        // If all four counts are zero there was nothing to settle, and no warning is written.
        if (r.Mantidas + r.Devolvidas + r.AInutilizar + r.JaUsadas > 0)
            TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("numeros fiscais reservados acertados"),
                        QStringLiteral("mantidos para a venda %1, devolvidos %2, a inutilizar %3, ja usados %4")
                            .arg(r.Mantidas)
                            .arg(r.Devolvidas)
                            .arg(r.AInutilizar)
                            .arg(r.JaUsadas));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Fiscal"), QStringLiteral("numeros fiscais reservados"), QString::fromUtf8(e.what()));
    }
}

QString TextoBancoDesatualizado(int Pendentes)
{
    return QStringLiteral("O banco de dados ainda nao foi atualizado para esta versao do sistema.\r\n\r\nFaltam ")
        + QString::number(Pendentes) + QStringLiteral(" atualizacao(oes) de estrutura.") + QStringLiteral("\r\n")
        + QStringLiteral("\r\n") + QStringLiteral("Abra o ORVALEN uma vez neste servidor para aplicar e depois abra o Vuk novamente.");
}

// ---------------------------------------------------------------------------------------------
// Back office

namespace {

// Gives the text to log or show: a database error has its own message(), while any other exception
// has its what() read as UTF-8.
QString mensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// A table name cannot be bound as a parameter, so it is joined to the SQL; pass fixed names, as
// the callers here do. A database error goes through to the caller.
int contar(TDados &Dados, const QString &tabela)
{
    return Dados.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + tabela).toInt();
}

// Check handed to the text dialogs. Spaces alone count as empty, and the hint is blank once the
// text is acceptable.
TEstadoCampo exigeTexto(const QString &t)
{
    TEstadoCampo e;
    e.Libera = !t.trimmed().isEmpty();
    e.Texto = e.Libera ? QString() : QStringLiteral("Preencha para continuar.");
    return e;
}

} // namespace

// Leaves at once if the table holds any person at all, whoever that is. The insert reads from
// EMPRESA, so a company must exist before this runs. An error while creating the customer is
// logged and not thrown, so the caller carries on.
void GarantirConsumidorFinal(TDados &Dados)
{
    if (contar(Dados, QStringLiteral("PESSOA")) > 0)
        return;
    // Every counter sale without an identified customer goes to person 1, so a new database
    // gets it with its first company, as the person register does when it finds no one.
    try {
        const int codigo = Dados.ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"));
        // FIRST 1 with ORDER BY takes the company with the lowest code, and the customer inherits
        // its state and city. COALESCE turns missing values into empty text or 0.
        Dados.Conexao.execute(
            QStringLiteral("INSERT INTO PESSOA (CODIGO, EMPRESA, TIPO, RAZAO, FANTASIA, ATIVO, CLI, FORN, FAB, FUN, ADM, CCF, SPC, "
                           "TRAN, FATURA, CHEQUE, CNPJ, IE, ENDERECO, BAIRRO, NUMERO, CEP, LIMITE, SALARIO, ISENTO, UF, CODMUN, "
                           "MUNICIPIO, DT_CADASTRO) "
                           "SELECT FIRST 1 :COD, E.CODIGO, 'FÍSICA', 'CONSUMIDOR FINAL', 'CONSUMIDOR FINAL', 'S', 'S', 'N', 'N', "
                           "'N', 'N', 'N', 'N', 'N', 'N', 'N', ' ', ' ', '', '', '', '', 0, 0, '2', COALESCE(E.UF, ''), "
                           "COALESCE(E.ID_CIDADE, 0), COALESCE(E.CIDADE, ''), CURRENT_DATE FROM EMPRESA E ORDER BY E.CODIGO"),
            {{QStringLiteral("COD"), codigo}});
        // Touches just the settings that have no default customer, so a choice already made is
        // kept. It shares the insert's transaction: both are saved or neither is.
        Dados.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET CLIENTE_PADRAO = :COD WHERE CLIENTE_PADRAO IS NULL"),
                              {{QStringLiteral("COD"), codigo}});
        Dados.Conexao.commit();
        TLog::Info(QStringLiteral("Principal"), QStringLiteral("consumidor final criado"), QStringLiteral("codigo %1").arg(codigo));
    } catch (const std::exception &e) {
        // The rollback may itself fail, for example on a lost connection. That second error is
        // swallowed so that the first one still reaches the log.
        try {
            Dados.Conexao.rollback();
        } catch (...) {
        }
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("consumidor final criado"), mensagemDe(e));
    }
}

// Returns true when the database has a company by the end, asking for one if there was none. The
// table is counted again after the attempt, so a cancelled dialog, a failed write and a company
// created meanwhile by another computer are all settled by the same test. False comes with
// vFechaPrograma set and a request to quit.
bool VerificarEmpresa(TDados &Dados)
{
    if (contar(Dados, QStringLiteral("EMPRESA")) > 0) {
        // A company made before the first start prepared what a sale needs gets it now, once.
        if (cadastros_iniciais::PrepararEmpresas(Dados)) {
            // The open query still shows the values from before the preparation, so it is read
            // again.
            Dados.qryEmpresa.Fechar();
            Dados.qryEmpresa.Abrir();
        }
        return true;
    }
    Dados.LimpaTerminais();
    // The first company: its name now; the rest of its register is filled in later.
    QString nome;
    if (TDialogo::PedirTexto(QStringLiteral("Cadastro da empresa"), QStringLiteral("Nome da empresa"),
                             QStringLiteral("Nenhuma empresa cadastrada neste banco. Informe o nome da empresa para começar."),
                             nome, 50,
                             QStringLiteral("CNPJ, endereço e os dados fiscais são completados depois, no cadastro da empresa."),
                             false, exigeTexto)
        && !nome.trimmed().isEmpty()) {
        try {
            // On an empty table MAX gives null, COALESCE makes it 0, and the first company gets
            // code 1.
            const int codigo = Dados.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM EMPRESA")).toInt();
            db::DataSet &ds = *Dados.qryCadEmpresa;
            ds.fechar();
            ds.abrirVazio();
            ds.inserir();
            // The same starting values as a company made in the company register.
            padroes_empresa::AplicarNovaEmpresa(ds);
            // Set after the starting values, so these fields win where both write the same one.
            ds.definir(QStringLiteral("CODIGO"), codigo);
            ds.definir(QStringLiteral("RAZAO"), nome.trimmed().toUpper());
            ds.definir(QStringLiteral("FANTASIA"), nome.trimmed().toUpper());
            ds.definir(QStringLiteral("TIPO"), QStringLiteral("JURÍDICA"));
            // The company's city by its IBGE code (the default one, until the company register
            // sets its own): its name and state from the city list.
            if (!ds.nulo(QStringLiteral("ID_CIDADE"))) {
                db::Query c(Dados.Conexao);
                c.exec(QStringLiteral("SELECT DESCRICAO, UF FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), ds.valor(QStringLiteral("ID_CIDADE"))}});
                // If the code is not in the city list, both fields stay as they were, and the loop
                // below gives empty text to any that is null.
                if (c.next()) {
                    ds.definir(QStringLiteral("CIDADE"), c.field(0).asString().trimmed());
                    ds.definir(QStringLiteral("UF"), c.field(1).asString().trimmed());
                }
            }
            // Required columns the company register fills in later.
            for (const char *c : {"CNPJ", "IE", "CEP", "ENDERECO", "BAIRRO", "CIDADE", "UF", "FONE"})
                if (ds.nulo(QString::fromLatin1(c)))
                    ds.definir(QString::fromLatin1(c), QString());
            ds.gravar();
            Dados.Conexao.commit();
            ds.fechar();
            TLog::Info(QStringLiteral("Principal"), QStringLiteral("empresa criada"),
                       QStringLiteral("codigo %1 | %2").arg(codigo).arg(nome.trimmed().toUpper()));
        } catch (const std::exception &e) {
            try {
                Dados.Conexao.rollback();
            } catch (...) {
            }
            TLog::Erro(QStringLiteral("Principal"), QStringLiteral("empresa criada"), mensagemDe(e));
            // Nothing is returned here: control falls to the count below, which decides whether
            // the program can go on.
            TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível gravar a empresa:\r\n") + mensagemDe(e));
        }
    }
    if (contar(Dados, QStringLiteral("EMPRESA")) > 0) {
        GarantirConsumidorFinal(Dados);
        // The chart items, accounts, cash method and till the company's settings point at.
        cadastros_iniciais::PrepararEmpresas(Dados);
        // Reopened so that the rest of the program sees the new company and the settings just
        // prepared for it.
        Dados.qryEmpresa.Fechar();
        Dados.qryEmpresa.Abrir();
        // The terminal rows were cleared with the company gone: this computer is registered
        // again under the new company, or its own login would be refused.
        Dados.qryTerminal->Parametros = {{QStringLiteral("NOME"), TDados::Getcomputer()}};
        Dados.CriaTerminal();
        return true;
    }
    TDialogo::Informar(QStringLiteral("Nada encontrado"), QStringLiteral("Não existe empresa cadastrada, sistema será finalizado!"));
    Dados.vFechaPrograma = true;
    try {
        // Guarded on its own, so that an error in the terminal row does not keep the program from
        // reaching quit().
        Dados.AtualizaTerminal();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Principal"), QStringLiteral("atualiza terminal"), mensagemDe(e));
    }
    // quit() acts on a running event loop. Before the loop starts it has no effect, so the caller
    // must heed the false as well.
    QCoreApplication::quit();
    return false;
}

// Returns true when a user exists by the end. Cancelling any of the dialogs returns false with
// nothing written. The login is asked once, while the two password dialogs repeat until the rule
// is met and both entries match.
bool CriarPrimeiroSupervisor(TDados &Dados)
{
    if (contar(Dados, QStringLiteral("USUARIOS")) > 0)
        return true;
    const QString titulo = QStringLiteral("Primeiro acesso");
    QString login;
    if (!TDialogo::PedirTexto(titulo, QStringLiteral("Login do supervisor"),
                              QStringLiteral("Nenhum usuário cadastrado neste banco. Crie agora o primeiro supervisor: "
                                             "ele entra no sistema e cadastra os demais usuários."),
                              login, 50, QString(), false, exigeTexto))
        return false;
    login = login.trimmed();
    if (login.isEmpty())
        return false;
    QString clara;
    for (;;) {
        // Declared inside the loop, so each round starts from empty fields and not from the last
        // attempt.
        QString primeira, segunda;
        if (!TDialogo::PedirSenha(titulo, QStringLiteral("Senha"), QStringLiteral("Senha do supervisor ") + login + QLatin1Char('.'),
                                  primeira, QStringLiteral("Maiúsculas e minúsculas fazem diferença.")))
            return false;
        // Trimming serves this test alone: the password is kept exactly as typed, spaces included.
        if (primeira.trimmed().isEmpty()) {
            TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Informe a senha."));
            continue;
        }
        // The one password rule of the users screen and the password change.
        if (const QString regra = usuarios::ConferirSenha(primeira, primeira); !regra.isEmpty()) {
            // The same text went in as both arguments because the repeat has not been typed yet;
            // the real comparison comes further down.
            TDialogo::Avisar(QStringLiteral("Falta preencher"), regra);
            continue;
        }
        if (!TDialogo::PedirSenha(titulo, QStringLiteral("Repita a senha"), QStringLiteral("Digite a mesma senha mais uma vez."),
                                  segunda))
            return false;
        // An exact comparison, so letter case and spaces count. A mismatch goes back to the first
        // password, not just to the repeat.
        if (primeira != segunda) {
            TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("As duas senhas não conferem. Digite-as de novo."));
            continue;
        }
        clara = primeira;
        break;
    }
    try {
        // Only while the table is still empty: another computer may have created it meanwhile.
        const int n = Dados.Conexao.execute(
            QStringLiteral("INSERT INTO USUARIOS (CODIGO, LOGIN, SENHA, ECAIXA, SENHA_CASO, SUPERVISOR, ATIVO) "
                           "SELECT 1, :LOGIN, :SENHA, 'C', 'S', 'S', 'S' FROM RDB$DATABASE "
                           "WHERE NOT EXISTS (SELECT 1 FROM USUARIOS)"),
            {{QStringLiteral("LOGIN"), login.left(50)}, {QStringLiteral("SENHA"), senha::Gerar(clara)}});
        // Committed before any message is shown, so no transaction stays open while a dialog waits
        // for the user.
        Dados.Conexao.commit();
        // RDB$DATABASE has a single row, so the statement inserts one user if the table is empty
        // and none otherwise. Here n is 1 when this computer created the supervisor and 0 when
        // another was faster.
        if (n == 1)
            TLog::Info(QStringLiteral("Acesso"), QStringLiteral("primeiro supervisor"), QStringLiteral("usuario ") + login);
        else
            TDialogo::Informar(QStringLiteral("Primeiro acesso"),
                               QStringLiteral("Outro computador já criou o primeiro usuário. Entre com ele."));
    } catch (const std::exception &e) {
        try {
            Dados.Conexao.rollback();
        } catch (...) {
        }
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("primeiro supervisor"), mensagemDe(e));
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Não foi possível criar o usuário:\r\n") + mensagemDe(e));
    }
    // Counted afresh and not taken from n: a user created by another computer is just as good,
    // even after an error here.
    return contar(Dados, QStringLiteral("USUARIOS")) > 0;
}

// Writes the menu entries of the programs into TELAS, inserting those that are missing and
// refreshing the others, so it can run again without adding duplicates. Each entry has its own
// commit: if the second fails, the first stays saved and the error goes to the caller.
void RegistrarTelasDosProgramas(TDados &Dados)
{
    struct Tela {
        const char *Nome;
        const char *Titulo;
        int Nivel;
        int Pai;
    };
    // The position of "Vendas" among the main menu's top menus.
    static const Tela telas[] = {{"MnVendas", "Vendas", 0, 3}, {"MnVuk", "Vuk", 1, 3}};
    for (const Tela &t : telas) {
        const QString nome = QString::fromLatin1(t.Nome);
        try {
            // MIN returns one row even when nothing matches, with null in it, and null therefore
            // means a new screen. If the name were stored under codes 12 and 40, row 12 would be
            // updated and row 40 left alone.
            const QVariant achado = Dados.Conexao.scalar(QStringLiteral("SELECT MIN(CODIGO) FROM TELAS WHERE TELA = :T"),
                                                         {{QStringLiteral("T"), nome}});
            const bool nova = !achado.isValid() || achado.isNull();
            QVariantHash p{{QStringLiteral("TELA"), nome},
                           {QStringLiteral("NIVEL"), t.Nivel},
                           {QStringLiteral("PAI"), t.Pai},
                           {QStringLiteral("NOME"), QString::fromLatin1(t.Titulo)}};
            if (nova) {
                // A new screen row under a code of its own: a code another program registered a
                // screen under meanwhile is taken afresh, never written over.
                p.insert(QStringLiteral("FLAG"), QStringLiteral("S"));
                // The function captures p by reference, and insert() replaces the value of a key
                // already there, so a further call with another code binds the new one.
                Dados.InserirComProximoCodigo(QStringLiteral("TELAS"), nullptr, [&](int codigo) {
                    p.insert(QStringLiteral("CODIGO"), codigo);
                    Dados.Conexao.execute(QStringLiteral("INSERT INTO TELAS (CODIGO, TELA, NIVEL, PAI, NOME, FLAG) "
                                                         "VALUES (:CODIGO, :TELA, :NIVEL, :PAI, :NOME, :FLAG)"),
                                          p);
                });
            } else {
                p.insert(QStringLiteral("CODIGO"), achado.toInt());
                // Matches on the code found above. FLAG is left out of the columns, so an existing
                // row keeps the value it has.
                Dados.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO TELAS (CODIGO, TELA, NIVEL, PAI, NOME) "
                                                     "VALUES (:CODIGO, :TELA, :NIVEL, :PAI, :NOME) MATCHING (CODIGO)"),
                                      p);
            }
            Dados.Conexao.commit();
        } catch (...) {
            try {
                Dados.Conexao.rollback();
            } catch (...) {
            }
            // Thrown on after the rollback, so the caller learns of the failure and the connection
            // is not left inside a half-done transaction.
            throw;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Checkout and pre-sale program

bool ExigeUsuarioCadastrado(TDados &Dados, const QString &Programa)
{
    // Stays 0 if the count fails, so a table that cannot be read is handled like an empty one and
    // the program does not go on to the login.
    int usuarios = 0;
    try {
        usuarios = contar(Dados, QStringLiteral("USUARIOS"));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Acesso"), QStringLiteral("usuarios"), mensagemDe(e));
    }
    if (usuarios > 0)
        return true;
    TLog::Aviso(QStringLiteral("Acesso"), QStringLiteral("sem usuarios"), QStringLiteral("o primeiro supervisor ainda nao foi criado"));
    TDialogo::Avisar(QStringLiteral("Atenção"),
                     QStringLiteral("Nenhum usuário cadastrado neste banco.\r\n\r\nAbra o ORVALEN uma vez neste servidor para criar o "
                                    "primeiro supervisor e depois abra o ")
                         + Programa + QStringLiteral(" novamente."));
    // Set once the user has closed the message. The false tells the caller to stop, and the flag
    // tells code that looks at the module later.
    Dados.vFechaPrograma = true;
    return false;
}

