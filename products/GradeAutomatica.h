#pragma once
// The automatic variant grid ("Gerar Grade Automática"): the sizes from the screen's choices, the
// preview texts, and the "Agrupado" generation (the sizes into the product's own grid, in one
// transaction). "Individual" is TCadastroProduto::GerarProdutosPorTamanho.
//
// "Agrupado" with the parent update: each size's balance is an entry "IMPLANTAÇÃO DE SALDO GRADE"
// and the product's balance rises by their total through the stock module, so the balance is its
// old value plus the new movement rows. Declined: the grid rows carry their quantities and no
// movement is written.

#include "platform/db/Database.h"

#include <QStringList>

#include <functional>

class TDados;
class TDMEstoque;

namespace produtos {

class TCadastroProduto;

constexpr int kMaximoTamanhos = 200;

struct TEscolhaGrade {
    bool Numeros = true;
    QString De = QStringLiteral("28"), Ate = QStringLiteral("39");
    bool Dupla = false;
    QString Lista = QStringLiteral("PP,P,M,G,GG,XG");
    QString Cor;
    QString Saldo = QStringLiteral("12");
    bool Individual = false;
};

struct TPreviaGrade {
    bool Valida = false;
    QString Mensagem;      // why nothing can be made (invalid)
    QStringList Tamanhos;
    QString Titulo, Principal, Detalhe;
};

// The sizes and the preview card's texts; at most kMaximoTamanhos sizes.
TPreviaGrade PreviaGrade(const TEscolhaGrade &e);
// "Saldo em cada tamanho" as a whole number (0 when empty or not a number).
int SaldoDaGrade(const QString &saldo);
QString ModoDaGrade(const TEscolhaGrade &e); // "Agrupado" / "Individual"

class TGradeAutomatica {
public:
    TGradeAutomatica(TDados &dados, TDMEstoque &estoque);

    // The refusal when the program's connection is inside a save of its own (empty when free).
    QString Recusa() const;

    // "Agrupado" for a saved product: one PRODUTO_GRADE row per size (the product's description
    // and prices, the colour, the size, the balance; a valid EAN-13 "7898888" code or none),
    // GRADE "S", and with `atualizarPai` the entries and the balance. One transaction; a failure
    // rolls all back and is raised. Answers the new rows.
    struct TLinha {
        int Codigo = 0;
        QString Descricao, Cor, Tamanho, CodBarras;
        db::Decimal Qtd, Preco, PrecoAtacado;
    };
    QVector<TLinha> GerarAgrupado(int produto, const TEscolhaGrade &e, bool atualizarPai);

    // Tests: runs after each size is written (1, 2, ...); a throw rolls everything back.
    std::function<void(int n)> AposTamanho;

private:
    TDados &dados_;
    TDMEstoque &estoque_;
};

} // namespace produtos
