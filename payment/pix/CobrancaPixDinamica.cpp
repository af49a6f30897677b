#include "CobrancaPixDinamica.h"

#include "core/cash/ImpressoraTerminal.h"
#include "core/data/Dados.h"
#include "platform/pix/BrCode.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>

namespace pix {

using db::Decimal;

namespace {
QString moeda(const Decimal &v) { return QStringLiteral("R$ ") + v.toBrazilian(2); }
const QString kInicial = QStringLiteral("Informe o valor e gere o QR Code (F2).");
} // namespace

std::function<void(const QString &)> TCobrancaPixDinamica::OnImprimirComprovante;

TCobrancaPixDinamica::TCobrancaPixDinamica(TDados &dados, TDmPix &modulo) : FDados(dados), FModulo(modulo)
{
    FStatus = kInicial;
}

QString TCobrancaPixDinamica::ArquivoQrCode() const
{
    return QDir(FDados.PastaPrograma()).filePath(QStringLiteral("img/QrCode.png"));
}

std::optional<Decimal> TCobrancaPixDinamica::LerValor(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char('.'), QLatin1Char(',')).replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.count(QLatin1Char('.')) > 1)
        return std::nullopt;
    return Decimal::parse(t);
}

bool TCobrancaPixDinamica::Abrir()
{
    try {
        FModulo.ConfigurarPSP(iBanco);
    } catch (const std::exception &e) {
        TDialogo::Erro(QStringLiteral("PIX"), QStringLiteral("Falha na configuracao do PIX: \r\n") + QString::fromUtf8(e.what()));
        bAprovado = false;
        if (OnFechar)
            OnFechar();
        return false;
    }
    FValorRestante = rValorTotalPix;
    Avisar(kInicial);
    return true;
}

bool TCobrancaPixDinamica::Gerar(const QString &textoValor)
{
    if (Pendente()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Ja existe um QR Code aguardando pagamento."));
        return true;
    }
    const auto valor = LerValor(textoValor);
    if (!valor) {
        TDialogo::Avisar(QStringLiteral("Falta preencher"), QStringLiteral("Valor invalido. Digite um numero como 1,30."));
        return false;
    }
    if (*valor <= Decimal()) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Valor nao pode ser zero ou negativo."));
        return false;
    }
    if (*valor > FValorRestante) {
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("Valor nao pode ser maior que o restante do PIX."));
        return false;
    }
    Avisar(QStringLiteral("Gerando cobranca PIX..."));
    QString txid, brcode, erro;
    if (!FModulo.CriarCobranca(*valor, sDescricao, sNome, sDoc, txid, brcode, erro)) {
        Avisar(QStringLiteral("Falha ao gerar a cobranca."));
        TDmPix::GravarLogPix(QStringLiteral("CriarCobranca: ") + erro);
        TDialogo::Erro(QStringLiteral("Falha ao gerar PIX"), erro);
        return false;
    }
    FTxId = txid;
    FBRCode = brcode;
    FValorAtual = valor->rounded(2);
    try {
        FImagem = imagemQr(FBRCode);
        QDir().mkpath(QFileInfo(ArquivoQrCode()).absolutePath());
        if (!imagemQr(FBRCode, true).save(ArquivoQrCode(), "PNG"))
            TDmPix::GravarLogPix(QStringLiteral("Salvar QrCode.png: falha ao gravar ") + ArquivoQrCode());
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("Salvar QrCode.png: ") + QString::fromUtf8(e.what()));
    }
    RegistrarCobrancaGerada();
    FSegRestantes = FModulo.ExpiracaoSeg();
    FTickConsulta = 0;
    Avisar(QStringLiteral("Aguardando pagamento... (ATIVA)"));
    return true;
}

void TCobrancaPixDinamica::RegistrarCobrancaGerada()
{
    try {
        int fpg = 0;
        if (!bModoOS)
            fpg = FDados.Conexao
                      .scalar(QStringLiteral("SELECT FIRST 1 CODIGO FROM VENDAS_FPG WHERE VENDAS_MASTER = :V AND TIPO = 'I' "
                                             "AND VALOR > 0 ORDER BY CODIGO"),
                              {{QStringLiteral("V"), iCodVenda}})
                      .toInt();
        FCodigoPixTab = FDados.ProximoCodigoGerador(QStringLiteral("PIX"), QStringLiteral("CODIGO"), QStringLiteral("GEN_PIX"));
        FDados.Conexao.execute(
            QStringLiteral("INSERT INTO PIX (CODIGO, FK_VENDA, FK_VENDA_FPG, ID_PIX, TXID, STATUS, PSP, VALOR, DATAHORA) "
                           "VALUES (:C, :V, :F, :T, :T, 'ATIVA', :P, :VALOR, CURRENT_TIMESTAMP)"),
            {{QStringLiteral("C"), FCodigoPixTab}, {QStringLiteral("V"), bModoOS ? 0 : iCodVenda}, {QStringLiteral("F"), fpg},
             {QStringLiteral("T"), FTxId}, {QStringLiteral("P"), TDmPix::NomePSP(iBanco)},
             {QStringLiteral("VALOR"), QVariant::fromValue(FValorAtual)}});
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        FCodigoPixTab = 0;
        TDmPix::GravarLogPix(QStringLiteral("RegistrarCobrancaGerada: ") + QString::fromUtf8(e.what()));
    }
}

void TCobrancaPixDinamica::RegistrarPagamento(const QString &e2eid)
{
    const QString ref = e2eid.isEmpty() ? FTxId : e2eid;
    sRefPagamento = ref;
    try {
        FDados.Conexao.execute(QStringLiteral("UPDATE PIX SET STATUS = 'CONCLUIDA', E2EID = :E, DATAHORA_PAGO = CURRENT_TIMESTAMP "
                                              "WHERE CODIGO = :C"),
                               {{QStringLiteral("E"), e2eid.left(40)}, {QStringLiteral("C"), FCodigoPixTab}});
        if (!bModoOS)
            FDados.Conexao.execute(QStringLiteral("UPDATE VENDAS_FPG SET CODIGOPAGAMENTOPIX = :R WHERE VENDAS_MASTER = :V AND TIPO = 'I' "
                                                  "AND COALESCE(CODIGOPAGAMENTOPIX, '') = ''"),
                                   {{QStringLiteral("R"), ref}, {QStringLiteral("V"), iCodVenda}});
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("RegistrarPagamento: ") + QString::fromUtf8(e.what()));
    }
}

void TCobrancaPixDinamica::AtualizarStatusPixTab(const QString &status)
{
    if (FCodigoPixTab <= 0)
        return;
    try {
        FDados.Conexao.execute(QStringLiteral("UPDATE PIX SET STATUS = :S WHERE CODIGO = :C"),
                               {{QStringLiteral("S"), status.left(40)}, {QStringLiteral("C"), FCodigoPixTab}});
        FDados.Conexao.commit();
    } catch (const std::exception &e) {
        TDmPix::GravarLogPix(QStringLiteral("AtualizarStatusPixTab: ") + QString::fromUtf8(e.what()));
    }
}

void TCobrancaPixDinamica::LimparCobranca(const QString &texto)
{
    FTxId.clear();
    FBRCode.clear();
    FValorAtual = Decimal();
    FCodigoPixTab = 0;
    FImagem = QImage();
    FSegRestantes = 0;
    QFile::remove(ArquivoQrCode());
    Avisar(texto.isEmpty() ? kInicial : texto);
}

QString TCobrancaPixDinamica::TextoComprovante(const QString &e2eid) const
{
    db::Query q(FDados.Conexao);
    q.exec(QStringLiteral("SELECT FANTASIA, RAZAO, CNPJ FROM EMPRESA WHERE CODIGO = :C"), {{QStringLiteral("C"), FDados.idEmpresa}});
    q.next();
    QStringList l;
    l << QStringLiteral("<n>") + q.field(0).asString() + QStringLiteral("</n>") << QStringLiteral("</linha_simples>")
      << QStringLiteral("<n><ce>COMPROVANTE PIX</ce></n>")
      << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
      << (bModoOS ? QStringLiteral("OS: ") : QStringLiteral("Venda: ")) + QString::number(iCodVenda) + QStringLiteral("<ad><n>")
             + moeda(FValorAtual) + QStringLiteral("</n></ad>")
      << QStringLiteral("PSP: ") + TDmPix::NomePSP(iBanco) << QStringLiteral("TXID: ") + FTxId;
    if (!e2eid.isEmpty())
        l << QStringLiteral("E2E: ") + e2eid;
    l << QStringLiteral("<ce>TRANSACAO AUTORIZADA POR APLICATIVO</ce>") << QStringLiteral("</linha_simples>") << q.field(1).asString()
      << QStringLiteral("CNPJ: ") + q.field(2).asString() << QStringLiteral("</corte>");
    return l.join(QLatin1Char('\n'));
}

void TCobrancaPixDinamica::Tick()
{
    if (!Pendente())
        return;
    if (--FSegRestantes <= 0) {
        AtualizarStatusPixTab(QStringLiteral("EXPIRADA"));
        LimparCobranca(QStringLiteral("TEMPO EXPIRADO. Gere um novo QR Code (F2)."));
        return;
    }
    if (++FTickConsulta < 3 || FConsultando) {
        if (OnMudou)
            OnMudou();
        return;
    }
    FTickConsulta = 0;
    FConsultando = true;
    struct Fim { bool &b; ~Fim() { b = false; } } fim{FConsultando};
    QString status, e2eid, erro;
    if (!FModulo.ConsultarCobranca(FTxId, status, e2eid, erro)) {
        TDmPix::GravarLogPix(QStringLiteral("ConsultarCobranca: ") + erro);
        Avisar(QStringLiteral("Aguardando pagamento... (consulta falhou)"));
        return;
    }
    if (status == QLatin1String("CONCLUIDA")) {
        RegistrarPagamento(e2eid);
        FValorRestante -= FValorAtual;
        if (OnMudou)
            OnMudou();   // the remaining amount is shown before the confirmation
        const QString texto = TextoComprovante(e2eid);
        try {
            if (OnImprimirComprovante)
                OnImprimirComprovante(texto);
            else
                DMImpressao().ImprimeTexto(texto);
        } catch (const std::exception &e) {
            TDmPix::GravarLogPix(QStringLiteral("Imprimir comprovante PIX: ") + QString::fromUtf8(e.what()));
        }
        TDialogo::Avisar(QStringLiteral("Atenção"), QStringLiteral("PAGAMENTO PIX DE ") + moeda(FValorAtual) + QStringLiteral(" CONFIRMADO!"));
        if (FValorRestante <= Decimal()) {
            bAprovado = true;
            LimparCobranca(QStringLiteral("Pagamento confirmado."));
            if (OnFechar)
                OnFechar();
        } else {
            LimparCobranca(QStringLiteral("Pagamento parcial confirmado. Gere o restante (F2)."));
            if (OnPedirValor)
                OnPedirValor();
        }
        return;
    }
    if (status.startsWith(QLatin1String("REMOVIDA"))) {
        AtualizarStatusPixTab(status);
        LimparCobranca(QStringLiteral("Cobranca removida pelo PSP/recebedor. Gere um novo QR Code (F2)."));
        return;
    }
    Avisar(QStringLiteral("Aguardando pagamento... (") + status + QStringLiteral(")"));
}

bool TCobrancaPixDinamica::PodeFechar()
{
    if (!Pendente() || bAprovado)
        return true;
    return TDialogo::Confirmar(QStringLiteral("Confirmação"), QStringLiteral("Existe um QR Code aguardando pagamento.\r\nCancelar mesmo assim?"));
}

void TCobrancaPixDinamica::Fechado()
{
    QFile::remove(ArquivoQrCode());
}

} // namespace pix
