// The terminal simulator: a process on 127.0.0.1 acting as acquirer and PIN pad for the TEF layer.
// Prints its port on the first line of its output. Tests drive it on the same port ("roteiro"
// sets the outcome of the next payments) and read what it counted per NSU ("contagem").
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// One instance lives in main() and is shared by reference with every Sessao, because scripting,
// payments and counts may arrive on different connections. All of them run on the one event loop,
// so there is no lock.
struct Estado {
    bool registro = false;   // every request on standard output (the hand runner of the fakes)
    QStringList roteiro;
    // Entries are not removed, so a refused NSU stays refused on every retry.
    QSet<QString> recusarDesfazer, recusarConfirmar;
    QHash<QString, int> confirmacoes, desfazimentos;
    int pagamentos = 0;
    // Raised before use, so the first approval gets 100201.
    int nsu = 100200;
    QJsonObject ultimoPedido;
    QString ultimaResposta;
    QJsonArray respostas;   // every answer to a prompt or menu, in order
    QString cpf = QStringLiteral("12345678909");
};

// The newline ends the message for the reader; compact JSON has no line breaks of its own, so one
// line is one object.
void envia(QTcpSocket *s, const QJsonObject &o)
{
    s->write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    s->flush();
}

// Builds the closing event of an approved payment and takes a new NSU from the state, so no two
// approvals share one. Amount, instalments and card type come from the request, with missing or
// zero instalments raised to 1; several other fields derive from the NSU. For 100201 the
// authorisation is "A0201", the lot "100208" and the finalisation "F100201".
QJsonObject aprovada(Estado &e, const QJsonObject &pedido, const QString &extra = {})
{
    const QString nsu = QString::number(++e.nsu);
    // A payment open to every card is paid with the simulator's credit card.
    const bool carteira0 = pedido.value("modalidade").toString() == u"carteira";
    QString cartoes = pedido.value("cartoes").toString();
    if ((cartoes.isEmpty() || cartoes == u"todos") && !carteira0)
        cartoes = QStringLiteral("credito");
    const bool carteira = pedido.value("modalidade").toString() == u"carteira";
    const QString agora = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    QJsonObject r{{"nsu", nsu}, {"rede", "REDE TESTE"}, {"redeCnpj", "01.425.787/0001-04"}, {"codigoRede", "00125"},
                  {"autorizacao", "A" + nsu.right(4)}, {"psp", carteira ? "PSP" + nsu : ""},
                  {"bandeira", carteira ? "" : "VISA"}, {"banco", "BANCO TESTE"}, {"status", "APROVADA"},
                  {"bin", "411111"}, {"estabelecimento", "0001"}, {"finalizacao", "F" + nsu}, {"recnum", "R" + nsu},
                  {"lote", QString::number(e.nsu + 7)}, {"aprovada", true},
                  {"credito", cartoes == u"credito"}, {"debito", cartoes == u"debito"},
                  {"parcelas", qMax(1, pedido.value("parcelas").toInt())}, {"valor", pedido.value("valor").toString()},
                  {"dataHora", agora}, {"dataHoraRecebimento", agora}, {"textoOperador", "TRANSACAO APROVADA" + extra},
                  {"viaCliente", QJsonArray{"VIA CLIENTE", "NSU " + nsu}},
                  {"viaEstabelecimento", QJsonArray{"VIA ESTABELECIMENTO", "NSU " + nsu}}};
    return QJsonObject{{"ev", "fim"}, {"sucesso", true}, {"resposta", r}};
}

// Carries no NSU and does not advance the counter, so a refusal leaves no gap in the numbering.
QJsonObject negada(const QString &texto)
{
    return QJsonObject{{"ev", "fim"}, {"sucesso", false},
                       {"resposta", QJsonObject{{"aprovada", false}, {"textoOperador", texto}}}};
}

// One connection: a request, maybe a question and its answer, the end.
class Sessao : public QObject {
public:
    Sessao(QTcpSocket *s, Estado &e) : s_(s), e_(e)
    {
        connect(s_, &QTcpSocket::readyRead, this, [this] { ler(); });
        // The session has no parent and main() keeps no pointer to it, so it frees itself and its
        // socket here. deleteLater is needed because the socket is still emitting this signal.
        connect(s_, &QTcpSocket::disconnected, this, [this] { s_->deleteLater(); deleteLater(); });
    }

private:
    // One readyRead may bring part of a line or several lines: complete ones are handled in order,
    // and a partial one stays in the socket's buffer until the rest arrives.
    void ler()
    {
        while (s_->canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(s_->readLine()).object();
            if (e_.registro) {
                // never the whole request: the PIN pad's answers may carry a CPF
                const QString op = o.value("op").toString();
                std::printf("[terminal] %s %s %s\n", qPrintable(QDateTime::currentDateTime().toString("HH:mm:ss")),
                            qPrintable(op.isEmpty() ? QStringLiteral("resposta") : op),
                            qPrintable(op == u"pagar" ? o.value("valor").toString() + ' ' + o.value("cartoes").toString()
                                                     : o.value("nsu").toString()));
                // Output to a pipe or file is block buffered, so without the flush the log would
                // lag behind the requests.
                std::fflush(stdout);
            }
            // While a question is open, the next line is taken as its answer whatever "op" it
            // holds.
            if (aguardando_.isEmpty())
                pedido(o);
            else
                resposta(o);
        }
    }
    void pedido(const QJsonObject &o)
    {
        const QString op = o.value("op").toString();
        if (op == u"ola" || op == u"pinpad") {
            envia(s_, {{"ev", "fim"}, {"sucesso", true}});
        } else if (op == u"roteiro") {
            // Appended after outcomes not yet used, so two calls in a row queue up and do not
            // replace each other.
            for (const QJsonValue &v : o.value("acoes").toArray())
                e_.roteiro << v.toString();
            envia(s_, {{"ev", "fim"}, {"sucesso", true}});
        } else if (op == u"recusarDesfazer") {
            e_.recusarDesfazer.insert(o.value("nsu").toString());
            envia(s_, {{"ev", "fim"}, {"sucesso", true}});
        } else if (op == u"recusarConfirmar") {
            e_.recusarConfirmar.insert(o.value("nsu").toString());
            envia(s_, {{"ev", "fim"}, {"sucesso", true}});
        } else if (op == u"contagem") {
            // Only NSUs confirmed or undone at least once have an entry; the others are absent,
            // not zero.
            QJsonObject c, d;
            for (auto it = e_.confirmacoes.begin(); it != e_.confirmacoes.end(); ++it)
                c.insert(it.key(), it.value());
            for (auto it = e_.desfazimentos.begin(); it != e_.desfazimentos.end(); ++it)
                d.insert(it.key(), it.value());
            envia(s_, {{"ev", "fim"}, {"confirmacoes", c}, {"desfazimentos", d}, {"pagamentos", e_.pagamentos},
                       {"ultimoPedido", e_.ultimoPedido}, {"ultimaResposta", e_.ultimaResposta},
                       {"respostas", e_.respostas}});
        } else if (op == u"confirmar" || op == u"desfazer") {
            const QString nsu = o.value("nsu").toString();
            const bool desfazer = op == u"desfazer";
            // Refusal is kept per operation: an NSU barred from undoing can still be confirmed. A
            // refused attempt returns before the count is raised, while each accepted repeat adds
            // 1, so a test can tell a double confirmation from a single one. The NSU is not
            // compared with the payments made.
            if ((desfazer && e_.recusarDesfazer.contains(nsu)) || (!desfazer && e_.recusarConfirmar.contains(nsu))) {
                envia(s_, {{"ev", "fim"}, {"sucesso", false}, {"mensagem", "TRANSACAO NAO ENCONTRADA"}});
                return;
            }
            (desfazer ? e_.desfazimentos : e_.confirmacoes)[nsu] += 1;
            envia(s_, {{"ev", "fim"}, {"sucesso", true}});
        } else if (op == u"lerpinpad") {
            envia(s_, {{"ev", "fim"}, {"sucesso", true}, {"valor", e_.cpf}});
        } else if (op == u"adm" || op == u"teste") {
            // Administrative operations draw from the same queue as payments, so one run in
            // between uses up an outcome. Any outcome but "recusa" succeeds here.
            const QString acao = e_.roteiro.isEmpty() ? QStringLiteral("aprova") : e_.roteiro.takeFirst();
            if (acao == u"recusa")
                envia(s_, {{"ev", "fim"}, {"sucesso", false}, {"mensagem", "SEM COMUNICACAO COM A REDE"}});
            else
                envia(s_, {{"ev", "fim"}, {"sucesso", true},
                           {"resposta", QJsonObject{{"textoOperador", "OPERACAO REALIZADA"},
                                                    {"viaEstabelecimento", QJsonArray{"RELATORIO ADM"}}}}});
        } else if (op == u"pagar") {
            // Counted before the outcome is known, so refused and unanswered payments are
            // included.
            e_.pagamentos++;
            e_.ultimoPedido = o;
            // Kept for the approval that may follow a question: by then the line just read is the
            // answer, without amount or instalments.
            pedido_ = o;
            // With "recusa" and "campo" queued, the first payment is refused, the second asks for
            // a value and the third, finding the queue empty, is approved.
            const QString acao = e_.roteiro.isEmpty() ? QStringLiteral("aprova") : e_.roteiro.takeFirst();
            // These two events precede every outcome, even a refusal, so a client has to read on
            // until "fim".
            envia(s_, {{"ev", "mensagem"}, {"texto", "APROXIME, INSIRA OU PASSE O CARTAO"}, {"tela", "cliente"}, {"tempo", -1}});
            envia(s_, {{"ev", "espera"}, {"etapa", "oapiPinPad"}});
            if (acao == u"recusa") {
                envia(s_, negada(QStringLiteral("TRANSACAO NEGADA")));
            } else if (acao == u"demora") {
                // no answer: the client's time limit ends it
            } else if (acao == u"campo") {
                aguardando_ = QStringLiteral("campo");
                envia(s_, {{"ev", "campo"}, {"titulo", "DIGITE O VALOR DO SAQUE"}, {"mascara", "@@@@@@,@@"},
                           {"tipo", "numerico"}, {"min", 0}, {"max", 9}});
            } else if (acao == u"menu") {
                menu();
            } else if (acao == u"qrcode") {
                // Both code events and the approval go out back to back; no answer is awaited, so
                // aguardando_ stays empty.
                envia(s_, {{"ev", "qrcode"}, {"dados", "00020101021226880014br.gov.bcb.pix2566qr.teste/123"}});
                envia(s_, {{"ev", "qrcode"}, {"dados", ""}});
                envia(s_, aprovada(e_, pedido_));
            } else {
                // Any outcome name not matched above also lands here and approves.
                envia(s_, aprovada(e_, pedido_));
            }
        } else {
            envia(s_, {{"ev", "fim"}, {"sucesso", false}, {"mensagem", "operacao desconhecida"}});
        }
    }
    // Kept apart from pedido() because resposta() shows the same menu again when the answer is to
    // go back.
    void menu()
    {
        aguardando_ = QStringLiteral("menu");
        envia(s_, {{"ev", "menu"}, {"titulo", "FORMA DE PAGAMENTO"},
                   {"opcoes", QJsonArray{"1 - A VISTA", "2 - PARCELADO"}}, {"inicial", 1}});
    }
    void resposta(const QJsonObject &o)
    {
        const QString a = aguardando_;
        // Cleared before the answer is handled, because menu() may set it again; clearing it
        // afterwards would make the next answer look like a new request.
        aguardando_.clear();
        if (a == u"campo") {
            e_.ultimaResposta = o.value("resposta").toString();
            // Recorded before the outcome is decided, so cancelled answers appear in the list as
            // well.
            e_.respostas.append(e_.ultimaResposta);
            // A leading ':' means cancel. Any other text approves, with no check against the "min"
            // and "max" sent in the prompt.
            if (e_.ultimaResposta.startsWith(u':'))
                envia(s_, negada(QStringLiteral("OPERACAO CANCELADA")));
            else
                envia(s_, aprovada(e_, pedido_));
        } else {
            // A missing or non-numeric index becomes -1 and so cancels. -2 goes back, and 0 or
            // more approves with the instalments of the original request, whichever option was
            // chosen.
            const int i = o.value("indice").toInt(-1);
            e_.ultimaResposta = QString::number(i);
            e_.respostas.append(e_.ultimaResposta);
            if (i == -2) {
                // back: the step before the menu is reading the card, then the menu again
                envia(s_, {{"ev", "mensagem"}, {"texto", "APROXIME, INSIRA OU PASSE O CARTAO"}, {"tela", "cliente"}, {"tempo", -1}});
                // Sets aguardando_ again, so the client can go back any number of times.
                menu();
            } else if (i < 0)
                envia(s_, negada(QStringLiteral("OPERACAO CANCELADA")));
            else
                envia(s_, aprovada(e_, pedido_));
        }
    }
    QTcpSocket *s_;
    Estado &e_;
    // Empty when no question is open; otherwise "campo" or "menu", which tells resposta() how to
    // read the next line.
    QString aguardando_;
    QJsonObject pedido_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Estado estado;
    // --porta N: listen there instead of a free port; --registro: log every request
    quint16 porta = 0;
    const QStringList args = app.arguments();
    // "--porta" as the last argument, with no number after it, is ignored, and text that is not a
    // number gives 0, which asks the system for a free port.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--porta" && i + 1 < args.size())
            porta = quint16(args[++i].toUInt());
        else if (args[i] == u"--registro")
            estado.registro = true;
    }
    QTcpServer servidor;
    if (!servidor.listen(QHostAddress::LocalHost, porta)) {
        std::fprintf(stderr, "listen: %s\n", qPrintable(servidor.errorString()));
        return 1;
    }
    QObject::connect(&servidor, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is drained each time.
        while (QTcpSocket *s = servidor.nextPendingConnection())
            new Sessao(s, estado);
    });
    // Printed only after listen() succeeds, so whoever reads the port can connect at once. The
    // flush matters because a parent process waits for this line on a pipe.
    std::printf("%d\n", int(servidor.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
