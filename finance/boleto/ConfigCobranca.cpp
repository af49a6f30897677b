/*
 * Carries one company's CBR_CONFIG row as a QVariantHash keyed by column name, from defaults or a
 * stored row through validation to the write. NovaConfiguracao or CarregaConfiguracao supplies the
 * hash, and GravaConfiguracao checks it, seals its credentials and writes it. One column list
 * drives both the SELECT and the write, so the two stay in step. Loaded credentials remain in the
 * hash as stored, and Credencial opens them one at a time. SelaCredenciaisCobranca is a separate
 * pass over all companies for values still stored plain.
 */
#include "finance/boleto/ConfigCobranca.h"

#include "platform/crypt/Segredo.h"
#include "platform/boleto/Bancos.h"
#include "platform/boleto/Cnab.h"
#include "platform/db/Database.h"

#include <QDir>

namespace financeiro::boleto {

namespace {
// An absent key, a null value and blanks all give an empty string here, so the checks below treat
// them alike.
QString T(const QVariantHash &l, const char *col) { return l.value(QString::fromLatin1(col)).toString().trimmed(); }
}

const QStringList &ColunasCobranca()
{
    // Each name serves as SQL column, hash key and, when writing, parameter name. A name added
    // here is read and written at once, so the table must already have that column.
    static const QStringList c{
        "ID_EMPRESA", "FORMA_REGISTRO", "NUMERO_BOLETO", "ESPECIEDOC", "COBACEITE", "CARTEIRA", "LOCALPAGTO",
        "LAYOUT_IMPRESSAO", "DIRENVIA", "DIRRECEBE", "DIRRECEBEBKP", "VLRTARIFABOLETA", "TIPOCOBRANCA", "CODBANCO",
        "AGENCIA", "AGENCIAD", "CONTA", "CONTADIG", "CODCEDENTE", "CONVENIO", "MODALIDADE", "COBMOEDA",
        "INSTRUCAO1", "INSTRUCAO2", "CNAB", "WS_AMBIENTE", "WS_VERSAO_DF", "WS_CLIENT_ID", "WS_CLIENT_SECRET",
        "WS_KEY_USER", "WS_SCOPE", "WS_ARQ_CRT", "WS_ARQ_KEY", "WS_ARQ_PFX", "WS_SENHA_PFX", "PIX_INDICADOR",
        "PIX_TIPO_CHAVE", "PIX_CHAVE", "PERC_MULTA", "PERC_JUROS_MES", "DIAS_PROTESTO", "CNAB_INSTRUCAO1", "CNAB_INSTRUCAO2"};
    return c;
}

const QStringList &ColunasSecretas()
{
    // These names must also be in ColunasCobranca, because GravaConfiguracao writes only the
    // columns listed there.
    static const QStringList c{"WS_CLIENT_ID", "WS_CLIENT_SECRET", "WS_KEY_USER", "WS_SENHA_PFX"};
    return c;
}

void CriaPastasBoleto(const QString &pastaPrograma)
{
    QDir base(pastaPrograma);
    // "Boleto" has to come first, since mkdir does not create missing parents. For a folder that
    // already exists mkdir just returns false, so the call can be repeated.
    for (const char *p : {"Boleto", "Boleto/Remessa", "Boleto/Retorno", "Boleto/Backup"})
        base.mkdir(QString::fromLatin1(p));   // one level at a time; a failure is passed over
}

QVariantHash NovaConfiguracao(int empresa, const QString &pastaPrograma)
{
    QVariantHash l;
    l["ID_EMPRESA"] = empresa;
    const QDir base(pastaPrograma);
    // A folder that does not exist leaves its key out of the hash, so CriaPastasBoleto must run
    // first for these three defaults to appear.
    auto pasta = [&](const char *col, const char *sub) {
        const QString p = base.filePath(QString::fromLatin1(sub));
        if (QDir(p).exists())
            l[QString::fromLatin1(col)] = QDir::toNativeSeparators(p);
    };
    pasta("DIRENVIA", "Boleto/Remessa");
    pasta("DIRRECEBE", "Boleto/Retorno");
    pasta("DIRRECEBEBKP", "Boleto/Backup");
    l["LOCALPAGTO"] = QStringLiteral("PAGAR EM QUALQUER BANCO OU NAS CASAS LOTERICAS");
    l["CNAB"] = QStringLiteral("CNAB 240");
    l["VLRTARIFABOLETA"] = QVariant::fromValue(db::Decimal::fromInt(0));
    l["FORMA_REGISTRO"] = QStringLiteral("C");
    l["WS_AMBIENTE"] = 0;
    l["PIX_INDICADOR"] = QStringLiteral("N");
    l["PIX_TIPO_CHAVE"] = 0;
    l["PERC_MULTA"] = QVariant::fromValue(db::Decimal::fromInt(0));
    l["PERC_JUROS_MES"] = QVariant::fromValue(db::Decimal::fromInt(0));
    l["DIAS_PROTESTO"] = 0;
    l["LAYOUT_IMPRESSAO"] = 0;
    return l;
}

std::optional<QVariantHash> CarregaConfiguracao(db::Connection &c, int empresa)
{
    db::Query q(c, &c.reading());
    q.exec(QStringLiteral("SELECT %1 FROM CBR_CONFIG WHERE ID_EMPRESA = :E").arg(ColunasCobranca().join(u", ")),
           {{"E", empresa}});
    // A company without a row is a normal answer, not an error.
    if (!q.next())
        return std::nullopt;
    QVariantHash l;
    for (const QString &col : ColunasCobranca())
        l[col] = q.field(col).value();
    while (q.next()) {}
    return l;
}

// Changes the hash as well as checking it: the blank form of registration and the instruction
// codes are normalised in place, and those changes are what gets written.
void ValidaConfiguracao(QVariantHash &l)
{
    if (T(l, "FORMA_REGISTRO").isEmpty())
        l["FORMA_REGISTRO"] = QStringLiteral("C");
    // the remittance's instruction codes: two digits of the bank's list, or none
    for (const char *col : {"CNAB_INSTRUCAO1", "CNAB_INSTRUCAO2"}) {
        // Only the first word counts, so a code followed by its description is accepted: "7 ABC"
        // gives "7", stored as "07". "123" fails on length, and "-5" fits two characters and
        // parses, so it needs the test for negatives.
        const QString v = T(l, col).section(u' ', 0, 0);
        bool ok = false;
        const int n = v.toInt(&ok);
        if (!v.isEmpty() && (!ok || n < 0 || v.size() > 2))
            throw ErroCobranca(QStringLiteral("O código de instrução da remessa deve ter 2 dígitos da lista do banco: \"%1\".").arg(T(l, col)));
        // A blank code is stored as an empty variant, not as "00", which would be a code.
        l[QString::fromLatin1(col)] = v.isEmpty() ? QVariant() : QVariant(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
    }
    // Any form other than "A" is handled as file registration and leaves at the return below, so
    // the API checks after it apply to "A" alone.
    if (T(l, "FORMA_REGISTRO") != QLatin1String("A")) {
        // file registration: only a layout written for the bank
        const ::boleto::Instituicao *i = ::boleto::InstituicaoPorId(T(l, "TIPOCOBRANCA"));
        // An unknown institution, or one without a number or rules, passes without a layout check.
        // Any CNAB text other than exactly "CNAB 400", even a blank one, counts as CNAB 240.
        if (i && i->numero > 0 && i->regras) {
            const bool c400 = T(l, "CNAB") == QLatin1String("CNAB 400");
            if (!::boleto::CnabDisponivel(i->numero, c400 ? ::boleto::LayoutCnab::C400 : ::boleto::LayoutCnab::C240)) {
                // The chosen layout has just failed, so this list can only offer the other one:
                // with CNAB 400 chosen and only 240 available, the message ends in "Selecione:
                // CNAB 240.".
                QStringList outros;
                for (auto [nome, lay] : {std::pair{"CNAB 240", ::boleto::LayoutCnab::C240}, std::pair{"CNAB 400", ::boleto::LayoutCnab::C400}})
                    if (::boleto::CnabDisponivel(i->numero, lay))
                        outros << QString::fromLatin1(nome);
                throw ErroCobranca(QStringLiteral("O layout %1 não está disponível para o banco %2 nesta versão.%3")
                                       .arg(c400 ? QStringLiteral("CNAB 400") : QStringLiteral("CNAB 240"), i->nome,
                                            outros.isEmpty() ? QStringLiteral(" Utilize o registro online (API).")
                                                             : QStringLiteral(" Selecione: ") + outros.join(QStringLiteral(" ou ")) + u'.'));
            }
        }
        return;
    }
    const ::boleto::Instituicao *i = ::boleto::InstituicaoPorId(T(l, "TIPOCOBRANCA"));
    if (!i || !i->api)
        throw ErroCobranca(QStringLiteral("O banco selecionado não possui registro online nesta versão.\r\n"
                                          "Selecione uma instituição marcada com [CNAB+API] ou utilize a forma CNAB."));
    // One of the three is enough: a client ID, a PFX file or a CRT file. The client ID is opened
    // first so that the test looks at its plain text, while the file paths are stored unsealed.
    if (Credencial(l, "WS_CLIENT_ID").trimmed().isEmpty() && T(l, "WS_ARQ_PFX").isEmpty() && T(l, "WS_ARQ_CRT").isEmpty())
        throw ErroCobranca(QStringLiteral("Informe as credenciais da API (Client ID/Secret e/ou certificado) para utilizar o registro online."));
}

QString Credencial(const QVariantHash &l, const QString &coluna)
{
    return cripto::revelarSegredo(l.value(coluna).toString());
}

// The hash is taken by value, so neither the normalised fields nor the sealed credentials reach
// the caller's copy. Validation comes first, and its exception leaves before a transaction is
// opened.
void GravaConfiguracao(db::Connection &c, QVariantHash l)
{
    ValidaConfiguracao(l);
    for (const QString &col : ColunasSecretas()) {
        const QString v = l.value(col).toString();
        // A row that was loaded and is written back already holds sealed values; without this test
        // they would be sealed twice. Empty credentials stay empty.
        if (!v.isEmpty() && !cripto::segredoProtegido(v))
            l[col] = cripto::protegerSegredo(v);
    }
    QStringList params;
    QVariantHash valores;
    // Every column is bound, and one missing from the hash gets an empty variant. A partial hash
    // would therefore overwrite stored settings, so callers must pass the whole row.
    for (const QString &col : ColunasCobranca()) {
        params << u':' + col;
        valores[col] = l.value(col);
    }
    auto tx = c.newTransaction();
    tx->start();
    db::Query q(c, tx.get());
    // MATCHING makes ID_EMPRESA the key: the company's row is updated if it exists and inserted
    // otherwise.
    q.exec(QStringLiteral("UPDATE OR INSERT INTO CBR_CONFIG (%1) VALUES (%2) MATCHING (ID_EMPRESA)")
               .arg(ColunasCobranca().join(u", "), params.join(u", ")),
           valores);
    tx->commit();
}

int SelaCredenciaisCobranca(db::Connection &c)
{
    auto tx = c.newTransaction();
    tx->start();
    // Changes are collected first and applied after the inner block has ended the reading query,
    // so no row is updated while the cursor is still open on the table.
    QList<QPair<int, QVariantHash>> mudar;
    {
        db::Query q(c, tx.get());
        q.exec(QStringLiteral("SELECT ID_EMPRESA, %1 FROM CBR_CONFIG").arg(ColunasSecretas().join(u", ")));
        while (q.next()) {
            QVariantHash novos;
            for (const QString &col : ColunasSecretas()) {
                const QString v = q.field(col).asString();
                // The stored value passes through revelarSegredo, as in Credencial, so the text
                // that gets sealed is the same one readers obtained before.
                if (!v.isEmpty() && !cripto::segredoProtegido(v))
                    novos[col] = cripto::protegerSegredo(cripto::revelarSegredo(v));
            }
            // Rows with nothing to seal are left out of both the updates and the returned count.
            if (!novos.isEmpty())
                mudar.append({int(q.field(0).asInt()), novos});
        }
    }
    for (const auto &[empresa, novos] : mudar) {
        QStringList sets;
        QVariantHash p = novos;
        // Only the columns that changed enter the SET list, for example "WS_KEY_USER =
        // :WS_KEY_USER", so the company's other settings are not touched.
        for (auto it = novos.begin(); it != novos.end(); ++it)
            sets << it.key() + QStringLiteral(" = :") + it.key();
        p["ID_EMPRESA_"] = empresa;
        db::Query u(c, tx.get());
        u.exec(QStringLiteral("UPDATE CBR_CONFIG SET %1 WHERE ID_EMPRESA = :ID_EMPRESA_").arg(sets.join(u", ")), p);
    }
    // One commit covers all companies, so the sealing is stored for all of them or for none.
    tx->commit();
    return int(mudar.size());
}

const QStringList &LegendasLayout()
{
    // New captions go at the end: the position is what rows store, so inserting one in the middle
    // would change the layout of existing companies. Value 7, for example, is "Térmica 80mm".
    static const QStringList l{"Padrão", "Carnê", "Fatura", "Padrão com Entrega", "Recibo no Topo", "Padrão Entrega 2",
                               "Fatura Detalhada", "Térmica 80mm", "Padrão com PIX", "Prestação de Serviços", "Carnê A5"};
    return l;
}

const QStringList &LegendasTipoChave()
{
    // Position is again the stored value, with 0 ("Nenhuma") as the default set by
    // NovaConfiguracao.
    static const QStringList l{"Nenhuma", "E-mail", "CPF", "CNPJ", "Celular", "Aleatória"};
    return l;
}

QString DicaVersaoApi(const QString &tipoCobranca)
{
    const ::boleto::Instituicao *i = ::boleto::InstituicaoPorId(tipoCobranca);
    if (!i || !i->api)
        return QStringLiteral("Banco sem registro online nesta versão: utilize a forma CNAB (remessa/retorno).");
    const QString versao = ::boleto::VersaoApiPadrao(i->id), scope = ::boleto::ScopePadrao(i->id);
    // Whether the institution has a default scope decides the hint: with one, blank fields are
    // filled in automatically; without one, the user has to supply the scope.
    if (!scope.isEmpty())
        return QStringLiteral("API versão ") + versao + QStringLiteral(" | Scope automático: ") + scope
            + QStringLiteral("  (campos vazios = preenchidos automaticamente)");
    return QStringLiteral("API versão sugerida ") + versao
        + QStringLiteral(" (vazio = automático). Informe o Scope conforme o manual do banco.");
}

} // namespace financeiro::boleto
