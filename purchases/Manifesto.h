#pragma once
// Notes issued to the company, as the national environment reports them: the sweep of the
// distribution service by the company's NSU cursor, the fetch of one note by its access key, the
// recipient's events (Confirmação, Desconhecimento...), the download of a note's full XML and the
// list of NFE_MANIFESTO with its counters. Everything the user is told goes through TDialogo;
// everything that happens is logged in category "Manifesto".
//
// Rows are one per (company, key): a key another company already holds is added for this one,
// and only the active company's cursor ever moves, forward only. The hour of rest the authority
// asks after "nothing new" (137) or "misuse" (656) is kept per CNPJ in NFE_DIST_ESPERA, so every
// terminal and every restart honours it.

#include "dfe/ClienteSefaz.h"
#include "dfe/Distribuicao.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantHash>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDados;

namespace manifesto {

// The national environment, with the company's certificate.
class TServicoNacional {
public:
    TServicoNacional(dfe::ConfigSefaz config);
    dfe::Ambiente Ambiente() const { return cliente_.config().ambiente; }
    dfe::RespostaDistribuicao PorNSU(int cUF, const QString &cnpj, const QString &ultNSU);
    dfe::RespostaDistribuicao PorChave(int cUF, const QString &cnpj, const QString &chave);
    dfe::RespostaSefaz Evento(const dfe::EventoNFe &ev);
    // The last distribution answer read (status and reason for a call that then raised).
    int UltimoCStat = 0;
    QString UltimoMotivo;
    const dfe::ClienteSefaz &Cliente() const { return cliente_; }

private:
    dfe::ClienteSefaz cliente_;
    std::unique_ptr<dfe::Assinador> assinador_;
};

// EnderecosSefaz.ini beside the program, [Homologacao] Base: the national services in
// homologation go there too (never in production).
bool AplicarEnderecosNacionaisHomologacao(const QString &pasta, dfe::Ambiente ambiente);

// Situation letters and their labels.
QString RotuloSituacao(const QString &letra);
QString CorSituacao(const QString &letra);

// Grid columns, in order; the value is the list's ordering column.
enum TColuna { CEntrada = 0, CSituacao, CEmissao, CNumero, CChave, CCnpj, CNome, CNsu, CValor };
QString NomeColuna(int coluna);
QString TituloColuna(int coluna);

// Rows the list's model reads at a time.
constexpr int kLinhasPorPagina = 50;

struct TFiltro {
    int empresa = 0;
    int coluna = CEntrada;
    bool decrescente = true;
    QDate inicio, fim;       // invalid: first day of the month / today
    QString busca;
    bool porParte = false;   // EMPRESA.PESQUISA_POR_PARTE 'S'
    int card = 0;            // 0 pending, 1 purchase, 2 accepted, 3 refused, 4 all
};
struct TConsulta {
    QString sql;
    QVariantHash params;
};
// Only letters and digits, no space: what a search may hold.
bool BuscaValida(const QString &texto);
// The index the list walks for an ordering column and direction.
QString IndiceDaOrdem(int coluna, bool decrescente);
// Rows: CODIGO, DT_ENTRADA, SITUACAO, DT_EMISSAO, NUMERO, CHAVE, CNPJ, NOME, NSU, VALOR.
TConsulta SqlLista(const TFiltro &f, const QDate &hoje = QDate::currentDate());
// One row: counts and sums of the five cards (Q0..Q4, V0..V4), same company, period and search.
TConsulta SqlContadores(const TFiltro &f, const QDate &hoje = QDate::currentDate());
QString TextoRodape(int card, qint64 quantidade, bool porData);

// Minutes and moment of the rest still due for the CNPJ; none when a sweep may run.
struct TEspera {
    int minutos = 0;
    QDateTime desde;
};

class TManifesto {
public:
    TManifesto(TDados &dados, TServicoNacional &servico);

    int PausaMs = 1500;                         // between two calls of one sweep
    int EsperaDownloadMs = 1000;
    std::function<void()> ProcessarEventos;     // the screen's message loop, between calls
    std::function<void()> AoMudarLista;         // rows added: the screen reopens its list

    // F3: the sweep of up to 20 calls. False when it did not run (another one running, or the wait).
    bool Buscar();
    bool ConsultarLoteNSU(int cUF, const QString &cnpj, const QString &cursor, int &documentos, int &cStat,
                          QString &xMotivo, QString &ultNSU, QString &maxNSU);
    // Forward only: set only where the stored value (empty as 0) is smaller; empty or not above 0 is never written.
    void AvancarCursorNSU(const QString &nsu, int empresa);
    QString Cursor(int empresa);
    std::optional<TEspera> EsperaPendente(const QString &cnpj);

    // F2 and the purchases list: validates the typed key and fetches it.
    bool LocalizarPorChave(const QString &chave);
    bool ConsultarPorChave(int cUF, const QString &cnpj, const QString &chave);

    // F4 / F5 on row `codigo`: true when the situation was registered.
    bool EnviarManifestacao(int codigo, const QString &chave, const QString &cnpj, dfe::Manifestacao tipo);
    static QString LetraDe(dfe::Manifestacao tipo);

    // F6's steps: the purchase check and the full XML of row `codigo`.
    bool MarcarSeGerouCompra(int codigo, const QString &chave);
    void BaixarXml(int codigo, const QString &chave);
    QByteArray XmlDaLinha(int codigo);

    QString TextoDoRetorno(int cStat, const QString &xMotivo = {}) const;
    bool Homologacao() const;
    static void AvisoManifesto(const QString &texto);
    QString DescricaoNota(int codigo) const;

    // The active company as the service sees it.
    int Empresa() const;
    QString CnpjEmpresa() const;
    int UFEmpresa() const;

    bool Consultando() const { return consultando_; }

private:
    bool InserirLinha(const dfe::DocumentoDistribuido &d, bool limpo, bool gravarJa);
    int InserirLote(const std::vector<const dfe::DocumentoDistribuido *> &docs);
    void MoverCursor(const QString &nsu, int empresa);   // AvancarCursorNSU without the commit
    void GuardarEspera(const QString &cnpj, int cStat);
    void LimparEspera(const QString &cnpj);
    void GravarSituacao(int codigo, const QString &letra);

    TDados &d_;
    TServicoNacional &s_;
    bool consultando_ = false;
};

} // namespace manifesto
