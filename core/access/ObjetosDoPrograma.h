#pragma once
// The data modules and forms a program creates at start, each into its place of a fixed order,
// owned by the application until the program ends. A class whose part of the system is not in
// this build gets an empty stand-in carrying its name, so the order stays the same when the
// real one arrives.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

// Keeps an object that is not a QObject under the application's ownership.
template <class T> class TGuardaObjeto : public QObject {
public:
    TGuardaObjeto(QObject *Dono, std::unique_ptr<T> Obj) : QObject(Dono), Objeto(std::move(Obj)) {}
    std::unique_ptr<T> Objeto;
};

class TObjetosDoPrograma {
public:
    explicit TObjetosDoPrograma(QObject *Dono) : FDono(Dono) {}

    // Creates the object (or its stand-in) now; the result is named after the class.
    QObject *Criar(const QString &Classe, const std::function<QObject *(QObject *Dono)> &Fabrica = {})
    {
        QObject *o = Fabrica ? Fabrica(FDono) : new QObject(FDono);
        if (o) {
            if (o->objectName().isEmpty())
                o->setObjectName(Classe);
            if (!o->parent() && FDono && !o->isWidgetType())
                o->setParent(FDono);
        }
        FOrdem << Classe;
        if (AoCriar)
            AoCriar(Classe);
        return o;
    }
    const QStringList &Ordem() const { return FOrdem; }

    // Every creation, in order (tests and the start-up log watch it).
    static inline std::function<void(const QString &)> AoCriar;

private:
    QObject *FDono;
    QStringList FOrdem;
};

// The checkout's classes before and after its sale screen.
inline QStringList ObjetosDoVukAntesDaTela()
{
    return {QStringLiteral("TDadosWeb"), QStringLiteral("TDMRotinas"), QStringLiteral("TdtmCBR"),
            QStringLiteral("TDMImpressao"), QStringLiteral("TdmNFe"), QStringLiteral("TDMSat"),
            QStringLiteral("TdmVuk"), QStringLiteral("TDMEstoque")};
}
inline QStringList ObjetosDoVukDepoisDaTela()
{
    return {QStringLiteral("TdmForte"), QStringLiteral("TFrmTef"), QStringLiteral("TDMSuperTEF"),
            QStringLiteral("TFrmVindrak"), QStringLiteral("TFrmParametros"), QStringLiteral("TfrmEmbalagem"),
            QStringLiteral("TfrmCadNFe"), QStringLiteral("TfrmCadTransp"), QStringLiteral("TFrmEmail"),
            QStringLiteral("TfrmConsultaTransacoesSuperTEF")};
}
// The back office's classes before and after its main window.
inline QStringList ObjetosDoOrvalenAntesDaJanela()
{
    return {QStringLiteral("TDadosSped"), QStringLiteral("TDadosWeb"), QStringLiteral("TDMRotinas"),
            QStringLiteral("TdtmCBR"), QStringLiteral("TDMImpressao"), QStringLiteral("TdmNFe"),
            QStringLiteral("TDMSat"), QStringLiteral("TDmMDFe"), QStringLiteral("TdmCTe"),
            QStringLiteral("TdmVuk"), QStringLiteral("TDMSuperTEF"), QStringLiteral("TDMEstoque"),
            QStringLiteral("TdmForte")};
}
inline QStringList ObjetosDoOrvalenDepoisDaJanela()
{
    return {QStringLiteral("TfrmEmbalagem"), QStringLiteral("TfrmConsultaTransacoesSuperTEF")};
}
