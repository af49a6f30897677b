#pragma once
// HTML report builder: one or more result sets become a self-contained HTML page with the
// company header, title, subtitle and issue line, information lines, one table per section
// (optional group rows, subtotals and a totals footer), summary lines and a signature line,
// and two print layouts (A4 and the 80 mm thermal roll) chosen from buttons on the page.
// The page is written under <program folder>/Relatorio/html and shown in the HTML viewer.
//
// Every text that reaches the page is escaped; totals are exact decimals.

#include "core/data/Consulta.h"
#include "platform/db/Database.h"
#include "platform/db/Decimal.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

enum TAlinRel { raEsquerda, raDireita, raCentro };

struct TColRel {
    QString Titulo;
    QString Campo;
    TAlinRel Alin = raEsquerda;
    QString Formato;
    bool Totalizar = false;
    db::Decimal Total;
    db::Decimal SubTotal;
};

struct TSecaoRel {
    QString Titulo;
    QVector<TColRel> Cols;
    QString Linhas;
    bool ComGrupo = false;
};

struct TResumoRel {
    QString Rotulo;
    db::Decimal Valor;
    bool Destaque = false;
};

// Rows a report reads, from the first to the last, fields by name.
class TFonteRelatorio {
public:
    virtual ~TFonteRelatorio() = default;
    virtual void Primeiro() = 0;
    virtual bool Fim() const = 0;
    virtual void Proximo() = 0;
    virtual bool TemCampo(const QString &nome) const = 0;
    // Null QVariant for SQL NULL.
    virtual QVariant Valor(const QString &nome) const = 0;
};

// A table kept in memory (reports built from computed lines).
class TTabelaMemoria : public TFonteRelatorio {
public:
    explicit TTabelaMemoria(const QStringList &campos) : campos_(campos) {}
    void Adicionar(const QVariantList &valores) { linhas_.push_back(valores); }
    int Quantidade() const { return int(linhas_.size()); }

    void Primeiro() override { atual_ = 0; }
    bool Fim() const override { return atual_ >= int(linhas_.size()); }
    void Proximo() override { ++atual_; }
    bool TemCampo(const QString &nome) const override;
    QVariant Valor(const QString &nome) const override;

private:
    QStringList campos_;
    std::vector<QVariantList> linhas_;
    int atual_ = 0;
    mutable QHash<QString, int> indice_; // name asked -> column (-1: none)
};

class TRelatorioHtml {
public:
    TRelatorioHtml(const QString &aTitulo, const QString &aSubtitulo);
    ~TRelatorioHtml();
    TRelatorioHtml(const TRelatorioHtml &) = delete;
    TRelatorioHtml &operator=(const TRelatorioHtml &) = delete;

    void AddColuna(const QString &aTitulo, const QString &aCampo, TAlinRel aAlin = raEsquerda,
                   const QString &aFormato = QString(), bool aTotalizar = false);
    void DefinirGrupo(const QString &aCampoChave);
    void AddGrupoColuna(const QString &aTitulo, const QString &aCampo, TAlinRel aAlin = raEsquerda,
                        const QString &aFormato = QString());

    void CarregarDataset(TFonteRelatorio &aDS);
    void CarregarDataset(TConsulta &aDS);
    // Runs a select on the data module's connection (or the one given) with the values of
    // its parameters in order; a failing select raises to the caller.
    void ExecutarSQL(const QString &aSQL, const QVariantList &aParams = {});
    void ExecutarSQL(db::Connection &aConexao, const QString &aSQL, const QVariantList &aParams = {});

    void NovaSecao(const QString &aTitulo);
    void AddInfo(const QString &aTexto);
    void AddResumo(const QString &aRotulo, const db::Decimal &aValor, bool aDestaque = false);

    // Writes the page; the file's full path. A failure to write raises std::runtime_error.
    QString GerarArquivo();
    // Writes the page and shows it in the HTML viewer.
    void Abrir();

    QString RotuloAssinatura;
    int QtdLinhas() const { return FQtdLinhas; }
    int QtdGrupos() const { return FQtdGrupos; }
    const QString &Titulo() const { return FTitulo; }

    // The page's text (tests, PDF).
    QString MontaHtml() const;
    // The stamp of the issue line and of the file name; tests fix it.
    QDateTime Agora;

    // "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; attributes also '"' -> "&quot;".
    static QString EscHtml(const QString &s);
    static QString EscAttr(const QString &s);
    // How a value is written in a cell of the given format (not escaped for numbers and dates;
    // text escaped).
    static QString FormatarCelula(const QVariant &valor, const QString &formato);
    // Title in ASCII letters and digits, other runs as one "_" (never first), then
    // "yyyyMMdd_hhmmss" and ".html".
    static QString NomeArquivo(const QString &aTitulo, const QDateTime &quando);
    // <program folder>/Relatorio/html/
    static QString PastaRelatorios();

    // The wait window is shown (tests).
    bool EsperaAberta() const { return FEsperaAberta; }

private:
    void MostrarEspera();
    void FecharEspera();
    void AbreGrupo(TFonteRelatorio &aDS);
    void FechaGrupo();
    static void EscreveSecao(QString &h, const TSecaoRel &s);

    QString FTitulo;
    QString FSubtitulo;
    TSecaoRel FAtual;
    QString FCampoGrupo;
    QVector<TColRel> FGrupoCols;
    std::vector<TSecaoRel> FSecoes;
    QStringList FInfos;
    std::vector<TResumoRel> FResumos;
    int FQtdLinhas = 0;
    int FQtdGrupos = 0;
    bool FEsperaAberta = false;
};
