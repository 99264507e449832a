#pragma once
// What the two exchange dialogs and the card-folder command share: their
// texts, and the places where tests take the user's part (ticking and
// pressing the buttons of a dialog, choosing a folder) without a modal loop.
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tandrel::gui {

namespace str {
inline constexpr unsigned kOpenCardFolder = 3400;
inline constexpr unsigned kNotACardFolder = 3401;  // %s folder
inline constexpr unsigned kSelectAll = 3402;
inline constexpr unsigned kDeselectAll = 3403;
inline constexpr unsigned kLoadButton = 3404;
inline constexpr unsigned kUploadButton = 3405;
inline constexpr unsigned kTrainColumn = 3406;
inline constexpr unsigned kDataColumn = 3407;
inline constexpr unsigned kBalancingColumn = 3408;
inline constexpr unsigned kTakeMismatchedData = 3409;  // %s unit, point, measure
inline constexpr unsigned kLoadFailed = 3410;          // %s why
inline constexpr unsigned kUploadFailed = 3411;        // %s why
inline constexpr unsigned kNoRouteToLoad = 3412;
inline constexpr unsigned kNoCardConnected = 3413;
inline constexpr unsigned kLoadHint = 3414;
inline constexpr unsigned kUploadHint = 3415;
inline constexpr unsigned kChooseCardFolder = 3416;
inline constexpr unsigned kCardNotes = 3417;
}  // namespace str

// Runs a dialog for its answer (QDialog::Accepted or Rejected): the hook
// when one is set, the dialog's modal loop otherwise.
using ExchangeDialogHook = std::function<int(QDialog& dialog)>;
void SetExchangeDialogHook(ExchangeDialogHook hook);
int RunExchangeDialog(QDialog& dialog);

// Asks for a card folder; "" when the user cancelled. Tests answer through the hook.
using CardFolderHook = std::function<QString()>;
void SetCardFolderHook(CardFolderHook hook);
QString AskCardFolder(QWidget* parent);

}  // namespace tandrel::gui
