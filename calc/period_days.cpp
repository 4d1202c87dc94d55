#include "calc/period_days.h"

#include "calc/day_number.h"
#include "calc/to_long.h"
#include "host/cpr.h"
#include "host/tnm.h"

namespace tarvo::calc {

std::int32_t period_days(const host::ConstRecordView& cpr, const host::ConstRecordView& tnm) {
  const std::int64_t count =
      std::int64_t{load_date(cpr.get(host::cpr::F_Fin))} - load_date(cpr.get(host::cpr::F_Ini)) + 1;
  const double max_dias = tnm.get(host::tnm::Max_Dias);
  // Compared as reals; a NaN cap compares false and leaves the count alone.
  if (max_dias < static_cast<double>(count)) return cut_to_long(max_dias);
  return saturate_long(count);
}

}  // namespace tarvo::calc
