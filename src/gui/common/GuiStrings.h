#pragma once
// String ids of the desktop program's own texts (ribbon, panes, messages of
// the shell). The texts are in resources/strings/{en,ru}.tsv like all others.
namespace tandrel::gui::str {

inline constexpr unsigned kYes = 3000;
inline constexpr unsigned kNo = 3001;
inline constexpr unsigned kOk = 3002;
inline constexpr unsigned kCancel = 3003;
inline constexpr unsigned kNotAvailable = 3004;
inline constexpr unsigned kFileMenu = 3005;
inline constexpr unsigned kRecentDatabases = 3006;
inline constexpr unsigned kAskSaveChanges = 3007;  // %s database title
inline constexpr unsigned kLogCaption = 3008;
inline constexpr unsigned kUsage = 3009;
inline constexpr unsigned kUnknownOption = 3010;       // %s option
inline constexpr unsigned kCannotWritePicture = 3011;  // %s path
inline constexpr unsigned kNothingToSelect = 3012;     // %s selection path
inline constexpr unsigned kNoDatabase = 3013;
inline constexpr unsigned kNothingSelected = 3014;
inline constexpr unsigned kPropertyColumn = 3015;
inline constexpr unsigned kValueColumn = 3016;
inline constexpr unsigned kObjectRow = 3017;
inline constexpr unsigned kIdentifierRow = 3018;
inline constexpr unsigned kGlidRow = 3019;
inline constexpr unsigned kIdPathRow = 3020;
inline constexpr unsigned kBadLanguage = 3021;       // %s value
inline constexpr unsigned kPictureWritten = 3022;    // %s path
inline constexpr unsigned kOptionNeedsValue = 3023;  // %s option
inline constexpr unsigned kOneDatabaseOnly = 3024;
inline constexpr unsigned kInstrumentAt = 3027;  // %s card root
inline constexpr unsigned kNoInstrument = 3028;

// Ribbon categories in ribbon order, then group captions.
inline constexpr unsigned kCategoryFirst = 3030;  // 3030..3040
inline constexpr unsigned kGroupDatabase = 3050;
inline constexpr unsigned kGroupStructure = 3051;
inline constexpr unsigned kGroupData = 3052;
inline constexpr unsigned kGroupReports = 3053;
inline constexpr unsigned kGroupTrain = 3054;
inline constexpr unsigned kGroupObjects = 3055;
inline constexpr unsigned kGroupDiagramm = 3056;
inline constexpr unsigned kGroupPoints = 3057;
inline constexpr unsigned kGroupPicture = 3058;
inline constexpr unsigned kGroupPoint = 3059;
inline constexpr unsigned kGroupMeasures = 3060;
inline constexpr unsigned kGroupMeasure = 3061;
inline constexpr unsigned kGroupDisplay = 3062;
inline constexpr unsigned kGroupClipboard = 3063;
inline constexpr unsigned kGroupChannels = 3064;
inline constexpr unsigned kGroupCursors = 3065;
inline constexpr unsigned kGroupTags = 3066;
inline constexpr unsigned kGroupCompare = 3067;
inline constexpr unsigned kGroupRoute = 3068;
inline constexpr unsigned kGroupInstrument = 3069;
inline constexpr unsigned kGroupBalancing = 3070;
inline constexpr unsigned kGroupSettings = 3071;
inline constexpr unsigned kGroupPanels = 3072;
inline constexpr unsigned kGroupLook = 3073;
inline constexpr unsigned kGroupHelp = 3074;
inline constexpr unsigned kGroupPrint = 3075;
inline constexpr unsigned kGroupCursorAndData = 3076;
inline constexpr unsigned kGroupComparisons = 3077;
inline constexpr unsigned kGroupProperties = 3078;
inline constexpr unsigned kGroupFilter = 3079;

// Names of the tree's node kinds, shown by the property pane and the view.
inline constexpr unsigned kKindHiddenData = 3080;
inline constexpr unsigned kKindAnalysis = 3081;
inline constexpr unsigned kKindComparison = 3082;
inline constexpr unsigned kKindComparisonEntry = 3083;
inline constexpr unsigned kKindFreeDataRoot = 3084;
inline constexpr unsigned kKindFreeDataSet = 3085;
inline constexpr unsigned kKindFreeBalance = 3086;
inline constexpr unsigned kKindUnit = 3087;
inline constexpr unsigned kKindSchemeGroup = 3088;
inline constexpr unsigned kKindScheme = 3089;
inline constexpr unsigned kKindSchemePoint = 3090;
inline constexpr unsigned kKindPointGroup = 3091;
inline constexpr unsigned kKindPoint = 3092;
inline constexpr unsigned kKindMeasure = 3093;
inline constexpr unsigned kKindDataSet = 3094;
inline constexpr unsigned kKindRouteGroup = 3095;
inline constexpr unsigned kKindRoute = 3096;
inline constexpr unsigned kKindRoutePoint = 3097;
inline constexpr unsigned kKindRouteMeasure = 3098;
inline constexpr unsigned kKindBalanceGroup = 3099;
inline constexpr unsigned kKindBalance = 3100;
inline constexpr unsigned kKindDatabase = 3101;

// Labels of the commands: 3200 onwards, one per row of the command table.
inline constexpr unsigned kCommandLabelFirst = 3200;

}  // namespace tandrel::gui::str
