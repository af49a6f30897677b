#pragma once
// The receipt printer module of the three programs: configures the terminal's thermal
// printer from the terminal settings and prints tagged texts, the company logo and the
// printer test page.
#include "PosPrinter.h"

#include <functional>

namespace impressao {

// The terminal row's printer columns (and the company's logo file) as the database holds
// them: text, checked and given their defaults here.
struct TDadosImpressoraTerminal
{
    QString tipoImpressora;     // TIPOIMPRESSORA: "2" printer set here, "3" port only
    QString modelo;             // MODELO
    QString porta;              // PORTA
    QString velocidade;         // VELOCIDADE
    QString colunas;            // COLUNAS (42)
    QString linhasEntreCupom;   // LINHAS_ENTRE_CUPOM (5)
    QString espacoEntreLinhas;  // ESPACO_ENTRE_LINHAS (0)
    QString l1, l2, l3, l4;     // logo key codes (32, 32) and scale (1, 1)
    QString logomarca;          // VENDAS_PARAMETROS.LOGOMARCA: image file of the logo
};

class TDMImpressao
{
public:
    // Read afresh at every configuration, as the terminal row may have changed.
    using FonteDados = std::function<TDadosImpressoraTerminal()>;

    explicit TDMImpressao(FonteDados fonte = {});

    void definirFonteDados(FonteDados fonte) { m_fonte = std::move(fonte); }

    // (Re)configures and activates the printer. `tipo`, when not empty, is the port to use
    // instead of the terminal's (kitchen or bar printer); it is remembered for the next
    // ImprimeTexto. Raises EImpressora when the printer cannot be opened.
    void ConfiguraImpressora(const QString &tipo = {});

    // Prints a tagged text (lines separated by line breaks) as one receipt: the code page
    // once before it, one job on a CUPS queue. Text from data in it goes through
    // escapaTexto. Raises EImpressora.
    void ImprimeTexto(const QString &sl);

    // Prints the company logo centred, only for TIPOIMPRESSORA "2" and an existing file, as
    // a receipt of its own.
    void ImprimeLogo();

    // Prints the test page. A failure is raised (EImpressora) so the screen can say so.
    void TestaImpressora();

    bool Ativo() const { return m_posPrinter.Ativo(); }
    TPosPrinter &PosPrinter() { return m_posPrinter; }

    static LinguagemComando linguagemDoModelo(const QString &modelo);
    // Whole number in the text, or the default when empty or not a whole number.
    static int inteiroOuPadrao(const QString &texto, int padrao);
    static QString textoTeste(int colunas, int colunasExpandida, int colunasCondensada);

private:
    TDadosImpressoraTerminal dados() const;
    void aplicaConfiguracao(const QString &tipo);

    FonteDados m_fonte;
    TPosPrinter m_posPrinter;
    QString m_portaLembrada;
};

} // namespace impressao
