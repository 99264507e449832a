/*
 * Describes the ribbon as data. Each category is a caption string id with an ordered list of
 * groups, and each group is a caption string id with an ordered list of command ids and button
 * sizes. Build assembles the whole table once, on the first call to RibbonCategories, and keeps it
 * in a function-local static; ApplicationMenu does the same for its four command lists. Groups
 * that several categories share come from small helper functions, so every copy stays identical.
 */
#include "common/RibbonLayout.h"

#include "common/CommandTable.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Short names keep the long tables below readable; each entry pairs a command with Large or Small.
constexpr ButtonSize L = ButtonSize::Large;
constexpr ButtonSize S = ButtonSize::Small;

// Three small report buttons under the reports caption, holding the commands in the order given.
RibbonGroup Reports(int a, int b, int c) {
    return {str::kGroupReports, {{a, S}, {b, S}, {c, S}}};
}
// The same two clipboard commands wherever this group is used.
RibbonGroup Clipboard() {
    return {str::kGroupClipboard, {{cmd::kImageToClipboard, S}, {cmd::kDataToClipboard, S}}};
}
// Three large buttons, shared by two categories.
RibbonGroup Channels() {
    return {str::kGroupChannels, {{cmd::kChannelA, L}, {cmd::kChannelB, L}, {cmd::kOrbit, L}}};
}

// Exports, spectrum units and bearing fault markers of the shown data.
RibbonGroup AnalysisTools() {
    // Thirteen small buttons in one group; only the category at kCategoryFirst + 5 includes it.
    return {str::kGroupAnalysisTools,
            {{cmd::kExportCsv, S},
             {cmd::kExportUff, S},
             {cmd::kVelocityView, S},
             {cmd::kDisplacementView, S},
             {cmd::kRecordedView, S},
             {cmd::kBearingGeometry, S},
             {cmd::kBearingFrequencies, S},
             {cmd::kWaveformSpectrum, S},
             {cmd::kWaveformEnvelope, S},
             {cmd::kViewDiagnosis, S},
             {cmd::kSeverityZones, S},
             {cmd::kMakeSpectralMask, S},
             {cmd::kRemoveSpectralMask, S}}};
}

// Categories are pushed in order with consecutive caption ids from kCategoryFirst, so each
// category's position in the vector equals its offset from kCategoryFirst.
std::vector<RibbonCategory> Build() {
    using namespace cmd;
    std::vector<RibbonCategory> c;
    // A command may sit in several categories and groups: kAddUnit is here and in the next
    // category, and nothing removes duplicates.
    c.push_back(
        {str::kCategoryFirst + 0,
         {{str::kGroupDatabase,
           {{kFileNew, L}, {kFileOpen, L}, {kFileSave, S}, {kFileSaveAs, S}, {kSyncToServer, S}}},
          {str::kGroupStructure, {{kAddUnit, L}, {kTypicalMeasures, L}}},
          {str::kGroupData, {{kDeleteAllData, L}, {kImportRecordings, L}}},
          Reports(kReportDbStructure, kReportDbStatus, kReportDbData),
          {str::kGroupEdit, {{kUndo, S}, {kRedo, S}}}}});
    c.push_back({str::kCategoryFirst + 1,
                 {{str::kGroupTrain,
                   {{kAddUnit, L}, {kCopyUnit, S}, {kDeleteUnit, S}, {kSeverityZones, S}}},
                  {str::kGroupObjects, {{kAddPoint, L}, {kAddScheme, L}, {kAddRoute, L}}},
                  {str::kGroupData, {{kDeleteAllUnitData, L}}},
                  Reports(kReportUnitStatus, kReportUnitStructure, kReportUnitData)}});
    c.push_back({str::kCategoryFirst + 2,
                 {{str::kGroupDiagramm, {{kAddScheme, L}, {kCopyScheme, S}, {kDeleteScheme, S}}},
                  {str::kGroupPoints, {{kAssignSchemePoints, L}, {kRemoveSchemePoint, L}}},
                  {str::kGroupPicture, {{kImageToClipboard, L}}}}});
    c.push_back({str::kCategoryFirst + 3,
                 {{str::kGroupPoint, {{kAddPoint, L}, {kCopyPoint, S}, {kDeletePoint, S}}},
                  {str::kGroupMeasures, {{kAddMeasure, L}, {kAddTypicalMeasure, L}}},
                  {str::kGroupData, {{kDeleteAllPointData, L}, {kDeleteAllPointMeasures, L}}},
                  Reports(kReportPointStructure, kReportPointStatus, kReportPointData)}});
    // kTrend and kWaterfall are large here but small in the next category, so the size belongs to
    // the entry, not to the command.
    c.push_back({str::kCategoryFirst + 4,
                 {{str::kGroupMeasure, {{kAddMeasure, L}, {kCopyMeasure, S}, {kDeleteMeasure, S}}},
                  {str::kGroupDisplay,
                   {{kTrend, L},
                    {kWaterfall, L},
                    {kView2D, S},
                    {kFullScale, S},
                    {kTemperature, S},
                    {kAlarmLevels, S}}},
                  {str::kGroupData, {{kDeleteAllMeasureData, L}}},
                  Clipboard(),
                  Reports(kReportMeasureStructure, kReportMeasureStatus, kReportMeasureData)}});
    c.push_back({str::kCategoryFirst + 5,
                 {Channels(),
                  {str::kGroupDisplay,
                   {{kTrend, S},
                    {kTrendOnCursor, S},
                    {kSelectedData, S},
                    {kWaterfall, S},
                    {kTemperature, S},
                    {kAlarmLevels, S},
                    {kView2D, S},
                    {kFullScale, L}}},
                  {str::kGroupCursors,
                   {{kSubharmonics, S},
                    {kHarmonics, S},
                    {kSidebands, S},
                    {kPeakCursor, S},
                    {kPeakSearch, L}}},
                  {str::kGroupTags, {{kInsertTag, S}, {kDeleteTag, S}}},
                  {str::kGroupCompare,
                   {{kToNewComparison, L},
                    {kDeleteComparison, S},
                    {kDeleteComparisonData, S},
                    {kChangeColor, S},
                    {kChangeLinkedColor, S}}},
                  Clipboard(),
                  AnalysisTools(),
                  {str::kGroupData, {{kDeleteData, L}}}}});
    c.push_back({str::kCategoryFirst + 6,
                 {{str::kGroupRoute, {{kAddRoute, L}, {kCopyRoute, S}, {kDeleteRoute, S}}},
                  {str::kGroupMeasures, {{kChooseRouteMeasures, L}}},
                  {str::kGroupInstrument, {{kLoadRoutes, L}}}}});
    // This category uses its own reports group with one large button instead of Reports.
    c.push_back(
        {str::kCategoryFirst + 7,
         {Channels(),
          {str::kGroupDisplay, {{kTrend, S}, {kWaterfall, S}, {kView2D, S}, {kFullScale, L}}},
          Clipboard(),
          {str::kGroupData, {{kDeleteAllFreeData, L}}},
          {str::kGroupReports, {{kReportFreeData, L}}}}});
    c.push_back({str::kCategoryFirst + 8,
                 {{str::kGroupBalancing, {{kDeleteBalancing, L}, {kReportBalancing, L}}},
                  {str::kGroupPicture, {{kImageToClipboard, L}}}}});
    // kLookBlue + 1 to kLookBlue + 3 are the three ids after kLookBlue, placed between it and
    // kLookWindows7.
    c.push_back(
        {str::kCategoryFirst + 9,
         {{str::kGroupInstrument, {{kLoadRoutes, L}, {kUploadData, L}, {kOpenCardFolder, L}}},
          {str::kGroupSettings,
           {{kProgramSettings, L}, {kDatabaseSettings, L}, {kTypicalMeasures, L}}},
          Reports(kReportDbStructure, kReportDbStatus, kReportDbData),
          {str::kGroupPanels,
           {{kViewTree, S},
            {kViewFilter, S},
            {kViewProperties, S},
            {kViewCursors, S},
            {kViewStatusBar, S}}},
          {str::kGroupLook,
           {{kLookBlue, S},
            {kLookBlue + 1, S},
            {kLookBlue + 2, S},
            {kLookBlue + 3, S},
            {kLookWindows7, S}}},
          {str::kGroupHelp, {{kAbout, L}, {kUserGuide, L}}}}});
    // The last category's larger groups are built as vectors first, because two of them come from
    // loops.
    std::vector<RibbonItem> cursorAndData = {{kCursorLeft, S},         {kCursorRight, S},
                                             {kNextData, S},           {kPreviousData, S},
                                             {kSetMarker, S},          {kDeleteSelectedTag, S},
                                             {kCursorPaneChannelA, S}, {kCursorPaneChannelB, S}};
    std::vector<RibbonItem> comparisons;
    // Sixteen consecutive ids from kToComparisonFirst, each a small button.
    for (int i = 0; i < 16; ++i) comparisons.push_back({kToComparisonFirst + i, S});
    std::vector<RibbonItem> looks;
    // The range is inclusive, and it yields no buttons if kLookClassicLast is below
    // kLookClassicFirst.
    for (int id = kLookClassicFirst; id <= kLookClassicLast; ++id) looks.push_back({id, S});
    // Every group in this category uses small buttons only.
    c.push_back({str::kCategoryFirst + 10,
                 {{str::kGroupCursorAndData, cursorAndData},
                  {str::kGroupComparisons, comparisons},
                  {str::kGroupProperties, {{kSaveProperties, S}, {kCancelProperties, S}}},
                  {str::kGroupFilter, {{kFilterSelectAll, S}, {kFilterRemoveAll, S}}},
                  {str::kGroupLook, looks},
                  {str::kGroupPanels, {{kInert136, S}, {kInert32820, S}}},
                  {str::kGroupPrint,
                   {{kPrint, S}, {kPrintDirect, S}, {kPrintPreview, S}, {kPrintSetup, S}}}}});
    return c;
}

}  // namespace

// Initialised once on the first call, thread-safe under the C++11 rules for function-local
// statics; the reference stays valid for the program's life.
const std::vector<RibbonCategory>& RibbonCategories() {
    static const std::vector<RibbonCategory> categories = Build();
    return categories;
}

// Four command lists, given in this order to ApplicationMenuLayout's members; kExit appears only
// here, in no ribbon group.
const ApplicationMenuLayout& ApplicationMenu() {
    static const ApplicationMenuLayout menu = {
        {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, cmd::kFileSaveAs},
        {cmd::kPrint, cmd::kPrintPreview, cmd::kPrintSetup},
        {cmd::kReportDbStructure, cmd::kReportDbStatus, cmd::kReportDbData},
        {cmd::kUserGuide, cmd::kAbout, cmd::kExit},
    };
    return menu;
}

}  // namespace tandrel::gui
