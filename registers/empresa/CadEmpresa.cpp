#include "registers/empresa/CadEmpresa.h"

#include "base/dialogo/Autorizacao.h"
#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "platform/crypt/Segredo.h"
#include "core/data/CadastrosIniciais.h"
#include "core/data/Dados.h"
#include "core/data/PadroesEmpresa.h"
#include "platform/db/DataSet.h"
#include "checkout/CadPessoaRapidoVuk.h"
#include "platform/cep/ClienteCep.h"
#include "registers/ConsultaCNPJ.h"
#include "registers/Documentos.h"
#include "registers/config/Configuracoes.h"

#include <QLocale>

namespace empresas {

using db::DataSet;

const char *const kColunasLista[6] = {"CODIGO", "FANTASIA", "RAZAO", "CIDADE", "CNPJ", "IE"};
const char *const kTitulosLista[6] = {"Código", "Fantasia", "Razão", "Cidade", "CNPJ", "IE"};
const char *const kSegredosEmpresa[2] = {"SUPER_TEF_TOKEN", "TOKEN_COSMOS"};

namespace {

QString mensagemDe(const std::exception &e)
{
    if (const auto *x = dynamic_cast<const db::Error *>(&e))
        return x->message();
    return QString::fromUtf8(e.what());
}

QString texto(const DataSet &ds, const char *c)
{
    return ds.temCampo(QString::fromLatin1(c)) ? ds.texto(QString::fromLatin1(c)).trimmed() : QString();
}

bool soDigitos(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (QChar ch : t)
        if (!ch.isDigit())
            return false;
    return true;
}

bool ehSegredo(const QString &coluna)
{
    for (const char *s : kSegredosEmpresa)
        if (coluna.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QString kCnpjProvisorio = QStringLiteral("11111111111111");
const QString kIeProvisoria = QStringLiteral("111111111111");

} // namespace

// ---- List ------------------------------------------------------------------------------------

TFiltroLista FiltroLista(int idx, const QString &textoBusca, bool porParte)
{
    TFiltroLista f;
    f.Where = QStringLiteral("WHERE CODIGO > 0");
    const QString t = textoBusca.trimmed();
    if (t.isEmpty() || idx < 0 || idx > 5)
        return f;
    const QString col = QString::fromLatin1(kColunasLista[idx]);
    if (idx == 0) {
        f.Where += QStringLiteral(" AND CODIGO = :BUSCA");
        f.Parametros.insert(QStringLiteral("BUSCA"), soDigitos(t) && t.size() < 10 ? t.toInt() : -1);
    } else {
        f.Where += QStringLiteral(" AND %1 LIKE :BUSCA").arg(col);
        const QString inicio = (idx <= 3 && porParte) ? QStringLiteral("%") : QString();
        f.Parametros.insert(QStringLiteral("BUSCA"), inicio + t + QLatin1Char('%'));
    }
    return f;
}

QString SqlLista(const TFiltroLista &f, int idx, bool decrescente)
{
    const QString col = QString::fromLatin1(kColunasLista[(idx >= 0 && idx <= 5) ? idx : 1]);
    return QStringLiteral("SELECT CODIGO, FANTASIA, RAZAO, CIDADE, CNPJ, IE FROM EMPRESA %1 ORDER BY %2%3")
        .arg(f.Where, col, decrescente ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

QString TextoContagem(qint64 n)
{
    if (n == 1)
        return QStringLiteral("1 empresa na lista");
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n) + QStringLiteral(" empresas na lista");
}

qint64 ContarLista(TDados &d, const TFiltroLista &f)
{
    try {
        const QVariant v = d.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM EMPRESA ") + f.Where, f.Parametros);
        d.Conexao.commit();
        return v.toLongLong();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Empresa"), QStringLiteral("contagem da lista"), mensagemDe(e));
        return -1;
    }
}

// ---- Register --------------------------------------------------------------------------------

void AplicarPadroesNovaEmpresa(DataSet &ds)
{
    padroes_empresa::AplicarNovaEmpresa(ds);
    const QStringList colunas = ds.colunasDaTabela();
    // The identity of the new company is typed; the table's defaults leave no city behind.
    for (const char *c : {"TIPO", "RAZAO", "FANTASIA", "CNPJ", "IM", "CEP", "ENDERECO", "NUMERO", "COMPLEMENTO", "BAIRRO",
                          "ID_CIDADE", "CIDADE", "UF", "ID_UF", "FONE", "EMAIL", "SITE", "CNAE"})
        if (colunas.contains(QString::fromLatin1(c), Qt::CaseInsensitive))
            ds.limpar(QString::fromLatin1(c));
}

TFalta ConferirObrigatorios(const DataSet &ds)
{
    const std::pair<const char *, const char *> ordem[] = {
        {"RAZAO", "Digite o Nome ou Razão Social!"}, {"FANTASIA", "Digite o Apelido ou Nome Fantasia!"},
        {"ENDERECO", "Digite o Endereço!"},          {"NUMERO", "Digite o Número do endereço!"},
        {"BAIRRO", "Digite o Bairro!"},              {"CIDADE", "Digite o Cidade!"},
        {"CNPJ", "Digite o CPF ou CNPJ!"},          {"FONE", "Digite o Telefone!"},
    };
    for (const auto &[c, t] : ordem)
        if (texto(ds, c).isEmpty())
            return {QString::fromUtf8(t), QString::fromLatin1(c)};
    // The table requires the kind of person; without it the post would only fail in the database.
    if (texto(ds, "TIPO").isEmpty())
        return {QStringLiteral("Escolha o Tipo Pessoa!"), QStringLiteral("TIPO")};
    if (texto(ds, "TIPO") == QStringLiteral("JURÍDICA") && texto(ds, "CNAE").isEmpty())
        return {QStringLiteral("Digite o CNAE!"), QStringLiteral("CNAE")};
    return {};
}

QString ConferirDocumentos(TDados &d, DataSet &ds)
{
    const QString tipo = texto(ds, "TIPO");
    const QString doc = documentos::SemPontuacao(texto(ds, "CNPJ"));
    if (tipo == QStringLiteral("FÍSICA"))
        return documentos::ValidarCPF(doc);
    if (tipo != QStringLiteral("JURÍDICA"))
        return QString();
    // The placeholders of a company whose documents are not known yet: a supervisor's decision.
    auto provisorio = [&](const QString &oque) {
        const QString motivo = QStringLiteral("Gravar a empresa com %1 provisório").arg(oque);
        if (!d.eSupervisor && !TAutorizacaoSupervisor::Autorizar(motivo))
            return false;
        d.GravarLog(QStringLiteral("DOCUMENTO PROVISORIO"), texto(ds, "RAZAO"), texto(ds, "CODIGO"),
                    QStringLiteral("%1 provisório aceito (usuário %2, supervisor %3)")
                        .arg(oque)
                        .arg(d.idUsuario)
                        .arg(d.eSupervisor ? d.idUsuario : d.idSupervisorAutorizou));
        return true;
    };
    if (doc == kCnpjProvisorio) {
        if (!provisorio(QStringLiteral("CNPJ")))
            return QStringLiteral("O CNPJ provisório só é aceito com a autorização de um supervisor.");
    } else {
        const QString e = documentos::ValidarCNPJ(doc);
        if (!e.isEmpty())
            return e;
    }
    const QString ie = documentos::SemPontuacao(texto(ds, "IE"));
    if (ie.isEmpty())
        return QString();
    if (ie == kIeProvisoria) {
        if (!provisorio(QStringLiteral("IE")))
            return QStringLiteral("A IE provisória só é aceita com a autorização de um supervisor.");
        return QString();
    }
    return documentos::ValidarIE(ie, texto(ds, "UF"));
}

bool BuscarCNPJ(TDados &d, DataSet &ds, TDMRotinas &rotinas)
{
    if (texto(ds, "TIPO") != QStringLiteral("JURÍDICA")) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Não é possivel buscar informações de pessoas físicas!"));
        return false;
    }
    const QString cnpj = documentos::SemPontuacao(texto(ds, "CNPJ"));
    const QString erro = documentos::ValidarCNPJ(cnpj);
    if (!erro.isEmpty())
        throw std::runtime_error(erro.toStdString());
    rotinas.Pessoa.Clear();
    if (!rotinas.BuscaCNPJ(cnpj))
        return false;
    const TPessoa &p = rotinas.Pessoa;
    const std::pair<const char *, QString> campos[] = {
        {"RAZAO", p.razao},   {"FANTASIA", p.fantasia}, {"ENDERECO", p.logradouro}, {"NUMERO", p.numero},
        {"BAIRRO", p.bairro}, {"CIDADE", p.municipio},  {"UF", p.uf},               {"CEP", documentos::SemPontuacao(p.cep)},
        {"EMAIL", p.email},
    };
    for (const auto &[c, v] : campos)
        ds.definir(QString::fromLatin1(c), v.trimmed().toUpper());
    const int ibge = d.BuscaCodigoIbge(p.municipio.trimmed().toUpper(), p.uf.trimmed().toUpper());
    if (ibge > 0)
        ds.definir(QStringLiteral("ID_CIDADE"), ibge);
    return true;
}

bool BuscarCep(TDados &d, DataSet &ds, const cep::ClienteCep &cliente)
{
    QVariantHash l;
    if (!vuk::AplicarEndereco(l, cliente.Buscar(texto(ds, "CEP")),
                              [&d](const QString &c, const QString &uf) { return d.BuscaCodigoIbge(c, uf); }))
        return false;
    ds.definir(QStringLiteral("ENDERECO"), l.value(QStringLiteral("ENDERECO")));
    ds.definir(QStringLiteral("BAIRRO"), l.value(QStringLiteral("BAIRRO")));
    ds.definir(QStringLiteral("CIDADE"), l.value(QStringLiteral("MUNICIPIO")));
    ds.definir(QStringLiteral("UF"), l.value(QStringLiteral("UF")));
    if (l.value(QStringLiteral("CODMUN")).toInt() > 0)
        ds.definir(QStringLiteral("ID_CIDADE"), l.value(QStringLiteral("CODMUN")));
    return true;
}

QStringList Mudancas(const DataSet &ds)
{
    QStringList r;
    const QStringList colunas = ds.colunasDaTabela();
    for (const QString &c : colunas) {
        if (!ds.temCampo(c))
            continue;
        const QVariant novo = ds.valor(c), antes = ds.original(c);
        const bool mudou = ds.inserindo() ? !novo.isNull() && !novo.toString().isEmpty()
                                          : (novo.isNull() != antes.isNull() || novo.toString() != antes.toString());
        if (!mudou)
            continue;
        if (ehSegredo(c) || c.compare(QLatin1String("LOGOMARCA"), Qt::CaseInsensitive) == 0)
            r << c.toUpper() + QStringLiteral(": alterado");
        else if (ds.inserindo())
            r << c.toUpper() + QStringLiteral(": ") + novo.toString();
        else
            r << c.toUpper() + QStringLiteral(": ") + antes.toString() + QStringLiteral(" -> ") + novo.toString();
    }
    return r;
}

QString TextoInicialSegredo(const DataSet &ds, const QString &coluna)
{
    return ds.temCampo(coluna) && !ds.texto(coluna).trimmed().isEmpty() ? config::MarcadorSegredo() : QString();
}

void AplicarSegredo(DataSet &ds, const QString &coluna, const QString &textoDaEdicao)
{
    if (textoDaEdicao == config::MarcadorSegredo() || !ds.temCampo(coluna))
        return;
    const QString t = textoDaEdicao.trimmed();
    if (t.isEmpty())
        ds.limpar(coluna);
    else
        ds.definir(coluna, t);
}

TResultadoGravacao Gravar(TDados &d, DataSet &ds)
{
    TResultadoGravacao r;
    if (!ds.emEdicao())
        return r;
    r.Falta = ConferirObrigatorios(ds);
    if (!r.Falta.Texto.isEmpty()) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), r.Falta.Texto);
        return r;
    }
    r.Erro = ConferirDocumentos(d, ds);
    if (!r.Erro.isEmpty())
        return r;
    const bool nova = ds.inserindo();
    r.RegimeAntes = nova || ds.original(QStringLiteral("CRT")).isNull() ? 0 : ds.original(QStringLiteral("CRT")).toInt();
    r.RegimeNovo = ds.valor(QStringLiteral("CRT")).toInt();
    if (!nova)
        ds.definir(QStringLiteral("CNPJ"), documentos::SemPontuacao(texto(ds, "CNPJ")));
    // Columns the table requires that the checks leave optional are stored empty, not refused.
    for (const char *c : {"IE", "CEP", "UF", "CIDADE"})
        if (ds.temCampo(QString::fromLatin1(c)) && ds.nulo(QString::fromLatin1(c)))
            ds.definir(QString::fromLatin1(c), QString());
    // A new company takes the next code at the post (another terminal may have taken the one shown).
    if (nova) {
        const int proximo = d.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(CODIGO), 0) + 1 FROM EMPRESA")).toInt();
        if (proximo > ds.valor(QStringLiteral("CODIGO")).toInt())
            ds.definir(QStringLiteral("CODIGO"), proximo);
    }
    const int codigo = ds.valor(QStringLiteral("CODIGO")).toInt();
    const QStringList mudancas = Mudancas(ds);
    const QString ufAntes = nova ? QString() : ds.original(QStringLiteral("UF")).toString().trimmed().toUpper();
    const QString ufNova = texto(ds, "UF").trimmed().toUpper();
    ds.gravar();
    // The fiscal settings' destination state follows the company's state, unless it was changed
    // there by hand (it then differs from the company's former state).
    if (!ufNova.isEmpty() && ufNova != ufAntes)
        d.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET UF = :N WHERE EMPRESA = :E "
                                         "AND (UF IS NULL OR TRIM(UF) = '' OR UPPER(TRIM(UF)) = :A)"),
                          {{QStringLiteral("N"), ufNova}, {QStringLiteral("E"), codigo}, {QStringLiteral("A"), ufAntes}});
    // The company and its audit row are committed together.
    d.GravarLog(d.Conexao.shared(), QStringLiteral("Empresa"), nova ? QStringLiteral("EMPRESA INCLUIDA") : QStringLiteral("EMPRESA ALTERADA"),
                texto(ds, "RAZAO"), QString::number(codigo), mudancas.join(QStringLiteral("\n")));
    d.Conexao.commit();
    TLog::Info(QStringLiteral("Empresa"), nova ? QStringLiteral("incluida") : QStringLiteral("alterada"),
               QStringLiteral("codigo %1 | %2 coluna(s)").arg(codigo).arg(mudancas.size()));
    if (codigo >= 1)
        SemearBasicos(d, codigo);
    // A new company gets the chart items, accounts, cash method and till its settings point at.
    if (nova && codigo >= 1)
        cadastros_iniciais::PrepararEmpresa(d, codigo);
    try {
        d.qryEmpresa.Abrir();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Empresa"), QStringLiteral("reabrir a empresa ativa"), mensagemDe(e));
    }
    r.Gravou = true;
    if (r.RegimeAntes != 0 && r.RegimeAntes != r.RegimeNovo)
        r.SemTributacao = AvisarCadastroDoNovoRegime(d, codigo, r.RegimeNovo);
    return r;
}

int SemearBasicos(TDados &d, int empresa)
{
    int escritos = 0;
    auto rodar = [&](const std::function<int()> &passo) {
        try {
            escritos += passo() > 0 ? 1 : 0;
            d.Conexao.commit();
        } catch (const std::exception &e) {
            try {
                d.Conexao.rollback();
            } catch (...) {
            }
            TLog::Erro(QStringLiteral("Empresa"), QStringLiteral("semear basicos"), mensagemDe(e));
        }
    };
    const QVariantHash emp{{QStringLiteral("EMP"), empresa}};
    auto vazia = [&](const QString &sql, const QVariantHash &p = {}) { return d.Conexao.scalar(sql, p).toLongLong() == 0; };
    rodar([&] {
        if (!vazia(QStringLiteral("SELECT COUNT(*) FROM UNIDADE")))
            return 0;
        return d.Conexao.execute(QStringLiteral("INSERT INTO UNIDADE (CODIGO, DESCRICAO) VALUES ('UN', 'UNIDADE')"));
    });
    rodar([&] {
        if (!vazia(QStringLiteral("SELECT COUNT(*) FROM MARCA")))
            return 0;
        const int c = d.ProximoCodigoGerador(QStringLiteral("MARCA"), QStringLiteral("CODIGO"), QStringLiteral("GEN_MARCA_ID"));
        return d.Conexao.execute(QStringLiteral("INSERT INTO MARCA (CODIGO, DESCRICAO, ATIVO) VALUES (:C, 'DIVERSOS', 'S')"),
                                 {{QStringLiteral("C"), c}});
    });
    rodar([&] {
        if (!vazia(QStringLiteral("SELECT COUNT(*) FROM GRUPO WHERE EMPRESA = :EMP"), emp))
            return 0;
        const int c = d.ProximoCodigoGerador(QStringLiteral("GRUPO"), QStringLiteral("CODIGO"), QStringLiteral("GEN_GRUPO_ID"));
        return d.Conexao.execute(QStringLiteral("INSERT INTO GRUPO (EMPRESA, CODIGO, DESCRICAO, ATIVO) VALUES (:EMP, :C, 'DIVERSOS', 'S')"),
                                 {{QStringLiteral("EMP"), empresa}, {QStringLiteral("C"), c}});
    });
    // The salesperson takes a code over every company (the key is the code alone); the company's
    // parameters row, and only it, gets that salesperson as its default when it has none.
    int vendedor = 0;
    rodar([&] {
        const QVariant v = d.Conexao.scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDEDORES WHERE EMPRESA = :EMP ORDER BY CODIGO"), emp);
        if (!v.isNull()) {
            vendedor = v.toInt();
            return 0;
        }
        vendedor = d.InserirComProximoCodigo(QStringLiteral("VENDEDORES"), nullptr, [&](int c) {
            d.Conexao.execute(QStringLiteral("INSERT INTO VENDEDORES (CODIGO, NOME, ATIVO, EMPRESA) VALUES (:C, 'LOJA', 'S', :EMP)"),
                              {{QStringLiteral("C"), c}, {QStringLiteral("EMP"), empresa}});
        });
        return 1;
    });
    rodar([&] {
        if (vendedor <= 0)
            return 0;
        return d.Conexao.execute(QStringLiteral("UPDATE VENDAS_PARAMETROS SET VENDEDOR_PADRAO = :V "
                                                "WHERE EMPRESA = :EMP AND COALESCE(VENDEDOR_PADRAO, 0) = 0"),
                                 {{QStringLiteral("V"), vendedor}, {QStringLiteral("EMP"), empresa}});
    });
    return escritos;
}

int ContarProdutosSemTributacao(TDados &d, int empresa, int regime)
{
    const QString col = (regime == 1 || regime == 4) ? QStringLiteral("CSOSN") : QStringLiteral("CSTICMS");
    try {
        const QVariant v = d.Conexao.scalar(
            QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE EMPRESA = :EMP AND COALESCE(TRIM(%1), '') = ''").arg(col),
            {{QStringLiteral("EMP"), empresa}});
        d.Conexao.commit();
        return v.toInt();
    } catch (const std::exception &e) {
        TLog::Erro(QStringLiteral("Empresa"), QStringLiteral("contagem do novo regime"), mensagemDe(e));
        return -1;
    }
}

QString TextoAvisoRegime(int regime, int quantidade)
{
    const QString rotulo = (regime == 1 || regime == 4) ? QStringLiteral("CSOSN") : QStringLiteral("CST do ICMS");
    return QStringLiteral("O regime mudou, e com ele muda o campo que a nota usa: agora vale o ") + rotulo
           + QStringLiteral(".\r\n\r\n") + QString::number(quantidade)
           + QStringLiteral(" produto(s) estão com esse campo em branco e não vão emitir NF-e nem NFC-e enquanto ficarem assim.\r\n\r\n"
                            "Dá para preencher em massa pelo Repasse NCM (menu Estoque), ou produto a produto no cadastro. "
                            "Nada mais precisa ser feito nesta tela.");
}

int AvisarCadastroDoNovoRegime(TDados &d, int empresa, int regime)
{
    const int n = ContarProdutosSemTributacao(d, empresa, regime);
    if (n <= 0)
        return 0;
    TDialogo::Avisar(QStringLiteral("Confira a tributação dos produtos"), TextoAvisoRegime(regime, n));
    return n;
}

void GarantirImpostosPadrao(TDados &d, int empresa)
{
    const QVariant n = d.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTO_IMPOSTOS_PADRAO WHERE EMPRESA = :EMP"),
                                        {{QStringLiteral("EMP"), empresa}});
    if (n.toLongLong() > 0) {
        d.Conexao.commit();
        return;
    }
    const std::tuple<int, const char *, const char *> linhas[] = {
        {1, "T", "TRIBUTADO"}, {2, "F", "SUBSTITUIÇÃO TRIBUTARIA"}, {3, "I", "ISENTO"}, {4, "N", "NÃO TRIBUTADO"}};
    try {
        for (const auto &[codigo, sigla, descricao] : linhas)
            d.Conexao.execute(QStringLiteral("UPDATE OR INSERT INTO PRODUTO_IMPOSTOS_PADRAO (EMPRESA, CODIGO, SIGLA, DESCRICAO) "
                                             "VALUES (:EMP, :C, :S, :D) MATCHING (EMPRESA, CODIGO)"),
                              {{QStringLiteral("EMP"), empresa}, {QStringLiteral("C"), codigo},
                               {QStringLiteral("S"), QString::fromUtf8(sigla)}, {QStringLiteral("D"), QString::fromUtf8(descricao)}});
        d.Conexao.commit();
    } catch (...) {
        d.Conexao.rollback();
        throw;
    }
}

QString ConferirCodigoTributario(TTipoCodigo tipo, const QString &t)
{
    const QString v = t.trimmed();
    const int tamanho = tipo == TTipoCodigo::IPI ? 2 : 3;
    if (v.isEmpty() || v.size() == tamanho)
        return QString();
    QString r;
    switch (tipo) {
    case TTipoCodigo::CST:
        r = QStringLiteral("CST Inválido.\r\nSegue a lista de CSTs válidos\r\n");
        for (const char *l : {"000 Tributada integralmente", "010 Tributada e com cobrança do ICMS por substituição tributária",
                              "020 Com redução de base de cálculo",
                              "030 Isenta ou não tributada e com cobrança do ICMS por substituição tributária", "040 Isenta",
                              "041 Não tributada", "050 Suspensão", "051 Diferimento",
                              "060 ICMS cobrado anteriormente por substituição tributária",
                              "070 Com redução de base de cálculo e cobrança do ICMS por substituição tributária", "090 Outras"})
            r += QString::fromUtf8(l) + QStringLiteral("\r\n");
        break;
    case TTipoCodigo::CSOSN:
        r = QStringLiteral("CSOSN Inválido.\r\nSegue a lista de CSOSNs válidos\r\n");
        for (const char *l : {"101 Tributada pelo Simples Nacional com permissão de crédito",
                              "102 Tributada pelo Simples Nacional sem permissão de crédito",
                              "103 Isenção do ICMS no Simples Nacional para faixa de receita bruta",
                              "201 Tributada pelo Simples Nacional com permissão de crédito e com cobrança do ICMS por substituição tributária",
                              "202 Tributada pelo Simples Nacional sem permissão de crédito e com cobrança do ICMS por substituição tributária",
                              "203 Isenção do ICMS no Simples Nacional para faixa de receita bruta e com cobrança do ICMS por substituição tributária",
                              "300 Imune", "400 Não tributada pelo Simples Nacional",
                              "500 ICMS cobrado anteriormente por substituição tributária ou por antecipação", "900 Outros"})
            r += QString::fromUtf8(l) + QStringLiteral("\r\n");
        break;
    case TTipoCodigo::IPI:
        r = QStringLiteral("IPI Inválido.\r\nSegue a lista de IPIs válidos\r\n");
        for (const char *l : {"00\tEntrada com recuperação de crédito", "01\tEntrada tributada com alíquota zero", "02\tEntrada isenta",
                              "03\tEntrada não-tributada", "04\tEntrada imune", "05\tEntrada com suspensão",
                              "49\tOutras entradas", "50\tSaída tributada", "51\tSaída tributada com alíquota zero",
                              "52\tSaída isenta", "53\tSaída não-tributada", "54\tSaída imune", "55\tSaída com suspensão",
                              "99\tOutras saídas"})
            r += QString::fromUtf8(l) + QStringLiteral("\r\n");
        break;
    }
    return r;
}

QString StatusVinculacaoPagamento(const QString &obrigatorio, const QDate &vigencia, const QDate &hoje)
{
    if (obrigatorio.trimmed() != QStringLiteral("S"))
        return QStringLiteral("Vinculação desativada nesta empresa");
    if (vigencia.isValid() && vigencia > hoje)
        return QStringLiteral("Agendada: passa a valer em ") + vigencia.toString(QStringLiteral("dd/MM/yyyy"));
    return QStringLiteral("ATIVA: exigida nas vendas de cartão a partir de agora");
}

QString ExplicacaoPix()
{
    return QStringLiteral("Como funciona:\n"
                          "- PIX Estático: QR Code fixo da chave; o operador confirma o recebimento manualmente.\n"
                          "- Demais instituições: cobrança dinâmica por venda (API Pix oficial) com confirmação "
                          "automática no caixa, conciliação e devolução em Financeiro > PIX - Conciliação e Devolução.\n"
                          "- As credenciais de cada instituição ficam em \"Configurar credenciais...\" e a seleção acima define "
                          "a instituição usada nas vendas.");
}

} // namespace empresas
