/*
 * Talks to the fiscal device through one interface with two implementations: EmuladorSat, which
 * checks and numbers coupons itself, and BibliotecaSat, which calls a native library loaded with
 * dlopen. criarDispositivo picks one; its calls return a text of fields split by '|', which
 * lerResposta turns into a RespostaSat. The emulator's counter, kept answers and last coupon are
 * shared by the whole process under one mutex, and it cancels only the last coupon sold.
 * lerCFeArmazenado works from a stored coupon instead, rebuilding the sale data from its XML.
 */
#include "DispositivoSat.h"

#include "CFe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace sat {

RespostaSat lerResposta(const QString &texto)
{
    RespostaSat r;
    r.bruta = texto;
    // value() gives an empty text for a field past the end, so a short or empty answer yields
    // zeros and empty texts instead of failing.
    const QStringList p = texto.split(QLatin1Char('|'));
    r.sessao = p.value(0).toInt();
    r.codigo = p.value(1).toInt();
    r.mensagem = p.value(3);
    r.codigoSefaz = p.value(4).toInt();
    r.mensagemSefaz = p.value(5);
    // Only an accepted sale (6000) or cancellation (7000) is read further; toInt is decimal, so
    // "06000" compares equal to 6000.
    if (r.codigo == 6000 || r.codigo == 7000) {
        r.xml = QByteArray::fromBase64(p.value(6).toLatin1());
        const QString ts = p.value(7);
        r.dataEmissao = QDate::fromString(ts.left(8), QStringLiteral("yyyyMMdd"));
        r.horaEmissao = QTime::fromString(ts.mid(8, 6), QStringLiteral("hhmmss"));
        r.chave = p.value(8);
        if (r.chave.startsWith(QLatin1String("CFe")))
            r.chave = r.chave.mid(3);
        // number and serial from the coupon itself
        if (xmlDocPtr d = xmlReadMemory(r.xml.constData(), int(r.xml.size()), nullptr, "UTF-8", XML_PARSE_NONET)) {
            // Walks without recursion, children before siblings. If a name occurs more than once,
            // the last one met wins. When the XML does not parse, number and serial keep their
            // defaults.
            for (xmlNodePtr n = xmlDocGetRootElement(d); n; ) {
                // depth-first search for ide/nCFe and nserieSAT
                xmlNodePtr prox = n->children;
                if (n->type == XML_ELEMENT_NODE) {
                    const QByteArray nome(reinterpret_cast<const char *>(n->name));
                    if (nome == "nCFe" || nome == "nserieSAT") {
                        xmlChar *t = xmlNodeGetContent(n);
                        const QString v = QString::fromUtf8(reinterpret_cast<const char *>(t));
                        xmlFree(t);
                        if (nome == "nCFe")
                            r.numeroCFe = v.toInt();
                        else
                            r.numeroSerie = v;
                    }
                }
                // At a leaf, climbs until some ancestor has a next sibling. Above the root is the
                // document node, which has neither sibling nor parent, so the search ends there.
                if (!prox) {
                    xmlNodePtr m = n;
                    while (m && !m->next)
                        m = m->parent;
                    prox = m ? m->next : nullptr;
                }
                n = prox;
            }
            xmlFreeDoc(d);
        }
    }
    return r;
}

// ----------------------------------------------------------------------------------- emulator

namespace {

// Guards the emulator state below; each EmuladorSat method that touches it locks first. The mutex
// is not recursive, so gravarEstadoEmulador must not lock it again.
QMutex mutexEmulador;
std::map<int, QString> sessoesEmulador;
// Last number given out; sales and cancellations draw from the same sequence.
int numeroCFeEmulador = 0;
QString arquivoEmulador;
// The last coupon issued (key of 44 digits and total), the only one it cancels.
QString ultimaChaveEmulador;
QString ultimoTotalEmulador;

// Kept answers beyond this many sessions are let go, oldest session first.
constexpr std::size_t kSessoesGuardadas = 1000;

// Runs with mutexEmulador held, after the state has changed. A failed write throws ErroSat out of
// the sale or cancellation that called it.
void gravarEstadoEmulador()
{
    if (arquivoEmulador.isEmpty())
        return;
    // With 1001 sessions held, the lowest number goes, as the map keeps its keys sorted.
    while (sessoesEmulador.size() > kSessoesGuardadas)
        sessoesEmulador.erase(sessoesEmulador.begin());
    QJsonObject sessoes;
    for (const auto &[sessao, resposta] : sessoesEmulador)
        sessoes.insert(QString::number(sessao), resposta);
    QJsonObject o;
    o.insert(QStringLiteral("ultimoCFe"), numeroCFeEmulador);
    o.insert(QStringLiteral("ultimaChave"), ultimaChaveEmulador);
    o.insert(QStringLiteral("ultimoTotal"), ultimoTotalEmulador);
    o.insert(QStringLiteral("sessoes"), sessoes);
    QDir().mkpath(QFileInfo(arquivoEmulador).absolutePath());
    QSaveFile f(arquivoEmulador);
    if (!f.open(QIODevice::WriteOnly))
        throw ErroSat(QStringLiteral("Não foi possível gravar o estado do emulador SAT em %1").arg(arquivoEmulador).toStdString());
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // QSaveFile replaces the old file only here, and commit also fails if the write before it did,
    // so a failed save leaves the previous state readable.
    if (!f.commit())
        throw ErroSat(QStringLiteral("Não foi possível gravar o estado do emulador SAT em %1").arg(arquivoEmulador).toStdString());
}

// Follows a path of element names such as "prod/cProd", taking the first match at each level. Once
// a level is missing, n stays null for the rest and the result is empty; a missing element and an
// empty one therefore look the same to callers.
QString texto(xmlNodePtr pai, const char *caminho)
{
    xmlNodePtr n = pai;
    for (const QByteArray &parte : QByteArray(caminho).split('/')) {
        xmlNodePtr achado = nullptr;
        for (xmlNodePtr f = n ? n->children : nullptr; f; f = f->next)
            if (f->type == XML_ELEMENT_NODE && parte == reinterpret_cast<const char *>(f->name)) {
                achado = f;
                break;
            }
        n = achado;
    }
    if (!n)
        return QString();
    xmlChar *t = xmlNodeGetContent(n);
    const QString v = QString::fromUtf8(reinterpret_cast<const char *>(t)).trimmed();
    xmlFree(t);
    return v;
}

// Takes a null parent and returns null, so calls can be nested without checks in between.
xmlNodePtr filho(xmlNodePtr pai, const char *nome)
{
    for (xmlNodePtr f = pai ? pai->children : nullptr; f; f = f->next)
        if (f->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char *>(f->name), nome) == 0)
            return f;
    return nullptr;
}

// Missing or unreadable numbers count as zero, which lets optional fields such as vDesc go
// straight into a sum.
Decimal dec(const QString &t) { return Decimal::parse(t).value_or(Decimal()); }

// Puts the code in the second field with five digits and the message in the fourth, where
// lerResposta looks: session 12 and code 6010 give "12|06010|1999|" and then the message.
QString erro(int sessao, int codigo, const QString &msg)
{
    return QStringLiteral("%1|%2|1999|%3|||").arg(sessao).arg(codigo, 5, 10, QLatin1Char('0')).arg(msg);
}

// Modulo 11 check digit, weights 2 to 9 from the right and then 2 again. For "123" the sum is 3*2
// + 2*3 + 1*4 = 16, the remainder 5 and the digit 6; remainders 0 and 1 give 0, since 11 - r would
// not be a single digit.
int digitoChave(const QString &k43)
{
    int peso = 2, soma = 0;
    for (int i = k43.size() - 1; i >= 0; --i) {
        soma += k43.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// A key of model 59 of the emulator's state, month, CNPJ and serial, with its check digit.
QString chaveEmulador(const QDateTime &quando, const QString &serie, int numero)
{
    const QString cnf = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // The parts add up to 43 digits given a CNPJ of 14: 2 + 4 + 14 + 2 + 9 + 6 + 6. A short serial
    // is padded, "123" to "000000123", and a longer one keeps its last nine characters.
    const QString k43 = QStringLiteral("35") + quando.toString(QStringLiteral("yyMM")) + QLatin1String(kCnpjEmulador) + QStringLiteral("59")
        + serie.rightJustified(9, QLatin1Char('0')).right(9) + QStringLiteral("%1").arg(numero, 6, 10, QLatin1Char('0')) + cnf;
    return k43 + QString::number(digitoChave(k43));
}

} // namespace

QString DispositivoSat::cancelarUltimaVenda(int, const QString &, const QString &, const QByteArray &)
{
    throw ErroSat("Este dispositivo SAT nao cancela cupons.");
}

EmuladorSat::EmuladorSat(QString numeroSerie) : serie_(std::move(numeroSerie)) {}

// Returns the emulator to its starting state. The path goes too, so nothing is written until
// definirArquivoEstado is called again; the file on disk is left as it is.
void EmuladorSat::esquecerSessoes()
{
    QMutexLocker l(&mutexEmulador);
    sessoesEmulador.clear();
    numeroCFeEmulador = 0;
    arquivoEmulador.clear();
    ultimaChaveEmulador.clear();
    ultimoTotalEmulador.clear();
}

// Sets where the state is kept and loads what is there, replacing what is in memory. An empty path
// turns saving off and keeps the memory as it is.
void EmuladorSat::definirArquivoEstado(const QString &arquivo)
{
    QMutexLocker l(&mutexEmulador);
    arquivoEmulador = arquivo;
    if (arquivo.isEmpty())
        return;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return;   // no file yet: what this process holds goes on, and is written at the next sale
    // Cleared only once the file is open. Text that is not a JSON object reads as an empty one,
    // leaving the counter at 0 and no last coupon.
    sessoesEmulador.clear();
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    numeroCFeEmulador = o.value(QStringLiteral("ultimoCFe")).toInt();
    ultimaChaveEmulador = o.value(QStringLiteral("ultimaChave")).toString();
    ultimoTotalEmulador = o.value(QStringLiteral("ultimoTotal")).toString();
    const QJsonObject sessoes = o.value(QStringLiteral("sessoes")).toObject();
    for (auto it = sessoes.begin(); it != sessoes.end(); ++it)
        sessoesEmulador[it.key().toInt()] = it.value().toString();
}

QString EmuladorSat::arquivoEstado()
{
    QMutexLocker l(&mutexEmulador);
    return arquivoEmulador;
}

// Counts cancellations too, as each takes a number, and goes on from the count loaded from the
// state file.
int EmuladorSat::vendasEmitidas()
{
    QMutexLocker l(&mutexEmulador);
    return numeroCFeEmulador;
}

// Touches no shared state, so it needs no lock, and the answer is not kept for
// consultarNumeroSessao.
QString EmuladorSat::consultarSat(int sessao)
{
    return QStringLiteral("%1|08000|SAT em operacao||").arg(sessao);
}

// Gives back the kept answer word for word, so its first field is the consulted session; only the
// not-found answer carries the number of this call. The activation code is not looked at.
QString EmuladorSat::consultarNumeroSessao(int sessao, const QString &, int sessaoConsultada)
{
    QMutexLocker l(&mutexEmulador);
    const auto it = sessoesEmulador.find(sessaoConsultada);
    if (it == sessoesEmulador.end())
        return QStringLiteral("%1|11003|Sessao nao existe||").arg(sessao);
    return it->second;
}

// Refuses at the first failed check; an accepted request is completed in place with the device's
// fields and returned as Base64. A refusal uses up no number, because the counter moves only after
// the last check.
QString EmuladorSat::enviarDadosVenda(int sessao, const QString &codigoAtivacao, const QByteArray &dadosVenda)
{
    QMutexLocker l(&mutexEmulador);
    // Keeps each outcome, refusals included, so the session can be asked for later; a repeated
    // session number replaces the earlier answer. Call it once the state is final, since it also
    // writes the state file.
    const auto guarda = [&](const QString &r) {
        sessoesEmulador[sessao] = r;
        gravarEstadoEmulador();
        return r;
    };
    if (codigoAtivacao.trimmed().isEmpty())
        return guarda(erro(sessao, 6001, QStringLiteral("Codigo de ativacao invalido.")));
    // NOBLANKS drops the whitespace between elements, so the indentation of the request does not
    // reach the coupon.
    xmlDocPtr d = xmlReadMemory(dadosVenda.constData(), int(dadosVenda.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!d)
        return guarda(erro(sessao, 6010, QStringLiteral("Erro de formacao do arquivo de dados da venda.")));
    // Frees the tree on each return below and also when guarda throws.
    struct Libera { xmlDocPtr d; ~Libera() { xmlFreeDoc(d); } } libera{d};
    xmlNodePtr inf = filho(xmlDocGetRootElement(d), "infCFe");
    if (!inf)
        return guarda(erro(sessao, 6010, QStringLiteral("Grupo infCFe ausente.")));
    if (texto(inf, "ide/CNPJ") != QLatin1String(kCnpjEmulador))
        return guarda(erro(sessao, 6010, QStringLiteral("CNPJ da software house diferente do emulador.")));
    if (texto(inf, "emit/CNPJ") != QLatin1String(kCnpjEmulador) || texto(inf, "emit/IE") != QLatin1String(kIEEmulador))
        return guarda(erro(sessao, 6010, QStringLiteral("Emitente diferente do vinculado ao emulador.")));
    if (texto(inf, "ide/signAC").isEmpty())
        return guarda(erro(sessao, 6010, QStringLiteral("Assinatura do AC ausente.")));
    Decimal total(0, 2), pago(0, 2);
    int itens = 0;
    for (xmlNodePtr n = inf->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray nome(reinterpret_cast<const char *>(n->name));
        if (nome == "det") {
            ++itens;
            for (const char *campo : {"prod/cProd", "prod/xProd", "prod/CFOP", "prod/uCom", "prod/qCom", "prod/vUnCom"})
                if (texto(n, campo).isEmpty())
                    return guarda(erro(sessao, 6010, QStringLiteral("Item %1 sem %2.").arg(itens).arg(QString::fromLatin1(campo).mid(5))));
            if (!filho(filho(n, "imposto"), "ICMS"))
                return guarda(erro(sessao, 6010, QStringLiteral("Item %1 sem ICMS.").arg(itens)));
            // Computed here because xmlVenda sends no vProd. Cents are cut, not rounded: 0.335 at
            // 9.99 is 3.34665 and counts as 3.34, where rounding would give 3.35.
            const Decimal vProd = (dec(texto(n, "prod/qCom")) * dec(texto(n, "prod/vUnCom"))).rounded(2, Decimal::Rounding::TowardZero);
            total += vProd - dec(texto(n, "prod/vDesc")) + dec(texto(n, "prod/vOutro"));
        } else if (nome == "pgto") {
            for (xmlNodePtr mp = n->children; mp; mp = mp->next)
                if (mp->type == XML_ELEMENT_NODE) {
                    if (texto(mp, "cMP").isEmpty())
                        return guarda(erro(sessao, 6010, QStringLiteral("Meio de pagamento sem codigo.")));
                    pago += dec(texto(mp, "vMP"));
                }
        }
    }
    total -= dec(texto(inf, "total/DescAcrEntr/vDescSubtot"));
    if (itens == 0)
        return guarda(erro(sessao, 6010, QStringLiteral("CF-e sem itens.")));
    if (pago.isZero())
        return guarda(erro(sessao, 6010, QStringLiteral("CF-e sem meio de pagamento.")));
    // Paying more is accepted: 50.00 for a total of 20.00 passes, 19.99 does not.
    if (pago < total)
        return guarda(erro(sessao, 6010, QStringLiteral("Valor pago (%1) menor que o total do CF-e (%2).").arg(pago.toString(2), total.toString(2))));

    // Accepted: the device numbers and keys the coupon.
    const int numero = ++numeroCFeEmulador;
    const QDateTime agora = QDateTime::currentDateTime();
    const QString chave = chaveEmulador(agora, serie_, numero);
    // From here the parsed request itself becomes the coupon. Id holds the key with the "CFe"
    // prefix, which lerCFeArmazenado takes off again.
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST(QStringLiteral("CFe") + chave).toLatin1().constData());
    // Not null: the signAC check above could not have passed without this group.
    xmlNodePtr ide = filho(inf, "ide");
    xmlNewTextChild(ide, nullptr, BAD_CAST "nserieSAT", BAD_CAST serie_.toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "nCFe", BAD_CAST QStringLiteral("%1").arg(numero, 6, 10, QLatin1Char('0')).toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "dEmi", BAD_CAST agora.toString(QStringLiteral("yyyyMMdd")).toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "hEmi", BAD_CAST agora.toString(QStringLiteral("hhmmss")).toLatin1().constData());
    xmlNodePtr tot = filho(inf, "total");
    if (!tot)
        tot = xmlNewChild(inf, nullptr, BAD_CAST "total", nullptr);
    xmlNewTextChild(tot, nullptr, BAD_CAST "vCFe", BAD_CAST total.toString(2).toLatin1().constData());
    xmlChar *buf = nullptr;
    int n = 0;
    xmlDocDumpMemoryEnc(d, &buf, &n, "UTF-8");
    const QByteArray xml(reinterpret_cast<const char *>(buf), n);
    xmlFree(buf);
    // xmlVenda writes one of the two at most, so joining them gives whichever is there, or an
    // empty text.
    const QString dest = texto(inf, "dest/CPF") + texto(inf, "dest/CNPJ");
    // Set before guarda, which saves them: this is the coupon cancelarUltimaVenda will accept.
    ultimaChaveEmulador = chave;
    ultimoTotalEmulador = total.toString(2);
    // XML, time, key and total land in fields 6 to 9 counted from 0, where lerResposta reads the
    // first three. The last arg call fills its markers in one pass, so a % in a value is not taken
    // for a marker.
    return guarda(QStringLiteral("%1|06000|0000|Emitido com sucesso + conteudo notas.|||%2|%3|CFe%4|%5|%6|")
                      .arg(sessao)
                      .arg(QString::fromLatin1(xml.toBase64()), agora.toString(QStringLiteral("yyyyMMddhhmmss")), chave, total.toString(2), dest));
}

// Follows the steps of enviarDadosVenda with its own codes, and turns the request into a
// cancellation coupon that has its own number and key.
QString EmuladorSat::cancelarUltimaVenda(int sessao, const QString &codigoAtivacao, const QString &chave,
                                        const QByteArray &dadosCancelamento)
{
    QMutexLocker l(&mutexEmulador);
    const auto guarda = [&](const QString &r) {
        sessoesEmulador[sessao] = r;
        gravarEstadoEmulador();
        return r;
    };
    if (codigoAtivacao.trimmed().isEmpty())
        return guarda(erro(sessao, 7001, QStringLiteral("Codigo de ativacao invalido.")));
    const QString digitos = chave.trimmed().startsWith(QLatin1String("CFe")) ? chave.trimmed().mid(3) : chave.trimmed();
    // An empty last key means there is no sale left to cancel. An earlier coupon is refused as
    // well, as only the last key is held.
    if (ultimaChaveEmulador.isEmpty() || digitos != ultimaChaveEmulador)
        return guarda(erro(sessao, 7007, QStringLiteral("Cupom nao e o ultimo emitido pelo SAT ou ja foi cancelado.")));
    xmlDocPtr d = xmlReadMemory(dadosCancelamento.constData(), int(dadosCancelamento.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!d)
        return guarda(erro(sessao, 7004, QStringLiteral("Erro de formacao do arquivo de cancelamento.")));
    struct Libera { xmlDocPtr d; ~Libera() { xmlFreeDoc(d); } } libera{d};
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    xmlNodePtr inf = filho(raiz, "infCFe");
    if (!raiz || qstrcmp(reinterpret_cast<const char *>(raiz->name), "CFeCanc") != 0 || !inf)
        return guarda(erro(sessao, 7004, QStringLiteral("Grupo CFeCanc/infCFe ausente.")));
    xmlChar *ch = xmlGetProp(inf, BAD_CAST "chCanc");
    const QString chCanc = ch ? QString::fromUtf8(reinterpret_cast<const char *>(ch)) : QString();
    xmlFree(ch);
    // Here the prefix is required, unlike in the chave argument; xmlCancelamento adds it.
    if (chCanc != QStringLiteral("CFe") + ultimaChaveEmulador)
        return guarda(erro(sessao, 7004, QStringLiteral("chCanc diferente da chave informada.")));
    if (texto(inf, "ide/CNPJ") != QLatin1String(kCnpjEmulador))
        return guarda(erro(sessao, 7004, QStringLiteral("CNPJ da software house diferente do emulador.")));
    if (texto(inf, "ide/signAC").isEmpty())
        return guarda(erro(sessao, 7004, QStringLiteral("Assinatura do AC ausente.")));

    // Accepted: the cancellation coupon, numbered and keyed by the device.
    const int numero = ++numeroCFeEmulador;
    const QDateTime agora = QDateTime::currentDateTime();
    const QString chaveCanc = chaveEmulador(agora, serie_, numero);
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST(QStringLiteral("CFe") + chaveCanc).toLatin1().constData());
    xmlNodePtr ide = filho(inf, "ide");
    xmlNewTextChild(ide, nullptr, BAD_CAST "nserieSAT", BAD_CAST serie_.toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "nCFe", BAD_CAST QStringLiteral("%1").arg(numero, 6, 10, QLatin1Char('0')).toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "dEmi", BAD_CAST agora.toString(QStringLiteral("yyyyMMdd")).toLatin1().constData());
    xmlNewTextChild(ide, nullptr, BAD_CAST "hEmi", BAD_CAST agora.toString(QStringLiteral("hhmmss")).toLatin1().constData());
    // xmlCancelamento sends emit and total empty; the device's data goes into them, and either is
    // created when absent.
    xmlNodePtr emitente = filho(inf, "emit");
    if (!emitente)
        emitente = xmlNewChild(inf, nullptr, BAD_CAST "emit", nullptr);
    xmlNewTextChild(emitente, nullptr, BAD_CAST "CNPJ", BAD_CAST kCnpjEmulador);
    xmlNewTextChild(emitente, nullptr, BAD_CAST "IE", BAD_CAST kIEEmulador);
    xmlNodePtr tot = filho(inf, "total");
    if (!tot)
        tot = xmlNewChild(inf, nullptr, BAD_CAST "total", nullptr);
    xmlNewTextChild(tot, nullptr, BAD_CAST "vCFe", BAD_CAST ultimoTotalEmulador.toLatin1().constData());
    xmlChar *buf = nullptr;
    int n = 0;
    xmlDocDumpMemoryEnc(d, &buf, &n, "UTF-8");
    const QByteArray xml(reinterpret_cast<const char *>(buf), n);
    xmlFree(buf);
    // Copied because the answer still needs it. The key and total are cleared before guarda so the
    // saved state also says that nothing is left to cancel, and a second attempt gets 7007.
    const QString total = ultimoTotalEmulador;
    ultimaChaveEmulador.clear();
    ultimoTotalEmulador.clear();
    // Field 8 is the key of the cancellation coupon, not that of the sale it cancels.
    return guarda(QStringLiteral("%1|07000|0000|Cupom cancelado com sucesso + conteudo CF-e-SAT cancelado.|||%2|%3|CFe%4|%5||")
                      .arg(sessao)
                      .arg(QString::fromLatin1(xml.toBase64()), agora.toString(QStringLiteral("yyyyMMddhhmmss")), chaveCanc, total));
}

// Reads a stored sale or cancellation coupon back into values. On false, cupom and lido are
// untouched, because both are reset only after the root name has been checked.
bool lerCFeArmazenado(const QByteArray &xml, CFe &cupom, CFeLido &lido)
{
    xmlDocPtr d = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!d)
        return false;
    struct Libera { xmlDocPtr d; ~Libera() { xmlFreeDoc(d); } } libera{d};
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    xmlNodePtr inf = filho(raiz, "infCFe");
    if (!raiz || !inf)
        return false;
    const QByteArray nomeRaiz(reinterpret_cast<const char *>(raiz->name));
    if (nomeRaiz != "CFe" && nomeRaiz != "CFeCanc")
        return false;
    auto atributo = [](xmlNodePtr n, const char *nome) {
        xmlChar *v = xmlGetProp(n, BAD_CAST nome);
        const QString r = v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
        xmlFree(v);
        return r;
    };
    lido = CFeLido{};
    lido.cancelamento = nomeRaiz == "CFeCanc";
    lido.dados.xml = xml;
    lido.dados.codigo = lido.cancelamento ? 7000 : 6000;
    QString id = atributo(inf, "Id");
    lido.dados.chave = id.startsWith(QLatin1String("CFe")) ? id.mid(3) : id;
    const QString ch = atributo(inf, "chCanc");
    lido.chaveCancelada = ch.startsWith(QLatin1String("CFe")) ? ch.mid(3) : ch;
    lido.dados.numeroCFe = texto(inf, "ide/nCFe").toInt();
    lido.dados.numeroSerie = texto(inf, "ide/nserieSAT");
    lido.dados.dataEmissao = QDate::fromString(texto(inf, "ide/dEmi"), QStringLiteral("yyyyMMdd"));
    lido.dados.horaEmissao = QTime::fromString(texto(inf, "ide/hEmi"), QStringLiteral("hhmmss"));
    cupom = CFe{};
    cupom.cnpjEmit = texto(inf, "emit/CNPJ");
    cupom.ie = texto(inf, "emit/IE");
    cupom.numeroCaixa = texto(inf, "ide/numeroCaixa").toInt();
    cupom.docDest = texto(inf, "dest/CPF") + texto(inf, "dest/CNPJ");
    cupom.nomeDest = texto(inf, "dest/xNome");
    for (xmlNodePtr n = inf->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray nome(reinterpret_cast<const char *>(n->name));
        if (nome == "det") {
            // Only what is read below is filled; the tax fields and the rest keep their defaults,
            // so xmlVenda would not reproduce the stored coupon from it.
            ItemCFe i;
            i.nItem = atributo(n, "nItem").toInt();
            i.cProd = texto(n, "prod/cProd");
            i.xProd = texto(n, "prod/xProd");
            i.uCom = texto(n, "prod/uCom");
            i.CFOP = texto(n, "prod/CFOP");
            i.qCom = dec(texto(n, "prod/qCom"));
            i.vUnCom = dec(texto(n, "prod/vUnCom"));
            const QString vProd = texto(n, "prod/vProd");
            // A stored vProd wins. Without one it is worked out with the same cut to cents as in
            // enviarDadosVenda, which adds none to the coupon.
            i.vProd = vProd.isEmpty() ? (i.qCom * i.vUnCom).rounded(2, Decimal::Rounding::TowardZero) : dec(vProd);
            // Left unset when the element is missing or empty, so absent stays distinct from zero.
            if (!texto(n, "prod/vDesc").isEmpty())
                i.vDesc = dec(texto(n, "prod/vDesc"));
            if (!texto(n, "prod/vOutro").isEmpty())
                i.vOutro = dec(texto(n, "prod/vOutro"));
            cupom.itens.push_back(i);
        } else if (nome == "pgto") {
            // The braces fill PagamentoCFe by position, so their order must follow the declaration
            // of its fields.
            for (xmlNodePtr mp = n->children; mp; mp = mp->next)
                if (mp->type == XML_ELEMENT_NODE)
                    cupom.pagamentos.push_back({texto(mp, "cMP"), dec(texto(mp, "vMP")), texto(mp, "cAdmC"), texto(mp, "cAut")});
        }
    }
    if (!texto(inf, "total/DescAcrEntr/vDescSubtot").isEmpty())
        cupom.vDescSubtot = dec(texto(inf, "total/DescAcrEntr/vDescSubtot"));
    const QString vCFe = texto(inf, "total/vCFe");
    if (!vCFe.isEmpty())
        lido.dados.mensagemSefaz = vCFe;   // the coupon's total as the device wrote it
    return true;
}

// ------------------------------------------------------------------------------------ library

BibliotecaSat::BibliotecaSat(const QString &caminho)
{
    // An absolute path keeps dlopen from searching the system's library folders for a bare name.
    if (caminho.trimmed().isEmpty() || !QFileInfo(caminho).isAbsolute())
        throw ErroSat("Informe o caminho completo da biblioteca do SAT (CAMINHO_SAT_DLL) no cadastro do terminal.");
    if (!QFileInfo::exists(caminho))
        throw ErroSat(("Biblioteca do SAT nao encontrada: " + caminho).toStdString());
    // RTLD_NOW resolves the library's symbols at load, so a missing one shows up here and not in
    // the middle of a sale; RTLD_LOCAL keeps its names out of later loads.
    h_ = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h_)
        throw ErroSat(std::string("Falha ao carregar a biblioteca do SAT: ") + dlerror());
    consultar_ = reinterpret_cast<FConsultar>(dlsym(h_, "ConsultarSAT"));
    enviar_ = reinterpret_cast<FEnviar>(dlsym(h_, "EnviarDadosVenda"));
    sessao_ = reinterpret_cast<FSessao>(dlsym(h_, "ConsultarNumeroSessao"));
    cancelar_ = reinterpret_cast<FCancelar>(dlsym(h_, "CancelarUltimaVenda"));   // optional
    if (!consultar_ || !enviar_ || !sessao_) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        dlclose(h_);
        h_ = nullptr;
        throw ErroSat("A biblioteca do SAT nao tem as funcoes ConsultarSAT, EnviarDadosVenda e ConsultarNumeroSessao.");
    }
}

BibliotecaSat::~BibliotecaSat()
{
    if (h_)
        dlclose(h_);
}

// Copies the library's text without freeing it; a null becomes an empty text, which lerResposta
// reads as code 0.
static QString resposta(const char *r) { return r ? QString::fromUtf8(r) : QString(); }

QString BibliotecaSat::consultarSat(int sessao) { return resposta(consultar_(sessao)); }

QString BibliotecaSat::enviarDadosVenda(int sessao, const QString &codigoAtivacao, const QByteArray &dadosVenda)
{
    const QByteArray cod = codigoAtivacao.toUtf8();
    // No length goes to the library, only pointers to zero-terminated bytes, so the XML must not
    // contain a zero byte.
    return resposta(enviar_(sessao, cod.constData(), dadosVenda.constData()));
}

QString BibliotecaSat::consultarNumeroSessao(int sessao, const QString &codigoAtivacao, int sessaoConsultada)
{
    const QByteArray cod = codigoAtivacao.toUtf8();
    return resposta(sessao_(sessao, cod.constData(), sessaoConsultada));
}

QString BibliotecaSat::cancelarUltimaVenda(int sessao, const QString &codigoAtivacao, const QString &chave,
                                          const QByteArray &dadosCancelamento)
{
    // The constructor lets a library without this function load, so selling works and only
    // cancelling fails.
    if (!cancelar_)
        throw ErroSat("A biblioteca do SAT nao tem a funcao CancelarUltimaVenda.");
    const QByteArray cod = codigoAtivacao.toUtf8(), ch = chave.toUtf8();
    return resposta(cancelar_(sessao, cod.constData(), ch.constData(), dadosCancelamento.constData()));
}

// The emulator flag wins over model and path. Otherwise the trimmed model name must match exactly,
// case included; only satDinamico_cdecl loads a library, and the remaining names end in an
// exception.
std::unique_ptr<DispositivoSat> criarDispositivo(const QString &modelo, const QString &caminho, bool emulador)
{
    if (emulador)
        return std::make_unique<EmuladorSat>();
    const QString m = modelo.trimmed();
    if (m == QLatin1String("satDinamico_cdecl"))
        return std::make_unique<BibliotecaSat>(caminho);
    if (m == QLatin1String("satDinamico_stdcall") || m == QLatin1String("mfe_Integrador_XML"))
        throw ErroSat(("O modelo de SAT \"" + m + "\" so funciona no Windows. Neste computador use uma biblioteca "
                       "satDinamico_cdecl ou o emulador.").toStdString());
    throw ErroSat("Nenhum modelo de SAT configurado para este terminal (TIPO_SAT_DLL).");
}

} // namespace sat
