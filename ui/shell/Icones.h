#pragma once
// The program's own icon font, carried inside the program as a resource and loaded once per
// process. Glyphs are single characters of the font's private-use area; the codepoints the
// screens use (and the kit's glyph constants) are translated to the font's own.

#include "ui/Tema.h"

#include <QPixmap>
#include <QString>

class QPainter;

// Family name of the loaded icon font ("" when it could not be loaded).
QString FonteDeIcones();
bool TemIcones();
// For tests: -1 = normal, 0 = behave as if the resource were missing.
void ForcarIcones(int estado);
// The glyph as the icon font draws it.
QString GlifoDoIcone(const QString &glifo);
// Draws one glyph centred in r, antialiased, colour with the given alpha; nothing without the font.
void PintarIcone(QPainter &p, const QRect &r, const QString &glifo, TCor cor, int px, int alfa = 255);
// A transparent square pixmap with the glyph centred at full opacity.
QPixmap BitmapDoIcone(const QString &glifo, TCor cor, int tamanho, int tamanhoGlifo);

// Codepoints used by the side menu, the menu bar and the main window.
extern const QString IC_BARRAS;        // U+F0C9 collapse/expand
extern const QString IC_CHEVRON_BAIXO; // U+F107
extern const QString IC_CHEVRON_DIR;   // U+F105
