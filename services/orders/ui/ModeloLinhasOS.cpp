#include "services/orders/ui/ModeloLinhasOS.h"

#include "core/data/Dados.h"
#include "platform/db/Database.h"
#include "ui/Aplicacao.h"

TModeloLinhasOS::TModeloLinhasOS(std::vector<TColuna> colunas, QObject *pai) : QAbstractTableModel(pai), FColunas(std::move(colunas)) {}

QVariant TModeloLinhasOS::data(const QModelIndex &i, int role) const
{
    if (!i.isValid() || i.row() >= rowCount())
        return {};
    const TColuna &c = FColunas[size_t(i.column())];
    const QVariant v = FLinhas[size_t(i.row())].value(c.Campo);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (c.Traducao)
            return c.Traducao->Mostrar(v);
        if (v.userType() == QMetaType::QString)
            return v.toString().trimmed();
        return v;
    }
    return {};
}

bool TModeloLinhasOS::setData(const QModelIndex &i, const QVariant &v, int role)
{
    if (!i.isValid() || role != Qt::EditRole)
        return false;
    const TColuna &c = FColunas[size_t(i.column())];
    QVariant valor = v;
    if (c.Traducao) {
        try {
            valor = c.Traducao->Tomar(v.toString());
        } catch (...) {
            TAplicacao::TratarExcecaoAtual(this);
            return false;
        }
    }
    QVariantHash &l = FLinhas[size_t(i.row())];
    if (l.value(c.Campo) == valor && l.contains(c.Campo))
        return true;
    l.insert(c.Campo, valor);
    if (FEstados[size_t(i.row())] == Limpa)
        FEstados[size_t(i.row())] = Alterada;
    emit dataChanged(index(i.row(), 0), index(i.row(), columnCount() - 1));
    return true;
}

QVariant TModeloLinhasOS::headerData(int s, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || s < 0 || s >= columnCount())
        return {};
    if (role == Qt::EditRole)
        return FColunas[size_t(s)].Campo;
    if (role == Qt::DisplayRole)
        return FColunas[size_t(s)].Titulo;
    return {};
}

Qt::ItemFlags TModeloLinhasOS::flags(const QModelIndex &i) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    if (i.isValid() && !FColunas[size_t(i.column())].SomenteLeitura)
        f |= Qt::ItemIsEditable;
    return f;
}

void TModeloLinhasOS::Carregar(std::vector<QVariantHash> linhas)
{
    beginResetModel();
    FLinhas = std::move(linhas);
    FOriginais = FLinhas;
    FEstados.assign(FLinhas.size(), Limpa);
    endResetModel();
}

int TModeloLinhasOS::Acrescentar(const QVariantHash &linha)
{
    const int n = rowCount();
    beginInsertRows({}, n, n);
    FLinhas.push_back(linha);
    FOriginais.push_back({});
    FEstados.push_back(Nova);
    endInsertRows();
    return n;
}

void TModeloLinhasOS::Remover(int linha)
{
    if (linha < 0 || linha >= rowCount())
        return;
    beginRemoveRows({}, linha, linha);
    FLinhas.erase(FLinhas.begin() + linha);
    FOriginais.erase(FOriginais.begin() + linha);
    FEstados.erase(FEstados.begin() + linha);
    endRemoveRows();
}

void TModeloLinhasOS::MarcarLimpa(int i)
{
    FEstados[size_t(i)] = Limpa;
    FOriginais[size_t(i)] = FLinhas[size_t(i)];
    Atualizou(i);
}

void TModeloLinhasOS::Atualizou(int i) { emit dataChanged(index(i, 0), index(i, columnCount() - 1)); }

bool TModeloLinhasOS::Pendente() const { return PrimeiraPendente() >= 0; }

int TModeloLinhasOS::PrimeiraPendente() const
{
    for (size_t i = 0; i < FEstados.size(); ++i)
        if (FEstados[i] != Limpa)
            return int(i);
    return -1;
}

int TModeloLinhasOS::Procurar(int codigo) const
{
    for (size_t i = 0; i < FLinhas.size(); ++i)
        if (FLinhas[i].value(QStringLiteral("CODIGO")).toInt() == codigo)
            return int(i);
    return -1;
}

int TModeloLinhasOS::ColunaDoCampo(const QString &campo) const
{
    for (size_t i = 0; i < FColunas.size(); ++i)
        if (FColunas[i].Campo == campo)
            return int(i);
    return -1;
}

void TModeloLinhasOS::Descartar()
{
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (FEstados[size_t(i)] == Nova)
            Remover(i);
        else if (FEstados[size_t(i)] == Alterada) {
            FLinhas[size_t(i)] = FOriginais[size_t(i)];
            FEstados[size_t(i)] = Limpa;
            Atualizou(i);
        }
    }
}

std::vector<QVariantHash> LinhasDaConsultaOS(const QString &aSql, const QVariantHash &aParametros)
{
    std::vector<QVariantHash> r;
    db::Query q(os::DadosOS().Conexao);
    q.exec(aSql, aParametros);
    while (q.next()) {
        QVariantHash h;
        for (int k = 0; k < q.fieldCount(); ++k) {
            QVariant v = q.field(k).value();
            if (v.userType() == QMetaType::QString)
                v = v.toString().trimmed();
            h.insert(q.fieldName(k), v);
        }
        r.push_back(std::move(h));
    }
    return r;
}
