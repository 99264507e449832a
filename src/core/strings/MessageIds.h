#pragma once
// Ids of the string table's messages that the core reports.
namespace tandrel::msg {

inline constexpr unsigned kNewDataBase = 495;    // "New data base"
inline constexpr unsigned kCaption = 576;        // message box caption
inline constexpr unsigned kMustSaveNewDb = 372;  // adding to a database never saved

// Messages of our own about opening and saving databases.
inline constexpr unsigned kCannotOpenDb = 2001;   // %s path, %s reason
inline constexpr unsigned kNotADatabase = 2002;   // %s path
inline constexpr unsigned kDbInUse = 2003;        // %s path
inline constexpr unsigned kLocalRefused = 2004;   // %s path
inline constexpr unsigned kCopyFailed = 2005;     // %s new path, %s reason, %s old path
inline constexpr unsigned kNotTdf = 2006;         // %s path
inline constexpr unsigned kCannotWriteDb = 2007;  // %s path, %s reason
inline constexpr unsigned kNeverSaved = 2008;

// Messages of our own about adding objects to the structure.
inline constexpr unsigned kIdentifierTooLong = 2020;   // %s identifier, %d characters allowed
inline constexpr unsigned kTextNotStorable = 2021;     // %s text
inline constexpr unsigned kIdentifierUsed = 2022;      // %s identifier
inline constexpr unsigned kDescriptionTooLong = 2023;  // %s description, %d characters allowed
inline constexpr unsigned kNoSuchUnit = 2024;          // %u unit ID
inline constexpr unsigned kNoSuchPoint = 2025;         // %s unit name, %u point ID
inline constexpr unsigned kNoSuchMeasure = 2026;       // %s unit, %s point, %u measure ID
inline constexpr unsigned kNoSuchRoute = 2027;         // %s unit name, %u route ID
inline constexpr unsigned kNoSuchTypical = 2028;       // %u typical measure ID
inline constexpr unsigned kAlreadyAssigned = 2029;     // %s unit, %s point, %s measure, %s route
inline constexpr unsigned kNoMeasuresOnPoint = 2030;   // %s unit, %s point
inline constexpr unsigned kUploadedUnitRoute = 2031;   // %s unit name
inline constexpr unsigned kCreateFailed = 2032;        // %s reason
inline constexpr unsigned kBadPointKind = 2033;        // %u kind
inline constexpr unsigned kBadChannel = 2034;          // %u channel
inline constexpr unsigned kNoFreeId = 2035;            // reason for kCreateFailed
inline constexpr unsigned kFileExists = 2036;          // %s path
inline constexpr unsigned kBadDirection = 2037;        // %u direction

// Names of the range types in the measure page's list.
inline constexpr unsigned kRangeStandardText = 2040;
inline constexpr unsigned kRangeFrequencyText = 2041;
inline constexpr unsigned kRangeTimeDomainText = 2042;
inline constexpr unsigned kRangeHarmonicText = 2043;
inline constexpr unsigned kRangeEnvelopeText = 2044;
inline constexpr unsigned kRangeThirdOctaveText = 2045;
inline constexpr unsigned kRangeSynchronousText = 2046;

// Messages of our own about copying and deleting structure and data.
inline constexpr unsigned kIdentifierEmpty = 2080;
inline constexpr unsigned kNoSuchScheme = 2081;         // %s unit name, %u scheme ID
inline constexpr unsigned kNoSuchDataSet = 2082;        // %s unit, %s point, %s measure, %u ID
inline constexpr unsigned kNoSuchFreeDataSet = 2083;    // %u data set ID
inline constexpr unsigned kNoSuchBalance = 2084;        // %u unit ID, %u job ID
inline constexpr unsigned kNothingDeleted = 2085;       // %s reason
inline constexpr unsigned kTableNotOpen = 2086;         // %s table file; reason for kNothingDeleted
inline constexpr unsigned kRecordUnreadable = 2087;     // %u record, %s table file; the same
inline constexpr unsigned kCopyNotMade = 2088;          // %s reason
inline constexpr unsigned kPointNotOnScheme = 2089;     // %s point, %s unit, %s scheme

// Messages of our own about typical measures and the data filter.
inline constexpr unsigned kTypicalNotAdded = 2120;      // %s typical, %s unit, %s point, %s reason
inline constexpr unsigned kNoSuchTypicalRecord = 2121;  // %u record index
inline constexpr unsigned kNoSuchPointRecord = 2122;    // %u record index
inline constexpr unsigned kBadFilterTime = 2123;        // %d day, month, year, hour, minute, second

// Messages of our own about converting databases saved by older versions.
inline constexpr unsigned kConversionFailed = 2140;      // %s path, %d.%02d version, %s reason
inline constexpr unsigned kConvCannotOpen = 2141;        // %s path, %s reason; a reason for 2140
inline constexpr unsigned kConvInUse = 2142;             // %s path; the same
inline constexpr unsigned kConvCannotRead = 2143;        // %s path, %s reason; the same
inline constexpr unsigned kConvCannotWrite = 2144;       // %s path, %s reason; the same
inline constexpr unsigned kConvWrongSize = 2145;         // %s path, %llu size, %llu expected; the same
inline constexpr unsigned kConvCannotReplace = 2146;     // %s path, %s reason; the same
inline constexpr unsigned kConvMixedFormats = 2147;      // %s data table, %s scalar table; the same
inline constexpr unsigned kConvNoPath = 2148;            // the same
inline constexpr unsigned kConvCannotReopen = 2149;      // %s path, %s table path, %s reason
inline constexpr unsigned kConvBackupFailed = 2150;      // %s path, %s reason; a reason for 2140
inline constexpr unsigned kConvKeptBackup = 2151;        // %s table path, %s backup path
inline constexpr unsigned kConvLeftAsItWas = 2152;
inline constexpr unsigned kConvTrailingBytes = 2153;     // %llu bytes, %s path
inline constexpr unsigned kConvAlreadyConverted = 2154;  // %s path
inline constexpr unsigned kConvIndexNotDeleted = 2155;   // %s index path, %s reason

// Messages of the instrument stand-in.
inline constexpr unsigned kSimNotACard = 2160;          // %s folder
inline constexpr unsigned kSimCardFileDamaged = 2161;   // %s path, %u record size
inline constexpr unsigned kSimCardWriteFailed = 2162;   // %s folder, %s reason
inline constexpr unsigned kSimCardExists = 2163;        // %s folder
inline constexpr unsigned kSimNoSuchUnit = 2164;        // %u unit ID
inline constexpr unsigned kSimNothingToMeasure = 2165;
inline constexpr unsigned kSimMeasureSkipped = 2166;    // %s unit, %s point, %s measure
inline constexpr unsigned kSimFolderFailed = 2167;      // %s folder, %s reason
inline constexpr unsigned kSimNoDataSetId = 2168;       // %s unit, %s point, %s measure
inline constexpr unsigned kSimCardMade = 2170;          // %s folder
inline constexpr unsigned kSimMeasured = 2171;          // %u data sets, routes, rounds, scalars, arrays
inline constexpr unsigned kSimFaultApplied = 2172;      // %s fault, %s unit
inline constexpr unsigned kSimFreeRecorded = 2173;      // %u data sets
inline constexpr unsigned kSimBalanceRecorded = 2174;   // %u job ID, %s unit

// Messages of our own about loading routes into the instrument.
inline constexpr unsigned kLoadNoInstrument = 398;      // no connected instrument (loading)
inline constexpr unsigned kLoadNotACard = 2200;         // %s folder
inline constexpr unsigned kLoadCardFileDamaged = 2201;  // %s path, %u record size
inline constexpr unsigned kLoadNoWorkFolder = 2202;     // %s reason
inline constexpr unsigned kLoadCannotRead = 2203;       // %s path, %s reason
inline constexpr unsigned kLoadWorkCopyFailed = 2204;   // %s card file name, %s reason
inline constexpr unsigned kLoadCannotWrite = 2205;      // %s path, %s reason
inline constexpr unsigned kLoadCannotReplace = 2206;    // %s path, %s reason, %s files loaded
inline constexpr unsigned kLoadNoDatabase = 2207;
inline constexpr unsigned kLoadRouteNotLoadable = 2208;  // %s unit name, %s route name
inline constexpr unsigned kLoadNothingToLoad = 2209;

// Messages of our own about uploading the instrument's recordings.
inline constexpr unsigned kUploadMeteringDiffers = 743;   // the card's metering parameters differ
inline constexpr unsigned kUploadNoTempFolder = 2230;     // %s parent folder, %s reason
inline constexpr unsigned kUploadCardUnreadable = 2231;   // %s path, %s reason
inline constexpr unsigned kUploadCopyFailed = 2232;       // %s copy, %s reason; a reason for 2231
inline constexpr unsigned kUploadNotAFile = 2233;         // a reason for 2231
inline constexpr unsigned kUploadFileEnded = 2234;        // %llu bytes read, %llu bytes; the same
inline constexpr unsigned kUploadTrailingBytes = 2235;    // %s card file name, %llu bytes
inline constexpr unsigned kUploadStopped = 2236;          // %s table file, %s reason
inline constexpr unsigned kUploadMeasureLeftOut = 2237;   // %s measure, unit, point, %u data sets
inline constexpr unsigned kUploadMeasureTaken = 2238;     // %s measure, unit, point
inline constexpr unsigned kUploadDamageHeading = 2240;
inline constexpr unsigned kUploadDamageBadId = 2241;       // %u records
inline constexpr unsigned kUploadDamageMeasure = 2242;     // %u measures
inline constexpr unsigned kUploadDamageAssignment = 2243;  // %u assignments
inline constexpr unsigned kUploadDamageData = 2244;        // %u data sets
inline constexpr unsigned kUploadDamageDataId = 2245;      // %u data sets
inline constexpr unsigned kUploadDamageScalar = 2246;      // %u scalar records
inline constexpr unsigned kUploadDamageArray = 2247;       // %u arrays
inline constexpr unsigned kUploadDamageBlock = 2248;       // %u arrays
inline constexpr unsigned kUploadUnitNotListed = 2250;     // %s unit as named
inline constexpr unsigned kUploadMismatchAt = 2251;        // %s message, %s unit, point, measure

// Messages of our own about choosing route measures and scheme points.
inline constexpr unsigned kRouteChoiceNotOpened = 2270;    // %s unit, %s route, %s reason
inline constexpr unsigned kRouteMeasuresNotChanged = 2271;  // %s unit, %s route, %s reason
inline constexpr unsigned kRouteChangedMeanwhile = 2272;    // reason for 2271
inline constexpr unsigned kChoiceNotOpened = 2273;

// Texts of our own in the database tree.
inline constexpr unsigned kBalancingGroup = 2290;  // label of a unit's balancing jobs

}  // namespace tandrel::msg
