#pragma once
// Tabbed documents: the screens the back office opens become tabs of one document area.
// TTDI creates and owns a page control (TTabCloseButton: flat painted tabs with a close mark)
// over its parent, adopts already created forms (MostrarInstancia), creates forms of a class
// in tabs (MostrarFormulario), keeps an optional fixed first tab with the home content
// (AbaFixa), closes tabs, reorders them by dragging and reports the active tab.

#include <QEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

constexpr int TAG_ABA_FIXA = 2001;
// Event asking the area to close the page whose index it carries.
constexpr QEvent::Type EVENTO_FECHAR_ABA = QEvent::Type(QEvent::User + 1);
class TEventoFecharAba : public QEvent {
public:
    explicit TEventoFecharAba(int pagina) : QEvent(EVENTO_FECHAR_ABA), Pagina(pagina) {}
    int Pagina;
};

class TBarraAbasBS : public QTabBar {
    Q_OBJECT
public:
    explicit TBarraAbasBS(QWidget *parent = nullptr);
    void UpdateCloseButtons();
    QRect CaixaFechar(int i) const;
    int AbaQuente() const { return FAbaQuente; }
    int XQuente() const { return FXQuente; }
    std::function<bool(int)> EhFixa;
signals:
    void FecharClicado(int indice);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    QSize tabSizeHint(int index) const override;

private:
    std::vector<QRect> FCloseButtonsRect;
    bool FCloseButtonShowPushed = false;
    int FAbaQuente = -1;
    int FXQuente = -1;
};

class TTabCloseButton : public QTabWidget {
    Q_OBJECT
public:
    explicit TTabCloseButton(QWidget *parent = nullptr);
    TBarraAbasBS *Barra() const { return FBarra; }
    void UpdateCloseButtons() { FBarra->UpdateCloseButtons(); }
    std::function<void(QWidget *sheet)> OnCloseClick;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TBarraAbasBS *FBarra;
};

// A form class: its meta-object (to find open forms of the class) and how to create one.
struct TClasseForm {
    const QMetaObject *Meta = nullptr;
    std::function<QWidget *()> Criar;
    explicit operator bool() const { return Meta != nullptr; }
};

class TTDI : public QWidget {
    Q_OBJECT
public:
    using Classe = TClasseForm;
    template <class T> static Classe ClasseDe() {
        return Classe{&T::staticMetaObject, [] { return static_cast<QWidget *>(new T()); }};
    }

    explicit TTDI(QWidget *parent, const Classe &formPadrao = Classe());
    ~TTDI() override;

    TTabCloseButton *PageControl() const { return FPageControl; }

    // Adopts a form into a tab; *var (when given) becomes null when the form is freed.
    QWidget *MostrarInstancia(QWidget *form, std::function<void()> limparVariavel = {});
    template <class T> QWidget *MostrarInstancia(T *form, T **var) {
        return MostrarInstancia(form, var ? std::function<void()>([var] { *var = nullptr; })
                                          : std::function<void()>());
    }
    // Takes an adopted form out of its tab without freeing it (a screen that only hides when
    // closed): the tab goes, the form stays hidden in the document area until adopted again.
    // The adopted form carries the property "varejo_tdi" naming this area. False when the form
    // is not in a tab here.
    Q_INVOKABLE bool SoltarFormulario(QWidget *form);
    QWidget *MostrarFormulario(const Classe &c, bool multi);
    QWidget *AbaFixa(const QString &legenda, QWidget *conteudo);
    void Fechar(bool todas);
    void FecharPagina(int indice);
    QWidget *Formulario(int pagina) const;
    bool NoInicio() const;
    void IrParaInicio();
    void VisualizarAbas(const std::function<void(QWidget *)> &visualizador, const QMetaObject *pular = nullptr);

    Classe FormPadrao() const { return FFormPadrao; }
    void PorFormPadrao(const Classe &c);
    bool MostrarMenuPopup() const { return FMenuPopup; }
    void PorMostrarMenuPopup(bool v);
    bool AbaFixaOculta() const { return FAbaFixaOculta; }
    void PorAbaFixaOculta(bool v);
    QWidget *TabFixa() const { return FTabFixa; }
    int QtdAdotadas() const { return int(FAbas.size()); }

    std::function<void(TTDI *)> OnSemAbas;
    std::function<void(TTDI *)> OnAbaAtiva;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct TAbaAdotada {
        QPointer<QWidget> Form;
        QObject *Bruto = nullptr; // identity only, for the destroyed notification
        QPointer<QWidget> Tab;
        std::function<void()> Limpar;
        bool ApagavaAoFechar = false;
    };
    QWidget *NovaAba();
    void Reportar();
    void FormDestruido(QObject *form);
    void RemoverFixaSeSozinha();
    void AtualizarVisibilidade();
    TTabCloseButton *FPageControl = nullptr;
    Classe FFormPadrao;
    bool FMenuPopup = false;
    QMenu *FPopup = nullptr;
    std::vector<std::unique_ptr<TAbaAdotada>> FAbas;
    QPointer<QWidget> FTabFixa;
    QPointer<QWidget> FConteudoFixo;
    QPointer<QWidget> FPaiConteudoFixo;
    bool FAbaFixaOculta = false;
    bool FDestruindo = false;
};
