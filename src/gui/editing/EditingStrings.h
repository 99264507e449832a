/*
 * String ids for the editing dialogs, numbered one after another from 3450 to 3465; the dialogs
 * pass them to Tr() for the text they show.
 */
#pragma once
// String ids of the editing dialogs' own texts (resources/strings/{en,ru}.tsv).
namespace tandrel::gui::str {

inline constexpr unsigned kApply = 3450;
inline constexpr unsigned kDirectionLabel = 3451;
inline constexpr unsigned kRouteMeasuresCaption = 3452;
inline constexpr unsigned kTrainMeasuresHeading = 3453;
inline constexpr unsigned kRouteMeasuresHeading = 3454;
// Select all, deselect all and the filter button serve both the train and the route side of the
// route measure dialog.
inline constexpr unsigned kChoiceSelectAll = 3455;
inline constexpr unsigned kChoiceDeselectAll = 3456;
inline constexpr unsigned kChoiceFilter = 3457;
inline constexpr unsigned kToRouteTip = 3458;
inline constexpr unsigned kToTrainTip = 3459;
inline constexpr unsigned kKindFilterCaption = 3460;
inline constexpr unsigned kKindFilterInsert = 3461;
inline constexpr unsigned kKindFilterDelete = 3462;
inline constexpr unsigned kSchemePointsCaption = 3463;
inline constexpr unsigned kAskAdvanceStatus = 3464;  // %s data path
inline constexpr unsigned kChoiceFilterTip = 3465;

}  // namespace tandrel::gui::str
