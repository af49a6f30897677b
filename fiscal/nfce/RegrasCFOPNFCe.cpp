/*
 * Decides whether the CFOP of each NFC-e item may go out, from a fixed list of accepted codes and
 * a table of state exceptions that also demand a CST or CSOSN. ValidarCFOPNFCe walks the
 * documents, cleans each item's fields and hands them to ValidarItemCFOP, whose message settles
 * the outcome. ToleraRejeicao725 works from the other end: it takes an error text already produced
 * and empties it when the same table accounts for its lines. The table lookup does not trim its
 * arguments, so the functions that read documents do that first.
 */
#include "fiscal/nfce/RegrasCFOPNFCe.h"

#include "base/log/Log.h"
#include "dfe/Documento.h"
#include "products/RegrasItemFiscal.h"

#include <QRegularExpression>

namespace {

// The commas at both ends matter: CFOPAceitoNFCe searches for the code wrapped in commas, so 510
// does not match inside 5101. A code added here also belongs in the refusal text of
// ValidarItemCFOP.
const QString kCFOPsAceitos = QStringLiteral(",5101,5102,5103,5104,5115,5405,5656,5667,5933,");

struct ExcecaoCFOP {
    const char *uf, *cfop, *cst, *csosn, *texto;
};
// The row count is repeated as the loop limit in IndiceExcecaoCFOP, so a new row must raise both.
const ExcecaoCFOP ExcecoesCFOPNFCe[4] = {
    {"RS", "5949", "90", "900", "integracao de meios de pagamento eletronico"},
    {"SP", "5949", "40", "900", "gorjeta / taxa de servico"},
    {"ES", "5949", "90", "900", "gorjeta / taxa de servico"},
    {"CE", "5403", "90", "900", "RE 574.706/PR - STF"},
};

QString OuTraco(const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; }

} // namespace

// Keeps ASCII digits only, so 5.102 becomes 5102; text without digits gives an empty string.
QString SomenteDigitos(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

bool CFOPAceitoNFCe(const QString &cfop)
{
    return !cfop.isEmpty() && kCFOPsAceitos.contains(u',' + cfop + u',');
}

int IndiceExcecaoCFOP(const QString &uf, const QString &cfop)
{
    for (int i = 0; i < 4; ++i)
        if (uf.compare(QLatin1String(ExcecoesCFOPNFCe[i].uf), Qt::CaseInsensitive) == 0 &&
            cfop == QLatin1String(ExcecoesCFOPNFCe[i].cfop))
            return i;
    return -1;
}

QString UFsComExcecaoCFOP(const QString &cfop)
{
    QStringList ufs;
    for (const ExcecaoCFOP &e : ExcecoesCFOPNFCe)
        if (cfop == QLatin1String(e.cfop))
            ufs << QLatin1String(e.uf);
    return ufs.join(QStringLiteral(", "));
}

// An empty CFOP passes. Under an exception row one match is enough, CSOSN or CST: in SP, 5949
// passes with CST 40 or CSOSN 900, but CST 90 without a CSOSN is refused.
void ValidarItemCFOP(const QString &uf, const QString &cfop, const QString &cst, QString &mensagem, int item,
                     const QString &descricao, const QString &csosn)
{
    mensagem.clear();
    if (cfop.isEmpty() || CFOPAceitoNFCe(cfop))
        return;
    const int i = IndiceExcecaoCFOP(uf, cfop);
    if (i < 0) {
        // The wording depends on whether another state has a row for the code: 5403 in SP names
        // CE, while 6102 has no row anywhere and gets the list of accepted codes.
        const QString estados = UFsComExcecaoCFOP(cfop);
        if (!estados.isEmpty())
            mensagem = QStringLiteral("Item %1 (%2): CFOP %3 nao e aceito em NFC-e no estado %4. A NT 2023.003 so libera "
                                      "esse CFOP em NFC-e para: %5.")
                           .arg(item)
                           .arg(descricao, cfop, uf, estados);
        else
            mensagem = QStringLiteral("Item %1 (%2): CFOP %3 nao e aceito em NFC-e. Aceitos: 5101, 5102, 5103, 5104, "
                                      "5115, 5405, 5656, 5667 e 5933.")
                           .arg(item)
                           .arg(descricao, cfop);
        mensagem += QStringLiteral(" Troque o CFOP do produto ou emita esta operacao como ") +
                    QStringLiteral("NF-e modelo 55, onde a regra nao se aplica.");
        return;
    }
    const ExcecaoCFOP &e = ExcecoesCFOPNFCe[i];
    if (!csosn.isEmpty() && csosn == QLatin1String(e.csosn))
        return;
    if (!cst.isEmpty() && cst == QLatin1String(e.cst))
        return;
    // The second arg call fills the remaining places in one pass, so a percent sign in the
    // description is not taken for a place marker.
    mensagem = QStringLiteral("Item %1 (%2): em %3 o CFOP %4 (%5) so vale com CST %6 (regime normal) ou CSOSN %7 "
                              "(Simples). O item esta com CST %8 / CSOSN %9.")
                   .arg(item)
                   .arg(descricao, uf, cfop, QLatin1String(e.texto), QLatin1String(e.cst), QLatin1String(e.csosn),
                        OuTraco(cst), OuTraco(csosn));
}

bool ValidarCFOPNFCe(const std::vector<dfe::Documento> *documentos, QString &mensagem)
{
    mensagem.clear();
    if (!documentos)
        return true;
    bool ok = true;
    for (const dfe::Documento &d : *documentos) {
        if (d.ide.mod != dfe::Modelo::NFCe)
            continue;
        const QString uf = d.emitente.ender.UF.trimmed().toUpper();
        for (std::size_t n = 0; n < d.det.size(); ++n) {
            const dfe::Item &it = d.det[n];
            const QString cst = it.imposto.icms.CST.isEmpty() ? QString() : fiscal::CSTDoisDigitos(it.imposto.icms.CST);
            QString msg;
            // Items count from 1 in the message, the same numbering ToleraRejeicao725 expects in
            // the error text.
            ValidarItemCFOP(uf, SomenteDigitos(it.prod.CFOP), cst, msg, int(n) + 1, it.prod.xProd.trimmed(),
                            it.imposto.icms.CSOSN.trimmed());
            if (!msg.isEmpty()) {
                mensagem += msg + QStringLiteral("\r\n");
                ok = false;
            }
        }
    }
    if (!ok)
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("CFOP recusado antes de transmitir a NFC-e"), mensagem);
    return ok;
}

// The outputs are cleared first, so false leaves all three empty. SP yields 5949, 40 and 900; CE
// yields false, since its row is for 5403.
bool ExcecaoCFOP5949NaUF(const QString &uf, QString &cfop, QString &cst, QString &csosn)
{
    cfop.clear();
    cst.clear();
    csosn.clear();
    const int i = IndiceExcecaoCFOP(uf.trimmed().toUpper(), QStringLiteral("5949"));
    if (i < 0)
        return false;
    cfop = QLatin1String(ExcecoesCFOPNFCe[i].cfop);
    cst = QLatin1String(ExcecoesCFOPNFCe[i].cst);
    csosn = QLatin1String(ExcecoesCFOPNFCe[i].csosn);
    return true;
}

// All or nothing: one line not covered by an exception returns false with erro untouched, because
// lines are removed from a copy. Exactly one document is required, since the item numbers in the
// text are looked up in its items alone.
bool ToleraRejeicao725(const std::vector<dfe::Documento> *documentos, QString &erro)
{
    if (erro.trimmed().isEmpty() || !documentos || documentos->size() != 1 ||
        documentos->front().ide.mod != dfe::Modelo::NFCe)
        return false;
    const dfe::Documento &d = documentos->front();
    const QString uf = d.emitente.ender.UF.trimmed().toUpper();
    QStringList linhas = erro.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    bool removeuAlguma = false;
    // Walking from the end keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = linhas.size() - 1; i >= 0; --i) {
        const QString linha = linhas.at(i);
        if (linha.trimmed().isEmpty()) {
            linhas.removeAt(i);
            continue;
        }
        if (!linha.startsWith(QLatin1String("725-"), Qt::CaseInsensitive))
            return false;
        const qsizetype marca = linha.toUpper().indexOf(QLatin1String("[NITEM:"));
        if (marca < 0)
            return false;
        // Digits are taken from the marker onward, which keeps the 725 prefix out: [nItem:3] gives
        // 3. A number outside the item list leaves cfop empty, which matches no row and makes the
        // function return false.
        const int item = SomenteDigitos(linha.mid(marca)).toInt();
        QString cfop;
        if (item >= 1 && std::size_t(item) <= d.det.size())
            cfop = SomenteDigitos(d.det[std::size_t(item) - 1].prod.CFOP);
        const int e = IndiceExcecaoCFOP(uf, cfop);
        if (e < 0)
            return false;
        linhas.removeAt(i);
        removeuAlguma = true;
        TLog::Aviso(QStringLiteral("Fiscal"), QStringLiteral("rejeição 725 tolerada"),
                    QStringLiteral("UF %1, item %2, CFOP %3 -- %4 (NT 2023.003)")
                        .arg(uf)
                        .arg(item)
                        .arg(cfop, QLatin1String(ExcecoesCFOPNFCe[e].texto)));
    }
    if (!removeuAlguma)
        return false;
    erro.clear();
    return true;
}
