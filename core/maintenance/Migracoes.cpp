/*
 * Brings a Firebird schema up to date from a text script, with a ledger table holding one row per
 * migration. A run cuts the script into migrations, compares them with the ledger by ID and
 * checksum, takes a row lock shared with other terminals, reads the ledger again and runs what is
 * pending. Each SQL piece runs on a worker thread that shares the connection and a mutex-guarded
 * error queue with the calling thread, which meanwhile serves the view and the observer. The
 * static functions at the end run the same engine as a diagnosis, which stops once the pending
 * list is known.
 */
#include "core/maintenance/Migracoes.h"

#include "core/maintenance/ManutencaoBanco.h"
#include "base/log/Log.h"
#include "platform/db/SqlText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace {

// Blanks and control characters at the ends, as the script's own tools trim.
QString Apara(const QString &s)
{
    // Codes up to 32 count as blank, so a no-break space (160) stays, unlike with
    // QString::trimmed. When the text is all blanks, i meets j and the result is empty.
    int i = 0, j = s.size();
    while (i < j && s.at(i).unicode() <= 32)
        ++i;
    while (j > i && s.at(j - 1).unicode() <= 32)
        --j;
    return s.mid(i, j - i);
}

// Cuts the right end only: the checksum is taken over lines trimmed this way, so indentation
// counts as content.
QString AparaDireita(const QString &s)
{
    int j = s.size();
    while (j > 0 && s.at(j - 1).unicode() <= 32)
        --j;
    return s.left(j);
}

bool TudoEmBranco(const QStringList &l)
{
    for (const QString &s : l)
        if (!Apara(s).isEmpty())
            return false;
    return true;
}

// CRLF has to be replaced before the lone CR, or each CRLF would become two line breaks. The final
// break opens no extra line: "a\r\nb\n" gives "a" and "b", and an empty text gives an empty list.
QStringList DivideLinhas(QString t)
{
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList l = t.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// For each line, whether it starts inside a "/* */" comment or quoted text, read as the engine
// reads them: a "/*" inside a "--" comment or inside quotes opens nothing, and a quote inside a
// comment is no quote. One more entry at the end: whether the text ends inside one.
QVector<bool> ComecaDentroDeTexto(const QStringList &Linhas)
{
    // The line break after the last line tells whether the text ends inside one.
    const QString t = Linhas.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QVector<bool> dentro(Linhas.size() + 1, false);
    const int n = int(t.size());
    int linha = 0;
    int i = 0;
    while (i < n) {
        // A negative result means that nothing quoted or commented starts at i, so one character
        // is passed; otherwise j is where scanning goes on, with the breaks between i and j
        // counted first.
        const int j = db::endOfQuotedOrComment(t, i);
        if (j < 0) {
            if (t.at(i) == QLatin1Char('\n'))
                ++linha;
            ++i;
            continue;
        }
        // A "--" comment stops before its line break; quotes and "/* */" may run over lines.
        for (int k = i; k < j; ++k)
            if (t.at(k) == QLatin1Char('\n'))
                dentro[++linha] = true;
        i = j;
    }
    return dentro;
}

int Arredonda(double v)
{
    return int(std::nearbyint(v)); // halves to even, as the progress always did
}

// db::Error carries its text as a QString; other exceptions only have the bytes of what(), read in
// the system's local encoding.
QString MensagemDe(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

// Only affects wording: DescreveBloco adds "(pode demorar)" to updates, inserts and deletes on
// these tables.
const QStringList &TabelasLentas()
{
    static const QStringList t = {QStringLiteral("VENDAS_MASTER"), QStringLiteral("VENDAS_DETALHE"),
                                  QStringLiteral("NFE_DETALHE"),   QStringLiteral("SPED_C170"),
                                  QStringLiteral("SPED_PRODUTOS"), QStringLiteral("CONTADOR"),
                                  QStringLiteral("XML_DETAIL")};
    return t;
}

// The CREATE goes through EXECUTE STATEMENT because a block cannot contain DDL directly. The
// column widths are repeated as cuts in ChaveLivro and EscreveLivro (60, 200, 32, 1000, 30), so a
// change here has to be made there too. A table that already exists is left as it is.
const char *const SQL_CRIA_LIVRO =
    "EXECUTE BLOCK AS\n"
    "BEGIN\n"
    "  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SCHEMA_MIGRACAO')) THEN\n"
    "    EXECUTE STATEMENT 'CREATE TABLE SCHEMA_MIGRACAO ("
    "ID VARCHAR(60) NOT NULL, ORDEM INTEGER, DESCRICAO VARCHAR(200), TIPO CHAR(1), "
    "CHECKSUM VARCHAR(32), SITUACAO CHAR(1), APLICADA_EM TIMESTAMP, DURACAO_MS INTEGER, "
    "TENTATIVAS INTEGER, ERRO VARCHAR(1000), VERSAO_EXE VARCHAR(30), "
    "CONSTRAINT PK_SCHEMA_MIGRACAO PRIMARY KEY (ID))';\n"
    "END";

// The lock is not the content of this table but an uncommitted update of its row 1, so the server
// drops it by itself when the holder's connection dies. DONO and DESDE merely say who took it and
// when; the engine does not read them.
const char *const SQL_CRIA_TRAVA =
    "EXECUTE BLOCK AS\n"
    "BEGIN\n"
    "  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SCHEMA_MIGRACAO_LOCK')) THEN\n"
    "    EXECUTE STATEMENT 'CREATE TABLE SCHEMA_MIGRACAO_LOCK ("
    "ID INTEGER NOT NULL, DONO VARCHAR(120), DESDE TIMESTAMP, "
    "CONSTRAINT PK_SCHEMA_MIGRACAO_LOCK PRIMARY KEY (ID))';\n"
    "END";

bool TabelaExiste(db::Connection &c, const QString &Nome)
{
    return !c.scalar(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N"),
                     {{QStringLiteral("N"), Nome}})
                .isNull();
}

// For use after a failure: a rollback that fails as well must not replace the error being handled.
void DesfazSemErro(db::Connection &c)
{
    try {
        c.rollback();
    } catch (...) {
    }
}

// Runs a guarded CREATE TABLE; when it fails because another computer created the same
// table at the same moment, the table is there and that counts as success. A failure for what
// a program killed while creating it left behind is met once more, as a migration's would be.
void CriaTabelaGuardada(db::Connection &c, const char *Sql, const QString &Nome)
{
    // At most two attempts: the second happens only when the first error looks like the leftovers
    // of an interrupted run and the table is still not there.
    for (int tentativa = 1;; ++tentativa) {
        try {
            c.execute(QString::fromLatin1(Sql));
            c.commit();
            return;
        } catch (const db::Error &e) {
            DesfazSemErro(c);
            bool existe = false;
            // The look-up comes after the rollback, so that it runs on a fresh transaction and can
            // see what the other computer committed. If the look-up itself fails, the table counts
            // as absent and the original error decides.
            try {
                existe = TabelaExiste(c, Nome);
            } catch (...) {
            }
            if (existe)
                return;
            // The inner catch is over by now, so the bare throw passes on the error of the CREATE,
            // not one from the look-up.
            if (tentativa >= 2 || !TMotorMigracoes::EhSobraDeExecucaoInterrompida(e.message()))
                throw;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TMotorMigracoes

TMotorMigracoes::TMotorMigracoes(db::Connection &Conexao, TParametrosMotor Parametros)
    : FConexao(Conexao), P(std::move(Parametros))
{
}

// Executar releases the lock itself on its normal path; this covers an exception that leaves it
// early. LiberaTrava can be called twice and swallows its errors, so nothing is thrown from here.
TMotorMigracoes::~TMotorMigracoes()
{
    LiberaTrava();
}

// Every ledger look-up and write goes through this key. IDs therefore have to differ within their
// first 60 characters, since two that agree there would share one row.
QString TMotorMigracoes::ChaveLivro(const QString &ID)
{
    // The ledger keeps the ID cut to its column's width.
    return Apara(ID.left(60));
}

// The pointer leads into FAplicadas and is only good until CarregarAplicadas fills it again; null
// means the ledger has no row for the ID.
const TMigracaoAplicada *TMotorMigracoes::AplicadaDe(const QString &ID) const
{
    auto it = FAplicadas.constFind(ChaveLivro(ID));
    return it == FAplicadas.constEnd() ? nullptr : &it.value();
}

// The executable's modification time serves as its version, falling back to the current time.
// /proc/self/exe stands in when there is no QCoreApplication to ask for the path. The 13-character
// result fits VERSAO_EXE.
QString TMotorMigracoes::CalculaVersaoExe()
{
    QFileInfo fi(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    QDateTime t = fi.exists() ? fi.lastModified() : QDateTime();
    if (!t.isValid())
        t = QDateTime::currentDateTime();
    return t.toString(QStringLiteral("yyyyMMdd_HHmm"));
}

QDate TMotorMigracoes::DataDoPrograma()
{
    QFileInfo fi(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    QDateTime t = fi.exists() ? fi.lastModified() : QDateTime();
    return t.isValid() ? t.date() : QDate::currentDate();
}

void TMotorMigracoes::Eventos()
{
    if (P.Vista)
        P.Vista->VistaEventos();
}

// With Observador false the line still reaches the log and the view; only the observer's message
// callback is skipped.
void TMotorMigracoes::RegistraLog(const QString &Tipo, const QString &Texto, bool Observador)
{
    const QString linha = QStringLiteral("[%1] %2 - %3")
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), Tipo, Texto);
    FLog << linha;
    if (P.Vista)
        P.Vista->VistaLinhaLog(linha);
    if (Observador && P.Observador.OnMigMensagem)
        P.Observador.OnMigMensagem(Tipo, Texto);
}

// The count matters beyond display: a single warning is enough for FinalizaFeedback to write the
// log file.
void TMotorMigracoes::Aviso(const QString &Texto, bool Observador)
{
    ++FAvisos;
    RegistraLog(QStringLiteral("AVISO"), Texto, Observador);
}

// Has two phases. The first works out what is pending and opens no feedback; the second, entered
// only when there is something to do outside a diagnosis, takes the lock and applies. State is
// reset at the top, so one engine can run again.
void TMotorMigracoes::Executar()
{
    FErros = 0;
    FAvisos = 0;
    FLog.clear();
    FMigracoes.clear();
    FAplicadas.clear();
    FPendentes.clear();
    FComandosUsuario.clear();
    FAvisoEditada.clear();
    FVersaoExe = P.VersaoExe.isEmpty() ? CalculaVersaoExe() : P.VersaoExe;
    FNomeComputador = P.NomeComputador.isEmpty() ? QSysInfo::machineHostName() : P.NomeComputador;

    CarregaFonteMigracoes();

    // A diagnosis must create nothing, so it assumes the ledger is there; when the table cannot be
    // read, CarregarAplicadas withdraws that and every migration shows as pending.
    try {
        if (P.Diagnostico)
            FLivroDisponivel = true;
        else
            GarantirLivroMigracao();
        ParseMigracoes();
        CarregarAplicadas();
        CalculaPendentes();
    } catch (const std::exception &e) {
        Aviso(QStringLiteral("Falha preparando o livro de migracoes (") + MensagemDe(e) + QStringLiteral("). Aplicando tudo."));
        // With the flag off, the later steps neither read nor write the ledger nor take the lock,
        // and the second CalculaPendentes finds no rows, so everything stays pending.
        FLivroDisponivel = false;
        FPendentes.clear();
        for (int i = 0; i < int(FMigracoes.size()); ++i)
            FPendentes << i;
    }

    // A diagnosis leaves its result in FPendentes for the caller. With nothing pending there is
    // also no lock, no start or end feedback and no log file.
    if (P.Diagnostico || FPendentes.isEmpty())
        return;

    FTotalEtapas = std::max(1, int(FPendentes.size()));
    InicializaFeedback();
    try {
        if (AguardaTrava()) {
            // Another computer may have applied them while we waited.
            CarregarAplicadas();
            CalculaPendentes();
            if (!FPendentes.isEmpty()) {
                FTotalEtapas = std::max(1, int(FPendentes.size()));
                ExecuteScript();
                // The date is a sign of a complete update, so an error or a stop by the operator
                // leaves it unchanged and a later run can write it.
                if (FErros == 0 && !FParada)
                    GravaDataAtualizacao();
            } else {
                RegistraLog(QStringLiteral("INFO"), QStringLiteral("O outro terminal ja aplicou tudo - nada a fazer aqui"));
            }
        }
    } catch (const std::exception &e) {
        ++FErros;
        RegistraLog(QStringLiteral("ERRO"), QStringLiteral("ExecuteScript: ") + MensagemDe(e));
    }
    // Released before the closing feedback, so that other terminals do not wait for whatever the
    // view or the observer does there. It is also reached after an exception, which the catch
    // above has turned into an error count.
    LiberaTrava();
    FinalizaFeedback();
}

void TMotorMigracoes::CarregaFonteMigracoes()
{
    if (!P.FontePresente) {
        Aviso(QStringLiteral("Recurso MIGRACOES nao encontrado no executavel - somente o SQL avulso da aba Atualiza sera considerado"));
    } else {
        // Stateless makes a sequence cut off at the end of the data an error instead of a
        // remainder kept for a next call. The decoding happens in the conversion to QString, so
        // hasError only means something after it.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString t = dec(P.Fonte);
        if (dec.hasError()) {
            Aviso(QStringLiteral("Falha lendo o recurso MIGRACOES: ") + QStringLiteral("texto nao e UTF-8 valido"));
        } else {
            // A byte order mark is not a blank for Apara; left in place it would keep a header on
            // the first line from being recognised.
            if (t.startsWith(QChar(0xFEFF)))
                t.remove(0, 1);
            FComandosUsuario = DivideLinhas(t);
        }
    }
    if (!Apara(P.SqlAvulso).isEmpty()) {
        const QStringList avulso = DivideLinhas(P.SqlAvulso);
        RegistraLog(QStringLiteral("INFO"),
                    QStringLiteral("Aba Atualiza tem %1 linha(s) de SQL avulso - aplicadas apos as migracoes do recurso")
                        .arg(avulso.size()));
        FComandosUsuario << avulso;
    }
}

// Sets two flags the rest of the run relies on. Without the ledger there is no lock either, and
// everything is applied unrecorded; without the lock alone, the ledger still works but terminals
// are not coordinated. Neither failure stops the run.
void TMotorMigracoes::GarantirLivroMigracao()
{
    FLivroDisponivel = false;
    FTravaDisponivel = false;
    try {
        CriaTabelaGuardada(FConexao, SQL_CRIA_LIVRO, QStringLiteral("SCHEMA_MIGRACAO"));
        FLivroDisponivel = true;
    } catch (const std::exception &e) {
        DesfazSemErro(FConexao);
        Aviso(QStringLiteral("Nao foi possivel preparar SCHEMA_MIGRACAO (") + MensagemDe(e)
              + QStringLiteral("). Esta rodada aplica tudo, sem registrar."));
        return;
    }
    try {
        CriaTabelaGuardada(FConexao, SQL_CRIA_TRAVA, QStringLiteral("SCHEMA_MIGRACAO_LOCK"));
        // The row is committed at once, because other terminals can only update, and so lock, a
        // row they can see.
        try {
            // Reads the committed row only: never waits on the row another computer holds.
            FConexao.execute(QStringLiteral(
                "INSERT INTO SCHEMA_MIGRACAO_LOCK (ID) SELECT 1 FROM RDB$DATABASE "
                "WHERE NOT EXISTS (SELECT 1 FROM SCHEMA_MIGRACAO_LOCK WHERE ID = 1)"));
            FConexao.commit();
        } catch (const db::Error &e) {
            // Two computers inserting the row together: the other one's row is there.
            if (e.kind() != db::ErrorKind::UniqueViolation)
                throw;
            DesfazSemErro(FConexao);
        }
        FTravaDisponivel = true;
    } catch (const std::exception &e) {
        DesfazSemErro(FConexao);
        Aviso(QStringLiteral("Trava entre instancias indisponivel (") + MensagemDe(e)
              + QStringLiteral(") - seguindo sem coordenar com outros terminais."));
    }
}

// Turns the lines collected so far into a migration and resets the caller's state, passed by
// reference, for the next one.
void TMotorMigracoes::FechaMigracao(QStringList &Linhas, QString &IdAtual, QString &DescAtual, QChar &TipoAtual,
                                    QHash<QString, int> &Usos)
{
    // A block with no content gives no migration, so a header directly followed by another header
    // leaves no trace.
    if (TudoEmBranco(Linhas)) {
        Linhas.clear();
        return;
    }
    TMigracao m;
    m.Corpo = Linhas;
    m.Checksum = CalculaChecksum(Linhas);
    if (!IdAtual.isEmpty()) {
        m.ID = IdAtual;
        m.Descricao = DescAtual;
        m.Tipo = TipoAtual;
        m.Explicita = true;
    } else {
        // A block without a header is known by its content: moved elsewhere it keeps its ID,
        // edited it becomes a new migration and runs. The ID has 5 + 32 = 37 characters, within
        // the ledger's 60.
        m.ID = QStringLiteral("auto_") + m.Checksum;
        m.Descricao = DescreveBloco(Linhas);
        m.Tipo = QLatin1Char('U');
        m.Explicita = false;
    }
    // Repeats are numbered in source order: the second X becomes X_2 and the third X_3, while a
    // header X_2 that comes after them becomes X_2_2. The iterator must not be used after the
    // insertion below, which can rehash the table.
    auto it = Usos.find(m.ID);
    if (it != Usos.end()) {
        const QString original = m.ID;
        ++it.value();
        m.ID = original + QLatin1Char('_') + QString::number(it.value());
        // The new ID is taken too, so that a later header with that very ID is told apart.
        Usos[m.ID] += 1;
        if (m.Explicita)
            Aviso(QStringLiteral("ID de migracao REPETIDO: %1 (registrado como %2) - IDs explicitos devem ser unicos")
                      .arg(original, m.ID),
                  false);
        else
            Aviso(QStringLiteral("Bloco duplicado na fonte de migracoes (%1) - registrado como %2").arg(m.Descricao, m.ID),
                  false);
    } else {
        Usos.insert(m.ID, 1);
    }
    FMigracoes.push_back(std::move(m));
    Linhas.clear();
    IdAtual.clear();
    DescAtual.clear();
    TipoAtual = QLatin1Char('U');
}

// Reads two styles in one pass. Until the first header, COMMIT lines separate the blocks; from
// then on only headers do, and COMMIT lines stay in the body for ParticionaStatements to cut at.
void TMotorMigracoes::ParseMigracoes()
{
    FMigracoes.clear();
    bool cabecalhoVisto = false;
    QString idAtual, descAtual;
    QChar tipoAtual = QLatin1Char('U');
    QHash<QString, int> usos;
    QStringList linhas;
    const QVector<bool> dentro = ComecaDentroDeTexto(FComandosUsuario);

    for (int n = 0; n < FComandosUsuario.size(); ++n) {
        const QString &bruta = FComandosUsuario.at(n);
        const QString aparada = Apara(bruta);
        const QString maiuscula = aparada.toUpper();

        // A line that begins inside a comment or a quoted text is content even when it looks like
        // a header; otherwise a commented-out header would cut a migration in two.
        if (!dentro.at(n) && maiuscula.startsWith(MARCA_MIGRACAO)) {
            FechaMigracao(linhas, idAtual, descAtual, tipoAtual, usos);
            cabecalhoVisto = true;
            // The cut takes the mark to be 11 characters long, so the two change together. From
            // "R:VIEW_X | Recria a view" come type R, ID "VIEW_X" and description "Recria a view";
            // without the bar the description is empty.
            const QString cab = Apara(aparada.mid(11));
            const int bar = cab.indexOf(QLatin1Char('|'));
            QString id = bar < 0 ? Apara(cab) : Apara(cab.left(bar));
            const QString desc = bar < 0 ? QString() : Apara(cab.mid(bar + 1));
            QChar tipo = QLatin1Char('U');
            if (id.startsWith(QLatin1String("R:"), Qt::CaseInsensitive)) {
                tipo = QLatin1Char('R');
                id = Apara(id.mid(2));
            }
            // With no ID the block is named by its checksum, like one without a header, but COMMIT
            // no longer separates blocks because a header has been seen.
            if (id.isEmpty()) {
                Aviso(QStringLiteral("Cabecalho de migracao sem ID na linha %1 - bloco tratado como legado").arg(n + 1), false);
                idAtual.clear();
                descAtual.clear();
                tipoAtual = QLatin1Char('U');
            } else {
                idAtual = id;
                descAtual = desc;
                tipoAtual = tipo;
            }
        } else if (!cabecalhoVisto && EhLinhaCommit(bruta)) {
            FechaMigracao(linhas, idAtual, descAtual, tipoAtual, usos);
        } else {
            linhas << bruta;
        }
    }
    // The last block has no header or COMMIT after it to close it.
    FechaMigracao(linhas, idAtual, descAtual, tipoAtual, usos);
}

// "COMMIT", "COMMIT;" and "COMMIT WORK;" match in either case; a longer word such as "COMMITTED"
// does not.
bool TMotorMigracoes::EhLinhaCommit(const QString &Linha)
{
    const QString t = Apara(Linha).toUpper();
    return t == QLatin1String("COMMIT") || t.startsWith(QLatin1String("COMMIT;")) || t.startsWith(QLatin1String("COMMIT "));
}

// Trailing blanks and blank lines do not count, while indentation, case and comments do. Any
// change to this rule changes the stored identities: blocks without a header get new IDs and run
// again, repeatable migrations run again, and applied single ones are reported as edited.
QString TMotorMigracoes::NormalizaParaHash(const QStringList &Linhas)
{
    QString r;
    for (const QString &l : Linhas) {
        const QString d = AparaDireita(l);
        if (d.isEmpty())
            continue;
        r += d;
        r += QLatin1Char('\n');
    }
    return r;
}

// MD5 in hexadecimal has 32 characters, exactly the width of the CHECKSUM column.
QString TMotorMigracoes::CalculaChecksum(const QStringList &Linhas)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(NormalizaParaHash(Linhas).toUtf8(), QCryptographicHash::Md5).toHex());
}

// Describes a block from its first line that is more than decoration, without parsing SQL. A
// comment with words in it therefore wins over the statement below it. "UPDATE VENDAS_MASTER SET"
// gives "Atualizando VENDAS_MASTER (pode demorar)".
QString TMotorMigracoes::DescreveBloco(const QStringList &Linhas)
{
    static const QString moldura = QStringLiteral("\t *-/=");
    QString cabeca;
    for (const QString &l : Linhas) {
        const QString t = Apara(l);
        if (t.isEmpty())
            continue;
        bool soMoldura = true;
        for (QChar c : t)
            if (!moldura.contains(c)) {
                soMoldura = false;
                break;
            }
        if (soMoldura)
            continue;
        cabeca = t;
        break;
    }
    if (cabeca.isEmpty())
        return QStringLiteral("Bloco vazio");

    const QString up = cabeca.toUpper();
    // Takes the word starting at inicio, which callers give as the length of the keywords they
    // matched, such as 7 for "UPDATE ". It reads cabeca rather than the upper-case copy, so the
    // name keeps the script's spelling.
    auto nome = [&](int inicio) {
        int i = inicio;
        while (i < cabeca.size() && (cabeca.at(i) == QLatin1Char(' ') || cabeca.at(i) == QLatin1Char('\t')))
            ++i;
        int j = i;
        static const QString fim = QStringLiteral("\t\n\r (,;");
        while (j < cabeca.size() && !fim.contains(cabeca.at(j)))
            ++j;
        return cabeca.mid(i, j - i);
    };
    auto lenta = [](const QString &t) {
        return TabelasLentas().contains(t, Qt::CaseInsensitive) ? QStringLiteral(" (pode demorar)") : QString();
    };
    auto comeca = [&](const char *k) { return up.startsWith(QLatin1String(k)); };

    if (comeca("UPDATE ")) {
        const QString t = nome(7);
        return QStringLiteral("Atualizando ") + t + lenta(t);
    }
    if (comeca("INSERT INTO ")) {
        const QString t = nome(12);
        return QStringLiteral("Inserindo em ") + t + lenta(t);
    }
    if (comeca("DELETE FROM ")) {
        const QString t = nome(12);
        return QStringLiteral("Removendo de ") + t + lenta(t);
    }
    if (comeca("ALTER TABLE "))
        return QStringLiteral("Alterando ") + nome(12);
    if (comeca("CREATE TABLE "))
        return QStringLiteral("Criando tabela ") + nome(13);
    if (comeca("CREATE SEQUENCE "))
        return QStringLiteral("Criando sequence ") + nome(16);
    if (comeca("CREATE INDEX "))
        return QStringLiteral("Criando indice");
    if (comeca("CREATE OR ALTER TRIGGER"))
        return QStringLiteral("Criando/alterando trigger");
    if (comeca("CREATE TRIGGER"))
        return QStringLiteral("Criando trigger");
    if (comeca("CREATE FUNCTION"))
        return QStringLiteral("Criando function");
    if (comeca("SET TERM"))
        return QStringLiteral("Bloco com EXECUTE BLOCK");
    if (comeca("EXECUTE BLOCK"))
        return QStringLiteral("Executando EXECUTE BLOCK");
    if (cabeca.size() < 71)
        return cabeca;
    // 67 characters plus the dots make 70, the longest text that passes uncut above.
    return cabeca.left(67) + QStringLiteral("...");
}

// Cuts twice: first at COMMIT lines, then at lines ending in ";". The finer cut is what lets
// ExecutaMigracao commit step by step and name the statement that failed.
std::vector<TStatementMigracao> TMotorMigracoes::ParticionaStatements(const QStringList &Linhas)
{
    std::vector<QStringList> blocos;
    QStringList atual;
    for (const QString &l : Linhas) {
        if (EhLinhaCommit(l)) {
            if (!TudoEmBranco(atual))
                blocos.push_back(atual);
            atual.clear();
        } else {
            atual << l;
        }
    }
    if (!TudoEmBranco(atual))
        blocos.push_back(atual);

    std::vector<TStatementMigracao> r;
    auto junta = [&](const QStringList &st) {
        r.push_back({st.join(QLatin1Char('\n')), DescreveBloco(st)});
    };
    for (const QStringList &b : blocos) {
        bool temSetTerm = false;
        // A block that changes the terminator goes through whole, since the ";" inside its
        // procedural code do not end statements.
        for (const QString &l : b)
            if (Apara(l).toUpper().startsWith(QLatin1String("SET TERM"))) {
                temSetTerm = true;
                break;
            }
        if (temSetTerm) {
            junta(b);
            continue;
        }
        // A ";" at a line's end inside a "/* */" comment or quoted text ends no statement.
        const QVector<bool> dentro = ComecaDentroDeTexto(b);
        QStringList st;
        for (int k = 0; k < b.size(); ++k) {
            const QString &l = b.at(k);
            const QString t = Apara(l);
            if (st.isEmpty() && t.isEmpty())
                continue;
            st << l;
            // Entry k + 1 is the state at the end of line k. With "UPDATE T SET A = 'x;" and "y';"
            // it is true after the first line, so the quoted ";" is passed over and both lines
            // form one statement.
            if (t.endsWith(QLatin1Char(';')) && !t.startsWith(QLatin1String("--")) && !dentro.at(k + 1)) {
                junta(st);
                st.clear();
            }
        }
        // The last statement of a block may lack its ";".
        if (!TudoEmBranco(st))
            junta(st);
    }
    return r;
}

void TMotorMigracoes::CarregarAplicadas()
{
    FAplicadas.clear();
    FOrdemLivro.clear();
    FDescricaoLivro.clear();
    if (!FLivroDisponivel)
        return;
    try {
        db::Query q(FConexao);
        q.exec(QStringLiteral("SELECT ID, SITUACAO, CHECKSUM, TENTATIVAS, APLICADA_EM, DURACAO_MS, ERRO "
                              "FROM SCHEMA_MIGRACAO ORDER BY ORDEM, ID"));
        while (q.next()) {
            TMigracaoAplicada a;
            const QString id = Apara(q.field(0).asString());
            const QString sit = Apara(q.field(1).asString());
            // A row without a situation counts as failed, so its migration runs again.
            a.Situacao = sit.isEmpty() ? QLatin1Char('E') : sit.at(0);
            a.Checksum = Apara(q.field(2).asString());
            a.Tentativas = int(q.field(3).asInt());
            a.AplicadaEm = q.field(4).isNull() ? QDateTime() : q.field(4).asDateTime();
            a.DuracaoMs = int(q.field(5).asInt());
            a.Erro = q.field(6).asString();
            // Keeps the ledger's order, which the hash loses, for listing orphans in Estado. Both
            // containers are filled together, so each ID listed here has an entry in FAplicadas.
            if (!FAplicadas.contains(id))
                FOrdemLivro << id;
            FAplicadas.insert(id, a);
        }
        q.close();
    } catch (const std::exception &e) {
        // Rows read before the failure are dropped: a partial ledger would mix known and unknown
        // migrations. With the flag off, everything counts as pending and nothing is recorded.
        FAplicadas.clear();
        FOrdemLivro.clear();
        FLivroDisponivel = false;
        Aviso(QStringLiteral("Falha lendo SCHEMA_MIGRACAO (") + MensagemDe(e) + QLatin1Char(')'));
    }
}

// Anything not marked 'O' is pending, which is how failed migrations get retried. An applied
// repeatable one is pending again when its checksum differs, and an applied single one never is:
// an edit only brings a warning. FAvisoEditada keeps that warning to one per run, since this is
// called both before and after waiting for the lock.
void TMotorMigracoes::CalculaPendentes()
{
    FPendentes.clear();
    for (int i = 0; i < int(FMigracoes.size()); ++i) {
        const TMigracao &m = FMigracoes[size_t(i)];
        const TMigracaoAplicada *a = AplicadaDe(m.ID);
        bool pendente;
        if (!a || a->Situacao != QLatin1Char('O'))
            pendente = true;
        else if (m.Tipo == QLatin1Char('R'))
            pendente = a->Checksum.compare(m.Checksum, Qt::CaseInsensitive) != 0;
        else {
            pendente = false;
            if (!a->Checksum.isEmpty() && a->Checksum.compare(m.Checksum, Qt::CaseInsensitive) != 0
                && !FAvisoEditada.contains(m.ID)) {
                FAvisoEditada.insert(m.ID);
                Aviso(QStringLiteral("Migracao %1 foi EDITADA depois de aplicada - nao sera reaplicada. "
                                     "Correcao deve virar migracao nova.")
                          .arg(m.ID),
                      false);
            }
        }
        if (pendente)
            FPendentes << i;
    }
}

// Takes the lock by updating row 1 and leaving the transaction open. It needs its own connection,
// because the main one commits after nearly every statement and a commit would free the row.
bool TMotorMigracoes::TentaTravar()
{
    // With nothing to lock on, the run goes ahead uncoordinated.
    if (!FLivroDisponivel || !FTravaDisponivel)
        return true;
    try {
        if (!FConnTrava) {
            auto c = std::make_unique<db::Connection>();
            c->open(FConexao.params());
            FConnTrava = std::move(c);
            FTxTrava = FConnTrava->newTransaction(db::TxOptions::readCommittedNoWait());
        }
        // Each attempt starts a new transaction. It does not wait, so a row held elsewhere fails
        // at once and the pausing is left to AguardaTrava.
        if (FTxTrava->isActive())
            FTxTrava->rollback();
        FTxTrava->start();
        db::Query q(*FConnTrava, FTxTrava.get());
        q.exec(QStringLiteral("UPDATE SCHEMA_MIGRACAO_LOCK SET DONO = :DONO, DESDE = CURRENT_TIMESTAMP WHERE ID = 1"),
               {{QStringLiteral("DONO"), (FNomeComputador + QStringLiteral(" / ") + FVersaoExe).left(120)}});
        // The transaction stays open on purpose; LiberaTrava ends it.
        return true;
    } catch (...) {
        // Any failure counts as "held by someone else", including one to connect, so the caller
        // keeps trying until its time limit.
        try {
            if (FTxTrava)
                FTxTrava->rollback();
        } catch (...) {
        }
        return false;
    }
}

// False means that nothing may be applied here, either because the operator stopped the wait or
// because the limit passed. The first attempt is silent, so a free lock leaves no waiting message.
bool TMotorMigracoes::AguardaTrava()
{
    if (TentaTravar())
        return true;
    RegistraLog(QStringLiteral("INFO"), QStringLiteral("Outro terminal esta atualizando o banco - aguardando"));
    QElapsedTimer desde;
    desde.start();
    for (;;) {
        const int seg = int(desde.elapsed() / 1000);
        if (ParadaPedida()) {
            RegistraLog(QStringLiteral("AVISO"),
                        QStringLiteral("Atualizacao interrompida pelo operador enquanto aguardava outro terminal - "
                                       "nada foi aplicado aqui"));
            return false;
        }
        // Checked after a failed attempt, so a limit of 0 still gives one try before giving up.
        if (seg >= P.EsperaMaxSeg) {
            Aviso(QStringLiteral("Desisti de esperar apos %1 min: outro terminal segue atualizando o banco. "
                                 "Nada foi aplicado aqui - sera tentado no proximo login.")
                      .arg(P.EsperaMaxSeg / 60));
            return false;
        }
        const QString txt = QStringLiteral("Outro terminal esta atualizando o banco. Aguardando... (%1 s)").arg(seg);
        MostraOperacao(txt);
        // Step 0 of 0 marks waiting, as real steps count from 1.
        if (P.Observador.OnMigPasso)
            P.Observador.OnMigPasso(0, 0, txt);
        Eventos();
        if (P.Vista) {
            // Keep the window alive while pausing.
            QElapsedTimer pausa;
            pausa.start();
            while (pausa.elapsed() < P.IntervaloEsperaMs) {
                // Sleeps in slices of at most 50 ms with events in between: an interval of 120 ms
                // becomes about 50, 50 and 20.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(50, P.IntervaloEsperaMs - pausa.elapsed())));
                Eventos();
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(P.IntervaloEsperaMs));
        }
        if (TentaTravar())
            return true;
    }
}

// The commit frees the row for the next terminal. The transaction object goes before the
// connection it belongs to. Errors are swallowed because closing the connection releases the row
// anyway, and a second call finds both pointers empty.
void TMotorMigracoes::LiberaTrava()
{
    if (FTxTrava) {
        try {
            if (FTxTrava->isActive())
                FTxTrava->commit();
        } catch (...) {
        }
    }
    FTxTrava.reset();
    if (FConnTrava) {
        try {
            FConnTrava->close();
        } catch (...) {
        }
        FConnTrava.reset();
    }
}

void TMotorMigracoes::ExecuteScript()
{
    try {
        AplicaMigracoes();
        AvancaProgresso(100);
    } catch (const std::exception &e) {
        FExecutandoUsuario = false;
        ++FErros;
        RegistraLog(QStringLiteral("ERRO"), QStringLiteral("ExecuteScript: ") + MensagemDe(e));
    }
    // Ends whatever transaction is still open on the main connection. The migrations have
    // committed or rolled back their own work by now, so a failure here is not counted.
    try {
        FConexao.commit();
    } catch (...) {
    }
}

// Runs the pending migrations in source order. A failed one is recorded and counted, and the next
// still runs; only the operator's stop ends the loop early.
void TMotorMigracoes::AplicaMigracoes()
{
    RegistraLog(QStringLiteral("INFO"),
                QStringLiteral("%1 migracao(oes) pendente(s) de %2 no total (livro: %3)")
                    .arg(QString::number(FPendentes.size()), QString::number(FMigracoes.size()),
                         FLivroDisponivel ? QStringLiteral("True") : QStringLiteral("False")));
    int ok = 0, falhas = 0;
    FExecutandoUsuario = true;
    // Lowers the flag on every way out, exceptions included; while it is up, the worker treats a
    // statement's error as the migration's failure instead of a mere warning.
    struct Fim {
        std::atomic<bool> &f;
        ~Fim() { f = false; }
    } fim{FExecutandoUsuario};
    const QVector<int> pendentes = FPendentes;
    for (int k = 0; k < pendentes.size(); ++k) {
        if (ParadaPedida()) {
            FParada = true;
            RegistraLog(QStringLiteral("AVISO"),
                        QStringLiteral("Atualizacao interrompida pelo operador: %1 migracao(oes) ficam para o proximo login")
                            .arg(pendentes.size() - k));
            break;
        }
        const TMigracao &m = FMigracoes[size_t(pendentes[k])];
        // The ledger gets the position in the source, the view the position among the pending. If
        // only the 5th and 8th migrations are pending, the second step shows 2 and records 8.
        const int ordem = pendentes[k] + 1;
        DefineEtapa(k + 1, m.Descricao);
        QElapsedTimer t;
        t.start();
        QString erro;
        // Holds back the worker's error lines until the outcome is known, so a first attempt that
        // the retry makes good leaves no error in the log.
        FSegurarFila = true;
        bool sucesso = ExecutaMigracao(m, ordem, t, erro);
        if (!sucesso && !FParada && EhSobraDeExecucaoInterrompida(erro)) {
            // What a program killed in the middle of its run left behind is gone once the
            // engine has met it: one more attempt, before anything is reported.
            {
                std::lock_guard<std::mutex> g(FFilaMutex);
                FFilaLog.clear();
            }
            RegistraLog(QStringLiteral("INFO"),
                        QStringLiteral("[%1] falhou por sobra de uma execucao interrompida (%2) - tentando de novo")
                            .arg(m.ID, TextoUmaLinha(erro)),
                        false);
            // The retry starts again from the first statement, though earlier ones may have been
            // committed by the first attempt; the same happens at the next login after a failure.
            // Statements before the last therefore have to bear being run twice. The clock is not
            // restarted, so the duration covers both attempts.
            sucesso = ExecutaMigracao(m, ordem, t, erro);
        }
        FSegurarFila = false;
        DescarregaFilaLog();
        if (FParada && !sucesso) {
            // Stopped by the operator in the middle: nothing of it is recorded, it stays pending.
            RegistraLog(QStringLiteral("AVISO"),
                        QStringLiteral("Atualizacao interrompida pelo operador durante [%1]: ela e as %2 seguinte(s) "
                                       "ficam para o proximo login")
                            .arg(m.ID)
                            .arg(pendentes.size() - k - 1));
            break;
        }
        if (sucesso) {
            ++ok;
        } else {
            RegistraLog(QStringLiteral("ERRO"), QStringLiteral("[%1] %2").arg(m.ID, erro));
            // Uses a new transaction, as the failed migration's own was rolled back. FErros goes
            // up here only: the worker's error lines are logged without counting.
            RegistraMigracao(m, ordem, false, t.elapsed(), erro);
            ++falhas;
            ++FErros;
        }
    }
    RegistraLog(QStringLiteral("INFO"),
                QStringLiteral("Migracoes aplicadas: %1 ok, %2 com erro (retentam no proximo login)").arg(ok).arg(falhas));
}

bool TMotorMigracoes::EhSobraDeExecucaoInterrompida(const QString &Erro)
{
    // Firebird's words for metadata still held by the transaction of a program that died: its
    // index half made, its system rows, its locks. A duplicate in an application table is a
    // real error and is not run again here.
    static const char *const sinais[] = {"cannot create index", "in use", "lock conflict", "deadlock",
                                         "update conflicts"};
    for (const char *s : sinais)
        if (Erro.contains(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    // Both words are needed: a duplicate in an index named "RDB$INDEX_5" is retried, one in
    // "PK_CLIENTES" is not.
    return Erro.contains(QLatin1String("duplicate value"), Qt::CaseInsensitive)
        && Erro.contains(QLatin1String("RDB$"), Qt::CaseInsensitive);
}

QString TMotorMigracoes::TextoUmaLinha(const QString &Texto)
{
    QString t = Texto;
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.simplified();
}

// Runs one piece of SQL on a worker thread and returns the first error, or an empty text on
// success. Until the join the connection belongs to the worker, so nothing called from the waiting
// loop may use it. Commit false leaves the transaction open for the caller to finish.
QString TMotorMigracoes::RodaStatement(const QString &Sql, bool Commit)
{
    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        bool feito = false;
        QString erro;
    };
    auto e = std::make_shared<Estado>();
    {
        std::lock_guard<std::mutex> g(FFilaMutex);
        FErroMigracao.clear();
    }
    std::thread worker([this, e, Sql, Commit] {
        QString erro;
        try {
            db::ScriptRunner r(FConexao);
            r.onError = [this](const db::ScriptError &se) {
                std::lock_guard<std::mutex> g(FFilaMutex);
                const QString msg = se.error.message();
                // Only the first error becomes the result, since later ones are often its
                // consequences; all of them are queued for the log.
                if (FExecutandoUsuario) {
                    if (FErroMigracao.isEmpty())
                        FErroMigracao = msg;
                    FFilaLog.emplace_back(QStringLiteral("ERRO"), QStringLiteral("SQL Usuario: ") + msg);
                } else {
                    FFilaLog.emplace_back(QStringLiteral("AVISO"), msg);
                }
            };
            // A statement with an error commits nothing: the migration's caller rolls it back.
            if (r.run(Sql) == 0 && Commit)
                FConexao.commit();
        } catch (const std::exception &x) {
            erro = MensagemDe(x);
            // An empty text means success to the caller, so a failure without a message needs one.
            if (erro.isEmpty())
                erro = QStringLiteral("falha sem mensagem");
        } catch (...) {
            erro = QStringLiteral("falha desconhecida");
        }
        {
            std::lock_guard<std::mutex> g(e->m);
            e->erro = erro;
            e->feito = true;
        }
        e->cv.notify_all();
    });
    if (P.Vista) {
        // Let the window live while the statement runs; return the moment it is done.
        for (;;) {
            Eventos();
            DescarregaFilaLog();
            std::unique_lock<std::mutex> lk(e->m);
            // The predicate covers a worker that finished before the wait began, when the
            // notification has already passed. The lock is released at the end of each round, so
            // the worker is not held up while events run.
            if (e->cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return e->feito; }))
                break;
        }
    }
    worker.join();
    // Lines queued after the loop's last round would otherwise stay for the next statement. After
    // the join e->erro can be read without its mutex.
    DescarregaFilaLog();
    if (!e->erro.isEmpty())
        return e->erro;
    std::lock_guard<std::mutex> g(FFilaMutex);
    return FErroMigracao;
}

void TMotorMigracoes::DescarregaFilaLog()
{
    if (FSegurarFila)
        return;
    // The queue is swapped out under the mutex and logged after it is released: logging calls the
    // view and the observer, and the worker must not be blocked by them. Warnings go through Aviso
    // so that they are counted.
    std::vector<std::pair<QString, QString>> fila;
    {
        std::lock_guard<std::mutex> g(FFilaMutex);
        fila.swap(FFilaLog);
    }
    for (const auto &[tipo, texto] : fila) {
        if (tipo == QLatin1String("AVISO"))
            Aviso(texto);
        else
            RegistraLog(tipo, texto);
    }
}

// True means that the last statement and the ledger row were committed. On false the open
// transaction has been rolled back and ErroTexto says why, but statements committed before it stay
// in the database. A body with no statements goes straight to the ledger as applied.
bool TMotorMigracoes::ExecutaMigracao(const TMigracao &M, int Ordem, const QElapsedTimer &Relogio, QString &ErroTexto)
{
    ErroTexto.clear();
    const std::vector<TStatementMigracao> sts = ParticionaStatements(M.Corpo);
    const int n = int(sts.size());
    // Each statement is committed as it ends, but the last one: its work and the migration's
    // ledger row are committed together, so a program killed in between leaves the migration
    // either whole and recorded or pending.
    for (int i = 0; i < n; ++i) {
        const TStatementMigracao &s = sts[size_t(i)];
        if (ParadaPedida()) {
            FParada = true;
            DesfazSemErro(FConexao);
            ErroTexto = QStringLiteral("interrompida pelo operador");
            return false;
        }
        MostraOperacao(n > 1 ? QStringLiteral("%1  (%2/%3 - %4)")
                                   .arg(M.Descricao, QString::number(i + 1), QString::number(n), s.Descricao)
                             : M.Descricao);
        Eventos();
        // With three statements, the first and second are committed by the worker and the third is
        // left open for the commit at the end.
        const QString erro = RodaStatement(s.Texto, i + 1 < n);
        if (erro.isEmpty())
            continue;
        DesfazSemErro(FConexao);
        // This error gets its own text because repeating the migration cannot help: the table
        // takes no more changes until the database is compacted.
        if (TManutencaoBanco::EhLimiteDeFormatos(erro))
            ErroTexto = QStringLiteral("a tabela %1 atingiu o limite de %2 alterações de estrutura do Firebird. "
                                       "Compacte o banco: Configurações > Comandos > Compactar o Banco. "
                                       "(statement %3 de %4: %5)")
                            .arg(TManutencaoBanco::TabelaDoErro(erro), QString::number(TManutencaoBanco::FORMATOS_LIMITE),
                                 QString::number(i + 1), QString::number(n), erro);
        else
            ErroTexto = QStringLiteral("statement %1 de %2 (%3): %4")
                            .arg(QString::number(i + 1), QString::number(n), s.Descricao, erro);
        return false;
    }
    // A stop that arrives during the last statement still undoes it, as it is not yet committed.
    if (ParadaPedida()) {
        FParada = true;
        DesfazSemErro(FConexao);
        ErroTexto = QStringLiteral("interrompida pelo operador");
        return false;
    }
    EscreveLivro(M, Ordem, true, Relogio.elapsed(), QString());
    try {
        FConexao.commit(); // a commit that fails is rolled back, ledger row included
        return true;
    } catch (const std::exception &e) {
        // Firebird does part of the work of a DDL statement at commit, so an error of the last
        // statement may first show here; that is why the message names that statement. std::max(n,
        // 1) avoids "0 de 0" for an empty body.
        DesfazSemErro(FConexao);
        const QString erro = MensagemDe(e);
        const QString desc = n > 0 ? sts[size_t(n - 1)].Descricao : DescreveBloco(M.Corpo);
        if (TManutencaoBanco::EhLimiteDeFormatos(erro))
            ErroTexto = QStringLiteral("a tabela %1 atingiu o limite de %2 alterações de estrutura do Firebird. "
                                       "Compacte o banco: Configurações > Comandos > Compactar o Banco. "
                                       "(statement %3 de %4: %5)")
                            .arg(TManutencaoBanco::TabelaDoErro(erro), QString::number(TManutencaoBanco::FORMATOS_LIMITE),
                                 QString::number(std::max(n, 1)), QString::number(std::max(n, 1)), erro);
        else
            ErroTexto = QStringLiteral("statement %1 de %2 (%3): %4")
                            .arg(QString::number(std::max(n, 1)), QString::number(std::max(n, 1)), desc, erro);
        return false;
    }
}

void TMotorMigracoes::EscreveLivro(const TMigracao &M, int Ordem, bool Sucesso, qint64 DuracaoMs, const QString &Erro)
{
    // Written on the migration's own open transaction; the caller commits.
    if (!FLivroDisponivel)
        return;
    try {
        const TMigracaoAplicada *a = AplicadaDe(M.ID);
        // Counts from the row loaded before the run, which is not refreshed in between, so the
        // immediate retry in AplicaMigracoes does not add to it: a stored 2 becomes 3 either way.
        const int tentativas = a ? a->Tentativas + 1 : 1;
        // MATCHING (ID) keeps one row per migration, so a later success overwrites the earlier
        // error. Texts are cut to their columns' widths, because Firebird refuses longer ones, and
        // the duration is capped at the largest INTEGER.
        FConexao.execute(
            QStringLiteral("UPDATE OR INSERT INTO SCHEMA_MIGRACAO (ID, ORDEM, DESCRICAO, TIPO, CHECKSUM, SITUACAO, "
                           "APLICADA_EM, DURACAO_MS, TENTATIVAS, ERRO, VERSAO_EXE) VALUES (:ID, :ORDEM, :DESCRICAO, "
                           ":TIPO, :CHECKSUM, :SITUACAO, :APLICADA_EM, :DURACAO_MS, :TENTATIVAS, :ERRO, :VERSAO_EXE) "
                           "MATCHING (ID)"),
            {{QStringLiteral("ID"), ChaveLivro(M.ID)},
             {QStringLiteral("ORDEM"), Ordem},
             {QStringLiteral("DESCRICAO"), M.Descricao.left(200)},
             {QStringLiteral("TIPO"), QString(M.Tipo)},
             {QStringLiteral("CHECKSUM"), M.Checksum.left(32)},
             {QStringLiteral("SITUACAO"), Sucesso ? QStringLiteral("O") : QStringLiteral("E")},
             {QStringLiteral("APLICADA_EM"), QDateTime::currentDateTime()},
             {QStringLiteral("DURACAO_MS"), int(std::min<qint64>(DuracaoMs, 2147483647))},
             {QStringLiteral("TENTATIVAS"), tentativas},
             {QStringLiteral("ERRO"), Sucesso ? QString(QLatin1String("")) : Erro.left(1000)},
             {QStringLiteral("VERSAO_EXE"), FVersaoExe.left(30)}});
    } catch (const std::exception &e) {
        // The migration still goes through, unrecorded, as when the ledger cannot be written.
        Aviso(QStringLiteral("Nao foi possivel registrar a migracao %1 no livro: %2").arg(M.ID, MensagemDe(e)));
    }
}

void TMotorMigracoes::RegistraMigracao(const TMigracao &M, int Ordem, bool Sucesso, qint64 DuracaoMs, const QString &Erro)
{
    // A failed attempt: recorded on a transaction of its own.
    if (!FLivroDisponivel)
        return;
    // Clears the transaction first, so that no remains of the failed migration are committed along
    // with its row.
    DesfazSemErro(FConexao);
    EscreveLivro(M, Ordem, Sucesso, DuracaoMs, Erro);
    try {
        FConexao.commit();
    } catch (const std::exception &e) {
        DesfazSemErro(FConexao);
        Aviso(QStringLiteral("Nao foi possivel registrar a migracao %1 no livro: %2").arg(M.ID, MensagemDe(e)));
    }
}

// A courtesy to the rest of the system: any failure is rolled back and passed over in silence,
// since the migrations themselves are already committed. The column is looked up first because
// CONFIG may not have it.
void TMotorMigracoes::GravaDataAtualizacao()
{
    try {
        const bool temColuna = !FConexao
                                    .scalar(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                                           "'CONFIG' AND RDB$FIELD_NAME = 'DATA_ATUALIZACAO'"))
                                    .isNull();
        if (!temColuna)
            return;
        FConexao.execute(QStringLiteral("UPDATE CONFIG SET DATA_ATUALIZACAO = :D"),
                         {{QStringLiteral("D"), P.DataPrograma.isValid() ? P.DataPrograma : DataDoPrograma()}});
        FConexao.commit();
    } catch (...) {
        DesfazSemErro(FConexao);
    }
}

void TMotorMigracoes::MostraOperacao(const QString &Texto)
{
    // Kept so that TempoTique can report the current operation together with the elapsed time.
    FOperacao = Texto;
    if (P.Vista)
        P.Vista->VistaOperacao(Texto);
}

void TMotorMigracoes::InicializaFeedback()
{
    FInicio = QDateTime::currentDateTime();
    FRelogio.start();
    FEtapaAtual = 0;
    // Later divisions use this total, so it must never be 0.
    FTotalEtapas = std::max(1, FTotalEtapas);
    FOperacao = QStringLiteral("Preparando...");
    // FLog already holds the lines written before the feedback began, so the view can show them
    // from the start. The last argument is true when no observer is attached.
    if (P.Vista)
        P.Vista->VistaInicio(FTotalEtapas, FLog, !P.Observador.Tem());
    if (P.Observador.OnMigIniciar)
        P.Observador.OnMigIniciar(FTotalEtapas);
    Eventos();
}

void TMotorMigracoes::DefineEtapa(int Etapa, const QString &Texto)
{
    FEtapaAtual = Etapa;
    if (P.Vista)
        P.Vista->VistaEtapa(Etapa, FTotalEtapas);
    MostraOperacao(Texto);
    if (P.Observador.OnMigPasso)
        P.Observador.OnMigPasso(Etapa, FTotalEtapas, Texto);
    // Shows the steps already finished, not the one starting: step 3 of 8 gives 2 / 8, or 25.
    if (P.Vista)
        P.Vista->VistaProgresso(Arredonda(double(Etapa - 1) / FTotalEtapas * 100.0));
    Eventos();
}

void TMotorMigracoes::AvancaProgresso(int Percentual)
{
    // Rounding halves to even makes the two parts add up: at the end of step 8 of 8, 87.5 becomes
    // 88 and 12.5 becomes 12, giving 100 where rounding up would give 101. Before the first step
    // the first part is negative, which the clamp hides.
    const int v = Arredonda(double(FEtapaAtual - 1) / FTotalEtapas * 100.0) + Arredonda(double(Percentual) / FTotalEtapas);
    if (P.Vista)
        P.Vista->VistaProgresso(std::clamp(v, 0, 100));
}

// Gives the whole seconds since the feedback began and passes them to the observer; -1 means the
// clock has not been started.
int TMotorMigracoes::TempoTique()
{
    if (!FRelogio.isValid())
        return -1;
    const int seg = int(FRelogio.elapsed() / 1000);
    if (P.Observador.OnMigTempo)
        P.Observador.OnMigTempo(seg, FOperacao);
    return seg;
}

void TMotorMigracoes::FinalizaFeedback()
{
    if (P.Vista) {
        P.Vista->VistaPararTempo();
        P.Vista->VistaProgresso(100);
    }
    // Written before the conclusion is announced, so that FArquivoLog is already set when the view
    // or the observer reacts. A run without errors or warnings leaves no file.
    if (FErros + FAvisos > 0)
        GravaLogArquivo();
    // Either the view or the observer announces the end, not both. An observer without this
    // callback gets no conclusion, and the view stays silent then too.
    if (!P.Observador.Tem()) {
        if (P.Vista)
            P.Vista->VistaConclusao(FErros);
    } else if (P.Observador.OnMigConcluir) {
        P.Observador.OnMigConcluir(FErros, FAvisos);
    }
}

void TMotorMigracoes::GravaLogArquivo()
{
    try {
        const QString pasta = TLog::PastaDoDia();
        QDir().mkpath(pasta);
        // The folder is joined without a separator, so PastaDoDia has to end in one. The name is
        // precise to the second, and a second log within it replaces the first.
        const QString nome = pasta + QStringLiteral("Atualizacao_") + QTime::currentTime().toString(QStringLiteral("HHmmss"))
                           + QStringLiteral(".log");
        QFile f(nome);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QByteArray dados;
        for (const QString &l : std::as_const(FLog))
            dados += (l + QStringLiteral("\r\n")).toUtf8();
        // The path is published only when every byte was accepted; any failure just leaves it
        // unset.
        if (f.write(dados) == dados.size())
            FArquivoLog = nome;
    } catch (...) {
    }
}

// Joins script and ledger into one list: first the script's migrations in source order, then the
// ledger rows whose migration is gone. It relies on the lists a previous Executar left behind.
QVector<TLinhaEstado> TMotorMigracoes::Estado() const
{
    QVector<TLinhaEstado> r;
    QSet<QString> doScript;
    for (int i = 0; i < int(FMigracoes.size()); ++i) {
        const TMigracao &m = FMigracoes[size_t(i)];
        // Stores the cut key rather than the full ID, or a migration with an ID over 60 characters
        // would also be listed as an orphan.
        doScript.insert(ChaveLivro(m.ID));
        TLinhaEstado l;
        l.Ordem = i + 1;
        l.ID = m.ID;
        l.Descricao = m.Descricao;
        l.Tipo = m.Tipo == QLatin1Char('R') ? QStringLiteral("repetivel") : QStringLiteral("unica");
        if (const TMigracaoAplicada *a = AplicadaDe(m.ID)) {
            l.Tentativas = a->Tentativas;
            l.AplicadaEm = a->AplicadaEm;
            l.DuracaoMs = a->DuracaoMs;
            l.Erro = a->Erro;
            l.Situacao = a->Situacao == QLatin1Char('O') ? QStringLiteral("APLICADA") : QStringLiteral("ERRO");
            // An applied migration that is pending again is a repeatable one whose content
            // changed. A failed one keeps "ERRO", although it is pending as well.
            if (l.Situacao == QLatin1String("APLICADA") && EstaPendente(i))
                l.Situacao = QStringLiteral("PENDENTE");
        } else {
            l.Situacao = QStringLiteral("PENDENTE");
        }
        r << l;
    }
    for (const QString &id : FOrdemLivro) {
        if (doScript.contains(id))
            continue;
        const TMigracaoAplicada &a = FAplicadas[id];
        TLinhaEstado l;
        l.Ordem = 0;
        l.ID = id;
        l.Descricao = QStringLiteral("(nao existe mais na fonte)");
        l.Tipo = QStringLiteral("unica");
        l.Situacao = QStringLiteral("ORFA");
        l.Tentativas = a.Tentativas;
        l.AplicadaEm = a.AplicadaEm;
        l.DuracaoMs = a.DuracaoMs;
        l.Erro = a.Erro;
        r << l;
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// TMigracoes

bool TMigracoes::FModoDiagnostico = false;
TMigIniciar TMigracoes::OnMigIniciar;
TMigPasso TMigracoes::OnMigPasso;
TMigMensagem TMigracoes::OnMigMensagem;
TMigConcluir TMigracoes::OnMigConcluir;
TMigTempo TMigracoes::OnMigTempo;
int TMigracoes::EsperaMaxSegPadrao = TMotorMigracoes::ESPERA_MAX_SEG;

namespace {
// Atomic, so that the stop can be requested from another thread while a run is under way. It stays
// set until LimparParada is called.
std::atomic<bool> gParadaPedida{false};
}

void TMigracoes::PedirParada() { gParadaPedida = true; }
void TMigracoes::LimparParada() { gParadaPedida = false; }
bool TMigracoes::ParadaPedida() { return gParadaPedida; }

// Hands out a copy of the callbacks as they are now; replacing them later does not reach an engine
// already built with the copy.
TObservadorMigracao TMigracoes::Observador()
{
    TObservadorMigracao o;
    o.OnMigIniciar = TMigracoes::OnMigIniciar;
    o.OnMigPasso = TMigracoes::OnMigPasso;
    o.OnMigMensagem = TMigracoes::OnMigMensagem;
    o.OnMigConcluir = TMigracoes::OnMigConcluir;
    o.OnMigTempo = TMigracoes::OnMigTempo;
    return o;
}

namespace {

// Runs the engine as a diagnosis of the script against the ledger (changes nothing) and
// hands it to ler while it still holds its lock; failures reach the caller.
template <typename Ler>
void Diagnosticar(db::Connection &Conexao, const QByteArray &Fonte, Ler ler)
{
    TParametrosMotor p;
    p.Fonte = Fonte;
    // A null array means that there is no source, which the engine reports with a warning; an
    // empty one that is not null is a source without migrations.
    p.FontePresente = !Fonte.isNull();
    p.Diagnostico = true;
    p.Observador = TMigracoes::Observador();
    TMotorMigracoes m(Conexao, std::move(p));
    m.Executar();
    ler(m);
}
} // namespace

bool TMigracoes::TemObservador()
{
    return Observador().Tem();
}

void TMigracoes::LimparObservador()
{
    OnMigIniciar = nullptr;
    OnMigPasso = nullptr;
    OnMigMensagem = nullptr;
    OnMigConcluir = nullptr;
    OnMigTempo = nullptr;
}

// An empty optional means the count failed, with the reason in Erro, and is not the same as 0. A
// ledger table that does not exist yet is no failure: the whole script then counts as pending.
std::optional<int> TMigracoes::ContarPendentes(db::Connection &Conexao, QString &Erro, const QByteArray &Fonte)
{
    Erro.clear();
    std::optional<int> r;
    FModoDiagnostico = true;
    try {
        // The diagnosis reads a ledger it cannot reach as empty: the database answers first.
        Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"));
        Diagnosticar(Conexao, Fonte, [&](TMotorMigracoes &m) { r = m.Migracoes().empty() ? 0 : int(m.Pendentes().size()); });
    } catch (const db::Error &e) {
        Erro = e.message();
        r.reset();
    } catch (const std::exception &e) {
        Erro = QString::fromUtf8(e.what());
        r.reset();
    } catch (...) {
        Erro = QStringLiteral("falha desconhecida");
        r.reset();
    }
    // Reached on every path, because the handlers above let no exception through; the mode would
    // otherwise stay on after a failure.
    FModoDiagnostico = false;
    return r;
}

// Reports no errors: a failed diagnosis gives an empty list, just as an empty script with an empty
// ledger does.
void TMigracoes::LevantarEstado(db::Connection &Conexao, QVector<TLinhaEstado> &Linhas, const QByteArray &Fonte)
{
    Linhas.clear();
    FModoDiagnostico = true;
    try {
        Diagnosticar(Conexao, Fonte, [&](TMotorMigracoes &m) { Linhas = m.Estado(); });
    } catch (...) {
        Linhas.clear();
    }
    FModoDiagnostico = false;
}

// A diagnosis that throws reads as "nothing pending", so callers that need to tell the two apart
// use ContarPendentes. An unreadable ledger does not throw; it makes every migration count as
// pending.
bool TMigracoes::HaPendentes(db::Connection &Conexao, int &Quantidade, const QByteArray &Fonte)
{
    Quantidade = 0;
    bool r = false;
    FModoDiagnostico = true;
    try {
        Diagnosticar(Conexao, Fonte, [&](TMotorMigracoes &m) {
            if (!m.Migracoes().empty()) {
                Quantidade = int(m.Pendentes().size());
                r = Quantidade > 0;
            }
        });
    } catch (...) {
        Quantidade = 0;
        r = false;
    }
    FModoDiagnostico = false;
    return r;
}
