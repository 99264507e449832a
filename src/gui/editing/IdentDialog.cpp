/*
 * Builds the identifier dialog: a prompt, an edit of at most eight characters and Apply and Cancel
 * buttons, with m_fields holding the rows above a stretch and the buttons. Each edit re-checks
 * whether Apply may be pressed. CIdentPointDlg adds a direction box to the same rows through
 * fieldsLayout().
 */
#include "editing/IdentDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

constexpr int kIdentifierChars = 8;
// The two limits differ: the edit counts characters, while CheckText gets the UTF-8 text and this
// field size, which includes the terminating zero.
constexpr size_t kIdentifierField = kIdentifierChars + 1;  // with its terminating zero

// In direction-code order, 0 arbitrary to 3 axial, matching the combo box's indices.
const char* const kDirectionIcons[] = {"point-arbitrary", "point-vertical", "point-horizontal",
                                       "point-axial"};

}  // namespace

CIdentDlg::CIdentDlg(const QString& caption, const QString& prompt, const QString& identifier,
                     QWidget* parent)
    : QDialog(parent),
      m_prompt(new QLabel(prompt, this)),
      m_edit(new QLineEdit(identifier, this)),
      m_apply(nullptr),
      m_fields(new QVBoxLayout) {
    setObjectName(QStringLiteral("identDialog"));
    setWindowTitle(caption);
    m_prompt->setObjectName(QStringLiteral("identPrompt"));
    m_edit->setObjectName(QStringLiteral("identEdit"));
    m_edit->setMaxLength(kIdentifierChars);
    // Selected so that typing replaces the given identifier.
    m_edit->selectAll();
    m_prompt->setBuddy(m_edit);

    auto* layout = new QVBoxLayout(this);
    m_fields->addWidget(m_prompt);
    m_fields->addWidget(m_edit);
    layout->addLayout(m_fields);
    layout->addStretch(1);

    const DialogButtons buttons = AddDialogButtons(*this, layout, str::kApply);
    m_apply = buttons.accept;
    m_apply->setObjectName(QStringLiteral("applyButton"));
    m_apply->setDefault(true);
    buttons.reject->setObjectName(QStringLiteral("cancelButton"));

    connect(m_edit, &QLineEdit::textChanged, this, &CIdentDlg::updateApply);
    // Called once here so that Apply starts disabled for an empty or unfit initial identifier.
    updateApply();
    setMinimumWidth(300);
}

QString CIdentDlg::identifier() const {
    return m_edit->text();
}

void CIdentDlg::updateApply() {
    const QString text = m_edit->text();
    m_apply->setEnabled(!text.isEmpty() &&
                        CheckText(ToUtf8(text), kIdentifierField) == TextFit::Ok);
}

CIdentPointDlg::CIdentPointDlg(const QString& caption, const QString& prompt,
                               const QString& identifier, int direction, QWidget* parent)
    : CIdentDlg(caption, prompt, identifier, parent), m_direction(new QComboBox(this)) {
    setObjectName(QStringLiteral("identPointDialog"));
    m_direction->setObjectName(QStringLiteral("directionBox"));
    m_direction->setIconSize(QSize(25, 25));
    // The label ids follow kDirectionArbitrary one per direction, so item index d is direction
    // code d.
    for (int d = 0; d < 4; ++d)
        m_direction->addItem(CommandIcon(QString::fromLatin1(kDirectionIcons[d])),
                             Tr(str::kDirectionArbitrary + static_cast<unsigned>(d)));
    // A code outside 0..3 shows as arbitrary.
    m_direction->setCurrentIndex(direction >= 0 && direction < 4 ? direction : 0);

    auto* label = new QLabel(Tr(str::kDirectionLabel), this);
    label->setBuddy(m_direction);
    fieldsLayout()->addSpacing(6);
    fieldsLayout()->addWidget(label);
    fieldsLayout()->addWidget(m_direction);
}

int CIdentPointDlg::direction() const {
    return m_direction->currentIndex();
}

}  // namespace tandrel::gui
