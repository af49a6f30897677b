// Script runner: statements separated by the current terminator, SET TERM and COMMIT lines.

#include "Database.h"
#include "SqlText.h"
#include "Internal.h"

#include <QRegularExpression>

namespace db {

namespace {

struct Piece {
    QString text;
    int line = 1;
    bool commit = false;
};

bool isCommitText(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^COMMIT(\\s+WORK)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(s.trimmed()).hasMatch();
}

// isql commands that only change the tool's own behaviour: nothing to send to the server.
bool isToolCommand(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|BAIL|LIST|HEADING|COUNT|PLAN|PLANONLY|STATS|"
                       "WARNINGS|WNG|BLOB(DISPLAY)?|ROWCOUNT|TIME|TERM)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(s).hasMatch();
}

std::vector<Piece> splitScript(const QString &script)
{
    std::vector<Piece> out;
    QString term = QStringLiteral(";");
    QString cur;
    int curLine = 0; // 0: no statement started
    int line = 1;
    const int n = int(script.size());
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commitLine(
        QStringLiteral("^\\s*COMMIT(\\s+WORK)?\\s*(;|\\S{1,3})?\\s*$"), QRegularExpression::CaseInsensitiveOption);

    auto finish = [&]() {
        const QString text = cur.trimmed();
        if (!text.isEmpty()) {
            const auto m = setTerm.match(text);
            if (m.hasMatch()) {
                term = m.captured(1);
            } else if (isCommitText(text)) {
                out.push_back({QStringLiteral("COMMIT"), curLine, true});
            } else if (!isToolCommand(text)) {
                out.push_back({text, curLine, false});
            }
        }
        cur.clear();
        curLine = 0;
    };

    int i = 0;
    if (n > 0 && script[0] == QChar(0xFEFF)) // byte order mark left by some editors
        i = 1;
    while (i < n) {
        // A line holding only COMMIT (with or without a terminator) between statements.
        if (curLine == 0 && (i == 0 || script[i - 1] == u'\n' || script[i - 1] == QChar(0xFEFF))) {
            int eol = int(script.indexOf(u'\n', i));
            if (eol < 0)
                eol = n;
            const QString lineText = script.mid(i, eol - i);
            const auto m = commitLine.match(lineText);
            if (m.hasMatch() && (m.captured(2).isEmpty() || m.captured(2) == u";" || m.captured(2) == term)) {
                out.push_back({QStringLiteral("COMMIT"), line, true});
                i = eol;
                continue;
            }
        }
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        if (c == u'\n')
            ++line;
        if (curLine == 0) {
            // Between statements: skip blanks and comments.
            if (c.isSpace()) {
                ++i;
                continue;
            }
            if (c == u'-' && next == u'-') {
                const int eol = int(script.indexOf(u'\n', i));
                i = eol < 0 ? n : eol;
                continue;
            }
            if (c == u'/' && next == u'*') {
                const int e = int(script.indexOf(QLatin1String("*/"), i + 2));
                const int end = e < 0 ? n : e + 2;
                line += int(QStringView(script).mid(i, end - i).count(u'\n'));
                i = end;
                continue;
            }
            curLine = line;
        }
        if (const int j = endOfQuotedOrComment(script, i); j >= 0) {
            const QStringView part = QStringView(script).mid(i, j - i);
            line += int(part.count(u'\n'));
            cur += part;
            i = j;
            continue;
        }
        if (QStringView(script).mid(i, term.size()) == term) {
            i += int(term.size());
            finish();
            continue;
        }
        cur += c;
        ++i;
    }
    finish();
    return out;
}

} // namespace

ScriptRunner::ScriptRunner(Connection &c, Transaction *tx) : c_(c), tx_(tx) {}

QStringList ScriptRunner::split(const QString &script)
{
    QStringList out;
    for (const auto &p : splitScript(script))
        out << p.text;
    return out;
}

int ScriptRunner::run(const QString &script)
{
    const auto pieces = splitScript(script);
    int errors = 0;
    c_.dropCachedStatements();
    Query q(c_, tx_);
    q.setNamedParams(false);
    for (int i = 0; i < int(pieces.size()); ++i) {
        const Piece &p = pieces[size_t(i)];
        if (onStatement)
            onStatement(i, p.text);
        try {
            UseLock lock(*c_.d);
            if (p.commit) {
                q.close();
                if (tx_)
                    tx_->commit();
                else
                    c_.commit();
            } else {
                q.prepare(p.text);
                q.exec();
                q.close();
            }
        } catch (const Error &e) {
            ++errors;
            if (onError)
                onError(ScriptError{i, p.line, p.text, e});
        }
    }
    return errors;
}

} // namespace db
