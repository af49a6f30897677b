#include "payment/tef/CampoTef.h"

namespace tef {

TTipoCampo TipoDoCampo(const pagamento::TDefinicaoCampo &def, bool *somenteLeitura)
{
    if (somenteLeitura)
        *somenteLeitura = def.TipoDeEntrada == pagamento::TDefinicaoCampo::ApenasLeitura;
    const QString &m = def.MascaraDeCaptura;
    if (m.contains(QStringLiteral("R$")) || m.contains(QStringLiteral("@.@@@,@@")) || m.contains(QStringLiteral("@@@@@@,@@")))
        return TTipoCampo::tcoCurrency;
    switch (def.TipoDeEntrada) {
    case pagamento::TDefinicaoCampo::Numerico:
        return m.contains(QStringLiteral("@,@@")) ? TTipoCampo::tcoDecimal : TTipoCampo::tcoNumeric;
    case pagamento::TDefinicaoCampo::Alfabetico: return TTipoCampo::tcoAlfa;
    case pagamento::TDefinicaoCampo::AlfaNum: return TTipoCampo::tcoAlfaNum;
    default: return TTipoCampo::tcoString;
    }
}

static bool ehValor(TTipoCampo t)
{
    return t == TTipoCampo::tcoCurrency || t == TTipoCampo::tcoDecimal;
}

TCampoTef::TCampoTef(TTipoCampo tipo, const QString &mascara, int minimo, int maximo, bool manterMascara)
    : FTipo(tipo), FMascara(QString(mascara).replace(u'@', u'*')), FMin(minimo), FMax(maximo), FManterMascara(manterMascara)
{
    if (ehValor(FTipo)) {
        if (FMax > 0)
            FMax += 1;
    } else if (!FMascara.isEmpty()) {
        const int n = int(FMascara.count(u'*'));
        if (FMax == 0)
            FMax = n;
        if (FMin == 0)
            FMin = n;
    }
    Redesenhar();
}

bool TCampoTef::Tecla(QChar c)
{
    if (c == u'\b') {
        FDigitos.chop(1);
        Redesenhar();
        return true;
    }
    QChar k = c;
    switch (FTipo) {
    case TTipoCampo::tcoNumeric:
    case TTipoCampo::tcoCurrency:
    case TTipoCampo::tcoDecimal:
        if (!c.isDigit())
            return false;
        break;
    case TTipoCampo::tcoAlfa:
        if (!c.isLetter())
            return false;
        k = c.toUpper();
        break;
    case TTipoCampo::tcoAlfaNum:
        if (!c.isLetterOrNumber())
            return false;
        k = c.toUpper();
        break;
    case TTipoCampo::tcoString: break;
    }
    if (FMax > 0 && Resposta().size() >= FMax && !ehValor(FTipo))
        return false;
    if (FMax > 0 && ehValor(FTipo) && FDigitos.size() >= FMax)
        return false;
    FDigitos += k;
    Redesenhar();
    return true;
}

void TCampoTef::DefinirTexto(const QString &digitado)
{
    for (QChar c : digitado)
        Tecla(c);
}

static QString comMilhar(qint64 inteiro)
{
    QString s = QString::number(inteiro);
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(i, u'.');
    return s;
}

void TCampoTef::Redesenhar()
{
    if (ehValor(FTipo)) {
        const qint64 centesimos = FDigitos.isEmpty() ? 0 : FDigitos.toLongLong();
        FTexto = comMilhar(centesimos / 100) + u',' + QStringLiteral("%1").arg(centesimos % 100, 2, 10, QChar(u'0'));
        if (FTipo == TTipoCampo::tcoCurrency)
            FTexto.prepend(QStringLiteral("R$ "));
        return;
    }
    if (FMascara.isEmpty()) {
        FTexto = FDigitos;
        return;
    }
    QString t;
    int i = 0;
    for (QChar m : FMascara) {
        if (i >= FDigitos.size())
            break;
        if (m == u'*')
            t += FDigitos.at(i++);
        else
            t += m;
    }
    FTexto = t;
}

QString TCampoTef::Resposta() const
{
    if (ehValor(FTipo)) {
        const qint64 c = FDigitos.isEmpty() ? 0 : FDigitos.toLongLong();
        return QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QChar(u'0'));
    }
    if (FMascara.isEmpty() || FManterMascara)
        return FTexto;
    return FDigitos;
}

QString TCampoTef::Recusa() const
{
    const int n = int(Resposta().size());
    if (FMin >= 1 && n < FMin)
        return QStringLiteral("O Tamanho Mínimo para este campo e: %1").arg(FMin);
    if (FMax > 0 && n > FMax)
        return QStringLiteral("O Tamanho Maximo para este campo e: %1").arg(FMax);
    return {};
}

} // namespace tef
