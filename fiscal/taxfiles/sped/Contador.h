#pragma once
// The accountants who sign the company's tax files (CONTADOR): the active company's list, the
// new row, the checks and the save. No widget here: the window lives in fiscal/taxfiles/ui.

#include "registers/auxiliares/CadastrosAuxiliares.h"

#include <QString>
#include <QStringList>
#include <QVector>

class TDados;
namespace db { class Connection; }

namespace sped {

struct TContador {
    qint64 Codigo = 0;
    QString Nome, Cpf, Crc, Endereco, Numero, Bairro, Cep, Uf, Fone, Email;
    int CodMun = 0;   // IBGE city code (CIDADE.CODIGO); 0: none chosen
    qint64 Empresa = 0, Usuario = 0;
};

// The active company's accountants. The code column takes a whole number; the name column the
// start of the name, or any part of it when the company's PESQUISA_POR_PARTE is "S". The typed
// text reaches the database only as a parameter.
QVector<TContador> ListarContadores(TDados &d, const cadastros::TBusca &b);
// A new one: the largest code plus one, the active company, the user.
TContador NovoContador(TDados &d);

// The field a refused save puts the focus on.
enum class TCampoContador { Nenhum, Nome, Cpf };
// The CPF without blanks, ".", "-" and "/".
QString CpfLimpo(const QString &cpf);
// The CEP as stored: its digits only ("12.345-678" gives "12345678").
QString CepSemMascara(const QString &cep);
// The checks of a save in order ("Falta preencher" / "Digite o Nome!", "Falta preencher" /
// "Digite o CPF do contador (11 dígitos)!", "Atenção" / the length), each a warning; the field
// at fault, Nenhum when the row may be saved.
TCampoContador ValidarContador(const TContador &c);
// Checks, then writes (the CPF as typed, FK_USUARIO the user) and commits. A new row takes the
// next code (again when another terminal took it first); an accountant of another company is
// never written. False (and the field in `foco`) when refused; a database failure throws.
bool GravarContador(TDados &d, TContador &c, bool novo, TCampoContador *foco = nullptr);

// The e-mail addresses of a company's accountants, by code, blanks and repeats left out.
QStringList EmailsDosContadores(db::Connection &c, int empresa);

// The city list of the form: CODIGO, DESCRICAO and UF by DESCRICAO.
struct TCidadeContador {
    int Codigo = 0;
    QString Descricao, Uf;
};
QVector<TCidadeContador> ListarCidades(db::Connection &c);
// The 27 state abbreviations in alphabetical order.
const QStringList &UfsContador();

} // namespace sped
