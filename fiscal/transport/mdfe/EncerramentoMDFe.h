#pragma once
// The closing of the company's manifests the authority still holds as open, whoever issued them,
// and the reconciliation of the system's transmitted manifests with the authority's open list:
// the rules of the window "MDF-e  não encerrados", without a screen.

#include <QString>
#include <QStringList>
#include <vector>

class TDados;
class TDmMDFe;

struct TContagemConferenciaMDFe {
    int Encerrados = 0, Cancelados = 0, Inconclusivos = 0, NaoConsultados = 0;
    bool Algum() const { return Encerrados + Cancelados + Inconclusivos + NaoConsultados > 0; }
    QString Texto() const;
};

struct TMDFeAberto {
    QString Chave, Protocolo;
};

class TEncerramentoMDFe {
public:
    TEncerramentoMDFe(TDados &dados, TDmMDFe &dm);

    // The open manifests of the company as the last query left them (closed ones out).
    std::vector<TMDFeAberto> Abertos();
    // Asks the authority, refills the list with its answer and, after a completed query (111,
    // 112), reconciles and shows the summary when something was counted. A failed query leaves
    // the company's list empty and raises.
    void Pesquisar();
    // The reconciliation against the authority's open keys.
    TContagemConferenciaMDFe Conferir(const QStringList &abertasNaSefaz);
    const TContagemConferenciaMDFe &UltimaConferencia() const { return conferencia_; }
    // Closes one manifest of the list: true when the authority registered the closing.
    bool Encerrar(const QString &chave, const QString &protocolo);
    // The not-closed request sent last (empty before the first).
    const QByteArray &UltimoPedido() const { return pedido_; }

private:
    TDados &d_;
    TDmMDFe &dm_;
    TContagemConferenciaMDFe conferencia_;
    QByteArray pedido_;
};
