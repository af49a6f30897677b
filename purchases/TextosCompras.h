#pragma once
// The words of the purchase dialogs: each routine returns one finished string (a title, a text or
// a note); the screens choose the kind of dialog and its buttons. Money is "R$ " and the Brazilian
// format whatever the computer's locale; dates dd/MM/yyyy.

#include "platform/db/Decimal.h"

#include <QDate>
#include <QString>

namespace textos_compras {

// The singular exactly when the count is 1.
QString Plural(int n, const QString &singular, const QString &plural);
// "R$ 1.234,50"; a negative value keeps its sign after "R$ ".
QString FormatarReais(const db::Decimal &v);

// Offer to use the note's duplicates.
QString TituloDuplicatasDaNota();
QString TextoDuplicatasDaNota(int n, const db::Decimal &total, const QDate &primeiro, const QDate &ultimo);
QString NotaDuplicatasDaNota();
// Duplicates below the note total by exactly its bonus.
QString TituloDuplicataMenor();
QString TextoDuplicataMenor(const db::Decimal &totalNota, const db::Decimal &duplicatas, const db::Decimal &diferenca);
QString NotaDuplicataMenor();
QString TextoFalhaGerarParcelas();
// Settled instalments kept when deleting.
QString TextoParcelasMantidas(int n);
// The instalments do not add up to the note.
QString TextoParcelasNaoConferem(const db::Decimal &parcelas, const db::Decimal &totalNota, const db::Decimal &bonificacao);
QString NotaParcelasNaoConferem();

// Goods entry from a supplier's XML.
QString TituloBonificacao();
QString TextoBonificacao(int n, const db::Decimal &valor);
QString NotaBonificacao(const QString &modo);
QString TituloXmlIlegivel();
QString TextoXmlIlegivel();
QString NotaXmlIlegivel();
QString TituloConversaoEmbalagem();
QString TextoConversaoEmbalagem(int exatos, int sugeridos, int semFator);
QString NotaConversaoEmbalagem();
QString TituloAjusteDescricao(bool repeticao);
QString TextoAjusteDescricao(int n, int cadastrados, bool repeticao);
QString NotaAjusteDescricao(int cadastrados);
QString TituloVinculoAutomatico();
QString TextoVinculoAutomatico(int barras, int descricao);
QString NotaVinculoAutomatico();
QString TituloMesmaDescricao();
QString TextoMesmaDescricao(int n);
QString NotaMesmaDescricao();
QString TituloProdutoJaCadastrado();
QString TextoProdutoJaCadastrado();
QString NotaProdutoJaCadastrado();
QString TextoVincularItem(const QString &descricao);
QString NotaVincularItem();
QString TituloAplicarATodos();
QString TextoAplicarATodos(const QString &tipo, const db::Decimal &valor, int linhas);
QString NotaAplicarATodos();
QString TituloEntrandoComoCaixa();
QString TextoEntrandoComoCaixa(int n);
QString NotaEntrandoComoCaixa();
QString TituloMargemDaNota();
QString SubtituloMargemDaNota();
QString TextoMargemDaNota();
QString NotaMargemDaNota();
QString TituloGrupoProdutosNovos();
QString TextoGrupoProdutosNovos(int n);
QString NotaGrupoProdutosNovos();
QString TextoAplicarGrupo(int n, const QString &grupo);
QString TituloCadastroProdutosDaNota();
QString TextoCadastroProdutosDaNota(int cadastrados, int vinculados, int semPreco, int semGrupo);
QString NotaCadastroProdutosDaNota(int semGrupo);

// Purchase form.
QString TituloProdutoSemPreco();
QString TextoProdutoSemPreco(int n);
QString NotaProdutoSemPreco();
QString TextoCustoNaoAtualizado(int n);
QString TextoPrecoNaoAtualizado(int n);

} // namespace textos_compras
