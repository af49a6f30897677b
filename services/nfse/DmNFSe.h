#pragma once
// The one object through which the back office talks to the national NFS-e environment for the
// active company: configuration from the company's settings, the provider choice, emission of a
// DPS, queries by DPS and by key, synchronisation of a row with the environment (its
// cancellation events included), the national cancellation event, deletion of rows that never
// became notes, the XML files and the diagnosis of a configuration.
//
// Providers: none (0) and the national standard (1, "PadraoNacional") only; no municipal
// provider is served in this version, and the automatic choice is the national standard for
// every city. Operations answer through a Boolean (or a result) and a message for the user.

#include "nfse/ClienteNacional.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class TDados;

enum class TRecuperacaoDPS { rdpsRecuperada, rdpsSemNota, rdpsOutraNota, rdpsFalha };

struct TEventoCancelamentoNacional {
    QString Codigo, DataHora, Motivo, ChaveSubstituta, Xml;
};

class TDmNFSe {
public:
    explicit TDmNFSe(TDados &dados);
    ~TDmNFSe();
    TDmNFSe(const TDmNFSe &) = delete;
    TDmNFSe &operator=(const TDmNFSe &) = delete;

    // For the tests: the CA files trusted besides the system's list, and the time limit of a call.
    QStringList CasConfiaveis;
    int TempoLimiteMs = 30000;

    // The national client as the last ConfigurarEmpresa left it (null before).
    nfse::TClienteNacional *Cliente() const { return cliente_.get(); }
    // The answer of the last emission.
    const nfse::TRespostaNFSe &RespostaEmissao() const { return resposta_; }

    bool ConfigurarEmpresa(QString &oMsg);
    bool ProvedorEscolhidoValido(const QString &aProvedor, QString &oMsg);
    static void ListarProvedores(QStringList &aLista);
    QString NomeProvedor() const;
    bool ProvedorEhNacional() const;
    bool LayoutNacional() const;
    bool ProvedorUsaNBS() const;
    bool ProvedorExigeGrupoIBSCBS() const;
    bool AmbienteHomologacao();
    QString SerieRPS();
    int ProximoNumeroRPS();
    // Sends the DPS (built from the billing's group); the answer stays in RespostaEmissao. Raises
    // as the client does (nfse::ErroDocumento before sending; dfe::ErroComunicacao without answer).
    void Emitir(const nfse::TDps &aDps, const QString &aLote = QString());
    bool ConsultarPorRps(int aNumeroRps, const QString &aSerie, QString &oNumeroNFSe, QString &oCodVerif, QString &oMsg);
    bool HidratarNotaOficial(int aNfseMaster, QString &oMsg, bool aConsultarEventos);
    bool CancelarNota(const QString &aNumeroNFSe, const QString &aCodVerif, const QString &aSerieRps, int aNumeroRps,
                      double aValor, const QDateTime &aDataEmissao, const QString &aChaveNacional, const QString &aMotivo,
                      QString &oMsg);
    bool ExcluirRegistroNFSe(int aCodigo, QString &oMsg);
    bool DiagnosticarConfig(QString &oMsg);
    // The DANFSE of a row as PDF ("DANFSE_" + code + ".pdf" in the PDF folder), from our template
    // Relatorio/DanfseNFSe.xml.
    bool GerarPDF(int aNfseMaster, QString &oArquivo, QString &oMsg);
    QString SalvarXmlNFSe(const QString &aXml, bool aCancelamento, const QString &aNumero, int aRps);
    QString RaizNFSe();
    QString RaizNFSePadrao() const;
    QString PastaSchemasPadrao() const;
    void LogDanfse(const QString &aTexto);

    // National keys, DPS recovery and synchronisation.
    static bool NotaNacionalDoRetorno(const QString &aXml, QString &oNumero, QString &oCodVerif, QString &oXmlNFSe);
    static QString ExtrairChaveNacional(const QString &aXml);
    QString GarantirChaveNacional(int aNfseMaster);
    TRecuperacaoDPS RecuperarNotaPelaDPS(int aNfseMaster, QString &oNumero, QString &oMsg);

    // Public for the tests; private in use.
    static bool ChaveNacionalValida(const QString &aChave);
    QString IdDaDps(const QString &aXml, const QString &aSerie, int aNumeroRps);
    static QString IdDaDpsConstruido(const QString &aXml, const QString &aSerie, int aNumeroRps, const QString &aMunicipio,
                                     const QString &aCnpj);
    // The identifier of a signed-to-be DPS text corrected for an alphanumeric CNPJ (letters and digits):
    // the text unchanged when nothing applies.
    static QString CorrigirIdDaDps(const QString &aXml, const QString &aCnpj);
    static bool LerEventoCancelamento(const QString &aXml, const QString &aChave, TEventoCancelamentoNacional &oEvento);
    static QString DecodificarXmlDoEvento(const QString &aTexto);
    static QString ValorDaTag(const QString &aXml, const QString &aTag);
    static QString DataHoraDoEvento(const QString &aTexto);
    static QString DescricaoEventoCancelamento(const QString &aCodigo);
    static bool EventoNacionalProcessado(const QString &aXml);
    static QStringList EventosCancelamentoNacional();
    // 0 found, 1 none, 2 unanswered.
    int ConsultarCancelamentoNacional(const QString &aChave, TEventoCancelamentoNacional &oEvento, QString &oMotivo);
    bool EnviarCancelamentoNacional(const QString &aChave, const QString &aMotivo, QString &oMsg);
    bool RecuperarPendente(int aNfseMaster, const QString &aSituacao, QString &oMsg);
    bool HidratarNotaNacional(int aNfseMaster, QString &oMsg, bool aConsultarEventos);

    QString CampoEmpresa(const QString &aColuna, const QString &aPadrao);
    QString CampoParametro(const QString &aColuna, const QString &aPadrao);

private:
    QString textoErros(const nfse::TRespostaNFSe &r) const;
    QString versaoAplicativo() const;
    void gravarEventoOS(int aOS, const QString &aTexto);

    TDados &d_;
    std::unique_ptr<nfse::TClienteNacional> cliente_;
    nfse::TRespostaNFSe resposta_;
    int provedor_ = 0;        // 0 none, 1 national
    QString municipio_;       // IBGE of the company's city
    QString cnpj_;            // letters and digits
};

// The single instance over the program's data module, made on the first call.
TDmNFSe &DmNFSe();
