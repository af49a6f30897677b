/*
 * Builds the Portuguese wording of the purchase dialogs out of fixed sentences and the counts,
 * dates and amounts the caller passes in. Money goes through FormatarReais, dates through a local
 * helper, and words that change with a count through Plural; the pieces are then joined with
 * Windows line breaks into one string. Nothing is calculated about the purchase itself beyond a
 * few differences between arguments, so a text is only as true as the numbers given to it. No
 * state is kept between calls and no order is needed, but a title, text and note for the same
 * dialog must be given matching counts.
 */
#include "purchases/TextosCompras.h"

#include "catalogue/MovimentoEstoque.h"

using db::Decimal;

namespace textos_compras {

namespace {
const QString kCRLF = QStringLiteral("\r\n");
// Two line breaks: the first ends the current line, the second leaves an empty one. It separates
// paragraphs, while kCRLF only starts the next line within a block.
const QString kBranco = QStringLiteral("\r\n\r\n");
// Capital MM is the month in Qt formats. An invalid QDate turns into an empty string, which would
// leave a gap in the sentence, so a caller should pass dates that were really read.
QString data(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

// Both forms are passed whole because Portuguese plurals are not just an added "s" (item, itens),
// and often the verb goes along so that it agrees too. Zero takes the plural: "0 itens".
QString Plural(int n, const QString &singular, const QString &plural) { return n == 1 ? singular : plural; }

QString FormatarReais(const Decimal &v)
{
    return QStringLiteral("R$ ") + estoque::Numero(v, 2, 2, true);
}

QString TituloDuplicatasDaNota() { return QStringLiteral("Duplicatas da nota"); }

// With n = 1 the sentence gives a single due date, `primeiro`, and `ultimo` is not used. Any other
// count, zero included, takes the range form, so this is meant for a note that has at least one
// duplicate.
QString TextoDuplicatasDaNota(int n, const Decimal &total, const QDate &primeiro, const QDate &ultimo)
{
    const QString inicio = n == 1 ? QStringLiteral("A nota traz 1 duplicata de %1, com vencimento em %2.")
                                        .arg(FormatarReais(total), data(primeiro))
                                  : QStringLiteral("A nota traz %1 duplicatas somando %2, de %3 a %4.")
                                        .arg(n)
                                        .arg(FormatarReais(total), data(primeiro), data(ultimo));
    return inicio + kBranco + QStringLiteral("Gerar as parcelas com os vencimentos e valores do fornecedor?");
}

QString NotaDuplicatasDaNota() { return QStringLiteral("Respondendo Não, você parcela manualmente."); }

QString TituloDuplicataMenor() { return QStringLiteral("A duplicata é menor que a nota — e está certa"); }

// `diferenca` is printed as received, not worked out from the other two amounts. The text states
// outright that it equals the note's bonus, so the caller must have established that first; for
// example 1.000,00 on the note, 900,00 in duplicates and 100,00 of bonus items.
QString TextoDuplicataMenor(const Decimal &totalNota, const Decimal &duplicatas, const Decimal &diferenca)
{
    return QStringLiteral("Total da nota:\t") + FormatarReais(totalNota) + kCRLF + QStringLiteral("Duplicatas:\t\t") +
           FormatarReais(duplicatas) + kCRLF + QStringLiteral("Diferença:\t\t") + FormatarReais(diferenca) + kBranco +
           QStringLiteral("A diferença é exatamente a bonificação desta nota: mercadoria que entra no ") +
           QStringLiteral("estoque sem ser cobrada, mais os tributos dela, que o fornecedor recolhe e não ") +
           QStringLiteral("repassa.") + kBranco +
           QStringLiteral("O valor das duplicatas está correto: é o que o fornecedor vai cobrar.");
}

QString NotaDuplicataMenor() { return QStringLiteral("Deseja usar os vencimentos da nota?"); }

// Carries no cause of the failure; a caller that knows the cause has to report it by other means.
QString TextoFalhaGerarParcelas()
{
    return QStringLiteral("Não foi possível gerar as parcelas automaticamente.") + kBranco +
           QStringLiteral("Informe as parcelas manualmente nesta tela.");
}

// `n` is the number of settled instalments left in place, such as the count
// TParcelasCompra::Excluir and Gerar return. They stay until the payment is reversed, which is why
// the second paragraph sends the user to the payables first.
QString TextoParcelasMantidas(int n)
{
    return QStringLiteral("%1 %2 excluída porque já tem pagamento registrado.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("parcela não foi"), QStringLiteral("parcelas não foram"))) +
           kBranco + QStringLiteral("Estorne a baixa no contas a pagar antes de refazer o parcelamento.");
}

QString TextoParcelasNaoConferem(const Decimal &parcelas, const Decimal &totalNota, const Decimal &bonificacao)
{
    // The number of tabs depends on the length of each label: with tab stops every 8 columns,
    // labels of 19, 14 and 10 characters all bring their amount to column 24. The difference is
    // shown without sign, so it reads the same whether the instalments are above or below the
    // note.
    QString t = QStringLiteral("Total das parcelas:\t") + FormatarReais(parcelas) + kCRLF + QStringLiteral("Total da nota:\t\t") +
                FormatarReais(totalNota) + kCRLF + QStringLiteral("Diferença:\t\t") + FormatarReais((totalNota - parcelas).abs());
    // With a bonus the target is not the note total. For a note of 1.000,00 with 100,00 of bonus
    // and instalments of 950,00, the difference shown above is 50,00 and this paragraph gives
    // 900,00 as the sum to reach.
    if (bonificacao > Decimal())
        t += kBranco + QStringLiteral("Esta nota tem %1 em bonificação, então as parcelas deveriam somar %2.")
                           .arg(FormatarReais(bonificacao), FormatarReais(totalNota - bonificacao));
    return t;
}

// Names a key of the form; if the shortcut for generating instalments changes there, this sentence
// has to change with it. The same holds for the column and button names quoted in other texts
// here.
QString NotaParcelasNaoConferem() { return QStringLiteral("Ajuste as parcelas na grade ou gere de novo com F2."); }

QString TituloBonificacao() { return QStringLiteral("Esta nota tem bonificação"); }

// The last paragraph warns against raising the instalment to the note total, since the bonus is
// part of that total but is not charged. `valor` should therefore be the same bonus amount the
// instalments are compared with.
QString TextoBonificacao(int n, const Decimal &valor)
{
    return QStringLiteral("%1 %2 em bonificação ou brinde, somando %3.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("item"), QStringLiteral("itens")), FormatarReais(valor)) +
           kBranco + QStringLiteral("Essa mercadoria entra no estoque e não é cobrada. Por isso a duplicata da nota ") +
           QStringLiteral("soma menos que o total — e está correta.") + kBranco +
           QStringLiteral("Não ajuste a parcela para o valor da nota: você ficaria devendo ao fornecedor ") +
           QStringLiteral("mais do que ele vai cobrar.");
}

// `modo` is joined as it comes, so it must already be wording fit for the user, not an internal
// code.
QString NotaBonificacao(const QString &modo)
{
    return QStringLiteral("Custo desses itens: ") + modo + QStringLiteral(".   Para mudar: Cadastros ▸ Empresa ▸ Custeio da Bonificação.");
}

QString TituloXmlIlegivel() { return QStringLiteral("Não foi possível ler o XML"); }
QString TextoXmlIlegivel()
{
    return QStringLiteral("O arquivo selecionado não contém nenhuma NF-e.") + kBranco +
           QStringLiteral("Verifique se é mesmo um XML de NF-e modelo 55 e tente novamente.");
}
QString NotaXmlIlegivel() { return QStringLiteral("Verifique se o arquivo é um XML de NF-e modelo 55 válido (procNFe/NFe)."); }

QString TituloConversaoEmbalagem() { return QStringLiteral("Conversão de embalagem para unidade"); }

// a counts items whose factor came in the note, b those whose factor was deduced, and c those with
// no factor. A group with zero items gets no line, and with all three at zero the result is empty,
// so the caller should check before opening a dialog.
QString TextoConversaoEmbalagem(int a, int b, int c)
{
    auto itens = [](int n) { return Plural(n, QStringLiteral("item"), QStringLiteral("itens")); };
    QString t;
    if (a > 0)
        t += QStringLiteral("• %1 %2 com o fator informado na própria nota. Esses são exatos.").arg(a).arg(itens(a)) + kCRLF;
    if (b > 0)
        t += QStringLiteral("• %1 %2 com fator deduzido da unidade ou da descrição. Confira a coluna Qtd.Unid.").arg(b).arg(itens(b)) + kCRLF;
    if (c > 0)
        t += QStringLiteral("• %1 %2 em embalagem sem fator identificado. Informe a Qtd.Unid. para vender por unidade.").arg(c).arg(itens(c)) +
             kCRLF;
    // Only deduced factors call for this warning. Each bullet already ends in a line break, so one
    // more is enough for the blank line. Example: a = 3, b = 1, c = 0 gives two bullets, an empty
    // line and the warning.
    if (b > 0)
        t += kCRLF + QStringLiteral("Vale conferir antes de finalizar: um fator errado multiplica o estoque e ") +
             QStringLiteral("divide o custo unitário, e o erro só aparece na conferência, semanas depois.");
    return t;
}

QString NotaConversaoEmbalagem()
{
    return QStringLiteral("O que você confirmar fica gravado para este fornecedor — a próxima nota já vem convertida.");
}

QString TituloAjusteDescricao(bool repeticao)
{
    return repeticao ? QStringLiteral("Novas sugestões para a descrição") : QStringLiteral("Ajustar a descrição dos produtos");
}

QString TextoAjusteDescricao(int n, int m, bool repeticao)
{
    // The second round has its own wording, for products that began to enter by unit after a
    // factor was typed. It returns here, so `m` and the paragraph about the ★ play no part in it.
    if (repeticao)
        return QStringLiteral("Você informou o fator de multiplicação depois da importação. Com isso %1 %2 a entrar por unidade — e o nome %3 ainda traz a embalagem do fornecedor.")
                   .arg(n)
                   .arg(Plural(n, QStringLiteral("produto passou"), QStringLiteral("produtos passaram")),
                        Plural(n, QStringLiteral("dele"), QStringLiteral("deles"))) +
               kBranco + QStringLiteral("Na primeira verificação eles não apareceram: naquele momento entravam como ") +
               QStringLiteral("caixa, e ali a marcação descrevia mesmo o que estava sendo comprado.") + kBranco +
               QStringLiteral("Deseja ajustar estes também?");
    QString t = QStringLiteral("%1 %2 a embalagem do fornecedor no nome — CX/0020/UN, FD/0015/UN, 12X1.")
                    .arg(n)
                    .arg(Plural(n, QStringLiteral("produto traz"), QStringLiteral("produtos trazem"))) +
                kBranco + QStringLiteral("Como você vende por unidade, esse nome sai no cupom do seu cliente e dá a ") +
                QStringLiteral("entender que ele levou a caixa inteira.");
    // `m` counts the marked products that already exist in the register. One number governs four
    // agreements: for 1, "item", no ending on "marcado", "existe" and "dele"; for 2, "itens",
    // "marcados", "existem" and "deles". The empty QString is the missing ending of the singular.
    if (m > 0)
        t += kBranco + QStringLiteral("Atenção: %1 %2 marcado%3 com ★ já %4 no seu cadastro. O nome %5 ainda é exatamente o texto que o fornecedor mandou — ninguém tinha ajustado. Produto que você já renomeou não aparece nesta lista.")
                           .arg(m)
                           .arg(Plural(m, QStringLiteral("item"), QStringLiteral("itens")), Plural(m, QString(), QStringLiteral("s")),
                                Plural(m, QStringLiteral("existe"), QStringLiteral("existem")),
                                Plural(m, QStringLiteral("dele"), QStringLiteral("deles")));
    return t + kBranco + QStringLiteral("Deseja tirar essa marcação do nome?");
}

// The ★ is explained only when m is above 0, the same test as in TextoAjusteDescricao, so both
// need the same count. This routine is not told about a second round, where the text does not
// mention the ★.
QString NotaAjusteDescricao(int m)
{
    QString t = QStringLiteral("O tamanho do produto é preservado (20X40G vira 40G), e a descrição original do fornecedor continua guardada na nota.");
    if (m > 0)
        t += QStringLiteral(" O ★ marca produto que já existe no cadastro.");
    return t;
}

QString TituloVinculoAutomatico() { return QStringLiteral("Itens vinculados automaticamente"); }

// a is the number linked by barcode and b by description. Without links by description the shorter
// sentence is used; a is printed even when it is 0. "item(ns)" serves both numbers, so Plural is
// not needed.
QString TextoVinculoAutomatico(int a, int b)
{
    const QString inicio =
        b < 1 ? QStringLiteral("%1 item(ns) desta nota foram vinculados a produtos que já existem no cadastro, pelo código de barras.").arg(a)
              : QStringLiteral("%1 item(ns) foram vinculados pelo código de barras e %2 pela descrição.").arg(a).arg(b);
    return inicio + kBranco + QStringLiteral("Eles entram com a descrição, o grupo e a unidade do cadastro; ") +
           QStringLiteral("o custo vem da nota. Os demais continuam como itens novos.");
}

QString NotaVinculoAutomatico() { return QStringLiteral("Para soltar um vínculo, use o botão Desvincular na linha."); }

QString TituloMesmaDescricao() { return QStringLiteral("Produto com a mesma descrição"); }
QString TextoMesmaDescricao(int n)
{
    return QStringLiteral("%1 item(ns) desta nota têm a descrição igual à de um produto já cadastrado, mas o código de barras não bate.").arg(n) +
           kBranco + QStringLiteral("O que você prefere fazer?");
}
QString NotaMesmaDescricao()
{
    return QStringLiteral("A descrição comparada é a que o fornecedor mandou. Vincular no produto errado lança o estoque e o custo na ficha de outro produto.");
}

QString TituloProdutoJaCadastrado() { return QStringLiteral("Produto já cadastrado"); }
// Covers a match by barcode or by description, whereas TextoMesmaDescricao is for equal
// descriptions whose barcodes differ. The distinction matters for the answer: there a link may hit
// the wrong product, here a new product may repeat a barcode.
QString TextoProdutoJaCadastrado()
{
    return QStringLiteral("Há itens nesta nota cujo produto já existe no cadastro — mesmo código de barras ou mesma descrição.") + kBranco +
           QStringLiteral("O que você prefere fazer?");
}
QString NotaProdutoJaCadastrado()
{
    return QStringLiteral("Cadastrar novos cria produto com código de barras repetido, o que atrapalha a leitura no caixa.");
}
QString TextoVincularItem(const QString &d)
{
    // The description is trimmed so that padding does not show inside the quotes. Text put in by
    // arg is not scanned again, so a "%" in a product name comes out unchanged.
    return QStringLiteral("Vincular \"%1\" ao produto que já existe no cadastro?").arg(d.trimmed());
}
QString NotaVincularItem()
{
    return QStringLiteral("Respondendo Não, um produto novo é cadastrado com o mesmo código de barras — o que atrapalha a leitura no caixa.");
}

QString TituloAplicarATodos() { return QStringLiteral("Aplicar a todos os itens"); }
// `r` counts all lines, including the one being edited, hence the r - 1: with 5 lines the question
// is about the other 4. The offer makes sense only from 2 lines up.
QString TextoAplicarATodos(const QString &tipo, const Decimal &valor, int r)
{
    return QStringLiteral("Aplicar %1 de %2 aos outros %3 %4 da nota?")
        .arg(tipo, estoque::Numero(valor, 0, 2, true) + u'%')
        .arg(r - 1)
        .arg(Plural(r - 1, QStringLiteral("item"), QStringLiteral("itens")));
}
QString NotaAplicarATodos() { return QStringLiteral("Respondendo Não, o valor vale só para a linha em que você está."); }

QString TituloEntrandoComoCaixa() { return QStringLiteral("Itens entrando como caixa, não como unidade"); }
// `n` counts the items still without a number of units. The second paragraph matters because the
// sale price on the screen is then that of the whole package, not of one unit.
QString TextoEntrandoComoCaixa(int n)
{
    return QStringLiteral("%1 %2 entrar no estoque como embalagem fechada, porque a quantidade de unidades não foi informada.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("item vai"), QStringLiteral("itens vão"))) +
           kBranco + QStringLiteral("O preço de venda abaixo é o da CAIXA. Se você vende por unidade, é esse valor que ") +
           QStringLiteral("vai aparecer para o cliente.");
}
QString NotaEntrandoComoCaixa()
{
    return QStringLiteral("Para corrigir, volte e informe a Qtd.Unid. na grade. Se você revende a caixa fechada, está certo assim.");
}

QString TituloMargemDaNota() { return QStringLiteral("Margem de lucro da nota"); }
QString SubtituloMargemDaNota() { return QStringLiteral("O cadastro da Empresa não tem margem de lucro padrão."); }
QString TextoMargemDaNota()
{
    return QStringLiteral("Informe a margem de lucro a aplicar nos produtos desta nota. Ela é perguntada uma vez só e vale para todos os itens.");
}
QString NotaMargemDaNota()
{
    return QStringLiteral("Deixando em branco, os produtos são cadastrados sem preço de venda e você informa depois. Dá para ajustar item a item na coluna Margem.");
}

QString TituloGrupoProdutosNovos() { return QStringLiteral("Grupo dos produtos novos"); }
// First step of a route in three texts: this one asks for a group on one item, TextoAplicarGrupo
// then offers that group to the others, and TextoCadastroProdutosDaNota reports the items that
// still had none.
QString TextoGrupoProdutosNovos(int n)
{
    return QStringLiteral("%1 %2 sem grupo, e o grupo é obrigatório para cadastrar produto.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("item está"), QStringLiteral("itens estão"))) +
           kBranco + QStringLiteral("Informe o grupo na coluna Grupo de um item e clique em Cadastrar Todos de novo: ") +
           QStringLiteral("o sistema oferece aplicar esse mesmo grupo aos demais.");
}
QString NotaGrupoProdutosNovos() { return QStringLiteral("Precisa de um grupo que ainda não existe? Use o botão Grupo, à direita."); }
QString TextoAplicarGrupo(int n, const QString &grupo)
{
    // Each arg binds to the literal just before it, ahead of the +, so %1 is the count in the
    // first sentence and the group name in the second. Joining the literals before calling arg
    // would put the count in both places.
    return QStringLiteral("%1 %2 sem grupo.").arg(n).arg(Plural(n, QStringLiteral("item continua"), QStringLiteral("itens continuam"))) +
           kBranco + QStringLiteral("Aplicar o grupo \"%1\" — o da linha selecionada — a todos eles?").arg(grupo);
}

QString TituloCadastroProdutosDaNota() { return QStringLiteral("Cadastro dos produtos da nota"); }
QString TextoCadastroProdutosDaNota(int a, int b, int c, int d)
{
    // The first two counts are shown even when zero; the lines for c (no sale price) and d (no
    // group) appear only above zero. The tabs bring the numbers to column 32 with stops every 8
    // columns: labels of 21 characters take two, those of 31 take one.
    QString t = QStringLiteral("Produtos cadastrados:\t\t%1").arg(a) + kCRLF + QStringLiteral("Vinculados a produto existente:\t%1").arg(b);
    if (c > 0)
        t += kCRLF + QStringLiteral("Cadastrados sem preço de venda:\t%1").arg(c);
    if (d > 0)
        t += kBranco + QStringLiteral("%1 %2 cadastrado por não ter grupo informado.")
                           .arg(d)
                           .arg(Plural(d, QStringLiteral("item não foi"), QStringLiteral("itens não foram")));
    return t;
}
QString NotaCadastroProdutosDaNota(int d)
{
    // Takes the same d as the text; with no item lacking a group there is nothing to advise and
    // the result is an empty string.
    return d < 1 ? QString()
                 : QStringLiteral("Informe o grupo na coluna Grupo de um desses itens e clique em Cadastrar Todos de novo — o sistema oferece aplicar aos demais.");
}

QString TituloProdutoSemPreco() { return QStringLiteral("Produto sem preço de venda"); }
QString TextoProdutoSemPreco(int n)
{
    return QStringLiteral("%1 %2 vinculado a um produto que ficará SEM preço de venda.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("item está"), QStringLiteral("itens estão"))) +
           kBranco + QStringLiteral("Produto com preço zero entra no estoque mas não pode ser vendido no ") +
           QStringLiteral("Vuk: ele aparece na busca e trava a venda na hora do caixa.");
}
QString NotaProdutoSemPreco() { return QStringLiteral("A coluna Pr.Venda desta tela aceita o preço item a item."); }
QString TextoCustoNaoAtualizado(int n)
{
    // The "não" travels inside the words chosen by Plural, so both forms must keep it or the
    // sentence would say the opposite. "pôde" stays singular for any n because it agrees with "O
    // custo": "O custo de 3 produtos não pôde ser atualizado."
    return QStringLiteral("O custo de %1 %2 pôde ser atualizado.").arg(n).arg(Plural(n, QStringLiteral("produto não"), QStringLiteral("produtos não"))) +
           kBranco + QStringLiteral("A compra foi lançada normalmente. Confira o custo desses itens no cadastro ") + QStringLiteral("de produtos.");
}
// Counterpart of TextoCustoNaoAtualizado for the sale price. Both say that the purchase was
// posted, so they belong after it has been written, not on a path where the posting itself failed.
QString TextoPrecoNaoAtualizado(int n)
{
    return QStringLiteral("O preço de venda de %1 %2 pôde ser atualizado.")
               .arg(n)
               .arg(Plural(n, QStringLiteral("produto não"), QStringLiteral("produtos não"))) +
           kBranco + QStringLiteral("A compra foi lançada normalmente. Confira esses itens no cadastro de produtos.");
}

} // namespace textos_compras
