#include "app/PlaceholderPane.h"

#include <QLabel>

#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

PlaceholderPane::PlaceholderPane(const QString& title, const QString& objectName, QWidget* parent)
    : QDockWidget(title, parent) {
    setObjectName(objectName);
    auto* label = new QLabel(Tr(str::kNotAvailable), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setMargin(12);
    setWidget(label);
}

}  // namespace tandrel::gui
