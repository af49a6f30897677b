#pragma once
// The themed data grid: a table view over an item model (db::QueryModel, fetched in pages)
// that paints every cell with the grid look, adds check-box columns, key-to-text columns,
// an add button ("+") in its corner cell and a text for the empty grid.

#include "GridDesenho.h"

#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class TGradeBS;

enum TAlinhamento { taAutomatico, taEsquerda, taDireita, taCentro };

// One column of the grid, bound to a field of the model by name.
class TColunaBS {
public:
    QString Campo() const { return FCampo; }          // field name as designed
    QString Chave() const { return FCampo.trimmed().toUpper(); }
    int Indice() const { return FIndice; }            // model column, -1 when the field is absent
    TGradeBS *Grade() const { return FGrade; }

    QString Titulo() const { return FTitulo; }
    void PorTitulo(const QString &t);
    TAlinhamento Alinhamento() const { return FAlinhamento; }
    void PorAlinhamento(TAlinhamento a);
    TAlinhamento AlinhamentoTitulo() const { return FAlinhamentoTitulo; }
    void PorAlinhamentoTitulo(TAlinhamento a);
    // Effective alignment: automatic is right for numbers, left for the rest.
    Qt::Alignment AlinhamentoEfetivo() const;
    bool Visivel() const;
    void PorVisivel(bool v);
    int Largura() const;
    void PorLargura(int px);
    bool SomenteLeitura() const { return FSomenteLeitura; }
    void PorSomenteLeitura(bool v) { FSomenteLeitura = v; }
    QString Formato() const { return FFormato; }
    void PorFormato(const QString &f);

    bool Checkbox() const { return FCheckbox; }
    void PorCheckbox(bool v);
    QString ValorMarcado() const { return FValorMarcado; }
    void PorValorMarcado(const QString &v) { FValorMarcado = v; }
    QString ValorDesmarcado() const { return FValorDesmarcado; }
    void PorValorDesmarcado(const QString &v) { FValorDesmarcado = v; }
    QStringList &KeyList() { return FKeyList; }
    QStringList &PickList() { return FPickList; }
    void PorKeyList(const QStringList &l);
    bool Quebra() const { return FQuebra; }
    void PorQuebra(bool v);
    QAbstractItemModel *ListaFonte() const { return FListaFonte; }
    void PorListaFonte(QAbstractItemModel *m);
    QString ListaChave() const { return FListaChave; }
    void PorListaChave(const QString &c) { FListaChave = c; }
    QString ListaTexto() const { return FListaTexto; }
    void PorListaTexto(const QString &c) { FListaTexto = c; }

    void Atribuir(const TColunaBS &outra);
    bool EhLookup() const;
    void EncherDaLista();
    bool TemMapa();
    QString TextoDe(const QString &chave);
    QString ChaveDe(const QString &texto);
    bool Marcado(int linha) const;

    // The field of this column on a row.
    TCampoGrade CampoNaLinha(int linha) const;
    TTipoCampo TipoDoCampo() const;

private:
    friend class TGradeBS;
    void Mudou();
    TGradeBS *FGrade = nullptr;
    QString FCampo;
    int FIndice = -1;
    QString FTitulo;
    TAlinhamento FAlinhamento = taAutomatico;
    TAlinhamento FAlinhamentoTitulo = taAutomatico;
    bool FVisivelProjeto = true;
    int FLarguraProjeto = 0;
    bool FSomenteLeitura = false;
    QString FFormato;
    bool FCheckbox = false;
    QString FValorMarcado = QStringLiteral("S");
    QString FValorDesmarcado = QStringLiteral("N");
    QStringList FKeyList, FPickList;
    bool FQuebra = false;
    QPointer<QAbstractItemModel> FListaFonte;
    QString FListaChave, FListaTexto;
    mutable TTipoCampo FTipo = TTipoCampo::Desconhecido;
};

class TDelegadoGrade : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDelegadoGrade(TGradeBS *grade);
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override;
    QWidget *createEditor(QWidget *pai, const QStyleOptionViewItem &o, const QModelIndex &i) const override;
    void setEditorData(QWidget *editor, const QModelIndex &i) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *m, const QModelIndex &i) const override;

private:
    TGradeBS *FGrade;
};

class TGradeBS : public QTableView {
    Q_OBJECT
public:
    explicit TGradeBS(QWidget *parent = nullptr);
    ~TGradeBS() override;

    void setModel(QAbstractItemModel *m) override;

    // Columns: one per model column, bound by field name. Columns configured before the
    // model is set (Coluna(campo)) keep their settings when the model arrives.
    int QtdColunas() const { return int(FColunas.size()); }
    TColunaBS *ColunaEm(int i) const;                  // by position (model order)
    TColunaBS *Coluna(const QString &campo);            // creates when absent
    TColunaBS *ColunaDoIndice(int colunaModelo) const;  // by model column
    int ColunaDeDados(int colunaModelo) const;          // 0 = first visible column on screen

    TModeloGrade Modelo() const { return FModelo; }
    void PorModelo(TModeloGrade m);
    int AlturaLinha() const { return FAlturaLinha; }
    void PorAlturaLinha(int a);
    bool BotaoIncluir() const { return FBotaoIncluir; }
    void PorBotaoIncluir(bool v);
    QString TextoVazio() const { return FTextoVazio; }
    void PorTextoVazio(const QString &t);
    bool SomenteLeitura() const { return FSomenteLeitura; }
    void PorSomenteLeitura(bool v);

    // Appends a record: the screen's own routine when given, else the model's insertRow.
    std::function<void(TGradeBS *)> OnIncluir;
    // Raised after the grid has drawn a cell, so that a screen can draw over it.
    std::function<void(QPainter &, const QRect &, const QModelIndex &, TColunaBS *, QStyle::State)>
        OnDesenharCelula;

    bool PodeInserir() const;
    void Inserir();
    bool Alternar(const QModelIndex &i);  // check-box toggle; false when refused
    QString TextoDoVazio() const;         // what the empty grid shows
    bool ExibeMais() const;
    QWidget *CantoMais() const { return FCanto; }
    int LinhaSobMouse() const { return FLinhaSobre; }

    // For tests and screens: the field of a model column on a row.
    TCampoGrade CampoEm(int linha, int colunaModelo) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void updateGeometries() override;
    bool edit(const QModelIndex &i, EditTrigger t, QEvent *e) override;

private:
    void Reconstruir();
    void AplicarAltura();
    void MarcarLinhaSobre(int linha);
    friend class TColunaBS;
    std::vector<std::unique_ptr<TColunaBS>> FColunas;
    TModeloGrade FModelo = gmLista;
    int FAlturaLinha = 0;
    bool FBotaoIncluir = true;
    QString FTextoVazio;
    bool FSomenteLeitura = false;
    int FLinhaSobre = -1;
    QWidget *FCanto = nullptr;
    bool FDestruindo = false;
    bool FReconstruindo = false;
};

// Title row of the grid (fixed colour, titles aligned per column).
class TCabecalhoGrade : public QHeaderView {
    Q_OBJECT
public:
    explicit TCabecalhoGrade(TGradeBS *g);
protected:
    void paintSection(QPainter *p, const QRect &r, int secao) const override;
private:
    TGradeBS *FGrade;
};

// Indicator column: the row marker at the current row.
class TIndicadorGrade : public QHeaderView {
    Q_OBJECT
public:
    explicit TIndicadorGrade(TGradeBS *g);
protected:
    void paintSection(QPainter *p, const QRect &r, int secao) const override;
    QSize sizeHint() const override;
private:
    TGradeBS *FGrade;
};
