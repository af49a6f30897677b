#pragma once
// Shares a grid's free width among named columns by weight ("CHAVE=55;PROTOCOLO=25;VENDEDOR=20").
class TGradeBS;
class QString;
void AjustaColunasGrid(TGradeBS *grade, const QString &spec);
