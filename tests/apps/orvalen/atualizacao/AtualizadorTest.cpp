// The updater against the fake HTTPS server: check, download, verification, installation,
// rollback, cancel, the manual drop and the start-up clean-up.
#include "ApoioAtualizacao.h"

#include <QFileDevice>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace atualizacao;
using apoio::EntradaZip;

namespace {

// Drives the updater from check to installation: tests publish a signed manifest and a zip on a
// local server, or drop both in the entrada folder, then start a check or a download. That work
// runs in the background, so Aguardar comes before the final state is read. A good package goes
// through eaDisponivel and eaBaixando to eaPronta, a refusal ends in eaErro, and Aplicar installs
// what is ready. The fixture holds the address, signing key, server and program folder, which
// tests alter in place. Folder snapshots show that refused or failed steps left the program's
// files as they were.
class Atualizacao : public apoio::BaseAtualizacao {};

// Fails the n-th copy (counting from 1) of an installation.
class ArquivosFalhos : public TArquivos {
public:
    explicit ArquivosFalhos(int n) : n_(n) {}
    bool Copiar(const QString &o, const QString &d, QString &erro) override
    {
        // The count goes up before the comparison, so n = 1 fails the very first copy. The test is
        // for equality, so copies before and after the n-th are really made.
        if (++copias_ == n_) {
            erro = QStringLiteral("disco cheio");
            return false;
        }
        return TArquivos::Copiar(o, d, erro);
    }
    int n_;
    int copias_ = 0;
};

} // namespace

TEST_F(Atualizacao, BaixaConfereEInstalaEmSubpastasGuardandoOsVelhos)
{
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    Publicar(QStringLiteral("7.4.7"), pacote);
    int avisos = 0;
    A().DefinirAoMudar([&] { ++avisos; });
    A().VerificarEBaixar();
    Aguardar();
    ASSERT_EQ(A().Estado(), eaPronta) << A().Erro().toStdString() << " " << url.toStdString() << " "
                                      << Servidor().Pedidos().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(A().DescricaoEstado(), QStringLiteral("Versão 7.4.7 pronta para instalar."));
    // The marker holds the version in four parts, so the published 7.4.7 is written as 7.4.7.0.
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("atualizacao/pronta/_pacote.ok")), QByteArray("7.4.7.0"));
    EXPECT_FALSE(TemParcial());
    EXPECT_EQ(A().Percentual(), 100);
    // There are 101 whole percentages from 0 to 100, and the 10 leaves room for changes of state.
    // Notifying on each received block could exceed this limit on a large package.
    EXPECT_LE(avisos, 101 + 10);
    EXPECT_GT(avisos, 0);
    EXPECT_EQ(Servidor().UltimoAgente(), QStringLiteral("Orvalen/7.4.6.120 (orvalen)"));
    // Nothing in the program folder changes before the installation.
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("orvalen")), QByteArray("programa velho"));

    QString erro;
    ASSERT_TRUE(A().Aplicar(erro)) << erro.toStdString();
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("orvalen")), QByteArray("programa novo"));
    EXPECT_TRUE(QFile::permissions(pasta + QStringLiteral("orvalen")) & QFileDevice::ExeOwner);
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("Relatorio/novo/extra.fr3")), QByteArray("modelo extra"));
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("orvalen.old")), QByteArray("programa velho"));
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("Relatorio/lista.fr3.old")), QByteArray("modelo velho"));
    EXPECT_FALSE(TemPronta());
    EXPECT_EQ(A().Estado(), eaOciosa);
    // The first installation used up the ready package, so a second call is refused with a message
    // and does not install the same files again.
    EXPECT_FALSE(A().Aplicar(erro));
    EXPECT_EQ(erro, QStringLiteral("Não há pacote conferido para instalar."));

    // The next start removes the copies beside the program only, and the legacy leftovers.
    apoio::Gravar(pasta + QStringLiteral("orvalen.exe(a)"), "x");
    A().LimparRestos();
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("orvalen.old")));
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("orvalen.exe(a)")));
    EXPECT_TRUE(QFile::exists(pasta + QStringLiteral("Relatorio/lista.fr3.old")));
    EXPECT_TRUE(QDir(pasta + QStringLiteral("atualizacao/entrada")).exists());
}

TEST_F(Atualizacao, ResultadoDaVerificacao)
{
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    struct Caso {
        const char *versao;
        const char *minima;
        TEstadoAtualizacao estado;
        const char *texto;
    };
    const Caso casos[] = {
        {"7.4.6", "", eaSemNovidade, "O sistema está na versão mais recente."},
        {"7.4.6.999", "", eaSemNovidade, "O sistema está na versão mais recente."},
        {"7.4.5", "", eaSemNovidade, "O sistema está na versão mais recente."},
        {"7.5.0", "7.4.9", eaErro,
         "A versão 7.5.0 exige que o sistema esteja pelo menos na 7.4.9 (aqui está na 7.4.6). Atualize pelo "
         "instalador completo."},
        {"7.5.0", "", eaDisponivel, "Versão 7.5.0 disponível."},
        {"7.5.0", "7.4.6.500", eaDisponivel, "Versão 7.5.0 disponível."},
    };
    for (const Caso &c : casos) {
        // Clearing the server also empties its request list, so the check for a package download
        // below sees the requests of this case alone.
        Servidor().Limpar();
        Publicar(QString::fromUtf8(c.versao), pacote, [&](QJsonObject &o) {
            if (*c.minima)
                o.insert(QStringLiteral("minima"), QString::fromUtf8(c.minima));
        });
        A().Verificar();
        Aguardar();
        EXPECT_EQ(A().Estado(), c.estado) << c.versao << " " << c.minima;
        EXPECT_EQ(A().DescricaoEstado(), QString::fromUtf8(c.texto));
        // Verificar stops after reading the manifest, even when a newer version is available.
        // Fetching the zip takes VerificarEBaixar or Baixar.
        EXPECT_FALSE(Servidor().Pedidos().contains(QStringLiteral("GET /upd/pacote.zip")));
    }
    // A ready package of the offered version ends the check without a download.
    A().VerificarEBaixar();
    Aguardar();
    ASSERT_EQ(A().Estado(), eaPronta);
    // The list is emptied after the real download, so the exact comparison below shows that the
    // second call asked for the manifest and nothing else.
    Servidor().Limpar();
    Publicar(QStringLiteral("7.5.0"), pacote);
    A().VerificarEBaixar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaPronta);
    EXPECT_EQ(Servidor().Pedidos(), QStringList{QStringLiteral("GET /upd/versao.json")});
}

TEST_F(Atualizacao, ServidorQueFalhaOuEnderecoSemHttps)
{
    Servidor().Definir(QStringLiteral("/erro/versao.json"), {500, "quebrou"});
    struct Caso { QString url; QString texto; };
    // Nothing is defined under nada/, so the server answers 404 there, while erro/ was given a 500
    // above. Both share the same opening sentence, followed by the status and its reason.
    const Caso casos[] = {
        {Servidor().Base() + QStringLiteral("nada/"),
         QStringLiteral("Não consegui falar com o servidor de atualizações. O servidor respondeu 404 (Not Found).")},
        {Servidor().Base() + QStringLiteral("erro/"),
         QStringLiteral("Não consegui falar com o servidor de atualizações. O servidor respondeu 500 (Internal "
                        "Server Error).")},
    };
    for (const Caso &c : casos) {
        url = c.url;
        A().Verificar();
        Aguardar();
        EXPECT_EQ(A().Estado(), eaErro);
        EXPECT_EQ(A().Erro(), c.texto);
    }
    // Plain http is refused, even on this machine; nothing is asked of the server.
    const int antes = Servidor().Pedidos().size();
    // The port is the one the HTTPS server listens on, so a request sent in spite of the scheme
    // would have somewhere to arrive. The unchanged request count shows that the refusal comes
    // before any traffic.
    url = QStringLiteral("http://127.0.0.1:%1/upd/").arg(Servidor().Porta());
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaErro);
    EXPECT_TRUE(A().Erro().startsWith(QStringLiteral("Não consegui falar com o servidor de atualizações. Só aceito")));
    EXPECT_EQ(Servidor().Pedidos().size(), antes);
    // A server whose certificate no trusted authority signed is refused as well.
    TAtualizador::DefinirCertificados({});
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    Publicar(QStringLiteral("7.4.7"), pacote);
    // The trust list now holds one null certificate, which does not vouch for the local server.
    // Address and package are good, so the connection itself has to fail.
    TAtualizador::DefinirCertificados({QSslCertificate()});
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaErro);
    // Nothing configured: quietly idle.
    url.clear();
    A().Verificar();
    Aguardar();
    // An empty address also replaces the error left by the previous check, so the updater does not
    // keep showing a failure from a server that is no longer configured.
    EXPECT_EQ(A().Estado(), eaOciosa);
    EXPECT_FALSE(A().Configurado());
}

TEST_F(Atualizacao, RedirecionamentoSoParaHttps)
{
    Publicar(QStringLiteral("7.4.7"), apoio::MontarZip(PacotePadrao()));
    fakes::TServidorAtualizacao::Resposta seguro{302, {}};
    // The target is a complete https address on the same server, so the scheme is what separates
    // this redirect from the refused one below.
    seguro.Local = (Servidor().Base() + QStringLiteral("upd/versao.json")).toLatin1();
    Servidor().Definir(QStringLiteral("/seguro/versao.json"), seguro);
    fakes::TServidorAtualizacao::Resposta inseguro{302, {}};
    inseguro.Local = QStringLiteral("http://127.0.0.1:%1/upd/versao.json").arg(Servidor().Porta()).toLatin1();
    Servidor().Definir(QStringLiteral("/inseguro/versao.json"), inseguro);
    url = Servidor().Base() + QStringLiteral("seguro/");
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaDisponivel) << A().Erro().toStdString();
    // The package address is built from the configured address and not from the redirect target:
    // the manifest came from upd/, yet the zip is expected under seguro/.
    EXPECT_EQ(A().Manifesto().UrlPacote, Servidor().Base() + QStringLiteral("seguro/pacote.zip"));
    url = Servidor().Base() + QStringLiteral("inseguro/");
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaErro);
}

TEST_F(Atualizacao, PacoteRuimNuncaFicaProntoNemMexeNoPrograma)
{
    const QByteArray bom = apoio::MontarZip(PacotePadrao());
    QByteArray outraPrivada, outraPublica;
    ASSERT_TRUE(GerarParDeChaves(outraPrivada, outraPublica));
    const QString semAssinatura = QStringLiteral("O pacote não tem assinatura válida. Nada foi alterado no sistema.");
    const QString hashErrado = QStringLiteral("O pacote baixado não confere com a assinatura publicada. Nada foi "
                                              "alterado no sistema.");
    const QString invalido = QStringLiteral("O arquivo baixado não é um pacote válido.");
    // Signs the manifest again from its current version, file name, size and hash. It has to run
    // after a field is changed, because the signature covers the values found at that moment;
    // signing first would give a signature error where a hash error is wanted.
    auto resignar = [this](QJsonObject &o, const QByteArray &chave) {
        TManifesto m;
        m.VersaoPublicada = o.value(QStringLiteral("versao")).toString();
        m.Arquivo = o.value(QStringLiteral("arquivo")).toString();
        m.Tamanho = qint64(o.value(QStringLiteral("tamanho")).toDouble());
        m.Sha256 = o.value(QStringLiteral("sha256")).toString();
        o.insert(QStringLiteral("assinatura"), Assinar(m.TextoAssinado(), chave));
    };
    struct Caso {
        const char *nome;
        QByteArray pacote;                       // what the manifest describes
        // Runs on a manifest that is already signed, so a change made here without resignar leaves
        // the signature out of step with the fields. Null leaves the manifest as published.
        std::function<void(QJsonObject &)> mudar;
        QByteArray servido;                      // what the server sends (null: the package)
        // An empty text accepts whatever error message comes, as long as there is one.
        QString texto;
    };
    const QByteArray truncado = bom.left(bom.size() / 2);
    const QByteArray comSlip = apoio::MontarZip({{QStringLiteral("orvalen"), "ok"}, {QStringLiteral("../x"), "fora"}});
    const QByteArray comAbsoluto = apoio::MontarZip({{QStringLiteral("/tmp/x"), "fora"}});
    // The mode marks the entry as a Unix symbolic link, whose content is the path it points to.
    // Unpacked as a link, orvalen would lead outside the folder.
    const QByteArray comLink = apoio::MontarZip({{QStringLiteral("orvalen"), "/etc/passwd", 0120777}});
    // This and the three bad archives above are published with a matching hash and signature, so
    // the refusal has to come from the inspection of the zip itself.
    const QByteArray naoZip = QByteArray("isto nao e um zip").repeated(10);
    const std::vector<Caso> casos = {
        {"sem sha256", bom, [](QJsonObject &o) { o.remove(QStringLiteral("sha256")); }, {}, semAssinatura},
        {"sha256 errado, mesma assinatura", bom,
         [](QJsonObject &o) { o.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0'))); }, {}, semAssinatura},
        {"sha256 errado, re-assinado", bom,
         [&](QJsonObject &o) { o.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0'))); resignar(o, privada); },
         {}, hashErrado},
        {"sha256 vazio, re-assinado", bom,
         [&](QJsonObject &o) { o.insert(QStringLiteral("sha256"), QString()); resignar(o, privada); }, {}, hashErrado},
        {"sem assinatura", bom, [](QJsonObject &o) { o.remove(QStringLiteral("assinatura")); }, {}, semAssinatura},
        {"assinado por outra chave", bom, [&](QJsonObject &o) { resignar(o, outraPrivada); }, {}, semAssinatura},
        {"pacote trocado no caminho", bom, nullptr, apoio::MontarZip({{QStringLiteral("orvalen"), "malicioso"}}), {}},
        {"truncado", bom, nullptr, truncado,
         QStringLiteral("O pacote chegou incompleto (%1 de %2 bytes). Vou tentar de novo na próxima abertura.")
             .arg(truncado.size()).arg(bom.size())},
        {"zip com ../x", comSlip, nullptr, {}, invalido},
        {"zip com caminho absoluto", comAbsoluto, nullptr, {}, invalido},
        {"zip com link simbolico", comLink, nullptr, {}, invalido},
        {"nao e zip", naoZip, nullptr, {}, invalido},
    };
    const auto antes = apoio::Fotografar(pasta);
    for (const Caso &c : casos) {
        Servidor().Limpar();
        // The manifest is made from c.pacote, but c.servido is what gets sent when it is not null.
        // This is how a case describes one package and delivers another, or just half of it.
        Publicar(QStringLiteral("7.4.7"), c.pacote, c.mudar, c.servido);
        A().VerificarEBaixar();
        Aguardar();
        EXPECT_EQ(A().Estado(), eaErro) << c.nome;
        if (!c.texto.isEmpty())
            EXPECT_EQ(A().Erro(), c.texto) << c.nome;
        else
            EXPECT_FALSE(A().Erro().isEmpty()) << c.nome;
        EXPECT_FALSE(A().TemPacotePronto()) << c.nome;
        EXPECT_FALSE(TemPronta()) << c.nome;
        EXPECT_FALSE(TemParcial()) << c.nome;
        // A file named x straight in the temporary folder would mean that an archive entry had
        // been written outside the program folder.
        EXPECT_FALSE(QFile::exists(temp.path() + QStringLiteral("/x"))) << c.nome;
        EXPECT_EQ(apoio::Fotografar(pasta), antes) << c.nome;
        QString erro;
        // A rejected download must not leave anything that Aplicar would accept, so installation
        // is tried after each case as well.
        EXPECT_FALSE(A().Aplicar(erro));
    }
    // The installed version is offered the package again at the next check.
    Servidor().Limpar();
    Publicar(QStringLiteral("7.4.7"), bom);
    A().VerificarEBaixar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaPronta);
}

TEST_F(Atualizacao, FalhaNaInstalacaoDevolveTudoEOPacoteContinuaInteiro)
{
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    Publicar(QStringLiteral("7.4.7"), pacote);
    A().VerificarEBaixar();
    Aguardar();
    ASSERT_EQ(A().Estado(), eaPronta);
    const auto antes = apoio::Fotografar(pasta);
    // The package folder needs its own snapshot, because the one of the program folder does not
    // cover atualizacao. The manual drop test shows this: its snapshot stays equal although a
    // package becomes ready in between.
    const auto pronta = apoio::Fotografar(pasta + QStringLiteral("atualizacao/pronta"));
    // Each round fails one copy later. With n = 1 no new file is in place yet; with n = 3 two
    // copies have succeeded and must be undone, together with the old files that were set aside.
    for (int n = 1; n <= 3; ++n) {
        auto *falhos = new ArquivosFalhos(n);
        // The updater takes ownership of the object. A new one is made for each round so that its
        // count of copies starts again at zero.
        A().DefinirArquivos(std::unique_ptr<TArquivos>(falhos));
        QString erro;
        EXPECT_FALSE(A().Aplicar(erro)) << n;
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Falhou ao instalar "))) << erro.toStdString();
        EXPECT_TRUE(erro.endsWith(QStringLiteral(": disco cheio")));
        EXPECT_EQ(apoio::Fotografar(pasta), antes) << n;
        // The package must survive the rollback byte for byte, since the state goes back to
        // eaPronta and the next attempt uses it without another download.
        EXPECT_EQ(apoio::Fotografar(pasta + QStringLiteral("atualizacao/pronta")), pronta) << n;
        EXPECT_EQ(A().Estado(), eaPronta);
        // The lock file has to go on the failure path too, not just after a successful
        // installation.
        EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("atualizacao/aplicando.lock")));
    }
    // Passing null brings back the normal file operations, and the package that failed three times
    // now installs.
    A().DefinirArquivos(nullptr);
    QString erro;
    ASSERT_TRUE(A().Aplicar(erro)) << erro.toStdString();
    EXPECT_EQ(apoio::Ler(pasta + QStringLiteral("Relatorio/novo/extra.fr3")), QByteArray("modelo extra"));
}

TEST_F(Atualizacao, InstalacaoRecusadaAntesDeMexerEmArquivos)
{
    Publicar(QStringLiteral("7.4.7"), apoio::MontarZip(PacotePadrao()));
    A().VerificarEBaixar();
    Aguardar();
    ASSERT_EQ(A().Estado(), eaPronta);
    const auto antes = apoio::Fotografar(pasta);

    // Another copy of the program in this folder is installing: nothing is touched.
    const QString trava = pasta + QStringLiteral("atualizacao/aplicando.lock");
    const int fd = ::open(QFile::encodeName(trava).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file, not to the process, so this descriptor competes with
    // the one Aplicar opens just as another running program would. LOCK_NB makes the call fail at
    // once instead of waiting.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QString erro;
    EXPECT_FALSE(A().Aplicar(erro));
    EXPECT_EQ(erro, QStringLiteral("Outro terminal deste micro está instalando a atualização agora."));
    ::close(fd);
    // Closing the descriptor released the lock, so the next Aplicar gets past it and reaches the
    // files.
    EXPECT_EQ(apoio::Fotografar(pasta), antes);

    // A program file that cannot be moved aside: every earlier file is put back.
    class NaoLibera : public TArquivos {
    public:
        bool Renomear(const QString &de, const QString &para) override
        {
            // Only a source name ending in lista.fr3 is refused. Putting a file back starts from a
            // name ending in .old, which goes through, so the rollback can still do its work.
            return de.endsWith(QLatin1String("lista.fr3")) ? false : TArquivos::Renomear(de, para);
        }
    };
    A().DefinirArquivos(std::make_unique<NaoLibera>());
    EXPECT_FALSE(A().Aplicar(erro));
    EXPECT_EQ(erro, QStringLiteral("Não consegui liberar lista.fr3. Verifique se ele está aberto em outro programa."));
    EXPECT_EQ(apoio::Fotografar(pasta), antes);
    EXPECT_TRUE(A().TemPacotePronto());
}

TEST_F(Atualizacao, CancelarDuranteATransferencia)
{
    QByteArray ruido(300000, Qt::Uninitialized); // does not compress
    // The fixed seed gives the same bytes on every run, so the package does not vary between runs.
    quint32 x = 12345;
    for (char &c : ruido) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of this kind of generator repeat after short
        // cycles, and such patterns could be compressed.
        c = char(x >> 24);
    }
    const QByteArray pacote = apoio::MontarZip({{QStringLiteral("grande.bin"), ruido}});
    Publicar(QStringLiteral("7.4.7"), pacote);
    fakes::TServidorAtualizacao::Resposta travada{200, pacote};
    // The server stops after 20000 bytes of a body that is larger than 300000, so the transfer
    // cannot finish before the cancel arrives.
    travada.TravarApos = 20000;
    Servidor().Definir(QStringLiteral("/upd/pacote.zip"), travada);
    A().VerificarEBaixar();
    // Waiting for the first bytes makes sure the cancel falls in the middle of the transfer and
    // not before it starts.
    ASSERT_TRUE(apoio::Esperar([&] { return A().Estado() == eaBaixando && A().BytesBaixados() > 0; }))
        << A().Estado() << " " << A().BytesBaixados() << " " << A().Erro().toStdString() << " "
        << Servidor().Pedidos().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(A().DescricaoEstado().startsWith(QStringLiteral("Baixando a versão 7.4.7... ")));
    A().Cancelar();
    Aguardar();
    // Cancelling is not an error: the manifest already read still holds, so the version stays on
    // offer and can be downloaded again.
    EXPECT_EQ(A().Estado(), eaDisponivel);
    EXPECT_FALSE(TemParcial());
    EXPECT_FALSE(TemPronta());
}

TEST_F(Atualizacao, SegundaVerificacaoEnquantoAPrimeiraCorreNaoFazNada)
{
    fakes::TServidorAtualizacao::Resposta travada{200, "{}"};
    // With no body byte sent, the first check stays busy for as long as the server lives.
    travada.TravarApos = 0;
    Servidor().Definir(QStringLiteral("/lento/versao.json"), travada);
    url = Servidor().Base() + QStringLiteral("lento/");
    A().Verificar();
    ASSERT_TRUE(apoio::Esperar([&] { return Servidor().Pedidos().size() == 1; }));
    EXPECT_TRUE(A().Ocupado());
    A().Verificar();
    A().VerificarEBaixar();
    A().Baixar();
    // That no second request comes cannot be waited for as a condition, so a fixed pause gives a
    // wrongly started one time to arrive before the count.
    QThread::msleep(300);
    EXPECT_EQ(Servidor().Pedidos().size(), 1);
    QString erro;
    EXPECT_FALSE(A().Aplicar(erro));
    // This must come before Aguardar, which would otherwise wait on an answer that never finishes.
    // The broken connection then ends the check in eaErro.
    servidor.reset(); // the stalled answer ends with the server
    Aguardar();
    EXPECT_FALSE(A().Ocupado());
    EXPECT_EQ(A().Estado(), eaErro);
}

TEST_F(Atualizacao, EntradaManualPassaPelasMesmasConferencias)
{
    const QString entrada = pasta + QStringLiteral("atualizacao/entrada/");
    const QByteArray pacote = apoio::MontarZip(PacotePadrao());
    const auto antes = apoio::Fotografar(pasta);

    // Signed by another key: refused, the drop discarded, the program folder untouched.
    QByteArray outraPrivada, outraPublica;
    ASSERT_TRUE(GerarParDeChaves(outraPrivada, outraPublica));
    const QByteArray chave = privada;
    // Manifesto signs with the fixture's key, so the foreign key is swapped in for this one call
    // and the right one put back before the later manifests are made.
    privada = outraPrivada;
    apoio::Gravar(entrada + QStringLiteral("versao.json"), Manifesto(QStringLiteral("7.4.7"), pacote, QStringLiteral("p.zip")));
    privada = chave;
    apoio::Gravar(entrada + QStringLiteral("p.zip"), pacote);
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaErro);
    EXPECT_EQ(A().Erro(), QStringLiteral("O pacote não tem assinatura válida. Nada foi alterado no sistema."));
    EXPECT_FALSE(QFile::exists(entrada + QStringLiteral("versao.json")));
    EXPECT_FALSE(QFile::exists(entrada + QStringLiteral("p.zip")));
    EXPECT_FALSE(TemPronta());
    EXPECT_EQ(apoio::Fotografar(pasta), antes);

    // The manifest without its package waits; nothing configured, so the check ends idle.
    apoio::Gravar(entrada + QStringLiteral("versao.json"), Manifesto(QStringLiteral("7.4.7"), pacote, QStringLiteral("p.zip")));
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaOciosa);
    EXPECT_TRUE(QFile::exists(entrada + QStringLiteral("versao.json")));

    // With its package it is taken without any server.
    apoio::Gravar(entrada + QStringLiteral("p.zip"), pacote);
    // Verificar alone reaches eaPronta here, without Baixar, because the package is already on the
    // disk and just has to be verified.
    A().Verificar();
    Aguardar();
    EXPECT_EQ(A().Estado(), eaPronta) << A().Erro().toStdString();
    EXPECT_EQ(A().Percentual(), 100);
    EXPECT_FALSE(QFile::exists(entrada + QStringLiteral("versao.json")));
    EXPECT_FALSE(QFile::exists(entrada + QStringLiteral("p.zip")));
    EXPECT_EQ(A().VersaoPronta().Texto(), QStringLiteral("7.4.7"));
    EXPECT_EQ(apoio::Fotografar(pasta), antes);
}

TEST_F(Atualizacao, MarcadorEmBrancoNaoEPacotePronto)
{
    apoio::Gravar(pasta + QStringLiteral("atualizacao/pronta/_pacote.ok"), "  \n");
    // A version has to be readable in the marker for the folder to count as ready. White space
    // gives an empty version, so the existence of the file is not enough.
    EXPECT_FALSE(A().TemPacotePronto());
    EXPECT_TRUE(A().VersaoPronta().Vazia());
}

TEST_F(Atualizacao, VersaoDoTerminalCortadaEm40)
{
    QString gravado;
    DefinirGravarVersao([&](const QString &v) { gravado = v; });
    DefinirCaminhoDoPrograma(pasta + QStringLiteral("nome-de-programa-bem-comprido-demais-x"));
    A().RegistrarVersaoDoTerminal();
    EXPECT_EQ(gravado, QStringLiteral("nome-de-programa-bem-comprido-demais-x 7"));
    EXPECT_EQ(gravado.size(), 40);
    DefinirGravarVersao([](const QString &) { throw std::runtime_error("sem banco"); });
    // Without an expectation this line still tests something: an exception that got out of the
    // call would make the test fail.
    A().RegistrarVersaoDoTerminal(); // logged, never raised
}
