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

}  // namespace tandrel::msg
