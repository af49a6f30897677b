/*
 * Holds one service order while it is edited. The header lives in memory as a column-to-value map,
 * with a list of changed columns; setters touch only that map, and posting turns it into an INSERT
 * or an UPDATE. Lines, worked hours, checklist answers and attachments go straight to their
 * tables, and a new order's header is posted before anything that refers to it. Saving a line sums
 * the stored lines again into the header. TOSController supplies numbering, stock rules and
 * events, and its static calls run here with a TUsarDados in scope. Plain-value parsing and
 * rounding rules come first.
 */
#include "services/orders/OSEditor.h"

#include "services/orders/OSController.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace os {

using Arred = Decimal::Rounding;

// Both texts are narrow UTF-8 literals, so the code that throws or returns them converts with
// QString::fromUtf8; fromLatin1 would break the accents.
const char *const kDescontoInvalido = "Desconto inválido: informe entre 0 e o subtotal.";
const char *const kAnexoTipoRecusado = "Este tipo de arquivo não é aberto pelo sistema.";

namespace {

const Decimal kCem = Decimal::fromInt(100);

// A comma marks Brazilian notation, where dots group thousands: "1.234,5" loses its dot and
// becomes 1234.5. Without a comma the dot is the decimal point, so "2.5" stays 2.5. Empty text
// gives nullopt.
std::optional<Decimal> lerNumeroBR(QString t)
{
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The dots must go before the comma turns into a dot, or the decimal point would be removed
    // with them.
    if (t.contains(QLatin1Char(',')))
        t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return Decimal::parse(t);
}

// Reads a header value of whatever type the driver or a setter left in it. Null, missing or
// unreadable values count as zero, so sums and comparisons need no null check.
Decimal dec(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Decimal(0, 2);
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    if (v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong)
        return Decimal::fromInt(v.toLongLong());
    // Other types, such as text or floating point, go through their text form.
    return Decimal::parse(v.toString()).value_or(Decimal(0, 2));
}

// Zero or less means "no reference" in the structs, but the database needs NULL there: a foreign
// key of 0 would point at a row.
QVariant semZero(int v) { return v > 0 ? QVariant(v) : QVariant(); }
QVariant nuloSeVazio(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }
QVariant nuloSeInvalida(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
QVariant nuloSeInvalida(const QTime &t) { return t.isValid() ? QVariant(t) : QVariant(); }

// Rebuilding the time from hour, minute and second drops the milliseconds, so a stored time has
// whole seconds.
QTime semSegundosFracionados(const QTime &t) { return QTime(t.hour(), t.minute(), t.second()); }

} // namespace

// --- rules on plain values ---

TLinhaBarrasOS LerLinhaBarrasOS(const QString &texto)
{
    // Splits "quantity*code" at the first star: "3*789" gives quantity 3 and code 789, and
    // "0,5*789" gives a half. Without a star the whole text is the code and the struct's default
    // quantity stays.
    TLinhaBarrasOS r;
    const QString t = texto.trimmed();
    const int p = t.indexOf(QLatin1Char('*'));
    if (p < 0) {
        r.Codigo = t;
        return r;
    }
    r.Codigo = t.mid(p + 1).trimmed();
    const auto q = lerNumeroBR(t.left(p));
    // A quantity that is unreadable, zero or negative is ignored without an error, and the default
    // stays.
    if (q && !q->isZero() && !q->isNegative())
        r.Qtd = *q;
    return r;
}

// Keeps just the digits, so "830", "8:30" and "08h30" all mean 08:30. With three or more digits
// the last two are minutes; one or two digits are a full hour, so "8" is 08:00. Text without
// digits gives nullopt, meaning no time, while an impossible time throws.
std::optional<QTime> LerHoraAgenda(const QString &texto)
{
    QString d;
    for (const QChar ch : texto)
        if (ch.isDigit())
            d += ch;
    if (d.isEmpty())
        return std::nullopt;
    int h = 0, m = 0;
    if (d.size() > 2) {
        h = d.left(d.size() - 2).toInt();
        m = d.right(2).toInt();
    } else {
        h = d.toInt();
    }
    // The length test is needed besides the ranges: toInt gives 0 when a number overflows, so a
    // very long run of digits could otherwise pass as hour 0.
    if (h > 23 || m > 59 || d.size() > 4)
        throw EOSEditor(QStringLiteral("Hora inválida. Digite só os números (ex.: 830 = 08:30)."));
    return QTime(h, m);
}

// Turns typed time into decimal hours with two places. "1:30" and "130" both give 1.50, "1,5"
// gives 1.50 and "2" gives 2.00. Empty text gives nullopt, which differs from zero hours; text
// that can't be read as a number gives 0.00.
std::optional<Decimal> LerHorasTrabalhadas(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    auto deHorasMinutos = [](const QString &h, const QString &m) -> Decimal {
        const Decimal horas = Decimal::fromInt(h.trimmed().toInt());
        const Decimal minutos = Decimal::fromInt(m.trimmed().toInt());
        // Minutes are divided to four places before the sum is rounded to two: 1:20 is 1 + 0.3333,
        // stored as 1.33. MostrarHorasTrabalhadas brings that back to 01:20.
        return (horas + minutos.divided(Decimal::fromInt(60), 4)).rounded(2);
    };
    const int dp = t.indexOf(QLatin1Char(':'));
    if (dp >= 0)
        return deHorasMinutos(t.left(dp), t.mid(dp + 1, 2));
    // Three or more characters without a separator are read as hours and minutes run together, so
    // "130" is one hour and thirty minutes, not 130 hours.
    if (t.size() > 2 && !t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('.')))
        return deHorasMinutos(t.left(t.size() - 2), t.right(2));
    QString n = t;
    n.replace(QLatin1Char('.'), QLatin1Char(','));
    n.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto v = Decimal::parse(n);
    return v ? v->rounded(2) : Decimal(0, 2);
}

// Shows decimal hours as hours and minutes. Rounding to the whole minute undoes the loss of
// two-place storage: 1.33 × 60 = 79.8, rounded to 80, shown as 01:20. A null value shows as empty
// text.
QString MostrarHorasTrabalhadas(const std::optional<Decimal> &horas)
{
    if (!horas)
        return QString();
    const Decimal minutos = (*horas * Decimal::fromInt(60)).rounded(0, Arred::HalfEven);
    const qint64 total = minutos.toString(0).toLongLong();
    // The sign is printed apart and the digits come from the absolute value; otherwise both the
    // quotient and the remainder of a negative total would carry a minus.
    const qint64 a = std::llabs(total);
    return QString::asprintf("%s%.2lld:%.2lld", total < 0 ? "-" : "", a / 60, a % 60);
}

// Elapsed time as decimal hours: 5400 seconds give 1.50, and 100 seconds give 0.03. An invalid
// end, or an end not after the start, gives 0.00 and no negative hours.
Decimal HorasEntre(const QDateTime &inicio, const QDateTime &fim)
{
    if (!inicio.isValid() || !fim.isValid())
        return Decimal(0, 2);
    const qint64 s = inicio.secsTo(fim);
    if (s <= 0)
        return Decimal(0, 2);
    return Decimal::fromInt(s).divided(Decimal::fromInt(3600), 2, Arred::HalfAwayFromZero);
}

// The order of the arguments is the priority: mobile numbers win over land lines, and a number of
// blanks counts as missing.
QString PrimeiroFone(const QString &celular1, const QString &celular2, const QString &fone1, const QString &fone2)
{
    for (const QString &f : {celular1, celular2, fone1, fone2})
        if (!f.trimmed().isEmpty())
            return f.trimmed();
    return QString();
}

// Accepts the three answers in any case and with outer blanks. Empty is valid too and means "not
// answered"; ResponderChecklist stores it as NULL.
QString NormalizarRespostaChecklist(const QString &resposta)
{
    const QString r = resposta.trimmed().toUpper();
    if (!r.isEmpty() && r != u"SIM" && r != u"NAO" && r != u"N/A")
        throw EOSEditor(QStringLiteral("Resposta invalida! Use SIM, NAO ou N/A."));
    return r;
}

// Lays fields out in rows of three, 410 apart across and 50 apart down, from an origin of 12.
// Index 4 is column 1 of row 1, so it lands at 422, 62.
TPosicaoCampo PosicaoCampoExtra(int indice)
{
    return {12 + 410 * (indice % 3), 12 + 50 * (indice / 3)};
}

// Tests the start of the name only: "Senha do aparelho" matches, "Nova senha" does not.
bool CampoExtraSenha(const QString &nome) { return nome.trimmed().toUpper().startsWith(QLatin1String("SENHA")); }

Decimal Centavos(const Decimal &v) { return v.rounded(2, Arred::HalfAwayFromZero); }

// Derives the three group totals and the grand total from subtotals and discounts in money.
// Percentages play no part, so they must be turned into amounts first. With services 200 less 20,
// parts 100 less 10 and materials 30, the totals are 180, 90 and 30, and the grand total is 300.
void CalcularTotaisOS(TTotaisOS &t)
{
    t.TotalServicos = Centavos(t.SubServicos - t.DescServicos);
    t.TotalPecas = Centavos(t.SubPecas - t.DescPecas);
    t.TotalMateriais = Centavos(t.SubMateriais - t.DescMateriais);
    // Adds the rounded group totals, so the grand total matches the three figures shown beside it.
    t.TotalGeral = Centavos(t.TotalPecas + t.TotalServicos + t.TotalMateriais);
}

// Makes the percentages the source and overwrites the discount amounts: 10% of 150.00 gives 15.00.
// Materials are handled apart from parts and services, so a change on one side leaves the
// discounts of the other as they are.
void PercentuaisParaValores(TTotaisOS &t, bool materiais)
{
    auto valor = [](const Decimal &sub, const Decimal &perc) { return (sub * perc).divided(kCem, 2, Arred::HalfAwayFromZero); };
    if (materiais) {
        t.DescMateriais = valor(t.SubMateriais, t.PercMateriais);
    } else {
        t.DescPecas = valor(t.SubPecas, t.PercPecas);
        t.DescServicos = valor(t.SubServicos, t.PercServicos);
    }
    CalcularTotaisOS(t);
}

// The reverse of PercentuaisParaValores: the amounts are kept and the percentages derived, so
// 10.00 off 300.00 shows as 3.33%.
void ValoresParaPercentuais(TTotaisOS &t, bool materiais)
{
    auto perc = [](const Decimal &sub, const Decimal &valor) {
        // An empty group has a subtotal of zero; its percentage is then 0.00 instead of a division
        // by zero.
        return sub > Decimal() ? (valor * kCem).divided(sub, 2, Arred::HalfAwayFromZero) : Decimal(0, 2);
    };
    if (materiais) {
        t.PercMateriais = perc(t.SubMateriais, t.DescMateriais);
    } else {
        t.PercPecas = perc(t.SubPecas, t.DescPecas);
        t.PercServicos = perc(t.SubServicos, t.DescServicos);
    }
    CalcularTotaisOS(t);
}

// Both ends are included, so a discount equal to the subtotal is accepted and brings the group to
// zero.
bool DescontoDentroDoSubtotal(const Decimal &desconto, const Decimal &subtotal)
{
    return !desconto.isNegative() && desconto <= subtotal;
}

// Shares the services discount among the technicians in proportion. With a rate of 10, a base of
// 200, a services subtotal of 400 and a total of 360, the sum runs 10 × 200 × 360 / 400 = 1800,
// then / 100 = 18.00. Technicians without a positive base are left out.
QString TextoComissaoPrevista(const std::vector<TComissaoTecnico> &tecnicos, const Decimal &totalServicos, const Decimal &subtotalServicos)
{
    Decimal soma(0, 2);
    QStringList partes;
    for (const TComissaoTecnico &t : tecnicos) {
        if (!(t.Base > Decimal()))
            continue;
        Decimal x = t.Perc * t.Base;
        // Multiplying before dividing keeps the ratio from being rounded early. With a zero
        // subtotal there is no ratio to apply and the plain rate stands.
        if (subtotalServicos > Decimal())
            x = (x * totalServicos).divided(subtotalServicos, 6);
        const Decimal valor = x.divided(kCem, 2, Arred::HalfEven);
        // Adds the value already rounded, so the sum equals the amounts printed for the
        // technicians.
        soma += valor;
        partes << t.Nome.trimmed() + QStringLiteral(": R$ ") + valor.toBrazilian(2);
    }
    if (partes.isEmpty())
        return QStringLiteral("Comissão prevista: (nenhum serviço com técnico atribuído)");
    return QStringLiteral("Comissão prevista na conclusão: R$ ") + soma.toBrazilian(2) + QStringLiteral("   |   ") +
           partes.join(QStringLiteral("   "));
}

// Keeps the text of a search typed key by key, in capitals and at most 50 characters long.
// Backspace, character 8, removes the last letter; on empty text it changes nothing.
QString AcumularLetraPesquisa(const QString &letras, QChar tecla)
{
    QString r = letras;
    if (tecla == QChar(8) || tecla == QLatin1Char('.')) {
        r.chop(1);
        if (tecla == QLatin1Char('.'))
            r += tecla;
        return r.left(50);
    }
    static const QString kFora = QStringLiteral("\"',<>\\^_`|~");
    // Control keys and the listed punctuation leave the text as it was.
    if (tecla.isPrint() && !kFora.contains(tecla))
        r += tecla.toUpper();
    return r.left(50);
}

// Looks at the last extension only, in any case: "foto.jpg.EXE" matches, "exe.jpg" does not. A
// name without a dot never matches.
bool AnexoExecutavel(const QString &nomeArquivo)
{
    static const QStringList kRodam{QStringLiteral("desktop"), QStringLiteral("sh"),  QStringLiteral("run"), QStringLiteral("appimage"),
                                    QStringLiteral("exe"),     QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("com"),
                                    QStringLiteral("msi")};
    // Backslashes become slashes first, because outside Windows QFileInfo takes a backslash as
    // part of the name. Using the bare file name keeps a dot in a folder name from being read as
    // the extension.
    const QString nome = QFileInfo(QString(nomeArquivo).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const int p = nome.lastIndexOf(QLatin1Char('.'));
    return p >= 0 && kRodam.contains(nome.mid(p + 1).toLower());
}

// Turns a stored attachment name into a full path. Success returns the path with oErro empty; a
// refusal returns an empty path with the reason in oErro, so callers test oErro. With a base of
// /dados, "OS_12\foto.jpg" becomes /dados/OS_12/foto.jpg. A relative file is not checked for
// existence here; CaminhoParaAbrir does that.
QString ResolverAnexo(const QString &pastaBase, const QString &arquivo, const QString &origemLegado, QString &oErro)
{
    oErro.clear();
    const QString a = arquivo.trimmed();
    // A drive letter counts as absolute on every platform, since the rows may hold Windows paths
    // while the program runs elsewhere.
    const bool absoluto = (a.size() > 1 && a.at(1) == QLatin1Char(':')) || a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('\\'));
    QString caminho;
    if (a.isEmpty()) {
        oErro = QStringLiteral("Anexo sem arquivo.");
        return QString();
    }
    if (absoluto) {
        const QFileInfo fi(a);
        // A path outside the folder is accepted only when the row's legacy origin holds exactly
        // the same path and a regular file is there.
        if (origemLegado.trimmed() != a || !fi.exists() || !fi.isFile()) {
            oErro = QStringLiteral("Caminho de anexo fora da pasta de anexos: ") + a;
            return QString();
        }
        caminho = a;
    } else {
        const QStringList partes = QString(a).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Compares whole path parts, so ".." is refused as a folder while a name such as
        // "a..b.pdf" passes.
        if (partes.contains(QStringLiteral(".."))) {
            oErro = QStringLiteral("Caminho de anexo fora da pasta de anexos: ") + a;
            return QString();
        }
        caminho = pastaBase + QLatin1Char('/') + partes.join(QLatin1Char('/'));
    }
    // Runs after both branches, so the extension rule holds for absolute and relative names alike.
    if (AnexoExecutavel(caminho)) {
        oErro = QString::fromUtf8(kAnexoTipoRecusado);
        return QString();
    }
    return caminho;
}

// --- the editor ---

TOSEditor::TOSEditor(TDados &dados) : PastaPrograma(QCoreApplication::applicationDirPath()), FDados(dados) {}

// Gives 0 while no order is loaded; the methods below take zero or less as "no order".
int TOSEditor::Codigo() const { return FCab.value(QStringLiteral("CODIGO")).toInt(); }

// A blank or missing status counts as "A", so callers can compare letters without a null check.
QString TOSEditor::Situacao() const
{
    const QString s = FCab.value(QStringLiteral("SITUACAO")).toString().trimmed().toUpper();
    return s.isEmpty() ? QStringLiteral("A") : s;
}

// Columns that are null or not in the map read as 0.00.
Decimal TOSEditor::Valor(const QString &coluna) const { return dec(FCab.value(coluna)); }

// Prepares a new order in memory only. The number is taken now, but the row is written by the
// first PostarCabecalho, which sees FGravada false and inserts.
void TOSEditor::Novo()
{
    TOSController::TUsarDados usar(FDados);
    // The old state is cleared before numbering, so a failure leaves an empty editor with Codigo()
    // 0 and not a mix of two orders.
    FModo = TModoOS::Novo;
    FCab.clear();
    FAlterados.clear();
    FGravada = false;
    // Types are numbered from 1 up in Tipo(), so -1 matches none and forces the next call to read
    // the database.
    FTipoLido = -1;
    const int numero = TOSController::ProximoNumeroOS();
    if (numero < 1)
        throw EOSEditor(QStringLiteral("Não foi possível numerar a nova O.S."));
    const int tipo = TOSController::TipoOSPadraoDaEmpresa();
    const Decimal zero(0, 2);
    FCab = {{"CODIGO", numero},
            {"DATA_EMISSAO", QDate::currentDate()},
            {"FK_OS_TIPO", tipo},
            {"SITUACAO", TOSController::EspelhoInicialDoTipo(tipo)},
            {"SUBTOTAL", QVariant::fromValue(zero)},
            {"SUBTOTAL_PECAS", QVariant::fromValue(zero)},
            {"SUBTOTAL_SERVICOS", QVariant::fromValue(zero)},
            {"DESC_PERC_PECAS", QVariant::fromValue(zero)},
            {"DESC_PERC_SERVICOS", QVariant::fromValue(zero)},
            {"VL_DESC_PECAS", QVariant::fromValue(zero)},
            {"VL_DESC_SERVICOS", QVariant::fromValue(zero)},
            {"FK_ATENDENDE", 0},
            {"DATA_INICIO", QDate::currentDate()},
            {"HORA_INICIO", QTime(QTime::currentTime().hour(), QTime::currentTime().minute())},
            {"FK_EMPRESA", FDados.idEmpresa},
            {"FK_USUARIO", FDados.idUsuario}};
}

// Replaces the map with the stored row and forgets pending changes. When the order is missing it
// throws before touching the map.
void TOSEditor::lerCabecalho(int codigo)
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT * FROM OS_MASTER WHERE CODIGO = :C"), {{"C", codigo}});
    if (!q.next())
        throw EOSEditor(QStringLiteral("O.S %1 não encontrada.").arg(codigo));
    FCab.clear();
    // All columns of the row are kept, also the ones this class never uses, so a caller can read
    // or set them by name.
    for (int i = 0; i < q.fieldCount(); ++i)
        FCab.insert(q.fieldName(i), q.field(i).value());
    FAlterados.clear();
    FGravada = true;
}

// Opens a stored order for viewing or editing; the mode decides whether exigirEdicao lets later
// changes through.
void TOSEditor::Abrir(int codigo, TModoOS modo)
{
    FModo = modo;
    FTipoLido = -1;
    lerCabecalho(codigo);
}

// The way header changes get tracked: the value goes into the map, and its column joins the list
// that the UPDATE is built from. Names are put in capitals to match the map's keys. They end up in
// the SQL text, so a name must be a real OS_MASTER column. Nothing is written until
// PostarCabecalho.
void TOSEditor::Definir(const QString &coluna, const QVariant &valor)
{
    const QString c = coluna.toUpper();
    const QVariant antes = FCab.value(c);
    // Null equals null, null differs from zero, and two decimals are compared as Decimal values
    // and not through QVariant. Setting an equal value must not mark the column, or each
    // recalculation would cause a needless UPDATE.
    const bool iguais = (antes.isNull() && valor.isNull()) ||
                        (!antes.isNull() && !valor.isNull() && antes.userType() == qMetaTypeId<Decimal>() &&
                                 valor.userType() == qMetaTypeId<Decimal>()
                             ? antes.value<Decimal>() == valor.value<Decimal>()
                             : (!antes.isNull() && !valor.isNull() && antes == valor));
    if (iguais)
        return;
    FCab.insert(c, valor);
    if (!FAlterados.contains(c))
        FAlterados << c;
}

// Guards the editing methods: they call it first, so in view mode they stop before changing memory
// or the database. PostarCabecalho, Fechar, RecalcularTotais and SalvarCamposExtras return quietly
// instead.
void TOSEditor::exigirEdicao() const
{
    if (SomenteLeitura())
        throw EOSEditor(QStringLiteral("O.S aberta somente para consulta."));
}

// Writes the header and commits, which also commits other work pending on the same connection. It
// does nothing in view mode or when a stored order has no changes, so methods call it freely
// before inserting rows that refer to the order.
void TOSEditor::PostarCabecalho()
{
    if (SomenteLeitura())
        return;
    // An order not yet stored goes on even with no changes, because its row must come to exist.
    if (FGravada && FAlterados.isEmpty())
        return;
    TOSController::TUsarDados usar(FDados);
    db::Connection &c = FDados.Conexao;
    try {
        // The stored name is the register's name of the chosen customer; a walk-in's typed name stays.
        const int cliente = FCab.value(QStringLiteral("FK_CLIENTE")).toInt();
        // Must run before the statements are built, since Definir may add NOME to the columns to
        // write. Without a customer code the typed name stays.
        if (cliente > 0) {
            const QVariant razao = c.scalar(QStringLiteral("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C"), {{"C", cliente}});
            if (!razao.isNull())
                Definir(QStringLiteral("NOME"), razao.toString().trimmed().left(50));
        }
        if (!FGravada) {
            QStringList cols, pars;
            QVariantHash p;
            for (auto it = FCab.cbegin(); it != FCab.cend(); ++it) {
                // Null values are left out of the INSERT, so the column defaults of the table can
                // apply.
                if (it.value().isNull())
                    continue;
                cols << it.key();
                pars << QLatin1Char(':') + it.key();
                p.insert(it.key(), it.value());
            }
            c.execute(QStringLiteral("INSERT INTO OS_MASTER (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), pars.join(QLatin1Char(','))), p);
            FGravada = true;
            FAlterados.clear();
            TOSController::GravarEvento(Codigo(), QStringLiteral("CRIACAO"), QStringLiteral("OS criada"));
        } else {
            QStringList sets;
            // The key's parameter is called CODIGO_OS because each changed column uses its own
            // name as parameter.
            QVariantHash p{{"CODIGO_OS", Codigo()}};
            for (const QString &col : FAlterados) {
                sets << col + QStringLiteral(" = :") + col;
                p.insert(col, FCab.value(col));
            }
            c.execute(QStringLiteral("UPDATE OS_MASTER SET %1 WHERE CODIGO = :CODIGO_OS").arg(sets.join(QStringLiteral(", "))), p);
            // Cleared after the statement has run, so an UPDATE that fails keeps its list for
            // another try.
            FAlterados.clear();
        }
        c.commit();
    } catch (...) {
        // A failing rollback is swallowed, so the caller gets the error that caused it and not the
        // one from the rollback.
        try {
            c.rollback();
        } catch (...) {
        }
        throw;
    }
}

// Reads the stored row again, dropping unsaved changes. An order never written has no row to
// return to and is left as it is.
void TOSEditor::DescartarEdicao()
{
    if (FGravada && !FAlterados.isEmpty())
        lerCabecalho(Codigo());
}

// On leaving an editable order, hands it to TOSController::ExcluirOSSeVazia. An order never posted
// is skipped, as it has no row.
void TOSEditor::Fechar()
{
    if (Codigo() <= 0 || !FGravada)
        return;
    if (SomenteLeitura())
        return;
    TOSController::TUsarDados usar(FDados);
    TOSController::ExcluirOSSeVazia(Codigo());
}

// --- customer ---

std::vector<TClienteOS> TOSEditor::PesquisarClientes(const QString &texto)
{
    // A setting of the company chooses between matching anywhere in the name and matching from its
    // start.
    const bool parte = FDados.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{"E", FDados.idEmpresa}})
                           .toString()
                           .trimmed()
                           .toUpper() == u"S";
    const QString t = texto.trimmed().toUpper();
    std::vector<TClienteOS> r;
    // Runs one search and appends to r. Its sql argument holds only fixed conditions; the typed
    // text travels as a parameter. The lambda may run twice, so customers already in the list are
    // skipped by code.
    auto ler = [&](const QString &sql, const QVariantHash &p) {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT FIRST 100 CODIGO, CNPJ, RAZAO, CELULAR1, CELULAR2, FONE1, FONE2, IE FROM PESSOA WHERE CLI = 'S' AND ") + sql +
                   QStringLiteral(" ORDER BY RAZAO"),
               p);
        while (q.next()) {
            TClienteOS c;
            c.Codigo = int(q.field(0).asInt());
            if (std::any_of(r.begin(), r.end(), [&](const TClienteOS &x) { return x.Codigo == c.Codigo; }))
                continue;
            c.Cnpj = q.field(1).asString().trimmed();
            c.Razao = q.field(2).asString().trimmed();
            c.Celular1 = q.field(3).asString();
            c.Celular2 = q.field(4).asString();
            c.Fone1 = q.field(5).asString();
            c.Fone2 = q.field(6).asString();
            c.Ie = q.field(7).asString().trimmed();
            r.push_back(c);
        }
    };
    if (parte) {
        // The name may match in the middle, while the document matches from its start; 14
        // characters is the length of a full CNPJ.
        ler(QStringLiteral("(RAZAO LIKE :R OR CNPJ LIKE :D)"), {{"R", QLatin1Char('%') + t + QLatin1Char('%')}, {"D", t.left(14) + QLatin1Char('%')}});
    } else {
        // From the start of the name (the name's index), and of the document when one is typed.
        ler(QStringLiteral("RAZAO STARTING WITH :R"), {{"R", t}});
        if (!t.isEmpty() && t.at(0).isDigit()) {
            // A leading digit may begin a name or a document, so both are searched and joined.
            ler(QStringLiteral("CNPJ STARTING WITH :D"), {{"D", t.left(14)}});
            // Each search is sorted by itself and brings up to 100 rows, so the joined list needs
            // sorting again before it is cut back to 100.
            std::sort(r.begin(), r.end(), [](const TClienteOS &a, const TClienteOS &b) { return a.Razao < b.Razao; });
            if (r.size() > 100)
                r.resize(100);
        }
    }
    return r;
}

// Copies the customer into the header in memory, cut to the lengths used for those columns.
// PostarCabecalho later takes NOME from the customer register again, as FK_CLIENTE is then set.
void TOSEditor::AplicarCliente(const TClienteOS &c)
{
    exigirEdicao();
    Definir(QStringLiteral("FK_CLIENTE"), c.Codigo);
    Definir(QStringLiteral("NOME"), c.Razao.left(50));
    Definir(QStringLiteral("DOCUMENTO"), nuloSeVazio(c.Ie));
    Definir(QStringLiteral("FONE1"), PrimeiroFone(c.Celular1, c.Celular2, c.Fone1, c.Fone2).left(14));
}

// Lists up to three other orders of the customer, finished or invoiced, whose warranty ends on the
// given day or later, the latest end first. An empty text means there is nothing to warn about.
QString TOSEditor::AvisoGarantia(int cliente, const QDate &hoje)
{
    if (cliente <= 0)
        return QString();
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 3 CODIGO, GARANTIA_FIM, DESCRICAO FROM OS_MASTER WHERE FK_CLIENTE = :C AND CODIGO <> :OS "
                          "AND GARANTIA_FIM >= :H AND TRIM(SITUACAO) IN ('F', 'I') ORDER BY GARANTIA_FIM DESC, CODIGO DESC"),
           {{"C", cliente}, {"OS", Codigo()}, {"H", hoje}});
    QString linhas;
    while (q.next()) {
        linhas += QStringLiteral("OS ") + QString::number(q.field(0).asInt()) + QStringLiteral(" - garantia até ") +
                  q.field(1).asDate().toString(QStringLiteral("dd/MM/yyyy"));
        const QString d = q.field(2).asString().left(40).trimmed();
        if (!d.isEmpty())
            linhas += QStringLiteral(" (") + d + QLatin1Char(')');
        linhas += QStringLiteral("\r\n");
    }
    if (linhas.isEmpty())
        return QString();
    return QStringLiteral("Este cliente tem serviço EM GARANTIA:\r\n") + linhas + QStringLiteral("\r\nVerifique antes de cobrar um retrabalho.");
}

namespace {
// The flag is a column name placed into the SQL text, so it must come from code, as in the two
// calls below, and never from typed text.
std::vector<TPessoaLista> pessoasCom(db::Connection &c, const QString &flag)
{
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, FANTASIA FROM PESSOA WHERE %1 = 'S' ORDER BY FANTASIA").arg(flag));
    std::vector<TPessoaLista> r;
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed()});
    return r;
}
} // namespace

std::vector<TPessoaLista> TOSEditor::Atendentes() { return pessoasCom(FDados.Conexao, QStringLiteral("ATENDENTE")); }
std::vector<TPessoaLista> TOSEditor::Tecnicos() { return pessoasCom(FDados.Conexao, QStringLiteral("TECNICO")); }

// Gives the labels of the order's type, with the last answer cached by type code. A changed
// FK_OS_TIPO no longer equals FTipoLido, so the next call reads again. A missing type is cached as
// well, with Achou left unset by this method.
TTipoOSInfo TOSEditor::Tipo()
{
    int tipo = FCab.value(QStringLiteral("FK_OS_TIPO")).toInt();
    // An order without a type is treated as type 1, as in CamposExtras; keep the two alike or
    // labels and extra fields would come from different types.
    if (tipo <= 0)
        tipo = 1;
    if (tipo == FTipoLido)
        return FTipo;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, NATUREZA_OBJETO, ROTULO_OBJETO, ROTULO_PROBLEMA, ROTULO_LAUDO FROM OS_TIPO WHERE CODIGO = :T"), {{"T", tipo}});
    TTipoOSInfo t;
    if (q.next()) {
        t.Achou = true;
        t.Descricao = q.field(0).asString().trimmed();
        const QString n = q.field(1).asString().trimmed().toUpper();
        t.Natureza = n.isEmpty() ? QStringLiteral("E") : n;
        // A blank label in the table keeps the default title already in the struct.
        auto titulo = [](const QString &rot, const QString &padrao) {
            const QString r = rot.trimmed().toUpper();
            return r.isEmpty() ? padrao : r;
        };
        t.TituloObjeto = titulo(q.field(2).asString(), t.TituloObjeto);
        t.TituloProblema = titulo(q.field(3).asString(), t.TituloProblema);
        t.TituloLaudo = titulo(q.field(4).asString(), t.TituloLaudo);
    }
    // The cache is filled last, so a query that throws leaves the earlier entry whole.
    FTipoLido = tipo;
    FTipo = t;
    return t;
}

// Returns the message about a clash, or empty text when there is none. Order, technician, date and
// time must all be present; a half-filled appointment is not checked.
QString TOSEditor::ConflitoAgenda()
{
    const int tec = FCab.value(QStringLiteral("FK_TECNICO_AGENDA")).toInt();
    const QDate data = FCab.value(QStringLiteral("DATA_AGENDADA")).toDate();
    const QTime hora = FCab.value(QStringLiteral("HORA_AGENDADA")).toTime();
    if (Codigo() <= 0 || tec <= 0 || !data.isValid() || !hora.isValid())
        return QString();
    TOSController::TUsarDados usar(FDados);
    QString msg;
    if (TOSController::ConflitoAgenda(Codigo(), tec, data, hora, msg))
        return msg;
    return QString();
}

// --- items ---

namespace {
// The column order is a contract with lerItem, which reads by position: a new column goes at the
// end, in both places. The LEFT JOIN keeps lines that have no technician.
const QString kSelItem = QStringLiteral(
    "SELECT D.CODIGO, D.FK_PRODUTO, D.DISCRIMINACAO, D.TIPO, D.QTD, D.PRECO, D.TOTAL, D.FK_FUNCIONARIO, T.FANTASIA, D.SITUACAO, "
    "D.DATA_INICIO, D.HORA_INICIO, D.DATA_TERMINO, D.HORA_TERMINO, D.GARANTIA_DIAS, D.ISS_RETIDO, D.FK_GRADE "
    "FROM OS_DETALHE D LEFT JOIN PESSOA T ON T.CODIGO = D.FK_FUNCIONARIO ");

TItemOS lerItem(db::Query &q)
{
    TItemOS i;
    i.Codigo = int(q.field(0).asInt());
    i.Produto = int(q.field(1).asInt());
    i.Descricao = q.field(2).asString();
    i.Tipo = q.field(3).asString().trimmed();
    i.Qtd = q.field(4).asDecimal();
    i.Preco = q.field(5).asDecimal();
    i.Total = q.field(6).asDecimal();
    i.Tecnico = int(q.field(7).asInt());
    i.NomeTecnico = q.field(8).asString().trimmed();
    i.Situacao = q.field(9).asString().trimmed();
    i.DataInicio = q.field(10).asDate();
    i.HoraInicio = q.field(11).asTime();
    i.DataTermino = q.field(12).asDate();
    i.HoraTermino = q.field(13).asTime();
    // NULL stays unset because GravarItem tells it apart from zero: unset may take the product's
    // warranty, while zero means the line was given none.
    if (!q.field(14).isNull())
        i.GarantiaDias = int(q.field(14).asInt());
    i.IssRetido = q.field(15).asString().trimmed();
    i.Grade = int(q.field(16).asInt());
    return i;
}
} // namespace

// Returns the lines of one type in the order they were created, or none when no order is loaded.
std::vector<TItemOS> TOSEditor::Itens(const QString &tipo)
{
    std::vector<TItemOS> r;
    if (Codigo() <= 0)
        return r;
    db::Query q(FDados.Conexao);
    q.exec(kSelItem + QStringLiteral("WHERE D.FK_OS_MASTER = :OS AND D.TIPO = :T ORDER BY D.CODIGO"), {{"OS", Codigo()}, {"T", tipo}});
    while (q.next())
        r.push_back(lerItem(q));
    return r;
}

// Reads the line again by its code. If the row is gone, the struct is left unchanged and no error
// is raised.
void TOSEditor::recarregarItem(TItemOS &i)
{
    db::Query q(FDados.Conexao);
    q.exec(kSelItem + QStringLiteral("WHERE D.CODIGO = :C"), {{"C", i.Codigo}});
    if (q.next())
        i = lerItem(q);
}

// Prepares a line in memory with Codigo not yet assigned, which GravarItem takes as new. Services
// also start with the technician of the appointment and the customer's ISS retention.
TItemOS TOSEditor::NovoItem(const QString &tipo)
{
    TItemOS i;
    i.Tipo = tipo;
    i.Qtd = Decimal(1000, 3);
    i.Preco = Decimal(0, 4);
    i.Total = Decimal(0, 4);
    if (tipo == u"S") {
        const int tec = FCab.value(QStringLiteral("FK_TECNICO_AGENDA")).toInt();
        if (tec > 0) {
            i.Tecnico = tec;
            i.NomeTecnico = FDados.Conexao.scalar(QStringLiteral("SELECT FANTASIA FROM PESSOA WHERE CODIGO = :C"), {{"C", tec}}).toString().trimmed();
        }
        // "N" is set before the query, so a failure there leaves the line without retention and
        // does not stop its creation.
        i.IssRetido = QStringLiteral("N");
        try {
            const int cliente = FCab.value(QStringLiteral("FK_CLIENTE")).toInt();
            if (cliente > 0 &&
                FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(RETEM_ISS, 'N') FROM PESSOA WHERE CODIGO = :C"), {{"C", cliente}})
                        .toString()
                        .trimmed()
                        .toUpper() == u"S")
                i.IssRetido = QStringLiteral("S");
        } catch (const std::exception &) {
        }
    }
    return i;
}

QString TOSEditor::DescricaoProduto(int produto)
{
    if (produto <= 0)
        return QString();
    return FDados.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :C"), {{"C", produto}}).toString().trimmed();
}

// Digits alone are taken as a product code and must match exactly; other text is searched anywhere
// in the description, up to 50 rows. Empty text returns nothing instead of the whole register. The
// services tab lists services, and the other tabs list the rest, including products whose SERVICO
// is null.
std::vector<TProdutoLista> TOSEditor::PesquisarProdutos(const QString &aba, const QString &texto)
{
    std::vector<TProdutoLista> r;
    const QString t = texto.trimmed().toUpper();
    if (t.isEmpty())
        return r;
    const QString tipo = aba == u"S" ? QStringLiteral("SERVICO = 'S'") : QStringLiteral("COALESCE(SERVICO, 'N') <> 'S'");
    const bool numero = std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    db::Query q(FDados.Conexao);
    // A code of more than nine digits might not fit an int, whose limit is 2147483647, so -1 is
    // searched instead of a failed conversion.
    if (numero)
        q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, QTD_ATUAL, PR_VENDA FROM PRODUTO WHERE %1 AND CODIGO = :C").arg(tipo), {{"C", t.size() > 9 ? -1 : t.toInt()}});
    else
        q.exec(QStringLiteral("SELECT FIRST 50 CODIGO, DESCRICAO, QTD_ATUAL, PR_VENDA FROM PRODUTO WHERE %1 AND UPPER(DESCRICAO) LIKE :D ORDER BY DESCRICAO")
                   .arg(tipo),
               {{"D", QLatin1Char('%') + t + QLatin1Char('%')}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asDecimal(), q.field(3).asDecimal()});
    return r;
}

// Fills the line from the product, in memory only. An unknown code keeps the number but clears the
// description, and GravarItem then refuses the line.
void TOSEditor::AplicarProduto(TItemOS &item, int produto, const QString &aba)
{
    item.Produto = produto;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT DESCRICAO, PR_VENDA, SERVICO FROM PRODUTO WHERE CODIGO = :C"), {{"C", produto}});
    if (!q.next()) {
        item.Descricao.clear();
        return;
    }
    item.Descricao = q.field(0).asString().trimmed().left(50);
    item.Preco = q.field(1).asDecimal();
    // On the materials tab the line is always "M"; elsewhere the product's own service flag
    // decides between "S" and "P", whatever the tab.
    item.Tipo = aba == u"M" ? QStringLiteral("M") : q.field(2).asString().trimmed().toUpper() == u"S" ? QStringLiteral("S") : QStringLiteral("P");
    // Line totals keep four places: 1.250 × 3.3333 = 4.166625 is stored as 4.1666. Rounding to
    // cents waits until RecalcularTotais sums them.
    item.Total = (item.Qtd * item.Preco).rounded(4);
}

// Checks the line, completes it from the product, then stores it together with the new totals. A
// Codigo of 0 means insert, anything else update. The refusals come before the line is written,
// and on success the struct returns as stored, with its new code.
void TOSEditor::GravarItem(TItemOS &item)
{
    exigirEdicao();
    TOSController::TUsarDados usar(FDados);
    db::Connection &c = FDados.Conexao;
    const bool novo = item.Codigo == 0;
    if (novo) {
        // The status blocks new lines only. An existing line may still change in a finished order,
        // for instance its technician or dates, subject to the stock check below.
        const QString s = Situacao();
        if (s == u"I")
            throw EOSEditor(QStringLiteral("Esta O.S já está FATURADA e não recebe mais itens: o estoque das peças já foi baixado e o faturamento já "
                                           "foi encerrado.\r\n\r\nLance os itens novos em uma nova O.S."));
        if (s == u"F")
            throw EOSEditor(QStringLiteral("Esta O.S já está CONCLUÍDA e o estoque das peças já foi baixado.\r\n\r\nPara incluir itens, reabra a O.S "
                                           "pelo botão F3 · Alterar da lista de O.S: a reabertura estorna o estoque e a nova conclusão baixa tudo "
                                           "de novo, item novo incluído."));
        // The header row must exist before a line can refer to it through FK_OS_MASTER.
        PostarCabecalho();
    } else {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT QTD, FK_PRODUTO FROM OS_DETALHE WHERE CODIGO = :C"), {{"C", item.Codigo}});
        if (q.next()) {
            // The stock check matters only when quantity or product differs from the stored row,
            // since those two decide what left the stock.
            const bool mudou = q.field(0).asDecimal() != item.Qtd || int(q.field(1).asInt()) != item.Produto;
            q.close();
            if (mudou && TOSController::ItemComEstoqueBaixado(item.Codigo))
                throw EOSEditor(QStringLiteral("Item com estoque já baixado: reabra a O.S antes de alterar a quantidade ou trocar o produto."));
        }
    }
    if (item.Descricao.trimmed().isEmpty())
        throw EOSEditor(QStringLiteral("Informe a Descrição do Produto"));
    // The caller's total is replaced, so the stored one agrees with quantity and price.
    item.Total = (item.Qtd * item.Preco).rounded(4);
    if (!novo) {
        QString msg;
        if (!TOSController::PodeReduzirItemOS(Codigo(), item.Codigo, item.Total, msg))
            throw EOSEditor(msg);
    }
    if (item.Produto > 0) {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT GARANTIA_DIAS, GRADE FROM PRODUTO WHERE CODIGO = :C"), {{"C", item.Produto}});
        if (q.next()) {
            const int garantia = int(q.field(0).asInt());
            const bool grade = q.field(1).asString().trimmed().toUpper() == u"S";
            q.close();
            // The product's warranty is a default for new lines. A value already given, even zero,
            // is kept, and editing an old line does not bring the default back.
            if (novo && !item.GarantiaDias && garantia > 0)
                item.GarantiaDias = garantia;
            int g = 0;
            Decimal preco;
            // EscolherGrade is an optional callback. Without one, or when it declines or returns
            // no grade, the line goes on with its current price; a chosen grade brings its own
            // price, so the total is worked out again. It runs before the first write of the line.
            if (grade && EscolherGrade && EscolherGrade(item.Produto, g, preco) && g > 0) {
                item.Grade = g;
                item.Preco = preco;
                item.Total = (item.Qtd * item.Preco).rounded(4);
            }
        }
    }
    try {
        QVariantHash p{{"FK_PRODUTO", semZero(item.Produto)},
                       {"DISCRIMINACAO", item.Descricao.trimmed().left(50)},
                       {"TIPO", item.Tipo},
                       {"QTD", QVariant::fromValue(item.Qtd)},
                       {"PRECO", QVariant::fromValue(item.Preco)},
                       {"TOTAL", QVariant::fromValue(item.Total)},
                       {"FK_FUNCIONARIO", semZero(item.Tecnico)},
                       {"SITUACAO", nuloSeVazio(item.Situacao)},
                       {"DATA_INICIO", nuloSeInvalida(item.DataInicio)},
                       {"HORA_INICIO", nuloSeInvalida(item.HoraInicio)},
                       {"DATA_TERMINO", nuloSeInvalida(item.DataTermino)},
                       {"HORA_TERMINO", nuloSeInvalida(item.HoraTermino)},
                       {"GARANTIA_DIAS", item.GarantiaDias ? QVariant(*item.GarantiaDias) : QVariant()},
                       {"ISS_RETIDO", nuloSeVazio(item.IssRetido)},
                       {"FK_GRADE", semZero(item.Grade)}};
        if (novo) {
            item.Codigo = FDados.ProximoCodigoGerador(QStringLiteral("OS_DETALHE"), QStringLiteral("CODIGO"), QStringLiteral("GEN_OS_DETALHE_ID"));
            p.insert(QStringLiteral("CODIGO"), item.Codigo);
            p.insert(QStringLiteral("FK_OS_MASTER"), Codigo());
            p.insert(QStringLiteral("FK_USUARIO"), semZero(FDados.idUsuario));
            p.insert(QStringLiteral("FK_EMPRESA"), semZero(FDados.idEmpresa));
            // Columns and parameters come from the same key list, so the two halves of the INSERT
            // line up whatever order the hash gives.
            QStringList cols = p.keys();
            QStringList pars;
            for (const QString &k : cols)
                pars << QLatin1Char(':') + k;
            c.execute(QStringLiteral("INSERT INTO OS_DETALHE (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), pars.join(QLatin1Char(','))), p);
        } else {
            QStringList sets;
            // The SET list is built before CODIGO_ITEM joins the hash; otherwise that name would
            // be written as a column.
            for (auto it = p.cbegin(); it != p.cend(); ++it)
                sets << it.key() + QStringLiteral(" = :") + it.key();
            p.insert(QStringLiteral("CODIGO_ITEM"), item.Codigo);
            c.execute(QStringLiteral("UPDATE OS_DETALHE SET %1 WHERE CODIGO = :CODIGO_ITEM").arg(sets.join(QStringLiteral(", "))), p);
        }
        // The line, its fiscal snapshot, the totals and the header in one commit.
        TOSController::SnapshotFiscalItem(item.Codigo);
        // The sum reads the line just written, as it runs on the same connection, and puts the
        // result into the header in memory; the next call writes it.
        RecalcularTotais();
        PostarCabecalho();
        // PostarCabecalho returns without a commit when no header column changed, for example when
        // only a date of the line was edited, so the line needs this one.
        c.commit();
    } catch (...) {
        // The insert did not take effect, so the code goes back to 0; otherwise a second try would
        // update a row that does not exist.
        if (novo)
            item.Codigo = 0;
        try {
            c.rollback();
        } catch (...) {
        }
        try {
            RecalcularTotais(); // back to the stored lines
        } catch (...) {
        }
        throw;
    }
    // Reading the row back brings the technician's name from the join and the values as the
    // database holds them.
    recarregarItem(item);
}

// Deletes a line after TOSController allows it. The condition on FK_OS_MASTER keeps a code from
// another order from being removed. The totals are then summed without the line, and the header is
// posted with its own commit.
void TOSEditor::ExcluirItem(int codigo)
{
    exigirEdicao();
    TOSController::TUsarDados usar(FDados);
    QString msg;
    if (!TOSController::PodeExcluirItemOS(Codigo(), codigo, msg))
        throw EOSEditor(msg);
    FDados.Conexao.execute(QStringLiteral("DELETE FROM OS_DETALHE WHERE CODIGO = :C AND FK_OS_MASTER = :OS"), {{"C", codigo}, {"OS", Codigo()}});
    FDados.Conexao.commit();
    RecalcularTotais();
    PostarCabecalho();
}

// Adds a line from a scanned or typed "quantity*code" text and returns it as stored. The product
// must fit the tab: services enter only under "S", everything else only under the other types.
TItemOS TOSEditor::AdicionarPorBarras(const QString &texto, const QString &tipo)
{
    exigirEdicao();
    PostarCabecalho();
    const TLinhaBarrasOS l = LerLinhaBarrasOS(texto);
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, SERVICO, DESCRICAO, PR_VENDA FROM PRODUTO WHERE CODBARRA = :B"), {{"B", l.Codigo}});
    // The empty code is tested too, so a blank scan can't match a product whose barcode is blank.
    if (l.Codigo.isEmpty() || !q.next())
        throw EOSEditor(QStringLiteral("Produto não encontrado!"));
    const int produto = int(q.field(0).asInt());
    const bool servico = q.field(1).asString().trimmed().toUpper() == u"S";
    const QString descricao = q.field(2).asString().trimmed();
    const Decimal preco = q.field(3).asDecimal();
    q.close();
    if (tipo == u"S" && !servico)
        throw EOSEditor(QStringLiteral("Este código é um PRODUTO/PEÇA - não entra na aba Serviços.\r\nInsira pela aba Peças, ou marque o cadastro "
                                       "como Serviço (aba Serviço/NFS-e do produto)."),
                        QStringLiteral("Item x aba"));
    if (tipo != u"S" && servico)
        throw EOSEditor(QStringLiteral("Este código é um SERVIÇO - não entra nas abas Peças/Material.\r\nInsira pela aba Serviços."),
                        QStringLiteral("Item x aba"));
    // NovoItem brings the technician and ISS defaults, then the values read above replace its
    // quantity, price and total.
    TItemOS i = NovoItem(tipo);
    i.Produto = produto;
    i.Descricao = descricao.left(50);
    i.Qtd = l.Qtd;
    i.Preco = preco;
    i.Total = (l.Qtd * preco).rounded(4);
    GravarItem(i);
    return i;
}

// --- totals ---

TTotaisOS TOSEditor::Totais() const
{
    // This mapping and the one in DefinirTotais must stay in step. Note that the parts total lives
    // in TOTAL_PRODUTOS, unlike the other parts columns, which end in PECAS.
    TTotaisOS t;
    t.Subtotal = Valor(QStringLiteral("SUBTOTAL"));
    t.SubServicos = Valor(QStringLiteral("SUBTOTAL_SERVICOS"));
    t.SubPecas = Valor(QStringLiteral("SUBTOTAL_PECAS"));
    t.SubMateriais = Valor(QStringLiteral("SUBTOTAL_MATERIAIS"));
    t.PercServicos = Valor(QStringLiteral("DESC_PERC_SERVICOS"));
    t.PercPecas = Valor(QStringLiteral("DESC_PERC_PECAS"));
    t.PercMateriais = Valor(QStringLiteral("DESC_PERC_MATERIAIS"));
    t.DescServicos = Valor(QStringLiteral("VL_DESC_SERVICOS"));
    t.DescPecas = Valor(QStringLiteral("VL_DESC_PECAS"));
    t.DescMateriais = Valor(QStringLiteral("VL_DESC_MATERIAIS"));
    t.TotalServicos = Valor(QStringLiteral("TOTAL_SERVICOS"));
    t.TotalPecas = Valor(QStringLiteral("TOTAL_PRODUTOS"));
    t.TotalMateriais = Valor(QStringLiteral("TOTAL_MATERIAIS"));
    t.TotalGeral = Valor(QStringLiteral("TOTAL_GERAL"));
    return t;
}

// Every value goes through Definir, so figures that did not change leave the header clean.
void TOSEditor::DefinirTotais(const TTotaisOS &t)
{
    auto d = [this](const char *col, const Decimal &v) { Definir(QString::fromLatin1(col), QVariant::fromValue(v)); };
    d("SUBTOTAL", t.Subtotal);
    d("SUBTOTAL_SERVICOS", t.SubServicos);
    d("SUBTOTAL_PECAS", t.SubPecas);
    d("SUBTOTAL_MATERIAIS", t.SubMateriais);
    d("DESC_PERC_SERVICOS", t.PercServicos);
    d("DESC_PERC_PECAS", t.PercPecas);
    d("DESC_PERC_MATERIAIS", t.PercMateriais);
    d("VL_DESC_SERVICOS", t.DescServicos);
    d("VL_DESC_PECAS", t.DescPecas);
    d("VL_DESC_MATERIAIS", t.DescMateriais);
    d("TOTAL_SERVICOS", t.TotalServicos);
    d("TOTAL_PRODUTOS", t.TotalPecas);
    d("TOTAL_MATERIAIS", t.TotalMateriais);
    d("TOTAL_GERAL", t.TotalGeral);
}

void TOSEditor::RecalcularTotais()
{
    // In view mode the totals are only shown: an order opened to look at keeps its header.
    if (SomenteLeitura())
        return;
    TTotaisOS t = Totais();
    // Starting from zero matters: a type whose last line was deleted has no group in the result
    // and must fall to 0.00.
    Decimal s(0, 2), p(0, 2), m(0, 2), tudo(0, 2);
    if (Codigo() > 0) {
        db::Query q(FDados.Conexao);
        q.exec(QStringLiteral("SELECT TRIM(TIPO), SUM(TOTAL) FROM OS_DETALHE WHERE FK_OS_MASTER = :OS GROUP BY 1"), {{"OS", Codigo()}});
        while (q.next()) {
            // Rounds each group's sum and not each line: 10.3333 + 5.1111 = 15.4444 gives 15.44.
            // The order's subtotal adds these rounded sums, so it matches them.
            const Decimal v = Centavos(q.field(1).asDecimal());
            const QString tipo = q.field(0).asString();
            if (tipo == u"S")
                s = v;
            else if (tipo == u"P")
                p = v;
            else if (tipo == u"M")
                m = v;
            // Counts every group, so a line of another type still enters the order's subtotal.
            tudo += v;
        }
    }
    t.Subtotal = tudo;
    t.SubServicos = s;
    t.SubPecas = p;
    t.SubMateriais = m;
    // The discounts already in the header are kept; only the totals after discount are worked out
    // again.
    CalcularTotaisOS(t);
    DefinirTotais(t);
}

// Called with a discount column and its new value. The typed side is kept and the other derived:
// 25.00 in VL_DESC_PECAS on parts of 200.00 gives 12.50% and a parts total of 175.00. An invalid
// value throws before the header is touched.
void TOSEditor::SairDesconto(const QString &campo, const Decimal &valor)
{
    exigirEdicao();
    TTotaisOS t = Totais();
    const QString c = campo.toUpper();
    const bool materiais = c.endsWith(QLatin1String("MATERIAIS"));
    const bool percentual = c.startsWith(QLatin1String("DESC_PERC"));
    // The column's ending picks the group whose subtotal limits an amount; any other ending falls
    // to materials.
    const Decimal sub = c.endsWith(QLatin1String("SERVICOS")) ? t.SubServicos : c.endsWith(QLatin1String("PECAS")) ? t.SubPecas : t.SubMateriais;
    const Decimal v = valor.rounded(2);
    // Percentages run from 0 to 100 and amounts from 0 to the group's subtotal, ends included. The
    // value is rounded first, so the check sees what will be stored.
    const bool ok = percentual ? (!v.isNegative() && v <= kCem) : DescontoDentroDoSubtotal(v, sub);
    if (!ok)
        throw EOSEditor(QString::fromUtf8(kDescontoInvalido));
    if (c == u"DESC_PERC_SERVICOS")
        t.PercServicos = v;
    else if (c == u"DESC_PERC_PECAS")
        t.PercPecas = v;
    else if (c == u"DESC_PERC_MATERIAIS")
        t.PercMateriais = v;
    else if (c == u"VL_DESC_SERVICOS")
        t.DescServicos = v;
    else if (c == u"VL_DESC_PECAS")
        t.DescPecas = v;
    else if (c == u"VL_DESC_MATERIAIS")
        t.DescMateriais = v;
    if (percentual)
        PercentuaisParaValores(t, materiais);
    else
        ValoresParaPercentuais(t, materiais);
    DefinirTotais(t);
}

// --- service execution ---

QString TOSEditor::textoDaLinha(const TItemOS &i) const
{
    // The const_cast is there because DescricaoProduto is not const; it only runs a query. The
    // product's name is preferred, then the line's own text, then its code, so the event text is
    // never blank.
    QString t = const_cast<TOSEditor *>(this)->DescricaoProduto(i.Produto).trimmed();
    if (t.isEmpty())
        t = i.Descricao.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("item ") + QString::number(i.Codigo);
    return t.left(120);
}

// Takes the time from the Firebird server, where RDB$DATABASE is a table with a single row, so
// different workstations record comparable times.
QDateTime TOSEditor::agoraServidor()
{
    const QDateTime dt = FDados.Conexao.scalar(QStringLiteral("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE")).toDateTime();
    return QDateTime(dt.date(), semSegundosFracionados(dt.time()));
}

// Opens a time record for the line's technician and commits it. A technician with a record still
// open on this order gets no second one, so overlapping services are not counted twice.
void TOSEditor::baterPonto(const TItemOS &i)
{
    if (i.Tecnico <= 0)
        return;
    db::Connection &c = FDados.Conexao;
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM OS_TECNICO WHERE FK_OS = :OS AND FK_PESSOA = :P AND DATA_FIM IS NULL"),
                 {{"OS", Codigo()}, {"P", i.Tecnico}})
            .toInt() > 0)
        return;
    const QDateTime agora = agoraServidor();
    QString obs = DescricaoProduto(i.Produto).trimmed();
    if (obs.isEmpty())
        obs = i.Descricao.trimmed();
    const int cod = FDados.ProximoCodigoGerador(QStringLiteral("OS_TECNICO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_OS_TECNICO_ID"));
    c.execute(QStringLiteral("INSERT INTO OS_TECNICO (CODIGO, FK_OS, FK_PESSOA, DATA_INICIO, HORA_INICIO, OBSERVACAO) VALUES (:C, :OS, :P, :D, :H, :O)"),
              {{"C", cod}, {"OS", Codigo()}, {"P", i.Tecnico}, {"D", agora.date()}, {"H", agora.time()}, {"O", (QStringLiteral("Serviço: ") + obs).left(100)}});
    c.commit();
}

// Closes the technician's latest open record on this order and stores the hours worked. Without a
// technician or an open record it does nothing.
void TOSEditor::fecharPonto(const TItemOS &i)
{
    if (i.Tecnico < 1)
        return;
    db::Connection &c = FDados.Conexao;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, DATA_INICIO, HORA_INICIO FROM OS_TECNICO WHERE FK_OS = :OS AND FK_PESSOA = :P AND DATA_FIM IS NULL "
                          "ORDER BY CODIGO DESC"),
           {{"OS", Codigo()}, {"P", i.Tecnico}});
    if (!q.next())
        return;
    const int cod = int(q.field(0).asInt());
    // A record without a start date or time gives an invalid moment here, and HorasEntre then
    // stores 0.00 hours.
    const QDateTime inicio(q.field(1).asDate(), q.field(2).asTime());
    q.close();
    // Both ends from the database server's clock: a workstation's own clock does not count.
    const QDateTime agora = agoraServidor();
    c.execute(QStringLiteral("UPDATE OS_TECNICO SET DATA_FIM = :D, HORA_FIM = :H, HORAS = :X WHERE CODIGO = :C"),
              {{"D", agora.date()}, {"H", agora.time()}, {"X", QVariant::fromValue(HorasEntre(inicio, agora))}, {"C", cod}});
    c.commit();
}

// Moves a service line to "A", logs the event and opens the technician's time record. A line that
// is not a service or is already started is ignored without a message.
void TOSEditor::IniciarServico(int codigo)
{
    exigirEdicao();
    TItemOS i;
    i.Codigo = codigo;
    recarregarItem(i);
    if (i.Tipo != u"S" || i.Situacao == u"A")
        return;
    // Checked before anything is stored, because baterPonto would skip a line without technician
    // and the hours would be lost.
    if (i.Tecnico <= 0)
        throw EOSEditor(QStringLiteral("Escolha o TÉCNICO da linha antes de iniciar o serviço.\r\nÉ ele quem aponta as horas e recebe a comissão · "
                                       "preencha a coluna Técnico do grid."),
                        QStringLiteral("Iniciar serviço"));
    // A finished line that is started again keeps its first start date and time; the new working
    // period shows in a new time record.
    const bool reinicio = i.Situacao == u"F";
    if (!reinicio) {
        i.DataInicio = QDate::currentDate();
        i.HoraInicio = semSegundosFracionados(QTime::currentTime());
    }
    i.Situacao = QStringLiteral("A");
    // If this throws, neither the event nor the time record is created.
    GravarItem(i);
    TOSController::TUsarDados usar(FDados);
    TOSController::GravarEvento(Codigo(), QStringLiteral("SERVICO"),
                                (reinicio ? QStringLiteral("Serviço reiniciado") : QStringLiteral("Serviço iniciado")) + QStringLiteral(": ") + textoDaLinha(i));
    // GravarItem has already committed the line, so the event needs its own commit.
    FDados.Conexao.commit();
    baterPonto(i);
}

// The counterpart of IniciarServico: only a service in "A" can be finished. It stores the end,
// logs the event and closes the time record, in that order.
void TOSEditor::FinalizarServico(int codigo)
{
    exigirEdicao();
    TItemOS i;
    i.Codigo = codigo;
    recarregarItem(i);
    if (i.Tipo != u"S" || i.Situacao != u"A")
        return;
    i.Situacao = QStringLiteral("F");
    i.DataTermino = QDate::currentDate();
    i.HoraTermino = semSegundosFracionados(QTime::currentTime());
    GravarItem(i);
    TOSController::TUsarDados usar(FDados);
    TOSController::GravarEvento(Codigo(), QStringLiteral("SERVICO"), QStringLiteral("Serviço finalizado: ") + textoDaLinha(i));
    FDados.Conexao.commit();
    fecharPonto(i);
}

std::vector<THoraOS> TOSEditor::Horas()
{
    // Lists the time records in order of creation. The LEFT JOIN keeps a record whose person is no
    // longer in the register.
    std::vector<THoraOS> r;
    if (Codigo() <= 0)
        return r;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT H.CODIGO, H.FK_PESSOA, P.FANTASIA, H.DATA_INICIO, H.HORA_INICIO, H.DATA_FIM, H.HORA_FIM, H.HORAS, H.OBSERVACAO "
                          "FROM OS_TECNICO H LEFT JOIN PESSOA P ON P.CODIGO = H.FK_PESSOA WHERE H.FK_OS = :OS ORDER BY H.CODIGO"),
           {{"OS", Codigo()}});
    while (q.next()) {
        THoraOS h;
        h.Codigo = int(q.field(0).asInt());
        h.Pessoa = int(q.field(1).asInt());
        h.Tecnico = q.field(2).asString().trimmed();
        h.DataInicio = q.field(3).asDate();
        h.HoraInicio = q.field(4).asTime();
        h.DataFim = q.field(5).asDate();
        h.HoraFim = q.field(6).asTime();
        // Unset hours stay apart from 0.00, so a record still open does not look like one without
        // work.
        if (!q.field(7).isNull())
            h.Horas = q.field(7).asDecimal();
        h.Observacao = q.field(8).asString();
        r.push_back(h);
    }
    return r;
}

// Inserts a time record when its code is 0 and updates it otherwise. With both ends complete and
// in order, the hours are computed and replace the typed ones: 08:00 to 09:30 gives 1.50. In other
// cases the typed hours stand, so a record can hold hours alone.
void TOSEditor::GravarHora(THoraOS &h)
{
    exigirEdicao();
    if (h.Pessoa < 1)
        throw EOSEditor(QStringLiteral("Informe o codigo do tecnico (cadastro de Pessoas com a flag Tecnico)!"));
    // The order's row has to exist before a time record can refer to it.
    PostarCabecalho();
    if (h.DataInicio.isValid() && h.HoraInicio.isValid() && h.DataFim.isValid() && h.HoraFim.isValid()) {
        const QDateTime a(h.DataInicio, h.HoraInicio), b(h.DataFim, h.HoraFim);
        if (b > a)
            h.Horas = HorasEntre(a, b);
    }
    db::Connection &c = FDados.Conexao;
    const QVariantHash p{{"P", h.Pessoa},
                         {"DI", nuloSeInvalida(h.DataInicio)},
                         {"HI", nuloSeInvalida(h.HoraInicio)},
                         {"DF", nuloSeInvalida(h.DataFim)},
                         {"HF", nuloSeInvalida(h.HoraFim)},
                         {"X", h.Horas ? QVariant::fromValue(h.Horas->rounded(2)) : QVariant()},
                         {"O", nuloSeVazio(h.Observacao.left(200))},
                         {"OS", Codigo()}};
    try {
        QVariantHash pp = p;
        if (h.Codigo == 0) {
            h.Codigo = FDados.ProximoCodigoGerador(QStringLiteral("OS_TECNICO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_OS_TECNICO_ID"));
            pp.insert(QStringLiteral("C"), h.Codigo);
            c.execute(QStringLiteral("INSERT INTO OS_TECNICO (CODIGO, FK_OS, FK_PESSOA, DATA_INICIO, HORA_INICIO, DATA_FIM, HORA_FIM, HORAS, OBSERVACAO) "
                                     "VALUES (:C, :OS, :P, :DI, :HI, :DF, :HF, :X, :O)"),
                      pp);
        } else {
            pp.insert(QStringLiteral("C"), h.Codigo);
            // The condition on FK_OS limits the update to records of this order.
            c.execute(QStringLiteral("UPDATE OS_TECNICO SET FK_PESSOA = :P, DATA_INICIO = :DI, HORA_INICIO = :HI, DATA_FIM = :DF, HORA_FIM = :HF, "
                                     "HORAS = :X, OBSERVACAO = :O WHERE CODIGO = :C AND FK_OS = :OS"),
                      pp);
        }
        c.commit();
    } catch (...) {
        try {
            c.rollback();
        } catch (...) {
        }
        throw;
    }
}

void TOSEditor::ExcluirHora(int codigo)
{
    exigirEdicao();
    FDados.Conexao.execute(QStringLiteral("DELETE FROM OS_TECNICO WHERE CODIGO = :C AND FK_OS = :OS"), {{"C", codigo}, {"OS", Codigo()}});
    FDados.Conexao.commit();
}

// Builds the forecast from stored service lines and the services totals in the header, so it is
// right once those totals have been recalculated. It is only for display: an error is logged and
// gives empty text, and the screen goes on working.
QString TOSEditor::ComissaoPrevista()
{
    try {
        std::vector<TComissaoTecnico> t;
        db::Query q(FDados.Conexao);
        // Grouping is by name and rate, so technicians who share both appear as one entry. A line
        // without a stored total counts as quantity times price.
        q.exec(QStringLiteral("SELECT P.FANTASIA, COALESCE(P.COMISSAO_PADRAO, 0), SUM(COALESCE(D.TOTAL, D.QTD * D.PRECO)) FROM OS_DETALHE D "
                              "JOIN PESSOA P ON P.CODIGO = D.FK_FUNCIONARIO WHERE D.FK_OS_MASTER = :OS AND D.TIPO = 'S' AND D.FK_FUNCIONARIO > 0 "
                              "GROUP BY P.FANTASIA, P.COMISSAO_PADRAO ORDER BY P.FANTASIA"),
               {{"OS", Codigo()}});
        while (q.next())
            t.push_back({q.field(0).asString(), q.field(1).asDecimal(), q.field(2).asDecimal()});
        return TextoComissaoPrevista(t, Valor(QStringLiteral("TOTAL_SERVICOS")), Valor(QStringLiteral("SUBTOTAL_SERVICOS")));
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("OS"), QStringLiteral("comissão prevista"), QString::fromUtf8(e.what()));
        return QString();
    }
}

// --- timeline ---

std::vector<TEventoOS> TOSEditor::Eventos()
{
    std::vector<TEventoOS> r;
    if (Codigo() <= 0)
        return r;
    db::Query q(FDados.Conexao);
    // Sorting by descending code puts the newest event first; the LEFT JOIN keeps events that have
    // no known user.
    q.exec(QStringLiteral("SELECT E.DATA_HORA, E.TIPO, E.DESCRICAO, E.STATUS_DE, E.STATUS_PARA, U.LOGIN FROM OS_EVENTO E "
                          "LEFT JOIN USUARIOS U ON U.CODIGO = E.FK_USUARIO WHERE E.FK_OS = :OS ORDER BY E.CODIGO DESC"),
           {{"OS", Codigo()}});
    while (q.next())
        r.push_back({q.field(0).asDateTime(), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(), q.field(3).asString().trimmed(),
                     q.field(4).asString().trimmed(), q.field(5).asString().trimmed()});
    return r;
}

// --- checklist, custom fields, attachments ---

std::vector<TRespostaChecklistOS> TOSEditor::Checklist()
{
    std::vector<TRespostaChecklistOS> r;
    if (Codigo() <= 0)
        return r;
    db::Query q(FDados.Conexao);
    // Answers follow the template's order, and those with the same position follow their code.
    q.exec(QStringLiteral("SELECT R.CODIGO, I.DESCRICAO, R.RESPOSTA, R.OBSERVACAO FROM OS_CHECKLIST_RESP R "
                          "LEFT JOIN OS_CHECKLIST_TEMPLATE_ITEM I ON I.CODIGO = R.FK_TEMPLATE_ITEM WHERE R.FK_OS = :OS ORDER BY I.ORDEM, R.CODIGO"),
           {{"OS", Codigo()}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(), q.field(3).asString()});
    return r;
}

// Posts the header first so the answers have an order to refer to, then returns the number that
// TOSController reports.
int TOSEditor::CarregarChecklist()
{
    exigirEdicao();
    PostarCabecalho();
    TOSController::TUsarDados usar(FDados);
    const int n = TOSController::CarregarChecklistNaOS(Codigo());
    FDados.Conexao.commit();
    return n;
}

// The answer is checked before the database is touched. An empty answer or note is stored as NULL,
// which clears an earlier one.
void TOSEditor::ResponderChecklist(int codigo, const QString &resposta, const QString &observacao)
{
    exigirEdicao();
    const QString r = NormalizarRespostaChecklist(resposta);
    FDados.Conexao.execute(QStringLiteral("UPDATE OS_CHECKLIST_RESP SET RESPOSTA = :R, OBSERVACAO = :O WHERE CODIGO = :C AND FK_OS = :OS"),
                           {{"R", nuloSeVazio(r)}, {"O", nuloSeVazio(observacao.left(200))}, {"C", codigo}, {"OS", Codigo()}});
    FDados.Conexao.commit();
}

std::vector<TCampoExtraOS> TOSEditor::CamposExtras()
{
    std::vector<TCampoExtraOS> r;
    int tipo = FCab.value(QStringLiteral("FK_OS_TIPO")).toInt();
    if (tipo <= 0)
        tipo = 1;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, ROTULO, NOME, TIPO_DADO, OBRIGATORIO, LISTA_VALORES FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T "
                          "AND COALESCE(ATIVO, 'S') = 'S' ORDER BY ORDEM, CODIGO"),
           {{"T", tipo}});
    while (q.next()) {
        TCampoExtraOS c;
        c.Id = int(q.field(0).asInt());
        c.Nome = q.field(2).asString().trimmed();
        c.Rotulo = q.field(1).asString().trimmed();
        if (c.Rotulo.isEmpty())
            c.Rotulo = c.Nome;
        c.TipoDado = q.field(3).asString().trimmed().toUpper();
        c.Obrigatorio = q.field(4).asString().trimmed().toUpper() == u"S";
        if (c.TipoDado == u"L") {
            // The list starts with an empty choice, so a field can be left or made blank. "Azul;
            // Verde;" gives the empty entry, "Azul" and "Verde", as blank pieces are dropped.
            c.Opcoes << QString();
            for (const QString &o : q.field(5).asString().split(QLatin1Char(';'))) {
                const QString t = o.trimmed();
                if (!t.isEmpty())
                    c.Opcoes << t;
            }
        }
        r.push_back(c);
    }
    // The definitions are read to the end and the query closed before the loop below asks for the
    // values one by one.
    q.close();
    TOSController::TUsarDados usar(FDados);
    for (TCampoExtraOS &c : r) {
        // An order not yet stored can have no saved values, so its number is not looked up.
        c.Valor = FGravada ? TOSController::ValorEAV(Codigo(), c.Id) : QString();
        // A saved value that was later taken off the list is added back, so the screen can still
        // show it.
        if (c.TipoDado == u"L" && !c.Valor.isEmpty() && !c.Opcoes.contains(c.Valor))
            c.Opcoes << c.Valor;
    }
    return r;
}

// Saves pairs of field code and value, all under one commit at the end. In view mode, or with
// nothing to save, it returns without an error.
void TOSEditor::SalvarCamposExtras(const std::vector<std::pair<int, QString>> &valores)
{
    if (SomenteLeitura() || valores.empty() || Codigo() <= 0)
        return;
    PostarCabecalho();
    TOSController::TUsarDados usar(FDados);
    db::Query q(FDados.Conexao);
    for (const auto &[campo, valor] : valores) {
        // The data type is read for each field and passed along, as the caller gives only code and
        // value.
        const QString tipo =
            FDados.Conexao.scalar(QStringLiteral("SELECT TIPO_DADO FROM OS_TIPO_CAMPO WHERE CODIGO = :C"), {{"C", campo}}).toString().trimmed();
        TOSController::SalvarValorEAV(Codigo(), campo, tipo, valor);
    }
    FDados.Conexao.commit();
}

// Uses the configured folder, or AnexosOS beside the program when none is set. "D:\Anexos\"
// becomes "D:/Anexos", so callers can add "/" and a name; a lone "/" is kept.
QString TOSEditor::PastaAnexos()
{
    QString p = FDados.Conexao.scalar(QStringLiteral("SELECT FIRST 1 PATH_ANEXO_OS FROM VENDAS_PARAMETROS")).toString().trimmed();
    if (p.isEmpty())
        p = PastaPrograma + QStringLiteral("/AnexosOS");
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

std::vector<TAnexoOS> TOSEditor::Anexos()
{
    std::vector<TAnexoOS> r;
    if (Codigo() <= 0)
        return r;
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT A.CODIGO, A.DESCRICAO, A.ARQUIVO, A.ORIGEM_LEGADO, U.LOGIN, A.DATA_HORA FROM OS_ANEXO A "
                          "LEFT JOIN USUARIOS U ON U.CODIGO = A.FK_USUARIO WHERE A.FK_OS = :OS ORDER BY A.CODIGO DESC"),
           {{"OS", Codigo()}});
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed(), q.field(3).asString().trimmed(),
                     q.field(4).asString().trimmed(), q.field(5).asDateTime()});
    return r;
}

// Copies the file into the order's own folder and then records it, so a failed copy leaves no row
// behind. A file of the same name already there is replaced.
void TOSEditor::AdicionarAnexo(const QString &arquivo)
{
    exigirEdicao();
    PostarCabecalho();
    const QFileInfo origem(arquivo);
    const QString nome = origem.fileName();
    const QString pasta = PastaAnexos() + QStringLiteral("/OS_") + QString::number(Codigo());
    if (!QDir().mkpath(pasta))
        throw EOSEditor(QStringLiteral("Nao foi possivel criar a pasta de anexos: ") + QDir::toNativeSeparators(pasta));
    const QString destino = pasta + QLatin1Char('/') + nome;
    // The same file chosen again from the order's own folder stays as it is.
    if (QFileInfo(destino).canonicalFilePath() != origem.canonicalFilePath()) {
        // QFile::copy does not overwrite, so the old file has to go first.
        if (QFile::exists(destino))
            QFile::remove(destino);
        if (!QFile::copy(arquivo, destino))
            throw EOSEditor(QStringLiteral("Falha ao copiar o arquivo para: ") + QDir::toNativeSeparators(destino));
    }
    db::Connection &c = FDados.Conexao;
    const int cod = FDados.ProximoCodigoGerador(QStringLiteral("OS_ANEXO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_OS_ANEXO_ID"));
    // The stored name is relative and uses a backslash, as in "OS_12\foto.jpg", so the base folder
    // can move without touching the rows. ResolverAnexo accepts both kinds of slash.
    c.execute(QStringLiteral("INSERT INTO OS_ANEXO (CODIGO, FK_OS, DESCRICAO, ARQUIVO, DATA_HORA, FK_USUARIO) VALUES (:C, :OS, :D, :A, CURRENT_TIMESTAMP, :U)"),
              {{"C", cod},
               {"OS", Codigo()},
               {"D", nome.left(100)},
               {"A", (QStringLiteral("OS_") + QString::number(Codigo()) + QLatin1Char('\\') + nome).left(260)},
               {"U", semZero(FDados.idUsuario)}});
    c.commit();
}

// Returns a path that passed ResolverAnexo's rules and points at an existing regular file;
// otherwise it throws with the reason, so callers need no check of their own.
QString TOSEditor::CaminhoParaAbrir(const TAnexoOS &a)
{
    QString erro;
    const QString caminho = ResolverAnexo(PastaAnexos(), a.Arquivo, a.OrigemLegado, erro);
    if (!erro.isEmpty())
        throw EOSEditor(erro, QStringLiteral("Atenção"));
    const QFileInfo fi(caminho);
    if (!fi.exists() || !fi.isFile())
        throw EOSEditor(QStringLiteral("Arquivo nao encontrado: ") + QDir::toNativeSeparators(caminho), QStringLiteral("Nada encontrado"));
    return caminho;
}

// Removes the row only; the copied file stays in the order's folder.
void TOSEditor::ExcluirAnexo(int codigo)
{
    exigirEdicao();
    FDados.Conexao.execute(QStringLiteral("DELETE FROM OS_ANEXO WHERE CODIGO = :C AND FK_OS = :OS"), {{"C", codigo}, {"OS", Codigo()}});
    FDados.Conexao.commit();
}

} // namespace os
