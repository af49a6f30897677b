#pragma once
// An editable list of rows (field maps) for the service-order registers' grids: each column is
// bound to a field, coded columns show their labels and take a label or a code (a refusal goes
// to the program's exception hook and the cell keeps its value), and every row remembers
// whether it was changed or is new until the screen saves it.

#include "services/orders/OSTiposEditor.h"

#include <QAbstractTableModel>
#include <vector>

class TModeloLinhasOS : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TColuna {
        QString Campo;
        QString Titulo;
        const os::TTraducaoOS *Traducao = nullptr;
        bool SomenteLeitura = false;
    };
    enum TEstado { Limpa, Alterada, Nova };

    explicit TModeloLinhasOS(std::vector<TColuna> colunas, QObject *pai = nullptr);

    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(FLinhas.size()); }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(FColunas.size()); }
    QVariant data(const QModelIndex &i, int role) const override;
    bool setData(const QModelIndex &i, const QVariant &v, int role) override;
    QVariant headerData(int s, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &i) const override;

    void Carregar(std::vector<QVariantHash> linhas);
    int Acrescentar(const QVariantHash &linha); // a new row; its index
    void Remover(int linha);
    QVariantHash &Linha(int i) { return FLinhas[size_t(i)]; }
    const QVariantHash &Linha(int i) const { return FLinhas[size_t(i)]; }
    TEstado Estado(int i) const { return FEstados[size_t(i)]; }
    void MarcarLimpa(int i);
    void Atualizou(int i);
    bool Pendente() const;          // some row changed or new
    int PrimeiraPendente() const;   // -1 without one
    int Procurar(int codigo) const; // by CODIGO, -1 when absent
    int ColunaDoCampo(const QString &campo) const;
    // Cancels every pending edit: new rows go, changed ones take their stored values back.
    void Descartar();

private:
    std::vector<TColuna> FColunas;
    std::vector<QVariantHash> FLinhas, FOriginais;
    std::vector<TEstado> FEstados;
};

// Rows of a statement as field maps (upper-case names).
std::vector<QVariantHash> LinhasDaConsultaOS(const QString &aSql, const QVariantHash &aParametros = {});
