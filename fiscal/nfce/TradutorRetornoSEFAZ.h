#pragma once
// The tax authority's answers (status code and reason) and the local schema check's texts,
// turned into one message for the shop's staff: title, what happened, what to do, severity
// and whether sending the same document again can help. Plain routines: no database, no
// state; safe from any thread. Texts are written without accents, as the system's messages.

#include <QString>
#include <vector>

enum class TSeveridadeSEFAZ { svInfo = 0, svSucesso = 1, svAlerta = 2, svErro = 3 };

struct TMensagemSEFAZ {
    int cStat = 0;
    QString Titulo;
    QString Descricao;
    QString AcaoSugerida;
    TSeveridadeSEFAZ Severidade = TSeveridadeSEFAZ::svErro;
    bool PermiteRetry = false;
};

TMensagemSEFAZ MontarMensagem(int cStat, const QString &titulo, const QString &descricao, const QString &acao,
                              TSeveridadeSEFAZ severidade, bool retry);

// Authorised: 100, 120, 150. Number already registered: 204, 539, 613. Use denied: 110, 301-303.
bool CStatAutorizado(int cStat);
bool CStatDuplicidade(int cStat);
bool CStatDenegado(int cStat);

// The table row of a status code; 0 is "no answer" and an unknown code a generic rejection,
// both with the reason as explanation.
TMensagemSEFAZ TraduzirCStat(int cStat, const QString &xMotivo);
// True for a rejection text ("Rejeicao: ...", code stays 0) or a schema failure (225 when the
// text speaks of the NF-e or the batch, else 215).
bool ClassificarTextoSEFAZ(const QString &texto, int &cStat);
TMensagemSEFAZ TraduzirMensagemSEFAZ(const QString &texto);
// A local schema-check text, one fault a line (the documents layer's "<path>: <text>", the
// fiscal pack's wording or libxml2's "Element '{namespace}name': ..."): titled as a local
// failure (TituloFalhaLocal), every fault with its place, element and kind, and where to
// correct it; nothing cut.
TMensagemSEFAZ TraduzirErroSchema(const QString &texto);
QString TituloFalhaLocal();
// Where to correct an XML element ("vProd" -> the item's unit value and total advice).
QString OrientacaoPorCampo(const QString &elemento);

// The status codes of the table in ascending order (for the screens' help and the tests).
std::vector<int> CodigosTabelaCStat();
