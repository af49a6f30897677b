#pragma once
// The EFD ICMS/IPI file's blocks from a staged month (no widgets).

#include "fiscal/taxfiles/sped/SpedTipos.h"
#include "platform/efd/ArquivoEfd.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace db { class Connection; }

namespace sped {

struct TParametrosBloco0 {
    int CodSped = 0;        // the run whose staging rows are written
    int Empresa = 0;        // EMPRESA and SPED_CONFIG
    int Contador = 0;       // CONTADOR.CODIGO chosen on the screen (0: none)
    bool Substituto = false; // COD_FIN: "SUBSTITUTO" (1), otherwise "ORIGINAL" (0)
};

// Block 0 into the writer, whose DT_INI and DT_FIN hold the period: 0000, 0005, 0100, then one
// 0150 per staged participant (as imported), one 0190 per staged unit and, per staged product,
// one 0200 followed by one 0220 (factor 1) per other unit its staged items use.
void GeraBloco0(efd::TArquivoEfd &arquivo, db::Connection &c, const TParametrosBloco0 &p);

// True when the company declares card sales (SPED_CONFIG.IND_CART "S") and the run has 1601 rows.
bool Tem1601(db::Connection &c, int empresa, int codSped);
// Block 1's register 1010: the company's yes/no answers ("N" when empty); IND_CART "S" without
// 1601 rows is written "N"; the four IND_GIAF and IND_REST_RESSARC_COMPL_ICMS "N".
void GeraBlocoB1(efd::TArquivoEfd &arquivo, db::Connection &c, int empresa, int codSped);
// One 1601 per 1601 row of the run: the administrator's participant code as a whole number
// (leading zeros and blanks go); a code that is not one is refused (EArquivoEfd).
void Gera1601(efd::TArquivoEfd &arquivo, db::Connection &c, int codSped);

// Block H. Without an inventory (not asked, or none staged) one H005 of value 0 at the last day
// of the period (31/12 of the year before for a February period), reason 01; with one, its H005
// at the date and reason given and one H010 per staged item, each with its H020 when the reason
// is not 01.
struct TInventarioH {
    bool Gerar = false;
    QDate Data;
    int Motivo = 1;   // 1 to 5: "01" end of period ... "05" by order of the tax authorities
};
void GeraBlocoH(efd::TArquivoEfd &arquivo, db::Connection &c, int codSped, const TInventarioH &inv);
// Block E: E100/E110 with the run's adjustments (E111, E113, E115) and, with ICMS due, E116;
// E200/E210 per state of the ST apportionment; E500/E520 for an industrial company. A Simples
// Nacional company (CRT 1) keeps its own ICMS out of E110. The E110 written and the log lines
// of the run (the Simples notice, the missing revenue code) come back.
struct TParametrosBlocoE {
    int CodSped = 0;
    int Empresa = 0;
};
struct TResultadoBlocoE {
    TE110Saldos E110;
    QStringList Avisos;          // step-log lines
    QString AvisoImportante;     // the E116 went out without its revenue code (empty otherwise)
};
TResultadoBlocoE GeraBlocoE(efd::TArquivoEfd &arquivo, db::Connection &c, const TParametrosBlocoE &p);

// Block C: one C100 per staged document of a valid model (not 57 or 59), in the order of
// IND_OPER and NUM_DOC; its items as C170 (not for NFC-e nor the company's own NF-e exits) and
// its summaries as C190 (a regular document without any gets the "090" placeholder). A
// cancelled, denied or voided document (COD_SIT 02 to 05) carries only its identification and
// gets no C170 or C190. Documents, items and summaries are read in three ordered queries.
void GeraBlocoC(efd::TArquivoEfd &arquivo, db::Connection &c, int codSped);

// The file's name: the CNPJ's digits, "_SPF_", the month without a leading zero, the year, ".txt"
// (11222333000181_SPF_112026.txt, 11222333000181_SPF_22024.txt).
QString NomeArquivoSpedFiscal(const QString &cnpj, const QDate &inicio);

// The file of a staged month: blocks 0, C, E, H and 1 (with 1601 when the run has its rows) saved
// as NomeArquivoSpedFiscal in `Pasta`; after the save the run's SPED row keeps E110's credit to
// carry (VL_SLD_CREDOR_TRANSPORTAR), which next month's E110 starts from.
struct TGeracaoEfdIcms {
    int CodSped = 0, Empresa = 0, Contador = 0;
    bool Substituto = false;
    TInventarioH Inventario;
    QString Pasta;
    // Called with each block's step text before it, and before the save.
    std::function<void(const QString &)> Passo;
};
struct TResultadoEfdIcms {
    QString Caminho;
    TResultadoBlocoE BlocoE;
};
TResultadoEfdIcms GerarEfdIcms(db::Connection &c, const QDate &inicio, const QDate &fim, const TGeracaoEfdIcms &g);

// A staged CST_ICMS with its three digits ("60" gives "060").
QString CstIcms3(const QString &cst);

// Blanks, "(", ")", ",", "-", "." and "/" removed (CNPJ, CPF, IE, phones).
QString TextoLimpo(const QString &t);
// Accents removed (ç to c) and anything but printable ASCII turned into a blank.
QString TextoSimples(const QString &t);

} // namespace sped
