/*
 * Turns the list window's filter into one parameterised select and the rows it brings back into
 * plain structs, and answers the small questions the window and its event dialogs ask.
 * ComandoListaMDFe builds the statement, ListarMDFe runs it, and linhaDe reads a row for both the
 * list and the single-row lookup. The tab number ties the parts together: it picks the state
 * letter, the label and the enabled buttons. The validators turn typed text into a hint plus an
 * accepted flag and touch no database.
 */
#include "ListaMDFe.h"

#include "core/data/FiltroLista.h"
#include "dfe/MDFe.h"
#include "platform/db/Database.h"

#include <QRegularExpression>

namespace {
// The position of a letter is its tab number, so this order has to match the labels in
// RotuloAbaMDFe and the tab numbers tested in EstadoBotoesMDFe.
const char *const kLetras = "TAECD";
// Indexed by the list's column number. A column name cannot be bound as a parameter, so the order
// by takes it from this fixed table.
const char *const kColunasSql[] = {"NUMERO_MDFE", "DATA", "CHAVE", "PROTOCOLO", "VALOR_CARGA"};

// Letters stay in, so callers count characters and not digits: "12.345.678/0001-95" comes back
// with 14 characters.
QString digitosEletras(const QString &s)
{
    // blanks, brackets, commas, hyphens, points and slashes out
    QString r;
    r.reserve(s.size());
    for (const QChar ch : s)
        if (!QStringLiteral(" ()[]{},-./").contains(ch) && !ch.isSpace())
            r += ch;
    return r;
}
} // namespace

// A tab outside 0 to 4 gives an empty text, which keeps the index within kLetras.
QString LetraAbaMDFe(int aba) { return aba >= 0 && aba < kAbasMDFe ? QString(QLatin1Char(kLetras[aba])) : QString(); }

QString RotuloAbaMDFe(int aba)
{
    static const QStringList r{QStringLiteral("Transmitido"), QStringLiteral("Aberto"), QStringLiteral("Encerrado"),
                               QStringLiteral("Cancelado"), QStringLiteral("Duplicidade")};
    return aba >= 0 && aba < kAbasMDFe ? r[aba] : QString();
}

QStringList TitulosColunasMDFe()
{
    return {QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Chave"), QStringLiteral("Protocolo"),
            QStringLiteral("Valor Carga")};
}

// The conditions are gathered in the order company and period, typed text, state, sort. Each one
// begins with " and" because it follows the "codigo>0" of the fixed select.
TComandoMDFe ComandoListaMDFe(const TFiltroListaMDFe &f)
{
    TComandoMDFe r;
    QString filtro = QStringLiteral(" and MDFE.FK_EMPRESA = :EMP and MDFE.DATA >= :DE and MDFE.DATA <= :ATE");
    r.Parametros.insert(QStringLiteral("EMP"), f.Empresa);
    r.Parametros.insert(QStringLiteral("DE"), f.Inicio);
    r.Parametros.insert(QStringLiteral("ATE"), f.Fim);
    const QString texto = f.Texto.trimmed().toUpper();
    // With PorParte "123" becomes "%123%" and is found anywhere; without it the pattern is "123%"
    // and matches at the start. The number column below does not use this prefix.
    const QString prefixo = f.PorParte ? QStringLiteral("%") : QString();
    switch (f.Coluna) {
    case 0:
        // The number is compared as text, so typing 12 finds 12, 120 and 1234. With nothing typed
        // the condition is left out.
        if (!texto.isEmpty()) {
            filtro += QStringLiteral(" and CAST(MDFE.NUMERO_MDFE AS VARCHAR(12)) LIKE :TXT");
            r.Parametros.insert(QStringLiteral("TXT"), TextoDoFiltro(texto, 11) + u'%');
        }
        break;
    case 2:
        // the key column lists only manifests that have a key
        filtro += QStringLiteral(" and MDFE.CHAVE LIKE :TXT and MDFE.CHAVE > ''");
        // Unlike columns 0, 3 and 4, this condition goes in even when nothing was typed; the
        // second half also drops rows whose key is NULL.
        r.Parametros.insert(QStringLiteral("TXT"), prefixo + TextoDoFiltro(texto, 48) + u'%');
        break;
    case 3:
        if (!texto.isEmpty()) {
            filtro += QStringLiteral(" and MDFE.PROTOCOLO LIKE :TXT");
            r.Parametros.insert(QStringLiteral("TXT"), prefixo + TextoDoFiltro(texto, 28) + u'%');
        }
        break;
    case 4:
        // The amount is a lower bound and not an equality: 1000 lists loads worth 1000 or more.
        // Text that gives no decimal, or one out of range, adds no condition and the list stays
        // whole.
        if (const QString v = ValorDecimalDoFiltro(texto); !v.isEmpty() && !ValorDoFiltroForaDaFaixa(texto)) {
            filtro += QStringLiteral(" and MDFE.VALOR_CARGA >= :VAL");
            r.Parametros.insert(QStringLiteral("VAL"), QVariant::fromValue(db::Decimal::fromString(v)));
        }
        break;
    // The date column has no typed search; the period above already limits it.
    default: break;
    }
    filtro += QStringLiteral(" and MDFE.SITUACAO = :SIT");
    r.Parametros.insert(QStringLiteral("SIT"), LetraAbaMDFe(f.Aba));
    // A column outside the table sorts by the number, so the index below stays in bounds.
    const int col = f.Coluna >= 0 && f.Coluna < kColunasMDFe ? f.Coluna : 0;
    filtro += QStringLiteral(" order by MDFE.%1 %2").arg(QLatin1String(kColunasSql[col]), f.Descendente ? u"DESC" : u"ASC");
    const QString primeiros = f.Limite > 0 ? QStringLiteral("first %1 ").arg(f.Limite) : QString();
    r.Sql = QStringLiteral(" select %1MDFE.CODIGO, MDFE.NUMERO_MDFE, MDFE.SERIE, MDFE.DATA, MDFE.DATA_EMISSAO, MDFE.CHAVE, "
                           "MDFE.PROTOCOLO, MDFE.SITUACAO, MDFE.TIPO, MDFE.VALOR_CARGA from MDFE_MASTER MDFE  where codigo>0 /*where*/")
                .arg(primeiros);
    // "codigo>0" is there to give the first " and" something to follow. The filter goes in after
    // arg has filled the row limit, so arg does not scan the filter's text.
    r.Sql.replace(QStringLiteral("/*where*/"), filtro);
    return r;
}

void CliqueTituloMDFe(TFiltroListaMDFe &f, int coluna)
{
    // The old column has to be compared before it is overwritten. From column 2 ascending, a click
    // on 2 gives descending, another gives ascending, and a click on 4 sorts 4 ascending.
    f.Descendente = coluna == f.Coluna && !f.Descendente;
    f.Coluna = coluna;
}

namespace {
// Fields are read by position, so both selects that feed this must keep the same first ten columns
// in the same order.
TLinhaMDFe linhaDe(db::Query &q, bool comXml)
{
    TLinhaMDFe l;
    l.Codigo = int(q.field(0).asInt());
    l.Numero = int(q.field(1).asInt());
    l.Serie = q.field(2).asString().trimmed();
    l.Data = q.field(3).asDate();
    l.DataEmissao = q.field(4).asDate();
    l.Chave = q.field(5).asString().trimmed();
    l.Protocolo = q.field(6).asString().trimmed();
    l.Situacao = q.field(7).asString().trimmed();
    l.Tipo = q.field(8).asString().trimmed();
    l.ValorCarga = q.field(9).asDecimal();
    // Field 10 exists in the single-row select alone; the list leaves the XML out and passes
    // false.
    if (comXml)
        l.Xml = q.field(10).asString();
    return l;
}
} // namespace

std::vector<TLinhaMDFe> ListarMDFe(db::Connection &c, const TFiltroListaMDFe &f)
{
    const TComandoMDFe cmd = ComandoListaMDFe(f);
    std::vector<TLinhaMDFe> r;
    {
        db::Query q(c, &c.reading());
        q.exec(cmd.Sql, cmd.Parametros);
        while (q.next())
            r.push_back(linhaDe(q, false));
    }
    return r;
}

// Reads the row afresh with its XML; empty when the code no longer exists. The inner block ends
// the query before the commit.
std::optional<TLinhaMDFe> LerLinhaMDFe(db::Connection &c, int codigo)
{
    std::optional<TLinhaMDFe> r;
    {
        db::Query q(c);
        q.exec(QStringLiteral("SELECT CODIGO, NUMERO_MDFE, SERIE, DATA, DATA_EMISSAO, CHAVE, PROTOCOLO, SITUACAO, TIPO, VALOR_CARGA, XML "
                              "FROM MDFE_MASTER WHERE CODIGO = :C"),
               {{QStringLiteral("C"), codigo}});
        if (q.next())
            r = linhaDe(q, true);
    }
    c.commit();
    return r;
}

// Printing and sending depend on the tab and not on the edit right. With that right, tab 3 offers
// closing, the report and sending, plus a new manifest if incluir allows it.
TBotoesMDFe EstadoBotoesMDFe(bool editar, bool incluir, int aba)
{
    TBotoesMDFe b;
    b.Novo = incluir;
    b.Alterar = editar && aba == 1;
    b.Cancelar = editar && (aba == 0 || aba == 1);
    b.Recuperar = editar && (aba == 0 || aba == 4);
    b.Encerrar = editar;
    b.Imprimir = aba == 0;
    b.Eventos = editar && (aba == 0 || aba == 2);
    b.Relatorio = true;
    b.Enviar = aba == 0 || aba == 2 || aba == 3;
    return b;
}

// Exactly 30 days is not counted yet, 31 is. The coalesce matters: on a NULL XML the "containing"
// test would be NULL and the row would drop out, whereas now it is counted.
int ContarMDFeSemEncerramento(db::Connection &c, int empresa)
{
    const int n = int(c.scalar(QStringLiteral("select count(*) from MDFE_MASTER where SITUACAO = 'T' and FK_EMPRESA = :EMP and "
                                              "DATA_EMISSAO is not null and (current_date - DATA_EMISSAO) > 30 and "
                                              "not (coalesce(XML, '') containing '<tpAmb>2</tpAmb>')"),
                                {{QStringLiteral("EMP"), empresa}})
                          .toLongLong());
    c.commit();
    return n;
}

QString AvisoMDFeSemEncerramento(int quantos)
{
    return QStringLiteral("Atenção: existem %1 MDFe(s) Transmitido(s) há mais de 30 dias sem encerramento.\r\n"
                          "Encerre o quanto antes para evitar multas em fiscalização.")
        .arg(quantos);
}

// The day starts at midnight of the issue date, since no time is stored. For a manifest of the
// 10th the test is still false at 00:00 on the 11th and true from the next millisecond on. An
// invalid date gives false.
bool CancelamentoAposPrazoMDFe(const QDate &emissao, const QDateTime &agora)
{
    return emissao.isValid() && QDateTime(emissao, QTime(0, 0)).msecsTo(agora) > qint64(24) * 3600 * 1000;
}

const char *const kPerguntaPrazoCancelamentoMDFe =
    "Este MDFe foi emitido há mais de 24 horas.\r\nA SEFAZ rejeita cancelamento após esse prazo (cStat 220 ou similar).\r\n\r\n"
    "Tentar mesmo assim?";

QString CnpjEmpresaMDFe(db::Connection &c, int empresa)
{
    const QString cnpj =
        c.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), empresa}}).toString();
    c.commit();
    return digitosEletras(cnpj);
}

// Judges the length alone, without check digits. Full lengths are tested first, so when both
// documents are accepted 11 characters pass as a CPF, 12 asks for 2 more towards the CNPJ, and 14
// passes.
TEstadoCampo EstadoCpfCnpjMDFe(const QString &texto, TDocumentoAceito aceito)
{
    const QString s = digitosEletras(texto.trimmed());
    const int n = int(s.size());
    const bool cpf = aceito != TDocumentoAceito::Cnpj, cnpj = aceito != TDocumentoAceito::Cpf;
    if (cpf && n == 11)
        return {QStringLiteral("CPF completo."), tdSucesso, true};
    if (cnpj && n == 14)
        return {QStringLiteral("CNPJ completo."), tdSucesso, true};
    if (n == 0) {
        switch (aceito) {
        case TDocumentoAceito::Cpf: return {QStringLiteral("Digite os 11 números do CPF."), tdInfo, false};
        case TDocumentoAceito::Cnpj: return {QStringLiteral("Digite os 14 números do CNPJ."), tdInfo, false};
        case TDocumentoAceito::CpfOuCnpj: return {QStringLiteral("Digite os números: 11 do CPF ou 14 do CNPJ."), tdInfo, false};
        }
    }
    if (cpf && n <= 10)
        return {QStringLiteral("Faltam %1 números para o CPF.").arg(11 - n), tdInfo, false};
    if (cnpj && n < 14)
        return {QStringLiteral("Faltam %1 números para o CNPJ.").arg(14 - n), tdInfo, false};
    return {cnpj && !cpf ? QStringLiteral("O CNPJ tem 14 números.") : QStringLiteral("O CPF tem 11 números."), tdInfo, false};
}

int OrdinalComponenteMDFe(const QString &texto) { return dfe::mdfe::ordinalTpComp(texto.trimmed()); }

TEstadoCampo EstadoComponenteMDFe(const QString &texto)
{
    const int o = OrdinalComponenteMDFe(texto);
    if (o < 0)
        return {QStringLiteral("Informe 01, 02, 03, 04 ou 99."), tdInfo, false};
    return {QStringLiteral("Componente %1.").arg(dfe::mdfe::codigoTpComp(o)), tdSucesso, true};
}

// Pieces of another length are dropped without a word and repeated keys are kept. Two keys with
// "123" between them give a list of two.
QStringList ChavesDoTextoMDFe(const QString &texto)
{
    QStringList r;
    for (const QString &p : texto.split(u','))
        if (const QString k = digitosEletras(p.trimmed()); k.size() == 44)
            r << k;
    return r;
}

// Counts through ChavesDoTextoMDFe, so the number shown is the number of keys that function would
// hand on.
TEstadoCampo EstadoChavesMDFe(const QString &texto)
{
    const qsizetype n = ChavesDoTextoMDFe(texto).size();
    if (n == 0)
        return {QStringLiteral("Cole as chaves separadas por vírgula."), tdInfo, false};
    if (n == 1)
        return {QStringLiteral("1 chave de 44 dígitos."), tdSucesso, true};
    return {QStringLiteral("%1 chaves de 44 dígitos.").arg(n), tdSucesso, true};
}

TEstadoCampo EstadoChavePixMDFe(const QString &texto)
{
    const qsizetype n = texto.trimmed().size();
    if (n >= 2 && n <= 60)
        return {QStringLiteral("Chave PIX com %1 caracteres.").arg(n), tdSucesso, true};
    return {QStringLiteral("A chave PIX tem de 2 a 60 caracteres."), tdInfo, false};
}

TEstadoCampo EstadoCodigoBancoMDFe(const QString &texto)
{
    static const QRegularExpression re(QStringLiteral("^\\d{3,5}$"));
    if (re.match(texto.trimmed()).hasMatch())
        return {QStringLiteral("Banco %1.").arg(texto.trimmed()), tdSucesso, true};
    return {QStringLiteral("O código do banco tem de 3 a 5 números."), tdInfo, false};
}

TEstadoCampo EstadoAgenciaMDFe(const QString &texto)
{
    const qsizetype n = texto.trimmed().size();
    if (n >= 1 && n <= 10)
        return {QStringLiteral("Agência %1.").arg(texto.trimmed()), tdSucesso, true};
    return {QStringLiteral("A agência tem de 1 a 10 caracteres."), tdInfo, false};
}

// max over no events still returns one row, holding NULL, and that case starts the sequence at 1.
// With events 1 to 3 stored the result is 4.
int ProximaSequenciaEventoMDFe(db::Connection &c, const QString &chave)
{
    const QVariant v = c.scalar(QStringLiteral("select max(e.n_seq_evento) seq from mdfe_eventos e join mdfe_master m on "
                                               "m.codigo = e.fk_mdfe_master where m.chave = :c"),
                                {{QStringLiteral("c"), chave}});
    c.commit();
    return v.isNull() ? 1 : int(v.toLongLong()) + 1;
}
