#pragma once
// The catalogue's four small registers (groups, units, active ingredients, brands) without a
// screen. Each edits the data module's shared query of its table, which keeps the register's
// last list and row for whoever opened it. Groups are the company's own.

#include "platform/db/DataSet.h"

#include <QString>

class TDados;

namespace cadastros_catalogo {

enum class TTipoCadastro { Grupo, Unidade, Principio, Marca };

// What differs between the four.
struct TDefinicao {
    QString Classe, Titulo, Tabela, Menu; // Menu empty: no rights (every button works)
    QString TituloCodigo;                 // "Código" or "Sigla"
    QString Relatorio, Conjunto;          // template file and its dataset
    bool CodigoNumerico = true;
    bool TemAtivo = false;
    bool DescricaoPorParte = false; // the company's PESQUISA_POR_PARTE applies
    bool SairNaLista = false;       // Esc closes from the list
    bool PerguntaAoCancelar = false;
    int TamanhoDescricao = 35;
};
const TDefinicao &Definicao(TTipoCadastro tipo);

class TCadastroCatalogo {
public:
    TCadastroCatalogo(TDados &dados, TTipoCadastro tipo);
    const TDefinicao &Def() const { return def_; }
    db::DataSet &Consulta() { return ds_; }

    // The list: by code (coluna 0) or description (1), the typed text, the direction.
    void Listar(int coluna, const QString &texto, bool decrescente);
    // The statement Listar runs, with its parameters (tests read it).
    QString SqlLista(int coluna, const QString &texto, bool decrescente, QVariantHash &p) const;

    void Novo();
    bool Alterar(); // false on an empty list
    // "" when written and committed; else the warning ("Digite a Sigla !", "Digite o Descrição!")
    // and the field it is about ("CODIGO" or "DESCRICAO").
    QString Gravar(QString *campo = nullptr);
    void Cancelar();

private:
    TDados &d_;
    TDefinicao def_;
    db::DataSet &ds_;
};

} // namespace cadastros_catalogo
