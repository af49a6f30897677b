#pragma once
// The income statement of a company for a period, by competence: revenue and cost by the date
// of the sale or invoice, expenses by the date the payable arose. The lines carry the tree in
// their parent ids (RB ... RES, accounts as parent + "~" + account, "~outras", "~juros"); the
// amounts are exact decimals. Json gives the income statement page's data literal ("0.##").

#include "platform/db/Decimal.h"
#include "reports/dashboards/PainelDados.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace db {
class Connection;
class Query;
} // namespace db

namespace paineis {

struct TLinhaDRE {
    QString Id, Pai, Rotulo;
    db::Decimal Valor;
    int Nivel = 0;
    QString Classe; // "titulo", "item", "result"
    int Sinal = 0;
};

struct TLeituraDRE;

struct TContaDRE {
    QString Grupo, Sub, Conta;
    int Qtd = 0;
    db::Decimal Valor;
};

class TDRE {
public:
    explicit TDRE(db::Connection &Conexao) : FConexao(Conexao) {}
    ~TDRE();
    TDRE(const TDRE &) = delete;
    TDRE &operator=(const TDRE &) = delete;

    void Calcular(int Empresa, QDate Ini, QDate Fim);
    void CalcularEvolucao();
    void DefinirAnterior(const TDRE *Anterior) { FAnterior = Anterior; }
    // Reads on the side connections of another statement on the same connection (a period and
    // its comparison open them once); the two must not compute at the same time.
    void CompartilharLeitores(const TDRE &Outra);
    QString Json() const;

    bool EhSimples() const { return FCrt == 1 || FCrt == 4; }
    db::Decimal ReceitaBruta() const;
    db::Decimal Impostos() const;
    db::Decimal Deducoes() const;
    db::Decimal ReceitaLiquida() const;
    db::Decimal CustoMercadorias() const;
    db::Decimal LucroBruto() const;
    db::Decimal DespesasOperacionais() const;
    db::Decimal ResultadoOperacional() const;
    db::Decimal ResultadoFinanceiro() const;
    db::Decimal ResultadoAntesIR() const;
    db::Decimal ResultadoLiquido() const;

    const std::vector<TLinhaDRE> &Linhas() const { return FLinhas; }
    const std::vector<TContaDRE> &Contas() const { return FContas; }
    const QStringList &Avisos() const { return FAvisos; }
    const QStringList &Evolucao() const { return FEvolucao; }
    const QString &Regime() const { return FRegime; }
    const TLinhaDRE *Linha(const QString &Id) const;

    // Today, for the old-period warning (tests fix it).
    QDate Hoje = QDate::currentDate();

private:
    std::unique_ptr<db::Query> AbrirConsulta(const QString &Sql) const;
    void AddLinha(const QString &Id, const QString &Pai, const QString &Rotulo, const db::Decimal &Valor, int Nivel,
                  const QString &Classe, int Sinal);
    void AddContas(const QString &Pai, const QString &Grupo, const QString &Sub, int Sinal);
    void MontarLinhas();
    // The period's rows of a table (with CODIGO, FKEMPRESA and the date column, and an index on
    // FKEMPRESA and the date) cut into n runs of their codes, FIni to FFim.
    std::vector<std::pair<qint64, qint64>> FaixasDoPeriodo(const QString &Tabela, const QString &Data, int n) const;
    // Runs the readings on the own attachment and the side ones at once (FLeitores).
    void Ler(std::vector<TLeituraDRE> &Leituras);
    void Zerar();

    db::Connection &FConexao;
    int FEmpresa = 0;
    QDate FIni, FFim;
    QString FRazao, FCnpj, FRegime;
    int FCrt = 0;
    db::Decimal FVendaLiq, FVendaDesc, FNfeAvVl, FNfeAvDesc, FServVl, FServDesc, FDevVl;
    int FVendaQtd = 0, FNfeAvQtd = 0, FServQtd = 0;
    db::Decimal FImpIcms, FImpPis, FImpCofins, FImpIpi, FImpSt, FImpPlano;
    db::Decimal FCmv, FCmvNfe, FCmvDev, FCustoVlSem;
    int FCustoLinhas = 0, FCustoSem = 0, FCustoLinhasNfe = 0, FCustoSemNfe = 0;
    db::Decimal FDopVendas, FDopAdm, FDopGerais, FDfi, FRfi, FIrp, FSemClasse, FJurosPago, FJurosReceb;
    int FSemClasseQtd = 0;
    int FQNfce = 0, FQNfe = 0;
    db::Decimal FVNfce, FVNfe;
    int FContamN = 0;
    db::Decimal FContamVl;
    std::vector<TLinhaDRE> FLinhas;
    std::vector<TContaDRE> FContas;
    QStringList FDespesas, FEvolucao, FAvisos;
    const TDRE *FAnterior = nullptr;
    // At most eight reads at once (and no more than the cores): the sales and the consumer
    // receipts are read in runs of their codes, each run on pages of its own, beside the short
    // readings. A period and its comparison may share them (CompartilharLeitores): opening a side
    // connection waits for the others being opened, some 7 ms each.
    std::shared_ptr<TLeiturasParalelas> FLeitores = std::make_shared<TLeiturasParalelas>(8, QStringLiteral("DRE"));
};

} // namespace paineis
