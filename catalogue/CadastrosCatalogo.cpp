/*
 * Runs the four registers through one class, with their differences held in a TDefinicao and their
 * rows in a dataset owned by the data module. The constructor picks both from the type. Listar
 * replaces the dataset's statement and reopens it; Novo or Alterar then puts it in edit mode, and
 * Gravar or Cancelar ends that. Because the dataset is shared, its state carries over from one
 * TCadastroCatalogo to the next of the same type.
 */
#include "catalogue/CadastrosCatalogo.h"

#include "core/data/Dados.h"

namespace cadastros_catalogo {

const TDefinicao &Definicao(TTipoCadastro tipo)
{
    // The flags follow the field order of TDefinicao: numeric code, active flag, search by part,
    // leave from the list, question on cancel, then the description size. Inserting a field there
    // shifts the values here without a compile error where the types still fit.
    static const TDefinicao grupo{QStringLiteral("TfrmGrupo"), QStringLiteral("Grupos"), QStringLiteral("GRUPO"), QStringLiteral("MnGrupo"),
                                  QStringLiteral("Código"), QStringLiteral("RelGrupo.xml"), QStringLiteral("frxDBGrupo"),
                                  true, true, true, false, false, 35};
    static const TDefinicao unidade{QStringLiteral("TfrmUnidade"), QStringLiteral("Unidade"), QStringLiteral("UNIDADE"), QStringLiteral("MnUnidades"),
                                    QStringLiteral("Sigla"), QStringLiteral("RelUnidade.xml"), QStringLiteral("frxDBUnidade"),
                                    false, false, false, true, false, 30};
    static const TDefinicao principio{QStringLiteral("TfrmPrincipio"), QStringLiteral("Cadastro de Princípios Ativo"), QStringLiteral("PRINCIPIO_ATIVO"),
                                      QString(), QStringLiteral("Código"), QStringLiteral("RelPrincipio.xml"), QStringLiteral("frxDBPrincipio"),
                                      true, false, false, true, true, 50};
    static const TDefinicao marca{QStringLiteral("TfrmMarca"), QStringLiteral("Marcas"), QStringLiteral("MARCA"), QStringLiteral("MnMarca"),
                                  QStringLiteral("Código"), QStringLiteral("RelMarca.xml"), QStringLiteral("frxDBMarca"),
                                  true, true, true, false, false, 35};
    switch (tipo) {
    case TTipoCadastro::Grupo: return grupo;
    case TTipoCadastro::Unidade: return unidade;
    case TTipoCadastro::Principio: return principio;
    // Marca leaves the switch and is returned below, which also gives the function a value for an
    // enum value outside the list.
    case TTipoCadastro::Marca: break;
    }
    return marca;
}

namespace {

db::DataSet &consultaDo(TDados &d, TTipoCadastro tipo)
{
    switch (tipo) {
    case TTipoCadastro::Grupo: return *d.qryGrupo;
    case TTipoCadastro::Unidade: return *d.qryUnidade;
    case TTipoCadastro::Principio: return *d.qryPrincipio;
    case TTipoCadastro::Marca: break;
    }
    return *d.qryMarca;
}

} // namespace

// The definition is copied, while the dataset is held by reference and must outlive this object.
TCadastroCatalogo::TCadastroCatalogo(TDados &dados, TTipoCadastro tipo) : d_(dados), def_(Definicao(tipo)), ds_(consultaDo(dados, tipo)) {}

QString TCadastroCatalogo::SqlLista(int coluna, const QString &texto, bool decrescente, QVariantHash &p) const
{
    // The constant condition lets every filter below start with AND. The table name comes from the
    // fixed definition; typed text travels only as a parameter.
    QString sql = QStringLiteral("SELECT * FROM ") + def_.Tabela + QStringLiteral(" WHERE 1 = 1");
    p.clear();
    // A group of another company would give a product a code that joins to nothing of its own.
    if (def_.Tabela == QLatin1String("GRUPO")) {
        sql += QStringLiteral(" AND EMPRESA = :EMPRESA");
        p.insert(QStringLiteral("EMPRESA"), d_.idEmpresa);
    }
    const QString t = texto.trimmed();
    if (!t.isEmpty()) {
        if (coluna == 0 && def_.CodigoNumerico) {
            bool ok = false;
            const int n = t.toInt(&ok);
            // toInt also accepts a sign, so the digits are checked apart: "12" searches 12, while
            // "-5", "1a" and a number too large for int search -1.
            bool digitos = true;
            for (const QChar c : t)
                digitos = digitos && c.isDigit();
            sql += QStringLiteral(" AND CODIGO = :BUSCA");
            p.insert(QStringLiteral("BUSCA"), ok && digitos ? n : -1);
        } else if (coluna == 0) {
            // Codes that are text, such as a unit's, match by their beginning: "K" finds "KG".
            sql += QStringLiteral(" AND CODIGO LIKE :BUSCA");
            p.insert(QStringLiteral("BUSCA"), t + QStringLiteral("%"));
        } else {
            bool parte = false;
            // The company's setting is queried only for registers that allow it; the others always
            // match from the beginning of the description.
            if (def_.DescricaoPorParte) {
                parte = d_.Conexao
                            .scalar(QStringLiteral("SELECT PESQUISA_POR_PARTE FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}})
                            .toString()
                            .trimmed()
                        == QLatin1String("S");
            }
            sql += QStringLiteral(" AND DESCRICAO LIKE :BUSCA");
            p.insert(QStringLiteral("BUSCA"), (parte ? QStringLiteral("%") : QString()) + t + QStringLiteral("%"));
        }
    }
    const QString d = decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    sql += QStringLiteral(" ORDER BY ") + (coluna == 0 ? QStringLiteral("CODIGO") : QStringLiteral("DESCRICAO")) + d;
    return sql;
}

void TCadastroCatalogo::Listar(int coluna, const QString &texto, bool decrescente)
{
    QVariantHash p;
    const QString sql = SqlLista(coluna, texto, decrescente, p);
    // An edit still open in the shared dataset is dropped before closing, so listing again
    // discards unsaved changes.
    if (ds_.emEdicao())
        ds_.cancelar();
    ds_.fechar();
    ds_.definirSQL(sql);
    ds_.Parametros = p;
    ds_.abrir();
}

void TCadastroCatalogo::Novo()
{
    // Inserting needs an open dataset; when none has been listed yet, it is opened without rows.
    if (!ds_.ativo())
        ds_.abrirVazio();
    ds_.inserir();
}

bool TCadastroCatalogo::Alterar()
{
    if (!ds_.ativo() || ds_.vazio() || ds_.fim())
        return false;
    ds_.editar();
    return true;
}

QString TCadastroCatalogo::Gravar(QString *campo)
{
    // With no edit under way nothing is written, and the empty result reads as success.
    if (!ds_.emEdicao())
        return QString();
    // Only registers with a text code need it typed; a numeric code is not asked for here.
    if (!def_.CodigoNumerico && ds_.texto(QStringLiteral("CODIGO")).trimmed().isEmpty()) {
        if (campo)
            *campo = QStringLiteral("CODIGO");
        return QStringLiteral("Digite a Sigla !");
    }
    if (ds_.texto(QStringLiteral("DESCRICAO")).trimmed().isEmpty()) {
        if (campo)
            *campo = QStringLiteral("DESCRICAO");
        return QStringLiteral("Digite o Descrição!");
    }
    // Values are normalised only after both checks pass, so a refused save leaves the typed text
    // untouched. The code is also trimmed, so " kg " is stored as "KG".
    ds_.definir(QStringLiteral("DESCRICAO"), ds_.texto(QStringLiteral("DESCRICAO")).toUpper());
    if (!def_.CodigoNumerico)
        ds_.definir(QStringLiteral("CODIGO"), ds_.texto(QStringLiteral("CODIGO")).trimmed().toUpper());
    ds_.gravar();
    ds_.comitar();
    return QString();
}

void TCadastroCatalogo::Cancelar()
{
    if (ds_.emEdicao())
        ds_.cancelar();
}

} // namespace cadastros_catalogo
