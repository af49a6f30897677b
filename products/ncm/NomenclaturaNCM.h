#pragma once
// The official NCM nomenclature: the published JSON list (codes written with points, description,
// start and end dates) kept in the working folder, refreshed from an address of the settings when
// older than 30 days. Answers whether an 8-digit code exists and whether it is in force.
//
// The file: {"Data_Ultima_Atualizacao_NCM": "...", "Nomenclaturas": [{"Codigo": "0101.21.00",
// "Descricao": "-- Reprodutores de raça pura", "Data_Inicio": "01/04/2022", "Data_Fim": "31/12/9999"}, ...]}

#include <QDate>
#include <QHash>
#include <QString>

namespace ncm {

struct ItemNCM {
    QString codigo;     // digits only
    QString descricao;
    QDate inicio, fim;  // null: open
};

class TNomenclaturaNCM {
public:
    // The file's name in the working folder.
    static QString NomeArquivo() { return QStringLiteral("NomenclaturaNCM.json"); }
    static QString CaminhoPadrao();

    // Reads the published JSON; false with the reason when it does not read. Replaces the list.
    bool Carregar(const QString &arquivo, QString *erro = nullptr);
    bool CarregarDeTexto(const QByteArray &json, QString *erro = nullptr);
    // Reads the list as the portal publishes it for download (Tabela_NCM_Vigente.csv: UTF-8 with
    // BOM, ";" between fields, quoted fields that hold ";", heading lines before the "Código"
    // line). Replaces the list; false with the reason when no code was read.
    bool CarregarCSV(const QString &arquivo, QString *erro = nullptr);
    bool CarregarCSVDeTexto(const QByteArray &csv, QString *erro = nullptr);
    // The file shipped beside the programs, in its folder Tabelas.
    static QString NomeArquivoCSV() { return QStringLiteral("Tabela_NCM_Vigente.csv"); }
    bool Carregado() const { return !itens_.isEmpty(); }
    int Quantidade() const { return int(itens_.size()); }

    // The code (points and blanks ignored) is an 8-digit item of the list.
    bool Existe(const QString &ncm) const;
    // It exists and `data` is between its start and end dates.
    bool EmVigor(const QString &ncm, const QDate &data = QDate::currentDate()) const;
    // What the product's fiscal validator asks: an 8-digit code in force today.
    bool Validar(const QString &ncm) const { return EmVigor(ncm); }
    QString Descricao(const QString &ncm) const;

    // Downloads the file from `url` into `arquivo` when it is missing or older than `dias` days
    // (an empty url refreshes nothing). False with the reason when a needed download failed; the
    // old file then stays.
    static bool AtualizarSeVelho(const QString &url, const QString &arquivo, QString *erro = nullptr, int dias = 30,
                                 const QString &caConfiavel = QString());

    static QString SoDigitos(const QString &s);

private:
    QHash<QString, ItemNCM> itens_;
};

} // namespace ncm
