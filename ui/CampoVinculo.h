#pragma once
// The link between a data-aware control and one field of a record. Controls
// read and write the field through it and hear when the record moves or the
// field changes; an adapter binds it to a dataset, and TVinculoMemoria keeps
// the value in memory (tests, screens without a dataset).

#include <QObject>
#include <QVariant>

class TVinculoCampo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when the field does not exist (no dataset, unknown field name).
    virtual bool Existe() const = 0;
    virtual QVariant Ler() const = 0;
    // Puts the record into edit state when needed and writes; false when it cannot.
    virtual bool Gravar(const QVariant &valor) = 0;
    virtual bool SomenteLeitura() const = 0;

signals:
    // The record moved or the field changed.
    void Mudou();
    // The record is about to be posted: controls write their pending value.
    void AntesDeGravar();
};

class TVinculoMemoria : public TVinculoCampo {
    Q_OBJECT
public:
    using TVinculoCampo::TVinculoCampo;
    bool Existe() const override { return FExiste; }
    QVariant Ler() const override { return FValor; }
    bool Gravar(const QVariant &valor) override {
        if (FSomenteLeitura || !FExiste) return false;
        FValor = valor;
        ++FGravacoes;
        return true;
    }
    bool SomenteLeitura() const override { return FSomenteLeitura; }

    // Changes the value from outside (as a dataset moving would) and notifies.
    void Definir(const QVariant &valor) {
        FValor = valor;
        emit Mudou();
    }
    void PorSomenteLeitura(bool v) { FSomenteLeitura = v; }
    void PorExiste(bool v) { FExiste = v; }
    void Postar() { emit AntesDeGravar(); }
    int Gravacoes() const { return FGravacoes; }

private:
    QVariant FValor;
    bool FSomenteLeitura = false;
    bool FExiste = true;
    int FGravacoes = 0;
};
