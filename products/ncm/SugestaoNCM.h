#pragma once
// Suggestion of a product's NCM from its description by the outside prediction service (a call,
// then the reading of its event stream under /gradio_api/call/PredictNCM), with the validity of the
// answer checked against the official nomenclature and the answers kept for the program's life.
// HTTPS only; the base address is a setting (VENDAS_PARAMETROS.NCM_SUGESTAO_URL).

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>

namespace ncm {

struct TNCMSugestao {
    QString NCM;
    double Confianca = 0;
};

enum class TNCMDecisao { ndDescartar, ndSugerir, ndAceitar };

struct TNCMResultado {
    bool Sucesso = false;
    QString NCM;
    double Confianca = 0;
    QString DescricaoNCM;
    QVector<TNCMSugestao> Sugestoes;
    bool Vigente = false;
    bool VigenciaConferida = false;
    QString Erro;

    TNCMDecisao Decisao() const;
    int ConfiancaPerc() const;
    QString Resumo() const;
};

struct ConfigNCM {
    QString endereco;       // base address (https), empty: not configured
    QString caConfiavel;    // a CA file trusted besides the system's (a private or test service)
    int conexaoMs = 10000;  // to connect
    int respostaMs = 30000; // for each answer
};

class TNCMResolverService {
public:
    void Configurar(const ConfigNCM &c) { config_ = c; }
    const ConfigNCM &Config() const { return config_; }
    // The in-force check of the official nomenclature; empty: no check is made.
    std::function<bool(const QString &ncm)> FValidadorVigencia;

    TNCMResultado ResolverDetalhado(const QString &texto);
    bool Resolver(const QString &texto, QString &ncm, QString &erro);
    static bool EhGTIN(const QString &s);
    void LimparCache() { FCache.clear(); }
    int TamanhoCache() const { return int(FCache.size()); }

    // Reads the event-stream body of the second request into the result (exposed for tests).
    static void LerEventos(const QString &corpo, TNCMResultado &r);

private:
    void ConsultarAPI(const QString &texto, TNCMResultado &r);
    void ConferirVigencia(TNCMResultado &r);
    ConfigNCM config_;
    QHash<QString, TNCMResultado> FCache;
};

// The program's one service: every screen shares its cache.
TNCMResolverService &NCMResolver();

} // namespace ncm
