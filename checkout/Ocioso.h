#pragma once
// Seconds since the last keyboard or mouse input anywhere in the program: an application-wide
// event filter resets the count on every key and mouse event.

#include <QElapsedTimer>
#include <QObject>

namespace vuk {

class TOciosoVuk : public QObject {
public:
    // Installs itself on the application (one per program).
    explicit TOciosoVuk(QObject *parent = nullptr);
    ~TOciosoVuk() override;
    int SegundosOcioso() const;
    static TOciosoVuk *Instancia();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QElapsedTimer desde_;
};

// Seconds since the last input (0 when no filter is installed).
int SegundosOcioso();

} // namespace vuk
