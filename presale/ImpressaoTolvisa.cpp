/*
 * Prints a pre-sale order and keeps the counter's print settings in an ini file. MontarTolvisa
 * loads the template for the requested kind and fills it from three queries; ImprimirTolvisa then
 * sends the result to the preview, the terminal's receipt printer or a system printer. The
 * settings reach ImprimirTolvisa as a parameter, so the caller loads them beforehand. Saving
 * reports trouble by exception, while printing catches it, shows it and returns false.
 */
#include "presale/ImpressaoTolvisa.h"

#include "base/dialogo/Dialogo.h"
#include "base/log/Log.h"
#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace presale {

namespace {

const QString kSecao = QStringLiteral("Impressao");

// Without a program folder set, the templates are looked for under the current directory.
QString pastaPrograma(TDados &d) { return d.Sispath.isEmpty() ? QDir::currentPath() : d.Sispath; }

// Only "1" and "true" in any case count as yes; an empty value or "sim" is no.
bool booleano(const QString &v) { return v.trimmed() == u"1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0; }

} // namespace

QString ArquivoConfigTolvisa(const QString &pasta) { return QDir(pasta).filePath(QStringLiteral("ConfigTolvisa.ini")); }

// The file is read and written by hand: its key "Pergunta Tipo de Impressao" keeps its spaces,
// as the shops' existing files have it.
TConfigImpTolvisa LerConfigImpTolvisa(const QString &pasta)
{
    TConfigImpTolvisa c;
    QFile f(ArquivoConfigTolvisa(pasta));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return c;
    QTextStream in(&f);
    bool naSecao = false;
    while (!in.atEnd()) {
        const QString linha = in.readLine().trimmed();
        if (linha.startsWith(u'[')) {
            // For "[ impressao ]" the bracket is at 12, so the 11 characters between are taken,
            // trimmed and matched whatever their case. Any other section header turns reading off
            // again.
            naSecao = linha.mid(1, linha.indexOf(u']') - 1).trimmed().compare(kSecao, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first "=" splits the line, so a printer name may contain one. Lines without "="
        // or with nothing before it are skipped.
        const int igual = linha.indexOf(u'=');
        if (!naSecao || igual <= 0)
            continue;
        const QString chave = linha.left(igual).trimmed().toLower();
        const QString valor = linha.mid(igual + 1).trimmed();
        // Unknown keys are ignored and a repeated key keeps its last value. Tipo ends as 0 or 1:
        // "2" or "abc" gives 0, so the 72 mm layout cannot be chosen from the file.
        if (chave == u"impressora")
            c.Impressora = valor;
        else if (chave == u"preview")
            c.Preview = booleano(valor);
        else if (chave == u"pergunta")
            c.Pergunta = booleano(valor);
        else if (chave == u"tipo")
            c.Tipo = valor.toInt() == 1 ? 1 : 0;
        else if (chave == u"pergunta tipo de impressao")
            c.PerguntaTipo = booleano(valor);
    }
    return c;
}

void GravarConfigImpTolvisa(const QString &pasta, const TConfigImpTolvisa &c)
{
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so a failed save
    // leaves the old settings whole. The file is written anew with just this section; other
    // sections or keys it held are not carried over.
    QSaveFile f(ArquivoConfigTolvisa(pasta));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error(f.errorString().toStdString());
    QTextStream out(&f);
    // Writes the "1" that booleano reads back as yes.
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    out << "[" << kSecao << "]\n"
        << "Impressora=" << c.Impressora << "\n"
        << "Preview=" << b(c.Preview) << "\n"
        << "Pergunta=" << b(c.Pergunta) << "\n"
        << "Tipo=" << c.Tipo << "\n"
        << "Pergunta Tipo de Impressao=" << b(c.PerguntaTipo) << "\n";
    // The stream has its own buffer; text still in it at commit() would be missing from the file.
    out.flush();
    if (!f.commit())
        throw std::runtime_error(f.errorString().toStdString());
}

QString ModeloTolvisa(int tipo)
{
    if (tipo == 0)
        return QStringLiteral("RelTolvisaCupom2.xml");
    if (tipo == 1)
        return QStringLiteral("RelTolvisaA4.xml");
    return QStringLiteral("RelTolvisa72mm.xml");
}

relatorio::TRelatorio MontarTolvisa(TDados &dados, int codigo, int tipo)
{
    relatorio::TRelatorio rel;
    // The template is loaded before the first query, so a failure here costs no database work.
    rel.carregar(QDir(pastaPrograma(dados)).filePath(QStringLiteral("Relatorio/") + ModeloTolvisa(tipo)));
    // the statements stay prepared on the connection: the counter prints after every order
    const auto tabela = [&](const QString &sql, const QVariantHash &p) {
        // The order's code goes in as a parameter so that the SQL text stays the same for every
        // order and its prepared statement can serve again.
        const std::shared_ptr<db::Query> q = dados.Conexao.statement(sql);
        q->exec(sql, p);
        return relatorio::TTabela::daConsulta(*q);
    };
    const QVariantHash p{{QStringLiteral("T"), codigo}};
    // The left joins keep an order that has no customer or seller. The STATUS words repeat those
    // of StatusTolvisa, so a new situation has to be added in both places. A code that does not
    // exist is not refused here; the query just gives no row.
    rel.definirDados(QStringLiteral("pedido"),
                     tabela(QStringLiteral("SELECT P.RAZAO, P.ENDERECO, P.NUMERO, P.BAIRRO, P.MUNICIPIO, P.UF, P.EMAIL1, P.FONE1, "
                                           "P.FONE2, P.CELULAR1, P.CELULAR2, V.NOME AS VENDEDOR, M.*, CASE M.SITUACAO "
                                           "WHEN 'X' THEN 'ABERTA' WHEN 'F' THEN 'FINALIZADA' WHEN 'C' THEN 'CANCELADA' "
                                           "WHEN 'I' THEN 'IMPORTADA' ELSE 'NÃO IDENTIFICADO' END AS STATUS "
                                           "FROM TOLVISA_MASTER M LEFT JOIN PESSOA P ON P.CODIGO = M.ID_CLIENTE "
                                           "LEFT JOIN VENDEDORES V ON V.CODIGO = M.FK_VENDEDOR WHERE M.CODIGO = :T"),
                            p));
    // The product's current description wins; the text stored in the order line serves when the
    // product is gone or has none.
    rel.definirDados(QStringLiteral("itens"),
                     tabela(QStringLiteral("SELECT COALESCE(PR.DESCRICAO, D.PRODUTO) AS PRODUTO, D.CODIGO, D.FK_TOLVISA, D.ITEM, "
                                           "D.ID_PRODUTO, D.UNIDADE, D.FK_GRADE, D.QTD, D.PRECO, D.VALOR_ITEM, D.VDESCONTO, "
                                           "D.PVDESCONTO, D.TOTAL, D.SITUACAO FROM TOLVISA_DETALHE D LEFT JOIN PRODUTO PR "
                                           "ON PR.CODIGO = D.ID_PRODUTO WHERE D.FK_TOLVISA = :T ORDER BY D.ITEM"),
                            p));
    // the order's company; the open one for an order without it
    rel.definirDados(QStringLiteral("empresa"),
                     tabela(QStringLiteral("SELECT * FROM EMPRESA WHERE CODIGO = COALESCE((SELECT NULLIF(FKEMPRESA, 0) FROM "
                                           "TOLVISA_MASTER WHERE CODIGO = :T), :E)"),
                            {{QStringLiteral("T"), codigo}, {QStringLiteral("E"), dados.idEmpresa}}));
    return rel;
}

// DMImpressao() is called at each print, not when this variable is set up at program start.
std::function<void(const relatorio::TRelatorio &)> ImprimirNaBobina = [](const relatorio::TRelatorio &rel) {
    rel.imprimirBobina(DMImpressao());
};

// The kind comes from `tipo` alone; Tipo and PerguntaTipo of the settings are for the caller to
// apply.
bool ImprimirTolvisa(TDados &dados, int codigo, int tipo, const TConfigImpTolvisa &config, QWidget *pai)
{
    try {
        // Built before the question, so the clerk is not asked to confirm an order whose report
        // cannot be put together.
        const relatorio::TRelatorio rel = MontarTolvisa(dados, codigo, tipo);
        if (config.Pergunta
            && !TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Deseja Imprimir Tolvisa?"), {}, {},
                                    QStringLiteral("Sim"), QStringLiteral("Não")))
            return false;
        // A roll layout without a system printer named goes to the terminal's receipt printer.
        const bool naBobina = !config.Preview && tipo != 1 && config.Impressora.trimmed().isEmpty();
        // The preview wins over any printer. With no printer named, kind 0 goes to the roll and
        // kind 1 to the last branch with an empty name.
        if (config.Preview)
            rel.visualizar(pai, QStringLiteral("Tolvisa %1").arg(codigo));
        else if (naBobina)
            ImprimirNaBobina(rel);
        else
            rel.imprimir(config.Impressora);
        // The last two texts go in through one arg() call, so a "%1" inside a printer name is not
        // taken for a place to fill.
        TLog::Info(QStringLiteral("Tolvisa"), QStringLiteral("impressao"),
                   QStringLiteral("tolvisa %1 | %2 | %3")
                       .arg(codigo)
                       .arg(ModeloTolvisa(tipo), config.Preview ? QStringLiteral("tela")
                                                 : naBobina     ? QStringLiteral("impressora do terminal")
                                                                : config.Impressora));
        // Means the report was handed over without an exception; for a preview it does not tell
        // whether anything was printed.
        return true;
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Falha na impressão:\r\n") + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace presale
