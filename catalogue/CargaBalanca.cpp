/*
 * Builds the fixed-width text files that load products into a scale, and a report telling why each
 * product enters or stays out. Products are read from the database, PluDoProduto finds the number
 * each is sent under, and LinhaItensMgv and LinhaNutricional format one line each or give a reason
 * for refusing. GerarArquivosToledo joins the lines, counts the outcomes and writes the files.
 * Diagnostico runs the same rules without writing any file, so a change to a rule shows in both.
 * The target folder must exist before generating, which PreparaPasta sees to.
 */
#include "catalogue/CargaBalanca.h"

#include "core/reports/RelatorioHtml.h"
#include "platform/printing/PaginaCodigo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace balanca {

namespace {

// Digits only, 1 to 6 of them, read as 1..999999; 0 otherwise.
int Numero6(const QString &s)
{
    // The length limit also keeps toInt from overflowing. Leading zeros are accepted, so "000123"
    // gives 123, while "000000" gives 0 and counts as no number.
    if (s.isEmpty() || s.size() > 6)
        return 0;
    for (QChar ch : s)
        if (!ch.isDigit() || ch.unicode() > 127)
            return 0;
    const int n = s.toInt();
    return n >= 1 && n <= 999999 ? n : 0;
}

QByteArray Cp1252(const QString &s) { return impressao::converteTexto(s, impressao::PaginaCodigo::CP1252); }

// Pads but does not cut: a value wider than the field would push every later column out of place.
// Callers check the range first.
QByteArray Zeros(qint64 v, int largura) { return QByteArray::number(v).rightJustified(largura, '0'); }

// Cuts the text to the width before converting and again after it, then fills with blanks, so the
// field has exactly this many bytes.
QByteArray Brancos(const QString &s, int largura) { return Cp1252(s.left(largura)).leftJustified(largura, ' ', true); }

bool EhKg(const QString &unidade) { return unidade.trimmed().toUpper() == QLatin1String("KG"); }

} // namespace

// Tries three sources in order and returns the number with the rule that gave it: 1 for the
// barcode, 2 for the scale code, 3 for the product code. Rule 0 means none was usable, and callers
// must test it before using the number.
TPlu PluDoProduto(const QString &codBarra, const QString &codBalanca, const QString &prefixo, qint64 codigo)
{
    const QString b = codBarra.trimmed();
    // Only a short barcode can serve as the number: "000045" gives 45, while a 13-digit one goes
    // on to the next rule.
    if (b.size() >= 1 && b.size() <= 6) {
        if (const int n = Numero6(b))
            return {n, 1};
    }
    QString s = codBalanca.trimmed();
    if (!s.isEmpty()) {
        // With prefix "2", "2000123" loses the prefix and gives 123. A code that starts otherwise
        // loses its first character instead, so "9000123" also gives 123. A single character is
        // kept whole.
        const QString p = prefixo.trimmed().isEmpty() ? QStringLiteral("2") : prefixo.trimmed();
        if (s.size() > p.size() && s.startsWith(p))
            s = s.mid(p.size());
        else if (s.size() > 1)
            s = s.mid(1);
        if (const int n = Numero6(s))
            return {n, 2};
    }
    // The last resort, with the same six-digit limit as the other two.
    if (codigo >= 1 && codigo <= 999999)
        return {int(codigo), 3};
    return {};
}

db::Decimal PrecoBalanca(const db::Decimal &prVenda, const db::Decimal &promo, const QDate &inicio, const QDate &fim,
                         const QDate &hoje)
{
    // The promotion applies only with a price above zero and both dates filled in; its first and
    // last days are included.
    if (promo > db::Decimal() && inicio.isValid() && fim.isValid() && hoje >= inicio && hoje <= fim)
        return promo;
    return prVenda;
}

// Returns the item line without its line break, or an empty array with the reason in motivo. On
// success motivo is left untouched, which Diagnostico relies on.
QByteArray LinhaItensMgv(const TProdutoBalanca &p, int plu, const QDate &hoje, QString &motivo)
{
    const db::Decimal preco = PrecoBalanca(p.PrVenda, p.PrecoPromo, p.InicioPromocao, p.FimPromocao, hoje);
    // The price is brought to exactly two decimals so that its mantissa is the number of cents:
    // 12.9 becomes 12.90 and then 1290, written as "001290".
    const qint64 centavos = preco.rounded(2).rescaled(2).mantissa();
    // Six digits of cents end at 999999, that is R$ 9.999,99; more would widen the field and shift
    // the rest of the line.
    if (centavos > 999999 || centavos < 0) {
        motivo = QStringLiteral("FORA: preço R$ %1 não cabe na balança (até R$ 9.999,99)").arg(preco.toBrazilian(2));
        return {};
    }
    QByteArray l;
    l += EhKg(p.Unidade) ? "010" : "011";
    l += Zeros(plu, 6);
    l += Zeros(centavos, 6);
    // At most three characters, filled with zeros on the left: "7" becomes "007" and an empty
    // validity "000".
    l += Cp1252(p.Validade.trimmed().left(3)).rightJustified(3, '0');
    // The description takes two fields of 25; a shorter one leaves the second blank, and anything
    // past 50 characters is dropped.
    l += Brancos(p.Descricao.left(25), 25);
    l += Brancos(p.Descricao.mid(25, 25), 25);
    // Constant fields that end the line. The pieces are joined by the compiler into one string;
    // their widths are part of the layout, so they must not be shortened.
    l += "000000" "000" "0000" "1" "1" "0000" "000000000000" "00000000000" "0" "00";
    return l;
}

QByteArray LinhaNutricional(const TProdutoBalanca &p, int plu, QString &motivo)
{
    // These names are only for the message and must keep the order of Nutricao, which
    // produtoDaLinha fills.
    static const char *nomes[] = {"calorias", "carboidratos", "proteínas", "gorduras", "gordura saturada", "gordura trans",
                                  "fibras", "sódio", "porção"};
    QByteArray l = Zeros(plu, 6);
    for (int i = 0; i < 9; ++i) {
        // Rounded to whole numbers with ties going to the even one: 2.5 becomes 2 and 3.5 becomes
        // 4.
        const qint64 v = p.Nutricao[i].rounded(0, db::Decimal::Rounding::HalfEven).mantissa();
        // One value outside six digits refuses the whole nutrition line, not just that field.
        if (v < 0 || v > 999999) {
            motivo = QStringLiteral("FORA da nutrição: %1 = %2 não cabe no arquivo").arg(QString::fromUtf8(nomes[i]),
                                                                                            p.Nutricao[i].toBrazilian(2));
            return {};
        }
        l += Zeros(v, 6);
    }
    l += Brancos(p.MedidaCaseira.trimmed(), 30);
    return l;
}

QStringList ModelosBalanca()
{
    return {QStringLiteral("modFilizola"),   QStringLiteral("modToledo"),        QStringLiteral("modUrano"),
            QStringLiteral("modUranoS"),     QStringLiteral("modToledoMGV5"),    QStringLiteral("modToledoMGV6"),
            QStringLiteral("modToledoMGV7"), QStringLiteral("modUranoURF32"),    QStringLiteral("modRamuza"),
            QStringLiteral("modToledoMGV5Ver1"), QStringLiteral("modTriunfoRdc429")};
}

QString TResultadoCarga::Mensagem() const
{
    // The counts can overlap: a product refused only for its nutrition is in Fora and also among
    // Incluidos, because its item line was written.
    QString m = QStringLiteral("Arquivo gerado com sucesso!\r\n%1 produto(s) incluído(s) na carga.").arg(Incluidos);
    if (Ignorados > 0)
        m += QStringLiteral("\r\n%1 produto(s) ignorado(s): sem PLU válido (sem Cód. Barras, Cód. Balança nem Código utilizável).").arg(Ignorados);
    if (!Fora.isEmpty())
        m += QStringLiteral("\r\n%1 produto(s) fora da carga ou da nutrição (preço ou valor nutricional que não cabe no arquivo).").arg(Fora.size());
    if (Ignorados > 0 || !Fora.isEmpty())
        m += QStringLiteral("\r\nClique em \"Diagnóstico\" para ver a lista completa.");
    return m;
}

QString PastaPadrao() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("balanca")); }

// Returns an empty string when the folder is ready, otherwise the message to show. erro tells a
// failure to create the folder from a field merely left blank, and pasta is replaced by the tidied
// path only on success.
QString PreparaPasta(QString &pasta, bool &erro)
{
    erro = false;
    QString p = pasta.trimmed();
    // Trailing separators are removed, but one character is kept so that "/" remains the root.
    while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\'))))
        p.chop(1);
    if (p.isEmpty())
        return QStringLiteral("Informe a pasta onde os arquivos serão gerados.");
    // mkpath creates the missing parents too and succeeds when the folder already exists.
    if (!QDir().mkpath(p)) {
        erro = true;
        return QStringLiteral("Não foi possível criar a pasta: ") + p;
    }
    pasta = p;
    return QString();
}

TCargaBalanca::TCargaBalanca(db::Connection &c, int empresa) : c_(c), empresa_(empresa) {}

QString TCargaBalanca::Prefixo()
{
    // The prefix falls back to "2" when there is no row, the field is blank or the reading throws,
    // so a missing setting does not stop the load.
    try {
        db::Connection::ReadingScope leitura(c_);
        db::Query q(c_, &c_.reading());
        q.exec(QStringLiteral("SELECT FIRST 1 PREFIXO_BALANCA FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), empresa_}});
        const QString p = q.next() ? q.field(0).asString().trimmed() : QString();
        q.close();
        return p.isEmpty() ? QStringLiteral("2") : p;
    } catch (const std::exception &) {
        return QStringLiteral("2");
    }
}

namespace {
// The product columns both the load file and the diagnosis read from a row: code, texts, prices,
// promotion and the nine nutrition values (calories and portion whole numbers).
TProdutoBalanca produtoDaLinha(const db::Query &q, const QString &colunaCodBalanca)
{
    // Same order as the names in LinhaNutricional; the index decides which value goes into which
    // field of the file.
    static const char *nutri[] = {"CALORIAS", "CARBOIDRATOS", "PROTEINAS", "GORDURAS", "GORDURA_SAT", "GORDURA_TRANS", "FIBRAS", "SODIO", "PORCAO"};
    TProdutoBalanca p;
    p.Codigo = int(q.field(QStringLiteral("CODIGO")).asInt());
    p.Descricao = q.field(QStringLiteral("DESCRICAO")).asString();
    p.CodBarra = q.field(QStringLiteral("CODBARRA")).asString();
    p.Unidade = q.field(QStringLiteral("UNIDADE")).asString();
    // The column name is a parameter because the diagnosis selects the scale code under the alias
    // PREFIXO.
    p.CodBalanca = q.field(colunaCodBalanca).asString();
    p.PrVenda = q.field(QStringLiteral("PR_VENDA")).asDecimal();
    p.PrecoPromo = q.field(QStringLiteral("PRECO_PROMO_VAREJO")).asDecimal();
    p.InicioPromocao = q.field(QStringLiteral("INICIO_PROMOCAO")).asDate();
    p.FimPromocao = q.field(QStringLiteral("FIM_PROMOCAO")).asDate();
    for (int i = 0; i < 9; ++i) {
        const db::Field f = q.field(QLatin1String(nutri[i]));
        // A null value counts as zero. Positions 0 and 8, calories and portion, are read as
        // integers and the others as decimals.
        p.Nutricao[i] = f.isNull() ? db::Decimal() : (i == 0 || i == 8 ? db::Decimal::fromInt(f.asInt()) : f.asDecimal());
    }
    return p;
}
} // namespace

QList<TProdutoBalanca> TCargaBalanca::Produtos()
{
    QList<TProdutoBalanca> r;
    db::Connection::ReadingScope leitura(c_);
    db::Query q(c_, &c_.reading());
    // Only products with a scale code are loaded, even when their number ends up coming from the
    // barcode.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, CODBARRA, UNIDADE, PREFIXO_BALANCA, PR_VENDA, PRECO_PROMO_VAREJO, INICIO_PROMOCAO, "
                          "FIM_PROMOCAO, VALIDADE_BAL, CALORIAS, CARBOIDRATOS, PROTEINAS, GORDURAS, GORDURA_SAT, GORDURA_TRANS, FIBRAS, "
                          "SODIO, PORCAO, MEDIDA_CASEIRA FROM PRODUTO WHERE EMPRESA = :E AND PREFIXO_BALANCA IS NOT NULL "
                          "AND TRIM(PREFIXO_BALANCA) <> '' ORDER BY CODIGO"),
           {{QStringLiteral("E"), empresa_}});
    while (q.next()) {
        TProdutoBalanca p = produtoDaLinha(q, QStringLiteral("PREFIXO_BALANCA"));
        const db::Field v = q.field(QStringLiteral("VALIDADE_BAL"));
        // A null validity stays empty and is written as "000", the same as a zero.
        p.Validade = v.isNull() ? QString() : QString::number(v.asInt());
        p.MedidaCaseira = q.field(QStringLiteral("MEDIDA_CASEIRA")).asString();
        r.append(p);
    }
    return r;
}

namespace {
void Grava(const QString &caminho, const QByteArray &conteudo)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failure
    // leaves any earlier file whole. The failure is raised as an exception with the path and the
    // system's message.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()).toStdString());
}
} // namespace

TResultadoCarga TCargaBalanca::GerarToledo(const QString &pasta, bool nutricional, const QDate &hoje)
{
    return GerarArquivosToledo(Produtos(), Prefixo(), pasta, nutricional, hoje, Progresso);
}

// Takes the products and prefix as arguments, so it needs no database. Each product ends as
// ignored (no number), refused with a reason, or included.
TResultadoCarga GerarArquivosToledo(const QList<TProdutoBalanca> &produtos, const QString &prefixo, const QString &pasta,
                                    bool nutricional, const QDate &hoje, const std::function<void(int, int)> &Progresso)
{
    TResultadoCarga r;
    QByteArray itens;
    QList<TProdutoBalanca> carregados;
    for (int i = 0; i < produtos.size(); ++i) {
        const TProdutoBalanca &p = produtos[i];
        // Reported before the product is handled, counting from 1, so skipped products advance the
        // progress too.
        if (Progresso)
            Progresso(i + 1, int(produtos.size()));
        const TPlu plu = PluDoProduto(p.CodBarra, p.CodBalanca, prefixo, p.Codigo);
        if (plu.Regra == 0) {
            ++r.Ignorados;
            continue;
        }
        QString motivo;
        const QByteArray l = LinhaItensMgv(p, plu.Valor, hoje, motivo);
        if (l.isEmpty()) {
            r.Fora.append({p.Codigo, p.Descricao, motivo});
            continue;
        }
        itens += l + "\r\n";
        ++r.Incluidos;
        // Only products with an item line go on to the nutrition file, so it does not refer to a
        // number absent from the load.
        carregados.append(p);
    }
    r.ArquivoItens = QDir(pasta).filePath(QStringLiteral("itensmgv.txt"));
    // Written even when no product was included, leaving an empty file in place of an earlier
    // load. It is already on disk if the nutrition file then fails.
    Grava(r.ArquivoItens, itens);
    if (nutricional)
        GerarNutricional(pasta, carregados, prefixo, r);
    return r;
}

void GerarNutricional(const QString &pasta, const QList<TProdutoBalanca> &produtos, const QString &prefixo,
                                     TResultadoCarga &r)
{
    QByteArray b;
    // The nutrition count restarts here, while refusals are added to those already in r.Fora.
    r.Nutricao = 0;
    for (const TProdutoBalanca &p : produtos) {
        const TPlu plu = PluDoProduto(p.CodBarra, p.CodBalanca, prefixo, p.Codigo);
        if (plu.Regra == 0)
            continue;
        QString motivo;
        const QByteArray l = LinhaNutricional(p, plu.Valor, motivo);
        if (l.isEmpty()) {
            r.Fora.append({p.Codigo, p.Descricao, motivo});
            continue;
        }
        b += l + "\r\n";
        ++r.Nutricao;
    }
    r.ArquivoNutricao = QDir(pasta).filePath(QStringLiteral("Nutricionaismgv.txt"));
    Grava(r.ArquivoNutricao, b);
}

// Returns false and leaves the report untouched when no product qualifies; otherwise fills it with
// one row per product and its situation.
bool TCargaBalanca::Diagnostico(TRelatorioHtml &rel, const QDate &hoje)
{
    const QString prefixo = Prefixo();
    TTabelaMemoria t({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"), QStringLiteral("PESADO"), QStringLiteral("PREFIXO"),
                      QStringLiteral("CODBARRA"), QStringLiteral("UNIDADE"), QStringLiteral("SITUACAO")});
    struct Linha {
        QString situacao;
        int codigo;
        QVariantList valores;
    };
    QList<Linha> linhas;
    db::Connection::ReadingScope leitura(c_);
    db::Query q(c_, &c_.reading());
    // Wider than the load's own query: weighed products without a scale code are included, so the
    // report can say why they stay out.
    q.exec(QStringLiteral("SELECT CODIGO, DESCRICAO, COALESCE(PRODUTO_PESADO, 'N') AS PESADO, COALESCE(PREFIXO_BALANCA, '') AS PREFIXO, "
                          "COALESCE(CODBARRA, '') AS CODBARRA, COALESCE(UNIDADE, '') AS UNIDADE, PR_VENDA, PRECO_PROMO_VAREJO, "
                          "INICIO_PROMOCAO, FIM_PROMOCAO, VALIDADE_BAL, CALORIAS, CARBOIDRATOS, PROTEINAS, GORDURAS, GORDURA_SAT, "
                          "GORDURA_TRANS, FIBRAS, SODIO, PORCAO, MEDIDA_CASEIRA FROM PRODUTO "
                          "WHERE EMPRESA = :E AND (PRODUTO_PESADO = 'S' OR (PREFIXO_BALANCA IS NOT NULL AND TRIM(PREFIXO_BALANCA) <> ''))"),
           {{QStringLiteral("E"), empresa_}});
    while (q.next()) {
        const TProdutoBalanca p = produtoDaLinha(q, QStringLiteral("PREFIXO"));
        QString s;
        if (p.CodBalanca.trimmed().isEmpty()) {
            s = QStringLiteral("FORA: sem Cod. Balanca no cadastro (aba Balanca)");
        } else {
            const TPlu plu = PluDoProduto(p.CodBarra, p.CodBalanca, prefixo, p.Codigo);
            QString motivo, nutriMotivo;
            if (plu.Regra == 0)
                s = QStringLiteral("FORA: sem PLU valido");
            else if (LinhaItensMgv(p, plu.Valor, hoje, motivo).isEmpty())
                s = motivo;
            else if (plu.Regra == 1)
                s = QStringLiteral("ENTRA (PLU = Cod. Barras) - o caixa nao acha o produto pela etiqueta da balanca");
            else if (plu.Regra == 3)
                s = QStringLiteral("ENTRA (PLU = Codigo) - o caixa nao acha o produto pela etiqueta da balanca");
            else
                s = QStringLiteral("ENTRA (PLU do Cod. Balanca)");
            // The nutrition reason is added only to products that enter: a refused item line has
            // filled motivo, and rule 0 has no number to build a line with.
            if (plu.Regra != 0 && motivo.isEmpty() && LinhaNutricional(p, plu.Valor, nutriMotivo).isEmpty())
                s += QStringLiteral(" | ") + nutriMotivo;
        }
        // The values must follow the column order given to the table above.
        linhas.append({s, p.Codigo,
                       {p.Codigo, p.Descricao, q.field(QStringLiteral("PESADO")).asString(), p.CodBalanca, p.CodBarra, p.Unidade, s}});
    }
    if (linhas.isEmpty())
        return false;
    // Sorted by the situation text and then by code, which groups equal situations; "ENTRA" comes
    // before "FORA", so loaded products appear first.
    std::sort(linhas.begin(), linhas.end(), [](const Linha &a, const Linha &b) {
        return a.situacao != b.situacao ? a.situacao < b.situacao : a.codigo < b.codigo;
    });
    for (const Linha &l : linhas)
        t.Adicionar(l.valores);
    rel.AddInfo(QStringLiteral("Regra da carga: entra todo produto com Cód. Balança preenchido no cadastro (aba Balança). O PLU enviado é o "
                               "Cód. de Barras (se numérico até 6 dígitos) ou o código embutido no Cód. Balança."));
    rel.AddInfo(QStringLiteral("Produto Pesado SEM Cód. Balança fica FORA: abra o cadastro do produto e salve com a balança configurada "
                               "(Fiscal > Config. Fiscais > aba Balança) — o código é gerado automaticamente."));
    rel.AddInfo(QStringLiteral("O caixa só acha pela etiqueta da balança o produto cujo PLU vem do Cód. Balança."));
    rel.AddColuna(QStringLiteral("Código"), QStringLiteral("CODIGO"), raDireita, QStringLiteral("inteiro"));
    rel.AddColuna(QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"));
    rel.AddColuna(QStringLiteral("Pesado"), QStringLiteral("PESADO"), raCentro);
    rel.AddColuna(QStringLiteral("Cód. Balança"), QStringLiteral("PREFIXO"), raCentro);
    rel.AddColuna(QStringLiteral("Cód. Barras"), QStringLiteral("CODBARRA"), raCentro);
    rel.AddColuna(QStringLiteral("Unid."), QStringLiteral("UNIDADE"), raCentro);
    rel.AddColuna(QStringLiteral("Situação na carga"), QStringLiteral("SITUACAO"));
    rel.CarregarDataset(t);
    return true;
}

} // namespace balanca
