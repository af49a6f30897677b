/*
 * Prepares the data of printed slips and hands it to a report template. RelatorioBoletos loads the
 * template for the layout, works out once what depends on the beneficiary, then adds one row per
 * title to a table that it moves into the report. The helpers above it produce the single texts of
 * a row, such as the bank number, address and instructions. Barcode and typed line are copied from
 * the title as they are, so they must be filled before printing. GerarPdfBoletos runs the same
 * path and writes the result to a file.
 */
#include "platform/boleto/Impressao.h"

#include "platform/boleto/CodigoBarras.h"
#include "platform/pix/BrCode.h"

#include <QDir>
#include <QFileInfo>

namespace boleto {

namespace {

// Puts the separator in only when both sides have text, so nested calls can leave out missing
// parts without stray dashes or commas.
QString juntos(const QString &a, const QString &b, const QString &sep)
{
    if (a.trimmed().isEmpty())
        return b.trimmed();
    if (b.trimmed().isEmpty())
        return a.trimmed();
    return a.trimmed() + sep + b.trimmed();
}

QString documentoFormatado(const QString &doc)
{
    const QString d = SoDigitos(doc);
    if (d.size() == 11)
        return QStringLiteral("CPF: %1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    if (d.size() == 14)
        return QStringLiteral("CNPJ: %1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    // Any other length is printed as bare digits without a label; an empty document gives an empty
    // text, which juntos then drops.
    return d;
}

QString percentual(const db::Decimal &d) { return d.toString(2).replace(u'.', u','); }

QImage logoDoBanco(const QString &pasta, int banco)
{
    const QDir logos(QDir(pasta).filePath(QStringLiteral("Boleto/Logos")));
    // The three-digit name is tried first: bank 1 looks for 001.png, then 1.png. A file that
    // exists but cannot be read as a picture also leads on to the next name.
    for (const QString &nome : {QStringLiteral("%1.png").arg(banco, 3, 10, QLatin1Char('0')), QStringLiteral("%1.png").arg(banco)}) {
        const QString f = logos.filePath(nome);
        if (QFileInfo::exists(f)) {
            QImage img(f);
            if (!img.isNull())
                return img;
        }
    }
    return {};
}

} // namespace

QString ModeloDoLayout(int layout)
{
    switch (layout) {
    case 1: return QStringLiteral("BoletoCarne.xml");
    case 3: return QStringLiteral("BoletoPadraoEntrega.xml");
    case 7: return QStringLiteral("BoletoTermica80.xml");
    case 8: return QStringLiteral("BoletoPadraoPix.xml");
    case 10: return QStringLiteral("BoletoCarneA5.xml");
    default: return QStringLiteral("BoletoPadrao.xml");
    }
}

QString NumeroBancoComDigito(int banco)
{
    const QString n = QStringLiteral("%1").arg(banco, 3, 10, QLatin1Char('0'));
    // the digits the banks print (Caixa's 0 and Sicredi's X do not follow one rule)
    switch (banco) {
    // Needs its own case: the sum for 104 is 4*2+0*3+1*4=12, remainder 1, and the rule below would
    // print X.
    case 104: return n + QStringLiteral("-0");
    case 748: return n + QStringLiteral("-X");
    default: break;
    }
    // modulo 11, weights 2..9 from the right; 10 is "X", 11 is 0
    const int resto = SomaPesos(n, 9) % 11;
    const int dv = 11 - resto;
    return n + u'-' + (dv == 10 ? QStringLiteral("X") : QString::number(dv == 11 ? 0 : dv));
}

QString EspecieMoeda(const QString &moeda)
{
    // the settings keep the currency's code of the barcode ("9" for the real): the slip prints its sign
    const QString m = moeda.trimmed();
    // A text made only of digits equals its own filtered form, and so does an empty one; anything
    // else, such as a currency sign, is printed as given.
    return m.isEmpty() || SoDigitos(m) == m ? QStringLiteral("R$") : m;
}

QStringList InstrucoesDoTitulo(const Titulo &t)
{
    QStringList l;
    for (const QString &m : t.mensagem)
        if (!m.trimmed().isEmpty())
            l << m.trimmed();
    // The stored date is taken as the first day of the charge, so the text names the day before: a
    // dataMulta of 11/03/2025 prints "Após 10/03/2025". A percentage without a valid date prints
    // nothing. Interest follows the same pattern, while protest prints its own date unshifted.
    if (t.percentualMulta > db::Decimal() && t.dataMulta.isValid())
        l << QStringLiteral("Após %1 cobrar multa de %2%").arg(t.dataMulta.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")),
                                                             percentual(t.percentualMulta));
    if (t.jurosMes > db::Decimal() && t.dataJuros.isValid())
        l << QStringLiteral("Após %1 cobrar juros de %2% ao mês").arg(t.dataJuros.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")),
                                                                     percentual(t.jurosMes));
    if (t.dataProtesto.isValid())
        l << QStringLiteral("Sujeito a protesto a partir de %1").arg(t.dataProtesto.toString(QStringLiteral("dd/MM/yyyy")));
    return l;
}

relatorio::TRelatorio RelatorioBoletos(const QString &pasta, int layout, const Beneficiario &b, const QVector<Titulo> &titulos)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(pasta).filePath(QStringLiteral("Relatorio/") + ModeloDoLayout(layout)));
    // The order of these names is a contract with the row added below, which gives its values by
    // position; a column added or moved here must change there too.
    relatorio::TTabela t(QStringList{
        "BANCO_NUMERO", "LOGO", "LINHA", "CODIGO_BARRAS", "LOCAL_PAGAMENTO", "VENCIMENTO", "BENEFICIARIO", "AGENCIA_CODIGO",
        "DATA_DOCUMENTO", "NUMERO_DOCUMENTO", "ESPECIE_DOC", "ACEITE", "DATA_PROCESSAMENTO", "NOSSO_NUMERO", "CARTEIRA",
        "ESPECIE", "QUANTIDADE", "VALOR_UNITARIO", "USO_BANCO", "VALOR", "INSTRUCOES", "PAGADOR", "PAGADOR_NOME",
        "PAGADOR_ENDERECO", "PIX_CODIGO", "PIX_QR"});
    const QImage logo = logoDoBanco(pasta, b.banco);
    const QString banco = NumeroBancoComDigito(b.banco);
    const QString beneficiario = juntos(b.nome, documentoFormatado(b.documento), QStringLiteral(" - "));
    // Without a codigoCedente the account and its digit take its place: agency 1234, digit 5 and
    // code 67890 print "1234-5 / 67890".
    const QString agenciaCodigo = juntos(juntos(b.agencia, b.agenciaDigito, QStringLiteral("-")),
                                         b.codigoCedente.isEmpty() ? juntos(b.conta, b.contaDigito, QStringLiteral("-"))
                                                                   : b.codigoCedente,
                                         QStringLiteral(" / "));
    for (const Titulo &x : titulos) {
        const Sacado &s = x.sacado;
        // Builds "street, number complement - district - city/state - CEP code"; the CEP label is
        // added only when there is a code, since otherwise juntos would keep the label alone.
        const QString endereco = juntos(juntos(juntos(s.logradouro, s.numero, QStringLiteral(", ")), s.complemento, QStringLiteral(" ")),
                                        juntos(juntos(s.bairro, juntos(s.cidade, s.uf, QStringLiteral("/")), QStringLiteral(" - ")),
                                               s.cep.isEmpty() ? QString() : QStringLiteral("CEP ") + s.cep, QStringLiteral(" - ")),
                                        QStringLiteral(" - "));
        QImage qr;
        if (!x.pixCopiaECola.isEmpty())
            qr = pix::imagemQr(x.pixCopiaECola, true);
        // The values follow the 26 column names in order. The three empty texts stand for
        // QUANTIDADE, VALOR_UNITARIO and USO_BANCO, and missing pictures go in as an empty
        // QVariant. The printed forms of document number and nosso número fall back to the plain
        // ones when empty.
        t.adicionar({banco, logo.isNull() ? QVariant() : QVariant(logo), x.linhaDigitavel, x.codigoBarras, x.localPagamento,
                     x.vencimento, beneficiario, agenciaCodigo, x.dataDocumento,
                     x.documentoImpresso.trimmed().isEmpty() ? x.numeroDocumento : x.documentoImpresso.trimmed(), x.especieDoc,
                     x.aceite ? QStringLiteral("S") : QStringLiteral("N"), x.dataProcessamento.date(),
                     x.nossoNumeroImpresso.isEmpty() ? x.nossoNumero : x.nossoNumeroImpresso, x.carteira,
                     EspecieMoeda(x.especieMod), QString(), QString(),
                     QString(), QVariant::fromValue(x.valor), InstrucoesDoTitulo(x).join(u'\n'),
                     juntos(s.nome, documentoFormatado(s.cnpjCpf), QStringLiteral(" - ")), s.nome, endereco, x.pixCopiaECola,
                     qr.isNull() ? QVariant() : QVariant(qr)});
    }
    rel.definirDados(QStringLiteral("titulos"), std::move(t));
    return rel;
}

void GerarPdfBoletos(const QString &pasta, int layout, const Beneficiario &b, const QVector<Titulo> &titulos,
                     const QString &arquivoPdf)
{
    RelatorioBoletos(pasta, layout, b, titulos).gerarPdf(arquivoPdf);
}

} // namespace boleto
