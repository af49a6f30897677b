// Import of a folder of supplier NF-e XML files as purchases.
#include "ImportaCompra.h"

#include "base/log/Log.h"
#include "base/util/FuncoesDiversas.h"
#include "core/data/Dados.h"
#include "fiscal/nfce/ImportaXMLNFCe.h"
#include "platform/db/Database.h"

#include <QFileInfo>

namespace compras {

using db::Decimal;

namespace {

// The company's CNPJ and the note's recipient both pass through this same normalisation before
// Gravar compares them.
QString so(const QString &s) { return nfce::SoLetrasEDigitos(s); }

QVariant dec(const Decimal &v) { return QVariant::fromValue(v); }
// A value the note does not carry becomes a default Decimal, so the amount columns receive a
// number and not NULL.
QVariant dec(const dfe::Valor &v) { return QVariant::fromValue(v.value_or(Decimal())); }

} // namespace

QString CstIcmCompra(int crtEmitente, const QString &origem, const QString &cst, const Decimal &vICMS)
{
    // Tested before the empty CST: an issuer with CRT 1 gets "041" even when the item carries no
    // CST at all.
    if (crtEmitente == 1 || (cst == QLatin1String("00") && vICMS.isZero()))
        return QStringLiteral("041");
    // Without a CST the result is a null string, not a lone origin digit.
    if (cst.isEmpty())
        return QString();
    // Origin "1" with CST "60" gives "160"; a missing origin counts as "0", so the same CST then
    // gives "060".
    return (origem.isEmpty() ? QStringLiteral("0") : origem) + cst;
}

QString CfopCompra(const QString &ufFornecedor, const QString &ufEmpresa)
{
    // Both sides are trimmed and upper-cased, so "sp " against "SP" still counts as the same
    // state.
    return ufFornecedor.trimmed().toUpper() == ufEmpresa.trimmed().toUpper() ? QStringLiteral("1102") : QStringLiteral("2102");
}

// d_ is kept as a reference, so the TDados object has to outlive the importer.
TImportadorCompraXML::TImportadorCompraXML(TDados &dados, TDMEstoque &estoque) : d_(dados), cadastros_(dados, estoque) {}

void TImportadorCompraXML::lerEmpresa()
{
    if (empresaLida_)
        return;
    db::Query q(d_.Conexao);
    q.exec(QStringLiteral("SELECT CNPJ, UF FROM EMPRESA WHERE CODIGO = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    // Cleared before reading, so that a missing row cannot leave the previous company's data
    // behind. With an empty CNPJ, Gravar refuses each note as addressed to someone else.
    cnpjEmpresa_.clear();
    ufEmpresa_.clear();
    pastaXml_.clear();
    if (q.next()) {
        cnpjEmpresa_ = so(q.field(0).asString());
        ufEmpresa_ = q.field(1).asString().trimmed();
    }
    // No parameter row leaves the folder empty; that is not an error here.
    q.exec(QStringLiteral("SELECT FIRST 1 PATHXMLENTRADA FROM VENDAS_PARAMETROS WHERE EMPRESA = :E"), {{QStringLiteral("E"), d_.idEmpresa}});
    if (q.next())
        pastaXml_ = q.field(0).asString().trimmed();
    q.close();
    d_.Conexao.commit();
    // Set only after both reads have succeeded: if one throws, the next file tries again.
    empresaLida_ = true;
}

TDesfechoArquivo TImportadorCompraXML::ImportarArquivo(const QString &caminho)
{
    const QFileInfo f(caminho);
    // The path is split because the preparation takes folder and name apart. A problem found there
    // comes back in the prepared file's Erro and is thrown by Gravar.
    return Gravar(nfe::PrepararArquivo(f.path(), f.fileName()));
}

TDesfechoArquivo TImportadorCompraXML::Importar(const QByteArray &xml)
{
    // XML already in memory has no file name, so an empty one is passed; from here on it follows
    // the same path as a file.
    return Gravar(nfe::PrepararXml(QString(), xml));
}

// Checks the prepared note, then writes supplier, products, purchase and items in one transaction.
// Another model, a known key and a finished import are return values; a refusal or a database
// failure leaves as an exception, whose text is the reason shown to the user. The checks of
// recipient and certificate come before the transaction starts, so a refused note writes nothing.
TDesfechoArquivo TImportadorCompraXML::Gravar(const nfe::TArquivoPreparado &p)
{
    if (!p.Erro.isEmpty())
        throw nfe::ErroImportacaoXML(p.Erro.toStdString());
    // p.Nota is read only after this point, once neither an error nor another model has been
    // reported.
    if (p.OutroModelo)
        return TDesfechoArquivo::Ignorada;
    const dfe::NFeConferida &n = p.Nota;
    const QByteArray &xml = p.Xml;
    const dfe::Documento &doc = n.lida.documento;
    lerEmpresa();
    const QString &cnpjEmpresa = cnpjEmpresa_, &ufEmpresa = ufEmpresa_, &pastaXml = pastaXml_;
    db::Connection &c = d_.Conexao;
    // The CNPJ is preferred and the CPF used only when it is empty; a note without a recipient
    // leaves this empty.
    const QString dest = doc.dest ? so(doc.dest->CNPJ.isEmpty() ? doc.dest->CPF : doc.dest->CNPJ) : QString();
    // The test for empty is needed by itself: if the company's CNPJ were empty too, the two would
    // compare equal and the note would pass.
    if (dest.isEmpty() || dest != cnpjEmpresa)
        throw nfe::ErroImportacaoXML(QStringLiteral("A nota é destinada a outro CNPJ (%1), não à empresa ativa.")
                                         .arg(dest.isEmpty() ? QStringLiteral("sem destinatário") : nfe::DocumentoFormatado(dest))
                                         .toStdString());
    const nfe::TParteNota emitente = nfe::TParteNota::DoEmitente(doc.emitente);
    // The root is the part of a CNPJ that head office and branches share, so the signing
    // certificate need not carry the very same CNPJ. Only a 14-character document is compared this
    // way; a CPF has 11 and no such root.
    if (emitente.Documento.size() == 14 && !dfe::assinadaPelaRaiz(n.assinatura, emitente.Documento))
        throw nfe::ErroImportacaoXML(QStringLiteral("O certificado que assinou a nota não é do emitente (%1).")
                                         .arg(nfe::DocumentoFormatado(emitente.Documento))
                                         .toStdString());
    const QString chave = n.lida.chave;

    // Supplier, products, codes and purchase rows all use this transaction, so they stand or fall
    // together.
    std::unique_ptr<db::Transaction> tx = c.newTransaction();
    tx->start();
    try {
        db::Query q(c, tx.get());
        // Looked up before anything is written, so importing the same folder again neither saves
        // the XML again nor touches the supplier.
        q.exec(QStringLiteral("SELECT FIRST 1 ID FROM COMPRA WHERE EMPRESA = :E AND CHAVE = :K"),
               {{QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("K"), chave}});
        if (q.next()) {
            q.close();
            tx->rollback();
            return TDesfechoArquivo::JaExistente;
        }
        q.close();
        // Kept by key in the purchase-XML folder (VENDAS_PARAMETROS.PATHXMLENTRADA); a failure to write it does not stop the purchase.
        SalvarXmlEntrada(QString::fromUtf8(xml), chave, pastaXml);

        // The supplier comes first because both the key's record and the purchase need its code.
        // It is given the transaction, so a supplier added for this note disappears if the note
        // fails.
        const int fornecedor = cadastros_.Pessoa(emitente, nfe::TPapelPessoa::Fornecedor, *tx);
        // The code is drawn before the purchase row exists because COMPRA_CHAVE has to refer to
        // it.
        const int id = d_.ProximoCodigoGerador(QStringLiteral("COMPRA"), QStringLiteral("ID"), QStringLiteral("GEN_COMPRA_ID"), tx.get());
        // One purchase per supplier and key, also against a goods entry or another import of
        // the same note running meanwhile.
        if (fornecedor > 0 && chave.size() == 44) {
            try {
                q.exec(QStringLiteral("INSERT INTO COMPRA_CHAVE (FORNECEDOR, CHAVE, FK_COMPRA) VALUES (:F, :K, :C)"),
                       {{QStringLiteral("F"), fornecedor}, {QStringLiteral("K"), chave}, {QStringLiteral("C"), id}});
            } catch (const db::Error &e) {
                // Only a unique violation means that the note is already there. Any other database
                // error goes on to the outer handler, which rolls back and passes it to the
                // caller.
                if (e.kind() != db::ErrorKind::UniqueViolation)
                    throw;
                // This also undoes a supplier that Pessoa may have just added for the note.
                tx->rollback();
                return TDesfechoArquivo::JaExistente;
            }
        }
        const dfe::TotaisICMS &t = doc.total.icms;
        // Only the date part is kept, and it is bound as :D to both DTENTRADA and DTEMISSAO: an
        // imported purchase enters on the day the note was issued.
        const QDate emissao = doc.ide.dhEmi.date();
        // MODELO can be the literal '55' because other models have already returned above. NOME is
        // cut to 60 characters after accents are removed and letters upper-cased.
        q.exec(QStringLiteral("INSERT INTO COMPRA (ID, EMPRESA, FORNECEDOR, NOME, STATUS, DTENTRADA, DTEMISSAO, NR_NOTA, MODELO, SERIE, CHAVE, "
                              "SUBTOTAL, FRETE, SEGURO, DESPESAS, DESCONTO, TOTAL, BASE_ICM, TOTAL_ICM, BASE_ST, TOTAL_ST, BASE_IPI, "
                              "TOTAL_IPI, BASE_PIS, TOTAL_PIS, BASE_COF, TOTAL_COF, XML, GERA_CP, GERA_ES, AJUSTA_PC, AJUSTA_PV, EHFISCAL, "
                              "LEUXML) VALUES (:ID, :E, :F, :NOME, 'F', :D, :D, :NR, '55', :S, :K, :VPROD, :VFRETE, :VSEG, :VOUTRO, :VDESC, "
                              ":VNF, :VBC, :VICMS, :VBCST, :VST, :VIPI, :VIPI, :VPIS, :VPIS, :VCOF, :VCOF, :XML, 'N', 'N', 'N', 'N', 'S', "
                              "'S')"),
               {{QStringLiteral("ID"), id}, {QStringLiteral("E"), d_.idEmpresa}, {QStringLiteral("F"), fornecedor},
                {QStringLiteral("NOME"), nfce::TirarAcentos(emitente.Nome).toUpper().left(60)}, {QStringLiteral("D"), emissao},
                {QStringLiteral("NR"), QString::number(doc.ide.nNF)}, {QStringLiteral("S"), QString::number(doc.ide.serie)},
                {QStringLiteral("K"), chave}, {QStringLiteral("VPROD"), dec(t.vProd)}, {QStringLiteral("VFRETE"), dec(t.vFrete)},
                {QStringLiteral("VSEG"), dec(t.vSeg)}, {QStringLiteral("VOUTRO"), dec(t.vOutro)}, {QStringLiteral("VDESC"), dec(t.vDesc)},
                {QStringLiteral("VNF"), dec(t.vNF)}, {QStringLiteral("VBC"), dec(t.vBC)}, {QStringLiteral("VICMS"), dec(t.vICMS)},
                {QStringLiteral("VBCST"), dec(t.vBCST)}, {QStringLiteral("VST"), dec(t.vST)}, {QStringLiteral("VIPI"), dec(t.vIPI)},
                {QStringLiteral("VPIS"), dec(t.vPIS)}, {QStringLiteral("VCOF"), dec(t.vCOFINS)},
                {QStringLiteral("XML"), QString::fromUtf8(xml)}});
        // Rows left with this ID by a purchase deleted without its items.
        q.exec(QStringLiteral("DELETE FROM COMPRA_ITENS WHERE FK_COMPRA = :ID"), {{QStringLiteral("ID"), id}});
        // One CFOP serves the whole note, derived from the issuer's state; the items' own CFOP is
        // not consulted, being the supplier's sale code and not the buyer's purchase code.
        const QString cfop = CfopCompra(doc.emitente.ender.UF, ufEmpresa);
        // ITEM is the position in doc.det counted from 1, so three products are stored as 1, 2 and
        // 3.
        int nItem = 0;
        for (const dfe::Item &it : doc.det) {
            ++nItem;
            const dfe::Produto &p = it.prod;
            const dfe::ICMS &icms = it.imposto.icms;
            // An item without IPI gets an empty group: its CST is then stored as NULL and its
            // amounts through dec().
            const dfe::IPI ipi = it.imposto.ipi.value_or(dfe::IPI{});
            const dfe::ContribuicaoSocial &pis = it.imposto.pis, &cof = it.imposto.cofins;
            // Runs in the note's transaction, so products added for earlier items are undone if a
            // later item fails.
            const int produto = cadastros_.Produto(p, *tx);
            const int idItem = d_.ProximoCodigoGerador(QStringLiteral("COMPRA_ITENS"), QStringLiteral("ID"), QStringLiteral("GEN_COMPRA_ITENS_ID"),
                                                       tx.get());
            // CSOSN and CST_IPI go in as NULL when empty. For an issuer with CRT 1 the row keeps
            // the note's CSOSN beside the "041" that CstIcmCompra puts in CST_ICM.
            q.exec(QStringLiteral("INSERT INTO COMPRA_ITENS (ID, FK_COMPRA, EMPRESA, ITEM, FK_PRODUTO, DESCRICAO, QTD, VL_UNITARIO, VL_ITEM, "
                                  "FRETE1, SEGURO, DESPESA, DESCONTO, BLOQUEADO, CST_ICM, CSOSN, BASE_ICMS, ALIQ_ICMS, VL_ICMS, BASE_ST, "
                                  "ALIQ_ST, VL_ST, CST_IPI, BASE_IPI, ALIQ_IPI, VL_IPI, CST_PIS, BASE_PIS, ALIQ_PIS, VL_PIS, CST_COF, BASE_COF, "
                                  "ALIQ_COF, VL_COF, CFOP) VALUES (:ID, :C, :E, :ITEM, :P, :DESC, :QTD, :VUN, :VPROD, :VFRETE, :VSEG, :VOUTRO, "
                                  ":VDESC, 'S', :CST, :CSOSN, :VBC, :PICMS, :VICMS, :VBCST, :PST, :VST, :CSTIPI, :VBCIPI, :PIPI, :VIPI, "
                                  ":CSTPIS, :VBCPIS, :PPIS, :VPIS, :CSTCOF, :VBCCOF, :PCOF, :VCOF, :CFOP)"),
                   {{QStringLiteral("ID"), idItem}, {QStringLiteral("C"), id}, {QStringLiteral("E"), d_.idEmpresa},
                    {QStringLiteral("ITEM"), nItem}, {QStringLiteral("P"), produto},
                    {QStringLiteral("DESC"), nfce::DescricaoNormalizada(p.xProd)}, {QStringLiteral("QTD"), dec(p.qCom)},
                    {QStringLiteral("VUN"), dec(p.vUnCom)}, {QStringLiteral("VPROD"), dec(p.vProd)}, {QStringLiteral("VFRETE"), dec(p.vFrete)},
                    {QStringLiteral("VSEG"), dec(p.vSeg)}, {QStringLiteral("VOUTRO"), dec(p.vOutro)}, {QStringLiteral("VDESC"), dec(p.vDesc)},
                    {QStringLiteral("CST"), CstIcmCompra(doc.emitente.CRT, icms.orig, icms.CST, icms.vICMS.value_or(Decimal()))},
                    {QStringLiteral("CSOSN"), icms.CSOSN.isEmpty() ? QVariant() : QVariant(icms.CSOSN)},
                    {QStringLiteral("VBC"), dec(icms.vBC)}, {QStringLiteral("PICMS"), dec(icms.pICMS)}, {QStringLiteral("VICMS"), dec(icms.vICMS)},
                    {QStringLiteral("VBCST"), dec(icms.vBCST)}, {QStringLiteral("PST"), dec(icms.pICMSST)},
                    {QStringLiteral("VST"), dec(icms.vICMSST)}, {QStringLiteral("CSTIPI"), ipi.CST.isEmpty() ? QVariant() : QVariant(ipi.CST)},
                    {QStringLiteral("VBCIPI"), dec(ipi.vBC)}, {QStringLiteral("PIPI"), dec(ipi.pIPI)}, {QStringLiteral("VIPI"), dec(ipi.vIPI)},
                    {QStringLiteral("CSTPIS"), pis.CST}, {QStringLiteral("VBCPIS"), dec(pis.vBC)}, {QStringLiteral("PPIS"), dec(pis.aliquota)},
                    {QStringLiteral("VPIS"), dec(pis.valor)}, {QStringLiteral("CSTCOF"), cof.CST}, {QStringLiteral("VBCCOF"), dec(cof.vBC)},
                    {QStringLiteral("PCOF"), dec(cof.aliquota)}, {QStringLiteral("VCOF"), dec(cof.valor)}, {QStringLiteral("CFOP"), cfop}});
        }
        // Reached only after the last item: a failure on the third of five leaves no purchase,
        // items or key record. The saved XML file lies outside the transaction and stays.
        tx->commit();
    } catch (...) {
        tx->rollback();
        // The same exception goes on, so the caller still gets the original reason.
        throw;
    }
    return TDesfechoArquivo::Importada;
}

// Handles one file for a caller that walks the folder itself. The import is passed as a callable
// so that its outcome can be counted in r. Neither IniciarExecucao nor Registrar is called here;
// such a caller starts and closes the run itself.
void TImportadorCompraXML::ProcessarArquivo(const QString &pasta, const QString &nome, TResultadoImportacaoXML &r)
{
    nfe::ContarArquivo(nome, [&] { return ImportarArquivo(pasta + QLatin1Char('/') + nome); }, r);
}

TResultadoImportacaoXML TImportadorCompraXML::Processar(const QString &pasta, const QStringList &nomes, const nfe::TAposArquivo &aposArquivo)
{
    TResultadoImportacaoXML r;
    // Has to precede the first file, or the run would go on with the company data cached by an
    // earlier one.
    IniciarExecucao();
    nfe::ProcessarPasta(pasta, nomes, [this](const nfe::TArquivoPreparado &p) { return Gravar(p); }, r, aposArquivo);
    // Logged after the folder has been processed, when the counts are final.
    Registrar(r);
    return r;
}

void TImportadorCompraXML::Registrar(const TResultadoImportacaoXML &r)
{
    // Failures appear here only as a number; the reasons stay in r.Erros.
    TLog::Info(QStringLiteral("Compras"), QStringLiteral("importar XML de compras em lote"),
               QStringLiteral("importadas %1, já registradas %2, de outro modelo %3, com falha %4")
                   .arg(r.Importadas).arg(r.JaExistentes).arg(r.Ignoradas).arg(r.Erros.size()));
}

QString TImportadorCompraXML::TituloFinal(const TResultadoImportacaoXML &r)
{
    // Files already recorded or of another model are not failures: a run that imports nothing new
    // still ends in "Pronto".
    return r.Erros.isEmpty() ? QStringLiteral("Pronto") : QStringLiteral("Importação com falhas");
}

QString TImportadorCompraXML::MensagemFinal(const TResultadoImportacaoXML &r)
{
    // Left empty at zero, so the sentence appears only when it has something to say. With 5
    // imported, 2 known and no failure the text is "5 arquivo(s) importado(s)." followed by the
    // sentence about the 2. Files of another model are counted only in the log line.
    const QString jaRegistradas =
        r.JaExistentes > 0 ? QStringLiteral(" %1 já registrado(s) antes, deixado(s) como estava(m).").arg(r.JaExistentes) : QString();
    if (r.Erros.isEmpty())
        return QStringLiteral("%1 arquivo(s) importado(s).").arg(r.Importadas) + jaRegistradas;
    return QStringLiteral("%1 arquivo(s) importado(s) e %2 com falha.").arg(r.Importadas).arg(r.Erros.size()) + jaRegistradas
           + QStringLiteral("\r\n\r\nAbra a aba Erros para ver o motivo de cada um. O que falhou NAO entrou no estoque.");
}

} // namespace compras
