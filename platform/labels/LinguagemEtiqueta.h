#pragma once
// Label printer settings as stored in ETIQUETAS (MODELO, DPI, BACKFEED) and what the writers use.

#include "platform/printing/ErroImpressora.h"

#include <QString>
#include <QStringList>

namespace etiquetas {

// Every failure of a label job (settings, data, port) is raised as an EImpressora.
using EEtiqueta = impressao::EImpressora;

enum class TLinguagemEtiqueta { Nenhuma = 0, PPLA = 1, PPLB = 2, ZPLII = 3, EPL2 = 4 };
enum class TDpiEtiqueta { Dpi203 = 0, Dpi300 = 1, Dpi600 = 2 };
enum class TBackFeed { Nenhum = 0, Ligado = 1, Desligado = 2 };
enum class TOrientacaoEtiqueta { Normal = 0, Rotacao270 = 1, Rotacao180 = 2, Rotacao90 = 3 };

// The stored names, in list order: "etqNenhum", "etqPpla", "etqPplb", "etqZPLI", "etqEpl2"
// (the position is the language); "dpi203", "dpi300", "dpi600"; "bfNone", "bfOn", "bfOff".
QStringList NomesLinguagem();
QStringList NomesDpi();
QStringList NomesBackFeed();

// A stored name to its value. Languages also accept "etqZPLII" and the plain names "PPLA",
// "PPLB", "ZPL", "ZPLII", "EPL2" (any case). False when the name is not known.
bool LinguagemDeNome(const QString &nome, TLinguagemEtiqueta &linguagem);
bool DpiDeNome(const QString &nome, TDpiEtiqueta &dpi);
bool BackFeedDeNome(const QString &nome, TBackFeed &bf);
QString NomeLinguagem(TLinguagemEtiqueta linguagem);  // "etqPpla"...
QString TituloLinguagem(TLinguagemEtiqueta linguagem); // "PPLA", "PPLB", "ZPL II", "EPL2", "Nenhum"

int PontosPorPolegada(TDpiEtiqueta dpi); // 203, 300, 600
// Millimetres to printer dots at the resolution, to the nearest dot.
int MmParaPontos(double mm, TDpiEtiqueta dpi);

struct TConfigEtiqueta {
    TLinguagemEtiqueta Linguagem = TLinguagemEtiqueta::Nenhuma;
    TDpiEtiqueta Dpi = TDpiEtiqueta::Dpi203;
    bool LimparMemoria = true;
    int Temperatura = 15;
    int Velocidade = -1;  // -1: the printer's own speed
    TBackFeed BackFeed = TBackFeed::Nenhum;
};

} // namespace etiquetas
