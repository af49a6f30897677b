#pragma once
// Checks one product row before it is saved and lists, in the words of the tax rules, every
// reason why an NF-e or NFC-e with it would be refused. All checks run every time; the row is
// never changed. The product form shows the message and does not save while there is one.

#include "platform/db/Database.h"

#include <QStringList>
#include <QVariantHash>
#include <functional>

namespace produtos {

class TValidadorProdutoFiscal {
public:
    // Second source of valid NCMs (the official nomenclature); may be empty. An exception
    // thrown by it counts as not knowing the code.
    using ValidadorNCM = std::function<bool(const QString &ncm)>;

    // `linha`: the PRODUTO row by upper-case column name (a missing or null column reads as ""
    // or 0). `conexao` answers the IBPT look-up. `crt` is EMPRESA.CRT; `ativarReforma` and
    // `recolheFCP` the company's switches.
    TValidadorProdutoFiscal(const QVariantHash &linha, db::Connection *conexao, ValidadorNCM ncmOficial, int crt,
                            bool ativarReforma, bool recolheFCP);

    // True with an empty message when nothing was found; otherwise false with the heading and
    // one "• " line per problem, in the order found.
    bool Validar(QString &mensagem);
    const QStringList &Erros() const { return erros_; }

private:
    void adicionar(const QString &linha);
    QString texto(const char *coluna) const;
    db::Decimal numero(const char *coluna) const;
    bool presente(const char *coluna) const;
    bool flag(const char *coluna) const;

    void camposObrigatorios();
    void formatoNCM(const QString &ncm);
    void ncmExistente(const QString &ncm);
    void combustivel(const QString &ncm);
    void cstPorCRT();
    void naturezaReceita();
    void precoVenda();
    void cest();
    void icmsST();
    void origem();
    void cstPisCofins();
    void cfop();
    void operacaoInterestadual();
    void classificacaoReforma();
    void monofasicoIBSCBS();
    void devolucaoIBSCBS();
    void exportacaoIBSCBS();
    void fatorConversao();

    QVariantHash linha_;
    db::Connection *conexao_;
    ValidadorNCM ncmOficial_;
    int crt_;
    bool reforma_;
    bool recolheFCP_;
    QStringList erros_;
    QString cst_, csosn_;
};

} // namespace produtos
