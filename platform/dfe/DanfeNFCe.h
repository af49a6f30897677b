#pragma once
// The printed NFC-e (DANFE NFC-e): ESC/POS roll through the receipt printer layer, graphic roll and A4
// through QPainter (PDF with QPdfWriter; printers through the print library in ui/).

#include "Documento.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

class QPainter;
namespace impressao { struct ConfigDecodificador; class TPosPrinter; }

namespace dfe {

struct DadosDanfe {
    Documento documento;      // as built (qrCode and urlChave filled)
    QString chave;
    QString protocolo;        // empty: not yet authorised
    QDateTime dhAutorizacao;
    bool cancelada = false;
    QString sistema;          // issuing-system line
    QString site;
    QString logo;             // image file, used when it exists
};

// A DANFE of model 55 is not printed by this layer yet.
class ErroDanfe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One printed line, shared by the roll and the page.
struct LinhaDanfe {
    enum class Tipo { Texto, Separador, Colunas, QrCode, Carimbo };
    Tipo tipo = Tipo::Texto;
    QString texto;            // left part for Colunas
    QString direita;          // right part for Colunas
    int alinhamento = 0;      // 0 left, 1 centre, 2 right
    bool negrito = false;
    bool pequeno = false;     // condensed on the roll, small font on the page
};

std::vector<LinhaDanfe> linhasDanfeNFCe(const DadosDanfe &d, int colunas);

// Tag text for the receipt printer, and the bytes it becomes for a printer configuration.
QString danfeNFCeTags(const DadosDanfe &d, int colunas);
QByteArray danfeNFCeEscPos(const DadosDanfe &d, const impressao::ConfigDecodificador &cfg);
void imprimeDanfeNFCe(impressao::TPosPrinter &impressora, const DadosDanfe &d);

// Draws on a page of the given width in millimetres (80 for the roll, 210 for A4); returns the height used.
double pintaDanfeNFCe(QPainter &p, const DadosDanfe &d, double larguraMm);
// A4 PDF of the receipt.
QByteArray danfeNFCePdf(const DadosDanfe &d);
// Writes the A4 PDF as <folder>/<key>-nfe.PDF and returns its path.
QString gravaDanfeNFCePdf(const DadosDanfe &d, const QString &pasta);
QString nomeArquivoPdf(const QString &chave);
// Prints on a system printer (CUPS): the graphic roll (80 mm) or A4, through the printing the
// program installs below; without it, fails as a printer not available.
void imprimeDanfeNFCeGrafico(const DadosDanfe &d, const QString &impressora, bool a4);
extern std::function<void(const DadosDanfe &d, const QString &impressora, bool a4)> ImpressaoGraficaDanfe;

} // namespace dfe
