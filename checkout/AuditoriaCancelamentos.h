#pragma once
// The five HTML reports over the checkout's audit trail (cancellations and deletions, the
// ranking of who cancels, the items that left the receipts, the money reversed, the cash
// withdrawals) for a period and, from the cash summary, for one batch.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class TDados;
class TRelatorioHtml;

namespace vuk {

class TAuditoriaCancelamentos {
public:
    enum TRelatorio { Cancelamentos, Ranking, Itens, Estornos, Sangrias };

    explicit TAuditoriaCancelamentos(TDados &dados);
    ~TAuditoriaCancelamentos();

    QDate dtIni, dtFim;
    int FLoteFiltro = 0; // 0: every batch
    QString Caption = QStringLiteral("Auditoria de Cancelamentos do VUK");

    // The period from the first day of the month of `hoje` to `hoje`.
    void Iniciar(const QDate &hoje = QDate::currentDate());
    void AjustaFiltro();

    // Builds the report of the button; null when the period is refused (before any query) or
    // when it has no rows (the operator was told). The report's stamp is `Agora` when set.
    std::unique_ptr<TRelatorioHtml> Montar(TRelatorio r);
    // Builds and shows it in the HTML viewer (`Mostrar`, the report's own Abrir by default).
    bool Gerar(TRelatorio r);
    std::function<void(TRelatorioHtml &)> Mostrar;
    QDateTime Agora;

    static QString Botao(TRelatorio r);
    static QString Explicacao(TRelatorio r);
    // The select of the report (tests read it); parameters :INI, :FIM and, with a batch, :LOTE.
    QString Sql(TRelatorio r) const;

private:
    TDados &dados_;
};

} // namespace vuk
