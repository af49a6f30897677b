/*
 * Builds a boleto's printed title number and 25-digit free field, and holds the table of
 * institutions the settings offer. CalculaBanco picks a routine by bank number; the routine
 * reduces the account fields to digits, pads them to fixed widths, works out the check digits and
 * joins the pieces in the bank's order. A required field that is blank or too long raises
 * ErroBoleto instead of shifting the digits after it.
 */
#include "platform/boleto/Bancos.h"

namespace boleto {

namespace {

Instituicao I(const char *id, int numero, const char *nome, bool regras, bool api)
{
    return {QString::fromLatin1(id), numero, QString::fromUtf8(nome), regras, api};
}

QString D(const QString &t) { return SoDigitos(t); }

[[noreturn]] void Falha(const QString &m) { throw ErroBoleto(m.toStdString()); }

// Separators are dropped before the length is tested: "1234-5" with size 8 becomes "00012345". Too
// many digits raise an error rather than being cut, since a shortened account would still give a
// well-formed barcode, but for another account. Title numbers don't pass here; they go straight to
// Zeros.
QString Exige(const QString &valor, int tamanho, const char *campo)
{
    const QString d = D(valor);
    if (d.isEmpty() || d.size() > tamanho)
        Falha(QStringLiteral("%1: valor inválido para o banco; informe até %2 dígitos.").arg(QString::fromUtf8(campo)).arg(tamanho));
    return Zeros(d, tamanho);
}

// Modulo 11 over weights 2..9; the check digit is 11 - rest, 0 when above 9.
int Mod11Caixa(const QString &d)
{
    int dv = 11 - SomaPesos(d, 9) % 11;
    return dv > 9 ? 0 : dv;
}

Calculo BancoDoBrasil(const Conta &c, const QString &nosso)
{
    const QString convenio = D(c.convenio);
    const QString carteira = Exige(c.carteira, 2, "Carteira");
    QString nn;
    Calculo r;
    // The agreement's length picks the layout. With 4 or 6 digits the sequence gets the other 7 or
    // 5 of an 11-digit number, and agency and account fill the field: 11 + 4 + 8 + 2 = 25. With 7,
    // the number has 17 digits and no check digit, and agency and account aren't read: 6 + 17 + 2
    // = 25.
    switch (convenio.size()) {
    case 4:
    case 6:
        nn = convenio + Zeros(D(nosso), 11 - int(convenio.size()));
        r.nossoNumero = nn + u'-' + DvNossoNumeroBB(nn);
        r.campoLivre = nn + Exige(c.agencia, 4, "Agência") + Exige(c.conta, 8, "Conta") + carteira;
        break;
    case 7:
        nn = convenio + Zeros(D(nosso), 10);
        r.nossoNumero = nn;
        r.campoLivre = QStringLiteral("000000") + nn + carteira;
        break;
    default:
        Falha(QStringLiteral("Convênio do Banco do Brasil deve ter 4, 6 ou 7 dígitos."));
    }
    return r;
}

Calculo Santander(const Conta &c, const QString &nosso)
{
    const QString nn = Zeros(D(nosso), 12);
    const QString comDv = nn + QString::number(DvNossoNumeroSantander(nn));
    return {comDv.left(12) + u'-' + comDv.right(1),
            u'9' + Exige(c.codigoCedente, 7, "Código do beneficiário") + comDv + u'0' + Exige(c.carteira, 3, "Carteira")};
}

Calculo Banrisul(const Conta &c, const QString &nosso)
{
    const QString nn = Zeros(D(nosso), 8);
    const QString base = QStringLiteral("21") + Exige(c.agencia, 4, "Agência")
        + Exige(c.codigoCedente, 7, "Código do beneficiário") + nn + QStringLiteral("40");
    return {nn + u'-' + DuploDigitoBanrisul(nn), base + DuploDigitoBanrisul(base)};
}

Calculo Caixa(const Conta &c, const QString &nosso)
{
    const QString cedente = Exige(c.codigoCedente, 6, "Código do beneficiário");
    QString prefixo = D(c.carteira);
    if (prefixo.size() != 2)
        prefixo = QStringLiteral("14");   // registered, issued by the beneficiary
    const QString nn = prefixo + Zeros(D(nosso), 15);
    // The free field scatters the 17-digit number, moving the two prefix digits inwards:
    // 14000000000000019 goes in as 000, 1, 000, 4, 000000019. With the beneficiary code and its
    // digit that makes 24 digits, and the last check digit covers all of them.
    const QString livre = cedente + QString::number(Mod11Caixa(cedente)) + nn.mid(2, 3) + nn.at(0) + nn.mid(5, 3)
        + nn.at(1) + nn.mid(8, 9);
    return {nn + u'-' + QString::number(Mod11Caixa(nn)), livre + QString::number(Mod11Caixa(livre))};
}

Calculo Bradesco(const Conta &c, const QString &nosso)
{
    const QString carteira = Exige(c.carteira, 2, "Carteira");
    const QString nn = Zeros(D(nosso), 11);
    return {carteira + u'/' + nn + u'-' + DvNossoNumeroBradesco(carteira + nn),
            Exige(c.agencia, 4, "Agência") + carteira + nn + Exige(c.conta, 7, "Conta") + u'0'};
}

Calculo Itau(const Conta &c, const QString &nosso)
{
    const QString carteira = Exige(c.carteira, 3, "Carteira");
    const QString ag = Exige(c.agencia, 4, "Agência"), cc = Exige(c.conta, 5, "Conta");
    const QString nn = Zeros(D(nosso), 8);
    // Wallets whose check digit leaves the account out.
    static const QStringList semConta{"126", "131", "146", "150", "168"};
    // The wallet was padded to 3 digits above, so it compares directly with the list. This digit
    // serves both the printed number and the free field; agency and account get a second digit of
    // their own.
    const int dac = Modulo10(semConta.contains(carteira) ? carteira + nn : ag + cc + carteira + nn);
    return {carteira + u'/' + nn + u'-' + QString::number(dac),
            carteira + nn + QString::number(dac) + ag + cc + QString::number(Modulo10(ag + cc)) + QStringLiteral("000")};
}

Calculo Sicredi(const Conta &c, const QString &nosso, bool temValor)
{
    const QString ag = Exige(c.agencia, 4, "Cooperativa"), posto = Exige(c.posto, 2, "Posto");
    const QString cedente = Exige(c.codigoCedente, 5, "Código do beneficiário");
    const QString nn = Zeros(D(nosso), 8);   // year (2), issuer byte (1), sequence (5)
    const QString nn9 = nn + QString::number(Mod11Caixa(ag + posto + cedente + nn));
    // The temValor flag is the 23rd digit and counts in the final check digit, so it has to be
    // settled before that digit is worked out.
    const QString livre = QStringLiteral("11") + nn9 + ag + posto + cedente + (temValor ? u'1' : u'0') + u'0';
    const int r = SomaPesos(livre, 9) % 11;
    return {nn.left(2) + u'/' + nn.mid(2) + u'-' + nn9.right(1), livre + QString::number(r <= 1 ? 0 : 11 - r)};
}

Calculo Sicoob(const Conta &c, const QString &nosso)
{
    const QString coop = Exige(c.agencia, 4, "Cooperativa");
    const QString cliente = Exige(c.codigoCedente, 7, "Código do beneficiário");
    QString modalidade = D(c.modalidade);
    modalidade = modalidade.isEmpty() ? QStringLiteral("01") : Zeros(modalidade, 2);
    const QString nn = Zeros(D(nosso), 7);
    const QString nn8 = nn + QString::number(DvNossoNumeroSicoob(coop, cliente, nn));
    return {nn + u'-' + nn8.right(1), u'1' + coop + modalidade + cliente + nn8 + QStringLiteral("001")};
}

} // namespace

const QVector<Instituicao> &Instituicoes()
{
    // Several rows share a number (1 three times, 756 and 0 twice), so the identifier is the key,
    // not the number. A row with regras true needs a case in CalculaBanco. The list is built once
    // and never changes, which keeps the pointers InstituicaoPorId returns valid.
    static const QVector<Instituicao> lista{
        I("cobNenhum", 0, "", false, false),
        I("cobBancoDoBrasil", 1, "Banco do Brasil", true, false),
        I("cobBancoDoBrasilAPI", 1, "Banco do Brasil (API)", true, true),
        I("cobBancoDoBrasilWS", 1, "Banco do Brasil (WS)", true, true),
        I("cobSantander", 33, "Santander", true, true),
        I("cobBanrisul", 41, "Banrisul", true, true),
        I("cobCaixaEconomica", 104, "Caixa Econômica Federal", true, true),
        I("cobBradesco", 237, "Bradesco", true, true),
        I("cobItau", 341, "Itaú Unibanco", true, true),
        I("cobSicred", 748, "Sicredi", true, true),
        I("cobBancoob", 756, "Bancoob", true, true),
        I("cobBancoSicoob", 756, "Sicoob", true, true),
        I("cobBancoInter", 77, "Banco Inter", false, true),
        I("cobBancoSafra", 422, "Banco Safra", false, true),
        I("cobCrediSIS", 97, "CrediSIS", false, true),
        I("cobBancoCresol", 133, "Cresol", false, true),
        I("cobBancoC6", 336, "Banco C6", false, true),
        I("cobPenseBankAPI", 0, "PenseBank", false, true),
        I("cobBTGPactual", 208, "BTG Pactual", false, true),
        I("cobBancoCora", 403, "Cora", false, true),
        I("cobBancoAsaas", 461, "Asaas", false, true),
        I("cobBancoMercantil", 389, "Banco Mercantil do Brasil", false, false),
        I("cobBanestes", 21, "Banestes", false, false),
        I("cobBancoDoNordeste", 4, "Banco do Nordeste", false, false),
        I("cobBRB", 70, "BRB - Banco de Brasília", false, false),
        I("cobBanese", 47, "Banese", false, false),
        I("cobBancoDaAmazonia", 3, "Banco da Amazônia", false, false),
        I("cobBancoAilos", 85, "Ailos", false, false),
        I("cobUnicredRS", 136, "Unicred", false, false),
    };
    return lista;
}

const Instituicao *InstituicaoPorId(const QString &id)
{
    const QString t = id.trimmed();
    for (const Instituicao &i : Instituicoes())
        if (i.id == t)
            return &i;
    return nullptr;
}

QString LegendaInstituicao(const Instituicao &i)
{
    if (i.id == QLatin1String("cobNenhum"))
        return QStringLiteral("(não definido)");
    // Number 1 shows as 001; mid(3) drops the "cob" prefix, so an identifier has to start with
    // those three letters.
    return QStringLiteral("%1 - %2 %3 - %4")
        .arg(i.numero, 3, 10, QChar(u'0'))
        .arg(i.nome, i.api ? QStringLiteral("[CNAB+API]") : QStringLiteral("[CNAB]"), i.id.mid(3));
}

QString VersaoApiPadrao(const QString &id)
{
    const QString t = id.trimmed();
    if (t == QLatin1String("cobSantander"))
        return QStringLiteral("V1");
    if (t == QLatin1String("cobItau") || t == QLatin1String("cobSicred"))
        return QStringLiteral("V2");
    if (t == QLatin1String("cobBancoob") || t == QLatin1String("cobBancoSicoob"))
        return QStringLiteral("V3");
    return QStringLiteral("1.2");
}

QString ScopePadrao(const QString &id)
{
    const QString t = id.trimmed();
    if (t == QLatin1String("cobBancoob") || t == QLatin1String("cobBancoSicoob"))
        return QStringLiteral("cobranca_boletos_incluir cobranca_boletos_consultar");
    if (t == QLatin1String("cobBancoDoBrasilAPI"))
        return QStringLiteral("cobrancas.boletos-info cobrancas.boletos-requisicao");
    if (t == QLatin1String("cobBancoDoBrasilWS"))
        return QStringLiteral("cobranca.registro-boletos");
    if (t == QLatin1String("cobBancoInter"))
        return QStringLiteral("boleto-cobranca.read boleto-cobranca.write");
    return {};
}

QString DvNossoNumeroBB(const QString &nn)
{
    // weights 9 down to 2 from the right; the rest is the digit, 10 is "X"
    int soma = 0, peso = 9;
    // With 12340000001 the last digit gives 9, and the digits 4, 3, 2 and 1 give 8, 27, 16 and 7:
    // sum 67, rest 1, digit 1.
    for (qsizetype i = nn.size() - 1; i >= 0; --i) {
        soma += nn.at(i).digitValue() * peso;
        peso = peso == 2 ? 9 : peso - 1;
    }
    const int r = soma % 11;
    return r == 10 ? QStringLiteral("X") : QString::number(r);
}

QString DvNossoNumeroBradesco(const QString &carteiraNn)
{
    // Wallet 19 with number 00000000002 sums to 69, rest 3, so the digit is 8. Rest 1 would give
    // 10, which takes two places, hence the letter.
    const int r = SomaPesos(carteiraNn, 7) % 11;
    if (r == 0)
        return QStringLiteral("0");
    if (r == 1)
        return QStringLiteral("P");
    return QString::number(11 - r);
}

int DvNossoNumeroSantander(const QString &nn12)
{
    const int r = SomaPesos(nn12, 9) % 11;
    if (r == 10)
        return 1;
    return r <= 1 ? 0 : 11 - r;
}

int DvNossoNumeroSicoob(const QString &coop, const QString &cliente, const QString &nn7)
{
    // The weights run from the left, so each part must have its full width or the digits after it
    // meet the wrong weights. Cooperative 3001, client 12345 and number 7 sum to 94, rest 6, digit
    // 5.
    const QString s = Zeros(coop, 4) + Zeros(cliente, 10) + Zeros(nn7, 7);
    static const int pesos[4] = {3, 1, 9, 7};
    int soma = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        soma += s.at(i).digitValue() * pesos[i % 4];
    const int r = soma % 11;
    return r <= 1 ? 0 : 11 - r;
}

QString DuploDigitoBanrisul(const QString &numero)
{
    int d1 = Modulo10(numero);
    // Rest 1 would make the second digit 10. The first digit has weight 2 in this sum, so raising
    // it by one turns rest 1 into 3 and the second digit into 8; going from 9 to 0 takes 18 away,
    // giving rest 5 and digit 6. The loop therefore repeats at most once.
    for (;;) {
        const int r = SomaPesos(numero + QString::number(d1), 7) % 11;
        if (r == 1) {   // first digit goes up by one (9 turns to 0) and the second is worked again
            d1 = (d1 + 1) % 10;
            continue;
        }
        return QString::number(d1) + QString::number(r == 0 ? 0 : 11 - r);
    }
}

Calculo CalculaBanco(int banco, const Conta &conta, const QString &nosso, bool temValor)
{
    // The bank routines don't test the title number: without this check a blank one would be
    // padded into a number of zeros.
    if (D(nosso).isEmpty())
        Falha(QStringLiteral("Nosso número não informado."));
    switch (banco) {
    case 1: return BancoDoBrasil(conta, nosso);
    case 33: return Santander(conta, nosso);
    case 41: return Banrisul(conta, nosso);
    case 104: return Caixa(conta, nosso);
    case 237: return Bradesco(conta, nosso);
    case 341: return Itau(conta, nosso);
    case 748: return Sicredi(conta, nosso, temValor);
    case 756: return Sicoob(conta, nosso);
    default:
        Falha(QStringLiteral("Banco %1 sem regras de boleto nesta versão.").arg(banco, 3, 10, QChar(u'0')));
    }
}

} // namespace boleto
