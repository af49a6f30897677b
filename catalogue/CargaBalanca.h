#pragma once
// Scale load files of the company in use: the items file itensmgv.txt (113 bytes a line) and the
// nutrition file Nutricionaismgv.txt (90 bytes a line), both in Windows-1252 with CR LF, the PLU
// of each product, the scale price (a running promotion included) and the diagnosis of the load.
//
// A product whose price does not fit the six-digit price field (10.000,00 or more) is left out of
// the load; one whose nutrition value does not fit its field is left out of the nutrition file.
// Both are counted and listed by the diagnosis.

#include "platform/db/Database.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TRelatorioHtml;

namespace balanca {

// Where the PLU came from: 1 the bar code, 2 the scale code, 3 the product code; 0 none.
struct TPlu {
    int Valor = 0;
    int Regra = 0;
};
// `prefixo`: the company's one-character label prefix ("2" when empty).
TPlu PluDoProduto(const QString &codBarra, const QString &codBalanca, const QString &prefixo, qint64 codigo);

// PRECO_PROMO_VAREJO when above 0 and `hoje` lies within the promotion (both days included; an
// empty date never qualifies), else PR_VENDA.
db::Decimal PrecoBalanca(const db::Decimal &prVenda, const db::Decimal &promo, const QDate &inicio, const QDate &fim,
                         const QDate &hoje);

struct TProdutoBalanca {
    int Codigo = 0;
    QString Descricao, CodBarra, Unidade, CodBalanca;
    db::Decimal PrVenda, PrecoPromo;
    QDate InicioPromocao, FimPromocao;
    QString Validade; // VALIDADE_BAL as text (empty when null)
    // Nutrition: CALORIAS, CARBOIDRATOS, PROTEINAS, GORDURAS, GORDURA_SAT, GORDURA_TRANS, FIBRAS,
    // SODIO, PORCAO.
    db::Decimal Nutricao[9];
    QString MedidaCaseira;
};

// The lines without CR LF; an empty answer and `motivo` set when the product is left out.
QByteArray LinhaItensMgv(const TProdutoBalanca &p, int plu, const QDate &hoje, QString &motivo);
QByteArray LinhaNutricional(const TProdutoBalanca &p, int plu, QString &motivo);

// The scale models of the scale-load component, in its order (modToledoMGV7 preselected): their
// files are not written by this version.
QStringList ModelosBalanca();
inline int ModeloPadrao() { return 6; }

struct TForaDaCarga {
    int Codigo = 0;
    QString Descricao, Motivo;
};
struct TResultadoCarga {
    int Incluidos = 0, Ignorados = 0, Nutricao = 0;
    QList<TForaDaCarga> Fora;   // left out for price or nutrition (not for a missing PLU)
    QString ArquivoItens, ArquivoNutricao;
    // "Arquivo gerado com sucesso!" and the counts.
    QString Mensagem() const;
};

// Cleans the folder text (trimmed, no trailing separator) and creates it with its parents.
// Returns the warning or error text (empty when the folder is ready); `erro` tells which.
QString PreparaPasta(QString &pasta, bool &erro);
// The default folder: "balanca" beside the program.
QString PastaPadrao();

// The items file (and the nutrition file when asked) of these products into the ready folder.
TResultadoCarga GerarArquivosToledo(const QList<TProdutoBalanca> &produtos, const QString &prefixo, const QString &pasta,
                                    bool nutricional, const QDate &hoje, const std::function<void(int, int)> &progresso = {});
// Only Nutricionaismgv.txt, for the products given; `r` gets its count, path and the left-out.
void GerarNutricional(const QString &pasta, const QList<TProdutoBalanca> &produtos, const QString &prefixo, TResultadoCarga &r);

class TCargaBalanca {
public:
    TCargaBalanca(db::Connection &c, int empresa);

    // The company's products with a scale code, by code; and its label prefix.
    QList<TProdutoBalanca> Produtos();
    QString Prefixo();

    // Writes itensmgv.txt (and Nutricionaismgv.txt when asked) into the ready folder.
    TResultadoCarga GerarToledo(const QString &pasta, bool nutricional, const QDate &hoje = QDate::currentDate());

    // The diagnosis report's rows; false when there is none.
    bool Diagnostico(TRelatorioHtml &rel, const QDate &hoje = QDate::currentDate());

    // Tests: the progress of the writing (current, total).
    std::function<void(int, int)> Progresso;

private:
    db::Connection &c_;
    int empresa_;
};

} // namespace balanca
