#pragma once
// Remittances (CBR_REMESSA, its titles' snapshot CBR_REMESSA_TITULOS and the remittance columns of
// CRECEBER): a header with the settings copied at creation, the open slip receivables of the
// active company attached to it in the entry form's own transaction, the CNAB file generated in
// the remittance folder in one transaction, cancelling and marking as processed by the bank.
#include "finance/boleto/ModuloBoleto.h"

#include <QDateTime>
#include <QVariantHash>
#include <memory>

namespace financeiro::boleto {

class TCbrREMESSA {
public:
    TCbrREMESSA(TDados &dados, TdtmCBR &modulo);

    // The next remittance number (from its generator).
    static int GetNewID(TDados &dados, db::Transaction &tx);
    // Instruction code of the file: trimmed, two characters, filled on the left ("7" gives "07").
    static QString Instrucao(const QString &texto);

    // The entry form's work, in a transaction of its own: confirm commits it; closing without
    // confirming rolls it back and releases every title still attached to the remittance.
    class Edicao {
    public:
        // A new header (settings copied; "Erro, não foi localizado registro de configuração para
        // gerar a remessa, favor conferir!" without settings) or an existing one.
        Edicao(TDados &dados, int idRemessa = 0);
        ~Edicao();
        int Id() const { return id_; }
        QString Uuid() const { return uuid_; }
        // Attaches the eligible receivables: this company's open ('A') slip ('B') receivables
        // in no remittance, not sent ('N') or marked for resending ('S'), that have their slip
        // number (NBOLETO); the ones still without it stay out (SemNossoNumero counts them).
        // Returns the listed count.
        int IncluirTitulos();
        int SemNossoNumero() const { return semNumero_; }
        void Excluir(int codigo);
        void Limpar();
        QVector<QVariantHash> Titulos();
        void Confirmar();
        void Fechar();
        bool Confirmada() const { return confirmada_; }

    private:
        TDados &d_;
        std::unique_ptr<db::Transaction> tx_;
        int id_ = 0;
        QString uuid_;
        bool confirmada_ = false, fechada_ = false;
        int semNumero_ = 0;
    };

    // Generates the file of a remittance (one transaction: snapshot, file, header, receivables);
    // returns its full name. Every failure leaves nothing and raises ErroCobranca with
    // "Ocorreu erro na geraçao do arquivo da remessa:\r\n\r\n" and the cause; a second generation
    // is refused with "Arquivo de Remessa já foi gerado!" and the file's name.
    QString GerarArquivo(int idRemessa);
    void Cancelar(int idRemessa);
    void MarcarProcessada(int idRemessa);

    // The list: the active company's remittances not cancelled (order: newest first).
    static QString SQLLista();
    // The printed remittance (Relatorio/RelRemessa.xml).
    relatorio::TRelatorio Relatorio(int idRemessa);

private:
    TDados &d_;
    TdtmCBR &m_;
};

} // namespace financeiro::boleto
