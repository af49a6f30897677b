#include "platform/efd/ArquivoEfd.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace efd {

namespace {

// A value as Limpo gives it, appended in Latin-1. Values of Latin-1 characters (nearly all) are
// cleaned and trimmed in place; others go through Limpo.
void campo(QByteArray &saida, const QString &t)
{
    const QChar *b = t.constData(), *e = b + t.size();
    for (const QChar *p = b; p != e; ++p)
        if (p->unicode() > 0xFF) {
            saida += TArquivoEfd::Limpo(t).toLatin1();
            return;
        }
    // Latin-1 blanks that trimmed() drops: controls (which Limpo turns into blanks), blank, NBSP.
    auto branco = [](ushort u) { return u <= 0x20 || (u >= 0x7F && u <= 0xA0); };
    while (b != e && branco(b->unicode()))
        ++b;
    while (e != b && branco((e - 1)->unicode()))
        --e;
    // Written in place at the end of the buffer, which grows by the value's length once.
    const qsizetype antes = saida.size();
    if (saida.capacity() < antes + (e - b) + 8)
        saida.reserve(std::max<qsizetype>(2 * saida.capacity(), antes + (e - b) + 64));
    saida.resize(antes + (e - b));
    char *o = saida.data() + antes;
    for (const QChar *p = b; p != e; ++p) {
        const ushort u = p->unicode();
        *o++ = u == '|' || u < 0x20 || (u >= 0x7F && u <= 0x9F) ? ' ' : char(u);
    }
}

void linha(QByteArray &saida, const QString &reg, const QStringList &campos)
{
    saida += '|';
    campo(saida, reg);
    for (const QString &c : campos) {
        saida += '|';
        campo(saida, c);
    }
    saida += "|\r\n";
}

} // namespace

TArquivoEfd::TArquivoEfd(QStringList blocos) : blocos_(std::move(blocos)) {}

QStringList TArquivoEfd::BlocosIcmsIpi()
{
    return {QStringLiteral("0"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"),
            QStringLiteral("G"), QStringLiteral("H"), QStringLiteral("K"), QStringLiteral("1")};
}

QStringList TArquivoEfd::BlocosContribuicoes()
{
    return {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("F"),
            QStringLiteral("I"), QStringLiteral("M"), QStringLiteral("P"), QStringLiteral("1")};
}

void TArquivoEfd::Adicionar(const QString &reg, const QStringList &campos)
{
    // A register name already in its form (four characters, no blank or small letter) is taken
    // as it is, without building it again.
    bool pronto = reg.size() == 4;
    for (const QChar ch : reg)
        pronto = pronto && !ch.isSpace() && !ch.isLower();
    const QString r = pronto ? reg : reg.trimmed().toUpper();
    const bool doArquivo = r.size() == 4 && std::any_of(blocos_.cbegin(), blocos_.cend(), [&](const QString &b) { return b.size() == 1 && b.at(0) == r.at(0); });
    if (!doArquivo || r.endsWith(QLatin1String("001")) || r.endsWith(QLatin1String("990")))
        throw EArquivoEfd(QStringLiteral("Registro %1 não pode ser incluído no arquivo.").arg(reg));
    // The line is written now: the fields need not be kept until the file is saved. It is built
    // in a buffer kept from line to line and copied once at its size.
    static thread_local QByteArray rascunho;
    rascunho.resize(0);
    if (rascunho.capacity() < 1024)
        rascunho.reserve(1024);
    linha(rascunho, r, campos);
    registros_.push_back({r, QByteArray(rascunho.constData(), rascunho.size()), r.at(0)});
}

int TArquivoEfd::Quantidade(const QString &reg) const
{
    int n = 0;
    for (const TRegistro &r : registros_)
        n += r.Reg == reg;
    return n;
}

QByteArray TArquivoEfd::Conteudo() const
{
    QByteArray saida;
    // Room for the whole file at once (the registers' lines, and the few of the writer's own), not
    // grown line by line.
    qsizetype tamanho = 4096 + 64 * blocos_.size();
    for (const TRegistro &r : registros_)
        tamanho += r.Linha.size();
    saida.reserve(tamanho);
    QStringList ordem;           // register types by first appearance
    QHash<QString, int> contagem;
    auto contar = [&](const QString &reg) {
        if (!contagem.contains(reg))
            ordem << reg;
        ++contagem[reg];
    };
    auto escrever = [&](const QString &reg, const QStringList &campos) {
        linha(saida, reg, campos);
        contar(reg);
    };
    auto copiar = [&](const TRegistro &r) {
        saida += r.Linha;
        contar(r.Reg);
    };
    int total = 0;
    // The registers of each block in the order they were added, in one pass.
    QHash<QChar, QVector<const TRegistro *>> porBloco;
    for (const TRegistro &r : registros_)
        porBloco[r.Bloco].push_back(&r);
    for (const QString &b : blocos_) {
        QVector<const TRegistro *> doBloco;
        const TRegistro *abertura0 = nullptr;   // 0000 opens the file before 0001
        for (const TRegistro *r : porBloco.value(b.at(0))) {
            if (r->Reg == u"0000")
                abertura0 = r;
            else
                doBloco.push_back(r);
        }
        int linhas = 0;
        if (abertura0) {
            copiar(*abertura0);
            ++linhas;
        }
        escrever(b + QStringLiteral("001"), {doBloco.isEmpty() && !abertura0 ? QStringLiteral("1") : QStringLiteral("0")});
        ++linhas;
        for (const TRegistro *r : doBloco) {
            copiar(*r);
            ++linhas;
        }
        ++linhas;   // the closing register counts itself
        escrever(b + QStringLiteral("990"), {QString::number(linhas)});
        total += linhas;
    }
    // Block 9: its opening, one 9900 per register type of the file (its own included), 9990, 9999.
    escrever(QStringLiteral("9001"), {QStringLiteral("0")});
    QStringList tipos = ordem;
    tipos << QStringLiteral("9900") << QStringLiteral("9990") << QStringLiteral("9999");
    const int n9900 = int(tipos.size());
    for (const QString &t : tipos) {
        int n = contagem.value(t);
        if (t == u"9900")
            n = n9900;
        else if (t == u"9990" || t == u"9999")
            n = 1;
        linha(saida, QStringLiteral("9900"), {t, QString::number(n)});
    }
    const int linhas9 = 1 + n9900 + 1 + 1;
    linha(saida, QStringLiteral("9990"), {QString::number(linhas9)});
    total += linhas9;
    linha(saida, QStringLiteral("9999"), {QString::number(total)});
    return saida;
}

void TArquivoEfd::SaveFileTXT()
{
    struct Esvaziar {
        TArquivoEfd &a;
        ~Esvaziar() { a.Limpar(); }
    } esvaziar{*this};
    if (Arquivo.trimmed().isEmpty())
        throw EArquivoEfd(QStringLiteral("Nome do arquivo não informado."));
    const QString caminho = Pasta.isEmpty() ? Arquivo : QDir(Pasta).filePath(Arquivo);
    const QByteArray conteudo = Conteudo();
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw EArquivoEfd(QStringLiteral("Não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(caminho), f.errorString()));
    if (f.write(conteudo) != conteudo.size() || !f.commit())
        throw EArquivoEfd(QStringLiteral("Não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(caminho), f.errorString()));
}

QString TArquivoEfd::Valor(const db::Decimal &v, int casas)
{
    // Zero, the most frequent amount of a file, without building its text again.
    static const QString zeros[] = {QStringLiteral("0"),      QStringLiteral("0,0"),     QStringLiteral("0,00"),    QStringLiteral("0,000"),
                                    QStringLiteral("0,0000"), QStringLiteral("0,00000"), QStringLiteral("0,000000")};
    if (v.isZero() && casas >= 0 && casas <= 6)
        return zeros[casas];
    return v.rounded(casas).toString(casas).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString TArquivoEfd::Data(const QDate &d)
{
    if (!d.isValid())
        return QString();
    int dia = 0, mes = 0, ano = 0;
    d.getDate(&ano, &mes, &dia);
    if (ano < 1000 || ano > 9999)
        return d.toString(QStringLiteral("ddMMyyyy"));
    // The digits written straight (the format read at every date was most of its cost).
    const char16_t t[8] = {char16_t(u'0' + dia / 10), char16_t(u'0' + dia % 10), char16_t(u'0' + mes / 10), char16_t(u'0' + mes % 10),
                           char16_t(u'0' + ano / 1000), char16_t(u'0' + ano / 100 % 10), char16_t(u'0' + ano / 10 % 10),
                           char16_t(u'0' + ano % 10)};
    return QString(reinterpret_cast<const QChar *>(t), 8);
}

QString TArquivoEfd::Limpo(const QString &t)
{
    QString r = t;
    for (QChar &c : r)
        if (c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return r.trimmed();
}

QString TArquivoEfd::CodVer(const QDate &inicio)
{
    const int ano = inicio.year();
    int v = 1;
    if (ano <= 2008)
        v = 1;
    else if (ano <= 2011)
        v = ano - 2007;
    else if (ano == 2012)
        v = inicio < QDate(2012, 7, 1) ? 5 : 6;
    else
        v = std::min(20, ano - 2006);
    return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0'));
}

} // namespace efd
