#pragma once
// The notification centre: the shop's pending matters as a list of notices, rebuilt on demand
// by a fixed sequence of checks against the database and the disk, with per-company settings
// (a notice switched off, or silenced until a date) in NOTIFICACAO_CONFIG.

#include "platform/db/Database.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace notificacoes {

enum TNivelNotificacao { nvSucesso, nvInfo, nvAviso, nvCritico };

// One notice. A value: the centre's list, its cards and its toasts each hold their own copy,
// so a toast on screen never shows a notice the centre has freed.
struct TNotificacao {
    TNotificacao() = default;
    TNotificacao(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo, const QString &aDetalhe,
                 const QString &aTextoAcao, const QString &aAcaoMenu, bool aFixa);
    QString Id;
    TNivelNotificacao Nivel = nvInfo;
    QString Titulo;
    QString Detalhe;
    QString TextoAcao;
    QString AcaoMenu;
    QDateTime Quando;
    bool Fixa = false;
    bool Lida = false;
    bool TemAcao() const { return !TextoAcao.isEmpty() && !AcaoMenu.isEmpty(); }
};

struct TItemCatalogo {
    QString Id;
    QString Descricao;
};

// Where the centre reads from. By default: the data module's connection, its open company,
// the expiry of the company's A1 certificate (read from the PFX its fiscal settings point at) and
// the program folder.
struct TFonteNotificacoes {
    std::function<db::Connection *()> Conexao;
    std::function<int()> Empresa;
    std::function<QString()> ValidadeCertificado;
    std::function<QString()> PastaPrograma; // with the trailing separator
    std::function<QDate()> Hoje;
};

// The recurring service contracts turned into service orders; answers false with one line per
// failed contract in oMsg. Until the service-order module installs its own, nothing is generated.
using TGerarOSRecorrentes = std::function<bool(int &oGeradas, QString &oMsg)>;
void DefinirGeradorDeRecorrencia(TGerarOSRecorrentes aGerador);

// The expiry, as dd/mm/yyyy, of the A1 certificate the company's fiscal settings point at
// (CAMINHO_CERTIFICADO with its password); empty without one. Throws when the file cannot be read.
QString ValidadeDoCertificadoA1(db::Connection &aConexao, int aEmpresa);

// The certificate's expiry text as dd/mm/yyyy or yyyy-mm-dd; anything else is no date.
QDate LerDataDoCertificado(const QString &aTexto);

class TCentralNotificacoes {
public:
    TCentralNotificacoes();
    explicit TCentralNotificacoes(TFonteNotificacoes aFonte);

    static QList<TItemCatalogo> Catalogo();

    bool LigadaNaEmpresa(const QString &aId);
    bool SilenciadaAte(const QString &aId, QDate &oAte);
    bool Habilitada(const QString &aId);
    void DefinirHabilitada(const QString &aId, bool aValor);
    void SilenciarAte(const QString &aId, int aDias);
    void ReativarAgora(const QString &aId);

    bool Publicar(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo, const QString &aDetalhe,
                  const QString &aTextoAcao, const QString &aAcaoMenu, bool aFixa);
    void Remover(const QString &aId);
    void Avaliar();
    // Counts the consumer receipts in contingency and rejected again and brings their notices in
    // line: gone when none is left, retitled when the number changed, added when new ones came.
    // The rest of the list stays as it is.
    void RecontarNFCe();

    const QList<TNotificacao> &Lista() const { return FLista; }
    int Total() const { return int(FLista.size()); }
    int TotalNaoLidas() const;
    TNivelNotificacao NivelMaximo() const;
    bool TemCritico() const { return NivelMaximo() == nvCritico; }
    void MarcarTodasLidas();

    std::function<void(TCentralNotificacoes *)> AoMudar;

    int EmpresaAtual() const;

private:
    void CarregarConfig();
    void Mudou();
    QDate Hoje() const;
    db::Connection *Conexao() const;
    // Adds a notice at the end of the list during an evaluation, when its id is enabled.
    void Acrescentar(const QString &aId, TNivelNotificacao aNivel, const QString &aTitulo, const QString &aDetalhe,
                     const QString &aTextoAcao, const QString &aAcaoMenu);
    // First row of a counting query: (count, sum); count -1 when there is no row.
    QPair<qint64, db::Decimal> Contar(const QString &aSql);

    void ChecarCertificado();
    void ChecarContagens();
    void ChecarAtualizacao();
    void ChecarIbpt();
    void ChecarRecorrencia();
    void ChecarBackup();
    void ChecarNovidades();

    TFonteNotificacoes FFonte;
    QList<TNotificacao> FLista;
    QHash<QString, bool> FDesligadas;
    QHash<QString, QDate> FSilencio;
    bool FConfigCarregada = false;
    bool FAvaliando = false;
};

// The program's one centre, created on first use.
TCentralNotificacoes &Notificacoes();
void LiberarNotificacoes();

} // namespace notificacoes
