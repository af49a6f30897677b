#pragma once
// Turns receipt text written in the printer tag language ("<n>", "</ce>", "</linha_simples>",
// "<qrcode>...</qrcode>", "</corte>" ...) into the bytes the printer takes.
//
// Tags are not case-sensitive. Text between "<" and ">" that is not a known tag is printed
// as it is ("<<Obrigado>>" stays); "<lt>" prints a "<". Each input line ends with a line feed
// when it printed text or was empty; a line made only of tags adds no blank line.
//
// Only the system's own templates speak tags: every text that comes from data (product and
// customer names, notes, addresses...) goes through escapaTexto before it joins tagged text,
// so a product named "<abre_gaveta>" is printed, not obeyed.
#include "ImagemRaster.h"
#include "PaginaCodigo.h"

#include <QByteArray>
#include <QString>

namespace impressao {

// Command language of the printer model. Every ESC language is decoded with the
// ESC/POS command set; Texto prints plain text (tags give no control bytes).
enum class LinguagemComando { Texto, EscPos, EscDaruma, EscBema, EscDiebold, EscVox, EscPosStar,
                              EscZJiang, EscGPrinter, EscEpsonP2 };

enum class Alinhamento : quint8 { Esquerda = 0, Centro = 1, Direita = 2 };

struct ConfigDecodificador
{
    LinguagemComando linguagem = LinguagemComando::EscPos;
    PaginaCodigo pagina = PaginaCodigo::CP850;
    int colunas = 42;               // normal font
    int linhasEntreCupom = 5;       // fed before a cut and by "</pular_linhas>"
    int espacoEntreLinhas = 0;      // 0: printer default (ESC 2), otherwise ESC 3 n
    bool cortaPapel = true;         // false: cut tags only feed the paper
    bool cortePadraoParcial = true; // what "</corte>" does
    // QR code: type 1 or 2 (model), module width 1..16, error level 0..3 (L, M, Q, H)
    int qrTipo = 2;
    int qrLargura = 4;
    int qrErro = 0;
    bool qrComoImagem = false;      // print the QR code as a raster image drawn here
    // Bar codes: 0 keeps the printer's own width and height
    int barraLargura = 0;
    int barraAltura = 0;
    bool barraMostraCodigo = false;
    // logo stored in the printer ("</logo>"): key codes and scale
    int logoKc1 = 32;
    int logoKc2 = 32;
    int logoEscalaX = 1;
    int logoEscalaY = 1;
    // cash drawer pulse, in milliseconds
    int gavetaLigadoMs = 50;
    int gavetaDesligadoMs = 500;

    int colunasExpandida() const { return colunas / 2; }
    int colunasCondensada() const { return colunas * 4 / 3; }
    bool escPos() const { return linguagem != LinguagemComando::Texto; }
};

// Text from data made safe to join tagged text: each "<" becomes "<lt>", so nothing in it
// reads as a tag (inside the content of a QR or bar code tag too).
QString escapaTexto(const QString &texto);

class DecodificadorTags
{
public:
    explicit DecodificadorTags(const ConfigDecodificador &config);

    // Code page and line spacing; sent when the printer is opened and after "</zera>".
    QByteArray inicializacao() const;

    // Decodes one print job. The job ends with every style switched off and left
    // alignment, so the next job starts clean.
    QByteArray decodifica(const QString &texto);

    QByteArray comandoCorte(bool parcial) const;
    QByteArray comandoGaveta(int gaveta) const;  // gaveta 1 or 2
    QByteArray comandoImagem(const ImagemMono &imagem, Alinhamento alinhamento) const;

    const ConfigDecodificador &config() const { return m_cfg; }

private:
    struct Estado;
    ConfigDecodificador m_cfg;
};

} // namespace impressao
