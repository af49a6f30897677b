#include "platform/boleto/Cnab.h"

#include "platform/boleto/CodigoBarras.h"

#include <QList>
#include <QMap>

namespace boleto {

namespace {

QString SCnab(const char *t) { return QString::fromLatin1(t); }

// Plain upper-case ASCII: the files carry no accents.
QString semAcento(const QString &t)
{
    QString n = t.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(n.size());
    for (QChar c : n) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        r += c.unicode() < 128 ? c.toUpper() : QChar(u' ');
    }
    return r;
}

// A fixed-width record, positions 1-based as the manuals number them.
class Registro {
public:
    explicit Registro(int tamanho) : l_(tamanho, u' ') {}
    Registro &alfa(int pos, int tam, const QString &v)
    {
        const QString t = semAcento(v).left(tam).leftJustified(tam, u' ');
        l_.replace(pos - 1, tam, t);
        return *this;
    }
    Registro &num(int pos, int tam, const QString &digitos)
    {
        const QString d = SoDigitos(digitos);
        if (d.size() > tam)
            throw ErroBoleto(QStringLiteral("Campo numérico maior que %1 dígitos na posição %2: %3").arg(tam).arg(pos).arg(d).toStdString());
        l_.replace(pos - 1, tam, d.rightJustified(tam, u'0'));
        return *this;
    }
    Registro &num(int pos, int tam, qint64 v) { return num(pos, tam, QString::number(v)); }
    Registro &valor(int pos, int tam, const db::Decimal &v)
    {
        if (v < db::Decimal())
            throw ErroBoleto("Valor negativo no arquivo.");
        return num(pos, tam, v.toString(2).remove(u'.'));
    }
    Registro &data(int pos, const QDate &d, bool ano4)
    {
        if (!d.isValid())
            return num(pos, ano4 ? 8 : 6, QString());
        return num(pos, ano4 ? 8 : 6, d.toString(ano4 ? SCnab("ddMMyyyy") : SCnab("ddMMyy")));
    }
    QString texto() const { return l_; }

private:
    QString l_;
};

QString campo(const QString &l, int pos, int tam) { return l.mid(pos - 1, tam); }
db::Decimal valorDe(const QString &l, int pos, int tam)
{
    const QString d = SoDigitos(campo(l, pos, tam));
    return d.isEmpty() ? db::Decimal() : db::Decimal(d.toLongLong(), 2);
}
QDate dataDe(const QString &l, int pos, bool ano4)
{
    const QString d = campo(l, pos, ano4 ? 8 : 6);
    if (SoDigitos(d).toLongLong() == 0)
        return {};
    QDate r = QDate::fromString(d, ano4 ? SCnab("ddMMyyyy") : SCnab("ddMMyy"));
    if (!ano4 && r.isValid() && r.year() < 2000)
        r = r.addYears(100);
    return r;
}

QString documento(const Titulo &t)
{
    const QString d = SoDigitos(t.sacado.cnpjCpf);
    if (d.size() != 11 && d.size() != 14)
        throw ErroBoleto((QStringLiteral("Erro com CPF/CNPJ Cliente: \r\n") + t.sacado.cnpjCpf + QStringLiteral(" | ") + t.sacado.nome).toStdString());
    return d;
}

// The number and its check digit as printed ("09/00000000002-P" gives "00000000002" and "P").
std::pair<QString, QString> numeroEDigito(const Titulo &t)
{
    QString p = t.nossoNumeroImpresso.isEmpty() ? t.nossoNumero : t.nossoNumeroImpresso;
    if (p.contains(u'/'))
        p = p.section(u'/', 1);
    if (p.contains(u'-'))
        return {SoDigitos(p.section(u'-', 0, 0)), p.section(u'-', 1).trimmed()};
    return {SoDigitos(p), QString()};
}

QString linhas(const QStringList &l) { return l.join(SCnab("\r\n")) + SCnab("\r\n"); }

QString nomeBanco(int banco)
{
    const auto &lista = Instituicoes();
    for (const auto &i : lista)
        if (i.numero == banco)
            return i.nome;
    return {};
}

// ---- CNAB 240 (FEBRABAN) -------------------------------------------------------------------

// The beneficiary's agreement field of the headers (20 positions).
QString convenio240(int banco, const Conta &c)
{
    switch (banco) {
    case 1: // agreement (9), "0014", wallet (2), variation (3), blanks
        return SoDigitos(c.convenio).rightJustified(9, u'0') + SCnab("0014") + SoDigitos(c.carteira).rightJustified(2, u'0')
            + SoDigitos(c.modalidade).rightJustified(3, u'0') + SCnab("  ");
    case 756:
        return QString(20, u' ');
    default:
        return SoDigitos(c.codigoCedente.isEmpty() ? c.convenio : c.codigoCedente).rightJustified(20, u'0').right(20);
    }
}

// The "nosso número" of segment P (20 positions).
QString nossoNumero240(int banco, const Titulo &t)
{
    const auto [n, dv] = numeroEDigito(t);
    switch (banco) {
    case 1: // the number as printed, left-aligned
        return (n + SoDigitos(dv)).leftJustified(20, u' ');
    case 756: // number and digit (10), instalment "01", modality "01", form "4", blanks
        return (n + dv).right(10).rightJustified(10, u'0') + SCnab("01") + SCnab("01") + SCnab("4") + SCnab("     ");
    default:
        return (n + dv).rightJustified(20, u'0').right(20);
    }
}

void contaHeader240(Registro &r, int pos, const Conta &c)
{
    r.num(pos, 5, c.agencia).alfa(pos + 5, 1, c.agenciaDigito.left(1)).num(pos + 6, 12, c.conta).alfa(pos + 18, 1, c.contaDigito.left(1))
        .alfa(pos + 19, 1, QString());
}

QByteArray remessa240(int banco, const Empresa &e, int numero, const QDateTime &quando, const QVector<TituloRemessa> &titulos)
{
    const QString doc = SoDigitos(e.documento);
    QStringList l;
    Registro h(240);
    h.num(1, 3, banco).num(4, 4, 0).num(8, 1, 0).num(18, 1, doc.size() > 11 ? 2 : 1).num(19, 14, doc)
        .alfa(33, 20, convenio240(banco, e.conta));
    contaHeader240(h, 53, e.conta);
    h.alfa(73, 30, e.nome).alfa(103, 30, nomeBanco(banco)).num(143, 1, 1).data(144, quando.date(), true)
        .num(152, 6, quando.time().toString(SCnab("hhmmss"))).num(158, 6, numero).num(164, 3, SCnab("087")).num(167, 5, 0);
    l << h.texto();
    Registro hl(240);
    hl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 1).alfa(9, 1, SCnab("R")).num(10, 2, 1).num(12, 2, 0).num(14, 3, SCnab("045"))
        .num(18, 1, doc.size() > 11 ? 2 : 1).num(19, 15, doc).alfa(34, 20, convenio240(banco, e.conta));
    contaHeader240(hl, 54, e.conta);
    hl.alfa(74, 30, e.nome).num(184, 8, numero).data(192, quando.date(), true).num(200, 8, 0);
    l << hl.texto();
    int seq = 0;
    db::Decimal total;
    for (const TituloRemessa &tr : titulos) {
        const Titulo &t = tr.titulo;
        const QString sac = documento(t);
        const QString mov = tr.baixa ? SCnab("02") : SCnab("01");
        Registro p(240);
        p.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("P")).alfa(16, 2, mov);
        p.num(18, 5, e.conta.agencia).alfa(23, 1, e.conta.agenciaDigito.left(1)).num(24, 12, e.conta.conta)
            .alfa(36, 1, e.conta.contaDigito.left(1)).alfa(38, 20, nossoNumero240(banco, t)).num(58, 1, 1).num(59, 1, 1)
            .num(60, 1, 1).num(61, 1, 2).num(62, 1, 2).alfa(63, 15, t.numeroDocumento).data(78, t.vencimento, true)
            .valor(86, 15, t.valor).num(101, 5, 0).num(106, 1, 0).num(107, 2, 2).alfa(109, 1, t.aceite ? SCnab("A") : SCnab("N"))
            .data(110, t.dataDocumento, true);
        if (t.jurosMes > db::Decimal()) {
            // per month (code 2) from the day after the due date
            p.num(118, 1, 2).data(119, t.dataJuros, true).valor(127, 15, t.jurosMes);
        } else {
            p.num(118, 1, 3).num(119, 8, 0).num(127, 15, 0);
        }
        p.num(142, 1, 0).num(143, 8, 0).num(151, 15, 0).num(166, 15, 0).num(181, 15, 0).alfa(196, 25, t.numeroDocumento);
        if (t.dataProtesto.isValid())
            p.num(221, 1, 1).num(222, 2, t.vencimento.daysTo(t.dataProtesto));
        else
            p.num(221, 1, 3).num(222, 2, 0);
        p.num(224, 1, 0).num(225, 3, 0).num(228, 2, 9).num(230, 10, 0);
        l << p.texto();
        Registro q(240);
        const Sacado &s = t.sacado;
        const QString cep = SoDigitos(s.cep).rightJustified(8, u'0');
        q.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("Q")).alfa(16, 2, mov)
            .num(18, 1, sac.size() > 11 ? 2 : 1).num(19, 15, sac).alfa(34, 40, s.nome)
            .alfa(74, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(114, 15, s.bairro).num(129, 5, cep.left(5))
            .num(134, 3, cep.right(3)).alfa(137, 15, s.cidade).alfa(152, 2, s.uf).num(154, 1, 0).num(155, 15, 0)
            .num(210, 3, 0);
        l << q.texto();
        Registro r(240);
        r.num(1, 3, banco).num(4, 4, 1).num(8, 1, 3).num(9, 5, ++seq).alfa(14, 1, SCnab("R")).alfa(16, 2, mov).num(18, 1, 0)
            .num(19, 8, 0).num(27, 15, 0).num(42, 1, 0).num(43, 8, 0).num(51, 15, 0);
        if (t.percentualMulta > db::Decimal())
            r.num(66, 1, 2).data(67, t.dataMulta, true).valor(75, 15, t.percentualMulta);
        else
            r.num(66, 1, 0).num(67, 8, 0).num(75, 15, 0);
        r.alfa(100, 40, t.mensagem.value(0)).alfa(140, 40, t.mensagem.value(1)).num(200, 8, 0).num(208, 3, 0).num(211, 5, 0)
            .num(217, 12, 0).num(231, 1, 0);
        l << r.texto();
        total += t.valor;
    }
    Registro tl(240);
    tl.num(1, 3, banco).num(4, 4, 1).num(8, 1, 5).num(18, 6, seq + 2).num(24, 6, titulos.size()).valor(30, 17, total)
        .num(47, 6, 0).num(53, 17, 0).num(70, 6, 0).num(76, 17, 0).num(93, 6, 0).num(99, 17, 0);
    l << tl.texto();
    Registro ta(240);
    ta.num(1, 3, banco).num(4, 4, 9999).num(8, 1, 9).num(18, 6, 1).num(24, 6, seq + 4).num(30, 6, 0);
    l << ta.texto();
    return linhas(l).toLatin1();
}

// Return codes of segment T (FEBRABAN) in our list.
int ocorrencia240(const QString &c)
{
    static const QMap<QString, int> m{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                      {SCnab("06"), ocorrencia::Liquidado},         {SCnab("09"), ocorrencia::BaixadoViaArquivo},
                                      {SCnab("17"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                      {SCnab("28"), ocorrencia::DebitoTarifas}};
    return m.value(c, ocorrencia::Nenhuma);
}

ArquivoRetorno retorno240(int banco, const QStringList &l)
{
    ArquivoRetorno a;
    a.banco = banco;
    TituloRetorno *atual = nullptr;
    for (const QString &x : l) {
        const QString tipo = campo(x, 8, 1);
        if (tipo == u"0") {
            if (campo(x, 1, 3).toInt() != banco || campo(x, 143, 1) != u"2")
                throw ErroBoleto(QStringLiteral("O arquivo não é um retorno CNAB 240 do banco %1.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
            a.dataArquivo = dataDe(x, 144, true);
            a.numeroArquivo = campo(x, 158, 6).toInt();
        } else if (tipo == u"3" && campo(x, 14, 1) == u"T") {
            TituloRetorno t;
            t.codigoOcorrencia = campo(x, 16, 2);
            t.tipoOcorrencia = ocorrencia240(t.codigoOcorrencia);
            t.descricaoOcorrencia = DescricaoOcorrencia(t.tipoOcorrencia);
            QString nn = campo(x, 38, 20);
            if (banco == 756)
                nn = nn.left(10);
            t.nossoNumero = SoDigitos(nn);
            t.numeroDocumento = campo(x, 59, 15).trimmed();
            t.seuNumero = campo(x, 106, 25).trimmed();
            t.vencimento = dataDe(x, 74, true);
            t.valorDocumento = valorDe(x, 82, 15);
            t.bancoCobrador = campo(x, 97, 3);
            t.agenciaCobradora = campo(x, 100, 5);
            t.despesa = valorDe(x, 199, 15);
            for (int i = 0; i < 5; ++i) {
                const QString m = campo(x, 214 + 2 * i, 2).trimmed();
                if (!m.isEmpty() && m != u"00")
                    t.motivos << m;
            }
            a.titulos << t;
            atual = &a.titulos.last();
        } else if (tipo == u"3" && campo(x, 14, 1) == u"U" && atual) {
            atual->juros = valorDe(x, 18, 15);
            atual->desconto = valorDe(x, 33, 15);
            atual->abatimento = valorDe(x, 48, 15);
            atual->valorPago = valorDe(x, 78, 15);
            atual->valorRecebido = valorDe(x, 93, 15);
            atual->dataOcorrencia = dataDe(x, 138, true);
            atual->dataCredito = dataDe(x, 146, true);
        }
    }
    return a;
}

// ---- CNAB 400 (the bank's own) -------------------------------------------------------------

QString especie400(const Titulo &t) { return t.especieDoc.trimmed() == u"DS" ? SCnab("12") : SCnab("01"); }

QByteArray remessa400(int banco, const Empresa &e, int numero, const QDateTime &quando, const QVector<TituloRemessa> &titulos)
{
    QStringList l;
    const Conta &c = e.conta;
    const QString doc = SoDigitos(e.documento);
    Registro h(400);
    h.num(1, 1, 0).num(2, 1, 1).alfa(3, 7, SCnab("REMESSA")).num(10, 2, 1).alfa(12, 15, SCnab("COBRANCA"));
    if (banco == 237) {
        h.num(27, 20, c.codigoCedente.isEmpty() ? c.convenio : c.codigoCedente).alfa(47, 30, e.nome).num(77, 3, 237)
            .alfa(80, 15, SCnab("BRADESCO")).data(95, quando.date(), false).alfa(109, 2, SCnab("MX")).num(111, 7, numero);
    } else {
        h.num(27, 4, c.agencia).num(31, 2, 0).num(33, 5, c.conta).num(38, 1, c.contaDigito.left(1)).alfa(47, 30, e.nome)
            .num(77, 3, 341).alfa(80, 15, SCnab("BANCO ITAU SA")).data(95, quando.date(), false);
    }
    h.num(395, 6, 1);
    l << h.texto();
    int seq = 1;
    for (const TituloRemessa &tr : titulos) {
        const Titulo &t = tr.titulo;
        const QString sac = documento(t);
        const Sacado &s = t.sacado;
        const auto [n, dv] = numeroEDigito(t);
        const QString oc = tr.baixa ? SCnab("02") : SCnab("01");
        Registro d(400);
        d.num(1, 1, 1);
        if (banco == 237) {
            d.num(2, 5, 0).alfa(7, 1, SCnab("0")).num(8, 5, 0).num(13, 7, 0).alfa(20, 1, SCnab("0")).num(21, 1, 0)
                .num(22, 3, c.carteira).num(25, 5, c.agencia).num(30, 7, c.conta).alfa(37, 1, c.contaDigito.left(1))
                .alfa(38, 25, t.numeroDocumento).num(63, 3, 0);
            if (t.percentualMulta > db::Decimal())
                d.num(66, 1, 2).valor(67, 4, t.percentualMulta);
            else
                d.num(66, 1, 0).num(67, 4, 0);
            d.num(71, 11, n.right(11)).alfa(82, 1, dv).num(83, 10, 0).num(93, 1, 2).alfa(94, 1, SCnab("N")).alfa(106, 1, SCnab("2"))
                .alfa(109, 2, oc).alfa(111, 10, t.numeroDocumento).data(121, t.vencimento, false).valor(127, 13, t.valor)
                .num(140, 3, 0).num(143, 5, 0).num(148, 2, especie400(t)).alfa(150, 1, SCnab("N")).data(151, t.dataDocumento, false)
                .alfa(157, 2, tr.instrucao1).alfa(159, 2, tr.instrucao2).num(161, 13, 0).num(174, 6, 0).num(180, 13, 0)
                .num(193, 13, 0).num(206, 13, 0).num(219, 2, sac.size() > 11 ? 2 : 1).num(221, 14, sac).alfa(235, 40, s.nome)
                .alfa(275, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(315, 12, QString())
                .num(327, 8, SoDigitos(s.cep).rightJustified(8, u'0')).alfa(335, 60, QString());
        } else {
            d.num(2, 2, doc.size() > 11 ? 2 : 1).num(4, 14, doc).num(18, 4, c.agencia).num(22, 2, 0).num(24, 5, c.conta)
                .num(29, 1, c.contaDigito.left(1)).num(34, 4, 0).alfa(38, 25, t.numeroDocumento).num(63, 8, n.right(8))
                .num(71, 13, 0).num(84, 3, c.carteira).alfa(108, 1, SCnab("I")).alfa(109, 2, oc).alfa(111, 10, t.numeroDocumento)
                .data(121, t.vencimento, false).valor(127, 13, t.valor).num(140, 3, 341).num(143, 5, 0).num(148, 2, especie400(t))
                .alfa(150, 1, t.aceite ? SCnab("A") : SCnab("N")).data(151, t.dataDocumento, false).alfa(157, 2, tr.instrucao1)
                .alfa(159, 2, tr.instrucao2).num(161, 13, 0).num(174, 6, 0).num(180, 13, 0).num(193, 13, 0).num(206, 13, 0)
                .num(219, 2, sac.size() > 11 ? 2 : 1).num(221, 14, sac).alfa(235, 30, s.nome)
                .alfa(275, 40, (s.logradouro + SCnab(", ") + s.numero).trimmed()).alfa(315, 12, s.bairro)
                .num(327, 8, SoDigitos(s.cep).rightJustified(8, u'0')).alfa(335, 15, s.cidade).alfa(350, 2, s.uf)
                .alfa(352, 30, QString()).num(386, 6, 0).num(392, 2, 0);
        }
        d.num(395, 6, ++seq);
        l << d.texto();
    }
    Registro tr(400);
    tr.num(1, 1, 9).num(395, 6, ++seq);
    l << tr.texto();
    return linhas(l).toLatin1();
}

int ocorrencia400(int banco, const QString &c)
{
    static const QMap<QString, int> bradesco{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                             {SCnab("06"), ocorrencia::Liquidado},         {SCnab("15"), ocorrencia::Liquidado},
                                             {SCnab("09"), ocorrencia::BaixadoViaArquivo}, {SCnab("10"), ocorrencia::BaixadoInstAgencia},
                                             {SCnab("17"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                             {SCnab("28"), ocorrencia::DebitoTarifas}};
    static const QMap<QString, int> itau{{SCnab("02"), ocorrencia::RegistroConfirmado}, {SCnab("03"), ocorrencia::RegistroRecusado},
                                         {SCnab("06"), ocorrencia::Liquidado},         {SCnab("08"), ocorrencia::Liquidado},
                                         {SCnab("09"), ocorrencia::BaixaSimples},      {SCnab("10"), ocorrencia::BaixadoInstAgencia},
                                         {SCnab("07"), ocorrencia::LiquidadoAposBaixaOuNaoRegistro},
                                         {SCnab("28"), ocorrencia::DebitoTarifas}};
    return (banco == 237 ? bradesco : itau).value(c, ocorrencia::Nenhuma);
}

ArquivoRetorno retorno400(int banco, const QStringList &l)
{
    ArquivoRetorno a;
    a.banco = banco;
    for (const QString &x : l) {
        const QString tipo = campo(x, 1, 1);
        if (tipo == u"0") {
            if (campo(x, 2, 1) != u"2" || campo(x, 77, 3).toInt() != banco)
                throw ErroBoleto(QStringLiteral("O arquivo não é um retorno CNAB 400 do banco %1.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
            a.dataArquivo = dataDe(x, 95, false);
            a.numeroArquivo = SoDigitos(campo(x, banco == 237 ? 109 : 109, 5)).toInt();
        } else if (tipo == u"1") {
            TituloRetorno t;
            t.codigoOcorrencia = campo(x, 109, 2);
            t.tipoOcorrencia = ocorrencia400(banco, t.codigoOcorrencia);
            t.descricaoOcorrencia = DescricaoOcorrencia(t.tipoOcorrencia);
            t.dataOcorrencia = dataDe(x, 111, false);
            t.numeroDocumento = campo(x, 117, 10).trimmed();
            t.seuNumero = campo(x, 38, 25).trimmed();
            t.nossoNumero = banco == 237 ? campo(x, 71, 12).trimmed() : SoDigitos(campo(x, 63, 8));
            t.vencimento = dataDe(x, 147, false);
            t.valorDocumento = valorDe(x, 153, 13);
            t.bancoCobrador = campo(x, 166, 3);
            t.agenciaCobradora = campo(x, 169, banco == 237 ? 5 : 4);
            t.despesa = valorDe(x, 176, 13);
            t.abatimento = valorDe(x, 228, 13);
            t.desconto = valorDe(x, 241, 13);
            t.valorPago = valorDe(x, 254, 13);
            t.juros = valorDe(x, 267, 13);
            t.valorRecebido = t.valorPago;
            t.dataCredito = dataDe(x, 296, false);
            const QString motivos = banco == 237 ? campo(x, 319, 10) : campo(x, 378, 8);
            for (int i = 0; i + 1 < motivos.size(); i += 2) {
                const QString m = motivos.mid(i, 2).trimmed();
                if (!m.isEmpty() && m != u"00")
                    t.motivos << m;
            }
            a.titulos << t;
        }
    }
    return a;
}

} // namespace

QString DescricaoOcorrencia(int tipo)
{
    switch (tipo) {
    case ocorrencia::BaixadoInstAgencia: return QStringLiteral("Baixado conforme instruções da agência");
    case ocorrencia::BaixadoViaArquivo: return QStringLiteral("Baixado via arquivo");
    case ocorrencia::BaixaSimples: return QStringLiteral("Baixa simples");
    case ocorrencia::DebitoTarifas: return QStringLiteral("Débito de tarifas/custas");
    case ocorrencia::Liquidado: return QStringLiteral("Liquidação normal");
    case ocorrencia::LiquidadoAposBaixaOuNaoRegistro: return QStringLiteral("Liquidação após baixa ou título não registrado");
    case ocorrencia::RegistroConfirmado: return QStringLiteral("Entrada confirmada");
    case ocorrencia::RegistroRecusado: return QStringLiteral("Entrada rejeitada");
    default: return QStringLiteral("Ocorrência não prevista");
    }
}

bool CnabDisponivel(int banco, LayoutCnab layout)
{
    static const QList<int> c240{1, 33, 41, 104, 237, 341, 748, 756};
    return layout == LayoutCnab::C240 ? c240.contains(banco) : (banco == 237 || banco == 341);
}

QByteArray GerarRemessa(int banco, LayoutCnab layout, const Empresa &empresa, int numeroRemessa, const QDateTime &geracao,
                        const QVector<TituloRemessa> &titulos)
{
    if (!CnabDisponivel(banco, layout))
        throw ErroBoleto(QStringLiteral("Layout %1 do banco %2 não disponível nesta versão.")
                             .arg(layout == LayoutCnab::C240 ? SCnab("CNAB 240") : SCnab("CNAB 400"))
                             .arg(banco, 3, 10, QLatin1Char('0'))
                             .toStdString());
    return layout == LayoutCnab::C240 ? remessa240(banco, empresa, numeroRemessa, geracao, titulos)
                                      : remessa400(banco, empresa, numeroRemessa, geracao, titulos);
}

QString NomeArquivoRemessa(int banco, LayoutCnab layout, int numero, const QDate &data)
{
    if (layout == LayoutCnab::C400 && banco == 237)   // CBDDMMSS.REM (day, month, sequence of the day)
        return QStringLiteral("CB%1%2.REM").arg(data.toString(SCnab("ddMM"))).arg(numero % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1_%2_%3.REM")
        .arg(banco, 3, 10, QLatin1Char('0'))
        .arg(data.toString(SCnab("yyyyMMdd")))
        .arg(numero, 6, 10, QLatin1Char('0'));
}

ArquivoRetorno LerRetorno(int banco, LayoutCnab layout, const QByteArray &conteudo)
{
    if (!CnabDisponivel(banco, layout))
        throw ErroBoleto(QStringLiteral("Layout de retorno do banco %1 não disponível nesta versão.").arg(banco, 3, 10, QLatin1Char('0')).toStdString());
    QStringList l;
    const int tam = layout == LayoutCnab::C240 ? 240 : 400;
    for (const QByteArray &b : conteudo.split('\n')) {
        QString x = QString::fromLatin1(b);
        while (x.endsWith(u'\r'))
            x.chop(1);
        if (x.trimmed().isEmpty())
            continue;
        if (x.size() < tam)
            x = x.leftJustified(tam, u' ');
        l << x;
    }
    return layout == LayoutCnab::C240 ? retorno240(banco, l) : retorno400(banco, l);
}

QString NossoNumeroSemDigito(int banco, LayoutCnab layout, const QString &nn)
{
    QString d = SoDigitos(nn);
    const bool comDigito = !(layout == LayoutCnab::C400 && banco == 341) && !(banco == 1 && d.size() == 17);
    if (comDigito && banco == 237 && layout == LayoutCnab::C400)
        d = SoDigitos(nn.trimmed().left(nn.trimmed().size() - 1));
    else if (comDigito && !d.isEmpty())
        d.chop(1);
    if (banco == 1 && d.size() >= 17)
        d = d.right(10);
    while (d.startsWith(u'0'))
        d.remove(0, 1);
    return d;
}

} // namespace boleto
