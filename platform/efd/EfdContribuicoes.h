#pragma once
// The EFD Contribuições (PIS/COFINS) register set over the shared writer: blocks 0, A, C, D, F,
// I, M, P, 1 and 9 in that order; every register checked for its number of fields and for its
// parent (a child stands under the last parent added: 0140 over 0150/0190/0200, C010 over C100,
// C100 over C170/C175, F010 over F500/F550, M100 over M105, M200 over M205/M210, M400 over M410,
// M500 over M505, M600 over M605/M610, M800 over M810). A block without registers goes out with
// IND_MOV "1"; one with registers with "0".
//
// Layout rules applied here, whatever the caller gives:
// - C100 of COD_SIT 02 to 05 keeps only IND_OPER, IND_EMIT, COD_MOD, COD_SIT, SER, NUM_DOC and
//   CHV_NFE (no key for 05) and takes no child register;
// - C100 without IND_PGTO: "2" (no payment) from July 2012 on, "9" before;
// - 0110: IND_APRO_CRED only when the incidence includes the non-cumulative regime (1 or 3),
//   IND_REG_CUM only for the cumulative one (2), and not at all before July 2012;
// - M210 and M610 are given in their layout from 2019 on (15 fields after REG) and written in the
//   earlier one (without the three base adjustments) for earlier periods.

#include "platform/efd/ArquivoEfd.h"

namespace efd {

class TEfdContribuicoes {
public:
    TEfdContribuicoes();

    QDate DT_INI, DT_FIN;
    QString Path, Arquivo;

    // Refuses a missing start or end date and starts a file with no registers.
    void IniciaGeracao();
    // Adds a register (REG and the fields after it) under the last parent of its kind. Throws
    // EArquivoEfd for a wrong field count, a missing parent, or a child of a cancelled document.
    void Adicionar(const QString &reg, const QStringList &campos);
    int Quantidade(const QString &reg) const { return arquivo_.Quantidade(reg); }
    const QVector<TRegistro> &Registros() const { return arquivo_.Registros(); }
    QByteArray Conteudo() const { return arquivo_.Conteudo(); }
    // Writes Path/Arquivo (temporary file and rename) and empties the registers, also on failure.
    void SaveFileTXT();

    // The number of fields of a register, REG counted (0 for a register outside the set).
    static int Campos(const QString &reg, const QDate &inicio);
    // COD_VER by the period's first day (the layout's version table).
    static QString CodVer(const QDate &inicio);
    // IND_PGTO of a document without payment terms.
    static QString IndPgtoSemPagamento(const QDate &inicio);
    // The PIS/COFINS situation codes of the layout's table.
    static bool CstPisCofinsValido(const QString &cst);

private:
    TArquivoEfd arquivo_;
    QHash<QString, bool> pais_;       // parent kinds added so far
    bool c100Cancelado_ = false;
};

} // namespace efd
