#pragma once
// Scale labels and the classification of what the operator types on the entry line.
//
// A scale prints an EAN-13 of its own: a fixed first digit, the product's PLU, the weight (grams)
// or the total price (cents) and a check digit. Everything here is a pure function of its
// arguments.

#include "catalogue/CodigosBarras.h"
#include "platform/db/Decimal.h"

#include <QChar>
#include <QString>

namespace vuk {

enum TModoValorBalanca { mvbPreco, mvbPeso };

struct TConfigLayoutBalanca {
    QChar Prefixo = QLatin1Char('2');
    int TamanhoTotal = 13;
    int PosicaoPLU = 2;
    int TamanhoPLU = 4;
    int PosicaoValor = 8;
    int TamanhoValor = 5;
    TModoValorBalanca Modo = mvbPeso;
    bool ValidarDV = false;

    int Divisor() const { return Modo == mvbPeso ? 1000 : 100; }

    static TConfigLayoutBalanca PresetPLU4(TModoValorBalanca modo, QChar prefixo);
    static TConfigLayoutBalanca PresetPLU5(TModoValorBalanca modo, QChar prefixo);
    static TConfigLayoutBalanca PresetPLU6(TModoValorBalanca modo, QChar prefixo);
    static TConfigLayoutBalanca Legado(int modeloBalanca, TModoValorBalanca modo, QChar prefixo);
};

struct TResultadoEtiqueta {
    bool Reconhecida = false;
    QString Motivo;
    QString PLU;
    int CodigoProduto = 0;
    QString ValorBrutoTexto;
    TModoValorBalanca Modo = mvbPeso;
    int Divisor = 1000;
    QChar DvInformado;
    QChar DvCalculado;
    bool DvOk = false;

    QString ValorParaExibicao() const;
    QString Resumo() const;
};

struct TResultadoIdentificacao {
    bool Ok = false;
    QString Motivo;
    TModoValorBalanca Modo = mvbPeso;
    int PosicaoValor = 0;
    int TamanhoValor = 0;
    QChar Prefixo = QLatin1Char('2');
    bool Ambiguo = false;
    QString Aviso;

    QString Resumo() const;
};

enum TTipoEntrada {
    tpeVazio,
    tpeInvalido,
    tpeEtiquetaBalanca,
    tpeEan13,
    tpeEan8,
    tpeCodigoBarras,
    tpeCodigoInterno,
    tpeDescricao,
};

struct TEntradaVuk {
    TTipoEntrada Tipo = tpeVazio;
    QString Bruta;
    QString Nucleo;
    QString CodigoBusca;
    bool TemMultiplicador = false;
    QString MultiplicadorTexto;
    TResultadoEtiqueta Etiqueta;

    QString DescricaoTipo() const;
    QString Resumo() const;
};

bool ApenasDigitos(const QString &texto);
// The EAN-13 check digit of exactly 12 digits (catalogue/CodigosBarras.h).
using catalogo::DigitoVerificadorEAN13;
TResultadoEtiqueta LerEtiquetaBalanca(const QString &codigo, const TConfigLayoutBalanca &layout);
// Price in reais and weight in kilograms printed on the same label.
TResultadoIdentificacao IdentificarLayoutBalanca(const QString &codigo, const db::Decimal &preco,
                                                 const db::Decimal &peso);
TEntradaVuk InterpretarEntradaVuk(const QString &entrada, const TConfigLayoutBalanca &layout);

// The checkout's layout from the sale parameters: model 3 labels carry the price.
TConfigLayoutBalanca ConfigBalancaLegado(int modeloBalanca, const QString &prefixo);

} // namespace vuk
