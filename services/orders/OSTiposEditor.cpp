/*
 * Holds the rules and the SQL for editing service-order types and the lists that hang from them,
 * with rows passed as maps from column name to value. One table of definitions says which table,
 * generator and columns belong to a list, so a single save routine and a single delete routine
 * build their statements from it. Saving checks and cleans the row first, then writes and commits
 * on the shared connection. Deleting a type takes another path: its own transaction, in which the
 * refusals are checked and the dependent rows go before the type. Refusals are thrown as
 * exceptions, so a caller that gets control back normally knows the change was committed.
 */
#include "services/orders/OSTiposEditor.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"

#include <stdexcept>

namespace os {

namespace {

// Fetched from DadosOS at each use and not cached, because the data module belongs to the calling
// thread.
db::Connection &con() { return DadosOS().Conexao; }

// The noreturn mark lets a function with a result, such as Tomar, end in a refusal without a
// return statement. The text travels as UTF-8.
[[noreturn]] void recusar(const QString &msg) { throw std::runtime_error(msg.toStdString()); }

// A missing key or a null value reads as an empty string here and as 0 in num, so the checks below
// treat "absent" and "blank" alike.
QString txt(const QVariantHash &l, const char *c) { return l.value(QLatin1String(c)).toString().trimmed(); }
int num(const QVariantHash &l, const char *c) { return l.value(QLatin1String(c)).toInt(); }

// Table and column names cannot be bound as SQL parameters, so they are joined into the statement
// text from these fixed definitions, while the values go in as parameters.
struct TDefTabela {
    const char *Tabela;
    const char *Gerador;
    // The columns GravarLinhaTipoOS may write. A key of the row that is not listed here is ignored
    // at saving, so a new editable column must be added to this list too.
    QStringList Colunas;
};

const TDefTabela &def(TListaTipoOS l)
{
    static const TDefTabela tipo{"OS_TIPO", "GEN_OS_TIPO_ID",
                                 {"DESCRICAO", "ATIVO", "NATUREZA_OBJETO", "MOVIMENTA_ESTOQUE", "FATURA_NFE", "FATURA_NFSE", "ROTULO_PROBLEMA",
                                  "ROTULO_LAUDO", "ROTULO_OBJETO", "INICIA_ORCAMENTO", "VALIDADE_ORCAMENTO_DIAS", "CIND_OP"}};
    static const TDefTabela campo{"OS_TIPO_CAMPO", "GEN_OS_TIPO_CAMPO_ID",
                                  {"FK_OS_TIPO", "NOME", "ROTULO", "TIPO_DADO", "OBRIGATORIO", "ORDEM", "LISTA_VALORES", "ATIVO"}};
    static const TDefTabela status{"OS_STATUS", "GEN_OS_STATUS_ID", {"FK_OS_TIPO", "DESCRICAO", "ORDEM", "SITUACAO_ESPELHO", "DE_SISTEMA", "ATIVO"}};
    static const TDefTabela trans{"OS_STATUS_TRANSICAO", "GEN_OS_STATUS_TRANSICAO_ID",
                                  {"FK_OS_TIPO", "FK_STATUS_DE", "FK_STATUS_PARA", "EXIGE_SUPERVISOR", "CAMPO_OBRIGATORIO", "EFEITO_ESTOQUE"}};
    static const TDefTabela tpl{"OS_CHECKLIST_TEMPLATE", "GEN_OS_CHECKLIST_TEMPLATE_ID", {"FK_OS_TIPO", "DESCRICAO", "ATIVO"}};
    static const TDefTabela item{"OS_CHECKLIST_TEMPLATE_ITEM", "GEN_OS_CHECKLIST_ITEM_ID", {"FK_TEMPLATE", "DESCRICAO", "ORDEM", "ATIVO"}};
    switch (l) {
    case TListaTipoOS::Tipo: return tipo;
    case TListaTipoOS::Campo: return campo;
    case TListaTipoOS::Status: return status;
    case TListaTipoOS::Transicao: return trans;
    case TListaTipoOS::Template: return tpl;
    case TListaTipoOS::Item: return item;
    }
    // Reached only by a value outside the enumerators; the switch covers the six lists.
    return tipo;
}

// First column of the first row, or an invalid QVariant when there is no row. Callers build on
// that: toInt() then gives 0 and toString() gives an empty text. With tx the query runs inside
// that transaction.
QVariant um(const QString &sql, const QVariantHash &p, db::Transaction *tx = nullptr)
{
    db::Query q(con(), tx);
    q.exec(sql, p);
    return q.next() ? q.field(0).value() : QVariant();
}

} // namespace

QStringList TTraducaoOS::Rotulos() const
{
    QStringList r;
    for (const auto &o : Opcoes)
        r << o.second;
    return r;
}

// The comparison uses the trimmed copy but an unknown value is returned untouched. With
// TraducaoEspelhoOS, "f " shows "Concluída", while "X " comes back as "X ", blank included.
QString TTraducaoOS::Mostrar(const QVariant &aValor) const
{
    const QString s = aValor.toString();
    const QString c = s.trimmed();
    for (const auto &o : Opcoes)
        if (o.first.compare(c, Qt::CaseInsensitive) == 0)
            return o.second;
    return s;
}

QVariant TTraducaoOS::Tomar(const QString &aTexto) const
{
    const QString t = aTexto.trimmed();
    // A null of string type, not an empty string, so that clearing the cell means "no value".
    if (t.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    // Label and code are both tried on each option, in list order, and the first match wins. With
    // TraducaoTipoDadoOS both "número" and "n" give "N"; "numero" is refused, since case is
    // ignored but accents are not.
    for (const auto &o : Opcoes)
        if (o.second.compare(t, Qt::CaseInsensitive) == 0 || o.first.compare(t, Qt::CaseInsensitive) == 0)
            return o.first;
    recusar(Legenda + QString::fromUtf8(" inválido. Opções: ") + Rotulos().join(QStringLiteral(", ")));
}

// The codes in these tables must agree with the letters ValidarLinhaTipoOS accepts. A code added
// only here could be picked through Tomar and then be refused at saving.
const TTraducaoOS &TraducaoTipoDadoOS()
{
    static const TTraducaoOS t{QStringLiteral("Tipo do campo"),
                               {{"C", "Texto"}, {"N", QString::fromUtf8("Número")}, {"D", "Data"}, {"L", QString::fromUtf8("Lista de opções")}}};
    return t;
}
const TTraducaoOS &TraducaoEspelhoOS()
{
    static const TTraducaoOS t{QStringLiteral("Funciona como"),
                               {{"O", QString::fromUtf8("Orçamento")}, {"A", "Em aberto"}, {"F", QString::fromUtf8("Concluída")}, {"C", "Cancelada"},
                                {"I", "Faturada"}}};
    return t;
}
const TTraducaoOS &TraducaoEfeitoOS()
{
    static const TTraducaoOS t{QStringLiteral("Efeito no estoque"),
                               {{"N", QString::fromUtf8("Não movimenta")}, {"B", "Baixa estoque"}, {"E", "Estorna (devolve)"}}};
    return t;
}
const TTraducaoOS &TraducaoSimNaoOS()
{
    static const TTraducaoOS t{QStringLiteral("Valor"), {{"S", "Sim"}, {"N", QString::fromUtf8("Não")}}};
    return t;
}

QString TabelaDaListaOS(TListaTipoOS aLista) { return QLatin1String(def(aLista).Tabela); }

// CODIGO is left out on purpose: its absence is what makes GravarLinhaTipoOS treat the row as new.
// A type row has no owner column, so aTipo plays no part there.
QVariantHash NovaLinhaTipoOS(TListaTipoOS aLista, int aTipo, int aTemplate)
{
    switch (aLista) {
    case TListaTipoOS::Tipo:
        return {{"ATIVO", "S"}, {"NATUREZA_OBJETO", "E"}, {"MOVIMENTA_ESTOQUE", "S"}, {"FATURA_NFE", "S"},
                {"FATURA_NFSE", "S"}, {"INICIA_ORCAMENTO", "N"}, {"VALIDADE_ORCAMENTO_DIAS", 30}};
    case TListaTipoOS::Campo: return {{"FK_OS_TIPO", aTipo}, {"TIPO_DADO", "C"}, {"OBRIGATORIO", "N"}, {"ATIVO", "S"}};
    case TListaTipoOS::Status: return {{"FK_OS_TIPO", aTipo}, {"SITUACAO_ESPELHO", "A"}, {"DE_SISTEMA", "N"}, {"ATIVO", "S"}};
    case TListaTipoOS::Transicao: return {{"FK_OS_TIPO", aTipo}, {"EXIGE_SUPERVISOR", "N"}, {"EFEITO_ESTOQUE", "N"}};
    case TListaTipoOS::Template: return {{"FK_OS_TIPO", aTipo}, {"ATIVO", "S"}};
    case TListaTipoOS::Item:
        // An item is tied to its checklist by FK_TEMPLATE, so without a saved template there is no
        // owner code to put in the row.
        if (aTemplate <= 0)
            recusar(QStringLiteral("Cadastre/selecione um checklist primeiro!"));
        return {{"FK_TEMPLATE", aTemplate}, {"ATIVO", "S"}};
    }
    return {};
}

// Works on the caller's row, and the cleaned values are the ones saved. A refusal can come after
// some columns were already cleaned, so the row may be partly changed when this throws. aTipo
// matters only for transitions.
void ValidarLinhaTipoOS(TListaTipoOS aLista, QVariantHash &l, int aTipo)
{
    switch (aLista) {
    case TListaTipoOS::Tipo:
        if (txt(l, "DESCRICAO").isEmpty())
            recusar(QStringLiteral("Informe a descricao do Tipo de OS!"));
        l.insert(QStringLiteral("DESCRICAO"), txt(l, "DESCRICAO").toUpper());
        break;
    case TListaTipoOS::Campo: {
        // Trimming comes before the replacement, so outer blanks do not turn into underscores: "
        // data compra " becomes "DATA_COMPRA".
        QString nome = txt(l, "NOME").toUpper();
        nome.replace(QLatin1Char(' '), QLatin1Char('_'));
        if (nome.isEmpty())
            recusar(QStringLiteral("Informe o nome do campo!"));
        l.insert(QStringLiteral("NOME"), nome);
        if (txt(l, "ROTULO").isEmpty())
            l.insert(QStringLiteral("ROTULO"), nome);
        const QString tipo = txt(l, "TIPO_DADO").toUpper();
        // The length test is needed because contains() looks for a substring: an empty text or
        // "ND" would be found in "CNDL" and pass.
        if (tipo.size() != 1 || !QStringLiteral("CNDL").contains(tipo))
            recusar(QStringLiteral("Tipo de dado invalido! Use C=texto, N=numero, D=data, L=lista."));
        l.insert(QStringLiteral("TIPO_DADO"), tipo);
        // The two flags fall back in opposite directions: anything but "S" means not mandatory,
        // and anything but "N" means active.
        l.insert(QStringLiteral("OBRIGATORIO"), txt(l, "OBRIGATORIO") == QLatin1String("S") ? "S" : "N");
        l.insert(QStringLiteral("ATIVO"), txt(l, "ATIVO") == QLatin1String("N") ? "N" : "S");
        break;
    }
    case TListaTipoOS::Status: {
        if (txt(l, "DESCRICAO").isEmpty())
            recusar(QStringLiteral("Informe a descricao do status!"));
        const QString esp = txt(l, "SITUACAO_ESPELHO").toUpper();
        if (esp.size() != 1 || !QStringLiteral("OAFCI").contains(esp))
            recusar(QStringLiteral("Espelho invalido! Use O=orcamento, A=aberta, F=concluida, C=cancelada, I=faturada."));
        l.insert(QStringLiteral("SITUACAO_ESPELHO"), esp);
        // Compared with the stored row and not with the edited one, since the edit may already
        // have replaced the old value. A new row has nothing stored and skips this. Other columns
        // of a system status, such as its description, may still change.
        if (num(l, "CODIGO") > 0) {
            db::Query q(con());
            q.exec(QStringLiteral("SELECT DE_SISTEMA, SITUACAO_ESPELHO FROM OS_STATUS WHERE CODIGO = :C"), {{"C", num(l, "CODIGO")}});
            if (q.next() && q.field(0).asString().trimmed() == QLatin1String("S") && q.field(1).asString().trimmed().toUpper() != esp)
                recusar(QStringLiteral("Status de sistema: o espelho de situacao nao pode ser alterado!"));
        }
        break;
    }
    case TListaTipoOS::Transicao: {
        const int de = num(l, "FK_STATUS_DE"), para = num(l, "FK_STATUS_PARA");
        if (de < 1 || para < 1)
            recusar(QStringLiteral("Informe os codigos dos status DE e PARA (aba Status)!"));
        if (de == para)
            recusar(QStringLiteral("Status DE e PARA devem ser diferentes!"));
        // Both ends must belong to the type being edited, or a transition could lead into another
        // type's statuses. The count is also 0 for a code that does not exist, so that is refused
        // as well.
        auto doTipo = [aTipo](int s) {
            return um(QStringLiteral("SELECT COUNT(*) FROM OS_STATUS WHERE CODIGO = :C AND FK_OS_TIPO = :T"), {{"C", s}, {"T", aTipo}}).toInt() > 0;
        };
        if (!doTipo(de))
            recusar(QStringLiteral("Status DE nao pertence a este Tipo de OS!"));
        if (!doTipo(para))
            recusar(QStringLiteral("Status PARA nao pertence a este Tipo de OS!"));
        l.insert(QStringLiteral("EXIGE_SUPERVISOR"), txt(l, "EXIGE_SUPERVISOR") == QLatin1String("S") ? "S" : "N");
        const QString ef = txt(l, "EFEITO_ESTOQUE").toUpper();
        if (ef.size() != 1 || !QStringLiteral("NBE").contains(ef))
            recusar(QStringLiteral("Efeito de estoque invalido! Use N=nenhum, B=baixa, E=estorno."));
        l.insert(QStringLiteral("EFEITO_ESTOQUE"), ef);
        break;
    }
    case TListaTipoOS::Template:
        if (txt(l, "DESCRICAO").isEmpty())
            recusar(QStringLiteral("Informe a descricao do checklist!"));
        break;
    case TListaTipoOS::Item:
        if (txt(l, "DESCRICAO").isEmpty())
            recusar(QStringLiteral("Informe a descricao do item do checklist!"));
        break;
    }
}

// The row is validated before the try block, so a refusal leaves the function before anything is
// written. From there on, a failure rolls back the connection and is thrown again to the caller.
bool GravarLinhaTipoOS(TListaTipoOS aLista, QVariantHash &l, int aTipo)
{
    ValidarLinhaTipoOS(aLista, l, aTipo);
    const TDefTabela &d = def(aLista);
    // Decided once, before a code is drawn: a missing, null, zero or negative CODIGO means insert.
    const bool novo = num(l, "CODIGO") <= 0;
    try {
        int codigo = num(l, "CODIGO");
        if (novo)
            codigo = DadosOS().ProximoCodigoGerador(QLatin1String(d.Tabela), QStringLiteral("CODIGO"), QLatin1String(d.Gerador));
        QVariantHash p{{QStringLiteral("CODIGO"), codigo}};
        QStringList nomes, valores, sets;
        for (const QString &c : d.Colunas) {
            // A column absent from the row is left out of the statement, so an update keeps its
            // stored value instead of overwriting it with null.
            if (!l.contains(c))
                continue;
            QVariant v = l.value(c);
            // Empty texts are written as NULL. The null keeps the string type, so the parameter
            // still has a known type when bound.
            if (v.userType() == QMetaType::QString && v.toString().isEmpty())
                v = QVariant(QMetaType(QMetaType::QString));
            p.insert(c, v);
            nomes << c;
            valores << QStringLiteral(":") + c;
            sets << c + QStringLiteral(" = :") + c;
        }
        // For a new item holding FK_TEMPLATE and DESCRICAO the text becomes INSERT INTO
        // OS_CHECKLIST_TEMPLATE_ITEM (CODIGO, FK_TEMPLATE, DESCRICAO) VALUES (:CODIGO,
        // :FK_TEMPLATE, :DESCRICAO). An update with no known column has nothing to set and runs no
        // statement.
        if (novo)
            con().execute(QStringLiteral("INSERT INTO %1 (CODIGO%2) VALUES (:CODIGO%3)")
                              .arg(QLatin1String(d.Tabela), nomes.isEmpty() ? QString() : QStringLiteral(", ") + nomes.join(QStringLiteral(", ")),
                                   valores.isEmpty() ? QString() : QStringLiteral(", ") + valores.join(QStringLiteral(", "))),
                          p);
        else if (!sets.isEmpty())
            con().execute(QStringLiteral("UPDATE %1 SET %2 WHERE CODIGO = :CODIGO").arg(QLatin1String(d.Tabela), sets.join(QStringLiteral(", "))), p);
        // Needs the new type's code, so it follows the insert; an exception from it reaches the
        // rollback below.
        if (novo && aLista == TListaTipoOS::Tipo)
            TOSController::SemearStatusPadrao(codigo);
        con().commit();
        // Set after the commit, so a failed save leaves the row still marked as new and a retry
        // inserts it again with a fresh code.
        l.insert(QStringLiteral("CODIGO"), codigo);
    } catch (...) {
        con().rollback();
        throw;
    }
    return novo;
}

void ExcluirLinhaTipoOS(TListaTipoOS aLista, int aCodigo)
{
    // A row that was never saved has no code, so there is nothing to delete in the database.
    if (aCodigo <= 0)
        return;
    if (aLista == TListaTipoOS::Tipo) {
        // Returns at once because ExcluirTipoOS commits or rolls back its own transaction; the
        // commit further down is not for it.
        ExcluirTipoOS(aCodigo);
        return;
    }
    if (aLista == TListaTipoOS::Status
        && um(QStringLiteral("SELECT DE_SISTEMA FROM OS_STATUS WHERE CODIGO = :C"), {{"C", aCodigo}}).toString().trimmed() == QLatin1String("S"))
        recusar(QStringLiteral("Status de sistema nao pode ser excluido!"));
    try {
        // A template's items go with it, in the same transaction.
        if (aLista == TListaTipoOS::Template)
            con().execute(QStringLiteral("DELETE FROM OS_CHECKLIST_TEMPLATE_ITEM WHERE FK_TEMPLATE = :C"), {{"C", aCodigo}});
        con().execute(QStringLiteral("DELETE FROM %1 WHERE CODIGO = :C").arg(QLatin1String(def(aLista).Tabela)), {{"C", aCodigo}});
        con().commit();
    } catch (...) {
        con().rollback();
        throw;
    }
}

namespace {
// Gives the first reason that applies, or an empty text when the type may go. Shared by the
// question asked beforehand and by the delete itself, which passes its transaction.
QString recusaTipo(int aTipo, db::Transaction *tx)
{
    if (aTipo == 1)
        return QString::fromUtf8("O tipo GERAL é o padrão de fábrica do sistema e não pode ser excluído!");
    // Orders without a type count as type 1. Since type 1 was already refused above, those orders
    // never block another type.
    const int ordens = um(QStringLiteral("SELECT COUNT(*) FROM OS_MASTER WHERE COALESCE(FK_OS_TIPO, 1) = :T"), {{"T", aTipo}}, tx).toInt();
    if (ordens > 0)
        return QStringLiteral("Este tipo tem ") + QString::number(ordens) + QString::fromUtf8(" OS vinculada(s) e não pode ser excluído!")
            + QStringLiteral("\r\nDesmarque \"Tipo ativo\"") + QString::fromUtf8(" para aposentá-lo.");
    if (um(QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE COALESCE(FK_OS_TIPO_PADRAO, 1) = :T"), {{"T", aTipo}}, tx).toInt() > 0)
        return QString::fromUtf8("Este tipo é o PADRÃO de uma empresa! Defina outro padrão antes de excluir.");
    return {};
}
} // namespace

std::function<void()> AntesDeExcluirLinhaDoTipoOS;

// An answer for the moment of asking only. ExcluirTipoOS checks again, because an order may be
// given this type between the question and the delete.
QString RecusaExclusaoTipoOS(int aTipo) { return recusaTipo(aTipo, nullptr); }

void ExcluirTipoOS(int aTipo)
{
    auto tx = con().newTransaction();
    tx->start();
    try {
        // Checked inside the try block, so a refusal also ends the started transaction through the
        // rollback.
        const QString recusa = recusaTipo(aTipo, tx.get());
        if (!recusa.isEmpty())
            recusar(recusa);
        const QVariantHash p{{"T", aTipo}};
        // Binds each statement to tx, which con().execute is not given here, so one commit or
        // rollback covers the whole series.
        auto exec = [&](const char *sql) {
            db::Query q(con(), tx.get());
            q.exec(QLatin1String(sql), p);
        };
        // Transitions point at statuses through FK_STATUS_DE and FK_STATUS_PARA, so they go first.
        exec("DELETE FROM OS_STATUS_TRANSICAO WHERE FK_OS_TIPO = :T");
        exec("DELETE FROM OS_STATUS WHERE FK_OS_TIPO = :T");
        // The values are found through their field's row. If the fields were deleted first, the
        // subquery would be empty and the values would stay behind; the checklist items below
        // depend on their templates in the same way.
        exec("DELETE FROM OS_CAMPO_VALOR WHERE FK_TIPO_OS_CAMPO IN (SELECT CODIGO FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T)");
        exec("DELETE FROM OS_TIPO_CAMPO WHERE FK_OS_TIPO = :T");
        exec("DELETE FROM OS_CHECKLIST_TEMPLATE_ITEM WHERE FK_TEMPLATE IN (SELECT CODIGO FROM OS_CHECKLIST_TEMPLATE WHERE FK_OS_TIPO = :T)");
        exec("DELETE FROM OS_CHECKLIST_TEMPLATE WHERE FK_OS_TIPO = :T");
        // Empty unless set. An exception thrown from it undoes the deletes above, like any failure
        // in this block.
        if (AntesDeExcluirLinhaDoTipoOS)
            AntesDeExcluirLinhaDoTipoOS();
        exec("DELETE FROM OS_TIPO WHERE CODIGO = :T");
        tx->commit();
    } catch (...) {
        tx->rollback();
        throw;
    }
}

int TipoPadraoDaEmpresaOS(int aEmpresa)
{
    const QVariant v = um(QStringLiteral("SELECT COALESCE(FK_OS_TIPO_PADRAO, 1) FROM EMPRESA WHERE CODIGO = :E"), {{"E", aEmpresa}});
    // COALESCE covers a company with no default set; this covers a company that was not found.
    // Both give type 1.
    return v.isNull() ? 1 : v.toInt();
}

// A type code that does not exist reads as an empty text and is refused with the same message.
void ValidarPadraoEmpresaOS(int aTipo)
{
    if (um(QStringLiteral("SELECT ATIVO FROM OS_TIPO WHERE CODIGO = :T"), {{"T", aTipo}}).toString().trimmed() != QLatin1String("S"))
        recusar(QString::fromUtf8("Tipo INATIVO não pode ser o padrão da empresa!"));
}

void DefinirPadraoEmpresaOS(int aEmpresa, int aTipo)
{
    ValidarPadraoEmpresaOS(aTipo);
    try {
        con().execute(QStringLiteral("UPDATE EMPRESA SET FK_OS_TIPO_PADRAO = :T WHERE CODIGO = :E"), {{"T", aTipo}, {"E", aEmpresa}});
        con().commit();
    } catch (...) {
        con().rollback();
        throw;
    }
}

QString PerguntaPadraoEmpresaOS(const QString &aDescricao)
{
    return QStringLiteral("Definir \"") + aDescricao.trimmed() + QString::fromUtf8("\" como o Tipo de OS padrão da empresa?\r\n")
        + QString::fromUtf8("Toda OS nova nascerá com este tipo.");
}

// The lists named in this text mirror what ExcluirTipoOS deletes, so the two should change
// together.
QString PerguntaExclusaoTipoOS(const QString &aDescricao)
{
    return QStringLiteral("Excluir o Tipo de OS \"") + aDescricao.trimmed() + QStringLiteral("\"?\r\n")
        + QString::fromUtf8("Os status, transições, campos extras e checklists do tipo serão apagados juntos.");
}

} // namespace os
