/*
 * Gives each people test a database migrated once per suite, a new data module with its own
 * connection, emptied tables and one company row. Handlers installed for dialogs and supervisor
 * requests answer in place of a user and keep the wording in one list that the tests read back.
 * They are installed before the data module is created and removed after it is destroyed, so a
 * dialog raised during opening or closing still gets an answer.
 */
#include "tests/registers/Apoio.h"

#include <QDate>

namespace pessoas_teste {

teste::Banco *BasePessoas::banco = nullptr;

// Both handlers capture this, so the object must stay at the same address while they are
// installed.
Dialogos::Dialogos()
{
    TDialogo::DefinirRespondedor([this](const TPedidoDialogo &p) {
        textos << p.Titulo + QLatin1Char('|') + p.Texto;
        // More than one option means a question, where button 1 is yes and 0 is no. With respostas
        // {true, false} the first question gets 1, the second 0, and later ones follow confirmar.
        if (p.Opcoes.size() > 1) {
            const bool sim = respostas.isEmpty() ? confirmar : respostas.takeFirst();
            return TRespostaDialogo::Botao(sim ? 1 : 0);
        }
        return TRespostaDialogo::Botao(0);
    });
    TAutorizacaoSupervisor::Instalar([this](const QString &motivo) {
        textos << QStringLiteral("Supervisor|") + motivo;
        return autorizar;
    });
}

Dialogos::~Dialogos()
{
    TDialogo::RemoverRespondedor();
    TAutorizacaoSupervisor::Instalar({});
}

void BasePessoas::SetUpTestSuite()
{
    const QString nome = QStringLiteral("pessoas");
    banco = new teste::Banco(teste::BancoMigrado(nome));
    TLog::DefinirPastaPrograma(teste::PastaPrograma(nome));
}

void BasePessoas::TearDownTestSuite()
{
    delete banco;
    banco = nullptr;
}

void BasePessoas::SetUp()
{
    dialogos = std::make_unique<Dialogos>();
    dados = std::make_unique<TDados>();
    dados->Conexao.open(banco->params());
    // Tests commit to the suite's shared database, so rows left by the previous test must go
    // before the seed.
    for (const char *t : {"CLIENTE_CREDITO", "PESSOA_CONTATO", "TAM_ESPECIAL", "CRECEBER", "VENDAS_MASTER", "PESSOA", "VENDAS_PARAMETROS", "EMPRESA"})
        c().execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    c().commit();
    teste::InserirMinimo(c(), QStringLiteral("EMPRESA"),
                         {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("FANTASIA"), QStringLiteral("LOJA")}, {QStringLiteral("UF"), QStringLiteral("SP")},
                          {QStringLiteral("CIDADE"), QStringLiteral("SÃO PAULO")}, {QStringLiteral("ID_CIDADE"), 3550308}},
                         QStringLiteral("N"));
    teste::InserirMinimo(c(), QStringLiteral("VENDAS_PARAMETROS"), {{QStringLiteral("EMPRESA"), 1}}, QStringLiteral("N"));
    c().commit();
    dados->idEmpresa = 1;
    dados->idUsuario = 1;
    dados->eSupervisor = true;
    // Opened last, once the company row is committed and idEmpresa is set.
    dados->qryEmpresa.Abrir();
}

void BasePessoas::TearDown()
{
    dados.reset();
    dialogos.reset();
}

void BasePessoas::sql(const QString &s, const QVariantHash &p)
{
    c().execute(s, p);
    c().commit();
}

QVariant BasePessoas::valor(const QString &s, const QVariantHash &p)
{
    const QVariant v = c().scalar(s, p);
    c().commit();
    return v;
}

void BasePessoas::pessoa(int codigo, const QString &nome, const QVariantHash &extra)
{
    QVariantHash v{{QStringLiteral("CODIGO"), codigo}, {QStringLiteral("RAZAO"), nome}, {QStringLiteral("FANTASIA"), nome},
                   {QStringLiteral("EMPRESA"), 1},     {QStringLiteral("ATIVO"), QStringLiteral("S")},
                   {QStringLiteral("CLI"), QStringLiteral("S")}, {QStringLiteral("CNPJ"), QStringLiteral("000.000.000-00")}};
    // Inserting an existing key replaces its value, so a CNPJ in extra overrides the default
    // above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        v.insert(it.key(), it.value());
    teste::InserirMinimo(c(), QStringLiteral("PESSOA"), v, QStringLiteral("N"));
    c().commit();
}

// Searching for code -1 opens the set without a saved person to edit. The reference is to the
// module's own qryPessoas, so a second call reuses the same object and earlier references see the
// new record.
db::DataSet &BasePessoas::novaPessoa()
{
    db::DataSet &p = *dados->qryPessoas;
    p.definirSQL(QStringLiteral("SELECT * FROM PESSOA WHERE CODIGO = :C"));
    p.Parametros = {{QStringLiteral("C"), -1}};
    p.abrir();
    p.inserir();
    const std::pair<const char *, QVariant> valores[] = {
        {"TIPO", QStringLiteral("FÍSICA")},       {"CNPJ", QStringLiteral("529.982.247-25")}, {"RAZAO", QStringLiteral("MARIA DA SILVA")},
        {"ENDERECO", QStringLiteral("RUA A")},    {"NUMERO", QStringLiteral("10")},           {"BAIRRO", QStringLiteral("CENTRO")},
        {"CEP", QStringLiteral("01001000")},      {"EMAIL1", QStringLiteral("maria@x.com")},  {"REGIME_TRIBUTARIO", QStringLiteral("SIMPLES")},
    };
    for (const auto &[c, v] : valores)
        p.definir(QString::fromLatin1(c), v);
    return p;
}

} // namespace pessoas_teste
