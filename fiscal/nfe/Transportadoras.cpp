/*
 * Presets, checks and saves carrier rows on a dataset handed in by the caller, and builds the SQL
 * behind the carrier list. A save runs in a fixed order: the nickname is filled, the fields are
 * checked, the city name is refreshed from its code, and then the row is posted and committed. The
 * F5 save and the insertion of a driver go through the same two helpers, so both apply the same
 * rules. A refused check hands back the field to focus through `campo`. The list's query and its
 * printed caption index one shared column table.
 */
#include "fiscal/nfe/Transportadoras.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "registers/Documentos.h"

namespace nfe {

namespace {
const QString CAD = QStringLiteral("Cadastros");
}

const char *const kColunasTransportadora[7][2] = {{"CODIGO", "Código"}, {"NOME", "Nome/Razão"}, {"APELIDO", "Apelido/Fantasia"},
                                                  {"CNPJ", "CPF/CNPJ"},  {"IE", "RG/IE"},     {"CIDADE", "Cidade"},
                                                  {"UF", "UF"}};

void PreparaNovaTransportadora(TDados &dados, db::DataSet &t)
{
    // A row can't be inserted on a closed dataset, so it is opened without loading carriers.
    if (!t.ativo())
        t.abrirVazio();
    if (!t.emEdicao())
        t.inserir();
    t.definir(QStringLiteral("CODIGO"), dados.Numerador(QStringLiteral("TRANSPORTADORA"), QStringLiteral("CODIGO"), QStringLiteral("N"), {}, {}));
    t.definir(QStringLiteral("ATIVO"), QStringLiteral("S"));
    t.definir(QStringLiteral("EMPRESA"), dados.idEmpresa);
    db::Query q(dados.Conexao);
    // The LEFT JOIN keeps the company's row when its city code is null or has no match, so UF is
    // still preset.
    q.exec(QStringLiteral("SELECT E.UF, E.ID_CIDADE, C.DESCRICAO FROM EMPRESA E LEFT JOIN CIDADE C ON C.CODIGO = E.ID_CIDADE "
                          "WHERE E.CODIGO = :E"),
           {{QStringLiteral("E"), dados.idEmpresa}});
    if (q.next()) {
        t.definir(QStringLiteral("UF"), q.field(0).asString().trimmed());
        // A null city code is left unset, because ConfereTransportadora tests COD_CIDADE for null.
        if (!q.field(1).isNull())
            t.definir(QStringLiteral("COD_CIDADE"), q.field(1).asInt());
        t.definir(QStringLiteral("CIDADE"), q.field(2).asString().trimmed());
    }
    q.close();
}

// Stops at the first failure, so the order of the checks decides which message the user sees.
// PESSOA has to come before the document check, since it chooses between CPF and CNPJ.
std::optional<TFalhaTransportadora> ConfereTransportadora(const db::DataSet &t)
{
    const QString falta = QStringLiteral("Falta preencher");
    const QString pessoa = t.texto(QStringLiteral("PESSOA")).trimmed();
    const QString doc = t.texto(QStringLiteral("CNPJ")).trimmed();
    if (pessoa.isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Escolha se a transportadora é pessoa física ou jurídica."), QStringLiteral("PESSOA")};
    if (doc.isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Digite o CPF ou o CNPJ."), QStringLiteral("CNPJ")};
    if (t.texto(QStringLiteral("NOME")).trimmed().isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Digite o nome do proprietário."), QStringLiteral("NOME")};
    // Compared in upper case, accent included; a PESSOA with other text is treated as an
    // individual and its document is checked as a CPF.
    const bool juridica = pessoa.toUpper() == QStringLiteral("JURÍDICA");
    QString erro;
    // A document made of zeros counts as filled but skips validation: "000.000.000-00" passes
    // here, while an empty one was refused above.
    if (!juridica && doc != QLatin1String("000.000.000-00") && !documentos::EhDocumentoZerado(doc))
        erro = documentos::ValidarCPF(doc);
    else if (juridica && doc != QLatin1String("00.000.000/0000-00") && !documentos::EhDocumentoZerado(doc))
        erro = documentos::ValidarCNPJ(doc.toUpper());
    // The state registration is optional: it is checked for companies, when filled, and once the
    // CNPJ gave no error. UF may still be empty here, because its own check comes further down.
    if (erro.isEmpty() && juridica && !t.texto(QStringLiteral("IE")).trimmed().isEmpty())
        erro = documentos::ValidarIE(t.texto(QStringLiteral("IE")).trimmed(), t.texto(QStringLiteral("UF")).trimmed());
    // The field to focus is worked out from the validator's wording: a message containing "IE" or
    // "Inscrição" points to IE, and another one to CNPJ, the field that also holds the CPF.
    // Changing those messages can move the focus.
    if (!erro.isEmpty())
        return TFalhaTransportadora{QStringLiteral("Documento inválido"), erro, erro.contains(QStringLiteral("IE")) || erro.contains(QStringLiteral("Inscrição")) ? QStringLiteral("IE") : QStringLiteral("CNPJ")};
    if (t.texto(QStringLiteral("ENDERECO")).trimmed().isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Digite o endereço."), QStringLiteral("ENDERECO")};
    if (t.texto(QStringLiteral("BAIRRO")).trimmed().isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Digite o bairro."), QStringLiteral("BAIRRO")};
    // Either a typed name or a chosen code is enough; the refusal needs both to be missing.
    if (t.texto(QStringLiteral("CIDADE")).trimmed().isEmpty() && t.nulo(QStringLiteral("COD_CIDADE")))
        return TFalhaTransportadora{falta, QStringLiteral("Escolha a cidade."), QStringLiteral("COD_CIDADE")};
    if (t.texto(QStringLiteral("UF")).trimmed().isEmpty())
        return TFalhaTransportadora{falta, QStringLiteral("Escolha a UF."), QStringLiteral("UF")};
    return std::nullopt;
}

void PreencheApelido(db::DataSet &t)
{
    // Cut to 40 characters, so a 50-character NOME gives its first 40. A row that is not being
    // written stays untouched.
    if (t.emEdicao() && t.texto(QStringLiteral("APELIDO")).trimmed().isEmpty())
        t.definir(QStringLiteral("APELIDO"), t.texto(QStringLiteral("NOME")).trimmed().left(40));
}

// Fills the nickname before checking, so the row can change even when the save is then refused.
// `campo` is set on a refusal and otherwise keeps the caller's value.
static bool conferirEAvisar(db::DataSet &t, QString &campo)
{
    PreencheApelido(t);
    if (const auto f = ConfereTransportadora(t)) {
        campo = f->campo;
        TDialogo::Avisar(f->titulo, f->texto);
        return false;
    }
    return true;
}

// Expects a row that has passed conferirEAvisar. The city's registered name replaces a typed one,
// so CIDADE and COD_CIDADE agree when the row is posted.
static void gravar(TDados &dados, db::DataSet &t)
{
    if (!t.nulo(QStringLiteral("COD_CIDADE"))) {
        const QVariant nome = dados.Conexao.scalar(QStringLiteral("SELECT DESCRICAO FROM CIDADE WHERE CODIGO = :C"),
                                                   {{QStringLiteral("C"), t.valor(QStringLiteral("COD_CIDADE"))}});
        // A code without a row in CIDADE leaves the typed name in place.
        if (!nome.isNull())
            t.definir(QStringLiteral("CIDADE"), nome.toString().trimmed().left(45));
    }
    t.gravar();
    dados.Conexao.commit();
    TLog::Info(CAD, QStringLiteral("transportadora gravada"), QStringLiteral("codigo=") + t.texto(QStringLiteral("CODIGO")));
}

bool GravaTransportadora(TDados &dados, db::DataSet &t, QString &campo)
{
    if (!t.emEdicao())
        return true;
    if (!conferirEAvisar(t, campo))
        return false;
    gravar(dados, t);
    return true;
}

bool NovoMotorista(TDados &dados, db::DataSet &t, db::DataSet &m, QString &campo)
{
    if (t.emEdicao()) {
        if (!conferirEAvisar(t, campo))
            return false;
        gravar(dados, t);
    }
    // Without a current carrier there is no CODIGO to link the driver to.
    if (t.fim() || t.vazio())
        return false;
    // The parameter must be set before opening, so that the drivers loaded are this carrier's.
    if (!m.ativo()) {
        m.Parametros.insert(QStringLiteral("CODIGO"), t.valor(QStringLiteral("CODIGO")));
        m.abrir();
    }
    if (!m.inserir())
        return false;
    m.definir(QStringLiteral("FK_TRANSPORTADORA"), t.valor(QStringLiteral("CODIGO")));
    return true;
}

// Empty parts of the look-up leave the row's values as they are; filled ones go in upper case, cut
// to the lengths given here.
void AplicaEndereco(TDados &dados, db::DataSet &t, const TEnderecoTransp &e, bool comNome)
{
    if (!t.emEdicao())
        t.editar();
    if (comNome && !e.nome.isEmpty())
        t.definir(QStringLiteral("NOME"), e.nome.toUpper().left(50));
    if (!e.endereco.isEmpty())
        t.definir(QStringLiteral("ENDERECO"), e.endereco.toUpper().left(50));
    if (!e.numero.isEmpty())
        t.definir(QStringLiteral("NUMERO"), e.numero.toUpper().left(10));
    if (!e.bairro.isEmpty())
        t.definir(QStringLiteral("BAIRRO"), e.bairro.toUpper().left(35));
    if (!e.cidade.isEmpty())
        t.definir(QStringLiteral("CIDADE"), e.cidade.toUpper().left(45));
    if (!e.uf.isEmpty())
        t.definir(QStringLiteral("UF"), e.uf.toUpper().left(2));
    // Punctuation is removed before the cut, so a mask does not use up the eight characters.
    if (!e.cep.isEmpty())
        t.definir(QStringLiteral("CEP"), documentos::SemPontuacao(e.cep).left(8));
    // The look-up reads CIDADE and UF back from the row, after the changes above, so it also works
    // when `e` brought just one of them. The database's code wins over the one in `e`; if neither
    // is positive, COD_CIDADE stays as it was.
    int codigo = e.codIbge;
    const int doBanco = dados.BuscaCodigoIbge(t.texto(QStringLiteral("CIDADE")).trimmed(), t.texto(QStringLiteral("UF")).trimmed());
    if (doBanco > 0)
        codigo = doBanco;
    if (codigo > 0)
        t.definir(QStringLiteral("COD_CIDADE"), codigo);
}

TConsultaTransportadoras MontaListaTransportadoras(int coluna, const QString &texto, int status, int empresa, bool porParte)
{
    TConsultaTransportadoras r;
    // Out-of-range columns are pulled to the nearest end: -1 becomes 0 and 9 becomes 6. The column
    // name is then safe to use as an index result in the SQL text, where a name cannot be bound.
    coluna = std::clamp(coluna, 0, 6);
    const QString campo = QLatin1String(kColunasTransportadora[coluna][0]);
    QStringList cond{QStringLiteral("EMPRESA = :EMPRESA")};
    r.parametros.insert(QStringLiteral("EMPRESA"), empresa);
    const QString t = texto.trimmed().toUpper();
    if (!t.isEmpty()) {
        if (coluna == 0) {
            // CODIGO is compared as a number: "12" gives CODIGO = 12, while "12A" gives 1 = 0, an
            // empty list instead of a conversion error.
            bool ok = false;
            const int n = t.toInt(&ok);
            cond << (ok ? QStringLiteral("CODIGO = :VALOR") : QStringLiteral("1 = 0"));
            if (ok)
                r.parametros.insert(QStringLiteral("VALOR"), n);
        } else {
            // Searching inside the text applies to name, nickname and city; the other columns
            // match from the start. With `porParte`, "SILVA" on NOME binds "%SILVA%", while "12"
            // on CNPJ binds "12%".
            const bool contem = porParte && (coluna == 1 || coluna == 2 || coluna == 5);
            cond << QStringLiteral("UPPER(%1) LIKE :VALOR").arg(campo);
            r.parametros.insert(QStringLiteral("VALOR"), (contem ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
        }
    }
    // A status other than 1 or 2 adds no condition, so active and inactive carriers are both
    // listed.
    if (status == 1)
        cond << QStringLiteral("ATIVO = 'S'");
    else if (status == 2)
        cond << QStringLiteral("ATIVO = 'N'");
    r.sql = QStringLiteral("SELECT * FROM TRANSPORTADORA WHERE %1 ORDER BY %2").arg(cond.join(QStringLiteral(" AND ")), campo);
    return r;
}

QString ParametroListaTransportadoras(const QString &aba, const QString &filtro, int coluna)
{
    QString p = QStringLiteral(" | SITUAÇÃO:") + aba;
    if (!filtro.trimmed().isEmpty())
        p += QStringLiteral(" | FILTRO:") + filtro.trimmed();
    // Uses the same clamp as MontaListaTransportadoras, so the caption names the column the list
    // is really sorted by.
    p += QStringLiteral(" | ORDENADO: ") + QString::fromUtf8(kColunasTransportadora[std::clamp(coluna, 0, 6)][1]);
    return p;
}

} // namespace nfe
