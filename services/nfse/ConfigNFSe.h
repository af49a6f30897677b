#pragma once
// The rules of the NFS-e settings form: what it shows (the company's NFS-e columns, the operation
// indicators, the rate's status line, the default folders), the checks before saving and the
// save itself (credentials sealed), and the test's answer. No widgets.

#include <QDate>
#include <QString>
#include <QStringList>

class TDados;
class TDmNFSe;

struct TDadosConfigNFSe {
    QString Usuario, Senha, Chave, Frase, ChaveAut;   // revealed for the form, sealed when saved
    QString Serie = QStringLiteral("1");
    int Ambiente = 1;                                 // 0 production, 1 homologation
    QString Provedor;                                 // empty: automatic
    QString CIndOp = QStringLiteral("050101");
    QString Aliquota;                                 // as typed ("6.5"); empty: none
    QDate AliquotaData;
    QString PastaNFSe, PastaPDF, PastaSchemas;
};

// The field a refused save points at.
enum class TCampoConfigNFSe { Nenhum, Provedor, Serie, PastaSchemas, PastaNFSe, PastaPDF };

struct TInfoAliquota {
    QString Texto;
    bool Alerta = false;   // shown in orange
};

class TConfigNFSe {
public:
    explicit TConfigNFSe(TDados &dados);

    TDadosConfigNFSe Carregar();
    // Checks and saves; false with the warning's text and the field (nothing saved), or with an
    // error text (oErro true: the save failed and was rolled back).
    bool Gravar(const TDadosConfigNFSe &c, TDmNFSe &dm, QString &oMsg, TCampoConfigNFSe &oCampo, bool &oErro);
    // After a save: configure and diagnose; the text of the test's answer.
    static QString Testar(TDmNFSe &dm, const QString &textoAmbiente);

    // "Empresa: <name>  -  Municipio: <city>/<UF>".
    QString Cabecalho();
    // The indicators as "code - description", in the table's order.
    static QStringList ItensCIndOp();
    // The item of a stored code: the table's, else code + " - (codigo fora da tabela local)".
    static QString ItemCIndOp(const QString &codigo, bool *foraDaTabela = nullptr);
    static TInfoAliquota InfoAliquota(const QString &aliquota, const QDate &revisao, const QString &crt,
                                      const QDate &hoje = QDate::currentDate());
    // The rate typed, "." or "," as the decimal separator; 0 when it does not read.
    static QString AliquotaNormalizada(const QString &texto);
    QString Crt();

private:
    TDados &d_;
};
