#pragma once
// The quick customer register of the delivery sale: one PESSOA row with only what is needed to
// bill and deliver, its defaults, the address from the postal code, the duplicate-name question
// and the required fields. Questions and warnings go through the dialog service.

#include "platform/cep/ClienteCep.h"

#include <QString>
#include <QVariantHash>
#include <QVector>
#include <functional>

class TDados;

namespace vuk {

// The defaults of a new PESSOA row for the company (CODIGO from the largest code plus one).
QVariantHash PessoaRapidaPadrao(TDados &d, int empresa);

// The first required field left blank, as the warning's text ("Digite o NOME!", ...); empty
// when all are filled. Order: name, address, number, district, city, postal code, state.
QString CampoObrigatorioFaltando(const QVariantHash &linha);

// Whether another PESSOA row (not `codigo`) has exactly this name.
bool NomeJaCadastrado(TDados &d, const QString &nome, int codigo);

// Fills the address of the row from the first address found, in upper case; the IBGE code is
// then taken from the city and state (`ibgeDaCidade`) when that knows them. False (row
// unchanged) when nothing was found.
bool AplicarEndereco(QVariantHash &linha, const QVector<cep::EnderecoCep> &achados,
                     const std::function<int(const QString &, const QString &)> &ibgeDaCidade);

class TCadPessoaRapido {
public:
    explicit TCadPessoaRapido(TDados &d);

    // The customer of `codigo` in edit, or a new one with CELULAR1 = the digits of `celular`.
    void Abrir(int codigo, const QString &celular);
    QVariantHash Linha;
    bool Inserindo() const { return estado_ == Estado::Insercao; }
    bool Editando() const { return estado_ != Estado::Navegando; }

    void Definir(const QString &coluna, const QVariant &valor) { Linha.insert(coluna, valor); }
    // Leaving the nickname blank copies the name.
    void SaiuDoApelido();
    // Leaving the city list: MUNICIPIO := the city's description (CIDADE.CODIGO = codMun).
    void SaiuDaCidade(int codMun);
    // Postal-code look-up: "Falha" with the message when it cannot be made, "Nenhum Endereço
    // encontrado" when nothing was found; the address fields change only with an address.
    void BuscarCep(const cep::ClienteCep &cliente);
    // F5: true when the form may close (saved, or nothing being edited); false leaves it open.
    bool Gravar();
    // Esc: asks; true when the operator leaves (the pending edit is dropped).
    bool Sair();

private:
    enum class Estado { Navegando, Edicao, Insercao };
    TDados &d_;
    Estado estado_ = Estado::Navegando;
    QVariantHash original_;
};

// The postal-code service settings of the company's sale parameters (address and key).
cep::ConfigCep ConfigCepDoSistema(TDados &d);

} // namespace vuk
