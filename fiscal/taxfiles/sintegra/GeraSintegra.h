#pragma once
// The Sintegra file of one company and period: the period check, the records in file order from
// one grouped query each (50, 53, 54, 61, 61R, the inventory 74 when asked, 75) and the totals
// 90, and the file Sintegra/<mmyyyy>.txt in Windows-1252 with CR LF after every line. Nothing
// is written to the database.

#include "fiscal/taxfiles/sintegra/RegistrosSintegra.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace db {
class Connection;
}

namespace sintegra {

// The company's row as the file takes it.
struct TEmpresaSintegra {
    int Codigo = 0;
    QString Razao, Cnpj, Ie, Endereco, Numero, Complemento, Bairro, Cidade, Uf, Cep, Fone, Responsavel;
    // The company's IE, or "ISENTO" when blank (what the screen shows and record 10 takes).
    QString IeOuIsento() const;
    static TEmpresaSintegra Ler(db::Connection &c, int codigo);
};

struct TParametrosSintegra {
    QDate Inicio, Fim;
    QString Convenio = QStringLiteral("3"), Natureza = QStringLiteral("3"), Finalidade = QStringLiteral("1");
    bool Inventario = false;
    QDate DataInventario;
};

// The outcome of reading the period typed as dd/MM/yyyy.
enum class TPeriodo { Valido, FinalMenorQueInicial, FinalDepoisDeHoje, Invalido };
TPeriodo ConferirPeriodo(const QString &inicial, const QString &final, const QDate &hoje, QDate *inicio = nullptr,
                         QDate *fim = nullptr);
// The dialog title and text of a refused period (empty for a valid one).
QString TituloDoPeriodo(TPeriodo p);
QString TextoDoPeriodo(TPeriodo p);

// Reads a date typed as dd/MM/yyyy whatever the locale; invalid when incomplete or impossible.
QDate LerData(const QString &texto);
QString TextoData(const QDate &data);

class TGeradorSintegra {
public:
    TGeradorSintegra(db::Connection &c, const TEmpresaSintegra &empresa);

    // Every line of the file in order; throws ESintegraValor for a value that cannot be written
    // and db::Error for a failing query. Reads fresh data at every call.
    QStringList Gerar(const TParametrosSintegra &p);
    // The lines of each type of the last Gerar.
    const TTotais90 &Totais() const { return FTotais; }

    // <pasta>/Sintegra/<mmyyyy of the start>.txt
    static QString NomeArquivo(const QString &pastaPrograma, const QDate &inicio);
    // Writes the lines to a temporary file beside the target and renames it over the target at
    // the end (the folder made when missing), so a failure leaves the older file as it was.
    // Throws std::runtime_error with the reason.
    static void Salvar(const QStringList &linhas, const QString &arquivo);
    // The bytes of the file: Windows-1252, CR LF after every line.
    static QByteArray Conteudo(const QStringList &linhas);

    // Called with the query's name ("qry50", "QRY53"...) before it is opened (tests).
    static std::function<void(const QString &)> AntesDaConsulta;

private:
    db::Connection &FConexao;
    TEmpresaSintegra FEmpresa;
    TTotais90 FTotais;
};

} // namespace sintegra
