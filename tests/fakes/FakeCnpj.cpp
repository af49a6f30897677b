/*
 * Serves canned JSON answers for company look-ups over HTTPS on 127.0.0.1. Each connection goes
 * through atende(), which reads a request, records its target, looks the CNPJ up in respostas_ and
 * writes the answer found there or a 404. Tests fill that table with responde() or Exemplos() and
 * read the targets back with alvos(). Table, target list and stop flag are shared between test and
 * server threads under m_. An answer marked trava waits on parar_ until the destructor sets the
 * flag and wakes it.
 */
#include "FakeCnpj.h"

#include "CertificadosTeste.h"

#include <chrono>

namespace fakes {

const char *const FakeCnpj::kCompleta = "11222333000181";
const char *const FakeCnpj::kNulos = "11444777000161";
const char *const FakeCnpj::kSemRazao = "45997418000153";
const char *const FakeCnpj::kVazia = "60746948000112";
const char *const FakeCnpj::kArray = "33000167000101";
const char *const FakeCnpj::kErro500 = "00000000000191";
const char *const FakeCnpj::kTrava = "47960950000121";

FakeCnpj::FakeCnpj()
    : servidor_(certificadosTeste().servidorPem, certificadosTeste().servidorChave, certificadosTeste().caPem, false)
{
    // Started in the body because servidor_ is declared first in the class: the mutex, the
    // condition variable and the table that atende() uses are constructed after it.
    servidor_.inicia([this](Conexao &c) { atende(c); }, true);
}

FakeCnpj::~FakeCnpj()
{
    {
        std::lock_guard l(m_);
        // Set under m_ so that a handler which has just tested the flag and is about to sleep
        // cannot miss the wake-up.
        parando_ = true;
    }
    parar_.notify_all();
    servidor_.para();
}

QString FakeCnpj::base() const { return QStringLiteral("https://127.0.0.1:%1").arg(servidor_.porta()); }
QString FakeCnpj::caPem() const { return certificadosTeste().caPem; }

void FakeCnpj::responde(const QString &cnpj, const Resposta &r)
{
    std::lock_guard l(m_);
    // A second answer for the same CNPJ replaces the first, so a test can call Exemplos() and then
    // change one case.
    respostas_.insert(cnpj, r);
}

QStringList FakeCnpj::alvos() const
{
    std::lock_guard l(m_);
    return alvos_;
}

void FakeCnpj::Exemplos()
{
    responde(QString::fromLatin1(kCompleta),
             {200, QByteArrayLiteral(R"({"cnpj":"11222333000181","razao_social":"Padaria Pão Quente Ltda","nome_fantasia":"Pão Quente",)"
                                     R"("descricao_tipo_de_logradouro":"RUA","logradouro":"DAS FLORES","numero":"120","bairro":"CENTRO",)"
                                     R"("municipio":"SAO PAULO","uf":"SP","cep":"01001000","email":"contato@paoquente.com.br",)"
                                     R"("complemento":"LOJA 2","descricao_situacao_cadastral":"ATIVA",)"
                                     R"("descricao_identificador_matriz_filial":"MATRIZ","porte":"MICRO EMPRESA",)"
                                     R"("ddd_telefone_1":"1133334444","cnae_fiscal":1091102,"codigo_municipio_ibge":3550308,)"
                                     R"("qsa":[{"nome_socio":"ANA SOUZA"},{"nome_socio":"BRUNO LIMA"},{"nome_socio":"CARLA DIAS"}]})"),
              false});
    // Here "numero" and "cep" are JSON numbers where the full example has strings, and "qsa" is
    // null instead of a list.
    responde(QString::fromLatin1(kNulos),
             {200, QByteArrayLiteral(R"({"razao_social":"COMERCIO NULO SA","nome_fantasia":"","descricao_tipo_de_logradouro":null,)"
                                     R"("logradouro":"AVENIDA BRASIL","numero":1500,"bairro":"JARDIM","municipio":"CAMPINAS","uf":"SP",)"
                                     R"("cep":13010000,"email":null,"complemento":null,"descricao_situacao_cadastral":"ATIVA",)"
                                     R"("descricao_identificador_matriz_filial":"FILIAL","porte":null,"ddd_telefone_1":"",)"
                                     R"("cnae_fiscal":4711302,"codigo_municipio_ibge":3509502,"qsa":null})"),
              false});
    responde(QString::fromLatin1(kSemRazao),
             {200, QByteArrayLiteral(R"({"nome_fantasia":"SEM NOME","logradouro":"RUA X","numero":"1"})"), false});
    responde(QString::fromLatin1(kVazia), {200, QByteArray(), false});
    responde(QString::fromLatin1(kArray), {200, QByteArrayLiteral(R"([{"razao_social":"LISTA"}])"), false});
    responde(QString::fromLatin1(kErro500), {500, QByteArrayLiteral(R"({"message":"Erro interno do servidor"})"), false});
    // With trava set, the status and body given here are not sent.
    responde(QString::fromLatin1(kTrava), {200, QByteArray(), true});
}

void FakeCnpj::atende(Conexao &c)
{
    if (!c.iniciaTls())
        return;
    const QByteArray linha = c.leLinha();
    if (linha.isEmpty())
        return;
    // "GET /api/cnpj/v1/11222333000181 HTTP/1.1" splits into three parts and the second is the
    // target; value() gives an empty one when the line has no second part.
    const QString alvo = QString::fromUtf8(linha.trimmed().split(' ').value(1));
    for (QByteArray h = c.leLinha(); !h.isEmpty() && h != "\r\n"; h = c.leLinha()) {
    }
    const QString prefixo = QStringLiteral("/api/cnpj/v1/");
    // Stays the answer when the prefix differs or the CNPJ has no entry.
    Resposta r{404, QByteArrayLiteral(R"({"message":"CNPJ nao encontrado"})"), false};
    {
        std::unique_lock l(m_);
        alvos_ << alvo;
        if (alvo.startsWith(prefixo)) {
            // All that follows the prefix is the key, so a target with a query string finds no
            // entry.
            const auto it = respostas_.constFind(alvo.mid(prefixo.size()));
            if (it != respostas_.constEnd())
                r = *it;
        }
        if (r.trava) {
            // The wait releases m_, so other requests and the test's own calls go on meanwhile; it
            // ends after 20 seconds or at the stop, with nothing written.
            parar_.wait_for(l, std::chrono::seconds(20), [this] { return parando_; });
            return;
        }
    }
    // Written after m_ is released, from the copy in r. Content-Length counts the bytes of the
    // UTF-8 body, not its characters.
    c.escreve("HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Erro")
              + "\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\nContent-Length: "
              + QByteArray::number(r.corpo.size()) + "\r\n\r\n" + r.corpo);
    c.fecha();
}

} // namespace fakes
