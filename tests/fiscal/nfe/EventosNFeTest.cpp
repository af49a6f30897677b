// The NF-e list's events against the fake tax authority: cancellation, deletion, correction
// letters, voiding and recovery.
#include "ApoioListaNFe.h"

#include "base/log/Log.h"
#include "core/data/Dados.h"
#include "dfe/Mensagens.h"

#include <QDir>

using namespace apoio;
using nfe::TResultadoEvento;

namespace {
// The reason fed to the justification prompt; one test later reads the same text back from
// MOTIVO_CANCELAMENTO, so it has to reach the sale unchanged.
const QString kJust = QStringLiteral("CLIENTE DESISTIU DA COMPRA");
}

// Covers both ways out of the list: note 20 is authorised and would be cancelled, note 21 is made
// with plain nota() and would be deleted. One receivable in situation P or T is enough to stop
// either, and the result is Nada rather than Recusada because the authority was not involved.
TEST_F(ListaNFe, ReceberMexidoRecusaAsDuasViasAntesDePerguntar)
{
    notaAutorizada(20);
    nota(21, {{QStringLiteral("NUMERO"), 21}});
    receber(900, 20, QStringLiteral("P"));
    receber(901, 21, QStringLiteral("T"));
    responder(kJust);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(20)), TResultadoEvento::Nada);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(21)), TResultadoEvento::Nada);
    // The whole list of titles is compared, one warning per call. A confirmation such as "Excluir
    // NF-e aberta" would add another title, so equality proves the receivables are checked before
    // the user is asked to confirm.
    EXPECT_EQ(titulos(), (QStringList{QStringLiteral("Atenção"), QStringLiteral("Atenção")}));
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Existem parcelas com situação alterada!"));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 20")), QStringLiteral("2"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE CODIGO = 21")), 1);
    // The database alone could look right after a request had gone out, so the fake authority is
    // asked too: the refusal has to come before sending.
    EXPECT_FALSE(fake->cancelada(linha(20).Chave));
}

// The authority accepts the cancellation, but its status query lags behind. The registered event
// decides: the note ends as Cancelada with its side effects done, and the unconfirmed query is
// only logged.
TEST_F(ListaNFe, CancelamentoRegistradoComConsultaAtrasadaCancelaEApagaOReceber)
{
    notaAutorizada(22);
    receber(910, 22, QStringLiteral("A"));
    receber(911, 22, QStringLiteral("A"));
    produto(500, 10);
    item(5001, 22, 500, 3);
    // A lag of 10 is longer than the four queries made below, so no query confirms the
    // cancellation and the code has to finish on the event's answer alone.
    fake->consultaAtrasaCancelamento(10);
    responder(kJust);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(22)), TResultadoEvento::Cancelada);
    EXPECT_EQ(fake->consultas(), 4);                       // confirmed up to 4 times
    // Four queries leave three gaps, hence three waits of 1500. A fourth entry would mean a wait
    // with no query left to follow it.
    EXPECT_EQ(esperas, (QList<int>{1500, 1500, 1500}));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 22")), QStringLiteral("3"));
    // The stored text has to be the complete registered event, because the month close writes this
    // column to the package as the cancelled note's XML.
    EXPECT_TRUE(col(QStringLiteral("SELECT XML_CANCELAMENTO FROM NFE_MASTER WHERE CODIGO = 22")).startsWith(QStringLiteral("<procEventoNFe")));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_NFE = 22")), 0);
    EXPECT_EQ(qtdAtual(500), 13);                          // an output note: its items come back once
    EXPECT_TRUE(titulos().contains(QStringLiteral("Pronto")));
    EXPECT_TRUE(lerLog(QStringLiteral("Fiscal")).contains(QStringLiteral("sem confirmacao da consulta")));
}

// A refusal by the authority has to leave the note, its receivable and the stock as they were, so
// the local changes may only follow an accepted event.
TEST_F(ListaNFe, CancelamentoRecusadoNaoMudaNada)
{
    notaAutorizada(23);
    receber(920, 23, QStringLiteral("A"));
    produto(501, 10);
    item(5011, 23, 501, 2);
    // The 501 here is the code in the authority's answer; it merely coincides with product 501
    // created above, and the two are unrelated.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 501, QStringLiteral("Rejeição: Prazo de Cancelamento superior ao previsto na Legislação"));
    responder(kJust);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(23)), TResultadoEvento::Recusada);
    EXPECT_TRUE(titulos().contains(QStringLiteral("Não foi cancelada")));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 23")), QStringLiteral("2"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM CRECEBER WHERE FK_NFE = 23")), 1);
    // Still 10: returning the item's 2 units despite the refusal would give 12.
    EXPECT_EQ(qtdAtual(501), 10);
    // Closing the justification prompt changes nothing either.
    responder(QString());
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(23)), TResultadoEvento::Nada);
    // This closes both attempts: the first was refused by the fake, the second stopped at the
    // prompt, so the fake must hold no cancellation for the key.
    EXPECT_FALSE(fake->cancelada(linha(23).Chave));
}

// Both notes use product 600, so the expected quantities build on each other and the order of the
// two cancellations matters: 10 - 4 = 6 after the entry note, then still 6 after the sale's note.
TEST_F(ListaNFe, EstoqueDoCancelamentoUmaVezPorNotaENenhumDaVenda)
{
    produto(600, 10);
    notaAutorizada(30, {{QStringLiteral("MOVIMENTO"), QStringLiteral("E")}});
    item(6001, 30, 600, 4);
    notaAutorizada(31);
    // The sale starts in situation F and must end there. Cancelling its note writes the reason and
    // the user on the sale but does not cancel the sale itself.
    inserirMinimo(*m, QStringLiteral("VENDAS_MASTER"), {{QStringLiteral("CODIGO"), 77}, {QStringLiteral("SITUACAO"), QStringLiteral("F")}});
    // FKVENDA is what makes note 31 a sale's note. Without it the 5 units of its item would come
    // back and the last quantity would be 11 instead of 6.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET FKVENDA = 77 WHERE CODIGO = 31"));
    item(6002, 31, 600, 5);
    responder(kJust);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(30)), TResultadoEvento::Cancelada);
    EXPECT_EQ(qtdAtual(600), 6);                           // an entry note: its items go out again
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(31)), TResultadoEvento::Cancelada);
    EXPECT_EQ(qtdAtual(600), 6);                           // a sale's note leaves the stock to the sale
    EXPECT_EQ(col(QStringLiteral("SELECT MOTIVO_CANCELAMENTO FROM VENDAS_MASTER WHERE CODIGO = 77")), kJust);
    EXPECT_EQ(col(QStringLiteral("SELECT FK_USUARIO_CANCELAMENTO FROM VENDAS_MASTER WHERE CODIGO = 77")), QStringLiteral("7"));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM VENDAS_MASTER WHERE CODIGO = 77")), QStringLiteral("F"));
}

// Follows the letters of one note: two accepted, one refused by the authority and one refused
// locally. The first three are stored and the last is not, which separates a refusal worth keeping
// from input that was not sent.
TEST_F(ListaNFe, CartasDeCorrecaoEmSequenciaERecusaMarcada)
{
    notaAutorizada(40);
    // The row is read once and passed unchanged to each call, so the letter's sequence cannot come
    // from it; ProximaSequenciaCarta moves from 1 to 2 after the first letter is registered.
    const nfe::TLinhaNFe l = linha(40);
    responder(QString());
    EXPECT_EQ(eventos->ProximaSequenciaCarta(40), 1);
    EXPECT_TRUE(eventos->EnviarCartaCorrecao(l, QStringLiteral("CORRIGE O ENDERECO DE ENTREGA DO DESTINATARIO")));
    EXPECT_EQ(eventos->ProximaSequenciaCarta(40), 2);
    EXPECT_TRUE(eventos->EnviarCartaCorrecao(l, QStringLiteral("CORRIGE O PESO BRUTO DOS VOLUMES TRANSPORTADOS")));
    auto cartas = eventos->CartasDaNota(40);
    ASSERT_EQ(cartas.size(), 2u);
    // CartasDaNota returns the latest letter first. The refused third letter is therefore found at
    // index 0 further down.
    EXPECT_EQ(cartas[0].Sequencia, 2);
    EXPECT_EQ(cartas[1].Sequencia, 1);
    for (const auto &c : cartas) {
        EXPECT_EQ(c.CStat, 135);
        EXPECT_FALSE(c.Protocolo.isEmpty());
        // Estado() derives its text from the answer's code: 135 reads as REGISTRADA, while the
        // refused letter below shows its code in brackets.
        EXPECT_EQ(c.Estado(), QStringLiteral("REGISTRADA"));
    }
    EXPECT_TRUE(col(QStringLiteral("SELECT XML_EVENTO FROM NFE_CARTA WHERE SEQUENCIA = 2")).contains(QStringLiteral("procEventoNFe")));
    // A refused letter stays with the authority's answer, is shown and logged.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 594, QStringLiteral("Rejeição: Número de sequência do evento superior ao permitido"));
    // Drops the dialogs of the earlier letters, so that the exact comparison of titles below sees
    // the refusal alone.
    TDialogo::LimparPedidos();
    EXPECT_FALSE(eventos->EnviarCartaCorrecao(l, QStringLiteral("TERCEIRA CORRECAO DO DOCUMENTO")));
    EXPECT_EQ(titulos(), QStringList{QStringLiteral("Carta de correção recusada")});
    // The vector is a snapshot taken before the third letter, so it has to be read again to
    // include the refused one.
    cartas = eventos->CartasDaNota(40);
    ASSERT_EQ(cartas.size(), 3u);
    EXPECT_EQ(cartas[0].CStat, 594);
    EXPECT_EQ(cartas[0].Estado(), QStringLiteral("RECUSADA (594)"));
    EXPECT_TRUE(lerLog(QStringLiteral("Fiscal")).contains(QStringLiteral("carta de correcao recusada")));
    // A blank letter is refused before anything is stored.
    EXPECT_FALSE(eventos->EnviarCartaCorrecao(l, QStringLiteral("   ")));
    EXPECT_EQ(eventos->CartasDaNota(40).size(), 3u);
}

// The author's document goes in one of two fields, as the NF-e event layout has either CPF or
// CNPJ. The flag after the document chooses: true fills CPF, false fills CNPJ, and the other field
// stays empty. Punctuation is removed, so 123.456.789-09 becomes 12345678909.
TEST(CartaCorrecaoAutor, PessoaFisicaVaiComoCpf)
{
    const dfe::EventoNFe f = TdmNFe::MontaCartaCorrecao(QStringLiteral("35261212345678901234550010000000011000000010"),
                                                        QStringLiteral("123.456.789-09"), true, 1, QStringLiteral("CORRECAO DO TEXTO"),
                                                        dfe::Ambiente::Homologacao, QDateTime::currentDateTime());
    EXPECT_EQ(f.CPF, QStringLiteral("12345678909"));
    EXPECT_TRUE(f.CNPJ.isEmpty());
    const dfe::EventoNFe j = TdmNFe::MontaCartaCorrecao(QStringLiteral("35261212345678901234550010000000011000000010"),
                                                        QStringLiteral("11.222.333/0001-81"), false, 2, QStringLiteral("CORRECAO DO TEXTO"),
                                                        dfe::Ambiente::Homologacao, QDateTime::currentDateTime());
    EXPECT_EQ(j.CNPJ, QStringLiteral("11222333000181"));
    EXPECT_TRUE(j.CPF.isEmpty());
}

// Three invalid requests are stopped locally, then one range is voided, repeated and finally a
// different range is refused. The same structure f is altered step by step, so each call depends
// on the fields left by the previous ones.
TEST_F(ListaNFe, InutilizacaoJustificativaFaixaESerie)
{
    // Series 1 holds numbers 101..103; series 2 has 102 only.
    for (int n : {101, 102, 103})
        nota(100 + n, {{QStringLiteral("NUMERO"), n}, {QStringLiteral("SERIE"), QStringLiteral("1")}, {QStringLiteral("SITUACAO"), QStringLiteral("2")}});
    // Number 102 now exists in both series: as note 202 in series 1 and note 300 in series 2. An
    // update that matched on the number alone would void the authorised note of series 1 as well.
    nota(300, {{QStringLiteral("NUMERO"), 102}, {QStringLiteral("SERIE"), QStringLiteral("2")}});
    responder(QString());
    nfe::TFaixaInutilizacaoNFe f{QStringLiteral("2026"), QStringLiteral("55"), QStringLiteral("2"), QStringLiteral("101"), QStringLiteral("103"),
                                 QStringLiteral("12345678901234")};   // 14
    // The year, model, series and range are valid here, so the refusal can only come from the
    // justification, one character short of the 15 that the authority requires.
    EXPECT_FALSE(eventos->Inutilizar(f));
    // Fifteen blanks satisfy a plain length check but are empty once trimmed, so the length has to
    // be measured after trimming.
    f.Justificativa = QString(15, QLatin1Char(' '));
    EXPECT_FALSE(eventos->Inutilizar(f));
    f.Justificativa = QStringLiteral("  FALHA NO SISTEMA    ");   // 15 once trimmed
    f.Inicial = QStringLiteral("103");
    f.Final = QStringLiteral("101");
    EXPECT_FALSE(eventos->Inutilizar(f));                          // final below the first: refused before sending
    // Counts over the three refusals above: both short justifications and the reversed range must
    // be stopped before a request is made.
    EXPECT_EQ(fake->requisicoes(), 0);
    f.Inicial = QStringLiteral("101");
    f.Final = QStringLiteral("103");
    EXPECT_TRUE(eventos->Inutilizar(f));
    EXPECT_TRUE(titulos().contains(QStringLiteral("Pronto")));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE SERIE = '1' AND SITUACAO = '2'")), 3);
    // Number 102 already had a row in series 2, and that row is changed to situation 5 in place.
    // Numbers 101 and 103 had none and get new rows, which makes the total of 3 checked next.
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 300")), QStringLiteral("5"));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE SERIE = '2' AND SITUACAO = '5' AND MODELO = '55'")), 3);
    // A row created by the voiding has no access key of its own, so a fixed text fills CHAVE. Code
    // that reads this column must not take it for a real key.
    EXPECT_EQ(col(QStringLiteral("SELECT CHAVE FROM NFE_MASTER WHERE SERIE = '2' AND NUMERO = 101")), QStringLiteral("CHAVE NÃO GERADA"));
    // The same range again: 563, recorded all the same (nothing new).
    EXPECT_TRUE(eventos->Inutilizar(f));
    // Still 3: the repeated range finds its rows and must not insert them a second time.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE SERIE = '2'")), 3);
    // Another refusal is shown translated and changes nothing.
    fake->proximaFalha(fakes::FakeSefaz::Falha::Rejeita, 241, QStringLiteral("Rejeição: Um número da faixa já foi utilizado"));
    TDialogo::LimparPedidos();
    // Both ends are 200, a range of one number that no row uses yet, so a row found with it at the
    // end could only come from this refused call.
    f.Inicial = f.Final = QStringLiteral("200");
    EXPECT_FALSE(eventos->Inutilizar(f));
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Tipo, tdErro);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE NUMERO = 200")), 0);
}

// Deleting an open note has to undo what creating it took: the number drawn from the counter and
// the stock its item used.
TEST_F(ListaNFe, ExclusaoDaNotaAbertaDevolveONumeroEOEstoque)
{
    produto(700, 10);
    const int codigo = nfe::CriarNotaAberta(m->d());
    const int numero = linha(codigo).Numero;
    // The row is inserted directly and moves no stock, so the quantity is set by hand to 10 - 2 =
    // 8. The deletion then has to bring it back to 8 + 2 = 10.
    item(7001, codigo, 700, 2);
    m->sql(QStringLiteral("UPDATE PRODUTO SET QTD_ATUAL = 8 WHERE CODIGO = 700"));   // the note took 2 when its item was posted
    responder(QString(), 1);   // "Excluir"
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(codigo)), TResultadoEvento::Excluida);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_MASTER WHERE CODIGO = :C"), {{QStringLiteral("C"), codigo}}), 0);
    EXPECT_EQ(qtdAtual(700), 10);
    // The number went back to the counter: the next note takes it again.
    EXPECT_EQ(linha(nfe::CriarNotaAberta(m->d())).Numero, numero);
    EXPECT_EQ(TDialogo::Pedidos()[0].Titulo, QStringLiteral("Excluir NF-e aberta"));
}

TEST_F(ListaNFe, RecuperaNotaEmDuplicidade)
{
    notaAutorizada(80);
    // Puts an authorised note into the duplicate situation by changing its situation and dropping
    // its protocol. The rest of the row stays as it was, and Recuperar has to restore both values.
    m->sql(QStringLiteral("UPDATE NFE_MASTER SET SITUACAO = '4', PROTOCOLO = NULL WHERE CODIGO = 80"));
    responder(QString());
    EXPECT_TRUE(eventos->Recuperar(linha(80)));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 80")), QStringLiteral("2"));
    EXPECT_FALSE(col(QStringLiteral("SELECT PROTOCOLO FROM NFE_MASTER WHERE CODIGO = 80")).isEmpty());
}

TEST_F(ListaNFe, SemParametrosPedeAConfiguracaoDaNFe)
{
    notaAutorizada(90);
    m->sql(QStringLiteral("DELETE FROM VENDAS_PARAMETROS"));
    responder(kJust);
    EXPECT_EQ(eventos->CancelarOuExcluir(linha(90)), TResultadoEvento::Nada);
    // A justification is ready, yet exactly one dialog may appear: the missing configuration is
    // reported first and ends the action.
    ASSERT_EQ(TDialogo::Pedidos().size(), 1);
    EXPECT_EQ(TDialogo::Pedidos()[0].Texto, QStringLiteral("Configure os parâmetros para emissão da NF-e!"));
    EXPECT_EQ(col(QStringLiteral("SELECT SITUACAO FROM NFE_MASTER WHERE CODIGO = 90")), QStringLiteral("2"));
}
