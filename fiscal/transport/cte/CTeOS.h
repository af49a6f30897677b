#pragma once
// The transport-service CT-e (CT-e OS, model 67) without widgets: the builder over a CTE_MASTER row
// (MontarCTeOS), the new-row defaults, the editor's checks, the list's statement and buttons, and
// the actions at the authority (transmit, cancel, correction letter, voiding, recovery), the PDF,
// the print and the messaging program. Numbering and the correction letters are the road CT-e's.

#include "fiscal/transport/cte/CTeRodoviario.h"
#include "fiscal/transport/cte/EditorCTe.h"
#include "fiscal/transport/cte/ListaCTe.h"
#include "fiscal/transport/cte/TransmissaoCTe.h"
#include "dfe/CTeOS.h"
#include "platform/db/DataSet.h"
#include "platform/reports/Relatorio.h"

#include <QDate>
#include <QString>
#include <array>
#include <vector>

class TDados;
namespace dfe { class ClienteSefaz; class Assinador; }

namespace cte {

inline const char *kTextoTafOuRegistro = "Informe o TAF (12 dígitos) ou o Nº Registro Estadual (25 dígitos).";
inline const char *kTextoTipoServicoOS = "Tipo de Serviço inválido para CT-e OS.";

// The client (model CTeOS: its own reception, the road CT-e's other services) and signer of the
// authority for the CT-e OS; set at the program's start, pointed at the fake by tests.
TConexaoSefazCTe &ConexaoSefazCTeOS();

// ---------------------------------------------------------------- builder

// The drop-down of "Tipo de Serviço" (stored 5, 6, 7) and tpServ of a stored value (5 -> 6,
// 6 -> 7, 7 -> 8; 0 for any other).
const std::array<QString, 3> &TiposServicoCTeOS();
int TpServDoTipoServico(const QString &tipoServico);
// "Lei da Transparencia: ... R$" + the amount in pt-BR ("1.234,50") + " Fonte: IBPT".
QString InfAdFiscoCTeOS(const db::Decimal &vTotTrib);
// TAF when it has 12 digits, else the registration when it has 25; both empty when neither.
std::pair<QString, QString> TafOuRegistro(const QString &taf, const QString &registro);

// The document of the CT-e OS row `codigo`, with its key, cCT and QR code, unsigned. Throws
// ErroMontagemCTe for a company CRT outside 1..4.
dfe::CTeOS MontarCTeOS(TDados &dados, int codigo, const TConfigCTe &cfg, const QDateTime &agora = QDateTime::currentDateTime());

// The row shapes: a new CT-e OS (in `cte`, inserted, not posted) and a voided number of model 67.
void PreparaNovoCTeOS(TDados &dados, db::DataSet &cte, const TConfigCTe &cfg);
void InsereNumeroInutilizadoOS(TDados &dados, int numero, int serie);

// ---------------------------------------------------------------- editor

enum class TCampoCTeOS { Nenhum, Numero, Tomador, Transportador, Cfop, MunicipioOrigem, MunicipioDestino };

class TEditorCTeOS {
public:
    TEditorCTeOS(TDados &dados, TdmCTe &dm);
    db::DataSet Cte;      // qryCte: select * from CTE_MASTER where codigo = :cod

    // A new CT-e OS row, inserted and not posted (its number taken).
    void AbrirNovo();
    // An existing row in edit.
    void Abrir(int codigo);
    // Leaving a municipality: its UF and name into UFINI/MUNICIPIOINI or UFFIM/MINICIPIOFIM.
    void MunicipioOrigem(const QVariant &cidade);
    void MunicipioDestino(const QVariant &cidade);
    // F5: the checks in order ("Falta preencher"), then the number ("Atenção" / "Já existe CTe com
    // esta numeração!"), posted and committed. The field to focus when refused, else Nenhum.
    TCampoCTeOS Gravar();
    // Esc: the pending insert or edit is dropped.
    void Sair();

private:
    TDados &d_;
    TdmCTe &dm_;
};

// ---------------------------------------------------------------- list

enum TColunaCTeOS { coNumero, coData, coChave, coProtocolo, coTotal, coSituacao };
const std::array<QString, 6> &TitulosColunasCTeOS();

struct TFiltroListaCTeOS {
    int Empresa = 0;
    QDate De, Ate;
    QString Pesquisa;
    int Idx = coNumero;
    QString Ordem = QStringLiteral(" ASC");
    bool PorParte = false;
};
// The CT-e OS of the company and period in states "1" to "5" (model 67), the search of the driving
// column bound as a parameter, the order.
TConsultaCTe MontarListaCTeOS(const TFiltroListaCTeOS &f);
// A title click: the driving column again switches the order; another column " DESC".
void CliqueNoTituloOS(TFiltroListaCTeOS &f, int coluna);

struct TLinhaCTeOS {
    int Codigo = 0, Numero = 0, Serie = 0, Modelo = 67;
    QDate Data;
    QString Chave, Protocolo, Situacao;
    db::Decimal Total;
};
std::vector<TLinhaCTeOS> LerListaCTeOS(db::Connection &c, const TFiltroListaCTeOS &f);

struct TBotoesCTeOS {
    // shown (rights)
    bool Novo = false, Alterar = false, Transmitir = false, Inutilizar = false, Cancelar = false, Recuperar = false, CCe = false;
    // enabled (the current row's state)
    bool AlterarLiberado = false, TransmitirLiberado = false, PdfLiberado = false, CancelarLiberado = false, ImprimirLiberado = false;
};
TBotoesCTeOS BotoesCTeOS(const QString &situacao, bool incluir, bool editar);
// F3: "Atenção" / "CTe não pode ser alterado!" unless the row is "1".
bool PodeAlterarCTeOS(const QString &situacao);

// ---------------------------------------------------------------- actions

class TAcoesCTeOS {
public:
    TAcoesCTeOS(TDados &dados, TdmCTe &dm);

    // F4. Failures of the build, the signature or the call are logged "CT-e OS: falha na
    // transmissao" and thrown again as std::runtime_error.
    TResultadoTransmissao Transmitir(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);
    // F6: the justification asked, the event sent, then the key's status decides ("3" on 101).
    bool Cancelar(int codigo, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);
    // F8: the letters of the CT-e OS newest first and the sequence of a new one.
    std::vector<TItemCarta> Cartas(int codigo);
    int ProximaSequencia(int codigo);
    // "Enviar": the new letter written, then every letter (newest first, each item 1) in one
    // event whose nSeqEvento is the newest sequence. True when registered (UltimoArquivo holds it).
    bool EnviarCarta(int codigo, const QString &grupo, const QString &campo, const QString &valor, dfe::ClienteSefaz &cliente,
                     const dfe::Assinador &assinador);
    // F5: the voiding panel's presets (the row's model shown) and its "Enviar".
    TEventosCTe::TFaixa PresetsInutilizacao(int modeloDaLinha);
    bool Inutilizar(const TEventosCTe::TFaixa &faixa, dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);
    // F7: the stored XML's status; "2" on 100.
    bool Recuperar(int codigo, dfe::ClienteSefaz &cliente, const QString &pastaRelatorios);
    // F9: the XML written to the folder and the DACTE OS to the PDF folder; the PDF's path.
    QString GerarPdf(int codigo, const QString &pastaRelatorios);
    // F10: the DACTE OS of the row (configured for model 67 first).
    relatorio::TRelatorio Dacte(int codigo, const QString &pastaRelatorios);
    // F11: the PDF (written first when missing) to the messaging program. False without XML.
    bool Whats(int codigo, const QString &pastaRelatorios);

    QString UltimoArquivo;
    QByteArray UltimoEvento;

private:
    QString cnpjEmpresa();
    void gravaXmlNaPasta(const QString &chave, const QByteArray &xml, const QDate &emissao);
    TDados &d_;
    TdmCTe &dm_;
};

} // namespace cte
