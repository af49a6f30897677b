// A small host to try the NFC-e screen by hand (or under a virtual display): a migrated database
// with a shop, receipts in every situation of this month, and a fake tax authority on 127.0.0.1.
//   nfce_vitrine
#include "catalogue/DMEstoque.h"
#include "platform/crypt/Segredo.h"
#include "core/data/Dados.h"
#include "base/log/Log.h"
#include "dfe/Assinador.h"
#include "dfe/GeradorNFe.h"
#include "fakes/AmostraNFCe.h"
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeSefaz.h"
#include "fiscal/nfce/DmNFe.h"
#include "fiscal/nfce/ui/FrmNFCe.h"
#include "tests/support/BancoTeste.h"
#include "ui/Dialogo.h"

#include <QApplication>
#include <QTimer>

// Prepares everything the screen needs in order: folders and key, database, company and rights,
// fake authority, fiscal module, sample receipts. The objects live on the stack in that order, so
// the screen is destroyed before the modules it refers to.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString pasta = teste::PastaPrograma(QStringLiteral("nfce_vitrine"));
    TLog::DefinirPastaPrograma(pasta);
    cripto::definirPastaSegredos(pasta);
    // The key must be set before protegerSegredo is called below for the certificate password and
    // the CSC.
    cripto::definirChave({QStringLiteral("Q7w3E9r1T5y8U2i6O4p0AsDfGhJkLzXcVbNm1234567890ab"), 83});
    dfe::defineDiretorioSchemas(QStringLiteral(VAREJO_SCHEMAS_NFE));
    teste::Banco banco = teste::BancoMigrado(QStringLiteral("nfce_vitrine"));
    TDados dados;
    // The global points to a local object, which is valid because main does not return until the
    // event loop has ended.
    Dados = &dados;
    dados.Conexao.open(banco.params());
    // These identifiers must agree with the rows inserted below: company 1, user 1 and the MnNFCe
    // screen with its right to edit.
    dados.idEmpresa = 1;
    dados.idUsuario = 1;
    dados.aMenu = QStringLiteral("MnNFCe");
    db::Connection &c = dados.Conexao;
    const auto &t = fakes::certificadosTeste();
    // The same CSC goes into the parameters, the fake authority and the note generator; if they
    // differed, the QR code data would not match what the authority expects.
    const dfe::Csc csc = dfe::Csc{1, QStringLiteral("123456789012345678901234567890123456")};
    teste::InserirMinimo(c, QStringLiteral("EMPRESA"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("CNPJ"), t.cnpj},
                         {QStringLiteral("RAZAO"), QStringLiteral("MERCADO BOM PRECO LTDA")}, {QStringLiteral("FANTASIA"), QStringLiteral("MERCADO BOM PRECO")},
                         {QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("EXIBE_ESTOQUE_FISCAL"), QStringLiteral("S")}}, QStringLiteral("X"));
    teste::InserirMinimo(c, QStringLiteral("TELAS"), {{QStringLiteral("CODIGO"), 1}, {QStringLiteral("TELA"), QStringLiteral("MnNFCe")}}, QStringLiteral("X"));
    teste::InserirMinimo(c, QStringLiteral("PEMISSOES"), {{QStringLiteral("FKUSUARIO"), 1}, {QStringLiteral("FKTELA"), 1},
                         {QStringLiteral("EDITAR"), QStringLiteral("S")}}, QStringLiteral("X"));
    // MATCHING (EMPRESA) makes this an update when the migration has already created the company's
    // parameters, instead of a second row.
    c.execute(QStringLiteral("UPDATE OR INSERT INTO VENDAS_PARAMETROS (EMPRESA, UF, AMBIENTE, CAMINHO_CERTIFICADO, SENHACERTIFICADO, IDTOKEN, "
                             "TOKEN, AGUARDAR, TENTATIVAS, INTERVALO, SSL_TIPO, VERSAOQRCODE, PATHPDF, PATHNFE) VALUES (1, 'SP', 1, :CERT, "
                             ":SENHA, '1', :TOKEN, 0, 1, 0, 5, 2, :PDF, :XML) MATCHING (EMPRESA)"),
              {{QStringLiteral("CERT"), t.clientePfx}, {QStringLiteral("SENHA"), cripto::protegerSegredo(t.senhaPfx)},
               {QStringLiteral("TOKEN"), cripto::protegerSegredo(csc.codigo)}, {QStringLiteral("PDF"), pasta + QStringLiteral("/PDF")},
               {QStringLiteral("XML"), pasta + QStringLiteral("/XML")}});
    // Registers the machine it runs on under its own name, so the screen finds a terminal when it
    // opens.
    teste::InserirMinimo(c, QStringLiteral("VENDAS_TERMINAIS"), {{QStringLiteral("NOME"), TDados::Getcomputer()}, {QStringLiteral("SERIE"), QStringLiteral("1")}},
                         QStringLiteral("X"));
    c.commit();
    fakes::FakeSefaz sefaz;
    sefaz.defineCsc(csc.id, csc.codigo);
    sefaz.atende(QStringLiteral("SP"), dfe::Modelo::NFCe, dfe::Ambiente::Homologacao);
    TdmNFe dm(dados);
    // The fake serves a test certificate, so its authority has to be given to the client for the
    // TLS connection to be accepted.
    dm.CadeiaCertificados = t.caPem;
    TDMEstoque estoque(dados);

    // Receipts of this month: authorised ones with their XML, and one of each other situation.
    dm.ConfiguraNFe(QStringLiteral("NFCe"));
    dfe::Assinador assinador(dm.Certificado());
    const QDate hoje = QDate::currentDate();
    // One letter per receipt: eleven letters give codes 1 to 11 and numbers 100 to 110, the first
    // four of them transmitted.
    const QString situacoes = QStringLiteral("TTTTDIGORCX");
    for (int i = 0; i < situacoes.size(); ++i) {
        dfe::Documento d = fakes::amostraNFCe(2, 100 + i);
        // The issuer takes the CNPJ of the signing certificate, so that issuer and signer agree.
        d.emitente.CNPJ = t.cnpj;
        const dfe::NFeGerada g = dfe::geraNFe(d, assinador, csc);
        QByteArray xml = g.xml;
        // Transmitted and cancelled receipts were both authorised at some point, so they store the
        // processed XML with its protocol; the others keep only the signed note.
        if (situacoes[i] == QLatin1Char('T') || situacoes[i] == QLatin1Char('C'))
            xml = dm.Cliente().autoriza(g.xml, g.chave, 1).processado;
        teste::InserirMinimo(c, QStringLiteral("NFCE_MASTER"),
                             {{QStringLiteral("CODIGO"), i + 1}, {QStringLiteral("NUMERO"), 100 + i}, {QStringLiteral("SERIE"), QStringLiteral("1")},
                              {QStringLiteral("MODELO"), QStringLiteral("65")}, {QStringLiteral("FKEMPRESA"), 1},
                              {QStringLiteral("SITUACAO"), QString(situacoes[i])}, {QStringLiteral("CHAVE"), g.chave},
                              {QStringLiteral("DATA_EMISSAO"), hoje.addDays(-(i % 3))}, {QStringLiteral("TOTAL"), QVariant::fromValue(d.total.icms.vNF)},
                              {QStringLiteral("XML"), QString::fromUtf8(xml)}},
                             QStringLiteral("X"));
    }
    // The receipts are committed before the screen is built and reads them.
    c.commit();

    TfrmNFCe tela(dados, dm, estoque);
    tela.setWindowTitle(QStringLiteral("NFC-e (vitrine)"));
    tela.resize(1280, 760);
    tela.show();
    // VITRINE_PNG=<file>: a picture of the screen, then the program ends (for a look without a display).
    const QString png = qEnvironmentVariable("VITRINE_PNG");
    // The picture is taken 1.5 seconds into the event loop, which gives the screen time to load
    // and paint. Without the variable the program stays open for use by hand.
    if (!png.isEmpty())
        QTimer::singleShot(1500, &tela, [&] {
            tela.grab().save(png);
            app.quit();
        });
    return app.exec();
}
