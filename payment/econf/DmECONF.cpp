/*
 * Sends the conciliation event of a sale and its cancellation, and records the result in
 * CONC_FINANCEIRA. EnviarECONF gathers the sale's qualifying card lines, finds the receipt key,
 * reuses or creates a row, commits it with its details and then calls the authority. CancelarECONF
 * starts from an existing row, whose key and protocol it needs, and writes the result back to that
 * same row. Both go through the NFe module when one is set, or through a temporary one, and store
 * the answer with AtualizarConciliacao. DmECONF hands out one shared instance.
 */
#include "payment/econf/DmECONF.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "base/util/ERPUtils.h"
#include "dfe/Assinador.h"
#include "dfe/EventoConciliacao.h"
#include "fiscal/nfce/BandeirasCartao.h"
#include "fiscal/nfce/DmNFe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>

namespace econf {

// Logging must not disturb a send: an exception here is swallowed and a file that can't be opened
// is skipped. Text is written as Latin-1, so characters outside that set are not preserved.
void TDmECONF::GravarLogEconf(const QString &texto)
{
    try {
        QString pasta = TLog::PastaPrograma();
        if (pasta.isEmpty())
            pasta = QCoreApplication::applicationDirPath();
        QFile f(QDir(pasta).filePath(QStringLiteral("LogECONF.txt")));
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + texto + u'\n').toLatin1());
    } catch (...) {
    }
}

TDmECONF::TDmECONF(TDados &dados) : FDados(dados)
{
    GravarLogEconf(QStringLiteral("DmECONF iniciado"));
}

// Overwrites status, code, protocol and message together, so a caller that wants to keep the old
// protocol must pass it in again. Protocol and message are cut to 20 and 255 characters before
// they are stored.
void TDmECONF::AtualizarConciliacao(int codigo, const QString &status, int cStat, const QString &protocolo, const QString &mensagem)
{
    FDados.Conexao.execute(QStringLiteral("UPDATE CONC_FINANCEIRA SET STATUS = :S, COD_STATUS = :C, PROTOCOLO = :P, MENSAGEM = :M, "
                                          "DT_REGISTRO = :D WHERE CODIGO = :ID"),
                           {{QStringLiteral("S"), status}, {QStringLiteral("C"), cStat}, {QStringLiteral("P"), protocolo.left(20)},
                            {QStringLiteral("M"), mensagem.left(255)}, {QStringLiteral("D"), QDateTime::currentDateTime()},
                            {QStringLiteral("ID"), codigo}});
    FDados.Conexao.commit();
}

// Besides going into both events, this number stands in for a payment line that has no CNPJ_PAG.
static QString cnpjEmpresa(TDados &d)
{
    return LimparDocumento(d.Conexao.scalar(QStringLiteral("SELECT CNPJ FROM EMPRESA WHERE CODIGO = :E"),
                                            {{QStringLiteral("E"), d.idEmpresa}}).toString());
}

// A copy of one VENDAS_FPG row, so that the query can be finished before other statements run on
// the same connection.
struct TLinhaPag {
    QString tipo, cAut, cnpjIf, cnpjPag, bandeira;
    db::Decimal valor;
    QDateTime dtPagamento;
    int idForma = 0;
};

// Ok stays false with Erro empty when there was nothing to send, the key is missing or the
// authority refused; Mensagem carries the refusal. Calling again for the same sale is allowed: a
// registered event is reported as done and an unfinished attempt is taken up again.
TResultadoECONF TDmECONF::EnviarECONF(int AFkVenda)
{
    TResultadoECONF res;
    // Declared outside the try so the handler at the end can tell whether a row was already chosen
    // for this attempt.
    int codigo = 0;
    try {
        std::vector<TLinhaPag> linhas;
        {
            db::Query q(FDados.Conexao);
            // Takes card lines of types C and E with a positive value and TP_INTEGRA 2; other
            // payments of the sale stay out of the event.
            q.exec(QStringLiteral("SELECT TIPO, VALOR, CODIGOAUTORIZACAO, CNPJ_ADQUIRENTE, CNPJ_PAG, BANDEIRA, DT_PAGAMENTO, ID_FORMA "
                                  "FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND VALOR > 0 AND TIPO IN ('C', 'E') AND TP_INTEGRA = '2' "
                                  "ORDER BY CODIGO"),
                   {{QStringLiteral("V"), AFkVenda}});
            while (q.next()) {
                TLinhaPag l;
                l.tipo = q.field(0).asString().trimmed();
                l.valor = q.field(1).asDecimal();
                l.cAut = q.field(2).asString().trimmed().left(128);
                l.cnpjIf = LimparDocumento(q.field(3).asString());
                l.cnpjPag = LimparDocumento(q.field(4).asString());
                l.bandeira = q.field(5).asString();
                l.dtPagamento = q.field(6).asDateTime();
                l.idForma = q.field(7).asInt();
                linhas.push_back(l);
            }
        }
        // No row has been written at this point, so a sale without such payments leaves no trace
        // in the conciliation list.
        if (linhas.empty())
            return res;
        // A sale can have several NFCE_MASTER rows; the newest one with a full 44-character key is
        // used.
        const QString chave = FDados.Conexao
                                  .scalar(QStringLiteral("SELECT FIRST 1 TRIM(CHAVE) FROM NFCE_MASTER WHERE FK_VENDA = :V "
                                                         "AND CHAR_LENGTH(TRIM(CHAVE)) = 44 ORDER BY CODIGO DESC"),
                                          {{QStringLiteral("V"), AFkVenda}})
                                  .toString();
        if (chave.size() != 44) {
            GravarLogEconf(QStringLiteral("Venda %1: chave NFCe ausente/invalida - ECONF nao enviado").arg(AFkVenda));
            return res;
        }
        const QVariantHash pk{{QStringLiteral("K"), chave}};
        // Prevents a second registration for the same key. This counts as success, so a repeated
        // request ends with Ok and no call to the authority.
        if (FDados.Conexao.scalar(QStringLiteral("SELECT COUNT(*) FROM CONC_FINANCEIRA WHERE CHAVE_NFE = :K AND TP_EVENTO = '110750' "
                                                 "AND STATUS = 'REGISTRADO'"), pk).toInt() > 0) {
            res.Ok = true;
            res.Mensagem = QStringLiteral("ECONF ja registrado para esta nota");
            return res;
        }
        const QString cnpj = cnpjEmpresa(FDados);
        int seq = 0;
        {
            db::Query q(FDados.Conexao);
            // Looks for an attempt that didn't finish, PENDENTE included, and keeps its sequence
            // number. With sequence 1 CANCELADO and 2 REJEITADO, row 2 is reused; with just
            // sequence 1 CANCELADO, a new row with sequence 2 is created below.
            q.exec(QStringLiteral("SELECT FIRST 1 CODIGO, N_SEQ_EVENTO FROM CONC_FINANCEIRA WHERE CHAVE_NFE = :K AND TP_EVENTO = '110750' "
                                  "AND STATUS NOT IN ('REGISTRADO', 'CANCELADO') ORDER BY N_SEQ_EVENTO DESC, CODIGO DESC"), pk);
            if (q.next()) {
                codigo = q.field(0).asInt();
                seq = q.field(1).asInt();
            }
        }
        if (codigo > 0) {
            // The details are written again from the sale's current lines, so the old ones must go
            // first or the row would hold both sets.
            FDados.Conexao.execute(QStringLiteral("DELETE FROM CONC_FINANCEIRA_DET WHERE FK_CONC = :C"), {{QStringLiteral("C"), codigo}});
            FDados.Conexao.commit();
        } else {
            seq = FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(N_SEQ_EVENTO), 0) FROM CONC_FINANCEIRA WHERE CHAVE_NFE = :K "
                                                       "AND TP_EVENTO = '110750'"), pk).toInt() + 1;
            codigo = FDados.ProximoCodigoGerador(QStringLiteral("CONC_FINANCEIRA"), QStringLiteral("CODIGO"),
                                                 QStringLiteral("GEN_CONC_FINANCEIRA"));
            // The row is committed as PENDENTE before anything is sent, so an attempt cut short
            // remains visible and the next call finds it.
            FDados.Conexao.execute(QStringLiteral("INSERT INTO CONC_FINANCEIRA (CODIGO, FK_VENDA, CHAVE_NFE, N_SEQ_EVENTO, TP_EVENTO, STATUS, "
                                                  "DT_EVENTO) VALUES (:C, :V, :K, :S, '110750', 'PENDENTE', :D)"),
                                   {{QStringLiteral("C"), codigo}, {QStringLiteral("V"), AFkVenda}, {QStringLiteral("K"), chave},
                                    {QStringLiteral("S"), seq}, {QStringLiteral("D"), QDateTime::currentDateTime()}});
            FDados.Conexao.commit();
        }
        res.FkConc = codigo;

        // Read once, so the event and the payments without a usable date carry the same moment.
        const QDateTime agora = QDateTime::currentDateTime();
        std::vector<dfe::PagamentoConciliado> pags;
        for (const TLinhaPag &l : linhas) {
            const QString tBand = CodigoBandeira(BandeiraNFCeResolvida(FDados.Conexao, l.idForma, l.bandeira));
            const int det = FDados.ProximoCodigoGerador(QStringLiteral("CONC_FINANCEIRA_DET"), QStringLiteral("CODIGO"),
                                                        QStringLiteral("GEN_CONC_FINANCEIRA_DET"));
            FDados.Conexao.execute(
                QStringLiteral("INSERT INTO CONC_FINANCEIRA_DET (CODIGO, FK_CONC, T_PAG, V_PAG, D_PAG, C_AUT, CNPJ_IF, CNPJ_PAG, UF_PAG, T_BAND) "
                               "VALUES (:C, :F, :T, :V, :D, :A, :I, :P, 'CE', :B)"),
                {{QStringLiteral("C"), det}, {QStringLiteral("F"), codigo},
                 {QStringLiteral("T"), l.tipo == u"C" ? QStringLiteral("03") : QStringLiteral("04")},
                 {QStringLiteral("V"), QVariant::fromValue(l.valor)},
                 {QStringLiteral("D"), (l.dtPagamento.isValid() ? l.dtPagamento : agora).date()},
                 {QStringLiteral("A"), l.cAut}, {QStringLiteral("I"), l.cnpjIf.left(14)}, {QStringLiteral("P"), l.cnpjPag.left(14)},
                 {QStringLiteral("B"), tBand}});
            dfe::PagamentoConciliado p;
            p.tPag = l.tipo == u"C" ? QStringLiteral("03") : QStringLiteral("04");
            p.vPag = l.valor;
            // A date can be valid and still be a placeholder: 1899-12-30 passes isValid but not
            // the comparison, so the current date is sent instead.
            p.dPag = (l.dtPagamento.isValid() && l.dtPagamento.date() > QDate(1899, 12, 31) ? l.dtPagamento : agora).date();
            const QString cnpjPag = l.cnpjPag.isEmpty() ? cnpj : l.cnpjPag;
            // The payee, state, acquirer, brand and authorisation code are filled as a group. When
            // the payee number is not 14 characters long or starts with 000, the payment goes with
            // its type, value and date alone.
            if (cnpjPag.size() == 14 && !cnpjPag.startsWith(QStringLiteral("000"))) {
                p.CNPJPag = cnpjPag;
                p.UFPag = QStringLiteral("CE");
                if (l.cnpjIf.size() == 14)
                    p.CNPJIF = l.cnpjIf;
                p.tBand = tBand;
                p.cAut = l.cAut;
            }
            pags.push_back(p);
        }
        // Details are committed before the network call, so they remain stored whatever the
        // authority answers.
        FDados.Conexao.commit();

        // Owns the temporary module when NFe is not set. It is declared outside the if because
        // nfe, and the calls made through it below, need the module alive until the end of the
        // block.
        std::unique_ptr<TdmNFe> proprio;
        TdmNFe *nfe = NFe;
        if (!nfe) {
            proprio = std::make_unique<TdmNFe>(FDados);
            nfe = proprio.get();
        }
        const TConfigFiscal &cfg = nfe->ConfiguraNFe(QStringLiteral("NFCe"), QStringLiteral("EVENTO"));
        const dfe::EventoNFe ev = dfe::eventoConciliacao(chave, cnpj, cfg.Ambiente, agora, seq, QStringLiteral("1.00"), pags);
        GravarLogEconf(QStringLiteral("Enviando ECONF chave=%1 nSeq=%2").arg(chave).arg(seq));
        dfe::RespostaSefaz r;
        try {
            auto cert = nfe->Certificado();
            dfe::Assinador assinador(cert);
            r = nfe->Cliente().evento(ev, assinador, 1);
        } catch (const dfe::ErroComunicacao &e) {
            res.Erro = QString::fromUtf8(e.what());
            AtualizarConciliacao(codigo, QStringLiteral("ERRO"), 0, QString(), res.Erro);
            return res;
        }
        // Without a retEvento element there is no answer for the event itself, so the code and
        // reason of the batch are recorded.
        if (dfe::elementoXml(r.retorno, "retEvento").isEmpty()) {
            res.CodStatus = r.cStatLote;
            res.Mensagem = r.xMotivoLote;
            AtualizarConciliacao(codigo, QStringLiteral("REJEITADO"), res.CodStatus, QString(), res.Mensagem);
            return res;
        }
        res.CodStatus = r.cStat;
        res.Protocolo = r.nProt;
        res.Mensagem = r.xMotivo;
        // These three codes count as registered. Any other leaves the row REJEITADO, and the next
        // call reuses it with the same sequence number.
        if (r.cStat == 135 || r.cStat == 136 || r.cStat == 573) {
            res.Ok = true;
            AtualizarConciliacao(codigo, QStringLiteral("REGISTRADO"), r.cStat, r.nProt, r.xMotivo);
        } else {
            AtualizarConciliacao(codigo, QStringLiteral("REJEITADO"), r.cStat, r.nProt, r.xMotivo);
        }
    } catch (const std::exception &e) {
        res.Erro = QString::fromUtf8(e.what());
        GravarLogEconf(QStringLiteral("ERRO EnviarECONF venda %1: %2").arg(AFkVenda).arg(res.Erro));
        // Marking the row may fail too, for instance when the database caused the first error.
        // That second exception is dropped, so the caller still gets the original one in Erro.
        if (codigo > 0) {
            try {
                AtualizarConciliacao(codigo, QStringLiteral("ERRO"), 0, QString(), res.Erro);
            } catch (...) {
            }
        }
    }
    return res;
}

// Takes the code of a CONC_FINANCEIRA row, not of a sale. The row's status is not checked here;
// the key and the protocol are what is required.
TResultadoECONF TDmECONF::CancelarECONF(int AFkConc)
{
    TResultadoECONF res;
    res.FkConc = AFkConc;
    try {
        QString chave, protocolo;
        {
            db::Query q(FDados.Conexao);
            q.exec(QStringLiteral("SELECT TRIM(CHAVE_NFE), TRIM(PROTOCOLO) FROM CONC_FINANCEIRA WHERE CODIGO = :C"),
                   {{QStringLiteral("C"), AFkConc}});
            if (q.next()) {
                chave = q.field(0).asString();
                protocolo = q.field(1).asString();
            }
        }
        // A code with no row leaves both strings empty and fails here. The exceptions are caught
        // at the end of this method, so they reach the caller as Erro and the row is unchanged.
        if (chave.size() != 44)
            throw std::runtime_error("ECONF original sem chave valida.");
        if (protocolo.isEmpty())
            throw std::runtime_error("ECONF original sem protocolo - nada a cancelar.");
        // Cancellations are numbered apart from the sends. With no 110751 row for the key,
        // COALESCE turns the missing maximum into 0 and the number is 1.
        const int seq = FDados.Conexao.scalar(QStringLiteral("SELECT COALESCE(MAX(N_SEQ_EVENTO), 0) FROM CONC_FINANCEIRA WHERE "
                                                             "CHAVE_NFE = :K AND TP_EVENTO = '110751'"),
                                              {{QStringLiteral("K"), chave}}).toInt() + 1;
        std::unique_ptr<TdmNFe> proprio;
        TdmNFe *nfe = NFe;
        if (!nfe) {
            proprio = std::make_unique<TdmNFe>(FDados);
            nfe = proprio.get();
        }
        const TConfigFiscal &cfg = nfe->ConfiguraNFe(QStringLiteral("NFCe"), QStringLiteral("EVENTO"));
        const dfe::EventoNFe ev = dfe::eventoCancConciliacao(chave, cnpjEmpresa(FDados), cfg.Ambiente, QDateTime::currentDateTime(),
                                                             seq, QStringLiteral("1.00"), protocolo);
        GravarLogEconf(QStringLiteral("Cancelando ECONF conc=%1 chave=%2").arg(AFkConc).arg(chave));
        dfe::RespostaSefaz r;
        try {
            auto cert = nfe->Certificado();
            dfe::Assinador assinador(cert);
            r = nfe->Cliente().evento(ev, assinador, 1);
        } catch (const dfe::ErroComunicacao &e) {
            // Unlike a failed send, this leaves the row untouched: it keeps its status and
            // protocol, so the cancellation can be tried again.
            res.Erro = QString::fromUtf8(e.what());
            return res;
        }
        if (dfe::elementoXml(r.retorno, "retEvento").isEmpty()) {
            res.CodStatus = r.cStatLote;
            res.Mensagem = r.xMotivoLote;
            // Passes the original protocol back in, because the update would otherwise erase it
            // and a later cancellation could not be built.
            AtualizarConciliacao(AFkConc, QStringLiteral("REJEITADO"), res.CodStatus, protocolo, res.Mensagem);
            return res;
        }
        res.CodStatus = r.cStat;
        res.Protocolo = r.nProt;
        res.Mensagem = r.xMotivo;
        // The accepted codes differ from those of a send: 155 is here and 136 is not. On success
        // the cancellation's protocol replaces the original, and CANCELADO makes a later
        // EnviarECONF open a new row.
        if (r.cStat == 135 || r.cStat == 155 || r.cStat == 573) {
            res.Ok = true;
            AtualizarConciliacao(AFkConc, QStringLiteral("CANCELADO"), r.cStat, r.nProt, r.xMotivo);
        } else {
            AtualizarConciliacao(AFkConc, QStringLiteral("REJEITADO"), r.cStat, protocolo, r.xMotivo);
        }
    } catch (const std::exception &e) {
        res.Erro = QString::fromUtf8(e.what());
        GravarLogEconf(QStringLiteral("ERRO CancelarECONF %1: %2").arg(AFkConc).arg(res.Erro));
    }
    return res;
}

namespace {
std::unique_ptr<TDmECONF> g_dm;
}

// The instance keeps a reference to the TDados of the first call and ignores the argument of later
// ones, so that object must stay alive as long as the module is used.
TDmECONF &DmECONF(TDados &dados)
{
    if (!g_dm)
        g_dm = std::make_unique<TDmECONF>(dados);
    return *g_dm;
}

} // namespace econf
