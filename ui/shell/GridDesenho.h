#pragma once
// One look for every data grid: zebra rows, the current row in blue with a bar at its left
// edge, hover highlight, money formatting, grey zeros, coloured badges, action glyphs and
// rounded cells. Screens call these routines from their grid's cell drawing; TGradeBS
// (GradeBS.h) applies them by itself.

#include "ui/Tema.h"

#include <QRect>
#include <QString>
#include <QStyle>
#include <QVariant>

class QAbstractItemModel;
class QPainter;
class QTableView;
class TGradeBS;

// Colours of the grid look.
constexpr TCor GR_TEXTO = 0x212529, GR_CORRENTE = 0xE7F1FF, GR_SOBRE = 0xCCF2FF, GR_IMPAR = 0xF7F7F7,
               GR_FUNDO = 0xFFFFFF, GR_BARRA = 0x0D6EFD, GR_ZERO = 0xB4B4B4, GR_VAZIO = 0x6C757D,
               GR_FIXO = 0xF8F9F9, GR_BORDA_ARRED = 0xA0A0A0, GR_SELEC_ARRED = 0xFFE5CC,
               GR_LINHA = 0xE3E7EA;

// Kind of a field, from the value the model gives (db::Decimal and double are value fields).
enum class TTipoCampo { Desconhecido, Texto, Valor, Inteiro, Data, Booleano };
TTipoCampo TipoDoValor(const QVariant &v);

// A field of the current cell as the painting routines see it.
struct TCampoGrade {
    QString Nome;         // field name, upper case
    TTipoCampo Tipo = TTipoCampo::Desconhecido;
    QVariant Valor;       // null for SQL NULL
    QString Formato;      // display format of a numeric field ("" = none)
    bool Existe = false;  // the column has a field
    QString TextoExibido() const; // the field's display text
    bool VazioOuZero() const;
};

// Number formatting with a display-format pattern (",0.00", "#,##0.000", "R$ ,0.00"),
// Brazilian separators. Exact for db::Decimal.
QString FormatarNumero(const QVariant &valor, const QString &formato);

enum TModeloGrade { gmLista, gmCadastro };

bool DataSetVazio(const QAbstractItemModel *m);
bool GradeVazia(const QTableView *g);
bool LinhaCorrente(const QTableView *g, const QRect &celula, QStyle::State estado);
bool MouseSobreALinha(const QTableView *g, const QRect &celula);
bool MouseSobreACelula(const QTableView *g, const QRect &celula);
void PintarCelulaArredondada(QPainter &p, const QTableView *g, const QRect &celula, bool impar,
                             bool selecionado);
bool EhNumeroDeValor(const TCampoGrade &c);
bool EhColunaDeMoeda(const TCampoGrade &c);
bool EhNomeDeMoeda(const QString &nome);
QString FormatoDoCampo(const TCampoGrade &c);
void RepintarBarraDaLinha(QPainter &p, const QRect &celula, int colunaDados, bool corrente);
bool EhNumeroInteiro(const TCampoGrade &c);
bool EhDataOuHora(const TCampoGrade &c);
bool EhColunaCentradaNaLista(const TCampoGrade &c);
QString TextoDaCelulaDeLista(const TCampoGrade &c, bool &cinza);
// Cell of the register look / content of the list look. alinhamento: the column's
// alignment (Qt::AlignLeft means left-aligned); the default drawing writes the text.
void PintarCelulaDeValor(QPainter &p, const QRect &celula, int colunaDados, const TCampoGrade &c,
                         Qt::Alignment alinhamento, bool corrente);
void PintarConteudoLista(QPainter &p, const QRect &celula, int colunaDados, const TCampoGrade &c,
                         Qt::Alignment alinhamento, bool corrente);
// Default drawing of a cell's text (what the base grid does): one line, ellipsis.
void PintarTextoPadrao(QPainter &p, const QRect &r, const QString &texto, Qt::Alignment alinhamento);
void CentralizarTitulosDaLista(TGradeBS *g);
void PintarFundoModeloNoCanvas(QPainter &p, const QRect &celula, int colunaDados, bool vazia,
                               bool corrente, bool sobre, int registro, bool negrito);
void PintarFundoLista(QPainter &p, const QTableView *g, const QRect &celula, int colunaDados,
                      int registro, bool corrente, bool negrito);
void PintarFundoListaComFoco(QPainter &p, const QTableView *g, const QRect &celula, int colunaDados,
                             int registro, bool corrente, bool negrito);
void AplicarGradeModelo(QTableView *g);
void PintarAcaoNaCelula(QPainter &p, const QTableView *g, const QRect &celula, const QString &glifo,
                        const QString &textoAlternativo, const QString &legenda, TCor cor, int tamanhoPt,
                        bool sobre);
void PintarPastilhaNaCelula(QPainter &p, const QRect &celula, const QString &texto, TCor cor);
