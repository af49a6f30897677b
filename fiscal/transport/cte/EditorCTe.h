#pragma once
// The road CT-e editor's rules without widgets: the CT-e row with its document and insurance rows,
// the state rule of the screen, the first post with its number check, the save's checks, the
// document rows' totals, transmit and print, and the import of an NF-e (of the system or an XML
// file) into the CT-e. Every post is committed at once; every message goes through TDialogo.

#include "fiscal/transport/cte/CTeRodoviario.h"
#include "fiscal/transport/cte/TransmissaoCTe.h"
#include "platform/db/DataSet.h"

#include <QString>
#include <functional>

class TDados;
namespace dfe { class ClienteSefaz; class Assinador; struct DadosDacte; }

namespace cte {

// The client and signer of the authority for the CT-e (the program points them at the company's
// certificate and addresses; tests at the fake authority).
struct TConexaoSefazCTe {
    std::function<dfe::ClienteSefaz()> Cliente;
    std::function<const dfe::Assinador &()> Assinador;
};
// Set at the program's start.
TConexaoSefazCTe &ConexaoSefazCTe();

// METRAGEM of a unit code: "M3" 0, "KG" 1, "T"/"TON" 2, "L"/"LT" 4, any other 3 (UNIDADE).
QString MetragemDaUnidade(const QString &unidade);
// A recipient's document as the register stores it: 11 digits "000.000.000-00", 14 digits
// "00.000.000/0000-00", anything else empty.
QString DocumentoFormatado(const QString &digitos);

// The DACTE of a stored CT-e row (its authorised XML's key and protocol).
dfe::DadosDacte DacteDoCTe(TDados &dados, const TConfigCTe &cfg, int codigo);
// The e-mail of a CT-e attaches its DACTE made here (the program's data module dmCTe, templates in
// `pastaRelatorios`).
void InstalarDacteNoEmail(TDados &dados, const QString &pastaRelatorios);

struct TEstadoTelaCTe {
    bool gravar = false, transmitir = false, importar = false, imprimir = false, editavel = false;
};

class TEditorCTe {
public:
    TEditorCTe(TDados &dados, TdmCTe &dm);

    db::DataSet Cte;      // select * from CTE_MASTER where codigo = :cod
    db::DataSet Itens;    // its CTE_DETALHE rows, order by 1
    db::DataSet Seguros;  // its CTE_SEGURADORA rows

    // A new road CT-e row, inserted and not posted (its number taken).
    void AbrirNovo();
    // An existing row; `editar` puts it in edit.
    void Abrir(int codigo, bool editar);
    int Codigo() const;
    QString Situacao() const;
    bool Novo() const { return Cte.inserindo(); }

    // The state rule: save, transmit, import and the editable parts only in "A", print only in "T".
    // Besides it the screen's flags below (transmit off when shown and after an item change).
    TEstadoTelaCTe AjustarTela() const;
    bool GravarLiberado = true, TransmitirLiberado = false;

    // VALOR_ICMS from CST, BASE_ICMS and ALIQUOTA_ICMS.
    void CalcularICMS();
    // Posts the row when inserted or edited, committed; the first post of a new row refuses a
    // number another row of the company holds ("Já existe CTe com esta numeração!", the row
    // stays inserted: false) and takes the number again.
    bool PostarCTe();
    // F2: posts, then "Informe a Placa", "Informe o CST", "Informe a Metragem", "Informe os itens da
    // NF-e" in that order ("Falta preencher"); true when all pass.
    bool Gravar();
    // F3: posts and transmits (TransmitirCTe); reopens the row afterwards.
    TResultadoTransmissao Transmitir(dfe::ClienteSefaz &cliente, const dfe::Assinador &assinador);

    // Whether the row's CFOP is among the active outgoing CFOP.
    bool CfopNaLista() const;
    // A new document row (the CT-e posted first): throws "CFOP não encontrado!" when the CFOP is
    // not in the list. The row is inserted in Itens with its code, PRECO 0 and QTD 1.
    void NovoItem();
    // TOTAL := QTD x PRECO (2 places, half up) on the current document row.
    void RecalcularItem();
    // Posts the current document row, committed.
    void GravarItem();
    // Asks "Tem certeza que Excluir Item?" and deletes the current document row.
    bool ExcluirItem();
    // A new insurance row: the CT-e posted and committed; RESPONSAVEL "Emitente do CT-e" and
    // VALOR_SEGURADO the cargo value; its code at its first post.
    void NovoSeguro();
    void GravarSeguro();
    // F5 before the import form: a blank CFOP warns "Informe a Natureza de operação, antes de
    // importar" (false).
    bool PodeImportar(const QString &cfopDigitado) const;

    void RecarregarFilhos();

private:
    TDados &d_;
    TdmCTe &dm_;
};

// The import of an NF-e into the editor's open CT-e.
class TImportarCTe {
public:
    TImportarCTe(TDados &dados, TEditorCTe &editor);
    // The system NF-e of the company with that number. False when it did not import.
    bool ImportarNota(int empresa, const QString &numero);
    // An NF-e XML file.
    bool ImportarXml(const QString &caminho);

private:
    int destinatario(const QString &cnpj, const std::function<void(QVariantHash &)> &preencher);
    void somarTotais(bool recebido, const QString &metragem);
    TDados &d_;
    TEditorCTe &e_;
};

} // namespace cte
