/*
 * Fills the QR report from the company's row and the values handed over by a PIX screen, then
 * prints or previews it as the terminal's row says. Building is apart from output, so the filled
 * report can be examined without a printer.
 */
#include "ImpressaoQrPix.h"

#include "core/data/Dados.h"
#include "platform/reports/Relatorio.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace pix {

relatorio::TRelatorio MontarRelQrCodePix(TDados &dados, const TImpressaoQr &q)
{
    relatorio::TRelatorio rel;
    rel.carregar(QDir(dados.PastaPrograma()).filePath(QStringLiteral("Relatorio/RelQrCodePix.xml")));
    db::Query e(dados.Conexao);
    e.exec(QStringLiteral("SELECT RAZAO, CNPJ, IE, FONE, EMAIL, LOGOMARCA FROM EMPRESA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), dados.idEmpresa}});
    relatorio::TTabela empresa({QStringLiteral("RAZAO"), QStringLiteral("CNPJ"), QStringLiteral("IE"), QStringLiteral("FONE"),
                                QStringLiteral("EMAIL")});
    QString logo;
    // Without a company row the dataset stays empty and the logo blank, and the report is still
    // built.
    if (e.next()) {
        empresa.adicionar({e.field(0).asString(), e.field(1).asString(), e.field(2).asString(), e.field(3).asString(), e.field(4).asString()});
        logo = e.field(5).asString().trimmed();
    }
    e.close();
    rel.definirDados(QStringLiteral("empresa"), empresa);
    // Both images are defined even when their file is missing; a null QImage then takes the place
    // of the picture.
    rel.definirVariavel(QStringLiteral("LOGO"), !logo.isEmpty() && QFile::exists(logo) ? QImage(logo) : QImage());
    rel.definirVariavel(QStringLiteral("pctQrCode"),
                        !q.arquivoImagem.isEmpty() && QFile::exists(q.arquivoImagem) ? QImage(q.arquivoImagem) : QImage());
    rel.definirVariavel(QStringLiteral("EMPRESA"), q.empresa);
    rel.definirVariavel(QStringLiteral("RAZAO"), q.razao);
    rel.definirVariavel(QStringLiteral("CNPJ"), q.cnpj);
    rel.definirVariavel(QStringLiteral("COD_PIX"), q.codPix);
    rel.definirVariavel(QStringLiteral("CHAVECC"), q.chaveCC);
    rel.definirVariavel(QStringLiteral("VALOR"), q.valor);
    return rel;
}

void ImprimirRelQrCodePix(TDados &dados, const TImpressaoQr &q, const QString &terminal)
{
    const relatorio::TRelatorio rel = MontarRelQrCodePix(dados, q);
    db::Query t(dados.Conexao);
    t.exec(QStringLiteral("SELECT PORTA, IMPRIME_PREVIEW FROM VENDAS_TERMINAIS WHERE NOME = :N"), {{QStringLiteral("N"), terminal}});
    // A terminal with no row leaves both texts empty, which means direct printing with an empty
    // port name.
    QString porta, preview;
    if (t.next()) {
        porta = t.field(0).asString().trimmed();
        // Trimmed and in upper case, so a stored "s" also opens the preview.
        preview = t.field(1).asString().trimmed().toUpper();
    }
    t.close();
    if (preview == QLatin1String("S"))
        rel.visualizar(nullptr, QStringLiteral("PIX"));
    else
        rel.imprimir(porta, 1);
}

} // namespace pix
