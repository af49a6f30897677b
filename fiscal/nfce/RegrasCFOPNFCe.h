#pragma once
// An NFC-e accepts only a short list of CFOPs, with exceptions granted per state (NT 2023.003).
// The receipt is refused here, with a message naming the item and the fix, instead of waiting
// for the authority's rejection 725. Pure but for the warnings written to the operation log.

#include <QString>
#include <vector>

namespace dfe {
struct Documento;
}

QString SomenteDigitos(const QString &texto);
bool CFOPAceitoNFCe(const QString &cfop);
// Index of the exception row of (state, CFOP), -1 when none.
int IndiceExcecaoCFOP(const QString &uf, const QString &cfop);
// The states with an exception for the CFOP, in table order, joined by ", ".
QString UFsComExcecaoCFOP(const QString &cfop);
// One item; the message stays empty when the item passes.
void ValidarItemCFOP(const QString &uf, const QString &cfop, const QString &cst, QString &mensagem, int item,
                     const QString &descricao, const QString &csosn);
// Every item of every NFC-e of the list; the message holds one line per refused item.
bool ValidarCFOPNFCe(const std::vector<dfe::Documento> *documentos, QString &mensagem);
// The state's exception for CFOP 5949 (the service-fee item), with its CST and CSOSN.
bool ExcecaoCFOP5949NaUF(const QString &uf, QString &cfop, QString &cst, QString &csosn);
// True when the validation's error text held only rejections 725 that the state's exceptions
// allow; the text is then emptied.
bool ToleraRejeicao725(const std::vector<dfe::Documento> *documentos, QString &erro);
