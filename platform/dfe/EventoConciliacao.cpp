/*
 * Fills the events that report, or cancel the report of, payments taken for a document. Both
 * builders start from base for the common fields, then set the event type, its description and the
 * details; nothing is signed or sent here.
 */
#include "EventoConciliacao.h"

#include "Serializador.h"

namespace dfe {

static EventoNFe base(const QString &chave, const QString &cnpj, Ambiente amb, const QDateTime &dh, int nSeq)
{
    EventoNFe e;
    e.chave = chave;
    // The access key begins with the state's IBGE code, so a key starting with 35 gives cOrgao 35;
    // an empty key gives 0.
    e.cOrgao = chave.left(2).toInt();
    e.tpAmb = amb;
    e.CNPJ = cnpj;
    e.dhEvento = dh;
    e.nSeqEvento = nSeq;
    return e;
}

EventoNFe eventoConciliacao(const QString &chave, const QString &cnpj, Ambiente amb, const QDateTime &dhEvento,
                            int nSeqEvento, const QString &verAplic, const std::vector<PagamentoConciliado> &pagamentos)
{
    EventoNFe e = base(chave, cnpj, amb, dhEvento, nSeqEvento);
    e.tpEvento = QStringLiteral("110750");
    e.descEvento = QStringLiteral("ECONF");
    e.detalhes = {{QStringLiteral("verAplic"), verAplic}};
    EscritorXml w;
    for (const PagamentoConciliado &p : pagamentos) {
        w.abre("detPag");
        w.texto("tPag", p.tPag);
        w.dois("vPag", p.vPag);
        w.texto("dPag", p.dPag.toString(QStringLiteral("yyyy-MM-dd")));
        // CNPJPag switches the whole optional group: without it, a filled UFPag, CNPJIF, tBand or
        // cAut is not written.
        if (!p.CNPJPag.isEmpty()) {
            w.texto("CNPJPag", p.CNPJPag);
            w.texto("UFPag", p.UFPag);
            w.textoSe("CNPJIF", p.CNPJIF);
            w.textoSe("tBand", p.tBand);
            w.textoSe("cAut", p.cAut);
        }
        w.fecha("detPag");
    }
    // detPag repeats with nested fields, which the name and value pairs of detalhes cannot
    // express, so it travels as ready XML.
    e.detalhesXml = w.xml();
    return e;
}

EventoNFe eventoCancConciliacao(const QString &chave, const QString &cnpj, Ambiente amb, const QDateTime &dhEvento,
                                int nSeqEvento, const QString &verAplic, const QString &nProtEvento)
{
    EventoNFe e = base(chave, cnpj, amb, dhEvento, nSeqEvento);
    e.tpEvento = QStringLiteral("110751");
    e.descEvento = QStringLiteral("Cancelamento Conciliação Financeira");
    e.detalhes = {{QStringLiteral("verAplic"), verAplic}, {QStringLiteral("nProtEvento"), nProtEvento}};
    return e;
}

} // namespace dfe
