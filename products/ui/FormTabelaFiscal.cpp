#include "products/ui/FormTabelaFiscal.h"

#include "core/data/Dados.h"

#include <QEvent>

void TFormTabelaFiscal::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        d_.vForm = this;
    QDialog::changeEvent(e);
}
