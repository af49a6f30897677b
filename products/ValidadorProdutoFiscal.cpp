/*
 * Checks one product row, given as column names and values, and gathers the problems into one
 * message instead of stopping at the first. Validar resets the shared state, normalises the ICMS
 * codes into cst_ and csosn_, and then runs the checks, which read the row through texto, numero,
 * presente and flag and report through adicionar. EFISCAL turns on most of the tax checks, crt_
 * decides whether CST or CSOSN is compulsory, and reforma_ adds the IBS/CBS group. The row is
 * valid when erros_ is still empty at the end.
 */
#include "products/ValidadorProdutoFiscal.h"
#include "products/ncm/ServicosNCM.h"

#include "catalogue/PrecificadorProduto.h"
#include "products/RegrasItemFiscal.h"
#include "products/TabelasFiscais.h"

namespace produtos {

using db::Decimal;

namespace {

// Message text only, like the CST list below. The lists in TabelasFiscais.cpp decide what is
// accepted, so a code added there must be added here as well.
const QString kCSOSNAceitos = QStringLiteral("101, 102, 103, 201, 202, 203, 300, 400, 500, 900.");
const QString kCSTAceitos =
    QStringLiteral("00, 02, 10, 15, 20, 30, 40, 41, 50, 51, 53, 60, 61, 70, 90 (02/15/53/61=combustivel monofasico).");

QString aspas(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Accepts only ASCII 0 to 9. An empty text passes, so callers test the length first.
bool soDigitos(const QString &s)
{
    for (const QChar ch : s)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

// Two decimals in the program's number format ("32,00").
QString duasCasas(const Decimal &d) { return d.rounded(2).toString().replace(QLatin1Char('.'), QLatin1Char(',')); }

// "0.####": up to four decimals, none when whole.
QString ateQuatroCasas(const Decimal &d) { return d.rounded(4).normalized().toString().replace(QLatin1Char('.'), QLatin1Char(',')); }

// Missing, null and unreadable values all become 0, and text may use a comma ("12,5" is 12.5).
// Where that difference matters, the caller has to use presente() or parse the text itself, as
// combustivel does for PBIO.
Decimal paraDecimal(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Decimal();
    // The exact type is compared because canConvert is also true for types that merely convert to
    // Decimal.
    if (v.canConvert<Decimal>() && v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    const auto d = Decimal::parse(v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')));
    return d ? *d : Decimal();
}

const Decimal kZero;
const Decimal kCem = Decimal::fromInt(100);
const Decimal kTolerancia(1, 2); // 0.01

} // namespace

// `conexao` may be null and `ncmOficial` empty; ncmExistente then skips that source. A connection
// that is given must stay alive for as long as Validar can be called.
TValidadorProdutoFiscal::TValidadorProdutoFiscal(const QVariantHash &linha, db::Connection *conexao, ValidadorNCM ncmOficial,
                                                 int crt, bool ativarReforma, bool recolheFCP)
    : linha_(linha), conexao_(conexao), ncmOficial_(std::move(ncmOficial)), crt_(crt), reforma_(ativarReforma),
      recolheFCP_(recolheFCP)
{
}

void TValidadorProdutoFiscal::adicionar(const QString &linha)
{
    // Blank messages are dropped, because an entry in erros_ is what makes Validar fail.
    if (!linha.trimmed().isEmpty())
        erros_ << linha;
}

// A missing or null column gives "". The text is not trimmed here; callers trim where blanks
// should not count.
QString TValidadorProdutoFiscal::texto(const char *coluna) const
{
    const QVariant v = linha_.value(QLatin1String(coluna));
    if (v.isNull())
        return QString();
    // Decimal is a custom type to QVariant, so its own toString is used instead of the general
    // conversion below.
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    return v.toString();
}

Decimal TValidadorProdutoFiscal::numero(const char *coluna) const { return paraDecimal(linha_.value(QLatin1String(coluna))); }

bool TValidadorProdutoFiscal::presente(const char *coluna) const
{
    const QVariant v = linha_.value(QLatin1String(coluna));
    return v.isValid() && !v.isNull();
}

// The match is exact: "s", "S " and a missing column all count as not marked.
bool TValidadorProdutoFiscal::flag(const char *coluna) const { return texto(coluna) == QLatin1String("S"); }

// Returns true with an empty `mensagem`, or false with one bullet per problem. It clears its
// results first, so the same object can be validated again.
bool TValidadorProdutoFiscal::Validar(QString &mensagem)
{
    erros_.clear();
    mensagem.clear();
    // Both codes are set before any check runs, because combustivel, cstPorCRT, cest and icmsST
    // read these fields. Only the last two digits of the CST stay, so "160" is checked as "60".
    cst_ = fiscal::NormalizarCodigoFiscal(texto("CSTICMS"), 2);
    csosn_ = fiscal::NormalizarCodigoFiscal(texto("CSOSN"), 3);
    const bool fiscal = flag("EFISCAL");

    camposObrigatorios();
    const QString ncm = texto("NCM");
    // A service without an NCM skips these checks, but a service that has one is checked like
    // goods. A blank NCM that gets in here belongs to goods and is reported both for its length
    // and as not informed.
    if (!flag("SERVICO") || !ncm.trimmed().isEmpty()) {
        formatoNCM(ncm);
        ncmExistente(ncm);
        combustivel(ncm);
        if (ncm.trimmed().isEmpty())
            adicionar(QStringLiteral("NCM não informado."));
    }
    if (fiscal)
        cstPorCRT();
    // Asked only of companies with CRT 3; CRT 2 is left out here although the ICMS checks treat it
    // like 3.
    if (fiscal && crt_ == 3)
        naturezaReceita();
    // Runs for non-fiscal products too, like the compulsory fields and the NCM checks above.
    precoVenda();
    if (fiscal) {
        cest();
        icmsST();
        origem();
        cstPisCofins();
        cfop();
        operacaoInterestadual();
        if (reforma_) {
            classificacaoReforma();
            monofasicoIBSCBS();
            devolucaoIBSCBS();
            exportacaoIBSCBS();
            // The conversion between commercial and taxable unit is checked only when the product
            // has a positive ALIQ_IS.
            if (numero("ALIQ_IS") > kZero)
                fatorConversao();
        }
    }
    if (erros_.isEmpty())
        return true;
    mensagem = QStringLiteral("Não foi possível salvar o produto. Corrija os itens abaixo:\r\n\r\n");
    for (const QString &e : std::as_const(erros_))
        mensagem += QStringLiteral("• ") + e + QStringLiteral("\r\n");
    return false;
}

void TValidadorProdutoFiscal::camposObrigatorios()
{
    if (texto("DESCRICAO").trimmed().isEmpty())
        adicionar(QStringLiteral("Descrição do produto é obrigatória."));
    // Codes start at 1: a missing, zero or unreadable group counts as not chosen, and the brand
    // follows the same rule.
    if (!presente("GRUPO") || numero("GRUPO") < Decimal::fromInt(1))
        adicionar(QStringLiteral("Grupo é obrigatório. Selecione (ou cadastre) um grupo para o produto."));
    if (!presente("FK_MARCA") || numero("FK_MARCA") < Decimal::fromInt(1))
        adicionar(QStringLiteral("Marca é obrigatória. Selecione (ou cadastre) uma marca para o produto."));
    if (texto("UNIDADE").trimmed().isEmpty())
        adicionar(QStringLiteral("Unidade de medida é obrigatória."));
}

void TValidadorProdutoFiscal::formatoNCM(const QString &ncm)
{
    // The text arrives untrimmed, so a blank at either end counts in the length. A wrong length
    // ends the check and the other two messages are not added.
    if (ncm.size() != 8) {
        adicionar(QStringLiteral("NCM deve conter exatamente 8 dígitos."));
        return;
    }
    if (!soDigitos(ncm))
        adicionar(QStringLiteral("NCM deve conter apenas números."));
    if (ncm == QLatin1String("00000000"))
        adicionar(QStringLiteral("NCM inválido (00000000)."));
}

void TValidadorProdutoFiscal::ncmExistente(const QString &ncm)
{
    // Malformed codes were already reported by formatoNCM; leaving here avoids a second message
    // and a pointless lookup.
    if (ncm.size() != 8 || !soDigitos(ncm) || ncm == QLatin1String("00000000"))
        return;
    bool existe = false;
    // The local table is asked first. The official lookup below runs only when the code was not
    // found there or there is no connection.
    if (conexao_) {
        db::Query q(*conexao_);
        q.exec(QStringLiteral("SELECT 1 FROM IBPT WHERE CODIGO = :CODIGO"), {{QStringLiteral("CODIGO"), ncm}});
        existe = q.next();
        // One row is enough to know the code exists, so the cursor is closed without reading to
        // the end.
        if (existe)
            q.close();
    }
    if (!existe && ncmOficial_) {
        try {
            existe = ncmOficial_(ncm);
        } catch (...) {
            // A lookup that throws counts as "not found": the user gets the unknown-NCM message
            // and the exception does not leave Validar.
            existe = false;
        }
    }
    if (!existe)
        adicionar(ncm::TextoNCMDesconhecido(ncm));
}

// Handles both directions: a product not marked as fuel must carry no sign of being one, and a
// marked one must have consistent ANP, NCM, unit, PBIO and gas percentages. Several steps return
// early, so correcting one problem can bring up the next on the following attempt.
void TValidadorProdutoFiscal::combustivel(const QString &ncm)
{
    const QString anp = texto("ANP").trimmed();
    if (!flag("COMBUSTIVEL")) {
        static const QStringList mono{QStringLiteral("02"), QStringLiteral("15"), QStringLiteral("53"), QStringLiteral("61")};
        // One sign is enough: a single-phase CST or a filled ANP code, even when the other is
        // absent.
        if (mono.contains(cst_) || !anp.isEmpty())
            adicionar(QStringLiteral("Produto com CST monofasico (") + aspas(cst_) + QStringLiteral(") ou codigo ANP informado, mas o ")
                      + QStringLiteral("campo ") + aspas(QStringLiteral("Combustivel")) + QStringLiteral(" NAO esta marcado. Marque ")
                      + aspas(QStringLiteral("Combustivel")) + QStringLiteral(" para o sistema gerar o ")
                      + QStringLiteral("grupo <comb> e o ICMS monofasico (sem isso a Sefaz rejeita 660: CFOP de combustivel e ")
                      + QStringLiteral("nao informado grupo de combustivel)."));
        return;
    }
    if (anp.isEmpty())
        adicionar(QStringLiteral("Código ANP obrigatório para combustível."));
    // The rules below apply to chapter 27 only, so another NCM ends the check here.
    if (!ncm.startsWith(QLatin1String("27"))) {
        adicionar(QStringLiteral("NCM incompatível com combustível. Deve iniciar com 27."));
        return;
    }
    bool anpOk = false;
    const int codigoAnp = anp.toInt(&anpOk);
    // An ANP code that is not a number is looked up as 0. The units are compared only when both
    // are known, and upper or lower case makes no difference.
    const QString oficial = fiscal::UnidadeTributavelCombustivel(anpOk ? codigoAnp : 0);
    const QString unidade = texto("UNIDADE_TRIBUTAVEL").trimmed();
    if (!oficial.isEmpty() && !unidade.isEmpty() && oficial.compare(unidade, Qt::CaseInsensitive) != 0)
        adicionar(QStringLiteral("Unidade tributável deste combustível (ANP ") + anp + QStringLiteral(") deve ser ") + aspas(oficial)
                  + QStringLiteral(", pela tabela oficial de combustíveis monofásicos - ou fique em branco, que o sistema usa a oficial na nota."));

    // Parsed here and not through numero(), which would turn an unreadable text into 0 and hide
    // the mistake. A blank field does mean 0.
    QString pbioTexto = texto("PBIO").trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (pbioTexto.isEmpty())
        pbioTexto = QStringLiteral("0");
    const auto pbio = Decimal::parse(pbioTexto);
    if (!pbio) {
        adicionar(QStringLiteral("PBIO deve ser um valor numérico válido."));
        return;
    }
    if (*pbio < kZero || *pbio > kCem)
        adicionar(QStringLiteral("PBIO deve estar entre 0 e 100."));
    // Decimals are counted on the text: in "32.125" the point is at 2 and the size is 6, so 6 - 2
    // - 1 = 3 and the value is refused; "32.5" has 1 and passes.
    const qsizetype ponto = pbioTexto.indexOf(QLatin1Char('.'));
    if (ponto >= 0 && pbioTexto.size() - ponto - 1 > 2)
        adicionar(QStringLiteral("PBIO deve ter no máximo 2 casas decimais."));
    // A blank ANP also ends here, after its own message above, because toInt fails on an empty
    // text.
    if (!anpOk) {
        adicionar(QStringLiteral("ANP inválido para validação de gasolina."));
        return;
    }
    // Zero means that no percentage is demanded for this code. With 320102001 the expected value
    // is 32, so 32.01 passes and 32.02 is refused; with 320102003 it is 25.
    int esperado = 0;
    switch (codigoAnp) {
    case 320102001: case 320102002: case 320103001: case 320103002: case 320103003: case 320301001: case 320301002:
        esperado = 32;
        break;
    case 320102003: case 320102005:
        esperado = 25;
        break;
    default:
        break;
    }
    if (esperado && (*pbio - Decimal::fromInt(esperado)).abs() > kTolerancia)
        adicionar(QStringLiteral("PBIO para este produto deve ser %1% conforme legislação.").arg(duasCasas(Decimal::fromInt(esperado))));

    // Blank parts count as 0, so 60 + 40 with the third left empty gives the 100 that GLP needs.
    // For any other ANP code the sum must not be above 0.
    const Decimal soma = numero("GLP") + numero("GNN") + numero("GNI");
    if (anp == QLatin1String("210203001")) {
        if ((soma - kCem).abs() > kTolerancia)
            adicionar(QStringLiteral("Soma GLP+GNn+GNi deve ser 100,00 (atual: %1). A Sefaz rejeita (855) se diferente.").arg(duasCasas(soma)));
        // The factor is the weight in kg of one unit sold: with 13, two P13 cylinders give a
        // taxable quantity of 26.
        if (numero("FATOR_CONV_TRIBUTAVEL") <= kZero)
            adicionar(QStringLiteral("GLP exige Fator de conversao da unidade tributavel (KG) maior que zero (ex.: botijao P13=13, P5=5, "
                                     "P45=45). qBCMono (base do ICMS monofasico) = quantidade x fator."));
    } else if (soma > kZero) {
        adicionar(QStringLiteral("Percentuais GLP/GNn/GNi sao exclusivos do GLP (ANP 210203001). Para este produto deixe os tres "
                                 "zerados (a Sefaz rejeita 461 se informados)."));
    }
}

// The code of the company's own regime is compulsory: CSOSN for CRT 1 and 4, CST for 2 and 3. The
// other may stay blank, but once filled it must be in its list. An unknown CRT is an error by
// itself, and neither code is then checked.
void TValidadorProdutoFiscal::cstPorCRT()
{
    const QString msgCSOSN = QStringLiteral("CSOSN inválido: ") + aspas(csosn_) + QStringLiteral(". Valores aceitos: ") + kCSOSNAceitos;
    const QString msgCST = QStringLiteral("CST ICMS inválido: ") + aspas(cst_) + QStringLiteral(". Valores aceitos: ") + kCSTAceitos;
    if (crt_ == 1 || crt_ == 4) {
        if (csosn_.isEmpty())
            adicionar(QStringLiteral("Empresa no Simples Nacional/MEI (CRT=%1). CSOSN é obrigatório para emissão de NFe/NFCe.").arg(crt_));
        else if (!fiscal::CSOSNValido(csosn_))
            adicionar(msgCSOSN);
        if (!cst_.isEmpty() && !fiscal::CSTICMSValido(cst_))
            adicionar(msgCST);
    } else if (crt_ == 2 || crt_ == 3) {
        if (cst_.isEmpty())
            adicionar(QStringLiteral("Empresa apura ICMS no Regime Normal (CRT=%1). ").arg(crt_)
                      + QStringLiteral("CST ICMS é obrigatório para emissão de NFe/NFCe."));
        else if (!fiscal::CSTICMSValido(cst_))
            adicionar(msgCST);
        if (!csosn_.isEmpty() && !fiscal::CSOSNValido(csosn_))
            adicionar(msgCSOSN);
    } else {
        adicionar(QStringLiteral("CRT da empresa = %1 não reconhecido. ").arg(crt_)
                  + QStringLiteral("Esperado 1, 2, 3 ou 4. Verifique cadastro da empresa."));
    }
}

void TValidadorProdutoFiscal::naturezaReceita()
{
    const QString csts = texto("CSTS").trimmed();
    // Both natures are needed: with CSTS "06", filling NAT_REC_PIS and leaving NAT_REC_COFINS
    // blank is refused.
    if (fiscal::CSTPisCofinsSemTributacao(csts)
        && (texto("NAT_REC_PIS").trimmed().isEmpty() || texto("NAT_REC_COFINS").trimmed().isEmpty()))
        adicionar(QStringLiteral("CST PIS/COFINS de saída = ") + aspas(csts) + QStringLiteral(" exige ")
                  + QStringLiteral("NAT_REC_PIS e NAT_REC_COFINS preenchidos para o SPED ")
                  + QStringLiteral("Contribuições (F550/M410/M810). Consulte o botão ") + aspas(QStringLiteral("?"))
                  + QStringLiteral(" ao ") + QStringLiteral("lado dos campos NAT_REC (Tabelas 4.3.10 a 4.3.16 do Guia ")
                  + QStringLiteral("EFD-Contribuições)."));
}

void TValidadorProdutoFiscal::precoVenda()
{
    if (numero("PR_VENDA") > kZero)
        return;
    const Decimal custo = numero("PR_CUSTO"), margem = numero("MARGEM");
    // Without a price, the product passes if cost and margin are positive and the price worked out
    // from them, with PERC_CUSTO added into the cost step, is positive too. The result is only
    // tested; it is not stored in the row.
    if (custo > kZero && margem > kZero
        && CalcularPrecoVenda(CalcularCustoFinal(custo, numero("PERC_CUSTO")), margem) > kZero)
        return;
    adicionar(QStringLiteral("Preço de venda é obrigatório. Informe um valor > 0 ou preencha custo e margem para cálculo automático."));
}

void TValidadorProdutoFiscal::cest()
{
    // The company's regime chooses which code is looked at, so a CST 10 left over in a Simples
    // Nacional product does not demand a CEST. An unrecognised CRT demands none; cstPorCRT has
    // already reported it.
    bool st = false;
    if (crt_ == 2 || crt_ == 3)
        st = QStringList{QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("70")}.contains(cst_);
    else if (crt_ == 1 || crt_ == 4)
        st = QStringList{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("203")}.contains(csosn_);
    if (st && texto("CEST").trimmed().isEmpty())
        adicionar(QStringLiteral("Operação com Substituição Tributária detectada (CST/CSOSN). O CEST é obrigatório (Convênio "
                                 "92/2015 e NT 2015/003 da Sefaz)."));
}

void TValidadorProdutoFiscal::icmsST()
{
    const Decimal mva = numero("MVA"), pauta = numero("PAUTA_ST"), reducao = numero("RED_BC_ST"), fcp = numero("FCP"),
                  fcpST = numero("FCP_ST"), fcpRetido = numero("VFCPSTRET");
    // Any fraction is cut off, and a missing MODBCST reads as 0, which is itself a valid modality.
    const int modalidade = int(numero("MODBCST").rescaled(0, Decimal::Rounding::TowardZero).mantissa());
    // `st` means ST is charged in this operation and `retida` that it was withheld earlier. A
    // positive MVA or pauta is passed along as a hint that the product is set up for ST.
    const bool st = fiscal::TemICMSST(cst_, csosn_, mva > kZero || pauta > kZero);
    const bool retida = fiscal::STRetidaAnteriormente(cst_, csosn_);
    if (modalidade < 0 || modalidade > 6)
        adicionar(QStringLiteral("Modalidade da base do ICMS-ST inválida. Use 0 (preço tabelado), 1, 2 ou 3 (listas), 4 (margem "
                                 "de valor agregado), 5 (pauta) ou 6 (valor da operação)."));
    // Modalities 0 to 3 and 5 take the base from a value per unit and need the pauta; 4 needs the
    // MVA, tested next; 6 uses the value of the operation and needs neither.
    if (st && ((modalidade >= 0 && modalidade <= 3) || modalidade == 5) && pauta <= kZero)
        adicionar(QStringLiteral("A modalidade da base do ICMS-ST escolhida usa valor por unidade, e o campo Pauta R$/un está "
                                 "zerado: a base do ST sairia zerada."));
    if (st && modalidade == 4 && mva <= kZero)
        adicionar(QStringLiteral("Situação com ICMS-ST (CST/CSOSN) e MVA zerada: a base do ST sairia igual ao valor da operação. "
                                 "Informe a MVA prevista para o NCM/CEST na UF de destino."));
    if (fcp > kZero) {
        // The regime is tested first because the Simples Nacional groups have no own FCP at all,
        // so the CST test below makes sense only for the others.
        if (crt_ == 1 || crt_ == 4)
            adicionar(QStringLiteral("Percentual de FCP informado num produto de empresa do Simples Nacional: o leiaute da NF-e não "
                                     "tem FCP próprio em nenhum grupo do CSOSN (o adicional entra no DAS). Use o FCP-ST se o caso "
                                     "for substituição tributária."));
        else if (!fiscal::TemICMSProprio(cst_))
            adicionar(QStringLiteral("Percentual de FCP informado, mas o CST ") + cst_ + QStringLiteral(" não comporta ")
                      + QStringLiteral("o Fundo de Combate à Pobreza próprio (só 00, 10, 20, 51, 70 e 90)."));
    }
    if (fcpST > kZero && !st)
        adicionar(QStringLiteral("Percentual de FCP-ST informado, mas o CST/CSOSN do produto não retém ICMS-ST nesta operação (só "
                                 "10, 30, 70 e 90; 201, 202, 203 e 900 no Simples)."));
    if (fcpRetido > kZero && !retida)
        adicionar(QStringLiteral("FCP-ST retido anteriormente informado, mas o CST/CSOSN não é de mercadoria com ST já retida (CST "
                                 "60 ou CSOSN 500)."));
    // Only the two rates count here; an FCP amount withheld earlier (VFCPSTRET) does not raise
    // this message.
    if ((fcp > kZero || fcpST > kZero) && !recolheFCP_)
        adicionar(QStringLiteral("Este produto tem FCP cadastrado, mas a empresa está marcada como quem NÃO recolhe o Fundo de "
                                 "Combate à Pobreza: a NF-e sairá sem FCP. Ligue ")
                  + aspas(QStringLiteral("Recolhe FCP")) + QStringLiteral(" no cadastro da empresa ou zere o percentual aqui."));
    // The tests above look for values over 0 and pass over negatives; this range and the one for
    // FCP catch them.
    if (reducao < kZero || reducao > kCem)
        adicionar(QStringLiteral("Percentual de redução da base do ICMS-ST fora da faixa de 0 a 100."));
    if (fcp < kZero || fcp > kCem || fcpST < kZero || fcpST > kCem)
        adicionar(QStringLiteral("Percentual de FCP fora da faixa de 0 a 100."));
}

void TValidadorProdutoFiscal::origem()
{
    // A row without an origin is accepted; only a value that is present has to be in range.
    if (!presente("ORIGEM"))
        return;
    // Rescaling to 0 places leaves the whole number as the mantissa, with any fraction cut off.
    const qint64 o = numero("ORIGEM").rescaled(0, Decimal::Rounding::TowardZero).mantissa();
    if (o < 0 || o > 8)
        adicionar(QStringLiteral("Origem da mercadoria inválida (%1). Aceitos: 0..8 (0=Nacional, 1=Estrang. Importação Direta, ").arg(o)
                  + QStringLiteral("2=Estrang. Mercado Interno, 3=Nacional com 40%-70% conteúdo ")
                  + QStringLiteral("estrangeiro, 4=Processo produtivo básico, 5=Nacional com até ")
                  + QStringLiteral("40% conteúdo estrangeiro, 6=Estrang. sem similar nacional, ")
                  + QStringLiteral("7=Estrang. Mercado Interno sem similar nacional, 8=Nacional ")
                  + QStringLiteral("com mais de 70% conteúdo estrangeiro)."));
}

void TValidadorProdutoFiscal::cstPisCofins()
{
    // Only presence is asked for, after removing dots and blanks; the code is not compared with a
    // list here.
    if (fiscal::NormalizarCodigoFiscal(texto("CSTS"), 2).isEmpty())
        adicionar(QStringLiteral("CST de SAÍDA de PIS/COFINS (campo CSTS) é obrigatório para emissão de NFe/NFCe. Use 49 (")
                  + aspas(QStringLiteral("Outras Operações de Saída")) + QStringLiteral(") se não houver código mais específico."));
}

void TValidadorProdutoFiscal::cfop()
{
    // The tests form a chain, so only the first problem is reported. Reading c.at(0) depends on
    // that order: it is reached only with four digits. "5102" passes and "4102" is refused for its
    // first digit.
    const QString c = texto("CFOP").trimmed();
    if (c.isEmpty())
        adicionar(QStringLiteral("CFOP de saída é obrigatório (operação interna)."));
    else if (c.size() != 4)
        adicionar(QStringLiteral("CFOP ") + aspas(c) + QStringLiteral(" inválido: deve ter 4 dígitos."));
    else if (!soDigitos(c))
        adicionar(QStringLiteral("CFOP ") + aspas(c) + QStringLiteral(" inválido: deve conter apenas números."));
    else if (!QStringLiteral("123567").contains(c.at(0)))
        adicionar(QStringLiteral("CFOP ") + aspas(c) + QStringLiteral(" inicia com dígito inválido. ")
                  + QStringLiteral("Entrada: 1/2/3. Saída interna: 5. Interestadual: 6. Exportação: 7."));
}

// Applies the rules of cstPorCRT to the codes of the interstate operation. A blank CFOP_EXTERNO
// turns the whole check off, even if the external CST or CSOSN is filled.
void TValidadorProdutoFiscal::operacaoInterestadual()
{
    const QString c = texto("CFOP_EXTERNO").trimmed();
    if (c.isEmpty())
        return;
    // A malformed CFOP does not end the check: the external CST and CSOSN are examined all the
    // same.
    if (c.size() != 4)
        adicionar(QStringLiteral("CFOP externo ") + aspas(c) + QStringLiteral(" inválido: deve ter 4 dígitos."));
    else if (!soDigitos(c))
        adicionar(QStringLiteral("CFOP externo ") + aspas(c) + QStringLiteral(" inválido: deve conter apenas números."));
    // Kept in local variables because cst_ and csosn_ hold the codes of the internal operation.
    const QString cst = fiscal::NormalizarCodigoFiscal(texto("CST_EXTERNO"), 2);
    const QString csosn = fiscal::NormalizarCodigoFiscal(texto("CSOSN_EXTERNO"), 3);
    const QString msgCSOSN = QStringLiteral("CSOSN externo inválido: ") + aspas(csosn) + QStringLiteral(". Valores aceitos: ") + kCSOSNAceitos;
    const QString msgCST = QStringLiteral("CST ICMS externo inválido: ") + aspas(cst) + QStringLiteral(". Valores aceitos: ") + kCSTAceitos;
    if (crt_ == 1 || crt_ == 4) {
        if (csosn.isEmpty())
            adicionar(QStringLiteral("CFOP externo ") + aspas(c) + QStringLiteral(" preenchido, mas CSOSN externo ")
                      + QStringLiteral("está vazio. Como a empresa é Simples Nacional/MEI (CRT=%1), o CSOSN da operação interestadual é obrigatório.").arg(crt_));
        else if (!fiscal::CSOSNValido(csosn))
            adicionar(msgCSOSN);
        if (!cst.isEmpty() && !fiscal::CSTICMSValido(cst))
            adicionar(msgCST);
    } else if (crt_ == 2 || crt_ == 3) {
        if (cst.isEmpty())
            adicionar(QStringLiteral("CFOP externo ") + aspas(c) + QStringLiteral(" preenchido, mas CST ICMS externo ")
                      + QStringLiteral("está vazio. Como a empresa apura ICMS no Regime Normal (CRT=%1), o CST da ").arg(crt_)
                      + QStringLiteral("operação interestadual é obrigatório."));
        else if (!fiscal::CSTICMSValido(cst))
            adicionar(msgCST);
        if (!csosn.isEmpty() && !fiscal::CSOSNValido(csosn))
            adicionar(msgCSOSN);
    }
}

// Only asks that both fields are filled, each with its own message; monofasicoIBSCBS then compares
// the class with the single-phase mark.
void TValidadorProdutoFiscal::classificacaoReforma()
{
    if (texto("CCLASSTRIB").trimmed().isEmpty())
        adicionar(QStringLiteral("Classificação Tributária (cClassTrib) está vazia. Selecione uma classificação da tabela oficial "
                                 "CCLASSTRIB_OFICIAL na aba Reforma."));
    if (texto("CST_IBS_CBS").trimmed().isEmpty())
        adicionar(QStringLiteral("CST IBS/CBS está vazio. A NFe pós-Reforma exige um CST para o grupo gIBSCBS no XML (default ")
                  + aspas(QStringLiteral("000")) + QStringLiteral(" = Tributação Integral)."));
}

// The mark and a class that begins with 620 must go together, and each mismatch has its own
// message. The quantity, the CST and the ad-rem rates are demanded only from a marked product.
void TValidadorProdutoFiscal::monofasicoIBSCBS()
{
    const bool marcado = texto("IND_MONOFASICO_IBSCBS").trimmed() == QLatin1String("S");
    const QString classe = texto("CCLASSTRIB").trimmed();
    if (classe.startsWith(QLatin1String("620")) && !marcado)
        adicionar(QStringLiteral("Classificacao Tributaria ") + aspas(classe) + QStringLiteral(" e monofasica ")
                  + QStringLiteral("(CST 620), mas o produto nao esta marcado como Monofasico IBS/CBS. ")
                  + QStringLiteral("Marque o indicador e preencha os dados ad-rem, ou troque o cClassTrib."));
    if (!marcado)
        return;
    // A blank class is left to classificacaoReforma, which has already reported it.
    if (!classe.isEmpty() && !classe.startsWith(QLatin1String("620")))
        adicionar(QStringLiteral("Produto marcado como Monofasico IBS/CBS, porem a Classificacao Tributaria ") + aspas(classe)
                  + QStringLiteral(" nao e do grupo 620 (monofasico). ")
                  + QStringLiteral("Na emissao o cClassTrib prevalece e o regime monofasico NAO sera aplicado."));
    if (texto("CST_IBSCBS_MONO").trimmed().isEmpty())
        adicionar(QStringLiteral("Produto marcado como Monofásico IBS/CBS exige CST_IBSCBS_MONO preenchido (códigos da Tabela NT "
                                 "2025.002)."));
    if (numero("QTD_BC_MONO") <= kZero)
        adicionar(QStringLiteral("Produto Monofásico IBS/CBS exige QTD_BC_MONO > 0 (quantidade da base de cálculo monofásica, em "
                                 "unidades tributáveis)."));
    // One positive rate is enough: 0.05 in AD_REM_CBS passes with the two IBS rates at 0.
    if (numero("AD_REM_IBS_UF") <= kZero && numero("AD_REM_IBS_MUN") <= kZero && numero("AD_REM_CBS") <= kZero)
        adicionar(QStringLiteral("Produto Monofásico IBS/CBS exige ao menos um ad-rem (R$/UN) maior que zero: IBS UF, IBS "
                                 "Municipal ou CBS."));
}

// CST_IBS_DEVOL is the trigger: while it is blank, CFOP_DEVOLUCAO is not examined. The chain works
// as in cfop(), but 7 is not an accepted first digit, so "5202" passes and "7202" does not.
void TValidadorProdutoFiscal::devolucaoIBSCBS()
{
    const QString cst = texto("CST_IBS_DEVOL").trimmed();
    if (cst.isEmpty())
        return;
    const QString c = texto("CFOP_DEVOLUCAO").trimmed();
    if (c.isEmpty())
        adicionar(QStringLiteral("CST IBS Devolução preenchido (") + aspas(cst) + QStringLiteral("), porém ")
                  + QStringLiteral("CFOP de Devolução está vazio. Informe um CFOP para que a NFe ")
                  + QStringLiteral("de devolução possa ser emitida."));
    else if (c.size() != 4)
        adicionar(QStringLiteral("CFOP de Devolução ") + aspas(c) + QStringLiteral(" inválido: deve ter 4 dígitos."));
    else if (!soDigitos(c))
        adicionar(QStringLiteral("CFOP de Devolução ") + aspas(c) + QStringLiteral(" deve conter apenas números."));
    else if (!QStringLiteral("12356").contains(c.at(0)))
        adicionar(QStringLiteral("CFOP de Devolução ") + aspas(c) + QStringLiteral(" tem 1º dígito inválido. ")
                  + QStringLiteral("CFOPs de devolução começam com 1/2/3 (entrada) ou 5/6 (saída)."));
}

void TValidadorProdutoFiscal::exportacaoIBSCBS()
{
    const QString c = texto("CFOP").trimmed();
    // The length is tested so that a malformed CFOP, already reported by cfop(), does not bring a
    // second message about exports. "7102" with a blank CST_IBS_EXTERIOR is refused.
    if (c.size() == 4 && c.startsWith(QLatin1Char('7')) && texto("CST_IBS_EXTERIOR").trimmed().isEmpty())
        adicionar(QStringLiteral("CFOP de saída ") + aspas(c) + QStringLiteral(" indica exportação, mas ")
                  + QStringLiteral("CST IBS Exterior está vazio. NFe de exportação pós-Reforma ")
                  + QStringLiteral("exige o grupo gIBSExt com CST específico."));
}

// A blank taxable unit needs no conversion and ends the check. With "CX" sold and "UN" taxed the
// factor must be positive, such as 12; when both are the same unit it must be 1.
void TValidadorProdutoFiscal::fatorConversao()
{
    const QString unidade = texto("UNIDADE").trimmed(), tributavel = texto("UNIDADE_TRIBUTAVEL").trimmed();
    const Decimal fator = numero("FATOR_CONV_TRIBUTAVEL");
    if (tributavel.isEmpty())
        return;
    if (tributavel.compare(unidade, Qt::CaseInsensitive) == 0) {
        // Zero is accepted next to 1 because an unfilled factor reads as 0; "UN" and "un" count as
        // the same unit.
        if (fator != Decimal::fromInt(1) && !fator.isZero())
            adicionar(QStringLiteral("Unidade comercial igual à tributável (") + aspas(unidade) + QStringLiteral("), porém ")
                      + QStringLiteral("fator de conversão é ") + ateQuatroCasas(fator)
                      + QStringLiteral(". Deve ser 1 quando as unidades são iguais."));
    } else if (fator <= kZero) {
        adicionar(QStringLiteral("Unidade tributável ") + aspas(tributavel) + QStringLiteral(" diferente da comercial ") + aspas(unidade)
                  + QStringLiteral(", mas fator de conversão é zero ou negativo. ") + QStringLiteral("Informe um fator > 0."));
    }
}

} // namespace produtos
