#pragma once
// The field link of the data-aware controls bound to one field of a dataset of our database
// layer: the control shows the current row's value, follows the dataset as it moves, writes
// into the row (putting it in edit) and hands over what it holds just before a post.
// The link must not outlive its dataset; Desligar() lets it go earlier.

#include "ui/CampoVinculo.h"

namespace db { class DataSet; }

class TVinculoDataSet : public TVinculoCampo {
    Q_OBJECT
public:
    TVinculoDataSet(db::DataSet &ds, const QString &campo, QObject *parent = nullptr);
    ~TVinculoDataSet() override;

    bool Existe() const override;
    QVariant Ler() const override;
    bool Gravar(const QVariant &valor) override;
    bool SomenteLeitura() const override;

    void PorSomenteLeitura(bool v) { FSomenteLeitura = v; }
    const QString &NomeCampo() const { return FCampo; }
    void Desligar();

private:
    db::DataSet *FDataSet;
    QString FCampo;
    int FObservador = 0;
    bool FSomenteLeitura = false;
};
