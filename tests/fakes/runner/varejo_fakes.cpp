// varejo-fakes: starts the fakes of the tests on fixed ports of 127.0.0.1 for trying the programs by
// hand: the tax authority, the PIX provider, the card terminal simulator, the card-payment service,
// the postal-code service, an SMTP server, network receipt printers and a scale on a pseudo-terminal.
// Prints where each listens, logs every request on standard output and ends on SIGTERM or SIGINT.
//
//   varejo-fakes --certificados DIR [--sefaz P] [--psp P] [--terminal P] [--supertef P] [--cep P] [--cnpj P]
//                [--ncm P] [--catalogo P]
//                [--smtp P] [--impressora P]... [--csc ID:CODIGO] [--pix-pago-em S] [--pasta-impressoras DIR]
//                [--supertef-roteiro paga,paga3,recusa,pendente,...] [--balanca GRAMAS]
//                [--banco P --pasta-programas DIR] [--sefaz-sem-resposta N] [--mdfe-externo CHAVE:PROTOCOLO]...
// --mdfe-externo: an MDF-e of the certificate's CNPJ issued by another system, authorised and open
// at the authority (the not-closed query lists it and its closing is accepted).
// --sefaz-sem-resposta N: the authority's first N requests are processed (a note sent is recorded
// as authorised) and then left without an answer for 40 seconds, as an authority that stalls.
// The outcomes of the card-payment service's next payments, in order: "paga" (at the first status
// query), "pagaN" (at the Nth), "recusa" (cancelled or refused at the POS), "pendente" (never leaves
// "requested", so the time limit cancels it); after the list every payment is paid at once.
// --balanca opens a pseudo-terminal pair, prints the serial port (the slave side) the terminal's
// BALANCA_PORTA points at, and answers each weight request with that reading in grams.
// --banco plays Itau's collection API (client id "banco-teste", secret "segredo-banco", a client
// certificate of the test CA) and writes EnderecosBoleto.ini into the programs' folder.
// --nfse plays the national NFS-e environment and writes EnderecosNFSe.ini ([Homologacao] and
// [Producao] Base at it, with its CA) into the programs' folder (--pasta-programas, else beside
// this program); --nfse-roteiro autoriza,recusa,e0014,perde,500,lixo,demora scripts the next
// emissions in order ("perde": records the note and never answers).
#include "fakes/CertificadosTeste.h"
#include "fakes/FakeBanco.h"
#include "fakes/FakeCatalogo.h"
#include "fakes/FakeCep.h"
#include "fakes/FakeCnpj.h"
#include "fakes/FakeImpressoraRede.h"
#include "fakes/FakeNCM.h"
#include "fakes/FakePsp.h"
#include "fakes/FakeSefaz.h"
#include "fakes/FakeNfse.h"
#include "fakes/AmostraNotaFornecedor.h"
#include "dfe/Chave.h"
#include "fakes/FakeSmtp.h"
#include "fakes/FakeSuperTef.h"
#include "fakes/scale/SimuladorBalanca.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair: aoSinal writes to end 1, and the notifier in main watches end 0. This
// carries a signal out of the handler and into the Qt event loop, where ordinary code may run.
int sinal[2];
// Held for the whole of a log line, so that callers on different threads cannot mix their output.
std::mutex saida;

// Writes one line with the local time in front. The flush matters when standard output is a pipe:
// the text would otherwise sit in the buffer, and a reader waiting for "pronto", as the tests do,
// would not see it in time.
void escreve(const QString &texto)
{
    std::lock_guard l(saida);
    std::printf("%s %s\n", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))),
                qPrintable(texto));
    std::fflush(stdout);
}

// Does nothing but write one byte, because a signal handler may only call async-signal-safe
// functions. Calling escreve here could deadlock on the mutex or corrupt the state of printf; the
// message and the quit are left to the notifier's slot.
void aoSinal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(sinal[1], &c, 1);
}

// Ends the process with code 2, which the tests tell apart from the 1 of a failed start. Being
// noreturn, it lets callers go on as if the value were good after the check. std::exit does not
// destroy main's local objects.
[[noreturn]] void uso(const QString &erro)
{
    std::fprintf(stderr,
                 "%s\nuso: varejo-fakes --certificados DIR [--sefaz PORTA] [--psp PORTA] [--terminal PORTA]\n"
                 "       [--supertef PORTA] [--cep PORTA] [--cnpj PORTA] [--ncm PORTA] [--catalogo PORTA] [--smtp PORTA] [--impressora PORTA]... [--csc ID:CODIGO]\n"
                 "       [--pix-pago-em SEGUNDOS] [--pasta-impressoras DIR]\n"
                 "       [--supertef-roteiro paga,pagaN,recusa,pendente,...] [--balanca GRAMAS]\n"
                 "       [--nfse PORTA [--nfse-roteiro autoriza,recusa,e0014,perde,500,lixo,demora]]\n",
                 qPrintable(erro));
    std::exit(2);
}

// Reads a port from 1 to 65535, or ends through uso. Zero is refused because main uses 0 for "not
// asked for". The upper limit has to be checked before the cast: 70000 would otherwise wrap round
// to 4464 without a word.
quint16 porta(const QString &texto)
{
    bool ok = false;
    const uint p = texto.toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        uso(QStringLiteral("porta inválida: ") + texto);
    return quint16(p);
}

} // namespace

// Runs in a fixed order: read all the options, install the signal handlers, prepare the
// certificates, create the fakes asked for, start the terminal simulator and the timers, then
// enter the event loop. Returns 0 after a signal, 1 when something cannot start; wrong options
// leave through uso with 2.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString certificados, pastaImpressoras;
    // Zero means the fake was not asked for and is not created; porta never returns 0, so the two
    // cases cannot be confused.
    quint16 pSefaz = 0, pPsp = 0, pTerminal = 0, pSuperTef = 0, pCep = 0, pCnpj = 0, pSmtp = 0, pNcm = 0, pCatalogo = 0, pBanco = 0;
    QString pastaProgramas;
    quint16 pNfse = 0;
    QList<fakes::FakeNfse::Emissao> roteiroNfse;
    QList<quint16> pImpressoras;
    int idCsc = 1;
    QString csc = QStringLiteral("CSC-TESTE-0001");
    int pixPagoEm = 20;
    // Negative means no scale. Zero cannot serve for that, since 0 g is a reading one may ask for.
    int gramasBalanca = -1;
    int semResposta = 0;
    // Kept as raw text here and checked further down, only when --sefaz is also given.
    QStringList mdfeExternos;
    std::vector<fakes::FakeSuperTef::Roteiro> roteiroSuperTef;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        // Takes the argument after the current option and moves i onto it, so the loop's own
        // increment then goes to the next option. It must be called just once per option. Whatever
        // follows is taken as the value: in "--cep --psp", porta receives "--psp" and refuses it.
        auto valor = [&]() -> QString {
            if (i + 1 >= a.size())
                uso(a[i] + QStringLiteral(" sem valor"));
            return a[++i];
        };
        // Copied before valor() can advance i, so the comparisons below and the final error
        // message still speak of the option itself.
        const QString o = a[i];
        if (o == u"--certificados")
            certificados = valor();
        else if (o == u"--sefaz")
            pSefaz = porta(valor());
        else if (o == u"--mdfe-externo")
            mdfeExternos << valor();
        else if (o == u"--sefaz-sem-resposta")
            semResposta = valor().toInt();
        else if (o == u"--psp")
            pPsp = porta(valor());
        else if (o == u"--terminal")
            pTerminal = porta(valor());
        else if (o == u"--supertef")
            pSuperTef = porta(valor());
        else if (o == u"--cep")
            pCep = porta(valor());
        else if (o == u"--ncm")
            pNcm = porta(valor());
        else if (o == u"--catalogo")
            pCatalogo = porta(valor());
        else if (o == u"--cnpj")
            pCnpj = porta(valor());
        else if (o == u"--smtp")
            pSmtp = porta(valor());
        else if (o == u"--banco")
            pBanco = porta(valor());
        else if (o == u"--nfse")
            pNfse = porta(valor());
        else if (o == u"--nfse-roteiro") {
            // An exception from the script's parser becomes a usage error here; this loop runs
            // outside the try block that guards the start of the fakes.
            try {
                roteiroNfse = fakes::roteiroNfse(valor());
            } catch (const std::exception &e) {
                uso(QString::fromUtf8(e.what()));
            }
        } else if (o == u"--pasta-programas")
            pastaProgramas = valor();
        else if (o == u"--impressora")
            pImpressoras << porta(valor());
        else if (o == u"--pasta-impressoras")
            pastaImpressoras = valor();
        else if (o == u"--balanca") {
            // The flag separates a real 0 from text that is not a number, for which toInt also
            // gives 0. The limit is the five digits of the scale's answer: 1234 g travels as
            // "01234", and 100000 would not fit.
            bool ok = false;
            const QString v = valor();
            gramasBalanca = v.toInt(&ok);
            if (!ok || gramasBalanca < 0 || gramasBalanca > 99999)
                uso(QStringLiteral("--balanca espera o peso em gramas (0 a 99999): ") + v);
        } else if (o == u"--pix-pago-em")
            pixPagoEm = valor().toInt();
        else if (o == u"--supertef-roteiro") {
            // Empty parts are skipped, so "paga,,recusa" is two steps. Each part must match a
            // known step in full: "paga" pays at query 1 and "paga3" at query 3, while "paga0" and
            // "pagax" give 0 from toInt and end in uso. The order of the list is the order of the
            // payments.
            for (const QString &passo : valor().split(u',', Qt::SkipEmptyParts)) {
                fakes::FakeSuperTef::Roteiro r;
                const QString t = passo.trimmed();
                if (t == u"recusa")
                    r.recusa = true;
                else if (t == u"pendente")
                    r.pendente = true;
                else if (t.startsWith(QStringLiteral("paga")) && (t.size() == 4 || t.mid(4).toInt() > 0))
                    r.pagaNaConsulta = t.size() == 4 ? 1 : t.mid(4).toInt();
                else
                    uso(QStringLiteral("passo desconhecido em --supertef-roteiro: ") + t);
                roteiroSuperTef.push_back(r);
            }
        }
        else if (o == u"--csc") {
            const QString v = valor();
            // The first colon divides the two, so the code itself may hold others. p <= 0 covers
            // both a missing colon (-1) and an empty ID (0), and the last test covers an empty
            // code. "1:ABC" gives p = 1, ID 1 and code "ABC".
            const qsizetype p = v.indexOf(u':');
            if (p <= 0 || v.mid(0, p).toInt() <= 0 || p + 1 >= v.size())
                uso(QStringLiteral("--csc espera ID:CODIGO"));
            idCsc = v.left(p).toInt();
            csc = v.mid(p + 1);
        } else
            uso(QStringLiteral("opção desconhecida: ") + o);
    }
    if (certificados.isEmpty())
        uso(QStringLiteral("--certificados é obrigatório"));
    // Checked before anything starts, because the bank fake has to write its address file into
    // that folder. --nfse has no such rule: it falls back to this program's own folder.
    if (pBanco && pastaProgramas.isEmpty())
        uso(QStringLiteral("--banco pede --pasta-programas"));

    // SIGTERM and SIGINT end the event loop; the fakes stop in their destructors.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sinal) != 0)
        return 1;
    // The handlers are installed only after the socket pair exists, so aoSinal always has a valid
    // end to write to. SA_RESTART makes interrupted system calls that support it resume instead of
    // failing with EINTR in the middle of the start-up.
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // A signal that comes before the event loop runs is not lost: its byte waits in the socket and
    // the notifier fires once events are processed. The slot reads the byte so that the same
    // signal does not keep waking the notifier.
    QSocketNotifier notificador(sinal[0], QSocketNotifier::Read);
    QObject::connect(&notificador, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] auto n = ::read(sinal[0], &c, 1);
        escreve(QStringLiteral("encerrando"));
        app.quit();
    });

    // Set before the first call of certificadosTeste() below, so that the folder from the command
    // line is the one used. The path is made absolute so that it does not depend on the working
    // directory; child processes inherit the variable too.
    qputenv("VAREJO_CERTIFICADOS_TESTE", QFile::encodeName(QDir(certificados).absolutePath()));
    const fakes::CertificadosTeste &t = fakes::certificadosTeste();
    escreve(QStringLiteral("certificados em %1 (CA %2, A1 %3 senha %4, CNPJ %5)")
                .arg(t.pasta, t.caPem, t.clientePfx, t.senhaPfx, t.cnpj));
    // Registered before any server is created, so that the first request is already logged. The
    // label in brackets is the one given to proximaPorta for each fake below, as in "[cep] GET
    // ...".
    fakes::ServidorTls::defineRegistro(
        [](const QString &rotulo, const QByteArray &linha) { escreve(QStringLiteral("[%1] %2").arg(rotulo, QString::fromUtf8(linha))); });

    // Declared outside the try block so that the fakes live through app.exec(). A null pointer
    // means not asked for, which the timers below rely on. On any return from main the ones
    // already created are destroyed, in reverse order of declaration.
    std::unique_ptr<fakes::FakeSefaz> sefaz;
    std::unique_ptr<fakes::FakeNfse> nfse;
    std::unique_ptr<fakes::FakePsp> psp;
    std::unique_ptr<fakes::FakeSuperTef> superTef;
    std::unique_ptr<fakes::FakeCep> cep;
    std::unique_ptr<fakes::FakeNCM> ncm;
    std::unique_ptr<fakes::FakeCatalogo> catalogo;
    std::unique_ptr<fakes::FakeCnpj> cnpj;
    std::unique_ptr<fakes::FakeImpressoraRede> impressoras;
    std::unique_ptr<fakes::FakeSmtp> smtp;
    std::unique_ptr<fakes::FakeBanco> banco;
    std::unique_ptr<fakes::SimuladorBalanca> balanca;
    QProcess terminal;
    // Any fake that fails to start, for instance on a port already taken, throws to the catch
    // below and ends the program with 1; it does not go on with only some of the fakes.
    try {
        if (pSefaz) {
            // The constructors take no port: it is handed over by this static call together with
            // the log label. The call must therefore stay directly before the creation of its own
            // server, here and in the blocks below, or another server would get the port.
            fakes::ServidorTls::proximaPorta(pSefaz, QStringLiteral("sefaz"));
            sefaz = std::make_unique<fakes::FakeSefaz>(true);
            sefaz->defineCsc(idCsc, csc);
            // protocol numbers by the clock, so a restarted fake never repeats one already stored
            sefaz->defineUltimoProtocolo(QDateTime::currentSecsSinceEpoch() * 100);
            escreve(QStringLiteral("sefaz (NFC-e, NF-e e CT-e, homologação) em %1 CSC %2").arg(sefaz->url()).arg(idCsc));
            for (const QString &m : std::as_const(mdfeExternos)) {
                // Only the first two fields around the colons are read. The key is checked by its
                // length, 44 characters, and the protocol by not being empty.
                const QString chave = m.section(u':', 0, 0), prot = m.section(u':', 1, 1);
                if (chave.size() != 44 || prot.isEmpty())
                    uso(QStringLiteral("--mdfe-externo espera CHAVE:PROTOCOLO (44 dígitos): ") + m);
                sefaz->adicionaMDFeExterno(chave, prot);
                escreve(QStringLiteral("sefaz: MDF-e de outro sistema em aberto %1").arg(chave));
            }
            if (semResposta > 0) {
                sefaz->defineDemoraMs(40000);
                sefaz->proximasFalhas(fakes::FakeSefaz::Falha::DemoraDepoisDeGravar, semResposta);
                escreve(QStringLiteral("sefaz: as %1 primeiras requisições ficam sem resposta (gravadas)").arg(semResposta));
            }
            // The national environment's feed for the test certificate's CNPJ: suppliers' notes
            // (summaries, one already cancelled), one full note ready for the goods entry.
            const QString dest = t.cnpj;
            const QDate hoje = QDate::currentDate();
            // Six summaries numbered 4501 to 4506, with the supplier's name alternating between
            // odd and even n. The value is 100n + 35 with ".90" added, so n = 1 gives 135.90 and n
            // = 6 gives 635.90. The sixth carries situation 3, the cancelled one; the others carry
            // 1. cNF is padded to eight digits, as in 00073101.
            for (int n = 1; n <= 6; ++n) {
                dfe::PartesChave p;
                p.cUF = 35;
                p.ano = hoje.year() % 100;
                p.mes = hoje.month();
                p.cnpj = QStringLiteral("33000167000101");
                p.modelo = 55;
                p.serie = 1;
                p.numero = 4500 + n;
                p.cNF = QStringLiteral("%1").arg(73100 + n, 8, 10, QChar(u'0'));
                sefaz->nacionalResumo(dest, dfe::montaChave(p), p.cnpj,
                                      n % 2 ? QStringLiteral("DISTRIBUIDORA ALIMENTOS SUL LTDA") : QStringLiteral("ATACADO BEBIDAS NORTE S.A."),
                                      QStringLiteral("%1.90").arg(100 * n + 35), n == 6 ? 3 : 1);
            }
            // The total passed to nacionalNotaCompleta is a literal and must follow the item: 2
            // boxes at 54.00 make 108.00. notaFornecedor fills chaveCompleta through its pointer,
            // so it has to run before the key is used. With the six summaries above this makes the
            // 7 notes of the log line.
            fakes::NotaFornecedor nf;
            nf.cnpjDestinatario = dest;
            nf.numero = 8801;
            nf.itens.push_back({QStringLiteral("A1"), QStringLiteral("SEM GTIN"), QStringLiteral("REFRIGERANTE COLA 2L"),
                                QStringLiteral("22021000"), QStringLiteral("5102"), QStringLiteral("CX"), QStringLiteral("UN"),
                                db::Decimal::fromString(QStringLiteral("2")), db::Decimal::fromString(QStringLiteral("54.00")),
                                db::Decimal::fromString(QStringLiteral("12"))});
            QString chaveCompleta;
            const QByteArray proc = fakes::notaFornecedor(nf, &chaveCompleta);
            sefaz->nacionalNotaCompleta(dest, chaveCompleta, proc, nf.nome, QStringLiteral("108.00"));
            escreve(QStringLiteral("sefaz nacional: 7 notas para o CNPJ %1 (a completa: %2)").arg(dest, chaveCompleta));
        }
        if (pPsp) {
            fakes::ServidorTls::proximaPorta(pPsp, QStringLiteral("psp"));
            psp = std::make_unique<fakes::FakePsp>();
            escreve(QStringLiteral("psp (PIX API v2) em %1 token %2 cliente %3; cobranças pagas %4 s depois de criadas")
                        .arg(psp->base(), psp->urlToken(), fakes::FakePsp::clientId())
                        .arg(pixPagoEm));
        }
        if (pSuperTef) {
            fakes::ServidorTls::proximaPorta(pSuperTef, QStringLiteral("supertef"));
            superTef = std::make_unique<fakes::FakeSuperTef>();
            // Handed over even when empty. The log line below mentions the script only if it has
            // steps, and its count lets the user see that the whole list was understood.
            superTef->proximosPagamentos(roteiroSuperTef);
            // ids by the clock, so a restarted fake never repeats one a sale row already carries
            superTef->definePrimeiroId(int(QDateTime::currentSecsSinceEpoch() % 100000000));
            escreve(QStringLiteral("serviço de cartões em %1 chave CLI-123 token tok-abc.123%2")
                        .arg(superTef->url())
                        .arg(roteiroSuperTef.empty() ? QString()
                                                     : QStringLiteral(" (roteiro de %1 pagamentos)").arg(roteiroSuperTef.size())));
        }
        if (pCep) {
            fakes::ServidorTls::proximaPorta(pCep, QStringLiteral("cep"));
            cep = std::make_unique<fakes::FakeCep>(QStringLiteral("CHAVE-CEP-TESTE-0123456789ABCDE"));
            cep->conhece(QStringLiteral("01310100"),
                         {QStringLiteral("Avenida"), QStringLiteral("Paulista"), QStringLiteral("Bela Vista"), {},
                          QStringLiteral("São Paulo"), QStringLiteral("3550308"), QStringLiteral("SP")});
            escreve(QStringLiteral("cep em %1 chave CHAVE-CEP-TESTE-0123456789ABCDE (conhece 01310100)").arg(cep->url()));
        }
        if (pNcm) {
            fakes::ServidorTls::proximaPorta(pNcm, QStringLiteral("ncm"));
            ncm = std::make_unique<fakes::FakeNCM>();
            escreve(QStringLiteral("sugestão de NCM em %1 (responde 22021000 com 91%)").arg(ncm->url()));
        }
        if (pCatalogo) {
            fakes::ServidorTls::proximaPorta(pCatalogo, QStringLiteral("catalogo"));
            catalogo = std::make_unique<fakes::FakeCatalogo>(QStringLiteral("TOKEN-CATALOGO-TESTE"));
            // The two raw strings join into one JSON object. Its avg_price is 0 while price is
            // 25.9, so a program reading it meets a product that has a price but no average.
            catalogo->produto(QStringLiteral("7891000100103"),
                              R"({"description":"ARROZ TIPO 1 5KG","ncm":{"code":"10063021","full_description":"Arroz semibranqueado"},)"
                              R"("avg_price":0,"price":25.9,"brand":{"name":"CASA"},"category":{"description":"MERCEARIA"}})");
            escreve(QStringLiteral("catálogo de produtos em %1 token TOKEN-CATALOGO-TESTE (conhece 7891000100103), proxy %2")
                        .arg(catalogo->url(), catalogo->urlProxy()));
        }
        if (pCnpj) {
            fakes::ServidorTls::proximaPorta(pCnpj, QStringLiteral("cnpj"));
            cnpj = std::make_unique<fakes::FakeCnpj>();
            cnpj->Exemplos();
            escreve(QStringLiteral("consulta de CNPJ em %1 (conhece %2)").arg(cnpj->base(), QLatin1String(fakes::FakeCnpj::kCompleta)));
        }
        if (pSmtp) {
            fakes::ServidorTls::proximaPorta(pSmtp, QStringLiteral("smtp"));
            smtp = std::make_unique<fakes::FakeSmtp>(fakes::FakeSmtp::Modo::StartTls);
            escreve(QStringLiteral("smtp em 127.0.0.1:%1 (STARTTLS com a CA de teste, login loja@exemplo.com.br senha "
                                   "abcdefghijklmnop; sem login aceita como relay)")
                        .arg(smtp->porta()));
        }
        if (pBanco) {
            fakes::ServidorTls::proximaPorta(pBanco, QStringLiteral("banco"));
            banco = std::make_unique<fakes::FakeBanco>(QStringLiteral("cobItau"));
            banco->escreverEnderecos(pastaProgramas);
            escreve(QStringLiteral("banco (cobrança Itaú) em %1, client id %2 segredo %3; EnderecosBoleto.ini em %4")
                        .arg(banco->base(), fakes::FakeBanco::clientId(), fakes::FakeBanco::clientSecret(), pastaProgramas));
        }
        if (pNfse) {
            fakes::ServidorTls::proximaPorta(pNfse, QStringLiteral("nfse"));
            nfse = std::make_unique<fakes::FakeNfse>();
            nfse->roteiro(roteiroNfse);
            const QString pasta = pastaProgramas.isEmpty() ? QCoreApplication::applicationDirPath() : pastaProgramas;
            QFile ini(QDir(pasta).filePath(QStringLiteral("EnderecosNFSe.ini")));
            // Truncate replaces the whole file, so addresses of an earlier start on another port
            // do not remain. A failure to open is thrown to the catch below, since without this
            // file the programs would not be pointed at the fake.
            if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("sem escrever " + ini.fileName().toStdString());
            // Both environments get the same address, so a program set to production also reaches
            // the fake. The three texts go into one arg() call, which replaces them in a single
            // pass; a percent sign in a path is then not taken for a placeholder.
            for (const char *secao : {"Homologacao", "Producao"})
                ini.write(QStringLiteral("[%1]\nBase=%2\nCAConfiavel=%3\n\n")
                              .arg(QLatin1String(secao), nfse->url(), QDir(t.caPem).absolutePath())
                              .toUtf8());
            ini.close();
            escreve(QStringLiteral("NFS-e nacional em %1 (homologação e produção); EnderecosNFSe.ini em %2; roteiro de %3 emissões")
                        .arg(nfse->url(), pasta)
                        .arg(roteiroNfse.size()));
        }
        if (!pImpressoras.isEmpty()) {
            impressoras = std::make_unique<fakes::FakeImpressoraRede>();
            if (!pastaImpressoras.isEmpty())
                QDir().mkpath(pastaImpressoras);
            // Set before the printers are opened below, so no data can arrive without a receiver.
            // A print job may come in several pieces: each is appended to the file of its port and
            // logged with its own size, not the job's. The file also keeps what earlier starts
            // wrote.
            impressoras->aoReceber([pastaImpressoras](quint16 p, const QByteArray &pedaco) {
                if (!pastaImpressoras.isEmpty()) {
                    QFile f(QDir(pastaImpressoras).filePath(QStringLiteral("impressora-%1.bin").arg(p)));
                    if (f.open(QIODevice::Append))
                        f.write(pedaco);
                }
                escreve(QStringLiteral("[impressora %1] %2 bytes").arg(p).arg(pedaco.size()));
            });
            for (quint16 p : pImpressoras)
                escreve(QStringLiteral("impressora de rede em tcp:127.0.0.1:%1").arg(impressoras->novaImpressora(p)));
        }
        if (gramasBalanca >= 0) {
            balanca = std::make_unique<fakes::SimuladorBalanca>();
            balanca->Definir(fakes::SimuladorBalanca::Peso, gramasBalanca);
            escreve(QStringLiteral("balança na porta %1 pesando %2 g").arg(balanca->Porta()).arg(gramasBalanca));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "varejo-fakes: %s\n", e.what());
        return 1;
    }
    if (pTerminal) {
        // The simulator's errors go straight to this program's standard error, while its standard
        // output is kept in a pipe for the slot below. This, the slot and the child modifier must
        // all be in place before start().
        terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&terminal, &QProcess::readyReadStandardOutput, &app, [&] {
            // One signal may bring several lines or only part of one. The loop takes the complete
            // ones, and an unfinished line stays buffered until the rest comes.
            while (terminal.canReadLine()) {
                const QString l = QString::fromUtf8(terminal.readLine()).trimmed();
                // Request lines lose their second word, as escreve puts its own time in front:
                // "[terminal] X ola" is shown as "[terminal] ola". Any other line is taken as the
                // port the simulator reports and is printed as its address.
                if (l.startsWith(QStringLiteral("[terminal]")))
                    escreve(l.section(u' ', 0, 0) + u' ' + l.section(u' ', 2));
                else
                    escreve(QStringLiteral("terminal de cartões (adquirente e PIN pad) em 127.0.0.1:%1").arg(l));
            }
        });
        // The simulator ends with this process, also when this one is killed outright.
        terminal.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        terminal.start(QStringLiteral(VAREJO_SIMULADOR_TERMINAL),
                       {QStringLiteral("--porta"), QString::number(pTerminal), QStringLiteral("--registro")});
        // A program that cannot be started is reported here and not by an exception, as this part
        // stands outside the try block. Returning destroys the fakes already running.
        if (!terminal.waitForStarted(5000)) {
            std::fprintf(stderr, "varejo-fakes: simulador do terminal não iniciou\n");
            return 1;
        }
    }

    // A hand tryout has nobody to pay the PIX charges: each is paid some seconds after it appears.
    QHash<QString, qint64> vistas;
    // Declared after psp and vistas, which its slot uses by reference, so it is destroyed before
    // them. It is started only when the PIX fake exists.
    QTimer pagador;
    if (psp) {
        QObject::connect(&pagador, &QTimer::timeout, &app, [&] {
            const qint64 agora = QDateTime::currentSecsSinceEpoch();
            for (const QString &txid : psp->txids()) {
                // The first sight is recorded before the age is tested, so the wait counts from
                // the tick that found the charge, up to about a second after its creation. With a
                // wait of 20, a charge seen at second 100 is paid at the first tick from 120 on;
                // with 0 it is paid in the same tick.
                if (!vistas.contains(txid)) {
                    vistas.insert(txid, agora);
                    escreve(QStringLiteral("[psp] cobrança %1 de %2").arg(txid, psp->cobranca(txid).valor));
                }
                // A charge in any other status, such as one cancelled by the program under trial,
                // is left alone.
                if (psp->cobranca(txid).status == u"ATIVA" && agora - vistas.value(txid) >= pixPagoEm) {
                    // The clock and the first 12 characters of the txid together keep the
                    // identifiers of charges paid in the same tick apart, as long as those
                    // characters differ.
                    const QString e2e = QStringLiteral("E00000000%1").arg(agora) + txid.left(12);
                    psp->pagar(txid, e2e);
                    escreve(QStringLiteral("[psp] cobrança %1 paga (e2eid %2)").arg(txid, e2e));
                }
            }
        });
        pagador.start(1000);
    }

    // Every message the SMTP fake accepts: sender, recipients, subject and size.
    QTimer carteiro;
    // Index of the first message not yet shown. It lasts from one tick to the next: with 2 shown
    // and 5 in the list, the loop prints indexes 2, 3 and 4. This relies on the list only growing
    // at its end.
    size_t entregues = 0;
    if (smtp) {
        QObject::connect(&carteiro, &QTimer::timeout, &app, [&] {
            const auto m = smtp->mensagens();
            for (; entregues < m.size(); ++entregues) {
                const auto &e = m[entregues];
                QString assunto;
                for (const QByteArray &l : e.dados.split('\n'))
                    if (l.startsWith("Subject:")) {
                        // Skips the 8 characters of "Subject:"; trimmed() also removes the
                        // carriage return that splitting on the line feed leaves behind.
                        assunto = QString::fromUtf8(l.mid(8).trimmed());
                        // an encoded word (=?UTF-8?B?...?=) shown as its text
                        static const QRegularExpression palavra(QStringLiteral("^=\\?UTF-8\\?([BbQq])\\?(.*)\\?=$"));
                        // This m is the regular expression's match and hides the message list of
                        // the same name until the block ends. Only base64 words (B) are decoded; a
                        // Q word is shown as it came.
                        const auto m = palavra.match(assunto);
                        if (m.hasMatch() && m.captured(1).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
                            assunto = QString::fromUtf8(QByteArray::fromBase64(m.captured(2).toLatin1()));
                        break;
                    }
                escreve(QStringLiteral("[smtp] de %1 para %2 assunto \"%3\" %4 bytes%5")
                            .arg(e.de, e.para.join(QStringLiteral(", ")), assunto)
                            .arg(e.dados.size())
                            .arg(e.emTls ? QStringLiteral(" (TLS)") : QString()));
            }
        });
        carteiro.start(1000);
    }

    // Comes once every fake has started. The terminal's address line depends on output arriving
    // from the simulator and may be printed after this one, so a script should wait for both.
    escreve(QStringLiteral("pronto (SIGTERM ou Ctrl+C encerra)"));
    const int r = app.exec();
    // Asks the simulator to end and gives it 3 seconds before killing it, so its port is free
    // again when this program is gone. The wait stays below the 10 seconds the tests allow for the
    // whole shutdown.
    if (terminal.state() != QProcess::NotRunning) {
        terminal.terminate();
        if (!terminal.waitForFinished(3000))
            terminal.kill();
    }
    return r;
}
