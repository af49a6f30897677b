#include "CobrancaPixVenda.h"

#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "payment/ChecagemCliente.h"

#include <QCoreApplication>
#include <QFile>

namespace pix {

using db::Decimal;

std::function<bool(TDados &, TPixEstatico &)> OnMostrarPixEstatico;
std::function<void(TDados &, TCobrancaPixDinamica &)> OnMostrarPixDinamico;

static int bancoPix(TDados &dados)
{
    return dados.Conexao.scalar(QStringLiteral("SELECT API_PIX_BANCO FROM EMPRESA WHERE CODIGO = :C"),
                                {{QStringLiteral("C"), dados.idEmpresa}})
        .toInt();
}

bool CobrarPix(TDados &dados, int venda, bool &bPixJaFeito)
{
    const Decimal valor = dados.BuscaValor(venda, QStringLiteral("I"));
    if (valor <= Decimal())
        return false;
    if (bPixJaFeito)
        return true;
    const int banco = bancoPix(dados);
    TLog::Passo(QStringLiteral("Fechamento"), QStringLiteral("cobranca PIX"),
                QStringLiteral("venda %1 | %2 | banco %3").arg(venda).arg(valor.toString(2)).arg(banco));
    const bool recebido = banco == 5 ? CobrarPixEstatico(dados, venda, bPixJaFeito) : CobrarPixDinamico(dados, venda, bPixJaFeito);
    if (recebido)
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("PIX recebido"));
    return recebido;
}

bool CobrarPixEstatico(TDados &dados, int venda, bool &bPixJaFeito)
{
    if (bPixJaFeito)
        return true;
    TPixEstatico tela;
    tela.rValorTotalPix = dados.BuscaValor(venda, QStringLiteral("I"));
    tela.iCodVenda = QString::number(venda);
    tela.nVenda = QStringLiteral("PV") + QString::number(venda);
    bool aprovado = false;
    struct Limpa {
        TPixEstatico &t;
        ~Limpa() { if (!t.sDirQrCodePNG.isEmpty()) QFile::remove(t.sDirQrCodePNG); }
    } limpa{tela};
    aprovado = OnMostrarPixEstatico ? OnMostrarPixEstatico(dados, tela) : false;
    bPixJaFeito = aprovado;
    if (!aprovado) {
        QCoreApplication::processEvents();
        throw std::runtime_error("PAGAMENTO PIX NÃO RECEBIDO, TENTE NOVAMENTE!");
    }
    return true;
}

bool CobrarPixDinamico(TDados &dados, int venda, bool &bPixJaFeito)
{
    // The form's flag is lost when the operator leaves the closing form after the payer paid and
    // opens it again: the sale's concluded charges count, so the payer is not charged twice.
    const Decimal valor = dados.BuscaValor(venda, QStringLiteral("I"));
    const Decimal pago = dados.Conexao
                             .scalar(QStringLiteral("SELECT COALESCE(SUM(VALOR), 0) FROM PIX WHERE FK_VENDA = :V AND STATUS = 'CONCLUIDA'"),
                                     {{QStringLiteral("V"), venda}})
                             .value<Decimal>();
    if (venda > 0 && pago > Decimal() && pago >= valor) {
        TLog::Info(QStringLiteral("Fechamento"), QStringLiteral("PIX ja recebido"),
                   QStringLiteral("venda %1 | %2").arg(venda).arg(pago.toString(2)));
        bPixJaFeito = true;
        return true;
    }
    const int banco = bancoPix(dados);
    TDmPix &modulo = TDmPix::DmPix();
    QString msg;
    if (!modulo.ConfiguracaoValida(banco, msg)) {
        TLog::Erro(QStringLiteral("Fechamento"), QStringLiteral("PIX sem configuracao valida"),
                   QStringLiteral("banco %1 | %2").arg(banco).arg(msg));
        throw std::runtime_error(msg.toStdString());
    }
    TCobrancaPixDinamica c(dados, modulo);
    c.rValorTotalPix = venda > 0 ? valor - pago : valor;
    c.iCodVenda = venda;
    c.iBanco = banco;
    c.sDescricao = QStringLiteral("Referente a Venda Num: ") + QString::number(venda);
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT V.CPF_NOTA, P.RAZAO FROM VENDAS_MASTER V LEFT JOIN PESSOA P ON P.CODIGO = V.ID_CLIENTE "
                          "WHERE V.CODIGO = :V"),
           {{QStringLiteral("V"), venda}});
    if (q.next()) {
        const QString doc = checagem::SomenteDigitos(q.field(0).asString());
        if ((doc.size() == 11 && checagem::CPFValido(doc)) || (doc.size() == 14 && checagem::CNPJValido(doc))) {
            c.sDoc = doc;
            c.sNome = q.field(1).asString().trimmed();
        }
    }
    q.close();
    if (OnMostrarPixDinamico)
        OnMostrarPixDinamico(dados, c);
    bPixJaFeito = c.bAprovado;
    if (!c.bAprovado) {
        QCoreApplication::processEvents();
        throw std::runtime_error("PAGAMENTO PIX CANCELADO, VERIFIQUE E TENTE NOVAMENTE!");
    }
    return true;
}

} // namespace pix
