/*
 * Reads the EAN-13 that a shop scale prints and decides what kind of text an entry line holds.
 * InterpretarEntradaVuk splits off a quantity and passes the rest to classificarNucleo, which
 * hands a code that fits the layout to LerEtiquetaBalanca to cut out the PLU and the value.
 * IdentificarLayoutBalanca works the other way round, from a label whose price and weight are
 * known to the place of its value field. Bad input comes back as a reason text or an invalid type.
 */
#include "checkout/EtiquetaBalanca.h"

namespace vuk {

namespace {

// Positions in a layout count from 1, so the PLU starts right after the one-digit prefix. The
// check digit is not enforced in any layout built here: LerEtiquetaBalanca compares it but does
// not reject the label for it.
TConfigLayoutBalanca preset(TModoValorBalanca modo, QChar prefixo, int tamPLU, int posValor, int tamValor)
{
    TConfigLayoutBalanca l;
    l.Prefixo = prefixo;
    l.TamanhoTotal = 13;
    l.PosicaoPLU = 2;
    l.TamanhoPLU = tamPLU;
    l.PosicaoValor = posValor;
    l.TamanhoValor = tamValor;
    l.Modo = modo;
    l.ValidarDV = false;
    return l;
}

QString comVirgula(const QString &s)
{
    QString r = s;
    return r.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString boolTexto(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

int digitosDe(qint64 v)
{
    return int(QString::number(v).size());
}

} // namespace

TConfigLayoutBalanca TConfigLayoutBalanca::PresetPLU4(TModoValorBalanca modo, QChar prefixo)
{
    // The PLU takes positions 2 to 5 and the value 7 to 12; position 6 belongs to neither.
    return preset(modo, prefixo, 4, 7, 6);
}

TConfigLayoutBalanca TConfigLayoutBalanca::PresetPLU5(TModoValorBalanca modo, QChar prefixo)
{
    return preset(modo, prefixo, 5, 7, 6);
}

TConfigLayoutBalanca TConfigLayoutBalanca::PresetPLU6(TModoValorBalanca modo, QChar prefixo)
{
    // The longer PLU runs to position 7 and leaves five digits for the value, at most 99.999 kg or
    // 999.99 reais.
    return preset(modo, prefixo, 6, 8, 5);
}

TConfigLayoutBalanca TConfigLayoutBalanca::Legado(int modeloBalanca, TModoValorBalanca modo, QChar prefixo)
{
    // The value sits in positions 8 to 12 for every model, so position 7 is skipped, and position
    // 6 too when the PLU has four digits.
    return preset(modo, prefixo, modeloBalanca == 2 ? 5 : 4, 8, 5);
}

TConfigLayoutBalanca ConfigBalancaLegado(int modeloBalanca, const QString &prefixo)
{
    // Only the first character of the parameter counts, and a blank one falls back to "2".
    const QString p = prefixo.trimmed();
    return TConfigLayoutBalanca::Legado(modeloBalanca, modeloBalanca == 3 ? mvbPreco : mvbPeso,
                                        p.isEmpty() ? QLatin1Char('2') : p.at(0));
}

// Stricter than soDigitos of the entry line: an empty text fails and only ASCII 0 to 9 pass.
bool ApenasDigitos(const QString &texto)
{
    if (texto.isEmpty())
        return false;
    for (QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// With the four-digit Legado layout by weight, 2012300012506 gives PLU "0123", product 123, raw
// value "01250" and check digit 6.
TResultadoEtiqueta LerEtiquetaBalanca(const QString &codigoBruto, const TConfigLayoutBalanca &layout)
{
    TResultadoEtiqueta r;
    r.Modo = layout.Modo;
    r.Divisor = layout.Divisor();
    const QString codigo = codigoBruto.trimmed();
    // Has to come first, because the at() and mid() calls below index by the layout's positions.
    if (codigo.size() != layout.TamanhoTotal) {
        r.Motivo = QStringLiteral("tamanho %1, esperado %2").arg(codigo.size()).arg(layout.TamanhoTotal);
        return r;
    }
    if (!ApenasDigitos(codigo)) {
        r.Motivo = QStringLiteral("contem caractere nao numerico");
        return r;
    }
    if (codigo.at(0) != layout.Prefixo) {
        r.Motivo = QStringLiteral("prefixo \"%1\", esperado \"%2\"").arg(codigo.at(0)).arg(layout.Prefixo);
        return r;
    }
    r.PLU = codigo.mid(layout.PosicaoPLU - 1, layout.TamanhoPLU);
    bool ok = false;
    const int cod = r.PLU.toInt(&ok);
    // The PLU text keeps its leading zeros and the number does not; a PLU too large for an int
    // gives 0.
    r.CodigoProduto = ok ? cod : 0;
    r.ValorBrutoTexto = codigo.mid(layout.PosicaoValor - 1, layout.TamanhoValor);
    r.DvInformado = codigo.at(layout.TamanhoTotal - 1);
    r.DvCalculado = DigitoVerificadorEAN13(codigo.left(layout.TamanhoTotal - 1));
    r.DvOk = !r.DvCalculado.isNull() && r.DvCalculado == r.DvInformado;
    // The whole code is known to be digits by now, so the two field tests fail only when a field
    // comes out empty, for instance one placed past the end.
    r.Reconhecida = ApenasDigitos(r.PLU) && ApenasDigitos(r.ValorBrutoTexto) && (!layout.ValidarDV || r.DvOk);
    if (!r.Reconhecida) {
        if (layout.ValidarDV && !r.DvOk)
            r.Motivo = QStringLiteral("DV informado %1, calculado %2").arg(r.DvInformado).arg(r.DvCalculado);
        else
            r.Motivo = QStringLiteral("campos PLU/valor invalidos");
    }
    return r;
}

// The raw digits become the mantissa: "01250" shows as "1,250 kg" by weight and "12,50 (R$)" by
// price.
QString TResultadoEtiqueta::ValorParaExibicao() const
{
    if (ValorBrutoTexto.isEmpty())
        return QString();
    bool ok = false;
    qint64 v = ValorBrutoTexto.toLongLong(&ok);
    if (!ok)
        v = 0;
    if (Modo == mvbPeso)
        return comVirgula(db::Decimal(v, 3).toString(3)) + QStringLiteral(" kg");
    return comVirgula(db::Decimal(v, 2).toString(2)) + QStringLiteral(" (R$)");
}

QString TResultadoEtiqueta::Resumo() const
{
    if (!Reconhecida)
        return QStringLiteral("NAO RECONHECIDA: ") + Motivo;
    return QStringLiteral("PLU=%1 (cod=%2) | valor=%3 | modo=%4 | DV=%5(%6)")
        .arg(PLU)
        .arg(CodigoProduto)
        .arg(ValorParaExibicao(), Modo == mvbPeso ? QStringLiteral("PESO") : QStringLiteral("PRECO"))
        .arg(DvInformado)
        .arg(boolTexto(DvOk));
}

// Looks for the value as the digits that end at position 12, just before the check digit. For
// 2012300012506 and a price of 12.50, 1250 is compared with 01230001250, then 1230001250, and
// matches once the start reaches position 6, where 0001250 is left.
TResultadoIdentificacao IdentificarLayoutBalanca(const QString &codigoBruto, const db::Decimal &preco,
                                                 const db::Decimal &peso)
{
    TResultadoIdentificacao r;
    const QString codigo = codigoBruto.trimmed();
    if (codigo.size() != 13 || !ApenasDigitos(codigo)) {
        r.Motivo = QStringLiteral("O codigo deve ter exatamente 13 digitos (EAN-13).");
        return r;
    }
    r.Prefixo = codigo.at(0);
    const qint64 centavos = (preco * db::Decimal(100, 0)).rounded(0).mantissa();
    const qint64 gramas = (peso * db::Decimal(1000, 0)).rounded(0).mantissa();
    bool casaPreco = false, casaPeso = false;
    for (int pos = 2; pos <= 12; ++pos) {
        const qint64 n = codigo.mid(pos - 1, 13 - pos).toLongLong();
        // Zero is kept out because it would match any label with a 0 just before the check digit.
        if (centavos > 0 && centavos == n)
            casaPreco = true;
        if (gramas > 0 && gramas == n)
            casaPeso = true;
    }
    qint64 escolhido = 0;
    if (casaPreco && casaPeso) {
        // Both match when one number is the tail of the other: 1.250 kg and 2.50 reais fit the
        // same label as 1250 and 250, and the longer one wins. With equal lengths they are the
        // same number, as with 1.250 kg and 12.50 reais, so price is taken and Ambiguo is set.
        if (digitosDe(gramas) > digitosDe(centavos)) {
            r.Modo = mvbPeso;
            escolhido = gramas;
        } else {
            r.Modo = mvbPreco;
            escolhido = centavos;
            r.Ambiguo = digitosDe(gramas) == digitosDe(centavos);
        }
    } else if (casaPreco) {
        r.Modo = mvbPreco;
        escolhido = centavos;
    } else if (casaPeso) {
        r.Modo = mvbPeso;
        escolhido = gramas;
    } else {
        r.Motivo = QStringLiteral("O valor (R$) e o peso informados nao aparecem no codigo. Confira se o codigo, o "
                                  "valor e o peso sao da MESMA etiqueta.");
        return r;
    }
    // Leading zeros hide the real width, so a short value is taken as a five-digit field: 1250
    // gives size 5 and position 8. The field ends at position 12 whatever its size.
    r.TamanhoValor = std::min(11, std::max(5, digitosDe(escolhido)));
    r.PosicaoValor = std::max(2, 13 - r.TamanhoValor);
    if (r.TamanhoValor < 6)
        r.Aviso = QStringLiteral("O valor coube em %1 digitos. Se a balanca emite valores altos (R$ 1.000+ ou 6 digitos), "
                                 "identifique tambem com uma etiqueta de valor ALTO para cravar o tamanho do campo.")
                      .arg(r.TamanhoValor);
    r.Ok = true;
    r.Motivo = QStringLiteral("Identificado a partir da etiqueta.");
    return r;
}

QString TResultadoIdentificacao::Resumo() const
{
    if (!Ok)
        return QStringLiteral("NAO IDENTIFICADO: ") + Motivo;
    QString s = QStringLiteral("Modo %1 | valor a partir da posicao %2, %3 digitos | prefixo \"%4\"")
                    .arg(Modo == mvbPeso ? QStringLiteral("PESO (divide por 1000)") : QStringLiteral("PRECO total (divide por 100)"))
                    .arg(PosicaoValor)
                    .arg(TamanhoValor)
                    .arg(Prefixo);
    if (Ambiguo)
        s += QStringLiteral(" | ATENCAO: preco e peso casaram no codigo -- confirme.");
    if (!Aviso.isEmpty())
        s += QStringLiteral(" | ") + Aviso;
    return s;
}

namespace {

void classificarNucleo(TEntradaVuk &e, const QString &nucleo, const TConfigLayoutBalanca &layout)
{
    e.Nucleo = nucleo;
    e.CodigoBusca = nucleo;
    if (nucleo.isEmpty()) {
        e.Tipo = tpeInvalido;
        return;
    }
    const bool digitos = ApenasDigitos(nucleo);
    // Tried before the EAN-13 test, since a label also has 13 digits. A code with the prefix
    // becomes an EAN-13 only if the label reading rejects it, as a wrong check digit does when
    // ValidarDV is set.
    if (nucleo.size() == layout.TamanhoTotal && nucleo.at(0) == layout.Prefixo && digitos) {
        e.Etiqueta = LerEtiquetaBalanca(nucleo, layout);
        if (e.Etiqueta.Reconhecida) {
            e.Tipo = tpeEtiquetaBalanca;
            // The look-up needs the PLU alone, as the full code changes with each weight or price.
            e.CodigoBusca = e.Etiqueta.PLU;
            return;
        }
    }
    // Length alone decides here and the check digit is not tested; 12 or 14 digits count as an
    // internal code.
    if (digitos && nucleo.size() == 8)
        e.Tipo = tpeEan8;
    else if (digitos && nucleo.size() == 13)
        e.Tipo = tpeEan13;
    else if (digitos)
        e.Tipo = tpeCodigoInterno;
    else
        e.Tipo = tpeDescricao;
}

} // namespace

TEntradaVuk InterpretarEntradaVuk(const QString &entrada, const TConfigLayoutBalanca &layout)
{
    TEntradaVuk e;
    e.Bruta = entrada.trimmed();
    if (e.Bruta.isEmpty())
        return e;
    const int asterisco = e.Bruta.indexOf(QLatin1Char('*'));
    if (asterisco < 0) {
        classificarNucleo(e, e.Bruta, layout);
        return e;
    }
    const QString qtd = e.Bruta.left(asterisco).trimmed();
    const auto numero = db::Decimal::parse(qtd);
    // "*5" and "0*5" are invalid and leave CodigoBusca empty. The failed parse must be tested
    // before numero is dereferenced.
    if (qtd.isEmpty() || !numero || *numero <= db::Decimal()) {
        e.Tipo = tpeInvalido;
        e.Nucleo = e.Bruta;
        return e;
    }
    e.TemMultiplicador = true;
    e.MultiplicadorTexto = qtd;
    // For "3*" the rest is empty, so the type becomes tpeInvalido while TemMultiplicador stays
    // true.
    classificarNucleo(e, e.Bruta.mid(asterisco + 1).trimmed(), layout);
    return e;
}

QString TEntradaVuk::DescricaoTipo() const
{
    switch (Tipo) {
    case tpeVazio: return QStringLiteral("VAZIO");
    case tpeInvalido: return QStringLiteral("INVALIDO");
    case tpeEtiquetaBalanca: return QStringLiteral("BALANCA");
    case tpeEan13: return QStringLiteral("EAN13");
    case tpeEan8: return QStringLiteral("EAN8");
    case tpeCodigoBarras: return QStringLiteral("CODBARRA");
    case tpeCodigoInterno: return QStringLiteral("CODIGO");
    case tpeDescricao: return QStringLiteral("DESCRICAO");
    }
    return QStringLiteral("?");
}

QString TEntradaVuk::Resumo() const
{
    // One arg call fills all three places at once, so a "%1" typed by the operator is not taken
    // for a placeholder, as it could be with chained calls.
    QString s = QStringLiteral("[%1]%2 busca=\"%3\"")
                    .arg(DescricaoTipo(), TemMultiplicador ? QStringLiteral(" x") + MultiplicadorTexto : QString(), CodigoBusca);
    if (Tipo == tpeEtiquetaBalanca)
        s += QStringLiteral(" | etiqueta: ") + Etiqueta.Resumo();
    return s;
}

} // namespace vuk
