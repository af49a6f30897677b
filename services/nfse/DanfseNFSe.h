#pragma once
// The DANFSE the NFS-e list builds from a reply in the layout with <tomador>, <numero_nfse> and one
// <lista> block per service (rows of earlier installations): the self-contained HTML page (A4 and
// 80 mm modes) and the tagged text of the terminal's receipt printer, with their formatting
// routines. No widgets: the list saves, shows and prints what these return.

#include "db/Decimal.h"

#include <QDate>
#include <QString>

namespace nfse {

// Text placed in the page: "&", "<", ">" and the double quote (attribute values too).
QString EscaparHtml(const QString &s);
// Page form: digits only; 14 as 99.999.999/9999-99, 11 as 999.999.999-99, else unchanged.
QString FormatarCpfCnpj(const QString &s);
// Thermal form: the text as stored, formatted by position when it has 14 or 11 characters.
QString FormatarCpfCnpjTermica(const QString &s);
QString FormatarCep(const QString &s);
QString FormatarFone(const QString &s);
// The name of a federative unit ("SC" -> "Santa Catarina"); any other code unchanged.
QString NomeDaUF(const QString &uf);
// A blank after every 4 characters, none at the end.
QString AgruparDe4(const QString &s);
// "0" TI, "1" TIRF, "2" TIST, "6" ISE, "7" IMU; any other value unchanged.
QString SiglaSituacaoTributaria(const QString &s);
// Empty "-"; 9 characters as 9.9999.99.99; else unchanged.
QString FormatarNbs(const QString &s);
// The digits of an NBS; only zeros count as empty.
QString DigitosNbs(const QString &s);
// The NBS of a <lista> block: its <codigo_nbs> digits (an empty element gives empty); a block
// without the element takes the NBS stored in the row.
QString NbsDoItem(const QString &aLista, const QString &aNbsGravado);
// A number of the reply: every "." dropped, the comma as decimal mark (0 when not a number).
db::Decimal NumeroDoXml(const QString &s);
// The value of the first <tag> ... </tag> of the text, trimmed ('' when either is missing).
QString ValorElemento(const QString &aXml, const QString &aTag);

// The key's Code 128 (subset C for digits, else B, as the key is printed) as an SVG of the given
// size; empty for an empty text.
QString CodigoBarras128Svg(const QString &aTexto, int aLargura, int aAltura);
// The QR code of a text as an SVG of the given size, quiet zone of 2 modules; empty for an empty text.
QString QrCodeSvg(const QString &aTexto, int aTamanho);

struct TEmpresaDanfse {
    QString razao, fantasia, cnpj, im, ie, endereco, numero, complemento, bairro, cep, cidade, uf, fone, email;
};

// The list's current row.
struct TNotaDanfse {
    int codigo = 0;
    QString situacao, link, motivo, cliente, celular, xml, numeroNfse, serieRps, codigoVerificacao, chaveNacional;
    QString nbsGravado;
    QDate dataEmissao;
    db::Decimal valorServicos, valorIss;
};

struct TPaginaDanfse {
    QString html;
    int itens = 0;
    QString nbsImpresso;   // that of the last item ("nenhum (XML sem <lista>)" without items)
};

// The page (UTF-8 text) of the row.
TPaginaDanfse MontarDanfseHtml(const TNotaDanfse &aNota, const TEmpresaDanfse &aEmpresa);
// The receipt printer's tag text of the row; every text from data escaped for the tags.
QString TextoDanfse80mm(const TNotaDanfse &aNota, const TEmpresaDanfse &aEmpresa, QString *oNbsImpresso = nullptr);

} // namespace nfse
