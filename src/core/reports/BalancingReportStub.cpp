#include "reports/ReportBuilder.h"

namespace tandrel {

// replaced by the balancing body
void AppendBalancingBody(CTandrelDoc&, const ObjectKey&, ReportText&) {}

}  // namespace tandrel
