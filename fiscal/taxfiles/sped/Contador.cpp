/*
 * Reads, checks and saves accountant rows for the active company, and supplies the city, state and
 * e-mail lists that go with them. A new row starts in NovoContador, which only fills a struct;
 * GravarContador validates it, normalises the values and writes it in one transaction, taking the
 * final code at that moment. The reading functions that run their own query close it and commit on
 * the connection they were given, so calling them in the middle of a write would also commit that
 * pending work.
 */
#include "fiscal/taxfiles/sped/Contador.h"

#include "base/dialogo/Dialogo.h"
#include "core/data/Dados.h"
#include "platform/db/Database.h"

namespace sped {

namespace {

// A NULL setting reads as an empty text, which leaves the search matching from the start of the
// name. The trim makes a blank-padded "S" count.
bool pesquisaPorParte(TDados &d)
{
    const QVariant v = d.Conexao.scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"),
                                        {{QStringLiteral("E"), d.idEmpresa}});
    return v.toString().trimmed() == u"S";
}

QString so(const QString &t, qsizetype n) { return t.trimmed().left(n); }

} // namespace

QVector<TContador> ListarContadores(TDados &d, const cadastros::TBusca &b)
{
    // Only fixed fragments are joined into the SQL, both here and in the ordering; the typed text
    // goes in the parameter map. The company condition comes first and applies to every search,
    // including an empty one, which lists all of the company's accountants.
    QString where = QStringLiteral("FK_EMPRESA = :EMPRESA");
    QVariantHash p{{QStringLiteral("EMPRESA"), d.idEmpresa}};
    const QString texto = b.Texto.trimmed();
    if (!texto.isEmpty()) {
        if (b.PorCodigo) {
            where += QStringLiteral(" AND CODIGO = :BUSCA");
            p.insert(QStringLiteral("BUSCA"), cadastros::CodigoDaBusca(texto));
        } else {
            where += QStringLiteral(" AND NOME LIKE :BUSCA");
            // Typing "SIL" searches for "SIL%", names beginning with it, or for "%SIL%" when the
            // company searches by part.
            p.insert(QStringLiteral("BUSCA"), (pesquisaPorParte(d) ? QStringLiteral("%") : QString()) + texto + QStringLiteral("%"));
        }
    }
    const QString ordem = (b.PorCodigo ? QStringLiteral("CODIGO") : QStringLiteral("NOME")) + (b.Decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    db::Query q(d.Conexao);
    q.exec(QStringLiteral("SELECT CODIGO, NOME, CPF, CRC, ENDERECO, NUMERO, BAIRRO, CEP, UF, FONE, EMAIL, COD_MUN, FK_EMPRESA, FK_USUARIO "
                          "FROM CONTADOR WHERE %1 ORDER BY %2")
               .arg(where, ordem),
           p);
    QVector<TContador> r;
    while (q.next()) {
        TContador c;
        c.Codigo = q.field(0).asInt();
        c.Nome = q.field(1).asString().trimmed();
        c.Cpf = q.field(2).asString().trimmed();
        c.Crc = q.field(3).asString().trimmed();
        c.Endereco = q.field(4).asString().trimmed();
        c.Numero = q.field(5).asString().trimmed();
        c.Bairro = q.field(6).asString().trimmed();
        c.Cep = q.field(7).asString().trimmed();
        c.Uf = q.field(8).asString().trimmed();
        c.Fone = q.field(9).asString().trimmed();
        c.Email = q.field(10).asString().trimmed();
        // NULL becomes 0, the "none chosen" value, and GravarContador turns 0 back into NULL.
        c.CodMun = q.field(11).isNull() ? 0 : int(q.field(11).asInt());
        c.Empresa = q.field(12).asInt();
        c.Usuario = q.field(13).asInt();
        r.push_back(c);
    }
    q.close();
    d.Conexao.commit();
    return r;
}

TContador NovoContador(TDados &d)
{
    TContador c;
    // A provisional code for display: nothing is inserted here, and GravarContador replaces it
    // with the one actually obtained when the row is saved as new.
    c.Codigo = d.Numerador(QStringLiteral("CONTADOR"), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
    c.Empresa = d.idEmpresa;
    c.Usuario = d.idUsuario;
    return c;
}

// "123.456.789-01" gives "12345678901". Blanks are trimmed at the ends only, so one in the middle
// stays and counts towards the length that ValidarContador checks.
QString CpfLimpo(const QString &cpf)
{
    QString r = cpf.trimmed();
    r.remove(QLatin1Char('.')).remove(QLatin1Char('-')).remove(QLatin1Char('/'));
    return r;
}

QString CepSemMascara(const QString &cep)
{
    QString r;
    for (const QChar ch : cep)
        if (ch.isDigit())
            r += ch;
    return r;
}

// Stops at the first problem, so the user sees one warning per attempt and the returned field
// matches it. The length is measured on the cleaned CPF: "123.45" is reported as "12345" with 5
// digits.
TCampoContador ValidarContador(const TContador &c)
{
    if (c.Nome.trimmed().isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o Nome!"));
        return TCampoContador::Nome;
    }
    const QString cpf = CpfLimpo(c.Cpf);
    if (cpf.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Digite o CPF do contador (11 dígitos)!"));
        return TCampoContador::Cpf;
    }
    if (cpf.size() != 11) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("CPF do contador deve ter 11 dígitos. Digitado: \"%1\" (%2 dígitos).")
                                                        .arg(cpf)
                                                        .arg(cpf.size()));
        return TCampoContador::Cpf;
    }
    return TCampoContador::Nenhum;
}

bool GravarContador(TDados &d, TContador &c, bool novo, TCampoContador *foco)
{
    const TCampoContador campo = ValidarContador(c);
    // Set on success too, to Nenhum, so the caller never reads a value left from an earlier
    // attempt.
    if (foco)
        *foco = campo;
    if (campo != TCampoContador::Nenhum)
        return false;
    // Optional fields are trimmed, cut to the given width and stored as NULL when nothing is left,
    // rather than as an empty string. The name skips this helper because validation has already
    // refused an empty one.
    auto texto = [](const QString &t, qsizetype n) -> QVariant {
        const QString v = so(t, n);
        return v.isEmpty() ? QVariant() : QVariant(v);
    };
    const QVariantHash p = {{QStringLiteral("NOME"), so(c.Nome, 50)},
                            {QStringLiteral("CPF"), so(c.Cpf, 11)},
                            {QStringLiteral("CRC"), texto(c.Crc, 10)},
                            {QStringLiteral("ENDERECO"), texto(c.Endereco, 50)},
                            {QStringLiteral("NUMERO"), texto(c.Numero, 10)},
                            {QStringLiteral("BAIRRO"), texto(c.Bairro, 40)},
                            {QStringLiteral("CEP"), texto(CepSemMascara(c.Cep), 8)},
                            {QStringLiteral("COD_MUN"), c.CodMun > 0 ? QVariant(c.CodMun) : QVariant()},
                            {QStringLiteral("UF"), texto(c.Uf, 2)},
                            {QStringLiteral("FONE"), texto(c.Fone, 12)},
                            {QStringLiteral("EMAIL"), texto(c.Email, 70)},
                            {QStringLiteral("EMPRESA"), d.idEmpresa},
                            {QStringLiteral("USUARIO"), d.idUsuario}};
    try {
        if (novo) {
            // The callback can run more than once, with another code each time, when the first one
            // is already taken. It therefore works on its own copy of the shared parameters and
            // adds CODIGO there. The code that succeeded comes back into c.
            c.Codigo = d.InserirComProximoCodigo(QStringLiteral("CONTADOR"), nullptr, [&](int codigo) {
                QVariantHash q = p;
                q.insert(QStringLiteral("CODIGO"), codigo);
                d.Conexao.execute(QStringLiteral("INSERT INTO CONTADOR (CODIGO, NOME, CPF, CRC, ENDERECO, NUMERO, BAIRRO, CEP, COD_MUN, UF, FONE, "
                                                 "EMAIL, FK_EMPRESA, FK_USUARIO) VALUES (:CODIGO, :NOME, :CPF, :CRC, :ENDERECO, :NUMERO, "
                                                 ":BAIRRO, :CEP, :COD_MUN, :UF, :FONE, :EMAIL, :EMPRESA, :USUARIO)"),
                                  q);
            });
        } else {
            QVariantHash q = p;
            q.insert(QStringLiteral("CODIGO"), c.Codigo);
            // The company is part of the WHERE and is not among the updated columns, so a row
            // cannot be changed from, or moved to, another company. Zero rows affected means that
            // no accountant with this code belongs to the active company; the throw leads to the
            // rollback below.
            if (d.Conexao.execute(QStringLiteral("UPDATE CONTADOR SET NOME = :NOME, CPF = :CPF, CRC = :CRC, ENDERECO = :ENDERECO, "
                                                 "NUMERO = :NUMERO, BAIRRO = :BAIRRO, CEP = :CEP, COD_MUN = :COD_MUN, UF = :UF, FONE = :FONE, "
                                                 "EMAIL = :EMAIL, FK_USUARIO = :USUARIO WHERE CODIGO = :CODIGO AND FK_EMPRESA = :EMPRESA"),
                                  q)
                == 0)
                throw std::runtime_error("O contador não é desta empresa.");
        }
        d.Conexao.commit();
    } catch (...) {
        // Undoes the partial work and ends the transaction before the error goes on to the caller,
        // so the connection can be used again.
        d.Conexao.rollback();
        throw;
    }
    // Runs only after the commit, to bring the caller's struct in line with the stored owner, user
    // and CEP. The other texts keep the form in which they were passed.
    c.Empresa = d.idEmpresa;
    c.Usuario = d.idUsuario;
    c.Cep = CepSemMascara(c.Cep).left(8);
    return true;
}

QStringList EmailsDosContadores(db::Connection &c, int empresa)
{
    QStringList r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT EMAIL FROM CONTADOR WHERE FK_EMPRESA = :E ORDER BY CODIGO"), {{QStringLiteral("E"), empresa}});
    while (q.next()) {
        const QString e = q.field(0).asString().trimmed();
        // Addresses differing only in case count as repeats; the one belonging to the lowest code
        // is kept, with its spelling.
        if (!e.isEmpty() && !r.contains(e, Qt::CaseInsensitive))
            r << e;
    }
    q.close();
    c.commit();
    return r;
}

QVector<TCidadeContador> ListarCidades(db::Connection &c)
{
    QVector<TCidadeContador> r;
    db::Query q(c);
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, UF FROM CIDADE ORDER BY DESCRICAO"));
    while (q.next())
        r.push_back({int(q.field(0).asInt()), q.field(1).asString().trimmed(), q.field(2).asString().trimmed()});
    q.close();
    c.commit();
    return r;
}

const QStringList &UfsContador()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QStringList ufs = QStringLiteral("AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO")
                                       .split(QLatin1Char(' '));
    return ufs;
}

} // namespace sped
