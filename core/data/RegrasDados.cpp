// Record defaults and dataset rules: the codes and defaults of new rows, the checks and
// derived fields before a post, and the commit after it, for every table the data module's
// datasets edit. They are registered once on Conexao; every db::DataSet opened on Conexao over
// one of these tables follows them, whichever screen opened it.

#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "core/data/FotoCadastro.h"
#include "core/cash/LivroCaixa.h"
#include "platform/crypt/Crypt.h"
#include "base/log/Log.h"

#include <QDate>

using db::DataSet;
using db::Decimal;

namespace {

// Built from text so that a figure such as 0.7 is exact and does not pass through a binary
// floating-point number.
QVariant dec(const char *texto) { return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(texto))); }
// Read as UTF-8 because some defaults carry accents, such as DESCRIÇÃO.
QVariant txt(const char *texto) { return QString::fromUtf8(texto); }

// The label field's printed product column, from the name chosen.
QString campoDaEtiqueta(const QString &descricao)
{
    static const std::pair<const char *, const char *> mapa[] = {
        {"CÓDIGO", "FK_PRODUTO"},    {"DESCRIÇÃO", "DESCRICAO"},         {"CÓDIGO DE BARRA", "CODBARRA"},
        {"REFERÊNCIA", "REFERENCIA"}, {"PREÇO", "PR_VENDA"},               {"PREÇO ATACADO", "PRECO_ATACADO"},
        {"UNIDADE", "UNIDADE"},      {"GRUPO", "GRUPO"},                 {"LOCALIZAÇÃO", "LOCALIZACAO"},
    };
    // The match is exact, accents and capitals included, so the names in the table must equal
    // those stored in DESCRICAO.
    for (const auto &[nome, campo] : mapa)
        if (descricao == QString::fromUtf8(nome))
            return QString::fromLatin1(campo);
    // Empty tells the ETIQUETA_CAMPOS rule to leave CAMPO as it is.
    return QString();
}

// Turns a one-letter state into the word shown on screen. A letter that is not in the list, or an
// empty one, gives empty text.
QString situacao(const QString &s, std::initializer_list<std::pair<const char *, const char *>> nomes)
{
    for (const auto &[k, v] : nomes)
        if (s == QLatin1String(k))
            return QString::fromLatin1(v);
    return QString();
}

// The secrets are stored encrypted with the installation's key (platform/crypt/Segredo.h). A typed
// value is encrypted; an untouched one already encrypted is left as read; an untouched one
// stored the old way (scrambled or plain) is read and stored encrypted.
db::Gancho selarSegredos(std::initializer_list<const char *> colunas)
{
    // The names are copied because the hook outlives this call, while the array behind an
    // initializer_list does not.
    QStringList lista;
    for (const char *c : colunas)
        lista << QString::fromLatin1(c);
    return [lista](DataSet &ds) {
        for (const QString &c : lista) {
            // A dataset opened with a narrower SELECT may lack some of these columns.
            if (!ds.temCampo(c))
                continue;
            const QVariant novo = ds.valor(c);
            const QVariant lido = ds.original(c);
            // Null and empty text both read as "", so nullness is compared as well; otherwise
            // going from one to the other would pass as untouched.
            const bool mudou = novo.toString() != lido.toString() || novo.isNull() != lido.isNull();
            // The test for a change comes first: a typed value is always plain text to be
            // encrypted, whatever it looks like.
            if (mudou)
                ds.definir(c, cripto::protegerSegredo(novo.toString()));
            else if (!novo.toString().isEmpty() && !cripto::segredoProtegido(novo.toString()))
                ds.definir(c, cripto::protegerSegredo(cripto::revelarSegredo(novo.toString())));
        }
    };
}

} // namespace

// Display name of a restaurant table or order card.
static QString nomeDaMesa(const QString &descricao, qint64 codigo)
{
    const QString d = descricao.trimmed().toUpper();
    // At least three digits: 7 becomes 007, while 1234 is shown whole.
    const QString numero = QStringLiteral("%1").arg(codigo, 3, 10, QLatin1Char('0'));
    // COMANDA is tested before MESA, so a description holding both words is shown as an order
    // card. "Comanda" with code 7 gives COMANDA 007, and an empty description gives MESA 007.
    if (d.contains(QLatin1String("COMANDA")))
        return QStringLiteral("COMANDA ") + numero;
    if (d.isEmpty() || d.contains(QLatin1String("MESA")))
        return QStringLiteral("MESA ") + numero;
    // Another description is shown by itself in capitals, without the number and cut at 30
    // characters.
    return d.left(30);
}

// Ties the rules to the lifetime of this object. The registration uses Conexao and fills the
// dataset pointers of the TDados it is given, so those members must be built before this one.
TDados::RegistroRegras::RegistroRegras(TDados *dados)
    : d(dados)
{
    d->RegistrarRegras();
}

// The hooks hold a pointer to the TDados object. They are dropped from the connection here so that
// none can be called once that object is gone.
TDados::RegistroRegras::~RegistroRegras()
{
    db::Regras::esquecer(d->Conexao);
}

// Empties the table for every terminal, not just this one. The commit is left to the caller.
void TDados::LimpaTerminais()
{
    Conexao.execute(QStringLiteral("DELETE FROM VENDAS_TERMINAIS"));
}

// First fills the rule set of the connection, then creates the data module's datasets; it opens
// none of them. The hooks run later, when a row is made, edited, posted or deleted, so what they
// read from this object is its state at that moment, not at registration.
void TDados::RegistrarRegras()
{
    db::Regras &r = db::Regras::daConexao(Conexao);
    // Hooks are added to lists, so registering again without clearing would run each of them
    // twice.
    r.limpar();

    // Current company's fields (qryEmpresa), or null when it is not open.
    auto empresa = [this](const char *campo) -> QVariant {
        const QString c = QString::fromLatin1(campo);
        // Open and on a row are both required; a closed or empty company dataset gives null, and
        // the callers store that null as the default.
        if (qryEmpresa.Ativa() && !qryEmpresa.Fim() && qryEmpresa.TemCampo(c))
            return qryEmpresa.Campo(c);
        return QVariant();
    };
    // Falls back to idEmpresa while the company dataset is not open, so a new row still gets an
    // owner.
    auto codigoEmpresa = [this, empresa]() -> QVariant {
        const QVariant v = empresa("CODIGO");
        return v.isNull() ? QVariant(idEmpresa) : v;
    };
    // Makes a hook that numbers a row of the given table. The hook keeps the pointer and not a
    // copy of the text, so the name must be a string literal or something that lives as long as
    // the rules.
    auto codigo = [this](const char *tabela) {
        return [this, tabela](DataSet &ds) {
            ds.definir(QStringLiteral("CODIGO"),
                       Numerador(QString::fromLatin1(tabela), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString()));
        };
    };
    // Numbers a row just before its insert. A code already in the new row is replaced, while a row
    // being changed keeps its own.
    auto codigoAoInserir = [codigo](const char *tabela) {
        auto g = codigo(tabela);
        return [g](DataSet &ds) {
            if (ds.inserindo())
                g(ds);
        };
    };
    // A master still being edited is posted before a detail row is made.
    auto gravarMestre = [](DataSet &ds) {
        // The master may be missing, because the same table can be opened on its own.
        if (ds.mestre() && ds.mestre()->emEdicao())
            ds.mestre()->gravar();
    };

    // --- Commit after change ---
    for (const char *t : {"CPAGAR", "CRECEBER", "ETIQUETAS", "ETIQUETA_CAMPOS", "FORMA_PAGAMENTO", "GRUPO", "ENTREGADOR", "IDIOMAS",
                          "PESSOA", "PLANO", "TRANSPORTADORA", "VENDEDORES"})
        r.tabela(QString::fromLatin1(t)).comitarAoGravar();
    for (const char *t : {"PESSOA_CONTA", "TRANSPORTADORA_MOTORISTA", "NFCE_MASTER", "CONFIG", "VENDAS_TERMINAIS", "PEMISSOES", "TELAS",
                          "XML_MASTER", "XMLPRODUTO"})
        r.tabela(QString::fromLatin1(t)).comitarAoGravar(true);
    // Just the delete is covered here; the commit after a post sits in the XML_DETAIL rules
    // further down, where the group has to be noted first.
    r.tabela(QStringLiteral("XML_DETAIL")).aposExcluir.push_back([](DataSet &ds) { ds.comitar(); });

    // --- Cash book (CAIXA) and customer account (PESSOA_CONTA): codes, transfer counterpart ---
    livrocaixa::RegistrarRegras(r, *this);

    // --- Sale parameters (VENDAS_PARAMETROS) ---
    {
        auto &t = r.tabela(QStringLiteral("VENDAS_PARAMETROS"));
        // The list is built inside the hook, so the program folder and the company are those in
        // use when the row is made.
        t.novo([this, codigoEmpresa, empresa](DataSet &ds) {
            // The subfolder names below are joined straight onto this text, so it has to end with
            // a separator.
            const QString pasta = PastaPrograma();
            ds.definir(QStringLiteral("EMPRESA"), codigoEmpresa());
            const std::vector<std::pair<QString, QVariant>> valores = {
                {QStringLiteral("AMBIENTE"), 1},
                {QStringLiteral("TIPO_EMISSAO"), 4},
                {QStringLiteral("FORMAEMISSAO"), 0},
                {QStringLiteral("TIPO_APLICATIVO"), txt("N")},
                {QStringLiteral("MODELODF"), 1},
                {QStringLiteral("VERSAODF"), 3},
                {QStringLiteral("VERSAOQRCODE"), 2},
                {QStringLiteral("VERSAONFE"), 3},
                {QStringLiteral("UF"), empresa("UF")},
                {QStringLiteral("SERIE"), txt("1")},
                {QStringLiteral("SERIE_NFE"), 1},
                {QStringLiteral("ATUALIZARXML"), txt("S")},
                {QStringLiteral("VISUALIZAERROSCHEMA"), txt("N")},
                {QStringLiteral("FORMATOALERTA"), txt("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.")},
                {QStringLiteral("RETIRARACENTOS"), txt("S")},
                {QStringLiteral("SALVARGERAL"), txt("N")},
                {QStringLiteral("VISUALIZAR"), txt("N")},
                {QStringLiteral("SALVARSOAP"), txt("N")},
                {QStringLiteral("AJUSTARAUTO"), txt("S")},
                {QStringLiteral("AGUARDAR"), 5},
                {QStringLiteral("INTERVALO"), 10},
                {QStringLiteral("TENTATIVAS"), 5},
                {QStringLiteral("SALVARARQUIVO"), txt("N")},
                {QStringLiteral("PASTAMENSAL"), txt("S")},
                {QStringLiteral("LITERAL"), txt("N")},
                {QStringLiteral("EMISSAOPATHNFE"), txt("N")},
                {QStringLiteral("SALVARPATHEVENTO"), txt("N")},
                {QStringLiteral("SEPARARPORCNPJ"), txt("S")},
                {QStringLiteral("SEPARARPORMODELO"), txt("N")},
                {QStringLiteral("EMAILSSL"), txt("N")},
                {QStringLiteral("FAZENTREGA"), txt("N")},
                {QStringLiteral("PATHSALVAR"), pasta + QStringLiteral("NFCe/xml")},
                {QStringLiteral("PATHSCHEMAS"), pasta + QStringLiteral("Schemas/NFe")},
                {QStringLiteral("PATHNFE"), pasta + QStringLiteral("NFCe/enviadas")},
                {QStringLiteral("PATHCAN"), pasta + QStringLiteral("NFCe/Cancelamento")},
                {QStringLiteral("PATHINUTI"), pasta + QStringLiteral("NFCe/Inutilizacao")},
                {QStringLiteral("PATHEVENTO"), pasta + QStringLiteral("NFCe/Evento")},
                {QStringLiteral("PATHPDF"), pasta + QStringLiteral("NFCe/PDF")},
                {QStringLiteral("PATHSCHEMAS_NFE"), pasta + QStringLiteral("Schemas/NFe")},
                {QStringLiteral("PATHCCE_NFE"), pasta + QStringLiteral("NFE/CCe")},
                {QStringLiteral("PATHCAN_NFE"), pasta + QStringLiteral("NFE/Cancelamento")},
                {QStringLiteral("PATHINUTI_NFE"), pasta + QStringLiteral("NFE/Inutilizacao")},
                {QStringLiteral("PATHEVENTO_NFE"), pasta + QStringLiteral("NFE/Evento")},
                {QStringLiteral("PATHPDF_NFE"), pasta + QStringLiteral("NFE/PDF")},
                {QStringLiteral("PATHSALVARNFE"), pasta + QStringLiteral("NFE/Xml")},
                {QStringLiteral("PATHENVIADA_NFE"), pasta + QStringLiteral("NFE/enviadas")},
                {QStringLiteral("PESQUISA"), txt("DESCRIÇÃO")},
                {QStringLiteral("CLIENTE_PADRAO"), 1},
                {QStringLiteral("VENDEDOR_PADRAO"), 1},
                {QStringLiteral("CRYPTLIB"), txt("3")},
                {QStringLiteral("HTTPLIB"), txt("2")},
                {QStringLiteral("XMLSIGN"), txt("4")},
                {QStringLiteral("SSL_TIPO"), 5},
            };
            for (const auto &[campo, v] : valores)
                ds.definir(campo, v);
        });
        // These columns hold passwords, tokens and access codes. A new secret column of this table
        // has to be added to the list, or its value is stored as typed.
        t.antesGravar(selarSegredos({"EMAILSENHA", "SENHACERTIFICADO", "TOKEN", "PROXY_SENHA", "CEP_CHAVE", "CODIGO_ATIVACAO",
                                     "CODIGO_VINCULACAO", "CHAVE_ACESSO_MFE"}));
        // Stores the pending work before the delete begins, so undoing the delete does not undo
        // that work too.
        t.antesDeExcluir.push_back([](DataSet &ds) { ds.comitar(); });
    }

    // --- Company (EMPRESA) ---
    {
        auto &t = r.tabela(QStringLiteral("EMPRESA"));
        // The card-payment service's and the product catalogue's tokens are stored sealed, like the
        // other secrets.
        t.antesGravar(selarSegredos({"SUPER_TEF_TOKEN", "TOKEN_COSMOS"}));
        // Fixed values, settled at registration; anything that depends on the moment or on the
        // current company needs a hook instead. Several of these columns also appear in
        // padroes_empresa::AplicarNovaEmpresa, whose values replace these when it is called on the
        // new row, so a changed default has to be looked at in both places.
        t.padroes({
            // No city (nor state) until the company register chooses one.
            {QStringLiteral("USU_CAD"), 0},
            {QStringLiteral("USU_ATU"), 0},
            {QStringLiteral("CRT"), 1},
            {QStringLiteral("CFOP"), txt("5102")},
            {QStringLiteral("CSOSN"), txt("102")},
            {QStringLiteral("CST_ICMS"), txt("041")},
            {QStringLiteral("CST_ENTRADA"), txt("07")},
            {QStringLiteral("CST_SAIDA"), txt("07")},
            {QStringLiteral("CST_IPI"), txt("53")},
            {QStringLiteral("ALIQ_PIS"), dec("0")},
            {QStringLiteral("ALIQ_COF"), dec("0")},
            {QStringLiteral("ALIQ_IPI"), dec("0")},
            {QStringLiteral("ALIQ_ICMS"), dec("0")},
            {QStringLiteral("OBSFISCO"), txt("I - \"DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL\"; e II - "
                                             "\"NÃO GERA DIREITO A CRÉDITO FISCAL DE ISS E DE IPI\".")},
            {QStringLiteral("OBS_CARNE"), txt("OBRIGADO PELA PREFERÊNCIA!")},
            {QStringLiteral("ID_CAIXA_GERAL"), 1},
            {QStringLiteral("ID_PLANO_VENDA"), 2},
            {QStringLiteral("ID_PLANO_TRANSFERENCIA_C"), 3},
            {QStringLiteral("ID_PLANO_TRANSFERENCIA_D"), 4},
            {QStringLiteral("ID_PLANO_TAXA_CARTAO"), 8},
            {QStringLiteral("ID_PLANO_CONTA_DEVOLUCAO"), 9},
            {QStringLiteral("ID_PLA_CONTA_FICHA_CLI"), 10},
            {QStringLiteral("ID_PLANO_CONTA_RETIRADA"), 11},
            {QStringLiteral("EMPRESA_PADRAO"), 1},
            {QStringLiteral("N_INICIAL_NFCE"), 1},
            {QStringLiteral("N_INICIAL_NFE"), 1},
            {QStringLiteral("LIMITE_DIARIO"), 1},
            {QStringLiteral("PRAZO_MAXIMO"), 1},
            {QStringLiteral("BLOQUEAR_ESTOQUE_NEGATIVO"), txt("S")},
            {QStringLiteral("CHECA_ESTOQUE_FISCAL"), txt("S")},
            {QStringLiteral("IMP_F5"), txt("S")},
            {QStringLiteral("IMP_F6"), txt("S")},
            {QStringLiteral("MOSTRA_RESUMO_CAIXA"), txt("S")},
            {QStringLiteral("EXIBE_RESUMO_CAIXA"), txt("S")},
            {QStringLiteral("USA_VUK"), txt("S")},
            {QStringLiteral("CAIXA_RAPIDO"), txt("S")},
            {QStringLiteral("RECOLHE_FCP"), txt("N")},
            {QStringLiteral("CAIXA_UNICO"), txt("N")},
            {QStringLiteral("BLOQUEAR_PRECO"), txt("N")},
            {QStringLiteral("RECIBO_VIAS"), txt("N")},
            {QStringLiteral("ENVIAR_EMAIL_NFE"), txt("N")},
            {QStringLiteral("LANCAR_CARTAO_CREDITO"), txt("N")},
            {QStringLiteral("TABELA_PRECO"), txt("N")},
            {QStringLiteral("EXCLUI_VUK"), txt("N")},
            {QStringLiteral("DESCONTO_PROD_PROMO"), txt("N")},
            {QStringLiteral("TRANSPORTADORA"), txt("N")},
            {QStringLiteral("VENDA_SEMENTE"), txt("N")},
            {QStringLiteral("INFORMAR_GTIN"), txt("N")},
        });
        // A hook and not an entry in the list above: there the date would stay that of the
        // registration, even in a program left running for days.
        t.novo([](DataSet &ds) { ds.definir(QStringLiteral("FUNDACAO"), QDate::currentDate()); });
        // ID_UF is the state code of the company's city: from the join when the dataset has it,
        // read from CIDADE otherwise (a new row has no joined value yet). No city found: kept.
        t.antesGravar([this](DataSet &ds) {
            QVariant uf;
            if (ds.temCampo(QStringLiteral("VIRTUAL_ID_UF")))
                uf = ds.valor(QStringLiteral("VIRTUAL_ID_UF"));
            // The joined state belongs to the city the row was read with. When ID_CIDADE goes from
            // 10 to 20, the join still holds the state of city 10, so the new city is read from
            // the table.
            if ((uf.isNull() || ds.valor(QStringLiteral("ID_CIDADE")) != ds.original(QStringLiteral("ID_CIDADE")))
                && !ds.nulo(QStringLiteral("ID_CIDADE"))) {
                // Uses the dataset's own transaction, so a city written in it but not yet
                // committed is found as well.
                db::Query q(Conexao, ds.transacao());
                q.exec(QStringLiteral("SELECT CODUF FROM CIDADE WHERE CODIGO = :C"), {{QStringLiteral("C"), ds.valor(QStringLiteral("ID_CIDADE"))}});
                if (q.next())
                    uf = q.field(0).value();
                q.close();
            }
            // Without a state, ID_UF keeps the value it had and is not overwritten with null.
            if (!uf.isNull())
                ds.definir(QStringLiteral("ID_UF"), uf);
        });
    }

    // --- Person (PESSOA) ---
    {
        auto &t = r.tabela(QStringLiteral("PESSOA"));
        // Names the column that receives the fresh value from codigoNovo when an insert meets a
        // code already taken.
        t.campoCodigo = QStringLiteral("CODIGO");
        // Codes from the generator: two terminals registering people at once never meet.
        auto codigoPessoa = [this](DataSet &ds) {
            // The dataset's transaction is handed over so that the largest code in the table is
            // judged from the same view of the data as the insert.
            ds.definir(QStringLiteral("CODIGO"), ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"),
                                                                      QStringLiteral("GEN_PESSOA_ID"), ds.transacao()));
        };
        // The code is set as soon as the row is made, so it can be shown while the person is still
        // being typed in.
        t.novo(codigoPessoa);
        // A writer that bypassed the generator took the code meanwhile: the generator (pulled
        // past the table's largest code) gives a fresh one and the insert is tried again.
        t.codigoNovo = [this](DataSet &ds) -> QVariant {
            return ProximoCodigoGerador(QStringLiteral("PESSOA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PESSOA_ID"), ds.transacao());
        };
        // A new person starts as an active client, with the other roles switched off. State and
        // city are copied from the current company as a likely guess and stay null when no company
        // is open.
        t.novo([codigoEmpresa, empresa](DataSet &ds) {
            const std::vector<std::pair<QString, QVariant>> valores = {
                {QStringLiteral("ATIVO"), txt("S")},
                {QStringLiteral("CLI"), txt("S")},
                {QStringLiteral("EMPRESA"), codigoEmpresa()},
                {QStringLiteral("FORN"), txt("N")},
                {QStringLiteral("FAB"), txt("N")},
                {QStringLiteral("FUN"), txt("N")},
                {QStringLiteral("ADM"), txt("N")},
                {QStringLiteral("CCF"), txt("N")},
                {QStringLiteral("SPC"), txt("N")},
                {QStringLiteral("TRAN"), txt("N")},
                {QStringLiteral("FATURA"), txt("N")},
                {QStringLiteral("CHEQUE"), txt("N")},
                {QStringLiteral("IE"), QString()},
                {QStringLiteral("ISENTO"), txt("2")},
                {QStringLiteral("LIMITE"), dec("0")},
                {QStringLiteral("SALARIO"), dec("0")},
                {QStringLiteral("UF"), empresa("UF")},
                {QStringLiteral("CODMUN"), empresa("ID_CIDADE")},
                {QStringLiteral("MUNICIPIO"), empresa("CIDADE")},
                {QStringLiteral("DT_CADASTRO"), QDate::currentDate()},
            };
            for (const auto &[campo, v] : valores)
                ds.definir(campo, v);
        });
        t.antesGravar([](DataSet &ds) { TFotoCadastro::Normalizar(ds, QStringLiteral("FOTO")); });
        // Covers a new row whose code was emptied or set to zero after it was made; a positive
        // code is kept. It is registered ahead of the REFERENCIA rule because that one copies
        // CODIGO.
        t.antesGravar([codigoPessoa](DataSet &ds) {
            if (ds.inserindo() && ds.valor(QStringLiteral("CODIGO")).toInt() <= 0)
                codigoPessoa(ds);
        });
        // Fills in a missing reference with the code: person 152 without one gets 152. A reference
        // that was typed stays.
        t.antesGravar([](DataSet &ds) {
            if (ds.nulo(QStringLiteral("REFERENCIA")))
                ds.definir(QStringLiteral("REFERENCIA"), ds.valor(QStringLiteral("CODIGO")));
        });
    }

    // --- Terminal row (VENDAS_TERMINAIS) ---
    r.tabela(QStringLiteral("VENDAS_TERMINAIS")).novo([codigoEmpresa](DataSet &ds) {
        ds.definir(QStringLiteral("EMPRESA"), codigoEmpresa());
        // The four margins go in as exact decimals, built from text by dec.
        for (const char *m : {"MARGEM_ESQUERDA", "MARGEM_DIREITA", "MARGEM_INFERIOR", "MARGEM_SUPERIOR"})
            ds.definir(QString::fromLatin1(m), dec("0.7"));
        ds.definir(QStringLiteral("LARGURA_BOBINA"), 302);
        ds.definir(QStringLiteral("TAMANHO_FONTE"), 8);
        ds.definir(QStringLiteral("LINHAS_ENTRE_CUPOM"), txt("5"));
        ds.definir(QStringLiteral("ESPACO_ENTRE_LINHAS"), txt("0"));
    });

    // --- SPED settings ---
    r.tabela(QStringLiteral("SPED_CONFIG")).novo([this, codigoEmpresa](DataSet &ds) {
        // Company and user are looked up when the row is made, so a change of login needs no new
        // registration.
        ds.definir(QStringLiteral("FK_EMPRESA"), codigoEmpresa());
        ds.definir(QStringLiteral("FK_USUARIO"), idUsuario);
    });

    // --- Payment methods ---
    r.tabela(QStringLiteral("FORMA_PAGAMENTO")).antesGravar([](DataSet &ds) {
        // Just nulls are filled in; a zero that was typed stays, even in PARCELAS. An empty
        // payment method thus becomes one instalment with no days and no interval.
        if (ds.nulo(QStringLiteral("INTERVALO")))
            ds.definir(QStringLiteral("INTERVALO"), 0);
        if (ds.nulo(QStringLiteral("PARCELAS")))
            ds.definir(QStringLiteral("PARCELAS"), 1);
        if (ds.nulo(QStringLiteral("DIAS")))
            ds.definir(QStringLiteral("DIAS"), 0);
    });

    // --- Secrets of the system-wide row and of the technical responsible ---
    r.tabela(QStringLiteral("CONFIG")).antesGravar(selarSegredos({"USUARIO_APP", "SENHA_APP", "DATABASE_APP"}));
    r.tabela(QStringLiteral("RESPONSAVEL_TECNICO")).antesGravar(selarSegredos({"CSRT"}));
    r.tabela(QStringLiteral("RESPONSAVEL_TECNICO")).comitarAoGravar();
    r.tabela(QStringLiteral("CONFIG")).novo([](DataSet &ds) { ds.definir(QStringLiteral("VERSAO"), 500); });

    // --- CONFIG: the outside databases' connection data, read when the row is edited ---
    r.tabela(QStringLiteral("CONFIG")).antesDeEditar.push_back([this](DataSet &ds) {
        // The server name is stored as plain text, so it is read outside the try and survives a
        // failure to decode the others.
        ServidorAPP = ds.temCampo(QStringLiteral("SERVIDOR_APP")) ? ds.texto(QStringLiteral("SERVIDOR_APP")) : QString();
        try {
            // The app credentials are sealed (older values scrambled are still read); the others
            // are scrambled.
            auto ler = [&ds, this](const char *c) {
                const QString campo = QString::fromLatin1(c);
                // A missing column gives an empty value instead of an error.
                if (!ds.temCampo(campo))
                    return QString();
                // The ending of the column name picks the decoder: SENHA_APP goes through
                // revelarSegredo, SENHA_LI through Crypt. A column sealed without this ending
                // would be read with the wrong one.
                return campo.endsWith(QLatin1String("_APP")) ? cripto::revelarSegredo(ds.texto(campo)) : Crypt(QStringLiteral("D"), ds.texto(campo));
            };
            // All five are decoded into locals before a member is touched, so the members are not
            // left half new and half old.
            const QString senhaApp = ler("SENHA_APP"), senhaLi = ler("SENHA_LI"), dbApp = ler("DATABASE_APP"),
                          dbLi = ler("DATABASE_LI"), usuarioApp = ler("USUARIO_APP");
            SenhaAPP = senhaApp;
            SenhaLI = senhaLi;
            DatabaseAPP = dbApp;
            DatabasLI = dbLi;
            UsuarioAPP = usuarioApp;
        } catch (...) {
            // One value that can't be decoded clears all five, so credentials from an earlier edit
            // are not kept as if they were current. The exception ends here and the edit goes on.
            SenhaAPP.clear();
            SenhaLI.clear();
            DatabaseAPP.clear();
            DatabasLI.clear();
            UsuarioAPP.clear();
        }
    });

    // --- Codes of new rows ---
    // A code given when the row is made is taken afresh when another terminal stored the same
    // code before this row was posted.
    auto codigoAoCriar = [this](db::RegrasTabela &t, const char *tabela) {
        // Prepares just the second chance, the code taken when the first one collides. The first
        // code comes from a separate novo hook, so a table needs both calls. The table name is
        // kept as a pointer and has to be a literal.
        t.campoCodigo = QStringLiteral("CODIGO");
        t.codigoNovo = [this, tabela](DataSet &) -> QVariant {
            return Numerador(QString::fromLatin1(tabela), QStringLiteral("CODIGO"), QStringLiteral("N"), QString(), QString());
        };
    };
    r.tabela(QStringLiteral("ETIQUETAS")).novo(codigo("ETIQUETAS"));
    codigoAoCriar(r.tabela(QStringLiteral("ETIQUETAS")), "ETIQUETAS");
    r.tabela(QStringLiteral("IDIOMAS")).novo(codigo("IDIOMAS"));
    codigoAoCriar(r.tabela(QStringLiteral("IDIOMAS")), "IDIOMAS");
    {
        auto &t = r.tabela(QStringLiteral("VEICULOS_REBOQUE"));
        t.novo(codigo("VEICULOS_REBOQUE"));
        codigoAoCriar(t, "VEICULOS_REBOQUE");
        // The trailer belongs to the tractor by its plate, not by a code. The detail query filters
        // on PLACA_CAVALO, so a row without the plate would not come back when the detail is
        // opened again.
        t.novo([](DataSet &ds) {
            if (ds.mestre() && ds.mestre()->temCampo(QStringLiteral("PLACA")))
                ds.definir(QStringLiteral("PLACA_CAVALO"), ds.mestre()->valor(QStringLiteral("PLACA")));
        });
    }
    // Brands and active ingredients take their code at "Novo"; a code another user took
    // meanwhile is taken again at the insert. A new group or brand starts active.
    // Brands and groups take theirs from their generators.
    auto codigoGerado = [this](const char *tabela, const char *gerador) {
        // Like codigo above, but the number comes from a named generator. Both names are kept as
        // pointers, so literals are needed here too.
        return [this, tabela, gerador](DataSet &ds) {
            ds.definir(QStringLiteral("CODIGO"), ProximoCodigoGerador(QString::fromLatin1(tabela), QStringLiteral("CODIGO"),
                                                                      QString::fromLatin1(gerador)));
        };
    };
    {
        auto &rt = r.tabela(QStringLiteral("PRINCIPIO_ATIVO"));
        // Takes its codes from Numerador, so two users can be shown the same one; codigoAoCriar on
        // the next line settles that at the insert.
        rt.novo(codigo("PRINCIPIO_ATIVO"));
        codigoAoCriar(rt, "PRINCIPIO_ATIVO");
        rt.comitarAoGravar();
    }
    {
        auto &rt = r.tabela(QStringLiteral("MARCA"));
        rt.novo(codigoGerado("MARCA", "GEN_MARCA_ID"));
        rt.campoCodigo = QStringLiteral("CODIGO");
        // Draws on the same generator as the novo hook, so a replacement code continues the same
        // sequence.
        rt.codigoNovo = [this](DataSet &) -> QVariant {
            return ProximoCodigoGerador(QStringLiteral("MARCA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_MARCA_ID"));
        };
        rt.comitarAoGravar();
    }
    // Asking for the table again returns the same rule set, so this adds to the brand rules above
    // and does not replace them.
    r.tabela(QStringLiteral("MARCA")).padroes({{QStringLiteral("ATIVO"), QStringLiteral("S")}});
    // Two hooks in a row: the first gives the code, the second marks the group active and ties it
    // to the company in use.
    r.tabela(QStringLiteral("GRUPO")).novo(codigoGerado("GRUPO", "GEN_GRUPO_ID")).novo([this](DataSet &ds) {
        ds.definir(QStringLiteral("ATIVO"), QStringLiteral("S"));
        ds.definir(QStringLiteral("EMPRESA"), idEmpresa);
    });
    r.tabela(QStringLiteral("UNIDADE")).comitarAoGravar();
    // These tables get their code at the post and not when the row is made, so CODIGO is not
    // settled until then. Details that copy it must wait for the master to be posted.
    for (const char *t : {"TRANSPORTADORA", "NFCE_MASTER", "NFCE_DETALHE"}) {
        auto &rt = r.tabela(QString::fromLatin1(t));
        rt.campoCodigo = QStringLiteral("CODIGO");
        rt.antesGravar(codigoAoInserir(t));
    }
    {
        // The code shown at "Novo" is the code stored (one generator value per group); only a
        // code another terminal stored meanwhile is taken again, at the insert.
        auto &rt = r.tabela(QStringLiteral("GRUPO"));
        rt.campoCodigo = QStringLiteral("CODIGO");
        rt.codigoNovo = [this](DataSet &) -> QVariant {
            return ProximoCodigoGerador(QStringLiteral("GRUPO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_GRUPO_ID"));
        };
        // Unlike codigoAoInserir, this leaves a positive code alone, because the user has already
        // seen it. It steps in just when the code was emptied or zeroed.
        rt.antesGravar([this](DataSet &ds) {
            if (ds.inserindo() && ds.valor(QStringLiteral("CODIGO")).toInt() <= 0)
                ds.definir(QStringLiteral("CODIGO"), ProximoCodigoGerador(QStringLiteral("GRUPO"), QStringLiteral("CODIGO"),
                                                                          QStringLiteral("GEN_GRUPO_ID")));
        });
    }

    // --- Label fields: at most 5 per layout; the printed column follows the chosen name ---
    {
        auto &t = r.tabela(QStringLiteral("ETIQUETA_CAMPOS"));
        // Stands before the count because a new layout has to be stored before fields can be
        // counted against it or refer to its code.
        t.antesDeInserir.push_back(gravarMestre);
        t.antesDeInserir.push_back([this](DataSet &ds) {
            // Without a layout there is nothing to count, so the insert is let through.
            if (!ds.mestre() || ds.mestre()->fim())
                return;
            db::Query q(Conexao, ds.transacao());
            // Counts the stored rows and not those loaded in the dataset, using the same
            // transaction so that fields just posted are included.
            q.exec(QStringLiteral("SELECT COUNT(*) FROM ETIQUETA_CAMPOS WHERE FK_ETIQUETAS = :E"),
                   {{QStringLiteral("E"), ds.mestre()->valor(QStringLiteral("CODIGO"))}});
            // COUNT gives back one row even for an empty table, so the result needs no test.
            q.next();
            const qint64 n = q.field(0).asInt();
            q.close();
            // The count is taken before the new row exists: with 4 stored the fifth is accepted,
            // with 5 the insert is called off by the exception.
            if (n >= 5)
                throw db::Abortar();
        });
        t.novo(codigo("ETIQUETA_CAMPOS"));
        codigoAoCriar(t, "ETIQUETA_CAMPOS");
        // Ties the field to its layout; the detail query selects by FK_ETIQUETAS, so a row without
        // it would not be found again.
        t.novo([](DataSet &ds) {
            if (ds.mestre() && !ds.mestre()->fim())
                ds.definir(QStringLiteral("FK_ETIQUETAS"), ds.mestre()->valor(QStringLiteral("CODIGO")));
        });
        // Choosing PREÇO stores PR_VENDA in CAMPO. A description outside the list keeps the column
        // already there.
        t.antesGravar([](DataSet &ds) {
            const QString campo = campoDaEtiqueta(ds.texto(QStringLiteral("DESCRICAO")));
            if (!campo.isEmpty())
                ds.definir(QStringLiteral("CAMPO"), campo);
        });
    }

    // --- Drivers of a carrier ---
    {
        auto &t = r.tabela(QStringLiteral("TRANSPORTADORA_MOTORISTA"));
        t.campoCodigo = QStringLiteral("CODIGO");
        // The post is what gives a new carrier its CODIGO, through codigoAoInserir. Without it the
        // hook below would copy a code that is not settled yet.
        t.antesDeInserir.push_back(gravarMestre);
        t.novo([](DataSet &ds) {
            if (ds.mestre() && !ds.mestre()->fim())
                ds.definir(QStringLiteral("FK_TRANSPORTADORA"), ds.mestre()->valor(QStringLiteral("CODIGO")));
        });
        t.antesGravar(codigoAoInserir("TRANSPORTADORA_MOTORISTA"));
    }

    // --- Display fields ---
    r.tabela(QStringLiteral("CONTAS")).calcular.push_back([](DataSet &ds) {
        ds.definir(QStringLiteral("VIRTUAL_SITUACAO"), situacao(ds.texto(QStringLiteral("SITUACAO")), {{"A", "ABERTO"}, {"F", "FECHADO"}}));
    });
    // Quotes know one state more than accounts: C, shown as CANCELADO.
    r.tabela(QStringLiteral("ORCAMENTO")).calcular.push_back([](DataSet &ds) {
        ds.definir(QStringLiteral("VIRTUAL_SITUACAO"),
                   situacao(ds.texto(QStringLiteral("SITUACAO")), {{"A", "ABERTO"}, {"F", "FECHADO"}, {"C", "CANCELADO"}}));
    });
    // Any state other than O, an empty one included, shows the table as LIVRE, so a new state
    // letter would need its own case here.
    r.tabela(QStringLiteral("MESAS")).calcular.push_back([](DataSet &ds) {
        ds.definir(QStringLiteral("VIRTUAL_SITUACAO"),
                   ds.texto(QStringLiteral("SITUACAO")) == QLatin1String("O") ? QStringLiteral("OCUPADA") : QStringLiteral("LIVRE"));
        // The name is made up for display from the description and the code; DESCRICAO itself is
        // not changed.
        ds.definir(QStringLiteral("VIRTUAL_MESA"), nomeDaMesa(ds.texto(QStringLiteral("DESCRICAO")), ds.inteiro(QStringLiteral("CODIGO"))));
    });

    // --- Purchase XML items ---
    {
        auto &t = r.tabela(QStringLiteral("XML_DETAIL"));
        t.campoCodigo = QStringLiteral("CODIGO");
        // the goods entry numbers its rows from the table's generator; so does a row made here
        t.antesGravar([this](DataSet &ds) {
            if (ds.inserindo())
                ds.definir(QStringLiteral("CODIGO"), ProximoCodigoGerador(QStringLiteral("XML_DETAIL"), QStringLiteral("CODIGO"),
                                                                         QStringLiteral("GEN_XML_DETAIL_ID"), ds.transacao()));
        });
        // Decides whether the user still has to check the item against the local product. CHECAR
        // becomes N when the descriptions are equal apart from capitals, or when the barcodes are
        // equal.
        t.antesGravar([this](DataSet &ds) {
            // Set to S first, so each early return below leaves the item marked for checking: no
            // product chosen, or a product that does not exist.
            ds.definir(QStringLiteral("CHECAR"), txt("S"));
            const qint64 produto = ds.inteiro(QStringLiteral("ID_PRODUTO_LOC"));
            if (produto <= 0)
                return;
            db::Query q(Conexao, ds.transacao());
            q.exec(QStringLiteral("SELECT DESCRICAO, CODBARRA FROM PRODUTO WHERE CODIGO = :P"), {{QStringLiteral("P"), produto}});
            if (!q.next())
                return;
            const QString descricao = q.field(QStringLiteral("DESCRICAO")).asString().trimmed();
            const QString barra = q.field(QStringLiteral("CODBARRA")).asString().trimmed();
            q.close();
            const QString minhaDescricao = ds.texto(QStringLiteral("DESCRICAO_LOCAL")).trimmed();
            const QString minhaBarra = ds.texto(QStringLiteral("CODBARRA")).trimmed();
            // The barcode must not be empty, otherwise an item and a product that both lack one
            // would pass as a match. "Arroz 5kg" against "ARROZ 5KG" matches whatever the barcodes
            // are.
            if (minhaDescricao.compare(descricao, Qt::CaseInsensitive) == 0 || (!minhaBarra.isEmpty() && minhaBarra == barra))
                ds.definir(QStringLiteral("CHECAR"), txt("N"));
        });
        // Suggests the group used on the last posted item, so a run of items of the same group
        // needs it chosen once. A group already in the row is kept.
        t.aposEditar.push_back([this](DataSet &ds) {
            if (ds.nulo(QStringLiteral("FK_GRUPO")))
                ds.definir(QStringLiteral("FK_GRUPO"), vCodGrupo);
        });
        // Notes the group for the next item and then commits. This is the other half of the rule
        // above; vCodGrupo is what links the two.
        t.aposGravar.push_back([this](DataSet &ds) {
            vCodGrupo = int(ds.inteiro(QStringLiteral("FK_GRUPO")));
            ds.comitar();
        });
        // The total is packages times quantity: 12 per package and 2.5 packages give 30.00.
        t.mudar({QStringLiteral("QUANT_S"), QStringLiteral("EMBALAGEM")}, [](DataSet &ds, const QString &) {
            const Decimal total = ds.decimal(QStringLiteral("EMBALAGEM")) * ds.decimal(QStringLiteral("QUANT_S"));
            ds.definir(QStringLiteral("QTD_TOTAL"), QVariant::fromValue(total.rounded(2)));
        });
        // The unit price is the item's value spread over the total: 100.00 over 30 gives 3.33.
        // With a total of zero or less the price stays as it was, which also avoids a division by
        // zero.
        t.mudar({QStringLiteral("QTD_TOTAL")}, [](DataSet &ds, const QString &) {
            const Decimal total = ds.decimal(QStringLiteral("QTD_TOTAL"));
            if (total > Decimal())
                ds.definir(QStringLiteral("PRECO_S"), QVariant::fromValue(ds.decimal(QStringLiteral("VL_ITEM")).divided(total, 2)));
        });
    }

    // --- The data module's datasets ---
    auto novo = [this](const char *tabela, const char *sql) {
        // The caller receives ownership, and assigning the result to a member destroys the dataset
        // that was there. Pointers to the old datasets are no longer valid after a second
        // registration.
        auto ds = std::make_unique<DataSet>(Conexao, QString::fromLatin1(tabela));
        // Where null is passed, no SELECT is set here and just the table name is given.
        if (sql)
            ds->definirSQL(QString::fromLatin1(sql));
        return ds;
    };
    qryConfig = novo("VENDAS_PARAMETROS", "SELECT * FROM VENDAS_PARAMETROS WHERE EMPRESA = :ID");
    // Two separate datasets over the same SELECT, so moving or editing one does not disturb the
    // row the other is on.
    qryTerminal = novo("VENDAS_TERMINAIS", "SELECT * FROM VENDAS_TERMINAIS WHERE NOME = :NOME");
    qryVersao = novo("VENDAS_TERMINAIS", "SELECT * FROM VENDAS_TERMINAIS WHERE NOME = :NOME");
    // The VIRTUAL_ID_UF alias is the name the EMPRESA rule looks for, so the two must change
    // together. The LEFT JOIN keeps companies that have no city yet.
    qryCadEmpresa = novo("EMPRESA", "SELECT E.*, C.CODUF AS VIRTUAL_ID_UF, C.UF AS VIRTUAL_UF FROM EMPRESA E "
                                    "LEFT JOIN CIDADE C ON C.CODIGO = E.ID_CIDADE ORDER BY E.CODIGO");
    qryCadParametro = novo("CONFIG", nullptr);
    qryRespTecnico = novo("RESPONSAVEL_TECNICO", "SELECT * FROM RESPONSAVEL_TECNICO");
    qryPessoas = novo("PESSOA", "SELECT * FROM PESSOA WHERE EMPRESA = :ID");
    qryEtiqueta = novo("ETIQUETAS", "SELECT * FROM ETIQUETAS ORDER BY CODIGO");
    qryEtq_Campos = novo("ETIQUETA_CAMPOS", "SELECT * FROM ETIQUETA_CAMPOS WHERE FK_ETIQUETAS = :CODIGO ORDER BY CODIGO");
    // The master gets a plain pointer while the member keeps ownership. The detail's parameter
    // bears the name of the master column it follows, here CODIGO, and the link is what the detail
    // rules see as mestre().
    qryEtiqueta->ligarDetalhe(qryEtq_Campos.get());
    qryMesas = novo("MESAS", "SELECT * FROM MESAS ORDER BY CODIGO");
    qryOrcamento = novo("ORCAMENTO", nullptr);
    qryContas = novo("CONTAS", nullptr);
    qryCR = novo("CRECEBER", nullptr);
    qryCRRecebimento = novo("CRRECEBIMENTO", "SELECT * FROM CRRECEBIMENTO WHERE FKRECEBER = :CODIGO");
    qryCR->ligarDetalhe(qryCRRecebimento.get());
    qryCP = novo("CPAGAR", nullptr);
    qryCPPagamento = novo("CPPAGAMENTO", "SELECT * FROM CPPAGAMENTO WHERE FKPAGAR = :CODIGO");
    qryCP->ligarDetalhe(qryCPPagamento.get());
    qryFPG = novo("FORMA_PAGAMENTO", nullptr);
    qryGrupo = novo("GRUPO", "SELECT * FROM GRUPO ORDER BY DESCRICAO");
    qryIdiomas = novo("IDIOMAS", nullptr);
    qryTransp = novo("TRANSPORTADORA", nullptr);
    qryMotorista = novo("TRANSPORTADORA_MOTORISTA", "SELECT * FROM TRANSPORTADORA_MOTORISTA WHERE FK_TRANSPORTADORA = :CODIGO");
    qryTransp->ligarDetalhe(qryMotorista.get());
    qryVeiculos_cavalo = novo("VEICULOS_CAVALO", nullptr);
    // The parameter is PLACA and not a code, matching the plate copied into new trailers above.
    qryVeiculos_Reboque = novo("VEICULOS_REBOQUE", "SELECT * FROM VEICULOS_REBOQUE WHERE PLACA_CAVALO = :PLACA");
    qryVeiculos_cavalo->ligarDetalhe(qryVeiculos_Reboque.get());
    qryNFCE_M = novo("NFCE_MASTER", "SELECT * FROM NFCE_MASTER WHERE FK_VENDA = :ID");
    // FKVENDA is compared with the CODIGO of the NFCE_MASTER row, not with its FK_VENDA. The LEFT
    // JOIN keeps items whose product is no longer registered, with an empty description.
    QRYNFCE_D = novo("NFCE_DETALHE", "SELECT D.*, P.DESCRICAO FROM NFCE_DETALHE D LEFT JOIN PRODUTO P ON P.CODIGO = D.ID_PRODUTO "
                                     "WHERE D.FKVENDA = :CODIGO");
    qryNFCE_M->ligarDetalhe(QRYNFCE_D.get());
    qrySped_Config = novo("SPED_CONFIG", "SELECT * FROM SPED_CONFIG WHERE FK_EMPRESA = :ID");
    qryXmlMaster = novo("XML_MASTER", "SELECT * FROM XML_MASTER WHERE EMPRESA = :EMPRESA AND FK_USUARIO = :USUARIO");
    QryXmlDetail = novo("XML_DETAIL", "SELECT * FROM XML_DETAIL WHERE FK_XML_MASTER = :CODIGO");
    qryXmlMaster->ligarDetalhe(QryXmlDetail.get());
    // The supplier's own product code has meaning just together with the supplier, so the lookup
    // needs both, plus the company.
    qryXMLProduto = novo("XMLPRODUTO", "SELECT * FROM XMLPRODUTO WHERE ID_FORNECEDOR = :ID_FORNECEDOR AND ID_PRODUTO_FORN = :ID_PRODUTO_FORN "
                                       "AND FKEMPRESA = :FKEMPRESA");
    // Not linked to qryOrcamento here, so the CODIGO parameter has to be supplied by whoever opens
    // it.
    qryItensO = novo("ORCAMENTO_ITEM", "SELECT * FROM ORCAMENTO_ITEM WHERE FK_ORCAMENTO = :CODIGO");
    qryFichaCliente = novo("PESSOA_CONTA", nullptr);
    qryVendedor = novo("VENDEDORES", "SELECT * FROM VENDEDORES WHERE EMPRESA = :ID");
    qryEntregador = novo("ENTREGADOR", nullptr);
    // Items of the company and those of every company (FKEMPRESA empty, as the register leaves it).
    qryPlano = novo("PLANO", "SELECT * FROM PLANO WHERE FKEMPRESA = :ID OR FKEMPRESA IS NULL ORDER BY DESCRICAO");
    qryUnidade = novo("UNIDADE", "SELECT * FROM UNIDADE ORDER BY CODIGO");
    qryMarca = novo("MARCA", "SELECT * FROM MARCA ORDER BY CODIGO");
    qryPrincipio = novo("PRINCIPIO_ATIVO", "SELECT * FROM PRINCIPIO_ATIVO ORDER BY CODIGO");
    qryProdutos = novo("PRODUTO", nullptr);
    // The table name is spelled like this in the commit rule above as well, and the two must match
    // for the rule to apply. The inner join drops permissions whose screen is not in TELAS, and
    // NOME and PAI come from that table.
    qryPermissoes = novo("PEMISSOES", "SELECT P.*, T.NOME, T.PAI FROM PEMISSOES P JOIN TELAS T ON T.CODIGO = P.FKTELA "
                                      "WHERE P.FKUSUARIO = :USUARIO ORDER BY T.CODIGO");
}
