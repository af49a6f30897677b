#pragma once
// The checks an EFD file's month goes through before it is written: 17 read-only queries over
// the run's staging rows (SPED_*), the accountant, the staged products and participants and the
// company's SPED settings, each turned into findings with what to correct. It changes no data
// and decides nothing: the generation screens show the findings and the user chooses.
//
// A check whose query cannot run on this database (an older schema without a table or column)
// becomes one informative "CHECAGEM" finding and the next check runs.

#include "platform/db/Decimal.h"

#include <QString>
#include <QVariantHash>
#include <QVector>

#include <functional>

namespace db { class Connection; class Query; }

namespace sped {

enum TInconsistenciaSeveridade { isCritica, isAviso, isInfo };

struct TInconsistencia {
    TInconsistenciaSeveridade Severidade = isInfo;
    QString Categoria;   // CADASTRO, PRODUTO, DOCUMENTO, ITEM, CONFIGURACAO, REGIME or CHECAGEM
    QString Titulo;
    QString Descricao;
    QString Detalhes;    // one line per record, each ended by CR LF (a few checks: one line without)
};

class TSpedPreValidator {
public:
    // The connection is the caller's (not owned); nothing is opened here.
    TSpedPreValidator(db::Connection &Conexao, int CodSped, int Empresa);
    TSpedPreValidator(const TSpedPreValidator &) = delete;
    TSpedPreValidator &operator=(const TSpedPreValidator &) = delete;

    // Empties the list and runs the 17 checks in their order; the list is the validator's own
    // and stays valid until the next Validar or the validator's end.
    const QVector<TInconsistencia> &Validar();

    static QString SeveridadeStr(TInconsistenciaSeveridade Sev);
    // "#,##0.00" with the decimal comma and the thousands point, whatever the machine's locale.
    static QString FormatarMoeda(const db::Decimal &Valor);

private:
    void AdicionarInconsistencia(TInconsistenciaSeveridade Sev, const QString &Categoria, const QString &Titulo,
                                 const QString &Descricao, const QString &Detalhes);
    void ExecutarChecagem(const QString &Nome, const std::function<void()> &Checagem);
    void RegistrarChecagemFalhou(const QString &Nome, const QString &Mensagem);

    // The common shape of most checks: the first 50 offenders as lines, their count (QTD), an
    // overflow line above 50, one finding titled with the count.
    struct TListagem {
        TInconsistenciaSeveridade Sev = isCritica;
        QString Categoria, Titulo, Descricao;
        QString Colunas, De, Onde, Ordem;   // SELECT list, FROM (joins), WHERE, ORDER BY (may be empty)
        QString Substantivo;                 // of the overflow line: "nota(s)", "item(ns)"...
        std::function<QString(const db::Query &)> Linha;
    };
    void Listar(const TListagem &l);
    QVariantHash parametros() const;

    void ChecarContador();
    void ChecarUnidades();
    void ChecarCodigoBarras();
    void ChecarChaveNumero();
    void ChecarItensNegativos();
    void ChecarVlMerc();
    void ChecarCstIpiSaida();
    void ChecarCstIcms();
    void ChecarSerieChave();
    void ChecarCodMun();
    void ChecarCfopVazio();
    void ChecarCstPis();
    void ChecarCstCofins();
    void ChecarCstPisCofinsEntrada();
    void ChecarSpedConfig();
    void ChecarObrigatoriedadeSimples();
    void ChecarCfopIndOper();

    db::Connection &FConexao;
    int FCodSped = 0;
    int FEmpresa = 0;
    QVector<TInconsistencia> FResult;
};

// The findings as one text (the EFD screens' findings dialog shows and copies it).
QString TextoPendencias(const QVector<TInconsistencia> &lista);

} // namespace sped
