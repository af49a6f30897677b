#pragma once
// Which columns of a data grid each company shows, kept in GRID_COLUNA_CONFIG. The grid
// identifier is a constant of the program (never the control's name), so renaming the grid
// keeps the customers' settings.

#include <QString>

class TGradeBS;

extern const QString GRID_PRODUTOS; // "PRODUTOS"

class TGridColunas {
public:
    TGridColunas() = delete;
    static void DefinirPadrao(const QString &aGridId, const QString &aCampos);
    static void DefinirRotulo(const QString &aGridId, const QString &aCampo, const QString &aRotulo);
    static bool Padrao(TGradeBS *aGrid, const QString &aGridId, int aIndice);
    static QString Rotulo(TGradeBS *aGrid, const QString &aGridId, int aIndice);
    static int IndiceDoCampo(TGradeBS *aGrid, const QString &aCampo);
    static int QtdVisiveis(TGradeBS *aGrid);
    static void Aplicar(TGradeBS *aGrid, const QString &aGridId);
    static void Gravar(TGradeBS *aGrid, const QString &aGridId, const QString &aIgnorar = QString());
    static void Restaurar(TGradeBS *aGrid, const QString &aGridId);

    // A column's key: its field name trimmed and in upper case ("" = no field).
    static QString CampoDaColuna(TGradeBS *aGrid, int aIndice);
    // The registered default of a grid ("" when none), for tests.
    static QString PadraoRegistrado(const QString &aGridId);
    static void EsquecerRegistros();
};
