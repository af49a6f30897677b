/*
 * Turns the amount and references given by the caller into the static PIX code, then keeps it as
 * text, as an image in memory and as files beside the program. The amount, iCodVenda and nVenda
 * must be set before Montar, and the screen reads the results after it.
 */
#include "PixEstatico.h"

#include "finance/pix/DmPix.h"
#include "core/data/Dados.h"
#include "platform/pix/BrCode.h"
#include "base/dialogo/Dialogo.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace pix {

void TPixEstatico::Montar(TDados &dados)
{
    db::Query q(dados.Conexao);
    q.exec(QStringLiteral("SELECT CNPJ, RAZAO, CHAVE_PIX, CIDADE, UF, CEP FROM EMPRESA WHERE CODIGO = :C"),
           {{QStringLiteral("C"), dados.idEmpresa}});
    DadosEstatico d;
    if (!q.next()) {
        TDialogo::Erro(QStringLiteral("Falha"), QStringLiteral("Erro na configuração do pix!"));
    } else {
        cnpj = q.field(0).asString().trimmed();
        razao = q.field(1).asString().trimmed();
        const QString chaveEmpresa = q.field(2).asString().trimmed();
        d.nome = razao;
        d.cidade = q.field(3).asString().trimmed();
        d.cep = q.field(5).asString();
        q.close();
        const QString chaveLinha = dados.Conexao.scalar(QStringLiteral("SELECT CHAVE_PIX FROM PIX_PSP_CONFIG WHERE CODIGO = 5"))
                                       .toString().trimmed();
        // The key in the provider 5 row wins; the company's own key serves when that one is
        // missing or blank.
        chave = chaveLinha.isEmpty() ? chaveEmpresa : chaveLinha;
        d.chave = chave;
    }
    d.valor = rValorTotalPix.rounded(2);
    d.infoAdicional = nVenda;
    d.txid = iCodVenda;
    brCode = brCodeEstatico(d);

    const QDir pasta(dados.PastaPrograma());
    pasta.mkpath(QStringLiteral("logs"));
    // QSaveFile replaces the file only on commit, so a failed write keeps the previous one.
    // Failing to open it does not stop the payment.
    QSaveFile f(pasta.filePath(QStringLiteral("logs/pixgerado.txt")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(brCode.toUtf8());
        f.commit();
    }
    imagem = imagemQr(brCode);
    pasta.mkpath(QStringLiteral("img"));
    sDirQrCodePNG = pasta.filePath(QStringLiteral("img/QrCode.png"));
    // A failed save is only logged, because the screen draws from imagem and not from the file.
    if (!imagemQr(brCode, true).save(sDirQrCodePNG, "PNG"))
        TDmPix::GravarLogPix(QStringLiteral("Salvar QrCode.png: falha ao gravar ") + sDirQrCodePNG);
}

} // namespace pix
