/*
 * Turns the terminal's settings, held as text, into the printer object's configuration and sends
 * it receipts, the logo and a test page. The settings come from a callback that is asked again for
 * each configuration or logo, so no values are kept here. One printer object serves all calls and
 * keeps its configuration from one to the next. ConfiguraImpressora can name another port, which
 * ImprimeTexto uses for one receipt and then forgets.
 */
#include "DMImpressao.h"

#include "ErroImpressora.h"

#include <QFileInfo>
#include <QStringList>

namespace impressao {

TDMImpressao::TDMImpressao(FonteDados fonte)
    : m_fonte(std::move(fonte))
{
}

// With no callback set all fields are empty, so the printer type is neither "2" nor "3" and
// nothing gets configured.
TDadosImpressoraTerminal TDMImpressao::dados() const
{
    return m_fonte ? m_fonte() : TDadosImpressoraTerminal{};
}

// Compares the trimmed upper-case name, so " epson " gives EscPos; any other name, an empty one
// included, gives Texto.
LinguagemComando TDMImpressao::linguagemDoModelo(const QString &modelo)
{
    const QString m = modelo.trimmed().toUpper();
    if (m == QLatin1String("EPSON") || m == QLatin1String("ELGIN")) return LinguagemComando::EscPos;
    if (m == QLatin1String("DARUMA")) return LinguagemComando::EscDaruma;
    if (m == QLatin1String("BEMATECH")) return LinguagemComando::EscBema;
    if (m == QLatin1String("DIEBOLD")) return LinguagemComando::EscDiebold;
    if (m == QLatin1String("VOX")) return LinguagemComando::EscVox;
    if (m == QLatin1String("POSSTAR")) return LinguagemComando::EscPosStar;
    if (m == QLatin1String("JIANG")) return LinguagemComando::EscZJiang;
    if (m == QLatin1String("GPRINTER")) return LinguagemComando::EscGPrinter;
    if (m == QLatin1String("EPSONP2")) return LinguagemComando::EscEpsonP2;
    return LinguagemComando::Texto;
}

// Zero and negative numbers pass as they are: " 48 " gives 48, while "4.5" or an empty text gives
// padrao. Range checks are left to the caller.
int TDMImpressao::inteiroOuPadrao(const QString &texto, int padrao)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : padrao;
}

// Type "2" sets the port and the printer settings, "3" the port alone; with any other type the
// values of an earlier configuration stay.
void TDMImpressao::aplicaConfiguracao(const QString &tipo)
{
    const TDadosImpressoraTerminal d = dados();
    const QString tipoImpressora = d.tipoImpressora.trimmed();
    ConfigPosPrinter &cfg = m_posPrinter.config();
    if (tipoImpressora == QLatin1String("2") || tipoImpressora == QLatin1String("3")) {
        // The port keeps its case: device and file names are case-sensitive here.
        cfg.porta = tipo.trimmed().isEmpty() ? d.porta.trimmed() : tipo.trimmed();
    }
    if (tipoImpressora == QLatin1String("2")) {
        ConfigDecodificador &dec = cfg.decodificador;
        dec.linguagem = linguagemDoModelo(d.modelo);
        // The fallback is the speed already configured, so a blank field keeps the current one.
        cfg.configPorta.velocidade = inteiroOuPadrao(d.velocidade, cfg.configPorta.velocidade);
        dec.colunas = inteiroOuPadrao(d.colunas, 42);
        // Zero and negative counts parse as whole numbers and must be caught here, as the decoder
        // works out widths and padding from the columns.
        if (dec.colunas <= 0)
            dec.colunas = 42;
        dec.linhasEntreCupom = inteiroOuPadrao(d.linhasEntreCupom, 5);
        dec.espacoEntreLinhas = inteiroOuPadrao(d.espacoEntreLinhas, 0);
        dec.logoKc1 = inteiroOuPadrao(d.l1, 32);
        dec.logoKc2 = inteiroOuPadrao(d.l2, 32);
        dec.logoEscalaX = inteiroOuPadrao(d.l3, 1);
        dec.logoEscalaY = inteiroOuPadrao(d.l4, 1);
    }
}

void TDMImpressao::ConfiguraImpressora(const QString &tipo)
{
    // Closed before the configuration changes, so that the new port and speed apply when it is
    // opened again.
    m_posPrinter.Desativar();
    m_portaLembrada = tipo;
    aplicaConfiguracao(tipo);
    m_posPrinter.Ativar();
}

void TDMImpressao::ImprimeTexto(const QString &sl)
{
    // Clears the remembered port on every way out, exceptions included, so a kitchen port whose
    // print failed is not used for the next receipt.
    struct LimpaPorta
    {
        QString &porta;
        ~LimpaPorta() { porta.clear(); }
    } limpa{m_portaLembrada};

    ConfiguraImpressora(m_portaLembrada);
    if (!m_posPrinter.config().decodificador.cortaPapel)
        m_posPrinter.CortarPapel(true);
    m_posPrinter.Imprimir(sl);
    m_posPrinter.ConcluirCupom();
}

// Does not configure the printer: the image goes out with the configuration left by an earlier
// call. Another printer type or a missing file returns silently.
void TDMImpressao::ImprimeLogo()
{
    const TDadosImpressoraTerminal d = dados();
    if (d.tipoImpressora.trimmed() != QLatin1String("2"))
        return;
    const QString arquivo = d.logomarca.trimmed();
    if (arquivo.isEmpty() || !QFileInfo(arquivo).isFile())
        return;
    m_posPrinter.ImprimirImagemArquivo(arquivo, Alinhamento::Centro);
    m_posPrinter.ConcluirCupom();
}

// The ruler has 80 characters and is cut to each font's width. Styles last over line breaks, so
// each ruler prints in the font named above it, which is closed only at the start of the following
// line.
QString TDMImpressao::textoTeste(int colunas, int colunasExpandida, int colunasCondensada)
{
    const QString regua = QStringLiteral(
        "....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8");
    QStringList l;
    l << QStringLiteral("</zera>")
      << QStringLiteral("</linha_dupla>")
      << QStringLiteral("FONTE NORMAL: %1 Colunas").arg(colunas)
      << regua.left(colunas)
      << QStringLiteral("<e>EXPANDIDO: %1 Colunas").arg(colunasExpandida)
      << regua.left(colunasExpandida)
      << QStringLiteral("</e><c>CONDENSADO: %1 Colunas").arg(colunasCondensada)
      << regua.left(colunasCondensada)
      << QStringLiteral("</c><n>FONTE NEGRITO</N>")
      << QStringLiteral("<in>FONTE INVERTIDA</in>")
      << QStringLiteral("<S>FONTE SUBLINHADA</s>")
      << QStringLiteral("<i>FONTE ITALICO</i>")
      << QStringLiteral("FONTE NORMAL")
      << QString()
      << QStringLiteral("TESTE DE ACENTOS. ÁÉÍÓÚáéíóú")
      << QString()
      << QStringLiteral("</corte_total>");
    return l.join(QLatin1Char('\n'));
}

void TDMImpressao::TestaImpressora()
{
    // The test page exists to find out whether the printer works: its failure is raised
    // to the screen instead of being hidden.
    try {
        // The arguments below are worked out before ImprimeTexto configures the printer, so the
        // settings must be in place already; ImprimeTexto applies them again.
        aplicaConfiguracao(m_portaLembrada);  // the page shows the columns it will print with
        const TPosPrinter &p = m_posPrinter;
        ImprimeTexto(textoTeste(p.ColunasFonteNormal(), p.ColunasFonteExpandida(), p.ColunasFonteCondensada()));
    } catch (const EImpressora &e) {
        throw EImpressora(QStringLiteral("Falha no teste de impressão: %1").arg(e.mensagem()));
    }
}

} // namespace impressao
