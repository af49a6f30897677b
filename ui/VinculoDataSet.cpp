/*
 * Turns the dataset's notices into the link's signals and passes reads and writes through to the
 * bound field. A move emits Mudou, a field change does so only when the name matches, and the
 * notice before a post becomes AntesDeGravar. Once Desligar has cleared the pointer, reads give an
 * empty QVariant and writes return false.
 */
#include "VinculoDataSet.h"

#include "platform/db/DataSet.h"

TVinculoDataSet::TVinculoDataSet(db::DataSet &ds, const QString &campo, QObject *parent)
    : TVinculoCampo(parent), FDataSet(&ds), FCampo(campo.trimmed().toUpper())
{
    FObservador = ds.observar([this](db::DataSet::Aviso a, const QString &nome) {
        switch (a) {
        case db::DataSet::Aviso::Moveu:
            emit Mudou();
            break;
        case db::DataSet::Aviso::CampoMudou:
            if (nome.compare(FCampo, Qt::CaseInsensitive) == 0)
                emit Mudou();
            break;
        case db::DataSet::Aviso::AntesDeGravar:
            emit AntesDeGravar();
            break;
        }
    });
}

TVinculoDataSet::~TVinculoDataSet()
{
    Desligar();
}

void TVinculoDataSet::Desligar()
{
    // The null check lets the destructor run after an explicit Desligar().
    if (FDataSet)
        FDataSet->deixarDeObservar(FObservador);
    FDataSet = nullptr;
}

bool TVinculoDataSet::Existe() const
{
    return FDataSet && FDataSet->ativo() && FDataSet->temCampo(FCampo);
}

QVariant TVinculoDataSet::Ler() const
{
    return Existe() ? FDataSet->valor(FCampo) : QVariant();
}

bool TVinculoDataSet::SomenteLeitura() const
{
    return FSomenteLeitura || !FDataSet || !FDataSet->ativo();
}

bool TVinculoDataSet::Gravar(const QVariant &valor)
{
    if (!Existe() || FSomenteLeitura || FDataSet->fim())
        return false;
    // An edit already open is reused, so several fields can be written in one edit.
    if (!FDataSet->emEdicao())
        FDataSet->editar();
    FDataSet->definir(FCampo, valor);
    return true;
}
