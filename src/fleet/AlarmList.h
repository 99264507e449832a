#pragma once
// The alarm list of the fleet as the server's view gives it: every measure
// whose latest data set is at warning or alarm level, across all plants.
#include <string>
#include <vector>

#include "fleet/Schema.h"

namespace tandrel::fleet {

struct AlarmRow {
    std::string plant;  // the database's file name
    std::string host;
    std::string unit;
    std::string point;
    std::string measure;
    std::string time;  // YYYY-MM-DD HH:MM:SS
    int status = 0;
    std::string statusText;
    std::string level;  // as the server prints it; empty when not set
};

// Throws PgError, or SchemaTooNew for a schema newer than this program's, or
// PgError when there is no fleet schema at all.
std::vector<AlarmRow> ReadAlarmList(const std::string& conninfo,
                                    const std::string& schema = kDefaultSchema);

// The rows as an aligned text table with a heading; a line saying so when
// there are none.
std::string FormatAlarmTable(const std::vector<AlarmRow>& rows);

}  // namespace tandrel::fleet
